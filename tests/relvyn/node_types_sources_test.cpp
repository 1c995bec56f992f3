// The height sources, warp noises, Renderer and export node types on the CPU side: the rows each tab
// shows as the node's settings and its planet test change, the Base node's specialization, new
// nodes' settings, and the requests the export nodes hand to the export pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nodes_fixture.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_color.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_export_mesh.h"
#include "relvyn/nodes/node_export_multimask.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_from_mask.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_planet_warp_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_noise.h"

namespace {

using namespace nodes_test;
using Rows = std::vector<std::string>;

// Shared helpers for the row tests. Rows and tabs are asked for through each node's vtable, so one
// pair of helpers serves all the node types here, and no test names a type's own row function. The
// checks compare whole lists, so the order of the rows counts as well as their presence.
class Node_Types_Sources : public Nodes_Test {
protected:
    // Each call starts from an empty list, so a test can change a setting and ask again without
    // rows left over from the earlier answer.
    static Rows rows(graph::Node* n, std::string_view tab) {
        Rows out;
        n->vtable->get_parameters(n, tab, &out);
        return out;
    }
    static Rows tabs(graph::Node* n) {
        Rows out;
        n->vtable->get_tabs(n, &out);
        return out;
    }
    // Links the first output of `from` into input `input` of `to`.
    void link(graph::Node* from, graph::Node* to, usize input) {
        // `from` needs at least one output and `to` more than `input` inputs, since both are
        // indexed without a check. A failed ASSERT here leaves just this helper: the calling test
        // is marked failed but goes on running.
        ASSERT_TRUE(graph::link_pin(&registry, from->outputs[0], to->inputs[input]).ok);
    }
    // Every row a tab shows names a parameter of the type or is a pseudo-row.
    static void expect_known_rows(graph::Node* n, const Rows& list) {
        for (const std::string& row : list) {
            // Rows such as "#curveData2" or "#export" are drawn by other means than a parameter,
            // so they are not looked up in the type's name map.
            if (row.starts_with("#")) continue;
            // EXPECT rather than ASSERT lets one run report every unknown row, each with the
            // node's label.
            EXPECT_TRUE(n->info->parameter_name_map.contains(row)) << n->info->label << ": " << row;
        }
    }
};

// ---- Noise and Planet Noise ----------------------------------------------------------------------------

TEST_F(Node_Types_Sources, NoiseRowsFollowTheNoiseKindAndTheOctaveCombination) {
    auto* noise = make<Node_Heightmap_Noise>();
    // `make` may give null, and a failed ASSERT ends the test here, before the pointer is used.
    ASSERT_NE(noise, nullptr);
    graph::Node* n = head(&noise->node);

    EXPECT_EQ(rows(n, "Main"), (Rows{"position", "rotation", "rotation_pivot", "scale", "amplitude",
                                     "amplitude_modulation", "anisotropy", "warp_amplitude"}));
    EXPECT_EQ(rows(n, "Postprocess"), (Rows{"#curveData2", "offset", "offset_modulation"}));

    using P = Noise_type_primary;
    using S = Noise_type_secondary;
    // One setting of the two noise choices and the complete "Noise" tab it must give, in display
    // order.
    struct Case {
        P kind;
        S mode;
        Rows expected;
    };
    // The list has eight fixed rows, as in the Perlin and fBm case. Voronoi adds its distance type
    // and result; Extended Polka Dots and Spiked add `voronoi_ramp` instead; six of the
    // combinations add the two blending rows. Spiked with Natural therefore shows 8 + 1 + 2 = 11
    // rows.
    const Case cases[] = {
        {P::Perlin,
         S::Fractional_brownian_motion,
         {"seed", "octaves", "noise_type_1", "#curveData1", "noise_type_2", "roughness", "roughness_modulation",
          "#curveData0"}},
        {P::Voronoi,
         S::Billow,
         {"seed", "octaves", "noise_type_1", "voronoi_distance_type", "voronoi_result", "#curveData1", "noise_type_2",
          "roughness", "roughness_modulation", "#curveData0"}},
        {P::Extended_Polka_Dots,
         S::Multifractal,
         {"seed", "octaves", "noise_type_1", "voronoi_ramp", "#curveData1", "noise_type_2", "blending_ramp",
          "blending_ramp_modulation", "roughness", "roughness_modulation", "#curveData0"}},
        {P::Spiked,
         S::Natural,
         {"seed", "octaves", "noise_type_1", "voronoi_ramp", "#curveData1", "noise_type_2", "blending_ramp",
          "blending_ramp_modulation", "roughness", "roughness_modulation", "#curveData0"}},
        {P::Cubist,
         S::Ridge,
         {"seed", "octaves", "noise_type_1", "#curveData1", "noise_type_2", "blending_ramp", "blending_ramp_modulation",
          "roughness", "roughness_modulation", "#curveData0"}},
        {P::Jittered_Triangulated,
         S::Hyperfractal,
         {"seed", "octaves", "noise_type_1", "#curveData1", "noise_type_2", "blending_ramp", "blending_ramp_modulation",
          "roughness", "roughness_modulation", "#curveData0"}},
    };
    // The fields are written directly and no update runs in between, so the rows have to be worked
    // out from the node's current settings at each call.
    for (const Case& c : cases) {
        noise->noise_type_1 = c.kind;
        noise->noise_type_2 = c.mode;
        // The enum values are streamed as numbers so that a failure tells which case of the table
        // broke.
        EXPECT_EQ(rows(n, "Noise"), c.expected) << static_cast<int>(c.kind) << " / " << static_cast<int>(c.mode);
    }
    // The combinations that read the blending ramp: all but fBm and Billow.
    for (S mode : {S::Multifractal, S::Hyperfractal, S::Exponential, S::Turbulence, S::Ridge, S::Natural,
                   S::Fractional_brownian_motion, S::Billow}) {
        // `noise_type_1` keeps Jittered_Triangulated from the last case above, so here only the
        // combination varies.
        noise->noise_type_2 = mode;
        const Rows r = rows(n, "Noise");
        // The search needs the whole name to match, so "blending_ramp_modulation" alone would not
        // count as the ramp being shown.
        const bool shown = std::find(r.begin(), r.end(), "blending_ramp") != r.end();
        EXPECT_EQ(shown, mode != S::Fractional_brownian_motion && mode != S::Billow) << static_cast<int>(mode);
    }
    // Tab names are compared byte for byte.
    EXPECT_TRUE(rows(n, "main").empty());
    // "Shape" is a tab of the Base node. A tab the type does not have gives an empty list, not an
    // error.
    EXPECT_TRUE(rows(n, "Shape").empty());
    // The loops above leave the node on Jittered_Triangulated with Billow, and the names are
    // checked for the rows of that state.
    for (const std::string& tab : tabs(n)) expect_known_rows(n, rows(n, tab));
}

TEST_F(Node_Types_Sources, PlanetNoiseShowsItsOwnMainRowsAndTheSameNoiseRows) {
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    ASSERT_NE(planet, nullptr);
    graph::Node* n = head(&planet->node);
    EXPECT_EQ(tabs(n), (Rows{"Main", "Noise", "Postprocess"}));
    // Unlike the flat Noise node, this tab has no `rotation_pivot` and no `anisotropy`.
    EXPECT_EQ(rows(n, "Main"),
              (Rows{"position", "rotation", "scale", "amplitude", "amplitude_modulation", "warp_amplitude"}));
    // A new Planet Noise is a Voronoi noise: its Voronoi rows show at once.
    EXPECT_EQ(planet->noise_type_1, Noise_3D_type_primary::Voronoi);
    // No blending rows appear, so the default combination has to be one that does not read the
    // blending ramp.
    EXPECT_EQ(rows(n, "Noise"),
              (Rows{"seed", "octaves", "noise_type_1", "voronoi_distance_type", "voronoi_result", "#curveData1",
                    "noise_type_2", "roughness", "roughness_modulation", "#curveData0"}));
    // The primary kind has its own 3D enum, while the combination uses the same enum as the flat
    // node. Spiked with Turbulence swaps the two Voronoi rows for `voronoi_ramp` and brings in the
    // blending rows, 11 in all.
    planet->noise_type_1 = Noise_3D_type_primary::Spiked;
    planet->noise_type_2 = Noise_type_secondary::Turbulence;
    EXPECT_EQ(rows(n, "Noise"),
              (Rows{"seed", "octaves", "noise_type_1", "voronoi_ramp", "#curveData1", "noise_type_2", "blending_ramp",
                    "blending_ramp_modulation", "roughness", "roughness_modulation", "#curveData0"}));
    EXPECT_EQ(rows(n, "Postprocess"), (Rows{"#curveData2", "offset", "offset_modulation"}));
    for (const std::string& tab : tabs(n)) expect_known_rows(n, rows(n, tab));
}

// ---- Base --------------------------------------------------------------------------------------------------

TEST_F(Node_Types_Sources, BaseShapeRowsFollowThePreset) {
    auto* base = make<Node_Heightmap_Base>();
    ASSERT_NE(base, nullptr);
    graph::Node* n = head(&base->node);
    // These two tabs are checked once, with the default preset; the "Shape" tab is the one tested
    // against each preset below.
    EXPECT_EQ(rows(n, "Main"), (Rows{"position", "rotation", "rotation_pivot", "scale", "amplitude", "warp_amplitude",
                                     "offset", "fade_to_edge_distance"}));
    EXPECT_EQ(rows(n, "Ground relief"), (Rows{"ground_relief_amplitude", "ground_relief_scale", "ground_relief_details",
                                              "ground_relief_roughness"}));

    using H = Heightmap_Preset;
    struct Case {
        H preset;
        Rows expected;
    };
    // Each list opens with `preset` and closes with "#curveData0"; what stands between depends on
    // the preset. Island has nothing between them, Cliff and Crevasse share one list, and
    // Undulations is the longest with nine rows.
    const Case cases[] = {
        {H::Base, {"preset", "seed", "details", "#curveData0"}},
        {H::Cliff, {"preset", "chaos", "chaos_scale", "width", "details", "#curveData0"}},
        {H::Crevasse, {"preset", "chaos", "chaos_scale", "width", "details", "#curveData0"}},
        {H::Island, {"preset", "#curveData0"}},
        {H::Mountain_ridge, {"preset", "smoothness", "seed", "details", "#curveData0"}},
        {H::Undulations,
         {"preset", "smoothness", "seed", "width", "chaos", "chaos_scale", "tangent_chaos_scale", "steepness",
          "#curveData0"}},
    };
    for (const Case& c : cases) {
        // Only the field changes, without running the node's update, so the tab must read the
        // preset itself and not the specialization that the update derives from it.
        base->preset = c.preset;
        const Rows r = rows(n, "Shape");
        EXPECT_EQ(r, c.expected) << static_cast<int>(c.preset);
        // The chaos seed is on no tab, whatever the preset.
        EXPECT_EQ(std::find(r.begin(), r.end(), "chaos_seed"), r.end());
        expect_known_rows(n, r);
    }
    // The Base node has no "Noise" tab, so asking for one gives nothing.
    EXPECT_TRUE(rows(n, "Noise").empty());
}

TEST_F(Node_Types_Sources, BaseUpdateSelectsTheSpecializationOfThePresetAndRequeues) {
    auto* base = make<Node_Heightmap_Base>();
    ASSERT_NE(base, nullptr);
    graph::Node* n = head(&base->node);
    // A reference, not a copy: the checks below must see what the update writes into the node.
    Node& t = base->node;
    // `new_node` ran the update once: the default preset, Mountain_ridge, is specialization 4.
    EXPECT_EQ(t.shaders_specialization_target, u128{4});
    EXPECT_EQ(t.shaders_specialization, u128{0});  // the engine copies it once it has the programs

    // Each preset differs from the one before it, starting from the default Mountain_ridge, so
    // every round is a real change. Repeating a preset would leave `has_to_update` false and fail
    // the round.
    for (Heightmap_Preset preset : {Heightmap_Preset::Cliff, Heightmap_Preset::Undulations, Heightmap_Preset::Base}) {
        // Both fields are put into the opposite of the expected state first, so the true flag and
        // the -1 found below can only have come from this update.
        t.has_to_update = false;
        t.shaders_current_queue_index = 3;
        // From the second round on `width` already holds 42, which leaves the preset as the only
        // setting that differs. The check after the update then shows that switching presets does
        // not reset a value, even for Base, whose tab has no width row.
        base->width = 42;
        base->preset = preset;
        n->vtable->update(n);
        // The specialization number is the preset's enum value itself, so reordering the enum
        // would change which specialization each preset selects.
        EXPECT_EQ(t.shaders_specialization_target, static_cast<u128>(preset));
        // The preset is a parameter: changing it reruns the node; other presets' values stay.
        EXPECT_TRUE(t.has_to_update);
        // -1 sends the node back to the start of its queue; 3 would have meant it was still part
        // way through.
        EXPECT_EQ(t.shaders_current_queue_index, -1);
        EXPECT_EQ(base->width, 42);
    }
    // Nothing changed: the target stays and nothing is requeued.
    t.has_to_update = false;
    // 3 only serves as a marker: any value but -1 would reveal an unwanted requeue.
    t.shaders_current_queue_index = 3;
    n->vtable->update(n);
    // The last preset of the loop was Base, whose enum value is 0.
    EXPECT_EQ(t.shaders_specialization_target, u128{0});
    EXPECT_FALSE(t.has_to_update);
    EXPECT_EQ(t.shaders_current_queue_index, 3);
}

// ---- Shape and From Mask ------------------------------------------------------------------------------------

TEST_F(Node_Types_Sources, ShapeHidesTheInnerWidthOfShapesThatIgnoreItAndTheUnusedMaskingRows) {
    auto* shape = make<Node_Heightmap_Shape>();
    ASSERT_NE(shape, nullptr);
    graph::Node* n = head(&shape->node);
    const Rows with_inner = {"position",    "rotation",   "rotation_pivot", "scale",       "amplitude",      "width",
                             "inner_width", "shape_type", "#curveData0",    "#curveData2", "warp_amplitude", "offset"};
    // The shorter list is derived from the full one, so the two cannot drift apart in the order of
    // the other eleven rows.
    Rows without_inner = with_inner;
    std::erase(without_inner, "inner_width");
    for (Shape_type kind : {Shape_type::Cone, Shape_type::Hemisphere, Shape_type::Pyramid, Shape_type::Ramp,
                            Shape_type::Crescent, Shape_type::Crest}) {
        shape->shape_type = kind;
        // Ramp and Crescent are the two shapes of this list that have no inner width; the other
        // four show all twelve rows.
        const bool ignores = kind == Shape_type::Ramp || kind == Shape_type::Crescent;
        EXPECT_EQ(rows(n, "Main"), ignores ? without_inner : with_inner) << static_cast<int>(kind);
    }
    // A new node's masking type shows just its selector. The four types in the loop below each add
    // the amplitude and the curve.
    EXPECT_EQ(rows(n, "Masking"), (Rows{"shape_masking_type"}));
    for (Shape_masking_type kind : {Shape_masking_type::Square, Shape_masking_type::Round,
                                    Shape_masking_type::Horizontal, Shape_masking_type::Vertical}) {
        shape->shape_masking_type = kind;
        EXPECT_EQ(rows(n, "Masking"), (Rows{"shape_masking_type", "masking_amplitude", "#curveData1"}));
    }
    // The node is left on Crest with Vertical masking, so both tabs are at their longest when the
    // names are checked.
    for (const std::string& tab : tabs(n)) expect_known_rows(n, rows(n, tab));

    auto* from_mask = make<Node_Heightmap_From_Mask>();
    ASSERT_NE(from_mask, nullptr);
    EXPECT_EQ(rows(head(&from_mask->node), "Main"), (Rows{"#curveData0", "range"}));
    // "Masking" belongs to the Shape node; From Mask answers it with an empty list.
    EXPECT_TRUE(rows(head(&from_mask->node), "Masking").empty());
}

// ---- Warp Noise and Planet Warp Noise ------------------------------------------------------------------------

TEST_F(Node_Types_Sources, WarpNoiseRowsOfBothTwins) {
    auto* warp = make<Node_Warp_Noise>();
    auto* planet = make<Node_Planet_Warp_Noise>();
    ASSERT_TRUE(warp && planet);
    graph::Node* w = head(&warp->node);
    graph::Node* p = head(&planet->node);

    EXPECT_EQ(rows(w, "Main"),
              (Rows{"position", "rotation", "rotation_pivot", "scale", "anisotropy", "rotation_folding",
                    "amplitude_meters", "amplitude_modulation", "warp_amplitude"}));
    // The planet twin has no pivot, anisotropy or folding row, and its strength is called
    // `amplitude` where the flat node has `amplitude_meters`.
    EXPECT_EQ(rows(p, "Main"),
              (Rows{"position", "rotation", "scale", "amplitude", "amplitude_modulation", "warp_amplitude"}));
    // These rows follow the noise rows whatever the kind. The flat node has eight of them; the
    // planet node has the first four and no bias rows.
    const Rows warp_tail = {"roughness",        "roughness_modulation", "warp_rotation",  "warp_rotation_modulation",
                            "bias_orientation", "bias_intensity",       "bias_amplitude", "bias_amplitude_modulation"};
    const Rows planet_tail = {"roughness", "roughness_modulation", "warp_rotation", "warp_rotation_modulation"};
    struct Case {
        // A plain number, because the two nodes use different enum types for their noise kind. The
        // test casts it to both, which relies on values 0 to 4 giving the same leading rows in
        // each.
        u8 kind;
        // Inside this struct `head` is a row list and has nothing to do with the `head()` function
        // used to reach a node's graph part.
        Rows head;
    };
    const Case cases[] = {
        {0, {"seed", "octaves", "noise_type_1"}},
        {1, {"seed", "octaves", "noise_type_1", "voronoi_distance_type", "voronoi_result"}},
        {2, {"seed", "octaves", "noise_type_1", "voronoi_ramp"}},
        {3, {"seed", "octaves", "noise_type_1", "voronoi_ramp"}},
        {4, {"seed", "octaves", "noise_type_1"}},
    };
    for (const Case& c : cases) {
        warp->noise_type_1 = static_cast<Noise_type_primary>(c.kind);
        planet->noise_type_1 = static_cast<Noise_3D_type_primary>(c.kind);
        // The expected list is the case's leading rows plus the node's own tail. For kind 1 that
        // is 5 + 8 = 13 rows on the flat node and 5 + 4 = 9 on the planet node.
        Rows expected = c.head;
        expected.insert(expected.end(), warp_tail.begin(), warp_tail.end());
        EXPECT_EQ(rows(w, "Noise"), expected) << int(c.kind);
        // Assigned afresh, since the list still holds the flat node's tail.
        expected = c.head;
        expected.insert(expected.end(), planet_tail.begin(), planet_tail.end());
        EXPECT_EQ(rows(p, "Noise"), expected) << int(c.kind);
    }
    for (graph::Node* n : {w, p}) {
        EXPECT_TRUE(rows(n, "Postprocess").empty());
        for (const std::string& tab : tabs(n)) expect_known_rows(n, rows(n, tab));
    }
}

// ---- Renderer ------------------------------------------------------------------------------------------------

TEST_F(Node_Types_Sources, RendererRowsFollowThePlanetTestAndTheRenderMode) {
    auto* renderer = make<Node_Renderer>();
    ASSERT_NE(renderer, nullptr);
    graph::Node* n = head(&renderer->node);
    // The order matters beyond this check: the planet list below is made from this one by
    // replacing the entry at index 6, "Details".
    const Rows terrain_tabs = {"Main",    "Light",       "Water",          "DOF", "Fog", "Atmosphere",
                               "Details", "Tonemapping", "Post processing"};
    EXPECT_EQ(tabs(n), terrain_tabs);

    struct Case {
        Render_Mode mode;
        Rows main, light;
    };
    // The colour rows are spelled "checkboard" and the toggle "checkerboard". Both are the
    // parameters' own names and are compared as they stand.
    const Rows raymarching_main = {"checkerboard", "filtering", "checkboard_color_a", "checkboard_color_b",
                                   "sharpening"};
    // The modes other than Raymarching add the two emissive rows to "Main".
    const Rows other_main = {"checkerboard",       "filtering",          "emissive",  "emissive_indirect_boost",
                             "checkboard_color_a", "checkboard_color_b", "sharpening"};
    const Rows raymarching_light = {"azimuth",      "elevation",     "sun_color", "sun_intensity", "ambient_color",
                                    "ao_intensity", "sky_intensity", "penumbra",  "sun_size"};
    // Here the difference runs the other way: `ambient_color` and `ao_intensity` show for
    // Raymarching alone.
    const Rows other_light = {"azimuth",       "elevation", "sun_color", "sun_intensity",
                              "sky_intensity", "penumbra",  "sun_size"};
    const Case cases[] = {{Render_Mode::Raymarching, raymarching_main, raymarching_light},
                          {Render_Mode::Pathtracing, other_main, other_light},
                          {Render_Mode::Lightmap, other_main, other_light}};
    for (const Case& c : cases) {
        renderer->render_mode = c.mode;
        EXPECT_EQ(rows(n, "Main"), c.main) << static_cast<int>(c.mode);
        EXPECT_EQ(rows(n, "Light"), c.light) << static_cast<int>(c.mode);
        // The long tabs are checked by their length, here with the last row as well, rather than
        // by a full list. The count is 13 on a terrain and drops to 12 once a planet is linked.
        EXPECT_EQ(rows(n, "Atmosphere").size(), 13u);
        EXPECT_EQ(rows(n, "Atmosphere").back(), "multiscattering");
    }
    // From here to the next change of mode the renderer stays on Lightmap, the last case of the
    // loop.
    EXPECT_EQ(rows(n, "Details"), (Rows{"render_details", "albedo_details_intensity", "normal_details_intensity",
                                        "details_scale", "shadow_distortion"}));
    EXPECT_EQ(rows(n, "Tonemapping"), (Rows{"hdr_tonemapping_mode", "exposure"}));
    EXPECT_EQ(rows(n, "Post processing"), (Rows{"bloom_intensity_threshold", "bloom_radius", "bloom_intensity"}));
    EXPECT_EQ(rows(n, "DOF"), (Rows{"dof_active", "dof_focus_distance", "dof_sensor_size"}));
    EXPECT_EQ(rows(n, "Water").size(), 12u);
    EXPECT_EQ(rows(n, "Fog").size(), 16u);
    EXPECT_TRUE(rows(n, "main").empty());
    EXPECT_TRUE(rows(n, "Render").empty());

    // Every parameter but the render mode shows on some tab of a terrain or of a planet renderer.
    std::vector<std::string> shown;
    // Adds the rows of every tab the node lists at this moment to `shown`. The same row may be
    // added many times, which does no harm because the list is only searched.
    auto collect = [&] {
        for (const std::string& tab : tabs(n))
            for (const std::string& row : rows(n, tab)) shown.push_back(row);
    };
    // Both modes are needed to reach every terrain row: `ambient_color` comes only with
    // Raymarching and `emissive_indirect_boost` only with the others. This has to happen before
    // the planet is linked, as the terrain's "Main" rows are gone after that.
    renderer->render_mode = Render_Mode::Raymarching;
    collect();
    renderer->render_mode = Render_Mode::Pathtracing;
    collect();

    // Fed from a planet: planet rows, and "Background" in place of "Details".
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    ASSERT_NE(planet, nullptr);
    // The link alone turns the renderer into a planet renderer. No update runs before the tabs are
    // read, so the planet test looks at the graph as it is now.
    link(head(&planet->node), n, 0);
    Rows planet_tabs = terrain_tabs;
    planet_tabs[6] = "Background";
    EXPECT_EQ(tabs(n), planet_tabs);
    // On a planet the render mode no longer matters: both modes must give the same short lists.
    for (Render_Mode mode : {Render_Mode::Raymarching, Render_Mode::Pathtracing}) {
        renderer->render_mode = mode;
        EXPECT_EQ(rows(n, "Main"), (Rows{"emissive", "planet_displacement"}));
        EXPECT_EQ(rows(n, "Light"), (Rows{"azimuth", "elevation", "sun_color", "sun_intensity", "sun_size"}));
        EXPECT_EQ(rows(n, "Atmosphere").size(), 12u);
    }
    EXPECT_EQ(rows(n, "Background"), (Rows{"star_seed", "star_mask", "star_bright_chance", "star_scale_distribution",
                                           "star_luminosity_distribution"}));
    // The rows do not depend on the tab list.
    EXPECT_EQ(rows(n, "Details").size(), 5u);
    // The third pass adds the rows that only a planet shows, such as `planet_displacement` and the
    // star settings.
    collect();

    // This runs the check in the other direction from `expect_known_rows`: from each parameter of
    // the type to the rows seen. It also fails if `render_mode` turns up on a tab, so a new
    // parameter must either get a row or be excepted here.
    for (const graph::Parameter_Info& p : terrain_node_info(*find_terrain_node_type("Node_Renderer"))->parameters) {
        const bool on_a_tab = std::find(shown.begin(), shown.end(), p.name) != shown.end();
        EXPECT_EQ(on_a_tab, p.name != "render_mode") << p.name;
    }
    expect_known_rows(n, shown);
}

TEST_F(Node_Types_Sources, NewNodesStartFromTheirDefaults) {
    auto* renderer = make<Node_Renderer>();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->azimuth, 45);
    EXPECT_EQ(renderer->elevation, 30);
    // One expectation covers four switches: it fails if any of them starts out on.
    EXPECT_FALSE(renderer->water_rendering || renderer->dof_active || renderer->fog_active || renderer->render_details);
    EXPECT_TRUE(renderer->filtering && renderer->multiscattering);
    EXPECT_EQ(renderer->hdr_tonemapping_mode, HDR_tonemapping_mode::Aces_fitted);
    EXPECT_EQ(renderer->exposure, 5);
    EXPECT_EQ(renderer->render_mode, Render_Mode::Raymarching);
    // Colours are held as fractions, so an 8-bit channel of 229 is stored as 229/255, about 0.898.
    EXPECT_DOUBLE_EQ(renderer->sun_color.v[0], 229.0 / 255.0);
    EXPECT_EQ(renderer->bloom_intensity_threshold.v[1], 150);
    // The Renderer has no stages: it never queues work of its own.
    for (const auto& [stage, data] : renderer->node.all_shaders_data) EXPECT_TRUE(data.shaders.empty());
    // With eight inputs and no outputs, the Renderer can only stand at the end of a graph.
    EXPECT_TRUE(renderer->node.node.outputs.empty());
    EXPECT_EQ(renderer->node.node.inputs.size(), 8u);

