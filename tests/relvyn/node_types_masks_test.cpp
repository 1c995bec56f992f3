// The procedures of the mask node types (sources Mask Height, Mask Delta, Mask Shape and Mask Noise
// with their background combining; modifiers Mask Adjust, Mask transform, Tile Mask, Blend Mask, Mask
// Filter, Denoise, Mask Edge Detect and Mask Splatter) and of Filter Crumbling, Shore and Slice
// Extract: the rows of each tab as the node's settings change, and what their updates hand the engine.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "node_types_fixture.h"
#include "nodes_fixture.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_filter_shore.h"
#include "relvyn/nodes/node_heightmap_slice_extract.h"
#include "relvyn/nodes/node_mask_adjust.h"
#include "relvyn/nodes/node_mask_blend.h"
#include "relvyn/nodes/node_mask_delta.h"
#include "relvyn/nodes/node_mask_denoise.h"
#include "relvyn/nodes/node_mask_edge_detect.h"
#include "relvyn/nodes/node_mask_filter.h"
#include "relvyn/nodes/node_mask_height.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_splatter.h"
#include "relvyn/nodes/node_mask_tileable.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_planet_mask_noise.h"
#include "relvyn/nodes/pins.h"

namespace {

using namespace nodes_test;
using namespace node_types_test;
using Rows = std::vector<std::string>;

// ---- The shared combining rows -------------------------------------------------------------------------

TEST(Node_Types_Masks_Combining, SmoothnessRowOnlyForTheSmoothOperators) {
    // The two expected lists differ by one row, and its place matters: the smoothness row sits
    // between the operation and the intensity. Comparing whole vectors checks the order as well as
    // the presence of the rows.
    const Rows without = {"input_mask_operation", "input_mask_intensity"};
    const Rows with = {"input_mask_operation", "input_mask_smoothness", "input_mask_intensity"};
    // The rows member is a reference to one of the two lists above, so those lists have to outlive
    // the table.
    struct Case {
        Mask_Blending op;
        const Rows& rows;
    };
    const Case cases[] = {
        {Mask_Blending::Alpha, without},        {Mask_Blending::Multiply, without},
        {Mask_Blending::Min, without},          {Mask_Blending::Smooth_Min, with},
        {Mask_Blending::Max, without},          {Mask_Blending::Smooth_Max, with},
        {Mask_Blending::Saturate_Add, without}, {Mask_Blending::Saturate_Sub, without},
    };
    for (const Case& c : cases) {
        // Starting from a list that already holds a row shows that the function appends and does
        // not clear or reorder what is there. For Smooth_Min the result is "before", then the
        // operation, smoothness and intensity rows, four in all.
        Rows rows = {"before"};
        append_mask_combining_rows(c.op, &rows);
        Rows expected = {"before"};
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        // The message operands are evaluated only when the comparison fails, so the name lookup
        // costs nothing on a passing run.
        EXPECT_EQ(rows, expected) << *core::enum_to_name(c.op);
    }
}

// ---- Fixture: the group's node types as registered ----------------------------------------------------

class Node_Types_Masks : public Nodes_Test {
protected:
    void SetUp() override {
        // This override replaces the base set-up, and gtest calls just the most derived one, so
        // without this call the base fixture would not be prepared before the catalogue is
        // touched.
        Nodes_Test::SetUp();
        // A planet type to link from; its own descriptor when it has one, else a stand-in with the
        // output the tests link.
        Node_Info stand_in;
        stand_in.output_pins = {texture_pin("Mask", "", "output_mask", texture_types({Texture_Type::Planet_Mask}))};
        catalogued("Node_Planet_Mask_Noise", std::move(stand_in));
    }

    // Asks the node again on each call, so a test can write a field and call this straight after
    // to see the new rows, with no update in between. A tab the type does not know is expected to
    // give an empty list.
    static Rows rows(graph::Node* node, std::string_view tab) { return graph::get_node_parameters(node, tab); }

    // Links a planet mask source into the node's input `index`, which makes the node a planet node.
    void make_planet(graph::Node* node, usize index) {
        // The ASSERT macros return from this helper alone, so after a failure here the calling
        // test carries on with a node that may still be a terrain one. They also force the helper
        // to return void.
        auto* planet = make<Node_Planet_Mask_Noise>();
        ASSERT_NE(planet, nullptr);
        graph::Output_Pin* out = nullptr;
        // Picks an output whose type mask shares a bit with Planet_Mask. The loop does not stop at
        // a match, so with several such outputs the last one is used. The cast relies on the pin's
        // info pointing at a Pin_Info.
        for (graph::Output_Pin* o : planet->node.node.outputs)
            if (reinterpret_cast<const Pin_Info*>(o->info)->texture_data_type &
                texture_types({Texture_Type::Planet_Mask}))
                out = o;
        ASSERT_NE(out, nullptr);
        // The caller must pass the index of an existing input that accepts a planet mask: the
        // tests here use 0 for Mask Adjust and Mask Edge Detect, and 2 for Mask Splatter.
        ASSERT_TRUE(graph::link_pin(&registry, out, node->inputs[index]).ok);
        // The link alone has to turn the node into a planet node; no update is run first. Nothing
        // here removes the link again, so a test must do its terrain checks before calling this
        // helper.
        ASSERT_TRUE(is_planet(node));
    }

