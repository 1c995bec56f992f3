#pragma once
// The node type "Base" (in the menu "Height source"): a terrain's overall shape, chosen among six
// generators (each a specialization of its technique), with an added fine relief and a fade towards
// the terrain's edges.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// The shape generator; its value is also the index of the technique's specialization.
enum class Heightmap_Preset : u8 { Base = 0, Cliff = 1, Crevasse = 2, Island = 3, Mountain_ridge = 4, Undulations = 5 };
CORE_ENUM(Heightmap_Preset, Base, Cliff, Crevasse, Island, Mountain_ridge, Undulations);

struct Node_Heightmap_Base {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 amplitude = 0;           // %: height relative to the scale
    f64 warp_amplitude = 0;
    f64 offset = 0;  // meters, added last
    f64 fade_to_edge_distance = 0;
    f64 ground_relief_amplitude = 0;
    f64 ground_relief_scale = 0;
    f64 ground_relief_details = 0;  // octave count
    f64 ground_relief_roughness = 0;
    Heightmap_Preset preset = Heightmap_Preset::Base;
    f64 chaos = 0;
    f64 chaos_scale = 0;
    f64 chaos_seed = 0;  // on no tab; Cliff and Crevasse read it
    f64 width = 0;
    f64 details = 0;
    f64 seed = 0;
    f64 smoothness = 0;
    f64 tangent_chaos_scale = 0;
    f64 steepness = 0;
};
CORE_RECORD(Node_Heightmap_Base, node, position, rotation, rotation_pivot, scale, amplitude, warp_amplitude, offset,
            fade_to_edge_distance, ground_relief_amplitude, ground_relief_scale, ground_relief_details,
            ground_relief_roughness, preset, chaos, chaos_scale, chaos_seed, width, details, seed, smoothness,
            tangent_chaos_scale, steepness);

void build_node_heightmap_base_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Base> = build_node_heightmap_base_info;

}  // namespace relvyn::nodes
