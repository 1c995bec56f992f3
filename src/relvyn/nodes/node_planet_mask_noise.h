#pragma once
// The record of the node type "Planet Mask Noise" (in the menu "Mask source"): a 3D fractal noise on
// the sphere, shifted by a latitude curve, remapped and combined with a background mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Planet_Mask_Noise {
    Node node;
    f64 position[3] = {};  // meters
    f64 rotation[3] = {};  // °
    f64 scale = 0;         // %
    f64 amplitude_modulation = 0;
    f64 warp_amplitude = 0;
    f64 seed = 0;
    graph::Min_Max_Float octaves{};
    Noise_3D_type_primary noise_type_1 = Noise_3D_type_primary::Perlin;
    Voronoi_Distance voronoi_distance_type = Voronoi_Distance::Square_euclidian;
    Voronoi_Result voronoi_result = Voronoi_Result::F1;
    f64 voronoi_ramp = 0;
    Noise_type_secondary noise_type_2 = Noise_type_secondary::Fractional_brownian_motion;
    f64 blending_ramp = 0;
    f64 blending_ramp_modulation = 0;
    f64 roughness = 0;
    f64 roughness_modulation = 0;
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Planet_Mask_Noise, node, position, rotation, scale, amplitude_modulation, warp_amplitude, seed,
            octaves, noise_type_1, voronoi_distance_type, voronoi_result, voronoi_ramp, noise_type_2, blending_ramp,
            blending_ramp_modulation, roughness, roughness_modulation, input_mask_operation, input_mask_smoothness,
            input_mask_intensity);

void build_node_planet_mask_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Planet_Mask_Noise> = build_node_planet_mask_noise_info;

}  // namespace relvyn::nodes
