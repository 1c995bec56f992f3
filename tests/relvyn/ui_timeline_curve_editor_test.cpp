// The timeline's curve editor through the harness: the value band's geometry and the shading, the grids and
// the polylines as the draw list records them (colour by the time of each segment), key markers at their time
// and value, handles by the tangent modes, key creation on the nearest curve, the vertical drag's clamp, the
// ruler's ticks, the wheel zoom about the pointer, panning, and the mended faults (no band, tiny UI scale).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/timeline/timeline_curve_editor.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace graph_test;
using qui::Color_Id;
using qui::renderer::Prim_Kind;

// Compared exactly, alpha included, with the segments before the first key and after the last one.
constexpr qui::Color GREY{90, 90, 90, 255};

// What the test key editor saw of each key: its marker cell and the fit rectangle.
struct Seen_Key {
    // Points at the lane's own key and is not owned, so it may be read only while that key exists.
    curve::Key* key = nullptr;
    qui::Rect cell;
    qui::Rect fit;
};
// The key editor is installed as a plain function and cannot capture the fixture, so its findings
// go through this static list. frame() empties it first, which leaves the keys of the latest
// frame.
std::vector<Seen_Key>& seen_keys() {
    static std::vector<Seen_Key> list;
    return list;
}

// A key editor with the parts the curve editor relies on: it takes the queued cell, runs it as a control
// and registers the key with the selection.
void test_key_extra(qui::Context& ctx, Timeline_State& state, graph::Node*, i64, i64, curve::Key* key, qui::Rect fit,
                    core::Allocator) {
    state.keys.push_back(key);
    const qui::Rect cell = qui::layout_next(ctx, true);
    // Hashes the bytes of the pointer itself, not of the key. The id stays the same while a key is
    // dragged and its values change, and two keys at the same place still have different ids.
    const u64 id = qui::get_id_bytes(ctx, &key, sizeof key);
    qui::update_control(ctx, id, cell);
    qui::update_item(ctx, state.selection, key);
    seen_keys().push_back({key, cell, fit});
}

