/*
 * Pins the hash functions to fixed results: FNV-1 and FNV-1a in 32 and 64 bits, CRC-32, Adler-32
 * and 128-bit XXH3. Known vectors fix the algorithms, and further tests check that a previous
 * result passed as the seed continues a hash over the next piece. Stored or compile-time hashes
 * depend on these numbers staying the same, so a failing vector means a changed algorithm.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/hash.h"

namespace {

TEST(Hash, FnvKnownVectors) {
    struct Row {
        std::string_view text;
        u32 fnv1_32, fnv1a_32;
        u64 fnv1_64, fnv1a_64;
    };
    // With no bytes to mix in, both variants return their starting value, so the empty row has
    // equal pairs. For other texts they differ because FNV-1 multiplies before the xor and FNV-1a
    // after it.
    const Row rows[] = {
        {"", 0x811c9dc5u, 0x811c9dc5u, 0xcbf29ce484222325ull, 0xcbf29ce484222325ull},
        {"a", 0x050c5d7eu, 0xe40c292cu, 0xaf63bd4c8601b7beull, 0xaf63dc4c8601ec8cull},
        {"foobar", 0x31f0b262u, 0xbf9cf968u, 0x340d8765a4dda9c2ull, 0x85944171f73967e8ull},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.text));
        EXPECT_EQ(core::fnv32(r.text), r.fnv1_32);
        EXPECT_EQ(core::fnv32a(r.text), r.fnv1a_32);
        EXPECT_EQ(core::fnv64(r.text), r.fnv1_64);
        EXPECT_EQ(core::fnv64a(r.text), r.fnv1a_64);
        // The pointer-and-size forms agree with the text forms.
        EXPECT_EQ(core::fnv32(static_cast<const void*>(r.text.data()), r.text.size()), r.fnv1_32);
        // The cast to const void* selects the pointer-and-size overload; the text overload takes a
        // seed as its second argument.
        EXPECT_EQ(core::fnv32a(static_cast<const void*>(r.text.data()), r.text.size()), r.fnv1a_32);
        EXPECT_EQ(core::fnv64(static_cast<const void*>(r.text.data()), r.text.size()), r.fnv1_64);
        EXPECT_EQ(core::fnv64a(static_cast<const void*>(r.text.data()), r.text.size()), r.fnv1a_64);
    }
    static_assert(core::fnv32a("a") == 0xe40c292cu, "usable at compile time");
}

TEST(Hash, FnvSeedContinuesOrSeedsTheHash) {
    // Hashing in two pieces with the first result as seed equals hashing the whole.
    EXPECT_EQ(core::fnv32a("bar", core::fnv32a("foo")), core::fnv32a("foobar"));
    EXPECT_EQ(core::fnv32("bar", core::fnv32("foo")), core::fnv32("foobar"));
    EXPECT_EQ(core::fnv64a("bar", core::fnv64a("foo")), core::fnv64a("foobar"));
    EXPECT_EQ(core::fnv64("bar", core::fnv64("foo")), core::fnv64("foobar"));
    // A different seed (an id stack's top) gives a different id for the same label.
    const u32 parent_a = core::fnv32a("window A");
    const u32 parent_b = core::fnv32a("window B");
    EXPECT_NE(core::fnv32a("button", parent_a), core::fnv32a("button", parent_b));
    // Empty text leaves the seed untouched, so an empty label under a parent gets the parent's own
    // id.
    EXPECT_EQ(core::fnv32a("", parent_a), parent_a);
    // Bytes above 0x7f are hashed as unsigned bytes.
    const unsigned char high[] = {0xff};
    // One FNV-1a step written out: xor the byte into the starting value, then multiply by the
    // prime. A sign-extended 0xff would be xored in as 0xffffffff and change the upper bits too.
    EXPECT_EQ(core::fnv32a(high, 1), (0x811c9dc5u ^ 0xffu) * 0x01000193u);
}

TEST(Hash, ChecksumsMatchZlib) {
    const std::string_view digits = "123456789";
    EXPECT_EQ(core::crc32(digits.data(), digits.size()), 0xcbf43926u);
    EXPECT_EQ(core::crc32(nullptr, 0), 0u);
    EXPECT_EQ(core::adler32("Wikipedia", 9), 0x11e60398u);
    // Adler-32 starts its low sum at 1, so the checksum of no data is 1, while CRC-32 of no data
    // is 0.
    EXPECT_EQ(core::adler32(nullptr, 0), 1u);
    // Continuation over pieces.
    EXPECT_EQ(core::crc32(digits.data() + 4, 5, core::crc32(digits.data(), 4)), 0xcbf43926u);
    EXPECT_EQ(core::adler32("pedia", 5, core::adler32("Wiki", 4)), 0x11e60398u);
    // Adler-32 of a run long enough to need its modulo reductions (5552-byte blocks).
    std::string big(100000, '\xff');
    // The reference reduces both sums after each byte, so neither can overflow: a is at most 65520
    // + 255 before its reduction.
    u32 a = 1, b = 0;
    for (unsigned char c : big) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(core::adler32(big.data(), big.size()), (b << 16) | a);
}

TEST(Hash, Xxh3_128KnownVectors) {
    // The extra parentheses keep the preprocessor from splitting the braced initialiser at its
    // comma into separate macro arguments.
    EXPECT_EQ(core::xxh3_128(nullptr, 0), (core::Hash128{0x6001c324468d497full, 0x99aa06d3014798d8ull}));
    EXPECT_EQ(core::xxh3_128(nullptr, 0, 0x9e3779b1u),
              (core::Hash128{0x5444f7869c671ab0ull, 0x92220ae55e14ab50ull}));
    std::string text(1000, 'x');
    core::Hash128 h = core::xxh3_128(text.data(), text.size());
    EXPECT_EQ(h, core::xxh3_128(text.data(), text.size()));
    // Changing the last of 1000 bytes proves that the tail of a long input takes part in the hash.
    text[999] = 'y';
    EXPECT_NE(h, core::xxh3_128(text.data(), text.size()));
    EXPECT_NE(core::xxh3_128(text.data(), text.size(), 1), core::xxh3_128(text.data(), text.size(), 2));
}

}  // namespace
