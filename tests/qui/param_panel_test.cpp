// The parameter panel of one node through the harness: tabs and sections of a node type with tabs, one
// without, a tab click on a collapsed section, the scroll spy at the top and the bottom, focus requests
// with and without scrolling, the header flash and the focus frame over time, renaming the node, unknown
// entries skipped and layout tags handed to the tag procedure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using namespace graph_test;
using test_support::Ui_Harness;

// A node type with three tabs of rows and tags, an entry that names no parameter and tab descriptions.
struct Node_Sections {
    ::graph::Node node;
    f64 p[12] = {};
};
CORE_RECORD(Node_Sections, node, p);

void sections_tabs(::graph::Node*, std::vector<std::string>* res) { *res = {"Main", "Shape", "Finish"}; }
void sections_parameters(::graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main") *res = {"p.0", "p.1", "#text note: hello", "p.2", "no_such_parameter", "p.3"};
    else if (tab == "Shape") *res = {"p.4", "p.5", "p.6", "p.7", "#space"};
    else if (tab == "Finish") *res = {"#curve", "p.8", "p.9"};
}

::graph::Node_Info sections_info() {
    ::graph::Node_Info info;
    info.base.label = "Sections";
    info.base.description = "A node with sections";
    info.base.tab_descriptions = {{"Shape", "How the shape is made"}};
    for (int i = 0; i < 12; ++i)
        info.parameters.push_back(param(fmt::format("p.{}", i), ::graph::Parameter_Default::of(f64(i) / 12), 0, 1));
    info.base.vtable.get_tabs = sections_tabs;
    info.base.vtable.get_parameters = sections_parameters;
    return info;
}

std::vector<std::string> tags_seen;
void record_tag(Context& ctx, Parameter_Panel_Context*, ::graph::Node*, std::string_view tag, core::Allocator) {
    tags_seen.emplace_back(tag);
    layout_row(ctx, {0}, {Unit(30)}, true);
    layout_next(ctx);
}

class Param_Panel : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        ASSERT_TRUE(::graph::registry_add_node<Node_Sections>(&registry, keep(sections_info())));
        node = &make<Node_Sections>()->node;
        plain = &make<Node_Source>()->node;
        registry_ui.infos[core::type_of<Node_Sections>()] = {"noise", Color_Id::Node_Primitive2};
        pctx.node_ui_registry = &registry_ui;
        pctx.focus_request = &focus;
        pctx.tour_targets = &tour;
        pctx.tag_widget = record_tag;
        tags_seen.clear();
        renaming_label_id = 0;
        widget_test::fake_icons(ui.ctx(), {"circle", "reset", "star_outlined", "minimize_cell", "expand_cell", "keyframe_tiny"});
        ui.window_rect = {0, 0, 400, 300};
    }

    // One frame of the panel over the whole window.
    std::vector<std::string> frame(::graph::Node* n) {
        std::vector<std::string> result;
        tour.clear();
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {0}, true);
            result = parameters_node(ctx, &pctx, n);
        });
        ui.advance(0.05);
        return result;
    }
    Node_Parameters_State* state_of(::graph::Node* n) {
        Node_Parameters_State* s = nullptr;
        ui.frame([&](Context& ctx) {
            push_id_raw(ctx, get_id_bytes(ctx, &n->id, sizeof n->id));
            s = get_state_object_by_id<Node_Parameters_State>(ctx, get_id(ctx, "#node_parameters")).first;
            pop_id(ctx);
        });
        return s;
    }
    // The id of a widget in the node's scope, under the given further scopes.
    u64 id_in_node(::graph::Node* n, std::vector<std::string> scopes, std::string_view label, i64 section = -1) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id_raw(ctx, get_id_bytes(ctx, &n->id, sizeof n->id));
            for (const std::string& s : scopes) push_id(ctx, s);
            if (section >= 0) push_id_raw(ctx, get_id_bytes(ctx, &section, sizeof section));
            id = get_id(ctx, label);
            if (section >= 0) pop_id(ctx);
            for (usize i = 0; i < scopes.size(); ++i) pop_id(ctx);
            pop_id(ctx);
        });
        return id;
    }
    // Where the pointer hovers the widget, scanning the region; {-1, -1} when it never does.
    Int2 find(::graph::Node* n, u64 id, Rect region, i32 step = 6) {
        for (i32 y = region.y + step / 2; y < region.y + region.h; y += step)
            for (i32 x = region.x + step / 2; x < region.x + region.w; x += step) {
                ui.move(x, y);
                frame(n);
                frame(n);
                if (ui.ctx().hover_id == id) return {x, y};
            }
        return {-1, -1};
    }
    void click(::graph::Node* n, Int2 at) {
        ui.move(at[0], at[1]);
        frame(n);
        frame(n);
        ui.press();
        frame(n);
        ui.release();
        frame(n);
    }
    Rect row(std::string_view name) { return tour.at(fmt::format("node_details/parameters/{}", name)); }

    Ui_Harness ui;
    ::graph::Node* node = nullptr;
    ::graph::Node* plain = nullptr;
    qui::graph::Node_UI_Registry registry_ui;
    Parameter_Panel_Context pctx;
    Parameter_Focus focus;
    std::unordered_map<std::string, Rect> tour;
};

