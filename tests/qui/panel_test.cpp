// Panels and their scrollbars: the bar, thumb and button rects of both looks, the smoothing, arrow
// buttons, thumb dragging, the mouse wheel, drag and edge scrolling, Tab focus, measuring and the top
// scroll shadow.
#include <gtest/gtest.h>

#include <vector>

#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

constexpr u32 shadow_texture = 3;

// A panel at a fixed rect whose contents are one cell of the given size; the body runs after the cell.
Panel* content_panel(Context& c, std::string_view name, Rect rect, Int2 content, Widget_Opts opts = {},
                     const std::function<void(Context&)>& body = {}) {
    const u64 id = get_id(c, name);
    Panel* p = get_panel_by_id(c, id);
    begin_panel_raw(c, p, id, rect, opts);
    layout_row(c, {Unit(-content[0])}, {Unit(-content[1])}, true);
    layout_next(c);
    if (body) body(c);
    end_panel(c, opts);
    return p;
}

void settle(Ui_Harness& ui, const std::function<void(Context&)>& body, int frames = 2) {
    for (int i = 0; i < frames; ++i) ui.frame(body);
}

TEST(Scrollbar, RectsOfBothLooks) {
    Ui_Harness ui;  // Scrollbar_Size 17, Divider 1: bars 16 wide
    Context& c = ui.ctx();
    Panel p;
    p.scroll = {0, 600};
    // R.h 300 over C.y 900: track 268, thumb 89, at the end 179 down the track.
    auto r = get_scrollbar_rects(c, p, 600, {0, 0, 200, 300}, {100, 900}, true, {});
    EXPECT_EQ(r.bar, (Rect{201, 0, 16, 300}));
    EXPECT_EQ(r.start_button, (Rect{201, 0, 16, 16}));
    EXPECT_EQ(r.end_button, (Rect{201, 284, 16, 16}));
    EXPECT_EQ(r.thumb, (Rect{201, 16 + 179, 16, 89}));
    EXPECT_EQ(r.divider, (Rect{200, 0, 1, 317}));
    // Thin look: thumb max(60, 300 x 300 / 900) = 100 over the whole bar, shortened by 5 at each end.
    r = get_scrollbar_rects(c, p, 600, {0, 0, 200, 300}, {100, 900}, true, Widget_Opt::Alt_Scrollbars);
    EXPECT_EQ(r.thumb, (Rect{201, 200 + 5, 16, 90}));
    EXPECT_EQ(r.start_button, Rect{});
    EXPECT_EQ(r.end_button, Rect{});
    EXPECT_EQ(r.divider, Rect{});
    // Horizontal, the same with the axes exchanged.
    p.scroll = {600, 0};
    r = get_scrollbar_rects(c, p, 600, {0, 0, 300, 200}, {900, 100}, false, {});
    EXPECT_EQ(r.bar, (Rect{0, 201, 300, 16}));
    EXPECT_EQ(r.start_button, (Rect{0, 201, 16, 16}));
    EXPECT_EQ(r.end_button, (Rect{284, 201, 16, 16}));
    EXPECT_EQ(r.thumb, (Rect{16 + 179, 201, 89, 16}));
    EXPECT_EQ(r.divider, (Rect{0, 200, 317, 1}));
    r = get_scrollbar_rects(c, p, 600, {0, 0, 300, 200}, {900, 100}, false, Widget_Opt::Alt_Scrollbars);
    EXPECT_EQ(r.thumb, (Rect{200 + 5, 201, 90, 16}));
}

