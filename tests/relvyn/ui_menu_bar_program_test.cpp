// The menu bar of the real program on an X server of its own, in one run on unsaved work (a recovery
// file loaded at the start) with an updater beside the program that reports an update: File opens on a
// click and the open menu rolls over to Help when the pointer moves onto its title; Help's rows open
// "About" (closed by its "Close"), "3rd Party Licenses" and "Release Notes"; the home button turns the bar
// into its home-screen form and "Return to Project" back; the update notice asks about the unsaved work,
// "Cancel" keeps the program, and "Don't Save" starts the updater (which inherits the program's
// environment) and the program ends. Screenshots are kept as PNG in the test output folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/menu_bar.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Accent_Box;
using program_screen::accent_button_shown;
using program_screen::accent_button_box;
using program_screen::Picture;
using program_screen::read_png;
using program_screen::wait_for;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_menu_bar");
constexpr int BAR = 38, BAR_MIDDLE = 19;

bool bright(std::array<int, 3> p) { return p[0] + p[1] + p[2] > 450; }

// Pixels that differ by more than a little between two pictures of one size inside a rectangle.
int changed_pixels(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    if (!a.ok() || !b.ok() || a.width != b.width || a.height != b.height) return 0;
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x) {
            const auto p = a.at(x, y), q = b.at(x, y);
            if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++n;
        }
    return n;
}

// The horizontal extents of the words along the bar's middle row from x0 on: runs of bright pixels
// closer than 8 pixels to each other form one word.
std::vector<std::array<int, 2>> words(const Picture& p, int x0, int x1) {
    std::vector<std::array<int, 2>> out;
    if (!p.ok() || p.height <= BAR) return out;
    auto lit = [&](int x) {
        for (int y = BAR_MIDDLE - 5; y <= BAR_MIDDLE + 5; ++y)
            if (bright(p.at(x, y))) return true;
        return false;
    };
    for (int x = x0; x < std::min(x1, p.width); ++x) {
        if (!lit(x)) continue;
        if (!out.empty() && x - out.back()[1] < 8) out.back()[1] = x;
        else out.push_back({x, x});
    }
    return out;
}

class Program_Menu_Bar : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    const qui::Style style = qui::default_style();

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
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

    // A small project file: one Noise node on the smallest terrain.
    void write_project(const std::string& path) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        graph::add_node_without_selecting(p->graph, graph::new_node(&registry, type));
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }
    void write_config(const std::string& general) {
        std::ofstream(box->app_dir + "/config.ini") << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n" << general
                                                    << "\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
                                                       "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }

    // Starts the program and waits until its window is mapped and drawn into.
    bool start(const std::vector<std::string>& arguments) {
        program = box->start(arguments, 600);
        wait_for(
            [&] {
                const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
                if (!w.empty()) window = w.front();
                return window != 0 || program->ended();
            },
            240);
        if (window) drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        return window != 0;
    }
    // Screenshots of the window, a new one after each frame drawn into it, until `shown` holds for one; it
    // is kept as <name>.png. An empty picture when the program ended or `seconds` passed.
    Picture look_until(const std::string& name, const std::function<bool(const Picture&)>& shown, int seconds = 120) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Picture pic = display.screenshot(window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const double left = std::chrono::duration<double>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || program->ended()) return {};
            if (!drawn->ready()) usleep(200000);
            else if (!drawn->wait(program->end_fd(), left)) return {};
        }
    }
    int size(qui::Size_Id id) const { return style.size(id); }

    // A click at (x, y): the pointer comes onto the spot from a pixel beside it (a move onto the place the
    // pointer already rests sends the program nothing, and an idle program draws no frame without input),
    // and the button is held over two frames.
    void press(test_support::Frame_Pointer& pointer, int x, int y) {
        pointer.move(x + 1, y);
        pointer.move(x, y);
        display.tool({"xdotool", "mousedown", "1"});
        pointer.frames(2);
        display.tool({"xdotool", "mouseup", "1"});
        pointer.frames(1);
    }
    // The click, made again until `shown` holds for a screenshot (kept as <name>.png): a press is taken
    // only on the widget the program found under the pointer in an earlier frame, and on a loaded machine
    // the frames after a move can still be ones begun before it. An empty picture when it never showed.
    Picture click_until(test_support::Frame_Pointer& pointer, int x, int y, const std::string& name,
                        const std::function<bool(const Picture&)>& shown) {
        for (int attempt = 0; attempt < 3 && !program->ended(); ++attempt) {
            press(pointer, x, y);
            const Picture pic = look_until(name, shown, 30);
            if (pic.ok()) return pic;
        }
        return {};
    }
    // The program's error output when it has ended, for failure messages.
    std::string ended_with() { return program->ended() ? "; the program ended: " + program->wait().err : ""; }
};

