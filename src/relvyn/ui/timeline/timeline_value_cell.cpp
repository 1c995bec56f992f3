// The value cell of a timeline lane: the parameter itself, the common value of the lane's selected keys, or
// "Multi" with a popup that sets them all to one of their values.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/value_format.h"
#include "qui/widgets.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Widget_Opt;
using qui::Widget_Result;

qui::Color scaled_alpha(qui::Color c, f64 factor) {
    c.a = u8(f64(c.a) * factor);
    return c;
}

// A drag reports `Change`, a committed typed entry `Submit`: either changed the value.
bool changed(Widget_Result r) { return r.has(Widget_Result::Change) || r.has(Widget_Result::Submit); }

// Step 2: the parameter component itself; true when its widget reported a change.
bool edit_parameter(qui::Context& ctx, graph::Node* node, i64 param_idx, i64 component) {
    // The info is dereferenced unchecked here; the calling widget has already returned if the node
    // or its parameter info is null.
    const graph::Parameter_Info* info = graph::get_parameter_info(node, param_idx);
    // The parameter lives inside the node at a byte offset, so the number drag and the checkbox
    // below write straight into the node.
    u8* field = reinterpret_cast<u8*>(node) + info->offset;
    const auto [lo, hi] = graph::get_parameter_bounds(node, param_idx);
    const qui::Widget_Opts bound_opts = qui::graph::parameters::bound_mode_options(info->limit_mode);
    switch (key_value_kind(node, param_idx)) {
    case Key_Value_Kind::Number: {
        if (component < 0 || component >= parameter_component_count(node, param_idx)) break;
        f64* value = reinterpret_cast<f64*>(field) + component;
        return changed(qui::number_drag(ctx, "#number", value, info->unit, lo, hi, info->power, "%v", bound_opts));
    }
    case Key_Value_Kind::Enumeration: {
        const std::vector<std::string> entries = graph::get_parameter_enum_strings(node, param_idx);
        // The views point into the strings of `entries`, which therefore has to outlive the
        // dropdown call.
        const std::vector<std::string_view> items(entries.begin(), entries.end());
        const i64 n = i64(items.size());
        // The dropdown works on a local index, and the node is written only on a reported change.
        // An empty list writes nothing.
        i64 index = key_enum_index(graph::get_component_as_normalized_f64(node, param_idx, 0), n);
        const Widget_Result r = qui::dropdown(ctx, "#value", &index, items, Widget_Opt::Hand_Cursor);
        if (n > 0 && r.has(Widget_Result::Change)) {
            graph::set_parameter_integer_value(node, param_idx, index);
            return true;
        }
        return false;
    }
    case Key_Value_Kind::Boolean:
        return changed(qui::checkbox(ctx, "Enabled", reinterpret_cast<bool*>(field), Widget_Opt::Hand_Cursor));
    case Key_Value_Kind::None: break;
    }
    qui::label(ctx, "???");
    return false;
}

// The text a key's value shows in the "Multi" popup; empty for a parameter the timeline cannot show.
std::string display_text(const graph::Node* node, i64 param_idx, f64 v) {
    switch (key_value_kind(node, param_idx)) {
    case Key_Value_Kind::Enumeration: {
        const i64 n = i64(graph::get_parameter_enum_strings(node, param_idx).size());
        return graph::get_parameter_enum_string(node, param_idx, key_enum_index(v, n));
    }
    case Key_Value_Kind::Boolean: return key_boolean_value(v) ? "true" : "false";
    case Key_Value_Kind::Number: {
        const graph::Parameter_Info* info = graph::get_parameter_info(node, param_idx);
        // The space is added even for an empty unit, so a number's text is never empty.
        return qui::format_value("%v", key_number_value(node, param_idx, v)) + " " + info->unit;
    }
    case Key_Value_Kind::None: break;
    }
    return {};
}

}  // namespace

// Walks the lane rather than the selection, so the result follows the lane's key order and a key
// found in both selection sets appears once. An entry in `selected` that maps to false does not
// count as selected by itself.
std::vector<curve::Key*> ui_timeline_get_all_selected_keys_for_component(const Timeline_State& state,
                                                                         const graph::Lane& lane) {
    std::vector<curve::Key*> out;
    for (curve::Key* key : lane.keys) {
        const auto found = state.selection.selected.find(key);
        if ((found != state.selection.selected.end() && found->second) || state.last_selection.contains(key))
            out.push_back(key);
    }
    return out;
}

