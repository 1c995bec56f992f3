// The real program with projects, each run from a fresh folder with its window on an X server of its
// own: the project named on the command line is opened and recorded among the recent projects; the
// recovery autosave writes the open graph; a clean end removes the recovery file and a killed run leaves
// it, so that the next start offers it, loads it as unsaved work and asks to save it at the end (the
// save dialog is a stand-in `zenity`); a device lost on purpose (a probe) shows the fatal-error box, exits
// with 1 and leaves the recovery file with the last edit; under a file-size limit the autosave's failure is
// said on screen and the program runs on; a start as another user beside another owner's
// FIFO lock offers the file and keeps its work in the next slot; and the batch conversion to read-only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/recovery_files.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/locked_folder.h"
#include "program_screen.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Result;
using test_support::Program_Sandbox;

// Projects are made and read in the test with the program's own project code and node types.
class Program_Projects : public ::testing::Test {
protected:
    graph::Registry registry;

    void SetUp() override {
        relvyn::nodes::register_node_types(&registry);
        relvyn::project_environment() = relvyn::Project_Environment{};
        relvyn::project_environment().registry = &registry;
    }
    void TearDown() override {
        relvyn::project_environment() = relvyn::Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
    }

    // A project file with `nodes` Noise nodes.
    std::string project_bytes(int nodes) {
        relvyn::Project* p = relvyn::new_project_with_graph();
        // A small terrain (its nodes compute 128 x 128 texels): the run is not about the terrain.
        p->settings.terrain_size_in_meters = 128;
        p->settings.planet_resolution = 128;
        auto type = registry.node_string_type_map.at("Node_Heightmap_Noise");
        for (int i = 0; i < nodes; ++i) graph::add_node_without_selecting(p->graph, graph::new_node(&registry, type));
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::string out(bytes.begin(), bytes.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(p);
        return out;
    }

    // A project of `nodes` Noise nodes as "scene.relvyn" in the sandbox's working folder; its path.
    std::string write_scene(const Program_Sandbox& box, int nodes) {
        const std::string path = box.work_dir + "/scene.relvyn";
        std::ofstream(path, std::ios::binary) << project_bytes(nodes);
        return path;
    }

    // What a project file holds: its graph as the graph writer puts it, and its read-only setting.
    struct Contents {
        bool ok = false;
        std::string graph;
        bool read_only = false;
        usize nodes = 0;
    };
    Contents contents(const std::string& path) {
        const std::string bytes = test_support::read_whole_file(path);
        relvyn::Project_Load_Result r = relvyn::load_project_from_bytes(
            std::span<const u8>(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
        if (!r.ok) return {};
        Contents c{true, {}, r.project->settings.read_only, r.project->graph->nodes.size()};
        qse::Writer w = qse::make_writer(core::heap_allocator());
        graph::Graph_Context* g = r.project->graph;
        graph::dump_graph(&w, g->registry, g->nodes, g->groups, g->notes);
        const std::span<const u8> body = qse::writer_bytes(&w);
        c.graph.assign(body.begin(), body.end());
        qse::destroy_writer(&w);
        relvyn::delete_project(r.project);
        return c;
    }

    // Kills a running copy that owns slot 0: its recovery file is there with `nodes` nodes, and its lock is
    // free for the next start.
    void kill_leaving_first_slot(test_support::Running_Program& program, const Program_Sandbox& box, usize nodes) {
        program.signal(SIGKILL);
        EXPECT_EQ(program.wait().signal, SIGKILL);
        EXPECT_EQ(contents(box.app_dir + "/recovery.relvyn-recover").nodes, nodes);
        relvyn::Recovery_Slot slot;
        EXPECT_EQ(relvyn::lock_recovery_slot(box.app_dir, 0, slot), relvyn::Slot_Lock::Taken);
        relvyn::unlock_recovery_slot(box.app_dir, slot);
    }
};

std::string logs(const Program_Sandbox& box) { return test_support::sandbox_logs(box); }

// The settings file's recent projects, in order (quotes taken off).
std::vector<std::string> recent_projects(const Program_Sandbox& box) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : test_support::split_lines(test_support::read_whole_file(box.app_dir + "/config.ini"))) {
        if (line.starts_with('[')) inside = line == "[Recent Projects]";
        if (!inside || !line.starts_with("project")) continue;
        std::string value = line.substr(line.find(" = ") + 3);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        out.push_back(value);
    }
    return out;
}

bool wait_for(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        usleep(50000);
    }
    return condition();
}

// A started program with its window on `display`.
struct Shown_Program {
    std::unique_ptr<test_support::Running_Program> program;
    unsigned long window = 0;
};
// Another copy's window already on the display (`known`) is not this one's.
Shown_Program start_shown(Program_Sandbox& box, const Private_Display& display, const std::vector<std::string>& args,
                          const std::vector<unsigned long>& known = {}) {
    box.set_env("DISPLAY", display.name());
    // Woken by each window change or by the program's end, never by a clock.
    test_support::Window_Changes changes(display);
    EXPECT_TRUE(changes.ready());
    Shown_Program s;
    s.program = box.start(args, 300);
    for (;;) {
        for (unsigned long w : display.find_windows(test_support::PROGRAM_WINDOW_NAME))
            if (s.window == 0 && std::find(known.begin(), known.end(), w) == known.end()) s.window = w;
        if (s.window != 0 || s.program->ended()) break;
        // Without a pidfd (a kernel older than 5.3) the end is noticed at the next look.
        const bool changed = changes.wait(s.program->end_fd(), s.program->end_fd() < 0 ? 0.1 : 240);
        if (!changed && s.program->end_fd() >= 0) break;
    }
    return s;
}

// Projects read so far in the sandbox's runs (the built-in default project of each start among them).
usize projects_read(const Program_Sandbox& box) {
    const std::string log = test_support::sandbox_logs(box);
    usize n = 0;
    for (usize at = log.find("] load project\n"); at != std::string::npos; at = log.find("] load project\n", at + 1)) ++n;
    return n;
}

