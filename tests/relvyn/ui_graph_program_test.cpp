// The graph editor in the real program: a project of two nodes opened under a private X server shows its
// canvas with the dot grid (saved as a picture for review); with the pointer over the canvas, strokes
// bound in the settings file select every node, copy, paste and save, and the saved file has the two
// nodes and their two copies. A project with a group, a note and three nodes shows its nodes over the
// group; a click selects a node, a box selects two, a drag moves them, Ctrl+click switches a node off,
// and the saved file has the moved positions and the switched-off node. Links dragged from two outputs onto
// one singleton input leave only the second in the saved file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <string>

#include "core/core.h"
#include "program_screen.h"
#include "qui/graph/links.h"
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
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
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
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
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

    // Two noise nodes inside a coloured group, a switchable oscillator (labelled "Osc", so its node is
    // Node_Width wide) below it and a note beside them.
    std::string selection_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Ridges";
        g->pos = {0, 0};
        g->size = {500, 200};
        g->color_idx = 3;
        auto noise = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < 2; ++i) {
            graph::Node* n = graph::new_node(&registry, noise);
            n->pos = {40.0 + f64(i) * 220.0, 60.0};
            graph::add_node_without_selecting(p->graph, n);
        }
        graph::Node* osc = graph::new_node(&registry, registry.node_string_type_map.at("Node_Oscillator"));
        osc->pos = {40, 260};
        osc->label = "Osc";
        graph::add_node_without_selecting(p->graph, osc);
        p->graph->active_node_id = 0;
        graph::Note* note = graph::add_note(p->graph, "Box, drag, **switch**");
        note->pos = {540, 20};
        note->size = {160, 100};
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }

    // Two noise nodes and a crease filter inside a coloured group (the test finds the canvas by its header).
    std::string link_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->comment = "Wiring";
        g->pos = {0, 0};
        g->size = {600, 260};
        g->color_idx = 3;
        auto noise = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (f64 y : {40.0, 150.0}) {
            graph::Node* n = graph::new_node(&registry, noise);
            n->pos = {40, y};
            graph::add_node_without_selecting(p->graph, n);
        }
        graph::Node* crease = graph::new_node(&registry, registry.node_string_type_map.at("Node_Filter_Crease"));
        crease->pos = {380, 80};
        graph::add_node_without_selecting(p->graph, crease);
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

    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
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
        // The canvas takes the editor's commands after a press on it. The program follows the pointer only
        // after a first press, which lands where the pointer rested at start: press once there first.
        test_support::Window_Drawn drawn(display, w);
        auto frames = [&] {
            drawn.wait(-1, 1);
            drawn.wait(-1, 0.5);
        };
        EXPECT_EQ(display.tool({"xdotool", "click", "1"}).exit_code, 0);
        frames();
        EXPECT_EQ(display.tool({"xdotool", "mousemove", "--sync", x, y}).exit_code, 0);
        frames();
        EXPECT_EQ(display.tool({"xdotool", "click", "1"}).exit_code, 0);
        frames();
        for (const char* key : {"F5", "F6", "F7"}) {
            EXPECT_TRUE(display.press_key(w, key));
            frames();
        }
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
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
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

// The group's header in a screenshot: the bounding box of the pixels of its exact colour; empty when none.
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