TEST(Scrollbar, ThumbOfVeryLongContents) {
    // A list of a hundred million pixels: the thumb keeps its minimum length and its position is computed
    // in 64 bits ((track - t) x scroll overflows 32 bits).
    Ui_Harness ui;
    Context& c = ui.ctx();
    const i32 o = 100'000'000;
    const Int2 C{100, o + 300};
    Panel p;
    struct Case {
        i32 scroll;
        Widget_Opts opts;
        Rect thumb;
    } cases[] = {
        {0, {}, {201, 16, 16, 60}},
        {o / 2, {}, {201, 16 + 104, 16, 60}},
        {o, {}, {201, 16 + 208, 16, 60}},
        {o, Widget_Opt::Alt_Scrollbars, {201, 240 + 5, 16, 50}},
    };
    for (const Case& k : cases) {
        p.scroll = {0, k.scroll};
        EXPECT_EQ(get_scrollbar_rects(c, p, o, {0, 0, 200, 300}, C, true, k.opts).thumb, k.thumb) << k.scroll;
    }
    // A short body: the plain thumb is at most R.h - 2s long.
    p.scroll = {0, 0};
    EXPECT_EQ(get_scrollbar_rects(c, p, o, {0, 0, 200, 80}, C, true, {}).thumb.h, 80 - 34);
}

TEST(Scrollbar, SmoothingSnapsOnTheLastPixel) {
    Ui_Harness ui;
    Panel p;
    p.scroll_target = {0, 100};
    std::vector<i32> seen;
    for (int i = 0; i < 10; ++i) {
        ui.frame([&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, {100, 900}, false, 1, {}); });
        seen.push_back(p.scroll[1]);
    }
    EXPECT_EQ(seen, (std::vector<i32>{30, 51, 65, 75, 82, 87, 90, 93, 95, 100}));
    // The target is limited to the range, and so is the scroll it moves from.
    p.scroll = {0, 5000};
    p.scroll_target = {0, -50};
    ui.frame([&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, {100, 900}, false, 1, {}); });
    EXPECT_EQ(p.scroll_target[1], 0);
    EXPECT_EQ(p.scroll[1], 420);  // trunc(0.7 x 600)
}

// The smoothing follows the time that passed: at 60 frames a second exactly the per-frame steps, on any
// frame rate at rest within 0.3 s of the target's last change (one 400 ms frame; a long way at 60 a
// second snaps at 0.3 s instead of creeping on).
TEST(Scrollbar, SmoothingFollowsTheTimeThatPassed) {
    struct Case {
        const char* what;
        f64 frame_seconds;
        i32 target;
        Int2 content;
        std::vector<i32> scrolls;  // after each frame; -1: either value (the step and the snap meet there)
    };
    const Case cases[] = {
        {"60 frames a second", 1.0 / 60, 100, {100, 900}, {30, 51, 65, 75, 82, 87, 90, 93, 95, 100}},
        {"400 ms frames", 0.4, 100, {100, 900}, {100, 100}},
        {"30 frames a second: two frames' steps a frame", 1.0 / 30, 100, {100, 900}, {51, 75, 87, 93, 96, 98, 100}},
        {"a long way at 60 frames a second", 1.0 / 60, 20000, {100, 30000},
         {6000, 10200, 13140, 15198, 16638, 17646, 18352, 18846, 19192, 19434, 19603, 19722, 19805, 19863, 19904,
          19932, 19952, 19966, -1, 20000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Ui_Harness ui;
        Panel p;
        // A first frame at rest: the clock has run from then on.
        ui.frame([&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, k.content, false, 1, {}); });
        ui.advance(k.frame_seconds);
        p.scroll_target = {0, k.target};
        std::vector<i32> seen;
        for (usize i = 0; i < k.scrolls.size(); ++i) {
            ui.frame([&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, k.content, false, 1, {}); });
            seen.push_back(k.scrolls[i] < 0 ? -1 : p.scroll[1]);
            ui.advance(k.frame_seconds);
        }
        EXPECT_EQ(seen, k.scrolls);
    }
}

TEST(Scrollbar, NoBarWhenTheContentsFitOrTheBodyIsTooShort) {
    Ui_Harness ui;
    struct Case {
        Rect body;
        Int2 content;
    } cases[] = {
        {{0, 0, 200, 300}, {100, 300}},  // fits exactly
        {{0, 0, 200, 33}, {100, 900}},   // shorter than 2 x Scrollbar_Size
    };
    for (const Case& k : cases) {
        Panel p;
        p.scroll = {5, 7};
        p.scroll_target = {6, 8};
        ui.frame([&](Context& c) { panel_scrollbar(c, p, k.body, k.content, false, 1, {}); });
        EXPECT_EQ(p.scroll, (Int2{5, 0}));
        EXPECT_EQ(p.scroll_target, (Int2{6, 0}));
        EXPECT_TRUE(ui.decode().primitives.empty());
        EXPECT_EQ(ui.ctx().id_stack.size(), 0u);
    }
}

TEST(Scrollbar, ArrowButtonsStepByASixtyPixelTarget) {
    Ui_Harness ui;
    Panel p;
    auto bar = [&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, {100, 900}, false, 1, {}); };
    ui.move(205, 290);  // the end button {201, 284, 16, 16}
    settle(ui, bar);
    ui.press();
    ui.frame(bar);
    EXPECT_EQ(p.scroll_target[1], 60);
    settle(ui, bar, 3);  // held: no repeat
    EXPECT_EQ(p.scroll_target[1], 60);
    ui.release();
    settle(ui, bar, 12);
    EXPECT_EQ(p.scroll[1], 60);
    // Stops at the end.
    p.scroll = p.scroll_target = {0, 590};
    ui.press();
    ui.frame(bar);
    ui.release();
    EXPECT_EQ(p.scroll_target[1], 600);
    // The start button goes back up and stops at 0.
    ui.move(205, 5);
    settle(ui, bar);
    p.scroll = p.scroll_target = {0, 30};
    ui.press();
    ui.frame(bar);
    ui.release();
    EXPECT_EQ(p.scroll_target[1], 0);
}

TEST(Scrollbar, ArrowStepIsScaled) {
    Ui_Harness ui;
    set_ui_scale(ui.ctx(), 1.5);
    Panel p;
    const Rect R{0, 0, 200, 400};
    const Int2 C{100, 1200};
    auto bar = [&](Context& c) { panel_scrollbar(c, p, R, C, false, 1, {}); };
    const Rect end = get_scrollbar_rects(ui.ctx(), p, C[1] - R.h, R, C, true, {}).end_button;
    ui.move(end.x + end.w / 2, end.y + end.h / 2);
    settle(ui, bar);
    ui.press();
    ui.frame(bar);
    ui.release();
    EXPECT_EQ(p.scroll_target[1], 90);
}

TEST(Scrollbar, ThumbDragScrollsByTheWholeContent) {
    Ui_Harness ui;
    Panel p;
    auto bar = [&](Context& c) { panel_scrollbar(c, p, {0, 0, 200, 300}, {100, 900}, false, 1, {}); };
    ui.move(205, 30);  // thumb {201, 16, 16, 89}
    settle(ui, bar);
    ui.press();
    ui.frame(bar);
    ui.move(205, 164);
    ui.frame(bar);
    // k = (300 - 34) / 900: 134 px of pointer travel are 453.38 px of contents.
    EXPECT_EQ(p.scroll_target[1], 453);
    // The pointer may leave the bar: the thumb stays active.
    ui.move(600, 164);
    ui.frame(bar);
    EXPECT_EQ(p.scroll_target[1], 453);
    ui.move(600, 1000);
    ui.frame(bar);
    EXPECT_EQ(p.scroll_target[1], 600);  // limited to the range
    ui.release();
    ui.frame(bar);
}

TEST(Scrollbar, ThumbDragOnABarWithNoTrackIsIgnored) {
    // A thin bar exactly 2 x Scrollbar_Size long: k = 0, a drag would divide by zero.
    Ui_Harness ui;
    Panel p;
    auto bar = [&](Context& c) {
        panel_scrollbar(c, p, {0, 0, 200, 34}, {100, 100}, false, 1, Widget_Opt::Alt_Scrollbars);
    };
    ui.move(205, 10);  // thumb {201, 5, 16, 50}
    settle(ui, bar);
    ui.press();
    ui.frame(bar);
    ui.move(205, 40);
    ui.frame(bar);
    ui.release();
    EXPECT_EQ(p.scroll_target[1], 0);
    EXPECT_EQ(p.scroll[1], 0);
}

