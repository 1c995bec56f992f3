#pragma once
// The harness of the colour node GL tests (Colorize, Color Adjust, Color Mix, Tile Color, Color
// Splatter): the mask modifiers' harness (64-texel terrain and planet, masks from Mask Noise, the Test
// Warp) with a test colour source, the colour textures a node read or wrote as four-channel grids, and
// the check of a colour output against its C++ version: every channel of level 0 within a tolerance
// relative to the value (half-float storage), the mip chain (where the output keeps one) holding the
// 2 x 2 means of the level below, and level 0 saved as a PNG under test_output/colors (the linear colour
// raised to 1/2.2, the roughness in the alpha channel).
//
// "Test Color" writes a smooth colour field: each channel swings between `low` and 1 along its own
// direction, shifted by `phase`, with roughness 0.2 + 0.6 u v; a negative `low` gives channels below
// 0, as an Oklab mix that leaves the gamut can. With `levels` 1 (2) every channel takes the edge values
// 0, 0.5 and 1 instead, in bands 8 texels wide along x (y), channel c shifted by c bands; a map of each
// kind fed into a blend meets every pair of edge values in every channel; the roughness is then a quarter
// of the band's index modulo 4.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "mask_modifier_gl_fixture.h"
#include "relvyn/nodes/node_color_adjust.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_color_mix.h"
#include "relvyn/nodes/node_color_splatter.h"
#include "relvyn/nodes/node_color_tileable.h"
#include "shader_reference_color.h"
#include "support/framebuffer_png.h"

namespace color_test {

using namespace mask_modifier_test;
namespace cref = shader_reference::color;
using nodes::Node_Color_Adjust;
using nodes::Node_Color_Colorize;
using nodes::Node_Color_Mix;
using nodes::Node_Color_Splatter;
using nodes::Node_Color_Tileable;

struct Node_Test_Color {
    nodes::Node node;
    f64 phase = 0;
    f64 low = 0;
    f64 levels = 0;
};
CORE_RECORD(Node_Test_Color, node, phase, low, levels);

// A half-float texel holds a value to one step of 2^-10 of its magnitude (llvmpipe's image stores round
// towards zero, not to the nearest); `slack` adds what the arithmetic and the driver's pow, exp2 and log2
// add on top. Where both sides store in half floats (layers), each store may land a step apart: more steps.
inline f32 half_tolerance(f32 want, f32 slack, f32 steps = 1) { return std::fabs(want) * 0x1p-10f * steps + slack; }

// What a hue or saturation near its clamp and the driver's pow, exp2 and log2 in the Oklab and gamma steps
// may add to a value's half-float step (every compared texel stayed within the step itself on llvmpipe).
constexpr f32 SLACK = 2e-5f;

// Where both sides take the same decisions the colours agree to the half-float step and a few ulps of
// the HSV round trip. At an element's border and at the lattice's cell boundaries a driver's sin, cos or
// atan (a few 1e-7 off) can tip a decision the other way: at most this share of texels may part.
constexpr f32 SPLAT_SLACK = 2e-5f;
// Both sides store every layer in half floats: a rounding either way per layer and the next layer's blend
// carrying it.
constexpr f32 SPLAT_STEPS = 3;
constexpr f64 SPLAT_DECISIONS = 0.008;

class Color_Gl : public Mask_Modifier_Gl {
protected:
    void SetUp() override {
        Mask_Modifier_Gl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        engine_test::install_technique(
            &qri_ctx, engine_test::compute_technique(
                          "color_test_source",
                          "#pragma QVX uniform image2D(rgba_f16:w) u_output_color\n"
                          "#pragma QVX uniform vec3 u_multi_inv_size\n"
                          "#pragma QVX uniform float u_phase\n"
                          "#pragma QVX uniform float u_low\n"
                          "#pragma QVX uniform float u_levels\n",
                          "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                          "    if (any(greaterThanEqual(p, imageSize(u_output_color)))) return;\n"
                          "    vec2 uv = (vec2(p) + 0.5) * u_multi_inv_size.xy;\n"
                          "    vec3 s = 0.5 + 0.5 * sin(6.2831853 * vec3(uv.x + u_phase, 1.3 * uv.y + 2.0 * u_phase,\n"
                          "                                             0.7 * (uv.x + uv.y) + 3.0 * u_phase));\n"
                          "    vec4 c = vec4(mix(vec3(u_low), vec3(1.0), s), 0.2 + 0.6 * uv.x * uv.y);\n"
                          "    if (u_levels > 0.5) {\n"
                          "        int band = (u_levels > 1.5 ? p.y : p.x) / 8;\n"
                          "        c = vec4(0.5 * vec3((band % 3), ((band + 1) % 3), ((band + 2) % 3)), 0.25 * float(band % 4));\n"
                          "    }\n"
                          "    imageStore(u_output_color, p, c);\n"));
        nodes::Node_Info info;
        info.base.label = "Test Color";
        info.gpu_node = true;
        for (const char* name : {"phase", "low", "levels"}) {
            graph::Parameter_Info p;
            p.name = name;
            p.default_value = graph::Parameter_Default::of(0.0);
            p.min = -1;
            p.max = 10;
            info.parameters.push_back(p);
        }
        info.output_pins = {nodes::output_pin("Out", "", "output_color", nodes::texture_types({nodes::Texture_Type::Color}),
                                              false)};
        info.shaders = {nodes::shader(nodes::ShaderStage::Main, "color_test_source", nodes::Shader_execution_mip_level::Zero,
                                      nodes::Shader_execution_mip_level::Zero)};
        color_info = std::make_unique<nodes::Node_Info>(std::move(info));
        nodes::mark_terrain_info(color_info.get());
        ASSERT_TRUE((graph::registry_add_node<Node_Test_Color, nodes::Node_Info>(&registry, color_info.get())));
    }