// With these settings one second is 100 pixels and the value range 0 to 1 is 300 pixels, so 0.1 s
// is 10 pixels and a value of 0.1 is 30. Tests fill lanes through automate() and add(), run
// frame(), and then read the draw list or the state.
class Curve_Editor : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g = graph::new_context(&registry);
        w = make<Node_Wave>();
        n = &w->node;
        graph::add_node_without_selecting(g, n);
        release(n);
        project.graph = g;
        // The current project and the key editor are global; the old ones are kept here and put
        // back in TearDown.
        saved = current_project();
        current_project() = &project;
        // Gives the node type a known colour, which is the one color below expects for its curves.
        node_ui_registry.infos[core::type_of<Node_Wave>()] = {"", Color_Id::Record};
        saved_extra = timeline_curve_editor_key_extra;
        timeline_curve_editor_key_extra = test_key_extra;
        seen_keys().clear();
        state.zoom = 100;
        state.value_zoom = 1;
        h = ui.ctx().style.size(qui::Size_Id::Height);
        // The extra row is split above and below the band, so a key marker at value 1 or 0 still
        // fits into the area.
        area = {100, 50, 600, 300 + h};  // a band of 300 pixels at zoom 1
        color = ui.ctx().style.color(Color_Id::Record);
    }
    // Undoes each global change of SetUp, so the next test does not see this fixture's colour,
    // hook, parameter or project. project.graph is cleared before the context goes, so the project
    // keeps no pointer to a deleted graph.
    void TearDown() override {
        node_ui_registry.infos.erase(core::type_of<Node_Wave>());
        timeline_curve_editor_key_extra = saved_extra;
        graph::curve_editor_parameter = {};
        current_project() = saved;
        project.graph = nullptr;
        graph::delete_context(g);
        Graph_Test::TearDown();
    }

    // Calling this again for the same parameter returns the existing lane with its old keys, but
    // adds another entry to shown. Tests that loop over cases therefore clear both.
    graph::Lane* automate(i64 param, i64 component = 0) {
        if (!n->parameter_automation.contains(param)) graph::add_parameter_automation(n, param);
        graph::Lane* lane = &n->parameter_automation[param].lanes[usize(component)];
        lane->visible = true;
        shown.push_back({n, int(param), int(component), lane});
        return lane;
    }
    // Looks the new key up again by its time. The exact comparison works because the position is
    // the very number passed in; if two keys shared a time, the first would be returned.
    static curve::Key* add(graph::Lane* lane, f64 t, f64 v, curve::Tangent_Mode mode = curve::Tangent_Mode::Linear) {
        curve::add_key_to_array(&lane->keys, false, t, v);
        for (curve::Key* k : lane->keys)
            if (k->position == t) {
                k->tangents[0].mode = k->tangents[1].mode = mode;
                return k;
            }
        return nullptr;
    }

    // One frame of the body's part around the editor: the selection's frame, the editor, then the drag rule.
    void frame() {
        // Emptied together with state.keys, so both describe this frame and do not pile up over
        // several.
        seen_keys().clear();
        ui.frame([&](qui::Context& ctx) {
            state.keys.clear();
            state.curves = shown;
            qui::begin_items(ctx, state.selection);
            ui_timeline_curve_editor(ctx, state, area, core::context().temp_allocator);
            auto& s = state.selection;
            // Runs after the editor, so a press seen in this frame starts to drag in the next one.
            if (s.item_pressed && !ctx.io.mouse_drag_protection) s.dragging = true;
            // Any state other than the left button alone ends the drag, no button as well as a
            // second one.
            if (ctx.io.mouse_down != qui::Mouse_Buttons{qui::Mouse_Button::Left}) {
                s.item_pressed = false;
                s.dragging = false;
            }
        });
        // The clock moves 0.1 s per frame, so two presses with a press frame and a release frame
        // between them are 0.2 s apart.
        ui.advance(0.1);
    }
    // The second frame lets hover state that takes effect one frame late settle before a test
    // presses the button.
    void hover(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
    }
    // Shift is held from a frame before the press until after the release. The last frame uses up
    // the released modifier, which still counts in the frame that follows, so the next click
    // starts without it.
    void click_at(i32 x, i32 y, bool shift) {
        hover(x, y);
        if (shift) ui.key_press(qui::Key::Left_Shift);
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        if (shift) ui.key_release(qui::Key::Left_Shift);
        frame();
    }

    Curve_Editor_View view() { return curve_editor_view(ui.ctx(), state, area); }
    // Truncates to whole pixels: with a scroll of 30, time 1 lies at 100 + (100 - 30) = 170.
    i32 x_of(f64 t) { return area.x + i32(std::trunc(t * state.zoom - state.scroll)); }
    // Value 1 is the band's top and 0 its bottom edge, so in a 300 pixel band 0.75 lies 75 pixels
    // below vy.
    i32 y_of(f64 v) { return view().vy + i32(std::trunc((1 - v) * view().vh)); }
    // The inverse of x_of without the truncation: pixel 250 at scroll 0 is time 1.5.
    f64 t_of(f64 x) { return (x - area.x + state.scroll) / state.zoom; }

    // Curves and tangent handles are both drawn as such lines, so tests tell them apart by colour.
    std::vector<test_support::Decoded_Primitive> lines() {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Line_AA) out.push_back(p);
        return out;
    }

    test_support::Ui_Harness ui;
    Project project;
    Project* saved = nullptr;
    graph::Graph_Context* g = nullptr;
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
    Timeline_State state;
    // The curves handed to the editor in every frame; a test removes one by removing its entry
    // here.
    std::vector<Timeline_Curve> shown;
    Timeline_Key_Extra_Proc saved_extra = nullptr;
    qui::Rect area;
    qui::Color color;
    i32 h = 0;
};

// The height is 300 * zoom, and the top moves up by offset times that height: zoom 2 with offset
// 0.5 gives 0.5 * 600 = 300 pixels up. Zoom 0.5 with offset -0.25 moves down by 37.5 pixels,
// truncated to 37.
TEST_F(Curve_Editor, ValueBandFollowsZoomAndOffset) {
    struct Case {
        f64 zoom, offset;
        i32 vy, vh;
    } cases[] = {
        {1, 0, 50 + 0, 300},
        {2, 0, 50, 600},
        {2, 0.5, 50 - 300, 600},
        {0.5, -0.25, 50 + 37, 150},
        {1, 1e300, 0, 300},  // saturated, never wrapped
    };
    for (const Case& c : cases) {
        state.value_zoom = c.zoom;
        state.value_offset = c.offset;
        const Curve_Editor_View v = view();
        EXPECT_EQ(v.vh, c.vh) << c.zoom << " " << c.offset;
        // The huge offset is checked only for staying far on the negative side; a wrapped integer
        // could come out positive.
        if (c.offset < 1e10)
            EXPECT_EQ(v.vy, c.vy + h / 2) << c.zoom << " " << c.offset;
        else
            EXPECT_LT(v.vy, -(1 << 29));
    }
}

TEST_F(Curve_Editor, BackgroundShadingAndGridsInOrder) {
    state.value_zoom = 0.5;  // the band covers the middle half: shading above and below
    // Half of the 150 pixel band is 75 pixels, and the negative sign moves it down by that much.
    state.value_offset = -0.5;
    state.scroll = 120;
    frame();
    const Curve_Editor_View v = view();
    ASSERT_EQ(v.vh, 150);
    const auto prims = ui.decode().primitives;
    std::vector<test_support::Decoded_Primitive> rects;
    for (const auto& p : prims)
        if (p.kind == Prim_Kind::Rect) rects.push_back(p);
    ASSERT_GE(rects.size(), 3u);
    // Background first, then the two shading bands in Background4 at 40%.
    EXPECT_EQ(rects[0].color, ui.ctx().style.color(Color_Id::Background3));
    EXPECT_EQ(rects[0].x, area.x);
    EXPECT_EQ(rects[0].h, area.h);
    qui::Color shade = ui.ctx().style.color(Color_Id::Background4);
    shade.a = u8(f64(shade.a) * 0.4);
    EXPECT_EQ(rects[1].color, shade);
    EXPECT_EQ(rects[1].y, area.y);
    EXPECT_EQ(rects[1].h, v.vy - area.y);
    EXPECT_EQ(rects[2].color, shade);
    EXPECT_EQ(rects[2].y, v.vy + v.vh);
    EXPECT_EQ(rects[2].y + rects[2].h, area.y + area.h);
    // Grid: vertical lines every 5 s (500 px) from A.x - (scroll mod 500), seven value lines.
    const qui::Color grid = ui.ctx().style.color(Color_Id::Grid_Line);
    std::vector<f32> xs, ys;
    // A grid rectangle as high as the area is a vertical line and gives its x; the others are
    // value lines and give their y.
    for (const auto& r : rects)
        if (r.color == grid) (r.h == area.h ? xs : ys).push_back(r.h == area.h ? r.x : r.y);
    // 100 - 120 = -20 starts left of the area and is still recorded; 480 follows, and 980 would be
    // past the right edge at 700.
    EXPECT_EQ(xs, (std::vector<f32>{f32(area.x - 120), f32(area.x + 380)}));
    ASSERT_EQ(ys.size(), 7u);
    // vh - 1 puts the last line on the band's last row instead of one below it. With 150 pixels,
    // integer division gives the offsets 0, 24, 49, 74, 99, 124 and 149.
    for (i32 k = 0; k <= 6; ++k) EXPECT_EQ(ys[usize(k)], f32(v.vy + k * (v.vh - 1) / 6)) << k;
    // No curve: nothing else.
    EXPECT_TRUE(lines().empty());
}

TEST_F(Curve_Editor, SegmentsAreColouredByTheTimeBetweenTheFirstAndLastKey) {
    struct Case {
        const char* name;
        curve::Key_Loop_Mode loop;
        int keys;
    } cases[] = {{"one key", curve::Key_Loop_Mode::None, 1},
                 {"two keys", curve::Key_Loop_Mode::None, 2},
                 {"looping", curve::Key_Loop_Mode::Loop, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        graph::Lane* lane = automate(P_FREQUENCY);
        // automate() returns the same lane in each round, so the keys of the previous case must
        // go.
        curve::clear_keys_array(&lane->keys);
        lane->loop_mode = c.loop;
        add(lane, 0.5, 0);
        if (c.keys == 2) add(lane, 1.5, 1);
        frame();
        const auto ls = lines();
        ASSERT_GT(ls.size(), 100u);
        i32 coloured = 0;
        for (const auto& l : ls) {
            // A segment's colour is decided by the time at its left end, with both key times
            // counted as inside.
            const f64 t = t_of(l.x1);
            const bool inside = c.keys == 2 && t >= 0.5 && t <= 1.5;
            ASSERT_EQ(l.color, inside ? color : GREY) << "t " << t;
            coloured += inside;
            // The range stays clear of the jumps at 1.5 and 2.5. At time 2 the ramp is halfway
            // through its repeat, so the expected value is 2 - 1 - 0.5 = 0.5.
            if (c.keys == 2 && c.loop == curve::Key_Loop_Mode::Loop && t > 1.6 && t < 2.4) {
                // Looped values repeat the ramp yet stay grey.
                EXPECT_NEAR(l.y1, f32(y_of(t - 1.0 - 0.5)), 2.0f);
            }
        }
        // The steps lie on multiples of 3 pixels, so the first one inside is 51 and the last 150:
        // (150 - 51) / 3 + 1 = 34.
        EXPECT_EQ(coloured, c.keys == 2 ? 34 : 0);  // x from 50 to 150 px every 3 px
        // The line passes through the last key: the point 3 px (one step) before it snaps to its value.
        if (c.keys == 2) {
            bool snapped = false;
            // At 147 pixels the ramp itself is at 0.97, 9 pixels lower; the point has to take the
            // key's value 1 instead.
            for (const auto& l : ls) snapped |= l.x1 == f32(area.x + 147) && l.y1 == f32(y_of(1));
            EXPECT_TRUE(snapped);
        }
        // Without this the next case would draw the same curve twice and double the count of
        // coloured segments.
        shown.clear();
    }
}

TEST_F(Curve_Editor, EmptyLaneIsAGreyLineAtTheCurrentValueAndShiftClickKeysIt) {
    w->frequency = 2.5;  // bounds 0..10, power 2: normalized 0.5
    graph::Lane* lane = automate(P_FREQUENCY);
    frame();
    const f64 v = graph::get_component_as_normalized_f64(n, P_FREQUENCY, 0);
    for (const auto& l : lines()) {
        ASSERT_EQ(l.color, GREY);
        ASSERT_EQ(l.y1, f32(y_of(v)));
    }
    EXPECT_TRUE(lane->keys.empty());  // the temporary key is never stored
    EXPECT_TRUE(seen_keys().empty());
    // The pointer is 10 pixels below the line, yet the new key must get the line's value and take
    // only its time from the pointer.
    click_at(x_of(2.0), y_of(v) + 10, true);
    ASSERT_EQ(lane->keys.size(), 1u);
    EXPECT_DOUBLE_EQ(lane->keys[0]->position, 2.0);
    EXPECT_DOUBLE_EQ(lane->keys[0]->value, v);
}

TEST_F(Curve_Editor, CreationGoesToTheNearestCurveWithinTwentyFourUnits) {
    graph::Lane* a = automate(P_FREQUENCY);
    add(a, 0, 0.5);
    add(a, 4, 0.5);
    graph::Lane* b = automate(P_ROLL);
    add(b, 0, 0.4);
    add(b, 4, 0.4);
    // 0.5 is 150 px from the top, 0.4 is 180 px: a pointer at 175 px is nearer b.
    click_at(x_of(1.0), y_of(0.5) + 25, true);
    EXPECT_EQ(a->keys.size(), 2u);
    ASSERT_EQ(b->keys.size(), 3u);
    EXPECT_DOUBLE_EQ(b->keys[1]->position, 1.0);
    EXPECT_DOUBLE_EQ(b->keys[1]->value, 0.4);  // the curve's value, not the pointer's
    // Double click near a.
    hover(x_of(2.0), y_of(0.5) - 3);
    ui.press();
    frame();
    ui.release();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(a->keys.size(), 3u);
    // 40 px above both: nothing; a plain click adds nothing either.
    click_at(x_of(3.0), y_of(0.5) - 40, true);
    // This click is exactly on a's line, so the missing Shift is the one reason why no key
    // appears.
    click_at(x_of(3.0), y_of(0.5), false);
    EXPECT_EQ(a->keys.size(), 3u);
    EXPECT_EQ(b->keys.size(), 3u);
}

TEST_F(Curve_Editor, CreationKeepsTheShapeAndIsSteppedForBooleans) {
    graph::Lane* lane = automate(P_FREQUENCY);
    add(lane, 0, 0.2);
    add(lane, 2, 0.8);
    // The ramp rises by 0.3 per second, so at 0.5 s it is at 0.2 + 0.15 = 0.35, right under the
    // pointer.
    click_at(x_of(0.5), y_of(0.35), true);
    ASSERT_EQ(lane->keys.size(), 3u);
    // The key inserted in the middle must not bend the ramp anywhere between the outer keys.
    for (f64 t = 0; t <= 2; t += 0.1)
        EXPECT_NEAR(curve::get_lane_value_at_time(lane->keys, lane->loop_mode, t, 0), 0.2 + 0.3 * t, 1e-9) << t;

    // Takes the first curve out of the editor, so the next click can only find the boolean one.
    shown.clear();
    graph::Lane* flag = automate(P_ENABLED);
    add(flag, 0, 1, curve::Tangent_Mode::Constant);
    add(flag, 2, 0, curve::Tangent_Mode::Constant);
    // The stepped curve holds 1 until the key at 2 s, so the pointer is on it at 1 s.
    click_at(x_of(1.0), y_of(1), true);
    ASSERT_EQ(flag->keys.size(), 3u);
    EXPECT_EQ(flag->keys[1]->tangents[0].mode, curve::Tangent_Mode::Constant);
    EXPECT_EQ(flag->keys[1]->tangents[1].mode, curve::Tangent_Mode::Constant);
}

TEST_F(Curve_Editor, KeyMarkersAndTheFitBand) {
    state.value_zoom = 2;
    state.value_offset = 0.25;
    // With zoom 2 the band is 600 pixels high and starts 150 pixels higher, so it reaches beyond
    // the area. The fit rectangle is expected to keep the whole band's height and not to be cut to
    // the area.
    state.scroll = 30;
    graph::Lane* lane = automate(P_FREQUENCY);
    add(lane, 1, 0.75);
    add(lane, 2, 0.5);
    frame();
    const Curve_Editor_View v = view();
    ASSERT_EQ(seen_keys().size(), 2u);
    for (const Seen_Key& s : seen_keys()) {
        EXPECT_EQ(s.cell.w, h);
        // A cell is one row wide and high, so adding h / 2 to its corner gives the centre, which
        // must be the key's point.
        EXPECT_EQ(s.cell.x + h / 2, x_of(s.key->position));
        EXPECT_EQ(s.cell.y + h / 2, v.vy + i32((1 - s.key->value) * v.vh));
        EXPECT_EQ(s.fit.x, area.x);
        EXPECT_EQ(s.fit.y, v.vy);
        EXPECT_EQ(s.fit.w, area.w);
        EXPECT_EQ(s.fit.h, v.vh);
    }
}

TEST_F(Curve_Editor, HandlesFollowTheTangentModes) {
    using M = curve::Tangent_Mode;
    graph::Lane* lane = automate(P_FREQUENCY);
    curve::Key* k[3] = {add(lane, 1, 0.2, M::Bezier), add(lane, 2, 0.6, M::Bezier), add(lane, 3, 0.4, M::Bezier)};
    struct Case {
        int selected;
        M modes[3];
        int handles;
    } cases[] = {
        {0, {M::Bezier, M::Bezier, M::Bezier}, 1},   // first: right only
        {1, {M::Bezier, M::Bezier, M::Bezier}, 2},   // middle: both
        {2, {M::Bezier, M::Bezier, M::Bezier}, 1},   // last: left only
        {1, {M::Linear, M::Bezier, M::Bezier}, 1},   // left follows the previous key's mode
        {1, {M::Bezier, M::Linear, M::Bezier}, 1},   // right follows its own
        {1, {M::Linear, M::Constant, M::Bezier}, 0},
    };
    const qui::Color text = ui.ctx().style.color(Color_Id::Text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // Only the first tangent's mode changes, since it decides the segment that follows the
        // key. That is why the middle key loses its left handle when the key before it becomes
        // Linear.
        for (int i = 0; i < 3; ++i) k[i]->tangents[0].mode = c.modes[i];
        state.selection.selected.clear();
        qui::select(state.selection, k[c.selected]);
        frame();
        int handles = 0;
        // One line in the text colour stands for one handle; the curves have other colours.
        for (const auto& l : lines()) handles += l.color == text;
        EXPECT_EQ(handles, c.handles);
    }
    // Two selected keys: no handles.
    qui::select(state.selection, k[0]);
    frame();
    for (const auto& l : lines()) EXPECT_NE(l.color, text);
}

TEST_F(Curve_Editor, DraggingAHandleScalesByZoomAndBand) {
    using M = curve::Tangent_Mode;
    graph::Lane* lane = automate(P_FREQUENCY);
    add(lane, 1, 0.2, M::Bezier);
    curve::Key* key = add(lane, 2, 0.6, M::Bezier);
    add(lane, 3, 0.4, M::Bezier);
    key->handle_type = curve::Tangent_Handle_Type::Free;
    key->tangents[1].delta_time = 0.5;
    key->tangents[1].delta_value = 0;
    qui::select(state.selection, key);
    frame();
    // Read back after a frame, so any adjustment the editor makes to the tangent is already part
    // of the starting values.
    const f64 dt0 = key->tangents[1].delta_time, dv0 = key->tangents[1].delta_value;
    // The right handle's centre: the marker moved by the tangent at 100 px/s and 300 px per value.
    const i32 hx = x_of(2) - h / 2 + i32(dt0 * 100) + h / 2, hy = y_of(0.6) - h / 2 - i32(300 * dv0) + h / 2;
    hover(hx, hy);
    ui.press();
    frame();
    for (int i = 1; i <= 5; ++i) {
        // Five steps add up to 20 pixels right and 30 up, which is 0.2 s and a value of 0.1.
        // Screen y grows downwards, so moving up raises the value.
        ui.move(hx + 4 * i, hy - 6 * i);
        frame();
    }
    ui.release();
    frame();
    EXPECT_NEAR(key->tangents[1].delta_time, dt0 + 20.0 / 100.0, 1e-9);
    EXPECT_NEAR(key->tangents[1].delta_value, dv0 + 30.0 / 300.0, 1e-9);
    EXPECT_DOUBLE_EQ(key->value, 0.6);  // the key itself stays
}

TEST_F(Curve_Editor, VerticalDragStopsWhenTheHighestKeyReachesOne) {
    graph::Lane* lane = automate(P_FREQUENCY);
    curve::Key* low = add(lane, 1, 0.5);
    curve::Key* high = add(lane, 2, 0.8);
    qui::select(state.selection, low);
    qui::select(state.selection, high);
    frame();
    hover(x_of(1), y_of(0.5));
    ui.key_press(qui::Key::Left_Ctrl);
    ui.press();  // Ctrl on a selected key keeps the selection for the drag below
    ui.key_release(qui::Key::Left_Ctrl);
    frame();
    // Selects both keys again after the press, so the drag moves the two together whatever the
    // press did to the selection.
    qui::select(state.selection, low);
    qui::select(state.selection, high);
    frame();
    for (int i = 1; i <= 10; ++i) {
        ui.move(x_of(1), y_of(0.5) - 12 * i);  // 120 px up: 0.4 at 300 px per value
        frame();
    }
    ui.release();
    frame();
    // The pointer's way is worth 0.4, but the higher key has only 0.2 left to 1. Both keys get
    // that 0.2, so they keep their distance: 0.8 becomes 1 and 0.5 becomes 0.7.
    EXPECT_NEAR(high->value, 1.0, 1e-12);
    EXPECT_NEAR(low->value, 0.7, 1e-12);
    EXPECT_EQ(low->position, 1);  // values only
}

TEST_F(Curve_Editor, RulerTicksAndTheParameterItLabels) {
    struct Case {
        f64 zoom;
        i64 ticks;
    } cases[] = {{1, 7}, {1.24, 7}, {1.25, 13}, {1.5, 13}, {3, 25}, {4, 49}, {20, 121}, {1000, 121}};
    // One tick more than the parts between them: 6, 12, 24, 48 and 120 parts. 1.24 and 1.25 lie on
    // the two sides of one threshold, and zoom 1000 gives no more ticks than 20.
    for (const Case& c : cases) EXPECT_EQ(curve_editor_ruler_tick_count(c.zoom), c.ticks) << c.zoom;

    graph::Lane* lane = automate(P_FREQUENCY);
    curve::Key* key = add(lane, 1, 0.5);
    add(lane, 2, 0.8);
    const qui::Color dim = ui.ctx().style.color(Color_Id::Text_Dim);
    const auto ticks = [&] {
        i32 count = 0;
        // Ticks are recognised as rectangles in the dim text colour that are wider than high.
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Rect && p.color == dim && p.w > p.h) ++count;
        return count;
    };
    frame();
    EXPECT_EQ(ticks(), 0);
    qui::select(state.selection, key);
    for (const f64 zoom : {1.0, 3.0}) {
        state.value_zoom = zoom;
        frame();
        EXPECT_EQ(ticks(), curve_editor_ruler_tick_count(zoom)) << zoom;
    }
    EXPECT_EQ(graph::curve_editor_parameter.node, n);
    EXPECT_EQ(graph::curve_editor_parameter.index, P_FREQUENCY);
    EXPECT_FALSE(graph::format_parameter_value(1).empty());

    // A selected key that no lane of the graph holds (its node left the graph): no ruler, no parameter.
    Node_Wave* other = make<Node_Wave>();
    graph::add_parameter_automation(&other->node, P_FREQUENCY);
    graph::Lane* stray = &other->node.parameter_automation[P_FREQUENCY].lanes[0];
    shown.push_back({&other->node, int(P_FREQUENCY), 0, stray});
    curve::Key* lone = add(stray, 1, 0.3);
    // The stray key must be the only selected one, or the ruler would still have the first lane's
    // key to go by.
    state.selection.selected.clear();
    qui::select(state.selection, lone);
    frame();
    EXPECT_EQ(ticks(), 0);
    EXPECT_EQ(graph::curve_editor_parameter.node, nullptr);
    shown.pop_back();
}

TEST_F(Curve_Editor, WheelZoomKeepsTheValueUnderThePointer) {
    hover(area.x + 200, area.y + 100);
    // The inverse of y_of: a pointer 150 pixels below the top of a 300 pixel band is at value 0.5.
    const auto value_at_pointer = [&] { return 1 - (f64(area.y + 100) - view().vy) / view().vh; };
    // The zoom is not reset between rounds, so each one starts from the zoom and offset the
    // previous one left.
    for (const i32 notches : {1, 3, -2}) {
        const f64 before = value_at_pointer();
        const f64 z = state.value_zoom;
        ui.scroll(0, notches);
        frame();
        EXPECT_NE(state.value_zoom, z);
        // The band's top and height are whole pixels, so the value may shift by up to two pixels
        // of the new band.
        EXPECT_NEAR(value_at_pointer(), before, 2.0 / view().vh) << notches;
    }
    // Ctrl alone (time zoom) leaves values alone.
    const f64 z = state.value_zoom;
    ui.key_press(qui::Key::Left_Ctrl);
    ui.scroll(0, 2);
    frame();
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_EQ(state.value_zoom, z);
    // A delta of -400 or less is clamped, never zero or negative.
    state.value_zoom = 1;
    // Calls the zoom function directly, with deltas far beyond a few wheel notches.
    for (const f64 delta : {-400.0, -1e6}) {
        curve_editor_zoom_values(state, delta, area.y + 100, view());
        EXPECT_EQ(state.value_zoom, 0.01);
        EXPECT_TRUE(std::isfinite(state.value_offset));
        state.value_zoom = 1;
    }
    // The upper limit of the zoom is 1000, just as 0.01 is the lower one.
    curve_editor_zoom_values(state, 1e9, area.y + 100, view());
    EXPECT_EQ(state.value_zoom, 1000);
}

