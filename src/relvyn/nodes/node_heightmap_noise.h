#pragma once
// The node type "Noise" (in the menu "Height source"): a heightmap filled with a fractal noise of the
// noise library, placed, rotated, stretched and warped in the plane, shaped by three curves and
// modulated per texel by an optional mask. "Planet Noise" is its planet twin and shares its
// descriptor builder.
#include <string>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Noise {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters: one lattice cell of the first octave
    f64 amplitude = 0;           // %: height relative to the scale
    f64 amplitude_modulation = 0;
    f64 anisotropy = 0;
    f64 warp_amplitude = 0;
    f64 seed = 0;
    graph::Min_Max_Float octaves{};  // first and last octave, fractional
    Noise_type_primary noise_type_1 = Noise_type_primary::Perlin;
    Voronoi_Distance voronoi_distance_type = Voronoi_Distance::Square_euclidian;
    Voronoi_Result voronoi_result = Voronoi_Result::F1;
    f64 voronoi_ramp = 0;
    Noise_type_secondary noise_type_2 = Noise_type_secondary::Fractional_brownian_motion;
    f64 blending_ramp = 0;
    f64 blending_ramp_modulation = 0;
    f64 roughness = 0;
    f64 roughness_modulation = 0;
    f64 offset = 0;
    f64 offset_modulation = 0;
};
CORE_RECORD(Node_Heightmap_Noise, node, position, rotation, rotation_pivot, scale, amplitude, amplitude_modulation,
            anisotropy, warp_amplitude, seed, octaves, noise_type_1, voronoi_distance_type, voronoi_result,
            voronoi_ramp, noise_type_2, blending_ramp, blending_ramp_modulation, roughness, roughness_modulation,
            offset, offset_modulation);

void build_node_heightmap_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Noise> = build_node_heightmap_noise_info;

// The descriptor of Noise (`planet` false) or of its twin Planet Noise (`planet` true).
void build_noise_info(Node_Info* out, bool planet);

// The rows the noise node types share at the head of their "Noise" tab: `seed`, `octaves`,
// `noise_type_1`, then `voronoi_distance_type` and `voronoi_result` for the Voronoi kind and
// `voronoi_ramp` for the polka-dot and spiked kinds. `noise_type_1` is the value of either primary
// noise kind (the plane and the 3D kinds share their first five values).
void append_noise_kind_rows(u8 noise_type_1, std::vector<std::string>* res);

}  // namespace relvyn::nodes