void ui_timeline_multi_key_value_widget(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx,
                                        i64 component, graph::Lane* lane, core::Allocator allocator) {
    if (!node || !lane || !graph::get_parameter_info(node, param_idx)) {
        qui::label(ctx, "???");
        return;
    }
    // 1. The component's selected keys.
    const std::vector<curve::Key*> keys = ui_timeline_get_all_selected_keys_for_component(state, *lane);

    // This test also guards the branches below, which read keys[0].
    if (keys.empty()) {
        // 2. No key selected: the parameter's current value, in a faint accent.
        qui::push_color(ctx, Color_Id::Widget, scaled_alpha(ctx.style.color(Color_Id::Dynamic_Accent), 0.07));
        const graph::Parameter_Info* info = graph::get_parameter_info(node, param_idx);
        const u8* field = reinterpret_cast<const u8*>(node) + info->offset;
        // Components of one parameter share the same field address, so the component is part of
        // the seed; otherwise their "#number" widgets would get the same id.
        struct {
            const u8* field;
            i64 component;
        } const id_seed{field, component};
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &id_seed, sizeof id_seed));
        const bool edited = edit_parameter(ctx, node, param_idx, component);
        const Project* project = current_project();
        // The edit is already in the node by now. A key is set at the project's time only while it
        // is paused; during playback the edit sets none.
        if (edited && project && !project->playing) graph::set_parameter_key(node, param_idx, component, project->time);
        qui::pop_id(ctx);
        qui::pop_color(ctx);
    } else {
        bool all_equal = true;
        // The comparison is exact, without a tolerance: 0.3 and 0.30000000000000004 count as
        // different and lead to the marker.
        for (const curve::Key* key : keys) all_equal = all_equal && key->value == keys[0]->value;
        if (all_equal) {
            // 3. Keys with one value: editing it sets them all.
            key_value_box(ctx, node, param_idx, component, keys[0], {}, allocator);
            // Runs every frame, not only after an edit. Without one the keys are already equal and
            // nothing changes; if the first of 2, 2, 2 becomes 5, the others follow in the same
            // frame.
            for (curve::Key* key : keys) key->value = keys[0]->value;
        } else {
            // 4. Keys with different values: a marker whose dropdown sets them all to one.
            qui::graph::parameters::multi_value_marker(ctx, "#multi_dropdown");
            // The popup's widgets replace ctx.last_rect, so the marker's cell is kept and put back
            // afterwards; the lane frame in step 5 is drawn around it.
            const qui::Rect marker = ctx.last_rect;
            qui::push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Widget));
            const bool open = qui::begin_dropdown_popup(ctx, "#multi_dropdown");
            if (open) {
                qui::draw_label(ctx, qui::layout_next(ctx), "Sel All To...", ctx.style.color(Color_Id::Text_Dim),
                                qui::Font_Id::Font);
                // Duplicates are judged by the shown text, not the stored value. Three boolean
                // keys reading true, false, true give two items, and picking "true" takes the
                // value of the first such key.
                std::set<std::string> seen;
                const curve::Key* chosen = nullptr;
                for (const curve::Key* key : keys) {
                    std::string text = display_text(node, param_idx, key->value);
                    if (!seen.insert(text).second) continue;
                    // The key's address, not its text or row, seeds the id, so an item keeps its
                    // id when the keys change order.
                    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &key, sizeof key));
                    if (text.empty()) qui::label(ctx, "???");
                    if (qui::menu_item(ctx, text, {}, {}, {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor})
                            .has(Widget_Result::Submit))
                        chosen = key;
                    qui::pop_id(ctx);
                }
                // The write waits until all items are drawn. With values 1, 2, 3, setting them all
                // to 2 inside the loop would make the third key read as a duplicate and drop its
                // item in that frame.
                if (chosen) {
                    const f64 value = chosen->value;
                    for (curve::Key* key : keys) key->value = value;
                }
            }
            qui::end_popup(ctx, open);
            qui::pop_color(ctx);
            ctx.last_rect = marker;
        }
    }

    // 5. A lane selected in the last frame is framed.
    if (const auto found = state.selected_lanes_previous.find(Timeline_Lane_Id{node, int(param_idx), int(component)});
        found != state.selected_lanes_previous.end() && found->second)
        qui::draw_box(ctx, ctx.last_rect, scaled_alpha(ctx.style.color(Color_Id::Accent), 0.4));
}

}  // namespace relvyn
