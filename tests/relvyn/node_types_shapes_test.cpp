// The CPU side of Dent, Ridge & Bulge, Mipgen, Escarpment, Planet Transform, Camera, Camera: Look At,
// Splatter and Craters: the parameter rows each tab shows, the updates (run counts, shader
// specializations), the camera angle procedures and the camera's update with and without a Look At.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "nodes_fixture.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_heightmap_craters.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_escarpment.h"
#include "relvyn/nodes/node_heightmap_mipgen.h"
#include "relvyn/nodes/node_heightmap_ridge_bulge.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/nodes/node_planet_heightmap_transform.h"
#include "relvyn/nodes/node_planet_warp_noise.h"

namespace {

using namespace nodes_test;
using Rows = std::vector<std::string>;
using V = Camera_Vector;

// Radians in one degree: multiplying turns degrees into radians, dividing turns the result of
// std::asin back into degrees.
constexpr f64 DEG = 0.017453292519943295;

f64 length(const V& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// Divides by the length, so the vector must not be zero; the callers here pass vectors of non-zero
// length.
V normalized(const V& v) {
    const f64 l = length(v);
    return {v[0] / l, v[1] / l, v[2] / l};
}
V scaled(const V& v, f64 s) { return {v[0] * s, v[1] * s, v[2] * s}; }
// Right-handed product: (1, 0, 0) × (0, 1, 0) gives (0, 0, 1), which is how right × forward gives
// up at yaw, pitch and roll 0.
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Compares component by component, so a failure names the axis that is off.
void expect_near(const V& a, const V& b, f64 tolerance, std::string_view what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

// The live view of a camera (a node record cannot be copied).
struct View {
    V position, forward, right, up;
    f64 yaw, pitch, roll;
};
// Copies the values, so a later update of the camera leaves the returned view as it was.
View view_of(const Node_Camera& c) { return {c.position, c.forward, c.right, c.up, c.yaw, c.pitch, c.roll}; }

class Node_Types_Shapes : public Nodes_Test {
protected:
    template <class T>
    Rows rows(T* node, std::string_view tab) {
        // A concrete node holds a terrain Node called node, which in turn holds the graph::Node
        // called node; the graph functions take the innermost one.
        return graph::get_node_parameters(&node->node.node, tab);
    }
    template <class T>
    void run_update(T* node) {
        graph::Node* g = &node->node.node;
        // Goes through the vtable, so a type with its own update runs that one and the others run
        // the common update.
        g->vtable->update(g);
    }
    // An output of a Planet Noise node that carries planet heightmaps.
    graph::Output_Pin* planet_output() {
        // Creates a new node in the test's graph on each call. The result is null if the node
        // could not be made or none of its outputs fits, so callers assert on it before linking.
        auto* noise = make<Node_Planet_Heightmap_Noise>();
        if (!noise) return nullptr;
        for (graph::Output_Pin* pin : noise->node.node.outputs) {
            // The graph stores its own pin info type; the cast gets back to the terrain Pin_Info,
            // which holds the texture types.
            const auto* info = reinterpret_cast<const Pin_Info*>(pin->info);
            // texture_data_type is a mask that may name several texture types, so one bit is
            // tested instead of comparing for equality.
            if (info->texture_data_type & texture_type_bit(Texture_Type::Planet_Heightmap)) return pin;
        }
        return nullptr;
    }
};

// ---- Parameter rows ---------------------------------------------------------------------------------

// The soft radius row appears for the three soft blending modes only.
TEST_F(Node_Types_Shapes, BlendingTabsShowTheSoftRadiusForSoftModesOnly) {
    auto* d = make<Node_Heightmap_Dent>();
    auto* rb = make<Node_Heightmap_Ridge_Bulge>();
    auto* c = make<Node_Heightmap_Craters>();
    ASSERT_TRUE(d && rb && c);
    struct Case {
        Self_Blend_mode mode;
        bool soft;
    };
    // Each hard mode is paired with its soft counterpart, so a row rule that looked at the wrong
    // half of the enumeration would fail.
    const Case cases[] = {{Self_Blend_mode::Alpha, false},       {Self_Blend_mode::Minimum, false},
                          {Self_Blend_mode::Maximum, false},     {Self_Blend_mode::Soft_alpha, true},
                          {Self_Blend_mode::Soft_minimum, true}, {Self_Blend_mode::Soft_maximum, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(*core::enum_to_name(k.mode));
        const Rows base = {"blending", "blending_mode"};
        const Rows soft = {"blending", "blending_mode", "soft_radius"};
        // All three nodes get the same mode, so one pass checks the same rule on three separate
        // row functions.
        d->blending_mode = rb->blending_mode = c->blending_mode = k.mode;
        EXPECT_EQ(rows(d, "Before-After Blending"), k.soft ? soft : base);
        EXPECT_EQ(rows(rb, "Before-After Blending"), k.soft ? soft : base);
        // Craters names this tab "Blending", while the other two use "Before-After Blending".
        EXPECT_EQ(rows(c, "Blending"), k.soft ? soft : base);
    }
}

// The rows are compared as ordered lists, so a row that moves within its tab fails just like one
// that is missing or added.
TEST_F(Node_Types_Shapes, FixedRowsPerTabAndNothingForUnknownTabs) {
    auto* d = make<Node_Heightmap_Dent>();
    auto* rb = make<Node_Heightmap_Ridge_Bulge>();
    auto* mg = make<Node_Heightmap_Mipgen>();
    auto* es = make<Node_Heightmap_Escarpment>();
    auto* c = make<Node_Heightmap_Craters>();
    auto* sp = make<Node_Heightmap_Splatter>();
    auto* pt = make<Node_Planet_Heightmap_Transform>();
    ASSERT_TRUE(d && rb && mg && es && c && sp && pt);

    EXPECT_EQ(rows(d, "Main"), (Rows{"distance", "distance_modulate"}));
    EXPECT_EQ(rows(rb, "Main"), (Rows{"iterations", "ridge_intensity", "mask_range"}));
    EXPECT_EQ(rows(rb, "Bias"), (Rows{"bias_azimuth", "bias_intensity", "warp_amplitude"}));
    EXPECT_EQ(rows(mg, "Main"), (Rows{"mip_level", "mip_output"}));
    // Only the curve a stage reads is shown; "Raising" and "Falling" stay in the descriptor.
    EXPECT_EQ(rows(es, "Main"), (Rows{"raise_slope", "fall_slope", "#curveData0"}));
    EXPECT_EQ(es->node.curves.size(), 3u);
    EXPECT_EQ(rows(pt, "Main"), (Rows{"azimuth", "elevation", "rotation", "scale", "vertical_scale", "warp_intensity",
                                      "#curveData0", "flip_h", "flip_v"}));
    EXPECT_EQ(rows(c, "Shape"),
              (Rows{"craters_height", "craters_height_attenuation", "craters_depth", "craters_inner_shape",
                    "craters_inner_shape_terrace", "craters_central_peak_height", "craters_central_peak_shape",
                    "craters_outer_shape", "craters_shape_noise", "craters_height_chaos",
                    "craters_height_chaos_scale"}));
    EXPECT_EQ(rows(c, "Trails"), (Rows{"craters_trails", "craters_trails_density", "craters_trails_thickness",
                                       "craters_trails_len", "craters_trails_roughness"}));
    EXPECT_EQ(rows(c, "Mask"), (Rows{"craters_mask_floor", "craters_mask_rim", "craters_mask_ejecta"}));
    EXPECT_EQ(rows(sp, "Orientation"), (Rows{"orientation_from_slope", "rotation_range", "flip_randomization"}));
    EXPECT_EQ(rows(sp, "Size"),
              (Rows{"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range"}));
    EXPECT_EQ(rows(sp, "Position"), (Rows{"position_randomization", "height_offset", "orientation_rule"}));
    EXPECT_EQ(rows(sp, "Visibility"),
              (Rows{"visibility_randomization", "visibility_mask", "visibility_mask_smoothness"}));

    // Tab names are matched exactly; an unknown one lists nothing.
    for (std::string_view tab : {"", "main", "Blend", "Before-After Blending "}) {
        // The names tried are an empty one, one in lower case, a shortened one and one with a
        // trailing space. "Blend" is a real tab of Planet Transform, which is why that node is
        // left out of this loop.
        EXPECT_TRUE(rows(d, tab).empty()) << tab;
        EXPECT_TRUE(rows(mg, tab).empty()) << tab;
        EXPECT_TRUE(rows(es, tab).empty()) << tab;
        EXPECT_TRUE(rows(c, tab).empty()) << tab;
        EXPECT_TRUE(rows(sp, tab).empty()) << tab;
    }
    // These two names are valid tabs on other types: "Blending" on Craters and "Before-After
    // Blending" on Dent.
    EXPECT_TRUE(rows(rb, "Blending").empty());
    EXPECT_TRUE(rows(pt, "Before-After Blending").empty());
}

// The two softening rows belong directly after the mode and before the fixed rows, so the expected
// list is put together in three steps.
TEST_F(Node_Types_Shapes, PlanetTransformBlendTabShowsSofteningForSoftOperatorsOnly) {
    auto* pt = make<Node_Planet_Heightmap_Transform>();
    ASSERT_NE(pt, nullptr);
    const Rows tail = {"blend_intensity", "foreground_offset", "background_offset", "output_offset"};
    // Walks the enumeration by number from 0 up to Soft_maximum. A mode added after Soft_maximum
    // would not be reached unless this bound is moved.
    for (i64 m = 0; m <= static_cast<i64>(Blend_mode::Soft_maximum); ++m) {
        pt->blend_mode = static_cast<Blend_mode>(m);
        SCOPED_TRACE(*core::enum_to_name(pt->blend_mode));
        Rows expected = {"blend_mode"};
        if (pt->blend_mode == Blend_mode::Soft_minimum || pt->blend_mode == Blend_mode::Soft_maximum)
            expected.insert(expected.end(), {"soft_type", "soft_radius"});
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(rows(pt, "Blend"), expected);
    }
}

// The two single-crater rows sit between the count and the fixed rows, and vanish once the count
// reaches 2.
TEST_F(Node_Types_Shapes, CratersShowPositionAndRotationForASingleCrater) {
    auto* c = make<Node_Heightmap_Craters>();
    ASSERT_NE(c, nullptr);
    const Rows rest = {"seed", "craters_radius_range", "craters_radius_distribution", "craters_age_range", "offset",
                       "warp_amplitude"};
    struct Case {
        f64 count;
        bool single;
    };
    // The limit is tested on the value as it stands: 1.9 still shows the single-crater rows and 2
    // does not. A count of 0 is treated like a single crater.
    for (const Case& k : {Case{1, true}, Case{1.9, true}, Case{2, false}, Case{50, false}, Case{0, true}}) {
        c->craters_count.value = k.count;
        Rows expected = {"craters_count"};
        if (k.single) expected.insert(expected.end(), {"crater_position", "crater_rotation"});
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(rows(c, "Main"), expected) << k.count;
    }
}

// Main: the shape rows follow the shape type, the grid row the terrain or planet mode; the blending tab's
// soft radius row follows both the mode and the planet mode.
TEST_F(Node_Types_Shapes, SplatterRowsFollowShapeTypeBlendingModeAndPlanetMode) {
    auto* sp = make<Node_Heightmap_Splatter>();
    ASSERT_NE(sp, nullptr);
    graph::Output_Pin* planet = planet_output();
    ASSERT_NE(planet, nullptr);
    // Inputs are addressed by position; the label check on the next line catches a reordering of
    // the pins before the link goes to the wrong one.
    graph::Input_Pin* base = sp->node.node.inputs[2];
    ASSERT_EQ(base->info->label, "Base Heightmap");

    // The terrain pass has to come first: the link made in the second pass is not removed again,
    // so the node stays in planet mode from then on.
    for (bool on_planet : {false, true}) {
        if (on_planet) {
            ASSERT_TRUE(graph::link_pin(&registry, planet, base).ok);
        }
        // Confirms that the link alone switches the mode, so a wrong row below is the fault of the
        // row function and not of the setup.
        ASSERT_EQ(is_planet(&sp->node.node), on_planet);
        // The grid and soft radius each have a separate parameter for planets; one takes the place
        // of the other in the same position.
        const char* grid = on_planet ? "grid_size_planet" : "grid_size";
        const char* soft = on_planet ? "soft_radius_percent" : "soft_radius";
        for (i64 s = 0; s <= static_cast<i64>(Shape_type_extended::Crest); ++s) {
            sp->shape_type = static_cast<Shape_type_extended>(s);
            SCOPED_TRACE(fmt::format("{} planet={}", *core::enum_to_name(sp->shape_type), on_planet));
            Rows expected = {"shape_type"};
            // Input swaps the width row for two atlas rows. Ramp and Crescent get neither, so
            // their list goes straight from shape_type to the curve.
            if (sp->shape_type == Shape_type_extended::Input)
                expected.insert(expected.end(), {"atlas_size", "atlas_addressing_chaos"});
            else if (sp->shape_type != Shape_type_extended::Ramp && sp->shape_type != Shape_type_extended::Crescent)
                expected.emplace_back("inner_width");  // Ramp and Crescent ignore it
            expected.insert(expected.end(), {"#curveData0", "seed", grid, "iterations", "warp_amplitude"});
            EXPECT_EQ(rows(sp, "Main"), expected);
        }
        // Planet elements are neither turned by the slope nor flipped.
        const Rows orientation = on_planet ? Rows{"rotation_range"}
                                           : Rows{"orientation_from_slope", "rotation_range", "flip_randomization"};
        EXPECT_EQ(rows(sp, "Orientation"), orientation);
        // One hard and one soft mode are enough here; what is being tested is which of the two
        // soft radius rows appears. intensity_mask stays last in both cases.
        sp->blending_mode = Self_Blend_mode::Maximum;
        EXPECT_EQ(rows(sp, "Before-After Blending"), (Rows{"blending", "blending_mode", "intensity_mask"}));
        sp->blending_mode = Self_Blend_mode::Soft_alpha;
        EXPECT_EQ(rows(sp, "Before-After Blending"), (Rows{"blending", "blending_mode", soft, "intensity_mask"}));
    }
}

// This node's row function does not look at the tab name, so an empty or made-up name gives the
// full list too.
TEST_F(Node_Types_Shapes, LookAtRowsFollowTheCoordinateSpaceWhateverTheTab) {
    auto* look = make<Node_Camera_Utility_Look_At>();
    ASSERT_NE(look, nullptr);
    for (std::string_view tab : {"", "Main", "anything"}) {
        look->coordinate_space = Camera_Coordinate_Space::Fixed_Position;
        // With a fixed position the angles follow from the two points, so the camera position is
        // offered and the radius, yaw and pitch are not.
        EXPECT_EQ(rows(look, tab), (Rows{"focus_position", "coordinate_space", "camera_position"}));
        look->coordinate_space = Camera_Coordinate_Space::Fixed_Orientation;
        EXPECT_EQ(rows(look, tab), (Rows{"focus_position", "coordinate_space", "camera_radius", "yaw", "pitch"}));
    }
}

// Rows beginning with "#" are not parameter names: "#text" is followed by the text to show, and
// the others name a special row.
TEST_F(Node_Types_Shapes, CameraRowsFollowTheControlLinkAndTheLiveProjection) {
    auto* cam = make<Node_Camera>();
    auto* look = make<Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(cam && look);
    EXPECT_EQ(rows(cam, "Transform"), (Rows{"locked", "exposed.position", "exposed.yaw", "exposed.pitch",
                                            "exposed.roll", "#camera_use", "#camera_copy_from_current"}));
    EXPECT_EQ(rows(cam, "Display"), (Rows{"exposed.field_of_view"}));
    // The Display tab follows the live projection, which the update copies from the edited one.
    cam->exposed.projection = Camera_Projection::Orthographic;
    // The edited projection has changed but no update has run, so the row is still the one for
    // perspective.
    EXPECT_EQ(rows(cam, "Display"), (Rows{"exposed.field_of_view"}));
    run_update(cam);
    EXPECT_EQ(rows(cam, "Display"), (Rows{"exposed.orthographic_width"}));
    EXPECT_TRUE(rows(cam, "Other").empty());

    // Linked: the controlled values as read-only text (the live ones), the roll still editable.
    look->coordinate_space = Camera_Coordinate_Space::Fixed_Orientation;
    look->focus_position = {1, 2, 3};
    look->camera_radius = 10;
    look->yaw = 0;
    look->pitch = 0;
    // Output 0 of the Look At drives input 0 of the camera. The link takes effect on the live
    // values at the next update of the camera.
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], cam->node.node.inputs[0]).ok);
    run_update(cam);
    // With yaw and pitch 0 the camera looks along +y, so it stands 10 behind the focus (1, 2, 3)
    // on that axis: y = 2 - 10 = -8. The row that copies from the current camera is gone while the
    // link exists.
    EXPECT_EQ(rows(cam, "Transform"), (Rows{"#text Position: 1.000, -8.000, 3.000", "#text Yaw: 0.000",
                                            "#text Pitch: 0.000", "exposed.roll", "#camera_use"}));
    // Written straight into the live fields with no update afterwards, which shows that the text
    // is built from them. Three decimals are kept: -1.23456 becomes -1.235, and 0.0004 becomes
    // 0.000.
    cam->position = {-1.23456, 0.0004, 1e3};
    cam->yaw = 12.3456;
    cam->pitch = -7.0;
    EXPECT_EQ(rows(cam, "Transform"), (Rows{"#text Position: -1.235, 0.000, 1000.000", "#text Yaw: 12.346",
                                            "#text Pitch: -7.000", "exposed.roll", "#camera_use"}));
}

// ---- Updates ----------------------------------------------------------------------------------------

// Ridge & Bulge, Craters and Splatter run their Main stage once per iteration, layer or crater: the
// parameter rounded half away from zero; a value from a file is held to the range of i64.
TEST_F(Node_Types_Shapes, RunCountsRoundHalfAwayFromZeroAndStayInRange) {
    auto* rb = make<Node_Heightmap_Ridge_Bulge>();
    auto* c = make<Node_Heightmap_Craters>();
    auto* sp = make<Node_Heightmap_Splatter>();
    ASSERT_TRUE(rb && c && sp);
    // Defaults: 10 iterations, 50 craters, 1 layer.
    EXPECT_EQ(rb->node.iterations_count, 10);
    // No update is run by hand before these checks, so the counts must already be set once the
    // nodes have been made.
    EXPECT_EQ(c->node.iterations_count, 50);
    EXPECT_EQ(sp->node.iterations_count, 1);

    // NaN and values below the range end at lo, values above it at hi. Converting such a double to
    // i64 directly is undefined in C++, so the limits have to be applied before the conversion.
    constexpr i64 lo = std::numeric_limits<i64>::min(), hi = std::numeric_limits<i64>::max();
    struct Case {
        f64 value;
        i64 count;
    };
    // 2.5 and -2.5 tell the rounding apart from half-to-even, which would give 2 and -2. The last
    // value cannot be held by a double and becomes 2^63, one more than hi, so it tests the upper
    // limit at its edge.
    const Case cases[] = {{2.5, 3},
                          {1.4, 1},
                          {1.5, 2},
                          {0.49, 0},
                          {-2.5, -3},
                          {499.5, 500},
                          {std::numeric_limits<f64>::quiet_NaN(), lo},
                          {1e300, hi},
                          {-1e300, lo},
                          {std::numeric_limits<f64>::infinity(), hi},
                          {9223372036854775807.0, hi}};
    for (const Case& k : cases) {
        // The parameter is written directly, as a loaded file might do, so the update cannot count
        // on the range of the editor.
        rb->iterations.value = c->craters_count.value = sp->iterations.value = k.value;
        run_update(rb);
        run_update(c);
        run_update(sp);
        EXPECT_EQ(rb->node.iterations_count, k.count) << k.value;
        EXPECT_EQ(c->node.iterations_count, k.count) << k.value;
        EXPECT_EQ(sp->node.iterations_count, k.count) << k.value;
    }
}

// The own updates still do the common work: a changed parameter requeues the node.
TEST_F(Node_Types_Shapes, OwnUpdatesStillRequeueOnChange) {
    auto* rb = make<Node_Heightmap_Ridge_Bulge>();
    auto* c = make<Node_Heightmap_Craters>();
    auto* sp = make<Node_Heightmap_Splatter>();
    auto* cam = make<Node_Camera>();
    ASSERT_TRUE(rb && c && sp && cam);
    // 3 is a value that a requeue would overwrite with -1, so both fields reveal an unwanted
    // requeue.
    for (Node* n : {&rb->node, &c->node, &sp->node, &cam->node}) {
        n->has_to_update = false;
        n->shaders_current_queue_index = 3;
    }
    // The first round runs with nothing changed and must leave both fields alone; without it the
    // second round could pass on a node that requeues each time.
    run_update(rb);
    run_update(c);
    run_update(sp);
    run_update(cam);
    for (Node* n : {&rb->node, &c->node, &sp->node, &cam->node}) {
        EXPECT_FALSE(n->has_to_update) << n->node.info->label;
        EXPECT_EQ(n->shaders_current_queue_index, 3) << n->node.info->label;
    }
    // One parameter per node is enough, and none of the four is the run count, so the requeue must
    // come from the general change check.
    rb->ridge_intensity = -3;
    c->seed = 0.25;
    sp->orientation_rule = Spawn_Orientation_Rule::Dig;
    cam->exposed.yaw = 33;
    run_update(rb);
    run_update(c);
    run_update(sp);
    run_update(cam);
    for (Node* n : {&rb->node, &c->node, &sp->node, &cam->node}) {
        EXPECT_TRUE(n->has_to_update) << n->node.info->label;
        EXPECT_EQ(n->shaders_current_queue_index, -1) << n->node.info->label;
    }
    // The types without an update of their own use the common one.
    for (const Node_Info* info : {dent, terrain_node_info(*find_terrain_node_type("Node_Heightmap_Mipgen")),
                                  terrain_node_info(*find_terrain_node_type("Node_Heightmap_Escarpment")),
                                  terrain_node_info(*find_terrain_node_type("Node_Planet_Heightmap_Transform")),
                                  look_at})
        EXPECT_EQ(info->base.vtable.update, &update) << info->base.label;
}

// The specialized stages run the orientation rule's variant; on a planet the four planet variants.
TEST_F(Node_Types_Shapes, SplatterSpecializationFollowsOrientationRuleAndPlanetMode) {
    auto* sp = make<Node_Heightmap_Splatter>();
    ASSERT_NE(sp, nullptr);
    // Checked before an update is run by hand, so the target is already set when the node is
    // created.
    EXPECT_EQ(sp->node.shaders_specialization_target, 2u);  // Slope_oriented by default
    graph::Output_Pin* planet = planet_output();
    ASSERT_NE(planet, nullptr);
    // The third pass goes back to terrain, which shows that the planet variants are dropped again
    // when the link is gone.
    for (bool on_planet : {false, true, false}) {
        if (on_planet) {
            ASSERT_TRUE(graph::link_pin(&registry, planet, sp->node.node.inputs[2]).ok);
        } else if (!sp->node.node.inputs[2]->links.empty()) {
            // Reached in the third pass; in the first one the input has no links and there is
            // nothing to remove.
            graph::unlink_pin(planet, sp->node.node.inputs[2]);
        }
        for (i64 r = 0; r <= static_cast<i64>(Spawn_Orientation_Rule::Dig); ++r) {
            sp->orientation_rule = static_cast<Spawn_Orientation_Rule>(r);
            run_update(sp);
            // Terrain uses the rule's own number and a planet adds 4, so Slope_oriented is 2 on
            // terrain and 6 on a planet.
            EXPECT_EQ(sp->node.shaders_specialization_target, static_cast<u128>(r + (on_planet ? 4 : 0)))
                << "rule " << r << " planet " << on_planet;
        }
    }
    // The planet mode may also come through another input, here the Warp.
    sp->orientation_rule = Spawn_Orientation_Rule::Flat;
    // The info for the warp type is set up here and has to be in the catalogue before the node is
    // made. It declares a single output carrying Planet_Domain.
    Node_Info warp_info;
    warp_info.output_pins = {texture_pin("Warp", "", "output_warp", texture_types({Texture_Type::Planet_Domain}))};
    // The info is moved from, so warp_info must not be read after this call.
    catalogued("Node_Planet_Warp_Noise", std::move(warp_info));
    graph::Node* warp = make(core::type_of<Node_Planet_Warp_Noise>());
    ASSERT_NE(warp, nullptr);
    // Stays null if no output carries the type, which the ASSERT after the loop turns into a clear
    // failure instead of a link from a null pin.
    graph::Output_Pin* planet_warp = nullptr;
    for (graph::Output_Pin* pin : warp->outputs)
        if (reinterpret_cast<const Pin_Info*>(pin->info)->texture_data_type & texture_type_bit(Texture_Type::Planet_Domain))
            planet_warp = pin;
    ASSERT_NE(planet_warp, nullptr);
    // The last pass above removed the link on input 2, so this one is the node's sole source of
    // planet mode.
    ASSERT_TRUE(graph::link_pin(&registry, planet_warp, sp->node.node.inputs[1]).ok);
    run_update(sp);
    // Flat is rule 0, so the target is the planet offset alone: 0 + 4.
    EXPECT_EQ(sp->node.shaders_specialization_target, 4u);
}

// ---- Camera angle procedures ------------------------------------------------------------------------

TEST(Node_Types_Shapes_Angles, WrapMapsIntoTheHalfOpenRangeByWholePeriods) {
    // The result lies in [-half, half) and the period is twice the half: 2 * 359.999 = 719.998.
    struct Case {
        f64 x, half, period, expected;
    };
    // The expected values are the input plus or minus whole periods: 370 - 719.998 = -349.998 and
    // -400 + 719.998 = 319.998. The lower end belongs to the range and the upper does not, so
    // 179.999 turns into -179.999 while -179.999 stays.
    const Case cases[] = {
        // Camera yaw and roll, pitch.
        {370, 359.999, 719.998, -349.998},
        {720, 359.999, 719.998, 0.002},
        {-400, 359.999, 719.998, 319.998},
        {190, 179.999, 359.998, -169.998},
        {-190, 179.999, 359.998, 169.998},
        {45, 179.999, 359.998, 45},
        {-179.999, 179.999, 359.998, -179.999},
        {179.999, 179.999, 359.998, -179.999},
        // Look At pitch and yaw.
        {90, 89.999, 179.998, -89.998},
        {-3.5, 89.999, 179.998, -3.5},
        {400, 360, 720, -320},
        {-1080, 360, 720, -360},
        {30.5, 360, 720, 30.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(wrap_angle(c.x, c.half, c.period), c.expected, 1e-9) << c.x << " / " << c.half;

    // Values far out (an automation curve or a damaged file) come back inside the range at once,
    // where adding one period at a time would never get there.
    for (f64 far : {-1e300, -1e20, 1e300}) {
        // Near 1e20 neighbouring doubles are 16384 apart, so adding 719.998 would not change the
        // value at all. The range is what is checked here, not a particular angle.
        const f64 w = wrap_angle(far, 359.999, 719.998);
        EXPECT_GE(w, -359.999) << far;
        EXPECT_LT(w, 359.999) << far;
    }
    // Neither infinity nor NaN has a remainder, so the result is NaN. Code that needs a finite
    // angle has to deal with this itself.
    EXPECT_TRUE(std::isnan(wrap_angle(-std::numeric_limits<f64>::infinity(), 180, 360)));
    EXPECT_TRUE(std::isnan(wrap_angle(std::numeric_limits<f64>::quiet_NaN(), 180, 360)));
}

TEST(Node_Types_Shapes_Angles, WrappedAnglesGiveAnOrthonormalView) {
    // A bare node without a registry is enough, because the test touches just the angles and the
    // three vectors derived from them.
    Node_Camera c{};
    // Known views: yaw 0 looks along +y, positive yaw towards -x, positive pitch upwards.
    struct Known {
        f64 yaw, pitch, roll;
        V forward, right, up;
    };
    // One angle is turned at a time, so a wrong sign shows up in a single row. Roll 90 leaves
    // forward alone and turns up towards +x and right towards -z.
    const Known known[] = {
        {0, 0, 0, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {90, 0, 0, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {0, 90, 0, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {0, 0, 90, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Known& k : known) {
        c.yaw = k.yaw;
        c.pitch = k.pitch;
        c.roll = k.roll;
        // Reads the three angles, writes them back wrapped and rebuilds forward, right and up from
        // them.
        wrap_camera_angles(&c);
        expect_near(c.forward, k.forward, 1e-12, "forward");
        expect_near(c.right, k.right, 1e-12, "right");
        expect_near(c.up, k.up, 1e-12, "up");
    }
    // Any angles: unit vectors, mutually orthogonal, up = right × forward; angles end up wrapped.
    for (f64 yaw : {-700.0, -35.0, 0.0, 123.4, 370.0})
        for (f64 pitch : {-170.0, -45.0, 10.0, 89.0, 135.0})
            for (f64 roll : {-90.0, 0.0, 17.0, 400.0}) {
                // All three angles are set again for each combination, since the call below
                // overwrites them with their wrapped values.
                c.yaw = yaw;
                c.pitch = pitch;
                c.roll = roll;
                wrap_camera_angles(&c);
                EXPECT_NEAR(length(c.forward), 1, 1e-12);
                EXPECT_NEAR(length(c.right), 1, 1e-12);
                EXPECT_NEAR(length(c.up), 1, 1e-12);
                // Fixes the handedness as well: a mirrored view would still pass the length checks
                // above.
                expect_near(cross(c.right, c.forward), c.up, 1e-12, "right x forward");
                // The lower bound is included and the upper one is not, as in wrap_angle; 370 ends
                // up as -349.998.
                EXPECT_TRUE(c.yaw >= -359.999 && c.yaw < 359.999) << c.yaw;
                EXPECT_TRUE(c.pitch >= -179.999 && c.pitch < 179.999) << c.pitch;
                EXPECT_TRUE(c.roll >= -359.999 && c.roll < 359.999) << c.roll;
            }
}

// The yaw and pitch derived from a direction turn back into the same forward vector, and at the
// same roll into the same right and up directions.
TEST(Node_Types_Shapes_Angles, LookAtAnglesRoundTripThroughTheWrap) {
    // Pitch stays within 90 degrees and yaw within 180, where a direction has exactly one pair of
    // angles. A pitch of 100 would come back as 80 with the yaw turned by 180.
    for (f64 yaw : {-170.0, -90.0, -20.0, 0.0, 30.5, 135.0})
        for (f64 pitch : {-80.0, -40.0, -3.5, 0.0, 25.0, 70.0})
            for (f64 roll : {0.0, 15.0, -60.0}) {
                SCOPED_TRACE(fmt::format("yaw {} pitch {} roll {}", yaw, pitch, roll));
                Node_Camera want{};
                want.yaw = yaw;
                want.pitch = pitch;
                want.roll = roll;
                wrap_camera_angles(&want);

                Node_Camera got{};
                got.roll = roll;
                // The direction is three units long and the hint two, so neither length may
                // influence the angles.
                camera_look_at_angles(&got, scaled(want.forward, 3) /* any length */, {0, 0, 2});
                EXPECT_NEAR(got.yaw, yaw, 1e-9);
                EXPECT_NEAR(got.pitch, pitch, 1e-9);
                EXPECT_EQ(got.roll, roll);
                expect_near(got.forward, want.forward, 1e-12, "forward");
                // Right and up come out of camera_look_at_angles shorter than one unit, so they
                // are brought to unit length before being compared with the wrapped camera's.
                expect_near(normalized(got.right), want.right, 1e-12, "right");
                expect_near(normalized(got.up), want.up, 1e-12, "up");

                // Copied first, because the next call rebuilds got.forward from the angles.
                const V forward = got.forward;
                wrap_camera_angles(&got);
                expect_near(got.forward, forward, 1e-12, "forward after wrap");
            }
}

TEST(Node_Types_Shapes_Angles, LookAtVectorsKeepTheirUnnormalisedLength) {
    Node_Camera c{};
    // (0, 4, 3) has length 5, so the sine of the pitch is 3 / 5 = 0.6 and its cosine is 0.8. With
    // no x component the yaw is 0.
    camera_look_at_angles(&c, {0, 4, 3}, {0, 0, 1});  // pitch asin(0.6)
    EXPECT_NEAR(c.pitch, std::asin(0.6) / DEG, 1e-12);
    EXPECT_NEAR(c.yaw, 0, 1e-12);
    expect_near(c.forward, {0, 0.8, 0.6}, 1e-12, "forward");
    // right and up have the length of the pitch's cosine.
    EXPECT_NEAR(length(c.right), 0.8, 1e-12);
    // Code that needs unit vectors has to normalise these two or call wrap_camera_angles, which
    // rebuilds them at length 1.
    EXPECT_NEAR(length(c.up), 0.8, 1e-12);
}

// Without a direction, or straight along the hint, the previous orientation stays; the roll is wrapped.
TEST(Node_Types_Shapes_Angles, DegenerateDirectionsKeepThePreviousOrientation) {
    // The cases are no direction at all, straight along the hint, straight against it, and two
    // directions that are not finite.
    const V degenerate[] = {{0, 0, 0}, {0, 0, 5}, {0, 0, -1}, {std::numeric_limits<f64>::quiet_NaN(), 1, 0},
                            {std::numeric_limits<f64>::infinity(), 1, 0}};
    for (const V& d : degenerate) {
        Node_Camera c{};
        c.yaw = 20;
        c.pitch = -20;
        c.roll = 370;
        wrap_camera_angles(&c);
        // The wrap above already brought the roll into range. It is set to 370 again so that the
        // call under test has to do the wrapping itself.
        c.roll = 370;
        const View before = view_of(c);
        camera_look_at_angles(&c, d, {0, 0, 1});
        // Exact comparisons: the old values must be left as they are and not recomputed to
        // something close.
        EXPECT_EQ(c.yaw, before.yaw);
        EXPECT_EQ(c.pitch, before.pitch);
        EXPECT_EQ(c.forward, before.forward);
        EXPECT_EQ(c.right, before.right);
        EXPECT_EQ(c.up, before.up);
        // 370 - 719.998 = -349.998, which is also the roll that the kept right and up vectors were
        // built with.
        EXPECT_NEAR(c.roll, -349.998, 1e-9);
    }
}

// ---- Camera update ----------------------------------------------------------------------------------

TEST_F(Node_Types_Shapes, CameraCopiesTheEditedValuesIntoTheLiveView) {
    auto* cam = make<Node_Camera>();
    ASSERT_NE(cam, nullptr);
    // After creation the live view is the default edited one.
    EXPECT_EQ(cam->position, (V{60, -180, 120}));
    // No update is run by hand before these checks, so creating the node must already have filled
    // in the live fields.
    EXPECT_EQ(cam->yaw, 20);
    EXPECT_EQ(cam->pitch, -20);
    EXPECT_EQ(cam->field_of_view, 45);
    EXPECT_EQ(cam->orthographic_width, 100);
    EXPECT_EQ(cam->projection, Camera_Projection::Perspective);
    EXPECT_FALSE(cam->had_camera_control);
    // The forward vector is (-cos(pitch) * sin(yaw), cos(pitch) * cos(yaw), sin(pitch)), written
    // out here with yaw 20 and pitch -20.
    expect_near(cam->forward, {-std::cos(-20 * DEG) * std::sin(20 * DEG), std::cos(-20 * DEG) * std::cos(20 * DEG),
                               std::sin(-20 * DEG)},
                1e-12, "forward");

    cam->exposed.yaw = 370;
    cam->exposed.roll = 5;
    cam->exposed.position = {1, 2, 3};
    run_update(cam);
    // The wrap works on the live copy: 370 - 719.998 = -349.998.
    EXPECT_NEAR(cam->yaw, -349.998, 1e-9);
    EXPECT_EQ(cam->exposed.yaw, 370);  // the edited value itself is left as typed
    EXPECT_EQ(cam->roll, 5);
    EXPECT_EQ(cam->position, (V{1, 2, 3}));
    // The distance is not derived from the position, so moving the camera leaves it as it was.
    EXPECT_EQ(cam->distance, 196.21);
}

TEST_F(Node_Types_Shapes, LookAtAtAFixedPositionAimsTheCameraAndHandsTheViewBackWhenUnlinked) {
    auto* cam = make<Node_Camera>();
    auto* look = make<Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(cam && look);
    cam->exposed.roll = 12;  // the live roll stays the edited one while controlled
    // A copy taken before the link exists, to prove later that being controlled does not write
    // into the edited values.
    const Camera_Exposed edited = cam->exposed;
    look->coordinate_space = Camera_Coordinate_Space::Fixed_Position;
    look->camera_position = {14.3386, -24.0967, 6.7067};
    look->focus_position = {0, 0, 0};
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], cam->node.node.inputs[0]).ok);
    run_update(cam);

    // Focus minus camera position. The focus is the origin, so this is the camera position
    // negated; its length is about 28.831.
    const V d = {-14.3386, 24.0967, -6.7067};
    EXPECT_TRUE(cam->had_camera_control);
    EXPECT_EQ(cam->position, look->camera_position);
    expect_near(cam->forward, normalized(d), 1e-12, "forward");
    // The distance to the focus is kept aside while the link lasts; cam->distance, checked below,
    // still has its old value.
    EXPECT_NEAR(cam->pending_distance, length(d), 1e-12);
    // The z part of the unit direction is the sine of the pitch: -6.7067 / 28.831 gives about
    // -13.45 degrees.
    EXPECT_NEAR(cam->pitch, std::asin(normalized(d)[2]) / DEG, 1e-9);
    EXPECT_EQ(cam->roll, 12);
    EXPECT_EQ(cam->exposed.position, edited.position);
    EXPECT_EQ(cam->exposed.yaw, edited.yaw);
    EXPECT_EQ(cam->exposed.pitch, edited.pitch);
    EXPECT_EQ(cam->distance, 196.21);
    // Has to be taken between the controlled update and the unlinking, since the next update
    // rewrites the live view.
    const View controlled = view_of(*cam);

    // Unlinked: the controlled view becomes the edited one, the pivot distance the focus distance,
    // and the camera does not move.
    graph::unlink_pin(look->node.node.outputs[0], cam->node.node.inputs[0]);
    // The first update without the link still finds had_camera_control set. That is what triggers
    // the hand-over, after which the flag is cleared.
    run_update(cam);
    EXPECT_FALSE(cam->had_camera_control);
    EXPECT_EQ(cam->exposed.position, controlled.position);
    EXPECT_EQ(cam->exposed.yaw, controlled.yaw);
    EXPECT_EQ(cam->exposed.pitch, controlled.pitch);
    EXPECT_EQ(cam->exposed.roll, 12);
    EXPECT_NEAR(cam->distance, length(d), 1e-12);
    EXPECT_EQ(cam->position, controlled.position);
    expect_near(cam->forward, controlled.forward, 1e-12, "forward");
    // The controlled right and up vectors are as long as the cosine of the pitch, while the free
    // camera's have unit length, so the directions are compared and not the raw vectors.
    expect_near(cam->right, normalized(controlled.right), 1e-12, "right");
    expect_near(cam->up, normalized(controlled.up), 1e-12, "up");

    // A further update changes nothing; the camera is free again.
    run_update(cam);
    // The hand-over happens once: with the flag cleared, the distance is not replaced again.
    EXPECT_NEAR(cam->distance, length(d), 1e-12);
    expect_near(cam->forward, controlled.forward, 1e-12, "forward");
}

TEST_F(Node_Types_Shapes, LookAtWithAFixedOrientationOrbitsTheFocusAndWritesItsWrappedValuesBack) {
    auto* cam = make<Node_Camera>();
    auto* look = make<Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(cam && look);
    look->coordinate_space = Camera_Coordinate_Space::Fixed_Orientation;
    look->focus_position = {5, -5, 2};
    look->pitch = 90;  // pushed past its range by automation
    // The Look At's yaw wraps by 720, so 400 becomes -320; its pitch wraps by 179.998, so 90
    // becomes -89.998.
    look->yaw = 400;
    // Below the smallest radius, so the update raises it to 0.001.
    look->camera_radius = 0.0001;
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], cam->node.node.inputs[0]).ok);
    run_update(cam);
    // The camera's update corrects the Look At's own parameters, not just the values it uses, so
    // the node it is linked to changes as well.
    EXPECT_NEAR(look->pitch, -89.998, 1e-9);
    EXPECT_NEAR(look->yaw, -320, 1e-9);
    EXPECT_EQ(look->camera_radius, 0.001);
    EXPECT_NEAR(cam->pitch, -89.998, 1e-9);
    // The live yaw takes the Look At's and is wrapped again by the camera's own range.
    EXPECT_NEAR(cam->yaw, -320, 1e-9);
    // The camera stands one radius behind the focus along its own forward vector, using the
    // corrected radius of 0.001.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(cam->position[i], look->focus_position[i] - 0.001 * cam->forward[i], 1e-12);
    EXPECT_NEAR(cam->pending_distance, 0.001, 1e-12);

    look->pitch = -30;
    look->yaw = 45;
    look->camera_radius = 20;
    run_update(cam);
    // A separate camera given the same angles directly provides the expected forward vector, so
    // the two ways of reaching a view are checked against each other.
    Node_Camera expected{};
    expected.yaw = 45;
    expected.pitch = -30;
    wrap_camera_angles(&expected);
    expect_near(cam->forward, expected.forward, 1e-12, "forward");
    // Looking down by 30 degrees puts the camera above the focus: 2 + 20 * 0.5 = 12.
    EXPECT_NEAR(cam->position[2], 2 + 20 * std::sin(30 * DEG), 1e-12);
    EXPECT_NEAR(cam->pending_distance, 20, 1e-12);
    EXPECT_EQ(cam->exposed.pitch, -20);  // the edited values stay what the user set
}

// A Look At whose camera stands on its focus point gives no direction: the camera keeps the view of
// its own angles.
TEST_F(Node_Types_Shapes, LookAtOnItsFocusPointKeepsTheCamerasOwnView) {
    auto* cam = make<Node_Camera>();
    auto* look = make<Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(cam && look);
    // Copied before the link is made, while the vector still comes from the camera's default
    // angles.
    const V forward = cam->forward;
    look->coordinate_space = Camera_Coordinate_Space::Fixed_Position;
    // Both points are equal, so the direction is the zero vector, one of the cases in which
    // camera_look_at_angles keeps the previous orientation.
    look->camera_position = look->focus_position = {3, 3, 3};
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], cam->node.node.inputs[0]).ok);
    run_update(cam);
    // The position is still taken over from the Look At; it is the orientation alone that falls
    // back.
    EXPECT_EQ(cam->position, (V{3, 3, 3}));
    EXPECT_EQ(cam->forward, forward);
    EXPECT_EQ(cam->yaw, 20);
    EXPECT_EQ(cam->pitch, -20);
    EXPECT_EQ(cam->pending_distance, 0);
    // Normalising the zero direction would divide 0 by 0 and put NaN into the view.
    for (f64 v : cam->forward) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
