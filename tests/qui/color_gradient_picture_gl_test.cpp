// A gradient with transparent keys drawn through the "gl" back end over its checkerboard, read back
// column by column against the gradient's image bytes and saved as PNG.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "qui/color_gradient/cache.h"
#include "qui/context.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

namespace cg = ::color_gradient;
namespace qcg = qui::color_gradient;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

TEST(Gradient_Picture, TransparentKeysShowTheCheckerboardExceptAtTheEdgeColumns) {
    Ui_Harness ui({560, 50}, false, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 560, 50};
    // Transparent red, through opaque green, to transparent blue.
    const cg::Color_Gradient g{cg::Color_Space::sRGB,
                               {{{1, 0, 0, 0}, 0}, {{0, 1, 0, 1}, 0.5}, {{0, 0, 1, 0}, 1}}};
    // One texel per column: the rect is as wide as the image; cells of 30 / 3 = 10 pixels.
    const qui::Rect rect{20, 10, 512, 30};
    auto body = [&](qui::Context& c) { qcg::draw_gradient_image(c, rect, qcg::get_gradient_texture(c, g)); };
    ui.frame(body);
    ui.frame(body);
    ASSERT_EQ(ui.picture().width, 560);
    EXPECT_TRUE(ui.save_png("color_gradient_transparent_keys"));

    const qui::renderer::Image image = qcg::make_gradient_image(g, core::heap_allocator());
    const std::vector<u8> bytes(image.data.begin(), image.data.end());
    core::mem_free(const_cast<u8*>(image.data.data()), core::heap_allocator());

    // What a column shows at a row: its texel blended over what lies behind (the clear colour, black,
    // outside the checkerboard; light or dark cells inside it).
    const auto expected = [&](int x, int y, bool behind_is_checker) {
        const int i = x - rect.x, cx = (x - rect.x) / 10, cy = (y - rect.y) / 10;
        const int back = !behind_is_checker ? 0 : ((cx + cy) % 2 == 0 ? 128 : 204);
        const f64 a = bytes[usize(4 * i + 3)] / 255.0;
        std::array<int, 3> out{};
        for (int k = 0; k < 3; ++k) out[usize(k)] = int(std::lround(bytes[usize(4 * i + k)] * a + back * (1 - a)));
        return out;
    };
    // Both clip rects have the style's rounded corners: near the top and bottom rows the columns within
    // a radius of the sides are left out of the exact check.
    const int radius = ui.ctx().style.size(qui::Size_Id::Corner_Radius);
    int mismatches = 0;
    for (int y : {12, 25, 37}) {
        const bool near_corner_row = y - rect.y < radius + 1 || rect.y + rect.h - 1 - y < radius + 1;
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
            if (near_corner_row && (x < rect.x + radius + 2 || x > rect.x + rect.w - radius - 3)) continue;
            const bool edge = x == rect.x || x == rect.x + rect.w - 1;
            const std::array<int, 3> want = expected(x, y, !edge);
            const std::array<int, 4> got = ui.picture().at(x, y);
            for (int k = 0; k < 3; ++k)
                if (std::abs(got[usize(k)] - want[usize(k)]) > 3) {
                    if (++mismatches <= 5)
                        ADD_FAILURE() << "column " << x << " row " << y << " channel " << k << ": " << got[usize(k)]
                                      << " expected " << want[usize(k)];
                }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The checkerboard's corners are cut round: its corner pixels keep less than a full cell's grey.
    EXPECT_LT(ui.picture().at(rect.x + 1, rect.y)[1], 100);
    EXPECT_LT(ui.picture().at(rect.x + rect.w - 2, rect.y + rect.h - 1)[1], 100);
    // The transparent ends show the checkerboard, their edge columns the clear colour.
    for (int y : {20, 25}) {
        EXPECT_NEAR(ui.picture().at(rect.x, y)[1], 0, 3);
        EXPECT_NEAR(ui.picture().at(rect.x + rect.w - 1, y)[1], 0, 3);
        EXPECT_GT(ui.picture().at(rect.x + 1, y)[1], 100);
        EXPECT_GT(ui.picture().at(rect.x + rect.w - 2, y)[1], 100);
    }
    // Outside the rect nothing was drawn.
    EXPECT_EQ(ui.picture().at(rect.x - 1, 25), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(ui.picture().at(rect.x + rect.w, 25), (std::array<int, 4>{0, 0, 0, 255}));
}

}  // namespace
