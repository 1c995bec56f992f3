// The SDL platform layer in a real 800 x 600 window on the test display: the run loop's edge cases, real
// input (keys, text, wheel, window and drop events pushed into SDL's queue; pointer moves and button
// presses through the X server's XTest extension, since every frame releases the buttons the server
// does not report held), the hit test's cursor, the clipboard, and the fatal-error box in a child process.
// Calls whose effect needs a window manager (minimise, restore, raise, the cursor shown) go through the
// layer's table of SDL calls, which the tests watch or answer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qts/qts.h"
#include "qui/renderer/backend_qri.h"
#include "qui/cheatcode.h"
#include "qui/icons.h"
#include "qui/renderer/backend_gl.h"
#include "qui/renderer/draw_list.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/session/session.h"
#include "qui/shortcuts.h"
#include "support/framebuffer_png.h"
#include "support/leak_check.h"

// Last: Xlib (also through SDL_syswm.h) defines macros such as Bool, None and Status.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using namespace qui;
using sdl::Platform;

// ---- X server access of the tests --------------------------------------------------------------------------

Display* x_display = nullptr;

// The test display is shared: another program's window taking the keyboard would release the input a
// test holds at a random moment. Focus events of the window system are dropped; the tests push their
// own (window id 0).
int drop_window_system_focus_events(void*, SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT || e->window.windowID == 0) return 1;
    const u8 id = e->window.event;
    return id == SDL_WINDOWEVENT_FOCUS_LOST || id == SDL_WINDOWEVENT_FOCUS_GAINED || id == SDL_WINDOWEVENT_TAKE_FOCUS
               ? 0
               : 1;
}

// Waits (bounded) until SDL's queue holds an event of the type; the X server delivers XTest input to
// the program's own connection asynchronously.
bool wait_for_event(Uint32 type) {
    for (int i = 0; i < 5000; ++i) {
        SDL_PumpEvents();
        SDL_Event e[8];
        if (SDL_PeepEvents(e, 8, SDL_PEEKEVENT, type, type) > 0) return true;
        usleep(1000);
    }
    return false;
}

// ---- The fixture -----------------------------------------------------------------------------------------

class Platform_Window : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        x_display = XOpenDisplay(nullptr);
        int event_base, error_base, major, minor;
        if (x_display && !XTestQueryExtension(x_display, &event_base, &error_base, &major, &minor)) {
            XCloseDisplay(x_display);
            x_display = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (x_display) XCloseDisplay(x_display);
        x_display = nullptr;
    }

protected:
    void SetUp() override {
        if (!x_display) GTEST_SKIP() << "no X display with the XTest extension";
        // The pointer is the display's: tests of this suite in other processes (CTest runs them in
        // parallel) wait for each other.
        pointer_lock = open("/tmp/relvyn-qui-platform-pointer.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (pointer_lock >= 0)
            while (flock(pointer_lock, LOCK_EX) != 0 && errno == EINTR) {
            }
        current = this;
        saved_calls = sdl::sdl_calls;
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }

    void TearDown() override {
        for (unsigned b : held_buttons) XTestFakeButtonEvent(x_display, b, False, CurrentTime);
        if (x_display) XSync(x_display, False);
        if (p) sdl::fini(p);
        p = nullptr;
        if (after_fini) after_fini();
        sdl::sdl_calls = saved_calls;
        current = nullptr;
        core::free_all_temp();
        if (pointer_lock >= 0) close(pointer_lock);
        pointer_lock = -1;
    }

    // A platform on the back end, 800 x 600, its frames reported to this fixture; the test clock.
    bool start(std::string_view backend, qio::Context* vfs = nullptr, void* user = nullptr, qts::Context* tasks = nullptr,
               qam::Context* assets = nullptr) {
        sdl::Platform_Options o;
        o.qts_ctx = tasks;
        o.qam_ctx = assets;
        // Without a file system of the test's own, an environment that chooses the "null" session unless
        // the test asks for another.
        plain_environment.environment["XDG_SESSION_TYPE"] = session_type;
        o.qio_ctx = vfs ? vfs : &plain_environment;
        o.title = "Relvyn platform test";
        o.window_size = {800, 600};
        o.frame_proc = [](Platform* pl) { current->on_frame(pl); };
        o.after_frame_proc = [](Platform*) { ++current->after_frames; };
        o.has_pending_exports_proc = [](Platform* pl) {
            ++current->pending_polls;
            return current->pending_answer ? current->pending_answer(pl) : false;
        };
        o.vsync = false;
        o.renderer_backend = backend;
        o.user = user;
        p = sdl::init(o);
        if (!p) return false;
        test_support::pin_loaded_libraries();
        SDL_SetEventFilter(drop_window_system_focus_events, nullptr);
        p->ctx->clock = [](void* udata) { return static_cast<Platform_Window*>(udata)->now; };
        p->ctx->clock_udata = this;
        p->ctx->renderer.font_library.atlas_width = 256;
        p->ctx->renderer.font_library.atlas_height = 256;
        return true;
    }

    // The first frame (the window appears after it), then the keyboard focus on the window, so that the
    // pointer leaving it changes nothing.
    void show() {
        stop_after = frames + 1;
        sdl::run(p);
        p->quit = false;
        stop_after = -1;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(p->window, &info));
        x_window = info.info.x11.window;
        XSetInputFocus(x_display, x_window, RevertToParent, CurrentTime);
        XSync(x_display, False);
        SDL_GetWindowPosition(p->window, &window_x, &window_y);
    }

    void on_frame(Platform* pl) {
        ++frames;
        io = pl->ctx->io;
        frame_time = pl->ctx->current_time;
        if (body) body(pl);
        if (stop_after >= 0 && frames >= stop_after) pl->quit = true;
    }

    // Pointer and buttons through the X server, in window pixels. The window is raised first: another
    // program's window on the shared display may have been mapped over it.
    void move(int x, int y) {
        if (x_window) XRaiseWindow(x_display, x_window);
        XTestFakeMotionEvent(x_display, -1, window_x + x, window_y + y, CurrentTime);
        XSync(x_display, False);
    }
    void button(unsigned b, bool down) {
        if (x_window) XRaiseWindow(x_display, x_window);
        XTestFakeButtonEvent(x_display, b, down ? True : False, CurrentTime);
        XSync(x_display, False);
        if (down) held_buttons.push_back(b);
        else std::erase(held_buttons, b);
        ASSERT_TRUE(wait_for_event(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP));
    }

    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void push_key(SDL_Keycode key, bool down, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = key;
        push(e);
    }
    static void push_window_event(SDL_WindowEventID id, int d1 = 0, int d2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        e.window.data1 = d1;
        e.window.data2 = d2;
        push(e);
    }

    void step() { sdl::step(p); }

    inline static Platform_Window* current = nullptr;
    std::string session_type = "test";
    qio::Context plain_environment;
    Platform* p = nullptr;
    sdl::Sdl_Calls saved_calls;
    f64 now = 100.0;
    int frames = 0, after_frames = 0, pending_polls = 0, stop_after = -1;
    std::function<bool(Platform*)> pending_answer;
    std::function<void(Platform*)> body;
    std::function<void()> after_fini;  // releases what a test started for the platform, once it is gone
    Io io;  // the input record as the last frame procedure saw it
    f64 frame_time = 0;
    ::Window x_window = 0;
    int window_x = 0, window_y = 0;
    std::vector<unsigned> held_buttons;
    int pointer_lock = -1;
};

