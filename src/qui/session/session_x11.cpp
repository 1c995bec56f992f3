// The "x11" session back end: the X11 client library is loaded at run time (the program does not link
// it), so only its types come from the headers.
#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/log.h"
#include "qui/session/session.h"

// Last: Xlib defines macros such as None, Status and Bool.
#include <X11/Xlib.h>

namespace qui::session {

namespace {

// "libX11.so.6" is the run-time library every X11 installation has; "libX11.so" only comes with the
// development package.
constexpr const char* default_x11_library_names[] = {"libX11.so.6", "libX11.so"};

struct X11_Instance {
    Status (*XInitThreads)() = nullptr;
    Display* (*XOpenDisplay)(const char*) = nullptr;
    int (*XCloseDisplay)(Display*) = nullptr;
    XImage* (*XGetImage)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    int (*XDestroyImage)(XImage*) = nullptr;
    Atom (*XInternAtom)(Display*, const char*, Bool) = nullptr;
    int (*XChangeProperty)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    Bool (*XQueryPointer)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    // The server's clock (`x11_server_time`): an unmapped window of our own whose property changes the
    // server reports, linked and made on first use.
    Window (*XCreateWindow)(Display*, Window, int, int, unsigned int, unsigned int, unsigned int, int, unsigned int,
                            Visual*, unsigned long, XSetWindowAttributes*) = nullptr;
    int (*XSelectInput)(Display*, Window, long) = nullptr;
    int (*XWindowEvent)(Display*, Window, long, XEvent*) = nullptr;
    int (*XDestroyWindow)(Display*, Window) = nullptr;
    bool clock_tried = false;
    Window clock_window = 0;
    Atom clock_property = 0;
    void* library = nullptr;
    Display* display = nullptr;
};

void release(X11_Instance* x) {
    if (x->display && x->clock_window) x->XDestroyWindow(x->display, x->clock_window);
    if (x->display) x->XCloseDisplay(x->display);
    if (x->library) dlclose(x->library);
    delete x;
}

template <class F>
bool link(X11_Instance* x, F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(x->library, name));
    if (slot) return true;
    core::log_error("Failed to link '{}'", name);
    return false;
}

Init_Result x11_init(Context*) {
    auto* x = new (std::nothrow) X11_Instance{};
    if (!x) return {};
    for (const char* name : x11_library_names) {
        x->library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (x->library) break;
    }
    if (!x->library) {
        delete x;
        return {};
    }
    if (!link(x, x->XInitThreads, "XInitThreads") || !link(x, x->XOpenDisplay, "XOpenDisplay") ||
        !link(x, x->XCloseDisplay, "XCloseDisplay") || !link(x, x->XGetImage, "XGetImage") ||
        !link(x, x->XDestroyImage, "XDestroyImage") || !link(x, x->XInternAtom, "XInternAtom") ||
        !link(x, x->XChangeProperty, "XChangeProperty") || !link(x, x->XQueryPointer, "XQueryPointer")) {
        release(x);
        return {};
    }
    x->XInitThreads();
    x->display = x->XOpenDisplay(nullptr);
    if (!x->display) {
        core::log_error("Could not open X11 display");
        release(x);
        return {};
    }
    return {x, true};
}

void x11_fini(void* instance) {
    if (instance) release(static_cast<X11_Instance*>(instance));
}

Screenshot_Result x11_screenshot(void* instance, i64 x, i64 y, i64 w, i64 h) {
    auto* s = static_cast<X11_Instance*>(instance);
    if (!s || !s->display) return {};
    // The rectangle must lie inside the root window: a request outside it fails with BadMatch, which
    // Xlib's default error handler answers by ending the process. The size limits keep w x h x 4 in
    // range of the server's 16-bit coordinates and of the buffer size.
    Display* display = s->display;
    const int screen = DefaultScreen(display);
    const i64 root_w = DisplayWidth(display, screen), root_h = DisplayHeight(display, screen);
    if (w <= 0 || h <= 0 || w > INT_MAX / 4 || h > INT_MAX / 4) return {};
    if (x < 0 || y < 0 || x > root_w || y > root_h || w > root_w - x || h > root_h - y) return {};
    XImage* image = s->XGetImage(display, RootWindow(display, screen), int(x), int(y), unsigned(w), unsigned(h),
                                 AllPlanes, ZPixmap);
    if (!image) return {};
    Screenshot_Result r;
    const i64 row_bytes = w * 4;
    const bool usable = image->data && image->bits_per_pixel == 32 && image->width >= w && image->height >= h &&
                        i64(image->bytes_per_line) >= row_bytes;
    if (usable) {
        r.pixels.resize(usize(row_bytes * h));
        for (i64 row = 0; row < h; ++row)
            std::memcpy(r.pixels.data() + row * row_bytes, image->data + row * i64(image->bytes_per_line),
                        usize(row_bytes));
        r.ok = true;
    }
    s->XDestroyImage(image);
    return r;
}

void x11_dock(void* instance, u64 window) {
    auto* s = static_cast<X11_Instance*>(instance);
    if (!s || !s->display) return;
    Display* display = s->display;
    const Atom type = s->XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = s->XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // Xlib takes the values of a 32-bit property as longs.
    const long dock_value[1] = {long(dock)};
    s->XChangeProperty(display, Window(window), type, 4 /* XA_ATOM */, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(dock_value), 1);
    const Atom hints = s->XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const long motif[5] = {2 /* decorations present */, 0, 0, 0, 0};
    s->XChangeProperty(display, Window(window), hints, hints, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(motif), 5);
}

// The server's pointer, not a client library's copy of it: SDL on X11 refreshes its global pointer state
// only after XInput2 raw events, and a pointer warped by a client (XWarpPointer) brings no raw motion, so
// that copy can stay where the last raw event left it.
Pointer_State x11_query_pointer(void* instance, u64 window) {
    auto* s = static_cast<X11_Instance*>(instance);
    if (!s || !s->display || window == 0) return {};
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    // False when the pointer is on another screen than the window: its window coordinates mean nothing.
    if (!s->XQueryPointer(s->display, Window(window), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask))
        return {};
    Pointer_State r;
    r.x = win_x;
    r.y = win_y;
    if (mask & Button1Mask) r.buttons |= pointer_left;
    if (mask & Button2Mask) r.buttons |= pointer_middle;
    if (mask & Button3Mask) r.buttons |= pointer_right;
    r.ok = true;
    return r;
}

// The server's time now: a zero-length append to a property of a window of our own makes the server send
// a PropertyNotify stamped with its time, which is waited for (one round trip).
bool x11_server_time(void* instance, u32* milliseconds) {
    auto* s = static_cast<X11_Instance*>(instance);
    if (!s || !s->display || !milliseconds) return false;
    Display* display = s->display;
    if (!s->clock_tried) {
        s->clock_tried = true;
        auto optional = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(s->library, name));
            return slot != nullptr;
        };
        if (optional(s->XCreateWindow, "XCreateWindow") && optional(s->XSelectInput, "XSelectInput") &&
            optional(s->XWindowEvent, "XWindowEvent") && optional(s->XDestroyWindow, "XDestroyWindow")) {
            s->clock_window = s->XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                                               InputOnly, nullptr, 0, nullptr);
            if (s->clock_window) {
                s->XSelectInput(display, s->clock_window, PropertyChangeMask);
                s->clock_property = s->XInternAtom(display, "RELVYN_SERVER_TIME", False);
            }
        }
    }
    if (!s->clock_window || !s->clock_property) return false;
    s->XChangeProperty(display, s->clock_window, s->clock_property, 31 /* XA_STRING */, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    s->XWindowEvent(display, s->clock_window, PropertyChangeMask, &event);
    *milliseconds = u32(event.xproperty.time);
    return true;
}

}  // namespace

std::span<const char* const> x11_library_names = default_x11_library_names;

const Backend x11_backend = {"x11", x11_init, x11_fini, x11_screenshot, x11_dock, x11_query_pointer, x11_server_time};

}  // namespace qui::session
