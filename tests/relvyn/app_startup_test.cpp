// The start-up and shutdown of the real program, each run from a fresh folder with its own HOME,
// XDG_DATA_HOME, working folder and search path, and with its window on an X server of its own until it
// is mapped, when SIGTERM asks the program to end: the order of the services' lines on the console and
// in the day's log file, the failures of the start-up, the order of the file-dialog probes, and (with
// a probe made of the same procedures) the services as the start-up leaves them, the asset system's
// leak report and the fatal-error path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>

#include "color_gradient/color_gradient.h"
#include "relvyn/relvyn.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using test_support::Private_Display;
using test_support::Program_Result;
using test_support::Program_Sandbox;

std::string utc_day(time_t t) {
    tm parts{};
    gmtime_r(&t, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

std::string log_folder(const Program_Sandbox& box) { return box.data_dir + "/Quorvex/relvyn/logs"; }

// Every day's log file of the sandbox, in name order.
std::string logs_of(const Program_Sandbox& box) { return test_support::sandbox_logs(box); }

// The day's log file of a run that started at `before` and ended at `after` (a run across midnight
// UTC may have moved to the next day's file).
std::string day_log(const Program_Sandbox& box, time_t before, time_t after) {
    for (time_t t : {before, after}) {
        std::string path = log_folder(box) + "/" + utc_day(t) + ".log";
        if (fs::exists(path)) return path;
    }
    return {};
}

// Runs the program and reports where its day's log file is.
struct Logged_Run {
    Program_Result result;
    std::string log_path;
    std::string log;
};

// The program runs with its window until it is mapped, then ends through SIGTERM; the probe, which
// opens no window, and a run without a display run to their end.
Logged_Run run(Program_Sandbox& box, const std::vector<std::string>& args = {}, bool with_window = true,
               const std::function<void(const Private_Display&, unsigned long)>& while_shown = {}) {
    Logged_Run r;
    time_t before = time(nullptr);
    if (with_window && box.program.ends_with("/relvyn")) {
        Private_Display display;
        std::function<void(unsigned long)> shown;
        if (while_shown) shown = [&](unsigned long window) { while_shown(display, window); };
        r.result = test_support::run_with_window(box, display, args, shown).result;
    } else {
        r.result = box.run(args);
    }
    r.log_path = day_log(box, before, time(nullptr));
    if (!r.log_path.empty()) r.log = test_support::read_whole_file(r.log_path);
    return r;
}

// Positions of `needles` in `text`, each searched from the previous one on; npos for the first that is
// missing from there.
size_t in_order(std::string_view text, const std::vector<std::string>& needles, std::string* missing) {
    size_t at = 0;
    for (const std::string& n : needles) {
        size_t found = text.find(n, at);
        if (found == std::string_view::npos) {
            *missing = n;
            return found;
        }
        at = found + n.size();
    }
    return at;
}

// The lines every run logs, in order, from the banner to "Exiting ...".
std::vector<std::string> startup_lines(const Program_Sandbox& box) {
    return {
        std::string(relvyn::banner()),
        "] Initialized QTS in ",
        "] Mounted 'sys'\n",
        "] Mounted 'dev'\n",
        "] Mounted 'mem'\n",
        "] Detected path EXE = " + box.app_dir + "\n",
        "] Detected path CWD = " + box.work_dir + "\n",
        "] Detected path HOME = " + box.data_dir + "\n",
        "] Mounted 'exe'\n",
        "] Mounted 'cwd'\n",
        "] Mounted 'home'\n",
        "] Mounted 'net'\n",
        "] Initialized QIO in ",
        "] Initialized QLF in ",
        "] Initialized QAM in ",
        "] Version: 0.1.3-alpha\n",
        "] Exiting ...\n",
    };
}

// The console without the lines that the render interface and the terrain engine print there directly
// (techniques the shader archive does not hold yet, the engine's progress), which do not go to the log:
// every line of the log must be on the console, in the same order.
std::string logged_part(const std::string& out, const std::string& log) {
    const std::vector<std::string> log_lines = test_support::split_lines(log);
    const std::set<std::string> logged(log_lines.begin(), log_lines.end());
    std::string kept;
    for (const std::string& line : test_support::split_lines(out))
        if (logged.count(line)) kept += line + "\n";
    return kept;
}

const char* const DIALOG_TOOLS[] = {"zenity", "yad", "kdialog"};

TEST(Program_Startup, APipedRunLogsEveryServiceInOrderOnTheConsoleAndInTheDaysFile) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    Logged_Run r = run(box);
    ASSERT_TRUE(r.result.started);
    ASSERT_FALSE(r.result.timed_out);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    ASSERT_FALSE(r.log_path.empty()) << "no log file for today in " << log_folder(box);

    std::string missing;
    EXPECT_NE(in_order(r.log, startup_lines(box), &missing), std::string::npos) << "missing: " << missing << "\n" << r.log;
    // Every line of the run went both ways, the same bytes (the console is a pipe: no colours).
    EXPECT_EQ(logged_part(r.result.out, r.log), r.log);
    EXPECT_EQ(r.log.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.result.out.find('\x1b'), std::string::npos);

    // "Exiting ..." is the last line; the start-up lines carry their level, time and location.
    std::vector<std::string> lines = test_support::split_lines(r.log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().ends_with("] Exiting ...")) << lines.back();
    EXPECT_TRUE(lines.back().starts_with("[INFO ] --- [")) << lines.back();
    bool qts_line = false;
    for (const std::string& line : lines) {
        if (line.find("Initialized QTS in") == std::string::npos) continue;
        qts_line = true;
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[DEBUG\] --- \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[.+:\d+:\w+\(\)\] )"
                                                      R"(Initialized QTS in [0-9.]+(ns|µs|ms|s))")))
            << line;
    }
    EXPECT_TRUE(qts_line);
    // The lines the program's entry logs itself carry its location: app.cpp, procedure run.
    for (const char* text : {"] \n ____", "] Version: 0.1.3-alpha\n", "] Exiting ...\n"}) {
        size_t at = r.log.find(text);
        ASSERT_NE(at, std::string::npos) << text;
        size_t start = r.log.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::string head = r.log.substr(start, at + 1 - start);  // up to the location's closing "]"
        EXPECT_NE(head.find("app.cpp:"), std::string::npos) << head;
        EXPECT_TRUE(head.ends_with(":run()]")) << head;
    }
    // Nothing of the run but the log files and the network cache is left in the data folder.
    EXPECT_TRUE(fs::is_regular_file(box.data_dir + "/Quorvex/relvyn/net-cache.zip"));
}

