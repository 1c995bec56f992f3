// The timeline's retained view state (created once per UI context with its starting view) and the lane
// sort that puts every lane's keys back into time order at the end of the panel's frame.
#include <gtest/gtest.h>

#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/style.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;

TEST(Timeline_State, CreatedOnceWithTheStartingView) {
    test_support::Ui_Harness ui;
    Timeline_State* first = nullptr;
    ui.frame([&](qui::Context& ctx) { first = &timeline_state(ctx); });
    ASSERT_NE(first, nullptr);
    const f64 padding = f64(ui.ctx().style.size(qui::Size_Id::Padding_X));
    ASSERT_GT(padding, 0);
    // Time 0 is drawn Padding_X pixels right of the area's left edge; 140 pixels per second.
    EXPECT_EQ(first->scroll, -padding);
    EXPECT_EQ(0 * first->zoom - first->scroll, padding);
    EXPECT_EQ(first->zoom, 140);
    EXPECT_EQ(first->value_offset, 0);
    EXPECT_EQ(first->value_zoom, 1);
    EXPECT_TRUE(first->search.empty());
    EXPECT_FALSE(first->show_curve_editor);
    EXPECT_FALSE(first->scrub_requested);

    // Later frames find the same object and leave the view as the user left it.
    first->scroll = 250;
    first->zoom = 33;
    first->value_zoom = 4;
    Timeline_State* again = nullptr;
    ui.frame([&](qui::Context& ctx) { again = &timeline_state(ctx); });
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->scroll, 250);
    EXPECT_EQ(again->zoom, 33);
    EXPECT_EQ(again->value_zoom, 4);
}

TEST(Timeline_State, LanesWithTwoKeysOrMoreAreSortedByTime) {
    std::vector<curve::Key> store(6);
    const f64 positions[] = {3, 1, 2, 0.5, 9, 4};
    for (size_t i = 0; i < store.size(); ++i) store[i].position = positions[i];
    curve::Key* k = store.data();

    graph::Node node;
    graph::Automation& a = node.parameter_automation[7];
    a.lanes[0].keys = {&k[0], &k[1], &k[2]};  // 3, 1, 2
    a.lanes[1].keys = {&k[4]};                // one key
    a.lanes[3].keys = {&k[5], &k[3]};         // 4, 0.5
    graph::Automation& b = node.parameter_automation[2];
    b.lanes[2].keys = {&k[3], &k[4], &k[0]};  // already in order

    graph::Graph_Context graph;
    graph.nodes = {&node};
    sort_timeline_lanes(&graph);

    const auto positions_of = [](const curve::Key_List& keys) {
        std::vector<f64> out;
        for (const curve::Key* key : keys) out.push_back(key->position);
        return out;
    };
    EXPECT_EQ(positions_of(a.lanes[0].keys), (std::vector<f64>{1, 2, 3}));
    EXPECT_EQ(positions_of(a.lanes[1].keys), (std::vector<f64>{9}));
    EXPECT_TRUE(a.lanes[2].keys.empty());
    EXPECT_EQ(positions_of(a.lanes[3].keys), (std::vector<f64>{0.5, 4}));
    EXPECT_EQ(positions_of(b.lanes[2].keys), (std::vector<f64>{0.5, 3, 9}));
    // The keys themselves are not moved or changed, only the lane's order of pointers.
    EXPECT_EQ(a.lanes[0].keys[0], &k[1]);
    EXPECT_EQ(k[0].position, 3);

    sort_timeline_lanes(nullptr);  // no project graph: nothing to do
    graph.nodes.clear();
}

}  // namespace
