#pragma once
// The record of the node type "Tile Mask" (in the menu "Mask modifier"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Mask_Tileable {
    Node node;
};
CORE_RECORD(Node_Mask_Tileable, node);

}  // namespace relvyn::nodes
