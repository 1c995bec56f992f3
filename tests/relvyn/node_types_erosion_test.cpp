// The procedures of the height modifiers Rock, Micro Craters, Faulting and Fast Erosion and of the
// simulation filters Fluvial and Thermal Erosion, and the simulation filters' shared set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "node_types_fixture.h"
#include "nodes_fixture.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_heightmap_fast_erosion.h"
#include "relvyn/nodes/node_heightmap_faulting.h"
#include "relvyn/nodes/node_heightmap_micro_craters.h"
#include "relvyn/nodes/node_heightmap_rock.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"

namespace {

using namespace nodes_test;
using namespace node_types_test;

// ---- The simulation filters' shared set-up -----------------------------------------------------------

TEST(Node_Types_Erosion_Simulation, IterationCountsRoundHalvesAwayFromZeroAndSaturate) {
    constexpr i64 lo = std::numeric_limits<i64>::min(), hi = std::numeric_limits<i64>::max();
    struct Case {
        f64 value;
        i64 expected;
    };
    // Both 2.5 and 3.5 are listed because rounding ties to even would give 2 and 4 where 3 and 4
    // are wanted, and -2.5 rules out floor(x + 0.5), which would give -2. The large values matter
    // because converting a double outside the i64 range is undefined in C++, so the clamp has to
    // come before the cast. The i64 maximum has no exact double; the nearest one is 2^63, which is
    // why that value itself must already saturate. NaN compares false with everything and is
    // pinned to the low bound.
    const Case cases[] = {
        {150, 150},
        {2.5, 3},
        {3.5, 4},
        {2.49, 2},
        {-2.5, -3},
        {0.4, 0},
        {1e300, hi},
        {9223372036854775808.0, hi},  // 2^63: just past the range
        {-9223372036854775808.0, lo},  // -2^63: the low bound itself
        {-1e300, lo},
        {std::numeric_limits<f64>::infinity(), hi},
        {-std::numeric_limits<f64>::infinity(), lo},
        {std::numeric_limits<f64>::quiet_NaN(), lo},
    };
    for (const Case& c : cases)
        EXPECT_EQ(iterations_from_parameter(graph::Integer{c.value}), c.expected) << c.value;
}

// Adds nothing to the base fixture; the subclass only gives the test below a suite name of its
// own.
class Node_Types_Erosion_Setup : public Nodes_Test {};

// Calls the shared helper directly on a plain test node, so no filter's own update takes part. The
// same node goes through two calls, first with nothing changed and then with one parameter edited,
// which separates what the helper writes itself from what the common update detects.
TEST_F(Node_Types_Erosion_Setup, SimulationUpdateSetsLevelIterationsAndEqualizerAfterTheCommonUpdate) {
    // Node objects nest three deep: the typed struct from `make` holds the engine's Node as
    // `node`, and that holds the graph::Node. `head` goes from the engine's Node to the graph one,
    // and `terrain_node` goes back.
    auto* n = make<Node_Test_Terrain>();
    ASSERT_NE(n, nullptr);
    Node* t = &n->node;
    // A finished run: the common update must find nothing new.
    t->has_to_update = false;
    // Any index other than -1 would do here: a requeue writes -1, so a 3 that survives shows that
    // none took place.
    t->shaders_current_queue_index = 3;
    // The half in 40.5 rounds away from zero, giving the 41 expected below.
    simulation_filter_update(head(t), MIP_Accuracy::_4m, graph::Integer{40.5});
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_4m);
    EXPECT_EQ(t->iterations_count, 41);
    EXPECT_TRUE(t->equalizer.active);
    EXPECT_EQ(t->equalizer.label, "Frequencies");
    // Writing the level, the count and the equalizer is not in itself a parameter change, so the
    // flag and the queue index keep the values set before the call.
    EXPECT_FALSE(t->has_to_update);
    EXPECT_EQ(t->shaders_current_queue_index, 3);

