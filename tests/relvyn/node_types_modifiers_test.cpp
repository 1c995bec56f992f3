// The procedures of the warp nodes Warp Shape, Blend Warp and Heightmap To Warp, the planet masks
// Planet Mask Noise and Planet Mask Weather, and the height modifiers Adjust, Transform, Tile
// Heightmap, Blend Heightmap, Blur, Denoise, Terrace and Crystallizer: the rows of their tabs (which
// depend on modes and on planet mode), their updates, and their records as registered.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "node_types_fixture.h"
#include "nodes_fixture.h"
#include "relvyn/nodes/node_heightmap_adjust.h"
#include "relvyn/nodes/node_heightmap_blend.h"
#include "relvyn/nodes/node_heightmap_blur.h"
#include "relvyn/nodes/node_heightmap_crystallizer.h"
#include "relvyn/nodes/node_heightmap_denoise.h"
#include "relvyn/nodes/node_heightmap_terrace.h"
#include "relvyn/nodes/node_heightmap_tileable.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "relvyn/nodes/node_planet_mask_noise.h"
#include "relvyn/nodes/node_planet_mask_weather.h"
#include "relvyn/nodes/node_warp_blend.h"
#include "relvyn/nodes/node_warp_from_heightmap.h"
#include "relvyn/nodes/node_warp_shape.h"

namespace {

using namespace nodes_test;
using namespace node_types_test;
using Rows = std::vector<std::string>;

// Each test gets a fresh fixture object from gtest, so nodes made and links added in one test
// don't reach the next. Within a test the state carries over: once `make_planet` has linked a
// node, it stays a planet node until the test unlinks it.
class Node_Types_Modifiers : public Nodes_Test {
protected:
    // The names come back in display order and `Rows` is a vector, so each comparison in these
    // tests checks the order of the rows as well as their presence.
    static Rows rows(graph::Node* node, std::string_view tab) { return graph::get_node_parameters(node, tab); }

    // Links a Planet Noise node into the node's first input, which makes the node a planet node.
    graph::Input_Pin* make_planet(graph::Node* node) {
        // gtest's ASSERT macros only work in functions returning void, so this helper reports with
        // EXPECT and then returns null itself. Callers wrap the call in ASSERT_NE, or assert on
        // the stored result, to stop the test there.
        auto* planet = make<Node_Planet_Heightmap_Noise>();
        EXPECT_NE(planet, nullptr);
        if (!planet) return nullptr;
        graph::Output_Pin* out = nullptr;
        for (graph::Output_Pin* o : planet->node.node.outputs) {
            const auto* info = reinterpret_cast<const Pin_Info*>(o->info);
            // The pin's data type is a bit mask, so it is tested with AND rather than compared for
            // equality: an output that carries further types as well still matches. The first
            // matching output wins.
            if (info->texture_data_type & texture_type_bit(Texture_Type::Planet_Heightmap)) {
                out = o;
                break;
            }
        }
        EXPECT_NE(out, nullptr);
        if (!out) return nullptr;
        // The link goes into input 0, so the node passed in must have at least one input. That
        // same pin is returned, because unlinking later needs both ends: this input and the output
        // kept in `planet_output`.
        EXPECT_TRUE(graph::link_pin(&registry, out, node->inputs[0]).ok);
        EXPECT_TRUE(is_planet(node));
        planet_output = out;
        return node->inputs[0];
    }

    // Going through the vtable runs the update registered for the node's own type, which is what
    // these tests are about, rather than the common update called directly.
    static void run_update(Node* n) { n->node.vtable->update(head(n)); }

    // Null until `make_planet` has found an output and tried the link. Tests pass it to
    // `unlink_pin`, and the Adjust rows test also reads it as a sign that the link has already
    // been made.
    graph::Output_Pin* planet_output = nullptr;
};

// ---- Tabs without conditional rows -------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, FixedTabsListTheirRowsAndUnknownTabsNothing) {
    auto* warp_shape = make<Node_Warp_Shape>();
    auto* warp_blend = make<Node_Warp_Blend>();
    auto* to_warp = make<Node_Warp_From_Heightmap>();
    auto* transform = make<Node_Heightmap_Transform>();
    auto* tileable = make<Node_Heightmap_Tileable>();
    auto* weather = make<Node_Planet_Mask_Weather>();
    auto* mask_noise = make<Node_Planet_Mask_Noise>();
    auto* blend = make<Node_Heightmap_Blend>();
    auto* blur = make<Node_Heightmap_Blur>();
    auto* denoise = make<Node_Heightmap_Denoise>();
    auto* terrace = make<Node_Heightmap_Terrace>();
    auto* crystallizer = make<Node_Heightmap_Crystallizer>();
    auto* adjust = make<Node_Heightmap_Adjust>();
    // The table below takes addresses inside these records, so a node that could not be made has
    // to end the test before the table is built.
    ASSERT_TRUE(warp_shape && warp_blend && to_warp && transform && tileable && weather && mask_noise && blend &&
                blur && denoise && terrace && crystallizer && adjust);

    struct Case {
        Node* node;
        std::string_view tab;
        Rows expected;
    };
    // Only tabs whose rows stay the same whatever the fields hold are listed, which is why Adjust
    // has no entry and Blend Heightmap has only its output mask. An empty list is also what an
    // unknown tab gives, so those entries state just that no row is shown.
    const Case cases[] = {
        {&warp_shape->node, "Main",
         {"position", "rotation", "rotation_pivot", "scale", "amplitude_meters", "warp_amplitude", "attract", "rotate",
          "spiral_rotation"}},
        {&warp_shape->node, "Modulation",
         {"#curveData0", "horizontal_modulation_amplitude", "horizontal_modulation_phase",
          "horizontal_modulation_frequency", "horizontal_tiling", "#curveData1", "vertical_modulation_amplitude",
          "vertical_modulation_phase", "vertical_modulation_frequency", "vertical_tiling"}},
        {&warp_shape->node, "Bias", {"bias_rotation", "bias_amplitude"}},
        {&warp_blend->node, "Main", {"blend_mode", "blend_intensity", "#curveData0"}},
        {&to_warp->node, "Main",
         {"amplitude_meters", "amplitude_modulation", "reference_coarse_size", "reference_fine_adjust",
          "reference_width", "#equalizer", "rotation"}},
        {&transform->node, "Main",
         {"position", "rotation", "rotation_pivot", "scale", "warp_amplitude", "#curveData0", "offset"}},
        {&transform->node, "Border", {"in_width", "out_width", "flip_h", "flip_v", "mirror_h", "mirror_v"}},
        {&tileable->node, "Main",
         {"#curveData0", "tileable_horizontal", "tileable_vertical", "tileable_blend_distance",
          "tileable_blend_mode"}},
        {&weather->node, "Presets", {}},
        {&weather->node, "Latitude", {"#curveData0", "warp_amplitude"}},
        {&weather->node, "Height", {"in_range", "offset_by_water", "height_blending", "height_intensity", "#curveData1"}},
        {&weather->node, "Slope", {"slope_blending", "slope_intensity", "#curveData2"}},
        {&weather->node, "Curvature", {"curvature_blending", "curvature_intensity", "#curveData3"}},
        {&weather->node, "Final", {"#curveData4"}},
        // Its combining tab is spelt with a small m; the other spelling is no tab of this node.
        {&weather->node, "Combining Masks", {}},
        {&mask_noise->node, "Main",
         {"position", "rotation", "scale", "amplitude_modulation", "warp_amplitude", "#curveData3"}},
        {&mask_noise->node, "Postprocess", {"#curveData2"}},
        {&mask_noise->node, "Combining masks", {}},
        {&blend->node, "Output Mask", {"#curveData1"}},
        {&blur->node, "Main",
         {"delta_range", "radius", "radius_modulation", "intensity", "intensity_modulation", "offset",
          "offset_modulation"}},
        {&denoise->node, "Main", {"sigma", "sigma_modulation", "threshold", "threshold_modulation"}},
        {&terrace->node, "Main", {"range", "#curveData0", "slope", "slope_orientation", "warp_intensity"}},
        {&terrace->node, "Shape", {"spacing", "randomization", "seed", "bias", "cliff_width", "gradient"}},
        {&crystallizer->node, "Main", {"position", "seed", "scale", "smoothness", "warp_intensity"}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports each tab that differs, with
    // the node's label and the tab's name to find it by.
    for (const Case& c : cases)
        EXPECT_EQ(rows(head(c.node), c.tab), c.expected) << c.node->node.info->label << " / " << c.tab;

    // Adjust joins here although the table has no entry for it: refusing an unknown tab does not
    // depend on its modes.
    for (Node* n : {&warp_shape->node, &warp_blend->node, &to_warp->node, &transform->node, &tileable->node,
                    &weather->node, &mask_noise->node, &blend->node, &blur->node, &denoise->node, &terrace->node,
                    &crystallizer->node, &adjust->node}) {
        EXPECT_TRUE(rows(head(n), "Unknown tab").empty()) << n->node.info->label;
        EXPECT_TRUE(rows(head(n), "").empty()) << n->node.info->label;
    }
    // Asking for a tab the node does not have is an ordinary question with an empty answer. It
    // must not be reported as an assertion, unlike a node of the wrong type in the last test.
    EXPECT_TRUE(assertions().empty());
}

// ---- The before/after blending tabs ------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, BlendingTabsShowTheSoftRadiusOnlyForSoftModes) {
    auto* blur = make<Node_Heightmap_Blur>();
    auto* denoise = make<Node_Heightmap_Denoise>();
    auto* terrace = make<Node_Heightmap_Terrace>();
    auto* crystallizer = make<Node_Heightmap_Crystallizer>();
    ASSERT_TRUE(blur && denoise && terrace && crystallizer);

    // `soft` states whether the radius row is expected, written out by hand for each mode so that
    // the expectation does not lean on the code under test.
    struct Case {
        Self_Blend_mode mode;
        bool soft;
    };
    const Case cases[] = {
        {Self_Blend_mode::Alpha, false},       {Self_Blend_mode::Minimum, false},
        {Self_Blend_mode::Maximum, false},     {Self_Blend_mode::Soft_alpha, true},
        {Self_Blend_mode::Soft_minimum, true}, {Self_Blend_mode::Soft_maximum, true},
    };
    // No single mode shows all the parameters: `soft_radius` is missing under Alpha, for example.
    // The names are therefore gathered over all modes, one set per node, and judged only after the
    // loop.
    std::set<std::string> shown_blur, shown_denoise, shown_terrace, shown_crystallizer;
    for (const Case& c : cases) {
        SCOPED_TRACE(core::enum_to_name(c.mode).value_or("?"));
        // No update runs between this assignment and the reads below, so the rows must follow the
        // record's current fields and not something an update stored earlier.
        blur->blending_mode = denoise->blending_mode = terrace->blending_mode = crystallizer->blending_mode = c.mode;
        // For example, Soft_minimum expects three rows ending in `soft_radius`, while Minimum
        // expects just the first two.
        const Rows blending = c.soft ? Rows{"blending", "blending_mode", "soft_radius"} : Rows{"blending", "blending_mode"};
        Rows blur_rows = blending;
        blur_rows.emplace_back("#curveData0");  // the mask remap closes Blur's tab
        EXPECT_EQ(rows(head(&blur->node), "Before-After Blending"), blur_rows);
        // These three nodes name the tab differently from Blur. The name must match exactly, since
        // a wrong one would give an empty list instead of an error.
        EXPECT_EQ(rows(head(&denoise->node), "Modifier weight"), blending);
        EXPECT_EQ(rows(head(&terrace->node), "Modifier weight"), blending);
        EXPECT_EQ(rows(head(&crystallizer->node), "Modifier weight"), blending);
        collect_rows(head(&blur->node), &shown_blur);
        collect_rows(head(&denoise->node), &shown_denoise);
        collect_rows(head(&terrace->node), &shown_terrace);
        collect_rows(head(&crystallizer->node), &shown_crystallizer);
    }
    expect_all_parameters_shown(head(&blur->node), shown_blur);
    expect_all_parameters_shown(head(&denoise->node), shown_denoise);
    expect_all_parameters_shown(head(&terrace->node), shown_terrace);
    expect_all_parameters_shown(head(&crystallizer->node), shown_crystallizer);
    EXPECT_TRUE(assertions().empty());
}

// ---- Adjust ------------------------------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, AdjustRowsFollowPlanetModeAndBlendingMode) {
    auto* adjust = make<Node_Heightmap_Adjust>();
    ASSERT_NE(adjust, nullptr);
    graph::Node* g = head(&adjust->node);

    // `planet` decides which names are expected, and `mode` whether a radius row follows. The two
    // combine: Soft_maximum on a planet expects `soft_radius_percent`, while Soft_alpha on terrain
    // expects `soft_radius`.
    struct Case {
        bool planet;
        Self_Blend_mode mode;
        Rows main, blending;
    };
    // The terrain cases must come before the planet ones, because the loop links the planet source
    // once and never removes it. A terrain case added at the end would stop at the `is_planet`
    // check.
    const Case cases[] = {
        {false, Self_Blend_mode::Alpha, {"#curveData0", "#equalizer", "offset", "amplify"}, {"blending", "blending_mode"}},
        {false, Self_Blend_mode::Soft_alpha, {"#curveData0", "#equalizer", "offset", "amplify"},
         {"blending", "blending_mode", "soft_radius"}},
        {false, Self_Blend_mode::Maximum, {"#curveData0", "#equalizer", "offset", "amplify"},
         {"blending", "blending_mode"}},
        {true, Self_Blend_mode::Minimum, {"#curveData0", "offset_percent", "amplify"}, {"blending", "blending_mode"}},
        {true, Self_Blend_mode::Soft_maximum, {"#curveData0", "offset_percent", "amplify"},
         {"blending", "blending_mode", "soft_radius_percent"}},
    };
    std::set<std::string> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.planet ? "planet " : "terrain ")
                                        << core::enum_to_name(c.mode).value_or("?"));
        // Only the first planet case makes the link. The second finds `planet_output` set and
        // reuses it, so no second source node is created.
        if (c.planet && !planet_output) {
            ASSERT_NE(make_planet(g), nullptr);
        }
        ASSERT_EQ(is_planet(g), c.planet);
        adjust->blending_mode = c.mode;
        EXPECT_EQ(rows(g, "Main"), c.main);
        EXPECT_EQ(rows(g, "Before-After Blending"), c.blending);
        collect_rows(g, &shown);
    }
    // The set spans both kinds of node because neither shows everything: `offset` and the
    // equalizer row appear on terrain only, `offset_percent` on a planet only.
    expect_all_parameters_shown(g, shown);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Modifiers, AdjustUpdateChoosesTheVariantAndSetsUpTheEqualizerAfterTheCommonUpdate) {
    auto* adjust = make<Node_Heightmap_Adjust>();
    ASSERT_NE(adjust, nullptr);
    Node* n = &adjust->node;
    // `new_node` ran the update once.
    EXPECT_EQ(n->shaders_specialization_target, 0u);
    EXPECT_EQ(n->mip_limit, MIP_Accuracy::_1024m);
    EXPECT_TRUE(n->equalizer.active);
    EXPECT_EQ(n->equalizer.label, "Frequencies");
    EXPECT_FALSE(n->equalizer.display);
    EXPECT_FALSE(n->equalizer.planet);

    // Nothing changed since the last run: the common update finds nothing new.
    n->has_to_update = false;
    // Any index other than -1 serves here. The common update resets the index to -1 when it finds
    // a change, so a surviving 4 shows that it found none.
    n->shaders_current_queue_index = 4;
    run_update(n);
    EXPECT_FALSE(n->has_to_update);
    EXPECT_EQ(n->shaders_current_queue_index, 4);

    // Fed from a planet: the planet variant, and the link re-runs the node.
    graph::Input_Pin* in = make_planet(head(n));
    ASSERT_NE(in, nullptr);
    // The flag was false and the index 4 before the link was made, so true and -1 afterwards show
    // that the new link counts as a change even though no parameter was edited.
    run_update(n);
    EXPECT_EQ(n->shaders_specialization_target, 1u);
    EXPECT_TRUE(n->has_to_update);
    EXPECT_EQ(n->shaders_current_queue_index, -1);
    EXPECT_EQ(n->mip_limit, MIP_Accuracy::_1024m);
    EXPECT_FALSE(n->equalizer.planet) << "the update leaves the equalizer's planet flag alone";

    // Unlinked: back to the terrain variant.
    graph::unlink_pin(planet_output, in);
    run_update(n);
    EXPECT_EQ(n->shaders_specialization_target, 0u);
    EXPECT_TRUE(assertions().empty());
}

