// The gradient's text form: a little-endian block of binary16 values, in standard base64.
#include <array>

#include "color_gradient/color_gradient.h"
#include "core/base64.h"
#include "core/half.h"

namespace color_gradient {

namespace {

constexpr usize HEADER_BYTES = 4;
constexpr usize KEY_BYTES = 10;

// Through a 32-bit float (nearest, ties to even), then to 16 bits with ties away from zero.
u16 to_half_bits(f64 value) { return core::f32_to_f16_ties_away(static_cast<f32>(value)).bits; }

void put_u16(u8* at, u16 v) {
    at[0] = static_cast<u8>(v);
    at[1] = static_cast<u8>(v >> 8);
}

u16 get_u16(const u8* at) { return static_cast<u16>(at[0] | (at[1] << 8)); }

f64 get_half(const u8* at) { return core::f16_to_f64(core::f16{get_u16(at)}); }

}  // namespace

std::string color_gradient_to_string(const Color_Gradient& gradient) {
    const usize n = gradient.keys.size();
    if (n > MAX_TEXT_KEYS) return {};

    std::array<u8, TEXT_BLOCK_CAPACITY> block{};
    block[0] = static_cast<u8>(gradient.color_space);
    block[1] = 0;
    put_u16(&block[2], static_cast<u16>(n));
    for (usize i = 0; i < n; ++i) {
        const Key& key = gradient.keys[i];
        u8* at = &block[HEADER_BYTES + KEY_BYTES * i];
        put_u16(at + 0, to_half_bits(key.position));
        for (usize c = 0; c < 4; ++c) put_u16(at + 2 + 2 * c, to_half_bits(key.color[c]));
    }
    return core::base64_encode(block.data(), HEADER_BYTES + KEY_BYTES * n);
}

bool from_string(Color_Gradient* gradient, std::string_view text) {
    // Everything is checked before the gradient is touched: a text that is not ours leaves it alone.
    const core::Base64_Decoded decoded = core::base64_decode(text);
    if (!decoded) return false;
    const std::vector<u8>& bytes = decoded.bytes;
    if (bytes.size() < HEADER_BYTES) return false;
    const usize n = get_u16(&bytes[2]);
    if (bytes.size() < HEADER_BYTES + KEY_BYTES * n) return false;

    gradient->keys.clear();
    gradient->color_space = static_cast<Color_Space>(bytes[0]);
    gradient->keys.reserve(n);
    for (usize i = 0; i < n; ++i) {
        const u8* at = &bytes[HEADER_BYTES + KEY_BYTES * i];
        Key key;
        key.position = get_half(at);
        for (usize c = 0; c < 4; ++c) key.color[c] = get_half(at + 2 + 2 * c);
        gradient->keys.push_back(key);
    }
    return true;
}

}  // namespace color_gradient
