// The colour-gradient editor drawn by the "gl" back end with the real icons: a gradient with transparent
// keys over the checkerboard (checked column by column against the gradient's image bytes), its handles in
// the keys' colours, a selected key's border, a row of presets and the outlined "Import". Saved as PNG.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "picture_fixture.h"
#include "qui/color_gradient/cache.h"
#include "qui/color_gradient/main.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace {

using namespace qui;
namespace cg = ::color_gradient;
namespace qcg = qui::color_gradient;

class Gradient_Editor_Picture : public picture_test::Widget_Picture {
protected:
    cg::Color_Gradient g{cg::Color_Space::sRGB,
                         {{{1, 0, 0, 0}, 0}, {{0, 1, 0, 1}, 0.3}, {{1, 1, 0, 0.5}, 0.6}, {{0, 0, 1, 0}, 1}}};
    Color_Presets colors;
    Rect bar;
    i32 H = 0;

    void TearDown() override {
        qcg::gradient_presets().clear();
        Widget_Picture::TearDown();
    }
    void draw() {
        frame([&](Context& c) {
            layout_queue_rect(c, bar);
            qcg::color_gradient_with_presets(c, "Gradient", &g, &colors);
        });
    }
    void set_selected(i64 index) {
        Context& c = ui->ctx();
        push_id_raw(c, ui->id("Gradient"));
        push_id(c, "Gradient");
        set_state(c, get_id(c, "##color_gradient_ctx"), index);
        pop_id(c);
        pop_id(c);
    }
    // The handle of a key: its rect below the bar, overlapping it by 4 pixels.
    Rect handle(f64 position) const { return {bar.x + i32(std::trunc(position * bar.w)) - H / 2, bar.y + H - 4, H, H}; }
    // Pixels of the rect within 40 (summed over the channels) of the colour.
    int near_in(Rect r, std::array<int, 3> c) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += distance(rgb(x, y), c) <= 40;
        return n;
    }
};

TEST_F(Gradient_Editor_Picture, BarHandlesSelectionAndPresets) {
    if (!start({620, 130})) GTEST_SKIP() << ui->gl_skip_reason;
    H = ui->ctx().style.size(Size_Id::Height);
    bar = {20, 12, 512, H};  // one texel per column
    qcg::gradient_presets() = {
        {cg::Color_Space::sRGB, {{{0.2, 0.6, 1, 1}, 0.5}}},
        {cg::Color_Space::sRGB, {{{1, 0.5, 0, 1}, 0}, {{0.5, 0, 1, 1}, 1}}},
        g,
    };

    // Without a selection first, for the border's comparison.
    draw();
    draw();
    const Rect selected_handle = handle(0.3);
    std::vector<std::array<int, 3>> unselected;
    for (int y = selected_handle.y; y < selected_handle.y + selected_handle.h; ++y)
        for (int x = selected_handle.x; x < selected_handle.x + selected_handle.w; ++x) unselected.push_back(rgb(x, y));

    set_selected(1);
    draw();
    draw();
    ASSERT_TRUE(ui->save_png("color_gradient_editor"));

    // The bar, column by column: each texel over the checkerboard (cells of H / 3 pixels, 128 and 204
    // grey), over the black clear colour at the two edge columns the checkerboard leaves out.
    const qui::renderer::Image image = qcg::make_gradient_image(g, core::heap_allocator());
    const std::vector<u8> bytes(image.data.begin(), image.data.end());
    core::mem_free(const_cast<u8*>(image.data.data()), core::heap_allocator());
    const int cell = H / 3;
    int mismatches = 0;
    for (const int y : {bar.y + H / 3, bar.y + H / 2}) {
        for (int x = bar.x; x < bar.x + bar.w; ++x) {
            const int i = x - bar.x;
            const bool edge = x == bar.x || x == bar.x + bar.w - 1;
            const int back = edge ? 0 : (((x - bar.x) / cell + (y - bar.y) / cell) % 2 == 0 ? 128 : 204);
            const f64 a = bytes[usize(4 * i + 3)] / 255.0;
            const std::array<int, 3> got = rgb(x, y);
            for (int k = 0; k < 3; ++k) {
                const int want = int(std::lround(bytes[usize(4 * i + k)] * a + back * (1 - a)));
                if (std::abs(got[usize(k)] - want) > 3 && ++mismatches <= 5)
                    ADD_FAILURE() << "column " << x << " row " << y << " channel " << k << ": " << got[usize(k)]
                                  << " expected " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The handles are drawn in their keys' colours, opaque whatever the key's alpha.
    EXPECT_GT(near_in(handle(0), {255, 0, 0}), 10);
    EXPECT_GT(near_in(handle(0.3), {0, 255, 0}), 10);
    EXPECT_GT(near_in(handle(0.6), {255, 255, 0}), 10);
    EXPECT_GT(near_in(handle(1), {0, 0, 255}), 10);
    // The selected one also has its border.
    int changed = 0;
    usize k = 0;
    for (int y = selected_handle.y; y < selected_handle.y + selected_handle.h; ++y)
        for (int x = selected_handle.x; x < selected_handle.x + selected_handle.w; ++x)
            changed += distance(rgb(x, y), unselected[k++]) > 24;
    EXPECT_GT(changed, 5);

    // The presets row below the handles: swatches of H x H pixels, 4 apart.
    const int row_y = bar.y + 2 * H + ui->ctx().style.size(Size_Id::Spacing_Y);
    const auto swatch_middle = [&](int i) { return std::array<int, 2>{bar.x + i * (H + 4) + H / 2, row_y + H / 2}; };
    const auto one = swatch_middle(0);
    EXPECT_LE(distance(rgb(one[0], one[1]), {51, 153, 255}), 9);
    // The two-key preset runs from orange at its left to violet at its right.
    const auto two = swatch_middle(1);
    EXPECT_GT(rgb(two[0] - H / 2 + 2, two[1])[1], rgb(two[0] + H / 2 - 3, two[1])[1]);
    EXPECT_LT(rgb(two[0] - H / 2 + 2, two[1])[2], rgb(two[0] + H / 2 - 3, two[1])[2]);
    // Then the add button, and nothing after it.
    EXPECT_EQ(differing({bar.x + 5 * (H + 4), row_y, H, H}, {0, 0, 0}), 0);

    // "Import" has no fill of its own (the black behind shows) and an outline in `Dimmer`.
    const int import_x = bar.x + bar.w - 58 - 68 - 2 * ui->ctx().style.size(Size_Id::Spacing_X) + 4;
    const Color dimmer = ui->ctx().style.color(Color_Id::Dimmer);
    const f64 a = dimmer.a / 255.0;  // over black
    const std::array<int, 3> outline{int(std::lround(dimmer.r * a)), int(std::lround(dimmer.g * a)),
                                     int(std::lround(dimmer.b * a))};
    EXPECT_LE(distance(rgb(import_x, row_y + H / 2), outline), 12);
    EXPECT_LE(distance(rgb(import_x + 4, row_y + 3), {0, 0, 0}), 6);
}

}  // namespace
