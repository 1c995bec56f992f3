// The node header's toggles: the enable switch's Ctrl and Shift rules and the current-node request.
#include "core/context.h"
#include "qui/graph/editor.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

// Ctrl copies this node's present state to the selected nodes, so node->on must hold its new value
// before the call. Shift switches between this node alone and all nodes of its type. Other
// modifier sets change nothing.
void apply_enable_toggle(qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Modifier_Set modifiers) {
    if (!node) return;
    if (modifiers == qui::Modifier_Set{qui::Modifier_Key::Ctrl}) {
        for (::graph::Node* n : qui::graph::get_selected_items_of_type<::graph::Node>(state))
            if (n->info && n->info->toggleable) n->on = node->on;
    } else if (modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift} && state.graph) {
        const core::Type type = node->info ? node->info->type : nullptr;
        // Looks only at the other nodes of the type. With others on, on, off, all are turned on;
        // with all three on, they are turned off and this node stays on alone.
        bool all_on = true;
        for (const ::graph::Node* n : state.graph->nodes)
            if (n != node && n->info && n->info->type == type && !n->on) all_on = false;
        for (::graph::Node* n : state.graph->nodes)
            if (n != node && n->info && n->info->type == type) n->on = !all_on;
        node->on = true;
    }
}

// Asks for the node to become current, or for the default when it already is. The panel reads the
// null entry as a return to the project's default camera.
void request_current_node(qui::graph::Graph_Editor_Context& context, ::graph::Node* node, bool is_current) {
    // Read by the graph panel in the same frame, like the export request: the frame's temporary memory
    // holds it, so nothing is left to free.
    auto** list = static_cast<::graph::Node**>(
        core::mem_alloc(sizeof(::graph::Node*), alignof(::graph::Node*), core::context().temp_allocator));
    // Without memory the context keeps whatever request it had.
    if (!list) return;
    list[0] = is_current ? nullptr : node;
    context.request_kind = 4;
    context.request_type = node && node->info ? node->info->type : nullptr;
    context.request_nodes = list;
    context.request_count = 1;
}

// A disabled node gets the reason and, where it applies, the way to enable it.
Node_Tooltip_Texts node_tooltip_texts(const ::graph::Graph_Context* graph, const ::graph::Node* node) {
    if (!node || !node->info) return {};
    const ::graph::Node_Info_Base& info = *node->info;
    if (!node->disabled) return {info.label, info.description};
    std::string body = "This node has been disabled as it exceeds the maximum number of instances allowed for this node type.";
    i64 enabled = 0;
    if (graph)
        for (const ::graph::Node* n : graph->nodes)
            if (!n->disabled && n->info && n->info->type == info.type) ++enabled;
    // With a maximum of 4 and 3 enabled there is room for one more. A maximum of 1 gets the hint
    // even when another node holds the place.
    if (enabled < info.max_instances || info.max_instances == 1)
        body += " The node can be enabled by right clicking it and selecting the \"Enable\" option";
    return {"Disabled Node", body};
}

}  // namespace relvyn::ui_graph
