// One timeline lane: the label, loop mode, value cell and visibility toggle of one component of an automated
// parameter, and, while the curve editor is hidden, that component's keys on the time axis.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Modifier_Key;
using qui::Modifier_Set;
using qui::Mouse_Button;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;

constexpr Widget_Opts menu_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

struct Loop_Mode_Entry {
    curve::Key_Loop_Mode mode;
    std::string_view label;
    std::string_view icon;
};
constexpr Loop_Mode_Entry loop_modes[] = {
    {curve::Key_Loop_Mode::None, "Play Once", "loop_mode_play_once"},
    {curve::Key_Loop_Mode::Loop, "Loop", "loop_mode_loop"},
    {curve::Key_Loop_Mode::Ping_Pong, "Ping Pong", "loop_mode_ping_pong"},
};

std::string_view loop_mode_icon(curve::Key_Loop_Mode mode) {
    for (const Loop_Mode_Entry& e : loop_modes)
        if (e.mode == mode) return e.icon;
    return loop_modes[0].icon;
}

qui::Color divided_alpha(qui::Color c, i32 divisor) {
    c.a = u8(c.a / divisor);
    return c;
}

std::string_view node_type_label(const graph::Node* node) {
    return node && node->info ? std::string_view(node->info->label) : std::string_view();
}

bool contains(Rect r, qui::Int2 p) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }

// The lane's two preconditions; a broken one is reported and the lane draws nothing more.
graph::Lane* checked_lane(graph::Node* node, i64 param_idx, i64 component) {
    if (!node) return nullptr;
    const i64 count = parameter_component_count(node, param_idx);
    if (component < 0 || component >= count) {
        graph::runtime_assertion(fmt::format("Component index ({}) out of bounds for node's parameter ({}) on {}:{}",
                                             component, param_idx, node_type_label(node),
                                             graph::get_parameter_label(node, param_idx)));
        return nullptr;
    }
    const auto found = node->parameter_automation.find(param_idx);
    if (found == node->parameter_automation.end()) {
        graph::runtime_assertion(fmt::format("Tried to get keys for parameter with no automation: '{}:{}'",
                                             node_type_label(node), graph::get_parameter_label(node, param_idx)));
        return nullptr;
    }
    return &found->second.lanes[usize(component)];
}

// Hides every lane of every automated parameter of the project's graph.
void hide_all_lanes() {
    const Project* project = current_project();
    if (!project || !project->graph) return;
    for (graph::Node* n : project->graph->nodes) {
        if (!n) continue;
        for (auto& [index, automation] : n->parameter_automation)
            for (graph::Lane& l : automation.lanes) l.visible = false;
    }
}

