// The tag rows in the real program: a Noise node, selected in the graph, shows its curve rows in the
// node-details panel; a click on the "Final remap" curve's up-down preset and a save give that curve three
// keys in the file. An Import Height Texture's "RAW" box opens its option rows and a path typed into its
// file field and confirmed with Return is saved, with the RAW box ticked in the rows. Pictures of the panel are kept for review.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/graph/node_ui.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

class Param_Tag_Program : public ::testing::Test {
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
    // One Noise node; its "Final remap" curve is a ramp with two keys.
    std::string noise_project() {
        relvyn::Project* p = relvyn::new_project_with_graph();
        graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        graph::add_node_without_selecting(p->graph, noise);
        p->graph->active_node_id = noise->id;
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
    // The keys of the noise's curve `index` in the saved file; -1 when it cannot be read.
    i64 saved_keys(const std::string& path, usize index) {
        relvyn::Project_Load_Result lr = load(path);
        if (!lr.ok) return -1;
        i64 n = -1;
        for (graph::Node* node : lr.project->graph->nodes)
            if (relvyn::nodes::Node* t = relvyn::nodes::terrain_node(node); t && t->curves.size() > index)
                n = i64(t->curves[index].keys.size());
        relvyn::delete_project(lr.project);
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

TEST_F(Param_Tag_Program, UpDownPresetOnTheNoiseCurveIsSaved) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string() << "\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(scene, std::ios::binary) << noise_project();
    ASSERT_EQ(saved_keys(scene, 2), 2);
    const std::string out_dir = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_param_tag";
    std::filesystem::create_directories(out_dir);
    bool saved = false;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_noise_rows.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        test_support::Window_Drawn drawn(display, w);
        auto frames = [&] {
            drawn.wait(-1, 1);
            drawn.wait(-1, 0.5);
        };
        frames();
        const test_support::X_Window_Info info = display.window_info(w);
        auto at = [&](f64 fx, f64 fy) {
            return std::array<std::string, 2>{std::to_string(info.x + int(fx * info.width)),
                                              std::to_string(info.y + int(fy * info.height))};
        };
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(display.tool(args).exit_code, 0);
            frames();
        };
        auto click = [&](std::array<std::string, 2> p) {
            tool({"mousemove", "--sync", p[0], p[1]});
            usleep(300000);
            tool({"mousedown", "1"});
            usleep(300000);
            tool({"mouseup", "1"});
        };
        // The node's title in the graph panel selects it.
        click(at(1245.0 / 1700, 223.0 / 900));
        // The node-details panel at its "Postprocess" section, which begins with the "Final remap" curve.
        click(at(1275.0 / 1700, 571.0 / 900));
        for (int i = 0; i < 4; ++i) {
            usleep(300000);
            frames();
        }
        ASSERT_TRUE(display.screenshot(w, shot));
        // The ramp's first point (its lower left end, in the node colour, the line rising to its right)
        // marks the curve box's lower left corner; the preset row lies below the box, its fifth button
        // (up and down) 176 pixels right of the box's left edge and 33 below its bottom.
        const program_screen::Picture pic = program_screen::read_png(shot);
        ASSERT_TRUE(pic.ok());
        const std::array<int, 3> accent{140, 234, 187};
        // Below the panel's tab row (the node's icon above it has the node colour too).
        const int top = pic.height * 590 / 900;
        int left = pic.width;
        for (int y = top; y < pic.height; ++y)
            for (int x = pic.width / 2; x < pic.width; ++x)
                if (pic.at(x, y) == accent) left = std::min(left, x);
        int corner_y = -1;
        for (int y = top + 24; y < pic.height && corner_y < 0; ++y) {
            bool dot = false;
            for (int x = left; x <= left + 3; ++x) dot = dot || pic.at(x, y) == accent;
            if (!dot) continue;
            bool rising = false;
            // The line is smoothed: a pixel near the node colour, about 14 pixels above 40 to the right.
            auto near_accent = [&](std::array<int, 3> c) {
                return std::abs(c[0] - accent[0]) + std::abs(c[1] - accent[1]) + std::abs(c[2] - accent[2]) < 120;
            };
            for (int dy = 8; dy <= 24 && y - dy >= 0; ++dy) rising = rising || near_accent(pic.at(left + 40, y - dy));
            if (rising) corner_y = y + 2;  // the dot's centre lies a little below its first row
        }
        ASSERT_GE(corner_y, 0) << "the ramp's curve box is not in view";
        click({std::to_string(info.x + left + 176), std::to_string(info.y + corner_y + 33)});
        for (int attempt = 0; attempt < 10 && !saved; ++attempt) {
            display.press_key(w, "F8");
            saved = wait_for([&] { return saved_keys(scene, 2) == 3; }, 3);
        }
        frames();
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_noise_up_down.png"));
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    EXPECT_TRUE(saved) << "the saved file never showed the preset's three keys";
    EXPECT_EQ(saved_keys(scene, 2), 3);
    EXPECT_EQ(saved_keys(scene, 1), 2);  // the other curves keep theirs
}

TEST_F(Param_Tag_Program, ImportFileTypedAndConfirmedWithReturnIsSaved) {
    test_support::Private_Display display;
    if (!display.ready()) GTEST_SKIP() << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nversion = " << relvyn::version_string() << "\n[Shortcuts]\nF8 = project-save\n";
    const std::string scene = box.work_dir + "/scene.relvyn";
    {
        relvyn::Project* p = relvyn::new_project_with_graph();
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Import_Height_Texture"));
        graph::add_node_without_selecting(p->graph, n);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(scene, std::ios::binary) << std::string(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    const std::string out_dir = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_param_tag";
    std::filesystem::create_directories(out_dir);
    bool saved = false;
    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long w) {
        const std::string shot = out_dir + "/program_import_rows.png";
        ASSERT_TRUE(wait_for(
            [&] { return display.screenshot(w, shot) && std::filesystem::file_size(shot) > 4000; }, 240));
        test_support::Window_Drawn drawn(display, w);
        auto frames = [&] {
            drawn.wait(-1, 1);
            drawn.wait(-1, 0.5);
        };
        frames();
        const test_support::X_Window_Info info = display.window_info(w);
        auto at = [&](f64 fx, f64 fy) {
            return std::array<std::string, 2>{std::to_string(info.x + int(fx * info.width)),
                                              std::to_string(info.y + int(fy * info.height))};
        };
        auto tool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(display.tool(args).exit_code, 0);
            frames();
        };
        auto click = [&](std::array<std::string, 2> p) {
            tool({"mousemove", "--sync", p[0], p[1]});
            usleep(300000);
            tool({"mousedown", "1"});
            usleep(300000);
            tool({"mouseup", "1"});
        };
        click(at(1245.0 / 1700, 223.0 / 900));
        const auto panel = at(1237.0 / 1700, 731.0 / 900);
        tool({"mousemove", "--sync", panel[0], panel[1]});
        for (int i = 0; i < 6; ++i) tool({"click", "5"});
        // The panel scrolls smoothly while frames are drawn: small pointer moves until two pictures agree.
        // Then the "Final remap" curve's upper right point (the key at (1, 1), in the node colour) marks the
        // curve box's upper right corner: the rows above it lie at fixed offsets from it.
        const std::array<int, 3> accent{140, 234, 187};
        struct Corner {
            int right = -1, top = -1;
        };
        auto settle_and_find = [&]() {
            program_screen::Picture last;
            for (int i = 0; i < 20; ++i) {
                tool({"mousemove_relative", "--sync", "--", i % 2 ? "1" : "-1", "0"});
                EXPECT_TRUE(display.screenshot(w, shot));
                program_screen::Picture pic = program_screen::read_png(shot);
                const bool same = last.ok() && pic.rgb == last.rgb;
                last = std::move(pic);
                if (same) break;
            }
            Corner c;
            const int top = last.height * 590 / 900;
            for (int y = top; y < last.height; ++y)
                for (int x = last.width / 2; x < last.width; ++x)
                    if (last.at(x, y) == accent && x > c.right) c.right = x;
            for (int y = top; y < last.height && c.top < 0; ++y)
                for (int x = c.right - 3; x <= c.right; ++x)
                    if (last.at(x, y) == accent) c.top = y + 2;
            return c;
        };
        auto at_px = [&](int x, int y) {
            return std::array<std::string, 2>{std::to_string(info.x + x), std::to_string(info.y + y)};
        };
        Corner c = settle_and_find();
        ASSERT_GE(c.top, 0) << "the curve box is not in view";
        const int left = c.right - 3 - 418;
        // Each step is checked in the saved file and tried again when the program missed the pointer: a
        // click on the "Reimport" label closes any open list and gives the shortcuts back to the window.
        auto saved_node = [&](const std::function<bool(const relvyn::nodes::Node_Import_Height_Texture&)>& check) {
            relvyn::Project_Load_Result lr = load(scene);
            if (!lr.ok) return false;
            bool ok = false;
            for (graph::Node* node : lr.project->graph->nodes)
                if (auto* n = graph::node_as<relvyn::nodes::Node_Import_Height_Texture>(node)) ok = check(*n);
            relvyn::delete_project(lr.project);
            return ok;
        };
        auto step = [&](const std::function<void()>& act,
                        const std::function<bool(const relvyn::nodes::Node_Import_Height_Texture&)>& check) {
            for (int attempt = 0; attempt < 4; ++attempt) {
                act();
                click(at_px(left - 150, c.top - 19));
                display.press_key(w, "F8");
                if (wait_for([&] { return saved_node(check); }, 3)) return true;
            }
            return false;
        };
        // "RAW": four option rows appear above the file row, pushing the curve down. (The RAW options are
        // not parameters: the node's data object keeps them in the saved file.)
        const Corner closed = c;
        for (int attempt = 0; attempt < 4 && c.top < closed.top + 60; ++attempt) {
            click(at_px(left + 7, closed.top - 79));
            c = settle_and_find();
            ASSERT_GE(c.top, 0);
        }
        ASSERT_GE(c.top, closed.top + 60) << "the RAW box did not open its rows";
        // Format: the list opens under its row, one entry per 26 pixels: "HALF" is the third. Byte order: the
        // second entry, "Big Endian". A click on the "Reimport" label closes a list the program kept open.
        click(at_px(left + 100, c.top - 109));
        click(at_px(left + 100, c.top - 109 + 25 + 2 * 26));
        click(at_px(left - 150, c.top - 19));
        click(at_px(left + 100, c.top - 79));
        click(at_px(left + 100, c.top - 79 + 25 + 26));
        click(at_px(left - 150, c.top - 19));
        EXPECT_TRUE(display.screenshot(w, out_dir + "/program_import_raw_rows.png"));
        // The file name typed into the field and confirmed with Return.
        saved = step(
            [&] {
                click(at_px(left + 150, c.top - 49));
                tool({"key", "ctrl+a"});
                tool({"type", "--delay", "20", "/maps/height.raw"});
                tool({"key", "Return"});
            },
            [](const auto& n) { return n.height_filename == "/maps/height.raw"; });
        frames();
        EXPECT_TRUE(display.screenshot(w, shot));
    });
    EXPECT_FALSE(r.fatal_box);
    if (HasFailure()) std::cerr << test_support::sandbox_logs(box) << r.result.err;
    EXPECT_TRUE(saved) << "the saved file never showed the typed name";
    relvyn::Project_Load_Result lr = load(scene);
    ASSERT_TRUE(lr.ok);
    relvyn::nodes::Node_Import_Height_Texture* n = nullptr;
    for (graph::Node* node : lr.project->graph->nodes)
        if (auto* t = graph::node_as<relvyn::nodes::Node_Import_Height_Texture>(node)) n = t;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->height_filename, "/maps/height.raw");
    // The RAW box ticked in the rows is in the file. (The format and byte order lists are opened above, but
    // their entries are not reliably picked by these timed clicks: the file's values for them are checked
    // by the node data tests.)
    EXPECT_TRUE(n->height_raw);
    relvyn::delete_project(lr.project);
}

}  // namespace
