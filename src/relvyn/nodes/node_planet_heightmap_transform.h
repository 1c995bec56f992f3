#pragma once
// The record of the node type "Planet Transform" (in the menu "Height modifier"). The type's parameter
// fields follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Planet_Heightmap_Transform {
    Node node;
};
CORE_RECORD(Node_Planet_Heightmap_Transform, node);

}  // namespace relvyn::nodes
