#pragma once
// The record of the node type "Mipgen" (in no menu). The type's parameter fields follow the terrain
// node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Mipgen {
    Node node;
};
CORE_RECORD(Node_Heightmap_Mipgen, node);

}  // namespace relvyn::nodes
