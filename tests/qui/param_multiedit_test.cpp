// Multi-edit through the harness: intersections of tab and entry lists, the parameter queries, the
// multi-node component field (agreeing field copied to all, "Multi" with "Set All To..."), and the panel
// for several nodes of one type: common tabs in the reference order, rows in order with tags and unknown
// names skipped, agreeing and disagreeing rows, drags and resets copied, mixed overrides reset and
// Shift-randomized, the highlighted tab by click and by scrolling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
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
using V = std::vector<std::string>;

struct Node_Multi {
    ::graph::Node node;
    f64 amount = 0;             // 0
    f64 pos[3] = {};            // 1
    ::graph::Color_Rgb tint{};  // 2
    std::string title;          // 3
    bool on = false;            // 4
    Mode kind = Mode::First;    // 5
    ::graph::Integer count{};   // 6
    bool extra = false;         // 7: the "Extra" tab is listed
};
CORE_RECORD(Node_Multi, node, amount, pos, tint, title, on, kind, count, extra);
enum : i64 { AMOUNT, POS, TINT, TITLE, ON, KIND, COUNT, EXTRA };

void multi_tabs(::graph::Node* n, std::vector<std::string>* res) {
    const bool extra = reinterpret_cast<Node_Multi*>(n)->extra;
    *res = extra ? V{"Main", "Extra", "Look"} : V{"Main", "Look"};
}
void multi_parameters(::graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main") *res = {"amount", "#text hi: there", "missing_name", "pos", "#attention count needs care"};
    else if (tab == "Extra") *res = {"title"};
    else if (tab == "Look") *res = {"tint", "on", "kind"};
}

::graph::Node_Info multi_info() {
    using ::graph::Parameter_Default;
    ::graph::Node_Info info;
    info.base.label = "Multi Node";
    info.parameters = {
        param("amount", Parameter_Default::of(2.5), 0, 10),
        param("pos", Parameter_Default::of(std::array<f64, 3>{}), -10, 10),
        param("tint", Parameter_Default::of(::graph::Color_Rgb{{0.5, 0.5, 0.5}})),
        param("title", Parameter_Default::of("t")),
        param("on", Parameter_Default::of(false)),
        param("kind", Parameter_Default::of(Mode::First)),
        param("count", Parameter_Default::of(::graph::Integer{3}), 0, 10),
        param("extra", Parameter_Default::of(false)),
    };
    info.parameters[AMOUNT].unit = "m";
    info.base.vtable.get_tabs = multi_tabs;
    info.base.vtable.get_parameters = multi_parameters;
    return info;
}

