// The graph editor's popups through its whole frame: which menu a right click opens, the empty-space
// menu's search and catalogue, the dropped-link menus with linking and quick-add, the rows of the group,
// pin and node menus, the align rule, the colour chooser, and the comment and note editors.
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
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/ui/graph/graph.h"
#include "ui_graph_real_fixture.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using graph_test::Node_Constant;
using graph_test::Node_Sink;
using graph_test::Node_Source;
using graph_test::Node_Wave;

struct Window_Seen {
    bool open = false;
    qui::Rect rect;
};

const char* const WINDOWS[] = {"#empty_space_menu", "#group_menu",       "#input_pin_menu",     "#output_pin_menu",
                               "#node_menu",        "#set_group_comment", "#submit_buttons",     "Edit Note",
                               "#group_comment",    "#dropped_input_pin_menu", "#dropped_output_pin_menu"};

class Ui_Graph_Popups : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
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
        qui::Io& io = ui.ctx().io;
        io.udata = &board;
        io.set_clipboard = [](void* u, std::string_view t) { *static_cast<std::string*>(u) = std::string(t); };
        io.get_clipboard = [](void* u) { return *static_cast<std::string*>(u); };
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
    void frame(const std::function<void(qui::Context&)>& before = {}) {
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            body = ctx.layout_stack.back().body;
            qui::pop_layout(ctx);
            // The editor's windows are named inside its canvas panel.
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            for (const char* name : WINDOWS) {
                qui::Window* w = qui::get_window(ctx, name, qui::Widget_Opt::Closed);
                seen[name] = w ? Window_Seen{w->open, w->rect} : Window_Seen{};
            }
            qui::pop_id(ctx);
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
    bool open(const char* name) { return seen[name].open; }
    // Opens the popup at the pointer in a frame of its own (popups are named on the frame's id stack).
    void open_menu(const char* name) {
        frame([&](qui::Context& ctx) {
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            qui::open_popup(ctx, name);
            qui::pop_id(ctx);
        });
        frame();  // a popup sized to its content is measured in the frame after it opened
    }
    i32 row_height() { return ui.ctx().style.size(qui::Size_Id::Menu_Item_Height); }
    // Rows of an open menu (they touch, each Menu_Item_Height high).
    i64 rows(const char* name) {
        frame();
        return seen[name].open ? seen[name].rect.h / row_height() : 0; }
    qui::Int2 row_point(const char* name, i64 i) {
        const qui::Rect r = seen[name].rect;
        return {r.x + 12, r.y + i32(i) * row_height() + row_height() / 2};
    }
    void select_only(std::initializer_list<g::Entity_Ptr> items) {
        state->selection.selected.clear();
        for (g::Entity_Ptr e : items) qui::select(state->selection, e);
        const std::vector<g::Node*> nodes = qg::get_selected_items_of_type<g::Node>(*state);
        if (nodes.size() == 1) graph->active_node_id = state->current_node_id = nodes[0]->id;
    }
    qui::Int2 empty_point() const { return {canvas.x + canvas.w - 20, canvas.y + canvas.h - 20}; }
    qui::Int2 centre_of(const void* item) const {
        const qui::Rect r = qg::cached_rect(*state, item);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    void type_and_frame(std::string_view text) {
        ui.type(text);
        frame();
    }
    void tap(qui::Key k) {
        ui.key_press(k);
        frame();
        ui.key_release(k);
        frame();
    }

    test_support::Ui_Harness ui;
    qui::Rect canvas{50, 40, 700, 500};
    qui::Rect body;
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
    std::string board;
    qg::Graph_Editor_Context ec;
    qg::Graph_Editor_State* state = nullptr;
    std::map<std::string, Window_Seen> seen;
};

TEST_F(Ui_Graph_Popups, ARightClickOpensTheMenuOfWhatLiesUnderThePointer) {
    g::Node* node = add({100, 100});
    g::Group* group = g::add_group(graph);
    group->pos = {100, 300};
    group->size = {200, 100};
    settle();
    const qui::Rect header = qg::cached_rect(*state, group);
    const qui::Int2 on_header{header.x + 20, header.y + 4};
    struct Case {
        const char* what;
        qui::Int2 point;
        const char* menu;
    } cases[] = {
        {"empty canvas", empty_point(), "#empty_space_menu"},
        {"node", centre_of(node), "#node_menu"},
        {"group header", on_header, "#group_menu"},
        {"output pin", centre_of(node->outputs[0]), "#output_pin_menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tap(qui::Key::Escape);
        click_at(empty_point());  // closes whatever is open
        click_at(c.point, qui::Mouse_Button::Right);
        for (const char* m : {"#empty_space_menu", "#node_menu", "#group_menu", "#input_pin_menu", "#output_pin_menu"})
            EXPECT_EQ(open(m), std::string(m) == c.menu) << m;
    }

    // Right and left released together, or a placement in progress: no menu.
    click_at(empty_point());
    move(empty_point());
    ui.press(qui::Mouse_Button::Right);
    ui.press(qui::Mouse_Button::Left);
    frame();
    ui.release(qui::Mouse_Button::Right);
    ui.release(qui::Mouse_Button::Left);
    frame();
    EXPECT_FALSE(open("#empty_space_menu"));
    EXPECT_FALSE(open("#node_menu"));
    // "open-node-menu" with the pointer over the canvas opens the empty-space menu as a right click does.
    click_at(empty_point());
    qui::perform_shortcut(ui.ctx(), "open-node-menu");
    frame();
    EXPECT_TRUE(open("#empty_space_menu"));
    tap(qui::Key::Escape);
    click_at(empty_point());
    qui::perform_shortcut(ui.ctx(), "create-note");
    frame();
    ASSERT_TRUE(state->create_item_active);
    click_at(empty_point(), qui::Mouse_Button::Right);
    EXPECT_FALSE(open("#empty_space_menu"));
    EXPECT_FALSE(open("#node_menu"));
}

TEST_F(Ui_Graph_Popups, SearchTypedInTheEmptySpaceMenuAddsTheHighlightedTypeAtThePointer) {
    settle();
    const qui::Int2 p{300, 250};
    click_at(p, qui::Mouse_Button::Right);
    ASSERT_TRUE(open("#empty_space_menu"));
    frame();  // the search box takes the focus
    type_and_frame("s");  // Sink, Source (and no other label holds an s... Constant does)
    const i64 with_s = rows("#empty_space_menu");
    EXPECT_GE(with_s, 4 + 1 + 3);  // four commands, the box, Constant, Sink, Source
    tap(qui::Key::Down);
    EXPECT_EQ(state->search_highlight, 1);
    type_and_frame("o");  // "so": typing resets the highlight
    EXPECT_EQ(state->search_highlight, 0);
    tap(qui::Key::Up);    // one match: wraps onto itself
    EXPECT_EQ(state->search_highlight, 0);
    ui.key_press(qui::Key::Return);
    frame();
    ui.key_release(qui::Key::Return);
    frame();
    ASSERT_EQ(graph->nodes.size(), 1u);
    g::Node* n = graph->nodes[0];
    EXPECT_EQ(n->info, &source->base);
    frame();
    const qui::Rect placed = qg::cached_rect(*state, n);
    EXPECT_EQ(placed.x, p[0]);
    EXPECT_EQ(placed.y, p[1]);
    EXPECT_FALSE(open("#empty_space_menu"));
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(n)));
}

