// The node header's toggles: the enable switch's Ctrl and Shift rules and the current-node request.
#include "core/context.h"
#include "qui/graph/editor.h"
#include "relvyn/ui/graph.h"

namespace relvyn::ui_graph {

void apply_enable_toggle(qui::graph::Graph_Editor_State& state, ::graph::Node* node, qui::Modifier_Set modifiers) {
    if (!node) return;
    if (modifiers == qui::Modifier_Set{qui::Modifier_Key::Ctrl}) {
        for (::graph::Node* n : qui::graph::get_selected_items_of_type<::graph::Node>(state))
            if (n->info && n->info->toggleable) n->on = node->on;
    } else if (modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift} && state.graph) {
        const core::Type type = node->info ? node->info->type : nullptr;
        bool all_on = true;
        for (const ::graph::Node* n : state.graph->nodes)
            if (n != node && n->info && n->info->type == type && !n->on) all_on = false;
        for (::graph::Node* n : state.graph->nodes)
            if (n != node && n->info && n->info->type == type) n->on = !all_on;
        node->on = true;
    }
}

void request_current_node(qui::graph::Graph_Editor_Context& context, ::graph::Node* node, bool is_current) {
    // Read by the graph panel in the same frame, like the export request: the frame's temporary memory
    // holds it, so nothing is left to free.
    auto** list = static_cast<::graph::Node**>(
        core::mem_alloc(sizeof(::graph::Node*), alignof(::graph::Node*), core::context().temp_allocator));
    if (!list) return;
    list[0] = is_current ? nullptr : node;
    context.request_kind = 4;
    context.request_type = node && node->info ? node->info->type : nullptr;
    context.request_nodes = list;
    context.request_count = 1;
}

}  // namespace relvyn::ui_graph
