// The Resource Inspector in the real program on an X server of its own, with a Noise graph running: its
// default stroke (Ctrl+M) opens it centred, a click on its search box and the typed label of a heightmap
// texture select that texture, and the view area shows a non-black image. Screenshots are kept in
// test_output/ui_resource_inspector.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_resource_inspector");

class Program_Resource_Inspector : public ::testing::Test {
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
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
               "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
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
            } else if (!drawn.wait(program.end_fd(), 3)) {  // an idle program draws nothing new
                return;
            }
        }
    }
    void click(unsigned long window, test_support::Window_Drawn& drawn, const test_support::Running_Program& program,
               int x, int y) {
        const std::string w = std::to_string(window);
        display.tool({"xdotool", "mousemove", "--window", w, std::to_string(x), std::to_string(y)});
        frames(drawn, program, 2);
        display.tool({"xdotool", "mousedown", "1"});
        frames(drawn, program, 2);
        display.tool({"xdotool", "mouseup", "1"});
        frames(drawn, program, 2);
    }
};

TEST_F(Program_Resource_Inspector, TypedHeightmapLabelShowsTheTexture) {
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
    wait_for([&] { return display.screenshot(window, OUTPUT + "/program_before.png"); }, 60);
    test_support::Window_Drawn drawn(display, window);
    frames(drawn, *program, 2);

    // Ctrl+M opens the window centred (1080 x 720 at UI scale 1).
    display.press_key(window, "ctrl+m");
    frames(drawn, *program, 3);
    const int wx = (info.width - 1080) / 2, wy = (info.height - 720) / 2;
    const qui::Style& style = qui::default_style();
    const int title = style.size(qui::Size_Id::Title_Height);
    // The program takes the first press on the widget it found under the pointer at start (an open fault
    // of its pointer handling): a first press on the status line, which does nothing, gets past it.
    click(window, drawn, *program, wx + 540, wy + 720 - 8);
    // The search box: the first row of the selector, below the title and the 24-unit tab strip. The
    // first press after the one above only brings the pointer's widget up to date.
    click(window, drawn, *program, wx + 60, wy + title + 24 + 10);
    click(window, drawn, *program, wx + 60, wy + title + 24 + 10);
    display.tool({"xdotool", "type", "--delay", "50", "Default_Heightmap_White"});
    frames(drawn, *program, 4);

    // The view: right of the selector (0.2 of the width), left of the 260-unit control column.
    const int vx0 = wx + 1080 / 5 + 4, vx1 = wx + 1080 - 260 - 4;
    const int vy0 = wy + title + 24 + 4, vy1 = wy + 720 - 24 - 4;
    const std::string shot = OUTPUT + "/program_heightmap.png";
    auto lit = [&](const Picture& p) {
        int n = 0;
        for (int y = vy0; y < vy1; y += 4)
            for (int x = vx0; x < vx1; x += 4) {
                const auto c = p.at(x, y);
                n += c[0] + c[1] + c[2] > 60;
            }
        return n;
    };
    Picture pic;
    wait_for(
        [&] {
            pic = display.screenshot(window, shot) ? read_png(shot) : Picture{};
            return (pic.ok() && lit(pic) > 1000) || program->ended();
        },
        60);
    ASSERT_TRUE(pic.ok());
    EXPECT_GT(lit(pic), 1000) << "the view area stayed dark";

    program->signal(SIGTERM);
    const test_support::Program_Result& result = program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
