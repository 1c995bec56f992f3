// Split bars (positions, panes, clamping, dragging, double-click reset, cursor) and the box selection
// (start rules, rect in any direction, fade, separate editors).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qui/split.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

struct Panes {
    Rect a, b;
};

// One split bar over the whole window body (the test window has no padding) and its two panes.
Panes split_frame(Ui_Harness& ui, std::string_view name, bool from_end, f64* value, bool vertical, f64 def) {
    Panes p;
    ui.frame([&](Context& c) {
        draggable(c, name, from_end, value, vertical, def);
        p.a = layout_next(c);
        p.b = layout_next(c);
    });
    return p;
}

TEST(SplitBar, PositionsAndPanes) {
    struct Case {
        f64 scale;
        bool vertical, from_end;
        f64 def;
        Rect a, b;
    };
    const Case cases[] = {
        // A fraction of 0.5 over 1000 pixels with a 1-pixel divider: bar at 499, panes 499 and 500.
        {1.0, false, false, 0.5, {0, 0, 499, 600}, {500, 0, 500, 600}},
        {1.0, true, false, 0.5, {0, 0, 1000, 299}, {0, 300, 1000, 300}},
        // 24 units from the bottom: bar at 576, panes 576 and 23.
        {1.0, true, true, 24, {0, 0, 1000, 576}, {0, 577, 1000, 23}},
        {1.0, true, false, 38, {0, 0, 1000, 38}, {0, 39, 1000, 561}},
        {1.0, false, true, 448, {0, 0, 552, 600}, {553, 0, 447, 600}},
        // At scale 1.25: 24 units are 30 pixels, the divider stays 1 (nearest(1.25) = 1).
        {1.25, true, true, 24, {0, 0, 1000, 570}, {0, 571, 1000, 29}},
        {1.25, false, false, 448, {0, 0, 560, 600}, {561, 0, 439, 600}},
        {1.25, false, false, 0.2, {0, 0, 199, 600}, {200, 0, 800, 600}},
    };
    for (const Case& k : cases) {
        Ui_Harness ui({1000, 600});
        ui.window_rect = {0, 0, 1000, 600};
        set_ui_scale(ui.ctx(), k.scale);
        const i32 d = ui.ctx().style.size(Size_Id::Divider);
        Panes p = split_frame(ui, "bar", k.from_end, nullptr, k.vertical, k.def);
        SCOPED_TRACE(testing::Message() << k.scale << " " << k.vertical << " " << k.def << " d " << d);
        EXPECT_EQ(p.a, k.a);
        EXPECT_EQ(p.b, k.b);
        // The bar is drawn in the divider colour between the panes.
        bool bar = false;
        const Rect want = k.vertical ? Rect{0, k.a.h, 1000, d} : Rect{k.a.w, 0, d, 600};
        for (const auto& prim : ui.decode().primitives)
            if (prim.kind == Prim_Kind::Rect && prim.color == ui.ctx().style.color(Color_Id::Divider) &&
                prim.x == f32(want.x) && prim.y == f32(want.y) && prim.w == f32(want.w) && prim.h == f32(want.h))
                bar = true;
        EXPECT_TRUE(bar);
        // A fixed split stores nothing; a fraction split stores its fraction.
        EXPECT_EQ(ui.ctx().basic_state.count(ui.id("bar")), std::fabs(k.def) > 1 ? 0u : 1u);
    }
}

TEST(SplitBar, StoredAndCallerFractionsAreBounded) {
    Ui_Harness ui({1000, 600});
    ui.window_rect = {0, 0, 1000, 600};
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        f64 stored;
        i32 first_width;
    };
    // 0.99 shows at 0.95, 0.01 at 0.05; a fraction that is not finite falls back to the default 0.5.
    for (Case k : {Case{0.99, 949}, Case{0.01, 49}, Case{nan, 499}, Case{std::numeric_limits<f64>::infinity(), 499}}) {
        f64 v = k.stored;
        Panes p = split_frame(ui, "own", false, &v, false, 0.5);
        EXPECT_EQ(p.a.w, k.first_width) << k.stored;
        EXPECT_EQ(v, f64(k.first_width + 1) / 1000.0 > 0.9 ? 0.95 : v);
        EXPECT_TRUE(std::isfinite(v));
        // Through the retained state as well.
        set_state(ui.ctx(), ui.id("kept"), k.stored);
        p = split_frame(ui, "kept", false, nullptr, false, 0.5);
        EXPECT_EQ(p.a.w, k.first_width) << k.stored;
    }
    // A fixed split leaves the caller's variable alone.
    f64 v = 0.7;
    split_frame(ui, "fixed", false, &v, true, 24);
    EXPECT_EQ(v, 0.7);
}

