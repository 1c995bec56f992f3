// The Transform node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_transform.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// Between them the two tabs show all twelve parameters of the builder, six on each, with the curve
// row added to "Main". The result depends on the tab alone, so the node is not looked at; an
// unknown tab leaves `res` unchanged.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main")
        append_rows(res, {"position", "rotation", "rotation_pivot", "scale", "warp_amplitude", "#curveData0", "offset"});
    else if (tab == "Border")
        append_rows(res, {"in_width", "out_width", "flip_h", "flip_v", "mirror_h", "mirror_v"});
}

}  // namespace

// Describes Node_Heightmap_Transform to the graph. Parameter ids match the record's field names,
// and the row names in get_parameters repeat them, so the three places have to change together.
void build_node_heightmap_transform_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    using Pair = std::array<f64, 2>;
    out->base.label = "Transform";
    out->base.description = "Transform a heightmap position, rotation and scale.";
    out->base.tabs = {"Main", "Border"};
    out->has_presets = false;
    // Position and pivot use Pair defaults because their fields hold two f64 values each. Scale
    // starts at 1024 meters, not at the record's 0, and its range begins at 1, which keeps a
    // zero-sized element out of range. Both fade widths start at 0 meters.
    out->parameters = {
        parameter("position", "Position", "meters", Parameter_Default::of(Pair{0, 0}), -1024, 1024, 1,
                  "Center position of the terrain element."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the terrain element."),
        parameter("rotation_pivot", "Rotation pivot", "meters", Parameter_Default::of(Pair{0, 0}), -1024, 1024, 1,
                  "Pivot used for the orientation of the terrain element."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(1024.0), 1, 4096, 1,
                  "Scale of the terrain element. "),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin. "),
        parameter("offset", "Offset", "", Parameter_Default::of(0.0), -1, 1, 1, "Global offset of the terrain element."),
        parameter("in_width", "Width input map", "meters", Parameter_Default::of(0.0), 0, 2048, 1,
                  "Fading edges distance on the input element."),
        parameter("out_width", "Width output map", "meters", Parameter_Default::of(0.0), 0, 2048, 1,
                  "Fading edges distance on the final heightmap."),
        parameter("flip_h", "Flip horizontally", Parameter_Default::of(false), "Flip the element horizontally."),
        parameter("flip_v", "Flip vertically", Parameter_Default::of(false), "Flip the element vertically."),
        parameter("mirror_h", "Mirror horizontally", Parameter_Default::of(false),
                  "Mirror the placement of the element on the horizontal axis."),
        parameter("mirror_v", "Mirror vertically", Parameter_Default::of(false),
                  "Mirror the placement of the element on the vertical axis."),
    };
    // The first pin is labelled "Input Heightmap" but bound as "input_main", the name the output
    // side mirrors with "output_main". The Warp pin takes a Domain texture, whose effect is scaled
    // by warp_amplitude, 35% by default.
    out->input_pins = {
        input_pin("Input Heightmap", "Heightmap of the element to transform.", "input_main",
                  texture_types({T::Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Represents a heightmap modulated by noise.", "output_main", texture_types({T::Heightmap})),
    };
    // "Mask remap" is read by no stage and shown on no tab; it is kept (and saved) with the node.
    out->curves = {{"Final remap", Ramp_type::Ramp_up, false}, {"Mask remap", Ramp_type::Ramp_up, false}};
    // Half-scale working texture for the min/max/average pyramid of the input. It is Temporary, so
    // it serves the passes of this node and is not one of its output pins.
    out->textures = {
        texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true),
    };
    // The passes depend on each other in this order: init gives the pyramid its level Zero, loop
    // continues from One to Max, the main pass then writes level Zero of the heightmap, and the
    // Post pass fills that heightmap's remaining levels. Moving the main pass ahead of the Pre
    // passes would leave it without the current input's range.
    out->shaders = {
        shader(ShaderStage::Pre, "height_mip_min_max_avg_init", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Main, "heightmap_transform", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    // Rows are the only behaviour set here; init, update and delete keep the entries already
    // present in `out`.
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes
