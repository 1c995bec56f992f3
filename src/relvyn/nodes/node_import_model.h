#pragma once
// The node type "Import Model (experimental)" (in the menu "Import"): a model from an FBX file, placed
// on the terrain and drawn by the model renderer at the start of each run of the node, turned by the
// node's shader into a heightmap, an alpha mask and a colour map. Loading the file and drawing the
// model belong to the model import, keyed by the node.
#include <array>
#include <string>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// State of the model import of a node; written by the model import.
enum class Node_Import_Model_Status : u64 { None = 0, Pending = 1, Error = 2, Loaded = 3 };
CORE_ENUM(Node_Import_Model_Status, None, Pending, Error, Loaded);

struct Node_Import_Model {
    Node node;
    std::array<f64, 3> position{};  // meters: the model's pivot
    std::array<f64, 3> rotation{};  // degrees about three axes
    f64 scale = 0;                  // percentage
    f64 offset = 0;                 // not a parameter; read by none of the node's procedures
    std::string filename;           // the FBX file
    Splatter_Atlas_Size atlas_size = Splatter_Atlas_Size::_1;
    Node_Import_Model_Status import_status = Node_Import_Model_Status::None;
};
CORE_RECORD(Node_Import_Model, node, position, rotation, scale, offset, filename, atlas_size, import_status);

void build_node_import_model_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Import_Model> = build_node_import_model_info;

}  // namespace relvyn::nodes
