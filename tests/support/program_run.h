#pragma once
// Runs a real program of the build, as a user would start it, in a folder of its own: the program is
// linked (or copied) into a fresh folder, since the program reads its installation folder from its
// own path, and it runs with its own HOME, XDG_DATA_HOME, working folder and search path, a time
// limit, its standard output and standard error captured through pipes, and its exit code kept.
//
//     test_support::Program_Sandbox box(RELVYN_PROGRAM);
//     box.set_env("XDG_CURRENT_DESKTOP", "KDE");
//     test_support::Program_Result r = box.run({"--empty"});
//     EXPECT_EQ(r.exit_code, 0) << r.err;
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct Program_Result {
    bool started = false;    // the program could be started at all
    int exit_code = -1;      // its exit status, or -1 when a signal ended it
    int signal = 0;          // the signal that ended it, else 0
    bool timed_out = false;  // it was killed at the time limit
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
};

// A program started by `Program_Sandbox::start`, running while the test looks at it: its pipes are read
// on a thread of its own (so a program that writes a lot never blocks on them) until it has ended and
// closed them; `wait` gives the result. One still running when the record goes is killed.
class Running_Program {
public:
    ~Running_Program();
    Running_Program(const Running_Program&) = delete;
    Running_Program& operator=(const Running_Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The program has ended (or was killed at its time limit).
    bool ended() const { return ended_.load(); }
    // A descriptor that becomes readable when the program's process ends (a pidfd), for waiting on its
    // end together with other events; -1 when there is none.
    int end_fd() const { return end_fd_; }
    // Sends a signal while the program runs.
    void signal(int number);
    // What the program has written to its standard output so far.
    std::string output_so_far() const;
    // Waits for the end and the pipes' end; the result (once; later calls give the same).
    const Program_Result& wait();
    // Asks a program that still runs to end (SIGTERM), then waits as `wait` does: for a failure's message,
    // which must not wait for the program's time limit when the program would go on running.
    const Program_Result& stop();

private:
    friend class Program_Sandbox;
    Running_Program() = default;
    void read_until_end(int out_fd, int err_fd, double deadline);

    pid_t pid_ = -1;
    int end_fd_ = -1;
    std::atomic<bool> ended_{false};
    mutable std::mutex output_mutex_;  // the output is read by the test while the reader appends
    std::thread reader_;
    Program_Result result_;
};

// A fresh folder (under the system's temporary folder) for runs of one program:
//   <root>/app   the program, hard-linked or copied ("exe://" of the program)
//   <root>/work  the working folder ("cwd://")
//   <root>/home  HOME
//   <root>/data  XDG_DATA_HOME
//   <root>/bin   the only folder on PATH, for stand-ins of outside tools
// The folder is removed with the sandbox.
class Program_Sandbox {
public:
    explicit Program_Sandbox(const std::string& program);
    ~Program_Sandbox();
    Program_Sandbox(const Program_Sandbox&) = delete;
    Program_Sandbox& operator=(const Program_Sandbox&) = delete;

    // False when the folders or the program's copy could not be made.
    bool ready() const { return ready_; }

    std::string root, app_dir, work_dir, home_dir, data_dir, bin_dir;
    std::string program;  // the program's path inside app_dir

    // The environment of the runs. It starts with HOME, XDG_DATA_HOME and PATH as above, plus the sanitizer
    // options, the GL driver's shader cache folder (MESA_SHADER_CACHE_DIR) and thread count
    // (LP_NUM_THREADS) of the test process; nothing else of the test's environment is passed on.
    void set_env(std::string_view name, std::string_view value);
    void unset_env(std::string_view name);
    const std::vector<std::pair<std::string, std::string>>& environment() const { return env_; }

    // Writes an executable shell script named `name` into bin_dir ("#!/bin/sh" is added) and returns
    // its path.
    std::string add_tool(std::string_view name, std::string_view script_body);

    // Standard output goes to a pseudo-terminal instead of a pipe (what the program writes there is
    // still captured in `out`, with the terminal's line endings "\r\n").
    bool stdout_is_terminal = false;

    // Runs the program with `arguments` (argument 0 is the program's path) in work_dir, standard input
    // from /dev/null. A program still running after `time_limit_seconds` is killed.
    Program_Result run(const std::vector<std::string>& arguments = {}, int time_limit_seconds = 120) const;
    // The same, returning while the program runs.
    std::unique_ptr<Running_Program> start(const std::vector<std::string>& arguments = {},
                                           int time_limit_seconds = 120) const;

private:
    std::vector<std::pair<std::string, std::string>> env_;
    bool ready_ = false;
};

// The text of every log file of the sandbox's data folder ("Quorvex/relvyn/logs"), in name order.
std::string sandbox_logs(const Program_Sandbox& box);

// The whole content of a host file; empty when it cannot be read.
std::string read_whole_file(const std::string& path);

// Seconds on the monotonic clock, for the time limits of the runs and their waits.
double monotonic_seconds();

// The lines of a text, without their line feeds.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace test_support
