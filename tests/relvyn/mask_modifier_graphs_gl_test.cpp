// The mask modifiers chained in graphs run to completion through the terrain engine for the viewed node,
// every node's output compared with its C++ version over what that node read: Mask Shape -> Mask Filter
// (Expand) -> Denoise -> Mask Edge Detect -> Blend Mask with Mask Noise -> Tile Mask -> Mask transform ->
// Mask Adjust; Mask Noise -> Mask Splatter with an atlas from a Mask Shape; and Planet Noise -> Mask
// Height -> Mask Adjust, Mask Edge Detect and Mask Splatter on a planet.
#include "mask_modifier_gl_fixture.h"

namespace {

using namespace mask_modifier_test;

// The tests share the inherited fixture and follow one order: add nodes, set parameters and links,
// settle the viewed node, then compare output textures with the C++ versions. Settling comes
// before the comparisons because they read the textures it produces. The class adds no members and
// only gives these tests a suite of their own.
class Mask_Modifier_Graphs_Gl : public Mask_Modifier_Gl {};

TEST_F(Mask_Modifier_Graphs_Gl, ShapeThroughEveryModifierToMaskAdjust) {
    auto* shape = add<Node_Mask_Shape>();
    auto* filter = add<Node_Mask_Filter>();
    auto* denoise = add<Node_Mask_Denoise>();
    auto* edge = add<Node_Mask_Edge_Detect>();
    auto* noise = noise_mask(0.25);
    auto* blend = add<Node_Mask_Blend>();
    auto* tile = add<Node_Mask_Tileable>();
    auto* transform = add<Node_Mask_Transform>();
    auto* adjust = add<Node_Mask_Adjust>();
    // A failed ASSERT leaves the test here, before a null node pointer is dereferenced below.
    ASSERT_TRUE(shape && filter && denoise && edge && noise && blend && tile && transform && adjust);
    shape->scale = 600;
    filter->mask_filter_type = nodes::Mask_Filter_Type::Expand, filter->radius = 40;
    denoise->sigma = 20;
    edge->sharpness = 30;
    blend->blend_mode = Mask_Blending::Max;
    transform->rotation = 25, transform->scale = 800, transform->position[0] = 60;
    // The curve lifts the middle (0.5 becomes 0.7) and keeps both ends, so an adjust step that
    // merely copied its input would not match.
    set_curve(&adjust->node, 0, {{0, 0}, {0.5, 0.7}, {1, 1}});
    // The weights run from coarse to fine bands, so 0.8 and 0.5 damp the two finest.
    set_equalizer(adjust, {1, 1, 1, 1, 0.8, 0.5});
    ASSERT_TRUE(link(&shape->node, &filter->node, "Mask"));
    ASSERT_TRUE(link(&filter->node, &denoise->node, "Mask"));
    ASSERT_TRUE(link(&denoise->node, &edge->node, "Mask"));
    ASSERT_TRUE(link(&edge->node, &blend->node, "Foreground"));
    ASSERT_TRUE(link(&noise->node, &blend->node, "Background"));
    ASSERT_TRUE(link(&blend->node, &tile->node, "Mask"));
    ASSERT_TRUE(link(&tile->node, &transform->node, "Input Mask"));
    ASSERT_TRUE(link(&transform->node, &adjust->node, "Mask"));
    // Only the end of the chain is viewed, so settling it must also bring the nodes upstream to
    // completion; their textures are compared next.
    ASSERT_TRUE(settle(&adjust->node));

    // Each comparison starts from what that node itself read, so a mismatch points at one node
    // instead of spreading down the chain.
    expect_filter(filter, "graph_filter");
    expect_denoise(denoise, "graph_denoise");
    expect_edge(edge, "graph_edge");
    expect_blend(blend, "graph_blend");
    expect_tileable(tile, "graph_tile");
    // The flag is false because no Warp input is linked.
    expect_transform(transform, false, "graph_transform");
    expect_adjust(adjust, "graph_adjust");
    // The edge of the expanded shape shows through to the end.
    int lines = 0;
    // Each texel above 0.5 adds one. The count rules out an edge mask that is black in both
    // versions and so would still match.
    for (f32 v : grid(texture_of(&edge->node, "output_mask")).v) lines += v > 0.5f;
    EXPECT_GT(lines, 30);
}

TEST_F(Mask_Modifier_Graphs_Gl, NoiseToMaskSplatterWithAnAtlasFromAShape) {
    auto* noise = noise_mask(0.45);
    auto* atlas = add<Node_Mask_Shape>();
    auto* splatter = add<Node_Mask_Splatter>();
    ASSERT_TRUE(noise && atlas && splatter);
    atlas->shape_type = nodes::Shape_type::Hemisphere;
    // This shape type takes its atlas from the Input Mask pin, so it depends on that link below.
    splatter->shape_type = Shape::Input;
    splatter->grid_size = {{10, 25}}, splatter->iterations = graph::Integer{2};
    splatter->scale_from_mask = 40, splatter->visibility_mask = 75;
    ASSERT_TRUE(link(&noise->node, &splatter->node, "Mask"));
    ASSERT_TRUE(link(&atlas->node, &splatter->node, "Input Mask"));
    ASSERT_TRUE(settle(&splatter->node));
    // The returned count must exceed a tenth of the texels: 64 * 64 / 10 is cut to 409, so 410 is
    // the least that passes.
    EXPECT_GT(expect_splatter(splatter, "graph_atlas"), (i64)(RESOLUTION * RESOLUTION / 10));
}

TEST_F(Mask_Modifier_Graphs_Gl, PlanetMaskHeightIntoAdjustEdgeDetectAndSplatter) {
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* height = add<Node_Mask_Height>();
    auto* adjust = add<Node_Mask_Adjust>();
    auto* edge = add<Node_Mask_Edge_Detect>();
    auto* splatter = add<Node_Mask_Splatter>();
    ASSERT_TRUE(planet && height && adjust && edge && splatter);
    height->in_range.v[0] = -300, height->in_range.v[1] = 300;
    ASSERT_TRUE(link(&planet->node, &height->node, "Heightmap"));
    ASSERT_TRUE(link(&height->node, &adjust->node, "Mask"));
    ASSERT_TRUE(link(&height->node, &edge->node, "Mask"));
    // One height mask feeds both splatter pins, as well as the other two modifiers.
    ASSERT_TRUE(link(&height->node, &splatter->node, "Base Mask"));
    ASSERT_TRUE(link(&height->node, &splatter->node, "Mask"));
    set_curve(&adjust->node, 0, {{0, 0}, {0.5, 0.1}, {1, 1}});
    adjust->blending = 80;
    splatter->grid_size_planet = {{400, 400}}, splatter->height_offset = 30, splatter->visibility_mask = 60;
    // These three are separate branches off Mask Height, so viewing one does not pull in the
    // others and each is settled in turn.
    for (nodes::Node* viewed : {&adjust->node, &edge->node, &splatter->node}) ASSERT_TRUE(settle(viewed));
    for (const nodes::Node* n : {&adjust->node, &edge->node, &splatter->node}) {
        EXPECT_TRUE(nodes::is_planet(&n->node)) << n->node.info->label;
        EXPECT_EQ(texture_of(n, "output_mask")->extent[0], PLANET_RESOLUTION);
    }
    EXPECT_EQ(adjust->node.shaders_specialization_target, nodes::u128{1});
    EXPECT_EQ(edge->node.shaders_specialization_target, nodes::u128{1});
    // The splatter keeps target 0 on a planet too, unlike the other two, which switch to 1.
    EXPECT_EQ(splatter->node.shaders_specialization_target, nodes::u128{0});
    expect_adjust(adjust, "graph_planet_adjust");
    expect_edge(edge, "graph_planet_edge");
    EXPECT_GT(expect_splatter(splatter, "graph_planet_splatter"), (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 20));
}

}  // namespace
