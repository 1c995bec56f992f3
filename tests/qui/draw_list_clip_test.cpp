// The clip-rect stack: plain and rounded clip records with their words, intersection, pops, and the clip
// word every primitive carries.
#include "draw_list_fixture.h"

namespace qui_test {
namespace {

// The tests push clip rects, draw primitives and then compare the raw words in the primitive
// buffer with what the decoder reads back. Clip records and primitive records share that buffer,
// so each expected offset follows from the sizes of everything added before it, starting at byte
// 16 after a reset. A primitive stores the clip word that is current when it is added, and later
// pushes or pops do not alter it. Offsets on the stack count 4-byte words, while primitive_size
// counts bytes.
constexpr Color white{255, 255, 255, 255};

TEST_F(Draw_List_Test, PlainClipRecordIsFourWordsAndPrimitivesPointAtIt) {
    // Nothing pushed: clip word 0.
    add_rect(r, white, {0, 0}, {1, 1});
    // The rect record starts at byte 16 and its clip word is the sixth, 20 bytes in. The record
    // takes 24 bytes, which puts the next one at byte 40.
    EXPECT_EQ(test_support::primitive_word(*dl, 16 + 20), 0u);

    ASSERT_TRUE(push_draw_clip_rect(r, true, {10, 20}, {30, 40}));  // record at byte 40, word 10
    EXPECT_EQ(record(40, 4), (std::vector<u32>{fbits(10), fbits(20), fbits(30), fbits(40)}));
    EXPECT_EQ(dl->primitive_size, 56);
    ASSERT_EQ(dl->clip_rect_stack.len, 1);
    const Clip_Rect_Info& top = dl->clip_rect_stack.back();
    EXPECT_EQ(top.offset, 10u);
    EXPECT_EQ(top.rounding, 0);
    EXPECT_TRUE(top.corners.empty());
    // The stack entry points into the primitive buffer itself and holds no copy, so the record
    // must stay in place while the entry is in use.
    EXPECT_EQ(reinterpret_cast<const u8*>(top.rect), dl->primitive_buffer.data() + 40);
    const Clip_Rect read = read_clip_rect(top.rect);
    EXPECT_EQ(read.x, 10);
    EXPECT_EQ(read.h, 40);

    add_line(r, white, {0, 0}, {5, 5}, 1);  // record at 56, clip word last (word 6)
    EXPECT_EQ(test_support::primitive_word(*dl, 56 + 24), 10u);
    auto frame = decode();
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(frame.primitives.size(), 2u);
    EXPECT_FALSE(frame.primitives[0].clip.clipped);
    EXPECT_TRUE(frame.primitives[1].clip.clipped);
    EXPECT_FALSE(frame.primitives[1].clip.rounded);
    EXPECT_EQ(frame.primitives[1].clip.rect.w, 30);
}

TEST_F(Draw_List_Test, RoundedClipRecordIsFiveWordsWithBit31InTheOffset) {
    ASSERT_TRUE(_internal_add_clip_rect_rounded(r, {Rounded_Corner::Top_Left, Rounded_Corner::Top_Right}, false,
                                                {1, 2}, {50, 60}, 0.5f));
    // The fifth word holds the corner bits above the low eight bits of rounding: 0.5 * 255 is
    // 127.5, cut to 127 or 0x7F, and two top corners give 3, hence 0x37F.
    EXPECT_EQ(record(16, 5), (std::vector<u32>{fbits(1), fbits(2), fbits(50), fbits(60), 0x37F}));
    EXPECT_EQ(dl->primitive_size, 36);
    const Clip_Rect_Info& top = dl->clip_rect_stack.back();
    // Byte 16 is word 4, and bit 31 marks the record as rounded, so a reader must mask that bit
    // off before using the offset.
    EXPECT_EQ(top.offset, 0x80000004u);
    EXPECT_EQ(top.rounding, 127);
    EXPECT_EQ(top.corners.bits, 3);

    add_rect_rounded(r, white, Rounded_Corners::all(), {5, 5}, {10, 10}, 1.0f);
    // A rounded rect carries one word more than a plain one ahead of its clip word, so the clip
    // word is at 24 rather than 20.
    EXPECT_EQ(test_support::primitive_word(*dl, 36 + 24), 0x80000004u);
    auto frame = decode();
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    EXPECT_TRUE(frame.primitives[0].clip.rounded);
    EXPECT_EQ(frame.primitives[0].clip.record_word, 4u);
    EXPECT_EQ(frame.primitives[0].clip.rounding, 127);
    EXPECT_EQ(frame.primitives[0].clip.corners, 3);
}

TEST_F(Draw_List_Test, RoundedClipDegradesToPlainWithoutRoundingOrCorners) {
    struct Case {
        const char* name;
        Rounded_Corners corners;
        f32 rounding;
    };
    // 0.003 * 255 is 0.765, which cuts to 0, so it counts as no rounding. NaN needs its own case
    // because it fails every ordered comparison, including a check for values at or below zero.
    const Case cases[] = {
        {"rounding 0", Rounded_Corners::all(), 0.0f},
        {"rounding below one step", Rounded_Corners::all(), 0.003f},
        {"negative rounding", Rounded_Corners::all(), -1.0f},
        {"NaN rounding", Rounded_Corners::all(), std::numeric_limits<f32>::quiet_NaN()},
        {"no corners", Rounded_Corners{}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_draw_list(*dl);
        ASSERT_TRUE(push_draw_clip_rect(r, false, {0, 0}, {100, 100}));
        ASSERT_TRUE(_internal_add_clip_rect_rounded(r, c.corners, true, {50, 60}, {100, 100}, c.rounding));
        // Plain record, intersected with the parent, no bit 31.
        EXPECT_EQ(record(32, 4), (std::vector<u32>{fbits(50), fbits(60), fbits(50), fbits(40)}));
        // 16 reserved bytes, the parent's 16 and a plain 16 make 48; a rounded record would have
        // given 52.
        EXPECT_EQ(dl->primitive_size, 48);
        EXPECT_EQ(dl->clip_rect_stack.back().offset, 8u);
        EXPECT_EQ(dl->clip_rect_stack.back().rounding, 0);
    }
}

TEST_F(Draw_List_Test, NestedClipRectsIntersectWithoutALowerLimit) {
    struct Case {
        const char* name;
        bool intersect;
        Vec2 pos, size;
        Clip_Rect expected;
    };
    // Parent (10, 10, 100, 100).
    const Case cases[] = {
        {"overlapping", true, {50, 60}, {100, 100}, {50, 60, 60, 50}},
        {"inside", true, {20, 30}, {5, 6}, {20, 30, 5, 6}},
        {"enclosing", true, {0, 0}, {500, 500}, {10, 10, 100, 100}},
        {"disjoint: negative size", true, {200, 300}, {5, 5}, {200, 300, -90, -190}},
        {"disjoint on one axis", true, {20, 150}, {10, 10}, {20, 150, 10, -40}},
        {"not intersected", false, {200, 300}, {5, 5}, {200, 300, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_draw_list(*dl);
        ASSERT_TRUE(push_draw_clip_rect(r, true, {10, 10}, {100, 100}));
        ASSERT_TRUE(push_draw_clip_rect(r, c.intersect, c.pos, c.size));
        // The origin is the larger of both origins and the size is the smaller far edge minus that
        // origin, without clamping at 0. For the disjoint case x is 200 and the far edge is
        // min(110, 205), so the width is 110 - 200 = -90.
        const Clip_Rect got = read_clip_rect(dl->clip_rect_stack.back().rect);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.w, c.expected.w);
        EXPECT_EQ(got.h, c.expected.h);
    }

    // Three levels: each intersects with the one below it; a rounded push intersects too.
    reset_draw_list(*dl);
    push_draw_clip_rect(r, true, {0, 0}, {100, 100});
    push_draw_clip_rect(r, true, {20, 0}, {100, 50});
    // The second level is (20, 0, 80, 50) after clipping to the first. This push spans x 10 to 40
    // and y 10 to 110, which leaves (20, 10, 20, 40). All four corner bits and a rounding of 255
    // give 0xFFF.
    _internal_add_clip_rect_rounded(r, Rounded_Corners::all(), true, {10, 10}, {30, 100}, 1.0f);
    EXPECT_EQ(record(48, 5), (std::vector<u32>{fbits(20), fbits(10), fbits(20), fbits(40), 0xFFF}));
}

TEST_F(Draw_List_Test, PopLeavesTheRecordAndLaterPrimitivesUseTheParent) {
    push_draw_clip_rect(r, false, {0, 0}, {64, 64});   // word 4
    push_draw_clip_rect(r, true, {8, 8}, {16, 16});    // word 8
    add_rect(r, white, {9, 9}, {2, 2});                // clip 8
    pop_draw_clip_rect(r);
    EXPECT_EQ(dl->primitive_size, 16 + 16 + 16 + 24);
    // Popping drops only the stack entry. The bytes have to survive because the rect drawn above
    // still refers to word 8 when the list is decoded.
    EXPECT_EQ(record(32, 4), (std::vector<u32>{fbits(8), fbits(8), fbits(16), fbits(16)}));
    add_rect(r, white, {1, 1}, {2, 2});  // clip 4
    pop_draw_clip_rect(r);
    add_rect(r, white, {1, 1}, {2, 2});  // clip 0
    // This is the third pop for two pushes.
    pop_draw_clip_rect(r);               // an empty stack stays empty
    EXPECT_EQ(dl->clip_rect_stack.len, 0);
    auto frame = decode();
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(frame.primitives.size(), 3u);
    EXPECT_EQ(frame.primitives[0].clip.word, 8u);
    EXPECT_EQ(frame.primitives[1].clip.word, 4u);
    EXPECT_EQ(frame.primitives[2].clip.word, 0u);
    // The reset empties the stack.
    push_draw_clip_rect(r, false, {0, 0}, {1, 1});
    reset_draw_list(*dl);
    EXPECT_EQ(dl->clip_rect_stack.len, 0);
    EXPECT_EQ(current_clip_word(*dl), 0u);
}

TEST_F(Draw_List_Test, ResetStartsAFrameWithOneEmptyCommand) {
    // Changes the z-index and adds a rect first, so the checks below show that the reset clears
    // real content.
    add_draw_command_on_change(*dl, 4);
    add_rect(r, white, {0, 0}, {1, 1});
    reset_draw_list(*dl);
    EXPECT_EQ(dl->vertex_len, 0);
    // The first 16 bytes stay reserved, so the earliest record is at word 4 and clip word 0 can
    // mean no clipping without matching a record.
    EXPECT_EQ(dl->primitive_size, 16);
    ASSERT_EQ(dl->commands.len, 1);
    EXPECT_EQ(dl->commands[0].z_index, 0);
    EXPECT_EQ(dl->commands[0].vertex_offset, 0u);
    EXPECT_EQ(dl->commands[0].vertex_count, 0u);
    EXPECT_EQ(dl->commands[0].texture, 0u);
}

TEST_F(Draw_List_Test, CreatedListHasItsFixedBuffersAligned) {
    // The same number counts 4-byte words in the two vertex buffers but bytes in the primitive
    // buffer.
    EXPECT_EQ(dl->vertex_buffer.size(), 4194304u);
    EXPECT_EQ(dl->sorted_vertex_buffer.size(), 4194304u);
    EXPECT_EQ(dl->primitive_buffer.size(), 4194304u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dl->vertex_buffer.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dl->sorted_vertex_buffer.data()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dl->primitive_buffer.data()) % 16, 0u);
    EXPECT_GE(dl->commands.cap, 64);
    EXPECT_GE(dl->clip_rect_stack.cap, 1024);
    EXPECT_GE(dl->temp_path.cap, 512);

    // A created list has no command and no reserved bytes yet, unlike one that went through
    // reset_draw_list, which the fixture calls before drawing. The test owns this list and hands
    // it back to destroy_draw_list.
    Draw_List* fresh = create_draw_list(core::heap_allocator());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->vertex_len, 0);
    EXPECT_EQ(fresh->primitive_size, 0);
    EXPECT_EQ(fresh->commands.len, 0);
    destroy_draw_list(fresh);
}

}  // namespace
}  // namespace qui_test
