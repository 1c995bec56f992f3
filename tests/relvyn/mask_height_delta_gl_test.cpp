// Mask Height and Mask Delta on the machine's GL driver, end to end through the terrain engine:
// Noise -> Mask Height and Noise, Noise -> Mask Delta on a 64-texel terrain, Planet Noise -> Mask Height
// on a 64-texel planet, each run to completion and compared texel by texel with the C++ version, every
// level of the mask's chain checked. The background combining is shown through Mask Height: the eight
// operators at intensities 0, 0.5 and 1 (the smooth ones at two smoothnesses), with and without a
// background linked, with the rows of the "Combining Masks" tab each operator shows.
#include "mask_gl_fixture.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_mask_delta.h"
#include "relvyn/nodes/node_mask_height.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"

namespace {

using namespace mask_test;
using nodes::Mask_Blending;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Mask_Delta;
using nodes::Node_Mask_Height;
using nodes::Node_Mask_Shape;
using nodes::Node_Planet_Heightmap_Noise;

// Straight arithmetic on values read exactly: the 16-bit rounding and a few float ulps.
constexpr f32 TOLERANCE = UNORM16_HALF_STEP + 1e-6f;

class Mask_Height_Delta_Gl : public Mask_Gl {
protected:
    ref::Mask_Height_Uniforms height_uniforms(const Node_Mask_Height* n) {
        ref::Mask_Height_Uniforms u;
        u.in_range = {meters(n->in_range.v[0]), meters(n->in_range.v[1])};
        u.offset_by_water = n->offset_by_water;
        u.water_level = (f32)tc.water_level;
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        u.combining = combining(n);
        return u;
    }

    void expect_mask_height(const Node_Mask_Height* n, const std::string& picture, u32 resolution = RESOLUTION) {
        take_curve_rows(&n->node);
        const ref::Grid h = input_grid(&n->node, "input_height"), b = input_grid(&n->node, "input_mask");
        const ref::Mask_Height_Uniforms u = height_uniforms(n);
        expect_mask(
            &n->node,
            [&](int x, int y) {
                return ref::mask_height(at_uv(h, x, y, resolution), at_uv(b, x, y, resolution), u, curve_rows);
            },
            TOLERANCE, picture, resolution);
    }
};

TEST_F(Mask_Height_Delta_Gl, MaskHeightMatchesTheReferenceForRangesWaterAndAStep) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* mask = add<Node_Mask_Height>();
    ASSERT_TRUE(noise && mask);
    ASSERT_TRUE(link(&noise->node, &mask->node, "Heightmap"));
    // The descriptor's defaults: 0 .. 50 m, no water offset, Multiply at full intensity.
    EXPECT_EQ(mask->in_range.v[0], 0.0);
    EXPECT_EQ(mask->in_range.v[1], 50.0);
    EXPECT_EQ(mask->input_mask_operation, Mask_Blending::Multiply);
    // Heights of a few hundred metres over the 1024 m terrain, so that the ranges below cut through them.
    noise->scale = 600, noise->amplitude = 40;

    struct Case {
        const char* what;
        f64 low, high;
        bool water;
        f64 water_level;  // terrain-size units
    };
    const Case cases[] = {
        {"default range", 0, 50, false, 0},
        {"wide range", -100, 300, false, 0},
        {"falling range", 250, 20, false, 0},
        {"offset by the water level", 0, 120, true, 0.08},
        {"equal ends are a step", 120, 120, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mask->in_range.v[0] = c.low, mask->in_range.v[1] = c.high;
        mask->offset_by_water = c.water;
        tc.water_level = c.water_level;
        if (c.water) mask->node.shaders_current_queue_index = -1, mask->node.has_to_update = true;
        ASSERT_TRUE(settle(&mask->node));
        expect_mask_height(mask, std::string("mask_height_") + std::to_string(&c - cases));
    }
    // The step: only 0 and 1 (the Ramp_up curve at its ends), both present.
    const ref::Grid out = grid(texture_of(&mask->node, "output_mask"));
    int zeros = 0, ones = 0;
    for (f32 v : out.v) {
        EXPECT_TRUE(v == 0.0f || v == 1.0f) << v;
        zeros += v == 0.0f, ones += v == 1.0f;
    }
    EXPECT_GT(zeros, 100);
    EXPECT_GT(ones, 100);
    tc.water_level = 0;

    // Without a heightmap the input reads the default heightmap (0 everywhere, a 32 x 32 texture read
    // at uv): the curve's value where 0 lies in the range.
    graph::remove_node(&graph, &noise->node.node);
    mask->in_range.v[0] = -100, mask->in_range.v[1] = 300;
    ASSERT_TRUE(settle(&mask->node));
    expect_mask_height(mask, "mask_height_unconnected");
    const f32 quarter = ref::get_curve_at(0.25f, curve_rows[mask->node.curves[0].uid]);
    for (f32 v : grid(texture_of(&mask->node, "output_mask")).v) ASSERT_NEAR(v, quarter, TOLERANCE);
}

TEST_F(Mask_Height_Delta_Gl, CombiningByEveryOperatorIntensityAndSmoothnessWithAndWithoutABackground) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* mask = add<Node_Mask_Height>();
    ASSERT_TRUE(noise && mask);
    ASSERT_TRUE(link(&noise->node, &mask->node, "Heightmap"));
    noise->scale = 600, noise->amplitude = 40;
    mask->in_range.v[0] = -50, mask->in_range.v[1] = 250;

