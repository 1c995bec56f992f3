// The Adjust node on the machine's GL driver through the real engine, against its single-precision C++
// version texel by texel: on a terrain the curve, the offset, the amplification, the before/after
// blending under a Mask, an Offset map and equalizer weights other than 1; on a planet the "%" twins and
// the range of the whole planet input, on planets smaller and larger than the terrain (the pre-pass
// addresses its inputs on the planet's own grid); the mip chain of the output; the edge cases (defaults
// give back the input, a flat input gives r = 0.0001); and the graphs Noise -> Adjust -> Renderer, Planet Noise -> Adjust -> Renderer and Noise and Base ->
// Blend Heightmap, whose Mask output feeds Adjust's Mask.
#include <functional>

#include "relvyn/nodes/node_heightmap_adjust.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/terrain/terrain.h"
#include "shader_reference_modifiers.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Adjust;
using nodes::Node_Heightmap_Base;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;
using SB = nodes::Self_Blend_mode;

// Heights agree to a few 1e-7 of their magnitude (the equalizer sums Catmull-Rom reads of every level);
// the range comes from a half-float pyramid, whose rounding may differ from the C++ one by one step,
// |range| x 2^-10, which the curve's slope (at most 2 for the test's keys) carries into the result.
constexpr f32 HEIGHT_AGREEMENT = 4e-6f;

ref::Heightmap_Adjust_Uniforms adjust_uniforms(const Node_Heightmap_Adjust* n, bool planet) {
    ref::Heightmap_Adjust_Uniforms u;
    u.offset = planet ? percent(n->offset_percent) : meters(n->offset);
    u.amplify = percent(n->amplify);
    u.blending = percent(n->blending);
    u.blending_mode = (int)n->blending_mode;
    u.soft_radius = planet ? percent(n->soft_radius_percent) : meters(n->soft_radius);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

class Heightmap_Adjust_Gl : public Shape_Gl {
protected:
    // Every level of a heightmap output as grids, level 0 first.
    static ref::Grid_Pyramid levels_of(const nodes::Node* n) {
        ref::Grid_Pyramid p;
        for (const ref::Height_Level& l : pyramid_of(n)) p.push_back({l.size, l.size, l.v});
        return p;
    }

    // The output of `adjust` against the C++ version; `input` holds the Heightmap input's levels (empty:
    // unconnected, read as 0), `offset` the Offset map's level 0 and `mask` the Mask's (empty: 0 and 1).
    void expect_adjust(Node_Heightmap_Adjust* adjust, const ref::Grid_Pyramid& input, const Level& offset,
                       const Level& mask, bool planet, const std::string& what) {
        take_curve_rows(&adjust->node);
        const ref::Heightmap_Adjust_Uniforms u = adjust_uniforms(adjust, planet);
        const Level out = read(&adjust->node, "output_main", 1);
        const int side = (int)out.side;
        ASSERT_EQ((u32)side, planet ? tc.planet_resolution : RESOLUTION) << what;
        const int L = (int)std::bit_width((u32)side) - 1;
        const std::vector<f32> zeros((usize)side * (usize)side, 0.0f);
        const std::vector<f32>& h0s = input.empty() ? zeros : input[0].v;
        const std::vector<f32>& os = offset.v.empty() ? zeros : offset.v;
        const ref::Min_Max_Avg range = ref::min_max_avg_top(h0s, side, side / 2);
        const ref::Min_Max_Avg offset_range = ref::min_max_avg_top(os, side, side / 2);
        float weights[16] = {};
        for (usize i = 0; i < 16 && i < adjust->node.equalizer.values.size(); ++i) weights[i] = (f32)adjust->node.equalizer.values[i];
        f32 magnitude = 1e-3f;
        for (f32 v : h0s) magnitude = std::max(magnitude, std::fabs(v));
        for (f32 v : os) magnitude = std::max(magnitude, std::fabs(v));
        magnitude *= u.amplify;
        const f32 half_step = 2.0f * (std::fabs(range.lo) + std::fabs(range.hi) + std::fabs(offset_range.lo) +
                                      std::fabs(offset_range.hi)) * 0x1p-10f * u.amplify;
        expect_field(out, 1, [&](int x, int y) {
            const usize i = (usize)y * (usize)side + (usize)x;
            const ref::vec2 uv{((f32)x + 0.5f) / (f32)side, ((f32)y + 0.5f) / (f32)side};
            const f32 h0 = h0s[i];
            const f32 h = planet || input.empty() ? h0 : ref::height_frequencies_filtering(input, weights, uv, L);
            const f32 m = mask.v.empty() ? 1.0f : mask.v[i];
            return ref::vec3{ref::heightmap_adjust(h0, h, os[i], m, range, offset_range, u, curve_rows), 0, 0};
        }, 1.0f, what, HEIGHT_AGREEMENT * magnitude + half_step);
        expect_chain(&adjust->node, "output_main", 1e-6f * magnitude, what + " chain");
        save_grey(out, "adjust " + what);
    }

    // The equalizer's weights by band, coarsest first: the engine takes the weight of band i from the
    // node's saved weights at the node's mip limit + i.
    static void set_equalizer(Node_Heightmap_Adjust* adjust, std::initializer_list<f64> weights) {
        nodes::Equalizer& eq = adjust->node.equalizer;
        eq.ref_values.fill(1.0);
        usize i = (usize)adjust->node.mip_limit;
        for (f64 w : weights) eq.ref_values[i++] = w;
        eq.change = true;
    }
    // Equalizer weight 1 for each of the L bands of the terrain.
    static void unit_equalizer(Node_Heightmap_Adjust* adjust) { set_equalizer(adjust, {}); }
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Adjust*)> set;
};

