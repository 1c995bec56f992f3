#pragma once
// The application settings record and the settings-file sections whose keys are plain scalars of it:
// General, UI, Window, Viewport, Timeline, Color Picker and Camera. Each section has a reader, which
// fills the fields from one parsed section with the keys' defaults and bounds, and a writer, which
// appends the section's key lines in file order (the header is the caller's).
#include <string>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "core/types.h"
#include "ini/ini.h"
#include "qui/graph/grid_type.h"
#include "qui/layout.h"
#include "relvyn/config/camera_controls.h"
#include "relvyn/config/layouts.h"
#include "relvyn/config/lists.h"
#include "relvyn/nodes/heightmap_preview_mode.h"
#include "relvyn/nodes/mip_accuracy.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/app/shell_paths.h"

namespace relvyn {

// The layout keys (`layout_index`, `layouts`) come from `Layout_Store`.
struct Application_Settings : Layout_Store {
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
    // Why the start did not read the settings file that was there (not a regular file, larger than the
    // bound, unreadable); empty when it read it or there was none. Not persisted: the quit leaves such a
    // file as it is rather than put this run's settings, made from the defaults, in its place.
    std::string config_file_unread;
    // Where the home screen's video lists come from: the maker's web site and the video host, as host
    // names ("example.org" or "example.org:8443"; fetched over https), and the maker's channel on the
    // video host. Empty: the list is not requested, so nothing leaves the machine. These and the keys
    // below are read from [General] and written back only when set, so the default file is unchanged.
    std::string home_site_host;
    std::string home_video_host;
    std::string home_channel_id;
    // The video host's thumbnail-image address with one "%s" for the video id (empty: no image).
    std::string home_video_thumbnail;
    // The outside pages of the home screen's link buttons (empty: the button opens nothing).
    std::string link_discord;
    std::string link_forum;
    std::string link_facebook;
    std::string link_twitter;
    std::string link_youtube;
    std::string link_linkedin;
    // A PEM file of certificate authorities the HTTPS clients trust instead of the system store (empty:
    // the system store). Verification stays on either way.
    std::string ca_file;

    // UI (beside the layout keys)
    f64 graph_tree_split = 0.2;  // the start-up's value, which is also the key's default
    qui::graph::Grid_Type graph_grid_type = qui::graph::Grid_Type::Dot;
    bool show_minimap = true;
    f64 minimap_scale = 1.0;
    qui::Anchor minimap_location = qui::Anchor::Bottom_Right;

    // Window
    u32 display_config = 0;  // the display_layout_hash the placement was saved under
    bool maximized = false;
    i32 x = 0, y = 0, width = 0, height = 0;

    // Viewport
    bool show_viewport_stats = false;
    bool show_viewport_icons = false;
    bool show_viewport_camera_gizmo = true;
    bool show_viewport_manipulator_switcher = true;
    bool show_viewport_render_settings = true;
    f64 manip_scale = 100.0;
    bool capture_show_crop_handles = true;
    nodes::Heightmap_Preview_Mode Heightmap_preview_mode = nodes::Heightmap_Preview_Mode::Primary;
    f64 Heightmap_preview_primary_r = 0.5;
    f64 Heightmap_preview_primary_g = 0.7;
    f64 Heightmap_preview_primary_b = 0.9;
    f64 Heightmap_preview_secondary_r = 1.0;
    f64 Heightmap_preview_secondary_g = 1.0;
    f64 Heightmap_preview_secondary_b = 1.0;

    // Viewport Render Quality: the High preset before the file is read; a key the file lacks keeps its
    // field as it is. (The project's export quality, of the same record type, has defaults of its own.)
    Render_Quality_Settings viewport_render_quality{nodes::MIP_Accuracy_Extended::_4096pixels,
                                                    nodes::MIP_Accuracy_Extended::_4096pixels,
                                                    Render_Quality_Preset_Type::High};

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
    std::vector<color_gradient::Color_Gradient> color_gradients;

    // Camera
    Camera_Control_Kind control_kind = Camera_Control_Kind::Default;
    f64 pan_sensitivity = 10.0;            // 1..100
    f64 orbit_sensitivity_degrees = 0.4;   // 0.001..15
    bool orbit_invert_y = false;
    Camera_Zoom_Axis zoom_axis = Camera_Zoom_Axis::Vertical;
    bool zoom_invert_direction_mouse = false;
    bool zoom_invert_direction_wheel = false;
};

// Values of the General section that live in other records: the UI style's scale and input flags and
// the application state's after-frame sleep.
struct General_Externals {
    f64 ui_scale = 1.0;
    bool use_middle_click_emulation = true;
    bool use_mouse_compatibility_mode = false;
    f64 debug_sleep = 0.0;
};

// The largest interface scale applied. The preferences offer 50 % to 250 %; a larger factor in the
// settings file (1e30 made the style's sizes overflow their integers) counts as 1.0.
inline constexpr f64 MAX_UI_SCALE = 64.0;
// The interface scale as applied: a factor that is zero, negative, not finite or above MAX_UI_SCALE
// counts as 1.0.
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

// The UI keys: the layout keys (which may replace the live layout, see `read_layout_keys`), then the
// graph canvas and minimap keys. `graph_tree_split` keeps the value the field holds when the key is
// absent or unreadable.
void read_ui_section(const ini::Ini_Section& section, Application_Settings& settings, Panel_Layout& live);
// Stores the live layout as the current layout's text (`write_layout_keys`) while writing.
void write_ui_section(std::string& builder, Application_Settings& settings, const Panel_Layout& live);

void read_viewport_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_viewport_section(std::string& builder, const Application_Settings& settings);

// pan_sensitivity is limited to 1..100 and orbit_sensitivity_degrees to 0.001..15 after reading; reading
// the section also ends the camera controller's fly mode.
void read_camera_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_camera_section(std::string& builder, const Application_Settings& settings);

void read_timeline_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_timeline_section(std::string& builder, const Application_Settings& settings);
void read_color_picker_section(const ini::Ini_Section& section, Application_Settings& settings);
void write_color_picker_section(std::string& builder, const Application_Settings& settings);

}  // namespace relvyn
