// The main window of the real program on an X server of its own, with a project named on the command line:
// the splits and panels are drawn (screenshots kept as PNG in the test output folder), a divider dragged
// with xdotool changes the panel tree, the tree is in config.ini's layout0 after the program was asked to
// end, and the next start shows it. The same with the timeline on and a stored layout that holds a
// timeline leaf, which the start must keep.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "core/base64.h"
#include "core/core.h"
#include "qse/qse.h"
#include "qui/panel_tree/panel_tree.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;

namespace fs = std::filesystem;
namespace pt = qui::panel_tree;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_main");

bool near(std::array<int, 3> a, qui::Color c) {
    return std::abs(a[0] - c.r) <= 2 && std::abs(a[1] - c.g) <= 2 && std::abs(a[2] - c.b) <= 2;
}

// The value of a key in a section of config.ini.
std::string config_value(const Program_Sandbox& box, std::string_view section, std::string_view key) {
    bool inside = false;
    for (const std::string& line : test_support::split_lines(test_support::read_whole_file(box.app_dir + "/config.ini"))) {
        if (line.starts_with('[')) inside = line == "[" + std::string(section) + "]";
        if (inside && line.starts_with(std::string(key) + " = ")) return line.substr(key.size() + 3);
    }
    return {};
}

class Program_Main_Window : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::string project;
    const qui::Color divider = qui::default_style().color(qui::Color_Id::Divider);

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        // A small project: one Noise node on the smallest terrain.
        project = box->work_dir + "/scene.relvyn";
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        graph::add_node_without_selecting(p->graph, graph::new_node(&registry, type));
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // config.ini before the first start: the smallest render sizes the settings allow, and `extra` lines.
    void write_config(const std::string& general, const std::string& ui) {
        std::ofstream(box->app_dir + "/config.ini") << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n" << general
                                                    << "\n[UI]\n" << ui
                                                    << "\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
                                                       "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }

    struct Run {
        std::unique_ptr<test_support::Running_Program> program;
        unsigned long window = 0;
        std::unique_ptr<test_support::Frame_Pointer> pointer;
    };
    Run start() {
        Run r;
        r.program = box->start({"--empty", project}, 600);
        r.window = test_support::wait_for_program_window(display, *r.program, 240);
        if (r.window) r.pointer = std::make_unique<test_support::Frame_Pointer>(display, r.window, r.program->end_fd());
        return r;
    }
    // Waits for `n` frames the program draws into its window (the X Damage extension; a frame of this
    // build on a software renderer can take seconds); an idle program is woken for them.
    void frames(const Run& r, int n) { EXPECT_TRUE(r.pointer->frames(n)) << "the program drew no more frames"; }
    // A screenshot of the window now and after each frame until `shown` holds for one; it is kept as
    // <name>.png.
    Picture wait_for_picture(const Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        Picture pic;
        const bool seen = r.pointer->until(
            [&] {
                pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
                return pic.ok() && shown(pic);
            },
            400);
        EXPECT_TRUE(seen) << "no screenshot showed " << name << (r.program->ended() ? " (the program ended)" : "");
        return pic;
    }
    // The middle of a narrow run (at most 5 pixels: the divider between the panels' outlines) of divider
    // colour crossing row y between x0 and x1, also 20 pixels above and below; -1 when there is none.
    int vertical_divider(const Picture& p, int y, int x0, int x1) const {
        if (!p.ok() || y < 20 || y + 20 >= p.height) return -1;
        auto line = [&](int x) { return near(p.at(x, y), divider) && near(p.at(x, y - 20), divider) && near(p.at(x, y + 20), divider); };
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) {
            if (!line(x)) continue;
            int end = x;
            while (end + 1 < p.width && line(end + 1)) ++end;
            if (end - x < 5) return (x + end) / 2;
            x = end;
        }
        return -1;
    }
    int horizontal_divider(const Picture& p, int x, int y0, int y1) const {
        if (!p.ok() || x < 20 || x + 20 >= p.width) return -1;
        auto line = [&](int y) { return near(p.at(x, y), divider) && near(p.at(x - 20, y), divider) && near(p.at(x + 20, y), divider); };
        for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y) {
            if (!line(y)) continue;
            int end = y;
            while (end + 1 < p.height && line(end + 1)) ++end;
            if (end - y < 5) return (y + end) / 2;
            y = end;
        }
        return -1;
    }
    // Drags with the left button from (x0, y0) to (x1, y1) until `moved` holds for a screenshot (kept as
    // <name>.png). The program sees a press only on a widget it found under the pointer in an earlier frame,
    // so the pointer rests on (x0, y0) for two frames before the press, as a user's hand would; a drag that
    // does not show is released and made again.
    Picture drag(const Run& r, int x0, int y0, int x1, int y1, const std::string& name,
                 const std::function<bool(const Picture&)>& moved) {
        const std::string w = std::to_string(r.window);
        const std::string path = OUTPUT + "/" + name + ".png";
        auto move = [&](int x, int y) {
            display.tool({"xdotool", "mousemove", "--window", w, std::to_string(x), std::to_string(y)});
        };
        Picture pic;
        for (int attempt = 0; attempt < 3 && !r.program->ended(); ++attempt) {
            move(x0 + (attempt % 2 ? 1 : 0), y0);
            frames(r, 2);
            display.tool({"xdotool", "mousedown", "1"});
            frames(r, 2);
            move((x0 + x1) / 2, (y0 + y1) / 2);
            frames(r, 1);
            move(x1, y1);
            const bool seen = r.pointer->until(
                [&] {
                    pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
                    return pic.ok() && moved(pic);
                },
                30);
            if (seen) return pic;
            display.tool({"xdotool", "mouseup", "1"});
        }
        return pic;
    }
    void release() { display.tool({"xdotool", "mouseup", "1"}); }
    void end(Run& r) {
        r.program->signal(SIGTERM);
        const test_support::Program_Result& res = r.program->wait();
        EXPECT_EQ(res.exit_code, 0) << res.err;
    }
    pt::Panel_Tree stored_tree() {
        const core::Base64_Decoded d = core::base64_decode(config_value(*box, "UI", "layout0"));
        EXPECT_TRUE(d) << config_value(*box, "UI", "layout0");
        std::array<u8, pt::persistent_size> blob{};
        std::copy_n(d.bytes.begin(), std::min(d.bytes.size(), blob.size()), blob.begin());
        std::optional<pt::Panel_Tree> t = pt::panel_tree_from_bytes(blob);
        EXPECT_TRUE(t.has_value());
        return t.value_or(pt::Panel_Tree{});
    }
};

