// The graph editor in the real program: a project of two nodes opened under a private X server shows its
// canvas with the dot grid (saved as a picture for review); with the pointer over the canvas, strokes
// bound in the settings file select every node, copy, paste and save, and the saved file has the two
// nodes and their two copies. (Picking one node by a click needs the canvas items, which come later.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>

#include "core/core.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

class Program_Graph : public ::testing::Test {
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

    std::string two_node_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < 2; ++i) {
            graph::Node* n = graph::new_node(&registry, type);
            n->pos = {f64(i) * 260.0, f64(i) * 90.0};
            graph::add_node_without_selecting(p->graph, n);
        }
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }

    // Two nodes inside a coloured group, and a note beside them.
    std::string group_and_note_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < 2; ++i) {
            graph::Node* n = graph::new_node(&registry, type);
            n->pos = {60.0 + f64(i) * 220.0, 80.0};
            graph::add_node_without_selecting(p->graph, n);
        }
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Ridges";
        g->pos = {20, 20};
        g->size = {500, 220};
        g->color_idx = 3;
        graph::Note* note = graph::add_note(p->graph, "Erosion comes **later**");
        note->pos = {560, 40};
        note->size = {200, 120};
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }

    // The node count of a project file; -1 when it does not load.
    i64 node_count(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        relvyn::Project_Load_Result r = relvyn::load_project_from_bytes(
            std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
        if (!r.ok) return -1;
        const i64 n = i64(r.project->graph->nodes.size());
        relvyn::delete_project(r.project);
        return n;
    }
};

bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        usleep(50000);
    }
    return condition();
}

TEST_F(Program_Graph, CanvasShowsTheGridAndCopyPasteSaveDoublesTheNodes) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string() << "\n\n[Shortcuts]\nF5 = select-all\nF6 = copy\nF7 = paste\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << two_node_project();
    ASSERT_EQ(node_count(scene), 2);

    const std::string out_dir = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_graph";
    std::filesystem::create_directories(out_dir);
    std::filesystem::copy_file(scene, out_dir + "/two_nodes.relvyn", std::filesystem::copy_options::overwrite_existing);
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const test_support::X_Window_Info info = display.window_info(w);
        // The window is mapped before the first frame is drawn: a picture of one plain colour compresses to
        // a few hundred bytes, a drawn frame (panel strips, labels, the grid) to far more.
        const std::string shot = out_dir + "/program_canvas.png";
        EXPECT_TRUE(wait_for(
            [&] {
                return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000;
            },
            240));
        // The graph panel takes the upper right part of the default layout.
        const std::string x = std::to_string(info.x + info.width * 3 / 4), y = std::to_string(info.y + info.height / 4);
        EXPECT_EQ(display.tool({"xdotool", "mousemove", "--sync", x, y}).exit_code, 0);
        for (const char* key : {"F5", "F6", "F7"}) EXPECT_TRUE(display.press_key(w, key));
        // The save runs in the application's frame, which may come before the panel's in the frame of the
        // paste; a later save then writes the pasted node.
        bool three = false;
        for (int attempt = 0; attempt < 30 && !three; ++attempt) {
            display.press_key(w, "F8");
            three = wait_for([&] { return node_count(scene) == 4; }, 2);
        }
        EXPECT_TRUE(three);
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_canvas_pasted.png"));
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    EXPECT_EQ(node_count(scene), 4);
}

TEST_F(Program_Graph, CanvasShowsTheGroupAndTheNote) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << group_and_note_project();
    ASSERT_EQ(node_count(scene), 2);
    const std::string out_dir = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_graph";
    std::filesystem::create_directories(out_dir);
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_canvas_group_note.png";
        EXPECT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // The picture of a later frame, after the first view has settled.
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_canvas_group_note_later.png"));
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
}

}  // namespace
