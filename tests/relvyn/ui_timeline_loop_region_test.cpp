// The loop region on the timeline's ruler through the headless UI harness: the hover modes with the
// 8-pixel rule, each drag mode with its tooltip, the swap when an end passes the other, the start held at
// 0, the whole region keeping its length, nothing drawn or grabbed with the loop off or a non-finite end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qui/context.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/widget_fixture.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using Mode = Loop_Region_Mode;

TEST(Loop_Region, HoverModes) {
    // Region 1 s .. 2 s, reach 0.1 s (8 pixels at 80 pixels per second).
    const struct {
        f64 tm;
        Mode mode;
    } cases[] = {
        {1.0, Mode::Left},   {0.95, Mode::Left},  {1.09, Mode::Left},   {0.89, Mode::None}, {1.11, Mode::Both},
        {1.5, Mode::Both},   {1.95, Mode::Right}, {2.09, Mode::Right},  {2.11, Mode::None}, {5, Mode::None},
        {-3, Mode::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tm);
        EXPECT_EQ(loop_region_hover_mode(c.tm, 1, 2, 0.1), c.mode);
    }
    // A region shorter than the reach: the nearer end, and a tie picks Right.
    EXPECT_EQ(loop_region_hover_mode(1.0, 1, 1.5, 1), Mode::Left);
    EXPECT_EQ(loop_region_hover_mode(1.25, 1, 1.5, 1), Mode::Right);
    EXPECT_EQ(loop_region_hover_mode(1.0, 1, 1, 0.1), Mode::Right);
}

TEST(Loop_Region, TooltipTexts) {
    EXPECT_EQ(loop_region_tooltip(Mode::Left, 1.5, 3), "Start: 1.5 s (90 f)");
    EXPECT_EQ(loop_region_tooltip(Mode::Right, 0, 2.5 / 60), "End: 0.041666666666666664 s (3 f)");
    EXPECT_EQ(loop_region_tooltip(Mode::Both, 0.25, 1), "Start: 0.25 s (15 f)\nEnd: 1 s (60 f)");
    EXPECT_EQ(loop_region_tooltip(Mode::None, 0.25, 1), "");
}

class Loop_Region_Drag : public ::testing::Test {
protected:
    test_support::Ui_Harness ui;
    Timeline_State* state = nullptr;
    bool loop = true;
    f64 region[2] = {1, 2};
    qui::Rect ruler{100, 50, 600, 24};

    void SetUp() override {
        frame();
        state->scroll = 0;  // time 0 at the ruler's left edge
        state->zoom = 100;  // 100 pixels per second: the 8-pixel reach is 0.08 s
        frame();
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            state = &timeline_state(ctx);
            ui_timeline_loop_region(ctx, ruler, *state, loop, region);
            const qui::Window* w = qui::get_window(ctx, "#tooltip", qui::Widget_Opt::Closed);
            tooltip_shown = w && w->open && w->last_update_frame == ctx.current_frame;
            const qui::Window* m = qui::get_window(ctx, "#loop_region_context_menu", qui::Widget_Opt::Closed);
            menu_rect = m && m->open && m->last_update_frame == ctx.current_frame ? m->rect : qui::Rect{};
            const qui::Window* e = qui::get_window(ctx, "Edit Loop Region", qui::Widget_Opt::Closed);
            editor_shown = e && e->open && e->last_update_frame == ctx.current_frame;
            editor_rect = editor_shown ? e->rect : qui::Rect{};
        });
        ui.advance(0.05);
    }
    i32 x_of(f64 t) const { return ruler.x + i32(std::lround(t * 100)); }
    i32 y() const { return ruler.y + ruler.h - 4; }  // within the lowest 9 pixels
    Mode stored() { return Mode(qui::get_state<i64>(ui.ctx(), ui.id("#timeruler-loop-region"), 0)); }
    bool tooltip_shown = false;  // in the last frame
    qui::Rect menu_rect;         // the context menu drawn in the last frame (empty when none)
    bool editor_shown = false;   // the "Edit Loop Region" window drawn in the last frame
    qui::Rect editor_rect;
    bool tooltip_open() const { return tooltip_shown; }
    // Presses at time t, moves by dx pixels over several frames, and keeps the button held.
    void press_and_drag(f64 t, i32 dx) {
        ui.move(x_of(t), y());
        frame();
        ui.press();
        frame();
        for (i32 step = 1; step <= 4; ++step) {
            ui.move(x_of(t) + dx * step / 4, y());
            frame();
        }
    }
    void release() {
        ui.release();
        frame();
        ui.move(5, 5);
        frame();
    }
    std::vector<test_support::Decoded_Primitive> bars() {
        qui::Color fill = ui.ctx().style.color(qui::Color_Id::Accent);
        fill.a = u8(std::lround(f64(fill.a) * 0.2));
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, qui::renderer::Prim_Kind::Rect_Rounded))
            if (p.color == fill) out.push_back(p);
        return out;
    }
};

