#pragma once
// The node type "Import Height Texture" (in the menu "Import"): an image file placed on the terrain
// with a position, a rotation about a pivot and a size, its red channel remapped by a curve into a
// heightmap; the image's four channels also come out as masks. The file is read asynchronously into
// the node's import (relvyn/nodes/image_import.h).
#include <array>
#include <string>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/imports.h"

namespace relvyn::nodes {

struct Node_Import_Height_Texture {
    Node node;
    std::array<f64, 2> position{};        // meters from the terrain centre
    f64 rotation = 0;                     // degrees
    std::array<f64, 2> rotation_pivot{};  // meters from the terrain centre
    f64 scale = 0;                        // meters: width of the image on the terrain
    f64 amplitude = 0;                    // percentage of `scale`
    f64 offset = 0;                       // meters
    bool flip_horizontal = false;
    bool flip_vertical = false;
    std::string height_filename;
    // The RAW options, edited with the file name (not parameters).
    std::array<f64, 2> height_dimensions{};  // width and height in pixels
    i64 height_format = 0;                   // 0 INT8, 1 INT16, 2 HALF, 3 FLOAT
    bool height_raw = false;
    i64 height_raw_endianess = 0;  // 0 little-endian, 1 big-endian
    terrain::Import_Context* import_context = nullptr;  // given by the terrain engine; freed by delete
};
CORE_RECORD(Node_Import_Height_Texture, node, position, rotation, rotation_pivot, scale, amplitude, offset,
            flip_horizontal, flip_vertical, height_filename, height_dimensions, height_format, height_raw,
            height_raw_endianess, import_context);

void build_node_import_height_texture_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Import_Height_Texture> =
    build_node_import_height_texture_info;

}  // namespace relvyn::nodes
