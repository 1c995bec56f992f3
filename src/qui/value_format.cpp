#include "qui/value_format.h"

#include <fmt/printf.h>

#include <optional>

#include "core/format.h"

namespace qui {

namespace {

inline constexpr std::string_view bad_format = "%!(BAD FORMAT)";

// One conversion: the text before it, its flags/width/precision and its letter, the text after it.
struct Spec {
    std::string prefix;
    std::string flags;  // flags and width
    std::string precision;  // ".n" or empty
    char conversion = 0;
    std::string suffix;
};

// Splits the format around its single conversion ("%%" is a literal percent sign on either side).
std::optional<Spec> parse(std::string_view format) {
    Spec spec;
    std::string* out = &spec.prefix;
    for (usize i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out->push_back(c);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out->push_back('%');
            ++i;
            continue;
        }
        if (spec.conversion != 0) return std::nullopt;  // a second conversion
        ++i;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            spec.flags.push_back(format[i++]);
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.flags.push_back(format[i++]);
        if (i < format.size() && format[i] == '.') {
            spec.precision.push_back(format[i++]);
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.precision.push_back(format[i++]);
        }
        if (i >= format.size()) return std::nullopt;
        spec.conversion = format[i];
        out = &spec.suffix;
    }
    if (spec.conversion == 0) return std::nullopt;
    return spec;
}

std::string bad_type(const Spec& spec) {
    return spec.prefix + "%!" + spec.conversion + "(BAD TYPE)" + spec.suffix;
}

// Pads an already converted number with the flags and width of the spec (the "-", "+", " " and "0"
// flags; "#" has no meaning for these conversions and is ignored).
std::string pad(std::string digits, const Spec& spec) {
    bool left = false, plus = false, space = false, zero = false;
    usize width = 0;
    for (char c : spec.flags) {
        if (c >= '0' && c <= '9' && (width > 0 || c != '0')) {
            width = width * 10 + usize(c - '0');
            if (width > 4096) width = 4096;
        } else if (c == '-') {
            left = true;
        } else if (c == '+') {
            plus = true;
        } else if (c == ' ') {
            space = true;
        } else if (c == '0') {
            zero = true;
        }
    }
    std::string sign;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        sign = digits.substr(0, 1);
        digits.erase(0, 1);
    } else if (plus) {
        sign = "+";
    } else if (space) {
        sign = " ";
    }
    const usize length = sign.size() + digits.size();
    if (length >= width) return sign + digits;
    const usize fill = width - length;
    if (left) return sign + digits + std::string(fill, ' ');
    // Zero padding applies to numbers only (not to "Inf" or "NaN").
    const bool numeric = !digits.empty() && digits[0] >= '0' && digits[0] <= '9';
    if (zero && numeric) return sign + std::string(fill, '0') + digits;
    return std::string(fill, ' ') + sign + digits;
}

}  // namespace

std::string i128_to_string(i128 value) {
    // Work on the magnitude as unsigned so that the smallest value has one too.
    const bool negative = value < 0;
    unsigned __int128 magnitude = negative ? ~static_cast<unsigned __int128>(value) + 1 : static_cast<unsigned __int128>(value);
    char buffer[48];
    usize n = 0;
    do {
        buffer[n++] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    std::string out;
    if (negative) out.push_back('-');
    while (n > 0) out.push_back(buffer[--n]);
    return out;
}

std::string format_value(std::string_view format, f64 value) {
    const std::optional<Spec> spec = parse(format);
    if (!spec) return std::string(bad_format);
    switch (spec->conversion) {
    case 'v':
        return spec->prefix + pad(core::format_float(value), *spec) + spec->suffix;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        const std::string one = "%" + spec->flags + spec->precision + spec->conversion;
        try {
            return spec->prefix + fmt::sprintf(one, value) + spec->suffix;
        } catch (const fmt::format_error&) {
            return std::string(bad_format);
        }
    }
    default:
        return bad_type(*spec);
    }
}

std::string format_value(std::string_view format, i128 value) {
    const std::optional<Spec> spec = parse(format);
    if (!spec) return std::string(bad_format);
    switch (spec->conversion) {
    case 'v':
    case 'd':
    case 'i':
        if (!spec->precision.empty()) return bad_type(*spec);
        return spec->prefix + pad(i128_to_string(value), *spec) + spec->suffix;
    default:
        return bad_type(*spec);
    }
}

}  // namespace qui
