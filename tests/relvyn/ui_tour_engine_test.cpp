// The guided tour engine in the headless harness with installed tours: step counters and button labels,
// the window's next and skip actions, a `Click` step playing its click one frame later
// while the application's widgets see no real press, the lookup failure limit, the rings and the shake.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "qui/layout.h"
#include "qui/onboarding/tour.h"
#include "qui/panel_tree/panel_tree.h"
#include "qui/shortcuts.h"
#include "qui/tooltip.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::onboarding;
using test_support::Ui_Harness;

std::vector<std::pair<core::Logger_Level, std::string>> logged;
void capture_line(void*, core::Logger_Level level, std::string_view text, core::Logger_Options,
                  const std::source_location&) {
    logged.emplace_back(level, std::string(text));
}

struct Tour_Fixture : ::testing::Test {
    Ui_Harness ui{{800, 600}};
    Tour_State tour;
    Rect_Registry registry;
    Rect app_button{100, 40, 31, 20};
    Widget_Result app_result;

    void SetUp() override {
        add_rect_rect(registry, "a", app_button, false);
        add_rect_rect(registry, "b", {400, 300, 50, 30}, false);
    }
    // One frame of an application: the gate, one widget at `app_button`, the tour step.
    void frame() {
        ui.frame([&](Context& ctx) {
            tour_input_gate(ctx, tour);
            app_result = update_control(ctx, get_id(ctx, "app button"), app_button);
            tour_step(ctx, tour, registry);
        });
    }
    // The open tour window (the tooltip beside the target), if any.
    Window* tour_window() {
        for (auto& [id, w] : ui.ctx().window_state)
            if (w->open && w->z_index == tooltip_z_index) return w;
        return nullptr;
    }
};

TEST_F(Tour_Fixture, ItemsCountAndLabelTheirButtonsAndNextAdvances) {
    install_tour(tour, {Item{"a", "One", "first"}, Click{"b"}, Item{"b", "Two", "second"}, Shortcut{"do-it"},
                        Item{"a", "Three", "third"}});
    EXPECT_TRUE(tour_running(tour));
    struct Expect {
        i64 step;
        const char* counter;
        const char* next;
        bool skip;
    };
    const Expect expected[] = {{0, "1/3", "Start", true}, {2, "2/3", "Next", true}, {4, "3/3", "Finish", false}};
    for (const Expect& e : expected) {
        // Steps that are not items run on their own, one per frame.
        for (int i = 0; i < 3 && tour.step < e.step; ++i) frame();
        ASSERT_EQ(tour.step, e.step);
        const Tour_Window_Labels labels = tour_window_labels(tour);
        EXPECT_EQ(labels.counter, e.counter);
        EXPECT_EQ(labels.next, e.next);
        EXPECT_EQ(labels.skip, e.skip);
        frame();
        EXPECT_EQ(tour.step, e.step) << "an item waits for its window";
        ASSERT_NE(tour_window(), nullptr);
        tour.window_action = Window_Next;  // as the button does
        frame();
        EXPECT_EQ(tour.step, e.step + 1) << "advances in the frame the action is set";
    }
    EXPECT_FALSE(tour_running(tour));
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];

    // Item, Item, Click: the second item shows "2/2" with "Next" and "Skip Tutorial"; one item alone "Start".
    install_tour(tour, {Item{"a", "x", ""}, Item{"a", "y", ""}, Click{"a"}});
    tour.step = 1;
    EXPECT_EQ(tour_window_labels(tour).counter, "2/2");
    EXPECT_EQ(tour_window_labels(tour).next, "Next");
    EXPECT_TRUE(tour_window_labels(tour).skip);
    install_tour(tour, {Item{"a", "x", ""}});
    EXPECT_EQ(tour_window_labels(tour).next, "Start");
    EXPECT_FALSE(tour_window_labels(tour).skip);

    // "Skip Tutorial" ends the tour from its first step.
    install_tour(tour, {Item{"a", "x", ""}, Item{"b", "y", ""}, Click{"a"}});
    frame();
    tour.window_action = Window_Skip;
    frame();
    EXPECT_FALSE(tour_running(tour));
    EXPECT_EQ(tour.step, 3);
    EXPECT_EQ(tour.window_action, Window_Showing);
}

