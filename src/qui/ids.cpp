// Ids over the id stack, retained state by id and the interaction rules of one widget.
#include <cmath>
#include <cstring>
#include <new>

#include "core/log.h"
#include "qui/context.h"

namespace qui {

// ---- Ids ------------------------------------------------------------------------------------------------

namespace {
// The seed is the innermost pushed id, so the same label under two parents gives two different
// ids. With nothing pushed, hashing starts from the plain FNV offset basis.
u64 seed_of(const Context& ctx) { return ctx.id_stack.empty() ? fnv_offset_basis : ctx.id_stack.back(); }
constexpr u64 fnv_prime = 0x100000001b3ull;
}  // namespace

// FNV-1a over the label's bytes, starting from the seed. A character that follows "###" first
// resets the hash, so only the text after the marker counts: "Save###x" and "Load###x" both get
// the id of "x", and a widget keeps its state while its visible text changes. A marker at the very
// end resets nothing, and an empty label returns the seed itself.
u64 get_id(Context& ctx, std::string_view label) {
    const u64 seed = seed_of(ctx);
    u64 h = seed;
    for (usize i = 0; i < label.size(); ++i) {
        if (i >= 3 && label[i - 1] == '#' && label[i - 2] == '#' && label[i - 3] == '#') h = seed;
        h = (h ^ u8(label[i])) * fnv_prime;
    }
    ctx.last_id = h;
    return h;
}

// Every byte is hashed as it comes; "###" has no special meaning here, unlike in `get_id`.
u64 get_id_bytes(Context& ctx, std::span<const u8> bytes) {
    u64 h = seed_of(ctx);
    for (u8 b : bytes) h = (h ^ b) * fnv_prime;
    ctx.last_id = h;
    return h;
}

u64 get_id_bytes(Context& ctx, const void* data, usize size) {
    return get_id_bytes(ctx, std::span<const u8>(static_cast<const u8*>(data), size));
}

void push_id_raw(Context& ctx, u64 id) { ctx.id_stack.push_back(id); }

u64 push_id(Context& ctx, std::string_view label) {
    const u64 id = get_id(ctx, label);
    push_id_raw(ctx, id);
    return id;
}

// Popping an empty stack is reported and changes nothing.
void pop_id(Context& ctx) {
    if (ctx.id_stack.empty()) return runtime_assertion("pop_id on an empty id stack");
    ctx.id_stack.pop_back();
}

// Cuts at the last "##". In "Save###x" the last pair starts at index 5, so the step back over one
// more '#' gives "Save" rather than "Save#". A label with no marker is returned whole. The result
// is a view into the caller's label.
std::string_view label_text(std::string_view label) {
    const usize at = label.rfind("##");
    if (at == std::string_view::npos) return label;
    usize end = at;
    if (end > 0 && label[end - 1] == '#') end -= 1;
    return label.substr(0, end);
}

// ---- Retained state ---------------------------------------------------------------------------------------

void* alloc_retained(Context& ctx, usize size, usize alignment) {
    if (void* p = state_arena_alloc(ctx.arena, size, alignment)) return p;
    if (!ctx.arena_full_logged) {
        core::log_error("the UI state arena has no room left; retained state now comes from the heap");
        ctx.arena_full_logged = true;
    }
    // The heap block is zeroed because `operator new` leaves its contents undefined. Its alignment
    // is stored with the pointer, since an aligned block must be deleted with the same alignment.
    void* p = ::operator new(size < 1 ? 1 : size, std::align_val_t(alignment < 1 ? 1 : alignment));
    std::memset(p, 0, size);
    ctx.overflow_objects.emplace_back(p, alignment < 1 ? 1 : alignment);
    return p;
}

Window* get_window_by_id(Context& ctx, u64 id, Widget_Opts opts) {
    if (auto it = ctx.window_state.find(id); it != ctx.window_state.end()) return it->second;
    // `Closed` stops creation, not lookup: a window that already has state was returned above. A
    // caller that passes `Closed` must expect null.
    if (opts.has(Widget_Opt::Closed)) return nullptr;
    Window* w = ::new (alloc_retained(ctx, sizeof(Window), alignof(Window))) Window();
    ctx.top_z_index += 1;
    w->z_index = ctx.top_z_index;
    w->open = true;
    ctx.window_state[id] = w;
    return w;
}

Window* get_window(Context& ctx, std::string_view name, Widget_Opts opts) {
    return get_window_by_id(ctx, get_id(ctx, name), opts);
}

Panel* get_panel_by_id(Context& ctx, u64 id) {
    if (auto it = ctx.panel_state.find(id); it != ctx.panel_state.end()) return it->second;
    Panel* p = ::new (alloc_retained(ctx, sizeof(Panel), alignof(Panel))) Panel();
    ctx.panel_state[id] = p;
    return p;
}

void set_state(Context& ctx, u64 id, Basic value) { ctx.basic_state[id] = value; }

// Returns the object and whether it already existed. A missing entry, an empty one or a null
// pointer leads to a new object. An existing object is returned without comparing its size or
// type, so one id must stay with one object type.
State_Object_Raw get_state_object_raw(Context& ctx, u64 id, usize size, usize alignment, void (*construct)(void*),
                                      void (*destroy)(void*), Finalizer_Func finalizer,
                                      const std::source_location& location) {
    if (auto it = ctx.basic_state.find(id); it != ctx.basic_state.end()) {
        if (void* const* p = std::get_if<void*>(&it->second)) {
            if (*p) return {*p, true};
        } else if (!std::holds_alternative<std::monostate>(it->second)) {
            // A plain value under the id of a state object: the entry is replaced by a new object.
            runtime_assertion("type assertion failure: retained value is not a state object", location);
        }
    }
    void* object = alloc_retained(ctx, size, alignment);
    // The object is constructed before `set_state` publishes its pointer, so a later lookup finds
    // a finished object.
    construct(object);
    if (destroy) ctx.object_destructors.emplace_back(destroy, object);
    set_state(ctx, id, Basic(object));
    if (finalizer) ctx.finalizers.push_back({finalizer, object});
    return {object, false};
}

// ---- Interaction ------------------------------------------------------------------------------------------

namespace {

// Half open: x = 10 with w = 5 covers 10 to 14, so two adjoining rects never both contain the
// pointer.
bool inside(Int2 p, Rect r) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }

// The current window and clip rect exist (widgets run inside a window).
bool in_window(const Context& ctx, const std::source_location& location) {
    if (ctx.window_stack.empty() || ctx.clip_stack.empty()) {
        runtime_assertion("widget interaction outside a window", location);
        return false;
    }
    return true;
}

// A widget under the pointer takes the hover while no button is held (or it is the active one) and
// `priority` is not below the hovered widget's; the id 0 clears the hover instead.
void take_hover(Context& ctx, u64 id, bool over, i64 priority, Widget_Result& r) {
    if (!(over && (ctx.io.mouse_down.empty() || ctx.active_id == id) && ctx.hover_id != id)) return;
    if (id != 0) {
        // A tie wins. `update_control` raises the counter with each call, so of two overlapping
        // widgets the later one takes the hover. `update_control_circle` passes the counter
        // without raising it, so a circle ties with the widget handled just before it and still
        // takes the hover.
        if (priority >= ctx.hover_priority) {
            ctx.hover_id = id;
            ctx.hover_priority = priority;
            ctx.updated_hover = true;
        }
    } else {
        ctx.hover_id = 0;
        ctx.hover_priority = -1;
        ctx.updated_hover = true;
    }
    if (ctx.hover_id == id) r.add(Widget_Result::Hover_Began);
}

// The hovered widget: a press makes it the active one; the pointer leaving it ends the hover.
void keep_hover(Context& ctx, u64 id, bool over, Widget_Result& r) {
    ctx.updated_hover = true;
    // Any button activates, not just the left one. The leave test is in the `else`, so a press
    // that activates the widget does not end its hover in the same call.
    if (!ctx.io.mouse_pressed.empty() && ctx.active_id != id) {
        ctx.active_id = id;
        ctx.updated_active = true;
        r.add(Widget_Result::Activated);
        ctx.active_in_time = ctx.current_time;
        ctx.last_pressed_id = id;
    } else if (!over) {
        ctx.hover_id = 0;
        ctx.hover_priority = -1;
        ctx.updated_hover = true;
        r.add(Widget_Result::Hover_Ended);
    }
}

// A widget active in the last frame and no longer is reports it.
void note_deactivated(Context& ctx, u64 id, Widget_Result& r) {
    // Must run after the steps that change `active_id`, so that a widget which gave it up in this
    // very call reports it at once.
    if (ctx.active_id != id && ctx.last_active_id == id) {
        r.add(Widget_Result::Deactivated);
        ctx.active_out_time = ctx.current_time;
    }
}

}  // namespace