    // A changed parameter is seen by the common update inside it.
    n->scale = 5;
    // Nothing but `scale` and the arguments differ from the first call. Change detection happens
    // inside the helper, so a caller needs no separate common update before it.
    simulation_filter_update(head(t), MIP_Accuracy::_16m, graph::Integer{1});
    EXPECT_TRUE(t->has_to_update);
    EXPECT_EQ(t->shaders_current_queue_index, -1);
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_16m);
    EXPECT_EQ(t->iterations_count, 1);

    // No expectation follows these two calls: with a null node they only have to return.
    simulation_filter_update(nullptr, MIP_Accuracy::_4m, graph::Integer{3});
    set_up_simulation_filter(nullptr, MIP_Accuracy::_4m, graph::Integer{3});
}

// ---- Fixture: the group's node types as registered --------------------------------------------------

class Node_Types_Erosion : public Nodes_Test {
protected:
    // The rows the node's get_parameters lists for each of its tabs, in tab order.
    static std::vector<std::vector<std::string>> rows_by_tab(graph::Node* node) {
        std::vector<std::vector<std::string>> out;
        for (const std::string& tab : graph::get_node_tabs(node)) out.push_back(graph::get_node_parameters(node, tab));
        return out;
    }
    // The list is worked out at each call from the node's current fields and links, so a test can
    // change a mode and ask again without running an update in between.
    static std::vector<std::string> rows(graph::Node* node, std::string_view tab) {
        return graph::get_node_parameters(node, tab);
    }
    // Links a Planet Noise node into the node's first input, which makes it a planet node.
    void make_planet(graph::Node* node) {
        // The ASSERT macros return only from the function they stand in, so after a failure here
        // the calling test carries on with a node that is not linked.
        auto* planet = make<Node_Planet_Heightmap_Noise>();
        ASSERT_NE(planet, nullptr);
        // Planet mode follows from this link rather than from a setting on the node. It holds as
        // soon as the link exists, with no update needed for `is_planet` or for the row lists; a
        // specialization target, in contrast, changes only at the node's next update.
        ASSERT_TRUE(graph::link_pin(&registry, planet->node.node.outputs[0], node->inputs[0]).ok);
        ASSERT_TRUE(is_planet(node));
    }
};

using Rows = std::vector<std::string>;

// ---- Fluvial and Thermal Erosion ---------------------------------------------------------------------

TEST_F(Node_Types_Erosion, SimulationFiltersListTheirRowsAndTheSoftRadiusOnlyForSoftModes) {
    auto* fluvial = make<Node_Filter_Fluvial_Erosion>();
    auto* thermal = make<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(fluvial, nullptr);
    ASSERT_NE(thermal, nullptr);
    // These point into the same objects as `fluvial` and `thermal`, so a field set through the
    // typed pointer shows in the next `rows` call on the graph pointer.
    graph::Node* f = head(&fluvial->node);
    graph::Node* t = head(&thermal->node);

    // Comparing vectors checks order as well as content, so moving a row within its tab fails here
    // just as adding or dropping one does.
    EXPECT_EQ(rows(f, "Main"), (Rows{"iterations", "min_mip", "#equalizer", "relative_max_lifetime"}));
    EXPECT_EQ(rows(f, "Motion"),
              (Rows{"inertia", "gravity", "max_speed", "wind_direction", "wind_intensity", "warp_intensity"}));
    EXPECT_EQ(rows(f, "Erosion"), (Rows{"water_amount", "max_erosion_depth", "sediment_capacity_factor",
                                        "deposit_speed", "erode_speed", "evaporate_speed", "sediment_stabilization"}));
    EXPECT_EQ(rows(f, "Output Mask"), (Rows{"sediment_mask_max", "sediment_mask_cleanup_amount", "#curveData0",
                                            "humidity_mask_max", "humidity_mask_cleanup_amount", "#curveData1"}));
    EXPECT_EQ(rows(t, "Main"), (Rows{"min_mip", "#equalizer", "iterations", "slope_limit_erosion",
                                     "max_eroded_thickness", "slope_limit_sediment", "include_sediment_amount"}));
    // Thermal Erosion spells this tab with a small "m" and Fluvial Erosion with a capital one.
    // Each string has to match its own type's spelling, because a tab name the type does not know
    // yields an empty list.
    EXPECT_EQ(rows(t, "Output mask"), (Rows{"mask_max_sediment", "mask_cleanup_amount", "#curveData0"}));
    // An unknown tab is an ordinary question with an empty answer; the check at the end of the
    // test confirms that it reports no assertion either.
    for (graph::Node* n : {f, t}) EXPECT_TRUE(rows(n, "Unknown tab").empty());

    struct Case {
        Self_Blend_mode mode;
        Rows expected;
    };
    const Case cases[] = {
        {Self_Blend_mode::Alpha, {"blending", "blending_mode"}},
        {Self_Blend_mode::Minimum, {"blending", "blending_mode"}},
        {Self_Blend_mode::Maximum, {"blending", "blending_mode"}},
        {Self_Blend_mode::Soft_alpha, {"blending", "blending_mode", "soft_radius"}},
        {Self_Blend_mode::Soft_minimum, {"blending", "blending_mode", "soft_radius"}},
        {Self_Blend_mode::Soft_maximum, {"blending", "blending_mode", "soft_radius"}},
    };
    // The rows are gathered over all the modes because no single hard mode lists `soft_radius`. A
    // set taken from the first case alone would lack that row and leave the final check one
    // parameter short.
    std::set<std::string> shown_f, shown_t;
    for (const Case& c : cases) {
        fluvial->blending_mode = c.mode;
        thermal->blending_mode = c.mode;
        EXPECT_EQ(rows(f, "Before-After Blending"), c.expected) << core::enum_to_name(c.mode).value_or("?");
        EXPECT_EQ(rows(t, "Before-After Blending"), c.expected) << core::enum_to_name(c.mode).value_or("?");
        collect_rows(f, &shown_f);
        collect_rows(t, &shown_t);
    }
    expect_all_parameters_shown(f, shown_f);
    expect_all_parameters_shown(t, shown_t);
    // `assertions()` collects the messages of failed type checks, so an empty list means that the
    // procedures accepted the nodes they were given.
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Erosion, SimulationFiltersHandTheEngineTheirLevelIterationsAndEqualizer) {
    auto* fluvial = make<Node_Filter_Fluvial_Erosion>();
    auto* thermal = make<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(fluvial, nullptr);
    ASSERT_NE(thermal, nullptr);
    // A new node already holds its defaults' settings: `new_node` runs the update once.
    EXPECT_EQ(fluvial->node.mip_limit, MIP_Accuracy::_16m);
    EXPECT_EQ(fluvial->node.iterations_count, 150);
    EXPECT_EQ(thermal->node.mip_limit, MIP_Accuracy::_16m);
    EXPECT_EQ(thermal->node.iterations_count, 350);
    for (Node* n : {&fluvial->node, &thermal->node}) {
        EXPECT_TRUE(n->equalizer.active);
        EXPECT_EQ(n->equalizer.label, "Frequencies");
        // This has to be an ASSERT, because the lookups below rely on the Main entry being there.
        ASSERT_TRUE(n->all_shaders_data.contains(ShaderStage::Main));
        // The two execution types shape the queue: Main finishes all its iterations on one level
        // before it moves to the next, while Pre passes over the whole mip chain. The test after
        // this one checks the resulting steps.
        EXPECT_EQ(n->all_shaders_data.at(ShaderStage::Main).execution_type, Stage_execution_type::Iterate_per_mip);
        EXPECT_EQ(n->all_shaders_data.at(ShaderStage::Pre).execution_type, Stage_execution_type::Iterate_on_all_mips);
    }

    struct Case {
        MIP_Accuracy min_mip;
        f64 iterations;
        i64 expected_count;
    };
    // The count reaches the engine exactly as rounded, with no lower limit of 1 applied: NaN ends
    // up as the most negative i64. 499.49 stays below the half and gives 499.
    const Case cases[] = {
        {MIP_Accuracy::_4m, 2.5, 3},
        {MIP_Accuracy::max, 499.49, 499},
        {MIP_Accuracy::_1024m, 1, 1},
        {MIP_Accuracy::_32m, std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<i64>::min()},
    };
    for (const Case& c : cases) {
        fluvial->min_mip = thermal->min_mip = c.min_mip;
        fluvial->iterations = thermal->iterations = graph::Integer{c.iterations};
        // Cleared for each case so that a true flag afterwards comes from this update and not from
        // the previous one. Each case also changes at least one parameter, or the common update
        // would find nothing to report.
        fluvial->node.has_to_update = thermal->node.has_to_update = false;
        for (Node* n : {&fluvial->node, &thermal->node}) {
            // Going through the vtable tests the update as registered for the type, including its
            // choice of which fields to pass on as level and iteration count.
            n->node.vtable->update(head(n));
            EXPECT_EQ(n->mip_limit, c.min_mip) << n->node.info->label;
            EXPECT_EQ(n->iterations_count, c.expected_count) << n->node.info->label << " " << c.iterations;
            EXPECT_TRUE(n->has_to_update) << "the common update ran first";
            EXPECT_EQ(n->shaders_current_queue_index, -1);
        }
    }
    EXPECT_TRUE(assertions().empty());
}

