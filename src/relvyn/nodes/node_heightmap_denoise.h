#pragma once
// The record of the node type "Denoise" (in the menu "Height modifier"). The type's parameter fields
// follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Denoise {
    Node node;
};
CORE_RECORD(Node_Heightmap_Denoise, node);

}  // namespace relvyn::nodes
