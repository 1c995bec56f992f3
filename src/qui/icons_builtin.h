#pragma once
// The built-in icon set as the build embeds it: the table that tools/icon_set generates from its rows
// (name, colour triple, second layer, and where each resolution's PNG lies in one block of constant data),
// the placeholder picture and the shadow picture.
#include <array>
#include <span>
#include <string_view>

#include "core/types.h"
#include "qui/style.h"

namespace qui {

// Where one PNG file lies in the block of `builtin_icon_bytes`.
struct Builtin_Png {
    u32 offset = 0;
    u32 size = 0;
};

struct Builtin_Icon_Row {
    std::string_view name;
    std::array<Color_Id, 3> colors;  // Normal, Hover, Active
    std::string_view layer2;         // empty for none
    Builtin_Png x100;
    Builtin_Png x250;
};

// The rows in registration order.
std::span<const Builtin_Icon_Row> builtin_icon_rows();
// Every PNG of the set, back to back; valid for the whole run.
std::span<const u8> builtin_icon_bytes();
// The 12 x 12 white placeholder and the 65 x 62 shadow corner.
extern const Builtin_Png builtin_placeholder_png;
extern const Builtin_Png builtin_shadow_png;

inline std::span<const u8> builtin_png_bytes(Builtin_Png png) { return builtin_icon_bytes().subspan(png.offset, png.size); }

}  // namespace qui
