// Parameter rows through the harness: the override cycler (left, right, Shift; one node and several of
// different kinds), the confirmation before keys are erased answered in the dialog, keys added on the
// switch into Timeline, renaming a label by double click and by the menu, the favourite star, the bounds
// button, first-only tour targets, rows without a cycler, and copy and paste of a parameter through the
// clipboard with the payloads that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph_fixture.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using namespace graph_test;
using test_support::Ui_Harness;
using K = Override_Kind;

// Stands in for the system clipboard. SetUp hands its address to the Io callbacks, so a copy made
// in one frame can be read back in a later one, and a test can also write the text itself.
struct Fake_Clipboard {
    std::string text;
};

// The rectangles of one row, from the tour targets it publishes.
struct Row_Rects {
    // A rectangle of width 0 means that the row did not publish that part;
    // RowsWithoutACyclerKeepTheLabelInPlace relies on this for the cycler.
    Rect cycler, label, reset;
};

// Fixture with a graph of two wave nodes, a panel context and a dialog record, drawn through the
// harness. Tests draw a frame first to learn where a row's parts are, then click at those places
// and look at the node's data. The pointer, clipboard, dialog and any open popup carry over from
// one frame to the next within a test.
class Param_Row : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g = ::graph::new_context(&registry);
        a = add_wave();
        b = add_wave();
        pctx.graph_context = g;
        pctx.dialogs = &dialog;
        // AddKeyOnTheSwitchIntoTimeline expects new keys at exactly this time.
        pctx.current_time = 2.0;
        // The rename state is not declared in this fixture and is reset by hand, so that a test
        // which ends in the middle of a rename does not start the next one with a label in editing
        // mode.
        renaming_label_id = 0;
        rename_focus_pending = false;
        widget_test::fake_icons(ui.ctx(), {"circle", "keyframe_active", "node_graph", "param_random", "reset",
                                           "star_outlined", "star_filled", "bounds_override", "popup_warning"});
        Io& io = ui.ctx().io;
        // The two callbacks capture nothing and reach the board through the udata pointer they are
        // given, so udata must point at a Fake_Clipboard whenever either of them runs.
        io.udata = &board;
        io.set_clipboard = [](void* u, std::string_view t) { static_cast<Fake_Clipboard*>(u)->text = std::string(t); };
        io.get_clipboard = [](void* u) { return static_cast<Fake_Clipboard*>(u)->text; };
    }
    void TearDown() override {
        ::graph::delete_context(g);
        // Teardown runs against the order of SetUp: the graph and the dialog go first, and the
        // base fixture, which was set up first, goes last.
        fini(nullptr, &dialog);
        Graph_Test::TearDown();
    }
    ::graph::Node* add_wave() {
        ::graph::Node* n = reinterpret_cast<::graph::Node*>(::graph::new_node<Node_Wave>(&registry));
        ::graph::add_node_without_selecting(g, n);
        return n;
    }
    // Reverses the cast made in add_wave, so it is valid only for nodes that were created as
    // Node_Wave.
    Node_Wave* wave_of(::graph::Node* n) { return reinterpret_cast<Node_Wave*>(n); }

    // One frame with one row per entry, one under the other, then the dialog.
    void frame(const std::vector<std::pair<::graph::Node*, i64>>& rows, Widget_Opts opts = {}) {
        // Rectangles of the previous frame are dropped here, so a value needed later must be
        // copied out before the next frame, as the tests do with mid() or a local Row_Rects.
        rects.assign(rows.size(), {});
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {Size_Id::Height}, true);
            for (usize k = 0; k < rows.size(); ++k) {
                // A row publishes a tour name only while the map does not hold it yet. With a
                // shared map the second row would therefore report nothing; a fresh map per row
                // makes each one count as the first.
                std::unordered_map<std::string, Rect> own;
                pctx.tour_targets = &own;
                param_row(ctx, &pctx, rows[k].first, rows[k].second, {}, opts);
                // Indexing the map creates an empty rectangle for a name the row did not publish,
                // where at() would throw.
                rects[k] = {own["node_details/first_cycle_button"], own["node_details/first_parameter_name"],
                            own["node_details/first_reset_icon"]};
            }
            // The last map died with its loop iteration, so the pointer has to be cleared before
            // anything else can use the context.
            pctx.tour_targets = nullptr;
            dialog_window(ctx, dialog);
        });
        // The clock moves by 0.1 after the frame, which sets the distance between clicks. Two
        // click_at calls in a row put their presses five frames, or 0.5, apart; the double click
        // in the rename test has them two frames, or 0.2, apart.
        ui.advance(0.1);
    }
    void frame(::graph::Node* n, i64 index, Widget_Opts opts = {}) { frame({{n, index}}, opts); }

    void click_at(const std::vector<std::pair<::graph::Node*, i64>>& rows, Int2 at,
                  Mouse_Button button = Mouse_Button::Left, bool shift = false, Widget_Opts opts = {}) {
        // The pointer rests on the spot for two frames before the press, so that hovering has
        // settled on the widget there. Press and release get a frame of their own, since both
        // inside one frame would not show the button held. Shift goes down before the press and
        // comes up after the release, so it is held in both frames. The last frame lets a popup or
        // dialog opened by the click appear.
        ui.move(at[0], at[1]);
        frame(rows, opts);
        frame(rows, opts);
        if (shift) ui.key_press(Key::Left_Shift);
        ui.press(button);
        frame(rows, opts);
        ui.release(button);
        frame(rows, opts);
        if (shift) ui.key_release(Key::Left_Shift);
        frame(rows, opts);
    }
    // Returns a copy, so the point stays good when the frames inside click_at reassign rects.
    static Int2 mid(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }
    void click_cycler(::graph::Node* n, i64 index, Mouse_Button button = Mouse_Button::Left, bool shift = false) {
        // Needed to fill rects[0] for this row; without it the click would go to wherever the
        // previously drawn row had its cycler.
        frame(n, index);
        click_at({{n, index}}, mid(rects[0].cycler), button, shift);
    }

    // The ids of the open popup's rows from top to bottom, found by hovering down its rectangle.
    std::vector<Int2> popup_rows(const std::vector<std::pair<::graph::Node*, i64>>& rows) {
        // Expects at most one open popup; with several, the last one met in the map would win.
        // With none the result is empty, which callers check by its size before they index it.
        Window* popup = nullptr;
        for (auto& [id, w] : ui.ctx().window_state)
            if (w->popup && w->open && w->rect.w > 0) popup = w;
        std::vector<Int2> out;
        if (!popup) return out;
        const Rect r = popup->rect;
        u64 last = 0;
        // Walks down the middle in steps of 4 pixels and notes a point whenever the hover id
        // changes to a new nonzero one. The entries are thus points to click, near the top of
        // their rows, and not ids. A row lower than the step could be passed over, and leaving a
        // row for a gap resets the comparison because the id 0 is remembered too.
        for (i32 y = r.y + 1; y < r.y + r.h; y += 4) {
            ui.move(r.x + r.w / 2, y);
            frame(rows);
            frame(rows);
            const u64 h = ui.ctx().hover_id;
            if (h != 0 && h != last) out.push_back({r.x + r.w / 2, y});
            last = h;
        }
        return out;
    }
    // Opens the row's context menu by a right click on its label and lists its rows.
    std::vector<Int2> open_menu(::graph::Node* n, i64 index) {
        // The popup is still open on return, so a point from the list can go straight to choose()
        // with the same node and index.
        frame(n, index);
        click_at({{n, index}}, mid(rects[0].label), Mouse_Button::Right);
        return popup_rows({{n, index}});
    }
    // The same row has to be drawn while the entry is clicked, because the row that opened the
    // menu is the one that draws it and acts on the choice.
    void choose(::graph::Node* n, i64 index, Int2 at) { click_at({{n, index}}, at); }

    Ui_Harness ui;
    ::graph::Graph_Context* g = nullptr;
    ::graph::Node *a = nullptr, *b = nullptr;
    Parameter_Panel_Context pctx;
    Dialog_Box dialog;
    Fake_Clipboard board;
    std::vector<Row_Rects> rects;
};