// ---- Run loop ------------------------------------------------------------------------------------------------

int show_calls = 0;

TEST_F(Platform_Window, QuitBeforeRunStillMakesOneIterationAndShowsTheWindow) {
    ASSERT_TRUE(start("null"));
    show_calls = 0;
    sdl::sdl_calls.show_window = [](SDL_Window* w) {
        ++show_calls;
        SDL_ShowWindow(w);
    };
    p->quit = true;
    sdl::run(p);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(after_frames, 1);
    EXPECT_EQ(show_calls, 1);
    EXPECT_EQ(SDL_GetWindowFlags(p->window) & SDL_WINDOW_SHOWN, u32(SDL_WINDOW_SHOWN));
    EXPECT_TRUE(p->failure.empty()) << "a quit that was asked for is no failure";
}

std::vector<std::string> debug_sleeps;

TEST_F(Platform_Window, TheDebugDelaySleepsItsWholeSecondsThenTheRestAfterEachFrame) {
    ASSERT_TRUE(start("null"));
    sdl::sdl_calls.sleep = [](unsigned s) -> unsigned {
        debug_sleeps.push_back("sleep " + std::to_string(s));
        return 0;
    };
    sdl::sdl_calls.nanosleep = [](const timespec* d, timespec*) {
        debug_sleeps.push_back("nanosleep " + std::to_string(d->tv_sec) + " " + std::to_string(d->tv_nsec));
        return 0;
    };
    const struct {
        f64 delay;
        std::vector<std::string> sleeps;
    } cases[] = {
        {1.25, {"sleep 1", "nanosleep 0 250000000"}},
        {0.5, {"nanosleep 0 500000000"}},
        {2.0, {"sleep 2"}},
        {0.0, {}},
        {-1.0, {}},
    };
    for (const auto& c : cases) {
        debug_sleeps.clear();
        p->debug_delay = c.delay;
        p->quit = true;  // one iteration
        sdl::run(p);
        EXPECT_EQ(debug_sleeps, c.sleeps) << c.delay;
    }
}

TEST_F(Platform_Window, ANestedStepQuitsWithoutAFrameAndTheLoopEnds) {
    ASSERT_TRUE(start("null"));
    int nested = 0;
    body = [&](Platform* pl) {
        ++nested;
        sdl::step(pl);  // from inside the frame procedure
    };
    sdl::run(p);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(after_frames, 1);
    EXPECT_TRUE(p->quit);
    EXPECT_FALSE(p->in_frame);
    EXPECT_EQ(p->failure, "A frame began while another frame was running");
}

renderer::Backend failing_begin_backend;
int failing_begins = 0;

TEST_F(Platform_Window, AFailingBeginEndsTheFrameBeforeTheApplicationAndStopsTheLoop) {
    ASSERT_TRUE(start("null"));
    failing_begin_backend = *p->ctx->renderer.backend;
    failing_begin_backend.begin = [](void*, std::array<i32, 2>, std::array<f32, 4>) {
        ++failing_begins;
        return false;
    };
    const renderer::Backend* real = p->ctx->renderer.backend;
    p->ctx->renderer.backend = &failing_begin_backend;
    failing_begins = 0;
    sdl::run(p);
    p->ctx->renderer.backend = real;
    EXPECT_EQ(failing_begins, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(after_frames, 1);
    EXPECT_TRUE(p->quit);
    EXPECT_EQ(p->failure, "The renderer could not begin a frame");
    // The first frame's baking ran before the back end's begin.
    EXPECT_FALSE(p->icons_pending);
    EXPECT_NE(p->ctx->style.font(Font_Id::Font), nullptr);
}

renderer::Backend failing_end_backend;

TEST_F(Platform_Window, AFrameThatCannotBePresentedEndsTheLoopAsAFailureAfterThatFrame) {
    ASSERT_TRUE(start("null"));
    failing_end_backend = *p->ctx->renderer.backend;
    failing_end_backend.end = [](void*, renderer::Draw_List*) { return false; };
    const renderer::Backend* real = p->ctx->renderer.backend;
    p->ctx->renderer.backend = &failing_end_backend;
    sdl::run(p);
    p->ctx->renderer.backend = real;
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(after_frames, 1);
    EXPECT_TRUE(p->quit);
    EXPECT_EQ(p->failure, "The renderer could not present a frame: the graphics device stopped working");
    // The failure names the place that met it.
    EXPECT_NE(std::string(p->failure_location.file_name()).find("platform.cpp"), std::string::npos);
}

TEST_F(Platform_Window, AnUnknownBackEndOrARefusedHintFailsInitAndReleasesEverything) {
    std::vector<std::string> lines;
    const core::Logger saved = core::context().logger;
    core::context().logger = core::Logger{[](void* data, core::Logger_Level level, std::string_view text,
                                             core::Logger_Options, const std::source_location&) {
                                              if (level >= core::Error)
                                                  static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                                          },
                                          &lines, core::Debug, {}};
    EXPECT_FALSE(start("vk"));
    EXPECT_EQ(lines, std::vector<std::string>{"Unknown renderer backend: vk"});

    static std::vector<std::string> hints;
    hints.clear();
    sdl::sdl_calls.set_hint_with_priority = [](const char* name, const char* value, SDL_HintPriority priority) {
        hints.push_back(std::string(name) + "=" + value + (priority == SDL_HINT_OVERRIDE ? " override" : ""));
        return hints.size() == 3 ? SDL_FALSE : SDL_TRUE;
    };
    EXPECT_FALSE(start("null"));
    EXPECT_EQ(hints, (std::vector<std::string>{"SDL_FRAMEBUFFER_ACCELERATION=0 override",
                                               "SDL_BORDERLESS_WINDOWED_STYLE=1 override",
                                               "SDL_BORDERLESS_RESIZABLE_STYLE=1 override"}));
    sdl::sdl_calls = saved_calls;
    core::context().logger = saved;
    // Everything was released: a platform starts again.
    ASSERT_TRUE(start("null"));
    EXPECT_EQ(SDL_GetWindowFlags(p->window) & (SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN),
              u32(SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN));
    int w = 0, h = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(p->ctx->io.window_size, (Int2{800, 600}));
    EXPECT_EQ(p->ctx->io.udata, p);
    // No GL context settings for a back end whose name lacks "gl".
    int no_error = -1, major = -1;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_NO_ERROR, &no_error);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    EXPECT_EQ(no_error, 0);
    EXPECT_NE(major, 4);
}