TEST_F(Ui_Graph_Popups, NoMatchShowsTheNoticeAndReturnAddsNothing) {
    settle();
    click_at({300, 250}, qui::Mouse_Button::Right);
    frame();
    type_and_frame("zzz");
    EXPECT_EQ(rows("#empty_space_menu"), 4 + 1 + 1);  // commands, box, "No Matches..."
    tap(qui::Key::Down);
    EXPECT_EQ(state->search_highlight, 0);
    ui.key_press(qui::Key::Return);
    frame();
    ui.key_release(qui::Key::Return);
    frame();
    EXPECT_TRUE(graph->nodes.empty());

    // A highlight left beyond a list that shrank (a type reached its limit) adds nothing either.
    tap(qui::Key::Escape);
    click_at({300, 250}, qui::Mouse_Button::Right);
    frame();
    type_and_frame("s");
    tap(qui::Key::Down);
    tap(qui::Key::Down);
    ASSERT_EQ(state->search_highlight, 2);
    sink->base.max_instances = 1;
    constant->base.max_instances = 1;
    add({0, 0}, core::type_of<Node_Sink>());
    add({0, 100}, core::type_of<Node_Constant>());
    frame();
    ui.key_press(qui::Key::Return);
    frame();
    ui.key_release(qui::Key::Return);
    frame();
    EXPECT_EQ(graph->nodes.size(), 2u);
}

TEST_F(Ui_Graph_Popups, EscapeClosesTheMenuAClickIntoItsSearchBoxDoesNot) {
    settle();
    click_at({300, 250}, qui::Mouse_Button::Right);
    ASSERT_TRUE(open("#empty_space_menu"));
    click_at(row_point("#empty_space_menu", 4));  // the search box
    EXPECT_TRUE(open("#empty_space_menu"));
    tap(qui::Key::Escape);
    EXPECT_FALSE(open("#empty_space_menu"));
}

