#pragma once
// The node type "Mipgen" (in no menu): a low-resolution view of its input, the average, minimum or
// maximum over blocks of 2^k × 2^k texels, stretched back to full resolution.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// Which statistic of each block Mipgen outputs.
enum class Mip_Output_Mode : u8 { Average = 0, Minimum = 1, Maximum = 2 };
CORE_ENUM(Mip_Output_Mode, Average, Minimum, Maximum);

struct Node_Heightmap_Mipgen {
    Node node;
    graph::Integer mip_level{};  // k: blocks of 2^k × 2^k input texels; 0 passes the input through
    Mip_Output_Mode mip_output = Mip_Output_Mode::Average;
};
CORE_RECORD(Node_Heightmap_Mipgen, node, mip_level, mip_output);

void build_node_heightmap_mipgen_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Mipgen> = build_node_heightmap_mipgen_info;

}  // namespace relvyn::nodes