    auto* mesh = make<Node_Export_Mesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->length_units, Length_Units::Kilometers);
    EXPECT_EQ(mesh->scale, 1);
    EXPECT_TRUE(mesh->water && mesh->srgb);
    EXPECT_EQ(mesh->water_height, 150);
    EXPECT_TRUE(mesh->filename.empty());

    auto* color = make<Node_Export_Color>();
    auto* mask = make<Node_Export_Mask>();
    auto* multi = make<Node_Export_MultiMask>();
    auto* height = make<Node_Export_Heightmap>();
    ASSERT_TRUE(color && mask && multi && height);
    EXPECT_TRUE(color->srgb);
    // The mask export is the exception: the colour, multi-mask and mesh exports start with sRGB
    // on.
    EXPECT_FALSE(mask->srgb);
    EXPECT_TRUE(multi->srgb);
    EXPECT_EQ(color->unwrap_mode, Unwrap_Mode::Mercator);
    EXPECT_EQ(height->section_size, Heightmap_UE_Section_Size::_255x255);
    // The five export types are looked at through their common graph part, and a new one must be
    // idle or its first export would be refused.
    for (graph::Node* n :
         {head(&color->node), head(&mask->node), head(&multi->node), head(&height->node), head(&mesh->node)})
        EXPECT_FALSE(is_exporting(n)) << n->info->label;

    auto* noise = make<Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->scale, 1280);
    EXPECT_EQ(noise->octaves.v[0], 0);
    EXPECT_EQ(noise->octaves.v[1], 13);
    EXPECT_EQ(noise->voronoi_result, Voronoi_Result::Average);
    // ASSERT, because the next line indexes the third curve and would read past the end of a
    // shorter list.
    ASSERT_EQ(noise->node.curves.size(), 3u);
    EXPECT_EQ(noise->node.curves[2].label, "Final remap");
}