    // Goes through the vtable so that the procedure registered for the node's type is the one
    // tested.
    static void run_update(graph::Node* node) { node->vtable->update(node); }
};

// ---- Mask sources: rows ---------------------------------------------------------------------------------

TEST_F(Node_Types_Masks, MaskSourcesShowTheCombiningRowsOnTheirCombiningTab) {
    auto* height = make<Node_Mask_Height>();
    auto* delta = make<Node_Mask_Delta>();
    auto* shape = make<Node_Mask_Shape>();
    auto* noise = make<Node_Mask_Noise>();
    ASSERT_TRUE(height && delta && shape && noise);
    struct Case {
        // The operator pointer leads into the record that the node pointer heads, so writing
        // through it changes the very field the rows procedure reads.
        graph::Node* node;
        Mask_Blending* op;
        std::string_view tab;        // the type's spelling
        std::string_view other_tab;  // the other spelling, which is no tab of the type
    };
    // Tab names are compared with their case. Mask Shape spells its tab with a small "m" in
    // "masks" while the other three use a capital, so a change of either spelling in a node type
    // has to be made here too.
    const Case cases[] = {
        {head(&height->node), &height->input_mask_operation, "Combining Masks", "Combining masks"},
        {head(&delta->node), &delta->input_mask_operation, "Combining Masks", "Combining masks"},
        {head(&shape->node), &shape->input_mask_operation, "Combining masks", "Combining Masks"},
        {head(&noise->node), &noise->input_mask_operation, "Combining Masks", "Combining masks"},
    };
    // The operator goes from Multiply to Smooth_Max and on to Saturate_Sub, so the smoothness row
    // must appear and then disappear again: the rows follow the current value and not the past
    // ones.
    for (const Case& c : cases) {
        const std::string label = c.node->info->label;
        EXPECT_EQ(*c.op, Mask_Blending::Multiply) << label;  // the default leaves the new mask as it is
        EXPECT_EQ(rows(c.node, c.tab), (Rows{"input_mask_operation", "input_mask_intensity"})) << label;
        *c.op = Mask_Blending::Smooth_Max;
        EXPECT_EQ(rows(c.node, c.tab), (Rows{"input_mask_operation", "input_mask_smoothness", "input_mask_intensity"}))
            << label;
        *c.op = Mask_Blending::Saturate_Sub;
        EXPECT_EQ(rows(c.node, c.tab), (Rows{"input_mask_operation", "input_mask_intensity"})) << label;
        EXPECT_TRUE(rows(c.node, c.other_tab).empty()) << label;
        EXPECT_TRUE(rows(c.node, "Nope").empty()) << label;
        // The three combining fields end the record, in this order.
        const auto fields = c.node->info->parameter_name_map;
        // The positions are counted from the end because the types have records of different
        // lengths. With 12 parameters, for example, the three fields must stand at indices 9, 10
        // and 11.
        const usize n = c.node->info->parameter_count;
        EXPECT_EQ(fields.at("input_mask_operation"), n - 3) << label;
        EXPECT_EQ(fields.at("input_mask_smoothness"), n - 2) << label;
        EXPECT_EQ(fields.at("input_mask_intensity"), n - 1) << label;
    }
    // Both nodes still have Saturate_Sub set from the loop, which must not affect their Main tab.
    // Mask Delta has the same rows as Mask Height without offset_by_water.
    EXPECT_EQ(rows(head(&height->node), "Main"), (Rows{"in_range", "offset_by_water", "#curveData0"}));
    EXPECT_EQ(rows(head(&delta->node), "Main"), (Rows{"in_range", "#curveData0"}));
}

TEST_F(Node_Types_Masks, MaskShapeRowsFollowTheShapeAndTheMasking) {
    auto* n = make<Node_Mask_Shape>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    // The lists differ by inner_width alone, which comes right after width when it is shown. The
    // rows from shape_type on keep their order for all the shapes tried below.
    const Rows with_inner = {"position",   "rotation",    "scale",       "width",         "inner_width",
                             "shape_type", "#curveData0", "#curveData2", "warp_amplitude"};
    const Rows without_inner = {"position",   "rotation",    "scale",       "width",
                                "shape_type", "#curveData0", "#curveData2", "warp_amplitude"};
    struct Case {
        Shape_type shape;
        bool inner;
    };
    // Ramp and Crescent are the shapes without an inner width. Crest keeps it, so the two similar
    // names must not be mixed up.
    const Case cases[] = {{Shape_type::Cone, true},  {Shape_type::Hemisphere, true}, {Shape_type::Pyramid, true},
                          {Shape_type::Ramp, false}, {Shape_type::Crescent, false},  {Shape_type::Crest, true}};
    for (const Case& c : cases) {
        n->shape_type = c.shape;
        EXPECT_EQ(rows(g, "Main"), c.inner ? with_inner : without_inner) << *core::enum_to_name(c.shape);
    }
    // None leaves just the selector, so that masking can still be switched on; the other four
    // kinds share one list. The shape is still Crest from the loop above, which has no bearing on
    // this tab.
    for (Shape_masking_type m : {Shape_masking_type::None, Shape_masking_type::Square, Shape_masking_type::Round,
                                 Shape_masking_type::Horizontal, Shape_masking_type::Vertical}) {
        n->shape_masking_type = m;
        const Rows expected = m == Shape_masking_type::None
                                  ? Rows{"shape_masking_type"}
                                  : Rows{"shape_masking_type", "masking_amplitude", "#curveData1"};
        EXPECT_EQ(rows(g, "Masking"), expected) << *core::enum_to_name(m);
    }
    // The pivot is on no tab; every other parameter shows somewhere.
    std::set<std::string> shown;
    // These three settings open every conditional row at once: Round brings masking_amplitude,
    // Smooth_Min brings input_mask_smoothness and Cone brings inner_width. A single collecting
    // pass is then enough.
    n->shape_masking_type = Shape_masking_type::Round;
    n->input_mask_operation = Mask_Blending::Smooth_Min;
    n->shape_type = Shape_type::Cone;
    collect_rows(g, &shown);
    // The comparison works both ways: a parameter that has no row fails, and so does
    // rotation_pivot if it ever gets one. A new parameter of this type therefore needs a row on
    // some tab.
    for (const auto& [name, index] : g->info->parameter_name_map)
        EXPECT_EQ(shown.contains(name), name != "rotation_pivot") << name;
}

TEST_F(Node_Types_Masks, MaskNoiseRowsFollowTheNoiseKindsAndTheQuantization) {
    auto* n = make<Node_Mask_Noise>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    // Unlike Mask Shape, this type does show its rotation pivot.
    EXPECT_EQ(rows(g, "Main"), (Rows{"position", "rotation", "rotation_pivot", "scale", "anisotropy",
                                     "amplitude_modulation", "warp_amplitude"}));
    struct Case {
        Noise_type_primary primary;
        Noise_type_secondary secondary;
        Rows rows;
    };
    // These rows close the Noise tab whichever two noise kinds are chosen, so they are kept out of
    // the table.
    const Rows tail = {"roughness", "roughness_modulation", "#curveData0"};
    // Takes the list by value, so the tail is added to a copy that is then handed back.
    auto with_tail = [&](Rows r) {
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    // The two kinds add rows independently. After noise_type_1, Voronoi adds its distance and
    // result rows, Extended_Polka_Dots and Spiked add voronoi_ramp, and Perlin and Cubist add
    // nothing. After noise_type_2, Ridge, Multifractal and Natural add the two blending_ramp rows.
    // Voronoi with Billow thus gives 3 + 2 + 2 + 0 + 3 = 10 rows, and Spiked with Multifractal 3 +
    // 1 + 2 + 2 + 3 = 11.
    const Case cases[] = {
        {Noise_type_primary::Perlin, Noise_type_secondary::Fractional_brownian_motion,
         with_tail({"seed", "octaves", "noise_type_1", "#curveData1", "noise_type_2"})},
        {Noise_type_primary::Voronoi, Noise_type_secondary::Billow,
         with_tail({"seed", "octaves", "noise_type_1", "voronoi_distance_type", "voronoi_result", "#curveData1",
                    "noise_type_2"})},
        {Noise_type_primary::Extended_Polka_Dots, Noise_type_secondary::Ridge,
         with_tail({"seed", "octaves", "noise_type_1", "voronoi_ramp", "#curveData1", "noise_type_2", "blending_ramp",
                    "blending_ramp_modulation"})},
        {Noise_type_primary::Spiked, Noise_type_secondary::Multifractal,
         with_tail({"seed", "octaves", "noise_type_1", "voronoi_ramp", "#curveData1", "noise_type_2", "blending_ramp",
                    "blending_ramp_modulation"})},
        {Noise_type_primary::Cubist, Noise_type_secondary::Natural,
         with_tail({"seed", "octaves", "noise_type_1", "#curveData1", "noise_type_2", "blending_ramp",
                    "blending_ramp_modulation"})},
    };
    for (const Case& c : cases) {
        n->noise_type_1 = c.primary;
        n->noise_type_2 = c.secondary;
        EXPECT_EQ(rows(g, "Noise"), c.rows)
            << *core::enum_to_name(c.primary) << " " << *core::enum_to_name(c.secondary);
    }
    // Quantizing is off by default. Its switch stays visible, and the two rows that depend on it
    // follow it once it is on.
    EXPECT_EQ(rows(g, "Postprocess"), (Rows{"#curveData2", "quantize"}));
    n->quantize = true;
    EXPECT_EQ(rows(g, "Postprocess"), (Rows{"#curveData2", "quantize", "quantize_levels", "quantize_adjust"}));
}

// ---- Mask modifiers: rows -------------------------------------------------------------------------------

TEST_F(Node_Types_Masks, BlendMaskShowsSmoothnessAndRangesOnlyWhenTheyAreRead) {
    auto* n = make<Node_Mask_Blend>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    struct Case {
        Mask_Blending mode;
        bool a, b;
        Rows rows;
    };
    // Three separate choices build the list: a smooth mode puts soft_radius after blend_mode, and
    // each adjust switch puts its range and curve right behind itself. With Smooth_Max and A
    // alone, inputA_range and #curveData0 stand between adjust_A and adjust_B. The switches stay
    // visible when they are off.
    const Case cases[] = {
        {Mask_Blending::Alpha, false, false, {"blend_mode", "blend_intensity", "#curveData2", "adjust_A", "adjust_B"}},
        {Mask_Blending::Smooth_Min,
         false,
         false,
         {"blend_mode", "soft_radius", "blend_intensity", "#curveData2", "adjust_A", "adjust_B"}},
        {Mask_Blending::Smooth_Max,
         true,
         false,
         {"blend_mode", "soft_radius", "blend_intensity", "#curveData2", "adjust_A", "inputA_range", "#curveData0",
          "adjust_B"}},
        {Mask_Blending::Max,
         false,
         true,
         {"blend_mode", "blend_intensity", "#curveData2", "adjust_A", "adjust_B", "inputB_range", "#curveData1"}},
        {Mask_Blending::Multiply,
         true,
         true,
         {"blend_mode", "blend_intensity", "#curveData2", "adjust_A", "inputA_range", "#curveData0", "adjust_B",
          "inputB_range", "#curveData1"}},
    };
    for (const Case& c : cases) {
        // All three fields are written for each case, so nothing carries over from the one before.
        n->blend_mode = c.mode;
        n->adjust_A = c.a;
        n->adjust_B = c.b;
        EXPECT_EQ(rows(g, "Main"), c.rows) << *core::enum_to_name(c.mode) << " " << c.a << c.b;
    }
    EXPECT_TRUE(rows(g, "Border").empty());
}

TEST_F(Node_Types_Masks, ModifiersWithFixedRows) {
    auto* transform = make<Node_Mask_Transform>();
    auto* tile = make<Node_Mask_Tileable>();
    auto* filter = make<Node_Mask_Filter>();
    auto* denoise = make<Node_Mask_Denoise>();
    auto* edge = make<Node_Mask_Edge_Detect>();
    ASSERT_TRUE(transform && tile && filter && denoise && edge);
    struct Case {
        graph::Node* node;
        std::string_view tab;
        Rows rows;
    };
    const Rows filter_rows = {"mask_filter_type", "radius", "intensity", "post_blur_radius"};
    // An empty list means that the type has no such tab. The "main" entry of Denoise shows that a
    // name differing just in case does not match.
    const Case cases[] = {
        {head(&transform->node),
         "Main",
         {"position", "rotation", "rotation_pivot", "scale", "warp_amplitude", "#curveData0", "offset"}},
        {head(&transform->node), "Border", {"in_width", "out_width", "flip_h", "flip_v", "mirror_h", "mirror_v"}},
        {head(&transform->node), "Masking", {}},
        {head(&tile->node),
         "Main",
         {"#curveData0", "tileable_horizontal", "tileable_vertical", "tileable_blend_distance", "tileable_blend_mode"}},
        {head(&tile->node), "Border", {}},
        // Mask Filter has no tabs: every tab name gets its four rows.
        {head(&filter->node), "Main", filter_rows},
        {head(&filter->node), "", filter_rows},
        {head(&filter->node), "Anything", filter_rows},
        {head(&denoise->node), "Main", {"sigma", "threshold"}},
        {head(&denoise->node), "main", {}},
        {head(&edge->node), "Main", {"sharpness", "center"}},
        {head(&edge->node), "Other", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(c.node, c.tab), c.rows) << c.node->info->label << " / " << c.tab;
    // The empty tab list goes with the three Mask Filter cases above: with no tabs declared, the
    // rows procedure has to answer whatever name it is given, the empty one included.
    EXPECT_TRUE(filter->node.node.info->tabs.empty());
}

TEST_F(Node_Types_Masks, MaskAdjustRowsAndUpdateFollowThePlanetMode) {
    auto* n = make<Node_Mask_Adjust>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    Node* t = &n->node;

    // The terrain half has to come first, since the planet link made further down stays for the
    // rest of the test.
    EXPECT_EQ(rows(g, "Main"), (Rows{"#curveData0", "#equalizer"}));
    n->blending_mode = Self_Blend_mode::Minimum;
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode"}));
    n->blending_mode = Self_Blend_mode::Soft_alpha;
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius"}));
    // Rows are computed on request, but the shader variant, the level limit and the equalizer
    // state are written by the update, so it must run before they are read.
    run_update(g);
    EXPECT_EQ(t->shaders_specialization_target, u128{0});
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_1024m);
    EXPECT_TRUE(t->equalizer.active);
    EXPECT_FALSE(t->equalizer.planet);
    EXPECT_EQ(t->equalizer.label, "Frequencies");

    make_planet(g, 0);
    // On a planet the equalizer loses its row, and the soft blending modes show
    // soft_radius_percent in place of soft_radius. The hard modes show neither.
    EXPECT_EQ(rows(g, "Main"), (Rows{"#curveData0"}));
    for (Self_Blend_mode m :
         {Self_Blend_mode::Soft_alpha, Self_Blend_mode::Soft_minimum, Self_Blend_mode::Soft_maximum}) {
        n->blending_mode = m;
        EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius_percent"}));
    }
    n->blending_mode = Self_Blend_mode::Alpha;
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode"}));
    // The update is run again after the link so that the variant moves from 0 to 1 and the
    // equalizer is marked as planet; the level limit stays the same in both modes.
    run_update(g);
    EXPECT_EQ(t->shaders_specialization_target, u128{1});
    EXPECT_TRUE(t->equalizer.planet);
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_1024m);
}

TEST_F(Node_Types_Masks, MaskEdgeDetectPicksItsVariantByPlanetMode) {
    auto* n = make<Node_Mask_Edge_Detect>();
    ASSERT_NE(n, nullptr);
    run_update(head(&n->node));
    EXPECT_EQ(n->node.shaders_specialization_target, u128{0});
    // Here the planet variant is 1 and the terrain variant 0. Mask Splatter numbers them the other
    // way round, so the numbers cannot be shared between types.
    make_planet(head(&n->node), 0);
    run_update(head(&n->node));
    EXPECT_EQ(n->node.shaders_specialization_target, u128{1});
}

TEST_F(Node_Types_Masks, MaskSplatterRowsAndUpdate) {
    auto* n = make<Node_Mask_Splatter>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    Node* t = &n->node;

    EXPECT_EQ(rows(g, "Main"),
              (Rows{"shape_type", "inner_width", "#curveData0", "seed", "grid_size", "iterations", "warp_amplitude"}));
    // Input replaces inner_width with the two atlas rows; the rest of the list is unchanged.
    n->shape_type = Shape_type_extended::Input;
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "atlas_size", "atlas_addressing_chaos", "#curveData0", "seed",
                                     "grid_size", "iterations", "warp_amplitude"}));
    EXPECT_EQ(rows(g, "Orientation"), (Rows{"rotation_range", "flip_randomization"}));
    EXPECT_EQ(rows(g, "Size"),
              (Rows{"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range"}));
    // The height offset raises planet elements only: hidden on a terrain.
    EXPECT_EQ(rows(g, "Position"), (Rows{"position_randomization"}));
    EXPECT_EQ(rows(g, "Visibility"),
              (Rows{"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"}));
    EXPECT_TRUE(rows(g, "Shape").empty());

    // One Main run per layer, rounded halves away from zero; the terrain variant is the second.
    struct Case {
        f64 layers;
        i64 expected;
    };
    // The count is stored as a floating-point value and converted in the update. 2.5 gives 3, 2.49
    // gives 2 and -1.5 gives -2, so a negative count is passed on and not raised to zero. A value
    // too large for the integer type stops at its maximum, and NaN becomes its minimum; a plain
    // C++ cast would leave both undefined.
    const Case cases[] = {{1, 1},
                          {2.5, 3},
                          {2.49, 2},
                          {-1.5, -2},
                          {1e300, std::numeric_limits<i64>::max()},
                          {std::numeric_limits<f64>::quiet_NaN(), std::numeric_limits<i64>::min()}};
    for (const Case& c : cases) {
        n->iterations = graph::Integer{c.layers};
        run_update(g);
        EXPECT_EQ(t->iterations_count, c.expected) << c.layers;
        EXPECT_EQ(t->shaders_specialization_target, u128{1});
    }

    // On a planet: the planet grid row and the first variant.
    make_planet(g, 2);  // "Base Mask"
    // Leaving Input brings inner_width back, so the one difference from the terrain list is
    // grid_size_planet standing where grid_size stood.
    n->shape_type = Shape_type_extended::Cone;
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "inner_width", "#curveData0", "seed", "grid_size_planet",
                                     "iterations", "warp_amplitude"}));
    EXPECT_EQ(rows(g, "Position"), (Rows{"position_randomization", "height_offset"}));
    // The loop above ended with NaN in this field, so a usable count is set before the next
    // update.
    n->iterations = graph::Integer{4};
    run_update(g);
    EXPECT_EQ(t->shaders_specialization_target, u128{0});
    EXPECT_EQ(t->iterations_count, 4);
}