TEST_F(Loop_Region_Drag, EachModeWithItsTooltip) {
    struct Case {
        const char* name;
        f64 press_at;
        i32 dx;
        Mode mode;
        f64 start, end;
        const char* tooltip;
    };
    const Case cases[] = {
        {"start", 1.03, 50, Mode::Left, 1.5, 2, "Start: 1.5 s (90 f)"},
        {"end", 1.95, 60, Mode::Right, 1, 2.6, "End: 2.6 s (156 f)"},
        {"body", 1.5, -25, Mode::Both, 0.75, 1.75, "Start: 0.75 s (45 f)\nEnd: 1.75 s (105 f)"},
        {"outside", 3, 50, Mode::None, 1, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        region[0] = 1, region[1] = 2;
        press_and_drag(c.press_at, c.dx);
        EXPECT_EQ(stored(), c.mode);
        EXPECT_NEAR(region[0], c.start, 1e-9);
        EXPECT_NEAR(region[1], c.end, 1e-9);
        EXPECT_EQ(tooltip_open(), c.tooltip != nullptr);
        // The text of the values the drag reached (rounded to microseconds, as the drag adds up steps).
        const f64 s6 = std::round(region[0] * 1e6) / 1e6, e6 = std::round(region[1] * 1e6) / 1e6;
        if (c.tooltip) { EXPECT_EQ(loop_region_tooltip(c.mode, s6, e6), c.tooltip); }
        if (c.mode == Mode::Left || c.mode == Mode::Right) {
            EXPECT_EQ(ui.ctx().io.mouse_cursor, qui::Mouse_Cursor::Horizontal_Resize);
        }
        release();
        EXPECT_EQ(stored(), Mode::None);
        EXPECT_FALSE(tooltip_open());
    }
}

TEST_F(Loop_Region_Drag, AnEndPassingTheOtherSwapsAndTheDragGoesOn) {
    // The end dragged 1.5 s to the left passes the start: the region is 0.5 .. 1 and the drag now moves
    // the start.
    press_and_drag(2.0, -150);
    EXPECT_NEAR(region[0], 0.5, 1e-9);
    EXPECT_NEAR(region[1], 1.0, 1e-9);
    EXPECT_EQ(stored(), Mode::Left);
    ui.move(x_of(2.0) - 120, y());
    frame();
    EXPECT_NEAR(region[0], 0.8, 1e-9);
    EXPECT_NEAR(region[1], 1.0, 1e-9);
    release();
    EXPECT_LE(region[0], region[1]);
}

TEST_F(Loop_Region_Drag, StartHeldAtZeroAndTheWholeRegionKeepsItsLength) {
    press_and_drag(1.0, -300);  // the start to -2 s
    EXPECT_EQ(region[0], 0);
    EXPECT_EQ(region[1], 2);
    release();
    region[0] = 1, region[1] = 2;
    press_and_drag(1.5, -300);  // the whole region 3 s to the left
    EXPECT_EQ(region[0], 0);
    EXPECT_NEAR(region[1], 1, 1e-9);
    release();
}

TEST_F(Loop_Region_Drag, TheBarIsDrawnAtItsTimes) {
    frame();
    const auto b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].x, f32(x_of(1)));
    EXPECT_EQ(b[0].w, f32(101));
    EXPECT_EQ(b[0].y, f32(ruler.y + ruler.h - 9));
}

