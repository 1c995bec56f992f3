// The native id of SDL's window. Alone in its file: SDL_syswm.h brings Xlib, whose macros (None, Status,
// Bool) would clash with the toolkit's names.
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

}  // namespace qui::sdl