// ---- Filters --------------------------------------------------------------------------------------------

TEST_F(Node_Types_Masks, CrumblingRowsAndPhysicsSteps) {
    auto* n = make<Node_Filter_Crumbling>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    EXPECT_EQ(rows(g, "Main"), (Rows{"iterations", "seed", "amount", "spawn_angle", "debris_min_max"}));
    EXPECT_EQ(rows(g, "Shape"),
              (Rows{"rock_style", "variation", "dig_intensity", "dig_offset", "fill_intensity", "fill_offset"}));
    EXPECT_EQ(rows(g, "Motion"), (Rows{"inertia_range", "friction_range", "initial_impulse_range"}));
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode"}));
    // The default mode has no soft radius; switching to a soft one adds the row at the end.
    n->blending_mode = Self_Blend_mode::Soft_maximum;
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius"}));
    EXPECT_EQ(rows(g, "Mask"), (Rows{"#curveData0", "max_mask_dig", "#curveData1", "max_mask_fill"}));

    EXPECT_EQ(n->node.iterations_count, 90);  // the default, set by the update `new_node` runs
    // A half is rounded away from zero here too, so 12.5 becomes 13 steps.
    n->iterations = graph::Integer{12.5};
    run_update(g);
    EXPECT_EQ(n->node.iterations_count, 13);
    // Neither the level limit nor the equalizer is used.
    EXPECT_EQ(n->node.mip_limit, MIP_Accuracy::max);
    EXPECT_FALSE(n->node.equalizer.active);
}

