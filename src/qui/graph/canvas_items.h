#pragma once
// Pieces of the graph canvas's item passes that do not depend on the node types: the corner handles that
// resize groups and notes, and the set of items a drag of the selection moves.
#include <array>
#include <vector>

#include "core/types.h"
#include "graph/graph.h"
#include "qui/graph/editor.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui::graph {

// One corner handle: where it sits on the item's grown rect, how the item's position follows a change of
// size (so the opposite corner stays put), the direction the pointer grows the size, and its cursor.
struct Resize_Handle {
    Anchor anchor = Anchor::Bottom_Right;
    std::array<f64, 2> pos_factor{};
    std::array<f64, 2> size_factor{};
    Mouse_Cursor cursor = Mouse_Cursor::Default;
};

inline constexpr std::array<Resize_Handle, 4> RESIZE_HANDLES = {{
    {Anchor::Bottom_Right, {0, 0}, {1, 1}, Mouse_Cursor::Nwse_Resize},
    {Anchor::Bottom_Left, {1, 0}, {-1, 1}, Mouse_Cursor::Nesw_Resize},
    {Anchor::Top_Right, {0, 1}, {1, -1}, Mouse_Cursor::Nesw_Resize},
    {Anchor::Top_Left, {1, 1}, {-1, -1}, Mouse_Cursor::Nwse_Resize},
}};

// The smallest width and height a group or note is resized to (graph units).
inline constexpr f64 min_item_size = 60.0;

// The item's size from the size at the press and the pointer's motion since (pixels) at the view scale,
// each axis at least `min_item_size`; the position moves so that the corner opposite the handle stays.
void resize_item(std::array<f64, 2>& pos, std::array<f64, 2>& size, std::array<f64, 2> start_size, Int2 delta,
                 const Resize_Handle& handle, f64 view_scale);

// The four resize handles "#resize_handle0".."3" (16 units square, on the item's rect grown by a third of
// that) on the current id stack: the cursor of a hovered or active handle, the size at activation kept in
// the toolkit's active-input value, the resize while held. Nothing in a frame with a button release.
// True when a handle is hovered or active.
bool resize_handles(Context& ctx, const Graph_Editor_State& state, Rect rect, std::array<f64, 2>& pos,
                    std::array<f64, 2>& size);

// The graph's nodes by ascending z-index; nodes of equal z-index keep their list order, so pictures and
// tests repeat. Later nodes are drawn above earlier ones.
std::vector<::graph::Node*> nodes_in_stacking_order(const ::graph::Graph_Context& graph);

// Puts the node above every other: the graph's highest z-index grows by one and becomes the node's.
void bring_to_front(::graph::Graph_Context& graph, ::graph::Node* node);

// The outline of a node: Accent when selected; otherwise Error for a disabled node, 0.7 Background +
// 0.3 Accent (per channel, truncated) for a hovered one, else Background.
Color node_frame_color(const Style& style, bool selected, bool hovered, bool disabled);

// Refills `drag_set` at the start of a drag: the selected nodes; every selected group and every group
// lying wholly inside one of them, each with the nodes and notes lying wholly inside it; the selected
// notes. Containment is by the cached rects, so nesting depth does not matter.
void start_drag_set(Graph_Editor_State& state);

// Moves every item of `drag_set` (nodes, groups and notes alike) by the pointer's motion `delta` (pixels)
// at the view scale.
void move_drag_set(Graph_Editor_State& state, Int2 delta);

}  // namespace qui::graph
