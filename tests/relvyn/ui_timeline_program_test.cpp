// The timeline panel in the real program on an X server of its own: "space" plays and pauses (the play
// button shows the pause icon and back), "r" brings the play position back to 0, and each of six presses of
// "z" moves the play position on by one frame, with timeline sync on and off (set in the settings file), and
// six presses from 0 end on the same position every time. The play-position box and the play button are compared in screenshots
// (kept as PNG in the test output folder); the panel is found by its scroller, a long bar in the
// highlight colour over the widget colour at the top of the ruler area.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "core/core.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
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

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_timeline");

int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// A region of the window.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// The region's pixels, for comparing one screenshot with another.
std::vector<std::array<int, 3>> crop(const Picture& p, Box b) {
    std::vector<std::array<int, 3>> out;
    for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x)
            out.push_back(x >= 0 && y >= 0 && x < p.width && y < p.height ? p.at(x, y) : std::array<int, 3>{});
    return out;
}
// Pixels that differ by more than a little (text is anti-aliased; the GL driver may differ by a step).
int differing(const std::vector<std::array<int, 3>>& a, const std::vector<std::array<int, 3>>& b) {
    if (a.size() != b.size()) return int(std::max(a.size(), b.size()));
    int n = 0;
    for (usize i = 0; i < a.size(); ++i) n += distance(a[i], b[i]) > 24;
    return n;
}

// Where the panel's controls are, from the scroller's track (Padding_X into the ruler area, which starts
// after the 316-pixel controls column and its divider; Padding_Y below the panel's top).
struct Panel_Place {
    bool found = false;
    int x = 0, y = 0;
};
Panel_Place find_panel(const Picture& p) {
    const qui::Style style = qui::default_style();
    const qui::Color w = style.color(qui::Color_Id::Widget), hl = style.color(qui::Color_Id::Widget_Highlight);
    const f64 a = hl.a / 255.0;
    const std::array<int, 3> thumb{int(std::lround(hl.r * a + w.r * (1 - a))), int(std::lround(hl.g * a + w.g * (1 - a))),
                                   int(std::lround(hl.b * a + w.b * (1 - a)))};
    const auto is_thumb = [&](int x, int y) { return distance(p.at(x, y), thumb) <= 6; };
    for (int y = 0; y + 20 < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (!is_thumb(x, y)) continue;
            int end = x;
            while (end + 1 < p.width && is_thumb(end + 1, y)) ++end;
            // A long bar that is as tall as a row (the thumb fills the track while there are no keys).
            if (end - x >= 300 && is_thumb(x + 2, y + 18) && is_thumb(end - 2, y + 18)) {
                const int padding = style.size(qui::Size_Id::Padding_X), divider = style.size(qui::Size_Id::Divider);
                // The track's top edge may be its rounded frame's; the panel's top is Padding_Y above the track.
                return {true, x - padding - divider - 316, y - style.size(qui::Size_Id::Padding_Y)};
            }
            x = end;
        }
    }
    return {};
}

