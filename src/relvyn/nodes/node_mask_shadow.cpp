// "Mask Shadow": descriptor and parameter rows. Its update is the common one.
#include "relvyn/nodes/node_mask_shadow.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The rows on Main do not depend on the node's values: azimuth and elevation stay listed even
// while lock_to_light_direction is on. The combining tab alone looks into the record.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = graph::node_as<Node_Mask_Shadow>(gnode);
    if (!n) return;
    if (tab == "Main")
        rows->insert(rows->end(),
                     {"azimuth", "elevation", "penumbra", "lock_to_light_direction", "#curveData0", "mipmap_level"});
    else if (tab == MASK_COMBINING_TAB)
        append_mask_combining_rows(n->input_mask_operation, rows);
}

}  // namespace

// Sets the row callback but no update callback, so that slot stays as the Node_Info came in.
void build_node_mask_shadow_info(Node_Info* out) {
    out->base.label = "Mask Shadow";
    out->base.description = "Compute a shadow mask based on a heightmap and a virtual light direction.";
    out->base.tabs = {"Main", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // With the default elevation of 30 degrees, a 100 m ridge on flat ground throws a shadow of
    // about 173 m (100 / tan 30°), penumbra aside; a lower light lengthens it. Each mip level
    // doubles the texel width, so level 3 reads texels 8 times as wide as level 0, which is
    // coarser but needs fewer texels for the same distance.
    out->parameters = {
        parameter("azimuth", "Azimuth", "°", Parameter_Default::of(0.0), -360, 360, 1,
                  "Azimuth of the virtual light direction."),
        parameter("elevation", "Elevation", "°", Parameter_Default::of(30.0), -90, 90, 1,
                  "Elevation of the virtual light direction."),
        parameter("penumbra", "Penumbra", "°", Parameter_Default::of(6.0), 1, 20, 1,
                  "Penumbra angle of the virtual light."),
        parameter("lock_to_light_direction", "Lock to sun direction", Parameter_Default::of(false),
                  "Lock the virtual light on the sun direction."),
        parameter("mipmap_level", "Mip level", "", Parameter_Default::of(graph::Integer{0}), 0, 15, 1,
                  "Level of details used to compute the shadow of the virtual light."),
    };
    // Appended last, in line with the record, where the three input_mask fields close the list.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        background_mask_pin(texture_types({T::Mask})),
    };
    out->output_pins = {output_pin("Mask", "Mask defined by shadow.", "output_mask", texture_types({T::Mask}))};

    // Single curve, shown through the "#curveData0" row on Main.
    out->curves = {{"Remap", Ramp_type::Ramp_up, false}};
    // The shadow itself is computed for mip level 0 only; the Post shader takes care of level 1
    // and up.
    out->shaders = {
        shader(ShaderStage::Main, "mask_shadow", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes
