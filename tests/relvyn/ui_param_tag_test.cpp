// The parameter panel's tag procedure on the program's real node records: which rows each tag takes
// (generic tags, indices, unknown tags, the nested layout and its growth, the MIDI notice), the camera
// buttons, the curve presets and flips, the equalizer's write-back, the colour selector's previews, the
// envelope preview's numbers and the MIDI learn buttons with a learn completed through the MIDI stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "graph/color_nodes.h"
#include "graph/graph.h"
#include "graph/midi_fake.h"
#include "graph/midi_handler.h"
#include "graph/modulators.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/value_curve/main.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/parameters/parameters_param_tag.h"
#include "support/draw_list_decoder.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::graph::parameters::Parameter_Panel_Context;
using N = nodes::Node;

// Both layouts are copies taken while the frame was being built, so a test can still compare them
// after the frame has ended and the layout stack has moved on. The before copy is taken once the
// row is laid out, so the difference between the two is the tag's own doing.
struct Row {
    qui::Layout before, after;
    qui::Rect last;
};

// The globals the program reads (project environment, current project, node UI registry) are set
// from this fixture's members, so one test's state must not reach the next. SetUp therefore
// overwrites them and TearDown clears them again.
class Param_Tag : public ::testing::Test {
protected:
    // The order matters: the node types are registered and the environment points at the registry
    // before the project is made, and the project exists before its graph is handed to the panel
    // context.
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        // Emptied before it is filled, so entries left in the global by earlier code in the same
        // process cannot take part.
        node_ui_registry = qui::graph::Node_UI_Registry{};
        init_ui_node_registry();
        pctx.graph_context = project->graph;
        pctx.node_ui_registry = &node_ui_registry;
        pctx.tag_widget = param_tag_widget;
        ui.window_rect = {0, 0, 800, 600};
    }
    // The globals let go first: the current project is cleared before the project is deleted, and
    // the environment, which holds the registry's address, is reset before the registry is torn
    // down.
    void TearDown() override {
        current_project() = nullptr;
        delete_project(project);
        project_environment() = Project_Environment{};
        node_ui_registry = qui::graph::Node_UI_Registry{};
        graph::registry_fini(&registry);
    }
    // Gives null for a name the registry does not know, so a misspelt type shows up in the
    // caller's null check. The node joins the project's graph without becoming the selection.
    graph::Node* add(std::string_view type_name) {
        const auto it = registry.node_string_type_map.find(std::string(type_name));
        if (it == registry.node_string_type_map.end()) return nullptr;
        graph::Node* n = graph::new_node(&registry, it->second);
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }
    // One frame drawing the tag on a fresh row, as the panel calls it.
    Row row(graph::Node* node, std::string_view tag) {
        // Every call is a complete frame, so anything that depends on the pointer is worked out
        // anew by the call. Tests use this both to measure a row and to let a widget see the
        // current input.
        Row r;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
            r.before = ctx.layout_stack.back();
            param_tag_widget(ctx, &pctx, node, tag);
            r.after = ctx.layout_stack.back();
            r.last = ctx.last_rect;
        });
        ui.advance(0.02);
        return r;
    }
    // The distance the start of the next row moved while the tag was drawn. Zero means the tag
    // laid out no row, which is how the tests recognise a tag that was not taken.
    static i32 taken(const Row& r) { return r.after.next_row - r.before.next_row; }
    // A left click at the centre of a rect (the pointer rests there for a frame first).
    void click(graph::Node* node, std::string_view tag, qui::Rect at) {
        // An immediate-mode widget notices input only while it is being drawn, so the row is drawn
        // after the move, after the press and after the release. The rect usually comes from an
        // earlier row() of the same tag, which holds as long as the row is drawn at the same
        // place.
        ui.move(at.x + at.w / 2, at.y + at.h / 2);
        row(node, tag);
        ui.press();
        row(node, tag);
        ui.release();
        row(node, tag);
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
    Parameter_Panel_Context pctx;
};

// ---- Dispatch -----------------------------------------------------------------------------------------

TEST_F(Param_Tag, GenericTagsAreDrawnByThePanelLibraryAlone) {
    // Each tag is drawn twice, once by the panel library directly and once through the program's
    // tag procedure. Equal heights and equal end positions show that the procedure passed the tag
    // on and added nothing.
    graph::Node* noise = add("Node_Heightmap_Noise");
    ASSERT_NE(noise, nullptr);
    for (std::string_view tag : {"#space", "#label Some text", "#warning Careful"}) {
        Row direct;
        // Repeats the frame of row() with the same layout, so that the two pairs of snapshots can
        // be compared. A failed ASSERT in here leaves just the lambda, and the comparisons below
        // still run.
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
            direct.before = ctx.layout_stack.back();
            ASSERT_TRUE(qui::graph::parameters::parameters_tag_row(ctx, &pctx, noise, {}, tag));
            direct.after = ctx.layout_stack.back();
        });
        const Row through = row(noise, tag);
        // Without this check two rows of height zero would also count as equal.
        EXPECT_GT(taken(through), 0) << tag;
        EXPECT_EQ(taken(through), taken(direct)) << tag;
        EXPECT_EQ(through.after.position, direct.after.position) << tag;  // no closing row of its own
    }
}

TEST_F(Param_Tag, IndexedTagsMatchWholeAndInRange) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    N* t = nodes::terrain_node(noise);
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->curves.empty());
    // The valid indices run from 0 to n - 1, so with n curves the tag ending in n is the first
    // that must be refused.
    const usize n = t->curves.size();
    // The height of a tag that is surely unknown serves as the yardstick for the refused indices
    // below.
    const i32 nothing = taken(row(noise, "#no_such_tag"));
    EXPECT_EQ(nothing, 0);  // a type drawn in the panel's layout: nothing at all
    EXPECT_GT(taken(row(noise, "#curveData0")), 0);
    EXPECT_EQ(taken(row(noise, "#curveData" + std::to_string(n))), nothing);  // one past the last
    // A reader that turned the digits into a number would take "00" for index 0 and draw the
    // curve. The expected height of nothing shows that the whole text has to match.
    EXPECT_EQ(taken(row(noise, "#curveData00")), nothing);                   // compared whole
    EXPECT_EQ(taken(row(noise, "#curveData")), nothing);
    EXPECT_EQ(taken(row(noise, "#gradientData0")), nothing);  // the noise has no gradients
    // Three gradients make 0 to 2 the valid indices, so 2 is the last one taken and 3 the first
    // one refused. The tags follow the node's present vector size, not a size fixed by its type.
    t->gradients.resize(3);
    EXPECT_GT(taken(row(noise, "#gradientData2")), 0);
    EXPECT_EQ(taken(row(noise, "#gradientData3")), nothing);
}

// The exporter and the camera are drawn in a nested layout, which takes a row even if nothing in
// it matched the tag. The selector draws straight into the panel's layout, so an unknown tag
// leaves that layout where it was.
TEST_F(Param_Tag, UnknownTagTakesARowOnlyForNestedTypes) {
    graph::Node* exporter = add("Node_Export_Heightmap");
    graph::Node* selector = add("Node_Color_Selector");
    graph::Node* camera = add("Node_Camera");
    ASSERT_TRUE(exporter && selector && camera);
    EXPECT_GT(taken(row(exporter, "#nothing_known")), 0);
    EXPECT_GT(taken(row(camera, "#nothing_known")), 0);
    EXPECT_EQ(taken(row(selector, "#nothing_known")), 0);
}

TEST_F(Param_Tag, MidiNoticeOnlyWhileMidiIsOffAndTheNestedLayoutGrowsItsParent) {
    graph::Node* midi = add("Node_Midi");
    ASSERT_NE(midi, nullptr);
    // The same tag on the same node is drawn with the setting on and then off, so the setting
    // alone decides between no row and the notice.
    pctx.enable_midi_support = true;
    EXPECT_EQ(taken(row(midi, "#no_midi_warning")), 0);
    pctx.enable_midi_support = false;
    const Row warning = row(midi, "#no_midi_warning");
    EXPECT_GT(taken(warning), 0);
    // The parent reaches below the nested layout's last widget (the button).
    EXPECT_GE(warning.after.body.y + warning.after.next_row, warning.last.y + warning.last.h);
    EXPECT_GE(warning.after.max[1], warning.last.y + warning.last.h);
    // The notice is wider than its cell: every letter of it is drawn, left of the button, on two lines,
    // and the row holds them.
    const qui::Color text = ui.ctx().style.color(qui::Color_Id::Text);
    // Collects the glyphs of the latest decoded frame: textured quads that are not icons, have a
    // width (a space has none) and carry the text colour. The limit x keeps out the button's own
    // caption, which starts to the right of the button's left edge.
    const auto letters_left_of = [&](f32 x) {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons) &&
                p.w > 0 && p.color == qui::renderer::Color{text.r, text.g, text.b, text.a} && p.x < x)
                out.push_back(p);
        return out;
    };
    // Gathered before the next frame is built, because decoding reads the frame drawn last.
    const auto letters = letters_left_of(f32(warning.last.x));
    // The reference: the same sentence drawn alone and unwrapped from x = 0. The huge limit in the
    // next call then lets all of its glyphs through.
    ui.frame([&](qui::Context& ctx) {
        qui::draw_text(ctx, {0, 20}, "MIDI needs to be enabled in preferences", text, qui::Font_Id::Font);
    });
    const auto whole = letters_left_of(1e9f);
    ASSERT_EQ(letters.size(), whole.size()) << "the notice is cut";
    // The left texture coordinate tells which glyph a quad shows, wherever it stands. Comparing it
    // in order shows that the wrapped notice has the same letters in the same sequence as the
    // unwrapped sentence.
    for (usize i = 0; i < whole.size(); ++i) EXPECT_EQ(letters[i].uv0_x, whole[i].uv0_x) << i;
    f32 top = 1e9f, bottom = 0;
    for (const auto& g : letters) {
        EXPECT_LE(g.x + g.w, f32(warning.last.x)) << "a letter runs under the button";
        top = std::min(top, g.y);
        bottom = std::max(bottom, g.y + g.h);
    }
    // The glyphs of a single text line fit within one row height, so a larger span from the
    // highest top to the lowest bottom means the text has wrapped.
    EXPECT_GT(bottom - top, f32(ui.ctx().style.size(qui::Size_Id::Height))) << "the notice is not on two lines";
    EXPECT_LE(bottom, f32(warning.after.body.y + warning.after.next_row));

    // "Open Preferences" performs the command.
    bool performed = false;
    // MIDI support is still off here, so the notice and its button are drawn again at the rect
    // measured above.
    click(midi, "#no_midi_warning", warning.last);
    // The command is looked for in the frame after the one that saw the release.
    ui.frame([&](qui::Context& ctx) { performed = qui::was_command_performed(ctx, "open-preferences"); });
    EXPECT_TRUE(performed);
}

TEST_F(Param_Tag, TypesWithoutARegistryEntryDrawInTheTextColour) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    const qui::Color accent = ui.ctx().style.color(qui::graph::node_ui_color(node_ui_registry, noise));
    // The search below tells the two cases apart by colour, so it would prove nothing if the
    // node's accent were the text colour.
    ASSERT_NE(accent, ui.ctx().style.color(qui::Color_Id::Text));
    auto uses_accent = [&] {
        row(noise, "#curveData0");
        for (const auto& p : ui.decode().primitives)
            if (p.color == accent) return true;
        return false;
    };
    EXPECT_TRUE(uses_accent());
    // An empty registry has no entry for the noise type. It replaces the filled one through the
    // panel context alone, and the same row must then be drawn without the accent.
    qui::graph::Node_UI_Registry empty;
    pctx.node_ui_registry = &empty;
    EXPECT_FALSE(uses_accent());
}

// ---- Camera -------------------------------------------------------------------------------------------

TEST_F(Param_Tag, UseCameraStopsTheTransitionAndSwitches) {
    auto* cam = graph::node_as<nodes::Node_Camera>(add("Node_Camera"));
    ASSERT_NE(cam, nullptr);
    // Both values start out different from what the button should leave behind, so an untouched
    // transition or camera id would fail the checks.
    project->camera_transition.active = true;
    project->current_camera = 0;
    // Drawn once without a click to learn where the button is. It is the last widget of its row,
    // so last holds its rect.
    const Row r = row(&cam->node.node, "#camera_use");
    click(&cam->node.node, "#camera_use", r.last);
    EXPECT_FALSE(project->camera_transition.active);
    EXPECT_EQ(project->current_camera, i64(cam->node.node.id));
}

