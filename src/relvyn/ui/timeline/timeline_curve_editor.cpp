// The timeline's curve editor: the visible lanes as curves over the keys area, their keys with the single
// selected key's tangent handles, key creation on a curve, the vertical drag of the selected keys, the value
// ruler and the vertical view (pan and wheel zoom).
#include "relvyn/ui/timeline/timeline_curve_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

Timeline_Key_Extra_Proc timeline_curve_editor_key_extra = ui_timeline_key_extra;

namespace {

using qui::Color;
using qui::Color_Id;
using qui::Int2;
using qui::Rect;
using qui::Unit;

constexpr std::string_view TOUR_TIMELINE_KEYS_BODY = "timeline/keys_body";
constexpr std::string_view EYE_HINT =
    "Click the eye icon on the timeline's parameter list for the components you want to be visible on the curve "
    "editor";
constexpr Color OUTSIDE_KEYS_GREY{90, 90, 90, 255};

// A screen coordinate from a computed quantity: truncated, kept to +-2^30 pixels (far off any screen, and no
// sum of two overflows), NaN at 0.
i32 pixel(f64 v) {
    if (std::isnan(v)) return 0;
    constexpr f64 limit = f64(1 << 30);
    return i32(std::clamp(std::trunc(v), -limit, limit));
}

Color scaled_alpha(Color c, f64 factor) {
    c.a = u8(f64(c.a) * factor);
    return c;
}

// The pixels per second of the time axis.
f64 time_scale(const qui::Context& ctx, const Timeline_State& state) { return state.zoom * ctx.style.scale; }

i32 time_to_x(const qui::Context& ctx, const Timeline_State& state, Rect area, f64 t) {
    return i32(std::clamp(i64(area.x) + i64(pixel(t * time_scale(ctx, state) - state.scroll)), i64(-(1 << 30)),
                          i64(1 << 30)));
}

i32 value_to_y(Curve_Editor_View view, f64 v) {
    return i32(std::clamp(i64(view.vy) + i64(pixel((1 - v) * f64(view.vh))), i64(-(1 << 30)), i64(1 << 30)));
}

// The keys a curve is drawn through: the lane's, or for a lane without keys one temporary key at -100 s
// holding the component's current value (never stored in the lane).
struct Curve_Keys {
    curve::Key temporary;
    curve::Key* temporary_ptr = nullptr;
    std::span<curve::Key* const> keys;
};

void curve_keys(const Timeline_Curve& c, Curve_Keys& out) {
    if (!c.lane->keys.empty()) {
        out.keys = c.lane->keys;
        return;
    }
    out.temporary = curve::Key{};
    out.temporary.position = -100;
    out.temporary.value = graph::get_component_as_normalized_f64(c.node, c.param_idx, c.component);
    out.temporary_ptr = &out.temporary;
    out.keys = std::span<curve::Key* const>(&out.temporary_ptr, 1);
}

// The value of a curve at time t, with a snap distance in seconds; the component's current value for a lane
// without keys.
f64 curve_value_at(const Timeline_Curve& c, f64 t, f64 snap) {
    if (c.lane->keys.empty()) return graph::get_component_as_normalized_f64(c.node, c.param_idx, c.component);
    return curve::get_lane_value_at_time(c.lane->keys, c.lane->loop_mode, t, snap);
}

Color curve_color(const qui::Context& ctx, const graph::Node* node) {
    return ctx.style.color(qui::graph::node_ui_color(node_ui_registry, node));
}

}  // namespace

std::string timeline_curve_label(const Timeline_Curve& c) {
    const std::string_view label = graph::get_parameter_label(c.node, c.param_idx);
    const i64 count = parameter_component_count(c.node, c.param_idx);
    if (count == 2 || count == 3) {
        const std::span<const std::string> components = graph::get_parameter_component_labels(c.node, c.param_idx);
        const std::string_view component =
            usize(c.component) < components.size() ? std::string_view(components[usize(c.component)]) : "";
        return fmt::format("{}: {}", label, component);
    }
    return std::string(label);
}

