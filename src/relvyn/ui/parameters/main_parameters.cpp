// The node details panel: header with search and buttons, the four tabs and their views, the auxiliary
// menu of the node's reset and randomize actions.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "graph/graph.h"
#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/popup.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/parameters/parameters.h"
#include "relvyn/ui/parameters/parameters_param_tag.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace qp = qui::graph::parameters;
using qui::Rect;
using qui::Unit;
using Opt = qui::Widget_Opt;

Parameters_Section_State& parameters_section_state() {
    static Parameters_Section_State state;
    return state;
}

// Returns the tab to force, or -1 to leave the current one. Going from node 5 to node 9 gives 0,
// while going from 9 to no node gives -1, so deselecting does not switch the tab. The commands are
// tested afterwards and override this; if both were performed, Favorites wins because it is tested
// last.
i64 requested_parameters_tab(u64 active_node_id, u64 last_active_node_id, bool switch_to_parameters,
                             bool switch_to_favorites) {
    i64 request = (active_node_id != last_active_node_id && active_node_id != 0) ? 0 : -1;
    if (switch_to_parameters) request = 0;
    if (switch_to_favorites) request = 1;
    return request;
}

namespace {

constexpr std::string_view TIMELINE_ONLY_TIP = "Show timeline controlled parameters only";
constexpr std::string_view MORE_TIP = "Additional Parameter Operations";
constexpr std::string_view FULLSCREEN_TIP = "Toggle panel fullscreen";
// Opening, finding and drawing the menu all go through this one id, so the header button and the
// popup code have to keep using the same constant.
constexpr std::string_view AUX_MENU = "#node_details_auxillary_menu";

constexpr std::string_view FAVORITES_TEXT =
    "This is a quick access list of items. Add your most frequently used items here by clicking on the star icon on "
    "the right of each item. ";
constexpr std::string_view TIMELINE_TEXT =
    "This is a quick access list of all the parameters controlled by the timeline. No parameters are currently "
    "controlled by the timeline.";
constexpr std::string_view RANDOMIZED_TEXT =
    "This panel lists all the parameters you currently have set to be randomized; you currently have no randomized "
    "parameters. Shift+Click the cycler on the left of a parameter to set it to randomize mode.";
constexpr std::string_view NODE_TIMELINE_TEXT =
    "This is a quick access list of the parameters on this node controlled by the timeline. This node currently has "
    "no parameters controlled by the timeline.";

i32 units(const qui::Context& ctx, i32 n) { return qui::resolve_unit(ctx, Unit(n)); }

::graph::Node* find_active_node(::graph::Graph_Context* graph) {
    // Id 0 stands for no active node. An id that matches no node of the graph also gives null, so
    // callers test the result and not the id.
    if (!graph || graph->active_node_id == 0) return nullptr;
    for (::graph::Node* n : graph->nodes)
        if (n->id == graph->active_node_id) return n;
    return nullptr;
}

// Turns the scope of a reset or randomize action into parameter indices. The whole node gives 0 up
// to parameter_count - 1; otherwise each tab entry is looked up by its parameter name, and entries
// whose name the node type does not know are dropped. A null node gives an empty list, so the
// callers' loops do nothing.
std::vector<i64> scope_indices(::graph::Node* node, std::span<const std::string> tab_entries, bool whole_node) {
    std::vector<i64> out;
    if (!node) return out;
    if (whole_node) {
        for (i64 i = 0; i < node->info->parameter_count; ++i) out.push_back(i);
        return out;
    }
    for (const std::string& entry : tab_entries) {
        auto it = node->info->parameter_name_map.find(std::string(::graph::get_tab_entry_parameter_name(entry)));
        if (it != node->info->parameter_name_map.end()) out.push_back(it->second);
    }
    return out;
}

// The value families of the Randomized tab.
enum class Family { Numbers, Switch, Choice, Other };

// Sorts by the generic type, so scalars and vectors of two to four components share one family and
// one row layout. Whatever is neither a number, a bool nor an enum falls into Other, for which the
// Randomized tab draws the label but no value field.
Family parameter_family(const ::graph::Node* node, i64 index) {
    const core::Type generic = ::graph::get_parameter_generic_type(::graph::get_parameter_type(node, index));
    if (generic == core::type_of<f64>() || generic == core::type_of<f64[2]>() || generic == core::type_of<f64[3]>() ||
        generic == core::type_of<f64[4]>())
        return Family::Numbers;
    if (generic == core::type_of<bool>()) return Family::Switch;
    if (generic == core::type_of<::graph::Parameter_Enum>()) return Family::Choice;
    return Family::Other;
}

// Pushes a colour in every case, falling back to the text colour without a context or registry, so
// the caller can pop exactly once without checking.
void push_node_accent(qui::Context& ctx, const qp::Parameter_Panel_Context* pctx, const ::graph::Node* node) {
    const qui::Color_Id accent = pctx && pctx->node_ui_registry
                                     ? qui::graph::node_ui_color(*pctx->node_ui_registry, node)
                                     : qui::Color_Id::Text;
    qui::push_color(ctx, qui::Color_Id::Dynamic_Accent, ctx.style.color(accent));
}

// Hashes the index itself into the id stack, which keeps widgets with the same name in different
// rows apart. Each call needs its own pop_id.
void push_index_id(qui::Context& ctx, i64 i) { qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &i, sizeof i)); }

