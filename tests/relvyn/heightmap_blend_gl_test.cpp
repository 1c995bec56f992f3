// The Blend Heightmap node on the machine's GL driver through the real engine, against its
// single-precision C++ version texel by texel: the nine operators with and without rebasing, the three
// soft types, the offsets, the intensity and both curves, on a terrain and on a planet; the mip chains
// of both outputs; the edge cases of its formulas (the defaults, an unconnected Foreground, a Weight
// remapped to 0); and the graph Noise and Base -> Blend Heightmap -> Renderer run to completion.
#include <functional>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "shader_reference_modifiers.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Base;
using nodes::Node_Heightmap_Blend;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;
using B = nodes::Blend_mode;
using T = nodes::Soft_blend_type;

// Heights agree with the C++ version to a few 1e-7 of their magnitude; the foreground's range comes from
// a half-float pyramid, so where it enters (rebasing) the driver's rounding of it to half precision may
// differ from the C++ one by one half-float step, |range| x 2^-10.
constexpr f32 HEIGHT_AGREEMENT = 2e-6f;

ref::Heightmap_Blend_Uniforms blend_uniforms(const Node_Heightmap_Blend* n, bool planet) {
    ref::Heightmap_Blend_Uniforms u;
    u.blend_mode = (int)n->blend_mode;
    u.rebase_foreground = n->rebase_foreground;
    u.foreground_offset = planet ? percent(n->foreground_offset_percent) : meters(n->foreground_offset);
    u.background_offset = planet ? percent(n->background_offset_percent) : meters(n->background_offset);
    u.output_offset = planet ? percent(n->output_offset_percent) : meters(n->output_offset);
    u.soft_radius = planet ? percent(n->soft_radius_percent) : meters(n->soft_radius);
    u.soft_type = (int)n->soft_type;
    u.blend_intensity = percent(n->blend_intensity);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    u.curve_ID_1 = (int)n->node.curves[1].uid;
    return u;
}

class Heightmap_Blend_Gl : public Shape_Gl {
protected:
    // Both outputs of `blend` against the C++ version over the given inputs (empty: unconnected, read
    // as 0 for heights and 1 for the Weight).
    void expect_blend(const Node_Heightmap_Blend* blend, const Level& fg, const Level& bg, const Level& weight,
                      bool planet, const std::string& what) {
        take_curve_rows(&blend->node);
        const ref::Heightmap_Blend_Uniforms u = blend_uniforms(blend, planet);
        const Level h = read(&blend->node, "output_main", 1);
        const Level m = read(&blend->node, "output_mask", 1);
        ASSERT_EQ(h.side, planet ? PLANET_RESOLUTION : RESOLUTION) << what;
        const int side = (int)h.side;
        const ref::Min_Max_Avg range =
            fg.v.empty() ? ref::Min_Max_Avg{} : ref::min_max_avg_top(fg.v, (int)fg.side, side / 2);
        auto texel = [&](int x, int y) {
            const f32 a = fg.v.empty() ? 0.0f : fg.at((u32)x, (u32)y);
            const f32 b = bg.v.empty() ? 0.0f : bg.at((u32)x, (u32)y);
            const f32 w = weight.v.empty() ? 1.0f : weight.at((u32)x, (u32)y);
            return ref::heightmap_blend(a, b, w, range, u, curve_rows);
        };
        f32 magnitude = 1e-3f;
        for (const Level* l : {&fg, &bg})
            for (f32 v : l->v) magnitude = std::max(magnitude, std::fabs(v));
        magnitude += std::fabs(u.foreground_offset) + std::fabs(u.background_offset) + std::fabs(u.output_offset);
        const f32 half_step = (std::fabs(range.lo) + std::fabs(range.hi) + std::fabs(u.foreground_offset)) * 0x1p-10f;
        const f32 height_tolerance = HEIGHT_AGREEMENT * magnitude + half_step;
        expect_field(h, 1, [&](int x, int y) { return ref::vec3{texel(x, y).height, 0, 0}; }, 1.0f, what + " height",
                     height_tolerance);
        // The mask is 16-bit unorm (1/65535 per rounding); it rises 5 times as fast as the height
        // difference, and the "Output mask remap" curve's slope multiplies that (at most 4 for its ramps
        // and for the test's own keys).
        expect_field(m, 1, [&](int x, int y) { return ref::vec3{texel(x, y).mask, 0, 0}; }, 1.0f, what + " mask",
                     2.0f * MASK_STEP + 20.0f * height_tolerance + 5e-5f);
        expect_chain(&blend->node, "output_main", 1e-6f * magnitude, what + " height chain");
        expect_chain(&blend->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(h, "blend " + what + " height");
        save_grey(m, "blend " + what + " mask");
    }
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Blend*)> set;
};

