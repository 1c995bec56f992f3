// The node widget through the harness: the enable toggle clicked with Shift and Ctrl, the current-node
// toggle's request (the node, or a null entry for the current node), rename by a double click on the
// header and by the request that focuses the label editor, the title falling back to the type's label,
// dimming, the tooltip of a node and of a disabled node, the hover a disabled node gives back, and a node
// outside the clip that only runs its control.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/renderer/draw_list.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/widget_fixture.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

constexpr std::string_view ICON_NAMES[] = {"lamp_small",      "attention_small", "node_on",
                                           "node_off",        "camera_view_on",  "camera_view_off"};

namespace g = ::graph;
namespace qg = qui::graph;
using namespace relvyn::ui_graph;
using qui::renderer::Prim_Kind;

struct Node_Lamp {
    g::Node node;
};
CORE_RECORD(Node_Lamp, node);
struct Node_Cam {
    g::Node node;
};
CORE_RECORD(Node_Cam, node);
struct Node_Cap {
    g::Node node;
};
CORE_RECORD(Node_Cap, node);

class Ui_Graph_Node : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g::Node_Info lamp = graph_test::simple_info("Lamp", "", {graph_test::pin("In")}, {graph_test::pin("Out")});
        lamp.base.toggleable = true;
        lamp.base.description = "Gives light";
        ASSERT_TRUE(g::registry_add_node<Node_Lamp>(&registry, keep(std::move(lamp))));
        g::Node_Info cam = graph_test::simple_info("Cam", "", {}, {});
        cam.base.toggleable = true;  // both: only the current-node toggle shows
        ASSERT_TRUE(g::registry_add_node<Node_Cam>(&registry, keep(std::move(cam))));
        g::Node_Info cap = graph_test::simple_info("Cap", "", {graph_test::pin("In")}, {});
        cap.base.max_instances = 1;
        cap.base.description = "Capped";
        ASSERT_TRUE(g::registry_add_node<Node_Cap>(&registry, keep(std::move(cap))));
        graph = g::new_context(&registry);
        state.graph = graph;
        state.context = &ec;
        ec.current_nodes = &current;
        ec.tour_targets = &tours;
        ec.node_ui_registry = &icons;
        icons.infos[core::type_of<Node_Lamp>()].icon = "lamp";
        widget_test::fake_icons(ui.ctx(), {ICON_NAMES[0], ICON_NAMES[1], ICON_NAMES[2], ICON_NAMES[3], ICON_NAMES[4],
                                           ICON_NAMES[5]});
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    template <class T>
    g::Node* add(std::array<f64, 2> pos) {
        g::Node* n = g::new_node(&registry, core::type_of<T>());
        n->on = true;
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // One frame of the rect cache, the items and the node pass, as the editor runs them.
    void frame() {
        ec.request_kind = 0;
        ec.request_type = nullptr;
        ec.request_nodes = nullptr;
        ec.request_count = 0;
        ui.frame([&](qui::Context& ctx) {
            qg::update_rects_cache(ctx, state, graph);
            qui::begin_items(ctx, state.selection);
            nodes_pass(ctx, state, search);
            end_canvas_selection(ctx, state);
            if (after) after(ctx);
        });
    }
    void point(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
    }
    void click() {
        ui.press();
        frame();
        ui.release();
        frame();
    }
    qui::Rect rect(const void* item) const { return qg::cached_rect(state, item); }
    i32 header() const {
        const qui::Style& s = const_cast<test_support::Ui_Harness&>(ui).ctx().style;
        return s.size(qui::Size_Id::Spacing_Y) + s.size(qui::Size_Id::Height);
    }
    // The centre of the node's header toggle.
    void point_toggle(g::Node* n) {
        const qui::Rect r = rect(n);
        point(r.x + r.w - header() / 2, r.y + header() / 2);
    }
    // Textured quads (glyphs and icons) whose left edge lies in the node's title area.
    int title_glyphs(g::Node* n) {
        const qui::Rect r = rect(n);
        int count = 0;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons) && p.x >= r.x + header() && p.x < r.x + r.w - header() && p.y >= r.y &&
                p.y < r.y + header())
                ++count;
        return count;
    }

    // The faked icons drawn inside the node's rect in the last frame.
    std::multiset<std::string> icons_in(g::Node* n) {
        const qui::Rect r = rect(n);
        std::multiset<std::string> out;
        for (const auto& p : widget_test::icon_prims(ui)) {
            const int i = widget_test::icon_index(p);
            if (p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h && i >= 0 && i < int(std::size(ICON_NAMES)))
                out.emplace(ICON_NAMES[i]);
        }
        return out;
    }

    test_support::Ui_Harness ui;
    qg::Node_UI_Registry icons;
    g::Graph_Context* graph = nullptr;
    qg::Graph_Editor_State state;
    qg::Graph_Editor_Context ec;
    std::unordered_map<core::Type, g::Node*> current;
    std::unordered_map<std::string, qui::Rect> tours;
    std::string search;
    std::function<void(qui::Context&)> after;
};

const qui::Modifier_Set SHIFT{qui::Modifier_Key::Shift};

TEST_F(Ui_Graph_Node, EnableToggleWithShiftAndCtrl) {
    g::Node* a = add<Node_Lamp>({0, 0});
    g::Node* b = add<Node_Lamp>({0, 120});
    g::Node* c = add<Node_Lamp>({0, 240});
    g::Node* plain = add<graph_test::Node_Source>({300, 0});
    frame();
    // A plain click switches the node alone.
    point_toggle(b);
    click();
    EXPECT_FALSE(b->on);
    EXPECT_TRUE(a->on && c->on);
    click();
    EXPECT_TRUE(b->on);
    // Shift: b alone, then all of its type again.
    ui.key_press(qui::Key::Left_Shift);
    ui.advance(1);
    click();
    EXPECT_TRUE(b->on);
    EXPECT_FALSE(a->on || c->on);
    ui.advance(1);
    click();
    EXPECT_TRUE(a->on && b->on && c->on);
    ui.key_release(qui::Key::Left_Shift);
    // Ctrl with a and the plain node selected: a takes b's new value; the plain node has no toggle.
    state.selection.selected.clear();
    qui::select(state.selection, g::Entity_Ptr(a));
    qui::select(state.selection, g::Entity_Ptr(plain));
    plain->on = true;
    ui.key_press(qui::Key::Left_Ctrl);
    ui.advance(1);
    frame();
    click();
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_FALSE(b->on);
    EXPECT_FALSE(a->on);
    EXPECT_TRUE(plain->on);
    EXPECT_TRUE(c->on);  // not selected
}

TEST_F(Ui_Graph_Node, CurrentNodeToggleRequestsTheNodeOrNone) {
    g::Node* one = add<Node_Cam>({0, 0});
    g::Node* two = add<Node_Cam>({0, 150});
    current[core::type_of<Node_Cam>()] = one;
    frame();
    struct Case {
        g::Node* clicked;
        g::Node* want;
    };
    for (const Case& k : {Case{one, nullptr}, Case{two, two}}) {
        ui.advance(1);
        point_toggle(k.clicked);
        ui.press();
        frame();
        ui.release();
        frame();
        EXPECT_EQ(ec.request_kind, 4);
        EXPECT_EQ(ec.request_type, core::type_of<Node_Cam>());
        EXPECT_EQ(ec.request_count, 1);
        ASSERT_NE(ec.request_nodes, nullptr);
        EXPECT_EQ(ec.request_nodes[0], k.want);
        // The type is also toggleable, yet only the current-node toggle shows: nothing switched off.
        EXPECT_TRUE(k.clicked->on);
    }
    frame();    EXPECT_EQ(icons_in(one), (std::multiset<std::string>{"camera_view_on"}));
    EXPECT_EQ(icons_in(two), (std::multiset<std::string>{"camera_view_off"}));
}

TEST_F(Ui_Graph_Node, RenameByDoubleClickAndByRequest) {
    g::Node* n = add<Node_Lamp>({0, 0});
    frame();
    const qui::Rect r = rect(n);
    // A double click below the header row (on the body) asks for nothing.
    point(r.x + r.w / 2, r.y + r.h - 3);
    bool renamed = false;
    after = [&](qui::Context& ctx) { renamed = renamed || qui::was_command_performed(ctx, "rename"); };
    click();
    click();
    EXPECT_FALSE(renamed);
    ui.advance(1);
    point(r.x + header() + 5, r.y + header() / 2);
    click();
    EXPECT_FALSE(renamed);
    click();
    EXPECT_TRUE(renamed);
    after = nullptr;

    // The command's request focuses the label editor; typing edits the label in place.
    ui.advance(1);
    const int type_glyphs = title_glyphs(n);
    EXPECT_EQ(type_glyphs, 4);  // "Lamp"
    state.rename_node = n;
    state.rename_node_requested = true;
    frame();
    EXPECT_FALSE(state.rename_node_requested);
    EXPECT_EQ(state.rename_node, n);
    frame();
    ui.type("Hi");
    frame();
    ui.tap(qui::Key::Return);
    frame();
    // A press elsewhere takes the focus away and closes the editor.
    point(700, 550);
    click();
    EXPECT_EQ(state.rename_node, nullptr);
    EXPECT_EQ(n->label, "Hi");
    frame();
    EXPECT_EQ(title_glyphs(n), 2);
    // Cleared in the editor: the title is the type's label again.
    state.rename_node = n;
    state.rename_node_requested = true;
    frame();
    frame();
    ui.tap(qui::Key::Backspace);  // the whole text is selected when the editor binds
    frame();
    point(700, 550);
    click();
    EXPECT_EQ(n->label, "");
    frame();
    EXPECT_EQ(title_glyphs(n), 4);
}

TEST_F(Ui_Graph_Node, DimmedNodesAndTheirTooltips) {
    g::Node* off = add<Node_Lamp>({0, 0});
    g::Node* capped = add<Node_Cap>({0, 150});
    g::Node* lit = add<Node_Lamp>({0, 300});
    off->on = false;
    capped->disabled = true;
    frame();
    const qui::Style& style = ui.ctx().style;
    auto body_color = [&](g::Node* n) {
        const qui::Rect r = rect(n);
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Rect_Rounded && i32(p.x) == r.x && i32(p.y) == r.y && i32(p.w) == r.w)
                return p.color;
        return qui::Color{};
    };
    EXPECT_EQ(body_color(off), style.color(qui::Color_Id::Disabled_Node_Background));
    EXPECT_EQ(body_color(capped), style.color(qui::Color_Id::Disabled_Node_Background));
    EXPECT_EQ(body_color(lit), style.color(qui::Color_Id::Node_Background));
    EXPECT_EQ(icons_in(off), (std::multiset<std::string>{"lamp_small", "node_off"}));
    EXPECT_EQ(icons_in(capped), (std::multiset<std::string>{"attention_small"}));
    EXPECT_EQ(icons_in(lit), (std::multiset<std::string>{"lamp_small", "node_on"}));

    // Over a header: the node's tooltip is pending with the node for `node_tooltip`.
    qg::Pending_Tooltip seen;
    after = [&](qui::Context&) { seen = state.pending_tooltip; };
    const qui::Rect lr = rect(lit);
    point(lr.x + header() + 4, lr.y + 4);
    EXPECT_EQ(seen.proc, &node_tooltip);
    EXPECT_EQ(tooltip_node, lit);
    EXPECT_EQ(tooltip_graph, graph);
    EXPECT_EQ(node_tooltip_texts(tooltip_graph, tooltip_node).title, "Lamp");

    // The disabled node's tooltip tells so; with a limit of 1 the hint on "Enable" follows.
    const qui::Rect cr = rect(capped);
    point(cr.x + header() + 4, cr.y + 4);
    EXPECT_EQ(tooltip_node, capped);
    const Node_Tooltip_Texts t = node_tooltip_texts(graph, capped);
    EXPECT_EQ(t.title, "Disabled Node");
    EXPECT_NE(t.body.find("\"Enable\" option"), std::string::npos);

    // Its pin does not keep the hover: the pointer over the input pin leaves the node's own hover.
    const qui::Rect pin = rect(capped->inputs[0]);
    point(pin.x + 3, pin.y + pin.h / 2);
    u64 hover = 0, pin_id = 0;
    after = [&](qui::Context& ctx) {
        hover = ctx.hover_id;
        const g::Pin* p = capped->inputs[0];
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &capped, sizeof(capped)));
        qui::push_id(ctx, "#pins");
        pin_id = qui::get_id_bytes(ctx, &p, sizeof(p));
        qui::pop_id(ctx);
        qui::pop_id(ctx);
    };
    frame();
    EXPECT_NE(pin_id, 0u);
    EXPECT_NE(hover, pin_id);
    // The same pin of an enabled node keeps it.
    const qui::Rect lpin = rect(lit->inputs[0]);
    point(lpin.x + 3, lpin.y + lpin.h / 2);
    after = [&](qui::Context& ctx) {
        hover = ctx.hover_id;
        const g::Pin* p = lit->inputs[0];
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &lit, sizeof(lit)));
        qui::push_id(ctx, "#pins");
        pin_id = qui::get_id_bytes(ctx, &p, sizeof(p));
        qui::pop_id(ctx);
        qui::pop_id(ctx);
    };
    frame();
    EXPECT_EQ(hover, pin_id);
}

TEST_F(Ui_Graph_Node, ANodeOutsideTheClipOnlyRunsItsControl) {
    g::Node* far = add<Node_Lamp>({5000, 5000});
    g::Node* near = add<Node_Lamp>({0, 0});
    frame();
    const qui::Rect fr = rect(far);
    int far_prims = 0, near_bodies = 0;
    for (const auto& p : ui.decode().primitives) {
        if (p.x >= fr.x - 2 && p.y >= fr.y - 2) ++far_prims;
        if (p.kind == Prim_Kind::Rect_Rounded && i32(p.x) == rect(near).x && i32(p.y) == rect(near).y) ++near_bodies;
    }
    EXPECT_EQ(near_bodies, 1);
    // Only its outline (drawn by the node pass, clipped away by the renderer) may reach the list.
    EXPECT_LE(far_prims, 1);
    EXPECT_EQ(tours.at("graph/nodes/Lamp"), rect(near));  // the last node of the type wins
}

}  // namespace