// ---- Randomized tab ----------------------------------------------------------------------------------------

void randomized_tab(qui::Context& ctx, qp::Parameter_Panel_Context* pctx) {
    // The returned rectangle is kept until the end of the function, where the Randomize All button
    // is placed in it once it is known that there is something to randomize.
    const Rect action = qp::parameters_panel(ctx, "Randomized", "node_header_random", 107);
    bool any = false;
    if (pctx->graph_context) {
        for (::graph::Node* node : pctx->graph_context->nodes) {
            if (node->parameter_randomization.empty()) continue;
            any = true;
            push_node_accent(ctx, pctx, node);
            // The bytes hashed are those of the pointer, that is the node's address, so parameter
            // 3 of one node and parameter 3 of another get different widget ids.
            qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &node, sizeof node));
            qp::parameters_list_node_header(ctx, pctx, node);
            // Walking the indices, and not the randomization container, lists the rows in the node
            // type's parameter order.
            for (i64 i = 0; i < node->info->parameter_count; ++i) {
                if (!node->parameter_randomization.contains(i)) continue;
                push_index_id(ctx, i);
                const Family family = parameter_family(node, i);
                i64 components = 1;
                std::string_view first_label;
                if (family == Family::Numbers) {
                    components = ::graph::get_parameter_component_count(::graph::get_parameter_type(node, i));
                    if (components > 1) {
                        const std::span<const std::string> labels = ::graph::get_parameter_component_labels(node, i);
                        if (!labels.empty()) first_label = labels[0];
                    }
                }
                // Becomes 1 when the first component's label is longer than one character, which
                // widens the label cell from 4 to 20 units. Only the first label is looked at, and
                // a parameter with a single component keeps the narrow cell.
                const i32 w = first_label.size() > 1 ? 1 : 0;
                qp::param_row_cycler_and_label(ctx, pctx, node, i, {}, -16 * w, {});
                qp::parameter_bounds_window(ctx, node, i);
                // A component past the end of the label list gets an empty label, so a parameter
                // may have fewer labels than components.
                auto component_label = [&](i64 c) -> std::string_view {
                    if (components <= 1) return {};
                    const std::span<const std::string> labels = ::graph::get_parameter_component_labels(node, i);
                    return c < i64(labels.size()) ? std::string_view(labels[usize(c)]) : std::string_view{};
                };
                // Fills four cells in this order: label, random button, value field, reset
                // buttons. Both number layouts below end in four matching columns, so a cell added
                // here needs a column in each of them.
                auto number_cells = [&](i64 c) {
                    qp::label_cell(ctx, component_label(c));
                    parameter_random_button(ctx, node, i, c);
                    qp::param_value_field(ctx, node, i, c);
                    qp::param_random_reset_buttons(ctx, node, i, c);
                };
                switch (family) {
                    case Family::Numbers: {
                        // Continues on the row begun by the cycler and label. With w = 0 the label
                        // column is 4 units wide, with w = 1 it is 20; the 16 extra units are the
                        // same amount passed as a negative offset to the label call above.
                        qui::layout_row(ctx, {Unit(4 + 16 * w), Unit(210), Unit(130), Unit(44)}, {}, false);
                        number_cells(0);
                        for (i64 c = 1; c < components; ++c) {
                            // The component index joins the id stack because number_cells draws
                            // the same widgets again for the same parameter.
                            push_index_id(ctx, c);
                            // Each further component on a row of its own, under the first.
                            qui::layout_row(ctx,
                                            {Unit(14), Unit(184 - 16 * w), Unit(4 + 16 * w), Unit(210), Unit(130),
                                             Unit(44)},
                                            {}, true);
                            // Skips the two indent columns. They shrink as the label column grows:
                            // 14 + 184 + 4 for w = 0 and 14 + 168 + 20 for w = 1 both come to 202
                            // units, so the value fields start at the same place either way.
                            qui::layout_next(ctx);
                            qui::layout_next(ctx);
                            number_cells(c);
                            qui::pop_id(ctx);
                        }
                        break;
                    }
                    case Family::Switch:
                    case Family::Choice:
                        // A switch needs only a 16 unit cell, while a choice gets 272 for its
                        // text. The leading 4 units are skipped as an empty cell, and there is no
                        // random button column as there is for numbers.
                        qui::layout_row(ctx, {Unit(4), Unit(family == Family::Switch ? 16 : 272), Unit(44)}, {}, false);
                        qui::layout_next(ctx);
                        qp::param_value_field(ctx, node, i, 0);
                        qp::param_random_reset_buttons(ctx, node, i, 0);
                        break;
                    case Family::Other: break;
                }
                qui::pop_id(ctx);
            }
            qui::pop_id(ctx);
            qui::pop_color(ctx);
        }
    }
    // With nothing randomized the notice takes the place of the rows and the function leaves
    // before the Randomize All button. The panel and the layout opened by parameters_panel have to
    // be closed on this path as well.
    if (!any) {
        qui::empty_notice(ctx, "empty_random", RANDOMIZED_TEXT);
        qui::end_panel(ctx);
        qui::pop_layout(ctx);
        return;
    }
    qui::end_panel(ctx);
    qui::pop_layout(ctx);
    // Queued only after the panel and its layout are closed, so that the next widget, the button,
    // takes the rectangle reserved at the top and not a cell of the list.
    qui::layout_queue_rect(ctx, action);
    if (qui::button(ctx, "Randomize All", "param_update", {Opt::No_Ellipses, Opt::Hand_Cursor})
            .has(qui::Widget_Result::Submit))
        qui::perform_shortcut(ctx, "randomize-parameters");
}