TEST_F(Node_Types_Masks, CrumblingAnnouncesItsDoubleBufferedOwnTexture) {
    // The message is printed while the node is being created, so capturing has to start before
    // make.
    testing::internal::CaptureStdout();
    auto* n = make<Node_Filter_Crumbling>();
    // Capturing ends before the null check, because a failed ASSERT leaves the test at once and
    // would otherwise keep standard output redirected.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(n, nullptr);
    // The whole captured text is compared, with its double space and final newline, so any other
    // output during creation fails the test as well.
    EXPECT_EQ(printed, "Output texture  occupancy is double buffered in node Filter Crumbling\n");
}

TEST_F(Node_Types_Masks, ShoreRowsAndSandSimulationSetUp) {
    auto* n = make<Node_Filter_Shore>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    Node* t = &n->node;
    EXPECT_EQ(rows(g, "Main"), (Rows{"shore_intensity", "shore_intensity_modulation"}));
    EXPECT_EQ(rows(g, "Seashore"), (Rows{"seashore_distance", "seashore_modulation", "#curveData0"}));
    EXPECT_EQ(rows(g, "Nearshore"), (Rows{"nearshore_distance", "nearshore_modulation", "#curveData1"}));
    // Two of these rows drive the engine settings checked below: min_mip becomes the node's level
    // limit and iterations its step count.
    EXPECT_EQ(rows(g, "Sand"),
              (Rows{"sand_amount", "min_mip", "#equalizer", "iterations", "slope_limit_sand", "#curveData4"}));
    EXPECT_EQ(rows(g, "Mask"), (Rows{"#curveData2", "mask_max_sand", "#curveData3"}));
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode"}));
    n->blending_mode = Self_Blend_mode::Soft_minimum;
    EXPECT_EQ(rows(g, "Before-After Blending"), (Rows{"blending", "blending_mode", "soft_radius"}));

    // After creation: the defaults' level and step count, the equalizer shown.
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_4m);
    EXPECT_EQ(t->iterations_count, 350);
    EXPECT_TRUE(t->equalizer.active);
    EXPECT_EQ(t->equalizer.label, "Frequencies");
    // Both values differ from the defaults, so the checks show that the update copies them: the
    // limit goes from _4m to _16m, and 7.5 steps become 8.
    n->min_mip = MIP_Accuracy::_16m;
    n->iterations = graph::Integer{7.5};
    run_update(g);
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::_16m);
    EXPECT_EQ(t->iterations_count, 8);
    // Having seen the edits, the update leaves the node waiting to run, with its queue index at
    // -1.
    EXPECT_TRUE(t->has_to_update);
    EXPECT_EQ(t->shaders_current_queue_index, -1);

    // The Pre stage floods once per level at level 0; the sand flows level by level.
    EXPECT_EQ(t->all_shaders_data.at(ShaderStage::Pre).execution_type, Stage_execution_type::Iterate_mip_times);
    EXPECT_EQ(t->all_shaders_data.at(ShaderStage::Main).execution_type, Stage_execution_type::Iterate_per_mip);
    EXPECT_EQ(t->all_shaders_data.at(ShaderStage::PreSecondary).execution_type,
              Stage_execution_type::Iterate_on_all_mips);
}

