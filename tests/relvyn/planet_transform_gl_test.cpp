// The Planet Transform node on the machine's GL driver through the real engine, against its
// single-precision C++ version texel by texel: each operator (the soft ones with each soft type), the
// patch's place, rotation, scale and flips, the vertical scale, offsets and intensity, the curve, the
// Input Mask and a warp; the mip chains of both outputs; the edge cases (outside the patch the base
// plus the offsets and a zero mask, the whole patch at the intensity without a mask, scale 0 places
// nothing, soft radius 0 a hard step, a terrain above 0 never sinks the planet under Add); and the graph
// Shape -> Planet Transform (Base from Planet Noise, Warp from Planet Warp Noise) -> Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_transform.h"
#include "relvyn/nodes/pins.h"
#include "shader_reference_planet_transform.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Transform;
using nodes::Node_Planet_Warp_Noise;
using B = nodes::Blend_mode;
using T = nodes::Soft_blend_type;

// Heights agree to about 1e-5 of the terrain's scaled range: the patch coordinate's rounding (a few
// 1e-7) times the terrain's slope over its own range (up to some 50 for the test's noise); the range
// comes from a half-float pyramid whose rounding may differ from the C++ one by one step, |range| x
// 2^-10, which the normalisation by r and the curve's slope (at most 2 for the test's keys) carry.
constexpr f32 HEIGHT_AGREEMENT = 1e-5f;
// Texels this close to the patch's border, to the far hemisphere or (Minimum, Maximum) to the tie of
// the two heights may fall on either side on the driver and in C++; they are counted and left out.
constexpr f32 AMBIGUITY = 1e-4f;

