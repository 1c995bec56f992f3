// Buttons, checkboxes, section titles and labels driven frame by frame through the headless harness:
// result bits over press, hold and release, the background's corners and rounding, the control frame's
// hover overlay and press ripple, the checkbox icon and its tint per state, and the cells the labels take.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/renderer/font.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;
using widget_test::prims;
using R = Widget_Result;

constexpr Rect cell{0, 0, 100, 24};  // the first cell of the row every test sets

void row(Context& c) { layout_row(c, {Unit(cell.w)}, {Unit(cell.h)}, true); }

// The result bits of one frame of the widget, drawn in the first cell.
template <class F>
Widget_Result frame(Ui_Harness& ui, F&& widget) {
    Widget_Result r;
    ui.frame([&](Context& c) {
        row(c);
        r = widget(c);
    });
    return r;
}

// Hover (two frames), press, hold while moving, release, one more frame: the result of each.
template <class F>
std::vector<Widget_Result> click_sequence(Ui_Harness& ui, F&& widget) {
    std::vector<Widget_Result> out;
    ui.move(40, 10);
    out.push_back(frame(ui, widget));
    out.push_back(frame(ui, widget));
    ui.press();
    out.push_back(frame(ui, widget));
    ui.move(50, 12);  // past the drag protection, still on the widget
    out.push_back(frame(ui, widget));
    ui.release();
    out.push_back(frame(ui, widget));
    out.push_back(frame(ui, widget));
    return out;
}

TEST(Button, SubmitExactlyWithClickOverPressHoldAndRelease) {
    Ui_Harness ui;
    const auto rs = click_sequence(ui, [](Context& c) { return button(c, "Apply", "", {}); });
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_TRUE(rs[0].empty());  // the first frame only learns the hover window
    EXPECT_EQ(rs[1], (R{u16(R::Hover_Began)}));
    EXPECT_TRUE(rs[2].has(R::Activated));
    EXPECT_TRUE(rs[3].has(R::Held));
    EXPECT_TRUE(rs[4].has(R::Click) && rs[4].has(R::Deactivated));
    for (usize i = 0; i < rs.size(); ++i) {
        EXPECT_EQ(rs[i].has(R::Submit), rs[i].has(R::Click)) << "frame " << i;
        EXPECT_FALSE(rs[i].has(R::Change)) << "frame " << i;
    }
    // Pressed on the button, released elsewhere: no click, no submit.
    ui.press();
    frame(ui, [](Context& c) { return button(c, "Apply", "", {}); });
    ui.move(300, 300);
    ui.release();
    const Widget_Result away = frame(ui, [](Context& c) { return button(c, "Apply", "", {}); });
    EXPECT_FALSE(away.has(R::Click) || away.has(R::Submit));
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Button, NoInteractNeverSubmits) {
    Ui_Harness ui;
    const auto rs = click_sequence(ui, [](Context& c) { return button(c, "Apply", "", Widget_Opt::No_Interact); });
    for (usize i = 0; i < rs.size(); ++i) EXPECT_TRUE(rs[i].empty()) << "frame " << i << " bits " << rs[i].bits;
}

TEST(Button, LabelRulesNameTheWidget) {
    Ui_Harness ui;
    // The text before "###" is shown; only the part after it names the widget, under the window's seed.
    ui.move(40, 10);
    for (int i = 0; i < 2; ++i) frame(ui, [&](Context& c) { return button(c, "Save###save-button", "", {}); });
    EXPECT_EQ(ui.ctx().hover_id, ui.id("save-button"));
    EXPECT_EQ(ui.ctx().hover_id, ui.id("Other text###save-button"));
    EXPECT_EQ(label_text("Save###save-button"), "Save");
}