namespace {

Rect key_marker(const qui::Context& ctx, const Timeline_State& state, Rect area, Curve_Editor_View view,
                const curve::Key& key) {
    const i32 h = ctx.style.size(qui::Size_Id::Height);
    return {time_to_x(ctx, state, area, key.position) - h / 2, value_to_y(view, key.value) - h / 2, h, h};
}

// Step 2 to 4 of the drawing: the shading outside 0..1, the time grid and the value grid.
void draw_shading(qui::Context& ctx, Rect area, Curve_Editor_View view) {
    const Color shade = scaled_alpha(ctx.style.color(Color_Id::Background4), 0.4);
    const i64 top = area.y, bottom = i64(area.y) + area.h;
    const i64 above_end = std::clamp(i64(view.vy), top, bottom);
    const i64 below_start = std::clamp(i64(view.vy) + view.vh, top, bottom);
    if (above_end > top) qui::draw_rect(ctx, {area.x, area.y, area.w, i32(above_end - top)}, shade);
    if (bottom > below_start) qui::draw_rect(ctx, {area.x, i32(below_start), area.w, i32(bottom - below_start)}, shade);
}

void draw_grids(qui::Context& ctx, const Timeline_State& state, Rect area, Curve_Editor_View view) {
    const Color line = ctx.style.color(Color_Id::Grid_Line);
    const i32 one = std::max(1, qui::resolve_unit(ctx, Unit(1)));
    // Every 5 seconds; never under a pixel apart, whatever the zoom.
    const f64 step = std::max(1.0, 5.0 * time_scale(ctx, state));
    const f64 right = f64(area.x) + f64(area.w);
    if (std::isfinite(step) && std::isfinite(state.scroll)) {
        for (f64 x = f64(area.x) - std::fmod(state.scroll, step); x <= right; x += step)
            qui::draw_rect(ctx, {pixel(x), area.y, one, area.h}, line);
    }
    for (i64 k = 0; k <= 6; ++k) {
        const i64 y = i64(view.vy) + k * (i64(view.vh) - 1) / 6;
        qui::draw_rect(ctx, {area.x, i32(std::clamp(y, i64(-(1 << 30)), i64(1 << 30))), area.w, one}, line);
    }
}

// Step 6: a curve's label and polyline.
void draw_curve(qui::Context& ctx, const Timeline_State& state, Rect area, Curve_Editor_View view,
                const Timeline_Curve& c) {
    const Color color = curve_color(ctx, c.node);
    Curve_Keys ck;
    curve_keys(c, ck);
    const std::span<curve::Key* const> keys = ck.keys;
    const i32 h = ctx.style.size(qui::Size_Id::Height);

    // Label below the first key's marker, moved up when it would leave the clip rectangle's bottom.
    const Rect first = key_marker(ctx, state, area, view, *keys.front());
    Rect label{first.x, first.y + first.h, qui::resolve_unit(ctx, Unit(100)), h};
    const Rect clip = ctx.clip_stack.empty() ? area : ctx.clip_stack.back();
    if (i64(label.y) + label.h > i64(clip.y) + clip.h) label.y -= qui::resolve_unit(ctx, Unit(44));
    qui::draw_label(ctx, label, timeline_curve_label(c), color, qui::Font_Id::Font);

    // Polyline every 3 units (at least a pixel); segments between the first and the last key in the
    // curve's colour, the held or looped parts before and after them in grey.
    const i64 step = std::max<i64>(1, qui::resolve_unit(ctx, Unit(3)));
    const f64 pps = time_scale(ctx, state);
    const f64 snap = f64(step) / pps;
    const f64 t_first = keys.front()->position, t_last = keys.back()->position;
    const i64 scroll = i64(pixel(state.scroll));
    const i64 m = scroll % step;
    const i64 right = i64(area.x) + area.w;
    i64 d = -(m + step);
    Int2 previous{};
    bool has_previous = false;
    for (i64 x = i64(area.x) - step - m; x <= right; x += step, d += step) {
        const f64 t = (f64(d) + state.scroll) / pps;
        const f64 v = curve::get_lane_value_at_time(keys, c.lane->loop_mode, t, snap);
        const Int2 point{i32(x), value_to_y(view, v)};
        if (has_previous) {
            const bool inside = t >= t_first && t <= t_last;
            qui::draw_line(ctx, previous, point, inside ? color : OUTSIDE_KEYS_GREY);
        }
        previous = point;
        has_previous = true;
    }
}

// Step 8: a curve's keys (handles of the single selected key, then the key editor), and its distance from
// the pointer's value at the pointer's time.
void curve_keys_and_hover(qui::Context& ctx, Timeline_State& state, Rect area, Curve_Editor_View view,
                          const Timeline_Curve& c, core::Allocator allocator) {
    const Color color = curve_color(ctx, c.node);
    qui::push_color(ctx, Color_Id::Dynamic_Accent, color);
    const auto& selected = state.selection.selected;
    const f64 sx = time_scale(ctx, state), sy = f64(view.vh);
    const Rect fit{area.x, view.vy, area.w, view.vh};
    // The editor may add or remove keys of the lane: walk a copy.
    const std::vector<curve::Key*> keys = c.lane->keys;
    for (usize i = 0; i < keys.size(); ++i) {
        curve::Key* key = keys[i];
        const Rect marker = key_marker(ctx, state, area, view, *key);
        if (selected.size() == 1 && selected.contains(key)) {
            const Int2 pos{marker.x, marker.y}, size{marker.w, marker.h};
            if (i > 0 && keys[i - 1]->tangents[0].mode == curve::Tangent_Mode::Bezier)
                qui::tangent_handle(ctx, key, pos, size, false, sx, sy);
            if (i + 1 < keys.size() && key->tangents[0].mode == curve::Tangent_Mode::Bezier)
                qui::tangent_handle(ctx, key, pos, size, true, sx, sy);
        }
        if (timeline_curve_editor_key_extra) {
            qui::layout_queue_rect(ctx, marker);
            timeline_curve_editor_key_extra(ctx, state, c.node, c.param_idx, c.component, key, fit, allocator);
        }
    }
    qui::pop_color(ctx);
}

// Step 9: the preview of the key a click would add, and the key added by Shift+click or a double click.
void key_creation(qui::Context& ctx, const Timeline_State& state, Rect area, Curve_Editor_View view,
                  const Timeline_Curve& c, f64 tm) {
    const qui::Io& io = ctx.io;
    const bool over = qui::mouse_over(ctx, area);
    const bool shift_only = io.modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift};
    const f64 value = curve_value_at(c, tm, 0);
    if (shift_only && io.mouse_down.empty() && over) {
        const i32 h = ctx.style.size(qui::Size_Id::Height);
        Color color = curve_color(ctx, c.node);
        if (color.a == 0) color = ctx.style.color(Color_Id::Dynamic_Accent);
        const Rect icon{time_to_x(ctx, state, area, tm) - h / 2, value_to_y(view, value) - h / 2, h, h};
        qui::draw_icon(ctx, icon, "keyframe_active", scaled_alpha(color, 0.3));
    }
    if (io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left} && over &&
        (io.click_count == 2 || shift_only) && ctx.active_id == 0) {
        const Key_Value_Kind kind = key_value_kind(c.node, c.param_idx);
        const bool stepped = kind == Key_Value_Kind::Boolean || kind == Key_Value_Kind::Enumeration;
        curve::add_key_to_array(&c.lane->keys, stepped, tm, value);
    }
}

