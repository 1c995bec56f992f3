// The randomization range of a parameter component: the "#random" range slider of the Randomized tab,
// which edits the normalized pair within which randomizing the component picks its values.
#include <algorithm>
#include <cmath>

#include "graph/graph.h"
#include "graph/mapping.h"
#include "qui/number_drag.h"
#include "relvyn/ui/parameters/parameters.h"

namespace relvyn {

namespace {

f64 slider_power(const ::graph::Parameter_Info* info) { return info ? info->power : 1; }

// The stored pair of the component; one that is not finite (a damaged file) reads as the whole range.
std::array<f64, 2> stored_pair(const ::graph::Node* node, i64 index, i64 component) {
    if (!node || component < 0 || component > 3) return {0, 0};
    auto found = node->parameter_randomization.find(index);
    if (found == node->parameter_randomization.end()) return {0, 0};
    const std::array<f64, 2> pair = found->second[usize(component)];
    if (!std::isfinite(pair[0]) || !std::isfinite(pair[1])) return {0, 1};
    return pair;
}

}  // namespace

std::array<f64, 2> random_range_values(const ::graph::Node* node, i64 index, i64 component) {
    const ::graph::Parameter_Info* info = node ? ::graph::get_parameter_info(node, index) : nullptr;
    if (!info || !node->parameter_randomization.contains(index)) return {0, 0};
    const std::array<f64, 2> pair = stored_pair(node, index, component);
    const auto [lo, hi] = ::graph::get_parameter_bounds(node, index);
    const f64 p = slider_power(info);
    return {::graph::normalized_to_value(pair[0], lo, hi, p), ::graph::normalized_to_value(pair[1], lo, hi, p)};
}

void store_random_range(::graph::Node* node, i64 index, i64 component, std::array<f64, 2> values) {
    const ::graph::Parameter_Info* info = node ? ::graph::get_parameter_info(node, index) : nullptr;
    if (!info || component < 0 || component > 3) return;
    auto found = node->parameter_randomization.find(index);
    if (found == node->parameter_randomization.end()) return;
    // The bounds grow to hold the range.
    {
        const auto [lo, hi] = ::graph::get_parameter_bounds(node, index);
        if (values[0] < lo || values[1] > hi)
            ::graph::set_parameter_bounds_override(node, index, false, std::min(values[0], lo), std::max(values[1], hi));
    }
    const auto [lo, hi] = ::graph::get_parameter_bounds(node, index);
    const f64 p = slider_power(info);
    std::array<f64, 2>& pair = found->second[usize(component)];
    for (usize k = 0; k < 2; ++k) {
        const f64 t = ::graph::value_to_normalized(values[k], lo, hi, p);
        // Only a value that is not a number maps to one; the pair keeps a usable end instead.
        pair[k] = std::isfinite(t) ? t : f64(k);
    }
}

qui::Widget_Result parameter_random_button(qui::Context& ctx, ::graph::Node* node, i64 index, i64 component) {
    const ::graph::Parameter_Info* info = node ? ::graph::get_parameter_info(node, index) : nullptr;
    if (!info || !node->parameter_randomization.contains(index)) {
        qui::layout_next(ctx);
        return {};
    }
    const std::array<f64, 2> shown = random_range_values(node, index, component);
    f64 values[2] = {shown[0], shown[1]};
    const auto [lo, hi] = ::graph::get_parameter_bounds(node, index);
    const qui::Widget_Result result = qui::range_slider(ctx, "#random", values, info->unit, lo, hi, "%v",
                                                        qui::graph::parameters::bound_mode_options(info->limit_mode));
    // Stored only when edited: drawing the range never rewrites the pair or the bounds.
    if (values[0] != shown[0] || values[1] != shown[1]) store_random_range(node, index, component, {values[0], values[1]});
    return result;
}

}  // namespace relvyn
