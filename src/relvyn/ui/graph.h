#pragma once
// The node-graph editor's per-frame procedure and, until the graph panel has its header, the bare panel
// body that fills the main window's graph slot.
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "relvyn/ui/main.h"

namespace relvyn::ui_graph {

// ---- Notes and groups ------------------------------------------------------------------------------------

// Draws every note of the state's graph in list order and registers it with the selection: its markup
// text clipped to its cached rect, the corner handles, a faint dashed outline under the pointer and an
// accent one when selected; a double click asks for the note editor.
void notes_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// Draws every group in list order: the header button (the group's selection target), the tinted body and
// frame in its colour (accent when selected), the corner handles; a press on the header sets the menu and
// pressed group, a double click asks for the comment editor and consumes the press.
void groups_pass(qui::Context& ctx, qui::graph::Graph_Editor_State& state);

// ---- Node toggles ----------------------------------------------------------------------------------------

// After the enable toggle of `node` flipped its `on`: with exactly Ctrl every selected node of a
// toggleable type takes the node's value; with exactly Shift the other nodes of its type all switch off
// when all were on, else all switch on, and the node ends on; with anything else only the node changed.
void apply_enable_toggle(qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Modifier_Set modifiers);

// The current-node toggle of `node` was clicked: request kind 4 for the node's type with a one-element
// list, taken from the frame's temporary memory, holding the node, or a null entry when the node already
// was the current one (the click clears the current node).
void request_current_node(qui::graph::Graph_Editor_Context& context, ::graph::Node* node, bool is_current);

// The title and body of a node's tooltip: the type's label and description, or for a node disabled by
// its type's instance limit "Disabled Node" and the notice, with the hint on "Enable" when enabling it
// would stay within the limit (fewer enabled nodes of the type in `graph` than the limit, or a limit
// of 1).
struct Node_Tooltip_Texts {
    std::string title;
    std::string body;
};
Node_Tooltip_Texts node_tooltip_texts(const ::graph::Graph_Context* graph, const ::graph::Node* node);

// ---- Pins ----------------------------------------------------------------------------------------------------

// The colour of a pin and of the links leaving it, by its texture types: Text_Dim for none, then the
// first of height, mask, colour and domain (flat or planet) it holds, else light grey.
qui::Color pin_color(const qui::Style& style, const ::graph::Pin* pin);

// The icon of a pin family (1 terrain, 2 planet, 3 either, anything else none).
std::string_view pin_icon_name(u8 family);

// Per channel trunc(a x (1 - f) + b x f).
qui::Color lerp_color(qui::Color a, qui::Color b, f64 f);

struct Pin_Warning {
    bool ok = true;
    std::string message;
};

// What an input pin warns about, with the families of `pin_soft_types`: a planet pin fed by terrain, a
// terrain pin fed by a planet, or a pin of several types whose family differs from the node's first
// linked input that takes both.
Pin_Warning get_pin_warning(const qui::graph::Graph_Editor_State& state, const ::graph::Input_Pin* pin);

// Whether the pin cannot end the link being dragged: a pin of the dragged pin's own kind always; with no
// drag never; otherwise when `check_link` refuses the pair with replacing allowed.
bool is_pin_blocked(const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin, bool is_output);

// The node's pin rows, every output then every input, inside the node rect `node_rect`; `header_width`
// is the node widget's header width. Each row is a control over the pin's cached rect: it selects the
// node or sets the preview output on a left press, starts link drags, unlinks on a double click, marks
// the drop target, fades or lights up during a drag and posts its tooltip or warning. True when a pin
// started a link drag in this call.
bool pin_rows(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Rect node_rect,
              i32 header_width);

// Draws and handles everything inside the graph panel for one frame: the node tree beside the canvas
// when shown, the canvas with its grid and items, then the zoom, the commands and the status hints.
// Results go to the request fields of `editor_context`.
void graph(qui::Context& ctx, ::graph::Graph_Context* graph_context, qui::graph::Graph_Editor_Context* editor_context,
           std::string_view search_text, bool search_active);

}  // namespace relvyn::ui_graph

namespace relvyn {

// The graph slot's body: the editor context of the current project and the application, the editor in
// the panel's cell, then the requests it made.
void ui_graph_panel_body(qui::Context& ctx, Panel_Tree* tree);

// The graph editor's selected node ids (kept between frames), which the node details panel reads.
std::vector<u64>& graph_selected_node_ids();

}  // namespace relvyn
