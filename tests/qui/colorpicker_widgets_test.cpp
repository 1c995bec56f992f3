// The colour picker's parts through the harness: channel rows (values written back, track drags, the
// tracks' colours, the marker), colour buttons (halves, seam, checkerboard, corners) and the recent and
// saved colours (list rules, swatches, removal, the add button).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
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
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

// The light cells of the checkerboard. Tests look for a rect of this colour to tell whether a
// checkerboard was drawn at all.
const Color light{204, 204, 204, 255};
const Color dark{128, 128, 128, 255};

// Per-vertex primitives of a kind, grouped six words to a quad: (top-left, bottom-right) per quad.
struct Quad {
    // The corners are taken as emitted, without sorting: a quad written from right to left, like
    // the seam of a colour button, has x0 greater than x1.
    f32 x0, y0, x1, y1;
    Decoded_Primitive left, right;  // the records of the left and right edges
};
std::vector<Quad> vertex_quads(const Ui_Harness& ui, Prim_Kind kind) {
    const auto p = widget_test::prims(ui, kind);
    std::vector<Quad> out;
    // Counts on the kind holding nothing but whole quads from its first record on; a remainder of
    // fewer than six records is dropped.
    for (usize i = 0; i + 6 <= p.size(); i += 6)
        out.push_back({p[i].x, p[i].y, p[i + 2].x, p[i + 2].y, p[i], p[i + 1]});
    return out;
}

// ---- Channel rows ---------------------------------------------------------------------------------------------

struct Slider_Row : ::testing::Test {
    Ui_Harness ui;
    // Alpha 0 shows whether the colour tracks ignore it, and four distinct values keep the
    // channels apart in the checks.
    Rgba rgba{0.5, 0.25, 1, 0};
    Hsv hsv{0, 0.5, 0.5};
    Widget_Result hsv_result;
    i32 channel = 0;
    bool use_hsv = false;
    // The left edge is 10 for the panel, 8 for the label, 50 for the field and three of 8 less
    // one, which makes 84; the width is what the 300-pixel panel has left after 74, so 226.
    const Rect track{10 + 8 + 8 + 50 + 8, 40, 300 - 74, 22};  // the third cell of the row at (10, 40)

    void SetUp() override { widget_test::fake_icons(ui.ctx(), {}); }
    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(-2)}, {Unit(40)}, true);  // leaves (10, 40) to the row
            layout_next(ctx);
            // The nested layout pins the row at fixed coordinates, which lets `track` be a
            // constant instead of being read back from the drawing. The column of `Unit(0)` takes
            // the width left over by the label and the field.
            push_layout(ctx, {10, 40, 300, 100}, {0, 0});
            layout_row(ctx, {Unit(8), Unit(50), Unit(0)}, {}, true);
            // `hsv_result` is refreshed in HSV mode only; after an RGBA frame it still holds the
            // older result.
            if (use_hsv) hsv_result = hsv_slider(ctx, "H", &hsv, channel);
            else rgba_slider(ctx, "R", &rgba, channel);
            pop_layout(ctx);
        });
        ui.advance(0.1);
    }
    // Hovers for two frames and then presses, leaving the button down so that the caller can go on
    // dragging. With t = 0.5 the pointer is at 84 + 113 = 197.
    void press_track(f64 t) {
        ui.move(track.x + i32(std::lround(t * track.w)), track.y + 5);
        frame();
        frame();
        ui.press();
        frame();
    }
};

TEST_F(Slider_Row, UntouchedChannelsAreWrittenBackExactly) {
    // Equality is exact because the row passes the value through its number field on each frame. A
    // lossy round trip would make a colour drift while the picker is merely open.
    for (i32 c = 0; c < 4; ++c) {
        channel = c;
        const Rgba before = rgba;
        frame();
        EXPECT_EQ(rgba, before) << c;  // 0.5 goes to the field as 127.5 and comes back as 0.5
    }
    // Hue 0 comes back as 0.001: no channel is ever written as 0.
    use_hsv = true;
    hsv = {0, 0.5, 0.5};
    channel = 0;
    frame();
    EXPECT_EQ(hsv, (Hsv{0.001, 0.5, 0.5}));
    // The lift to the lower bound is not reported, so drawing a row does not look like an edit to
    // a caller that watches the flag.
    EXPECT_FALSE(hsv_result.has(Widget_Result::Change));
}

