// The colour nodes chained in a graph and run to completion for the viewed Renderer through the terrain
// engine: Noise -> Mask Height and Mask Noise -> Colorize -> Color Adjust -> Color Mix (over a second
// Colorize) -> Tile Color -> Color Splatter -> the Renderer's colour, Noise -> its heightmap. Every
// colour node's output is compared with its C++ version over what that node read, the mip chains of Tile
// Color and Color Splatter hold the means of the levels below, and the Renderer reads the splatter's
// output.
#include "color_gl_fixture.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"

namespace {

using namespace color_test;

class Color_Graphs_Gl : public Color_Gl {};

TEST_F(Color_Graphs_Gl, NoiseThroughEveryColourNodeToTheRenderer) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* height = add<Node_Mask_Height>();
    auto* weight = noise_mask(0.35);
    auto* colorize = add<Node_Color_Colorize>();
    auto* adjust = add<Node_Color_Adjust>();
    auto* flat = add<Node_Color_Colorize>();
    auto* mix = add<Node_Color_Mix>();
    auto* tile = add<Node_Color_Tileable>();
    auto* splatter = add<Node_Color_Splatter>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && height && weight && colorize && adjust && flat && mix && tile && splatter && renderer);

    height->in_range.v[0] = 350, height->in_range.v[1] = 800;  // the noise's heights lie in 400 .. 770 m
    colorize->colorize_mode = nodes::Colorize_Mode::Color_gradient;
    colorize->node.gradients[0].gradient.keys = {{{0.15, 0.3, 0.1, 0.9}, 0.0}, {{0.5, 0.4, 0.3, 0.6}, 0.5}, {{0.95, 0.95, 0.9, 0.3}, 1.0}};
    colorize->chaos_hue = 10, colorize->chaos_value = 30, colorize->chaos_scale = 0.4, colorize->chaos_seed = 0.001;
    adjust->vibrance_adjust = 40, adjust->midtones_color = {{1.0, 0.8, 0.6}};
    flat->ground_color_max = {{0.2, 0.35, 0.8}}, flat->roughness_max = 0.3;
    mix->blend_mode = nodes::Color_Blend_Mode::Overlay, mix->intensity = 70;
    tile->tileable_blend_distance = 30;
    splatter->grid_size = {{8, 20}}, splatter->iterations = graph::Integer{2}, splatter->hue_range = {{-20, 20}};

    ASSERT_TRUE(link(&noise->node, &height->node, "Heightmap"));
    ASSERT_TRUE(link(&height->node, &colorize->node, "Gradient Mask"));
    ASSERT_TRUE(link(&colorize->node, &adjust->node, "Base Color"));
    ASSERT_TRUE(link(&weight->node, &adjust->node, "Mask"));
    ASSERT_TRUE(link(&adjust->node, &mix->node, "Background"));
    ASSERT_TRUE(link(&flat->node, &mix->node, "Foreground"));
    ASSERT_TRUE(link(&weight->node, &mix->node, "Weight"));
    ASSERT_TRUE(link(&mix->node, &tile->node, "Color"));
    ASSERT_TRUE(link(&tile->node, &splatter->node, "Base Color"));
    ASSERT_TRUE(link(&weight->node, &splatter->node, "Mask"));
    ASSERT_TRUE(link(&noise->node, &renderer->node, "Heightmap"));
    ASSERT_TRUE(link(&splatter->node, &renderer->node, "Color"));
    ASSERT_TRUE(settle(&renderer->node));
    for (nodes::Node* n : {&noise->node, &height->node, &weight->node, &colorize->node, &adjust->node, &flat->node,
                           &mix->node, &tile->node, &splatter->node})
        EXPECT_FALSE(n->has_to_update);

    expect_colorize(colorize, "graph_colorize");
    expect_colorize(flat, "graph_flat");
    expect_adjust(adjust, "graph_adjust");
    expect_mix(mix, "graph_mix");
    expect_tile(tile, "graph_tile");
    EXPECT_GT(expect_splatter(splatter, "graph_splatter"), (i64)(RESOLUTION * RESOLUTION / 10));

    // The Renderer's colour input is the splatter's output, with its whole chain.
    const qri::Texture* colour = texture_of(&splatter->node, "output_color");
    ASSERT_NE(colour, nullptr);
    ASSERT_FALSE(renderer->node.node.inputs[1]->links.empty());
    EXPECT_EQ(renderer->node.node.inputs[1]->links[0]->parent, &splatter->node.node);
    EXPECT_EQ(colour->level_count, (u32)std::bit_width(RESOLUTION));
    // The colours vary across the finished map.
    const cref::Color_Grid out = color_grid(colour);
    int distinct = 0;
    for (usize i = 1; i < out.r.v.size(); ++i) distinct += std::fabs(out.r.v[i] - out.r.v[0]) > 0.05f;
    EXPECT_GT(distinct, (int)(RESOLUTION * RESOLUTION / 4));
}

}  // namespace
