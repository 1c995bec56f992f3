#include "relvyn/config/render_quality.h"

#include "relvyn/config/config.h"
#include "relvyn/nodes/mip_accuracy.h"

namespace relvyn {

void read_render_quality_section(const ini::Ini_Section& s, Render_Quality_Settings& q) {
    // Each key's default is the value the record holds before reading: a key that is missing, or whose
    // text names no value, leaves its field as it was.
    q.Shadows_resolution = config_get_enum("Shadows_resolution", q.Shadows_resolution, s);
    q.Heightmap_resolution = config_get_enum("Heightmap_resolution", q.Heightmap_resolution, s);
    q.Preset_Level = config_get_enum("Preset_Level", q.Preset_Level, s);
}

void write_render_quality_section(std::string& b, const Render_Quality_Settings& q) {
    write_config_enum(b, "Shadows_resolution", q.Shadows_resolution);
    write_config_enum(b, "Heightmap_resolution", q.Heightmap_resolution);
    write_config_enum(b, "Preset_Level", q.Preset_Level);
}

}  // namespace relvyn
