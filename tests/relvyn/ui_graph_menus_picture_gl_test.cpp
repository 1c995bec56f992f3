// The graph editor's popups drawn through the GL back end (the harness has no icon atlas, so icons are the
// toolkit's placeholder) and saved as PNG for review: the empty-space menu with a search and its
// highlighted matches, a dropped-link menu with its submenu open, the node menu, the colour chooser and
// the comment editor with its check button. Each picture is checked where the frame is certain. With the
// application's own node types: "import tex" searched and the "Import" submenu at the UI scales 1 and 1.5,
// each row ending in its own fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/graph/links.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"
#include "ui_graph_real_fixture.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

class Ui_Graph_Menus_Picture : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        categories = {{"Sources", "menu_icon_heightmap", {core::type_of<graph_test::Node_Source>()}},
                      {"Others", "menu_icon_filter",
                       {core::type_of<graph_test::Node_Sink>(), core::type_of<graph_test::Node_Constant>(),
                        core::type_of<graph_test::Node_Wave>()}}};
        icons.categories = categories;
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.node_ui_registry = &icons;
    }
    void TearDown() override {
        if (graph) g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(core::Type type, std::array<f64, 2> pos) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // One frame of the editor over the whole window; `before` runs inside the canvas panel's id first.
    void frame(Ui_Harness& ui, const std::function<void(qui::Context&)>& before = {}) {
        ui.frame([&](qui::Context& ctx) {
            if (before) {
                qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
                before(ctx);
                qui::pop_id(ctx);
            }
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            for (const char* name : {"#empty_space_menu", "#dropped_output_pin_menu", "#node_menu", "#group_menu",
                                     "#set_group_comment", "#submit_buttons"}) {
                qui::Window* w = qui::get_window(ctx, name, qui::Widget_Opt::Closed);
                rects[name] = w && w->open ? w->rect : qui::Rect{};
            }
            qui::pop_id(ctx);
        });
    }
    void frames(Ui_Harness& ui, int n) {
        for (int i = 0; i < n; ++i) frame(ui);
    }
    void open_at(Ui_Harness& ui, qui::Int2 p, const char* name) {
        ui.move(p[0], p[1]);
        frame(ui, [&](qui::Context& ctx) { qui::open_popup(ctx, name); });
        frames(ui, 4);
    }
    void close_all(Ui_Harness& ui) {
        frame(ui, [&](qui::Context& ctx) {
            for (const char* name : {"#empty_space_menu", "#dropped_output_pin_menu", "#node_menu", "#group_menu"})
                if (qui::Window* w = qui::get_window(ctx, name, qui::Widget_Opt::Closed)) w->open = false;
        });
        frames(ui, 2);
    }
    static std::array<int, 3> at(const Ui_Harness& ui, i32 x, i32 y) {
        const auto p = ui.picture().at(x, y);
        return {p[0], p[1], p[2]};
    }
    static int distance(std::array<int, 3> a, qui::Color c) {
        return std::abs(a[0] - c.r) + std::abs(a[1] - c.g) + std::abs(a[2] - c.b);
    }

    std::vector<qg::Node_Category> categories;
    qg::Node_UI_Registry icons;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::Dot;
    qg::Graph_Editor_Context ec;
    g::Graph_Context* graph = nullptr;
    qg::Graph_Editor_State* state = nullptr;
    const qui::Rect canvas{0, 0, 640, 400};
    std::unordered_map<std::string, qui::Rect> rects;
};