TEST_F(Tour_Fixture, ShortcutStepPerformsItsCommandInTheSameFrame) {
    install_tour(tour, {Shortcut{"tour-command"}, Item{"a", "t", ""}});
    bool performed = false;
    ui.frame([&](Context& ctx) {
        tour_input_gate(ctx, tour);
        tour_step(ctx, tour, registry);
        performed = was_command_performed(ctx, "tour-command");
    });
    EXPECT_TRUE(performed);
    EXPECT_EQ(tour.step, 1);
}

TEST_F(Tour_Fixture, ClickStepClicksTheCentreNextFrameWhileRealPressesAreHeldBack) {
    install_tour(tour, {Click{"a"}, Item{"b", "t", ""}});
    // A real press on the application's button while the tour runs reaches nothing.
    ui.move(105, 45);
    ui.press();
    frame();
    EXPECT_EQ(tour.pending_click, (Int2{115, 50}));
    EXPECT_FALSE(app_result.has(Widget_Result::Activated));
    EXPECT_FALSE(app_result.has(Widget_Result::Click));
    EXPECT_TRUE(tour.saved.pressed.has(Mouse_Button::Left)) << "the real buttons are kept for the tour window";
    ui.release();
    ui.move(700, 500);
    // The next frame plays the click at the centre (integer halves of 31 x 20).
    frame();
    EXPECT_EQ(tour.pending_click, (Int2{0, 0}));
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{115, 50}));
    EXPECT_TRUE(app_result.has(Widget_Result::Click) || app_result.has(Widget_Result::Submit))
        << "bits " << app_result.bits;
}

// The tour window's buttons pressed through the pointer, as a user does: the window of each `Item` is
// found in the frame's draw list (its right button is the only frame in white at alpha 20), the pointer
// moves over the button, presses in one frame and releases in the next. A window sized to its content
// is measured in its first frames, so the buttons are looked for once the window has its size.
struct Tour_Buttons : Tour_Fixture {
    // The right button ("Start", "Next" or "Finish") of the tour window drawn in the last frame: inside the
    // window's background (the tour colour), which has its size once the window was measured.
    std::optional<Rect> right_button() {
        const test_support::Decoded_Frame decoded = ui.decode();
        std::optional<Rect> window;
        for (const test_support::Decoded_Primitive& p : decoded.primitives)
            if (p.color == renderer::Color{64, 53, 137, 255} && p.w > 0 && p.h > 0)
                window = Rect{i32(p.x), i32(p.y), i32(p.w), i32(p.h)};
        if (!window) return std::nullopt;
        for (const test_support::Decoded_Primitive& p : decoded.primitives)
            if (p.color == renderer::Color{255, 255, 255, 20} && p.w > 60 && p.x >= f32(window->x) &&
                p.x + p.w <= f32(window->x + window->w))
                return Rect{i32(p.x), i32(p.y), i32(p.w), i32(p.h)};
        return std::nullopt;
    }
    // Frames until a tour window shows its right button (a window sized to its content is measured in its
    // first frames); at most four.
    std::optional<Rect> shown_button() {
        for (int i = 0; i < 4; ++i) {
            if (std::optional<Rect> r = right_button()) return r;
            frame();
        }
        return right_button();
    }
    // "Skip Tutorial": the left cell of the same 230-unit row.
    Rect skip_button(Rect right) { return {right.x + right.w - 230, right.y, 90, right.h}; }
    void click(Rect r) {
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();  // the window under the pointer becomes the hovered window,
        frame();  // then the button the hovered widget
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

TEST_F(Tour_Buttons, StartNextAndFinishPressedThroughThePointerRunTheTour) {
    install_tour(tour, {Item{"b", "One", "first"}, Click{"a"}, Item{"b", "Two", "second"}, Item{"", "Three", "last"}});
    frame();
    std::optional<Rect> start = shown_button();
    ASSERT_TRUE(start.has_value()) << "no tour window beside the first target";
    // The window stands right of its target.
    EXPECT_GT(start->x, 400 + 50);
    click(*start);
    EXPECT_EQ(tour.step, 1) << "\"Start\" advances in the frame it is released";
    EXPECT_FALSE(app_result.has(Widget_Result::Activated));

    // The `Click` step finds its target and advances; the click itself comes with the next frame.
    frame();
    EXPECT_EQ(tour.step, 2);
    EXPECT_EQ(tour.pending_click, (Int2{115, 50}));
    EXPECT_FALSE(app_result.has(Widget_Result::Activated));

    // The frame after: the pointer is at the target's centre with a whole click, which the application's
    // button takes (the real pointer is still where "Start" was), and the next item's window shows beside
    // its target without taking that click for a press on its buttons.
    frame();
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{115, 50}));
    EXPECT_TRUE(app_result.has(Widget_Result::Click)) << "bits " << app_result.bits;
    EXPECT_EQ(tour.pending_click, (Int2{0, 0}));
    EXPECT_EQ(tour.step, 2);
    EXPECT_EQ(tour.window_action, Window_Showing);
    const std::optional<Rect> next = shown_button();
    ASSERT_TRUE(next.has_value()) << "the item after the click shows no window";
    EXPECT_GT(next->x, 400 + 50) << "beside the second target";
    EXPECT_EQ(tour_window_labels(tour).next, "Next");
    EXPECT_EQ(tour.step, 2) << "the played click never counts as a press on \"Next\"";

