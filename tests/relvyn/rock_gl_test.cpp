// The Rock node on the machine's GL driver through the real engine, against its single-precision C++
// version layer by layer: each rock style, each orientation rule, the ground's detail level under the
// rocks, slope orientation, the Mask, a warp, the maximal height through the profile curve, 1 and 2
// layers, on a terrain and on a planet (Planet Noise -> Rock -> Renderer) (rocks only where one is found, seated on the ground at the
// lattice point for Flat and under the texel otherwise); the mip chains of the three outputs; the
// invariants (rocks never lower the ground, also with a negative offset; visibility 0 and a maximal
// height of 0 leave the ground and the masks unchanged); and the graph Noise -> Rock -> Renderer.
#include <functional>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/terrain.h"
#include "splatting_gl_fixture.h"

namespace {

using namespace splatting_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Rock;
using nodes::Node_Planet_Heightmap_Noise;
using nodes::Node_Warp_Noise;
using Rule = nodes::Spawn_Rock_Orientation_Rule;
using Style = nodes::Rock_Style;

// Heights agree to a few 1e-6 of their magnitude where both sides take the same decisions: the rock
// profiles turn their faces with the driver's sin and cos, and the Complex style's Voronoi fractal
// multiplies its position's rounding by the octave frequencies.
constexpr f32 HEIGHT_AGREEMENT = 1e-5f;

// Translates the node's settings into the reference's uniforms, so both sides work from the same
// numbers. Settings kept as percentages, degrees or metres go through percent, degrees and meters
// here; a field copied raw by mistake would show up as a height difference. Terrain and planet
// settings are both filled whatever `planet` is, and the flag goes along so the reference can
// choose. The progression is not set here because it changes per layer: expect_rock fills it in.
ref::Rock_Uniforms rock_uniforms(const Node_Heightmap_Rock* n, bool planet, u32 side, int ground_level) {
    ref::Rock_Uniforms u;
    u.rule = (int)n->orientation_rule;
    u.planet = planet;
    u.side = (int)side;
    u.seed = (f32)n->seed;
    u.grid_size = {(f32)n->grid_size.v[0], (f32)n->grid_size.v[1]};
    u.grid_size_planet = {(f32)n->grid_size_planet.v[0], (f32)n->grid_size_planet.v[1]};
    u.warp_amplitude = percent(n->warp_amplitude);
    u.rock_style = (int)n->rock_style;
    u.orientation_from_slope = n->orientation_from_slope;
    u.rotation_range = {degrees(n->rotation_range.v[0]), degrees(n->rotation_range.v[1])};
    u.variation = {percent(n->variation.v[0]), percent(n->variation.v[1])};
    u.scale_range = {percent(n->scale_range.v[0]), percent(n->scale_range.v[1])};
    u.vertical_scale_range = {percent(n->vertical_scale_range.v[0]), percent(n->vertical_scale_range.v[1])};
    u.horizontal_scale_range = {percent(n->horizontal_scale_range.v[0]), percent(n->horizontal_scale_range.v[1])};
    u.scale_from_mask = percent(n->scale_from_mask);
    u.max_height = percent(n->max_height);
    u.position_randomization = percent(n->position_randomization);
    u.height_offset = meters(n->height_offset);
    u.height_offset_percent = percent(n->height_offset_percent);
    // Already a mip level: the caller resolves the node's accuracy setting, which is an enum and
    // not a level number.
    u.underlying_ground_level = ground_level;
    u.visibility_randomization = percent(n->visibility_randomization);
    u.visibility_mask = percent(n->visibility_mask);
    u.visibility_mask_smoothness = percent(n->visibility_mask_smoothness);
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

// Adds the rock's reference to the shared splatting harness; the tests settle the graph, then call
// expect_rock.
class Rock_Gl : public Splatting_Gl {
protected:
    // Recomputes the rock node's result on the CPU and compares it with what the GPU wrote. The
    // node must be settled first, and `in` must describe the inputs linked at that moment, since
    // the reference sees only `in` and never looks at the graph's links.
    void expect_rock(const Node_Heightmap_Rock* rock, const Inputs& in, bool planet, const std::string& what) {
        // Comes before the comparison because the layer function below hands curve_rows to the
        // reference; after a case edits a curve, rows taken earlier would describe the old one.
        take_curve_rows(&rock->node);
        const u32 side = planet ? tc.planet_resolution : RESOLUTION;
        // Uses the engine's own conversion from accuracy to mip level, so the level cannot differ
        // between the two sides just because the test rounds in another way.
        const int level = (int)relvyn::terrain::terrain_mip_from_accuracy(&tc, rock->underlying_ground_level);
        const ref::Rock_Uniforms base = rock_uniforms(rock, planet, side, level);
        const ref::Splat_Inputs ins = splat_inputs(in, side);
        // Evaluates one texel of one layer. `stored` is passed on to the reference as the texel's
        // state before this layer. The captures are references to locals of this call, so the
        // function must not be kept after expect_rock returns.
        const Layer layer = [&](int x, int y, ref::Splat_Texel stored, i64 l, i64 layers) {
            ref::Rock_Uniforms u = base;
            // Both operands are cast before dividing: layer 1 of 2 gives 0.5, where integer
            // division would give 0 and make the layers look alike.
            u.progression = (f32)l / (f32)layers;
            return ref::heightmap_rock(x, y, stored, u, ins, curve_rows);
        };
        // The soft radius has two settings: a percentage on a planet and a length in metres on a
        // terrain.
        const Blend blend{(int)rock->blending_mode, percent(rock->blending),
                          planet ? percent(rock->soft_radius_percent) : meters(rock->soft_radius)};
        expect_spawned(&rock->node, ins, side, rock->node.iterations_count, layer, blend, HEIGHT_AGREEMENT, "rock " + what);
    }
};

// One variation of the rock node. `set` runs on a freshly reset node, so it lists only what
// differs from that state; std::function lets it carry the style or rule captured by a loop.
struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Rock*)> set;
};