TEST(Button, BackgroundCornersAndRounding) {
    struct Case {
        Widget_Opts opts;
        u8 corners;  // 0: a plain rect (no rounding)
        Size_Id radius;
    };
    const Case cases[] = {
        {{}, 15, Size_Id::Corner_Radius},
        {Widget_Opt::Wide_Round_Corners, 15, Size_Id::Corner_Radius2},
        {Widget_Opt::Round_Top_Corners_Only, 3, Size_Id::Corner_Radius},
        {Widget_Opt::Round_Bottom_Corners_Only, 12, Size_Id::Corner_Radius},
        {Widget_Opt::Round_Left_Corners_Only, 9, Size_Id::Corner_Radius},
        {Widget_Opt::Round_Right_Corners_Only, 6, Size_Id::Corner_Radius},
        // Right over Left over Bottom over Top.
        {{Widget_Opt::Round_Top_Corners_Only, Widget_Opt::Round_Right_Corners_Only}, 6, Size_Id::Corner_Radius},
        {{Widget_Opt::Round_Top_Corners_Only, Widget_Opt::Round_Bottom_Corners_Only}, 12, Size_Id::Corner_Radius},
        {{Widget_Opt::Round_Bottom_Corners_Only, Widget_Opt::Round_Left_Corners_Only}, 9, Size_Id::Corner_Radius},
        {{Widget_Opt::Round_Left_Corners_Only, Widget_Opt::Round_Right_Corners_Only}, 6, Size_Id::Corner_Radius},
        {{Widget_Opt::Wide_Round_Corners, Widget_Opt::Round_Bottom_Corners_Only}, 12, Size_Id::Corner_Radius2},
        // Square: radius 0 even when a corner option is also set.
        {Widget_Opt::No_Round_Corners, 0, Size_Id::Corner_Radius},
        {{Widget_Opt::No_Round_Corners, Widget_Opt::Round_Top_Corners_Only}, 0, Size_Id::Corner_Radius},
    };
    Ui_Harness ui;
    for (const Case& k : cases) {
        frame(ui, [&](Context& c) { return button(c, "B", "", k.opts); });
        const Color widget = ui.ctx().style.color(Color_Id::Widget);
        const test_support::Decoded_Frame f = ui.decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        const Decoded_Primitive* bg = nullptr;
        for (const auto& p : f.primitives)
            if (p.color == widget) bg = bg ? bg : &p;
        ASSERT_NE(bg, nullptr) << k.opts.bits;
        EXPECT_EQ((std::array<f32, 4>{bg->x, bg->y, bg->w, bg->h}), (std::array<f32, 4>{0, 0, 100, 24}));
        if (k.corners == 0) {
            EXPECT_EQ(bg->kind, Prim_Kind::Rect) << k.opts.bits;
        } else {
            EXPECT_EQ(bg->kind, Prim_Kind::Rect_Rounded) << k.opts.bits;
            EXPECT_EQ(bg->corners, k.corners) << k.opts.bits;
            const i32 r = ui.ctx().style.size(k.radius);
            EXPECT_EQ(bg->rounding, renderer::rounding_byte(2.0f * f32(r) / 24.0f)) << k.opts.bits;
        }
    }
    // No_Frame: no background at all.
    frame(ui, [&](Context& c) { return button(c, "B", "", Widget_Opt::No_Frame); });
    for (const auto& p : ui.decode().primitives) EXPECT_NE(p.color, ui.ctx().style.color(Color_Id::Widget));
}

// The white overlays of the control frame in the last frame: alpha 10 rects over the cell (hover) and
// discs centred on the press point (ripple).
struct Frame_Overlays {
    std::vector<Decoded_Primitive> hover, ripple;
};
Frame_Overlays overlays(const Ui_Harness& ui) {
    Frame_Overlays o;
    for (const auto& p : prims(ui, Prim_Kind::Rect_Rounded)) {
        if (p.color.r != 255 || p.color.g != 255 || p.color.b != 255) continue;
        if (p.x == 0 && p.y == 0 && p.w == 100 && p.h == 24) o.hover.push_back(p);
        else if (p.rounding == 255) o.ripple.push_back(p);
    }
    return o;
}

