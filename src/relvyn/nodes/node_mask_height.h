#pragma once
// The record of the node type "Mask Height" (in the menu "Mask source"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Mask_Height {
    Node node;
};
CORE_RECORD(Node_Mask_Height, node);

}  // namespace relvyn::nodes
