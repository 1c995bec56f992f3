#pragma once
// The tree of the graph's nodes beside the canvas: every node is a top-level row, a row expands into the
// nodes that feed its inputs; each row has a selection dot and a context menu, and rows are dragged to
// reorder the graph's node list itself.
#include <string_view>
#include <vector>

#include "core/types.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/editor.h"

namespace qui::graph {

// The whole list, drawn into the current layout (the tree panel) once per frame. Nodes deleted from a
// row's menu are removed after the list has ended, never while it walks the node list.
void graph_tree(Context& ctx, Graph_Editor_State& state, std::string_view search_text);

// One row at `depth` (0 for top-level rows) and, when it is expanded, the rows of the nodes feeding it.
// Returns the row's strip (the panel's visible width at the row's height), also left in the context's
// `last_rect` as the row's drag handle; a row filtered out by the search draws nothing and leaves an
// empty handle far above the window, which can be neither picked nor dropped on. A "Delete Node" chosen
// from the row's menu appends the node to `deleted`.
Rect graph_tree_node(Context& ctx, Graph_Editor_State& state, ::graph::Node* node, i64 depth,
                     std::string_view search, std::vector<::graph::Node*>& deleted);

}  // namespace qui::graph
