// The graph editor's commands in the real program: strokes bound in the settings file select every node,
// arrange them by data flow and put a comment around them; a second comment is dragged out on empty
// canvas; the saved file holds the arranged positions and the group around the nodes (pictures kept for
// review).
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
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

class Program_Graph_Commands : public ::testing::Test {
protected:
    graph::Registry registry;
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A noise node feeding a crease filter, scattered, and a coloured marker group far below them that
    // shows where the canvas is.
    std::string chain_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // The smallest terrain keeps the view's frames short.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Marker";
        g->pos = {0, 0};
        g->size = {400, 120};
        g->color_idx = 3;
        graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        noise->pos = {420, 40};
        graph::add_node_without_selecting(p->graph, noise);
        graph::Node* crease = graph::new_node(&registry, registry.node_string_type_map.at("Node_Filter_Crease"));
        crease->pos = {40, 200};
        graph::add_node_without_selecting(p->graph, crease);
        EXPECT_TRUE(graph::link_pin(&registry, noise->outputs[0], crease->inputs[0]).ok);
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
};

bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        usleep(50000);
    }
    return condition();
}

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

TEST_F(Program_Graph_Commands, SelectAllArrangeCommentAndADraggedCommentAreSaved) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    // The version keeps the release notes from opening over the canvas.
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string()
        << "\n\n[Shortcuts]\nF5 = select-all\nF6 = auto-arrange\nF7 = create-comment\n"
        << "\n[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << chain_project();
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
    std::filesystem::create_directories(out_dir);
    bool focused = false;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_commands_before.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        test_support::Frame_Pointer pointer(display, w, -1);
        pointer.frames(2);
        ASSERT_TRUE(display.screenshot(w, shot));
        const qui::Color c = qui::graph::GROUP_COLORS[3];
        const Box header = colour_box(program_screen::read_png(shot), {c.r, c.g, c.b});
        ASSERT_TRUE(header.found());
        const f64 s = f64(header.x1 - header.x0 + 1) / 400.0;
        // Window coordinates of a canvas point, from the marker group's header at canvas (0, 0).
        auto at = [&](f64 gx, f64 gy) {
            return std::array<int, 2>{header.x0 + int(std::lround(gx * s)), header.y0 + int(std::lround(gy * s))};
        };
        auto key = [&](const char* k) { EXPECT_TRUE(pointer.key(k)) << k; };
        // The status bar's hints (its left half): they change when the canvas takes the shortcuts and when a
        // placement starts.
        const std::string status_shot = out_dir + "/program_commands_status.png";
        auto status = [&] {
            std::vector<std::array<int, 3>> out;
            const program_screen::Picture p =
                display.screenshot(w, status_shot) ? program_screen::read_png(status_shot) : program_screen::Picture{};
            for (int y = std::max(0, p.height - 20); y < p.height; ++y)
                for (int x = 0; x < std::min(p.width, 800); ++x) out.push_back(p.at(x, y));
            return out;
        };
        auto status_changed_from = [&](const std::vector<std::array<int, 3>>& before) {
            return wait_for([&] { const auto now = status(); return !now.empty() && now != before; }, 30);
        };
        // A click on empty canvas (inside the marker group's body, below its header) gives the canvas the
        // shortcuts, which its hints in the status bar show. A press the program took for one at the
        // pointer's earlier place is repeated.
        const auto empty = at(200, 100);
        EXPECT_TRUE(pointer.move(empty[0], empty[1]));
        const auto hovering = status();
        bool canvas_active = false;
        for (int attempt = 0; attempt < 3 && !canvas_active; ++attempt) {
            EXPECT_TRUE(pointer.click(empty[0], empty[1]));
            canvas_active = status_changed_from(hovering);
        }
        ASSERT_TRUE(canvas_active) << "the canvas never took the shortcuts";
        key("F5");
        key("F6");
        key("F7");
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_commands_arranged.png"));
        // The new comment opens its comment editor with the keyboard focus; Return keeps the text.
        key("Return");
        // The new comment left the selection empty: F7 now starts a placement, dragged out below the nodes.
        const auto before_placement = status();
        key("F7");
        ASSERT_TRUE(status_changed_from(before_placement)) << "no placement started";
        const auto from = at(20, 260), to = at(260, 330);
        EXPECT_TRUE(pointer.drag(from[0], from[1], to[0], to[1]));
        // The placed comment opens its editor too; Return keeps its text and gives the shortcuts back.
        key("Return");
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_commands_after.png"));
        // The save is on the canvas's commands' heels: retry until the file shows the new comment.
        for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
            display.press_key(w, "ctrl+s");
            focused = wait_for(
                [&] {
                    relvyn::Project_Load_Result lr = load(scene);
                    const bool grouped = lr.ok && lr.project->graph->groups.size() >= 3;
                    if (lr.ok) relvyn::delete_project(lr.project);
                    return grouped;
                },
                3);
        }
    }, 150);
    EXPECT_FALSE(r.fatal_box);
    EXPECT_TRUE(focused) << "the saved file never showed the new comments";
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    const auto& nodes = lr.project->graph->nodes;
    const auto& groups = lr.project->graph->groups;
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_EQ(groups.size(), 3u);
    // Arranged: the noise node's column lies left of the crease filter's, their centroid kept.
    EXPECT_LT(nodes[0]->pos[0] + 28, nodes[1]->pos[0] + 1e-9);
    EXPECT_NEAR((nodes[0]->pos[0] + nodes[1]->pos[0]) / 2, (420 + 40) / 2.0, 1e-6);
    EXPECT_NEAR((nodes[0]->pos[1] + nodes[1]->pos[1]) / 2, (40 + 200) / 2.0, 1e-6);
    // The comment encloses both nodes with its margin.
    const graph::Group* comment = groups[1];
    for (const graph::Node* n : nodes) {
        EXPECT_LE(comment->pos[0] + 16, n->pos[0] + 1e-9);
        EXPECT_LT(comment->pos[1] + 16, n->pos[1]);
        EXPECT_GT(comment->pos[0] + comment->size[0], n->pos[0]);
        EXPECT_GT(comment->pos[1] + comment->size[1], n->pos[1]);
    }
    EXPECT_EQ(comment->comment, "Comment 2");
    // The dragged comment: at least the minimum size, below the nodes.
    EXPECT_GE(groups[2]->size[0], 120);
    EXPECT_GE(groups[2]->size[1], 80);
    for (const graph::Node* n : nodes) EXPECT_GT(groups[2]->pos[1], n->pos[1]);
    relvyn::delete_project(lr.project);
}

}  // namespace
