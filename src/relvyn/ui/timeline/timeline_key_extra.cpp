// One timeline key: its icon, its place in the key selection, the click that moves the play position to it,
// its tooltip and its right-click popup (value and time of a single key; interpolation, handles, alignment,
// view fitting and the clipboard commands for all selected keys).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/value_curve/editor.h"
#include "qui/widgets.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;

constexpr Widget_Opts menu_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

qui::Color scaled_alpha(qui::Color c, f64 factor) {
    c.a = u8(f64(c.a) * factor);
    return c;
}

std::string_view node_label(const graph::Node* node) {
    if (!node) return {};
    if (node->label.empty() && node->info) return node->info->label;
    return node->label;
}

Rect current_clip(const qui::Context& ctx) {
    return ctx.clip_stack.empty() ? Rect{0, 0, ctx.io.window_size[0], ctx.io.window_size[1]} : ctx.clip_stack.back();
}

// The selected keys the popup acts on, in the set's order: only those a lane of the graph holds now, so a
// key freed since it was selected is never read. The popup's own key is always valid (its lane drew it).
std::vector<curve::Key*> listed_selected_keys(const Timeline_State& state, curve::Key* own) {
    const Project* project = current_project();
    const std::unordered_set<const curve::Key*> held = timeline_graph_keys(project ? project->graph : nullptr);
    std::vector<curve::Key*> out;
    for (const auto& [k, on] : state.selection.selected) {
        if (!on) continue;
        if (k == own || held.contains(k)) out.push_back(k);
    }
    return out;
}

// Keys of the current project's graph were moved along time in the key's menu: their lanes are sorted and
// their automatic handles computed again.
void project_keys_changed() {
    Project* project = current_project();
    if (project) timeline_keys_changed(project->graph);
}

// The tooltip of the key drawn last: node and parameter, then value and time.
void key_tooltip(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
                 curve::Key* key, u64 id, core::Allocator allocator) {
    const bool force = ctx.active_id == id && ctx.io.mouse_down == qui::Mouse_Buttons{qui::Mouse_Button::Left} &&
                       state.selection.selected.size() == 1;
    qui::push_size(ctx, Size_Id::Padding_X, Unit(6));
    qui::push_size(ctx, Size_Id::Padding_Y, Unit(6));
    const bool begun = qui::begin_tooltip(ctx, {}, force, false);
    if (begun) {
        qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small));
        qui::layout_row(ctx, {Unit(0)}, {Unit(16)}, true);
        const std::string title = fmt::format("{}: {}", node_label(node), graph::get_parameter_label(node, param_idx));
        qui::draw_label(ctx, qui::layout_next(ctx), title, ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font);
        qui::layout_row(ctx, {Unit(44), Unit(70)}, {}, true);
        qui::draw_label(ctx, qui::layout_next(ctx), "Value", ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font);
        key_value_box(ctx, node, param_idx, component, key, Widget_Opt::No_Frame, allocator);
        qui::draw_label(ctx, qui::layout_next(ctx), "Time", ctx.style.color(Color_Id::Text_Dim), qui::Font_Id::Font);
        qui::Color clear = ctx.style.color(Color_Id::Widget);
        clear.a = 0;
        qui::push_color(ctx, Color_Id::Widget, clear);
        f64 time = key->position;  // shown only
        qui::number_drag(ctx, "#time", &time, "s", 0, 0, 1, "%v", {});
        qui::pop_color(ctx);
        qui::pop_font(ctx);
    }
    qui::end_tooltip(ctx, {}, begun);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
}

