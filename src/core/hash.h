#pragma once
// Non-cryptographic hashes and checksums.
//
// FNV-1 and FNV-1a take the starting value as a parameter (the offset basis by default) so that a
// hash can be continued, or seeded with another hash such as the top of an id stack.
#include <string_view>
#include <type_traits>

#include "core/types.h"

namespace core {

inline constexpr u32 FNV32_OFFSET_BASIS = 0x811c9dc5u;
inline constexpr u32 FNV32_PRIME = 0x01000193u;
inline constexpr u64 FNV64_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr u64 FNV64_PRIME = 0x00000100000001b3ull;

namespace detail {
constexpr u32 fnv1_32(std::string_view bytes, u32 h) {
    for (char c : bytes) h = (h * FNV32_PRIME) ^ static_cast<u8>(c);
    return h;
}
constexpr u32 fnv1a_32(std::string_view bytes, u32 h) {
    for (char c : bytes) h = (h ^ static_cast<u8>(c)) * FNV32_PRIME;
    return h;
}
constexpr u64 fnv1_64(std::string_view bytes, u64 h) {
    for (char c : bytes) h = (h * FNV64_PRIME) ^ static_cast<u8>(c);
    return h;
}
constexpr u64 fnv1a_64(std::string_view bytes, u64 h) {
    for (char c : bytes) h = (h ^ static_cast<u8>(c)) * FNV64_PRIME;
    return h;
}
template <class S>
concept Text = std::is_convertible_v<const S&, std::string_view>;
}  // namespace detail

// FNV-1 (multiply, then xor each byte) and FNV-1a (xor, then multiply) over text, usable at compile
// time. For a char pointer and a length, pass a std::string_view.
template <detail::Text S>
constexpr u32 fnv32(const S& text, u32 seed = FNV32_OFFSET_BASIS) { return detail::fnv1_32(text, seed); }
template <detail::Text S>
constexpr u32 fnv32a(const S& text, u32 seed = FNV32_OFFSET_BASIS) { return detail::fnv1a_32(text, seed); }
template <detail::Text S>
constexpr u64 fnv64(const S& text, u64 seed = FNV64_OFFSET_BASIS) { return detail::fnv1_64(text, seed); }
template <detail::Text S>
constexpr u64 fnv64a(const S& text, u64 seed = FNV64_OFFSET_BASIS) { return detail::fnv1a_64(text, seed); }

// The same over bytes.
u32 fnv32(const void* data, usize size, u32 seed = FNV32_OFFSET_BASIS);
u32 fnv32a(const void* data, usize size, u32 seed = FNV32_OFFSET_BASIS);
u64 fnv64(const void* data, usize size, u64 seed = FNV64_OFFSET_BASIS);
u64 fnv64a(const void* data, usize size, u64 seed = FNV64_OFFSET_BASIS);

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, pre- and post-inverted). Pass the
// previous result to continue over more bytes; start from 0.
u32 crc32(const void* data, usize size, u32 crc = 0);
// Adler-32 as zlib computes it; start from 1.
u32 adler32(const void* data, usize size, u32 adler = 1);

// XXH3 128-bit (libxxhash), with an optional seed.
struct Hash128 {
    u64 low = 0;
    u64 high = 0;
    friend constexpr bool operator==(const Hash128&, const Hash128&) = default;
};
Hash128 xxh3_128(const void* data, usize size, u64 seed = 0);

// SpookyHash V2 (Bob Jenkins' published 128-bit non-cryptographic hash): `low` is the first 64-bit
// result (hash1), `high` the second (hash2). Inputs below 192 bytes take the short path, longer ones
// the 96-byte block path. Input that starts on an 8-byte boundary is read in place; otherwise each
// block is copied to an aligned local buffer first.
Hash128 spooky_hash128(const void* data, usize size, u64 seed1 = 0, u64 seed2 = 0);
// The 32-bit form: the low 32 bits of hash1, with both seeds `seed`.
u32 spooky_hash32(const void* data, usize size, u32 seed = 0);

}  // namespace core
