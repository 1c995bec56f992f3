// The timeline's body: a block per animated node (header, modulator signals, parameter rows with their
// lanes) in a reorderable list over the graph's node order, then the keys area shared by all rows:
// navigation, key dragging and scaling, box selection, the commands, the loop and playhead overlays and the
// scrubber.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/type_info.h"
#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/motion.h"
#include "qui/popup.h"
#include "qui/reorderable/reorderable.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/status_bar/status_bar.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/timeline/timeline_curve_editor.h"

namespace relvyn {

namespace {

using qui::Color_Id;
using qui::Modifier_Key;
using qui::Modifier_Set;
using qui::Mouse_Button;
using qui::Mouse_Buttons;
using qui::Rect;
using qui::Size_Id;
using qui::Unit;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;

constexpr Widget_Opts menu_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
constexpr Widget_Opts toggle_opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                  Widget_Opt::Hand_Cursor};

// The colour arrives by value, so the style's own entry stays as it is. The factor has to lie
// within 0 to 1, as a larger product may not fit the 8-bit channel. The result is truncated: alpha
// 255 at 0.3 gives 76, and at 0.03 gives 7.
qui::Color alpha_scaled(qui::Color c, f64 factor) {
    c.a = u8(f64(c.a) * factor);
    return c;
}

// What one frame of the body needs everywhere.
struct Body {
    // References into objects that ui_timeline_main holds for the call: a write through any of
    // them changes the real state, so a Body must not be kept beyond the frame that built it.
    qui::Context& ctx;
    Timeline_State& state;
    Project& project;
    graph::Graph_Context& graph;
    Rect cell;        // the body's cell
    i32 name_right;   // the right edge of the name column
    // The core context's temporary allocator, handed on to the lanes, the bounds window, the key
    // commands and the curve editor.
    core::Allocator allocator;
};

// Clears only the visibility flags; keys and curves stay. Callers run it on a Shift+click just
// before they set their own lanes, so switching a row on that way leaves it alone in the curve
// editor. The node list can hold null entries, which are skipped.
void hide_every_lane(graph::Graph_Context& graph) {
    for (graph::Node* n : graph.nodes) {
        if (!n) continue;
        for (auto& [i, a] : n->parameter_automation)
            for (graph::Lane& l : a.lanes) l.visible = false;
    }
}

// Makes the node active and puts it above the others. The counter grows only when the node isn't
// on top yet: with a top of 7 and a node at 3 both become 8, and a second call changes nothing.
void raise_node(graph::Graph_Context& graph, graph::Node* node) {
    graph.active_node_id = node->id;
    if (node->z_index != graph.top_z_index) node->z_index = ++graph.top_z_index;
}

// Adds to the selection without clearing it. That lets "select-all" clear once and then call this
// for each node in turn; a caller that wants only this node's keys clears first.
void select_node_keys(Timeline_State& state, graph::Node* node) {
    for (auto& [index, automation] : node->parameter_automation) select_parameter_keys(state, node, index);
}

// A 20-unit toggle cell at `r`, drawn only while `shown`; true when clicked.
bool cell_toggle(qui::Context& ctx, Rect r, bool shown, std::string_view label, bool* value, std::string_view off,
                 std::string_view on, std::string_view tip) {
    // A hidden toggle isn't submitted as a widget at all, so it can't be clicked and *value keeps
    // what the caller put in.
    if (!shown) return false;
    qui::layout_queue_rect(ctx, r);
    // By the time this reports a click, the button has already flipped *value, so callers copy the
    // new value onward instead of negating it themselves.
    const bool clicked = qui::toggle_button(ctx, label, value, off, on, toggle_opts).has(Widget_Result::Submit);
    qui::tooltip(ctx, tip);
    return clicked;
}

// A full-width row of the current layout at the style's height (or `height` units).
Rect next_row(qui::Context& ctx, i32 height = 0) {
    qui::layout_row(ctx, {Unit(0)}, {height ? Unit(height) : Unit(Size_Id::Height)}, true);
    return qui::layout_next(ctx, true);
}

// ---- Rows ------------------------------------------------------------------------------------------------

void modulator_rows(Body& b, graph::Node* node, Rect keys_area) {
    // Draws one row per output component, with the curve sampled live from the node. It calls
    // modulator_output without a check, so the caller must have made sure that the vtable and the
    // function are there, as node_block does.
    qui::Context& ctx = b.ctx;
    const char* letters[] = {"X", "Y", "Z"};
    const qui::Color line = ctx.style.color(Color_Id::Dynamic_Accent);
    for (int c = 0; c < 3; ++c) {
        const Rect r = next_row(ctx, 40);
        const Rect name{r.x, r.y, b.name_right - r.x, r.h};
        qui::draw_rect(ctx, name, ctx.style.color(Color_Id::Background2));
        qui::draw_label(ctx, name, fmt::format("Output {}", letters[c]), ctx.style.color(Color_Id::Text),
                        qui::Font_Id::Font);
        const Rect area{keys_area.x, r.y, keys_area.w, r.h};
        qui::push_clip_rect(ctx, area, true);
        qui::draw_rect(ctx, area, ctx.style.color(Color_Id::Background4));
        // At least one pixel, because the dash also sets the step of the loop below; a step of
        // zero would never reach the right edge.
        const i32 dash = std::max(1, qui::resolve_unit(ctx, Unit(4)));
        const i32 mid = area.y + area.h / 2;
        for (i32 x = area.x; x < area.x + area.w; x += 2 * dash)
            qui::draw_rect(ctx, {x, mid, dash, std::max(1, qui::resolve_unit(ctx, Unit(1)))},
                           ctx.style.color(Color_Id::Dimmer));
        // A scale of zero or less counts as 1, since it is a divisor in the time computation.
        const f64 s = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
        qui::Int2 previous{};
        bool first = true;
        for (i32 p = area.x; p <= area.x + area.w; p += 3) {
            // The same pixel-to-time mapping as time_at, so the signal lines up with the keys and
            // the playhead above the same pixel.
            const f64 t = (f64(p - area.x) + b.state.scroll) / b.state.zoom / s;
            // One call per sampled point, at every third pixel. An area 900 pixels wide takes 301
            // samples a row, and each of the three rows samples afresh, so the node's function
            // runs 903 times a frame.
            const graph::Modulator_Signal signal = node->vtable->modulator_output(node, t);
            // Infinity and NaN are replaced by 0 before the conversion to a pixel, which has no
            // defined result for them. Finite values are cut to -1..1 so that the curve stays
            // inside its row.
            const f64 v = std::isfinite(signal[usize(c)]) ? std::clamp(signal[usize(c)], -1.0, 1.0) : 0.0;
            // Screen y grows downward, hence 1 - v: in a row 40 pixels high, 1 lands at offset 0,
            // 0 at 20 and -1 at 40.
            const qui::Int2 point{p, area.y + i32(f64(area.h) * (1 - v) / 2)};
            // The first sample has no predecessor to connect to and only sets the starting point.
            if (!first) qui::draw_line(ctx, previous, point, line);
            previous = point;
            first = false;
        }
        qui::pop_clip_rect(ctx);
    }
}

// The popup "parameter_menu" of the parameter whose id scope is current.
void parameter_menu(Body& b, graph::Node* node, i64 index) {
    qui::Context& ctx = b.ctx;
    // Only noted while the menu is being built, and acted on after end_popup.
    bool set_bounds = false;
    const bool open = qui::begin_popup(ctx, "parameter_menu");
    if (open) {
        if (qui::menu_item(ctx, "Select All Keys", {}, {}, menu_opts).has(Widget_Result::Submit)) {
            // Cleared first because selecting a parameter's keys adds to what is already selected.
            b.state.selection.selected.clear();
            select_parameter_keys(b.state, node, index);
        }
        // The parameter info can be null; then, as with a limit mode of 1, the "Set Bounds" item
        // isn't even drawn, because the conditions before it short-circuit.
        const graph::Parameter_Info* info = graph::get_parameter_info(node, index);
        if (info && info->limit_mode != 1 &&
            qui::menu_item(ctx, "Set Bounds", {}, {}, menu_opts).has(Widget_Result::Submit))
            set_bounds = true;
        if (qui::menu_item(ctx, "Show Parameter", {}, {}, menu_opts).has(Widget_Result::Submit)) {
            raise_node(b.graph, node);
            // Leaves the request in the static shared with other code, stamped with the current
            // time, and overwrites an earlier request.
            timeline_parameter_focus_request() = {{}, true, index, ctx.current_time};
        }
        if (qui::menu_item(ctx, "Remove From Timeline", {}, {}, menu_opts).has(Widget_Result::Submit)) {
            // The keys and lanes about to be freed leave every list of the timeline first.
            if (auto it = node->parameter_automation.find(index); it != node->parameter_automation.end())
                for (const graph::Lane& l : it->second.lanes) forget_timeline_lane(b.state, &l);
            graph::remove_parameter_automation(node, index);
        }
    }
    // Called whether or not the popup is open, with the flag telling which; the same pairing holds
    // for the other popups and tree nodes here.
    qui::end_popup(ctx, open);
    // Opened in the parameter's scope once the menu has closed, where the bounds window looks for it.
    if (set_bounds) qui::open_popup(ctx, "Set Parameter Bounds");
}

// Lays out one animated parameter in one of three forms: a plain text row for an unsupported type,
// a single lane, or a tree node with a lane row per component. Then come its toggles, its menu and
// its bounds window. The caller must have checked that the parameter has automation, because the
// subscript on the map would otherwise create an entry for it.
void parameter_rows(Body& b, graph::Node* node, i64 index, std::span<const Timeline_Text_Range> highlights) {
    qui::Context& ctx = b.ctx;
    // This reference is good only while the map entry exists, which is why the code below asks the
    // map again before using it for the toggles.
    graph::Automation& automation = node->parameter_automation[index];
    const std::string_view label = graph::get_parameter_label(node, index);
    const graph::Parameter_Info* info = graph::get_parameter_info(node, index);
    const i64 components = parameter_component_count(node, index);
    // Several components count as supported even if the parameter as a whole has no key value
    // kind; the kind decides only for a single component.
    const bool supported = key_value_kind(node, index) != Key_Value_Kind::None || components > 1;
    const i32 cell20 = qui::resolve_unit(ctx, Unit(20));
    const auto background = [&](Rect r, Color_Id color) {
        // With the curve editor on, only the name column is painted, which keeps the row colours
        // out of the area where the curves go. Otherwise the colour runs on to the right edge of
        // the body.
        const Rect bg = b.state.show_curve_editor ? Rect{r.x, r.y, b.name_right - r.x, r.h}
                                                  : Rect{r.x, r.y, b.cell.x + b.cell.w - r.x, r.h};
        qui::draw_rect(ctx, bg, ctx.style.color(color));
    };

    // Hashed over the node's scope: a parameter's rows, menus and lanes are its own in each node.
    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &index, sizeof index));
    // The rectangle that the toggles attach to: the whole row for one component or an unsupported
    // type, and the tree node's header for several.
    Rect row;
    if (!supported) {
        row = next_row(ctx);
        background(row, Color_Id::Background2);
        // Falls back to "?" when there is no info or its default value carries no type, so the
        // name lookup never goes through a null pointer.
        const std::string type_name = info && info->default_.type ? std::string(core::base_type(info->default_.type)->name) : "?";
        qui::draw_label(ctx, {row.x, row.y, b.name_right - 2 * cell20 - row.x, row.h},
                        fmt::format("Unsupported type '{}'", type_name), ctx.style.color(Color_Id::Text),
                        qui::Font_Id::Font);
    } else if (components == 1) {
        row = next_row(ctx);
        background(row, Color_Id::Background2);
        qui::layout_queue_rect(ctx, {row.x, row.y, b.name_right - cell20 - row.x, row.h});
        ui_timeline_lane(ctx, b.state, node, index, 0, {}, highlights, b.allocator);
        // Opens on release, and only when no widget is active, so a right click that ends during
        // some other interaction doesn't bring up the menu. The multi-component form needs no such
        // test, as its tree node is given the popup's name.
        if (ctx.io.mouse_released.has(Mouse_Button::Right) &&
            qui::mouse_over(ctx, {row.x, row.y, b.name_right - row.x, row.h}) && ctx.active_id == 0)
            qui::open_popup(ctx, "parameter_menu");
    } else {
        const qui::Layout& layout = ctx.layout_stack.back();
        const i32 lx = layout.body.x;
        // Dims the header's label only; the colour is popped again before the component rows are
        // drawn.
        qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
        const bool open = qui::begin_tree_node(ctx, label, {}, true, {}, {lx, 0, b.name_right - 2 * cell20 - lx, 0},
                                               "parameter_menu");
        qui::pop_color(ctx);
        row = ctx.last_rect;
        // The tree node was laid out two cells short of the name column's edge to leave room for
        // the toggles. Widening the rectangle to the edge keeps the row hovered while the mouse is
        // on them.
        row.w = b.name_right - row.x;
        if (open) {
            const std::span<const std::string> names = graph::get_parameter_component_labels(node, index);
            // Views into the strings behind the span, not copies, so those strings have to stay
            // put until the last lane below is drawn.
            std::vector<std::string_view> labels(names.begin(), names.end());
            for (i64 c = 0; c < components; ++c) {
                const Rect r = next_row(ctx);
                background(r, Color_Id::Background3);
                qui::layout_queue_rect(ctx, {r.x, r.y, b.name_right - cell20 - r.x, r.h});
                ui_timeline_lane(ctx, b.state, node, index, c, labels, {}, b.allocator);
            }
        }
        qui::end_tree_node(ctx, open);
    }

    // The row's toggles: "##disabled", and "##visible" for several components.
    const bool hovered = qui::mouse_over(ctx, row);
    // Asked again after the lanes have been drawn: if the entry is gone by now, the toggles would
    // read through a dead reference.
    if (node->parameter_automation.contains(index)) {
        // Shown while the row is hovered, and also whenever the parameter is disabled, so that
        // this state stays visible without the mouse.
        cell_toggle(ctx, {b.name_right - 2 * cell20, row.y, cell20, row.h}, hovered || automation.disabled,
                    "##disabled", &automation.disabled, "timeline_enabled", "timeline_disabled",
                    "Toggles whether the timeline effects this parameter");
        if (components > 1 && supported) {
            // True only if each component's lane is visible. With two visible lanes and one hidden
            // it is false, so a click turns all three on; the next click turns all three off.
            bool all = true;
            for (i64 c = 0; c < components; ++c) all = all && automation.lanes[usize(c)].visible;
            bool value = all;
            if (cell_toggle(ctx, {b.name_right - cell20, row.y, cell20, row.h}, hovered || all, "##visible", &value,
                            "timeline_hidden", "timeline_visible",
                            "Toggles whether this parameter's components are visible on the curve editor")) {
                // The modifiers must be exactly Shift. The order matters: this row's lanes are set
                // after the sweep, which would otherwise hide them again.
                if (ctx.io.modifiers == Modifier_Set{Modifier_Key::Shift}) hide_every_lane(b.graph);
                for (i64 c = 0; c < components; ++c) automation.lanes[usize(c)].visible = value;
            }
        }
    }

    if (node->parameter_automation.contains(index)) parameter_menu(b, node, index);
    // Runs every frame while the parameter's id scope is still pushed, outside the menu and
    // outside the check for automation, since the window opens only after the menu has closed.
    qui::graph::parameters::parameter_bounds_window(ctx, node, index, b.allocator);
    qui::pop_id(ctx);
}

