// The graph context: its nodes with z-order and the active node, comment groups, notes and walks.
#include <algorithm>

#include <fmt/format.h>

#include "graph/graph.h"

namespace graph {

namespace {

// Removes the item keeping the order of the others; an absent item is a programming error.
template <class T>
bool remove_item(std::vector<T*>* list, T* item, std::string_view what) {
    auto at = std::find(list->begin(), list->end(), item);
    // Linear search by pointer. The false result matters to the callers: they free the item only
    // after it was found and taken out of its list.
    if (at == list->end()) {
        runtime_assertion(fmt::format("{} ({}) is not in the graph", what, fmt::ptr(item)));
        return false;
    }
    list->erase(at);
    return true;
}

}  // namespace

Graph_Context* new_context(Registry* registry) {
    auto* ctx = new Graph_Context;
    ctx->registry = registry;
    return ctx;
}

void delete_context(Graph_Context* ctx) {
    if (!ctx) return;
    // Each removal erases from the context's own list, so the loops run over copies; iterating the
    // live list would use invalidated iterators.
    const std::vector<Node*> nodes = ctx->nodes;
    for (Node* n : nodes) remove_node(ctx, n);
    const std::vector<Group*> groups = ctx->groups;
    for (Group* g : groups) remove_group(ctx, g);
    const std::vector<Note*> notes = ctx->notes;
    for (Note* n : notes) remove_note(ctx, n);
    delete ctx;
}

Node* add_node_without_selecting(Graph_Context* ctx, Node* node) {
    ctx->nodes.push_back(node);
    ctx->top_z_index += 1;
    // The node gets the new top index before it is activated, so `set_active_node` sees it already
    // in front and does not raise the counter again: with the top at 4, the node gets 5 and the
    // top stays 5.
    node->z_index = ctx->top_z_index;
    set_active_node(ctx, node);
    return node;
}

void set_active_node(Graph_Context* ctx, Node* node) {
    if (!node) {
        ctx->active_node_id = 0;
        return;
    }
    ctx->active_node_id = node->id;
    // Only a node behind the top one takes a new index, and the others are never renumbered. With
    // nodes at 2, 5 and 7, activating the first gives it 8, while activating the last changes
    // nothing.
    if (node->z_index != ctx->top_z_index) {
        ctx->top_z_index += 1;
        node->z_index = ctx->top_z_index;
    }
}

Node* get_active_node(Graph_Context* ctx) {
    // The active node is kept as an id, not a pointer, so after that node is removed the search
    // finds no match and gives none.
    if (!ctx || ctx->active_node_id == 0) return nullptr;
    for (Node* n : ctx->nodes)
        if (n->id == ctx->active_node_id) return n;
    return nullptr;
}

void remove_node(Graph_Context* ctx, Node* node) {
    if (!remove_item(&ctx->nodes, node, "Node")) return;
    delete_node(node);
}

Check_Result check_max_instances(Graph_Context* ctx, core::Type type) {
    const Registry* registry = ctx->registry;
    // Without a registry, a registered type or a positive limit there is nothing to enforce, so
    // the answer is yes.
    if (!registry) return {true, {}};
    auto found = registry->node_traits.find(type);
    if (found == registry->node_traits.end()) return {true, {}};
    const Node_Info_Base* info = found->second.info;
    const i64 limit = info->max_instances;
    if (limit <= 0) return {true, {}};
    i64 count = 0;
    for (const Node* n : ctx->nodes)
        if (n->info && n->info->type == type) ++count;
    // The count covers nodes already in the context, so with a limit of 1 the first node passes (0
    // < 1) and the second is refused.
    if (count < limit) return {true, {}};
    return {false, fmt::format("There can only be a maximum of {} {} node{}", limit, info->label, limit == 1 ? "" : "s")};
}

Group* add_group(Graph_Context* ctx) {
    auto* group = new Group;
    group->size = {400, 200};
    // Numbered from the current group count, so a number can return: after "Comment 1" to "Comment
    // 3", removing one makes the next "Comment 3" again.
    group->comment = fmt::format("Comment {}", ctx->groups.size() + 1);
    ctx->groups.push_back(group);
    return group;
}

void remove_group(Graph_Context* ctx, Group* group) {
    if (!remove_item(&ctx->groups, group, "Group")) return;
    delete group;
}

Note* add_note(Graph_Context* ctx, std::string_view text) {
    auto* note = new Note;
    note->size = {200, 200};
    note->text.assign(text.data(), text.size());
    ctx->notes.push_back(note);
    return note;
}

void remove_note(Graph_Context* ctx, Note* note) {
    if (!remove_item(&ctx->notes, note, "Note")) return;
    delete note;
}

void get_all_connected_graph_nodes(Node* node, std::vector<Node*>* out) {
    // A disabled or off node also cuts off what lies behind it on this path. No visited nodes are
    // tracked, so the recursion relies on the links forming no loop; if A feeds B and C and both
    // feed D, D is appended twice.
    if (!node || node->disabled || !node->on) return;
    out->push_back(node);
    for (Output_Pin* pin : node->outputs)
        for (Input_Pin* in : pin->outputs()) get_all_connected_graph_nodes(in->parent, out);
}

void get_all_connected_graph_nodes_no_duplicate(Node* node, Node_Traversal_Direction direction, std::vector<Node*>* out) {
    // `out` doubles as the visited set, which ends the recursion even on loops. Nodes already in
    // it on entry are not walked again, and disabled nodes are included here.
    if (!node || std::find(out->begin(), out->end(), node) != out->end()) return;
    out->push_back(node);
    switch (direction) {
    case Node_Traversal_Direction::Upstream:
        for (Input_Pin* pin : node->inputs)
            for (Output_Pin* o : pin->inputs()) get_all_connected_graph_nodes_no_duplicate(o->parent, direction, out);
        break;
    case Node_Traversal_Direction::Downstream:
        for (Output_Pin* pin : node->outputs)
            for (Input_Pin* in : pin->outputs()) get_all_connected_graph_nodes_no_duplicate(in->parent, direction, out);
        break;
    // Gives the starting node alone.
    case Node_Traversal_Direction::Source: break;
    }
}

}  // namespace graph