    Node_Mask_Shape* shape = nullptr;
    for (bool background : {false, true}) {
        if (background) {
            // A cone 800 m across: backgrounds from 0 at the corners to nearly 1 at the centre.
            shape = add<Node_Mask_Shape>();
            ASSERT_NE(shape, nullptr);
            ASSERT_TRUE(link(&shape->node, &mask->node, "Background Mask"));
        }
        for (int op = 0; op < 8; ++op) {
            const auto blending = (Mask_Blending)op;
            const bool smooth = blending == Mask_Blending::Smooth_Min || blending == Mask_Blending::Smooth_Max;
            mask->input_mask_operation = blending;
            // The tab shows the smoothness only for the two smooth operators.
            std::vector<std::string> rows;
            mask->node.node.info->vtable.get_parameters(&mask->node.node, "Combining Masks", &rows);
            const std::vector<std::string> want =
                smooth ? std::vector<std::string>{"input_mask_operation", "input_mask_smoothness", "input_mask_intensity"}
                       : std::vector<std::string>{"input_mask_operation", "input_mask_intensity"};
            EXPECT_EQ(rows, want);
            for (f64 intensity : {0.0, 50.0, 100.0}) {
                for (f64 smoothness : smooth ? std::vector<f64>{30.0, 100.0} : std::vector<f64>{100.0}) {
                    const std::string what = std::string(background ? "background, " : "white, ") +
                                             std::string(core::enum_to_name(blending).value_or("?")) + ", intensity " +
                                             std::to_string((int)intensity) + ", smoothness " +
                                             std::to_string((int)smoothness);
                    SCOPED_TRACE(what);
                    mask->input_mask_intensity = intensity;
                    mask->input_mask_smoothness = smoothness;
                    ASSERT_TRUE(settle(&mask->node));
                    expect_mask_height(mask, "combining_" + std::to_string(background) + "_" + std::to_string(op) +
                                                 "_" + std::to_string((int)intensity) + "_" +
                                                 std::to_string((int)smoothness));
                    const ref::Grid out = grid(texture_of(&mask->node, "output_mask"));
                    const ref::Grid b = input_grid(&mask->node, "input_mask");
                    if (intensity == 0) {
                        // The background passes unchanged, whatever the new mask.
                        for (int y = 0; y < (int)RESOLUTION; ++y)
                            for (int x = 0; x < (int)RESOLUTION; ++x)
                                ASSERT_NEAR(out.v[(usize)(y * (int)RESOLUTION + x)], at_uv(b, x, y), TOLERANCE);
                    }
                    if (!background && intensity == 100 && blending == Mask_Blending::Max) {
                        for (f32 v : out.v) ASSERT_EQ(v, 1.0f);  // max with white is white
                    }
                }
            }
        }
    }
}