void align_menu(qui::Context& ctx, const Timeline_State& state, std::span<curve::Key* const> keys) {
    if (!qui::submenu_item(ctx, "Align")) return;
    f64 t_min = keys[0]->position, t_max = keys[0]->position, v_min = keys[0]->value, v_max = keys[0]->value;
    for (const curve::Key* k : keys) {
        t_min = std::min(t_min, k->position);
        t_max = std::max(t_max, k->position);
        v_min = std::min(v_min, k->value);
        v_max = std::max(v_max, k->value);
    }
    if (state.show_curve_editor && qui::menu_item(ctx, "Top", {}, "align_top", menu_opts).has(Widget_Result::Submit))
        for (curve::Key* k : keys) k->value = v_max;
    bool moved = false;
    if (qui::menu_item(ctx, "Left", {}, "align_left", menu_opts).has(Widget_Result::Submit)) {
        for (curve::Key* k : keys) k->position = t_min;
        moved = true;
    }
    if (qui::menu_item(ctx, "Right", {}, "align_right", menu_opts).has(Widget_Result::Submit)) {
        for (curve::Key* k : keys) k->position = t_max;
        moved = true;
    }
    if (moved) project_keys_changed();
    if (state.show_curve_editor &&
        qui::menu_item(ctx, "Bottom", {}, "align_bottom", menu_opts).has(Widget_Result::Submit))
        for (curve::Key* k : keys) k->value = v_min;
    qui::end_popup(ctx, true);
}

void fit_view_menu(qui::Context& ctx, Timeline_State& state, std::span<curve::Key* const> keys, Rect fit) {
    if (!qui::submenu_item(ctx, "Fit View")) return;
    Timeline_Key_Extent extent;
    for (const curve::Key* k : keys) extent.add(k->position, k->value);
    const auto horizontal = [&] { fit_timeline_view_horizontally(ctx, state, extent, fit); };
    const auto vertical = [&] { fit_timeline_view_vertically(state, extent); };
    if (qui::menu_item(ctx, "Horizontally", {}, "fitview_horizontally", menu_opts).has(Widget_Result::Submit))
        horizontal();
    if (qui::menu_item(ctx, "Vertically", {}, "fitview_vertically", menu_opts).has(Widget_Result::Submit))
        vertical();
    if (qui::menu_item(ctx, "Both", {}, "fitview_both", menu_opts).has(Widget_Result::Submit)) {
        if (state.show_curve_editor) vertical();
        horizontal();
    }
    qui::end_popup(ctx, true);
}

// The right-click popup "#edit_value" of the key, open or not.
void key_popup(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
               curve::Key* key, Rect fit, core::Allocator allocator) {
    const bool open = qui::begin_popup(ctx, "#edit_value");
    if (open) {
        // 11. One column for the menu's rows.
        qui::layout_row(ctx, {Unit(148)}, {}, true);
        const std::vector<curve::Key*> keys = listed_selected_keys(state, key);
        // 12. A lone key's value can be edited in the menu.
        if (keys.size() == 1) {
            const bool inset = key_value_kind(node, param_idx) == Key_Value_Kind::Boolean;
            if (inset) qui::begin_sub_layout(ctx, Unit(Size_Id::Padding_X), Unit(0));
            if (inset) qui::layout_row(ctx, {Unit(0)}, {}, true);
            key_value_box(ctx, node, param_idx, component, key, Widget_Opt::No_Round_Corners, allocator);
            if (inset) qui::end_sub_layout(ctx);
            if (inset) qui::begin_sub_layout(ctx, Unit(Size_Id::Padding_X), Unit(0));
            if (inset) qui::layout_row(ctx, {Unit(0)}, {}, true);
            const f64 position = key->position;
            time_display(ctx, "#key_time", &key->position, Widget_Opt::No_Round_Corners);
            if (key->position != position) project_keys_changed();
            if (inset) qui::end_sub_layout(ctx);
        }
        // 13. The curve key items.
        qui::value_curve::curve_key_menu(ctx, key, keys, 3.0);
        if (keys.size() >= 2) {
            // 14. Two keys or more can be aligned.
            align_menu(ctx, state, keys);
            // 15. And fitted into the view.
            if (fit.x != 0 || fit.y != 0 || fit.w != 0 || fit.h != 0) fit_view_menu(ctx, state, keys, fit);
        }
        // 16. Cut, copy and delete.
        for (const std::string_view command : {"cut", "copy", "delete"})
            qui::menu_item_command(ctx, command, qui::get_command_label(ctx, command), {}, menu_opts);
    }
    qui::end_popup(ctx, open);
}

}  // namespace

void Timeline_Key_Extent::add(f64 position, f64 value) {
    if (count == 0) {
        t_min = t_max = position;
        v_min = v_max = value;
    } else {
        t_min = std::min(t_min, position);
        t_max = std::max(t_max, position);
        v_min = std::min(v_min, value);
        v_max = std::max(v_max, value);
    }
    ++count;
}