TEST(Button, HoverOverlayAndPressRipple) {
    Ui_Harness ui;
    auto b = [](Widget_Opts o) { return [o](Context& c) { return button(c, "B", "", o); }; };
    ui.move(40, 10);
    frame(ui, b({}));
    frame(ui, b({}));
    Frame_Overlays o = overlays(ui);
    ASSERT_EQ(o.hover.size(), 1u);  // hovered: the overlay, no ripple yet
    EXPECT_EQ(o.hover[0].color.a, 10);
    EXPECT_EQ(o.hover[0].corners, 15);
    EXPECT_TRUE(o.ripple.empty());
    ui.press();
    frame(ui, b({}));
    o = overlays(ui);
    EXPECT_EQ(o.hover.size(), 1u);
    ASSERT_EQ(o.ripple.size(), 1u);  // pressed: a disc of radius max(w, h) on the press point
    EXPECT_EQ(o.ripple[0].color.a, 10);
    EXPECT_EQ((std::array<f32, 4>{o.ripple[0].x, o.ripple[0].y, o.ripple[0].w, o.ripple[0].h}),
              (std::array<f32, 4>{40 - 100, 10 - 100, 200, 200}));
    EXPECT_EQ(o.ripple[0].clip.rect.w, 100.0f);  // clipped to the cell
    ui.release();
    frame(ui, b({}));  // released: the fade starts now
    ui.advance(0.1);
    frame(ui, b({}));
    o = overlays(ui);
    ASSERT_EQ(o.ripple.size(), 1u);
    EXPECT_EQ(o.ripple[0].color.a, u8(std::trunc(10.0 * (1.0 - 0.4))));
    ui.advance(0.2);
    frame(ui, b({}));
    o = overlays(ui);
    ASSERT_EQ(o.ripple.size(), 1u);
    EXPECT_EQ(o.ripple[0].color.a, 0);

    // No_Frame keeps the ripple but drops the overlay; No_Highlight drops both.
    for (const Widget_Opts opts : {Widget_Opts(Widget_Opt::No_Frame), Widget_Opts(Widget_Opt::No_Highlight)}) {
        Ui_Harness u2;
        u2.move(40, 10);
        frame(u2, b(opts));
        frame(u2, b(opts));
        u2.press();
        frame(u2, b(opts));
        o = overlays(u2);
        EXPECT_TRUE(o.hover.empty()) << opts.bits;
        EXPECT_EQ(o.ripple.size(), opts.has(Widget_Opt::No_Frame) ? 1u : 0u) << opts.bits;
    }

    // With Hand_Cursor the ripple grows from the press point: R = max(w, h) x elapsed x 3.
    Ui_Harness u3;
    u3.move(40, 10);
    frame(u3, b(Widget_Opt::Hand_Cursor));
    frame(u3, b(Widget_Opt::Hand_Cursor));
    u3.press();
    frame(u3, b(Widget_Opt::Hand_Cursor));
    u3.advance(0.125);
    frame(u3, b(Widget_Opt::Hand_Cursor));
    o = overlays(u3);
    ASSERT_EQ(o.ripple.size(), 1u);
    EXPECT_FLOAT_EQ(o.ripple[0].w, 2.0f * 100.0f * 0.125f * 3.0f);
    EXPECT_EQ(u3.ctx().io.mouse_cursor, Mouse_Cursor::Hand);
}

TEST(Checkbox, TogglesOncePerClick) {
    Ui_Harness ui;
    bool value = false;
    const auto rs = click_sequence(ui, [&](Context& c) { return checkbox(c, "Vsync", &value, {}); });
    EXPECT_TRUE(value);
    for (usize i = 0; i < rs.size(); ++i) {
        const bool click = rs[i].has(R::Click);
        EXPECT_EQ(rs[i].has(R::Submit), click) << i;
        EXPECT_EQ(rs[i].has(R::Change), click) << i;
    }
    EXPECT_TRUE(rs[4].has(R::Click));
    ui.press();
    frame(ui, [&](Context& c) { return checkbox(c, "Vsync", &value, {}); });
    ui.release();
    const Widget_Result r = frame(ui, [&](Context& c) { return checkbox(c, "Vsync", &value, {}); });
    EXPECT_TRUE(r.has(R::Submit) && r.has(R::Change));
    EXPECT_FALSE(value);

    bool locked = true;
    const auto none = click_sequence(ui, [&](Context& c) { return checkbox(c, "Vsync", &locked, Widget_Opt::No_Interact); });
    EXPECT_TRUE(locked);
    for (const Widget_Result& x : none) EXPECT_TRUE(x.empty());
}

