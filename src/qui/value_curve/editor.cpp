#include "qui/value_curve/editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/widgets.h"

namespace qui::value_curve {

namespace {

using curve::Key;
using curve::Tangent_Handle_Type;
using curve::Tangent_Mode;

constexpr Widget_Opts row_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

void free_editor_state(Context*, void* object) { delete_selection(static_cast<Curve_Editor_State*>(object)->selection); }

// Keys the owner freed between calls (a load, an undo) leave the selection, also where a new key took a
// freed one's address.
void drop_replaced_keys(Selection<Key*>& selection, const curve::Key_List& keys) {
    core::Record_Census live;
    live.reserve(keys.size());
    for (const Key* k : keys) live.add(k, k->serial);
    drop_replaced_items(selection, live);
}

// Whole pixels of a curve coordinate: truncated, and kept to +-2^30 (far off any screen) so that a key
// read from damaged data never overflows the conversion or the sums built on it.
i32 pixels(f64 v) {
    if (std::isnan(v)) return 0;
    constexpr f64 limit = f64(1 << 30);
    return i32(std::clamp(std::trunc(v), -limit, limit));
}

bool listed(const std::vector<Key*>& list, const Key* key) { return std::find(list.begin(), list.end(), key) != list.end(); }

void mark(std::vector<Key*>& marked, Key* key) {
    if (!listed(marked, key)) marked.push_back(key);
}

// The selected keys in the order of the list: every one of them is a live key of the curve.
std::vector<Key*> selected_keys(const curve::Key_List& keys, const Selection<Key*>& selection) {
    std::vector<Key*> out;
    for (Key* k : keys)
        if (selection.selected.contains(k)) out.push_back(k);
    return out;
}

// The value the curve line shows at t (t_prev the previous sample's t). A key that lies at most one step
// ahead gives its own value, so each key's value is met exactly; a segment without width (two keys at
// one position) gives the later key's value.
f64 sample_value(std::span<Key* const> keys, f64 t, f64 t_prev) {
    const Key* first = keys.front();
    const Key* last = keys.back();
    if (keys.size() == 1 || t < first->position) return first->value;
    if (t > last->position) return last->value;
    for (usize k = 1; k < keys.size(); ++k) {
        const Key* b = keys[k];
        if (!(b->position >= t)) continue;
        if (b->position <= t + (t - t_prev)) return b->value;
        const Key* a = keys[k - 1];
        const f64 span = b->position - a->position;
        if (span == 0) return b->value;
        return curve::get_interpolated_key_value(keys, i64(k - 1), (t - a->position) / span);
    }
    return last->value;  // only for positions that are not numbers
}

void draw_guides(Context& ctx, Rect r) {
    if (!begin_window_draw(ctx)) return;
    const f64 scale = ctx.style.scale;
    const f32 thickness = f32(round_half_away(scale));
    const f32 dash = f32(round_half_away(3.0 * scale));
    const Color dimmer = ctx.style.color(Color_Id::Dimmer);
    const f32 hy = f32(r.y + pixels(f64(r.h) * 0.5));
    renderer::add_dashed_line(ctx.renderer, dimmer, {f32(r.x + 1), hy}, {f32(r.x + r.w), hy}, thickness, dash, dash);
    const f32 vx = f32(r.x + pixels(f64(r.w) * 0.5));
    renderer::add_dashed_line(ctx.renderer, dimmer, {vx, f32(r.y)}, {vx, f32(r.y + r.h)}, thickness, dash, dash);
}

void draw_curve(Context& ctx, Rect r, std::span<Key* const> keys, Color color) {
    if (keys.empty() || r.w <= 0) return;
    push_clip_rect(ctx, r, true, Widget_Opt::No_Round_Corners);
    if (begin_window_draw(ctx)) {
        const f64 scale = ctx.style.scale;
        // At least one pixel: a tiny UI scale would round the step to 0 and never leave the loop.
        const i64 step = std::max<i64>(round_half_away(3.0 * scale), 1);
        const Color dimmer = ctx.style.color(Color_Id::Dimmer);
        const f64 first = keys.front()->position, last = keys.back()->position;
        f64 t_prev = 0;
        renderer::Vec2 prev{};
        for (i64 px = r.x; px <= i64(r.x) + r.w; px += step) {
            const f64 t = f64(px - r.x) / f64(r.w);
            const f64 value = sample_value(keys, t, t_prev);
            const renderer::Vec2 point{f32(px), f32(f64(r.y) + (1.0 - value) * f64(r.h))};
            if (px != r.x) {
                const bool between = first <= t && t <= last;
                renderer::add_line(ctx.renderer, between ? color : dimmer, prev, point, f32(scale));
            }
            prev = point;
            t_prev = t;
        }
    }
    pop_clip_rect(ctx);
}

// Moves every selected key by the pointer's motion, limited so that none leaves the unit square.
void move_selection(const Context& ctx, Rect r, const curve::Key_List& keys, const Selection<Key*>& selection) {
    f64 dx = f64(ctx.io.mouse_delta[0]) / f64(r.w);
    f64 dy = -f64(ctx.io.mouse_delta[1]) / f64(r.h);
    const std::vector<Key*> moved = selected_keys(keys, selection);
    for (const Key* k : moved) {
        if (k->position + dx < 0) dx = -k->position;
        if (k->value + dy < 0) dy = -k->value;
        if (k->position + dx > 1) dx = 1 - k->position;
        if (k->value + dy > 1) dy = 1 - k->value;
    }
    for (Key* k : moved) {
        k->position += dx;
        k->value += dy;
    }
}

// The rows of one sub-menu: a check mark on the row equal to `current`; the row chosen, or -1.
i32 check_rows(Context& ctx, std::span<const std::string_view> labels, u32 current) {
    i32 chosen = -1;
    for (usize i = 0; i < labels.size(); ++i) {
        const std::string_view icon = current == u32(i) ? "check_button" : "blank";
        if (menu_item(ctx, labels[i], {}, icon, row_opts).has(Widget_Result::Submit)) chosen = i32(i);
    }
    return chosen;
}

}  // namespace

void curve_key_menu(Context& ctx, Key* key, std::span<Key* const> keys, f64 default_handle_length) {
    Key* const single[1] = {key};
    if (keys.empty()) keys = single;

    const bool modes = submenu_item(ctx, "Interpolation Mode");
    if (modes) {
        constexpr std::array<std::string_view, 4> labels{"Bézier", "Smooth", "Linear", "Constant"};
        const i32 m = check_rows(ctx, labels, u32(key->tangents[0].mode));
        if (m >= 0)
            for (Key* k : keys) k->tangents[0].mode = k->tangents[1].mode = Tangent_Mode(m);
    }
    end_popup(ctx, modes);

    const bool types = submenu_item(ctx, "Handle Type");
    if (types) {
        constexpr std::array<std::string_view, 4> labels{"Aligned", "Free", "Auto Clamped", "Auto Vectored"};
        const i32 t = check_rows(ctx, labels, u32(key->handle_type));
        if (t >= 0) {
            const Tangent_Handle_Type type = Tangent_Handle_Type(t);
            for (Key* k : keys) {
                if (type == Tangent_Handle_Type::Aligned) {
                    if (k->handle_type == Tangent_Handle_Type::Aligned) continue;
                    // Both handles become the mean of the incoming one and the reversed outgoing one.
                    curve::Tangent& in = k->tangents[0];
                    curve::Tangent& out = k->tangents[1];
                    const f64 dt = (in.delta_time - out.delta_time) * 0.5;
                    const f64 dv = (in.delta_value - out.delta_value) * 0.5;
                    in.delta_time = dt;
                    in.delta_value = dv;
                    out.delta_time = -dt;
                    out.delta_value = -dv;
                }
                k->handle_type = type;
            }
        }
    }
    end_popup(ctx, types);

    if (menu_item(ctx, "Reset Handle", {}, {}, row_opts).has(Widget_Result::Submit)) {
        for (Key* k : keys) {
            k->handle_type = Tangent_Handle_Type::Auto_Clamped;
            k->tangents[0] = {Tangent_Mode::Bezier, -default_handle_length, 0};
            k->tangents[1] = {Tangent_Mode::Bezier, default_handle_length, 0};
        }
    }
}

void value_curve_editor(Context& ctx, std::string_view label, curve::Key_List* keys, Color color) {
    // 1. The editor's state, rid of keys replaced since the last frame.
    push_id(ctx, label);
    const Rect r = layout_next(ctx);
    Curve_Editor_State& state =
        *get_state_object_by_id<Curve_Editor_State>(ctx, get_id(ctx, "#object"), free_editor_state).first;
    Selection<Key*>& selection = state.selection;
    drop_replaced_keys(selection, *keys);
    const Io& io = ctx.io;
    // Keys are placed by dividing by the size: without area there is no position to give them.
    const bool has_area = r.w > 0 && r.h > 0;

    // 2. The editor's context menu, on a right click in empty space.
    if (ctx.active_id == 0 && state.pressed_inside && io.mouse_released.has(Mouse_Button::Right) &&
        io.mouse_pressed_pos[0] >= r.x && io.mouse_pressed_pos[0] < r.x + r.w && io.mouse_pressed_pos[1] >= r.y &&
        io.mouse_pressed_pos[1] < r.y + r.h)
        open_popup(ctx, "#context_menu");
    const bool menu = begin_popup(ctx, "#context_menu");
    if (menu) {
        if (menu_item(ctx, "Flip Horizontally", {}, {}, row_opts).has(Widget_Result::Submit))
            for (Key* k : *keys) k->position = 1 - k->position;
        if (menu_item(ctx, "Flip Vertically", {}, {}, row_opts).has(Widget_Result::Submit))
            for (Key* k : *keys) k->value = 1 - k->value;
    }
    end_popup(ctx, menu);

    // 3. Note whether the press was inside.
    const bool over = mouse_over(ctx, r);
    if (!io.mouse_pressed.empty()) state.pressed_inside = over;

    // 4. A new key under the pointer, not over a key or another control.
    if (has_area && over && io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left} &&
        (io.click_count == 2 || io.modifiers == Modifier_Set{Modifier_Key::Shift}) && ctx.hover_id == 0) {
        const f64 position = f64(io.mouse_pos[0] - r.x) / f64(r.w);
        const f64 value = 1.0 - f64(io.mouse_pos[1] - r.y) / f64(r.h);
        curve::add_key_to_array(keys, false, position, value);
    }

    // 5.-7.
    draw_widget_rect(ctx, r, ctx.style.color(Color_Id::Background4));
    draw_guides(ctx, r);
    draw_curve(ctx, r, *keys, color);

    // 8. The keys.
    std::vector<Key*> marked;
    begin_items(ctx, selection);
    for (usize i = 0; i < keys->size(); ++i) {
        Key* key = (*keys)[i];
        const u64 address = u64(reinterpret_cast<std::uintptr_t>(key));
        push_id_raw(ctx, get_id_bytes(ctx, &address, sizeof address));
        const i32 s = resolve_unit(ctx, Unit(16));
        const Rect kr{r.x - s / 2 + pixels(f64(r.w) * key->position), r.y - s / 2 + pixels((1.0 - key->value) * f64(r.h)),
                      s, s};
        const u64 id = get_id(ctx, "#key");
        const Widget_Result result = update_control(ctx, id, kr);
        ctx.last_id = id;
        ctx.last_rect = kr;
        update_item(ctx, selection, key);

        if (selection.selected.size() == 1 && selection.selected.contains(key)) {
            if (i > 0 && (*keys)[i - 1]->tangents[0].mode == Tangent_Mode::Bezier)
                tangent_handle(ctx, key, {kr.x, kr.y}, {s, s}, false, f64(r.w), f64(r.h));
            if (i + 1 < keys->size() && key->tangents[0].mode == Tangent_Mode::Bezier)
                tangent_handle(ctx, key, {kr.x, kr.y}, {s, s}, true, f64(r.w), f64(r.h));
        }
        draw_icon(ctx, kr, "animation_curve_point", color);
        if (selection.selected.contains(key)) {
            const Color accent = ctx.style.color(Color_Id::Accent);
            Color fill = accent;
            fill.a = u8(f64(accent.a) * 0.2);
            draw_widget_rect(ctx, kr, fill);
            draw_box(ctx, kr, accent);
        }

        if (result.has(Widget_Result::Right_Click)) open_popup(ctx, "#key_context_menu");
        const bool key_menu = begin_popup(ctx, "#key_context_menu");
        if (key_menu) {
            const std::vector<Key*> listed_keys = selected_keys(*keys, selection);
            curve_key_menu(ctx, key, listed_keys, 0.1);
            if (menu_item(ctx, "Delete", {}, {}, row_opts).has(Widget_Result::Submit))
                for (Key* k : listed_keys) mark(marked, k);
        }
        end_popup(ctx, key_menu);
        pop_id(ctx);
    }