TEST_F(Rock_Gl, TerrainStylesRulesAndControlsMatchTheReference) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* warp = add<Node_Warp_Noise>();
    auto* rock = add<Node_Heightmap_Rock>();
    ASSERT_TRUE(ground && mask && warp && rock);
    // The descriptor's defaults.
    EXPECT_EQ(rock->rock_style, Style::Simple);
    EXPECT_EQ(rock->orientation_rule, Rule::Slope_oriented);
    EXPECT_EQ(rock->underlying_ground_level, nodes::MIP_Accuracy::max);
    EXPECT_EQ(rock->iterations.value, 2.0);
    ground->octaves.v[1] = 5;
    link(&ground->node, &rock->node, "Base Heightmap");
    settle(&rock->node);
    // The ground is read once, after settling, because the cases below change only the rock node.
    // The last member holds the ground's mip levels, which the coarse ground case needs; mask and
    // warp stay empty until those nodes are linked.
    Inputs in{read(&ground->node, "output_main", 1), {}, {}, {}, {}, levels_of(&ground->node)};

    std::vector<Case> cases;
    const char* styles[] = {"Simple", "Complex", "Flat", "Sphere"};
    for (int style = 0; style < 4; ++style)
        cases.push_back({std::string("style ") + styles[style], [=](Node_Heightmap_Rock* n) {
                             // The loop variable is captured by value, as the function runs long
                             // after the loop has ended. A single iteration keeps a mismatch
                             // attributable to the style and not to the stacking of layers.
                             n->rock_style = (Style)style, n->variation = {{10, 60}}, n->iterations.value = 1;
                         }});
    const char* rules[] = {"Flat", "Follow_ground", "Slope_oriented"};
    for (int rule = 0; rule < 3; ++rule)
        cases.push_back({std::string("rule ") + rules[rule], [=](Node_Heightmap_Rock* n) {
                             n->orientation_rule = (Rule)rule, n->rock_style = Style::Sphere, n->iterations.value = 1;
                         }});
    cases.push_back({"coarse ground under the rocks", [](Node_Heightmap_Rock* n) {
                         // Leaves the iteration count alone, so the coarse ground is also
                         // exercised with more than one layer.
                         n->underlying_ground_level = nodes::MIP_Accuracy::_64m, n->orientation_from_slope = true;
                     }});
    cases.push_back({"hard facets, one layer", [](Node_Heightmap_Rock* n) {
                         n->variation = {{0, 0}}, n->iterations.value = 1, n->grid_size = {{16, 40}};
                     }});
    cases.push_back({"sizes, cap and curve", [](Node_Heightmap_Rock* n) {
                         n->scale_range = {{80, 220}}, n->vertical_scale_range = {{40, 100}}, n->horizontal_scale_range = {{50, 100}};
                         // max_height is a percentage too, so 0.4 means 0.4 percent and not 40.
                         n->max_height = 0.4, n->seed = 0.71, n->rotation_range = {{-30, 30}}, n->height_offset = 3;
                         // The middle point lies above the straight line between the ends (0.7 at
                         // 0.4), so a side that skipped the curve would give different heights.
                         set_curve(&n->node, 0, {{0, 0}, {0.4, 0.7}, {1, 1}});
                     }});
    // The order matters: reset first, then the case's settings, then settle, and only then the
    // comparison. Curves have their own reset, without which an edited curve would carry over into
    // whatever runs next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(rock);
        reset_curves(&rock->node);
        c.set(rock);
        settle(&rock->node);
        expect_rock(rock, in, false, "terrain " + c.what);
        // A fatal assertion inside expect_rock leaves only that function, so the test has to stop
        // itself here. This also skips the mask and warp check below.
        if (HasFailure()) return;
        // Guards against an empty agreement: if neither side placed a rock, the heights would
        // match and prove nothing. At least a twentieth of the texels must be raised; a side of
        // 256 would need more than 3276.
        EXPECT_GT(last_raised, (i64)(RESOLUTION * RESOLUTION / 20)) << c.what << ": rocks stand on the terrain";
    }

    // The Mask shrinks and hides rocks; a warp moves them.
    link(&mask->node, &rock->node, "Mask");
    // Linked only now, so the cases above ran without either input.
    link(&warp->node, &rock->node, "Warp");
    reset(rock);
    reset_curves(&rock->node);
    rock->scale_from_mask = 70, rock->visibility_mask = 60, rock->visibility_mask_smoothness = 20, rock->warp_amplitude = 60;
    settle(&rock->node);
    // From here the reference gets the same mask and warp as the node; leaving these empty would
    // compare two different setups.
    in.mask = mask_of(&mask->node);
    in.warp = warp_of(&warp->node);
    expect_rock(rock, in, false, "terrain mask and warp");
}