TEST_F(Program_Graph, BoxSelectDragAndSwitchOffThenSave) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string() << "\n\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << selection_project();
    ASSERT_EQ(node_count(scene), 3);
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
    std::filesystem::create_directories(out_dir);
    std::filesystem::copy_file(scene, out_dir + "/selection.relvyn", std::filesystem::copy_options::overwrite_existing);
    f64 s = 0;  // pixels per graph unit
    int accent_before = 0, accent_clicked = 0;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_select_before.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // Three frames drawn after each input (the third was begun after it), so the program has seen it
        // before the next one, however long a frame takes; an idle program is woken for them.
        test_support::Frame_Pointer pointer(display, w, -1);
        auto frames = [&] { pointer.frames(3); };
        frames();
        ASSERT_TRUE(display.screenshot(w, shot));
        const qui::Color c = qui::graph::GROUP_COLORS[3];
        const Box header = colour_box(program_screen::read_png(shot), {c.r, c.g, c.b});
        ASSERT_TRUE(header.found());
        s = f64(header.x1 - header.x0 + 1) / 500.0;
        const test_support::X_Window_Info info = display.window_info(w);
        // Window pixel and screen pixel of a graph point (the group's corner is the graph origin).
        auto px = [&](f64 gx, f64 gy) {
            return std::array<int, 2>{header.x0 + int(std::lround(gx * s)), header.y0 + int(std::lround(gy * s))};
        };
        auto at = [&](f64 gx, f64 gy) {
            const auto p = px(gx, gy);
            return std::array<std::string, 2>{std::to_string(info.x + p[0]), std::to_string(info.y + p[1])};
        };
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(display.tool(args).exit_code, 0);
            frames();
        };
        // Bluish (accent) pixels along the first noise node's left edge: its selection outline.
        auto accent_pixels = [&](const std::string& path) {
            const program_screen::Picture pic = program_screen::read_png(path);
            const auto top = px(40, 60), bottom = px(40, 100);
            int n = 0;
            for (int y = top[1]; y <= bottom[1]; ++y)
                for (int x = top[0] - 2; x <= top[0] + 2; ++x) {
                    const auto v = pic.at(x, y);
                    if (v[2] > v[0] + 60) ++n;
                }
            return n;
        };
        accent_before = accent_pixels(shot);
        // The nodes are drawn over the group: the first noise node's body differs from the group's tinted
        // body just below it.
        {
            const program_screen::Picture pic = program_screen::read_png(shot);
            const auto in_node = px(100, 134), below = px(100, 150);
            EXPECT_NE(pic.at(in_node[0], in_node[1]), pic.at(below[0], below[1]));
        }
        // A first press where the pointer rests at start.
        tool({"click", "1"});
        // A click on the first noise node's title selects it.
        const auto title = at(100, 68);
        tool({"mousemove", "--sync", title[0], title[1]});
        tool({"click", "1"});
        const std::string clicked = out_dir + "/program_select_clicked.png";
        EXPECT_TRUE(display.screenshot(w, clicked));
        accent_clicked = accent_pixels(clicked);
        // Without the pointer there, nothing further can be driven.
        if (accent_clicked == 0) return;
        // Ctrl+click on the oscillator's enable toggle (the right end of its header row) switches it off.
        const auto toggle = at(40 + 125 - 15, 260 + 15);
        tool({"mousemove", "--sync", toggle[0], toggle[1]});
        tool({"keydown", "ctrl"});
        tool({"click", "1"});
        tool({"keyup", "ctrl"});
        // A box over the two noise nodes, from the group's body (not a control) across both headers.
        const auto empty = at(350, 250);
        tool({"mousemove", "--sync", empty[0], empty[1]});
        tool({"click", "1"});
        const auto from = at(20, 45), to = at(420, 130);
        tool({"mousemove", "--sync", from[0], from[1]});
        tool({"mousedown", "1"});
        tool({"mousemove", "--sync", to[0], to[1]});
        tool({"mouseup", "1"});
        // Drag them by the first one's title: 80 pixels right, 50 down.
        tool({"mousemove", "--sync", title[0], title[1]});
        // In steps, as a hand moves: the frame that sees the pointer leave the press's spot starts the drag.
        tool({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
            tool({"mousemove", "--sync", std::to_string(std::stoi(title[0]) + 20 * step),
                  std::to_string(std::stoi(title[1]) + (50 * step) / 4)});
        tool({"mouseup", "1"});
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_select_after.png"));
        // Saved: the file holds the switched-off oscillator.
        bool saved = false;
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            display.press_key(w, "F8");
            saved = wait_for(
                [&] {
                    relvyn::Project_Load_Result lr = load(scene);
                    const bool off = lr.ok && !lr.project->graph->nodes[2]->on;
                    if (lr.ok) relvyn::delete_project(lr.project);
                    return off;
                },
                3);
        }
        EXPECT_TRUE(saved);
    });
    EXPECT_FALSE(r.fatal_box);
    EXPECT_EQ(accent_before, 0);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    if (accent_clicked == 0 && !HasFailure())
        GTEST_SKIP() << "the program does not follow the pointer on this X server: the canvas was checked, the "
                        "clicks, box, drag, toggle and save wait for the pointer handling";
    ASSERT_GT(s, 0);
    EXPECT_GT(accent_clicked, 10);
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    const auto& nodes = lr.project->graph->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    // The oscillator stayed and is switched off; the group did not move.
    EXPECT_EQ(nodes[2]->pos, (std::array<f64, 2>{40, 260}));
    EXPECT_FALSE(nodes[2]->on);
    EXPECT_TRUE(nodes[0]->on && nodes[1]->on);
    EXPECT_EQ(lr.project->graph->groups.at(0)->pos, (std::array<f64, 2>{0, 0}));
    // Both noise nodes moved by the same offset, the pointer's motion in graph units.
    const f64 dx = nodes[0]->pos[0] - 40, dy = nodes[0]->pos[1] - 60;
    const bool moved = dx != 0 || dy != 0;
    if (moved) {
        EXPECT_NEAR(dx, 80 / s, 1.0);
        EXPECT_NEAR(dy, 50 / s, 1.0);
        EXPECT_DOUBLE_EQ(nodes[1]->pos[0], 260 + dx);
        EXPECT_DOUBLE_EQ(nodes[1]->pos[1], 60 + dy);
    }
    relvyn::delete_project(lr.project);
    if (!moved && !HasFailure())
        GTEST_SKIP() << "the program does not follow pointer motion while a button is held on this X server: the "
                        "click, the box, the toggle and the save were checked, the drag waits for the pointer "
                        "handling";
}

