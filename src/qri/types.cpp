/*
 * Converts caller locations into the form command records carry and answers questions about
 * texture formats and kinds from constant tables.
 */
#include "qri/types.h"

#include <cstring>

namespace qri {

Source_Code_Location make_location(const std::source_location& loc) {
    Source_Code_Location l;
    const char* file = loc.file_name();
    const char* proc = loc.function_name();
    // Only the pointer and length are stored, not a copy of the text; a null name gets length 0.
    l.file_path = Text_Ref{file, file ? (i64)std::strlen(file) : 0};
    l.line = (i32)loc.line();
    l.column = (i32)loc.column();
    l.procedure = Text_Ref{proc, proc ? (i64)std::strlen(proc) : 0};
    return l;
}

// Entries follow the enumerator order, so a new format must be inserted at its own index in both
// tables. RGBA_U16 has value 3 and reads 64, four channels of 16 bits.
const u32 bits_per_pixel[TEXTURE_FORMAT_COUNT] = {
    32, 64, 32, 64, 128, 64, 128,  // RGBA
    16, 32, 16, 32, 64, 32, 64,    // RG
    8, 16, 8, 16, 32, 16, 32,      // R
    32, 32,                        // depth
};

const u8 renderable[TEXTURE_FORMAT_COUNT] = {
    1, 1, 0, 0, 0, 1, 1,  // RGBA
    1, 1, 0, 0, 0, 1, 1,  // RG
    1, 1, 0, 0, 0, 1, 1,  // R
    0, 0,                 // depth formats attach only as depth or stencil
};

bool texture_format_compatible(Texture_Format a, Texture_Format b) {
    if (a == b) return true;
    using F = Texture_Format;
    static constexpr F pairs[6][2] = {
        {F::RGBA_UNORM8, F::RGBA_U8}, {F::RGBA_UNORM16, F::RGBA_U16}, {F::RG_UNORM8, F::RG_U8},
        {F::RG_UNORM16, F::RG_U16},   {F::R_UNORM8, F::R_U8},         {F::R_UNORM16, F::R_U16},
    };
    // Each pair is listed once, so both orders are tested. The 32-bit integer, float and depth
    // formats match only themselves.
    for (const auto& p : pairs) {
        if ((p[0] == a && p[1] == b) || (p[0] == b && p[1] == a)) return true;
    }
    return false;
}

std::string_view texture_kind_suffix(Texture_Kind kind) {
    switch (kind) {
    case Texture_Kind::TEXTURE_1D: return "1D";
    case Texture_Kind::TEXTURE_2D: return "2D";
    case Texture_Kind::TEXTURE_3D: return "3D";
    case Texture_Kind::TEXTURE_CM: return "CM";
    }
    return "?";
}

}  // namespace qri
