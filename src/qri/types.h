#pragma once
// Basic types of the render interface: caller locations, texture formats and kinds, value kinds of
// program uniforms and the access sets of bindings. The enumerations are described for core's
// run-time type information, so "{}" formats them by their enumerator names (core/format.h). Record layouts here are part of the command
// format that every backend reads, so their sizes are fixed.
#include <source_location>
#include <string_view>

#include "core/type_info.h"
#include "core/types.h"

namespace qri {

struct Context;

// A text by pointer and length, the form in which texts travel inside command records.
struct Text_Ref {
    const char* data = nullptr;
    i64 len = 0;

    std::string_view view() const { return len > 0 ? std::string_view(data, (usize)len) : std::string_view(); }
};
static_assert(sizeof(Text_Ref) == 16);

// Where a creating or recording call was made: stored in every command record and printed in messages.
struct Source_Code_Location {
    Text_Ref file_path;
    i32 line = 0;
    i32 column = 0;
    Text_Ref procedure;
};
static_assert(sizeof(Source_Code_Location) == 40);

Source_Code_Location make_location(const std::source_location& loc);

// ---- Textures ------------------------------------------------------------------------------------

enum class Texture_Format : u16 {
    RGBA_UNORM8 = 0,
    RGBA_UNORM16 = 1,
    RGBA_U8 = 2,
    RGBA_U16 = 3,
    RGBA_U32 = 4,
    RGBA_F16 = 5,
    RGBA_F32 = 6,
    RG_UNORM8 = 7,
    RG_UNORM16 = 8,
    RG_U8 = 9,
    RG_U16 = 10,
    RG_U32 = 11,
    RG_F16 = 12,
    RG_F32 = 13,
    R_UNORM8 = 14,
    R_UNORM16 = 15,
    R_U8 = 16,
    R_U16 = 17,
    R_U32 = 18,
    R_F16 = 19,
    R_F32 = 20,
    D24_S8 = 21,
    D32F = 22,
};
constexpr int TEXTURE_FORMAT_COUNT = 23;

// Per-format constants, indexed by the format's value.
extern const u32 bits_per_pixel[TEXTURE_FORMAT_COUNT];
extern const u8 renderable[TEXTURE_FORMAT_COUNT];

// True when a equals b, or when they are an unsigned-normalised format and the unsigned-integer format
// with the same channels and width, in either order.
bool texture_format_compatible(Texture_Format a, Texture_Format b);

CORE_ENUM(Texture_Format, RGBA_UNORM8, RGBA_UNORM16, RGBA_U8, RGBA_U16, RGBA_U32, RGBA_F16, RGBA_F32, RG_UNORM8,
          RG_UNORM16, RG_U8, RG_U16, RG_U32, RG_F16, RG_F32, R_UNORM8, R_UNORM16, R_U8, R_U16, R_U32, R_F16, R_F32,
          D24_S8, D32F);

enum class Texture_Kind : u8 { TEXTURE_1D = 0, TEXTURE_2D = 1, TEXTURE_3D = 2, TEXTURE_CM = 3 };
CORE_ENUM(Texture_Kind, TEXTURE_1D, TEXTURE_2D, TEXTURE_3D, TEXTURE_CM);
constexpr int TEXTURE_KIND_COUNT = 4;

// "1D", "2D", "3D" or "CM".
std::string_view texture_kind_suffix(Texture_Kind kind);

enum class Texture_Usage : u8 { ATTACHMENT = 0, STATIC = 1, DYNAMIC = 2 };
CORE_ENUM(Texture_Usage, ATTACHMENT, STATIC, DYNAMIC);

enum class TextureCM_Face : u64 { RIGHT = 0, LEFT = 1, TOP = 2, BOTTOM = 3, FRONT = 4, BACK = 5 };

// Attachments of a target, named by clears and blits through a bit set (bit n for value n).
enum class Target_Attachment_Kind : u32 {
    DEPTH = 0,
    STENCIL = 1,
    COLOR0 = 2,
    COLOR1 = 3,
    COLOR2 = 4,
    COLOR3 = 5,
    COLOR4 = 6,
    COLOR5 = 7,
    COLOR6 = 8,
    COLOR7 = 9,
};
using Target_Attachments = u32;  // bit_set[Target_Attachment_Kind]
constexpr Target_Attachments attachment_bit(Target_Attachment_Kind kind) { return 1u << static_cast<u32>(kind); }

// ---- Program values ------------------------------------------------------------------------------

enum class Program_Kind : u8 { RASTER = 0, COMPUTE = 1 };
CORE_ENUM(Program_Kind, RASTER, COMPUTE);

enum class Value_Kind : u8 {
    SAMPLER1D,
    SAMPLER2D,
    SAMPLER3D,
    SAMPLERCM,
    IMAGE1D,
    IMAGE2D,
    IMAGE3D,
    IMAGECM,
    INT,
    UINT,
    FLOAT,
    IVEC2,
    IVEC3,
    IVEC4,
    UVEC2,
    UVEC3,
    UVEC4,
    VEC2,
    VEC3,
    VEC4,
    MAT2X2,
    MAT3X3,
    MAT4X4,
    MAT2X3,
    MAT3X2,
    MAT2X4,
    MAT4X2,
    MAT3X4,
    MAT4X3,
    BOOL,
};
constexpr int VALUE_KIND_COUNT = 30;
CORE_ENUM(Value_Kind, SAMPLER1D, SAMPLER2D, SAMPLER3D, SAMPLERCM, IMAGE1D, IMAGE2D, IMAGE3D, IMAGECM, INT, UINT, FLOAT,
          IVEC2, IVEC3, IVEC4, UVEC2, UVEC3, UVEC4, VEC2, VEC3, VEC4, MAT2X2, MAT3X3, MAT4X4, MAT2X3, MAT3X2, MAT2X4,
          MAT4X2, MAT3X4, MAT4X3, BOOL);

constexpr bool is_sampler(Value_Kind k) { return k >= Value_Kind::SAMPLER1D && k <= Value_Kind::SAMPLERCM; }
constexpr bool is_image(Value_Kind k) { return k >= Value_Kind::IMAGE1D && k <= Value_Kind::IMAGECM; }

// Value_Access_Flag and Value_Memory_Flag as 8-bit sets (bit n for value n).
enum Value_Access_Flag : u8 { VALUE_ACCESS_READ = 1u << 0, VALUE_ACCESS_WRITE = 1u << 1 };
enum Value_Memory_Flag : u8 {
    VALUE_MEMORY_COHERENT = 1u << 0,
    VALUE_MEMORY_VOLATILE = 1u << 1,
    VALUE_MEMORY_RESTRICT = 1u << 2,
};

struct Value_Access {
    u8 access = 0;  // set of Value_Access_Flag
    u8 memory = 0;  // set of Value_Memory_Flag
};
static_assert(sizeof(Value_Access) == 2);

}  // namespace qri
