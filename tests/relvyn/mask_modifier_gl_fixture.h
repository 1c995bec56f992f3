#pragma once
// Shared by the GL tests of the mask modifiers (Mask Adjust, Mask transform, Tile Mask, Blend Mask, Mask
// Filter, Denoise, Mask Edge Detect, Mask Splatter): the mask harness with a comparison of each node's
// output against its C++ version, computed from the textures the node read (the small default textures of
// unconnected pins read their value everywhere), every level of the output's chain checked and level 0
// saved as a 16-bit PNG under test_output/masks.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "mask_gl_fixture.h"
#include "relvyn/nodes/node_mask_adjust.h"
#include "relvyn/nodes/node_mask_blend.h"
#include "relvyn/nodes/node_mask_denoise.h"
#include "relvyn/nodes/node_mask_edge_detect.h"
#include "relvyn/nodes/node_mask_filter.h"
#include "relvyn/nodes/node_mask_height.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_splatter.h"
#include "relvyn/nodes/node_mask_tileable.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/terrain/terrain.h"
#include "shader_reference_mask_modifiers.h"

namespace mask_modifier_test {

using namespace mask_test;
using nodes::Mask_Blending;
using nodes::Node_Mask_Adjust;
using nodes::Node_Mask_Blend;
using nodes::Node_Mask_Denoise;
using nodes::Node_Mask_Edge_Detect;
using nodes::Node_Mask_Filter;
using nodes::Node_Mask_Height;
using nodes::Node_Mask_Noise;
using nodes::Node_Mask_Shape;
using nodes::Node_Mask_Splatter;
using nodes::Node_Mask_Tileable;
using nodes::Node_Mask_Transform;
using nodes::Node_Planet_Heightmap_Noise;
using Shape = nodes::Shape_type_extended;

// Straight arithmetic on values read exactly: the 16-bit rounding and a few float ulps (the filters'
// sums of a few dozen weighted reads).
constexpr f32 TOLERANCE = UNORM16_HALF_STEP + 4e-6f;
// The equalizer sums six bicubic reads of 16-bit levels, and the test curves' slopes (at most 2) carry
// that sum's rounding and the range's into the result (measured below 2e-6).
constexpr f32 EQUALIZER_TOLERANCE = UNORM16_HALF_STEP + 1e-5f;
// Mask transform reads its range from a half-float pyramid: one half-float step of the range (2^-11 for
// values up to 1) that the curve's slope (at most 2) carries, when the rounding differs.
constexpr f32 PYRAMID_TOLERANCE = UNORM16_HALF_STEP + 2.0f * 0x1p-11f;
// Mask Filter stores its two passes in 16 bits: a pass value within float rounding of a half step may
// round the other way, one step (1/65535) that the later pass carries at most once more, and an
// intensity above 100 % multiplies.
constexpr f32 FILTER_STEPS = 2.5f / 65535.0f;
// Edge Detect multiplies a read's rounding by the soft threshold's slope (1.5 / (2 delta), at most 3 for the
// compared sharpnesses) and eight Sobel taps; the planet form's bicubic reads carry a few ulps more.
constexpr f32 EDGE_TOLERANCE = UNORM16_HALF_STEP + 2e-5f;
// Mask Splatter: where both sides take the same decisions the values agree to the 16-bit rounding and a
// few ulps (the hemisphere's profile goes through the driver's acos, whose error its steep rim multiplies,
// measured 6e-5). At an element's border, at a tie between elements and at the lattice's cell boundaries a
// driver's sin, cos or atan (a few 1e-7 off) can tip a decision the other way: such texels may part from
// the reference, at most this share of them (measured at most 0.4 %).
constexpr f32 SPLAT_AGREEMENT = UNORM16_HALF_STEP + 4e-6f;
constexpr f32 HEMISPHERE_AGREEMENT = UNORM16_HALF_STEP + 2e-4f;
constexpr f64 DECISION_SHARE = 0.008;

struct Key {
    f64 position, value;
};

// Replaces curve `index` of the node by smooth keys of the test's own.
inline void set_curve(nodes::Node* n, usize index, std::initializer_list<Key> keys) {
    ASSERT_LT(index, n->curves.size());
    curve::Key_List& list = n->curves[index].keys;
    curve::clear_keys_array(&list);
    for (const Key& k : keys) curve::add_key_to_array(&list, false, k.position, k.value);
}

// Every curve of the node back to its descriptor's ramp.
inline void reset_curves(nodes::Node* n) {
    for (nodes::Curve_Data& c : n->curves) curve::apply_ramp_preset_to_keys(&c.keys, c.default_);
}

class Mask_Modifier_Gl : public Mask_Gl {
protected:
    // A mask with values over most of 0..1: five octaves of the default noise.
    Node_Mask_Noise* noise_mask(f64 seed = 0) {
        auto* n = add<Node_Mask_Noise>();
        if (n) n->seed = seed, n->octaves.v[1] = 5, n->scale = 400;
        return n;
    }

