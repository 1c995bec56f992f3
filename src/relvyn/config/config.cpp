/*
 * Turns the text values of one parsed INI section into typed settings and appends typed settings
 * to a string as lines of text. A getter looks the key up and hands the text to a parser, which
 * gives an empty optional unless the whole text fits its grammar; the getter then falls back to
 * the caller's default. On the way out, text values are scanned and escaped where needed, while
 * numbers and bools are appended directly. Apart from a locale object created on first use,
 * nothing is kept between calls.
 */
#include "relvyn/config/config.h"

#include <locale.h>
#include <stdlib.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace relvyn {

namespace {

// The pointer leads into the section itself, so it holds only while that entry exists. The key is
// lower-cased before the lookup, so callers may pass it in any case.
const std::string* find_value(std::string_view key, const ini::Ini_Section& section) {
    auto it = section.find(ini::to_lower(key));
    return it == section.end() ? nullptr : &it->second;
}

int digit_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    // 99 is above every base in use, so the caller's `digit >= base` test also refuses characters
    // that are no digits at all.
    return 99;
}

// Folds ASCII letters only and by hand, so the process locale has no influence.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (usize i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Reads decimal text in the "C" locale, whatever the process locale; overflow gives an infinity.
f64 c_locale_strtod(const std::string& text) {
    // Created on the first call and kept for the life of the process.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // No end pointer is requested because `parse_config_f64` has already checked every character
    // it passes on.
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool is_printable(char32_t c) {
    if (c == ' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER: case U_OTHER_LETTER:
        case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
        case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION:
        case U_CONNECTOR_PUNCTUATION: case U_OTHER_PUNCTUATION:
        case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
        case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
            return true;
        default:
            return false;
    }
}

bool needs_quotes(std::string_view value) {
    if (value.empty()) return false;
    // A leading quote would make a bare value look like a quoted one. A quote or backslash further
    // in does not by itself call for quoting.
    if (value.front() == '"' || ini::begins_with_white_space(value) || ini::ends_with_white_space(value)) {
        return true;
    }
    std::string_view rest = value;
    while (!rest.empty()) {
        ini::Decoded d = ini::decode_utf8(rest);
        // The zero length must be caught here: removing a prefix of 0 would leave `rest` unchanged
        // and the loop would not end.
        if (d.length == 0 || d.c < 0x20 || d.c == 0x7F) return true;
        rest.remove_prefix(d.length);
    }
    return false;
}

void append_quoted(std::string& out, std::string_view value) {
    out += '"';
    while (!value.empty()) {
        ini::Decoded d = ini::decode_utf8(value);
        // Only one byte is consumed for invalid input, so decoding resumes at the very next byte
        // and valid text after a stray byte is kept as text.
        if (d.length == 0) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<u8>(value.front()));
            value.remove_prefix(1);
            continue;
        }
        value.remove_prefix(d.length);
        char32_t c = d.c;
        // Each `continue` goes on to the next code point of the outer loop; only `break` reaches
        // the numeric escapes below.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\v': out += "\\v"; continue;
            case '\f': out += "\\f"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<u32>(c));
        } else if (c < 0x80 || is_printable(c)) {
            // Printable: the code point's own bytes, which the loop has just passed over.
            std::string_view bytes(value.data() - d.length, d.length);
            out += bytes;
        } else if (c <= 0xFFFF) {
            fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<u32>(c));
        } else {
            fmt::format_to(std::back_inserter(out), "\\U{:08x}", static_cast<u32>(c));
        }
    }
    out += '"';
}

}  // namespace

std::optional<bool> parse_config_bool(std::string_view text) {
    for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
        if (text == t) return true;
    }
    for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
        if (text == f) return false;
    }
    return std::nullopt;
}

std::optional<i64> parse_config_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // A lone "-" or "+" is not stripped, so it reaches the digit loop and is refused there.
    if (text.size() > 1 && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    u64 base = 10;
    // "0x" alone has no digits after the prefix, so it stays decimal and fails on the "x". A plain
    // leading zero does not mean octal: "010" is 10.
    if (text.size() > 2 && text[0] == '0') {
        switch (text[1]) {
            case 'b': base = 2; break;
            case 'o': base = 8; break;
            case 'd': base = 10; break;
            case 'z': base = 12; break;
            case 'x': base = 16; break;
            default: break;
        }
        // The letter is tested again because `base` cannot tell: it is 10 both after "0d" and
        // without a prefix. Example: "0z1b" is 1 * 12 + 11 = 23.
        if (text[1] == 'b' || text[1] == 'o' || text[1] == 'd' || text[1] == 'z' || text[1] == 'x') {
            text.remove_prefix(2);
        }
    }
    // The magnitude may reach 2^63 for a negative value, 2^63 - 1 otherwise.
    const u64 limit = negative ? (u64{1} << 63) : (u64{1} << 63) - 1;
    u64 magnitude = 0;
    for (char ch : text) {
        if (ch == '_') continue;
        u64 digit = static_cast<u64>(digit_value(ch));
        if (digit >= base) return std::nullopt;
        // Tests before multiplying, so the unsigned arithmetic cannot wrap. For
        // "9223372036854775808" the last digit gives (2^63 - 1 - 8) / 10 = 922337203685477579,
        // which is less than the 922337203685477580 gathered so far, so the text is refused; with
        // a minus sign it passes.
        if (magnitude > (limit - digit) / base) return std::nullopt;
        magnitude = magnitude * base + digit;
    }
    // 2^63 has no positive i64 counterpart to negate, so the lowest value is returned directly.
    if (negative) return magnitude == (u64{1} << 63) ? INT64_MIN : -static_cast<i64>(magnitude);
    return static_cast<i64>(magnitude);
}

// Checks the grammar while copying the accepted characters into `clean`, without underscores or a
// leading plus, and converts that copy at the end. "+1_000.5e3" becomes "1000.5e3", which is
// 1000500.
std::optional<f64> parse_config_f64(std::string_view text) {
    std::string clean;
    usize i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') clean += '-';
        ++i;
    }
    std::string_view word = text.substr(i);
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
        // At this point `clean` can hold only a minus sign, so empty means positive.
        return clean.empty() ? INFINITY : -INFINITY;
    }
    if (equals_ignoring_case(word, "nan")) return NAN;

    // Copies a run of digits. `any` tells whether a digit has been seen, and an underscore before
    // the first one ends the run.
    auto digits = [&](bool& any) {
        while (i < text.size()) {
            char ch = text[i];
            if (ch >= '0' && ch <= '9') {
                clean += ch;
                any = true;
            } else if (!(ch == '_' && any)) {
                break;
            }
            ++i;
        }
    };
    // One flag serves both sides of the point, so "5." and ".5" are accepted and "." is not.
    bool mantissa = false;
    digits(mantissa);
    if (i < text.size() && text[i] == '.') {
        clean += '.';
        ++i;
        digits(mantissa);
    }
    if (!mantissa) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        clean += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
        // The exponent starts with its own flag, so "1e" and "1e_5" are refused even though the
        // mantissa had digits.
        bool exponent = false;
        digits(exponent);
        if (!exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return c_locale_strtod(clean);
}

// The default stands in only for an absent key; a key present with an empty value gives an empty
// string.
std::string config_get_string(std::string_view key, std::string_view default_, const ini::Ini_Section& section) {
    const std::string* value = find_value(key, section);
    return value ? *value : std::string(default_);
}

i64 config_get_int(std::string_view key, i64 default_, const ini::Ini_Section& section) {
    const std::string* value = find_value(key, section);
    if (!value) return default_;
    return parse_config_int(*value).value_or(default_);
}

f64 config_get_f64(std::string_view key, f64 default_, const ini::Ini_Section& section) {
    const std::string* value = find_value(key, section);
    if (!value) return default_;
    return parse_config_f64(*value).value_or(default_);
}

f64 config_get_f64_bounded(std::string_view key, f64 default_, f64 min, f64 max, const ini::Ini_Section& section) {
    f64 v = config_get_f64(key, default_, section);
    if (std::isnan(v)) v = default_;
    // The default is clamped as well, so one outside the bounds does not come back unchanged.
    // `min` must not exceed `max`, as `std::clamp` requires. With bounds 0 and 10, a stored "+Inf"
    // gives 10.
    return std::clamp(v, min, max);
}

bool config_get_bool(std::string_view key, bool default_, const ini::Ini_Section& section) {
    const std::string* value = find_value(key, section);
    if (!value) return default_;
    return parse_config_bool(*value).value_or(default_);
}

// The three special words are ones `parse_config_f64` accepts. Other values lose precision beyond
// three decimals: 1.23456 is written as "1.235" and 0.0004 as "0.000".
std::string format_config_f64(f64 value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    return fmt::format("{:.3f}", value);
}

void write_config_entry(std::string& builder, std::string_view key, std::string_view value) {
    // A line break in the key would split the entry into two lines of the file.
    if (key.find_first_of("\r\n") != std::string_view::npos) return;
    builder.append(key).append(" = ");
    if (needs_quotes(value)) {
        append_quoted(builder, value);
    } else {
        builder.append(value);
    }
    builder += '\n';
}

// This and the two writers below append the key unchecked, unlike `write_config_entry`, so the
// caller must pass one without line breaks. Their values consist of plain ASCII characters and
// need no quoting.
void write_config_bool(std::string& builder, std::string_view key, bool value) {
    builder.append(key).append(" = ").append(value ? "true" : "false").append("\n");
}

void write_config_int(std::string& builder, std::string_view key, i64 value) {
    builder.append(key).append(" = ").append(fmt::format("{}", value)).append("\n");
}

void write_config_f64(std::string& builder, std::string_view key, f64 value) {
    builder.append(key).append(" = ").append(format_config_f64(value)).append("\n");
}

}  // namespace relvyn