    Node_Test_Color* test_color(f64 phase, f64 low = 0.02) {
        auto* n = add<Node_Test_Color>();
        if (n) n->phase = phase, n->low = low;
        return n;
    }

    // Links output `output` of `from` into the input of `to` labelled `input`, whatever type `from` is
    // (through a copy of the pin's descriptor that accepts any type, for the harness's own types).
    bool link_any(nodes::Node* from, nodes::Node* to, std::string_view input, usize output = 0) {
        for (graph::Input_Pin* pin : to->node.inputs) {
            if (!pin || !pin->info || pin->info->label != input) continue;
            graph::Pin_Info_Base* shared = pin->info;
            graph::Pin_Info open = *reinterpret_cast<const graph::Pin_Info*>(shared);
            open.base.compatible_types.clear();
            pin->info = &open.base;
            const bool ok = graph::link_pin(&registry, from->node.outputs.at(output), pin).ok;
            pin->info = shared;
            EXPECT_TRUE(ok) << "link into " << input;
            return ok;
        }
        ADD_FAILURE() << "no input labelled " << input;
        return false;
    }

    // A level of a four-channel texture as grids.
    static cref::Color_Grid color_grid(const qri::Texture* t, i32 level = 0) {
        cref::Color_Grid g;
        if (!t) return g;
        const int w = (int)std::max(t->extent[0] >> level, 1u), h = (int)std::max(t->extent[1] >> level, 1u);
        const std::vector<f32> v = read_level(t, level, 4);
        for (ref::Grid* c : {&g.r, &g.g, &g.b, &g.a}) *c = ref::Grid{w, h, {}};
        for (usize i = 0; i + 3 < v.size(); i += 4) {
            g.r.v.push_back(v[i]), g.g.v.push_back(v[i + 1]), g.b.v.push_back(v[i + 2]), g.a.v.push_back(v[i + 3]);
        }
        return g;
    }

    static cref::Color_Grid input_colors(const nodes::Node* n, std::string_view name) { return color_grid(texture_of(n, name)); }

    // The value of a colour grid at texel (x, y) of a node of `resolution` texels, read at the texel's uv.
    static ref::vec4 color_at(const cref::Color_Grid& g, int x, int y, u32 resolution = RESOLUTION) {
        return g.at_uv({((f32)x + 0.5f) / (f32)resolution, ((f32)y + 0.5f) / (f32)resolution});
    }

    static std::string color_output_folder() {
        const std::string folder = std::string(RELVYN_BINARY_DIR "/test_output/colors");
        std::filesystem::create_directories(folder);
        return folder;
    }

