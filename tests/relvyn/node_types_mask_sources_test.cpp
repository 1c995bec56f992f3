// The CPU side of the mask sources (Curvature, Cavity, Occlusion, Slope, Orientation, Shadow,
// Propagation) and the colour nodes (Colorize, Color Adjust, Color Mix, Tile Color, Color Splatter):
// the parameter rows each tab shows and what they depend on, the band set-up of the multi-scale
// masks' equalizer, the technique variants chosen from the planet mode, and the step and layer
// counts taken from the iteration fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nodes_fixture.h"
#include "relvyn/nodes/node_color_adjust.h"
#include "relvyn/nodes/node_color_colorize.h"
#include "relvyn/nodes/node_color_mix.h"
#include "relvyn/nodes/node_color_splatter.h"
#include "relvyn/nodes/node_color_tileable.h"
#include "relvyn/nodes/node_mask_cavity.h"
#include "relvyn/nodes/node_mask_curvature.h"
#include "relvyn/nodes/node_mask_occlusion.h"
#include "relvyn/nodes/node_mask_orientation.h"
#include "relvyn/nodes/node_mask_propagation.h"
#include "relvyn/nodes/node_mask_shadow.h"
#include "relvyn/nodes/node_mask_slope.h"

namespace {

using namespace nodes_test;
using Rows = std::vector<std::string>;

// Fixture for tests that treat nodes in two ways: as plain `graph::Node` pointers picked from a
// list of types, with fields found by name, or as typed records whose members are set directly.
// Writing a field runs nothing by itself. State worked out by a node's update (equalizer, variant,
// counts) therefore needs a call to `update` before it is checked, while the rows of a tab follow
// the fields at once.
class Node_Types_Mask_Sources : public Nodes_Test {
protected:
    // Keeps the order the node gives, so comparing the result with an expected list checks the
    // panel order as well as the set of rows.
    Rows rows(graph::Node* n, std::string_view tab) { return graph::get_node_parameters(n, tab); }

    // A field of a node's record, found through its parameter descriptor.
    template <class V>
    V* field(graph::Node* n, const std::string& name) {
        // The map gives an index, which `get_parameter_info` turns into the descriptor. An unknown
        // name is reported with `ADD_FAILURE` and a null result, because the fatal `ASSERT_`
        // macros need a function that returns void.
        const auto found = n->info->parameter_name_map.find(name);
        if (found == n->info->parameter_name_map.end()) {
            ADD_FAILURE() << n->info->label << " has no parameter " << name;
            return nullptr;
        }
        // The descriptor holds the field's type and its byte offset, which is what lets one test
        // body reach the same field in several node types.
        const graph::Parameter_Info* p = graph::get_parameter_info(n, found->second);
        // `V` must be the exact stored type, since the cast below reinterprets the bytes and
        // converts nothing. Asking for `f64` where the field is a `Mask_Blending` has to show up
        // as a failure here.
        EXPECT_EQ(p->default_.type, core::type_of<V>()) << name;
        // The offset counts bytes from the start of the `graph::Node`, hence the step through
        // `u8*` before adding it.
        return reinterpret_cast<V*>(reinterpret_cast<u8*>(n) + p->offset);
    }

    // Runs the type's own update procedure directly on this node, so a test decides exactly when
    // changed fields and links are taken in.
    void update(graph::Node* n) { n->vtable->update(n); }

    // A refused link is a fatal failure, but `ASSERT_TRUE` returns from this helper alone; the
    // calling test goes on to its next line.
    void link(graph::Output_Pin* o, graph::Input_Pin* i) { ASSERT_TRUE(graph::link_pin(&registry, o, i).ok); }

    // A planet mask: Planet Noise into a Mask Curvature, whose output then carries planet data.
    graph::Node* planet_mask() {
        graph::Node* noise = make(core::type_of<Node_Planet_Heightmap_Noise>());
        graph::Node* mask = make(core::type_of<Node_Mask_Curvature>());
        // Non-fatal check followed by a null return: the function has a result, so it cannot use
        // `ASSERT_TRUE`. Callers test the pointer themselves before they use its pins.
        EXPECT_TRUE(noise && mask);
        if (!noise || !mask) return nullptr;
        link(noise->outputs[0], mask->inputs[0]);
        return mask;
    }