// The engine's queue of a simulation filter, from its descriptor and its update: the Main stage walks
// from the level of "Largest detail level" down to level 0, each level running the InnerPre shaders
// once and every Main shader `iterations` times; the equalizer shows those levels.
TEST_F(Node_Types_Erosion, SimulationFiltersRunCoarseToFineWithTheSameIterationsAtEveryLevel) {
    relvyn::terrain::Terrain_Context ctx;
    // 256 is 2^8, so level 0 has 256 texels a side, level 7 has 2 and level 8 has the single
    // texel. That gives the eight Pre steps over levels 0 to 7 and the eight mip outputs per
    // texture over levels 1 to 8.
    ctx.work_resolution = {256, 256, 256};
    ctx.meters_per_pixel = 4;  // 16 m is four texels: level 2

    struct Case {
        graph::Node* node;
        // `main_shaders` is the number of shaders in one Main iteration; the other two are the
        // numbers of queue entries before the first InnerPre step and after the last Main step.
        u64 main_shaders, pre_steps, post_steps;
    };
    auto* fluvial = make<Node_Filter_Fluvial_Erosion>();
    auto* thermal = make<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(fluvial, nullptr);
    ASSERT_NE(thermal, nullptr);
    // Set before the update in the loop, which copies the value into `iterations_count`; the queue
    // is built from that copy. A small count keeps the queue short enough to check entry by entry.
    fluvial->iterations = thermal->iterations = graph::Integer{3};
    // Pre visits levels 7 .. 0 (or 0 .. 7); the posts are one level-0 shader and mip outputs over 1 .. 8,
    // the chain's single texel included.
    const Case cases[] = {{head(&fluvial->node), 4, 8, 1 + 3 * 8}, {head(&thermal->node), 2, 8, 1 + 2 * 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->info->label);
        c.node->vtable->update(c.node);
        Node* n = terrain_node(c.node);
        // The level depends on the terrain as well as on the node: the same 16 m setting would
        // land on another level at another `meters_per_pixel`. It is asserted because the expected
        // queue length below is worked out for three levels.
        const u32 limit = relvyn::terrain::terrain_mip_from_accuracy(&ctx, n->mip_limit);
        ASSERT_EQ(limit, 2u);
        relvyn::terrain::build_shader_execution_queue(n, 256, limit);
        const auto& q = n->shaders_execution_queue;
        // Fluvial Erosion: 8 + 3 * (1 + 3 * 4) + 25 = 72 entries. Thermal Erosion: 8 + 3 * (1 + 3
        // * 2) + 17 = 46. The leading 3 is the number of levels and the inner one the number of
        // iterations. Asserted, since the loops below index the queue without a bounds check.
        ASSERT_EQ(q.size(), c.pre_steps + 3 * (1 + 3 * c.main_shaders) + c.post_steps);

        // After the Pre stage: per level 2, 1, 0 one InnerPre step, then three iterations of the Main shaders.
        usize at = c.pre_steps;
        // `at` runs on across the levels. For Thermal Erosion the InnerPre steps sit at 8, 15 and
        // 22 and the first Post step at 29; for Fluvial Erosion they sit at 8, 21 and 34, with
        // Post at 47.
        for (u64 level : {2u, 1u, 0u}) {
            EXPECT_EQ(q[at].stage, ShaderStage::InnerPre);
            EXPECT_EQ(q[at].mip, level);
            ++at;
            // An iteration is one pass over all the Main shaders, so two shaders run as 0, 1, 0,
            // 1, 0, 1 and not as 0, 0, 0, 1, 1, 1. Each shader can therefore use what the other
            // left in the same iteration.
            for (u64 iteration = 0; iteration < 3; ++iteration) {
                for (u64 shader = 0; shader < c.main_shaders; ++shader, ++at) {
                    EXPECT_EQ(q[at].stage, ShaderStage::Main);
                    EXPECT_EQ(q[at].index, shader);
                    EXPECT_EQ(q[at].mip, level);
                    EXPECT_EQ(q[at].iteration_index, iteration);
                    EXPECT_EQ(q[at].iterations_count, 3u);
                    // The two threes have different sources: `iterations_count` is the value set
                    // on the node, while `mips_count` counts the levels 2, 1 and 0.
                    EXPECT_EQ(q[at].mips_count, 3u);
                }
            }
        }
        EXPECT_EQ(q[at].stage, ShaderStage::Post);

        relvyn::terrain::terrain_update_equalizer(&ctx, n);
        EXPECT_EQ(n->equalizer.start_mip, 2);
        // A label is the texel size at its level, 4 m doubled once per level: 4 * 2^2 = 16, 4 * 2
        // = 8 and 4. The coarsest level comes first, in the order in which Main visits them, with
        // one value for each.
        EXPECT_EQ(n->equalizer.value_labels, (std::vector<std::string>{"16m", "8m", "4m"}));
        EXPECT_EQ(n->equalizer.values.size(), 3u);
    }
}

// The procedures receive a bare graph::Node, which does not show in its C++ type which struct
// surrounds it. Each one must check the node's type before it reads or writes its own fields, and
// this test crosses the two vtables to see that it does.
TEST_F(Node_Types_Erosion, SimulationFilterProceduresRefuseNodesOfAnotherType) {
    auto* fluvial = make<Node_Filter_Fluvial_Erosion>();
    auto* thermal = make<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(fluvial, nullptr);
    ASSERT_NE(thermal, nullptr);
    graph::Node_Vtable* fv = fluvial->node.node.vtable;
    graph::Node_Vtable* tv = thermal->node.node.vtable;
    // Neither marker equals the default of its filter, 350 or 150, so an update that went ahead in
    // spite of the mismatch would overwrite it.
    thermal->node.iterations_count = 7;
    fluvial->node.iterations_count = 9;
    std::vector<std::string> out;
    // Both `get_parameters` calls share `out`, so a single emptiness check covers the two of them.
    fv->get_parameters(head(&thermal->node), "Main", &out);
    fv->update(head(&thermal->node));
    tv->get_parameters(head(&fluvial->node), "Main", &out);
    tv->update(head(&fluvial->node));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(thermal->node.iterations_count, 7);
    EXPECT_EQ(fluvial->node.iterations_count, 9);
    // Two procedures for each of two types, and each refusal reports exactly once.
    EXPECT_EQ(assertions().size(), 4u);
}

// ---- Rock -------------------------------------------------------------------------------------------

TEST_F(Node_Types_Erosion, RockRowsFollowTerrainOrPlanetModeAndTheBlendingMode) {
    auto* terrain = make<Node_Heightmap_Rock>();
    auto* planet = make<Node_Heightmap_Rock>();
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(planet, nullptr);
    graph::Node* t = head(&terrain->node);
    graph::Node* p = head(&planet->node);
    make_planet(p);
    // Both nodes live in one registry; the link made for the planet node must leave this one in
    // terrain mode.
    ASSERT_FALSE(is_planet(t));

    struct Case {
        graph::Node* node;
        std::string_view tab;
        Self_Blend_mode mode;
        Rows expected;
    };
    // The planet form swaps `grid_size`, `height_offset` and `soft_radius` for rows of their own,
    // the latter two in percent, and drops `orientation_from_slope`. The mode matters only on the
    // blending tab, so the other cases use Alpha.
    const Case cases[] = {
        {t, "Main", Self_Blend_mode::Alpha, {"seed", "grid_size", "iterations", "warp_amplitude", "rock_style"}},
        {p, "Main", Self_Blend_mode::Alpha, {"seed", "grid_size_planet", "iterations", "warp_amplitude", "rock_style"}},
        {t, "Orientation", Self_Blend_mode::Alpha, {"orientation_from_slope", "rotation_range"}},
        {p, "Orientation", Self_Blend_mode::Alpha, {"rotation_range"}},
        {t, "Shape", Self_Blend_mode::Alpha, {"variation", "#curveData0"}},
        {p, "Size", Self_Blend_mode::Alpha,
         {"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range", "max_height"}},
        {t, "Position", Self_Blend_mode::Alpha,
         {"position_randomization", "height_offset", "orientation_rule", "underlying_ground_level"}},
        {p, "Position", Self_Blend_mode::Alpha,
         {"position_randomization", "height_offset_percent", "orientation_rule", "underlying_ground_level"}},
        {t, "Visibility", Self_Blend_mode::Alpha,
         {"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"}},
        {t, "Before-After Blending", Self_Blend_mode::Maximum, {"blending", "blending_mode"}},
        {p, "Before-After Blending", Self_Blend_mode::Minimum, {"blending", "blending_mode"}},
        {t, "Before-After Blending", Self_Blend_mode::Soft_alpha, {"blending", "blending_mode", "soft_radius"}},
        {p, "Before-After Blending", Self_Blend_mode::Soft_maximum,
         {"blending", "blending_mode", "soft_radius_percent"}},
        {t, "Elsewhere", Self_Blend_mode::Alpha, {}},
    };
    // One set serves both nodes, since neither lists everything: `soft_radius` comes from the
    // terrain node and `soft_radius_percent` from the planet node, each only under a soft mode.
    // They share one type, so checking the union against `t` is enough.
    std::set<std::string> shown;
    for (const Case& c : cases) {
        // The mode stays on the node from one case to the next, which is why each case names the
        // one it needs.
        graph::node_as<Node_Heightmap_Rock>(c.node)->blending_mode = c.mode;
        EXPECT_EQ(rows(c.node, c.tab), c.expected) << (c.node == p ? "planet " : "terrain ") << c.tab;
        collect_rows(c.node, &shown);
    }
    expect_all_parameters_shown(t, shown);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Erosion, RockSelectsTheSpecializationOfItsRuleAndTheTerrainOrPlanetForm) {
    auto* terrain = make<Node_Heightmap_Rock>();
    auto* planet = make<Node_Heightmap_Rock>();
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(planet, nullptr);
    make_planet(head(&planet->node));
    // Terrain: USE_FLAT 0, USE_FOLLOW_GROUND 1, USE_SLOPE_ORIENTED 2; planet: the same rules' planet
    // forms, USE_FLAT_PLANET 4 to USE_SLOPE_ORIENTED_PLANET 6 (never a terrain variant such as USE_DIG).
    struct Case {
        Spawn_Rock_Orientation_Rule rule;
        u64 terrain_target, planet_target;
    };
    // Each planet target is the terrain target plus 4, for example Follow_ground with 1 and 5. The
    // rule picks the offset within a group and the link picks the group.
    const Case cases[] = {
        {Spawn_Rock_Orientation_Rule::Flat, 0, 4},
        {Spawn_Rock_Orientation_Rule::Follow_ground, 1, 5},
        {Spawn_Rock_Orientation_Rule::Slope_oriented, 2, 6},
    };
    for (const Case& c : cases) {
        terrain->orientation_rule = planet->orientation_rule = c.rule;
        // The target is recomputed only in the update; setting the rule alone would leave the
        // target of the previous case in place.
        for (Node_Heightmap_Rock* n : {terrain, planet}) n->node.node.vtable->update(head(&n->node));
        EXPECT_EQ(terrain->node.shaders_specialization_target, u128{c.terrain_target});
        EXPECT_EQ(planet->node.shaders_specialization_target, u128{c.planet_target});
    }
    // The default rule is Slope_oriented; a new node holds its target from its first update.
    auto* fresh = make<Node_Heightmap_Rock>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->node.shaders_specialization_target, u128{2});
    EXPECT_EQ(fresh->node.iterations_count, 2);

    // Unlinking the planet source turns the node back to the terrain form.
    planet->orientation_rule = Spawn_Rock_Orientation_Rule::Flat;
    // The input pin's own list leads back to the output pin that `make_planet` linked, so the
    // helper does not have to hand it out.
    graph::Input_Pin* base = planet->node.node.inputs[0];
    graph::unlink_pin(base->inputs()[0], base);
    // Rule and link change together, but the result tells them apart: Flat in planet form would be
    // 4, so 0 can only come from the terrain form.
    planet->node.node.vtable->update(head(&planet->node));
    EXPECT_EQ(planet->node.shaders_specialization_target, u128{0});
    EXPECT_TRUE(assertions().empty());
}

