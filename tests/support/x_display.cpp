/*
 * Starts a private X server and drives a program on it, through command-line tools for input and
 * queries and through direct Xlib connections for events and pixels. Child processes share one
 * spawn helper that hands their output back through a pipe, and the waits are bounded by deadlines
 * on a monotonic clock. The watchers sleep on their X connection together with a second
 * descriptor, whose readiness ends the wait early. The pointer and key helpers build on the
 * drawing watcher: they send input, then count drawn frames, so that the caller looks at a state
 * that includes the input.
 */
#include "support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/program_run.h"

extern char** environ;

namespace test_support {

namespace {

// The test's environment with the given entries replaced or added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) {
        const std::string_view entry(*v);
        // The names are compared with their "=" included, so an extra "DISPLAY=:5" replaces
        // "DISPLAY=:0" but leaves "DISPLAY_X=1" alone.
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts `arguments` with standard output (and error, when `err_too`) into a pipe; extra descriptors are
// handed on as dup2 pairs.
pid_t spawn_with_pipe(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_env,
                      int* read_end, bool err_too, const std::vector<std::pair<int, int>>& dups = {}) {
    int p[2];
    // Close-on-exec keeps both pipe ends out of the child, apart from the copies that the dup2
    // actions make, which stay open across the exec.
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    if (err_too) posix_spawn_file_actions_adddup2(&actions, p[1], 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto [from, to] : dups) posix_spawn_file_actions_adddup2(&actions, from, to);
    // `posix_spawnp` wants arrays of mutable pointers that end in null. They point into these
    // local strings, which must therefore stay unchanged until the call returns.
    std::vector<std::string> env = environment_with(extra_env);
    std::vector<char*> envp, argv;
    for (std::string& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (std::string& x : args) argv.push_back(x.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end, as the reader would otherwise never see the end of the
    // output.
    close(p[1]);
    if (pid < 0) {
        close(p[0]);
        return -1;
    }
    *read_end = p[0];
    return pid;
}

}  // namespace

// Window ids go to the tools in hexadecimal: 27262979 becomes "0x1a00003".
std::string window_id_text(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// The server picks a free display number itself and writes it to descriptor 3, so servers running
// side by side do not collide. `name_` is set only at the very end; on every failure it stays
// unset, and the later ones leave a reason in `failure_`.
Private_Display::Private_Display(int width, int height) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"};
    const char* fonts = "/usr/share/fonts/X11/misc";
    if (access(fonts, R_OK) == 0) {
        args.push_back("-fp");
        args.push_back(fonts);
    }
    int output = -1;
    const pid_t pid = spawn_with_pipe(args, {}, &output, true, {{ready[1], 3}});
    // With the parent's copy closed, a server that dies makes the read below return 0, which ends
    // the wait at once instead of after the full minute.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        failure_ = "Xvfb cannot be started";
        return;
    }
    // Stored before the wait, so that `end` also stops a server that started but never reported
    // its display.
    server_pid_ = pid;
    // The display number, then a line feed, once the server accepts connections (bounded wait).
    std::string number;
    const double deadline = monotonic_seconds() + 60;
    bool done = false;
    while (!done && monotonic_seconds() < deadline) {
        pollfd fd{ready[0], POLLIN, 0};
        // Short slices of 100 ms let the loop look at its deadline even when nothing arrives.
        if (poll(&fd, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(ready[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') done = true;
        else number += c;
    }
    close(ready[0]);
    // The line feed marks the number as complete: digits without it are not used.
    if (!done || number.empty()) {
        char buffer[4096];
        // The server may still be running and hold the pipe open, so a blocking read would hang
        // after its last message.
        fcntl(output, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;) failure_.append(buffer, size_t(n));
        if (failure_.empty()) failure_ = "Xvfb did not report its display";
        close(output);
        return;
    }
    // The server's own output is not read any more; it writes little.
    close(output);
    name_ = ":" + number;
}

Private_Display::~Private_Display() { end(); }

void Private_Display::end() {
    if (server_pid_ <= 0) return;
    const pid_t pid = server_pid_;
    // Cleared first, so a second call, such as the destructor's after an explicit `end`, does
    // nothing.
    server_pid_ = -1;
    kill(pid, SIGTERM);
    int status = 0;
    // Up to 1000 checks 10 ms apart give the server about ten seconds to leave by itself. Each
    // exit from here reaps the process, so no zombie remains.
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// Runs one tool against this display and collects its standard output; its error output is
// discarded. `started` tells a tool that could not be launched from one that failed, and
// `exit_code` is taken only from a normal exit.
Tool_Output Private_Display::tool(const std::vector<std::string>& arguments, int time_limit_seconds) const {
    Tool_Output result;
    if (!ready()) return result;
    int output = -1;
    const pid_t pid = spawn_with_pipe(arguments, {"DISPLAY=" + name_}, &output, false);
    if (pid < 0) return result;
    result.started = true;
    fcntl(output, F_SETFL, O_NONBLOCK);
    const double deadline = monotonic_seconds() + time_limit_seconds;
    bool open = true, exited = false;
    int status = 0;
    // Both conditions are needed: output may still sit in the pipe after the exit, and a tool may
    // close its output before it exits.
    while (open || !exited) {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (monotonic_seconds() > deadline) {
            // A tool killed here ended by a signal, so its exit code is not taken over. One that
            // had already exited, with something else holding its pipe open, keeps its code.
            if (!exited) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                exited = true;
            }
            break;
        }
        pollfd fd{output, POLLIN, 0};
        // The short limit also brings the loop back to `waitpid` when the tool prints nothing.
        poll(&fd, 1, 20);
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n > 0) {
                result.out.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the output. A negative result normally means that the pipe is
            // empty for now, and the outer loop polls again.
            if (n == 0) open = false;
            break;
        }
    }
    close(output);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// The exit code is not looked at: a search without a match simply yields no ids, and the caller
// may ask again.
std::vector<unsigned long> Private_Display::find_windows(std::string_view name_pattern, bool only_visible) const {
    std::vector<std::string> args = {"xdotool", "search"};
    if (only_visible) args.push_back("--onlyvisible");
    args.push_back("--name");
    args.emplace_back(name_pattern);
    const Tool_Output r = tool(args);
    std::vector<unsigned long> ids;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        char* end = nullptr;
        const unsigned long id = std::strtoul(line.c_str(), &end, 10);
        // Only a line that is a decimal number from start to end counts, so stray messages between
        // the ids are skipped.
        if (end && *end == '\0' && id != 0) ids.push_back(id);
    }
    return ids;
}

X_Window_Info Private_Display::window_info(unsigned long window) const {
    X_Window_Info info;
    const Tool_Output r = tool({"xwininfo", "-id", window_id_text(window)});
    if (r.exit_code != 0) return info;
    // Finds the first occurrence of the label and reads the number behind it; `atoi` skips the
    // padding in between. The value is left alone when the label is missing.
    auto number_after = [&](std::string_view label, int* value) {
        const size_t at = r.out.find(label);
        if (at == std::string::npos) return false;
        *value = std::atoi(r.out.c_str() + at + label.size());
        return true;
    };
    bool ok = number_after("Absolute upper-left X:", &info.x);
    // The call stands before `&& ok`, so the remaining fields are still filled in after one was
    // missing.
    ok = number_after("Absolute upper-left Y:", &info.y) && ok;
    ok = number_after("Width:", &info.width) && ok;
    ok = number_after("Height:", &info.height) && ok;
    const std::string_view state_label = "Map State: ";
    if (const size_t at = r.out.find(state_label); at != std::string::npos) {
        const size_t start = at + state_label.size();
        info.map_state = r.out.substr(start, r.out.find('\n', start) - start);
    }
    info.ok = ok && !info.map_state.empty();
    return info;
}

// Returns the text as xprop prints it, with the property's name and type in front of the value.
std::string Private_Display::property(unsigned long window, std::string_view name) const {
    return tool({"xprop", "-id", window_id_text(window), std::string(name)}).out;
}

// Capturing and encoding a picture may take long on a loaded machine, hence the longer limit of 60
// seconds.
bool Private_Display::screenshot(unsigned long window, const std::string& png_path) const {
    return tool({"import", "-window", window_id_text(window), "png:" + png_path}, 60).exit_code == 0;
}

// The key command names no window, so the stroke goes to whichever window has the focus; that is
// why the focus is set first.
bool Private_Display::press_key(unsigned long window, std::string_view key) const {
    if (tool({"xdotool", "windowfocus", std::to_string(window)}).exit_code != 0) return false;
    return tool({"xdotool", "key", std::string(key)}).exit_code == 0;
}

namespace {

// A window that went away between its creation and the request that names it is no failure here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// A connection of the test's own to the private X server. On a loaded machine a connection now and then
// fails although the server runs (seen once in some five hundred runs of the program under full load), and
// a test without its watcher of window changes cannot wait for the program's window: tried again for up
// to ten seconds.
Display* open_display(const std::string& name) {
    for (int attempt = 0;; ++attempt) {
        if (Display* d = XOpenDisplay(name.c_str())) return d;
        if (attempt == 100) return nullptr;
        usleep(100000);
    }
}

}  // namespace

// Returns three bytes per pixel, red, green, blue, row by row from the top. The result is empty
// when the display is not ready, the size is not positive or the image cannot be fetched.
std::vector<unsigned char> Private_Display::read_pixels(unsigned long window, int x, int y, int width,
                                                        int height) const {
    std::vector<unsigned char> rgb;
    if (!ready() || width <= 0 || height <= 0) return rgb;
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return rgb;
    // Xlib's default handler ends the process on an error, and `XGetImage` raises one when the
    // area is not fully inside the window or the window is gone.
    XErrorHandler before = XSetErrorHandler(ignore_x_error);
    if (XImage* image = XGetImage(d, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
        rgb.resize(size_t(width) * size_t(height) * 3);
        // A 24-bit TrueColor visual: the masks say where each channel sits in a pixel.
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            // A missing channel reads as 0; without this check the search for the lowest mask bit
            // would not end.
            if (mask == 0) return 0ul;
            int shift = 0;
            while (((mask >> shift) & 1ul) == 0) ++shift;
            // Scales to 0..255 whatever the channel's width: 0x33 under an 8-bit mask stays 51,
            // and 16 under a 5-bit mask becomes 16 * 255 / 31 = 131.
            return ((pixel & mask) >> shift) * 255ul / (mask >> shift);
        };
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                const unsigned long pixel = XGetPixel(image, col, row);
                unsigned char* to = rgb.data() + (size_t(row) * size_t(width) + size_t(col)) * 3;
                to[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
                to[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
                to[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
            }
        XDestroyImage(image);
    }
    // Errors still on their way are delivered while the ignoring handler is in place, before the
    // earlier one returns.
    XSync(d, False);
    XSetErrorHandler(before);
    XCloseDisplay(d);
    return rgb;
}

Window_Changes::Window_Changes(const Private_Display& display) {
    if (!display.ready()) return;
    Display* d = open_display(display.name());
    if (!d) return;
    // Error handlers are process-wide. This one stays installed, because `wait` later names
    // windows that may have vanished.
    XSetErrorHandler(ignore_x_error);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // The server has taken the selection when the constructor returns, so a program started
    // afterwards cannot create its window unnoticed.
    XSync(d, False);
    display_ = d;
}

Window_Changes::~Window_Changes() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// True means that something changed since the last wait, not what: the caller looks again at the
// windows. False covers the time limit, a ready `other_fd` and a missing connection alike.
bool Window_Changes::wait(int other_fd, double time_limit_seconds) {
    Display* d = static_cast<Display*>(display_);
    if (!d) return false;
    const double deadline = monotonic_seconds() + time_limit_seconds;
    for (;;) {
        // Xlib's own queue must be empty before the poll, since events it has already read no
        // longer make the socket readable. `XPending` also flushes the requests made in this loop.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            // A new top-level window also reports its renames (a title set after the window was made).
            if (e.type == CreateNotify) XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask);
            // Other property changes are passed over, as a program may set many of them that have
            // nothing to do with its title.
            if (e.type == PropertyNotify && e.xproperty.atom != XA_WM_NAME &&
                e.xproperty.atom != XInternAtom(d, "_NET_WM_NAME", False))
                continue;
            pending_ = true;
        }
        // Many queued events make one answer: creating and mapping a window in quick succession
        // wakes the caller once.
        if (pending_) {
            pending_ = false;
            return true;
        }
        const double left = deadline - monotonic_seconds();
        if (left <= 0) return false;
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {other_fd, POLLIN, 0}};
        // Adding 1 rounds up: with 0.4 ms left the poll waits 1 ms instead of spinning with a
        // limit of 0. A negative `other_fd` is left out by the count.
        const int n = poll(fds, other_fd >= 0 ? 2 : 1, int(left * 1000) + 1);
        // A signal only interrupts the sleep, and the loop goes on with the time that is left.
        if (n < 0 && errno != EINTR) return false;
        if (other_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return false;
    }
}

Window_Drawn::Window_Drawn(const Private_Display& display, unsigned long window) {
    if (!display.ready()) return;
    // Loaded at run time, so the tests build and start without the library. When it is absent no
    // connection is made, and `wait` returns false at once.
    library_ = dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library_) return;
    // The library's entry points, as its header declares them (a Damage is an XID; the level
    // XDamageReportNonEmpty is 3: one event when the window's damaged region becomes non-empty).
    using Query = int (*)(Display*, int*, int*);
    using Create = unsigned long (*)(Display*, unsigned long, int);
    auto query = reinterpret_cast<Query>(dlsym(library_, "XDamageQueryExtension"));
    auto create = reinterpret_cast<Create>(dlsym(library_, "XDamageCreate"));
    subtract_ = reinterpret_cast<decltype(subtract_)>(dlsym(library_, "XDamageSubtract"));
    Display* d = open_display(display.name());
    if (!d) return;
    display_ = d;
    XSetErrorHandler(ignore_x_error);
    int error_base = 0;
    // The query also fills in `event_base_`, the event number that `wait` compares with, so it has
    // to come before the damage object is made.
    if (!query || !create || !subtract_ || !query(d, &event_base_, &error_base)) return;
    damage_ = create(d, window, 3);
    XSync(d, False);
}

Window_Drawn::~Window_Drawn() {
    // The connection closes first, because an X extension library hooks code of its own into the
    // closing, which must still be loaded then.
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
    if (library_) dlclose(library_);
}

// Reports that the window was drawn to since the last successful wait. A report that was already
// pending counts, so a single true may stand for a drawing that began before the call.
bool Window_Drawn::wait(int other_fd, double time_limit_seconds) {
    Display* d = static_cast<Display*>(display_);
    if (!d || !damage_) return false;
    const double deadline = monotonic_seconds() + time_limit_seconds;
    for (;;) {
        bool drawn = false;
        // All queued reports are taken together, so several drawings may count as one.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            drawn = drawn || e.type == event_base_;  // XDamageNotify
        }
        if (drawn) {
            // The region is emptied, so the next drawing reports again.
            subtract_(d, damage_, 0, 0);
            // Without the sync the request could sit in Xlib's buffer after the return, and
            // drawings until it is sent would raise no new report.
            XSync(d, False);
            return true;
        }
        const double left = deadline - monotonic_seconds();
        if (left <= 0) return false;
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {other_fd, POLLIN, 0}};
        const int n = poll(fds, other_fd >= 0 ? 2 : 1, int(left * 1000) + 1);
        if (n < 0 && errno != EINTR) return false;
        if (other_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) return false;
    }
}

Frame_Pointer::Frame_Pointer(const Private_Display& display, unsigned long window, int end_fd)
    : display_(display), window_(window), end_fd_(end_fd), drawn_(display, window) {}

// Waits for `n` reports of drawing, one after the other. Without the damage extension one second
// stands in for each frame, and the result is then true without anything having been observed.
bool Frame_Pointer::frames(int n) {
    for (int i = 0; i < n; ++i) {
        if (!drawn_.ready()) {
            usleep(1000000);
            continue;
        }
        // A program that has gone idle draws nothing until an event comes: after a while without a frame,
        // an exposure of the window wakes it, and the frame it then draws began after the wait did.
        bool drawn = false;
        // At most eight waits of eight seconds, so about a minute per frame, with an exposure
        // after each empty one. When the program has ended the waits return at once, and the loop
        // runs out quickly.
        for (int attempt = 0; attempt < 8 && !drawn; ++attempt) {
            drawn = drawn_.wait(end_fd_, 8);
            if (!drawn && !expose()) return false;
        }
        if (!drawn) return false;
    }
    return true;
}

// Checks the condition again after each drawn frame instead of at fixed intervals. It is tested
// before the deadline, so one that already holds succeeds even with a limit of 0.
bool Frame_Pointer::until(const std::function<bool()>& condition, double seconds) {
    const double deadline = monotonic_seconds() + seconds;
    double last_frame = monotonic_seconds();
    for (;;) {
        if (condition()) return true;
        const double now = monotonic_seconds();
        if (now >= deadline) return false;
        if (!drawn_.ready()) {
            usleep(1000000);
            continue;
        }
        // Capped at eight seconds, so an idle program is woken in time, and at what is left before
        // the deadline.
        if (drawn_.wait(end_fd_, std::min(deadline - now, 8.0))) {
            last_frame = monotonic_seconds();
            continue;
        }
        // No frame: the program ended (the caller looks at that), or it idles and is woken.
        if (end_fd_ >= 0) {
            pollfd fd{end_fd_, POLLIN, 0};
            // The condition gets one last look, as it may have come true while the program was
            // ending.
            if (poll(&fd, 1, 0) > 0) return condition();
        }
        // The elapsed time is checked because a wait cut short by the deadline does not show that
        // the program idles.
        if (monotonic_seconds() - last_frame >= 8.0 && !expose()) return condition();
    }
}

// Uses a short-lived connection of its own, apart from the one whose damage reports are being
// counted.
bool Frame_Pointer::expose() {
    Display* d = open_display(display_.name());
    if (!d) return false;
    // A sent Expose event draws nothing itself, so it reports no damage of its own.
    XEvent e{};
    e.xexpose.type = Expose;
    e.xexpose.display = d;
    e.xexpose.window = window_;
    // One pixel is enough, as the event only has to wake the program.
    e.xexpose.width = 1;
    e.xexpose.height = 1;
    const Status sent = XSendEvent(d, window_, False, ExposureMask, &e);
    // Pushes the event out to the server before the connection closes.
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}

bool Frame_Pointer::xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), arguments.begin(), arguments.end());
    return display_.tool(a).exit_code == 0;
}