    // A run that completed: the engine's part of the flags, so that a re-run shows.
    static void complete_run(Node* n) {
        // Both values must differ from what an update writes when it asks for a re-run (`true` and
        // -1). The 3 serves as a marker: still 3 after an update means the run was left alone, -1
        // means it was restarted.
        n->has_to_update = false;
        n->shaders_current_queue_index = 3;
    }
};

// The types that share the mask combining fields. A type added here must have
// `input_mask_operation`, start with Multiply, and show the same rows on "Combining Masks".
const core::Type MASK_SOURCES[] = {
    core::type_of<Node_Mask_Curvature>(), core::type_of<Node_Mask_Cavity>(),      core::type_of<Node_Mask_Occlusion>(),
    core::type_of<Node_Mask_Slope>(),     core::type_of<Node_Mask_Orientation>(), core::type_of<Node_Mask_Shadow>(),
    core::type_of<Node_Mask_Propagation>(),
};

// ---- Combining tab -------------------------------------------------------------------------------

TEST_F(Node_Types_Mask_Sources, CombiningTabShowsSmoothnessOnlyForTheSmoothOperators) {
    // One body serves all the types, so the field is looked up by name; the trace adds the node's
    // label to failures that would otherwise not say which type they came from.
    for (core::Type type : MASK_SOURCES) {
        graph::Node* n = make(type);
        ASSERT_NE(n, nullptr) << type->name;
        SCOPED_TRACE(n->info->label);
        auto* op = field<Mask_Blending>(n, "input_mask_operation");
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(*op, Mask_Blending::Multiply);
        // Walks the operators by number, 0 to 7, on the same node. The rows are read straight
        // after the write with no update between, so they must be worked out from the current
        // field on every call.
        for (i64 v = 0; v <= 7; ++v) {
            *op = static_cast<Mask_Blending>(v);
            // The two smooth operators are recognised by name rather than by number. For them the
            // smoothness row goes between the operation and the intensity; the others show two
            // rows instead of three.
            const bool smooth = *op == Mask_Blending::Smooth_Min || *op == Mask_Blending::Smooth_Max;
            const Rows expected = smooth ? Rows{"input_mask_operation", "input_mask_smoothness", "input_mask_intensity"}
                                         : Rows{"input_mask_operation", "input_mask_intensity"};
            EXPECT_EQ(rows(n, "Combining Masks"), expected) << "operator " << v;
        }
        // Tab names are compared byte for byte; a tab the node does not have shows nothing.
        EXPECT_TRUE(rows(n, "Combining masks").empty());
        EXPECT_TRUE(rows(n, "").empty());
    }
}

// ---- Rows of the tabs without conditions -----------------------------------------------------------

TEST_F(Node_Types_Mask_Sources, TabsListTheirRowsInPanelOrder) {
    // The six rows shared by the band masks. For Slope and Orientation they come after the type's
    // own angle rows, so Slope's "Main" tab has 3 + 6 = 9 rows.
    const Rows band = {"reference_coarse_size", "reference_fine_adjust", "reference_width", "#equalizer", "contrast",
                       "#curveData0"};
    // Takes `head` by value and appends to that copy, leaving `band` unchanged for the next case.
    auto with_band = [&](Rows head) {
        head.insert(head.end(), band.begin(), band.end());
        return head;
    };
    struct Case {
        core::Type type;
        std::string tab;
        Rows expected;
    };
    // An empty list means the type shows nothing under that name, either because it lacks the tab
    // or because the spelling differs, as with "main" for "Main". Tabs whose rows change with the
    // settings have tests of their own below.
    const Case cases[] = {
        {core::type_of<Node_Mask_Curvature>(), "Main", band},
        {core::type_of<Node_Mask_Cavity>(), "Main", band},
        {core::type_of<Node_Mask_Occlusion>(), "Main", band},
        {core::type_of<Node_Mask_Slope>(), "Main", with_band({"azimuth", "elevation", "angle_range"})},
        {core::type_of<Node_Mask_Orientation>(), "Main", with_band({"azimuth", "angle_range"})},
        {core::type_of<Node_Mask_Shadow>(), "Main",
         {"azimuth", "elevation", "penumbra", "lock_to_light_direction", "#curveData0", "mipmap_level"}},
        {core::type_of<Node_Mask_Propagation>(), "Main", {"iterations", "invert_forbidden_mask"}},
        {core::type_of<Node_Mask_Propagation>(), "Output Mask", {"#curveData0"}},
        {core::type_of<Node_Color_Adjust>(), "Main",
         {"hue_adjust", "saturation_adjust", "value_adjust", "vibrance_adjust"}},
        {core::type_of<Node_Color_Adjust>(), "Color correction", {"shadows_color", "midtones_color", "highlights_color"}},
        {core::type_of<Node_Color_Adjust>(), "Correction curves", {"#curveData0", "#curveData1"}},
        {core::type_of<Node_Color_Adjust>(), "Combining Masks", {}},
        {core::type_of<Node_Color_Mix>(), "Main", {"blend_mode", "intensity", "#curveData0"}},
        {core::type_of<Node_Color_Mix>(), "Color", {}},
        {core::type_of<Node_Color_Tileable>(), "Main",
         {"tileable_horizontal", "tileable_vertical", "tileable_blend_distance"}},
        {core::type_of<Node_Color_Tileable>(), "main", {}},
        {core::type_of<Node_Color_Colorize>(), "Combining colors", {"#curveData1"}},
        {core::type_of<Node_Color_Splatter>(), "Orientation", {"rotation_range", "flip_randomization"}},
        {core::type_of<Node_Color_Splatter>(), "Size", {"scale_range", "scale_from_mask", "horizontal_scale_range"}},
        {core::type_of<Node_Color_Splatter>(), "Color",
         {"opacity_range", "opacity_from_mask", "luminance_range", "luminance_from_mask", "hue_range", "hue_from_mask",
          "saturation_range", "saturation_from_mask"}},
        {core::type_of<Node_Color_Splatter>(), "Position", {"position_randomization"}},
        {core::type_of<Node_Color_Splatter>(), "Visibility",
         {"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"}},
    };
    for (const Case& c : cases) {
        // A fresh node for each case, so the rows are those of the default settings and no case
        // depends on the one before.
        graph::Node* n = make(c.type);
        ASSERT_NE(n, nullptr) << c.type->name;
        EXPECT_EQ(rows(n, c.tab), c.expected) << n->info->label << " / " << c.tab;
    }
}

// Every row a tab names is a parameter of the type or a pseudo-row of the parameter panel.
TEST_F(Node_Types_Mask_Sources, EveryRowNamesAParameterOrAPseudoRow) {
    // These nodes keep their default settings, so rows hidden by default, such as
    // `water_proximity`, do not come up in this test.
    const core::Type types[] = {
        core::type_of<Node_Mask_Curvature>(), core::type_of<Node_Mask_Cavity>(),
        core::type_of<Node_Mask_Occlusion>(), core::type_of<Node_Mask_Slope>(),
        core::type_of<Node_Mask_Orientation>(), core::type_of<Node_Mask_Shadow>(),
        core::type_of<Node_Mask_Propagation>(), core::type_of<Node_Color_Colorize>(),
        core::type_of<Node_Color_Adjust>(),  core::type_of<Node_Color_Mix>(),
        core::type_of<Node_Color_Tileable>(), core::type_of<Node_Color_Splatter>(),
    };
    // Pseudo-rows have no entry in the parameter map and are accepted by exact name. A new kind of
    // pseudo-row has to be added here, or the tab that lists it fails.
    const std::vector<std::string> pseudo = {"#equalizer", "#curveData0", "#curveData1", "#gradientData0"};
    for (core::Type type : types) {
        graph::Node* n = make(type);
        ASSERT_NE(n, nullptr) << type->name;
        EXPECT_FALSE(n->info->tabs.empty()) << n->info->label;
        for (const std::string& tab : n->info->tabs) {
            const Rows listed = rows(n, tab);
            // A tab the type announces must have at least one row at the defaults; without this
            // check an empty tab would pass, as the loop below would have nothing to look at.
            EXPECT_FALSE(listed.empty()) << n->info->label << " / " << tab;
            for (const std::string& row : listed) {
                const bool known = n->info->parameter_name_map.contains(row) ||
                                   std::find(pseudo.begin(), pseudo.end(), row) != pseudo.end();
                EXPECT_TRUE(known) << n->info->label << " / " << tab << ": " << row;
            }
        }
    }
}

// ---- Rows that depend on the node's settings ---------------------------------------------------------

TEST_F(Node_Types_Mask_Sources, PropagationRulesShowTheirRangesWhileSwitchedOn) {
    auto* n = make<Node_Mask_Propagation>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    // The defaults: the neighbour and slope rules on, the water and height rules off.
    EXPECT_EQ(rows(g, "Rules"), (Rows{"use_neighbors", "neighbor_required", "neighbor_required_transition",
                                      "use_slope", "slope_angle", "slope_angle_transition", "use_water", "use_height",
                                      "chances_of_growth"}));
    // Switching a rule off hides its two range rows but keeps the `use_...` row, so that the rule
    // can be switched on again. Two rules off take the list from nine rows to five.
    n->use_neighbors = false;
    n->use_slope = false;
    EXPECT_EQ(rows(g, "Rules"), (Rows{"use_neighbors", "use_slope", "use_water", "use_height", "chances_of_growth"}));
    // The other two rules now open their ranges, each directly after its own switch, while the
    // first two stay closed. The four switches act independently and keep their places.
    n->use_water = true;
    n->use_height = true;
    EXPECT_EQ(rows(g, "Rules"), (Rows{"use_neighbors", "use_slope", "use_water", "water_proximity",
                                      "water_proximity_transition", "use_height", "height_range",
                                      "height_range_transition", "chances_of_growth"}));
}

TEST_F(Node_Types_Mask_Sources, ColorizeMainTabFollowsTheMode) {
    auto* n = make<Node_Color_Colorize>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    struct Case {
        // A raw number rather than a `Colorize_Mode`, so the table can also hold 9, which is no
        // mode.
        u8 mode;
        Rows expected;
    };
    const Case cases[] = {
        {0, {"colorize_mode", "ground_color_max", "roughness_max"}},
        {1,
         {"colorize_mode", "ground_color_max", "ground_color_min", "roughness_max", "roughness_min", "ramp_L", "ramp_a",
          "ramp_b", "#curveData0"}},
        {2,
         {"colorize_mode", "#gradientData0", "#curveData0", "chaos_mode", "chaos_hue", "chaos_saturation",
          "chaos_value", "chaos_seed", "chaos_scale"}},
        // A value no mode has (a damaged file): only the mode row, so it can be set right.
        {9, {"colorize_mode"}},
    };
    EXPECT_EQ(n->colorize_mode, Colorize_Mode::Single_color);
    // The same node goes through the modes in turn, so rows left over from an earlier mode would
    // show up as extra entries.
    for (const Case& c : cases) {
        n->colorize_mode = static_cast<Colorize_Mode>(c.mode);
        EXPECT_EQ(rows(g, "Main"), c.expected) << "mode " << int(c.mode);
    }
    // Hidden rows keep their values.
    EXPECT_DOUBLE_EQ(n->ramp_L, 1.0);
    // Checked while the mode is still 9, which hides both fields. Passing through the modes must
    // change what is listed, not the stored settings.
    EXPECT_DOUBLE_EQ(n->ground_color_min.v[0], 0.4);
}

TEST_F(Node_Types_Mask_Sources, ColorizeStartsWithItsGradientAndTwoCurves) {
    auto* n = make<Node_Color_Colorize>();
    ASSERT_NE(n, nullptr);
    // Fatal, because the next line takes element 0; the size checks on the keys and the curves
    // guard their indexing in the same way.
    ASSERT_EQ(n->node.gradients.size(), 1u);
    const Gradient_Data& g = n->node.gradients[0];
    EXPECT_EQ(g.label, "Main gradient");
    EXPECT_EQ(g.gradient.color_space, color_gradient::Color_Space::RGB);
    ASSERT_EQ(g.gradient.keys.size(), 2u);
    // The gradient starts as opaque black to opaque white: the fourth component is 1 in both keys.
    EXPECT_EQ(g.gradient.keys[0].color, (std::array<f64, 4>{0, 0, 0, 1}));
    EXPECT_EQ(g.gradient.keys[1].color, (std::array<f64, 4>{1, 1, 1, 1}));
    ASSERT_EQ(n->node.curves.size(), 2u);
    EXPECT_EQ(n->node.curves[0].label, "Color mask");
    EXPECT_EQ(n->node.curves[1].label, "Mask remap");
}

TEST_F(Node_Types_Mask_Sources, ColorSplatterMainTabFollowsShapeAndPlanetMode) {
    auto* n = make<Node_Color_Splatter>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    EXPECT_EQ(n->shape_type, Shape_type_extended::Cone);
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "inner_width", "#curveData0", "seed", "grid_size", "iterations",
                                     "warp_amplitude"}));
    // Input replaces the one `inner_width` row with the two atlas rows; everything from
    // `#curveData0` on stays as it was.
    n->shape_type = Shape_type_extended::Input;
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "atlas_size", "atlas_addressing_chaos", "#curveData0", "seed",
                                     "grid_size", "iterations", "warp_amplitude"}));

    // Planet data on an input is the second condition. It puts `grid_size_planet` in the place of
    // `grid_size`, with the shape rows unaffected.
    graph::Node* planet = planet_mask();
    ASSERT_NE(planet, nullptr);
    // Pins are addressed by position, so reordering the node's inputs would make this test link a
    // different one.
    link(planet->outputs[0], g->inputs[4]);  // "Mask"
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "atlas_size", "atlas_addressing_chaos", "#curveData0", "seed",
                                     "grid_size_planet", "iterations", "warp_amplitude"}));
    // Back to a shape with `inner_width` while the planet link stays in place, which shows that
    // the shape and the planet mode choose their rows separately.
    n->shape_type = Shape_type_extended::Crest;
    EXPECT_EQ(rows(g, "Main"), (Rows{"shape_type", "inner_width", "#curveData0", "seed", "grid_size_planet",
                                     "iterations", "warp_amplitude"}));
}

// ---- Updates ---------------------------------------------------------------------------------------

// The five band masks show their band in a read-only equalizer and run with the 1024 m mip limit.
TEST_F(Node_Types_Mask_Sources, BandMasksShowTheirBandInTheEqualizer) {
    const core::Type types[] = {core::type_of<Node_Mask_Curvature>(), core::type_of<Node_Mask_Cavity>(),
                                core::type_of<Node_Mask_Occlusion>(), core::type_of<Node_Mask_Slope>(),
                                core::type_of<Node_Mask_Orientation>()};
    for (core::Type type : types) {
        graph::Node* g = make(type);
        ASSERT_NE(g, nullptr) << type->name;
        SCOPED_TRACE(g->info->label);
        Node* n = terrain_node(g);
        // `new_node` has run the update once.
        EXPECT_EQ(n->mip_limit, MIP_Accuracy::_1024m);
        // Held by reference, so the checks after each later update read the node's current
        // equalizer and not a copy from before.
        const Equalizer& eq = n->equalizer;
        EXPECT_TRUE(eq.active);
        EXPECT_TRUE(eq.display);
        EXPECT_EQ(eq.label, "Frequencies");
        EXPECT_EQ(eq.display_coarse, MIP_Accuracy::_2m);
        EXPECT_EQ(eq.display_fine, 0.0);
        EXPECT_EQ(eq.display_width, 3.0);

        *field<MIP_Accuracy>(g, "reference_coarse_size") = MIP_Accuracy::_8m;
        *field<f64>(g, "reference_fine_adjust") = -2.5;
        *field<f64>(g, "reference_width") = 6;
        // Clears the flags after the fields are written and before the update. Otherwise a re-run
        // request left from the node's creation would make the checks below pass even if the
        // update had missed the changes.
        complete_run(n);
        update(g);
        EXPECT_EQ(eq.display_coarse, MIP_Accuracy::_8m);
        EXPECT_EQ(eq.display_fine, -2.5);
        EXPECT_EQ(eq.display_width, 6.0);
        // The common update ran too: the changed fields re-run the node.
        EXPECT_TRUE(n->has_to_update);
        EXPECT_EQ(n->shaders_current_queue_index, -1);

        // Second update with the same fields: an update that asked for a re-run regardless of
        // changes would pass the checks above and fail here.
        complete_run(n);
        update(g);
        EXPECT_FALSE(n->has_to_update) << "nothing changed";
        EXPECT_EQ(n->shaders_current_queue_index, 3);
    }
}

TEST_F(Node_Types_Mask_Sources, ReliefMasksPickThePlanetVariantOnPlanetData) {
    const core::Type types[] = {core::type_of<Node_Mask_Curvature>(), core::type_of<Node_Mask_Cavity>(),
                                core::type_of<Node_Mask_Occlusion>()};
    // One noise node feeds the masks in turn; each pass unlinks it at the end, so the next mask
    // starts from the same state.
    graph::Node* noise = make(core::type_of<Node_Planet_Heightmap_Noise>());
    ASSERT_NE(noise, nullptr);
    for (core::Type type : types) {
        graph::Node* g = make(type);
        ASSERT_NE(g, nullptr) << type->name;
        SCOPED_TRACE(g->info->label);
        Node* n = terrain_node(g);
        // The variant is already chosen by the update made at creation, when nothing is linked.
        // After linking or unlinking, the test runs the update again before it looks at the
        // variant.
        EXPECT_EQ(n->shaders_specialization_target, RELIEF_MASK_TERRAIN_SPECIALIZATION);
        link(noise->outputs[0], g->inputs[0]);
        update(g);
        EXPECT_EQ(n->shaders_specialization_target, RELIEF_MASK_PLANET_SPECIALIZATION);
        // Pins the number itself, so renumbering the variants fails here even if the constant and
        // the update change together.
        EXPECT_EQ(RELIEF_MASK_PLANET_SPECIALIZATION, u128{1});
        graph::unlink_pin(noise->outputs[0], g->inputs[0]);
        update(g);
        EXPECT_EQ(n->shaders_specialization_target, RELIEF_MASK_TERRAIN_SPECIALIZATION);
    }
}

TEST_F(Node_Types_Mask_Sources, ShadowAndPropagationKeepTheCommonSettings) {
    const core::Type types[] = {core::type_of<Node_Mask_Shadow>(), core::type_of<Node_Mask_Propagation>()};
    for (core::Type type : types) {
        graph::Node* g = make(type);
        ASSERT_NE(g, nullptr) << type->name;
        SCOPED_TRACE(g->info->label);
        Node* n = terrain_node(g);
        // Unlike the band masks, these two leave the mip limit at `max`, the equalizer inactive
        // and the variant at 0.
        EXPECT_EQ(n->mip_limit, MIP_Accuracy::max);
        EXPECT_FALSE(n->equalizer.active);
        EXPECT_EQ(n->shaders_specialization_target, u128{0});
        // The intensity belongs to the shared combining fields. Changing it must still restart the
        // node, which shows that these types' updates include the common change check.
        complete_run(n);
        *field<f64>(g, "input_mask_intensity") = 40;
        update(g);
        EXPECT_TRUE(n->has_to_update);
        EXPECT_EQ(n->shaders_current_queue_index, -1);
    }
}

TEST_F(Node_Types_Mask_Sources, ColorSplatterPicksTheVariantOfItsPlanetMode) {
    auto* n = make<Node_Color_Splatter>();
    ASSERT_NE(n, nullptr);
    graph::Node* g = head(&n->node);
    EXPECT_EQ(n->node.shaders_specialization_target, COLOR_SPLATTER_TERRAIN_SPECIALIZATION);
    // Here 1 is the terrain variant, whereas for the relief masks 1 is the planet variant, so the
    // constants of the two families cannot stand in for each other.
    EXPECT_EQ(COLOR_SPLATTER_TERRAIN_SPECIALIZATION, u128{1});

    graph::Node* planet = planet_mask();
    ASSERT_NE(planet, nullptr);
    // Input 5, where the test of the rows uses input 4: planet data on either of these pins
    // switches the node to planet mode.
    link(planet->outputs[0], g->inputs[5]);  // "Atlas Mask"
    // Comes after the link, so any flag set by linking is wiped and the update itself has to
    // notice the new connection.
    complete_run(&n->node);
    update(g);
    EXPECT_EQ(n->node.shaders_specialization_target, COLOR_SPLATTER_PLANET_SPECIALIZATION);
    EXPECT_TRUE(n->node.has_to_update) << "a new link re-runs the node";

    graph::unlink_pin(planet->outputs[0], g->inputs[5]);
    update(g);
    EXPECT_EQ(n->node.shaders_specialization_target, COLOR_SPLATTER_TERRAIN_SPECIALIZATION);
}

