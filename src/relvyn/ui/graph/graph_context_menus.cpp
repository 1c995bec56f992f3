// The graph editor's context menus (group, input pin, output pin, node) with the colour chooser and the
// align rule, the group comment bubble and the comment and note editors.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/context.h"
#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/common/utf8.h"
#include "qui/draw.h"
#include "qui/graph/links.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace qg = qui::graph;
namespace g = ::graph;
using qui::Rect;
using qui::Widget_Opt;

namespace {

constexpr qui::Widget_Opts ROW_OPTS{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
constexpr i32 TOP_Z_INDEX = 16777215;

// True only when the row is chosen, so the caller acts on it right there. command_row is for
// entries whose work belongs to a named command.
bool row(qui::Context& ctx, std::string_view label, std::string_view icon = {}) {
    return qui::menu_item(ctx, label, {}, icon, ROW_OPTS).has(qui::Widget_Result::Submit);
}

// The names are the ones run_commands tests, so the work is written once, there. Without a label
// of its own the row shows the command's.
void command_row(qui::Context& ctx, std::string_view command, std::string_view label = {}, std::string_view icon = {}) {
    const std::string shown = label.empty() ? qui::get_command_label(ctx, command) : std::string(label);
    qui::menu_item_command(ctx, command, shown, icon, ROW_OPTS);
}

// Between a begin and its end call the top of the stack is the window being built, which is how
// the menus and the comment editor close themselves.
qui::Window* current_window(qui::Context& ctx) { return ctx.window_stack.empty() ? nullptr : ctx.window_stack.back(); }

// The window of the name, made closed when it does not exist yet.
qui::Window* closed_window(qui::Context& ctx, std::string_view name) {
    // An existing window comes back as it is, open or closed. Only one made here is forced shut,
    // so a caller that wants it open or shut must set that itself.
    if (qui::Window* w = qui::get_window(ctx, name, Widget_Opt::Closed)) return w;
    qui::Window* w = qui::get_window(ctx, name);
    w->open = false;
    return w;
}

// The parameter index whose pin this is, or -1.
i64 parameter_of_pin(const g::Input_Pin* pin) {
    if (!pin || !pin->parent) return -1;
    for (const auto& [index, p] : pin->parent->parameter_pins)
        if (p == pin) return index;
    return -1;
}

template <class T>
bool contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Replaces the selection. Comments and notes selected before are dropped as well.
void select_only(qg::Graph_Editor_State& state, std::span<g::Node* const> nodes) {
    state.selection.selected.clear();
    for (g::Node* n : nodes) qui::select(state.selection, g::Entity_Ptr(n));
}

// The colour grid of "Set Color": ten swatches, the colour of `menu_group` checked; a click recolours the
// selected groups.
void color_chooser(qui::Context& ctx, qg::Graph_Editor_State& state) {
    // The two sizes and the layout pushed here are popped in reverse order at the end, so the loop
    // must not be left early.
    qui::push_size(ctx, qui::Size_Id::Spacing_X, qui::Unit(6));
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(6));
    qui::layout_row(ctx, {qui::Unit(110)}, {qui::Unit(85)}, true);
    const Rect cell = qui::layout_next(ctx);
    const i32 inset = qui::resolve_unit(ctx, qui::Unit(6));
    // At scale 1 the cell is 110 wide, and an inset of 6 on both sides leaves 98: exactly four
    // swatches of 20 with three gaps of 6. Ten swatches then take three rows, 72 high, within the
    // 73 that remain.
    qui::push_layout(ctx, {cell.x + inset, cell.y + inset, cell.w - 2 * inset, cell.h - 2 * inset}, {0, 0});
    qui::layout_row(ctx, {qui::Unit(20), qui::Unit(20), qui::Unit(20), qui::Unit(20)}, {qui::Unit(20)}, true);
    // Without a group the mark is -1, which matches no swatch.
    const i64 marked = state.menu_group ? state.menu_group->color_idx : -1;
    for (i64 k = 0; k < i64(qg::GROUP_COLORS.size()); ++k) {
        // All swatches share one widget name, so the index is pushed into the id to tell them
        // apart.
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &k, sizeof(k)));
        const qui::Begin_Widget_Result w = qui::begin_widget(ctx, "#color_selector", Widget_Opt::Hand_Cursor);
        const Rect r = w.rect;
        qui::draw_widget_rect(ctx, r, qg::group_color(ctx.style, k));
        qui::draw_control_frame(ctx, w.id, r);
        qui::draw_box(ctx, r, ctx.style.color(qui::Color_Id::Dimmer));
        if (ctx.hover_id == w.id) qui::draw_box(ctx, r, ctx.style.color(qui::Color_Id::Text_Dim));
        if (marked == k) qui::draw_icon(ctx, r, "check_button", qui::Color{255, 255, 255, 255});
        if (w.result.has(qui::Widget_Result::Click)) {
            qui::close_popups(ctx);
            // The index is stored and not the colour itself; group_color looks the colour up in
            // the style. The change goes to all selected groups, not just the one the menu was
            // opened on.
            for (g::Group* group : qg::get_selected_items_of_type<g::Group>(state)) group->color_idx = k;
        }
        qui::pop_id(ctx);
    }
    qui::pop_layout(ctx);
    qui::pop_size(ctx);
    qui::pop_size(ctx);
}

void group_menu(qui::Context& ctx, qg::Graph_Editor_State& state) {
    const bool begun = qui::begin_popup(ctx, "#group_menu");
    // A popup that did not begin must not be ended. Past this point each way out goes through
    // end_popup.
    if (!begun) return;
    g::Group* group = state.menu_group;
    if (!group) {
        // The group went (deleted or cut) while its menu was open.
        if (qui::Window* w = current_window(ctx)) w->open = false;
        qui::end_popup(ctx, begun);
        return;
    }
    // Only raises the request, the same one frame_tail raises for a new group.
    if (row(ctx, "Set Comment Text")) state.rename_group_requested = true;
    if (row(ctx, "Select Content") && state.graph) {
        const auto nodes = qg::get_items_in_group<g::Node>(state.graph->nodes, state, group);
        const auto groups = qg::get_items_in_group<g::Group>(state.graph->groups, state, group);
        const auto notes = qg::get_items_in_group<g::Note>(state.graph->notes, state, group);
        // The content has been collected by now, so the old selection can go. The group itself
        // joins its content below, so a delete that follows takes the frame along with what is in
        // it.
        state.selection.selected.clear();
        for (g::Node* n : nodes) qui::select(state.selection, g::Entity_Ptr(n));
        for (g::Group* gr : groups) qui::select(state.selection, g::Entity_Ptr(gr));
        for (g::Note* nt : notes) qui::select(state.selection, g::Entity_Ptr(nt));
        qui::select(state.selection, g::Entity_Ptr(group));
    }
    if (qui::submenu_item(ctx, "Set Color")) {
        // The submenu is a popup of its own, open only when submenu_item returned true. It needs
        // its own end_popup besides the one that closes the outer menu.
        color_chooser(ctx, state);
        qui::end_popup(ctx, true);
    }
    command_row(ctx, "auto-arrange");
    command_row(ctx, "delete");
    qui::end_popup(ctx, begun);
}

// Serves both pin menus. `input` chooses the popup's name and also which side menu_pin must have,
// so a pin of the other direction counts as gone.
void pin_menu(qui::Context& ctx, qg::Graph_Editor_State& state, bool input) {
    const bool begun = qui::begin_popup(ctx, input ? "#input_pin_menu" : "#output_pin_menu");
    if (!begun) return;
    const g::Any_Pin_Ptr pin = state.menu_pin;
    const bool live = input ? pin.input() != nullptr : pin.output() != nullptr;
    if (!live || !state.graph) {
        // The pin was removed (its node deleted, the pin taken away) while the menu was open.
        if (qui::Window* w = current_window(ctx)) w->open = false;
        qui::end_popup(ctx, begun);
        return;
    }
    g::Registry* registry = state.graph->registry;
    if (row(ctx, "Link Selected")) {
        const auto nodes = qg::get_selected_items_of_type<g::Node>(state);
        qg::link_pin_to_nodes(registry, pin, nodes);
    }
    if (row(ctx, "Unlink All")) {
        // Links go from the last to the first, and the list is read afresh each time round because
        // unlink_pin shortens it. The loop ends when the list is empty, so it relies on each call
        // really removing a link.
        if (g::Input_Pin* in = pin.input()) {
            while (!in->links.empty()) g::unlink_pin(in->inputs()[in->links.size() - 1], in);
        } else if (g::Output_Pin* out = pin.output()) {
            while (!out->links.empty()) g::unlink_pin(out, out->outputs()[out->links.size() - 1]);
        }
    }
    if (g::Input_Pin* in = pin.input()) {
        const i64 parameter = parameter_of_pin(in);
        // Only a pin that stands for a parameter can be removed. Index 0 is a valid parameter,
        // hence the comparison with zero and the -1 for all other pins.
        if (parameter >= 0 && row(ctx, "Remove Pin")) {
            // Cleared before the pin goes, so menu_pin is not left pointing at a removed pin. The
            // next frame then finds no live pin and closes the menu.
            state.menu_pin = {};
            g::remove_parameter_pin(in->parent, parameter);
        }
    }
    qui::end_popup(ctx, begun);
}