TEST(Panel, WheelGoesToTheInnermostPanelThatCanMove) {
    auto nested = [](Panel*& outer, Panel*& inner, Widget_Opts inner_opts = {}) {
        return [&outer, &inner, inner_opts](Context& c) {
            outer = content_panel(c, "outer", {0, 0, 400, 400}, {300, 1000}, {}, [&](Context& cc) {
                inner = content_panel(cc, "inner", {50, 50, 200, 200}, {100, 600}, inner_opts);
            });
        };
    };
    {
        Ui_Harness ui;
        Panel *outer = nullptr, *inner = nullptr;
        const auto body = nested(outer, inner);
        ui.move(100, 100);
        settle(ui, body);
        ui.scroll(0, -1);  // toward the user: down
        ui.frame(body);
        EXPECT_EQ(inner->scroll_target[1], 40);
        EXPECT_EQ(outer->scroll_target[1], 0);
    }
    {
        // At the top of the inner list the wheel away from the user scrolls the enclosing panel.
        Ui_Harness ui;
        Panel *outer = nullptr, *inner = nullptr;
        const auto body = nested(outer, inner);
        ui.move(100, 100);
        settle(ui, body);
        outer->scroll = outer->scroll_target = {0, 100};
        ui.frame(body);
        ui.scroll(0, 1);
        ui.frame(body);
        EXPECT_EQ(inner->scroll_target[1], 0);
        EXPECT_EQ(outer->scroll_target[1], 60);
        // With Ctrl held no panel takes the wheel.
        ui.key_press(Key::Left_Ctrl);
        ui.scroll(0, 1);
        ui.frame(body);
        ui.key_release(Key::Left_Ctrl);
        EXPECT_EQ(outer->scroll_target[1], 60);
    }
    {
        // Without a vertical bar (No_Scrollbar_Y) the inner panel never takes the wheel.
        Ui_Harness ui;
        Panel *outer = nullptr, *inner = nullptr;
        const auto body = nested(outer, inner, Widget_Opt::No_Scrollbar_Y);
        ui.move(100, 100);
        settle(ui, body);
        ui.scroll(0, -1);
        ui.frame(body);
        EXPECT_EQ(inner->scroll_target[1], 0);
        EXPECT_EQ(outer->scroll_target[1], 40);
    }
}

TEST(Panel, ShiftWheelScrollsHorizontally) {
    Ui_Harness ui;
    Panel* p = nullptr;
    auto body = [&](Context& c) { p = content_panel(c, "both", {0, 0, 300, 300}, {900, 900}); };
    ui.move(100, 100);
    settle(ui, body);
    ui.key_press(Key::Left_Shift);
    ui.scroll(0, -1);
    ui.frame(body);
    ui.key_release(Key::Left_Shift);
    EXPECT_EQ(p->scroll_target, (Int2{40, 0}));

    // A panel that only overflows horizontally never takes the wheel.
    Ui_Harness wide;
    auto wide_body = [&](Context& c) { p = content_panel(c, "wide", {0, 0, 300, 300}, {900, 100}); };
    wide.move(100, 100);
    settle(wide, wide_body);
    wide.scroll(0, -1);
    wide.frame(wide_body);
    EXPECT_EQ(wide.ctx().scroll_target, nullptr);
    EXPECT_EQ(p->scroll_target, (Int2{0, 0}));
}

