// Every primitive kind of the UI program drawn by the "gl" back end on llvmpipe, one picture each,
// checked pixel by pixel against the program's formulas (±2 levels) and at exact interior pixels.
#include <cmath>
#include <functional>

#include "ui_gl_fixture.h"
#include "ui_gl_reference.h"

namespace qui_test {
namespace {

namespace ref = reference;
using test_support::Rgba_Image;

// Counted in levels of a 0 to 255 channel: with 100 expected, 98 to 102 pass and 103 fails.
constexpr int TOLERANCE = 2;

// Compares every pixel's red, green and blue with the expected values (0..255) within the tolerance,
// reporting the first few differences.
void expect_picture(const Rgba_Image& image, const std::function<std::array<float, 3>(int, int)>& expected,
                    int tolerance = TOLERANCE) {
    // Counts pixels, not channels, because the loop over the channels stops at the first mismatch.
    // Alpha is not compared.
    int bad = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::array<float, 3> e = expected(x, y);
            const std::array<int, 4> got = image.at(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(got[size_t(c)] - int(std::lround(e[size_t(c)]))) > tolerance) {
                    // Only the first eight bad pixels are described, but counting goes on, so the
                    // final check reports the full number.
                    if (++bad <= 8)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got " << got[size_t(c)]
                                      << ", expected " << e[size_t(c)];
                    break;
                }
            }
        }
    }
    EXPECT_EQ(bad, 0) << "pixels outside the tolerance";
}

// Fragments are evaluated at pixel centres, so pixel 10 stands for coordinate 10.5. The formulas
// must use the same point to agree at edges.
ref::V2 centre_of(int x, int y) { return {float(x) + 0.5f, float(y) + 0.5f}; }

// The colour of coverage a over the black canvas: blending adds nothing from the background, so
// scaling the channels is enough.
std::array<float, 3> scaled(Color c, float a) { return {c.r * a, c.g * a, c.b * a}; }

// The alpha is fixed at 255 because the canvas is opaque and stays so where solid colour is drawn
// over it.
std::array<int, 4> rgba(Color c) { return {c.r, c.g, c.b, 255}; }

using Primitives = Ui_Gl_Test;

TEST_F(Primitives, RectInteriorIsExactAndItsRightAndBottomEdgesStayOutside) {
    const Color c{200, 100, 50, 255};
    Rgba_Image img = frame("rect", [&] { add_rect(r(), c, {10, 12}, {20, 16}); });
    // The rectangle starts at 10, 12 and is 20 by 16, so its pixels run from 10 to 29 and from 12
    // to 27. These are its four corners and a point inside.
    for (auto [x, y] : {std::pair{10, 12}, {29, 27}, {20, 20}, {10, 27}, {29, 12}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(img.at(x, y), rgba(c));
    }
    // One pixel beyond the left, top, right and bottom edge, in that order.
    for (auto [x, y] : {std::pair{9, 12}, {10, 11}, {30, 20}, {20, 28}})
        EXPECT_EQ(img.at(x, y), (std::array<int, 4>{0, 0, 0, 255})) << x << "," << y;
}

TEST_F(Primitives, ClipRectKeepsItsLeftAndTopEdgesAndDropsItsRightAndBottomOnes) {
    const Color c{20, 220, 120, 255};
    // Edges on pixel centres: pixel 10 (centre 10.5) sits on the left/top edge, pixel 30 on the right/bottom.
    Rgba_Image img = frame("clip_rect", [&] {
        // The clip runs from 10.5 to 30.5 on both axes. Pixel 10 has its centre exactly on the
        // first edge and is kept; pixel 30 has its centre exactly on the last edge and is dropped,
        // leaving 10 to 29.
        push_draw_clip_rect(r(), false, {10.5f, 10.5f}, {20, 20});
        // Covers the whole canvas, so the picture shows the shape of the clip alone. A pixel is
        // either in or out, which is why the tolerance is 0.
        add_rect(r(), c, {0, 0}, {64, 64});
        pop_draw_clip_rect(r());
    });
    expect_picture(img, [&](int x, int y) {
        const bool in = x >= 10 && x < 30 && y >= 10 && y < 30;
        return scaled(c, in ? 1.0f : 0.0f);
    }, 0);
}

TEST_F(Primitives, RoundedClipRectRoundsItsCorners) {
    const Color c{255, 255, 255, 255};
    Rgba_Image img = frame("clip_rect_rounded", [&] {
        _internal_add_clip_rect_rounded(r(), Rounded_Corners::all(), false, {8, 8}, {48, 40}, 1.0f);
        add_rect(r(), c, {0, 0}, {64, 64});
        pop_draw_clip_rect(r());
    });
    const float radius = 40.0f / 2;  // min(w, h) / 2 at rounding 1
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        // The box ends at 56 and 48, and outside it there is no fading, only nothing. This test
        // must come before the distance formula, which would still give partial coverage just
        // beyond a straight edge.
        if (p.x < 8 || p.y < 8 || p.x >= 56 || p.y >= 48) return scaled(c, 0);
        const float d = ref::rounded_box({p.x - 32, p.y - 28}, {24, 20}, {radius, radius, radius, radius});
        // Turns a distance into coverage: full at 0 or less, half at 0.5 outside the shape, none
        // from 1 on.
        return scaled(c, ref::clamp01(1 - d));
    });
    // The corner pixel's centre 8.5, 8.5 lies about 27.6 from the arc's centre at 28, 28, well
    // beyond the radius of 20.
    EXPECT_EQ(img.at(8, 8)[0], 0);
    EXPECT_EQ(img.at(32, 28)[0], 255);
}

TEST_F(Primitives, RoundedRectRoundsOnlyTheCornersItsSetNamesWithYDown) {
    const Color c{250, 180, 40, 255};
    // Diagonal corners reveal a flipped y axis: the rounding would then appear at bottom-left and
    // top-right, the two corners checked as square below.
    const auto corners = Rounded_Corners{Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Right};
    Rgba_Image img = frame("rect_rounded", [&] { add_rect_rounded(r(), c, corners, {8, 4}, {48, 56}, 0.5f); });
    // The radius is computed from rounding_byte's result instead of the exact 0.5, so the
    // reference includes any precision lost in that conversion.
    const float radius = ref::rect_radius(48, 56, rounding_byte(0.5f));
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        if (p.x < 8 || p.y < 4 || p.x >= 56 || p.y >= 60) return scaled(c, 0);
        // The box is centred on 32, 32 with half sizes 24 and 28. The first and third radii belong
        // to the two corners in the set; the zeros keep the others square.
        const float d = ref::rounded_box({p.x - 32, p.y - 32}, {24, 28}, {radius, 0, radius, 0});
        return scaled(c, ref::clamp01(1 - d));
    });
    EXPECT_EQ(img.at(8, 4)[0], 0) << "top-left is rounded";
    EXPECT_EQ(img.at(55, 59)[0], 0) << "bottom-right is rounded";
    EXPECT_EQ(img.at(55, 4), rgba(c)) << "top-right is square";
    EXPECT_EQ(img.at(8, 59), rgba(c)) << "bottom-left is square";
    EXPECT_EQ(img.at(32, 32), rgba(c));
}

TEST_F(Primitives, RoundedOutlineIsARingOfItsThickness) {
    const Color c{90, 200, 255, 255};
    Rgba_Image img = frame("rect_rounded_outline",
                           [&] { add_rect_rounded_outline(r(), c, Rounded_Corners::all(), {6, 6}, {52, 44}, 0.6f, 3); });
    const float radius = ref::rect_radius(52, 44, rounding_byte(0.6f));
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        if (p.x < 6 || p.y < 6 || p.x >= 58 || p.y >= 50) return scaled(c, 0);
        const ref::V2 q{p.x - 32, p.y - 28};
        const float outer = ref::rounded_box(q, {26, 22}, {radius, radius, radius, radius});
        const float inner = ref::rounded_box(q, {23, 19}, {radius - 3, radius - 3, radius - 3, radius - 3});
        // The ring is the outer shape's coverage minus that of the same shape shrunk by the
        // thickness: half sizes 26 and 22 become 23 and 19, and the radius drops by 3 as well. In
        // pixel row 8 the inner distance is 0.5, so the ring is only half covered there.
        return scaled(c, ref::clamp01(1 - outer) - ref::clamp01(1 - inner));
    });
    EXPECT_EQ(img.at(32, 28)[2], 0) << "the inside is empty";
    // Row 7 has its centre at 7.5, the middle of the band from 6 to 9, and is fully covered; row 8
    // would not be.
    EXPECT_EQ(img.at(32, 7), rgba(c)) << "the ring is solid";
}