TEST(Checkbox, IconAndTintPerState) {
    enum Step { Normal, Hovered, Pressed };
    struct Case {
        bool value;
        Widget_Opts opts;
        Step step;
        int icon;  // 0 checkbox_true, 1 checkbox_false
        Color_Id tint;
    };
    const Case cases[] = {
        {true, {}, Normal, 0, Color_Id::Accent},
        {true, {}, Hovered, 0, Color_Id::Accent},
        {false, {}, Normal, 1, Color_Id::Icon1},
        {false, {}, Hovered, 1, Color_Id::Accent},
        {false, {}, Pressed, 1, Color_Id::Accent},
        // Dimmed: `Accent` stands for `Text_Dim` while the box is drawn.
        {true, Widget_Opt::No_Interact, Hovered, 0, Color_Id::Text_Dim},
        {false, Widget_Opt::No_Interact, Normal, 1, Color_Id::Icon1},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        widget_test::fake_icons(ui.ctx(), {"checkbox_true", "checkbox_false"});
        bool v = k.value;
        auto cb = [&](Context& c) { return checkbox(c, "Snap", &v, k.opts); };
        ui.move(k.step == Normal ? 500 : 5, 10);
        frame(ui, cb);
        frame(ui, cb);
        if (k.step == Pressed) {
            ui.press();
            frame(ui, cb);
        }
        const auto icons = widget_test::icon_prims(ui);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(widget_test::icon_index(icons[0]), k.icon) << k.value << " " << int(k.step);
        EXPECT_EQ(icons[0].color, ui.ctx().style.color(k.tint)) << k.value << " " << int(k.step);
        // The box sits one unit in from the cell, Checkbox_Size wide: the icon is centred in it.
        const i32 cs = ui.ctx().style.size(Size_Id::Checkbox_Size);
        EXPECT_EQ(icons[0].x, f32(1 + cs / 2 - 7));
        // The label keeps the `Text` colour, dimmed or not.
        EXPECT_FALSE(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).empty());
        EXPECT_EQ(ui.ctx().color_stack.size(), 0u);
        EXPECT_EQ(ui.ctx().style.color(Color_Id::Accent), default_style().color(Color_Id::Accent));
    }
    // An empty shown label draws the box only.
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"checkbox_true", "checkbox_false"});
    bool v = true;
    frame(ui, [&](Context& c) { return checkbox(c, "##only-the-box", &v, {}); });
    EXPECT_EQ(widget_test::icon_prims(ui).size(), 1u);
    EXPECT_EQ(prims(ui, Prim_Kind::Rect_Textured).size(), 1u);
}

TEST(SectionTitle, GapTitleDividerAndTheRowAfter) {
    for (const bool first : {true, false}) {
        Ui_Harness ui;
        Rect title, after;
        ui.frame([&](Context& c) {
            section_title(c, "Display", first);
            title = c.last_rect;  // the divider cell
            after = layout_next(c);
            EXPECT_TRUE(c.font_stack.empty() && c.color_stack.empty());
        });
        const i32 sy = ui.ctx().style.size(Size_Id::Spacing_Y);
        const i32 gap = first ? 0 : 8 + sy;
        EXPECT_EQ(title, (Rect{0, gap + 30 + sy, 800, 1})) << first;
        EXPECT_EQ(after, (Rect{0, title.y + 1 + sy, 110, ui.ctx().style.size(Size_Id::Height)})) << first;
        // The title in the dimmed text colour, the divider in `Dimmer` over the whole width.
        const Style& st = ui.ctx().style;
        EXPECT_FALSE(widget_test::glyphs_in(ui, st.color(Color_Id::Text_Dim)).empty());
        EXPECT_TRUE(widget_test::glyphs_in(ui, st.color(Color_Id::Text)).empty());
        bool divider = false;
        for (const auto& p : prims(ui, Prim_Kind::Rect))
            divider |= p.color == st.color(Color_Id::Dimmer) && p.y == f32(title.y) && p.w == 800 &&
                       p.h == f32(st.size(Size_Id::Divider));
        EXPECT_TRUE(divider) << first;
    }
}

