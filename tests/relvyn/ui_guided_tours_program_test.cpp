// A guided tour in the real program on an X server of its own. The program defines no tour, so the test
// runs a probe made of the program's start-up, frames and shutdown with one tour installed: a window
// beside the graph panel, a click on the timeline's play button done by the tour, a window beside the
// viewport (shown in the frame the click is played), "show-onboarding" performed by the tour, and the
// modal window in the middle. The test presses
// the windows' own buttons with the pointer ("Start", "Next", "Finish"), checks what the tour did, and
// keeps screenshots of each window in the test output folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;

// True as soon as `condition` holds; false when it still does not after `seconds` of wall-clock time (a
// screenshot can take a while on a loaded machine, so the time is measured, not counted in tries).
bool wait_for(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        usleep(100000);
    }
    return condition();
}
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_guided_tours");

int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Box&) const = default;
};

// The tour window's right button: its frame is white at alpha 20 over the window's (64, 53, 137), lighter
// while the pointer is over it. Rows
// with many pixels of that colour within a button's width at their right (the fading rings and dim text
// can give stray pixels of it; the label interrupts it) that follow each other make the button; its
// bounding box, when it is about a button's size.
std::optional<Box> tour_button(const Picture& p) {
    const std::array<int, 3> plain{79, 69, 146}, hovered{93, 83, 154};
    const auto is_frame = [&](int x, int y) {
        return distance(p.at(x, y), plain) <= 4 || distance(p.at(x, y), hovered) <= 4;
    };
    std::optional<Box> b;
    for (int y = 0; y < p.height; ++y) {
        // The row's last pixel of the colour, and those within a button's width left of it (the dim
        // "Skip Tutorial" beside it has a few too).
        int last = -1;
        for (int x = p.width - 1; x >= 0 && last < 0; --x)
            if (is_frame(x, y)) last = x;
        int first = -1, count = 0;
        for (int x = std::max(0, last - 100); last >= 0 && x <= last; ++x)
            if (is_frame(x, y)) {
                if (first < 0) first = x;
                ++count;
            }
        const bool row = count >= 30;
        if (row && b && b->y + b->h == y) {
            b->h += 1;
            b->x = std::min(b->x, first);
            b->w = std::max(b->w, last - b->x + 1);
        } else if (row && (!b || b->h < 20)) {
            b = Box{first, y, last - first + 1, 1};
        } else if (b && b->h >= 20) {
            break;
        }
    }
    if (!b || b->h < 20 || b->h > 40 || b->w < 60) return std::nullopt;
    return b;
}

// Pixels of the tour windows' own colour (64, 53, 137): tens of thousands while one shows.
int tour_window_pixels(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) n += distance(p.at(x, y), {64, 53, 137}) <= 3;
    return n;
}

class Guided_Tours_Program : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    unsigned long window = 0;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        fs::create_directories(OUTPUT);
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
    // One Noise node on the smallest terrain.
    void write_project(const std::string& path) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::add_node_without_selecting(
            p->graph, graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise")));
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    Picture shot(const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    }
    // Screenshots (kept as <name>.png) until the tour window's button shows and differs from `not_at`.
    std::optional<Box> wait_button(const std::string& name, std::optional<Box> not_at, int seconds) {
        std::optional<Box> found;
        wait_for(
            [&] {
                const Picture p = shot(name);
                found = p.ok() ? tour_button(p) : std::nullopt;
                if (found && not_at && *found == *not_at) found.reset();
                return found.has_value() || program->ended();
            },
            seconds);
        return found;
    }
    std::string note(const std::string& name) { return test_support::read_whole_file(box->work_dir + "/tour_" + name); }
};

TEST_F(Guided_Tours_Program, TourWindowsButtonsPressedWithThePointerRunTheTour) {
    if (!display.ready()) GTEST_SKIP() << display.failure();
    box = std::make_unique<test_support::Program_Sandbox>(RELVYN_TOUR_PROBE);
    ASSERT_TRUE(box->ready());
    box->set_env("DISPLAY", display.name());
    std::ofstream(box->app_dir + "/config.ini")
        << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
        << "\nshow_timeline = true\n\n[UI]\n\n"
           "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    const std::string project = box->work_dir + "/scene.relvyn";
    write_project(project);

    program = box->start({"--empty", project}, 600);
    wait_for(
        [&] {
            const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!w.empty()) window = w.front();
            return window != 0 || program->ended();
        },
        240);
    ASSERT_NE(window, 0u) << program->stop().err;
    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    // Over a window of its own the pointer first makes the window the hovered one, a frame later the
    // button the hovered widget; only then is it pressed: the pointer comes in two steps.
    auto press = [&](Box b) {
        const int x = b.x + b.w / 2, y = b.y + b.h / 2;
        return pointer.move(x - 4, y) && pointer.click(x, y);
    };

    // "Start" in the window beside the graph panel.
    const std::optional<Box> start = wait_button("tour_graph", std::nullopt, 400);
    ASSERT_TRUE(start.has_value()) << "no tour window with its button";
    EXPECT_EQ(note("after_first"), "") << "the tour went on without its first window";
    EXPECT_TRUE(press(*start));

    // "Next" in the window beside the viewport (elsewhere on screen), while the timeline plays.
    const std::optional<Box> next = wait_button("tour_viewport", start, 60);
    ASSERT_TRUE(next.has_value()) << "no second tour window";
    EXPECT_EQ(note("after_first"), "playing 0 panel 0\n");
    EXPECT_EQ(note("after_viewport"), "");
    EXPECT_TRUE(press(*next));
    ASSERT_TRUE(wait_for([&] { return !note("after_viewport").empty() || program->ended(); }, 60));
    EXPECT_EQ(note("after_viewport"), "playing 1 panel 0\n") << "the tour's click on the play button did not play";

    // "Finish" in the modal window (the last step), with the guided tours panel that the tour opened.
    const std::optional<Box> finish = wait_button("tour_modal", next, 60);
    ASSERT_TRUE(finish.has_value()) << "no modal tour window";
    EXPECT_TRUE(press(*finish));
    const bool ended = wait_for([&] {
        const Picture p = shot("tour_ended");
        return (p.ok() && tour_window_pixels(p) < 2000) || program->ended();
    }, 60);
    EXPECT_TRUE(ended && !program->ended()) << "a tour window is left after \"Finish\"";

    program->signal(SIGTERM);
    const test_support::Program_Result& r = program->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("STEP 7 OF 7"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PLAYING 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PANEL 1"), std::string::npos) << r.err;
}

}  // namespace
