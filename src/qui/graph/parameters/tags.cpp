// The layout tag rows any node type may put in its parameter list: text, warning, blank, locked and
// flagged parameter rows, the editor of one of the node's curves with flip and preset buttons, and the
// modulator preview with the parameters the modulator drives and their modulation ranges.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/mapping.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/graph/node_ui.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/value_curve/editor.h"
#include "qui/value_curve/main.h"
#include "qui/widgets.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

namespace {

using Opt = Widget_Opt;

// substr shortens the count to what is there, so a text shorter than the prefix simply compares
// unequal: "#te" does not start with "#text ".
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const usize a = s.find_first_not_of(blanks);
    // A text of blanks only ends here, so the search from the back below is sure to find a
    // character. For " a b " it finds 1 and 3, and the length 3 - 1 + 1 = 3 gives "a b".
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Returns -1 for a name the node type does not have. Callers must test for it, since 0 is a valid
// index.
i64 parameter_of(const ::graph::Node* node, std::string_view name) {
    const auto& map = node->info->parameter_name_map;
    auto found = map.find(std::string(name));
    return found == map.end() ? -1 : found->second;
}

// For rectangles built by hand, which need resolved sizes; the layout calls in this code are given
// the plain numbers.
i32 units(const Context& ctx, i32 n) { return resolve_unit(ctx, Unit(n)); }

void text_line(Context& ctx, std::string_view label, std::string_view text, Color_Id color) {
    // Sets up the row and fills its label column, leaving the content cell for the next
    // layout_next. An empty label keeps the text aligned with labelled rows.
    value_curve::value_curve_label(ctx, label);
    draw_label(ctx, layout_next(ctx), text, ctx.style.color(color), Font_Id::Font);
}

// Components a parameter shows in the driven list: its value's components, 1 for the other types.
i64 shown_components(const ::graph::Node* node, i64 index) {
    const core::Type type = ::graph::get_parameter_type(node, index);
    if (!type) return 1;
    return ::graph::is_parameter_numeric(node, index) ? ::graph::get_parameter_component_count(type) : 1;
}

// Components the modulator's output feeds: from the links of its first output.
i64 active_components(const ::graph::Node* node) {
    if (node->outputs.empty()) return 0;
    i64 k = 0;
    for (const ::graph::Pin* linked : node->outputs[0]->links) {
        // The pin's number is one above the parameter index: 1 means parameter 0, and 0 becomes
        // -1, which fails the test below.
        const i64 param = linked->info ? linked->info->param_idx - 1 : -1;
        const ::graph::Node* parent = linked->parent;
        const bool parameter_pin = parent && param >= 0 && parent->parameter_pins.contains(param);
        // A link to anything but a parameter pin counts as 3 components. The widest link wins, so
        // one scalar parameter and one ordinary pin give 3, and no links give 0.
        k = std::max(k, parameter_pin ? shown_components(parent, param) : i64(3));
    }
    return k;
}

// Edits the node's curve in place. The index is not checked here; parameters_tag_row passes only
// positions it has found in curve_datas.
void curve_row(Context& ctx, ::graph::Node* node, Color accent, std::string_view tag, i64 i) {
    curve::Curve_Data& c = node->curve_datas[usize(i)];
    value_curve::value_curve_label(ctx, c.label);
    // The content cell, 130 units high.
    const Rect cell = layout_next(ctx, false);
    const Rect editor{cell.x, cell.y, cell.w, units(ctx, 130)};
    // Hands the tall rectangle to the layout as the next cell, so the editor, which takes its
    // place from the layout, gets 130 units instead of a normal row height.
    layout_queue_rect(ctx, editor);
    value_curve::value_curve_editor(ctx, tag, &c.keys, accent);
    // Drawn after the editor in the same rectangle. Keys run from 0 to 1, as the flips assume, and
    // the axes show that as 0 to 100 percent.
    draw_graph_axes(ctx, editor, {0, 100, "%.0f %%"}, {0, 100, "%.0f %%"});
    layout_row(ctx, {0}, {6}, true);
    layout_next(ctx);

    // The first cell is an empty indent. The others give buttons of equal width: 52 / 2 = 26 for
    // the flips and 156 / 6 = 26 for the presets.
    layout_row(ctx, {218, 52, 156}, {Size_Id::Height}, true);
    layout_next(ctx);
    // A node can have several curve rows with the same button names; the tag, which differs for
    // each curve, keeps their ids apart.
    push_id(ctx, tag);
    const Widget_Opts opts{Opt::Text_Align_Center, Opt::No_Round_Corners, Opt::Hand_Cursor};
    layout_split(ctx, 2);
    if (button(ctx, "##Flip H", "curve_flip_horizontal", opts).has(Widget_Result::Submit)) flip_curve_keys(c.keys, true);
    tooltip(ctx, "Flip Horizontally");
    if (button(ctx, "##Flip V", "curve_flip_vertical", opts).has(Widget_Result::Submit)) flip_curve_keys(c.keys, false);
    tooltip(ctx, "Flip Vertically");
    pop_clip_rect(ctx);
    struct Preset_Button {
        std::string_view label, icon;
        curve::Curve_Preset preset;
    };
    static constexpr Preset_Button presets[] = {
        {"##On", "curve_align_up", curve::Curve_Preset::All_on},
        {"##Off", "curve_align_down", curve::Curve_Preset::All_off},
        {"##Up", "curve_grow_right", curve::Curve_Preset::Ramp_up},
        {"##Down", "curve_grow_left", curve::Curve_Preset::Ramp_down},
        {"##UpDown", "curve_middle_up", curve::Curve_Preset::Ramp_up_down},
        {"##DownUp", "curve_middle_down", curve::Curve_Preset::Ramp_down_up},
    };
    layout_split(ctx, 6);
    // The preset is applied through the graph with the node and the curve index, whereas the flips
    // above change the key list directly.
    for (const Preset_Button& p : presets)
        if (button(ctx, p.label, p.icon, opts).has(Widget_Result::Submit)) ::graph::apply_curve_preset(node, i, p.preset);
    pop_clip_rect(ctx);
    pop_id(ctx);
    // Leaves a plain full-width row behind, so whatever the list draws next does not land in the
    // button columns.
    layout_row(ctx, {0}, {Size_Id::Height}, true);
}

// Calls modulator_output without a test, so the caller must have made sure that the procedure
// exists. The ten columns are an icon cell, the label, and four pairs of axis name and graph, of
// which three are used.
void modulator_preview(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node) {
    layout_row(ctx, {22, 184, 4, 126, 4, 126, 4, 126, 4, 126}, {}, true);
    // No spacing after the icon cell, the same as in the parameter rows, so "Signal" starts where
    // their labels start.
    push_size(ctx, Size_Id::Spacing_X, 0);
    layout_next(ctx);
    pop_size(ctx);
    const Rect signal = icon_label_list(ctx, "Signal", {});
    if (mouse_over(ctx, signal)) tooltip(ctx, "Visual representation of modulators's raw output", {}, true);

    std::array<std::array<f64, 48>, 3> values{};
    const f64 now = pctx ? pctx->current_time : 0;
    for (i64 i = 0; i < 48; ++i) {
        const f32 fraction = f32(i) / 48.0f;
        // Samples the output ahead of the current time: 48 steps of 3 / 48 = 0.0625, the last one
        // at 2.9375. Each call yields all three components, which are sorted into one series per
        // axis.
        const ::graph::Modulator_Signal s = node->vtable->modulator_output(node, now + 3.0 * f64(fraction));
        for (usize c = 0; c < 3; ++c) values[c][usize(i)] = s[c];
    }
    const i64 k = active_components(node);
    static constexpr std::string_view axes[] = {"X", "Y", "Z"};
    for (i64 c = 0; c < 3; ++c) {
        label_cell(ctx, axes[c]);
        const Rect cell = layout_next(ctx, false);
        layout_queue_rect(ctx, Rect{cell.x, cell.y, cell.w, units(ctx, 45)});
        // Dims the axes that no link uses: with k = 1, X keeps its colour while Y and Z are
        // greyed. The pop below must test the same condition or the colour stack gets out of step.
        if (c >= k) push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Dimmer));
        line_graph_1d(ctx, values[usize(c)], {0, 0});
        if (c >= k) pop_color(ctx);
    }
    // Uses up the fourth name and graph pair so the row is complete.
    layout_next(ctx);
    layout_next(ctx);
}