TEST_F(Node_Types_Masks, SliceExtractRowsAndCommonSetUp) {
    auto* n = make<Node_Heightmap_Slice_Extract>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    EXPECT_EQ(rows(g, "Main"), (Rows{"slice_selection", "offset", "warp_amplitude"}));
    EXPECT_EQ(rows(g, "Inner"), (Rows{"inner_distance_from_mask", "inner_height_scale", "#curveData0"}));
    EXPECT_EQ(rows(g, "Outer"), (Rows{"outer_distance_from_mask", "outer_height_scale", "#curveData1"}));
    // "Sand" is a tab of the Shore filter; this type must not answer to it.
    EXPECT_TRUE(rows(g, "Sand").empty());
    // Its init is the common one: stages, textures and a single Main run.
    Node* t = &n->node;
    EXPECT_EQ(t->iterations_count, 1);
    EXPECT_EQ(t->mip_limit, MIP_Accuracy::max);
    // There is an entry for each of six stages even when a stage has no shaders: Main can be
    // looked up here and holds an empty list, while Pre holds three.
    EXPECT_EQ(t->all_shaders_data.size(), 6u);
    EXPECT_EQ(t->all_shaders_data.at(ShaderStage::Pre).shaders.size(), 3u);
    EXPECT_TRUE(t->all_shaders_data.at(ShaderStage::Main).shaders.empty());
    // This check stops the test before the first element of an empty list could be read.
    ASSERT_FALSE(t->textureData.empty());
    EXPECT_EQ(t->textureData[0].internal_name, "landmass_mask");
    EXPECT_EQ(t->textureData[0].internal_name_idx1, "landmass_mask_1");
}