// Step 10: the selected keys of this frame's curves move by the pointer's vertical movement, all by the same
// amount, and stop together when one of them reaches 0 or 1. Only keys of the curves drawn are touched: a
// selected address that no lane holds any more (after an undo) is never followed.
void vertical_drag(qui::Context& ctx, Timeline_State& state, Curve_Editor_View view) {
    const qui::Modifier_Set mods = ctx.io.modifiers;
    const bool allowed = mods.empty() || mods == qui::Modifier_Set{qui::Modifier_Key::Ctrl, qui::Modifier_Key::Shift};
    if (!state.selection.dragging || state.scaling || !allowed) return;
    std::vector<curve::Key*> moved;
    for (const Timeline_Curve& c : state.curves)
        for (curve::Key* key : c.lane->keys)
            if (state.selection.selected.contains(key) && std::find(moved.begin(), moved.end(), key) == moved.end())
                moved.push_back(key);
    f64 dv = -f64(ctx.io.mouse_delta[1]) / f64(view.vh);
    for (const curve::Key* key : moved) {
        if (key->value + dv < 0) dv = -key->value;
        if (key->value + dv > 1) dv = 1 - key->value;
    }
    for (curve::Key* key : moved) key->value += dv;
}

// The node and parameter whose lane holds the key; none when no lane of the graph holds it.
graph::Curve_Editor_Parameter find_key_owner(const graph::Graph_Context* graph, const curve::Key* key) {
    if (!graph) return {};
    for (graph::Node* node : graph->nodes)
        for (const auto& [index, automation] : node->parameter_automation)
            for (const graph::Lane& lane : automation.lanes)
                for (const curve::Key* k : lane.keys)
                    if (k == key) return {node, index};
    return {};
}

