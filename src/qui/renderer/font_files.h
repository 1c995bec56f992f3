#pragma once
// The three UI font files carried in the program, and the table of the eleven style fonts.
#include <span>
#include <string_view>

#include "core/types.h"

namespace qui::renderer {

struct Renderer;
struct Font;

inline constexpr int style_font_count = 11;

// The file of each style font slot, in the order of the toolkit's font ids: Font, Font_Bold, Font2,
// Font2_Bold, Font_Small, Font_Small_Bold, Font_Large, Font_Large_Bold, Font_Huge, Font_Huge_Bold, Font_Mono.
inline constexpr std::string_view style_font_files[style_font_count] = {
    "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf",
    "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf",
    "Roboto-Medium.ttf", "Roboto-Bold.ttf", "RobotoMono-Medium.ttf",
};

// The folder name the style fonts are loaded with (part of the key under which their faces are shared).
inline constexpr std::string_view style_font_path = "fonts";

// The bytes of an embedded font file by name ("Roboto-Medium.ttf", "Roboto-Bold.ttf",
// "RobotoMono-Medium.ttf"); empty for any other name.
std::span<const u8> embedded_font_file(std::string_view name);

// Creates the eleven style fonts at the given pixel sizes (fonts already loaded at a size are reused) and
// stores them by slot. False when a font could not be loaded; its slot is then nil.
bool create_style_fonts(Renderer& renderer, std::span<const i64, style_font_count> sizes,
                        std::span<Font*, style_font_count> fonts);

}  // namespace qui::renderer