// ---- All of the group --------------------------------------------------------------------------------

// The updates of their own still run the common change detection: an edited parameter re-queues the node.
TEST_F(Node_Types_Masks, OwnUpdatesStillRequeueOnChange) {
    auto* adjust = make<Node_Mask_Adjust>();
    auto* tile = make<Node_Mask_Tileable>();
    auto* edge = make<Node_Mask_Edge_Detect>();
    auto* splatter = make<Node_Mask_Splatter>();
    auto* crumbling = make<Node_Filter_Crumbling>();
    auto* shore = make<Node_Filter_Shore>();
    auto* height = make<Node_Mask_Height>();
    ASSERT_TRUE(adjust && tile && edge && splatter && crumbling && shore && height);
    // The field pointer leads into the record of the same node. It has one type for the whole
    // table, so the parameter picked for each node has to be an f64.
    struct Case {
        Node* node;
        f64* field;
    };
    const Case cases[] = {
        {&adjust->node, &adjust->blending},
        {&tile->node, &tile->tileable_blend_distance},
        {&edge->node, &edge->center},
        {&splatter->node, &splatter->seed},
        {&crumbling->node, &crumbling->amount},
        {&shore->node, &shore->sand_amount},
        {&height->node, &height->input_mask_intensity},
    };
    for (const Case& c : cases) {
        const std::string label = c.node->node.info->label;
        // Puts the node by hand in the state of one that is already being worked on. The index 2
        // is just a value that differs from -1, so that a reset would show.
        c.node->has_to_update = false;
        c.node->shaders_current_queue_index = 2;
        // Nothing has been edited yet, so this update must leave both values alone. Without this
        // step, an update that re-queued the node every time would pass the test too.
        run_update(head(c.node));
        EXPECT_FALSE(c.node->has_to_update) << label;
        EXPECT_EQ(c.node->shaders_current_queue_index, 2) << label;
        *c.field += 1;
        // With the field raised by 1, the same call must now set the flag and send the index from
        // 2 back to -1.
        run_update(head(c.node));
        EXPECT_TRUE(c.node->has_to_update) << label;
        EXPECT_EQ(c.node->shaders_current_queue_index, -1) << label;
    }
}