// A start without a named project that loads the `offers` left files it offers: Return chooses "Load"
// each time, pressed again until its effect is seen (a frame of a loaded machine may take a while).
Shown_Program start_loading_offers(Program_Sandbox& box, const Private_Display& display, usize offers) {
    const usize read_before_start = projects_read(box);
    Shown_Program run = start_shown(box, display, {});
    if (run.window == 0) return run;
    // The log thread has written the start-up's lines, the built-in default project's load among them.
    EXPECT_TRUE(wait_for([&] { return projects_read(box) > read_before_start; }, 60));
    const usize before_loads = projects_read(box);
    for (usize i = 0; i < 20 * offers && projects_read(box) < before_loads + offers; ++i) {
        EXPECT_TRUE(display.press_key(run.window, "Return"));
        const usize seen = projects_read(box);
        wait_for([&] { return projects_read(box) > seen; }, 5);
    }
    EXPECT_EQ(projects_read(box), before_loads + offers);
    return run;
}

// The settings file of a run: the autosave interval, no start-up window, this version's notes seen, F5,
// F6 and F7 bound to "select-all", "copy" and "paste" for edits by key, and `general`'s lines.
void write_config(const Program_Sandbox& box, int autosave_interval, std::string_view general = "") {
    std::ofstream(box.app_dir + "/config.ini")
        << "[General]\nrecovery_autosave_interval = " << autosave_interval << "\nshow_startup = false\nversion = "
        << relvyn::version_string() << "\n" << general << "\n[Shortcuts]\nF5 = select-all\nF6 = copy\nF7 = paste\n";
}

// An edit that adds nodes: on the graph panel (the upper right of the layout) every node is selected and
// copied, then pasted `pastes` times. Each input waits until the program has performed it (frames drawn
// after it, the program woken when it went idle), so the edit has been made when this returns (its undo
// snapshot may still wait for the input to rest). With `wait_for_last` false the last paste is only
// pressed (a program that stops drawing because of it).
void edit_graph(const Private_Display& display, const Shown_Program& run, int pastes = 1, bool wait_for_last = true) {
    const test_support::X_Window_Info info = display.window_info(run.window);
    test_support::Frame_Pointer pointer(display, run.window, run.program->end_fd());
    EXPECT_TRUE(pointer.click(info.width * 3 / 4, info.height / 4));
    std::vector<const char*> keys = {"F5", "F6"};
    for (int i = 0; i < pastes; ++i) keys.push_back("F7");
    for (usize i = 0; i < keys.size(); ++i) {
        if (i + 1 == keys.size() && !wait_for_last) {
            EXPECT_TRUE(display.press_key(run.window, keys[i]));
        } else {
            EXPECT_TRUE(pointer.key(keys[i])) << keys[i];
        }
    }
}

// The end of what a running program has written so far, for a failure's message.
std::string output_tail(const test_support::Running_Program& program) {
    const std::string out = program.output_so_far();
    return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
}

// The mean of a picture's channels (0 to 255); -1 for a picture that could not be read.
double mean_brightness(const program_screen::Picture& p) {
    if (!p.ok()) return -1;
    double sum = 0;
    for (unsigned char c : p.rgb) sum += c;
    return sum / double(p.rgb.size());
}

// Runs whose dialogs are drawn: Mesa's software driver then keeps two small allocations past its
// unloading, which the leak check reports without a module name that a suppression could match; the
// shell's procedures are checked for leaks in-process.
void without_leak_check(Program_Sandbox& box) {
    const char* asan = getenv("ASAN_OPTIONS");
    box.set_env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
}

TEST_F(Program_Projects, TheNamedProjectIsOpenedItsEditAutosavedAndASaveRemovesTheRecoveryFile) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 1);
    const std::string scene = write_scene(box, 3);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";

    Shown_Program run = start_shown(box, display, {"--empty", scene});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // The edit (every node copied and pasted) reaches the recovery file within its interval.
    edit_graph(display, run);
    EXPECT_TRUE(wait_for([&] { return contents(recovery).nodes == 6; }, 240)) << output_tail(*run.program);
    const Contents autosaved = contents(recovery);
    EXPECT_EQ(autosaved.nodes, 6u);

    // Ctrl+S writes the project into its file, and nothing is left to recover: the file goes.
    for (int i = 0; i < 20 && contents(scene).nodes != 6; ++i) {
        display.press_key(run.window, "ctrl+s");
        wait_for([&] { return contents(scene).nodes == 6; }, 5);
    }
    EXPECT_EQ(contents(scene).graph, autosaved.graph);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(recovery); }, 30));
    EXPECT_NE(logs(box).find("] Removed exe://recovery.relvyn-recover\n"), std::string::npos);

    // Nothing unsaved: SIGTERM ends the run as the window's close would, without a question.
    run.program->signal(SIGTERM);
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(recovery));
    const std::vector<std::string> recent = recent_projects(box);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.back(), scene);
    // The recovery file is never among them.
    for (const std::string& p : recent) EXPECT_EQ(p.find("recovery"), std::string::npos) << p;
}

