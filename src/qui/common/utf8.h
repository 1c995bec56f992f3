#pragma once
// UTF-8 decoding by the Unicode standard's table of well-formed byte sequences: one to four bytes per
// rune; a byte that does not start a well-formed sequence, a truncated sequence, an overlong form, a
// surrogate or a value above U+10FFFF yields U+FFFD and consumes exactly one byte.
#include <string_view>

#include "core/types.h"

namespace qui::common {

inline constexpr u32 replacement_rune = 0xFFFD;

struct Decoded_Rune {
    u32 rune = 0;
    i32 size = 0;  // bytes consumed; 0 only for an empty text
};

// Decodes the rune at the start of `text`.
constexpr Decoded_Rune decode_rune(std::string_view text) {
    if (text.empty()) return {0, 0};
    const u8 b0 = u8(text[0]);
    if (b0 < 0x80) return {b0, 1};
    auto byte = [&](usize i) { return i < text.size() ? u8(text[i]) : u8(0); };
    auto cont = [](u8 b) { return (b & 0xC0) == 0x80; };
    const Decoded_Rune bad{replacement_rune, 1};
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        const u8 b1 = byte(1);
        if (text.size() < 2 || !cont(b1)) return bad;
        return {(u32(b0 & 0x1F) << 6) | (b1 & 0x3F), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const u8 b1 = byte(1), b2 = byte(2);
        const u8 lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        const u8 hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (text.size() < 3 || b1 < lo || b1 > hi || !cont(b2)) return bad;
        return {(u32(b0 & 0x0F) << 12) | (u32(b1 & 0x3F) << 6) | (b2 & 0x3F), 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const u8 b1 = byte(1), b2 = byte(2), b3 = byte(3);
        const u8 lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const u8 hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (text.size() < 4 || b1 < lo || b1 > hi || !cont(b2) || !cont(b3)) return bad;
        return {(u32(b0 & 0x07) << 18) | (u32(b1 & 0x3F) << 12) | (u32(b2 & 0x3F) << 6) | (b3 & 0x3F), 4};
    }
    return bad;
}

}  // namespace qui::common
