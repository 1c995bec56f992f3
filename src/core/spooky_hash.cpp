// SpookyHash V2, written from the algorithm's published description: a 12-word state mixed per
// 96-byte block for long inputs, and a 4-word state mixed per 32 bytes for inputs below 192 bytes.
// Words are read little-endian (the only byte order this program runs on).
#include <cstdint>
#include <cstring>

#include "core/hash.h"

namespace core {

namespace {

constexpr u64 SPOOKY_CONST = 0xdeadbeefdeadbeefull;
constexpr usize STATE_WORDS = 12;
constexpr usize BLOCK_SIZE = STATE_WORDS * 8;  // 96
constexpr usize SHORT_LIMIT = 2 * BLOCK_SIZE;  // 192: shorter inputs take the short path

constexpr u64 rot(u64 x, int k) { return (x << k) | (x >> (64 - k)); }

// A word at an address that may be unaligned; one plain load on this machine.
inline u64 load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline u32 load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// One 96-byte block into the 12-word state.
inline void mix(const u8* block, u64 (&s)[STATE_WORDS]) {
    static constexpr int R[STATE_WORDS] = {11, 32, 43, 31, 17, 28, 39, 57, 55, 54, 22, 46};
    for (usize i = 0; i < STATE_WORDS; i++) {
        s[i] += load64(block + 8 * i);
        s[(i + 2) % 12] ^= s[(i + 10) % 12];
        s[(i + 11) % 12] ^= s[i];
        s[i] = rot(s[i], R[i]);
        s[(i + 11) % 12] += s[(i + 1) % 12];
    }
}

inline void end_partial(u64 (&h)[STATE_WORDS]) {
    static constexpr int R[STATE_WORDS] = {44, 15, 34, 21, 38, 33, 10, 13, 38, 53, 42, 54};
    for (usize i = 0; i < STATE_WORDS; i++) {
        h[(i + 11) % 12] += h[(i + 1) % 12];
        h[(i + 2) % 12] ^= h[(i + 11) % 12];
        h[(i + 1) % 12] = rot(h[(i + 1) % 12], R[i]);
    }
}

inline void short_mix(u64& h0, u64& h1, u64& h2, u64& h3) {
    h2 = rot(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rot(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rot(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rot(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rot(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rot(h1, 36); h1 += h2; h3 ^= h1;
}

inline void short_end(u64& h0, u64& h1, u64& h2, u64& h3) {
    h3 ^= h2; h2 = rot(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rot(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rot(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rot(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rot(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rot(h0, 63); h1 += h0;
}

bool aligned8(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 7) == 0; }

// Inputs below 192 bytes.
Hash128 spooky_short(const u8* message, usize length, u64 seed1, u64 seed2) {
    alignas(8) u8 copy[SHORT_LIMIT];
    const u8* p = message;
    if (!aligned8(p)) {
        if (length) std::memcpy(copy, message, length);
        p = copy;
    }

    usize remainder = length % 32;
    u64 a = seed1, b = seed2, c = SPOOKY_CONST, d = SPOOKY_CONST;
    if (length > 15) {
        // Whole groups of 32 bytes, then one group of 16 when that many remain.
        const u8* end = p + (length / 32) * 32;
        for (; p < end; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            short_mix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The last 0..15 bytes and the length.
    d += static_cast<u64>(length) << 56;
    switch (remainder) {
        case 15: d += static_cast<u64>(p[14]) << 48; [[fallthrough]];
        case 14: d += static_cast<u64>(p[13]) << 40; [[fallthrough]];
        case 13: d += static_cast<u64>(p[12]) << 32; [[fallthrough]];
        case 12:
            d += load32(p + 8);
            c += load64(p);
            break;
        case 11: d += static_cast<u64>(p[10]) << 16; [[fallthrough]];
        case 10: d += static_cast<u64>(p[9]) << 8; [[fallthrough]];
        case 9: d += static_cast<u64>(p[8]); [[fallthrough]];
        case 8: c += load64(p); break;
        case 7: c += static_cast<u64>(p[6]) << 48; [[fallthrough]];
        case 6: c += static_cast<u64>(p[5]) << 40; [[fallthrough]];
        case 5: c += static_cast<u64>(p[4]) << 32; [[fallthrough]];
        case 4: c += load32(p); break;
        case 3: c += static_cast<u64>(p[2]) << 16; [[fallthrough]];
        case 2: c += static_cast<u64>(p[1]) << 8; [[fallthrough]];
        case 1: c += static_cast<u64>(p[0]); break;
        case 0:
            c += SPOOKY_CONST;
            d += SPOOKY_CONST;
            break;
    }
    short_end(a, b, c, d);
    return Hash128{a, b};
}

}  // namespace

Hash128 spooky_hash128(const void* data, usize size, u64 seed1, u64 seed2) {
    const u8* message = static_cast<const u8*>(data);
    if (size < SHORT_LIMIT) return spooky_short(message, size, seed1, seed2);

    u64 h[STATE_WORDS];
    for (usize i = 0; i < STATE_WORDS; i += 3) {
        h[i] = seed1;
        h[i + 1] = seed2;
        h[i + 2] = SPOOKY_CONST;
    }

    // Whole blocks: in place when aligned, through a local copy otherwise.
    alignas(8) u8 block[BLOCK_SIZE];
    const usize whole = size / BLOCK_SIZE * BLOCK_SIZE;
    const u8* p = message;
    const u8* end = message + whole;
    if (aligned8(message)) {
        for (; p < end; p += BLOCK_SIZE) mix(p, h);
    } else {
        for (; p < end; p += BLOCK_SIZE) {
            std::memcpy(block, p, BLOCK_SIZE);
            mix(block, h);
        }
    }

    // The last partial block, zero-padded, with its length in the last byte.
    const usize remainder = size - whole;
    std::memset(block, 0, BLOCK_SIZE);
    if (remainder) std::memcpy(block, end, remainder);
    block[BLOCK_SIZE - 1] = static_cast<u8>(remainder);

    for (usize i = 0; i < STATE_WORDS; i++) h[i] += load64(block + 8 * i);
    end_partial(h);
    end_partial(h);
    end_partial(h);
    return Hash128{h[0], h[1]};
}

u32 spooky_hash32(const void* data, usize size, u32 seed) {
    return static_cast<u32>(spooky_hash128(data, size, seed, seed).low);
}

}  // namespace core
