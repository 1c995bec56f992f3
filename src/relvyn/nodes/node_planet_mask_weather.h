#pragma once
// The record of the node type "Planet Mask Weather" (in the menu "Mask source"): a mask derived from a
// planet heightmap (latitude, altitude, slope and cavity, each through its own curve and folded in by
// its own operator), remapped and combined with a background mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// How each weather term is folded into the mask built so far.
enum class Multi_Mask_Blending : u8 {
    Alpha = 0,
    Multiply = 1,
    Min = 2,
    Max = 3,
    Saturate_Add_Sub = 4,
    Saturate_Add = 5,
    Saturate_Sub = 6,
};
CORE_ENUM(Multi_Mask_Blending, Alpha, Multiply, Min, Max, Saturate_Add_Sub, Saturate_Add, Saturate_Sub);

struct Node_Planet_Mask_Weather {
    Node node;
    f64 warp_amplitude = 0;         // %
    graph::Min_Max_Float in_range{};  // meters
    bool offset_by_water = false;
    Multi_Mask_Blending height_blending = Multi_Mask_Blending::Alpha;
    f64 height_intensity = 0;
    Multi_Mask_Blending slope_blending = Multi_Mask_Blending::Alpha;
    f64 slope_intensity = 0;
    Multi_Mask_Blending curvature_blending = Multi_Mask_Blending::Alpha;
    f64 curvature_intensity = 0;
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Planet_Mask_Weather, node, warp_amplitude, in_range, offset_by_water, height_blending,
            height_intensity, slope_blending, slope_intensity, curvature_blending, curvature_intensity,
            input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_planet_mask_weather_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Planet_Mask_Weather> = build_node_planet_mask_weather_info;

}  // namespace relvyn::nodes
