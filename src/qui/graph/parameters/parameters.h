#pragma once
// The parameter panel's foundation: the per-frame record the panel's callers fill, the request through
// which other panels point at a parameter, the value widget that edits any node parameter in place with
// its reset and randomize companions, and the label cells of the panel's rows.
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qui/clipboard.h"
#include "qui/io.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/options.h"

namespace graph {
struct Graph_Context;
struct Node;
}  // namespace graph

namespace qui {
struct Context;
struct Color_Presets;
struct Dialog_Box;
}  // namespace qui

namespace qui::graph {
struct Node_UI_Registry;
}

namespace qui::graph::parameters {

// A user resolution preset of the settings section "Image Dimension Presets".
struct Image_Dimension_Preset {
    std::string name;
    i64 width = 0;
    i64 height = 0;
    friend bool operator==(const Image_Dimension_Preset&, const Image_Dimension_Preset&) = default;
};

// A request from another panel (timeline, palette) to bring a tab to the top or frame a parameter.
struct Parameter_Focus {
    std::string tab;        // empty: none
    bool scroll = false;    // scroll so that the row of `param_index` is at the top
    i64 param_index = 0;    // the parameter to highlight
    f64 time = 0;           // UI time of the request; the highlight fades over 2 s from it
};

struct Parameter_Panel_Context;
// Draws one layout tag entry of a node's parameter list.
using Tag_Widget_Proc = void (*)(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node,
                                 std::string_view tag, core::Allocator allocator);

// Built by the caller every frame from the application state and passed down, unchanged, to every row
// and widget of the panel; every pointer points into state that outlives the panel. Nothing keeps the
// record beyond the call.
struct Parameter_Panel_Context {
    ::graph::Graph_Context* graph_context = nullptr;
    u64 viewport_id = 0;  // while this widget is active no field limits its value to the bounds
    std::vector<Image_Dimension_Preset>* image_dimension_presets = nullptr;  // changed in place
    Color_Presets* color_picker_state = nullptr;
    f64 current_time = 0;  // timeline time in seconds
    Parameter_Focus* focus_request = nullptr;
    std::vector<u64>* selected_node_ids = nullptr;
    std::unordered_map<std::string, Rect>* tour_targets = nullptr;  // the guided tours' map of this frame
    Dialog_Box* dialogs = nullptr;  // the application's dialog record; the override cycler asks through it
    Tag_Widget_Proc tag_widget = nullptr;
    bool autokey = false;  // "timeline_autokey" on and the timeline not playing
    const Node_UI_Registry* node_ui_registry = nullptr;
    bool add_key_on_timeline_override = false;
    bool enable_midi_support = false;
    bool timeline_hidden = false;
};

// ---- Value widgets --------------------------------------------------------------------------------------

// The built-in resolution presets, shown before the user's.
struct Builtin_Resolution_Preset {
    std::string_view name;
    i64 width, height;
};
inline constexpr Builtin_Resolution_Preset builtin_resolution_presets[] = {
    {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"4k", 3840, 2160}};

// Naming of a new user resolution preset, shared by every image-size widget of the process.
extern bool naming;
extern bool naming_first_frame;
extern std::string naming_text;

// The name the preset control shows for a size: "Custom" unless a built-in or user preset matches the
// size rounded halves away from zero (the last match wins, user presets after built-ins). A size that is
// not finite or out of the integer range matches nothing.
struct Resolution_Preset_Match {
    std::string name;
    bool is_custom = true;
};
Resolution_Preset_Match match_resolution_preset(f64 width, f64 height,
                                                const std::vector<Image_Dimension_Preset>* user_presets);

// The widget options a bound mode adds to number and range fields (0 soft, 1 both hard, 2 upper hard,
// 3 lower hard).
Widget_Opts bound_mode_options(i64 bound_mode);

// The value widget of a parameter, chosen by the exact type of its default, on the current line's cells.
// Bit 0 or 1 of the result: the value changed; 0x10: a right click (the row's "#context_menu" is opened).
Widget_Result param_widget(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
                           Widget_Opts opts, core::Allocator allocator = core::context().temp_allocator);
// One component of a parameter in the current cell.
void param_value_field(Context& ctx, ::graph::Node* node, i64 index, i64 component,
                       core::Allocator allocator = core::context().temp_allocator);
// The randomize and reset buttons of one component, splitting the current cell.
void param_random_reset_buttons(Context& ctx, ::graph::Node* node, i64 index, i64 component,
                                core::Allocator allocator = core::context().temp_allocator);
// Whether the parameter (component -1: the whole value) holds its default.
bool parameter_is_default(::graph::Node* node, i64 index, i64 component);
// The reset button at the end of a parameter row (a randomize button while Ctrl+Shift is held over it).
Widget_Result param_reset_button(Context& ctx, ::graph::Node* node, i64 index,
                                 core::Allocator allocator = core::context().temp_allocator);
// A short dim label in the next cell, widened so that one letter fits the 4-unit label column.
void label_cell(Context& ctx, std::string_view text, core::Allocator allocator = core::context().temp_allocator);
void label_cell_aligned(Context& ctx, std::string_view text, Widget_Opts opts,
                        core::Allocator allocator = core::context().temp_allocator);

}  // namespace qui::graph::parameters

