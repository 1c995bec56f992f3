// Popups, menus and dropdowns driven frame by frame through the headless harness: popups that were never
// opened, a menu-bar entry toggling its menu, press-slide-release on a command row, sub-menus opening to
// the right or left and their keep rules, separators at two scales, the dropdown's results, keyboard
// stepping and highlight, and where a dropdown popup goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qui/button.h"
#include "qui/popup.h"
#include "qui/shortcuts.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;
using R = Widget_Result;

constexpr Widget_Opts row_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

using widget_test::window_in_root;

Int2 centre(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

bool stacks_empty(const Context& c) {
    return c.window_stack.empty() && c.layout_stack.empty() && c.clip_stack.empty() && c.id_stack.empty() &&
           c.size_stack.empty() && c.color_stack.empty() && c.font_stack.empty();
}

TEST(Popup, NeverOpenedDrawsNothingAndCreatesNoWindow) {
    Ui_Harness ui;
    bool begun = true;
    ui.frame([&](Context& c) {
        begun = begin_popup(c, "Never");
        end_popup(c, begun);
        const bool dropdown = begin_dropdown_popup(c, "Never either");
        end_popup(c, dropdown);
        EXPECT_FALSE(dropdown);
    });
    EXPECT_FALSE(begun);
    EXPECT_EQ(window_in_root(ui, "Never"), nullptr);
    EXPECT_EQ(window_in_root(ui, "Never either"), nullptr);
    EXPECT_EQ(ui.ctx().window_state.size(), 1u);  // the root window only
    ui.raw_frame([&](Context& c) { EXPECT_TRUE(stacks_empty(c)); });
}

// A menu bar with one entry "File" whose menu holds three command rows.
struct Menu_Bar {
    Widget_Result entry;
    Rect entry_rect;
    bool begun = false;
    std::vector<Widget_Result> rows;
    std::vector<Rect> row_rects;
    std::vector<std::string> details;  // not drawn by us: kept for the shortcut check
    void draw(Context& c) {
        rows.clear();
        row_rects.clear();
        layout_row(c, {Unit(-120)}, {Unit(-20)}, true);
        entry = dropdown_button(c, "File", "", false, {});
        entry_rect = c.last_rect;
        if (entry.has(R::Submit)) toggle_popup(c, "File##menu");
        begun = begin_dropdown_popup(c, "File##menu");
        if (begun) {
            rows.push_back(menu_item_command(c, "project-open", "Open...", "", row_opts));
            row_rects.push_back(c.last_rect);
            rows.push_back(menu_item_command(c, "project-save", "Save", "", row_opts));
            row_rects.push_back(c.last_rect);
            rows.push_back(menu_item_command(c, "project-close", "Close", "", row_opts));
            row_rects.push_back(c.last_rect);
        }
        end_popup(c, begun);
    }
};

TEST(Popup, MenuBarEntryTogglesItsPopup) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Menu_Bar bar;
    auto frame = [&] { ui.frame([&](Context& c) { bar.draw(c); }); };
    ui.move(30, 10);
    frame();
    frame();
    // The press opens it, on the press, and that press does not close it.
    ui.press();
    frame();
    EXPECT_TRUE(bar.entry.has(R::Submit));
    EXPECT_TRUE(bar.begun);
    Window* menu = window_in_root(ui, "File##menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->open);
    EXPECT_TRUE(menu->popup);
    ui.release();
    frame();
    EXPECT_FALSE(bar.entry.has(R::Submit));
    EXPECT_TRUE(menu->open);
    frame();
    EXPECT_TRUE(bar.begun);
    // Rows touch (`Spacing_Y` 0 inside popups) and are as wide as the entry.
    ASSERT_EQ(bar.row_rects.size(), 3u);
    EXPECT_EQ(bar.row_rects[1].y, bar.row_rects[0].y + bar.row_rects[0].h);
    EXPECT_EQ(bar.row_rects[0].w, 120);
    EXPECT_EQ(bar.row_rects[0].h, ui.ctx().style.size(Size_Id::Menu_Item_Height));
    EXPECT_EQ(ui.ctx().style.size(Size_Id::Spacing_Y), default_style().size(Size_Id::Spacing_Y));
    // A second press on the entry closes it.
    ui.press();
    frame();
    EXPECT_FALSE(menu->open);
    EXPECT_FALSE(bar.begun);
    ui.release();
    frame();
    EXPECT_FALSE(bar.begun);
    // Opened again, then a press elsewhere closes it: drawn to the end of that frame, gone in the next.
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_TRUE(menu->open);
    ui.move(300, 250);
    frame();
    ui.press();
    frame();
    EXPECT_TRUE(bar.begun);
    EXPECT_FALSE(menu->open);
    ui.release();
    frame();
    EXPECT_FALSE(bar.begun);
    EXPECT_TRUE(ui.assertions.empty());
}

// A row with a tooltip, chosen in a frame that comes later than the tooltip's delay after the press (a
// slow frame): the tooltip is begun inside the popup after the row closed the chain, and the chain stays
// closed. Its rows' results are taken once.
TEST(Popup, ARowChosenWhileItsTooltipShowsClosesTheMenu) {
    for (const f64 frame_time : {0.02, 1.0}) {
        SCOPED_TRACE(frame_time);
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        Widget_Result entry, row;
        Rect row_rect{};
        bool begun = false;
        int chosen = 0;
        auto frame = [&] {
            ui.frame([&](Context& c) {
                layout_row(c, {Unit(-120)}, {Unit(-20)}, true);
                entry = dropdown_button(c, "View", "", false, {});
                if (entry.has(R::Submit)) toggle_popup(c, "View##menu");
                begun = begin_dropdown_popup(c, "View##menu");
                if (begun) {
                    row = menu_item(c, "Gizmo", {}, {}, row_opts);
                    row_rect = c.last_rect;
                    if (row.has(R::Submit)) ++chosen;
                    tooltip(c, "Shows the gizmo");
                    menu_item(c, "Icons", {}, {}, row_opts);
                }
                end_popup(c, begun);
            });
            ui.advance(frame_time);
        };
        ui.move(30, 10);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        ASSERT_TRUE(begun);
        ui.move(centre(row_rect)[0], centre(row_rect)[1]);
        for (int i = 0; i < 3; ++i) frame();
        ui.press();
        frame();
        ui.release();
        frame();
        EXPECT_EQ(chosen, 1);
        frame();
        EXPECT_FALSE(begun) << "the menu stayed open";
        ui.press();
        frame();
        ui.release();
        frame();
        EXPECT_EQ(chosen, 1);
        EXPECT_TRUE(ui.assertions.empty());
    }
}

TEST(Popup, PressSlideReleasePerformsTheRowsCommandOnce) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    add_shortcut(&ui.ctx().io.shortcuts, "ctrl+shift+s", "project-save");
    add_shortcut(&ui.ctx().io.shortcuts, "f5", "project-save");
    Menu_Bar bar;
    auto frame = [&] { ui.frame([&](Context& c) { bar.draw(c); }); };
    ui.move(30, 10);
    frame();
    frame();
    ui.press();
    frame();
    frame();  // held: the menu is measured
    frame();
    ASSERT_EQ(bar.row_rects.size(), 3u);
    const Rect save = bar.row_rects[1];
    ui.move(centre(save)[0], centre(save)[1]);  // slide down onto "Save" with the button held
    frame();
    frame();
    EXPECT_EQ(ui.ctx().hover_id != 0, true);
    for (const Widget_Result& r : bar.rows) EXPECT_FALSE(r.has(R::Submit));
    // The first binding's text, in `Text_Dim`, on the hovered row.
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim)).size(),
              std::string("Ctrl+Shift+S").size());
    ui.release();
    frame();
    ASSERT_EQ(bar.rows.size(), 3u);
    EXPECT_TRUE(bar.rows[1].has(R::Submit));
    EXPECT_FALSE(bar.rows[0].has(R::Submit) || bar.rows[2].has(R::Submit));
    EXPECT_TRUE(was_command_performed(ui.ctx(), "project-save"));
    EXPECT_FALSE(was_command_performed(ui.ctx(), "project-save"));
    EXPECT_FALSE(was_command_performed(ui.ctx(), "project-open"));
    // Choosing closed the menu.
    frame();
    EXPECT_FALSE(bar.begun);
    frame();
    EXPECT_FALSE(was_command_performed(ui.ctx(), "project-save"));
}

