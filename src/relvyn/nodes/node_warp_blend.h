#pragma once
// The record of the node type "Blend Warp" (in the menu "Domain warping"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Warp_Blend {
    Node node;
};
CORE_RECORD(Node_Warp_Blend, node);

}  // namespace relvyn::nodes