class Multi_Edit : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        ASSERT_TRUE(::graph::registry_add_node<Node_Multi>(&registry, keep(multi_info())));
        g = ::graph::new_context(&registry);
        for (int i = 0; i < 3; ++i) {
            ::graph::Node* n = ::graph::new_node(&registry, core::type_of<Node_Multi>());
            ::graph::add_node_without_selecting(g, n);
            nodes.push_back(n);
            m.push_back(reinterpret_cast<Node_Multi*>(n));
        }
        pctx.graph_context = g;
        pctx.dialogs = &dialog;
        widget_test::fake_icons(ui.ctx(), {"circle", "keyframe_multi", "param_random", "reset", "minimize_cell",
                                           "expand_cell", "scroll_down"});
        ui.window_rect = {0, 0, 1000, 500};
    }
    void TearDown() override {
        ::graph::delete_context(g);
        fini(nullptr, &dialog);
        Graph_Test::TearDown();
    }

    void panel_frame(std::span<::graph::Node* const> list) {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {0}, true);
            parameters_multiedit(ctx, &pctx, list);
        });
        ui.advance(0.05);
    }
    void panel_frame() { panel_frame(nodes); }

    // Ids inside the panel's body scope: root window, the body's scope (integer 0), the panel.
    u64 body_id(std::string_view label) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            const i64 zero = 0;
            push_id_raw(ctx, get_id_bytes(ctx, &zero, sizeof zero));
            push_id(ctx, "#parameters");
            id = get_id(ctx, label);
            pop_id(ctx);
            pop_id(ctx);
        });
        return id;
    }
    u64 row_id(i64 index, std::string_view label) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            const i64 zero = 0;
            push_id_raw(ctx, get_id_bytes(ctx, &zero, sizeof zero));
            push_id(ctx, "#parameters");
            struct {
                const ::graph::Node* node;
                i64 index;
            } key{nodes[0], index};
            push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));
            id = get_id(ctx, label);
            pop_id(ctx);
            pop_id(ctx);
            pop_id(ctx);
        });
        return id;
    }
    // Hovers down a column of the window and lists the distinct hovered ids in order with where they were.
    std::vector<std::pair<u64, Int2>> scan(i32 x, i32 y0, i32 y1, i32 step = 4) {
        std::vector<std::pair<u64, Int2>> out;
        u64 last = 0;
        for (i32 y = y0; y < y1; y += step) {
            ui.move(x, y);
            panel_frame();
            panel_frame();
            const u64 h = ui.ctx().hover_id;
            if (h != 0 && h != last) out.push_back({h, {x, y}});
            last = h;
        }
        return out;
    }
    Int2 find(u64 id, i32 x, i32 y0 = 0, i32 y1 = 500) {
        for (const auto& [h, at] : scan(x, y0, y1))
            if (h == id) return at;
        return {-1, -1};
    }
    void click(Int2 at, Mouse_Button b = Mouse_Button::Left, bool shift = false) {
        ui.move(at[0], at[1]);
        panel_frame();
        panel_frame();
        if (shift) ui.key_press(Key::Left_Shift);
        ui.press(b);
        panel_frame();
        ui.release(b);
        panel_frame();
        if (shift) ui.key_release(Key::Left_Shift);
        panel_frame();
    }
    // The rows of the open popup, top to bottom.
    std::vector<Int2> popup_rows() {
        Window* popup = nullptr;
        for (auto& [id, w] : ui.ctx().window_state)
            if (w->popup && w->open && w->rect.w > 0) popup = w;
        std::vector<Int2> out;
        if (!popup) return out;
        const Rect r = popup->rect;
        u64 last = 0;
        for (i32 y = r.y + 1; y < r.y + r.h; y += 4) {
            ui.move(r.x + r.w / 2, y);
            panel_frame();
            panel_frame();
            const u64 h = ui.ctx().hover_id;
            if (h != 0 && h != last) out.push_back({r.x + r.w / 2, y});
            last = h;
        }
        return out;
    }
    i64 highlighted() {
        i64 v = 0;
        ui.frame([&](Context& ctx) { v = get_state<i64>(ctx, get_id(ctx, "#tab_idx"), 12345); });
        return v;
    }

    Ui_Harness ui;
    ::graph::Graph_Context* g = nullptr;
    std::vector<::graph::Node*> nodes;
    std::vector<Node_Multi*> m;
    Parameter_Panel_Context pctx;
    Dialog_Box dialog;
};