// Two copies with edits that no autosave has written, ended with their display (the X server's end): each
// writes its edit into its own recovery file and exits with 1. The next start offers both, one after the
// other; the last one loaded is unsaved work, so the end asks to save it (the save dialog is a stand-in
// `zenity`), while the other stays in its file for a later start.
TEST_F(Program_Projects, TwoCopiesEndedWithTheirDisplayKeepTheirEditsAndTheNextStartOffersBoth) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    // No autosave within the runs: only the end can write the recovery files.
    write_config(box, 3600, "dialog_provider = zenity\n");
    without_leak_check(box);
    const std::string scene = write_scene(box, 2);
    const std::string first_file = box.app_dir + "/recovery.relvyn-recover";
    const std::string second_file = box.app_dir + "/recovery-2.relvyn-recover";
    // The save dialog's stand-in chooses a file and records how it was asked.
    const std::string chosen = box.work_dir + "/rescued.relvyn";
    const std::string calls = box.root + "/zenity-calls.txt";
    box.add_tool("zenity", "if [ \"$1\" = \"--version\" ]; then echo 'zenity 3.0'; exit 0; fi\n"
                           "echo \"$*\" >> '" + calls + "'\n"
                           "echo '" + chosen + "'\n");

    // 1. Two copies of one installation, each with an edit of its own (4 and 6 nodes).
    {
        Private_Display display;
        ASSERT_TRUE(display.ready()) << display.failure();
        Shown_Program first = start_shown(box, display, {scene});
        ASSERT_NE(first.window, 0u) << first.program->stop().err;
        edit_graph(display, first, 1);
        Shown_Program second = start_shown(box, display, {scene}, {first.window});
        ASSERT_NE(second.window, 0u) << second.program->stop().err;
        edit_graph(display, second, 2);
        ASSERT_FALSE(fs::exists(first_file));
        ASSERT_FALSE(fs::exists(second_file));
        display.end();
        const std::pair<Shown_Program*, const char*> ends[] = {{&first, "recovery.relvyn-recover"},
                                                                {&second, "recovery-2.relvyn-recover"}};
        for (const auto& [run, file] : ends) {
            const Program_Result& r = run->program->wait();
            EXPECT_EQ(r.exit_code, 1) << r.err;
            const std::string said = "The connection to the display was lost; the unsaved work is in ";
            EXPECT_NE(r.err.find(said + box.app_dir + "/" + file + "\n"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(contents(first_file).nodes, 4u);
    EXPECT_EQ(contents(second_file).nodes, 6u);

    // 2. The next start offers both; Return chooses "Load" each time.
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Shown_Program run = start_loading_offers(box, display, 2);
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_FALSE(HasFailure()) << "the two recovery files were not loaded";
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    EXPECT_TRUE(display.screenshot(run.window, shots + "/second_recovery_file_loaded.png"));
    // The end asks to save the loaded work; Return chooses "Save", which asks for a file name.
    run.program->signal(SIGTERM);
    for (int i = 0; i < 20 && !run.program->ended(); ++i) {
        wait_for([&] { return run.program->ended(); }, 3);
        if (!run.program->ended()) display.press_key(run.window, "Return");
    }
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.timed_out);

    const std::string asked = test_support::read_whole_file(calls);
    EXPECT_NE(asked.find("--title=Save Project File"), std::string::npos) << asked;
    EXPECT_NE(asked.find("--save"), std::string::npos) << asked;
    // Whichever came second was saved, its recovery file removed; the other stays for a later start.
    const Contents rescued = contents(chosen);
    ASSERT_TRUE(rescued.ok);
    ASSERT_TRUE(rescued.nodes == 4 || rescued.nodes == 6) << rescued.nodes;
    const std::string saved_file = rescued.nodes == 4 ? first_file : second_file;
    const std::string other_file = rescued.nodes == 4 ? second_file : first_file;
    EXPECT_FALSE(fs::exists(saved_file));
    EXPECT_EQ(contents(other_file).nodes, rescued.nodes == 4 ? 6u : 4u);
    const std::vector<std::string> recent = recent_projects(box);
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.back(), chosen);
}

// Two copies of one installation on one project, each with an edit of its own: each autosaves into its
// own recovery file and leaves the other's alone. One saves; the other's save over the file it did not
// write asks first, and "Replace" (Return) replaces it. The first copy then quits (nothing unsaved in it)
// and the second, edited again, is killed: its recovery file is there with that edit, free for the next
// start to offer.
TEST_F(Program_Projects, TwoCopiesOfOneProjectKeepTheirOwnRecoveryFilesAndASaveOverTheOthersAsksFirst) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 1);
    without_leak_check(box);
    const std::string scene = write_scene(box, 2);
    const std::string first_file = box.app_dir + "/recovery.relvyn-recover";
    const std::string second_file = box.app_dir + "/recovery-2.relvyn-recover";
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);

    Shown_Program a = start_shown(box, display, {scene});
    ASSERT_NE(a.window, 0u) << a.program->stop().err;
    edit_graph(display, a, 1);
    ASSERT_TRUE(wait_for([&] { return contents(first_file).nodes == 4; }, 240));
    Shown_Program b = start_shown(box, display, {scene}, {a.window});
    ASSERT_NE(b.window, 0u) << b.program->stop().err;
    edit_graph(display, b, 2);
    ASSERT_TRUE(wait_for([&] { return contents(second_file).nodes == 6; }, 240));
    EXPECT_EQ(contents(first_file).nodes, 4u);

    // The second copy saves: its recovery file goes, the first copy's stays.
    for (int i = 0; i < 20 && contents(scene).nodes != 6; ++i) {
        display.press_key(b.window, "ctrl+s");
        wait_for([&] { return contents(scene).nodes == 6; }, 5);
    }
    ASSERT_EQ(contents(scene).nodes, 6u);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(second_file); }, 30));
    EXPECT_EQ(contents(first_file).nodes, 4u);

    // The first copy's save asks before it replaces what the second saved: its log says so, and the
    // question dims the window behind it.
    EXPECT_EQ(display.tool({"xdotool", "windowraise", test_support::window_id_text(a.window)}).exit_code, 0);
    const std::string picture = shots + "/changed_file_question.png";
    const auto brightness = [&] {
        return display.screenshot(a.window, picture) ? mean_brightness(program_screen::read_png(picture)) : -1.0;
    };
    const double before = brightness();
    const auto asked = [&] {
        return a.program->output_so_far().find("] The project file " + scene + " changed on the disk") !=
               std::string::npos;
    };
    for (int i = 0; i < 20 && !asked(); ++i) {
        display.press_key(a.window, "ctrl+s");
        wait_for(asked, 5);
    }
    ASSERT_TRUE(asked()) << "no question before the save over the other copy's file";
    EXPECT_TRUE(wait_for([&] { return brightness() < before * 0.7; }, 60)) << "the question was not drawn";
    EXPECT_EQ(contents(scene).nodes, 6u);
    display.press_key(a.window, "Return");
    EXPECT_TRUE(wait_for([&] { return contents(scene).nodes == 4; }, 240));
    EXPECT_TRUE(wait_for([&] { return !fs::exists(first_file); }, 30));

    // Edited again, the first copy autosaves; the second copy's quit leaves that file alone.
    edit_graph(display, a, 1);
    ASSERT_TRUE(wait_for([&] { return contents(first_file).nodes == 8; }, 240));
    b.program->signal(SIGTERM);
    EXPECT_EQ(b.program->wait().exit_code, 0) << b.program->wait().err;
    EXPECT_EQ(contents(first_file).nodes, 8u);
    kill_leaving_first_slot(*a.program, box, 8);
}

