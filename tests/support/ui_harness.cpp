/*
 * Runs the toolkit frame by frame without a visible window, either recording draw commands only or
 * also drawing them into an offscreen GL texture that is read back. The constructor builds the
 * context and its renderer and redirects the clock, the pointer warps and the assertion reports to
 * the harness; the destructor takes this down in reverse dependency order. A frame goes from
 * queued input through frame start, draw-list reset and body to frame end, with the root window
 * wrapped around the body when asked for. Callbacks that get no harness of their own find it
 * through one file-wide pointer, so the harness made last receives them.
 */
#include "ui_harness.h"

#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <epoxy/gl.h>

#include "leak_check.h"

#include "qui/window.h"

namespace test_support {

using namespace qui;

namespace {
Ui_Harness* current_harness = nullptr;

// Reports are collected as "prefix: message" and execution goes on, so a test can check them
// afterwards. Without a live harness a report is dropped.
void record_assertion(std::string_view prefix, std::string_view message, const std::source_location&) {
    if (current_harness) current_harness->assertions.push_back(std::string(prefix) + ": " + std::string(message));
}

// The right and bottom edges lie outside: a rect with x 10 and width 5 holds 10 to 14, so
// adjoining rects never both claim a pixel.
bool inside(Int2 p, Rect r) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }
}  // namespace

bool begin_test_window(Context& ctx, std::string_view name, Rect rect, Widget_Opts opts) {
    const u64 id = get_id(ctx, name);
    Window* w = get_window_by_id(ctx, id, opts);
    if (!w || !w->open) return false;
    w->rect = rect;
    w->last_update_frame = ctx.current_frame;
    w->popup = opts.has(Widget_Opt::Popup);
    const bool modal = opts.has(Widget_Opt::Modal);
    if (inside(ctx.io.mouse_pos, rect)) {
        // With equal z-index the window that claimed the pointer first keeps it, unless the new
        // one is modal.
        if (!ctx.pending_hover_window || modal || w->z_index > ctx.pending_hover_window->z_index)
            ctx.pending_hover_window = w;
    } else if (modal) {
        ctx.pending_hover_window = w;
    }
    ctx.window_stack.push_back(w);
    if (ctx.renderer.draw_list) renderer::add_draw_command_on_change(*ctx.renderer.draw_list, w->z_index);
    push_clip_rect(ctx, rect, false, opts);
    Panel* p = &w->panel;
    p->focus_counter = 2;
    // While a focus move waits in this panel, the active id is held by `focus_moving_id` and
    // marked as updated in the same step.
    if (p->pending_focus != 0) {
        ctx.active_id = focus_moving_id;
        ctx.updated_active = true;
    }
    ctx.panel_stack.push_back(p);
    push_id_raw(ctx, id);
    push_layout(ctx, rect, p->scroll);
    return true;
}

void end_test_window(Context& ctx) {
    // Checked before any pop, so an unmatched call leaves the stacks as they were.
    if (ctx.window_stack.empty() || ctx.panel_stack.empty()) return runtime_assertion("end_test_window without a window");
    Panel* p = ctx.panel_stack.back();
    // The counter has grown past the last position by now. With a counter of 5 the positions are 2
    // to 4: a pending 5 or more wraps to 2, and a pending 1, one step before the first, wraps to
    // 4.
    if (p->pending_focus != 0) {
        if (p->pending_focus >= p->focus_counter) p->pending_focus = 2;
        else if (p->pending_focus == 1) p->pending_focus = p->focus_counter - 1;
    }
    // The pops mirror the pushes of `begin_test_window`: layout, id, panel, clip rect, window.
    pop_layout(ctx);
    pop_id(ctx);
    ctx.panel_stack.pop_back();
    pop_clip_rect(ctx);
    ctx.window_stack.pop_back();
}