TEST_F(Primitives, CircleDrawsADiscAndARing) {
    const Color c{255, 60, 160, 255};
    Rgba_Image img = frame("circle", [&] {
        // The words are centre x, centre y, inner radius, outer radius and colour, with floats
        // stored as their bits. An inner radius of 0 makes a filled disc.
        const u32 disc[] = {fbits(20), fbits(20), fbits(0), fbits(12), pack_color(c)};
        record_quad(r(), Prim_Kind::Circle, 0, disc);
        const u32 ring[] = {fbits(44), fbits(44), fbits(8), fbits(14), pack_color(c)};
        record_quad(r(), Prim_Kind::Circle, 0, ring);
    });
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        float a = 0;
        if (std::fabs(p.x - 20) < 12 && std::fabs(p.y - 20) < 12) a = ref::circle_alpha(p, {20, 20}, 0, 12);
        // The two quads overlap between 30 and 32 on both axes, where this assignment replaces the
        // one above. Both shapes are more than two pixels away there, so both alphas are 0 and
        // nothing is lost.
        if (std::fabs(p.x - 44) < 14 && std::fabs(p.y - 44) < 14) a = ref::circle_alpha(p, {44, 44}, 8, 14);
        return scaled(c, a);
    });
    EXPECT_EQ(img.at(20, 20), rgba(c)) << "the disc is filled";
    EXPECT_EQ(img.at(44, 44)[0], 0) << "the ring is open";
    EXPECT_EQ(img.at(55, 44), rgba(c));
}

// Two triangles covering the canvas, the left vertices one colour and the right ones another.
void gradient_quad(Prim_Kind kind, std::array<u32, 4> left, std::array<u32, 4> right) {
    // Two triangles that share the diagonal from top-left to bottom-right, three corners each.
    // Every x is 0 or 64, so comparing with 0 is enough to choose the side.
    const std::array<std::array<float, 2>, 6> corners = {{{0, 0}, {64, 0}, {64, 64}, {64, 64}, {0, 64}, {0, 0}}};
    for (auto [x, y] : corners) {
        const std::array<u32, 4>& v = x == 0 ? left : right;
        // A plain vertex carries its colour packed into one word, so only the first element is
        // used; the other kind takes four separate components.
        if (kind == Prim_Kind::Vertex) add_vertex_record(ui_gl.renderer, kind, {fbits(x), fbits(y), v[0]});
        else add_vertex_record(ui_gl.renderer, kind, {fbits(x), fbits(y), v[0], v[1], v[2], v[3]});
    }
}

TEST_F(Primitives, VertexColoursInterpolateAcrossTheTriangles) {
    const Color a{255, 0, 0, 255}, z{0, 0, 255, 255};
    Rgba_Image img = frame("vertex_gradient",
                           [&] { gradient_quad(Prim_Kind::Vertex, {pack_color(a), 0, 0, 0}, {pack_color(z), 0, 0, 0}); });
    expect_picture(img, [&](int x, int) {
        // Pixel 31 has t = 31.5 / 64, giving a red of about 129.5, and pixel 32 gives about 125.5.
        // No pixel sits on the middle itself, which is why the check below averages the two.
        const float t = (float(x) + 0.5f) / 64;
        return std::array<float, 3>{255 * (1 - t), 0, 255 * t};
    });
    // The midpoint between pixels 31 and 32 is half way.
    EXPECT_NEAR((img.at(31, 10)[0] + img.at(32, 10)[0]) / 2.0, 127.5, 2);
    EXPECT_NEAR((img.at(31, 10)[2] + img.at(32, 10)[2]) / 2.0, 127.5, 2);
}

TEST_F(Primitives, HsvHueRampPassesThroughGreen) {
    // Hue 0 (red) on the left to 2/3 (blue) on the right: converted per fragment, the middle is green;
    // converted per vertex and blended it would be purple.
    Rgba_Image img = frame("vertex_hsv", [&] {
        gradient_quad(Prim_Kind::Vertex_HSV, {fbits(0), fbits(1), fbits(1), fbits(1)},
                      {fbits(2.0f / 3), fbits(1), fbits(1), fbits(1)});
    });
    expect_picture(img, [&](int x, int) {
        const float hue = (float(x) + 0.5f) / 64 * (2.0f / 3);
        const auto rgb = ref::hsv_to_rgb(hue, 1, 1);
        return std::array<float, 3>{rgb[0] * 255, rgb[1] * 255, rgb[2] * 255};
    });
    // The hue here is 32.5 / 64 * 2 / 3, about 0.339, just past pure green at 1/3. Blue has
    // therefore risen to about 8, which the limit of 20 allows.
    const std::array<int, 4> mid = img.at(32, 32);
    EXPECT_EQ(mid[1], 255);
    EXPECT_LT(mid[0], 20);
    EXPECT_LT(mid[2], 20);
}

