// The draw procedures, read back from the draw list: the command each starts, the primitives each writes
// and the geometry, rounding, clip and colour they carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "qui/draw.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Frame;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

// Putting the four values into one array lets a single check compare them and print them together.
// It fits the rect kinds; the line tests compare x1 and y1 instead of w and h.
std::array<f32, 4> rect_of(const Decoded_Primitive& p) { return {p.x, p.y, p.w, p.h}; }

// This uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a decoding error the test goes on with the frame as it was
// read.
Decoded_Frame decoded(const Ui_Harness& ui) {
    Decoded_Frame f = ui.decode();
    // The message is evaluated just when the check fails, so errors[0] is not read from an empty
    // list.
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    return f;
}

// Each record word that holds a float is finite (the rounding word and colour are not floats but are
// never NaN patterns for these kinds either).
bool all_finite(const Decoded_Primitive& p) {
    // The bits of each word are copied into a float, since a record mixes floats with packed
    // words. The last word, where records keep their clip word, is not a float and may look like a
    // NaN. This loop looks for NaN alone; infinities are caught by the isfinite checks below, and
    // just in the four rect values.
    for (u32 w : p.words) {
        f32 v;
        std::memcpy(&v, &w, 4);
        if (std::isnan(v) && w != p.words.back()) return false;
    }
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w) && std::isfinite(p.h);
}

// A draw procedure takes its layer from the window on top of window_stack when it is called.
// Pushing or popping a window starts no command by itself; the next draw call does, if the z-index
// differs from that of the last command.
TEST(Draw, EveryProcedureStartsACommandAtTheTopWindowsLayer) {
    Ui_Harness ui;
    ui.raw_frame([](Context& c) {
        Window* a = get_window(c, "A");
        Window* b = get_window(c, "B");
        a->z_index = 3;
        b->z_index = 5;
        c.window_stack.push_back(a);
        draw_rect(c, {0, 0, 10, 10}, {1, 2, 3, 255});
        draw_line(c, {0, 0}, {10, 10}, {1, 2, 3, 255});  // same window: same command
        c.window_stack.push_back(b);                     // b on top
        draw_box(c, {0, 0, 10, 10}, {1, 2, 3, 255}, Widget_Opt::No_Round_Corners);
        c.window_stack.pop_back();
        // Texture 0 lets the image stay on the command just started at z 3. Another texture would
        // add a further command and change the list below.
        draw_image(c, {0, 0, 4, 4}, 0, {255, 255, 255, 255}, {0, 0}, {1, 1});
        c.window_stack.pop_back();
        c.window_stack.push_back(b);
        draw_dashed_box(c, {0, 0, 20, 20}, {9, 9, 9, 255});
        c.window_stack.pop_back();
        c.window_stack.push_back(a);
        draw_text(c, {0, 20}, "x", {9, 9, 9, 255}, Font_Id::Font);
        c.window_stack.pop_back();
        c.window_stack.push_back(b);
        draw_control_frame(c, 7, {0, 0, 10, 10}, {});  // nothing to show, but the command starts
        c.window_stack.pop_back();
    });
    const Decoded_Frame f = decoded(ui);
    std::vector<std::pair<i32, u32>> commands;  // (z-index, words)
    // Each quad counts six words. The 12 is a rect plus a line, the first 24 the four bars of a
    // square box, and the second 24 the four edges of a dashed box. Returning to window A starts a
    // new command instead of extending the earlier one at z 3, because drawing order has to be
    // kept.
    for (const auto& cmd : f.commands) commands.push_back({cmd.z_index, cmd.vertex_count});
    // The frame's first command (z 0, empty), then one per switch of window.
    const std::vector<std::pair<i32, u32>> expected = {{0, 0}, {3, 12}, {5, 24}, {3, 6}, {5, 24}, {3, 6}, {5, 0}};
    EXPECT_EQ(commands, expected);
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Draw, OutsideAWindowIsAProgrammingErrorAndDrawsNothing) {
    Ui_Harness ui;
    // Starting at -1 separates a returned 0 from a lambda that did not run.
    i32 x = -1;
    // raw_frame opens no window, which is the point here. The tests that use frame can draw
    // without pushing a window first.
    ui.raw_frame([&](Context& c) {
        draw_rect(c, {0, 0, 10, 10}, {1, 2, 3, 255});
        x = draw_text(c, {0, 0}, "abc", {1, 1, 1, 255}, Font_Id::Font);
    });
    EXPECT_EQ(x, 0);
    EXPECT_EQ(ui.decode().primitives.size(), 0u);
    // One assertion per call: the first one is recorded and the frame goes on to the second.
    EXPECT_EQ(ui.assertions.size(), 2u);
}

TEST(Draw, RectAndImage) {
    Ui_Harness ui;
    ui.frame([](Context& c) {
        draw_rect(c, {3, 4, 50, 60}, {10, 20, 30, 40});
        // The texture coordinates are given in f64 and stored in f32. Since 0.1 and 1/3 are exact
        // in neither type, the expected values below go through the same narrowing.
        draw_image(c, {5, 6, 7, 8}, 3, {200, 100, 50, 25}, {0.1, 0.2}, {0.9, 1.0 / 3.0});
    });
    const Decoded_Frame f = decoded(ui);
    ASSERT_EQ(f.primitives.size(), 2u);
    EXPECT_EQ(f.primitives[0].kind, Prim_Kind::Rect);
    EXPECT_EQ(rect_of(f.primitives[0]), (std::array<f32, 4>{3, 4, 50, 60}));
    EXPECT_EQ(f.primitives[0].color, (Color{10, 20, 30, 40}));
    const Decoded_Primitive& img = f.primitives[1];
    EXPECT_EQ(img.kind, Prim_Kind::Rect_Textured);
    EXPECT_EQ(rect_of(img), (std::array<f32, 4>{5, 6, 7, 8}));
    EXPECT_EQ(img.texture, 3u);
    EXPECT_EQ(img.color, (Color{200, 100, 50, 25}));
    EXPECT_EQ((std::array<f32, 4>{img.uv0_x, img.uv0_y, img.uv1_x, img.uv1_y}),
              (std::array<f32, 4>{f32(0.1), f32(0.2), f32(0.9), f32(1.0 / 3.0)}));
}

// Pixels a set of axis-aligned rects covers, counting overlaps.
std::vector<std::array<i32, 2>> covered(const Decoded_Frame& f) {
    // The ranges are half-open, so rects that share an edge share no pixel, and a rect without a
    // positive width or height adds none. A pixel under two rects is listed twice, which the
    // overlap check relies on.
    std::vector<std::array<i32, 2>> px;
    for (const Decoded_Primitive& p : f.primitives)
        for (i32 y = i32(p.y); y < i32(p.y + p.h); ++y)
            for (i32 x = i32(p.x); x < i32(p.x + p.w); ++x) px.push_back({x, y});
    return px;
}

// Each bar stops one thickness short of the corner where the next bar begins, like a pinwheel. For
// 8 x 6 with thickness 2 the top and bottom bars cover 6 x 2 each and the sides 2 x 4 each, in
// total 24 + 16 = 40 pixels, the same as 48 - 8. Overlapping bars would blend a translucent colour
// twice at the corners.
TEST(Draw, SquareBoxBarsTileTheFrameWithoutOverlap) {
    struct Case {
        Rect rect;
        f64 scale;
        i32 ring_pixels;  // pixels of the frame of thickness min(scale, max(w, h))
    };
    const Case cases[] = {
        {{10, 20, 2, 2}, 1.0, 4},   // four 1 x 1 bars
        {{10, 20, 1, 1}, 1.0, 0},   // four bars without area
        {{0, 0, 8, 6}, 2.0, 48 - 8},  // 8 x 6 minus the 4 x 2 inside
        {{0, 0, 3, 1}, 5.0, 0},     // thickness limited to max(w, h) = 3: bars of no area
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        ui.ctx().style.scale = k.scale;
        ui.frame([&](Context& c) { draw_box(c, k.rect, {1, 2, 3, 255}, Widget_Opt::No_Round_Corners); });
        const Decoded_Frame f = decoded(ui);
        // Four rects are expected even where the bars have no area: the writer does not drop them,
        // they just cover nothing.
        ASSERT_EQ(f.primitives.size(), 4u);
        for (const Decoded_Primitive& p : f.primitives) EXPECT_EQ(p.kind, Prim_Kind::Rect);
        const auto px = covered(f);
        const std::set<std::array<i32, 2>> unique(px.begin(), px.end());
        // The set removes duplicates, so a smaller set means that some pixel was painted more than
        // once.
        EXPECT_EQ(px.size(), unique.size()) << "bars overlap";
        EXPECT_EQ(i32(px.size()), k.ring_pixels) << k.rect.w << "x" << k.rect.h;
        // Pixel count and overlap alone would accept a ring of the right size in the wrong place;
        // this check ties it to the rect.
        for (const auto& q : unique) {
            EXPECT_TRUE(q[0] >= k.rect.x && q[0] < k.rect.x + k.rect.w && q[1] >= k.rect.y && q[1] < k.rect.y + k.rect.h);
        }
    }
    // The 2 x 2 case bar by bar: top, right, bottom, left.
    Ui_Harness ui;
    ui.frame([](Context& c) { draw_box(c, {10, 20, 2, 2}, {1, 2, 3, 255}, Widget_Opt::No_Round_Corners); });
    const Decoded_Frame f = decoded(ui);
    ASSERT_EQ(f.primitives.size(), 4u);
    // The four unit bars go clockwise from the top-left pixel, each owning one corner: top-left,
    // top-right, bottom-right, bottom-left.
    EXPECT_EQ(rect_of(f.primitives[0]), (std::array<f32, 4>{10, 20, 1, 1}));
    EXPECT_EQ(rect_of(f.primitives[1]), (std::array<f32, 4>{11, 20, 1, 1}));
    EXPECT_EQ(rect_of(f.primitives[2]), (std::array<f32, 4>{11, 21, 1, 1}));
    EXPECT_EQ(rect_of(f.primitives[3]), (std::array<f32, 4>{10, 21, 1, 1}));
}

TEST(Draw, BoxRoundingCornersAndThickness) {
    struct Case {
        Widget_Opts opts;
        // The mask bits run clockwise from the top-left: 1, 2, 4, 8. Top is 1 + 2 = 3, bottom 4 +
        // 8 = 12, left 1 + 8 = 9 and right 2 + 4 = 6. Options that name several sides are not
        // merged; one wins, in the order right, left, bottom, top.
        u8 corners;
        i32 radius_px;  // the radius the rounding stands for
    };
    // Corner_Radius 0 still rounds with 1 pixel; Wide_Round_Corners takes Corner_Radius2 (8).
    const Case cases[] = {
        {{}, 15, 1},
        {Widget_Opt::Round_Top_Corners_Only, 3, 1},
        {Widget_Opt::Round_Bottom_Corners_Only, 12, 1},
        {Widget_Opt::Round_Left_Corners_Only, 9, 1},
        {Widget_Opt::Round_Right_Corners_Only, 6, 1},
        {{Widget_Opt::Round_Right_Corners_Only, Widget_Opt::Round_Left_Corners_Only, Widget_Opt::Round_Top_Corners_Only}, 6, 1},
        {{Widget_Opt::Round_Left_Corners_Only, Widget_Opt::Round_Bottom_Corners_Only}, 9, 1},
        {{Widget_Opt::Round_Bottom_Corners_Only, Widget_Opt::Round_Top_Corners_Only}, 12, 1},
        {Widget_Opt::Wide_Round_Corners, 15, 8},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        ui.ctx().style.size(Size_Id::Corner_Radius) = 0;
        ui.ctx().style.size(Size_Id::Corner_Radius2) = 8;
        // The scale changes the thickness of the outline to 1.5 but not the radius, which is why
        // the expected rounding below does not contain it.
        ui.ctx().style.scale = 1.5;
        ui.frame([&](Context& c) { draw_box(c, {5, 6, 40, 20}, {7, 8, 9, 255}, k.opts); });
        const Decoded_Frame f = decoded(ui);
        ASSERT_EQ(f.primitives.size(), 1u);
        const Decoded_Primitive& p = f.primitives[0];
        EXPECT_EQ(p.kind, Prim_Kind::Rect_Rounded_Outline);
        EXPECT_EQ(rect_of(p), (std::array<f32, 4>{5, 6, 40, 20}));
        EXPECT_EQ(p.thickness, 1.5f);
        EXPECT_EQ(p.color, (Color{7, 8, 9, 255}));
        EXPECT_EQ(p.corners, k.corners) << k.opts.bits;
        // The rounding is a fraction of half the shorter side. In a box 20 high, a radius of 1
        // gives 2 / 20 = 0.1 and a radius of 8 gives 16 / 20 = 0.8.
        EXPECT_EQ(p.rounding, renderer::rounding_byte(2.0f * f32(k.radius_px) / 20.0f)) << k.opts.bits;
    }
    Ui_Harness ui;
    ui.frame([](Context& c) { draw_box(c, {5, 6, 40, 20}, {7, 8, 9, 255}, Widget_Opt::No_Frame); });
    // The outline is all that draw_box draws, so No_Frame leaves the frame empty.
    EXPECT_EQ(decoded(ui).primitives.size(), 0u);
}

// A collapsed widget (no width or no height) must not divide by its zero side.
TEST(Draw, CollapsedRectsRoundWithoutNaN) {
    for (Rect r : {Rect{4, 4, 0, 0}, Rect{4, 4, 0, 20}, Rect{4, 4, 20, 0}}) {
        // Both radii are needed: 2 * 4 divided by a zero side would be infinite, while 0 / 0 would
        // be NaN. Neither may reach the record.
        for (i32 radius : {0, 4}) {
            Ui_Harness ui;
            ui.ctx().style.size(Size_Id::Corner_Radius) = radius;
            const u64 id = 42;
            ui.frame([&](Context& c) {
                // Hovering makes the control frame draw its highlight, so both procedures leave a
                // primitive to inspect.
                c.hover_id = id;
                draw_box(c, r, {1, 1, 1, 255}, {});
                draw_control_frame(c, id, r, {});
            });
            const Decoded_Frame f = decoded(ui);
            ASSERT_EQ(f.primitives.size(), 2u);
            for (const Decoded_Primitive& p : f.primitives) {
                // Whatever the radius, a rect without a side is stored with rounding byte 0.
                EXPECT_EQ(p.rounding, 0) << r.w << "x" << r.h << " radius " << radius;
                EXPECT_TRUE(all_finite(p));
            }
        }
    }
}

// The control is hovered and was the last one pressed, so it gets both effects, the highlight
// first and the ripple over it. The ripple is larger than the control and has to be clipped to it,
// with the clip pushed and popped inside the call.
TEST(Draw, ControlFrameHighlightAndClippedRipple) {
    Ui_Harness ui;
    ui.ctx().style.size(Size_Id::Corner_Radius) = 4;
    ui.ctx().style.size(Size_Id::Corner_Radius2) = 6;
    const u64 id = 99;
    const Rect rect{100, 50, 40, 20};
    size_t clips_before = 0, clips_after = 0;
    i64 dl_before = 0, dl_after = 0;
    ui.frame([&](Context& c) {
        c.hover_id = id;
        c.last_pressed_id = id;
        c.active_id = 0;
        // Equal times mean that the button was released at this very moment, so the ripple has not
        // begun to fade and keeps its alpha of 10.
        c.current_time = 10.0;
        c.active_out_time = 10.0;
        c.io.mouse_pressed_pos = {110, 55};
        // The context and the draw list each keep a clip stack. Both have to come back to their
        // old depth, or later widgets would be clipped to this control.
        clips_before = c.clip_stack.size();
        dl_before = c.renderer.draw_list->clip_rect_stack.len;
        draw_control_frame(c, id, rect, Widget_Opt::Round_Top_Corners_Only);
        clips_after = c.clip_stack.size();
        dl_after = c.renderer.draw_list->clip_rect_stack.len;
    });
    EXPECT_EQ(clips_before, clips_after);
    EXPECT_EQ(dl_before, dl_after);
    const Decoded_Frame f = decoded(ui);
    ASSERT_EQ(f.primitives.size(), 2u);
    const Decoded_Primitive& hl = f.primitives[0];
    EXPECT_EQ(hl.kind, Prim_Kind::Rect_Rounded);
    EXPECT_EQ(rect_of(hl), (std::array<f32, 4>{100, 50, 40, 20}));
    EXPECT_EQ(hl.color, (Color{255, 255, 255, 10}));
    EXPECT_EQ(hl.corners, 3);
    // Twice Corner_Radius over the shorter side. Corner_Radius2 is set to 6 so that taking the
    // wrong radius would be noticed.
    EXPECT_EQ(hl.rounding, renderer::rounding_byte(8.0f / 20.0f));
    EXPECT_EQ(hl.clip.rect.x, 0.0f);  // the window's clip
    const Decoded_Primitive& rp = f.primitives[1];
    EXPECT_EQ(rp.kind, Prim_Kind::Rect_Rounded);
    // A square around the press position, not around the control: 110 - 40 = 70 and 55 - 40 = 15.
    // With full rounding on all corners it becomes a circle.
    EXPECT_EQ(rect_of(rp), (std::array<f32, 4>{110 - 40, 55 - 40, 80, 80}));  // R = max(w, h)
    EXPECT_EQ(rp.corners, 15);
    EXPECT_EQ(rp.rounding, 255);
    EXPECT_EQ(rp.color, (Color{255, 255, 255, 10}));
    // The clip equals the control's rect and carries its rounded corners too, so the ripple does
    // not spill over the two rounded top corners.
    ASSERT_TRUE(rp.clip.clipped);
    EXPECT_EQ(rp.clip.rect.x, 100.0f);
    EXPECT_EQ(rp.clip.rect.y, 50.0f);
    EXPECT_EQ(rp.clip.rect.w, 40.0f);
    EXPECT_EQ(rp.clip.rect.h, 20.0f);
    EXPECT_TRUE(rp.clip.rounded);
    EXPECT_EQ(rp.clip.corners, 3);  // the control's own rounding options
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Draw, ControlFrameHighlightShapes) {
    struct Case {
        Widget_Opts opts;
        i32 radius;
        u8 corners;
        // The fraction is twice the radius over the height of 20: 10 / 20 for Corner_Radius 5 and
        // 14 / 20 for the wide radius 7. No_Round_Corners wins over an option that names a side.
        f32 rounding;
    };
    // Without rounding the writer stores a plain Rect (a square highlight).
    const Case cases[] = {
        {{}, 0, 0, 0.0f},  // Corner_Radius 0: square, not raised to 1
        {Widget_Opt::No_Round_Corners, 5, 0, 0.0f},
        {{Widget_Opt::No_Round_Corners, Widget_Opt::Round_Left_Corners_Only}, 5, 0, 0.0f},
        {Widget_Opt::Round_Left_Corners_Only, 5, 9, 10.0f / 20.0f},
        {Widget_Opt::Wide_Round_Corners, 5, 15, 14.0f / 20.0f},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        ui.ctx().style.size(Size_Id::Corner_Radius) = k.radius;
        ui.ctx().style.size(Size_Id::Corner_Radius2) = 7;
        ui.frame([&](Context& c) {
            // Being active is enough for a highlight, even without hovering. With last_pressed_id
            // at 0 no ripple is added, so the highlight is the sole primitive.
            c.active_id = 5;  // active, not hovered
            c.hover_id = 0;
            c.last_pressed_id = 0;
            draw_control_frame(c, 5, {0, 0, 30, 20}, k.opts);
        });
        const Decoded_Frame f = decoded(ui);
        ASSERT_EQ(f.primitives.size(), 1u);
        // A plain Rect has no rounding word, so its corners and rounding read back as 0, as the
        // table states.
        EXPECT_EQ(f.primitives[0].kind, k.rounding > 0 ? Prim_Kind::Rect_Rounded : Prim_Kind::Rect);
        EXPECT_EQ(rect_of(f.primitives[0]), (std::array<f32, 4>{0, 0, 30, 20}));
        EXPECT_EQ(f.primitives[0].color, (Color{255, 255, 255, 10}));
        EXPECT_EQ(f.primitives[0].corners, k.corners) << k.opts.bits;
        EXPECT_EQ(f.primitives[0].rounding, renderer::rounding_byte(k.rounding)) << k.opts.bits;
    }
    // No_Highlight draws nothing at all; No_Frame drops the highlight but keeps the ripple.
    for (auto [opts, count] : {std::pair{Widget_Opts(Widget_Opt::No_Highlight), 0u},
                               std::pair{Widget_Opts(Widget_Opt::No_Frame), 1u}}) {
        Ui_Harness ui;
        ui.frame([&](Context& c) {
            // With all three ids set, both effects would show, so the counts below depend on the
            // option alone.
            c.hover_id = c.active_id = c.last_pressed_id = 5;
            draw_control_frame(c, 5, {0, 0, 30, 20}, opts);
        });
        EXPECT_EQ(decoded(ui).primitives.size(), count);
    }
}

