#pragma once
// The list sections of the settings file: colours, image dimension presets, user variables, last
// directories, recent projects, colour gradients and shortcuts. Numbered lists ("color0", "preset0", "project0", ...) are read from
// index 0 up to the first missing index; sections keyed by names are read by visiting every entry.
// The save procedures write the lines of a section; `save_colors` also writes its header.
#include <string>
#include <string_view>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "graph/graph.h"
#include "ini/ini.h"
#include "qui/colorpicker.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/io.h"
#include "relvyn/app/shell_paths.h"

namespace relvyn {

struct User_Variable {
    std::string name;
    std::string value;
    friend bool operator==(const User_Variable&, const User_Variable&) = default;
};

// The record belongs to the parameter panel, which edits the list in place.
using Image_Dimension_Preset = qui::graph::parameters::Image_Dimension_Preset;

// "color%d" entries of four floats separated by single spaces; an entry with fewer than four parts
// is skipped, a part that is not a number reads as 0.
void load_colors(std::vector<graph::Color_Rgba>& list, const ini::Ini_Section& section);
// An empty line when the builder is not empty, "[<name>]", then one "color%d" line per colour.
void save_colors(std::string& builder, std::string_view section_name, const std::vector<graph::Color_Rgba>& colors);

// "preset%d" entries "name, width, height"; an entry with fewer than three parts is skipped.
// The colour picker's recent and saved colours live in the application's presets record while the program
// runs; the settings record holds them between reading and writing the settings file.
void color_presets_from_settings(qui::Color_Presets& presets, const std::vector<graph::Color_Rgba>& recent,
                                 const std::vector<graph::Color_Rgba>& saved, bool show_saved);
void color_presets_to_settings(const qui::Color_Presets& presets, std::vector<graph::Color_Rgba>& recent,
                               std::vector<graph::Color_Rgba>& saved, bool& show_saved);

void load_image_dimension_presets(std::vector<Image_Dimension_Preset>& list, const ini::Ini_Section& section);
void save_image_dimension_presets(std::string& builder, const std::vector<Image_Dimension_Preset>& list);

// One entry per variable with a name; the names come back in lower case.
void load_user_variables(std::vector<User_Variable>& list, const ini::Ini_Section& section);
// The section's lines in file order (`ini::load_section_entries`): every line a variable, names with their
// case, repeated names kept.
void load_user_variables(std::vector<User_Variable>& list, const ini::Ordered_Entries& entries);
// A variable name that the settings file stores as a key and reads back unchanged: not empty, valid UTF-8,
// no "=", no control character (line breaks included), not beginning with "[" or ";", no White_Space at
// either end.
bool user_variable_name_storable(std::string_view name);
// One line per variable whose name is storable, in list order; the values go through `write_config_entry`.
void save_user_variables(std::string& builder, const std::vector<User_Variable>& list);

// Keys name a `Last_Directory_Type`; the reader's lower case is undone by upper-casing the first letter
// and every letter after "_". Other keys are ignored.
void load_last_directories(Last_Directories& directories, const ini::Ini_Section& section);
void save_last_directories(std::string& builder, const Last_Directories& directories);

// "project%d" entries, oldest first, each passed to `update_recent_projects`; a file of the installed
// templates folder, which earlier versions recorded when a template was opened, is left out.
void load_recent_projects(std::vector<std::string>& recent_projects, const ini::Ini_Section& section);
void save_recent_projects(std::string& builder, const std::vector<std::string>& recent_projects);

// "gradient%d" entries in the gradients' text form. An entry that does not decode still adds a
// gradient, an empty one.
void load_color_gradients(std::vector<color_gradient::Color_Gradient>& list, const ini::Ini_Section& section);
void save_color_gradients(std::string& builder, const std::vector<color_gradient::Color_Gradient>& list);

// One entry per binding: the key stroke's text, then the command. Reading binds every entry with
// `add_shortcut` (an entry whose stroke does not parse is dropped, a stroke bound again is rebound);
// writing follows the registration order.
void load_shortcuts(qui::Shortcuts& shortcuts, const ini::Ini_Section& section);
void save_shortcuts(std::string& builder, const qui::Shortcuts& shortcuts);

}  // namespace relvyn
