#pragma once
// The settings file's Viewport Render Quality section. The defaults are the values of a zero-filled
// record: _1024m, _1024m and Low.
#include <string>

#include "ini/ini.h"
#include "relvyn/config/engine_settings.h"

namespace relvyn {

void read_render_quality_section(const ini::Ini_Section& section, Render_Quality_Settings& quality);
void write_render_quality_section(std::string& builder, const Render_Quality_Settings& quality);

}  // namespace relvyn