TEST_F(Curve_Editor, PanningMovesTheValues) {
    hover(area.x + 200, area.y + 100);
    // Set by hand, since frame() has no code that starts panning. The hover before it settles the
    // pointer, so the next frame sees just the 30 pixels of movement.
    state.panning = true;
    ui.move(area.x + 200, area.y + 130);
    frame();
    // 30 pixels down are a tenth of the band, and moving the band down makes the offset smaller.
    EXPECT_NEAR(state.value_offset, -30.0 / 300.0, 1e-12);
}

TEST_F(Curve_Editor, NoBandMeansNoInputAndNoCurves) {
    graph::Lane* lane = automate(P_FREQUENCY);
    curve::Key* key = add(lane, 1, 0.5);
    add(lane, 2, 0.6);
    // Two ways to get a band below one pixel: 300 * 0.001 truncates to 0, and an area of one row
    // leaves no height even at zoom 1. The loop must end with 1.0, as area.h is not restored.
    for (const f64 zoom : {0.001, 1.0}) {
        SCOPED_TRACE(zoom);
        state.value_zoom = zoom;
        if (zoom == 1.0) area.h = h;  // an area as short as a row: vh = 0
        ASSERT_LT(view().vh, 1);
        click_at(x_of(1.5), area.y + 2, true);
        EXPECT_EQ(lane->keys.size(), 2u);
        EXPECT_TRUE(lines().empty());
        EXPECT_TRUE(seen_keys().empty());
        state.panning = true;
        ui.move(area.x + 10, area.y + 1);
        frame();
        state.panning = false;
        ui.scroll(0, 1);
        frame();
        // Turning pixels into values divides by the band's height, so panning and zooming have to
        // leave the state alone here.
        EXPECT_EQ(state.value_offset, 0);
        EXPECT_EQ(state.value_zoom, zoom);
        EXPECT_TRUE(std::isfinite(key->value));
    }
}