// Procedures of one type handed a node of another type report it and touch nothing.
TEST_F(Node_Types_Masks, ProceduresRefuseANodeOfAnotherType) {
    auto* shape = make<Node_Mask_Shape>();
    auto* splatter = make<Node_Mask_Splatter>();
    ASSERT_TRUE(shape && splatter);
    // The procedures are taken from real nodes so that each can be called with the other's node, a
    // mix that run_update cannot make because it uses the node's own vtable.
    const graph::Node_Vtable* shape_procs = shape->node.node.vtable;
    const graph::Node_Vtable* splatter_procs = splatter->node.node.vtable;
    const i64 layers = splatter->node.iterations_count;

    Rows out;
    // "Main" is a tab of both types, so the empty result comes from the type check and not from an
    // unknown tab name.
    shape_procs->get_parameters(head(&splatter->node), "Main", &out);
    EXPECT_TRUE(out.empty());
    // The list of reports grows through the test, hence one entry here and two at the end. Each
    // report names the type that owns the procedure, not the type of the node it was given.
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_NE(assertions()[0].find("Node_Mask_Shape"), std::string::npos);

    // The 5 is a marker: if the splatter update went ahead on this node, it would write its own
    // count over it.
    shape->node.iterations_count = 5;
    splatter_procs->update(head(&shape->node));
    EXPECT_EQ(shape->node.iterations_count, 5);
    EXPECT_EQ(splatter->node.iterations_count, layers);
    ASSERT_EQ(assertions().size(), 2u);
    EXPECT_NE(assertions()[1].find("Node_Mask_Splatter"), std::string::npos);
}

