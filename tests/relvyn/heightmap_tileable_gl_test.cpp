// The Tile Heightmap node on the machine's GL driver through the real engine, against its
// single-precision C++ version texel by texel: each flag alone and both, the three modes, the blend
// distance at its ends, and the curve relative to the input's own range (the default ramp leaves
// heights below 0 and above 1 as they are); the mip chain of the output; opposite borders that match
// after an alpha blend; run as the graph Warp Noise and Noise -> Transform -> Tile Heightmap -> Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_tileable.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "shader_reference_modifiers.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Tileable;
using nodes::Node_Heightmap_Transform;
using nodes::Node_Warp_Noise;
using TM = nodes::Tileable_Mode;

// Heights agree to a few 1e-7 of their magnitude; the curve's range comes from a half-float pyramid,
// one step |range| x 2^-10 of which a curve other than the ramp carries into the result.
constexpr f32 HEIGHT_AGREEMENT = 2e-6f;

ref::Heightmap_Tileable_Uniforms tileable_uniforms(const Node_Heightmap_Tileable* n) {
    ref::Heightmap_Tileable_Uniforms u;
    u.terrain_inv_size = 1.0f / (f32)RESOLUTION;
    u.horizontal = n->tileable_horizontal;
    u.vertical = n->tileable_vertical;
    u.blend_distance = percent(n->tileable_blend_distance);
    u.blend_mode = (int)n->tileable_blend_mode;
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

using Heightmap_Tileable_Gl = Shape_Gl;

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Tileable*)> set;
};

TEST_F(Heightmap_Tileable_Gl, WarpedTransformTiledMatchesTheReference) {
    auto* warp = add<Node_Warp_Noise>();
    auto* noise = add<Node_Heightmap_Noise>();
    auto* transform = add<Node_Heightmap_Transform>();
    auto* tile = add<Node_Heightmap_Tileable>();
    ASSERT_TRUE(warp && noise && transform && tile);
    EXPECT_TRUE(tile->tileable_horizontal);
    EXPECT_TRUE(tile->tileable_vertical);
    EXPECT_EQ(tile->tileable_blend_distance, 50.0);
    EXPECT_EQ(tile->tileable_blend_mode, TM::Alpha_blend);
    noise->octaves.v[1] = 6;
    link(&noise->node, &transform->node, "Input Heightmap");
    link(&warp->node, &transform->node, "Warp");
    link(&transform->node, &tile->node, "Heightmap");
    nodes::Node* renderer = view(&tile->node);
    ASSERT_NE(renderer, nullptr);
    // Heights below 0: the element lowered by 0.15 of the terrain size.
    transform->offset = -0.15, transform->scale = 1800, transform->rotation = 20;
    settle(renderer);
    const Level input = read(&transform->node, "output_main", 1);
    const ref::Grid g{(int)input.side, (int)input.side, input.v};
    const ref::Min_Max_Avg range = ref::min_max_avg_top(input.v, (int)input.side, (int)input.side / 2);
    ASSERT_LT(range.lo, -0.01f) << "the input reaches below 0";
    f32 magnitude = 1e-3f;
    for (f32 v : input.v) magnitude = std::max(magnitude, std::fabs(v));

    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Tileable*) {}},
        {"horizontal alpha", [](Node_Heightmap_Tileable* t) { t->tileable_vertical = false; }},
        {"horizontal maximum", [](Node_Heightmap_Tileable* t) { t->tileable_vertical = false, t->tileable_blend_mode = TM::Maximum; }},
        {"vertical smooth maximum", [](Node_Heightmap_Tileable* t) { t->tileable_horizontal = false, t->tileable_blend_mode = TM::Smooth_maximum; }},
        {"both maximum at 5 %", [](Node_Heightmap_Tileable* t) { t->tileable_blend_mode = TM::Maximum, t->tileable_blend_distance = 5; }},
        {"both smooth maximum at 100 %", [](Node_Heightmap_Tileable* t) { t->tileable_blend_mode = TM::Smooth_maximum, t->tileable_blend_distance = 100; }},
        {"both alpha at 100 % with a curve",
         [](Node_Heightmap_Tileable* t) { t->tileable_blend_distance = 100, set_curve(&t->node, 0, {{0, 0.1}, {0.5, 0.8}, {1, 0.6}}); }},
        {"neither flag", [](Node_Heightmap_Tileable* t) { t->tileable_horizontal = false, t->tileable_vertical = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(tile);
        reset_curves(&tile->node);
        c.set(tile);
        // The first settle ran the defaults already.
        if (c.what != "defaults") settle(&tile->node);
        take_curve_rows(&tile->node);
        const ref::Heightmap_Tileable_Uniforms u = tileable_uniforms(tile);
        const Level out = read(&tile->node, "output_main", 1);
        const f32 half_step = 4.0f * (std::fabs(range.lo) + std::fabs(range.hi)) * 0x1p-10f;
        expect_field(out, 1, [&](int x, int y) { return ref::vec3{ref::heightmap_tileable(x, y, g, range, u, curve_rows), 0, 0}; },
                     1.0f, c.what, HEIGHT_AGREEMENT * magnitude + half_step);
        expect_chain(&tile->node, "output_main", 1e-6f * magnitude, c.what + " chain");
        save_grey(out, "tileable " + c.what);
        if (HasFailure()) return;

        if (c.what == "neither flag") {
            // Only the curve, relative to the input's range: the default ramp gives back the input, heights
            // below 0 included (to the baked ramp's samples: some 1e-4 of the range).
            const f32 r = range.hi - range.lo;
            for (usize i = 0; i < out.v.size(); ++i) ASSERT_NEAR(out.v[i], input.v[i], 1e-3f * r) << i;
        } else if (c.what == "horizontal alpha") {
            // An alpha blend makes opposite borders hold the mean of the two heights there: the left and
            // right edge columns, half a texel in, each hold it to 1e-3 of their difference.
            const u32 n = out.side - 1;
            for (u32 i = 0; i < out.side; ++i) {
                const f32 mean = 0.5f * (input.at(0, i) + input.at(n, i));
                const f32 spread = std::fabs(input.at(0, i) - input.at(n, i));
                ASSERT_NEAR(out.at(0, i), mean, 1e-3f * spread + 1e-5f * magnitude) << i;
                ASSERT_NEAR(out.at(n, i), mean, 1e-3f * spread + 1e-5f * magnitude) << i;
            }
        }
    }
}

}  // namespace
