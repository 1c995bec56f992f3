// The curve editor drawn through the GL back end with the built-in icons, saved as PNG for review: a lane of
// a real node with keys (0.5 s, 0) and (1.5 s, 1) is drawn in its node's colour between the keys' columns and
// in grey (90, 90, 90) before and after them; the Shift preview of a new key takes the curve's colour at 30%.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "curve/curve.h"
#include "graph/graph.h"
#include "qui/graph/node_ui.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/picture_fixture.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/timeline/timeline_curve_editor.h"

namespace {

using namespace relvyn;

class Curve_Editor_Picture : public picture_test::Widget_Picture {
protected:
    graph::Registry registry;
    graph::Node* node = nullptr;
    i64 param = -1;
    graph::Lane* lane = nullptr;
    Timeline_State state;

    void SetUp() override {
        nodes::register_node_types(&registry);
        init_ui_node_registry();
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        current_project() = new_project_with_graph();
        node = graph::add_node_without_selecting(
            current_project()->graph,
            graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise")));
        // The first one-component number parameter of the node.
        for (i64 i = 0; param < 0 && i < 64; ++i)
            if (graph::get_parameter_info(node, i) && key_value_kind(node, i) == Key_Value_Kind::Number &&
                parameter_component_count(node, i) == 1)
                param = i;
        ASSERT_GE(param, 0);
        graph::add_parameter_automation(node, param);
        lane = &node->parameter_automation[param].lanes[0];
        lane->visible = true;
        curve::add_key_to_array(&lane->keys, false, 0.5, 0);
        curve::add_key_to_array(&lane->keys, false, 1.5, 1);
        state.zoom = 100;
        state.value_zoom = 1;
    }
    void TearDown() override {
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        qui::onboarding::clear_rects(application().tour_rects);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        Widget_Picture::TearDown();
    }
    void draw(qui::Rect area) {
        frame([&](qui::Context& ctx) {
            state.curves = {{node, int(param), 0, lane}};
            ui_timeline_curve_editor(ctx, state, area, core::context().temp_allocator);
        });
    }
};

TEST_F(Curve_Editor_Picture, CurveColourBetweenTheKeysGreyOutside) {
    if (!start({320, 200})) GTEST_SKIP() << ui->gl_skip_reason;
    const qui::Rect area{0, 0, 320, 200};
    for (int i = 0; i < 2; ++i) draw(area);
    EXPECT_TRUE(ui->save_png("timeline_curve_editor"));

    const qui::Color c = ui->ctx().style.color(qui::graph::node_ui_color(node_ui_registry, node));
    const std::array<int, 3> colour{c.r, c.g, c.b}, grey{90, 90, 90};
    ASSERT_GT(distance(colour, grey), 80) << "the node's colour must stand out from the grey";
    // A pixel of a one-pixel anti-aliased line: the colour over the background at 35% or more.
    const qui::Color b = ui->ctx().style.color(qui::Color_Id::Background3);
    const std::array<f64, 3> back{f64(b.r), f64(b.g), f64(b.b)};
    const auto rows_like = [&](int x, std::array<int, 3> want) {
        int n = 0;
        for (int y = 0; y < area.h; ++y) {
            const std::array<int, 3> p = rgb(x, y);
            f64 dot = 0, len = 0;
            for (int i = 0; i < 3; ++i) {
                dot += (p[i] - back[i]) * (want[i] - back[i]);
                len += (want[i] - back[i]) * (want[i] - back[i]);
            }
            const f64 a = dot / len;
            f64 off = 0;
            for (int i = 0; i < 3; ++i) off += std::abs(p[i] - (back[i] + a * (want[i] - back[i])));
            n += a >= 0.35 && off < 12;
        }
        return n;
    };
    // Keys at x 50 and 150: coloured columns between, grey ones before and after.
    for (const int x : {70, 100, 130}) {
        EXPECT_GE(rows_like(x, colour), 1) << x;
        EXPECT_EQ(rows_like(x, grey), 0) << x;
    }
    for (const int x : {10, 30, 180, 250, 300}) {
        EXPECT_GE(rows_like(x, grey), 1) << x;
        EXPECT_EQ(rows_like(x, colour), 0) << x;
    }
}

TEST_F(Curve_Editor_Picture, ShiftPreviewTakesTheCurveColourOrTheAccent) {
    if (!start({320, 200})) GTEST_SKIP() << ui->gl_skip_reason;
    const qui::Rect area{0, 0, 320, 200};
    const Curve_Editor_View view = curve_editor_view(ui->ctx(), state, area);
    // On the flat part after the last key, at 2 s: the curve's value is 1.
    ui->move(area.x + 200, view.vy + 5);
    draw(area);
    draw(area);
    ui->key_press(qui::Key::Left_Shift);
    const qui::Color_Id id = qui::graph::node_ui_color(node_ui_registry, node);
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        if (transparent) qui::push_color(ui->ctx(), id, {1, 2, 3, 0});
        draw(area);
        qui::Color want = transparent ? ui->ctx().style.color(qui::Color_Id::Dynamic_Accent) : ui->ctx().style.color(id);
        want.a = u8(f64(want.a) * 0.3);
        int found = 0;
        for (const auto& p : ui->decode().primitives)
            if (p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.color == want) {
                ++found;
                EXPECT_NEAR(p.x + p.w / 2, f32(area.x + 200), 1.5f);
                EXPECT_NEAR(p.y + p.h / 2, f32(view.vy), 1.5f);
            }
        EXPECT_EQ(found, 1);
        if (transparent) qui::pop_color(ui->ctx());
    }
    EXPECT_TRUE(ui->save_png("timeline_curve_editor_preview"));
    ui->key_release(qui::Key::Left_Shift);
    draw(area);  // the released modifier still counts in this frame
    draw(area);
    qui::Color faint = ui->ctx().style.color(id);
    faint.a = u8(f64(faint.a) * 0.3);
    for (const auto& p : ui->decode().primitives)
        EXPECT_FALSE(p.kind == qui::renderer::Prim_Kind::Rect_Textured && p.color == faint) << "no preview without Shift";
}

}  // namespace
