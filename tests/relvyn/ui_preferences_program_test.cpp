// The Preferences window in the real program, on an X server of its own with keys and clicks from xdotool,
// started without a project (the home screen behind the window keeps the frames cheap): Ctrl+, opens it
// (a screenshot of each page is kept), Ctrl+W is bound to "quit" on the Shortcuts page through the search
// field and the capture popup, the end (SIGTERM) writes the binding into config.ini,
// and after a restart Ctrl+W ends the program. Every wait is for an event: a window change, a new frame
// drawn into the window, or the program's end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/windows/preferences.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

using program_screen::Picture;
using program_screen::read_png;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_preferences");

int distance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The selected category's button is drawn in the selected-widget colour, a dark blue; while the pointer is
// over it, the hover tint lifts it a little. Either way blue stands well above red and green, which the
// other category buttons (greys) and the window never show; the blue icons are far brighter.
bool selected_blue(std::array<int, 3> c) { return c[2] >= c[0] + 40 && c[2] >= c[1] + 15 && c[2] < 140; }

// The selected category of the Preferences window: the bounding box of the rows that hold a long stretch
// of selected blue, left of the middle of the picture, where the window opens centred.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    i64 count = 0;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    // One category button at scale 1: about 144 by 26 pixels, not a wide blue area behind the window.
    bool found() const { return count > 200 && width() >= 100 && width() <= 200 && height() >= 15 && height() <= 40; }
    int center_x() const { return (x0 + x1) / 2; }
};
Box selected_category(const Picture& p) {
    Box b;
    for (int y = std::max(0, p.height / 2 - 260); y < std::min(p.height, p.height / 2 + 260); ++y) {
        int n = 0, lo = 1 << 30, hi = -1;
        for (int x = std::max(0, p.width / 2 - 360); x < p.width / 2 - 140; ++x) {
            if (!selected_blue(p.at(x, y))) continue;
            ++n, lo = std::min(lo, x), hi = std::max(hi, x);
        }
        // The button's body, not a stray pixel of text or an icon.
        if (n < 60) continue;
        b.x0 = std::min(b.x0, lo), b.x1 = std::max(b.x1, hi);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        b.count += n;
    }
    return b;
}

// The share of pixels that differ by more than a little between two pictures of one size.
f64 changed_share(const Picture& a, const Picture& b) {
    if (!a.ok() || a.width != b.width || a.height != b.height) return 1;
    usize changed = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) changed += distance(a.at(x, y), b.at(x, y)) > 24;
    return f64(changed) / (f64(a.width) * f64(a.height));
}

// A region of the window.
struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};
// Pixels of the region that differ by more than a little between two pictures.
int differing(const Picture& a, const Picture& b, Region r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) n += distance(a.at(x, y), b.at(x, y)) > 24;
    return n;
}
// Pixels of the region far from the region's first pixel: 0 for an empty stretch of one colour.
int not_plain(const Picture& p, Region r) {
    const std::array<int, 3> first = p.at(r.x, r.y);
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) n += distance(p.at(x, y), first) > 12;
    return n;
}
bool any_drawn(const Picture& p) {
    for (int y = 0; y < p.height; y += 7)
        for (int x = 0; x < p.width; x += 7)
            if (distance(p.at(x, y), p.at(0, 0)) > 24) return true;
    return false;
}

class Program_Preferences : public ::testing::Test {
protected:
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;

    void SetUp() override {
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
    }

    void write_config() {
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\n\n[Viewport Render Quality]\nShadows_resolution = _1024m\nHeightmap_resolution = _1024m\n"
               "Preset_Level = Low\n";
    }
    std::vector<std::string> config_section(std::string_view section) const {
        std::vector<std::string> lines;
        bool inside = false;
        for (const std::string& line : test_support::split_lines(test_support::read_whole_file(box->app_dir + "/config.ini"))) {
            if (line.starts_with('[')) {
                inside = line == "[" + std::string(section) + "]";
                continue;
            }
            if (inside && !line.empty()) lines.push_back(line);
        }
        return lines;
    }

