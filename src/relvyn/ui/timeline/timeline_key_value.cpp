// The value of a timeline key in its parameter's own terms: the mapping of the key's normalized value to a
// number, a boolean or an enumeration entry, and the box that shows or edits it.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/type_info.h"
#include "graph/mapping.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

const graph::Parameter_Info* info_of(const graph::Node* node, i64 param_idx) {
    return node ? graph::get_parameter_info(node, param_idx) : nullptr;
}

// The field of component `component` of a numeric parameter (every numeric type holds 64-bit components).
f64* component_field(graph::Node* node, const graph::Parameter_Info* info, i64 component) {
    return reinterpret_cast<f64*>(reinterpret_cast<u8*>(node) + info->offset) + component;
}

}  // namespace

Key_Value_Kind key_value_kind(const graph::Node* node, i64 param_idx) {
    const graph::Parameter_Info* info = info_of(node, param_idx);
    if (!info || !info->default_.type) return Key_Value_Kind::None;
    const core::Type type = info->default_.type;
    if (core::is_enum(type)) return Key_Value_Kind::Enumeration;
    const core::Type base = core::base_type(type);
    if (base == core::type_bool()) return Key_Value_Kind::Boolean;
    // The numeric types, by the type they are handled as; [4]Integer is not one of them.
    const core::Type generic = graph::get_parameter_generic_type(base);
    if (generic == core::type_f64() || generic == core::type_of<f64[2]>() || generic == core::type_of<f64[3]>() ||
        generic == core::type_of<f64[4]>())
        return Key_Value_Kind::Number;
    return Key_Value_Kind::None;
}

i64 parameter_component_count(const graph::Node* node, i64 param_idx) {
    const graph::Parameter_Info* info = info_of(node, param_idx);
    if (!info) return 1;
    return graph::get_parameter_component_count(info->default_.type);
}

f64 key_number_value(const graph::Node* node, i64 param_idx, f64 v) {
    const graph::Parameter_Info* info = info_of(node, param_idx);
    if (!info) return 0;
    const auto [lo, hi] = graph::get_parameter_bounds(node, param_idx);
    return graph::normalized_to_value(v, lo, hi, info->power);
}

bool key_boolean_value(f64 v) { return v >= 0.5; }

i64 key_enum_index(f64 v, i64 count) {
    if (count <= 0) return 0;
    f64 k = std::trunc(f64(count) * (1 - v));
    if (!(k >= 0)) k = 0;  // NaN too
    if (k > f64(count - 1)) k = f64(count - 1);
    return i64(k);
}

f64 key_enum_value(i64 index, i64 count) { return count > 0 ? 1 - (f64(index) + 0.5) / f64(count) : 0; }

void key_value_box(qui::Context& ctx, graph::Node* node, i64 param_idx, i64 component, curve::Key* key,
                   qui::Widget_Opts opts, core::Allocator) {
    const graph::Parameter_Info* info = info_of(node, param_idx);
    if (!info || !key) {
        qui::label(ctx, "???");
        return;
    }
    // 1. The value's kind and bounds.
    const Key_Value_Kind kind = key_value_kind(node, param_idx);
    const auto [lo, hi] = graph::get_parameter_bounds(node, param_idx);
    opts = opts | qui::graph::parameters::bound_mode_options(info->limit_mode);
    const bool display = opts.has(qui::Widget_Opt::No_Frame);
    // Hashed over the caller's scope (the lane's, the key's): every box has ids of its own.
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &component, sizeof component));

    const auto enum_strings = [&] { return graph::get_parameter_enum_strings(node, param_idx); };

    if (display) {
        // 2. A box that edits the key's value.
        switch (kind) {
        case Key_Value_Kind::Number: {
            f64 x = graph::normalized_to_value(key->value, lo, hi, info->power);
            qui::number_drag(ctx, "#number_box", &x, info->unit, lo, hi, 1, "%v", opts);
            break;
        }
        case Key_Value_Kind::Boolean: qui::label(ctx, key_boolean_value(key->value) ? "true" : "false"); break;
        case Key_Value_Kind::Enumeration: {
            const std::vector<std::string> entries = enum_strings();
            if (entries.empty()) {
                qui::label(ctx, "???");
                break;
            }
            qui::label(ctx, entries[usize(key_enum_index(key->value, i64(entries.size())))]);
            break;
        }
        case Key_Value_Kind::None: qui::label(ctx, "???"); break;
        }
        qui::pop_id(ctx);
        return;
    }

    // 3. A label that shows it.
    switch (kind) {
    case Key_Value_Kind::Number: {
        const i64 components = graph::get_parameter_component_count(info->default_.type);
        if (component < 0 || component >= components) {
            qui::label(ctx, "???");
            break;
        }
        const f64 noted = graph::get_component_as_normalized_f64(node, param_idx, component);
        f64 x = graph::normalized_to_value(key->value, lo, hi, info->power);
        qui::number_drag(ctx, "#number_box", &x, info->unit, lo, hi, info->power, "%v", opts);
        // Every frame, changed or not: the parameter takes the value so that its bounds widen to contain it,
        // the key takes its normalized form under those bounds, and the parameter goes back to where it stood
        // (in normalized terms).
        *component_field(node, info, component) = x;
        graph::fit_parameter_bounds(node);
        const auto [new_lo, new_hi] = graph::get_parameter_bounds(node, param_idx);
        const f64 v = graph::value_to_normalized(x, new_lo, new_hi, info->power);
        key->value = std::isfinite(v) ? v : 0;  // a key never holds NaN
        graph::set_component_from_normalized_f64(node, param_idx, component, noted);
        break;
    }
    case Key_Value_Kind::Boolean: {
        bool on = key_boolean_value(key->value);
        if (qui::checkbox(ctx, "Enabled", &on, opts).has(qui::Widget_Result::Change)) key->value = on ? 1 : 0;
        break;
    }
    case Key_Value_Kind::Enumeration: {
        const std::vector<std::string> entries = enum_strings();
        std::vector<std::string_view> items(entries.begin(), entries.end());
        const i64 n = i64(items.size());
        i64 index = key_enum_index(key->value, n);
        const qui::Widget_Result r = qui::dropdown(ctx, "#value", &index, items, opts | qui::Widget_Opt::Hand_Cursor);
        if (n > 0 && r.has(qui::Widget_Result::Change)) key->value = key_enum_value(index, n);
        break;
    }
    case Key_Value_Kind::None: qui::label(ctx, "???"); break;
    }
    // 4. Done with the component's id.
    qui::pop_id(ctx);
}

}  // namespace relvyn
