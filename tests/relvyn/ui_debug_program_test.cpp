// The debug panel and the profiler window in the real program on an X server of its own: config.ini turns
// debug mode on and binds F9 to "toggle-debug" and F10 to "toggle-profiler"; ".debug_ui" beside the program
// opens four sections. F9 shows the panel at the right of the main window (its section headers in
// Background3), F10 the profiler window (its Pause button in Accent); after SIGTERM ".debug_ui" holds the
// same flags as 64 bytes. Screenshots are kept in test_output/ui_debug.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "program_screen.h"
#include "relvyn/app/app.h"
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

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_debug");

bool near(std::array<int, 3> a, qui::Color c) {
    return std::abs(a[0] - c.r) <= 2 && std::abs(a[1] - c.g) <= 2 && std::abs(a[2] - c.b) <= 2;
}

// Pixels of the colour in the rectangle [x0, x1) x [y0, y1).
int count(const Picture& p, qui::Color c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) n += near(p.at(x, y), c);
    return n;
}

class Program_Debug_Views : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::string project;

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
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\ndebug = true\n\n[Shortcuts]\nf9 = toggle-debug\nf10 = toggle-profiler\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    void frames(test_support::Window_Drawn& drawn, const test_support::Running_Program& program, int n) {
        for (int i = 0; i < n; ++i) {
            if (!drawn.ready()) {
                usleep(1000000);
            } else if (!drawn.wait(program.end_fd(), 30)) {
                return;
            }
        }
    }
};

TEST_F(Program_Debug_Views, PanelAndProfilerFromTheirStrokesAndTheFlagsFileKept) {
    // UI, Fonts, Scheduler and Graph open (sections 0, 1, 3 and 6); a short file, as an older one may be.
    const std::vector<char> flags{1, 1, 0, 1, 0, 0, 1};
    std::ofstream(box->app_dir + "/.debug_ui", std::ios::binary).write(flags.data(), std::streamsize(flags.size()));

    auto program = box->start({"--empty", project}, 600);
    unsigned long window = 0;
    wait_for(
        [&] {
            const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!w.empty()) window = w.front();
            return window != 0 || program->ended();
        },
        240);
    ASSERT_NE(window, 0u) << program->stop().err;
    const test_support::X_Window_Info info = display.window_info(window);
    const std::string before = OUTPUT + "/program_before.png";
    wait_for([&] { return display.screenshot(window, before); }, 60);
    test_support::Window_Drawn drawn(display, window);
    frames(drawn, *program, 2);

    const qui::Style& style = qui::default_style();
    const qui::Color header = style.color(qui::Color_Id::Background3);
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    const int panel_x = int(0.8 * info.width);
    const Picture p0 = read_png(before);
    ASSERT_TRUE(p0.ok());
    const int headers_before = count(p0, header, panel_x, 0, info.width, info.height);

    // F9: the panel in the right fifth, its nine headers (30 units high) among its rows.
    display.press_key(window, "F9");
    frames(drawn, *program, 3);
    const std::string with_panel = OUTPUT + "/program_debug_panel.png";
    Picture p1;
    wait_for(
        [&] {
            p1 = display.screenshot(window, with_panel) ? read_png(with_panel) : Picture{};
            return (p1.ok() && count(p1, header, panel_x, 0, info.width, info.height) > headers_before + 9 * 20 * 50) ||
                   program->ended();
        },
        120);
    ASSERT_TRUE(p1.ok());
    EXPECT_GT(count(p1, header, panel_x, 0, info.width, info.height), headers_before + 9 * 20 * 50);

    // F10: the profiler window at its default place, its Pause button in Accent.
    const int pause_before = count(p1, accent, 240, 240, 880, 880);
    display.press_key(window, "F10");
    frames(drawn, *program, 3);
    const std::string with_profiler = OUTPUT + "/program_profiler.png";
    Picture p2;
    wait_for(
        [&] {
            p2 = display.screenshot(window, with_profiler) ? read_png(with_profiler) : Picture{};
            return (p2.ok() && count(p2, accent, 240, 240, 880, 880) > pause_before + 500) || program->ended();
        },
        120);
    ASSERT_TRUE(p2.ok());
    EXPECT_GT(count(p2, accent, 240, 240, 880, 880), pause_before + 500);

    program->signal(SIGTERM);
    const test_support::Program_Result& result = program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string written = test_support::read_whole_file(box->app_dir + "/.debug_ui");
    std::string expected(64, '\0');
    for (usize i = 0; i < flags.size(); ++i) expected[i] = flags[i];
    EXPECT_EQ(written, expected);
}

}  // namespace
