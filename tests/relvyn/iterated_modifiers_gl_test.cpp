// The iterated relief modifiers (Dent, Ridge & Bulge, Craters, Faulting) on the machine's GL driver
// through the real engine, against their single-precision C++ versions texel by texel on the fixture's
// 128-texel terrain: every Main run of the C++ version follows the engine's (the double-buffered
// temporary height, the run index), so a wrong swap, a run too many or too few, or a wrong draw shows.
// Also the invariants of their formulas, the sound behaviour where a formula would divide by zero or
// repeat a crater, and the graphs that use them run to completion with their outputs' mip chains.
#include <functional>
#include <set>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_craters.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_faulting.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_ridge_bulge.h"
#include "shader_reference_iterated.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Base;
using nodes::Node_Heightmap_Blend;
using nodes::Node_Heightmap_Craters;
using nodes::Node_Heightmap_Dent;
using nodes::Node_Heightmap_Faulting;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Ridge_Bulge;
using nodes::Node_Warp_Noise;
using Mode = nodes::Self_Blend_mode;

constexpr int T = (int)RESOLUTION;

ref::Grid grid(const Level& l, int channel = 0) {
    ref::Grid g;
    g.w = g.h = (int)l.side;
    g.v.resize((usize)l.side * l.side);
    for (u32 y = 0; y < l.side; ++y)
        for (u32 x = 0; x < l.side; ++x) g.v[(usize)y * l.side + x] = l.at(x, y, channel);
    return g;
}
ref::Grid2 grid2(const Level& l) { return {grid(l, 0), grid(l, 1)}; }