namespace qui::graph::parameters {

// ---- Bounds window ------------------------------------------------------------------------------------

// The bound a typed or reset value gives: a value that is not finite is refused (the current bound
// stays), a hard bound is limited to the descriptor's [min, max], and a bound that would reach or pass the
// other one is refused, so the minimum always stays below the maximum.
f64 limit_bound(f64 typed, f64 current, f64 other, bool is_lower, bool hard, f64 min, f64 max);
// The warning of the bounds window: whether the value or the timeline keys (read through [lower, upper])
// lie outside the descriptor's bounds; empty when neither does.
std::string_view out_of_bounds_message(::graph::Node* node, i64 index, f64 lower, f64 upper);
// Stores the window's bounds: bounds other than the descriptor's become the override, with the value and
// the keys fitted into them (keys keep their real values); the descriptor's own bounds pull the value and
// keys into them and remove the override.
void write_parameter_bounds(::graph::Node* node, i64 index, f64 lower, f64 upper);
// The "Set Parameter Bounds" popup of the caller's id scope, while it is open: edits the parameter's
// bounds override and writes it back every frame.
void parameter_bounds_window(Context& ctx, ::graph::Node* node, i64 index,
                             core::Allocator allocator = core::context().temp_allocator);

}  // namespace qui::graph::parameters

