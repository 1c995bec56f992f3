// Links on the graph canvas and the canvas-wide input after the nodes, through the harness: link colours
// by texture type with the warned, replaced and hovered overrides; the link under the pointer (tolerance,
// the nearer of two, ties to the first drawn, no test while a button is held); a dragged link's verdict
// (refused with the check's message, accepted and made on release, replacing an occupied singleton
// input); a link released over empty canvas; grabbing, pulling off and double-clicking a link; files
// dropped on the canvas; export progress bars; and the status-bar hints.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/renderer/draw_list.h"
#include "qui/shortcuts.h"
#include "qui/status_bar/status_bar.h"
#include "qui/style.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/ui/graph/graph.h"
#include "qui/widget_fixture.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using namespace relvyn::ui_graph;
using relvyn::nodes::Texture_Type;
using relvyn::nodes::texture_types;
using qui::Color_Id;

struct Node_Height {
    g::Node node;
};
CORE_RECORD(Node_Height, node);
struct Node_Picture {
    g::Node node;
};
CORE_RECORD(Node_Picture, node);
struct Node_Scan {
    g::Node node;
};
CORE_RECORD(Node_Scan, node);

g::Pin_Info typed(std::string label, u32 types, bool singleton = false) {
    g::Pin_Info p = graph_test::pin(std::move(label), singleton);
    p.texture_data_type = types;
    return p;
}

class Ui_Graph_Links : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        const u32 height = texture_types({Texture_Type::Heightmap});
        ASSERT_TRUE(g::registry_add_node<Node_Height>(
            &registry, keep(graph_test::simple_info("Height", "", {typed("In", height, true), typed("Any", height)},
                                                    {typed("Out", height)}))));
        g::Node_Info picture = graph_test::simple_info("Picture", "", {}, {typed("Out", height)});
        picture.base.import_file_ext = {"png"};
        picture.base.max_instances = 1;
        ASSERT_TRUE(g::registry_add_node<Node_Picture>(&registry, keep(std::move(picture))));
        g::Node_Info scan = graph_test::simple_info("Scan", "", {}, {typed("Out", height)});
        scan.base.import_file_ext = {"tif"};
        scan.base.max_instances = -1;
        ASSERT_TRUE(g::registry_add_node<Node_Scan>(&registry, keep(std::move(scan))));
        graph = g::new_context(&registry);
        state.graph = graph;
        state.context = &ec;
        state.view_scale = 1;
        ec.status_bar = &bar;
        // The test window becomes the hover window from its second frame on.
        ui.move(1, 1);
        ui.frame([](qui::Context&) {});
        ui.frame([](qui::Context&) {});
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    template <class T>
    g::Node* add() {
        g::Node* n = g::new_node(&registry, core::type_of<T>());
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // A horizontal link from an output ending at `start` to an input beginning at `end`.
    void place(g::Output_Pin* out, qui::Int2 start, g::Input_Pin* in, qui::Int2 end) {
        state.rects[out] = qui::Rect{start[0] - 20, start[1] - 5, 20, 10};
        state.rects[in] = qui::Rect{end[0], end[1] - 5, 20, 10};
    }
    void link(g::Output_Pin* out, g::Input_Pin* in) { ASSERT_TRUE(g::link_pin(&registry, out, in).ok); }
    // One frame of the link pass and, optionally, what follows the nodes.
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            nearest = links_pass(ctx, state);
            if (end_of_canvas) {
                release_dragged_link(ctx, state);
                grab_link(ctx, state, nearest);
            }
            posted = state.pending_tooltip;
            state.pending_tooltip = {};
        });
    }
    bool linked(g::Output_Pin* out, g::Input_Pin* in) const {
        return std::find(out->links.begin(), out->links.end(), in) != out->links.end();
    }

    test_support::Ui_Harness ui;
    g::Graph_Context* graph = nullptr;
    qg::Graph_Editor_State state;
    qg::Graph_Editor_Context ec;
    qui::status_bar::Status_Bar bar;
    qg::Link_Ref nearest;
    qg::Pending_Tooltip posted;
    bool end_of_canvas = false;
};

