#pragma once
// The parameter panel's foundation: the per-frame record the panel's callers fill, the request through
// which other panels point at a parameter, the value widget that edits any node parameter in place with
// its reset and randomize companions, and the label cells of the panel's rows.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/types.h"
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
    std::map<std::string, Rect>* tour_targets = nullptr;
    std::vector<Dialog_Box>* dialogs = nullptr;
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
