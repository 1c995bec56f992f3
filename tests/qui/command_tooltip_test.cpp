// The tooltip of a command's button: the command's label (given, or the registered one) and its first
// key stroke in a tinted chip, the chip drawn even when no key stroke is bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qui/button.h"
#include "qui/command_tooltip.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

struct Tip {
    Ui_Harness ui{{400, 300}};
    std::string command = "save_project";
    std::string label;
    void frame() {
        ui.frame([&](Context& c) {
            layout_queue_rect(c, {150, 150, 100, 22});
            button(c, "Save", "", {});
            command_tooltip(c, command, label);
            EXPECT_TRUE(c.size_stack.empty() && c.color_stack.empty() && c.font_stack.empty());
        });
    }
    // Hover the button past the delay.
    void show() {
        ui.move(160, 160);
        frame();
        frame();
        ui.time = ui.ctx().hover_in_time + 0.5;
        frame();
        frame();
    }
    Color chip_color() {
        Color c = ui.ctx().style.color(Color_Id::Text);
        c.a = u8(std::trunc(f64(c.a) * 0.1));
        return c;
    }
    std::vector<Decoded_Primitive> chips() {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded))
            if (p.color == chip_color()) out.push_back(p);
        return out;
    }
    usize text_glyphs() { return widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).size(); }
};

TEST(Command_Tooltip, LabelAndShortcutChip) {
    Tip t;
    add_shortcut(&t.ui.ctx().io.shortcuts, "ctrl+s", "save_project");
    add_shortcut(&t.ui.ctx().io.shortcuts, "ctrl+shift+s", "save_project");
    t.label = "Save the project";
    t.frame();
    EXPECT_TRUE(t.chips().empty());
    const usize button_only = t.text_glyphs();
    t.show();
    const auto chips = t.chips();
    ASSERT_EQ(chips.size(), 1u);
    // The chip surrounds the shortcut's cell (its text plus 2 x 2 padding) by 3 units on each side.
    Font& f = *t.ui.ctx().style.font(Font_Id::Font_Small_Bold);
    EXPECT_EQ(chips[0].w, f32(renderer::text_width("Ctrl+S", f) + 4 + 6));
    // "Save the project" and "Ctrl+S" besides the button's text (every character is a quad).
    EXPECT_EQ(t.text_glyphs() - button_only, 16u + 6u);
}

TEST(Command_Tooltip, RegisteredLabelAndEmptyChipWithoutShortcut) {
    Tip t;
    t.show();
    const auto chips = t.chips();
    ASSERT_EQ(chips.size(), 1u);  // drawn around an empty text
    EXPECT_EQ(chips[0].w, f32(4 + 6));
    // The command's name made readable: "Save Project".
    t.frame();
    const usize with_tip = t.text_glyphs();
    EXPECT_EQ(with_tip, 4u + 12u);
}

}  // namespace