TEST_F(Param_Tag, CopyFromCurrentCameraCopiesExactlyTheListedFields) {
    auto* from = graph::node_as<nodes::Node_Camera>(add("Node_Camera"));
    auto* to = graph::node_as<nodes::Node_Camera>(add("Node_Camera"));
    ASSERT_TRUE(from && to);
    // The source gets recognisable values in the copied fields as well as in those that must stay
    // behind. There are two yaws: the exposed one (12) is copied, the camera's own (99) is not.
    from->exposed.position = {1, 2, 3};
    from->exposed.field_of_view = 33;
    from->exposed.yaw = 12;
    from->exposed.projection = nodes::Camera_Projection::Orthographic;
    from->distance = 77;
    from->display_resolution.v[0].value = 640;
    from->scale_to_fit = true;
    from->display_scale_multiplier = 2.5;
    from->forward = {0, 1, 0};
    from->right = {1, 0, 0};
    from->up = {0, 0, 1};
    from->render_pre_tonemap = true;
    from->locked = true;
    from->yaw = 99;
    from->moved_by_input = true;
    from->had_camera_control = true;
    from->pending_distance = 5;
    // The target's state that belongs to its own handling and must survive the copy.
    struct Kept {
        bool locked, moved_by_input, had_camera_control;
        f64 yaw, pending_distance;
    };
    // Taken from the target before the click, so the test compares with what the target really
    // held and needs no knowledge of the defaults.
    const Kept before{to->locked, to->moved_by_input, to->had_camera_control, to->yaw, to->pending_distance};
    project->current_camera = i64(from->node.node.id);
    const Row r = row(&to->node.node, "#camera_copy_from_current");
    click(&to->node.node, "#camera_copy_from_current", r.last);
    EXPECT_EQ(to->exposed.position, from->exposed.position);
    EXPECT_EQ(to->exposed.field_of_view, 33);
    EXPECT_EQ(to->exposed.yaw, 12);
    EXPECT_EQ(to->exposed.projection, nodes::Camera_Projection::Orthographic);
    EXPECT_EQ(to->distance, 77);
    EXPECT_EQ(to->display_resolution.v[0].value, 640);
    EXPECT_TRUE(to->scale_to_fit);
    EXPECT_EQ(to->display_scale_multiplier, 2.5);
    EXPECT_EQ(to->forward, from->forward);
    EXPECT_EQ(to->right, from->right);
    EXPECT_EQ(to->up, from->up);
    EXPECT_TRUE(to->render_pre_tonemap);
    EXPECT_EQ(to->locked, before.locked);
    EXPECT_EQ(to->yaw, before.yaw);
    EXPECT_EQ(to->moved_by_input, before.moved_by_input);
    EXPECT_EQ(to->had_camera_control, before.had_camera_control);
    EXPECT_EQ(to->pending_distance, before.pending_distance);

    // A current camera id naming a node that is no camera falls back on the default camera.
    graph::Node* noise = add("Node_Heightmap_Noise");
    // The id exists in the graph but belongs to a noise node. The distance 1234 is set on the
    // default camera alone, so finding it in the target shows where the copy came from.
    project->current_camera = i64(noise->id);
    project->default_camera->distance = 1234;
    copy_from_current_camera(project, to);
    EXPECT_EQ(to->distance, 1234);
    // The current camera onto itself changes nothing.
    project->current_camera = i64(to->node.node.id);
    // 5 replaces the 1234 left by the fallback, so a copy that still came from the default camera
    // would be noticed.
    to->distance = 5;
    copy_from_current_camera(project, to);
    EXPECT_EQ(to->distance, 5);
}

// ---- Curves -------------------------------------------------------------------------------------------

struct Expected_Key {
    f64 position, value;
};

TEST_F(Param_Tag, CurvePresetsGiveTheTableKeysAndTangents) {
    using curve::Ramp_type;
    using curve::Tangent_Mode;
    // One row for each preset button. With ramp false the keys have auto-clamped handles and their
    // tangents are not compared; with ramp true the handles are free, and linear chooses between
    // linear and Bezier tangents.
    struct Case {
        std::string_view id;
        std::vector<Expected_Key> keys;
        bool linear;
        bool ramp;
    };
    const Case cases[] = {
        {"##On", {{0, 1}, {1, 1}}, false, false},
        {"##Off", {{0, 0}, {1, 0}}, false, false},
        {"##Up", {{0, 0}, {1, 1}}, true, true},
        {"##Down", {{0, 1}, {1, 0}}, true, true},
        {"##UpDown", {{0, 0}, {0.5, 1}, {1, 0}}, true, true},
        {"##DownUp", {{0, 1}, {0.5, 0}, {1, 1}}, true, true},
        {"##UpSmooth", {{0, 0}, {1, 1}}, false, true},
        {"##DownSmooth", {{0, 1}, {1, 0}}, false, true},
        {"##UpDownSmooth", {{0, 0}, {0.5, 1}, {1, 0}}, false, true},
        {"##DownUpSmooth", {{0, 1}, {0.5, 0}, {1, 1}}, false, true},
    };
    // The table is matched to the buttons by position, so the sizes must agree before the loop
    // indexes both. The id check in the loop then catches a changed button order.
    ASSERT_EQ(std::size(cases), curve_preset_buttons.size());
    for (usize c = 0; c < std::size(cases); ++c) {
        const Case& k = cases[c];
        ASSERT_EQ(curve_preset_buttons[c].id, k.id);
        curve::Key_List keys;
        curve::apply_ramp_preset_to_keys(&keys, curve_preset_buttons[c].preset);
        ASSERT_EQ(keys.size(), k.keys.size()) << k.id;
        for (usize i = 0; i < keys.size(); ++i) {
            const curve::Key& key = *keys[i];
            EXPECT_EQ(key.position, k.keys[i].position) << k.id << " key " << i;
            EXPECT_EQ(key.value, k.keys[i].value) << k.id << " key " << i;
            if (!k.ramp) {
                EXPECT_EQ(key.handle_type, curve::Tangent_Handle_Type::Auto_Clamped) << k.id;
                continue;
            }
            EXPECT_EQ(key.handle_type, curve::Tangent_Handle_Type::Free) << k.id;
            for (const curve::Tangent& t : key.tangents)
                EXPECT_EQ(t.mode, k.linear ? Tangent_Mode::Linear : Tangent_Mode::Bezier) << k.id;
            // A first key has no segment before it and a last key none after it, so those outward
            // tangents are left unchecked. For two keys this leaves the outgoing tangent of key 0
            // and the incoming tangent of key 1.
            const bool first = i == 0, last = i + 1 == keys.size();
            if (!first) {
                EXPECT_EQ(key.tangents[0].delta_time, -0.25) << k.id << " key " << i;
                // One incoming tangent differs from the rest: key 1 of "##UpDown" has a value
                // delta of -0.5, all other checked ones have 0. The id is compared whole, so
                // "##UpDownSmooth" does not fall under this case.
                const bool up_down_middle = k.id == "##UpDown" && !last;
                EXPECT_EQ(key.tangents[0].delta_value, up_down_middle ? -0.5 : 0.0) << k.id << " key " << i;
            }
            if (!last) {
                EXPECT_EQ(key.tangents[1].delta_time, 0.25) << k.id << " key " << i;
                EXPECT_EQ(key.tangents[1].delta_value, 0.0) << k.id << " key " << i;
            }
        }
        // The list holds pointers to keys, so the keys are released here before the next preset
        // starts with a new list.
        curve::clear_keys_array(&keys);
    }
}