template <class N>
ref::Self_Blend_Uniforms blend_of(const N* n) {
    return {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
}

ref::Dent_Uniforms dent_uniforms(const Node_Heightmap_Dent* n) {
    return {meters(n->distance), percent(n->distance_modulate), blend_of(n)};
}

ref::Ridge_Bulge_Uniforms ridge_bulge_uniforms(const Node_Heightmap_Ridge_Bulge* n) {
    ref::Ridge_Bulge_Uniforms u;
    u.ridge_intensity = meters(n->ridge_intensity);
    u.mask_range = {percent(n->mask_range.v[0]), percent(n->mask_range.v[1])};
    u.bias_azimuth = degrees(n->bias_azimuth);
    u.bias_intensity = meters(n->bias_intensity);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.blend = blend_of(n);
    return u;
}

ref::Craters_Uniforms craters_uniforms(const Node_Heightmap_Craters* n) {
    ref::Craters_Uniforms u;
    u.craters_count = (int)std::trunc(n->craters_count.value);
    u.crater_position = {meters(n->crater_position[0]), meters(n->crater_position[1])};
    u.crater_rotation = degrees(n->crater_rotation);
    u.seed = (f32)n->seed;
    u.craters_radius_range = {meters(n->craters_radius_range.v[0]), meters(n->craters_radius_range.v[1])};
    u.craters_radius_distribution = percent(n->craters_radius_distribution);
    u.craters_age_range = {percent(n->craters_age_range.v[0]), percent(n->craters_age_range.v[1])};
    u.offset = meters(n->offset);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.craters_height = meters(n->craters_height);
    u.craters_height_attenuation = percent(n->craters_height_attenuation);
    u.craters_depth = percent(n->craters_depth);
    u.craters_inner_shape = percent(n->craters_inner_shape);
    u.craters_inner_shape_terrace = percent(n->craters_inner_shape_terrace);
    u.craters_central_peak_height = percent(n->craters_central_peak_height);
    u.craters_central_peak_shape = percent(n->craters_central_peak_shape);
    u.craters_outer_shape = percent(n->craters_outer_shape);
    u.craters_shape_noise = percent(n->craters_shape_noise);
    u.craters_height_chaos = percent(n->craters_height_chaos);
    u.craters_height_chaos_scale = percent(n->craters_height_chaos_scale);
    u.craters_trails = percent(n->craters_trails);
    u.craters_trails_density = percent(n->craters_trails_density);
    u.craters_trails_thickness = percent(n->craters_trails_thickness);
    u.craters_trails_len = percent(n->craters_trails_len);
    u.craters_trails_roughness = percent(n->craters_trails_roughness);
    u.craters_mask_floor = percent(n->craters_mask_floor);
    u.craters_mask_ejecta = percent(n->craters_mask_ejecta);
    u.craters_mask_rim = percent(n->craters_mask_rim);
    u.blend = blend_of(n);
    return u;
}

ref::Faulting_Uniforms faulting_uniforms(const Node_Heightmap_Faulting* n) {
    ref::Faulting_Uniforms u;
    u.seed = (f32)n->seed;
    u.warp_amplitude = percent(n->warp_amplitude);
    u.base_value = percent(n->base_value);
    u.intensity = meters(n->intensity);
    u.intensity_randomization = percent(n->intensity_randomization);
    u.rotation = degrees(n->rotation);
    u.rotation_randomization = percent(n->rotation_randomization);
    u.rotation_from_position = n->rotation_from_position;
    u.width = meters(n->width);
    u.width_randomization = percent(n->width_randomization);
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.position_randomization = {meters(n->position_randomization.v[0]), meters(n->position_randomization.v[1])};
    u.path_scale = meters(n->path_scale);
    u.shape_scale = percent(n->shape_scale);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    u.curve_ID_1 = (int)n->node.curves[1].uid;
    u.curve_ID_2 = (int)n->node.curves[2].uid;
    u.curve_ID_3 = (int)n->node.curves[3].uid;
    u.blend = blend_of(n);
    return u;
}

// The largest magnitude of a level (at least 1e-3).
f32 magnitude_of(const ref::Grid& g) {
    f32 m = 1e-3f;
    for (f32 v : g.v) m = std::max(m, std::fabs(v));
    return m;
}

class Iterated_Gl : public Shape_Gl {
protected:
    // Runs the graph to completion; unlike `settle` there may be no work left (an edit that changed
    // nothing).
    void finish(nodes::Node* viewed) { ASSERT_TRUE(run_until_settled(viewed).settled) << "the graph did not settle"; }

    // Level 0 of a single-channel output against the C++ version, each texel within `tolerance`; every
    // texel must be finite.
    void expect_level(const Level& got, const ref::Grid& want, f32 tolerance, const std::string& what) {
        ASSERT_EQ((int)got.side, want.w) << what;
        expect_field(got, 1, [&](int x, int y) { return ref::vec3{want.at(x, y), 0, 0}; }, tolerance, what, 1.0f);
    }

    // Links output `output` of `from` (the first when 0) to the named input of `to`.
    void link_output(nodes::Node* from, usize output, nodes::Node* to, std::string_view input_label) {
        graph::Input_Pin* in = input(to, input_label);
        ASSERT_NE(in, nullptr);
        ASSERT_LT(output, from->node.outputs.size());
        const graph::Check_Result r = graph::link_pin(&registry, from->node.outputs[output], in);
        ASSERT_TRUE(r.ok) << r.message;
    }

    // The inputs as the node reads them: a linked source's level 0, or the default of an unlinked pin.
    static ref::Grid height_or_zero(const nodes::Node* source) {
        return source ? grid(read(source, "output_main", 1)) : ref::constant_grid(1, 0.0f);
    }
    static ref::Grid mask_or_one(const nodes::Node* source) {
        return source ? grid(read(source, "output_mask", 1)) : ref::constant_grid(1, 1.0f);
    }
    static ref::Grid2 warp_or_zero(const nodes::Node* source) {
        return source ? grid2(read(source, "output_warp", 2)) : ref::constant_grid2(1, {0, 0});
    }
};

// ---- Dent ----

struct Dent_Case {
    std::string what;
    std::function<void(Node_Heightmap_Dent*)> set;
};

// Over distance, modulation and the blending modes, with the curved field of a Warp Noise.
TEST_F(Iterated_Gl, DentMatchesTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* dent = add<Node_Heightmap_Dent>();
    ASSERT_TRUE(noise && warp && mask && dent);
    EXPECT_EQ(dent->distance, 50.0);
    EXPECT_EQ(dent->distance_modulate, 100.0);
    link(&noise->node, &dent->node, "Heightmap");
    link(&warp->node, &dent->node, "Warp");
    link(&mask->node, &dent->node, "Mask");
    settle(&dent->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Grid2 w = grid2(read(&warp->node, "output_warp", 2));
    const ref::Grid m = grid(read(&mask->node, "output_mask", 1));
    // The walk's positions add up one texel per step, and the heights read along them agree to a few
    // units of the last place; the sums carry them (2e-7 of the magnitude seen).
    const f32 tolerance = 2e-6f * magnitude_of(h);

    const std::vector<Dent_Case> cases = {
        {"defaults", [](Node_Heightmap_Dent*) {}},
        {"distance 10 m", [](Node_Heightmap_Dent* n) { n->distance = 10; }},
        {"distance 128 m", [](Node_Heightmap_Dent* n) { n->distance = 128; }},
        {"distance 0", [](Node_Heightmap_Dent* n) { n->distance = 0; }},
        {"no modulation", [](Node_Heightmap_Dent* n) { n->distance_modulate = 0; }},
        {"half modulation", [](Node_Heightmap_Dent* n) { n->distance_modulate = 50, n->distance = 90; }},
        {"soft minimum", [](Node_Heightmap_Dent* n) { n->blending_mode = Mode::Soft_minimum, n->soft_radius = 30; }},
        {"soft maximum", [](Node_Heightmap_Dent* n) { n->blending_mode = Mode::Soft_maximum, n->soft_radius = 10; }},
        {"maximum at 60 %", [](Node_Heightmap_Dent* n) { n->blending_mode = Mode::Maximum, n->blending = 60; }},
    };
    for (const Dent_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(dent);
        c.set(dent);
        finish(&dent->node);
        const Level got = read(&dent->node, "output_main", 1);
        expect_level(got, ref::heightmap_dent(h, w, m, dent_uniforms(dent), T), tolerance, "dent " + c.what);
        save_grey(got, "dent " + c.what);
        if (HasFailure()) return;
    }
}

// With no Warp the walk goes nowhere: every sample is the starting texel's height. With a zero distance,
// or a black Mask at full modulation, the walk is a single sample one texel along the direction.
TEST_F(Iterated_Gl, DentEdgeCases) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* dent = add<Node_Heightmap_Dent>();
    ASSERT_TRUE(noise && warp && dent);
    link(&noise->node, &dent->node, "Heightmap");
    dent->distance = 128;
    settle(&dent->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    {
        const Level got = read(&dent->node, "output_main", 1);
        expect_level(got, h, 1e-6f * magnitude_of(h), "dent without a warp gives back the input");
    }

    link(&warp->node, &dent->node, "Warp");
    dent->distance = 0;
    settle(&dent->node);
    const ref::Grid2 w = grid2(read(&warp->node, "output_warp", 2));
    // One sample one texel downstream, written out here without the walk.
    auto one_step = [&](int x, int y) {
        const f32 u = ((f32)x + 0.5f) / (f32)T, v = ((f32)y + 0.5f) / (f32)T;
        const ref::vec2 d = w.bilinear(u, v);
        const f32 len = std::sqrt(d.x * d.x + d.y * d.y);
        return h.bilinear(u + d.x / len / (f32)T, v + d.y / len / (f32)T);
    };
    ref::Grid want = h;
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) want.v[(usize)y * T + x] = one_step(x, y);

    expect_level(read(&dent->node, "output_main", 1), want, 2e-6f * magnitude_of(h), "distance 0");

    // A black Mask (a Base of height 0 read as a mask is not possible; the test mask is 0 on its low
    // plateau): compare only where the mask is exactly 0.
    auto* mask = add<Node_Warp_Test_Mask>();
    ASSERT_NE(mask, nullptr);
    link(&mask->node, &dent->node, "Mask");
    dent->distance = 128, dent->distance_modulate = 100;
    settle(&dent->node);
    const Level m = read(&mask->node, "output_mask", 1);
    const Level got = read(&dent->node, "output_main", 1);
    int black = 0;
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            ASSERT_TRUE(std::isfinite(got.at((u32)x, (u32)y)));
            if (m.at((u32)x, (u32)y) != 0.0f) continue;
            ++black;
            ASSERT_NEAR(got.at((u32)x, (u32)y), want.at(x, y), 2e-6f * magnitude_of(h)) << x << " " << y;
        }
    EXPECT_GT(black, 100) << "the test mask has a black plateau";
}

