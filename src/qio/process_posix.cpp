// The "posix" process provider: posix_spawnp with the child's standard streams connected to pipes,
// shown to the program as the files of a "pid:%d" process mount.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/format.h"
#include "qio/process_backend.h"

namespace qio {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The program's ends are close-on-exec so that no other child started meanwhile inherits them (a
// stray copy of a write end would keep a reader from ever seeing the end of the stream). The child's
// ends become its descriptors 0, 1 and 2 through dup2, which clears the flag on the copies.
bool make_pipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

// A child that started but cannot be handed to the caller is stopped and reaped, not left behind.
void abandon_child(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result<Process*> posix_spawn_process(Context* ctx, std::span<const std::string_view> command,
                                     const Environment& environment, u8 flags) {
    // Without a program there is nothing to search for.
    if (command.empty()) return {};
    const bool detached = flags & Process_Flag::DETACHED;
    const bool combine = flags & Process_Flag::COMBINE_OUTPUT;

    // 1. The argument vector: zero-terminated copies, then a null entry.
    std::vector<std::string> arguments(command.begin(), command.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // 2. The child's environment: the context's when inherited, then the caller's entries over it.
    Environment child_environment;
    if (flags & Process_Flag::INHERIT_ENVIRONMENT) child_environment = ctx->environment;
    for (const auto& [name, value] : environment) child_environment[name] = value;

    // 3. The pipes: input, output, and error unless it is combined with the output.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    auto close_pipes = [&] {
        for (int* p : {in, out, err}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
    };
    if (!detached) {
        if (!make_pipe(in) || !make_pipe(out) || (!combine && !make_pipe(err))) {
            close_pipes();
            return {};
        }
    }

    // 4. The environment vector of "name=value" entries.
    std::vector<std::string> entries;
    entries.reserve(child_environment.size() < 16 ? 16 : child_environment.size());
    for (const auto& [name, value] : child_environment) entries.push_back(fmt::format("{}={}", name, value));
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    // 5. The record.
    auto* p = new (std::nothrow) Posix_Process();
    if (!p) {
        close_pipes();
        return {};
    }
    p->ctx = ctx;

    // 6. File actions that connect the child's ends to its descriptors 0, 1 and 2.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close_pipes();
        delete p;
        return {};
    }
    auto fail = [&](pid_t started) {
        posix_spawn_file_actions_destroy(&actions);
        close_pipes();
        abandon_child(started);
        delete p;
        return Result<Process*>{};
    };
    if (!detached) {
        bool ok = posix_spawn_file_actions_addclose(&actions, in[1]) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, in[0], 0) == 0 &&
                  posix_spawn_file_actions_addclose(&actions, out[0]) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, out[1], 1) == 0;
        if (ok && combine) {
            ok = posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
        } else if (ok) {
            ok = posix_spawn_file_actions_addclose(&actions, err[0]) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, err[1], 2) == 0;
        }
        if (!ok) return fail(0);
    }

    // 7. Start the child; the program is searched for along this program's own search path.
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return fail(0);
    p->pid = static_cast<i32>(pid);

    // 8. A detached child runs on by itself.
    if (detached) {
        posix_spawn_file_actions_destroy(&actions);
        delete p;
        return {nullptr, true};
    }

    // 9. Keep the program's ends only.
    close_fd(in[0]);
    close_fd(out[1]);
    p->fds[0] = in[1];
    p->fds[1] = out[0];
    if (!combine) {
        close_fd(err[1]);
        p->fds[2] = err[0];
    }

    // 10. The mount that shows the pipes as files; it goes away with the last of them.
    std::string label = fmt::format("pid:{}", p->pid);
    auto [mount_point, mounted] = mount(ctx, label, Mount_Flag::READ | Mount_Flag::WRITE | Mount_Flag::AUTO_UNMOUNT,
                                        &process_operations,
                                        Mount_Request::from_pointer(File_Flag::READ | File_Flag::WRITE, p));
    if (!mounted) return fail(pid);

    // 11. The streams. Once a stream is open it owns its descriptor, which its close releases.
    struct Opening {
        const char* path;
        u8 flags;
        Stream** field;
        int* fd;
    };
    const Opening openings[3] = {{"0", File_Flag::WRITE, &p->stdin_, &in[1]},
                                 {"1", File_Flag::READ, &p->stdout_, &out[0]},
                                 {"2", File_Flag::READ, &p->stderr_, &err[0]}};
    for (int i = 0; i < (combine ? 2 : 3); i++) {
        auto [stream, opened] = stream_open_file_on(ctx, mount_point, openings[i].path, openings[i].flags);
        if (!opened) {
            bool any_open = false;
            for (int j = 0; j < i; j++) {
                stream_close(*openings[j].field);
                *openings[j].field = nullptr;
                any_open = true;
            }
            // With no file open the mount would stay behind; with one, closing the last unmounted it.
            if (!any_open) {
                std::lock_guard guard(ctx->mount_mutex);
                unmount_unlocked(ctx, mount_point);
            }
            return fail(pid);
        }
        *openings[i].field = stream;
        *openings[i].fd = -1;
    }

    // 12. Done; the file actions are not needed any longer.
    posix_spawn_file_actions_destroy(&actions);
    return {p, true};
}

i64 posix_join(Process* process) {
    auto* p = static_cast<Posix_Process*>(process);
    // Closing the input first lets a child that reads it to the end finish.
    if (p->stdin_) {
        stream_close(p->stdin_);
        p->stdin_ = nullptr;
    }
    i64 code = 1;
    if (p->pid != 0) {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(p->pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            code = -1;
        } else if (WIFEXITED(status)) {
            code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            code = WTERMSIG(status);
        } else {
            code = -1;
        }
    }
    // Closing the last file of the "pid:%d" mount unmounts it.
    if (p->stdout_) stream_close(p->stdout_);
    if (p->stderr_) stream_close(p->stderr_);
    delete p;
    return code;
}

// Asks the child to end (SIGTERM); `join` still reaps it. Safe from another thread until `join` starts.
bool posix_terminate(Process* process) {
    auto* p = static_cast<Posix_Process*>(process);
    return p->pid > 0 && ::kill(p->pid, SIGTERM) == 0;
}

Stream* posix_stdin(Process* process) { return static_cast<Posix_Process*>(process)->stdin_; }
Stream* posix_stdout(Process* process) { return static_cast<Posix_Process*>(process)->stdout_; }
Stream* posix_stderr(Process* process) { return static_cast<Posix_Process*>(process)->stderr_; }

}  // namespace

const Process_Provider posix_process_provider = {
    .name = "posix",
    .spawn = posix_spawn_process,
    .join = posix_join,
    .terminate = posix_terminate,
    .stdin_ = posix_stdin,
    .stdout_ = posix_stdout,
    .stderr_ = posix_stderr,
    .running = nullptr,
};

}  // namespace qio
