#pragma once
// The node type "Planet Noise" (in the menu "Height source"): the planet twin of "Noise", the same
// controls evaluated with the 3D noises at the points of the planet's sphere. Its descriptor is
// built by the Noise builder (node_heightmap_noise.h).
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Planet_Heightmap_Noise {
    Node node;
    f64 position[3] = {};  // %: a point of space, in planet radii
    f64 rotation[3] = {};  // degrees about x, y and z
    f64 scale = 0;         // %
    f64 amplitude = 0;     // %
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
    f64 offset = 0;  // %
    f64 offset_modulation = 0;
};
CORE_RECORD(Node_Planet_Heightmap_Noise, node, position, rotation, scale, amplitude, amplitude_modulation,
            warp_amplitude, seed, octaves, noise_type_1, voronoi_distance_type, voronoi_result, voronoi_ramp,
            noise_type_2, blending_ramp, blending_ramp_modulation, roughness, roughness_modulation, offset,
            offset_modulation);

void build_node_planet_heightmap_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Planet_Heightmap_Noise> =
    build_node_planet_heightmap_noise_info;

}  // namespace relvyn::nodes