// ---- Ridge & Bulge ----

struct Ridge_Case {
    std::string what;
    std::function<void(Node_Heightmap_Ridge_Bulge*)> set;
};

TEST_F(Iterated_Gl, RidgeBulgeMatchesTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* rb = add<Node_Heightmap_Ridge_Bulge>();
    ASSERT_TRUE(noise && warp && mask && rb);
    EXPECT_EQ(rb->iterations.value, 10.0);
    link(&noise->node, &rb->node, "Heightmap");
    link(&mask->node, &rb->node, "Mask");
    settle(&rb->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Grid m = grid(read(&mask->node, "output_mask", 1));
    // Each run resamples the last; the driver's and the C++ soft normals and filtered reads agree to a
    // few units of the last place, and ten runs carry that along (4e-7 of the magnitude seen).
    const f32 tolerance = 4e-6f * magnitude_of(h);

    const std::vector<Ridge_Case> cases = {
        {"1 run", [](Node_Heightmap_Ridge_Bulge* n) { n->iterations.value = 1; }},
        {"3 runs", [](Node_Heightmap_Ridge_Bulge* n) { n->iterations.value = 3; }},
        {"defaults, 10 runs", [](Node_Heightmap_Ridge_Bulge*) {}},
        {"ridges", [](Node_Heightmap_Ridge_Bulge* n) { n->ridge_intensity = -8, n->iterations.value = 3; }},
        {"bias", [](Node_Heightmap_Ridge_Bulge* n) { n->bias_intensity = 40, n->bias_azimuth = 120, n->iterations.value = 3; }},
        {"mask range", [](Node_Heightmap_Ridge_Bulge* n) { n->mask_range.v[0] = -60, n->mask_range.v[1] = 80, n->iterations.value = 3; }},
        {"2.5 runs are 3", [](Node_Heightmap_Ridge_Bulge* n) { n->iterations.value = 2.5; }},
        {"soft maximum", [](Node_Heightmap_Ridge_Bulge* n) { n->blending_mode = Mode::Soft_maximum, n->soft_radius = 20, n->iterations.value = 3; }},
    };
    for (const Ridge_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(rb);
        c.set(rb);
        finish(&rb->node);
        const int runs = (int)std::lround(rb->iterations.value);
        ASSERT_EQ(rb->node.iterations_count, runs);
        const Level got = read(&rb->node, "output_main", 1);
        expect_level(got, ref::heightmap_ridge_bulge(h, warp_or_zero(nullptr), m, ridge_bulge_uniforms(rb), runs, T),
                     tolerance, "ridge & bulge " + c.what);
        expect_chain(&rb->node, "output_main", 1e-6f * magnitude_of(h), "ridge & bulge " + c.what + " chain");
        save_grey(got, "ridge bulge " + c.what);
        if (HasFailure()) return;
    }

    // The warp pushes every texel along the field.
    link(&warp->node, &rb->node, "Warp");
    reset(rb);
    rb->iterations.value = 3, rb->warp_amplitude = 150;
    settle(&rb->node);
    const Level got = read(&rb->node, "output_main", 1);
    expect_level(got, ref::heightmap_ridge_bulge(h, grid2(read(&warp->node, "output_warp", 2)), m, ridge_bulge_uniforms(rb), 3, T),
                 tolerance, "ridge & bulge warp");
    save_grey(got, "ridge bulge warp");
}

// No intensity, no bias and no warp: every texel is resampled at its own centre, so the input comes back.
TEST_F(Iterated_Gl, RidgeBulgeWithoutPushGivesBackTheInput) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* rb = add<Node_Heightmap_Ridge_Bulge>();
    ASSERT_TRUE(noise && rb);
    link(&noise->node, &rb->node, "Heightmap");
    rb->ridge_intensity = 0, rb->bias_intensity = 0, rb->iterations.value = 25;
    settle(&rb->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    expect_level(read(&rb->node, "output_main", 1), h, 1e-7f * magnitude_of(h), "no push");
}

// ---- Craters ----

struct Craters_Case {
    std::string what;
    std::function<void(Node_Heightmap_Craters*)> set;
};

class Craters_Gl : public Iterated_Gl {
protected:
    // Level 0 of a single-channel output within `tolerance` of the range [lo, hi] of the C++ versions
    // at each texel; every texel must be finite.
    void expect_between(const Level& got, const ref::Grid& lo, const ref::Grid& hi, f32 tolerance, const std::string& what) {
        ASSERT_EQ((int)got.side, lo.w) << what;
        i64 mismatches = 0;
        f32 worst = 0;
        for (int y = 0; y < lo.h; ++y)
            for (int x = 0; x < lo.w; ++x) {
                const f32 g = got.at((u32)x, (u32)y);
                ASSERT_TRUE(std::isfinite(g)) << what << " at " << x << " " << y;
                const f32 d = std::max({0.0f, lo.at(x, y) - g, g - hi.at(x, y)});
                worst = std::max(worst, d);
                if (d > tolerance && mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": " << g << " outside " << lo.at(x, y) << " .. "
                                  << hi.at(x, y);
            }
        EXPECT_EQ(mismatches, 0) << what << ", worst difference " << worst;
    }

    // Both outputs of `craters` against the C++ version. The angle around a crater enters the trail
    // sectors as the fraction of (atan2 + 1000) / 2 pi, whose single rounding step (1.5e-5 of a turn)
    // the driver's atan2 approximation or its division by a reciprocal can move, and the sector profile
    // is steep (twice the sector count, up to a few hundred, per turn). So each texel is held to the
    // range of the C++ versions with that fraction moved one step either way.
    void expect_craters(const Node_Heightmap_Craters* craters, const ref::Grid& h, const ref::Grid2& w, const ref::Grid& m,
                        const std::string& what) {
        ref::Craters_Uniforms u = craters_uniforms(craters);
        const int runs = (int)craters->node.iterations_count;
        ASSERT_EQ(runs, (int)std::lround(craters->craters_count.value)) << what;
        ref::Height_And_Mask lo, hi;
        for (int steps : {0, -1, 1}) {
            u.turn_steps = steps;
            const ref::Height_And_Mask r = ref::heightmap_craters(h, w, m, u, runs, T);
            if (steps == 0) {
                lo = hi = r;
                continue;
            }
            for (usize i = 0; i < r.height.v.size(); ++i) {
                lo.height.v[i] = std::min(lo.height.v[i], r.height.v[i]), hi.height.v[i] = std::max(hi.height.v[i], r.height.v[i]);
                lo.mask.v[i] = std::min(lo.mask.v[i], r.mask.v[i]), hi.mask.v[i] = std::max(hi.mask.v[i], r.mask.v[i]);
            }
        }
        const Level got_h = read(&craters->node, "output_main", 1);
        const Level got_m = read(&craters->node, "output_mask", 1);
        // Heights agree to a few units of the last place of their magnitude (the input, the offset,
        // the rim height and the trails).
        const f32 scale = magnitude_of(h) + std::fabs(u.offset) + u.craters_height + u.craters_trails;
        expect_between(got_h, lo.height, hi.height, 4e-6f * scale, what + " height");
        // The mask is stored in 16 bits after every run; a value on a rounding edge may fall either way.
        expect_between(got_m, lo.mask, hi.mask, 2.0f * MASK_STEP + 2e-5f, what + " mask");
        save_grey(got_h, "craters " + what + " height");
        save_grey(got_m, "craters " + what + " mask");
    }
};

TEST_F(Craters_Gl, CratersMatchTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* craters = add<Node_Heightmap_Craters>();
    ASSERT_TRUE(noise && warp && mask && craters);
    EXPECT_EQ(craters->craters_count.value, 50.0);
    link(&noise->node, &craters->node, "Heightmap");
    link(&mask->node, &craters->node, "Intensity mask");
    link(&warp->node, &craters->node, "Warp");
    // Larger craters than the defaults on the small terrain, so that rims, floors and trails show.
    auto larger = [](Node_Heightmap_Craters* n) { n->craters_radius_range.v[0] = 80, n->craters_radius_range.v[1] = 300; };
    const std::vector<Craters_Case> cases = {
        {"1 crater", [&](Node_Heightmap_Craters* n) { larger(n), n->craters_count.value = 1, n->crater_position = {-200, 150}, n->crater_rotation = 40; }},
        {"5 craters", [&](Node_Heightmap_Craters* n) { larger(n), n->craters_count.value = 5; }},
        {"20 craters", [&](Node_Heightmap_Craters* n) { larger(n), n->craters_count.value = 20; }},
        {"main group", [&](Node_Heightmap_Craters* n) {
             n->craters_count.value = 5, n->seed = 0.37, n->craters_radius_range.v[0] = 30, n->craters_radius_range.v[1] = 400;
             n->craters_radius_distribution = 60, n->craters_age_range.v[0] = 10, n->craters_age_range.v[1] = 90;
             n->offset = -120, n->warp_amplitude = 150, n->crater_rotation = -100;
         }},
        {"shape group", [&](Node_Heightmap_Craters* n) {
             larger(n), n->craters_count.value = 5, n->craters_height = 120, n->craters_height_attenuation = 10;
             n->craters_depth = 70, n->craters_inner_shape = 60, n->craters_inner_shape_terrace = 80;
             n->craters_central_peak_height = 8, n->craters_central_peak_shape = 70, n->craters_outer_shape = 90;
             n->craters_shape_noise = 100, n->craters_height_chaos = 30, n->craters_height_chaos_scale = 220;
         }},
        {"trail group", [&](Node_Heightmap_Craters* n) {
             larger(n), n->craters_count.value = 5, n->craters_trails = 10, n->craters_trails_density = 80;
             n->craters_trails_thickness = 20, n->craters_trails_len = 50, n->craters_trails_roughness = 60;
         }},
        {"mask group", [&](Node_Heightmap_Craters* n) {
             larger(n), n->craters_count.value = 5, n->craters_mask_floor = 30, n->craters_mask_rim = 60, n->craters_mask_ejecta = 10;
         }},
        {"soft minimum blend", [&](Node_Heightmap_Craters* n) {
             larger(n), n->craters_count.value = 5, n->blending_mode = Mode::Soft_minimum, n->soft_radius = 40, n->blending = 80;
         }},
        {"maximum blend", [&](Node_Heightmap_Craters* n) { larger(n), n->craters_count.value = 5, n->blending_mode = Mode::Maximum; }},
    };
    settle(&craters->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Grid2 w = grid2(read(&warp->node, "output_warp", 2));
    const ref::Grid m = grid(read(&mask->node, "output_mask", 1));
    for (const Craters_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(craters);
        c.set(craters);
        finish(&craters->node);
        expect_craters(craters, h, w, m, c.what);
        if (HasFailure()) return;
    }
}

// Without trails every texel outside all craters keeps the input plus the offset.
TEST_F(Craters_Gl, OutsideTheCratersTheInputPlusTheOffset) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* craters = add<Node_Heightmap_Craters>();
    ASSERT_TRUE(noise && craters);
    link(&noise->node, &craters->node, "Heightmap");
    craters->craters_count.value = 8, craters->craters_trails_density = 0, craters->offset = 75;
    settle(&craters->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Craters_Uniforms u = craters_uniforms(craters);
    std::vector<ref::Crater> list;
    for (int k = 0; k < 8; ++k) list.push_back(ref::crater_of_run(k, u));
    const Level got = read(&craters->node, "output_main", 1);
    int outside = 0, inside = 0;
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const f32 uvx = ((f32)x + 0.5f) / (f32)T, uvy = ((f32)y + 0.5f) / (f32)T;
            bool in = false;
            for (const ref::Crater& c : list)
                in = in || std::hypot(uvx - c.centre.x, uvy - c.centre.y) < c.radius * (1.0f + 1e-5f);
            const f32 g = got.at((u32)x, (u32)y);
            ASSERT_TRUE(std::isfinite(g));
            if (in) {
                ++inside;
                continue;
            }
            ++outside;
            const f32 want = h.at(x, y) + u.offset;
            ASSERT_NEAR(g, want, 2e-7f * std::fabs(want)) << x << " " << y;
        }
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inside, 100);
}

// A trail of no length is no trail: with the length at 0 both outputs are those without any trail.
// A count whose runs t = k / C, multiplied back by C in single precision, fall one short (k = 1 of 41)
// still gives every run its own crater. Extremes of every range stay finite.
TEST_F(Craters_Gl, ZeroTrailLengthRepeatedCraterAndExtremes) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* craters = add<Node_Heightmap_Craters>();
    ASSERT_TRUE(noise && craters);
    link(&noise->node, &craters->node, "Heightmap");
    const ref::Grid h = [&] {
        settle(&craters->node);
        return grid(read(&noise->node, "output_main", 1));
    }();

    craters->craters_count.value = 5, craters->craters_radius_range.v[1] = 400, craters->craters_trails = 10;
    craters->craters_trails_len = 0;
    settle(&craters->node);
    const Level zero_h = read(&craters->node, "output_main", 1), zero_m = read(&craters->node, "output_mask", 1);
    craters->craters_trails_len = 90, craters->craters_trails_density = 0;
    settle(&craters->node);
    const Level none_h = read(&craters->node, "output_main", 1), none_m = read(&craters->node, "output_mask", 1);
    for (usize i = 0; i < zero_h.v.size(); ++i) {
        ASSERT_TRUE(std::isfinite(zero_h.v[i]));
        ASSERT_EQ(zero_h.v[i], none_h.v[i]) << i;
        ASSERT_EQ(zero_m.v[i], none_m.v[i]) << i;
    }

    // The product falls short in single precision for this run: the old numbering would repeat crater 2.
    {
        const volatile f32 t = 1.0f / 41.0f;
        ASSERT_EQ(2 + (int)(t * 41.0f), 2);
    }
    reset(craters);
    craters->craters_count.value = 41, craters->craters_radius_range.v[0] = 100, craters->craters_radius_range.v[1] = 200;
    settle(&craters->node);
    expect_craters(craters, h, ref::constant_grid2(1, {0, 0}), ref::constant_grid(1, 1.0f), "41 craters");
    const ref::Craters_Uniforms u = craters_uniforms(craters);
    std::set<std::pair<f32, f32>> centres;
    for (int k = 0; k < 41; ++k) centres.insert({ref::crater_of_run(k, u).centre.x, ref::crater_of_run(k, u).centre.y});
    EXPECT_EQ(centres.size(), 41u);

    // Every parameter at the low and at the high end of its range.
    for (bool high : {false, true}) {
        reset(craters);
        auto* n = craters;
        auto pick = [&](f64 lo, f64 hi) { return high ? hi : lo; };
        n->crater_position = {pick(-512, 512), pick(-512, 512)};
        n->crater_rotation = pick(-180, 180), n->seed = pick(0, 1);
        n->craters_radius_range.v[0] = n->craters_radius_range.v[1] = pick(0, 512);
        n->craters_radius_distribution = pick(0, 100);
        n->craters_age_range.v[0] = n->craters_age_range.v[1] = pick(0, 100);
        n->offset = pick(-512, 512), n->warp_amplitude = pick(0, 200);
        n->craters_height = pick(0, 256), n->craters_height_attenuation = pick(0, 100), n->craters_depth = pick(0, 100);
        n->craters_inner_shape = pick(0, 100), n->craters_inner_shape_terrace = pick(0, 100);
        n->craters_central_peak_height = pick(0, 10), n->craters_central_peak_shape = pick(0, 100);
        n->craters_outer_shape = pick(0, 100), n->craters_shape_noise = pick(0, 100);
        n->craters_height_chaos = pick(0, 100), n->craters_height_chaos_scale = pick(0, 250);
        n->craters_trails = pick(0, 10), n->craters_trails_density = pick(0, 100), n->craters_trails_thickness = pick(0, 100);
        n->craters_trails_len = pick(0, 100), n->craters_trails_roughness = pick(0, 100);
        n->craters_mask_floor = n->craters_mask_ejecta = n->craters_mask_rim = pick(0, 100);
        n->blending = pick(0, 100), n->soft_radius = pick(0.01, 100);
        craters->craters_count.value = high ? 12 : 1;
        for (Mode mode : {Mode::Alpha, Mode::Soft_alpha, Mode::Soft_maximum}) {
            craters->blending_mode = mode;
            settle(&craters->node);
            for (const char* name : {"output_main", "output_mask"}) {
                const Level l = read(&craters->node, name, 1);
                for (usize i = 0; i < l.v.size(); ++i)
                    ASSERT_TRUE(std::isfinite(l.v[i])) << name << (high ? " high " : " low ") << (int)mode << " at " << i;
            }
        }
    }
}