    // A press outside the tour window reaches no widget below and shakes the window.
    ui.move(app_button.x + 5, app_button.y + 5);
    frame();
    ui.advance(0.1);
    ui.press();
    frame();
    EXPECT_FALSE(app_result.has(Widget_Result::Activated));
    EXPECT_EQ(tour.shake_time, ui.ctx().current_time);
    ui.release();
    frame();
    EXPECT_EQ(tour.step, 2);

    click(*right_button());
    EXPECT_EQ(tour.step, 3);
    // The last item has an empty target: the modal window, with "Finish" and no "Skip Tutorial".
    frame();
    const std::optional<Rect> finish = shown_button();
    ASSERT_TRUE(finish.has_value()) << "no modal tour window";
    EXPECT_EQ(tour_window_labels(tour).next, "Finish");
    EXPECT_FALSE(tour_window_labels(tour).skip);
    click(*finish);
    EXPECT_FALSE(tour_running(tour));
    EXPECT_EQ(tour.step, 4);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

TEST_F(Tour_Buttons, SkipTutorialPressedThroughThePointerEndsTheTour) {
    install_tour(tour, {Item{"a", "One", ""}, Item{"b", "Two", ""}, Shortcut{"never"}});
    frame();
    const std::optional<Rect> start = shown_button();
    ASSERT_TRUE(start.has_value());
    // Over the frameless "Skip Tutorial" the pointer is a hand.
    const Rect skip = skip_button(*start);
    ui.move(skip.x + skip.w / 2, skip.y + skip.h / 2);
    frame();
    frame();
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Hand);
    click(skip);
    EXPECT_FALSE(tour_running(tour));
    EXPECT_EQ(tour.step, 3);
    frame();
    EXPECT_FALSE(right_button().has_value()) << "no window once the tour has ended";
}

TEST_F(Tour_Fixture, SeventeenthFailedLookupLogsAndEndsTheTour) {
    install_tour(tour, {Item{"a", "t", ""}, Item{"missing", "t", ""}, Item{"a", "t", ""}});
    tour.step = 1;
    logged.clear();
    const core::Logger saved = core::context().logger;
    core::context().logger = {capture_line, nullptr, core::Debug, {}};
    for (int i = 0; i < 16; ++i) frame();
    EXPECT_EQ(tour.step, 1);
    EXPECT_EQ(tour.failures, 16);
    EXPECT_TRUE(logged.empty());
    // A success resets the count (the lookup itself, with the empty name found too).
    EXPECT_TRUE(get_rect(tour, registry, "a").ok);
    EXPECT_EQ(tour.failures, 0);
    EXPECT_TRUE(get_rect(tour, registry, "").ok);
    for (int i = 0; i < 17; ++i) frame();
    core::context().logger = saved;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, core::Info);
    EXPECT_EQ(logged[0].second, "Failure limit (16) for rect lookup 'missing' reached; abandoning sequence at 1");
    EXPECT_FALSE(tour_running(tour));
    EXPECT_EQ(tour.step, 3);
}