    struct Run {
        std::unique_ptr<test_support::Running_Program> program;
        unsigned long window = 0;
        std::unique_ptr<test_support::Window_Drawn> drawn;
        std::unique_ptr<test_support::Frame_Pointer> pointer;
    };
    Run start(const std::vector<std::string>& arguments) {
        test_support::Window_Changes changes(display);
        EXPECT_TRUE(changes.ready());
        Run r;
        r.program = box->start(arguments, 600);
        for (;;) {
            const auto windows = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!windows.empty()) r.window = windows.front();
            if (r.window != 0 || r.program->ended() || !changes.wait(r.program->end_fd(), 240)) break;
        }
        if (r.window) {
            r.drawn = std::make_unique<test_support::Window_Drawn>(display, r.window);
            EXPECT_TRUE(r.drawn->ready()) << "no Damage extension on the private X server";
            r.pointer = std::make_unique<test_support::Frame_Pointer>(display, r.window, r.program->end_fd());
        }
        return r;
    }
    // Screenshots (kept as <name>.png) after each new frame until `shown` holds for one; an empty picture
    // when the program ended or no frame that shows it came within four minutes.
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown, int seconds = 240) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !r.drawn->ready() || !r.drawn->wait(r.program->end_fd(), left)) return {};
        }
    }
    // A click with frames between its steps: the pointer moves there (three frames), the button goes down,
    // two frames later it comes up, two frames more. The press and the release reach the program in frames
    // of their own, as a person's click does, even when frames come in bursts.
    // An idle program (no input for five seconds) draws no frames until an event comes: a tap of Shift,
    // which no widget here acts on, makes sure one comes before the steps that wait for frames.
    bool click(Run& r, int x, int y) {
        return display.press_key(r.window, "shift") && r.pointer->frames(2) && r.pointer->move(x, y) && display.tool({"xdotool", "mousedown", "1"}).exit_code == 0 && r.pointer->frames(2) &&
               display.tool({"xdotool", "mouseup", "1"}).exit_code == 0 && r.pointer->frames(2);
    }
    void key(const Run& r, std::string_view keys) { EXPECT_TRUE(display.press_key(r.window, keys)) << keys; }
    // True when the program ended within the time limit.
    static bool ends_within(const Run& r, int seconds) {
        pollfd fd{r.program->end_fd(), POLLIN, 0};
        return r.program->ended() || (fd.fd >= 0 && poll(&fd, 1, seconds * 1000) == 1);
    }
};