// ---- Faulting ----

struct Faulting_Case {
    std::string what;
    std::function<void(Iterated_Gl*, Node_Heightmap_Faulting*)> set;
};

class Faulting_Gl : public Iterated_Gl {
protected:
    ref::Height_And_Mask expect_faulting(const Node_Heightmap_Faulting* f, const ref::Grid& h, const ref::Grid2& w,
                                         const ref::Grid& m, const std::string& what) {
        take_curve_rows(&f->node);
        const ref::Faulting_Uniforms u = faulting_uniforms(f);
        const int runs = (int)f->node.iterations_count;
        EXPECT_EQ(runs, (int)std::lround(f->iterations.value)) << what;
        const ref::Height_And_Mask want = ref::heightmap_faulting(h, w, m, u, curve_rows, runs, T);
        const Level got_h = read(&f->node, "output_main", 1);
        const Level got_m = read(&f->node, "output_mask", 1);
        // Heights agree to a few units of the last place of the input and the fault heights; the Profile
        // curve's slope (at most about 2 for the ramps and the test's keys) times the band's steepness
        // (up to a terrain side over the band width) multiplies a position's last-place difference.
        const f32 scale = magnitude_of(h) + u.intensity * (f32)std::max(1, runs) * 2.0f;
        // With the rotation from the position the direction holds the driver's atan2 (about 2e-6 rad
        // off): across the terrain (1.5 at most from the centre) that moves the band by 3e-6, the
        // across coordinate by that over the narrowest band, and the curves (slope 4 at most) with it.
        f32 turn_height = 0, turn_mask = 0;
        if (u.rotation_from_position) {
            const f32 across = 2e-6f * 1.5f / std::max(u.width * (1.0f - u.width_randomization), 1e-6f);
            turn_mask = 4.0f * across;
            turn_height = 4.0f * across * u.intensity * (1.0f + u.intensity_randomization);
        }
        expect_level(got_h, want.height, 4e-6f * scale + turn_height, what + " height");
        expect_level(got_m, want.mask, 2.0f * MASK_STEP + 2e-5f + turn_mask, what + " mask");
        expect_chain(&f->node, "output_main", 1e-6f * scale, what + " chain");
        expect_chain(&f->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(got_h, "faulting " + what + " height");
        save_grey(got_m, "faulting " + what + " mask");
        return want;
    }
};

TEST_F(Faulting_Gl, FaultingMatchesTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* faulting = add<Node_Heightmap_Faulting>();
    ASSERT_TRUE(noise && warp && mask && faulting);
    EXPECT_EQ(faulting->iterations.value, 1.0);
    link(&noise->node, &faulting->node, "Base Heightmap");
    link(&mask->node, &faulting->node, "Mask");
    link(&warp->node, &faulting->node, "Warp");
    settle(&faulting->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Grid2 w = grid2(read(&warp->node, "output_warp", 2));
    const ref::Grid m = grid(read(&mask->node, "output_mask", 1));

    const std::vector<Faulting_Case> cases = {
        {"1 fault", [](Iterated_Gl*, Node_Heightmap_Faulting*) {}},
        {"8 faults", [](Iterated_Gl*, Node_Heightmap_Faulting* n) { n->iterations.value = 8, n->seed = 0.61; }},
        {"rotation from position", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 8, n->rotation_from_position = true, n->rotation = 30, n->rotation_randomization = 10;
         }},
        {"bent paths", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 4, n->path_scale = 300, n->shape_scale = 400;
             set_curve(&n->node, 1, {{0, 0.2}, {0.4, 0.8}, {0.7, 0.3}, {1, 0.6}});
         }},
        {"path intensity", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 4, n->path_scale = 700;
             set_curve(&n->node, 2, {{0, 0}, {0.5, 1}, {1, 0.3}});
         }},
        {"base value 40 %", [](Iterated_Gl*, Node_Heightmap_Faulting* n) { n->iterations.value = 3, n->base_value = 40; }},
        {"randomised amplitude and width", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 5, n->intensity = 120, n->intensity_randomization = 100, n->width = 120, n->width_randomization = 90;
         }},
        {"ring of centres", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 5, n->position_randomization.v[0] = n->position_randomization.v[1] = 200;
             n->position[0] = 100, n->position[1] = -50;
         }},
        {"profile and mask curves", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 3;
             set_curve(&n->node, 0, {{0, 0}, {0.3, 1}, {0.6, 0.4}, {1, 0.9}});
             set_curve(&n->node, 3, {{0, 1}, {0.5, 0}, {1, 1}});
         }},
        {"soft maximum blend", [](Iterated_Gl*, Node_Heightmap_Faulting* n) {
             n->iterations.value = 3, n->blending_mode = Mode::Soft_maximum, n->soft_radius = 15, n->blending = 70;
         }},
    };
    for (const Faulting_Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(faulting);
        reset_curves(&faulting->node);
        c.set(this, faulting);
        finish(&faulting->node);
        expect_faulting(faulting, h, w, m, c.what);
        if (HasFailure()) return;
    }
}

// Base value 0 never lowers the input, 100 % never raises it; a zero width is a hard step across the
// fault line (two heights for one fault); a zero path scale reads the path curves at their ends, so
// with a Path intensity curve that is 0 at its start the fault keeps to one side of its centre line.
TEST_F(Faulting_Gl, BaseValueBoundsAndZeroWidthAndPathScale) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* faulting = add<Node_Heightmap_Faulting>();
    ASSERT_TRUE(noise && faulting);
    link(&noise->node, &faulting->node, "Base Heightmap");
    settle(&faulting->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Grid2 w = ref::constant_grid2(1, {0, 0});
    const ref::Grid m = ref::constant_grid(1, 1.0f);

    for (f64 base : {0.0, 100.0}) {
        reset(faulting);
        faulting->iterations.value = 12, faulting->base_value = base, faulting->seed = 0.2;
        settle(&faulting->node);
        const Level got = read(&faulting->node, "output_main", 1);
        int changed = 0;
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x) {
                const f32 g = got.at((u32)x, (u32)y), in = h.at(x, y);
                const f32 ulp = 2e-7f * std::fabs(in);
                if (base == 0) ASSERT_GE(g, in - ulp) << x << " " << y;
                else ASSERT_LE(g, in + ulp) << x << " " << y;
                changed += std::fabs(g - in) > 1e-5f;
            }
        EXPECT_GT(changed, 500) << "base " << base;
        expect_faulting(faulting, h, w, m, base == 0 ? "base value 0" : "base value 100");
    }

    reset(faulting);
    faulting->width = 0, faulting->intensity_randomization = 0;
    settle(&faulting->node);
    {
        const ref::Height_And_Mask want = expect_faulting(faulting, h, w, m, "zero width");
        (void)want;
        const Level got = read(&faulting->node, "output_main", 1);
        std::set<i64> steps;
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x) steps.insert(std::llround((got.at((u32)x, (u32)y) - h.at(x, y)) * 1e5));
        EXPECT_EQ(steps.size(), 2u) << "one fault of zero width is a step of two heights";
    }

    reset(faulting);
    faulting->path_scale = 0;
    set_curve(&faulting->node, 2, {{0, 0}, {1, 1}});
    settle(&faulting->node);
    {
        expect_faulting(faulting, h, w, m, "zero path scale");
        const Level got = read(&faulting->node, "output_main", 1);
        int same = 0, moved = 0;
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x) (got.at((u32)x, (u32)y) == h.at(x, y) ? same : moved)++;
        EXPECT_GT(same, 1000);
        EXPECT_GT(moved, 1000);
    }
    reset_curves(&faulting->node);
}

