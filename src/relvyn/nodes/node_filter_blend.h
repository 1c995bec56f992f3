#pragma once
// The record of the node type "Blend Terrain" (in the menu "Filters"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Filter_Blend {
    Node node;
};
CORE_RECORD(Node_Filter_Blend, node);

}  // namespace relvyn::nodes