// A popup at (x, 50) with rows "Row A", the sub-menu row "More" and "Row C"; the sub-menu holds two rows.
struct Sub_Menu {
    i32 x = 50;
    bool open_now = false;
    bool parent = false, sub = false;
    Rect more, sub_first;
    void draw(Context& c) {
        if (open_now) open_popup(c, "Menu");
        open_now = false;
        parent = begin_popup(c, "Menu");
        if (parent) {
            label(c, "Row A");
            sub = submenu_item(c, "More", "");
            more = c.last_rect;
            if (sub) {
                label(c, "Inner 1");
                sub_first = c.last_rect;
                label(c, "Inner 2");
            }
            end_popup(c, sub);
            label(c, "Row C");
        } else {
            sub = false;
        }
        end_popup(c, parent);
    }
};

void menu_frame(Ui_Harness& ui, Sub_Menu& m) { ui.frame([&](Context& c) { m.draw(c); }); }

// The menu opened at (50, 50), then the pointer resting on its "More" row, which opens the sub-menu.
void open_sub_menu(Ui_Harness& ui, Sub_Menu& m) {
    ui.move(50, 50);
    m.open_now = true;
    for (int i = 0; i < 3; ++i) menu_frame(ui, m);
    ui.move(m.more.x + 10, m.more.y + 10);
    for (int i = 0; i < 3; ++i) menu_frame(ui, m);
}

TEST(Popup, SubMenuOpensBesideItsRowAndFollowsTheKeepRules) {
    for (const i32 x : {50, 200}) {  // room on the right, then not (x + 2w past the bounds)
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        Sub_Menu m;
        auto frame = [&] { ui.frame([&](Context& c) { m.draw(c); }); };
        ui.move(x, 50);
        m.open_now = true;
        frame();
        frame();
        frame();
        ASSERT_TRUE(m.parent);
        EXPECT_FALSE(m.sub);
        const Rect row = m.more;
        const i32 w = ui.ctx().style.size(Size_Id::Width);
        ASSERT_EQ(row, (Rect{x, 50 + 26, w, 26}));
        // Resting on the row opens the sub-menu beside it, level with the row, d away.
        ui.move(row.x + 10, row.y + 10);
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_TRUE(m.sub);
        // The sub-menu is named by the row's label inside the parent popup.
        push_id_raw(ui.ctx(), get_id(ui.ctx(), ui.window_name));
        push_id_raw(ui.ctx(), get_id(ui.ctx(), "Menu"));
        Window* sub = get_window(ui.ctx(), "More", Widget_Opt::Closed);
        pop_id(ui.ctx());
        pop_id(ui.ctx());
        ASSERT_NE(sub, nullptr);
        ASSERT_TRUE(sub->open);
        const i32 d = ui.ctx().style.size(Size_Id::Divider);
        const bool right = x + 2 * w < 400;
        EXPECT_EQ(right, x == 50);
        EXPECT_EQ(sub->rect.y, row.y);
        EXPECT_EQ(sub->rect.w, w);
        EXPECT_EQ(sub->rect.x, right ? row.x + row.w + d : row.x - sub->rect.w - d) << x;
        EXPECT_EQ(m.sub_first.x, sub->rect.x);
        // Onto the sub-menu: it stays open; a press inside it keeps it and its parent open.
        const Int2 inside = centre(m.sub_first);
        ui.move(inside[0], inside[1]);
        frame();
        frame();
        EXPECT_TRUE(m.sub);
        ui.press();
        frame();
        EXPECT_TRUE(m.sub);
        EXPECT_TRUE(sub->open);
        EXPECT_TRUE(window_in_root(ui, "Menu")->open);
        // A release, even inside the sub-menu, closes it; it opens again only on its row.
        ui.release();
        frame();
        EXPECT_FALSE(sub->open);
        frame();
        frame();
        EXPECT_FALSE(m.sub);
        EXPECT_TRUE(m.parent);
        ui.move(row.x + 10, row.y + 10);
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_TRUE(m.sub);
        // A press in the parent outside the row closes the sub-menu, not the parent.
        ui.move(row.x + 10, row.y - 13);  // on "Row A"
        frame();
        ui.press();
        frame();
        EXPECT_FALSE(sub->open);
        ui.release();
        frame();
        frame();
        EXPECT_FALSE(m.sub);
        EXPECT_TRUE(m.parent);
        EXPECT_TRUE(ui.assertions.empty());
    }
}

// Escape closes an open menu with its sub-menu, even with the pointer resting on the sub-menu's row
// (which keeps it and its parents open otherwise); a popup whose text field has the keyboard keeps
// Escape for the field.
TEST(Popup, EscapeClosesTheMenuAndItsSubMenuButNotWhileAFieldInItHasTheKeyboard) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Sub_Menu m;
    auto frame = [&] { menu_frame(ui, m); };
    open_sub_menu(ui, m);
    ASSERT_TRUE(m.sub);
    ui.tap(Key::Escape);
    frame();
    frame();
    EXPECT_FALSE(m.parent);
    EXPECT_FALSE(m.sub);

    // A popup with a text box that has the keyboard: Escape goes to the box.
    std::string text;
    bool open_now = true, begun = false;
    const u64 box = ui.id("box");
    auto field_frame = [&] {
        ui.frame([&](Context& c) {
            if (open_now) open_popup(c, "Find");
            begun = begin_popup(c, "Find");
            if (begun) {
                textbox_raw(c, box, {60, 60, 150, 24}, &text, "", {});
                if (open_now) {
                    c.active_id = box;
                    c.updated_active = true;
                }
            }
            open_now = false;
            end_popup(c, begun);
        });
    };
    field_frame();
    field_frame();
    ASSERT_TRUE(begun);
    ASSERT_EQ(ui.ctx().active_id, box);
    ui.tap(Key::Escape);
    field_frame();
    field_frame();
    EXPECT_TRUE(begun);
}

TEST(Popup, SubMenuIsRaisedOnlyWhenItWasNotBegun) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Sub_Menu m;
    auto frame = [&] { menu_frame(ui, m); };
    open_sub_menu(ui, m);
    ASSERT_TRUE(m.sub);
    push_id_raw(ui.ctx(), get_id(ui.ctx(), ui.window_name));
    push_id_raw(ui.ctx(), get_id(ui.ctx(), "Menu"));
    Window* sub = get_window(ui.ctx(), "More", Widget_Opt::Closed);
    pop_id(ui.ctx());
    pop_id(ui.ctx());
    ASSERT_NE(sub, nullptr);
    // Another window takes the top layer: a begun sub-menu keeps its layer.
    ui.ctx().top_z_index += 5;
    frame();
    EXPECT_TRUE(m.sub);
    EXPECT_LT(sub->z_index, ui.ctx().top_z_index);
    // Closed by a release and opened again from its row: raised to a new top layer in that frame.
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_FALSE(sub->open);
    const i32 top = ui.ctx().top_z_index;
    frame();
    EXPECT_TRUE(sub->open);
    EXPECT_EQ(sub->z_index, top + 1);
    EXPECT_EQ(ui.ctx().top_z_index, top + 1);
}

