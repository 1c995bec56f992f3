// The drag bar and the plain number field through the harness: the power-curve mapping (including
// bounds without extent, powers that are not usable and values beyond a bound), the drag rate of 300
// pixels per range (3000 with Shift) at any widget width, the pointer held on the press point, typed
// entry after a click that did not change the value, the filled bar and the value label with its unit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/renderer/font.h"
#include "qui/text_edit.h"
#include "qui/tooltip.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

constexpr f64 inf = std::numeric_limits<f64>::infinity();
constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();

TEST(Number_Drag_Mapping, PositionsAndValuesOfThePowerCurve) {
    struct Case {
        const char* what;
        f64 min, max, power, value, t;
    };
    const Case cases[] = {
        {"linear, min >= 0", 10, 20, 1, 15, 0.5},
        {"power 2 from the lower bound", 0, 4, 2, 1, 0.5},
        {"zero at half of [-1, 1]", -1, 1, 2, 0, 0.5},
        {"0.25 at three quarters", -1, 1, 2, 0.25, 0.75},
        {"-0.25 at one quarter", -1, 1, 2, -0.25, 0.25},
        {"zero sits at -min / (max - min)", -1, 3, 1, 0, 0.25},
        {"power 0 counts as 1", 0, 10, 0, 5, 0.5},
        {"negative power counts as 1", 0, 10, -2, 5, 0.5},
        {"NaN power counts as 1", 0, 10, nan, 5, 0.5},
        {"infinite power counts as 1", 0, 10, inf, 5, 0.5},
        {"above the upper bound: full", 0, 10, 2, 40, 1},
        {"below the lower bound: empty", 0, 10, 0.5, -40, 0},
        {"below a negative lower bound", -1, 1, 3, -8, 0},
        {"equal bounds: empty", 5, 5, 1, 5, 0},
        {"an infinite bound: empty", 0, inf, 1, 5, 0},
        {"a NaN bound: empty", nan, 1, 1, 0.5, 0},
        {"a NaN value: empty", 0, 1, 2, nan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const f64 t = number_drag_position(c.value, c.min, c.max, c.power);
        EXPECT_NEAR(t, c.t, 1e-12);
        // The way back gives the value again where it lies within the bounds.
        if (c.t > 0 && c.t < 1) {
            EXPECT_NEAR(number_drag_value(t, c.min, c.max, c.power), c.value, 1e-12);
        }
    }
    // Positions past the ends are clamped; the ends give the bounds.
    EXPECT_EQ(number_drag_value(-3, -1, 1, 2), -1);
    EXPECT_EQ(number_drag_value(7, -1, 1, 2), 1);
    EXPECT_EQ(number_drag_value(0.5, -1, 1, 2), 0);
    EXPECT_NEAR(number_drag_value(0.5, 0, 4, 2), 1, 1e-12);
}

// One drag bar in a cell of the given width.
class Number_Drag : public ::testing::Test {
protected:
    Ui_Harness ui;
    f64 value = 0;
    f64 min = 0, max = 10, power = 1;
    i32 width = 200;
    Widget_Opts opts;
    Widget_Result bits;
    Rect cell;

    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(width)}, {Unit(24)}, true);
            bits = number_drag(ctx, "drag", &value, "m", min, max, power, "%.3f", opts);
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
    // Hovered and pressed in its middle; returns the press point.
    Int2 press() {
        frame();
        const Int2 c{cell.x + cell.w / 2, cell.y + cell.h / 2};
        ui.move(c[0], c[1]);
        frame();
        frame();
        ui.press();
        frame();
        return c;
    }
    // Moves the pointer dx from the press point for one frame (the widget warps it back).
    void travel(Int2 p, i32 dx) {
        ui.move(p[0] + dx, p[1]);
        frame();
    }
    void finish() {
        ui.release();
        frame();
        frame();
    }
    Color highlight() { return ui.ctx().style.color(Color_Id::Widget_Highlight); }
    // The filled part's width in the last frame.
    f32 filled_width() {
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect))
            if (p.color == highlight()) return p.w;
        ADD_FAILURE() << "no filled part";
        return -1;
    }
};