TEST_F(Slider_Row, TrackDragsFollowThePointerPastTheEnds) {
    channel = 0;
    press_track(0.5);
    // One pixel of the 226-pixel track is worth about 0.0044, hence the tolerance.
    EXPECT_NEAR(rgba[0], 0.5, 0.01);
    struct Step {
        i32 x;
        f64 want;
    };
    // The steps run in one continuous drag. The pointer on the left edge gives exactly 0, and
    // positions 60 pixels beyond either end are limited to 0 and 1.
    for (const Step& s : {Step{track.x, 0}, Step{track.x - 60, 0}, Step{track.x + track.w + 60, 1}}) {
        ui.move(s.x, 200);  // far below the track: the drag goes on
        frame();
        EXPECT_EQ(rgba[0], s.want);
    }
    EXPECT_EQ(rgba[1], 0.25);
    ui.release();
    frame();
    // With the button up, passing over the left end must not write 0; the 1 from the last step
    // stays.
    ui.move(track.x, track.y + 5);
    frame();
    EXPECT_EQ(rgba[0], 1.0);
}

TEST_F(Slider_Row, HsvTrackDragsClampAtTheLowerBoundAndReportEveryHeldFrame) {
    use_hsv = true;
    struct Case {
        i32 channel;
        i32 x;
        f64 want;
    };
    // The lower bound is 0.001 for saturation and value, both beyond the left end and exactly on
    // it. The upper end of the hue track gives a full 1.0, which is more than the number field
    // accepts for a typed hue.
    const Case cases[] = {{1, track.x - 40, 0.001}, {0, track.x + track.w + 40, 1.0}, {2, track.x, 0.001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        channel = c.channel;
        hsv = {0.3, 0.5, 0.5};
        press_track(0.5);
        ui.move(c.x, track.y + 5);
        frame();
        EXPECT_EQ(hsv[usize(c.channel)], c.want);
        // Held without moving: still reported as a change.
        frame();
        EXPECT_TRUE(hsv_result.has(Widget_Result::Change));
        ui.release();
        // The first frame handles the release and the second is drawn with the button already up,
        // so the check does not depend on what the release frame reports.
        frame();
        frame();
        EXPECT_FALSE(hsv_result.has(Widget_Result::Change));
    }
}

TEST_F(Slider_Row, TypedValuesAreLimitedByTheFieldsRange) {
    struct Case {
        bool hsv;
        i32 channel;
        const char* typed;
        f64 want;
    };
    // The fields work in display units: hue in degrees up to 359.99, RGBA channels in 0 to 255. So
    // 400 degrees becomes 359.99 / 360, a saturation of 0 becomes 0.001, 300 is cut to 255 and
    // gives 1.0, and 51 / 255 gives 0.2.
    const Case cases[] = {{true, 0, "400", 359.99 / 360}, {true, 1, "0", 0.001}, {false, 1, "300", 1.0},
                          {false, 2, "51", 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        use_hsv = c.hsv;
        channel = c.channel;
        hsv = {0.5, 0.5, 0.5};
        // The field starts at x 26 and is 50 wide, so this point lies 20 pixels inside it.
        ui.move(10 + 8 + 8 + 20, 40 + 10);  // the number field
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        // Stops here if the click missed the field, since the typed text would otherwise have no
        // field to go to.
        ASSERT_NE(ui.ctx().text_edit_state.id, 0u);
        ui.type(c.typed);
        frame();
        ui.tap(Key::Return);
        frame();
        frame();
        EXPECT_DOUBLE_EQ(c.hsv ? hsv[usize(c.channel)] : rgba[usize(c.channel)], c.want);
        // Takes the pointer off the field, so the next case hovers and clicks it afresh.
        ui.move(700, 500);
        frame();
    }
}

TEST_F(Slider_Row, TracksShowTheChannelRange) {
    // Red, green and blue tracks are opaque even for alpha 0; the alpha track lies on a checkerboard
    // that ends 3 pixels short of the track's right edge.
    struct Case {
        i32 channel;
        Color left, right;
        bool checker;
    };
    // The other channels keep their current values, cut down to whole bytes: 0.5 gives 127 and
    // 0.25 gives 63. The row's own channel runs from 0 to 255, so the red track goes from 0, 63,
    // 255 to 255, 63, 255.
    const Case cases[] = {{0, {0, 63, 255, 255}, {255, 63, 255, 255}, false},
                          {2, {127, 63, 0, 255}, {127, 63, 255, 255}, false},
                          {3, {127, 63, 255, 0}, {127, 63, 255, 255}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        channel = c.channel;
        frame();
        const auto quads = vertex_quads(ui, Prim_Kind::Vertex);
        ASSERT_EQ(quads.size(), 1u);
        EXPECT_EQ(quads[0].x0, f32(track.x));
        EXPECT_EQ(quads[0].x1, f32(track.x + track.w));
        EXPECT_EQ(quads[0].left.color, c.left);
        EXPECT_EQ(quads[0].right.color, c.right);
        bool checker = false;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
            if (p.color == light) {
                checker = true;
                EXPECT_EQ(p.x + p.w, f32(track.x + track.w - 3));
            }
        EXPECT_EQ(checker, c.checker);
    }
    // The hue track runs around the hue circle at the current saturation and value.
    use_hsv = true;
    channel = 0;
    // The current hue 0.3 must not show up in the hue track's records, which run from 0 to 1;
    // saturation and value must be the ones set here.
    hsv = {0.3, 0.5, 0.75};
    frame();
    const auto quads = vertex_quads(ui, Prim_Kind::Vertex_HSV);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].left.hue, 0.0f);
    EXPECT_EQ(quads[0].right.hue, 1.0f);
    EXPECT_EQ(quads[0].right.saturation, 0.5f);
    EXPECT_EQ(quads[0].right.value, 0.75f);
    EXPECT_EQ(quads[0].right.alpha, 1.0f);
}

TEST(Slider_Marker, StemAndCapsFollowTheScale) {
    struct Case {
        f64 scale;
        f32 m;
    };
    // The stem's thickness m is a whole number of pixels and does not vanish at small scales: 1.5
    // gives 2 and 0.4 still gives 1.
    for (const Case& c : {Case{1, 1}, Case{1.5, 2}, Case{0.4, 1}, Case{2.5, 3}}) {
        Ui_Harness ui;
        set_ui_scale(ui.ctx(), c.scale);
        ui.frame([&](Context& ctx) { draw_slider_marker(ctx, {100, 50, 200, 20}, 0.25); });
        const auto rects = widget_test::prims(ui, Prim_Kind::Rect);
        ASSERT_EQ(rects.size(), 3u) << c.scale;
        // A fraction of 0.25 on a track from 100, 200 wide, is x 150, and the stem is centred
        // there. For m = 3 it starts at 148.5 and the cap at 145.5; the cap's width of 9 puts its
        // middle at 150 again. One cap lies above the track and one below, outside its height.
        const f32 px = 150 - c.m / 2;
        EXPECT_EQ(rects[0].x, px);
        EXPECT_EQ(rects[0].w, c.m);
        EXPECT_EQ(rects[0].h, 20);
        EXPECT_EQ(rects[1].x, px - c.m);
        EXPECT_EQ(rects[1].y, 50 - c.m);
        EXPECT_EQ(rects[1].w, 3 * c.m);
        EXPECT_EQ(rects[2].y, 70);
        EXPECT_EQ(rects[2].h, c.m);
    }
}

// ---- Colour buttons ---------------------------------------------------------------------------------------------

struct Button_Case {
    // The defaults cover the awkward values at once: an odd width that cannot be halved evenly, a
    // component above 1 and a translucent alpha.
    f64 scale = 1;
    i32 width = 41;
    Rgba colour{1.5, 0.5, 0.25, 0.5};
    Widget_Opts opts;
};

// Draws one `color_button_alpha` in a cell of the width, 20 pixels high, at (0, 0).
void draw_button(Ui_Harness& ui, const Button_Case& c) {
    set_ui_scale(ui.ctx(), c.scale);
    // The button gets a copy, which is compared with the input after the frame: drawing alone must
    // neither change the colour nor report anything, even when a component exceeds 1.
    Rgba colour = c.colour;
    ui.frame([&](Context& ctx) {
        // Negative units are plain pixels that the scale does not multiply, so a width of 40 stays
        // 40 at scale 2.
        layout_row(ctx, {Unit(-c.width)}, {Unit(-20)}, true);
        EXPECT_EQ(color_button_alpha(ctx, "#color", &colour, nullptr, c.opts), 0u);
    });
    EXPECT_EQ(colour, c.colour);
}

TEST(Color_Button, HalvesSeamAndCheckerboard) {
    struct Case {
        Button_Case b;
        i32 left_w, right_w;
        f32 seam;
    };
    const Rgba half{1.5, 0.5, 0.25, 0.5};
    // The left half gets the integer half of the width and the right half the rest: 41 splits into
    // 20 and 21. The seam's thickness follows the scale instead, 2 pixels at scale 2.
    const Case cases[] = {{{1, 41, half, {}}, 20, 21, 1},
                          {{2, 40, half, {}}, 20, 20, 2},
                          {{1, 40, {0.2, 0.4, 0.6, 1}, {}}, 20, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b.width);
        Ui_Harness ui;
        draw_button(ui, c.b);
        const Color opaque = color_to_bytes({c.b.colour[0], c.b.colour[1], c.b.colour[2], 1});
        const Color translucent = color_to_bytes(c.b.colour);
        const auto rounded = widget_test::prims(ui, Prim_Kind::Rect_Rounded);
        ASSERT_EQ(rounded.size(), 1u);
        EXPECT_EQ(rounded[0].color, opaque);
        EXPECT_EQ(rounded[0].x, 0);
        EXPECT_EQ(rounded[0].w, f32(c.left_w));
        EXPECT_EQ(rounded[0].corners, 0b1001);  // top-left and bottom-left
        bool checker = false, colour = false;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect)) {
            if (p.color == light) {
                checker = true;
                EXPECT_EQ(p.x, f32(c.left_w));
                EXPECT_TRUE(p.clip.rounded);
                EXPECT_EQ(p.clip.rect.w, f32(c.right_w - 1));  // a shorter clip for the checkerboard
            }
            // Position and primitive kind are needed as well as colour: in the opaque case both
            // halves have the same bytes, and the left half is told apart by being a rounded rect.
            if (p.color == translucent && p.x == f32(c.left_w)) {
                colour = true;
                EXPECT_EQ(p.w, f32(c.right_w));
                EXPECT_EQ(p.clip.rect.w, f32(c.right_w));
            }
        }
        EXPECT_TRUE(checker);  // also behind an opaque colour
        EXPECT_TRUE(colour);
        // The seam: one black quad of vertices centred on the right half's left edge.
        const auto seam = vertex_quads(ui, Prim_Kind::Vertex);
        ASSERT_EQ(seam.size(), 1u);
        EXPECT_EQ(seam[0].left.color, (Color{0, 0, 0, 255}));
        // The quad runs from right to left, so x0 is the larger edge: for a left half of 20 and a
        // seam of 1 it is 20.5, and x1 is 19.5.
        EXPECT_EQ(seam[0].x0, f32(c.left_w) + c.seam / 2);
        EXPECT_EQ(seam[0].x1, f32(c.left_w) - c.seam / 2);
        EXPECT_EQ(seam[0].y0, 0);
        EXPECT_EQ(seam[0].y1, 20);
    }
}

