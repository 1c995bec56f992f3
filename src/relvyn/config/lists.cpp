/*
 * Converts the list sections of the settings between parsed ini entries and the containers the
 * application works with. None of the loaders empties its destination first, so a caller that
 * wants only the file's contents passes an empty one. The savers append text to a shared builder,
 * so the order of the calls is the order of the sections. Numbered lists are looked up key by key
 * until an index is missing, and the savers number from 0 by position, so what they write has no
 * gaps. The colour preset functions are the exception: they replace whole lists and touch no text.
 */
#include "relvyn/config/lists.h"

#include <fmt/format.h>

#include "core/log.h"
#include "qui/shortcuts.h"
#include "relvyn/config/config.h"

namespace relvyn {

namespace {

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into the caller's text, so that text must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        usize at = text.find(separator);
        // With no separator left, `at` is npos and substr takes the whole rest, so the last part
        // is added before the loop ends.
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// A preset's width or height: the integer the text reads as, else the value of its leading decimal
// digits (0 when there are none or they do not fit in 64 bits).
i64 leading_integer(std::string_view text) {
    // The digit scan below runs only when the whole text is refused. For "-12px" the sign is noted
    // and removed, the scan stops at "p", "12" is parsed and the result is -12.
    if (auto v = parse_config_int(text)) return *v;
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // An underscore counts as part of the number here, so "1_920px" hands "1_920" to
    // `parse_config_int`, which decides whether it is valid.
    usize end = 0;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '_')) ++end;
    auto v = parse_config_int(text.substr(0, end));
    if (!v) return 0;
    return negative ? -*v : *v;
}

f64 color_component(std::string_view text) { return parse_config_f64(text).value_or(0.0); }

}  // namespace

void load_colors(std::vector<graph::Color_Rgba>& list, const ini::Ini_Section& section) {
    for (int i = 0;; ++i) {
        auto it = section.find(fmt::format("color{}", i));
        if (it == section.end()) break;
        std::vector<std::string_view> parts = split(it->second, ' ');
        // A short entry is passed over but its index is used up, so later colours move down: if
        // color1 has three parts, color2 becomes the second colour in the list and is saved as
        // color1. Parts after the fourth are ignored.
        if (parts.size() < 4) continue;
        graph::Color_Rgba color{};
        for (usize k = 0; k < 4; ++k) color.v[k] = color_component(parts[k]);
        list.push_back(color);
    }
}

void save_colors(std::string& builder, std::string_view section_name, const std::vector<graph::Color_Rgba>& colors) {
    if (!builder.empty()) builder += '\n';
    builder.append("[").append(section_name).append("]\n");
    for (usize i = 0; i < colors.size(); ++i) {
        const f64* v = colors[i].v;
        // The components are joined with single spaces because `load_colors` splits at each space;
        // a doubled space would add an empty part and push the following components one place
        // along.
        builder += fmt::format("color{} = {} {} {} {}\n", i, format_config_f64(v[0]), format_config_f64(v[1]),
                               format_config_f64(v[2]), format_config_f64(v[3]));
    }
}

void load_image_dimension_presets(std::vector<Image_Dimension_Preset>& list, const ini::Ini_Section& section) {
    for (int i = 0;; ++i) {
        auto it = section.find(fmt::format("preset{}", i));
        if (it == section.end()) break;
        std::vector<std::string_view> parts = split(it->second, ',');
        if (parts.size() < 3) continue;
        // Trimming comes before the number parse because the saver puts a space after each comma:
        // "HD, 1920, 1080" splits into "HD", " 1920" and " 1080".
        list.push_back({std::string(ini::trim(parts[0])), leading_integer(ini::trim(parts[1])),
                        leading_integer(ini::trim(parts[2]))});
    }
}

void save_image_dimension_presets(std::string& builder, const std::vector<Image_Dimension_Preset>& list) {
    for (usize i = 0; i < list.size(); ++i) {
        std::string name = list[i].name;
        // The comma separates the fields, so one inside a name would shift the width and height on
        // reading. "Wide, 21:9" is written as "Wide 21:9"; only this copy changes, not the list's
        // own name.
        std::erase(name, ',');
        write_config_entry(builder, fmt::format("preset{}", i),
                           fmt::format("{}, {}, {}", name, list[i].width, list[i].height));
    }
}

void load_user_variables(std::vector<User_Variable>& list, const ini::Ini_Section& section) {
    for (const auto& [name, value] : section) list.push_back({name, value});
}

void load_user_variables(std::vector<User_Variable>& list, const ini::Ordered_Entries& entries) {
    for (const auto& [name, value] : entries) list.push_back({name, value});
}

bool user_variable_name_storable(std::string_view name) {
    if (name.empty() || name.front() == '[' || name.front() == ';') return false;
    if (ini::begins_with_white_space(name) || ini::ends_with_white_space(name)) return false;
    // Steps through the name one code point at a time; a decoded length of 0 ends the walk with a
    // refusal, which also keeps the loop from standing still.
    for (std::string_view rest = name; !rest.empty();) {
        const ini::Decoded d = ini::decode_utf8(rest);
        if (d.length == 0) return false;
        // The range 0x80 to 0x9F is tested on the code point, not on bytes: "À" is stored as C3 80
        // but decodes to 0xC0, so it passes.
        if (d.c < 0x20 || d.c == 0x7F || d.c == '=' || (d.c >= 0x80 && d.c < 0xA0)) return false;
        rest.remove_prefix(d.length);
    }
    return true;
}

