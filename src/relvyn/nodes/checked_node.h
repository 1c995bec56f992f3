#pragma once
// The type check a node type's own procedures make before they touch their record: a node of another
// type is a programming error (the procedure sits in that type's descriptor only), reported to the
// graph model's assertion path, which stops the program; where the path returns (tests), the
// procedure does nothing.
#include <string>

#include "graph/graph.h"

namespace relvyn::nodes {

// The node's record of type T, or none after reporting "Type assertion failed: the node is not a <T>".
template <class T>
T* checked_node(graph::Node* node) {
    T* record = graph::node_as<T>(node);
    if (!record)
        graph::runtime_assertion("Type assertion failed: the node is not a " + std::string(core::type_of<T>()->name));
    return record;
}

}  // namespace relvyn::nodes