TEST_F(Curve_Editor, TinyUiScaleStillStepsAtLeastAPixel) {
    qui::set_ui_scale(ui.ctx(), 0.1);
    // Read again because the style's sizes change with the scale; area stays 600 pixels wide.
    h = ui.ctx().style.size(qui::Size_Id::Height);
    graph::Lane* lane = automate(P_FREQUENCY);
    add(lane, 1, 0.5);
    add(lane, 2, 0.6);
    frame();  // would never end with a step of 0
    // At scale 1 the step is 3 pixels, and a tenth of that truncates to 0. With a step of one
    // pixel the area holds about 600 segments.
    EXPECT_GE(lines().size(), usize(area.w) - 2);
}

TEST_F(Curve_Editor, LabelsNameTheComponentOfTwoAndThreeComponentParameters) {
    struct Case {
        i64 param;
        int component;
        bool with_component;
    } cases[] = {{P_FREQUENCY, 0, false}, {P_RANGE, 1, true}, {P_TINT, 2, true}, {P_TINT_ALPHA, 1, false}};
    for (const Case& c : cases) {
        graph::add_parameter_automation(n, c.param);
        // The lane is the first one in each case, so the expected component name has to come from
        // the component index.
        const Timeline_Curve tc{n, int(c.param), c.component, &n->parameter_automation[c.param].lanes[0]};
        const std::string label(graph::get_parameter_label(n, c.param));
        const auto components = graph::get_parameter_component_labels(n, c.param);
        const std::string want =
            c.with_component ? label + ": " + std::string(components[usize(c.component)]) : label;
        EXPECT_EQ(timeline_curve_label(tc), want) << c.param;
    }
}

