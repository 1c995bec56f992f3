/*
 * Moves scalar settings between parsed ini sections and the application's records, with a reader
 * and a writer for each section. A reader assigns its fields from their keys and falls back to a
 * default, nearly always a fixed one, so reading again can reset a field whose key has gone. A
 * writer appends key lines to the caller's builder in a fixed order. Some state lies outside the
 * settings record: General also fills a set of external values, Window is written from a separate
 * placement, UI works on the live panel layout, and reading Camera changes the shared camera
 * controls.
 */
#include "relvyn/config/settings.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

#include "relvyn/config/config.h"

namespace relvyn {

namespace {

// Reads 64 bits so that the range can be tested before narrowing. A value that does not fit
// becomes 0 and is not moved to the nearest limit: 3000000000 gives 0, not 2147483647.
i32 get_i32(std::string_view key, const ini::Ini_Section& section) {
    i64 v = config_get_int(key, 0, section);
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<i32>(v);
}

// The [General] keys of ours that are written only when set: the home screen's addresses and the
// HTTPS clients' authority file.
std::array<std::pair<std::string_view, std::string*>, 11> optional_general_keys(Application_Settings& a) {
    // One table serves both the reader and the writer, so a key added here is handled in both
    // directions. The array size must grow with the entries: a size larger than the list would
    // leave a null field pointer that both loops dereference. The pointers lead into `a` and are
    // valid only while that record lives.
    return {{{"home_site_host", &a.home_site_host},
             {"home_video_host", &a.home_video_host},
             {"home_channel_id", &a.home_channel_id},
             {"home_video_thumbnail", &a.home_video_thumbnail},
             {"link_discord", &a.link_discord},
             {"link_forum", &a.link_forum},
             {"link_facebook", &a.link_facebook},
             {"link_twitter", &a.link_twitter},
             {"link_youtube", &a.link_youtube},
             {"link_linkedin", &a.link_linkedin},
             {"ca_file", &a.ca_file}}};
}

}  // namespace

// A factor out of range is replaced, not clamped: 64.0 is kept, while 65.0, 0 and -2.0 all give
// 1.0. `read_general_section` does not call this, so the external `ui_scale` holds the factor as
// the file gave it.
f64 sanitize_ui_scale(f64 factor) {
    return std::isfinite(factor) && factor > 0 && factor <= MAX_UI_SCALE ? factor : 1.0;
}

// The defaults given here repeat the member initialisers of the records. Change both together, or
// a run that never reads a file will start differently from one whose file lacks the key.
void read_general_section(const ini::Ini_Section& s, Application_Settings& a, General_Externals& e) {
    a.show_startup = config_get_bool("show_startup", false, s);
    e.ui_scale = config_get_f64("ui_scale", 1.0, s);
    a.vsync = config_get_bool("vsync", false, s);
    a.export_warn_on_overwrite = config_get_bool("export_warn_on_overwrite", true, s);
    // The bounds apply to whatever was read: 50 becomes 128 and 100000 becomes 65536, while a
    // missing key gives 1024. The explicit i64 is needed because `std::clamp` wants one type and
    // the literals are int.
    a.max_undo_history = std::clamp<i64>(config_get_int("max_undo_history", 1024, s), 128, 65536);
    a.enable_smooth_ui = config_get_bool("enable_smooth_ui", true, s);
    a.enable_temporal_aa = config_get_bool("enable_temporal_aa", true, s);
    e.use_middle_click_emulation = config_get_bool("use_middle_click_emulation", true, s);
    e.use_mouse_compatibility_mode = config_get_bool("use_mouse_compatibility_mode", false, s);
    a.show_floating_viewport = config_get_bool("show_floating_viewport", true, s);
    a.show_graph_tree = config_get_bool("show_graph_tree", false, s);
    a.play_on_load = config_get_bool("play_on_load", false, s);
    a.add_key_on_timeline_override = config_get_bool("add_key_on_timeline_override", false, s);
    a.timeline_autokey = config_get_bool("timeline_autokey", true, s);
    a.sync_timeline_to_sim = config_get_bool("sync_timeline_to_sim", true, s);
    a.frame_limit = config_get_f64("frame_limit", 60.0, s);
    a.recovery_autosave_interval = config_get_f64("recovery_autosave_interval", 60.0, s);
    a.enable_midi_support = config_get_bool("enable_midi_support", false, s);
    a.midi_port = config_get_int("midi_port", 0, s);
    a.old_tollwick_path = config_get_string("old_tollwick_path", "C:\\TollwickBeta\\TollwickBeta.exe", s);
    e.debug_sleep = config_get_f64("debug_sleep", 0.0, s);
    a.debug = config_get_bool("debug", false, s);
    a.autoload = config_get_string("autoload", "", s);
    a.template_project = config_get_string("template_project", "", s);
    a.post_export_command = config_get_string("post_export_command", "", s);
    a.last_update_available_version = config_get_string("last_update_available_version", "", s);
    a.dialog_provider = config_get_string("dialog_provider", "gtk3", s);
    a.show_timeline = config_get_bool("show_timeline", false, s);
    // The pair is a copy, but `field` points at the member itself, so the assignment changes the
    // record.
    for (auto [key, field] : optional_general_keys(a)) *field = config_get_string(key, "", s);
}

// Key names are spelled out separately in the reader and the writer, with nothing tying them
// together. A key renamed on one side only would still be written, but the reader would no longer
// find it and would use the default.
void write_general_section(std::string& b, const Application_Settings& a, const General_Externals& e,
                           std::string_view version) {
    write_config_bool(b, "show_startup", a.show_startup);
    write_config_f64(b, "ui_scale", e.ui_scale);
    write_config_bool(b, "vsync", a.vsync);
    write_config_bool(b, "export_warn_on_overwrite", a.export_warn_on_overwrite);
    // Written without bounds; the limits are applied on the next read, so a field set to 100 is
    // stored as 100 and comes back as 128.
    write_config_int(b, "max_undo_history", a.max_undo_history);
    write_config_bool(b, "enable_smooth_ui", a.enable_smooth_ui);
    write_config_bool(b, "enable_temporal_aa", a.enable_temporal_aa);
    write_config_bool(b, "use_middle_click_emulation", e.use_middle_click_emulation);
    write_config_bool(b, "use_mouse_compatibility_mode", e.use_mouse_compatibility_mode);
    write_config_bool(b, "show_floating_viewport", a.show_floating_viewport);
    write_config_bool(b, "show_graph_tree", a.show_graph_tree);
    write_config_bool(b, "play_on_load", a.play_on_load);
    write_config_bool(b, "add_key_on_timeline_override", a.add_key_on_timeline_override);
    write_config_bool(b, "timeline_autokey", a.timeline_autokey);
    write_config_bool(b, "sync_timeline_to_sim", a.sync_timeline_to_sim);
    write_config_f64(b, "frame_limit", a.frame_limit);
    write_config_f64(b, "recovery_autosave_interval", a.recovery_autosave_interval);
    // `content_scale` and the version that follows have no field in the record, and
    // `read_general_section` reads neither, so editing them in the file has no effect on these
    // settings.
    write_config_f64(b, "content_scale", 1.0);
    write_config_entry(b, "version", version);
    write_config_bool(b, "enable_midi_support", a.enable_midi_support);
    write_config_int(b, "midi_port", a.midi_port);
    write_config_entry(b, "old_tollwick_path", a.old_tollwick_path);
    write_config_f64(b, "debug_sleep", e.debug_sleep);
    write_config_bool(b, "debug", a.debug);
    write_config_entry(b, "autoload", a.autoload);
    write_config_entry(b, "template_project", a.template_project);
    write_config_entry(b, "post_export_command", a.post_export_command);
    write_config_entry(b, "last_update_available_version", a.last_update_available_version);
    write_config_entry(b, "dialog_provider", a.dialog_provider);
    write_config_bool(b, "show_timeline", a.show_timeline);
    // The table holds pointers to non-const strings because the reader assigns through them, hence
    // the cast. This loop must only read through `field`, since the caller passed the settings as
    // const.
    for (auto [key, field] : optional_general_keys(const_cast<Application_Settings&>(a)))
        if (!field->empty()) write_config_entry(b, key, *field);
}

void read_window_section(const ini::Ini_Section& s, Application_Settings& a) {
    i64 display = config_get_int("display_config", 0, s);
    // Accepts both the signed and the unsigned 32-bit spelling of the same bits: -1 is converted
    // modulo 2^32 to 4294967295, the form the writer then uses. Anything outside both ranges
    // becomes 0.
    a.display_config = display < INT32_MIN || display > UINT32_MAX ? 0 : static_cast<u32>(display);
    a.maximized = config_get_bool("maximized", false, s);
    // The range check in `get_i32` runs before the lower limit, so both -50 and 3000000000 end as
    // 0.
    a.x = std::max(get_i32("x", s), 0);
    a.y = std::max(get_i32("y", s), 0);
    // Unlike the position, the size is not raised to 0, so a negative width or height is kept. A 0
    // can mean that the key was missing, that the number did not fit or that 0 was stored.
    a.width = get_i32("width", s);
    a.height = get_i32("height", s);
}

// Takes everything from the placement argument; the window fields that `read_window_section`
// filled are neither used nor updated, so they still describe the placement that was read.
void write_window_section(std::string& b, const Window_Placement& p) {
    write_config_int(b, "display_config", p.display_config);
    write_config_bool(b, "maximized", p.maximized);
    write_config_int(b, "x", p.x);
    write_config_int(b, "y", p.y);
    write_config_int(b, "width", p.width);
    write_config_int(b, "height", p.height);
}

void read_ui_section(const ini::Ini_Section& s, Application_Settings& a, Panel_Layout& live) {
    read_layout_keys(s, a, live);
    // The field's current value serves as the default, so a second read without this key leaves
    // the split alone. The keys below have fixed defaults and go back to them in the same case.
    a.graph_tree_split = config_get_f64("graph_tree_split", a.graph_tree_split, s);
    a.graph_grid_type = config_get_enum("graph_grid_type", qui::graph::Grid_Type::Dot, s);
    a.show_minimap = config_get_bool("show_minimap", true, s);
    a.minimap_scale = config_get_f64("minimap_scale", 1.0, s);
    a.minimap_location = config_get_enum("minimap_location", qui::Anchor::Bottom_Right, s);
}

// The settings are not const here, unlike in the other writers, because `write_layout_keys` stores
// the live layout in them. Saving this section therefore changes the record as well as the text.
void write_ui_section(std::string& b, Application_Settings& a, const Panel_Layout& live) {
    write_layout_keys(b, a, live);
    write_config_f64(b, "graph_tree_split", a.graph_tree_split);
    write_config_enum(b, "graph_grid_type", a.graph_grid_type);
    write_config_bool(b, "show_minimap", a.show_minimap);
    write_config_f64(b, "minimap_scale", a.minimap_scale);
    write_config_enum(b, "minimap_location", a.minimap_location);
}

void read_viewport_section(const ini::Ini_Section& s, Application_Settings& a) {
    a.show_viewport_stats = config_get_bool("show_viewport_stats", false, s);
    a.show_viewport_icons = config_get_bool("show_viewport_icons", false, s);
    a.show_viewport_camera_gizmo = config_get_bool("show_viewport_camera_gizmo", true, s);
    a.show_viewport_manipulator_switcher = config_get_bool("show_viewport_manipulator_switcher", true, s);
    a.show_viewport_render_settings = config_get_bool("show_viewport_render_settings", true, s);
    a.manip_scale = config_get_f64("manip_scale", 100.0, s);
    a.capture_show_crop_handles = config_get_bool("capture_show_crop_handles", true, s);
    // The mode is stored as text, and text that names no enumerator gives Primary; renaming an
    // enumerator would have that effect on files already written.
    a.Heightmap_preview_mode = config_get_enum("Heightmap_preview_mode", nodes::Heightmap_Preview_Mode::Primary, s);
    // Each channel has its own key and its own default, so a file that holds only
    // `Heightmap_preview_primary_r` = 1.0 gives the primary colour (1.0, 0.7, 0.9). No limit to
    // 0..1 is applied here.
    a.Heightmap_preview_primary_r = config_get_f64("Heightmap_preview_primary_r", 0.5, s);
    a.Heightmap_preview_primary_g = config_get_f64("Heightmap_preview_primary_g", 0.7, s);
    a.Heightmap_preview_primary_b = config_get_f64("Heightmap_preview_primary_b", 0.9, s);
    a.Heightmap_preview_secondary_r = config_get_f64("Heightmap_preview_secondary_r", 1.0, s);
    a.Heightmap_preview_secondary_g = config_get_f64("Heightmap_preview_secondary_g", 1.0, s);
    a.Heightmap_preview_secondary_b = config_get_f64("Heightmap_preview_secondary_b", 1.0, s);
}

void write_viewport_section(std::string& b, const Application_Settings& a) {
    write_config_bool(b, "show_viewport_stats", a.show_viewport_stats);
    write_config_bool(b, "show_viewport_icons", a.show_viewport_icons);
    write_config_bool(b, "show_viewport_camera_gizmo", a.show_viewport_camera_gizmo);
    write_config_bool(b, "show_viewport_manipulator_switcher", a.show_viewport_manipulator_switcher);
    write_config_bool(b, "show_viewport_render_settings", a.show_viewport_render_settings);
    write_config_f64(b, "manip_scale", a.manip_scale);
    write_config_bool(b, "capture_show_crop_handles", a.capture_show_crop_handles);
    write_config_enum(b, "Heightmap_preview_mode", a.Heightmap_preview_mode);
    write_config_f64(b, "Heightmap_preview_primary_r", a.Heightmap_preview_primary_r);
    write_config_f64(b, "Heightmap_preview_primary_g", a.Heightmap_preview_primary_g);
    write_config_f64(b, "Heightmap_preview_primary_b", a.Heightmap_preview_primary_b);
    write_config_f64(b, "Heightmap_preview_secondary_r", a.Heightmap_preview_secondary_r);
    write_config_f64(b, "Heightmap_preview_secondary_g", a.Heightmap_preview_secondary_g);
    write_config_f64(b, "Heightmap_preview_secondary_b", a.Heightmap_preview_secondary_b);
}

void read_camera_section(const ini::Ini_Section& s, Application_Settings& a) {
    a.control_kind = config_get_enum("control_kind", Camera_Control_Kind::Default, s);
    // The three numbers are the default, the lowest and the highest value. The same ranges are
    // noted beside the members in the record and should be changed there too.
    a.pan_sensitivity = config_get_f64_bounded("pan_sensitivity", 10.0, 1.0, 100.0, s);
    a.orbit_sensitivity_degrees = config_get_f64_bounded("orbit_sensitivity_degrees", 0.4, 0.001, 15.0, s);
    a.orbit_invert_y = config_get_bool("orbit_invert_y", false, s);
    a.zoom_axis = config_get_enum("zoom_axis", Camera_Zoom_Axis::Vertical, s);
    a.zoom_invert_direction_mouse = config_get_bool("zoom_invert_direction_mouse", false, s);
    a.zoom_invert_direction_wheel = config_get_bool("zoom_invert_direction_wheel", false, s);
    // Fly mode belongs to the shared camera controls, not to the record, and has no key. It is
    // cleared even when the section is empty, so rereading the settings while flying ends the
    // flight.
    camera_controls.fly_mode = false;
}

void write_camera_section(std::string& b, const Application_Settings& a) {
    write_config_enum(b, "control_kind", a.control_kind);
    // The sensitivities go out as they stand; the limits are applied only in
    // `read_camera_section`.
    write_config_f64(b, "pan_sensitivity", a.pan_sensitivity);
    write_config_f64(b, "orbit_sensitivity_degrees", a.orbit_sensitivity_degrees);
    write_config_bool(b, "orbit_invert_y", a.orbit_invert_y);
    write_config_enum(b, "zoom_axis", a.zoom_axis);
    write_config_bool(b, "zoom_invert_direction_mouse", a.zoom_invert_direction_mouse);
    write_config_bool(b, "zoom_invert_direction_wheel", a.zoom_invert_direction_wheel);
}

void read_timeline_section(const ini::Ini_Section& s, Application_Settings& a) {
    a.use_frame_units = config_get_bool("use_frame_units", true, s);
    a.show_modulator_output = config_get_bool("show_modulator_output", false, s);
}

void write_timeline_section(std::string& b, const Application_Settings& a) {
    write_config_bool(b, "use_frame_units", a.use_frame_units);
    write_config_bool(b, "show_modulator_output", a.show_modulator_output);
}

void read_color_picker_section(const ini::Ini_Section& s, Application_Settings& a) {
    // This flag decides which list `color_presets_from_settings` selects, so the section has to be
    // read before that call.
    a.show_saved = config_get_bool("show_saved", false, s);
}

void write_color_picker_section(std::string& b, const Application_Settings& a) {
    // Writes the record's copy of the flag. `color_presets_to_settings` has to run first for a
    // list choice made during the session to be saved.
    write_config_bool(b, "show_saved", a.show_saved);
}

}  // namespace relvyn