void driven_parameters(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* modulator) {
    std::vector<::graph::Node_Parameter> list = ::graph::get_modulated_parameters(modulator);
    // Lists nodes from top to bottom as they stand in the graph. The id comes before the index so
    // that two nodes at the same height do not mix: the parameters of a node must be adjacent for
    // the header test below.
    std::sort(list.begin(), list.end(), [](const ::graph::Node_Parameter& a, const ::graph::Node_Parameter& b) {
        if (a.node->pos[1] != b.node->pos[1]) return a.node->pos[1] < b.node->pos[1];
        if (a.node->id != b.node->id) return a.node->id < b.node->id;
        return a.index < b.index;
    });
    if (list.empty()) return;
    const i32 spacing = ctx.style.size(Size_Id::Spacing_Y);
    // Adds one extra gap above the list; the same amount is added after the last row. An empty
    // list returns earlier and takes no space.
    ctx.layout_stack.back().next_row += spacing;
    layout_row(ctx, {0}, {Size_Id::Height}, true);

    ::graph::Node* previous = nullptr;
    for (usize j = 0; j < list.size(); ++j) {
        ::graph::Node* n = list[j].node;
        const i64 p = list[j].index;
        const i64 key = i64(j);
        // The list position gives each entry its own id scope, which the rename and cycler ids in
        // the shared row code depend on.
        push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));
        // Draws the header only when the node changes, which relies on the sort order.
        if (n != previous) {
            push_color(ctx, Color_Id::Background2, ctx.style.color(Color_Id::Background));
            parameters_list_node_header(ctx, pctx, n);
            pop_color(ctx);
            previous = n;
        }
        // Each row takes the accent of the node it belongs to, not of the modulator; without a
        // registry the text colour stands in.
        const Color_Id accent = pctx && pctx->node_ui_registry ? node_ui_color(*pctx->node_ui_registry, n) : Color_Id::Text;
        push_color(ctx, Color_Id::Dynamic_Accent, ctx.style.color(accent));
        push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));

        const ::graph::Parameter_Info* info = ::graph::get_parameter_info(n, p);
        const i64 count = shown_components(n, p);
        const i64 k = std::min<i64>(count, 3);
        std::vector<std::string> names(1);
        if (count > 1) {
            const std::span<const std::string> labels = ::graph::get_parameter_component_labels(n, p);
            names.assign(labels.begin(), labels.end());
        }
        // Fits the names to the components drawn: four labels are cut to three, missing ones
        // become empty, and at least one stays so that names[0] exists.
        names.resize(usize(std::max<i64>(k, 1)));
        const bool long_names = count > 1 && names[0].size() > 1;
        // Longer names get 20 instead of 4, and the label column gives up the same 16: 168 + 20
        // equals 184 + 4, so the sliders stay aligned across rows.
        const i32 w = long_names ? 20 : 4;

        layout_row(ctx, {0}, {Size_Id::Height}, true);
        param_row_cycler_and_label(ctx, pctx, n, p, {}, long_names ? -16 : 0, {});
        layout_row(ctx, {w, 272, 130, 44}, {}, false);
        const bool numeric = info && ::graph::is_parameter_numeric(n, p);
        // Without parameter info no component is drawn, but the pops after the loop still run and
        // keep the stacks balanced.
        for (i64 c = 0; c < k && info; ++c) {
            push_id_raw(ctx, get_id_bytes(ctx, &c, sizeof c));
            if (c > 0) {
                // Components after the first start a line of their own. The two skipped cells
                // stand in for the cycler and the label, which are drawn once per parameter.
                layout_row(ctx, {14, long_names ? 168 : 184, w, 272, 130, 44}, {}, true);
                layout_next(ctx);
                layout_next(ctx);
            }
            label_cell(ctx, names[usize(c)]);
            const auto [min, max] = ::graph::get_parameter_bounds(n, p);
            u8* field = reinterpret_cast<u8*>(n) + info->offset;
            if (numeric) {
                // Without stored bounds the modulation covers the full range. Stored ones are
                // normalized: on a linear parameter from 0 to 10, {0.25, 0.75} shows as 2.5 to
                // 7.5.
                std::array<f64, 2> bounds{0, 1};
                if (auto b = n->parameter_modulation_bounds.find(p); b != n->parameter_modulation_bounds.end())
                    bounds = b->second[usize(c)];
                f64 range[2];
                for (int e = 0; e < 2; ++e)
                    range[e] = ::graph::normalized_to_value(std::clamp(bounds[usize(e)], 0.0, 1.0), min, max, info->power);
                // Kept to tell a real drag from a mere draw. Writing back each time would create
                // an entry for every parameter shown and let the conversion there and back shift
                // the numbers.
                const f64 before[2] = {range[0], range[1]};
                range_slider(ctx, "#range", range, info->unit, min, max, "%v");
                if (range[0] != before[0] || range[1] != before[1])
                    ::graph::set_component_modulation_bounds(n, p, c,
                                                             ::graph::value_to_normalized(range[0], min, max, info->power),
                                                             ::graph::value_to_normalized(range[1], min, max, info->power));
                // A copy of the live value for display; together with No_Interact this keeps the
                // widget from changing the parameter.
                f64 shown = reinterpret_cast<f64*>(field)[c];
                number_drag(ctx, "#value", &shown, info->unit, min, max, info->power, "%v", Opt::No_Interact);
            } else {
                const core::Type g = ::graph::get_parameter_generic_type(info->default_.type);
                if (g == core::type_bool()) {
                    bool shown = *field != 0;
                    checkbox(ctx, "##value", &shown, Opt::No_Interact);
                } else if (core::is_enum(info->default_.type)) {
                    const std::vector<std::string> strings = ::graph::get_parameter_enum_strings(n, p);
                    // Undoes a normalized form that runs from the last entry up to the first, with
                    // each entry at the middle of its slot. With 4 strings, 0.625 gives (1 -
                    // 0.625) * 4 - 0.5 = 1, the second entry.
                    const i64 current = i64(std::lround(
                        (1 - ::graph::get_component_as_normalized_f64(n, p, 0)) * f64(strings.size()) - 0.5));
                    // The rounding can leave the list: exactly 1.0 gives -0.5, rounded to -1, and
                    // exactly 0 with 4 strings gives 3.5, rounded to 4. Both show an empty name,
                    // as does an empty list.
                    const std::string_view name =
                        current >= 0 && current < i64(strings.size()) ? std::string_view(strings[usize(current)]) : "";
                    dropdown_button(ctx, name, {}, true, Opt::No_Interact);
                } else {
                    layout_next(ctx);
                }
                layout_next(ctx);  // the 130 cell stays empty
            }
            layout_next(ctx);  // the 44 cell
            pop_id(ctx);
        }
        pop_id(ctx);
        pop_color(ctx);
        pop_id(ctx);
    }
    layout_row(ctx, {0}, {Size_Id::Height}, true);
    ctx.layout_stack.back().next_row += spacing;
}

}  // namespace

