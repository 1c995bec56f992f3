// Sampling a gradient at a position in its colour space, and the procedures over its key list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "color_gradient/color_gradient.h"

namespace color_gradient {

namespace {

// This is a plain power curve, not the piecewise sRGB one. INVERSE_GAMMA must stay its reciprocal,
// or colours between keys in RGB and OKLab no longer meet the stored colours returned at the ends.
constexpr f64 GAMMA = 2.2;
constexpr f64 INVERSE_GAMMA = 0.45454545454545453;  // 1 / 2.2 as a 64-bit float

// This form gives exactly a at f = 0 and exactly b at f = 1 for finite values.
f64 lerp(f64 a, f64 b, f64 f) { return a * (1 - f) + b * f; }

Color lerp(const Color& a, const Color& b, f64 f) {
    return {lerp(a[0], b[0], f), lerp(a[1], b[1], f), lerp(a[2], b[2], f), lerp(a[3], b[3], f)};
}

// Alpha is raised too, so RGB and OKLab do not blend it linearly: halfway from alpha 0 to 1 gives
// 0.5^(1/2.2), about 0.73, where sRGB and HSV give 0.5. A negative channel turns into NaN.
Color power(const Color& c, f64 exponent) {
    return {std::pow(c[0], exponent), std::pow(c[1], exponent), std::pow(c[2], exponent), std::pow(c[3], exponent)};
}

// A strict weak order even when positions are NaN (they sort last): a comparator that is not one
// lets the sort run past the ends of the array.
bool position_before(const Key& a, const Key& b) {
    // Two NaN positions count as equal, because this test comes first and answers false in either
    // order.
    if (std::isnan(a.position)) return false;
    if (std::isnan(b.position)) return true;
    return a.position < b.position;
}

// The three channels follow one clamped wave over the hue, shifted by thirds of a turn. Hue 1/3
// gives p = 0, 1, 0, pure green at full s and v. The floor wraps any finite hue, which
// interpolate_hsv needs because its hue can pass 1.
Color hsv_to_rgb(f64 hue, f64 s, f64 v, f64 alpha) {
    Color out{0, 0, 0, alpha};
    const f64 offsets[3] = {1.0, 2.0 / 3.0, 1.0 / 3.0};
    for (usize i = 0; i < 3; ++i) {
        const f64 y = hue + offsets[i];
        const f64 x = y - std::floor(y);
        const f64 p = std::clamp(std::fabs(6 * x - 3) - 1, 0.0, 1.0);
        out[i] = v * ((1 - s) + s * p);
    }
    return out;
}

Color interpolate_hsv(const Color& a, const Color& b, f64 f) {
    // A grey key has hue 0, and that hue joins the blend: grey to blue (2/3) passes 5/6, a
    // magenta, halfway.
    const Hsv ha = rgb_to_hsv(a[0], a[1], a[2]);
    const Hsv hb = rgb_to_hsv(b[0], b[1], b[2]);
    const f64 s = lerp(ha.s, hb.s, f);
    const f64 v = lerp(ha.v, hb.v, f);
    // The hue goes the shorter way round the circle; exactly half a turn apart it goes directly.
    f64 d, low, high, w;
    if (ha.h <= hb.h) {
        d = hb.h - ha.h, low = ha.h, high = hb.h, w = f;
    } else {
        // The ends are swapped here, so the weight is turned round to keep f = 0 at a.
        d = ha.h - hb.h, low = hb.h, high = ha.h, w = 1 - f;
    }
    // Past half a turn, low is moved up one turn. From 0.9 to 0.1 at f = 0.25: d = 0.8, w = 0.75,
    // hue = 0.75 * (0.9 - 1.1) + 1.1 = 0.95.
    const f64 hue = d > 0.5 ? w * (high - (low + 1)) + (low + 1) : d * w + low;
    return hsv_to_rgb(hue, s, v, lerp(a[3], b[3], f));
}

// OKLab from linear sRGB, and back (the published matrices).
std::array<f64, 3> linear_srgb_to_oklab(f64 r, f64 g, f64 b) {
    const f64 l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const f64 m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const f64 s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::array<f64, 3> oklab_to_linear_srgb(f64 lightness, f64 a, f64 b) {
    const f64 l_ = lightness + 0.3963377774 * a + 0.2158037573 * b;
    const f64 m_ = lightness - 0.1055613458 * a - 0.0638541728 * b;
    const f64 s_ = lightness - 0.0894841775 * a - 1.2914855480 * b;
    const f64 l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

Color interpolate_oklab(const Color& a, const Color& b, f64 f) {
    const Color la = power(a, GAMMA), lb = power(b, GAMMA);
    const auto oa = linear_srgb_to_oklab(la[0], la[1], la[2]);
    const auto ob = linear_srgb_to_oklab(lb[0], lb[1], lb[2]);
    // Alpha rides in the fourth slot, still raised to GAMMA; the closing power call brings it
    // back.
    const Color mixed = lerp(Color{oa[0], oa[1], oa[2], la[3]}, Color{ob[0], ob[1], ob[2], lb[3]}, f);
    const auto rgb = oklab_to_linear_srgb(mixed[0], mixed[1], mixed[2]);
    // A mix can leave the sRGB gamut, and a negative channel would become NaN in the power below.
    // The clamp also cuts values above 1, which sRGB and RGB let through.
    const Color linear{std::clamp(rgb[0], 0.0, 1.0), std::clamp(rgb[1], 0.0, 1.0), std::clamp(rgb[2], 0.0, 1.0),
                       mixed[3]};
    return power(linear, INVERSE_GAMMA);
}

Color interpolate(Color_Space space, const Key& prev, const Key& next, f64 f) {
    switch (space) {
    case Color_Space::sRGB: return lerp(prev.color, next.color, f);
    case Color_Space::RGB: return power(lerp(power(prev.color, GAMMA), power(next.color, GAMMA), f), INVERSE_GAMMA);
    case Color_Space::HSV: return interpolate_hsv(prev.color, next.color, f);
    case Color_Space::Constant: return prev.color;
    case Color_Space::OKLab: return interpolate_oklab(prev.color, next.color, f);
    }
    return {0, 0, 0, 0};  // a colour space value outside the five (possible through the text form)
}

}  // namespace

void sort_keys(std::span<Key> keys) { std::sort(keys.begin(), keys.end(), position_before); }

Hsv rgb_to_hsv(f64 r, f64 g, f64 b) {
    const f64 max = std::max({r, g, b});
    const f64 min = std::min({r, g, b});
    // Catches greys, black included, before the divisions by delta and max.
    if (!(max > min)) return {0, 0, max};
    const f64 delta = max - min;
    f64 h;
    if (r == max)
        h = (g - b) / delta;
    else if (g == max)
        h = (b - r) / delta + 2;
    else
        h = (r - g) / delta + 4;
    h /= 6;
    // Brings negative hues into range: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which becomes
    // 0.917.
    h -= std::floor(h);
    return {h, delta / max, max};
}

Color sample_color_gradient(const Color_Gradient& gradient, f64 t, std::optional<std::span<const Key>> sorted) {
    if (gradient.keys.empty()) return {t, t, t, 1};

    std::span<const Key> keys;
    if (sorted) {
        keys = *sorted;
    } else {
        const usize n = gradient.keys.size();
        // Nothing here frees the copy, so each call without sorted keys takes more temporary
        // memory until its owner resets it.
        auto* copy = static_cast<Key*>(core::mem_alloc(n * sizeof(Key), alignof(Key), core::context().temp_allocator));
        if (!copy) return {0, 0, 0, 0};
        // A byte copy is valid only while Key stays trivially copyable.
        std::memcpy(static_cast<void*>(copy), gradient.keys.data(), n * sizeof(Key));
        sort_keys(std::span<Key>(copy, n));
        keys = std::span<const Key>(copy, n);
    }
    // The caller's span can be empty even when the gradient has keys, and front() below needs one.
    if (keys.empty()) return {t, t, t, 1};

    // Once this is passed, the first key lies before t, so the search can start at index 1.
    if (t <= keys.front().position) return keys.front().color;
    if (t >= keys.back().position) return keys.back().color;

    // prev is the last key at or before t, next the first key after it. A NaN t or NaN positions
    // leave no such pair; the last key's colour stands then.
    usize next = 1;
    while (next < keys.size() && !(keys[next].position > t)) ++next;
    if (next >= keys.size()) return keys.back().color;
    const Key& a = keys[next - 1];
    const Key& b = keys[next];
    // Since b lies after t and a does not, the divisor is above zero even with shared positions.
    // With keys at 0, 0.5, 0.5 and 1, t = 0.5 starts from the later 0.5 key with f = 0, giving a
    // hard step.
    const f64 f = (t - a.position) / (b.position - a.position);
    return interpolate(gradient.color_space, a, b, f);
}

// ---- Keys --------------------------------------------------------------------------------------------

void delete_color_gradient(Color_Gradient* gradient) {
    if (!gradient) return;
    // Swapping with an empty vector releases the storage, which clear() would keep. The colour
    // space stays.
    std::vector<Key>().swap(gradient->keys);
}

void from_slice(Color_Gradient* gradient, std::span<const Color> colors) {
    gradient->keys.clear();
    const usize n = colors.size();
    for (usize i = 0; i < n; ++i) {
        // The test avoids 0 / 0 for a single colour; three colours land at 0, 0.5 and 1.
        const f64 position = n > 1 ? static_cast<f64>(i) / static_cast<f64>(n - 1) : 0.0;
        gradient->keys.push_back(Key{colors[i], position});
    }
}

std::span<f64> get_positions(const Color_Gradient& gradient, core::Allocator allocator) {
    const usize n = gradient.keys.size();
    if (n == 0) return {};
    auto* out = static_cast<f64*>(core::mem_alloc(n * sizeof(f64), alignof(f64), allocator));
    // A failed allocation looks the same as a gradient without keys.
    if (!out) return {};
    for (usize i = 0; i < n; ++i) out[i] = gradient.keys[i].position;
    return {out, n};
}

std::span<Color> get_colors(const Color_Gradient& gradient, core::Allocator allocator) {
    const usize n = gradient.keys.size();
    if (n == 0) return {};
    auto* out = static_cast<Color*>(core::mem_alloc(n * sizeof(Color), alignof(Color), allocator));
    if (!out) return {};
    for (usize i = 0; i < n; ++i) out[i] = gradient.keys[i].color;
    return {out, n};
}

// Keys beyond the new length are lost with their colours; the others keep theirs. The keys are not
// sorted afterwards.
void set_positions(Color_Gradient* gradient, std::span<const f64> positions) {
    gradient->keys.resize(positions.size());
    for (usize i = 0; i < positions.size(); ++i) gradient->keys[i].position = positions[i];
}

void set_colors(Color_Gradient* gradient, std::span<const Color> colors) {
    gradient->keys.resize(colors.size());
    for (usize i = 0; i < colors.size(); ++i) gradient->keys[i].color = colors[i];
}

}  // namespace color_gradient