// ---- Keys and text ---------------------------------------------------------------------------------------

TEST_F(Platform_Window, KeysPressReleaseAndRepeatWithModifiersReleasedAtFrameEnd) {
    ASSERT_TRUE(start("null"));
    show();
    add_shortcut(&p->ctx->io.shortcuts, "ctrl+a", "select all");
    add_shortcut(&p->ctx->io.shortcuts, "ctrl+insert", "copy");
    add_shortcut(&p->ctx->io.shortcuts, "shift+insert", "paste");
    std::vector<std::string> performed;
    body = [&](Platform* pl) {
        for (const char* c : {"select all", "copy", "paste"})
            if (was_command_performed(*pl->ctx, c)) performed.push_back(c);
    };
    int cheat = 0;
    const Key sequence[] = {Key::Left_Shift, Key::B};
    ASSERT_TRUE(register_cheat_code(*p->ctx, sequence, [&] { ++cheat; }));

    // Ctrl held, A pressed: a key stroke with the modifier, and the shortcut.
    push_key(SDLK_LCTRL, true);
    push_key(SDLK_a, true);
    step();
    EXPECT_TRUE(io.key_pressed.has(Key::A));
    EXPECT_TRUE(io.key_down.has(Key::A));
    EXPECT_TRUE(io.key_down.has(Key::Left_Ctrl));
    EXPECT_EQ(io.modifiers, Modifier_Set{Modifier_Key::Ctrl});
    EXPECT_EQ(io.pressed_key_stroke, (Key_Stroke{Modifier_Set{Modifier_Key::Ctrl}, Key::A}));
    EXPECT_EQ(performed, std::vector<std::string>{"select all"});

    // SDL's auto-repeat is another press. A key after a frame that performed a command waits a frame (what
    // the command opens, a field, shows in that frame), then it is taken.
    performed.clear();
    push_key(SDLK_a, true, true);
    step();
    EXPECT_FALSE(io.key_pressed.has(Key::A));
    step();
    EXPECT_TRUE(io.key_pressed.has(Key::A));
    EXPECT_TRUE(io.key_repeat.empty());
    EXPECT_EQ(performed, std::vector<std::string>{"select all"});

    // Releases: the key at once, the modifier at the end of the frame.
    performed.clear();
    push_key(SDLK_a, false);
    push_key(SDLK_LCTRL, false);
    step();
    EXPECT_TRUE(io.key_released.has(Key::A));
    EXPECT_FALSE(io.key_down.has(Key::A));
    EXPECT_FALSE(io.key_pressed.has(Key::A));
    EXPECT_EQ(io.modifiers, Modifier_Set{Modifier_Key::Ctrl});
    EXPECT_EQ(io.modifiers_released, Modifier_Set{Modifier_Key::Ctrl});
    step();
    EXPECT_TRUE(io.modifiers.empty());
    EXPECT_TRUE(io.key_released.empty());

    // Insert and Apostrophe reach the toolkit, so the default Ctrl+Insert and Shift+Insert fire.
    push_key(SDLK_LCTRL, true);
    push_key(SDLK_INSERT, true);
    step();
    push_key(SDLK_INSERT, false);
    push_key(SDLK_LCTRL, false);
    step();  // Ctrl leaves the modifiers at the end of this frame
    push_key(SDLK_RSHIFT, true);
    push_key(SDLK_INSERT, true);
    step();
    EXPECT_EQ(performed, (std::vector<std::string>{"copy", "paste"}));
    // A press behind a modifier's release in the same batch waits for the next frame: the released Shift
    // still counts until its frame ends, and would make the press another stroke.
    push_key(SDLK_INSERT, false);
    push_key(SDLK_RSHIFT, false);
    push_key(SDLK_QUOTE, true);
    step();
    EXPECT_FALSE(io.key_pressed.has(Key::Apostrophe));
    step();
    EXPECT_TRUE(io.key_pressed.has(Key::Apostrophe));
    EXPECT_TRUE(io.modifiers.empty());
    push_key(SDLK_QUOTE, false);
    step();

    // Modifier keys reach the hidden key sequences too; unknown keys change nothing.
    push_key(SDLK_LSHIFT, true);
    push_key(SDLK_b, true);
    step();
    EXPECT_EQ(cheat, 1);
    push_key(SDLK_b, false);
    push_key(SDLK_LSHIFT, false);
    step();
    step();
    const std::vector<Key> buffer_before = p->ctx->io.cheat_code.key_buffer;
    push_key(SDLK_F13, true);
    push_key(SDLK_PRINTSCREEN, true);
    step();
    EXPECT_TRUE(io.key_pressed.empty());
    EXPECT_TRUE(io.key_down.empty());
    EXPECT_EQ(io.pressed_key_stroke, Key_Stroke{});
    EXPECT_EQ(p->ctx->io.cheat_code.key_buffer, buffer_before);
}

TEST_F(Platform_Window, TextIsDecodedWithOneReplacementPerStrayByte) {
    ASSERT_TRUE(start("null"));
    show();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, "\xC3\xA9");
    push(e);
    std::strcpy(e.text.text, "a\x80z");
    push(e);
    step();
    EXPECT_EQ(io.text, (std::vector<char32_t>{0xE9, U'a', 0xFFFD, U'z'}));
    step();
    EXPECT_TRUE(io.text.empty());
}

// ---- Wheel ----------------------------------------------------------------------------------------------------