// A device lost while the project has an edit that no autosave has written (the probe loses it on purpose
// once the pasted nodes are in the graph): the fatal-error box says why before the window goes, the run
// exits with 1, and the recovery file is there with the edit, for the next start to offer.
TEST_F(Program_Projects, ALostDeviceShowsTheFatalErrorBoxExitsWith1AndKeepsTheEditInTheRecoveryFile) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_DEVICE_LOSS_PROBE);
    ASSERT_TRUE(box.ready());
    // No autosave within the run: only the end can write the recovery file.
    write_config(box, 3600);
    const std::string scene = write_scene(box, 2);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    // The message box draws with the X server's core fonts (as for the program's dialogs).
    without_leak_check(box);

    Shown_Program run = start_shown(box, display, {"4", scene});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    // The edit: every node selected, copied and pasted on the graph panel; the window draws nothing once the
    // paste has lost the device.
    edit_graph(display, run, 1, false);
    // The box, looked at and answered; then the end.
    test_support::Window_Changes changes(display);
    std::vector<unsigned long> boxes;
    for (int i = 0; i < 240 && boxes.empty() && !run.program->ended(); ++i) {
        boxes = display.find_windows("^Fatal Error$");
        if (boxes.empty()) changes.wait(run.program->end_fd(), 1);
    }
    ASSERT_FALSE(boxes.empty()) << run.program->stop().err;
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    EXPECT_TRUE(display.screenshot(boxes.front(), shots + "/device_lost_box.png"));
    EXPECT_FALSE(run.program->ended()) << "the window went before the box was answered";
    display.press_key(boxes.front(), "Return");
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("A fatal error occurred:\nRendering failed: The renderer could not present a frame"),
              std::string::npos)
        << r.err;
    const Contents kept = contents(recovery);
    ASSERT_TRUE(kept.ok) << "no recovery file";
    EXPECT_EQ(kept.nodes, 4u);
    EXPECT_EQ(contents(scene).nodes, 2u);
    const std::string log = logs(box);
    EXPECT_NE(log.find("] Wrote exe://recovery.relvyn-recover for the next start\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("] Removed exe://recovery.relvyn-recover"), std::string::npos);
}

// SIGINT, SIGTERM and SIGHUP each write the edit that no autosave has written into the recovery file
// first (it is taken away after each, to see the next write it again). SIGINT and SIGTERM then ask the
// save question as the window's close does, so the program goes on; SIGHUP ends it with 129 and keeps
// the file.
TEST_F(Program_Projects, SignalsThatEndTheRunWriteTheEditFirstAndAHangupEndsWith129) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 3600);
    without_leak_check(box);
    const std::string scene = write_scene(box, 2);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";

    Shown_Program run = start_shown(box, display, {scene});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    edit_graph(display, run);
    ASSERT_FALSE(fs::exists(recovery));
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        run.program->signal(number);
        EXPECT_TRUE(wait_for([&] { return contents(recovery).nodes == 4; }, 240));
        EXPECT_FALSE(run.program->ended());
        fs::remove(recovery);
    }
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    EXPECT_TRUE(display.screenshot(run.window, shots + "/save_question_after_sigterm.png"));
    run.program->signal(SIGHUP);
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, relvyn::HANGUP_EXIT_CODE) << r.err;
    EXPECT_EQ(contents(recovery).nodes, 4u);
    EXPECT_EQ(contents(scene).nodes, 2u);
    const std::string log = logs(box);
    EXPECT_NE(log.find("] Received SIGHUP\n"), std::string::npos);
    EXPECT_EQ(log.find("] Removed exe://recovery.relvyn-recover"), std::string::npos);
}

