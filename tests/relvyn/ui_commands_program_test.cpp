// The keyboard commands of the real program, each run from a fresh folder with its window on an X server
// of its own and keys typed with xdotool: Ctrl+Q on unsaved work asks the save question (screenshot),
// a click on "Cancel" keeps the program and "Save" (Return) writes the file and ends it; Ctrl+= twice
// zooms the interface to 1.4, which config.ini holds after the end; Ctrl+S on unsaved work with a name
// typed without ".relvyn" writes the project file with it; Ctrl+Return opens the command palette
// (screenshot), and "quit" typed into it with Return ends the program with exit code 0; with no file
// dialog to be had, every way of saving says so in a popup and Preferences name "null". Every wait is
// for an event: a window change, a new frame drawn into the window, or the program's end.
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

#include <stb/stb_image.h>

#include "core/core.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"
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

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_commands");

using program_screen::Accent_Box;
using program_screen::near_colour;

// The bounding box and count of the pixels of the accent colour in the middle of the picture (half its
// width, two thirds of its height), where the dialog box and the palettes are centred.
Accent_Box accent_pixels(const Picture& p) {
    const qui::Color accent = qui::default_style().color(qui::Color_Id::Accent);
    Accent_Box b;
    for (int y = p.height / 6; y < p.height * 5 / 6; ++y)
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x) {
            if (!near_colour(p.at(x, y), accent, 3)) continue;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    return b;
}
// The dialog box's primary button is filled with the accent colour.
bool dialog_shown(const Picture& p) {
    const Accent_Box b = accent_pixels(p);
    return b.count > 0 && b.count * 10 >= b.area() * 7 && b.width() >= 60 && b.width() <= 400 && b.height() >= 16 &&
           b.height() <= 100;
}
// The command palette's search box, which has the keyboard focus, is outlined in it: a row of the middle
// with a run of at least 300 accent pixels, and no filled button.
bool palette_shown(const Picture& p) {
    const qui::Color accent = qui::default_style().color(qui::Color_Id::Accent);
    for (int y = p.height / 6; y < p.height * 5 / 6; ++y) {
        int run = 0;
        for (int x = p.width / 4; x < p.width * 3 / 4; ++x) {
            run = near_colour(p.at(x, y), accent, 3) ? run + 1 : 0;
            if (run >= 300) return !dialog_shown(p);
        }
    }
    return false;
}

// The row of the first horizontal divider line (the menu bar's) crossing the column at a quarter of the
// width, within the top 150 rows; -1 when there is none.
int menu_bar_divider(const Picture& p) {
    const qui::Color divider = qui::default_style().color(qui::Color_Id::Divider);
    const int x = p.width / 4;
    if (!p.ok() || x < 20) return -1;
    for (int y = 10; y < std::min(150, p.height); ++y)
        if (near_colour(p.at(x, y), divider, 2) && near_colour(p.at(x - 20, y), divider, 2) &&
            near_colour(p.at(x + 20, y), divider, 2))
            return y;
    return -1;
}

// The share of pixels that differ between two pictures of one size.
f64 changed_share(const Picture& a, const Picture& b) {
    if (!a.ok() || a.width != b.width || a.height != b.height) return 1;
    usize changed = 0;
    for (usize i = 0; i < a.rgb.size(); i += 3)
        changed += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
    return f64(changed) / f64(a.rgb.size() / 3);
}

class Program_Commands : public ::testing::Test {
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
    // config.ini before the start: no start-up window, the lowest viewport render quality, `general` lines.
    void write_config(const std::string& general = "") {
        std::ofstream(box->app_dir + "/config.ini") << "[General]\nshow_startup = false\nversion = " << relvyn::version_string() << "\n" << general
                                                    << "\n[Viewport Render Quality]\nShadows_resolution = _1024m\n"
                                                       "Heightmap_resolution = _1024m\nPreset_Level = Low\n";
    }
    std::string config_value(std::string_view section, std::string_view key) const {
        bool inside = false;
        for (const std::string& line : test_support::split_lines(test_support::read_whole_file(box->app_dir + "/config.ini"))) {
            if (line.starts_with('[')) inside = line == "[" + std::string(section) + "]";
            if (inside && line.starts_with(std::string(key) + " = ")) return line.substr(key.size() + 3);
        }
        return {};
    }