bool mouse_over(const Context& ctx, Rect rect) {
    if (!in_window(ctx, std::source_location::current())) return false;
    return ctx.window_stack.back() == ctx.hover_window && inside(ctx.io.mouse_pos, rect) &&
           inside(ctx.io.mouse_pos, ctx.clip_stack.back());
}

bool mouse_over_circle(const Context& ctx, std::array<f32, 2> centre, f32 radius) {
    if (!in_window(ctx, std::source_location::current())) return false;
    if (ctx.window_stack.back() != ctx.hover_window) return false;
    const f32 dx = f32(ctx.io.mouse_pos[0]) - centre[0], dy = f32(ctx.io.mouse_pos[1]) - centre[1];
    const f32 d = std::sqrt(dx * dx + dy * dy);
    if (!(d <= radius)) return false;  // a distance that is not a number fails too
    return inside(ctx.io.mouse_pos, ctx.clip_stack.back());
}

// The order of the steps matters. The active step runs before the hover step, so a fresh press
// reports `Activated` now and can report `Held` from the next call on. The click step comes last
// because it reads the `Deactivated` result and the final hover.
Widget_Result update_control(Context& ctx, u64 id, Rect rect, Widget_Opts opts) {
    Widget_Result r;
    if (opts.has(Widget_Opt::No_Interact)) return r;
    if (!in_window(ctx, std::source_location::current())) return r;
    Io& io = ctx.io;
    ctx.widget_counter += 1;
    const bool over = mouse_over(ctx, rect);

    // 3. Hover.
    i64 priority = ctx.widget_counter;
    // Lifts the widget above any without the option while the counter stays below 2^32; among
    // widgets with the option, the later one still wins.
    if (opts.has(Widget_Opt::Priority)) priority += i64(1) << 32;
    take_hover(ctx, id, over, priority, r);

    // 4.-6. Active and focus.
    const bool tab_focusable = opts.has(Widget_Opt::Focusable) && !opts.has(Widget_Opt::No_Tab_To_Focus);
    Panel* panel = ctx.panel_stack.empty() ? nullptr : ctx.panel_stack.back();
    if (tab_focusable && !panel) {
        runtime_assertion("a focusable widget outside a panel");
        return r;
    }
    if (ctx.active_id == id) {
        // A focusable widget stays active after the buttons go up, until a press elsewhere or, if
        // it opted in, Escape. Others give up as soon as no button is held.
        const bool deactivate = (!over && !io.mouse_pressed.empty()) ||
                                (!opts.has(Widget_Opt::Focusable) && io.mouse_down.empty()) ||
                                (opts.has(Widget_Opt::Defocus_On_Escape) && io.key_pressed.has(Key::Escape));
        if (deactivate) {
            ctx.active_id = 0;
            ctx.updated_active = true;
        } else {
            ctx.updated_active = true;
            // `input_mouse_press` sets the drag protection and a move of at least
            // `drag_protection_delta` clears it, so a slight tremble during a click is not
            // reported as `Held`.
            if ((io.mouse_pressed.has(Mouse_Button::Left) || io.mouse_down.has(Mouse_Button::Left)) &&
                !io.mouse_drag_protection)
                r.add(Widget_Result::Held);
        }
        if (tab_focusable) {
            if (io.key_pressed.has(Key::Tab) && (io.modifiers.empty() || io.modifiers == Modifier_Set{Modifier_Key::Shift})) {
                // At position 3, Tab asks for 4, which the next focusable widget in this pass
                // matches. Shift+Tab asks for 2, which has gone by already and matches when the
                // counter reaches 2 again.
                panel->pending_focus = io.modifiers.empty() ? panel->focus_counter + 1 : panel->focus_counter - 1;
                // Puts the last press far out of reach, so `input_mouse_press` starts the next
                // click count at 1.
                io.mouse_pressed_pos = {-1000000, -1000000};
                // Holds the active slot until the target widget claims it. `apply_queued_input`
                // also checks for this id and lets key strokes wait while the focus is on its way.
                ctx.active_id = focus_moving_id;
                ctx.updated_active = true;
            }
            // Counted in both branches, so a widget's position does not depend on which one is
            // active.
            panel->focus_counter += 1;
        }
    } else if (tab_focusable) {
        if (panel->pending_focus == panel->focus_counter) {
            ctx.active_id = id;
            ctx.updated_active = true;
            r.add(Widget_Result::Activated);
            panel->pending_focus = 0;
            const Rect c = ctx.clip_stack.back();
            // Scrolls just far enough to show the newly focused widget. With a clip from 100 to
            // 300 and a widget from 290 to 320, the target moves by 20.
            if (rect.y < c.y) panel->scroll_target[1] += rect.y - c.y;
            if (rect.y + rect.h > c.y + c.h) panel->scroll_target[1] += (rect.y + rect.h) - (c.y + c.h);
        }
        panel->focus_counter += 1;
    }

    // 7. The hovered widget.
    if (ctx.hover_id == id) {
        keep_hover(ctx, id, over, r);
        if (opts.has(Widget_Opt::Hand_Cursor)) io.mouse_cursor = Mouse_Cursor::Hand;
    }

    // 8. Deactivated.
    note_deactivated(ctx, id, r);

    // 9. Clicks.
    if (ctx.hover_id == id && (r.has(Widget_Result::Deactivated) || io.mouse_pressed == io.mouse_released)) {
        if (io.mouse_released.has(Mouse_Button::Left)) r.add(Widget_Result::Click);
        if (io.mouse_released.has(Mouse_Button::Right)) r.add(Widget_Result::Right_Click);
    }
    return r;
}

