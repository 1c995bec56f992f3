#pragma once
// The record of the node type "Export Mesh" (in the menu "Export"). The type's parameter fields follow
// the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Export_Mesh {
    Node node;
};
CORE_RECORD(Node_Export_Mesh, node);

}  // namespace relvyn::nodes