void save_user_variables(std::string& builder, const std::vector<User_Variable>& list) {
    // A name that would split the line or start a header or comment is left out rather than written broken.
    for (const User_Variable& v : list) {
        if (user_variable_name_storable(v.name)) write_config_entry(builder, v.name, v.value);
    }
}

void load_last_directories(Last_Directories& directories, const ini::Ini_Section& section) {
    for (const auto& [key, value] : section) {
        std::string name = key;
        bool upper = true;
        for (char& ch : name) {
            if (upper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            // Any character other than "_" clears the flag, even one that has no upper case:
            // "a_3d" becomes "A_3d", not "A_3D". Enumerator names have to follow this pattern to
            // be found again.
            upper = ch == '_';
        }
        if (auto type = core::enum_from_name<Last_Directory_Type>(name)) {
            // The enumerator's value is the array index, and `save_last_directories` casts the
            // index back, so the two must stay in step.
            directories[static_cast<usize>(*type)] = value;
        }
    }
}

void save_last_directories(std::string& builder, const Last_Directories& directories) {
    for (usize i = 0; i < directories.size(); ++i) {
        if (directories[i].empty()) continue;
        auto name = core::enum_to_name(static_cast<Last_Directory_Type>(i));
        if (name) write_config_entry(builder, *name, directories[i]);
    }
}

void load_recent_projects(std::vector<std::string>& recent_projects, const ini::Ini_Section& section) {
    for (int i = 0;; ++i) {
        auto it = section.find(fmt::format("project{}", i));
        if (it == section.end()) break;
        // Earlier versions recorded the templates they opened as recent projects. An installed template
        // is not one of the user's projects, and opened from the list under its own path a save would
        // overwrite it: such an entry is left out, and the others keep their order.
        if (is_installed_template(it->second)) {
            core::log_info("Left the installed template {} out of the recent projects", it->second);
            continue;
        }
        update_recent_projects(recent_projects, it->second);
    }
}

void save_recent_projects(std::string& builder, const std::vector<std::string>& recent_projects) {
    for (usize i = 0; i < recent_projects.size(); ++i) {
        // Vector order becomes rising index, the order in which `load_recent_projects` hands the
        // entries on.
        write_config_entry(builder, fmt::format("project{}", i), recent_projects[i]);
    }
}

void load_color_gradients(std::vector<color_gradient::Color_Gradient>& list, const ini::Ini_Section& section) {
    for (int i = 0;; ++i) {
        auto it = section.find(fmt::format("gradient{}", i));
        if (it == section.end()) break;
        color_gradient::Color_Gradient gradient;
        color_gradient::from_string(&gradient, it->second);
        // The gradient is added whatever `from_string` made of the text, so with an initially
        // empty list each position still equals the number in its key.
        list.push_back(std::move(gradient));
    }
}

void save_color_gradients(std::string& builder, const std::vector<color_gradient::Color_Gradient>& list) {
    for (usize i = 0; i < list.size(); ++i) {
        write_config_entry(builder, fmt::format("gradient{}", i), color_gradient::color_gradient_to_string(list[i]));
    }
}

void load_shortcuts(qui::Shortcuts& shortcuts, const ini::Ini_Section& section) {
    for (const auto& [stroke, command] : section) qui::add_shortcut(&shortcuts, stroke, command);
}

void save_shortcuts(std::string& builder, const qui::Shortcuts& shortcuts) {
    for (const qui::Shortcut_Item& item : shortcuts.registered) {
        write_config_entry(builder, qui::key_stroke_to_string(item.key_stroke), item.command);
    }
}

namespace {

// Copies the four components by position, with no scaling or reordering; `to_settings` does the
// reverse.
std::vector<qui::Rgba> to_presets(const std::vector<graph::Color_Rgba>& colors) {
    std::vector<qui::Rgba> out;
    out.reserve(colors.size());
    for (const graph::Color_Rgba& c : colors) out.push_back({c.v[0], c.v[1], c.v[2], c.v[3]});
    return out;
}

std::vector<graph::Color_Rgba> to_settings(const std::vector<qui::Rgba>& colors) {
    std::vector<graph::Color_Rgba> out;
    out.reserve(colors.size());
    for (const qui::Rgba& c : colors) out.push_back({{c[0], c[1], c[2], c[3]}});
    return out;
}

}  // namespace

void color_presets_from_settings(qui::Color_Presets& presets, const std::vector<graph::Color_Rgba>& recent,
                                 const std::vector<graph::Color_Rgba>& saved, bool show_saved) {
    presets.recent = to_presets(recent);
    presets.saved = to_presets(saved);
    // Index 1 is the saved list and 0 the recent one; `color_presets_to_settings` treats any index
    // but 1 as not showing the saved colours.
    presets.selected = show_saved ? 1 : 0;
}

void color_presets_to_settings(const qui::Color_Presets& presets, std::vector<graph::Color_Rgba>& recent,
                               std::vector<graph::Color_Rgba>& saved, bool& show_saved) {
    recent = to_settings(presets.recent);
    saved = to_settings(presets.saved);
    show_saved = presets.selected == 1;
}

}  // namespace relvyn
