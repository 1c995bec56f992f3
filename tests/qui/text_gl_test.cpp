// Text drawn through add_text on the "gl" back end against FreeType bitmaps rendered in the test: glyph
// quads sit on whole pixels, so every pixel is the bitmap's coverage times the colour (±2 levels).
#include <cmath>
#include <vector>

#include "font_fixture.h"
#include "qui/renderer/font_files.h"
#include "ui_gl_fixture.h"

namespace qui_test {
namespace {

using Gl_Text = Ui_Gl_Test;

// Composites the text's glyphs over black the way the blend stage does, from an independent face.
std::vector<float> expected_text(const Reference_Face& face, std::string_view text, Color color, int x, int y) {
    // Three floats a pixel, row by row from the top. The values stay fractional, so the
    // expectation is rounded only once, in the comparison.
    std::vector<float> rgb(size_t(CANVAS) * CANVAS * 3, 0.0f);
    float pen = float(x);
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte counts as one rune, which holds for ASCII text only. The cast keeps a negative
        // char from turning into a huge code point.
        const u32 rune = u8(text[i]);
        EXPECT_EQ(FT_Load_Char(face.face(), rune, FT_LOAD_RENDER), 0);
        const FT_GlyphSlot g = face.face()->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // Only the drawn position is rounded; the pen keeps its fraction. From 10.4 an advance of
        // 7.3 leads to 17.7 and column 18, where a pen rounded at each glyph would give 17.
        const int left = int(std::lround(pen)) + g->bitmap_left;
        // y is the baseline, and bitmap_top counts upwards from it to the bitmap's first row.
        const int top = y - g->bitmap_top;
        for (int row = 0; row < int(bm.rows); ++row) {
            for (int col = 0; col < int(bm.width); ++col) {
                const int px = left + col, py = top + row;
                if (px < 0 || py < 0 || px >= CANVAS || py >= CANVAS) continue;
                // Rows are pitch bytes apart, which can be more than the width.
                const float a = bm.buffer[row * bm.pitch + col] / 255.0f;
                float* d = &rgb[(size_t(py) * CANVAS + size_t(px)) * 3];
                // Blending matters where glyph boxes overlap: half coverage of 200 gives 100, and
                // a second half coverage gives 150, not 200.
                d[0] = color.r * a + d[0] * (1 - a);
                d[1] = color.g * a + d[1] * (1 - a);
                d[2] = color.b * a + d[2] * (1 - a);
            }
        }
        pen += face.advance(rune);
        if (i + 1 < text.size()) pen += face.kerning_x(rune, u8(text[i + 1]));
    }
    return rgb;
}

TEST_F(Gl_Text, GlyphPixelsAreBitmapCoverageTimesColour) {
    struct Case {
        int size;
        const char* text;
        Color color;
    };
    for (const Case& k : {Case{12, "Relvyn 42", Color{255, 200, 100, 255}}, Case{14, "Tile 7x", Color{120, 255, 255, 255}}}) {
        SCOPED_TRACE(k.size);
        Font* font = font_init(r(), "fonts", "Roboto-Medium.ttf", k.size, embedded_font_file("Roboto-Medium.ttf"));
        ASSERT_NE(font, nullptr);
        Reference_Face face("Roboto-Medium.ttf", k.size);
        ASSERT_TRUE(face.ok());
        const int x = 3, y = 40;
        test_support::Rgba_Image img = frame("text_" + std::to_string(k.size), [&] {
            add_text(r(), *font, k.text, k.color, {float(x), float(y)});
        });
        const std::vector<float> want = expected_text(face, k.text, k.color, x, y);
        int bad = 0, lit = 0;
        for (int py = 0; py < CANVAS; ++py) {
            for (int px = 0; px < CANVAS; ++px) {
                const std::array<int, 4> got = img.at(px, py);
                const float* e = &want[(size_t(py) * CANVAS + size_t(px)) * 3];
                // Counted from the expected picture by its red channel, which both colours have.
                // With no bad pixels, enough lit ones prove that the match is not between two
                // black pictures.
                if (e[0] > 0) ++lit;
                for (int c = 0; c < 3; ++c) {
                    if (std::abs(got[size_t(c)] - int(std::lround(e[c]))) > 2) {
                        // Six pixels at most are reported. The break below leaves the channel
                        // loop, so a pixel wrong in several channels counts once.
                        if (++bad <= 6)
                            ADD_FAILURE() << "pixel (" << px << ", " << py << ") channel " << c << ": got "
                                          << got[size_t(c)] << ", expected " << e[c];
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(bad, 0);
        EXPECT_GT(lit, 50) << "the text is drawn";
    }
}

}  // namespace
}  // namespace qui_test
