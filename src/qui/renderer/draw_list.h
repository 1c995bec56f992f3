#pragma once
// The frame's draw list: every shape, icon and glyph of the interface as 32-bit vertex words and
// primitive records in two flat buffers, grouped into draw commands by z-index and texture.
//
// A vertex word is (record word offset << 8) | (corner << 6) | kind. A quad is six words with the
// corners 0, 1, 2, 2, 3, 0, all pointing at one record; the vertex shader decodes the words (they are
// the index values of one indexed draw call) and reads the record from the primitive buffer. Records
// are sequences of little-endian 32-bit words ending with a clip word: 0 (not clipped) or the word
// offset of a clip record, with bit 31 set for a rounded clip record. The first 16 bytes of the
// primitive buffer are reserved every frame so that no clip record sits at word 0.
#include <array>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "qui/renderer/dynamic_array.h"
#include "qui/renderer/image.h"

namespace qui::renderer {

struct Renderer;
struct Font;

using Vertex = u32;
using Vec2 = std::array<f32, 2>;

enum class Prim_Kind : u8 {
    Invalid = 0,
    Rect = 1,
    Rect_Textured = 2,
    Rect_Rounded = 3,
    Rect_Rounded_Outline = 4,
    Circle = 5,
    Vertex = 6,
    Vertex_Textured = 7,
    Vertex_HSV = 8,
    Color_Ring = 16,
    Dashed_Line = 17,
    Line_AA = 18,
};

// Four bytes; packed into a record as one word with `r` in the lowest byte.
struct Color {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    u8 a = 0;
    friend constexpr bool operator==(Color, Color) = default;
};

constexpr u32 pack_color(Color c) {
    return u32(c.r) | (u32(c.g) << 8) | (u32(c.b) << 16) | (u32(c.a) << 24);
}

enum class Rounded_Corner : u8 { Top_Left = 0, Top_Right = 1, Bottom_Right = 2, Bottom_Left = 3 };

// A set of `Rounded_Corner`s: bit n is the corner numbered n.
struct Rounded_Corners {
    u8 bits = 0;