// ---- Blend Heightmap ---------------------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, BlendHeightmapRowsFollowTheOperatorAndPlanetMode) {
    auto* blend = make<Node_Heightmap_Blend>();
    ASSERT_NE(blend, nullptr);
    graph::Node* g = head(&blend->node);
    const Rows terrain_offsets = {"foreground_offset", "background_offset", "output_offset"};
    const Rows planet_offsets = {"foreground_offset_percent", "background_offset_percent", "output_offset_percent"};

    std::set<std::string> shown;
    // Terrain has to be the first pass, since the link made for the planet pass stays until the
    // end of the test.
    for (const bool planet : {false, true}) {
        if (planet) {
            ASSERT_NE(make_planet(g), nullptr);
        }
        // The loop walks the enumerators by value, which relies on them running from 0 without
        // gaps up to Soft_maximum. A mode added after that one would not be visited until this
        // bound is moved.
        for (i64 m = 0; m <= static_cast<i64>(Blend_mode::Soft_maximum); ++m) {
            const auto mode = static_cast<Blend_mode>(m);
            SCOPED_TRACE(testing::Message() << (planet ? "planet " : "terrain ")
                                            << core::enum_to_name(mode).value_or("?"));
            blend->blend_mode = mode;
            // The list is built in display order, so the order of these steps matters. A mode that
            // is not soft gives 2 + 3 + 2 = 7 rows. Soft_minimum on a planet gives 9, with
            // `soft_radius_percent` and `soft_type` between the offsets and `blend_intensity`.
            Rows expected = {"blend_mode", "rebase_foreground"};
            for (const std::string& r : planet ? planet_offsets : terrain_offsets) expected.push_back(r);
            if (mode == Blend_mode::Soft_minimum || mode == Blend_mode::Soft_maximum) {
                expected.emplace_back(planet ? "soft_radius_percent" : "soft_radius");
                expected.emplace_back("soft_type");
            }
            expected.emplace_back("blend_intensity");
            expected.emplace_back("#curveData0");
            EXPECT_EQ(rows(g, "Main"), expected);
            EXPECT_EQ(rows(g, "Output Mask"), Rows{"#curveData1"});
            collect_rows(g, &shown);
        }
    }
    expect_all_parameters_shown(g, shown);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Modifiers, BlendHeightmapUpdateChoosesTheVariantByPlanetMode) {
    auto* blend = make<Node_Heightmap_Blend>();
    ASSERT_NE(blend, nullptr);
    Node* n = &blend->node;
    EXPECT_EQ(n->shaders_specialization_target, 0u);
    graph::Input_Pin* in = make_planet(head(n));
    ASSERT_NE(in, nullptr);
    // Cleared after linking, so that a true flag below can only come from the update itself and
    // not from making the node or the link.
    n->has_to_update = false;
    run_update(n);
    EXPECT_EQ(n->shaders_specialization_target, 1u);
    EXPECT_TRUE(n->has_to_update) << "the common update saw the new link";
    EXPECT_EQ(n->shaders_current_queue_index, -1);
    // The update touches neither the mip limit nor the equalizer.
    EXPECT_EQ(n->mip_limit, MIP_Accuracy::max);
    EXPECT_FALSE(n->equalizer.active);
    graph::unlink_pin(planet_output, in);
    run_update(n);
    EXPECT_EQ(n->shaders_specialization_target, 0u);
    EXPECT_TRUE(assertions().empty());
}