// One node's block; the rectangle that stands for it in the reorderable list.
Rect node_block(Body& b, graph::Node* node, Rect keys_area) {
    qui::Context& ctx = b.ctx;
    // Read before any tree node or row is added, while the layout's next position still marks
    // where this block starts.
    const qui::Layout& layout = ctx.layout_stack.back();
    // A node that shows nothing still returns a rectangle of no height at its place. The caller
    // can then register one list item per entry of graph.nodes, and item positions keep matching
    // node positions when the list is reordered.
    const Rect empty{layout.body.x, layout.body.y + layout.next_row, b.name_right - layout.body.x, 0};
    // 1. A missing or disabled node shows nothing.
    if (!node || node->disabled) return empty;
    // 2. A modulator shows its output row, except in the curve editor.
    const bool modulator = application().settings.show_modulator_output && node->vtable &&
                           node->vtable->modulator_output && !b.state.show_curve_editor;
    // 3. List the animated parameters whose labels match the search.
    struct Listed {
        i64 index;
        std::vector<Timeline_Text_Range> ranges;
    };
    // Gathered before anything is drawn or pushed, so a node without a match can still return
    // early with the style and id stacks untouched.
    std::vector<Listed> listed;
    const i64 count = node->info ? node->info->parameter_count : 0;
    // Walks the indices instead of the map, so the rows follow the order of the parameters in the
    // node's info. A node without info lists none.
    for (i64 i = 0; i < count; ++i) {
        if (!node->parameter_automation.contains(i)) continue;
        const qui::common::Match_Result m = qui::common::search_match(graph::get_parameter_label(node, i), b.state.search);
        if (!m.matched) continue;
        Listed l{i, {}};
        // The matched parts of the label, kept so that the row can highlight what the search
        // found.
        for (const auto& r : m.ranges) l.ranges.emplace_back(r.start, r.end);
        listed.push_back(std::move(l));
    }
    // 4. No output row and no matching parameter: the node is left out.
    if (!modulator && listed.empty()) return empty;

    // 5. The node's header: its colour, icon and label as a tree node.
    qui::push_color(ctx, Color_Id::Dynamic_Accent,
                    ctx.style.color(qui::graph::node_ui_color(node_ui_registry, node)));
    qui::push_id_raw(ctx, node->id);
    const std::string_view icon = qui::graph::node_ui_icon_name(node_ui_registry, node, false);
    // The node's own label wins; an empty one falls back to the label in its info, and without
    // info it stays empty.
    const std::string_view label =
        node->label.empty() && node->info ? std::string_view(node->info->label) : std::string_view(node->label);
    const i32 cell20 = qui::resolve_unit(ctx, Unit(20));
    const i32 lx = layout.body.x;
    qui::push_size(ctx, Size_Id::Treenode_Indent, Unit(28));
    const bool open =
        qui::begin_tree_node(ctx, label, icon, true, {}, {lx, 0, b.name_right - 2 * cell20 - lx, 0}, "node_context_menu");
    qui::pop_size(ctx);
    Rect header = ctx.last_rect;
    // Stretched over the two toggle cells at the right, for the hover test below and as the
    // rectangle the block returns.
    header.w = b.name_right - header.x;

    // 6. An open node: the all-parameters toggles, then a row per listed parameter.
    if (open) {
        // A modulator can be shown without any automation. Both flags below start out true, so an
        // empty map would make the toggles appear lit with nothing behind them.
        if (!node->parameter_automation.empty()) {
            const bool hovered = qui::mouse_over(ctx, header);
            bool disabled = true, visible = true;
            for (auto& [i, a] : node->parameter_automation) {
                disabled = disabled && a.disabled;
                // Components past the fourth read lane index 3, so the index stays in range: with
                // six components, c = 4 and c = 5 both look at lane 3. The write further down
                // stops at four lanes instead.
                for (i64 c = 0; c < parameter_component_count(node, i); ++c)
                    visible = visible && a.lanes[usize(std::min<i64>(c, 3))].visible;
            }
            // Lit only when each animated parameter is disabled. A click in a mixed state
            // therefore disables them all first, and it also reaches parameters that the search
            // has filtered out.
            if (cell_toggle(ctx, {b.name_right - 2 * cell20, header.y, cell20, header.h}, hovered || disabled,
                            "##node_disabled", &disabled, "timeline_enabled", "timeline_disabled",
                            "Toggles whether all the parameters for this node are effected by the timeline"))
                for (auto& [i, a] : node->parameter_automation) a.disabled = disabled;
            if (cell_toggle(ctx, {b.name_right - cell20, header.y, cell20, header.h}, hovered || visible,
                            "##node_visible", &visible, "timeline_hidden", "timeline_visible",
                            "Toggles whether all the parameters for this node are visible on the curve editor")) {
                if (ctx.io.modifiers == Modifier_Set{Modifier_Key::Shift}) hide_every_lane(b.graph);
                for (auto& [i, a] : node->parameter_automation)
                    for (i64 c = 0; c < parameter_component_count(node, i) && c < 4; ++c)
                        a.lanes[usize(c)].visible = visible;
            }
        }
        if (modulator) modulator_rows(b, node, keys_area);
        // Works on the list made earlier and not on the map, which a row's menu can change while
        // the loop is running.
        for (const Listed& l : listed) {
            if (!node->parameter_automation.contains(l.index)) continue;  // removed by an earlier row's menu
            parameter_rows(b, node, l.index, l.ranges);
        }
    }
    qui::end_tree_node(ctx, open);

    // 7. The header's context menu.
    const bool menu = qui::begin_popup(ctx, "node_context_menu");
    if (menu) {
        if (qui::menu_item(ctx, "Show Node Details", {}, {}, menu_opts).has(Widget_Result::Submit))
            raise_node(b.graph, node);
        if (qui::menu_item(ctx, "Select All Keys", {}, {}, menu_opts).has(Widget_Result::Submit)) {
            b.state.selection.selected.clear();
            select_node_keys(b.state, node);
        }
        if (qui::menu_item(ctx, "Remove From Timeline", {}, {}, menu_opts).has(Widget_Result::Submit)) {
            // The rows above have already entered their lanes and keys in this frame's lists. They
            // must leave them before the automation is freed, because the curve editor and the key
            // dragging read those lists later in the same frame.
            for (auto& [i, a] : node->parameter_automation)
                for (const graph::Lane& l : a.lanes) forget_timeline_lane(b.state, &l);
            graph::remove_all_automation(node);
        }
    }
    qui::end_popup(ctx, menu);
    // The pops mirror the pushes in reverse order. The early returns above come before the first
    // push, so they have nothing to undo.
    qui::pop_id(ctx);
    qui::pop_color(ctx);
    return header;
}

