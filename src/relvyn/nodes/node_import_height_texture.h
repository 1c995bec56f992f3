#pragma once
// The record of the node type "Import Height Texture" (in the menu "Import"). The type's parameter
// fields follow the terrain node head, in the order of the type's descriptor.
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Import_Height_Texture {
    Node node;
};
CORE_RECORD(Node_Import_Height_Texture, node);

}  // namespace relvyn::nodes
