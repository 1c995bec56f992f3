#pragma once
// The particle and distance-field terrain filters on the machine's GL driver: the simulation filters'
// fixture (64-texel terrain, test height and mask sources, step-by-step driver) with a colour source of
// the tests' own and links that accept the tests' sources on any input.
#include <algorithm>
#include <cmath>
#include <string>

#include "shader_reference_terrain_filters.h"
#include "simulation_filter_gl_fixture.h"

namespace terrain_filters_test {

using namespace simulation_test;
namespace tref = shader_reference::terrain_filters;

// A colour map of the tests' own: smooth channels between 0.05 and 0.95 (phase `phase`), level 0 only.
struct Node_Filter_Test_Color {
    nodes::Node node;
    f64 phase = 0;
};
CORE_RECORD(Node_Filter_Test_Color, node, phase);

inline constexpr const char* COLOR_TECHNIQUE = R"(#pragma QVX name filter_test_color
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform float u_phase
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(u_terrain_mip_isize);
    vec4 c = 0.5 + 0.45 * vec4(sin(uv.x * 6.0 + u_phase), cos(uv.y * 5.0 - u_phase), sin((uv.x + uv.y) * 4.0 + 2.0 * u_phase),
                               cos(uv.x * 3.0 - uv.y * 2.0 + u_phase));
    imageStore(u_output_color, p, c);
}
)";

class Terrain_Filter_Gl : public Simulation_Filter_Gl {
protected:
    void SetUp() override {
        Simulation_Filter_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        nodes::Node_Info color;
        color.parameters = {engine_test::param("phase", graph::Parameter_Default::of(0.0), -10, 10)};
        color.output_pins = {nodes::texture_pin("Color", "", "output_color", nodes::texture_types({nodes::Texture_Type::Color}),
                                                nodes::Texture_Scaling::Identical, false, false)};
        color.shaders = {engine_test::shader(nodes::ShaderStage::Pre, "filter_test_color")};
        color.gpu_node = true;
        color.base.label = "Filter Test Color";
        source_infos.push_back(std::make_unique<nodes::Node_Info>(std::move(color)));
        nodes::mark_terrain_info(source_infos.back().get());
        ASSERT_TRUE((graph::registry_add_node<Node_Filter_Test_Color, nodes::Node_Info>(&registry, source_infos.back().get())));
        engine_test::install_technique(&qri_ctx, COLOR_TECHNIQUE);
    }

    // Links output `output` of `from` into input `input` of `to`, letting the input accept the type of
    // `from` (the tests' sources stand in for the program's).
    void link_any(nodes::Node* from, usize output, nodes::Node* to, usize input) {
        graph::Pin_Info_Base* info = to->node.inputs[input]->info;
        const core::Type type = from->node.info->type;
        if (std::find(info->compatible_types.begin(), info->compatible_types.end(), type) == info->compatible_types.end())
            info->compatible_types.push_back(type);
        link(from, output, to, input);
    }

    // Level 0 of the node's texture `name` (the buffer last written, for a double buffer).
    static fref::Image level0(const nodes::Node* n, std::string_view name) {
        const nodes::Texture_Data* s = slot(n, name);
        EXPECT_NE(s, nullptr) << name;
        if (!s) return {};
        const qri::Texture* t = s->texture[s->is_double_buffer ? (s->currentTexture & 1) : 0];
        return read_chain(t)[0];
    }
};

}  // namespace terrain_filters_test
