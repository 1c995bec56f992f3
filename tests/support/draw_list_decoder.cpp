/*
 * Turns a Draw_List's packed vertex words and primitive records back into primitives with named
 * fields. Each command's range of words is walked in order: a word gives the kind and the place of
 * a record, the record is copied out, fill_fields spreads it over the fields, and its last word
 * leads to the clip. Inconsistencies are collected as text in the frame's errors, and decoding
 * resumes at the next word, primitive or command.
 */
#include "support/draw_list_decoder.h"

#include <bit>
#include <fmt/format.h>

namespace test_support {

using qui::renderer::Color;
using qui::renderer::Draw_List;
using qui::renderer::Prim_Kind;

namespace {

f32 as_float(u32 w) { return std::bit_cast<f32>(w); }
// The lowest byte fills the first member: 0x80FF4020 gives {0x20, 0x40, 0xFF, 0x80}.
Color as_color(u32 w) { return Color{u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)}; }

bool known_kind(u32 k) {
    return (k >= 1 && k <= 8) || (k >= 16 && k <= 18);
}

// Reads the record by fixed positions for each kind, so p.kind and the whole of p.words must be
// set first. Fields that a kind does not carry are left as they were.
void fill_fields(Decoded_Primitive& p) {
    const std::vector<u32>& w = p.words;
    auto f = [&](usize i) { return as_float(w[i]); };
    switch (p.kind) {
    case Prim_Kind::Rect:
        p.x = f(0), p.y = f(1), p.w = f(2), p.h = f(3), p.color = as_color(w[4]);
        break;
    case Prim_Kind::Rect_Textured:
        p.x = f(0), p.y = f(1), p.w = f(2), p.h = f(3);
        p.uv0_x = f(4), p.uv0_y = f(5), p.uv1_x = f(6), p.uv1_y = f(7);
        p.color = as_color(w[8]), p.texture = w[9];
        break;
    case Prim_Kind::Rect_Rounded:
        p.x = f(0), p.y = f(1), p.w = f(2), p.h = f(3), p.color = as_color(w[4]);
        // Two bytes share this word: 0x0F08 gives rounding 8 and corners 0x0F.
        p.rounding = u8(w[5]), p.corners = u8(w[5] >> 8);
        break;
    case Prim_Kind::Rect_Rounded_Outline:
        p.x = f(0), p.y = f(1), p.w = f(2), p.h = f(3), p.color = as_color(w[4]), p.thickness = f(5);
        p.rounding = u8(w[6]), p.corners = u8(w[6] >> 8);
        break;
    case Prim_Kind::Circle:
        p.x = f(0), p.y = f(1), p.inner_radius = f(2), p.outer_radius = f(3), p.color = as_color(w[4]);
        break;
    case Prim_Kind::Vertex:
        p.x = f(0), p.y = f(1), p.color = as_color(w[2]);
        break;
    case Prim_Kind::Vertex_Textured:
        p.x = f(0), p.y = f(1), p.uv0_x = f(2), p.uv0_y = f(3), p.color = as_color(w[4]), p.texture = w[5];
        break;
    case Prim_Kind::Vertex_HSV:
        p.x = f(0), p.y = f(1), p.hue = f(2), p.saturation = f(3), p.value = f(4), p.alpha = f(5);
        break;
    case Prim_Kind::Color_Ring:
        p.x = f(0), p.y = f(1), p.inner_radius = f(2), p.outer_radius = f(3), p.angle_offset = f(4);
        break;
    case Prim_Kind::Dashed_Line:
        p.x = f(0), p.y = f(1), p.x1 = f(2), p.y1 = f(3), p.thickness = f(4), p.dash = f(5), p.gap = f(6);
        p.color = as_color(w[7]);
        break;
    case Prim_Kind::Line_AA:
        p.x = f(0), p.y = f(1), p.x1 = f(2), p.y1 = f(3), p.thickness = f(4), p.color = as_color(w[5]);
        break;
    case Prim_Kind::Invalid: break;
    }
}

}  // namespace

u32 primitive_word(const Draw_List& dl, i64 byte_offset) {
    const u8* b = dl.primitive_buffer.data() + byte_offset;
    // Assembled byte by byte, lowest first, so neither the buffer's alignment nor the host's byte
    // order matters. The offset is not checked here; the decoder calls record_fits first.
    return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
}

