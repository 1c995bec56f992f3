#pragma once
// UI fonts: TrueType/OpenType faces loaded through FreeType at fixed pixel sizes, the subset of their
// GSUB tables the text runs use, the glyph cache with its shared shelf-packed RGBA atlases, and text runs
// with their measures. Everything here belongs to the font library embedded in the UI renderer and
// lives until the renderer is torn down. UI thread only.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qui/renderer/image.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace qui::renderer {

struct Renderer;
struct Font;
struct Font_Atlas;

// ---- GSUB records --------------------------------------------------------------------------------

struct Font_Range {
    i32 start = 0;
    i32 end = 0;
    i32 start_coverage_index = 0;
};

enum class Font_Coverage_Format : u8 { Format1 = 1, Format2 = 2 };

struct Font_Coverage_Table {
    Font_Coverage_Format format = Font_Coverage_Format::Format1;
    std::vector<u16> glyphs;               // format 1
    std::vector<Font_Range> range_records;  // format 2
};

struct Font_Sequence_Table_Entry {
    std::vector<u16> glyphs;
};

struct Font_Ligature_Table {
    u16 glyph_id_to_substitute = 0;  // the ligature glyph
    std::vector<u16> components;     // the glyphs that must follow the first one, in order
};

struct Font_Ligature_Set {
    u16 glyph_id = 0;  // the covered first glyph
    std::vector<Font_Ligature_Table> ligatures;
};

// Which member of a subtable's variant is set.
enum class Font_Subtable_Variant : u8 {
    None,
    Single_Subst_Format_1,  // delta_glyph_id
    Single_Subst_Format_2,  // glyphs
    Sequence_Table,         // entries
    Sequence_Ligature_Sets, // sets
};

struct Font_Lookup_Subtable {
    std::optional<Font_Coverage_Table> coverage_table;
    Font_Subtable_Variant variant = Font_Subtable_Variant::None;
    u16 delta_glyph_id = 0;
    std::vector<u16> glyphs;
    std::vector<Font_Sequence_Table_Entry> entries;
    std::vector<Font_Ligature_Set> sets;
};

struct Font_Lookup_Table {
    u16 lookup_type = 0;
    u32 lookup_flags = 0;
    std::vector<Font_Lookup_Subtable> subtables;
};

struct Font_Feature {
    u32 tag = 0;                  // the four characters as a big-endian integer ("liga" = 0x6C696761)
    std::vector<u8> tables_data;  // the GSUB bytes from this feature's Feature table to the table's end
    bool expanded = false;
    std::vector<u16> lookup_lists;
    std::vector<Font_Lookup_Table> lookup_tables;  // parallel to lookup_lists; only the first is parsed
};

struct Font_Fallback_Ranges {
    std::span<const std::array<u32, 2>> ranges;  // inclusive first..last rune pairs
    Font* font = nullptr;
};

// ---- Glyphs and atlases --------------------------------------------------------------------------

struct Glyph_Data {
    u32 char_ = 0;  // the rune the glyph was created for (0 when none maps to it)
    u16 glyph_id = 0;
    f32 x0 = 0, y0 = 0;          // top-left of the bitmap in the atlas, pixels
    f32 width = 0, height = 0;   // metrics size, pixels
    std::array<f32, 2> uv0{}, uv1{};
    f32 horizontal_bearing = 0;
    f32 horizontal_advance = 0;
    f32 horizontal_ascent = 0;
    Font_Atlas* atlas = nullptr;  // nil for a glyph FreeType could not render (drawn as nothing)
};

struct Font_Line {
    Font_Atlas* atlas = nullptr;
    i16 x = 0;  // next free column
    i16 y = 0;  // top row
    i32 height = 0;
};

struct Font_Library;

struct Font_Atlas {
    Font_Library* library = nullptr;
    Texture texture = nullptr;
    Image bitmap;  // RGBA, created all zero; the pixels belong to the atlas
    i16 line_cursor_y = 0;
    std::vector<Font_Line*> lines;
    bool dirty = false;
};

// ---- Fonts and the library ------------------------------------------------------------------------