// Three frames, for the reason given in `move`: only the third is sure to have begun after the
// input.
bool Frame_Pointer::key(std::string_view stroke) { return display_.press_key(window_, stroke) && frames(3); }

// The coordinates are relative to the window, and `--sync` makes xdotool return only after the
// pointer has moved. No frame is waited for, which leaves that to the callers.
bool Frame_Pointer::warp(int x, int y) {
    return xdotool({"mousemove", "--sync", "--window", window_id_text(window_), std::to_string(x), std::to_string(y)});
}

bool Frame_Pointer::move(int x, int y) {
    if (!warp(x, y)) return false;
    // A frame reported now may have been drawn before the move (its report was pending), and the next one
    // may have read the pointer before it; the third was begun after the move.
    return frames(3);
}

bool Frame_Pointer::click(int x, int y, int button) {
    // The press and the release are separate commands with a frame between them, so the button is
    // held for some time as in a real click.
    const std::string b = std::to_string(button);
    // The press follows the move at once, as a hand's may: the program takes it where it happened.
    return warp(x, y) && xdotool({"mousedown", b}) && frames(1) && xdotool({"mouseup", b}) && frames(3);
}

bool Frame_Pointer::drag(int x0, int y0, int x1, int y1, int steps, int button) {
    const std::string b = std::to_string(button);
    if (!warp(x0, y0) || !xdotool({"mousedown", b}) || !frames(1)) return false;
    // Guards the division below: zero or negative steps become one jump to the end.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point: from 10
        // to 20 in 4 steps x takes 12, 15, 17, 20.
        const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        if (!warp(x, y) || !frames(1)) return false;
    }
    // With the frame after the last step these two make three, so the program has seen the end
    // point before the button goes up.
    return frames(2) && xdotool({"mouseup", b}) && frames(3);
}

