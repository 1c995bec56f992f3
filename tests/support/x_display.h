#pragma once
// A private X server for one test, and the X tools that look at it from outside: Xvfb on a display
// number it picks itself (-displayfd), 1920 x 1080 by default so the program's window fits, with the
// core fonts of xfonts-base (SDL's message box draws with them). `xdotool`, `xprop`, `xwininfo` and
// ImageMagick's `import` run against it with a time limit each.
//
//     test_support::Private_Display display;
//     ASSERT_TRUE(display.ready());
//     std::vector<unsigned long> ids = display.find_windows("^Relvyn$");
//     test_support::X_Window_Info info = display.window_info(ids[0]);
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

struct Tool_Output {
    bool started = false;
    int exit_code = -1;
    std::string out;
};

// What xwininfo tells of a window.
struct X_Window_Info {
    bool ok = false;
    int x = 0, y = 0;  // absolute upper-left corner
    int width = 0, height = 0;
    std::string map_state;  // "IsViewable", "IsUnMapped", "IsUnviewable"
};

class Private_Display {
public:
    explicit Private_Display(int width = 1920, int height = 1080);
    ~Private_Display();
    Private_Display(const Private_Display&) = delete;
    Private_Display& operator=(const Private_Display&) = delete;

    bool ready() const { return !name_.empty(); }
    const std::string& name() const { return name_; }  // ":N"
    // Why the server is not ready (its error output).
    const std::string& failure() const { return failure_; }

    // Runs a program found on the search path with DISPLAY set to this display.
    Tool_Output tool(const std::vector<std::string>& arguments, int time_limit_seconds = 30) const;

    // Windows whose name matches the regular expression (xdotool search), only mapped ones by default.
    std::vector<unsigned long> find_windows(std::string_view name_pattern, bool only_visible = true) const;
    X_Window_Info window_info(unsigned long window) const;
    // The text xprop prints for one property of the window.
    std::string property(unsigned long window, std::string_view name) const;
    // The window's pixels as a PNG file.
    bool screenshot(unsigned long window, const std::string& png_path) const;
    // The pixels of the rectangle (`width` x `height` from `x`, `y`, window coordinates) as RGB rows,
    // read straight from the server: a few milliseconds, where `screenshot` runs a tool that holds the
    // server for 0.3-0.5 s on a busy machine (the program cannot finish a frame meanwhile). Empty when
    // the window or the rectangle cannot be read.
    std::vector<unsigned char> read_pixels(unsigned long window, int x, int y, int width, int height) const;
    // Presses and releases a key (an X keysym name such as "Return") with the keyboard focus on the window.
    bool press_key(unsigned long window, std::string_view key) const;

    // Ends the server (SIGTERM, as a session's end does), and with it every client's connection; the
    // test's own connections to it (`Window_Changes`, `Window_Drawn`) must be gone first. Nothing after
    // this may use the display.
    void end();

private:
    std::string name_;
    std::string failure_;
    int server_pid_ = -1;
};

// A connection of the test's own to a display that is told of every change among the top-level windows
// (created, mapped, unmapped, moved or resized, renamed, destroyed). A test waits on it instead of
// looking again at fixed intervals: `wait` returns when such a change has happened since the last call,
// or when `other_fd` (e.g. a program's `end_fd`) became readable, or at the time limit.
//
//     test_support::Window_Changes changes(display);
//     while (display.find_windows("^Relvyn$").empty() && changes.wait(program->end_fd(), 60)) {}
class Window_Changes {
public:
    explicit Window_Changes(const Private_Display& display);
    ~Window_Changes();
    Window_Changes(const Window_Changes&) = delete;
    Window_Changes& operator=(const Window_Changes&) = delete;

    bool ready() const { return display_ != nullptr; }
    // True when windows changed; false when `other_fd` is readable, or the time limit passed first.
    bool wait(int other_fd, double time_limit_seconds);

private:
    void* display_ = nullptr;  // the Xlib connection
    bool pending_ = false;     // a change was seen that no `wait` has reported yet
};

// A connection of the test's own that is told whenever something is drawn into one window (the X
// Damage extension; the GL driver's frames count). A test that waits for the program to show something
// inside its window waits on it and looks again only after a new frame: `wait` returns true when the
// window was drawn into since the last call, false when `other_fd` (e.g. a program's `end_fd`) became
// readable first, or at the time limit. The extension's client library (libxdamage1) is loaded at run
// time; without it `ready` is false.
//
//     test_support::Window_Drawn drawn(display, window);
//     while (!dialog_shown(screenshot()) && drawn.wait(program->end_fd(), 60)) {}
class Window_Drawn {
public:
    Window_Drawn(const Private_Display& display, unsigned long window);
    ~Window_Drawn();
    Window_Drawn(const Window_Drawn&) = delete;
    Window_Drawn& operator=(const Window_Drawn&) = delete;