// The descriptor lists Blend Heightmap's parameters in another order than its record's fields: each
// default must still land in its own field.
TEST_F(Node_Types_Modifiers, BlendHeightmapDefaultsLandInTheirOwnFields) {
    auto* blend = make<Node_Heightmap_Blend>();
    ASSERT_NE(blend, nullptr);
    // The defaults differ in type and size, such as an offset of 0, a radius of 10 and an
    // intensity of 100, so one that lands in a field of another kind shows up here.
    EXPECT_EQ(blend->blend_mode, Blend_mode::Add);
    EXPECT_TRUE(blend->rebase_foreground);
    EXPECT_EQ(blend->foreground_offset, 0);
    EXPECT_EQ(blend->soft_radius, 10);
    EXPECT_EQ(blend->soft_radius_percent, 10);
    EXPECT_EQ(blend->soft_type, Soft_blend_type::Mixed);
    EXPECT_EQ(blend->blend_intensity, 100);

    auto* weather = make<Node_Planet_Mask_Weather>();
    ASSERT_NE(weather, nullptr);
    // A range default has two parts, and their order counts too: the lower end 0 goes into the
    // first component and the upper end 50 into the second.
    EXPECT_EQ(weather->in_range.v[0], 0);
    EXPECT_EQ(weather->in_range.v[1], 50);
    EXPECT_EQ(weather->height_blending, Multi_Mask_Blending::Multiply);
    EXPECT_EQ(weather->curvature_blending, Multi_Mask_Blending::Multiply);
    EXPECT_EQ(weather->input_mask_operation, Mask_Blending::Multiply);
    EXPECT_EQ(weather->input_mask_intensity, 100);
}

// ---- Heightmap To Warp -------------------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, HeightmapToWarpEqualizerShowsTheBandTheNodeReads) {
    auto* to_warp = make<Node_Warp_From_Heightmap>();
    ASSERT_NE(to_warp, nullptr);
    Node* n = &to_warp->node;
    // Set up by the update `new_node` ran, from the defaults.
    EXPECT_EQ(n->mip_limit, MIP_Accuracy::_1024m);
    EXPECT_TRUE(n->equalizer.active);
    EXPECT_TRUE(n->equalizer.display);
    EXPECT_EQ(n->equalizer.label, "Frequencies");
    // The three display values mirror the node's `reference_coarse_size`, `reference_fine_adjust`
    // and `reference_width`, whose defaults are 2 m, 0 and 3.
    EXPECT_EQ(n->equalizer.display_coarse, MIP_Accuracy::_2m);
    EXPECT_EQ(n->equalizer.display_fine, 0);
    EXPECT_EQ(n->equalizer.display_width, 3);

    // Edits show at the next update, which also re-runs the node.
    n->has_to_update = false;
    n->shaders_current_queue_index = 2;
    // All three new values differ from the defaults checked above, so a display value that was not
    // copied again would still show 2 m, 0 or 3 and fail.
    to_warp->reference_coarse_size = MIP_Accuracy::_64m;
    to_warp->reference_fine_adjust = -2.5;
    to_warp->reference_width = 7;
    run_update(n);
    EXPECT_EQ(n->equalizer.display_coarse, MIP_Accuracy::_64m);
    EXPECT_EQ(n->equalizer.display_fine, -2.5);
    EXPECT_EQ(n->equalizer.display_width, 7);
    EXPECT_TRUE(n->has_to_update);
    EXPECT_EQ(n->shaders_current_queue_index, -1);
    EXPECT_EQ(n->shaders_specialization_target, 0u);
    EXPECT_TRUE(assertions().empty());
}

