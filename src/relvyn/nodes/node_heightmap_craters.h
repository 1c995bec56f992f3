#pragma once
// The node type "Craters" (in the menu "Height modifier"): carves impact craters into a terrain, one
// crater per run of its Main stage, with rims, bowls, terraces, central peaks and ejecta trails, and a
// mask of rims, floors and ejecta.
#include <array>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Craters {
    Node node;
    graph::Integer craters_count{};          // Main-stage runs, one crater each
    std::array<f64, 2> crater_position{};    // metres from the terrain centre; used when the count is 1
    f64 crater_rotation = 0;                 // degrees added to the trail pattern
    f64 seed = 0;
    graph::Min_Max_Float craters_radius_range{};
    f64 craters_radius_distribution = 0;
    graph::Min_Max_Float craters_age_range{};
    f64 offset = 0;
    f64 warp_amplitude = 0;
    f64 craters_height = 0;
    f64 craters_height_attenuation = 0;
    f64 craters_depth = 0;
    f64 craters_inner_shape = 0;
    f64 craters_inner_shape_terrace = 0;
    f64 craters_central_peak_height = 0;
    f64 craters_central_peak_shape = 0;
    f64 craters_outer_shape = 0;
    f64 craters_shape_noise = 0;
    f64 craters_height_chaos = 0;
    f64 craters_height_chaos_scale = 0;
    f64 craters_trails = 0;
    f64 craters_trails_density = 0;
    f64 craters_trails_thickness = 0;
    f64 craters_trails_len = 0;
    f64 craters_trails_roughness = 0;
    f64 craters_mask_floor = 0;
    f64 craters_mask_ejecta = 0;
    f64 craters_mask_rim = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Craters, node, craters_count, crater_position, crater_rotation, seed, craters_radius_range,
            craters_radius_distribution, craters_age_range, offset, warp_amplitude, craters_height,
            craters_height_attenuation, craters_depth, craters_inner_shape, craters_inner_shape_terrace,
            craters_central_peak_height, craters_central_peak_shape, craters_outer_shape, craters_shape_noise,
            craters_height_chaos, craters_height_chaos_scale, craters_trails, craters_trails_density,
            craters_trails_thickness, craters_trails_len, craters_trails_roughness, craters_mask_floor,
            craters_mask_ejecta, craters_mask_rim, blending, blending_mode, soft_radius);

void build_node_heightmap_craters_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Craters> = build_node_heightmap_craters_info;

}  // namespace relvyn::nodes
