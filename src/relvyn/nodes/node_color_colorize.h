#pragma once
// The node type "Colorize" (in the menu "Color"): paints a colour map from one colour, a two-colour
// ramp or a colour gradient, and lays it over a base colour map through a weight mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// How the target colour is built.
enum class Colorize_Mode : u8 { Single_color = 0, Two_color_interpolation = 1, Color_gradient = 2 };
CORE_ENUM(Colorize_Mode, Single_color, Two_color_interpolation, Color_gradient);

// What the colour variation of the gradient mode follows: the position in the gradient, or the
// position on the terrain.
enum class Colorize_Chaos_Mode : u8 { Palette_lock = 0, Terrain_lock = 1 };
CORE_ENUM(Colorize_Chaos_Mode, Palette_lock, Terrain_lock);

struct Node_Color_Colorize {
    Node node;
    Colorize_Mode colorize_mode = Colorize_Mode::Single_color;
    graph::Color_Rgb ground_color_max{};  // primary colour
    f64 roughness_max = 0;
    graph::Color_Rgb ground_color_min{};  // secondary colour (bottom of the two-colour ramp)
    f64 roughness_min = 0;
    f64 ramp_L = 0;  // exponents of the ramp weight per Oklab axis
    f64 ramp_a = 0;
    f64 ramp_b = 0;
    Colorize_Chaos_Mode chaos_mode = Colorize_Chaos_Mode::Palette_lock;
    f64 chaos_hue = 0;  // percentages
    f64 chaos_saturation = 0;
    f64 chaos_value = 0;
    f64 chaos_seed = 0;
    f64 chaos_scale = 0;
};
CORE_RECORD(Node_Color_Colorize, node, colorize_mode, ground_color_max, roughness_max, ground_color_min,
            roughness_min, ramp_L, ramp_a, ramp_b, chaos_mode, chaos_hue, chaos_saturation, chaos_value, chaos_seed,
            chaos_scale);

void build_node_color_colorize_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Color_Colorize> = build_node_color_colorize_info;

}  // namespace relvyn::nodes
