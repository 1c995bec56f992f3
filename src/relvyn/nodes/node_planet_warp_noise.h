#pragma once
// The record of the node type "Planet Warp Noise" (in the menu "Domain warping"). The type's parameter
// fields follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Planet_Warp_Noise {
    Node node;
};
CORE_RECORD(Node_Planet_Warp_Noise, node);

}  // namespace relvyn::nodes