TEST_F(Number_Drag, ThreeHundredPixelsCrossTheRangeAtAnyWidthAndShiftIsTenTimesFiner) {
    struct Case {
        i32 width;
        bool shift;
        std::vector<i32> moves;  // after the first move of 5 pixels that ends the drag protection
        f64 after_moves;         // value after all moves
    };
    const Case cases[] = {
        {100, false, {100, 100, 95}, 10},
        {600, false, {100, 100, 95}, 10},
        {600, false, {100, 45}, 5},
        {100, true, {995, 1000, 1000}, 10},
        {600, true, {1000, 495}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.shift ? " shift" : ""));
        width = c.width;
        value = 0;
        const Int2 p = press();
        if (c.shift) ui.key_press(Key::Left_Shift);
        travel(p, 5);
        EXPECT_NEAR(value, 5.0 / (c.shift ? 3000 : 300) * 10, 1e-9);
        for (i32 dx : c.moves) travel(p, dx);
        EXPECT_NEAR(value, c.after_moves, 1e-9);
        // Past the end the value stays at the bound.
        travel(p, 50);
        EXPECT_NEAR(value, c.after_moves == 10 ? 10 : c.after_moves + 50.0 / (c.shift ? 3000 : 300) * 10, 1e-9);
        if (c.shift) ui.key_release(Key::Left_Shift);
        finish();
    }
}

TEST_F(Number_Drag, PowerCurveDragStartsFromTheSetValue) {
    min = -1, max = 1, power = 2;
    struct Case {
        f64 start;
        i32 dx;  // pixels in one held frame
        f64 expected;
    };
    // 0.25 sits at t = 0.75: 30 pixels reach 0.85, ((0.85 - 0.5) / 0.5)^2 = 0.49; 120 pixels back reach
    // 0.35, -(1 - 0.35 / 0.5)^2 = -0.09.
    const Case cases[] = {{0.25, 30, 0.49}, {0.25, -120, -0.09}, {0, 15, 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        value = c.start;
        const Int2 p = press();
        const i32 first = c.dx > 0 ? 2 : -2;
        ui.move(p[0] + first, p[1]);  // within the drag protection: nothing yet
        frame();
        EXPECT_EQ(value, c.start);
        travel(p, first + c.dx);
        EXPECT_NEAR(value, c.expected, 1e-12);
        EXPECT_TRUE(bits.has(Widget_Result::Change));
        finish();
    }
}

TEST_F(Number_Drag, OnlyFramesHeldWithExactlyTheLeftButtonMoveTheValue) {
    const Int2 p = press();
    travel(p, 6);
    const f64 after = value;
    EXPECT_GT(after, 0);
    // The right button held as well: no change, no warp.
    ui.press(Mouse_Button::Right);
    const usize warps = ui.pointer_warps.size();
    travel(p, 30);
    EXPECT_EQ(value, after);
    EXPECT_EQ(ui.pointer_warps.size(), warps);
    // Right button released and a vertical move only: no change.
    ui.release(Mouse_Button::Right);
    ui.move(p[0] + 30, p[1] + 40);
    frame();
    EXPECT_EQ(value, after);
    finish();
}

TEST_F(Number_Drag, ThePointerIsHiddenAndHeldOnThePressPointUnlessInCompatibilityMode) {
    for (bool compat : {false, true}) {
        SCOPED_TRACE(compat);
        ui.ctx().io.use_mouse_compatibility_mode = compat;
        ui.pointer_warps.clear();
        value = 0;
        const Int2 p = press();
        travel(p, 9);
        EXPECT_NEAR(value, 0.3, 1e-12);
        if (!compat) {
            EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
            ASSERT_EQ(ui.pointer_warps.size(), 1u);
            EXPECT_EQ(ui.pointer_warps[0], p);
            EXPECT_EQ(ui.ctx().io.mouse_pos, p);
            travel(p, 30);  // measured from the press point again
            EXPECT_NEAR(value, 1.3, 1e-12);
            EXPECT_EQ(ui.pointer_warps.size(), 2u);
        } else {
            EXPECT_NE(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
            EXPECT_TRUE(ui.pointer_warps.empty());
            EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{p[0] + 9, p[1]}));
        }
        finish();
        EXPECT_NE(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
    }
}

TEST_F(Number_Drag, AClickThatChangedNothingOpensTypedEntryNextFrame) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    const u64 id = ui.id("drag");
    struct Case {
        const char* what;
        f64 start;
        i32 dx;  // 0: a plain click
        bool entry;
    };
    const Case cases[] = {
        {"a click", 4, 0, true},
        {"a drag that changed the value", 4, 20, false},
        {"a drag against the bound that changed nothing", 10, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        value = c.start;
        const Int2 p = press();
        if (c.dx != 0) travel(p, c.dx);
        ui.release();
        frame();
        EXPECT_EQ(s.pending_number_edit, c.entry ? id : 0u);
        EXPECT_NE(s.id, id);  // not in this frame
        frame();
        EXPECT_EQ(s.id == id, c.entry);
        if (c.entry) {
            const std::string shown = c.start == 4 ? "4.000" : "10.000";
            EXPECT_EQ(s.text, shown);
            EXPECT_EQ(s.selection[0], i64(shown.size()));  // all selected, caret at the end
            EXPECT_EQ(s.selection[1], 0);
            ui.tap(Key::Escape);
            frame();
            frame();
        }
        EXPECT_EQ(s.pending_number_edit, 0u);
    }
}

TEST_F(Number_Drag, TypedEntryStoresTheClampedValue) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    const Int2 p = press();
    (void)p;
    ui.release();
    frame();
    frame();
    ASSERT_EQ(s.id, ui.id("drag"));
    ui.type("7*3");
    frame();
    ui.tap(Key::Return);
    frame();
    EXPECT_EQ(value, 10);
    EXPECT_TRUE(bits.has(Widget_Result::Submit));
}

