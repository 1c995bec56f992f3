#pragma once
// The record of the node type "Tile Color" (in the menu "Color"). The type's parameter fields follow
// the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Color_Tileable {
    Node node;
};
CORE_RECORD(Node_Color_Tileable, node);

}  // namespace relvyn::nodes
