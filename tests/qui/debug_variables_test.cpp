// The debug-variables window through the headless harness: variables of the four kinds dragged by a few
// pixels (one step per pixel, 32-bit floats widened and narrowed back, integers clamped to their type),
// the list kept for one frame only, and the write-back of values an integer cannot hold (out of range, NaN).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/context.h"
#include "qui/debug_panel.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

struct Values {
    f64 a = 0;
    f32 b = 0;
    i64 c = 0;
    i32 d = 0;
    friend bool operator==(const Values&, const Values&) = default;
};

void PrintTo(const Values& v, std::ostream* os) { *os << "{" << v.a << ", " << v.b << ", " << v.c << ", " << v.d << "}"; }

// One application frame that registers `count` of the four variables (first ones first), then the
// window as the platform layer runs it after the frame procedure.
void variables_frame(Ui_Harness& ui, Values& v, usize count = 4) {
    ui.advance(1.0);
    ui.raw_frame([&](Context& c) {
        const Debug_Variable vars[] = {&v.a, &v.b, &v.c, &v.d};
        const char* labels[] = {"Speed", "Gain", "Seed", "Steps"};
        for (usize i = 0; i < count; ++i) register_debug_variable(c, labels[i], vars[i]);
        debug_variables_window(c);
        EXPECT_TRUE(c.debug_variables.empty());
    });
}

// The fields of the last frame (their `Widget` fills), top first.
std::vector<test_support::Decoded_Primitive> field_fills(Ui_Harness& ui) {
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : ui.decode().primitives)
        if (p.color == ui.ctx().style.color(Color_Id::Widget)) out.push_back(p);
    return out;
}

TEST(Debug_Variables, FieldsDragOneStepPerPixel) {
    constexpr i32 i32_max = std::numeric_limits<i32>::max(), i32_min = std::numeric_limits<i32>::min();
    constexpr i64 i64_max = std::numeric_limits<i64>::max();
    const Values start{5.25, 0.1f, -40, 5};
    struct Case {
        const char* what;
        Values start;
        usize row;
        i32 dx;  // pixels from the press point
        Values expected;
    };
    const Case cases[] = {
        {"64-bit float", start, 0, 3, {8.25, 0.1f, -40, 5}},
        {"32-bit float widened and narrowed back", start, 1, -2, {5.25, f32(f64(0.1f) - 2.0), -40, 5}},
        {"64-bit integer", start, 2, -4, {5.25, 0.1f, -44, 5}},
        {"32-bit integer: 5 becomes 7", start, 3, 2, {5.25, 0.1f, -40, 7}},
        {"32-bit integer stays at its maximum", {0, 0, 0, i32_max}, 3, 2, {0, 0, 0, i32_max}},
        {"32-bit integer stays at its minimum", {0, 0, 0, i32_min}, 3, -3, {0, 0, 0, i32_min}},
        {"64-bit integer stays at its maximum", {0, 0, i64_max, 0}, 2, 2, {0, 0, i64_max, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        Values v = c.start;
        variables_frame(ui, v);
        // The window at (200, 200), 300 x 260, on black with alpha 210.
        bool background = false;
        for (const auto& p : ui.decode().primitives)
            if (p.color == renderer::Color{0, 0, 0, 210} && p.x == 200 && p.y == 200 && p.w == 300 && p.h == 260)
                background = true;
        EXPECT_TRUE(background);
        const auto fields = field_fills(ui);
        ASSERT_EQ(fields.size(), 4u);
        // The label column is 120 units wide; the field follows it.
        EXPECT_GE(fields[0].x, 200 + 120);
        const Int2 p{i32(fields[c.row].x + fields[c.row].w / 2), i32(fields[c.row].y + fields[c.row].h / 2)};
        ui.move(p[0], p[1]);
        variables_frame(ui, v);
        variables_frame(ui, v);
        ui.press();
        variables_frame(ui, v);
        // Past the drag protection: the pointer goes back to the press point; start counting from there.
        ui.move(p[0] + 5, p[1]);
        variables_frame(ui, v);
        EXPECT_EQ(ui.ctx().io.mouse_pos, p);
        v = c.start;
        ui.move(p[0] + c.dx, p[1]);
        variables_frame(ui, v);
        EXPECT_EQ(v, c.expected);
        ui.release();
        variables_frame(ui, v);
        EXPECT_EQ(v, c.expected);  // shown again without a drag: nothing changes
    }
}

TEST(Debug_Variables, TheListHoldsOnlyThisFramesVariables) {
    Ui_Harness ui;
    Values v{1, 2, 3, 4};
    variables_frame(ui, v, 4);
    EXPECT_EQ(field_fills(ui).size(), 4u);
    variables_frame(ui, v, 1);  // the other three were not registered again
    EXPECT_EQ(field_fills(ui).size(), 1u);
    variables_frame(ui, v, 0);  // none: no window
    EXPECT_TRUE(ui.decode().primitives.empty());
    EXPECT_EQ(v, (Values{1, 2, 3, 4}));

    // The label is a copy: the caller's string may go away before the window runs.
    ui.raw_frame([&](Context& c) {
        {
            std::string label = "Temporary";
            register_debug_variable(c, label, &v.d);
            label.assign("Overwritten");
        }
        ASSERT_EQ(c.debug_variables.size(), 1u);
        EXPECT_EQ(c.debug_variables[0].label, "Temporary");
        debug_variables_window(c);
    });
    EXPECT_EQ(field_fills(ui).size(), 1u);
}

TEST(Debug_Variables, IntegersTakeTheValueClampedToTheirTypeAndKeepTheirsOnNaN) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    using L32 = std::numeric_limits<i32>;
    using L64 = std::numeric_limits<i64>;
    struct Case {
        f64 value;
        i32 expected32;
        i64 expected64;
    };
    const Case cases[] = {
        {7.9, 7, 7},  // truncated toward zero
        {-7.9, -7, -7},
        {2147483647.5, L32::max(), 2147483647},
        {2147483648.0, L32::max(), 2147483648},
        {-2147483648.0, L32::min(), -2147483648},
        {-2147483649.0, L32::min(), -2147483649},
        {9223372036854775808.0, L32::max(), L64::max()},
        {-9223372036854775808.0, L32::min(), L64::min()},
        {1e300, L32::max(), L64::max()},
        {-inf, L32::min(), L64::min()},
        {inf, L32::max(), L64::max()},
        {nan, 42, 42},  // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        i32 d = 42;
        i64 e = 42;
        store_debug_variable(&d, c.value);
        store_debug_variable(&e, c.value);
        EXPECT_EQ(d, c.expected32);
        EXPECT_EQ(e, c.expected64);
    }
    // Floats take any value; 32-bit ones are narrowed.
    f64 a = 0;
    f32 b = 0;
    store_debug_variable(&a, nan);
    store_debug_variable(&b, 0.1);
    EXPECT_TRUE(std::isnan(a));
    EXPECT_EQ(b, 0.1f);
    EXPECT_EQ(debug_variable_value(&b), f64(0.1f));
}

}  // namespace