TEST(Popup, SeparatorCellAtTwoScales) {
    for (const f64 scale : {1.0, 1.5}) {
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        set_ui_scale(ui.ctx(), scale);
        Rect before, sep, after;
        bool open_now = true;
        for (int i = 0; i < 3; ++i) {
            ui.frame([&](Context& c) {
                if (open_now) open_popup(c, "Sep");
                open_now = false;
                const bool b = begin_popup(c, "Sep");
                if (b) {
                    label(c, "Above");
                    before = c.last_rect;
                    menu_separator(c);
                    sep = c.last_rect;
                    label(c, "Below");
                    after = c.last_rect;
                }
                end_popup(c, b);
            });
        }
        const Style& st = ui.ctx().style;
        const i32 h = i32(round_half_away(6 * scale));
        const i32 d = st.size(Size_Id::Divider);
        EXPECT_EQ(sep, (Rect{before.x, before.y + before.h, before.w, h})) << scale;
        EXPECT_EQ(after, (Rect{before.x, sep.y + h, before.w, st.size(Size_Id::Menu_Item_Height)})) << scale;
        bool cell = false, line = false;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect)) {
            if (p.x != f32(sep.x) || p.w != f32(sep.w)) continue;
            cell |= p.color == st.color(Color_Id::Widget) && p.y == f32(sep.y) && p.h == f32(h);
            line |= p.color == st.color(Color_Id::Dimmer) && p.y == f32(sep.y + (h - d) / 2) && p.h == f32(d);
        }
        EXPECT_TRUE(cell) << scale;
        EXPECT_TRUE(line) << scale;
    }
}

TEST(Popup, DropdownButtonSubmitsOnTheLeftPress) {
    Ui_Harness ui;
    std::vector<Widget_Result> rs;
    auto frame = [&] {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-100)}, {Unit(-22)}, true);
            rs.push_back(dropdown_button(c, "Mode", "", true, {}));
        });
    };
    ui.move(20, 10);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ui.press(Mouse_Button::Right);
    frame();
    ui.release(Mouse_Button::Right);
    frame();
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_TRUE(rs[2].has(R::Submit) && rs[2].has(R::Activated));
    EXPECT_FALSE(rs[3].has(R::Submit));  // not on the release
    EXPECT_TRUE(rs[3].has(R::Click));
    EXPECT_FALSE(rs[4].has(R::Submit));  // not on a right press
}

TEST(Popup, DropdownButtonCornerMaskFirstMatchWins) {
    struct Case {
        Widget_Opts opts;
        u8 mask;
    };
    const Case cases[] = {
        {{}, 15},
        {Widget_Opt::Round_Top_Corners_Only, 3},
        {Widget_Opt::Round_Bottom_Corners_Only, 12},
        {Widget_Opt::Round_Left_Corners_Only, 9},
        {Widget_Opt::Round_Right_Corners_Only, 6},
        {{Widget_Opt::Round_Right_Corners_Only, Widget_Opt::Round_Left_Corners_Only}, 6},
        {{Widget_Opt::Round_Left_Corners_Only, Widget_Opt::Round_Bottom_Corners_Only}, 9},
        {{Widget_Opt::Round_Top_Corners_Only, Widget_Opt::Round_Bottom_Corners_Only}, 12},
        {{Widget_Opt::Round_Top_Corners_Only, Widget_Opt::No_Round_Corners}, 3},
        {{Widget_Opt::Wide_Round_Corners, Widget_Opt::Round_Top_Corners_Only}, 3},
    };
    Ui_Harness ui;
    for (const Case& k : cases) {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-100)}, {Unit(-22)}, true);
            dropdown_button(c, "Mode", "", true, k.opts);
        });
        const Color widget = ui.ctx().style.color(Color_Id::Widget);
        const Decoded_Primitive* bg = nullptr;
        const auto all = widget_test::prims(ui, Prim_Kind::Rect_Rounded);
        const auto plain = widget_test::prims(ui, Prim_Kind::Rect);
        for (const auto& p : all)
            if (p.color == widget) bg = &p;
        const bool no_round = k.opts.has(Widget_Opt::No_Round_Corners);
        if (no_round) {  // radius 0: written as a plain rect
            bool found = false;
            for (const auto& p : plain) found |= p.color == widget;
            EXPECT_TRUE(found) << k.opts.bits;
            continue;
        }
        ASSERT_NE(bg, nullptr) << k.opts.bits;
        EXPECT_EQ(bg->corners, k.mask) << k.opts.bits;
        const Size_Id radius = k.opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2 : Size_Id::Corner_Radius;
        EXPECT_EQ(bg->rounding, renderer::rounding_byte(2.0f * f32(ui.ctx().style.size(radius)) / 22.0f));
    }
}