// While a tour runs, a press over the window, or over the band above it on its left half, reaches no widget
// below; elsewhere it does. The tour step puts the real buttons back either way.
TEST_F(Tour_Fixture, GateHoldsBackPressesOverTheWindowAndTheBandAboveItsLeftHalf) {
    ui.window_rect = {0, 100, 800, 500};
    app_button = {0, 100, 800, 500};  // the whole window: any press that gets through reaches it
    install_tour(tour, {Item{"b", "t", ""}});
    struct Case {
        i32 x, y;
        bool held_back;
    } cases[] = {
        {400, 300, true},   // in the window
        {100, 50, true},    // above it, left half
        {399, 0, true},     // the band's last column
        {600, 50, false},   // above it, right half
        {400, 50, false},   // the band ends at half the width
    };
    for (const Case& c : cases) {
        ui.move(c.x, c.y);
        frame();
        Mouse_Buttons seen, restored;
        Int2 scroll{};
        ui.press();
        ui.scroll(0, 3);
        ui.frame([&](Context& ctx) {
            tour_input_gate(ctx, tour);
            seen = ctx.io.mouse_pressed;
            scroll = ctx.io.scroll_delta;
            tour_step(ctx, tour, registry);
            restored = ctx.io.mouse_pressed;
        });
        EXPECT_EQ(seen.empty(), c.held_back) << c.x << "," << c.y;
        EXPECT_EQ(scroll == (Int2{0, 0}), c.held_back) << c.x << "," << c.y;
        EXPECT_TRUE(restored.has(Mouse_Button::Left)) << c.x << "," << c.y;
        ui.release();
        frame();
    }
    EXPECT_TRUE(tour_running(tour));
}

// A step whose target name is empty never fails: the click advances and clicks nothing, the item shows the
// modal window. A target recorded as all zero gives the point (0, 0), which clicks nothing either.
TEST_F(Tour_Buttons, EmptyAndAllZeroTargetsClickNothing) {
    add_rect_rect(registry, "zero", {0, 0, 0, 0}, false);
    install_tour(tour, {Click{""}, Click{"zero"}, Item{"", "Modal", ""}});
    ui.move(700, 500);
    frame();
    EXPECT_EQ(tour.step, 1);
    EXPECT_EQ(tour.failures, 0);
    EXPECT_EQ(tour.pending_click, (Int2{0, 0}));
    frame();
    EXPECT_EQ(tour.step, 2);
    EXPECT_EQ(tour.pending_click, (Int2{0, 0}));
    frame();
    EXPECT_EQ(ui.ctx().io.mouse_pos, (Int2{700, 500})) << "no click was played";
    EXPECT_FALSE(app_result.has(Widget_Result::Click));
    EXPECT_EQ(tour.step, 2) << "the modal item waits for its button";
    EXPECT_EQ(tour.failures, 0);
    EXPECT_TRUE(shown_button().has_value()) << "no modal tour window";
}

// The registry: keep-first keeps the first rectangle of the frame, otherwise the last one recorded wins;
// a new frame starts empty.
TEST(Tour_Registry, KeepFirstAndOverwrite) {
    Rect_Registry registry;
    const Rect first{10, 20, 30, 40}, second{50, 60, 70, 80};
    struct Case {
        const char* name;
        bool keep_first;
        Rect expected;
    } cases[] = {{"timeline/first_visible_toggle", true, first}, {"timeline/keys_body", false, second}};
    for (const Case& c : cases) {
        add_rect_rect(registry, c.name, first, c.keep_first);
        add_rect_rect(registry, c.name, second, c.keep_first);
        ASSERT_NE(find_rect(registry, c.name), nullptr) << c.name;
        EXPECT_EQ(*find_rect(registry, c.name), c.expected) << c.name;
    }
    clear_rects(registry);
    EXPECT_EQ(find_rect(registry, "timeline/keys_body"), nullptr);
}