TEST_F(Ui_Graph_Popups, CatalogueShowsPlainEntriesAndSubmenusAndPasteFollowsTheClipboard) {
    g::Node* a = add({0, 0});
    settle();
    click_at({300, 250}, qui::Mouse_Button::Right);
    // Four commands, the box, "Source" as a plain entry, the "Others" submenu row.
    EXPECT_EQ(rows("#empty_space_menu"), 7);
    // Paste is inert with plain text: clicking it adds nothing.
    board = "plain text";
    click_at(row_point("#empty_space_menu", 0));
    EXPECT_EQ(graph->nodes.size(), 1u);
    EXPECT_FALSE(ui.ctx().io.shortcuts.performed.contains("paste"));
    // After copying nodes it is a live row.
    select_only({a});
    ASSERT_TRUE(qg::copy_selected_items(ui.ctx(), *state));
    tap(qui::Key::Escape);
    click_at({300, 250}, qui::Mouse_Button::Right);
    ASSERT_TRUE(open("#empty_space_menu"));
    settle();  // the new popup is measured and becomes the hover window
    ui.advance(1);
    move(row_point("#empty_space_menu", 0));
    ui.press();
    ui.ctx().io.shortcuts.performed.clear();
    frame();
    ui.release();
    frame();
    EXPECT_FALSE(open("#empty_space_menu"));
    EXPECT_GE(graph->nodes.size(), 2u);

    // The plain entry adds a Source at the point the menu was opened (clear of the pasted node).
    const qui::Int2 p{560, 330};
    click_at(p, qui::Mouse_Button::Right);
    const usize before = graph->nodes.size();
    settle();
    click_at(row_point("#empty_space_menu", 5));
    ASSERT_EQ(graph->nodes.size(), before + 1);
    EXPECT_EQ(graph->nodes.back()->info, &source->base);
    frame();
    EXPECT_EQ(qg::cached_rect(*state, graph->nodes.back()).x, p[0]);
    EXPECT_FALSE(open("#empty_space_menu"));
}

TEST_F(Ui_Graph_Popups, ALinkDroppedFromAnOutputListsOnlyFittingTypesAndLinksTheNewNode) {
    // Sink's first input only takes Source; Wave and Constant have inputs that take anything, so they
    // fit too, but a Source has no input at all.
    g::Node* src = add({50, 50});
    settle();
    const qui::Int2 p{450, 300};
    move(p);
    ui.press();
    frame();
    ui.release();
    frame();  // the drop point
    state->dropped_output_pin = src->outputs[0];
    ui.ctx().io.mouse_pos = {p[0], p[1]};
    open_menu("#dropped_output_pin_menu");
    ASSERT_TRUE(open("#dropped_output_pin_menu"));
    EXPECT_EQ(rows("#dropped_output_pin_menu"), 1);  // "Sources" has no fitting type; "Others" is a submenu
    // Rest on the submenu row, then pick its first entry (Sink).
    move(row_point("#dropped_output_pin_menu", 0));
    frame();
    const qui::Rect others = seen["#dropped_output_pin_menu"].rect;
    ui.advance(1);
    const qui::Int2 first_entry{others.x + others.w + 30, others.y + row_height() / 2};
    // Slide along the row onto the submenu.
    move({others.x + others.w - 4, first_entry[1]});
    move(first_entry);
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_EQ(graph->nodes.size(), 2u);
    g::Node* added = graph->nodes[1];
    EXPECT_EQ(added->info, &sink->base);
    ASSERT_EQ(added->inputs[0]->links.size(), 1u);
    EXPECT_EQ(added->inputs[0]->links[0], src->outputs[0]);
    // Aligned: the input pin's left edge and vertical centre on the drop point.
    frame();
    const qui::Rect pin = qg::cached_rect(*state, added->inputs[0]);
    EXPECT_EQ(pin.x, p[0]);
    EXPECT_NEAR(pin.y + pin.h / 2, p[1], 1);
    EXPECT_EQ(state->dropped_output_pin, nullptr);
}

TEST_F(Ui_Graph_Popups, AModulatorDroppedOnAParameterStartsFromItsValue) {
    constant->base.label = "Mod: Constant";
    g::Node* target = add({50, 50}, core::type_of<Node_Sink>());
    reinterpret_cast<Node_Sink*>(target)->gain = 0.25;
    g::Input_Pin* pin = g::add_parameter_pin(target, 0);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(relvyn::ui_graph::node_type_fits_pin(&registry, &constant->base, pin));
    EXPECT_FALSE(relvyn::ui_graph::node_type_fits_pin(&registry, &source->base, pin));

    g::Node* c = add({0, 0}, core::type_of<Node_Constant>());
    relvyn::ui_graph::quick_add_modulator(c, pin);
    EXPECT_DOUBLE_EQ(reinterpret_cast<Node_Constant*>(c)->value, 0.25);

    // A type whose label asks for "base" but has no such parameter: nothing is overwritten.
    source->base.label = "Mod: Oscillator";
    g::Node* s = add({0, 0});
    reinterpret_cast<Node_Source*>(s)->level = 0.75;
    relvyn::ui_graph::quick_add_modulator(s, pin);
    EXPECT_DOUBLE_EQ(reinterpret_cast<Node_Source*>(s)->level, 0.75);
    // A pin that is not a parameter pin: nothing.
    g::Node* c2 = add({0, 0}, core::type_of<Node_Constant>());
    relvyn::ui_graph::quick_add_modulator(c2, target->inputs[0]);
    EXPECT_DOUBLE_EQ(reinterpret_cast<Node_Constant*>(c2)->value, 0.0);
}

