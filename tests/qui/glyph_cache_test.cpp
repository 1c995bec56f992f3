// The glyph cache: shelf packing in small atlases, further atlases, glyph sharing, and whole uploads of
// changed atlases by the text writer.
#include "font_fixture.h"
#include "support/draw_list_decoder.h"

namespace qui_test {
namespace {

struct Shelf {
    i32 w, h;
    i32 atlas;  // index in the library's atlases
    i16 x, y;   // where the bitmap goes
    i32 line_height;
};

TEST_F(Font_Test, ShelvesAreFirstFitAndUpToATenthTaller) {
    Font_Library& lib = r.font_library;
    lib.atlas_width = 64;
    lib.atlas_height = 64;
    // Each request in order, with where it lands (x before the line advances by w + 1).
    const Shelf steps[] = {
        {0, 0, 0, 0, 0, 0},      // empty bitmap: a shelf of height 0 at row 0, cursor to row 1
        {0, 0, 0, 1, 0, 0},      // later empty bitmaps share it
        {20, 20, 0, 0, 1, 22},   // 20 high: a 22-row shelf at row 1, cursor to 24
        {10, 22, 0, 21, 1, 22},  // 22 high fits it
        {10, 23, 0, 0, 24, 25},  // 23 high: a new shelf below (row 24), cursor to 50
        {40, 5, 0, 11, 24, 25},  // short and wide: the 22-row shelf has 32 columns left, the 25-row one 53
        {40, 5, 0, 0, 50, 5},    // wider than what is left on every shelf: a new one (5 * 11 / 10 = 5)
        {26, 26, 1, 0, 0, 28},   // taller than every shelf and than the 8 rows left: a second atlas
        {4, 5, 0, 32, 1, 22},    // the first atlas still takes what fits
        {60, 34, 1, 0, 29, 35},  // a new shelf is capped by the rows left (34 * 11 / 10 = 37 > 35)
    };
    for (usize i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        Font_Line* line = get_font_line(lib, steps[i].w, steps[i].h);
        ASSERT_NE(line, nullptr);
        ASSERT_GT(lib.atlases.size(), usize(steps[i].atlas));
        EXPECT_EQ(line->atlas, lib.atlases[usize(steps[i].atlas)]);
        EXPECT_EQ(line->x, steps[i].x);
        EXPECT_EQ(line->y, steps[i].y);
        EXPECT_EQ(line->height, steps[i].line_height);
        line->x = i16(line->x + steps[i].w + 1);  // what glyph creation does after copying
    }
    ASSERT_EQ(lib.atlases.size(), 2u);
    EXPECT_EQ(lib.atlases[0]->line_cursor_y, 56);
    EXPECT_EQ(lib.atlases[0]->lines.size(), 4u);
    EXPECT_EQ(texture_calls.created, 2);
    EXPECT_EQ(lib.atlases[1]->bitmap.width, 64);
    EXPECT_EQ(lib.atlases[1]->bitmap.height, 64);
    EXPECT_EQ(lib.atlases[1]->bitmap.channels, Channel_Kind::RGBA);
    // Nothing taller than an atlas fits anywhere.
    EXPECT_EQ(find_line_in_atlas(*lib.atlases[1], 1, 65), nullptr);
}

TEST_F(Font_Test, GlyphsArePlacedInTheAtlasWithTheirMetrics) {
    Reference_Face ref("Roboto-Medium.ttf", 18);
    Font* font = load("Roboto-Medium.ttf", 18);
    ASSERT_NE(font, nullptr);
    Glyph_Data* g = find_or_create_glyph(*font, 0x416);  // Cyrillic Zhe: created on first use
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(find_or_create_glyph(*font, 0x416), g);
    EXPECT_EQ(g->char_, 0x416u);
    EXPECT_EQ(g->glyph_id, ref.index(0x416));
    FT_Load_Char(ref.face(), 0x416, FT_LOAD_DEFAULT);
    EXPECT_EQ(g->horizontal_advance, Reference_Face::fixed(ref.face()->glyph->metrics.horiAdvance));
    EXPECT_EQ(g->horizontal_bearing, Reference_Face::fixed(ref.face()->glyph->metrics.horiBearingX));
    FT_Load_Char(ref.face(), 0x416, FT_LOAD_RENDER | FT_LOAD_COLOR);
    const FT_GlyphSlot slot = ref.face()->glyph;
    EXPECT_EQ(g->width, Reference_Face::fixed(slot->metrics.width));
    EXPECT_EQ(g->height, Reference_Face::fixed(slot->metrics.height));
    EXPECT_EQ(g->horizontal_ascent, Reference_Face::fixed(slot->metrics.horiBearingY));
    // uv from the metrics size, not the bitmap's.
    ASSERT_NE(g->atlas, nullptr);
    const f32 W = f32(g->atlas->bitmap.width), H = f32(g->atlas->bitmap.height);
    EXPECT_EQ(g->uv0[0], g->x0 / W);
    EXPECT_EQ(g->uv0[1], g->y0 / H);
    EXPECT_EQ(g->uv1[0], (g->x0 + g->width) / W);
    EXPECT_EQ(g->uv1[1], (g->y0 + g->height) / H);
    // The coverage is copied as white with the bitmap's grey as alpha, at (x0, y0).
    const u8* px = g->atlas->bitmap.data.data();
    const FT_Bitmap& bm = slot->bitmap;
    ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_GRAY);
    int compared = 0;
    for (u32 y = 0; y < bm.rows; ++y) {
        for (u32 x = 0; x < bm.width; ++x) {
            const u8* p = px + ((i64(g->y0) + y) * g->atlas->bitmap.width + i64(g->x0) + x) * 4;
            const u8 a = bm.buffer[y * u32(bm.pitch) + x];
            EXPECT_EQ(p[3], a);
            if (a) {
                EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 50);
    // The column after the glyph stays empty.
    for (u32 y = 0; y < bm.rows; ++y)
        EXPECT_EQ(px[((i64(g->y0) + y) * g->atlas->bitmap.width + i64(g->x0) + bm.width) * 4 + 3], 0);
    EXPECT_TRUE(g->atlas->dirty);
}

TEST_F(Font_Test, MissingRunesShareGlyphZeroAndRunesShareTheirGlyph) {
    Font* font = load("Roboto-Medium.ttf", 12);
    ASSERT_NE(font, nullptr);
    Glyph_Data* first = find_or_create_glyph(*font, 0x4E00);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->glyph_id, 0);
    EXPECT_EQ(first->char_, 0x4E00u);
    Glyph_Data* second = find_or_create_glyph(*font, 0x4E01);
    EXPECT_EQ(second, first);
    EXPECT_EQ(font->glyph_lookup_by_rune.count(0x4E00), 1u);
    EXPECT_EQ(font->glyph_lookup_by_rune.count(0x4E01), 0u);
    EXPECT_EQ(first->char_, 0x4E00u);

    // Two runes the face maps to one glyph index (found by walking its character map).
    FT_Face face = font->ft_face;
    std::map<FT_UInt, FT_ULong> first_code;
    u32 a = 0, b = 0;
    FT_UInt gi = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &gi); gi != 0; code = FT_Get_Next_Char(face, code, &gi)) {
        auto [it, fresh] = first_code.emplace(gi, code);
        if (!fresh && !font->glyph_lookup_by_id.count(u16(gi))) {
            a = u32(it->second);
            b = u32(code);
            break;
        }
    }
    ASSERT_NE(b, 0u) << "the face maps no two runes to one glyph";
    Glyph_Data* ga = find_or_create_glyph(*font, b);  // the later rune first: it becomes the glyph's rune
    Glyph_Data* gb = find_or_create_glyph(*font, a);
    EXPECT_EQ(ga, gb);
    EXPECT_EQ(ga->char_, b);

    // An index looked up without a rune takes the first rune of the character map that maps to it.
    const u16 x_index = u16(FT_Get_Char_Index(face, 0x436));
    Glyph_Data* by_index = find_or_create_glyph_from_index(*font, x_index, 0);
    EXPECT_EQ(by_index->char_, 0x436u);
    EXPECT_EQ(font->glyph_lookup_by_rune.at(0x436), by_index);
}

TEST_F(Font_Test, FallbackGlyphsAreCachedInTheFallbackFontOnly) {
    Font* font = load("RobotoMono-Medium.ttf", 12);
    Font* fallback = load("Roboto-Medium.ttf", 12);
    ASSERT_TRUE(font && fallback);
    // The first rune above U+00FF that the second face has and the first lacks.
    u32 rune = 0;
    FT_UInt gi = 0;
    for (FT_ULong code = FT_Get_First_Char(fallback->ft_face, &gi); gi != 0;
         code = FT_Get_Next_Char(fallback->ft_face, code, &gi)) {
        if (code > 0xFF && FT_Get_Char_Index(font->ft_face, code) == 0) {
            rune = u32(code);
            break;
        }
    }
    ASSERT_NE(rune, 0u);
    const std::array<u32, 2> ranges[] = {{0x100, 0x10FFFF}};
    font->fallback_ranges.push_back({ranges, font});  // entries naming the font itself are skipped
    font->fallback_ranges.push_back({ranges, fallback});
    Glyph_Data* g = find_or_create_glyph(*font, rune);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->glyph_id, FT_Get_Char_Index(fallback->ft_face, rune));
    EXPECT_EQ(fallback->glyph_lookup_by_rune.at(rune), g);
    EXPECT_EQ(font->glyph_lookup_by_rune.count(rune), 0u);
    EXPECT_EQ(find_or_create_glyph(*font, rune), g);
}

