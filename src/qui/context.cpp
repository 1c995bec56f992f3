#include "qui/context.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/log.h"
#include "qui/cheatcode.h"
#include "qui/shortcuts.h"
#include "qui/text_edit.h"
#include "qui/window.h"

namespace qui {

// ---- Programming errors -----------------------------------------------------------------------------------

namespace {

void default_assertion(std::string_view prefix, std::string_view message, const std::source_location& location) {
    std::fprintf(stderr, "A fatal error occurred:\n%.*s: %.*s\nat %s(%u)\n", int(prefix.size()), prefix.data(),
                 int(message.size()), message.data(), location.file_name(), unsigned(location.line()));
    std::abort();
}

Assertion_Proc assertion_proc = default_assertion;

}  // namespace

Assertion_Proc set_assertion_proc(Assertion_Proc proc) {
    Assertion_Proc old = assertion_proc;
    assertion_proc = proc ? proc : default_assertion;
    return old;
}

void runtime_assertion(std::string_view message, const std::source_location& location) {
    assertion_proc("Runtime assertion", message, location);
}

void fatal_error(std::string_view message, const std::source_location& location) {
    assertion_proc("Fatal error", message, location);
}

// ---- Clock and state arena ------------------------------------------------------------------------------------

f64 realtime_clock(void*) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return f64(ts.tv_sec) + f64(ts.tv_nsec) / 1e9;
}

void* state_arena_alloc(State_Arena& arena, usize size, usize alignment) {
    if (arena.data.empty()) return nullptr;
    if (alignment == 0) alignment = 1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(arena.data.data());
    const uintptr_t at = (base + usize(arena.offset) + alignment - 1) & ~uintptr_t(alignment - 1);
    const usize start = usize(at - base);
    if (start > arena.data.size() || size > arena.data.size() - start) return nullptr;
    arena.offset = i64(start + size);
    if (arena.offset > arena.peak_used) arena.peak_used = arena.offset;
    std::memset(arena.data.data() + start, 0, size);
    return arena.data.data() + start;
}

core::Allocator state_arena_allocator(State_Arena* arena) {
    return core::Allocator{
        [](void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) -> void* {
            State_Arena& a = *static_cast<State_Arena*>(data);
            switch (mode) {
            case core::Allocator_Mode::Alloc: return state_arena_alloc(a, size, alignment);
            case core::Allocator_Mode::Free: return nullptr;  // never freed one by one
            case core::Allocator_Mode::Resize: {
                void* p = state_arena_alloc(a, size, alignment);
                if (p && old) std::memcpy(p, old, old_size < size ? old_size : size);
                return p;
            }
            case core::Allocator_Mode::Free_All: a.offset = 0; return nullptr;
            }
            return nullptr;
        },
        arena};
}

// ---- Creation and teardown ------------------------------------------------------------------------------------

namespace {
void ignore_clipboard(void*, std::string_view) {}
std::string empty_clipboard(void*) { return {}; }
}  // namespace

Context* create_context(qts::Context* qts_ctx, qio::Context* qio_ctx, qam::Context* qam_ctx, const Style& style) {
    Context* ctx = new Context();
    ctx->style = style;
    ctx->default_style = style;
    ctx->qts_ctx = qts_ctx;
    ctx->qio_ctx = qio_ctx;
    ctx->qam_ctx = qam_ctx;
    if (void* buf = std::calloc(1, usize(state_arena_size))) {
        ctx->arena.data = std::span<u8>(static_cast<u8*>(buf), usize(state_arena_size));
    } else {
        core::log_error("could not allocate the UI state arena; retained state comes from the heap");
    }
    ctx->arena_allocator = state_arena_allocator(&ctx->arena);
    ctx->layout_stack.reserve(64);
    ctx->text_edit_state.ctx = ctx;
    ctx->io.set_clipboard = ignore_clipboard;
    ctx->io.get_clipboard = empty_clipboard;
    ctx->io.drag_protection_delta = 5;
    return ctx;
}

void fini_context(Context& ctx) {
    // 1. Per-frame input.
    reset_input(ctx, false);
    // 2. Hidden key sequences.
    fini_cheat_code(ctx);
    // 3. Finalizers, once each, in the order of registration.
    std::vector<Finalizer> finalizers = std::move(ctx.finalizers);
    ctx.finalizers = {};
    for (const Finalizer& f : finalizers)
        if (f.fn) f.fn(&ctx, f.udata);
    // 4. Text edit state.
    delete_text_edit_state(ctx.text_edit_state);
    ctx.text_edit_state = {};
    // 5. Shortcut registry.
    delete_shortcuts(&ctx.io.shortcuts);
    // 6. Retained tables (the objects live in the arena).
    ctx.window_state = {};
    ctx.panel_state = {};
    ctx.basic_state = {};
    // 7. Stacks.
    ctx.id_stack = {};
    ctx.window_stack = {};
    ctx.panel_stack = {};
    ctx.layout_stack = {};
    ctx.clip_stack = {};
    ctx.size_stack = {};
    ctx.color_stack = {};
    ctx.font_stack = {};
    ctx.hover_window = ctx.pending_hover_window = nullptr;
    ctx.scroll_target = ctx.drag_scroll_target = nullptr;
    ctx.io.pressed_panel = nullptr;
    // 8. The arena with every window, panel and state object: owning objects are destroyed first.
    for (auto it = ctx.object_destructors.rbegin(); it != ctx.object_destructors.rend(); ++it) it->first(it->second);
    ctx.object_destructors = {};
    for (auto& [p, alignment] : ctx.overflow_objects) ::operator delete(p, std::align_val_t(alignment));
    ctx.overflow_objects = {};
    std::free(ctx.arena.data.data());
    ctx.arena = {};
    // 9. Input arrays.
    ctx.io.text = {};
    ctx.io.dropped_files = {};
    // 10. Icon tables.
    ctx.icons = {};
}

void destroy_context(Context* ctx) { delete ctx; }

// ---- Frame ------------------------------------------------------------------------------------------------

void begin_ui_frame(Context& ctx) {
    Io& io = ctx.io;
    const f64 last_time = ctx.current_time;
    ctx.current_time = ctx.clock ? ctx.clock(ctx.clock_udata) : realtime_clock(nullptr);
    // A clock that did not move (or stepped back) counts as one frame at 60 per second.
    const f64 dt = ctx.current_time - last_time;
    ctx.frame_seconds = ctx.current_frame == 0 || !(dt > 0) ? 1.0 / 60.0 : std::min(dt, 1.0);
    ctx.current_frame += 1;
    ctx.frame_start_hover_id = ctx.hover_id;
    if (io.input_events != io.input_events_noted) {
        io.input_events_noted = io.input_events;
        io.last_input_frame = ctx.current_frame;
    }
    ctx.scroll_target = nullptr;
    ctx.widget_counter = -1;
    ctx.window_bounds = {0, 0, io.window_size[0], io.window_size[1]};
    if (io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left}) io.pressed_panel = nullptr;
    io.mouse_delta = {io.mouse_pos[0] - io.last_mouse_pos[0], io.mouse_pos[1] - io.last_mouse_pos[1]};
    io.mouse_cursor = Mouse_Cursor::Default;
    // The shortcut step, unless a modal window was shown in the previous frame (the flag still holds it).
    if (!ctx.modal_window_active) init_shortcuts(ctx);
    if (io.use_scroll_wheel_emulation && io.mouse_down == Mouse_Buttons{Mouse_Button::Left, Mouse_Button::Middle})
        io.scroll_delta[1] = io.mouse_delta[0] - io.mouse_delta[1];
    ctx.modal_window_active = false;
    take_escape_at_frame_start(ctx);
    update_fonts(ctx);
}

void end_ui_frame(Context& ctx) {
    Io& io = ctx.io;
    if (ctx.hover_id != ctx.last_hover_id || ctx.active_id == ctx.hover_id) ctx.hover_in_time = ctx.current_time;
    ctx.last_active_id = ctx.active_id;
    ctx.last_hover_id = ctx.hover_id;
    if (!ctx.updated_active) ctx.active_id = 0;
    ctx.updated_active = false;
    {
        const u64 a = ctx.active_id;
        const std::vector<u64>& boxes = ctx.text_box_ids;
        ctx.text_field_has_keyboard =
            a != 0 && a != focus_moving_id &&
            (ctx.text_edit_state.id == a || ctx.text_edit_state.pending_number_edit == a ||
             std::find(boxes.begin(), boxes.end(), a) != boxes.end());
        ctx.text_box_ids.clear();
    }
    if (!ctx.updated_hover) {
        ctx.hover_id = 0;
        ctx.hover_priority = -1;
    }
    ctx.updated_hover = false;
    if (ctx.scroll_target && !io.modifiers.has(Modifier_Key::Ctrl) && !io.modifiers.has(Modifier_Key::Alt)) {
        ctx.scroll_target->scroll_target[0] -= io.scroll_delta[0];
        ctx.scroll_target->scroll_target[1] -= io.scroll_delta[1];
    }
    // A widget that claims the hover outranks every widget that could not, but one that loses it leaves
    // none hovered until the next frame, where those drawn before it may claim it.
    ctx.hover_settled = ctx.hover_window == ctx.pending_hover_window && !(ctx.hover_id == 0 && ctx.frame_start_hover_id != 0);
    ctx.hover_window = ctx.pending_hover_window;
    ctx.pending_hover_window = nullptr;
    if (!io.mouse_pressed.empty() && ctx.hover_window && ctx.hover_window->z_index >= 0 &&
        ctx.hover_window->z_index < ctx.top_z_index) {
        ctx.top_z_index += 1;
        ctx.hover_window->z_index = ctx.top_z_index;
    }
    reset_input(ctx, false);
}

namespace {
// Whether the set holds a key other than the eight modifier keys.
bool has_non_modifier_key(Key_Set keys) {
    for (u16 k = u16(Key::Left_Ctrl); k <= u16(Key::Right_Super); ++k) keys.remove(Key(k));
    return !keys.empty();
}
}  // namespace

void reset_input(Context& ctx, bool full) {
    Io& io = ctx.io;
    // A key or button pressed and released between two frames is held at no frame's end; its press
    // still counts as input, or an edit made by a quick stroke would never be committed to the undo
    // history and the program would fall idle at once after it.
    const bool pressed = !io.mouse_pressed.empty() || has_non_modifier_key(io.key_pressed);
    io.mouse_pressed = {};
    io.mouse_released = {};
    io.mouse_delta = {};
    io.key_pressed.clear();
    io.key_released.clear();
    io.key_repeat.clear();
    io.scroll_steps = {};
    io.scroll_delta = {};
    io.pressed_key_stroke = {};
    io.last_mouse_pos = io.mouse_pos;
    io.text.clear();
    io.dropped_files.clear();
    Global_Mouse_Click& g = io.global_mouse_click;
    if (g._ready) {
        g.complete = true;
        g._ready = false;
    } else if (g.complete) {
        g.complete = false;
    }
    io.modifiers.bits &= ~io.modifiers_released.bits;
    io.modifiers_released = {};
    if (pressed || !io.mouse_down.empty() || has_non_modifier_key(io.key_down) || ctx.active_id != 0)
        io.last_input_time = ctx.current_time;
    if (full) {
        io.mouse_down = {};
        io.key_down.clear();
        io.modifiers = {};
    }
}

}  // namespace qui
