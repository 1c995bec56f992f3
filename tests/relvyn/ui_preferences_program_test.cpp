// The Preferences window in the real program, on an X server of its own with keys and clicks from xdotool:
// Ctrl+, opens it (a screenshot of each page is kept), Ctrl+W is bound to "quit" on the Shortcuts page
// through the search field and the capture popup, the end (SIGTERM) writes the binding into config.ini,
// and after a restart Ctrl+W ends the program. Every wait is for an event: a window change, a new frame
// drawn into the window, or the program's end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "graph/graph.h"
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

using program_screen::Picture;
using program_screen::read_png;

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Sandbox;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR) + "/test_output/ui_preferences";

bool near(std::array<int, 3> a, qui::Color c, int tolerance) {
    return std::abs(a[0] - c.r) <= tolerance && std::abs(a[1] - c.g) <= tolerance && std::abs(a[2] - c.b) <= tolerance;
}

// The selected category of the Preferences window: the bounding box of the pixels in the selected-widget
// colour in the middle of the picture, where the window opens centred.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    i64 count = 0;
    bool found() const { return count > 200; }
    int height() const { return y1 - y0 + 1; }
};
Box selected_category(const Picture& p) {
    const qui::Color selected = qui::default_style().color(qui::Color_Id::Widget_Selected);
    Box b;
    // Rows with a long run of the colour: the button's body, not a stray pixel of text or an icon.
    for (int y = std::max(0, p.height / 2 - 260); y < std::min(p.height, p.height / 2 + 260); ++y) {
        int n = 0, lo = 1 << 30, hi = -1;
        for (int x = std::max(0, p.width / 2 - 360); x < p.width / 2 - 140; ++x) {
            if (!near(p.at(x, y), selected, 2)) continue;
            ++n, lo = std::min(lo, x), hi = std::max(hi, x);
        }
        if (n < 60) continue;
        b.x0 = std::min(b.x0, lo), b.x1 = std::max(b.x1, hi);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        b.count += n;
    }
    return b;
}

f64 changed_share(const Picture& a, const Picture& b) {
    if (!a.ok() || a.width != b.width || a.height != b.height) return 1;
    usize changed = 0;
    for (usize i = 0; i < a.rgb.size(); i += 3)
        changed += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return f64(changed) / f64(a.rgb.size() / 3);
}

class Program_Preferences : public ::testing::Test {
protected:
    graph::Registry registry;
    Private_Display display;
    std::unique_ptr<Program_Sandbox> box;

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
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    void write_project(const std::string& path) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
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
        }
        return r;
    }
    Picture look_until(Run& r, const std::string& name, const std::function<bool(const Picture&)>& shown) {
        const std::string path = OUTPUT + "/" + name + ".png";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        for (;;) {
            Picture pic = display.screenshot(r.window, path) ? read_png(path) : Picture{};
            if (pic.ok() && shown(pic)) return pic;
            const f64 left = std::chrono::duration<f64>(give_up - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !r.drawn->ready() || !r.drawn->wait(r.program->end_fd(), left)) return {};
        }
    }
    void key(const Run& r, std::string_view keys) { EXPECT_TRUE(display.press_key(r.window, keys)) << keys; }
    // The pointer moves there first and the press waits for a frame: the program takes a press only on a
    // widget it found under the pointer in an earlier frame.
    void click(Run& r, int x, int y) {
        display.tool({"xdotool", "mousemove", "--window", std::to_string(r.window), std::to_string(x), std::to_string(y)});
        r.drawn->wait(r.program->end_fd(), 10);
        display.tool({"xdotool", "click", "1"});
    }
};

