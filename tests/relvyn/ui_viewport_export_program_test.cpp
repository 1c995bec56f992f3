// The viewport image-sequence export in the real program on an X server of its own: config.ini binds F9
// to "toggle-temporary-viewport-export"; xdotool opens the window and presses Start (the
// first show's Step Time of 3 s, no Length); three PNG files appear in the working folder, each an 8-bit RGBA picture of the 3D view's
// size. Screenshots are kept in test_output/viewport_export.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::wait_for;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/viewport_export");

class Program_Viewport_Export : public ::testing::Test {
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
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n\n[Shortcuts]\nf9 = toggle-temporary-viewport-export\n\n"
               "[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // Waits for `n` frames the program draws into its window (the X Damage extension; a frame of this
    // build on a software renderer can take seconds), or a second each without the extension.
    void frames(test_support::Window_Drawn& drawn, const test_support::Running_Program& program, int n) {
        for (int i = 0; i < n; ++i) {
            if (!drawn.ready()) {
                usleep(1000000);
            } else if (!drawn.wait(program.end_fd(), 30)) {
                return;
            }
        }
    }

    // The program sees a press only on the widget it found under the pointer in its last frame: the
    // pointer rests on the click point for two frames before the press.
    void click(unsigned long window, const test_support::Running_Program& program, int x, int y) {
        // Steps that wait for frames the program drew, waking it when it idles.
        test_support::Frame_Pointer pointer(display, window, program.end_fd());
        EXPECT_TRUE(pointer.click(x, y));
    }
};

TEST_F(Program_Viewport_Export, ThreeFramesFromTheBoundStroke) {
    auto program = box->start({"--empty", project}, 900);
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

    // The stroke opens the window at its default place, the top left below the menu bar; its rows are 30
    // pixels apart (UI scale 1) from "Status" at y 105 down to "Export" at y 255, values from x 172 on.
    const std::string before = OUTPUT + "/program_before.png";
    wait_for([&] { return display.screenshot(window, before); }, 60);
    test_support::Window_Drawn drawn(display, window);
    // The pointer starts at the screen's centre, on the divider between the viewport and the graph: it is
    // moved off it (two frames) before the first key, so no press can land on the divider.
    display.tool({"xdotool", "mousemove", "--window", std::to_string(window), "60", "300"});
    frames(drawn, *program, 2);
    display.press_key(window, "F9");
    frames(drawn, *program, 3);
    EXPECT_TRUE(display.screenshot(window, OUTPUT + "/program_window_shown.png"));
    // A first press inside the new window (on its "Time Remaining" label, over the empty view) brings it to
    // the front; then Start, with the first show's Step Time of 3 s and no Length.
    click(window, *program, 60, 135);
    click(window, *program, 280, 255);

    const std::string work = box->work_dir;
    const bool written = wait_for(
        [&] { return fs::exists(work + "/out_0003.png") || program->ended(); }, 120);
    EXPECT_TRUE(display.screenshot(window, OUTPUT + "/program_after_export.png"));
    program->signal(SIGTERM);
    const test_support::Program_Result& result = program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(written) << "no third frame";

    // The 3D view of the default layout: the left half of the main area below the viewport's header.
    const qui::Style& style = qui::default_style();
    const int d = style.size(qui::Size_Id::Divider);
    const int main_h = info.height - 38 - d - 24;
    const int view_w = int(0.5 * info.width) - d;
    const int view_h = main_h - 24 - d;
    const std::string expected = "PNG " + std::to_string(view_w) + " " + std::to_string(view_h) + " 8 srgba";
    for (int n = 1; n <= 3; ++n) {
        const std::string file = work + "/out_000" + std::to_string(n) + ".png";
        const test_support::Tool_Output id = display.tool({"identify", "-format", "%m %w %h %z %[channels]", file});
        EXPECT_EQ(id.out, expected) << file;
        if (n == 1) fs::copy_file(file, OUTPUT + "/program_out_0001.png", fs::copy_options::overwrite_existing);
    }
}

}  // namespace