TEST(Color_Button, ComponentsAboveOneDrawAsFullBytes) {
    Ui_Harness ui;
    draw_button(ui, {});
    // 1.5 is limited to 255, while 127.5 and 63.75 are cut to 127 and 63 rather than rounded.
    // Alpha is 255 because this is the opaque half.
    EXPECT_EQ(widget_test::prims(ui, Prim_Kind::Rect_Rounded)[0].color, (Color{255, 127, 63, 255}));
}

TEST(Color_Button, CornerOptions) {
    struct Case {
        Widget_Opts opts;
        u8 rounding;  // of the left half, 20 x 20
    };
    // The rounding is stored as a byte, twice the radius over the side times 255. On a side of 20,
    // radius 4 gives 102 and the wide radius 8 gives 204.
    const Case cases[] = {{{}, u8(2.0 * 4 / 20 * 255)}, {Widget_Opt::Wide_Round_Corners, u8(2.0 * 8 / 20 * 255)}};
    for (const Case& c : cases) {
        Ui_Harness ui;
        draw_button(ui, {1, 40, {0.2, 0.4, 0.6, 0.5}, c.opts});
        const auto rounded = widget_test::prims(ui, Prim_Kind::Rect_Rounded);
        ASSERT_EQ(rounded.size(), 1u);
        EXPECT_EQ(rounded[0].rounding, c.rounding);
    }
    // Without round corners the left half is no longer a rounded primitive, and the clip around
    // the checkerboard must lose its rounding too; otherwise the right half would still be cut at
    // its corners.
    Ui_Harness ui;
    draw_button(ui, {1, 40, {0.2, 0.4, 0.6, 0.5}, Widget_Opt::No_Round_Corners});
    EXPECT_TRUE(widget_test::prims(ui, Prim_Kind::Rect_Rounded).empty());
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
        if (p.color == light) {
            EXPECT_EQ(p.clip.rounding, 0);
        }
}