TEST_F(Ui_Graph_Popups, NodeMenuRowsFollowTheSelection) {
    sink->base.max_instances = 1;
    g::Node* a = add({0, 0}, core::type_of<Node_Sink>());
    g::Node* b = add({0, 200}, core::type_of<Node_Sink>());
    b->disabled = true;
    g::Node* c = add({300, 0});
    g::Note* note = g::add_note(graph, "n");
    note->pos = {300, 300};
    note->size = {80, 80};
    settle();
    auto open_on = [&](std::initializer_list<g::Entity_Ptr> sel) {
        tap(qui::Key::Escape);
        select_only(sel);
        frame();
        select_only(sel);
        open_menu("#node_menu");
        return rows("#node_menu");
    };
    struct Case {
        const char* what;
        std::initializer_list<g::Entity_Ptr> selection;
        i64 rows;
    } cases[] = {
        {"nothing", {}, 3},                                  // cut, copy, delete
        {"one enabled node", {a}, 3 + 4},                    // rename, create-comment, edit-parameters, Select
        {"the disabled node of a limit of 1", {b}, 1 + 7},   // Enable first
        {"a note alone", {note}, 1 + 3},                     // Edit Note
        {"two unlinked nodes", {a, c}, 3 + 1 + 1 + 1 + 2},   // autolink, create-comment, Select, Align, auto-arrange
        {"a node and a note", {c, note}, 3 + 4 + 2},         // single node rows, Align and auto-arrange
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(open_on(k.selection), k.rows);
    }
    ASSERT_TRUE(g::link_pin(&registry, c->outputs[0], a->inputs[0]).ok);
    EXPECT_EQ(open_on({a, c}), 3 + 2 + 1 + 1 + 2);  // and "unlink"

    // Enable with a limit of 1 switches the enabled one off first.
    open_on({b});
    click_at(row_point("#node_menu", 0));
    EXPECT_FALSE(b->disabled);
    EXPECT_TRUE(a->disabled);
    EXPECT_FALSE(open("#node_menu"));
    // A type without a limit offers no "Enable".
    sink->base.max_instances = 0;
    EXPECT_EQ(open_on({a}), 3 + 4);

    // Edit Note hands the note to its editor.
    open_on({note});
    click_at(row_point("#node_menu", 0));
    EXPECT_EQ(state->edit_note, note);
    EXPECT_TRUE(open("Edit Note"));

    // Exporters: "Export" for one, hidden when one selected node is not an exporter.
    sink->base.exporter = true;
    EXPECT_EQ(open_on({a}), 3 + 4 + 1);
    EXPECT_EQ(open_on({a, c}), 3 + 2 + 1 + 1 + 2);
}

TEST_F(Ui_Graph_Popups, EverySelectsAllNodesOfTheTypeAndDropsOtherItems) {
    g::Node* a = add({0, 0}, core::type_of<Node_Sink>());
    g::Node* b = add({0, 200}, core::type_of<Node_Sink>());
    add({300, 0});
    g::Note* note = g::add_note(graph, "n");
    settle();
    select_only({a});
    frame();
    select_only({a});
    ui.ctx().io.mouse_pos = {200, 100};
    open_menu("#node_menu");
    // rename, cut, copy, create-comment, edit-parameters, Select (row 5), delete.
    ASSERT_EQ(rows("#node_menu"), 7);
    const qui::Int2 select_row = row_point("#node_menu", 5);
    move(select_row);
    const qui::Rect menu = seen["#node_menu"].rect;
    const qui::Int2 every{menu.x + menu.w + 40, select_row[1] + 2 * row_height()};
    move({menu.x + menu.w - 4, select_row[1]});
    move({every[0], select_row[1]});
    move(every);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(state->selection.selected.size(), 2u);
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(a)));
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(b)));
    EXPECT_FALSE(state->selection.selected.contains(g::Entity_Ptr(note)));
}

TEST_F(Ui_Graph_Popups, PinMenusLinkUnlinkAndRemoveAndCloseWhenThePinGoes) {
    g::Node* src = add({0, 0});
    g::Node* src2 = add({0, 200});
    g::Node* dst = add({300, 0}, core::type_of<Node_Sink>());
    g::Input_Pin* gain = g::add_parameter_pin(dst, 0);
    ASSERT_NE(gain, nullptr);
    settle();
    // Input pin "In": Link Selected from the selected sources, then Unlink All.
    select_only({src, src2});
    frame();
    select_only({src, src2});
    state->menu_pin = dst->inputs[0];
    open_menu("#input_pin_menu");
    EXPECT_EQ(rows("#input_pin_menu"), 2);  // no "Remove Pin" on a plain input
    click_at(row_point("#input_pin_menu", 0));
    EXPECT_EQ(dst->inputs[0]->links.size(), 2u);
    state->menu_pin = dst->inputs[0];
    open_menu("#input_pin_menu");
    click_at(row_point("#input_pin_menu", 1));
    EXPECT_TRUE(dst->inputs[0]->links.empty());

    // The parameter pin offers "Remove Pin".
    state->menu_pin = gain;
    open_menu("#input_pin_menu");
    ASSERT_EQ(rows("#input_pin_menu"), 3);
    click_at(row_point("#input_pin_menu", 2));
    EXPECT_FALSE(dst->parameter_pins.contains(0));

    // Output pin: Link Selected feeds the selected node's inputs (the singleton one gets the link too).
    select_only({dst});
    frame();
    select_only({dst});
    state->menu_pin = src->outputs[0];
    open_menu("#output_pin_menu");
    click_at(row_point("#output_pin_menu", 0));
    EXPECT_EQ(src->outputs[0]->links.size(), 2u);
    state->menu_pin = src->outputs[0];
    open_menu("#output_pin_menu");
    click_at(row_point("#output_pin_menu", 1));
    EXPECT_TRUE(src->outputs[0]->links.empty());

    // The pin's node is removed while the menu is open: the menu closes and nothing acts on the pin.
    state->menu_pin = src->outputs[0];
    open_menu("#output_pin_menu");
    ASSERT_TRUE(open("#output_pin_menu"));
    std::erase(graph->nodes, src);
    qg::forget_item(*state, g::Entity_Ptr(src));
    g::delete_node(src);
    frame();
    frame();
    EXPECT_FALSE(open("#output_pin_menu"));
}