TEST_F(Program_Menu_Bar, MenusWindowsHomeScreenAndTheUpdateNoticeOnUnsavedWork) {
    write_config("last_update_available_version = " + relvyn::version_string());
    write_project(box->app_dir + "/recovery.relvyn-recover");
    // The stand-in updater: its quick check reports an update (exit 2); started for real, it records the
    // environment it inherited. It names its tools by their full paths: the program's PATH (inherited
    // from the sandbox) holds only the sandbox's own tool folder.
    const std::string marker = box->work_dir + "/updater.txt";
    const std::string updater = box->app_dir + "/" + std::string(relvyn::UPDATER_FILE_NAME);
    std::ofstream(updater) << "#!/bin/sh\nif [ \"$1\" = /quickcheck ]; then exit 2; fi\n/usr/bin/env > '" << marker
                           << ".part'\n/bin/mv '" << marker << ".part' '" << marker << "'\n";
    fs::permissions(updater, fs::perms::owner_all);

    ASSERT_TRUE(start({})) << program->stop().err;
    // The recovery offer: Return loads the recovered graph, which is unsaved work.
    ASSERT_TRUE(look_until("recovery_offer", accent_button_shown, 300).ok()) << program->stop().err;
    EXPECT_TRUE(display.press_key(window, "Return"));
    ASSERT_TRUE(look_until("recovered", [](const Picture& p) { return !accent_button_shown(p); }).ok());

    // The titles are the words after the logo and the home button.
    const int home_x = size(qui::Size_Id::Padding_X) + 26 + size(qui::Size_Id::Spacing_X) + 13;
    const int titles_from = home_x + 13 + 4;
    const Picture plain = look_until("menu_bar", [&](const Picture& p) { return words(p, titles_from, 500).size() == 4; });
    const std::vector<std::array<int, 2>> titles = words(plain, titles_from, 500);
    ASSERT_EQ(titles.size(), 4u) << "File, Edit, Settings and Help along the bar";
    auto middle = [](std::array<int, 2> w) { return (w[0] + w[1]) / 2; };
    const int file = middle(titles[0]), help = middle(titles[3]);

    // A dropdown below the bar: bright text on the menu's dark rows over a stretch of its width (File's
    // menu is 190 wide, Help's 150; Help's is looked for past the end of File's).
    const int rows_top = BAR - size(qui::Size_Id::Padding_Y), row_h = size(qui::Size_Id::Menu_Item_Height);
    auto open_below = [&](const Picture& p, int x0, int x1) {
        int lit = 0, dark = 0, all = 0;
        // Below the first row: the view's header under the bar has bright words on dark too.
        for (int y = rows_top + row_h + row_h / 4; y < rows_top + 3 * row_h && y < p.height; ++y)
            for (int x = x0; x < x1 && x < p.width; ++x, ++all) {
                const auto c = p.at(x, y);
                if (c[0] + c[1] + c[2] > 450) ++lit;
                else if (c[0] + c[1] + c[2] < 200) ++dark;
            }
        return lit >= 30 && dark * 10 >= all * 6;
    };
    auto file_open_in = [&](const Picture& p) { return open_below(p, titles[0][0] + 4, titles[0][0] + 100); };
    auto help_open_in = [&](const Picture& p) { return open_below(p, titles[0][0] + 195, titles[3][0] + 140); };
    ASSERT_FALSE(file_open_in(plain));
    ASSERT_FALSE(help_open_in(plain));

    test_support::Frame_Pointer pointer(display, window, program->end_fd());
    EXPECT_TRUE(click_until(pointer, file, BAR_MIDDLE, "menu_bar_file_open", file_open_in).ok()) << "File did not open";

    // Onto Help without a click: File closes, Help opens.
    ASSERT_TRUE(pointer.move((file + help) / 2, BAR_MIDDLE));
    ASSERT_TRUE(pointer.move(help, BAR_MIDDLE));
    EXPECT_TRUE(look_until("menu_bar_help_open", [&](const Picture& p) { return help_open_in(p) && !file_open_in(p); }).ok())
        << "File did not roll over to Help";

    // Help's rows: the web site, "Documentation...", "Release Notes...", "3rd Party Licenses...", "About...".
    auto row_y = [&](int k) { return rows_top + size(qui::Size_Id::Divider) + k * row_h + row_h / 2; };
    const int row_x = titles[3][0] + 40;
    // Chooses a row of Help: the menu is opened by a click on its title, then the row is clicked; both are
    // made again until `shown` holds.
    auto help_row = [&](int row, const std::string& name, const std::function<bool(const Picture&)>& shown) {
        for (int attempt = 0; attempt < 3 && !program->ended(); ++attempt) {
            if (!help_open_in(look_until("menu_bar_help_for_" + name, help_open_in, 3)) &&
                !click_until(pointer, help, BAR_MIDDLE, "menu_bar_help_for_" + name, help_open_in).ok())
                return Picture{};
            press(pointer, row_x, row_y(row));
            const Picture pic = look_until("window_" + name, shown, 30);
            if (pic.ok()) return pic;
        }
        return Picture{};
    };
    // "About", with its accent-filled "Close", which closes it.
    const Picture about = help_row(4, "about", [&](const Picture& p) { return !help_open_in(p) && accent_button_shown(p); });
    ASSERT_TRUE(about.ok()) << "About did not open" << ended_with();
    const Accent_Box close = accent_button_box(about);
    EXPECT_TRUE(click_until(pointer, (close.x0 + close.x1) / 2, (close.y0 + close.y1) / 2, "window_about_closed",
                            [](const Picture& p) { return !accent_button_shown(p); })
                    .ok())
        << "About's Close did not close it";

    // "Release Notes" covers the middle of the program's window; "3rd Party Licenses" (700 x 600, centred)
    // then covers the notes' middle with text of another face and layout.
    const int w = plain.width, h = plain.height;
    const Picture before_notes = look_until("before_release_notes", [](const Picture&) { return true; });
    const Picture notes = help_row(2, "release_notes", [&](const Picture& p) {
        return !help_open_in(p) && changed_pixels(p, before_notes, w / 2 - 100, h / 2 - 50, w / 2 + 100, h / 2 + 50) > 4000;
    });
    EXPECT_TRUE(notes.ok()) << "Release Notes did not open" << ended_with();
    const int licenses_top = (h - 600) / 2;
    const Picture licenses = help_row(3, "licenses", [&](const Picture& p) {
        return !help_open_in(p) &&
               changed_pixels(p, notes, w / 2 - 340, licenses_top, w / 2 + 340, licenses_top + 600) > 10000;
    });
    EXPECT_TRUE(licenses.ok()) << "3rd Party Licenses did not open" << ended_with();

    // The home button: the menus give way to "Return to Project"; a click on that brings them back.
    const Picture home = click_until(pointer, home_x, BAR_MIDDLE, "menu_bar_home_screen", [&](const Picture& p) {
        const auto found = words(p, titles_from, 500);
        return !found.empty() && found.size() != 4;
    });
    ASSERT_TRUE(home.ok()) << "the menus are still shown over the home screen";
    const int back_x = home_x + 13 + size(qui::Size_Id::Spacing_X) + 61;
    EXPECT_TRUE(click_until(pointer, back_x, BAR_MIDDLE, "menu_bar_returned",
                            [&](const Picture& p) { return words(p, titles_from, 500).size() == 4; })
                    .ok())
        << "Return to Project did not bring the menus back";

    // The update notice, from the right edge: three controls of 48, the badge of 50 and the notice of 110,
    // with gaps. It is filled with the accent colour.
    const int spacing = size(qui::Size_Id::Spacing_X);
    const int notice_left = w - 3 * 48 - spacing - 50 - spacing - 110;
    auto notice_pixels = [&](const Picture& p) {
        const qui::Color accent = style.color(qui::Color_Id::Accent);
        int n = 0;
        for (int y = 4; y < BAR - 4 && y < p.height; ++y)
            for (int x = notice_left; x < notice_left + 110 && x < p.width; ++x) n += program_screen::near_colour(p.at(x, y), accent, 3);
        return n;
    };
    EXPECT_GT(notice_pixels(plain), 1000) << "no update notice in the bar";

    // With unsaved work the notice asks first: "Cancel" keeps the program; "Don't Save" starts the updater.
    // The dialog's buttons from the right: "Save" (accent-filled), "Cancel", a gap, "Don't Save"; each 132
    // wide with 16 between them and a gap of 20.
    Picture question = click_until(pointer, notice_left + 55, BAR_MIDDLE, "update_unsaved_question", accent_button_shown);
    ASSERT_TRUE(question.ok()) << "no question about the unsaved work";
    Accent_Box save = accent_button_box(question);
    ASSERT_TRUE(click_until(pointer, save.x0 - 82, (save.y0 + save.y1) / 2, "update_cancelled",
                            [](const Picture& p) { return !accent_button_shown(p); })
                    .ok());
    EXPECT_FALSE(program->ended());
    EXPECT_FALSE(fs::exists(marker)) << "Cancel started the updater";

    question = click_until(pointer, notice_left + 55, BAR_MIDDLE, "update_unsaved_question_again", accent_button_shown);
    ASSERT_TRUE(question.ok());
    save = accent_button_box(question);
    click_until(pointer, save.x0 - 266, (save.y0 + save.y1) / 2, "update_dont_save", [](const Picture&) { return false; });
    const test_support::Program_Result& res = program->wait();
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }, 30)) << "the updater was not started";
    const std::string env = test_support::read_whole_file(marker);
    EXPECT_NE(env.find("HOME=" + box->home_dir + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("DISPLAY=" + display.name() + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("PATH=" + box->bin_dir + "\n"), std::string::npos) << env;
}

}  // namespace