    static bool save_color_png(const cref::Color_Grid& g, const std::string& name) {
        test_support::Rgba_Image img;
        img.width = g.r.w, img.height = g.r.h;
        auto byte = [](f32 v) { return (std::uint8_t)std::lround(std::clamp(std::pow(std::max(v, 0.0f), 1.0f / 2.2f), 0.0f, 1.0f) * 255.0f); };
        for (int y = img.height - 1; y >= 0; --y)
            for (int x = 0; x < img.width; ++x) {
                const ref::vec4 c = g.texel(x, y);
                img.pixels.insert(img.pixels.end(), {byte(c.x), byte(c.y), byte(c.z),
                                                     (std::uint8_t)std::lround(std::clamp(c.w, 0.0f, 1.0f) * 255.0f)});
            }
        return test_support::save_png(color_output_folder(), name, img);
    }

    // Level 0 of the colour output `name` against the C++ version (each channel within `slack` plus
    // `steps` half-float steps of the value), the mip chain when the texture keeps one; returns the
    // worst difference.
    // `allowed_share` of the texels may part (decisions a driver's sin or cos can tip), the others not.
    f32 expect_color(const nodes::Node* n, std::string_view name, const std::function<ref::vec4(int, int)>& reference,
                     f32 slack, const std::string& picture, u32 resolution = RESOLUTION, f64 allowed_share = 0.0,
                     f32 steps = 1) {
        const qri::Texture* t = texture_of(n, name);
        EXPECT_NE(t, nullptr) << picture;
        if (!t) return 0;
        EXPECT_EQ(t->extent[0], resolution) << picture;
        const cref::Color_Grid got = color_grid(t);
        EXPECT_TRUE(save_color_png(got, picture)) << picture;
        f32 worst = 0;
        i64 parted = 0, mismatches = 0;
        for (int y = 0; y < (int)resolution; ++y)
            for (int x = 0; x < (int)resolution; ++x) {
                const ref::vec4 want = reference(x, y), have = got.texel(x, y);
                const f32 w[4] = {want.x, want.y, want.z, want.w}, h[4] = {have.x, have.y, have.z, have.w};
                bool ok = true;
                for (int c = 0; c < 4; ++c) {
                    EXPECT_TRUE(std::isfinite(h[c])) << picture << " at " << x << " " << y;
                    const f32 d = std::fabs(h[c] - w[c]);
                    if (d > half_tolerance(w[c], slack, steps) || !std::isfinite(d)) ok = false;
                    else worst = std::max(worst, d);
                }
                if (ok) continue;
                if (++parted <= (i64)(allowed_share * (f64)resolution * (f64)resolution)) continue;
                if (mismatches++ < 5)
                    ADD_FAILURE() << picture << " at " << x << " " << y << ": " << h[0] << " " << h[1] << " " << h[2] << " "
                                  << h[3] << " instead of " << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
            }
        EXPECT_EQ(mismatches, 0) << picture << ": " << parted << " parted, worst difference elsewhere " << worst;
        std::printf("[ colour   ] %s: worst difference %.3g, %lld parted\n", picture.c_str(), (double)worst, (long long)parted);
        if (t->level_count > 1) expect_color_chain(t, picture);
        return worst;
    }

    // Every level past the first holds the means of the 2 x 2 texels below it, to the half-float rounding.
    static void expect_color_chain(const qri::Texture* t, const std::string& what) {
        EXPECT_EQ(t->level_count, (u32)std::bit_width(t->extent[0])) << what << ": the whole chain";
        cref::Color_Grid below = color_grid(t, 0);
        for (i32 l = 1; l < (i32)t->level_count; ++l) {
            const cref::Color_Grid coarse = color_grid(t, l);
            for (int y = 0; y < coarse.r.h; ++y)
                for (int x = 0; x < coarse.r.w; ++x) {
                    const ref::vec4 a = below.texel(2 * x, 2 * y), b = below.texel(2 * x + 1, 2 * y);
                    const ref::vec4 c = below.texel(2 * x, 2 * y + 1), d = below.texel(2 * x + 1, 2 * y + 1);
                    const ref::vec4 have = coarse.texel(x, y);
                    const f32 want[4] = {0.25f * (a.x + b.x + c.x + d.x), 0.25f * (a.y + b.y + c.y + d.y),
                                         0.25f * (a.z + b.z + c.z + d.z), 0.25f * (a.w + b.w + c.w + d.w)};
                    const f32 got[4] = {have.x, have.y, have.z, have.w};
                    for (int k = 0; k < 4; ++k)
                        ASSERT_NEAR(got[k], want[k], half_tolerance(want[k], 1e-6f))
                            << what << " level " << l << " at " << x << " " << y << " channel " << k;
                }
            below = coarse;
        }
    }