// A dropdown of three items in a 400 x 300 window, its button at `at`.
struct Dropdown {
    std::vector<std::string_view> items{"Low", "Medium", "High"};
    i64 selected = 0;
    std::string_view outside;  // shown for a selection outside the list
    Rect at{20, 20, 120, 22};
    Widget_Result result;
    Rect button;
    std::vector<Rect> rows;
    void draw(Context& c) {
        layout_queue_rect(c, at);
        result = dropdown(c, "Quality", &selected, items, {}, outside);
        button = at;
    }
};

Window* dropdown_window(Ui_Harness& ui, std::string_view label) {
    push_id_raw(ui.ctx(), get_id(ui.ctx(), ui.window_name));
    push_id_raw(ui.ctx(), get_id(ui.ctx(), label));
    Window* w = get_window(ui.ctx(), "#dropdown", Widget_Opt::Closed);
    pop_id(ui.ctx());
    pop_id(ui.ctx());
    return w;
}

TEST(Dropdown, SubmitAndChangeOnChoosing) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Dropdown dd;
    auto frame = [&] { ui.frame([&](Context& c) { dd.draw(c); }); };
    const i32 mh = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    const i32 d = ui.ctx().style.size(Size_Id::Divider);
    auto open = [&] {
        ui.move(30, 30);
        frame();
        frame();
        ui.press();
        frame();
        EXPECT_TRUE(dd.result.empty());
        Window* w = dropdown_window(ui, "Quality");
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->open);  // opened on the press
        ui.release();
        frame();
        frame();
    };
    auto choose = [&](int i) {
        const i32 y = 20 + 22 + d + i * mh + mh / 2;
        ui.move(40, y);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        return dd.result;
    };
    open();
    EXPECT_EQ(dropdown_window(ui, "Quality")->rect, (Rect{20, 20 + 22 + d, 120, 3 * mh}));
    const Widget_Result other = choose(2);
    EXPECT_EQ(other, (R{u16(u16(R::Submit) | u16(R::Change))}));
    EXPECT_EQ(dd.selected, 2);
    EXPECT_FALSE(dropdown_window(ui, "Quality")->open);
    frame();
    EXPECT_TRUE(dd.result.empty());
    open();
    const Widget_Result same = choose(2);
    EXPECT_EQ(same, (R{u16(R::Submit)}));
    EXPECT_EQ(dd.selected, 2);
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Dropdown, ArrowKeysWrapWithoutAResultAndTheKeyboardHighlight) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Dropdown dd;
    auto frame = [&] { ui.frame([&](Context& c) { dd.draw(c); }); };
    auto highlights = [&] {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
            if (p.color == ui.ctx().style.color(Color_Id::Widget_Highlight)) out.push_back(p);
        return out;
    };
    ui.move(30, 30);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    ui.advance(0.1);
    frame();
    frame();
    EXPECT_TRUE(highlights().empty());  // the mouse was used last
    ui.advance(0.1);
    ui.tap(Key::Up);  // on the first item: wraps to the last
    frame();
    EXPECT_EQ(dd.selected, 2);
    EXPECT_TRUE(dd.result.empty());
    frame();
    const auto h = highlights();
    ASSERT_EQ(h.size(), 1u);  // the selected row, after the keyboard
    const i32 mh = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    const i32 d = ui.ctx().style.size(Size_Id::Divider);
    EXPECT_EQ(h[0].y, f32(20 + 22 + d + 2 * mh));
    EXPECT_EQ(h[0].w, 120.0f);
    ui.tap(Key::Down);  // past the last: back to the first
    frame();
    EXPECT_EQ(dd.selected, 0);
    EXPECT_TRUE(dd.result.empty());
    // Both at once, or with a modifier: no step.
    ui.key_press(Key::Up);
    ui.key_press(Key::Down);
    frame();
    ui.key_release(Key::Up);
    ui.key_release(Key::Down);
    EXPECT_EQ(dd.selected, 0);
    ui.key_press(Key::Left_Shift);
    ui.tap(Key::Down);
    frame();
    ui.key_release(Key::Left_Shift);
    frame();
    EXPECT_EQ(dd.selected, 0);
    // A closed dropdown ignores the keys.
    ui.move(390, 290);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ui.tap(Key::Down);
    frame();
    EXPECT_EQ(dd.selected, 0);
}