    bool ready() const { return damage_ != 0; }
    bool wait(int other_fd, double time_limit_seconds);

private:
    void* display_ = nullptr;  // the Xlib connection
    void* library_ = nullptr;  // the Damage client library
    unsigned long damage_ = 0;
    int event_base_ = 0;
    void (*subtract_)(void* display, unsigned long damage, unsigned long repair, unsigned long parts) = nullptr;
};

// Pointer steps and key strokes the program is sure to have seen. The program takes a press where it
// happened, on what its frames showed there (it moves its pointer there first and waits for a frame that
// looked), so a click presses right after its move, as a hand's may; each step then waits for frames drawn
// after it (without the Damage extension, a second per frame), so that what it did shows. The program
// stops drawing a few seconds after the last input; when no frame comes for 8 seconds, an Expose event sent
// to the window wakes it for one more.
//
//     test_support::Frame_Pointer pointer(display, window, program->end_fd());
//     pointer.click(120, 40);        // window coordinates
//     pointer.drag(120, 40, 300, 40);
class Frame_Pointer {
public:
    Frame_Pointer(const Private_Display& display, unsigned long window, int end_fd);

    // Waits for `n` frames drawn from now; false when the program ended or no frame came in time.
    bool frames(int n);
    // Looks at `condition` now and after each frame drawn from now on, until it holds: true then; false
    // when the program ended or `seconds` of wall time passed (frames may keep coming, so the time limit
    // counts anyway). A program that went idle is woken as in `frames`, so the wait needs no frame to
    // come on its own.
    bool until(const std::function<bool()>& condition, double seconds);
    // Presses a key stroke (xdotool's names) and waits until the program performed it: a stroke is read in
    // one frame and its command performed in the next.
    bool key(std::string_view stroke);
    // Moves the pointer to (x, y) in the window and waits until a frame was begun after the move.
    bool move(int x, int y);
    // Moves and presses at once, releases `button` a frame later, and waits for the frames after.
    bool click(int x, int y, int button = 1);
    // Presses at (x0, y0), moves to (x1, y1) in `steps` steps with a frame after each, releases there.
    bool drag(int x0, int y0, int x1, int y1, int steps = 4, int button = 1);

private:
    const Private_Display& display_;
    unsigned long window_;
    int end_fd_;
    Window_Drawn drawn_;
    bool xdotool(const std::vector<std::string>& arguments);
    // Moves the pointer to (x, y) in the window; returns once the server has done it.
    bool warp(int x, int y);
    bool expose();
};

// The same for a window id in the "0x..." form the X tools print.
std::string window_id_text(unsigned long window);

// Lets the program draw into the watched window for `seconds` (its frames are waited for, not timed);
// returns early when `end_fd` becomes readable (the program ended).
void let_program_draw(Window_Drawn& drawn, int end_fd, double seconds);

// A hand on the mouse: from its construction until `stop` (or its end) the pointer sweeps to and fro
// over `span` pixels from (x0, y0) (root coordinates), a pixel every `step_us` microseconds, on an X
// connection of its own, without a press.
class Pointer_Sweep {
public:
    Pointer_Sweep(const Private_Display& display, int x0, int y0, int span, int step_us);
    ~Pointer_Sweep();
    Pointer_Sweep(const Pointer_Sweep&) = delete;
    Pointer_Sweep& operator=(const Pointer_Sweep&) = delete;
    void stop();

private:
    std::atomic<bool> moving_{true};
    std::thread mover_;
};

// The intervals in milliseconds between the frames drawn into the watched window during `seconds`,
// while the pointer sweeps to and fro over `span` pixels from (x0, y0) (root coordinates), a pixel every
// `step_us` microseconds, on a connection of its own: a user's hand on the mouse, so that the program
// draws on whatever its view does. Ends early when `end_fd` becomes readable or no frame comes for 10 s.
std::vector<double> frames_while_the_pointer_sweeps(const Private_Display& display, Window_Drawn& drawn, int end_fd,
                                                    int x0, int y0, int span, int step_us, double seconds);

}  // namespace test_support