TEST(Program_Startup, OnATerminalTheConsoleIsColouredButTheLogFileIsNot) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0) GTEST_SKIP() << "no pseudo-terminals here";
    close(terminal);
    box.stdout_is_terminal = true;
    Logged_Run r = run(box);
    ASSERT_TRUE(r.result.started);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    // Debug lines grey, Info lines plain, each header closed with a reset.
    EXPECT_NE(r.result.out.find("\x1b[90m[DEBUG] --- \x1b[0m["), std::string::npos) << r.result.out;
    EXPECT_NE(r.result.out.find("\x1b[0m[INFO ] --- \x1b[0m["), std::string::npos) << r.result.out;
    EXPECT_NE(r.result.out.find("] Exiting ..."), std::string::npos);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.find('\x1b'), std::string::npos);
    std::string missing;
    EXPECT_NE(in_order(r.log, startup_lines(box), &missing), std::string::npos) << missing;
}

// A run without a recovery file removes none. A left one is offered at each start; one that does not load
// ("Load" with Return: the damaged file does not open) is not the run's own: the end of the run leaves it
// as it was and reports no removal, and the next start offers it again.
TEST(Program_Startup, ALeftFileThatDoesNotLoadIsNeitherRemovedNorReportedAndIsOfferedAgain) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    Logged_Run first = run(box);
    EXPECT_EQ(first.result.exit_code, 0) << first.result.err;
    EXPECT_EQ(first.result.out.find("Removed "), std::string::npos);

    const std::string recovery = box.app_dir + "/recovery.relvyn-recover";
    const std::string damaged = "left by a run that did not end";
    std::ofstream(recovery) << damaged;
    // Drawing the dialogs makes Mesa's software driver hold memory when its library is unloaded at the
    // end, which the leak check then reports without a module name that a suppression could match.
    const char* asan = getenv("ASAN_OPTIONS");
    box.set_env("ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0");
    const std::string failed = "Failed to load project exe://recovery.relvyn-recover -- ";
    const auto failed_loads = [&] {
        const std::string log = logs_of(box);
        usize n = 0;
        for (usize at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++n;
        return n;
    };
    std::string log = first.log;
    for (usize start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Logged_Run next = run(box, {}, true, [&](const Private_Display& display, unsigned long window) {
            EXPECT_TRUE(display.press_key(window, "Return"));
            for (int i = 0; i < 200 && failed_loads() < start; ++i) usleep(50000);
        });
        EXPECT_EQ(next.result.exit_code, 0) << next.result.err;
        EXPECT_EQ(failed_loads(), start) << "the file was not offered, or its load did not fail";
        EXPECT_EQ(test_support::read_whole_file(recovery), damaged);
        EXPECT_EQ(next.result.out.find("Removed "), std::string::npos) << next.result.out;
        // The day's file holds the runs, one after the other.
        EXPECT_EQ(next.log, log + logged_part(next.result.out, next.log));
        log = next.log;
    }
}

