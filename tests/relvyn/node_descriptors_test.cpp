// Every registered terrain descriptor against its written expectation in tests/relvyn/node_types/
// (one file per node type, named after the type's source file: node_heightmap_noise.txt).
//
// An expectation file has one entry per line; blank lines and lines starting with '#' are ignored;
// columns are separated by '|'; texts are in double quotes ('\"' inside a text is a quote).
//
//   type Node_Heightmap_Noise            the record's name (registered name)
//   label "Noise"
//   description "Heightmap modulated by noise."
//   flags gpu_node has_presets           every flag that is true: planet gpu_node has_presets
//                                        keeps_render_accumulation toggleable exporter unique
//   max_instances 1                      (0 when absent)
//   extensions ".png" | ".exr"           import file extensions (none when absent)
//   tabs "Main" | "Noise"                (none when absent)
//   param <field> | "<label>" | <type> | "<unit>" or - | <default> | <min> | <max> | <power> | "<description>"
//   input "<label>" | <texture> or - | <types, comma-separated> or - | "<description>" [| <options>]
//   output (as input)
//   curve "<label>" | <Ramp_type> [| post_only]
//   gradient "<label>" | <Gradient_type> [| post_only]
//   shader <ShaderStage> | <technique> | <start mip> | <end mip> [| specialized iterate forbid_swap]
//   texture <name> | <Texture_Type> | <Texture_Allocation> | <Texture_Scaling> [| double_buffer generate_mipmaps]
//   stage_execution <ShaderStage> | <Stage_execution_type>
//
// Parameter columns: the type as the type system prints it ("f64", "[2]f64", "Min_Max_Float",
// "Noise_type_primary", "bool"); the default as a number, a member name, true/false, a quoted text,
// "(a, b, c)" for arrays and records and "low .. high" for the min/max pairs; '-' for no unit, a
// range of 0 .. 0 (min and max '-') and a power of 1. Pin options: double_buffer mipmaps external
// multi (an input that takes several links) scaling=<Texture_Scaling>. Parameters, pins, curves,
// gradients, shaders, textures and stage-execution entries are compared in order and in full.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/core.h"
#include "graph/graph.h"
#include "relvyn/nodes/nodes.h"