// ---- Export nodes ---------------------------------------------------------------------------------------------

TEST_F(Node_Types_Sources, ImageExportRowsFollowThePlanetTestAndTheSnapMode) {
    using K = Export_Kind;
    using M = Heightmap_Snap_Mode;
    // Every image export ends with these three rows, whatever its kind, planet test or snap mode.
    const Rows tail = {"reduction_mode", "#filename", "#export"};
    struct Case {
        K kind;
        bool planet;
        M snap;
        // The rows between the fixed start of the kind and the common tail; they are what the
        // planet test and the snap mode decide.
        Rows middle;
    };
    // A planet shows `unwrap_mode` and ignores the snap mode, even the world partition one. On a
    // terrain `snap_mode` shows, and `section_size` joins it for world partition alone.
    const Case cases[] = {
        {K::Color, false, M::Power_of_2, {"snap_mode"}},
        {K::Color, false, M::Snap_to_unreal_terrain, {"snap_mode"}},
        {K::Color, false, M::Snap_to_unreal_world_partition_landscape, {"snap_mode", "section_size"}},
        {K::Color, false, M::Snap_to_unity, {"snap_mode"}},
        {K::Color, true, M::Snap_to_unreal_world_partition_landscape, {"unwrap_mode"}},
        {K::Heightmap, false, M::Snap_to_unreal_world_partition_landscape, {"snap_mode", "section_size"}},
        {K::Heightmap, true, M::Power_of_2, {"unwrap_mode"}},
        {K::Mask, false, M::Power_of_2, {"snap_mode"}},
        {K::Multi_Mask, true, M::Power_of_2, {"unwrap_mode"}},
    };
    for (const Case& c : cases) {
        // Mask and Multi_Mask share the last branch. A Color export on a terrain with the world
        // partition snap adds up to 3 + 2 + 3 = 8 rows.
        Rows expected = c.kind == K::Color       ? Rows{"srgb", "alpha", "png16"}
                        : c.kind == K::Heightmap ? Rows{"png16"}
                                                 : Rows{"srgb", "png16"};
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), tail.begin(), tail.end());
        Rows r;
        // The row function takes the planet test as an argument, so the whole table runs without
        // building a graph.
        append_image_export_rows(c.kind, c.planet, c.snap, "Main", &r);
        EXPECT_EQ(r, expected) << static_cast<int>(c.kind) << " planet " << c.planet << " snap "
                               << static_cast<int>(c.snap);
        // The function appends to the list it is given, so without the clear the rows from "Main"
        // would still be there and the emptiness check would fail.
        r.clear();
        append_image_export_rows(c.kind, c.planet, c.snap, "General", &r);
        EXPECT_TRUE(r.empty());
    }

    // Through the nodes themselves: Export Color on a terrain, then an Export Heightmap fed from a planet.
    auto* color = make<Node_Export_Color>();
    ASSERT_NE(color, nullptr);
    graph::Node* c = head(&color->node);
    EXPECT_EQ(tabs(c), (Rows{"Main"}));
    // A new Export Color has no `section_size` row, so its default snap mode is not the world
    // partition one.
    EXPECT_EQ(rows(c, "Main"), (Rows{"srgb", "alpha", "png16", "snap_mode", "reduction_mode", "#filename", "#export"}));
    color->snap_mode = M::Snap_to_unreal_world_partition_landscape;
    EXPECT_EQ(rows(c, "Main"),
              (Rows{"srgb", "alpha", "png16", "snap_mode", "section_size", "reduction_mode", "#filename", "#export"}));
    expect_known_rows(c, rows(c, "Main"));

    auto* height = make<Node_Export_Heightmap>();
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    ASSERT_TRUE(height && planet);
    graph::Node* h = head(&height->node);
    // Set before the link so that `section_size` is visible first. Once the planet is linked, the
    // same setting must no longer show it.
    height->snap_mode = M::Snap_to_unreal_world_partition_landscape;
    EXPECT_EQ(rows(h, "Main"), (Rows{"png16", "snap_mode", "section_size", "reduction_mode", "#filename", "#export"}));
    link(head(&planet->node), h, 0);
    EXPECT_EQ(rows(h, "Main"), (Rows{"png16", "unwrap_mode", "reduction_mode", "#filename", "#export"}));

    auto* mask = make<Node_Export_Mask>();
    auto* multi = make<Node_Export_MultiMask>();
    ASSERT_TRUE(mask && multi);
    for (graph::Node* n : {head(&mask->node), head(&multi->node)}) {
        EXPECT_EQ(rows(n, "Main"), (Rows{"srgb", "png16", "snap_mode", "reduction_mode", "#filename", "#export"}));
        expect_known_rows(n, rows(n, "Main"));
    }
}