// The default tree (no timeline): the vertical divider between the viewport and the graph is dragged to the
// left; layout0 holds the new fraction and the next start draws the divider there.
TEST_F(Program_Main_Window, ADraggedDividerIsSavedAndShownAfterARestart) {
    write_config("", "");
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const test_support::X_Window_Info info = display.window_info(run.window);
    const int mid_y = info.height / 2;
    Picture first = wait_for_picture(run, "default_layout", [&](const Picture& p) {
        return vertical_divider(p, mid_y, p.width / 2 - 20, p.width / 2 + 20) >= 0;
    });
    ASSERT_TRUE(first.ok());
    const int x0 = vertical_divider(first, mid_y, first.width / 2 - 20, first.width / 2 + 20);
    ASSERT_GE(x0, 0) << "no divider in the middle of the window";
    // The status bar's divider near the bottom and the menu bar's near the top.
    EXPECT_GE(horizontal_divider(first, first.width / 4, first.height - 40, first.height), 0);
    EXPECT_GE(horizontal_divider(first, first.width / 4, 20, 60), 0);

    const int target = x0 - first.width / 5;
    Picture moved = drag(run, x0, mid_y, target, mid_y, "divider_dragged", [&](const Picture& p) {
        return vertical_divider(p, mid_y, target - 10, target + 10) >= 0;
    });
    const int x1 = vertical_divider(moved, mid_y, target - 10, target + 10);
    EXPECT_GE(x1, 0) << "the divider did not follow the pointer";
    release();
    end(run);

    const pt::Panel_Tree t = stored_tree();
    ASSERT_EQ(t.root, 1);
    ASSERT_EQ(t.nodes[1].tag, pt::Node_Tag::Horizontal_Split);
    const f64 fraction = core::f16_to_f64(pt::split_of(t.nodes[1]).split);
    EXPECT_NEAR(fraction, f64(x1 + 1) / f64(first.width), 0.01);
    EXPECT_TRUE(relvyn::panel_tree_has_panel(t, "viewport") && relvyn::panel_tree_has_panel(t, "graph") &&
                relvyn::panel_tree_has_panel(t, "parameters"));

    // The restart draws the divider where it was left.
    Run again = start();
    ASSERT_NE(again.window, 0u) << again.program->stop().err;
    Picture restarted = wait_for_picture(again, "after_restart", [&](const Picture& p) {
        return vertical_divider(p, mid_y, 1, p.width / 2) >= 0;
    });
    EXPECT_NEAR(vertical_divider(restarted, mid_y, 1, restarted.width / 2), x1, 2);
    EXPECT_LT(vertical_divider(restarted, mid_y, restarted.width / 2 - 20, restarted.width / 2 + 20), 0);
    end(again);
}

// The program follows the pointer before any button is pressed. The pointer starts at the screen's centre,
// on the divider between the viewport and the graph; moved onto the "2D View" tab of the viewport's header
// (the default layout), the run's very first click selects that tab and leaves the divider where it was.
TEST_F(Program_Main_Window, TheFirstClickLandsOnTheTabUnderThePointer) {
    write_config("", "");
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const qui::Color widget = qui::default_style().color(qui::Color_Id::Widget);
    // Row 41 crosses the header's tabs above their text; the selected tab is the first run of widget colour
    // there at least 20 pixels long, [x0, x1]. Clicks go to row 50.
    constexpr int row = 41, click_row = 50;
    auto selected_box = [&](const Picture& p) {
        if (!p.ok() || p.height <= click_row) return std::array<int, 2>{-1, -1};
        for (int x = 0; x < std::min(p.width, 300); ++x) {
            if (!near(p.at(x, row), widget)) continue;
            int end = x;
            while (end + 1 < p.width && near(p.at(end + 1, row), widget)) ++end;
            if (end - x + 1 >= 20) return std::array<int, 2>{x, end};
            x = end;
        }
        return std::array<int, 2>{-1, -1};
    };
    const int mid_y = display.window_info(run.window).height / 2;
    Picture first = wait_for_picture(run, "tabs_before_click", [&](const Picture& p) {
        return selected_box(p)[0] >= 0 && vertical_divider(p, mid_y, p.width / 2 - 20, p.width / 2 + 20) >= 0;
    });
    ASSERT_TRUE(first.ok());
    const std::array<int, 2> tab3d = selected_box(first);
    ASSERT_GE(tab3d[0], 0) << "no selected tab in the viewport's header";
    ASSERT_LT(tab3d[0], 40) << "the first tab is not the selected one";
    const int divider_x = vertical_divider(first, mid_y, first.width / 2 - 20, first.width / 2 + 20);

    // "2D View" begins a pixel after "3D View"'s box and is about as wide: its middle.
    const int target = tab3d[1] + 1 + (tab3d[1] - tab3d[0]) / 2;
    // Moved there and left for frames drawn after the move, then pressed and released with a frame between.
    EXPECT_TRUE(run.pointer->click(target, click_row)) << "the program drew no frames around the click";
    // Off the header, so the tab shows its plain selected colour rather than the hovered one.
    EXPECT_TRUE(run.pointer->move(300, 400));
    Picture after = wait_for_picture(run, "tabs_after_click", [&](const Picture& p) {
        const std::array<int, 2> b = selected_box(p);
        return b[0] > tab3d[1];
    });
    const std::array<int, 2> tab2d = selected_box(after);
    EXPECT_GT(tab2d[0], tab3d[1]) << "the click did not select the tab under the pointer";
    EXPECT_LE(tab2d[0], target);
    EXPECT_GE(tab2d[1], target);
    EXPECT_NEAR(vertical_divider(after, mid_y, after.width / 2 - 20, after.width / 2 + 20), divider_x, 1)
        << "the press went to the divider";
    end(run);
}

// With the timeline on, a stored layout holding a timeline leaf is kept at the start (not replaced by the
// default); the divider between its left column and the viewport is dragged, saved and shown again.
TEST_F(Program_Main_Window, WithTheTimelineOnAStoredLayoutIsKeptDraggedAndRestored) {
    const std::string legacy(relvyn::PANEL_LAYOUT_PRESETS[1].text);
    write_config("show_timeline = true\n", "layout_index = 0\nlayout0 = " + legacy + "\n");
    Run run = start();
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const int y = display.window_info(run.window).height / 3;
    // "Legacy": graph over parameters at the left, the viewport at the right (0.5596 of the width), the
    // timeline below both.
    Picture first = wait_for_picture(run, "timeline_layout", [&](const Picture& p) {
        return vertical_divider(p, y, p.width / 2, p.width * 2 / 3) >= 0 &&
               horizontal_divider(p, p.width / 2, p.height / 2, p.height - 60) >= 0;
    });
    ASSERT_TRUE(first.ok());
    const int x0 = vertical_divider(first, y, first.width / 2, first.width * 2 / 3);
    ASSERT_GE(x0, 0);
    EXPECT_NEAR(f64(x0) / first.width, 0.5596, 0.01);
    const int target = x0 - first.width / 6;
    Picture moved = drag(run, x0, y, target, y, "timeline_divider_dragged", [&](const Picture& p) {
        return vertical_divider(p, y, target - 10, target + 10) >= 0;
    });
    const int x1 = vertical_divider(moved, y, target - 10, target + 10);
    EXPECT_GE(x1, 0);
    release();
    end(run);

    // Still the stored tree; only the fraction of the split in slot 8 moved.
    const pt::Panel_Tree t = stored_tree();
    const core::Base64_Decoded want = core::base64_decode(legacy);
    auto bytes = pt::panel_tree_to_bytes(t);
    ASSERT_EQ(t.root, 1);
    for (usize i = 0; i < want.bytes.size(); ++i) {
        if (i != 43 && i != 44) {  // slot 8's fraction
            EXPECT_EQ(bytes[i], want.bytes[i]) << "byte " << i;
        }
    }
    EXPECT_NEAR(core::f16_to_f64(pt::split_of(t.nodes[8]).split), f64(x1 + 1) / f64(first.width), 0.01);

    Run again = start();
    ASSERT_NE(again.window, 0u) << again.program->stop().err;
    Picture restarted = wait_for_picture(again, "timeline_after_restart", [&](const Picture& p) {
        return vertical_divider(p, y, target - 10, target + 10) >= 0;
    });
    EXPECT_NEAR(vertical_divider(restarted, y, target - 10, target + 10), x1, 2);
    end(again);
    EXPECT_EQ(config_value(*box, "General", "show_timeline"), "true");
}

}  // namespace