Ui_Harness::Ui_Harness(Int2 window_size, bool load_fonts, Harness_Backend backend) {
    // Set before anything else, so that assertion reports raised while the context is being made
    // are already recorded.
    current_harness = this;
    saved_assertion_ = set_assertion_proc(record_assertion);
    ctx_ = create_context(nullptr, nullptr, nullptr, default_style());
    ctx_->clock = [](void* udata) { return static_cast<Ui_Harness*>(udata)->time; };
    ctx_->clock_udata = this;
    // This callback ignores its user data and goes through `current_harness`, unlike the clock,
    // which gets its harness as user data.
    ctx_->io.set_mouse_pos = [](void*, Int2 position) {
        if (!current_harness) return false;
        current_harness->pointer_warps.push_back(position);
        return current_harness->pointer_warp_moves;
    };
    renderer::Backend_Options options;
    // The fallback: "gl" replaces it only once SDL has started and the window exists.
    options.backend = "null";
    if (backend == Harness_Backend::Gl) {
        // Keeps SDL from taking over SIGINT and SIGTERM, so they still end the test program as
        // usual.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            gl_skip_reason = std::string("no display could be opened: ") + SDL_GetError();
        } else {
            sdl_started_ = true;
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
            SDL_Window* w = SDL_CreateWindow("relvyn-ui-harness", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                             window_size[0], window_size[1], SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            EXPECT_NE(w, nullptr) << SDL_GetError();
            if (w) {
                gl_window_ = w;
                options.window = w;
                options.backend = "gl";
                gl_ = true;
                gl_size_ = window_size;
            }
        }
    }
    EXPECT_TRUE(renderer::init(ctx_->renderer, options));
    if (gl_) {
        pin_loaded_libraries();
        // Frames go to a texture because the contents of a hidden window's own framebuffer are not
        // guaranteed. Creating it has to wait until the renderer is initialised.
        glCreateTextures(GL_TEXTURE_2D, 1, &color_);
        glTextureStorage2D(color_, 1, GL_RGBA8, window_size[0], window_size[1]);
        glCreateFramebuffers(1, &fbo_);
        glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0, color_, 0);
        EXPECT_EQ(glCheckNamedFramebufferStatus(fbo_, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    ctx_->renderer.font_library.atlas_width = 256;  // small atlases keep the tests fast
    ctx_->renderer.font_library.atlas_height = 256;
    if (ctx_->renderer.draw_list) renderer::reset_draw_list(*ctx_->renderer.draw_list);
    if (load_fonts) qui::load_fonts(*ctx_);
    ctx_->io.window_size = window_size;
}

Ui_Harness::~Ui_Harness() {
    // The platform's shutdown order: session back end, the context's own state, the renderer and fonts,
    // the record.
    if (ctx_->session_ctx.backend && ctx_->session_ctx.backend->fini)
        ctx_->session_ctx.backend->fini(ctx_->session_ctx.instance);
    fini_context(*ctx_);
    // The GL objects go before the renderer and the SDL window, while GL calls are still possible.
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteTextures(1, &color_);
    renderer::fini(ctx_->renderer);
    destroy_context(ctx_);
    if (gl_window_) SDL_DestroyWindow(static_cast<SDL_Window*>(gl_window_));
    if (sdl_started_) SDL_Quit();
    // Restored this late so that reports raised during the shutdown above still reach the harness.
    set_assertion_proc(saved_assertion_);
    // A harness made later may have taken the pointer over and must keep it.
    if (current_harness == this) current_harness = nullptr;
}

// Input is taken before `begin_ui_frame`, so the frame already sees it. The target is bound and
// cleared before the body and drawn after it, since the body only records commands; the picture is
// read before the target is unbound.
void Ui_Harness::raw_frame(const std::function<void(Context&)>& body) {
    if (queued_input) apply_queued_input(*ctx_);
    begin_ui_frame(*ctx_);
    renderer::Renderer& r = ctx_->renderer;
    if (r.draw_list) renderer::reset_draw_list(*r.draw_list);
    const Int2 size = gl_size_;
    if (gl_) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        EXPECT_TRUE(r.backend->begin(r.ctx, {size[0], size[1]}, {0, 0, 0, 1}));
    }
    if (body) body(*ctx_);
    if (gl_) {
        // Sorting changes the list itself, which is why `decode` treats a GL frame's list as
        // sorted.
        renderer::sort_draw_commands(*r.draw_list);
        EXPECT_TRUE(r.backend->end(r.ctx, r.draw_list));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        picture_ = read_framebuffer(size[0], size[1]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    end_ui_frame(*ctx_);
}

int Ui_Harness::run_timed(const std::vector<Timed_Event>& events, f64 frame_seconds, f64 settle_seconds,
                          const std::function<void(Context&)>& body) {
    const f64 start = time;
    f64 end = start + settle_seconds;
    // The latest event decides: with a start of 100, a last event at 0.1 and a settle time of 0.5,
    // frames run until at least 100.6.
    for (const Timed_Event& e : events) end = std::max(end, start + e.at + settle_seconds);
    usize next = 0;
    int frames = 0;
    while (time < end || next < events.size() || !ctx_->io.queued_input.empty()) {
        const f64 frame_start = time;
        // What happened while the last frame ran reaches the queue before this one, each at its time.
        for (; next < events.size() && start + events[next].at <= frame_start; ++next) {
            // The event is stamped with its own time, then the clock returns to the frame's start.
            // With frames 0.016 apart, an event at 0.02 is queued before the third frame, which
            // starts at 0.032. Events must be sorted by `at`, as one that is not due holds back
            // those behind it.
            time = start + events[next].at;
            events[next].send(*this);
        }
        time = frame_start;
        frame(body);
        advance(frame_seconds);
        if (++frames > 100000) break;  // a queue that never empties: the caller's checks fail
    }
    return frames;
}

void Ui_Harness::frame(const std::function<void(Context&)>& body) {
    raw_frame([&](Context& c) {
        // The root window as the application has it: pinned at z -1000 (never raised), covering its rect,
        // without frame, title, padding or scrollbars, so the body's layout starts at the rect.
        const u64 saved = c.last_id;
        Window* w = get_window(c, window_name, window_opts);
        // The early lookup must not show in `last_id`, which is put back as it was.
        c.last_id = saved;
        if (w) {
            // Written to the retained window on each frame, before `begin_window` reads it, so no
            // move or raise from an earlier frame lasts.
            w->z_index = root_z_index;
            w->rect = window_rect;
        }
        const Widget_Opts root{Widget_Opt::No_Title, Widget_Opt::No_Frame, Widget_Opt::No_Shadow,
                               Widget_Opt::No_Content_Padding, Widget_Opt::No_Scrollbar_X, Widget_Opt::No_Scrollbar_Y};
        // A window that does not open skips the body and also `end_window`, as nothing is there to
        // end.
        if (!begin_window(c, window_name, window_rect, window_opts | root)) return;
        if (body) body(c);
        end_window(c);
    });
}

// Pushes the window's id as the seed just for the lookup, then restores both the id stack and
// `last_id`, so asking for an id between frames changes nothing.
u64 Ui_Harness::id(std::string_view label) {
    const u64 saved = ctx_->last_id;
    push_id_raw(*ctx_, get_id(*ctx_, window_name));
    const u64 id = get_id(*ctx_, label);
    pop_id(*ctx_);
    ctx_->last_id = saved;
    return id;
}

Decoded_Frame Ui_Harness::decode() const {
    return decode_draw_list(*ctx_->renderer.draw_list, gl_ ? Words::Sorted : Words::Recorded);
}

}  // namespace test_support