TEST_F(Platform_Window, WheelStepsAndPixelsAtTwoScalesWithAndWithoutShift) {
    ASSERT_TRUE(start("null"));
    show();
    const struct {
        f64 scale;
        bool shift;
        int x, y;
        Int2 steps, delta;
    } cases[] = {
        {1.0, false, 0, 1, {0, 1}, {0, 40}},   {1.0, true, 0, 1, {0, 1}, {40, 0}},
        {1.0, false, 1, 0, {1, 0}, {-40, 0}},  {1.0, true, 1, 0, {1, 0}, {0, -40}},
        {1.5, false, 0, -1, {0, -1}, {0, -60}}, {1.5, true, 0, 1, {0, 1}, {60, 0}},
        {1.5, false, 2, 3, {2, 3}, {-120, 180}},
    };
    for (const auto& c : cases) {
        p->ctx->style.scale = c.scale;
        if (c.shift) push_key(SDLK_LSHIFT, true);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.x = c.x;
        e.wheel.y = c.y;
        push(e);
        step();
        EXPECT_EQ(io.scroll_steps, c.steps) << c.scale << " shift " << c.shift << " " << c.x << "," << c.y;
        EXPECT_EQ(io.scroll_delta, c.delta) << c.scale << " shift " << c.shift << " " << c.x << "," << c.y;
        if (c.shift) push_key(SDLK_LSHIFT, false);
        step();
        EXPECT_EQ(io.scroll_delta, (Int2{0, 0}));
    }
}

// ---- Pointer and buttons through the X server -------------------------------------------------------------------

TEST_F(Platform_Window, ClickCountsDependOnTimeDistanceAndButton) {
    ASSERT_TRUE(start("null"));
    show();
    // A press is stamped with the time of the frame that was current when it arrived.
    auto press_at = [&](f64 t, unsigned b, int x, int y) {
        move(x, y);
        now = t;
        step();  // the pointer position, and the frame time t
        button(b, true);
        step();
        const i64 count = io.click_count;
        button(b, false);
        step();
        return count;
    };
    EXPECT_EQ(press_at(10.0, 1, 400, 300), 1);
    EXPECT_EQ(io.mouse_pos, (Int2{400, 300}));
    EXPECT_EQ(press_at(10.4, 1, 402, 298), 2);   // 0.4 s and 2 pixels: a double click
    EXPECT_EQ(press_at(10.8, 1, 402, 298), 3);   // and a triple click
    EXPECT_EQ(press_at(11.21, 1, 402, 298), 1);  // 0.41 s later: a new count
    EXPECT_EQ(press_at(11.5, 1, 405, 298), 1);   // 3 pixels away
    EXPECT_EQ(press_at(11.6, 3, 405, 298), 1);   // the right button restarts the count
    EXPECT_EQ(press_at(11.7, 1, 405, 298), 1);
    EXPECT_EQ(press_at(11.8, 1, 405, 298), 2);
}

TEST_F(Platform_Window, AltAndLeftIsAMiddleButtonThatStaysHeldWhileLeftIs) {
    ASSERT_TRUE(start("null"));
    show();
    p->ctx->io.use_middle_click_emulation = true;
    move(300, 300);
    push_key(SDLK_LALT, true);
    step();
    button(1, true);
    step();
    EXPECT_EQ(io.mouse_pressed, Mouse_Buttons{Mouse_Button::Middle});
    EXPECT_EQ(io.mouse_down, Mouse_Buttons{Mouse_Button::Middle});
    EXPECT_TRUE(io.active_alt_press);
    // The server reports the left button held (not the middle one): the emulated middle button stays.
    step();
    step();
    EXPECT_EQ(io.mouse_down, Mouse_Buttons{Mouse_Button::Middle});
    EXPECT_TRUE(io.mouse_released.empty());
    button(1, false);
    step();
    EXPECT_EQ(io.mouse_released, Mouse_Buttons{Mouse_Button::Middle});
    EXPECT_TRUE(io.mouse_down.empty());
    EXPECT_FALSE(io.active_alt_press);
    push_key(SDLK_LALT, false);
    step();
}

TEST_F(Platform_Window, AButtonReleasedOutsideTheWindowIsReleasedByTheServersState) {
    ASSERT_TRUE(start("null"));
    show();
    move(200, 200);
    step();
    button(3, true);
    step();
    EXPECT_EQ(io.mouse_down, Mouse_Buttons{Mouse_Button::Right});
    // Released beyond the window's left edge; the release event never reaches the program.
    XTestFakeMotionEvent(x_display, -1, window_x - 50, window_y + 100, CurrentTime);
    XSync(x_display, False);
    button(3, false);
    SDL_FlushEvent(SDL_MOUSEBUTTONUP);
    step();
    EXPECT_EQ(io.mouse_released, Mouse_Buttons{Mouse_Button::Right});
    EXPECT_TRUE(io.mouse_down.empty());
    EXPECT_EQ(io.mouse_pos, (Int2{-50, 100}));
    EXPECT_FALSE(io.mouse_drag_protection);
}

// The "x11" session asks the X server for the pointer. A pointer warped by another client (as xdotool's
// mousemove does) brings no XInput2 raw motion, after which SDL's global pointer state stays where the
// last raw event left it; the warps are followed without any button, inside the window and beyond its
// edge, and a button released outside is still released from the server's state.
TEST_F(Platform_Window, OnTheX11SessionAWarpedPointerIsFollowedWithoutAnyButtonEvent) {
    session_type = "x11";
    ASSERT_TRUE(start("null"));
    ASSERT_EQ(p->ctx->session_ctx.backend, &session::x11_backend);
    show();
    ASSERT_NE(p->x11_window, 0u);
    auto warp = [&](int x, int y) {
        XWarpPointer(x_display, 0, DefaultRootWindow(x_display), 0, 0, 0, 0, window_x + x, window_y + y);
        XSync(x_display, False);
    };
    const Int2 points[] = {{100, 120}, {640, 90}, {17, 580}, {401, 299}, {-40, 200}};
    for (Int2 at : points) {
        warp(at[0], at[1]);
        step();
        EXPECT_EQ(io.mouse_pos, at);
    }
    EXPECT_TRUE(io.mouse_down.empty());

    warp(200, 200);
    step();
    button(3, true);
    step();
    EXPECT_EQ(io.mouse_down, Mouse_Buttons{Mouse_Button::Right});
    warp(-50, 100);
    button(3, false);
    SDL_FlushEvent(SDL_MOUSEBUTTONUP);
    step();
    EXPECT_EQ(io.mouse_released, Mouse_Buttons{Mouse_Button::Right});
    EXPECT_TRUE(io.mouse_down.empty());
    EXPECT_EQ(io.mouse_pos, (Int2{-50, 100}));
}