TEST_F(Ui_Graph_Popups, ColourChooserRecoloursTheSelectedGroupsAndTheGroupMenuSelectsContent) {
    g::Group* a = g::add_group(graph);
    a->pos = {0, 0};
    a->size = {400, 300};
    g::Group* b = g::add_group(graph);
    b->pos = {0, 400};
    b->size = {200, 100};
    g::Node* inside = add({40, 60});
    g::Note* note_inside = g::add_note(graph, "x");
    note_inside->pos = {200, 150};
    note_inside->size = {60, 60};
    g::Node* outside = add({500, 500});
    settle();
    select_only({b});
    state->menu_group = a;
    open_menu("#group_menu");
    ASSERT_EQ(rows("#group_menu"), 5);
    // Rest on "Set Color", slide onto the chooser, click swatch 6 (second row, third column).
    const qui::Int2 color_row = row_point("#group_menu", 2);
    move(color_row);
    const qui::Rect menu = seen["#group_menu"].rect;
    const qui::Style& st = ui.ctx().style;
    const i32 u = qui::resolve_unit(ui.ctx(), qui::Unit(1));
    const i32 d = st.size(qui::Size_Id::Divider);
    const qui::Int2 swatch{menu.x + menu.w + d + 6 * u + 2 * 26 * u + 10 * u, color_row[1] - row_height() / 2 + 6 * u + 26 * u + 10 * u};
    move({menu.x + menu.w - 4, color_row[1]});
    move({swatch[0], color_row[1]});
    move(swatch);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(b->color_idx, 6);  // the selected group
    EXPECT_EQ(a->color_idx, 0);  // the menu's group is not selected
    EXPECT_FALSE(open("#group_menu"));

    // Select Content: the items inside, then the group itself.
    state->menu_group = a;
    open_menu("#group_menu");
    click_at(row_point("#group_menu", 1));
    EXPECT_EQ(state->selection.selected.size(), 3u);
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(inside)));
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(note_inside)));
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(a)));
    EXPECT_FALSE(state->selection.selected.contains(g::Entity_Ptr(outside)));
}

TEST(Ui_Graph_Align, EachModeLinesUpOneEdge) {
    g::Node a, b;
    qg::Graph_Editor_State state;
    state.view_scale = 2.0;
    a.pos = {10, 40};
    b.pos = {100, 20};
    state.rects[&a] = {0, 0, 200, 60};  // 100 x 30 graph units
    state.rects[&b] = {0, 0, 100, 40};  // 50 x 20
    g::Node* nodes[] = {&a, &b};
    using relvyn::ui_graph::Align_Mode;
    struct Case {
        Align_Mode mode;
        std::array<f64, 2> a, b;
    } cases[] = {
        {Align_Mode::Top, {10, 20}, {100, 20}},
        {Align_Mode::Left, {10, 40}, {10, 20}},
        {Align_Mode::Right, {50, 40}, {100, 20}},  // right edges at 150
        {Align_Mode::Bottom, {10, 40}, {100, 50}},  // bottom edges at 70
    };
    for (const Case& c : cases) {
        a.pos = {10, 40};
        b.pos = {100, 20};
        relvyn::ui_graph::align_nodes(state, nodes, c.mode);
        EXPECT_EQ(a.pos, c.a) << int(c.mode);
        EXPECT_EQ(b.pos, c.b) << int(c.mode);
    }
    // The rule starts from +/-1,000,000, so a node beyond those bounds moves even alone.
    a.pos = {-5000000, 3000000};
    relvyn::ui_graph::align_nodes(state, std::span<g::Node* const>(nodes, 1), Align_Mode::Right);
    EXPECT_EQ(a.pos, (std::array<f64, 2>{-1000100, 3000000}));  // the rule starts from -1,000,000
    relvyn::ui_graph::align_nodes(state, std::span<g::Node* const>(nodes, 1), Align_Mode::Top);
    EXPECT_EQ(a.pos[1], 1000000);  // the rule starts from 1,000,000
}

TEST(Ui_Graph_Editors, NoteEditorRectAndCommentTrim) {
    EXPECT_EQ(relvyn::ui_graph::note_editor_rect({500, 400}, 1.0), (qui::Rect{500 - 224, 400 - 199, 450, 400}));
    // 562.5 rounds away from zero to 563; (1 - 563) / 2 = -281.
    EXPECT_EQ(relvyn::ui_graph::note_editor_rect({500, 400}, 1.25), (qui::Rect{500 - 281, 400 - 249, 563, 500}));
    EXPECT_EQ(relvyn::ui_graph::trim_comment("  hi there \t\n"), "hi there");
    EXPECT_EQ(relvyn::ui_graph::trim_comment("\u3000\u00a0x\u2003"), "x");
    EXPECT_EQ(relvyn::ui_graph::trim_comment(" \u200b "), "");
    EXPECT_EQ(relvyn::ui_graph::trim_comment(""), "");
}

TEST_F(Ui_Graph_Popups, CommentEditorCommitsTrimmedTextOnReturnCheckButtonAndOutsideClick) {
    g::Group* a = g::add_group(graph);
    a->pos = {50, 200};
    a->size = {300, 150};
    a->comment = "old";
    g::Group* b = g::add_group(graph);
    b->pos = {400, 200};
    b->size = {200, 100};
    settle();
    // "Set Comment Text" opens the editor with the comment and the focus.
    state->menu_group = a;
    open_menu("#group_menu");
    click_at(row_point("#group_menu", 0));
    ASSERT_TRUE(open("#set_group_comment"));
    EXPECT_TRUE(open("#submit_buttons"));
    EXPECT_EQ(state->group_comment_text, "old");
    // Above the group when there is room.
    EXPECT_LT(seen["#set_group_comment"].rect.y, qg::cached_rect(*state, a).y);
    ui.tap(qui::Key::Backspace);  // the whole text is selected on binding
    frame();
    type_and_frame("  new text  ");
    ui.key_press(qui::Key::Return);
    frame();
    ui.key_release(qui::Key::Return);
    frame();
    EXPECT_EQ(a->comment, "new text");
    EXPECT_FALSE(open("#set_group_comment"));
    EXPECT_FALSE(open("#submit_buttons"));

    // The check button commits.
    state->menu_group = a;
    state->rename_group_requested = true;
    frame();
    frame();
    type_and_frame(" by button");
    const qui::Rect buttons = seen["#submit_buttons"].rect;
    ASSERT_TRUE(open("#submit_buttons"));
    click_at({buttons.x + buttons.w / 2, buttons.y + buttons.h / 2});
    EXPECT_EQ(a->comment, "by button");

    // A press on another group's header while editing: the text still goes to the group it was opened for.
    state->menu_group = a;
    state->rename_group_requested = true;
    frame();
    frame();
    type_and_frame("for a");
    const qui::Rect hb = qg::cached_rect(*state, b);
    click_at({hb.x + 30, hb.y + 4});
    EXPECT_EQ(a->comment, "for a");
    EXPECT_EQ(b->comment, "Comment 2");
    EXPECT_FALSE(open("#set_group_comment"));
}

TEST_F(Ui_Graph_Popups, CommentBubbleSitsAboveOrBelowTheGroup) {
    g::Group* low = g::add_group(graph);
    low->pos = {50, 300};
    low->size = {300, 100};
    low->comment = "low group";
    g::Group* top = g::add_group(graph);
    top->pos = {400, 0};
    top->size = {300, 100};
    top->comment = "top group";
    settle();
    for (g::Group* gr : {low, top}) {
        const qui::Rect r = qg::cached_rect(*state, gr);
        move({r.x + 40, r.y + 4});
        frame();
        ASSERT_EQ(state->hovered_group, gr);
        ASSERT_TRUE(open("#group_comment"));
        const qui::Rect bubble = seen["#group_comment"].rect;
        if (gr == low) EXPECT_LT(bubble.y + bubble.h, r.y + 1);
        else EXPECT_GT(bubble.y, r.y);
    }
}

TEST_F(Ui_Graph_Popups, NoteEditorChangesTheNoteWithEveryKeystrokeAndGoesWithItsNote) {
    g::Note* note = g::add_note(graph, "abc");
    note->pos = {100, 100};
    note->size = {80, 80};
    settle();
    move({400, 300});
    state->edit_note = note;
    state->edit_note_requested = true;
    frame();
    ASSERT_TRUE(open("Edit Note"));
    EXPECT_EQ(seen["Edit Note"].rect, relvyn::ui_graph::note_editor_rect({400, 300}, 1.0));
    EXPECT_FALSE(state->edit_note_requested);
    frame();  // the box binds the note's text, all of it selected
    ui.type("d");
    frame();
    EXPECT_EQ(note->text, "d");  // changed in the frame of the keystroke
    ui.type("e");
    frame();
    EXPECT_EQ(note->text, "de");
    // The note is deleted: the editor is no longer drawn and the pointer is dropped.
    qg::forget_item(*state, g::Entity_Ptr(note));
    g::remove_note(graph, note);
    frame();
    EXPECT_EQ(state->edit_note, nullptr);
}

}  // namespace

#include "relvyn/nodes/registration.h"
#include "relvyn/ui/nodes.h"

namespace {

// The search over the application's own node types and catalogue.
class Ui_Graph_Search_Real : public Ui_Graph_Real_Types {
protected:
    void frame(bool open_menu = false) {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            if (open_menu && state) {
                qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
                relvyn::ui_graph::open_empty_space_menu(ctx, *state);
                qui::pop_id(ctx);
            }
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
            qui::push_id_raw(ctx, qui::get_id(ctx, "#node_graph"));
            qui::Window* w = qui::get_window(ctx, "#empty_space_menu", qui::Widget_Opt::Closed);
            menu_open = w && w->open;
            menu_rows = w && w->open ? w->rect.h / ctx.style.size(qui::Size_Id::Menu_Item_Height) : 0;
            qui::pop_id(ctx);
        });
    }
    void tap(qui::Key k) {
        ui.key_press(k);
        frame();
        ui.key_release(k);
        frame();
    }

    test_support::Ui_Harness ui;
    qui::Rect canvas{0, 0, 800, 600};
    qg::Graph_Editor_State* state = nullptr;
    bool menu_open = false;
    i64 menu_rows = 0;
};

TEST_F(Ui_Graph_Search_Real, TwoWordsFindTheConstantAndTheEleventhMatchIsAddedByReturn) {
    std::vector<std::string> labels;
    for (const auto& m : relvyn::ui_graph::node_search_results(registry, graph, "mod con"))
        labels.push_back(m.info->label);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Mod: Constant"), labels.end());
    for (const std::string& l : labels) EXPECT_EQ(l.rfind("Mod: ", 0), 0u) << l;

    const auto matches = relvyn::ui_graph::node_search_results(registry, graph, "mask");
    ASSERT_GE(matches.size(), 11u);
    ui.move(300, 200);
    frame();
    frame(true);
    frame();
    ui.type("mask");
    frame();
    frame();
    ASSERT_TRUE(menu_open);
    EXPECT_EQ(menu_rows, 4 + 1 + 10);  // ten rows drawn however many match
    for (int i = 0; i < 10; ++i) tap(qui::Key::Down);
    EXPECT_EQ(state->search_highlight, 10);
    ui.key_press(qui::Key::Return);
    frame();
    ui.key_release(qui::Key::Return);
    frame();
    ASSERT_EQ(graph->nodes.size(), 1u);
    EXPECT_EQ(graph->nodes[0]->info, matches[10].info);
    EXPECT_FALSE(menu_open);

    // The catalogue: every category of two or more types is a submenu row, the others plain entries.
    frame(true);
    frame();
    frame();
    EXPECT_EQ(menu_rows, 4 + 1 + i64(relvyn::node_ui_registry.categories.size()));
}

}  // namespace

// On a slow machine a quick right click is taken whole by one frame (press and release together), in
// which the menu it opens claims the pointer's window: the canvas still takes the release's point for the
// new node and becomes the panel the shortcuts go to.
TEST_F(Ui_Graph_Popups, AQuickRightClickTakenInOneFrameAddsTheNodeWhereTheMenuOpened) {
    ui.queued_input = true;
    settle();
    click_at({120, 90});  // an earlier release elsewhere on the canvas
    ui.ctx().io.shortcuts.active_panel = nullptr;
    const qui::Int2 p{300, 250};
    move(p);
    ui.press(qui::Mouse_Button::Right);
    ui.release(qui::Mouse_Button::Right);
    frame();
    ASSERT_TRUE(ui.ctx().io.queued_input.empty()) << "the click was not taken in one frame";
    ASSERT_TRUE(open("#empty_space_menu"));
    EXPECT_EQ(ui.ctx().io.shortcuts.active_panel, qui::get_panel_by_id(ui.ctx(), ui.id("#node_graph")));
    frame();
    type_and_frame("so");
    ui.tap(qui::Key::Return);
    frame();
    frame();
    ASSERT_EQ(graph->nodes.size(), 1u);
    const qui::Rect placed = qg::cached_rect(*state, graph->nodes[0]);
    EXPECT_EQ(placed.x, p[0]);
    EXPECT_EQ(placed.y, p[1]);
}

// Opened by its key ("open-node-menu") away from the last release on the canvas, the menu still adds its
// node where it opened.
TEST_F(Ui_Graph_Popups, TheMenuOpenedByItsKeyAddsItsNodeWhereItOpened) {
    settle();
    click_at({120, 90});
    const qui::Int2 p{400, 300};
    move(p);
    qui::perform_shortcut(ui.ctx(), "open-node-menu");
    frame();
    ASSERT_TRUE(open("#empty_space_menu"));
    frame();
    type_and_frame("so");
    tap(qui::Key::Return);
    frame();
    ASSERT_EQ(graph->nodes.size(), 1u);
    const qui::Rect placed = qg::cached_rect(*state, graph->nodes[0]);
    EXPECT_EQ(placed.x, p[0]);
    EXPECT_EQ(placed.y, p[1]);
}

