// The colour picker window through the harness, opened by a colour button: the working colour of plain
// and high-dynamic-range colours, the preview and hex field, the channel rows in both modes, reset,
// closing by an outside press, the eyedropper and where a newly opened picker is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

// Drives one colour button and the picker window it opens. The helpers feed the pointer and read
// positions back from the primitives of the last frame, so they need a frame drawn beforehand.
struct Picker : ::testing::Test {
    Ui_Harness ui;
    Rgb rgb{0.2, 0.4, 0.6};
    Rgba rgba{0.2, 0.4, 0.6, 0.3};
    bool with_alpha = false;
    bool with_presets = true;
    Color_Presets presets;
    u32 result = 0;

    void SetUp() override {
        widget_test::fake_icons(ui.ctx(), {"reset", "color_picker", "add_button", "scroll_down", "close"});
    }
    // Draws a single 40 by 20 button, bound to `rgba` or `rgb` by `with_alpha`. `result` is
    // overwritten on each call, so a report that lasts one frame must be checked before the next
    // frame is drawn.
    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(-40)}, {Unit(-20)}, true);
            Color_Presets* p = with_presets ? &presets : nullptr;
            result = with_alpha ? color_button_alpha(ctx, "#color", &rgba, p) : color_button(ctx, "#color", &rgb, p);
        });
        ui.advance(0.1);
    }
    // Two frames, because the window under the pointer is settled at the end of a frame and the
    // widgets see it in the next one.
    void hover(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
    }
    // Press and release each get a frame of their own; afterwards `result` holds what the release
    // frame returned.
    void click(i32 x, i32 y) {
        hover(x, y);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    // Opens the picker with a click on the button and lets it take its size.
    void open() {
        click(10, 10);
        ASSERT_NE(window(), nullptr);
        EXPECT_TRUE(window()->open);
        frame();
        frame();
    }
    // Leaves the button down. A test that goes on has to release it and draw a frame before its
    // next click.
    void press_outside() {
        ui.move(790, 590);
        frame();
        ui.press();
        frame();
    }
    // Rebuilds the window's id: the button's id goes raw on the id stack and the title's id is
    // taken under it, so two buttons have two windows. Null until the button has opened its picker
    // once; after closing, the entry stays with `open` false.
    Window* window(std::string_view button = "#color") {
        Context& c = ui.ctx();
        push_id_raw(c, ui.id(button));
        const u64 id = get_id(c, "Color Picker");
        pop_id(c);
        auto it = c.window_state.find(id);
        return it == c.window_state.end() ? nullptr : it->second;
    }
    Color_Picker_State& state() { return *color_picker_state(ui.ctx()); }

    // The channel tracks of the last frame, top to bottom (gradient quads; the triangle's three
    // records and the preview's seam are left out).
    std::vector<Rect> tracks() {
        std::vector<Rect> out;
        for (Prim_Kind kind : {Prim_Kind::Vertex, Prim_Kind::Vertex_HSV}) {
            const auto p = widget_test::prims(ui, kind);
            // Six records make a quad, with the top-left corner in the first and the bottom-right
            // in the third. In HSV mode with alpha, 21 HSV records give (21 - 3) / 6 = 3 tracks,
            // and the alpha track comes from the plain vertices.
            for (usize i = kind == Prim_Kind::Vertex_HSV ? 3 : 0; i + 6 <= p.size(); i += 6) {
                const Rect r{i32(p[i].x), i32(p[i].y), i32(p[i + 2].x - p[i].x), i32(p[i + 2].y - p[i].y)};
                if (r.w > 10) out.push_back(r);
            }
        }
        // The two kinds were gathered one after the other; sorting by y restores the row order
        // that the row indices of the drag helpers rely on.
        std::sort(out.begin(), out.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
        return out;
    }
    // The inset panel's left edge and width, from the first track (label 8, field 50, spacing 8).
    i32 inset_x() { return tracks().at(0).x - 74; }
    // Presses the track in its middle and moves the pointer to fraction t of it (beyond its ends for t
    // outside 0..1), keeping the button down.
    void press_track(usize row, f64 t) {
        // Fraction t is measured from the track's left edge: on a 200-pixel track, t = -0.2 ends
        // 40 pixels left of it.
        const Rect r = tracks().at(row);
        hover(r.x + r.w / 2, r.y + 5);
        ui.press();
        frame();
        ui.move(r.x + i32(std::lround(t * r.w)), r.y + 5);
        frame();
    }
    void drag_track(usize row, f64 t) {
        press_track(row, t);
        ui.release();
        frame();
    }
    void click_mode(bool hsv) {
        // The mode buttons sit 30 pixels above the first track, and 11 is the middle of a 22-pixel
        // row. Offsets 60 and 175 fall in the RGB and HSV buttons.
        const Rect r = tracks().at(0);
        click(inset_x() + (hsv ? 175 : 60), r.y - 30 + 11);
    }
};

TEST_F(Picker, OpensOnAColourWithoutAlpha) {
    open();
    EXPECT_EQ(result, 0u);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_EQ(result, 0u);
    }
    EXPECT_EQ(rgb, (Rgb{0.2, 0.4, 0.6}));
    EXPECT_EQ(state().hex_text, "#336699");
    EXPECT_EQ(tracks().size(), 3u);  // no alpha row
    // A square preview in the opaque colour.
    bool preview = false;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded))
        if (p.color == Color{51, 102, 153, 255} && p.w == 22 && p.h == 22) preview = true;
    EXPECT_TRUE(preview);
    EXPECT_EQ(widget_test::prims(ui, Prim_Kind::Color_Ring).size(), 1u);
    // The message is evaluated only when the check fails, so an empty list is never indexed.
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

