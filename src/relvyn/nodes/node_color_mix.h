#pragma once
// The record of the node type "Color Mix" (in the menu "Color"). The type's parameter fields follow
// the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Color_Mix {
    Node node;
};
CORE_RECORD(Node_Color_Mix, node);

}  // namespace relvyn::nodes