// Mirrors the keys in place, and flipping twice restores the curve up to rounding. A key at
// position 0.2 moves to 0.8; one with value 0.3 goes to 0.7.
void flip_curve_keys(curve::Key_List& keys, bool horizontal) {
    for (curve::Key* key : keys) {
        if (horizontal) {
            key->position = 1 - key->position;
            // Mirrored in time, the incoming side becomes the outgoing one, so the tangents trade
            // places as well as changing sign. A vertical flip keeps the sides and only negates
            // the value part.
            std::swap(key->tangents[0], key->tangents[1]);
            for (curve::Tangent& t : key->tangents) t.delta_time = -t.delta_time;
        } else {
            key->value = 1 - key->value;
            for (curve::Tangent& t : key->tangents) t.delta_value = -t.delta_value;
        }
    }
}

// Returns true when the tag is one of these, even if nothing could be drawn for it, and false to
// leave it to the caller. Most prefixes end in a space, so a bare "#label" is not taken; each
// substr count below equals the length of its prefix.
bool parameters_tag_row(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, Color accent,
                        std::string_view tag) {
    if (!node) return false;
    if (starts_with(tag, "#warning ")) {
        text_line(ctx, "", tag.substr(9), Color_Id::Attention);
        return true;
    }
    if (starts_with(tag, "#label ")) {
        text_line(ctx, "", tag.substr(7), Color_Id::Text);
        return true;
    }
    if (tag.size() >= 11 && starts_with(tag, "#curve_data")) {
        for (usize i = 0; i < node->curve_datas.size(); ++i)
            if (tag == fmt::format("#curve_data{}", i)) {
                curve_row(ctx, node, accent, tag, i64(i));
                return true;
            }
        // No such curve: not one of these tags.
    }
    if (tag == "#space") {
        layout_row(ctx, {0}, {8}, true);
        layout_next(ctx);
        // Goes back to the normal row height; otherwise the next row would be only 8 high.
        layout_row(ctx, {0}, {Size_Id::Height}, true);
        return true;
    }
    if (tag == "#modulator_output") {
        // A type without an output procedure has nothing to preview.
        if (!node->vtable || !node->vtable->modulator_output) return true;
        modulator_preview(ctx, pctx, node);
        driven_parameters(ctx, pctx, node);
        return true;
    }
    if (starts_with(tag, "#locked ")) {
        // A name the type does not have draws nothing (it must not show and edit parameter 0).
        const i64 p = parameter_of(node, tag.substr(8));
        if (p >= 0) param_row(ctx, pctx, node, p, {}, Opt::No_Interact);
        return true;
    }
    if (starts_with(tag, "#text ")) {
        const std::string_view rest = tag.substr(6);
        const usize colon = rest.find(':');
        // Splits at the first colon, so later ones stay in the text: "#text Speed: 3:1" shows
        // "3:1" beside "Speed". Without a colon no text is drawn, but the tag still counts as
        // handled.
        if (colon != std::string_view::npos) text_line(ctx, rest.substr(0, colon), trim(rest.substr(colon + 1)), Color_Id::Text_Dim);
        layout_row(ctx, {0}, {Size_Id::Height}, true);
        return true;
    }
    if (starts_with(tag, "#attention ")) {
        const std::string_view rest = tag.substr(11);
        const usize space = rest.find(' ');
        // Without a space, substr takes the whole rest as the name and the message stays empty.
        // "#attention speed Too high" gives "speed" and "Too high".
        const std::string_view name = rest.substr(0, space);
        const std::string_view message = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        const i64 p = parameter_of(node, name);
        if (p < 0) return true;
        param_row(ctx, pctx, node, p);
        const Rect last = ctx.last_rect;
        // Placed directly to the right of the last widget drawn by the row, with the same size,
        // outside the row's own cells.
        const Rect icon{last.x + last.w, last.y, last.w, last.h};
        draw_widget_icon(ctx, 0, icon, "attention_color");
        if (mouse_over(ctx, icon)) {
            // The icon is only drawn and is no widget, so it has to be made the last rectangle for
            // the tooltip to attach to it.
            ctx.last_rect = icon;
            tooltip(ctx, message, {}, true);
        }
        return true;
    }
    return false;
}

}  // namespace qui::graph::parameters
