// The real program with its window, each run from a fresh folder on an X server of its own (Xvfb,
// 1920 x 1080, Mesa's llvmpipe for OpenGL), looked at from outside with xwininfo, xprop and a
// screenshot: the window as it is mapped after the first frame, its end through SIGTERM with the settings
// written, the saved placement restored only on the displays it was saved with, the window wholly on a
// laptop's screen (1366 x 768, 1280 x 720) at each start, and the run without any video driver. The update check runs in the start-up probe against stand-in updaters.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "relvyn/config/config.h"
#include "relvyn/app/display_layout.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Result;
using test_support::Program_Sandbox;
using test_support::Window_Run;

std::string output_folder() {
    const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/relvyn_app_window");
    fs::create_directories(folder);
    return folder;
}

struct Rect_Case {
    int x, y, w, h;
};

// All lines of the day's log files of the run's data folder, in file order.
std::string logs(const Program_Sandbox& box) { return test_support::sandbox_logs(box); }

// The red, green and blue of one pixel of a PNG (ImageMagick).
std::array<int, 3> png_pixel(const Private_Display& display, const std::string& png, int x, int y) {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    const test_support::Tool_Output r = display.tool(
        {"convert", png, "-format", "%[fx:int(255*" + at + ".r+0.5)] %[fx:int(255*" + at + ".g+0.5)] %[fx:int(255*" + at +
                                        ".b+0.5)]",
         "info:"});
    std::array<int, 3> rgb{-1, -1, -1};
    std::sscanf(r.out.c_str(), "%d %d %d", &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
}

TEST(Program_Window, TheWindowIsMappedAfterTheFirstFrameAndSigtermEndsTheRunWithTheSettingsWritten) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());

    test_support::X_Window_Info info;
    std::string hints, icon, shot;
    Window_Run r = test_support::run_with_window(box, display, {}, [&](unsigned long window) {
        info = display.window_info(window);
        hints = display.property(window, "WM_NORMAL_HINTS");
        icon = display.property(window, "_NET_WM_ICON");
        // The frame drawn before the window was mapped is not kept by the X server: the next frames
        // draw into the mapped window.
        shot = output_folder() + "/window.png";
        // A plain start opens on the home screen, whose page fills the window in the style's Background2
        // (24, 23, 23); frames before the start-up project is set show the Background colour. A first start
        // (no version in the settings) also shows the release notes centred: the page is looked at beside
        // them.
        for (int attempt = 0; attempt < 60; ++attempt) {
            ASSERT_TRUE(display.screenshot(window, shot));
            if (png_pixel(display, shot, 200, 450)[0] == 24) break;
            usleep(250000);
        }
    });
    ASSERT_NE(r.window, 0u);
    ASSERT_FALSE(r.result.timed_out);

    // 1700 x 900, centred on the 1920 x 1080 screen, no smaller than 800 x 600, with the 70 x 71 icon.
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.map_state, "IsViewable");
    EXPECT_EQ(info.width, 1700);
    EXPECT_EQ(info.height, 900);
    EXPECT_EQ(info.x, (1920 - 1700) / 2);
    EXPECT_EQ(info.y, (1080 - 900) / 2);
    EXPECT_NE(hints.find("program specified minimum size: 800 by 600"), std::string::npos) << hints;
    EXPECT_NE(icon.find("70 x 71"), std::string::npos) << icon.substr(0, 200);
    // The home screen's page (nothing on it yet) fills the window: Background2 (24, 23, 23).
    for (auto [x, y] : {std::pair{200, 450}, std::pair{20, 880}}) {
        const std::array<int, 3> px = png_pixel(display, shot, x, y);
        EXPECT_NEAR(px[0], 24, 3) << x << "," << y;
        EXPECT_NEAR(px[1], 23, 3) << x << "," << y;
        EXPECT_NEAR(px[2], 23, 3) << x << "," << y;
    }

    // SIGTERM is a close request: the run ends normally, "Exiting ..." last, the settings written.
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.signal, 0);
    const std::vector<std::string> lines = test_support::split_lines(logs(box));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("] Exiting ...")) << lines.back();
    const std::string log = logs(box);
    for (const char* line : {"] Content scale: 1\n", "] Trying to load config file: exe://config.ini\n",
                             "] Saving to config file: exe://config.ini\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    const std::string config = test_support::read_whole_file(box.app_dir + "/config.ini");
    EXPECT_NE(config.find("[Window]\n"), std::string::npos) << config;
    EXPECT_NE(config.find("width = 1700\n"), std::string::npos) << config;
    EXPECT_NE(config.find("height = 900\n"), std::string::npos) << config;
    // A first start's 3D view is at the High preset, and its quit keeps it.
    EXPECT_NE(config.find("[Viewport Render Quality]\nShadows_resolution = _4096pixels\nHeightmap_resolution = "
                          "_4096pixels\nPreset_Level = High\n"),
              std::string::npos)
        << config;
    // Without an updater beside the program there is no update and nothing but the spawn is logged.
    EXPECT_NE(log.find("relvyn-updater"), std::string::npos);
}

TEST(Program_Window, WithoutAVideoDriverTheRunEndsWithCode1AfterShuttingTheServicesDown) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.set_env("SDL_VIDEODRIVER", "no-such-driver");
    const Program_Result r = box.run();
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("] Failed to initialize SDL: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Could not create the window and the user interface"), std::string::npos) << r.err;
    // The services stopped in order: the log files were written to the end.
    const std::vector<std::string> lines = test_support::split_lines(logs(box));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("] Exiting ...")) << lines.back();
    EXPECT_NE(logs(box).find("[ERROR] --- "), std::string::npos);
    // No settings file: the settings were never read, so they are not written either.
    EXPECT_FALSE(fs::exists(box.app_dir + "/config.ini"));
}

