#pragma once
// Shared inside the package by the graph body writer, its loader and the node presets: the kind a
// parameter's value is stored as, and the parts of a node Object that presets write too.
#include <string_view>

#include "graph/graph.h"

namespace graph {

enum class Stored_Value_Kind : u8 {
    Unhandled,  // no stored form: a defect of the node-type descriptor
    Float,      // f64, Integer
    Float2,     // [2]f64, [2]Integer, Image_Dimensions, Min_Max_Int, Min_Max_Float
    Float3,     // [3]f64, [3]Integer, Color_Rgb, Color_Rgb_Gradient
    Float4,     // [4]f64, Color_Rgba, Color_Rgba_Gradient
    String,
    Bool,
    Bool2,
    Bool3,
    Bool4,
    Enum,  // any enumeration, directly or through a named type: stored by member name
};

Stored_Value_Kind stored_value_kind(core::Type type);
// Components of the Float and Bool kinds (1 … 4); 0 for the others.
int stored_value_components(Stored_Value_Kind kind);

// The registered name of the node's type in the registry; empty when it has no entry.
std::string_view registered_node_type_name(const Registry* registry, const Node* node);

// Writes a String key (interned like every string of the writer).
void write_key(qse::Writer* w, std::string_view key);
// Writes "data" with the Object the node type's `write_data` fills.
void dump_node_data(qse::Writer* w, Node* node);
// Writes "curve_datas": each curve's name as key and its keys as the key-curve Array.
void dump_curve_datas(qse::Writer* w, Node* node);
// Writes "name" and the "label", "bounds" (and "favorited", unless `preset`) entries that apply.
void dump_parameter_head(qse::Writer* w, Node* node, i64 index, bool preset);

}  // namespace graph
