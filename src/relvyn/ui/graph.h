#pragma once
// The node-graph editor's per-frame procedure and, until the graph panel has its header, the bare panel
// body that fills the main window's graph slot.
#include <string_view>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "relvyn/ui/main.h"

namespace relvyn::ui_graph {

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

}  // namespace relvyn
