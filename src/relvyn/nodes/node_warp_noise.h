#pragma once
// The node type "Warp Noise" (in the menu "Domain warping"): a warp field drawn from noise, a
// direction and a length per texel, optionally rotated and pulled towards a global bias. "Planet
// Warp Noise" is its planet twin and shares its descriptor builder.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Warp_Noise {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 rotation_folding = 0;    // %
    f64 scale = 0;               // meters
    f64 anisotropy = 0;
    f64 amplitude_meters = 0;
    f64 amplitude_modulation = 0;
    f64 warp_amplitude = 0;
    f64 seed = 0;
    graph::Min_Max_Float octaves{};
    Noise_type_primary noise_type_1 = Noise_type_primary::Perlin;
    Voronoi_Distance voronoi_distance_type = Voronoi_Distance::Square_euclidian;
    Voronoi_Result voronoi_result = Voronoi_Result::F1;
    f64 voronoi_ramp = 0;
    f64 roughness = 0;
    f64 roughness_modulation = 0;
    f64 warp_rotation = 0;
    f64 warp_rotation_modulation = 0;
    f64 bias_orientation = 0;
    f64 bias_intensity = 0;
    f64 bias_amplitude = 0;
    f64 bias_amplitude_modulation = 0;
};
CORE_RECORD(Node_Warp_Noise, node, position, rotation, rotation_pivot, rotation_folding, scale, anisotropy,
            amplitude_meters, amplitude_modulation, warp_amplitude, seed, octaves, noise_type_1, voronoi_distance_type,
            voronoi_result, voronoi_ramp, roughness, roughness_modulation, warp_rotation, warp_rotation_modulation,
            bias_orientation, bias_intensity, bias_amplitude, bias_amplitude_modulation);

void build_node_warp_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Warp_Noise> = build_node_warp_noise_info;

// The descriptor of Warp Noise (`planet` false) or of its twin Planet Warp Noise (`planet` true).
void build_warp_noise_info(Node_Info* out, bool planet);

}  // namespace relvyn::nodes