    // The node's baked gradient row `index`.
    static cref::Gradient_Row gradient_row(const nodes::Node* n, usize index = 0) {
        cref::Gradient_Row row{};
        for (usize i = 0; i < 256; ++i) row[i] = n->gradients.at(index).colors[i];
        return row;
    }

    static ref::vec3 linear(const graph::Color_Rgb& c) {
        return {std::pow((f32)c.v[0], 2.2f), std::pow((f32)c.v[1], 2.2f), std::pow((f32)c.v[2], 2.2f)};
    }

    // ---- The colour nodes against their C++ versions ----

    void expect_colorize(const Node_Color_Colorize* n, const std::string& picture, f64 allowed_share = 0.0) {
        take_curve_rows(&n->node);
        const cref::Color_Grid base = input_colors(&n->node, "input_base_color");
        const ref::Grid mask = input_grid(&n->node, "input_mask"), ramp = input_grid(&n->node, "input_mask_ramp");
        cref::Colorize_Uniforms u;
        u.side = (int)RESOLUTION;
        u.colorize_mode = (int)n->colorize_mode;
        u.ground_color_max = linear(n->ground_color_max), u.ground_color_min = linear(n->ground_color_min);
        u.roughness_max = (f32)n->roughness_max, u.roughness_min = (f32)n->roughness_min;
        u.ramps = {(f32)n->ramp_L, (f32)n->ramp_a, (f32)n->ramp_b};
        u.chaos_mode = (int)n->chaos_mode;
        u.chaos_hue = percent(n->chaos_hue), u.chaos_saturation = percent(n->chaos_saturation);
        u.chaos_value = percent(n->chaos_value);
        u.chaos_seed = (f32)n->chaos_seed, u.chaos_scale = (f32)n->chaos_scale;
        u.curve_ID_0 = (int)n->node.curves[0].uid, u.curve_ID_1 = (int)n->node.curves[1].uid;
        const cref::Gradient_Row gradient = gradient_row(&n->node);
        expect_color(
            &n->node, "output_main",
            [&](int x, int y) {
                return cref::colorize(x, y, color_at(base, x, y), at_uv(mask, x, y), at_uv(ramp, x, y), u, curve_rows,
                                      gradient);
            },
            SLACK, picture, RESOLUTION, allowed_share);
    }

    void expect_adjust(const Node_Color_Adjust* n, const std::string& picture) {
        take_curve_rows(&n->node);
        const cref::Color_Grid base = input_colors(&n->node, "input_base_color");
        const ref::Grid mask = input_grid(&n->node, "input_mask");
        const cref::Color_Adjust_Uniforms u = adjust_uniforms(n);
        expect_color(
            &n->node, "output_main",
            [&](int x, int y) { return cref::color_adjust(color_at(base, x, y), at_uv(mask, x, y), u, curve_rows); }, SLACK,
            picture);
    }

    static cref::Color_Adjust_Uniforms adjust_uniforms(const Node_Color_Adjust* n) {
        cref::Color_Adjust_Uniforms u;
        u.hue_adjust = percent(n->hue_adjust), u.saturation_adjust = percent(n->saturation_adjust);
        u.value_adjust = percent(n->value_adjust), u.vibrance_adjust = percent(n->vibrance_adjust);
        u.shadows_color = linear(n->shadows_color), u.midtones_color = linear(n->midtones_color);
        u.highlights_color = linear(n->highlights_color);
        u.curve_ID_0 = (int)n->node.curves[0].uid, u.curve_ID_1 = (int)n->node.curves[1].uid;
        return u;
    }

    void expect_mix(const Node_Color_Mix* n, const std::string& picture) {
        take_curve_rows(&n->node);
        const cref::Color_Grid bg = input_colors(&n->node, "input_background");
        const cref::Color_Grid fg = input_colors(&n->node, "input_foreground");
        const ref::Grid w = input_grid(&n->node, "input_mask");
        cref::Color_Mix_Uniforms u;
        u.blend_mode = (int)n->blend_mode, u.intensity = percent(n->intensity), u.curve_ID_0 = (int)n->node.curves[0].uid;
        expect_color(
            &n->node, "output_main",
            [&](int x, int y) { return cref::color_mix(color_at(bg, x, y), color_at(fg, x, y), at_uv(w, x, y), u, curve_rows); },
            SLACK, picture);
    }

