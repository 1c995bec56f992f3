// GSUB tables built in the test: ligature order, format-2 coverage, byte order, and malformed tables that
// must load without reading outside the table.
#include <random>

#include "font_fixture.h"

namespace qui_test {
namespace {

// Big-endian writer for building tables.
struct Bytes {
    std::vector<u8> b;
    Bytes& u16be(u32 v) {
        b.push_back(u8(v >> 8));
        b.push_back(u8(v));
        return *this;
    }
    Bytes& tag(const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(u8(t[i]));
        return *this;
    }
    usize size() const { return b.size(); }
    void set16(usize at, u32 v) {
        b[at] = u8(v >> 8);
        b[at + 1] = u8(v);
    }
};

struct Ligature {
    u16 glyph;
    std::vector<u16> components;  // after the first glyph
};

// A GSUB with the features "liga" (lookup `liga_index`) and "smcp", one type-4 lookup covering `first`
// with the ligatures in order. Coverage format 1, or format 2 (one range starting at `first`).
std::vector<u8> ligature_gsub(u16 first, const std::vector<Ligature>& ligatures, int coverage_format = 1,
                              u16 liga_index = 0, u16 lookup_count = 1) {
    Bytes g;
    g.u16be(1).u16be(0);           // version 1.0
    g.u16be(0).u16be(10).u16be(0);  // script list, feature list at 10, lookup list (patched)
    // FeatureList at 10: two records; Feature tables follow at +14 and +20 from the list.
    g.u16be(2).tag("liga").u16be(14).tag("smcp").u16be(20);
    g.u16be(0).u16be(1).u16be(liga_index);  // liga Feature
    g.u16be(0).u16be(0);                    // smcp Feature without lookups
    g.u16be(0);                             // padding: keep the lookup list word-aligned
    const usize lookup_list = g.size();
    g.set16(8, u32(lookup_list));
    g.u16be(lookup_count);
    for (u16 i = 0; i < lookup_count; ++i) g.u16be(2 + 2 * lookup_count);  // every index names the one lookup
    const usize lookup = g.size();
    g.u16be(4).u16be(0).u16be(1).u16be(8);  // type 4, flag 0, one subtable at +8
    const usize sub = g.size();
    g.u16be(1).u16be(0).u16be(1).u16be(0);  // format 1, coverage (patched), one set (patched)
    g.set16(sub + 2, u32(g.size() - sub));
    if (coverage_format == 1) {
        g.u16be(1).u16be(1).u16be(first);
    } else {
        g.u16be(2).u16be(1).u16be(first).u16be(first).u16be(0);
    }
    g.set16(sub + 6, u32(g.size() - sub));
    const usize set = g.size();
    g.u16be(u32(ligatures.size()));
    std::vector<usize> slots;
    for (usize i = 0; i < ligatures.size(); ++i) {
        slots.push_back(g.size());
        g.u16be(0);
    }
    for (usize i = 0; i < ligatures.size(); ++i) {
        g.set16(slots[i], u32(g.size() - set));
        g.u16be(ligatures[i].glyph).u16be(u32(ligatures[i].components.size() + 1));
        for (u16 c : ligatures[i].components) g.u16be(c);
    }
    (void)lookup;
    return g.b;
}

TEST(Gsub, BuiltTableIsReadBackWithItsByteOrder) {
    Font font;
    const std::vector<u8> gsub = ligature_gsub(10, {{100, {11}}, {101, {11, 12}}});
    ASSERT_TRUE(read_gsub_features(font, gsub));
    EXPECT_TRUE(font.is_big_endian);
    ASSERT_EQ(font.features.size(), 2u);
    ASSERT_NE(font.feature_ligatures, nullptr);
    EXPECT_NE(font.feature_small_caps, nullptr);
    EXPECT_TRUE(font.feature_small_caps->lookup_tables.empty());
    const Font_Lookup_Subtable& sub = font.feature_ligatures->lookup_tables.at(0).subtables.at(0);
    ASSERT_EQ(sub.sets.size(), 1u);
    EXPECT_EQ(sub.sets[0].glyph_id, 10);
    ASSERT_EQ(sub.sets[0].ligatures.size(), 2u);
    EXPECT_EQ(sub.sets[0].ligatures[1].glyph_id_to_substitute, 101);
    EXPECT_EQ(sub.sets[0].ligatures[1].components, (std::vector<u16>{11, 12}));

    // The same table with every 16- and 32-bit value in the other byte order reads the same.
    std::vector<u8> swapped = gsub;
    for (usize i = 0; i + 1 < swapped.size(); i += 2) {
        if (i >= 10 && i < 10 + 2 + 12) {
            // feature records: tags stay as characters, only the count and offsets swap
            const usize rel = i - 12;
            if (i == 10 || (rel % 6 == 4)) std::swap(swapped[i], swapped[i + 1]);
            continue;
        }
        std::swap(swapped[i], swapped[i + 1]);
    }
    // The version word: 00 00 01 00 reads 0x00010000 in host order, so nothing is swapped.
    swapped[0] = 0, swapped[1] = 0, swapped[2] = 1, swapped[3] = 0;
    Font other;
    ASSERT_TRUE(read_gsub_features(other, swapped));
    EXPECT_FALSE(other.is_big_endian);
    ASSERT_NE(other.feature_ligatures, nullptr);
    const Font_Lookup_Subtable& sub2 = other.feature_ligatures->lookup_tables.at(0).subtables.at(0);
    ASSERT_EQ(sub2.sets.size(), 1u);
    EXPECT_EQ(sub2.sets[0].ligatures[1].components, (std::vector<u16>{11, 12}));
}

TEST(Gsub, OnlyTheFirstLookupOfAFeatureIsParsed) {
    // Three lookups listed: three tables, only the first with subtables.
    std::vector<u8> gsub = ligature_gsub(10, {{100, {11}}}, 1, 0, 3);
    // Make the liga Feature list three indices: rebuild by hand is long; instead patch its count and
    // reuse the following bytes (the smcp Feature's two zero words) as indices 0 and 0.
    gsub[10 + 14 + 2] = 0, gsub[10 + 14 + 3] = 3;
    Font font;
    ASSERT_TRUE(read_gsub_features(font, gsub));
    ASSERT_NE(font.feature_ligatures, nullptr);
    EXPECT_EQ(font.feature_ligatures->lookup_lists.size(), 3u);
    ASSERT_EQ(font.feature_ligatures->lookup_tables.size(), 3u);
    EXPECT_EQ(font.feature_ligatures->lookup_tables[0].subtables.size(), 1u);
    EXPECT_EQ(font.feature_ligatures->lookup_tables[1].lookup_type, 0);
    EXPECT_TRUE(font.feature_ligatures->lookup_tables[1].subtables.empty());
    EXPECT_TRUE(font.feature_ligatures->lookup_tables[2].subtables.empty());
}

TEST(Gsub, CoverageTables) {
    const u8 empty_format1[] = {0, 1, 0, 0};
    EXPECT_FALSE(read_coverage_table(empty_format1, true).has_value());
    const u8 format1[] = {0, 1, 0, 2, 0, 5, 0, 9};
    auto c1 = read_coverage_table(format1, true);
    ASSERT_TRUE(c1.has_value());
    EXPECT_EQ(c1->glyphs, (std::vector<u16>{5, 9}));
    const u8 format2[] = {0, 2, 0, 1, 0, 10, 0, 20, 0, 3};
    auto c2 = read_coverage_table(format2, true);
    ASSERT_TRUE(c2.has_value());
    ASSERT_EQ(c2->range_records.size(), 1u);
    EXPECT_EQ(c2->range_records[0].start, 10);
    EXPECT_EQ(c2->range_records[0].end, 20);
    EXPECT_EQ(c2->range_records[0].start_coverage_index, 3);
    const u8 format3[] = {0, 3, 0, 1, 0, 0};
    EXPECT_FALSE(read_coverage_table(format3, true).has_value());
    const u8 too_many[] = {0, 1, 0, 9, 0, 5};
    EXPECT_FALSE(read_coverage_table(too_many, true).has_value());
    const u8 ranges_too_many[] = {0, 2, 0, 2, 0, 10, 0, 20, 0, 3};
    EXPECT_FALSE(read_coverage_table(ranges_too_many, true).has_value());
}

TEST(Gsub, MalformedTablesLoadWithoutReadingOutside) {
    const std::vector<u8> good = ligature_gsub(10, {{100, {11}}, {101, {11, 12}}});
    struct Case {
        const char* name;
        std::function<void(std::vector<u8>&)> damage;
        bool features;   // read_gsub_features succeeds
        bool ligatures;  // the liga feature survives
        usize ligature_count;
    };
    const usize lookup_list = usize(good[8]) << 8 | good[9];
    const usize lookup = lookup_list + 4;
    const usize sub = lookup + 8;
    const usize set = usize(good[sub + 6]) << 8 | good[sub + 7];
    const Case cases[] = {
        {"unknown version", [](auto& g) { g[1] = 2; }, false, false, 0},
        {"feature offset past the end", [](auto& g) { g[10 + 6] = 0xFF; }, true, false, 0},
        {"feature count too large", [](auto& g) { g[11] = 200; }, true, true, 2},
        {"lookup index count too large", [](auto& g) { g[10 + 14 + 3] = 90; }, true, false, 0},
        {"lookup index beyond the list", [](auto& g) { g[10 + 14 + 5] = 7; }, true, false, 0},
        {"lookup list past the end", [](auto& g) { g[8] = 0xFF; }, true, false, 0},
        {"subtable count too large", [&](auto& g) { g[lookup + 5] = 50; }, true, false, 0},
        {"subtable offset past the end", [&](auto& g) { g[lookup + 6] = 0xFF; }, true, true, 0},
        {"coverage offset past the end", [&](auto& g) { g[sub + 2] = 0xFF; }, true, true, 0},
        {"set count too large", [&](auto& g) { g[sub + 5] = 40; }, true, true, 0},
        {"set offset past the end", [&](auto& g) { g[sub + 6] = 0xFF; }, true, true, 0},
        {"ligature count too large", [&](auto& g) { g[sub + set + 1] = 70; }, true, true, 0},
        {"component count 0", [&](auto& g) { g.back() = g.back(); g[g.size() - 5] = 0; }, true, true, 1},
        {"component count past the end", [&](auto& g) { g[g.size() - 5] = 90; }, true, true, 1},
        {"cut in the middle", [](auto& g) { g.resize(g.size() / 2); }, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> g = good;
        c.damage(g);
        Font font;
        const std::vector<u8> exact(g.begin(), g.end());  // ASan sees the exact extent
        EXPECT_EQ(read_gsub_features(font, exact), c.features);
        EXPECT_EQ(font.feature_ligatures != nullptr, c.ligatures);
        usize count = 0;
        if (font.feature_ligatures)
            for (const auto& t : font.feature_ligatures->lookup_tables)
                for (const auto& s : t.subtables)
                    for (const auto& set_ : s.sets) count += set_.ligatures.size();
        EXPECT_EQ(count, c.ligature_count);
    }

    // Every prefix of the table and random damage: never a read outside (checked by ASan).
    for (usize n = 0; n <= good.size(); ++n) {
        const std::vector<u8> prefix(good.begin(), good.begin() + i64(n));
        Font font;
        read_gsub_features(font, prefix);
    }
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::vector<u8> g = good;
        for (int k = 0; k < 3; ++k) g[rng() % g.size()] = u8(rng());
        Font font;
        read_gsub_features(font, g);
    }
}

class Gsub_Font : public Font_Test {};

TEST_F(Gsub_Font, LigaturesAreTriedInTheSetsOrderAndEachPositionOnce) {
    Font* main = load("Roboto-Bold.ttf", 14);
    Font* latin = load("Roboto-Medium.ttf", 14);
    ASSERT_TRUE(main && latin);
    main->latin_font = latin;
    const u16 f = u16(FT_Get_Char_Index(latin->ft_face, 'f')), i = u16(FT_Get_Char_Index(latin->ft_face, 'i'));
    const u16 ff = 1834, ffi = 1832;  // any glyphs of the face serve as the ligature glyphs
    struct Case {
        const char* name;
        std::vector<Ligature> set;
        int coverage_format;
        std::vector<u16> glyphs;
        std::vector<u32> runes;
    };
    const Case cases[] = {
        {"[f] before [f i]", {{ff, {f}}, {ffi, {f, i}}}, 1, {ff, i}, {'f', 'i'}},
        {"[f i] before [f]", {{ffi, {f, i}}, {ff, {f}}}, 1, {ffi}, {'f'}},
        {"format-2 coverage pairs the set with its range", {{ffi, {f, i}}}, 2, {ffi}, {'f'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(read_gsub_features(*latin, ligature_gsub(f, c.set, c.coverage_format)));
        convert_to_temp_glyphs(*main, "ffi");
        ASSERT_EQ(main->temp_glyphs.size(), c.glyphs.size());
        for (usize k = 0; k < c.glyphs.size(); ++k) {
            EXPECT_EQ(main->temp_glyphs[k]->glyph_id, c.glyphs[k]) << k;
            EXPECT_EQ(main->temp_glyphs[k]->char_, c.runes[k]) << k;
        }
    }
    // "fff" with [f] first: positions 0-1 become ff, then the third f stays (a ligature glyph is not matched
    // again, and nothing follows the last entry).
    ASSERT_TRUE(read_gsub_features(*latin, ligature_gsub(f, {{ff, {f}}})));
    convert_to_temp_glyphs(*main, "fff");
    ASSERT_EQ(main->temp_glyphs.size(), 2u);
    EXPECT_EQ(main->temp_glyphs[0]->glyph_id, ff);
    EXPECT_EQ(main->temp_glyphs[1]->glyph_id, f);
}

}  // namespace
}  // namespace qui_test