// Every parameter of every type of the group shows on some tab in some configuration (Mask Shape, whose
// pivot is on no tab, is checked above); every row names a parameter or a pseudo-row.
TEST_F(Node_Types_Masks, EveryParameterShowsSomewhere) {
    // Collects the rows of the node as created, then again after each configuration, all into one
    // set. The configurations run in order and are not undone, so a later one builds on the
    // settings of those before it.
    auto check = [&](graph::Node* node, const std::vector<std::function<void()>>& configurations) {
        std::set<std::string> shown;
        collect_rows(node, &shown);
        for (const auto& configure : configurations) {
            configure();
            collect_rows(node, &shown);
        }
        // Parameters are looked up among the rows seen, so a new parameter without a row fails
        // here with its name and the label of its type.
        for (const auto& [name, index] : node->info->parameter_name_map) {
            EXPECT_TRUE(shown.contains(name)) << node->info->label << ": " << name << " is on no tab";
        }
    };
    auto* height = make<Node_Mask_Height>();
    auto* delta = make<Node_Mask_Delta>();
    auto* noise = make<Node_Mask_Noise>();
    auto* adjust = make<Node_Mask_Adjust>();
    auto* transform = make<Node_Mask_Transform>();
    auto* tile = make<Node_Mask_Tileable>();
    auto* blend = make<Node_Mask_Blend>();
    auto* filter = make<Node_Mask_Filter>();
    auto* denoise = make<Node_Mask_Denoise>();
    auto* edge = make<Node_Mask_Edge_Detect>();
    auto* splatter = make<Node_Mask_Splatter>();
    auto* crumbling = make<Node_Filter_Crumbling>();
    auto* shore = make<Node_Filter_Shore>();
    auto* slice = make<Node_Heightmap_Slice_Extract>();
    ASSERT_TRUE(height && delta && noise && adjust && transform && tile && blend && filter && denoise && edge &&
                splatter && crumbling && shore && slice);
    check(head(&height->node), {[&] { height->input_mask_operation = Mask_Blending::Smooth_Min; }});
    check(head(&delta->node), {[&] { delta->input_mask_operation = Mask_Blending::Smooth_Max; }});
    // Two configurations are needed because one primary kind cannot show all the rows: Voronoi
    // gives the distance and result rows, and Spiked gives voronoi_ramp. Ridge and the quantizing
    // from the first remain set during the second.
    check(head(&noise->node), {[&] {
                                   noise->input_mask_operation = Mask_Blending::Smooth_Min;
                                   noise->quantize = true;
                                   noise->noise_type_1 = Noise_type_primary::Voronoi;
                                   noise->noise_type_2 = Noise_type_secondary::Ridge;
                               },
                               [&] { noise->noise_type_1 = Noise_type_primary::Spiked; }});
    // The order matters: soft_radius is shown on a terrain and soft_radius_percent on a planet,
    // and the link cannot be taken back. The soft mode set first still holds when the planet rows
    // are collected.
    check(head(&adjust->node),
          {[&] { adjust->blending_mode = Self_Blend_mode::Soft_alpha; }, [&] { make_planet(head(&adjust->node), 0); }});
    // An empty list of configurations means that the rows of the freshly created node must already
    // cover all its parameters.
    check(head(&transform->node), {});
    check(head(&tile->node), {});
    check(head(&blend->node), {[&] {
              blend->blend_mode = Mask_Blending::Smooth_Min;
              blend->adjust_A = blend->adjust_B = true;
          }});
    check(head(&filter->node), {});
    check(head(&denoise->node), {});
    check(head(&edge->node), {});
    // The node as created covers inner_width and grid_size, Input adds the two atlas rows, and the
    // planet link adds grid_size_planet and height_offset.
    check(head(&splatter->node),
          {[&] { splatter->shape_type = Shape_type_extended::Input; }, [&] { make_planet(head(&splatter->node), 2); }});
    check(head(&crumbling->node), {[&] { crumbling->blending_mode = Self_Blend_mode::Soft_alpha; }});
    check(head(&shore->node), {[&] { shore->blending_mode = Self_Blend_mode::Soft_alpha; }});
    check(head(&slice->node), {});
}

}  // namespace