TEST_F(Param_Tag, UpDownButtonReplacesSevenKeysByThree) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    N* t = nodes::terrain_node(noise);
    curve::Key_List& keys = t->curves[0].keys;
    curve::clear_keys_array(&keys);
    // Seven keys at 0, 1/6 and so on up to 1, all with the value 0.3. Neither their number nor
    // their value occurs in the preset, so any key left over would show.
    for (int i = 0; i < 7; ++i) curve::add_key_to_array(&keys, false, i / 6.0, 0.3);
    // The last preset button is the row's last widget; the buttons to its left are found by hovering.
    const Row r = row(noise, "#curveData0");
    u64 up_down = 0;
    // An id depends on the ids pushed before it, so the tag is pushed here as the row does it.
    // This yields the button's id without drawing the button.
    ui.frame([&](qui::Context& ctx) {
        qui::push_id(ctx, "#curveData0");
        up_down = qui::get_id(ctx, "##UpDown");
        qui::pop_id(ctx);
    });
    i32 x = r.last.x + r.last.w / 2;
    const i32 y = r.last.y + r.last.h / 2;
    bool found = false;
    // Starts at the centre of the last button and goes left by a third of its width, so no button
    // of that size is stepped over. The search gives up after twelve widths, and the step of at
    // least 1 keeps the loop moving for a very narrow rect.
    for (; x > r.last.x - 12 * r.last.w && !found; x -= std::max(1, r.last.w / 3)) {
        ui.move(x, y);
        row(noise, "#curveData0");
        found = ui.ctx().hover_id == up_down;
    }
    ASSERT_TRUE(found);
    // The press lands where the pointer was last moved to, which is the position that found the
    // button. x itself has already gone one step further, because the loop still subtracts after a
    // hit.
    ui.press();
    row(noise, "#curveData0");
    ui.release();
    row(noise, "#curveData0");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1]->position, 0.5);
    EXPECT_EQ(keys[1]->value, 1);
}

TEST_F(Param_Tag, FlipsKeepTheOrderAndRestoreTangents) {
    curve::Key_List keys;
    curve::apply_ramp_preset_to_keys(&keys, curve::Ramp_type::Ramp_up_down);
    // Makes the curve lopsided. With keys at 0, 0.5 and 1 a mirrored curve would have the same
    // positions; with 0.1, 0.5 and 1 the flip must give 1 - 1 = 0, 1 - 0.5 = 0.5 and 1 - 0.1 =
    // 0.9.
    keys[0]->position = 0.1;
    // Copies by value, since the flips change the keys that the list points to.
    std::vector<curve::Key> original;
    for (curve::Key* k : keys) original.push_back(*k);
    flip_curve_horizontally(&keys);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NEAR(keys[0]->position, 0.0, 1e-12);
    EXPECT_NEAR(keys[1]->position, 0.5, 1e-12);
    EXPECT_NEAR(keys[2]->position, 0.9, 1e-12);
    for (usize i = 0; i + 1 < keys.size(); ++i) EXPECT_LT(keys[i]->position, keys[i + 1]->position);
    // The middle key (exchanged tangents, negated time deltas): incoming from the old outgoing.
    EXPECT_EQ(keys[1]->tangents[0].delta_time, -original[1].tangents[1].delta_time);
    // Mirroring in time swaps the two tangents and negates their time deltas, while the value
    // deltas keep their sign. The outgoing tangent therefore takes over the old incoming delta of
    // -0.5 unchanged.
    EXPECT_EQ(keys[1]->tangents[1].delta_value, original[1].tangents[0].delta_value);
    // Evaluated, the mirrored curve reads as the original read from the other end.
    EXPECT_NEAR(curve::get_lane_value_at_time(keys, curve::Key_Loop_Mode::None, 0.3, 0), [&] {
        // The evaluation wants a list of key pointers, so the saved copies are put on the heap for
        // this one call and deleted after it. It reads the original at 0.7, the mirror of the 0.3
        // read from the flipped curve.
        curve::Key_List o;
        for (const curve::Key& k : original) {
            o.push_back(new curve::Key(k));
        }
        const f64 v = curve::get_lane_value_at_time(o, curve::Key_Loop_Mode::None, 0.7, 0);
        for (curve::Key* k : o) delete k;
        return v;
    }(), 1e-9);
    // Flipping twice must give back the original. Positions go through 1 - x twice and may pick up
    // rounding, hence the tolerance; tangents are just swapped and negated, so they are compared
    // exactly.
    flip_curve_horizontally(&keys);
    for (usize i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(keys[i]->position, original[i].position, 1e-12);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(keys[i]->tangents[s].delta_time, original[i].tangents[s].delta_time);
            EXPECT_EQ(keys[i]->tangents[s].delta_value, original[i].tangents[s].delta_value);
            EXPECT_EQ(keys[i]->tangents[s].mode, original[i].tangents[s].mode);
        }
    }
    // Upside down, the middle key's value 1 becomes 1 - 1 = 0 and its incoming value delta changes
    // sign from -0.5 to 0.5.
    flip_curve_vertically(&keys);
    EXPECT_EQ(keys[1]->value, 0);
    EXPECT_EQ(keys[1]->tangents[0].delta_value, 0.5);
    curve::clear_keys_array(&keys);
}