TEST_F(Ui_Graph_Menus_Picture, SearchSubmenuNodeMenuColoursAndCommentEditor) {
    Ui_Harness ui({640, 400}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 640, 400};
    graph = g::new_context(&registry);
    g::Node* src = add(core::type_of<graph_test::Node_Source>(), {20, 20});
    g::Node* sink = add(core::type_of<graph_test::Node_Sink>(), {220, 20});
    g::Group* group = g::add_group(graph);
    group->comment = "Ridges";
    group->pos = {10, 200};
    group->size = {300, 120};
    frames(ui, 3);
    const qui::Style& st = ui.ctx().style;
    const i32 row = st.size(qui::Size_Id::Menu_Item_Height);

    // 1. The empty-space menu, "s" typed: the highlighted first match is lit (Selected over Widget).
    ui.move(380, 150);
    frame(ui, [&](qui::Context& ctx) { relvyn::ui_graph::open_empty_space_menu(ctx, *state); });
    frames(ui, 3);
    ui.type("s");
    frames(ui, 3);
    ASSERT_TRUE(ui.save_png("graph_menu_search"));
    const qui::Rect es = rects["#empty_space_menu"];
    ASSERT_GT(es.h, 0);
    const auto lit = at(ui, es.x + es.w - 6, es.y + 5 * row + row / 2);
    const auto plain = at(ui, es.x + es.w - 6, es.y + 6 * row + row / 2);
    EXPECT_GT(lit[0] + lit[1] + lit[2], plain[0] + plain[1] + plain[2]);
    EXPECT_LT(distance(plain, st.color(qui::Color_Id::Widget)), 12);
    close_all(ui);

    // 2. A dropped-link menu with its submenu open beside it.
    ui.move(200, 250);
    frame(ui);
    state->drop_point = {200, 250};
    state->dropped_output_pin = src->outputs[0];
    frame(ui, [&](qui::Context& ctx) { qui::open_popup(ctx, "#dropped_output_pin_menu"); });
    frames(ui, 3);
    const qui::Rect dm = rects["#dropped_output_pin_menu"];
    ASSERT_GT(dm.h, 0);
    ui.move(dm.x + 20, dm.y + row / 2);
    frames(ui, 4);
    ASSERT_TRUE(ui.save_png("graph_menu_dropped_submenu"));
    // The submenu's first row beside the menu is a menu row, not the canvas.
    const auto sub = at(ui, dm.x + dm.w + 120, dm.y + row / 2);
    EXPECT_LT(distance(sub, st.color(qui::Color_Id::Widget)), 12);
    close_all(ui);
    ASSERT_EQ(state->dropped_output_pin, nullptr);

    // 3. The node menu for two selected nodes.
    state->selection.selected.clear();
    qui::select(state->selection, g::Entity_Ptr(src));
    qui::select(state->selection, g::Entity_Ptr(sink));
    open_at(ui, {420, 60}, "#node_menu");
    ASSERT_TRUE(ui.save_png("graph_menu_node"));
    const qui::Rect nm = rects["#node_menu"];
    EXPECT_EQ(nm.w, qui::resolve_unit(ui.ctx(), qui::Unit(180)));
    EXPECT_LT(distance(at(ui, nm.x + nm.w - 4, nm.y + nm.h - row / 2), st.color(qui::Color_Id::Widget)), 12);
    close_all(ui);

    // 4. The colour chooser of the group menu; the group's colour (index 0, the header colour) is checked.
    state->menu_group = group;
    open_at(ui, {120, 60}, "#group_menu");
    const qui::Rect gm = rects["#group_menu"];
    ui.move(gm.x + 20, gm.y + 2 * row + row / 2);
    frames(ui, 4);
    ASSERT_TRUE(ui.save_png("graph_menu_colors"));
    const i32 u = qui::resolve_unit(ui.ctx(), qui::Unit(1));
    const i32 d = st.size(qui::Size_Id::Divider);
    // Swatch 6: second row, third column of the 20-unit grid with 6-unit gaps, inset 6 units.
    const qui::Int2 swatch6{gm.x + gm.w + d + 6 * u + 2 * 26 * u + 10 * u, gm.y + 2 * row + 6 * u + 26 * u + 10 * u};
    EXPECT_LT(distance(at(ui, swatch6[0], swatch6[1]), qg::GROUP_COLORS[6]), 12);
    close_all(ui);

    // 5. The comment editor over the group with its check button to the right.
    state->menu_group = group;
    state->rename_group_requested = true;
    frames(ui, 4);
    ASSERT_TRUE(ui.save_png("graph_menu_comment_editor"));
    const qui::Rect ce = rects["#set_group_comment"], cb = rects["#submit_buttons"];
    ASSERT_GT(ce.w, 0);
    ASSERT_GT(cb.w, 0);
    EXPECT_EQ(cb.x, ce.x + ce.w + st.size(qui::Size_Id::Spacing_X));
    // The check button is Accent.
    EXPECT_LT(distance(at(ui, cb.x + 2, cb.y + cb.h / 2), st.color(qui::Color_Id::Accent)), 20);
}

// The empty-space menu over the application's own node types and catalogue.
class Ui_Graph_Menus_Picture_Real : public Ui_Graph_Real_Types {
protected:
    Ui_Graph_Menus_Picture_Real() : Ui_Graph_Real_Types(qg::Grid_Type::Dot) {}
    void frame(Ui_Harness& ui, bool open_menu = false) {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            if (open_menu && state) relvyn::ui_graph::open_empty_space_menu(ctx, *state);
            qui::pop_id(ctx);
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
            popups.clear();
            for (const auto& [id, w] : ctx.window_state)
                if (w && w->popup && w->open) popups.push_back(w->rect);
            std::sort(popups.begin(), popups.end(), [](const qui::Rect& a, const qui::Rect& b) { return a.x < b.x; });
        });
    }
    void frames(Ui_Harness& ui, int n) {
        for (int i = 0; i < n; ++i) frame(ui);
    }
    // The last padding of each of `count` rows from row `first` on shows only the row's fill, as the
    // row's top edge shows it above the text: no text reaches it, as a label cut at the popup's edge would.
    void expect_rows_end_in_their_fill(Ui_Harness& ui, qui::Rect popup, i64 first, i64 count) {
        const qui::Style& st = ui.ctx().style;
        const i32 h = st.size(qui::Size_Id::Menu_Item_Height), pad = st.size(qui::Size_Id::Padding_X);
        for (i64 i = 0; i < count; ++i) {
            const i32 top = popup.y + i32(first + i) * h;
            const auto fill = ui.picture().at(popup.x + popup.w - pad, top + 2);
            int off = 0;
            for (i32 y = top + 2; y < top + h - 2; ++y)
                for (i32 x = popup.x + popup.w - pad; x < popup.x + popup.w - 2; ++x) {
                    const auto p = ui.picture().at(x, y);
                    if (std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) > 24) ++off;
                }
            EXPECT_EQ(off, 0) << "row " << first + i << ": text in its last padding";
        }
    }

    qg::Graph_Editor_State* state = nullptr;
    const qui::Rect canvas{0, 0, 900, 700};
    std::vector<qui::Rect> popups;  // the open popups' rects, left to right
};

TEST_F(Ui_Graph_Menus_Picture_Real, ImportTexAndTheImportSubmenuShowTheirLabelsWhole) {
    for (const f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << "at scale " << scale);
        Ui_Harness ui({canvas.w, canvas.h}, true, Harness_Backend::Gl);
        if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
        ui.window_rect = canvas;
        qui::set_ui_scale(ui.ctx(), scale);
        state = nullptr;
        const std::string suffix = scale == 1.0 ? "1" : "1_5";
        const qui::Style& st = ui.ctx().style;
        const i32 row = st.size(qui::Size_Id::Menu_Item_Height);
        ui.move(60, 40);
        frames(ui, 2);

        // "import tex": its matches under the commands and the search box, the first one lit.
        frame(ui, true);
        frames(ui, 2);
        ui.type("import tex");
        frames(ui, 3);
        ASSERT_TRUE(ui.save_png("graph_menu_import_tex_scale_" + suffix));
        ASSERT_EQ(popups.size(), 1u);
        const i64 matches = i64(relvyn::ui_graph::node_search_results(registry, graph, "import tex").size());
        ASSERT_GE(matches, 1);
        expect_rows_end_in_their_fill(ui, popups[0], 5, std::min<i64>(matches, 10));
        ui.tap(qui::Key::Escape);
        frames(ui, 2);

        // The catalogue's "Import" submenu, opened by hovering its row.
        frame(ui, true);
        frames(ui, 3);
        ASSERT_EQ(popups.size(), 1u);
        const qui::Rect menu = popups[0];
        i64 index = -1, count = 0, rows = 0;
        for (const qg::Node_Category& c : relvyn::node_ui_registry.categories) {
            if (c.label == "Import") index = rows, count = i64(c.types.size());
            rows += c.types.empty() ? 0 : 1;
        }
        ASSERT_GE(index, 0);
        ui.move(menu.x + menu.w / 2, menu.y + i32(5 + index) * row + row / 2);
        frames(ui, 4);
        ASSERT_TRUE(ui.save_png("graph_menu_import_submenu_scale_" + suffix));
        ASSERT_EQ(popups.size(), 2u);
        expect_rows_end_in_their_fill(ui, popups[1], 0, count);
        ui.tap(qui::Key::Escape);
        frames(ui, 2);
    }
}

}  // namespace