TEST_F(Number_Drag, TheBarFillsByTheMappedPosition) {
    struct Case {
        const char* what;
        f64 min, max, power, value;
        Widget_Opts opts;
        f64 t;          // of the bar drawn
        f64 stored;     // the value after the call
    };
    const Case cases[] = {
        {"zero of [-1, 1] at power 2", -1, 1, 2, 0, {}, 0.5, 0},
        {"0.25 of [-1, 1] at power 2", -1, 1, 2, 0.25, {}, 0.75, 0.25},
        {"above the bound, clamped", 0, 10, 1, 15, {}, 1, 10},
        {"above the bound, allowed", 0, 10, 1, 15, Widget_Opt::Allow_Out_Of_Upper_Bounds, 1, 15},
        {"below the bound, allowed, power 0.5", 0, 10, 0.5, -5, Widget_Opt::Allow_Out_Of_Lower_Bounds, 0, -5},
        {"equal bounds: unbounded and empty", 3, 3, 1, 15, {}, 0, 15},
        {"an infinite bound: empty", 0, inf, 1, 15, {}, 0, 15},
        {"a NaN value is drawn at 0", 0, 10, 2, nan, Widget_Opt::Allow_Out_Of_Upper_Bounds, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        min = c.min, max = c.max, power = c.power, value = c.value, opts = c.opts;
        frame();
        EXPECT_EQ(filled_width(), f32(i32(f64(cell.w) * c.t)));
        if (std::isnan(c.stored)) EXPECT_TRUE(std::isnan(value));
        else EXPECT_EQ(value, c.stored);
    }
}

TEST_F(Number_Drag, BoundsWithoutExtentIgnoreTheDrag) {
    const f64 bounds[][2] = {{0, 0}, {0, inf}, {-inf, 10}, {nan, 10}};
    for (const auto& b : bounds) {
        SCOPED_TRACE(std::to_string(b[0]) + " " + std::to_string(b[1]));
        min = b[0], max = b[1], value = 4;
        const Int2 p = press();
        travel(p, 30);
        travel(p, 60);
        EXPECT_EQ(value, 4);
        finish();
    }
}

TEST_F(Number_Drag, TheUnitFollowsTheDrawnValueAfterOneSpace) {
    widget_test::fake_icons(ui.ctx(), {});
    value = 2.5;
    frame();
    const auto value_glyphs = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text));
    const auto unit_glyphs = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim));
    ASSERT_EQ(value_glyphs.size(), 5u);  // "2.500"
    ASSERT_EQ(unit_glyphs.size(), 1u);   // "m"
    renderer::Font* font = ui.ctx().style.font(Font_Id::Font);
    ASSERT_NE(font, nullptr);
    const i32 pad = ui.ctx().style.size(Size_Id::Padding_X);
    const i32 value_w = renderer::text_width("2.500", *font), space = renderer::text_width(" ", *font);
    // The unit's label starts at x + value width + space; its text one padding further.
    const f32 pen = f32(cell.x + value_w + space + pad);
    EXPECT_NEAR(unit_glyphs[0].x, pen, 3.0f);
    EXPECT_GT(unit_glyphs[0].x, value_glyphs.back().x + value_glyphs.back().w);
}

