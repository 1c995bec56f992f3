// The rows of the graph editor's add-node menus.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "qui/clipboard.h"
#include "qui/button.h"
#include "qui/common/search.h"

#include "core/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/shortcuts.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/ui/graph/graph.h"

#include <fmt/format.h>

namespace relvyn::ui_graph {

namespace qg = qui::graph;
namespace g = ::graph;
using qui::Widget_Opt;

::graph::Node* node_type_menu_entry(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph,
                                    qui::Int2 origin, const g::Node_Info_Base* info,
                                    std::span<const qui::Text_Range> matches, bool add_now) {
    // 1. The type's small icon (no icon: the bare suffix, which draws the placeholder).
    std::string icon;
    if (state.context && state.context->node_ui_registry) {
        const auto it = state.context->node_ui_registry->infos.find(info->type);
        if (it != state.context->node_ui_registry->infos.end()) icon = it->second.icon;
    }
    icon += "_small";

    // 2. Can another node of the type be added.
    const g::Check_Result limit = g::check_max_instances(graph, info->type);
    const bool allowed = limit.ok;

    // 3. A type at its limit is shown but cannot be used.
    qui::Widget_Opts interact{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    qui::Widget_Opts drawing{Widget_Opt::No_Round_Corners};
    if (!allowed) {
        interact = interact | qui::Widget_Opts(Widget_Opt::No_Interact);
        drawing = drawing | qui::Widget_Opts(Widget_Opt::No_Interact);
    }
    const qui::Begin_Widget_Result w = qui::begin_widget(ctx, info->label, interact);
    const qui::Rect r = w.rect;

    // 4. to 6.
    qui::draw_rect(ctx, r,
                   ctx.style.color(ctx.hover_id == w.id ? qui::Color_Id::Selected : qui::Color_Id::Widget));
    qui::draw_widget_icon(ctx, 0, {r.x, r.y, r.h, r.h}, icon);
    qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
    const std::string_view no_icons[1] = {};
    qui::draw_text_with_icons(ctx, {r.x + r.h, r.y, r.w, r.h}, info->label, matches,
                              std::span<const std::string_view>(no_icons, 0), drawing);
    qui::pop_size(ctx);
    qui::draw_control_frame(ctx, w.id, r, drawing);
    // The menu is made as wide as the row needs to show it whole: the icon's square, the label as drawn
    // (its highlighted matches are bold, so wider than the plain text) and one padding after it.
    qui::note_menu_row_width(ctx, r.h + qui::highlighted_label_width(ctx, info->label, matches) +
                                      ctx.style.size(qui::Size_Id::Padding_X));

    // 7. A click closes the whole menu chain.
    const bool clicked = w.result.has(qui::Widget_Result::Click);
    if (clicked) qui::close_popups(ctx);

    g::Node* added = nullptr;
    if (allowed) {
        // 8. The description as a tooltip; a click adds the node at the menu's origin.
        if (!info->description.empty()) qui::tooltip(ctx, info->description, icon, false, true);
        if ((add_now || clicked) && graph) {
            added = g::new_node(graph->registry, info->type);
            if (added) {
                g::add_node_without_selecting(graph, added);
                const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
                added->pos = {f64(state.drop_point[0] - origin[0]) / s, f64(state.drop_point[1] - origin[1]) / s};
                state.selection.selected.clear();
                qui::select(state.selection, g::Entity_Ptr(added));
            }
        }
    } else if (qui::mouse_over(ctx, r)) {
        // 9. The refusal at once.
        qui::tooltip(ctx, limit.message, "attention_small", true, true);
    }
    // 10. The row is the last widget.
    ctx.last_rect = r;
    return added;
}

void align_node_to_pin(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph, g::Node* node,
                       const g::Pin* pin) {
    qg::update_rects_cache(ctx, state, graph);
    const qui::Rect n = qg::cached_rect(state, node);
    const qui::Rect p = qg::cached_rect(state, pin);
    // The canvas style is restored here: offsets inside the node are at the UI scale, without the zoom.
    const f64 ui = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    // An output pin: its right edge lands on the placement point.
    if (p.x > n.x) node->pos[0] -= f64(i64(p.x) - n.x + p.w) / ui;
    // The pin's vertical centre lands on the placement point.
    node->pos[1] -= f64(i64(p.h / 2) + p.y - n.y) / ui;
}

bool clipboard_holds_graph_items(std::string_view text) {
    const std::string_view magic = qui::clipboard_magic;
    if (text.size() < magic.size() || text.substr(0, magic.size()) != magic) return false;
    // Only the kind is read: at most 16 characters, and a broken or short decode leaves the row disabled.
    const std::string_view head = text.substr(magic.size(), std::min<usize>(16, text.size() - magic.size()));
    const core::Base64_Decoded decoded = core::base64_decode(head);
    if (!decoded || decoded.bytes.size() < 8) return false;
    u64 kind = 0;
    for (usize i = 0; i < 8; ++i) kind |= u64(decoded.bytes[i]) << (8 * i);
    return kind == qg::copied_nodes_and_groups_kind;
}

std::vector<Node_Search_Match> node_search_results(const g::Registry& registry, g::Graph_Context* graph,
                                                   std::string_view text) {
    // Registered names sorted, so equal scores keep one order from run to run.
    std::vector<std::pair<std::string_view, const g::Node_Traits*>> named;
    named.reserve(registry.node_traits.size());
    for (const auto& [type, traits] : registry.node_traits) named.emplace_back(traits.name, &traits);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Node_Search_Match> out;
    for (const auto& [name, traits] : named) {
        const g::Node_Info_Base* info = traits->info;
        if (!info) continue;
        qui::common::Match_Result m = qui::common::search_match(info->label, text);
        if (!m.matched) continue;
        if (graph && !g::check_max_instances(graph, info->type).ok) continue;
        Node_Search_Match match{info, m.score, {}};
        for (const qui::common::Match_Range& r : m.ranges) match.ranges.emplace_back(r.start, r.end);
        out.push_back(std::move(match));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Node_Search_Match& a, const Node_Search_Match& b) { return a.score > b.score; });
    return out;
}

i64 step_search_highlight(i64 highlight, i64 count, i64 step) {
    // No match: nothing to wrap over.
    if (count <= 0) return highlight;
    const i64 h = std::clamp<i64>(highlight, 0, count - 1) + step;
    return ((h % count) + count) % count;
}

namespace {

constexpr qui::Widget_Opts ROW_OPTS{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};

// The registered descriptor of a catalogue type; a type the registry lacks is a programming error.
const g::Node_Info_Base* catalogue_info(const g::Graph_Context* graph, core::Type type) {
    if (graph && graph->registry) {
        const auto it = graph->registry->node_traits.find(type);
        if (it != graph->registry->node_traits.end() && it->second.info) return it->second.info;
    }
    qui::runtime_assertion(fmt::format("node type not found in registry: {}", g::registered_type_name(type)));
    return nullptr;
}

// The popup window being drawn (the innermost on the window stack).
qui::Window* current_window(qui::Context& ctx) { return ctx.window_stack.empty() ? nullptr : ctx.window_stack.back(); }

// The type-level pin test: the dropped pin's node type list must allow the candidate type, the
// candidate pin's list must allow the dropped pin's node type, and the registry's pin rule must accept
// the pair (asked with a probe pin carrying the candidate's descriptor and no node).
bool pin_descriptor_fits(g::Registry* registry, const g::Node_Info_Base* candidate, g::Pin_Info_Base* candidate_pin,
                         g::Any_Pin_Ptr dropped) {
    const auto allows = [](const std::vector<core::Type>& list, core::Type t) {
        return list.empty() || std::find(list.begin(), list.end(), t) != list.end();
    };
    const core::Type dropped_type = dropped.pin->parent && dropped.pin->parent->info ? dropped.pin->parent->info->type : nullptr;
    if (dropped.pin->info && !allows(dropped.pin->info->compatible_types, candidate->type)) return false;
    if (!allows(candidate_pin->compatible_types, dropped_type)) return false;
    if (registry && registry->check_pin_compatibility) {
        if (g::Input_Pin* in = dropped.input()) {
            g::Output_Pin probe;
            probe.info = candidate_pin;
            return registry->check_pin_compatibility(&probe, in).ok;
        }
        g::Input_Pin probe;
        probe.info = candidate_pin;
        return registry->check_pin_compatibility(dropped.output(), &probe).ok;
    }
    return true;
}

}  // namespace

bool node_type_fits_pin(g::Registry* registry, const g::Node_Info_Base* info, g::Any_Pin_Ptr pin) {
    if (!registry || !info || !pin.pin) return false;
    auto* base = const_cast<g::Node_Info_Base*>(info);
    // A dropped input is fed by one of the candidate's outputs, a dropped output feeds one of its inputs.
    const std::vector<g::Pin_Info_Base*> pins =
        pin.input() ? registry->get_output_pin_info_bases(base) : registry->get_input_pin_info_bases(base);
    for (g::Pin_Info_Base* p : pins)
        if (p && pin_descriptor_fits(registry, info, p, pin)) return true;
    return false;
}

void open_empty_space_menu(qui::Context& ctx, qg::Graph_Editor_State& state) {
    qui::open_popup(ctx, "#empty_space_menu");
    // Its nodes go where it opens, also when a key opened it away from the last release on the canvas.
    state.drop_point = {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1]};
    std::string().swap(state.add_node_search);
    state.search_highlight = 0;
    state.focus_search = true;
}

g::Node* add_node_menu(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph, qui::Int2 origin,
                       bool submitted) {
    g::Node* added = nullptr;
    if (!state.add_node_search.empty()) {
        if (!graph || !graph->registry) return nullptr;
        const std::vector<Node_Search_Match> results = node_search_results(*graph->registry, graph, state.add_node_search);
        const i64 count = i64(results.size());
        if (count == 0) {
            // No match: one dimmed notice; Return adds nothing.
            qui::push_color(ctx, qui::Color_Id::Text, ctx.style.color(qui::Color_Id::Text_Dim));
            qui::label(ctx, "No Matches...", "attention_small");
            qui::pop_color(ctx);
            return nullptr;
        }
        if (submitted) {
            // Only the highlighted entry, added at once; an index the shrunken list no longer holds adds nothing.
            if (state.search_highlight >= 0 && state.search_highlight < count) {
                const Node_Search_Match& m = results[usize(state.search_highlight)];
                added = node_type_menu_entry(ctx, state, graph, origin, m.info, m.ranges, true);
            }
            qui::close_popups(ctx);
            return added;
        }
        const i64 shown = std::min<i64>(count, 10);
        for (i64 i = 0; i < shown; ++i) {
            const Node_Search_Match& m = results[usize(i)];
            const bool lit = i == state.search_highlight;
            if (lit) qui::push_color(ctx, qui::Color_Id::Widget, ctx.style.color(qui::Color_Id::Selected));
            if (g::Node* n = node_type_menu_entry(ctx, state, graph, origin, m.info, m.ranges, false)) added = n;
            if (lit) qui::pop_color(ctx);
        }
        const qui::Key_Set& keys = ctx.io.key_pressed;
        if (keys.has(qui::Key::Up)) state.search_highlight = step_search_highlight(state.search_highlight, count, -1);
        if (keys.has(qui::Key::Down)) state.search_highlight = step_search_highlight(state.search_highlight, count, 1);
        return added;
    }
    const qg::Node_UI_Registry* ui = state.context ? state.context->node_ui_registry : nullptr;
    if (!ui) return nullptr;
    for (const qg::Node_Category& category : ui->categories) {
        if (category.types.size() < 2) {
            for (core::Type t : category.types)
                if (const g::Node_Info_Base* info = catalogue_info(graph, t))
                    if (g::Node* n = node_type_menu_entry(ctx, state, graph, origin, info, {}, false)) added = n;
            continue;
        }
        if (qui::submenu_item(ctx, category.label, category.icon)) {
            for (core::Type t : category.types)
                if (const g::Node_Info_Base* info = catalogue_info(graph, t))
                    if (g::Node* n = node_type_menu_entry(ctx, state, graph, origin, info, {}, false)) added = n;
            qui::end_popup(ctx, true);
        }
    }
    return added;
}

g::Node* empty_space_menu(qui::Context& ctx, qg::Graph_Editor_State& state, qui::Int2 origin) {
    g::Node* added = nullptr;
    qui::push_color(ctx, qui::Color_Id::Background, ctx.style.color(qui::Color_Id::Widget));
    const bool begun = qui::begin_popup(ctx, "#empty_space_menu");
    if (begun) {
        qui::Window* window = current_window(ctx);
        // 1. Escape closes the menu; it is still drawn this frame.
        if (ctx.io.key_pressed.has(qui::Key::Escape) && window) window->open = false;
        // 2. The clipboard is read every frame the menu shows, its kind from 16 characters at most.
        const std::string clip = ctx.io.get_clipboard ? ctx.io.get_clipboard(ctx.io.udata) : std::string();
        const bool can_paste = clipboard_holds_graph_items(clip);
        // 3. Paste and the other canvas commands.
        for (std::string_view command : {"paste", "select-all", "create-comment", "create-note"}) {
            qui::Widget_Opts opts = ROW_OPTS;
            if (command == "paste" && !can_paste) opts = opts | qui::Widget_Opts(Widget_Opt::No_Interact);
            qui::menu_item_command(ctx, command, qui::get_command_label(ctx, command), {}, opts);
        }
        // 4. The search box.
        const std::string* field = &state.add_node_search;
        const u64 search_id = qui::get_id_bytes(ctx, &field, sizeof(field));
        const qui::Rect box = qui::layout_next(ctx);
        const qui::Widget_Result r = qui::textbox_raw(
            ctx, search_id, box, &state.add_node_search, "Search",
            qui::Widget_Opts{Widget_Opt::No_Round_Corners, Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon,
                             Widget_Opt::Clear_Icon});
        if (state.focus_search) {
            ctx.active_id = search_id;
            ctx.updated_active = true;
            state.focus_search = false;
        }
        if (r.has(qui::Widget_Result::Change)) state.search_highlight = 0;
        if (!ctx.io.mouse_released.empty() && ctx.active_id == search_id && window) window->open = true;
        // 5. The list of node types.
        added = add_node_menu(ctx, state, state.graph, origin, r.has(qui::Widget_Result::Submit));
    }
    // 6. Close the menu.
    qui::end_popup(ctx, begun);
    qui::pop_color(ctx);
    return added;
}

