// "Mask Slope": descriptor, rows and update; and the descriptor and update it shares with "Mask
// Orientation".
#include "relvyn/nodes/node_mask_slope.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/node_mask_curvature.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The node's record; none for a node of another type.
Node_Mask_Slope* record(graph::Node* node) { return graph::node_as<Node_Mask_Slope>(node); }

// Hands the record's three band settings to the update shared with "Mask Orientation". A node of
// another type leaves here at once, so it does not get the common update either.
void update_node(graph::Node* gnode) {
    const Node_Mask_Slope* n = record(gnode);
    if (!n) return;
    update_direction_mask(gnode, n->reference_coarse_size, n->reference_fine_adjust, n->reference_width);
}

// The blending operator is passed along because the rows depend on its current value. The three
// names must match those of the direction parameters declared in build_node_mask_slope_info.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    if (const Node_Mask_Slope* n = record(gnode))
        get_mask_band_parameters(tab, {"azimuth", "elevation", "angle_range"}, n->input_mask_operation, rows);
}

}  // namespace

void update_direction_mask(graph::Node* gnode, MIP_Accuracy coarse, f64 fine, f64 width) {
    nodes::update(gnode);
    // The common update has already run for any node; a null from terrain_node only skips showing
    // the band.
    if (Node* node = terrain_node(gnode)) show_mask_band(node, coarse, fine, width);
}

void build_direction_mask_info(Node_Info* out, Direction_Mask_Kind kind) {
    out->base.label = kind.label;
    out->base.description = kind.description;
    out->base.tabs = {"Main", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.update = kind.update;
    out->base.vtable.get_parameters = kind.get_parameters;
    out->has_presets = true;

    // This assignment replaces the whole list, so it has to come before the two loops that append
    // to it. Taking kind by value is what lets its rows be moved out here.
    out->parameters = std::move(kind.direction_parameters);
    for (graph::Parameter_Info& p : mask_band_parameters(50)) out->parameters.push_back(std::move(p));
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        background_mask_pin(texture_types({T::Mask})),
    };
    out->output_pins = {output_pin("Mask", kind.output_description, "output_mask", texture_types({T::Mask}))};

    out->curves = {{"Remap", Ramp_type::Ramp_down, false}};
    out->textures = {band_levels_texture()};
    // Main writes level zero only; the Post stage covers the levels from One up.
    out->shaders = {
        shader(ShaderStage::Pre, kind.pre_technique, L::Zero, L::Max),
        shader(ShaderStage::Main, kind.main_technique, L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

void build_node_mask_slope_info(Node_Info* out) {
    // The braces fill Direction_Mask_Kind in the order of its fields. Several neighbours are plain
    // strings, so two swapped texts would still compile. With the default elevation of 90 the
    // reference direction is vertical: flat ground is at angle 0 from it and a 30° slope at 30.
    build_direction_mask_info(
        out, {"Mask Slope",
              "Compute a sharp slope mask based on a heightmap.",
              "Represents a mask defined by slope.",
              {
                  parameter("azimuth", "Azimuth", "°", Parameter_Default::of(0.0), -360, 360, 1,
                            "Azimuth of the reference direction."),
                  parameter("elevation", "Elevation", "°", Parameter_Default::of(90.0), -90, 90, 1,
                            "Elevation of the reference direction."),
                  parameter("angle_range", "Angle range", "°", Parameter_Default::of(graph::Min_Max_Float{{0, 90}}), 0,
                            180, 1,
                            "The mask will be defined by all pieces of the terrain facing the reference direction "
                            "within the given range of angles."),
              },
              "mask_mipgen_slope",
              "mask_slope",
              update_node,
              get_parameters});
}

}  // namespace relvyn::nodes