TEST_F(Node_Types_Sources, ExportMeshRowsPerTab) {
    auto* mesh = make<Node_Export_Mesh>();
    ASSERT_NE(mesh, nullptr);
    graph::Node* n = head(&mesh->node);
    // All three tabs are listed although nothing is linked: unlike the Renderer, the mesh export
    // keeps terrain and planet settings side by side.
    EXPECT_EQ(tabs(n), (Rows{"General", "Terrain", "Planet"}));
    EXPECT_EQ(rows(n, "General"), (Rows{"#filename", "#export", "srgb", "length_units", "scale"}));
    EXPECT_EQ(rows(n, "Terrain"), (Rows{"water", "water_height", "water_color"}));
    EXPECT_EQ(rows(n, "Planet"), (Rows{"planet_displacement", "planet_radius"}));
    // "Main" is the tab of the image exports; this node calls its first tab "General", and the
    // lower-case spelling is not accepted either.
    EXPECT_TRUE(rows(n, "Main").empty());
    EXPECT_TRUE(rows(n, "general").empty());
    for (const std::string& tab : tabs(n)) expect_known_rows(n, rows(n, tab));
}

// A stand-in for the export pipeline: records the requests and takes them unless told to refuse.
struct Pipeline {
    // Copies in the order they arrived, kept so a test can inspect a request after `start_export`
    // has returned.
    std::vector<Export_Request> requests;
    bool accept = true;
    // Static, so it can be registered as a plain function; the `Pipeline` it works on comes back
    // through `user`, the pointer given at registration.
    static bool take(void* user, const Export_Request& request) {
        auto* p = static_cast<Pipeline*>(user);
        // The request is recorded before the answer is given, so a refused one counts towards
        // `requests.size()` too.
        p->requests.push_back(request);
        return p->accept;
    }
};