K kind(::graph::Node* n, i64 index) { return parameter_override_kind(n, index); }

TEST_F(Param_Row, CyclerClicksStepTheOverrideOfOneNode) {
    struct Case {
        K start;
        Mouse_Button button;
        bool shift;
        K expected;
    };
    // Left steps None, Timeline, Pin and back to None; right goes the other way round. Randomize
    // is not part of that ring: left leaves it for None, right for Timeline. Shift leads to
    // Randomize with either button.
    const Case cases[] = {
        {K::None, Mouse_Button::Left, false, K::Timeline},     {K::Timeline, Mouse_Button::Left, false, K::Pin},
        {K::Pin, Mouse_Button::Left, false, K::None},          {K::None, Mouse_Button::Right, false, K::Pin},
        {K::Pin, Mouse_Button::Right, false, K::Timeline},     {K::Timeline, Mouse_Button::Right, false, K::None},
        {K::Randomize, Mouse_Button::Left, false, K::None},    {K::Randomize, Mouse_Button::Right, false, K::Timeline},
        {K::Pin, Mouse_Button::Left, true, K::Randomize},      {K::None, Mouse_Button::Left, true, K::Randomize},
        {K::Timeline, Mouse_Button::Right, true, K::Randomize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.start) << " " << int(c.button) << " " << c.shift);
        ::graph::Node* n = add_wave();
        // The starting override is set through the graph functions and not by clicks, so a fault
        // in one step cannot spoil the start of another case. No keys are placed, which is why no
        // dialog may open below.
        switch (c.start) {
            case K::Timeline: ::graph::add_parameter_automation(n, P_FREQUENCY); break;
            case K::Pin: ::graph::add_parameter_pin(n, P_FREQUENCY); break;
            case K::Randomize: ::graph::add_parameter_randomization(n, P_FREQUENCY); break;
            case K::None: break;
        }
        click_cycler(n, P_FREQUENCY, c.button, c.shift);
        EXPECT_EQ(kind(n, P_FREQUENCY), c.expected);
        EXPECT_FALSE(dialog.open);
        if (c.expected == K::Randomize) {
            // The pin is gone with its override; every component ranges over [0, 1].
            EXPECT_FALSE(n->parameter_pins.contains(P_FREQUENCY));
            for (const auto& range : n->parameter_randomization.at(P_FREQUENCY)) EXPECT_EQ(range, (std::array<f64, 2>{0, 1}));
        }
    }
    // The message after << is evaluated only when the check fails, so the list is not indexed
    // while it is empty.
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Row, CyclerChangeOfSeveralNodesOfDifferentKinds) {
    struct Case {
        K first, second;
        bool right, shift;
        K expected;  // for both nodes
    };
    // Nodes of different kinds have no common next step, so a plain click of either button brings
    // both to None, as with Timeline and Pin mixed with others here. Shift still gives Randomize.
    // Nodes of the same kind step together like a single one: None and None become Timeline on a
    // left click.
    const Case cases[] = {
        {K::None, K::Timeline, false, false, K::None},       {K::Pin, K::Randomize, true, false, K::None},
        {K::Timeline, K::Pin, false, true, K::Randomize},    {K::None, K::None, false, false, K::Timeline},
        {K::Pin, K::Pin, true, false, K::Timeline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.first) << " " << int(c.second) << " " << c.right << c.shift);
        ::graph::Node* nodes[] = {add_wave(), add_wave()};
        const K starts[] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            if (starts[i] == K::Timeline) ::graph::add_parameter_automation(nodes[i], P_ROLL);
            if (starts[i] == K::Pin) ::graph::add_parameter_pin(nodes[i], P_ROLL);
            if (starts[i] == K::Randomize) ::graph::add_parameter_randomization(nodes[i], P_ROLL);
        }
        // Built by hand to test the change without a frame: the result says which button was used,
        // with Submit for left, and the modifiers carry Shift. The nodes are given as a local
        // array, which has to live until the change is done.
        Cycler_Change change;
        change.nodes = nodes;
        change.param_index = P_ROLL;
        change.result.add(c.right ? Widget_Result::Right_Click : Widget_Result::Submit);
        if (c.shift) change.modifiers.add(Modifier_Key::Shift);
        cycler_perform_change(&pctx, {}, change);
        EXPECT_EQ(kind(nodes[0], P_ROLL), c.expected);
        EXPECT_EQ(kind(nodes[1], P_ROLL), c.expected);
    }
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Row, KeysAreErasedOnlyAfterContinue) {
    // Lanes of one key each change without asking.
    ::graph::add_parameter_automation(a, P_TINT);
    // That makes three keys in all, yet no question: what counts is the number of keys in a single
    // lane, not their sum.
    for (i64 c = 0; c < 3; ++c) ::graph::set_parameter_key(a, P_TINT, c, 0.5);
    click_cycler(a, P_TINT);
    EXPECT_FALSE(dialog.open);
    EXPECT_EQ(kind(a, P_TINT), K::Pin);

    // Two keys in one lane ask first; "Cancel" leaves everything.
    ::graph::add_parameter_automation(b, P_TINT);
    ::graph::set_parameter_key(b, P_TINT, 1, 0.0);
    ::graph::set_parameter_key(b, P_TINT, 1, 1.0);
    // Lane 1 now has keys at 0 and 1 while the other lanes are empty, and that one lane is enough
    // to ask. Until the answer the node must stay on Timeline.
    click_cycler(b, P_TINT);
    EXPECT_EQ(dialog.title, "Switch From Timeline Override");
    EXPECT_EQ(dialog.header, "Are you sure you want to switch this parameter from timeline override?");
    EXPECT_EQ(dialog.text, "Switching from timeline override will erase all the keys on the timeline for this parameter.");
    EXPECT_EQ(dialog.icon, "popup_warning");
    EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    EXPECT_EQ(kind(b, P_TINT), K::Timeline);
    for (int i = 0; i < 4; ++i) frame(b, P_TINT);  // the window measures itself and settles
    const Color widget = ui.ctx().style.color(Color_Id::Widget);
    std::vector<test_support::Decoded_Primitive> cancel;
    // The button has no published rectangle, so it is looked up among the drawn shapes: rounded,
    // in the plain widget colour and above the base layer, which excludes the parameter row. The
    // last match is taken as "Cancel", so the drawing order of the dialog's buttons matters here.
    for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect_Rounded))
        if (p.color == widget && p.z_index > 0) cancel.push_back(p);
    ASSERT_FALSE(cancel.empty());
    click_at({{b, P_TINT}}, {i32(cancel.back().x + cancel.back().w / 2), i32(cancel.back().y + cancel.back().h / 2)});
    EXPECT_EQ(kind(b, P_TINT), K::Timeline);
    EXPECT_EQ(b->parameter_automation.at(P_TINT).lanes[1].keys.size(), 2u);

    // "Continue" (Return chooses it) applies the change.
    click_cycler(b, P_TINT);
    for (int i = 0; i < 4; ++i) frame(b, P_TINT);
    // Two more frames follow, so that the dialog can take the key and the change can reach the
    // node before the checks.
    ui.tap(Key::Return);
    frame(b, P_TINT);
    frame(b, P_TINT);
    EXPECT_EQ(kind(b, P_TINT), K::Pin);
    EXPECT_FALSE(b->parameter_automation.contains(P_TINT));
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Row, PendingQuestionSkipsNodesThatAreGone) {
    for (::graph::Node* n : {a, b}) {
        ::graph::add_parameter_automation(n, P_ROLL);
        ::graph::set_parameter_key(n, P_ROLL, 0, 0.0);
        ::graph::set_parameter_key(n, P_ROLL, 0, 1.0);
    }
    ::graph::Node* both[] = {a, b};
    // The question covers both nodes, but one leaves the graph while it is open. The answer must
    // therefore look at what the graph still holds instead of trusting the stored list.
    Cycler_Change change;
    change.nodes = both;
    change.param_index = P_ROLL;
    change.result.add(Widget_Result::Submit);
    cycler_perform_change(&pctx, {}, change);
    ASSERT_TRUE(dialog.open);
    ::graph::remove_node(g, a);  // gone before the answer
    // Answers without drawing the dialog; 0 is the index of "Continue" in its button list. The
    // remaining node takes the left step from Timeline to Pin.
    dialog.callback(dialog.user_data, 0);
    EXPECT_EQ(kind(b, P_ROLL), K::Pin);
    // Without a dialog record nothing is erased.
    ::graph::add_parameter_pin(b, P_FREQUENCY);
    // A copy, so that the fixture's own context keeps its dialog. The lines below put the node
    // back on Timeline with two keys in one lane, the state that needs a question.
    Parameter_Panel_Context silent = pctx;
    silent.dialogs = nullptr;
    ::graph::remove_parameter_pin(b, P_ROLL);
    ::graph::add_parameter_automation(b, P_ROLL);
    ::graph::set_parameter_key(b, P_ROLL, 0, 0.0);
    ::graph::set_parameter_key(b, P_ROLL, 0, 1.0);
    ::graph::Node* one[] = {b};
    change.nodes = one;
    // With nowhere to ask, the change is refused and not carried out silently, so the override and
    // its keys stay.
    cycler_perform_change(&silent, {}, change);
    EXPECT_EQ(kind(b, P_ROLL), K::Timeline);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Row, AddKeyOnTheSwitchIntoTimeline) {
    for (bool add_key : {false, true}) {
        SCOPED_TRACE(add_key);
        pctx.add_key_on_timeline_override = add_key;
        ::graph::Node* n = add_wave();
        // Three different components, so a key written to the wrong lane would show up as a wrong
        // value.
        wave_of(n)->tint = {{0.5, 0.25, 1}};
        click_cycler(n, P_TINT);
        ASSERT_EQ(kind(n, P_TINT), K::Timeline);
        const ::graph::Automation& au = n->parameter_automation.at(P_TINT);
        for (i64 c = 0; c < 3; ++c) {
            const ::graph::Lane& lane = au.lanes[usize(c)];
            ASSERT_EQ(lane.keys.size(), add_key ? 1u : 0u);
            // A lane becomes visible together with its first key and stays hidden when the switch
            // adds none.
            EXPECT_EQ(lane.visible, add_key);
            if (add_key) {
                EXPECT_DOUBLE_EQ(lane.keys[0]->position, 2.0);
                // Keys hold the component normalized to the parameter's bounds, not the raw value
                // of the node.
                EXPECT_NEAR(lane.keys[0]->value, ::graph::get_component_as_normalized_f64(n, P_TINT, c), 1e-12);
            }
        }
        // There are four lanes, but a colour of three components uses the first three; the last
        // must stay empty with either setting.
        EXPECT_TRUE(au.lanes[3].keys.empty());
    }
}