TEST(Multi_Edit_Lists, Intersections) {
    struct Case {
        std::vector<V> lists;
        V expected;
    };
    const Case cases[] = {
        {{{"a", "b", "c"}, {"b", "a"}, {"a", "b"}}, {"a", "b"}},
        {{{"a", "a"}, {"b"}}, {"a", "a"}},
        {{{"c", "a", "b"}}, {"c", "a", "b"}},
        {{{}, {"a"}}, {}},
        {{{"a"}, {}}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(get_intersecting_strings(c.lists), c.expected);
}

TEST_F(Multi_Edit, ParameterQueries) {
    EXPECT_EQ(get_params(nodes[0], "Main"), (std::vector<i64>{AMOUNT, POS}));
    EXPECT_EQ(get_params(nodes[0], "Look"), (std::vector<i64>{TINT, ON, KIND}));
    EXPECT_TRUE(get_automated_params(nodes[0], "Look").empty());
    ::graph::add_parameter_automation(nodes[0], KIND);
    ::graph::add_parameter_automation(nodes[0], TINT);
    nodes[0]->parameter_automation.at(KIND).disabled = true;
    EXPECT_EQ(get_automated_params(nodes[0], "Look"), (std::vector<i64>{TINT, KIND}));
}

TEST_F(Multi_Edit, ComponentFieldAgreesOrOffersSetAllTo) {
    m[0]->pos[0] = 1;
    m[1]->pos[0] = 1;
    m[2]->pos[0] = 2;
    Widget_Result last;
    Rect cell;
    auto field = [&](i64 component = 0) {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {4, 126}, {Size_Id::Height}, true);
            last = multiedit_number_field(ctx, "X", nodes, POS, component, {});
            cell = ctx.last_rect;
        });
        ui.advance(0.05);
    };
    field();
    const u64 marker = [&] {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            const i64 c = 0;
            push_id_raw(ctx, get_id_bytes(ctx, &c, sizeof c));
            id = get_id(ctx, "Multi");
            pop_id(ctx);
        });
        return id;
    }();
    ui.move(cell.x + cell.w / 2, cell.y + cell.h / 2);
    field();
    field();
    EXPECT_EQ(ui.ctx().hover_id, marker);
    ui.press();
    field();
    ui.release();
    field();
    // "Set All To..." then one item per node, equal values included; the last chosen sets all to 2.
    Window* popup = nullptr;
    for (auto& [id, w] : ui.ctx().window_state)
        if (w->popup && w->open && w->rect.w > 0) popup = w;
    ASSERT_NE(popup, nullptr);
    std::vector<Int2> items;
    u64 seen = 0;
    for (i32 y = popup->rect.y + 1; y < popup->rect.y + popup->rect.h; y += 3) {
        ui.move(popup->rect.x + popup->rect.w / 2, y);
        field();
        field();
        if (ui.ctx().hover_id != 0 && ui.ctx().hover_id != seen) items.push_back({popup->rect.x + popup->rect.w / 2, y});
        seen = ui.ctx().hover_id;
    }
    ASSERT_EQ(items.size(), 3u);
    ui.move(items[2][0], items[2][1]);
    field();
    field();
    ui.press();
    field();
    ui.release();
    field();
    EXPECT_EQ(m[0]->pos[0], 2);
    EXPECT_EQ(m[1]->pos[0], 2);
    EXPECT_EQ(m[2]->pos[0], 2);
    // Now one field: a drag changes every node.
    field();
    const Rect f = cell;
    ui.move(f.x + 10, f.y + f.h / 2);
    field();
    field();
    ui.press();
    field();
    ui.move(f.x + 60, f.y + f.h / 2);
    field();
    ui.release();
    field();
    EXPECT_NE(m[0]->pos[0], 2);
    EXPECT_EQ(m[1]->pos[0], m[0]->pos[0]);
    EXPECT_EQ(m[2]->pos[0], m[0]->pos[0]);
    // 0 and -0 differ: "Multi" again. A component the parameter does not have draws nothing.
    m[0]->pos[1] = 0.0;
    m[1]->pos[1] = -0.0;
    field(1);
    ui.move(cell.x + cell.w / 2, cell.y + cell.h / 2);
    field(1);
    field(1);
    ui.frame([&](Context& ctx) {
        const i64 c = 1;
        push_id_raw(ctx, get_id_bytes(ctx, &c, sizeof c));
        EXPECT_EQ(ui.ctx().hover_id, get_id(ctx, "Multi"));
        pop_id(ctx);
    });
    field(3);
    field(-1);
    EXPECT_TRUE(last.empty());
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Multi_Edit, CommonTabsRowsAndHeader) {
    m[0]->extra = true;
    m[2]->extra = true;  // the second node has no "Extra" tab
    panel_frame();
    // Section headers only for the common tabs, in the reference order.
    std::vector<std::string> headers;
    for (std::string_view t : {"Main", "Extra", "Look"})
        if (ui.ctx().basic_state.contains(body_id(t))) headers.emplace_back(t);
    EXPECT_EQ(headers, (V{"Main", "Look"}));
    // The rows in entry order: layout tags and the unknown name skipped, "#attention" standing for count.
    const auto hovered = scan(35, 0, 500);
    std::vector<i64> rows;
    for (const auto& [id, at] : hovered)
        for (i64 p : {AMOUNT, POS, TINT, TITLE, ON, KIND, COUNT, EXTRA})
            if (id == row_id(p, "###cycle")) rows.push_back(p);
    EXPECT_EQ(rows, (std::vector<i64>{AMOUNT, POS, COUNT, TINT, ON, KIND}));
    // The subtitle (the dim text of the title line) counts the nodes: with ten nodes it is one glyph longer.
    auto subtitle_glyphs = [&](std::span<::graph::Node* const> list) {
        panel_frame(list);
        usize n = 0;
        for (const auto& p : widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text_Dim))) n += p.y < 60;
        return n;
    };
    std::vector<::graph::Node*> ten = nodes;
    while (ten.size() < 10) ten.push_back(&make<Node_Multi>()->node);
    const usize three = subtitle_glyphs(nodes);
    EXPECT_GT(three, 10u);
    EXPECT_EQ(subtitle_glyphs(ten), three + 1);
    EXPECT_EQ(subtitle_glyphs(std::span<::graph::Node* const>(nodes).first(2)), three);
}

