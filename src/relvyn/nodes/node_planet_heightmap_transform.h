#pragma once
// The node type "Planet Transform" (in the menu "Height modifier"): places a flat terrain on a patch of
// a planet and blends it into the planet heightmap.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Planet_Heightmap_Transform {
    Node node;
    f64 azimuth = 0;    // degrees: centre of the patch
    f64 elevation = 0;  // degrees
    f64 rotation = 0;   // degrees about the patch centre
    f64 scale = 0;
    f64 vertical_scale = 0;
    f64 warp_intensity = 0;
    bool flip_h = false;
    bool flip_v = false;
    Blend_mode blend_mode = Blend_mode::Add;
    Soft_blend_type soft_type = Soft_blend_type::Inner;
    f64 blend_intensity = 0;
    f64 foreground_offset = 0;
    f64 background_offset = 0;
    f64 output_offset = 0;
    f64 soft_radius = 0;  // %
};
CORE_RECORD(Node_Planet_Heightmap_Transform, node, azimuth, elevation, rotation, scale, vertical_scale,
            warp_intensity, flip_h, flip_v, blend_mode, soft_type, blend_intensity, foreground_offset,
            background_offset, output_offset, soft_radius);

void build_node_planet_heightmap_transform_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Planet_Heightmap_Transform> =
    build_node_planet_heightmap_transform_info;

}  // namespace relvyn::nodes
