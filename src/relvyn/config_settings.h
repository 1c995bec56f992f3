#pragma once
// The application settings record and the settings-file sections whose keys are plain scalars of it:
// General, Window, Timeline and Color Picker. Each section has a reader, which fills the fields from
// one parsed section with the keys' defaults and bounds, and a writer, which appends the section's
// key lines in file order (the header is the caller's).
#include <string>
#include <vector>

#include "core/types.h"
#include "ini/ini.h"
#include "relvyn/config_lists.h"
#include "relvyn/shell_paths.h"

namespace relvyn {

struct Application_Settings {
    // General
    bool show_startup = false;
    bool vsync = false;
    bool export_warn_on_overwrite = true;
    i64 max_undo_history = 1024;
    bool enable_smooth_ui = true;
    bool enable_temporal_aa = true;
    bool show_floating_viewport = true;
    bool show_graph_tree = false;
    bool play_on_load = false;
    bool add_key_on_timeline_override = false;
    bool timeline_autokey = true;
    bool sync_timeline_to_sim = true;
    f64 frame_limit = 60.0;
    f64 recovery_autosave_interval = 60.0;
    bool enable_midi_support = false;
    i64 midi_port = 0;
    std::string old_tollwick_path = "C:\\TollwickBeta\\TollwickBeta.exe";
    bool debug = false;
    std::string autoload;
    std::string template_project;
    std::string post_export_command;
    std::string last_update_available_version;
    std::string dialog_provider = "gtk3";
    bool show_timeline = false;
    f64 last_autosave_time = 0;  // not persisted

    // Window
    u32 display_config = 0;  // the display_layout_hash the placement was saved under
    bool maximized = false;
    i32 x = 0, y = 0, width = 0, height = 0;

    // Timeline
    bool use_frame_units = true;
    bool show_modulator_output = false;

    // Color Picker
    bool show_saved = false;

    // List sections
    std::vector<User_Variable> user_variables;
    std::vector<Image_Dimension_Preset> image_dimension_presets;
    Last_Directories last_directories;
    std::vector<std::string> recent_projects;
    std::vector<graph::Color_Rgba> saved_colors;
    std::vector<graph::Color_Rgba> recent_colors;
};

// Values of the General section that live in other records: the UI style's scale and input flags and
// the application state's after-frame sleep.
struct General_Externals {
    f64 ui_scale = 1.0;
    bool use_middle_click_emulation = true;
    bool use_mouse_compatibility_mode = false;
    f64 debug_sleep = 0.0;
};

// The interface scale as applied: a factor that is zero, negative or not finite counts as 1.0.
f64 sanitize_ui_scale(f64 factor);

void read_general_section(const ini::Ini_Section& section, Application_Settings& settings, General_Externals& externals);
// `version` is the program's version text, written after content_scale (always 1.000).
void write_general_section(std::string& builder, const Application_Settings& settings,
                           const General_Externals& externals, std::string_view version);

// Window placement as read: a value outside 32 bits takes the default 0, a negative x or y becomes 0.
void read_window_section(const ini::Ini_Section& section, Application_Settings& settings);
// The placement written is the caller's (the window's current state), with `display_config` the
// hash of the displays.
struct Window_Placement {
    u32 display_config = 0;
    bool maximized = false;
    i32 x = 0, y = 0, width = 0, height = 0;
};
void write_window_section(std::string& builder, const Window_Placement& placement);

void read_timeline_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_timeline_section(std::string& builder, const Application_Settings& settings);
void read_color_picker_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_color_picker_section(std::string& builder, const Application_Settings& settings);

}  // namespace relvyn
