/*
 * Turns runes and glyph indices into cached glyphs whose bitmaps are packed into atlases shared by
 * the library's fonts. A rune is looked up in the font's cache, then resolved to an index by
 * FreeType, through the fallback fonts if the face lacks it. The index path renders the glyph,
 * asks for a shelf, copies the pixels and stores the glyph under both keys. Only the atlas's
 * memory copy changes here; the dirty flag tells the text drawing to upload it.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <new>

#include "core/log.h"
#include "qui/renderer/backend.h"
#include "qui/renderer/font.h"
#include "qui/renderer/renderer.h"

namespace qui::renderer {

namespace {

// FreeType 26.6 fixed point to f32; the arithmetic shift keeps negative values exact.
f32 from_26_6(FT_Pos v) { return f32(v & 63) / 64.0f + f32(v >> 6); }

// FreeType returns index 0 for a rune the face does not map, so zero here means "not in this
// face".
bool has_face_rune(FT_Face face, u32 rune, FT_UInt* index) {
    *index = FT_Get_Char_Index(face, rune);
    return *index != 0;
}

// Stores the glyph's coverage in alpha over white. Nothing is clipped here, so the caller must
// have checked that the bitmap's columns fit to the right of `x0`.
void copy_glyph_to_bitmap(Font_Atlas& atlas, const FT_Bitmap& bitmap, i32 x0, i32 y0) {
    u8* pixels = const_cast<u8*>(atlas.bitmap.data.data());
    const i64 stride = i64(atlas.bitmap.width) * 4;
    const i64 pitch = bitmap.pitch < 0 ? -i64(bitmap.pitch) : i64(bitmap.pitch);
    for (u32 y = 0; y < bitmap.rows; ++y) {
        const u8* src = bitmap.buffer + i64(y) * pitch;
        u8* row = pixels + (i64(y0) + y) * stride;
        for (u32 x = 0; x < bitmap.width; ++x) {
            u8* dst = row + (i64(x0) + x) * 4;
            u8 a;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // MONO rows pack eight pixels to a byte with the leftmost in the top bit: x = 10
                // reads byte 1 and shifts it right by 7 - 2 = 5.
                a = (src[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                a = src[x];
            } else {
                return;  // other pixel modes draw transparent
            }
            dst[0] = dst[1] = dst[2] = 255;
            dst[3] = a;
        }
    }
}

// At the default 4096 x 4096 the pixels take 67,108,864 bytes. If they cannot be allocated the
// record is released again, so the library's list holds no atlas without pixels.
Font_Atlas* create_atlas(Font_Library& lib) {
    void* mem = core::mem_alloc(sizeof(Font_Atlas), alignof(Font_Atlas), lib.font_allocator);
    if (!mem) return nullptr;
    Font_Atlas* atlas = new (mem) Font_Atlas{};
    atlas->library = &lib;
    const usize bytes = usize(lib.atlas_width) * usize(lib.atlas_height) * 4;
    u8* pixels = static_cast<u8*>(core::mem_alloc(bytes, 16, lib.font_allocator));
    if (!pixels) {
        atlas->~Font_Atlas();
        core::mem_free(atlas, lib.font_allocator);
        return nullptr;
    }
    atlas->bitmap = Image{i32(lib.atlas_width), i32(lib.atlas_height), Channel_Kind::RGBA,
                          std::span<const u8>(pixels, bytes)};
    const Renderer* r = lib.renderer;
    // Without a back end that can create textures the atlas still packs glyphs, but its texture
    // stays nil and `add_text` skips those glyphs.
    if (r && r->backend && r->backend->texture_create)
        atlas->texture = r->backend->texture_create(r->ctx, Texture_Filter::LINEAR, Texture_Wrap::CLAMP, "",
                                                    atlas->bitmap)
                             .texture;
    lib.atlases.push_back(atlas);
    return atlas;
}

// Empty glyphs pass through here too, which keeps a failed load from being tried again. A glyph
// whose rune is unknown is entered under rune 0, a key `find_or_create_glyph` does not look up.
Glyph_Data* store_glyph(Font& font, Glyph_Data* glyph) {
    font.glyph_lookup_by_rune[glyph->char_] = glyph;
    font.glyph_lookup_by_id[glyph->glyph_id] = glyph;
    font.glyphs.push_back(glyph);
    return glyph;
}

}  // namespace

// Takes the first shelf that is tall enough and has `w` columns left, not the tightest one. Nil
// means that too few rows remain below the last shelf or that the new shelf could not be
// allocated.
Font_Line* find_line_in_atlas(Font_Atlas& atlas, i32 w, i32 h) {
    for (Font_Line* line : atlas.lines) {
        if (line->height >= h && atlas.bitmap.width - line->x >= w) return line;
    }
    const i32 remaining = atlas.bitmap.height - atlas.line_cursor_y;
    if (remaining < h) return nullptr;
    Font_Library* lib = atlas.library;
    void* mem = core::mem_alloc(sizeof(Font_Line), alignof(Font_Line), lib->font_allocator);
    if (!mem) return nullptr;
    Font_Line* line = new (mem) Font_Line{};
    line->atlas = &atlas;
    line->x = 0;
    line->y = atlas.line_cursor_y;
    // A tenth of extra height lets slightly taller glyphs share the shelf: h = 20 opens 22 rows,
    // while h below 10 gains none through the integer division. The rows left in the atlas cap it.
    line->height = std::min(h * 11 / 10, remaining);
    atlas.lines.push_back(line);
    // One blank row separates shelves, so linear filtering at a glyph's edge does not blend in the
    // shelf below: 22 rows opened at y = 0 put the next shelf at 23.
    atlas.line_cursor_y = i16(atlas.line_cursor_y + line->height + 1);
    return line;
}

// Existing atlases are tried in order of creation, so room left in an old shelf is used before
// another atlas is allocated.
Font_Line* get_font_line(Font_Library& lib, i32 w, i32 h) {
    for (Font_Atlas* atlas : lib.atlases) {
        if (Font_Line* line = find_line_in_atlas(*atlas, w, h)) return line;
    }
    Font_Atlas* atlas = create_atlas(lib);
    return atlas ? find_line_in_atlas(*atlas, w, h) : nullptr;
}

// A cached index returns its glyph as first created, whatever rune is passed now. Nil comes back
// only when the glyph record cannot be allocated.
Glyph_Data* find_or_create_glyph_from_index(Font& font, u16 index, u32 rune) {
    if (auto it = font.glyph_lookup_by_id.find(index); it != font.glyph_lookup_by_id.end()) return it->second;
    FT_Face face = font.ft_face;
    Font_Library& lib = *font.library;
    select_font_size(font);  // the face may be shared with another size

    // Ligature glyphs arrive without a rune. The face's character map is walked for the first code
    // that leads to this index; `gi` turns 0 at the end of the map, which leaves the rune at 0.
    if (rune == 0) {
        FT_UInt gi = 0;
        FT_ULong code = FT_Get_First_Char(face, &gi);
        while (gi != 0) {
            if (gi == index) {
                rune = u32(code);
                break;
            }
            code = FT_Get_Next_Char(face, code, &gi);
        }
    }

    Glyph_Data* glyph = static_cast<Glyph_Data*>(core::mem_alloc(sizeof(Glyph_Data), alignof(Glyph_Data), lib.font_allocator));
    if (!glyph) return nullptr;
    new (glyph) Glyph_Data{};
    glyph->char_ = rune;
    glyph->glyph_id = index;

    // A glyph FreeType cannot load or render stays empty: no bitmap and no atlas, so it is never drawn;
    // its advance comes from the first load when that succeeded.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return store_glyph(font, glyph);
    // The rendering load below overwrites the face's single glyph slot. Reading these two values
    // first lets a glyph that loads but does not render still count in measured widths.
    glyph->horizontal_advance = from_26_6(face->glyph->metrics.horiAdvance);
    glyph->horizontal_bearing = from_26_6(face->glyph->metrics.horiBearingX);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_COLOR) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_BITMAP || (face->glyph->bitmap.rows > 0 && !face->glyph->bitmap.buffer))
        return store_glyph(font, glyph);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const f32 width = from_26_6(face->glyph->metrics.width);
    const f32 height = from_26_6(face->glyph->metrics.height);
    const f32 ascent = from_26_6(face->glyph->metrics.horiBearingY);

    // A bitmap larger than an atlas, or one no new atlas can take, becomes an empty glyph (logged once:
    // the empty glyph is cached like any other).
    if (i64(bitmap.width) > lib.atlas_width) {
        core::log_error("Font atlas width too small {} <= {}", bitmap.width, lib.atlas_width);
        return store_glyph(font, glyph);
    }
    if (i64(bitmap.rows) > lib.atlas_height) {
        core::log_error("Font atlas height too small {} <= {}", bitmap.rows, lib.atlas_height);
        return store_glyph(font, glyph);
    }
    Font_Line* line = get_font_line(lib, i32(bitmap.width), i32(bitmap.rows));
    if (!line) {
        core::log_error("nil font_line!!!! {} {} {} {}", face->family_name ? face->family_name : "",
                        face->style_name ? face->style_name : "", bitmap.width, bitmap.rows);
        return store_glyph(font, glyph);
    }
    Font_Atlas& atlas = *line->atlas;
    const f32 W = f32(atlas.bitmap.width), H = f32(atlas.bitmap.height);
    glyph->width = width;
    glyph->height = height;
    glyph->horizontal_ascent = ascent;
    glyph->x0 = f32(line->x);
    glyph->y0 = f32(line->y);
    glyph->atlas = &atlas;
    glyph->uv0 = {glyph->x0 / W, glyph->y0 / H};
    // The far corner comes from the metrics size, as the drawn rectangle does: x0 = 1024 and width
    // 16 in a 4096-wide atlas give u from 0.25 to 0.25390625.
    glyph->uv1 = {(glyph->x0 + width) / W, (glyph->y0 + height) / H};
    // A shelf is opened without testing the width; a bitmap wider than what is left of it is cut at the
    // atlas edge rather than written past it.
    if (line->x + i64(bitmap.width) <= atlas.bitmap.width) copy_glyph_to_bitmap(atlas, bitmap, line->x, line->y);
    // Leaves one blank column between neighbours. After a glyph that ends at the atlas edge, `x`
    // lies past the width, and the shelf then rejects even a bitmap of width 0.
    line->x = i16(line->x + i32(bitmap.width) + 1);
    atlas.dirty = true;
    return store_glyph(font, glyph);
}

// A glyph found through a fallback is stored in the fallback font, not in this one. Asking for the
// same rune again therefore repeats the face lookups and then hits the fallback's cache by index.
Glyph_Data* find_or_create_glyph(Font& font, u32 rune) {
    if (rune >= 1) {
        if (auto it = font.glyph_lookup_by_rune.find(rune); it != font.glyph_lookup_by_rune.end()) return it->second;
    }
    select_font_size(font);
    FT_UInt index = 0;
    if (rune >= 1) index = FT_Get_Char_Index(font.ft_face, rune);
    Font* chosen = &font;
    // The first entry whose range holds the rune and whose face maps it wins; a range alone is not
    // enough. If none does, index 0 of the original font is used.
    if (index == 0 && rune >= 1 && !font.fallback_ranges.empty()) {
        for (const Font_Fallback_Ranges& entry : font.fallback_ranges) {
            if (entry.font == &font || !entry.font) continue;
            bool found = false;
            for (const auto& range : entry.ranges) {
                if (rune < range[0] || rune > range[1]) continue;
                select_font_size(*entry.font);
                FT_UInt i = 0;
                if (has_face_rune(entry.font->ft_face, rune, &i)) {
                    index = i;
                    chosen = entry.font;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    return find_or_create_glyph_from_index(*chosen, u16(index), rune);
}

}  // namespace qui::renderer
