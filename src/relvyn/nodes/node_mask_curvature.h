#pragma once
// The node type "Mask Curvature" (in the menu "Mask source"): a convex-against-concave mask of a
// heightmap over a band of scales. Its twins "Mask Cavity" and "Mask Occlusion" share its descriptor
// builder; "Mask Slope" and "Mask Orientation" share its band rows and band update.
//
// The band mask sources measure their quantity at every mip level of the output in a Pre stage, then
// mix the levels at level 0 with weights peaking at a central level ("Coarse size" shifted by "Fine
// size") and falling to zero over "Filter width" levels. The node's equalizer shows that band
// read-only: the terrain engine fills its rows from the fields set by `show_mask_band`.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Curvature {
    Node node;
    MIP_Accuracy reference_coarse_size = MIP_Accuracy::_1024m;  // texel size of the band's central level
    f64 reference_fine_adjust = 0;                              // shift of the centre, in levels (finer > 0)
    f64 reference_width = 0;                                    // half-width of the band, in levels
    f64 contrast = 0;                                           // percentage
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Curvature, node, reference_coarse_size, reference_fine_adjust, reference_width, contrast,
            input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_curvature_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Curvature> = build_node_mask_curvature_info;

// ---- Shared by the band mask sources ------------------------------------------------------------------

// Specializations of the relief masks' Pre and Main techniques, by index.
inline constexpr u128 RELIEF_MASK_TERRAIN_SPECIALIZATION = 0;
inline constexpr u128 RELIEF_MASK_PLANET_SPECIALIZATION = 1;

// The rows `reference_coarse_size` ("Coarse size", 2 m), `reference_fine_adjust` ("Fine size"),
// `reference_width` ("Filter width") and `contrast` (100 %, from `contrast_min` % to 500 %).
std::vector<graph::Parameter_Info> mask_band_parameters(f64 contrast_min);

// The internal texture of the band mask sources: the Pre stage writes the raw measure into its levels
// 0..Max, the Main stage mixes them into level 0 of `output_mask`. Kept apart from the output so that
// the Main stage's bicubic reads never see a texel the same pass has already replaced.
inline constexpr const char* BAND_LEVELS_TEXTURE = "band_levels";
Texture_Info band_levels_texture();

// Appends the band rows of a "Main" tab: the three band fields, "#equalizer", `contrast`, "#curveData0".
void append_mask_band_rows(std::vector<std::string>* rows);

// What a band mask source's update does after the common update: mip limit 1024 m, and the
// equalizer active, in display mode, labelled "Frequencies", showing the band of the given fields.
void show_mask_band(Node* node, MIP_Accuracy coarse, f64 fine, f64 width);

// A relief mask type (Curvature, Cavity, Occlusion): what its descriptor has of its own.
struct Relief_Mask_Kind {
    const char* label;
    const char* description;
    const char* pre_technique;   // measure at every level
    const char* main_technique;  // band mix at level 0
    graph::Node_Proc update;
    graph::Node_Get_Parameters_Proc get_parameters;
};

// Fills the descriptor shared by the three relief masks.
void build_relief_mask_info(Node_Info* out, const Relief_Mask_Kind& kind);

// The relief masks' update: the common update, the band shown by the equalizer, and the terrain or
// planet variant of the specialized stages.
void update_relief_mask(graph::Node* node, MIP_Accuracy coarse, f64 fine, f64 width);

// A relief mask's update over its record T (the three band fields); a node of another type is left
// alone.
template <class T>
void update_relief_mask_record(graph::Node* node) {
    if (const T* n = graph::node_as<T>(node))
        update_relief_mask(node, n->reference_coarse_size, n->reference_fine_adjust, n->reference_width);
}

// The relief and orientation masks' rows: "Main" (after `main_rows`, the band rows) and the
// combining tab.
void get_mask_band_parameters(std::string_view tab, std::initializer_list<const char*> main_rows,
                              Mask_Blending operation, std::vector<std::string>* rows);

// A relief mask's rows over its record T: the band rows and the combining tab of its
// `input_mask_operation`; none for a node of another type.
template <class T>
void get_relief_mask_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (const T* n = graph::node_as<T>(node)) get_mask_band_parameters(tab, {}, n->input_mask_operation, rows);
}

}  // namespace relvyn::nodes
