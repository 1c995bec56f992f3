// Kerning: the committed faces have no 'kern' table, so the test adds one to Roboto Medium's bytes and
// checks that measures, positions and the text writer's pen include the pairs.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "font_fixture.h"
#include "support/draw_list_decoder.h"

namespace qui_test {
namespace {

void put16(std::vector<u8>& b, u32 v) {
    b.push_back(u8(v >> 8));
    b.push_back(u8(v));
}
void put32(std::vector<u8>& b, u32 v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// Roboto Medium with a format-0 'kern' table holding the given pairs (glyph indices, font units).
std::vector<u8> with_kern_table(std::vector<std::array<i32, 3>> pairs) {
    std::ifstream in(std::string(RELVYN_SOURCE_DIR "/assets/fonts/Roboto-Medium.ttf"), std::ios::binary);
    const std::vector<u8> src((std::istreambuf_iterator<char>(in)), {});
    const u32 n = u32(src[4]) << 8 | src[5];
    std::sort(pairs.begin(), pairs.end());
    std::vector<u8> kern;
    put16(kern, 0);  // version
    put16(kern, 1);  // one subtable
    put16(kern, 0);  // subtable version
    put16(kern, u32(14 + 6 * pairs.size()));
    put16(kern, 0x0001);  // horizontal, format 0
    put16(kern, u32(pairs.size()));
    u32 power = 1, log2 = 0;
    while (power * 2 <= pairs.size()) power *= 2, ++log2;
    put16(kern, power * 6);
    put16(kern, log2);
    put16(kern, u32(pairs.size() * 6 - power * 6));
    for (const auto& p : pairs) {
        put16(kern, u32(p[0]));
        put16(kern, u32(p[1]));
        put16(kern, u32(u16(i16(p[2]))));
    }
    // New directory: one entry more, sorted by tag ('kern' after 'hmtx'); every table moves by 16 bytes.
    std::vector<u8> out(src.begin(), src.begin() + 12);
    out[4] = u8((n + 1) >> 8), out[5] = u8(n + 1);
    struct Entry {
        std::string tag;
        u32 checksum, offset, length;
    };
    std::vector<Entry> entries;
    auto be32 = [&](usize at) { return u32(src[at]) << 24 | u32(src[at + 1]) << 16 | u32(src[at + 2]) << 8 | src[at + 3]; };
    for (u32 i = 0; i < n; ++i) {
        const usize at = 12 + 16 * i;
        entries.push_back({std::string(src.begin() + i64(at), src.begin() + i64(at) + 4), be32(at + 4), be32(at + 8) + 16,
                           be32(at + 12)});
    }
    usize end = src.size() + 16;
    end = (end + 3) & ~usize(3);
    entries.push_back({"kern", 0, u32(end), u32(kern.size())});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    for (const Entry& e : entries) {
        out.insert(out.end(), e.tag.begin(), e.tag.end());
        put32(out, e.checksum);
        put32(out, e.offset);
        put32(out, e.length);
    }
    out.insert(out.end(), src.begin() + 12 + 16 * i64(n), src.end());
    out.resize(end, 0);
    out.insert(out.end(), kern.begin(), kern.end());
    return out;
}

TEST_F(Font_Test, KerningPairsMoveThePen) {
    Font* plain = load("Roboto-Medium.ttf", 24);
    ASSERT_NE(plain, nullptr);
    const i32 A = i32(FT_Get_Char_Index(plain->ft_face, 'A')), V = i32(FT_Get_Char_Index(plain->ft_face, 'V'));
    const i32 T = i32(FT_Get_Char_Index(plain->ft_face, 'T')), o = i32(FT_Get_Char_Index(plain->ft_face, 'o'));
    const std::vector<u8> bytes = with_kern_table({{A, V, -300}, {T, o, -180}});
    Font* font = font_init(r, "test", "Kerned.ttf", 24, bytes);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(FT_HAS_KERNING(font->ft_face));

    Glyph_Data* gA = find_or_create_glyph(*font, 'A');
    Glyph_Data* gV = find_or_create_glyph(*font, 'V');
    const std::array<f32, 2> k = get_kerning(*font, gA, gV);
    // Scaled to 24 px and grid-fitted: -300 units of 2048 at 24 px is about -3.5 px, a whole number.
    EXPECT_LT(k[0], -2.0f);
    EXPECT_EQ(k[0], std::round(k[0]));
    EXPECT_EQ(k[1], 0.0f);
    EXPECT_EQ(get_kerning(*font, gV, gA)[0], 0.0f);
    EXPECT_EQ(get_kerning(*font, gA, nullptr)[0], 0.0f);
    EXPECT_EQ(get_kerning(*plain, plain->glyph_lookup_by_rune.at('A'), plain->glyph_lookup_by_rune.at('V'))[0], 0.0f);

    // Measures add the pairs between neighbours.
    EXPECT_EQ(measure_text(*font, "AV"), gA->horizontal_advance + gV->horizontal_advance + k[0]);
    EXPECT_EQ(measure_text(*font, "VA"), gA->horizontal_advance + gV->horizontal_advance);
    const f32 to = get_kerning(*font, find_or_create_glyph(*font, 'T'), find_or_create_glyph(*font, 'o'))[0];
    EXPECT_LT(to, 0.0f);
    EXPECT_EQ(measure_text(*font, "AVTo"), measure_text(*plain, "AVTo") + k[0] + to);
    EXPECT_EQ(text_width("AV", *font), i32(gA->horizontal_advance + gV->horizontal_advance + k[0]));

    // Positions: the boundary after "A" is at A's advance, after "AV" the kerned sum.
    const f32 after_v = gA->horizontal_advance + gV->horizontal_advance + k[0];
    EXPECT_EQ(string_positions_at_codepoints(*font, "AV", after_v - 0.2f), 2);

    // The text writer moves the pen by the advance plus the pair.
    const Text_Result res = add_text(r, *font, "AV", Color{0, 0, 0, 255}, {0, 30});
    EXPECT_EQ(res.width, after_v);
    auto frame = test_support::decode_draw_list(*r.draw_list, test_support::Words::Recorded);
    ASSERT_EQ(frame.primitives.size(), 2u);
    EXPECT_EQ(frame.primitives[1].x, gA->horizontal_advance + k[0] + gV->horizontal_bearing);
}

}  // namespace
}  // namespace qui_test
