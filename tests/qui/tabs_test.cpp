// Tab bars, compact tabs, section lists and enumeration dropdowns through the headless harness: stored
// and given indices (limited by `tab_bar`, kept by `tabs`), wrapping into rows and columns, counts,
// picking on the press, flat positions through section groups, icons equal to labels, the empty lists
// that would divide by zero, and `dropdown_enum` over a one-byte enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/type_info.h"
#include "qui/dropdown_enum.h"
#include "qui/renderer/font.h"
#include "qui/tabs.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace tabs_test {

enum class Sample_Resolution : u8 { _1024m, _512m, _256m, high_detail };
CORE_ENUM(Sample_Resolution, _1024m, _512m, _256m, high_detail);

}  // namespace tabs_test

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;
using R = Widget_Result;

// The stored index of a tab bar or tabs widget of the label inside the harness window.
u64 tab_state_id(Context& c, std::string_view label) {
    push_id(c, label);
    const u64 id = get_id(c, "#tab_idx");
    pop_id(c);
    return id;
}

std::vector<Decoded_Primitive> rects_in(const Ui_Harness& ui, Color color) {
    std::vector<Decoded_Primitive> out;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
        if (p.color == color) out.push_back(p);
    return out;
}

struct Bar {
    Ui_Harness ui{{800, 600}};
    std::vector<std::string_view> names{"Graph", "Nodes", "Export"};
    std::vector<Tab_Info> infos;
    i32 cell_w = 300, cell_h = 22;
    Selector_Result out;
    Rect below{};
    i64 stored = -100;
    void frame(i64 selected = -1, i64 preset = -100) {
        ui.frame([&](Context& c) {
            if (preset != -100) set_state(c, tab_state_id(c, "#tabs"), preset);
            layout_row(c, {Unit(-cell_w)}, {Unit(-cell_h)}, true);
            out = tab_bar(c, "#tabs", names, infos, selected);
            layout_row(c, {Unit(-cell_w)}, {Unit(-cell_h)}, true);
            below = layout_next(c);
            stored = get_state<i64>(c, tab_state_id(c, "#tabs"), -1);
        });
    }
    std::vector<Decoded_Primitive> tabs() {
        const Style& s = ui.ctx().style;
        std::vector<Decoded_Primitive> out_rects;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
            if (p.color == s.color(Color_Id::Widget) || p.color == s.color(Color_Id::Accent)) out_rects.push_back(p);
        return out_rects;
    }
};

TEST(Tab_Bar, StoredIndexIsLimitedToTheLastTab) {
    Bar b;
    b.frame(-1, 7);
    EXPECT_EQ(b.out.selected, 2);
    EXPECT_EQ(b.stored, 2);
    const auto accent = rects_in(b.ui, b.ui.ctx().style.color(Color_Id::Accent));
    ASSERT_EQ(accent.size(), 1u);
    const auto all = b.tabs();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(accent[0].x, all[2].x);
}

TEST(Tab_Bar, GivenIndexOverridesAndIsKept) {
    Bar b;
    b.frame(-1, 2);
    EXPECT_EQ(b.out.selected, 2);
    b.frame(1);
    EXPECT_EQ(b.out.selected, 1);
    EXPECT_EQ(b.stored, 1);
    EXPECT_FALSE(b.out.result.has(R::Change));
    b.frame(-1);
    EXPECT_EQ(b.out.selected, 1);
}

TEST(Tab_Bar, NarrowCellGivesOneColumnOfRows) {
    Bar b;
    b.cell_w = 50;
    b.frame();
    const auto t = b.tabs();
    ASSERT_EQ(t.size(), 3u);
    const i32 gap = b.ui.ctx().style.size(Size_Id::Divider);
    for (usize k = 0; k < 3; ++k) {
        EXPECT_EQ(t[k].x, 0.0f);
        EXPECT_EQ(t[k].y, f32(i32(k) * (22 + gap)));
        EXPECT_EQ(t[k].w, f32(50 - gap));
        EXPECT_EQ(t[k].h, 22.0f);
    }
    EXPECT_EQ(b.below.y, 3 * 22 + 2 * gap + b.ui.ctx().style.size(Size_Id::Spacing_Y));
}

