// A picture of the curve editor for review, drawn by the headless harness through the "gl" back end with
// the built-in icon set baked: three keys, the middle one selected with its tangent handles, a Ctrl
// rubber band being dragged over empty space, and the curve dimmed left of the first and right of the
// last key. Saved under <build>/test_output/ui_harness and sampled at a few places with a tolerance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include "picture_fixture.h"
#include "qui/layout.h"
#include "qui/value_curve/editor.h"

namespace {

using namespace qui;

class Curve_Editor_Picture : public picture_test::Widget_Picture {
protected:
    curve::Key_List keys;
    Rect rect{};
    const Color orange{230, 140, 30, 255};

    void TearDown() override {
        curve::clear_keys_array(&keys);
        Widget_Picture::TearDown();
    }
    void editor_frame() {
        frame([&](Context& c) {
            layout_row(c, {Unit(-40), Unit(-440)}, {Unit(-240)}, true);
            layout_next(c);
            value_curve::value_curve_editor(c, "Curve", &keys, orange);
            rect = c.last_rect;
        });
        ui->advance(0.05);  // so that no two presses make a double click
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) editor_frame();
    }
    Int2 at(f64 position, f64 value) const {
        return {rect.x + i32(std::trunc(position * rect.w)), rect.y + i32(std::trunc((1 - value) * rect.h))};
    }
    // Whether some pixel of the region passes the test.
    bool any(Rect r, const std::function<bool(std::array<int, 3>)>& test) const {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (test(rgb(x, y))) return true;
        return false;
    }
};

bool orange_ish(std::array<int, 3> p) { return p[0] - p[2] > 60; }
bool grey_ish(std::array<int, 3> p) { return std::abs(p[0] - p[2]) < 20 && p[0] > 50; }
bool blue_ish(std::array<int, 3> p) { return p[2] - p[0] > 40; }
bool bright(std::array<int, 3> p) { return p[0] + p[1] + p[2] > 450; }

TEST_F(Curve_Editor_Picture, HandlesSelectionBoxAndDimmedEnds) {
    if (!start({520, 300})) GTEST_SKIP() << ui->gl_skip_reason;
    for (const auto& [p, v] : {std::pair{0.15, 0.3}, std::pair{0.45, 0.8}, std::pair{0.75, 0.45}})
        curve::add_key_to_array(&keys, false, p, v);
    curve::Key* middle = keys[1];
    editor_frame();
    // Select the middle key with a click.
    const Int2 k = at(middle->position, middle->value);
    ui->move(k[0], k[1]);
    frames(3);
    ui->press();
    editor_frame();
    ui->release();
    editor_frame();
    // A Ctrl box over empty space below the curve keeps the key selected while it is dragged.
    const Int2 from = at(0.5, 0.3), to = at(0.68, 0.08);
    ui->key_press(Key::Left_Ctrl);
    ui->move(from[0], from[1]);
    frames(2);
    ui->press();
    editor_frame();
    ui->move(to[0], to[1]);
    frames(2);
    EXPECT_TRUE(ui->save_png("curve_editor"));

    // The curve: orange between the keys, grey (Dimmer) left of the first and right of the last key.
    const auto on_curve = [&](f64 t, f64 value) {
        const Int2 p = at(t, value);
        return Rect{p[0] - 1, p[1] - 2, 3, 5};
    };
    EXPECT_TRUE(any(on_curve(0.05, 0.3), grey_ish));
    EXPECT_FALSE(any(on_curve(0.05, 0.3), orange_ish));
    EXPECT_TRUE(any(on_curve(0.92, 0.45), grey_ish));
    EXPECT_FALSE(any(on_curve(0.92, 0.45), orange_ish));
    const f64 mid_t = 0.3, mid_value = curve::get_interpolated_key_value(keys, 0, (mid_t - 0.15) / 0.3);
    EXPECT_TRUE(any({at(mid_t, mid_value)[0] - 1, at(mid_t, mid_value)[1] - 3, 3, 7}, orange_ish));
    // Both handles of the selected key: the bright pin where each tangent ends.
    for (const curve::Tangent& t : middle->tangents) {
        const Int2 h{k[0] + i32(std::trunc(t.delta_time * rect.w)), k[1] + i32(std::trunc(-t.delta_value * rect.h))};
        EXPECT_TRUE(any({h[0] - 3, h[1] - 3, 7, 7}, bright)) << h[0] << "," << h[1];
    }
    // The selected key's Accent frame, and the box's blue dashed border along its top edge.
    EXPECT_TRUE(any({k[0] - 9, k[1] - 9, 3, 18}, blue_ish));
    EXPECT_TRUE(any({from[0] + 2, from[1] - 1, to[0] - from[0] - 4, 3}, blue_ish));
    EXPECT_FALSE(any({from[0] + 2, from[1] + 6, to[0] - from[0] - 4, to[1] - from[1] - 12}, blue_ish));
    // Neither press added a key.
    EXPECT_EQ(keys.size(), 3u);
}

}  // namespace