// Lets frames pass for the given time and returns early once a wait fails, which happens when the
// program ends or draws nothing more in the time left. The remainder is computed from the start
// each time, so errors do not add up.
void let_program_draw(Window_Drawn& drawn, int end_fd, double seconds) {
    const double start = monotonic_seconds();
    for (double left = seconds; left > 0; left = seconds - (monotonic_seconds() - start))
        if (!drawn.wait(end_fd, left)) return;
}

Pointer_Sweep::Pointer_Sweep(const Private_Display& display, int x0, int y0, int span, int step_us) {
    // The thread opens its own connection and captures a copy of the name, so it shares no Xlib
    // state with the caller and does not refer to `display` later.
    mover_ = std::thread([this, name = display.name(), x0, y0, span, step_us] {
        Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        for (int i = 0; moving_.load(); ++i) {
            // A triangle wave that turns without a jump: a span of 4 gives 0, 1, 2, 3, 4, 3, 2, 1,
            // 0. `span` must be above zero, as it divides.
            const int dx = (i / span) % 2 == 0 ? i % span : span - i % span;
            XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x0 + dx, y0);
            // Without the flush the warps would collect in Xlib's buffer and reach the server in
            // bursts instead of one per step.
            XFlush(d);
            usleep(useconds_t(step_us));
        }
        XCloseDisplay(d);
    });
}

Pointer_Sweep::~Pointer_Sweep() { stop(); }

// The thread sees the flag at its next step, so the join takes about one `step_us`. A second call
// finds nothing to join, which lets the destructor follow an explicit stop.
void Pointer_Sweep::stop() {
    moving_ = false;
    if (mover_.joinable()) mover_.join();
}

std::vector<double> frames_while_the_pointer_sweeps(const Private_Display& display, Window_Drawn& drawn, int end_fd,
                                                    int x0, int y0, int span, int step_us, double seconds) {
    // Its destructor stops the pointer on return, after the last interval was measured.
    Pointer_Sweep sweep(display, x0, y0, span, step_us);
    std::vector<double> intervals;
    double last = 0;
    const double start = monotonic_seconds();
    // Ends after `seconds`, or earlier when ten seconds pass without a frame or the program ends.
    while (monotonic_seconds() - start < seconds && drawn.wait(end_fd, 10.0)) {
        const double now = monotonic_seconds();
        // The first frame only sets the starting point, so n frames give n - 1 intervals: frames
        // at 5.000, 5.016 and 5.033 s yield about 16 and 17 ms.
        if (last > 0) intervals.push_back((now - last) * 1000.0);
        last = now;
    }
    return intervals;
}

}  // namespace test_support