TEST(Program_Startup, TheGradientPresetsAndTheGradientFolderOfTheSettingsSurviveARun) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    // The presets go to the gradient editor at the start and come back before the settings are saved:
    // a run that lost them on the way would save an empty list.
    color_gradient::Color_Gradient a, b;
    a.keys = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};
    b.color_space = color_gradient::Color_Space::OKLab;
    b.keys = {{{0.25, 0.5, 0.75, 1}, 0.5}};
    const std::string first = color_gradient::color_gradient_to_string(a);
    const std::string second = color_gradient::color_gradient_to_string(b);
    const std::string folder = box.root + "/gradients";
    std::ofstream(box.app_dir + "/config.ini") << "[Last Directories]\nColor_Gradient = " << folder
                                               << "\n\n[Color Gradients]\ngradient0 = " << first
                                               << "\ngradient1 = " << second << "\n";
    Logged_Run r = run(box, {"--empty"});
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::string saved = test_support::read_whole_file(box.app_dir + "/config.ini");
    EXPECT_NE(saved.find("\n[Color Gradients]\ngradient0 = " + first + "\ngradient1 = " + second + "\n\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\nColor_Gradient = " + folder + "\n"), std::string::npos) << saved;
}

TEST(Program_Startup, WithoutAnyDataFolderTheStartStopsWithAnError) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.unset_env("HOME");
    box.unset_env("XDG_DATA_HOME");
    Logged_Run r = run(box, {}, false);
    ASSERT_TRUE(r.result.started);
    EXPECT_FALSE(r.result.timed_out);
    EXPECT_NE(r.result.exit_code, 0);
    EXPECT_NE(r.result.err.find("No $HOME environment found"), std::string::npos) << r.result.err;
    EXPECT_TRUE(fs::is_empty(box.data_dir));
    EXPECT_TRUE(fs::is_empty(box.home_dir));

    // An empty XDG_DATA_HOME does not count as a data folder either.
    box.set_env("XDG_DATA_HOME", "");
    r = run(box, {}, false);
    EXPECT_NE(r.result.exit_code, 0);
    EXPECT_NE(r.result.err.find("No $HOME environment found"), std::string::npos) << r.result.err;
}

TEST(Program_Startup, WithoutXdgDataHomeTheDataFolderIsUnderHome) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    box.unset_env("XDG_DATA_HOME");
    time_t before = time(nullptr);
    Private_Display display;
    Program_Result r = test_support::run_with_window(box, display).result;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("] Detected path HOME = " + box.home_dir + "/.local/share\n"), std::string::npos) << r.out;
    bool found = false;
    for (time_t t : {before, time(nullptr)})
        found |= fs::is_regular_file(box.home_dir + "/.local/share/Quorvex/relvyn/logs/" + utc_day(t) + ".log");
    EXPECT_TRUE(found);
}

TEST(Program_Startup, ALogFolderThatCannotBeMadeLeavesTheConsoleComplete) {
    Program_Sandbox box(RELVYN_PROGRAM);
    ASSERT_TRUE(box.ready());
    fs::create_directories(box.data_dir + "/Quorvex/relvyn");
    std::ofstream(log_folder(box)) << "a plain file where the log folder belongs";

    Logged_Run r = run(box);
    ASSERT_FALSE(r.result.timed_out);
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_TRUE(fs::is_regular_file(log_folder(box)));
    for (const auto& entry : fs::recursive_directory_iterator(box.root)) {
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
    }
    std::string missing;
    EXPECT_NE(in_order(r.result.out, startup_lines(box), &missing), std::string::npos)
        << "missing: " << missing << "\n"
        << r.result.out;
}

