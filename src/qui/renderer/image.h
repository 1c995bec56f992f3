#pragma once
// Images handed to the UI renderer back ends, texture handles and the ids primitives sample with.
#include <span>

#include "core/types.h"

namespace qui::renderer {

// The texture a primitive or draw command samples during the current frame: 0 is white (no texture),
// 1 the error texture, 2 + i the i-th texture referenced in this frame through the back end's
// `texture_reference` or `texture_link`. An id is meaningful only in the frame it was returned in.
using Texture_Id = u32;

enum class Texture_Filter : u32 { LINEAR = 0, NEAREST = 1 };
enum class Texture_Wrap : u32 { CLAMP = 0, REPEAT = 1 };

enum class Channel_Kind : u32 {
    NONE = 0,
    R = 1,
    RG = 2,
    RGBA = 3,
    RF16 = 4,
    RGF16 = 5,
    RGBAF16 = 6,
};

// Bytes per pixel of a channel layout (0 for NONE and for values outside the enumeration).
constexpr i32 channel_kind_bytes(Channel_Kind kind) {
    switch (kind) {
    case Channel_Kind::NONE: return 0;
    case Channel_Kind::R: return 1;
    case Channel_Kind::RG: return 2;
    case Channel_Kind::RGBA: return 4;
    case Channel_Kind::RF16: return 2;
    case Channel_Kind::RGF16: return 4;
    case Channel_Kind::RGBAF16: return 8;
    }
    return 0;
}

// Pixels: rows top to bottom, tightly packed, no row padding.
struct Image {
    i32 width = 0;
    i32 height = 0;
    Channel_Kind channels = Channel_Kind::NONE;
    std::span<const u8> data;
};

// A texture made by a back end. Opaque to every caller: it points at a texture slot of the back end
// that created it, which alone knows the slot's layout.
struct Texture_Slot;
using Texture = Texture_Slot*;

}  // namespace qui::renderer
