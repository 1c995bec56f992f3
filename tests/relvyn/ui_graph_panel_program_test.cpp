// The graph panel's header in the real program under a private X server: a click on the randomize button
// leaves every saved value of the project as it was (the Noise node's seed is set to randomize, and a
// randomized parameter is saved as its range, not its value: the range is kept), and a click on the
// full-window button fills the window with the graph panel (screenshots in test_output/ui_graph_panel).
// The seed's new value is checked in the harness, on the same path through the main window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "core/core.h"
#include "graph/graph.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

class Program_Graph_Panel : public ::testing::Test {
protected:
    graph::Registry registry;
    i64 seed = -1;  // the Noise type's seed parameter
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

    // Two Noise nodes with their seeds at 0.25; the first one randomizes its seed within [0.9, 1) (so its
    // file holds the range, not the value).
    std::string randomized_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < 2; ++i) {
            graph::Node* n = graph::new_node(&registry, type);
            n->pos = {f64(i) * 260.0, f64(i) * 90.0};
            seed = n->info->parameter_name_map.at("seed");
            graph::set_component_from_normalized_f64(n, seed, 0, 0.25);
            if (i == 0) {
                graph::add_parameter_randomization(n, seed);
                n->parameter_randomization.at(seed).fill({0.9, 1.0});
            }
            graph::add_node_without_selecting(p->graph, n);
        }
        p->graph->active_node_id = 0;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }

    // Every numeric parameter component of every node, by (node index, parameter, component), normalized,
    // and the first node's seed range as (-1, 0, 0) and (-1, 0, 1); empty when the file does not load.
    std::map<std::array<i64, 3>, f64> values(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        relvyn::Project_Load_Result r = relvyn::load_project_from_bytes(
            std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
        std::map<std::array<i64, 3>, f64> out;
        if (!r.ok) return out;
        for (usize k = 0; k < r.project->graph->nodes.size(); ++k) {
            graph::Node* n = r.project->graph->nodes[k];
            for (i64 i = 0; i < n->info->parameter_count; ++i) {
                if (!graph::is_parameter_numeric(n, i)) continue;
                const i64 m = graph::get_parameter_component_count(graph::get_parameter_type(n, i));
                for (i64 c = 0; c < m; ++c) out[{i64(k), i, c}] = graph::get_component_as_normalized_f64(n, i, c);
            }
        }
        const graph::Node* first = r.project->graph->nodes.at(0);
        auto range = first->parameter_randomization.find(seed);
        if (range != first->parameter_randomization.end()) {
            out[{-1, 0, 0}] = range->second[0][0];
            out[{-1, 0, 1}] = range->second[0][1];
        }
        relvyn::delete_project(r.project);
        return out;
    }
};

// The graph canvas's colour: the most common one in the picture's upper right quarter.
std::array<int, 3> canvas_colour(const program_screen::Picture& pic) {
    std::map<std::array<int, 3>, int> counts;
    for (int y = pic.height / 8; y < pic.height / 2; y += 5)
        for (int x = pic.width * 5 / 8; x < pic.width; x += 5) ++counts[pic.at(x, y)];
    std::array<int, 3> colour{};
    int best = 0;
    for (const auto& [c, n] : counts)
        if (n > best) best = n, colour = c;
    return colour;
}

// The share of sampled pixels in the rect that have exactly the colour.
f64 share_of(const program_screen::Picture& pic, std::array<int, 3> colour, int x0, int y0, int x1, int y1) {
    int hits = 0, all = 0;
    for (int y = y0; y < y1; y += 7)
        for (int x = x0; x < x1; x += 7) {
            ++all;
            hits += pic.at(x, y) == colour;
        }
    return all ? f64(hits) / all : 0;
}

TEST_F(Program_Graph_Panel, RandomizeKeepsEverySavedValueAndFullWindowFillsTheWindow) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string()
                                               << "\n\n[Shortcuts]\nF8 = project-save\n\n[Viewport Render Quality]\n"
                                                  "Shadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << randomized_project();
    const std::map<std::array<i64, 3>, f64> before = values(scene);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(before.at({-1, 0, 0}), 0.9);
    ASSERT_EQ(before.at({-1, 0, 1}), 1.0);

    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph_panel");
    std::filesystem::create_directories(out_dir);
    const auto written_before = std::filesystem::last_write_time(scene);
    bool saved = false;
    program_screen::Picture start, full;
    std::array<int, 3> canvas{};
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_header_before.png";
        ASSERT_TRUE(program_screen::wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // Each step waits for frames drawn after it (an idle program is woken for them), however long a
        // frame takes.
        test_support::Frame_Pointer pointer(display, w, -1);
        EXPECT_TRUE(pointer.frames(2)) << "the program draws no frames";
        ASSERT_TRUE(display.screenshot(w, shot));
        start = program_screen::read_png(shot);
        canvas = canvas_colour(start);
        const test_support::X_Window_Info info = display.window_info(w);
        // The graph panel is the upper right one of the default layout, below the 38-pixel menu bar and
        // its divider; its header buttons end 4 pixels before its right edge, 20 pixels each (window
        // coordinates).
        const int top = 39;
        auto button_x = [&](int i) { return info.width + 6 - 20 * (7 - i); };
        // The first press lands where the pointer rested at start.
        EXPECT_EQ(display.tool({"xdotool", "click", "1"}).exit_code, 0);
        EXPECT_TRUE(pointer.frames(2));
        // The randomize button, clicked while the pointer rests on it for a few frames.
        EXPECT_TRUE(pointer.click(button_x(2), top + 12)) << "the program drew no frames around the click";
        ASSERT_TRUE(display.screenshot(w, out_dir + "/program_header_randomized.png"));
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            EXPECT_TRUE(pointer.key("F8"));
            saved = program_screen::wait_for(
                [&] { return std::filesystem::last_write_time(scene) != written_before && !values(scene).empty(); }, 3);
        }
        EXPECT_TRUE(pointer.click(button_x(6), top + 12));
        const std::string full_shot = out_dir + "/program_header_full_window.png";
        EXPECT_TRUE(pointer.until(
            [&] {
                if (!display.screenshot(w, full_shot)) return false;
                full = program_screen::read_png(full_shot);
                return full.ok() && share_of(full, canvas, full.width / 16, full.height / 4,
                                             full.width / 2 - full.width / 16, full.height * 3 / 4) > 0.8;
            },
            120))
            << "the graph panel never filled the window";
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    // Saved: every other value as it was, the seed's range kept.
    ASSERT_TRUE(saved) << "the project was never saved";
    const std::map<std::array<i64, 3>, f64> after = values(scene);
    EXPECT_EQ(after, before);

    // Full window: the graph canvas's colour now fills the window's left half too, where the viewport was.
    ASSERT_TRUE(start.ok() && full.ok());
    const int h = full.height, w = full.width;
    EXPECT_LT(share_of(start, canvas, w / 16, h / 4, w / 2 - w / 16, h * 3 / 4), 0.5);
    EXPECT_GT(share_of(full, canvas, w / 16, h / 4, w / 2 - w / 16, h * 3 / 4), 0.8);
}

}  // namespace
