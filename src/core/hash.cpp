/*
 * Feeds the byte-pointer forms of FNV to the same loops as the text forms, so equal bytes give
 * equal hashes, and leaves the checksums and XXH3 to zlib and libxxhash.
 */
#include "core/hash.h"

#include <xxhash.h>
#include <zlib.h>

namespace core {

u32 fnv32(const void* data, usize size, u32 seed) {
    return detail::fnv1_32(std::string_view(static_cast<const char*>(data), size), seed);
}
u32 fnv32a(const void* data, usize size, u32 seed) {
    return detail::fnv1a_32(std::string_view(static_cast<const char*>(data), size), seed);
}
u64 fnv64(const void* data, usize size, u64 seed) {
    return detail::fnv1_64(std::string_view(static_cast<const char*>(data), size), seed);
}
u64 fnv64a(const void* data, usize size, u64 seed) {
    return detail::fnv1a_64(std::string_view(static_cast<const char*>(data), size), seed);
}

u32 crc32(const void* data, usize size, u32 crc) {
    // Returns before the call because zlib answers a null buffer with its initial value, which
    // would lose the running `crc`.
    if (size == 0) return crc;
    return static_cast<u32>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
}

u32 adler32(const void* data, usize size, u32 adler) {
    // The same early return; a null buffer would reset the sum to 1.
    if (size == 0) return adler;
    return static_cast<u32>(::adler32_z(adler, static_cast<const Bytef*>(data), size));
}

Hash128 xxh3_128(const void* data, usize size, u64 seed) {
    XXH128_hash_t h = XXH3_128bits_withSeed(data, size, seed);
    return Hash128{h.low64, h.high64};
}

}  // namespace core
