// "Planet Transform": descriptor and parameter rows. The update is the common one.
#include "relvyn/nodes/node_planet_heightmap_transform.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Builds the rows of one tab by appending, so names already in the list stay. The "Main" rows are
// fixed, while those of "Blend" depend on the node's current blend mode.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    // The cast from the graph node to the record relies on the Node member coming first in the
    // record, so no field may be put before it.
    const auto* node = reinterpret_cast<const Node_Planet_Heightmap_Transform*>(gnode);
    if (tab == "Main") {
        rows->insert(rows->end(), {"azimuth", "elevation", "rotation", "scale", "vertical_scale", "warp_intensity",
                                   "#curveData0", "flip_h", "flip_v"});
    } else if (tab == "Blend") {
        rows->emplace_back("blend_mode");
        // The softening rows are shown for the two soft modes only and sit right below the mode
        // they belong to. With the default mode, Add, the tab has five rows; with Soft_minimum it
        // has seven. Hiding the rows does not touch the stored values, so they are back when a
        // soft mode is chosen again.
        if (node->blend_mode == Blend_mode::Soft_minimum || node->blend_mode == Blend_mode::Soft_maximum)
            rows->insert(rows->end(), {"soft_type", "soft_radius"});
        // These apply to every blend mode, so they stand outside the condition.
        rows->insert(rows->end(), {"blend_intensity", "foreground_offset", "background_offset", "output_offset"});
    }
}

}  // namespace

// Sets the planet flag, which the mask builders do not, and installs just the rows callback. The
// tab names must match the texts tested in get_parameters.
void build_node_planet_heightmap_transform_info(Node_Info* out) {
    out->base.label = "Planet Transform";
    out->base.description = "This node place a terrain on a planet.";
    out->base.tabs = {"Main", "Blend"};
    out->base.vtable.get_parameters = get_parameters;
    out->planet = true;
    out->gpu_node = true;

    // The order here is not the order on screen: soft_radius comes last in this list, yet its row
    // follows soft_type, because get_parameters decides the sequence. Elevation stops at 89° on
    // both sides, short of the poles, where an azimuth no longer tells one place from another.
    // Azimuth spans two full turns, so -315 and the default of 45 give the same direction.
    out->parameters = {
        parameter("azimuth", "Azimuth", "°", Parameter_Default::of(45.0), -360, 360, 1,
                  "Azimuth of the center of the terrain."),
        parameter("elevation", "Elevation", "°", Parameter_Default::of(30.0), -89, 89, 1,
                  "Elevation of the center of the terrain."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the terrain on the planet."),
        parameter("scale", "Scale", "%", Parameter_Default::of(100.0), 0, 200, 1, "Scale of the terrain on the planet."),
        parameter("vertical_scale", "Vertical scale", "%", Parameter_Default::of(50.0), 0, 200, 1,
                  "Height of the terrain on the planet."),
        parameter("warp_intensity", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("flip_h", "Flip horizontally", Parameter_Default::of(false), "Flip the terrain horizontally."),
        parameter("flip_v", "Flip vertically", Parameter_Default::of(false), "Flip the terrain vertically."),
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Blend_mode::Add),
                  "Blending operator used to mix the terrain with the planet."),
        parameter("soft_type", "Softening mode", Parameter_Default::of(Soft_blend_type::Mixed),
                  "Defines if the transition between the terrain and the planet should be in the inner part, outer "
                  "part or a mix of both."),
        parameter("blend_intensity", "Blend intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Percentage of blending between the terrain and the planet."),
        parameter("foreground_offset", "Foreground offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                  "Height offset of terrain."),
        parameter("background_offset", "Background offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                  "Height offset of planet."),
        parameter("output_offset", "Output offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                  "Height offset of the final result."),
        parameter("soft_radius", "Soft radius", "%", Parameter_Default::of(2.0), 0, 10, 1,
                  "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother "
                  "transition."),
    };

    // The types show the two sides of the blend: the heightmap and mask to be placed are flat
    // terrain maps, while the base and the warp belong to the planet. A planet heightmap therefore
    // cannot be plugged in as the element to place.
    out->input_pins = {
        input_pin("Input Heightmap", "Terrain height input", "input_main", texture_types({T::Heightmap})),
        input_pin("Input Mask", "Terrain mask input. This will be transformed, like the heightmap", "input_mask",
                  texture_types({T::Mask})),
        input_pin("Base Heightmap", "Planet input map", "input_heightmap", texture_types({T::Planet_Heightmap})),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Planet_Domain})),
    };
    // Both results are planet maps, even though the terrain inputs are flat, so they connect to
    // planet nodes.
    out->output_pins = {
        output_pin("Heightmap", "Planet heightmap after blending a terrain at a given place.", "output_main",
                   texture_types({T::Planet_Heightmap})),
        output_pin("Mask", "Planet mask after blending a terrain at a given place.", "output_mask",
                   texture_types({T::Planet_Mask})),
    };

    // "Final remap" remaps the terrain's normalised height; "Mask remap" is only kept and saved.
    out->curves = {{"Final remap", Ramp_type::Ramp_up, false}, {"Mask remap", Ramp_type::Ramp_up, false}};
    // The min/max/average pyramid of the Input Heightmap.
    out->textures = {texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half,
                             /*double_buffer=*/false, /*generate_mipmaps=*/true)};
    // The first Pre technique fills level zero of the pyramid and the loop goes on from level One,
    // so their order matters, and both come before Main. The heightmap form of the first step fits
    // here because the pyramid is made from a heightmap; "Mask transform" uses the mask form
    // instead. Main writes level zero of both outputs, and each output has its own Post technique
    // for the levels from One up.
    out->shaders = {
        shader(ShaderStage::Pre, "height_mip_min_max_avg_init", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Main, "planet_heightmap_transform", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes
