// Conversions between RGB, HSV, the draw list's bytes and the hex text of the picker.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qui/colorpicker.h"

namespace qui {

Hsv rgb_to_hsv(Rgb c) {
    const f64 r = c[0], g = c[1], b = c[2];
    const f64 max = std::max(std::max(r, g), b);
    const f64 min = std::min(std::min(r, g), b);
    Hsv out{0, 0, max};
    if (max > min) {
        const f64 d = max - min;
        out[1] = d / max;
        // Exact tests in this order: a tie between red and green as largest takes the red formula.
        f64 raw;
        if (r == max) raw = (g - b) / d;
        else if (g == max) raw = (b - r) / d + 2;
        else raw = (r - g) / d + 4;
        const f64 h = raw / 6;
        out[0] = h - std::floor(h);
    }
    return out;
}

Rgb hsv_to_rgb(Hsv hsv) {
    static constexpr f64 k[3] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
    const f64 h = hsv[0], s = hsv[1], v = hsv[2];
    Rgb out{};
    for (usize i = 0; i < 3; ++i) {
        const f64 x = h + k[i];
        const f64 f = x - std::floor(x);
        const f64 p = std::abs(f * 6 - 3);
        const f64 c = std::clamp(p - 1, 0.0, 1.0);
        out[i] = v * (1 * (1 - s) + c * s);
    }
    return out;
}

namespace {

// A byte from a scaled component: saturated to 0..255, NaN as 0, so the float-to-integer conversion is
// always defined.
u8 saturate_byte(f64 x) {
    if (!(x > 0)) return 0;
    if (x >= 255) return 255;
    return u8(x);
}

}  // namespace

u8 component_to_byte(f64 c) { return saturate_byte(std::trunc(c * 255)); }

renderer::Color color_to_bytes(Rgba c) {
    return {component_to_byte(c[0]), component_to_byte(c[1]), component_to_byte(c[2]), component_to_byte(c[3])};
}

std::string rgb_to_hex(Rgb rgb) {
    // std::round rounds halves away from zero.
    char text[8];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X", unsigned(saturate_byte(std::round(rgb[0] * 255))),
                  unsigned(saturate_byte(std::round(rgb[1] * 255))), unsigned(saturate_byte(std::round(rgb[2] * 255))));
    return text;
}

namespace {

// Two bytes read as an unsigned hexadecimal number: a leading "+" and underscores are skipped, reading
// stops at the first other character and keeps what was read.
u32 read_hex_pair(std::string_view two) {
    u32 value = 0;
    for (usize i = 0; i < two.size(); ++i) {
        const char ch = two[i];
        if ((ch == '+' && i == 0) || ch == '_') continue;
        u32 digit;
        if (ch >= '0' && ch <= '9') digit = u32(ch - '0');
        else if (ch >= 'a' && ch <= 'f') digit = u32(ch - 'a' + 10);
        else if (ch >= 'A' && ch <= 'F') digit = u32(ch - 'A' + 10);
        else break;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool hex_to_rgb(std::string_view text, Rgb* rgb) {
    if (text.size() < 7 || !rgb) return false;
    for (usize i = 0; i < 3; ++i) (*rgb)[i] = f64(read_hex_pair(text.substr(1 + 2 * i, 2))) / 255;
    return true;
}

}  // namespace qui
