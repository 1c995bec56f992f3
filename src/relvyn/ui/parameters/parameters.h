#pragma once
// The node details panel ("parameters" of the main window): the active node's parameters with a search,
// the Favorites, Timeline and Randomized lists over the whole graph, the reset and randomize actions of
// the node or its current tab, the export button of exporter nodes and the node presets row.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/dialog_box.h"
#include "qui/widgets.h"
#include "relvyn/ui/main.h"

namespace relvyn {

// Process-wide state of the panel (never saved).
struct Parameters_Section_State {
    bool timeline_only = false;    // "Show timeline controlled parameters only"
    u64 last_active_node_id = 0;   // the graph's active node id seen in the previous frame
    i64 previous_tab = 0;          // 0 Node Details, 1 Favorites, 2 Timeline, 3 Randomized
    std::vector<std::string> tab_parameters;  // the active node's current tab entries of this frame
    bool aux_menu_open = false;  // the auxiliary menu as this frame drew it
    qui::Rect aux_menu_rect;     // its first row
};
Parameters_Section_State& parameters_section_state();

// The tab a frame asks for: 0 when a new non-zero node became active, else -1 (the tab row keeps its
// index); "switch-tab-to-parameters" asks for 0 and "switch-tab-to-favorites" for 1, the latter winning.
i64 requested_parameters_tab(u64 active_node_id, u64 last_active_node_id, bool switch_to_parameters,
                             bool switch_to_favorites);

// The header's icon buttons (icons and tooltips) for the previous frame's tab.
std::vector<qui::Section_Button> parameters_header_buttons(i64 previous_tab, bool has_active_node, bool timeline_only,
                                                           bool fullscreen);
// The action of a clicked header button: -1 drag, 0 timeline-only, 1 more, 2 fullscreen.
i64 parameters_header_action(i64 index, i64 previous_tab, bool has_active_node);

// The auxiliary menu's actions on the active node: every parameter (node scope) or the entries of the
// current tab that name a parameter (tab scope). Randomize leaves strings alone.
void reset_node_parameters(::graph::Node* node, std::span<const std::string> tab_entries, bool whole_node);
void randomize_node_parameters(::graph::Node* node, std::span<const std::string> tab_entries, bool whole_node);

// The selected nodes, in selection order; ids without a node are skipped.
std::vector<::graph::Node*> node_ids_to_nodes(const ::graph::Graph_Context* graph, std::span<const u64> ids);

// The export button: none (width 0) unless at least one node is selected and every one is an exporter;
// 65 units and "Export" for one node, 114 units and "Export Selected" for several.
struct Export_Button {
    i32 width = 0;
    std::string_view label;
};
Export_Button export_button_for(std::span<::graph::Node* const> selected);
// What the export button says of the selected nodes whose last export wrote no file: the node's failure
// for one node, one line "<node title>: <failure>" per failed node for several; empty when none failed.
std::string export_button_failures(std::span<::graph::Node* const> selected);

// Whether the selection is edited together: more than one node, all of one type.
bool selection_is_multiedit(std::span<::graph::Node* const> selected);

// The panel's record for the parameter rows, filled from the application and the project for this frame.
qui::graph::parameters::Parameter_Panel_Context parameters_panel_context(::graph::Graph_Context* graph,
                                                                       std::vector<u64>* selection);

// ---- Node presets ----------------------------------------------------------------------------------------

// The presets row's editing state (one for the panel): the name box replaces the dropdown while
// `naming`; it takes the keyboard in the frame after "+" (`focus_text_box`); `node_id` is the node that
// was active when "+" was pressed, which a commit saves.
struct Node_Preset_Edit_State {
    bool focus_text_box = false;
    bool naming = false;
    std::string name;
    u64 node_id = 0;
};
Node_Preset_Edit_State& node_preset_edit_state();

// A saved preset of the folder: its listed name and its path.
struct Node_Preset_Entry {
    std::string name;
    std::string path;
};
// Regular files of the type's folder ending in ".node_preset", named by the text before that ending, in
// listing order; none without a folder.
std::vector<Node_Preset_Entry> list_node_presets(core::Type type);
// "Custom" unless the node's recorded name is listed and its hash is `hash` (the last entry wins).
std::string_view node_preset_label(std::span<const Node_Preset_Entry> entries, const graph::Node_Preset_State* state,
                                   u64 hash);
// Whether the node's type offers presets (terrain types with the flag).
bool node_type_has_presets(const graph::Node* node);
// FNV-1a 64 of the node's preset bytes.
u64 node_preset_hash(graph::Node* node);
// Records the name and the node's current hash as its preset.
void update_nodes_preset_state(graph::Node* node, std::string_view name);
// A name is refused when it holds one of < > : " / \ | ? or nothing but blanks.
bool node_preset_name_valid(std::string_view name);
// Saves the node's settings under the name (the folder is made first, even for a refused name); the
// "Could not save preset" dialog on a refused name or a failed write.
bool save_node_preset(graph::Node* node, std::string_view name, qui::Dialog_Box* dialogs);
// Loads a preset file onto the node, which keeps its id and position; a file that cannot be read, is not
// a node of the node's type, or cannot be read as one gives the "Could not load preset" dialog and leaves
// the node unchanged.
bool load_node_preset(graph::Node* node, std::string_view name, std::string_view path, qui::Dialog_Box* dialogs);
// Asks "Delete Preset"; "Delete" removes the file.
void ask_delete_node_preset(qui::Dialog_Box* dialogs, std::string_view path);
void delete_node_preset_callback(void* data, i64 button);
// The row's rectangle in the panel's content rectangle R: 210 units wide, `Height` high, its right edge
// `Content_Padding_X` inside R's, 28 units below R's top.
qui::Rect node_presets_row_rect(const qui::Context& ctx, qui::Rect r);
// The presets row of the active node.
void ui_parameters_presets(qui::Context& ctx, graph::Node* node, qui::Rect r, qui::Dialog_Box* dialogs,
                           graph::Graph_Context* graph);

// ---- Randomization range -------------------------------------------------------------------------------

// The values shown for a component's randomization pair: each normalized end (clamped to 0 … 1; a pair
// that is not finite reads as [0, 1]) mapped through the parameter's bounds and slider power. [0, 0] for a
// parameter without a randomization entry.
std::array<f64, 2> random_range_values(const ::graph::Node* node, i64 index, i64 component);
// An edited range stored back: the bounds override widened first when an end lies outside the bounds,
// then both ends mapped to normalized positions (power 1/P, not clamped) into the entry.
void store_random_range(::graph::Node* node, i64 index, i64 component, std::array<f64, 2> values);
// The "#random" range slider of one component in the next cell (the Randomized tab's rows), over the
// parameter's bounds with its unit, "%v" and the options of its bounds mode; an edit is stored at once.
qui::Widget_Result parameter_random_button(qui::Context& ctx, ::graph::Node* node, i64 index, i64 component);

// The floating parameter windows, one per node, opened by the graph editor's "edit-parameters": titled
// "<label>###parameters:<id>" (the id names the window, so a renamed node keeps it), closed at first,
// resizable, min(800 units, 0.8 W) x min(500 units, 0.8 H) at (0, 0); a press inside one gives it the
// keyboard's commands.
qui::Rect floating_parameters_rect(const qui::Context& ctx, qui::Int2 window_size);
std::string floating_parameters_title(const ::graph::Node* node);
void floating_parameter_windows(qui::Context& ctx);

// The panel for one frame; the tree is null when the panel is fullscreen.
void ui_parameters_section(qui::Context& ctx, Panel_Tree* tree);

}  // namespace relvyn