// A placement saved under the hash of this 1920 x 1080 display is restored; the same placement under
// another hash is dropped and the window keeps the size it was created with.
TEST(Program_Window, TheSavedPlacementIsRestoredOnlyOnTheDisplaysItWasSavedWith) {
    const relvyn::Display_Size screen[] = {{1920, 1080}};
    const u32 hash = relvyn::display_layout_hash(screen);
    const struct {
        u32 display_config;
        int x, y, width, height;
    } cases[] = {
        {hash, 100, 60, 1000, 700},
        {hash + 1, 110, 90, 1700, 900},
    };
    for (const auto& c : cases) {
        Private_Display display;
        ASSERT_TRUE(display.ready()) << display.failure();
        Program_Sandbox box(RELVYN_PROGRAM);
        ASSERT_TRUE(box.ready());
        // The colour picker's lists travel through the application's presets record and come back unchanged.
        const std::string saved = "color0 = " + relvyn::format_config_f64(0.25) + " " + relvyn::format_config_f64(0.5) +
                                  " " + relvyn::format_config_f64(0.75) + " " + relvyn::format_config_f64(1) + "\n";
        const std::string recent = "color0 = " + relvyn::format_config_f64(1) + " " + relvyn::format_config_f64(0) +
                                   " " + relvyn::format_config_f64(0) + " " + relvyn::format_config_f64(0.5) + "\n";
        std::ofstream(box.app_dir + "/config.ini") << "[Window]\ndisplay_config = " << c.display_config
                                                   << "\nmaximized = false\nx = 100\ny = 60\nwidth = 1000\nheight = 700\n"
                                                   << "[Color Picker]\nshow_saved = true\n[Saved Colors]\n" << saved
                                                   << "[Recent Colors]\n" << recent;
        test_support::X_Window_Info info;
        Window_Run r = test_support::run_with_window(box, display, {}, [&](unsigned long window) {
            // The placement is applied in the first frame; the window is shown after it.
            for (int i = 0; i < 100; ++i) {
                info = display.window_info(window);
                if (info.width == c.width && info.height == c.height) break;
                usleep(50000);
            }
        });
        EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
        EXPECT_EQ(info.x, c.x) << c.display_config;
        EXPECT_EQ(info.y, c.y) << c.display_config;
        EXPECT_EQ(info.width, c.width) << c.display_config;
        EXPECT_EQ(info.height, c.height) << c.display_config;
        // The window's own placement is what the settings file keeps, under this display's hash.
        const std::string config = test_support::read_whole_file(box.app_dir + "/config.ini");
        EXPECT_NE(config.find("display_config = " + std::to_string(hash) + "\n"), std::string::npos) << config;
        EXPECT_NE(config.find("width = " + std::to_string(c.width) + "\n"), std::string::npos) << config;
        EXPECT_NE(config.find("[Color Picker]\nshow_saved = true\n"), std::string::npos) << config;
        EXPECT_NE(config.find("[Saved Colors]\n" + saved), std::string::npos) << config;
        EXPECT_NE(config.find("[Recent Colors]\n" + recent), std::string::npos) << config;
    }
}

// ---- A screen smaller than the window asked for ---------------------------------------------------------

