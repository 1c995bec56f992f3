#pragma once
// Editing procedures over the selected nodes of the graph editor: the layered left-to-right layout
// ("auto-arrange"), wiring the selection left to right ("autolink"), removing the links among it
// ("unlink") and the test whether any two selected nodes are linked.
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "core/types.h"
#include "graph/graph.h"
#include "qui/graph/editor.h"

namespace qui::graph {

// The vertical gap between the nodes of a column and the horizontal gap between columns (graph units).
inline constexpr f64 arrange_node_gap = 16.0;
inline constexpr f64 arrange_column_gap = 28.0;
// The margin a refitted group keeps around its nodes (graph units), plus the header height above.
inline constexpr f64 arrange_group_margin = 12.0;
// Arranging reads a position component beyond this many graph units as this limit (and one that is not
// finite as 0): within it doubles still resolve fractions of a unit, so the gaps hold, and no sum or
// difference of a run comes near overflowing.
inline constexpr f64 arrange_position_limit = 1e15;

using Node_Depths = std::unordered_map<::graph::Node*, i64>;
using Node_Set = std::unordered_set<const ::graph::Node*>;

// Records `depth` for the node when it exceeds the stored one and walks upstream inside `arranged`, one
// deeper per link. A node whose stored depth is already at least `depth` is not walked again, so stacked
// diamonds cost one walk per depth increase instead of one per path.
void set_depth(Node_Depths& depths, ::graph::Node* node, i64 depth, const Node_Set& arranged);

// Lays the selected nodes out as columns by data flow (sinks right), keeping their centroid, then refits
// every selected group around the nodes that lay inside it before the move. `header_height` is the style
// size Height, used as graph units above a refitted group's topmost node.
void auto_arrange(Graph_Editor_State& state, f64 header_height);

// The recursive step of autolink: offers each output of `node` to every node of `sorted` whose left edge
// lies right of 70 % of `node`'s width, then walks on from that node.
void traverse(Graph_Editor_State& state, ::graph::Node* node, std::span<::graph::Node* const> sorted,
              Node_Set& visited);

// Links the nodes left to right by their positions; existing links stay, refused pairs are skipped.
void autolink_nodes(Graph_Editor_State& state, std::span<::graph::Node* const> selected);

// Removes every link whose both ends belong to nodes of `selected`.
void unlink_nodes(std::span<::graph::Node* const> selected);

// Whether any link joins two nodes of `selected`.
bool are_any_nodes_directly_linked(std::span<::graph::Node* const> selected);

}  // namespace qui::graph