// Every operator with and without rebasing, the soft operators with each soft type, and the offsets,
// intensity and curves.
std::vector<Case> operator_cases(bool planet) {
    std::vector<Case> cases;
    const char* names[] = {"Add", "Subtract", "AddSub", "Multiply", "Minimum", "Maximum", "Alpha", "Soft_minimum", "Soft_maximum"};
    for (int mode = 0; mode < 9; ++mode)
        for (bool rebase : {true, false}) {
            const std::vector<int> types = mode >= 7 ? std::vector<int>{0, 1, 2} : std::vector<int>{2};
            for (int type : types)
                cases.push_back({std::string(names[mode]) + (rebase ? " rebased" : " raw") +
                                     (mode >= 7 ? std::string(" soft type ") + std::to_string(type) : ""),
                                 [=](Node_Heightmap_Blend* n) {
                                     n->blend_mode = (B)mode, n->rebase_foreground = rebase, n->soft_type = (T)type;
                                     if (planet) n->soft_radius_percent = 3;
                                     else n->soft_radius = 40;
                                 }});
        }
    cases.push_back({"offsets and intensity", [=](Node_Heightmap_Blend* n) {
                         n->blend_mode = B::AddSub, n->blend_intensity = 60;
                         if (planet) n->foreground_offset_percent = 4, n->background_offset_percent = -3, n->output_offset_percent = 2;
                         else n->foreground_offset = 90, n->background_offset = -40, n->output_offset = 25;
                     }});
    cases.push_back({"curves of the test's own", [=](Node_Heightmap_Blend* n) {
                         n->blend_mode = B::Soft_maximum, n->soft_type = T::Mixed;
                         if (planet) n->soft_radius_percent = 5;
                         else n->soft_radius = 120;
                         set_curve(&n->node, 0, {{0, 0.2}, {0.5, 0.9}, {1, 0.4}});
                         set_curve(&n->node, 1, {{0, 0}, {0.6, 1}, {1, 0.7}});
                     }});
    return cases;
}

TEST_F(Heightmap_Blend_Gl, TerrainOperatorsMatchTheReference) {
    auto* fg = add<Node_Heightmap_Noise>();
    auto* bg = add<Node_Heightmap_Base>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* blend = add<Node_Heightmap_Blend>();
    ASSERT_TRUE(fg && bg && mask && blend);
    // The descriptor's defaults.
    EXPECT_EQ(blend->blend_mode, B::Add);
    EXPECT_TRUE(blend->rebase_foreground);
    EXPECT_EQ(blend->soft_type, T::Mixed);
    EXPECT_EQ(blend->blend_intensity, 100.0);
    link(&fg->node, &blend->node, "Foreground");
    link(&bg->node, &blend->node, "Background");
    link(&mask->node, &blend->node, "Weight");
    fg->octaves.v[1] = 6;
    settle(&blend->node);
    const Level a = read(&fg->node, "output_main", 1), b = read(&bg->node, "output_main", 1), w = mask_of(&mask->node);

    for (const Case& c : operator_cases(false)) {
        SCOPED_TRACE(c.what);
        reset(blend);
        reset_curves(&blend->node);
        c.set(blend);
        settle(&blend->node);
        expect_blend(blend, a, b, w, false, "terrain " + c.what);
        if (HasFailure()) return;
    }
}

