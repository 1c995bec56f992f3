// The graph canvas's grid drawn through the GL back end: dots at zoom 1 and lines at zoom 2 in a canvas
// panel scrolled off the origin, read back and saved as PNG; grid pixels are lighter than the background
// between them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "qui/graph/editor.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::graph;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

struct Canvas_Case {
    const char* png;
    Grid_Type type;
    f64 zoom;
    Color_Id color;
};

TEST(Graph_Canvas_Picture, GridsOverTheCanvasBackground) {
    for (const Canvas_Case& c : {Canvas_Case{"graph_canvas_dots", Grid_Type::Dot, 1.0, Color_Id::Grid_Dot},
                                 Canvas_Case{"graph_canvas_lines", Grid_Type::Grid, 2.0, Color_Id::Grid_Line}}) {
        SCOPED_TRACE(c.png);
        Ui_Harness ui({128, 96}, true, Harness_Backend::Gl);
        if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
        ui.window_rect = {0, 0, 128, 96};
        auto body = [&](Context& ctx) {
            Graph_Editor_State* state = get_graph_editor_state(ctx);
            const u64 id = get_id(ctx, "#node_graph");
            Panel* panel = get_panel_by_id(ctx, id);
            panel->scroll = {-5, 9};
            state->zoom = c.zoom;
            const Rect canvas{4, 4, 120, 88};
            begin_panel_raw(ctx, panel, id, canvas,
                            Widget_Opts{Widget_Opt::No_Scrollbar_X, Widget_Opt::No_Scrollbar_Y, Widget_Opt::No_Round_Corners});
            update_canvas_view(ctx, *state, *panel, canvas, false);
            scale_canvas_style(ctx, *state);
            draw_grid(ctx, c.type);
            restore_canvas_style(ctx, *state);
            end_panel(ctx);
        };
        ui.frame(body);
        ui.frame(body);
        EXPECT_TRUE(ui.save_png(c.png));
        // Grid pixels against the pixel half a spacing further on, well inside the canvas.
        const Color want = ui.ctx().style.color(c.color);
        const i32 s = i32(14 * c.zoom);
        std::vector<std::array<int, 2>> on_points;
        int row = -1;  // a horizontal line's y, for the vertical lines' test points
        for (const auto& p : ui.decode().primitives)
            if (p.color.a == want.a && p.color.r == want.r && p.w > p.h && p.y >= 8 && p.y + s < 80) row = int(p.y);
        for (const auto& p : ui.decode().primitives) {
            if (p.color.a != want.a || p.color.r != want.r) continue;
            if (c.type == Grid_Type::Dot && p.x >= 8 && p.y >= 8 && p.x + s < 110 && p.y + s < 80)
                on_points.push_back({int(p.x), int(p.y)});
            if (c.type == Grid_Type::Grid && p.h > p.w && row >= 0 && p.x >= 8 && p.x + s < 110)
                on_points.push_back({int(p.x), row + s / 2});
        }
        int checked = 0;
        for (const auto& q : on_points) {
            const auto on = ui.picture().at(q[0], q[1]);
            const auto off = ui.picture().at(q[0] + s / 2, q[1] + (c.type == Grid_Type::Dot ? s / 2 : 0));
            EXPECT_GE(on[0], off[0] + 3) << q[0] << "," << q[1];
            if (++checked == 3) break;
        }
        EXPECT_EQ(checked, 3);
    }
}

}  // namespace