TEST_F(Loop_Region_Drag, AFarAwayEndSaturates) {
    // An end read from a file at 1e30 s: the bar runs to the 32-bit limit instead of overflowing.
    region[1] = 1e30;
    frame();
    const auto b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].x, f32(x_of(1)));
    EXPECT_GT(b[0].x + b[0].w, f32(ruler.x + ruler.w));  // on past the ruler's right edge
    press_and_drag(1.0, 50);
    EXPECT_NEAR(region[0], 1.5, 1e-9);
    EXPECT_EQ(region[1], 1e30);
    release();
}

TEST_F(Loop_Region_Drag, ContextMenuOpensTheEditWindow) {
    frame();
    EXPECT_FALSE(editor_shown);  // hidden until opened
    ui.move(x_of(1.5), y());
    frame();
    ui.press(qui::Mouse_Button::Right);
    frame();
    ui.release(qui::Mouse_Button::Right);
    frame();
    frame();
    ASSERT_GT(menu_rect.w, 0);
    EXPECT_FALSE(editor_shown);
    // Its one row, "Edit Loop Region", opens the window and closes the menu.
    ui.move(menu_rect.x + menu_rect.w / 2, menu_rect.y + menu_rect.h / 2);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    frame();
    EXPECT_TRUE(editor_shown);
    EXPECT_EQ(menu_rect.w, 0);
    EXPECT_EQ(region[0], 1);
    EXPECT_EQ(region[1], 2);
    // Typing a frame number before the start into the end's box: the ends are swapped after the rows.
    ASSERT_GT(editor_rect.w, 0);
    const qui::Color text = ui.ctx().style.color(qui::Color_Id::Text);
    f32 end_x = -1, end_y = -1;
    for (const auto& g : widget_test::glyphs_in(ui, text))
        if (g.x > f32(editor_rect.x + 60) && g.y > end_y && g.y < f32(editor_rect.y + editor_rect.h)) end_x = g.x, end_y = g.y;
    ASSERT_GE(end_y, 0);  // the lowest value text: the end's box ("120" frames)
    ui.move(i32(end_x), i32(end_y) + 4);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_EQ(ui.ctx().text_edit_state.text, "120");
    ui.tap(qui::Key::End);
    frame();
    for (int i = 0; i < 4; ++i) {
        ui.tap(qui::Key::Backspace);
        frame();
    }
    ui.type("30");
    frame();
    ui.tap(qui::Key::Return);
    frame();
    frame();
    EXPECT_EQ(region[0], 0.5);
    EXPECT_EQ(region[1], 1);
    // With the loop off the window is not drawn.
    loop = false;
    frame();
    EXPECT_FALSE(editor_shown);
    loop = true;
    frame();
    EXPECT_TRUE(editor_shown);
}

TEST_F(Loop_Region_Drag, NothingWithTheLoopOffOrAnEndThatIsNoNumber) {
    const f64 nan = std::nan(""), inf = std::numeric_limits<f64>::infinity();
    const struct {
        bool loop;
        f64 start, end;
    } cases[] = {{false, 1, 2}, {true, 1, nan}, {true, 1, inf}, {true, -inf, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loop << " " << c.start << " " << c.end);
        loop = c.loop, region[0] = c.start, region[1] = c.end;
        press_and_drag(1.5, 40);
        EXPECT_TRUE(bars().empty());
        EXPECT_NE(ui.ctx().active_id, ui.id("#timeruler-loop-region"));
        EXPECT_EQ(region[0], c.start);
        if (std::isnan(c.end)) EXPECT_TRUE(std::isnan(region[1]));
        else EXPECT_EQ(region[1], c.end);
        release();
    }
}

}  // namespace
