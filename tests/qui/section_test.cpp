// The section header: its column widths, what its handle and buttons return, and the search box's
// open and closed states (button, "search-section", closing when empty and inactive).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/widgets.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

// A panel opening a section "Timeline" with buttons a, b, c (b without tooltip) in the 800 x 600 root.
struct Panel_Section {
    std::string text;
    bool with_search = true;
    bool command = false;  // perform "search-section" before the header
    std::vector<Section_Button> buttons{{"a", "First"}, {"b", ""}, {"c", "Third"}};
    Section_Result res;
    Rect title, body;
    u64 box_id = 0, flag_id = 0;
    bool flag = false, flag_written = false;
    bool tooltip_shown = false;
    i64 tooltip_of = 0;

    void frame(Ui_Harness& ui) {
        ui.frame([&](Context& c) {
            if (command) perform_shortcut(c, "search-section");
            res = begin_section(c, "Timeline", with_search ? &text : nullptr, buttons);
            title = layout_next(c);
            body = layout_next(c);
            const u64 address = u64(reinterpret_cast<std::uintptr_t>(&text));
            box_id = get_id_bytes(c, &address, sizeof address);
            flag_id = get_id(c, "#search");
            flag_written = c.basic_state.contains(flag_id);
            flag = get_state<bool>(c, flag_id, false);
            // The tooltip window of the button `tooltip_of` (named under the button's pushed index).
            push_id_raw(c, get_id_bytes(c, &tooltip_of, sizeof tooltip_of));
            const auto it = c.window_state.find(get_id(c, "#tooltip"));
            pop_id(c);
            tooltip_shown = it != c.window_state.end() && it->second->open && it->second->last_update_frame == c.current_frame;
            pop_id(c);
            EXPECT_TRUE(c.size_stack.empty() && c.font_stack.empty());
        });
    }
};

void setup(Ui_Harness& ui) { widget_test::fake_icons(ui.ctx(), {"section_drag", "search", "a", "b", "c"}); }

// The x of the left edge of the cell that holds the icon of the given fake-icon index (icons are centred
// in their cells), or -1 when it is not drawn.
f32 icon_centre_x(const Ui_Harness& ui, int index) {
    for (const auto& p : widget_test::icon_prims(ui))
        if (widget_test::icon_index(p) == index) return p.x + p.w / 2;
    return -1;
}

TEST(Section, HeaderWidths) {
    struct Case {
        f64 scale;
        bool with_search;
        bool open;
        i32 title_w;  // 800 - the fixed cells
    };
    for (Case k : {Case{1.0, false, false, 800 - (18 + 3 * 20 + 4)}, Case{1.0, true, false, 800 - (18 + 20 + 60 + 4)},
                   Case{1.0, true, true, 800 - (18 + 172 + 60 + 4)}, Case{1.5, false, false, 800 - (27 + 90 + 6)},
                   Case{1.5, true, false, 800 - (27 + 30 + 90 + 6)}, Case{1.5, true, true, 800 - (27 + 258 + 90 + 6)}}) {
        Ui_Harness ui;
        setup(ui);
        set_ui_scale(ui.ctx(), k.scale);
        Panel_Section s;
        s.with_search = k.with_search;
        s.text = k.open ? "x" : "";
        if (k.open) set_state(ui.ctx(), [&] {
                // the flag lives under the section's id in the root window
                Context& c = ui.ctx();
                push_id_raw(c, get_id(c, ui.window_name));
                push_id(c, "Timeline");
                const u64 id = get_id(c, "#search");
                pop_id(c);
                pop_id(c);
                return id;
            }(), true);
        s.frame(ui);
        const i32 h = k.scale == 1.0 ? 24 : 36, x = k.scale == 1.0 ? 18 : 27;
        EXPECT_EQ(s.title, (Rect{x, 0, k.title_w, h})) << k.scale << k.with_search << k.open;
        EXPECT_EQ(s.body.y, h + ui.ctx().style.size(Size_Id::Divider)) << k.scale;
        EXPECT_EQ(s.flag_written, k.with_search);
        EXPECT_EQ(s.res.activated, false);
        EXPECT_EQ(s.res.index, 0);
        // The last button's cell ends 4 units before the right edge.
        const i32 cell = k.scale == 1.0 ? 20 : 30, margin = k.scale == 1.0 ? 4 : 6;
        if (k.scale == 1.0) {  // the fake icons are entered at the 100 % size only
            EXPECT_NEAR(icon_centre_x(ui, 4), 800 - margin - cell / 2.0, 1.0);
            EXPECT_NEAR(icon_centre_x(ui, 0), x / 2.0, 1.0);
        }
    }
}

