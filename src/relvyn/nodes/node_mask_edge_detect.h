#pragma once
// The record of the node type "Mask Edge Detect" (in the menu "Mask modifier"). The type's parameter
// fields follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Mask_Edge_Detect {
    Node node;
};
CORE_RECORD(Node_Mask_Edge_Detect, node);

}  // namespace relvyn::nodes
