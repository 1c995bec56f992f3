#pragma once
// The record of the node type "Fast Erosion" (in the menu "Height modifier"): carves erosion gullies
// with brush strokes that follow the slope, one octave of strokes per Main-stage run, without
// simulating water. Terrains only. The type's parameter fields follow the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Fast_Erosion {
    Node node;
    graph::Integer iterations{};  // number of octaves
    f64 seed = 0;
    f64 initial_size = 0;  // cell size of the first octave, fraction of the terrain
    f64 size_scale_per_iteration = 0;
    f64 initial_intensity = 0;
    f64 intensity_randomization = 0;
    f64 intensity_scale_per_iteration = 0;
    f64 stroke_density = 0;
    f64 stroke_density_scale_per_iteration = 0;
    f64 intensity_mask = 0;
    f64 carving_shape = 0;
    f64 length_shaping = 0;
    f64 warp_amplitude = 0;
    f64 rotation_randomization = 0;
    f64 scale = 0;
    f64 scale_randomization = 0;
    f64 width_scale = 0;
    f64 width_scale_randomization = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Fast_Erosion, node, iterations, seed, initial_size, size_scale_per_iteration,
            initial_intensity, intensity_randomization, intensity_scale_per_iteration, stroke_density,
            stroke_density_scale_per_iteration, intensity_mask, carving_shape, length_shaping, warp_amplitude,
            rotation_randomization, scale, scale_randomization, width_scale, width_scale_randomization, blending,
            blending_mode, soft_radius);

void build_node_heightmap_fast_erosion_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Fast_Erosion> =
    build_node_heightmap_fast_erosion_info;

}  // namespace relvyn::nodes
