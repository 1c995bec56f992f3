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

}  // namespace relvyn::nodes