// Unlike `update_control`, this takes no options, leaves the widget counter alone and reports
// `Held` without waiting for the drag protection to clear.
Widget_Result update_control_circle(Context& ctx, u64 id, std::array<f32, 2> centre, f32 radius) {
    Widget_Result r;
    if (!in_window(ctx, std::source_location::current())) return r;
    Io& io = ctx.io;
    const bool over = mouse_over_circle(ctx, centre, radius);

    take_hover(ctx, id, over, ctx.widget_counter, r);

    if (ctx.active_id == id) {
        if ((!over && !io.mouse_pressed.empty()) || io.mouse_down.empty()) {
            ctx.active_id = 0;
            ctx.updated_active = true;
        } else {
            ctx.updated_active = true;
            if (io.mouse_pressed.has(Mouse_Button::Left) || io.mouse_down.has(Mouse_Button::Left))
                r.add(Widget_Result::Held);
        }
    }

    if (ctx.hover_id == id) keep_hover(ctx, id, over, r);

    note_deactivated(ctx, id, r);

    if (ctx.hover_id == id) {
        const f32 dx = f32(io.mouse_pressed_pos[0]) - centre[0], dy = f32(io.mouse_pressed_pos[1]) - centre[1];
        // The press must have begun inside the circle too, edge included: with centre (20, 20) and
        // radius 5, a press at (23, 24) counts. Dragging in from outside and releasing is no
        // click.
        if (std::sqrt(dx * dx + dy * dy) <= radius) {
            if (io.mouse_released.has(Mouse_Button::Left)) r.add(Widget_Result::Click);
            if (io.mouse_released.has(Mouse_Button::Right)) r.add(Widget_Result::Right_Click);
        }
    }
    return r;
}

// The layout slot is taken even with `No_Interact`, so disabling a widget does not shift those
// after it.
Begin_Widget_Result begin_widget(Context& ctx, std::string_view label, Widget_Opts opts) {
    Begin_Widget_Result b;
    b.id = get_id(ctx, label);
    b.rect = layout_next(ctx, true);
    b.result = update_control(ctx, b.id, b.rect, opts);
    return b;
}

// `open` must be the value the node began with: an open node has an id pushed and a sub layout
// begun, and for a closed one this would pop the parent's id.
void end_tree_node(Context& ctx, bool open) {
    if (!open) return;
    pop_id(ctx);
    end_sub_layout(ctx);
    const Unit widths[1] = {Unit(0)};
    const Unit heights[1] = {Unit(Size_Id::Height)};
    layout_row(ctx, widths, heights, true);
}

}  // namespace qui