// The keys area right of the timeline's left column: centre line, span bar, keys, ghost key and key creation.
void keys_area(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
               graph::Lane& lane, Rect row, core::Allocator allocator) {
    const qui::Io& io = ctx.io;
    // 14. Clip to the keys area right of the name column.
    const Rect clip = ctx.clip_stack.empty() ? Rect{0, 0, io.window_size[0], io.window_size[1]} : ctx.clip_stack.back();
    const i32 left_column = qui::resolve_unit(ctx, Unit(316));
    const Rect area{clip.x + left_column, row.y, clip.w - left_column, row.h};
    qui::push_clip_rect(ctx, area, true);

    const f64 scale = ctx.style.scale;
    const auto x_of = [&](f64 t) { return area.x + timeline_pixels(t * state.zoom * scale - state.scroll); };
    const bool over_area = qui::mouse_over(ctx, area);
    const qui::Color accent = ctx.style.color(Color_Id::Dynamic_Accent);

    // 15. The lane's line, lit while hovered or pressed.
    const i32 line_h = qui::resolve_unit(ctx, Unit(2));
    const i32 line_y = area.y + (area.h - line_h) / 2;
    const bool pressed_inside = !io.mouse_down.empty() && contains(area, io.mouse_pressed_pos);
    const bool lit = (over_area && io.mouse_down.empty()) || pressed_inside;
    qui::draw_rect(ctx, {area.x, line_y, area.w, line_h}, divided_alpha(accent, lit ? 16 : 32));

    // 16. A band from the first key to the latest.
    if (!lane.keys.empty()) {
        f64 latest = lane.keys.front()->position;
        for (const curve::Key* k : lane.keys) latest = std::max(latest, k->position);
        const i32 x0 = x_of(lane.keys.front()->position);
        const i32 x1 = x_of(std::max(0.0, latest));
        qui::draw_rect(ctx, {x0, line_y, std::max(0, x1 - x0), line_h}, divided_alpha(accent, 8));
    }

    // 17. A copy of the list: a key's popup may reorder the lane's keys in place.
    const i32 h = row.h;
    const std::vector<curve::Key*> keys(lane.keys.begin(), lane.keys.end());
    for (curve::Key* key : keys) {
        qui::layout_queue_rect(ctx, {x_of(key->position) - h / 2 + qui::resolve_unit(ctx, Unit(1)), area.y, h, h});
        ui_timeline_key_extra(ctx, state, node, param_idx, component, key, {}, allocator);
    }

    // 18. With Shift held, a faint key under the mouse shows where one would be made.
    const bool shift_only = io.modifiers == Modifier_Set{Modifier_Key::Shift};
    if (shift_only && io.mouse_down.empty() && over_area) {
        const i32 offset = std::max(io.mouse_pos[0] - area.x, ctx.style.size(Size_Id::Padding_X));
        qui::Color ghost = accent;
        ghost.a = u8(f64(accent.a) * 0.3);
        qui::draw_icon(ctx, {area.x + offset - h / 2 + qui::resolve_unit(ctx, Unit(1)), area.y, h, h}, "keyframe_active",
                       ghost);
    }

    // 19. A double click or Shift+click makes a key at the mouse's time.
    if (io.mouse_pressed == qui::Mouse_Buttons{Mouse_Button::Left} && (io.click_count == 2 || shift_only) &&
        ctx.active_id == 0 && over_area) {
        const f64 zoom = state.zoom > 0 ? state.zoom : 1.0;
        f64 t = (f64(io.mouse_pos[0] - area.x) + state.scroll) / zoom / (scale > 0 ? scale : 1.0);
        if (!(t > 0)) t = 0;  // left of the origin (and a NaN) is time 0
        f64 value = lane.keys.empty() ? graph::get_component_as_normalized_f64(node, param_idx, component)
                                      : curve::get_lane_value_at_time(lane.keys, lane.loop_mode, t, 0);
        if (!std::isfinite(value)) value = 0;  // a key never stores NaN
        const Key_Value_Kind kind = key_value_kind(node, param_idx);
        const bool stepped = kind == Key_Value_Kind::Boolean || kind == Key_Value_Kind::Enumeration;
        curve::add_key_to_array(&lane.keys, stepped, t, value);
        if (lane.keys.size() == 1) lane.visible = true;
    }

    // 20. End the clip.
    qui::pop_clip_rect(ctx);
}

}  // namespace

