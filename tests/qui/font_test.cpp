// Fonts: loading and reuse, the GSUB features of the committed faces, ligatures through a companion font,
// and the measures of text runs against metrics read independently through FreeType.
#include <cmath>

#include "font_fixture.h"

namespace qui_test {
namespace {

TEST_F(Font_Test, FontsAreReusedByNameAndSizeAndShareOneFacePerKey) {
    Font* a14 = load("Roboto-Medium.ttf", 14);
    ASSERT_NE(a14, nullptr);
    Font* a16 = load("Roboto-Medium.ttf", 16);
    ASSERT_NE(a16, nullptr);
    EXPECT_NE(a14, a16);
    EXPECT_EQ(a14->ft_face, a16->ft_face);
    EXPECT_EQ(load("Roboto-Medium.ttf", 14), a14);
    // Same name and size, another path: the same font.
    EXPECT_EQ(font_init(r, "elsewhere", "Roboto-Medium.ttf", 16, embedded_font_file("Roboto-Medium.ttf")), a16);
    Font* bold = load("Roboto-Bold.ttf", 14);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold->ft_face, a14->ft_face);
    EXPECT_EQ(r.font_library.loaded_font_faces.size(), 2u);
    EXPECT_EQ(r.font_library.fonts.size(), 3u);
    EXPECT_EQ(a14->path, "fonts");
    EXPECT_EQ(a14->name, "Roboto-Medium.ttf");
    EXPECT_EQ(a14->character_height, 14.0f);
    EXPECT_EQ(a14->default_line_spacing, f32(a14->ft_face->height >> 6));
    // Printable ASCII is created at load (the face has a usable GSUB table).
    for (u32 c = 32; c <= 126; ++c) EXPECT_EQ(a14->glyph_lookup_by_rune.count(c), 1u) << c;

