#pragma once
// Clear values of the terrain textures, each in the layout of its own variant: the backend clears
// with the variant's pixel format and type and the driver converts to the texture's format.
#include <initializer_list>

#include "core/half.h"
#include "qri/command.h"

namespace relvyn::terrain {

// Half floats: one to four channels (tags f16, f16x2, f16x4).
inline qri::Clear_Value clear_half(std::initializer_list<f32> channels) {
    qri::Clear_Value v{};
    usize i = 0;
    for (f32 c : channels) v.u16s[i++] = core::f32_to_f16(c).bits;
    v.tag = i == 1 ? qri::Clear_Value_Tag::f16 : i == 2 ? qri::Clear_Value_Tag::f16x2 : qri::Clear_Value_Tag::f16x4;
    return v;
}

// Single floats: one to four channels (tags f32, f32x2, f32x4).
inline qri::Clear_Value clear_float(std::initializer_list<f32> channels) {
    qri::Clear_Value v{};
    usize i = 0;
    for (f32 c : channels) v.f32s[i++] = c;
    v.tag = i == 1 ? qri::Clear_Value_Tag::f32 : i == 2 ? qri::Clear_Value_Tag::f32x2 : qri::Clear_Value_Tag::f32x4;
    return v;
}

// Normalised 16-bit integers: one or four channels (tags r_unorm16, rgba_unorm16); 65535 is 1.0.
inline qri::Clear_Value clear_unorm16(std::initializer_list<u16> channels) {
    qri::Clear_Value v{};
    usize i = 0;
    for (u16 c : channels) v.u16s[i++] = c;
    v.tag = i == 1 ? qri::Clear_Value_Tag::r_unorm16 : qri::Clear_Value_Tag::rgba_unorm16;
    return v;
}

inline qri::Clear_Value clear_u32(u32 value) {
    qri::Clear_Value v{};
    v.u32s[0] = value;
    v.tag = qri::Clear_Value_Tag::u32;
    return v;
}

}  // namespace relvyn::terrain