// ---- Every parameter at the ends of its range ----

// Sets every number parameter of the record to the low or the high end of its slider range (counts,
// enumerations and switches are left to the caller).
template <class N>
void set_to_bounds(N* n, bool high) {
    const auto* info = reinterpret_cast<const graph::Node_Info*>(n->node.node.info);
    for (const graph::Parameter_Info& p : info->parameters) {
        u8* field = reinterpret_cast<u8*>(n) + p.offset;
        const f64 v = high ? p.max : p.min;
        const core::Type t = p.default_.type;
        if (t == core::type_of<f64>()) *reinterpret_cast<f64*>(field) = v;
        else if (t == core::type_of<graph::Min_Max_Float>() || t == core::type_of<std::array<f64, 2>>() || t == core::type_of<f64[2]>())
            reinterpret_cast<f64*>(field)[0] = reinterpret_cast<f64*>(field)[1] = v;
    }
}

// Dent, Ridge & Bulge and Faulting with every parameter at either end of its range, under every
// blending mode, over a strong warp and a mask with black and white plateaus: every texel written is
// finite (a zero distance, a black mask at full modulation, a zero band width or path scale included).
TEST_F(Iterated_Gl, ExtremeParametersStayFinite) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* dent = add<Node_Heightmap_Dent>();
    auto* rb = add<Node_Heightmap_Ridge_Bulge>();
    auto* faulting = add<Node_Heightmap_Faulting>();
    ASSERT_TRUE(noise && warp && mask && dent && rb && faulting);
    warp->amplitude_meters = 400;
    for (nodes::Node* n : {&dent->node, &rb->node}) {
        link(&noise->node, n, "Heightmap");
        link(&warp->node, n, "Warp");
        link(&mask->node, n, "Mask");
    }
    link(&noise->node, &faulting->node, "Base Heightmap");
    link(&warp->node, &faulting->node, "Warp");
    link(&mask->node, &faulting->node, "Mask");
    auto expect_finite = [&](const nodes::Node* n, const char* name, const std::string& what) {
        const Level l = read(n, name, 1);
        ASSERT_EQ(l.side, RESOLUTION) << what;
        for (usize i = 0; i < l.v.size(); ++i) ASSERT_TRUE(std::isfinite(l.v[i])) << what << " " << name << " at " << i;
    };
    for (bool high : {false, true}) {
        set_to_bounds(dent, high);
        set_to_bounds(rb, high);
        set_to_bounds(faulting, high);
        rb->iterations.value = high ? 25 : 1;
        faulting->iterations.value = high ? 100 : 1;
        faulting->rotation_from_position = high;
        for (Mode mode : {Mode::Alpha, Mode::Minimum, Mode::Soft_alpha, Mode::Soft_minimum, Mode::Soft_maximum}) {
            const std::string what = std::string(high ? "high" : "low") + " mode " + std::to_string((int)mode);
            dent->blending_mode = rb->blending_mode = faulting->blending_mode = mode;
            for (nodes::Node* n : {&dent->node, &rb->node, &faulting->node}) finish(n);
            expect_finite(&dent->node, "output_main", "dent " + what);
            expect_finite(&rb->node, "output_main", "ridge & bulge " + what);
            expect_finite(&faulting->node, "output_main", "faulting " + what);
            expect_finite(&faulting->node, "output_mask", "faulting " + what);
            if (HasFailure()) return;
        }
    }
}