void ui_timeline_lane(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx, i64 component,
                      std::span<const std::string_view> component_labels,
                      std::span<const Timeline_Text_Range> highlights, core::Allocator allocator) {
    // 1. Take the lane's row.
    const Rect row = qui::layout_next(ctx, true);
    // 11. (checked first, so that a broken call looks nothing up)
    graph::Lane* lane = checked_lane(node, param_idx, component);
    if (!lane) return;
    qui::layout_queue_rect(ctx, row);
    // The component's id is hashed over the parameter's scope, so that every lane of every parameter of every
    // node has ids (its loop-mode popup, its menus, its toggles) of its own.
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &component, sizeof component));

    // 2. Split the row into its cells.
    const Rect cell = qui::layout_next(ctx, true);
    qui::push_layout(ctx, cell, {0, 0});
    qui::push_size(ctx, Size_Id::Spacing_X, Unit(0));
    qui::layout_row(ctx, {Unit(0), Unit(24), Unit(80), Unit(20), Unit(20)}, {Unit(-cell.h)}, true);

    // 3. The component's label, search matches highlighted.
    const std::string_view label = usize(component) < component_labels.size()
                                       ? component_labels[usize(component)]
                                       : graph::get_parameter_label(node, param_idx);
    const Rect label_rect = qui::layout_next(ctx, true);
    qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    qui::draw_highlighted_label(ctx, label_rect, label, highlights);
    qui::pop_color(ctx);

    // 4. A right click on the label of a many-component parameter opens its menu.
    const Widget_Result label_result = qui::update_control(ctx, qui::get_id(ctx, label), label_rect);
    const i64 components = parameter_component_count(node, param_idx);
    if (label_result.has(Widget_Result::Right_Click) && components > 1) qui::open_popup(ctx, "#component_context_menu");
    const bool component_menu = qui::begin_popup(ctx, "#component_context_menu");
    if (component_menu &&
        qui::menu_item(ctx, "Select All Keys", {}, {}, menu_opts).has(Widget_Result::Submit))
        qui::select_automation_keys(state.selection, node, param_idx, component);
    qui::end_popup(ctx, component_menu);

    // 5. The loop mode button.
    const Widget_Opts button_opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                  Widget_Opt::Hand_Cursor};
    if (qui::button(ctx, "##loop_mode", loop_mode_icon(lane->loop_mode), button_opts).has(Widget_Result::Submit))
        qui::toggle_popup(ctx, "#loop_mode");
    // 6. The loop mode dropdown.
    const bool loop_menu = qui::begin_dropdown_popup(ctx, "#loop_mode");
    if (loop_menu) {
        qui::layout_row(ctx, {Unit(100)}, {}, true);
        for (const Loop_Mode_Entry& e : loop_modes)
            if (qui::menu_item(ctx, e.label, {}, e.icon, menu_opts).has(Widget_Result::Submit)) lane->loop_mode = e.mode;
    }
    qui::end_popup(ctx, loop_menu);

    // 7. The value of the selected keys.
    Rect value_cell = qui::layout_next(ctx, true);
    const i32 one = qui::resolve_unit(ctx, Unit(1));
    value_cell.y += one;
    value_cell.h -= 2 * one;
    qui::layout_queue_rect(ctx, value_cell);
    ui_timeline_multi_key_value_widget(ctx, state, node, param_idx, component, lane, allocator);

    // 8. Skip a cell; the visibility toggle's cell.
    qui::layout_next(ctx, true);
    const Rect toggle = qui::layout_next(ctx, true);
    qui::layout_queue_rect(ctx, toggle);
    qui::onboarding::add_rect_rect(application().tour_rects, TOUR_TIMELINE_FIRST_VISIBLE_TOGGLE, toggle, true);
    // 9. The visibility toggle, shown while visible or hovered.
    if (lane->visible || qui::mouse_over(ctx, row)) {
        const Widget_Result r = qui::toggle_button(ctx, "##visible", &lane->visible, "timeline_hidden",
                                                   "timeline_visible", button_opts);
        qui::tooltip(ctx, "Toggles whether this component is visible on the curve editor");
        // 10. Shift+click shows this lane alone.
        if (r.has(Widget_Result::Submit) && ctx.io.modifiers == Modifier_Set{Modifier_Key::Shift}) {
            const bool visible = lane->visible;
            hide_all_lanes();
            lane->visible = visible;
        }
    } else {
        qui::layout_next(ctx, true);
    }

    // 12. A visible lane is drawn in the curve editor.
    if (lane->visible) state.curves.push_back(Timeline_Curve{node, int(param_idx), int(component), lane});

    // 13.-20.
    if (!state.show_curve_editor) keys_area(ctx, state, node, param_idx, component, *lane, row, allocator);

    qui::pop_size(ctx);
    qui::end_sub_layout(ctx);
    qui::pop_id(ctx);
}

}  // namespace relvyn
