#pragma once
// How node types look in the interface: per type the base name of its icon and its palette colour, the
// categories of the add-node menus, and the procedure that picks an icon by a node's current mode. The
// application fills one registry at start-up; the graph editor, the parameter panel, the timeline and
// the 3D view read it. A node's icon and colour are resolved here, the same way for every reader.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/type_info.h"
#include "core/types.h"
#include "qui/style.h"

namespace graph {
struct Node;
}

namespace qui::graph {

// One node type's look: the icon name without its size suffix (empty: no icon) and the index of its
// colour in the style's table.
struct Node_UI_Info {
    std::string icon;
    Color_Id color = Color_Id::Text;
};

// Node type -> its look, keyed by the run-time type of the node record.
using Node_UI_Infos = std::unordered_map<core::Type, Node_UI_Info>;

// One add-node submenu: its title, its complete icon name (no suffix is added) and the types it lists.
struct Node_Category {
    std::string label;
    std::string icon;
    std::vector<core::Type> types;
};

struct Node_UI_Registry;
// The icon base name a node's current mode calls for, or empty when its type's own icon applies. The
// result is constant text, never allocated.
using Variant_Icon_Proc = std::string_view (*)(const Node_UI_Registry* registry, const ::graph::Node* node,
                                               core::Allocator allocator);

struct Node_UI_Registry {
    Node_UI_Infos infos;
    // Start-up data that the registry refers to and never owns.
    std::span<const Node_Category> categories;
    Variant_Icon_Proc get_variant_icon = nullptr;  // readers test it before calling
};

// The node's icon name with the "_small" (or "_large") suffix, into the allocator: the variant icon when
// the registry's procedure gives one, else the type's base name. A type without an entry, or one whose
// base name is empty, gives the bare suffix, which names no icon.
std::string_view node_ui_icon_name(const Node_UI_Registry& registry, const ::graph::Node* node, bool large,
                                   core::Allocator allocator = core::context().temp_allocator);
// The colour of the node's type; `Text` (the zero value) for a type without an entry or a node without one.
Color_Id node_ui_color(const Node_UI_Registry& registry, const ::graph::Node* node);
Color_Id node_ui_color(const Node_UI_Registry& registry, core::Type type);

}  // namespace qui::graph

namespace qui {

// The node type's icon base name through `sized_icon_name` (qui/icons.h); a type missing from the map
// gives "_large" or "_small", which draws as the placeholder.
using Node_Icon_Map = graph::Node_UI_Infos;
std::string_view node_icon_name(const Node_Icon_Map& icon_map, core::Type type, bool large,
                                core::Allocator allocator = core::context().temp_allocator);

}  // namespace qui
