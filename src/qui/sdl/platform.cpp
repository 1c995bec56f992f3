// The platform record's life: `init` (context, session, window, renderer, profiler), the run loop and its
// frames, the first frame's baking step, and the shutdown.
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "core/log.h"
#include "qui/debug_panel.h"
#include "qui/icons.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/renderer/renderer.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/session/session.h"
#include "qui/shortcuts.h"

namespace qui::sdl {

Sdl_Calls sdl_calls;

namespace {

constexpr u32 gl_window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
constexpr u32 plain_window_flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE |
                                   SDL_WINDOW_ALLOW_HIGHDPI;
static_assert(gl_window_flags == 0x203a && plain_window_flags == 0x2038);

SDL_HitTestResult sdl_hit_test(SDL_Window* window, const SDL_Point* point, void* data) {
    return SDL_HitTestResult(window_hit_test(window, {point->x, point->y}, static_cast<Platform*>(data)));
}

bool set_hint(const char* name) {
    return sdl_calls.set_hint_with_priority(name, name == std::string_view("SDL_FRAMEBUFFER_ACCELERATION") ? "0" : "1",
                                            SDL_HINT_OVERRIDE) == SDL_TRUE;
}

void create_cursors(Platform* p) {
    constexpr SDL_SystemCursor system[cursor_count] = {
        SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_SIZEWE,
        SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW,
    };
    for (int i = 0; i < cursor_count; ++i) {
        if (Mouse_Cursor(i) == Mouse_Cursor::None) {
            // Invisible: one pixel whose colour and mask bits are both clear.
            const Uint8 data[1] = {0}, mask[1] = {0};
            p->cursors[usize(i)] = SDL_CreateCursor(data, mask, 1, 1, 0, 0);
        } else {
            p->cursors[usize(i)] = SDL_CreateSystemCursor(system[i]);
        }
    }
    SDL_Cursor* fallback = p->cursors[usize(Mouse_Cursor::Default)];
    for (SDL_Cursor*& c : p->cursors)
        if (!c) c = fallback;
}

// Window, GL attributes, hit test, callbacks and cursors. False on the first failure.
bool init_sdl(Platform* p, const Platform_Options& o) {
    if (!set_hint("SDL_FRAMEBUFFER_ACCELERATION")) return false;
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        core::log_error("Failed to initialize SDL: {}", SDL_GetError());
        return false;
    }
    for (const char* hint : {"SDL_BORDERLESS_WINDOWED_STYLE", "SDL_BORDERLESS_RESIZABLE_STYLE",
                             "SDL_MOUSE_TOUCH_EVENTS", "SDL_MOUSE_FOCUS_CLICKTHROUGH"})
        if (!set_hint(hint)) return false;

    u32 flags = plain_window_flags;
    if (o.renderer_backend.find("gl") != std::string_view::npos) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_NO_ERROR, 1);
        flags = gl_window_flags;
    } else if (o.renderer_backend == "qri-vk") {
        flags |= SDL_WINDOW_VULKAN;
    }

    // The window opens centred on the first display, as large as asked where that fits its usable area, and
    // never larger: a window manager may not bring a window that overhangs the screen back onto it (and
    // without one nothing does), and its menus and title bar would be out of reach.
    const std::string title(o.title);
    Window_Fit fit{{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.window_size[0], o.window_size[1]},
                   window_minimum_size};
    if (const std::vector<Rect> areas = usable_display_areas(); !areas.empty())
        fit = fit_window({0, 0, o.window_size[0], o.window_size[1]}, true, areas.front(), window_minimum_size);
    p->window = SDL_CreateWindow(title.c_str(), fit.rect.x, fit.rect.y, fit.rect.w, fit.rect.h, flags);
    if (!p->window) return false;
    p->x11_window = x11_window_id(p->window);
    // The window-system events come too, for the server's time of each key and button event.
    if (p->x11_window) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SetWindowMinimumSize(p->window, fit.minimum[0], fit.minimum[1]);
    SDL_SetWindowHitTest(p->window, sdl_hit_test, p);
    init_io(p);
    create_cursors(p);
    return true;
}