TEST_F(Font_Test, TextWriterUploadsAChangedAtlasWholeOnceAndDrawsOneQuadPerGlyph) {
    Reference_Face ref("Roboto-Medium.ttf", 14);
    Font* font = load("Roboto-Medium.ttf", 14);
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(r.font_library.atlases.empty());
    const Color c{10, 20, 30, 255};
    const Text_Result res = add_text(r, *font, "Hi!", c, {10.5f, 20.5f});
    // Every atlas drawn from was uploaded once.
    int uploads = 0;
    for (auto& [t, n] : texture_calls.updates) {
        uploads += n;
        EXPECT_EQ(n, 1);
    }
    EXPECT_GE(uploads, 1);
    for (Font_Atlas* a : r.font_library.atlases) {
        const bool drawn_from = texture_calls.updates.count(reinterpret_cast<uintptr_t>(a->texture)) > 0;
        EXPECT_EQ(a->dirty, !drawn_from);
    }
    // The pen starts at (11, 21): rounded half away from zero.
    EXPECT_NEAR(res.width, 11 + ref.width("Hi!") - 10.5f, 1e-3);
    EXPECT_EQ(res.y, 21.0f);
    auto frame = test_support::decode_draw_list(*r.draw_list, test_support::Words::Recorded);
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(frame.primitives.size(), 3u);
    f32 pen = 11;
    const char* text = "Hi!";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& p = frame.primitives[usize(i)];
        Glyph_Data* g = font->glyph_lookup_by_rune.at(u32(text[i]));
        EXPECT_EQ(p.kind, Prim_Kind::Rect_Textured);
        EXPECT_EQ(p.color, c);
        EXPECT_NEAR(p.x, pen + g->horizontal_bearing, 1e-4);
        EXPECT_EQ(p.y, 21 - g->horizontal_ascent);
        EXPECT_EQ(p.w, g->width);
        EXPECT_EQ(p.h, g->height);
        EXPECT_EQ(p.uv0_x, g->uv0[0]);
        EXPECT_EQ(p.uv1_y, g->uv1[1]);
        EXPECT_EQ(p.texture, 2u);  // the first texture referenced in the frame
        pen += g->horizontal_advance + (i < 2 ? ref.kerning_x(u8(text[i]), u8(text[i + 1])) : 0);
    }
    // Negative positions round away from zero too.
    EXPECT_EQ(add_text(r, *font, "x", c, {-3.5f, -2.5f}).y, -3.0f);

    // Drawing again uploads nothing; a new glyph marks its atlas, which the next draw uploads once.
    const auto before = texture_calls.updates;
    add_text(r, *font, "Hi!", c, {0, 0});
    EXPECT_EQ(texture_calls.updates, before);
    add_text(r, *font, "\xD0\x96\xD0\x96\xD0\x96", c, {0, 40});  // three Zhe: one new glyph
    int more = 0;
    for (auto& [t, n] : texture_calls.updates) more += n;
    EXPECT_EQ(more, uploads + 1);
    EXPECT_EQ(add_text(r, *font, "", c, {1, 1}).width, 0.0f);
}

TEST_F(Font_Test, GlyphsOfAnAtlasTooSmallAreSkippedWithoutMovingThePen) {
    // An atlas narrower than 2 pixels draws nothing; the pen does not move for its glyphs.
    r.font_library.atlas_width = 1;
    r.font_library.atlas_height = 64;
    Log_Capture log;
    Font* font = load("Roboto-Medium.ttf", 12);
    ASSERT_NE(font, nullptr);
    const Text_Result res = add_text(r, *font, "  ", Color{1, 1, 1, 255}, {4, 4});
    // Letters are wider than the atlas: empty glyphs, an error each, never drawn.
    Glyph_Data* m = find_or_create_glyph(*font, 'M');
    EXPECT_EQ(m->atlas, nullptr);
    EXPECT_EQ(res.width, 0.0f);
    EXPECT_EQ(r.draw_list->vertex_len, 0);
    bool logged = false;
    for (const std::string& e : log.lines) logged = logged || e.rfind("Font atlas width too small", 0) == 0;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace qui_test