TEST(Color_Button, WithoutInteractionNoPickerOpens) {
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {});
    Rgba colour{0.2, 0.4, 0.6, 1};
    // Starts at 1 so that the final 0 proves the button returned it.
    u32 result = 1;
    auto frame = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(-40)}, {Unit(-20)}, true);
            result = color_button_alpha(ctx, "#preview", &colour, nullptr, Widget_Opt::No_Interact);
        });
        ui.advance(0.1);
    };
    ui.move(10, 10);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    frame();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(widget_test::prims(ui, Prim_Kind::Color_Ring).empty());
    // A window entry is kept even after closing, so a count of one also rules out a picker that
    // opened and shut again between the checks.
    EXPECT_EQ(ui.ctx().window_state.size(), 1u);  // only the harness's own window
}

// ---- Recent and saved colours -----------------------------------------------------------------------------------

TEST(Recent_Colors, ListRules) {
    struct Case {
        const char* what;
        std::vector<Rgba> before;
        Rgba added;
        std::vector<Rgba> after;
    };
    auto grey = [](f64 v) { return Rgba{v, v, v, 1}; };
    std::vector<Rgba> nine, nine_after, eight, eight_after;
    // Greys from 0.0 to 0.8, oldest first. Adding a tenth colour drops 0.0 from the front and puts
    // the new one at the back.
    for (int i = 0; i < 9; ++i) nine.push_back(grey(i * 0.1));
    nine_after.assign(nine.begin() + 1, nine.end());
    nine_after.push_back({1, 0, 0, 1});
    eight.assign(nine.begin(), nine.begin() + 8);
    eight_after = eight;
    eight_after.push_back({1, 0, 0, 1});
    // Colours match when their components, alpha included, differ by less than about 1/256, or
    // 0.0039: 0.503 matches 0.5 and 0.505 does not. The matching entry is removed and the new
    // value appended, so the list takes over the new components. With 0.5 and 0.501 both matching,
    // the later entry goes, although the earlier one is the exact match.
    const Case cases[] = {
        {"same colour moves to the newest place", {grey(0.2), grey(0.5), grey(0.7)}, grey(0.5),
         {grey(0.2), grey(0.7), grey(0.5)}},
        {"within 1/256 counts as the same", {grey(0.5), grey(0.7)}, {0.503, 0.497, 0.5, 1}, {grey(0.7), {0.503, 0.497, 0.5, 1}}},
        {"0.005 apart is another colour", {grey(0.5)}, {0.505, 0.5, 0.5, 1}, {grey(0.5), {0.505, 0.5, 0.5, 1}}},
        {"alpha counts", {grey(0.5)}, {0.5, 0.5, 0.5, 0.9}, {grey(0.5), {0.5, 0.5, 0.5, 0.9}}},
        {"only the newest match goes", {grey(0.5), grey(0.501), grey(0.7)}, grey(0.5),
         {grey(0.5), grey(0.7), grey(0.5)}},
        {"nine: the oldest drops", nine, {1, 0, 0, 1}, nine_after},
        {"eight: nine kept", eight, {1, 0, 0, 1}, eight_after},
        {"empty", {}, grey(0.3), {grey(0.3)}},
    };
    for (const Case& c : cases) {
        Color_Presets p;
        p.recent = c.before;
        add_recent_color(&p, c.added);
        EXPECT_EQ(p.recent, c.after) << c.what;
        EXPECT_TRUE(p.saved.empty());
    }
    add_recent_color(nullptr, grey(0.1));  // no record: nothing to do
}

