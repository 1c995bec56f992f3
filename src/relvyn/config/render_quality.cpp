#include "relvyn/config/render_quality.h"

#include "relvyn/config/config.h"
#include "relvyn/nodes/node.h"

namespace relvyn {

void read_render_quality_section(const ini::Ini_Section& s, Render_Quality_Settings& q) {
    const Render_Quality_Settings defaults{};
    q.Shadows_resolution = config_get_enum("Shadows_resolution", defaults.Shadows_resolution, s);
    q.Heightmap_resolution = config_get_enum("Heightmap_resolution", defaults.Heightmap_resolution, s);
    q.Preset_Level = config_get_enum("Preset_Level", defaults.Preset_Level, s);
}

void write_render_quality_section(std::string& b, const Render_Quality_Settings& q) {
    write_config_enum(b, "Shadows_resolution", q.Shadows_resolution);
    write_config_enum(b, "Heightmap_resolution", q.Heightmap_resolution);
    write_config_enum(b, "Preset_Level", q.Preset_Level);
}

}  // namespace relvyn