TEST(Dropdown, EmptyListAndSelectionOutsideTheList) {
    struct Case {
        std::vector<std::string_view> items;
        i64 selected;
        Key key;
        i64 after;
        std::string_view outside = {};  // the caller's text for a selection outside the list
    };
    const Case cases[] = {
        {{}, 0, Key::Down, 0},
        {{}, -3, Key::Up, -3},
        {{"A", "B", "C"}, 57, Key::Down, 0},
        {{"A", "B", "C"}, 57, Key::Up, 2},
        {{"A", "B", "C"}, -1, Key::Down, 0},
        {{"A", "B", "C"}, -1, Key::Up, 2},
        {{}, 0, Key::Down, 0, "null"},
        {{"A", "B"}, 2, Key::Up, 1, "null"},
    };
    for (const Case& k : cases) {
        Ui_Harness u({400, 300});
        u.window_rect = {0, 0, 400, 300};
        const Color text = u.ctx().style.color(Color_Id::Text);
        Dropdown dd;
        dd.items = k.items;
        dd.selected = k.selected;
        dd.outside = k.outside;
        auto frame = [&] { u.frame([&](Context& c) { dd.draw(c); }); };
        u.move(30, 30);
        frame();
        frame();
        // The button shows the caller's text, by default none.
        EXPECT_EQ(widget_test::glyphs_in(u, text).size(), k.outside.size()) << k.selected;
        u.press();
        frame();
        u.release();
        u.advance(0.1);
        frame();
        u.tap(k.key);
        frame();
        EXPECT_EQ(dd.selected, k.after) << k.items.size() << " " << k.selected;
        EXPECT_TRUE(dd.result.empty());
        EXPECT_TRUE(u.assertions.empty());
    }
}

TEST(Dropdown, PopupBelowOrFlippedAboveItsButton) {
    // Three rows of 26 and a 1-pixel divider: 78 pixels of popup.
    struct Case {
        Int2 window;
        i32 button_y;
        i32 want_y;  // once the popup's height is known
    };
    const Case cases[] = {
        {{400, 300}, 20, 43},    // room below: 20 + 22 + 1
        {{400, 300}, 199, 222},  // 222 + 78 = 300: still fits below
        {{400, 300}, 200, 121},  // 223 + 78 > 300: above, 200 - 78 - 1
        {{400, 300}, 250, 171},  // above
        {{400, 100}, 40, 0},     // above, but never past the top of the bounds
    };
    for (const Case& k : cases) {
        Ui_Harness ui(k.window);
        ui.window_rect = {0, 0, k.window[0], k.window[1]};
        Dropdown dd;
        dd.at = {20, k.button_y, 120, 22};
        auto frame = [&] { ui.frame([&](Context& c) { dd.draw(c); }); };
        ui.move(30, k.button_y + 5);
        frame();
        frame();
        ui.press();
        frame();
        Window* w = dropdown_window(ui, "Quality");
        ASSERT_NE(w, nullptr);
        // The frame it opens in: height 0, so below the button.
        EXPECT_EQ(w->rect.y, k.button_y + 22 + 1);
        ui.release();
        frame();
        frame();
        ASSERT_EQ(w->rect.h, 78);
        EXPECT_EQ(w->rect.y, k.want_y) << k.button_y;
        EXPECT_EQ(w->rect.x, 20);
    }
}

}  // namespace