TEST_F(Program_Preferences, CtrlCommaOpensThePagesAndCtrlWBoundToQuitIsSavedAndQuitsAfterARestart) {
    write_config();
    Run run = start({"--empty"});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const Picture before = look_until(run, "before", any_drawn);
    ASSERT_TRUE(before.ok()) << "the window never drew\n" << run.program->stop().err;
    EXPECT_FALSE(selected_category(before).found()) << "a selected category before the window opened";

    key(run, "ctrl+comma");
    const Picture general = look_until(run, "page_general", [](const Picture& p) { return selected_category(p).found(); });
    ASSERT_TRUE(general.ok()) << "the window did not open\n" << run.program->stop().err;
    const Box first = selected_category(general);

    // The geometry at scale 1: categories stacked with a divider between them; the category list is inset
    // by the paddings from the window's left edge and from the bottom of the title bar.
    const qui::Style style = qui::default_style();
    const int pitch = first.height() + style.size(qui::Size_Id::Divider);
    const int left = first.x0 - style.size(qui::Size_Id::Padding_X);
    const int content_top = first.y0 - style.size(qui::Size_Id::Padding_Y);
    const int title = style.size(qui::Size_Id::Title_Height);
    const int right = left + 700;
    const int bottom = content_top + 500 - title;
    const auto category_y = [&](int i) { return first.y0 + i * pitch + first.height() / 2; };
    // Category i is selected: the box sits in its slot.
    const auto selected_is = [&](int i) {
        return [&, i](const Picture& p) {
            const Box b = selected_category(p);
            return b.found() && std::abs(b.y0 - (first.y0 + i * pitch)) <= pitch / 3;
        };
    };

    // Clicks category i and waits for it to show selected. A click that the program has not taken within
    // 20 seconds (or whose frames did not come) is given again, at most twice more: choosing a category
    // again changes nothing. The count of clicks that were given again is reported.
    int clicks_again = 0;
    const auto choose = [&](Run& r, const std::string& name, int i) {
        Picture page;
        for (int attempt = 0; attempt < 3 && !page.ok() && !r.program->ended(); ++attempt) {
            clicks_again += attempt > 0;
            click(r, first.center_x(), category_y(i));
            page = look_until(r, name, selected_is(i), 20);
        }
        return page;
    };

    // Each page in turn; the page's own area (right of the category list) changes with it.
    const char* pages[] = {"page_general", "page_viewport_quality", "page_shortcuts", "page_camera",
                           "page_user_variables"};
    const Region page_area{left + 170, content_top + 4, 520, 300};
    Picture previous = general;
    for (int i = 1; i < 5; ++i) {
        const Picture page = choose(run, pages[i], i);
        ASSERT_TRUE(page.ok()) << pages[i] << " was not selected";
        EXPECT_GT(differing(page, previous, page_area), 500) << pages[i] << " shows the page before it";
        previous = page;
    }

    // Shortcuts: "quit" typed into the search field of the title bar leaves its rows alone; "Quit" is the
    // first command of the table, so its row is the top one.
    const usize matches = relvyn::shortcut_page_rows(qui::Shortcuts{}, "quit").size();
    ASSERT_GE(matches, 1u);
    ASSERT_LT(matches, 8u);
    const Picture shortcuts = choose(run, "shortcuts_again", 2);
    ASSERT_TRUE(shortcuts.ok());
    if (clicks_again > 0) std::printf("category clicks given again: %d\n", clicks_again);
    const int row_h = style.size(qui::Size_Id::Menu_Item_Height);
    // The list below the matching rows down to the "Reset To Defaults" bar: striped rows before, empty after.
    const Region below{left + 170, content_top + int(matches) * row_h + 4, 500, bottom - 40 - (content_top + int(matches) * row_h + 4)};
    ASSERT_GT(below.h, 100);
    ASSERT_GT(not_plain(shortcuts, below), 1000) << "the whole list should show before the search";
    ASSERT_TRUE(click(run, right - title - 85, content_top - title / 2));
    display.tool({"xdotool", "type", "--delay", "60", "quit"});
    const Picture searched = look_until(run, "shortcuts_quit", [&](const Picture& p) { return not_plain(p, below) == 0; });
    ASSERT_TRUE(searched.ok()) << "the search did not leave only the matching rows";

    // The row's add button, third from the right, opens the capture popup over a dimmed screen: its text
    // in the middle of the window, where the dimmed list is otherwise empty.
    const int row_y = content_top + row_h / 2;
    ASSERT_TRUE(click(run, right - style.size(qui::Size_Id::Padding_X) - 55, row_y));
    const Region middle{searched.width / 2 - 100, searched.height / 2 - 10, 200, 20};
    const Picture popup = look_until(run, "capture_popup", [&](const Picture& p) {
        return changed_share(p, searched) > 0.3 && not_plain(p, middle) > 50;
    });
    ASSERT_TRUE(popup.ok()) << "no capture popup";
    key(run, "ctrl+w");
    // The popup closes and the row's bindings read "Ctrl+Q     Ctrl+W".
    const Region bindings{left + 170 + 190, content_top, 250, row_h};
    const Picture bound = look_until(run, "bound", [&](const Picture& p) {
        return changed_share(p, popup) > 0.3 && differing(p, searched, bindings) > 30;
    });
    ASSERT_TRUE(bound.ok()) << "the stroke was not bound";
    EXPECT_FALSE(run.program->ended()) << "the captured stroke must not quit";

    run.program->signal(SIGTERM);
    const test_support::Program_Result& first_end = run.program->wait();
    EXPECT_EQ(first_end.exit_code, 0) << first_end.err;
    const std::vector<std::string> bindings_saved = config_section("Shortcuts");
    const std::string config = test_support::read_whole_file(box->app_dir + "/config.ini");
    EXPECT_NE(std::find(bindings_saved.begin(), bindings_saved.end(), "Ctrl+W = quit"), bindings_saved.end()) << config;
    EXPECT_NE(std::find(bindings_saved.begin(), bindings_saved.end(), "Ctrl+Q = quit"), bindings_saved.end()) << config;
    EXPECT_EQ(std::find(bindings_saved.begin(), bindings_saved.end(), "Ctrl+W = toggle-viewport-fly-mode"),
              bindings_saved.end())
        << "the stroke moves from the command that had it\n" << config;

    // After a restart Ctrl+W quits.
    Run again = start({"--empty"});
    ASSERT_NE(again.window, 0u) << again.program->stop().err;
    ASSERT_TRUE(look_until(again, "restarted", any_drawn).ok()) << again.program->stop().err;
    key(again, "ctrl+w");
    const bool ended = ends_within(again, 120);
    if (!ended) again.program->signal(SIGTERM);
    const test_support::Program_Result& result = again.program->wait();
    EXPECT_TRUE(ended) << "Ctrl+W did not quit\n" << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace
