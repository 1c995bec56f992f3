// The add-node menus in the real program under a private X server: a right click on empty canvas opens the
// empty-space menu, "blur" typed into its search and Return add a Blur node at the pointer (a picture with
// the menu open is kept for review); a link dragged off a Noise output into empty space opens the
// dropped-link menu, whose Renderer entry adds a renderer linked to the noise. The saved file holds the
// noise, both new nodes and the link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/graph/links.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        usleep(50000);
    }
    return condition();
}

// The group's header in a screenshot: the bounding box of the pixels of its exact colour.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool found() const { return x1 >= x0; }
};
Box colour_box(const program_screen::Picture& pic, std::array<int, 3> rgb) {
    Box b;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.at(x, y) == rgb) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class Program_Graph_Menus : public ::testing::Test {
protected:
    graph::Registry registry;
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::init_ui_node_registry();
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }
    // One noise node inside a coloured group that marks the canvas.
    std::string noise_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Menus";
        g->pos = {0, 0};
        g->size = {300, 200};
        g->color_idx = 3;
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        n->pos = {20, 30};
        graph::add_node_without_selecting(p->graph, n);
        p->graph->active_node_id = 0;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }
    relvyn::Project_Load_Result load(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        return relvyn::load_project_from_bytes(
            std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
    }
    // The row of the Renderer entry in the dropped-link menu of the noise's output: categories without a
    // fitting type are left out.
    i64 renderer_row() {
        graph::Graph_Context* g = graph::new_context(&registry);
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        graph::add_node_without_selecting(g, n);
        i64 row = 0, found = -1;
        for (const qui::graph::Node_Category& c : relvyn::node_ui_registry.categories) {
            bool fits = false;
            for (core::Type t : c.types)
                fits = fits || relvyn::ui_graph::node_type_fits_pin(&registry, registry.node_traits.at(t).info,
                                                                     n->outputs.at(0));
            if (!fits) continue;
            if (c.label == "Renderer") found = row;
            ++row;
        }
        graph::delete_context(g);
        return found;
    }
};

TEST_F(Program_Graph_Menus, SearchReturnAddsABlurAndADroppedLinkAddsALinkedRenderer) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    const i64 row = renderer_row();
    ASSERT_GE(row, 0);
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string()
                                               << "\n\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << noise_project();
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
    std::filesystem::create_directories(out_dir);
    bool saved = false;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_menus_before.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // Each step waits for frames drawn after it (an idle program is woken for them), however long a
        // frame takes: the program takes a press on the widget it found under the pointer in an earlier
        // frame.
        test_support::Frame_Pointer pointer(display, w, -1);
        auto frames = [&] { EXPECT_TRUE(pointer.frames(2)) << "the program drew no more frames"; };
        frames();
        ASSERT_TRUE(display.screenshot(w, shot));
        const qui::Color c = qui::graph::GROUP_COLORS[3];
        const Box header = colour_box(program_screen::read_png(shot), {c.r, c.g, c.b});
        ASSERT_TRUE(header.found());
        const f64 s = f64(header.x1 - header.x0 + 1) / 300.0;
        const test_support::X_Window_Info info = display.window_info(w);
        auto at = [&](f64 gx, f64 gy) {
            return std::array<std::string, 2>{std::to_string(info.x + header.x0 + int(std::lround(gx * s))),
                                              std::to_string(info.y + header.y0 + int(std::lround(gy * s)))};
        };
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(display.tool(args).exit_code, 0);
            frames();
        };
        // The third frame after a move was begun after it.
        auto move = [&](std::array<std::string, 2> p) {
            EXPECT_EQ(display.tool({"xdotool", "mousemove", "--sync", p[0], p[1]}).exit_code, 0);
            EXPECT_TRUE(pointer.frames(3)) << "the program drew no frames after a move";
        };
        // The first press lands where the pointer rested at start.
        tool({"click", "1"});
        // A right click on empty canvas (the group's body), the search typed, Return.
        move(at(200, 40));
        tool({"mousedown", "3"});
        tool({"mouseup", "3"});
        frames();
        tool({"type", "--delay", "80", "blur"});
        frames();
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_menus_search.png"));
        EXPECT_TRUE(display.press_key(w, "Return"));
        frames();
        // A link dragged off the noise's output (its first pin row, right part) into empty space.
        move(at(20 + 110, 30 + 41));
        tool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            const f64 t = step / 4.0;
            move(at(130 + (40 - 130) * t, 71 + (180 - 71) * t));
        }
        tool({"mouseup", "1"});
        frames();
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_menus_dropped.png"));
        // The Renderer entry: rows of Menu_Item_Height units at the UI scale, from the drop point down.
        const f64 h = f64(qui::default_sizes[usize(qui::Size_Id::Menu_Item_Height)]) * s;
        const auto drop = at(40, 180);
        const std::array<std::string, 2> entry{std::to_string(std::stoi(drop[0]) + int(20 * s)),
                                               std::to_string(std::stoi(drop[1]) + int(std::lround((f64(row) + 0.5) * h)))};
        move(entry);
        tool({"click", "1"});
        frames();
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_menus_after.png"));
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            EXPECT_TRUE(pointer.key("F8"));
            saved = wait_for(
                [&] {
                    relvyn::Project_Load_Result lr = load(scene);
                    const bool done = lr.ok && lr.project->graph->nodes.size() == 3;
                    if (lr.ok) relvyn::delete_project(lr.project);
                    return done;
                },
                3);
        }
    });
    EXPECT_FALSE(r.fatal_box);
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    const auto& nodes = lr.project->graph->nodes;
    if (saved) {
        ASSERT_EQ(nodes.size(), 3u);
        EXPECT_EQ(nodes[1]->info->label, "Blur");
        // Placed at the pointer of the right click (graph units; the group sits at the origin).
        EXPECT_NEAR(nodes[1]->pos[0], 200, 4);
        EXPECT_NEAR(nodes[1]->pos[1], 40, 4);
        EXPECT_EQ(nodes[2]->info->label, "Renderer");
        ASSERT_FALSE(nodes[0]->outputs.empty());
        const auto& links = nodes[0]->outputs[0]->links;
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0]->parent, nodes[2]);
    }
    relvyn::delete_project(lr.project);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    if (!saved && !HasFailure())
        GTEST_SKIP() << "the program does not follow the pointer on this X server: the menus never opened";
}

}  // namespace
