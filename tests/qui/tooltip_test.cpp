// The shared tooltip window driven through the headless harness: the 0.45 s delay measured from the
// start of the hover, no tooltip on an active widget unless forced, placement above, below, beside and
// flipped with the tail pointing at the widget, the 200/400-unit columns and the fitted short message,
// Ctrl+Shift+C copying the message, and the style overrides popped again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/renderer/font.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

Window* tooltip_window(Ui_Harness& ui) { return widget_test::window_in_root(ui, "#tooltip"); }

// A button at `at` followed by its tooltip; `shown` is what `begin_tooltip` decided.
struct Tip {
    Rect at{150, 150, 100, 22};
    std::string message = "Resets the view";
    std::string icon;
    bool force = false, beside = false;
    // A width of 0 means no given rect: `draw` then goes through `tooltip`. Any other width makes
    // it call `begin_tooltip` and `end_tooltip` itself.
    Rect given{};
    bool shown = false;
    void draw(Context& c) {
        // The queued rect is taken by the button that follows, which places it exactly at `at`.
        layout_queue_rect(c, at);
        button(c, "Reset view", "", {});
        if (given.w != 0) {
            shown = begin_tooltip(c, given, force, beside);
            if (shown) label(c, message);
            // Called even when `shown` is false; the pair is closed with the result that
            // `begin_tooltip` gave.
            end_tooltip(c, given, shown);
            return;
        }
        tooltip(c, message, icon, force, beside);
        const auto it = c.window_state.find(get_id(c, "#tooltip"));
        // This path uses no result from `tooltip`, so the decision is read from the window state.
        // The frame check matters because an entry can remain from an earlier frame; existing and
        // open is not enough.
        shown = it != c.window_state.end() && it->second->open && it->second->last_update_frame == c.current_frame;
        // Checked on each draw that takes this path, shown or hidden, so a style override left on
        // a stack fails whichever test drew it.
        EXPECT_TRUE(c.size_stack.empty() && c.color_stack.empty() && c.font_stack.empty());
    }
};

TEST(Tooltip, ShownAfterTheHoverDelay) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Tip t;
    auto frame = [&] { ui.frame([&](Context& c) { t.draw(c); }); };
    ui.move(160, 160);
    frame();  // the hover window
    frame();  // the hover begins: its time is this frame's
    EXPECT_FALSE(t.shown);
    const f64 hover_start = ui.ctx().hover_in_time;
    EXPECT_EQ(hover_start, ui.ctx().current_time);
    // Time is set from the recorded hover start, not advanced step by step, so the two probes fall
    // 0.01 s on either side of the 0.45 s delay.
    ui.time = hover_start + 0.44;
    frame();
    EXPECT_FALSE(t.shown);
    ui.time = hover_start + 0.46;
    frame();
    EXPECT_TRUE(t.shown);
    Window* w = tooltip_window(ui);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->z_index, tooltip_z_index);
    EXPECT_TRUE(w->open);
    // Leaving the widget closes it.
    ui.move(10, 290);
    // The window object outlives the tooltip: `w` from the earlier frame is still read below, now
    // with `open` false.
    frame();
    EXPECT_FALSE(t.shown);
    EXPECT_FALSE(w->open);
}

TEST(Tooltip, NotWhileActiveUnlessForced) {
    for (const bool force : {false, true}) {
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        Tip t;
        t.force = force;
        auto frame = [&] { ui.frame([&](Context& c) { t.draw(c); }); };
        ui.move(160, 160);
        frame();
        frame();
        // The pointer is over the button, so the press makes it the active widget for the frames
        // that follow.
        ui.press();
        frame();
        // One step of 0.5 s already exceeds the 0.45 s delay, so a tooltip that stays hidden here
        // is held back by the active button and not by the delay.
        for (int i = 0; i < 3; ++i) {
            ui.advance(0.5);
            frame();
            EXPECT_EQ(t.shown, force);
        }
        ui.release();
        frame();
    }
}

TEST(Tooltip, ForceShowsAtOnceWithoutHover) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    Tip t;
    t.force = true;
    // The point (10, 290) lies outside the button, which spans 150 to 250 across and 150 to 172
    // down. With a single frame drawn, neither hover nor elapsed time can explain the tooltip.
    ui.move(10, 290);
    ui.frame([&](Context& c) { t.draw(c); });
    EXPECT_TRUE(t.shown);
}

