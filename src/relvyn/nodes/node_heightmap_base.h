#pragma once
// The record of the node type "Base" (in the menu "Height source"). The type's parameter fields follow
// the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Base {
    Node node;
};
CORE_RECORD(Node_Heightmap_Base, node);

}  // namespace relvyn::nodes
