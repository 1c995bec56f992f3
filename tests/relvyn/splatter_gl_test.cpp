// The Splatter node on the machine's GL driver through the real engine, against its single-precision C++
// version layer by layer (the unique value kept in 16 bits between layers, then the before/after blend):
// each orientation rule and shape, the atlas, flips, slope orientation, the Mask's scale, visibility and
// intensity, a warp, 1 and 3 layers (Dig keeps the raw relief over its layers and mirrors it once), on a
// terrain and on a planet (elements only where one is found, set on the ground, no rotation at the pole);
// the mip chains of the three outputs; the invariants (visibility 0 or elements of no size leave the
// ground and the masks unchanged); switching the rule or the planet mode swaps the specialized programs;
// and the graphs Noise -> Splatter (atlas from Shape, Mask from Blend Heightmap) -> Renderer and Planet
// Noise -> Splatter -> Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "splatting_gl_fixture.h"

namespace {

using namespace splatting_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Splatter;
using nodes::Node_Planet_Heightmap_Noise;
using nodes::Node_Warp_Noise;
using Rule = nodes::Spawn_Orientation_Rule;
using Shape = nodes::Shape_type_extended;

// Heights agree to a few 1e-7 of their magnitude where both sides take the same decisions (measured: at
// most 3e-7 on terrains, 2e-6 on planets, whose lattice multiplies the sphere point's rounding by up to
// 0.5 sqrt(n) / scale; no texel parted). The Hemisphere profile goes through the driver's acos, whose
// error its steep rim multiplies (measured 4e-6 of the magnitude).
constexpr f32 HEIGHT_AGREEMENT = 4e-6f;
constexpr f32 HEMISPHERE_AGREEMENT = 2e-5f;

ref::Splatter_Uniforms splatter_uniforms(const Node_Heightmap_Splatter* n, bool planet, u32 side) {
    ref::Splatter_Uniforms u;
    u.rule = (int)n->orientation_rule;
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
    u.orientation_from_slope = n->orientation_from_slope;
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
    u.intensity_mask = percent(n->intensity_mask);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

class Splatter_Gl : public Splatting_Gl {
protected:
    // The three outputs of `sp` against the C++ version run layer by layer over the inputs.
    void expect_splatter(const Node_Heightmap_Splatter* sp, const Inputs& in, bool planet, const std::string& what) {
        take_curve_rows(&sp->node);
        const u32 side = planet ? tc.planet_resolution : RESOLUTION;
        const ref::Splatter_Uniforms base = splatter_uniforms(sp, planet, side);
        const ref::Splat_Inputs ins = splat_inputs(in, side);
        const Layer layer = [&](int x, int y, ref::Splat_Texel stored, i64 l, i64 layers) {
            ref::Splatter_Uniforms u = base;
            u.progression = (f32)l / (f32)layers;
            u.last_layer = l == layers - 1;
            return ref::heightmap_splatter(x, y, stored, u, ins, curve_rows);
        };
        const Blend blend{(int)sp->blending_mode, percent(sp->blending),
                          planet ? percent(sp->soft_radius_percent) : meters(sp->soft_radius)};
        expect_spawned(&sp->node, ins, side, sp->node.iterations_count, layer, blend,
                       sp->shape_type == Shape::Hemisphere ? HEMISPHERE_AGREEMENT : HEIGHT_AGREEMENT, "splatter " + what);
    }
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Splatter*)> set;
};

TEST_F(Splatter_Gl, TerrainRulesShapesAndControlsMatchTheReference) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* atlas = add<Node_Heightmap_Shape>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* warp = add<Node_Warp_Noise>();
    auto* sp = add<Node_Heightmap_Splatter>();
    ASSERT_TRUE(ground && atlas && mask && warp && sp);
    // The descriptor's defaults.
    EXPECT_EQ(sp->shape_type, Shape::Cone);
    EXPECT_EQ(sp->orientation_rule, Rule::Slope_oriented);
    EXPECT_EQ(sp->grid_size.v[0], 30.0);
    EXPECT_EQ(sp->iterations.value, 1.0);
    ground->octaves.v[1] = 5;
    link(&ground->node, &sp->node, "Base Heightmap");
    link(&atlas->node, &sp->node, "Input Heightmap");
    settle(&sp->node);
    ASSERT_FALSE(nodes::is_planet(&sp->node.node));
    Inputs in{read(&ground->node, "output_main", 1), read(&atlas->node, "output_main", 1), {}, {}, {}, {}};