    // 9. Drag the selected keys.
    if (selection.dragging && has_area) move_selection(ctx, r, *keys, selection);

    // 10. End the selection, clipped to the editor.
    push_clip_rect(ctx, r, true, Widget_Opt::No_Round_Corners);
    end_items(ctx, selection);
    pop_clip_rect(ctx);

    // 11. Ctrl+A selects every key; Delete marks the selected ones.
    if (state.pressed_inside) {
        if (io.modifiers == Modifier_Set{Modifier_Key::Ctrl} && io.key_pressed.has(qui::Key::A)) {
            selection.selected.clear();
            for (Key* k : *keys) select(selection, k);
        } else if (io.modifiers.empty() && io.key_pressed.has(qui::Key::Delete)) {
            for (Key* k : selected_keys(*keys, selection)) mark(marked, k);
        }
    }

    // 12. The last key always stays. A freed key leaves the selection at once, so no later step (this
    // frame's or the next one's drag) reaches it through its address.
    for (Key* k : marked) {
        if (keys->size() <= 1) break;
        deselect(selection, k);
        curve::remove_key_from_array(keys, k, true);
    }

    // 13. Keep the keys in order and their tangents current.
    ctx.last_rect = r;
    std::stable_sort(keys->begin(), keys->end(), [](const Key* a, const Key* b) { return a->position < b->position; });
    curve::update_key_tangents(*keys);
    pop_id(ctx);
}

}  // namespace qui::value_curve
