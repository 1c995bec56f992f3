// The real program started without a project on an X server of its own opens on the home screen's page
// (kept as home_page.png); a click on "New Project" creates the default project and shows the panels
// (new_project.png).
#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "program_screen.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;
using program_screen::wait_for;
namespace fs = std::filesystem;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR) + "/test_output/home_screen";

bool near(std::array<int, 3> a, qui::Color c) {
    return std::abs(a[0] - c.r) <= 3 && std::abs(a[1] - c.g) <= 3 && std::abs(a[2] - c.b) <= 3;
}

TEST(Program_Home_Screen, TheHomePageAndNewProject) {
    test_support::Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    test_support::Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.set_env("DISPLAY", display.name());
    // A known version: the release notes would otherwise open over the page on this first start.
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nversion = " << relvyn::version_string() << "\n";
    fs::create_directories(OUTPUT);

    std::unique_ptr<test_support::Running_Program> program = box.start({}, 600);
    unsigned long window = 0;
    wait_for(
        [&] {
            const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!w.empty()) window = w.front();
            return window != 0 || program->ended();
        },
        240);
    ASSERT_NE(window, 0u);

    // "New Project" is the fifth button of the page's column, drawn in the accent colour; the page's
    // background is Background2.
    const qui::Style style = qui::default_style();
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    const qui::Color page = style.color(qui::Color_Id::Background2);
    const i32 row = 32 + style.size(qui::Size_Id::Spacing_Y);
    const int button_x = 40, button_y = 38 + 20 + 4 * row + 16;
    auto shot = [&](const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    };
    Picture pic;
    ASSERT_TRUE(wait_for(
        [&] {
            pic = shot("home_page");
            return (pic.ok() && near(pic.at(button_x, button_y), accent)) || program->ended();
        },
        300));
    ASSERT_TRUE(pic.ok());
    EXPECT_TRUE(near(pic.at(button_x, button_y), accent));
    EXPECT_TRUE(near(pic.at(pic.width / 2, pic.height / 2), page));

    // The program takes a press only on a widget it found under the pointer in an earlier frame: the
    // click is made again until the panels replace the page.
    const std::string w = std::to_string(window);
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown && !program->ended(); ++attempt) {
        display.tool({"xdotool", "mousemove", "--window", w, std::to_string(button_x + attempt % 2), std::to_string(button_y)});
        display.tool({"xdotool", "mousedown", "1"});
        display.tool({"xdotool", "mouseup", "1"});
        shown = wait_for(
            [&] {
                pic = shot("new_project");
                return pic.ok() && !near(pic.at(button_x, button_y), accent) && !near(pic.at(pic.width / 2, pic.height / 2), page);
            },
            5);
    }
    EXPECT_TRUE(shown) << "the panels did not replace the home page";

    program->signal(SIGTERM);
    const test_support::Program_Result& res = program->wait();
    EXPECT_EQ(res.exit_code, 0) << res.err;
}

}  // namespace