struct Font {
    Font_Library* library = nullptr;
    std::span<const u8> file_memory;  // borrowed
    std::string path;
    std::string name;
    Font* latin_font = nullptr;  // companion font for Latin text
    std::unordered_map<u32, Glyph_Data*> glyph_lookup_by_rune;
    std::unordered_map<u16, Glyph_Data*> glyph_lookup_by_id;
    std::vector<Glyph_Data*> glyphs;  // owns the glyphs
    FT_FaceRec_* ft_face = nullptr;   // owned by the library's face map
    f32 character_height = 0;
    f32 default_line_spacing = 0;
    f32 y_offset_for_latin_characters = 0;
    bool is_big_endian = false;
    bool use_other_font_for_latin_always = false;
    bool glyph_conversion_failed = false;
    std::vector<Font_Fallback_Ranges> fallback_ranges;
    std::vector<Font_Feature> features;
    Font_Feature* feature_small_caps = nullptr;
    Font_Feature* feature_ligatures = nullptr;
    Font_Feature* feature_discretionary_ligatures = nullptr;
    Font_Feature* feature_swashes = nullptr;
    Font_Feature* feature_lining_numbers = nullptr;
    Font_Feature* feature_case_sensitive_forms = nullptr;
    Font_Feature* feature_small_caps_from_caps = nullptr;
    Font_Feature* feature_superscript = nullptr;
    Font_Feature* feature_subscript = nullptr;
    std::vector<Glyph_Data*> temp_glyphs;  // the last converted run; entries may be nil
    f32 temp_glyphs_width_in_pixels = 0;
};

struct Font_Library {
    Renderer* renderer = nullptr;
    FT_LibraryRec_* ft_library = nullptr;
    bool initialized = false;
    core::Allocator font_allocator{};
    std::unordered_map<std::string, FT_FaceRec_*> loaded_font_faces;  // key "path/name"
    i64 atlas_width = 4096;
    i64 atlas_height = 4096;
    std::vector<Font_Atlas*> atlases;
    std::vector<Font*> fonts;
};

// ---- Library and fonts ----------------------------------------------------------------------------

bool init_font_library(Renderer& renderer, core::Allocator allocator);
// Releases every face, font and atlas (atlas textures through the back end) and closes FreeType; the
// library can be initialised again afterwards.
void fini_font_library(Font_Library& library);

// The font `name` at `size` pixels: an already loaded font of that name and size (whatever its path), else
// a new one from `file_memory` (or, when that is empty, from the file "path/name"). Nil when the face
// cannot be loaded (the FreeType error code is written to standard error).
Font* font_init(Renderer& renderer, std::string_view path, std::string_view name, i64 size,
                std::span<const u8> file_memory);
void font_fini(Font& font);

// Reads the features of a GSUB table into the font (step by step as loading does): false, and no
// features, when the version word is neither byte order of 1.0. Every offset, count and array is checked
// against the table's length; what does not fit is dropped.
bool read_gsub_features(Font& font, std::span<const u8> gsub);
// The feature of `tag` ("liga") with its first lookup parsed, or nil when the font has no such feature.
Font_Feature* create_font_feature(Font& font, std::string_view tag, std::span<const u8> lookup_list);
std::optional<Font_Coverage_Table> read_coverage_table(std::span<const u8> bytes, bool byte_swap);

// Selects the font's pixel size (its character height truncated) on its shared face.
void select_font_size(const Font& font);

// ---- Glyph cache ----------------------------------------------------------------------------------

Glyph_Data* find_or_create_glyph(Font& font, u32 rune);
Glyph_Data* find_or_create_glyph_from_index(Font& font, u16 index, u32 rune);
Font_Line* get_font_line(Font_Library& library, i32 width, i32 height);
Font_Line* find_line_in_atlas(Font_Atlas& atlas, i32 width, i32 height);

// ---- Text runs ------------------------------------------------------------------------------------

// A rune counts as Latin up to U+024F and in U+2000..U+218F.
constexpr bool is_latin(u32 rune) { return rune <= 0x24F || (rune >= 0x2000 && rune <= 0x218F); }

// Fills the font's `temp_glyphs` with the glyphs of the text; the next conversion with the font replaces them.
void convert_to_temp_glyphs(Font& font, std::string_view text);
std::array<f32, 2> get_kerning(const Font& font, const Glyph_Data* a, const Glyph_Data* b);
f32 measure_text(Font& font, std::string_view text);
i32 text_width(std::string_view text, Font& font);
i64 string_positions_at_codepoints(Font& font, std::string_view text, f32 x);
void do_ligature_substitution(Font& companion, std::vector<Glyph_Data*>& glyphs);
void accumulate_glyphs_to_font(Font& font);

}  // namespace qui::renderer