// Puts the recording pipeline in place of the registered start procedure for the length of one
// test, and puts the earlier one back afterwards.
class Node_Types_Sources_Export : public Node_Types_Sources {
protected:
    void SetUp() override {
        Node_Types_Sources::SetUp();
        // Registering hands back the procedure that was set before, which `TearDown` needs.
        previous_ = set_export_start_proc(&Pipeline::take, &pipeline);
    }
    void TearDown() override {
        // This must happen while the fixture still exists: the registration points at its
        // `pipeline` member, which is destroyed with it.
        set_export_start_proc(previous_, nullptr);
        Node_Types_Sources::TearDown();
    }
    Pipeline pipeline;

private:
    Export_Start_Proc previous_ = nullptr;
};

TEST_F(Node_Types_Sources_Export, OneExportAtATimePerNode) {
    auto* color = make<Node_Export_Color>();
    ASSERT_NE(color, nullptr);
    graph::Node* n = head(&color->node);

    EXPECT_TRUE(start_export(n));
    EXPECT_TRUE(color->exporting);
    // Pressing Export again while the first export runs starts nothing.
    EXPECT_FALSE(start_export(n));
    // Still one request: the second press was turned away before it reached the pipeline.
    EXPECT_EQ(pipeline.requests.size(), 1u);
    // The pipeline finishes the item; the node can export again.
    finish_export(n);
    EXPECT_FALSE(is_exporting(n));
    EXPECT_TRUE(start_export(n));
    EXPECT_EQ(pipeline.requests.size(), 2u);
    finish_export(n);

    // A pipeline that does not take the request leaves the node idle, so it is not stuck "Exporting".
    pipeline.accept = false;
    EXPECT_FALSE(start_export(n));
    EXPECT_FALSE(color->exporting);
    set_export_start_proc(nullptr, nullptr);
    // Set back to accepting, so the failure below can only come from there being no start
    // procedure.
    pipeline.accept = true;
    EXPECT_FALSE(start_export(n));
    EXPECT_FALSE(color->exporting);
    // Two accepted requests and the refused one. The attempt without a procedure recorded nothing.
    EXPECT_EQ(pipeline.requests.size(), 3u);

    // Nodes of other types do not export.
    set_export_start_proc(&Pipeline::take, &pipeline);
    auto* noise = make<Node_Heightmap_Noise>();
    ASSERT_NE(noise, nullptr);
    EXPECT_FALSE(start_export(head(&noise->node)));
    EXPECT_FALSE(is_exporting(head(&noise->node)));
    EXPECT_FALSE(export_request(head(&noise->node)).has_value());
    // A null node is answered with false, like a node that cannot export.
    EXPECT_FALSE(start_export(nullptr));
    EXPECT_EQ(pipeline.requests.size(), 3u);
}

