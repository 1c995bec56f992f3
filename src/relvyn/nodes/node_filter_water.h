#pragma once
// The record of the node type "Filter Water" (in the menu "Filters"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Filter_Water {
    Node node;
};
CORE_RECORD(Node_Filter_Water, node);

}  // namespace relvyn::nodes
