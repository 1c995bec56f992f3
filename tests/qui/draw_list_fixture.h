#pragma once
// A renderer on the "null" back end with a fresh frame of its draw list, and helpers that read words
// back byte by byte so expectations do not go through the writers' own code.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "qui/renderer/renderer.h"
#include "support/draw_list_decoder.h"

namespace qui_test {

using namespace qui::renderer;

inline u32 fbits(f32 v) { return std::bit_cast<u32>(v); }

// The six words of a quad whose record starts at `byte_offset`, written out from the word layout.
inline std::vector<u32> quad_words(u32 byte_offset, u32 kind) {
    const u32 corners[6] = {0, 1, 2, 2, 3, 0};
    std::vector<u32> w;
    for (u32 c : corners) w.push_back(((byte_offset / 4) << 8) | (c << 6) | kind);
    return w;
}

class Draw_List_Test : public ::testing::Test {
protected:
    void SetUp() override {
        Backend_Options options;
        options.backend = "null";
        ASSERT_TRUE(init(r, options));
        dl = r.draw_list;
        reset_draw_list(*dl);
    }
    void TearDown() override { fini(r); }

    // The record words at a byte offset of the primitive buffer.
    std::vector<u32> record(i64 byte_offset, int words) const {
        std::vector<u32> out;
        for (int i = 0; i < words; ++i) out.push_back(test_support::primitive_word(*dl, byte_offset + 4 * i));
        return out;
    }
    std::vector<u32> words(i64 first, i64 count) const {
        return std::vector<u32>(dl->vertex_buffer.begin() + first, dl->vertex_buffer.begin() + first + count);
    }
    static std::vector<u32> as_vector(std::span<Vertex> s) { return std::vector<u32>(s.begin(), s.end()); }
    test_support::Decoded_Frame decode(test_support::Words w = test_support::Words::Recorded) const {
        return test_support::decode_draw_list(*dl, w);
    }

    Renderer r;
    Draw_List* dl = nullptr;
};

}  // namespace qui_test
