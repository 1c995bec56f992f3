// More of the graph editor's popups driven through its whole frame: a right release over an input pin,
// a link dragged off an input and dropped on empty canvas, modulators picked for a parameter pin, a type
// row added at once or by a click inside nested popups, a pin removed while its menu is open, and a
// group deleted while its comment is being edited.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using graph_test::Node_Constant;
using graph_test::Node_Sink;
using graph_test::Node_Source;
using graph_test::Node_Wave;

// Two modulator records whose "base" is their second parameter, so a write into parameter 0 shows.
struct Node_Test_Oscillator {
    g::Node node;
    f64 amount = 0;
    f64 base = 0;
};
CORE_RECORD(Node_Test_Oscillator, node, amount, base);

struct Node_Test_Midi {
    g::Node node;
    f64 channel = 0;
    f64 base = 0;
};
CORE_RECORD(Node_Test_Midi, node, channel, base);

g::Node_Info modulator_info(std::string label, std::string first) {
    g::Node_Info info;
    info.base.label = std::move(label);
    info.parameters = {graph_test::param(std::move(first), g::Parameter_Default::of(0.0), 0, 1),
                       graph_test::param("base", g::Parameter_Default::of(0.0), 0, 10)};
    info.output_pins = {graph_test::pin("Signal")};
    return info;
}

// A registry rule that decides only once the output belongs to a node: the menus' type test asks with a
// pin that has none and is let through, the link itself is refused.
g::Check_Result refuse_outputs_of_nodes(g::Output_Pin* output, g::Input_Pin*) {
    if (output->parent) return {false, "refused by the test's rule"};
    return {true, {}};
}

struct Window_Seen {
    bool open = false;
    qui::Rect rect;
};

const char* const WINDOWS[] = {"#empty_space_menu", "#group_menu",        "#input_pin_menu",
                               "#output_pin_menu",  "#node_menu",         "#set_group_comment",
                               "#submit_buttons",   "#dropped_input_pin_menu", "#dropped_output_pin_menu"};