// ---- Equalizer ----------------------------------------------------------------------------------------

TEST_F(Param_Tag, EqualizerEditsWriteTheSlotsFromTheMipLimit) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    N* t = nodes::terrain_node(noise);
    // The mip limit is the offset of the write-back: value i goes to reference slot 3 + i. The
    // first point therefore ends up in slot 3, and slots 0 to 2 must keep their 0.5.
    t->mip_limit = nodes::MIP_Accuracy(3);
    t->equalizer.values = {0.5, 0.5, 0.5};
    t->equalizer.value_labels = {"a", "b", "c"};
    t->equalizer.ref_values.fill(0.5);
    const Row r = row(noise, "#equalizer");
    const qui::Rect plot = r.last;
    ASSERT_GT(plot.w, 0);
    // A small target at the left edge, where the first of the three points lies, and a tenth of
    // the way down the plot. A click there should lift that value from 0.5 to somewhere near the
    // top of the range.
    const qui::Rect first{plot.x + 1, plot.y + plot.h / 10, 2, 2};

    // In the read-only state the same click must neither change the value nor raise the change
    // flag. It is tried first, while the value is still the untouched 0.5.
    t->equalizer.display = true;
    click(noise, "#equalizer", first);
    EXPECT_FALSE(t->equalizer.change);
    EXPECT_EQ(t->equalizer.values[0], 0.5);

    t->equalizer.display = false;
    click(noise, "#equalizer", first);
    EXPECT_TRUE(t->equalizer.change);
    // The bound is loose on purpose of the plot's inner margins: it proves a clear rise above 0.5
    // without fixing the exact value for a pixel.
    EXPECT_GT(t->equalizer.values[0], 0.7);
    EXPECT_EQ(t->equalizer.ref_values[3], t->equalizer.values[0]);
    EXPECT_EQ(t->equalizer.ref_values[0], 0.5);
    EXPECT_EQ(t->equalizer.ref_values[2], 0.5);

    // A mip limit read from a file beyond the slots writes nothing.
    t->mip_limit = nodes::MIP_Accuracy(19);
    // With the limit at 19 the first value goes to slot 19 + 0, so 0.1 is expected there.
    t->equalizer.values = {0.1, 0.2};
    equalizer_write_back(t);
    EXPECT_EQ(t->equalizer.ref_values[19], 0.1);
    t->mip_limit = nodes::MIP_Accuracy(200);
    t->equalizer.values = {0.9};
    equalizer_write_back(t);
    for (f64 v : t->equalizer.ref_values) EXPECT_NE(v, 0.9);

    // Without values the row is a placeholder of the same height in Background4.
    t->equalizer.values.clear();
    // The row keeps its height when the values disappear, so the rows after it do not jump. The
    // placeholder is recognised in the draw list by its colour together with the width of the last
    // widget.
    const Row empty = row(noise, "#equalizer");
    EXPECT_EQ(empty.last.h, plot.h);
    bool placeholder = false;
    for (const auto& p : ui.decode().primitives)
        if (p.color == ui.ctx().style.color(qui::Color_Id::Background4) && i32(p.w) == empty.last.w) placeholder = true;
    EXPECT_TRUE(placeholder);
}

// Every tag row of every node type keeps what it writes inside its row, at the UI scales 1 and 1.5: the
// equalizer's captions under its points (editable and read-only) and its scale's captions, the curve
// boxes' axis captions, the gradient, import, export, camera and modulator rows lie between the row above
// and where the next row starts, so the next row never draws over them. (A caption centred on a plot's
// top edge may reach into the spacing above the row, not into the row above.) The equalizer's captions
// lay under the next row.
TEST_F(Param_Tag, EveryTagRowOfEveryNodeTypeKeepsItsTextInsideTheRow) {
    // The names are copied out and sorted, so the run and its failure messages come in the same
    // order each time.
    std::vector<std::string> types;
    for (const auto& [name, type] : registry.node_string_type_map) types.push_back(name);
    std::sort(types.begin(), types.end());
    int rows_seen = 0, glyphs = 0;
    // One row drawn; its text at the rows' own level (a tooltip or a popup lies above them, anywhere).
    auto check = [&](graph::Node* node, std::string_view tag) {
        const Row r = row(node, tag);
        // next_row counts from the top of the layout's body, so adding body.y gives screen
        // coordinates that can be compared with the glyphs. The spacing is read after the scale
        // has been set, so it belongs to the scale under test.
        const i32 top = r.before.body.y + r.before.next_row;
        const i32 spacing = ui.ctx().style.size(qui::Size_Id::Spacing_Y);
        const i32 next = r.after.body.y + r.after.next_row;
        ++rows_seen;
        for (const auto& p : ui.decode().primitives) {
            // What remains after these two conditions is text on the root level: plain shapes,
            // spaces without width, icons and anything at another depth are passed over.
            if (p.kind != qui::renderer::Prim_Kind::Rect_Textured || p.w <= 0) continue;
            if (p.texture == u32(qui::Texture_Id::Icons) || p.z_index != test_support::Ui_Harness::root_z_index)
                continue;
            ++glyphs;
            EXPECT_GE(p.y, f32(top - spacing)) << "a glyph at y " << p.y << " over the row above";
            EXPECT_LE(p.y + p.h, f32(next)) << "a glyph at y " << p.y << " under the next row, starting at " << next;
        }
    };
    for (const f64 scale : {1.0, 1.5}) {
        qui::set_ui_scale(ui.ctx(), scale);
        for (const std::string& type : types) {
            graph::Node* node = add(type);
            if (!node) continue;
            N* t = nodes::terrain_node(node);
            // An equalizer without values would draw its placeholder and no captions, so three
            // labelled points are put in to give the check something to measure.
            if (t && t->equalizer.values.empty()) {
                t->equalizer.values = {0.2, 0.5, 0.8};
                t->equalizer.value_labels = {"1 km", "500 m", "250 m"};
            }
            for (const std::string& tab : graph::get_node_tabs(node)) {
                for (const std::string& tag : graph::get_node_parameters(node, tab)) {
                    // A parameter list mixes plain parameters with tags, and the tags are the
                    // entries that begin with '#'.
                    if (!tag.starts_with('#')) continue;
                    SCOPED_TRACE(testing::Message() << type << " " << tab << " " << tag << " at scale " << scale);
                    // The node is reused for all of its tags and the read-only pass further down
                    // leaves display on, so it is switched off again before the editable drawing.
                    if (t) t->equalizer.display = false;
                    check(node, tag);
                    if (t && tag == "#equalizer") {
                        SCOPED_TRACE("read-only");
                        t->equalizer.display = true;
                        check(node, tag);
                    }
                }
            }
        }
    }
    // Guards against a pass without substance: if the types, tags or glyphs were not found, the
    // checks above would never run. The second bound asks for more than ten glyphs per row on
    // average.
    EXPECT_GT(rows_seen, 50);
    EXPECT_GT(glyphs, 10 * rows_seen);
}