// ---- Planet masks ------------------------------------------------------------------------------------

TEST_F(Node_Types_Modifiers, PlanetMaskNoiseRowsFollowTheNoiseKinds) {
    auto* mask_noise = make<Node_Planet_Mask_Noise>();
    ASSERT_NE(mask_noise, nullptr);
    graph::Node* g = head(&mask_noise->node);
    using P = Noise_3D_type_primary;
    using S = Noise_type_secondary;
    // The extra rows are kept in two lists because they go to different places: the primary ones
    // right after `noise_type_1`, the secondary ones right after `noise_type_2`.
    struct Case {
        P primary;
        S secondary;
        Rows extra_primary, extra_secondary;
    };
    const Rows ramp = {"blending_ramp", "blending_ramp_modulation"};
    // The two kinds add rows independently, so one case can exercise both. Perlin with
    // Fractional_brownian_motion adds nothing and gives 8 rows. Spiked with Hyperfractal adds
    // `voronoi_ramp` and the two ramp rows, which makes 11.
    const Case cases[] = {
        {P::Perlin, S::Fractional_brownian_motion, {}, {}},
        {P::Voronoi, S::Billow, {"voronoi_distance_type", "voronoi_result"}, {}},
        {P::Extended_Polka_Dots, S::Multifractal, {"voronoi_ramp"}, ramp},
        {P::Spiked, S::Hyperfractal, {"voronoi_ramp"}, ramp},
        {P::Cubist, S::Exponential, {}, ramp},
        {P::Perlin, S::Turbulence, {}, ramp},
        {P::Perlin, S::Ridge, {}, ramp},
        {P::Perlin, S::Natural, {}, ramp},
    };
    std::set<std::string> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << core::enum_to_name(c.primary).value_or("?") << " "
                                        << core::enum_to_name(c.secondary).value_or("?"));
        mask_noise->noise_type_1 = c.primary;
        mask_noise->noise_type_2 = c.secondary;
        Rows expected = {"seed", "octaves", "noise_type_1"};
        expected.insert(expected.end(), c.extra_primary.begin(), c.extra_primary.end());
        expected.emplace_back("#curveData1");
        expected.emplace_back("noise_type_2");
        expected.insert(expected.end(), c.extra_secondary.begin(), c.extra_secondary.end());
        for (const char* r : {"roughness", "roughness_modulation", "#curveData0"}) expected.emplace_back(r);
        EXPECT_EQ(rows(g, "Noise"), expected);
        collect_rows(g, &shown);
    }
    // The smoothness row appears only under a smooth operator, which the loop above never sets.
    // One more collection under Smooth_Max brings it into the set before the completeness check.
    mask_noise->input_mask_operation = Mask_Blending::Smooth_Max;
    collect_rows(g, &shown);
    expect_all_parameters_shown(g, shown);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Node_Types_Modifiers, PlanetMasksShowTheSmoothnessOnlyForSmoothOperators) {
    auto* mask_noise = make<Node_Planet_Mask_Noise>();
    auto* weather = make<Node_Planet_Mask_Weather>();
    ASSERT_TRUE(mask_noise && weather);
    std::set<std::string> shown_weather;
    // This covers the operators from 0 to Saturate_Sub, so it needs that one to stay last and the
    // values to have no gaps.
    for (i64 m = 0; m <= static_cast<i64>(Mask_Blending::Saturate_Sub); ++m) {
        const auto op = static_cast<Mask_Blending>(m);
        SCOPED_TRACE(core::enum_to_name(op).value_or("?"));
        const bool smooth = op == Mask_Blending::Smooth_Min || op == Mask_Blending::Smooth_Max;
        const Rows expected = smooth ? Rows{"input_mask_operation", "input_mask_smoothness", "input_mask_intensity"}
                                     : Rows{"input_mask_operation", "input_mask_intensity"};
        mask_noise->input_mask_operation = weather->input_mask_operation = op;
        // The two nodes spell this tab with a different capital, and the lookup is case-sensitive:
        // swapping the names would give empty lists.
        EXPECT_EQ(rows(head(&mask_noise->node), "Combining Masks"), expected);
        EXPECT_EQ(rows(head(&weather->node), "Combining masks"), expected);
        // Only the weather node's rows are gathered, because the noise node's full set also needs
        // its noise kinds varied, which the test before this one does.
        collect_rows(head(&weather->node), &shown_weather);
    }
    expect_all_parameters_shown(head(&weather->node), shown_weather);
    EXPECT_TRUE(assertions().empty());
}