// The alpha falls in a straight line from 10 to 0 over 0.25 s and is truncated: after 0.0625 s a
// quarter is gone, and 7.5 becomes 7. Past the end it stays at 0 instead of going negative, as the
// case of 3 s shows.
TEST(Draw, RippleFadesOutWithinAQuarterSecondAndGrowsWithHandCursor) {
    struct Case {
        bool held;
        f64 since_release;
        u8 alpha;
    };
    const Case cases[] = {{true, 5.0, 10}, {false, 0.0, 10}, {false, 0.0625, 7}, {false, 0.125, 5},
                          {false, 0.25, 0}, {false, 3.0, 0}};
    for (const Case& k : cases) {
        Ui_Harness ui;
        ui.frame([&](Context& c) {
            c.hover_id = 0;
            c.last_pressed_id = 8;
            // While the control is still active the time of the last release does not matter, so
            // the held case keeps alpha 10 at 5 s.
            c.active_id = k.held ? 8 : 0;
            c.active_out_time = 20.0;
            c.current_time = 20.0 + k.since_release;
            draw_control_frame(c, 8, {0, 0, 30, 20}, {});
        });
        const Decoded_Frame f = decoded(ui);
        // A ripple that has faded to alpha 0 is still written, so the count stays 1 for the
        // released cases.
        ASSERT_EQ(f.primitives.size(), k.held ? 2u : 1u);  // held: active, so highlighted too
        // The ripple is drawn after the highlight and is therefore the last primitive in either
        // case.
        EXPECT_EQ(f.primitives.back().color.a, k.alpha) << k.since_release;
    }
    Ui_Harness ui;
    ui.frame([](Context& c) {
        c.last_pressed_id = c.active_id = 8;
        c.hover_id = 0;
        // With Hand_Cursor the radius depends on how long the control has been held, here 30.5 -
        // 30 = 0.5 s. No_Frame removes the highlight and leaves the ripple at index 0.
        c.active_in_time = 30.0;
        c.current_time = 30.5;
        c.io.mouse_pressed_pos = {10, 10};
        draw_control_frame(c, 8, {0, 0, 40, 20}, {Widget_Opt::Hand_Cursor, Widget_Opt::No_Frame});
    });
    const Decoded_Frame f = decoded(ui);
    ASSERT_EQ(f.primitives.size(), 1u);
    EXPECT_EQ(rect_of(f.primitives[0]), (std::array<f32, 4>{10 - 60, 10 - 60, 120, 120}));  // 40 x 0.5 x 3
}

TEST(Draw, LineIsAtLeastOnePixelWide) {
    // The thickness is the scale, raised to 1 where it is smaller. The end points are not scaled.
    for (auto [scale, thickness] : {std::pair{0.5, 1.0f}, std::pair{1.0, 1.0f}, std::pair{2.5, 2.5f}}) {
        Ui_Harness ui;
        ui.ctx().style.scale = scale;
        ui.frame([](Context& c) { draw_line(c, {1, 2}, {30, 40}, {5, 6, 7, 255}); });
        const Decoded_Frame f = decoded(ui);
        ASSERT_EQ(f.primitives.size(), 1u);
        const Decoded_Primitive& p = f.primitives[0];
        EXPECT_EQ(p.kind, Prim_Kind::Line_AA);
        EXPECT_EQ((std::array<f32, 4>{p.x, p.y, p.x1, p.y1}), (std::array<f32, 4>{1, 2, 30, 40}));
        EXPECT_EQ(p.thickness, thickness) << scale;
        EXPECT_EQ(p.color, (Color{5, 6, 7, 255}));
    }
}