// The working colour is the colour divided by its largest component, and writing multiplies it
// back. Here 2, 1, 0.5 becomes 1, 0.5, 0.25 with intensity 2, and the hex text rounds 127.5 to 80
// and 63.75 to 40. Blue dragged to 1 is therefore written as 2.
TEST_F(Picker, AHighDynamicRangeColourIsEditedNormalisedAndWrittenBackAtItsIntensity) {
    rgb = {2, 1, 0.5};
    open();
    EXPECT_EQ(state().hex_text, "#FF8040");
    EXPECT_EQ(rgb, (Rgb{2, 1, 0.5}));
    press_track(1, -0.2);  // green to 0
    EXPECT_EQ(result, color_picker_changed);
    EXPECT_EQ(rgb, (Rgb{2, 0, 0.5}));
    ui.release();
    frame();
    drag_track(2, 1.2);  // blue to 1
    EXPECT_EQ(rgb, (Rgb{2, 0, 2}));
    EXPECT_EQ(state().hex_text, "#FF00FF");
}

// The second pass matters most: reset must return the second colour, not the one remembered from
// the first opening.
TEST_F(Picker, ResetReturnsToTheColourOfTheCurrentOpening) {
    for (const Rgb& colour : {Rgb{0.2, 0.4, 0.6}, Rgb{0.9, 0.1, 0.1}}) {
        rgb = colour;
        open();
        drag_track(0, 0.5);
        drag_track(2, 0);
        EXPECT_NE(rgb, colour);
        const Rect w = window()->rect;
        // This is 40 pixels left of the right edge, inside the 24-pixel slot next to the close
        // control's 32.
        click(w.x + w.w - 32 - 24 + 16, w.y + 16);
        EXPECT_EQ(rgb, colour);
        press_outside();
        EXPECT_EQ(result, color_picker_closed);
        ui.release();
        frame();
        EXPECT_FALSE(window()->open);
    }
}

TEST_F(Picker, AnOutsidePressClosesReportsAndRecordsTheColour) {
    rgb = {2, 1, 0.5};
    open();
    press_outside();
    EXPECT_EQ(result, color_picker_closed);  // changed or not
    EXPECT_FALSE(window()->open);
    // The normalised colour is recorded, 2, 1, 0.5 divided by 2, with alpha 1 because the edited
    // colour has none.
    EXPECT_EQ(presets.recent, (std::vector<Rgba>{{1, 0.5, 0.25, 1}}));
    ui.release();
    frame();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(widget_test::prims(ui, Prim_Kind::Color_Ring).size(), 0u);
    // A press inside keeps it open.
    open();
    const Rect w = window()->rect;
    click(w.x + 100, w.y + w.h - 5);
    EXPECT_TRUE(window()->open);
    EXPECT_EQ(presets.recent.size(), 1u);
}

// An outside press reports on the press frame, but this control reports on the release frame, the
// last one of `click`. The recorded colour includes the edit: red was dragged to 0.
TEST_F(Picker, TheTitleBarsCloseControlClosesAndReports) {
    open();
    drag_track(0, 0.0);
    const Rect w = window()->rect;
    click(w.x + w.w - 10, w.y + 16);
    EXPECT_EQ(result, color_picker_closed);
    EXPECT_FALSE(window()->open);
    EXPECT_EQ(presets.recent, (std::vector<Rgba>{{0, 0.4, 0.6, 1}}));
}

TEST_F(Picker, WithoutPresetsNoListAndNoRecentColour) {
    open();
    const usize icons_with = widget_test::icon_prims(ui).size();
    press_outside();
    ui.release();
    frame();
    EXPECT_EQ(presets.recent.size(), 1u);
    with_presets = false;
    // Emptied so that an entry found at the end could only come from the opening without presets.
    presets = {};
    open();
    EXPECT_LT(widget_test::icon_prims(ui).size(), icons_with);  // no dropdown
    press_outside();
    EXPECT_EQ(result, color_picker_closed);
    EXPECT_TRUE(presets.recent.empty());
}

