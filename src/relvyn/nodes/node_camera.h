#pragma once
// The record of the node type "Camera" (in the menu "Camera"). The type's parameter fields follow the
// terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Camera {
    Node node;
};
CORE_RECORD(Node_Camera, node);

}  // namespace relvyn::nodes