g::Node* dropped_pin_add_node_menu(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph,
                                   qui::Int2 origin, g::Any_Pin_Ptr pin) {
    const qg::Node_UI_Registry* ui = state.context ? state.context->node_ui_registry : nullptr;
    if (!ui || !graph || !pin.pin) return nullptr;
    g::Node* added = nullptr;
    for (const qg::Node_Category& category : ui->categories) {
        std::vector<const g::Node_Info_Base*> fitting;
        for (core::Type t : category.types)
            if (const g::Node_Info_Base* info = catalogue_info(graph, t))
                if (node_type_fits_pin(graph->registry, info, pin)) fitting.push_back(info);
        if (fitting.empty()) continue;
        if (category.types.size() < 2) {
            if (g::Node* n = node_type_menu_entry(ctx, state, graph, origin, fitting[0], {}, false)) added = n;
            continue;
        }
        if (qui::submenu_item(ctx, category.label, category.icon)) {
            for (const g::Node_Info_Base* info : fitting)
                if (g::Node* n = node_type_menu_entry(ctx, state, graph, origin, info, {}, false)) added = n;
            qui::end_popup(ctx, true);
        }
    }
    return added;
}

void quick_add_modulator(g::Node* added, g::Input_Pin* dropped) {
    if (!added || !added->info || !dropped || !dropped->parent) return;
    g::Node* owner = dropped->parent;
    i64 parameter = -1;
    for (const auto& [index, p] : owner->parameter_pins)
        if (p == dropped) parameter = index;
    if (parameter < 0) return;
    std::string_view target;
    const std::string& label = added->info->label;
    if (label == "Mod: Oscillator" || label == "Mod: MIDI") target = "base";
    else if (label == "Mod: Constant") target = "value";
    else return;
    // A type without that parameter is skipped; index 0 would overwrite another parameter.
    const auto it = added->info->parameter_name_map.find(std::string(target));
    if (it == added->info->parameter_name_map.end()) return;
    g::copy_parameter_normalized(owner, parameter, added, it->second);
}

void dropped_pin_menus(qui::Context& ctx, qg::Graph_Editor_State& state, qui::Int2 origin) {
    g::Graph_Context* graph = state.graph;
    if (state.dropped_input_pin) {
        g::Input_Pin* dropped = state.dropped_input_pin;
        const bool begun = qui::begin_popup(ctx, "#dropped_input_pin_menu");
        if (!begun) {
            state.dropped_input_pin = nullptr;
        } else {
            g::Node* added = dropped_pin_add_node_menu(ctx, state, graph, origin, dropped);
            qui::end_popup(ctx, true);
            if (added) {
                for (g::Output_Pin* out : added->outputs) {
                    if (!g::check_link(graph->registry, out, dropped, true).ok) continue;
                    align_node_to_pin(ctx, state, graph, added, out);
                    g::link_pin(graph->registry, out, dropped);
                    break;
                }
                quick_add_modulator(added, dropped);
            }
        }
    }
    if (state.dropped_output_pin) {
        g::Output_Pin* dropped = state.dropped_output_pin;
        const bool begun = qui::begin_popup(ctx, "#dropped_output_pin_menu");
        if (!begun) {
            state.dropped_output_pin = nullptr;
        } else {
            g::Node* added = dropped_pin_add_node_menu(ctx, state, graph, origin, dropped);
            qui::end_popup(ctx, true);
            if (added) {
                for (g::Input_Pin* in : added->inputs) {
                    if (!g::check_link(graph->registry, dropped, in, true).ok) continue;
                    align_node_to_pin(ctx, state, graph, added, in);
                    g::link_pin(graph->registry, dropped, in);
                    break;
                }
            }
        }
    }
}

}  // namespace relvyn::ui_graph
