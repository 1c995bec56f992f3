#pragma once
// The node UI registry of the application: every node type's icon and colour, the add-node menu's
// categories and the icons that follow a node's mode. Filled once at start-up, right after the node
// types are registered, and read-only from then on (main thread).
#include <string_view>

#include "core/context.h"
#include "qui/graph/node_ui.h"

namespace graph {
struct Node;
}

namespace relvyn {

inline constexpr usize NODE_UI_REGISTRY_CAPACITY = 198;  // room for every entry without growing

extern qui::graph::Node_UI_Registry node_ui_registry;

// Inserts the entries of the 87 node types (an entry already present is replaced), points `categories`
// at the node menu's twelve records and sets `get_variant_icon` to `node_variant_icon_name`.
void init_ui_node_registry();

// The icon base name the node's current mode calls for: by the filter type of a Mask Filter node, the
// blend mode of a Blend Mask node and the shape of a Shape heightmap node; empty for any other node, for
// a mode that has no icon of its own and for a value outside its enumeration. Reads only the node; the
// result is constant text.
std::string_view node_variant_icon_name(const qui::graph::Node_UI_Registry* registry, const graph::Node* node,
                                        core::Allocator allocator);

}  // namespace relvyn