// ---- number_field ---------------------------------------------------------------------------------------

class Number_Field : public ::testing::Test {
protected:
    Ui_Harness ui;
    f64 value = 3;
    f64 min = 0, max = 10;
    Widget_Opts opts;
    Number_Field_Result last;
    Rect cell;

    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(160)}, {Unit(24)}, true);
            last = number_field(ctx, "field", &value, "kg", min, max, "%v", opts);
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
};

TEST_F(Number_Field, APressOpensTypedEntryNextFrameAndTheEntryIsClamped) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    const u64 id = ui.id("field");
    struct Case {
        const char* typed;
        Widget_Opts opts;
        f64 expected;
    };
    const Case cases[] = {{"4+4", {}, 8}, {"25", {}, 10}, {"25", Widget_Opt::Allow_Out_Of_Upper_Bounds, 25}, {"-1", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        value = 3, opts = c.opts;
        frame();
        ui.move(cell.x + 20, cell.y + 10);
        frame();
        frame();
        EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::I_Beam);
        ui.press();
        frame();
        EXPECT_EQ(s.pending_number_edit, id);
        ui.release();
        frame();
        ASSERT_EQ(s.id, id);
        EXPECT_EQ(s.text, "3");
        EXPECT_EQ(s.selection[0], 1);
        ui.type(c.typed);
        frame();
        EXPECT_EQ(value, 3);
        ui.tap(Key::Return);
        frame();
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(last.value, c.expected);
        EXPECT_TRUE(last.bits.has(Widget_Result::Submit));
        frame();
        ui.move(700, 500);
        frame();
    }
}

TEST_F(Number_Field, IdleShowsValueAndUnitAndAClampIsNotReported) {
    widget_test::fake_icons(ui.ctx(), {});
    value = 12;
    frame();
    EXPECT_EQ(value, 10);
    EXPECT_EQ(last.value, 10);
    EXPECT_FALSE(last.bits.has(Widget_Result::Change));
    // "12" drawn before the clamp, then the unit.
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)).size(), 2u);
    EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim)).size(), 2u);
    // The background in `Widget` unless `No_Frame`.
    const auto backgrounds = [&] {
        usize n = 0;
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect_Rounded))
            n += p.color == ui.ctx().style.color(Color_Id::Widget);
        return n;
    };
    EXPECT_EQ(backgrounds(), 1u);
    opts = Widget_Opt::No_Frame;
    frame();
    EXPECT_EQ(backgrounds(), 0u);
    // With equal bounds nothing is clamped.
    min = max = 1;
    value = -7;
    frame();
    EXPECT_EQ(value, -7);
}

// ---- range_slider ---------------------------------------------------------------------------------------