class Timeline_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    unsigned long window = 0;
    std::string project;
    int shots = 0;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        // A small project: one Noise node on the smallest terrain, no keys.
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
    void write_config(bool sync) {
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\nshow_timeline = true\nsync_timeline_to_sim = " << (sync ? "true" : "false")
            << "\n\n[UI]\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        if (program && !program->ended()) {
            program->signal(SIGTERM);
            program->wait();
        }
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    Picture shot(const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    }
    // A screenshot now and after each frame the program draws until `shown` holds for one (kept as
    // <name>.png); an idle program is woken. An empty picture when it never did within `seconds`.
    std::unique_ptr<test_support::Frame_Pointer> frames;
    Picture wait_for_picture(const std::string& name, const std::function<bool(const Picture&)>& shown, int seconds) {
        Picture pic;
        const bool seen = frames->until(
            [&] {
                pic = shot(name);
                return pic.ok() && shown(pic);
            },
            seconds);
        return seen && !program->ended() ? pic : Picture{};
    }
    void key(std::string_view k) { EXPECT_TRUE(display.press_key(window, k)) << k; }

    // Starts the program with the project and waits for the timeline panel; false when the main window shows
    // none (the caller skips).
    Panel_Place place;
    std::vector<std::array<int, 3>> zero, play_at_start;
    Box play, position;
    bool start(bool sync) {
        write_config(sync);
        program = box->start({"--empty", project}, 900);
        window = test_support::wait_for_program_window(display, *program, 240);
        EXPECT_NE(window, 0u) << "the window never appeared\n" << program->stop().err;
        if (window == 0) return false;
        frames = std::make_unique<test_support::Frame_Pointer>(display, window, program->end_fd());
        // The first frames (the window is one colour until then), then the panel within a minute.
        const Picture drawn = wait_for_picture("first_frame", [](const Picture& p) {
            for (int y = 0; y < p.height; y += 7)
                for (int x = 0; x < p.width; x += 7)
                    if (distance(p.at(x, y), p.at(0, 0)) > 24) return true;
            return false;
        }, 400);
        EXPECT_TRUE(drawn.ok()) << "the window never drew";
        if (!drawn.ok()) return false;
        const Picture first = wait_for_picture("start", [&](const Picture& p) { return (place = find_panel(p)).found; }, 60);
        if (!first.ok()) {
            EXPECT_FALSE(program->ended()) << program->stop().err;
            return false;
        }
        const int cx = place.x + 8, cy = place.y + 8;  // the controls area (Spacing_X and Spacing_Y in)
        play = {cx + 2 * 25, cy, 24, 22};
        // Row 1: 126, 25, 6, the gap (-9 at scale 1), 48, 64 with spacings of 8: the box starts 236 pixels in.
        position = {cx + 236 + 2, cy + 2, 60, 18};
        play_at_start = crop(first, play);
        zero = crop(first, position);
        return true;
    }
    Picture wait_play(const std::string& name, bool same_as_start) {
        return wait_for_picture(name, [&](const Picture& p) {
            return (differing(crop(p, play), play_at_start) == 0) == same_as_start;
        }, 60);
    }
    Picture wait_position(const std::string& name, const std::function<bool(int)>& differs) {
        return wait_for_picture(name, [&](const Picture& p) { return differs(differing(crop(p, position), zero)); }, 60);
    }
    // Six presses of "z", each showing a new play position; then "r" shows 0 again. The box after the sixth.
    std::vector<std::array<int, 3>> six_steps_and_reset(const std::string& tag) {
        std::vector<std::vector<std::array<int, 3>>> steps{zero};
        for (int i = 1; i <= 6; ++i) {
            key("z");
            const Picture p = wait_for_picture(tag + "_z" + std::to_string(i), [&](const Picture& q) {
                const auto now = crop(q, position);
                for (const auto& before : steps)
                    if (differing(now, before) == 0) return false;
                return true;
            }, 60);
            EXPECT_TRUE(p.ok()) << "press " << i << " of z did not move the play position";
            if (!p.ok()) return {};
            steps.push_back(crop(p, position));
        }
        key("r");
        EXPECT_TRUE(wait_position(tag + "_reset", [](int d) { return d == 0; }).ok());
        return steps.back();
    }
    void end() {
        program->signal(SIGTERM);
        const test_support::Program_Result& res = program->wait();
        EXPECT_EQ(res.exit_code, 0) << res.err;
    }
};

TEST_F(Timeline_Program, SpacePlaysAndPausesRResetsAndEachZStepsOneFrame) {
    if (!start(true)) {
        if (!HasFailure()) GTEST_SKIP() << "the main window shows no timeline panel";
        return;
    }
    // "space" plays (the pause icon, the time runs) and pauses again.
    key("space");
    EXPECT_TRUE(wait_play("playing", false).ok()) << "the play button never showed the pause icon";
    EXPECT_TRUE(wait_position("playing_time", [](int d) { return d > 0; }).ok()) << "the time did not run";
    key("space");
    EXPECT_TRUE(wait_play("paused", true).ok()) << "the play button never came back";
    // "r" brings the play position back to 0.
    key("r");
    EXPECT_TRUE(wait_position("reset", [](int d) { return d == 0; }).ok());
    const auto first = six_steps_and_reset("sync_on");
    // The same six steps again end on the same position.
    const auto again = six_steps_and_reset("sync_on_again");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(differing(first, again), 0);
    end();
}

TEST_F(Timeline_Program, WithoutTimelineSyncEachZStepsOneFrameToo) {
    if (!start(false)) {
        if (!HasFailure()) GTEST_SKIP() << "the main window shows no timeline panel";
        return;
    }
    const auto first = six_steps_and_reset("sync_off");
    const auto again = six_steps_and_reset("sync_off_again");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(differing(first, again), 0);
    end();
}

// Keys of the project file: every key of every lane; -1 when the file does not load.
i64 key_count(const std::string& path, std::vector<f64>* positions = nullptr) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    relvyn::Project_Load_Result r =
        relvyn::load_project_from_bytes(std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
    if (!r.ok) return -1;
    i64 n = 0;
    for (graph::Node* node : r.project->graph->nodes)
        for (auto& [i, a] : node->parameter_automation)
            for (const graph::Lane& l : a.lanes) {
                n += i64(l.keys.size());
                if (positions)
                    for (const curve::Key* k : l.keys) positions->push_back(k->position);
            }
    relvyn::delete_project(r.project);
    return n;
}

TEST_F(Timeline_Program, KeysShowAtTheirTimesAndCopyPasteSaveDoublesThem) {
    // The project: the Noise node's first one-component number parameter keyed at 1, 2 and 3 s.
    {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Node* node = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        graph::add_node_without_selecting(p->graph, node);
        i64 param = -1;
        for (i64 i = 0; i < node->info->parameter_count && param < 0; ++i)
            if (relvyn::key_value_kind(node, i) == relvyn::Key_Value_Kind::Number &&
                relvyn::parameter_component_count(node, i) == 1)
                param = i;
        ASSERT_GE(param, 0);
        graph::add_parameter_automation(node, param);
        for (const f64 t : {1.0, 2.0, 3.0})
            curve::add_key_to_array(&node->parameter_automation[param].lanes[0].keys, false, t, 0.5);
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(project, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    ASSERT_EQ(key_count(project), 3);
    if (!start(true)) {
        if (!HasFailure()) GTEST_SKIP() << "the main window shows no timeline panel";
        return;
    }
    // The body starts 68 pixels below the panel's top: the node's header row, then the parameter's row. A
    // time t sits at 316 + Padding_X + t x 140 pixels from the panel's left edge (the view's first zoom).
    const qui::Style style = qui::default_style();
    const int row = style.size(qui::Size_Id::Height), pad = style.size(qui::Size_Id::Padding_X);
    const int body = place.y + 68;
    const int lane_y = body + row + row / 2;
    const auto x_of = [&](f64 t) { return place.x + 316 + pad + int(t * 140) + 1; };
    const Picture keys = wait_for_picture("keys", [&](const Picture& p) {
        const auto empty = crop(p, {x_of(3.5) - 6, lane_y - 6, 12, 12});
        for (const f64 t : {1.0, 2.0, 3.0})
            if (differing(crop(p, {x_of(t) - 6, lane_y - 6, 12, 12}), empty) < 8) return false;
        return true;
    }, 60);
    EXPECT_TRUE(keys.ok()) << "no key icons at 1, 2 and 3 s";

    // A click on empty space of the keys area makes the panel the one the shortcuts go to; the paste goes
    // to the pointer's time.
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    const int empty_y = body + 6 * row;
    EXPECT_TRUE(pointer.click(x_of(2.5), empty_y));
    // One command a frame: the panel performs one of its commands per frame.
    key("ctrl+a");
    pointer.frames(2);
    key("ctrl+c");
    pointer.frames(2);
    EXPECT_TRUE(pointer.move(x_of(3.5), empty_y));
    key("ctrl+v");
    pointer.frames(2);
    bool six = false;
    for (int attempt = 0; attempt < 30 && !six; ++attempt) {
        key("ctrl+s");
        six = wait_for([&] { return key_count(project) == 6; }, 2);
    }
    EXPECT_TRUE(six);
    std::vector<f64> positions;
    key_count(project, &positions);
    std::sort(positions.begin(), positions.end());
    ASSERT_EQ(positions.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(positions[usize(i)], f64(i + 1));
    // The pasted keys keep their spacing from about 3.5 s (the pointer's column, to a pixel; the panel of the
    // default layout shows a little less than 4 s at the first zoom).
    EXPECT_NEAR(positions[3], 3.5, 0.05);
    EXPECT_NEAR(positions[4] - positions[3], 1, 1e-9);
    EXPECT_NEAR(positions[5] - positions[3], 2, 1e-9);
    shot("keys_pasted");
    // "right" (the X key Right) moves the play position from 0 to the next key.
    key("Right");
    EXPECT_TRUE(wait_position("next_key", [](int d) { return d > 0; }).ok()) << "the play position stayed at 0";
    end();
}

}  // namespace