// One key of the settings file's [Window] section as a number; `missing` when the key is not there.
long window_key(const std::string& config, const std::string& key, long missing = -99999) {
    const usize section = config.find("[Window]\n");
    if (section == std::string::npos) return missing;
    const usize end = config.find("\n[", section + 1);
    const std::string text = config.substr(section, end == std::string::npos ? std::string::npos : end - section);
    const usize at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return missing;
    return std::strtol(text.c_str() + at + key.size() + 4, nullptr, 10);
}

struct Screen {
    int width, height;
    // Where a placement of this screen's own, 1000 x 700 at (300, 200), comes back: moved wholly onto it.
    int moved_x, moved_y;
};

void PrintTo(const Screen& s, std::ostream* out) { *out << s.width << " x " << s.height; }

class Program_Window_Small_Screen : public ::testing::TestWithParam<Screen> {};

// On a laptop's screen (no window manager: nothing would move the window onto the screen for it) the
// window opens wholly on the screen and at least 800 x 600, at the first start, with the settings a larger
// screen wrote, with this screen's own settings, and each time again after the quit saved what it had.
TEST_P(Program_Window_Small_Screen, TheWindowIsWhollyOnTheScreenAtEachStartAndTheQuitSavesThat) {
    const Screen screen = GetParam();
    const relvyn::Display_Size larger[] = {{1920, 1080}}, own[] = {{screen.width, screen.height}};
    const auto placement = [](u32 hash, int x, int y, int w, int h) {
        return "[Window]\ndisplay_config = " + std::to_string(hash) + "\nmaximized = false\nx = " + std::to_string(x) +
               "\ny = " + std::to_string(y) + "\nwidth = " + std::to_string(w) + "\nheight = " + std::to_string(h) + "\n";
    };
    const Rect_Case whole{0, 0, screen.width, screen.height};
    const struct {
        const char* name;
        std::string config;  // written before the first start; empty: no settings file
        Rect_Case expect;
    } cases[] = {
        {"the first start", "", whole},
        {"a larger screen's settings", placement(relvyn::display_layout_hash(larger), 110, 90, 1700, 900), whole},
        {"this screen's settings, 1700 x 900 at 0, 0", placement(relvyn::display_layout_hash(own), 0, 0, 1700, 900), whole},
        {"this screen's settings, overhanging its corner", placement(relvyn::display_layout_hash(own), 300, 200, 1000, 700),
         {screen.moved_x, screen.moved_y, 1000, 700}},
        {"this screen's settings, the title bar past the right edge",
         placement(relvyn::display_layout_hash(own), screen.width + 40, 100, 900, 600), whole},
    };
    for (const auto& c : cases) {
        Program_Sandbox box(RELVYN_PROGRAM);
        ASSERT_TRUE(box.ready());
        if (!c.config.empty()) std::ofstream(box.app_dir + "/config.ini") << c.config;
        // The first start with these settings, then a second one with what its quit saved.
        for (const char* start : {"first", "second"}) {
            SCOPED_TRACE(testing::Message() << screen.width << " x " << screen.height << ", " << c.name << ", " << start
                                            << " start");
            Private_Display display(screen.width, screen.height);
            ASSERT_TRUE(display.ready()) << display.failure();
            test_support::X_Window_Info info;
            Window_Run r = test_support::run_with_window(box, display, {}, [&](unsigned long window) {
                // The placement is applied in the first frame, before the window is shown; the server may
                // still be taking the moves when the window maps.
                test_support::Window_Changes changes(display);
                for (int i = 0; i < 20; ++i) {
                    info = display.window_info(window);
                    if (info.x == c.expect.x && info.y == c.expect.y && info.width == c.expect.w &&
                        info.height == c.expect.h)
                        break;
                    changes.wait(-1, 1.0);
                }
                if (c.config.empty() && start == std::string_view("first")) {
                    // The frame drawn before the window was mapped is not kept, and the frames before the
                    // start-up project is set show only the Background colour: the picture is taken once the
                    // home screen's page (Background2, red 24) shows in the window's lower left corner.
                    test_support::Window_Drawn drawn(display, window);
                    for (int i = 0; i < 60; ++i) {
                        const std::vector<unsigned char> px = display.read_pixels(window, 10, screen.height - 10, 1, 1);
                        if (!px.empty() && std::abs(int(px[0]) - 24) <= 3) break;
                        drawn.wait(-1, 10);
                    }
                    EXPECT_TRUE(display.screenshot(window, output_folder() + "/first_start_" + std::to_string(screen.width) +
                                                               "x" + std::to_string(screen.height) + ".png"));
                }
            });
            ASSERT_NE(r.window, 0u) << r.result.err;
            EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
            EXPECT_EQ(info.x, c.expect.x);
            EXPECT_EQ(info.y, c.expect.y);
            EXPECT_EQ(info.width, c.expect.w);
            EXPECT_EQ(info.height, c.expect.h);
            EXPECT_GE(info.width, 800);
            EXPECT_GE(info.height, 600);
            // What the quit saved is the window as it was: on this screen, under this screen's hash.
            const std::string config = test_support::read_whole_file(box.app_dir + "/config.ini");
            EXPECT_EQ(window_key(config, "display_config"), long(relvyn::display_layout_hash(own))) << config;
            EXPECT_EQ(window_key(config, "x"), c.expect.x) << config;
            EXPECT_EQ(window_key(config, "y"), c.expect.y) << config;
            EXPECT_EQ(window_key(config, "width"), c.expect.w) << config;
            EXPECT_EQ(window_key(config, "height"), c.expect.h) << config;
        }
    }
}