TEST(Label, ValueThenDimmedUnitOneSpaceLater) {
    Ui_Harness ui;
    i32 width = 0;
    ui.frame([&](Context& c) { label_value(c, "s", "%.0f", 12.0); });
    const Style& st = ui.ctx().style;
    const auto number = widget_test::glyphs_in(ui, st.color(Color_Id::Text));
    const auto unit = widget_test::glyphs_in(ui, st.color(Color_Id::Text_Dim));
    ASSERT_EQ(number.size(), 2u);  // "1", "2"
    ASSERT_EQ(unit.size(), 1u);
    // The same texts drawn by hand where the widget should have put them.
    ui.frame([&](Context& c) {
        const Rect r = layout_next(c);
        width = draw_label(c, r, "12", c.style.color(Color_Id::Text), Font_Id::Font, Widget_Opt::No_Frame);
        const i32 space = renderer::text_width(" ", *c.style.font(Font_Id::Font));
        draw_label(c, {r.x + width + space, r.y, r.w, r.h}, "s", c.style.color(Color_Id::Text_Dim), Font_Id::Font,
                   Widget_Opt::No_Frame);
    });
    const auto want_number = widget_test::glyphs_in(ui, st.color(Color_Id::Text));
    const auto want_unit = widget_test::glyphs_in(ui, st.color(Color_Id::Text_Dim));
    ASSERT_EQ(want_number.size(), 2u);
    ASSERT_EQ(want_unit.size(), 1u);
    EXPECT_EQ(number[0].x, want_number[0].x);
    EXPECT_EQ(unit[0].x, want_unit[0].x);
    EXPECT_GT(unit[0].x, number[1].x + number[1].w);
}

TEST(Label, ShowsTheTextBeforeTheLastDoubleHash) {
    Ui_Harness ui;
    const Color text = ui.ctx().style.color(Color_Id::Text);
    for (const auto& [shown, full] : std::vector<std::pair<std::string, std::string>>{
             {"Ab", "Ab##hidden"}, {"Ab", "Ab###id"}, {"A##b", "A##b##c"}}) {
        ui.frame([&](Context& c) { label(c, full); });
        const auto got = widget_test::glyphs_in(ui, text);
        ui.frame([&](Context& c) { draw_label(c, layout_next(c), shown, text, Font_Id::Font); });
        const auto want = widget_test::glyphs_in(ui, text);
        ASSERT_EQ(got.size(), want.size()) << full;
        for (usize i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].x, want[i].x) << full;
    }
}

TEST(Label, WrappedGrowsTheCellByItsLineCount) {
    Ui_Harness ui;
    Rect wrapped, next;
    i64 lines = 0;
    const std::string text = "first line\nsecond line";
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(300)}, {Unit(16)}, true);
        label_wrapped(c, text, Font_Id::Font);
        wrapped = c.last_rect;
        next = layout_next(c);
        lines = common::format_to_lines(*c.style.font(Font_Id::Font), text, 300).len;
    });
    const Font& f = *ui.ctx().style.font(Font_Id::Font);
    const i32 lh = i32(std::trunc(f64(f.character_height) * ui.ctx().style.line_height));
    ASSERT_EQ(lines, 2);
    EXPECT_EQ(wrapped, (Rect{0, 0, 300, 2 * lh}));
    EXPECT_EQ(next.y, 2 * lh + ui.ctx().style.size(Size_Id::Spacing_Y));  // the next widget below the text
    // Two baselines one line height apart; the line feed is not drawn.
    const auto g = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text));
    EXPECT_EQ(g.size(), std::string("first linesecond line").size());

    // A cell without width draws nothing and leaves the layout as a plain cell would.
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(-1), Unit(0)}, {Unit(16)}, true);
        c.layout_stack.back().widths[0] = 0;
        label_wrapped(c, text, Font_Id::Font);
        wrapped = c.last_rect;
    });
    EXPECT_EQ(wrapped.h, 16);
    EXPECT_TRUE(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).empty());
}

TEST(Label, WrappedTakesItsGrownRectWithQueuedRectsWaiting) {
    // Cells queued by the caller stay in order behind the wrapped text.
    Ui_Harness ui;
    Rect wrapped, after;
    ui.frame([&](Context& c) {
        for (int i = 15; i >= 0; --i) layout_queue_rect(c, {0, 100 + 20 * i, 300, 16});
        EXPECT_EQ(c.layout_stack.back().rect_buf.len, 16);
        label_wrapped(c, "one\ntwo\nthree", Font_Id::Font);
        wrapped = c.last_rect;
        after = layout_next(c);
    });
    EXPECT_EQ(wrapped.y, 100);
    EXPECT_GT(wrapped.h, 16);
    EXPECT_EQ(after, (Rect{0, 120, 300, 16}));
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace
