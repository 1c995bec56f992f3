/*
 * Builds a private folder tree and environment, spawns a program in it and collects what it
 * writes. `start` hands the pipes to a reader thread, which fills the result, reaps the process
 * and enforces the time limit. While that thread runs, the test sees the output through a mutex
 * and the end through an atomic flag; the full result is to be read after `wait` has joined the
 * thread. `run` is `start` followed by `wait`.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {

namespace fs = std::filesystem;

// This clock does not jump when the system time is set, so deadlines built on it hold.
double monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

namespace {

// The error code decides, because create_directories also returns false for a folder that already
// exists.
bool make_folder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec;
}

// Every thread's call stack of a running process, from gdb when it is there (empty otherwise): what a
// program that had to be killed at its time limit was stuck in. gdb gets a minute; its output is cut to
// the last 64 KiB.
std::string thread_stacks(pid_t pid) {
    if (::access("/usr/bin/gdb", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0) return {};
    const std::string command = "/usr/bin/timeout -s KILL 60 /usr/bin/gdb -nx -batch -p " + std::to_string(pid) +
                                " -ex 'thread apply all bt 40' </dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    // The end of the text is kept: of 70000 bytes the first 4464 go.
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
    return text;
}

// Reads what is there; false once the pipe is at its end (or broken).
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Zero is a pipe's end. A pseudo-terminal on Linux reports EIO instead once its last user
        // has closed it, and that counts as the end too.
        return false;
    }
}

}  // namespace

// Each early return leaves `ready_` false, and `start` then launches nothing.
Program_Sandbox::Program_Sandbox(const std::string& source) {
    std::string pattern = (fs::temp_directory_path() / "relvyn_run_XXXXXX").string();
    // mkdtemp replaces the X's in place. When it fails, `root` stays empty and the destructor has
    // nothing to remove.
    if (!mkdtemp(pattern.data())) return;
    std::error_code ec;
    // Resolves symbolic links in the temporary folder's path, so the paths built from `root` below
    // contain none.
    root = fs::canonical(pattern, ec).string();
    if (ec) return;
    app_dir = root + "/app";
    work_dir = root + "/work";
    home_dir = root + "/home";
    data_dir = root + "/data";
    bin_dir = root + "/bin";
    for (const std::string* folder : {&app_dir, &work_dir, &home_dir, &data_dir, &bin_dir}) {
        if (!make_folder(*folder)) return;
    }

    program = app_dir + "/" + fs::path(source).filename().string();
    // A hard link rather than a symbolic one: a program that asks the system for its own path
    // would otherwise be led back to the build's folder.
    fs::create_hard_link(source, program, ec);
    if (ec) {
        // Another file system: a copy keeps the permissions and behaves the same.
        ec.clear();
        fs::copy_file(source, program, ec);
        if (ec) return;
    }

    env_ = {{"HOME", home_dir}, {"XDG_DATA_HOME", data_dir}, {"PATH", bin_dir}};
    // The sanitizer options, the GL driver's shader cache that the test run shares and its thread count.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "MESA_SHADER_CACHE_DIR", "LP_NUM_THREADS"}) {
        // A variable the test process lacks is left out, not passed on as empty.
        if (const char* value = std::getenv(name)) env_.emplace_back(name, value);
    }
    ready_ = true;
}

Program_Sandbox::~Program_Sandbox() {
    if (root.empty()) return;
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Replaces the value in place, so a name appears once in the environment. Runs already started
// keep what they were given.
void Program_Sandbox::set_env(std::string_view name, std::string_view value) {
    for (auto& [n, v] : env_) {
        if (n == name) {
            v = value;
            return;
        }
    }
    env_.emplace_back(std::string(name), std::string(value));
}

void Program_Sandbox::unset_env(std::string_view name) {
    std::erase_if(env_, [&](const auto& entry) { return entry.first == name; });
}

std::string Program_Sandbox::add_tool(std::string_view name, std::string_view script_body) {
    std::string path = bin_dir + "/" + std::string(name);
    {
        // The block closes the stream before the script can be run: the text must have left the
        // buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << script_body;
        if (!script_body.empty() && script_body.back() != '\n') out << "\n";
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

Program_Result Program_Sandbox::run(const std::vector<std::string>& arguments, int time_limit_seconds) const {
    std::unique_ptr<Running_Program> program = start(arguments, time_limit_seconds);
    return program->wait();
}

// Never returns null. When something fails before the program runs, the record has no pid and no
// reader thread, so `started` is false and `wait` returns at once.
std::unique_ptr<Running_Program> Program_Sandbox::start(const std::vector<std::string>& arguments,
                                                        int time_limit_seconds) const {
    std::unique_ptr<Running_Program> running(new Running_Program());
    Program_Result& result = running->result_;
    if (!ready_) return running;

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (stdout_is_terminal) {
        // The program's side of a pseudo-terminal stands in for the pipe's writing end.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0) return running;
        const char* name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
        // O_NOCTTY keeps this terminal from becoming the test process's own controlling terminal.
        int terminal = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        if (terminal < 0) {
            ::close(master);
            return running;
        }
        out_pipe[0] = master;
        out_pipe[1] = terminal;
    } else if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return running;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return running;
    }

    // These strings own the characters that the pointer arrays refer to. The list is complete
    // before the first pointer is taken, since growing it could move the strings.
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 lose the close-on-exec flag, while the pipe ends themselves close
    // at exec. This process closes its writing ends after the spawn, or the reader would never see
    // the pipes' end.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // Changes the folder in the child only; the test keeps its own working folder.
    posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return running;
    }
    result.started = true;
    running->pid_ = pid;
    // Opened before the reader thread can reap the process, so it names this process.
    running->end_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    const double deadline = monotonic_seconds() + time_limit_seconds;
    Running_Program* r = running.get();
    // The raw pointer stays valid because the record is on the heap and its destructor joins this
    // thread.
    running->reader_ = std::thread([r, out = out_pipe[0], err = err_pipe[0], deadline] { r->read_until_end(out, err, deadline); });
    return running;
}

std::string Running_Program::output_so_far() const {
    std::lock_guard guard(output_mutex_);
    return result_.out;
}

void Running_Program::read_until_end(int out_fd, int err_fd, double deadline) {
    // Read both pipes until the program has ended and both are at their end; a program (or a child it
    // left behind holding the pipes) past the time limit is killed.
    Program_Result& result = result_;
    bool out_open = true, err_open = true, exited = false;
    int status = 0;
    // All three are needed: a program can close its output and run on, or end while a child still
    // holds the pipes.
    while (out_open || err_open || !exited) {
        if (!exited) {
            pid_t w = ::waitpid(pid_, &status, WNOHANG);
            if (w == pid_) {
                exited = true;
                ended_ = true;
            }
        }
        if (monotonic_seconds() > deadline) {
            if (!exited) {
                // Taken before the kill, as gdb needs a live process; this can hold up the end of
                // the run by as much as a minute.
                const std::string stacks = thread_stacks(pid_);
                if (!stacks.empty()) result.err += "\n--- killed at its time limit; its threads were in:\n" + stacks;
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                exited = true;
                ended_ = true;
                result.timed_out = true;
            }
            // Also reached when the program has ended but its pipes are still held open: reading
            // stops and `timed_out` stays false.
            break;
        }
        // The 20 ms bound makes the loop check for the program's end and the deadline even when
        // nothing is written.
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        ::poll(fds, 2, 20);
        // Locked only after the poll, so `output_so_far` does not have to wait through it.
        std::lock_guard guard(output_mutex_);
        if (out_open) out_open = drain(out_fd, result.out);
        if (err_open) err_open = drain(err_fd, result.err);
    }
    // After a break the pipes may still hold text, which is picked up here.
    std::lock_guard guard(output_mutex_);
    drain(out_fd, result.out);
    drain(err_fd, result.err);
    ::close(out_fd);
    ::close(err_fd);

    // Exit status 3 gives `exit_code` 3 and `signal` 0; a SIGKILL leaves `exit_code` at -1 and
    // gives `signal` 9.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    ended_ = true;
}

void Running_Program::signal(int number) {
    // kill with pid -1 would reach every process the test may signal, and a reaped pid may come to
    // name another process.
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

const Program_Result& Running_Program::wait() {
    if (reader_.joinable()) reader_.join();
    return result_;
}

const Program_Result& Running_Program::stop() {
    signal(SIGTERM);
    return wait();
}

Running_Program::~Running_Program() {
    // Still joinable means nobody waited. Without the kill, the join could last until the time
    // limit.
    if (reader_.joinable()) {
        signal(SIGKILL);
        reader_.join();
    }
    if (end_fd_ >= 0) ::close(end_fd_);
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final line feed adds no empty line, but one in the middle does: "a\n\nb\n" gives "a", "" and
// "b". A carriage return stays in its line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace test_support

namespace test_support {

std::string sandbox_logs(const Program_Sandbox& box) {
    std::string text;
    const std::filesystem::path folder = std::filesystem::path(box.data_dir) / "Quorvex/relvyn/logs";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return text;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
    // Directory iteration has no set order, so the names are sorted. A missing folder gives an
    // empty text.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& f : files) text += read_whole_file(f.string());
    return text;
}

}  // namespace test_support