TEST(Tab_Bar, TenTabsInFourColumns) {
    Bar b;
    b.names = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    // A' = Min_Tab_Width + 2 Padding_X + 24 = 140; (600 + 1) / 141 = 4 columns.
    b.cell_w = 600;
    b.frame();
    const auto t = b.tabs();
    ASSERT_EQ(t.size(), 10u);
    const i32 gap = 1, tab_w = std::min(600 / 4 - gap, 160);
    for (usize k = 0; k < 10; ++k) {
        EXPECT_EQ(t[k].x, f32(i32(k % 4) * (tab_w + gap))) << k;
        EXPECT_EQ(t[k].y, f32(i32(k / 4) * (22 + gap))) << k;
        EXPECT_EQ(t[k].w, f32(tab_w)) << k;
    }
    EXPECT_EQ(b.below.y, 3 * 22 + 2 * gap + 8);
    // The width stops at M when the cell is wide: two tabs in 800 pixels are 160 each.
    Bar wide;
    wide.names = {"A", "B"};
    wide.cell_w = 800;
    wide.frame();
    const auto w2 = wide.tabs();
    ASSERT_EQ(w2.size(), 2u);
    EXPECT_EQ(w2[0].w, 160.0f);
}

TEST(Tab_Bar, CountsShownRightAlignedOnlyAboveZero) {
    Bar b;
    b.infos = {{"", 0, ""}, {"", 12, ""}};
    b.frame(0);
    const Color highlight = b.ui.ctx().style.color(Color_Id::Text_Highlight);
    const auto count = widget_test::glyphs_in(b.ui, highlight);
    ASSERT_EQ(count.size(), 4u);  // "(12)" on the unselected second tab only
    const auto t = b.tabs();
    f32 right = 0;
    for (const auto& g : count) right = std::max(right, g.x + g.w);
    EXPECT_GT(right, t[1].x + t[1].w - 8 - 3);
    EXPECT_LE(right, t[1].x + t[1].w - 8 + 1);
}

TEST(Tab_Bar, PicksOnThePress) {
    Bar b;
    b.frame();
    const auto t = b.tabs();
    b.ui.move(i32(t[1].x + 5), 5);
    b.frame();
    b.frame();
    b.ui.press();
    b.frame();
    EXPECT_TRUE(b.out.result.has(R::Change));
    EXPECT_EQ(b.out.selected, 1);
    EXPECT_EQ(b.stored, 1);
    b.ui.release();
    b.frame();
    EXPECT_FALSE(b.out.result.has(R::Change));
    EXPECT_EQ(b.out.selected, 1);
}

TEST(Tab_Bar, EmptyListDrawsNothingAndChangesNothing) {
    Bar b;
    b.names.clear();
    b.frame(-1, 1);
    EXPECT_TRUE(b.out.result.empty());
    EXPECT_EQ(b.out.selected, 1);
    EXPECT_TRUE(b.tabs().empty());
    EXPECT_TRUE(b.ui.assertions.empty());
}

TEST(Tabs, KeepsAnOutOfRangeIndexAndPicksOnThePress) {
    Ui_Harness ui({400, 200});
    const std::vector<std::string_view> names = {"Viewport", "Graph", "Log"};
    Selector_Result out;
    auto frame = [&](i64 preset) {
        ui.frame([&](Context& c) {
            if (preset >= 0) set_state(c, tab_state_id(c, "#view_tabs"), preset);
            layout_row(c, {Unit(-300)}, {Unit(-20)}, true);
            out = tabs(c, "#view_tabs", names, -1);
        });
    };
    frame(7);
    EXPECT_EQ(out.selected, 7);
    // No tab has the button background: all are drawn as text only.
    const Color widget = ui.ctx().style.color(Color_Id::Widget);
    usize backgrounds = 0;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded)) backgrounds += p.color == widget;
    EXPECT_EQ(backgrounds, 0u);
    // Tabs follow each other one unit apart, each as wide as its text plus padding.
    Font& small = *ui.ctx().style.font(Font_Id::Font_Small);
    const auto dim = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim));
    EXPECT_EQ(dim.size(), 8u + 5u + 3u);  // every character, spaces included, is a quad
    const i32 first_w = renderer::text_width("Viewport", small) + 16;
    ui.move(first_w + 1 + 4, 10);
    frame(-1);
    frame(-1);
    ui.press();
    frame(-1);
    EXPECT_TRUE(out.result.has(R::Change));
    EXPECT_EQ(out.selected, 1);
    ui.release();
    frame(-1);
    EXPECT_EQ(out.selected, 1);
    backgrounds = 0;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded)) backgrounds += p.color == widget;
    EXPECT_EQ(backgrounds, 1u);
}

