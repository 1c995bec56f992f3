#pragma once
// The main window: `ui_main`, the root procedure of the user interface (once per frame), with its root
// window, the splits of the menu bar, debug panel, status bar and guided tours, the dropped project
// files, the status bar, the open-window request and the end of the frame; the panel-tree host with
// its four panels, the fullscreen panel and docking by drag and drop; and the panel layouts (default
// tree, presets, the four layout slots and their stored texts).
//
// The procedures of the windows and panels that draw into the main window are reached through one table
// of slots in frame order (`main_window_slots`); a slot that is not set draws nothing (a panel slot draws
// a frame with the panel's name), but still takes the layout cell that belongs to it.
#include <array>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/context.h"
#include "qui/panel_tree/panel_tree.h"
#include "relvyn/app/loop.h"

namespace relvyn {

using qui::panel_tree::Panel_Tree;

// ---- Panel layouts -------------------------------------------------------------------------------------

inline constexpr std::string_view PANEL_VIEWPORT = "viewport";
inline constexpr std::string_view PANEL_GRAPH = "graph";
inline constexpr std::string_view PANEL_TIMELINE = "timeline";
inline constexpr std::string_view PANEL_PARAMETERS = "parameters";

struct Panel_Layout_Preset {
    std::string_view name;
    std::string_view text;  // the stored form
};
// The presets the preferences offer, in their order.
inline constexpr std::array<Panel_Layout_Preset, 3> PANEL_LAYOUT_PRESETS{{
    {"Default", "AQAAAAAAAwIAOAEHBgA4AgUEADgCbJ1QjAPHafr8A03mDkYDfy09/AM="},
    {"Legacy", "AQAAAAAACAl6OQLHafr8AwcGADgCAAAAAAAAAAAAAE3mDkYDfy09/AMDAno4AWydUIwD"},
    {"Flipped",
     "BAAAAAAACAmgOQLHafr8AwcGADgCCgUAOAEODQA4Ak3mDkYDfy09/AMDAno4AWydUIwDDxAAOAIAAAAAAAAAAAAAbJ1QjAPHafr8A38tPfwDTe"
     "YORgM="},
}};

// The default tree from nothing: the whole tree zeroed (drag and maps included), "viewport" as the root
// leaf, "graph" split off at its right, with `show_timeline` "timeline" below the viewport, and
// "parameters" below the graph.
void build_default_panel_layout(Panel_Tree& tree, bool show_timeline);
// The same on the application's tree with its `show_timeline` setting; the live bytes follow.
void init_default_panel_layout();

// The stored form: base64 of the first 321 bytes cut after the last non-zero byte (an all-zero blob gives
// the empty text).
std::string panel_layout_text(const Panel_Tree& tree);

// The loaded form: the text decoded (strict base64), at most 321 bytes copied over a zeroed blob, which
// becomes the tree only through `panel_tree_from_bytes`. A text that is empty, not base64 or not a sound
// tree gives the default tree and a log line; false then. Either way the tree's drag ends; its maps of
// the last layout pass stay.
bool load_panel_layout_text(Panel_Tree& tree, std::string_view text, bool show_timeline);

// "switch-to-layout-1" to "-4" (index 0 to 3) and the settings writer: the current tree's text goes into
// the slot in use, the index becomes `index` (outside 0..3: 0), and that slot's text is loaded, or the
// default tree built when it is empty. The live bytes follow the tree.
void ui_switch_layout(i64 index);

// The preset whose text equals the tree's stored form, else "Custom".
std::string_view panel_layout_name(const Panel_Tree& tree);

// Whether a leaf of the panel reachable from the root exists.
bool panel_tree_has_panel(const Panel_Tree& tree, std::string_view name);

// ---- Slots of the windows and panels drawn by the main window --------------------------------------------

using Panel_Proc = void (*)(qui::Context& ctx, Panel_Tree* tree);
using Ui_Proc = void (*)(qui::Context& ctx);

// In frame order.
struct Main_Window_Slots {
    Ui_Proc tour_input_gate = nullptr;           // step 8, at the start of the root window
    Ui_Proc ui_menu_bar_dropdown_items = nullptr;  // step 9: takes the top cell of "#menu_bar"
    Ui_Proc home_screen = nullptr;               // step 11: the home screen and its action, the whole area
    Ui_Proc clear_home_screen_caches = nullptr;  // step 11, while no home screen is shown
    Panel_Proc ui_viewport_panel = nullptr;      // the main area: the panels, in this order
    Panel_Proc ui_timeline_panel = nullptr;
    Panel_Proc ui_graph = nullptr;
    Panel_Proc ui_parameters_section = nullptr;
    Ui_Proc guided_tours_panel = nullptr;        // right cell of "#onboarding_split"
    Ui_Proc ui_debug = nullptr;                  // step 12: right cell of "#debug_split"
    Ui_Proc input_overlays = nullptr;            // step 13
    Ui_Proc tour_step = nullptr;                 // step 13
    Ui_Proc floating_viewport = nullptr;         // step 15, while `show_floating_viewport` is set
    Ui_Proc floating_parameter_windows = nullptr;  // step 17
    Ui_Proc ui_preferences = nullptr;            // step 18
    Ui_Proc ui_project_settings = nullptr;
    Ui_Proc information_windows = nullptr;       // step 19
    Ui_Proc palettes = nullptr;
    Ui_Proc resource_inspector = nullptr;
    Ui_Proc profiler_window = nullptr;
    Ui_Proc viewport_export = nullptr;
    Ui_Proc command_dispatcher = nullptr;        // step 20
};
// The process's table; `install_main_window` fills the slots whose procedures exist.
Main_Window_Slots& main_window_slots();

// ---- The frame -----------------------------------------------------------------------------------------

// One frame of the main window on the application's globals (`application()`, the current project).
void ui_main(qui::Context& ctx);

// The program's version as the status bar shows it: "%d.%d.%d-%s" of 0, 1, 3 and "alpha".
std::string status_bar_version();

// The paths of the list that are project files: at least 7 bytes ending in exactly ".relvyn".
bool is_project_path(std::string_view path);

// The open-window request: a non-empty title opens that window (rectangle and content size reset, the next
// z-index, centred) and the request is emptied.
void handle_open_window_request(qui::Context& ctx, std::string& request);

// The panel-tree host in the current cell: the fullscreen panel alone, or the tree pass, the four panels
// and the docking step.
void ui_main_area(qui::Context& ctx);

// "toggle-fullscreen-under-mouse" for one panel (called before the panel takes its cell): with a panel
// fullscreen it returns to the tree; otherwise the panel under the pointer toggles. The command is consumed.
void panel_fullscreen_toggle(qui::Context& ctx, Fullscreen_Panel panel);

// The body of a panel slot that is not set: its cell (from the tree or the layout), a frame and its name;
// a drag on the name strip starts a docking drag.
void empty_panel(qui::Context& ctx, Panel_Tree* tree, std::string_view name, Fullscreen_Panel panel);

// Fills the application hooks of the panel layout and the main window (`init_default_panel_layout`,
// `panel_layout_loaded`, `ui_switch_layout`, `ui_main`) and the slots whose procedures exist.
void install_main_window(App_Hooks& hooks);

}  // namespace relvyn
