// Mask Shadow and Mask Propagation on the machine's GL driver, end to end through the terrain engine
// on a 64-texel terrain: Noise -> Mask Shadow for several lights and mip levels (a level past the
// heightmap's chain, lights below the horizon, a penumbra as wide as the elevation) against a C++ march
// over the heightmap's levels read back; a locked Mask Shadow taking the Renderer's sun at once and
// again each time the sun turns; Mask Shape -> Mask Propagation over a Noise heightmap for 10 growth
// steps, compared exactly with a C++ run of the same steps (its random field is fixed), with its rules,
// Forbidden Mask, output remap and background.
#include "curve/curve.h"
#include "mask_gl_fixture.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_mask_propagation.h"
#include "relvyn/nodes/node_mask_shadow.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_renderer.h"

namespace {

using namespace mask_test;
using nodes::Mask_Blending;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Mask_Propagation;
using nodes::Node_Mask_Shadow;
using nodes::Node_Mask_Shape;

class Mask_Shadow_Propagation_Gl : public Mask_Gl {
protected:
    // A rough terrain: heights up to about 0.1 of the terrain's side (about 6 texels of level 0).
    Node_Heightmap_Noise* rough_terrain() {
        auto* noise = add<Node_Heightmap_Noise>();
        if (noise) noise->scale = 600, noise->amplitude = 20;
        return noise;
    }

    ref::Mask_Shadow_Uniforms shadow_uniforms(const Node_Mask_Shadow* n) {
        ref::Mask_Shadow_Uniforms u;
        const f32 inv = 1.0f / (f32)RESOLUTION;
        u.inv_size = {inv, inv};
        u.terrain_inv_size = {inv, inv};
        u.height_scale = (f32)RESOLUTION;
        u.azimuth = degrees(n->azimuth);
        u.elevation = degrees(n->elevation);
        u.penumbra = degrees(n->penumbra);
        u.mipmap_level = (int)n->mipmap_level.value;
        u.curve_ID_0 = (int)n->node.curves[0].uid;
        u.combining = combining(n);
        return u;
    }