TEST(Panel, MiddleButtonDragScrolling) {
    Ui_Harness ui;
    Panel* p = nullptr;
    auto body = [&](Context& c) { p = content_panel(c, "drag", {0, 0, 300, 300}, {900, 900}, Widget_Opt::Drag_To_Scroll); };
    ui.move(150, 150);
    settle(ui, body);
    p->scroll = p->scroll_target = {100, 100};
    ui.press(Mouse_Button::Middle);
    ui.frame(body);
    EXPECT_EQ(ui.ctx().drag_scroll_target, p);
    ui.move(140, 120);
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{110, 130}));
    EXPECT_EQ(p->scroll_target, (Int2{110, 130}));
    // Another button joining stops it.
    ui.press(Mouse_Button::Left);
    ui.move(100, 100);
    ui.frame(body);
    EXPECT_EQ(ui.ctx().drag_scroll_target, nullptr);
    EXPECT_EQ(p->scroll_target, (Int2{110, 130}));
    ui.release(Mouse_Button::Left);
    ui.release(Mouse_Button::Middle);
    ui.frame(body);
}

TEST(Panel, EdgeScrollingFollowsADragThatLeftTheBody) {
    Ui_Harness ui;
    Panel* p = nullptr;
    auto body = [&](Context& c) {
        p = content_panel(c, "edge", {100, 100, 300, 300}, {900, 900}, Widget_Opt::Edge_Auto_Scroll);
    };
    ui.move(200, 200);
    settle(ui, body);
    p->scroll = p->scroll_target = {50, 50};
    ui.press();
    ui.frame(body);
    EXPECT_EQ(ui.ctx().io.pressed_panel, p);
    ui.move(75, 200);  // 25 px left of the body
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{48, 50}));
    EXPECT_EQ(ui.ctx().io.mouse_pressed_pos, (Int2{202, 200}));
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{46, 50}));
    // Above the body while horizontally inside: the vertical step.
    ui.move(200, 60);
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{46, 46}));
    // Left and above: only the horizontal step is taken.
    ui.move(60, 60);
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{42, 46}));
    ui.release();
    ui.frame(body);
    EXPECT_EQ(p->scroll, (Int2{42, 46}));
}

// Edge scrolling moves a tenth of the distance per frame at 60 frames a second, and as far in the time
// that passed on slower frames: 25 px past the edge, 2 px a 60th of a second, 48 px a 400 ms frame.
TEST(Panel, EdgeScrollingFollowsTheTimeThatPassed) {
    struct Case {
        f64 frame_seconds;
        std::vector<i32> scroll_x;
    };
    const Case cases[] = {{1.0 / 60, {498, 496, 494}}, {0.4, {452, 404, 356}}, {0.025, {497, 494, 491}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frame_seconds);
        Ui_Harness ui;
        Panel* p = nullptr;
        auto body = [&](Context& c) {
            p = content_panel(c, "edge", {100, 100, 300, 300}, {900, 900}, Widget_Opt::Edge_Auto_Scroll);
            ui.advance(k.frame_seconds);
        };
        ui.move(200, 200);
        settle(ui, body);
        p->scroll = p->scroll_target = {500, 50};
        ui.press();
        ui.frame(body);
        ui.move(75, 200);
        std::vector<i32> seen;
        for (usize i = 0; i < k.scroll_x.size(); ++i) {
            ui.frame(body);
            seen.push_back(p->scroll[0]);
        }
        EXPECT_EQ(seen, k.scroll_x);
    }
}

TEST(Panel, TabFocusWrapsAndScrollsIntoView) {
    Ui_Harness ui;
    Panel* p = nullptr;
    std::array<u64, 3> ids{};
    auto body = [&](Context& c) {
        const u64 id = get_id(c, "focus");
        p = get_panel_by_id(c, id);
        begin_panel_raw(c, p, id, {0, 0, 300, 100}, Widget_Opt::No_Content_Padding);
        layout_row(c, {Unit(-100)}, {Unit(-30)}, true);
        for (int i = 0; i < 3; ++i) {
            ids[usize(i)] = get_id(c, "w" + std::to_string(i));
            update_control(c, ids[usize(i)], layout_next(c), Widget_Opt::Focusable);
        }
        end_panel(c);
    };
    ui.move(10, 10);
    settle(ui, body);
    ui.press();
    ui.frame(body);
    ui.release();
    ui.frame(body);
    ASSERT_EQ(ui.ctx().active_id, ids[0]);
    auto tab = [&](bool shift) {
        if (shift) ui.key_press(Key::Left_Shift);
        ui.tap(Key::Tab);
        ui.frame(body);
        if (shift) ui.key_release(Key::Left_Shift);
        ui.frame(body);
    };
    tab(false);
    EXPECT_EQ(ui.ctx().active_id, ids[1]);
    tab(false);
    EXPECT_EQ(ui.ctx().active_id, ids[2]);
    // The third lies 6 px below the 100 px body (cells at 0, 38, 76, 30 tall).
    EXPECT_EQ(p->scroll_target[1], 6);
    tab(false);  // past the last: back to the first
    EXPECT_EQ(ui.ctx().active_id, ids[0]);
    tab(true);  // before the first: the last
    EXPECT_EQ(ui.ctx().active_id, ids[2]);
    EXPECT_EQ(p->pending_focus, 0);
}

TEST(Panel, MeasuresItsContentsAndNothingAsZero) {
    Ui_Harness ui;
    Panel* p = nullptr;
    Rect first_cell{};
    auto body = [&](Context& c) {
        const u64 id = get_id(c, "measured");
        p = get_panel_by_id(c, id);
        begin_panel_raw(c, p, id, {10, 10, 300, 300});
        layout_row(c, {Unit(-120)}, {Unit(-40)}, true);
        first_cell = layout_next(c);
        end_panel(c);
    };
    ui.frame(body);
    EXPECT_EQ(p->content_size, (Int2{120, 40}));
    // The first frame takes room for both scrollbars (no measurement yet): 300 - 17 - 2 x 24.
    EXPECT_EQ(first_cell, (Rect{34, 34, 120, 40}));
    EXPECT_EQ(p->last_body_size, (Int2{283, 283}));
    ui.frame(body);
    EXPECT_EQ(p->last_body_size, (Int2{300, 300}));

    Panel* empty = nullptr;
    ui.frame([&](Context& c) {
        const u64 id = get_id(c, "empty");
        empty = get_panel_by_id(c, id);
        begin_panel_raw(c, empty, id, {10, 10, 300, 300});
        end_panel(c);
    });
    EXPECT_EQ(empty->content_size, (Int2{0, 0}));
    EXPECT_TRUE(ui.ctx().panel_stack.empty() && ui.ctx().clip_stack.empty() && ui.ctx().size_stack.empty());
}

TEST(Panel, TopScrollShadowFadesInOverTwentyPixels) {
    Ui_Harness ui;
    struct Case {
        i32 scroll;
        Widget_Opts opts;
        i32 alpha;  // -1: none
    } cases[] = {{0, {}, -1}, {10, {}, 25}, {20, {}, 50}, {300, {}, 50}, {300, Widget_Opt::No_Shadow, -1}};
    for (const Case& k : cases) {
        Panel* p = nullptr;
        auto body = [&](Context& c) { p = content_panel(c, "shadowed", {0, 0, 300, 300}, {100, 900}, k.opts); };
        settle(ui, body);
        p->scroll = p->scroll_target = {0, k.scroll};
        ui.frame(body);
        std::vector<test_support::Decoded_Primitive> s;
        for (const auto& q : ui.decode().primitives)
            if (q.kind == Prim_Kind::Rect_Textured && q.texture == shadow_texture) s.push_back(q);
        if (k.alpha < 0) {
            EXPECT_TRUE(s.empty()) << k.scroll;
            continue;
        }
        ASSERT_EQ(s.size(), 1u) << k.scroll;
        EXPECT_EQ(s[0].color, (Color{255, 255, 255, u8(k.alpha)}));
        EXPECT_EQ((std::array<f32, 4>{s[0].x, s[0].y, s[0].w, s[0].h}), (std::array<f32, 4>{0, 0, 283, 28}));
        EXPECT_EQ((std::array<f32, 4>{s[0].uv0_x, s[0].uv0_y, s[0].uv1_x, s[0].uv1_y}), (std::array<f32, 4>{1, 1, 1, 0}));
    }
}

}  // namespace