TEST(Sections, FlatPositionsThroughGroupsAndEmptyGroupsSkipped) {
    Ui_Harness ui({400, 400});
    widget_test::fake_icons(ui.ctx(), {"settings_general", "Notes"});
    const Section_Item first[] = {{"General", "settings_general"}, {"Notes", "Notes"}, {"Thumbnail", ""}};
    const Section_Item second[] = {{"Shortcuts", ""}, {"Camera", ""}};
    const std::span<const Section_Item> groups[] = {first, {}, second};
    Selector_Result out;
    auto frame = [&] {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-200)}, {Unit(-20)}, true);
            out = sections(c, groups);
        });
    };
    frame();
    EXPECT_EQ(out.selected, 0);
    EXPECT_TRUE(ui.assertions.empty());
    // One icon: "General" has one, "Notes" has its own name as icon and shows none.
    EXPECT_EQ(widget_test::icon_prims(ui).size(), 1u);
    const Style& s = ui.ctx().style;
    const i32 entry = s.size(Size_Id::Menu_Item_Height);
    const i32 d = s.size(Size_Id::Divider);
    // The second group's block starts below the first (3 entries) and one row spacing.
    const i32 second_y = 3 * (entry + d) + s.size(Size_Id::Spacing_Y);
    std::vector<Decoded_Primitive> backgrounds;
    // Square button backgrounds may be written as plain rects.
    for (const auto& p : ui.decode().primitives)
        if ((p.kind == Prim_Kind::Rect || p.kind == Prim_Kind::Rect_Rounded) &&
            (p.color == s.color(Color_Id::Widget) || p.color == s.color(Color_Id::Widget_Selected)))
            backgrounds.push_back(p);
    ASSERT_EQ(backgrounds.size(), 5u);
    EXPECT_EQ(backgrounds[0].color, s.color(Color_Id::Widget_Selected));
    EXPECT_EQ(backgrounds[1].y, f32(entry + d));
    EXPECT_EQ(backgrounds[3].y, f32(second_y));
    ui.move(20, second_y + 4);
    frame();
    frame();
    ui.press();
    frame();
    EXPECT_EQ(out.selected, 3);
    EXPECT_TRUE(out.result.has(R::Submit) && out.result.has(R::Change));
    ui.release();
    frame();
    EXPECT_EQ(out.selected, 3);
    EXPECT_TRUE(out.result.empty());
}

TEST(Dropdown_Enum, OneByteEnumShowsPrettyNamesAndWritesBack) {
    using tabs_test::Sample_Resolution;
    static_assert(sizeof(Sample_Resolution) == 1);
    Ui_Harness ui({400, 300});
    struct {
        Sample_Resolution value = Sample_Resolution::_256m;
        u8 guard = 0xAB;  // the byte after the variable is never written
    } v;
    auto frame = [&] {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-200)}, {Unit(-22)}, true);
            dropdown_enum(c, "#Shadows_resolution", &v.value);
        });
    };
    frame();
    EXPECT_EQ(v.value, Sample_Resolution::_256m);
    EXPECT_EQ(v.guard, 0xAB);
    // The button shows "256m" (the prettified third name).
    const Color text = ui.ctx().style.color(Color_Id::Text);
    EXPECT_EQ(widget_test::glyphs_in(ui, text).size(), 4u);
    // Open the list and pick the first row.
    ui.move(50, 10);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    frame();
    // Rows: "1024m", "512m", "256m", "High Detail".
    EXPECT_EQ(widget_test::glyphs_in(ui, text).size(), 4u + 5u + 4u + 4u + 11u);
    const i32 row = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    ui.move(50, 22 + 1 + row / 2);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(v.value, Sample_Resolution::_1024m);
    EXPECT_EQ(v.guard, 0xAB);
}

}  // namespace
