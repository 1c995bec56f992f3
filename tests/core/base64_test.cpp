/*
 * Encodes and decodes Base64 both ways: with the standard's short examples, with binary data and
 * with pseudo-random bytes of many lengths. Decoding is strict: malformed text gives a false
 * result with an error kind, an offset and no bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/base64.h"

namespace {

std::string as_text(const std::vector<u8>& b) { return std::string(b.begin(), b.end()); }

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : rows) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(core::base64_encode(plain), encoded);
        core::Base64_Decoded d = core::base64_decode(encoded);
        ASSERT_TRUE(d);
        EXPECT_EQ(as_text(d.bytes), plain);
    }
}

TEST(Base64, BinaryBlockAndBothHighCharacters) {
    // A gradient block as the colour code stores it.
    const u8 block[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3C};
    EXPECT_EQ(core::base64_encode(block, sizeof block), "AAABAAAAADwAOAAAADw=");
    const u8 high[] = {0xfb, 0xff, 0xbf};
    // The 24 bits split into 62, 63, 62, 63, the two values whose characters differ in the URL
    // alphabet.
    EXPECT_EQ(core::base64_encode(high, 3), "+/+/");
    EXPECT_EQ(core::base64_decode("+/+/").bytes, std::vector<u8>(high, high + 3));
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    // The fixed seed gives the same bytes in every run, so a failing length can be repeated.
    std::mt19937 rng(7);
    for (usize n = 0; n < 300; ++n) {
        std::vector<u8> bytes(n);
        for (auto& b : bytes) b = static_cast<u8>(rng());
        const std::string text = core::base64_encode(bytes.data(), bytes.size());
        // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        core::Base64_Decoded d = core::base64_decode(text);
        ASSERT_TRUE(d) << n;
        EXPECT_EQ(d.bytes, bytes) << n;
    }
}

TEST(Base64, StrictDecodingReportsMalformedText) {
    using E = core::Base64_Error;
    struct Row {
        const char* text;
        E error;
        usize offset;
    };
    // The length is tested first, and its error offset is the text's length: "Zm9v\n" fails at 5,
    // not at the newline. Padding bits are tested too: "h" is 33, or 100001, and "Zh==" keeps just
    // its top two bits, so the leftover 0001 is an error at offset 1.
    const Row rows[] = {
        {"Zg=", E::Bad_Length, 3},
        {"Zm9vY", E::Bad_Length, 5},
        {"Zm9v\n", E::Bad_Length, 5},
        {"Zm9v\nZm9v", E::Bad_Length, 9},
        {"Zm9vZm9\n", E::Bad_Character, 7},
        {"Zm 9", E::Bad_Character, 2},
        {"Zm-9", E::Bad_Character, 2},  // the URL alphabet is not accepted
        {"Zm_9", E::Bad_Character, 2},
        {"Z=9v", E::Bad_Character, 1},  // "=" inside the text
        {"Zg==Zm9v", E::Bad_Character, 2},
        {"Z===", E::Bad_Padding, 1},
        {"====", E::Bad_Padding, 0},
        {"Zh==", E::Bad_Padding, 1},    // padding bits not zero
        {"Zm9=", E::Bad_Padding, 2},
        {"\xc3\xa9\xc3\xa9", E::Bad_Character, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        core::Base64_Decoded d = core::base64_decode(r.text);
        EXPECT_FALSE(d);
        EXPECT_EQ(d.error, r.error);
        EXPECT_EQ(d.error_offset, r.offset);
        // Bytes decoded before the error are not handed out: "Zm9vZm9\n" starts with a valid
        // group, yet the result is empty.
        EXPECT_TRUE(d.bytes.empty());
    }
}

}  // namespace
