// The native id of SDL's window and the X connection's loss. Alone in its file: SDL_syswm.h brings Xlib,
// whose macros (None, Status, Bool) would clash with the toolkit's names.
#include <dlfcn.h>

#include "qui/sdl/sdl.h"

// Last: Xlib's macros.
#include <SDL.h>
#include <SDL_syswm.h>

namespace qui::sdl {

u64 x11_window_id(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) return u64(info.info.x11.window);
#else
    (void)window;
#endif
    return 0;
}

bool x11_input_event_time(const SDL_Event& event, i32& x_type, u32& milliseconds) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
    case KeyPress:
    case KeyRelease: milliseconds = u32(x.xkey.time); break;
    case ButtonPress:
    case ButtonRelease: milliseconds = u32(x.xbutton.time); break;
    default: return false;
    }
    x_type = x.type;
    return true;
#else
    (void)event, (void)x_type, (void)milliseconds;
    return false;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

void (*display_lost_proc)() = nullptr;

// The X library's handler of a broken connection. It cannot go on: the library ends the process when
// this returns.
int display_io_error(Display*) {
    if (display_lost_proc) display_lost_proc();
    return 0;
}

}  // namespace
#endif

bool on_display_lost(void (*proc)()) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL loads the X library itself when it runs on X11; the program does not link it.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    using Set_Handler = XIOErrorHandler (*)(XIOErrorHandler);
    auto set_handler = reinterpret_cast<Set_Handler>(dlsym(library, "XSetIOErrorHandler"));
    if (set_handler) {
        display_lost_proc = proc;
        set_handler(display_io_error);
    }
    // SDL keeps its own reference for as long as the video runs.
    dlclose(library);
    return set_handler != nullptr;
#else
    (void)proc;
    return false;
#endif
}

}  // namespace qui::sdl
