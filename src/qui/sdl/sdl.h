#pragma once
// The SDL platform layer: the one borderless application window, its run loop (one UI frame per
// iteration), SDL events turned into the toolkit's input record, the hit test that moves and resizes the
// window without a system title bar, the clipboard and pointer callbacks, and the fatal-error box.
//
//     qui::sdl::Platform_Options o;   // services, frame procedures, size, style, back-end name
//     qui::sdl::Platform* p = qui::sdl::init(o);
//     if (p) { qui::sdl::run(p); qui::sdl::fini(p); }
//
// Everything here runs on the main thread, the thread that created the window.
#include <array>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qui/context.h"
#include "qui/io.h"
#include "qui/style.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace qui::sdl {

struct Platform;

using Frame_Proc = void (*)(Platform* platform);
using Pending_Exports_Proc = bool (*)(Platform* platform);

// Filled by the application before `init`.
struct Platform_Options {
    qts::Context* qts_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    std::string_view title;
    std::array<i32, 2> window_size{};
    Frame_Proc frame_proc = nullptr;
    Frame_Proc after_frame_proc = nullptr;                  // may be nil
    Pending_Exports_Proc has_pending_exports_proc = nullptr;  // may be nil: never pending
    // Asked while the minimised window waits: true when something outside the window (a signal) wants a
    // frame to act on it. May be nil: never.
    Pending_Exports_Proc wants_frame_proc = nullptr;
    bool vsync = false;
    Style style = default_style();
    std::string_view renderer_backend;  // "qri-gl", "gl", "null"
    void* user = nullptr;               // the renderer back end's user options
    // The profiler's flags at its start: bit 0 OpenGL debug groups, bit 1 profiling, bit 2 paused.
    u8 profiler_flags = 0;
};

inline constexpr int cursor_count = 9;

// The display server's clock against the UI clock. The server stamps each key and button event with its
// own time in milliseconds; SDL hands the events over only when the frame polls, so the poll's reading
// would give every event of a long frame the same time (two presses 0.6 s apart a double click, a double
// click split by a poll none). At the first such event of a poll the server's clock is read (one round
// trip) beside the UI clock; an event is then as long before that reading as the server says.
struct Server_Clock {
    bool tried = false;  // in this poll
    bool read = false;
    u32 server_now = 0;  // the server's clock, read at `now` on the UI clock
    f64 now = 0;
    // The UI clock's time of an event the server stamped `server_ms` (its clock wraps every 49.7 days);
    // never later than `now`.
    f64 event_time(u32 server_ms) const;
};

struct Platform {
    Context* ctx = nullptr;
    qts::Context* qts_ctx = nullptr;
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    bool quit = false;
    f64 debug_delay = 0;  // seconds slept after every frame when positive (at most 10)
    SDL_Window* window = nullptr;
    // The window's X11 id when SDL runs on X11 (0 otherwise): the session back end asks the X server
    // for the pointer relative to it.
    u64 x11_window = 0;
    // The server time of the window-system event SDL passed on just before the input event it becomes
    // (SDL_SYSWMEVENT), and the clock that maps it.
    Server_Clock server_clock;
    bool server_event_pending = false;
    i32 server_event_type = 0;  // the X event's type
    u32 server_event_time = 0;
    std::array<SDL_Cursor*, cursor_count> cursors{};  // by `Mouse_Cursor`
    Mouse_Cursor current_cursor = Mouse_Cursor::Default;
    bool maximized = false;
    // The window's drag handle, set by the application in each frame: `title_draggable` while the pointer
    // rests on a free part of it, `title_area` its rectangle and `title_area_holes` the widgets on it. SDL
    // asks the hit test about a press before the next frame has read the pointer, so the press's point
    // must lie on the free area too: the pointer may have left it since the flag was set.
    bool title_draggable = false;
    Rect title_area{};
    std::vector<Rect> title_area_holes;
    renderer::Texture shadow_texture = nullptr;
    renderer::Texture icons_texture = nullptr;
    Frame_Proc frame_proc = nullptr;
    Frame_Proc after_frame_proc = nullptr;
    Pending_Exports_Proc has_pending_exports_proc = nullptr;
    Pending_Exports_Proc wants_frame_proc = nullptr;
    bool in_frame = false;
    bool icons_pending = false;
    // Why the loop ended without anyone asking: the back end could not begin or present a frame (a lost
    // device among them), or a frame began inside another. `quit` is set with it; empty while the run goes
    // on and when the end was asked for (a quit command, the updater).
    std::string failure;
    std::source_location failure_location;
};

// Ends the run for a failure: sets `quit` and, unless a failure was recorded already, the failure's text
// and the place that met it.
void fail_run(Platform* platform, std::string_view message,
              const std::source_location& location = std::source_location::current());

// Creates the toolkit context, the session back end, the window (hidden), the renderer and the
// profiler; nil on failure, with everything made so far released again.
Platform* init(const Platform_Options& options);
// Frames until `quit` is set; always at least one. The window is shown after the first frame.
void run(Platform* platform);
// One frame: input, frame start, the application's frame procedure, frame end, drawing.
void step(Platform* platform);
// The shutdown in its one order: profiler, session back end, the toolkit's own state, shadow and icon
// textures, renderer and fonts (the back end's GL context with them), window, SDL, the context record,
// the platform record. Also releases a platform whose `init` failed part-way.
void fini(Platform* platform);

// A request to close the window, as the window manager's close button sends it: the window comes back
// (maximised when it was, else restored) and to the front, and the command "quit" is performed, whose
// handler asks about unsaved work.
void request_close(Platform* platform);

// Installs `proc` as what the program does when its connection to the X server breaks (the server ended,
// or closed the connection): the X library calls it from the call that met the break, on whichever thread
// made it, and ends the process itself when it returns. False when SDL does not run on X11.
bool on_display_lost(void (*proc)());

// Synchronises buffer swaps with the display: adaptive synchronisation where the driver offers it, plain
// synchronisation where it refuses (so that on always means synchronised); off swaps at once. Acts on the
// current GL context.
void set_vsync(bool on);

// The pending-exports answer used when the application gives none.
bool no_pending_exports(Platform* platform);

// The first frame's baking step: the icon atlas and shadow texture, then the eleven style fonts; clears
// `icons_pending`.
void bake_icons(Platform* platform);

// The native window id of an SDL window on the X11 video driver; 0 under any other driver.
u64 x11_window_id(SDL_Window* window);
// The X event an SDL_SYSWMEVENT carries, when it is a key or button press or release: its type (X's
// KeyPress 2, KeyRelease 3, ButtonPress 4, ButtonRelease 5) and the server's time of it in milliseconds.
// False for any other event.
bool x11_input_event_time(const SDL_Event& event, i32& x_type, u32& milliseconds);

// ---- Where the window goes ----------------------------------------------------------------------------

// A window's rectangle on the screen (SDL's coordinates: every display's area in one plane) and the least
// size it may then be given.
struct Window_Fit {
    Rect rect;
    Int2 minimum{};
};

// The window wanted (`wanted`: its size, and its place unless `centred`) fitted to a display's usable area
// (`area`): on each axis at least `minimum` and at most the area, wholly inside it, centred in it when
// `centred`. An area smaller than the minimum on an axis is taken whole, and the minimum on that axis
// becomes its extent.
Window_Fit fit_window(Rect wanted, bool centred, Rect area, Int2 minimum);
// A saved placement fitted to the display that holds most of its title bar (its top `title_height`
// pixels); none when the title bar lies on no display, or the placement has no size.
std::optional<Window_Fit> fit_saved_window(Rect saved, std::span<const Rect> areas, Int2 minimum, i32 title_height);
// The usable area of every display SDL knows, in display order: the display less the panels a window
// manager announces, or the whole display (also when the usable area cannot be read).
std::vector<Rect> usable_display_areas();

// The least size of the application window on a display that holds it.
inline constexpr Int2 window_minimum_size{800, 600};

// Installs the toolkit's clipboard and pointer callbacks, with the platform as their user data.
void init_io(Platform* platform);

// Drains SDL's event queue into the toolkit's input record, then reconciles buttons with the pointer
// state the window system reports, the pointer position, the maximised mirror and the cursor. The pointer
// state comes from the session back end when it can ask the display server for it about the window
// (X11), else from SDL's global pointer state and the window's position.
void process_events(Platform* platform);

// SDL's hit-test results.
enum class Hit_Test : i32 {
    Normal = 0,
    Draggable = 1,
    Resize_Topleft = 2,
    Resize_Top = 3,
    Resize_Topright = 4,
    Resize_Right = 5,
    Resize_Bottomright = 6,
    Resize_Bottom = 7,
    Resize_Bottomleft = 8,
    Resize_Left = 9,
};

// The answer for a point of a window of the given size: resize borders `border` pixels wide unless the
// window is maximised; draggable where the application marks the title as draggable.
Hit_Test hit_test_at(std::array<i32, 2> window_size, i32 border, bool maximized, bool title_draggable,
                     std::array<i32, 2> point);
// Whether a press at `point` drags the window by its title: `title_draggable` is set and the point lies
// in `title_area` outside its holes.
bool title_drag_at(const Platform& platform, std::array<i32, 2> point);
// The same for the platform's window (its size from SDL, the border from the style), dragging by the
// title where `title_drag_at` says so.
Hit_Test window_hit_test(SDL_Window* window, std::array<i32, 2> point, Platform* platform);
// The cursor the window shows at a hit-test answer; `Normal` keeps the one the widgets asked for.
Mouse_Cursor cursor_for_hit_test(Hit_Test hit, Mouse_Cursor requested);

// The toolkit key of an SDL keycode; `Invalid` for a keycode the toolkit does not know.
Key key_from_sdl_keycode(i32 keycode);

// The nanoseconds `run` sleeps after a frame for a debug delay in seconds: none unless it is finite and
// positive, and never more than 10 s. `run` sleeps the whole seconds with POSIX `sleep`, then the rest
// with `nanosleep` (both through `sdl_calls`).
i64 debug_delay_nanoseconds(f64 seconds);

enum class Message_Box_Button : i32 { Unknown = 0, Yes = 1, No = 2, Ok = 3 };

// "A fatal error occurred:\n<prefix>: <message>\nat <file>(<line>:<column>)".
std::string fatal_error_text(std::string_view prefix, std::string_view message, const std::source_location& location);
// The fatal-error box ("Fatal Error", one "Ok" button, the default for Return); when it is closed the text
// goes to standard error and the process stops. Installed by the application as the assertion path.
[[noreturn]] void message_box(std::string_view prefix, std::string_view message,
                              const std::source_location& location);
// Only the box: shows it and returns when it is closed (at once when no box can be shown).
void show_fatal_error_box(std::string_view prefix, std::string_view message, const std::source_location& location);

}  // namespace qui::sdl
