#pragma once
// The node type "Export Heightmap" (in the menu "Export"): writes the heightmap plugged into it to an
// image file; the export pipeline does the work (node_export.h).
#include <string>

#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_export.h"

namespace relvyn::nodes {

struct Node_Export_Heightmap {
    Node node;
    bool png16 = false;
    Unwrap_Mode unwrap_mode = Unwrap_Mode::None;
    Heightmap_Snap_Mode snap_mode = Heightmap_Snap_Mode::Power_of_2;
    Reduction_Mode reduction_mode = Reduction_Mode::None;
    std::string height_filename;
    bool exporting = false;  // not a parameter: an export of the node runs
    Heightmap_UE_Section_Size section_size = Heightmap_UE_Section_Size::_7x7;
};
CORE_RECORD(Node_Export_Heightmap, node, png16, unwrap_mode, snap_mode, reduction_mode, height_filename, exporting,
            section_size);

void build_node_export_heightmap_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Export_Heightmap> = build_node_export_heightmap_info;

}  // namespace relvyn::nodes
