// The graph canvas's note and group passes through the harness: clicks on a group's header select it and
// its body does not, a selection box must reach the header, a double click on the header asks for the
// comment editor and consumes the press, notes select by click (Ctrl toggles) and open their editor on a
// double click, and a group's frame takes its colour, Group_Header outside 1..9, Accent when selected.
#include <gtest/gtest.h>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/graph/links.h"
#include "qui/renderer/draw_list.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
using namespace relvyn::ui_graph;
using qui::renderer::Prim_Kind;

class Ui_Graph_Items : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        group = g::add_group(graph);
        note = g::add_note(graph, "Some *text*");
        state.graph = graph;
        state.view_scale = 1;
        state.rects[group] = qui::Rect{20, 20, 300, 200};
        state.rects[note] = qui::Rect{400, 40, 150, 100};
    }
    void TearDown() override {
        g::delete_context(graph);
        Graph_Test::TearDown();
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            notes_pass(ctx, state);
            groups_pass(ctx, state);
        });
    }
    void point(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
    }
    void click() {
        ui.press();
        frame();
        ui.release();
        frame();
    }
    bool selected(g::Entity_Ptr e) const { return state.selection.selected.contains(e); }

    test_support::Ui_Harness ui;
    g::Graph_Context* graph = nullptr;
    g::Group* group = nullptr;
    g::Note* note = nullptr;
    qui::graph::Graph_Editor_State state;
};

TEST_F(Ui_Graph_Items, TheHeaderSelectsTheGroupAndTheBodyDoesNot) {
    point(100, 150);  // body
    click();
    EXPECT_FALSE(selected(g::Entity_Ptr(group)));
    EXPECT_EQ(state.menu_group, nullptr);
    point(100, 25);  // header
    ui.press();
    frame();
    EXPECT_TRUE(selected(g::Entity_Ptr(group)));
    EXPECT_EQ(state.menu_group, group);
    EXPECT_EQ(state.pressed_group, group);
    ui.release();
    frame();
    EXPECT_FALSE(state.rename_group_requested);
    // The second press of a double click asks for the comment editor and is consumed.
    ui.press();
    bool press_left = true;
    ui.frame([&](qui::Context& ctx) {
        notes_pass(ctx, state);
        groups_pass(ctx, state);
        press_left = !ctx.io.mouse_pressed.empty();
    });
    EXPECT_TRUE(state.rename_group_requested);
    EXPECT_FALSE(press_left);
    ui.release();
    frame();
}

TEST_F(Ui_Graph_Items, ABoxMustReachTheHeader) {
    state.selection.box_selecting = true;
    state.selection.box_rect = {0, 100, 600, 200};  // the body and the note, not the header
    frame();
    EXPECT_FALSE(selected(g::Entity_Ptr(group)));
    EXPECT_TRUE(selected(g::Entity_Ptr(note)));
    state.selection.box_rect = {0, 0, 100, 30};
    frame();
    EXPECT_TRUE(selected(g::Entity_Ptr(group)));
    EXPECT_FALSE(selected(g::Entity_Ptr(note)));
}

TEST_F(Ui_Graph_Items, NotesSelectByClickAndOpenTheirEditorOnADoubleClick) {
    point(450, 90);
    click();
    EXPECT_TRUE(selected(g::Entity_Ptr(note)));
    EXPECT_EQ(state.edit_note, nullptr);
    click();  // the second click of a double click
    EXPECT_EQ(state.edit_note, note);
    EXPECT_TRUE(state.edit_note_requested);
    ui.advance(1.0);  // no longer a double click
    ui.key_press(qui::Key::Left_Ctrl);
    click();
    EXPECT_FALSE(selected(g::Entity_Ptr(note)));
    ui.key_release(qui::Key::Left_Ctrl);
}

TEST_F(Ui_Graph_Items, GroupFramesTakeTheirColour) {
    struct Case {
        i64 idx;
        bool select;
        qui::Color want;
    };
    const qui::Style& style = ui.ctx().style;
    for (const Case& c : {Case{3, false, qui::graph::GROUP_COLORS[3]}, Case{0, false, style.color(qui::Color_Id::Group_Header)},
                          Case{10, false, style.color(qui::Color_Id::Group_Header)},
                          Case{3, true, style.color(qui::Color_Id::Accent)}}) {
        SCOPED_TRACE(c.idx);
        group->color_idx = c.idx;
        state.selection.selected.clear();
        if (c.select) qui::select(state.selection, g::Entity_Ptr(group));
        frame();
        int frames = 0, bodies = 0;
        const qui::Color tint = qui::Color{c.want.r, c.want.g, c.want.b, u8(c.select ? 0 : c.want.a / 10)};
        for (const auto& p : ui.decode().primitives) {
            if (p.kind == Prim_Kind::Rect_Rounded_Outline && p.color == c.want) ++frames;
            if (p.x == 20 && p.y == 20 && p.w == 300 && p.h == 200 && p.color == tint) ++bodies;
        }
        EXPECT_EQ(frames, 1);
        if (!c.select) { EXPECT_EQ(bodies, 1); }
    }
}

}  // namespace