    struct Run {
        std::unique_ptr<test_support::Running_Program> program;
        unsigned long window = 0;
        std::unique_ptr<test_support::Window_Drawn> drawn;
    };
    // Starts the program and waits (woken by window changes or its end) until its window is mapped.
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
    // Screenshots of the window, a new one after each frame drawn into it, until `shown` holds for one;
    // it is kept as <name>.png. An empty picture when the program ended, or when four minutes passed (a
    // program that keeps drawing something else, such as a blinking text cursor, must not hold the test).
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
    // Unsaved work without a file of its own, to come: a recovery file for the start to offer, and a
    // stand-in save dialog that chooses `chosen` and appends its arguments to `dialog_calls()`.
    void prepare_recovered_work(const std::string& chosen) {
        write_config("dialog_provider = zenity\n");
        write_project(box->app_dir + "/recovery.relvyn-recover");
        box->add_tool("zenity", "if [ \"$1\" = \"--version\" ]; then echo 'zenity 3.0'; exit 0; fi\n"
                                "echo \"$*\" >> '" + dialog_calls() + "'\n"
                                "echo '" + chosen + "'\n");
    }
    std::string dialog_calls() const { return box->root + "/zenity-calls.txt"; }
    // The recovery offer (screenshot <name>recovery_offer): Return chooses "Load", and the recovered graph
    // is unsaved work. False when the offer or its closing was not seen.
    bool load_recovered_work(Run& r, const std::string& name) {
        if (!look_until(r, name + "recovery_offer", dialog_shown).ok()) return false;
        key(r, "Return");
        return look_until(r, name + "recovered", [](const Picture& p) { return !dialog_shown(p); }).ok();
    }
    void key(const Run& r, std::string_view keys) { EXPECT_TRUE(display.press_key(r.window, keys)) << keys; }
    // A click at (x, y) of the window. The program takes a press only on a widget that it found under the
    // pointer in an earlier frame, so the pointer moves there first and the click waits for the next frame.
    void click(Run& r, int x, int y) {
        display.tool({"xdotool", "mousemove", "--window", std::to_string(r.window), std::to_string(x), std::to_string(y)});
        r.drawn->wait(r.program->end_fd(), 10);
        display.tool({"xdotool", "click", "1"});
    }
};

// Unsaved work (a recovery file loaded at the start): Ctrl+Q asks the save question; "Cancel" keeps the
// program with its work; asked again, "Save" (Return) asks for a file name (a stand-in save dialog),
// writes the project there and ends the program.
TEST_F(Program_Commands, CtrlQOnUnsavedWorkAsksCancelKeepsTheProgramAndSaveWritesAndEnds) {
    const std::string chosen = box->work_dir + "/saved.relvyn";
    prepare_recovered_work(chosen);
    Run run = start({});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_TRUE(load_recovered_work(run, "")) << run.program->stop().err;

    key(run, "ctrl+q");
    const Picture question = look_until(run, "quit_question", dialog_shown);
    ASSERT_TRUE(question.ok()) << run.program->stop().err;
    // The buttons from the right: "Save" (the accent-filled one), "Cancel", a gap, "Don't Save"; each 132
    // units wide with 16 between them.
    const Accent_Box save = accent_pixels(question);
    const f64 unit = save.width() / 132.0;
    click(run, int(save.x0 - 82 * unit), (save.y0 + save.y1) / 2);
    ASSERT_TRUE(look_until(run, "question_cancelled", [](const Picture& p) { return !dialog_shown(p); }).ok());
    EXPECT_FALSE(run.program->ended());
    EXPECT_FALSE(fs::exists(chosen));

    key(run, "ctrl+q");
    ASSERT_TRUE(look_until(run, "quit_question_again", dialog_shown).ok());
    key(run, "Return");
    const test_support::Program_Result& result = run.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out);
    const std::string bytes = test_support::read_whole_file(chosen);
    relvyn::Project_Load_Result saved =
        relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(saved.ok) << saved.error << "\n" << test_support::sandbox_logs(*box);
    EXPECT_EQ(saved.project->graph->nodes.size(), 1u);
    relvyn::delete_project(saved.project);
}