    // The mask of a Mask Shadow node against the C++ march over the levels of the heightmap it read.
    void expect_shadow(const Node_Mask_Shadow* n, const std::string& picture) {
        take_curve_rows(&n->node);
        const ref::Grid_Pyramid height = pyramid(texture_of(&n->node, "input_height"));
        const ref::Grid b = input_grid(&n->node, "input_mask");
        const ref::Mask_Shadow_Uniforms u = shadow_uniforms(n);
        // The lit fraction is (best - tan el) / (tan(el - pen) - tan el): the slopes agree to a few
        // units in their last place (their heights times 64 over distances of a few texels; measured up
        // to about 2e-7), which the division by the penumbra's width in tangents multiplies up.
        const f32 width = std::fabs(std::tan(u.elevation - u.penumbra) - std::tan(u.elevation));
        const f32 tolerance = UNORM16_HALF_STEP + 2e-6f + (width > 0 ? 1e-6f / width : 0.0f);
        expect_mask(
            &n->node, [&](int x, int y) { return ref::mask_shadow(x, y, u, height, at_uv(b, x, y), curve_rows); },
            tolerance, picture);
    }
};

TEST_F(Mask_Shadow_Propagation_Gl, MaskShadowMatchesTheMarchForLightsAndMipLevels) {
    auto* noise = rough_terrain();
    auto* shadow = add<Node_Mask_Shadow>();
    ASSERT_TRUE(noise && shadow);
    ASSERT_TRUE(link(&noise->node, &shadow->node, "Heightmap"));
    // The descriptor's defaults: the light at azimuth 0 (towards +y), 30 degrees up, penumbra 6.
    EXPECT_EQ(shadow->elevation, 30.0);
    EXPECT_EQ(shadow->penumbra, 6.0);
    EXPECT_EQ(shadow->mipmap_level.value, 0.0);

    Node_Mask_Shape* background = nullptr;
    struct Case {
        const char* what;
        f64 azimuth, elevation, penumbra;
        int level;
        Mask_Blending op = Mask_Blending::Multiply;
    };
    const Case cases[] = {
        {"defaults", 0, 30, 6, 0},
        {"low light from the south-east", 135, 15, 10, 0},
        {"high light, wide penumbra, level 1", -60, 45, 20, 1},
        {"level 3: steps of 24 texels", 250, 20, 3, 3},
        {"a level past the chain reads the last one", 30, 25, 6, 15},
        {"elevation equal to the penumbra", 300, 6, 6, 0},
        {"over a background by the minimum", 80, 20, 8, 0, Mask_Blending::Min},
        {"light below the horizon, penumbra past -90 degrees", 45, -80, 15, 0},
        {"light on the horizon", 200, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shadow->azimuth = c.azimuth, shadow->elevation = c.elevation, shadow->penumbra = c.penumbra;
        shadow->mipmap_level.value = c.level;
        shadow->input_mask_operation = c.op;
        if (c.op == Mask_Blending::Min && !background) {
            background = add<Node_Mask_Shape>();
            ASSERT_NE(background, nullptr);
            ASSERT_TRUE(link(&background->node, &shadow->node, "Background Mask"));
        }
        ASSERT_TRUE(settle(&shadow->node));
        expect_shadow(shadow, std::string("mask_shadow_") + std::to_string(&c - cases));

        const ref::Grid out = grid(texture_of(&shadow->node, "output_mask"));
        int shadowed = 0, lit = 0;
        for (f32 v : out.v) shadowed += v == 1.0f, lit += v == 0.0f;
        const int all = (int)(RESOLUTION * RESOLUTION);
        if (c.elevation <= 0) {
            // Below or on the horizon every texel is in shadow: the curve's value at 1 (Ramp_up: 1). With
            // the tangent wrapping past -90 degrees these texels came out two thirds lit.
            EXPECT_EQ(shadowed, all);
        } else if (c.level > 6) {
            // The last level of the heightmap's chain is one texel: a flat terrain, lit everywhere.
            EXPECT_EQ(lit, all);
        } else if (c.op == Mask_Blending::Multiply) {
            EXPECT_GT(lit, 100);
            EXPECT_GT(all - lit, 20);  // some texels at least partly shadowed
        }
        if (background) {
            graph::remove_node(&graph, &background->node.node);
            background = nullptr;
        }
    }
}

TEST_F(Mask_Shadow_Propagation_Gl, ALockedMaskShadowFollowsTheRenderersSun) {
    auto* noise = rough_terrain();
    auto* shadow = add<Node_Mask_Shadow>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && shadow && renderer);
    ASSERT_TRUE(link(&noise->node, &shadow->node, "Heightmap"));
    renderer->azimuth = 120, renderer->elevation = 25;
    shadow->azimuth = 10, shadow->elevation = 40;

    // Unlocked: the node keeps its own light.
    ASSERT_TRUE(settle(&shadow->node));
    EXPECT_EQ(shadow->azimuth, 10.0);
    EXPECT_EQ(shadow->elevation, 40.0);
    expect_shadow(shadow, "mask_shadow_unlocked");
    const ref::Grid own = grid(texture_of(&shadow->node, "output_mask"));

    // Locked while the sun stands still: it takes the sun at once and runs again.
    shadow->lock_to_light_direction = true;
    ASSERT_TRUE(settle(&shadow->node));
    EXPECT_EQ(shadow->azimuth, 120.0);
    EXPECT_EQ(shadow->elevation, 25.0);
    expect_shadow(shadow, "mask_shadow_locked");
    const ref::Grid locked = grid(texture_of(&shadow->node, "output_mask"));
    EXPECT_NE(own.v, locked.v);

    // Turning the sun reruns it with the new angles.
    renderer->azimuth = 200, renderer->elevation = 35;
    ASSERT_TRUE(settle(&shadow->node));
    EXPECT_EQ(shadow->azimuth, 200.0);
    EXPECT_EQ(shadow->elevation, 35.0);
    expect_shadow(shadow, "mask_shadow_turned");
    EXPECT_NE(grid(texture_of(&shadow->node, "output_mask")).v, locked.v);

    // Unlocked again, its own angles stay as they are when the sun turns.
    shadow->lock_to_light_direction = false;
    renderer->azimuth = 20;
    ASSERT_TRUE(settle(&shadow->node));
    EXPECT_EQ(shadow->azimuth, 200.0);
}

TEST_F(Mask_Shadow_Propagation_Gl, MaskPropagationMatchesTenStepsExactly) {
    // Flat ground with two ramps of 56 degrees: every slope the step computes is 0, 37 or 56 degrees,
    // far from the slope rule's edges (0 .. 15, softened to 20), so the driver's arc cosine cannot
    // tip a texel to the other side of a draw; the growth then agrees texel for texel.
    auto* terrace = add<Node_Test_Terrace>();
    auto* source = add<Node_Mask_Shape>();
    auto* grow = add<Node_Mask_Propagation>();
    ASSERT_TRUE(terrace && source && grow);
    ASSERT_TRUE(link(&terrace->node, &grow->node, "Heightmap"));
    ASSERT_TRUE(link(&source->node, &grow->node, "Source Mask"));
    // A disc 400 m across, 1 inside (the inner width fills it) with a soft rim, over both ramps.
    source->scale = 400, source->inner_width = 80;
    EXPECT_EQ(grow->iterations.value, 40.0);
    EXPECT_TRUE(grow->invert_forbidden_mask);

    Node_Mask_Shape* forbidden = nullptr;
    Node_Mask_Shape* background = nullptr;
    struct Case {
        const char* what;
        std::function<void(Node_Mask_Propagation*)> set;
        bool forbid = false, background = false;
        f64 water_level = 0;
        curve::Ramp_type remap = curve::Ramp_type::Ramp_up;
    };
    const Case cases[] = {
        {"defaults", [](Node_Mask_Propagation*) {}},
        // Nothing plugged into the Forbidden Mask (white) and the switch off: nothing is allowed.
        {"nothing allowed", [](Node_Mask_Propagation* n) { n->invert_forbidden_mask = false; }},
        // The Forbidden Mask a disc: inverted (the default) growth is allowed inside it, else outside.
        {"no rules but the neighbours, allowed inside a disc",
         [](Node_Mask_Propagation* n) { n->use_slope = false, n->chances_of_growth = 70; }, true},
        {"allowed outside the disc",
         [](Node_Mask_Propagation* n) { n->invert_forbidden_mask = false, n->use_slope = false; }, true},
        {"water and height rules", [](Node_Mask_Propagation* n) {
             n->use_slope = false, n->use_water = true, n->use_height = true;
             n->water_proximity.v[0] = -1, n->water_proximity.v[1] = 150, n->water_proximity_transition = 20;
             n->height_range.v[0] = 0, n->height_range.v[1] = 90, n->height_range_transition = 15;
         }, false, false, 0.02},
        {"remapped down, added to a background", [](Node_Mask_Propagation* n) {
             n->input_mask_operation = Mask_Blending::Saturate_Add, n->input_mask_intensity = 70;
         }, false, true, 0, curve::Ramp_type::Ramp_down},
        {"no chance of growth", [](Node_Mask_Propagation* n) { n->chances_of_growth = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(grow);
        grow->iterations.value = 10;
        c.set(grow);
        curve::apply_ramp_preset_to_keys(&grow->node.curves[0].keys, c.remap);
        tc.water_level = c.water_level;
        if (c.forbid && !forbidden) {
            forbidden = add<Node_Mask_Shape>();
            ASSERT_NE(forbidden, nullptr);
            forbidden->scale = 250, forbidden->position[0] = 150, forbidden->inner_width = 90;
            ASSERT_TRUE(link(&forbidden->node, &grow->node, "Forbidden Mask"));
        }
        if (c.background && !background) {
            background = add<Node_Mask_Shape>();
            ASSERT_NE(background, nullptr);
            background->shape_type = nodes::Shape_type::Ramp;
            ASSERT_TRUE(link(&background->node, &grow->node, "Background Mask"));
        }
        ASSERT_TRUE(settle(&grow->node));
        EXPECT_EQ(grow->node.iterations_count, 10);
        take_curve_rows(&grow->node);

        ref::Mask_Propagation_Uniforms u;
        u.size = (int)RESOLUTION;
        u.water_level = (f32)tc.water_level;
        u.invert_forbidden_mask = grow->invert_forbidden_mask;
        u.use_neighbors = grow->use_neighbors, u.use_slope = grow->use_slope;
        u.use_water = grow->use_water, u.use_height = grow->use_height;
        u.neighbor_required = {percent(grow->neighbor_required.v[0]), percent(grow->neighbor_required.v[1])};
        u.neighbor_required_transition = percent(grow->neighbor_required_transition);
        u.slope_angle = {degrees(grow->slope_angle.v[0]), degrees(grow->slope_angle.v[1])};
        u.slope_angle_transition = degrees(grow->slope_angle_transition);
        u.water_proximity = {meters(grow->water_proximity.v[0]), meters(grow->water_proximity.v[1])};
        u.water_proximity_transition = meters(grow->water_proximity_transition);
        u.height_range = {meters(grow->height_range.v[0]), meters(grow->height_range.v[1])};
        u.height_range_transition = meters(grow->height_range_transition);
        u.chances_of_growth = percent(grow->chances_of_growth);
        u.curve_ID_0 = (int)grow->node.curves[0].uid;
        u.combining = combining(grow);

        const ref::Grid last = ref::mask_propagation_steps(input_grid(&grow->node, "input_mask"),
                                                           input_grid(&grow->node, "input_height"),
                                                           input_grid(&grow->node, "input_forbidden_mask"), u, 10);
        const ref::Grid b = input_grid(&grow->node, "background_mask");
        // The steps' random field is fixed and every step is stored as a 16-bit mask on both sides, so
        // the growth agrees texel for texel. One 16-bit step more than the output's rounding is allowed:
        // a grown texel takes a quarter of the sum of eight 16-bit values, which can lie exactly halfway
        // between two 16-bit steps, and the driver adds the eight values in an order of its own, so the
        // last bit of its float sum decides which way such a tie is stored.
        expect_mask(
            &grow->node,
            [&](int x, int y) { return ref::mask_propagation_post(last.at(x, y), at_uv(b, x, y), u, curve_rows); },
            UNORM16_HALF_STEP + 1.0f / 65535.0f + 1e-6f, std::string("mask_propagation_") + std::to_string(&c - cases));

        int masked = 0, grown = 0, cleared = 0;
        const ref::Grid start = input_grid(&grow->node, "input_mask");
        for (int y = 0; y < (int)RESOLUTION; ++y)
            for (int x = 0; x < (int)RESOLUTION; ++x) {
                const f32 v = last.at(x, y), s0 = ref::unorm16(at_uv(start, x, y));
                masked += v > 0.0f, grown += v > s0, cleared += v == 0.0f && s0 > 0.0f;
            }
        if (&c == cases) {
            // Over the ten steps the disc both grows at its rim and loses the texels the rules refuse.
            EXPECT_GT(grown, 20);
            EXPECT_GT(cleared, 20);
        }
        const std::string_view what = c.what;
        if (what == "no chance of growth" || what == "nothing allowed") {
            EXPECT_LT(masked, 10);  // cleared but where the draw was exactly 0
        } else {
            EXPECT_GT(masked, 30);
        }
        if (c.forbid) {
            // Nothing grows or stays where the Forbidden Mask (as the switch reads it) allows nothing.
            const ref::Grid f = input_grid(&grow->node, "input_forbidden_mask");
            for (int y = 0; y < (int)RESOLUTION; ++y)
                for (int x = 0; x < (int)RESOLUTION; ++x) {
                    const f32 allowed = grow->invert_forbidden_mask ? at_uv(f, x, y) : 1.0f - at_uv(f, x, y);
                    if (allowed == 0.0f) {
                        ASSERT_EQ(last.at(x, y), 0.0f) << x << " " << y;
                    }
                }
        }
    }
    tc.water_level = 0;

    // The same inputs again give the same mask: the random field of every step is the same in every
    // rebuild.
    const ref::Grid first = grid(texture_of(&grow->node, "output_mask"));
    grow->node.shaders_current_queue_index = -1;
    grow->node.has_to_update = true;
    ASSERT_TRUE(settle(&grow->node));
    EXPECT_EQ(grid(texture_of(&grow->node, "output_mask")).v, first.v);
}

}  // namespace