class Range_Slider : public ::testing::Test {
protected:
    Ui_Harness ui;
    f64 values[2] = {20, 40};
    f64 min = 0, max = 100;
    f64 other = 1;  // a number field before the slider, for the Tab order
    bool with_field = false;
    Widget_Result bits;
    Rect cell;

    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(300)}, {Unit(24)}, true);
            if (with_field) number_field(ctx, "other", &other, "", 0, 10, "%v");
            bits = range_slider(ctx, "range", values, "m", min, max, "%v");
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
    u64 child(std::string_view label) {
        Context& c = ui.ctx();
        push_id_raw(c, ui.id("range"));
        const u64 id = get_id(c, label);
        pop_id(c);
        return id;
    }
    // The span's rect as drawn in the last frame.
    std::vector<test_support::Decoded_Primitive> spans() {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect))
            if (p.color == ui.ctx().style.color(Color_Id::Widget_Highlight)) out.push_back(p);
        return out;
    }
    // Pressed at x in the upper part of the slider (clear of the handles).
    Int2 press_at(i32 x) {
        frame();
        const Int2 p{x, cell.y + 4};
        ui.move(p[0], p[1]);
        frame();
        frame();
        ui.press();
        frame();
        return p;
    }
    // Glyph quads that draw something (spaces are quads without width).
    static std::vector<test_support::Decoded_Primitive> inked(std::vector<test_support::Decoded_Primitive> glyphs) {
        std::erase_if(glyphs, [](const auto& g) { return g.w <= 0; });
        return glyphs;
    }
    // Inked glyphs in the tooltip's layer: {dimmed, in `Text`}.
    std::array<usize, 2> tooltip_glyphs() {
        std::array<usize, 2> n{};
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect_Textured)) {
            if (p.z_index != tooltip_z_index || p.texture == u32(Texture_Id::Icons) || p.w <= 0) continue;
            n[0] += p.color == ui.ctx().style.color(Color_Id::Text_Dim);
            n[1] += p.color == ui.ctx().style.color(Color_Id::Text);
        }
        return n;
    }
    Int2 span_centre() { return {cell.x + i32(std::round(3 * (values[0] + values[1]) / 2)), cell.y + 4}; }
};

TEST_F(Range_Slider, DraggingPansTheSpanAndKeepsItsWidthAgainstTheBounds) {
    struct Case {
        const char* what;
        f64 low, high;
        std::vector<i32> moves;  // pointer x relative to the press point, one frame each
        bool shift;
        f64 expected_low, expected_high;
    };
    const Case cases[] = {
        {"30 pixels: a tenth of the range", 20, 40, {5, 30}, false, 30, 50},
        {"to the left", 20, 40, {-5, -15}, false, 15, 35},
        {"against the upper bound", 70, 90, {5, 60}, false, 80, 100},
        {"against the lower bound", 10, 30, {-5, -90}, false, 0, 20},
        {"with Shift ten times finer", 20, 40, {5, 30}, true, 21, 41},
        {"a full span does not pan", 0, 100, {5, 60}, false, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values[0] = c.low, values[1] = c.high;
        const Int2 p = press_at(span_centre()[0]);
        if (c.shift) ui.key_press(Key::Left_Shift);
        for (i32 dx : c.moves) {
            ui.move(p[0] + dx, p[1]);
            frame();
        }
        EXPECT_NEAR(values[0], c.expected_low, 1e-9);
        EXPECT_NEAR(values[1], c.expected_high, 1e-9);
        EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::None);
        if (c.shift) ui.key_release(Key::Left_Shift);
        ui.release();
        frame();
        frame();
    }
}

