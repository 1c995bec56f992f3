#pragma once
// The record of the node type "Dent" (in the menu "Height modifier"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Dent {
    Node node;
};
CORE_RECORD(Node_Heightmap_Dent, node);

}  // namespace relvyn::nodes