bool init_renderer(Platform* p, const Platform_Options& o) {
    renderer::Backend_Options b;
    b.window = p->window;
    b.qts_ctx = o.qts_ctx;
    b.qio_ctx = o.qio_ctx;
    b.qam_ctx = o.qam_ctx;
    b.backend = o.renderer_backend;
    b.user = o.user;
    return renderer::init(p->ctx->renderer, b);
}

// Frame start: input, clear colour, the first frame's baking, the back end's begin, the toolkit's frame
// start and the draw list. False (and `quit`) when the back end cannot begin.
bool begin_frame(Platform* p) {
    Context& ctx = *p->ctx;
    renderer::Renderer& r = ctx.renderer;
    process_events(p);
    qprofiler::profile_scope_begin("Begin Frame");
    const renderer::Color bg = ctx.style.color(Color_Id::Background);
    const std::array<f32, 4> clear{f32(bg.r) / 255.0f, f32(bg.g) / 255.0f, f32(bg.b) / 255.0f, 1.0f};
    if (p->icons_pending) bake_icons(p);
    if (!r.backend->begin(r.ctx, ctx.io.window_size, clear)) {
        qprofiler::profile_scope_end("Begin Frame");
        fail_run(p, "The renderer could not begin a frame");
        return false;
    }
    begin_ui_frame(ctx);
    renderer::reset_draw_list(*r.draw_list);
    renderer::add_draw_command_on_change(*r.draw_list, 0);
    // The atlas and the shadow keep the texture ids 2 and 3 (`Icons`, `Shadow`) in every frame.
    if (p->icons_texture) r.backend->texture_reference(r.ctx, p->icons_texture);
    if (p->shadow_texture) r.backend->texture_reference(r.ctx, p->shadow_texture);
    qprofiler::profile_scope_end("Begin Frame");
    return true;
}

}  // namespace

bool no_pending_exports(Platform*) { return false; }

void bake_icons(Platform* platform) {
    // The icon atlas and the shadow texture, then the style fonts (qui/icons).
    const Icon_Textures made = qui::bake_icons(*platform->ctx);
    platform->icons_texture = made.icons;
    platform->shadow_texture = made.shadow;
    platform->icons_pending = false;
}

Platform* init(const Platform_Options& o) {
    auto* p = new Platform{};
    p->ctx = create_context(o.qts_ctx, o.qio_ctx, o.qam_ctx, o.style);
    session::init(&p->ctx->session_ctx, o.qio_ctx, o.qam_ctx);
    p->qts_ctx = o.qts_ctx;
    p->qio_ctx = o.qio_ctx;
    p->qam_ctx = o.qam_ctx;
    p->frame_proc = o.frame_proc;
    p->after_frame_proc = o.after_frame_proc;
    p->has_pending_exports_proc = o.has_pending_exports_proc ? o.has_pending_exports_proc : no_pending_exports;
    p->wants_frame_proc = o.wants_frame_proc;
    p->icons_pending = true;
    p->in_frame = true;

    if (!init_sdl(p, o) || !init_renderer(p, o)) {
        p->in_frame = false;
        fini(p);
        return nullptr;
    }

    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(p->window, &x, &y);
    SDL_GetWindowSize(p->window, &w, &h);
    p->ctx->io.window_size = {w, h};
    set_vsync(o.vsync);

    qprofiler::init_global_state(core::context().allocator, o.profiler_flags);
    p->in_frame = false;
    return p;
}

i64 debug_delay_nanoseconds(f64 seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    if (seconds > 10.0) seconds = 10.0;
    return i64(std::floor(seconds)) * 1'000'000'000 + i64((seconds - std::floor(seconds)) * 1e9);
}