TEST_F(Ui_Graph_Links, ColoursByTypeAndOverrides) {
    const qui::Style& s = ui.ctx().style;
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    g::Node* src = add<graph_test::Node_Source>();
    g::Node* sink = add<graph_test::Node_Sink>();
    link(a->outputs[0], b->inputs[0]);
    link(src->outputs[0], sink->inputs[0]);
    const qui::Color h = s.color(Color_Id::Pin_Heightmap), bg = s.color(Color_Id::Background);
    const auto mix = [](u8 x, u8 y) { return u8(std::trunc(0.6 * x + 0.4 * y)); };
    const qui::Color blended{mix(bg.r, h.r), mix(bg.g, h.g), mix(bg.b, h.b), mix(bg.a, h.a)};
    EXPECT_EQ(link_color(s, state, a->outputs[0], b->inputs[0]), blended);
    // A signal link is exactly Text_Dim, not blended.
    EXPECT_EQ(link_color(s, state, src->outputs[0], sink->inputs[0]), s.color(Color_Id::Text_Dim));
    // Warned (a planet pin fed by terrain), then replaced (singleton input), then hovered: each wins over
    // the one before.
    state.pin_soft_types = {{a->outputs[0], 1}, {b->inputs[0], 2}};
    EXPECT_EQ(link_color(s, state, a->outputs[0], b->inputs[0]), s.color(Color_Id::Attention));
    state.replace_input_pin = b->inputs[0];
    EXPECT_EQ(link_color(s, state, a->outputs[0], b->inputs[0]), s.color(Color_Id::Error));
    state.hovered_link = {a->outputs[0], b->inputs[0], 2};
    EXPECT_EQ(link_color(s, state, a->outputs[0], b->inputs[0]), s.color(Color_Id::Text));
    // A replaced output that is no singleton does not count.
    state = {};
    state.replace_output_pin = a->outputs[0];
    EXPECT_EQ(link_color(s, state, a->outputs[0], b->inputs[0]), blended);
}

TEST_F(Ui_Graph_Links, LinkUnderThePointer) {
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    g::Node* c = add<Node_Height>();
    g::Node* d = add<Node_Height>();
    link(a->outputs[0], b->inputs[1]);
    link(c->outputs[0], d->inputs[1]);
    state.graph = graph;
    struct Case {
        i32 second_y;  // the second link's height
        qui::Int2 pointer;
        g::Output_Pin* want;
        i64 distance;
    };
    const Case cases[] = {
        {300, {200, 103}, a->outputs[0], 3},  // inside
        {300, {200, 105}, a->outputs[0], 5},
        {300, {200, 106}, nullptr, 0},  // at the tolerance: outside
        {107, {200, 103}, a->outputs[0], 3},  // 3 and 4 pixels away: the nearer
        {107, {200, 104}, c->outputs[0], 3},
        {106, {200, 103}, a->outputs[0], 3},  // equal: the first drawn
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pointer[1]);
        place(a->outputs[0], {100, 100}, b->inputs[1], {300, 100});
        place(c->outputs[0], {100, k.second_y}, d->inputs[1], {300, k.second_y});
        ui.move(k.pointer[0], k.pointer[1]);
        frame();
        EXPECT_EQ(nearest.output, k.want);
        if (k.want) { EXPECT_EQ(nearest.distance, k.distance); }
    }
    // A button held since an earlier frame: no link is tested. Pressed in this frame: it is.
    place(c->outputs[0], {100, 300}, d->inputs[1], {300, 300});
    ui.move(200, 102);
    ui.press();
    frame();
    EXPECT_EQ(nearest.output, a->outputs[0]);
    frame();
    EXPECT_EQ(nearest.output, nullptr);
    ui.release();
    frame();
    // Far off at a large zoom the squared distance needs more than 32 bits.
    EXPECT_GT(link_distance(ui.ctx(), {qui::Int2{-2000000000, 0}, qui::Int2{2000000000, 0}}, {0, 50000}), 40000);
}