// The prefix names it a program run for CTest (its suites "Program_*").
INSTANTIATE_TEST_SUITE_P(Program_Window, Program_Window_Small_Screen,
                         ::testing::Values(Screen{1366, 768, 300, 68}, Screen{1280, 720, 280, 20}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// ---- The harness's watcher --------------------------------------------------------------------------------

// The probe fails an assertion: its fatal path shows the "Fatal Error" box on the private display.
Window_Run watched;
void run_probe_into_a_fatal_error() {
    Private_Display display;
    Program_Sandbox box(RELVYN_STARTUP_PROBE);
    watched = test_support::run_with_window(box, display, {"assertion"}, {}, 300);
}

TEST(Program_Window_Harness, AFatalErrorBoxIsClosedWithReturnAndFailsTheTestWithItsText) {
    EXPECT_NONFATAL_FAILURE(run_probe_into_a_fatal_error(), "a \"Fatal Error\" box appeared");
    EXPECT_TRUE(watched.fatal_box);
    EXPECT_FALSE(watched.result.timed_out);
    EXPECT_EQ(watched.result.exit_code, 1);
    EXPECT_NE(watched.result.err.find("A fatal error occurred:\nRuntime assertion: the probe's assertion\nat "),
              std::string::npos)
        << watched.result.err;
}

// ---- The update check (in the start-up probe) -----------------------------------------------------------

TEST(Program_Update_Check, TheUpdatersExitCodeAndTheStoredVersionDecideTheOffer) {
    const std::string offer =
        "DIALOG Update Available|A new version of Relvyn is available|Would you like to update now?|popup_warning"
        "|Update|Dismiss|run_updater";
    const struct {
        const char* updater;  // the stand-in's body; none: no updater
        const char* stored;   // last_update_available_version
        const char* available;
        std::string dialog;
    } cases[] = {
        {"exit 0", "", "0", "DIALOG none"},
        {"exit 1", "", "0", "DIALOG none"},
        {"exit 2", "", "1", offer},
        {"exit 2", "0.1.2-alpha", "1", offer},
        {"exit 2", "0.1.3-alpha", "1", "DIALOG none"},
        {"exit 0", "0.1.3-alpha", "0", "DIALOG none"},
        {"exit 3", "", "0", "DIALOG none"},
        {"kill -9 $$", "", "0", "DIALOG none"},
        {nullptr, "", "0", "DIALOG none"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.updater ? c.updater : "no updater") + " / '" + c.stored + "'";
        Program_Sandbox box(RELVYN_STARTUP_PROBE);
        ASSERT_TRUE(box.ready());
        const std::string record = box.root + "/updater.txt";
        if (c.updater) {
            const std::string path = box.app_dir + "/relvyn-updater";
            std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << record << "'\n" << c.updater << "\n";
            fs::permissions(path, fs::perms::owner_all);
        }
        const Program_Result r = box.run({"update-check", c.stored});
        EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.err;
        const std::vector<std::string> lines = test_support::split_lines(r.err);
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("UPDATE_AVAILABLE ") + c.available), lines.end())
            << name << "\n" << r.err;
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.dialog), lines.end()) << name << "\n" << r.err;
        // The updater is asked once, with the two check arguments.
        if (c.updater) {
            EXPECT_EQ(test_support::read_whole_file(record), "/quickcheck /justcheck\n") << name;
        }
    }
}

}  // namespace
