#pragma once
// Reads a frame back out of a UI draw list for tests: its commands and, for each vertex word, the
// primitive it draws with its kind, named fields and clip record, so tests assert on shapes instead of
// raw words. The decoder checks what the shader relies on (six words per quad with the corners
// 0, 1, 2, 2, 3, 0 and one record, records and clip records inside the used part of the primitive
// buffer) and lists every violation in `errors`.
//
//     auto frame = test_support::decode_draw_list(*renderer.draw_list, test_support::Words::Recorded);
//     ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
//     EXPECT_EQ(frame.primitives[0].kind, qui::renderer::Prim_Kind::Rect);
#include <string>
#include <vector>

#include "qui/renderer/draw_list.h"

namespace test_support {

// Which vertex buffer the commands index: the recording one before `sort_draw_commands`, the sorted one
// after it.
enum class Words { Recorded, Sorted };

struct Decoded_Clip {
    bool clipped = false;  // clip word not 0
    bool rounded = false;  // bit 31 of the clip word
    u32 word = 0;          // the clip word as stored
    u32 record_word = 0;   // word offset of the clip record
    qui::renderer::Clip_Rect rect;
    u8 rounding = 0;  // rounded clip records only
    u8 corners = 0;
};

// One quad, or one vertex of the per-vertex kinds. Fields a kind lacks stay 0.
struct Decoded_Primitive {
    qui::renderer::Prim_Kind kind = qui::renderer::Prim_Kind::Invalid;
    i32 z_index = 0;      // of the command that draws it
    u32 command = 0;      // index of that command
    u32 first_word = 0;   // index of its first vertex word in the buffer decoded
    u32 record_word = 0;  // word offset of its record
    std::vector<u32> words;  // the record's words, clip word included

    f32 x = 0, y = 0, w = 0, h = 0;        // rect kinds; centre (x, y) of Circle and Color_Ring; vertex position
    f32 x1 = 0, y1 = 0;                    // line end (x, y is the start)
    f32 uv0_x = 0, uv0_y = 0, uv1_x = 0, uv1_y = 0;  // Rect_Textured; Vertex_Textured in uv0
    f32 inner_radius = 0, outer_radius = 0, angle_offset = 0;
    f32 thickness = 0, dash = 0, gap = 0;
    f32 hue = 0, saturation = 0, value = 0, alpha = 0;
    qui::renderer::Color color;
    u32 texture = 0;        // the record's texture word (textured kinds)
    u32 command_texture = 0;  // the texture of the command that draws it
    u8 rounding = 0;        // Rect_Rounded, Rect_Rounded_Outline
    u8 corners = 0;
    Decoded_Clip clip;
};

struct Decoded_Frame {
    std::vector<qui::renderer::Draw_Command> commands;
    std::vector<Decoded_Primitive> primitives;  // in the order the commands draw them
    i64 vertex_len = 0;
    i64 primitive_size = 0;
    std::vector<std::string> errors;
};

Decoded_Frame decode_draw_list(const qui::renderer::Draw_List& draw_list, Words words);

// The little-endian word at a byte offset of the primitive buffer.
u32 primitive_word(const qui::renderer::Draw_List& draw_list, i64 byte_offset);

}  // namespace test_support