TEST_F(Multi_Edit, RowsAgreeDisagreeAndCopyEdits) {
    m[1]->amount = 7;
    panel_frame();
    // Disagreeing: the "Multi" marker lists each node's value, the equal ones too.
    const Int2 marker = find(row_id(AMOUNT, "Multi"), 350);
    ASSERT_GE(marker[0], 0);
    click(marker);
    std::vector<Int2> items = popup_rows();
    ASSERT_EQ(items.size(), 3u);
    click(items[1]);  // the second node's 7.000 m
    for (Node_Multi* n : m) EXPECT_EQ(n->amount, 7);

    // Agreeing: one value widget; a drag changes all nodes.
    panel_frame();
    const Int2 value = find(row_id(AMOUNT, "#value"), 350);
    ASSERT_GE(value[0], 0);
    ui.move(value[0], value[1]);
    panel_frame();
    panel_frame();
    ui.press();
    panel_frame();
    ui.move(value[0] - 80, value[1]);
    panel_frame();
    ui.release();
    panel_frame();
    EXPECT_NE(m[0]->amount, 7);
    EXPECT_EQ(m[1]->amount, m[0]->amount);
    EXPECT_EQ(m[2]->amount, m[0]->amount);

    // The reset button of the reference node copies the default to all.
    m[1]->amount = 1;  // disagreeing again
    const Int2 reset = [&] {
        for (i32 x = 526; x < 560; x += 4) {
            const Int2 at = find(row_id(AMOUNT, "##reset"), x, marker[1] - 12, marker[1] + 12);
            if (at[0] >= 0) return at;
        }
        return Int2{-1, -1};
    }();
    ASSERT_GE(reset[0], 0);
    click(reset);
    for (Node_Multi* n : m) EXPECT_EQ(n->amount, 2.5);

    // A three-number vector always shows its X field, even when all nodes agree.
    EXPECT_GE(find(row_id(POS, "X"), 300)[0], 0);
    // 0 and -0 disagree (bytes), equal strings in different storage agree.
    m[0]->amount = 0.0;
    m[1]->amount = -0.0;
    m[2]->amount = 0.0;
    for (Node_Multi* n : m) n->extra = true;
    m[0]->title = std::string("same");
    m[1]->title = std::string("sa") + "me";
    m[2]->title = "same";
    panel_frame();
    EXPECT_GE(find(row_id(AMOUNT, "Multi"), 350)[0], 0);
    EXPECT_LT(find(row_id(TITLE, "Multi"), 350)[0], 0);
    m[2]->title = "other";
    EXPECT_GE(find(row_id(TITLE, "Multi"), 350)[0], 0);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Multi_Edit, CtrlShiftRandomizeIsCopiedToAll) {
    panel_frame();
    const Int2 value = find(row_id(AMOUNT, "#value"), 350);
    ASSERT_GE(value[0], 0);
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Left_Shift);
    Int2 reset{-1, -1};
    for (i32 x = 526; x < 560 && reset[0] < 0; x += 4) {
        const Int2 at = find(row_id(AMOUNT, "##reset"), x, value[1] - 4, value[1] + 4);
        if (at[0] >= 0) reset = at;
    }
    ASSERT_GE(reset[0], 0);
    ui.move(reset[0], reset[1]);
    panel_frame();
    panel_frame();
    ui.press();
    panel_frame();
    ui.release();
    panel_frame();
    ui.key_release(Key::Left_Shift);
    ui.key_release(Key::Left_Ctrl);
    EXPECT_NE(m[0]->amount, 2.5);
    EXPECT_EQ(m[1]->amount, m[0]->amount);
    EXPECT_EQ(m[2]->amount, m[0]->amount);
}

TEST_F(Multi_Edit, MixedOverridesResetAndRandomize) {
    ::graph::add_parameter_pin(nodes[1], TINT);
    panel_frame();
    const Int2 cycler = find(row_id(TINT, "###cycle"), 35);
    ASSERT_GE(cycler[0], 0);
    // Any click on mixed overrides returns every node to its own value.
    click(cycler);
    for (::graph::Node* n : nodes) EXPECT_EQ(parameter_override_kind(n, TINT), Override_Kind::None);
    // Agreeing (None): a click moves all to Timeline; Shift randomizes all.
    click(cycler);
    for (::graph::Node* n : nodes) EXPECT_EQ(parameter_override_kind(n, TINT), Override_Kind::Timeline);
    click(cycler, Mouse_Button::Left, true);
    for (::graph::Node* n : nodes) EXPECT_EQ(parameter_override_kind(n, TINT), Override_Kind::Randomize);
    // Mixed again, then Shift: all randomized.
    ::graph::remove_parameter_randomization(nodes[2], TINT);
    click(cycler, Mouse_Button::Right, true);
    for (::graph::Node* n : nodes) EXPECT_EQ(parameter_override_kind(n, TINT), Override_Kind::Randomize);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Multi_Edit, HighlightedTabByClickAndScroll) {
    panel_frame();
    EXPECT_EQ(highlighted(), 0);
    const u64 look_tab = [&] {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id(ctx, "#node_tabs");
            id = get_id(ctx, "Look");
            pop_id(ctx);
        });
        return id;
    }();
    Int2 at{-1, -1};
    for (i32 y = 60; y < 140 && at[0] < 0; y += 6) {
        ui.move(260, y);
        panel_frame();
        panel_frame();
        if (ui.ctx().hover_id == look_tab) at = {260, y};
    }
    ASSERT_GE(at[0], 0);
    click(at);
    EXPECT_EQ(highlighted(), 1);
    // Scrolled back to the top by hand, the spy highlights the first tab again.
    ui.move(400, 300);
    for (int i = 0; i < 40 && highlighted() != 0; ++i) {
        ui.scroll(0, 3);
        panel_frame();
    }
    EXPECT_EQ(highlighted(), 0);

    // Nodes of a type without tabs: one unnamed section, the highlighted tab stored is -1.
    ::graph::Node* two[] = {&make<Node_Source>()->node, &make<Node_Source>()->node};
    ui.frame([&](Context& ctx) {
        layout_row(ctx, {0}, {0}, true);
        parameters_multiedit(ctx, &pctx, two);
    });
    EXPECT_EQ(highlighted(), -1);
}

}  // namespace