    // A face that cannot be loaded gives nil and keeps no font.
    const u8 garbage[16] = {1, 2, 3};
    EXPECT_EQ(font_init(r, "fonts", "broken.ttf", 12, garbage), nullptr);
    EXPECT_EQ(font_init(r, "/nonexistent", "missing.ttf", 12, {}), nullptr);
    EXPECT_EQ(r.font_library.fonts.size(), 3u);
}

TEST_F(Font_Test, LibraryCanBeInitialisedAgainAfterItsTeardown) {
    ASSERT_NE(load("Roboto-Medium.ttf", 12), nullptr);
    const int atlases = int(r.font_library.atlases.size());
    ASSERT_GE(atlases, 1);
    fini_font_library(r.font_library);
    EXPECT_FALSE(r.font_library.initialized);
    EXPECT_TRUE(r.font_library.fonts.empty());
    EXPECT_EQ(texture_calls.destroyed, atlases);
    ASSERT_TRUE(init_font_library(r, core::heap_allocator()));
    EXPECT_EQ(r.font_library.atlas_width, 4096);
    r.font_library.atlas_width = r.font_library.atlas_height = 256;
    EXPECT_NE(load("Roboto-Medium.ttf", 12), nullptr);
}

TEST_F(Font_Test, CommittedFacesHaveTheirGsubFeatures) {
    Font* medium = load("Roboto-Medium.ttf", 12);
    Font* bold = load("Roboto-Bold.ttf", 12);
    Font* mono = load("RobotoMono-Medium.ttf", 12);
    ASSERT_TRUE(medium && bold && mono);
    for (Font* f : {medium, bold}) {
        SCOPED_TRACE(f->name);
        EXPECT_TRUE(f->is_big_endian);  // the version bytes 00 01 00 00 read in host order
        EXPECT_EQ(f->features.size(), 26u);
        EXPECT_NE(f->feature_small_caps, nullptr);
        EXPECT_NE(f->feature_ligatures, nullptr);
        EXPECT_NE(f->feature_discretionary_ligatures, nullptr);
        EXPECT_NE(f->feature_lining_numbers, nullptr);
        EXPECT_NE(f->feature_small_caps_from_caps, nullptr);
        EXPECT_EQ(f->feature_swashes, nullptr);
        EXPECT_EQ(f->feature_case_sensitive_forms, nullptr);
        EXPECT_EQ(f->feature_superscript, nullptr);
        EXPECT_EQ(f->feature_subscript, nullptr);
        // "liga": lookup 17, type 4, one subtable covering f with [f l] -> ffl and [l] -> fl.
        const Font_Feature& liga = *f->feature_ligatures;
        EXPECT_EQ(liga.tag, 0x6C696761u);
        EXPECT_TRUE(liga.expanded);
        ASSERT_EQ(liga.lookup_lists, std::vector<u16>{17});
        ASSERT_EQ(liga.lookup_tables.size(), 1u);
        EXPECT_EQ(liga.lookup_tables[0].lookup_type, 4);
        EXPECT_EQ(liga.lookup_tables[0].lookup_flags, 0u);
        ASSERT_EQ(liga.lookup_tables[0].subtables.size(), 1u);
        const Font_Lookup_Subtable& sub = liga.lookup_tables[0].subtables[0];
        ASSERT_TRUE(sub.coverage_table.has_value());
        const u16 gf = u16(FT_Get_Char_Index(f->ft_face, 'f')), gl = u16(FT_Get_Char_Index(f->ft_face, 'l'));
        EXPECT_EQ(sub.coverage_table->glyphs, std::vector<u16>{gf});
        ASSERT_EQ(sub.variant, Font_Subtable_Variant::Sequence_Ligature_Sets);
        ASSERT_EQ(sub.sets.size(), 1u);
        EXPECT_EQ(sub.sets[0].glyph_id, gf);
        ASSERT_EQ(sub.sets[0].ligatures.size(), 2u);
        EXPECT_EQ(sub.sets[0].ligatures[0].glyph_id_to_substitute, 1834);
        EXPECT_EQ(sub.sets[0].ligatures[0].components, (std::vector<u16>{gf, gl}));
        EXPECT_EQ(sub.sets[0].ligatures[1].glyph_id_to_substitute, 1832);
        EXPECT_EQ(sub.sets[0].ligatures[1].components, (std::vector<u16>{gl}));
        // "smcp" has one lookup; a feature with several lookups parses only the first.
        EXPECT_EQ(f->feature_small_caps->lookup_tables.size(), 1u);
    }
    EXPECT_NE(mono->feature_small_caps, nullptr);
    EXPECT_EQ(mono->feature_ligatures, nullptr);
    EXPECT_EQ(mono->features.size(), 1u);
}

TEST_F(Font_Test, CompanionFontLigaturesFlAndFflButNotFi) {
    Font* main = load("Roboto-Bold.ttf", 14);
    Font* latin = load("Roboto-Medium.ttf", 14);
    ASSERT_TRUE(main && latin);
    main->latin_font = latin;
    const u16 gf = u16(FT_Get_Char_Index(latin->ft_face, 'f')), gi = u16(FT_Get_Char_Index(latin->ft_face, 'i'));
    struct Case {
        const char* text;
        std::vector<u16> glyphs;
        std::vector<u32> runes;
    };
    const Case cases[] = {
        {"fl", {1832}, {'f'}},
        {"ffl", {1834}, {'f'}},
        {"fi", {gf, gi}, {'f', 'i'}},
        {"ffi", {gf, gf, gi}, {'f', 'f', 'i'}},
        {"a fl", {u16(FT_Get_Char_Index(latin->ft_face, 'a')), u16(FT_Get_Char_Index(latin->ft_face, ' ')), 1832},
         {'a', ' ', 'f'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        convert_to_temp_glyphs(*main, c.text);
        ASSERT_EQ(main->temp_glyphs.size(), c.glyphs.size());
        for (usize i = 0; i < c.glyphs.size(); ++i) {
            ASSERT_NE(main->temp_glyphs[i], nullptr);
            EXPECT_EQ(main->temp_glyphs[i]->glyph_id, c.glyphs[i]) << i;
            EXPECT_EQ(main->temp_glyphs[i]->char_, c.runes[i]) << i;
        }
        // The whole all-Latin run is drawn with the companion's glyphs.
        for (Glyph_Data* g : main->temp_glyphs) EXPECT_EQ(latin->glyph_lookup_by_id.at(g->glyph_id), g);
        EXPECT_TRUE(latin->temp_glyphs.empty());
    }
    // Without the companion, no ligature: the style fonts convert rune by rune.
    main->latin_font = nullptr;
    convert_to_temp_glyphs(*main, "ffl");
    EXPECT_EQ(main->temp_glyphs.size(), 3u);
}

TEST_F(Font_Test, CompanionRunsKeepTheOrderOfMixedText) {
    Font* main = load("Roboto-Bold.ttf", 14);
    Font* latin = load("Roboto-Medium.ttf", 14);
    ASSERT_TRUE(main && latin);
    main->latin_font = latin;
    main->use_other_font_for_latin_always = true;
    // Greek is not Latin: it stays in the main font. A space joins the companion run only when a Latin
    // rune follows it; a run starts only with a letter, digit or quote.
    const std::string text = "ab \xCE\xB1\xCE\xB2 cd \xCE\xB3 -e";
    convert_to_temp_glyphs(*main, text);
    struct Want {
        u32 rune;
        Font* font;
    };
    const std::vector<Want> want = {{'a', latin},  {'b', latin},  {' ', main},  {0x3B1, main}, {0x3B2, main},
                                    {' ', main},   {'c', latin},  {'d', latin}, {' ', main},   {0x3B3, main},
                                    {' ', main},   {'-', main},   {'e', latin}};
    ASSERT_EQ(main->temp_glyphs.size(), want.size());
    for (usize i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        Glyph_Data* g = main->temp_glyphs[i];
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->char_, want[i].rune);
        auto it = want[i].font->glyph_lookup_by_rune.find(want[i].rune);
        ASSERT_NE(it, want[i].font->glyph_lookup_by_rune.end());
        EXPECT_EQ(it->second, g);
    }
}

TEST_F(Font_Test, MeasuresMatchAdvancesReadThroughFreeType) {
    for (int size : {12, 14}) {
        Reference_Face ref("Roboto-Medium.ttf", size);
        ASSERT_TRUE(ref.ok());
        Font* font = load("Roboto-Medium.ttf", size);
        ASSERT_NE(font, nullptr);
        for (const char* text : {"Hello, World", "AVAWAY To", "0123456789", "The quick brown fox", "~!@#$%^&*()_+",
                                 "iiiiWWWW"}) {
            SCOPED_TRACE(testing::Message() << size << " px: " << text);
            const f32 expected = ref.width(text);
            EXPECT_NEAR(measure_text(*font, text), expected, 1e-3);
            EXPECT_EQ(text_width(text, *font), i32(expected));
            const Text_Result measured = add_text(r, *font, text, Color{1, 2, 3, 0}, {5, 5});
            EXPECT_NEAR(measured.width, expected, 1e-3);
        }
        // Measuring writes nothing.
        EXPECT_EQ(r.draw_list->vertex_len, 0);
        EXPECT_EQ(r.draw_list->primitive_size, 16);

        // Two lines, the second the longer: its width plus the line feed's advance, truncated.
        const i32 two = text_width("ab\nlonger line", *font);
        EXPECT_EQ(two, i32(ref.width("longer line") + ref.advance('\n')));
        EXPECT_EQ(measure_text(*font, ""), 0.0f);
        EXPECT_EQ(text_width("", *font), 0);
    }
}

TEST_F(Font_Test, ConversionDecodesUtf8AndSkipsZeroRunes) {
    Font* font = load("Roboto-Medium.ttf", 12);
    ASSERT_NE(font, nullptr);
    convert_to_temp_glyphs(*font, std::string_view("A\xC3(", 3));
    ASSERT_EQ(font->temp_glyphs.size(), 3u);
    EXPECT_EQ(font->temp_glyphs[0]->char_, u32('A'));
    EXPECT_EQ(font->temp_glyphs[1]->glyph_id, FT_Get_Char_Index(font->ft_face, 0xFFFD));
    EXPECT_EQ(font->temp_glyphs[2]->char_, u32('('));

    convert_to_temp_glyphs(*font, std::string_view("a\0b", 3));
    ASSERT_EQ(font->temp_glyphs.size(), 2u);
    EXPECT_FALSE(font->glyph_conversion_failed);
    convert_to_temp_glyphs(*font, "\xE4\xB8\x80");  // U+4E00: not in the face
    ASSERT_EQ(font->temp_glyphs.size(), 1u);
    EXPECT_EQ(font->temp_glyphs[0]->glyph_id, 0);
    EXPECT_TRUE(font->glyph_conversion_failed);
}

TEST_F(Font_Test, PositionsAtCodepoints) {
    Reference_Face ref("Roboto-Medium.ttf", 14);
    Font* font = load("Roboto-Medium.ttf", 14);
    ASSERT_NE(font, nullptr);
    const std::string text = "Wave";
    // Boundaries: 0, W, Wa, Wav, Wave.
    std::vector<f32> b = {0};
    for (usize i = 1; i <= text.size(); ++i) b.push_back(ref.width(text.substr(0, i)));
    struct Case {
        f32 x;
        i64 offset;
    };
    const Case cases[] = {
        {-50, 0},
        {0, 0},
        {b[1] - 0.1f, 1},
        {(b[1] + b[2]) / 2, 1},  // exactly halfway: the earlier boundary
        {(b[1] + b[2]) / 2 + 0.01f, 2},
        {b[3] + 0.2f, 3},
        {b[4], 4},
        {1000, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(string_positions_at_codepoints(*font, text, c.x), c.offset) << c.x;

    // Multi-byte runes count one step each: offsets land on rune starts.
    const std::string greek = "\xCE\xB1\xCE\xB2";  // two 2-byte runes
    EXPECT_EQ(string_positions_at_codepoints(*font, greek, 1000), 4);
    EXPECT_EQ(string_positions_at_codepoints(*font, greek, ref.advance(0x3B1) - 0.1f), 2);
    // A zero byte makes no glyph but still counts one rune: the last position (after "b") is reached
    // after two steps, at the zero byte's end.
    const std::string_view with_zero("a\0b", 3);
    EXPECT_EQ(string_positions_at_codepoints(*font, with_zero, 1000), 2);
    EXPECT_EQ(string_positions_at_codepoints(*font, with_zero, ref.advance('a')), 1);
    EXPECT_EQ(string_positions_at_codepoints(*font, "", 5), 0);
}

}  // namespace
}  // namespace qui_test