TEST_F(Ui_Graph_Links, DraggedLinkVerdicts) {
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    g::Node* c = add<Node_Height>();
    place(a->outputs[0], {100, 100}, a->inputs[0], {300, 100});
    place(b->outputs[0], {100, 200}, b->inputs[0], {300, 200});
    state.rects[b->inputs[1]] = qui::Rect{300, 245, 20, 10};
    state.rects[c->outputs[0]] = qui::Rect{80, 295, 20, 10};
    ui.move(500, 500);

    // Refused: the same node; the check's message as an immediate tooltip, nothing made on release.
    state.dragged_output_pin = a->outputs[0];
    state.target_input_pin = a->inputs[0];
    const std::string refusal = g::check_link(&registry, a->outputs[0], a->inputs[0], true).message;
    ASSERT_FALSE(refusal.empty());
    frame();
    EXPECT_EQ(posted.text, refusal);
    EXPECT_EQ(posted.icon, "attention_small");
    EXPECT_TRUE(posted.show_at_once);
    EXPECT_EQ(state.target_input_pin, nullptr);  // cleared for the node pass to set again
    state.target_input_pin = a->inputs[0];
    ui.press();
    frame();
    state.target_input_pin = a->inputs[0];
    ui.release();
    frame();
    EXPECT_TRUE(a->inputs[0]->links.empty());

    // Accepted onto a free input: made on the release of the left button.
    state.target_input_pin = b->inputs[1];
    frame();
    EXPECT_TRUE(posted.text.empty());
    EXPECT_EQ(state.replace_output_pin, a->outputs[0]);
    EXPECT_EQ(state.replace_input_pin, b->inputs[1]);
    EXPECT_FALSE(linked(a->outputs[0], b->inputs[1]));
    ui.press();
    frame();
    state.target_input_pin = b->inputs[1];
    ui.release();
    frame();
    EXPECT_TRUE(linked(a->outputs[0], b->inputs[1]));

    // Onto an occupied singleton input: the replace warning, and the old link replaced on release.
    link(c->outputs[0], b->inputs[0]);
    state.target_input_pin = b->inputs[0];
    frame();
    EXPECT_EQ(posted.text, "The existing connection will be replaced");
    ui.press();
    frame();
    state.target_input_pin = b->inputs[0];
    ui.release();
    frame();
    EXPECT_TRUE(linked(a->outputs[0], b->inputs[0]));
    EXPECT_FALSE(linked(c->outputs[0], b->inputs[0]));

    // Dragged from that occupied singleton input: the warning before any target, about the input's rect,
    // and from the next frame on its current link is drawn in Error.
    state.dragged_output_pin = nullptr;
    state.dragged_input_pin = b->inputs[0];
    frame();
    EXPECT_EQ(posted.text, "The existing connection will be replaced");
    EXPECT_EQ(posted.rect, state.rects[b->inputs[0]]);
    EXPECT_EQ(link_color(ui.ctx().style, state, a->outputs[0], b->inputs[0]), ui.ctx().style.color(Color_Id::Error));
}

TEST_F(Ui_Graph_Links, EachRefusalShowsItsMessage) {
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    g::Node* c = add<Node_Height>();
    link(a->outputs[0], b->inputs[1]);  // a feeds b
    link(b->outputs[0], c->inputs[1]);  // b feeds c
    ui.move(500, 500);
    struct Case {
        const char* rule;
        g::Output_Pin* out;
        g::Input_Pin* in;
    };
    const Case cases[] = {
        {"same node", a->outputs[0], a->inputs[0]},
        {"duplicate", a->outputs[0], b->inputs[1]},
        {"cycle", c->outputs[0], a->inputs[1]},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        const g::Check_Result want = g::check_link(&registry, k.out, k.in, true);
        ASSERT_FALSE(want.ok);
        const usize links_before = k.in->links.size();
        for (const bool from_input : {false, true}) {
            state.dragged_output_pin = from_input ? nullptr : k.out;
            state.dragged_input_pin = from_input ? k.in : nullptr;
            state.target_input_pin = from_input ? nullptr : k.in;
            state.target_output_pin = from_input ? k.out : nullptr;
            ui.press();
            frame();
            EXPECT_EQ(posted.text, want.message);
            EXPECT_TRUE(posted.show_at_once);
            state.target_input_pin = from_input ? nullptr : k.in;
            state.target_output_pin = from_input ? k.out : nullptr;
            ui.release();
            frame();
            EXPECT_EQ(k.in->links.size(), links_before);
        }
    }
}

TEST_F(Ui_Graph_Links, ReleasedOverEmptyCanvas) {
    g::Node* a = add<Node_Height>();
    end_of_canvas = true;
    state.dragged_output_pin = a->outputs[0];
    ui.move(400, 400);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(state.dropped_output_pin, a->outputs[0]);
    EXPECT_EQ(state.dragged_output_pin, nullptr);
    const qui::Window* menu = widget_test::window_in_root(ui, "#dropped_output_pin_menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->open);
    EXPECT_EQ(widget_test::window_in_root(ui, "#dropped_input_pin_menu"), nullptr);
    // Released over a control (a node, a pin): no menu, the drag simply ends.
    state.dropped_output_pin = nullptr;
    state.dragged_input_pin = a->inputs[1];
    ui.press();
    ui.frame([&](qui::Context& ctx) {
        qui::update_control(ctx, 77, {380, 380, 50, 50});
        release_dragged_link(ctx, state);
    });
    ui.release();
    ui.frame([&](qui::Context& ctx) {
        qui::update_control(ctx, 77, {380, 380, 50, 50});
        release_dragged_link(ctx, state);
    });
    EXPECT_EQ(state.dropped_input_pin, nullptr);
    EXPECT_EQ(state.dragged_input_pin, nullptr);
}

TEST_F(Ui_Graph_Links, GrabPullAndDoubleClick) {
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    link(a->outputs[0], b->inputs[1]);
    place(a->outputs[0], {100, 100}, b->inputs[1], {300, 100});
    end_of_canvas = true;
    // Pressed and released in place: kept.
    ui.move(200, 101);
    frame();
    ui.press();
    frame();
    EXPECT_EQ(state.grabbed_link.output, a->outputs[0]);
    EXPECT_FALSE(state.selection.box_selecting);
    ui.release();
    frame();
    EXPECT_EQ(state.grabbed_link.output, nullptr);
    EXPECT_TRUE(linked(a->outputs[0], b->inputs[1]));
    // Pulled 6 pixels: kept; 7: detached into a drag from its output.
    ui.advance(1);
    frame();  // the press after it is no double click
    ui.press();
    frame();
    ui.move(206, 101);
    frame();
    EXPECT_TRUE(linked(a->outputs[0], b->inputs[1]));
    EXPECT_NE(state.grabbed_link.output, nullptr);
    ui.move(207, 101);
    frame();
    EXPECT_FALSE(linked(a->outputs[0], b->inputs[1]));
    EXPECT_EQ(state.dragged_output_pin, a->outputs[0]);
    EXPECT_EQ(state.grabbed_link.output, nullptr);
    ui.release();
    frame();
    // A double click removes it.
    link(a->outputs[0], b->inputs[1]);
    ui.advance(1);
    ui.move(200, 101);
    frame();
    for (int i = 0; i < 2; ++i) {
        ui.press();
        frame();
        ui.release();
        frame();
    }
    EXPECT_FALSE(linked(a->outputs[0], b->inputs[1]));
    // A grabbed link removed meanwhile is not unlinked again when pulled.
    link(a->outputs[0], b->inputs[1]);
    ui.advance(1);
    frame();
    ui.press();
    frame();
    ASSERT_NE(state.grabbed_link.output, nullptr);
    g::unlink_pin(a->outputs[0], b->inputs[1]);
    ui.move(220, 101);
    frame();
    EXPECT_EQ(state.dragged_output_pin, nullptr);
    EXPECT_TRUE(b->inputs[1]->links.empty());
    ui.release();
    frame();
}

TEST_F(Ui_Graph_Links, DroppedFiles) {
    g::Node* scan_node = add<Node_Scan>();
    state.rects[scan_node] = qui::Rect{600, 500, 100, 50};
    auto drop = [&](std::vector<std::string> paths, g::Node* over) {
        ec.request_kind = 0;
        ec.request_node_id = 0;
        ui.move(120, 80);
        for (const std::string& p : paths) ui.drop(p);
        ui.frame([&](qui::Context& ctx) {
            state.hovered_node = over;
            drop_files_on_canvas(ctx, state, {20, 30});
        });
    };
    const usize before = graph->nodes.size();
    // Upper-case extension; a new node at the pointer, the request names it.
    drop({"/pictures/Hill.PNG"}, nullptr);
    ASSERT_EQ(graph->nodes.size(), before + 1);
    g::Node* first = graph->nodes.back();
    EXPECT_EQ(first->info->type, core::type_of<Node_Picture>());
    EXPECT_EQ(first->pos, (std::array<f64, 2>{100, 50}));
    EXPECT_FALSE(first->disabled);
    EXPECT_EQ(ec.request_kind, 3);
    EXPECT_EQ(ec.request_node_id, first->id);
    // At its limit of 1 the next one is added disabled; a negative limit is no limit.
    drop({"b.png"}, nullptr);
    EXPECT_TRUE(graph->nodes.back()->disabled);
    drop({"c.tif"}, nullptr);
    drop({"d.tif"}, nullptr);
    EXPECT_FALSE(graph->nodes.back()->disabled);
    const usize now = graph->nodes.size();
    // No extension, a dot only in a folder name, an extension nobody imports: nothing.
    for (const char* p : {"/tmp/README", "/tmp/v1.png/notes", "a.exr"}) {
        drop({p}, nullptr);
        EXPECT_EQ(ec.request_kind, 0) << p;
    }
    EXPECT_EQ(graph->nodes.size(), now);
    // Several at once: only the last.
    drop({"x.png", "y.txt"}, nullptr);
    EXPECT_EQ(graph->nodes.size(), now);
    // Over a node that imports it: only the request; over one that does not: nothing.
    drop({"e.tif"}, scan_node);
    EXPECT_EQ(ec.request_kind, 3);
    EXPECT_EQ(ec.request_node_id, scan_node->id);
    drop({"e.png"}, scan_node);
    EXPECT_EQ(ec.request_kind, 0);
    EXPECT_EQ(graph->nodes.size(), now);
    EXPECT_TRUE(node_accepts_file(scan_node->info, "A.TIF"));
    EXPECT_FALSE(node_accepts_file(scan_node->info, "tif"));
}

TEST_F(Ui_Graph_Links, ExportProgressBars) {
    g::Node* a = add<Node_Height>();
    g::Node* b = add<Node_Height>();
    g::Node* c = add<Node_Height>();
    a->export_progress = 0;
    b->export_progress = 0.5;
    c->export_progress = 1;
    state.rects[a] = qui::Rect{100, 100, 200, 50};
    state.rects[b] = qui::Rect{100, 200, 200, 50};
    state.rects[c] = qui::Rect{100, 300, 201, 50};
    ui.frame([&](qui::Context& ctx) { draw_export_progress(ctx, state); });
    std::vector<std::pair<i32, i32>> bars;  // y, width
    for (const auto& p : ui.decode().primitives)
        if (p.kind == qui::renderer::Prim_Kind::Rect_Rounded) bars.emplace_back(i32(p.y), i32(p.w));
    // Only b's: 2 x 4 units above its top, the track and half of it.
    EXPECT_EQ(bars, (std::vector<std::pair<i32, i32>>{{192, 200}, {192, 100}}));
}

TEST_F(Ui_Graph_Links, StatusBarHints) {
    qui::Panel panel;
    const qui::Rect canvas{0, 0, 400, 300};
    auto hints = [&] {
        bar.items.clear();
        ui.frame([&](qui::Context& ctx) { status_bar_hints(ctx, state, &panel, canvas); });
        std::vector<std::string> out;
        for (const auto& i : bar.items) out.push_back(i.input + " " + i.action);
        return out;
    };
    ui.move(100, 100);
    EXPECT_EQ(hints(), (std::vector<std::string>{"Ctrl+Click Select Multiple", "MouseWheel Zoom In/Out",
                                                 "MiddleClick Pan", "RightClick Add Node"}));
    state.create_item_active = true;
    state.create_item_kind = qg::Create_Item_Kind::Note;
    EXPECT_EQ(hints(), (std::vector<std::string>{"MouseWheel Zoom In/Out", "MiddleClick Pan",
                                                 "LeftClick(+Drag) Create Note"}));
    state.create_item_kind = qg::Create_Item_Kind::Group;
    EXPECT_EQ(hints().back(), "LeftClick(+Drag) Create Group");
    // The shortcut hints while the canvas is the active shortcut panel, with the pointer elsewhere too;
    // a command without a shortcut gives none.
    state.create_item_active = false;
    ui.ctx().io.shortcuts.active_panel = &panel;
    qui::add_shortcut(&ui.ctx().io.shortcuts, "n", "create-note");
    ui.move(600, 500);
    EXPECT_EQ(hints(), (std::vector<std::string>{"N Create Note"}));
    qui::add_shortcut(&ui.ctx().io.shortcuts, "ctrl+g", "create-comment");
    EXPECT_EQ(hints(), (std::vector<std::string>{"Ctrl+G Create Comment", "N Create Note"}));
    ui.ctx().io.shortcuts.active_panel = nullptr;
    EXPECT_TRUE(hints().empty());
}

}  // namespace
