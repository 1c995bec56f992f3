#pragma once
// The rows every mask source shares for merging the mask it computes with the mask plugged into its
// "Background Mask" input: the three combining fields of the record (`input_mask_operation`,
// `input_mask_smoothness`, `input_mask_intensity`, always the record's last three fields, in this
// order), their descriptor rows, the "Background Mask" pin, and the rows of the tab that shows them.
//
// A mask source's builder appends `mask_combining_parameters()` to its parameter table and its
// `get_parameters` hands the combining tab to `append_mask_combining_rows`:
//
//     if (tab == MASK_COMBINING_TAB) append_mask_combining_rows(rec->input_mask_operation, res);
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// The label of the tab holding the combining rows. Mask Shape spells it "Combining masks".
inline constexpr std::string_view MASK_COMBINING_TAB = "Combining Masks";

// The three combining rows, in record order: "Blending type" (Multiply), "Smoothness" (100 %, 1 .. 100)
// and "Intensity" (100 %, 0 .. 100).
std::vector<graph::Parameter_Info> mask_combining_parameters();

// Whether the operator uses the smoothing width (`Smooth_Min`, `Smooth_Max`).
bool mask_blending_is_smooth(Mask_Blending op);

// Appends the rows of the combining tab: the operator, the smoothness only for the two smooth
// operators, then the intensity.
void append_mask_combining_rows(Mask_Blending op, std::vector<std::string>* res);

// The "Background Mask" input ("Background mask"): one link, carrying `types` (each type's table says
// which: Mask alone, Mask and Planet_Mask, or Planet_Mask), bound to the texture `texture`
// ("input_mask" for every mask source but Mask Propagation). An unconnected one reads white, so the
// default operator leaves the new mask as it is.
Pin_Info background_mask_pin(Texture_Type_Set types, std::string texture = "input_mask");

}  // namespace relvyn::nodes