TEST(SplitBar, DragStoresUnboundedAndDoubleClickResets) {
    Ui_Harness ui({1000, 600});
    ui.window_rect = {0, 0, 1000, 600};
    Context& c = ui.ctx();
    const u64 id = ui.id("bar");
    ui.move(499 + 3, 300);  // inside the 8-pixel grab rect (495..502)
    split_frame(ui, "bar", false, nullptr, false, 0.5);
    split_frame(ui, "bar", false, nullptr, false, 0.5);
    EXPECT_EQ(c.io.mouse_cursor, Mouse_Cursor::Horizontal_Resize);
    ui.press();
    split_frame(ui, "bar", false, nullptr, false, 0.5);
    ui.move(502 + 480, 300);  // +0.48: unbounded 0.98 is stored, 0.95 drawn
    Panes p = split_frame(ui, "bar", false, nullptr, false, 0.5);
    EXPECT_NEAR(get_state<f64>(c, id, 0), 0.98, 1e-12);
    ui.frame([&](Context& cc) {
        draggable(cc, "bar", false, nullptr, false, 0.5);
        p.a = layout_next(cc);
    });
    EXPECT_EQ(p.a.w, 949);
    EXPECT_EQ(c.io.pressed_panel, nullptr);
    ui.release();
    split_frame(ui, "bar", false, nullptr, false, 0.5);
    EXPECT_NEAR(get_state<f64>(c, id, 0), 0.95, 1e-12);  // bounded once the drag ended
    // Double click on the bar at 949: back to the default.
    ui.move(950, 300);
    for (int i = 0; i < 2; ++i) {
        ui.press();
        split_frame(ui, "bar", false, nullptr, false, 0.5);
        ui.release();
        split_frame(ui, "bar", false, nullptr, false, 0.5);
    }
    EXPECT_EQ(get_state<f64>(c, id, 0), 0.5);
    p = split_frame(ui, "bar", false, nullptr, false, 0.5);
    EXPECT_EQ(p.a.w, 499);
}

TEST(SplitBar, CursorPerOrientationAndZeroArea) {
    Ui_Harness ui({1000, 600});
    ui.window_rect = {0, 0, 1000, 600};
    Context& c = ui.ctx();
    ui.move(500, 299);
    split_frame(ui, "v", false, nullptr, true, 0.5);
    split_frame(ui, "v", false, nullptr, true, 0.5);
    EXPECT_EQ(c.io.mouse_cursor, Mouse_Cursor::Vertical_Resize);
    // Over a fixed bar the cursor stays.
    ui.move(500, 38);
    split_frame(ui, "f", false, nullptr, true, 38);
    split_frame(ui, "f", false, nullptr, true, 38);
    EXPECT_EQ(c.io.mouse_cursor, Mouse_Cursor::Default);
    // A split of an empty area ignores a drag instead of dividing by zero.
    ui.move(0, 0);
    auto zero = [&](Context& cc) {
        push_layout(cc, {0, 0, 0, 0}, {0, 0});
        draggable(cc, "z", false, nullptr, false, 0.5);
        pop_layout(cc);
    };
    ui.frame(zero);
    ui.press();
    ui.frame(zero);
    ui.move(40, 0);
    ui.frame(zero);
    EXPECT_TRUE(std::isfinite(get_state<f64>(c, ui.id("z"), 0)));
    EXPECT_EQ(get_state<f64>(c, ui.id("z"), 0), 0.5);
}

// The editor: its selection after a possible item widget.
struct Editor {
    Rect rect{};
    bool selecting = false;
};

void editor_frame(Ui_Harness& ui, Editor& e, const Rect* item = nullptr, Editor* other = nullptr) {
    ui.frame([&](Context& c) {
        if (item) update_control(c, get_id(c, "item"), *item);
        selection_rect(c, &e.rect, &e.selecting);
        if (other) selection_rect(c, &other->rect, &other->selecting);
    });
}