    constexpr Rounded_Corners() = default;
    constexpr Rounded_Corners(std::initializer_list<Rounded_Corner> corners) {
        for (Rounded_Corner c : corners) bits = u8(bits | (1u << u8(c)));
    }
    static constexpr Rounded_Corners from_bits(u8 b) {
        Rounded_Corners r;
        r.bits = u8(b & 0xF);
        return r;
    }
    static constexpr Rounded_Corners all() { return from_bits(0xF); }
    constexpr bool empty() const { return bits == 0; }
    constexpr bool has(Rounded_Corner c) const { return (bits >> u8(c)) & 1u; }
    friend constexpr bool operator==(Rounded_Corners, Rounded_Corners) = default;
};

// ---- Primitive records: one 32-bit word per field, the clip word last ----------------------------

struct Prim_Rect {
    f32 x, y, w, h;
    u32 color, clip;
};
struct Prim_Rect_Textured {
    f32 x, y, w, h;
    f32 uv0_x, uv0_y, uv1_x, uv1_y;
    u32 color, texture, clip;
};
struct Prim_Rect_Rounded {
    f32 x, y, w, h;
    u32 color, rounding, clip;  // rounding word: bits 0..7 rounding, bits 8..15 corner mask
};
struct Prim_Rect_Rounded_Outline {
    f32 x, y, w, h;
    u32 color;
    f32 thickness;
    u32 rounding, clip;
};
struct Prim_Circle {
    f32 x, y, inner_radius, outer_radius;  // centre
    u32 color, clip;
};
struct Prim_Vertex {
    f32 x, y;
    u32 color, clip;
};
struct Prim_Vertex_Textured {
    f32 x, y, u, v;
    u32 color, texture, clip;
};
struct Prim_Vertex_HSV {
    f32 x, y, hue, saturation, value, alpha;
    u32 clip;
};
struct Prim_Color_Ring {
    f32 x, y, inner_radius, outer_radius, angle_offset;  // centre; angle in radians
    u32 clip;
};
struct Prim_Dashed_Line {
    f32 x0, y0, x1, y1, thickness, dash, gap;
    u32 color, clip;
};
struct Prim_Line_AA {
    f32 x0, y0, x1, y1, thickness;
    u32 color, clip;
};

static_assert(sizeof(Prim_Rect) == 24);
static_assert(sizeof(Prim_Rect_Textured) == 44);
static_assert(sizeof(Prim_Rect_Rounded) == 28);
static_assert(sizeof(Prim_Rect_Rounded_Outline) == 32);
static_assert(sizeof(Prim_Circle) == 24);
static_assert(sizeof(Prim_Vertex) == 16);
static_assert(sizeof(Prim_Vertex_Textured) == 28);
static_assert(sizeof(Prim_Vertex_HSV) == 28);
static_assert(sizeof(Prim_Color_Ring) == 24);
static_assert(sizeof(Prim_Dashed_Line) == 36);
static_assert(sizeof(Prim_Line_AA) == 28);

static_assert(u8(Prim_Kind::Invalid) == 0 && u8(Prim_Kind::Rect) == 1 && u8(Prim_Kind::Rect_Textured) == 2 &&
              u8(Prim_Kind::Rect_Rounded) == 3 && u8(Prim_Kind::Rect_Rounded_Outline) == 4 &&
              u8(Prim_Kind::Circle) == 5 && u8(Prim_Kind::Vertex) == 6 && u8(Prim_Kind::Vertex_Textured) == 7 &&
              u8(Prim_Kind::Vertex_HSV) == 8 && u8(Prim_Kind::Color_Ring) == 16 &&
              u8(Prim_Kind::Dashed_Line) == 17 && u8(Prim_Kind::Line_AA) == 18);

// The record size of a kind in bytes; 0 for `Invalid` and values that are no kind.
constexpr u32 prim_record_size(Prim_Kind kind) {
    switch (kind) {
    case Prim_Kind::Rect: return sizeof(Prim_Rect);
    case Prim_Kind::Rect_Textured: return sizeof(Prim_Rect_Textured);
    case Prim_Kind::Rect_Rounded: return sizeof(Prim_Rect_Rounded);
    case Prim_Kind::Rect_Rounded_Outline: return sizeof(Prim_Rect_Rounded_Outline);
    case Prim_Kind::Circle: return sizeof(Prim_Circle);
    case Prim_Kind::Vertex: return sizeof(Prim_Vertex);
    case Prim_Kind::Vertex_Textured: return sizeof(Prim_Vertex_Textured);
    case Prim_Kind::Vertex_HSV: return sizeof(Prim_Vertex_HSV);
    case Prim_Kind::Color_Ring: return sizeof(Prim_Color_Ring);
    case Prim_Kind::Dashed_Line: return sizeof(Prim_Dashed_Line);
    case Prim_Kind::Line_AA: return sizeof(Prim_Line_AA);
    case Prim_Kind::Invalid: return 0;
    }
    return 0;
}

// Kinds whose every vertex word has its own record (the corner bits are ignored); the others are quads.
constexpr bool prim_is_per_vertex(Prim_Kind kind) {
    return kind == Prim_Kind::Vertex || kind == Prim_Kind::Vertex_Textured || kind == Prim_Kind::Vertex_HSV;
}

// The corners of a quad's six vertex words (two triangles).
inline constexpr u32 quad_corners[6] = {0, 1, 2, 2, 3, 0};

constexpr Vertex make_vertex(u32 record_word_offset, u32 corner, Prim_Kind kind) {
    return ((record_word_offset & 0xFFFFFFu) << 8) | ((corner & 3u) << 6) | (u32(kind) & 0x3Fu);
}

// Bit 31 of a clip word: the record it points at is a rounded clip rect.
inline constexpr u32 clip_rounded_bit = 0x80000000u;

// ---- The draw list --------------------------------------------------------------------------------

struct Draw_Command {
    i32 z_index = 0;
    u32 vertex_offset = 0;  // first word in the vertex buffer
    u32 vertex_count = 0;
    Texture_Id texture = 0;
};

struct Clip_Rect {
    f32 x = 0, y = 0, w = 0, h = 0;
};
static_assert(sizeof(Clip_Rect) == 16);

struct Clip_Rect_Info {
    Clip_Rect* rect = nullptr;  // the record inside the primitive buffer (read it with `read_clip_rect`)
    u32 offset = 0;             // its word offset, bit 31 set for a rounded clip rect
    u8 rounding = 0;
    Rounded_Corners corners;
};

inline constexpr i64 vertex_buffer_words = 4'194'304;     // 16 MiB of words
inline constexpr i64 primitive_buffer_bytes = 4'194'304;  // 4 MiB
inline constexpr i64 reserved_primitive_bytes = 16;       // keeps clip records off word 0

struct Draw_List {
    core::Allocator allocator;               // owns the buffers below
    std::span<Vertex> vertex_buffer;         // words in recording order
    std::span<Vertex> sorted_vertex_buffer;  // the same words in draw order, after `sort_draw_commands`
    i64 vertex_len = 0;                      // words used this frame
    std::span<u8> primitive_buffer;          // primitive and clip records
    i64 primitive_size = 0;                  // bytes used this frame
    Dynamic_Array<Draw_Command> commands;
    Dynamic_Array<Clip_Rect_Info> clip_rect_stack;
    Dynamic_Array<Vec2> temp_path;  // scratch points for path builders
};

// Allocates the record and its three fixed buffers (16-byte aligned, zeroed) and reserves the three
// arrays; nil when the allocator cannot provide them. `vertex_len` and `primitive_size` start at 0.
Draw_List* create_draw_list(core::Allocator allocator);
void destroy_draw_list(Draw_List* draw_list);

// The start of every frame: no words, the 16 reserved primitive bytes, no clip rects and one command
// with z-index 0 and texture 0.
void reset_draw_list(Draw_List& draw_list);

// Starts a command at the current word when there is none or the last one has another z-index.
void add_draw_command_on_change(Draw_List& draw_list, i32 z_index);
// Starts a command at the current word when there is none or the last one samples another texture; it
// keeps the last command's z-index (0 without one).
void add_draw_command_on_texture_change(Draw_List& draw_list, Texture_Id texture);

// Regroups the frame's words in draw order: drops an empty last command, orders the commands by
// (z-index, first word), copies their words into `sorted_vertex_buffer` and merges neighbours of one
// texture. The output commands carry z-index 0.
void sort_draw_commands(Draw_List& draw_list);

// Reads a clip record through a `Clip_Rect_Info::rect` pointer (little-endian words).
Clip_Rect read_clip_rect(const Clip_Rect* rect);

// The rounding byte of a rounding factor: the factor limited to [0, 1] times 255, truncated. A factor
// that is not finite (a caller's 0/0) gives 0.
u8 rounding_byte(f32 rounding);

// The clip word the next primitive gets from the top of the clip stack.
u32 current_clip_word(const Draw_List& draw_list);

// ---- Clip rects -------------------------------------------------------------------------------------
// A push whose record does not fit in the primitive buffer pushes a copy of the current top instead (so
// callers' unconditional pops stay balanced) and returns false; a stack that cannot grow returns false
// with nothing pushed.

bool _internal_add_clip_rect(Renderer& renderer, Clip_Rect rect);
bool push_draw_clip_rect(Renderer& renderer, bool intersect, Vec2 pos, Vec2 size);
bool _internal_add_clip_rect_rounded(Renderer& renderer, Rounded_Corners corners, bool intersect, Vec2 pos,
                                     Vec2 size, f32 rounding);
// Removes the top entry; its record stays in the buffer. An empty stack stays empty.
void pop_draw_clip_rect(Renderer& renderer);

// ---- Writers ----------------------------------------------------------------------------------------
// Each returns the vertex words it wrote, empty when it wrote nothing: when the vertex buffer or the
// primitive buffer has no room for everything the call needs, nothing is written (the frame goes on).

// Records one quad of `kind` whose record is `fields` followed by the clip word; the common step of
// every quad writer.
std::span<Vertex> record_quad(Renderer& renderer, Prim_Kind kind, Texture_Id texture, std::span<const u32> fields);

std::span<Vertex> add_rect(Renderer& renderer, Color color, Vec2 pos, Vec2 size);
std::span<Vertex> add_rect_textured(Renderer& renderer, Texture_Id texture, Color color, Vec2 pos, Vec2 size,
                                    Vec2 uv0, Vec2 uv1);
std::span<Vertex> add_rect_rounded(Renderer& renderer, Color color, Rounded_Corners corners, Vec2 pos, Vec2 size,
                                   f32 rounding);
std::span<Vertex> add_rect_rounded_outline(Renderer& renderer, Color color, Rounded_Corners corners, Vec2 pos,
                                           Vec2 size, f32 rounding, f32 thickness);
std::span<Vertex> add_line(Renderer& renderer, Color color, Vec2 p0, Vec2 p1, f32 thickness);
std::span<Vertex> add_dashed_line(Renderer& renderer, Color color, Vec2 p0, Vec2 p1, f32 thickness, f32 dash,
                                  f32 gap);
// Adds its words to the last command (the caller has started one with texture 0).
// Two triangles (p0, p1, p2) and (p2, p3, p0) of four `Vertex` records, each with its own position and
// colour and the current clip word, on the current draw command (whatever its texture).
std::span<Vertex> add_vertex_quad(Renderer& renderer, const std::array<Vec2, 4>& positions,
                                  const std::array<Color, 4>& colors);
std::span<Vertex> add_polyline(Renderer& renderer, std::span<const Vec2> points, Color color, f32 thickness);
std::span<Vertex> add_bezier_curve(Renderer& renderer, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Color color,
                                   f32 thickness);
// Records of a per-vertex kind (`Vertex`, `Vertex_HSV`): `fields` holds the records one after the other,
// `fields_per_record` words each (the clip word is added to each), and `words` the (record, corner) pair
// of every vertex word to write. The words join the last command (the caller has started one with
// texture 0); nothing is written when there is no command, a pair names a missing record or the buffers
// lack room for everything.
std::span<Vertex> add_vertex_records(Renderer& renderer, Prim_Kind kind, std::span<const u32> fields,
                                     usize fields_per_record, std::span<const std::array<u32, 2>> words);
// An opaque colour as one rect; a translucent one as the checkerboard it is shown on (not the colour).
std::span<Vertex> add_color_swatch(Renderer& renderer, Color color, std::array<Color, 2> checker, Vec2 pos,
                                   Vec2 size, f32 cell, Vec2 offset);


struct Text_Result {
    f32 width = 0;  // the pen's horizontal travel
    f32 y = 0;      // the pen's final y (0 when nothing was drawn)
};

// One textured quad per glyph of the text, on the baseline at pos (rounded half away from zero). A colour of
// alpha 0 only measures the text (nothing is written).
Text_Result add_text(Renderer& renderer, Font& font, std::string_view text, Color color, Vec2 pos);

}  // namespace qui::renderer
