#pragma once
// The node type "Planet Warp Noise" (in the menu "Domain warping"): the planet twin of "Warp Noise",
// three 3D noise channels giving two angles and a length of a displacement on the sphere. Its
// descriptor is built by the Warp Noise builder (node_warp_noise.h).
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Planet_Warp_Noise {
    Node node;
    f64 position[3] = {};
    f64 rotation[3] = {};  // degrees about x, y and z
    f64 scale = 0;         // %
    f64 amplitude = 0;     // %: relative to the scale
    f64 amplitude_modulation = 0;
    f64 warp_amplitude = 0;
    f64 seed = 0;
    graph::Min_Max_Float octaves{};
    Noise_3D_type_primary noise_type_1 = Noise_3D_type_primary::Perlin;
    Voronoi_Distance voronoi_distance_type = Voronoi_Distance::Square_euclidian;
    Voronoi_Result voronoi_result = Voronoi_Result::F1;
    f64 voronoi_ramp = 0;
    f64 roughness = 0;
    f64 roughness_modulation = 0;
    f64 warp_rotation = 0;
    f64 warp_rotation_modulation = 0;
};
CORE_RECORD(Node_Planet_Warp_Noise, node, position, rotation, scale, amplitude, amplitude_modulation, warp_amplitude,
            seed, octaves, noise_type_1, voronoi_distance_type, voronoi_result, voronoi_ramp, roughness,
            roughness_modulation, warp_rotation, warp_rotation_modulation);

void build_node_planet_warp_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Planet_Warp_Noise> = build_node_planet_warp_noise_info;

}  // namespace relvyn::nodes