// A file-size limit (`ulimit -f`, a batch system's) lowered to 4 KiB under the running program, below the
// size of its project with the edit: the autosave's write fails, and the notice says so on screen (its
// "Ok" drawn) while the program runs on and writes no cut-off recovery file. Once the limit is
// lifted the next autosave writes the edit, and SIGHUP ends the run with 129, the file kept.
TEST_F(Program_Projects, UnderAFileSizeLimitTheAutosaveFailsAndSaysSoAndTheProgramRunsOn) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 1);
    without_leak_check(box);
    const std::string scene = write_scene(box, 2);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    constexpr rlim_t limit_bytes = 4096;
    ASSERT_GT(project_bytes(4).size(), limit_bytes) << "the edited project would fit under the limit";

    Shown_Program run = start_shown(box, display, {scene});
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    const std::string picture = shots + "/autosave_failure_notice.png";
    // The notice in the middle of the window: its warning icon's yellow (which nothing else of this window
    // shows) beside its "Ok" (a screenshot takes a while: the wait counts time, not looks).
    const auto notice_shown = [&] {
        for (const double end = test_support::monotonic_seconds() + 120; test_support::monotonic_seconds() < end;) {
            if (display.screenshot(run.window, picture)) {
                const program_screen::Picture p = program_screen::read_png(picture);
                int yellow = 0;
                for (int y = std::max(p.height / 2 - 200, 0); y < std::min(p.height / 2 + 200, p.height); ++y)
                    for (int x = std::max(p.width / 2 - 300, 0); x < std::min(p.width / 2 + 300, p.width); ++x)
                        yellow += program_screen::near_colour(p.at(x, y), qui::Color{244, 195, 85, 255}, 8);
                if (yellow >= 200 && program_screen::accent_button_shown(p)) return true;
            }
            usleep(200000);
        }
        return false;
    };
    const rlimit limited{limit_bytes, RLIM_INFINITY};
    ASSERT_EQ(prlimit(run.program->pid(), RLIMIT_FSIZE, &limited, nullptr), 0) << std::strerror(errno);

    edit_graph(display, run);
    const auto failed = [&] {
        return run.program->output_so_far().find("] Could not write the recovery file exe://recovery.relvyn-recover: "
                                                 "writing the temporary file failed: File too large\n") !=
               std::string::npos;
    };
    ASSERT_TRUE(wait_for(failed, 240)) << output_tail(*run.program);
    EXPECT_TRUE(notice_shown()) << "the notice was not drawn";
    if (run.program->ended()) {
        const Program_Result& r = run.program->wait();
        FAIL() << "the program ended (" << r.exit_code << ", signal " << r.signal << "): " << r.err << "\n"
               << output_tail(*run.program);
    }
    EXPECT_FALSE(fs::exists(recovery));

    const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(run.program->pid(), RLIMIT_FSIZE, &lifted, nullptr), 0) << std::strerror(errno);
    EXPECT_TRUE(wait_for([&] { return contents(recovery).nodes == 4; }, 240)) << output_tail(*run.program);
    run.program->signal(SIGHUP);
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, relvyn::HANGUP_EXIT_CODE) << r.err;
    EXPECT_EQ(contents(recovery).nodes, 4u);
    EXPECT_EQ(contents(scene).nodes, 2u);
}

// A signal while a file dialog is open: the edit is in the recovery file before the dialog opens, and the
// signal closes the dialog as its Cancel would and is then acted on. First with GTK's chooser in the
// program's process: SIGHUP ends the run with 129, the file kept. The next start offers that edit and
// loads it (Return); edited again, Save As opens a stand-in `zenity` nobody answers, and SIGTERM ends the
// tool and asks the quit question while the program goes on; a SIGKILL then loses nothing.
TEST_F(Program_Projects, ASignalWhileAFileDialogIsOpenClosesItAndTheEditIsKept) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    without_leak_check(box);
    const std::string scene = write_scene(box, 2);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    const auto logged = [&](const std::string& line) { return logs(box).find(line) != std::string::npos; };
    const std::string written_before = "] Wrote exe://recovery.relvyn-recover before the file dialog\n";

    // 1. GTK's chooser (GTK 3 is one of the program's dependencies), SIGHUP.
    {
        write_config(box, 3600, "dialog_provider = gtk3\n");
        Private_Display display;
        ASSERT_TRUE(display.ready()) << display.failure();
        Shown_Program run = start_shown(box, display, {scene});
        ASSERT_NE(run.window, 0u) << run.program->stop().err;
        edit_graph(display, run);
        ASSERT_FALSE(fs::exists(recovery));
        EXPECT_TRUE(display.press_key(run.window, "ctrl+shift+s"));
        EXPECT_TRUE(wait_for([&] { return !display.find_windows("^Save Project File$").empty(); }, 120))
            << output_tail(*run.program);
        EXPECT_TRUE(wait_for([&] { return logged(written_before); }, 30)) << logs(box);
        EXPECT_EQ(contents(recovery).nodes, 4u);
        run.program->signal(SIGHUP);
        // Within a few seconds on an idle machine; generous for a loaded one and a sanitized build.
        EXPECT_TRUE(wait_for([&] { return run.program->ended(); }, 60)) << output_tail(*run.program);
        const Program_Result& r = run.program->wait();
        EXPECT_EQ(r.exit_code, relvyn::HANGUP_EXIT_CODE) << r.err;
        EXPECT_EQ(contents(recovery).nodes, 4u);
        EXPECT_EQ(contents(scene).nodes, 2u);
    }

    // 2. The edit offered and loaded; a dialog tool, SIGTERM, then SIGKILL.
    const std::string tool_pid = box.root + "/zenity.pid";
    box.add_tool("zenity", "if [ \"$1\" = \"--version\" ]; then echo 'zenity 3.0'; exit 0; fi\n"
                           "echo $$ > '" + tool_pid + "'\n"
                           "exec sleep 600\n");
    write_config(box, 3600, "dialog_provider = zenity\n");
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Shown_Program run = start_loading_offers(box, display, 1);
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_FALSE(HasFailure()) << "the left edit was not loaded";
    edit_graph(display, run);
    EXPECT_TRUE(display.press_key(run.window, "ctrl+shift+s"));
    EXPECT_TRUE(wait_for([&] { return fs::exists(tool_pid); }, 120)) << output_tail(*run.program);
    EXPECT_TRUE(wait_for([&] { return logged(written_before); }, 30)) << logs(box);
    EXPECT_EQ(contents(recovery).nodes, 8u);
    pid_t tool = 0;
    std::ifstream(tool_pid) >> tool;
    ASSERT_GT(tool, 0);
    // The question dims the window behind it.
    const std::string picture = shots + "/quit_question_after_sigterm_in_dialog.png";
    const auto brightness = [&] {
        return display.screenshot(run.window, picture) ? mean_brightness(program_screen::read_png(picture)) : -1.0;
    };
    const double before = brightness();
    run.program->signal(SIGTERM);
    // The tool is ended (and reaped) within a second or so; the program goes on and asks its question.
    EXPECT_TRUE(wait_for([&] { return ::kill(tool, 0) != 0; }, 30)) << "the dialog tool was not ended";
    EXPECT_TRUE(wait_for([&] { return logged("] Received SIGTERM\n"); }, 60)) << logs(box);
    EXPECT_TRUE(wait_for([&] { return brightness() < before * 0.7; }, 60)) << "the quit question was not drawn";
    EXPECT_FALSE(run.program->ended());
    kill_leaving_first_slot(*run.program, box, 8);
}