namespace qui::graph::parameters {

// ---- Parameter rows and the override cycler -------------------------------------------------------------

// What drives a parameter, as the cycler shows it (the model's `Parameter_Override`, value for value).
enum class Override_Kind : u8 { None = 0, Timeline = 1, Pin = 2, Randomize = 3 };
Override_Kind parameter_override_kind(const ::graph::Node* node, i64 index);
// The cycler's icon of a kind: "circle", "keyframe_active", "node_graph", "param_random".
std::string_view override_kind_icon(Override_Kind kind);

// One cycler click: the nodes to change (in order), the parameter, the button's result bits (Right_Click
// steps backwards), the held modifiers (Shift randomizes), the timeline time and whether a key is added
// when a node ends on Timeline.
struct Cycler_Change {
    std::span<::graph::Node* const> nodes;
    i64 param_index = 0;
    Widget_Result result;
    Modifier_Set modifiers;
    f64 time = 0;
    bool add_key = false;
};
// Applies the click, or, when a node's timeline keys would be lost (two keys or more in one lane), asks
// first through the panel context's dialog record ("Continue" applies, "Cancel" leaves everything). The
// pending question keeps the node ids and looks the nodes up in the panel's graph when it is answered;
// nodes gone by then are skipped. Without a dialog record such a change is not made.
void cycler_perform_change(Parameter_Panel_Context* pctx, core::Allocator allocator, const Cycler_Change& change);
// The cycler's legend, drawn inside its tooltip.
void override_cycler_tooltip(Context& ctx, core::Allocator allocator = core::context().temp_allocator);

// The clipboard payload of a parameter row's "Copy": the value type's id, the parameter's bounds and its
// components as normalized values (the unused ones 0). Written field by field, little endian.
struct Copied_Parameter {
    u64 type = 0;
    std::array<f64, 2> bounds{};
    std::array<f64, 4> value{};
};
inline constexpr usize copied_parameter_size = 56;
inline constexpr u64 copied_parameter_kind = clipboard_kind("qui.graph.parameters.Copied_Parameter");
std::array<u8, copied_parameter_size> copied_parameter_bytes(const Copied_Parameter& copied);
// The payload of bytes that hold exactly one record with finite bounds, the lower one below the upper
// one, and finite values (limited to [0, 1]); nothing otherwise.
std::optional<Copied_Parameter> read_copied_parameter(std::span<const u8> bytes);
// Whether "Copy" and "Paste" apply to the parameter: numeric, boolean and enumeration values only.
bool parameter_copyable(const ::graph::Node* node, i64 index);
// "Copy": the parameter's record onto the clipboard.
void copy_parameter_to_clipboard(Context& ctx, ::graph::Node* node, i64 index);
// The copied parameter on the clipboard that "Paste" would use, if any.
std::optional<Copied_Parameter> clipboard_copied_parameter(Context& ctx);
// "Paste": the copied bounds become the parameter's bounds override when they differ from its bounds, then
// the copied components (as many as the parameter has) are set as normalized values.
void paste_copied_parameter(::graph::Node* node, i64 index, const Copied_Parameter& copied);

// The label being renamed (process-wide: one at a time; 0 for none) and whether its text box takes the
// keyboard on its next frame.
extern u64 renaming_label_id;
extern bool rename_focus_pending;

// One parameter row in the next cell: cycler, label, value widget, reset, favourite star, bounds button.
void param_row(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
               std::span<const Text_Range> highlights = {}, Widget_Opts opts = {},
               core::Allocator allocator = core::context().temp_allocator);
// The cycler and label cells of a row on the current line, the label widened by `extra_width` units.
void param_row_cycler_and_label(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
                                std::span<const Text_Range> highlights, i32 extra_width, Widget_Opts opts,
                                core::Allocator allocator = core::context().temp_allocator);

// ---- The panel for one node -----------------------------------------------------------------------------

// Kept under "#node_parameters" in the node's id scope.
struct Node_Parameters_State {
    i64 top_tab = 0;    // the section at the top of the view; the tab bar's selection on the next frame
    i64 flash_tab = 0;  // the section whose header flashes after it was chosen
    f64 flash_time = 0;
};

// The node's title line, tab bar and one scrolling panel of collapsible sections; returns the layout
// entries of the section at the top of the view.
std::vector<std::string> parameters_node(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node,
                                             core::Allocator allocator = core::context().temp_allocator);
// The title line: icon, title (renamable), suffix and the type's known issues.
void node_header(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, std::string_view suffix,
                 core::Allocator allocator = core::context().temp_allocator);
// A collapsible section header across the panel; whether the section is open this frame.
bool parameter_section_header(Context& ctx, std::string_view label, bool force_open,
                              core::Allocator allocator = core::context().temp_allocator);
// The header flash colours of a section chosen `elapsed` seconds ago: Background3 and Text_Dim.
std::pair<Color, Color> section_flash_colors(Color accent, Color background3, Color text, Color text_dim, f64 elapsed);

}  // namespace qui::graph::parameters

