#pragma once
// The node type "Mask Noise" (in the menu "Mask source"): layered noise placed, rotated, scaled, stretched
// and warped, remapped, optionally quantized and merged with a background mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Noise {
    Node node;
    f64 position[2] = {};          // meters
    f64 rotation = 0;              // degrees
    f64 rotation_pivot[2] = {};    // meters
    f64 scale = 0;                 // meters
    f64 anisotropy = 0;            // percent
    f64 amplitude_modulation = 0;  // percent
    f64 warp_amplitude = 0;        // percent
    f64 seed = 0;
    graph::Min_Max_Float octaves{};  // first and last octave
    Noise_type_primary noise_type_1 = Noise_type_primary::Perlin;
    Voronoi_Distance voronoi_distance_type = Voronoi_Distance::Square_euclidian;
    Voronoi_Result voronoi_result = Voronoi_Result::F1;
    f64 voronoi_ramp = 0;  // percent
    Noise_type_secondary noise_type_2 = Noise_type_secondary::Fractional_brownian_motion;
    f64 roughness = 0;             // percent
    f64 roughness_modulation = 0;  // percent
    bool quantize = false;
    graph::Integer quantize_levels{};
    f64 quantize_adjust = 0;                                       // bias added before quantization
    f64 blending_ramp = 0;                                         // percent
    f64 blending_ramp_modulation = 0;                              // percent
    Mask_Blending input_mask_operation = Mask_Blending::Multiply;  // background (first) op new mask
    f64 input_mask_smoothness = 0;                                 // smoothing width of the smooth operators, percent
    f64 input_mask_intensity = 0;  // how far the result moves from the background, percent
};
CORE_RECORD(Node_Mask_Noise, node, position, rotation, rotation_pivot, scale, anisotropy, amplitude_modulation,
            warp_amplitude, seed, octaves, noise_type_1, voronoi_distance_type, voronoi_result, voronoi_ramp,
            noise_type_2, roughness, roughness_modulation, quantize, quantize_levels, quantize_adjust, blending_ramp,
            blending_ramp_modulation, input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_noise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Noise> = build_node_mask_noise_info;

}  // namespace relvyn::nodes