int selection_fill_alpha(const Ui_Harness& ui) {
    for (const auto& p : ui.decode().primitives)
        if (p.kind == Prim_Kind::Rect && p.color.r == 0 && p.color.g == 0 && p.color.b == 0 && p.w != 800) return p.color.a;
    return -1;
}

TEST(BoxSelection, RectFollowsPointerAndFades) {
    Ui_Harness ui;
    Editor e;
    ui.move(300, 200);
    editor_frame(ui, e);
    ui.press();
    editor_frame(ui, e);
    EXPECT_TRUE(e.selecting);
    for (auto [x, y] : std::initializer_list<std::pair<i32, i32>>{{350, 260}, {250, 260}, {250, 150}, {340, 120}}) {
        ui.move(x, y);
        editor_frame(ui, e);
        EXPECT_EQ(e.rect, (Rect{std::min(x, 300), std::min(y, 200), std::abs(x - 300), std::abs(y - 200)}));
        EXPECT_EQ(selection_fill_alpha(ui), 40);
    }
    ui.release();
    editor_frame(ui, e);
    EXPECT_FALSE(e.selecting);
    EXPECT_EQ(e.rect, (Rect{300, 120, 40, 80}));
    // Fade: 1 - 5 x elapsed; alpha 40 x f truncated.
    ui.advance(0.1);
    editor_frame(ui, e);
    EXPECT_EQ(selection_fill_alpha(ui), 20);
    ui.advance(0.06);
    editor_frame(ui, e);
    EXPECT_EQ(selection_fill_alpha(ui), 8);
    ui.advance(0.05);
    editor_frame(ui, e);
    EXPECT_EQ(selection_fill_alpha(ui), -1);
}

TEST(BoxSelection, StartRules) {
    struct Case {
        Modifier_Key mod;
        bool use_mod;
        bool on_item;
        bool starts;
    };
    for (Case k : {Case{Modifier_Key::Ctrl, false, false, true}, Case{Modifier_Key::Ctrl, true, false, true},
                   Case{Modifier_Key::Shift, true, false, false}, Case{Modifier_Key::Alt, true, false, false},
                   Case{Modifier_Key::Ctrl, false, true, false}}) {
        Ui_Harness ui;
        Editor e;
        const Rect item{100, 100, 50, 50};
        if (k.use_mod) ui.key_press(k.mod == Modifier_Key::Ctrl ? Key::Left_Ctrl
                                    : k.mod == Modifier_Key::Shift ? Key::Left_Shift
                                                                   : Key::Left_Alt);
        ui.move(k.on_item ? 120 : 400, 120);
        editor_frame(ui, e, &item);
        editor_frame(ui, e, &item);
        ui.press();
        editor_frame(ui, e, &item);
        EXPECT_EQ(e.selecting, k.starts) << int(k.mod) << k.use_mod << k.on_item;
    }
}

TEST(BoxSelection, TwoEditorsFadeSeparately) {
    Ui_Harness ui;
    Editor a, b;
    auto one = [&](Editor& e) { ui.frame([&](Context& c) { selection_rect(c, &e.rect, &e.selecting); }); };
    ui.move(300, 200);
    one(a);
    ui.press();
    one(a);  // time 100: a selects
    ui.release();
    ui.advance(0.1);
    ui.press();
    one(b);  // time 100.1: b selects
    ui.release();
    u64 addr_a = u64(reinterpret_cast<uintptr_t>(&a.rect)), addr_b = u64(reinterpret_cast<uintptr_t>(&b.rect));
    f64 ta = 0, tb = 0;
    ui.frame([&](Context& c) {
        selection_rect(c, &a.rect, &a.selecting);
        selection_rect(c, &b.rect, &b.selecting);
        ta = get_state<f64>(c, get_id_bytes(c, &addr_a, 8), -1);
        tb = get_state<f64>(c, get_id_bytes(c, &addr_b, 8), -1);
    });
    EXPECT_EQ(ta, 100.0);
    EXPECT_EQ(tb, 100.1);
    EXPECT_FALSE(a.selecting);
    EXPECT_FALSE(b.selecting);
}

}  // namespace