// Step 12: the value ruler over the band, labelled in the parameter's units.
void value_ruler(qui::Context& ctx, const Timeline_State& state, Rect area, Curve_Editor_View view) {
    const Color dim = ctx.style.color(Color_Id::Text_Dim);
    const i32 one = std::max(1, qui::resolve_unit(ctx, Unit(1)));
    const i32 tick = qui::resolve_unit(ctx, Unit(6));
    const i32 h = ctx.style.size(qui::Size_Id::Height);
    const i32 x = area.x + ctx.style.size(qui::Size_Id::Padding_X);
    qui::draw_rect(ctx, {x, view.vy, one, view.vh}, dim);
    const i64 n = curve_editor_ruler_tick_count(state.value_zoom);
    const i64 span = i64(view.vh) - one;
    for (i64 k = 0; k < n; ++k) {
        const i32 y = i32(std::clamp(i64(view.vy) + k * span / (n - 1), i64(-(1 << 30)), i64(1 << 30)));
        qui::draw_rect(ctx, {x, y, tick, one}, dim);
        const f64 v = 1 - f64(i64(y) - view.vy) / f64(view.vh);
        const std::string_view text = graph::format_parameter_value(v);
        qui::draw_label(ctx, {x + tick + one * 2, y - h / 2, qui::resolve_unit(ctx, Unit(200)), h}, text, dim,
                        qui::Font_Id::Font_Small);
    }
}

}  // namespace

Curve_Editor_View curve_editor_view(const qui::Context& ctx, const Timeline_State& state, Rect area) {
    const i32 h = ctx.style.size(qui::Size_Id::Height);
    const f64 vh = std::trunc(f64(area.h - h) * state.value_zoom);
    if (!std::isfinite(vh) || !std::isfinite(state.value_offset)) return {area.y + h / 2, 0};
    Curve_Editor_View view;
    view.vh = pixel(vh);
    view.vy = i32(std::clamp(i64(area.y) + h / 2 - i64(pixel(f64(view.vh) * state.value_offset)), i64(-(1 << 30)),
                             i64(1 << 30)));
    return view;
}

i64 curve_editor_ruler_tick_count(f64 value_zoom) {
    if (!(value_zoom >= 1.25)) return 7;
    i64 p = 1;
    while (f64(p) <= value_zoom && p < 20) p *= 2;
    return 6 * std::min<i64>(p, 20) + 1;
}

void curve_editor_zoom_values(Timeline_State& state, f64 delta, f64 mouse_y, Curve_Editor_View view) {
    if (view.vh < 1 || !std::isfinite(delta) || !(state.value_zoom > 0)) return;
    const f64 z = std::clamp(state.value_zoom * (1 + delta / 400), 0.01, 1000.0);
    const f64 m = (mouse_y - f64(view.vy)) / f64(view.vh);
    const f64 offset = (state.value_offset - m) / (z / state.value_zoom) + m;
    if (!std::isfinite(offset)) return;
    state.value_offset = offset;
    state.value_zoom = z;
}

