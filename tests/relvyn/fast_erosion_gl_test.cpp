// The Fast Erosion node on the machine's GL driver through the real engine, against its single-precision
// C++ version octave by octave: the defaults (5 octaves), 1 octave, a warp, the Mask's intensity, the
// stroke shape controls and the before/after blend; the mip chain of the output; the invariants (flat
// ground, intensity 0, strokes of no size and a Mask that the intensity reads as 0 leave the terrain
// unchanged; an initial size of 0 keeps the grid finite); and the graph Noise -> Rock -> Fast Erosion ->
// Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_fast_erosion.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "splatting_gl_fixture.h"

namespace {

using namespace splatting_test;
using nodes::Node_Heightmap_Fast_Erosion;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Warp_Noise;

// Heights agree to a few 1e-6 of their magnitude where both sides take the same decisions: each octave
// carves the previous one's result, whose slopes turn the strokes (the driver's atan), and the stroke
// scale goes through the driver's pow.
constexpr f32 HEIGHT_AGREEMENT = 1e-5f;

ref::Fast_Erosion_Uniforms erosion_uniforms(const Node_Heightmap_Fast_Erosion* n) {
    ref::Fast_Erosion_Uniforms u;
    u.side = (int)RESOLUTION;
    u.seed = (f32)n->seed;
    u.initial_size = percent(n->initial_size);
    u.size_scale_per_iteration = percent(n->size_scale_per_iteration);
    u.initial_intensity = percent(n->initial_intensity);
    u.intensity_randomization = percent(n->intensity_randomization);
    u.intensity_scale_per_iteration = percent(n->intensity_scale_per_iteration);
    u.stroke_density = percent(n->stroke_density);
    u.stroke_density_scale_per_iteration = percent(n->stroke_density_scale_per_iteration);
    u.intensity_mask = percent(n->intensity_mask);
    u.carving_shape = (f32)n->carving_shape;
    u.length_shaping = percent(n->length_shaping);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.rotation_randomization = percent(n->rotation_randomization);
    u.scale = percent(n->scale);
    u.scale_randomization = percent(n->scale_randomization);
    u.width_scale = percent(n->width_scale);
    u.width_scale_randomization = percent(n->width_scale_randomization);
    return u;
}

class Fast_Erosion_Gl : public Splatting_Gl {
protected:
    // The output against the C++ version run octave by octave over the input (`warp` and `mask` empty
    // when unconnected).
    void expect_erosion(const Node_Heightmap_Fast_Erosion* n, const Level& input, const Level& warp, const Level& mask,
                        const std::string& what) {
        ref::Fast_Erosion_Uniforms u = erosion_uniforms(n);
        const Level out = read(&n->node, "output_main", 1);
        ASSERT_EQ(out.side, RESOLUTION) << what;
        const usize count = (usize)RESOLUTION * RESOLUTION;
        ref::Grid temp{(int)RESOLUTION, (int)RESOLUTION, input.v};
        for (i64 k = 0; k < n->node.iterations_count; ++k) {
            u.octave = (int)k;
            ref::Grid next = temp;
            for (u32 y = 0; y < RESOLUTION; ++y)
                for (u32 x = 0; x < RESOLUTION; ++x) {
                    const ref::vec2 w = warp.v.empty() ? ref::vec2{} : warp.rg(x, y);
                    const f32 m = mask.v.empty() ? 1.0f : mask.at(x, y);
                    next.v[(usize)y * RESOLUTION + x] = ref::heightmap_fast_erosion((int)x, (int)y, temp, u, w, m);
                }
            temp = std::move(next);
        }
        f32 magnitude = 1e-3f;
        for (f32 v : temp.v) magnitude = std::max(magnitude, std::fabs(v));
        const f32 tolerance = HEIGHT_AGREEMENT * magnitude;
        i64 parted = 0, mismatches = 0, carved = 0;
        f32 worst = 0;
        for (usize i = 0; i < count; ++i) {
            f32 weight = 1;
            const f32 want = ref::self_blend_inner((int)n->blending_mode, input.v[i], temp.v[i], percent(n->blending),
                                                   meters(n->soft_radius), weight);
            ASSERT_TRUE(std::isfinite(out.v[i])) << what << " at " << i;
            if (temp.v[i] < input.v[i]) ++carved;
            const f32 d = std::fabs(out.v[i] - want);
            if (d <= tolerance) {
                worst = std::max(worst, d);
                continue;
            }
            // A stroke's border or a tie between two strokes decided the other way.
            if (++parted <= (i64)(DECISION_SHARE * (f64)count)) continue;
            if (mismatches++ < 5) ADD_FAILURE() << what << " at " << i << ": " << out.v[i] << " instead of " << want;
        }
        EXPECT_EQ(mismatches, 0) << what << ": " << parted << " texels parted; worst difference elsewhere " << worst
                                 << " (bound " << tolerance << ")";
        EXPECT_LE(parted, (i64)(DECISION_SHARE * (f64)count)) << what;
        last_carved = carved;
        expect_chain(&n->node, "output_main", 1e-6f * magnitude, what + " chain");
        save_grey(out, "fast erosion " + what);
    }

    i64 last_carved = 0;  // texels the reference carved in the last comparison
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Fast_Erosion*)> set;
};

TEST_F(Fast_Erosion_Gl, OctavesMatchTheReference) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* erosion = add<Node_Heightmap_Fast_Erosion>();
    ASSERT_TRUE(ground && warp && mask && erosion);
    // The descriptor's defaults; their grids are 6, 22, 74, 246 and 823 cells a side.
    EXPECT_EQ(erosion->iterations.value, 5.0);
    EXPECT_EQ(erosion->initial_size, 15.0);
    {
        ref::Fast_Erosion_Uniforms u = erosion_uniforms(erosion);
        const f32 grids[] = {6, 22, 74, 246, 823};
        for (int k = 0; k < 5; ++k) {
            u.octave = k;
            EXPECT_EQ(ref::fast_erosion_grid(u), grids[k]) << k;
        }
    }
    ground->octaves.v[1] = 6;
    link(&ground->node, &erosion->node, "Heightmap");
    settle(&erosion->node);
    const Level input = read(&ground->node, "output_main", 1);

    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Fast_Erosion*) {}},
        {"one octave", [](Node_Heightmap_Fast_Erosion* n) { n->iterations.value = 1, n->initial_intensity = 80; }},
        {"stroke shape", [](Node_Heightmap_Fast_Erosion* n) {
             n->iterations.value = 3, n->carving_shape = 1.5, n->length_shaping = 30, n->rotation_randomization = 8;
             n->scale = 250, n->width_scale = 80, n->intensity_randomization = 50, n->seed = 0.4;
         }},
        {"density", [](Node_Heightmap_Fast_Erosion* n) {
             n->iterations.value = 3, n->stroke_density = 60, n->stroke_density_scale_per_iteration = 150;
             n->initial_size = 20, n->size_scale_per_iteration = 50;
         }},
        {"soft minimum blend", [](Node_Heightmap_Fast_Erosion* n) {
             n->iterations.value = 2, n->blending_mode = nodes::Self_Blend_mode::Soft_minimum, n->soft_radius = 20,
             n->blending = 70;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(erosion);
        c.set(erosion);
        if (c.what != "defaults") settle(&erosion->node);
        expect_erosion(erosion, input, {}, {}, c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_carved, (i64)(RESOLUTION * RESOLUTION / 10)) << c.what << ": strokes carve the terrain";
    }

    // A warp moves the strokes; the Mask scales the carving.
    link(&warp->node, &erosion->node, "Warp");
    link(&mask->node, &erosion->node, "Mask");
    reset(erosion);
    erosion->iterations.value = 3, erosion->warp_amplitude = 40;
    settle(&erosion->node);
    expect_erosion(erosion, input, warp_of(&warp->node), mask_of(&mask->node), "warp and mask");
}

TEST_F(Fast_Erosion_Gl, Invariants) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* erosion = add<Node_Heightmap_Fast_Erosion>();
    ASSERT_TRUE(ground && mask && erosion);
    // Flat ground (the unconnected Heightmap reads 0): no stroke carves, whatever the intensity.
    erosion->initial_intensity = 100;
    settle(&erosion->node);
    for (f32 v : read(&erosion->node, "output_main", 1).v) ASSERT_EQ(v, 0.0f);

    link(&ground->node, &erosion->node, "Heightmap");
    const Case cases[] = {
        {"intensity 0", [](Node_Heightmap_Fast_Erosion* n) { n->initial_intensity = 0; }},
        {"strokes of no size", [](Node_Heightmap_Fast_Erosion* n) { n->scale = 0; }},
        {"strokes of no width", [](Node_Heightmap_Fast_Erosion* n) { n->width_scale = 0, n->iterations.value = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(erosion);
        c.set(erosion);
        settle(&erosion->node);
        const Level g = read(&ground->node, "output_main", 1), h = read(&erosion->node, "output_main", 1);
        for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) ASSERT_EQ(h.v[i], g.v[i]) << c.what << " at " << i;
    }
    // An initial size of 0: the grid stays finite (2^24 cells a side) and so does the terrain.
    reset(erosion);
    erosion->initial_size = 0, erosion->iterations.value = 1;
    settle(&erosion->node);
    for (f32 v : read(&erosion->node, "output_main", 1).v) ASSERT_TRUE(std::isfinite(v));
    // A Mask of 0 under full intensity from the mask leaves the terrain where the Mask is 0.
    link(&mask->node, &erosion->node, "Mask");
    reset(erosion);
    erosion->iterations.value = 2;
    settle(&erosion->node);
    const Level g = read(&ground->node, "output_main", 1), h = read(&erosion->node, "output_main", 1), m = mask_of(&mask->node);
    i64 zeros = 0;
    for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
        if (m.v[i] != 0.0f) continue;
        ++zeros;
        ASSERT_EQ(h.v[i], g.v[i]) << i;
    }
    EXPECT_GT(zeros, 0);
}

// Noise -> Rock -> Fast Erosion -> Renderer.
TEST_F(Fast_Erosion_Gl, RocksErodedViewedByARenderer) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* rock = add<nodes::Node_Heightmap_Rock>();
    auto* erosion = add<Node_Heightmap_Fast_Erosion>();
    ASSERT_TRUE(ground && rock && erosion);
    link(&ground->node, &rock->node, "Base Heightmap");
    link(&rock->node, &erosion->node, "Heightmap");
    nodes::Node* renderer = view(&erosion->node);
    ASSERT_NE(renderer, nullptr);
    erosion->iterations.value = 3;
    settle(renderer);
    expect_erosion(erosion, read(&rock->node, "output_main", 1), {}, {}, "graph");
}

}  // namespace