TEST_F(Picker, TheAlphaRowInBothModes) {
    with_alpha = true;
    open();
    // The preview is two squares wide: its opaque left half is one.
    bool preview = false;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded))
        if (p.color == Color{51, 102, 153, 255} && p.w == 22 && p.h == 22) preview = true;
    EXPECT_TRUE(preview);
    ASSERT_EQ(tracks().size(), 4u);
    drag_track(3, 0.0);
    EXPECT_EQ(rgba[3], 0.0);
    click_mode(true);
    EXPECT_EQ(state().mode, Color_Picker_Mode::HSV);
    frame();
    EXPECT_EQ(widget_test::prims(ui, Prim_Kind::Vertex_HSV).size(), 3u + 3 * 6);
    ASSERT_EQ(tracks().size(), 4u);
    drag_track(3, 1.0);
    EXPECT_EQ(rgba[3], 1.0);
    click_mode(false);
    EXPECT_EQ(state().mode, Color_Picker_Mode::RGB);
}

// Grey has no hue, so a dragged hue would be lost on the way through RGB. Saturation is lifted
// from 0 to 0.001, just enough for the channels to differ and for the next conversion to recover
// 0.5.
TEST_F(Picker, HsvModeOnGreyKeepsTheChosenHue) {
    rgb = {0.5, 0.5, 0.5};
    open();
    click_mode(true);
    frame();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(rgb, (Rgb{0.5, 0.5, 0.5}));  // untouched rows leave the grey as it is
    drag_track(0, 0.5);
    const Rgb want = hsv_to_rgb({0.5, 0.001, 0.5});
    for (usize i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], want[i], 1e-12);
    EXPECT_NE(rgb[0], rgb[1]);
    EXPECT_NEAR(rgb_to_hsv(rgb)[0], 0.5, 1e-9);
}

TEST_F(Picker, HexEntryKeepsAlpha) {
    with_alpha = true;
    open();
    const i32 row_y = tracks().at(0).y - 60;
    click(inset_x() + 98, row_y + 11);  // the field is 14 pixels wide beside "HEX"
    ASSERT_NE(ui.ctx().text_edit_state.id, 0u);
    ui.type("#00ff00");
    frame();
    ui.tap(Key::Return);
    frame();
    frame();
    EXPECT_EQ(rgba, (Rgba{0, 1, 0, 0.3}));
    EXPECT_EQ(state().hex_text, "#00FF00");
}

TEST_F(Picker, TheEyedropperTakesTheScreenSampleWhileHeld) {
    with_alpha = true;
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook);
        rgba = {0.2, 0.4, 0.6, 0.3};
        // A lambda without captures converts to the plain function pointer the hook takes. Its
        // sample has alpha 40, yet 1 is expected below: a sampled colour is written opaque.
        Screen_Sample (*sample)(void*, Int2) = [](void*, Int2) { return Screen_Sample{true, {10, 20, 30, 40}}; };
        ui.ctx().io.sample_screen = hook ? sample : nullptr;
        open();
        const Rect w = window()->rect;
        // The eyedropper's slot lies directly left of the reset slot, 70 pixels from the right
        // edge here.
        hover(w.x + w.w - 32 - 48 + 10, w.y + 16);
        ui.press();
        frame();
        ui.move(w.x + w.w - 32 - 48 + 10, w.y + 40);  // past the drag threshold: held
        frame();
        EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Crosshair);
        if (hook) {
            EXPECT_EQ(rgba, (Rgba{10.0 / 255, 20.0 / 255, 30.0 / 255, 1}));
        } else {
            EXPECT_EQ(rgba, (Rgba{0.2, 0.4, 0.6, 0.3}));  // nothing to sample: nothing changes
        }
        ui.release();
        frame();
        press_outside();
        ui.release();
        frame();
    }
}

TEST_F(Picker, ASecondButtonsPickerOpensWhereTheFirstWas) {
    Rgb second{0, 0, 1};
    u32 second_result = 0;
    auto two = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(-40), Unit(-40)}, {Unit(-20)}, true);
            result = color_button(ctx, "#a", &rgb, &presets);
            second_result = color_button(ctx, "#b", &second, &presets);
        });
        ui.advance(0.1);
    };
    auto click2 = [&](i32 x, i32 y) {
        ui.move(x, y);
        two();
        two();
        ui.press();
        two();
        ui.release();
        two();
    };
    click2(10, 10);
    two();
    two();
    ASSERT_NE(window("#a"), nullptr);
    const Rect first = window("#a")->rect;
    // Drag it by its title bar.
    ui.move(first.x + 60, first.y + 10);
    two();
    two();
    ui.press();
    two();
    ui.move(first.x + 60 + 150, first.y + 10 + 60);
    two();
    ui.release();
    two();
    const Rect moved = window("#a")->rect;
    EXPECT_EQ(moved.x, first.x + 150);
    EXPECT_EQ(moved.y, first.y + 60);
    ui.move(790, 590);
    two();
    ui.press();
    two();
    // No frame follows; the first frame of the next `click2` takes in the release.
    ui.release();
    EXPECT_FALSE(window("#a")->open);
    click2(60, 10);
    ASSERT_NE(window("#b"), nullptr);
    EXPECT_TRUE(window("#b")->open);
    // This window has its own id and was never moved, so its position has to come from where the
    // first picker was left.
    EXPECT_EQ(window("#b")->rect.x, moved.x);
    EXPECT_EQ(window("#b")->rect.y, moved.y);
    EXPECT_EQ(second_result, 0u);
}

}  // namespace