// ---- Micro Craters -----------------------------------------------------------------------------------

TEST_F(Node_Types_Erosion, MicroCratersRowsAndSpecializationFollowPlanetMode) {
    auto* terrain = make<Node_Heightmap_Micro_Craters>();
    auto* planet = make<Node_Heightmap_Micro_Craters>();
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(planet, nullptr);
    graph::Node* t = head(&terrain->node);
    graph::Node* p = head(&planet->node);
    make_planet(p);
    // Linking does not touch the target, so the planet node needs this update. The terrain node
    // already has its target from creation.
    p->vtable->update(p);
    EXPECT_EQ(terrain->node.shaders_specialization_target, u128{0});  // USE_TERRAIN
    EXPECT_EQ(planet->node.shaders_specialization_target, u128{1});   // USE_PLANET
    EXPECT_EQ(terrain->node.iterations_count, 1);  // every layer runs inside the one Main step

    const Rows main_tail = {"microcratersRange", "microcratersRadiusDistribution", "scale_from_mask",
                            "microcratersAgeRange", "microcratersMaskAge"};
    // The expected lists are built from a shared tail, which states that the grid row is the only
    // difference between the two forms on this tab.
    Rows terrain_main = {"seed", "grid_size"}, planet_main = {"seed", "grid_size_planet"};
    terrain_main.insert(terrain_main.end(), main_tail.begin(), main_tail.end());
    planet_main.insert(planet_main.end(), main_tail.begin(), main_tail.end());
    // Planet craters are neither flattened towards their site's ground nor limited by its drop.
    const Rows shape = {"microcratersDepth", "microcratersHeight", "microcratersBorderRange", "microcratersIrregularity",
                        "microcratersInnerSmoothness"};
    Rows terrain_shape = shape;
    terrain_shape.insert(terrain_shape.end(), {"microcratersGroundFlat", "microcratersMaxHeightDrop"});

    EXPECT_EQ(rows(t, "Main"), terrain_main);
    EXPECT_EQ(rows(p, "Main"), planet_main);
    EXPECT_EQ(rows(t, "Visibility"), (Rows{"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"}));
    EXPECT_EQ(rows(t, "Shape"), terrain_shape);
    EXPECT_EQ(rows(p, "Shape"), shape);
    // The soft mode has to be set before the rows are collected below, or neither soft radius row
    // would be in the set.
    terrain->blending_mode = planet->blending_mode = Self_Blend_mode::Soft_minimum;
    EXPECT_EQ(rows(t, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius"}));
    EXPECT_EQ(rows(p, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius_percent"}));
    std::set<std::string> shown;
    // The union of both nodes is needed here too: the grid and soft radius rows differ between the
    // forms, and the two ground rows of the Shape tab appear only for terrain.
    collect_rows(t, &shown);
    collect_rows(p, &shown);
    expect_all_parameters_shown(t, shown);
    EXPECT_TRUE(assertions().empty());
}

// ---- Faulting and Fast Erosion -----------------------------------------------------------------------

TEST_F(Node_Types_Erosion, FaultingAndFastErosionRunOneMainStepPerFaultOrOctave) {
    auto* faulting = make<Node_Heightmap_Faulting>();
    auto* fast = make<Node_Heightmap_Fast_Erosion>();
    ASSERT_NE(faulting, nullptr);
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(faulting->node.iterations_count, 1);
    EXPECT_EQ(fast->node.iterations_count, 5);
    struct Case {
        f64 iterations;
        i64 expected;
    };
    // 0.5 gives 1, where rounding ties to even would give 0, and -0.5 gives -1, so negative counts
    // pass through unchanged in sign. 1e30 is far beyond the i64 range and saturates.
    const Case cases[] = {{12.5, 13}, {99.4, 99}, {0.5, 1}, {-0.5, -1}, {1e30, std::numeric_limits<i64>::max()}};
    for (const Case& c : cases) {
        faulting->iterations = fast->iterations = graph::Integer{c.iterations};
        faulting->node.has_to_update = fast->node.has_to_update = false;
        for (Node* n : {&faulting->node, &fast->node}) {
            n->node.vtable->update(head(n));
            EXPECT_EQ(n->iterations_count, c.expected) << n->node.info->label << " " << c.iterations;
            EXPECT_TRUE(n->has_to_update) << n->node.info->label;
            // The target stays 0 for every count tried: the number of iterations does not select a
            // shader variant.
            EXPECT_EQ(n->shaders_specialization_target, u128{0});
        }
    }
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Erosion, FaultingAndFastErosionListTheirTabs) {
    auto* faulting = make<Node_Heightmap_Faulting>();
    auto* fast = make<Node_Heightmap_Fast_Erosion>();
    ASSERT_NE(faulting, nullptr);
    ASSERT_NE(fast, nullptr);
    graph::Node* f = head(&faulting->node);
    graph::Node* e = head(&fast->node);
    EXPECT_EQ(rows(f, "Main"),
              (Rows{"seed", "iterations", "warp_amplitude", "base_value", "intensity", "intensity_randomization"}));
    EXPECT_EQ(rows(f, "Positioning"),
              (Rows{"rotation", "rotation_randomization", "rotation_from_position", "width", "width_randomization",
                    "position", "position_randomization", "#curveData0", "path_scale", "shape_scale", "#curveData1",
                    "#curveData2"}));
    // Faulting's curves are spread over two tabs, 0 to 2 under Positioning and 3 here, which
    // together make the four that the curve test below expects.
    EXPECT_EQ(rows(f, "Mask"), (Rows{"#curveData3"}));
    EXPECT_EQ(rows(e, "Main"), (Rows{"iterations", "seed"}));
    EXPECT_EQ(rows(e, "Stroke details"),
              (Rows{"initial_size", "size_scale_per_iteration", "initial_intensity", "intensity_randomization",
                    "intensity_scale_per_iteration", "stroke_density", "stroke_density_scale_per_iteration",
                    "intensity_mask"}));
    EXPECT_EQ(rows(e, "Brush shape"),
              (Rows{"carving_shape", "length_shaping", "warp_amplitude", "rotation_randomization", "scale",
                    "scale_randomization", "width_scale", "width_scale_randomization"}));
    // One hard and one soft mode are enough here, because the expected rows come from
    // `is_soft_blend_mode` instead of a table. Soft_maximum must stay last: the mode left on the
    // nodes by this loop decides whether the collection after it finds `soft_radius`.
    for (Self_Blend_mode mode : {Self_Blend_mode::Alpha, Self_Blend_mode::Soft_maximum}) {
        faulting->blending_mode = fast->blending_mode = mode;
        const Rows expected = is_soft_blend_mode(mode) ? Rows{"blending", "blending_mode", "soft_radius"}
                                                       : Rows{"blending", "blending_mode"};
        EXPECT_EQ(rows(f, "Before-After Blending"), expected);
        EXPECT_EQ(rows(e, "Before-After Blending"), expected);
    }
    std::set<std::string> shown_f, shown_e;
    collect_rows(f, &shown_f);
    collect_rows(e, &shown_e);
    expect_all_parameters_shown(f, shown_f);
    expect_all_parameters_shown(e, shown_e);
    EXPECT_TRUE(assertions().empty());
}

// The curves of Faulting start from their presets, so a new fault is a straight step band.
TEST_F(Node_Types_Erosion, FaultingCurvesStartFromTheirPresets) {
    auto* faulting = make<Node_Heightmap_Faulting>();
    ASSERT_NE(faulting, nullptr);
    const auto& curves = faulting->node.curves;
    // Asserted because the loop indexes `expected`, which has four entries, by the curve's
    // position.
    ASSERT_EQ(curves.size(), 4u);
    const Ramp_type expected[] = {Ramp_type::Ramp_down, Ramp_type::All_halfway, Ramp_type::All_on,
                                  Ramp_type::Ramp_up_down};
    for (usize i = 0; i < curves.size(); ++i) {
        EXPECT_EQ(curves[i].default_, expected[i]) << curves[i].label;
        // Knowing the preset is not enough for a curve to be usable: its keys must already be
        // filled in on a new node, before anyone edits it.
        EXPECT_FALSE(curves[i].keys.empty()) << curves[i].label;
    }
}

}  // namespace