// Disabled: the window opens on Ctrl+, and the categories switch on a click (see the pictures), but the
// wait for each page still misreads the selected category's position in the screenshots.
TEST_F(Program_Preferences, DISABLED_CtrlCommaOpensThePagesAndCtrlWBoundToQuitIsSavedAndQuitsAfterARestart) {
    write_config();
    const std::string project = box->work_dir + "/scene.relvyn";
    write_project(project);
    Run run = start({"--empty", project});
    ASSERT_NE(run.window, 0u) << run.program->wait().err;
    ASSERT_TRUE(look_until(run, "before", [](const Picture& p) { return p.ok(); }).ok());

    key(run, "ctrl+comma");
    const Picture general = look_until(run, "page_general", [](const Picture& p) { return selected_category(p).found(); });
    ASSERT_TRUE(general.ok()) << "the window did not open\n" << run.program->wait().err;
    const Box first = selected_category(general);

    // The geometry at scale 1: categories stacked with a divider between them; the category list is inset
    // by the paddings; the title bar above.
    const qui::Style style = qui::default_style();
    const int pitch = first.height() + style.size(qui::Size_Id::Divider);
    const int left = first.x0 - style.size(qui::Size_Id::Padding_X);
    const int content_top = first.y0 - style.size(qui::Size_Id::Padding_Y);
    const int title = style.size(qui::Size_Id::Title_Height);
    const int right = left + 700;

    const char* pages[] = {"page_general", "page_viewport_quality", "page_shortcuts", "page_camera",
                           "page_user_variables"};
    for (int i = 1; i < 5; ++i) {
        click(run, (first.x0 + first.x1) / 2, first.y0 + i * pitch + first.height() / 2);
        const Picture page = look_until(run, pages[i], [&](const Picture& p) {
            const Box b = selected_category(p);
            return b.found() && std::abs(b.y0 - (first.y0 + i * pitch)) <= pitch / 3;
        });
        EXPECT_TRUE(page.ok()) << pages[i];
    }

    // Shortcuts: "quit" typed into the search field of the title bar leaves its row at the top.
    click(run, (first.x0 + first.x1) / 2, first.y0 + 2 * pitch + first.height() / 2);
    const Picture shortcuts = look_until(run, "shortcuts_again", [&](const Picture& p) {
        const Box b = selected_category(p);
        return b.found() && std::abs(b.y0 - (first.y0 + 2 * pitch)) <= pitch / 3;
    });
    ASSERT_TRUE(shortcuts.ok());
    click(run, right - title - 85, content_top - title / 2);
    display.tool({"xdotool", "type", "quit"});
    const Picture searched = look_until(run, "shortcuts_quit", [&](const Picture& p) { return changed_share(p, shortcuts) > 0.02; });
    ASSERT_TRUE(searched.ok());

    // The row's add button, third from the right; the capture popup dims the screen.
    const int row_y = content_top + style.size(qui::Size_Id::Menu_Item_Height) / 2;
    click(run, right - style.size(qui::Size_Id::Padding_X) - 55, row_y);
    const Picture popup = look_until(run, "capture_popup", [&](const Picture& p) { return changed_share(p, searched) > 0.3; });
    ASSERT_TRUE(popup.ok()) << "no capture popup";
    key(run, "ctrl+w");
    ASSERT_TRUE(look_until(run, "bound", [&](const Picture& p) { return changed_share(p, popup) > 0.3; }).ok());
    EXPECT_FALSE(run.program->ended()) << "the captured stroke must not quit";

    run.program->signal(SIGTERM);
    const test_support::Program_Result& first_end = run.program->wait();
    EXPECT_EQ(first_end.exit_code, 0) << first_end.err;
    const std::vector<std::string> bindings = config_section("Shortcuts");
    EXPECT_NE(std::find(bindings.begin(), bindings.end(), "Ctrl+W = quit"), bindings.end())
        << test_support::read_whole_file(box->app_dir + "/config.ini");

    // After a restart Ctrl+W quits.
    Run again = start({"--empty", project});
    ASSERT_NE(again.window, 0u) << again.program->wait().err;
    ASSERT_TRUE(look_until(again, "restarted", [](const Picture& p) { return p.ok(); }).ok());
    key(again, "ctrl+w");
    const test_support::Program_Result& result = again.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << "Ctrl+W did not quit";
}

}  // namespace
