// Colorize, Color Adjust, Color Mix and Tile Color on the machine's GL driver through the terrain engine,
// against their single-precision C++ versions over the textures each node read: Colorize in its three
// modes (the two-colour ramp with per-axis exponents, the gradient with both chaos modes) over a base
// colour with channels below 0; Color Adjust's tints (black ones act as white), curves, hue, saturation
// and value offsets and vibrance of both signs; Color Mix in all nineteen modes at the edge values 0,
// 0.5 and 1 against a written table (zero divisors give their limit, never NaN) and with a remapped
// weight and an intensity; Tile Color's flag sets with the mip chain its Post fills.
#include "color_gl_fixture.h"

namespace {

using namespace color_test;

template <class E>
std::string name_of_enum(E value) {
    return std::string(core::enum_to_name(value).value_or("?"));
}
using nodes::Colorize_Chaos_Mode;
using nodes::Colorize_Mode;
using nodes::Color_Blend_Mode;

class Color_Nodes_Gl : public Color_Gl {};

// ---- Colorize ----

TEST_F(Color_Nodes_Gl, ColorizeModesAndChaos) {
    auto* colorize = add<Node_Color_Colorize>();
    auto* base = test_color(0.3, -0.15);  // channels below 0: the Oklab conversion takes signed cube roots
    auto* mask = noise_mask(0.1);
    auto* ramp = noise_mask(0.7);
    ASSERT_TRUE(colorize && base && mask && ramp);
    EXPECT_EQ(colorize->colorize_mode, Colorize_Mode::Single_color);
    EXPECT_EQ(colorize->roughness_max, 0.85);
    ASSERT_TRUE(link_any(&base->node, &colorize->node, "Base Color"));
    ASSERT_TRUE(link(&mask->node, &colorize->node, "Mask"));
    ASSERT_TRUE(link(&ramp->node, &colorize->node, "Gradient Mask"));

    struct Case {
        std::string what;
        std::function<void(Node_Color_Colorize*)> set;
    };
    const auto gradient_keys = [](Node_Color_Colorize* n) {
        n->node.gradients[0].gradient.keys = {{{0.1, 0.2, 0.05, 0.3}, 0.0}, {{0.9, 0.6, 0.2, 0.7}, 0.45}, {{0.3, 0.5, 0.95, 1.0}, 1.0}};
    };
    const Case cases[] = {
        {"single", [](Node_Color_Colorize*) {}},
        {"two_colors", [](Node_Color_Colorize* n) { n->colorize_mode = Colorize_Mode::Two_color_interpolation; }},
        {"two_colors_ramps", [](Node_Color_Colorize* n) {
             n->colorize_mode = Colorize_Mode::Two_color_interpolation, n->ground_color_min = {{0.1, 0.5, 0.9}};
             n->ramp_L = 3, n->ramp_a = 0.4, n->ramp_b = 1.7, n->roughness_min = 0.2;
             set_curve(&n->node, 0, {{0, 0.1}, {0.6, 0.3}, {1, 0.95}});
             set_curve(&n->node, 1, {{0, 0}, {0.4, 0.7}, {1, 1}});
         }},
        {"gradient_default", [](Node_Color_Colorize* n) { n->colorize_mode = Colorize_Mode::Color_gradient; }},
        {"gradient_palette_lock", [&](Node_Color_Colorize* n) {
             n->colorize_mode = Colorize_Mode::Color_gradient, gradient_keys(n);
             n->chaos_hue = 40, n->chaos_saturation = 60, n->chaos_value = 50, n->chaos_seed = 0.001, n->chaos_scale = 0.5;
         }},
        {"gradient_terrain_lock", [&](Node_Color_Colorize* n) {
             n->colorize_mode = Colorize_Mode::Color_gradient, gradient_keys(n);
             n->chaos_mode = Colorize_Chaos_Mode::Terrain_lock;
             n->chaos_hue = 30, n->chaos_saturation = 70, n->chaos_value = 40, n->chaos_seed = 0.002, n->chaos_scale = 0.1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(colorize);
        reset_curves(&colorize->node);
        colorize->node.gradients[0].gradient.keys = {{{0, 0, 0, 1}, 0.0}, {{1, 1, 1, 1}, 1.0}};
        c.set(colorize);
        ASSERT_TRUE(settle(&colorize->node));
        expect_colorize(colorize, "colorize_" + c.what);
        if (HasFailure()) return;
    }

    // Single colour with the whole weight (the Mask unconnected reads 1, curve 1 gives 1 at 1): the primary
    // colour, linear, with its roughness everywhere whatever the base.
    graph::unlink_pin(mask->node.node.outputs[0], colorize->node.node.inputs[1]);
    reset(colorize);
    reset_curves(&colorize->node);
    ASSERT_TRUE(settle(&colorize->node));
    const cref::Color_Grid out = color_grid(texture_of(&colorize->node, "output_main"));
    const f32 want[4] = {std::pow(0.8f, 2.2f), std::pow(0.3f, 2.2f), std::pow(0.1f, 2.2f), 0.85f};
    for (int y = 0; y < (int)RESOLUTION; ++y)
        for (int x = 0; x < (int)RESOLUTION; ++x) {
            const ref::vec4 c = out.texel(x, y);
            const f32 got[4] = {c.x, c.y, c.z, c.w};
            // The default ramp curve gives 1 at 1 only to ~3e-4 (the Oklab round trip of the base carries it).
            for (int k = 0; k < 4; ++k) ASSERT_NEAR(got[k], want[k], 2e-3f) << x << " " << y << " channel " << k;
        }
}

// The chaos amounts at 0 compute the noise and change nothing: palette and terrain lock give the plain
// gradient; with amounts, palette lock gives equal colours to equal gradient positions.
TEST_F(Color_Nodes_Gl, ColorizeChaosFollowsItsLock) {
    auto* colorize = add<Node_Color_Colorize>();
    auto* ramp = add<Node_Test_Terrace>();  // flat but for two ramps along x: equal values along every column
    auto* height = add<Node_Mask_Height>();
    ASSERT_TRUE(colorize && ramp && height);
    ASSERT_TRUE(link(&ramp->node, &height->node, "Heightmap"));
    height->in_range.v[0] = 0, height->in_range.v[1] = 200;
    ASSERT_TRUE(link(&height->node, &colorize->node, "Gradient Mask"));
    colorize->colorize_mode = Colorize_Mode::Color_gradient;
    colorize->node.gradients[0].gradient.keys = {{{0.2, 0.1, 0.6, 0.4}, 0.0}, {{0.9, 0.8, 0.1, 0.9}, 1.0}};
    std::vector<cref::Color_Grid> plain;
    for (const Colorize_Chaos_Mode mode : {Colorize_Chaos_Mode::Palette_lock, Colorize_Chaos_Mode::Terrain_lock}) {
        colorize->chaos_mode = mode;
        colorize->chaos_hue = colorize->chaos_saturation = colorize->chaos_value = 0;
        ASSERT_TRUE(settle(&colorize->node));
        expect_colorize(colorize, mode == Colorize_Chaos_Mode::Palette_lock ? "colorize_palette_no_chaos" : "colorize_terrain_no_chaos");
        plain.push_back(color_grid(texture_of(&colorize->node, "output_main")));
    }
    for (usize i = 0; i < plain[0].r.v.size(); ++i) ASSERT_EQ(plain[0].r.v[i], plain[1].r.v[i]) << i;

    for (const Colorize_Chaos_Mode mode : {Colorize_Chaos_Mode::Palette_lock, Colorize_Chaos_Mode::Terrain_lock}) {
        colorize->chaos_mode = mode;
        colorize->chaos_hue = 50, colorize->chaos_saturation = 50, colorize->chaos_value = 50, colorize->chaos_scale = 0.3;
        ASSERT_TRUE(settle(&colorize->node));
        const bool palette = mode == Colorize_Chaos_Mode::Palette_lock;
        expect_colorize(colorize, palette ? "colorize_palette_chaos" : "colorize_terrain_chaos");
        const cref::Color_Grid out = color_grid(texture_of(&colorize->node, "output_main"));
        // Every column holds one gradient position: palette lock keeps it one colour, terrain lock varies it.
        int varied = 0;
        for (int x = 0; x < (int)RESOLUTION; ++x)
            for (int y = 1; y < (int)RESOLUTION; ++y) {
                const bool same = out.texel(x, y).x == out.texel(x, 0).x && out.texel(x, y).z == out.texel(x, 0).z;
                if (palette) { ASSERT_TRUE(same) << x << " " << y; }
                varied += !same;
            }
        if (!palette) { EXPECT_GT(varied, (int)(RESOLUTION * RESOLUTION / 2)); }
        int changed = 0;
        for (usize i = 0; i < out.r.v.size(); ++i) changed += std::fabs(out.r.v[i] - plain[0].r.v[i]) > 1e-3f;
        EXPECT_GT(changed, (int)(RESOLUTION * RESOLUTION / 4)) << "the chaos changes the colours";
    }
}

// ---- Color Adjust ----

TEST_F(Color_Nodes_Gl, ColorAdjustTintsCurvesOffsetsAndVibrance) {
    auto* adjust = add<Node_Color_Adjust>();
    auto* base = test_color(0.6, 0.03);
    auto* mask = noise_mask(0.4);
    ASSERT_TRUE(adjust && base && mask);
    ASSERT_TRUE(link_any(&base->node, &adjust->node, "Base Color"));

    struct Case {
        std::string what;
        std::function<void(Node_Color_Adjust*)> set;
    };
    const Case cases[] = {
        {"defaults", [](Node_Color_Adjust*) {}},
        {"shadows", [](Node_Color_Adjust* n) { n->shadows_color = {{0.2, 0.4, 0.9}}; }},
        {"midtones", [](Node_Color_Adjust* n) { n->midtones_color = {{1.0, 0.5, 0.2}}; }},
        {"highlights", [](Node_Color_Adjust* n) { n->highlights_color = {{0.3, 1.0, 0.6}}; }},
        {"all_tints", [](Node_Color_Adjust* n) {
             n->shadows_color = {{0.9, 0.1, 0.3}}, n->midtones_color = {{0.2, 0.9, 0.7}}, n->highlights_color = {{0.6, 0.6, 0.1}};
         }},
        {"curves", [](Node_Color_Adjust* n) {
             set_curve(&n->node, 0, {{0, 0.1}, {0.5, 0.7}, {1, 0.9}});
             set_curve(&n->node, 1, {{0, 0}, {0.3, 0.6}, {1, 1}});
         }},
        {"hue_saturation_value", [](Node_Color_Adjust* n) {
             n->hue_adjust = 35, n->saturation_adjust = -40, n->value_adjust = 30;
         }},
        {"hue_back_saturation_up", [](Node_Color_Adjust* n) {
             n->hue_adjust = -80, n->saturation_adjust = 60, n->value_adjust = -25;
         }},
        {"vibrance_up", [](Node_Color_Adjust* n) { n->vibrance_adjust = 70; }},
        {"vibrance_down", [](Node_Color_Adjust* n) { n->vibrance_adjust = -60; }},
        {"vibrance_with_tints", [](Node_Color_Adjust* n) {
             n->vibrance_adjust = -100, n->midtones_color = {{0.4, 0.8, 0.8}}, n->hue_adjust = 10;
         }},
    };
    for (const bool masked : {false, true}) {
        if (masked) { ASSERT_TRUE(link(&mask->node, &adjust->node, "Mask")); }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            reset(adjust);
            reset_curves(&adjust->node);
            c.set(adjust);
            ASSERT_TRUE(settle(&adjust->node));
            expect_adjust(adjust, "color_adjust_" + c.what + (masked ? "_masked" : ""));
            if (HasFailure()) return;
        }
    }
}

// The defaults give the input back (white tints: no lift, gamma or gain); black tints act as white; half a
// turn of hue makes red cyan.
TEST_F(Color_Nodes_Gl, ColorAdjustIdentityBlackTintsAndHalfTurn) {
    auto* adjust = add<Node_Color_Adjust>();
    auto* base = test_color(0.15, 0.0);
    ASSERT_TRUE(adjust && base);
    ASSERT_TRUE(link_any(&base->node, &adjust->node, "Base Color"));
    ASSERT_TRUE(settle(&adjust->node));
    const cref::Color_Grid input = color_grid(texture_of(&base->node, "output_color"));
    const cref::Color_Grid identity = color_grid(texture_of(&adjust->node, "output_main"));
    // The default ramp curves are the identity to ~3e-4.
    for (usize i = 0; i < input.r.v.size(); ++i) {
        ASSERT_NEAR(identity.r.v[i], input.r.v[i], 1e-3f) << i;
        ASSERT_NEAR(identity.g.v[i], input.g.v[i], 1e-3f) << i;
        ASSERT_NEAR(identity.b.v[i], input.b.v[i], 1e-3f) << i;
        ASSERT_EQ(identity.a.v[i], input.a.v[i]) << i;
    }

    adjust->shadows_color = {{0, 0, 0}}, adjust->midtones_color = {{0, 0, 0}}, adjust->highlights_color = {{0, 0, 0}};
    ASSERT_TRUE(settle(&adjust->node));
    expect_adjust(adjust, "color_adjust_black_tints");
    const cref::Color_Grid black = color_grid(texture_of(&adjust->node, "output_main"));
    for (usize i = 0; i < input.r.v.size(); ++i) {
        ASSERT_TRUE(std::isfinite(black.r.v[i]) && std::isfinite(black.g.v[i]) && std::isfinite(black.b.v[i])) << i;
        ASSERT_EQ(black.r.v[i], identity.r.v[i]) << i;
        ASSERT_EQ(black.g.v[i], identity.g.v[i]) << i;
        ASSERT_EQ(black.b.v[i], identity.b.v[i]) << i;
    }

    reset(adjust);
    adjust->hue_adjust = 50;
    ASSERT_TRUE(settle(&adjust->node));
    expect_adjust(adjust, "color_adjust_half_turn");
    const f32 red = cref::color_adjust({0.8f, 0.05f, 0.05f, 0.5f}, 1.0f, adjust_uniforms(adjust), curve_rows).x;
    const ref::vec4 cyan = cref::color_adjust({0.8f, 0.05f, 0.05f, 0.5f}, 1.0f, adjust_uniforms(adjust), curve_rows);
    EXPECT_LT(red, 0.1f);
    EXPECT_GT(cyan.y, 0.7f);
    EXPECT_GT(cyan.z, 0.7f);
}

// ---- Color Mix ----

// The blend of background B and foreground F by each mode at the edge values (B row, F column: 0, 0.5, 1),
// written from the modes' formulas, with the limit value where a divisor is 0, before the clamp to [0, 1].
struct Mode_Row {
    Color_Blend_Mode mode;
    f32 r[3][3];
};
const Mode_Row EDGE_TABLE[] = {
    {Color_Blend_Mode::Alpha, {{0, 0.5f, 1}, {0, 0.5f, 1}, {0, 0.5f, 1}}},
    {Color_Blend_Mode::Darken, {{0, 0, 0}, {0, 0.5f, 0.5f}, {0, 0.5f, 1}}},
    {Color_Blend_Mode::Multiply, {{0, 0, 0}, {0, 0.25f, 0.5f}, {0, 0.5f, 1}}},
    {Color_Blend_Mode::Color_Burn, {{0, -1, 0}, {0, 0, 0.5f}, {1, 1, 1}}},
    {Color_Blend_Mode::Linear_Burn, {{-1, -0.5f, 0}, {-0.5f, 0, 0.5f}, {0, 0.5f, 1}}},
    {Color_Blend_Mode::Lighten, {{0, 0.5f, 1}, {0.5f, 0.5f, 1}, {1, 1, 1}}},
    {Color_Blend_Mode::Screen, {{0, 0.5f, 1}, {0.5f, 0.75f, 1}, {1, 1, 1}}},
    {Color_Blend_Mode::Color_Dodge, {{0, 0, 0}, {0.5f, 1, 1}, {1, 2, 1}}},
    {Color_Blend_Mode::Linear_Dodge, {{0, 0.5f, 1}, {0.5f, 1, 1.5f}, {1, 1.5f, 2}}},
    {Color_Blend_Mode::Overlay, {{0, 0, 0}, {0, 0.5f, 1}, {1, 1, 1}}},
    {Color_Blend_Mode::Soft_Light, {{0, 0, 0.5f}, {0.25f, 0.5f, 0.75f}, {0.5f, 1, 1}}},
    {Color_Blend_Mode::Hard_Light, {{0, 0, 1}, {0, 0.5f, 1}, {0, 1, 1}}},
    {Color_Blend_Mode::Vivid_Light, {{0, 0, 0}, {0.5f, 1, 0.5f}, {1, 1, 1}}},
    {Color_Blend_Mode::Linear_Light, {{-1, 0, 1}, {-0.5f, 0.5f, 1.5f}, {0, 1, 2}}},
    {Color_Blend_Mode::Pin_Light, {{0, 0, 1}, {0, 0.5f, 1}, {0, 1, 1}}},
    {Color_Blend_Mode::Difference, {{0, 0.5f, 1}, {0.5f, 0, 0.5f}, {1, 0.5f, 0}}},
    {Color_Blend_Mode::Exclusion, {{0, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, {1, 0.5f, 0}}},
    {Color_Blend_Mode::Subtract, {{0, -0.5f, -1}, {0.5f, 0, -0.5f}, {1, 0.5f, 0}}},
    {Color_Blend_Mode::Divide, {{0, 0, 0}, {1, 1, 0.5f}, {1, 2, 1}}},
};

TEST_F(Color_Nodes_Gl, ColorMixNineteenModesAtTheEdgeValues) {
    auto* mix = add<Node_Color_Mix>();
    auto* bg = add<Node_Test_Color>();
    auto* fg = add<Node_Test_Color>();
    ASSERT_TRUE(mix && bg && fg);
    bg->levels = 1, fg->levels = 2;  // B by 8-texel bands along x, F along y
    ASSERT_TRUE(link_any(&bg->node, &mix->node, "Background"));
    ASSERT_TRUE(link_any(&fg->node, &mix->node, "Foreground"));
    EXPECT_EQ(mix->blend_mode, Color_Blend_Mode::Alpha);
    EXPECT_EQ(mix->intensity, 100.0);
    ASSERT_EQ(std::size(EDGE_TABLE), 19u);
    const f32 level[3] = {0, 0.5f, 1};
    for (usize m = 0; m < std::size(EDGE_TABLE); ++m) {
        const Mode_Row& row = EDGE_TABLE[m];
        ASSERT_EQ((usize)row.mode, m);
        SCOPED_TRACE(name_of_enum(row.mode));
        // The C++ version agrees with the table.
        for (int b = 0; b < 3; ++b)
            for (int f = 0; f < 3; ++f)
                ASSERT_EQ(cref::blend_channel(level[b], level[f], (int)m), row.r[b][f]) << "B " << level[b] << " F " << level[f];
        mix->blend_mode = row.mode;
        ASSERT_TRUE(settle(&mix->node));
        expect_mix(mix, "color_mix_edges_" + name_of_enum(row.mode));
        // On the driver: every texel pairs a band value of B with one of F in each channel; the weight is 1.
        const cref::Color_Grid out = color_grid(texture_of(&mix->node, "output_main"));
        for (int y = 0; y < (int)RESOLUTION; ++y)
            for (int x = 0; x < (int)RESOLUTION; ++x) {
                const ref::vec4 c = out.texel(x, y);
                const f32 got[3] = {c.x, c.y, c.z};
                for (int k = 0; k < 3; ++k) {
                    const int b = (x / 8 + k) % 3, f = (y / 8 + k) % 3;
                    ASSERT_EQ(got[k], std::clamp(row.r[b][f], 0.0f, 1.0f)) << x << " " << y << " channel " << k;
                }
                ASSERT_EQ(c.w, 0.25f * (f32)((y / 8) % 4)) << "the foreground's roughness";
            }
        if (HasFailure()) return;
    }
}

// A remapped weight and intensities below 100 %: every mode mixes towards its blend (the dividing modes'
// infinities would make NaN here, their limits do not).
TEST_F(Color_Nodes_Gl, ColorMixWeightAndIntensity) {
    auto* mix = add<Node_Color_Mix>();
    auto* bg = add<Node_Test_Color>();
    auto* fg = test_color(0.45, 0.0);
    auto* weight = noise_mask(0.8);
    ASSERT_TRUE(mix && bg && fg && weight);
    bg->levels = 1;
    ASSERT_TRUE(link_any(&bg->node, &mix->node, "Background"));
    ASSERT_TRUE(link_any(&fg->node, &mix->node, "Foreground"));
    ASSERT_TRUE(link(&weight->node, &mix->node, "Weight"));
    set_curve(&mix->node, 0, {{0, 0.2}, {0.5, 0.4}, {1, 1}});
    for (int m = 0; m < 19; ++m) {
        const auto mode = (Color_Blend_Mode)m;
        SCOPED_TRACE(name_of_enum(mode));
        mix->blend_mode = mode;
        mix->intensity = m % 2 ? 60 : 100;
        ASSERT_TRUE(settle(&mix->node));
        expect_mix(mix, "color_mix_weighted_" + name_of_enum(mode));
        if (HasFailure()) return;
    }
    // Difference of a map with itself: black, the roughness unchanged.
    ASSERT_TRUE(link_any(&fg->node, &mix->node, "Background"));
    graph::unlink_pin(weight->node.node.outputs[0], mix->node.node.inputs[2]);
    reset_curves(&mix->node);
    mix->blend_mode = Color_Blend_Mode::Difference, mix->intensity = 100;
    ASSERT_TRUE(settle(&mix->node));
    const cref::Color_Grid out = color_grid(texture_of(&mix->node, "output_main"));
    const cref::Color_Grid in = color_grid(texture_of(&fg->node, "output_color"));
    for (usize i = 0; i < out.r.v.size(); ++i) {
        ASSERT_EQ(out.r.v[i], 0.0f) << i;
        ASSERT_EQ(out.g.v[i], 0.0f) << i;
        ASSERT_EQ(out.b.v[i], 0.0f) << i;
        ASSERT_NEAR(out.a.v[i], in.a.v[i], half_tolerance(in.a.v[i], 1e-6f)) << i;
    }
}

// ---- Tile Color ----

TEST_F(Color_Nodes_Gl, TileColorFlagSetsAndMipChain) {
    auto* tile = add<Node_Color_Tileable>();
    auto* input = test_color(0.35, 0.05);
    ASSERT_TRUE(tile && input);
    ASSERT_TRUE(link_any(&input->node, &tile->node, "Color"));
    EXPECT_TRUE(tile->tileable_horizontal && tile->tileable_vertical);
    EXPECT_EQ(tile->tileable_blend_distance, 50.0);
    struct Case {
        std::string what;
        bool h, v;
        f64 distance;
    };
    const Case cases[] = {
        {"both", true, true, 50}, {"horizontal", true, false, 50}, {"vertical", false, true, 30},
        {"both_narrow", true, true, 10}, {"both_wide", true, true, 100}, {"neither", false, false, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tile->tileable_horizontal = c.h, tile->tileable_vertical = c.v, tile->tileable_blend_distance = c.distance;
        ASSERT_TRUE(settle(&tile->node));
        const cref::Color_Grid in = color_grid(texture_of(&input->node, "output_color"));
        expect_tile(tile, "tile_color_" + c.what);
        const qri::Texture* t = texture_of(&tile->node, "output_color");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->level_count, (u32)std::bit_width(RESOLUTION)) << "the output keeps its whole chain";
        // Away from the blended edges the colour is untouched; a direction not asked leaves its edges alone.
        const cref::Color_Grid out = color_grid(t);
        const int band = (int)std::ceil(0.5 * c.distance / 100.0 * RESOLUTION);
        for (int y = 0; y < (int)RESOLUTION; ++y)
            for (int x = 0; x < (int)RESOLUTION; ++x) {
                const bool near_x = c.h && (x < band || x >= (int)RESOLUTION - band);
                const bool near_y = c.v && (y < band || y >= (int)RESOLUTION - band);
                if (near_x || near_y) continue;
                ASSERT_EQ(out.texel(x, y).x, in.texel(x, y).x) << x << " " << y;
                ASSERT_EQ(out.texel(x, y).w, in.texel(x, y).w) << x << " " << y;
            }
        // With one direction asked, its opposite edges come close to matching (the edge texels, half a texel
        // in, take nearly half of their mirror) while the other pair stays as it was.
        if (c.h != c.v) {
            // Red varies along x only, green along y only.
            const auto red = [](ref::vec4 v) { return v.x; };
            const auto green = [](ref::vec4 v) { return v.y; };
            f32 before = 0, after = 0, other_before = 0, other_after = 0;
            const int last = (int)RESOLUTION - 1;
            for (int i = 0; i < (int)RESOLUTION; ++i) {
                const auto& along = c.h ? red : green;
                const auto& across = c.h ? green : red;
                const int x0 = c.h ? 0 : i, y0 = c.h ? i : 0, x1 = c.h ? last : i, y1 = c.h ? i : last;
                before += std::fabs(along(in.texel(x0, y0)) - along(in.texel(x1, y1)));
                after += std::fabs(along(out.texel(x0, y0)) - along(out.texel(x1, y1)));
                other_before += std::fabs(across(in.texel(y0, x0)) - across(in.texel(y1, x1)));
                other_after += std::fabs(across(out.texel(y0, x0)) - across(out.texel(y1, x1)));
            }
            EXPECT_GT(before, 1.0f) << c.what;
            EXPECT_LT(after, 0.2f * before) << c.what;
            EXPECT_GT(other_after, 0.5f * other_before) << c.what;
        }
        if (HasFailure()) return;
    }
}

}  // namespace