// The sandbox's runs as the user nobody (the test runs as root): the sandbox's folders become that user's,
// and a stand-in started in the program's place drops to that user and starts the program.
void run_as_nobody(Program_Sandbox& box) {
    for (const std::string* folder : {&box.root, &box.app_dir, &box.work_dir, &box.home_dir, &box.data_dir, &box.bin_dir})
        EXPECT_EQ(chown(folder->c_str(), 65534, 65534), 0) << *folder;
    // The shared shader cache is root's: the runs keep one of their own.
    box.set_env("MESA_SHADER_CACHE_DIR", box.home_dir + "/shader-cache");
    const std::string program = box.program;
    box.program = box.add_tool("relvyn-as-nobody", "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- '" +
                                                       program + "' \"$@\"\n");
}

// The first slot's lock file is another owner's FIFO, which the user may read and not write, and the
// other owner's recovery file beside it holds work: a start as that user shows its window, offers the file
// (Return loads it) and keeps the work in the next slot, in a file of its own under a lock of its own, where
// the work's next edit goes.
TEST_F(Program_Projects, BesideAnotherOwnersFifoLockAStartOffersTheWorkAndKeepsItInTheNextSlot) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 3600);
    without_leak_check(box);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    std::ofstream(recovery, std::ios::binary) << project_bytes(3);
    ASSERT_EQ(mkfifo((recovery + ".lock").c_str(), 0644), 0);
    run_as_nobody(box);

    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Shown_Program run = start_loading_offers(box, display, 1);
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_FALSE(HasFailure()) << "the offer was not loaded";
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    EXPECT_TRUE(display.screenshot(run.window, shots + "/fifo_lock_offer_loaded.png"));
    const std::string log = logs(box);
    EXPECT_NE(log.find("] The lock of " + recovery + " cannot be used (" + recovery +
                       ".lock: not a regular file); the file is offered without it\n"),
              std::string::npos)
        << log;
    // The work is in the second slot now, whose lock the running copy holds.
    const std::string next = box.app_dir + "/recovery-2.relvyn-recover";
    EXPECT_TRUE(wait_for([&] { return contents(next).nodes == 3; }, 30));
    EXPECT_FALSE(fs::exists(recovery));
    struct stat st {};
    EXPECT_EQ(stat(next.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    relvyn::Recovery_Slot probe;
    EXPECT_EQ(relvyn::lock_recovery_slot(box.app_dir, 1, probe), relvyn::Slot_Lock::Busy);
    // An edit (every node copied and pasted), then a hang-up, which writes it there for the next start.
    edit_graph(display, run, 1);
    run.program->signal(SIGHUP);
    const Program_Result& r = run.program->wait();
    EXPECT_EQ(r.exit_code, 129) << r.err;
    EXPECT_EQ(contents(next).nodes, 6u);
}

// The error icon of the dialog box ("popup_error", a red disc of (255, 85, 85)) in the middle of the picture,
// where the dialog box is centred: the recovery offer's warning icon is yellow.
bool error_icon_shown(const program_screen::Picture& p) {
    if (!p.ok()) return false;
    int red = 0;
    for (int y = std::max(p.height / 2 - 200, 0); y < std::min(p.height / 2 + 200, p.height); ++y)
        for (int x = std::max(p.width / 2 - 300, 0); x < std::min(p.width / 2 + 300, p.width); ++x)
            red += program_screen::near_colour(p.at(x, y), qui::Color{255, 85, 85, 255}, 3);
    return red >= 400;
}

// Another user's left file that the user may not read (root's, mode 0600) in the user's own folder, where
// the user may remove files: each start as that user offers it, and "Load" (Return) says why it failed
// (screenshots unreadable_left_file_error_<start>.png); "Okay" (Return) opens the named project, whose
// frames run past the autosave's interval with nothing unsaved, and SIGTERM ends the run without a
// question. The file is there with its bytes and its owner after each run, nothing is removed, and the next
// start offers it again.
TEST_F(Program_Projects, AnotherUsersUnreadableLeftFileStaysAfterAFailedLoadAndIsOfferedAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    write_config(box, 1);
    without_leak_check(box);
    const std::string scene = write_scene(box, 3);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    std::ofstream(recovery, std::ios::binary) << project_bytes(2);
    ASSERT_EQ(chmod(recovery.c_str(), 0600), 0);
    const std::string bytes = test_support::read_whole_file(recovery);
    run_as_nobody(box);
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    const std::string failed =
        "] Failed to load project exe://recovery.relvyn-recover -- Failed to load file: Permission denied\n";
    const auto failed_loads = [&] {
        const std::string log = logs(box);
        usize n = 0;
        for (usize at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++n;
        return n;
    };

    for (usize start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Private_Display display;
        ASSERT_TRUE(display.ready()) << display.failure();
        Shown_Program run = start_shown(box, display, {scene});
        ASSERT_NE(run.window, 0u) << run.program->stop().err;
        // "Load", pressed again until the offer has taken it (a frame of a loaded machine may take a while).
        for (int i = 0; i < 20 && failed_loads() < start; ++i) {
            EXPECT_TRUE(display.press_key(run.window, "Return"));
            wait_for([&] { return failed_loads() >= start; }, 5);
        }
        ASSERT_EQ(failed_loads(), start) << output_tail(*run.program);
        // The error replaces the offer in a later frame.
        test_support::Frame_Pointer pointer(display, run.window, run.program->end_fd());
        const std::string picture = shots + "/unreadable_left_file_error_" + std::to_string(start) + ".png";
        EXPECT_TRUE(pointer.until([&] {
            return display.screenshot(run.window, picture) && error_icon_shown(program_screen::read_png(picture));
        }, 60)) << "the error was not drawn";
        // "Okay": the named project opens.
        const usize read_before = projects_read(box);
        for (int i = 0; i < 20 && projects_read(box) == read_before; ++i) {
            EXPECT_TRUE(display.press_key(run.window, "Return"));
            wait_for([&] { return projects_read(box) > read_before; }, 5);
        }
        ASSERT_GT(projects_read(box), read_before) << output_tail(*run.program);
        // Frames with the project open over more than the autosave's interval: it finds nothing unsaved.
        const double until = test_support::monotonic_seconds() + 3;
        EXPECT_TRUE(pointer.until([&] { return test_support::monotonic_seconds() > until; }, 120));
        run.program->signal(SIGTERM);
        const Program_Result& r = run.program->wait();
        EXPECT_EQ(r.exit_code, 0) << r.err;

        EXPECT_EQ(test_support::read_whole_file(recovery), bytes);
        struct stat st {};
        ASSERT_EQ(stat(recovery.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(logs(box).find("] Removed "), std::string::npos) << logs(box);
        EXPECT_FALSE(fs::exists(box.app_dir + "/recovery-2.relvyn-recover"));
    }
}

// The visible dialogs that are transient for `owner`: the questions a dialog asks over itself (not the
// popup of its name field's completion, which is transient for it as well).
std::vector<unsigned long> dialogs_transient_for(const Private_Display& display, unsigned long owner) {
    const std::string names_owner = "window id # " + test_support::window_id_text(owner) + "\n";
    std::vector<unsigned long> out;
    for (unsigned long w : display.find_windows("")) {
        if (display.property(w, "WM_TRANSIENT_FOR").ends_with(names_owner) &&
            display.property(w, "_NET_WM_WINDOW_TYPE").ends_with("= _NET_WM_WINDOW_TYPE_DIALOG\n")) {
            out.push_back(w);
        }
    }
    return out;
}

// Save As on the name of a file that exists: GTK's chooser, given its whole path and Return (its Save),
// asks in a window of its own whether to replace the file. The chooser once that question is open, else 0.
unsigned long open_replace_question(const Private_Display& display, const Shown_Program& run,
                                    const std::string& existing) {
    EXPECT_TRUE(display.press_key(run.window, "ctrl+shift+s"));
    std::vector<unsigned long> choosers;
    wait_for([&] { return !(choosers = display.find_windows("^Save Project File$")).empty(); }, 120);
    if (choosers.empty()) return 0;
    const unsigned long chooser = choosers.front();
    // The name field has the keyboard focus.
    EXPECT_TRUE(display.press_key(chooser, "ctrl+a"));
    EXPECT_EQ(display.tool({"xdotool", "type", "--delay", "20", existing}).exit_code, 0);
    // The first Return may only close the completion's popup of the name field: pressed again when no
    // question came (a second Return in the question would replace the file).
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(display.press_key(chooser, "Return"));
        if (wait_for([&] { return !dialogs_transient_for(display, chooser).empty(); }, 5)) return chooser;
    }
    return 0;
}

// GTK's chooser asks before it replaces a file, in a dialog with a main loop of its own inside the
// chooser's. A signal while that question is open closes it with the chooser, both as their Cancel
// (the file is not replaced): SIGHUP ends the run with 129, the edit written for the next start, which
// offers it; there SIGTERM brings the quit question while the program goes on, and a SIGKILL then loses
// nothing.
TEST_F(Program_Projects, ASignalWhileTheChoosersReplaceQuestionIsOpenClosesBoth) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    without_leak_check(box);
    write_config(box, 3600, "dialog_provider = gtk3\n");
    const std::string scene = write_scene(box, 2);
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    const std::string shots = std::string(RELVYN_BINARY_DIR "/test_output/app_project_run");
    fs::create_directories(shots);
    const auto written_before = [&] {
        return logs(box).find("] Wrote exe://recovery.relvyn-recover before the file dialog\n") != std::string::npos;
    };

    // 1. SIGHUP.
    {
        Private_Display display;
        ASSERT_TRUE(display.ready()) << display.failure();
        Shown_Program run = start_shown(box, display, {scene});
        ASSERT_NE(run.window, 0u) << run.program->stop().err;
        edit_graph(display, run);
        const unsigned long chooser = open_replace_question(display, run, scene);
        ASSERT_NE(chooser, 0u) << "no question before replacing the file\n" << output_tail(*run.program);
        EXPECT_TRUE(display.screenshot(dialogs_transient_for(display, chooser).front(),
                                       shots + "/replace_question_before_sighup.png"));
        EXPECT_TRUE(wait_for(written_before, 30)) << logs(box);
        EXPECT_EQ(contents(recovery).nodes, 4u);
        run.program->signal(SIGHUP);
        // The end within the 15 s asked for; an open question held it until the user answered.
        const bool ended = wait_for([&] { return run.program->ended(); }, 15);
        EXPECT_TRUE(ended) << output_tail(*run.program);
        if (!ended) run.program->signal(SIGKILL);
        const Program_Result& r = run.program->wait();
        EXPECT_EQ(r.exit_code, relvyn::HANGUP_EXIT_CODE) << r.err;
        EXPECT_EQ(contents(recovery).nodes, 4u);
        EXPECT_EQ(contents(scene).nodes, 2u);
    }

    // 2. The edit offered and loaded, edited again; SIGTERM with the question open.
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Shown_Program run = start_loading_offers(box, display, 1);
    ASSERT_NE(run.window, 0u) << run.program->stop().err;
    ASSERT_FALSE(HasFailure()) << "the left edit was not loaded";
    edit_graph(display, run);
    // The question dims the program's window; its brightness before the chooser covers part of it.
    const std::string picture = shots + "/quit_question_after_sigterm_in_replace_question.png";
    const auto brightness = [&] {
        return display.screenshot(run.window, picture) ? mean_brightness(program_screen::read_png(picture)) : -1.0;
    };
    const double before = brightness();
    const unsigned long chooser = open_replace_question(display, run, scene);
    ASSERT_NE(chooser, 0u) << "no question before replacing the file\n" << output_tail(*run.program);
    EXPECT_EQ(contents(recovery).nodes, 8u);
    run.program->signal(SIGTERM);
    EXPECT_TRUE(wait_for([&] {
        return display.find_windows("^Save Project File$").empty() && dialogs_transient_for(display, chooser).empty();
    }, 60)) << "the chooser or its question stayed open";
    EXPECT_TRUE(wait_for([&] { return logs(box).find("] Received SIGTERM\n") != std::string::npos; }, 60)) << logs(box);
    EXPECT_TRUE(wait_for([&] { return brightness() < before * 0.7; }, 60)) << "the quit question was not drawn";
    EXPECT_FALSE(run.program->ended());
    EXPECT_EQ(contents(scene).nodes, 2u);
    kill_leaving_first_slot(*run.program, box, 8);
}

// Ending the run while the recovery offer is unanswered keeps the file for the next start and saves the
// user's autosave interval, not the 0 that holds the autosave during the offer.
TEST_F(Program_Projects, AnUnansweredRecoveryOfferKeepsTheFileAndTheAutosaveInterval) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    // The offer is drawn: see the leak check's note above.
    const char* asan = getenv("ASAN_OPTIONS");
    box.set_env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    std::ofstream(box.app_dir + "/config.ini") << "[General]\nrecovery_autosave_interval = 7\n";
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    const std::string scene = box.work_dir + "/scene.relvyn";
    std::ofstream(recovery, std::ios::binary) << project_bytes(2);
    std::ofstream(scene, std::ios::binary) << project_bytes(5);
    const std::string bytes = test_support::read_whole_file(recovery);

    const test_support::Window_Run r = test_support::run_with_window(box, display, {scene}, [&](unsigned long) {
        usleep(2000000);  // a few frames with the offer open
    });
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(test_support::read_whole_file(recovery), bytes);
    EXPECT_EQ(logs(box).find("] Removed "), std::string::npos);
    const std::string config = test_support::read_whole_file(box.app_dir + "/config.ini");
    EXPECT_NE(config.find("recovery_autosave_interval = 7"), std::string::npos) << config;
    // The named project was not opened, so it is not among the recent projects.
    for (const std::string& p : recent_projects(box)) EXPECT_NE(p, scene);
}

TEST_F(Program_Projects, ConversionToReadOnlyLogsEachFileAndExitsWith1WhenOneFailed) {
    Private_Display display;
    ASSERT_TRUE(display.ready()) << display.failure();
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.set_env("DISPLAY", display.name());
    const std::string good = box.work_dir + "/good.relvyn";
    const std::string missing = box.work_dir + "/missing.relvyn";
    const std::string broken = box.work_dir + "/broken.relvyn";
    const std::string locked_dir = box.work_dir + "/locked";
    const std::string locked = locked_dir + "/locked.relvyn";
    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    fs::create_directories(locked_dir);
    std::ofstream(good, std::ios::binary) << project_bytes(2);
    std::ofstream(broken, std::ios::binary) << "not a project";
    std::ofstream(locked, std::ios::binary) << project_bytes(1);
    std::ofstream(recovery, std::ios::binary) << project_bytes(4);
    const std::string broken_bytes = test_support::read_whole_file(broken);
    const std::string locked_bytes = test_support::read_whole_file(locked);
    const std::string recovery_bytes = test_support::read_whole_file(recovery);
    test_support::Locked_Folder locking(locked_dir);  // the folder cannot be written
    ASSERT_TRUE(locking.ready()) << "the folder cannot be locked on this file system";

    const struct {
        std::vector<std::string> files;
        int exit_code;
    } runs[] = {
        {{good}, 0},
        {{good, missing, broken, locked}, 1},
        {{}, 0},
    };
    for (const auto& c : runs) {
        std::vector<std::string> args = {"--convert-to-read-only"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const Program_Result r = box.run(args, 300);
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;

        // Every line reached the log file, in order, the last of them "Done. Exiting...".
        std::vector<std::string> expected;
        for (const std::string& f : c.files) {
            expected.push_back("Converting " + f + "..");
            if (f == good) expected.push_back("Sucessfully converted project (" + f + ")");
            if (f == missing) expected.push_back("Failed to load project (" + f + "): Failed to load file");
            if (f == broken)
                expected.push_back("Failed to load project (" + f + "): Bad project data (file doesn't start with Object)");
            if (f == locked) expected.push_back("Failed to dump project (" + f + ")");
        }
        expected.push_back("Done. Exiting...");
        const std::string log = logs(box);
        const std::vector<std::string> log_lines = test_support::split_lines(log);
        std::vector<std::string> seen;
        for (const std::string& line : log_lines) {
            const std::string text = line.substr(line.find("()] ") == std::string::npos ? 0 : line.find("()] ") + 4);
            for (const char* start : {"Converting", "Sucessfully", "Failed to load project (", "Failed to dump", "Done."})
                if (text.starts_with(start)) seen.push_back(text);
        }
        ASSERT_GE(seen.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(seen.end() - expected.size(), seen.end()), expected);
        EXPECT_NE(r.out.find("] Done. Exiting...\n"), std::string::npos);
        // Nothing of the normal end: no settings written, the recovery file left as it was.
        EXPECT_FALSE(fs::exists(box.app_dir + "/config.ini"));
        EXPECT_EQ(test_support::read_whole_file(recovery), recovery_bytes);
        EXPECT_EQ(log.find("] Exiting ...\n"), std::string::npos);
    }
    locking.unlock();
    EXPECT_TRUE(contents(good).ok);
    EXPECT_TRUE(contents(good).read_only);
    EXPECT_EQ(contents(good).nodes, 2u);
    EXPECT_EQ(test_support::read_whole_file(broken), broken_bytes);
    EXPECT_EQ(test_support::read_whole_file(locked), locked_bytes);
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
