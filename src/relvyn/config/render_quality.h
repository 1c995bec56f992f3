#pragma once
// The settings file's Viewport Render Quality section. A key's default is the value its field holds
// before reading: the application settings start at the High preset (_4096pixels, _4096pixels, High).
#include <string>

#include "ini/ini.h"
#include "relvyn/config/engine_settings.h"

namespace relvyn {

void read_render_quality_section(const ini::Ini_Section& section, Render_Quality_Settings& quality);
void write_render_quality_section(std::string& builder, const Render_Quality_Settings& quality);

}  // namespace relvyn