ref::Planet_Heightmap_Transform_Uniforms transform_uniforms(const Node_Planet_Heightmap_Transform* n, u32 planet_side) {
    ref::Planet_Heightmap_Transform_Uniforms u;
    u.planet_inv_size = 1.0f / (f32)planet_side;
    u.azimuth = degrees(n->azimuth);
    u.elevation = degrees(n->elevation);
    u.rotation = degrees(n->rotation);
    u.scale = percent(n->scale);
    u.vertical_scale = percent(n->vertical_scale);
    u.warp_intensity = percent(n->warp_intensity);
    u.flip_h = n->flip_h, u.flip_v = n->flip_v;
    u.blend_mode = (int)n->blend_mode;
    u.soft_type = (int)n->soft_type;
    u.blend_intensity = percent(n->blend_intensity);
    u.foreground_offset = percent(n->foreground_offset);
    u.background_offset = percent(n->background_offset);
    u.output_offset = percent(n->output_offset);
    u.soft_radius = percent(n->soft_radius);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

class Planet_Transform_Gl : public Shape_Gl {
protected:
    struct Inputs {
        Level terrain, mask, base, warp;  // empty: unconnected
    };

    // Both outputs of `t` against the C++ version over the given inputs; returns how many texels were
    // left out as ambiguous.
    i64 expect_transform(const Node_Planet_Heightmap_Transform* t, const Inputs& in, const std::string& what) {
        take_curve_rows(&t->node);
        const u32 P = tc.planet_resolution;
        const ref::Planet_Heightmap_Transform_Uniforms u = transform_uniforms(t, P);
        const Level h = read(&t->node, "output_main", 1);
        const Level m = read(&t->node, "output_mask", 1);
        EXPECT_EQ(h.side, P) << what;
        EXPECT_EQ(m.side, P) << what;
        if (h.side != P || m.side != P) return 0;
        const ref::Grid terrain = in.terrain.v.empty() ? ref::Grid{1, 1, {0.0f}}
                                                       : ref::Grid{(int)in.terrain.side, (int)in.terrain.side, in.terrain.v};
        const ref::Grid mask = in.mask.v.empty() ? ref::Grid{1, 1, {1.0f}} : ref::Grid{(int)in.mask.side, (int)in.mask.side, in.mask.v};
        // The pyramid of the terrain input on the planet's half-resolution grid.
        const std::vector<f32> zeros(1, 0.0f);
        const ref::Min_Max_Avg range = in.terrain.v.empty() ? ref::min_max_avg_top(zeros, 1, (int)P / 2)
                                                            : ref::min_max_avg_top(in.terrain.v, (int)in.terrain.side, (int)P / 2);
        const f32 r = std::max(0.0001f, range.hi - range.lo);
        const f32 vertical = u.scale * u.vertical_scale;
        f32 base_magnitude = 1e-3f;
        for (f32 v : in.base.v) base_magnitude = std::max(base_magnitude, std::fabs(v));
        const f32 magnitude = base_magnitude + vertical + std::fabs(u.foreground_offset) + std::fabs(u.background_offset) +
                              std::fabs(u.output_offset);
        const f32 half_step = 2.0f * (std::fabs(range.lo) + std::fabs(range.hi)) * 0x1p-10f / r * vertical;
        const f32 height_tolerance = HEIGHT_AGREEMENT * magnitude + half_step;
        // The mask is the blend weight (16-bit unorm), or the soft weight, whose slope over the height
        // difference is at most 1.5 / radius.
        const f32 soft_slope = u.blend_mode >= 7 ? 1.5f / std::max(u.soft_radius, 1e-3f) : 0.0f;
        const f32 mask_tolerance = 2.0f * MASK_STEP + 2e-6f + soft_slope * height_tolerance;

        i64 ambiguous = 0, mismatches = 0;
        f32 worst_h = 0, worst_m = 0;
        for (u32 y = 0; y < P; ++y)
            for (u32 x = 0; x < P; ++x) {
                const ref::vec3 w = in.warp.v.empty() ? ref::vec3{} : in.warp.rgb(x, y);
                const f32 b = in.base.v.empty() ? 0.0f : in.base.at(x, y);
                const ref::Patch_Point patch = ref::planet_transform_patch((int)x, (int)y, w, u);
                const ref::Blend_Result want = ref::planet_heightmap_transform((int)x, (int)y, terrain, mask, b, w, range, u, curve_rows);
                bool edge = on_patch_edge((int)x, (int)y, w, u);
                if (patch.inside && (u.blend_mode == 4 || u.blend_mode == 5)) {
                    const f32 e_x = 0.5f + 0.5f * patch.l.x, e_y = 0.5f + 0.5f * patch.l.y;
                    const f32 tt = ref::get_curve_at((terrain.bilinear(e_x, e_y) - range.lo) / r, curve_rows[u.curve_ID_0]) * vertical +
                                   u.foreground_offset;
                    if (std::fabs(b + u.background_offset - tt) < height_tolerance) edge = true;
                }
                if (edge) {
                    ++ambiguous;
                    continue;
                }
                const f32 gh = h.at(x, y), gm = m.at(x, y);
                if (!std::isfinite(gh)) {
                    ADD_FAILURE() << what << " height not finite at " << x << " " << y;
                    return ambiguous;
                }
                const f32 dh = std::fabs(gh - want.height), dm = std::fabs(gm - want.mask);
                worst_h = std::max(worst_h, dh), worst_m = std::max(worst_m, dm);
                if ((dh > height_tolerance || dm > mask_tolerance) && mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": height " << gh << " instead of " << want.height
                                  << ", mask " << gm << " instead of " << want.mask << (patch.inside ? " (in the patch)" : "");
            }
        EXPECT_EQ(mismatches, 0) << what << ": worst height difference " << worst_h << " (bound " << height_tolerance
                                 << "), worst mask difference " << worst_m << " (bound " << mask_tolerance << ")";
        EXPECT_LT(ambiguous, (i64)P * P / 50) << what << ": texels left out";
        expect_chain(&t->node, "output_main", 1e-6f * magnitude, what + " height chain");
        expect_chain(&t->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(h, "planet transform " + what + " height");
        save_grey(m, "planet transform " + what + " mask");
        return ambiguous;
    }

    // Whether texel (x, y) lies on the edge of the patch's hard decisions (its border, the far
    // hemisphere's), where the driver and C++ may decide differently.
    static bool on_patch_edge(int x, int y, ref::vec3 warp, const ref::Planet_Heightmap_Transform_Uniforms& u) {
        if (!(u.scale > 0)) return false;
        const ref::Patch_Point patch = ref::planet_transform_patch(x, y, warp, u);
        const ref::vec2 uv{((f32)x + 0.5f) * u.planet_inv_size, ((f32)y + 0.5f) * u.planet_inv_size};
        const f32 ce = std::cos(u.elevation);
        const ref::vec3 c{std::sin(u.azimuth) * ce, std::cos(u.azimuth) * ce, std::sin(u.elevation)};
        const f32 near = ref::dot(ref::octahedral_to_world(uv, 1.0f) + warp * u.warp_intensity, c);
        return std::fabs(std::fabs(patch.l.x) - 1.0f) < AMBIGUITY || std::fabs(std::fabs(patch.l.y) - 1.0f) < AMBIGUITY ||
               std::fabs(near) < AMBIGUITY;
    }

    // Per texel of the planet map: 1 in the patch, 0 outside, -1 on its edge (left out).
    std::vector<int> patch_texels(const Node_Planet_Heightmap_Transform* t) {
        const u32 P = tc.planet_resolution;
        const ref::Planet_Heightmap_Transform_Uniforms u = transform_uniforms(t, P);
        std::vector<int> inside((usize)P * P);
        for (u32 y = 0; y < P; ++y)
            for (u32 x = 0; x < P; ++x)
                inside[(usize)y * P + x] = on_patch_edge((int)x, (int)y, {}, u) ? -1
                                           : ref::planet_transform_patch((int)x, (int)y, {}, u).inside ? 1 : 0;
        return inside;
    }
};

struct Case {
    std::string what;
    std::function<void(Node_Planet_Heightmap_Transform*)> set;
};

TEST_F(Planet_Transform_Gl, OperatorsAndPlacementMatchTheReference) {
    auto* terrain = add<Node_Heightmap_Noise>();
    auto* base = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* t = add<Node_Planet_Heightmap_Transform>();
    ASSERT_TRUE(terrain && base && mask && warp && t);
    // The descriptor's defaults.
    EXPECT_EQ(t->azimuth, 45.0);
    EXPECT_EQ(t->elevation, 30.0);
    EXPECT_EQ(t->scale, 100.0);
    EXPECT_EQ(t->vertical_scale, 50.0);
    EXPECT_EQ(t->blend_mode, B::Add);
    EXPECT_EQ(t->soft_type, T::Mixed);
    EXPECT_EQ(t->soft_radius, 2.0);
    terrain->octaves.v[1] = 5;
    base->amplitude *= 0.3;
    link(&terrain->node, &t->node, "Input Heightmap");
    link(&base->node, &t->node, "Base Heightmap");
    link(&mask->node, &t->node, "Input Mask");
    settle(&t->node);
    ASSERT_TRUE(nodes::is_planet(&t->node.node));
    Inputs in{read(&terrain->node, "output_main", 1), mask_of(&mask->node), read(&base->node, "output_main", 1), {}};
    ASSERT_EQ(in.terrain.side, RESOLUTION);

    std::vector<Case> cases;
    const char* names[] = {"Add", "Subtract", "AddSub", "Multiply", "Minimum", "Maximum", "Alpha", "Soft_minimum", "Soft_maximum"};
    for (int mode = 0; mode < 9; ++mode) {
        const std::vector<int> types = mode >= 7 ? std::vector<int>{0, 1, 2} : std::vector<int>{2};
        for (int type : types)
            cases.push_back({std::string(names[mode]) + (mode >= 7 ? " soft type " + std::to_string(type) : ""),
                             [=](Node_Planet_Heightmap_Transform* n) {
                                 n->blend_mode = (B)mode, n->soft_type = (T)type, n->soft_radius = 5;
                             }});
    }
    cases.push_back({"place, rotation and scale", [](Node_Planet_Heightmap_Transform* n) {
                         n->azimuth = -120, n->elevation = -50, n->rotation = 35, n->scale = 140, n->vertical_scale = 120;
                     }});
    cases.push_back({"small patch", [](Node_Planet_Heightmap_Transform* n) { n->scale = 40, n->azimuth = 200, n->elevation = 70; }});
    cases.push_back({"flips", [](Node_Planet_Heightmap_Transform* n) { n->flip_h = true, n->flip_v = true, n->rotation = -60; }});
    cases.push_back({"offsets and intensity", [](Node_Planet_Heightmap_Transform* n) {
                         n->blend_mode = B::AddSub, n->blend_intensity = 60;
                         n->foreground_offset = 4, n->background_offset = -3, n->output_offset = 2;
                     }});
    cases.push_back({"curve of the test's own", [](Node_Planet_Heightmap_Transform* n) {
                         n->blend_mode = B::Alpha;
                         set_curve(&n->node, 0, {{0, 0.2}, {0.5, 0.9}, {1, 0.4}});
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(t);
        reset_curves(&t->node);
        c.set(t);
        settle(&t->node);
        expect_transform(t, in, c.what);
        if (HasFailure()) return;
    }

    // A warp moves the patch's points over the sphere.
    link(&warp->node, &t->node, "Warp");
    reset(t);
    reset_curves(&t->node);
    t->warp_intensity = 150, t->rotation = 20;
    settle(&t->node);
    in.warp = warp_of(&warp->node, true);
    f32 largest = 0;
    for (f32 v : in.warp.v) largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 1e-3f) << "the warp moves the points";
    expect_transform(t, in, "warp");
}

TEST_F(Planet_Transform_Gl, EdgeCases) {
    auto* terrain = add<Node_Heightmap_Noise>();
    auto* base = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* t = add<Node_Planet_Heightmap_Transform>();
    ASSERT_TRUE(terrain && base && mask && t);
    terrain->octaves.v[1] = 5;
    base->amplitude *= 0.3;
    link(&terrain->node, &t->node, "Input Heightmap");
    link(&base->node, &t->node, "Base Heightmap");
    link(&mask->node, &t->node, "Input Mask");
    settle(&t->node);
    const Level a = read(&terrain->node, "output_main", 1), b = read(&base->node, "output_main", 1), w = mask_of(&mask->node);
    const u32 P = tc.planet_resolution;

    // Outside the patch every operator keeps the base plus the background and output offsets, and the
    // mask is 0.
    for (int mode = 0; mode < 9; ++mode) {
        SCOPED_TRACE(mode);
        reset(t);
        t->blend_mode = (B)mode, t->foreground_offset = 7, t->background_offset = -4, t->output_offset = 3;
        settle(&t->node);
        expect_transform(t, {a, w, b, {}}, "outside the patch mode " + std::to_string(mode));
        const std::vector<int> inside = patch_texels(t);
        const Level h = read(&t->node, "output_main", 1), m = read(&t->node, "output_mask", 1);
        i64 outside = 0;
        for (u32 i = 0; i < P * P; ++i) {
            if (inside[i] != 0) continue;
            ++outside;
            ASSERT_NEAR(h.v[i], b.v[i] - 0.04f + 0.03f, 1e-6f) << i;
            ASSERT_EQ(m.v[i], 0.0f) << i;
        }
        EXPECT_GT(outside, (i64)P * P / 2);
        EXPECT_LT(outside, (i64)P * P) << "the patch holds texels";
        if (HasFailure()) return;
    }

    // Without an Input Mask the whole patch is blended at the intensity: the mask is the intensity there.
    unlink(&t->node, "Input Mask");
    reset(t);
    t->blend_intensity = 70;
    settle(&t->node);
    expect_transform(t, {a, {}, b, {}}, "no input mask");
    {
        const std::vector<int> inside = patch_texels(t);
        const Level m = read(&t->node, "output_mask", 1);
        for (u32 i = 0; i < P * P; ++i) {
            if (inside[i] < 0) continue;
            ASSERT_NEAR(m.v[i], inside[i] ? 0.7f : 0.0f, MASK_STEP) << i;
        }
    }

    // Scale 0 places nothing of the terrain: the base plus its offsets, a zero mask.
    reset(t);
    t->scale = 0, t->foreground_offset = 10, t->output_offset = -2;
    settle(&t->node);
    expect_transform(t, {a, {}, b, {}}, "scale 0");
    {
        const Level h = read(&t->node, "output_main", 1), m = read(&t->node, "output_mask", 1);
        for (u32 i = 0; i < P * P; ++i) {
            ASSERT_NEAR(h.v[i], b.v[i] - 0.02f, 1e-6f) << i;
            ASSERT_EQ(m.v[i], 0.0f) << i;
        }
    }

    // Soft radius 0: a hard step at d = 0; the soft minimum takes the terrain where the base lies above it.
    for (T type : {T::Inner, T::Outer, T::Mixed}) {
        reset(t);
        t->blend_mode = B::Soft_minimum, t->soft_type = type, t->soft_radius = 0;
        settle(&t->node);
        expect_transform(t, {a, {}, b, {}}, "soft radius 0 type " + std::to_string((int)type));
        const Level m = read(&t->node, "output_mask", 1);
        for (f32 v : m.v) ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    }

    // A terrain whose minimum lies above 0 under Add: the planet rises by the scaled terrain, never sinks.
    terrain->offset = 600;
    reset(t);
    settle(&t->node);
    const Level raised = read(&terrain->node, "output_main", 1);
    EXPECT_GT(*std::min_element(raised.v.begin(), raised.v.end()), 0.05f) << "the terrain lies above 0";
    expect_transform(t, {raised, {}, b, {}}, "terrain above 0");
    {
        const std::vector<int> inside = patch_texels(t);
        const Level h = read(&t->node, "output_main", 1);
        f32 highest = 0;
        for (u32 i = 0; i < P * P; ++i) {
            ASSERT_GE(h.v[i], b.v[i] - 1e-6f) << i;
            if (inside[i] == 1) highest = std::max(highest, h.v[i] - b.v[i]);
        }
        // t spans 0 .. scale x vertical scale = 0.5 over the terrain's range.
        EXPECT_NEAR(highest, 0.5f, 0.05f);
    }
}

// Shape -> Planet Transform (Base Heightmap from Planet Noise, Warp from Planet Warp Noise) -> Renderer.
TEST_F(Planet_Transform_Gl, ShapeOnAPlanetViewedByARenderer) {
    auto* shape = add<Node_Heightmap_Shape>();
    auto* base = add<Node_Planet_Heightmap_Noise>();
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* t = add<Node_Planet_Heightmap_Transform>();
    ASSERT_TRUE(shape && base && warp && t);
    link(&shape->node, &t->node, "Input Heightmap");
    link(&base->node, &t->node, "Base Heightmap");
    link(&warp->node, &t->node, "Warp");
    nodes::Node* renderer = view(&t->node);
    ASSERT_NE(renderer, nullptr);
    t->blend_mode = B::Soft_maximum, t->scale = 120, t->warp_intensity = 50;
    settle(renderer);
    const Level s = read(&shape->node, "output_main", 1);
    f32 lo = s.v[0], hi = s.v[0];
    for (f32 v : s.v) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_LT(lo, hi) << "the shape is not flat";
    expect_transform(t, {s, {}, read(&base->node, "output_main", 1), warp_of(&warp->node, true)}, "graph");
}

}  // namespace
