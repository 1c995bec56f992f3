// The Micro Craters node on the machine's GL driver through the real engine, against its single-precision
// C++ version texel by texel: on a terrain the defaults, the Mask's scale, age and visibility, the floor
// flattening, the height-drop limit, the radius controls and the blend; on a planet (Planet Noise -> Micro
// Craters -> Renderer) the defaults, a coarser set, the Mask and the shape controls; the mip chains of
// both outputs; the invariants (visibility 0 leaves the ground and a zero mask; radii of 0 place no
// crater); and the graph Noise -> Rock -> Fast Erosion -> Micro Craters -> Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_fast_erosion.h"
#include "relvyn/nodes/node_heightmap_micro_craters.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "splatting_gl_fixture.h"

namespace {

using namespace splatting_test;
using nodes::Node_Heightmap_Micro_Craters;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Heightmap_Noise;

// Heights agree to a few 1e-6 of their magnitude (planets: at most 2e-6 measured, no texel parted). The
// terrain's sites come from the planar spiral lookup, whose site position and id go through the driver's
// sin, cos, atan and log, and their values are sine hashes of the id (fract(sin(id) x 5800) and the
// like), which multiply the sine's last bits by thousands: a site's radius, age, presence, border or
// ground may differ slightly, and a presence or visibility threshold may flip. Measured (seed 0, whose
// sine arguments stay below 1): with the defaults 10 % of the texels part from the reference with a
// mean difference of 0.25 % of the relief (depth plus border height); with every site visible 25 % and
// 0.75 %; with large flattened craters 55 % and 2.1 %, none by more than the relief. Such texels may part
// by at most OUTLIER of the relief, up to SINE_SHARE of them, and the mean difference must stay below
// MEAN_SHARE of the relief: a formula off would move the whole field.
constexpr f32 HEIGHT_AGREEMENT = 4e-6f;
constexpr f32 OUTLIER = 1.0f;
constexpr f64 SINE_SHARE = 0.7;
constexpr f64 MEAN_SHARE = 0.05;

ref::Micro_Craters_Uniforms craters_uniforms(const Node_Heightmap_Micro_Craters* n, bool planet, u32 side) {
    ref::Micro_Craters_Uniforms u;
    u.planet = planet;
    u.side = (int)side;
    u.seed = (f32)n->seed;
    u.grid_size = {(f32)n->grid_size.v[0], (f32)n->grid_size.v[1]};
    u.grid_size_planet = {(f32)n->grid_size_planet.v[0], (f32)n->grid_size_planet.v[1]};
    u.visibility_randomization = percent(n->visibility_randomization);
    u.visibility_mask = percent(n->visibility_mask);
    u.visibility_mask_smoothness = percent(n->visibility_mask_smoothness);
    u.range = {percent(n->microcratersRange.v[0]), percent(n->microcratersRange.v[1])};
    u.age_range = {percent(n->microcratersAgeRange.v[0]), percent(n->microcratersAgeRange.v[1])};
    u.border_range = {percent(n->microcratersBorderRange.v[0]), percent(n->microcratersBorderRange.v[1])};
    u.radius_distribution = percent(n->microcratersRadiusDistribution);
    u.scale_from_mask = percent(n->scale_from_mask);
    u.mask_age = percent(n->microcratersMaskAge);
    u.depth = percent(n->microcratersDepth);
    u.height = percent(n->microcratersHeight);
    u.irregularity = percent(n->microcratersIrregularity);
    u.inner_smoothness = percent(n->microcratersInnerSmoothness);
    u.ground_flat = percent(n->microcratersGroundFlat);
    u.max_height_drop = percent(n->microcratersMaxHeightDrop);
    u.blending_mode = (int)n->blending_mode;
    u.blending = percent(n->blending);
    u.soft_radius = planet ? percent(n->soft_radius_percent) : meters(n->soft_radius);
    return u;
}

class Micro_Craters_Gl : public Splatting_Gl {
protected:
    void expect_craters(const Node_Heightmap_Micro_Craters* n, const Level& input, const Level& mask, bool planet,
                        const std::string& what) {
        const u32 side = planet ? tc.planet_resolution : RESOLUTION;
        const ref::Micro_Craters_Uniforms u = craters_uniforms(n, planet, side);
        const Level h = read(&n->node, "output_main", 1), m = read(&n->node, "output_mask", 1);
        ASSERT_EQ(h.side, side) << what;
        const ref::Grid height = grid(input), weights = grid(mask);
        f32 magnitude = 1e-3f;
        for (f32 v : input.v) magnitude = std::max(magnitude, std::fabs(v));
        const f32 relief = (u.depth + u.height) * (planet ? 10.0f : 1.0f);
        const f32 tolerance = HEIGHT_AGREEMENT * (magnitude + relief);
        i64 outliers = 0, mismatches = 0, changed = 0;
        f32 worst = 0, worst_outlier = 0;
        f64 total = 0;
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x) {
                const usize i = (usize)y * side + x;
                const ref::Splat_Texel want = ref::heightmap_micro_craters((int)x, (int)y, height, weights, u);
                ASSERT_TRUE(std::isfinite(h.v[i])) << what;
                if (want.height != (input.v.empty() ? 0.0f : input.v[i])) ++changed;
                const f32 dh = std::fabs(h.v[i] - want.height), dm = std::fabs(m.v[i] - ref::unorm16(want.value));
                total += dh;
                if (dh <= tolerance && dm <= 2.0f * MASK_STEP) {
                    worst = std::max(worst, dh);
                    continue;
                }
                if (!planet && dh <= OUTLIER * relief && outliers < (i64)(SINE_SHARE * (f64)side * side)) {
                    ++outliers, worst_outlier = std::max(worst_outlier, dh);
                    continue;
                }
                if (mismatches++ < 5)
                    ADD_FAILURE() << what << " at " << x << " " << y << ": " << h.v[i] << " instead of " << want.height
                                  << ", mask " << m.v[i] << " instead of " << want.value;
            }
        EXPECT_EQ(mismatches, 0) << what << ": worst difference " << worst << " (bound " << tolerance << "), " << outliers
                                 << " outliers up to " << worst_outlier;
        const f64 mean = total / ((f64)side * side);
        EXPECT_LT(mean, MEAN_SHARE * relief) << what << ": mean difference";
        last_changed = changed;
        expect_chain(&n->node, "output_main", 1e-6f * (magnitude + relief), what + " height chain");
        expect_chain(&n->node, "output_mask", MASK_STEP, what + " mask chain");
        save_grey(h, "micro craters " + what + " height");
        save_grey(m, "micro craters " + what + " mask");
    }