// ---- Graphs ----

// Noise and Warp Noise -> Dent -> Renderer.
TEST_F(Iterated_Gl, NoiseAndWarpNoiseDentedViewedByARenderer) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* dent = add<Node_Heightmap_Dent>();
    ASSERT_TRUE(noise && warp && dent);
    link(&noise->node, &dent->node, "Heightmap");
    link(&warp->node, &dent->node, "Warp");
    nodes::Node* renderer = view(&dent->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    expect_level(read(&dent->node, "output_main", 1),
                 ref::heightmap_dent(h, grid2(read(&warp->node, "output_warp", 2)), ref::constant_grid(1, 1), dent_uniforms(dent), T),
                 2e-6f * magnitude_of(h), "graph dent");
    expect_chain(&dent->node, "output_main", 1e-6f * magnitude_of(h), "graph dent chain");
}

// Noise -> Ridge & Bulge -> Renderer.
TEST_F(Iterated_Gl, NoiseRidgedViewedByARenderer) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* rb = add<Node_Heightmap_Ridge_Bulge>();
    ASSERT_TRUE(noise && rb);
    link(&noise->node, &rb->node, "Heightmap");
    nodes::Node* renderer = view(&rb->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    expect_level(read(&rb->node, "output_main", 1),
                 ref::heightmap_ridge_bulge(h, ref::constant_grid2(1, {0, 0}), ref::constant_grid(1, 1), ridge_bulge_uniforms(rb), 10, T),
                 4e-6f * magnitude_of(h), "graph ridge & bulge");
    expect_chain(&rb->node, "output_main", 1e-6f * magnitude_of(h), "graph ridge & bulge chain");
}

// Base -> Craters (Warp Noise, Intensity mask from Blend Heightmap's mask) -> Renderer.
TEST_F(Craters_Gl, BaseCrateredUnderABlendMaskViewedByARenderer) {
    auto* base = add<Node_Heightmap_Base>();
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* blend = add<Node_Heightmap_Blend>();
    auto* warp = add<Node_Warp_Noise>();
    auto* craters = add<Node_Heightmap_Craters>();
    ASSERT_TRUE(base && noise && blend && warp && craters);
    link(&noise->node, &blend->node, "Foreground");
    link(&base->node, &blend->node, "Background");
    link(&base->node, &craters->node, "Heightmap");
    link(&warp->node, &craters->node, "Warp");
    link_output(&blend->node, 1, &craters->node, "Intensity mask");
    craters->craters_count.value = 12, craters->craters_radius_range.v[1] = 250;
    nodes::Node* renderer = view(&craters->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    const ref::Grid h = grid(read(&base->node, "output_main", 1));
    expect_craters(craters, h, grid2(read(&warp->node, "output_warp", 2)), grid(read(&blend->node, "output_mask", 1)), "graph");
    const f32 scale = magnitude_of(h) + meters(craters->offset);
    expect_chain(&craters->node, "output_main", 1e-6f * scale, "graph craters chain");
    expect_chain(&craters->node, "output_mask", MASK_STEP, "graph craters mask chain");
}

// Noise -> Faulting -> Craters -> Renderer.
TEST_F(Craters_Gl, NoiseFaultedAndCrateredViewedByARenderer) {
    auto* noise = add<Node_Heightmap_Noise>();
    if (noise) noise->amplitude = 5;  // a relief of about 60 m, for the craters and faults to stand out
    auto* faulting = add<Node_Heightmap_Faulting>();
    auto* craters = add<Node_Heightmap_Craters>();
    ASSERT_TRUE(noise && faulting && craters);
    link(&noise->node, &faulting->node, "Base Heightmap");
    link(&faulting->node, &craters->node, "Heightmap");
    faulting->iterations.value = 6;
    craters->craters_count.value = 10, craters->craters_radius_range.v[1] = 200;
    nodes::Node* renderer = view(&craters->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    take_curve_rows(&faulting->node);
    const ref::Grid h = grid(read(&noise->node, "output_main", 1));
    const ref::Height_And_Mask faulted = ref::heightmap_faulting(h, ref::constant_grid2(1, {0, 0}), ref::constant_grid(1, 1),
                                                                  faulting_uniforms(faulting), curve_rows, 6, T);
    const f32 fault_scale = magnitude_of(h) + meters(faulting->intensity) * 12.0f;
    expect_level(read(&faulting->node, "output_main", 1), faulted.height, 4e-6f * fault_scale, "graph faulting");
    const ref::Grid fh = grid(read(&faulting->node, "output_main", 1));
    expect_craters(craters, fh, ref::constant_grid2(1, {0, 0}), ref::constant_grid(1, 1), "after faulting");
    const f32 scale = magnitude_of(fh) + meters(craters->offset);
    expect_chain(&craters->node, "output_main", 1e-6f * scale, "graph craters chain");
    expect_chain(&craters->node, "output_mask", MASK_STEP, "graph craters mask chain");
    expect_chain(&faulting->node, "output_main", 1e-6f * fault_scale, "graph faulting chain");
}

}  // namespace
