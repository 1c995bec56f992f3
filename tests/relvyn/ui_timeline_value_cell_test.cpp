// The lane's value cell through the harness: the parameter edited and keyed at the current time (not while
// playing; a key within 1/120 s updated), selected keys of one value edited together, the keys counted as
// selected (this frame's selection and last frame's), and "Multi" setting every selected key to one value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace graph_test;

class Value_Cell : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        w = make<Node_Wave>();
        n = &w->node;
        n->bounds_overrides[P_SEED] = {0, 10};
        w->seed.value = 5;
        lane = &n->parameter_automation[P_SEED].lanes[0];
        saved = current_project();
        current_project() = &project;
    }
    void TearDown() override {
        current_project() = saved;
        for (curve::Key*& k : lane->keys) {
            if (std::find(owned.begin(), owned.end(), k) != owned.end()) k = nullptr;
        }
        std::erase(lane->keys, nullptr);
        Graph_Test::TearDown();
    }

    // A key owned by the test, appended to the lane.
    curve::Key* add_key(f64 position, f64 value) {
        store.push_back(std::make_unique<curve::Key>(curve::Key{.value = value, .position = position}));
        owned.push_back(store.back().get());
        lane->keys.push_back(store.back().get());
        return store.back().get();
    }

    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {200}, {24}, true);
            ui_timeline_multi_key_value_widget(ctx, state, n, param, 0, lane, core::context().temp_allocator);
            cell = ctx.last_rect;
        });
        ui.advance(0.1);
    }

    // Clicks the cell's number field, types the text and submits it.
    void type_into(const std::string& text) {
        frame();
        ui.move(cell.x + cell.w / 2, cell.y + cell.h / 2);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        frame();
        ASSERT_NE(ui.ctx().text_edit_state.id, 0u) << "typed entry did not open";
        ui.type(text);
        frame();
        ui.tap(qui::Key::Return);
        frame();
        frame();
    }

    // Opens the "Multi" popup and clicks down from below the marker until a row changes the keys; false when
    // none did.
    bool choose_first_row(const std::function<bool()>& unchanged) {
        frame();
        const qui::Rect marker = cell;
        const auto open = [&] {
            ui.move(marker.x + marker.w / 2, marker.y + marker.h / 2);
            frame();
            frame();
            ui.press();
            frame();
            ui.release();
            frame();
            frame();
        };
        open();
        const i32 row = ui.ctx().style.size(qui::Size_Id::Height);
        for (i32 y = marker.y + marker.h + 2; y < marker.y + marker.h + 6 * row; y += 4) {
            ui.move(marker.x + marker.w / 2, y);
            frame();
            frame();
            ui.press();
            frame();
            ui.release();
            frame();
            if (!unchanged()) return true;
            open();  // a click outside the rows may have closed the popup
        }
        return false;
    }

    test_support::Ui_Harness ui;
    Project project;
    Project* saved = nullptr;
    Timeline_State state;
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
    graph::Lane* lane = nullptr;
    i64 param = P_SEED;
    qui::Rect cell;
    std::vector<std::unique_ptr<curve::Key>> store;
    std::vector<curve::Key*> owned;
};

TEST_F(Value_Cell, AnEditWithoutSelectedKeysIsKeyedAtTheCurrentTime) {
    project.time = 2;
    type_into("8");
    EXPECT_EQ(w->seed.value, 8);
    ASSERT_EQ(lane->keys.size(), 1u);  // the lane's first key, made by the graph model
    EXPECT_EQ(lane->keys[0]->position, 2);
    EXPECT_NEAR(lane->keys[0]->value, 0.8, 1e-12);
    EXPECT_TRUE(lane->visible);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Value_Cell, AnEditWhilePlayingIsNotKeyed) {
    project.time = 2;
    project.playing = true;
    type_into("8");
    EXPECT_EQ(w->seed.value, 8);
    EXPECT_TRUE(lane->keys.empty());
    EXPECT_FALSE(lane->visible);
}

TEST_F(Value_Cell, AKeyWithinAHundredTwentiethOfASecondIsUpdated) {
    curve::Key* near = add_key(1.005, 0.1);
    lane->visible = true;
    project.time = 1;
    type_into("3");
    ASSERT_EQ(lane->keys.size(), 1u);
    EXPECT_EQ(lane->keys[0], near);
    EXPECT_NEAR(near->value, 0.3, 1e-12);
}

TEST_F(Value_Cell, SelectedKeysOfOneValueAreEditedTogether) {
    curve::Key* a = add_key(0, 0.4);
    curve::Key* b = add_key(1, 0.4);
    curve::Key* other = add_key(2, 0.9);
    state.selection.selected[a] = true;
    state.last_selection[b] = true;  // selected at the end of the last frame only: still counts
    EXPECT_EQ(ui_timeline_get_all_selected_keys_for_component(state, *lane), (std::vector<curve::Key*>{a, b}));
    type_into("7");
    EXPECT_NEAR(a->value, 0.7, 1e-12);
    EXPECT_EQ(b->value, a->value);
    EXPECT_EQ(other->value, 0.9);  // not selected
    EXPECT_EQ(w->seed.value, 5);   // the parameter keeps its value
    EXPECT_EQ(lane->keys.size(), 3u);

    // Keys the selection holds but the lane does not are never looked at.
    curve::Key stranger{.value = 0.1};
    state.selection.selected[&stranger] = true;
    EXPECT_EQ(ui_timeline_get_all_selected_keys_for_component(state, *lane).size(), 2u);
}

TEST_F(Value_Cell, EnumerationKeysThatDifferButShowOneEntry) {
    param = P_MODE;  // four entries
    lane = &n->parameter_automation[P_MODE].lanes[0];
    curve::Key* a = add_key(0, 0.875);
    curve::Key* b = add_key(1, 0.85);
    state.selection.selected[a] = true;
    state.selection.selected[b] = true;
    // Both show the first entry, yet they differ: "Multi" with one entry, the first key's value.
    ASSERT_TRUE(choose_first_row([&] { return b->value == 0.85; }));
    EXPECT_EQ(a->value, 0.875);
    EXPECT_EQ(b->value, 0.875);
}

TEST_F(Value_Cell, MultiSetsEverySelectedKeyToTheChosenValue) {
    curve::Key* a = add_key(0, 0.2);
    curve::Key* b = add_key(1, 0.2);
    curve::Key* c = add_key(2, 0.7);
    for (curve::Key* k : {a, b, c}) state.selection.selected[k] = true;
    frame();
    // The marker opens the popup below it: a header and two rows, the 0.2 keys' first.
    const qui::Rect marker = cell;
    ui.move(marker.x + marker.w / 2, marker.y + marker.h / 2);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    frame();
    // The rows follow the header, one row height each.
    const i32 row = ui.ctx().style.size(qui::Size_Id::Height);
    bool done = false;
    for (i32 y = marker.y + marker.h + 2; y < marker.y + marker.h + 6 * row && !done; y += 4) {
        ui.move(marker.x + marker.w / 2, y);
        frame();
        frame();
        if (c->value == 0.7 && a->value == 0.2) {
            ui.press();
            frame();
            ui.release();
            frame();
            done = a->value != 0.2 || c->value != 0.7;
            if (!done) {  // reopen: a click on the header or outside closed nothing or everything
                ui.move(marker.x + marker.w / 2, marker.y + marker.h / 2);
                frame();
                frame();
                ui.press();
                frame();
                ui.release();
                frame();
                frame();
            }
        }
    }
    ASSERT_TRUE(done) << "no row of the popup changed the keys";
    // Scanning down from the marker, the first row hit is the 0.2 keys' entry: all three take 0.2.
    EXPECT_EQ(a->value, 0.2);
    EXPECT_EQ(b->value, 0.2);
    EXPECT_EQ(c->value, 0.2);
}

}  // namespace