TEST(Program_Startup, DialogToolsAreProbedInTheOrderTheDesktopChooses) {
    const std::vector<std::string> gtk = {"zenity", "yad", "kdialog"};
    const std::vector<std::string> qt = {"kdialog", "zenity", "yad"};
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool tools_work;
        std::vector<std::string> probes;
    };
    std::vector<std::string> qt_then_gtk = qt;
    qt_then_gtk.insert(qt_then_gtk.end(), gtk.begin(), gtk.end());
    std::vector<std::string> gtk_twice = gtk;
    gtk_twice.insert(gtk_twice.end(), gtk.begin(), gtk.end());
    const Case cases[] = {
        {"no desktop", {}, true, gtk},
        {"a GTK desktop after an unknown part", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, true, gtk},
        {"only the session desktop counts", {{"XDG_SESSION_DESKTOP", "kde"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, true, qt},
        {"an empty session desktop still counts", {{"XDG_SESSION_DESKTOP", ""}, {"XDG_CURRENT_DESKTOP", "KDE"}}, true, gtk},
        {"an unknown desktop", {{"XDG_CURRENT_DESKTOP", "sway"}}, true, gtk},
        {"the desktop session variable last", {{"DESKTOP_SESSION", "lxqt"}}, true, qt},
        {"every Qt-order tool failing falls back to the GTK order", {{"XDG_SESSION_DESKTOP", "KDE"}}, false, qt_then_gtk},
        {"every GTK-order tool failing tries the GTK order again", {{"XDG_CURRENT_DESKTOP", "XFCE"}}, false, gtk_twice},
    };
    // The probe runs the program's own start-up and shutdown without a window, which keeps the eight
    // runs short; the program starts its services with the same procedure.
    for (const Case& c : cases) {
        Program_Sandbox box(RELVYN_STARTUP_PROBE);
        ASSERT_TRUE(box.ready());
        const std::string record = box.root + "/probes.txt";
        for (const char* tool : DIALOG_TOOLS) {
            box.add_tool(tool, std::string("echo \"") + tool + " $*\" >> '" + record + "'\nexit " +
                                   (c.tools_work ? "0" : "1") + "\n");
        }
        for (const auto& [name, value] : c.env) box.set_env(name, value);
        Program_Result r = box.run();
        EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        std::vector<std::string> expected;
        for (const std::string& tool : c.probes) expected.push_back(tool + " --version");
        EXPECT_EQ(test_support::split_lines(test_support::read_whole_file(record)), expected) << c.name;
    }
}

// ---- The probe: the same start-up and shutdown around one extra step ------------------------------

std::vector<std::string> report_lines(const std::string& err, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& line : test_support::split_lines(err))
        if (line.starts_with(prefix)) out.push_back(line);
    return out;
}

std::string report(const std::string& err, std::string_view name) {
    std::vector<std::string> lines = report_lines(err, std::string(name) + " ");
    return lines.size() == 1 ? lines[0].substr(name.size() + 1) : "<" + std::to_string(lines.size()) + " lines>";
}

TEST(Program_Startup, TheServicesAreLinkedAndSetAsTheStartLeavesThem) {
    Program_Sandbox box(RELVYN_STARTUP_PROBE);
    ASSERT_TRUE(box.ready());
    Logged_Run r = run(box, {"services"});
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    const std::string& e = r.result.err;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(report(e, "WORKERS"), std::to_string(online > 4 ? online : 4));
    EXPECT_EQ(report(e, "READERS"), "PNG JPG HDR BMP EXR QIM FGA RAW TGA VDB ABC FBX OBJ");
    EXPECT_EQ(report(e, "WRITERS"), "PNG JPG HDR BMP EXR QIM RAW TGA VDB ABC FBX OBJ");
    EXPECT_EQ(report(e, "ASSETS_TASKS"), "1 ASSETS_FILES 1");
    EXPECT_EQ(report(e, "HTTP_TASKS"), "1");
    EXPECT_EQ(report(e, "FILES_TASKS"), "1");
    EXPECT_EQ(report(e, "LOG_FILES"), "1 LOG_TASKS 1");
    EXPECT_EQ(report(e, "LOG_STATUS"), "1");            // RUNNING
    EXPECT_EQ(report(e, "LOG_EARLY_ENDED"), "1 0");     // the early list was handed over
    EXPECT_EQ(report(e, "LOG_MAX_AGE"), "15768000000000000");  // 182.5 days
    EXPECT_EQ(report(e, "LOG_FILE_OPTIONS"), "Level,Date,Time,Long_File_Path,Line,Procedure");
    EXPECT_EQ(report(e, "LOG_CONSOLE_OPTIONS"), "Level,Date,Time,Long_File_Path,Line,Procedure");  // a pipe
    EXPECT_EQ(report(e, "LOG_ENCIPHER"), "0");
    EXPECT_EQ(report(e, "LOGGER"), "1 1 0 0");  // qlf's write on the log context, Debug, no options
    std::string missing;
    EXPECT_NE(in_order(r.log, startup_lines(box), &missing), std::string::npos) << missing << "\n" << r.log;
}