    i64 last_changed = 0;  // texels the reference changed in the last comparison
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Micro_Craters*)> set;
};

TEST_F(Micro_Craters_Gl, TerrainMatchesTheReference) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* craters = add<Node_Heightmap_Micro_Craters>();
    ASSERT_TRUE(ground && mask && craters);
    // The descriptor's defaults.
    EXPECT_EQ(craters->visibility_randomization, 30.0);
    EXPECT_EQ(craters->microcratersGroundFlat, 75.0);
    ground->octaves.v[1] = 5;
    link(&ground->node, &craters->node, "Heightmap");
    settle(&craters->node);
    ASSERT_FALSE(nodes::is_planet(&craters->node.node));
    const Level input = read(&ground->node, "output_main", 1);

    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Micro_Craters*) {}},
        {"all sites, no flattening", [](Node_Heightmap_Micro_Craters* n) {
             n->visibility_randomization = 100, n->microcratersGroundFlat = 0, n->microcratersMaxHeightDrop = 100;
         }},
        {"flattened floors, large radii", [](Node_Heightmap_Micro_Craters* n) {
             n->visibility_randomization = 80, n->microcratersGroundFlat = 100, n->microcratersRange = {{50, 100}};
             n->microcratersRadiusDistribution = 0, n->grid_size = {{10, 60}};
         }},
        {"shape controls and blend", [](Node_Heightmap_Micro_Craters* n) {
             n->visibility_randomization = 70, n->microcratersDepth = 4, n->microcratersHeight = 1.5;
             n->microcratersBorderRange = {{5, 60}}, n->microcratersIrregularity = 10, n->microcratersInnerSmoothness = 80;
             n->blending_mode = nodes::Self_Blend_mode::Soft_minimum, n->soft_radius = 20;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(craters);
        c.set(craters);
        if (c.what != "defaults") settle(&craters->node);
        expect_craters(craters, input, {}, false, "terrain " + c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_changed, (i64)(RESOLUTION * RESOLUTION / 10)) << c.what << ": craters change the terrain";
    }

    link(&mask->node, &craters->node, "Mask");
    reset(craters);
    craters->visibility_randomization = 90, craters->scale_from_mask = 60, craters->microcratersMaskAge = 50;
    craters->visibility_mask = 70, craters->visibility_mask_smoothness = 20;
    settle(&craters->node);
    expect_craters(craters, input, mask_of(&mask->node), false, "terrain mask");
}

TEST_F(Micro_Craters_Gl, Invariants) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* craters = add<Node_Heightmap_Micro_Craters>();
    ASSERT_TRUE(ground && craters);
    link(&ground->node, &craters->node, "Heightmap");
    const Case cases[] = {
        {"visibility 0", [](Node_Heightmap_Micro_Craters* n) { n->visibility_randomization = 0; }},
        {"radii of 0", [](Node_Heightmap_Micro_Craters* n) {
             n->visibility_randomization = 100, n->microcratersRange = {{0, 0}}, n->microcratersIrregularity = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(craters);
        c.set(craters);
        settle(&craters->node);
        const Level g = read(&ground->node, "output_main", 1);
        const Level h = read(&craters->node, "output_main", 1), m = read(&craters->node, "output_mask", 1);
        for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
            ASSERT_EQ(h.v[i], g.v[i]) << c.what << " at " << i;
            ASSERT_EQ(m.v[i], 0.0f) << c.what << " at " << i;
        }
    }
}

TEST_F(Micro_Craters_Gl, PlanetMatchesTheReference) {
    auto* ground = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    auto* craters = add<Node_Heightmap_Micro_Craters>();
    ASSERT_TRUE(ground && mask && craters);
    ground->amplitude *= 0.3;
    link(&ground->node, &craters->node, "Heightmap");
    // Planet Noise -> Micro Craters -> Renderer.
    nodes::Node* renderer = view(&craters->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    ASSERT_TRUE(nodes::is_planet(&craters->node.node));
    EXPECT_EQ(craters->node.shaders_specialization_target, (nodes::u128)1);
    const Level input = read(&ground->node, "output_main", 1);
    expect_craters(craters, input, {}, true, "planet defaults");

    const Case cases[] = {
        {"coarse set", [](Node_Heightmap_Micro_Craters* n) {
             n->grid_size_planet = {{60, 300}}, n->visibility_randomization = 80;
         }},
        {"shape controls", [](Node_Heightmap_Micro_Craters* n) {
             n->grid_size_planet = {{100, 200}}, n->visibility_randomization = 100, n->microcratersDepth = 4;
             n->microcratersBorderRange = {{10, 50}}, n->microcratersAgeRange = {{10, 40}}, n->seed = 0.8;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(craters);
        c.set(craters);
        settle(&craters->node);
        expect_craters(craters, input, {}, true, "planet " + c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_changed, (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 20)) << c.what << ": craters change the planet";
    }
    link(&mask->node, &craters->node, "Mask");
    reset(craters);
    craters->grid_size_planet = {{60, 300}}, craters->visibility_randomization = 90, craters->scale_from_mask = 50;
    craters->microcratersMaskAge = 60, craters->visibility_mask = 80;
    settle(&craters->node);
    expect_craters(craters, input, mask_of(&mask->node), true, "planet mask");
}

// Noise -> Rock -> Fast Erosion -> Micro Craters -> Renderer.
TEST_F(Micro_Craters_Gl, ChainViewedByARenderer) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* rock = add<nodes::Node_Heightmap_Rock>();
    auto* erosion = add<nodes::Node_Heightmap_Fast_Erosion>();
    auto* craters = add<Node_Heightmap_Micro_Craters>();
    ASSERT_TRUE(ground && rock && erosion && craters);
    link(&ground->node, &rock->node, "Base Heightmap");
    link(&rock->node, &erosion->node, "Heightmap");
    link(&erosion->node, &craters->node, "Heightmap");
    nodes::Node* renderer = view(&craters->node);
    ASSERT_NE(renderer, nullptr);
    erosion->iterations.value = 2;
    settle(renderer);
    expect_craters(craters, read(&erosion->node, "output_main", 1), {}, false, "graph");
}

}  // namespace
