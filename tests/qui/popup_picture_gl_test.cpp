// Pictures of the basic widgets for review, drawn by the headless harness through the "gl" back end with
// the built-in icon set baked for real: a menu bar with an open menu, a sub-menu and separators, an open
// dropdown with the keyboard highlight, a tooltip with its tail, and buttons and checkboxes in their
// normal, hovered, pressed and disabled states. Saved under <build>/test_output/ui_harness and sampled
// at a few pixels with a tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/button.h"
#include "qui/icons.h"
#include "qui/popup.h"
#include "qui/shortcuts.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "picture_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

constexpr Widget_Opts row_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

class Popup_Picture : public picture_test::Widget_Picture {};

TEST_F(Popup_Picture, MenuBarWithAnOpenMenuSubMenuAndSeparators) {
    if (!start({360, 220})) GTEST_SKIP() << ui->gl_skip_reason;
    add_shortcut(&ui->ctx().io.shortcuts, "ctrl+s", "project-save");
    Rect recent{}, file{}, edit{};
    auto body = [&](Context& c) {
        layout_row(c, {Unit(-60), Unit(-60)}, {Unit(-24)}, true);
        const Widget_Result f = dropdown_button(c, "File", "", false, Widget_Opt::No_Round_Corners);
        file = c.last_rect;
        if (f.has(Widget_Result::Submit)) toggle_popup(c, "File##menu");
        const bool menu = begin_dropdown_popup(c, "File##menu");
        if (menu) {
            layout_row(c, {Unit(-150)}, {}, true);
            menu_item_command(c, "project-open", "Open...", "", row_opts);
            menu_item_command(c, "project-save", "Save", "", row_opts);
            menu_separator(c);
            const bool sub = submenu_item(c, "Recent", "");
            recent = c.last_rect;
            if (sub) {
                menu_item_command(c, "recent-1", "valley.terrain", "", row_opts);
                menu_item_command(c, "recent-2", "dunes.terrain", "", row_opts);
            }
            end_popup(c, sub);
            menu_separator(c);
            menu_item_command(c, "app-quit", "Quit", "", row_opts);
        }
        end_popup(c, menu);
        dropdown_button(c, "Edit", "", false, Widget_Opt::No_Round_Corners);
        edit = c.last_rect;
    };
    ui->move(20, 10);
    frame(body);
    frame(body);
    ui->press();
    frame(body);
    ui->release();
    frame(body);
    frame(body);
    ASSERT_GT(recent.w, 0);
    ui->move(recent.x + 20, recent.y + recent.h / 2);
    for (int i = 0; i < 5; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("widgets_menu_bar"));
    // The sub-menu lies right of the menu, level with its row; the hovered row is lighter than another.
    const std::array<int, 3> background = rgb(300, 200);
    EXPECT_GT(distance(rgb(recent.x + recent.w + 40, recent.y + 13), background), 10);
    EXPECT_GT(distance(rgb(recent.x + 100, recent.y + 4), rgb(recent.x + 100, file.y + file.h + 10)), 2);
    EXPECT_GT(edit.x, file.x);
}

TEST_F(Popup_Picture, OpenDropdownWithTheKeyboardHighlight) {
    if (!start({240, 160})) GTEST_SKIP() << ui->gl_skip_reason;
    const std::vector<std::string_view> items{"Draft", "Normal", "High", "Ultra"};
    i64 selected = 1;
    auto body = [&](Context& c) {
        layout_queue_rect(c, {20, 10, 140, 22});
        dropdown(c, "Quality", &selected, items, {});
    };
    ui->move(40, 20);
    frame(body);
    frame(body);
    ui->press();
    frame(body);
    ui->release();
    ui->advance(0.1);
    frame(body);
    ui->move(200, 150);  // away from the rows, so only the keyboard marks one
    frame(body);
    ui->advance(0.1);
    ui->tap(Key::Down);
    frame(body);
    frame(body);
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(ui->save_png("widgets_dropdown_keyboard"));
    const i32 mh = ui->ctx().style.size(Size_Id::Menu_Item_Height);
    const i32 top = 10 + 22 + ui->ctx().style.size(Size_Id::Divider);
    // The highlighted third row is lighter than the second at the same x.
    const std::array<int, 3> plain = rgb(150, top + mh + mh / 2);
    const std::array<int, 3> marked = rgb(150, top + 2 * mh + mh / 2);
    EXPECT_GT(marked[0] + marked[1] + marked[2], plain[0] + plain[1] + plain[2] + 6);
}