TEST_F(Range_Slider, AfterADragThePointerGoesToTheSpansCentre) {
    for (bool compat : {false, true}) {
        SCOPED_TRACE(compat);
        ui.ctx().io.use_mouse_compatibility_mode = compat;
        ui.pointer_warps.clear();
        values[0] = 20, values[1] = 40;
        const Int2 p = press_at(span_centre()[0]);
        ui.move(p[0] + 5, p[1]);
        frame();
        ui.move(p[0] + 33, p[1] + 2);
        frame();
        EXPECT_NEAR(values[0], 31, 1e-9);
        EXPECT_EQ(ui.ctx().io.mouse_cursor == Mouse_Cursor::None, !compat);
        ui.release();
        frame();
        const auto span = spans();
        ASSERT_EQ(span.size(), 1u);
        if (compat) {  // nothing is warped in compatibility mode
            EXPECT_TRUE(ui.pointer_warps.empty());
            EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{p[0] + 33, p[1] + 2}));
        } else {
            ASSERT_EQ(ui.pointer_warps.size(), 1u);
            EXPECT_EQ(ui.pointer_warps[0], (Int2{i32(span[0].x + span[0].w / 2), p[1] + 2}));
            EXPECT_EQ(ui.ctx().io.mouse_pos, ui.pointer_warps[0]);
        }
        frame();
    }
    // A click without a drag moves nothing.
    ui.pointer_warps.clear();
    press_at(cell.x + 100);
    ui.release();
    frame();
    EXPECT_TRUE(ui.pointer_warps.empty());
}

TEST_F(Range_Slider, AClickOnAHalfTypesThatBoundAndALowAboveTheHighSwaps) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    struct Case {
        const char* what;
        i32 x;  // pixels into the slider
        const char* field;
        const char* typed;
        f64 low, high;
    };
    const Case cases[] = {
        {"low field", 40, "#text-edit-min", "35", 35, 40},
        {"low above the high swaps", 40, "#text-edit-min", "75", 40, 75},
        {"high field", 260, "#text-edit-max", "90", 20, 90},
        {"high below the low swaps", 260, "#text-edit-max", "5", 5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        values[0] = 20, values[1] = 40;
        press_at(cell.x + c.x);
        ui.release();
        frame();
        EXPECT_EQ(s.pending_number_edit, child(c.field));
        frame();
        ASSERT_EQ(s.id, child(c.field));
        EXPECT_EQ(s.selection[1], 0);  // the whole value selected
        EXPECT_EQ(s.selection[0], i64(s.text.size()));
        ui.type(c.typed);
        frame();
        ui.tap(Key::Return);
        frame();
        EXPECT_EQ(values[0], c.low);
        EXPECT_EQ(values[1], c.high);
        frame();
        EXPECT_NE(s.id, child(c.field));
        ui.move(700, 500);
        frame();
    }
}

TEST_F(Range_Slider, TabFocusReachesBothFieldsInTurn) {
    Text_Edit_State& s = ui.ctx().text_edit_state;
    with_field = true;
    s.pending_number_edit = ui.id("other");
    ui.ctx().active_id = ui.id("other");
    frame();
    ASSERT_EQ(s.id, ui.id("other"));
    ui.tap(Key::Tab);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(s.id, child("#text-edit-min"));
    ui.type("25");
    frame();
    ui.tap(Key::Tab);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(values[0], 25);
    EXPECT_EQ(s.id, child("#text-edit-max"));
    ui.tap(Key::Return);
    frame();
    frame();
    EXPECT_NE(s.id, child("#text-edit-max"));
    EXPECT_EQ(values[1], 40);
}

