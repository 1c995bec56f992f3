/*
 * Turns bytes into base64 text and back, keeping no state between calls. The encoder packs three
 * bytes into a 24-bit number and cuts it into four 6-bit digits, then pads a leftover of one or
 * two bytes. The decoder checks the length and the padding count first, gathers digits in an
 * accumulator, and gives back either all the bytes or an error with its offset.
 */
#include "core/base64.h"

namespace core {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A "=" also yields -1, so one that stands before the trailing padding is reported as
// Bad_Character.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64_encode(const void* data, usize size) {
    const auto* p = static_cast<const u8*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    usize i = 0;
    for (; i + 3 <= size; i += 3) {
        const u32 v = (u32{p[i]} << 16) | (u32{p[i + 1]} << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // A lone 0x4D becomes the digits 19 and 16, so "TQ=="; the second digit's low 4 bits are zero,
    // as the decoder demands.
    if (size - i == 1) {
        const u32 v = u32{p[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (size - i == 2) {
        const u32 v = (u32{p[i]} << 16) | (u32{p[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Base64_Decoded base64_decode(std::string_view text) {
    Base64_Decoded r;
    // Drops the bytes decoded so far, so a failed result never carries partial data.
    auto fail = [&](Base64_Error e, usize at) {
        r.bytes.clear();
        r.error = e;
        r.error_offset = at;
        return std::move(r);
    };
    if (text.size() % 4 != 0) return fail(Base64_Error::Bad_Length, text.size());
    // Padding: at most two "=", only at the very end.
    usize pad = 0;
    while (pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    if (pad > 2) return fail(Base64_Error::Bad_Padding, text.size() - pad);
    const usize data_chars = text.size() - pad;
    r.bytes.reserve(text.size() / 4 * 3);
    // Cleared after each full group, so after the loop it holds just the last short group: 12 bits
    // for two characters, 18 for three.
    u32 acc = 0;
    for (usize i = 0; i < data_chars; ++i) {
        const int s = sextet(text[i]);
        if (s < 0) return fail(Base64_Error::Bad_Character, i);
        acc = (acc << 6) | static_cast<u32>(s);
        if (i % 4 == 3) {
            r.bytes.push_back(static_cast<u8>(acc >> 16));
            r.bytes.push_back(static_cast<u8>(acc >> 8));
            r.bytes.push_back(static_cast<u8>(acc));
            acc = 0;
        }
    }
    if (pad == 2) {  // two characters carry one byte; the low 4 bits must be zero
        if (acc & 0xfu) return fail(Base64_Error::Bad_Padding, data_chars - 1);
        r.bytes.push_back(static_cast<u8>(acc >> 4));
    } else if (pad == 1) {  // three characters carry two bytes; the low 2 bits must be zero
        if (acc & 0x3u) return fail(Base64_Error::Bad_Padding, data_chars - 1);
        r.bytes.push_back(static_cast<u8>(acc >> 10));
        r.bytes.push_back(static_cast<u8>(acc >> 2));
    }
    return r;
}

}  // namespace core
