/*
 * Opens fonts through FreeType and turns the GSUB tables of their files into substitution data the
 * renderer can look up. init_font_library has to succeed first, because font_init gives null on an
 * uninitialised library. font_init finds or opens the face, loads the raw GSUB bytes and hands
 * them to read_gsub_features, which copies the feature tables into the font and expands nine known
 * tags through create_font_feature. Malformed table data leads to dropped or empty entries, since
 * reads go through a bounds-checked view. Faces belong to the library and are shared between font
 * sizes; fini_font_library releases them together with the fonts and atlases.
 */
#include "qui/renderer/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <fmt/format.h>

#include <cstdio>
#include <new>

#include "qui/renderer/backend.h"
#include "qui/renderer/renderer.h"

namespace qui::renderer {

namespace {

// ---- Bounded reads of GSUB bytes ---------------------------------------------------------------------

// A view of GSUB bytes whose 16- and 32-bit values are read in host (little-endian) order and byte-swapped
// when the table's version word said so. Every read is checked against the view's length.
struct Reader {
    // Not owned: the storage has to outlive this reader and the ones made from it by `from`.
    std::span<const u8> bytes;
    bool swap = false;

    // Compares by subtraction, so a huge offset or size cannot wrap around. In a 10-byte view,
    // offset 8 with size 2 fits (2 <= 10 - 8), offset 9 does not (2 > 1).
    bool has(usize offset, usize size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }
    bool u16_at(usize offset, u16& out) const {
        if (!has(offset, 2)) return false;
        // Assembled low byte first, so the big-endian bytes 00 04 give 0x0400 here and become
        // 0x0004 when `swap` is set.
        u16 v = u16(bytes[offset] | (bytes[offset + 1] << 8));
        out = swap ? u16((v >> 8) | (v << 8)) : v;
        return true;
    }
    bool u32_at(usize offset, u32& out) const {
        if (!has(offset, 4)) return false;
        u32 v = u32(bytes[offset]) | (u32(bytes[offset + 1]) << 8) | (u32(bytes[offset + 2]) << 16) |
                (u32(bytes[offset + 3]) << 24);
        out = swap ? __builtin_bswap32(v) : v;
        return true;
    }
    // The bytes from `offset` to the end, or nothing when it lies past the end.
    std::optional<Reader> from(usize offset) const {
        // An offset equal to the length is accepted and gives an empty reader, whose first read
        // then fails.
        if (offset > bytes.size()) return std::nullopt;
        return Reader{bytes.subspan(offset), swap};
    }
    // `count` 16-bit values from `offset`; false when they do not all fit.
    bool u16_array(usize offset, usize count, std::vector<u16>& out) const {
        // Checked once for the whole array, which is why the loop can ignore the results of
        // `u16_at`. On failure `out` keeps its old contents.
        if (!has(offset, count * 2)) return false;
        out.resize(count);
        for (usize i = 0; i < count; ++i) u16_at(offset + 2 * i, out[i]);
        return true;
    }
};

// Packs four characters with the first in the highest byte, so "liga" is 0x6C696761. A shorter tag
// is padded with spaces and characters after the fourth are ignored. The packing has to match the
// one read_gsub_features uses for feature records.
constexpr u32 tag_value(std::string_view tag) {
    u32 v = 0;
    for (usize i = 0; i < 4; ++i) v = (v << 8) | (i < tag.size() ? u8(tag[i]) : u8(' '));
    return v;
}

// The offset counts from the start of `r`, the subtable that names the coverage table.
std::optional<Font_Coverage_Table> coverage_at(const Reader& r, usize offset) {
    auto sub = r.from(offset);
    if (!sub) return std::nullopt;
    return read_coverage_table(sub->bytes, r.swap);
}

// The glyph with coverage index k, or nothing.
std::optional<u16> covered_glyph(const Font_Coverage_Table& c, usize k) {
    // In a plain glyph list the coverage index is the position in the list.
    if (c.format == Font_Coverage_Format::Format1) {
        if (k < c.glyphs.size()) return c.glyphs[k];
        return std::nullopt;
    }
    for (const Font_Range& range : c.range_records) {
        // A reversed range covers nothing; skipping it keeps `last` from falling below `first`.
        if (range.end < range.start) continue;
        const i64 first = range.start_coverage_index, last = first + (range.end - range.start);
        // For a range of glyphs 40 to 44 whose first coverage index is 10, `first` is 10 and
        // `last` 14, so k = 12 gives glyph 42.
        if (i64(k) >= first && i64(k) <= last) return u16(range.start + (i64(k) - first));
    }
    return std::nullopt;
}

bool read_ligature_set(const Reader& set, Font_Ligature_Set& out) {
    u16 count = 0;
    // The whole offset array must fit before the loop starts; after that a bad ligature costs just
    // itself, not the set.
    if (!set.u16_at(0, count) || !set.has(2, usize(count) * 2)) return false;
    for (u16 i = 0; i < count; ++i) {
        u16 offset = 0, glyph = 0, components = 0;
        set.u16_at(2 + 2 * usize(i), offset);
        auto lig = set.from(offset);
        if (!lig || !lig->u16_at(0, glyph) || !lig->u16_at(2, components)) continue;
        // It would also make the subtraction below wrap around.
        if (components == 0) continue;  // a ligature of no glyphs is meaningless
        Font_Ligature_Table table;
        table.glyph_id_to_substitute = glyph;
        // The stored count includes the first glyph, which the set's coverage entry already gives.
        // A ligature of three glyphs therefore has count 3 and lists two ids here.
        if (!lig->u16_array(4, usize(components) - 1, table.components)) continue;
        out.ligatures.push_back(std::move(table));
    }
    return true;
}

// Reads one subtable of a lookup of `type`; false drops it.
bool read_subtable(const Reader& sub, u16 type, Font_Lookup_Subtable& out) {
    u16 format = 0, coverage_offset = 0;
    if (type != 1 && type != 2 && type != 4) return true;  // other types stay empty
    if (!sub.u16_at(0, format) || !sub.u16_at(2, coverage_offset)) return false;
    // May be empty when the coverage cannot be read. Types 1 and 2 keep the subtable even so; type
    // 4 drops it.
    out.coverage_table = coverage_at(sub, coverage_offset);
    switch (type) {
    case 1:
        if (format == 1) {
            // Kept as the raw 16 bits, so a signed delta of -3 is stored as 0xFFFD.
            if (!sub.u16_at(4, out.delta_glyph_id)) return false;
            out.variant = Font_Subtable_Variant::Single_Subst_Format_1;
        } else if (format == 2) {
            u16 count = 0;
            if (!sub.u16_at(4, count) || !sub.u16_array(6, count, out.glyphs)) return false;
            out.variant = Font_Subtable_Variant::Single_Subst_Format_2;
        }
        // A format other than 1 or 2 also ends here, with the coverage set but no variant chosen.
        return true;
    case 2: {
        u16 count = 0;
        if (!sub.u16_at(4, count) || !sub.has(6, usize(count) * 2)) return false;
        // Sized up front so that entry k stays paired with coverage index k, even if some
        // sequences are unreadable.
        out.entries.resize(count);
        for (u16 i = 0; i < count; ++i) {
            u16 offset = 0, glyphs = 0;
            sub.u16_at(6 + 2 * usize(i), offset);
            auto seq = sub.from(offset);
            // A sequence that does not fit stays empty, keeping the others at their coverage index.
            if (seq && seq->u16_at(0, glyphs)) seq->u16_array(2, glyphs, out.entries[i].glyphs);
        }
        out.variant = Font_Subtable_Variant::Sequence_Table;
        return true;
    }
    case 4: {
        if (format != 1) return true;
        if (!out.coverage_table) return false;  // the sets cannot be paired with glyphs
        u16 count = 0;
        if (!sub.u16_at(4, count) || !sub.has(6, usize(count) * 2)) return false;
        out.sets.resize(count);
        for (u16 i = 0; i < count; ++i) {
            // Set k belongs to the glyph of coverage index k, whichever format the coverage has; a set
            // that cannot be read stays empty so the others keep their index.
            std::optional<u16> glyph = covered_glyph(*out.coverage_table, i);
            // There can be more sets than covered glyphs; the surplus ones stay as default
            // entries.
            if (!glyph) continue;
            out.sets[i].glyph_id = *glyph;
            u16 offset = 0;
            sub.u16_at(6 + 2 * usize(i), offset);
            auto set = sub.from(offset);
            if (!set || !read_ligature_set(*set, out.sets[i])) out.sets[i].ligatures.clear();
        }
        out.variant = Font_Subtable_Variant::Sequence_Ligature_Sets;
        return true;
    }
    }
    return true;
}

void put_error_code(FT_Error error, const std::string& key) {
    std::fprintf(stderr, "FreeType error %d loading font %s\n", int(error), key.c_str());
}

}  // namespace

// ---- GSUB ---------------------------------------------------------------------------------------------

std::optional<Font_Coverage_Table> read_coverage_table(std::span<const u8> bytes, bool byte_swap) {
    const Reader r{bytes, byte_swap};
    u16 format = 0, count = 0;
    if (!r.u16_at(0, format) || !r.u16_at(2, count)) return std::nullopt;
    Font_Coverage_Table c;
    if (format == 1) {
        // An empty glyph list counts as no coverage table, while format 2 with no ranges gives a
        // valid table that covers nothing.
        if (count == 0 || !r.u16_array(4, count, c.glyphs)) return std::nullopt;
        c.format = Font_Coverage_Format::Format1;
        return c;
    }
    if (format == 2) {
        // A range takes six bytes: first glyph, last glyph and the coverage index of the first.
        // With all of them checked here, the reads in the loop cannot fail.
        if (!r.has(4, usize(count) * 6)) return std::nullopt;
        c.format = Font_Coverage_Format::Format2;
        for (u16 i = 0; i < count; ++i) {
            u16 s = 0, e = 0, k = 0;
            r.u16_at(4 + 6 * usize(i), s);
            r.u16_at(6 + 6 * usize(i), e);
            r.u16_at(8 + 6 * usize(i), k);
            c.range_records.push_back(Font_Range{s, e, k});
        }
        return c;
    }
    return std::nullopt;
}

// Finds the feature by tag and parses its first lookup on demand. The result points into
// `font.features`, so that vector must not grow while the pointer is in use. `font.is_big_endian`
// has to be set beforehand. A tag the font lacks gives null.
Font_Feature* create_font_feature(Font& font, std::string_view tag, std::span<const u8> lookup_list) {
    const u32 wanted = tag_value(tag);
    Font_Feature* feature = nullptr;
    // The first record with the tag wins; later records with the same tag are not looked at.
    for (Font_Feature& f : font.features) {
        if (f.tag == wanted) {
            feature = &f;
            break;
        }
    }
    if (!feature) return nullptr;
    if (feature->expanded) return feature;
    // Set before parsing, so the tables are read once per feature and a later call for the tag
    // returns the feature as the first one left it.
    feature->expanded = true;

    const Reader table{feature->tables_data, font.is_big_endian};
    u16 count = 0;
    // The word at offset 0 is skipped; the count sits at 2 and the lookup indices follow from 4.
    if (!table.u16_at(2, count) || !table.u16_array(4, count, feature->lookup_lists)) {
        feature->lookup_lists.clear();
        return nullptr;
    }
    // One slot per index keeps the two vectors parallel, though just slot 0 is filled below.
    feature->lookup_tables.assign(feature->lookup_lists.size(), Font_Lookup_Table{});
    if (feature->lookup_lists.empty()) return feature;

    // Only the first lookup is parsed.
    const Reader list{lookup_list, font.is_big_endian};
    u16 lookup_count = 0, lookup_offset = 0;
    const u16 index = feature->lookup_lists[0];
    // The list starts with its count, then one offset per lookup, so index 3 is read at byte 8.
    // The offset counts from the start of the list.
    if (!list.u16_at(0, lookup_count) || index >= lookup_count || !list.u16_at(2 + 2 * usize(index), lookup_offset))
        return nullptr;
    auto lookup = list.from(lookup_offset);
    u16 type = 0, flags = 0, subtables = 0;
    if (!lookup || !lookup->u16_at(0, type) || !lookup->u16_at(2, flags) || !lookup->u16_at(4, subtables) ||
        !lookup->has(6, usize(subtables) * 2))
        return nullptr;
    Font_Lookup_Table& first = feature->lookup_tables[0];
    first.lookup_type = type;
    first.lookup_flags = flags;
    for (u16 i = 0; i < subtables; ++i) {
        u16 offset = 0;
        lookup->u16_at(6 + 2 * usize(i), offset);
        auto sub = lookup->from(offset);
        // A dropped subtable leaves no gap; the remaining ones keep their relative order.
        if (!sub) continue;
        Font_Lookup_Subtable subtable;
        if (read_subtable(*sub, type, subtable)) first.subtables.push_back(std::move(subtable));
    }
    return feature;
}

bool read_gsub_features(Font& font, std::span<const u8> gsub) {
    // The named feature pointers refer to elements of this vector, so they are cleared along with
    // it.
    font.features.clear();
    font.feature_small_caps = font.feature_ligatures = font.feature_discretionary_ligatures = nullptr;
    font.feature_swashes = font.feature_lining_numbers = font.feature_case_sensitive_forms = nullptr;
    font.feature_small_caps_from_caps = font.feature_superscript = font.feature_subscript = nullptr;
    font.is_big_endian = false;

    u32 version = 0;
    if (!Reader{gsub, false}.u32_at(0, version)) return false;
    // The version is read without swapping. Version 1.0 in big-endian order is the bytes 00 01 00
    // 00, which read as 0x00000100 and turn swapping on; data already in host order reads as
    // 0x00010000. Other versions, 1.1 included, are refused.
    if (version == 0x00000100u) {
        font.is_big_endian = true;
    } else if (version != 0x00010000u) {
        return false;
    }
    const Reader table{gsub, font.is_big_endian};
    u16 feature_list_offset = 0, lookup_list_offset = 0;
    // Both offsets count from the start of the table. The word at 4, the script list offset, is
    // not used.
    if (!table.u16_at(6, feature_list_offset) || !table.u16_at(8, lookup_list_offset)) return false;
    auto feature_list = table.from(feature_list_offset);
    auto lookup_list = table.from(lookup_list_offset);
    u16 count = 0;
    if (feature_list && feature_list->u16_at(0, count)) {
        for (u16 i = 0; i < count; ++i) {
            const usize record = 2 + 6 * usize(i);
            u16 offset = 0;
            if (!feature_list->has(record, 6)) break;  // the records past the end are dropped
            feature_list->u16_at(record + 4, offset);
            auto feature_table = feature_list->from(offset);
            if (!feature_table) continue;
            const std::span<const u8> tag = feature_list->bytes.subspan(record, 4);
            Font_Feature f;
            // Tags are bytes, not numbers, so they are packed in file order whatever the byte
            // order of the table.
            f.tag = (u32(tag[0]) << 24) | (u32(tag[1]) << 16) | (u32(tag[2]) << 8) | u32(tag[3]);
            // The table's length is not known yet, so everything up to the end of GSUB is copied.
            // It has to be a copy because font_init's buffer is gone once it returns.
            f.tables_data.assign(feature_table->bytes.begin(), feature_table->bytes.end());
            font.features.push_back(std::move(f));
        }
    }
    // Without a lookup list the span is empty, and features that name a lookup come back null
    // below.
    const std::span<const u8> lookups = lookup_list ? lookup_list->bytes : std::span<const u8>{};
    // These calls wait until all records are in `font.features`, since a later push_back could
    // move the elements the pointers refer to.
    font.feature_small_caps = create_font_feature(font, "smcp", lookups);
    font.feature_ligatures = create_font_feature(font, "liga", lookups);
    font.feature_discretionary_ligatures = create_font_feature(font, "dlig", lookups);
    font.feature_swashes = create_font_feature(font, "swsh", lookups);
    font.feature_lining_numbers = create_font_feature(font, "lnum", lookups);
    font.feature_case_sensitive_forms = create_font_feature(font, "case", lookups);
    font.feature_small_caps_from_caps = create_font_feature(font, "c2sc", lookups);
    font.feature_superscript = create_font_feature(font, "sups", lookups);
    font.feature_subscript = create_font_feature(font, "subs", lookups);
    return true;
}

// ---- Library ------------------------------------------------------------------------------------------

bool init_font_library(Renderer& renderer, core::Allocator allocator) {
    Font_Library& lib = renderer.font_library;
    if (lib.initialized) return true;
    // The library keeps the renderer's address, so the renderer must stay in place until
    // fini_font_library has run.
    lib.renderer = &renderer;
    lib.atlas_width = 4096;
    lib.atlas_height = 4096;
    FT_Library ft = nullptr;
    // `initialized` is still false at this point, so a failed call can be tried again.
    if (FT_Init_FreeType(&ft) != 0) return false;
    lib.ft_library = ft;
    lib.font_allocator = allocator;
    lib.loaded_font_faces.reserve(32);
    lib.initialized = true;
    lib.fonts.reserve(4);
    lib.atlases.reserve(16);
    return true;
}

// Releases what the font owns but neither the Font itself nor its face, which other sizes may
// share.
void font_fini(Font& font) {
    font.features.clear();
    font.features.shrink_to_fit();
    font.temp_glyphs = {};
    font.fallback_ranges = {};
    font.glyph_lookup_by_rune = {};
    font.glyph_lookup_by_id = {};
    for (Glyph_Data* g : font.glyphs) core::mem_free(g, font.library ? font.library->font_allocator : core::Allocator{});
    font.glyphs = {};
}

void fini_font_library(Font_Library& lib) {
    // Closed once per map entry rather than once per font, and before FT_Done_FreeType, which
    // destroys the library they belong to.
    for (auto& [key, face] : lib.loaded_font_faces) FT_Done_Face(face);
    lib.loaded_font_faces = {};
    for (Font* font : lib.fonts) {
        font_fini(*font);
        // Fonts are built with placement new in allocator memory, so the destructor is called by
        // hand before the memory is freed.
        font->~Font();
        core::mem_free(font, lib.font_allocator);
    }
    lib.fonts = {};
    const Renderer* r = lib.renderer;
    for (Font_Atlas* atlas : lib.atlases) {
        for (Font_Line* line : atlas->lines) core::mem_free(line, lib.font_allocator);
        atlas->lines = {};
        core::mem_free(const_cast<u8*>(atlas->bitmap.data.data()), lib.font_allocator);
        // Needs the renderer's backend and context to be alive still, so this has to run before
        // they are torn down.
        if (atlas->texture && r && r->backend && r->backend->texture_destroy)
            r->backend->texture_destroy(r->ctx, atlas->texture);
        atlas->~Font_Atlas();
        core::mem_free(atlas, lib.font_allocator);
    }
    lib.atlases = {};
    if (lib.ft_library) FT_Done_FreeType(lib.ft_library);
    // Back to the default state, so a second call finds nothing to release and init_font_library
    // can run again.
    lib = Font_Library{};
}

// A face shared by several sizes keeps the last size set on it, so this has to run before glyphs
// are loaded for a different font. Width 0 tells FreeType to use the height for both.
void select_font_size(const Font& font) {
    FT_Set_Pixel_Sizes(font.ft_face, 0, FT_UInt(i64(font.character_height)));
}

Font* font_init(Renderer& renderer, std::string_view path, std::string_view name, i64 size,
                std::span<const u8> file_memory) {
    Font_Library& lib = renderer.font_library;
    if (!lib.initialized) return nullptr;
    for (Font* f : lib.fonts) {
        // Matched on name and size alone; a hit returns the existing font without allocating.
        if (i64(f->character_height) == size && f->name == name) return f;
    }

    void* mem = core::mem_alloc(sizeof(Font), alignof(Font), lib.font_allocator);
    if (!mem) return nullptr;
    Font* font = new (mem) Font{};
    font->glyphs.reserve(16);
    font->glyph_lookup_by_rune.reserve(256);
    font->glyph_lookup_by_id.reserve(256);
    font->fallback_ranges.reserve(8);
    font->library = &lib;
    font->path = std::string(path);
    font->name = std::string(name);
    // Only a view: FreeType does not copy a memory face's data, so the caller's bytes must outlive
    // the face.
    font->file_memory = file_memory;

    // For failures before the font joins `lib.fonts`; it has no glyphs by then, so destroying and
    // freeing it is enough.
    auto discard = [&] {
        font->~Font();
        core::mem_free(font, lib.font_allocator);
        return nullptr;
    };

    // Serves as the face cache key and as the file name to open. The size is not part of it, so
    // sizes 14 and 20 of "fonts/a.ttf" share one face.
    const std::string key = fmt::format("{}/{}", path, name);
    FT_Face face = nullptr;
    if (auto it = lib.loaded_font_faces.find(key); it != lib.loaded_font_faces.end()) {
        face = it->second;
    } else {
        FT_Error error = !file_memory.empty()
                             ? FT_New_Memory_Face(lib.ft_library, file_memory.data(), FT_Long(file_memory.size()), 0, &face)
                             : FT_New_Face(lib.ft_library, key.c_str(), 0, &face);
        if (error != 0) {
            put_error_code(error, key);
            return discard();
        }
        // From here the map owns the face, and fini_font_library closes it.
        lib.loaded_font_faces.emplace(key, face);
    }
    font->ft_face = face;
    font->character_height = f32(size);
    font->default_line_spacing = f32(face->height >> 6);
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    FT_ULong length = 0;
    bool usable = false;
    // The first call passes no buffer and just asks for the table's length; the second fills a
    // buffer of that size.
    if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, nullptr, &length) == 0 && length > 0) {
        std::vector<u8> gsub(length);
        if (FT_Load_Sfnt_Table(face, TTAG_GSUB, 0, gsub.data(), &length) == 0)
            usable = read_gsub_features(*font, std::span<const u8>(gsub.data(), length));
    }
    // Printable ASCII goes into the atlas at load, for fonts with a usable GSUB table.
    if (usable) {
        for (u32 rune = 32; rune <= 126; ++rune) find_or_create_glyph(*font, rune);
    }
    // Added last, after every path that discards the font, so the list holds just fully set up
    // fonts and the library now owns this one.
    lib.fonts.push_back(font);
    return font;
}

}  // namespace qui::renderer