TEST_F(Primitives, ColorRingHueFollowsTheAngleWithUpPositive) {
    Rgba_Image img = frame("color_ring", [&] {
        const u32 ring[] = {fbits(32), fbits(32), fbits(16), fbits(30), fbits(0)};
        record_quad(r(), Prim_Kind::Color_Ring, 0, ring);
    });
    // Pixels in the middle of the ring at east, north, west and south (screen y grows downwards).
    struct Case {
        int x, y;
        const char* where;
    };
    // Each point lies about 23.5 from the centre, between the radii 16 and 30, and so away from
    // the ring's faded edges.
    for (const Case& k : {Case{55, 31, "east"}, Case{31, 8, "north"}, Case{8, 31, "west"}, Case{31, 55, "south"}}) {
        SCOPED_TRACE(k.where);
        const ref::V2 p = centre_of(k.x, k.y);
        // Screen y grows downwards, so it is negated to make up positive. Without that, north
        // would get a hue near 0.75, which has no green, and the north check below would fail.
        const float qx = (p.x - 32) / 30, qy = -(p.y - 32) / 30;
        // atan2 returns negative angles for the lower half, so a full turn is added first. The hue
        // then lies between 0.5 and 1.5, north being about 1.25, and hsv_to_rgb has to accept
        // values above 1.
        const float hue = (6.2831853f + std::atan2(qy, qx)) / 6.2831853f;
        const auto rgb = ref::hsv_to_rgb(hue, 1, 1);
        const std::array<int, 4> got = img.at(k.x, k.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], rgb[size_t(c)] * 255, TOLERANCE) << "channel " << c;
    }
    // The named hues: red east, yellow-green north, cyan west, violet south.
    EXPECT_GE(img.at(55, 31)[0], 245);
    EXPECT_GE(img.at(31, 8)[1], 245);
    EXPECT_GE(img.at(8, 31)[2], 245);
    EXPECT_GE(img.at(31, 55)[2], 245);
    EXPECT_EQ(img.at(32, 32)[0], 0) << "the centre is empty";
}

TEST_F(Primitives, DashedLineStartsWithADashAndKeepsItsPattern) {
    const Color c{255, 255, 0, 255};
    Rgba_Image img = frame("dashed_line", [&] {
        add_dashed_line(r(), c, {4.2f, 20.5f}, {60.2f, 20.5f}, 3, 4, 4);
        add_dashed_line(r(), c, {8, 40}, {50, 58}, 2, 3, 2);
    });
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        // The lines are far apart, so at least one alpha is 0 at each pixel and the larger one is
        // the line that is there.
        const float a = std::max(ref::dashed_alpha(p, {4.2f, 20.5f}, {60.2f, 20.5f}, 3, 4, 4),
                                 ref::dashed_alpha(p, {8, 40}, {50, 58}, 2, 3, 2));
        return scaled(c, a);
    }, TOLERANCE);
    EXPECT_EQ(img.at(4, 20), rgba(c)) << "a dash at p0";
    // Pixel 9 has its centre 5.3 along from the start at 4.2. Dash and gap are both 4 long, so the
    // gap runs from 4 to 8 and contains it.
    EXPECT_EQ(img.at(9, 20)[0], 0) << "then a gap";
}

TEST_F(Primitives, AntiAliasedLineHasItsWidthAndFadingRoundCaps) {
    const Color c{255, 255, 255, 255};
    Rgba_Image img = frame("line_aa", [&] {
        add_line(r(), c, {10, 16.5f}, {54, 16.5f}, 6);
        add_line(r(), c, {10, 30}, {50, 56}, 3);
    });
    expect_picture(img, [&](int x, int y) {
        const ref::V2 p = centre_of(x, y);
        const float a = std::max(ref::line_aa_alpha(p, {10, 16.5f}, {54, 16.5f}, 6),
                                 ref::line_aa_alpha(p, {10, 30}, {50, 56}, 3));
        return scaled(c, a);
    });
    // The line lies at y 16.5, exactly on the centres of row 16. Row 8 is 8 away from it, far
    // beyond the half width of 3.
    EXPECT_EQ(img.at(32, 16), rgba(c)) << "on the line";
    EXPECT_EQ(img.at(32, 8)[0], 0) << "beyond its padding";
}

