#pragma once
// The node type "Export Mesh" (in the menu "Export"): writes a mesh of the terrain or planet with its
// colours and, optionally, a water surface; the export pipeline does the work (node_export.h).
#include <string>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_export.h"

namespace relvyn::nodes {

struct Node_Export_Mesh {
    Node node;
    std::string filename;
    Length_Units length_units = Length_Units::Millimeters;
    f64 scale = 0;
    f64 planet_displacement = 0;  // %
    f64 planet_radius = 0;
    bool srgb = false;
    bool water = false;
    f64 water_height = 0;  // meters
    graph::Color_Rgb water_color{};
    bool exporting = false;  // not a parameter: an export of the node runs
};
CORE_RECORD(Node_Export_Mesh, node, filename, length_units, scale, planet_displacement, planet_radius, srgb, water,
            water_height, water_color, exporting);

void build_node_export_mesh_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Export_Mesh> = build_node_export_mesh_info;

}  // namespace relvyn::nodes