    // The equalizer's weights by band, coarsest first (the engine takes band i's weight from the node's
    // saved weights at its mip limit + i); unnamed bands weigh 1.
    static void set_equalizer(Node_Mask_Adjust* adjust, std::initializer_list<f64> weights) {
        nodes::Equalizer& eq = adjust->node.equalizer;
        eq.ref_values.fill(1.0);
        usize i = (usize)adjust->node.mip_limit;
        for (f64 w : weights) eq.ref_values[i++] = w;
        eq.change = true;
    }

    void expect_adjust(const Node_Mask_Adjust* n, const std::string& picture) {
        take_curve_rows(&n->node);
        const bool planet = nodes::is_planet(&n->node.node);
        const u32 R = planet ? tc.planet_resolution : RESOLUTION;
        const ref::Grid_Pyramid input = pyramid(texture_of(&n->node, "input_mask"));
        const ref::Grid M = input_grid(&n->node, "modulation_mask");
        ref::Mask_Adjust_Uniforms u;
        u.blending = percent(n->blending);
        u.blending_mode = (int)n->blending_mode;
        u.soft_radius = planet ? percent(n->soft_radius_percent) : meters(n->soft_radius);
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        const ref::Min_Max_Avg range = ref::mask_adjust_range(input[0], (int)R);
        float weights[16] = {};
        for (usize i = 0; i < 16 && i < n->node.equalizer.values.size(); ++i) weights[i] = (f32)n->node.equalizer.values[i];
        const int L = (int)std::bit_width(R) - 1;
        expect_mask(
            &n->node,
            [&](int x, int y) {
                const ref::vec2 uv{((f32)x + 0.5f) / (f32)R, ((f32)y + 0.5f) / (f32)R};
                const f32 m0 = at_uv(input[0], x, y, R);
                const f32 m = planet ? m0 : ref::height_frequencies_filtering(input, weights, uv, L);
                return ref::mask_adjust(m0, m, at_uv(M, x, y, R), range, u, curve_rows);
            },
            planet ? TOLERANCE : EQUALIZER_TOLERANCE, picture, R);
    }

    static ref::Heightmap_Transform_Uniforms transform_uniforms(const Node_Mask_Transform* n) {
        ref::Heightmap_Transform_Uniforms u;
        u.terrain_inv_size = 1.0f / (f32)RESOLUTION;
        u.position = {meters(n->position[0]), meters(n->position[1])};
        u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
        u.rotation = degrees(n->rotation);
        u.scale = meters(n->scale);
        u.warp_amplitude = percent(n->warp_amplitude);
        u.offset = (f32)n->offset;
        u.in_width = meters(n->in_width);
        u.out_width = meters(n->out_width);
        u.flip_h = n->flip_h, u.flip_v = n->flip_v, u.mirror_h = n->mirror_h, u.mirror_v = n->mirror_v;
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        return u;
    }

    void expect_transform(const Node_Mask_Transform* n, bool warped, const std::string& picture) {
        take_curve_rows(&n->node);
        const ref::Grid input = input_grid(&n->node, "input_main");
        const ref::Min_Max_Avg range = ref::min_max_avg_top(input.v, input.w, RESOLUTION / 2);
        const Warp_Grids warp = warped ? warp_of(&n->node) : Warp_Grids{};
        const ref::Heightmap_Transform_Uniforms u = transform_uniforms(n);
        expect_mask(
            &n->node,
            [&](int x, int y) {
                return ref::mask_transform(x, y, input, warped ? warp.at(x, y) : ref::vec2{}, range, u, curve_rows);
            },
            PYRAMID_TOLERANCE, picture);
    }

    void expect_tileable(const Node_Mask_Tileable* n, const std::string& picture) {
        take_curve_rows(&n->node);
        const ref::Grid input = input_grid(&n->node, "input_mask");
        ref::Heightmap_Tileable_Uniforms u;
        u.terrain_inv_size = 1.0f / (f32)RESOLUTION;
        u.horizontal = n->tileable_horizontal, u.vertical = n->tileable_vertical;
        u.blend_distance = percent(n->tileable_blend_distance);
        u.blend_mode = (int)n->tileable_blend_mode;
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        expect_mask(
            &n->node, [&](int x, int y) { return ref::mask_tileable(x, y, input, u, curve_rows); }, TOLERANCE, picture);
    }