TEST_F(Platform_Window, FocusLossReleasesKeysButtonsAndModifiers) {
    ASSERT_TRUE(start("null"));
    show();
    move(300, 300);
    push_key(SDLK_LCTRL, true);
    push_key(SDLK_k, true);
    step();
    // The pointer's move reaches the queue after the stroke, so it is taken in the next frame.
    step();
    button(1, true);
    step();
    EXPECT_TRUE(io.key_down.has(Key::K));
    EXPECT_EQ(io.mouse_down, Mouse_Buttons{Mouse_Button::Left});
    push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    step();
    EXPECT_TRUE(io.key_down.empty());
    EXPECT_TRUE(io.mouse_down.empty());
    EXPECT_TRUE(io.modifiers.empty());
    button(1, false);
    step();
}

// ---- Window events ----------------------------------------------------------------------------------------------

TEST_F(Platform_Window, ResizeHeightsBelow101AreIgnored) {
    ASSERT_TRUE(start("null"));
    show();
    push_window_event(SDL_WINDOWEVENT_RESIZED, 900, 100);
    step();
    EXPECT_EQ(io.window_size, (Int2{800, 600}));
    push_window_event(SDL_WINDOWEVENT_RESIZED, 900, 101);
    step();
    EXPECT_EQ(io.window_size, (Int2{900, 101}));
    EXPECT_EQ(p->ctx->window_bounds, (Rect{0, 0, 900, 101}));
}

TEST_F(Platform_Window, DroppedFilesArriveForOneFrame) {
    ASSERT_TRUE(start("null"));
    show();
    for (const char* name : {"/tmp/a b.png", "/home/u/\xC3\xA9t\xC3\xA9.relvyn"}) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(name);  // released by the platform, as SDL's own copy
        push(e);
    }
    step();
    EXPECT_EQ(io.dropped_files, (std::vector<std::string>{"/tmp/a b.png", "/home/u/\xC3\xA9t\xC3\xA9.relvyn"}));
    step();
    EXPECT_TRUE(io.dropped_files.empty());
}

// Stand-ins for a window manager's minimise, restore and maximise.
struct Fake_Window_Manager {
    bool minimized = false;
    bool maximized = false;
    std::vector<std::string> calls;
};
Fake_Window_Manager wm;

void install_fake_window_manager() {
    wm = {};
    sdl::sdl_calls.get_window_flags = [](SDL_Window* w) {
        Uint32 f = SDL_GetWindowFlags(w) & ~Uint32(SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED);
        if (wm.minimized) f |= SDL_WINDOW_MINIMIZED;
        if (wm.maximized) f |= SDL_WINDOW_MAXIMIZED;
        return f;
    };
    sdl::sdl_calls.restore_window = [](SDL_Window*) {
        wm.calls.push_back("restore");
        wm.minimized = wm.maximized = false;
    };
    sdl::sdl_calls.maximize_window = [](SDL_Window*) {
        wm.calls.push_back("maximize");
        wm.minimized = false;
        wm.maximized = true;
    };
    sdl::sdl_calls.raise_window = [](SDL_Window*) { wm.calls.push_back("raise"); };
}

TEST_F(Platform_Window, ACloseRequestWhileMinimisedBringsTheWindowBackBeforeQuit) {
    ASSERT_TRUE(start("null"));
    show();
    install_fake_window_manager();
    bool quit_seen = false;
    body = [&](Platform* pl) { quit_seen = quit_seen || was_command_performed(*pl->ctx, "quit"); };
    const struct {
        bool maximized;
        std::vector<std::string> calls;
    } cases[] = {{false, {"restore", "raise"}}, {true, {"maximize", "raise"}}};
    for (const auto& c : cases) {
        wm.calls.clear();
        wm.maximized = c.maximized;
        step();  // the maximised mirror
        EXPECT_EQ(p->maximized, c.maximized);
        wm.minimized = true;
        quit_seen = false;
        const int before = frames;
        SDL_Event e{};
        e.type = SDL_QUIT;
        push(e);
        step();  // polls while minimised; the close request ends that, then the frame runs
        EXPECT_EQ(wm.calls, c.calls) << "maximized " << c.maximized;
        EXPECT_EQ(frames, before + 1);
        EXPECT_TRUE(quit_seen) << "maximized " << c.maximized;
        EXPECT_FALSE(p->quit);  // the application decides
    }
}

TEST_F(Platform_Window, AMinimisedWindowPollsInputWithoutDrawingUnlessExportsArePending) {
    ASSERT_TRUE(start("null"));
    show();
    install_fake_window_manager();
    wm.minimized = true;
    // The "user" restores the window after five polls; a key pressed meanwhile is still taken.
    pending_answer = [&](Platform*) {
        if (pending_polls == 3) push_key(SDLK_q, true);
        if (pending_polls == 6) wm.minimized = false;
        return false;
    };
    const int before = frames;
    pending_polls = 0;
    step();
    EXPECT_EQ(pending_polls, 6);
    EXPECT_EQ(frames, before + 1);
    EXPECT_TRUE(io.key_pressed.has(Key::Q)) << io.key_down.has(Key::Q) << " " << io.key_released.has(Key::Q);
    push_key(SDLK_q, false);
    step();

    // With an export pending, frames continue while minimised.
    wm.minimized = true;
    pending_answer = [](Platform*) { return true; };
    pending_polls = 0;
    step();
    step();
    EXPECT_EQ(frames, before + 4);
    EXPECT_EQ(pending_polls, 2);
}

// ---- Cursor and hit test ------------------------------------------------------------------------------------------

std::vector<SDL_Cursor*> cursors_set;

