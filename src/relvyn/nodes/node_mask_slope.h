#pragma once
// The record of the node type "Mask Slope" (in the menu "Mask source"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Mask_Slope {
    Node node;
};
CORE_RECORD(Node_Mask_Slope, node);

}  // namespace relvyn::nodes
