#pragma once
// The SDL calls of the platform layer whose effect depends on a window manager or cannot be provoked on
// demand (a refused hint or swap interval, a minimised or maximised window, the cursor shown), and the run loop's sleeps
// after a frame. The layer makes them through this table, so tests can watch them or answer for a
// window manager that is not there. The entries start as the SDL and POSIX procedures themselves.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

namespace qui::sdl {

struct Sdl_Calls {
    SDL_bool (*set_hint_with_priority)(const char* name, const char* value, SDL_HintPriority priority) =
        SDL_SetHintWithPriority;
    Uint32 (*get_window_flags)(SDL_Window* window) = SDL_GetWindowFlags;
    void (*set_cursor)(SDL_Cursor* cursor) = SDL_SetCursor;
    void (*show_window)(SDL_Window* window) = SDL_ShowWindow;
    void (*restore_window)(SDL_Window* window) = SDL_RestoreWindow;
    void (*maximize_window)(SDL_Window* window) = SDL_MaximizeWindow;
    void (*minimize_window)(SDL_Window* window) = SDL_MinimizeWindow;
    void (*raise_window)(SDL_Window* window) = SDL_RaiseWindow;
    unsigned int (*sleep)(unsigned int seconds) = ::sleep;
    int (*nanosleep)(const timespec* duration, timespec* remaining) = ::nanosleep;
    // The swap interval of the current GL context: drivers differ in which intervals they accept.
    int (*gl_set_swap_interval)(int interval) = SDL_GL_SetSwapInterval;
};

extern Sdl_Calls sdl_calls;

}  // namespace qui::sdl