TEST_F(Range_Slider, TheSpanIsDrawnAtLeastDividerWideAndNotAtAllWithoutExtent) {
    const i32 divider = ui.ctx().style.size(Size_Id::Divider);
    struct Case {
        const char* what;
        f64 min, max, low, high;
        i32 x, w;  // of the span drawn; w -1: no span
    };
    const Case cases[] = {
        {"a tenth to a third", 0, 100, 10, 100.0 / 3, 30, 70},
        {"zero width", 0, 100, 50, 50, 150, divider},
        {"equal bounds", 5, 5, 5, 5, 0, -1},
        {"an infinite bound", 0, inf, 10, 20, 0, -1},
        {"a NaN value starts at 0", 0, 100, nan, 50, 0, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        min = c.min, max = c.max, values[0] = c.low, values[1] = c.high;
        frame();
        const auto span = spans();
        if (c.w < 0) {
            EXPECT_TRUE(span.empty());
            continue;
        }
        ASSERT_EQ(span.size(), 1u);
        EXPECT_EQ(span[0].x, f32(cell.x + c.x));
        EXPECT_EQ(span[0].w, f32(c.w));
    }
    // Without an extent a drag changes nothing.
    min = max = 5, values[0] = 1, values[1] = 2;
    const Int2 p = press_at(cell.x + 150);
    ui.move(p[0] + 40, p[1]);
    frame();
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
}

TEST_F(Range_Slider, LabelsReadLowUnitMinAndMaxHighUnit) {
    widget_test::fake_icons(ui.ctx(), {});
    frame();
    renderer::Font* font = ui.ctx().style.font(Font_Id::Font);
    ASSERT_NE(font, nullptr);
    const auto text = inked(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text)));
    const auto dim = inked(widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim)));
    ASSERT_EQ(text.size(), 4u);  // "20", "40"
    ASSERT_EQ(dim.size(), 8u);   // "m", "min", "max", "m"
    const i32 pad = ui.ctx().style.size(Size_Id::Padding_X);
    const i32 space = renderer::text_width(" ", *font);
    // The unit ends 2 paddings before the right edge, the high value one space before it, "max " before
    // (drawn in that order: unit, value, "max ").
    const i32 unit_x = cell.x + cell.w - 2 * pad - renderer::text_width("m", *font);
    EXPECT_NEAR(dim[4].x, f32(unit_x), 2.0f);
    EXPECT_NEAR(text[2].x, f32(unit_x - space - renderer::text_width("40", *font)), 2.0f);
    EXPECT_NEAR(dim[5].x, f32(unit_x - space - renderer::text_width("40", *font) - renderer::text_width("max ", *font)),
                2.0f);
    // At the left: the low value, one space, the unit, then " min".
    EXPECT_NEAR(text[0].x, f32(cell.x + pad), 2.0f);
    EXPECT_NEAR(dim[0].x, f32(cell.x + pad + renderer::text_width("20", *font) + space), 2.0f);
}

TEST_F(Range_Slider, AHandleDragShowsTheSpansWidthInATooltip) {
    widget_test::fake_icons(ui.ctx(), {"range_handle_left", "range_handle_right"});
    ui.window_rect = {0, 100, 800, 500};  // room above the slider for the tooltip
    frame();
    // The right handle hangs under the span's right end.
    const Int2 handle{cell.x + 120 - 4 + 8, cell.y + cell.h + 6};
    ui.move(handle[0], handle[1]);
    frame();
    frame();
    ui.press();
    frame();
    EXPECT_EQ(ui.ctx().active_id, child("#right_handle"));
    ui.move(handle[0] + 30, handle[1]);  // 30 pixels: a tenth of the range
    frame();
    frame();
    EXPECT_EQ(values[1], 50);
    // The tooltip window is opened under the slider's id.
    const auto it = ui.ctx().window_state.find(child("#tooltip"));
    ASSERT_NE(it, ui.ctx().window_state.end());
    Window* tip = it->second;
    EXPECT_TRUE(tip->open);
    // Centred above the span (60 to 150).
    EXPECT_NEAR(tip->rect.x + tip->rect.w / 2.0, cell.x + 105, 1.0);
    EXPECT_LT(tip->rect.y + tip->rect.h, cell.y);
    // "Range: " and " m" dimmed, "30" in `Text`, all in the tooltip's layer.
    EXPECT_EQ(tooltip_glyphs(), (std::array<usize, 2>{7, 2}));
    // Once the handle is let go the tooltip is no longer drawn.
    ui.release();
    frame();
    frame();
    EXPECT_EQ(tooltip_glyphs(), (std::array<usize, 2>{0, 0}));
}

}  // namespace