// Letters typed right after the right click, before any frame has drawn the menu it opens, are the
// search the user meant: they reach the menu's search box, not the canvas's shortcuts.
TEST_F(Ui_Graph_Popups, KeysTypedRightAfterTheRightClickGoToTheMenusSearchBox) {
    ui.queued_input = true;
    settle();
    const qui::Int2 p{300, 250};
    move(p);
    ui.press(qui::Mouse_Button::Right);
    ui.release(qui::Mouse_Button::Right);
    for (const auto& [key, text] : {std::pair{qui::Key::S, "s"}, std::pair{qui::Key::O, "o"}}) {
        ui.key_press(key);
        ui.type(text);
        ui.key_release(key);
    }
    ui.key_press(qui::Key::Return);
    ui.key_release(qui::Key::Return);
    for (int i = 0; i < 6; ++i) frame();
    ASSERT_TRUE(ui.ctx().io.queued_input.empty());
    EXPECT_EQ(state->add_node_search, "so");
    ASSERT_EQ(graph->nodes.size(), 1u);
    EXPECT_EQ(graph->nodes[0]->info, &source->base);
    const qui::Rect placed = qg::cached_rect(*state, graph->nodes[0]);
    EXPECT_EQ(placed.x, p[0]);
    EXPECT_EQ(placed.y, p[1]);
    EXPECT_FALSE(open("#empty_space_menu"));
}

// A link dragged in one go on a slow machine: the frames take the press, then the whole way to the
// other pin (the drag begins in that frame), then the release. The link is made whichever of the two
// nodes is drawn first, from an output to an input and from an input to an output.
TEST_F(Ui_Graph_Popups, ALinkDraggedWithinOneFrameIsMadeAtTheRelease) {
    ui.queued_input = true;
    struct Case {
        const char* what;
        bool from_output;
        i32 source_z, sink_z;  // the higher is drawn later
    } cases[] = {
        {"output to an input drawn before it", true, 5, 0},
        {"output to an input drawn after it", true, 0, 5},
        {"input to an output drawn before it", false, 0, 5},
        {"input to an output drawn after it", false, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!graph->nodes.empty()) g::remove_node(graph, graph->nodes.back());
        g::Node* sink_node = add({300, 50}, core::type_of<Node_Sink>());
        g::Node* source_node = add({50, 50});
        source_node->z_index = c.source_z;
        sink_node->z_index = c.sink_z;
        settle();
        const qui::Int2 out = centre_of(source_node->outputs[0]), in = centre_of(sink_node->inputs[0]);
        const qui::Int2 from = c.from_output ? out : in, to = c.from_output ? in : out;
        move(from);
        ui.press();
        for (int i = 1; i <= 4; ++i) ui.move(from[0] + (to[0] - from[0]) * i / 4, from[1] + (to[1] - from[1]) * i / 4);
        ui.release();
        for (int i = 0; i < 4; ++i) frame();
        ASSERT_TRUE(ui.ctx().io.queued_input.empty());
        ASSERT_EQ(sink_node->inputs[0]->links.size(), 1u);
        EXPECT_EQ(sink_node->inputs[0]->links[0], source_node->outputs[0]);
        EXPECT_EQ(source_node->outputs[0]->links.size(), 1u);
        EXPECT_FALSE(open("#dropped_output_pin_menu"));
        EXPECT_FALSE(open("#dropped_input_pin_menu"));
    }
}

// Paste and duplicate by their keys put the items where the pointer was when the key was pressed, also
// when the pointer moved on before the frame that takes the key.
TEST_F(Ui_Graph_Popups, PasteAndDuplicateByKeyLandWhereTheKeyWasPressed) {
    qui::add_shortcut(&ui.ctx().io.shortcuts, "ctrl+v", "paste");
    qui::add_shortcut(&ui.ctx().io.shortcuts, "ctrl+d", "duplicate");
    g::Node* n = add({100, 100});
    settle();
    ui.queued_input = true;
    click_at(empty_point());  // the canvas takes the shortcuts
    struct Case {
        const char* command;
        qui::Key key;
        qui::Int2 at;
    } cases[] = {{"paste", qui::Key::V, {300, 300}}, {"duplicate", qui::Key::D, {420, 200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        select_only({g::Entity_Ptr(n)});
        qui::perform_shortcut(ui.ctx(), "copy");
        frame();
        ASSERT_FALSE(board.empty());
        const usize before = graph->nodes.size();
        move(c.at);
        ui.key_press(qui::Key::Left_Ctrl);
        ui.key_press(c.key);
        ui.key_release(c.key);
        ui.key_release(qui::Key::Left_Ctrl);
        ui.move(600, 120);  // on before the next frame
        for (int i = 0; i < 4; ++i) frame();
        ASSERT_EQ(graph->nodes.size(), before + 1);
        const qui::Rect placed = qg::cached_rect(*state, graph->nodes.back());
        EXPECT_EQ(placed.x, c.at[0]);
        EXPECT_EQ(placed.y, c.at[1]);
    }
}