// The tail marker is the icon "keyframe_active" drawn centred on a point of the tooltip's edge.
TEST(Tooltip, PlacementAndTailTable) {
    // Names the tooltip's own edge that carries the marker, which is opposite to the side it was
    // placed on: a tooltip above the widget has its tail at the Bottom.
    enum Tail { Top, Bottom, Left, Right };
    struct Case {
        const char* name;
        Rect at;
        bool beside;
        Rect given;
        Tail tail;
    };
    // Two rows force a flip. The button at y 5 has no room above it, so the tooltip goes below;
    // the one ending at x 390 leaves 10 of the 400 pixels to its right, so the tooltip goes to its
    // left.
    const Case cases[] = {
        {"above", {150, 150, 100, 22}, false, {}, Bottom},
        {"below at the top edge", {150, 5, 100, 22}, false, {}, Top},
        {"beside", {50, 100, 100, 22}, true, {}, Left},
        {"beside at the right edge", {330, 100, 60, 22}, true, {}, Right},
        {"at a given rect", {150, 150, 100, 22}, false, {20, 200, 90, 30}, Bottom},
        {"at a given rect, beside", {150, 150, 100, 22}, true, {20, 200, 90, 30}, Left},
    };
    for (const Case& k : cases) {
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        widget_test::fake_icons(ui.ctx(), {"keyframe_active"}, 8);
        Tip t;
        t.at = k.at;
        t.beside = k.beside;
        t.force = true;
        t.given = k.given;
        // Several frames are drawn before measuring because the expected position depends on the
        // window's own size, which must have settled.
        for (int i = 0; i < 4; ++i) ui.frame([&](Context& c) { t.draw(c); });
        ASSERT_TRUE(t.shown) << k.name;
        const Window* w = tooltip_window(ui);
        ASSERT_NE(w, nullptr);
        const Rect r = w->rect;
        ASSERT_GT(r.w, 0) << k.name;
        const i32 gap = 2 + ui.ctx().style.size(Size_Id::Padding_Y);
        const Rect a = k.at;
        Int2 want;
        // A given rect supplies the origin as it is, without gap or centring. Otherwise the
        // tooltip is centred on the widget along one axis and set off by `gap` along the other;
        // for "beside", x is 50 + 100 + gap.
        if (k.given.w != 0) want = {k.given.x, k.given.y};
        else if (k.tail == Left) want = {a.x + a.w + gap, a.y + (a.h - r.h) / 2};
        else if (k.tail == Right) want = {a.x - gap - r.w, a.y + (a.h - r.h) / 2};
        else if (k.tail == Bottom) want = {a.x + (a.w - r.w) / 2, a.y - r.h - gap};
        else want = {a.x + (a.w - r.w) / 2, a.y + a.h + gap};
        EXPECT_EQ(r.x, want[0]) << k.name;
        EXPECT_EQ(r.y, want[1]) << k.name;
        // Where the tail's marker sits tells the option: the middle of the edge facing the widget.
        const auto icons = widget_test::icon_prims(ui);
        ASSERT_EQ(icons.size(), 1u) << k.name;
        // The primitive holds the icon's top left corner, so half of the 8-pixel fake icon is
        // added to get its centre.
        const Int2 mark{i32(icons[0].x) + 4, i32(icons[0].y) + 4};
        // The marker is placed on the rect as it stood before sizing: a given rect's own size.
        const Rect e = k.given.w != 0 ? k.given : r;
        // The marker's centre lies one pixel inside the edge. For the given rect {20, 200, 90, 30}
        // that is (65, 229) with a Bottom tail and (21, 215) with a Left one.
        const i32 p = 1;
        Int2 edge;
        switch (k.tail) {
        case Top: edge = {e.x + e.w / 2, e.y + p}; break;
        case Bottom: edge = {e.x + e.w / 2, e.y + e.h - p}; break;
        case Left: edge = {e.x + p, e.y + e.h / 2}; break;
        case Right: edge = {e.x + e.w - p, e.y + e.h / 2}; break;
        }
        EXPECT_EQ(mark, edge) << k.name;
    }
}

TEST(Tooltip, ColumnsOf200And400UnitsAndTheFittedShortMessage) {
    std::string m380;
    while (m380.size() < 380) m380 += "word ";
    // 76 repeats of the five characters in "word " make exactly 380, the longest message that
    // still gets the 200-unit column; one more character moves it to 400.
    m380.resize(380);
    const std::string m381 = m380 + "x";
    const std::string short_message = "Short tip";
    struct Size {
        i32 w = 0, h = 0;
    };
    // Sizes are compared as differences between messages, so the padding around the text cancels
    // out and need not be known here.
    auto measure = [](const std::string& message) {
        Ui_Harness ui({800, 600});
        Tip t;
        t.force = true;
        t.message = message;
        t.at = {300, 500, 100, 22};
        for (int i = 0; i < 3; ++i) ui.frame([&](Context& c) { t.draw(c); });
        const Window* w = tooltip_window(ui);
        return w ? Size{w->rect.w, w->rect.h} : Size{};
    };
    const Size s380 = measure(m380), s381 = measure(m381), s_short = measure(short_message);
    // Draws nothing; it supplies the font and style from which the expected sizes are computed.
    Ui_Harness ui;
    Font& small = *ui.ctx().style.font(Font_Id::Font_Small_Bold);
    EXPECT_EQ(s381.w - s380.w, 200);
    // The short tooltip is as wide as its text and the 380-character one is 200 wide, both plus
    // the same padding.
    EXPECT_EQ(s_short.w - s380.w, renderer::text_width(short_message, small) - 200);
    // The long one wraps at 200 pixels in the tooltip's font; the short one stays on one line, inside the
    // 16-unit row.
    const i64 lines = common::format_to_lines(small, m380, 200).len;
    ASSERT_GT(lines, 1);
    const i32 lh = i32(std::trunc(f64(small.character_height) * ui.ctx().style.line_height));
    // The short message takes one row of at least 16 units, the wrapped one `lines` rows of `lh`.
    // With a line height of 14 and 5 lines, for example, the difference would be 70 - 16 = 54.
    EXPECT_EQ(s380.h - s_short.h, i32(lines) * lh - std::max(16, lh));
}

// Shared by the whole file since `record_copy` ignores its context pointer, so it has to be
// cleared before each case.
std::vector<std::string> copied;
void record_copy(void*, std::string_view text) { copied.emplace_back(text); }

TEST(Tooltip, CtrlShiftCCopiesTheMessage) {
    struct Case {
        std::vector<Key> modifiers;
        bool copies;
    };
    // The modifiers must match exactly: adding Alt blocks the copy just as leaving out Shift does.
    const Case cases[] = {
        {{Key::Left_Ctrl, Key::Left_Shift}, true},
        {{Key::Left_Ctrl, Key::Left_Alt, Key::Left_Shift}, false},
        {{Key::Left_Ctrl}, false},
    };
    for (const Case& k : cases) {
        Ui_Harness ui({400, 300});
        ui.window_rect = {0, 0, 400, 300};
        ui.ctx().io.set_clipboard = record_copy;
        copied.clear();
        Tip t;
        t.force = true;
        // An icon is set so that the comparison below also proves its name stays out of the copied
        // text.
        t.icon = "help";
        t.message = "Copy me, not the icon";
        // Draws the tooltip once before the keys arrive; the frame after them is the one that
        // handles the shortcut.
        ui.frame([&](Context& c) { t.draw(c); });
        for (Key m : k.modifiers) ui.key_press(m);
        ui.tap(Key::C);
        ui.frame([&](Context& c) { t.draw(c); });
        ASSERT_TRUE(t.shown);
        if (k.copies) {
            // Comparing with a one-element list also catches a message copied twice.
            EXPECT_EQ(copied, std::vector<std::string>{t.message});
        } else {
            EXPECT_TRUE(copied.empty());
        }
    }
}

TEST(Tooltip, OverridesAreRestoredAfterwards) {
    Ui_Harness ui({400, 300});
    ui.window_rect = {0, 0, 400, 300};
    // A copy, not a reference, because the live style is changed while the tooltip is open.
    const Style before = ui.ctx().style;
    Tip t;
    t.force = true;
    Color background_inside{};
    Font* font_inside = nullptr;
    i32 padding_inside = 0;
    ui.frame([&](Context& c) {
        layout_queue_rect(c, t.at);
        button(c, "Reset view", "", {});
        // Calls the pair directly instead of using `Tip::draw`, since the overrides can be
        // observed only between begin and end.
        const bool b = begin_tooltip(c, {}, true, false);
        ASSERT_TRUE(b);
        background_inside = c.style.color(Color_Id::Background);
        font_inside = c.style.font(Font_Id::Font_Bold);
        padding_inside = c.style.size(Size_Id::Content_Padding_X);
        end_tooltip(c, {}, b);
    });
    // Inside the tooltip the general style entries carry the tooltip's values, so widgets drawn
    // there pick them up without knowing where they are.
    EXPECT_EQ(background_inside, before.color(Color_Id::Tooltip_Background));
    EXPECT_EQ(font_inside, before.font(Font_Id::Font_Small_Bold));
    EXPECT_EQ(padding_inside, before.size(Size_Id::Padding_X));
    const Style& after = ui.ctx().style;
    EXPECT_EQ(after.color(Color_Id::Background), before.color(Color_Id::Background));
    EXPECT_EQ(after.font(Font_Id::Font), before.font(Font_Id::Font));
    EXPECT_EQ(after.font(Font_Id::Font_Bold), before.font(Font_Id::Font_Bold));
    EXPECT_EQ(after.size(Size_Id::Content_Padding_X), before.size(Size_Id::Content_Padding_X));
    EXPECT_EQ(after.size(Size_Id::Content_Padding_Y), before.size(Size_Id::Content_Padding_Y));
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace
