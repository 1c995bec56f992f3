#pragma once
// The node-graph editor's frame: the editor's persistent state, the record the graph panel hands it every
// frame, the canvas view (zoom about a point, panning through the canvas panel's scroll, the UI scale),
// the grid, the screen rectangle of every item and pin, the selection queries and copy and paste of
// graph items through the system clipboard. The per-frame procedure that runs the stages in order lives
// in the application (relvyn/ui/graph/graph.cpp); everything it needs from the toolkit is here.
//
// Pointer rule: every item or pin pointer the state keeps from one frame to the next is checked against
// the live graph at the start of each frame (`scrub_state_pointers`) and dropped when its item is gone or
// when the record at its address is not the one it was kept for (a record made since where a freed one
// was: the selection notes each item's serial when it is selected, and the state remembers every record's
// serial when the editor's pass ends, `note_state_records`); a
// different `Graph_Context` (undo, redo, another project) drops them all; the editor's own removals call
// `forget_item` at once, so no step of the same frame reaches a freed record.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/record_serial.h"
#include "core/types.h"
#include "graph/graph.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/graph/grid_type.h"
#include "qui/graph/node_ui.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/status_bar/status_bar.h"

namespace qui::graph {

// The kind of clipboard payload that holds graph items; carries no data.
struct Copied_Nodes_And_Groups {};
inline constexpr u64 copied_nodes_and_groups_kind = clipboard_kind("qui.graph.Copied_Nodes_And_Groups");

inline constexpr f64 min_zoom = 0.2;
inline constexpr f64 max_zoom = 2.0;
inline constexpr std::string_view graph_state_id = "#graph_ctx";

// The minimap's settings in the application's state.
struct Minimap_Settings {
    bool* show = nullptr;
    f64* scale = nullptr;
    Anchor* location = nullptr;
};

// The project's previewed node output.
struct Preview_Output {
    u64* node_id = nullptr;
    u64* output_index = nullptr;
};

// Built by the graph panel every frame; `graph` reads the inputs and may write the request fields.
struct Graph_Editor_Context {
    std::unordered_map<core::Type, ::graph::Node*>* current_nodes = nullptr;
    std::vector<u64>* selected_node_ids = nullptr;
    status_bar::Status_Bar* status_bar = nullptr;
    bool* tree_visible = nullptr;
    f64* tree_split = nullptr;
    Grid_Type* grid_type = nullptr;
    std::unordered_map<std::string, Rect>* tour_targets = nullptr;
    std::string* open_window_request = nullptr;
    Minimap_Settings* minimap_settings = nullptr;
    const Node_UI_Registry* node_ui_registry = nullptr;
    // 0 none; 1 export the listed nodes; 3 a file dropped on the node `request_node_id`; 4 make a node
    // the current node of `request_type`.
    i64 request_kind = 0;
    core::Type request_type = nullptr;
    ::graph::Node** request_nodes = nullptr;
    i64 request_count = 0;
    u64 request_node_id = 0;
    Preview_Output* preview_output = nullptr;
};

// A link by its two pins and the pointer's distance to it (pixels).
struct Link_Ref {
    ::graph::Output_Pin* output = nullptr;
    ::graph::Input_Pin* input = nullptr;
    i64 distance = 0;
};

// A tooltip posted during the canvas pass and shown after the canvas items; when `proc` is set it draws
// the tooltip instead of the text.
struct Pending_Tooltip {
    u64 id = 0;
    Rect rect;
    std::string text;
    std::string icon;
    void (*proc)(Context& ctx, void* udata) = nullptr;
    void* udata = nullptr;
    bool show_at_once = false;
};

enum class Create_Item_Kind : u8 { Group = 0, Note = 1 };

using Rect_Cache = std::unordered_map<const void*, Rect>;
using Pin_Soft_Types = std::unordered_map<const ::graph::Pin*, u8>;  // 1 terrain, 2 planet, 3 both

// One editor instance's state, kept by the toolkit under "#graph_ctx".
struct Graph_Editor_State {
    ::graph::Graph_Context* graph = nullptr;
    Graph_Editor_Context* context = nullptr;
    Selection<::graph::Entity_Ptr> selection;
    u64 current_node_id = 0;
    ::graph::Output_Pin* dragged_output_pin = nullptr;
    ::graph::Input_Pin* dragged_input_pin = nullptr;
    ::graph::Input_Pin* target_input_pin = nullptr;
    ::graph::Output_Pin* target_output_pin = nullptr;
    ::graph::Output_Pin* dropped_output_pin = nullptr;
    ::graph::Input_Pin* dropped_input_pin = nullptr;
    ::graph::Any_Pin_Ptr menu_pin;
    Link_Ref hovered_link;
    ::graph::Output_Pin* replace_output_pin = nullptr;
    ::graph::Input_Pin* replace_input_pin = nullptr;
    Link_Ref grabbed_link;
    bool output_pin_clicked = false;
    bool input_pin_clicked = false;
    ::graph::Group* menu_group = nullptr;
    Selection_Map<::graph::Entity_Ptr> drag_set;
    std::string group_comment_text;
    // The group the open comment editor was opened for; its text is committed to this group only.
    ::graph::Group* comment_group = nullptr;
    bool rename_group_requested = false;
    Create_Item_Kind create_item_kind = Create_Item_Kind::Group;
    bool create_item_active = false;
    bool create_item_dragging = false;
    Rect create_item_rect;
    ::graph::Note* edit_note = nullptr;
    bool edit_note_requested = false;
    bool rename_node_requested = false;
    ::graph::Node* rename_node = nullptr;
    std::string add_node_search;
    i64 search_highlight = 0;
    std::array<i32, 2> drop_point{};
    bool focus_search = false;
    f64 zoom = 1.0;
    f64 view_scale = 1.0;
    std::array<i32, 2> canvas_size{};
    f64 ui_scale = 1.0;
    f64 press_fade = 0;
    Pending_Tooltip pending_tooltip;
    ::graph::Group* hovered_group = nullptr;
    ::graph::Group* pressed_group = nullptr;
    // The node whose control is hovered in this frame's node pass (files dropped on the canvas go to it);
    // reset at the start of every node pass.
    ::graph::Node* hovered_node = nullptr;
    Rect_Cache rects;
    Pin_Soft_Types pin_soft_types;

    // The style as it was before the canvas scaled it, written back when the canvas items are done.
    Style saved_style;
    bool style_scaled = false;
    // Label widths of the node being measured, sized per node.
    std::vector<i32> input_widths;
    std::vector<i32> output_widths;
    // The serial of every record of the graph (the context, nodes, pins, groups, notes) when the editor's
    // last pass ended, and the scrub's census of the live records (kept to reuse its storage).
    core::Record_Census kept_records;
    core::Record_Census live_records;
};

// ---- State and pointer upkeep ---------------------------------------------------------------------------

// The state under "#graph_ctx" on the current id stack, created on first use: zoom and UI scale 1,
// "center-graph" performed, a finalizer that releases every owning member. `created` is set when it was
// made in this call.
Graph_Editor_State* get_graph_editor_state(Context& ctx, bool* created = nullptr);
// Releases every owning member of the state (the finalizer's work; the state stays usable, empty).
void release_graph_editor_state(Graph_Editor_State& state);

// Checks every item and pin pointer the state keeps against `graph`: all are dropped when `graph` is not
// the graph of the previous frame (another address, or another context at the same address), otherwise
// each one whose item or pin is no longer in the graph or is another record than the one it was kept for.
void scrub_state_pointers(Graph_Editor_State& state, ::graph::Graph_Context* graph);
// Remembers the serial of every record of `graph` by its address; the editor's pass calls it last, when
// every pointer the state keeps leads to a live record, for the next `scrub_state_pointers`.
void note_state_records(Graph_Editor_State& state, ::graph::Graph_Context* graph);
// Drops the item (and, for a node, its pins) from the selection, the drag set and every pointer field;
// call before the editor frees it.
void forget_item(Graph_Editor_State& state, ::graph::Entity_Ptr item);

// ---- Canvas view -------------------------------------------------------------------------------------------

// The resize and UI-scale upkeep of the canvas panel (rect `canvas`), then `view_scale`. `created`: the
// state was made in this frame (the size is only stored).
void update_canvas_view(Context& ctx, Graph_Editor_State& state, Panel& panel, Rect canvas, bool created);
// Saves the style and scales it by the zoom (sizes max(1, round(size x zoom)), fonts round(size x zoom),
// scale `view_scale`), reloading the fonts.
void scale_canvas_style(Context& ctx, Graph_Editor_State& state);
// Writes the saved style back and reloads the fonts; nothing when the style is not scaled.
void restore_canvas_style(Context& ctx, Graph_Editor_State& state);
// The grid of the type inside the current clip rect, phased by the body of the current layout.
void draw_grid(Context& ctx, Grid_Type type);
// Sets the zoom to `new_zoom` (limited to 0.2..2) keeping the graph point under `anchor` (pixels relative
// to the canvas rect's corner) in place.
void zoom_about(Graph_Editor_State& state, Panel& panel, f64 new_zoom, std::array<f64, 2> anchor);
// The wheel zoom of the frame over the canvas rect (after the canvas panel ended).
void wheel_zoom(Context& ctx, Graph_Editor_State& state, Panel& panel, Rect canvas);
// "reset-graph-zoom": zoom 1 about the canvas centre.
void reset_graph_zoom(Graph_Editor_State& state, Panel& panel, Rect canvas);
// Scrolls so that the average centre of the nodes' cached rects lies at the canvas centre; nothing
// without nodes.
void center_view_on_nodes(Graph_Editor_State& state, Panel& panel, Rect canvas, std::span<::graph::Node* const> nodes);

// ---- Item rectangles -----------------------------------------------------------------------------------

// Pixel from graph units: trunc(v x scale), saturated to what an i32 holds, NaN as 0.
i32 graph_to_pixels(f64 v, f64 scale);
// The rect of a group or note at `view_scale` s, relative to the origin (0, 0).
Rect store_from_position_and_size(std::array<f64, 2> position, std::array<f64, 2> size, f64 s);
// Refills `rects` for every node with its pins, group and note of the graph (origin: the current layout
// body).
void update_rects_cache(Context& ctx, Graph_Editor_State& state, ::graph::Graph_Context* graph);
// The cached rect of an item or pin; the zero rect when it has none.
Rect cached_rect(const Graph_Editor_State& state, const void* item);

struct Comment_Window_Place {
    i32 width = 0;
    bool below = false;
};
// Places the toolkit window `window_id` over the group's cached rect inside the canvas rect.
Comment_Window_Place place_group_comment_window(Context& ctx, Graph_Editor_State& state, Rect canvas_rect,
                                                std::string_view window_id, ::graph::Group* group, bool fit_to_text);

// ---- Queries and clipboard -----------------------------------------------------------------------------

// The selected items of one kind (T: Node, Group or Note), in the selection map's order.
template <class T>
std::vector<T*> get_selected_items_of_type(const Graph_Editor_State& state) {
    std::vector<T*> out;
    for (const auto& [key, selected] : state.selection.selected)
        if (T* const* p = std::get_if<T*>(&key)) out.push_back(*p);
    return out;
}

// The items of the list whose cached rect lies wholly inside the group's (edges included), the group
// itself left out; items without a cached rect (the zero rect) count only when it lies in the group.
template <class T>
std::vector<T*> get_items_in_group(std::span<T* const> items, const Graph_Editor_State& state, ::graph::Group* group) {
    std::vector<T*> out;
    const Rect g = cached_rect(state, group);
    for (T* item : items) {
        if (static_cast<const void*>(item) == static_cast<const void*>(group)) continue;
        const Rect r = cached_rect(state, item);
        if (i64(r.x) >= g.x && i64(r.y) >= g.y && i64(r.x) + r.w <= i64(g.x) + g.w && i64(r.y) + r.h <= i64(g.y) + g.h)
            out.push_back(item);
    }
    return out;
}

// Adds the node and everything reached from it in the direction to the selection; without a node, does
// so from each node selected now.
void select_all_connected_nodes(Graph_Editor_State& state, ::graph::Node_Traversal_Direction direction,
                                ::graph::Node* node);

// Puts the selected items on the clipboard; false (clipboard untouched) when nothing is selected.
bool copy_selected_items(Context& ctx, Graph_Editor_State& state);

struct Pasted_Items {
    std::vector<::graph::Node*> nodes;
    std::vector<::graph::Group*> groups;
    std::vector<::graph::Note*> notes;
    bool ok = false;
};
// Adds the clipboard's graph items with their top-left corner at `position` (graph units), new node ids,
// and selects exactly them. Anything else on the clipboard changes nothing.
Pasted_Items paste_items(Context& ctx, Graph_Editor_State& state, std::array<f64, 2> position);

}  // namespace qui::graph
