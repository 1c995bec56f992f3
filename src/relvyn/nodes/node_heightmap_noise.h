#pragma once
// The record of the node type "Noise" (in the menu "Height source"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Noise {
    Node node;
};
CORE_RECORD(Node_Heightmap_Noise, node);

}  // namespace relvyn::nodes