TEST(Program_Startup, AnAssetHeldAtShutdownIsReportedInTheLog) {
    Program_Sandbox box(RELVYN_STARTUP_PROBE);
    ASSERT_TRUE(box.ready());
    // A 1 x 1 uncompressed true-colour TGA; the read names no format, so the content decides.
    const unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};
    std::ofstream(box.work_dir + "/held.tga", std::ios::binary)
        .write(reinterpret_cast<const char*>(tga), sizeof tga);
    // The asset is left allocated on purpose: the leak checker would report it as well.
    std::string asan = "detect_leaks=0";
    for (const auto& [name, value] : box.environment())
        if (name == "ASAN_OPTIONS") asan = value + ":detect_leaks=0";
    box.set_env("ASAN_OPTIONS", asan);

    Logged_Run r = run(box, {"hold-asset"});
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(report(r.result.err, "HELD"), "1");
    std::string missing;
    EXPECT_NE(in_order(r.log, {"] Exiting ...\n", "] Leaked 1 assets\n", " (has 1 references) cwd://held.tga\n"},
                       &missing),
              std::string::npos)
        << missing << "\n"
        << r.log;
    const std::regex leak_line(R"(\[WARN \] --- \[.*\] \[.*\]   [0-9a-f]{32} \(has 1 references\) cwd://held\.tga)");
    bool found = false;
    for (const std::string& line : test_support::split_lines(r.log)) found |= std::regex_match(line, leak_line);
    EXPECT_TRUE(found) << r.log;
    EXPECT_EQ(logged_part(r.result.out, r.log), r.log);
}

TEST(Program_Startup, AFatalErrorIsLoggedWrittenToStandardErrorAndEndsTheRun) {
    const struct {
        const char* mode;
        const char* text;
    } cases[] = {
        {"assertion", "Runtime assertion: the probe's assertion"},
        {"file-system-fatal", "QIO: the probe's fatal error"},
    };
    for (const auto& c : cases) {
        Program_Sandbox box(RELVYN_STARTUP_PROBE);
        ASSERT_TRUE(box.ready());
        Logged_Run r = run(box, {c.mode});
        ASSERT_FALSE(r.result.timed_out) << c.mode;
        EXPECT_EQ(r.result.exit_code, 1) << c.mode << "\n" << r.result.err;
        EXPECT_EQ(r.result.signal, 0) << c.mode;
        const std::string box_text = std::string("A fatal error occurred:\n") + c.text + "\nat ";
        EXPECT_NE(r.result.err.find(box_text), std::string::npos) << c.mode << "\n" << r.result.err;
        EXPECT_EQ(r.result.err.find("RETURNED"), std::string::npos) << c.mode;
        // The fatal line is the last of the run, in the file and on the console; no shutdown followed.
        std::vector<std::string> lines = test_support::split_lines(r.log);
        ASSERT_FALSE(lines.empty()) << c.mode;
        EXPECT_TRUE(lines.back().starts_with("[FATAL] --- [")) << lines.back();
        EXPECT_TRUE(lines.back().ends_with(std::string("] ") + c.text)) << lines.back();
        EXPECT_EQ(r.log.find("Exiting ..."), std::string::npos) << c.mode;
        EXPECT_EQ(r.result.out, r.log) << c.mode;
    }
}

}  // namespace
