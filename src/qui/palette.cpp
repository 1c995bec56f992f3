/*
 * Builds the entry lists of three pickers and acts on what the user picks. Each window function
 * first checks that its window is open, then builds the entries, hands them to the shared
 * searchable list and casts the picked entry's data pointer back. That pointer carries no type, so
 * a builder and its window function must agree on what it points to: a command view, a path string
 * or a Palette_Target. Only the parameter picker allocates its targets; the other two point into
 * the caller's span, which must stay alive until the pick is handled.
 */
#include "qui/palette.h"

#include <string>
#include <unordered_set>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "qui/io.h"
#include "qui/options.h"
#include "qui/shortcuts.h"
#include "qui/window.h"

namespace qui {

namespace {

constexpr std::string_view separator = " \u203a ";

// True when the palette's window exists and is open; looking it up creates nothing.
bool palette_open(Context& ctx, std::string_view name) {
    const Window* window = get_window(ctx, name, Widget_Opts{Widget_Opt::Closed});
    return window && window->open;
}

// The node's own label wins over its type's label. A node with neither a label nor type info
// yields an empty name.
std::string_view node_name(const graph::Node* node) {
    if (!node->label.empty() || !node->info) return node->label;
    return node->info->label;
}

}  // namespace

// Keeps the order of the input and the first occurrence of each command, so save, open, save gives
// two entries. The palette's own opening command is left out.
std::vector<Palette_Item> command_palette_items(Context& ctx, std::span<const Palette_Command> commands) {
    std::unordered_set<std::string_view> seen;
    std::vector<Palette_Item> items;
    for (const Palette_Command& pair : commands) {
        if (pair.command == "open-command-palette" || seen.contains(pair.command)) continue;
        seen.insert(pair.command);
        // The first registered shortcut for the command supplies the detail text. A command with
        // no binding is still listed, just without a detail.
        const Shortcut_Item* binding = nullptr;
        for (const Shortcut_Item& item : ctx.io.shortcuts.registered) {
            if (item.command == pair.command) {
                binding = &item;
                break;
            }
        }
        Palette_Item entry;
        entry.label = core::temp_string(get_command_label(ctx, pair.command));
        if (binding) entry.detail = core::temp_string(key_stroke_to_string(binding->key_stroke));
        // This address must be that of the caller's element, which is why the loop takes each pair
        // by reference; a copy would leave the pointer dangling. The cast only removes const for
        // storage, and the reader adds it back.
        entry.data = const_cast<std::string_view*>(&pair.command);
        items.push_back(entry);
    }
    return items;
}

void command_palette_window(Context& ctx, std::span<const Palette_Command> commands) {
    constexpr std::string_view title = "Command Palette";
    if (!palette_open(ctx, title)) return;
    const std::vector<Palette_Item> items = command_palette_items(ctx, commands);
    const Searchable_List_Result result = searchable_list_window_body(ctx, title, items);
    if (result.picked) perform_shortcut(ctx, *static_cast<const std::string_view*>(result.item.data));
}

std::vector<Palette_Item> project_palette_items(std::span<const std::string> paths) {
    std::vector<Palette_Item> items;
    // Walks from the last path to the first. The test comes before the decrement takes effect in
    // the body, so three paths visit 2, 1, 0 and an empty span visits nothing, without the
    // unsigned index wrapping.
    for (usize i = paths.size(); i-- > 0;) {
        const std::string& path = paths[i];
        const usize slash = path.find_last_of('/');
        Palette_Item entry;
        // Shows only the part after the last slash, so "work/demo" is listed as "demo"; a path
        // without a slash is shown whole. The data pointer still leads to the full path.
        entry.label = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        entry.data = const_cast<std::string*>(&path);
        items.push_back(entry);
    }
    return items;
}

std::pair<std::string_view, bool> project_palette_window(Context& ctx, std::span<const std::string> paths) {
    constexpr std::string_view title = "Project Palette";
    if (!palette_open(ctx, title)) return {"", false};
    const std::vector<Palette_Item> items = project_palette_items(paths);
    const Searchable_List_Result result = searchable_list_window_body(ctx, title, items);
    if (!result.picked) return {"", false};
    return {*static_cast<const std::string*>(result.item.data), true};
}

// The target goes into temporary memory because the entry outlives this call. If the allocation
// fails, data is null, and parameter_palette_window returns an empty choice for such an entry.
Palette_Item make_item(std::string_view label, graph::Node* node, i64 parameter) {
    core::Context& c = core::context();
    auto* target = static_cast<Palette_Target*>(core::mem_alloc(sizeof(Palette_Target), alignof(Palette_Target), c.temp_allocator));
    if (target) *target = Palette_Target{node, parameter};
    Palette_Item item;
    item.label = label;
    item.data = target;
    return item;
}

void add_parameters(std::vector<Palette_Item>* items, graph::Node* node, std::string_view tab) {
    // Type info is required because the name map that turns parameter names into indices lives
    // there.
    if (!items || !node || !node->info) return;
    const std::string_view name = node_name(node);
    for (const std::string& parameter_name : graph::get_node_parameters(node, tab)) {
        const auto found = node->info->parameter_name_map.find(parameter_name);
        if (found == node->info->parameter_name_map.end()) continue;
        const i64 index = found->second;
        const std::string_view parameter_label = graph::get_parameter_label(node, index);
        std::string label(name);
        if (!tab.empty()) {
            label += separator;
            label += tab;
        }
        label += separator;
        label += parameter_label;
        // The label is set afterwards from a temporary copy, since the local string it is built in
        // is destroyed at the end of each iteration.
        Palette_Item entry = make_item("", node, index);
        entry.label = core::temp_string(label);
        items->push_back(entry);
    }
}

std::vector<Palette_Item> parameter_palette_items(graph::Graph_Context* graph) {
    std::vector<Palette_Item> items;
    if (graph) {
        for (graph::Node* node : graph->nodes) {
            if (!node) continue;
            std::vector<std::string> tabs;
            // Tabs are optional for a node type. Without the callback, or when it adds none, the
            // list stays empty and the parameters are gathered once under the empty tab.
            if (node->vtable && node->vtable->get_tabs) node->vtable->get_tabs(node, &tabs);
            // The node's own entry, marked by -1, comes directly before those of its parameters.
            items.push_back(make_item(core::temp_string(node_name(node)), node, -1));
            if (tabs.empty()) {
                add_parameters(&items, node, "");
            } else {
                // A parameter shown on two tabs gets two entries, told apart by the tab in the
                // label.
                for (const std::string& tab : tabs) add_parameters(&items, node, tab);
            }
        }
    }
    return items;
}

Palette_Choice parameter_palette_window(Context& ctx, graph::Graph_Context* graph) {
    constexpr std::string_view title = "Parameter Palette";
    if (!palette_open(ctx, title)) return {};
    const std::vector<Palette_Item> items = parameter_palette_items(graph);
    const Searchable_List_Result result = searchable_list_window_body(ctx, title, items);
    if (!result.picked) return {};
    // Runs for every pick, whether a node or one of its parameters was chosen, and before the
    // target is looked at.
    perform_shortcut(ctx, "switch-tab-to-parameters");
    const auto* target = static_cast<const Palette_Target*>(result.item.data);
    if (!target) return {};
    if (graph) {
        if (target->node) {
            graph->active_node_id = target->node->id;
            // Raises the node only if it is not already on top. With a top of 7 and a node at 4,
            // both become 8; picking that node again changes nothing, so the counter does not grow
            // on repeated picks.
            if (target->node->z_index != graph->top_z_index) {
                graph->top_z_index += 1;
                target->node->z_index = graph->top_z_index;
            }
        } else {
            graph->active_node_id = 0;
        }
    }
    return {target->node, target->parameter};
}

}  // namespace qui
