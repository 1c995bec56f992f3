/*
 * Moves scalar settings between parsed settings-file sections and the program's records, with a
 * reader and a writer for each section. A reader overwrites every field it covers, so a missing
 * key replaces an earlier value with the default named at the call. A writer emits the values it
 * is given as they stand; bounds are applied while reading. The key names are literals repeated in
 * both halves, and they must match for a value to survive a save and a load.
 */
#include "relvyn/config_settings.h"

#include <algorithm>
#include <cmath>

#include "relvyn/config.h"

namespace relvyn {

namespace {

// Reads at 64 bits so that the range can be tested before narrowing: 3000000000 gives 0 here, not
// a wrapped negative number. A missing key gives 0 as well, so callers can't tell the two cases
// apart.
i32 get_i32(std::string_view key, const ini::Ini_Section& section) {
    i64 v = config_get_int(key, 0, section);
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<i32>(v);
}

}  // namespace

// The finite test is needed beside the sign test because positive infinity is also greater than 0.
// Usable factors have no other limit: 0.01 and 50 both pass unchanged.
f64 sanitize_ui_scale(f64 factor) { return std::isfinite(factor) && factor > 0 ? factor : 1.0; }

// The defaults repeat the member initializers of the two records. Change both together, or a
// freshly constructed record and one loaded from a file without the key will disagree.
void read_general_section(const ini::Ini_Section& s, Application_Settings& a, General_Externals& e) {
    a.show_startup = config_get_bool("show_startup", false, s);
    // Stored as read, even when zero or negative. The sanitizing happens where the factor is
    // applied, not here.
    e.ui_scale = config_get_f64("ui_scale", 1.0, s);
    a.vsync = config_get_bool("vsync", false, s);
    a.export_warn_on_overwrite = config_get_bool("export_warn_on_overwrite", true, s);
    // A missing key gives 1024, while 10 is raised to 128 and 1000000 is lowered to 65536.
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
}

void write_general_section(std::string& b, const Application_Settings& a, const General_Externals& e,
                           std::string_view version) {
    write_config_bool(b, "show_startup", a.show_startup);
    write_config_f64(b, "ui_scale", e.ui_scale);
    write_config_bool(b, "vsync", a.vsync);
    write_config_bool(b, "export_warn_on_overwrite", a.export_warn_on_overwrite);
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
    // A constant, not a setting: read_general_section takes neither this key nor version, so
    // editing either in the file changes no field there.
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
}

void read_window_section(const ini::Ini_Section& s, Application_Settings& a) {
    i64 display = config_get_int("display_config", 0, s);
    // The accepted range spans both the signed and the unsigned 32-bit forms of the same bits: -1
    // and 4294967295 both become 4294967295. Anything wider becomes 0.
    a.display_config = display < INT32_MIN || display > UINT32_MAX ? 0 : static_cast<u32>(display);
    a.maximized = config_get_bool("maximized", false, s);
    // The position is floored at 0, so -40 becomes 0. Width and height below get no such floor,
    // and a 0 there can mean a missing or out-of-range key.
    a.x = std::max(get_i32("x", s), 0);
    a.y = std::max(get_i32("y", s), 0);
    a.width = get_i32("width", s);
    a.height = get_i32("height", s);
}

// Takes its values from the placement record, not from Application_Settings, so the fields filled
// by read_window_section are not what is saved unless the caller copies them over. A negative x or
// y is written unchanged but comes back as 0 on the next read.
void write_window_section(std::string& b, const Window_Placement& p) {
    write_config_int(b, "display_config", p.display_config);
    write_config_bool(b, "maximized", p.maximized);
    write_config_int(b, "x", p.x);
    write_config_int(b, "y", p.y);
    write_config_int(b, "width", p.width);
    write_config_int(b, "height", p.height);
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
    a.show_saved = config_get_bool("show_saved", false, s);
}

void write_color_picker_section(std::string& b, const Application_Settings& a) {
    write_config_bool(b, "show_saved", a.show_saved);
}

}  // namespace relvyn
