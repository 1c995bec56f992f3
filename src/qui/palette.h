#pragma once
// The palettes: floating search-and-pick windows over the searchable list window. The command palette
// performs the chosen command, the project palette hands back a recent project's path, the parameter
// palette selects and raises the chosen node and hands back node and parameter. Each does nothing while
// its window ("Command Palette", "Project Palette", "Parameter Palette") is closed or was never made;
// the application opens them by name. Entries are built every frame in the per-frame temporary memory.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "qui/searchable_list.h"

namespace graph {
struct Node;
struct Graph_Context;
}  // namespace graph

namespace qui {

struct Context;

// What a parameter-palette entry stands for: the node, and the parameter's index in the node type's
// name map, or -1 for the node itself.
struct Palette_Target {
    graph::Node* node = nullptr;
    i64 parameter = -1;
};

// One key-stroke text and its command, as in the application's default shortcut table.
struct Palette_Command {
    std::string_view key_stroke;
    std::string_view command;
};

struct Palette_Choice {
    graph::Node* node = nullptr;
    i64 parameter = 0;
};

void command_palette_window(Context& ctx, std::span<const Palette_Command> commands);
// The chosen path (a view of the caller's string) and true, or ("", false).
std::pair<std::string_view, bool> project_palette_window(Context& ctx, std::span<const std::string> paths);
// The chosen node and parameter; a nil node when nothing was chosen.
Palette_Choice parameter_palette_window(Context& ctx, graph::Graph_Context* graph);

// The entries each palette lists, in the order given to the list window (the temporary memory holds
// their texts; the command and path entries point into the caller's list).
std::vector<Palette_Item> command_palette_items(Context& ctx, std::span<const Palette_Command> commands);
std::vector<Palette_Item> project_palette_items(std::span<const std::string> paths);
std::vector<Palette_Item> parameter_palette_items(graph::Graph_Context* graph);

// An entry with the label, no shortcut and a new target {node, parameter} in the temporary memory.
Palette_Item make_item(std::string_view label, graph::Node* node, i64 parameter);
// Appends one entry per parameter the node shows on the tab ("node › tab › parameter", or
// "node › parameter" for the empty tab); names missing from the type's name map are skipped.
void add_parameters(std::vector<Palette_Item>* items, graph::Node* node, std::string_view tab);

}  // namespace qui
