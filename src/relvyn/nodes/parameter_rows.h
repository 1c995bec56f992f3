#pragma once
// Helpers for the node types' `get_parameters`: appending a tab's rows, and the rows of a
// "Before-After Blending" tab shared by the node types that carry the blending parameters.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// Appends the rows in order.
inline void append_rows(std::vector<std::string>* rows, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) rows->emplace_back(n);
}

// Whether the mode blends over a radius (Soft_alpha, Soft_minimum, Soft_maximum).
constexpr bool is_soft_blend_mode(Self_Blend_mode mode) {
    return mode == Self_Blend_mode::Soft_alpha || mode == Self_Blend_mode::Soft_minimum ||
           mode == Self_Blend_mode::Soft_maximum;
}

// Appends "blending", "blending_mode" and, for the soft modes only, the soft radius row
// (`soft_radius`, or `soft_radius_percent` on planets).
inline void append_blending_rows(std::vector<std::string>* rows, Self_Blend_mode mode,
                                 std::string_view soft_radius_row = "soft_radius") {
    rows->emplace_back("blending");
    rows->emplace_back("blending_mode");
    if (is_soft_blend_mode(mode)) rows->emplace_back(soft_radius_row);
}

// The "Main" rows the splatters (heightmap, mask and colour) share: "shape_type", then the atlas rows
// when the shape is the input atlas (`Input`) or "inner_width" for a built-in shape, the shape curve,
// "seed", the grid size of a terrain or a planet, "iterations" and "warp_amplitude".
inline void append_splatter_main_rows(std::vector<std::string>* rows, Shape_type_extended shape, bool planet) {
    rows->emplace_back("shape_type");
    if (shape == Shape_type_extended::Input)
        append_rows(rows, {"atlas_size", "atlas_addressing_chaos"});
    else
        rows->emplace_back("inner_width");
    append_rows(rows, {"#curveData0", "seed", planet ? "grid_size_planet" : "grid_size", "iterations",
                       "warp_amplitude"});
}

// The "Visibility" rows of the element spawners (splatters, Rock, Micro Craters).
inline void append_visibility_rows(std::vector<std::string>* rows) {
    append_rows(rows, {"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"});
}

}  // namespace relvyn::nodes