// The step and layer counts round the `iterations` field to the nearest whole number, halves away
// from zero; a value from a damaged file is held to the counter's range.
TEST_F(Node_Types_Mask_Sources, IterationCountsRoundTheIterationsField) {
    // The two ends of the `i64` range, the results expected for values too large or too small to
    // convert.
    constexpr i64 lowest = std::numeric_limits<i64>::min(), highest = std::numeric_limits<i64>::max();
    struct Case {
        f64 iterations;
        i64 count;
    };
    // 2.5 giving 3 rules out rounding halves to even, and -1.5 giving -2 rules out rounding halves
    // upwards. 9.3e18 lies just above the largest `i64`, about 9.22e18, so it is held to that
    // limit like 1e300 and infinity. NaN has no nearest number and is expected to give the lowest
    // value.
    const Case cases[] = {
        {40, 40},        {1.4, 1},          {1.5, 2},
        {2.5, 3},        {0.49, 0},         {-1.5, -2},
        {1000, 1000},    {1e300, highest},  {-1e300, lowest},
        {9.3e18, highest}, {std::numeric_limits<f64>::infinity(), highest}, {std::nan(""), lowest},
    };
    // Both types go through the same table, so their two updates must agree on every rounding and
    // limit case.
    auto* propagation = make<Node_Mask_Propagation>();
    auto* splatter = make<Node_Color_Splatter>();
    ASSERT_TRUE(propagation && splatter);
    EXPECT_EQ(propagation->node.iterations_count, 40) << "set by the update `new_node` runs";
    EXPECT_EQ(splatter->node.iterations_count, 1);
    for (const Case& c : cases) {
        propagation->iterations.value = c.iterations;
        splatter->iterations.value = c.iterations;
        // The count is refreshed by the update, not by the write to the field, so both nodes are
        // updated before the comparison.
        update(head(&propagation->node));
        update(head(&splatter->node));
        EXPECT_EQ(propagation->node.iterations_count, c.count) << c.iterations;
        EXPECT_EQ(splatter->node.iterations_count, c.count) << c.iterations;
    }
}