// Draws the presets section alone, without a picker window around it. `working` stands for the
// colour being edited: a swatch click writes to it, and the add button reads it.
struct Presets_Section : ::testing::Test {
    Ui_Harness ui;
    Color_Presets presets;
    Rgba working{0.1, 0.2, 0.3, 1};

    void SetUp() override { widget_test::fake_icons(ui.ctx(), {"add_button", "scroll_down"}); }
    void frame() {
        ui.frame([&](Context& ctx) {
            // A layout at the origin gives the dropdown and the swatches fixed positions that the
            // tests can state as numbers.
            push_layout(ctx, {0, 0, 300, 200}, {0, 0});
            color_presets_section(ctx, &presets, &working);
            pop_layout(ctx);
        });
        ui.advance(0.1);
    }
    // The swatches of the last frame: rects drawn in a colour of the given list.
    std::vector<Decoded_Primitive> swatches(const std::vector<Rgba>& colours) {
        // Returns the matches in drawing order. The given colours must differ in their bytes, as a
        // rect is added once for each list entry it matches; the width of 22 keeps out other rects
        // of the same colour.
        std::vector<Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
            for (const Rgba& c : colours)
                if (p.color == color_to_bytes(c) && p.w == 22) out.push_back(p);
        return out;
    }
    void click(i32 x, i32 y, Mouse_Button b = Mouse_Button::Left) {
        ui.move(x, y);
        frame();
        frame();
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }
};

TEST_F(Presets_Section, SwatchesInRowsOfNineAndClicksTakeTheColour) {
    // Red runs from 0.0 to 1.0 in steps of 0.1, which gives eleven distinct colours. Entry 3 has
    // alpha 0.5, and entry 4 has 0.99 to show that an almost opaque colour gets no checkerboard.
    for (int i = 0; i < 11; ++i) presets.saved.push_back({i / 10.0, 0.5, 0.5, i == 3 ? 0.5 : (i == 4 ? 0.99 : 1.0)});
    // Selection 1 shows the saved list; the default shows the recent one.
    presets.selected = 1;
    frame();
    const auto s = swatches(presets.saved);
    ASSERT_EQ(s.size(), 11u);
    // Row one at y 30 (below the dropdown), nine swatches 22 wide with 4 between; the tenth wraps.
    EXPECT_EQ(s[0].x, 0);
    // The first row starts at 30 and the second at 30 + 22 + 4 = 56.
    EXPECT_EQ(s[0].y, 30);
    EXPECT_EQ(s[1].x, 26);
    EXPECT_EQ(s[9].x, 0);
    EXPECT_EQ(s[9].y, 56);
    // Only the swatch of alpha 0.5 has a checkerboard under it.
    i32 checkered = 0;
    for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect))
        if (p.color == light) {
            ++checkered;
            EXPECT_EQ(p.x, s[3].x);
        }
    EXPECT_EQ(checkered, 1);
    // The add button follows the last swatch.
    EXPECT_EQ(widget_test::icon_prims(ui).size(), 2u);  // dropdown arrow and "add_button"
    click(s[5].x + 5, s[5].y + 5);
    EXPECT_EQ(working, presets.saved[5]);
}

