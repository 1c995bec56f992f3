#pragma once
// Another user of the machine, for files that the test (root) prepares and a copy of the program then
// meets: a child process becomes the user nobody (uid and gid 65534), runs a procedure and tells what
// it found. A procedure that waits for ever is killed at a time limit, which the result reports.
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <functional>
#include <string>

#include "core/types.h"

namespace other_user {

inline constexpr uid_t NOBODY = 65534;

// Only root can become another user.
inline bool available() { return ::geteuid() == 0; }

struct Run {
    bool finished = false;   // the procedure returned and the child ended with 0
    bool timed_out = false;  // it was still running at the time limit
    std::string said;        // what the procedure returned
};

// Runs `body` as the user nobody in a child process, at most `seconds` long.
inline Run run_as_nobody(const std::function<std::string()>& body, int seconds = 60) {
    Run run;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(2);
        const std::string said = body();
        for (usize at = 0; at < said.size();) {
            const ssize_t n = ::write(pipe_fds[1], said.data() + at, said.size() - at);
            if (n <= 0) ::_exit(3);
            at += usize(n);
        }
        // No leak check or other clean-up of the test's copy: the child only reports.
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    if (child < 0) {
        ::close(pipe_fds[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            run.timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.said.append(buffer, usize(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.finished = !run.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace other_user
