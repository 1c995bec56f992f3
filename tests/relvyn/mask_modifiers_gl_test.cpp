// Mask Adjust, Mask transform, Tile Mask and Blend Mask on the machine's GL driver through the terrain
// engine, each against its single-precision C++ version texel by texel on 64-texel maps, every level of
// the output's chain checked: Mask Adjust with and without equalizer weights, blending modes and the
// Blend Mask, on a terrain and on planets smaller and larger than the terrain (its range from the whole
// planet mask); Mask transform over position, rotation, pivot, scale, flips, mirrors, widths, offset
// and warp (a mask is not scaled with the element, and the node runs to completion on a mask input);
// Tile Mask in its three modes and flag sets; Blend Mask for the eight operators with the adjust
// switches, whose ranges act as input levels (identity at 0 .. 100 %, a step for equal ends).
#include "mask_modifier_gl_fixture.h"

namespace {

using namespace mask_modifier_test;
using SB = nodes::Self_Blend_mode;

class Mask_Modifiers_Gl : public Mask_Modifier_Gl {
protected:
    static ref::Grid output(const nodes::Node* n) { return grid(texture_of(n, "output_mask")); }
};

struct Adjust_Case {
    const char* what;
    std::function<void(Node_Mask_Adjust*)> set;
};

// ---- Mask Adjust ---------------------------------------------------------------------------------------

TEST_F(Mask_Modifiers_Gl, MaskAdjustOnATerrainWithAndWithoutEqualizerWeights) {
    auto* noise = noise_mask();
    auto* shape = add<Node_Mask_Shape>();
    auto* adjust = add<Node_Mask_Adjust>();
    ASSERT_TRUE(noise && shape && adjust);
    ASSERT_TRUE(link(&noise->node, &adjust->node, "Mask"));
    // The descriptor's defaults.
    EXPECT_EQ(adjust->blending, 100.0);
    EXPECT_EQ(adjust->blending_mode, SB::Alpha);

    const Adjust_Case cases[] = {
        {"defaults", [](Node_Mask_Adjust*) {}},
        {"curve", [](Node_Mask_Adjust* a) { set_curve(&a->node, 0, {{0, 0.1}, {0.4, 0.8}, {1, 0.9}}); }},
        {"equalizer weights", [](Node_Mask_Adjust* a) { set_equalizer(a, {1, 0.5, 1.6, 1, 0.3, 2}); }},
        {"equalizer and curve",
         [](Node_Mask_Adjust* a) {
             set_equalizer(a, {1, 1, 1, 0, 0, 0});
             set_curve(&a->node, 0, {{0, 0}, {0.5, 0.2}, {1, 1}});
         }},
        {"soft minimum blending",
         [](Node_Mask_Adjust* a) {
             a->blending_mode = SB::Soft_minimum, a->soft_radius = 40, a->blending = 70;
             set_curve(&a->node, 0, {{0, 0}, {0.5, 0.3}, {1, 0.6}});
         }},
        {"maximum, terrain radius only", [](Node_Mask_Adjust* a) {
             a->blending_mode = SB::Maximum, a->soft_radius_percent = 20;
             set_curve(&a->node, 0, {{0, 0.2}, {1, 0.7}});
         }},
    };
    for (const Adjust_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(adjust);
        reset_curves(&adjust->node);
        set_equalizer(adjust, {});
        c.set(adjust);
        ASSERT_TRUE(settle(&adjust->node));
        ASSERT_FALSE(nodes::is_planet(&adjust->node.node));
        EXPECT_EQ(adjust->node.shaders_specialization_target, nodes::u128{0});
        expect_adjust(adjust, std::string("adjust_terrain_") + c.what);
        if (HasFailure()) return;
    }

    // Under the defaults the output is the input (to the sampling of the default ramp's table); the fine
    // bands weighed 0 smooth it.
    reset(adjust);
    reset_curves(&adjust->node);
    set_equalizer(adjust, {});
    ASSERT_TRUE(settle(&adjust->node));
    const ref::Grid in = output(&noise->node), same = output(&adjust->node);
    for (usize i = 0; i < in.v.size(); ++i) ASSERT_NEAR(same.v[i], in.v[i], 1e-3f) << i;
    set_equalizer(adjust, {1, 1, 1, 0, 0, 0});
    ASSERT_TRUE(settle(&adjust->node));
    const ref::Grid smooth = output(&adjust->node);
    f64 rough_in = 0, rough_out = 0;
    for (int y = 0; y < in.h; ++y)
        for (int x = 1; x < in.w; ++x) {
            rough_in += std::fabs(in.at(x, y) - in.at(x - 1, y));
            rough_out += std::fabs(smooth.at(x, y) - smooth.at(x - 1, y));
        }
    EXPECT_LT(rough_out, 0.6 * rough_in);

    // The Blend Mask weighs the blending per texel.
    ASSERT_TRUE(link(&shape->node, &adjust->node, "Blend Mask"));
    set_curve(&adjust->node, 0, {{0, 1}, {1, 0}});
    adjust->blending = 90;
    ASSERT_TRUE(settle(&adjust->node));
    expect_adjust(adjust, "adjust_terrain_blend_mask");
}

// A uniform mask: r = 0.0001, every texel maps to lo + 0.0001 curve(...).
TEST_F(Mask_Modifiers_Gl, MaskAdjustOfAUniformMask) {
    auto* shape = add<Node_Mask_Shape>();
    auto* adjust = add<Node_Mask_Adjust>();
    ASSERT_TRUE(shape && adjust);
    // A shape far larger than the terrain, clamped to 1 everywhere: a white mask.
    shape->scale = 4096, shape->shape_type = nodes::Shape_type::Pyramid, shape->inner_width = 100;
    ASSERT_TRUE(link(&shape->node, &adjust->node, "Mask"));
    set_curve(&adjust->node, 0, {{0, 0.5}, {1, 0.5}});
    set_equalizer(adjust, {});
    ASSERT_TRUE(settle(&adjust->node));
    const ref::Grid in = output(&shape->node);
    for (f32 v : in.v) ASSERT_EQ(v, 1.0f);
    expect_adjust(adjust, "adjust_uniform");
}

// On planets of 64 texels (the terrain's size), 128 (larger) and 32 (smaller): the pre-pass reads the
// mask on the planet's own grid, so the range is the whole planet mask's. Switching between a terrain
// and a planet input switches the specialized program.
TEST_F(Mask_Modifiers_Gl, MaskAdjustOnPlanetsTakesTheRangeOfTheWholeMask) {
    auto* terrain_mask = noise_mask();
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* height = add<Node_Mask_Height>();
    auto* adjust = add<Node_Mask_Adjust>();
    ASSERT_TRUE(terrain_mask && planet && height && adjust);
    ASSERT_TRUE(link(&planet->node, &height->node, "Heightmap"));
    height->in_range.v[0] = 0, height->in_range.v[1] = 150;
    ASSERT_TRUE(link(&height->node, &adjust->node, "Mask"));
    set_equalizer(adjust, {0, 0, 0, 0, 0, 0});  // read by the terrain form only
    adjust->soft_radius_percent = 3, adjust->soft_radius = 100;
    for (const u32 side : {64u, 128u, 32u}) {
        SCOPED_TRACE(side);
        stdout_lines([&] {
            relvyn::terrain::terrain_update_all(&tc, relvyn::Project_Settings{TERRAIN_METERS, side, (f64)TERRAIN_METERS / RESOLUTION});
        });
        ASSERT_EQ(tc.planet_resolution, side);
        // A curve that maps the range's ends to its ends: under the whole range the output spans it.
        set_curve(&adjust->node, 0, {{0, 0}, {0.3, 0.6}, {1, 1}});
        adjust->blending_mode = SB::Alpha;
        ASSERT_TRUE(settle(&adjust->node));
        ASSERT_TRUE(nodes::is_planet(&adjust->node.node));
        EXPECT_EQ(adjust->node.shaders_specialization_target, nodes::u128{1});
        expect_adjust(adjust, "adjust_planet_" + std::to_string(side));
        const ref::Grid in = output(&height->node), out = output(&adjust->node);
        ASSERT_EQ(out.w, (int)side);
        const auto [in_lo, in_hi] = std::minmax_element(in.v.begin(), in.v.end());
        const auto [out_lo, out_hi] = std::minmax_element(out.v.begin(), out.v.end());
        EXPECT_GT(*in_hi - *in_lo, 0.3f);
        EXPECT_NEAR(*out_lo, *in_lo, TOLERANCE);
        EXPECT_NEAR(*out_hi, *in_hi, TOLERANCE);
        adjust->blending_mode = SB::Soft_maximum;
        ASSERT_TRUE(settle(&adjust->node));
        expect_adjust(adjust, "adjust_planet_soft_" + std::to_string(side));
        if (HasFailure()) return;
    }

    // Back on a terrain input: the terrain program and its equalizer.
    ASSERT_TRUE(link(&terrain_mask->node, &adjust->node, "Mask"));
    set_equalizer(adjust, {1, 1, 0.5, 1, 1, 1.5});
    ASSERT_TRUE(settle(&adjust->node));
    ASSERT_FALSE(nodes::is_planet(&adjust->node.node));
    EXPECT_EQ(adjust->node.shaders_specialization_target, nodes::u128{0});
    expect_adjust(adjust, "adjust_back_on_terrain");
}

// ---- Mask transform -----------------------------------------------------------------------------------

struct Transform_Case {
    const char* what;
    std::function<void(Node_Mask_Transform*)> set;
};

TEST_F(Mask_Modifiers_Gl, MaskTransformPlacesTheMaskAsTheTransformDoes) {
    auto* noise = noise_mask(0.3);
    auto* warp = add<Node_Test_Warp>();
    auto* transform = add<Node_Mask_Transform>();
    ASSERT_TRUE(noise && warp && transform);
    ASSERT_TRUE(link(&noise->node, &transform->node, "Input Mask"));
    const Transform_Case cases[] = {
        {"defaults", [](Node_Mask_Transform*) {}},
        {"position rotation pivot",
         [](Node_Mask_Transform* t) {
             t->position[0] = 100, t->position[1] = -60, t->rotation = 30;
             t->rotation_pivot[0] = 200, t->rotation_pivot[1] = 50;
         }},
        {"half size", [](Node_Mask_Transform* t) { t->scale = 512; }},
        {"double size", [](Node_Mask_Transform* t) { t->scale = 2048, t->rotation = -75; }},
        {"flips", [](Node_Mask_Transform* t) { t->flip_h = true, t->flip_v = true, t->scale = 700; }},
        {"mirrors", [](Node_Mask_Transform* t) { t->mirror_h = true, t->mirror_v = true, t->position[0] = 150; }},
        {"widths",
         [](Node_Mask_Transform* t) { t->in_width = 300, t->out_width = 200, t->scale = 800, t->rotation = 10; }},
        {"offset and curve",
         [](Node_Mask_Transform* t) {
             t->offset = -0.2;
             set_curve(&t->node, 0, {{0, 0.2}, {0.6, 0.5}, {1, 1}});
         }},
    };
    for (const Transform_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(transform);
        reset_curves(&transform->node);
        c.set(transform);
        ASSERT_TRUE(settle(&transform->node));
        expect_transform(transform, false, std::string("transform_") + c.what);
        if (HasFailure()) return;
    }
    // A warp field.
    ASSERT_TRUE(link(&warp->node, &transform->node, "Warp"));
    reset(transform);
    transform->warp_amplitude = 60, transform->rotation = 20;
    ASSERT_TRUE(settle(&transform->node));
    expect_transform(transform, true, "transform_warp");
}

// A white mask placed at half or double size stays white inside the element (the scale factor applies
// to heights, not to masks): no grey mask at 512 m, no clamped double at 2048 m.
TEST_F(Mask_Modifiers_Gl, MaskTransformKeepsMaskValuesAtAnySize) {
    auto* shape = add<Node_Mask_Shape>();
    auto* transform = add<Node_Mask_Transform>();
    ASSERT_TRUE(shape && transform);
    shape->shape_type = nodes::Shape_type::Pyramid, shape->scale = 900, shape->inner_width = 100;
    ASSERT_TRUE(link(&shape->node, &transform->node, "Input Mask"));
    for (const f64 size : {512.0, 1024.0, 2048.0}) {
        SCOPED_TRACE(size);
        transform->scale = size;
        ASSERT_TRUE(settle(&transform->node));
        expect_transform(transform, false, "transform_white_square_" + std::to_string((int)size));
        const ref::Grid out = output(&transform->node);
        EXPECT_EQ(out.at(RESOLUTION / 2, RESOLUTION / 2), 1.0f);
        EXPECT_EQ(*std::max_element(out.v.begin(), out.v.end()), 1.0f);
    }
}

// ---- Tile Mask ----------------------------------------------------------------------------------------

TEST_F(Mask_Modifiers_Gl, TileMaskInItsThreeModesAndFlagSets) {
    auto* noise = noise_mask(0.6);
    auto* tile = add<Node_Mask_Tileable>();
    ASSERT_TRUE(noise && tile);
    ASSERT_TRUE(link(&noise->node, &tile->node, "Mask"));
    const char* modes[] = {"alpha", "maximum", "smooth_maximum"};
    struct Flags {
        bool h, v;
        const char* what;
    };
    const Flags flag_sets[] = {{true, true, "both"}, {true, false, "horizontal"}, {false, true, "vertical"}, {false, false, "none"}};
    for (int mode = 0; mode < 3; ++mode) {
        for (const Flags& f : flag_sets) {
            const std::string what = std::string("tile_") + modes[mode] + "_" + f.what;
            SCOPED_TRACE(what);
            reset(tile);
            tile->tileable_blend_mode = (nodes::Tileable_Mode)mode;
            tile->tileable_horizontal = f.h, tile->tileable_vertical = f.v;
            tile->tileable_blend_distance = mode == 1 ? 100 : 35;
            ASSERT_TRUE(settle(&tile->node));
            expect_tileable(tile, what);
            if (HasFailure()) return;
        }
    }
    // Alpha blending across the vertical middle line makes the left and right borders meet (both hold the
    // mean there, to the weight's last 2e-5 at the border texels); with neither flag only the curve applies.
    reset(tile);
    tile->tileable_vertical = false;
    ASSERT_TRUE(settle(&tile->node));
    const ref::Grid in = output(&noise->node), tiled = output(&tile->node);
    f32 spread = 0;
    for (int y = 0; y < (int)RESOLUTION; ++y) {
        EXPECT_NEAR(tiled.at(0, y), tiled.at(RESOLUTION - 1, y), 1e-4f) << y;
        spread = std::max(spread, std::fabs(in.at(0, y) - in.at(RESOLUTION - 1, y)));
    }
    EXPECT_GT(spread, 0.05f);
    tile->tileable_horizontal = tile->tileable_vertical = false;
    set_curve(&tile->node, 0, {{0, 1}, {1, 0}});
    ASSERT_TRUE(settle(&tile->node));
    expect_tileable(tile, "tile_curve_only");
}

// ---- Blend Mask ---------------------------------------------------------------------------------------

TEST_F(Mask_Modifiers_Gl, BlendMaskForTheEightOperatorsWithTheAdjustSwitches) {
    auto* foreground = noise_mask(0.1);
    auto* background = add<Node_Mask_Shape>();
    auto* weight = noise_mask(0.8);
    auto* blend = add<Node_Mask_Blend>();
    ASSERT_TRUE(foreground && background && weight && blend);
    background->scale = 700, background->shape_type = nodes::Shape_type::Hemisphere;
    ASSERT_TRUE(link(&foreground->node, &blend->node, "Foreground"));
    ASSERT_TRUE(link(&background->node, &blend->node, "Background"));
    ASSERT_TRUE(link(&weight->node, &blend->node, "Weight"));
    const char* names[] = {"alpha", "multiply", "min", "smooth_min", "max", "smooth_max", "saturate_add", "saturate_sub"};
    for (int op = 0; op < 8; ++op) {
        for (int adjust = 0; adjust < 2; ++adjust) {
            const std::string what = std::string("blend_") + names[op] + (adjust ? "_adjusted" : "");
            SCOPED_TRACE(what);
            reset(blend);
            reset_curves(&blend->node);
            blend->blend_mode = (Mask_Blending)op;
            blend->soft_radius = 30, blend->blend_intensity = 85;
            set_curve(&blend->node, 2, {{0, 0.2}, {1, 1}});
            if (adjust) {
                blend->adjust_A = true, blend->inputA_range = {{20, 70}};
                blend->adjust_B = true, blend->inputB_range = {{10, 90}};
                set_curve(&blend->node, 0, {{0, 0}, {0.5, 0.8}, {1, 1}});
                set_curve(&blend->node, 1, {{0, 0.1}, {1, 0.9}});
            }
            ASSERT_TRUE(settle(&blend->node));
            expect_blend(blend, what);
            if (HasFailure()) return;
        }
    }
}

// The ranges are input levels: 0 .. 100 % changes nothing, a narrower range stretches the values onto
// 0..1, equal ends give a step; intensity 0 returns the background and an unlinked foreground is white.
TEST_F(Mask_Modifiers_Gl, BlendMaskRangesAndEdgeCases) {
    auto* foreground = noise_mask(0.1);
    auto* background = noise_mask(0.9);
    auto* blend = add<Node_Mask_Blend>();
    ASSERT_TRUE(foreground && background && blend);
    ASSERT_TRUE(link(&foreground->node, &blend->node, "Foreground"));
    ASSERT_TRUE(link(&background->node, &blend->node, "Background"));
    blend->blend_mode = Mask_Blending::Max;
    ASSERT_TRUE(settle(&blend->node));
    const ref::Grid plain = output(&blend->node);

    // The default ranges under the default curves: the same result as without adjusting (to the sampling
    // of the default ramp's table).
    blend->adjust_A = blend->adjust_B = true;
    ASSERT_TRUE(settle(&blend->node));
    expect_blend(blend, "blend_default_ranges");
    const ref::Grid identity = output(&blend->node);
    for (usize i = 0; i < plain.v.size(); ++i) ASSERT_NEAR(identity.v[i], plain.v[i], 1e-3f) << i;

    // A narrower range stretches; equal ends are a step at their value.
    blend->inputA_range = {{30, 60}};
    blend->inputB_range = {{45, 45}};
    ASSERT_TRUE(settle(&blend->node));
    expect_blend(blend, "blend_levels_and_step");
    const ref::Grid b = output(&background->node);
    blend->blend_mode = Mask_Blending::Alpha, blend->blend_intensity = 0;
    ASSERT_TRUE(settle(&blend->node));
    const ref::Grid stepped = output(&blend->node);
    int zeros = 0, ones = 0;
    for (usize i = 0; i < b.v.size(); ++i) {
        ASSERT_EQ(stepped.v[i], b.v[i] >= 0.45f ? 1.0f : 0.0f) << i;
        zeros += stepped.v[i] == 0.0f, ones += stepped.v[i] == 1.0f;
    }
    EXPECT_GT(zeros, 100);
    EXPECT_GT(ones, 100);

    // Intensity 0 (or a Weight of 0) returns the background, for every operator.
    blend->adjust_A = blend->adjust_B = false;
    for (int op = 0; op < 8; ++op) {
        blend->blend_mode = (Mask_Blending)op;
        ASSERT_TRUE(settle(&blend->node));
        const ref::Grid out = output(&blend->node);
        for (usize i = 0; i < b.v.size(); ++i) ASSERT_EQ(out.v[i], b.v[i]) << op << " " << i;
    }

    // No foreground: white, so Alpha at full intensity gives 1.
    graph::unlink_pin(foreground->node.node.outputs[0], blend->node.node.inputs[0]);
    blend->blend_mode = Mask_Blending::Alpha, blend->blend_intensity = 100;
    ASSERT_TRUE(settle(&blend->node));
    for (f32 v : output(&blend->node).v) ASSERT_EQ(v, 1.0f);
}

// Blend Mask on a planet: two planet masks of Mask Height over Planet Noise.
TEST_F(Mask_Modifiers_Gl, BlendMaskOnAPlanet) {
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    auto* low = add<Node_Mask_Height>();
    auto* high = add<Node_Mask_Height>();
    auto* blend = add<Node_Mask_Blend>();
    ASSERT_TRUE(planet && low && high && blend);
    ASSERT_TRUE(link(&planet->node, &low->node, "Heightmap"));
    ASSERT_TRUE(link(&planet->node, &high->node, "Heightmap"));
    low->in_range.v[0] = -50, low->in_range.v[1] = 60;
    high->in_range.v[0] = 40, high->in_range.v[1] = 200;
    ASSERT_TRUE(link(&low->node, &blend->node, "Foreground"));
    ASSERT_TRUE(link(&high->node, &blend->node, "Background"));
    blend->blend_mode = Mask_Blending::Smooth_Max, blend->soft_radius = 40, blend->adjust_A = true;
    blend->inputA_range = {{10, 80}};
    ASSERT_TRUE(settle(&blend->node));
    ASSERT_TRUE(nodes::is_planet(&blend->node.node));
    expect_blend(blend, "blend_planet", PLANET_RESOLUTION);
}

}  // namespace
