#pragma once
// The project's terrain settings and the viewport's render-quality settings, as the terrain engine
// reads them. These records belong to the settings and projects code, which completes them with the
// rest of their fields and fills them from the settings file and the project; only the fields the
// engine reads exist so far.
#include "core/type_info.h"
#include "core/types.h"

#include <string>

namespace relvyn::nodes {
enum class MIP_Accuracy_Extended : u8;
}

namespace relvyn {

// The viewport quality presets, lowest first.
enum class Render_Quality_Preset_Type : u8 { Low, Medium, High, Ultra };
CORE_ENUM(Render_Quality_Preset_Type, Low, Medium, High, Ultra);

// Detail of the viewport's shadow map and heightmap, as a length or a size in texels.
struct Render_Quality_Settings {
    nodes::MIP_Accuracy_Extended Shadows_resolution{};
    nodes::MIP_Accuracy_Extended Heightmap_resolution{};
    Render_Quality_Preset_Type Preset_Level{};
    bool operator==(const Render_Quality_Settings&) const = default;
};

// The per-project settings. The members' defaults are zero for the engine's fields; a new project's
// values come from `new_project_settings` (relvyn/project.h).
struct Project_Settings {
    Project_Settings() = default;
    // The engine's three fields; the others keep their defaults.
    Project_Settings(i64 terrain_size, i64 planet, f64 meters_per_texel)
        : terrain_size_in_meters(terrain_size), planet_resolution(planet), meters_per_pixel(meters_per_texel) {}

    f64 loop_region[2] = {0, 128.0 / 60.0};  // seconds: start, end
    bool loop = false;
    f64 frames_per_second = 60;
    std::string notes_text;
    bool show_notes_on_open = false;
    bool read_only = false;
    Render_Quality_Settings export_quality{};
    i64 terrain_size_in_meters = 0;  // side of the square terrain
    i64 planet_resolution = 0;       // side of the planet textures in texels
    f64 meters_per_pixel = 0;        // meters covered by one texel of the full-resolution textures
};

}  // namespace relvyn
