// Pictures of the parameter value widgets for review: a column of every value type (enum buttons and
// dropdown, colour swatches, range slider, an image size with its preset dropdown open) and the bounds
// window with its warning. Saved under <build>/test_output/ui_harness and sampled with a tolerance.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "picture_fixture.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;

enum class Blend : i32 { Normal, Add, Multiply };
CORE_ENUM(Blend, Normal, Add, Multiply);

// The field order matters: the tests below address parameters by number, counted from 0 at amount,
// so size is 3, tint_alpha is 6 and blend is 9. CORE_RECORD and info.parameters repeat the same
// order.
struct Node_Look {
    ::graph::Node node;
    f64 amount = 0;
    ::graph::Integer count{};
    f64 offset[3] = {};
    ::graph::Image_Dimensions size{};
    ::graph::Min_Max_Float range{};
    ::graph::Color_Rgb tint{};
    ::graph::Color_Rgba tint_alpha{};
    bool on = false;
    std::string title;
    Blend blend = Blend::Normal;
    Blend blend_list = Blend::Normal;
};
CORE_RECORD(Node_Look, node, amount, count, offset, size, range, tint, tint_alpha, on, title, blend, blend_list);

::graph::Parameter_Info param(std::string name, ::graph::Parameter_Default def, f64 min = 0, f64 max = 0) {
    ::graph::Parameter_Info p;
    p.name = std::move(name);
    p.default_value = std::move(def);
    p.min = min;
    p.max = max;
    return p;
}

// Holds the registry, the node description and the user presets as members and builds one
// Node_Look for each test. GL is only brought up later, when a test calls start().
class Param_Widget_Picture : public picture_test::Widget_Picture {
protected:
    void SetUp() override {
        using ::graph::Parameter_Default;
        info.base.label = "Look";
        info.parameters = {
            param("amount", Parameter_Default::of(2.5), 0, 10),
            param("count", Parameter_Default::of(::graph::Integer{3}), 0, 10),
            param("offset", Parameter_Default::of(std::array<f64, 3>{}), -5, 5),
            param("size", Parameter_Default::of(::graph::Image_Dimensions{{{1280}, {721}}}), 1, 8192),
            param("range", Parameter_Default::of(::graph::Min_Max_Float{{0.25, 0.75}}), 0, 1),
            param("tint", Parameter_Default::of(::graph::Color_Rgb{{0.2, 0.8, 0.3}})),
            param("tint_alpha", Parameter_Default::of(::graph::Color_Rgba{{1, 0, 0, 0.5}})),
            param("on", Parameter_Default::of(true)),
            param("title", Parameter_Default::of("untitled")),
            param("blend", Parameter_Default::of(Blend::Add)),
            param("blend_list", Parameter_Default::of(Blend::Multiply)),
        };
        // Index 9 is blend. blend_list has the same enum type but not this flag, so the picture
        // shows both forms, buttons and dropdown.
        info.parameters[9].enum_buttons = true;
        ASSERT_TRUE(::graph::registry_add_node<Node_Look>(&registry, &info));
        look = ::graph::new_node<Node_Look>(&registry);
        ASSERT_NE(look, nullptr);
        pctx.image_dimension_presets = &presets;
        // naming is not a member of the fixture but state of the parameters code, so a value left
        // by an earlier test would otherwise carry over.
        naming = false;
    }
    void TearDown() override {
        // look is still null if an assertion stopped SetUp early. The node goes before the
        // registry it was made from, and the harness goes last, in the base class.
        if (look) ::graph::delete_node(&look->node);
        ::graph::registry_fini(&registry);
        Widget_Picture::TearDown();
    }
    ::graph::Registry registry;
    ::graph::Node_Info info;
    Node_Look* look = nullptr;
    std::vector<Image_Dimension_Preset> presets = {{"Banner", 1500, 500}};
    Parameter_Panel_Context pctx;
};

TEST_F(Param_Widget_Picture, ColumnOfEveryValueType) {
    if (!start({900, 420})) GTEST_SKIP() << ui->gl_skip_reason;
    std::vector<Rect> rows;
    Rect size_cell, swatch_alpha;
    // Opens the popup in the first frame only; the later frames rely on it staying open by itself.
    bool open = true;
    const auto body = [&](Context& c) {
        rows.clear();
        if (open) open_popup(c, "#resolution_preset_dropdown");
        open = false;
        for (i64 i = 0; i < i64(info.parameters.size()); ++i) {
            layout_row(c, {Unit(0)}, {Unit(24)}, true);
            param_widget(c, &pctx, &look->node, i, {});
            rows.push_back(c.last_rect);
            // last_rect belongs to the last widget a parameter draws, which for the image size is
            // its preset cell and not the width or height field.
            if (i == 3) size_cell = c.last_rect;
            if (i == 6) swatch_alpha = c.last_rect;
        }
    };
    // The rects are written again in each frame, so the samples below use the positions of the
    // last one.
    frame(body);
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_widget_column"));
    // The opaque half of the RGBA swatch is red.
    const auto red = rgb(swatch_alpha.x + 3, swatch_alpha.y + swatch_alpha.h / 2);
    // The default tint is {1, 0, 0, 0.5}. The loose limits on red and green leave room for small
    // differences in how the swatch is drawn.
    EXPECT_GT(red[0], 180);
    EXPECT_LT(red[1], 70);
    // The preset dropdown is open under the image size's cell: its rows differ from the black background
    // below the cell.
    const auto under = rgb(size_cell.x + 20, size_cell.y + size_cell.h + 10);
    // distance adds up the three channel differences, so a pixel of (4, 4, 4) gives 12 and passes
    // while pure black gives 0.
    EXPECT_GT(distance(under, {0, 0, 0}), 8);
}

TEST_F(Param_Widget_Picture, BoundsWindowWithItsWarning) {
    if (!start({520, 200})) GTEST_SKIP() << ui->gl_skip_reason;
    look->node.bounds_overrides[0] = {0, 20};
    // 15 lies inside the override [0, 20] but outside the descriptor's [0, 10], so going back to
    // the descriptor's bounds would change the value, which is what the warning is about.
    look->amount = 15;
    Rect window;
    bool open = true;
    const auto body = [&](Context& c) {
        if (open) open_popup(c, "Set Parameter Bounds");
        open = false;
        parameter_bounds_window(c, &look->node, 0);
        if (Window* w = get_window(c, "Set Parameter Bounds")) window = w->rect;
    };
    ui->move(10, 10);
    frame(body);
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_bounds_window"));
    // Stops the test before pixels are sampled if the window was not found or has no width.
    ASSERT_GT(window.w, 0);
    EXPECT_EQ(look->amount, 15) << "showing the window keeps the value within the override";
    EXPECT_GT(distance(rgb(window.x + window.w / 2, window.y + 5), {0, 0, 0}), 8);
}

}  // namespace