// ---- Keys area -----------------------------------------------------------------------------------------------

f64 time_at(const Body& b, Rect area, i32 x) {
    // Inverse of the mapping the overlays use. With zoom 140, scale 1 and scroll 0, a point 280
    // pixels into the area is 2 seconds. Nothing is clamped, so a point left of time 0 gives a
    // negative time.
    const f64 s = b.ctx.style.scale > 0 ? b.ctx.style.scale : 1.0;
    return (f64(x - area.x) + b.state.scroll) / b.state.zoom / s;
}

// Does nothing for fewer than two keys. The time axis is fitted in either mode, the value axis
// only while the curve editor is showing.
void fit_keys(Body& b, Rect area, const std::vector<const curve::Key*>& keys) {
    if (keys.size() < 2) return;  // fitting needs more than one key
    Timeline_Key_Extent extent;
    for (const curve::Key* k : keys) extent.add(k->position, k->value);
    if (b.state.show_curve_editor) fit_timeline_view_vertically(b.state, extent);
    fit_timeline_view_horizontally(b.ctx, b.state, extent, area);
}

// Finds the nearest key strictly after or before the playhead among the keys gathered this frame.
// The strict comparison lets repeated presses move on: with keys at 1, 2 and 3.5 and the playhead
// at 2, next goes to 3.5 and previous to 1. Without such a key the time stays as it is.
void go_to_key(Body& b, bool next) {
    const f64 now = b.project.time;
    bool found = false;
    f64 best = 0;
    for (const curve::Key* k : b.state.keys) {
        const f64 p = k->position;
        if (next ? p > now && (!found || p < best) : p < now && (!found || p > best)) {
            best = p;
            found = true;
        }
    }
    if (found) b.project.time = std::max(0.0, best);
    graph::update_graph(&b.graph, b.project.time);
}

// Applies this frame's wheel, pan and follow input to the scroll and zoom. It works in the order
// wheel, pan, follow, clamp, so following overrides manual scrolling while playing, and the limits
// hold whatever came before.
void navigation(Body& b, Rect area) {
    qui::Context& ctx = b.ctx;
    Timeline_State& state = b.state;
    const qui::Io& io = ctx.io;
    const f64 s = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    if (qui::mouse_over(ctx, area)) {
        // 1. A middle-button press starts panning.
        if (io.mouse_pressed.has(Mouse_Button::Middle)) state.panning = true;
        // 2. The horizontal wheel scrolls.
        state.scroll -= f64(io.scroll_delta[0]);
        // 3. Ctrl+wheel (the plain wheel in the curve editor) zooms about the mouse.
        const bool ctrl = io.modifiers == Modifier_Set{Modifier_Key::Ctrl};
        if (io.scroll_delta[1] != 0 && (ctrl || (io.modifiers.empty() && state.show_curve_editor))) {
            const f64 z = state.zoom;
            const f64 z2 = std::clamp(z * (1 + f64(io.scroll_delta[1]) / 300), 1.0, 100000.0);
            // Keeps the time under the mouse in place. At zoom 140, scroll 0 and 280 pixels into
            // the area, a wheel step of 30 gives zoom 154 and scroll 308 - 280 = 28; the point was
            // at 280 / 140 = 2 s and still is, at 308 / 154.
            const f64 d = f64(io.mouse_pos[0] - area.x);
            state.scroll = (state.scroll + d) * z2 / z - d;
            state.zoom = z2;
        }
        // 4. Status bar hints for what a click does here.
        qui::status_bar::Status_Bar* bar = &application().status_items;
        if (ctx.hover_id == 0) {
            qui::status_bar::add_item(bar, "Shift+Click", "Create New Key");
            qui::status_bar::add_item(bar, "Ctrl+Click", "Select Multiple");
        } else {
            qui::status_bar::add_item(bar, "Shift+Click", "Move Horizontally");
            qui::status_bar::add_item(bar, "Ctrl+Shift+Click", "Move Vertically");
            qui::status_bar::add_item(bar, "Shift+Alt+Click", "Scale Horizontally");
        }
        qui::status_bar::add_item(bar, "Ctrl+MouseWheel", "Zoom Horizontally");
        qui::status_bar::add_item(bar, "MiddleClick", "Pan");
        if (state.show_curve_editor) qui::status_bar::add_item(bar, "Ctrl+Shift+MouseWheel", "Zoom Vertically");
    }
    // 5. Pan while the middle button is held.
    if (state.panning) {
        if (!io.mouse_down.has(Mouse_Button::Middle))
            state.panning = false;
        else
            state.scroll -= f64(io.mouse_delta[0]);
    }
    // 6. Keep the playhead centred while playing with follow on.
    if (command_state().follow_playhead && b.project.playing)
        state.scroll = b.project.time * state.zoom * s - f64(area.w / 2);
    // 7. Clamp the scroll to the left padding and the zoom to at least 1.
    state.scroll = std::max(state.scroll, -f64(ctx.style.size(Size_Id::Padding_X)));
    // Keeps zoom positive, which the divisions by it in the time conversions rely on.
    state.zoom = std::max(state.zoom, 1.0);
}

// Returns the keys that are both in this frame's list and marked true in the selection, each one
// once even if it is listed twice. Selection entries are only compared by address, so an entry
// whose key isn't in the list is never dereferenced.
std::vector<curve::Key*> selected_keys(const Timeline_State& state) {
    std::vector<curve::Key*> out;
    for (curve::Key* k : state.keys) {
        const auto found = state.selection.selected.find(k);
        if (found != state.selection.selected.end() && found->second &&
            std::find(out.begin(), out.end(), k) == out.end())
            out.push_back(k);
    }
    return out;
}

// Runs on each frame of a drag and applies only that frame's mouse movement. The drag flag is set
// and cleared in box_selection_and_menu, which runs later in the frame, so a new drag moves its
// first key on the next frame. Once scaling has begun it lasts until the drag ends.
void drag_keys(Body& b, Rect area) {
    qui::Context& ctx = b.ctx;
    Timeline_State& state = b.state;
    const qui::Io& io = ctx.io;
    // 1. No drag: scaling ends.
    if (!state.selection.dragging) {
        state.scaling = false;
        return;
    }
    // 2. Ctrl+Shift leaves the keys where they are.
    if (io.modifiers == Modifier_Set{Modifier_Key::Ctrl, Modifier_Key::Shift}) return;
    // 3. A Shift+Alt press scales the keys instead of moving them.
    if (state.selection.press_modifiers == Modifier_Set{Modifier_Key::Shift, Modifier_Key::Alt}) state.scaling = true;
    const f64 s = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    // Only keys drawn this frame: a key is read only while a lane holds it.
    const std::vector<curve::Key*> keys = selected_keys(state);
    if (keys.empty()) return;
    if (!state.scaling) {
        // 4. Move the selected keys together, none before time 0.
        f64 dt = f64(io.mouse_delta[0]) / s / state.zoom;
        // Shortens the common step until the earliest key stops at 0, which keeps the spacing
        // between keys. With keys at 0.5 and 0.2 and a step of -0.6, the first key cuts it to -0.5
        // and the second to -0.2, giving 0.3 and 0.
        for (const curve::Key* k : keys)
            if (k->position + dt < 0) dt = -k->position;
        // Leaves without announcing a change when the mouse stood still or the earliest key is
        // already at 0.
        if (dt == 0) return;
        for (curve::Key* k : keys) k->position += dt;
        timeline_keys_changed(&b.graph);
        return;
    }
    // 5. Scale the keys' positions about the earliest one.
    ctx.io.mouse_cursor = qui::Mouse_Cursor::Horizontal_Resize;
    const curve::Key* pivot = keys[0];
    for (const curve::Key* k : keys)
        if (k->position < pivot->position) pivot = k;
    // Copied out because the pivot is itself one of the keys written in the loop below.
    const f64 pivot_position = pivot->position;
    // Pixels from the pivot to the mouse, held at 60 or more so that a mouse close to the pivot or
    // left of it can't collapse the keys onto one time or mirror them.
    const f64 d = std::max(60.0, f64(io.mouse_pos[0] - area.x) -
                                     std::trunc(pivot_position * state.zoom * s - state.scroll));
    const f64 before = d - f64(io.mouse_delta[0]);
    // A step whose distance before the movement is not positive would divide by zero or flip the keys.
    if (!(before > 0)) return;
    // Each distance from the pivot grows by the ratio of the mouse's distance now to its distance
    // before. With the pivot at 1, a key at 3, 220 pixels now and 200 before, the key goes to 1 +
    // 2 * 1.1 = 3.2. The pivot stays where it is.
    for (curve::Key* k : keys) k->position = (k->position - pivot_position) * d / before + pivot_position;
    timeline_keys_changed(&b.graph);
}

void box_selection_and_menu(Body& b, Rect area) {
    qui::Context& ctx = b.ctx;
    Timeline_State& state = b.state;
    const qui::Io& io = ctx.io;
    auto& sel = state.selection;
    // 1. No rubber band from a Shift or Alt press (those add keys or scale).
    qui::push_clip_rect(ctx, area, true);
    const bool plain = !sel.press_modifiers.has(Modifier_Key::Shift) && !sel.press_modifiers.has(Modifier_Key::Alt);
    // A band that is already under way is continued whatever the press modifiers say, so it can
    // reach its end.
    if (plain || sel.box_selecting) qui::selection_rect(ctx, &sel.box_rect, &sel.box_selecting);
    qui::pop_clip_rect(ctx);
    // 2. Forget selection items not drawn this frame.
    qui::purge_untouched_items(sel);
    // 3. A press on a key becomes a drag; any other buttons end it.
    if (sel.item_pressed && !io.mouse_drag_protection) sel.dragging = true;
    // The test is for the left button alone: pressing another one as well ends the drag just as a
    // release does.
    if (io.mouse_down != Mouse_Buttons{Mouse_Button::Left}) {
        sel.item_pressed = false;
        sel.dragging = false;
    }
    // 4. A right click on empty space opens the paste menu.
    if (io.mouse_released.has(Mouse_Button::Right) && qui::mouse_over(ctx, area) && ctx.active_id == 0 &&
        ctx.hover_id == 0)
        qui::open_popup(ctx, "#empty_space_context");
    // The entries carry the same command names that commands() tests for, so choosing one and
    // using its shortcut run the same code.
    const bool open = qui::begin_popup(ctx, "#empty_space_context");
    if (open) {
        qui::menu_item_command(ctx, "paste", qui::get_command_label(ctx, "paste"), {}, menu_opts);
        qui::menu_item_command(ctx, "select-all", qui::get_command_label(ctx, "select-all"), {}, menu_opts);
    }
    qui::end_popup(ctx, open);
}

// Editing commands apply only while this panel is the active one, and the else-if chain runs at
// most one of them a frame. The view and playback commands after that block are tested whichever
// panel is active.
void commands(Body& b, Rect area, const qui::Panel* panel) {
    qui::Context& ctx = b.ctx;
    Timeline_State& state = b.state;
    const auto performed = [&](std::string_view c) { return qui::was_command_performed(ctx, c); };
    if (panel && ctx.io.shortcuts.active_panel == panel) {
        if (performed("delete")) {
            delete_selected_keys(state, b.allocator);
        } else if (performed("cut")) {
            // Copying must come first, as the delete takes away the keys it reads.
            copy_selected_keys(ctx, state, b.allocator);
            delete_selected_keys(state, b.allocator);
        } else if (performed("copy")) {
            copy_selected_keys(ctx, state, b.allocator);
        } else if (performed("paste")) {
            // Pasted keys are placed by the time under the mouse, not by the playhead.
            paste_keys(ctx, state, time_at(b, area, ctx.io.mouse_pos[0]));
        } else if (performed("select-all")) {
            state.selection.selected.clear();
            for (graph::Node* n : b.graph.nodes)
                if (n) select_node_keys(state, n);
        } else if (performed("search")) {
            // Passes the general search command on as the timeline's own.
            qui::perform_shortcut(ctx, "search-timeline");
        }
    }
    if (performed("reset-curve-editor-zoom")) {
        state.value_offset = 0;
        state.value_zoom = 1;
    }
    if (performed("reset-timeline-zoom")) {
        state.value_offset = 0;
        state.scroll = 0;
        state.value_zoom = 1;
        // Pixels per second at a style scale of 1.
        state.zoom = 140;
    }
    if (performed("fit-timeline-view-to-all")) {
        // Takes the keys straight from the graph, so lanes that are hidden, folded away or
        // filtered out by the search count too. The fit to the selection goes through
        // selected_keys and sees only keys gathered this frame.
        std::vector<const curve::Key*> keys;
        for (graph::Node* n : b.graph.nodes) {
            if (!n) continue;
            for (auto& [i, a] : n->parameter_automation)
                for (const graph::Lane& l : a.lanes) keys.insert(keys.end(), l.keys.begin(), l.keys.end());
        }
        fit_keys(b, area, keys);
    }
    if (performed("fit-timeline-view-to-selected")) {
        const std::vector<curve::Key*> sel = selected_keys(state);
        fit_keys(b, area, std::vector<const curve::Key*>(sel.begin(), sel.end()));
    }
    if (performed("toggle-curve-editor")) state.show_curve_editor = !state.show_curve_editor;
    if (performed("toggle-timeline-frame-units"))
        application().settings.use_frame_units = !application().settings.use_frame_units;
    if (performed("toggle-loop")) b.project.settings.loop = !b.project.settings.loop;
    if (performed("go-to-next-key")) go_to_key(b, true);
    if (performed("go-to-previous-key")) go_to_key(b, false);
    if (performed("toggle-timeline-sync"))
        application().settings.sync_timeline_to_sim = !application().settings.sync_timeline_to_sim;
}

void overlays(Body& b, Rect area) {
    qui::Context& ctx = b.ctx;
    const f64 s = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    // Time to screen position, the counterpart of time_at: zoom and scale stretch the time to
    // pixels, then the scroll is taken off.
    const auto x_of = [&](f64 t) { return area.x + timeline_pixels(t * b.state.zoom * s - b.state.scroll); };
    // Never thinner than a pixel, or the lines would vanish with a zero-width divider.
    const i32 w = std::max(1, ctx.style.size(Size_Id::Divider));
    const qui::Color accent = ctx.style.color(Color_Id::Accent);
    // Reaches 100 pixels beyond the area at the top and bottom, so the lines run on past the body,
    // while left and right they stop at its edges.
    qui::push_clip_rect(ctx, {area.x, area.y - 100, area.w, area.h + 200}, false);
    const Rect tall{area.x, area.y - 100, area.w, area.h + 200};
    if (b.project.settings.loop) {
        const i32 x0 = x_of(b.project.settings.loop_region[0]), x1 = x_of(b.project.settings.loop_region[1]);
        qui::draw_rect(ctx, {x0 - w / 2, tall.y, w, tall.h}, alpha_scaled(accent, 0.3));
        qui::draw_rect(ctx, {x1 - w / 2, tall.y, w, tall.h}, alpha_scaled(accent, 0.3));
        // A region whose end lies before its start gets a band of zero width. At zoom 140, scale 1
        // and scroll 0, a loop from 1 to 3 seconds covers 140 to 420, a band 280 pixels wide.
        qui::draw_rect(ctx, {x0, tall.y, std::max(0, x1 - x0), tall.h}, alpha_scaled(accent, 0.03));
    }
    // Drawn after the loop region, so the playhead stays on top where the two meet.
    qui::draw_rect(ctx, {x_of(b.project.time) - w / 2, tall.y, w, tall.h}, accent);
    qui::pop_clip_rect(ctx);
}

// Draws the playhead's handle and, while it is held, moves the project time with the mouse.
// Playback is paused for the length of the scrub and put back as it was on release. A scrub can
// start from a press on the handle or from scrub_requested.
void scrubber(Body& b, Rect area) {
    qui::Context& ctx = b.ctx;
    Timeline_State& state = b.state;
    const f64 s = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    const i32 hw = qui::resolve_unit(ctx, Unit(17)), hh = qui::resolve_unit(ctx, Unit(12));
    const i32 x = area.x + timeline_pixels(b.project.time * state.zoom * s - state.scroll);
    const Rect handle{x - hw / 2, area.y - qui::resolve_unit(ctx, Unit(6)) - ctx.style.size(Size_Id::Padding_Y), hw, hh};
    // The outermost clip rectangle, or the whole window if none is set, because the handle sits
    // above the area and the body's own clip would cut it off.
    const Rect window_clip = ctx.clip_stack.empty() ? Rect{0, 0, ctx.io.window_size[0], ctx.io.window_size[1]}
                                                    : ctx.clip_stack.front();
    // The left limit remains the area's edge, so a handle scrolled out to the left doesn't show
    // over the name column.
    qui::push_clip_rect(ctx, {area.x, window_clip.y, window_clip.x + window_clip.w - area.x, window_clip.h}, false);
    const u64 id = qui::get_id(ctx, "#scrubber");
    // Taken before update_control, which can change the active widget. Comparing the two states is
    // what reveals the first and the last frame of a scrub.
    const bool was_active = ctx.active_id == id;
    const Widget_Result r = qui::update_control(ctx, id, handle, Widget_Opt::Priority);
    qui::draw_widget_icon(ctx, id, handle, "timeline_handle");
    qui::pop_clip_rect(ctx);
    if ((r.has(Widget_Result::Activated) && !was_active) || state.scrub_requested) {
        // Only the first frame may save the playing flag. A request that arrives during a scrub
        // would otherwise store the paused state and lose the one to restore.
        if (!was_active) {
            ctx.active_id = id;
            ctx.updated_active = true;
            state.was_playing = b.project.playing;
            b.project.playing = false;
        }
        // Cleared even if a scrub was already running, so one request can't start a second scrub
        // later.
        state.scrub_requested = false;
    }
    if (ctx.active_id == id) {
        const i32 mx = ctx.io.mouse_pos[0];
        // The time under the mouse, stopped at 0 when the mouse is left of the start.
        b.project.time = std::max(0.0, time_at(b, area, mx));
        if (!std::isfinite(b.project.time)) b.project.time = 0;
        graph::update_graph(&b.graph, b.project.time);
        // Applies the animated values for the new time at once, so the parameters follow the
        // handle while playback is paused.
        graph::apply_parameter_automation(&b.graph, b.project.time);
        // A fifth of the distance past the area per frame at 60 frames a second, as far in the time
        // that passed on any other frame.
        const f64 frames = qui::frames_at_60(ctx.frame_seconds);
        // With the mouse 50 pixels outside, the view moves 10 pixels on a 60 Hz frame. The time is
        // computed from the scroll, so the playhead keeps travelling on the following frames even
        // if the mouse rests there.
        if (mx < area.x) state.scroll -= f64(area.x - mx) / 5 * frames;
        if (mx > area.x + area.w) state.scroll += f64(mx - (area.x + area.w)) / 5 * frames;
        // The clamp in navigation has already run this frame, so the scroll changed here needs its
        // own.
        state.scroll = std::max(state.scroll, -f64(ctx.style.size(Size_Id::Padding_X)));
        // Makes the handle count as the latest widget before the tooltip begins.
        ctx.last_id = id;
        ctx.last_rect = handle;
        const bool begun = qui::begin_tooltip(ctx, {}, true, false);
        if (begun) {
            qui::layout_row(ctx, {Unit(0)}, {}, true);
            const f64 t = b.project.time;
            qui::draw_label(ctx, qui::layout_next(ctx), fmt::format("{:f} s", t), ctx.style.color(Color_Id::Text),
                            qui::Font_Id::Font);
            qui::draw_label(ctx, qui::layout_next(ctx), fmt::format("{} f", seconds_to_frames(t)),
                            ctx.style.color(Color_Id::Text), qui::Font_Id::Font);
        }
        qui::end_tooltip(ctx, {}, begun);
    } else if (was_active) {
        // Reached on the one frame where the handle has just stopped being active.
        b.project.playing = state.was_playing;
    }
}

}  // namespace

// One request for the whole program, created on first use and returned by reference, so whoever
// calls this can both post a request and read or reset it.
qui::graph::parameters::Parameter_Focus& timeline_parameter_focus_request() {
    static qui::graph::parameters::Parameter_Focus request;
    return request;
}

// Runs one frame of the body, and the order carries the data: the lists are emptied, the rows are
// drawn, then the curve editor, the dragging and the commands work on what was gathered. Overlays
// and scrubber come last, after the panel has closed.
void ui_timeline_main(qui::Context& ctx, Timeline_State& state) {
    // Taken before the project check, so the body uses up its layout cell even when there is no
    // project to show.
    const Rect cell = qui::layout_next(ctx, true);
    Project* project = current_project();
    if (!project || !project->graph) return;
    graph::Graph_Context& graph = *project->graph;
    // Keys freed between frames (undo, project load, node deletion) leave every key set before anything
    // reads them.
    purge_freed_timeline_keys(state, &graph);

    // 1. Open the body panel.
    const u64 panel_id = qui::get_id(ctx, "main");
    qui::Panel* panel = qui::get_panel_by_id(ctx, panel_id);
    qui::begin_panel_raw(ctx, panel, panel_id, cell, {Widget_Opt::No_Content_Padding, Widget_Opt::No_Scrollbar_X});
    // A press over the body makes it the panel that the shared commands (copy, paste, delete...) act in.
    if (!ctx.io.mouse_pressed.empty() && qui::mouse_over(ctx, cell)) ctx.io.shortcuts.active_panel = panel;
    qui::push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    const i32 name_w = qui::resolve_unit(ctx, Unit(316));
    Body b{ctx, state, *project, graph, cell, cell.x + name_w, core::context().temp_allocator};
    // Read before this frame's rows are laid out, so it decides from the content height known so
    // far whether the keys area gives up room for the scrollbar.
    const bool scrollbar = panel->content_size[1] > cell.h;
    const i32 divider = ctx.style.size(Size_Id::Divider);
    const i32 area_x = cell.x + name_w + divider;
    const Rect area{area_x, cell.y, cell.x + cell.w - area_x - (scrollbar ? ctx.style.size(Size_Id::Scrollbar_Size) : 0),
                    cell.h};

    // 2. Start this frame's key, curve and selection lists afresh.
    state.keys.clear();
    state.curves.clear();
    // Starts the round of item tracking that the purge of untouched items in
    // box_selection_and_menu completes, so the rows have to be drawn between the two.
    qui::begin_items(ctx, state.selection);

    // 3.-4.
    qui::begin_reorderable(ctx, "#timeline_reorderable", {cell.x, cell.y, name_w, 0});
    const std::vector<graph::Node*> nodes = graph.nodes;  // a row's menu may remove automation, never nodes
    for (graph::Node* node : nodes) {
        // Hands the block's rectangle to reorderable_item, which takes no rectangle of its own. It
        // is set for each entry, including null and hidden nodes, so that list items and nodes
        // stay paired.
        ctx.last_rect = node_block(b, node, area);
        qui::reorderable_item(ctx);
    }
    // Works on the graph's own list, and only after the loop, so a change of order can't disturb
    // the drawing of the blocks.
    qui::move_element(ctx, std::span<graph::Node*>(graph.nodes));

    // 5. Keep last frame's selected lanes and start a new set.
    std::swap(state.selected_lanes, state.selected_lanes_previous);
    state.selected_lanes.clear();

    // 6. The divider between the names and the keys area.
    qui::draw_rect(ctx, {cell.x + name_w, cell.y, divider, cell.h}, ctx.style.color(Color_Id::Divider));

    // 7. The curve editor over the keys area.
    if (state.show_curve_editor) ui_timeline_curve_editor(ctx, state, area, b.allocator);

    // 8. Mouse navigation, key dragging and box selection.
    navigation(b, area);
    // After navigation, because scaling measures the mouse's distance from the pivot with the
    // current scroll and zoom.
    drag_keys(b, area);
    box_selection_and_menu(b, area);
    // 9. The shared commands.
    commands(b, area, panel);
    // 10. Close the panel, then the overlays and the scrubber on top.
    qui::pop_size(ctx);
    qui::end_panel(ctx);
    overlays(b, area);
    scrubber(b, area);
    // 11. Remember this frame's selection.
    state.last_selection.clear();
    // Copies the flag along with the address, so entries that are present but switched off remain
    // distinguishable from selected ones.
    for (const auto& [k, on] : state.selection.selected) state.last_selection[k] = on;
    // Which record stands at each address now, for the next frame's purge.
    note_timeline_records(state, &graph);
}

}  // namespace relvyn