TEST_F(Node_Types_Sources_Export, RequestsCarryTheNodesSettingsAndInputs) {
    auto* color = make<Node_Export_Color>();
    auto* height = make<Node_Export_Heightmap>();
    auto* mask = make<Node_Export_Mask>();
    auto* multi = make<Node_Export_MultiMask>();
    auto* mesh = make<Node_Export_Mesh>();
    auto* planet = make<Node_Planet_Heightmap_Noise>();
    ASSERT_TRUE(color && height && mask && multi && mesh && planet);

    color->color_filename = "/tmp/out/albedo.png";
    color->alpha = true;
    color->png16 = true;
    color->snap_mode = Heightmap_Snap_Mode::Snap_to_unity;
    // The Unity snap shows no `section_size` row, but the request below must still carry the
    // value: hidden settings are passed on as they are.
    color->section_size = Heightmap_UE_Section_Size::_63x63;
    color->reduction_mode = Reduction_Mode::Smaller_4X;
    ASSERT_TRUE(start_export(head(&color->node)));
    ASSERT_EQ(pipeline.requests.size(), 1u);
    {
        // The reference points into the vector, and another export may move its elements. The
        // block ends its life before the mesh export adds the second request.
        const Export_Request& r = pipeline.requests[0];
        EXPECT_EQ(r.kind, Export_Kind::Color);
        // The id is what ties a request to its node.
        EXPECT_EQ(r.node_id, color->node.node.id);
        EXPECT_EQ(r.filename, "/tmp/out/albedo.png");
        EXPECT_TRUE(r.image.srgb && r.image.alpha && r.image.png16);
        EXPECT_FALSE(r.image.planet);
        // Carried with its default although this export is not of a planet, so `planet` is what
        // tells whether it applies.
        EXPECT_EQ(r.image.unwrap_mode, Unwrap_Mode::Mercator);
        EXPECT_EQ(r.image.snap_mode, Heightmap_Snap_Mode::Snap_to_unity);
        EXPECT_EQ(r.image.section_size, Heightmap_UE_Section_Size::_63x63);
        EXPECT_EQ(r.image.reduction_mode, Reduction_Mode::Smaller_4X);
        // The inputs are given by pin name, and they are listed although nothing is linked to this
        // node.
        EXPECT_EQ(r.inputs, (Rows{"color_map"}));
    }

    // A heightmap export fed from a planet carries the planet test; no sRGB or alpha.
    ASSERT_TRUE(graph::link_pin(&registry, planet->node.node.outputs[0], height->node.node.inputs[0]).ok);
    height->height_filename = "h.exr";
    height->unwrap_mode = Unwrap_Mode::Octahedral;
    // `export_request` only builds the request: nothing is sent and the node does not become busy.
    // That is why the pipeline holds just two requests at the end, for colour and mesh.
    const std::optional<Export_Request> h = export_request(head(&height->node));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->kind, Export_Kind::Heightmap);
    EXPECT_TRUE(h->image.planet);
    EXPECT_FALSE(h->image.srgb || h->image.alpha);
    EXPECT_EQ(h->image.unwrap_mode, Unwrap_Mode::Octahedral);
    EXPECT_EQ(h->filename, "h.exr");
    EXPECT_EQ(h->inputs, (Rows{"height_map"}));

    const std::optional<Export_Request> m = export_request(head(&mask->node));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, Export_Kind::Mask);
    EXPECT_FALSE(m->image.srgb);
    EXPECT_EQ(m->inputs, (Rows{"mask_map"}));

    const std::optional<Export_Request> mm = export_request(head(&multi->node));
    ASSERT_TRUE(mm.has_value());
    EXPECT_EQ(mm->kind, Export_Kind::Multi_Mask);
    EXPECT_TRUE(mm->image.srgb);
    // One name per channel, in the order R, G, B, A.
    EXPECT_EQ(mm->inputs, (Rows{"maskR", "maskG", "maskB", "maskA"}));

    mesh->filename = "terrain.obj";
    mesh->scale = 20;
    mesh->water = false;
    mesh->length_units = Length_Units::Feet;
    // Running the update takes in the settings changed above, and the flag is then cleared.
    // Without this the second update, at the end of the test, would find those changes and set the
    // flag for them.
    mesh->node.node.vtable->update(head(&mesh->node));
    mesh->node.has_to_update = false;
    ASSERT_TRUE(start_export(head(&mesh->node)));
    ASSERT_EQ(pipeline.requests.size(), 2u);
    {
        const Export_Request& r = pipeline.requests[1];
        EXPECT_EQ(r.kind, Export_Kind::Mesh);
        EXPECT_EQ(r.node_id, mesh->node.node.id);
        EXPECT_EQ(r.filename, "terrain.obj");
        EXPECT_FALSE(r.mesh.planet);
        EXPECT_TRUE(r.mesh.srgb);
        EXPECT_EQ(r.mesh.length_units, Length_Units::Feet);
        EXPECT_EQ(r.mesh.scale, 20);
        // The planet settings were left alone and travel with their defaults, although this mesh
        // is fed from no planet.
        EXPECT_EQ(r.mesh.planet_displacement, 2);
        EXPECT_EQ(r.mesh.planet_radius, 100);
        EXPECT_FALSE(r.mesh.water);
        EXPECT_EQ(r.mesh.water_height, 150);
        // The second channel of the water colour, 160 of 255, is about 0.627 as a fraction.
        EXPECT_DOUBLE_EQ(r.mesh.water_color.v[1], 160.0 / 255.0);
        EXPECT_EQ(r.inputs, (Rows{"height_map", "color_map"}));
    }
    // The exporting flag is no parameter: starting an export does not rerun the node.
    mesh->node.node.vtable->update(head(&mesh->node));
    EXPECT_FALSE(mesh->node.has_to_update);
}

}  // namespace
