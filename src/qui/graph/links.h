#pragma once
// Procedures around links that the graph editor shares: the group colour table, the curve of one link,
// linking one pin to every fitting pin of a list of nodes ("Link Selected"), and the upstream test that
// autolink asks for every pair of pins.
#include <array>
#include <span>

#include "core/types.h"
#include "graph/graph.h"
#include "qui/graph/editor.h"
#include "qui/style.h"

namespace qui::graph {

// The group colours by `Group::color_idx`; entry 0 stands for the style colour Group_Header (its value
// here is unused), and so does every index outside 1..9.
inline constexpr std::array<Color, 10> GROUP_COLORS = {{
    {0, 0, 0, 0},
    {34, 44, 99, 255},
    {53, 37, 93, 255},
    {106, 31, 55, 255},
    {74, 46, 37, 255},
    {76, 57, 25, 255},
    {70, 65, 20, 255},
    {31, 71, 32, 255},
    {24, 67, 63, 255},
    {16, 52, 56, 255},
}};

// The colour a group of `color_idx` is drawn in.
Color group_color(const Style& style, i64 color_idx);

// The colour a link is drawn in: opaque colours as they are; a translucent one made opaque and darker
// (each channel x alpha / 255, rounded); alpha 0 stays transparent (nothing is drawn).
Color opaque_link_color(Color color);

// Draws the curve of a link from the right middle of `from` to the left middle of `to`: 33 points of the
// cubic Bezier through the toolkit's link control points, max(1, ceil(view scale)) x style scale pixels
// wide. Returns the two end points; with alpha 0 nothing is drawn.
std::array<Int2, 2> draw_link(Graph_Editor_State& state, Context& ctx, Rect from, Rect to, Color color);

// "Link Selected": links `pin` to every pin of the nodes that may take it (an output pin to their inputs,
// an input pin to their outputs), in node and pin order, one-link limits applied; refused pairs are
// skipped silently. A singleton input thus gets only the first output that fits.
void link_pin_to_nodes(::graph::Registry* registry, ::graph::Any_Pin_Ptr pin, std::span<::graph::Node* const> nodes);

// True when `output` feeds `node` directly or through any chain of upstream nodes. Each node is visited
// once, so graphs full of diamonds answer in linear time.
bool is_pin_upstream_of_node(const ::graph::Output_Pin* output, const ::graph::Node* node);

}  // namespace qui::graph
