#include "relvyn/config/file.h"

#include <SDL.h>

#include <chrono>
#include <span>

#include "core/log.h"
#include "qio/qio.h"
#include "qio/replace_file.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/config/config.h"
#include "relvyn/config/lists.h"
#include "relvyn/config/render_quality.h"
#include "relvyn/config/ui_scale.h"
#include "relvyn/app/display_layout.h"

namespace relvyn {

namespace {

const ini::Ini_Section& section_or_empty(const ini::Ini_Sections& sections, std::string_view name) {
    static const ini::Ini_Section empty;
    auto it = sections.find(name);
    return it == sections.end() ? empty : it->second;
}

void begin_section(std::string& builder, std::string_view display_name) {
    if (!builder.empty()) builder += '\n';
    builder.append("[").append(display_name).append("]\n");
}

Window_Placement current_placement(const Config_Targets& t) {
    const Application_Settings& a = *t.settings;
    if (!t.window) return {a.display_config, a.maximized, a.x, a.y, a.width, a.height};
    Window_Placement p;
    p.display_config = display_layout_hash();
    p.maximized = t.window_maximized ? *t.window_maximized
                                     : (SDL_GetWindowFlags(t.window) & SDL_WINDOW_MAXIMIZED) != 0;
    // The placement kept is that of the restored window, which the next start maximises again.
    SDL_RestoreWindow(t.window);
    SDL_GetWindowPosition(t.window, &p.x, &p.y);
    SDL_GetWindowSize(t.window, &p.width, &p.height);
    return p;
}

}  // namespace

Config_Targets& config_targets() {
    static Config_Targets* targets = new Config_Targets{&application().settings};
    return *targets;
}

f64 wall_clock_seconds() {
    using namespace std::chrono;
    return duration<f64>(system_clock::now().time_since_epoch()).count();
}

void load_config(const Config_Targets& t) {
    core::log_info("{} {}", "Trying to load config file:", CONFIG_FILE_PATH);
    // Read as a file nobody named: a FIFO, a socket, a device or a link to one is not waited on, and no
    // more than the writer can make is read. Such a file leaves every setting at its default, and the
    // shutdown's save leaves it as it is.
    ini::Result<std::string> text;
    const core::Allocator allocator = core::context().allocator;
    qio::Regular_Read read =
        qio::read_regular_file(&qio::global_context(), CONFIG_FILE_PATH, MAX_CONFIG_FILE_SIZE, allocator);
    t.settings->config_file_unread.clear();
    if (read.ok) {
        text = {std::string(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()), true};
        core::mem_free(read.bytes.data(), allocator);
    } else if (read.refusal != qio::Refusal::Missing) {
        core::log_warning("Skipped the config file {}: {}; every setting keeps its default", CONFIG_FILE_PATH,
                          read.reason);
        t.settings->config_file_unread = read.reason.empty() ? std::string("it could not be read") : read.reason;
    }
    ini::Result<ini::Ini_Sections> file;
    if (text.ok) file = {ini::load_text(text.value), true};
    const ini::Ini_Sections& sections = file.value;
    auto section = [&](std::string_view name) -> const ini::Ini_Section& { return section_or_empty(sections, name); };

    Application_Settings& a = *t.settings;
    qui::Context& ui = *t.ui;

    const ini::Ini_Section& general = section("general");
    General_Externals externals;
    read_general_section(general, a, externals);
    ui.io.use_middle_click_emulation = externals.use_middle_click_emulation;
    ui.io.use_mouse_compatibility_mode = externals.use_mouse_compatibility_mode;
    *t.debug_sleep = externals.debug_sleep;
    // The recovery autosave interval counts from the moment the settings are read.
    a.last_autosave_time = wall_clock_seconds();

    read_ui_section(section("ui"), a, *t.live_layout);
    read_window_section(section("window"), a);

    f64 content_scale = config_get_f64("content_scale", 1.0, general);
    apply_interface_scale(ui.style, externals.ui_scale, content_scale);
    if (config_get_string("version", "", general) != version_string()) *t.window_to_open = "Release Notes";

    read_viewport_section(section("viewport"), a);
    read_render_quality_section(section("viewport render quality"), a.viewport_render_quality);
    read_timeline_section(section("timeline"), a);
    const ini::Ini_Section& shortcuts = section("shortcuts");
    if (!shortcuts.empty()) load_shortcuts(ui.io.shortcuts, shortcuts);
    // In file order, with the names' case and every line: the section map would sort, lower-case and merge.
    load_user_variables(a.user_variables, ini::load_section_entries(text.value, "user variables"));
    load_image_dimension_presets(a.image_dimension_presets, section("image dimension presets"));
    load_last_directories(a.last_directories, section("last directories"));
    load_recent_projects(a.recent_projects, section("recent projects"));
    read_color_picker_section(section("color picker"), a);
    load_colors(a.saved_colors, section("saved colors"));
    load_colors(a.recent_colors, section("recent colors"));
    load_color_gradients(a.color_gradients, section("color gradients"));
    read_camera_section(section("camera"), a);

    qui::sdl::set_vsync(a.vsync);

    core::log_info("Loaded config");
    if (file.ok) ini::delete_loaded(file.value);
}

std::string config_text(const Config_Targets& t) {
    Application_Settings& a = *t.settings;
    const qui::Context& ui = *t.ui;
    std::string b;

    begin_section(b, "General");
    General_Externals externals{ui.style.scale, ui.io.use_middle_click_emulation, ui.io.use_mouse_compatibility_mode,
                                *t.debug_sleep};
    write_general_section(b, a, externals, version_string());
    begin_section(b, "UI");
    write_ui_section(b, a, *t.live_layout);
    begin_section(b, "Window");
    write_window_section(b, current_placement(t));
    begin_section(b, "Viewport");
    write_viewport_section(b, a);
    begin_section(b, "Viewport Render Quality");
    write_render_quality_section(b, a.viewport_render_quality);
    begin_section(b, "Timeline");
    write_timeline_section(b, a);
    begin_section(b, "Shortcuts");
    save_shortcuts(b, ui.io.shortcuts);
    begin_section(b, "User Variables");
    save_user_variables(b, a.user_variables);
    begin_section(b, "Image Dimension Presets");
    save_image_dimension_presets(b, a.image_dimension_presets);
    begin_section(b, "Last Directories");
    save_last_directories(b, a.last_directories);
    begin_section(b, "Recent Projects");
    save_recent_projects(b, a.recent_projects);
    begin_section(b, "Color Picker");
    write_color_picker_section(b, a);
    save_colors(b, "Saved Colors", a.saved_colors);
    save_colors(b, "Recent Colors", a.recent_colors);
    begin_section(b, "Color Gradients");
    save_color_gradients(b, a.color_gradients);
    begin_section(b, "Camera");
    write_camera_section(b, a);
    return b;
}

void save_config(const Config_Targets& t) {
    core::log_info("{} {}", "Saving to config file:", CONFIG_FILE_PATH);
    // A file the start did not read holds settings this run never saw (the user's, or another copy's):
    // this run's settings began as the defaults, and writing them would lose every one of those.
    if (!t.settings->config_file_unread.empty()) {
        core::log_warning("Left the config file {} as it was: the start did not read it ({}); the settings of "
                          "this run are not saved",
                          CONFIG_FILE_PATH, t.settings->config_file_unread);
        return;
    }
    std::string text = config_text(t);
    // The file is written only when the next start reads it back: a larger one would be skipped there,
    // and the file that is there now reads.
    if (text.size() > MAX_CONFIG_FILE_SIZE) {
        core::log_error("Could not save the config file {}: the settings would take {} bytes, more than the {} "
                        "a start reads; the file stays as it was",
                        CONFIG_FILE_PATH, text.size(), qio::byte_size_text(MAX_CONFIG_FILE_SIZE));
        return;
    }
    // The settings are written at the end of a session: a failure loses them, so the log says why. A
    // settings file that is a link (to the user's own file kept elsewhere) stays one: the file it leads
    // to is replaced.
    const qio::Replace_Result saved = qio::replace_file_through_links(
        CONFIG_FILE_PATH, std::span(reinterpret_cast<const u8*>(text.data()), text.size()));
    if (!saved.ok) core::log_error("Could not save the config file {}: {}", CONFIG_FILE_PATH, saved.describe());
}

void load_config() { load_config(config_targets()); }

void save_config() { save_config(config_targets()); }

}  // namespace relvyn