TEST_F(Presets_Section, TheAddButtonAppendsOnlyToTheSavedList) {
    presets.recent = {{1, 0, 0, 1}};
    frame();
    EXPECT_EQ(widget_test::icon_prims(ui).size(), 1u);  // the dropdown's arrow only
    presets.selected = 1;
    frame();
    const auto icons = widget_test::icon_prims(ui);
    ASSERT_EQ(icons.size(), 2u);
    // Icons come in drawing order, so the arrow is first and the add button second. The saved list
    // is still empty here, and the button is offered all the same.
    click(i32(icons[1].x) + 3, i32(icons[1].y) + 3);
    EXPECT_EQ(presets.saved, (std::vector<Rgba>{working}));
    EXPECT_EQ(presets.recent.size(), 1u);
}

// Each position is tried in turn with a fresh list, because a removal that is off by one could
// still look right for the first or last swatch.
TEST_F(Presets_Section, RemoveTakesExactlyTheRightClickedSwatch) {
    const std::vector<Rgba> start{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (usize k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        presets.recent = start;
        frame();
        const auto s = swatches(start);
        ASSERT_EQ(s.size(), 3u);
        // The right click lands 5 pixels inside the swatch and opens the menu there; the frame
        // after it gives the menu time to appear before the row is clicked.
        click(i32(s[k].x) + 5, i32(s[k].y) + 5, Mouse_Button::Right);
        frame();
        // The menu opened at the pointer; its one row is "Remove".
        click(i32(s[k].x) + 20, i32(s[k].y) + 15);
        std::vector<Rgba> want = start;
        // The cast is there because iterator arithmetic takes a signed offset.
        want.erase(want.begin() + i64(k));
        EXPECT_EQ(presets.recent, want);
        frame();
        EXPECT_EQ(swatches(start).size(), 2u);
    }
}

// The list shrinks while it is being walked. Swatch 0 is already drawn when its removal takes
// effect, and index 1 then means the old third colour, so the old second one is left out for this
// one frame. The walk has to compare with the current size: a count of three taken beforehand
// would read past the end.
TEST_F(Presets_Section, TheFrameOfARemovalWalksOnlyTheRemainingSwatches) {
    const std::vector<Rgba> start{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    presets.recent = start;
    frame();
    const auto s = swatches(start);
    ASSERT_EQ(s.size(), 3u);
    click(i32(s[0].x) + 5, i32(s[0].y) + 5, Mouse_Button::Right);
    frame();
    // This is 15 pixels right of and 10 below the point where the menu opened, inside its single
    // row.
    ui.move(i32(s[0].x) + 20, i32(s[0].y) + 15);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();  // the removal: the first swatch drawn, removed, then the one after it (the old third)
    EXPECT_EQ(presets.recent, (std::vector<Rgba>{start[1], start[2]}));
    // Read before another frame is drawn, since the next one would show the two remaining colours
    // and hide what happened during the removal.
    const auto drawn = swatches(start);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].color, color_to_bytes(start[0]));
    EXPECT_EQ(drawn[1].color, color_to_bytes(start[2]));
}

}  // namespace
