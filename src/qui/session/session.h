#pragma once
// The desktop-session layer: grabs the pixels of a screen rectangle (`screenshot`), turns a native
// window into a dock-type window without decorations (`dock`) and reads the pointer as the display
// server has it (`query_pointer`), whatever window library is in use. One
// back end is chosen from the environment when the UI context is created and kept until it closes:
//   "x11"      the X11 client library, loaded at run time ("libX11.so.6", then "libX11.so");
//   "wayland"  the outside screenshot tool grim, its JPEG decoded through the asset system;
//   "null"     nothing.
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qio {
struct Context;
}
namespace qam {
struct Context;
}

namespace qui::session {

struct Context;

struct Init_Result {
    void* instance = nullptr;
    bool ok = false;
};

struct Screenshot_Result {
    std::vector<u8> pixels;  // w x h x 4 bytes, rows top to bottom
    bool ok = false;
};

// Bits of `Pointer_State::buttons`; the same values as SDL's button masks.
inline constexpr u32 pointer_left = 1, pointer_middle = 2, pointer_right = 4;

struct Pointer_State {
    i64 x = 0, y = 0;  // relative to the native window's top-left corner
    u32 buttons = 0;   // `pointer_left`, `pointer_middle`, `pointer_right` held
    bool ok = false;
};

// A back end: its name and procedures, in this order. `dock`, `query_pointer` and `server_time` may be
// absent.
struct Backend {
    std::string_view name;
    Init_Result (*init)(Context* ctx) = nullptr;
    // Releases the instance; nothing for an empty one.
    void (*fini)(void* instance) = nullptr;
    // The rectangle in screen pixels; on success w x h x 4 bytes.
    Screenshot_Result (*screenshot)(void* instance, i64 x, i64 y, i64 w, i64 h) = nullptr;
    // `window` is the native window id.
    void (*dock)(void* instance, u64 window) = nullptr;
    // The pointer's position and held buttons, asked of the display server at the call. `window` is the
    // native window id.
    Pointer_State (*query_pointer)(void* instance, u64 window) = nullptr;
    // The display server's clock now, in its own milliseconds (the time it stamps its events with), asked
    // of the server at the call; false when it cannot be read.
    bool (*server_time)(void* instance, u32* milliseconds) = nullptr;
};

// The session context the UI context embeds as `session_ctx`.
struct Context {
    qio::Context* qio_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    void* instance = nullptr;          // the back end's own record; empty when its init failed
    const Backend* backend = nullptr;  // empty when no display server was detected
};

extern const Backend x11_backend;
extern const Backend wayland_backend;
extern const Backend null_backend;

// Chooses the back end from XDG_SESSION_TYPE, DISPLAY and WAYLAND_DISPLAY as the file-system context
// holds them (no file-system context: an empty environment), stores the two contexts and starts the back
// end. Logs "Using '%s' session type" when it started, "No display server detected" when nothing could
// be chosen.
void init(Context* ctx, qio::Context* qio_ctx, qam::Context* qam_ctx);
// The back end's `fini` with the instance when a back end was chosen; the context is empty afterwards.
void fini(Context* ctx);

// The back end's `query_pointer` when it has one and started; not ok otherwise.
Pointer_State query_pointer(Context* ctx, u64 window);
// The back end's `server_time` when it has one and started; false otherwise.
bool server_time(Context* ctx, u32* milliseconds);

// The back end a session type and the two display variables choose; nil when none is detected.
const Backend* choose_backend(std::string_view session_type, std::string_view display,
                              std::string_view wayland_display);

// The names "x11" tries to load, in order. Tests point it at other files.
extern std::span<const char* const> x11_library_names;

}  // namespace qui::session
