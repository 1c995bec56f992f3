// Quick input in the real program on an X server of its own, each gesture sent in one go (one xdotool
// call, so that it arrives within one frame however fast the machine is), with other processes keeping
// three cores busy: ten 0.3 s clicks on the File title, each followed by nothing, open and close its menu
// in turn (the program draws the frames that show the result before it waits); a click on Help and one
// on its "About..." row open About; File's "New Project" shows the new terrain with no input after it.
// Then, with the Renderer's final render in view (slow frames), a quick click on a node followed at once
// by a drag in the viewport selects the node without moving it and turns the view: the saved file has
// the node where it was and the camera moved. On the canvas, each gesture in one go as well: a right click on
// empty canvas with a search typed at once and Return adds the searched type where the menu opened (its
// selection outline shows there), and a link dragged from the Noise's output onto the input of a Renderer
// drawn under it is made at the release (the link shows between them); the saved file holds both.
// Screenshots go to the test output folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/core.h"
#include "program_screen.h"
#include "qse/qse.h"
#include "qui/graph/links.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/graph/graph.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using program_screen::Picture;
using program_screen::read_png;

const std::string OUTPUT = std::string(RELVYN_BINARY_DIR "/test_output/ui_input");
constexpr int BAR = 38, BAR_MIDDLE = 19;

// The horizontal extents of the words along the menu bar's middle row from x0 on.
std::vector<std::array<int, 2>> words(const Picture& p, int x0, int x1) {
    std::vector<std::array<int, 2>> out;
    if (!p.ok() || p.height <= BAR) return out;
    auto lit = [&](int x) {
        for (int y = BAR_MIDDLE - 5; y <= BAR_MIDDLE + 5; ++y) {
            const auto c = p.at(x, y);
            if (c[0] + c[1] + c[2] > 450) return true;
        }
        return false;
    };
    for (int x = x0; x < std::min(x1, p.width); ++x) {
        if (!lit(x)) continue;
        if (!out.empty() && x - out.back()[1] < 8) out.back()[1] = x;
        else out.push_back({x, x});
    }
    return out;
}

// The bounding box of the pixels of one exact colour.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool found() const { return x1 >= x0; }
};
Box colour_box(const Picture& pic, std::array<int, 3> rgb) {
    Box b;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.at(x, y) == rgb) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// A selected node's outline: accent (blue well above red) pixels on a thin strip about its left edge,
// from `top` down to `bottom` (screen pixels).
bool accent_outline(const Picture& p, std::array<int, 2> top, std::array<int, 2> bottom) {
    int n = 0;
    for (int y = top[1]; y <= bottom[1]; ++y)
        for (int x = top[0] - 2; x <= top[0] + 2; ++x) {
            const auto v = p.at(x, y);
            if (v[2] > v[0] + 60) ++n;
        }
    return n > 10;
}

class Program_Input : public ::testing::Test {
protected:
    graph::Registry registry;
    test_support::Private_Display display;
    std::unique_ptr<test_support::Program_Sandbox> box;
    std::unique_ptr<test_support::Running_Program> program;
    std::unique_ptr<test_support::Window_Drawn> drawn;
    unsigned long window = 0;
    const qui::Style style = qui::default_style();
    std::vector<pid_t> busy;  // processes that keep one core busy each

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
        ASSERT_TRUE(display.ready()) << display.failure();
        box = std::make_unique<test_support::Program_Sandbox>(RELVYN_PROGRAM);
        ASSERT_TRUE(box->ready());
        box->set_env("DISPLAY", display.name());
        fs::create_directories(OUTPUT);
        write_config();
    }
    // config.ini before the start, with `general` lines added to its General section.
    void write_config(const std::string& general = {}) {
        std::ofstream(box->app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nplay_on_load = false\n" << general << "\n[Shortcuts]\nF8 = project-save\n";
    }
    void TearDown() override {
        if (HasFailure() && box) std::cerr << test_support::sandbox_logs(*box);
        for (pid_t pid : busy) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (program && !program->ended()) {
            program->signal(SIGKILL);
            program->wait();
        }
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A project on the smallest terrain: a Noise node inside a coloured group (by which the test finds
    // the canvas), and, with `renderer`, a Renderer fed by it beside it. With `linked` false the Renderer
    // comes first in the graph (drawn under the Noise) and nothing feeds it.
    void write_project(const std::string& path, bool renderer, bool linked = true) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        graph::Group* g = graph::add_group(p->graph);
        g->pos = {0, 0};
        g->size = {500, 200};
        g->color_idx = 3;
        graph::Node* r = nullptr;
        if (renderer) {
            r = graph::new_node(&registry, registry.node_string_type_map.at("Node_Renderer"));
            r->pos = {300, 60};
        }
        if (r && !linked) graph::add_node_without_selecting(p->graph, r);
        graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
        noise->pos = {40, 60};
        graph::add_node_without_selecting(p->graph, noise);
        if (r && linked) {
            graph::add_node_without_selecting(p->graph, r);
            ASSERT_TRUE(graph::link_pin(&registry, noise->outputs[0], r->inputs[0]).ok);
        }
        p->graph->active_node_id = 0;
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
    }

    relvyn::Project_Load_Result load(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        return relvyn::load_project_from_bytes(std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
    }

    bool start(const std::string& project) {
        program = box->start({project}, 600);
        program_screen::wait_for(
            [&] {
                const auto w = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
                if (!w.empty()) window = w.front();
                return window != 0 || program->ended();
            },
            240);
        if (!window) return false;
        drawn = std::make_unique<test_support::Window_Drawn>(display, window);
        return drawn->ready();
    }

    // `n` processes that each spin on one core until the test ends.
    void load_cores(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid > 0) busy.push_back(pid);
        }
    }
    // True once the program has drawn no frame for `quiet` seconds (it fell idle), false when it ended or
    // still drew after `limit` seconds.
    bool falls_idle(double quiet, double limit) {
        const double deadline = test_support::monotonic_seconds() + limit;
        while (test_support::monotonic_seconds() < deadline) {
            if (!drawn->wait(program->end_fd(), quiet)) return !program->ended();
        }
        return false;
    }
    // A screenshot of the window, kept as <name>.png.
    Picture shot(const std::string& name) {
        const std::string path = OUTPUT + "/" + name + ".png";
        return display.screenshot(window, path) ? read_png(path) : Picture{};
    }
    // Screenshots after each frame the program draws until `shown` holds for one (true), or until it
    // stops drawing for `seconds`, ends, or `seconds` passed (false). Nothing is sent to the program
    // meanwhile.
    bool shown_without_input(const std::string& name, const std::function<bool(const Picture&)>& shown,
                             double seconds = 120) {
        return program_screen::look_after_frames(
            *drawn, program->end_fd(),
            [&] {
                const Picture p = shot(name);
                return p.ok() && shown(p);
            },
            seconds);
    }
    // One xdotool call: the whole gesture reaches the program within a few milliseconds.
    bool gesture(std::vector<std::string> steps) {
        steps.insert(steps.begin(), "xdotool");
        return display.tool(steps).exit_code == 0;
    }
    // The steps of a pointer move to (x, y) in the window's own pixels.
    std::vector<std::string> move(int x, int y) {
        return {"mousemove", "--window", test_support::window_id_text(window), std::to_string(x), std::to_string(y)};
    }
    // The menu bar's four titles, once they show (empty when they never do).
    std::vector<std::array<int, 2>> menu_titles(const std::string& name) {
        // The titles are the four words after the logo and the home button.
        const int home_x = style.size(qui::Size_Id::Padding_X) + 26 + style.size(qui::Size_Id::Spacing_X) + 13;
        const int titles_from = home_x + 13 + 4;
        std::vector<std::array<int, 2>> titles;
        shown_without_input(name, [&](const Picture& p) {
            titles = words(p, titles_from, 500);
            return titles.size() == 4;
        });
        if (titles.size() != 4) titles.clear();
        return titles;
    }
    // A dropdown below the bar from x0 to x1: bright text on the menu's dark rows over a stretch of its
    // width.
    bool open_below(const Picture& p, int x0, int x1) const {
        const int rows_top = BAR - style.size(qui::Size_Id::Padding_Y), row_h = style.size(qui::Size_Id::Menu_Item_Height);
        int lit = 0, dark = 0, all = 0;
        for (int y = rows_top + row_h + row_h / 4; y < rows_top + 3 * row_h && y < p.height; ++y)
            for (int x = x0; x < x1 && x < p.width; ++x, ++all) {
                const auto c = p.at(x, y);
                if (c[0] + c[1] + c[2] > 450) ++lit;
                else if (c[0] + c[1] + c[2] < 200) ++dark;
            }
        return lit >= 30 && dark * 10 >= all * 6;
    }
    // The final render in view: the lower half of the 3D view is lit (terrain and ground, not the empty
    // view's dark background).
    static bool rendered(const Picture& p) {
        int lit = 0, all = 0;
        for (int y = p.height / 2; y < p.height - 40; y += 4)
            for (int x = 0; x < p.width * 2 / 5; x += 4, ++all) {
                const auto v = p.at(x, y);
                if (v[0] + v[1] + v[2] > 250) ++lit;
            }
        return all > 0 && lit * 5 >= all;
    }
    // A click of 0.3 s at (x, y) in the window, coming from beside the spot.
    bool quick_click(int x, int y) {
        std::vector<std::string> steps = move(x + 1, y);
        for (const std::string& s : move(x, y)) steps.push_back(s);
        for (const char* s : {"mousedown", "1", "sleep", "0.3", "mouseup", "1"}) steps.emplace_back(s);
        return gesture(steps);
    }
};

TEST_F(Program_Input, QuickClicksOnMenusActWithNothingAfterThemOnABusyMachine) {
    const std::string project = box->work_dir + "/noise.relvyn";
    write_project(project, false);
    if (HasFatalFailure()) return;
    load_cores(3);
    ASSERT_TRUE(start(project)) << (program->ended() ? program->stop().err : "no Damage extension");

    const std::vector<std::array<int, 2>> titles = menu_titles("menu_bar");
    ASSERT_EQ(titles.size(), 4u) << "the menu bar's four titles never showed";
    // The first terrain computed and shown: the program stops drawing.
    ASSERT_TRUE(falls_idle(10, 300)) << "the program never fell idle after loading the project";
    auto middle = [](std::array<int, 2> w) { return (w[0] + w[1]) / 2; };
    const int rows_top = BAR - style.size(qui::Size_Id::Padding_Y), row_h = style.size(qui::Size_Id::Menu_Item_Height);
    auto file_open = [&](const Picture& p) { return open_below(p, titles[0][0] + 4, titles[0][0] + 100); };
    auto help_open = [&](const Picture& p) { return open_below(p, titles[3][0] + 4, titles[3][0] + 140); };

    // Ten clicks on File, each followed by nothing: open, closed, open, ...
    for (int i = 0; i < 10; ++i) {
        const bool opens = i % 2 == 0;
        const std::string name = "file_click_" + std::to_string(i + 1);
        ASSERT_TRUE(quick_click(middle(titles[0]), BAR_MIDDLE));
        ASSERT_TRUE(shown_without_input(name, [&](const Picture& p) { return file_open(p) == opens; }))
            << "click " << i + 1 << " on File did not " << (opens ? "show" : "close") << " its menu";
    }

    // Help, then its fifth row "About...": the About window with its accent-filled "Close".
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    std::array<int, 2> close_button{};  // the middle of the longest accent run: the "Close" button
    auto about_open = [&](const Picture& p) {
        int best = 0;
        for (int y = p.height / 2 - 200; y < p.height / 2 + 200; y += 2)
            for (int x = p.width / 2 - 300, run = 0; x < p.width / 2 + 300; ++x) {
                const auto v = p.at(x, y);
                const bool is = std::abs(v[0] - accent.r) <= 3 && std::abs(v[1] - accent.g) <= 3 && std::abs(v[2] - accent.b) <= 3;
                run = is ? run + 1 : 0;
                if (run > best) best = run, close_button = {x - run / 2, y};
            }
        return !help_open(p) && best >= 60;
    };
    ASSERT_TRUE(quick_click(middle(titles[3]), BAR_MIDDLE));
    ASSERT_TRUE(shown_without_input("help_open", help_open)) << "the click on Help never showed its menu";
    const int about_y = rows_top + style.size(qui::Size_Id::Divider) + 4 * row_h + row_h / 2;
    ASSERT_TRUE(quick_click(titles[3][0] + 40, about_y));
    ASSERT_TRUE(shown_without_input("about_open", about_open)) << "the click on About... did not open it";
    const std::array<int, 2> close = close_button;
    ASSERT_TRUE(quick_click(close[0], close[1]));
    ASSERT_TRUE(shown_without_input("about_closed", [&](const Picture& p) { return !about_open(p); }))
        << "the click on Close did not close About";

    // File's first row, "New Project": the new project's terrain (a blue-tinted relief on a blue-grey
    // ground, about three fifths of the view's lower part, where the small flat Noise terrain and its grid
    // are grey) appears in the viewport with nothing sent after it.
    auto new_terrain = [&](const Picture& p) {
        int blue = 0, all = 0;
        for (int y = p.height / 3; y < p.height - 40; y += 2)
            for (int x = 0; x < p.width * 45 / 100; x += 2, ++all) {
                const auto c = p.at(x, y);
                if (c[2] - c[0] >= 25) ++blue;
            }
        return all > 0 && blue * 5 >= all;
    };
    ASSERT_FALSE(new_terrain(shot("before_new_project"))) << "the Noise terrain already shows the new terrain's tint";
    ASSERT_TRUE(quick_click(middle(titles[0]), BAR_MIDDLE));
    ASSERT_TRUE(shown_without_input("file_open_for_new", file_open)) << "the click on File never showed its menu";
    ASSERT_TRUE(quick_click(titles[0][0] + 40, rows_top + row_h / 2));
    EXPECT_TRUE(shown_without_input("new_project", new_terrain, 300))
        << "the new project's terrain did not appear without further input";
}

TEST_F(Program_Input, AClickOnANodeThenADragInTheViewportWithinOneFrameSelectsTheNodeAndTurnsTheView) {
    const std::string project = box->work_dir + "/rendered.relvyn";
    write_project(project, true);
    if (HasFatalFailure()) return;
    relvyn::Project_Load_Result before = load(project);
    ASSERT_TRUE(before.ok);
    const f64 yaw_before = before.project->default_camera->exposed.yaw;
    relvyn::delete_project(before.project);
    ASSERT_TRUE(start(project)) << (program->ended() ? program->stop().err : "no Damage extension");

    // The canvas: the group's header gives the graph's origin and scale on screen.
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    Box header;
    int width = 0, height = 0;
    ASSERT_TRUE(shown_without_input("node_viewport_before", [&](const Picture& p) {
        header = colour_box(p, {c.r, c.g, c.b});
        width = p.width, height = p.height;
        return header.found();
    }));
    const f64 s = f64(header.x1 - header.x0 + 1) / 500.0;
    const int title_x = header.x0 + int(std::lround(100 * s)), title_y = header.y0 + int(std::lround(68 * s));
    // A spot of the 3D view (the window's left half below its header) and a drag of 120 pixels from it.
    const int view_x = width / 5, view_y = height * 3 / 4;
    // The final render in view, while it still refines.
    ASSERT_TRUE(shown_without_input("node_viewport_rendered", rendered, 300)) << "the final render never showed";
    std::vector<std::string> steps;
    auto add = [&](std::vector<std::string> more) { steps.insert(steps.end(), more.begin(), more.end()); };
    add(move(title_x, title_y));
    add({"mousedown", "1", "mouseup", "1"});
    add(move(view_x, view_y));
    add({"mousedown", "1"});
    for (int dx : {40, 80, 120}) add(move(view_x + dx, view_y));
    add({"mouseup", "1"});
    ASSERT_TRUE(gesture(steps));
    // The node is selected: accent pixels along its left edge.
    auto px = [&](f64 gx, f64 gy) {
        return std::array<int, 2>{header.x0 + int(std::lround(gx * s)), header.y0 + int(std::lround(gy * s))};
    };
    auto outlined = [&](const Picture& p) { return accent_outline(p, px(40, 60), px(40, 100)); };
    EXPECT_TRUE(shown_without_input("node_viewport_after", outlined)) << "the click did not select the node";
    // Saved: F8 is "project-save"; the file is then written again.
    const fs::file_time_type written = fs::last_write_time(project);
    bool saved = false;
    for (int attempt = 0; attempt < 5 && !saved && !program->ended(); ++attempt) {
        display.press_key(window, "F8");
        saved = program_screen::wait_for([&] { return fs::last_write_time(project) != written; }, 10);
    }
    ASSERT_TRUE(saved) << "the project was not saved";
    relvyn::Project_Load_Result r = load(project);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.project->graph->nodes[0]->pos, (std::array<f64, 2>{40, 60})) << "the drag in the viewport moved the node";
    EXPECT_NE(r.project->default_camera->exposed.yaw, yaw_before) << "the drag did not turn the view";
    relvyn::delete_project(r.project);
}

// The Renderer's final render in the window's whole 3D view, refining again after a wheel step over
// it (the camera moved: the accumulation restarts), and a click on File (the pointer resting on it)
// sent with nothing after it: a screenshot taken once the program has drawn three frames from the
// click shows the menu open.
TEST_F(Program_Input, AClickOnFileWhileTheFinalRenderRefinesShowsTheMenuWithinThreeFrames) {
    const std::string project = box->work_dir + "/rendered.relvyn";
    write_project(project, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(start(project)) << (program->ended() ? program->stop().err : "no Damage extension");
    const std::vector<std::array<int, 2>> titles = menu_titles("refining_menu_bar");
    ASSERT_EQ(titles.size(), 4u) << "the menu bar's four titles never showed";
    ASSERT_TRUE(shown_without_input("refining_rendered", rendered, 300)) << "the final render never showed";
    const Picture before = shot("refining_before");
    ASSERT_TRUE(before.ok());
    auto file_open = [&](const Picture& p) { return open_below(p, titles[0][0] + 4, titles[0][0] + 100); };
    ASSERT_FALSE(file_open(before));

    // A wheel step in the middle of the 3D view, two frames of refining after it, then the click.
    std::vector<std::string> wheel = move(before.width / 4, before.height / 2);
    for (const char* s : {"click", "5"}) wheel.emplace_back(s);
    ASSERT_TRUE(gesture(wheel));
    ASSERT_TRUE(drawn->wait(program->end_fd(), 60));
    ASSERT_TRUE(drawn->wait(program->end_fd(), 60));
    // The pointer rests on File for two frames, then the click: pressed and released at once.
    const int file_x = (titles[0][0] + titles[0][1]) / 2;
    std::vector<std::string> onto = move(file_x + 1, BAR_MIDDLE);
    for (const std::string& s : move(file_x, BAR_MIDDLE)) onto.push_back(s);
    ASSERT_TRUE(gesture(onto));
    ASSERT_TRUE(drawn->wait(program->end_fd(), 60));
    ASSERT_TRUE(drawn->wait(program->end_fd(), 60));
    ASSERT_TRUE(gesture({"click", "1"}));
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_TRUE(drawn->wait(program->end_fd(), 60)) << "the program drew only " << frame << " frames after the click";
    const Picture after = shot("refining_file_open");
    ASSERT_TRUE(after.ok());
    if (!file_open(after)) {
        // How late it came, for the failure's message.
        int frames = 3;
        while (frames < 30 && drawn->wait(program->end_fd(), 60) && !file_open(shot("refining_file_late"))) ++frames;
        ADD_FAILURE() << "three frames after the click File's menu was not on screen (it was after " << frames + 1
                      << " or never)";
    }
    // The view still refines behind the menu: the program goes on drawing.
    EXPECT_TRUE(drawn->wait(program->end_fd(), 60));
}

// On slow frames (each frame half a second: the run loop's debug sleep, as the frames of a software
// renderer while a heavy node computes), input sent in one go with a hand's timing does what the hand did:
// - F2 on the selected node, "River1" typed 0.3 s later at 80 ms a letter, Return and F8 (save): the saved
//   node is named "River1" (the first letter went to no field: the name's field opened a frame after F2);
// - a click on Edit, Escape 0.6 s later and a click on File 0.5 s after that: File's menu is open (Escape
//   left Edit's menu open, the pointer reaching File rolled it over to File, and the press shut it);
// - three wheel notches over the node's parameters: the panel has scrolled, and two frames drawn a
//   second later show it at rest (it went on scrolling for seconds).
TEST_F(Program_Input, OnSlowFramesTypingAfterF2EscapeThenAClickAndTheWheelDoWhatTheHandDid) {
    write_config("debug_sleep = 0.4\n");
    const std::string project = box->work_dir + "/slow.relvyn";
    write_project(project, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(start(project)) << (program->ended() ? program->stop().err : "no Damage extension");
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    Box header;
    ASSERT_TRUE(shown_without_input("slow_before", [&](const Picture& p) {
        header = colour_box(p, {c.r, c.g, c.b});
        return header.found();
    }));
    const f64 s = f64(header.x1 - header.x0 + 1) / 500.0;
    auto px = [&](f64 gx, f64 gy) {
        return std::array<int, 2>{header.x0 + int(std::lround(gx * s)), header.y0 + int(std::lround(gy * s))};
    };
    // The node selected by a click on its title: accent pixels along its left edge.
    const auto title = px(100, 68);
    ASSERT_TRUE(quick_click(title[0], title[1]));
    auto outlined = [&](const Picture& p) { return accent_outline(p, px(40, 60), px(40, 100)); };
    ASSERT_TRUE(shown_without_input("slow_selected", outlined)) << "the click did not select the node";

    // F2, the name typed 0.3 s later, Return and the save.
    const fs::file_time_type written = fs::last_write_time(project);
    // (xdotool's "type" takes every argument after it: Return and F8 follow in a call of their own.)
    ASSERT_TRUE(gesture({"key", "F2", "sleep", "0.3", "type", "--delay", "80", "River1"}));
    ASSERT_TRUE(gesture({"key", "Return", "key", "F8"}));
    ASSERT_TRUE(program_screen::wait_for([&] { return fs::last_write_time(project) != written; }, 120))
        << "the project was not saved";
    {
        relvyn::Project_Load_Result r = load(project);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.project->graph->nodes.at(0)->label, "River1");
        relvyn::delete_project(r.project);
    }

    // Edit, Escape, File, with the hand's pauses; the pointer moves to File in steps.
    const std::vector<std::array<int, 2>> titles = menu_titles("slow_menu_bar");
    ASSERT_EQ(titles.size(), 4u) << "the menu bar's four titles never showed";
    const int file_x = (titles[0][0] + titles[0][1]) / 2, edit_x = (titles[1][0] + titles[1][1]) / 2;
    std::vector<std::string> steps = move(edit_x, BAR_MIDDLE);
    for (const char* step : {"sleep", "0.3", "mousedown", "1", "sleep", "0.13", "mouseup", "1", "sleep", "0.6", "key",
                             "Escape", "sleep", "0.5"})
        steps.emplace_back(step);
    for (int i = 1; i <= 4; ++i) {
        for (const std::string& m : move(edit_x + (file_x - edit_x) * i / 4, BAR_MIDDLE)) steps.push_back(m);
        steps.emplace_back("sleep");
        steps.emplace_back("0.05");
    }
    for (const char* step : {"mousedown", "1", "sleep", "0.13", "mouseup", "1"}) steps.emplace_back(step);
    ASSERT_TRUE(gesture(steps));
    auto file_open = [&](const Picture& p) { return open_below(p, titles[0][0] + 4, titles[0][0] + 100); };
    // Open, and still open once every event has acted (the roll-over opened it for a frame, and the press
    // then shut it).
    EXPECT_TRUE(shown_without_input("slow_file_open", file_open, 30)) << "File's menu did not open";
    test_support::let_program_draw(*drawn, program->end_fd(), 2.0);
    EXPECT_TRUE(shown_without_input("slow_file_still_open", file_open, 1)) << "File's menu did not stay open";
    // Escape closes it again.
    ASSERT_TRUE(gesture({"key", "Escape"}));
    EXPECT_TRUE(shown_without_input("slow_file_closed", [&](const Picture& p) { return !file_open(p); }, 30))
        << "Escape left File's menu open";

    // The wheel over the parameters of the selected node, in the panel below the canvas.
    const Picture rest = shot("slow_parameters");
    ASSERT_TRUE(rest.ok());
    const int wheel_x = rest.width * 3 / 4, wheel_y = header.y1 + (rest.height - header.y1) * 2 / 3;
    const int region[4] = {rest.width / 2 + 10, wheel_y - 150, rest.width - 30, std::min(rest.height - 10, wheel_y + 150)};
    auto same_region = [&](const Picture& a, const Picture& b) {
        for (int y = region[1]; y < region[3]; ++y)
            for (int x = region[0]; x < region[2]; ++x)
                if (a.at(x, y) != b.at(x, y)) return false;
        return true;
    };
    steps = move(wheel_x, wheel_y);
    for (const char* step : {"sleep", "0.3", "click", "5", "sleep", "0.05", "click", "5", "sleep", "0.05", "click", "5"})
        steps.emplace_back(step);
    ASSERT_TRUE(gesture(steps));
    ASSERT_TRUE(shown_without_input("slow_wheel_moved", [&](const Picture& p) { return !same_region(rest, p); }, 60))
        << "the wheel did not scroll the parameters";
    // A second of the hand's time after the panel began to move, then two frames in a row.
    test_support::let_program_draw(*drawn, program->end_fd(), 1.0);
    ASSERT_TRUE(drawn->wait(program->end_fd(), 30));
    const Picture first = shot("slow_wheel_first");
    ASSERT_TRUE(drawn->wait(program->end_fd(), 30));
    const Picture second = shot("slow_wheel_second");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(same_region(first, second)) << "the parameters were still scrolling a second after the wheel";
}

// A quick right click on the canvas with its search typed at once, and a link drag, each in one go.
TEST_F(Program_Input, OnTheCanvasARightClickWithItsSearchAndALinkDragEachSentInOneGoAct) {
    const std::string project = box->work_dir + "/canvas.relvyn";
    write_project(project, true, false);
    if (HasFatalFailure()) return;
    // The type the search "cr" adds, and one that its first letter lost would add instead.
    const std::string typed = "cr";
    std::string wanted;
    {
        relvyn::Project_Load_Result l = load(project);
        ASSERT_TRUE(l.ok);
        const auto results = relvyn::ui_graph::node_search_results(registry, l.project->graph, typed);
        const auto without_first = relvyn::ui_graph::node_search_results(registry, l.project->graph, typed.substr(1));
        ASSERT_FALSE(results.empty());
        ASSERT_FALSE(without_first.empty());
        wanted = results[0].info->label;
        ASSERT_NE(without_first[0].info->label, wanted);
        relvyn::delete_project(l.project);
    }
    load_cores(3);
    ASSERT_TRUE(start(project)) << (program->ended() ? program->stop().err : "no Damage extension");
    const qui::Color c = qui::graph::GROUP_COLORS[3];
    Box header;
    ASSERT_TRUE(shown_without_input("canvas_before", [&](const Picture& p) {
        header = colour_box(p, {c.r, c.g, c.b});
        return header.found();
    }));
    const f64 s = f64(header.x1 - header.x0 + 1) / 500.0;
    auto px = [&](f64 gx, f64 gy) {
        return std::array<int, 2>{header.x0 + int(std::lround(gx * s)), header.y0 + int(std::lround(gy * s))};
    };
    // The link's way: the Noise's output row and the Renderer's first input row lie at one height, so the
    // link runs straight between them; before the drag its middle shows the group's body.
    const auto out_pin = px(40 + 110, 60 + 41), in_pin = px(300 + 10, 60 + 41);
    const std::array<int, 2> link_middle{(out_pin[0] + in_pin[0]) / 2, out_pin[1]};
    const Picture before = shot("canvas_rest");
    ASSERT_TRUE(before.ok());

    // A right click on empty canvas in the group's body, the search and Return, in one go.
    const auto at = px(60, 150);
    std::vector<std::string> steps = move(at[0], at[1]);
    for (const char* step : {"mousedown", "3", "mouseup", "3", "key", "--delay", "0"}) steps.emplace_back(step);
    for (char letter : typed) steps.emplace_back(1, letter);
    steps.emplace_back("Return");
    ASSERT_TRUE(gesture(steps));
    // The new node is selected where the menu opened: accent pixels along its left edge from there.
    auto outlined_at = [&](const Picture& p, std::array<int, 2> corner) {
        int n = 0;
        for (int y = corner[1]; y <= corner[1] + int(40 * s) && y < p.height; ++y)
            for (int x = corner[0] - 2; x <= corner[0] + 2; ++x) {
                const auto v = p.at(x, y);
                if (v[2] > v[0] + 60) ++n;
            }
        return n > 10;
    };
    EXPECT_TRUE(shown_without_input("canvas_added", [&](const Picture& p) { return outlined_at(p, at); }))
        << "no new node selected where the menu was opened";

    // A link dragged from the Noise's output onto the Renderer's input, in one go.
    steps = move(out_pin[0], out_pin[1]);
    steps.emplace_back("mousedown");
    steps.emplace_back("1");
    for (int i = 1; i <= 4; ++i) {
        const auto m = move(out_pin[0] + (in_pin[0] - out_pin[0]) * i / 4, out_pin[1]);
        steps.insert(steps.end(), m.begin(), m.end());
    }
    steps.emplace_back("mouseup");
    steps.emplace_back("1");
    ASSERT_TRUE(gesture(steps));
    // The link drawn: its middle differs from the group's body of the picture before.
    auto link_shown = [&](const Picture& p) {
        for (int y = link_middle[1] - 3; y <= link_middle[1] + 3; ++y) {
            const auto v = p.at(link_middle[0], y), b = before.at(link_middle[0], y);
            if (std::abs(v[0] - b[0]) + std::abs(v[1] - b[1]) + std::abs(v[2] - b[2]) > 60) return true;
        }
        return false;
    };
    EXPECT_TRUE(shown_without_input("canvas_linked", link_shown)) << "the dragged link was not made";

    // Saved: the added node where the menu opened, the link from the Noise to the Renderer.
    const fs::file_time_type written = fs::last_write_time(project);
    bool saved = false;
    for (int attempt = 0; attempt < 5 && !saved && !program->ended(); ++attempt) {
        display.press_key(window, "F8");
        saved = program_screen::wait_for([&] { return fs::last_write_time(project) != written; }, 10);
    }
    ASSERT_TRUE(saved) << "the project was not saved";
    // The frame that saved came after the release: the link is still there, not only while it was dragged.
    EXPECT_TRUE(shown_without_input("canvas_saved", link_shown)) << "the link went at the release";
    relvyn::Project_Load_Result r = load(project);
    ASSERT_TRUE(r.ok);
    const auto& nodes = r.project->graph->nodes;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[2]->info->label, wanted);
    EXPECT_NEAR(nodes[2]->pos[0], 60, 4);
    EXPECT_NEAR(nodes[2]->pos[1], 150, 4);
    ASSERT_FALSE(nodes[0]->inputs.empty());
    ASSERT_EQ(nodes[0]->inputs[0]->links.size(), 1u);
    EXPECT_EQ(nodes[0]->inputs[0]->links[0], nodes[1]->outputs.at(0));
    relvyn::delete_project(r.project);
}

}  // namespace