TEST_F(Heightmap_Blend_Gl, PlanetOperatorsUseThePercentTwins) {
    auto* fg = add<Node_Planet_Heightmap_Noise>();
    auto* bg = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    auto* blend = add<Node_Heightmap_Blend>();
    ASSERT_TRUE(fg && bg && mask && blend);
    bg->seed = 7, bg->amplitude *= 0.5;
    link(&fg->node, &blend->node, "Foreground");
    link(&bg->node, &blend->node, "Background");
    link(&mask->node, &blend->node, "Weight");
    settle(&blend->node);
    ASSERT_TRUE(nodes::is_planet(&blend->node.node));
    const Level a = read(&fg->node, "output_main", 1), b = read(&bg->node, "output_main", 1), w = mask_of(&mask->node);

    std::vector<Case> cases = operator_cases(true);
    // The terrain twins have no effect on a planet.
    cases.push_back({"terrain offsets ignored", [](Node_Heightmap_Blend* n) {
                         n->foreground_offset = 300, n->background_offset = 200, n->output_offset = -100, n->soft_radius = 150;
                         n->blend_mode = B::Soft_minimum;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(blend);
        reset_curves(&blend->node);
        c.set(blend);
        settle(&blend->node);
        expect_blend(blend, a, b, w, true, "planet " + c.what);
        if (HasFailure()) return;
    }
}

TEST_F(Heightmap_Blend_Gl, EdgeCases) {
    auto* fg = add<Node_Heightmap_Noise>();
    auto* bg = add<Node_Heightmap_Base>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* blend = add<Node_Heightmap_Blend>();
    ASSERT_TRUE(fg && bg && mask && blend);
    fg->octaves.v[1] = 5;
    link(&fg->node, &blend->node, "Foreground");
    link(&bg->node, &blend->node, "Background");
    settle(&blend->node);
    const Level a = read(&fg->node, "output_main", 1), b = read(&bg->node, "output_main", 1);
    const float* out_curve = curve_rows[0];

    // Defaults: the background plus the foreground measured from its own minimum; the mask is the curve of
    // 5 x min(1, |foreground - its minimum|).
    {
        expect_blend(blend, a, b, {}, false, "defaults");
        take_curve_rows(&blend->node);
        out_curve = curve_rows[blend->node.curves[1].uid];
        const f32 lo = *std::min_element(a.v.begin(), a.v.end());
        EXPECT_GT(std::fabs(lo), 1e-4f) << "the foreground's minimum is not 0: rebasing shows";
        const Level h = read(&blend->node, "output_main", 1), m = read(&blend->node, "output_mask", 1);
        for (u32 i = 0; i < h.side * h.side; ++i) {
            ASSERT_NEAR(h.v[i], b.v[i] + a.v[i] - lo, 1e-5f + std::fabs(lo) * 0x1p-10f) << i;
            ASSERT_NEAR(m.v[i], ref::get_curve_at(5.0f * std::min(1.0f, std::fabs(a.v[i] - lo)), out_curve),
                        5e-3f) << i;
        }
    }
    // A Weight that the input curve maps to 0: every operator returns the background, the mask the
    // curve of 0.
    link(&mask->node, &blend->node, "Weight");
    for (int mode = 0; mode < 9; ++mode) {
        reset(blend);
        blend->blend_mode = (B)mode;
        set_curve(&blend->node, 0, {{0, 0}, {1, 0}});
        settle(&blend->node);
        const Level h = read(&blend->node, "output_main", 1), m = read(&blend->node, "output_mask", 1);
        take_curve_rows(&blend->node);
        const f32 zero = ref::get_curve_at(0, curve_rows[blend->node.curves[1].uid]);
        for (u32 i = 0; i < h.side * h.side; ++i) {
            ASSERT_EQ(h.v[i], b.v[i]) << "mode " << mode << " at " << i;
            ASSERT_NEAR(m.v[i], zero, MASK_STEP) << "mode " << mode << " at " << i;
        }
    }
    reset_curves(&blend->node);
    // An unconnected Foreground: the pyramid and the foreground are 0; Add returns the background.
    unlink(&blend->node, "Foreground");
    unlink(&blend->node, "Weight");
    reset(blend);
    settle(&blend->node);
    {
        const Level h = read(&blend->node, "output_main", 1), m = read(&blend->node, "output_mask", 1);
        take_curve_rows(&blend->node);
        const f32 zero = ref::get_curve_at(0, curve_rows[blend->node.curves[1].uid]);
        for (u32 i = 0; i < h.side * h.side; ++i) {
            ASSERT_EQ(h.v[i], b.v[i]) << i;
            ASSERT_NEAR(m.v[i], zero, MASK_STEP) << i;
        }
    }
}

// Noise and Base -> Blend Heightmap -> Renderer.
TEST_F(Heightmap_Blend_Gl, NoiseAndBaseBlendedViewedByARenderer) {
    auto* fg = add<Node_Heightmap_Noise>();
    auto* bg = add<Node_Heightmap_Base>();
    auto* blend = add<Node_Heightmap_Blend>();
    ASSERT_TRUE(fg && bg && blend);
    link(&fg->node, &blend->node, "Foreground");
    link(&bg->node, &blend->node, "Background");
    nodes::Node* renderer = view(&blend->node);
    ASSERT_NE(renderer, nullptr);
    blend->blend_mode = B::Soft_maximum, blend->soft_radius = 60;
    settle(renderer);
    expect_blend(blend, read(&fg->node, "output_main", 1), read(&bg->node, "output_main", 1), {}, false, "graph");
}

}  // namespace