TEST_F(Heightmap_Adjust_Gl, TerrainSettingsMatchTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* base = add<Node_Heightmap_Base>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* adjust = add<Node_Heightmap_Adjust>();
    ASSERT_TRUE(noise && base && mask && adjust);
    // The descriptor's defaults.
    EXPECT_EQ(adjust->amplify, 100.0);
    EXPECT_EQ(adjust->blending, 100.0);
    EXPECT_EQ(adjust->blending_mode, SB::Alpha);
    noise->octaves.v[1] = 7;
    link(&noise->node, &adjust->node, "Heightmap");
    settle(&adjust->node);
    EXPECT_TRUE(adjust->node.equalizer.active);
    EXPECT_EQ(adjust->node.equalizer.label, "Frequencies");
    const ref::Grid_Pyramid input = levels_of(&noise->node);

    const Case cases[] = {
        {"curve of the test's own", [](Node_Heightmap_Adjust* a) { set_curve(&a->node, 0, {{0, 0.1}, {0.4, 0.8}, {1, 0.6}}); }},
        {"offset and amplification", [](Node_Heightmap_Adjust* a) { a->offset = 200, a->amplify = 250; }},
        {"soft maximum blending",
         [](Node_Heightmap_Adjust* a) {
             a->blending_mode = SB::Soft_maximum, a->soft_radius = 30, a->blending = 70;
             set_curve(&a->node, 0, {{0, 0.3}, {1, 0.9}});
         }},
        {"minimum blending", [](Node_Heightmap_Adjust* a) { a->blending_mode = SB::Minimum, set_curve(&a->node, 0, {{0, 0}, {0.5, 0.2}, {1, 1}}); }},
        // Weights other than 1 move the bands: the coarsest doubled, the finest three removed.
        {"equalizer weights",
         [](Node_Heightmap_Adjust* a) { set_equalizer(a, {2.0, 1.0, 1.0, 0.5, 0.0, 0.0, 0.0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(adjust);
        reset_curves(&adjust->node);
        unit_equalizer(adjust);
        c.set(adjust);
        settle(&adjust->node);
        expect_adjust(adjust, input, {}, {}, false, "terrain " + c.what);
        if (HasFailure()) return;
    }

    // The equalizer's weights reach the output: removing the fine bands smooths it.
    {
        reset(adjust);
        reset_curves(&adjust->node);
        set_equalizer(adjust, {1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0});
        settle(&adjust->node);
        const std::vector<f64> bound = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
        EXPECT_EQ(adjust->node.equalizer.values, bound);
        const Level out = read(&adjust->node, "output_main", 1);
        f32 rough_in = 0, rough_out = 0;
        for (u32 y = 0; y < out.side; ++y)
            for (u32 x = 1; x < out.side; ++x) {
                rough_in += std::fabs(input[0].at((int)x, (int)y) - input[0].at((int)x - 1, (int)y));
                rough_out += std::fabs(out.at(x, y) - out.at(x - 1, y));
            }
        EXPECT_LT(rough_out, 0.8f * rough_in);
    }

    // An Offset map widens r by its spread and is added inside the curve; a Mask scales the blending.
    link(&base->node, &adjust->node, "Offset");
    link(&mask->node, &adjust->node, "Mask");
    reset(adjust);
    reset_curves(&adjust->node);
    unit_equalizer(adjust);
    set_curve(&adjust->node, 0, {{0, 0}, {0.5, 0.7}, {1, 1}});
    settle(&adjust->node);
    expect_adjust(adjust, input, read(&base->node, "output_main", 1), mask_of(&mask->node), false, "terrain offset map and mask");
}

TEST_F(Heightmap_Adjust_Gl, EdgeCases) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* adjust = add<Node_Heightmap_Adjust>();
    ASSERT_TRUE(noise && adjust);
    noise->octaves.v[1] = 6;
    link(&noise->node, &adjust->node, "Heightmap");
    nodes::Node* renderer = view(&adjust->node);
    ASSERT_NE(renderer, nullptr);
    // Noise -> Adjust -> Renderer with the defaults and weight 1 for each band: the output is the input.
    unit_equalizer(adjust);
    settle(renderer);
    const ref::Grid_Pyramid input = levels_of(&noise->node);
    expect_adjust(adjust, input, {}, {}, false, "defaults");
    {
        const Level out = read(&adjust->node, "output_main", 1);
        f32 magnitude = 0;
        for (f32 v : input[0].v) magnitude = std::max(magnitude, std::fabs(v));
        for (u32 i = 0; i < out.side * out.side; ++i) ASSERT_NEAR(out.v[i], input[0].v[i], 1e-3f * magnitude) << i;
    }
    // A flat input (unconnected: 0 everywhere): r = 0.0001, every texel Lo + 0.0001 x curve(g).
    unlink(&adjust->node, "Heightmap");
    adjust->offset = 300;
    set_curve(&adjust->node, 0, {{0, 0.2}, {1, 0.9}});
    settle(&adjust->node);
    take_curve_rows(&adjust->node);
    const Level out = read(&adjust->node, "output_main", 1);
    const f32 want = 0.0001f * ref::get_curve_at(meters(300), curve_rows[adjust->node.curves[0].uid]);
    EXPECT_GT(want, 0.00002f);
    for (f32 v : out.v) ASSERT_NEAR(v, want, 1e-9f);
}

// Planet Noise -> Adjust -> Renderer: the planet (64 texels a side) is smaller than the terrain (128);
// under the default curve the output is the input, so the pyramid held the whole input's range.
TEST_F(Heightmap_Adjust_Gl, PlanetUsesTheWholeInputAndThePercentTwins) {
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    auto* adjust = add<Node_Heightmap_Adjust>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    ASSERT_TRUE(noise && adjust && mask);
    link(&noise->node, &adjust->node, "Heightmap");
    nodes::Node* renderer = view(&adjust->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    const ref::Grid_Pyramid input = levels_of(&noise->node);
    ASSERT_EQ(input[0].w, (int)PLANET_RESOLUTION);
    expect_adjust(adjust, input, {}, {}, true, "planet defaults");
    {
        const Level out = read(&adjust->node, "output_main", 1);
        f32 magnitude = 0;
        for (f32 v : input[0].v) magnitude = std::max(magnitude, std::fabs(v));
        for (u32 i = 0; i < out.side * out.side; ++i) ASSERT_NEAR(out.v[i], input[0].v[i], 1e-3f * magnitude) << i;
    }
    link(&mask->node, &adjust->node, "Mask");
    const Case cases[] = {
        // The terrain twins have no effect on a planet.
        {"percent offset, terrain offset ignored", [](Node_Heightmap_Adjust* a) { a->offset_percent = 20, a->offset = -400, a->amplify = 150; }},
        {"soft minimum blending",
         [](Node_Heightmap_Adjust* a) {
             a->blending_mode = SB::Soft_minimum, a->soft_radius_percent = 2, a->soft_radius = 100;
             set_curve(&a->node, 0, {{0, 0}, {0.5, 0.3}, {1, 1}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(adjust);
        reset_curves(&adjust->node);
        c.set(adjust);
        settle(&adjust->node);
        expect_adjust(adjust, input, {}, mask_of(&mask->node), true, "planet " + c.what);
        if (HasFailure()) return;
    }
}

// Planet Noise -> Adjust -> Renderer on a planet of 256 texels a side, larger than the terrain (128): the
// pre-pass reads the planet input on the planet's own grid, so under the default curve the output is the
// input and the pyramid held the whole input's true range.
TEST_F(Heightmap_Adjust_Gl, PlanetLargerThanTheTerrainUsesTheWholeInput) {
    stdout_lines([&] {
        relvyn::terrain::terrain_update_all(&tc, relvyn::Project_Settings{TERRAIN_METERS, 256, (f64)TERRAIN_METERS / RESOLUTION});
    });
    ASSERT_EQ(tc.planet_resolution, 256u);
    ASSERT_EQ(tc.work_resolution[0], RESOLUTION);
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    auto* adjust = add<Node_Heightmap_Adjust>();
    ASSERT_TRUE(noise && adjust);
    link(&noise->node, &adjust->node, "Heightmap");
    nodes::Node* renderer = view(&adjust->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    const ref::Grid_Pyramid input = levels_of(&noise->node);
    ASSERT_EQ(input[0].w, 256);
    expect_adjust(adjust, input, {}, {}, true, "large planet defaults");
    {
        const Level out = read(&adjust->node, "output_main", 1);
        f32 magnitude = 0;
        for (f32 v : input[0].v) magnitude = std::max(magnitude, std::fabs(v));
        for (u32 i = 0; i < out.side * out.side; ++i) ASSERT_NEAR(out.v[i], input[0].v[i], 1e-3f * magnitude) << i;
    }
    // A curve of the test's own reshapes the heights relative to the whole input's range.
    set_curve(&adjust->node, 0, {{0, 0.1}, {0.5, 0.8}, {1, 0.9}});
    adjust->amplify = 130;
    settle(renderer);
    expect_adjust(adjust, input, {}, {}, true, "large planet curve");
}

// Noise and Base -> Blend Heightmap; Noise -> Adjust, its Mask from the Blend's Mask output -> Renderer.
TEST_F(Heightmap_Adjust_Gl, BlendMaskModulatesAnAdjustViewedByARenderer) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* base = add<Node_Heightmap_Base>();
    auto* blend = add<nodes::Node_Heightmap_Blend>();
    auto* adjust = add<Node_Heightmap_Adjust>();
    ASSERT_TRUE(noise && base && blend && adjust);
    noise->octaves.v[1] = 6;
    link(&noise->node, &blend->node, "Foreground");
    link(&base->node, &blend->node, "Background");
    link(&noise->node, &adjust->node, "Heightmap");
    graph::Input_Pin* mask_in = input(&adjust->node, "Mask");
    ASSERT_NE(mask_in, nullptr);
    ASSERT_EQ(blend->node.node.outputs.size(), 2u);
    const graph::Check_Result linked = graph::link_pin(&registry, blend->node.node.outputs[1], mask_in);
    ASSERT_TRUE(linked.ok) << linked.message;
    nodes::Node* renderer = view(&adjust->node);
    ASSERT_NE(renderer, nullptr);
    unit_equalizer(adjust);
    adjust->blending = 80;
    set_curve(&adjust->node, 0, {{0, 0}, {0.5, 0.8}, {1, 1}});
    settle(renderer);
    const Level mask = read(&blend->node, "output_mask", 1);
    f32 low = 1, high = 0;
    for (f32 v : mask.v) low = std::min(low, v), high = std::max(high, v);
    EXPECT_LT(low, high) << "the Blend's mask varies";
    expect_adjust(adjust, levels_of(&noise->node), {}, mask, false, "graph blend mask");
}

}  // namespace
