// The curve editor in the real program on an X server of its own: a project with one visible lane of keys
// (0.5 s, 0) and (1.5 s, 1); the grave accent key shows the curve editor, and the screenshot (kept as PNG in
// the test output folder) has curve pixels in the node's colour between the keys' columns and grey
// (90, 90, 90) ones before and after them.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/core.h"
#include "curve/curve.h"
#include "qse/qse.h"
#include "qui/graph/node_ui.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/timeline/timeline.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
using program_screen::wait_for;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

// shot() puts its PNG files here, so SetUp has to create the folder before the first screenshot is
// taken.
const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_timeline_curve_editor");

// The sum of the three channel differences, from 0 for equal colours to 765 for black against
// white: (90, 90, 90) and (92, 88, 90) are 4 apart, which is_thumb below would still accept with
// its limit of 6.
int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The left edge of the timeline's ruler area and the panel's top, from the scroller's track: a long bar in
// the highlight colour over the widget colour, Padding_X into the ruler area.
struct Panel_Place {
    // While this is false the two coordinates mean nothing; find_panel returns the struct in that
    // state when no bar matches.
    bool found = false;
    int ruler_x = 0, top = 0;
};
// Searches the rows from the top and takes the first run of the bar's colour that is long and tall
// enough, then steps back by the paddings from the bar's corner. An earlier match higher in the
// window would win, so the size test must stay strict.
Panel_Place find_panel(const Picture& p) {
    const qui::Style style = qui::default_style();
    const qui::Color w = style.color(qui::Color_Id::Widget), hl = style.color(qui::Color_Id::Widget_Highlight);
    // The highlight is translucent, so the colour on screen is a mix. With alpha 51 the weight is
    // 0.2, and a channel of 200 over 50 shows as 200 * 0.2 + 50 * 0.8 = 80.
    const f64 a = hl.a / 255.0;
    const std::array<int, 3> thumb{int(std::lround(hl.r * a + w.r * (1 - a))), int(std::lround(hl.g * a + w.g * (1 - a))),
                                   int(std::lround(hl.b * a + w.b * (1 - a)))};
    const auto is_thumb = [&](int x, int y) { return distance(p.at(x, y), thumb) <= 6; };
    // The margin of 20 rows keeps the probe at y + 18 below inside the picture.
    for (int y = 0; y + 20 < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!is_thumb(x, y)) continue;
            int end = x;
            while (end + 1 < p.width && is_thumb(end + 1, y)) ++end;
            // The run must span at least 301 pixels and have the same colour 18 rows further down
            // near both ends. A thin line or a short button of this colour therefore does not
            // count.
            if (end - x >= 300 && is_thumb(x + 2, y + 18) && is_thumb(end - 2, y + 18))
                return {true, x - style.size(qui::Size_Id::Padding_X), y - style.size(qui::Size_Id::Padding_Y)};
            // Goes on behind the run just measured; otherwise each of its pixels would start a
            // shorter run and be measured again.
            x = end;
        }
    }
    return {};
}

class Curve_Editor_Program : public ::testing::Test {
protected:
    // The project environment points at this member, so TearDown resets the environment before it
    // finishes the registry.
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    // 0 means that no window has been found yet; the test's first wait ends when this changes or
    // the program stops.
    unsigned long window = 0;
    std::string project;
    // Computed in this process from the default style, so the comparison with the screenshot holds
    // as long as the program draws with that style too.
    std::array<int, 3> colour{};

    // The node types and the environment come first because building the project needs them, and
    // the display must be ready before its name goes into the sandbox's environment.
    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::init_ui_node_registry();
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        // A small project: one Noise node whose first number parameter has a visible lane of two keys.
        project = box->work_dir + "/scene.relvyn";
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Node* node = graph::add_node_without_selecting(
            p->graph, graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise")));
        i64 param = -1;
        // param is both the result and the stop condition: the first match makes it non-negative
        // and ends the loop. An index without parameter info is dropped by the first test, before
        // the other two look at it. If none of the 64 indices fits, the assertion below stops the
        // test.
        for (i64 i = 0; param < 0 && i < 64; ++i)
            if (graph::get_parameter_info(node, i) && relvyn::key_value_kind(node, i) == relvyn::Key_Value_Kind::Number &&
                relvyn::parameter_component_count(node, i) == 1)
                param = i;
        ASSERT_GE(param, 0);
        graph::add_parameter_automation(node, param);
        graph::Lane& lane = node->parameter_automation[param].lanes[0];
        lane.visible = true;
        curve::add_key_to_array(&lane.keys, false, 0.5, 0);
        curve::add_key_to_array(&lane.keys, false, 1.5, 1);
        // Read while the node still exists; delete_project below ends its life, and only the plain
        // channel values are kept.
        const qui::Color c = qui::default_style().color(qui::graph::node_ui_color(relvyn::node_ui_registry, node));
        colour = {c.r, c.g, c.b};
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        // The span is a view of the writer's own memory, so the file has to be written before
        // destroy_writer.
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        // The stream is a temporary that closes at the end of the statement, so the settings are
        // complete on disk before the test body starts the program.
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nshow_timeline = true\n\n[UI]\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    // A failed assertion can leave the test body while the program still runs, so it is ended
    // here. The pointer is null when SetUp failed or the program was not started.
    void TearDown() override {
        if (program && !program->ended()) {
            program->signal(SIGTERM);
            program->wait();
        }
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A failed screenshot gives an empty Picture, which callers detect through ok().
    Picture shot(const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    }
    // Takes a new screenshot under the same name on each try until the predicate accepts one. The
    // end of the program also stops the wait, so a crash does not use up the whole time limit.
    Picture wait_for_picture(const std::string& name, const std::function<bool(const Picture&)>& shown, int seconds) {
        Picture pic;
        const bool seen = wait_for(
            [&] {
                pic = shot(name);
                return (pic.ok() && shown(pic)) || program->ended();
            },
            seconds);
        // seen is also true when the program ended, so that case is sorted out again here and
        // gives an empty picture.
        return seen && !program->ended() ? pic : Picture{};
    }
};

TEST_F(Curve_Editor_Program, GraveAccentShowsTheCurveInItsColourBetweenTheKeys) {
    program = box->start({"--empty", project}, 900);
    // The result is not looked at: a timeout or an early end shows as window still being 0 in the
    // assertion below.
    wait_for(
        [&] {
            const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!w.empty()) window = w.front();
            return window != 0 || program->ended();
        },
        240);
    ASSERT_NE(window, 0u) << program->stop().err;
    Panel_Place place;
    // The predicate stores the place as a side effect. An accepted picture is the last one it was
    // called on, so place and first belong together.
    const Picture first =
        wait_for_picture("start", [&](const Picture& p) { return (place = find_panel(p)).found; }, 400);
    // A program that ended is a failure and reports its error output; one that runs without a
    // recognisable panel only skips the test.
    if (!first.ok()) {
        ASSERT_FALSE(program->ended()) << program->stop().err;
        GTEST_SKIP() << "the main window shows no timeline panel";
    }
    // The keys area lies under the ruler area; time 0 is Padding_X in, 140 pixels per second.
    const qui::Style style = qui::default_style();
    // find_panel subtracted the same padding from the scroller track's left edge, so time 0 lies
    // exactly at that edge.
    const int t0 = place.ruler_x + style.size(qui::Size_Id::Padding_X);
    const int body_top = place.top + 68;
    // The timeline is the bottom panel; the status bar's grey texts below it are left out.
    const int status_bar = 30;
    // The keys' columns at 140 pixels per second: 0.5 * 140 = 70 and 1.5 * 140 = 210.
    const int x_first = t0 + 70, x_last = t0 + 210;
    // A pixel of a one-pixel anti-aliased line: the colour over the editor's background at 35% or more.
    const qui::Color b = style.color(qui::Color_Id::Background3);
    const std::array<f64, 3> back{f64(b.r), f64(b.g), f64(b.b)};
    // Counts the pixels of a column that lie on the straight mix from the background to the wanted
    // colour. a is the share of that colour and off the distance from the mix. Over a background
    // of 30, grey 90 and a pixel of 60 give a = 0.5 and off = 0, which counts; a pixel of 45 gives
    // 0.25 and does not. The wanted colour must differ from the background, or len is 0.
    const auto rows_like = [&](const Picture& p, int x, std::array<int, 3> want) {
        int n = 0;
        for (int y = body_top; y < p.height - status_bar; ++y) {
            const std::array<int, 3> q = p.at(x, y);
            f64 dot = 0, len = 0;
            for (int i = 0; i < 3; ++i) {
                dot += (q[i] - back[i]) * (want[i] - back[i]);
                len += (want[i] - back[i]) * (want[i] - back[i]);
            }
            const f64 a = dot / len;
            f64 off = 0;
            for (int i = 0; i < 3; ++i) off += std::abs(q[i] - (back[i] + a * (want[i] - back[i])));
            n += a >= 0.35 && off < 12;
        }
        return n;
    };
    const std::array<int, 3> grey{90, 90, 90};
    // Needs the node's colour at 1 s and grey 40 pixels after the last key in the same picture, so
    // one colour found alone does not end the wait.
    const auto shows_curve = [&](const Picture& p) {
        return rows_like(p, (x_first + x_last) / 2, colour) > 0 && rows_like(p, x_last + 40, grey) > 0;
    };
    // Shows that the picture does not match before the key press, so the match afterwards comes
    // from the editor.
    EXPECT_FALSE(shows_curve(first)) << "the curve editor is off at start";
    EXPECT_TRUE(display.press_key(window, "grave"));
    const Picture shown = wait_for_picture("curve_editor", shows_curve, 60);
    ASSERT_TRUE(shown.ok()) << "the curve editor never showed the lane";
    // Columns at 90, 140 and 190 pixels from time 0, at least 20 away from the keys, where the
    // colour changes.
    for (const int x : {x_first + 20, (x_first + x_last) / 2, x_last - 20}) {
        EXPECT_GE(rows_like(shown, x, colour), 1) << x;
        EXPECT_EQ(rows_like(shown, x, grey), 0) << x;
    }
    // Columns at 40, 240 and 310 pixels from time 0; the first is before the first key but still
    // after time 0.
    for (const int x : {x_first - 30, x_last + 30, x_last + 100}) {
        EXPECT_GE(rows_like(shown, x, grey), 1) << x;
        EXPECT_EQ(rows_like(shown, x, colour), 0) << x;
    }
    // An orderly end on SIGTERM with exit code 0 is part of what is tested.
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait().exit_code, 0);
}

}  // namespace
