// sort_draw_commands: order by (z-index, first word), texture merges, empty commands and frames.
#include "draw_list_fixture.h"

namespace qui_test {
namespace {

constexpr Color white{255, 255, 255, 255};

void expect_commands(const Draw_List& dl, const std::vector<Draw_Command>& expected) {
    ASSERT_EQ(dl.commands.len, i64(expected.size()));
    for (usize i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dl.commands[i64(i)].z_index, expected[i].z_index);
        EXPECT_EQ(dl.commands[i64(i)].vertex_offset, expected[i].vertex_offset);
        EXPECT_EQ(dl.commands[i64(i)].vertex_count, expected[i].vertex_count);
        EXPECT_EQ(dl.commands[i64(i)].texture, expected[i].texture);
    }
}

TEST_F(Draw_List_Test, WindowsComeOutByZIndexInRecordingOrder) {
    // A (z 5), B (z 2), A again (z 5).
    add_draw_command_on_change(*dl, 5);
    add_rect(r, white, {1, 0}, {1, 1});
    add_rect(r, white, {2, 0}, {1, 1});
    add_draw_command_on_change(*dl, 2);
    add_rect(r, white, {3, 0}, {1, 1});
    add_draw_command_on_change(*dl, 5);
    add_rect(r, white, {4, 0}, {1, 1});
    const std::vector<u32> recorded(dl->vertex_buffer.begin(), dl->vertex_buffer.begin() + 24);

    sort_draw_commands(*dl);
    EXPECT_EQ(dl->vertex_len, 24);
    // One texture throughout, so the three runs merge into one command of z 0.
    expect_commands(*dl, {{0, 0, 24, 0}});
    auto frame = decode(test_support::Words::Sorted);
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(frame.primitives.size(), 4u);
    EXPECT_EQ(frame.primitives[0].x, 3);  // B
    EXPECT_EQ(frame.primitives[1].x, 1);  // A, first part
    EXPECT_EQ(frame.primitives[2].x, 2);
    EXPECT_EQ(frame.primitives[3].x, 4);  // A, second part
    // The words are moved whole, not rewritten.
    const std::vector<u32> sorted(dl->sorted_vertex_buffer.begin(), dl->sorted_vertex_buffer.begin() + 24);
    std::vector<u32> expected(recorded.begin() + 12, recorded.begin() + 18);
    expected.insert(expected.end(), recorded.begin(), recorded.begin() + 12);
    expected.insert(expected.end(), recorded.begin() + 18, recorded.end());
    EXPECT_EQ(sorted, expected);
}

TEST_F(Draw_List_Test, TextureChangesSplitTheSortedCommands) {
    add_draw_command_on_change(*dl, 3);
    add_rect_textured(r, 2, white, {1, 0}, {1, 1}, {0, 0}, {1, 1});  // z 3, texture 2
    add_rect(r, white, {2, 0}, {1, 1});                              // z 3, texture 0
    add_draw_command_on_change(*dl, -1);
    add_rect(r, white, {3, 0}, {1, 1});                                // z -1, texture 0
    add_rect_textured(r, 2, white, {4, 0}, {1, 1}, {0, 0}, {1, 1});  // z -1, texture 2
    add_draw_command_on_change(*dl, 3);
    add_rect(r, white, {5, 0}, {1, 1});  // z 3, texture 0 (a new command, after the z -1 ones)

    sort_draw_commands(*dl);
    // z -1: rect (tex 0), textured (tex 2); z 3: textured (tex 2, merges), rect, rect (tex 0, merge).
    expect_commands(*dl, {{0, 0, 6, 0}, {0, 6, 12, 2}, {0, 18, 12, 0}});
    auto frame = decode(test_support::Words::Sorted);
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    std::vector<f32> xs;
    for (const auto& p : frame.primitives) xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<f32>{3, 4, 1, 2, 5}));
    EXPECT_EQ(frame.primitives[1].command_texture, 2u);
    EXPECT_EQ(frame.primitives[1].texture, 2u);
}

TEST_F(Draw_List_Test, AFrameThatDrawsNothingEndsWithNoCommand) {
    sort_draw_commands(*dl);
    EXPECT_EQ(dl->commands.len, 0);
    EXPECT_EQ(dl->vertex_len, 0);

    // Empty commands in the middle are skipped, an empty last one removed.
    reset_draw_list(*dl);
    add_draw_command_on_change(*dl, 1);
    add_draw_command_on_change(*dl, 2);
    add_rect(r, white, {0, 0}, {1, 1});
    add_draw_command_on_change(*dl, 3);
    sort_draw_commands(*dl);
    expect_commands(*dl, {{0, 0, 6, 0}});
}

TEST_F(Draw_List_Test, SortScratchComesFromTheFrameArena) {
    for (int z = 0; z < 40; ++z) {
        add_draw_command_on_change(*dl, 40 - z);
        add_rect(r, white, {f32(z), 0}, {1, 1});
    }
    core::Arena* arena = core::context().temp_arena;
    const usize before = arena->used;
    const auto capacity = dl->commands.cap;
    sort_draw_commands(*dl);
    EXPECT_GE(arena->used - before, 40 * sizeof(Draw_Command));
    EXPECT_EQ(dl->commands.cap, capacity);  // the list keeps its own storage
    expect_commands(*dl, {{0, 0, 240, 0}});
    auto frame = decode(test_support::Words::Sorted);
    ASSERT_EQ(frame.primitives.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(frame.primitives[usize(i)].x, f32(39 - i));
    core::free_all_temp();
    // The next frame records into the same command list after the arena was reset.
    reset_draw_list(*dl);
    add_rect(r, white, {0, 0}, {1, 1});
    expect_commands(*dl, {{0, 0, 6, 0}});
}

}  // namespace
}  // namespace qui_test