// A panel of the tree placed and recorded: its handle by the FNV-1 hash of its name, its rectangle from the
// tree, queued again for the caller's next cell. A name the tree does not know gives handle 0 and an
// all-zero rectangle; without a tree nothing happens.
TEST(Tour_Registry, TargetRectOfAPanel) {
    Ui_Harness ui{{800, 600}};
    Rect_Registry registry;
    panel_tree::Panel_Tree tree;
    const panel_tree::Id fnv1_of_a = 0x050c5d7e;  // the published FNV-1 (not FNV-1a) value of "a"
    EXPECT_EQ(panel_tree::panel_id("a"), fnv1_of_a);
    tree.handles[fnv1_of_a] = 5;
    tree.rects[5] = {10, 20, 300, 200};
    panel_tree::Handle h = 0, missing = 1, none = 1;
    Rect next{}, next_missing{-1, -1, -1, -1};
    ui.frame([&](Context& ctx) {
        h = add_target_rect(ctx, registry, &tree, "a");
        next = layout_next(ctx);
        missing = add_target_rect(ctx, registry, &tree, "b");
        next_missing = layout_next(ctx);
        none = add_target_rect(ctx, registry, nullptr, "c");
    });
    EXPECT_EQ(h, 5);
    EXPECT_EQ(next, (Rect{10, 20, 300, 200}));
    ASSERT_NE(find_rect(registry, "a"), nullptr);
    EXPECT_EQ(*find_rect(registry, "a"), (Rect{10, 20, 300, 200}));
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(next_missing, (Rect{0, 0, 0, 0}));
    ASSERT_NE(find_rect(registry, "b"), nullptr);
    EXPECT_EQ(*find_rect(registry, "b"), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(none, 0);
    EXPECT_EQ(find_rect(registry, "c"), nullptr);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

TEST(Tour_Rings, RectsAndAlphasAtTwoTimes) {
    const Rect target{100, 40, 31, 20};
    struct Case {
        f64 t;
        i32 i;
        i32 x, y, w, h;
        u8 alpha;
    } cases[] = {
        {0, 0, 100, 40, 31, 20, 255}, {0, 1, 85, 25, 60, 49, 86}, {0, 2, 82, 22, 66, 55, 47},
        {0, 3, 79, 19, 71, 60, 21},   {1, 0, 86, 26, 58, 47, 97}, {1, 1, 82, 22, 65, 54, 54},
        {1, 2, 80, 20, 70, 59, 25},   {1, 3, 78, 18, 74, 63, 3},
    };
    for (const Case& c : cases) {
        const Tour_Ring r = tour_ring(target, c.t, 1.0, c.i);
        EXPECT_EQ(i32(r.x), c.x) << c.t << " " << c.i;
        EXPECT_EQ(i32(r.y), c.y) << c.t << " " << c.i;
        EXPECT_EQ(i32(r.w), c.w) << c.t << " " << c.i;
        EXPECT_EQ(i32(r.h), c.h) << c.t << " " << c.i;
        EXPECT_EQ(r.alpha, c.alpha) << c.t << " " << c.i;
        EXPECT_EQ(r.thickness, 3.0f);
        EXPECT_EQ(r.rounding, 1.0f);
    }
    // Wide rings round less; at scale 2 the width is measured in units.
    EXPECT_EQ(tour_ring({0, 0, 120, 20}, 0, 1.0, 0).rounding, 0.1f);
    EXPECT_EQ(tour_ring({0, 0, 120, 20}, 0, 2.0, 0).rounding, 1.0f);
    EXPECT_EQ(tour_ring({0, 0, 120, 20}, 0, 2.0, 0).thickness, 6.0f);

    // Shake: up to 3 x scale at a press, falling to rest after half a second.
    EXPECT_EQ(tour_shake_offset(0, 1, 0.999999, 0.0), (Int2{2, -3}));
    EXPECT_EQ(tour_shake_offset(0.25, 2, 0.0, 1.0), (Int2{-3, 3}));
    EXPECT_EQ(tour_shake_offset(0.5, 1, 0.0, 0.0), (Int2{0, 0}));
}

}  // namespace
