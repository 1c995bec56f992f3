// The one resolution of a node's icon name and colour that every reader of the node UI registry uses.
#include "qui/graph/node_ui.h"

#include "graph/graph.h"
#include "qui/icons.h"

namespace qui {

// The sizing is applied even when the lookup misses, so the result still carries the size suffix.
std::string_view node_icon_name(const Node_Icon_Map& icon_map, core::Type type, bool large, core::Allocator allocator) {
    const auto it = icon_map.find(type);
    return sized_icon_name(it == icon_map.end() ? std::string_view() : std::string_view(it->second.icon), large,
                           allocator);
}

}  // namespace qui

namespace qui::graph {

namespace {

// Null stands for "no type", whether the node or its info is absent; the lookups then take their
// not-found branch unless the map holds a null key.
core::Type node_type(const ::graph::Node* node) { return node && node->info ? node->info->type : nullptr; }

}  // namespace

std::string_view node_ui_icon_name(const Node_UI_Registry& registry, const ::graph::Node* node, bool large,
                                   core::Allocator allocator) {
    // The node is tested first, so the procedure is never handed a null one.
    if (node && registry.get_variant_icon) {
        const std::string_view variant = registry.get_variant_icon(&registry, node, allocator);
        // The variant is a base name too and gets its suffix here; an empty one falls through to
        // the type's icon.
        if (!variant.empty()) return sized_icon_name(variant, large, allocator);
    }
    return node_icon_name(registry.infos, node_type(node), large, allocator);
}

Color_Id node_ui_color(const Node_UI_Registry& registry, core::Type type) {
    const auto it = registry.infos.find(type);
    return it == registry.infos.end() ? Color_Id::Text : it->second.color;
}

Color_Id node_ui_color(const Node_UI_Registry& registry, const ::graph::Node* node) {
    return node_ui_color(registry, node_type(node));
}

}  // namespace qui::graph