    std::vector<Case> cases;
    const char* rules[] = {"Flat", "Follow_ground", "Slope_oriented", "Dig"};
    for (int rule = 0; rule < 4; ++rule)
        cases.push_back({std::string("rule ") + rules[rule], [=](Node_Heightmap_Splatter* n) { n->orientation_rule = (Rule)rule; }});
    const char* shapes[] = {"Input", "Cone", "Hemisphere", "Pyramid", "Ramp", "Crescent", "Crest"};
    for (int shape = 0; shape < 7; ++shape)
        cases.push_back({std::string("shape ") + shapes[shape], [=](Node_Heightmap_Splatter* n) {
                             n->shape_type = (Shape)shape, n->inner_width = 30, n->orientation_rule = Rule::Follow_ground;
                         }});
    cases.push_back({"atlas of 3 x 3 tiles", [](Node_Heightmap_Splatter* n) {
                         n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_3_by_3;
                         n->atlas_addressing_chaos = 60;
                     }});
    cases.push_back({"flips and slope orientation", [](Node_Heightmap_Splatter* n) {
                         n->shape_type = Shape::Ramp, n->flip_randomization = true, n->orientation_from_slope = true;
                         n->rotation_range = {{-20, 20}};
                     }});
    cases.push_back({"sizes, offset and curve", [](Node_Heightmap_Splatter* n) {
                         n->scale_range = {{60, 200}}, n->vertical_scale_range = {{20, 90}};
                         n->horizontal_scale_range = {{40, 100}}, n->height_offset = 12, n->seed = 0.37;
                         n->position_randomization = 40, n->grid_size = {{12, 60}};
                         set_curve(&n->node, 0, {{0, 0}, {0.5, 0.8}, {1, 1}});
                     }});
    cases.push_back({"three layers", [](Node_Heightmap_Splatter* n) { n->iterations.value = 3; }});
    cases.push_back({"three layers dug", [](Node_Heightmap_Splatter* n) {
                         n->iterations.value = 3, n->orientation_rule = Rule::Dig;
                     }});
    cases.push_back({"soft maximum blend", [](Node_Heightmap_Splatter* n) {
                         n->blending_mode = nodes::Self_Blend_mode::Soft_maximum, n->soft_radius = 30, n->blending = 80;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(sp);
        reset_curves(&sp->node);
        c.set(sp);
        settle(&sp->node);
        expect_splatter(sp, in, false, "terrain " + c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_raised, (i64)(RESOLUTION * RESOLUTION / 20)) << c.what << ": elements stand on the terrain";
    }

    // The Mask shrinks, hides and scales the elements; the Atlas Mask picks tiles; a warp moves them.
    link(&mask->node, &sp->node, "Mask");
    link(&mask->node, &sp->node, "Atlas Mask");
    link(&warp->node, &sp->node, "Warp");
    settle(&sp->node);
    in.mask = in.atlas_mask = mask_of(&mask->node);
    in.warp = warp_of(&warp->node);
    const Case masked[] = {
        {"mask scale, visibility and intensity", [](Node_Heightmap_Splatter* n) {
             n->scale_from_mask = 60, n->visibility_mask = 70, n->visibility_mask_smoothness = 30, n->intensity_mask = 80;
         }},
        {"atlas mask picks the tiles", [](Node_Heightmap_Splatter* n) {
             n->shape_type = Shape::Input, n->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2, n->atlas_addressing_chaos = 0;
         }},
        {"dug under the mask over three layers", [](Node_Heightmap_Splatter* n) {
             n->orientation_rule = Rule::Dig, n->iterations.value = 3, n->intensity_mask = 100;
         }},
    };
    for (const Case& c : masked) {
        SCOPED_TRACE(c.what);
        reset(sp);
        reset_curves(&sp->node);
        c.set(sp);
        settle(&sp->node);
        expect_splatter(sp, in, false, "terrain " + c.what);
        if (HasFailure()) return;
    }
}

TEST_F(Splatter_Gl, Invariants) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* sp = add<Node_Heightmap_Splatter>();
    ASSERT_TRUE(ground && sp);
    link(&ground->node, &sp->node, "Base Heightmap");
    const Case cases[] = {
        {"visibility 0", [](Node_Heightmap_Splatter* n) { n->visibility_randomization = 0; }},
        {"scale 0", [](Node_Heightmap_Splatter* n) { n->scale_range = {{0, 0}}; }},
        {"width 0", [](Node_Heightmap_Splatter* n) { n->horizontal_scale_range = {{0, 0}}, n->iterations.value = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(sp);
        c.set(sp);
        settle(&sp->node);
        const Level g = read(&ground->node, "output_main", 1);
        const Level h = read(&sp->node, "output_main", 1), unique = read(&sp->node, "output_mask", 1);
        const Level covered = read(&sp->node, "output_mask2", 1);
        for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
            ASSERT_EQ(h.v[i], g.v[i]) << c.what << " at " << i;
            ASSERT_EQ(unique.v[i], 0.0f) << c.what << " at " << i;
            ASSERT_EQ(covered.v[i], 0.0f) << c.what << " at " << i;
        }
    }
    // Dig over three layers keeps the raw relief and mirrors it once: no pit turns into a mound, every
    // texel ends at or below the ground.
    reset(sp);
    sp->orientation_rule = Rule::Dig, sp->iterations.value = 3;
    settle(&sp->node);
    {
        const Level g = read(&ground->node, "output_main", 1), h = read(&sp->node, "output_main", 1);
        i64 dug = 0;
        for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
            ASSERT_LE(h.v[i], g.v[i]) << i;
            if (h.v[i] < g.v[i]) ++dug;
        }
        EXPECT_GT(dug, (i64)(RESOLUTION * RESOLUTION / 20));
    }
    // One layer uses the low grid size: the elements' unique values change from cell to cell of a 30-cell grid.
    reset(sp);
    sp->position_randomization = 0, sp->scale_range = {{90, 90}}, sp->orientation_rule = Rule::Flat;
    settle(&sp->node);
    expect_splatter(sp, {read(&ground->node, "output_main", 1), {}, {}, {}, {}, {}}, false, "one layer grid");
}

TEST_F(Splatter_Gl, PlanetRulesMatchTheReference) {
    auto* ground = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    auto* atlas = add<Node_Heightmap_Shape>();
    auto* sp = add<Node_Heightmap_Splatter>();
    ASSERT_TRUE(ground && mask && atlas && sp);
    ground->amplitude *= 0.3;
    link(&ground->node, &sp->node, "Base Heightmap");
    settle(&sp->node);
    ASSERT_TRUE(nodes::is_planet(&sp->node.node));
    // The planet programs: the rule's index plus 4.
    EXPECT_EQ(sp->node.shaders_specialization_target, (nodes::u128)6);
    Inputs in{read(&ground->node, "output_main", 1), {}, {}, {}, {}, {}};

    std::vector<Case> cases;
    const char* rules[] = {"Flat", "Follow_ground", "Slope_oriented", "Dig"};
    for (int rule = 0; rule < 4; ++rule)
        cases.push_back({std::string("rule ") + rules[rule], [=](Node_Heightmap_Splatter* n) {
                             n->orientation_rule = (Rule)rule, n->grid_size_planet = {{300, 900}};
                         }});
    cases.push_back({"shapes not zero on their border", [](Node_Heightmap_Splatter* n) {
                         n->shape_type = Shape::Ramp, n->grid_size_planet = {{200, 600}}, n->height_offset = -4;
                     }});
    cases.push_back({"three layers dug", [](Node_Heightmap_Splatter* n) {
                         n->iterations.value = 3, n->orientation_rule = Rule::Dig, n->grid_size_planet = {{100, 700}};
                     }});
    cases.push_back({"sizes and rotation", [](Node_Heightmap_Splatter* n) {
                         n->grid_size_planet = {{400, 400}}, n->scale_range = {{50, 150}}, n->horizontal_scale_range = {{50, 100}};
                         n->rotation_range = {{-40, 40}}, n->seed = 0.6, n->position_randomization = 50;
                     }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(sp);
        reset_curves(&sp->node);
        c.set(sp);
        settle(&sp->node);
        expect_splatter(sp, in, true, "planet " + c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_raised, (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 20)) << c.what << ": elements stand on the planet";
    }

    // The Mask on a planet, and tiles of a terrain atlas.
    link(&mask->node, &sp->node, "Mask");
    link(&atlas->node, &sp->node, "Input Heightmap");
    settle(&sp->node);
    in.mask = mask_of(&mask->node);
    in.atlas = read(&atlas->node, "output_main", 1);
    reset(sp);
    sp->shape_type = Shape::Input, sp->atlas_size = nodes::Splatter_Atlas_Size::_2_by_2;
    sp->grid_size_planet = {{300, 300}}, sp->scale_from_mask = 50, sp->visibility_mask = 80, sp->intensity_mask = 60;
    settle(&sp->node);
    expect_splatter(sp, in, true, "planet atlas and mask");
}

// On a planet whose ground lies below -0.1 nothing but a found element raises a texel: with every
// element hidden the ground and the masks stay as they are; with elements, a texel's unique value is 0
// or at least 0.05, whatever its element's draw.
TEST_F(Splatter_Gl, PlanetInvariants) {
    auto* ground = add<Node_Planet_Heightmap_Noise>();
    auto* sp = add<Node_Heightmap_Splatter>();
    ASSERT_TRUE(ground && sp);
    // The noise remapped to 0 and offset by -50 %: the ground lies at -0.5 x the amplitude.
    set_curve(&ground->node, 2, {{0, 0}, {1, 0}});
    ground->offset = -50;
    link(&ground->node, &sp->node, "Base Heightmap");
    sp->visibility_randomization = 0;
    settle(&sp->node);
    const Level g = read(&ground->node, "output_main", 1);
    EXPECT_LT(*std::max_element(g.v.begin(), g.v.end()), -0.1f) << "the ground lies below -0.1";
    {
        const Level h = read(&sp->node, "output_main", 1), unique = read(&sp->node, "output_mask", 1);
        for (u32 i = 0; i < PLANET_RESOLUTION * PLANET_RESOLUTION; ++i) {
            ASSERT_EQ(h.v[i], g.v[i]) << i;
            ASSERT_EQ(unique.v[i], 0.0f) << i;
        }
    }
    reset(sp);
    sp->grid_size_planet = {{300, 300}};
    settle(&sp->node);
    const Level unique = read(&sp->node, "output_mask", 1);
    i64 found = 0;
    for (f32 v : unique.v) {
        ASSERT_TRUE(v == 0.0f || v >= 0.05f - MASK_STEP) << v;
        if (v > 0) ++found;
    }
    EXPECT_GT(found, 0);
    expect_splatter(sp, {g, {}, {}, {}, {}, {}}, true, "planet below -0.1");
}

// Noise -> Splatter (atlas from Shape, Mask from Blend Heightmap's Mask) -> Renderer; switching the rule
// and the planet mode swaps the specialized programs.
TEST_F(Splatter_Gl, GraphsViewedByARenderer) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* base = add<nodes::Node_Heightmap_Base>();
    auto* blend = add<nodes::Node_Heightmap_Blend>();
    auto* atlas = add<Node_Heightmap_Shape>();
    auto* sp = add<Node_Heightmap_Splatter>();
    ASSERT_TRUE(noise && base && blend && atlas && sp);
    noise->octaves.v[1] = 5;
    link(&noise->node, &blend->node, "Foreground");
    link(&base->node, &blend->node, "Background");
    link(&noise->node, &sp->node, "Base Heightmap");
    link(&atlas->node, &sp->node, "Input Heightmap");
    graph::Input_Pin* mask_in = input(&sp->node, "Mask");
    ASSERT_NE(mask_in, nullptr);
    const graph::Check_Result linked = graph::link_pin(&registry, blend->node.node.outputs[1], mask_in);
    ASSERT_TRUE(linked.ok) << linked.message;
    nodes::Node* renderer = view(&sp->node);
    ASSERT_NE(renderer, nullptr);
    sp->shape_type = Shape::Input, sp->scale_from_mask = 50, sp->iterations.value = 2;
    settle(renderer);
    Inputs in{read(&noise->node, "output_main", 1), read(&atlas->node, "output_main", 1), read(&blend->node, "output_mask", 1), {}, {}, {}};
    expect_splatter(sp, in, false, "graph");
    const Level slope_oriented = read(&sp->node, "output_main", 1);
    sp->orientation_rule = Rule::Flat;
    settle(renderer);
    EXPECT_EQ(sp->node.shaders_specialization_target, (nodes::u128)0);
    EXPECT_NE(read(&sp->node, "output_main", 1).v, slope_oriented.v) << "the Flat program ran";
    expect_splatter(sp, in, false, "graph flat");

    // Planet Noise -> the same Splatter -> Renderer: the planet programs.
    auto* planet = add<Node_Planet_Heightmap_Noise>();
    ASSERT_NE(planet, nullptr);
    unlink(&sp->node, "Mask");
    unlink(&sp->node, "Input Heightmap");
    link(&planet->node, &sp->node, "Base Heightmap");
    sp->shape_type = Shape::Pyramid;
    settle(renderer);
    ASSERT_TRUE(nodes::is_planet(&sp->node.node));
    EXPECT_EQ(sp->node.shaders_specialization_target, (nodes::u128)4);
    expect_splatter(sp, {read(&planet->node, "output_main", 1), {}, {}, {}, {}, {}}, true, "graph planet");
}

}  // namespace
