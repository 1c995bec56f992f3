#pragma once
// The catalogue of the 76 terrain node types: each type's record, label, menu category and planet
// flag, the node menu's twelve categories, the list of node types a terrain input accepts, the lists
// of node types that feed parameter pins, and the procedure table all terrain node types share.
// The descriptors of the types are completed here from the catalogue (label, flags, the pins'
// compatible types) before they are registered.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "qui/graph/node_ui.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

inline constexpr i64 TERRAIN_NODE_TYPE_COUNT = 76;
inline constexpr i64 NODE_CATEGORY_COUNT = 12;
inline constexpr i64 NO_CATEGORY = -1;

// One terrain node type of the catalogue.
struct Terrain_Node_Type {
    std::string_view name;   // the record's name, which is also its registered name
    std::string_view label;  // the descriptor's label
    i64 category = NO_CATEGORY;  // index into `node_categories`; NO_CATEGORY: in no menu
    bool planet = false;     // the descriptor's planet flag
    bool gpu_node = true;    // false only for the two camera types
    core::Type (*type)() = nullptr;
    // Registers the record type with a completed descriptor.
    bool (*register_)(graph::Registry* registry, Node_Info* descriptor) = nullptr;
    // Fills the type's descriptor: the type's `node_info_builder` (node.h); none while the type has no
    // descriptor yet.
    Node_Info_Builder build = nullptr;
};

// The 76 types in menu order (category by category, then the two types of no menu).
std::span<const Terrain_Node_Type> terrain_node_catalogue();
// The catalogue entry of a registered name, or none.
const Terrain_Node_Type* find_terrain_node_type(std::string_view name);

// One entry of the node menu: title, icon drawn beside it (complete name), the types offered in menu order.
using Node_Category = qui::graph::Node_Category;

// The twelve menu categories, in menu order; the last holds the eight modulators.
std::span<const Node_Category> node_categories();

// The node types a terrain input pin accepts: 69 of the 76, all but the export and camera types.
std::span<const core::Type> terrain_node_types();

// The node types that may feed parameter pins: numeric, bool and enumeration parameters; colours;
// colour gradients.
const std::vector<core::Type>& compatible_types_modulator();
const std::vector<core::Type>& compatible_types_color();
const std::vector<core::Type>& compatible_types_color_gradient();

// The procedure table shared by all terrain node types: the common init, delete, update, read_data
// and write_data, the graph's defaults for update_from_time, get_parameters and get_tabs, and no
// modulator_output, read_metadata or write_metadata.
graph::Node_Vtable terrain_node_vtable();

// Completes a type's descriptor from its catalogue entry: label, planet and gpu_node flags, no render
// accumulation kept; every input pin accepts `terrain_node_types` and outputs accept nothing, except
// that the Camera's "Control" input accepts only Camera: Look At and the Look At's "Camera Control"
// output lists only Camera. The descriptor becomes known as a terrain descriptor (`terrain_info`).
void complete_node_info(Node_Info* info, const Terrain_Node_Type& entry);

// The completed descriptor of a catalogued type, built once and kept for the run; none while the type
// has no descriptor (`build` is empty).
Node_Info* terrain_node_info(const Terrain_Node_Type& entry);

}  // namespace relvyn::nodes