// ---- Colour selector ------------------------------------------------------------------------------------

TEST_F(Param_Tag, ColourSelectorPreviews) {
    struct Case {
        f64 in;
        u8 out;
    };
    // A channel is scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 127. Values
    // outside 0 to 1 are held at the ends, so -2 gives 0 and 7 and infinity give 255, while NaN
    // counts as 0.
    for (Case c : {Case{0, 0}, {1, 255}, {0.5, 127}, {-2, 0}, {7, 255}, {std::nan(""), 0},
                   {std::numeric_limits<f64>::infinity(), 255}})
        EXPECT_EQ(color_channel_byte(c.in), c.out) << c.in;

    graph::Node* selector = add("Node_Color_Selector");
    graph::Node* gradient = add("Node_Color_Gradient");
    ASSERT_TRUE(selector && gradient);
    auto* g = graph::node_as<graph::Node_Color_Gradient<N>>(gradient);
    // Both ends have the same red, so the selector's colour is red wherever it samples the
    // gradient, and the check for 255 further down needs no position.
    g->fields.color_gradient.keys = {{{1, 0, 0, 1}, 0}, {{1, 0, 0, 1}, 1}};

    // Unlinked: the notice and no preview control.
    const Row unlinked = row(selector, "#gradient_preview");
    u64 preview_id = 0;
    auto preview_hovered = [&](qui::Rect cell) {
        ui.move(cell.x + cell.w / 2, cell.y + cell.h / 2);
        row(selector, "#gradient_preview");
        return ui.ctx().hover_id == preview_id && preview_id != 0;
    };
    EXPECT_FALSE(preview_hovered(unlinked.last));

    ASSERT_TRUE(graph::link_pin(&registry, gradient->outputs[0], selector->inputs[0]).ok);
    const Row linked = row(selector, "#gradient_preview");
    ui.frame([&](qui::Context& ctx) {
        // The preview's id is scoped by the gradient's address: the bytes of the pointer itself
        // are hashed, not the gradient's contents. Pushing that id before asking for the tag's id
        // repeats the path the widget takes.
        const ::color_gradient::Color_Gradient* p = &g->fields.color_gradient;
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &p, sizeof p));
        preview_id = qui::get_id(ctx, "#gradient_preview");
        qui::pop_id(ctx);
    });
    EXPECT_TRUE(preview_hovered(linked.last));

    // The output colour: a rounded rect of the selector's colour.
    selector->vtable->update(selector);
    const ::color_gradient::Color c =
        graph::color_selector_get_color(graph::node_as<graph::Node_Color_Selector<N>>(selector));
    const Row color = row(selector, "#color_preview");
    // The expected colour goes through the same channel conversion as the preview, so the
    // comparison with the drawn primitive can be exact.
    const qui::Color expected{color_channel_byte(c[0]), color_channel_byte(c[1]), color_channel_byte(c[2]),
                              color_channel_byte(c[3])};
    EXPECT_EQ(expected.r, 255);
    bool drawn = false;
    for (const auto& p : ui.decode().primitives)
        if (p.color == expected && i32(p.w) == color.last.w) drawn = true;
    EXPECT_TRUE(drawn);
}

// The link a graph never makes through the link rules (the selector's input takes only a colour gradient
// node), made directly: the selector must not take whatever feeds it for a gradient.
void feed_unchecked(graph::Output_Pin* out, graph::Input_Pin* in) {
    // A link is recorded at both ends, so both pins have to list each other for the graph to look
    // linked from either side.
    out->links.push_back(in);
    in->links.push_back(out);
}

TEST_F(Param_Tag, ColourSelectorFedByAnotherNodeShowsTheUnconnectedNotice) {
    graph::Node* selector = add("Node_Color_Selector");
    graph::Node* constant = add("Node_Color");
    graph::Node* other_selector = add("Node_Color_Selector");
    graph::Node* gradient = add("Node_Color_Gradient");
    ASSERT_TRUE(selector && constant && other_selector && gradient);
    ASSERT_FALSE(constant->outputs.empty());
    ASSERT_FALSE(other_selector->outputs.empty());

    // The frame's textured quads other than icons: the glyphs of the row's texts and the gradient image.
    struct Quad {
        f32 x, y, w, h;
        u32 texture;
        bool operator==(const Quad&) const = default;
    };
    auto preview_row = [&] {
        row(selector, "#gradient_preview");
        std::vector<Quad> quads;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons))
                quads.push_back({p.x, p.y, p.w, p.h, p.texture});
        return quads;
    };
    // Unconnected: the label and the notice, one quad for each character (an empty one for a space).
    const std::vector<Quad> notice = preview_row();
    // 14 characters in the label and 27 in the notice make 41 quads. Spaces count here, since
    // empty quads are not filtered out as they are in the other glyph searches.
    EXPECT_EQ(notice.size(), std::string_view("Input gradient").size() + std::string_view("No color gradient connected").size());

    struct Source {
        const char* name;
        graph::Node* node;
    };
    // Both sources put out a colour but are no gradient nodes. The row must look exactly like the
    // unconnected one, quad for quad.
    for (const auto& [name, source] : {Source{"a colour constant", constant}, Source{"another colour selector", other_selector}}) {
        SCOPED_TRACE(name);
        feed_unchecked(source->outputs[0], selector->inputs[0]);
        EXPECT_EQ(preview_row(), notice);
        // Leaves the input free again, so that each source is tried alone and the proper gradient
        // link below starts from an unconnected pin.
        graph::unlink_pin(source->outputs[0], selector->inputs[0]);
    }

    // A gradient node in the same place shows its gradient instead of the notice.
    ASSERT_TRUE(graph::link_pin(&registry, gradient->outputs[0], selector->inputs[0]).ok);
    const std::vector<Quad> shown = preview_row();
    EXPECT_NE(shown, notice);
    // The gradient takes the place of the notice's 27 character quads with fewer quads of its own,
    // while the label stays.
    EXPECT_LT(shown.size(), notice.size());
}