TEST_F(Mask_Height_Delta_Gl, MaskDeltaOfTwoNoisesMatchesTheReference) {
    auto* a = add<Node_Heightmap_Noise>();
    auto* b = add<Node_Heightmap_Noise>();
    auto* delta = add<Node_Mask_Delta>();
    ASSERT_TRUE(a && b && delta);
    Node_Mask_Shape* background = nullptr;  // added with the case that uses it (every node must settle)
    ASSERT_TRUE(link(&a->node, &delta->node, "Heightmap A"));
    ASSERT_TRUE(link(&b->node, &delta->node, "Heightmap B"));
    EXPECT_EQ(delta->in_range.v[1], 20.0);
    a->scale = 500, a->amplitude = 10;
    b->scale = 700, b->amplitude = 12, b->seed = 0.6, b->noise_type_1 = nodes::Noise_type_primary::Cubist;

    struct Case {
        const char* what;
        f64 low, high;
        Mask_Blending op;
        bool background;
    };
    const Case cases[] = {
        {"defaults", 0, 20, Mask_Blending::Multiply, false},
        {"wide range, smooth max over a background", 5, 60, Mask_Blending::Smooth_Max, true},
        {"equal ends are a step", 15, 15, Mask_Blending::Multiply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delta->in_range.v[0] = c.low, delta->in_range.v[1] = c.high;
        delta->input_mask_operation = c.op;
        if (c.background) {
            background = add<Node_Mask_Shape>();
            ASSERT_NE(background, nullptr);
            ASSERT_TRUE(link(&background->node, &delta->node, "Background Mask"));
        }
        ASSERT_TRUE(settle(&delta->node));
        take_curve_rows(&delta->node);
        const ref::Grid ha = input_grid(&delta->node, "input_first"), hb = input_grid(&delta->node, "input_second");
        const ref::Grid bg = input_grid(&delta->node, "input_mask");
        ref::Mask_Height_Uniforms u;
        u.in_range = {meters(c.low), meters(c.high)};
        u.curve_ID_0 = (int)delta->node.curves[0].uid;
        u.combining = combining(delta);
        expect_mask(
            &delta->node,
            [&](int x, int y) { return ref::mask_delta(at_uv(ha, x, y), at_uv(hb, x, y), at_uv(bg, x, y), u, curve_rows); },
            TOLERANCE, std::string("mask_delta_") + std::to_string(&c - cases));
    }

    // Two identical heightmaps: the curve's value at 0 everywhere.
    ASSERT_TRUE(link(&a->node, &delta->node, "Heightmap B"));
    delta->in_range.v[0] = 0, delta->in_range.v[1] = 20;
    delta->input_mask_operation = Mask_Blending::Multiply;
    graph::remove_node(&graph, &background->node.node);
    ASSERT_TRUE(settle(&delta->node));
    const f32 at_zero = curve_rows[delta->node.curves[0].uid][0];
    for (f32 v : grid(texture_of(&delta->node, "output_mask")).v) ASSERT_NEAR(v, at_zero, TOLERANCE);
}

// Noise -> Mask Height -> Mask Delta's background, with that Noise and a second one as Mask Delta's
// heightmaps, viewed at Mask Delta: both masks against their C++ versions.
TEST_F(Mask_Height_Delta_Gl, NoiseToMaskHeightToMaskDeltaWithASecondNoise) {
    auto* first = add<Node_Heightmap_Noise>();
    auto* second = add<Node_Heightmap_Noise>();
    auto* height = add<Node_Mask_Height>();
    auto* delta = add<Node_Mask_Delta>();
    ASSERT_TRUE(first && second && height && delta);
    first->scale = 600, first->amplitude = 40;
    second->scale = 450, second->amplitude = 30, second->seed = 0.8, second->noise_type_2 = nodes::Noise_type_secondary::Ridge;
    ASSERT_TRUE(link(&first->node, &height->node, "Heightmap"));
    ASSERT_TRUE(link(&first->node, &delta->node, "Heightmap A"));
    ASSERT_TRUE(link(&second->node, &delta->node, "Heightmap B"));
    ASSERT_TRUE(link(&height->node, &delta->node, "Background Mask"));
    height->in_range.v[0] = 0, height->in_range.v[1] = 200;
    delta->in_range.v[0] = 0, delta->in_range.v[1] = 80;
    delta->input_mask_operation = Mask_Blending::Saturate_Add;

    ASSERT_TRUE(settle(&delta->node));
    expect_mask_height(height, "chain_mask_height");
    take_curve_rows(&delta->node);
    const ref::Grid ha = input_grid(&delta->node, "input_first"), hb = input_grid(&delta->node, "input_second");
    const ref::Grid bg = input_grid(&delta->node, "input_mask");
    // The background Mask Delta reads is Mask Height's output.
    EXPECT_EQ(texture_of(&delta->node, "input_mask"), texture_of(&height->node, "output_mask"));
    ref::Mask_Height_Uniforms u;
    u.in_range = {meters(0), meters(80)};
    u.curve_ID_0 = (int)delta->node.curves[0].uid;
    u.combining = combining(delta);
    expect_mask(
        &delta->node,
        [&](int x, int y) { return ref::mask_delta(at_uv(ha, x, y), at_uv(hb, x, y), at_uv(bg, x, y), u, curve_rows); },
        TOLERANCE, "chain_mask_delta");
}

TEST_F(Mask_Height_Delta_Gl, PlanetNoiseToMaskHeightOnAPlanet) {
    auto* noise = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Mask_Height>();
    ASSERT_TRUE(noise && mask);
    ASSERT_TRUE(link(&noise->node, &mask->node, "Heightmap"));
    // Planet heights are fractions of the maximal displacement; the range in "meters" reaches the
    // shader divided by the terrain size all the same.
    mask->in_range.v[0] = 0, mask->in_range.v[1] = 150;
    ASSERT_TRUE(settle(&mask->node));
    ASSERT_TRUE(nodes::is_planet(&mask->node.node));
    const qri::Texture* out = texture_of(&mask->node, "output_mask");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->extent[0], PLANET_RESOLUTION);
    expect_mask_height(mask, "planet_mask_height", PLANET_RESOLUTION);
    // Some texels inside the band, some on either side.
    int low = 0, high = 0, between = 0;
    for (f32 v : grid(out).v) low += v == 0.0f, high += v == 1.0f, between += v > 0.0f && v < 1.0f;
    EXPECT_GT(between, 100);
    EXPECT_GT(low + high, 0);
}

}  // namespace
