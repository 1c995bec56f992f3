// "Mask Curvature": descriptor, rows and update; and what the band mask sources share (the relief
// masks' descriptor, the band rows and the band update).
#include "relvyn/nodes/node_mask_curvature.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/pins.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

}  // namespace

// ---- The band mask sources ---------------------------------------------------------------------------

std::vector<graph::Parameter_Info> mask_band_parameters(f64 contrast_min) {
    // `contrast_min` sets only the lower limit of the contrast. The relief masks pass 10, which
    // gives 10 to 500 % around a default of 100; a caller passing more than 100 would put the
    // default outside its own range.
    return {
        parameter("reference_coarse_size", "Coarse size", Parameter_Default::of(MIP_Accuracy::_2m),
                  "Central frequency of the mask."),
        parameter("reference_fine_adjust", "Fine size", "mips", Parameter_Default::of(0.0), -5, 5, 1,
                  "Adjustment of the central frequency of the mask. "),
        parameter("reference_width", "Filter width", "mips", Parameter_Default::of(3.0), 1, 10, 1,
                  "Width of frequencies blending. Larger values will blend a wider range of frequencies. Smaller "
                  "values will focus on a a sharper range of frequencies."),
        parameter("contrast", "Contrast", "%", Parameter_Default::of(100.0), contrast_min, 500, 2,
                  "Contrast adjustment of the output mask."),
    };
}

void append_mask_band_rows(std::vector<std::string>* rows) {
    // The names without `#` must match those in `mask_band_parameters`. The equalizer sits right
    // after the three fields whose band it displays.
    rows->insert(rows->end(), {"reference_coarse_size", "reference_fine_adjust", "reference_width", "#equalizer",
                               "contrast", "#curveData0"});
}

// The band arrives by value, so the equalizer holds a snapshot: after a change to the record's
// fields this must run again before the display follows.
void show_mask_band(Node* node, MIP_Accuracy coarse, f64 fine, f64 width) {
    node->mip_limit = MIP_Accuracy::_1024m;
    Equalizer& eq = node->equalizer;
    eq.active = true;
    eq.display = true;
    eq.label = "Frequencies";
    eq.display_coarse = coarse;
    eq.display_fine = fine;
    eq.display_width = width;
}

// `main_rows` go ahead of the band rows, and an empty list is fine, as the relief masks pass one.
// `operation` matters only on the combining tab, and an unknown tab leaves `rows` unchanged.
void get_mask_band_parameters(std::string_view tab, std::initializer_list<const char*> main_rows,
                              Mask_Blending operation, std::vector<std::string>* rows) {
    if (tab == "Main") {
        rows->insert(rows->end(), main_rows.begin(), main_rows.end());
        append_mask_band_rows(rows);
    } else if (tab == MASK_COMBINING_TAB) {
        append_mask_combining_rows(operation, rows);
    }
}

Texture_Info band_levels_texture() {
    return texture(BAND_LEVELS_TEXTURE, T::Mask, Texture_Allocation::Temporary, Texture_Scaling::Identical,
                   /*double_buffer=*/false, /*generate_mipmaps=*/true);
}

// ---- The relief masks ----------------------------------------------------------------------------------

void update_relief_mask(graph::Node* gnode, MIP_Accuracy coarse, f64 fine, f64 width) {
    // Runs before the settings below so that they have the last word on the fields they write.
    nodes::update(gnode);
    Node* node = terrain_node(gnode);
    // When there is no terrain node the common update has still been done; only the band display
    // and the specialization are skipped.
    if (!node) return;
    show_mask_band(node, coarse, fine, width);
    // One target serves the node's specialized stages, so Pre and Main switch between index 0
    // (terrain) and index 1 (planet) together.
    node->shaders_specialization_target =
        is_planet(gnode) ? RELIEF_MASK_PLANET_SPECIALIZATION : RELIEF_MASK_TERRAIN_SPECIALIZATION;
}

// `kind` is only read during the call and the reference is not kept, so callers can pass a
// temporary.
void build_relief_mask_info(Node_Info* out, const Relief_Mask_Kind& kind) {
    out->base.label = kind.label;
    out->base.description = kind.description;
    out->base.tabs = {"Main", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.update = kind.update;
    out->base.vtable.get_parameters = kind.get_parameters;
    out->has_presets = true;

    out->parameters = mask_band_parameters(10);
    // Appended after the band parameters, which the assignment above puts first. Moving the
    // entries out is right only while `mask_combining_parameters` returns a list of its own on
    // each call; a shared list would be emptied.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap, T::Planet_Heightmap})),
        background_mask_pin(masks),
    };
    out->output_pins = {output_pin("Mask", "Represents a heightmap modulated by noise.", "output_mask", masks)};

    out->curves = {{"Remap", Ramp_type::Ramp_up, false}};
    out->textures = {band_levels_texture()};
    // If Max is level 10, Pre runs on levels 0 to 10, Main on level 0 and Post on levels 1 to 10.
    // Main needs the measures of the coarser levels, so Pre has to come first.
    out->shaders = {
        shader(ShaderStage::Pre, kind.pre_technique, L::Zero, L::Max, /*specialized=*/true),
        shader(ShaderStage::Main, kind.main_technique, L::Zero, L::Zero, /*specialized=*/true),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

void build_node_mask_curvature_info(Node_Info* out) {
    // The initialiser is positional and its first four members are all C strings, so swapping the
    // two technique names would still compile and run the wrong stage.
    build_relief_mask_info(out, {"Mask Curvature", "Compute a curvature mask based on a heightmap.",
                                 "mask_mipgen_curvature", "mask_curvature",
                                 update_relief_mask_record<Node_Mask_Curvature>,
                                 get_relief_mask_parameters<Node_Mask_Curvature>});
}

}  // namespace relvyn::nodes