TEST_F(Primitives, TexturesSampleNearestAndTheFixedIdsGiveWhiteRedAndNothing) {
    const u8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Image image{2, 2, Channel_Kind::RGBA, pixels};
    Texture_Create_Result t = b().texture_create(r().ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "2x2", image);
    ASSERT_NE(t.texture, nullptr);
    const Color white{255, 255, 255, 255};
    Rgba_Image img = frame("texture_nearest", [&] {
        const Texture_Id id = b().texture_reference(r().ctx, t.texture).id;
        // Ids 0 and 1 are the fixed ones drawn below, so the first texture referenced in the frame
        // gets 2.
        EXPECT_EQ(id, 2u);
        add_rect_textured(r(), id, white, {4, 4}, {32, 32}, {0, 0}, {1, 1});
        add_rect_textured(r(), 1, white, {40, 4}, {16, 16}, {0, 0}, {1, 1});     // error: red
        add_rect_textured(r(), 0, white, {40, 24}, {16, 16}, {0, 0}, {1, 1});    // none: white
        add_rect_textured(r(), 18, white, {40, 44}, {16, 16}, {0, 0}, {1, 1});   // no such id: transparent
    });
    // The texture has to live until frame has returned the finished picture, because the recorded
    // draws refer to it only by id.
    b().texture_destroy(r().ctx, t.texture);
    EXPECT_EQ(img.at(5, 5), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(img.at(34, 5), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(img.at(5, 34), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(img.at(34, 34), (std::array<int, 4>{255, 255, 255, 255}));
    // The 32 pixel square shows two texels per side, 16 pixels each, so the border is at 4 + 16 =
    // 20. Pixels 19 and 20 are its direct neighbours and must not mix.
    EXPECT_EQ(img.at(19, 19), (std::array<int, 4>{255, 0, 0, 255})) << "nearest: no blend at the texel border";
    EXPECT_EQ(img.at(20, 19), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(img.at(48, 12), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(img.at(48, 32), (std::array<int, 4>{255, 255, 255, 255}));
    // A transparent sample leaves the black, opaque canvas as it was.
    EXPECT_EQ(img.at(48, 52), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(Primitives, TexturedVerticesCarryTheirUvAndTint) {
    const u8 pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture t = b().texture_create(r().ctx, Texture_Filter::NEAREST, Texture_Wrap::CLAMP, "2x2",
                                   Image{2, 2, Channel_Kind::RGBA, pixels}).texture;
    ASSERT_NE(t, nullptr);
    // White, so the tint leaves the texel colours unchanged and the picture can be compared with
    // the source bytes.
    const Color tint{255, 255, 255, 255};
    Rgba_Image img = frame("vertex_textured", [&] {
        const u32 id = b().texture_reference(r().ctx, t).id;
        // The vertices are recorded directly, so the test itself announces the texture id, and
        // does so before the first of them.
        add_draw_command_on_texture_change(*r().draw_list, id);
        const std::array<std::array<float, 2>, 6> corners = {{{0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}};
        // Each uv corner also gives the position: 0 maps to 8 and 1 maps to 8 + 48 = 56.
        for (auto [u, v] : corners)
            add_vertex_record(r(), Prim_Kind::Vertex_Textured,
                              {fbits(8 + 48 * u), fbits(8 + 48 * v), fbits(u), fbits(v), pack_color(tint), id});
    });
    b().texture_destroy(r().ctx, t);
    expect_picture(img, [&](int x, int y) {
        if (x < 8 || y < 8 || x >= 56 || y >= 56) return std::array<float, 3>{0, 0, 0};
        const int tx = x < 32 ? 0 : 1, ty = y < 32 ? 0 : 1;
        // Four bytes per texel and two texels per row: the bottom-left texel, tx 0 and ty 1,
        // starts at byte 8. The border is at 32, halfway between 8 and 56, and pixel centres never
        // fall on it, so the match can be exact.
        const u8* p = pixels + (ty * 2 + tx) * 4;
        return std::array<float, 3>{float(p[0]), float(p[1]), float(p[2])};
    }, 0);
}

}  // namespace
}  // namespace qui_test