TEST_F(Popup_Picture, TooltipWithItsTail) {
    if (!start({240, 120})) GTEST_SKIP() << ui->gl_skip_reason;
    auto body = [&](Context& c) {
        layout_queue_rect(c, {70, 80, 100, 24});
        button(c, "Reset view", "", {});
        tooltip(c, "Puts the camera back where it started", "", true, false);
    };
    ui->move(5, 5);
    for (int i = 0; i < 4; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("widgets_tooltip"));
    // The tooltip's black background above the button, its tail between the two.
    Window* w = nullptr;
    for (auto& [id, win] : ui->ctx().window_state)
        if (win->z_index == tooltip_z_index) w = win;
    ASSERT_NE(w, nullptr);
    const Rect r = w->rect;
    EXPECT_LT(r.y + r.h, 80);
    EXPECT_LT(distance(rgb(r.x + 3, r.y + r.h / 2), {0, 0, 0}), 12);
    EXPECT_LT(distance(rgb(r.x + r.w / 2, r.y + r.h + 1), {0, 0, 0}), 40);  // the tail below the body
}

TEST_F(Popup_Picture, ButtonsAndCheckboxesInTheirStates) {
    if (!start({360, 100})) GTEST_SKIP() << ui->gl_skip_reason;
    bool on = true, off1 = false, off2 = false, locked = true;
    auto body = [&](Context& c) {
        layout_row(c, {Unit(-80), Unit(-80), Unit(-80), Unit(-80)}, {Unit(-26)}, true);
        button(c, "Normal", "", {});
        button(c, "Hovered", "", {});
        button(c, "Pressed", "", Widget_Opt::Hand_Cursor);
        button(c, "Disabled", "", Widget_Opt::No_Interact);
        checkbox(c, "On", &on, {});
        checkbox(c, "Hovered", &off1, {});
        checkbox(c, "Pressed", &off2, {});
        checkbox(c, "Disabled", &locked, Widget_Opt::No_Interact);
    };
    const i32 sx = ui->ctx().style.size(Size_Id::Spacing_X);
    const i32 sy = ui->ctx().style.size(Size_Id::Spacing_Y);
    // The hovered pair first.
    ui->move(80 + sx + 40, 13);
    for (int i = 0; i < 3; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("widgets_buttons_hovered"));
    const std::array<int, 3> normal = rgb(40, 3), hovered = rgb(80 + sx + 40, 3);
    EXPECT_GT(hovered[0] + hovered[1] + hovered[2], normal[0] + normal[1] + normal[2]);  // the white overlay
    // Then the pressed pair: a ripple from the press point over the button.
    const i32 px = 2 * (80 + sx) + 20;
    ui->move(px, 13);
    frame(body);
    frame(body);
    ui->press();
    frame(body);
    ui->advance(0.1);
    frame(body);
    EXPECT_TRUE(ui->save_png("widgets_buttons_pressed"));
    const std::array<int, 3> pressed = rgb(px + 2, 13);
    EXPECT_GT(pressed[0] + pressed[1] + pressed[2], normal[0] + normal[1] + normal[2]);
    ui->release();
    frame(body);
    // The checkbox that is on is drawn in `Accent`; the disabled one that is on is not.
    const i32 cy = 26 + sy + 13;
    const Color accent = ui->ctx().style.color(Color_Id::Accent);
    auto accent_near = [&](int x0) {
        int best = 1000;
        for (int x = x0; x < x0 + 16; ++x)
            for (int y = cy - 6; y <= cy + 6; ++y) best = std::min(best, distance(rgb(x, y), {accent.r, accent.g, accent.b}));
        return best;
    };
    // The checkbox held down by the pointer: its empty box turns `Accent` too.
    ui->move(2 * (80 + sx) + 6, cy);
    frame(body);
    frame(body);
    ui->press();
    frame(body);
    EXPECT_TRUE(ui->save_png("widgets_checkboxes"));
    EXPECT_LT(accent_near(0), 30);
    EXPECT_GT(accent_near(80 + sx), 30);           // off and not hovered: `Icon1`
    EXPECT_LT(accent_near(2 * (80 + sx)), 30);     // off but pressed
    EXPECT_GT(accent_near(3 * (80 + sx)), 30);     // on but disabled: dimmed
    ui->release();
    frame(body);
    EXPECT_TRUE(off2);
}

}  // namespace