TEST_F(Curve_Editor, LabelSitsBelowTheFirstKeyOrMovesUpAtTheBottom) {
    graph::Lane* lane = automate(P_FREQUENCY);
    curve::Key* first = add(lane, 1, 0.5);
    add(lane, 2, 0.7);
    // The label's glyphs: textured quads in the curve's colour.
    const auto glyph_span = [&] {
        f32 top = 1e9f, left = 1e9f;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Rect_Textured && p.color == color) {
                top = std::min(top, p.y);
                left = std::min(left, p.x);
            }
        return std::array<f32, 2>{left, top};
    };
    frame();
    auto span = glyph_span();
    ASSERT_LT(span[1], 1e8f) << "no label drawn";
    EXPECT_GE(span[0], f32(x_of(1) - h / 2));
    EXPECT_GE(span[1], f32(y_of(0.5) + h / 2));  // just below the marker
    EXPECT_LT(span[1], f32(y_of(0.5) + h / 2 + h));
    // At value 0 the marker's bottom is below the band; the label would leave the area and goes up 44 units.
    first->value = 0;
    frame();
    span = glyph_span();
    EXPECT_GE(span[1], f32(y_of(0) + h / 2 - 44));
    EXPECT_LT(span[1], f32(y_of(0)));
}

TEST_F(Curve_Editor, EyeHintWithoutCurves) {
    hover(area.x + 50, area.y + 50);
    frame();
    const qui::Window* tip = nullptr;
    // The hint is recognised by its layer, as the open window at the tooltip z-index.
    for (const auto& [id, window] : ui.ctx().window_state)
        if (window && window->open && window->z_index == qui::tooltip_z_index) tip = window;
    EXPECT_NE(tip, nullptr);
}

}  // namespace