TEST_F(Platform_Window, TheCursorFollowsTheHitTestAndIsSetOnlyOnChange) {
    ASSERT_TRUE(start("null"));
    show();
    cursors_set.clear();
    sdl::sdl_calls.set_cursor = [](SDL_Cursor* c) { cursors_set.push_back(c); };
    body = [](Platform* pl) { pl->ctx->io.mouse_cursor = Mouse_Cursor::I_Beam; };
    move(400, 300);
    step();  // the frame procedure asks for the I-beam
    step();
    step();
    step();
    ASSERT_EQ(cursors_set.size(), 1u);
    EXPECT_EQ(cursors_set[0], p->cursors[usize(Mouse_Cursor::I_Beam)]);
    EXPECT_EQ(p->current_cursor, Mouse_Cursor::I_Beam);

    const struct {
        int x, y;
        sdl::Hit_Test hit;
        Mouse_Cursor cursor;
    } cases[] = {
        {2, 2, sdl::Hit_Test::Resize_Topleft, Mouse_Cursor::Nwse_Resize},
        {797, 300, sdl::Hit_Test::Resize_Right, Mouse_Cursor::Horizontal_Resize},
        {400, 598, sdl::Hit_Test::Resize_Bottom, Mouse_Cursor::Vertical_Resize},
        {798, 1, sdl::Hit_Test::Resize_Topright, Mouse_Cursor::Nesw_Resize},
        {400, 300, sdl::Hit_Test::Normal, Mouse_Cursor::I_Beam},
    };
    for (const auto& c : cases) {
        move(c.x, c.y);
        cursors_set.clear();
        step();
        step();
        EXPECT_EQ(sdl::window_hit_test(p->window, {c.x, c.y}, p), c.hit) << c.x << "," << c.y;
        ASSERT_EQ(cursors_set.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(cursors_set[0], p->cursors[usize(c.cursor)]) << c.x << "," << c.y;
        EXPECT_EQ(p->current_cursor, c.cursor);
    }
    // While the application marks the title as draggable, a title area over the middle of the window drags
    // it there.
    p->title_draggable = true;
    p->title_area = {0, 0, 800, 600};
    cursors_set.clear();
    step();
    EXPECT_EQ(cursors_set, std::vector<SDL_Cursor*>{p->cursors[usize(Mouse_Cursor::Hand)]});
    p->title_draggable = false;
    p->title_area = {};
    // Every cursor exists (missing ones fall back to the arrow).
    for (SDL_Cursor* c : p->cursors) EXPECT_NE(c, nullptr);
}

// ---- Clipboard and pointer callbacks -----------------------------------------------------------------------------

TEST_F(Platform_Window, ClipboardRoundTripThroughTheToolkitsCallbacks) {
    ASSERT_TRUE(start("null"));
    show();
    Io& live = p->ctx->io;
    const std::string text = "Relvyn \xC3\xA9 clipboard\nline 2";
    live.set_clipboard(live.udata, text);
    EXPECT_EQ(live.get_clipboard(live.udata), text);
    char* sdl_text = SDL_GetClipboardText();
    EXPECT_EQ(std::string(sdl_text), text);
    SDL_free(sdl_text);
    live.set_clipboard(live.udata, "");
    EXPECT_EQ(live.get_clipboard(live.udata), "");
    // Nothing is captured outside the window; the pointer moves inside it.
    const Global_Click_Capture g = live.capture_global_click(live.udata);
    EXPECT_FALSE(g.captured);
    EXPECT_EQ(g.pressed_pos, (Int2{0, 0}));
    EXPECT_TRUE(live.set_mouse_pos(live.udata, {123, 45}));
    XSync(x_display, False);
    step();
    EXPECT_EQ(io.mouse_pos, (Int2{123, 45}));
}

// ---- The fatal-error box in a child process ----------------------------------------------------------------------

constexpr const char* child_variable = "QUI_TEST_MESSAGE_BOX_CHILD";

::Window find_viewable_window(Display* d, ::Window parent, const char* name) {
    ::Window root_return, parent_return, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, parent, &root_return, &parent_return, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // The box's title is a UTF-8 property, which XFetchName does not read.
        XTextProperty title{};
        XWindowAttributes a{};
        if (XGetWMName(d, children[i], &title) && title.value &&
            std::strcmp(reinterpret_cast<const char*>(title.value), name) == 0 &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
        if (title.value) XFree(title.value);
        if (!found) found = find_viewable_window(d, children[i], name);
    }
    if (children) XFree(children);
    return found;
}

TEST(Child_Message_Box, ShowsTheBoxAndStops) {
    if (!std::getenv(child_variable)) GTEST_SKIP() << "runs only as the child of the message-box test";
    sdl::message_box("Runtime assertion", "the test's fatal error", std::source_location::current());
}

// Starts a program with the environment plus the given entries; its standard error into a pipe (returned
// in `err`), its standard output to /dev/null; extra descriptors are handed on as dup2 pairs.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int* err,
            std::vector<std::pair<int, int>> dups = {}) {
    int e[2];
    if (pipe(e) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, e[1], 2);
    posix_spawn_file_actions_addclose(&actions, e[0]);
    posix_spawn_file_actions_addclose(&actions, e[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto [from, to] : dups) posix_spawn_file_actions_adddup2(&actions, from, to);
    std::vector<std::string> env_strings;
    for (char** v = environ; *v; ++v) {
        const std::string_view entry(*v);
        bool replaced = false;
        for (const std::string& x : extra_env)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1);
        if (!replaced) env_strings.emplace_back(entry);
    }
    for (const std::string& x : extra_env) env_strings.push_back(x);
    std::vector<char*> envp, argv;
    for (std::string& x : env_strings) envp.push_back(x.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_copy = args;
    for (std::string& x : args_copy) argv.push_back(x.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(e[1]);
    if (pid < 0) {
        close(e[0]);
        return -1;
    }
    *err = e[0];
    return pid;
}

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, usize(n));
    }
    close(fd);
    return out;
}

// The box draws its text with a core X font ("-*-*-medium-r-normal--*-120-*"), which the shared test
// display does not serve: the box gets an X server of its own, with the misc fonts of xfonts-base.
TEST(Platform_Message_Box_Window, TheFatalErrorBoxClosesWithReturnAndTheProcessStops) {
    const char* fonts = "/usr/share/fonts/X11/misc";
    if (access(fonts, R_OK) != 0) GTEST_SKIP() << "no X fonts (" << fonts << ")";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    int server_err = -1;
    const pid_t server = spawn({"Xvfb", "-displayfd", "3", "-fp", fonts, "-screen", "0", "640x480x24", "-nolisten",
                                "tcp"},
                               {}, &server_err, {{ready[1], 3}});
    close(ready[1]);
    if (server < 0) {
        close(ready[0]);
        GTEST_SKIP() << "Xvfb cannot be started";
    }
    std::string number;
    for (char c; read(ready[0], &c, 1) == 1 && c != '\n';) number += c;
    close(ready[0]);
    Display* d = number.empty() ? nullptr : XOpenDisplay((":" + number).c_str());
    EXPECT_NE(d, nullptr) << "the box's X server did not start";

    pid_t child = -1;
    int child_err = -1;
    if (d) {
        child = spawn({"/proc/self/exe", "--gtest_filter=Child_Message_Box.*"},
                      {"DISPLAY=:" + number, std::string(child_variable) + "=1"}, &child_err);
        EXPECT_GT(child, 0);
    }
    ::Window box = 0;
    for (int i = 0; child > 0 && i < 30000 && !box; ++i) {
        box = find_viewable_window(d, DefaultRootWindow(d), "Fatal Error");
        if (!box) usleep(1000);
    }
    EXPECT_NE(box, ::Window(0)) << "the box did not appear";
    // Return, with the keyboard on the box, until the child has ended (bounded: a box that stays open
    // fails the test instead of hanging it).
    int status = 0;
    bool ended = false;
    for (int attempt = 0; box && attempt < 40 && !ended; ++attempt) {
        XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSetInputFocus(d, box, RevertToParent, CurrentTime);
        const KeyCode ret = XKeysymToKeycode(d, XK_Return);
        XTestFakeKeyEvent(d, ret, True, CurrentTime);
        XTestFakeKeyEvent(d, ret, False, CurrentTime);
        XSync(d, False);
        XSetErrorHandler(old);
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) usleep(1000);
        }
    }
    if (child > 0 && !ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the box did not close";
    }
    if (child > 0) {
        const std::string output = read_all(child_err);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "status " << status;
        EXPECT_NE(output.find("A fatal error occurred:\nRuntime assertion: the test's fatal error\nat "),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("platform_window_gl_test.cpp("), std::string::npos) << output;
    }
    if (d) XCloseDisplay(d);
    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    read_all(server_err);
}

// ---- Pictures: the window's pixels through the x11 session ----------------------------------------------------

// The scene every picture test draws: three rectangles, one in the bottom-right corner, and a line of text,
// over the frame's clear colour (the style's background).
constexpr renderer::Color scene_background = default_colors[usize(Color_Id::Background)], scene_red{220, 40, 40, 255},
    scene_green{40, 200, 80, 255}, scene_yellow{230, 210, 30, 255}, scene_text{255, 255, 255, 255};

void draw_scene(Platform* pl) {
    renderer::Renderer& r = pl->ctx->renderer;
    renderer::add_rect(r, scene_red, {40, 40}, {200, 120});
    renderer::add_rect(r, scene_green, {500, 300}, {240, 200});
    renderer::add_rect(r, scene_yellow, {780, 580}, {20, 20});
    if (renderer::Font* font = pl->ctx->style.font(Font_Id::Font_Large))
        renderer::add_text(r, *font, "Relvyn 0123", scene_text, {60, 420});
}

// The window's 800 x 600 pixels as the X server shows them (its blue, green, red order turned into RGBA),
// read until the first frame's red rectangle is there; saved as a PNG.
test_support::Rgba_Image window_picture(Platform* pl, const std::string& name) {
    test_support::Rgba_Image image;
    session::Context& s = pl->ctx->session_ctx;
    EXPECT_EQ(s.backend, &session::x11_backend);
    EXPECT_NE(s.instance, nullptr);
    if (!s.backend || !s.instance) return image;
    int x = 0, y = 0;
    SDL_GetWindowPosition(pl->window, &x, &y);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(pl->window, &info)) {
        XRaiseWindow(x_display, info.info.x11.window);  // above other programs' windows
        XSync(x_display, False);
    }
    session::Screenshot_Result shot;
    for (int i = 0; i < 500; ++i) {
        shot = s.backend->screenshot(s.instance, x, y, 800, 600);
        if (!shot.ok) break;
        const u8* at = &shot.pixels[usize(100 * 800 + 140) * 4];
        if (std::abs(at[2] - scene_red.r) <= 2 && std::abs(at[1] - scene_red.g) <= 2) break;
        usleep(2000);
    }
    EXPECT_TRUE(shot.ok);
    EXPECT_EQ(shot.pixels.size(), 800u * 600 * 4);
    if (!shot.ok || shot.pixels.size() != 800u * 600 * 4) return image;
    image.width = 800;
    image.height = 600;
    image.pixels.resize(shot.pixels.size());
    for (usize i = 0; i < shot.pixels.size(); i += 4) {
        image.pixels[i + 0] = shot.pixels[i + 2];
        image.pixels[i + 1] = shot.pixels[i + 1];
        image.pixels[i + 2] = shot.pixels[i + 0];
        image.pixels[i + 3] = 255;
    }
    EXPECT_TRUE(test_support::save_png(std::string(RELVYN_BINARY_DIR "/test_output/qui_platform"), name, image));
    return image;
}

void expect_scene(const test_support::Rgba_Image& image) {
    ASSERT_EQ(image.width, 800);
    auto near = [&](int x, int y, renderer::Color c) {
        const auto px = image.at(x, y);
        EXPECT_NEAR(px[0], c.r, 2) << x << "," << y;
        EXPECT_NEAR(px[1], c.g, 2) << x << "," << y;
        EXPECT_NEAR(px[2], c.b, 2) << x << "," << y;
    };
    near(140, 100, scene_red);
    near(41, 41, scene_red);
    near(238, 158, scene_red);
    near(620, 400, scene_green);
    near(789, 589, scene_yellow);
    near(799, 599, scene_yellow);
    near(400, 100, scene_background);
    near(241, 100, scene_background);
    near(2, 2, scene_background);
    // The text: bright pixels where it is written, none in an empty strip of the same size beside it.
    auto bright = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const auto px = image.at(x, y);
                n += std::min({px[0], px[1], px[2]}) > 150 ? 1 : 0;
            }
        return n;
    };
    EXPECT_GT(bright(60, 400, 260, 426), 60);
    EXPECT_EQ(bright(280, 400, 480, 426), 0);
}

struct Map_State {
    bool sdl_hidden = false;
    int x_state = -1;
};

Map_State map_state(Platform* pl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Map_State m;
    m.sdl_hidden = (SDL_GetWindowFlags(pl->window) & SDL_WINDOW_HIDDEN) != 0;
    XWindowAttributes a{};
    if (SDL_GetWindowWMInfo(pl->window, &info) && XGetWindowAttributes(x_display, info.info.x11.window, &a))
        m.x_state = a.map_state;
    return m;
}

TEST_F(Platform_Window, GlWindowIsHiddenUntilItsFirstFrameAndShowsTheScene) {
    qio::Context environment;
    environment.environment["XDG_SESSION_TYPE"] = "x11";
    ASSERT_TRUE(start("gl", &environment));
    EXPECT_EQ(SDL_GetWindowFlags(p->window) & (SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN),
              u32(SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN));
    // A 4.5 core, forward-compatible, no-error context.
    const struct {
        SDL_GLattr attribute;
        int value;
    } attributes[] = {{SDL_GL_CONTEXT_MAJOR_VERSION, 4},
                      {SDL_GL_CONTEXT_MINOR_VERSION, 5},
                      {SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE},
                      {SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG},
                      {SDL_GL_CONTEXT_NO_ERROR, 1}};
    for (const auto& a : attributes) {
        int value = -1;
        EXPECT_EQ(SDL_GL_GetAttribute(a.attribute, &value), 0);
        EXPECT_EQ(value, a.value) << int(a.attribute);
    }
    std::vector<Map_State> states;
    body = [&](Platform* pl) {
        states.push_back(map_state(pl));
        draw_scene(pl);
    };
    stop_after = 3;
    sdl::run(p);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].sdl_hidden);
    EXPECT_EQ(states[0].x_state, IsUnmapped);
    EXPECT_FALSE(states[1].sdl_hidden);
    EXPECT_EQ(states[1].x_state, IsViewable);
    expect_scene(window_picture(p, "gl_window"));
}

TEST_F(Platform_Window, QriGlWindowIsHiddenUntilItsFirstFrameAndShowsTheSameScene) {
    auto* tasks = new qts::Context();
    auto* q = new qri::Context();
    char pattern[] = "/tmp/relvyn-qui-platform-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string folder = made;
    std::filesystem::create_directories(folder + "/home");
    std::filesystem::create_directories(folder + "/exe");
    qio::Context* vfs = &qio::global_context();
    const bool tasks_started = qts::init(*tasks, 1);
    after_fini = [vfs, folder, tasks, q, tasks_started] {
        vfs->environment.clear();
        qio::fini(vfs);
        vfs->sys_mount = vfs->mem_mount = nullptr;
        if (tasks_started) qts::fini(*tasks);
        delete tasks;
        delete q;
        std::filesystem::remove_all(folder);
    };
    ASSERT_TRUE(tasks_started);
    ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
    auto [sys, sys_ok] =
        qio::mount(vfs, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
    ASSERT_TRUE(sys_ok);
    vfs->sys_mount = sys;
    auto [mem, mem_ok] =
        qio::mount(vfs, "mem", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
    ASSERT_TRUE(mem_ok);
    vfs->mem_mount = mem;
    for (const char* name : {"home", "exe"}) {
        auto [m, ok] = qio::mount(vfs, name, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::path_operations,
                                  qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE,
                                                                  folder + "/" + name));
        ASSERT_TRUE(ok) << name;
    }
    vfs->platform_paths[static_cast<int>(qio::Platform_Path::EXE)] = folder + "/exe";
    vfs->environment["XDG_SESSION_TYPE"] = "x11";

    ASSERT_TRUE(start("qri-gl", vfs, q, tasks));
    auto* backend = static_cast<renderer::Qri_Backend_Context*>(p->ctx->renderer.ctx);
    ASSERT_NE(backend, nullptr);
    // Frames until the UI program is built, then two that draw.
    int drawn = 0;
    std::vector<Map_State> states;
    body = [&](Platform* pl) {
        if (states.size() < 2) states.push_back(map_state(pl));
        draw_scene(pl);
        if (qri::technique_program_evaluate(q, *backend->program).ready) ++drawn;
        if (drawn >= 2 || frames > 5000) pl->quit = true;
        if (drawn == 0 && frames > 20) SDL_Delay(1);
    };
    sdl::run(p);
    ASSERT_GE(drawn, 2) << "the UI program was not built";
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].sdl_hidden);
    EXPECT_EQ(states[0].x_state, IsUnmapped);
    EXPECT_FALSE(states[1].sdl_hidden);
    EXPECT_EQ(states[1].x_state, IsViewable);
    expect_scene(window_picture(p, "qri_gl_window"));
}

// ---- The first frame's bake with the program's services ----------------------------------------------------

TEST_F(Platform_Window, TheFirstFrameBakesAtlasShadowAndFontsWhichKeepIds2And3) {
    auto* tasks = new qts::Context();
    auto* assets = new qam::Context();
    qio::Context* vfs = &qio::global_context();
    const bool tasks_started = qts::init(*tasks, 2);
    auto assets_started = std::make_shared<bool>(false);
    after_fini = [assets_started, vfs, tasks, assets, tasks_started] {
        if (*assets_started) qam::fini(assets);
        delete assets;
        vfs->environment.clear();
        qio::fini(vfs);
        vfs->sys_mount = vfs->mem_mount = nullptr;
        if (tasks_started) qts::fini(*tasks);
        delete tasks;
    };
    ASSERT_TRUE(tasks_started);
    ASSERT_TRUE(vfs->mounts.empty()) << "an earlier test left a mount behind";
    for (auto [label, ops, slot] : {std::tuple{"sys", &qio::sys_operations, &vfs->sys_mount},
                                    std::tuple{"mem", &qio::mem_operations, &vfs->mem_mount}}) {
        auto [m, ok] = qio::mount(vfs, label, qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, ops, {});
        ASSERT_TRUE(ok) << label;
        *slot = m;
    }
    vfs->environment["XDG_SESSION_TYPE"] = "test";
    *assets_started = qam::start_up(assets, tasks, vfs, qam::image_reader_rows(), qam::image_writer_rows());
    ASSERT_TRUE(*assets_started);

    ASSERT_TRUE(start("gl", vfs, nullptr, tasks, assets));
    EXPECT_TRUE(p->icons_pending);
    EXPECT_EQ(p->ctx->style.font(Font_Id::Font), nullptr);
    struct Seen {
        bool pending = true;
        renderer::Texture icons = nullptr, shadow = nullptr;
        std::array<renderer::GL_Texture_Slot*, 2> first_two{};
        int count = 0;
    };
    std::vector<Seen> seen;
    body = [&](Platform* pl) {
        Seen x;
        x.pending = pl->icons_pending;
        x.icons = pl->icons_texture;
        x.shadow = pl->shadow_texture;
        auto* gl = static_cast<renderer::GL_Backend_Context*>(pl->ctx->renderer.ctx);
        x.first_two = {gl->frame_textures[0], gl->frame_textures[1]};
        x.count = gl->frame_texture_count;
        seen.push_back(x);
    };
    stop_after = 2;
    sdl::run(p);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& x : seen) {
        EXPECT_FALSE(x.pending);
        ASSERT_NE(x.icons, nullptr);
        ASSERT_NE(x.shadow, nullptr);
        EXPECT_EQ(x.count, 2);
        EXPECT_EQ(x.first_two[0], reinterpret_cast<renderer::GL_Texture_Slot*>(x.icons));   // id 2: Icons
        EXPECT_EQ(x.first_two[1], reinterpret_cast<renderer::GL_Texture_Slot*>(x.shadow));  // id 3: Shadow
    }
    EXPECT_EQ(seen[0].icons, seen[1].icons);  // baked once
    for (const auto& set : p->ctx->icons.texture_data) EXPECT_TRUE(set.contains(placeholder_icon_name));
    for (int i = 0; i < font_id_count; ++i) EXPECT_NE(p->ctx->style.fonts[usize(i)], nullptr) << i;
}

}  // namespace
