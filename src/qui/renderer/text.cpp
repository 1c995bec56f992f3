/*
 * Converts UTF-8 text to glyph runs, measures them and draws them as textured rectangles.
 * Conversion leaves the run in the font's `temp_glyphs`, taking Latin text from the companion font
 * where one is set and forming ligatures as companion glyphs are merged in. Measuring, finding a
 * position and drawing start with that conversion, then select the font's size again, because
 * creating glyphs can leave a shared face at another size and kerning depends on it.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>

#include "core/context.h"
#include "qui/common/utf8.h"
#include "qui/renderer/backend.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/renderer/renderer.h"

namespace qui::renderer {

namespace {

// The low six bits are the fraction and the shift rounds down, so negative values add up: -32
// gives 32 / 64 = 0.5 plus -1, which is -0.5.
f32 from_26_6(FT_Pos v) { return f32(v & 63) / 64.0f + f32(v >> 6); }

bool is_ascii_letter_or_digit(u32 r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9'); }

// The position of `glyph` in the coverage, or -1.
i64 coverage_index(const Font_Coverage_Table& c, u16 glyph) {
    if (c.format == Font_Coverage_Format::Format1) {
        for (usize i = 0; i < c.glyphs.size(); ++i)
            if (c.glyphs[i] == glyph) return i64(i);
        return -1;
    }
    // A range numbers its glyphs onward from its start index: with 40..50 starting at 7, glyph 43
    // has index 43 - 40 + 7 = 10.
    for (const Font_Range& r : c.range_records)
        if (r.start <= glyph && glyph <= r.end) return i64(glyph) - r.start + r.start_coverage_index;
    return -1;
}

// The sum of the advances of the run's glyphs plus the kerning between neighbours; the caller has converted
// the text and selected the size.
f32 run_width(const Font& font) {
    f32 sum = 0;
    const std::vector<Glyph_Data*>& glyphs = font.temp_glyphs;
    for (usize k = 0; k < glyphs.size(); ++k) {
        if (!glyphs[k]) continue;
        sum += glyphs[k]->horizontal_advance;
        // The neighbour is the entry directly before, so a glyph that follows a nil entry gets no
        // kerning.
        if (k > 0) sum += get_kerning(font, glyphs[k - 1], glyphs[k])[0];
    }
    return sum;
}

}  // namespace

// Rewrites the run in place. Lookups, subtables and ligatures are tried in stored order and the
// first match wins, so an earlier short ligature beats a later longer one.
void do_ligature_substitution(Font& companion, std::vector<Glyph_Data*>& list) {
    const Font_Feature* feature = companion.feature_ligatures;
    if (!feature) return;
    for (usize i = 0; i < list.size(); ++i) {
        if (i + 1 >= list.size() || !list[i]) continue;
        const u16 first = list[i]->glyph_id;
        bool substituted = false;
        for (const Font_Lookup_Table& lookup : feature->lookup_tables) {
            for (const Font_Lookup_Subtable& sub : lookup.subtables) {
                if (sub.variant != Font_Subtable_Variant::Sequence_Ligature_Sets || !sub.coverage_table) continue;
                const i64 k = coverage_index(*sub.coverage_table, first);
                if (k < 0 || k >= i64(sub.sets.size())) continue;
                for (const Font_Ligature_Table& lig : sub.sets[usize(k)].ligatures) {
                    const usize n = lig.components.size();
                    // All n components must lie inside the run: at i = 2 with n = 2 the run needs
                    // at least five entries.
                    if (i + n >= list.size()) continue;
                    bool match = true;
                    for (usize c = 0; c < n && match; ++c)
                        match = list[i + 1 + c] && list[i + 1 + c]->glyph_id == lig.components[c];
                    if (!match) continue;
                    Glyph_Data* g = find_or_create_glyph_from_index(companion, lig.glyph_id_to_substitute, 0);
                    // The ligature takes over the first glyph's rune, which the Latin test in
                    // `add_text` reads. This writes to the cached glyph, not to a copy.
                    if (g) g->char_ = list[i]->char_;
                    list[i] = g;
                    // Drops the matched components: a ligature for f, f, i has two, so the run
                    // shrinks by two. The outer loop then moves past the new glyph, which is not
                    // matched again as the start of another ligature.
                    list.erase(list.begin() + i64(i) + 1, list.begin() + i64(i + 1 + n));
                    substituted = true;
                    break;
                }
                if (substituted) break;
            }
            if (substituted) break;
        }
    }
}

// Each companion stretch gets its ligatures before it is appended, so none can join glyphs across
// a change of font. Clearing the companion's run marks that no stretch is pending.
void accumulate_glyphs_to_font(Font& font) {
    Font* companion = font.latin_font;
    if (!companion || companion->temp_glyphs.empty()) return;
    do_ligature_substitution(*companion, companion->temp_glyphs);
    font.temp_glyphs.insert(font.temp_glyphs.end(), companion->temp_glyphs.begin(), companion->temp_glyphs.end());
    companion->temp_glyphs.clear();
}

void convert_to_temp_glyphs(Font& font, std::string_view text) {
    font.glyph_conversion_failed = false;
    font.temp_glyphs.clear();
    font.temp_glyphs.reserve(text.size());
    Font* companion = font.latin_font;
    if (companion) {
        companion->temp_glyphs.clear();
        companion->temp_glyphs.reserve(text.size());
    }
    if (text.empty()) return;
    font.temp_glyphs_width_in_pixels = 0;
    bool all_latin = true;

    usize at = 0;
    while (at < text.size()) {
        const common::Decoded_Rune d = common::decode_rune(text.substr(at));
        at += usize(d.size);
        const u32 r = d.rune;
        if (r == 0) continue;
        if (companion && font.use_other_font_for_latin_always && is_latin(r)) {
            const bool pending = !companion->temp_glyphs.empty();
            bool to_companion = false;
            // A stretch opens only on an ASCII letter, digit or quote; once open it takes other
            // Latin runes too, and a space only if the next rune is Latin. In "ab, " followed by
            // U+4E2D, the comma goes to the companion and the space to the main font.
            if (!pending) {
                to_companion = is_ascii_letter_or_digit(r) || r == '\'' || r == '"';
            } else if (r != ' ') {
                to_companion = true;
            } else {
                const common::Decoded_Rune next = common::decode_rune(text.substr(at));
                to_companion = next.size > 0 && is_latin(next.rune);
            }
            if (to_companion) {
                Glyph_Data* g = find_or_create_glyph(*companion, r);
                companion->temp_glyphs.push_back(g);
                if (g) companion->temp_glyphs_width_in_pixels += g->horizontal_advance;
                if (g && g->glyph_id == 0) companion->glyph_conversion_failed = true;
                continue;
            }
        }
        // The pending stretch must be appended before this glyph, or the run would lose the order
        // of the text.
        if (companion) accumulate_glyphs_to_font(font);
        Glyph_Data* g = find_or_create_glyph(font, r);
        font.temp_glyphs.push_back(g);
        if (g) font.temp_glyphs_width_in_pixels += g->horizontal_advance;
        if (g && g->glyph_id == 0) font.glyph_conversion_failed = true;
        if (!is_latin(r)) all_latin = false;
    }

    if (!companion) return;
    // Without the always-use flag the loop above used the main font throughout. Text that proves
    // wholly Latin is converted again with the companion, and the main font's glyphs are dropped.
    if (all_latin && !font.use_other_font_for_latin_always) {
        convert_to_temp_glyphs(*companion, text);
        font.temp_glyphs.clear();
    }
    // Brings in the run just converted by the companion, or a stretch that was still open when the
    // text ended.
    accumulate_glyphs_to_font(font);
}

// Looks both indices up in this font's face at its currently selected size, so callers select the
// size first. A nil glyph, a face without kerning or a FreeType error gives zero.
std::array<f32, 2> get_kerning(const Font& font, const Glyph_Data* a, const Glyph_Data* b) {
    if (!a || !b || !FT_HAS_KERNING(font.ft_face)) return {0, 0};
    FT_Vector v{};
    if (FT_Get_Kerning(font.ft_face, a->glyph_id, b->glyph_id, FT_KERNING_DEFAULT, &v) != 0) return {0, 0};
    return {from_26_6(v.x), from_26_6(v.y)};
}

f32 measure_text(Font& font, std::string_view text) {
    convert_to_temp_glyphs(font, text);
    select_font_size(font);
    return run_width(font);
}

i32 text_width(std::string_view text, Font& font) {
    if (text.find('\n') == std::string_view::npos) return i32(measure_text(font, text));
    f32 widest = 0;
    usize start = 0;
    while (true) {
        const usize end = text.find('\n', start);
        const f32 w = measure_text(font, text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
        if (w > widest) widest = w;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Text with line breaks is as wide as its widest line plus the width of one newline: lines of
    // 30 and 52 with a newline of 5 give 57. The fraction is cut off.
    return i32(widest + measure_text(font, "\n"));
}

// Returns the byte offset that belongs to the glyph boundary nearest to `x`. With three advances
// of 10 and x = 14 the boundaries are 0, 10, 20 and 30; 10 is nearest, so the result is the offset
// after the first codepoint.
i64 string_positions_at_codepoints(Font& font, std::string_view text, f32 x) {
    convert_to_temp_glyphs(font, text);
    select_font_size(font);
    const std::vector<Glyph_Data*>& glyphs = font.temp_glyphs;
    // Positions: 0, then the running sum after each glyph.
    f32* positions = static_cast<f32*>(
        core::mem_alloc((glyphs.size() + 1) * sizeof(f32), alignof(f32), core::context().temp_allocator));
    usize count = 0;
    // If the temporary array cannot be allocated, `count` stays 0 and the function returns offset
    // 0.
    if (positions) {
        positions[count++] = 0;
        f32 sum = 0;
        for (usize k = 0; k < glyphs.size(); ++k) {
            if (!glyphs[k]) continue;
            sum += glyphs[k]->horizontal_advance;
            if (k > 0) sum += get_kerning(font, glyphs[k - 1], glyphs[k])[0];
            positions[count++] = sum;
        }
    }
    usize j = 0;
    f32 best = std::numeric_limits<f32>::max();
    for (usize i = 0; i < count; ++i) {
        const f32 d = std::fabs(positions[i] - x);
        // The strict comparison keeps the earlier boundary on a tie: x = 15 between 10 and 20
        // chooses 10.
        if (d < best) {
            best = d;
            j = i;
        }
    }
    usize at = 0;
    while (at < text.size()) {
        // `j` counts the codepoints still to be skipped, so multi-byte characters advance the
        // offset by their full size.
        if (j == 0) return i64(at);
        at += usize(common::decode_rune(text.substr(at)).size);
        --j;
    }
    return i64(text.size());
}

// `pos` is the left end of the baseline. The result holds the distance the pen moved from the
// unrounded `pos` and the pen's final y.
Text_Result add_text(Renderer& renderer, Font& font, std::string_view text, Color color, Vec2 pos) {
    // Fully transparent text adds no rectangles but still reports its width.
    if (color.a == 0) return {measure_text(font, text), 0};
    if (text.empty()) return {0, 0};
    convert_to_temp_glyphs(font, text);
    select_font_size(font);
    const Backend* backend = renderer.backend;
    Vec2 pen = {std::round(pos[0]), std::round(pos[1])};
    Texture previous_texture = nullptr;
    Texture_Id texture = 0;
    const std::vector<Glyph_Data*>& glyphs = font.temp_glyphs;
    for (usize k = 0; k < glyphs.size(); ++k) {
        Glyph_Data* g = glyphs[k];
        if (!g || !g->atlas || !g->atlas->texture) continue;
        Font_Atlas& atlas = *g->atlas;
        // The whole run was converted above, so its new glyphs are already in the bitmap. One
        // upload per changed atlas, before the first rectangle that samples it, covers them all.
        if (atlas.dirty) {
            if (backend && backend->texture_update) backend->texture_update(renderer.ctx, atlas.texture, atlas.bitmap);
            atlas.dirty = false;
        }
        // Neighbouring glyphs from one atlas share the id; it is asked for again whenever the
        // atlas changes along the run.
        if (atlas.texture != previous_texture) {
            texture = backend && backend->texture_reference ? backend->texture_reference(renderer.ctx, atlas.texture).id : 0;
            previous_texture = atlas.texture;
        }
        if (atlas.bitmap.width < 2 || atlas.bitmap.height < 2) continue;
        f32 top = pen[1] - g->horizontal_ascent;
        // y grows downwards, so a positive offset lowers Latin glyphs relative to the rest of the
        // run.
        if (font.y_offset_for_latin_characters > 0 && is_latin(g->char_)) top += font.y_offset_for_latin_characters;
        add_rect_textured(renderer, texture, color, {pen[0] + g->horizontal_bearing, top}, {g->width, g->height},
                          g->uv0, g->uv1);
        pen[0] += g->horizontal_advance;
        // Kerning with the next entry is added after the advance, so it shifts that glyph and
        // everything after it.
        if (k + 1 < glyphs.size()) {
            const std::array<f32, 2> kern = get_kerning(font, g, glyphs[k + 1]);
            pen[0] += kern[0];
            pen[1] += kern[1];
        }
    }
    return {pen[0] - pos[0], pen[1]};
}

}  // namespace qui::renderer
