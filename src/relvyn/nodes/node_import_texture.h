#pragma once
// The node type "Import Texture" (in the menu "Import"): an image file as a colour map covering the
// whole terrain, each colour channel optionally inverted. The file is read asynchronously into the
// node's import (relvyn/nodes/image_import.h).
#include <array>
#include <string>

#include "graph/graph.h"
#include "relvyn/nodes/image_import.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/imports.h"

namespace relvyn::nodes {

struct Node_Import_Texture {
    Node node;
    bool flip_horizontal = false;
    bool flip_vertical = false;
    bool invert_red_channel = false;
    bool invert_green_channel = false;
    bool invert_blue_channel = false;
    std::string height_filename;
    // The RAW options, edited with the file name (not parameters).
    std::array<f64, 2> height_dimensions{};  // width and height in pixels
    i64 height_format = 0;                   // 0 INT8, 1 INT16, 2 HALF, 3 FLOAT
    bool height_raw = false;
    i64 height_raw_endianess = 0;  // 0 little-endian, 1 big-endian
    terrain::Import_Context* import_context = nullptr;  // given by the terrain engine; freed by delete
};
CORE_RECORD(Node_Import_Texture, node, flip_horizontal, flip_vertical, invert_red_channel, invert_green_channel,
            invert_blue_channel, height_filename, height_dimensions, height_format, height_raw, height_raw_endianess,
            import_context);

// Its image is a colour map: sRGB-encoded colours are decoded to linear when it is read.
template <>
inline constexpr bool imports_colour<Node_Import_Texture> = true;

void build_node_import_texture_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Import_Texture> = build_node_import_texture_info;

}  // namespace relvyn::nodes