namespace {

using namespace relvyn::nodes;
namespace fs = std::filesystem;

// The path is built once, on the first call, and the returned reference stays valid for the rest
// of the run.
const fs::path& expectations_dir() {
    static const fs::path dir = fs::path(RELVYN_SOURCE_DIR) / "tests" / "relvyn" / "node_types";
    return dir;
}

// The casts to unsigned char are needed because std::isspace is undefined for negative char
// values, which bytes above 127 can be. The result is an owned string, so it may outlive the line
// it was cut from.
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// Splits at '|' outside quoted texts; each column trimmed.
std::vector<std::string> columns(std::string_view line) {
    // Empty input still gives one empty column, so callers may index element 0 without a size
    // check.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (usize i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // An escaped quote must be recognised before the plain quote test below. Otherwise it
        // would toggle the quoted state, and a '|' later in the same text would split the column.
        if (quoted && c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
            // The backslash is kept here; unquote removes it later. Dropping it now would leave
            // unquote unable to tell an inner quote from the closing one.
            cur += "\\\"";
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c == '|' && !quoted) {
            out.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(trim(cur));
    return out;
}

// The text of a quoted column; a column that is not quoted is returned as it stands.
std::string unquote(const std::string& s) {
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing quote.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
    std::string out;
    for (usize i = 1; i + 1 < s.size(); ++i) {
        // The bound i + 2 < s.size() keeps the closing quote from being taken as an escaped one.
        // For the four characters "a\" the test fails at the backslash, which is then copied as it
        // stands.
        if (s[i] == '\\' && i + 2 < s.size() && s[i + 1] == '"') {
            out += '"';
            ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

std::set<std::string> words(std::string_view s) {
    // A set sorts the words and drops repeats, so two lists with the same words in another order
    // come out equal.
    std::set<std::string> out;
    std::istringstream in{std::string(s)};
    std::string w;
    while (in >> w) out.insert(w);
    return out;
}

// ---- Values as text ---------------------------------------------------------------------------------

std::string number(f64 v) { return fmt::format("{}", v); }

std::string value_text(core::Type t, const void* p) {
    // The placeholder lets a parameter without a default show up as a mismatch in the comparison
    // instead of a null dereference.
    if (!t || !p) return "<none>";
    if (t->kind == core::Type_Kind::Named) {
        const std::string_view n = t->name;
        // The pairs are caught by name before the type is unwrapped, because the general path
        // would not give them the "low .. high" form the expectation files use. Both names are
        // read as two consecutive f64 values.
        if (n == "Min_Max_Float" || n == "Min_Max_Int") {
            const f64* v = static_cast<const f64*>(p);
            return number(v[0]) + " .. " + number(v[1]);
        }
        // A named type has the same storage as the type beneath it, so the pointer is passed on
        // unchanged. Repeated names unwrap one level per call.
        return value_text(t->elem(), p);
    }
    switch (t->kind) {
    // The accessors return an optional. It is dereferenced directly in these cases because the
    // kind has just been matched.
    case core::Type_Kind::Bool: return *core::get_bool(t, p) ? "true" : "false";
    case core::Type_Kind::Integer: return fmt::format("{}", *core::get_int(t, p));
    case core::Type_Kind::Float: return number(*core::get_float(t, p));
    case core::Type_Kind::String: return "\"" + std::string(*core::get_string(t, p)) + "\"";
    case core::Type_Kind::Enum: {
        const auto v = core::get_int(t, p);
        const auto name = v ? core::enum_name(t, *v) : std::nullopt;
        // A value that matches no member is printed as its number, so it still appears in the
        // failure message. An unreadable value prints as -1.
        return name ? std::string(*name) : fmt::format("{}", v.value_or(-1));
    }
    case core::Type_Kind::Fixed_Array: {
        std::string out = "(";
        for (usize i = 0; i < t->count; ++i) {
            if (i) out += ", ";
            // Recursion lets an element be an array, record or enum itself: a 2 by 2 array holding
            // 1 to 4 prints as ((1, 2), (3, 4)).
            out += value_text(t->elem(), core::array_element(t, p, i));
        }
        return out + ")";
    }
    case core::Type_Kind::Record: {
        std::string out = "(";
        bool first = true;
        // Fields are printed in declaration order without their names, so reordering a record's
        // fields changes the text even if the values stay the same.
        for (const core::Field& f : t->fields()) {
            if (!first) out += ", ";
            first = false;
            out += value_text(f.type(), static_cast<const u8*>(p) + f.offset);
        }
        return out + ")";
    }
    // Kinds without a text form give their type name in angle brackets, so the comparison shows
    // which type it met.
    default: return "<" + core::type_name(t) + ">";
    }
}

// Tokens of a value text: numbers, words and quoted texts; brackets, commas and ".." separate.
std::vector<std::string> value_tokens(std::string_view s) {
    std::vector<std::string> out;
    usize i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // A quoted text stays one token with its quotes, so commas and brackets inside it do
            // not separate and "1" in quotes is not read as a number. Without a closing quote the
            // token runs to the end.
            const usize end = s.find('"', i + 1);
            out.emplace_back(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i + 1));
            i = end == std::string_view::npos ? s.size() : end + 1;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == ',') {
            // Brackets and commas leave no token, so grouping is not compared: (1, 2) and 1, 2
            // both give the tokens 1 and 2.
            ++i;
        } else if (s.substr(i, 2) == "..") {
            // The dots become a token of their own, so "0 .. 13" gives three tokens and cannot
            // equal the pair (0, 13), which gives two.
            out.emplace_back("..");
            i += 2;
        } else {
            usize j = i;
            // The scan stops at two dots but not at one, so 0.5 stays whole while 0..13 splits
            // into 0, .. and 13. The branches above have excluded every stopping character at
            // position i, so the token has at least one character and the outer loop advances.
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '(' && s[j] != ')' &&
                   s[j] != ',' && s.substr(j, 2) != ".." && s[j] != '"')
                ++j;
            out.emplace_back(s.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

bool parse_number(std::string_view s, f64* out) {
    // std::from_chars rejects a leading plus sign, so it is removed first to let +1 equal 1.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    // The whole token must be consumed. With 3x the conversion succeeds but stops at the x, so the
    // token is treated as a word.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The tolerance is relative: around 1000 it is 1e-6. It shrinks with the values, so a zero matches
// only zero, and 0 against 1e-12 fails. The equality test also covers equal infinities, whose
// difference is not a number.
bool numbers_match(f64 a, f64 b) { return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// Whether two value texts say the same: equal tokens, numbers compared as numbers.
bool same_value(std::string_view expected, std::string_view actual) {
    const auto e = value_tokens(expected), a = value_tokens(actual);
    // Checked first because the loop indexes both lists with the same i, and a missing component
    // must fail: (0, 0) is not (0, 0, 0).
    if (e.size() != a.size()) return false;
    for (usize i = 0; i < e.size(); ++i) {
        f64 x = 0, y = 0;
        // Both tokens must be numbers for a numeric comparison. If only one is, the texts are
        // compared and differ.
        if (parse_number(e[i], &x) && parse_number(a[i], &y)) {
            if (!numbers_match(x, y)) return false;
        } else if (e[i] != a[i]) {
            return false;
        }
    }
    return true;
}

std::string types_text(Texture_Type_Set set) {
    if (!set) return "-";
    std::string out;
    // Names come out in enum order, joined by a comma and a space. The types column of an
    // expectation is compared as text, so it has to use the same order and spacing.
    for (i64 t = 0; t < TEXTURE_TYPE_COUNT; ++t) {
        // Bit t of the set stands for the enum value t: a set of binary 101 lists the types with
        // values 0 and 2.
        if (!(set & (Texture_Type_Set{1} << t))) continue;
        if (!out.empty()) out += ", ";
        out += *core::enum_to_name(static_cast<Texture_Type>(t));
    }
    return out;
}

// ---- Descriptors as the expectation lines they should match -----------------------------------------

std::string flags_text(const Node_Info& info) {
    // The order here does not matter, because compare passes the result through words, which sorts
    // it.
    std::vector<std::string> f;
    if (info.planet) f.emplace_back("planet");
    if (info.gpu_node) f.emplace_back("gpu_node");
    if (info.has_presets) f.emplace_back("has_presets");
    if (info.keeps_render_accumulation) f.emplace_back("keeps_render_accumulation");
    if (info.base.toggleable) f.emplace_back("toggleable");
    if (info.base.exporter) f.emplace_back("exporter");
    if (info.base.unique) f.emplace_back("unique");
    return fmt::format("{}", fmt::join(f, " "));
}

struct Parameter_Row {
    // Everything is held as text so that each column can be set against the file's column of the
    // same position.
    std::string field, label, type, unit, default_, min, max, power, description;
};

Parameter_Row parameter_row(const graph::Parameter_Info& p) {
    // The initialisers are positional and must follow the field order of Parameter_Row. A power of
    // 0 is shown as 1, so a descriptor that leaves it at zero matches both '-' and 1 in the file.
    return {p.name,
            p.label,
            core::type_name(p.default_.type),
            p.unit,
            value_text(p.default_.type, p.default_.data),
            number(p.min),
            number(p.max),
            number(p.power == 0 ? 1 : p.power),
            p.description};
}

std::string pin_text(const Pin_Info& p, bool input) {
    // Options are listed only where they depart from the usual case: an input is expected to be a
    // singleton, so "multi" marks one that is not, while for an output "singleton" is the
    // exception.
    std::vector<std::string> options;
    if (p.double_buffer) options.emplace_back("double_buffer");
    if (p.mipmaps) options.emplace_back("mipmaps");
    if (p.external_texture) options.emplace_back("external");
    if (input && !p.base.singleton) options.emplace_back("multi");
    if (!input && p.base.singleton) options.emplace_back("singleton");
    if (pin_required_scaling(p) != Texture_Scaling::Identical)
        options.push_back("scaling=" + std::string(*core::enum_to_name(pin_required_scaling(p))));
    // normalised_entry sorts the file's options the same way, so an expectation may list them in
    // any order.
    std::sort(options.begin(), options.end());
    // The option column is written even when empty, leaving a trailing separator that
    // normalised_entry also produces. The description goes in unescaped, which is why
    // read_expectation unquotes and requotes its own.
    return fmt::format("\"{}\" | {} | {} | \"{}\" | {}", p.base.label,
                       p.matching_texture_name.empty() ? "-" : p.matching_texture_name,
                       types_text(p.texture_data_type), p.base.description, fmt::join(options, " "));
}

std::string shader_text(const Shader_Info& s) {
    std::vector<std::string> options;
    if (s.specialized) options.emplace_back("specialized");
    if (s.iterate) options.emplace_back("iterate");
    if (s.forbid_swap) options.emplace_back("forbid_swap");
    // The dispatch extent is written as dispatch=<Dispatch_Extent> unless it is Bound_Images, so
    // an expectation needs the word only for the other extents.
    if (s.dispatch != Dispatch_Extent::Bound_Images) options.push_back("dispatch=" + std::string(*core::enum_to_name(s.dispatch)));
    std::sort(options.begin(), options.end());
    return fmt::format("{} | {} | {} | {} | {}", *core::enum_to_name(s.stage), s.technique,
                       *core::enum_to_name(s.start_mip), *core::enum_to_name(s.end_mip), fmt::join(options, " "));
}

std::string texture_text(const Texture_Info& t) {
    std::vector<std::string> options;
    if (t.double_buffer) options.emplace_back("double_buffer");
    if (t.generate_mipmaps) options.emplace_back("generate_mipmaps");
    std::sort(options.begin(), options.end());
    return fmt::format("{} | {} | {} | {} | {}", t.name, *core::enum_to_name(t.texture_type),
                       *core::enum_to_name(t.allocation), *core::enum_to_name(t.scaling), fmt::join(options, " "));
}

// Normalises an expectation line of a list entry: option words sorted, a missing option column empty.
std::string normalised_entry(std::vector<std::string> cols, usize fixed) {
    while (cols.size() < fixed + 1) cols.emplace_back();
    // Words are gathered from every column past the fixed ones, so "a | b" and "b a" as options
    // both become "a b". An unknown option word is kept and shows up as a mismatch.
    std::vector<std::string> options;
    for (usize i = fixed; i < cols.size(); ++i)
        for (const std::string& w : words(cols[i])) options.push_back(w);
    std::sort(options.begin(), options.end());
    // The option columns are cut only after their words have been collected. What remains is
    // exactly the fixed columns, followed by one option column.
    cols.resize(fixed);
    return fmt::format("{} | {}", fmt::join(cols, " | "), fmt::join(options, " "));
}

// ---- One expectation file -------------------------------------------------------------------------

struct Expectation {
    // The file name is kept only for failure messages; the type entry decides which descriptor is
    // compared.
    std::string file;
    std::string type;
    std::map<std::string, std::string> single;  // label, description, flags, max_instances, extensions, tabs
    // Parameters stay split into columns because defaults and ranges are compared by value,
    // whereas the other lists are compared as whole lines.
    std::vector<std::vector<std::string>> params;
    std::vector<std::string> inputs, outputs, curves, gradients, shaders, textures, stage_execution;
};

Expectation read_expectation(const fs::path& path) {
    Expectation e;
    e.file = path.filename().string();
    // These two are preset because an absent entry has a meaning: no flags, and a maximum of 0,
    // which is how compare prints the descriptor's value. The remaining single keys fall back to
    // an empty text in compare.
    e.single["flags"] = "";
    e.single["max_instances"] = "0";
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const usize space = t.find_first_of(" \t");
        const std::string key = t.substr(0, space);
        // A key with nothing after it has no space to cut at; calling substr with npos would
        // throw, so the rest is set to empty.
        const std::string rest = space == std::string::npos ? "" : trim(t.substr(space));
        std::vector<std::string> cols = columns(rest);
        if (key == "type") {
            e.type = rest;
        } else if (key == "param") {
            e.params.push_back(cols);
        } else if (key == "input" || key == "output") {
            // Unquoting turns \" into a plain quote and the outer quotes are put back, giving the
            // form pin_text prints. The size check lets a short line through to fail in the
            // comparison.
            if (cols.size() >= 4) cols[3] = "\"" + unquote(cols[3]) + "\"";
            (key == "input" ? e.inputs : e.outputs).push_back(normalised_entry(cols, 4));
        } else if (key == "curve" || key == "gradient") {
            // Labels of curves and gradients lose their quotes because compare formats the
            // descriptor's labels without them. Pin labels keep theirs, as pin_text adds quotes.
            cols[0] = unquote(cols[0]);
            (key == "curve" ? e.curves : e.gradients).push_back(normalised_entry(cols, 2));
        } else if (key == "shader") {
            e.shaders.push_back(normalised_entry(cols, 4));
        } else if (key == "texture") {
            e.textures.push_back(normalised_entry(cols, 4));
        } else if (key == "stage_execution") {
            e.stage_execution.push_back(fmt::format("{}", fmt::join(cols, " | ")));
        } else if (key == "flags") {
            // A second flags line would replace the first rather than add to it, as with the other
            // single keys.
            e.single[key] = fmt::format("{}", fmt::join(words(rest), " "));
        } else if (key == "label" || key == "description") {
            e.single[key] = unquote(rest);
        } else if (key == "tabs" || key == "extensions") {
            std::vector<std::string> names;
            // Each name is unquoted on its own before joining, since compare joins the
            // descriptor's plain strings with the same separator.
            for (const std::string& c : cols) names.push_back(unquote(c));
            e.single[key] = fmt::format("{}", fmt::join(names, " | "));
        } else if (key == "max_instances") {
            e.single[key] = rest;
        } else {
            // The failure is recorded and reading goes on, so a misspelt key fails the test and
            // the remaining entries are still compared.
            ADD_FAILURE() << e.file << ": unknown entry '" << key << "'";
        }
    }
    return e;
}

std::vector<Expectation> all_expectations() {
    std::vector<Expectation> out;
    // Without the directory the list is empty and nothing fails here. The tests notice it when
    // they look for an expectation for each catalogued type.
    if (!fs::exists(expectations_dir())) return out;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(expectations_dir()))
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    // The order of a directory iteration is unspecified; sorting keeps the failures in the same
    // order from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) out.push_back(read_expectation(f));
    return out;
}

void compare_lists(const std::string& what, const std::vector<std::string>& expected,
                   const std::vector<std::string>& actual, const std::string& file) {
    // A length mismatch does not end the check: the common part is still compared. One entry
    // inserted early therefore also reports the entries after it, and the first difference is the
    // one to look at.
    EXPECT_EQ(expected.size(), actual.size()) << file << ": number of " << what;
    for (usize i = 0; i < std::min(expected.size(), actual.size()); ++i)
        EXPECT_EQ(expected[i], actual[i]) << file << ": " << what << " " << i;
}

void compare(const Expectation& e, const Node_Info& info) {
    const std::string& f = e.file;
    std::vector<std::string> flags;
    std::map<std::string, std::string> actual;
    actual["label"] = info.base.label;
    actual["description"] = info.base.description;
    // Both sides have gone through words, so the flags are compared as sets.
    actual["flags"] = fmt::format("{}", fmt::join(words(flags_text(info)), " "));
    actual["max_instances"] = fmt::format("{}", info.base.max_instances);
    actual["tabs"] = fmt::format("{}", fmt::join(info.base.tabs, " | "));
    actual["extensions"] = fmt::format("{}", fmt::join(info.base.import_file_ext, " | "));
    for (const char* key : {"label", "description", "flags", "max_instances", "tabs", "extensions"}) {
        const auto it = e.single.find(key);
        // A key missing from the file counts as an empty text, so leaving out tabs or extensions
        // asserts that the descriptor has none.
        EXPECT_EQ(it == e.single.end() ? "" : it->second, actual[key]) << f << ": " << key;
    }

    EXPECT_EQ(e.params.size(), info.parameters.size()) << f << ": number of parameters";
    for (usize i = 0; i < std::min(e.params.size(), info.parameters.size()); ++i) {
        const std::vector<std::string>& c = e.params[i];
        const Parameter_Row a = parameter_row(info.parameters[i]);
        // The columns are indexed up to 8 below, so a row of another width is reported and skipped
        // before c[0] is used in the message.
        if (c.size() != 9) {
            ADD_FAILURE() << f << ": parameter " << i << " needs 9 columns, has " << c.size();
            continue;
        }
        const std::string where = fmt::format("{}: parameter {} ({})", f, i, c[0]);
        EXPECT_EQ(c[0], a.field) << where;
        EXPECT_EQ(unquote(c[1]), a.label) << where;
        EXPECT_EQ(c[2], a.type) << where;
        EXPECT_EQ(c[3] == "-" ? "" : unquote(c[3]), a.unit) << where;
        // Defaults and ranges go through same_value, so 0.50 in a file matches a stored 0.5. The
        // type column is compared as exact text.
        EXPECT_TRUE(same_value(c[4], a.default_)) << where << ": default " << c[4] << " vs " << a.default_;
        // A '-' is replaced by the value it stands for before comparing: 0 for min and max, 1 for
        // the power, in line with parameter_row.
        EXPECT_TRUE(same_value(c[5] == "-" ? "0" : c[5], a.min)) << where << ": min " << c[5] << " vs " << a.min;
        EXPECT_TRUE(same_value(c[6] == "-" ? "0" : c[6], a.max)) << where << ": max " << c[6] << " vs " << a.max;
        EXPECT_TRUE(same_value(c[7] == "-" ? "1" : c[7], a.power)) << where << ": power " << c[7] << " vs " << a.power;
        EXPECT_EQ(unquote(c[8]), a.description) << where;
    }

    std::vector<std::string> inputs, outputs, curves, gradients, shaders, textures, stages;
    for (const Pin_Info& p : info.input_pins) inputs.push_back(pin_text(p, true));
    for (const Pin_Info& p : info.output_pins) outputs.push_back(pin_text(p, false));
    for (const Curve_Info& c : info.curves)
        curves.push_back(fmt::format("{} | {} | {}", c.label, *core::enum_to_name(c.default_), c.post_only ? "post_only" : ""));
    for (const Gradient_Info& g : info.gradients)
        gradients.push_back(
            fmt::format("{} | {} | {}", g.label, *core::enum_to_name(g.default_), g.post_only ? "post_only" : ""));
    for (const Shader_Info& s : info.shaders) shaders.push_back(shader_text(s));
    for (const Texture_Info& t : info.textures) textures.push_back(texture_text(t));
    for (const Stage_Execution_Info& s : info.stage_execution)
        stages.push_back(fmt::format("{} | {}", *core::enum_to_name(s.stage), *core::enum_to_name(s.execution_type)));
    compare_lists("inputs", e.inputs, inputs, f);
    compare_lists("outputs", e.outputs, outputs, f);
    compare_lists("curves", e.curves, curves, f);
    compare_lists("gradients", e.gradients, gradients, f);
    compare_lists("shaders", e.shaders, shaders, f);
    compare_lists("textures", e.textures, textures, f);
    compare_lists("stage executions", e.stage_execution, stages, f);
}

TEST(Node_Descriptors, ValueTextsCompareByMeaning) {
    struct Case {
        std::string_view expected, actual;
        bool same;
    };
    // The cases cover spelling differences that must not matter, such as 1e-3 for 0.001, and
    // differences that must: another count, another order, another name.
    const Case cases[] = {
        {"(0, 0)", "(0, 0)", true},      {"1280", "1280", true},           {"0 .. 13", "0 .. 13", true},
        {"0.5", "0.50", true},           {"+1", "1", true},                {"Perlin", "Perlin", true},
        {"\"a b\"", "\"a b\"", true},    {"(0, 0)", "(0, 0, 0)", false},   {"0 .. 13", "0 .. 12", false},
        {"Perlin", "Simplex", false},    {"1e-3", "0.001", true},          {"(1, 2)", "(2, 1)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_value(c.expected, c.actual), c.same) << c.expected << " / " << c.actual;
    // The '|' inside the quoted text does not split, and the escapes survive the split; the next
    // check shows unquote removing them.
    EXPECT_EQ(columns(R"(a | "b | c" | "say \"x\"")"), (std::vector<std::string>{"a", "\"b | c\"", R"("say \"x\"")"}));
    EXPECT_EQ(unquote(R"("say \"x\"")"), "say \"x\"");
}

// Each expectation names a catalogued type that has a descriptor, and the descriptor matches it.
TEST(Node_Descriptors, RegisteredDescriptorsMatchTheirExpectations) {
    graph::Registry registry;
    register_node_types(&registry);
    // The set does two jobs: a failed insert reveals two files for one type, and the loop at the
    // end uses it to find types that no file covered.
    std::set<std::string> seen;
    for (const Expectation& e : all_expectations()) {
        SCOPED_TRACE(e.file);
        const Terrain_Node_Type* entry = find_terrain_node_type(e.type);
        ASSERT_NE(entry, nullptr) << e.file << ": '" << e.type << "' is not a catalogued type";
        EXPECT_TRUE(seen.insert(e.type).second) << e.type << " has two expectation files";
        const Node_Info* info = terrain_node_info(*entry);
        // This has to be an assertion that ends the test, because compare takes the descriptor by
        // reference and needs a non-null pointer.
        ASSERT_NE(info, nullptr) << e.type << " has no descriptor";
        EXPECT_TRUE(registry.node_string_type_map.contains(e.type));
        compare(e, *info);
    }
    // Every type with a descriptor is checked.
    for (const Terrain_Node_Type& entry : terrain_node_catalogue()) {
        // Types without a build function are passed over here; the next test requires a descriptor
        // for every catalogue entry.
        if (!entry.build) continue;
        EXPECT_TRUE(seen.contains(std::string(entry.name))) << entry.name << " has no expectation file";
    }
    graph::registry_fini(&registry);
}

// The registry is complete: all 87 names register, every terrain type with a descriptor and an
// expectation of its own.
TEST(Node_Descriptors, EveryCataloguedTypeIsRegisteredAndChecked) {
    graph::Registry registry;
    EXPECT_TRUE(register_node_types(&registry).empty());
    // The count is written out so that a type dropped from registration is noticed. It has to be
    // updated whenever a registered type is added or removed.
    EXPECT_EQ(registry.node_string_type_map.size(), 87u);
    std::set<std::string> expected;
    // Only the type names are used here; the contents of the files are compared in the test above.
    for (const Expectation& e : all_expectations()) expected.insert(e.type);
    for (const Terrain_Node_Type& entry : terrain_node_catalogue()) {
        EXPECT_NE(terrain_node_info(entry), nullptr) << entry.name;
        EXPECT_TRUE(expected.contains(std::string(entry.name))) << entry.name;
    }
    graph::registry_fini(&registry);
}

}  // namespace
