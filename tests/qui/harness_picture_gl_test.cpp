// The harness on the "gl" back end: a frame of real windows drawn into its offscreen target, read back and
// saved as PNG.
#include <gtest/gtest.h>

#include "qui/label.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

TEST(Harness_Picture, WindowsDrawnThroughTheGlBackEnd) {
    Ui_Harness ui({160, 120}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 160, 120};
    auto body = [](Context& c) {
        if (begin_window(c, "Picture", {20, 16, 120, 90}, Widget_Opt::No_Shadow)) {
            draw_label(c, layout_next(c), "Hello", c.style.color(Color_Id::Text), Font_Id::Font);
            end_window(c);
        }
    };
    ui.frame(body);
    ui.frame(body);
    ASSERT_EQ(ui.picture().width, 160);
    EXPECT_TRUE(ui.save_png("harness_window"));
    const auto at = [&](int x, int y) { return ui.picture().at(x, y); };
    const Color bg = ui.ctx().style.color(Color_Id::Background), title = ui.ctx().style.color(Color_Id::Background2);
    EXPECT_EQ(at(5, 5), (std::array<int, 4>{0, 0, 0, 255}));  // the clear colour: the root window has no frame
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(at(100, 20)[usize(k)], (std::array<int, 3>{title.r, title.g, title.b})[usize(k)], 2);
        EXPECT_NEAR(at(70, 100)[usize(k)], (std::array<int, 3>{bg.r, bg.g, bg.b})[usize(k)], 2);
    }
    // The label's glyphs are bright somewhere in the body.
    int bright = 0;
    for (int y = 48; y < 106; ++y)
        for (int x = 20; x < 140; ++x) bright += at(x, y)[0] > 150;
    EXPECT_GT(bright, 10);
}

}  // namespace