// Compares the output directly with the ground instead of the reference, so it would also catch an
// error shared by the shader and its C++ version.
TEST_F(Rock_Gl, NeverLowersTheGround) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* rock = add<Node_Heightmap_Rock>();
    ASSERT_TRUE(ground && rock);
    link(&ground->node, &rock->node, "Base Heightmap");
    const Case cases[] = {
        {"negative offset", [](Node_Heightmap_Rock* n) { n->height_offset = -5, n->rock_style = Style::Flat; }},
        {"visibility 0", [](Node_Heightmap_Rock* n) { n->visibility_randomization = 0; }},
        {"max height 0", [](Node_Heightmap_Rock* n) { n->max_height = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(rock);
        c.set(rock);
        settle(&rock->node);
        const Level g = read(&ground->node, "output_main", 1);
        const Level h = read(&rock->node, "output_main", 1), unique = read(&rock->node, "output_mask", 1);
        i64 raised = 0;
        for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
            // No tolerance: a texel without a rock must keep the ground's exact value. A NaN fails
            // as well, since it compares false.
            ASSERT_GE(h.v[i], g.v[i]) << c.what << " at " << i;
            if (h.v[i] > g.v[i]) ++raised;
            // The label selects the expectation, so renaming the case in the list means renaming
            // it here and below; otherwise the sunk rocks would be required to leave the ground
            // unchanged.
            if (c.what != "negative offset") {
                ASSERT_EQ(h.v[i], g.v[i]) << c.what << " at " << i;
                ASSERT_EQ(unique.v[i], 0.0f) << c.what << " at " << i;
            }
        }
        if (c.what == "negative offset") {
            // Without this, an offset that buried every rock would satisfy the loop above.
            EXPECT_GT(raised, 0) << "the sunk rocks' tops still show";
        }
    }
}

TEST_F(Rock_Gl, PlanetRulesMatchTheReference) {
    auto* ground = add<Node_Planet_Heightmap_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    auto* rock = add<Node_Heightmap_Rock>();
    ASSERT_TRUE(ground && mask && rock);
    // Must happen before the graph settles, because the ground is read only once for all cases.
    ground->amplitude *= 0.3;
    link(&ground->node, &rock->node, "Base Heightmap");
    // Planet Noise -> Rock -> Renderer.
    nodes::Node* renderer = view(&rock->node);
    ASSERT_NE(renderer, nullptr);
    settle(renderer);
    ASSERT_TRUE(nodes::is_planet(&rock->node.node));
    EXPECT_EQ(rock->node.shaders_specialization_target, (nodes::u128)6);
    // No mip levels are supplied here, and none of the planet cases changes
    // underlying_ground_level; a case that did would need them filled in as on the terrain.
    Inputs in{read(&ground->node, "output_main", 1), {}, {}, {}, {}, {}};

    std::vector<Case> cases;
    const char* rules[] = {"Flat", "Follow_ground", "Slope_oriented"};
    for (int rule = 0; rule < 3; ++rule)
        cases.push_back({std::string("rule ") + rules[rule], [=](Node_Heightmap_Rock* n) {
                             n->orientation_rule = (Rule)rule, n->grid_size_planet = {{300, 900}}, n->max_height = 5;
                         }});
    const char* styles[] = {"Simple", "Complex", "Flat", "Sphere"};
    for (int style = 0; style < 4; ++style)
        cases.push_back({std::string("style ") + styles[style], [=](Node_Heightmap_Rock* n) {
                             n->rock_style = (Style)style, n->grid_size_planet = {{400, 400}}, n->iterations.value = 1;
                             // The planet cases shift rocks by the percentage offset, while the
                             // terrain cases use the one in metres.
                             n->height_offset_percent = 2, n->max_height = 8;
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(rock);
        reset_curves(&rock->node);
        c.set(rock);
        settle(&rock->node);
        expect_rock(rock, in, true, "planet " + c.what);
        if (HasFailure()) return;
        EXPECT_GT(last_raised, (i64)(PLANET_RESOLUTION * PLANET_RESOLUTION / 20)) << c.what << ": rocks stand on the planet";
    }
    link(&mask->node, &rock->node, "Mask");
    // The curves need no reset here, as no planet case edits one.
    reset(rock);
    rock->grid_size_planet = {{300, 600}}, rock->scale_from_mask = 60, rock->visibility_mask = 70, rock->max_height = 5;
    settle(&rock->node);
    in.mask = mask_of(&mask->node);
    expect_rock(rock, in, true, "planet mask");
}

// Noise -> Rock -> Renderer with the defaults.
TEST_F(Rock_Gl, NoiseRockViewedByARenderer) {
    auto* ground = add<Node_Heightmap_Noise>();
    auto* rock = add<Node_Heightmap_Rock>();
    ASSERT_TRUE(ground && rock);
    link(&ground->node, &rock->node, "Base Heightmap");
    nodes::Node* renderer = view(&rock->node);
    ASSERT_NE(renderer, nullptr);
    // Settles from the renderer, the end of the chain, so the rock is checked as evaluated for a
    // viewer and not on its own.
    settle(renderer);
    expect_rock(rock, {read(&ground->node, "output_main", 1), {}, {}, {}, {}, levels_of(&ground->node)}, false, "graph");
}

}  // namespace