    void expect_tile(const Node_Color_Tileable* n, const std::string& picture) {
        const cref::Color_Grid input = input_colors(&n->node, "input_color");
        cref::Color_Tileable_Uniforms u;
        u.side = (int)RESOLUTION;
        u.horizontal = n->tileable_horizontal, u.vertical = n->tileable_vertical;
        u.blend_distance = percent(n->tileable_blend_distance);
        expect_color(&n->node, "output_color", [&](int x, int y) { return cref::color_tileable(x, y, input, u); }, SLACK,
                     picture);
    }

    static cref::Color_Splatter_Uniforms uniforms(const Node_Color_Splatter* n, bool planet, u32 side) {
        cref::Color_Splatter_Uniforms u;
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
        const auto range = [](const graph::Min_Max_Float& r) { return ref::vec2{percent(r.v[0]), percent(r.v[1])}; };
        u.scale_range = range(n->scale_range), u.horizontal_scale_range = range(n->horizontal_scale_range);
        u.opacity_range = range(n->opacity_range), u.luminance_range = range(n->luminance_range);
        u.hue_range = range(n->hue_range), u.saturation_range = range(n->saturation_range);
        u.scale_from_mask = percent(n->scale_from_mask), u.opacity_from_mask = percent(n->opacity_from_mask);
        u.luminance_from_mask = percent(n->luminance_from_mask), u.hue_from_mask = percent(n->hue_from_mask);
        u.saturation_from_mask = percent(n->saturation_from_mask);
        u.position_randomization = percent(n->position_randomization);
        u.visibility_randomization = percent(n->visibility_randomization);
        u.visibility_mask = percent(n->visibility_mask);
        u.visibility_mask_smoothness = percent(n->visibility_mask_smoothness);
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        return u;
    }

    // The output against the C++ version run layer by layer; returns the texels whose colour an element
    // changed.
    i64 expect_splatter(const Node_Color_Splatter* n, const std::string& what, bool warped = false) {
        take_curve_rows(&n->node);
        const bool planet = nodes::is_planet(&n->node.node);
        const u32 side = planet ? tc.planet_resolution : RESOLUTION;
        cref::Color_Splat_Inputs in;
        in.brush_color = input_colors(&n->node, "input_main_color");
        in.brush_mask = input_grid(&n->node, "input_main_mask");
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
        const cref::Color_Grid base = input_colors(&n->node, "input_color");
        cref::Color_Splatter_Uniforms u = uniforms(n, planet, side);
        const i64 layers = n->node.iterations_count;
        EXPECT_GE(layers, 1);
        const usize count = (usize)side * side;
        std::vector<ref::vec4> stored(count), start(count);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) start[(usize)y * side + x] = color_at(base, (int)x, (int)y, side);
        stored = start;
        for (i64 l = 0; l < layers; ++l) {
            u.progression = (f32)l / (f32)layers;
            std::vector<ref::vec4> next(count);
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x) {
                    const usize i = (usize)y * side + x;
                    next[i] = cref::to_half4(cref::color_splatter((int)x, (int)y, stored[i], u, in, curve_rows));
                }
            stored = std::move(next);
        }
        i64 changed = 0;
        for (usize i = 0; i < count; ++i)
            changed += stored[i].x != start[i].x || stored[i].y != start[i].y || stored[i].z != start[i].z ||
                       stored[i].w != start[i].w;
        expect_color(
            &n->node, "output_color", [&](int x, int y) { return stored[(usize)y * side + (usize)x]; }, SPLAT_SLACK,
            "color_splatter_" + what, side, SPLAT_DECISIONS, SPLAT_STEPS);
        const qri::Texture* t = texture_of(&n->node, "output_color");
        if (t) { EXPECT_EQ(t->level_count, (u32)std::bit_width(side)) << what << ": the output keeps its whole chain"; }
        return changed;
    }

    // Every texel of the output equals the base colour the node read.
    void expect_base_colour(const Node_Color_Splatter* n, u32 side, const std::string& what) {
        const cref::Color_Grid base = input_colors(&n->node, "input_color");
        const cref::Color_Grid out = color_grid(texture_of(&n->node, "output_color"));
        ASSERT_EQ(out.side(), (int)side) << what;
        for (int y = 0; y < (int)side; ++y)
            for (int x = 0; x < (int)side; ++x) {
                const ref::vec4 want = color_at(base, x, y, side), got = out.texel(x, y);
                ASSERT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
                    << what << " at " << x << " " << y;
            }
    }

    std::unique_ptr<nodes::Node_Info> color_info;
};

}  // namespace color_test
