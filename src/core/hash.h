#pragma once
// Non-cryptographic hashes and checksums.
//
// FNV-1 and FNV-1a take the starting value as a parameter (the offset basis by default) so that a
// hash can be continued, or seeded with another hash such as the top of an id stack.
#include <string_view>

#include "core/types.h"

namespace core {

inline constexpr u32 FNV32_OFFSET_BASIS = 0x811c9dc5u;
inline constexpr u32 FNV32_PRIME = 0x01000193u;
inline constexpr u64 FNV64_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr u64 FNV64_PRIME = 0x00000100000001b3ull;

// FNV-1: multiply, then xor each byte. FNV-1a: xor, then multiply.
constexpr u32 fnv32(std::string_view bytes, u32 seed = FNV32_OFFSET_BASIS) {
    u32 h = seed;
    for (char c : bytes) h = (h * FNV32_PRIME) ^ static_cast<u8>(c);
    return h;
}
constexpr u32 fnv32a(std::string_view bytes, u32 seed = FNV32_OFFSET_BASIS) {
    u32 h = seed;
    for (char c : bytes) h = (h ^ static_cast<u8>(c)) * FNV32_PRIME;
    return h;
}
constexpr u64 fnv64(std::string_view bytes, u64 seed = FNV64_OFFSET_BASIS) {
    u64 h = seed;
    for (char c : bytes) h = (h * FNV64_PRIME) ^ static_cast<u8>(c);
    return h;
}
constexpr u64 fnv64a(std::string_view bytes, u64 seed = FNV64_OFFSET_BASIS) {
    u64 h = seed;
    for (char c : bytes) h = (h ^ static_cast<u8>(c)) * FNV64_PRIME;
    return h;
}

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

}  // namespace core