void fit_timeline_view_horizontally(const qui::Context& ctx, Timeline_State& state, const Timeline_Key_Extent& extent,
                                    Rect fit) {
    const f64 span = extent.t_max - extent.t_min;
    if (extent.count < 2 || !(span > 0) || !std::isfinite(span)) return;  // keys at one time: nothing to fit
    const f64 scale = f64(ctx.style.scale) > 0 ? f64(ctx.style.scale) : 1.0;
    const f64 half = f64(ctx.style.size(Size_Id::Height) / 2);
    const f64 width = f64(fit.w) - f64(ctx.style.size(Size_Id::Scrollbar_Size)) - 2 * half;
    state.zoom = std::clamp(width / span / scale, 1.0, 100000.0);
    state.scroll = std::max(state.zoom * extent.t_min * scale - half, -f64(ctx.style.size(Size_Id::Padding_X)));
}

void fit_timeline_view_vertically(Timeline_State& state, const Timeline_Key_Extent& extent) {
    const f64 span = extent.v_max - extent.v_min;
    if (extent.count < 2 || !(span > 0) || !std::isfinite(span)) return;  // keys of one value: nothing to fit
    state.value_offset = 1 - extent.v_max;
    state.value_zoom = std::clamp(1 / span, 0.01, 1000.0);
}

void ui_timeline_key_extra(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
                           curve::Key* key, Rect fit, core::Allocator allocator) {
    // 1. The key's id is its address.
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(key);
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &address, sizeof address));
    // 2. Note the key as drawn this frame.
    state.keys.push_back(key);
    // 3. The key's icon and control.
    const Rect cell = qui::layout_next(ctx, true);
    const u64 id = qui::get_id(ctx, "#key");
    const Widget_Result result = qui::update_control(ctx, id, cell);
    qui::draw_icon_state(ctx, cell, "keyframe_active", qui::Icon_State::Normal);
    ctx.last_id = id;
    ctx.last_rect = cell;
    // 4. Select it.
    qui::update_item(ctx, state.selection, key);

    // 5. Keys above or below the curve editor's visible area get a marker on its edge.
    if (state.show_curve_editor) {
        const Rect clip = current_clip(ctx);
        const i32 centre = cell.y + cell.h / 2;
        const qui::Color color = ctx.style.color(Color_Id::Dynamic_Accent);
        if (centre < clip.y)
            qui::draw_icon(ctx, {cell.x, clip.y - cell.h / 2, cell.w, cell.h}, "keyframe_tiny", color);
        else if (centre > clip.y + clip.h)
            qui::draw_icon(ctx, {cell.x, clip.y + clip.h - cell.h / 2, cell.w, cell.h}, "keyframe_tiny", color);
    }

    // 6. A click moves the playhead to the key (not while playing).
    if (result.has(Widget_Result::Click)) {
        Project* project = current_project();
        if (project && !project->playing) {
            project->time = std::max(0.0, key->position);
            if (project->graph) graph::update_graph(project->graph, project->time);
        }
    }

    // 7. A selected key is highlighted and marks its lane selected.
    if (const auto found = state.selection.selected.find(key); found != state.selection.selected.end() && found->second) {
        const qui::Color accent = ctx.style.color(Color_Id::Accent);
        qui::draw_widget_rect(ctx, cell, scaled_alpha(accent, 0.2));
        qui::draw_box(ctx, cell, accent);
        state.selected_lanes[Timeline_Lane_Id{node, int(param_idx), int(component)}] = true;
    }

    // 8.-9.
    ctx.last_id = id;
    ctx.last_rect = cell;
    key_tooltip(ctx, state, node, param_idx, component, key, id, allocator);

    // 10. A right click opens the value menu under the mouse.
    if (result.has(Widget_Result::Right_Click)) {
        qui::open_popup(ctx, "#edit_value");
        if (qui::Window* w = qui::get_window(ctx, "#edit_value"))
            w->rect = {ctx.io.mouse_pos[0] - qui::resolve_unit(ctx, Unit(68)), cell.y + cell.h, w->rect.w, w->rect.h};
    }
    // 11.-17.
    key_popup(ctx, state, node, param_idx, component, key, fit, allocator);
    // 18. Done with the key's id.
    qui::pop_id(ctx);
}

}  // namespace relvyn