// ---- Envelope -------------------------------------------------------------------------------------------

TEST_F(Param_Tag, EnvelopePreviewLengthsCaptionsAndPlayhead) {
    graph::Adsr_Fields e;
    // Attack, decay, a hold of 0.5 and release add up to 0.1 + 0.1 + 0.5 + 0.1 = 0.8, which is
    // below the shortest preview, so the total is raised to 3.
    e.attack = e.decay = e.release = 0.1;
    e.sustain = 0.5;
    Envelope_Preview p;
    envelope_preview(&e, &p);
    EXPECT_EQ(p.total, 3);
    EXPECT_EQ(envelope_ruler_seconds(418, p.total, 20), (std::vector<i64>{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(p.samples[0], -1);                    // the attack starts at 0
    EXPECT_DOUBLE_EQ(p.samples[70], 2 * e.sustain - 1);    // 0.41 s: holding the sustain level
    EXPECT_DOUBLE_EQ(p.samples[511], -1);                  // released long before the end

    // Now the stages exceed the minimum: 2 + 1 + 0.5 + 4 = 7.5. At 418 pixels a second is about 55
    // wide, well above the least gap of 20, so every whole second up to 7 gets a caption.
    e.attack = 2;
    e.decay = 1;
    e.release = 4;
    envelope_preview(&e, &p);
    EXPECT_EQ(p.total, 7.5);
    EXPECT_EQ(envelope_ruler_seconds(418, p.total, 20), (std::vector<i64>{0, 1, 2, 3, 4, 5, 6, 7}));

    // The playhead: idle draws none; in the sustain stage attack + decay + elapsed.
    EXPECT_LT(envelope_playhead_time(&e), 0);
    // The elapsed time counts from the start of the current stage, so the stages before it are
    // added: 2 + 1 + 0.25 = 3.25.
    e.state = graph::Node_Adsr_State::Sustain;
    e.elapsed = 0.25;
    EXPECT_EQ(envelope_playhead_time(&e), 3.25);
    EXPECT_EQ(envelope_time_offset(400, 7.5, 3.25), 173);  // trunc(400 / 7.5 × 3.25)
    // In the release the preview's hold of 0.5 counts as well, however long the note was really
    // held: 2 + 1 + 0.5 + 1 = 4.5.
    e.state = graph::Node_Adsr_State::Release;
    e.elapsed = 1;
    EXPECT_EQ(envelope_playhead_time(&e), 4.5);
    EXPECT_EQ(envelope_time_offset(400, 7.5, 100), 399);  // held inside the graph
    EXPECT_EQ(envelope_time_offset(400, 7.5, std::nan("")), 0);

    // Durations from a file that are not finite or negative count as 0; a huge release stays bounded.
    e.attack = std::nan("");
    e.decay = -5;
    e.release = std::numeric_limits<f64>::infinity();
    envelope_preview(&e, &p);
    EXPECT_EQ(p.total, 3);
    // One caption per second would mean about a billion entries here. The ruler has to widen its
    // step until neighbours are at least 20 pixels apart, which allows at most 418 / 20 + 1 = 21
    // captions.
    e.release = 1e9;
    envelope_preview(&e, &p);
    const std::vector<i64> seconds = envelope_ruler_seconds(418, p.total, 20);
    EXPECT_LE(seconds.size(), 418u / 20 + 1);
    for (usize i = 1; i < seconds.size(); ++i)
        EXPECT_GE(418.0 / p.total * f64(seconds[i] - seconds[i - 1]), 20.0);

    // The row itself draws under the harness with its ruler, and the playhead stands at its pixel.
    graph::Node* adsr = add("Node_Adsr");
    // The same figures as in the calculation above, now on a real node, so the row's total is 7.5
    // and its playhead stands at 3.25.
    auto* f = &graph::node_as<graph::Node_Adsr<N>>(adsr)->fields;
    f->attack = 2;
    f->decay = 1;
    f->release = 4;
    f->state = graph::Node_Adsr_State::Sustain;
    f->elapsed = 0.25;
    Row r;
    qui::Rect graph_rect;
    ui.frame([&](qui::Context& ctx) {
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
        r.before = ctx.layout_stack.back();
        param_tag_widget(ctx, &pctx, adsr, "#envelope_preview");
        r.after = ctx.layout_stack.back();
    });
    // Kept before the next frame, which replaces the draw list.
    const auto prims = ui.decode().primitives;
    // The graph is the value cell of the label row, 64 units high.
    ui.frame([&](qui::Context& ctx) {
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Size_Id::Height}, true);
        qui::value_curve::value_curve_label(ctx, "");
        qui::layout_row(ctx, {}, {qui::Unit(64)}, false);
        graph_rect = qui::layout_next(ctx);
    });
    const qui::Color accent = ui.ctx().style.color(qui::Color_Id::Accent);
    const i32 divider = ui.ctx().style.size(qui::Size_Id::Divider);
    // The offset is cut to a whole pixel from the graph's left edge, by the same calculation as
    // the 173 checked for a width of 400.
    const i32 expected_x = graph_rect.x + i32(std::trunc(f64(graph_rect.w) / 7.5 * 3.25));
    i64 playheads = 0;
    // The playhead is picked out by its shape: accent colour, as wide as a divider and as high as
    // the graph. The count afterwards makes sure that exactly one was found, since the position
    // check would not run for none.
    for (const auto& p2 : prims)
        if (p2.color == accent && i32(p2.w) == divider && i32(p2.h) == graph_rect.h) {
            EXPECT_EQ(i32(p2.x), expected_x);
            ++playheads;
        }
    EXPECT_EQ(playheads, 1);
    // The graph alone is 64 high, so a taller row means there is room for the ruler too.
    EXPECT_GT(taken(r), 64);
}

// ---- MIDI learn ----------------------------------------------------------------------------------------

class Param_Tag_Midi : public Param_Tag {
protected:
    void SetUp() override {
        Param_Tag::SetUp();
        graph::set_midi_api(nullptr);
        graph::midi_fini();
        midi_test::fake() = midi_test::Fake_Midi{};
        midi_test::fake().ports = {"Keys"};
        graph::set_midi_api(midi_test::fake_api());
        graph::midi_init();
        graph::midi_update(0);
    }
    void TearDown() override {
        graph::midi_fini();
        graph::set_midi_api(nullptr);
        Param_Tag::TearDown();
    }
    // The handler collects the messages first and the node's update reads them afterwards. The
    // other way round the node would see a message one frame late.
    void midi_frame(graph::Node* node) {
        graph::midi_update(0);
        node->vtable->update(node);
    }
};

TEST_F(Param_Tag_Midi, SingleChannelLearnsFromANoteOn) {
    graph::Node* node = add("Node_Midi");
    auto* f = &graph::node_as<graph::Node_Midi<N>>(node)->fields;
    f->node_width = graph::Midi_Control_Width::Single_Channel;
    // -1 stands for no learn in progress; any other value is the index of the control that is
    // waiting.
    f->pending_midi_learn_idx = -1;
    const Row r = row(node, "#midi_learn_buttons");
    click(node, "#midi_learn_buttons", r.last);
    // The single channel uses index 1, the same index as the middle one of the three channels.
    EXPECT_EQ(f->pending_midi_learn_idx, 1);
    midi_frame(node);  // nothing arrived: still waiting
    EXPECT_EQ(f->pending_midi_learn_idx, 1);
    // A note-on on the first MIDI channel: status 0x90, note 64, velocity 100. The learn must
    // store the note number and pick the note trigger type.
    midi_test::fake().send({0x90, 64, 100});
    midi_frame(node);
    EXPECT_EQ(f->pending_midi_learn_idx, -1);
    EXPECT_EQ(f->control_type, graph::Midi_Control_Type::Note_Trigger);
    EXPECT_EQ(f->note_solo.value, 64);

    // A click on the pulsing indicator ends a learn without a message.
    click(node, "#midi_learn_buttons", r.last);
    EXPECT_EQ(f->pending_midi_learn_idx, 1);
    // While a learn is waiting the indicator takes the button's cell, so the same rect now ends
    // the learn instead of starting one.
    click(node, "#midi_learn_buttons", r.last);
    EXPECT_EQ(f->pending_midi_learn_idx, -1);
}

TEST_F(Param_Tag_Midi, TripleChannelButtonsAndAControlChange) {
    graph::Node* node = add("Node_Midi");
    auto* f = &graph::node_as<graph::Node_Midi<N>>(node)->fields;
    f->node_width = graph::Midi_Control_Width::Triple_Channel;
    // The indices 0 to 2 are the cells from left to right, so 1 puts the indicator in the middle
    // and leaves buttons on both sides.
    f->pending_midi_learn_idx = 1;
    const Row r = row(node, "#midi_learn_buttons");
    // Three cells in one row: the third button is the last widget; the middle one is the indicator.
    u64 third = 0, indicator = 0;
    // No id is pushed before these lookups, so the ids depend on the captions alone, and the
    // indicator's id differs from that of the button it replaces.
    ui.frame([&](qui::Context& ctx) {
        third = qui::get_id(ctx, "MIDI Learn 3");
        indicator = qui::get_id(ctx, "Waiting For MIDI...");
    });
    ui.move(r.last.x + r.last.w / 2, r.last.y + r.last.h / 2);
    row(node, "#midi_learn_buttons");
    EXPECT_EQ(ui.ctx().hover_id, third);
    // The cells are equally wide, so one cell width plus the horizontal spacing leads from the
    // third cell to the middle one.
    const i32 step = r.last.w + ui.ctx().style.size(qui::Size_Id::Spacing_X);
    ui.move(r.last.x - step + r.last.w / 2, r.last.y + r.last.h / 2);
    row(node, "#midi_learn_buttons");
    row(node, "#midi_learn_buttons");  // the hover leaves the third button first
    EXPECT_EQ(ui.ctx().hover_id, indicator);

    // Clicking another button while index 1 is waiting moves the learn to index 2; it does not
    // need to be ended first.
    click(node, "#midi_learn_buttons", r.last);
    EXPECT_EQ(f->pending_midi_learn_idx, 2);
    // A control change on the first MIDI channel: status 0xB0, controller 21, value 64. The
    // controller number must go to entry 2, the control whose button was clicked last.
    midi_test::fake().send({0xB0, 21, 64});
    midi_frame(node);
    EXPECT_EQ(f->pending_midi_learn_idx, -1);
    EXPECT_EQ(f->control_type, graph::Midi_Control_Type::Control_Change);
    EXPECT_EQ(f->control_id[2].value, 21);
}

TEST(Param_Tag_Pulse, SwingsBetweenItsBounds) {
    // The tolerance covers rounding at the extremes, where the computed value may lie a hair
    // outside 0.1 or 0.6.
    for (f64 t = 0; t < 2; t += 0.01) {
        const f64 a = midi_indicator_pulse(t);
        EXPECT_GE(a, 0.1 - 1e-12);
        EXPECT_LE(a, 0.6 + 1e-12);
    }
    // asin(1) is π/2, so at this time of about 0.157 the product 10 t is π/2, where a sine has its
    // peak. This shows that the upper bound is really reached and not merely respected.
    EXPECT_NEAR(midi_indicator_pulse(std::asin(1.0) / 10), 0.6, 1e-12);
}

}  // namespace