void ui_timeline_curve_editor(qui::Context& ctx, Timeline_State& state, Rect area, core::Allocator allocator) {
    Project* project = current_project();
    if (!project) return;
    graph::Graph_Context* graph = project->graph;
    const Curve_Editor_View view = curve_editor_view(ctx, state, area);

    // 1. Background, clip and the tour's target.
    qui::draw_rect(ctx, area, ctx.style.color(Color_Id::Background3));
    qui::push_clip_rect(ctx, area, true);
    qui::onboarding::add_rect_rect(application().tour_rects, TOUR_TIMELINE_KEYS_BODY, area, false);

    // A band under a pixel has no values to show or edit: every division by vh below would give infinities.
    if (view.vh < 1) {
        draw_grids(ctx, state, area, view);
        qui::pop_clip_rect(ctx);
        return;
    }

    // 2 to 4.
    draw_shading(ctx, area, view);
    draw_grids(ctx, state, area, view);

    // 5. The hint when no component is visible.
    const bool over = qui::mouse_over(ctx, area);
    if (state.curves.empty() && over) {
        ctx.last_rect = {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1], 1, 1};
        qui::tooltip(ctx, EYE_HINT, "info", true);
    }

    // 6. Labels and polylines, in list order.
    for (const Timeline_Curve& c : state.curves) draw_curve(ctx, state, area, view, c);

    // 7. The pointer's time and value; the hit tolerance is 24 units.
    const f64 pps = time_scale(ctx, state);
    const f64 tm = std::max(0.0, (f64(ctx.io.mouse_pos[0] - area.x) + state.scroll) / pps);
    const f64 vm = std::clamp(1 - (f64(ctx.io.mouse_pos[1]) - f64(view.vy)) / f64(view.vh), 0.0, 1.0);
    const f64 tolerance = f64(qui::resolve_unit(ctx, Unit(24))) / f64(view.vh);

    // 8. Keys, handles and the hovered curve.
    const Timeline_Curve* hovered = nullptr;
    f64 hovered_distance = std::numeric_limits<f64>::infinity();
    for (const Timeline_Curve& c : state.curves) {
        curve_keys_and_hover(ctx, state, area, view, c, allocator);
        const f64 distance = std::abs(vm - curve_value_at(c, tm, 0));
        if (distance < tolerance && distance < hovered_distance) {
            hovered = &c;
            hovered_distance = distance;
        }
    }

    // 9. Creation on the hovered curve.
    if (hovered) key_creation(ctx, state, area, view, *hovered, tm);

    // 10. Vertical drag of the selected keys.
    vertical_drag(ctx, state, view);

    // 11. Automatic tangents, and the selection keeps only keys reported this frame.
    if (graph) graph::update_all_automation_tangents(graph);
    qui::purge_untouched_items(state.selection);

    // 12. The value ruler of the single selected key.
    if (state.selection.selected.size() == 1) {
        const graph::Curve_Editor_Parameter owner = find_key_owner(graph, state.selection.selected.begin()->first);
        graph::curve_editor_parameter = owner;
        if (owner.node) value_ruler(ctx, state, area, view);
    }

    // 13. Panning moves the values with the pointer.
    if (state.panning) state.value_offset -= f64(ctx.io.mouse_delta[1]) / f64(view.vh);

    // 14. The wheel zooms values about the pointer; the panel never scrolls under the editor.
    if (over) {
        const qui::Modifier_Set mods = ctx.io.modifiers;
        const bool allowed =
            mods.empty() || mods == qui::Modifier_Set{qui::Modifier_Key::Ctrl, qui::Modifier_Key::Shift};
        if (ctx.io.scroll_delta[1] != 0 && allowed)
            curve_editor_zoom_values(state, f64(ctx.io.scroll_delta[1]), f64(ctx.io.mouse_pos[1]), view);
        ctx.scroll_target = nullptr;
    }

    qui::pop_clip_rect(ctx);
}

}  // namespace relvyn
