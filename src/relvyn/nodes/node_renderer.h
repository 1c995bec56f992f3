#pragma once
// The record of the node type "Renderer" (in the menu "Renderer"). The type's parameter fields follow
// the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Renderer {
    Node node;
};
CORE_RECORD(Node_Renderer, node);

}  // namespace relvyn::nodes