class Ui_Graph_Popup_Cases : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        oscillator = keep(modulator_info("Mod: Oscillator", "amount"));
        midi = keep(modulator_info("Mod: MIDI", "channel"));
        ASSERT_TRUE(g::registry_add_node<Node_Test_Oscillator>(&registry, oscillator));
        ASSERT_TRUE(g::registry_add_node<Node_Test_Midi>(&registry, midi));
        registry.compatible_types_modulator = {core::type_of<Node_Constant>(), core::type_of<Node_Test_Oscillator>(),
                                               core::type_of<Node_Test_Midi>()};
        graph = g::new_context(&registry);
        // "Sources" holds one type (a plain entry), "Others" three (a submenu).
        categories = {{"Sources", "menu_icon_heightmap", {core::type_of<Node_Source>()}},
                      {"Others", "menu_icon_filter",
                       {core::type_of<Node_Sink>(), core::type_of<Node_Constant>(), core::type_of<Node_Wave>()}}};
        ui_registry.categories = categories;
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.tour_targets = &tours;
        ec.open_window_request = &window_request;
        ec.node_ui_registry = &ui_registry;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(std::array<f64, 2> pos, core::Type type = core::type_of<Node_Source>()) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    void drop_node(g::Node* n) {
        qg::forget_item(*state, g::Entity_Ptr(n));
        std::erase(graph->nodes, n);
        g::delete_node(n);
    }
    // One frame of the editor in `canvas`; `before` and `after` run in the same frame around it.
    void frame(const std::function<void(qui::Context&)>& before = {},
               const std::function<void(qui::Context&)>& after = {}) {
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
            if (after) after(ctx);
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            for (const char* name : WINDOWS) {
                qui::Window* w = qui::get_window(ctx, name, qui::Widget_Opt::Closed);
                seen[name] = w ? Window_Seen{w->open, w->rect} : Window_Seen{};
            }
            qui::pop_id(ctx);
            open_popups = 0;
            for (const auto& [id, w] : ctx.window_state)
                if (w && w->popup && w->open) ++open_popups;
        });
    }
    void settle() {
        for (int i = 0; i < 3; ++i) frame();
    }
    void move(qui::Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    void click_at(qui::Int2 p, qui::Mouse_Button b = qui::Mouse_Button::Left) {
        ui.advance(1);
        move(p);
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }
    // Presses on a pin, drags off it in two steps and lets go at `to`.
    void drag_link(qui::Int2 from, qui::Int2 to) {
        ui.advance(1);
        move(from);
        ui.press();
        frame();
        move({(from[0] + to[0]) / 2, (from[1] + to[1]) / 2});
        move(to);
        ui.release();
        frame();
        frame();  // the popup is measured in the frame after it opened
    }
    bool open(const char* name) { return seen[name].open; }
    i32 row_height() { return ui.ctx().style.size(qui::Size_Id::Menu_Item_Height); }
    i64 rows(const char* name) {
        frame();
        return seen[name].open ? seen[name].rect.h / row_height() : 0;
    }
    qui::Int2 row_point(const char* name, i64 i) {
        const qui::Rect r = seen[name].rect;
        return {r.x + 12, r.y + i32(i) * row_height() + row_height() / 2};
    }
    // Rests on the submenu row `i` of an open menu, slides onto the submenu and clicks its first entry.
    void click_first_submenu_entry(const char* name, i64 i) {
        const qui::Int2 opener = row_point(name, i);
        move(opener);
        frame();
        const qui::Rect menu = seen[name].rect;
        ui.advance(1);
        const qui::Int2 entry{menu.x + menu.w + 30, opener[1]};
        move({menu.x + menu.w - 4, entry[1]});
        move(entry);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    void select_only(std::initializer_list<g::Entity_Ptr> items) {
        state->selection.selected.clear();
        for (g::Entity_Ptr e : items) qui::select(state->selection, e);
    }
    qui::Int2 empty_point() const { return {canvas.x + canvas.w - 20, canvas.y + canvas.h - 20}; }
    qui::Int2 centre_of(const void* item) const {
        const qui::Rect r = qg::cached_rect(*state, item);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    void press_return() {
        ui.key_press(qui::Key::Return);
        frame();
        ui.key_release(qui::Key::Return);
        frame();
    }

    test_support::Ui_Harness ui;
    qui::Rect canvas{20, 20, 560, 540};
    g::Node_Info* oscillator = nullptr;
    g::Node_Info* midi = nullptr;
    g::Graph_Context* graph = nullptr;
    std::vector<qg::Node_Category> categories;
    qg::Node_UI_Registry ui_registry;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::None;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    std::unordered_map<std::string, qui::Rect> tours;
    std::string window_request;
    qg::Graph_Editor_Context ec;
    qg::Graph_Editor_State* state = nullptr;
    std::map<std::string, Window_Seen> seen;
    i64 open_popups = 0;
};

TEST_F(Ui_Graph_Popup_Cases, ARightReleaseOverAPinOpensThatPinsMenuForIt) {
    g::Node* src = add({60, 320}, core::type_of<Node_Constant>());
    g::Node* dst = add({300, 60}, core::type_of<Node_Sink>());
    g::Input_Pin* gain = g::add_parameter_pin(dst, 0);
    ASSERT_NE(gain, nullptr);
    settle();
    struct Case {
        const char* what;
        g::Pin* pin;
        const char* menu;
        i64 rows;
    } cases[] = {
        {"plain input", dst->inputs[0], "#input_pin_menu", 2},    // Link Selected, Unlink All
        {"singleton input", dst->inputs[1], "#input_pin_menu", 2},
        {"parameter pin", gain, "#input_pin_menu", 3},            // and Remove Pin
        {"output pin", dst->outputs[0], "#output_pin_menu", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click_at(empty_point());  // closes whatever is open
        click_at(centre_of(c.pin), qui::Mouse_Button::Right);
        for (const char* m : {"#empty_space_menu", "#node_menu", "#group_menu", "#input_pin_menu", "#output_pin_menu"})
            EXPECT_EQ(open(m), std::string(m) == c.menu) << m;
        EXPECT_EQ(state->menu_pin.pin, c.pin);
        EXPECT_EQ(rows(c.menu), c.rows);
    }

    // The menu opened by the release acts on the pin under the pointer: Unlink All empties the
    // parameter pin and leaves the plain input fed by the same output.
    ASSERT_TRUE(g::link_pin(&registry, src->outputs[0], dst->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, src->outputs[0], gain).ok);
    click_at(empty_point());
    click_at(centre_of(gain), qui::Mouse_Button::Right);
    ASSERT_TRUE(open("#input_pin_menu"));
    frame();
    click_at(row_point("#input_pin_menu", 1));
    EXPECT_TRUE(gain->links.empty());
    ASSERT_EQ(dst->inputs[0]->links.size(), 1u);
    EXPECT_EQ(dst->inputs[0]->links[0], src->outputs[0]);
    EXPECT_FALSE(open("#input_pin_menu"));
}

TEST_F(Ui_Graph_Popup_Cases, ALinkDroppedFromAnInputListsOnlyFeedersAndLinksThePickAtTheDropPoint) {
    // "In" takes only a Source or a Wave: the "Others" submenu keeps Wave alone.
    sink->input_pins[0].base.compatible_types = {core::type_of<Node_Source>(), core::type_of<Node_Wave>()};
    g::Node* dst = add({320, 60}, core::type_of<Node_Sink>());
    settle();
    struct Case {
        const char* what;
        qui::Int2 drop;
        i64 row;
        bool submenu;
        const g::Node_Info_Base* added;
    } cases[] = {
        {"the plain entry", {110, 300}, 0, false, &source->base},
        {"the first entry of the submenu", {150, 420}, 1, true, &wave->base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drag_link(centre_of(dst->inputs[0]), c.drop);
        ASSERT_EQ(state->dropped_input_pin, dst->inputs[0]);
        ASSERT_TRUE(open("#dropped_input_pin_menu"));
        EXPECT_FALSE(open("#dropped_output_pin_menu"));
        EXPECT_EQ(seen["#dropped_input_pin_menu"].rect.x, c.drop[0]);
        EXPECT_EQ(seen["#dropped_input_pin_menu"].rect.y, c.drop[1]);
        EXPECT_EQ(rows("#dropped_input_pin_menu"), 2);  // "Source", then the "Others" submenu row
        const usize before = graph->nodes.size();
        if (c.submenu) click_first_submenu_entry("#dropped_input_pin_menu", c.row);
        else click_at(row_point("#dropped_input_pin_menu", c.row));
        ASSERT_EQ(graph->nodes.size(), before + 1);
        g::Node* added = graph->nodes.back();
        EXPECT_EQ(added->info, c.added);
        ASSERT_FALSE(added->outputs.empty());
        EXPECT_NE(std::find(dst->inputs[0]->links.begin(), dst->inputs[0]->links.end(), added->outputs[0]),
                  dst->inputs[0]->links.end());
        ASSERT_EQ(added->outputs[0]->links.size(), 1u);
        EXPECT_EQ(added->outputs[0]->links[0], dst->inputs[0]);
        EXPECT_EQ(state->selection.selected.size(), 1u);
        EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(added)));
        // The chosen row closed the whole chain, submenu included, and the dropped pin is let go.
        EXPECT_EQ(open_popups, 0);
        frame();
        EXPECT_EQ(state->dropped_input_pin, nullptr);
        // Aligned: the new node's output ends at the drop point, its vertical centre on it.
        const qui::Rect out = qg::cached_rect(*state, added->outputs[0]);
        EXPECT_NEAR(out.x + out.w, c.drop[0], 1);
        EXPECT_NEAR(out.y + out.h / 2, c.drop[1], 1);
    }
}

TEST_F(Ui_Graph_Popup_Cases, AModulatorPickedForAParameterStartsFromItsValueLinkedOrNot) {
    constant->base.label = "Mod: Constant";
    categories = {{"Oscillators", "menu_icon_filter", {core::type_of<Node_Test_Oscillator>()}},
                  {"MIDI", "menu_icon_filter", {core::type_of<Node_Test_Midi>()}},
                  {"Constants", "menu_icon_filter", {core::type_of<Node_Constant>()}},
                  {"Sources", "menu_icon_heightmap", {core::type_of<Node_Source>()}}};
    ui_registry.categories = categories;
    g::Node* dst = add({320, 60}, core::type_of<Node_Sink>());
    reinterpret_cast<Node_Sink*>(dst)->gain = 0.25;
    g::Input_Pin* gain = g::add_parameter_pin(dst, 0);
    ASSERT_NE(gain, nullptr);
    settle();
    // The new node's (first parameter, parameter that takes the value); a Constant has only the second.
    auto fields = [&](g::Node* n) -> std::array<f64, 2> {
        if (n->info == &oscillator->base) {
            const auto* o = reinterpret_cast<Node_Test_Oscillator*>(n);
            return {o->amount, o->base};
        }
        if (n->info == &midi->base) {
            const auto* m = reinterpret_cast<Node_Test_Midi*>(n);
            return {m->channel, m->base};
        }
        return {0.0, reinterpret_cast<Node_Constant*>(n)->value};
    };
    struct Case {
        const char* label;
        i64 row;
        f64 value;  // 0.25 of 0..1 mapped into the range of the parameter that takes it
    } cases[] = {
        {"Mod: Oscillator", 0, 2.5},
        {"Mod: MIDI", 1, 2.5},
        {"Mod: Constant", 2, 0.25},
    };
    const qui::Int2 drop{120, 380};
    for (const bool refused : {false, true}) {
        registry.check_pin_compatibility = refused ? refuse_outputs_of_nodes : nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (refused ? ", link refused" : ", linked"));
            drag_link(centre_of(gain), drop);
            ASSERT_TRUE(open("#dropped_input_pin_menu"));
            ASSERT_EQ(rows("#dropped_input_pin_menu"), 3);  // the Source cannot drive a parameter
            click_at(row_point("#dropped_input_pin_menu", c.row));
            g::Node* added = graph->nodes.back();
            ASSERT_NE(added, dst);
            EXPECT_EQ(added->info->label, c.label);
            EXPECT_EQ(gain->links.size(), refused ? 0u : 1u);
            EXPECT_EQ(fields(added), (std::array<f64, 2>{0.0, c.value}));
            EXPECT_DOUBLE_EQ(reinterpret_cast<Node_Sink*>(dst)->gain, 0.25);
            drop_node(added);
            frame();
        }
    }
}