// ---- Favorites and Timeline tabs ---------------------------------------------------------------------------

void timeline_tab(qui::Context& ctx, qp::Parameter_Panel_Context* pctx) {
    // Owns the index sets that the list entries point into, so it has to outlive the
    // parameters_list call. Favorites need no such copy because the node already stores them in
    // the form the list takes.
    std::vector<std::map<i64, bool>> sets;
    std::vector<qp::List_Entry> entries;
    if (pctx->graph_context) {
        for (::graph::Node* node : pctx->graph_context->nodes) {
            if (node->parameter_automation.empty()) continue;
            // The reference is used only within this iteration, as the next emplace_back may move
            // the elements.
            std::map<i64, bool>& set = sets.emplace_back();
            for (const auto& [index, automation] : node->parameter_automation) set[index] = true;
        }
        // Entries are built in a second pass because they hold addresses of elements of sets.
        // Growing or shrinking the vector can reallocate it, so both must be over before the first
        // address is taken. The two loops use the same test, which keeps k in step: if only the
        // second and fourth nodes are automated, they get sets 0 and 1.
        usize k = 0;
        sets.shrink_to_fit();
        for (::graph::Node* node : pctx->graph_context->nodes)
            if (!node->parameter_automation.empty()) entries.push_back({node, &sets[k++]});
    }
    // A true result asks for the whole list to be emptied, which removes the automation of every
    // node in the graph. It runs after the list is drawn, when the entries are no longer read.
    if (qp::parameters_list(ctx, pctx, "Timeline", "keyframed", entries, "empty_keyframes", TIMELINE_TEXT) &&
        pctx->graph_context)
        for (::graph::Node* node : pctx->graph_context->nodes) ::graph::remove_all_automation(node);
}

// The entries point straight at the nodes' own favourite sets. Clearing therefore has to wait
// until parameters_list has returned, and it then covers all nodes of the graph.
void favorites_tab(qui::Context& ctx, qp::Parameter_Panel_Context* pctx) {
    std::vector<qp::List_Entry> entries;
    if (pctx->graph_context)
        for (::graph::Node* node : pctx->graph_context->nodes)
            if (!node->parameter_favorites.empty()) entries.push_back({node, &node->parameter_favorites});
    if (qp::parameters_list(ctx, pctx, "Favorites", "star", entries, "empty_favorites", FAVORITES_TEXT) &&
        pctx->graph_context)
        for (::graph::Node* node : pctx->graph_context->nodes) node->parameter_favorites.clear();
}

// ---- Node Details tab ----------------------------------------------------------------------------------------

void node_details_plain(qui::Context& ctx, qp::Parameter_Panel_Context* pctx, ::graph::Node* active) {
    // Chooses between three bodies: several selected nodes of one type are edited together,
    // otherwise the empty state or the active node is shown. Only the single-node body fills
    // tab_parameters, which the auxiliary menu reads later in the same frame for its tab actions.
    Parameters_Section_State& state = parameters_section_state();
    const Rect r = qui::layout_next(ctx, false);
    qui::layout_queue_rect(ctx, r);
    qui::push_layout(ctx, r, {0, 0});
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const std::vector<::graph::Node*> selected =
        pctx->selected_node_ids ? node_ids_to_nodes(pctx->graph_context, *pctx->selected_node_ids)
                                : std::vector<::graph::Node*>{};
    if (selection_is_multiedit(selected)) {
        qp::parameters_multiedit(ctx, pctx, selected);
    } else if (!qp::empty_node_details(ctx, pctx) && active) {
        state.tab_parameters = qp::parameters_node(ctx, pctx, active);
    }
    // The export button sits on the node header's row: drawn after it, it takes the pointer there (a
    // widget drawn later wins the hover), so the header under it does not swallow its clicks.
    const Export_Button exp = export_button_for(selected);
    if (exp.width > 0) {
        // Right-aligns the button inside the panel. With r.x = 100, r.w = 400, a padding of 10 and
        // a button 65 pixels wide, it starts at 100 + 400 - 10 - 65 = 425.
        const i32 w = units(ctx, exp.width), h = ctx.style.size(qui::Size_Id::Height);
        const i32 px = ctx.style.size(qui::Size_Id::Content_Padding_X), py = ctx.style.size(qui::Size_Id::Content_Padding_Y);
        qui::push_layout(ctx, Rect{r.x + r.w - px - w, r.y + py, w, h}, {0, 0});
        qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
        // An export of the selection that wrote no file puts the warning icon on the button; under the
        // pointer (where it is right after the click) the button says why at once.
        const std::string failures = export_button_failures(selected);
        if (qui::button(ctx, exp.label, failures.empty() ? "export_all" : "attention_color",
                        {Opt::No_Ellipses, Opt::Hand_Cursor})
                .has(qui::Widget_Result::Submit))
            qui::perform_shortcut(ctx, "export-selected");
        // Reads last_rect, so it has to follow the button directly, before another widget replaces
        // that rectangle.
        if (!failures.empty() && qui::mouse_over(ctx, ctx.last_rect)) qui::tooltip(ctx, failures, "attention_small", true);
        qui::pop_layout(ctx);
    }
    qui::pop_layout(ctx);
    // Runs after the layouts are popped and places itself by the rectangle r. It depends on the
    // active node alone, so it is also reached while several nodes are being edited together.
    if (active && node_type_has_presets(active)) ui_parameters_presets(ctx, active, r, pctx->dialogs, pctx->graph_context);
}

// The search view (no suffix) and the timeline view.
void node_details_filtered(qui::Context& ctx, qp::Parameter_Panel_Context* pctx, ::graph::Node* active, bool timeline) {
    qui::push_layout(ctx, qui::layout_next(ctx), {0, 0});
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    // This exit pops only the layout, since the accent colour is pushed after it. Anything pushed
    // earlier than this test would have to be popped here too.
    if (qp::empty_node_details(ctx, pctx) || !active) {
        qui::pop_layout(ctx);
        return;
    }
    push_node_accent(ctx, pctx, active);
    const std::vector<std::string> tabs = ::graph::get_node_tabs(active);
    {
        const Rect all = ctx.layout_stack.back().body;
        const i32 px = ctx.style.size(qui::Size_Id::Content_Padding_X), py = ctx.style.size(qui::Size_Id::Padding_Y);
        qui::layout_row(ctx, {Unit(0)}, {qui::Size_Id::Header_Height}, true);
        const Rect line = qui::layout_next(ctx);
        (void)all;
        qui::push_layout(ctx, Rect{line.x + px, line.y + py, std::max(0, line.w - 2 * px), line.h}, {0, 0});
        qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
        qp::node_header(ctx, pctx, active, timeline ? "(Timeline Parameters)" : "");
        qui::pop_layout(ctx);
        qui::layout_next(ctx);  // the padding below the header
    }
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const Rect body = qui::layout_next(ctx);
    // The changed background is meant for begin_panel_raw alone and is popped right after it. The
    // size pushed below stays in force until the panel has ended.
    qui::push_color(ctx, qui::Color_Id::Background, ctx.style.color(qui::Color_Id::Background3));
    // The extra vertical padding is used only in the search view of a node without tabs, where the
    // rows would otherwise begin right at the panel's edge. In the other cases it is 0.
    const i32 pad = (!timeline && tabs.empty()) ? ctx.style.size(qui::Size_Id::Content_Padding_Y) : 0;
    qui::push_size(ctx, qui::Size_Id::Content_Padding_Y, Unit(pad));
    const u64 panel_id = qui::get_id(ctx, "#parameters");
    qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, panel_id), panel_id, body, Opt::No_Round_Corners);
    qui::pop_color(ctx);
    qui::layout_row(ctx, {Unit(0)}, {qui::Size_Id::Height}, true);

    bool any = false;
    // Draws the matching parameters of one tab. A tab_index of -1 means that the node has no tabs
    // and suppresses the heading. In the timeline view the rows are limited to automated
    // parameters first and then filtered by the search text as well.
    auto rows = [&](std::string_view tab, i64 tab_index) {
        const std::vector<i64> ids = timeline ? qp::get_automated_params(active, tab) : qp::get_params(active, tab);
        bool first = true;
        for (const i64 id : ids) {
            const qui::common::Match_Result m =
                qui::common::search_match(::graph::get_parameter_label(active, id), qp::parameter_search_query);
            if (!m.matched) continue;
            // The heading waits for the first match, so a tab in which nothing matches leaves no
            // empty heading behind.
            if (first && tab_index >= 0) {
                auto d = active->info->tab_descriptions.find(std::string(tab));
                qp::icon_label_button(ctx, tab, {}, d == active->info->tab_descriptions.end() ? "" : d->second,
                                      Opt::No_Interact);
            }
            first = false;
            // The matched parts of the label are converted to the text range type that the row
            // takes, so the row can mark what the search hit.
            std::vector<qui::Text_Range> ranges;
            for (const qui::common::Match_Range& mr : m.ranges) ranges.emplace_back(mr.start, mr.end);
            push_index_id(ctx, id);
            qp::param_row(ctx, pctx, active, id, ranges);
            qui::pop_id(ctx);
            any = true;
        }
    };
    if (tabs.empty()) {
        rows("", -1);
    } else {
        for (usize i = 0; i < tabs.size(); ++i) {
            // The tab's index goes into the id so that a parameter listed under two tabs gets
            // separate widgets.
            push_index_id(ctx, i64(i));
            rows(tabs[i], i64(i));
            qui::pop_id(ctx);
        }
    }
    if (!any) {
        // An empty timeline view without search text means that the node has no automated
        // parameters and gets the explanation. With search text, or in the search view, the cause
        // is the query.
        if (timeline && qp::parameter_search_query.empty()) qui::empty_notice(ctx, "empty_keyframes", NODE_TIMELINE_TEXT);
        else qp::no_search_results(ctx);
    }
    // Unwinds in reverse order: the panel, the padding size, the node's accent colour and finally
    // the outer layout.
    qui::end_panel(ctx);
    qui::pop_size(ctx);
    qui::pop_color(ctx);
    qui::pop_layout(ctx);
}

}  // namespace

// The number and order of the buttons depend on the state, so the index of a click means nothing
// alone; parameters_header_action translates it. A change to the lists here has to be matched
// there.
std::vector<qui::Section_Button> parameters_header_buttons(i64 previous_tab, bool has_active_node, bool timeline_only,
                                                           bool fullscreen) {
    const qui::Section_Button timeline{timeline_only ? "keyframe_solid" : "keyframe_outline", TIMELINE_ONLY_TIP};
    const qui::Section_Button more{"more", MORE_TIP};
    const qui::Section_Button full{fullscreen ? "exit_fullscreen" : "enter_fullscreen", FULLSCREEN_TIP};
    if (previous_tab != 0) return {full};
    if (has_active_node) return {timeline, more, full};
    return {timeline, full};
}

// Maps a clicked button to a fixed action: -1 drag, 0 timeline filter, 1 menu, 2 fullscreen. On
// another tab the single button has index 0 and becomes 0 + 2 = 2. On Node Details without an
// active node the menu button is absent, so index 1 is moved to 2; with an active node the index
// is used unchanged.
i64 parameters_header_action(i64 index, i64 previous_tab, bool has_active_node) {
    if (index < 0) return -1;
    i64 k = index + (previous_tab != 0 ? 2 : 0);
    if (k == 1 && !has_active_node) k = 2;
    return k;
}

void reset_node_parameters(::graph::Node* node, std::span<const std::string> tab_entries, bool whole_node) {
    for (const i64 i : scope_indices(node, tab_entries, whole_node)) ::graph::set_parameter_to_default(node, i);
}

// String parameters are left out, so text keeps its value when the rest of the node or tab is
// randomized.
void randomize_node_parameters(::graph::Node* node, std::span<const std::string> tab_entries, bool whole_node) {
    for (const i64 i : scope_indices(node, tab_entries, whole_node))
        if (::graph::get_parameter_type(node, i) != core::type_of<std::string>())
            ::graph::randomize_parameter_values(node, i);
}

// Keeps the order of the ids, not that of the graph, and skips ids with no node. An id given twice
// yields its node twice. Each id costs a walk over the nodes.
std::vector<::graph::Node*> node_ids_to_nodes(const ::graph::Graph_Context* graph, std::span<const u64> ids) {
    std::vector<::graph::Node*> out;
    if (!graph) return out;
    for (const u64 id : ids)
        for (::graph::Node* n : graph->nodes)
            if (n->id == id) {
                out.push_back(n);
                break;
            }
    return out;
}

std::string export_button_failures(std::span<::graph::Node* const> selected) {
    // A single selected node gives its message without a title. For several, each failing node
    // gets a line such as "Peak: disk full", with line breaks only between entries, so the result
    // is empty exactly when no node reports a failure.
    if (selected.size() == 1) return std::string(nodes::export_failure(selected[0]));
    std::string out;
    for (::graph::Node* n : selected) {
        const std::string_view failure = nodes::export_failure(n);
        if (failure.empty()) continue;
        const std::string_view title = !n->label.empty() ? std::string_view(n->label)
                                       : n->info          ? std::string_view(n->info->label)
                                                          : std::string_view();
        if (!out.empty()) out += '\n';
        out += fmt::format("{}: {}", title, failure);
    }
    return out;
}

// One node that cannot export is enough to withdraw the button for the whole selection. The caller
// draws it only when the width is above 0; the widths are in interface units and are resolved to
// pixels there.
Export_Button export_button_for(std::span<::graph::Node* const> selected) {
    if (selected.empty()) return {};
    for (const ::graph::Node* n : selected)
        if (!n->info->exporter) return {};
    return selected.size() == 1 ? Export_Button{65, "Export"} : Export_Button{114, "Export Selected"};
}

// Comparing with the first node is enough to establish that all types are equal. Fewer than two
// nodes never count, so a single selection goes to the normal node view.
bool selection_is_multiedit(std::span<::graph::Node* const> selected) {
    if (selected.size() < 2) return false;
    for (const ::graph::Node* n : selected)
        if (n->info->type != selected[0]->info->type) return false;
    return true;
}

// Gathers what the parameter widgets need from the application, the project and the caller. Most
// fields are pointers to live state, so edits made through the context reach the settings
// directly, and the graph and selection must outlive it. It is rebuilt for each use because values
// such as the time are plain copies.
qp::Parameter_Panel_Context parameters_panel_context(::graph::Graph_Context* graph, std::vector<u64>* selection) {
    App& app = application();
    Project* project = current_project();
    qp::Parameter_Panel_Context c;
    c.graph_context = graph;
    c.viewport_id = app.viewport_widget_id;
    c.image_dimension_presets = &app.settings.image_dimension_presets;
    c.color_picker_state = &app.color_presets;
    c.current_time = project ? project->time : 0;
    // The timeline's "Show Parameter" points the panel at a parameter through this request.
    c.focus_request = &timeline_parameter_focus_request();
    c.selected_node_ids = selection;
    c.tour_targets = &app.tour_rects.rects;
    c.dialogs = &app.dialog;
    c.tag_widget = param_tag_widget;
    // Automatic keys are held back during playback, so a value changed while the project plays
    // does not set one through this flag. Without a project only the setting counts.
    c.autokey = app.settings.timeline_autokey && !(project && project->playing);
    c.node_ui_registry = &node_ui_registry;
    c.add_key_on_timeline_override = app.settings.add_key_on_timeline_override;
    c.enable_midi_support = app.settings.enable_midi_support;
    c.timeline_hidden = !app.settings.show_timeline;
    return c;
}

Rect floating_parameters_rect(const qui::Context& ctx, qui::Int2 window_size) {
    // The smaller of a fixed size in units and 80 percent of the window. At one pixel per unit, a
    // 900 x 600 window gives 720 x 480, while a 1920 x 1080 window gives the full 800 x 500.
    return {0, 0, std::min(qui::resolve_unit(ctx, Unit(800)), i32(0.8 * window_size[0])),
            std::min(qui::resolve_unit(ctx, Unit(500)), i32(0.8 * window_size[1]))};
}

// The node's id is part of the title, so two nodes with equal labels still get different strings:
// label "Peak" and id 12 give "Peak###parameters:12". An empty label falls back to the name of the
// node type.
std::string floating_parameters_title(const ::graph::Node* node) {
    const std::string_view name = node->label.empty() ? std::string_view(node->info->label) : node->label;
    return fmt::format("{}###parameters:{}", name, node->id);
}

// Offers every node of the graph its own window each frame; begin_window decides whether there is
// anything to draw, and end_window is called only when it returned true.
void floating_parameter_windows(qui::Context& ctx) {
    Project* project = current_project();
    ::graph::Graph_Context* graph = project ? project->graph : nullptr;
    if (!graph) return;
    const Rect initial = floating_parameters_rect(ctx, {ctx.window_bounds.w, ctx.window_bounds.h});
    // The list may change under a window's rows (a node deleted from its menu); a copy is walked.
    const std::vector<::graph::Node*> nodes = graph->nodes;
    for (::graph::Node* node : nodes) {
        if (!qui::begin_window(ctx, floating_parameters_title(node), initial,
                               {Opt::No_Content_Padding, Opt::Closed, Opt::Resizable}))
            continue;
        // Built anew for each window, so what one window's rows changed in the application state
        // is seen by the next.
        qp::Parameter_Panel_Context pctx = parameters_panel_context(graph, &graph_selected_node_ids());
        qp::parameters_node(ctx, &pctx, node);
        qui::Window* w = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
        // A mouse press over the window's visible area makes its panel the target of panel
        // shortcuts, as the docked section does for itself. Both stacks are tested first because
        // back() on an empty vector is undefined.
        if (w && !ctx.clip_stack.empty() && qui::mouse_over(ctx, ctx.clip_stack.back()) && !ctx.io.mouse_pressed.empty())
            ctx.io.shortcuts.active_panel = &w->panel;
        qui::end_window(ctx);
    }
}

// Draws one frame of the docked panel in a fixed order: commands first, then header and tabs, the
// chosen body, and last the auxiliary menu. The state carried between frames is the last active
// node, the previous tab and the timeline filter.
void ui_parameters_section(qui::Context& ctx, Panel_Tree* tree) {
    App& app = application();
    Parameters_Section_State& state = parameters_section_state();
    // 1.-3.
    qui::qprofiler::profile_scope_begin("UI: Parameters Section");
    const qui::panel_tree::Handle handle = qui::onboarding::add_target_rect(ctx, app.tour_rects, tree, PANEL_PARAMETERS);
    panel_fullscreen_toggle(ctx, Fullscreen_Panel::Node_Details);
    // 4. The section's panel.
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const Rect cell = qui::layout_next(ctx);
    const u64 panel_id = qui::get_id(ctx, "#parameters-panel");
    qui::Panel* panel = qui::get_panel_by_id(ctx, panel_id);
    qui::begin_panel_raw(ctx, panel, panel_id, cell,
                         {Opt::No_Round_Corners, Opt::No_Content_Padding, Opt::No_Scrollbar_X, Opt::No_Scrollbar_Y});
    // 5.-6.
    if (qui::mouse_over(ctx, cell) && !ctx.io.mouse_pressed.empty()) ctx.io.shortcuts.active_panel = panel;
    // The general search command is passed on as this panel's own only if the panel was the last
    // one clicked. This comes after the mouse test above, so a click in this frame already counts.
    if (ctx.io.shortcuts.active_panel == panel && qui::was_command_performed(ctx, "search"))
        qui::perform_shortcut(ctx, "search-node-details");
    // 7. The tab asked for by a command or by a new active node.
    Project* project = current_project();
    ::graph::Graph_Context* graph = project ? project->graph : nullptr;
    const u64 active_id = graph ? graph->active_node_id : 0;
    const bool to_parameters = qui::was_command_performed(ctx, "switch-tab-to-parameters");
    const bool to_favorites = qui::was_command_performed(ctx, "switch-tab-to-favorites");
    const i64 request = requested_parameters_tab(active_id, state.last_active_node_id, to_parameters, to_favorites);
    // Stored on every frame, so a change of the active node asks for the first tab once and the
    // user can then move to another tab freely.
    state.last_active_node_id = active_id;
    // 8.-9.
    if (qui::was_command_performed(ctx, "search-node-details")) qui::perform_shortcut(ctx, "search-section");
    ::graph::Node* active = find_active_node(graph);
    // 10.-12.
    std::vector<std::string_view> labels = {"Node Details", "Favorites"};
    // Tabs are identified by their position in this list. Timeline has to stay at 2 and Randomized
    // at 3, since the choice of body below compares those numbers.
    if (app.settings.show_timeline) {
        labels.push_back("Timeline");
        labels.push_back("Randomized");
    }
    // The header is drawn before the tab strip, so the tab picked in this frame is not known yet
    // and the buttons follow the one from the previous frame.
    const std::vector<qui::Section_Button> buttons = parameters_header_buttons(
        state.previous_tab, active != nullptr, state.timeline_only, app.fullscreen_panel == Fullscreen_Panel::Node_Details);
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const qui::Section_Result header = qui::begin_section(ctx, "#parameters", &qp::parameter_search_query, buttons);
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    const qui::Selector_Result picked = qui::tabs(ctx, "#parameters", labels, request);
    const i64 tab = picked.selected;
    // 13. The body, and what a header button does.
    const Rect body = qui::layout_next(ctx);
    qui::push_layout(ctx, body, {0, 0});
    if (header.activated) {
        switch (parameters_header_action(header.index, state.previous_tab, active != nullptr)) {
            case -1:
                if (tree) tree->dragging = handle;
                break;
            case 0: state.timeline_only = !state.timeline_only; break;
            case 1: qui::open_popup(ctx, AUX_MENU); break;
            case 2:
                app.fullscreen_panel = app.fullscreen_panel == Fullscreen_Panel::Node_Details
                                           ? Fullscreen_Panel::None
                                           : Fullscreen_Panel::Node_Details;
                break;
            default: break;
        }
    }
    // Updated only after the header action has been decoded, because the click refers to buttons
    // laid out for the old value. Moving this up would make index 0 mean fullscreen in place of
    // the timeline filter on a switch from the first tab to another.
    state.previous_tab = tab;
    // 14. Picking a tab clears the search.
    if (picked.result.has(qui::Widget_Result::Submit)) {
        // Cleared before the body is drawn, so the newly picked tab does not spend a frame
        // filtered by the old text.
        qp::parameter_search_query.clear();
        qp::parameter_search_query.shrink_to_fit();
    }
    // 15.-16.
    qp::Parameter_Panel_Context pctx = parameters_panel_context(graph, &graph_selected_node_ids());
    // Emptied each frame so that the menu's tab actions cannot work on entries of a node or view
    // that is no longer drawn.
    state.tab_parameters.clear();
    qui::layout_row(ctx, {Unit(0)}, {Unit(0)}, false);
    // On the first tab the timeline filter goes before the search: with both set, the filtered
    // view is drawn once and applies the query to the automated parameters.
    if (tab == 3) randomized_tab(ctx, &pctx);
    else if (tab == 2) timeline_tab(ctx, &pctx);
    else if (tab == 1) favorites_tab(ctx, &pctx);
    else if (state.timeline_only) node_details_filtered(ctx, &pctx, active, true);
    else if (qp::parameter_search_query.empty()) node_details_plain(ctx, &pctx, active);
    else node_details_filtered(ctx, &pctx, active, false);
    // 17. The auxiliary menu, pinned under the tab row.
    qui::Window* menu = qui::get_window(ctx, AUX_MENU, Opt::Closed);
    // Only the vertical position is replaced. The horizontal one stays where opening the popup put
    // it.
    if (menu && menu->open) menu->rect.y = body.y;
    const bool begun = qui::begin_popup(ctx, AUX_MENU);
    state.aux_menu_open = begun;
    if (begun) {
        const qui::Widget_Opts row_opts{Opt::No_Round_Corners, Opt::Hand_Cursor};
        // The items only record the choice; the parameters are changed after the whole menu has
        // been drawn. The tab items reuse the same two actions and differ only in tab_scope.
        i64 action = -1;  // 0 reset, 1 randomize
        bool tab_scope = false;
        if (qui::menu_item(ctx, "Reset Node", {}, "value_reset", row_opts).has(qui::Widget_Result::Submit)) action = 0;
        state.aux_menu_rect = ctx.last_rect;
        qui::push_size(ctx, qui::Size_Id::Spacing_Y, Unit(1));
        if (qui::menu_item(ctx, "Randomize Node", {}, "value_random", row_opts).has(qui::Widget_Result::Submit))
            action = 1;
        qui::pop_size(ctx);
        if (qui::menu_item(ctx, "Reset Tab", {}, "value_reset", row_opts).has(qui::Widget_Result::Submit)) {
            action = 0;
            tab_scope = true;
        }
        if (qui::menu_item(ctx, "Randomize Tab", {}, "value_random", row_opts).has(qui::Widget_Result::Submit)) {
            action = 1;
            tab_scope = true;
        }
        // The last argument selects the whole node, hence the negation. For a tab action the
        // entries are those the body collected earlier in this frame, so the menu must come after
        // the body. Without an active node the choice is dropped.
        if (active && action == 0) reset_node_parameters(active, state.tab_parameters, !tab_scope);
        if (active && action == 1) randomize_node_parameters(active, state.tab_parameters, !tab_scope);
    }
    // Called whether or not the popup was begun; the flag tells it which case it is closing.
    qui::end_popup(ctx, begun);
    // 18. Close the section.
    qui::pop_layout(ctx);
    qui::pop_id(ctx);  // the section's id
    qui::end_panel(ctx);
    qui::qprofiler::profile_scope_end("UI: Parameters Section");
}

}  // namespace relvyn
