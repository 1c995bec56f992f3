/*
 * Supplies the rows and the pin with which a mask source merges its result into a background mask;
 * the row names used for the tab must match those in the parameter table.
 */
#include "relvyn/nodes/mask_combining.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

std::vector<graph::Parameter_Info> mask_combining_parameters() {
    using graph::Parameter_Default;
    return {
        parameter("input_mask_operation", "Blending type", Parameter_Default::of(Mask_Blending::Multiply),
                  "Blending mode use to combine the new mask with the mask plugged in the pin 'Background Mask'"),
        parameter("input_mask_smoothness", "Smoothness", "%", Parameter_Default::of(100.0), 1, 100, 1,
                  "Smoothness of the smooth min and smooth max blending mode."),
        parameter("input_mask_intensity", "Intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Intensity of the blending with the background mask."),
    };
}

bool mask_blending_is_smooth(Mask_Blending op) {
    return op == Mask_Blending::Smooth_Min || op == Mask_Blending::Smooth_Max;
}

// Appends without clearing, so rows already in `res` stay in front. `Multiply` adds two rows,
// operation and intensity; `Smooth_Min` adds three, with smoothness between them.
void append_mask_combining_rows(Mask_Blending op, std::vector<std::string>* res) {
    res->emplace_back("input_mask_operation");
    if (mask_blending_is_smooth(op)) res->emplace_back("input_mask_smoothness");
    res->emplace_back("input_mask_intensity");
}

// Relies on the defaults of `input_pin`: identical scaling, no double buffer, no mipmaps.
Pin_Info background_mask_pin(Texture_Type_Set types, std::string texture) {
    return input_pin("Background Mask", "Background mask", std::move(texture), types);
}

}  // namespace relvyn::nodes
