// Parameter rows: the override cycler and its confirmation, the renamable label with its context menu
// (rename, copy, paste, bounds), the value widget, reset, the favourite star and the bounds button.
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/type_info.h"
#include "graph/graph.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

// Id of the one label being edited, 0 when none is. param_row_cycler_and_label compares its own
// "#rename" id with this on each call and draws a textbox in place of the label on a match, so
// starting a second rename ends the first.
u64 renaming_label_id = 0;
// One-shot request set together with the id above: the textbox does not exist yet when a rename
// starts, so the focus is handed over the first time it is drawn.
bool rename_focus_pending = false;

namespace {

using Opt = Widget_Opt;

// The question asked before timeline keys are erased. There is one dialog record, and a new question
// replaces an open one, so one pending change is all there can be. It keeps node ids, not nodes: the
// graph may change (undo, another project) before the answer comes.
struct Pending_Cycler_Change {
    ::graph::Graph_Context* graph = nullptr;
    std::vector<u64> node_ids;
    i64 param_index = 0;
    Widget_Result result;
    Modifier_Set modifiers;
    // The time at the click, so the change lands there even if the current time has moved on
    // before the answer.
    f64 time = 0;
    bool add_key = false;
};
// Filled by cycler_perform_change and emptied by answer_cycler_question, which reads this variable
// directly and ignores the data pointer it is given.
Pending_Cycler_Change pending_change;

// Both paths end here: straight from the click when no keys are at stake, or after the question is
// confirmed. A right click cycles backwards and Shift asks for the randomize override; the two
// flags are set independently.
void apply_cycler_change(const Cycler_Change& change) {
    ::graph::Parameter_Override_Change c;
    c.nodes = change.nodes;
    c.index = change.param_index;
    c.reverse = change.result.has(Widget_Result::Right_Click);
    c.randomize = change.modifiers.has(Modifier_Key::Shift);
    c.time = change.time;
    c.key_now = change.add_key;
    ::graph::cycle_parameter_overrides(c);
}

// The button number is the position in the array given to show_dialog, so 0 is "Continue" and
// every other answer drops the change.
void answer_cycler_question(void*, i64 button) {
    // The record is moved out and cleared before anything else, so a cancelled answer leaves
    // nothing behind and a change cannot be applied twice.
    Pending_Cycler_Change p = std::move(pending_change);
    pending_change = {};
    if (button != 0 || !p.graph) return;
    std::vector<::graph::Node*> nodes;
    // Ids are looked up in the graph as it is now. A node deleted meanwhile is skipped and the
    // change goes on with the rest; if none is left, nothing happens.
    for (u64 id : p.node_ids)
        for (::graph::Node* n : p.graph->nodes)
            if (n->id == id) {
                nodes.push_back(n);
                break;
            }
    if (nodes.empty()) return;
    Cycler_Change change;
    change.nodes = nodes;
    change.param_index = p.param_index;
    change.result = p.result;
    change.modifiers = p.modifiers;
    change.time = p.time;
    change.add_key = p.add_key;
    apply_cycler_change(change);
}

// True once a single lane holds two or more keys. Lanes are not added up: three lanes with one key
// each do not count as a loss, so the switch then goes ahead without a question.
bool keys_would_be_lost(const ::graph::Node* node, i64 index) {
    auto a = node->parameter_automation.find(index);
    if (a == node->parameter_automation.end()) return false;
    for (const ::graph::Lane& lane : a->second.lanes)
        if (lane.keys.size() >= 2) return true;
    return false;
}

// Writes the lowest byte first whatever the byte order of the machine, so 0x0102 gives p[0] = 2
// and p[1] = 1. The caller provides eight writable bytes.
void put_u64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = u8(v >> (8 * i));
}
u64 get_u64(const u8* p) {
    u64 v = 0;
    // The cast to u64 must come before the shift: a u8 would be promoted to int only, too narrow
    // for shifts up to 56.
    for (int i = 0; i < 8; ++i) v |= u64(p[i]) << (8 * i);
    return v;
}
// Copies the bit pattern rather than converting the number, so a value comes back exactly. NaN and
// infinity survive too, which is why read_copied_parameter has to test for them.
void put_f64(u8* p, f64 v) {
    u64 bits;
    std::memcpy(&bits, &v, 8);
    put_u64(p, bits);
}
f64 get_f64(const u8* p) {
    const u64 bits = get_u64(p);
    f64 v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// try_emplace leaves an existing entry alone, so of all rows drawn only the first to publish a
// name sets its rectangle. Without a context or a target map it does nothing.
void publish_first(Parameter_Panel_Context* pctx, std::string_view name, Rect r) {
    if (pctx && pctx->tour_targets) pctx->tour_targets->try_emplace(std::string(name), r);
}

void start_renaming(u64 rename_id) {
    renaming_label_id = rename_id;
    rename_focus_pending = true;
}

}  // namespace

// ---- Override kinds ------------------------------------------------------------------------------------

Override_Kind parameter_override_kind(const ::graph::Node* node, i64 index) {
    // Converts by number, not by name, so the enumerators of Override_Kind must keep the same
    // values as those of the graph's override type.
    return Override_Kind(u8(::graph::get_parameter_override(node, index)));
}

// None, and a number outside the enumerators, fall through to the circle. Without a default label,
// compilers can warn when a new kind is not handled.
std::string_view override_kind_icon(Override_Kind kind) {
    switch (kind) {
        case Override_Kind::Pin: return "node_graph";
        case Override_Kind::Timeline: return "keyframe_active";
        case Override_Kind::Randomize: return "param_random";
        case Override_Kind::None: break;
    }
    return "circle";
}

// ---- The cycler -----------------------------------------------------------------------------------------

void cycler_perform_change(Parameter_Panel_Context* pctx, core::Allocator, const Cycler_Change& change) {
    // The first node that would lose keys decides for the whole group: one question is asked, and
    // until it is answered no node changes, not even those without keys.
    for (const ::graph::Node* node : change.nodes) {
        if (!keys_would_be_lost(node, change.param_index)) continue;
        if (!pctx || !pctx->dialogs || !pctx->graph_context) return;  // no one to ask: the keys stay
        pending_change = {};
        pending_change.graph = pctx->graph_context;
        // The ids of all nodes in the change are stored, not only of the one that triggered the
        // question, since the answer applies to the full group.
        for (const ::graph::Node* n : change.nodes) pending_change.node_ids.push_back(n->id);
        pending_change.param_index = change.param_index;
        pending_change.result = change.result;
        pending_change.modifiers = change.modifiers;
        pending_change.time = change.time;
        pending_change.add_key = change.add_key;
        static constexpr std::string_view buttons[] = {"Continue", "Cancel"};
        show_dialog(*pctx->dialogs, "Switch From Timeline Override",
                    "Are you sure you want to switch this parameter from timeline override?",
                    "Switching from timeline override will erase all the keys on the timeline for this parameter.",
                    "popup_warning", buttons, answer_cycler_question, &pending_change);
        return;
    }
    apply_cycler_change(change);
}

void override_cycler_tooltip(Context& ctx, core::Allocator) {
    layout_row(ctx, {160}, {14}, true);
    label_wrapped(ctx, "Cycles the override state for this parameter:");
    const Color text = ctx.style.color(Color_Id::Text);
    const auto line = [&](std::string_view icon, std::string_view name) {
        layout_row(ctx, {20, 140}, {}, true);
        draw_text_icon_label(ctx, 0, layout_next(ctx), "", icon, text, Font_Id::Font);
        draw_label(ctx, layout_next(ctx), name, text, Font_Id::Font);
    };
    line("circle", "No Override");
    line("keyframe_active", "Timeline Override");
    line("node_graph", "Pin Override");
    layout_row(ctx, {0}, {4}, true);
    const Rect d = layout_next(ctx);
    const i32 h = ctx.style.size(Size_Id::Divider);
    draw_rect(ctx, Rect{d.x, d.y + (d.h - h) / 2, d.w, h}, ctx.style.color(Color_Id::Dimmer));
    layout_row(ctx, {20, 140}, {14}, true);
    draw_text_icon_label(ctx, 0, layout_next(ctx), "", "param_random", text, Font_Id::Font);
    draw_label(ctx, layout_next(ctx), "Randomize Override", text, Font_Id::Font);
    // Skips the icon cell so the hint lines up with the names above it.
    layout_next(ctx);
    draw_label(ctx, layout_next(ctx), "Shift+Click to activate", ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
}

// ---- Copy and paste ---------------------------------------------------------------------------------------

std::array<u8, copied_parameter_size> copied_parameter_bytes(const Copied_Parameter& c) {
    // Layout: type id in bytes 0 to 7, the two bounds in 8 to 23, four values in 24 to 55. That is
    // 56 bytes, and read_copied_parameter must use the same offsets.
    std::array<u8, copied_parameter_size> b{};
    put_u64(b.data(), c.type);
    for (usize i = 0; i < 2; ++i) put_f64(b.data() + 8 + 8 * i, c.bounds[i]);
    for (usize i = 0; i < 4; ++i) put_f64(b.data() + 24 + 8 * i, c.value[i]);
    return b;
}

std::optional<Copied_Parameter> read_copied_parameter(std::span<const u8> bytes) {
    // The size has to match exactly before any offset is read; a shorter buffer would be read past
    // its end.
    if (bytes.size() != copied_parameter_size) return std::nullopt;
    Copied_Parameter c;
    c.type = get_u64(bytes.data());
    for (usize i = 0; i < 2; ++i) c.bounds[i] = get_f64(bytes.data() + 8 + 8 * i);
    // Bounds become a bounds override that every value and key passes through: only a real range.
    if (!std::isfinite(c.bounds[0]) || !std::isfinite(c.bounds[1]) || !(c.bounds[0] < c.bounds[1])) return std::nullopt;
    for (usize i = 0; i < 4; ++i) {
        const f64 v = get_f64(bytes.data() + 24 + 8 * i);
        if (!std::isfinite(v)) return std::nullopt;
        // Values are normalized, so anything finite outside 0 to 1 is pulled to the nearer end:
        // 1.2 becomes 1 and -0.3 becomes 0.
        c.value[i] = std::fmin(std::fmax(v, 0.0), 1.0);
    }
    return c;
}

// Shared gate for copying, pasting and the menu items. Enums are tested through their generic
// type, so different enum types all pass the same comparison.
bool parameter_copyable(const ::graph::Node* node, i64 index) {
    const core::Type type = ::graph::get_parameter_type(node, index);
    if (!type) return false;
    const core::Type g = ::graph::get_parameter_generic_type(type);
    return ::graph::is_parameter_numeric(node, index) || g == core::type_bool() ||
           g == core::type_of<::graph::Parameter_Enum>();
}

void copy_parameter_to_clipboard(Context& ctx, ::graph::Node* node, i64 index) {
    if (!parameter_copyable(node, index)) return;
    const core::Type type = ::graph::get_parameter_type(node, index);
    Copied_Parameter c;
    c.type = type->id;
    c.bounds = ::graph::get_parameter_bounds(node, index);
    const i64 n = ::graph::get_parameter_component_count(type);
    // Stores positions within the bounds, not raw values, so they can be applied to a parameter
    // with another range. The limit of 4 matches the size of the value array.
    for (i64 i = 0; i < n && i < 4; ++i) c.value[usize(i)] = ::graph::get_component_as_normalized_f64(node, index, i);
    const auto bytes = copied_parameter_bytes(c);
    set_clipboard(ctx, copied_parameter_kind, bytes);
}

std::optional<Copied_Parameter> clipboard_copied_parameter(Context& ctx) {
    const Clipboard_Value value = get_clipboard(ctx);
    const std::optional<std::span<const u8>> bytes = clipboard_bytes_of_kind(value, copied_parameter_kind, 0);
    if (!bytes) return std::nullopt;
    // The bytes are decoded while the clipboard value is still in scope; the result holds plain
    // numbers and does not depend on it.
    return read_copied_parameter(*bytes);
}

void paste_copied_parameter(::graph::Node* node, i64 index, const Copied_Parameter& c) {
    if (!parameter_copyable(node, index)) return;
    const std::array<f64, 2> bounds = ::graph::get_parameter_bounds(node, index);
    // The bounds first, so the values keep their magnitude when both parameters share a slider curve.
    if (bounds[0] != c.bounds[0] || bounds[1] != c.bounds[1]) node->bounds_overrides[index] = c.bounds;
    const i64 n = ::graph::get_parameter_component_count(::graph::get_parameter_type(node, index));
    // The count comes from the target, not from the copy: pasting a three-component copy into a
    // single-component parameter uses its first value only.
    for (i64 i = 0; i < n && i < 4; ++i) ::graph::set_component_from_normalized_f64(node, index, i, c.value[usize(i)]);
}

// ---- Rows ------------------------------------------------------------------------------------------------

void param_row_cycler_and_label(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
                                std::span<const Text_Range> highlights, i32 extra_width, Widget_Opts opts,
                                core::Allocator allocator) {
    ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    // Leaves before anything is pushed, so the size stack stays balanced when there is no such
    // parameter.
    if (!info) return;
    push_size(ctx, Size_Id::Spacing_X, 0);
    layout_row(ctx, {22, 184 + extra_width}, {}, false);

    // The cycler.
    const bool no_cycler = opts.has(Opt::No_Interact) || info->no_overrides || (pctx && pctx->timeline_hidden);
    if (no_cycler) {
        // The 22 cell is still used up, otherwise the label would be placed in the cycler's
        // column.
        layout_next(ctx);
    } else {
        const Widget_Result r = button(ctx, "###cycle", override_kind_icon(parameter_override_kind(node, index)),
                                       {Opt::No_Frame, Opt::Hand_Cursor});
        const Rect cycler = ctx.last_rect;
        publish_first(pctx, "node_details/first_cycle_button", cycler);
        const bool begun = begin_tooltip(ctx, Rect{}, false, false);
        if (begun) override_cycler_tooltip(ctx, allocator);
        end_tooltip(ctx, Rect{}, begun);
        // Submit steps forwards and a right click backwards; the result is passed on whole so that
        // apply_cycler_change can tell them apart.
        if (r.has(Widget_Result::Submit) || r.has(Widget_Result::Right_Click)) {
            ::graph::Node* nodes[] = {node};
            Cycler_Change change;
            change.nodes = nodes;
            change.param_index = index;
            change.result = r;
            change.modifiers = ctx.io.modifiers;
            change.time = pctx ? pctx->current_time : 0;
            change.add_key = pctx && pctx->add_key_on_timeline_override;
            cycler_perform_change(pctx, allocator, change);
        }
    }
    pop_size(ctx);

    // The label.
    const Rect cell = layout_next(ctx);
    // Derived from the id scope the caller has opened, so each row must be drawn in a scope of its
    // own. Otherwise one rename would open textboxes in several rows.
    const u64 rename_id = get_id(ctx, "#rename");
    if (renaming_label_id != rename_id) {
        const std::string_view text = ::graph::get_parameter_label(node, index);
        draw_highlighted_label(ctx, cell, text, highlights, opts);
        publish_first(pctx, "node_details/first_parameter_name", cell);
        const u64 id = get_id(ctx, "#label");
        const Widget_Result r = update_control(ctx, id, cell);
        // A drawn label is no widget by itself. Recording its id and cell as the last ones makes
        // the description tooltip further down belong to it.
        ctx.last_id = id;
        ctx.last_rect = cell;
        if (r.has(Widget_Result::Right_Click)) open_popup(ctx, "#context_menu");
        if (r.has(Widget_Result::Click) && ctx.io.click_count == 2) start_renaming(rename_id);
    } else {
        std::string& entry = node->parameter_label_overrides[index];  // an empty entry while missing
        const std::string* address = &entry;
        // Hashes the address of the entry, not its text, so the id stays the same while the user
        // types. It holds only as long as the entry stays in place.
        const u64 id = get_id_bytes(ctx, &address, sizeof address);
        if (rename_focus_pending) {
            ctx.active_id = id;
            ctx.updated_active = true;
            // Marks the focus as refreshed along with setting it. The flag is then dropped,
            // because claiming the focus on every draw would keep the user from leaving the
            // textbox.
            rename_focus_pending = false;
        }
        const Widget_Result r = textbox_raw(ctx, id, cell, &entry, info->label);
        ctx.last_id = id;
        ctx.last_rect = cell;
        // Enter and loss of focus both finish the edit, and the text is kept either way since it
        // was typed straight into the entry.
        if (r.has(Widget_Result::Submit) || r.has(Widget_Result::Deactivated)) {
            renaming_label_id = 0;
            // An emptied name removes the override altogether. The reference to the entry is
            // dangling after this and must not be used further down.
            if (entry.empty()) node->parameter_label_overrides.erase(index);
        }
    }
    if (!info->description.empty()) tooltip(ctx, info->description);

    // The context menu, opened by the label or the value widget in this id scope.
    const bool begun = begin_popup(ctx, "#context_menu");
    if (begun) {
        const Widget_Opts item_opts{Opt::No_Round_Corners, Opt::Hand_Cursor};
        layout_row(ctx, {130}, {}, true);
        // The label part above has already run in this call, so the textbox first appears the next
        // time the row is drawn.
        if (menu_item(ctx, "Rename", {}, {}, item_opts).has(Widget_Result::Submit)) start_renaming(rename_id);
        const bool copyable = parameter_copyable(node, index);
        if (copyable && menu_item(ctx, "Copy", {}, {}, item_opts).has(Widget_Result::Submit))
            copy_parameter_to_clipboard(ctx, node, index);
        if (copyable) {
            // The clipboard is read only while the menu is open on a copyable parameter, and
            // "Paste" is listed only if its content decodes to a valid copy.
            if (const std::optional<Copied_Parameter> c = clipboard_copied_parameter(ctx))
                if (menu_item(ctx, "Paste", {}, {}, item_opts).has(Widget_Result::Submit))
                    paste_copied_parameter(node, index, *c);
        }
        if (::graph::is_parameter_numeric(node, index) &&
            menu_item(ctx, "Set Bounds", {}, {}, item_opts).has(Widget_Result::Submit)) {
            // The context menu is closed first, so that closing does not take the newly opened
            // bounds window with it.
            close_popups(ctx);
            open_popup(ctx, "Set Parameter Bounds");
        }
    }
    end_popup(ctx, begun);
}

void param_row(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
               std::span<const Text_Range> highlights, Widget_Opts opts, core::Allocator allocator) {
    // The row gets a layout of its own inside one cell of the caller's, so the rows set up below
    // do not disturb the list. The three pops at the end undo clip, id and layout in reverse
    // order.
    push_layout(ctx, layout_next(ctx), {0, 0});
    const u64 row_key = u64(reinterpret_cast<uintptr_t>(node)) + u64(index);
    // Must be open before the first widget: the widget names repeat in each row, and the popups
    // opened by the label, the value widget or the bounds button are found again only in the same
    // scope.
    push_id_raw(ctx, get_id_bytes(ctx, &row_key, sizeof row_key));

    param_row_cycler_and_label(ctx, pctx, node, index, highlights, 0, opts, allocator);
    param_widget(ctx, pctx, node, index, opts, allocator);

    layout_row(ctx, {66}, {}, false);
    // Splits the 66 into three cells of 22 for reset, favourite and bounds; pop_clip_rect below
    // ends the split.
    layout_split(ctx, 3);
    param_reset_button(ctx, node, index, allocator);
    publish_first(pctx, "node_details/first_reset_icon", ctx.last_rect);

    bool favourite = false;
    // Looked up with find because operator[] would add an entry for each parameter merely drawn.
    if (auto f = node->parameter_favorites.find(index); f != node->parameter_favorites.end()) favourite = f->second;
    const Widget_Opts small{Opt::No_Highlight, Opt::No_Frame, Opt::Hand_Cursor};
    if (toggle_button(ctx, "favourite", &favourite, "star_outlined", "star_filled", small).has(Widget_Result::Change)) {
        // Only favourites are stored: switching one off erases the entry instead of keeping a
        // false.
        if (favourite) node->parameter_favorites[index] = true;
        else node->parameter_favorites.erase(index);
    }
    tooltip(ctx, "Toggles whether this parameter appears on the favorites list");

    if (node->bounds_overrides.contains(index)) {
        if (button(ctx, "##bounds_override", "bounds_override", small).has(Widget_Result::Submit))
            open_popup(ctx, "Set Parameter Bounds");
        tooltip(ctx,
                "Opens the \"Set Parameter Bounds\" window. The parameter's bounds effect the range of the parameter's "
                "slider, modulation and timeline controls");
    } else {
        // Uses up the third cell so the split is filled the same way with and without an override.
        layout_next(ctx);
    }
    // Called on each draw, whether or not the button is shown, since "Set Bounds" in the context
    // menu can open the window before any override exists.
    parameter_bounds_window(ctx, node, index, allocator);
    pop_clip_rect(ctx);
    pop_id(ctx);
    pop_layout(ctx);
}

}  // namespace qui::graph::parameters