TEST(Section, HandleAndButtonsReturnWhatWasHit) {
    Ui_Harness ui;
    setup(ui);
    Panel_Section s;
    s.with_search = false;
    ui.move(9, 12);  // the drag handle
    s.frame(ui);
    s.frame(ui);
    EXPECT_FALSE(s.res.activated);
    EXPECT_EQ(s.res.index, 0);
    ui.press();
    s.frame(ui);
    EXPECT_TRUE(s.res.activated);
    EXPECT_EQ(s.res.index, -1);
    ui.release();
    s.frame(ui);
    ui.move(800 - 4 - 10, 12);  // the third button
    s.frame(ui);
    s.frame(ui);
    ui.press();
    s.frame(ui);
    ui.release();
    s.frame(ui);
    EXPECT_TRUE(s.res.activated);
    EXPECT_EQ(s.res.index, 2);
    s.frame(ui);
    EXPECT_FALSE(s.res.activated);
    EXPECT_EQ(s.res.index, 0);
}

TEST(Section, TooltipOnlyForButtonsWithText) {
    for (const auto& [index, shows] : {std::pair{i64(1), false}, std::pair{i64(2), true}}) {
        const i32 x = 800 - 4 - 60 + 20 * i32(index) + 10;
        Ui_Harness ui;
        setup(ui);
        Panel_Section s;
        s.tooltip_of = index;
        s.with_search = false;
        ui.move(x, 12);
        s.frame(ui);
        s.frame(ui);
        ui.advance(0.5);
        s.frame(ui);
        EXPECT_EQ(s.tooltip_shown, shows) << x;
    }
}

TEST(Section, TitleIsNotDrawn) {
    Ui_Harness ui;
    setup(ui);
    Panel_Section s;
    s.frame(ui);
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Textured))
        EXPECT_EQ(p.texture, u32(Texture_Id::Icons)) << "a glyph was drawn";
}

TEST(Section, SearchButtonOpensTheBoxWhichClosesWhenEmptyAndInactive) {
    Ui_Harness ui;
    setup(ui);
    Panel_Section s;
    ui.move(800 - 4 - 60 - 10, 12);  // the search button
    s.frame(ui);
    s.frame(ui);
    ui.press();
    s.frame(ui);
    ui.release();
    s.frame(ui);
    // The click frame: still the 20-unit cell, the box focused.
    EXPECT_EQ(s.title.w, 800 - (18 + 20 + 60 + 4));
    EXPECT_EQ(ui.ctx().active_id, s.box_id);
    EXPECT_TRUE(s.flag);
    s.frame(ui);
    EXPECT_EQ(s.title.w, 800 - (18 + 172 + 60 + 4));
    EXPECT_EQ(ui.ctx().active_id, s.box_id);
    ui.type("ab");
    s.frame(ui);
    EXPECT_EQ(s.text, "ab");
    // A click elsewhere: the box loses the focus but keeps its text, so it stays open.
    ui.move(400, 300);
    s.frame(ui);
    ui.press();
    s.frame(ui);
    ui.release();
    s.frame(ui);
    EXPECT_NE(ui.ctx().active_id, s.box_id);
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.title.w, 800 - (18 + 172 + 60 + 4));
    s.text.clear();
    s.frame(ui);
    EXPECT_FALSE(s.flag);
    s.frame(ui);
    EXPECT_EQ(s.title.w, 800 - (18 + 20 + 60 + 4));
}

// "search-section" opens the box without the button: that frame the icon buttons move one cell left
// (the search cell is left to them), the box is focused, and from the next frame the layout is the open one.
TEST(Section, SearchCommandShiftsTheButtonsForOneFrame) {
    Ui_Harness ui;
    setup(ui);
    Panel_Section s;
    s.frame(ui);
    const f32 a_closed = icon_centre_x(ui, 2);
    s.command = true;
    s.frame(ui);
    s.command = false;
    EXPECT_NEAR(icon_centre_x(ui, 2), a_closed - 20, 1.0);
    EXPECT_EQ(ui.ctx().active_id, s.box_id);
    EXPECT_TRUE(s.flag);
    s.frame(ui);
    const f32 a_open = icon_centre_x(ui, 2);
    EXPECT_NEAR(a_open, a_closed, 1.0);
    EXPECT_EQ(s.title.w, 800 - (18 + 172 + 60 + 4));
    // Performed again while open: the box takes the focus again and the first button takes the 172 cell
    // (its icon centred there), the others follow in 20-unit cells.
    ui.ctx().active_id = 0;
    s.text = "q";
    s.command = true;
    s.frame(ui);
    s.command = false;
    EXPECT_NEAR(icon_centre_x(ui, 2), a_open - 10 - 172 + 86, 1.0);
    EXPECT_NEAR(icon_centre_x(ui, 3), a_open, 1.0);
    EXPECT_EQ(ui.ctx().active_id, s.box_id);
    s.frame(ui);
    EXPECT_NEAR(icon_centre_x(ui, 2), a_open, 1.0);
}

}  // namespace
