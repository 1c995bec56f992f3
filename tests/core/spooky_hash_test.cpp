#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/hash.h"
#include "spooky_hash_reference.h"
#include "support/spooky_oracle.h"

namespace {

// The 16 digest bytes as they are stored: hash1 then hash2, each little-endian.
std::vector<uint8_t> digest_bytes(core::Hash128 h) {
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), &h.low, 8);
    std::memcpy(out.data() + 8, &h.high, 8);
    return out;
}

TEST(Spooky_Hash, MatchesThePublishedReferenceValuesAlignedAndNot) {
    // Messages of 0 to 511 bytes, byte i = i + 128, seed 0. Each message is hashed once from an
    // 8-byte aligned address (read in place) and once from every odd offset (read through copies).
    alignas(16) static uint8_t storage[512 + 16];
    for (int offset : {0, 1, 3, 5, 7}) {
        uint8_t* message = storage + offset;
        for (size_t i = 0; i < 512; i++) message[i] = static_cast<uint8_t>(i + 128);
        int mismatches = 0;
        for (size_t n = 0; n < 512; n++) {
            u32 got = core::spooky_hash32(message, n, 0);
            if (got != core_test::SPOOKY_HASH32_REFERENCE[n] && mismatches++ < 5) {
                ADD_FAILURE() << "length " << n << " at offset " << offset << ": got " << std::hex << got
                              << ", expected " << core_test::SPOOKY_HASH32_REFERENCE[n];
            }
        }
        EXPECT_EQ(mismatches, 0) << "offset " << offset;
    }
}

TEST(Spooky_Hash, SeedsAndThirtyTwoBitForm) {
    const char text[] = "seeded message";
    // The 32-bit form uses its seed for both halves and keeps the low word of hash1.
    core::Hash128 h = core::spooky_hash128(text, sizeof text - 1, 7, 7);
    EXPECT_EQ(core::spooky_hash32(text, sizeof text - 1, 7), static_cast<u32>(h.low));
    // Each seed changes the result, on the short and the long path.
    std::vector<uint8_t> long_message(300, 0x5a);
    for (size_t n : {sizeof text - 1, long_message.size()}) {
        const void* p = n == long_message.size() ? static_cast<const void*>(long_message.data()) : text;
        core::Hash128 base = core::spooky_hash128(p, n);
        EXPECT_NE(core::spooky_hash128(p, n, 1, 0), base) << n;
        EXPECT_NE(core::spooky_hash128(p, n, 0, 1), base) << n;
        EXPECT_EQ(core::spooky_hash128(p, n, 0, 0), base) << n;
    }
}

TEST(Spooky_Hash, AgreesWithTheOracleOnRandomInputsAtOddAlignments) {
    std::string why = test_support::spooky_oracle_available();
    if (!why.empty()) GTEST_SKIP() << why;

    // Random lengths from 0 to 1000 with the path boundaries (191 short, 192 long) and the block
    // boundaries of the long path always included, each placed at an odd or even address.
    std::mt19937 rng(20261218);
    std::vector<size_t> lengths = {0, 1, 15, 16, 31, 32, 191, 192, 287, 288, 289, 1000};
    for (int i = 0; i < 120; i++) lengths.push_back(rng() % 1001);
    std::vector<std::vector<uint8_t>> messages;
    for (size_t n : lengths) {
        std::vector<uint8_t> m(n);
        for (auto& b : m) b = static_cast<uint8_t>(rng());
        messages.push_back(std::move(m));
    }
    auto expected = test_support::spooky_oracle_digests(messages);
    ASSERT_TRUE(expected.has_value()) << "the oracle did not answer";

    alignas(16) static uint8_t storage[1024 + 16];
    for (size_t i = 0; i < messages.size(); i++) {
        size_t offset = i % 8;  // 0..7: aligned and every misalignment
        if (!messages[i].empty()) std::memcpy(storage + offset, messages[i].data(), messages[i].size());
        EXPECT_EQ(digest_bytes(core::spooky_hash128(storage + offset, messages[i].size())), (*expected)[i])
            << "length " << messages[i].size() << " at offset " << offset;
    }
}

}  // namespace