TEST_F(Ui_Graph_Popup_Cases, AddNowKeepsThePopupsOpenAndAClickClosesTheWholeChain) {
    qg::Graph_Editor_State own;
    own.graph = graph;
    own.context = &ec;
    own.view_scale = 1.0;
    own.drop_point = {200, 150};
    qui::Window* outer = nullptr;
    qui::Window* inner = nullptr;
    qui::Rect row{};
    auto draw = [&](bool opening, bool add_now) {
        g::Node* added = nullptr;
        ui.frame([&](qui::Context& ctx) {
            if (opening) qui::open_popup(ctx, "#outer");
            if (qui::begin_popup(ctx, "#outer")) {
                outer = ctx.window_stack.back();
                qui::layout_next(ctx);
                if (opening) qui::open_popup(ctx, "#inner");
                if (qui::begin_popup(ctx, "#inner")) {
                    inner = ctx.window_stack.back();
                    added = relvyn::ui_graph::node_type_menu_entry(ctx, own, graph, {0, 0}, &source->base, {}, add_now);
                    row = ctx.last_rect;
                    qui::end_popup(ctx, true);
                }
                qui::end_popup(ctx, true);
            }
        });
        return added;
    };
    ui.move(100, 100);
    draw(true, false);
    draw(false, false);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(graph->nodes.empty());

    g::Node* now = draw(false, true);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
    EXPECT_EQ(now->pos, (std::array<f64, 2>{200, 150}));
    draw(false, false);
    draw(false, false);
    EXPECT_TRUE(outer->open);
    EXPECT_TRUE(inner->open);
    EXPECT_EQ(graph->nodes.size(), 1u);

    // A click on the row adds one more node and closes both popups.
    ui.advance(1);
    ui.move(row.x + row.w / 2, row.y + row.h / 2);
    draw(false, false);
    draw(false, false);
    ui.press();
    draw(false, false);
    ui.release();
    g::Node* clicked = draw(false, false);
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(graph->nodes.size(), 2u);
    EXPECT_FALSE(inner->open);
    EXPECT_FALSE(outer->open);
    draw(false, false);
    EXPECT_EQ(graph->nodes.size(), 2u);
    own.selection.selected.clear();
}

TEST_F(Ui_Graph_Popup_Cases, APinRemovedWhileItsMenuIsOpenClosesTheMenuAndIsNeverUsed) {
    namespace qp = qui::graph::parameters;
    g::Node* src = add({60, 340}, core::type_of<Node_Constant>());
    g::Node* dst = add({300, 60}, core::type_of<Node_Sink>());
    const qui::Rect panel{590, 100, 200, 40};
    qui::Rect cycler{};
    // The parameter panel's row of the gain parameter, in a window beside the canvas.
    auto panel_row = [&](qui::Context& ctx) {
        if (test_support::begin_test_window(ctx, "#panel", panel)) {
            qp::param_row_cycler_and_label(ctx, nullptr, dst, 0, {}, 0, {});
            const qui::Rect label = ctx.last_rect;
            const i32 w = qui::resolve_unit(ctx, qui::Unit(22));
            cycler = {label.x - w, label.y, w, label.h};
            test_support::end_test_window(ctx);
        }
    };
    // The change the cycler applies (no click, so no press closes the menu first).
    auto cycle = [&](qui::Context&) {
        g::Node* nodes[] = {dst};
        qp::Cycler_Change change;
        change.nodes = nodes;
        change.param_index = 0;
        qp::cycler_perform_change(nullptr, core::context().temp_allocator, change);
    };
    enum class How { Remove_Pin_Row, Cycled_Before_The_Editor, Cycled_After_The_Editor, Cycler_Clicked };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        {"Remove Pin", How::Remove_Pin_Row},
        {"the cycler's change before the editor's frame", How::Cycled_Before_The_Editor},
        {"the cycler's change after the editor's frame", How::Cycled_After_The_Editor},
        {"the cycler clicked", How::Cycler_Clicked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g::Input_Pin* gain = g::add_parameter_pin(dst, 0);
        ASSERT_NE(gain, nullptr);
        ASSERT_TRUE(g::link_pin(&registry, src->outputs[0], gain).ok);
        frame(panel_row);
        frame(panel_row);
        // The selected Constant is what "Link Selected" would link to the pin.
        select_only({src});
        click_at(centre_of(gain), qui::Mouse_Button::Right);
        frame(panel_row);
        ASSERT_TRUE(open("#input_pin_menu"));
        ASSERT_EQ(state->menu_pin.pin, gain);
        ASSERT_EQ(rows("#input_pin_menu"), 3);
        switch (c.how) {
        case How::Remove_Pin_Row: click_at(row_point("#input_pin_menu", 2)); break;
        case How::Cycled_Before_The_Editor: frame(cycle); break;
        case How::Cycled_After_The_Editor: frame({}, cycle); break;
        case How::Cycler_Clicked: {
            const qui::Int2 p{cycler.x + cycler.w / 2, cycler.y + cycler.h / 2};
            ui.advance(1);
            ui.move(p[0], p[1]);
            frame(panel_row);
            frame(panel_row);
            ui.press();
            frame(panel_row);
            ui.release();
            frame(panel_row);
            break;
        }
        }
        frame(panel_row);
        frame(panel_row);
        EXPECT_FALSE(dst->parameter_pins.contains(0));
        EXPECT_TRUE(src->outputs[0]->links.empty());
        EXPECT_FALSE(open("#input_pin_menu"));
        EXPECT_EQ(state->menu_pin.pin, nullptr);
        EXPECT_EQ(dst->inputs.size(), 2u);
        EXPECT_TRUE(graph_test::assertions().empty());
        // The timeline override the cycler moved to is taken off again for the next round.
        dst->parameter_automation.erase(0);
        dst->parameter_randomization.erase(0);
    }
}

TEST_F(Ui_Graph_Popup_Cases, ACommentForAGroupDeletedWhileItIsEditedIsWrittenNowhere) {
    enum class Commit { Return, Outside_Click };
    for (const Commit how : {Commit::Return, Commit::Outside_Click}) {
        SCOPED_TRACE(how == Commit::Return ? "Return" : "a click outside");
        g::Group* a = g::add_group(graph);
        a->pos = {40, 200};
        a->size = {240, 120};
        g::Group* b = g::add_group(graph);
        b->pos = {300, 200};
        b->size = {220, 120};
        b->comment = "b's own";
        settle();
        move(empty_point());
        state->menu_group = a;
        state->rename_group_requested = true;
        frame();
        frame();
        ASSERT_TRUE(open("#set_group_comment"));
        ui.tap(qui::Key::Backspace);
        frame();
        ui.type("lost text");
        frame();
        ASSERT_EQ(ui.ctx().text_edit_state.text, "lost text");  // held by the box until it commits
        // The group goes elsewhere (the tree, an undo) while its editor keeps the focus; the group menu's
        // group has moved on to the other one.
        state->menu_group = b;
        g::remove_group(graph, a);
        frame();
        if (how == Commit::Return) press_return();
        else click_at(empty_point());
        frame();
        EXPECT_FALSE(open("#set_group_comment"));
        EXPECT_FALSE(open("#submit_buttons"));
        EXPECT_EQ(b->comment, "b's own");
        ASSERT_EQ(graph->groups.size(), 1u);
        g::remove_group(graph, b);
        frame();
    }
}

}  // namespace