// Unsaved work without a file of its own (a recovery file loaded at the start): Ctrl+S asks for a name,
// the stand-in save dialog answers "thermal", and the project is written as "thermal.relvyn", the name
// the open dialog's filter lists, which becomes the project's own (recorded among the recent projects).
TEST_F(Program_Commands, CtrlSWithANameTypedWithoutTheExtensionWritesAProjectFile) {
    const std::string typed = box->work_dir + "/thermal";
    prepare_recovered_work(typed);
    Run run = start({});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_TRUE(load_recovered_work(run, "bare_name_")) << run.program->stop().err;

    key(run, "ctrl+s");
    // The frame that saves draws after the file is written.
    const auto written = [&] { return fs::exists(typed) || fs::exists(typed + ".relvyn"); };
    ASSERT_TRUE(look_until(run, "bare_name_saved", [&](const Picture&) { return written(); }).ok())
        << run.program->stop().err;
    EXPECT_FALSE(fs::exists(typed)) << "written under the name as typed";
    const std::string bytes = test_support::read_whole_file(typed + ".relvyn");
    relvyn::Project_Load_Result saved =
        relvyn::load_project_from_bytes({reinterpret_cast<const u8*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.project->graph->nodes.size(), 1u);
    relvyn::delete_project(saved.project);
    EXPECT_NE(test_support::read_whole_file(dialog_calls()).find("--save"), std::string::npos);

    // The saved project is clean: the end asks nothing.
    run.program->signal(SIGTERM);
    const test_support::Program_Result& result = run.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::string recent = config_value("Recent Projects", "project0");
    if (recent.size() >= 2 && recent.front() == '"' && recent.back() == '"')
        recent = recent.substr(1, recent.size() - 2);
    EXPECT_EQ(recent, typed + ".relvyn");
}

// The bounding box of the pixels of one colour in the left half of the middle of the picture: the
// selected category of the Preferences window, which opens centred.
struct Colour_Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    i64 count = 0;
};
Colour_Box colour_box(const Picture& p, qui::Color c) {
    Colour_Box b;
    for (int y = p.height / 4; y < p.height * 3 / 4; ++y)
        for (int x = p.width / 4; x < p.width / 2; ++x) {
            if (!near_colour(p.at(x, y), c, 3)) continue;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    return b;
}
// Pixels of the rect much brighter than the widget colour under them: drawn text.
int text_pixels(const Picture& p, int x, int y, int w, int h) {
    const qui::Color widget = qui::default_style().color(qui::Color_Id::Widget);
    int n = 0;
    for (int yy = std::max(0, y); yy < std::min(p.height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(p.width, x + w); ++xx) {
            const std::array<int, 3> c = p.at(xx, yy);
            n += c[0] + c[1] + c[2] > widget.r + widget.g + widget.b + 180;
        }
    return n;
}

// A dialog box with the one button "Okay": nothing in the widget colour where the second button
// ("Cancel" of the save question) stands, 16 units left of the accent-filled primary button.
bool one_button_dialog(const Picture& p) {
    if (!dialog_shown(p)) return false;
    const Accent_Box primary = accent_pixels(p);
    const f64 unit = primary.width() / 132.0;
    const qui::Color widget = qui::default_style().color(qui::Color_Id::Widget);
    const int y = primary.y0 + 3;
    int second = 0;
    for (int x = int(primary.x0 - 136 * unit); x < int(primary.x0 - 28 * unit); ++x)
        second += x >= 0 && near_colour(p.at(x, y), widget, 3);
    return second < int(20 * unit);
}

// A machine where no file dialog can be shown: no dialog tool on the search path and GTK unable to start
// (GDK_BACKEND names no backend; without GTK 3 installed the provider fails the same way), so only "null"
// registers. Unsaved work (a recovered project without a path): Ctrl+S, "Save" in the quit question and
// Ctrl+Shift+S each say in a popup that no file dialog is available, log it, and keep the program and
// its work; Preferences' "File Dialog" box names "null".
TEST_F(Program_Commands, WithoutAFileDialogSavingSaysWhyAndPreferencesNameNull) {
    write_config();
    write_project(box->app_dir + "/recovery.relvyn-recover");
    box->set_env("GDK_BACKEND", "none");

    Run run = start({});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_TRUE(look_until(run, "no_dialog_recovery_offer", dialog_shown).ok()) << run.program->stop().err;
    key(run, "Return");
    ASSERT_TRUE(look_until(run, "no_dialog_recovered", [](const Picture& p) { return !dialog_shown(p); }).ok());

    // Each way of saving shows the popup (one button, the accent-filled "Okay"); Return closes it.
    const auto no_dialog_popup = [&](const std::string& name) {
        const Picture popup = look_until(run, name, one_button_dialog);
        ASSERT_TRUE(popup.ok()) << name << ": no popup\n" << run.program->stop().err;
        key(run, "Return");
        ASSERT_TRUE(look_until(run, name + "_closed", [](const Picture& p) { return !dialog_shown(p); }).ok()) << name;
        EXPECT_FALSE(run.program->ended()) << name;
    };
    key(run, "ctrl+s");
    no_dialog_popup("no_dialog_ctrl_s");
    if (HasFatalFailure()) return;
    key(run, "ctrl+q");
    ASSERT_TRUE(look_until(run, "no_dialog_quit_question", [](const Picture& p) {
                    return dialog_shown(p) && !one_button_dialog(p);
                }).ok());
    key(run, "Return");  // "Save": the quit waits for a save that cannot happen
    no_dialog_popup("no_dialog_quit_save");
    if (HasFatalFailure()) return;
    key(run, "ctrl+shift+s");
    no_dialog_popup("no_dialog_save_as");
    if (HasFatalFailure()) return;

    // Preferences: the "File Dialog" box (fourth row of "General") shows a name. The rows are laid out
    // from the selected category's button: the page starts 160 units right of the window's content edge,
    // inset by the paddings; label column 220 units; rows of `Height` with `Spacing_Y` between them.
    key(run, "ctrl+comma");
    const qui::Style style = qui::default_style();
    const qui::Color selected = style.color(qui::Color_Id::Widget_Selected);
    const Picture prefs = look_until(run, "no_dialog_preferences", [&](const Picture& p) {
        return colour_box(p, selected).count > 2000;
    });
    ASSERT_TRUE(prefs.ok()) << "the Preferences window did not open";
    const Colour_Box general = colour_box(prefs, selected);
    const int px = style.size(qui::Size_Id::Padding_X), py = style.size(qui::Size_Id::Padding_Y);
    const int cell_x = general.x0 - px + 160 + px + 220 + style.size(qui::Size_Id::Spacing_X);
    const int row_y = general.y0 - py + py + 3 * (style.size(qui::Size_Id::Height) + style.size(qui::Size_Id::Spacing_Y));
    EXPECT_GT(text_pixels(prefs, cell_x, row_y, 60, style.size(qui::Size_Id::Height)), 15)
        << "the File Dialog box shows no name";

    // The end: the quit question once more, answered "Don't Save" (the ghost button at the far left: the
    // buttons are 132 units wide, with 16 between them and a gap of 20 before "Cancel").
    key(run, "ctrl+q");
    const Picture question = look_until(run, "no_dialog_quit_question_again", [](const Picture& p) {
        return dialog_shown(p) && !one_button_dialog(p);
    });
    ASSERT_TRUE(question.ok());
    const Accent_Box save = accent_pixels(question);
    const f64 unit = save.width() / 132.0;
    click(run, int(save.x0 - 266 * unit), (save.y0 + save.y1) / 2);
    const test_support::Program_Result& result = run.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Every attempt is in the log with the message.
    usize said = 0;
    for (usize at = result.out.find(relvyn::NO_FILE_DIALOG_TEXT); at != std::string::npos;
         at = result.out.find(relvyn::NO_FILE_DIALOG_TEXT, at + 1))
        ++said;
    EXPECT_EQ(said, 3u) << result.out;
}

// Ctrl+= twice on a clean project, each press seen to grow the menu bar before the next; the end
// (SIGTERM) asks nothing and the settings file holds the scale.
TEST_F(Program_Commands, CtrlEqualsTwiceZoomsTheInterfaceAndTheSettingsKeepIt) {
    write_config();
    const std::string project = box->work_dir + "/scene.relvyn";
    write_project(project);
    Run run = start({"--empty", project});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    int row = menu_bar_divider(look_until(run, "zoom_1.0", [](const Picture& p) { return menu_bar_divider(p) >= 0; }));
    ASSERT_GE(row, 0) << "no menu bar";
    for (const char* name : {"zoom_1.2", "zoom_1.4"}) {
        key(run, "ctrl+equal");
        const int before = row;
        row = menu_bar_divider(look_until(run, name, [&](const Picture& p) {
            const int r = menu_bar_divider(p);
            return r >= 0 && r != before;
        }));
        EXPECT_GT(row, before) << name;
    }
    run.program->signal(SIGTERM);
    const test_support::Program_Result& result = run.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(config_value("General", "ui_scale"), "1.400");
}

// Ctrl+Return opens the command palette; "quit" typed into it narrows the list, and Return performs the
// first entry: the clean project's program ends with exit code 0.
TEST_F(Program_Commands, CtrlReturnOpensTheCommandPaletteAndQuitChosenThereEndsTheProgram) {
    write_config();
    const std::string project = box->work_dir + "/scene.relvyn";
    write_project(project);
    Run run = start({"--empty", project});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_TRUE(look_until(run, "palette_before", [](const Picture& p) { return menu_bar_divider(p) >= 0; }).ok());
    key(run, "ctrl+Return");
    const Picture palette = look_until(run, "command_palette", palette_shown);
    ASSERT_TRUE(palette.ok()) << run.program->stop().err;
    display.tool({"xdotool", "type", "quit"});
    // The list of every command shrinks to the few that match (about one pixel in a hundred changes; the
    // text cursor alone changes far fewer).
    ASSERT_TRUE(look_until(run, "command_palette_quit", [&](const Picture& p) {
                    return palette_shown(p) && changed_share(p, palette) > 0.004;
                }).ok());
    key(run, "Return");
    const test_support::Program_Result& result = run.program->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out);
}

}  // namespace