TEST_F(Param_Row, RowsWithoutACyclerKeepTheLabelInPlace) {
    frame(a, P_FREQUENCY);
    // Copied, because the frames below overwrite rects and the rows without a cycler publish no
    // rectangle to compare with or click on.
    const Row_Rects normal = rects[0];
    EXPECT_EQ(normal.cycler.x, 0);
    EXPECT_EQ(normal.label.x, normal.cycler.x + normal.cycler.w);
    EXPECT_EQ(normal.label.w, resolve_unit(ui.ctx(), Unit(184)));

    struct Case {
        const char* name;
        i64 index;
        Widget_Opts opts;
        bool timeline_hidden;
    };
    // Three independent reasons for a row to have no cycler: the options passed in, the state of
    // the panel context, and the parameter's own descriptor.
    const Case cases[] = {{"No_Interact", P_FREQUENCY, Widget_Opt::No_Interact, false},
                          {"timeline_hidden", P_FREQUENCY, {}, true},
                          {"descriptor's flag (a string)", P_TITLE, {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pctx.timeline_hidden = c.timeline_hidden;
        frame({{a, c.index}}, c.opts);
        EXPECT_EQ(rects[0].cycler.w, 0) << "no cycler published";
        // The space of the missing cycler is kept, so labels of rows with and without one line up.
        EXPECT_EQ(rects[0].label.x, normal.label.x);
        // A click where the cycler would be changes nothing.
        click_at({{a, c.index}}, mid(normal.cycler), Mouse_Button::Left, false, c.opts);
        EXPECT_EQ(kind(a, c.index), K::None);
        pctx.timeline_hidden = false;
    }
}

TEST_F(Param_Row, TourTargetsGoToTheFirstRowOnly) {
    std::unordered_map<std::string, Rect> tour;
    Rect first_label, second_label;
    ui.frame([&](Context& ctx) {
        // Here all rows share one map, unlike in frame(), because the rule under test is what
        // happens to names that are already taken.
        pctx.tour_targets = &tour;
        layout_row(ctx, {0}, {Size_Id::Height}, true);
        param_row(ctx, &pctx, a, P_FREQUENCY);
        first_label = tour.at("node_details/first_parameter_name");
        // Frees one name, as if it had been used up. The next row then publishes just that one,
        // and the third row finds all three taken and changes nothing.
        tour.erase("node_details/first_parameter_name");
        param_row(ctx, &pctx, a, P_ROLL);
        second_label = tour.at("node_details/first_parameter_name");
        param_row(ctx, &pctx, b, P_ROLL);
    });
    pctx.tour_targets = nullptr;
    EXPECT_GT(second_label.y, first_label.y);
    // The names still published keep the first row's rectangles.
    EXPECT_EQ(tour.at("node_details/first_cycle_button").y, first_label.y);
    EXPECT_EQ(tour.at("node_details/first_reset_icon").y, first_label.y);
    EXPECT_EQ(tour.at("node_details/first_parameter_name").y, second_label.y);
}

TEST_F(Param_Row, RenameByDoubleClickAndByTheMenu) {
    // Double click, a new name, Enter.
    frame(a, P_FREQUENCY);
    const Int2 at = mid(rects[0].label);
    ui.move(at[0], at[1]);
    frame(a, P_FREQUENCY);
    frame(a, P_FREQUENCY);
    // Written out instead of calling click_at twice, whose extra frames would put the presses too
    // far apart in time for what is meant here: 0.5 instead of 0.2.
    for (int i = 0; i < 2; ++i) {
        ui.press();
        frame(a, P_FREQUENCY);
        ui.release();
        frame(a, P_FREQUENCY);
    }
    EXPECT_NE(renaming_label_id, 0u);
    // One frame with the text field in place before the typing starts, so that it can take the
    // input.
    frame(a, P_FREQUENCY);
    ui.type("Speed");
    frame(a, P_FREQUENCY);
    ui.tap(Key::Return);
    frame(a, P_FREQUENCY);
    frame(a, P_FREQUENCY);
    EXPECT_EQ(renaming_label_id, 0u);
    EXPECT_EQ(::graph::get_parameter_label(a, P_FREQUENCY), "Speed");

    // "Rename" from the menu on another parameter, left empty: no override is kept.
    const std::vector<Int2> items = open_menu(a, P_ROLL);
    ASSERT_EQ(items.size(), 3u);  // Rename, Copy, Set Bounds (nothing to paste yet)
    choose(a, P_ROLL, items[0]);
    EXPECT_NE(renaming_label_id, 0u);
    frame(a, P_ROLL);
    ui.tap(Key::Return);
    frame(a, P_ROLL);
    frame(a, P_ROLL);
    EXPECT_EQ(renaming_label_id, 0u);
    // An empty name stores no entry at all, so the label falls back to the one in the parameter's
    // descriptor.
    EXPECT_FALSE(a->parameter_label_overrides.contains(P_ROLL));
    EXPECT_EQ(::graph::get_parameter_label(a, P_ROLL), ::graph::get_parameter_info(a, P_ROLL)->label);

    // Renaming an existing name to the empty text removes the override.
    frame(a, P_FREQUENCY);
    click_at({{a, P_FREQUENCY}}, mid(rects[0].label), Mouse_Button::Right);
    const std::vector<Int2> again = popup_rows({{a, P_FREQUENCY}});
    ASSERT_FALSE(again.empty());
    choose(a, P_FREQUENCY, again[0]);
    frame(a, P_FREQUENCY);
    // Ctrl+A selects the old name and Backspace clears it. The frame between them lets the
    // selection take effect, otherwise one character at most might go.
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::A);
    ui.key_release(Key::Left_Ctrl);
    frame(a, P_FREQUENCY);
    ui.tap(Key::Backspace);
    frame(a, P_FREQUENCY);
    ui.tap(Key::Return);
    frame(a, P_FREQUENCY);
    frame(a, P_FREQUENCY);
    EXPECT_FALSE(a->parameter_label_overrides.contains(P_FREQUENCY));
}

TEST_F(Param_Row, FavouriteStarAndBoundsButton) {
    frame(a, P_FREQUENCY);
    // Star and bounds button publish no rectangle, so they are derived from the reset icon: icons
    // of equal width, one divider apart. With reset at x 500, width 20 and a divider of 2, the
    // step is 22, the star's middle is at 532 and the bounds button's at 554.
    const i32 step = rects[0].reset.w + ui.ctx().style.size(Size_Id::Divider);
    const Int2 star{rects[0].reset.x + step + rects[0].reset.w / 2, rects[0].reset.y + rects[0].reset.h / 2};
    const Int2 bounds{star[0] + step, star[1]};
    click_at({{a, P_FREQUENCY}}, star);
    EXPECT_EQ(a->parameter_favorites, (std::map<i64, bool>{{P_FREQUENCY, true}}));
    click_at({{a, P_FREQUENCY}}, star);
    EXPECT_TRUE(a->parameter_favorites.empty()) << "turned off, the entry goes";

    // The bounds button only with an override; it opens the bounds window.
    ui.move(bounds[0], bounds[1]);
    frame(a, P_FREQUENCY);
    frame(a, P_FREQUENCY);
    // May be 0 or the id of something else at that place; the check needs just that it differs
    // from the button's id.
    const u64 hovered_without = ui.ctx().hover_id;
    a->bounds_overrides[P_FREQUENCY] = {1, 5};
    frame(a, P_FREQUENCY);
    frame(a, P_FREQUENCY);
    const u64 hovered_with = ui.ctx().hover_id;
    EXPECT_NE(hovered_with, 0u);
    EXPECT_NE(hovered_with, hovered_without);
    click_at({{a, P_FREQUENCY}}, bounds);
    // The bounds window opens at the pointer, sized to its content and kept inside the application window
    // (pushed left when it would pass the right edge).
    bool open = false;
    const i32 right = ui.ctx().io.window_size[0];
    // For example, a window 100 wide opened at x 780 in an application window 800 wide must sit at
    // 700, while one opened at 300 stays at 300.
    for (auto& [id, w] : ui.ctx().window_state)
        open = open || (w->open && w->rect.w > 0 && w->rect.x == std::min(bounds[0], right - w->rect.w) &&
                        w->rect.y == bounds[1]);
    EXPECT_TRUE(open);
}

// ---- Copy and paste ----------------------------------------------------------------------------------------

TEST_F(Param_Row, CopyAColourAndPasteOntoANumber) {
    // With bounds 0 to 2 the copied components are the halves of these: 0.1, 0.2 and 0.4. The
    // fourth value has no component behind it and is written as 0.
    wave_of(a)->tint = {{0.2, 0.4, 0.8}};
    a->bounds_overrides[P_TINT] = {0, 2};
    std::vector<Int2> items = open_menu(a, P_TINT);
    ASSERT_GE(items.size(), 2u);
    choose(a, P_TINT, items[1]);  // "Copy"
    const std::optional<Copied_Parameter> c = clipboard_copied_parameter(ui.ctx());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type, core::type_of<::graph::Color_Rgb>()->id);
    EXPECT_EQ(c->bounds, (std::array<f64, 2>{0, 2}));
    EXPECT_NEAR(c->value[0], 0.1, 1e-12);
    EXPECT_NEAR(c->value[2], 0.4, 1e-12);
    EXPECT_EQ(c->value[3], 0);

    // Paste on the f64 "roll" (-10..10): bounds first, then the first component.
    items = open_menu(b, P_ROLL);
    ASSERT_EQ(items.size(), 4u);  // Rename, Copy, Paste, Set Bounds
    // The order matters: 0.1 read in the new bounds 0 to 2 gives 0.2, while in the old bounds -10
    // to 10 it would give -8.
    choose(b, P_ROLL, items[2]);
    EXPECT_EQ(b->bounds_overrides.at(P_ROLL), (std::array<f64, 2>{0, 2}));
    EXPECT_NEAR(wave_of(b)->exposed.roll, 0.2, 1e-9);

    // Pasting onto a parameter whose bounds already equal the copied ones adds no override.
    a->bounds_overrides.erase(P_TINT);
    // Takes the bounds that apply once the override is gone, so there is nothing left to override.
    // The value is still pasted: the second component goes from 0.4 to 0.2.
    Copied_Parameter own = *c;
    own.bounds = ::graph::get_parameter_bounds(a, P_TINT);
    paste_copied_parameter(a, P_TINT, own);
    EXPECT_FALSE(a->bounds_overrides.contains(P_TINT));
    EXPECT_NEAR(wave_of(a)->tint.v[1], 0.2, 1e-12);

    // A string parameter offers neither Copy nor Paste.
    EXPECT_EQ(open_menu(a, P_TITLE).size(), 1u);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Row, PayloadsThatAreRefused) {
    Copied_Parameter good;
    good.type = core::type_of<f64>()->id;
    good.bounds = {0, 1};
    good.value = {0.5, 0, 0, 0};
    const auto bytes = copied_parameter_bytes(good);
    // Two bounds take 16 bytes and four values 32, which leaves 8 for the type id. The cases one
    // byte shorter and one byte longer depend on this size.
    ASSERT_EQ(bytes.size(), 56u);
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<u8> payload;
        u64 kind;
    };
    // Starts from the good payload and applies one edit, so a refusal can be put down to that edit
    // alone.
    auto with = [&](auto edit) {
        Copied_Parameter c = good;
        edit(c);
        const auto b = copied_parameter_bytes(c);
        return std::vector<u8>(b.begin(), b.end());
    };
    const Case cases[] = {
        {"55 bytes", std::vector<u8>(bytes.begin(), bytes.end() - 1), copied_parameter_kind},
        {"57 bytes", [&] { std::vector<u8> v(bytes.begin(), bytes.end()); v.push_back(0); return v; }(), copied_parameter_kind},
        {"NaN bound", with([&](Copied_Parameter& c) { c.bounds[1] = nan; }), copied_parameter_kind},
        {"infinite bound", with([&](Copied_Parameter& c) { c.bounds[0] = -INFINITY; }), copied_parameter_kind},
        {"lower above upper", with([&](Copied_Parameter& c) { c.bounds = {2, 1}; }), copied_parameter_kind},
        {"equal bounds", with([&](Copied_Parameter& c) { c.bounds = {1, 1}; }), copied_parameter_kind},
        {"NaN value", with([&](Copied_Parameter& c) { c.value[3] = nan; }), copied_parameter_kind},
        {"another kind", std::vector<u8>(bytes.begin(), bytes.end()), clipboard_kind("qui.graph.Copied_Nodes_And_Groups")},
    };
    // A refusal has to show in two places: the reader returns nothing, and the menu has three rows
    // instead of four.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.frame([&](Context& ctx) { set_clipboard(ctx, c.kind, c.payload); });
        EXPECT_FALSE(clipboard_copied_parameter(ui.ctx()));
        EXPECT_EQ(open_menu(a, P_ROLL).size(), 3u) << "no Paste";
    }
    // Plain text is not a payload either.
    board.text = "IFW210V7CITSWSVF";
    // The text was put on the board directly, without set_clipboard, as if another program had
    // copied it.
    EXPECT_FALSE(clipboard_copied_parameter(ui.ctx()));

    // Values outside [0, 1] are limited to it.
    const auto wide = with([](Copied_Parameter& c) { c.value = {-0.5, 1.5, 0.25, 2}; });
    ui.frame([&](Context& ctx) { set_clipboard(ctx, copied_parameter_kind, wide); });
    const std::optional<Copied_Parameter> read = clipboard_copied_parameter(ui.ctx());
    ASSERT_TRUE(read);
    // Unlike NaN, a finite value out of range does not spoil the payload: -0.5 becomes 0, 1.5 and
    // 2 become 1, and 0.25 passes unchanged. The menu then offers Paste again.
    EXPECT_EQ(read->value, (std::array<f64, 4>{0, 1, 0.25, 1}));
    EXPECT_EQ(open_menu(a, P_ROLL).size(), 4u);
}

}  // namespace