    static ref::Mask_Blend_Uniforms blend_uniforms(const Node_Mask_Blend* n) {
        ref::Mask_Blend_Uniforms u;
        u.blend_mode = (int)n->blend_mode;
        u.soft_radius = percent(n->soft_radius);
        u.blend_intensity = percent(n->blend_intensity);
        u.adjust_A = n->adjust_A, u.adjust_B = n->adjust_B;
        u.inputA_range = {percent(n->inputA_range.v[0]), percent(n->inputA_range.v[1])};
        u.inputB_range = {percent(n->inputB_range.v[0]), percent(n->inputB_range.v[1])};
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        u.curve_ID_1 = (int)n->node.curves[1].uid;
        u.curve_ID_2 = (int)n->node.curves[2].uid;
        return u;
    }

    void expect_blend(const Node_Mask_Blend* n, const std::string& picture, u32 resolution = RESOLUTION) {
        take_curve_rows(&n->node);
        const ref::Grid a = input_grid(&n->node, "input_foreground"), b = input_grid(&n->node, "input_background");
        const ref::Grid w = input_grid(&n->node, "input_weight");
        const ref::Mask_Blend_Uniforms u = blend_uniforms(n);
        expect_mask(
            &n->node,
            [&](int x, int y) {
                return ref::mask_blend(at_uv(a, x, y, resolution), at_uv(b, x, y, resolution), at_uv(w, x, y, resolution),
                                       u, curve_rows);
            },
            TOLERANCE, picture, resolution);
    }

    // The node's output at level 0.

    void expect_filter(const Node_Mask_Filter* n, const std::string& picture) {
        const ref::Grid mask = input_grid(&n->node, "input_mask");
        const ref::Grid radius = input_grid(&n->node, "input_radius");
        const ref::Grid intensity = input_grid(&n->node, "input_intensity");
        // The unconnected defaults are small white textures, read as white everywhere.
        auto full = [](const ref::Grid& g) { return g.w == (int)RESOLUTION ? g : ref::Grid{}; };
        ref::Mask_Filter_Uniforms u;
        u.terrain_size = (int)RESOLUTION;
        u.filter_type = (int)n->mask_filter_type;
        u.radius = meters(n->radius);
        u.intensity = percent(n->intensity);
        u.post_blur_radius = (int)std::trunc(n->post_blur_radius.value);
        const ref::Grid want = ref::mask_filter(full(mask), full(radius), full(intensity), u);
        expect_mask(&n->node, [&](int x, int y) { return want.at(x, y); },
                    UNORM16_HALF_STEP + FILTER_STEPS * std::max(1.0f, 1.001f * u.intensity), picture);
    }

    void expect_denoise(const Node_Mask_Denoise* n, const std::string& picture) {
        const ref::Grid input = input_grid(&n->node, "input_mask");
        expect_mask(
            &n->node,
            [&](int x, int y) {
                return ref::mask_denoise(x, y, input, (int)RESOLUTION, meters(n->sigma), percent(n->threshold));
            },
            TOLERANCE, picture);
    }

    void expect_edge(const Node_Mask_Edge_Detect* n, const std::string& picture, f32 tolerance = EDGE_TOLERANCE) {
        const bool planet = nodes::is_planet(&n->node.node);
        ref::Mask_Edge_Uniforms u;
        u.side = (int)(planet ? tc.planet_resolution : RESOLUTION);
        u.planet = planet;
        u.sharpness = percent(n->sharpness), u.center = percent(n->center);
        const ref::Grid input = input_grid(&n->node, "input_mask");
        expect_mask(
            &n->node, [&](int x, int y) { return ref::mask_edge_detect(x, y, input, u); }, tolerance, picture,
            (u32)u.side);
    }

    static ref::Mask_Splatter_Uniforms uniforms(const Node_Mask_Splatter* n, bool planet, u32 side) {
        ref::Mask_Splatter_Uniforms u;
        u.planet = planet;
        u.side = (int)side;
        u.shape_type = (int)n->shape_type;
        u.inner_width = percent(n->inner_width);
        u.atlas_size = (int)n->atlas_size;
        u.atlas_addressing_chaos = percent(n->atlas_addressing_chaos);
        u.seed = (f32)n->seed;
        u.grid_size = {(f32)n->grid_size.v[0], (f32)n->grid_size.v[1]};
        u.grid_size_planet = {(f32)n->grid_size_planet.v[0], (f32)n->grid_size_planet.v[1]};
        u.warp_amplitude = percent(n->warp_amplitude);
        u.flip_randomization = n->flip_randomization;
        u.rotation_range = {degrees(n->rotation_range.v[0]), degrees(n->rotation_range.v[1])};
        u.scale_range = {percent(n->scale_range.v[0]), percent(n->scale_range.v[1])};
        u.vertical_scale_range = {percent(n->vertical_scale_range.v[0]), percent(n->vertical_scale_range.v[1])};
        u.horizontal_scale_range = {percent(n->horizontal_scale_range.v[0]), percent(n->horizontal_scale_range.v[1])};
        u.scale_from_mask = percent(n->scale_from_mask);
        u.position_randomization = percent(n->position_randomization);
        u.height_offset = meters(n->height_offset);
        u.visibility_randomization = percent(n->visibility_randomization);
        u.visibility_mask = percent(n->visibility_mask);
        u.visibility_mask_smoothness = percent(n->visibility_mask_smoothness);
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        return u;
    }