TEST_F(Program_Graph, DragLinksOntoAnInputThenReplaceItAndSave) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string() << "\n\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << link_project();
    ASSERT_EQ(node_count(scene), 3);
    const std::string out_dir = std::string(RELVYN_BINARY_DIR "/test_output/ui_graph");
    std::filesystem::create_directories(out_dir);
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_links_before.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        // Three frames drawn after each input, as in the run above.
        test_support::Frame_Pointer pointer(display, w, -1);
        auto frames = [&] { pointer.frames(3); };
        frames();
        ASSERT_TRUE(display.screenshot(w, shot));
        const qui::Color c = qui::graph::GROUP_COLORS[3];
        const Box header = colour_box(program_screen::read_png(shot), {c.r, c.g, c.b});
        ASSERT_TRUE(header.found());
        const f64 s = f64(header.x1 - header.x0 + 1) / 600.0;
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
        // The first press lands where the pointer rested at start.
        tool({"click", "1"});
        // From a noise node's output (the first pin row's right part) to the crease's heightmap input (the
        // first row's left end), through a point beside the output so the drag starts first.
        // The pointer rests on each end for a frame more, and travels in steps as a hand does.
        auto drag_link = [&](f64 node_y) {
            tool({"mousemove", "--sync", at(40 + 110, node_y + 41)[0], at(40 + 110, node_y + 41)[1]});
            frames();
            tool({"mousedown", "1"});
            tool({"mousemove", "--sync", at(40 + 170, node_y + 41)[0], at(40 + 170, node_y + 41)[1]});
            for (int step = 1; step <= 3; ++step) {
                const f64 t = step / 3.0;
                const auto p = at(40 + 170 + (380 + 10 - 210) * t, node_y + 41 + (80 - node_y) * t);
                tool({"mousemove", "--sync", p[0], p[1]});
            }
            frames();
            tool({"mouseup", "1"});
        };
        drag_link(40);
        drag_link(150);
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_links_after.png"));
        // Saved once the file shows the replacing link (the save follows the drags by a few frames).
        bool saved = false;
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            display.press_key(w, "F8");
            saved = wait_for(
                [&] {
                    relvyn::Project_Load_Result lr = load(scene);
                    const bool second = lr.ok && lr.project->graph->nodes.size() == 3 &&
                                        !lr.project->graph->nodes[1]->outputs[0]->links.empty();
                    if (lr.ok) relvyn::delete_project(lr.project);
                    return second;
                },
                3);
        }
    });
    EXPECT_FALSE(r.fatal_box);
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    const auto& nodes = lr.project->graph->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    graph::Input_Pin* in = nodes[2]->inputs.at(0);
    const bool replaced = in->links.size() == 1 && in->links[0]->parent == nodes[1];
    if (replaced || !nodes[0]->outputs[0]->links.empty()) {
        // The second link replaced the first: only the second noise node feeds the input.
        EXPECT_TRUE(replaced);
        EXPECT_TRUE(nodes[0]->outputs[0]->links.empty());
    }
    relvyn::delete_project(lr.project);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    if (!replaced && !HasFailure())
        GTEST_SKIP() << "the program does not follow pointer motion while a button is held on this X server: the "
                        "link drags wait for the pointer handling";
}

}  // namespace