TEST_F(Param_Panel, SectionsRowsTagsAndUnknownEntries) {
    const std::vector<std::string> top = frame(node);
    // The view starts at the top: the first section's entries are returned and the spy picks it.
    EXPECT_EQ(top, (std::vector<std::string>{"p.0", "p.1", "#text note: hello", "p.2", "no_such_parameter", "p.3"}));
    EXPECT_EQ(state_of(node)->top_tab, 0);
    EXPECT_EQ(tags_seen, (std::vector<std::string>{"#text note: hello", "#space", "#curve"}));
    // Rows in entry order; the unknown entry has no row and no target; a tag's target spans what it drew.
    EXPECT_LT(row("p.1").y, row("#text note: hello").y);
    EXPECT_EQ(row("#text note: hello").h, resolve_unit(ui.ctx(), Unit(30)) + ui.ctx().style.size(Size_Id::Spacing_Y));
    EXPECT_LT(row("#text note: hello").y, row("p.2").y);
    EXPECT_FALSE(tour.contains("node_details/parameters/no_such_parameter"));
    EXPECT_EQ(row("p.2").y + row("p.2").h + ui.ctx().style.size(Size_Id::Spacing_Y), row("p.3").y);
    // The first-only targets belong to the first row.
    EXPECT_EQ(tour.at("node_details/first_cycle_button").y, row("p.0").y);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Panel, NodeWithoutTabs) {
    const std::vector<std::string> entries = frame(plain);
    EXPECT_EQ(entries, (std::vector<std::string>{"level"}));
    EXPECT_EQ(state_of(plain)->top_tab, -1);
    // No tab bar and no section header (no open or closed section icon), only the row.
    for (const auto& p : widget_test::icon_prims(ui)) EXPECT_NE(widget_test::icon_index(p), 4);
    EXPECT_TRUE(tour.contains("node_details/parameters/level"));
    frame(node);
    bool header_icon = false;
    for (const auto& p : widget_test::icon_prims(ui)) header_icon = header_icon || widget_test::icon_index(p) == 3;
    EXPECT_TRUE(header_icon);
}

TEST_F(Param_Panel, TabClickOpensItsCollapsedSectionAndJumps) {
    frame(node);
    const i32 spacing = ui.ctx().style.size(Size_Id::Spacing_Y);
    const i32 panel_top = row("p.0").y - 34 - spacing;
    // Collapse the third section by a click on its header.
    const u64 panel_id = [&] {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id_raw(ctx, get_id_bytes(ctx, &node->id, sizeof node->id));
            id = get_id(ctx, "#parameters");
            pop_id(ctx);
        });
        return id;
    }();
    u64 finish_header = 0;
    ui.frame([&](Context& ctx) {
        push_id_raw(ctx, get_id_bytes(ctx, &node->id, sizeof node->id));
        push_id_raw(ctx, panel_id);
        const i64 section = 2;
        push_id_raw(ctx, get_id_bytes(ctx, &section, sizeof section));
        finish_header = get_id(ctx, "Finish");
        set_state(ctx, finish_header, false);
        pop_id(ctx);
        pop_id(ctx);
        pop_id(ctx);
    });
    frame(node);
    EXPECT_FALSE(tour.contains("node_details/parameters/p.8"));

    // The third tab, found in the tab bar above the panel.
    const u64 tab = id_in_node(node, {"#node_tabs"}, "Finish");
    const Int2 at = find(node, tab, Rect{0, 0, 400, panel_top});
    ASSERT_GE(at[0], 0);
    click(node, at);
    // The chosen section is stored open, the state points at it and its header flashes.
    Node_Parameters_State* s = state_of(node);
    EXPECT_EQ(s->top_tab, 2);
    EXPECT_EQ(s->flash_tab, 2);
    ui.frame([&](Context& ctx) { EXPECT_TRUE(get_state<bool>(ctx, finish_header, false)); });
    frame(node);
    // Its rows are back, and its header sits at the top of the view.
    ASSERT_TRUE(tour.contains("node_details/parameters/p.8"));
    EXPECT_EQ(row("#curve").y, panel_top + 34 + spacing);
    EXPECT_EQ(state_of(node)->top_tab, 2);
}

TEST_F(Param_Panel, ScrollSpyFollowsTheView) {
    frame(node);
    EXPECT_EQ(state_of(node)->top_tab, 0);
    // Down to the very bottom: every header has passed the top edge, the last tab is chosen, and the band
    // below the last section lets its header reach the top.
    ui.move(200, 250);
    i32 down = -5;
    for (int attempt = 0; attempt < 2 && state_of(node)->top_tab != 2; ++attempt) {
        if (attempt == 1) down = 5;
        for (int i = 0; i < 60; ++i) {
            ui.scroll(0, down);
            frame(node);
        }
        for (int i = 0; i < 20; ++i) frame(node);
    }
    EXPECT_EQ(state_of(node)->top_tab, 2);
    const i32 panel_top = [&] {
        frame(node);
        return row("#curve").y - 34 - ui.ctx().style.size(Size_Id::Spacing_Y);
    }();
    // Back up until the second section's header is the last one above the top edge.
    for (int i = 0; i < 200 && state_of(node)->top_tab != 1; ++i) {
        ui.scroll(0, down > 0 ? -1 : 1);
        frame(node);
    }
    EXPECT_EQ(state_of(node)->top_tab, 1);
    EXPECT_GT(panel_top, 0);
}

TEST_F(Param_Panel, FocusRequestScrollsAndFramesTheRow) {
    frame(node);
    const i32 spacing = ui.ctx().style.size(Size_Id::Spacing_Y);
    const i32 panel_top = row("p.0").y - 34 - spacing;
    const Color accent = ui.ctx().style.color(Color_Id::Accent);
    auto frame_alphas = [&] {
        std::vector<int> out;
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect_Rounded_Outline))
            if (p.color.r == accent.r && p.color.g == accent.g && p.color.b == accent.b) out.push_back(p.color.a);
        return out;
    };
    // Without scroll the view stays and the row is framed.
    focus = {"", false, 1, ui.time};
    frame(node);
    EXPECT_EQ(frame_alphas(), std::vector<int>{accent.a});
    EXPECT_EQ(state_of(node)->top_tab, 0);
    // With scroll the row lands one Spacing_Y below the top (the row comes after its tab's header, so it
    // wins); the request's tab and scroll are cleared.
    focus = {"Shape", true, 5, ui.time};
    frame(node);
    EXPECT_TRUE(focus.tab.empty());
    EXPECT_FALSE(focus.scroll);
    frame(node);
    EXPECT_EQ(row("p.5").y, panel_top + spacing);
    // The frame fades over 2 s.
    focus.time = ui.time - 1.0;
    frame(node);
    EXPECT_EQ(frame_alphas(), std::vector<int>{int(std::trunc(accent.a * 0.5))});
    focus.time = ui.time - 2.5;
    frame(node);
    for (int a : frame_alphas()) EXPECT_EQ(a, 0);
    // A tab the node does not have selects nothing; the request is still cleared.
    focus = {"Nowhere", false, -1, ui.time};
    frame(node);
    EXPECT_TRUE(focus.tab.empty());
}

TEST_F(Param_Panel, HeaderFlashColours) {
    const Color accent{112, 191, 255, 255}, bg3{20, 19, 18, 255}, text{255, 254, 254, 214}, dim{255, 255, 255, 96};
    struct Case {
        f64 elapsed;
        f64 f, t;
    };
    for (const Case c : {Case{0, std::pow(0.7, 0.4), 0}, Case{0.25, std::pow(0.85, 0.4), 0.5}, Case{0.5, 1, 1},
                         Case{3, 1, 1}}) {
        SCOPED_TRACE(c.elapsed);
        const auto [b, d] = section_flash_colors(accent, bg3, text, dim, c.elapsed);
        EXPECT_EQ(b.r, u8(std::trunc(accent.r * (1 - c.f) + bg3.r * c.f)));
        EXPECT_EQ(b.g, u8(std::trunc(accent.g * (1 - c.f) + bg3.g * c.f)));
        EXPECT_EQ(b.b, u8(std::trunc(accent.b * (1 - c.f) + bg3.b * c.f)));
        EXPECT_EQ(d.a, u8(std::trunc(text.a * (1 - c.t) + dim.a * c.t)));
    }
    // At the start about 13 % accent.
    EXPECT_EQ(section_flash_colors(accent, bg3, text, dim, 0).first.b, u8(std::trunc(255 * (1 - std::pow(0.7, 0.4)) + 18 * std::pow(0.7, 0.4))));

    // In the panel: the chosen header is filled with the flash colour, the others with Background3.
    frame(node);
    focus = {"Shape", false, -1, ui.time};
    frame(node);
    frame(node);
    const Color flash = section_flash_colors(ui.ctx().style.color(Color_Id::Accent),
                                             ui.ctx().style.color(Color_Id::Background3), text, dim, 0.05)
                            .first;
    bool seen = false;
    for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect)) seen = seen || p.color == flash;
    EXPECT_TRUE(seen);
}

TEST_F(Param_Panel, RenameTheNodeInItsHeader) {
    frame(node);
    const u64 header = id_in_node(node, {}, "#node-header");
    const Int2 at = find(node, header, Rect{0, 0, 200, 80}, 10);
    ASSERT_GE(at[0], 0);
    for (int i = 0; i < 2; ++i) {
        ui.press();
        frame(node);
        ui.release();
        frame(node);
    }
    ui.type("Ridge");
    frame(node);
    ui.tap(Key::Return);
    frame(node);
    ui.move(300, 280);
    ui.press();
    frame(node);
    ui.release();
    frame(node);
    frame(node);
    EXPECT_EQ(node->label, "Ridge");
    ui.frame([&](Context& ctx) {
        push_id_raw(ctx, get_id_bytes(ctx, &node->id, sizeof node->id));
        EXPECT_FALSE(get_state<bool>(ctx, get_id(ctx, "#node-header"), true));
        pop_id(ctx);
    });
}

}  // namespace