// Which rows appear depends on the selection, read once at the top. Several rows also look at
// selection_size, which counts comments and notes as well as nodes.
void node_menu(qui::Context& ctx, qg::Graph_Editor_State& state) {
    const bool begun = qui::begin_popup(ctx, "#node_menu");
    if (!begun) return;
    qui::layout_row(ctx, {qui::Unit(180)}, {qui::Unit(qui::Size_Id::Menu_Item_Height)}, true);
    const auto nodes = qg::get_selected_items_of_type<g::Node>(state);
    const auto groups = qg::get_selected_items_of_type<g::Group>(state);
    const auto notes = qg::get_selected_items_of_type<g::Note>(state);
    const usize selection_size = state.selection.selected.size();
    g::Node* single = nodes.size() == 1 ? nodes[0] : nullptr;

    // 1. A disabled node can be enabled while its type has room for one more.
    if (single && single->disabled && single->info && state.graph) {
        const i64 m = single->info->max_instances;
        i64 n = 0;
        for (const g::Node* other : state.graph->nodes)
            if (other->info && other->info->type == single->info->type && !other->disabled) ++n;
        // With a limit of 3 and two enabled nodes of the type the row appears; with three it does
        // not. A limit of 1 always offers it, because enabling then means taking the place of the
        // other. A limit of 0 or less never does.
        if (m > 0 && (n < m || m == 1) && row(ctx, "Enable")) {
            if (m == 1)
                for (g::Node* other : state.graph->nodes)
                    if (other->info && other->info->type == single->info->type) other->disabled = true;
            // Has to follow the loop, which disables every node of the type, this one included.
            single->disabled = false;
        }
    }
    // 2. A lone note can be edited.
    if (notes.size() == 1 && selection_size == 1 && row(ctx, "Edit Note")) {
        state.edit_note = notes[0];
        state.edit_note_requested = true;
    }
    // 3., 4.
    if (single) command_row(ctx, "rename");
    command_row(ctx, "cut");
    command_row(ctx, "copy");
    // 5. Two nodes or more can be linked or unlinked.
    if (nodes.size() >= 2) {
        command_row(ctx, "autolink");
        if (are_any_nodes_directly_linked(nodes)) command_row(ctx, "unlink");
    }
    // 6., 7.
    if (!nodes.empty() || groups.size() >= 2) command_row(ctx, "create-comment");
    if (single) command_row(ctx, "edit-parameters");
    // 8. The Select submenu.
    if (!nodes.empty() && qui::submenu_item(ctx, "Select")) {
        // The submenu is a new popup, so the row layout is set again for it.
        qui::layout_row(ctx, {qui::Unit(180)}, {qui::Unit(qui::Size_Id::Menu_Item_Height)}, true);
        command_row(ctx, "select-upstream", "Upstream", "select_upstream");
        command_row(ctx, "select-downstream", "Downstream", "select_downstream");
        if (single && single->info && state.graph &&
            row(ctx, fmt::format("Every {}", single->info->label), "select_multiple")) {
            // Nodes match by type and not by label, and the node the menu is for is among them.
            std::vector<g::Node*> same;
            for (g::Node* n : state.graph->nodes)
                if (n->info && n->info->type == single->info->type) same.push_back(n);
            // `nodes` still holds the selection from the top of the function, so the remaining
            // rows of this frame are built for the old one.
            select_only(state, same);
        }
        qui::end_popup(ctx, true);
    }
    // 9., 10.
    if (selection_size >= 2) {
        if (qui::submenu_item(ctx, "Align")) {
            struct Entry {
                const char* label;
                const char* icon;
                Align_Mode mode;
            };
            static constexpr Entry entries[] = {{"Top", "align_top", Align_Mode::Top},
                                                {"Left", "align_left", Align_Mode::Left},
                                                {"Right", "align_right", Align_Mode::Right},
                                                {"Bottom", "align_bottom", Align_Mode::Bottom}};
            for (const Entry& e : entries)
                if (row(ctx, e.label, e.icon)) align_nodes(state, nodes, e.mode);
            qui::end_popup(ctx, true);
        }
        command_row(ctx, "auto-arrange");
    }
    // 11. Export, when every node selected exports.
    const bool exporters =
        !nodes.empty() && std::all_of(nodes.begin(), nodes.end(), [](const g::Node* n) { return n->info && n->info->exporter; });
    // The condition is the one run_commands applies to export-selected, so the row is not offered
    // where the command would do nothing.
    if (exporters) command_row(ctx, "export-selected", nodes.size() == 1 ? "Export" : "Export Selected");
    // 12. Delete.
    command_row(ctx, "delete");
    qui::end_popup(ctx, begun);
}

// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text) {
    // Works on decoded runes, since a white space character may take several bytes. Both loops
    // advance by the decoded size, so they rely on it being above zero for non-empty text.
    usize start = 0;
    while (start < text.size()) {
        const qui::common::Decoded_Rune d = qui::common::decode_rune(text.substr(start));
        if (!qui::common::is_white_space(d.rune)) break;
        start += usize(d.size);
    }
    // `end` is the byte after the last rune that is not white space. Two spaces, then "a b", then
    // a space: start is 2, end moves to 3 after the a and to 5 after the b, and the result is "a
    // b" with its inner space. Text of white space alone leaves end equal to start and gives an
    // empty string.
    usize end = start;
    for (usize i = start; i < text.size();) {
        const qui::common::Decoded_Rune d = qui::common::decode_rune(text.substr(i));
        i += usize(d.size);
        if (!qui::common::is_white_space(d.rune)) end = i;
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace

std::string trim_comment(std::string_view text) { return trim_white_space(text); }

// Looks at one step only: if A feeds B and B feeds C, then A and C alone give false. A node linked
// to itself counts as linked.
bool are_any_nodes_directly_linked(std::span<g::Node* const> nodes) {
    std::unordered_set<const g::Node*> set(nodes.begin(), nodes.end());
    for (const g::Node* n : nodes) {
        for (const g::Input_Pin* in : n->inputs)
            for (const g::Pin* other : in->links)
                if (set.contains(other->parent)) return true;
        for (const g::Output_Pin* out : n->outputs)
            for (const g::Pin* other : out->links)
                if (set.contains(other->parent)) return true;
    }
    return false;
}

// Moves nodes along one axis so that one edge lines up with the outermost of them. Positions are
// graph units and cached rects scaled pixels, so sizes are divided by the scale. Top and Left need
// no sizes, because the position already is that corner.
void align_nodes(qg::Graph_Editor_State& state, std::span<g::Node* const> nodes, Align_Mode mode) {
    const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
    auto size = [&](const g::Node* n) {
        const Rect r = qg::cached_rect(state, n);
        return std::array<f64, 2>{f64(r.w) / s, f64(r.h) / s};
    };
    switch (mode) {
    case Align_Mode::Top: {
        // The starting values here and below take positions to lie within a million units of zero.
        // An empty list moves nothing.
        f64 t = 1000000;
        for (const g::Node* n : nodes) t = std::min(t, n->pos[1]);
        for (g::Node* n : nodes) n->pos[1] = t;
        break;
    }
    case Align_Mode::Left: {
        f64 l = 1000000;
        for (const g::Node* n : nodes) l = std::min(l, n->pos[0]);
        for (g::Node* n : nodes) n->pos[0] = l;
        break;
    }
    case Align_Mode::Right: {
        // Nodes at 0 with width 100 and at 50 with width 200 give a right edge of 250, so they
        // move to 150 and 50. Bottom does the same on the other axis.
        f64 r = -1000000;
        for (const g::Node* n : nodes) r = std::max(r, n->pos[0] + size(n)[0]);
        for (g::Node* n : nodes) n->pos[0] = r - size(n)[0];
        break;
    }
    case Align_Mode::Bottom: {
        f64 b = -1000000;
        for (const g::Node* n : nodes) b = std::max(b, n->pos[1] + size(n)[1]);
        for (g::Node* n : nodes) n->pos[1] = b - size(n)[1];
        break;
    }
    }
}

// Opens a menu first and builds the menus afterwards, so one opened here can already be built in
// the same call.
void context_menus(qui::Context& ctx, qg::Graph_Editor_State& state) {
    const qui::Io& io = ctx.io;
    // The top of the clip stack is taken as the canvas, so this must be called while the canvas's
    // clip rect is still pushed.
    const bool over_canvas = !ctx.clip_stack.empty() && qui::mouse_over(ctx, ctx.clip_stack.back());
    // 1. A release of the right button alone over the canvas, not while a group or note is being placed.
    if (io.mouse_released == qui::Mouse_Buttons{qui::Mouse_Button::Right} && over_canvas && !state.create_item_active) {
        // The order decides when several hold: a pressed group wins over a pin, and a pin over
        // whatever is hovered. With nothing hovered it is the empty space menu; any other hovered
        // widget gets the node menu.
        if (state.pressed_group) qui::open_popup(ctx, "#group_menu");
        else if (state.input_pin_clicked) qui::open_popup(ctx, "#input_pin_menu");
        else if (state.output_pin_clicked) qui::open_popup(ctx, "#output_pin_menu");
        else if (ctx.hover_id == 0) open_empty_space_menu(ctx, state);
        else qui::open_popup(ctx, "#node_menu");
    }
    // 2. The open-node-menu command opens the empty space menu.
    if (over_canvas && qui::was_command_performed(ctx, "open-node-menu")) open_empty_space_menu(ctx, state);
    // 3. The menus themselves.
    group_menu(ctx, state);
    // Both are called each time; each returns at once unless its own popup is open.
    pin_menu(ctx, state, true);
    pin_menu(ctx, state, false);
    node_menu(ctx, state);
}

void open_comment_editor(qui::Context& ctx, qg::Graph_Editor_State& state) {
    closed_window(ctx, "#set_group_comment")->open = true;
    // The group is remembered apart from menu_group, which can change while the editor is open.
    // Its comment is copied into a buffer, so typing does not touch the group until
    // group_comment_editor commits.
    state.comment_group = state.menu_group;
    state.group_comment_text = state.menu_group ? state.menu_group->comment : std::string();
}

void group_comment_bubble(qui::Context& ctx, qg::Graph_Editor_State& state, Rect canvas) {
    if (!state.hovered_group) return;
    // Asked before the window begins, because the answer sets its width and the side of its tail:
    // a bubble below the group has the tail at its top.
    const qg::Comment_Window_Place place =
        qg::place_group_comment_window(ctx, state, canvas, "#group_comment", state.hovered_group, true);
    qui::push_color(ctx, qui::Color_Id::Background, ctx.style.color(qui::Color_Id::Background3));
    const qui::Widget_Opts opts = qui::Widget_Opts{Widget_Opt::No_Title, Widget_Opt::Size_To_Content,
                                                   Widget_Opt::No_Content_Padding, Widget_Opt::No_Shadow} |
                                  qui::Widget_Opts(place.below ? Widget_Opt::Tail_Top : Widget_Opt::Tail_Bottom);
    if (qui::begin_window(ctx, "#group_comment", {}, opts)) {
        const qui::Unit w[1] = {qui::Unit(-place.width)};
        const qui::Unit h[1] = {qui::Unit(qui::Size_Id::Height)};
        qui::layout_row(ctx, w, h, true);
        const Rect cell = qui::layout_next(ctx);
        const i32 px = ctx.style.size(qui::Size_Id::Padding_X), py = ctx.style.size(qui::Size_Id::Padding_Y);
        // The window is opened without content padding, so the padding is put in by hand around
        // the text.
        qui::push_layout(ctx, {cell.x + px, cell.y + py, cell.w - 2 * px, cell.h - 2 * py}, {0, 0});
        qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(1), qui::Unit(1)}, true);
        qui::label_wrapped(ctx, state.hovered_group->comment);
        qui::pop_layout(ctx);
        qui::end_window(ctx);
    }
    // Outside the window's block, since the colour was pushed whether or not the window began.
    qui::pop_color(ctx);
}

// Several events can end an edit: the confirm button, a submit in the textbox, the textbox losing
// the active state, and a closing by the toolkit. Each only sets `commit`; the text is written in
// one place near the end.
void group_comment_editor(qui::Context& ctx, qg::Graph_Editor_State& state, Rect canvas) {
    const std::string_view editor_name = "#set_group_comment";
    // The editor belongs to the group it was opened for, whatever group was pressed since.
    g::Group* group = state.comment_group;
    // The group may have been freed since the editor opened, so its pointer is first looked up in
    // the graph's list and is followed only when found there.
    const bool live = group && state.graph &&
                      std::find(state.graph->groups.begin(), state.graph->groups.end(), group) != state.graph->groups.end();
    qui::Window* editor = closed_window(ctx, editor_name);
    const qg::Comment_Window_Place place =
        qg::place_group_comment_window(ctx, state, canvas, editor_name, live ? group : nullptr, false);
    bool commit = false;
    if (editor && editor->open) {
        // The confirm button, above every window.
        qui::Window* buttons = closed_window(ctx, "#submit_buttons");
        buttons->open = true;
        buttons->z_index = TOP_Z_INDEX;
        buttons->rect.x = editor->rect.x + editor->rect.w + ctx.style.size(qui::Size_Id::Spacing_X);
        buttons->rect.y = editor->rect.y + qui::resolve_unit(ctx, qui::Unit(4));
        if (qui::begin_window(ctx, "#submit_buttons", {},
                              qui::Widget_Opts{Widget_Opt::No_Title, Widget_Opt::No_Round_Corners, Widget_Opt::Size_To_Content,
                                               Widget_Opt::No_Content_Padding, Widget_Opt::No_Shadow})) {
            qui::layout_row(ctx, {qui::Unit(22)}, {qui::Unit(22)}, true);
            qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
            qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Accent));
            const qui::Widget_Result b =
                qui::button(ctx, "#check_comment", "check_comment",
                            qui::Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor});
            // The button commits but does not close the editor. That is left to the textbox losing
            // the active state, further down.
            if (b.has(qui::Widget_Result::Activated)) commit = true;
            qui::pop_color(ctx);
            qui::pop_font(ctx);
            qui::end_window(ctx);
        }
    }
    if (qui::begin_window(ctx, editor_name, {},
                          qui::Widget_Opts{Widget_Opt::No_Title, Widget_Opt::No_Round_Corners, Widget_Opt::Size_To_Content,
                                           Widget_Opt::No_Content_Padding, Widget_Opt::No_Shadow, Widget_Opt::Popup})) {
        const qui::Unit w[1] = {qui::Unit(-place.width)};
        const qui::Unit h[1] = {qui::Unit(qui::Size_Id::Height)};
        qui::layout_row(ctx, w, h, true);
        qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Background3));
        const std::string* field = &state.group_comment_text;
        // The id is made from the address of the text buffer, so it stays the same from frame to
        // frame for as long as the state stays where it is.
        const u64 id = qui::get_id_bytes(ctx, &field, sizeof(field));
        const Rect cell = qui::layout_next(ctx);
        const qui::Widget_Result r =
            qui::textbox_raw(ctx, id, cell, &state.group_comment_text, {},
                             qui::Widget_Opts{Widget_Opt::Multi_Line, Widget_Opt::No_New_Line, Widget_Opt::Size_To_Content});
        qui::pop_color(ctx);
        // Must come before the active_id test below, which would otherwise commit and close the
        // editor in its very first frame.
        if (state.rename_group_requested) {
            ctx.active_id = id;
            ctx.updated_active = true;
        }
        if (r.has(qui::Widget_Result::Submit)) commit = true;
        if (ctx.active_id != id) {
            commit = true;
            // The window is only marked closed; it is still being built, so end_window has to
            // follow.
            if (qui::Window* self = current_window(ctx)) self->open = false;
        }
        qui::end_window(ctx);
    } else if (editor && !editor->open) {
        // Closed by the toolkit (a press outside) since the last frame: that closing commits too.
        qui::Window* buttons = closed_window(ctx, "#submit_buttons");
        // A confirm button still open shows that the editor was open the frame before. Shutting it
        // here makes this commit happen once and not in each frame the editor stays closed.
        if (buttons->open) {
            buttons->open = false;
            commit = true;
        }
    }
    // Covers the closing by the textbox above, so the button does not outlive its editor.
    if (editor && !editor->open) closed_window(ctx, "#submit_buttons")->open = false;
    // If the group is gone the text is dropped. Text of white space alone becomes an empty
    // comment.
    if (commit && live) group->comment = trim_white_space(state.group_comment_text);
    // The group is let go only once the editor is closed. After a commit by the button with the
    // editor still open, further typing must still reach it.
    if (commit && editor && !editor->open) state.comment_group = nullptr;
}

// Centres the window on the pointer. At scale 1 the width is 450, and (1 - 450) / 2 is cut towards
// zero to -224, so a pointer at x 500 gives a left edge of 276. The height of 400 gives -199 in
// the same way.
Rect note_editor_rect(qui::Int2 pointer, f64 ui_scale) {
    const i32 w = i32(qui::round_half_away(450.0 * ui_scale));
    const i32 h = i32(qui::round_half_away(400.0 * ui_scale));
    return {pointer[0] + (1 - w) / 2, pointer[1] + (1 - h) / 2, w, h};
}

void note_editor(qui::Context& ctx, qg::Graph_Editor_State& state) {
    g::Note* note = state.edit_note;
    // As with comments, the pointer is followed only while the graph still lists the note.
    const bool live = note && state.graph &&
                      std::find(state.graph->notes.begin(), state.graph->notes.end(), note) != state.graph->notes.end();
    if (live) {
        // The place and z-index are set only on a request, so in later frames the window stays
        // where the user moved it and keeps the size it was given.
        if (state.edit_note_requested) {
            qui::Window* w = closed_window(ctx, "Edit Note");
            w->open = true;
            ctx.top_z_index += 1;
            w->z_index = ctx.top_z_index;
            w->rect = note_editor_rect(ctx.io.mouse_pos, ctx.style.scale);
        }
        qui::push_size(ctx, qui::Size_Id::Content_Padding_X, qui::Unit(0));
        qui::push_size(ctx, qui::Size_Id::Content_Padding_Y, qui::Unit(0));
        if (qui::begin_window(ctx, "Edit Note", {},
                              qui::Widget_Opts{Widget_Opt::Closed, Widget_Opt::Popup, Widget_Opt::Resizable})) {
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
            const Rect cell = qui::layout_next(ctx);
            qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Mono));
            // Made from the note's address, so each note's textbox has an id of its own.
            const u64 id = qui::get_id_bytes(ctx, &note, sizeof(note));
            // The textbox works on the note's own text. Unlike the comment editor there is no
            // buffer and no commit, so closing the window has nothing left to save.
            qui::textbox_raw(ctx, id, cell, &note->text, {},
                             qui::Widget_Opts{Widget_Opt::Multi_Line, Widget_Opt::Update_On_Change});
            if (state.edit_note_requested) {
                ctx.active_id = id;
                ctx.updated_active = true;
            }
            qui::pop_font(ctx);
            qui::end_window(ctx);
        }
        // Popped outside the window's block because the sizes were pushed before begin_window,
        // whatever it returned.
        qui::pop_size(ctx);
        qui::pop_size(ctx);
    }
    // Cleared last, as both the window and the textbox read it above. It is also cleared when the
    // note is gone, so an old request cannot act on a note opened later.
    state.edit_note_requested = false;
}

}  // namespace relvyn::ui_graph
