// The status bar: items drawn in order, a notice without a second text, emptied after drawing.
#include <gtest/gtest.h>

#include <vector>

#include "qui/status_bar/status_bar.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::status_bar;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

struct Run {
    Color color;
    f32 x;
};

// The colour runs of the text drawn in the last frame (first glyph's x of each run).
std::vector<Run> text_runs(Ui_Harness& ui) {
    std::vector<Run> runs;
    const Color dim = ui.ctx().style.color(Color_Id::Text_Dim), dimmer = ui.ctx().style.color(Color_Id::Dimmer);
    for (const auto& p : ui.decode().primitives) {
        if (p.color != dim && p.color != dimmer) continue;
        if (runs.empty() || runs.back().color != p.color) runs.push_back({p.color, p.x});
    }
    return runs;
}

TEST(StatusBar, ItemsInOrderAndEmptiedEachFrame) {
    Ui_Harness ui;
    Status_Bar bar;
    const Color dim = ui.ctx().style.color(Color_Id::Text_Dim), dimmer = ui.ctx().style.color(Color_Id::Dimmer);
    EXPECT_FALSE(add_item(nullptr, "X", "Y"));
    ui.frame([&](Context& c) {
        EXPECT_TRUE(add_item(&bar, "Ctrl+Click", "Select Multiple"));
        EXPECT_TRUE(add_item(&bar, "MiddleClick", "Pan"));
        draw(c, bar);
    });
    EXPECT_TRUE(bar.items.empty());
    auto runs = text_runs(ui);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].color, dim);
    EXPECT_EQ(runs[1].color, dimmer);
    EXPECT_EQ(runs[2].color, dim);
    EXPECT_EQ(runs[3].color, dimmer);
    for (usize i = 1; i < runs.size(); ++i) EXPECT_GT(runs[i].x, runs[i - 1].x);

    // An empty frame draws no text.
    ui.frame([&](Context& c) { draw(c, bar); });
    EXPECT_TRUE(text_runs(ui).empty());

    // A notice draws one text and no second cell: the next item's input continues the same colour run.
    ui.frame([&](Context& c) {
        add_item(&bar, "Camera is Locked", "");
        add_item(&bar, "MiddleClick", "Pan");
        draw(c, bar);
    });
    runs = text_runs(ui);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, dim);
    EXPECT_EQ(runs[1].color, dimmer);

    // Hints added after the bar was drawn show in the next frame with that frame's hints.
    add_item(&bar, "Late", "");
    ui.frame([&](Context& c) {
        add_item(&bar, "Ctrl+MouseWheel", "Zoom Horizontally");
        EXPECT_EQ(bar.items.size(), 2u);
        EXPECT_EQ(bar.items[0].input, "Late");
        draw(c, bar);
    });
    fini(bar);
    EXPECT_EQ(bar.items.capacity(), 0u);
}

}  // namespace