TEST(Draw, DashedBoxEdgesInResolvedUnits) {
    // t is the scale and d four times the scale, each rounded on its own. At 0.3 the dash is 1.2,
    // rounded to 1, while t rounds to 0 and is raised to 1.
    struct Case {
        f64 scale;
        f32 t, d;
    };
    // Units round half away from zero and never to 0: 0.3 gives 1 and 1; 1.5 gives 2 and 6.
    for (const Case& k : {Case{1.0, 1, 4}, Case{2.0, 2, 8}, Case{0.3, 1, 1}, Case{1.5, 2, 6}}) {
        Ui_Harness ui;
        ui.ctx().style.scale = k.scale;
        ui.frame([](Context& c) { draw_dashed_box(c, {10, 20, 30, 40}, {1, 2, 3, 255}); });
        const Decoded_Frame f = decoded(ui);
        ASSERT_EQ(f.primitives.size(), 4u);
        const f32 t = k.t;
        // The far edges lie at 10 + 30 = 40 and 20 + 40 = 60. At scale 1.5 t is 2, so the left and
        // right edges run from 22 to 58 and do not touch the dashes of the top and bottom edges at
        // the corners.
        const std::array<std::array<f32, 4>, 4> ends = {{
            {10, 20, 40, 20},          // top
            {10, 60, 40, 60},          // bottom
            {10, 20 + t, 10, 60 - t},  // left, shortened by the gap
            {40, 20 + t, 40, 60 - t},  // right
        }};
        for (usize i = 0; i < 4; ++i) {
            const Decoded_Primitive& p = f.primitives[i];
            EXPECT_EQ(p.kind, Prim_Kind::Dashed_Line);
            EXPECT_EQ((std::array<f32, 4>{p.x, p.y, p.x1, p.y1}), ends[i]) << "edge " << i << " scale " << k.scale;
            EXPECT_EQ(p.thickness, k.t);
            EXPECT_EQ(p.dash, k.d);
            // Thickness and gap are the same unit t.
            EXPECT_EQ(p.gap, k.t);
        }
    }
}

TEST(Draw, TextReturnsThePensAdvance) {
    Ui_Harness ui;
    i32 empty = -1, drawn = -1, measured = -1;
    ui.frame([&](Context& c) {
        empty = draw_text(c, {50, 60}, "", {255, 255, 255, 255}, Font_Id::Font);
        // Alpha 0 measures the text without drawing it. The advance has to match that of the
        // visible call, so that a layout can be computed first and drawn later.
        measured = draw_text(c, {50, 60}, "Hello", {255, 255, 255, 0}, Font_Id::Font);
        drawn = draw_text(c, {50, 60}, "Hello", {255, 255, 255, 255}, Font_Id::Font);
    });
    EXPECT_EQ(empty, 0);
    // Equal results would also pass if both were 0, so a lower bound is checked too.
    EXPECT_GT(drawn, 10);
    EXPECT_EQ(measured, drawn);
    // The expected width comes from the writer directly. Its colour has alpha 0, so this extra
    // call adds no quads to the frame that is decoded below.
    const renderer::Text_Result r =
        renderer::add_text(ui.renderer(), *ui.ctx().style.font(Font_Id::Font), "Hello", {0, 0, 0, 0}, {50, 60});
    // The writer reports a fractional width, and draw_text drops the fraction instead of rounding
    // it.
    EXPECT_EQ(drawn, i32(std::trunc(r.width)));
    const Decoded_Frame f = decoded(ui);
    EXPECT_EQ(f.primitives.size(), 5u);  // one quad per glyph, only for the visible colour
    for (const Decoded_Primitive& p : f.primitives) EXPECT_EQ(p.kind, Prim_Kind::Rect_Textured);
}

}  // namespace