void run(Platform* p) {
    bool first = true;
    do {
        qprofiler::global_state().frame_start = qprofiler::clock_now();
        step(p);
        if (p->after_frame_proc) p->after_frame_proc(p);
        qprofiler::end_frame();
        if (const i64 ns = debug_delay_nanoseconds(p->debug_delay); ns > 0) {
            // The whole seconds, then the rest.
            if (const i64 seconds = ns / 1'000'000'000; seconds > 0) sdl_calls.sleep(unsigned(seconds));
            if (const long rest = long(ns % 1'000'000'000); rest > 0) {
                timespec ts{0, rest};
                sdl_calls.nanosleep(&ts, nullptr);
            }
        }
        if (first) {
            // The window was created hidden: it appears with its first image.
            sdl_calls.show_window(p->window);
            first = false;
        }
    } while (!p->quit);
}

void step(Platform* p) {
    if (p->quit) return;
    // A minimised window draws nothing until it is shown again, while exports run, or when something
    // outside the window wants a frame.
    while ((sdl_calls.get_window_flags(p->window) & SDL_WINDOW_MINIMIZED) && !p->has_pending_exports_proc(p) &&
           !(p->wants_frame_proc && p->wants_frame_proc(p))) {
        process_events(p);
        SDL_Delay(10);
    }
    // Entered from inside the frame procedure (or after an unfinished `init`).
    if (p->in_frame) {
        fail_run(p, "A frame began while another frame was running");
        return;
    }
    if (!begin_frame(p)) return;

    Context& ctx = *p->ctx;
    p->in_frame = true;
    qprofiler::profile_scope_begin("Main Loop");
    if (p->frame_proc) p->frame_proc(p);
    qprofiler::profile_scope_end("Main Loop");
    p->in_frame = false;

    // The variables registered during this frame, shown and then forgotten.
    debug_variables_window(ctx);

    end_ui_frame(ctx);
    renderer::Renderer& r = ctx.renderer;
    renderer::sort_draw_commands(*r.draw_list);
    if (!r.backend->end(r.ctx, r.draw_list))
        fail_run(p, "The renderer could not present a frame: the graphics device stopped working");
}

void fail_run(Platform* p, std::string_view message, const std::source_location& location) {
    p->quit = true;
    if (!p->failure.empty()) return;
    p->failure = message;
    p->failure_location = location;
}

void set_vsync(bool on) {
    if (!on) {
        sdl_calls.gl_set_swap_interval(0);
    } else if (sdl_calls.gl_set_swap_interval(-1) != 0) {
        // Drivers without adaptive synchronisation refuse -1: plain synchronisation, so vsync still means it.
        sdl_calls.gl_set_swap_interval(1);
    }
}

void fini(Platform* p) {
    if (!p) return;
    Context* ctx = p->ctx;
    qprofiler::fini_global_state();
    session::fini(&ctx->session_ctx);
    fini_context(*ctx);
    renderer::Renderer& r = ctx->renderer;
    if (r.backend && r.ctx) {
        if (p->shadow_texture) r.backend->texture_destroy(r.ctx, p->shadow_texture);
        if (p->icons_texture) r.backend->texture_destroy(r.ctx, p->icons_texture);
    }
    p->shadow_texture = p->icons_texture = nullptr;
    renderer::fini(r);
    SDL_Cursor* freed[cursor_count] = {};
    int freed_count = 0;
    for (SDL_Cursor* c : p->cursors) {
        if (!c || std::find(freed, freed + freed_count, c) != freed + freed_count) continue;
        SDL_FreeCursor(c);
        freed[freed_count++] = c;
    }
    p->cursors = {};
    if (p->window) SDL_DestroyWindow(p->window);
    p->window = nullptr;
    p->x11_window = 0;
    SDL_Quit();
    destroy_context(ctx);
    delete p;
}

}  // namespace qui::sdl
