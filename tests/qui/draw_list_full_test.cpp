// Full buffers: a writer whose words or record do not fit writes nothing at all, and the frame goes on.
#include "draw_list_fixture.h"

namespace qui_test {
namespace {

constexpr Color white{255, 255, 255, 255};
const i64 words_len = 4194304;
const i64 prim_len = 4194304;

TEST_F(Draw_List_Test, AVertexBufferFiveWordsShortRefusesAQuad) {
    dl->vertex_len = words_len - 5;
    EXPECT_TRUE(add_rect(r, white, {0, 0}, {1, 1}).empty());
    EXPECT_TRUE(add_line(r, white, {0, 0}, {4, 4}, 1).empty());
    EXPECT_EQ(dl->vertex_len, words_len - 5);
    EXPECT_EQ(dl->primitive_size, 16);
    EXPECT_EQ(dl->commands[0].vertex_count, 0u);
    // A textured quad still starts its command, which stays empty.
    EXPECT_TRUE(add_rect_textured(r, 2, white, {0, 0}, {1, 1}, {0, 0}, {1, 1}).empty());
    ASSERT_EQ(dl->commands.len, 2);
    EXPECT_EQ(dl->commands[1].vertex_count, 0u);

    // Six words left: the quad fits exactly, at the very end of the buffer.
    reset_draw_list(*dl);
    dl->vertex_len = words_len - 6;
    std::span<Vertex> w = add_rect(r, white, {0, 0}, {1, 1});
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w.data() + 6, dl->vertex_buffer.data() + words_len);
    EXPECT_EQ(dl->vertex_len, words_len);
    EXPECT_EQ(as_vector(w), quad_words(16, 1));
}

TEST_F(Draw_List_Test, APolylineWhoseWordsDoNotAllFitWritesNone) {
    std::vector<Vec2> pts;
    for (int i = 0; i < 33; ++i) pts.push_back({f32(i), 0});
    dl->vertex_len = words_len - 191;
    EXPECT_TRUE(add_polyline(r, pts, white, 1).empty());
    EXPECT_TRUE(add_bezier_curve(r, {0, 0}, {1, 1}, {2, 2}, {3, 3}, white, 1).empty());
    EXPECT_EQ(dl->vertex_len, words_len - 191);
    EXPECT_EQ(dl->primitive_size, 16);
    EXPECT_EQ(dl->commands[0].vertex_count, 0u);
    // 32 points (186 words) still fit.
    pts.pop_back();
    EXPECT_EQ(add_polyline(r, pts, white, 1).size(), 186u);

    // Records: 32 segments need 896 bytes; one byte less refuses the whole polyline.
    reset_draw_list(*dl);
    pts.push_back({99, 0});
    dl->primitive_size = prim_len - 895;
    EXPECT_TRUE(add_polyline(r, pts, white, 1).empty());
    EXPECT_EQ(dl->vertex_len, 0);
    EXPECT_EQ(dl->primitive_size, prim_len - 895);
    dl->primitive_size = prim_len - 896;
    EXPECT_EQ(add_polyline(r, pts, white, 1).size(), 192u);
    EXPECT_EQ(dl->primitive_size, prim_len);
}

TEST_F(Draw_List_Test, AVertexQuadThatDoesNotFitWritesNothing) {
    const std::array<Vec2, 4> pos{Vec2{0, 0}, Vec2{4, 0}, Vec2{4, 4}, Vec2{0, 4}};
    const std::array<Color, 4> colors{white, white, white, white};
    struct Case {
        const char* what;
        i64 words_left, bytes_left;
        bool fits;
    };
    // Six words and four 16-byte records.
    const Case cases[] = {{"five words", 5, 64, false}, {"63 bytes", 6, 63, false}, {"exactly", 6, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_draw_list(*dl);
        dl->vertex_len = words_len - c.words_left;
        dl->primitive_size = prim_len - c.bytes_left;
        const std::span<Vertex> w = add_vertex_quad(r, pos, colors);
        EXPECT_EQ(w.size(), c.fits ? 6u : 0u);
        EXPECT_EQ(dl->vertex_len, c.fits ? words_len : words_len - c.words_left);
        EXPECT_EQ(dl->primitive_size, c.fits ? prim_len : prim_len - c.bytes_left);
        EXPECT_EQ(dl->commands[0].vertex_count, c.fits ? 6u : 0u);
        if (!c.fits) continue;
        // Four records, the words in the order 0, 1, 2, 2, 3, 0, each its own record.
        const u32 first = u32((prim_len - 64) / 4);
        const u32 rec[6] = {first, first + 4, first + 8, first + 8, first + 12, first};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(w[usize(i)], make_vertex(rec[i], 0, Prim_Kind::Vertex)) << i;
    }
}

TEST_F(Draw_List_Test, APrimitiveBufferNearItsEndRefusesARecordAndTheFrameGoesOn) {
    dl->primitive_size = prim_len - 40;
    EXPECT_TRUE(add_rect_textured(r, 0, white, {0, 0}, {1, 1}, {0, 0}, {1, 1}).empty());  // 44 bytes
    EXPECT_EQ(dl->vertex_len, 0);
    EXPECT_EQ(dl->commands[0].vertex_count, 0u);
    EXPECT_EQ(dl->primitive_size, prim_len - 40);
    // A smaller record still fits.
    std::span<Vertex> w = add_rect(r, white, {0, 0}, {1, 1});
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(as_vector(w), quad_words(u32(prim_len - 40), 1));
    EXPECT_EQ(dl->primitive_size, prim_len - 16);

    // A plain clip record takes the last 16 bytes.
    ASSERT_TRUE(push_draw_clip_rect(r, false, {0, 0}, {8, 8}));
    EXPECT_EQ(dl->primitive_size, prim_len);
    const u32 clip = dl->clip_rect_stack.back().offset;
    EXPECT_EQ(clip, u32((prim_len - 16) / 4));
    EXPECT_TRUE(add_rect(r, white, {0, 0}, {1, 1}).empty());

    // Pushes that no longer fit keep the stack balanced with a copy of the top and report failure.
    EXPECT_FALSE(push_draw_clip_rect(r, true, {1, 1}, {2, 2}));
    EXPECT_FALSE(_internal_add_clip_rect_rounded(r, Rounded_Corners::all(), false, {1, 1}, {2, 2}, 1.0f));
    ASSERT_EQ(dl->clip_rect_stack.len, 3);
    EXPECT_EQ(dl->clip_rect_stack[1].offset, clip);
    EXPECT_EQ(dl->clip_rect_stack[2].offset, clip);
    EXPECT_EQ(dl->primitive_size, prim_len);
    pop_draw_clip_rect(r);
    pop_draw_clip_rect(r);
    EXPECT_EQ(current_clip_word(*dl), clip);
    pop_draw_clip_rect(r);
    EXPECT_EQ(current_clip_word(*dl), 0u);

    // With an empty stack the balancing entry clips nothing.
    reset_draw_list(*dl);
    dl->primitive_size = prim_len - 12;
    EXPECT_FALSE(push_draw_clip_rect(r, false, {0, 0}, {8, 8}));
    ASSERT_EQ(dl->clip_rect_stack.len, 1);
    EXPECT_EQ(current_clip_word(*dl), 0u);
}

TEST_F(Draw_List_Test, RecordHeavyFrameFillsThePrimitiveBufferAndEveryWordPointsAtAWrittenRecord) {
    i64 written = 0;
    while (!add_rect_textured(r, 2, white, {f32(written), 0}, {1, 1}, {0, 0}, {1, 1}).empty()) ++written;
    EXPECT_EQ(written, (prim_len - 16) / 44);
    EXPECT_EQ(dl->vertex_len, 6 * written);
    EXPECT_LE(dl->primitive_size, prim_len);
    EXPECT_EQ(dl->primitive_size, 16 + 44 * written);
    // 32 bytes are left: a dashed line (36) is refused, a line (28) is still drawn.
    EXPECT_TRUE(add_dashed_line(r, white, {0, 0}, {9, 9}, 1, 2, 2).empty());
    EXPECT_EQ(dl->vertex_len, 6 * written);
    EXPECT_EQ(add_line(r, white, {0, 0}, {9, 9}, 1).size(), 6u);
    EXPECT_EQ(dl->primitive_size, prim_len - 4);
    sort_draw_commands(*dl);
    auto frame = decode(test_support::Words::Sorted);
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(i64(frame.primitives.size()), written + 1);
    EXPECT_EQ(frame.primitives[usize(written - 1)].x, f32(written - 1));
    EXPECT_EQ(frame.primitives.back().kind, Prim_Kind::Line_AA);
}

}  // namespace
}  // namespace qui_test