// ---- Updates that are the common update alone --------------------------------------------------------

TEST_F(Node_Types_Modifiers, OwnUpdatesStillDetectChanges) {
    auto* tileable = make<Node_Heightmap_Tileable>();
    auto* weather = make<Node_Planet_Mask_Weather>();
    auto* transform = make<Node_Heightmap_Transform>();
    ASSERT_TRUE(tileable && weather && transform);
    // `field` points into the record of the same `node`, so an edit through it changes the
    // parameter directly and tells the node nothing. The update has to notice the change by
    // itself.
    struct Case {
        Node* node;
        f64* field;
    };
    const Case cases[] = {
        {&tileable->node, &tileable->tileable_blend_distance},
        {&weather->node, &weather->slope_intensity},
        {&transform->node, &transform->in_width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->node.info->label);
        c.node->has_to_update = false;
        c.node->shaders_current_queue_index = 5;
        // The first run sets the baseline: with nothing edited, the flag stays false and the index
        // stays 5. Only then does the change found by the second run prove that the edit caused
        // it.
        run_update(c.node);
        EXPECT_FALSE(c.node->has_to_update);
        EXPECT_EQ(c.node->shaders_current_queue_index, 5);
        *c.field += 1;
        run_update(c.node);
        EXPECT_TRUE(c.node->has_to_update);
        EXPECT_EQ(c.node->shaders_current_queue_index, -1);
        // Nothing else is set up: the common defaults stay.
        EXPECT_EQ(c.node->mip_limit, MIP_Accuracy::max);
        EXPECT_EQ(c.node->shaders_specialization_target, 0u);
        EXPECT_FALSE(c.node->equalizer.active);
        EXPECT_EQ(c.node->iterations_count, 1);
    }
    EXPECT_TRUE(assertions().empty());
}

// A type's procedures given a node of another type report it and leave that node alone.
TEST_F(Node_Types_Modifiers, ProceduresRefuseNodesOfAnotherType) {
    auto* adjust = make<Node_Heightmap_Adjust>();
    auto* blend = make<Node_Heightmap_Blend>();
    auto* to_warp = make<Node_Warp_From_Heightmap>();
    auto* other = make<Node_Test_Terrain>();
    ASSERT_TRUE(adjust && blend && to_warp && other);
    Node* o = &other->node;
    // Neither value is one these procedures would write: Adjust and Heightmap To Warp set the
    // limit to 1024 m, and the variants are 0 and 1. Any write to the node would therefore show.
    o->mip_limit = MIP_Accuracy::_4m;
    o->shaders_specialization_target = 7;
    // The procedure comes from `n` but the node handed to it is `o`, so each call meets a record
    // whose type is not its own.
    for (Node* n : {&adjust->node, &blend->node, &to_warp->node}) n->node.vtable->update(head(o));
    EXPECT_EQ(o->mip_limit, MIP_Accuracy::_4m);
    EXPECT_EQ(o->shaders_specialization_target, 7u);
    EXPECT_FALSE(o->equalizer.active);
    // Rows that depend on the record's fields are not read from a record of another layout.
    Rows out;
    // Both calls append to the same list, so a row from either one would leave it non-empty.
    for (Node* n : {&adjust->node, &blend->node}) n->node.vtable->get_parameters(head(o), "Main", &out);
    EXPECT_TRUE(out.empty());
    // One report for each refused call: three updates and two row queries make 5.
    EXPECT_EQ(assertions().size(), 5u);
}

}  // namespace
