// Byte tables of every draw-list writer in a fresh frame: vertex words, record words, primitive_size and
// command counts.
#include <cmath>
#include <functional>
#include <limits>

#include "draw_list_fixture.h"

namespace qui_test {
namespace {

// The four bytes differ, so a swapped channel changes the packed word. Red lands in the lowest
// byte and alpha in the highest.
constexpr Color c1{0x11, 0x22, 0x33, 0x44};  // packs to 0x44332211
constexpr u32 c1_word = 0x44332211u;
const Rounded_Corners all = Rounded_Corners::all();
const Rounded_Corners tl_br{Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Right};  // mask 0b0101
// NaN and infinity end differently in add_rect_rounded: a NaN rounding falls back to a plain rect
// of kind 1, while an infinite one stays a rounded rect of kind 3 whose rounding byte is 0.
constexpr f32 nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 inf = std::numeric_limits<f32>::infinity();

// One row of the table: a single writer call and what it must leave behind when it is the first
// draw of a frame. The expected values hold just for that state, because the record address and
// the command count depend on what was drawn earlier.
struct Quad_Case {
    const char* name;
    std::function<std::span<Vertex>(Renderer&)> write;
    u32 kind;                  // expected kind number
    // A rounding word carries the corner mask above its low byte, and the low byte is the fraction
    // times 255, truncated. With tl_br (mask 5) and 0.5 that is 127.5, cut to 127, which gives
    // 0x57F; all corners with 0.25 is 63.75, cut to 63, which gives 0xF3F.
    std::vector<u32> record;   // expected record words, clip word last
    u32 texture;               // the texture of the command drawing it
};

TEST_F(Draw_List_Test, EveryQuadWriterWritesItsRecordAndSixWordsInAFreshFrame) {
    // The filled and the outlined writer treat missing rounding differently. A filled rect without
    // a positive fraction or without corners becomes kind 1 and drops its rounding word, whereas
    // an outline stays kind 4 and keeps the word: 0x500 for tl_br at fraction 0, and 0x000 for no
    // corners even though 0.5 was passed.
    const std::vector<Quad_Case> cases = {
        {"rect", [](Renderer& r) { return add_rect(r, c1, {1.5f, 2.5f}, {10, 20}); }, 1,
         {fbits(1.5f), fbits(2.5f), fbits(10), fbits(20), c1_word, 0}, 0},
        {"rect textured",
         [](Renderer& r) { return add_rect_textured(r, 3, c1, {4, 5}, {6, 7}, {0.25f, 0.5f}, {0.75f, 1}); }, 2,
         {fbits(4), fbits(5), fbits(6), fbits(7), fbits(0.25f), fbits(0.5f), fbits(0.75f), fbits(1), c1_word, 3, 0},
         3},
        {"rounded 0.5, top-left and bottom-right",
         [](Renderer& r) { return add_rect_rounded(r, c1, tl_br, {1, 2}, {30, 40}, 0.5f); }, 3,
         {fbits(1), fbits(2), fbits(30), fbits(40), c1_word, 0x57F, 0}, 0},
        {"rounded 2.0 limited to byte 255",
         [](Renderer& r) { return add_rect_rounded(r, c1, all, {1, 2}, {30, 40}, 2.0f); }, 3,
         {fbits(1), fbits(2), fbits(30), fbits(40), c1_word, 0xFFF, 0}, 0},
        {"rounded 1/255 exactly 1 after truncation",
         [](Renderer& r) { return add_rect_rounded(r, c1, all, {0, 0}, {8, 8}, 1.5f / 255.0f); }, 3,
         {0, 0, fbits(8), fbits(8), c1_word, 0xF01, 0}, 0},
        {"rounded infinite (a division by a zero side) gives byte 0",
         [](Renderer& r) { return add_rect_rounded(r, c1, all, {0, 0}, {8, 8}, inf); }, 3,
         {0, 0, fbits(8), fbits(8), c1_word, 0xF00, 0}, 0},
        {"rounded 0 is a rect", [](Renderer& r) { return add_rect_rounded(r, c1, all, {1, 2}, {3, 4}, 0.0f); }, 1,
         {fbits(1), fbits(2), fbits(3), fbits(4), c1_word, 0}, 0},
        {"rounded negative is a rect",
         [](Renderer& r) { return add_rect_rounded(r, c1, all, {1, 2}, {3, 4}, -0.5f); }, 1,
         {fbits(1), fbits(2), fbits(3), fbits(4), c1_word, 0}, 0},
        {"rounded without corners is a rect",
         [](Renderer& r) { return add_rect_rounded(r, c1, Rounded_Corners{}, {1, 2}, {3, 4}, 0.5f); }, 1,
         {fbits(1), fbits(2), fbits(3), fbits(4), c1_word, 0}, 0},
        {"rounded NaN (0/0) is a rect", [](Renderer& r) { return add_rect_rounded(r, c1, all, {1, 2}, {3, 4}, nan); },
         1, {fbits(1), fbits(2), fbits(3), fbits(4), c1_word, 0}, 0},
        {"outline", [](Renderer& r) { return add_rect_rounded_outline(r, c1, all, {1, 2}, {10, 20}, 0.25f, 3); }, 4,
         {fbits(1), fbits(2), fbits(10), fbits(20), c1_word, fbits(3), 0xF3F, 0}, 0},
        {"outline thickness cut to the longer side",
         [](Renderer& r) { return add_rect_rounded_outline(r, c1, all, {1, 2}, {10, 20}, 0.25f, 50); }, 4,
         {fbits(1), fbits(2), fbits(10), fbits(20), c1_word, fbits(20), 0xF3F, 0}, 0},
        {"outline without rounding is square",
         [](Renderer& r) { return add_rect_rounded_outline(r, c1, tl_br, {1, 2}, {10, 20}, 0.0f, 2); }, 4,
         {fbits(1), fbits(2), fbits(10), fbits(20), c1_word, fbits(2), 0x500, 0}, 0},
        {"outline without corners is square",
         [](Renderer& r) { return add_rect_rounded_outline(r, c1, Rounded_Corners{}, {1, 2}, {10, 20}, 0.5f, 2); },
         4, {fbits(1), fbits(2), fbits(10), fbits(20), c1_word, fbits(2), 0x000, 0}, 0},
        {"line of exactly 0.5 px", [](Renderer& r) { return add_line(r, c1, {10, 10}, {10.5f, 10}, 2); }, 18,
         {fbits(10), fbits(10), fbits(10.5f), fbits(10), fbits(2), c1_word, 0}, 0},
        {"diagonal line", [](Renderer& r) { return add_line(r, c1, {1, 2}, {4, 6}, 1.5f); }, 18,
         {fbits(1), fbits(2), fbits(4), fbits(6), fbits(1.5f), c1_word, 0}, 0},
        {"dashed line", [](Renderer& r) { return add_dashed_line(r, c1, {1, 2}, {30, 2}, 1, 4, 3); }, 17,
         {fbits(1), fbits(2), fbits(30), fbits(2), fbits(1), fbits(4), fbits(3), c1_word, 0}, 0},
    };
    for (const Quad_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the second case would find its record behind the first one, and the
        // fixed address 16 used below would be wrong.
        reset_draw_list(*dl);
        std::span<Vertex> written = c.write(r);
        // All six words of a quad point at the same record, here the one at byte 16, where the
        // first record of a fresh frame starts.
        const std::vector<u32> expected_words = quad_words(16, c.kind);
        EXPECT_EQ(as_vector(written), expected_words);
        EXPECT_EQ(words(0, 6), expected_words);
        // The returned span is a view of the vertex buffer itself, not a copy, so a caller can
        // still change the words just written.
        EXPECT_EQ(written.data(), dl->vertex_buffer.data());
        EXPECT_EQ(dl->vertex_len, 6);
        // Records are packed without padding at four bytes a word. A rect has 6 words and ends at
        // 16 + 24 = 40, an outline has 8 and ends at 48.
        EXPECT_EQ(dl->primitive_size, 16 + 4 * i64(c.record.size()));
        EXPECT_EQ(record(16, int(c.record.size())), c.record);
        // The first command (z 0, texture 0) takes the quad, or a new one starts for another texture.
        if (c.texture == 0) {
            ASSERT_EQ(dl->commands.len, 1);
            EXPECT_EQ(dl->commands[0].vertex_count, 6u);
        } else {
            // The frame's first command is bound to texture 0, so the textured quad cannot join
            // it. That command stays in the list, empty, and the new one also starts at vertex 0
            // because nothing was drawn before it.
            ASSERT_EQ(dl->commands.len, 2);
            EXPECT_EQ(dl->commands[0].vertex_count, 0u);
            EXPECT_EQ(dl->commands[1].texture, c.texture);
            EXPECT_EQ(dl->commands[1].vertex_offset, 0u);
            EXPECT_EQ(dl->commands[1].vertex_count, 6u);
        }
        // Reading the frame back through the decoder checks that the words and the record agree
        // with each other, which comparing them one by one with the table does not show.
        auto frame = decode();
        EXPECT_TRUE(frame.errors.empty()) << (frame.errors.empty() ? "" : frame.errors[0]);
    }
}

// A refusal has to leave the draw list as it was. An orphaned record would move primitive_size
// away from 16, and a command started too early would raise the command count. The 0.4 px line
// lies just under the limit that the line of exactly 0.5 px in the table above still passes.
TEST_F(Draw_List_Test, RefusedShapesWriteNothing) {
    const std::vector<std::pair<const char*, std::function<std::span<Vertex>(Renderer&)>>> cases = {
        {"line p0 = p1", [](Renderer& r) { return add_line(r, c1, {5, 5}, {5, 5}, 2); }},
        {"line of 0.4 px", [](Renderer& r) { return add_line(r, c1, {5, 5}, {5, 5.4f}, 2); }},
        {"line of thickness 0", [](Renderer& r) { return add_line(r, c1, {0, 0}, {10, 0}, 0); }},
        {"line of negative thickness", [](Renderer& r) { return add_line(r, c1, {0, 0}, {10, 0}, -1); }},
        {"outline of thickness 0",
         [](Renderer& r) { return add_rect_rounded_outline(r, c1, all, {0, 0}, {9, 9}, 0.5f, 0); }},
        {"outline of negative thickness",
         [](Renderer& r) { return add_rect_rounded_outline(r, c1, all, {0, 0}, {9, 9}, 0.5f, -2); }},
        {"polyline of one point",
         [](Renderer& r) {
             const Vec2 p[] = {{1, 1}};
             return add_polyline(r, p, c1, 1);
         }},
        {"polyline of no points", [](Renderer& r) { return add_polyline(r, {}, c1, 1); }},
    };
    for (const auto& [name, write] : cases) {
        SCOPED_TRACE(name);
        reset_draw_list(*dl);
        // An empty span is the caller's sign that nothing was drawn; no assertion or error value
        // goes with it.
        EXPECT_TRUE(write(r).empty());
        EXPECT_EQ(dl->vertex_len, 0);
        EXPECT_EQ(dl->primitive_size, 16);
        ASSERT_EQ(dl->commands.len, 1);
        EXPECT_EQ(dl->commands[0].vertex_count, 0u);
    }
}

// Record sizes differ by kind: 6 words (24 bytes) for a rect, 11 (44) for a textured rect and 7
// (28) for a line. Each start address below is therefore the sum of the sizes before it, such as
// 16 + 24 + 44 = 84 for the third record.
TEST_F(Draw_List_Test, ConsecutiveRecordsFollowEachOtherAndTexturesSplitCommands) {
    add_rect(r, c1, {0, 0}, {1, 1});                            // bytes 16..40
    add_rect_textured(r, 2, c1, {0, 0}, {1, 1}, {0, 0}, {1, 1});  // 40..84
    add_rect_textured(r, 2, c1, {0, 0}, {1, 1}, {0, 0}, {1, 1});  // 84..128, same command
    add_line(r, c1, {0, 0}, {3, 0}, 1);                          // 128..156, texture 0 again
    EXPECT_EQ(dl->primitive_size, 156);
    EXPECT_EQ(words(0, 6), quad_words(16, 1));
    EXPECT_EQ(words(6, 6), quad_words(40, 2));
    EXPECT_EQ(words(12, 6), quad_words(84, 2));
    EXPECT_EQ(words(18, 6), quad_words(128, 18));
    ASSERT_EQ(dl->commands.len, 3);
    // The values stand in the order z-index, vertex offset, vertex count, texture. The two quads
    // with texture 2 merge into one command of 12 words, but the line cannot go back to the first
    // command with texture 0, since commands are drawn in list order.
    const Draw_Command expected[] = {{0, 0, 6, 0}, {0, 6, 12, 2}, {0, 18, 6, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dl->commands[i].z_index, expected[i].z_index) << i;
        EXPECT_EQ(dl->commands[i].vertex_offset, expected[i].vertex_offset) << i;
        EXPECT_EQ(dl->commands[i].vertex_count, expected[i].vertex_count) << i;
        EXPECT_EQ(dl->commands[i].texture, expected[i].texture) << i;
    }
    // A texture change keeps the z-index of the last command.
    add_draw_command_on_change(*dl, 7);
    add_rect_textured(r, 4, c1, {0, 0}, {1, 1}, {0, 0}, {1, 1});
    // Three commands from above, the one started for z 7 and one more for texture 4. The z 7
    // command holds no vertices, yet it is left in place and not rebound to the new texture.
    ASSERT_EQ(dl->commands.len, 5);
    EXPECT_EQ(dl->commands[4].z_index, 7);
    EXPECT_EQ(dl->commands[4].texture, 4u);
    // Four quads of six words come before it.
    EXPECT_EQ(dl->commands[4].vertex_offset, 24u);
    // The same z-index starts nothing new.
    add_draw_command_on_change(*dl, 7);
    EXPECT_EQ(dl->commands.len, 5);
}

TEST_F(Draw_List_Test, PolylineReservesAllSegmentsInOneStepOnTheLastCommand) {
    const Vec2 two[] = {{1, 2}, {11, 12}};
    // This makes the last command differ from the frame's first one, so the check on commands[1]
    // below shows which of them the polyline extends.
    add_draw_command_on_change(*dl, 3);
    std::span<Vertex> w = add_polyline(r, two, c1, 2);
    EXPECT_EQ(as_vector(w), quad_words(16, 18));
    EXPECT_EQ(record(16, 7), (std::vector<u32>{fbits(1), fbits(2), fbits(11), fbits(12), fbits(2), c1_word, 0}));
    ASSERT_EQ(dl->commands.len, 2);
    EXPECT_EQ(dl->commands[1].vertex_count, 6u);
    EXPECT_EQ(dl->primitive_size, 16 + 28);

    // 33 points: 32 segments, 192 words, consecutive records; the polyline starts no command, even on a
    // textured last command (it is the caller's to start one with texture 0).
    add_rect_textured(r, 5, c1, {0, 0}, {1, 1}, {0, 0}, {1, 1});
    // The address is 16 + 28 for the line + 44 for the textured rect = 88; segment s then starts
    // at 88 + 28 * s.
    const i64 rec0 = dl->primitive_size;
    std::vector<Vec2> pts;
    // The points lie on a parabola, so no two segments are alike and a skipped or repeated point
    // would show. Eighths of small integers are exact in f32, which permits comparing bit
    // patterns.
    for (int i = 0; i < 33; ++i) pts.push_back({f32(i), f32(i * i) / 8});
    w = add_polyline(r, pts, c1, 1);
    ASSERT_EQ(w.size(), 192u);
    // The line and the textured rect took six words each, so the polyline's span begins at word 12
    // and runs on without a gap.
    EXPECT_EQ(w.data(), dl->vertex_buffer.data() + 12);
    EXPECT_EQ(dl->vertex_len, 6 + 6 + 192);
    ASSERT_EQ(dl->commands.len, 3);
    EXPECT_EQ(dl->commands[2].vertex_count, 6u + 192u);
    EXPECT_EQ(dl->primitive_size, rec0 + 32 * 28);
    for (int s = 0; s < 32; ++s) {
        const u32 at = u32(rec0 + 28 * s);
        EXPECT_EQ(words(12 + 6 * s, 6), quad_words(at, 18)) << s;
        // Inner points are stored twice, as the end of segment s and as the start of segment s +
        // 1, because each record stands alone.
        EXPECT_EQ(record(at, 7), (std::vector<u32>{fbits(pts[s][0]), fbits(pts[s][1]), fbits(pts[s + 1][0]),
                                                    fbits(pts[s + 1][1]), fbits(1), c1_word, 0}))
            << s;
    }
    // Segments are not filtered: a zero-length segment of thickness 0 is still written.
    const Vec2 same[] = {{4, 4}, {4, 4}};
    // The minimum length and positive thickness that add_line demands are not applied here; the
    // polyline refuses just a list of fewer than two points.
    EXPECT_EQ(add_polyline(r, same, c1, 0).size(), 6u);
}

// The curve is sampled at t = i / 32 for i from 0 to 32 and then drawn as a polyline, so segment i
// starts at point i: segment 16 at t = 1/2 and segment 8 at t = 1/4.
TEST_F(Draw_List_Test, BezierCurveIs33PointsThroughItsEnds) {
    const Vec2 p0{0, 0}, p1{0, 32}, p2{64, 32}, p3{64, 0};
    // The draw list keeps one scratch path that later calls reuse. If the curve appended to the 5
    // stale points, the length below would be 38 instead of 33.
    dl->temp_path.len = 5;  // left over from another path: emptied first
    std::span<Vertex> w = add_bezier_curve(r, p0, p1, p2, p3, c1, 2);
    ASSERT_EQ(w.size(), 32u * 6);
    ASSERT_EQ(dl->temp_path.len, 33);
    auto frame = decode();
    ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
    ASSERT_EQ(frame.primitives.size(), 32u);
    // The ends are compared exactly, not within a tolerance, so that a curve joins whatever else
    // is drawn to the same point.
    EXPECT_EQ(frame.primitives.front().x, 0.0f);
    EXPECT_EQ(frame.primitives.front().y, 0.0f);
    EXPECT_EQ(frame.primitives.back().x1, 64.0f);
    EXPECT_EQ(frame.primitives.back().y1, 0.0f);
    // t = 1/2: (p0 + 3 p1 + 3 p2 + p3) / 8 = (32, 24); t = 1/4: weights 27, 27, 9, 1 over 64 give (10, 18).
    EXPECT_FLOAT_EQ(frame.primitives[16].x, 32.0f);
    EXPECT_FLOAT_EQ(frame.primitives[16].y, 24.0f);
    // For x this is (64 * 9 + 64 * 1) / 64 = 10, and for y (32 * 27 + 32 * 9) / 64 = 18.
    EXPECT_FLOAT_EQ(frame.primitives[8].x, 10.0f);
    EXPECT_FLOAT_EQ(frame.primitives[8].y, 18.0f);
    // The bound is written as i + 1 < size because size() - 1 would wrap around for an empty list
    // of unsigned size.
    for (usize i = 0; i + 1 < frame.primitives.size(); ++i) {
        EXPECT_EQ(frame.primitives[i].x1, frame.primitives[i + 1].x) << i;
        EXPECT_EQ(frame.primitives[i].y1, frame.primitives[i + 1].y) << i;
        EXPECT_EQ(frame.primitives[i].kind, Prim_Kind::Line_AA);
        EXPECT_EQ(frame.primitives[i].thickness, 2.0f);
    }
}

// An expected checkerboard cell after clipping, in the same coordinates as the swatch position and
// not relative to it.
struct Cell {
    f32 x, y, w, h;
};

// A translucent colour is not drawn itself. The swatch gets one background rect in the first
// checker colour, then a rect in the second colour for each grid cell whose column plus row is
// even.
TEST_F(Draw_List_Test, ColorSwatchDrawsOpaqueColoursAndTheCheckerboardOfTranslucentOnes) {
    const Color a{204, 204, 204, 255}, b{128, 128, 128, 255};
    struct Case {
        const char* name;
        Color color;
        Vec2 pos, size;
        f32 cell;
        // The offset moves the grid under the fixed swatch. With {-4, 0} and cells of 4, column 0
        // covers x from -4 to 0 and vanishes, so row 0 starts with column 2 at x = 4, and row 1
        // shows column 1 at x = 0 and column 3, cut to a width of 2, at x = 8.
        Vec2 offset;
        std::vector<Cell> cells;  // the second colour's cells, in order
    };
    const std::vector<Case> cases = {
        {"even grid", {1, 2, 3, 0}, {0, 0}, {12, 12}, 4, {0, 0},
         {{0, 0, 4, 4}, {8, 0, 4, 4}, {4, 4, 4, 4}, {0, 8, 4, 4}, {8, 8, 4, 4}}},
        {"cells clipped at the far edges", {1, 2, 3, 128}, {0, 0}, {10, 10}, 4, {0, 0},
         {{0, 0, 4, 4}, {8, 0, 2, 4}, {4, 4, 4, 4}, {0, 8, 4, 2}, {8, 8, 2, 2}}},
        {"offset: cells clipped at the near edge, empty ones skipped", {0, 0, 0, 0}, {0, 0}, {10, 10}, 4, {-4, 0},
         {{4, 0, 4, 4}, {0, 4, 4, 4}, {8, 4, 2, 4}, {4, 8, 4, 2}}},
        {"placed away from the origin", {0, 0, 0, 0}, {100, 50}, {6, 3}, 3, {0, 0}, {{100, 50, 3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_draw_list(*dl);
        std::span<Vertex> w = add_color_swatch(r, c.color, {a, b}, c.pos, c.size, c.cell, c.offset);
        auto frame = decode();
        ASSERT_TRUE(frame.errors.empty()) << frame.errors[0];
        ASSERT_EQ(frame.primitives.size(), 1 + c.cells.size());
        // The span covers the background and the cells together, so a caller can treat the whole
        // swatch as one shape.
        EXPECT_EQ(w.size(), 6 * frame.primitives.size());
        EXPECT_EQ(dl->commands.len, 1);
        const auto& bg = frame.primitives[0];
        EXPECT_EQ(bg.kind, Prim_Kind::Rect);
        EXPECT_EQ(bg.color, a);
        EXPECT_EQ(bg.x, c.pos[0]);
        EXPECT_EQ(bg.y, c.pos[1]);
        EXPECT_EQ(bg.w, c.size[0]);
        EXPECT_EQ(bg.h, c.size[1]);
        for (usize i = 0; i < c.cells.size(); ++i) {
            // Primitive 0 is the background, which shifts the cells by one.
            const auto& p = frame.primitives[1 + i];
            EXPECT_EQ(p.kind, Prim_Kind::Rect) << i;
            EXPECT_EQ(p.color, b) << i;
            EXPECT_EQ(p.x, c.cells[i].x) << i;
            EXPECT_EQ(p.y, c.cells[i].y) << i;
            EXPECT_EQ(p.w, c.cells[i].w) << i;
            EXPECT_EQ(p.h, c.cells[i].h) << i;
        }
    }

    // Opaque: exactly one rect in the colour itself.
    reset_draw_list(*dl);
    const Color opaque{10, 20, 30, 255};
    EXPECT_EQ(as_vector(add_color_swatch(r, opaque, {a, b}, {1, 2}, {9, 9}, 3, {0, 0})), quad_words(16, 1));
    // Alpha 255 is the top byte, followed by blue 30 (1E), green 20 (14) and red 10 (0A).
    EXPECT_EQ(record(16, 6), (std::vector<u32>{fbits(1), fbits(2), fbits(9), fbits(9), 0xFF1E140Au, 0}));
    EXPECT_EQ(dl->primitive_size, 16 + 24);

    // A cell that is not a positive size only draws the first colour (and never loops forever).
    for (f32 cell : {0.0f, -2.0f, nan}) {
        reset_draw_list(*dl);
        // Six words are the background rect alone.
        EXPECT_EQ(add_color_swatch(r, {0, 0, 0, 0}, {a, b}, {0, 0}, {9, 9}, cell, {0, 0}).size(), 6u) << cell;
    }
}

}  // namespace
}  // namespace qui_test

namespace qui_test {
namespace {

// Here the caller chooses which record each vertex word points at, unlike the quad writers, where
// six words share one record. Four vertices use three records, and record 2 is named twice.
TEST_F(Draw_List_Test, VertexRecordsAreWrittenOnePerVertexWithTheClipWord) {
    ASSERT_TRUE(push_draw_clip_rect(r, false, {1, 2}, {30, 40}));
    const u32 clip = current_clip_word(*dl);
    // This is read after the clip is pushed, so the expected addresses hold whatever the push
    // itself put into the primitive buffer.
    const i64 at = dl->primitive_size;
    // Three records of three fields each, without a clip word. The writer inserts the current clip
    // word after each group, so a record grows to four words.
    const u32 fields[] = {fbits(1), fbits(2), c1_word, fbits(3), fbits(4), c1_word, fbits(5), fbits(6), c1_word};
    const std::array<u32, 2> pairs[] = {{0, 0}, {1, 1}, {2, 2}, {2, 3}};
    const auto written = as_vector(add_vertex_records(r, Prim_Kind::Vertex, fields, 3, pairs));
    std::vector<u32> want;
    // A vertex word addresses its record in words, not bytes: at / 4 is the first record, and
    // record p[0] lies four words further for each step, so record 2 starts at at / 4 + 8.
    for (const auto& p : pairs) want.push_back(make_vertex(u32(at / 4) + p[0] * 4, p[1], Prim_Kind::Vertex));
    EXPECT_EQ(written, want);
    EXPECT_EQ(record(at, 12), (std::vector<u32>{fbits(1), fbits(2), c1_word, clip, fbits(3), fbits(4), c1_word, clip,
                                                fbits(5), fbits(6), c1_word, clip}));
    // Three records of four words are 48 bytes.
    EXPECT_EQ(dl->primitive_size, at + 48);
    EXPECT_EQ(dl->commands.back().vertex_count, 4u);
    EXPECT_TRUE(decode().errors.empty());

    // Refused: a pair naming a missing record, fields that are no whole number of records.
    const std::array<u32, 2> bad[] = {{3, 0}};
    EXPECT_TRUE(add_vertex_records(r, Prim_Kind::Vertex, fields, 3, bad).empty());
    // Eight fields leave two over when they are split into groups of three.
    EXPECT_TRUE(add_vertex_records(r, Prim_Kind::Vertex, std::span<const u32>(fields, 8), 3, pairs).empty());
    EXPECT_TRUE(add_vertex_records(r, Prim_Kind::Vertex, fields, 0, pairs).empty());
    // The refused calls wrote neither records nor vertices: the pair {3, 0} is turned down before
    // its otherwise valid fields reach the buffer.
    EXPECT_EQ(dl->primitive_size, at + 48);
    EXPECT_EQ(dl->vertex_len, 4);
}

}  // namespace
}  // namespace qui_test
