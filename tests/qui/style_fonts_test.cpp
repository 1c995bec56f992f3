// The embedded font files and the eleven style fonts; faces without GSUB; glyphs FreeType cannot load.
#include <fstream>
#include <iterator>

#include "font_fixture.h"

namespace qui_test {
namespace {

// Compares the embedded fonts with the files in the source tree, then checks how fonts are shared
// between style slots and what the glyph code does when something is absent. The raw bytes from
// `read_asset` serve both as the reference for the embedded data and as the base for a patched
// face. Most tests load through the fixture's renderer `r`, so its font library and back end are
// the state they inspect. A file that cannot be opened gives an empty vector here, not an error.
std::vector<u8> read_asset(const std::string& name) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/assets/fonts") / name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST(Font_Files, EmbeddedBytesAreTheCommittedFiles) {
    for (const char* name : {"Roboto-Medium.ttf", "Roboto-Bold.ttf", "RobotoMono-Medium.ttf"}) {
        SCOPED_TRACE(name);
        const std::span<const u8> embedded = embedded_font_file(name);
        const std::vector<u8> file = read_asset(name);
        // Needed first: a missing file reads as empty, and two empty ranges would compare equal
        // below.
        ASSERT_FALSE(file.empty());
        // The form with four iterators also compares the lengths, so a truncated copy fails.
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin(), file.end()));
    }
    EXPECT_TRUE(embedded_font_file("Roboto-Regular.ttf").empty());
}

TEST_F(Font_Test, StyleFontsAreTheElevenSlotsOverThreeFaces) {
    const i64 sizes[style_font_count] = {12, 12, 14, 14, 11, 11, 18, 18, 24, 24, 12};
    Font* fonts[style_font_count] = {};
    ASSERT_TRUE(create_style_fonts(r, sizes, fonts));
    const char* medium = "Roboto-Medium.ttf";
    const char* bold = "Roboto-Bold.ttf";
    const char* expected[style_font_count] = {medium, bold, medium, bold, medium, bold,
                                              medium, bold, medium, bold, "RobotoMono-Medium.ttf"};
    for (int i = 0; i < style_font_count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(fonts[i], nullptr);
        EXPECT_EQ(fonts[i]->name, expected[i]);
        EXPECT_EQ(fonts[i]->path, "fonts");
        EXPECT_EQ(fonts[i]->character_height, f32(sizes[i]));
    }
    // Medium and Bold at five sizes each plus Mono at 12 make eleven fonts, while the three faces
    // are loaded once and shared by their sizes.
    EXPECT_EQ(r.font_library.fonts.size(), 11u);
    EXPECT_EQ(r.font_library.loaded_font_faces.size(), 3u);
    EXPECT_EQ(r.font_library.loaded_font_faces.count("fonts/Roboto-Medium.ttf"), 1u);
    // A scale change and back: sizes already loaded come back as the same fonts.
    Font* again[style_font_count] = {};
    // The sizes above times 1.25, halves rounded up: 14 gives 17.5 -> 18, 11 gives 13.75 -> 14, 18
    // gives 22.5 -> 23.
    const i64 scaled[style_font_count] = {15, 15, 18, 18, 14, 14, 23, 23, 30, 30, 15};
    ASSERT_TRUE(create_style_fonts(r, scaled, again));
    ASSERT_TRUE(create_style_fonts(r, sizes, again));
    for (int i = 0; i < style_font_count; ++i) EXPECT_EQ(again[i], fonts[i]) << i;
}

// The committed Roboto file with its GSUB table renamed in the table directory, so the face has none.
std::vector<u8> without_gsub() {
    std::vector<u8> f = read_asset("Roboto-Medium.ttf");
    // The table count is a big-endian 16-bit value at byte 4; the 16-byte directory records start
    // at byte 12, each beginning with its tag.
    const usize tables = usize(f[4]) << 8 | f[5];
    for (usize i = 0; i < tables; ++i) {
        u8* tag = f.data() + 12 + 16 * i;
        // Only the tag changes, to "GSUX"; offsets and lengths stay, so the other tables are still
        // found.
        if (std::equal(tag, tag + 4, "GSUB")) tag[3] = 'X';
    }
    return f;
}

TEST_F(Font_Test, AFaceWithoutGsubLoadsWithoutFeaturesAndCreatesGlyphsOnFirstUse) {
    const std::vector<u8> bytes = without_gsub();
    Font* font = font_init(r, "test", "NoGsub.ttf", 13, bytes);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->features.empty());
    EXPECT_EQ(font->feature_ligatures, nullptr);
    EXPECT_TRUE(font->glyphs.empty());
    EXPECT_TRUE(r.font_library.atlases.empty());
    EXPECT_GT(measure_text(*font, "abc"), 0.0f);
    EXPECT_EQ(font->glyphs.size(), 3u);
}

TEST_F(Font_Test, AGlyphFreeTypeCannotLoadIsEmptyAndNeverDrawn) {
    Font* font = load("Roboto-Medium.ttf", 12);
    ASSERT_NE(font, nullptr);
    // Valid glyph indices end at num_glyphs - 1.
    const u16 beyond = u16(font->ft_face->num_glyphs + 5);
    Glyph_Data* g = find_or_create_glyph_from_index(*font, beyond, 'q');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->atlas, nullptr);
    EXPECT_EQ(g->horizontal_advance, 0.0f);
    EXPECT_EQ(g->width, 0.0f);
    // The empty glyph is stored under its id like any other.
    EXPECT_EQ(font->glyph_lookup_by_id.at(beyond), g);
}

TEST_F(Font_Test, GlyphsOfAnAtlasWithoutTextureAreSkipped) {
    Backend no_textures = counting_backend;
    no_textures.texture_create = [](void*, Texture_Filter, Texture_Wrap, std::string_view, const Image&) {
        return Texture_Create_Result{nullptr, false};
    };
    r.backend = &no_textures;
    Font* font = load("Roboto-Medium.ttf", 12);
    ASSERT_NE(font, nullptr);
    const Text_Result res = add_text(r, *font, "abc", Color{1, 1, 1, 255}, {2, 3});
    EXPECT_EQ(res.width, 0.0f);  // the pen stays at (2, 3)
    EXPECT_EQ(r.draw_list->vertex_len, 0);
    fini_font_library(r.font_library);  // while the local back end is alive
    // `no_textures` dies with this scope, so the renderer must not keep pointing at it.
    r.backend = &counting_backend;
}

}  // namespace
}  // namespace qui_test
