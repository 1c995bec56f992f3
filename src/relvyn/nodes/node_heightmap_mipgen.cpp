// "Mipgen": descriptor and parameter rows. The update is the common one.
#include "relvyn/nodes/node_heightmap_mipgen.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    if (tab == "Main") rows->insert(rows->end(), {"mip_level", "mip_output"});
}

}  // namespace

void build_node_heightmap_mipgen_info(Node_Info* out) {
    out->base.label = "Mipgen";
    out->base.description = "This node represents a filtered heightmap.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;

    out->parameters = {
        parameter("mip_level", "Mip level", "", Parameter_Default::of(graph::Integer{4}), 0, 16, 1, ""),
        parameter("mip_output", "Output", Parameter_Default::of(Mip_Output_Mode::Average), "."),
    };

    out->input_pins = {input_pin("Heightmap", "Terrain input map", "input_heightmap", texture_types({T::Heightmap}))};
    // The output keeps a mip chain, so that nodes reading coarse levels (Blur, Adjust's equalizer) find them.
    out->output_pins = {output_pin("Heightmap", "Represents a filtered heightmap.", "output_main",
                                   texture_types({T::Heightmap}))};

    // The min/max/average pyramid of the input (x average, y minimum, z maximum): level j covers
    // blocks of 2^(j+1) × 2^(j+1) input texels.
    out->textures = {texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half,
                             /*double_buffer=*/false, /*generate_mipmaps=*/true)};
    // The pyramid is built on the levels it has, one level per step: level 0 from the input, the
    // others from the level below (a pass that named twelve levels could not run below a 4096 terrain).
    out->shaders = {
        shader(ShaderStage::Main, "height_mip_0", L::Zero, L::Zero),
        shader(ShaderStage::Main, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes
