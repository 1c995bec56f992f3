// Node presets: the row of the node details panel that names the preset the active node matches, lists
// the saved presets of its type (load, delete) and saves the node's settings under a new name.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/hash.h"
#include "core/log.h"
#include "graph/graph.h"
#include "qio/qio.h"
#include "qio/replace_file.h"
#include "qse/qse.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/formatted_text.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/ui/parameters/parameters.h"

namespace relvyn {

using qui::Rect;
using qui::Unit;
using Opt = qui::Widget_Opt;

namespace {

constexpr std::string_view PRESET_EXTENSION = ".node_preset";
constexpr std::string_view INVALID_CHARACTERS = "<>:\"/\\|?";

// Points into the node itself, so it is valid only as long as the node. Null when terrain_node
// finds no such node behind it, which callers must allow for.
graph::Node_Preset_State* preset_state(graph::Node* node) {
    nodes::Node* t = nodes::terrain_node(node);
    return t ? &t->node_preset : nullptr;
}

// Without a dialog box the error goes unshown; callers still learn of the failure from their own
// return value.
void show_error(qui::Dialog_Box* dialogs, std::string_view title, std::string_view header, std::string_view text) {
    if (!dialogs) return;
    const std::string_view buttons[] = {"Okay"};
    qui::show_dialog(*dialogs, title, header, text, "popup_error", buttons);
}

}  // namespace

// One state shared by the whole program and kept between frames, so only one preset can be named
// at a time, whichever node's panel is drawn.
Node_Preset_Edit_State& node_preset_edit_state() {
    static Node_Preset_Edit_State state;
    return state;
}

bool node_type_has_presets(const graph::Node* node) {
    const nodes::Node_Info* info = node ? nodes::terrain_info(node->info) : nullptr;
    return info && info->has_presets;
}

// Hashes the same bytes that saving would write, so a change to a setting in the dump changes the
// hash and the row's label falls back to "Custom".
u64 node_preset_hash(graph::Node* node) {
    const std::span<const u8> bytes = graph::dump_node_preset(node, preset_state(node));
    return core::fnv64a(bytes.data(), bytes.size());
}

// Ties the name to the settings as they are now. Call it after the settings are in place; called
// earlier it would store the hash of the old ones and the label would not match.
void update_nodes_preset_state(graph::Node* node, std::string_view name) {
    graph::Node_Preset_State* state = preset_state(node);
    if (!state) return;
    state->hash = node_preset_hash(node);
    state->name.assign(name);
}

// Reads the folder anew on each call, so saved and deleted files show up without any cache to
// refresh. A folder that cannot be listed gives an empty list, the same as having no presets.
std::vector<Node_Preset_Entry> list_node_presets(core::Type type) {
    std::vector<Node_Preset_Entry> out;
    const std::string folder = graph::node_preset_folder(type);
    qio::Result<std::vector<qio::Ent>> listing = qio::list_directory(folder);
    if (!listing.ok) return out;
    for (const qio::Ent& e : listing.value) {
        const std::string_view name = e.name;
        // The length test drops a file whose whole name is the extension, since its preset name
        // would be empty.
        if (e.kind != qio::Ent_Kind::FILE || name.size() <= PRESET_EXTENSION.size() || !name.ends_with(PRESET_EXTENSION))
            continue;
        // Both texts are copied out, so the entries outlive the listing freed below.
        // "Cliff.node_preset" is 17 characters long and the extension 12, which leaves "Cliff".
        out.push_back({std::string(name.substr(0, name.size() - PRESET_EXTENSION.size())),
                       fmt::format("{}/{}", folder, name)});
    }
    qio::ents_free(listing.value);
    return out;
}

// Needs both the name and the hash to match: loading "Cliff" shows "Cliff", editing the node then
// shows "Custom", and so does deleting the file. The returned view may point into the entries, so
// they must outlive it.
std::string_view node_preset_label(std::span<const Node_Preset_Entry> entries, const graph::Node_Preset_State* state,
                                   u64 hash) {
    std::string_view label = "Custom";
    if (!state) return label;
    for (const Node_Preset_Entry& e : entries)
        if (e.name == state->name && state->hash == hash) label = e.name;
    return label;
}

// Checked before a path is written to: "a/b" is refused for its separator and a name of spaces
// alone for being blank.
bool node_preset_name_valid(std::string_view name) {
    if (name.find_first_of(INVALID_CHARACTERS) != std::string_view::npos) return false;
    // A blank name would make a file named only by its extension, listed under no name.
    return name.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

bool save_node_preset(graph::Node* node, std::string_view name, qui::Dialog_Box* dialogs) {
    if (!node || !node->info) return false;
    const std::span<const u8> bytes = graph::dump_node_preset(node, preset_state(node));
    const core::Type type = node->info->type;
    // Made ahead of the write, so that the first preset of a type has a folder to go into.
    qio::make_directory(graph::node_preset_folder(type));
    const std::optional<std::string> path = graph::node_preset_path(type, name);
    // A name that yields no path and one that fails the check get the same message, blank names
    // included.
    if (!path || !node_preset_name_valid(name)) {
        show_error(dialogs, "Could not save preset", "Could not save preset",
                   "The name contains one or more invalid characters.");
        return false;
    }
    // An empty dump counts as a failure; written out, it would replace a preset of the same name
    // with an empty file.
    if (bytes.empty()) {
        show_error(dialogs, "Could not save preset", "Could not save preset", "The preset could not be saved.");
        return false;
    }
    // No question is asked about a name already in use: that preset's file is replaced.
    const qio::Replace_Result saved = qio::replace_file(*path, bytes);
    if (!saved.ok) {
        core::log_error("Could not save the preset {}: {}", *path, saved.describe());
        show_error(dialogs, "Could not save preset", "Could not save preset",
                   fmt::format("The preset could not be saved.\n\nError: {}", saved.describe()));
        return false;
    }
    // Done only after the write succeeded, so a failed save leaves the node's former name and hash
    // alone.
    update_nodes_preset_state(node, name);
    return true;
}

bool load_node_preset(graph::Node* node, std::string_view name, std::string_view path, qui::Dialog_Box* dialogs) {
    // Each failure ends here with one message and false, whatever its cause.
    auto fail = [&] {
        show_error(dialogs, "Could not load preset", fmt::format("Could not load preset '{}'", name),
                   "The preset could not be loaded; the file may be corrupt.");
        return false;
    };
    if (!node || !node->info || !node->info->registry) return fail();
    // The bytes live in temporary storage, so no path below has to free them; the reader works
    // directly on them.
    const qio::Result<std::span<u8>> file = qio::read_entire_file(path, core::context().temp_allocator);
    if (!file.ok) return fail();
    // The document is read into a fresh node first: one of another type, or one the reader cannot take
    // whole (cut short or damaged before its End), never touches the node. The node then takes the
    // fresh node's settings, keeping its id and place.
    qse::Reader r = qse::memory_reader(file.value);
    // This takes the object's opening, and load_node carries on from inside it, which is why it is
    // handed the level.
    const qse::Value first = qse::read_value(&r);
    if (!first.is(qse::Value_Kind::Object)) return fail();
    graph::Node* fresh = graph::load_node(&r, node->info->registry, first.level, nullptr, nullptr);
    if (!fresh) return fail();
    // The object is closed once the reader's level has dropped below the one it opened at: opened
    // at level 1, it must end at 0. A file cut short can still yield a node, and this is what
    // catches it.
    const bool whole = !r.failed && r.level < first.level;
    if (!whole || fresh->info->type != node->info->type) {
        // The fresh node belongs to this function and has to be deleted on every way out from
        // here.
        graph::delete_node(fresh);
        return fail();
    }
    // Dumped while the fresh node still exists and applied after it is gone, so this relies on the
    // dump not borrowing from the node.
    const std::span<const u8> settings = graph::dump_node_preset(fresh, preset_state(fresh));
    graph::delete_node(fresh);
    if (settings.empty() || !graph::apply_node_preset(node, settings)) return fail();
    // The hash is taken from the node after applying, not from the file, so it equals what the row
    // computes when it next draws.
    update_nodes_preset_state(node, name);
    return true;
}

namespace {

// Carries the path to the dialog's answer, which can come after the list of entries it was taken
// from is gone.
struct Delete_Request {
    std::string path;
};

}  // namespace

// Owns the request and frees it whichever button was pressed. Button 0 is "Delete", the first in
// ask_delete_node_preset's list, so the two must keep the same order.
void delete_node_preset_callback(void* data, i64 button) {
    auto* request = static_cast<Delete_Request*>(data);
    if (!request) return;
    if (button == 0) {
        // The path is resolved to its mount, and a mount that offers no remove operation leaves
        // the file in place.
        const qio::Resolved_Path r = qio::resolve_path(&qio::global_context(), request->path);
        if (r.ok && r.mount && r.mount->operations && r.mount->operations->remove)
            r.mount->operations->remove(r.mount, r.rest);
    }
    delete request;
}

// Returns before the request is allocated when there is no dialog box, as no callback would then
// free it.
void ask_delete_node_preset(qui::Dialog_Box* dialogs, std::string_view path) {
    if (!dialogs) return;
    const std::string_view buttons[] = {"Delete", "Cancel"};
    qui::show_dialog(*dialogs, "Delete Preset",
                     "This will permanently delete the node preset; are you sure you want to continue?",
                     "Once the preset is deleted it cannot be recovered", "popup_warning", buttons,
                     delete_node_preset_callback, new Delete_Request{std::string(path)});
}

// Measured back from the panel's right edge. At one pixel per unit, a panel at x 0 that is 400
// wide with a padding of 8 puts the row at 400 - 8 - 210 = 182, 28 below the top.
Rect node_presets_row_rect(const qui::Context& ctx, Rect r) {
    const i32 w = qui::resolve_unit(ctx, Unit(210));
    return {r.x + r.w - ctx.style.size(qui::Size_Id::Content_Padding_X) - w, r.y + qui::resolve_unit(ctx, Unit(28)), w,
            ctx.style.size(qui::Size_Id::Height)};
}

// Draws either the dropdown or the naming box, then the "+" button. The node and its info are used
// unchecked, so both must exist. The listing and the hash are made anew on each call.
void ui_parameters_presets(qui::Context& ctx, graph::Node* node, Rect r, qui::Dialog_Box* dialogs,
                           graph::Graph_Context* graph) {
    Node_Preset_Edit_State& state = node_preset_edit_state();
    const core::Type type = node->info->type;
    const std::vector<Node_Preset_Entry> entries = list_node_presets(type);
    const std::string_view label = node_preset_label(entries, preset_state(node), node_preset_hash(node));

    qui::push_layout(ctx, node_presets_row_rect(ctx, r), {0, 0});
    // No gap, so the "+" button sits right against the dropdown or the text box.
    qui::push_size(ctx, qui::Size_Id::Spacing_X, Unit(0));
    qui::layout_row(ctx, {Unit(0), Unit(26)}, {Unit(0)}, false);
    qui::push_id(ctx, "#node_preset_state");
    if (!state.naming) {
        if (qui::dropdown_button(ctx, label, {}, true, Opt::Hand_Cursor).has(qui::Widget_Result::Submit))
            qui::open_popup(ctx, "#preset_dropdown");
        // The list is as wide as the button. It is sized to its rows, so each row is given that width
        // in pixels: a row filling the list's own width would measure nothing and keep it 0 wide.
        const i32 list_w = ctx.last_rect.w;
        const bool begun = qui::begin_dropdown_popup(ctx, "#preset_dropdown");
        if (begun) {
            if (entries.empty()) {
                const i32 px = ctx.style.size(qui::Size_Id::Padding_X), py = ctx.style.size(qui::Size_Id::Padding_Y);
                qui::layout_row(ctx, {Unit(-list_w)}, {Unit(0)}, true);
                qui::begin_sub_layout(ctx, Unit(px), Unit(py));
                qui::markup_text(ctx,
                                 "There are no saved presets for this node. Click the $b{+} button to create a preset.");
                qui::end_sub_layout(ctx);
            } else {
                for (usize i = 0; i < entries.size(); ++i) {
                    const i64 key = i64(i);
                    // The delete buttons share one label, so the row's index goes into the id
                    // scope to tell them apart.
                    qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &key, sizeof key));
                    const i32 delete_w = qui::resolve_unit(ctx, Unit(24));
                    // Negative units are pixel widths here: a list of 210 with a delete button of
                    // 24 gives 186 and 24.
                    qui::layout_row(ctx, {Unit(-std::max(0, list_w - delete_w)), Unit(-delete_w)},
                                    {qui::Size_Id::Menu_Item_Height}, true);
                    if (qui::menu_item(ctx, entries[i].name, {}, {}, {Opt::No_Round_Corners, Opt::Hand_Cursor})
                            .has(qui::Widget_Result::Submit))
                        load_node_preset(node, entries[i].name, entries[i].path, dialogs);
                    if (qui::button(ctx, "##delete", "delete", {Opt::No_Round_Corners, Opt::Hand_Cursor})
                            .has(qui::Widget_Result::Submit)) {
                        // The list is closed before the question opens, so the two do not stand
                        // open together.
                        qui::close_popups(ctx);
                        ask_delete_node_preset(dialogs, entries[i].path);
                    }
                    qui::pop_id(ctx);
                }
            }
        }
        // Called whether or not the popup was open, with begun telling it which, so it stays
        // outside the block above.
        qui::end_popup(ctx, begun);
    } else {
        const Rect cell = qui::layout_next(ctx);
        const u64 id = qui::get_id_bytes(ctx, &state.name, sizeof(void*));
        const bool first = state.focus_text_box;
        // On its first frame the box is given the focus by hand, so typing can start without a
        // click. That frame is also exempt from the check for lost focus below.
        if (first) {
            state.focus_text_box = false;
            ctx.active_id = id;
            ctx.updated_active = true;
        }
        const qui::Widget_Result result = qui::textbox_raw(ctx, id, cell, &state.name, {});
        ctx.last_id = id;
        if (result.has(qui::Widget_Result::Submit)) {
            // The name belongs to the node that was active when "+" was pressed; gone, nothing is saved.
            graph::Node* owner = nullptr;
            // Looked up by id and not by a kept pointer, since the node may have been deleted
            // while the name was typed. Without a graph nothing is found and nothing is saved.
            if (graph)
                for (graph::Node* n : graph->nodes)
                    if (n->id == state.node_id) owner = n;
            if (owner) save_node_preset(owner, state.name, dialogs);
            // Naming ends even if the save failed; the dialog reports that, and "+" starts over.
            state.naming = false;
        } else if (!first && ctx.active_id != id) {
            state.naming = false;  // a click elsewhere cancels
        }
    }
    if (qui::button(ctx, "##add_custom_resolution", "add_button",
                    {Opt::Text_Align_Center, Opt::No_Highlight, Opt::No_Frame, Opt::Hand_Cursor})
            .has(qui::Widget_Result::Submit)) {
        // Runs after the text box, so pressing "+" while naming wins over the cancel above and
        // starts again with the default name. The id is stored because another node may become
        // active before the name is submitted.
        state.name = "New Preset";
        state.focus_text_box = true;
        state.naming = true;
        state.node_id = node->id;
    }
    qui::tooltip(ctx, "Save as preset");
    qui::pop_id(ctx);
    qui::pop_size(ctx);
    qui::pop_layout(ctx);
}

}  // namespace relvyn
