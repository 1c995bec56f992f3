#pragma once
// Typed reading and writing of settings-file values.
//
// The getters look a key up (in lower case) in one section of a parsed INI file and return the
// default when the key is absent or its text does not parse. Scalars are written as "key = value"
// lines: bools as true/false, integers in decimal, floats with three decimals ("+Inf", "-Inf",
// "NaN"), enumerations by their declared names; texts go through `write_config_entry`, which quotes
// and escapes what would not read back as written.
#include <optional>
#include <string>
#include <string_view>

#include "core/type_info.h"
#include "core/types.h"
#include "ini/ini.h"

namespace relvyn {

// "1", "t", "T", "true", "TRUE", "True" and "0", "f", "F", "false", "FALSE", "False".
std::optional<bool> parse_config_bool(std::string_view text);
// Optional sign (on texts of two or more characters), optional base prefix 0b, 0o, 0d, 0z or 0x
// (when more than two characters follow the sign), digits of the base in either case, "_" skipped.
// Empty when any other character occurs or the value does not fit in 64 bits.
std::optional<i64> parse_config_int(std::string_view text);
// Optional sign, digits with optional fraction and exponent, "_" after a first digit ignored;
// "inf", "infinity" and "nan" in any case. The whole text must be used.
std::optional<f64> parse_config_f64(std::string_view text);

std::string config_get_string(std::string_view key, std::string_view default_, const ini::Ini_Section& section);
i64 config_get_int(std::string_view key, i64 default_, const ini::Ini_Section& section);
f64 config_get_f64(std::string_view key, f64 default_, const ini::Ini_Section& section);
bool config_get_bool(std::string_view key, bool default_, const ini::Ini_Section& section);
// A float key limited to min..max after reading: the default when absent, unreadable or NaN (which
// no bound catches); infinities are limited like any other value.
f64 config_get_f64_bounded(std::string_view key, f64 default_, f64 min, f64 max, const ini::Ini_Section& section);

// The member whose declared name equals the stored text exactly (case-sensitive), else the default.
template <class E>
E config_get_enum(std::string_view key, E default_, const ini::Ini_Section& section) {
    std::string_view default_name = core::enum_to_name(default_).value_or(std::string_view());
    std::string text = config_get_string(key, default_name, section);
    return core::enum_from_name<E>(text).value_or(default_);
}

// Fixed-point with three decimals; "+Inf", "-Inf", "NaN".
std::string format_config_f64(f64 value);

// Appends "key = value\n". The value is written as is unless it begins with a double quote, begins
// or ends with White_Space, or holds a control byte or bytes that are not UTF-8; then it is written
// in double quotes with escapes that the reader's unquoting turns back into the same bytes. A key
// holding a line break is not written at all.
void write_config_entry(std::string& builder, std::string_view key, std::string_view value);
void write_config_bool(std::string& builder, std::string_view key, bool value);
void write_config_int(std::string& builder, std::string_view key, i64 value);
void write_config_f64(std::string& builder, std::string_view key, f64 value);
template <class E>
void write_config_enum(std::string& builder, std::string_view key, E value) {
    builder.append(key).append(" = ");
    builder.append(core::enum_to_name(value).value_or(std::string_view())).append("\n");
}

}  // namespace relvyn
