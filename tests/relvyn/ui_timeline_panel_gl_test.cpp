// The timeline panel drawn through the GL back end with the built-in icons, saved as PNG for review: the
// loop region's brackets stand at the region's times on the ruler (time 0 Padding_X pixels into the ruler,
// 140 pixels per second), and with the loop off nothing of it is drawn.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "graph/graph.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/picture_fixture.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/timeline/timeline.h"

namespace {

using namespace relvyn;

class Timeline_Panel_Picture : public picture_test::Widget_Picture {
protected:
    graph::Registry registry;

    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        application().settings = Application_Settings{};
        command_state() = Command_State{};
        current_project() = new_project_with_graph();
    }
    void TearDown() override {
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        application().settings = Application_Settings{};
        qui::onboarding::clear_rects(application().tour_rects);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        Widget_Picture::TearDown();
    }
    void draw() {
        for (int i = 0; i < 3; ++i)
            frame([](qui::Context& ctx) {
                qui::onboarding::clear_rects(application().tour_rects);
                qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
                ui_timeline(ctx);
            });
    }
};

TEST_F(Timeline_Panel_Picture, LoopBracketsStandAtTheRegionsTimes) {
    if (!start({900, 160})) GTEST_SKIP() << ui->gl_skip_reason;
    ASSERT_NE(current_project(), nullptr);
    Project& p = *current_project();
    p.time = 0.1;
    p.settings.loop = true;
    p.settings.loop_region[0] = 0.5;
    p.settings.loop_region[1] = 1.5;
    draw();
    EXPECT_TRUE(ui->save_png("timeline_panel_loop"));

    const qui::Style& style = ui->ctx().style;
    const i32 padding = style.size(qui::Size_Id::Padding_X), divider = style.size(qui::Size_Id::Divider);
    const i32 time0 = 316 + divider + 2 * padding;  // the ruler starts Padding_X into the ruler area
    const qui::Color accent = style.color(qui::Color_Id::Accent);
    const std::array<int, 3> a{accent.r, accent.g, accent.b};
    // The bracket columns: the accent outline at the left edge of 0.5 s and the right edge of 1.5 s, in the
    // lowest pixels of the ruler band (rows 50 to 68 hold the ruler's foot).
    const auto accent_rows = [&](int x) {
        int n = 0;
        for (int y = 40; y < 70; ++y) n += distance(rgb(x, y), a) < 40;
        return n;
    };
    const int left = time0 + int(std::trunc(0.5 * 140)), right = time0 + int(std::trunc(1.0 * 140)) + left - time0;
    EXPECT_GE(accent_rows(left), 4) << "start bracket";
    EXPECT_GE(accent_rows(right), 4) << "end bracket";
    EXPECT_EQ(accent_rows(time0 + 140), 0) << "inside the bar, between the brackets";
    EXPECT_EQ(accent_rows(left - 20), 0) << "before the region";

    // With the loop off the region is gone; the ruler is still there.
    p.settings.loop = false;
    draw();
    EXPECT_TRUE(ui->save_png("timeline_panel_no_loop"));
    EXPECT_EQ(accent_rows(left), 0);
    EXPECT_EQ(accent_rows(right), 0);
}

}  // namespace
