#pragma once
// The hash of the displays' arrangement that a saved window placement is stored with, so a placement
// saved on other displays is not restored.
#include <span>

#include "core/types.h"

namespace relvyn {

// The current mode's size of one display.
struct Display_Size {
    i32 width = 0;
    i32 height = 0;
};

// Adler-32 over each display's width and height, in display order, each a 4-byte little-endian signed
// integer; 1 for no display.
u32 display_layout_hash(std::span<const Display_Size> displays);

// The same over SDL's displays and their current modes. With no display (or video not started) it is 1.
u32 display_layout_hash();

}  // namespace relvyn