// The type's procedures leave a node of another type alone.
TEST_F(Node_Types_Mask_Sources, ProceduresIgnoreNodesOfOtherTypes) {
    auto* other = make<Node_Test_Source>();
    ASSERT_NE(other, nullptr);
    graph::Node* g = head(&other->node);
    const core::Type types[] = {core::type_of<Node_Mask_Curvature>(), core::type_of<Node_Mask_Slope>(),
                                core::type_of<Node_Mask_Propagation>(), core::type_of<Node_Color_Splatter>(),
                                core::type_of<Node_Color_Colorize>(), core::type_of<Node_Mask_Shadow>()};
    for (core::Type type : types) {
        // The procedures are taken from the registry by type, not from the node, which is how a
        // procedure gets handed a node it does not belong to.
        const graph::Node_Vtable& v = registry.node_traits.at(type).info->vtable;
        // One list takes the rows of both tabs, so a single append from either call is enough to
        // fail. The listed types all have rows on "Main", so a procedure without a type check
        // would add some.
        std::vector<std::string> listed;
        v.get_parameters(g, "Main", &listed);
        v.get_parameters(g, "Combining Masks", &listed);
        EXPECT_TRUE(listed.empty()) << type->name;
        v.update(g);
        // The three fields are ones these updates set on their own nodes: mip limit and equalizer
        // for the band masks, the count for Propagation and Color Splatter. The node is not reset
        // between types, so when several types fail, the first one named is the place to start.
        EXPECT_EQ(other->node.mip_limit, MIP_Accuracy::max) << type->name;
        EXPECT_FALSE(other->node.equalizer.active) << type->name;
        EXPECT_EQ(other->node.iterations_count, 1) << type->name;
    }
}

}  // namespace