namespace qui::graph::parameters {

// ---- Multi-edit of several nodes ----------------------------------------------------------------------

// The entries every list holds as often as there are lists (occurrences are counted, so an entry twice in
// one list counts twice), in the first list's order; empty without lists.
std::vector<std::string> get_intersecting_strings(std::span<const std::vector<std::string>> lists);
// The "Multi" button in the next cell (the `Widget` colour at half alpha), opening or closing the popup.
void multi_value_marker(Context& ctx, std::string_view popup_id);
// The parameter indices of a tab's entries (names the type does not have are skipped), in entry order;
// `get_automated_params` only those with an automation (enabled or not).
std::vector<i64> get_params(::graph::Node* node, std::string_view tab);
std::vector<i64> get_automated_params(::graph::Node* node, std::string_view tab);
// One component of a parameter shared by the nodes (the first stands for all): a number field when all
// hold the same value (a change goes to every node), else "Multi" with a "Set All To..." list of the
// nodes' values. A component the parameter does not have draws nothing.
Widget_Result multiedit_number_field(Context& ctx, std::string_view label, std::span<::graph::Node* const> nodes,
                                     i64 index, i64 component, Widget_Opts opts,
                                     core::Allocator allocator = core::context().temp_allocator);
// The panel for two or more selected nodes of one type: the tabs and parameters they share, each edit
// made on the first node and copied to the others.
void parameters_multiedit(Context& ctx, Parameter_Panel_Context* pctx, std::span<::graph::Node* const> nodes,
                          core::Allocator allocator = core::context().temp_allocator);

}  // namespace qui::graph::parameters

namespace qui::graph::parameters {

// ---- Parameter lists and panel notices ----------------------------------------------------------------

// The node-details panel's search text (process-wide; empty: no search).
extern std::string parameter_search_query;

// One node of a parameter list and the parameters to list (the indices marked true), e.g. a node's
// `parameter_favorites`.
struct List_Entry {
    ::graph::Node* node = nullptr;
    const std::map<i64, bool>* parameters = nullptr;
};

// A titled panel: begins the scroll panel "#parameters" inside a layout it pushes (the caller ends the
// panel and pops that layout) and returns the place for one button at the right of the title line.
Rect parameters_panel(Context& ctx, std::string_view title, std::string_view icon, Unit button_width,
                      core::Allocator allocator = core::context().temp_allocator);
// The list: one header per node with rows (parameter-index order) that match the search, the notice when
// nothing is listed; true when "Clear All" was clicked.
bool parameters_list(Context& ctx, Parameter_Panel_Context* pctx, std::string_view title, std::string_view icon,
                     std::span<const List_Entry> entries, std::string_view notice_icon, std::string_view notice_text,
                     core::Allocator allocator = core::context().temp_allocator);
// A node's header line: a click makes the node current, brings it to the front (unless it already is)
// and performs "switch-tab-to-parameters".
void parameters_list_node_header(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node,
                                 core::Allocator allocator = core::context().temp_allocator);
// A full-width bold icon button on a 34-unit band.
Widget_Result icon_label_button(Context& ctx, std::string_view label, std::string_view icon,
                                std::string_view tooltip_text, Widget_Opts opts,
                                core::Allocator allocator = core::context().temp_allocator);
// The notice for a graph without a current node; true when it was drawn.
bool empty_node_details(Context& ctx, Parameter_Panel_Context* pctx,
                        core::Allocator allocator = core::context().temp_allocator);
// The notice for a search that hides every row, with "Clear Search".
void no_search_results(Context& ctx, core::Allocator allocator = core::context().temp_allocator);

}  // namespace qui::graph::parameters

namespace curve {
struct Key;
}

namespace qui::graph::parameters {

// ---- Layout tag rows ----------------------------------------------------------------------------------

// Mirrors a curve's keys: horizontally (positions p -> 1 - p, the two tangents exchanged and their time
// deltas negated; the list is left in falling order for the curve editor to sort) or vertically (values
// v -> 1 - v, value deltas negated).
void flip_curve_keys(std::vector<curve::Key*>& keys, bool horizontal);
// Draws the row of one of the shared layout tags ("#warning ", "#label ", "#curve_data<i>", "#space",
// "#modulator_output", "#locked ", "#text ", "#attention ") and returns true; any other text (and a curve
// tag without its curve) draws nothing and returns false. `accent` colours the curve editor.
bool parameters_tag_row(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, Color accent,
                        std::string_view tag);

}  // namespace qui::graph::parameters