Decoded_Frame decode_draw_list(const Draw_List& dl, Words which) {
    Decoded_Frame frame;
    frame.vertex_len = dl.vertex_len;
    frame.primitive_size = dl.primitive_size;
    const std::span<const u32> buffer = which == Words::Sorted ? dl.sorted_vertex_buffer : dl.vertex_buffer;
    auto error = [&](std::string text) { frame.errors.push_back(std::move(text)); };
    auto record_fits = [&](u32 word, u32 bytes) {
        // The end is computed in 64 bits so a large word index cannot wrap. With 64 bytes used, a
        // 20-byte record at word 11 ends at 64 and fits; at word 12 it ends at 68 and does not.
        return i64(word) * 4 + i64(bytes) <= dl.primitive_size && i64(word) * 4 + i64(bytes) <= i64(dl.primitive_buffer.size());
    };

    auto decode_clip = [&](u32 clip_word, u32 at_word) {
        Decoded_Clip c;
        c.word = clip_word;
        if (clip_word == 0) return c;
        c.clipped = true;
        c.rounded = (clip_word & qui::renderer::clip_rounded_bit) != 0;
        c.record_word = clip_word & ~qui::renderer::clip_rounded_bit;
        // Four floats for the rectangle, and for a rounded clip a fifth word with the rounding and
        // corners.
        const u32 bytes = c.rounded ? 20 : 16;
        if (c.record_word * 4 < qui::renderer::reserved_primitive_bytes || !record_fits(c.record_word, bytes)) {
            error(fmt::format("word {}: clip word {:#x} points outside the used primitive buffer", at_word, clip_word));
            // The primitive is kept and reads as unclipped, while `word` still holds the raw
            // value.
            c.clipped = false;
            return c;
        }
        const i64 at = i64(c.record_word) * 4;
        c.rect = {as_float(primitive_word(dl, at)), as_float(primitive_word(dl, at + 4)),
                  as_float(primitive_word(dl, at + 8)), as_float(primitive_word(dl, at + 12))};
        if (c.rounded) {
            const u32 r = primitive_word(dl, at + 16);
            c.rounding = u8(r);
            c.corners = u8(r >> 8);
        }
        return c;
    };

    for (i64 ci = 0; ci < dl.commands.len; ++ci) {
        const qui::renderer::Draw_Command& cmd = dl.commands[ci];
        // Stored before the range check, so a primitive's `command` index also matches this list
        // after a rejected command.
        frame.commands.push_back(cmd);
        const i64 begin = cmd.vertex_offset;
        const i64 end = begin + cmd.vertex_count;
        if (end > dl.vertex_len || end > i64(buffer.size())) {
            error(fmt::format("command {}: words {}..{} beyond the {} words used", ci, begin, end, dl.vertex_len));
            continue;
        }
        i64 i = begin;
        while (i < end) {
            const u32 v = buffer[usize(i)];
            // The low six bits are the kind and the bits from 8 up the record's word index: 0xC01
            // is kind 1 with its record at word 12, byte 48.
            const u32 kind = v & 0x3F;
            Decoded_Primitive p;
            p.kind = Prim_Kind(kind);
            p.z_index = cmd.z_index;
            p.command = u32(ci);
            p.first_word = u32(i);
            p.record_word = v >> 8;
            p.command_texture = cmd.texture;
            if (!known_kind(kind)) {
                error(fmt::format("word {}: unknown kind {}", i, kind));
                // The length of an unknown kind is not known, so decoding tries again at the very
                // next word.
                ++i;
                continue;
            }
            i64 step = 1;
            // Per-vertex kinds give one decoded primitive for each word; the others are quads
            // whose six words share one record and give one primitive.
            if (!qui::renderer::prim_is_per_vertex(p.kind)) {
                step = 6;
                if (i + 6 > end) {
                    error(fmt::format("word {}: quad cut short by the end of command {}", i, ci));
                    // Leaves only this command's loop; the following commands are still decoded.
                    break;
                }
                for (int k = 0; k < 6; ++k) {
                    const u32 e = qui::renderer::make_vertex(p.record_word, qui::renderer::quad_corners[k], p.kind);
                    // The whole word is compared, so a wrong corner, kind or record shows. A
                    // mismatch is only reported: the quad is still decoded from its first word.
                    if (buffer[usize(i + k)] != e)
                        error(fmt::format("word {}: {:#x}, expected {:#x} (corner {} of the quad at word {})", i + k,
                                          buffer[usize(i + k)], e, qui::renderer::quad_corners[k], i));
                }
            }
            const u32 bytes = qui::renderer::prim_record_size(p.kind);
            if (p.record_word * 4 < qui::renderer::reserved_primitive_bytes || !record_fits(p.record_word, bytes)) {
                error(fmt::format("word {}: record at word {} ({} bytes) outside the used primitive buffer", i,
                                  p.record_word, bytes));
                // Steps over the whole quad, so one bad record is not reported six times.
                i += step;
                continue;
            }
            for (u32 k = 0; k < bytes / 4; ++k) p.words.push_back(primitive_word(dl, i64(p.record_word + k) * 4));
            fill_fields(p);
            p.clip = decode_clip(p.words.back(), u32(i));
            frame.primitives.push_back(std::move(p));
            i += step;
        }
    }
    return frame;
}

}  // namespace test_support