    // The inputs as the node reads them (the small default textures of unconnected pins read their value
    // everywhere: white for the masks, 0 for the warp).
    ref::Mask_Splat_Inputs inputs(const Node_Mask_Splatter* n, bool planet, u32 side, bool warped) {
        ref::Mask_Splat_Inputs in;
        in.atlas = input_grid(&n->node, "input_main");
        if (planet) in.base = input_grid(&n->node, "input_base");
        in.mask = input_grid(&n->node, "input_mask");
        in.atlas_mask = input_grid(&n->node, "input_atlas_mask");
        if (warped) {
            const Warp_Grids w = warp_of(&n->node);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const ref::vec2 d = w.at((int)x, (int)y, side);
                    in.warp.push_back({d.x, d.y, 0});
                }
        }
        return in;
    }

    // Both outputs against the C++ version run layer by layer; returns the texels an element won.
    i64 expect_splatter(const Node_Mask_Splatter* n, const std::string& what, bool warped = false) {
        take_curve_rows(&n->node);
        const bool planet = nodes::is_planet(&n->node.node);
        const u32 side = planet ? tc.planet_resolution : RESOLUTION;
        const ref::Mask_Splat_Inputs in = inputs(n, planet, side, warped);
        ref::Mask_Splatter_Uniforms u = uniforms(n, planet, side);
        const i64 layers = n->node.iterations_count;
        EXPECT_GE(layers, 1);
        const usize count = (usize)side * side;
        std::vector<ref::Splat_Texel> stored(count);
        for (i64 l = 0; l < layers; ++l) {
            u.progression = (f32)l / (f32)layers;
            std::vector<ref::Splat_Texel> next(count);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const usize i = (usize)y * side + x;
                    const ref::Splat_Texel t = ref::mask_splatter((int)x, (int)y, stored[i], u, in, curve_rows);
                    next[i] = {ref::unorm16(t.height), ref::unorm16(t.value)};
                }
            stored = std::move(next);
        }
        const qri::Texture* mask_tex = texture_of(&n->node, "output_mask");
        const qri::Texture* unique_tex = texture_of(&n->node, "output_mask2");
        if (!mask_tex || !unique_tex) return 0;
        EXPECT_EQ(mask_tex->extent[0], side) << what;
        const ref::Grid got = grid(mask_tex), got_unique = grid(unique_tex);
        const f32 tolerance = n->shape_type == Shape::Hemisphere ? HEMISPHERE_AGREEMENT : SPLAT_AGREEMENT;
        i64 parted = 0, mismatches = 0, won = 0;
        f32 worst = 0;
        for (usize i = 0; i < count; ++i) {
            won += stored[i].value > 0;
            const f32 d = std::fabs(got.v[i] - stored[i].height), du = std::fabs(got_unique.v[i] - stored[i].value);
            if (d <= tolerance && du <= UNORM16_HALF_STEP + 1e-6f) {
                worst = std::max(worst, d);
                continue;
            }
            if (++parted <= (i64)(DECISION_SHARE * (f64)count)) continue;
            if (mismatches++ < 5)
                ADD_FAILURE() << what << " at " << i % side << " " << i / side << ": " << got.v[i] << " instead of "
                              << stored[i].height << ", unique " << got_unique.v[i] << " instead of " << stored[i].value;
        }
        EXPECT_EQ(mismatches, 0) << what << ": " << parted << " texels parted; worst difference elsewhere " << worst;
        std::printf("[ splatter ] %s: %lld texels won, %lld parted, worst difference %.3g\n", what.c_str(), (long long)won,
                    (long long)parted, (double)worst);
        EXPECT_TRUE(write_png16(test_output_folder() + "/mask_splatter_" + what + ".png", got)) << what;
        EXPECT_TRUE(write_png16(test_output_folder() + "/mask_splatter_" + what + "_unique.png", got_unique)) << what;
        expect_mip_chain(mask_tex, what + " mask chain");
        expect_mip_chain(unique_tex, what + " unique chain");
        return won;
    }

    static ref::Grid output(const nodes::Node* n, std::string_view name = "output_mask") { return grid(texture_of(n, name)); }
};

}  // namespace mask_modifier_test
