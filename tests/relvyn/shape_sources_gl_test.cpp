// The Shape and From Mask nodes on the machine's GL driver through the real engine: each technique
// against its single-precision C++ version texel by texel (the six shapes, the four masking shapes,
// inner width, the three curves at keys of the test's own, a turn about a pivot, extreme settings),
// the mip chain of every output up to its single texel, the edge cases of their formulas (the default
// cone, width 0, a ramp beyond the shape, an unconnected mask), and the graphs Warp Noise -> Shape
// (Warp) -> Renderer and test mask -> From Mask -> Renderer run to completion within the frame limits.
#include <functional>

#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Warp_Noise;
using S = nodes::Shape_type;
using M = nodes::Shape_masking_type;

// Heights agree with the C++ version to a few 1e-7 of amplitude x scale (single-precision rounding of
// the shape-space position, which the width divides and the curves' slopes multiply). The hemisphere
// goes through the driver's acos, whose last bits differ from the C library's: where the shape meets
// its rim the sine of that angle has an unbounded slope, so there a bound of 1e-4 is kept.
constexpr f32 HEIGHT_AGREEMENT = 2e-6f;
constexpr f32 HEMISPHERE_AGREEMENT = 1e-4f;
constexpr f32 NOISE_AGREEMENT = 1e-5f;

using Shape_Sources_Gl = Shape_Gl;

ref::vec3 as3(f32 h) { return {h, 0, 0}; }

// The column and row of the highest texel.
std::pair<u32, u32> highest(const Level& l) {
    usize best = 0;
    for (usize i = 1; i < l.v.size(); ++i)
        if (l.v[i] > l.v[best]) best = i;
    return {(u32)(best % l.side), (u32)(best / l.side)};
}

TEST_F(Shape_Sources_Gl, ShapeMatchesTheReferenceForEachSetting) {
    auto* shape = add<Node_Heightmap_Shape>();
    ASSERT_NE(shape, nullptr);
    // The descriptor's defaults: an 800 m cone, 25 % of its scale high, unmasked.
    EXPECT_EQ(shape->scale, 800.0);
    EXPECT_EQ(shape->amplitude, 25.0);
    EXPECT_EQ(shape->shape_type, S::Cone);
    EXPECT_EQ(shape->shape_masking_type, M::None);

    struct Case {
        const char* what;
        std::function<void(Node_Heightmap_Shape*)> set;
    };
    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Shape*) {}},
        {"hemisphere with an inner width", [](Node_Heightmap_Shape* s) { s->shape_type = S::Hemisphere, s->inner_width = 30; }},
        {"pyramid placed and turned about a pivot",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Pyramid, s->position[0] = 150, s->position[1] = -220, s->rotation = 35;
             s->rotation_pivot[0] = 200, s->rotation_pivot[1] = -90, s->scale = 1000, s->offset = 40;
         }},
        {"ramp", [](Node_Heightmap_Shape* s) { s->shape_type = S::Ramp, s->rotation = -20, s->amplitude = 60; }},
        {"crescent", [](Node_Heightmap_Shape* s) { s->shape_type = S::Crescent, s->scale = 1500, s->amplitude = 40; }},
        {"crest with an inner width", [](Node_Heightmap_Shape* s) { s->shape_type = S::Crest, s->inner_width = 60, s->width = 70; }},
        {"cone plateau", [](Node_Heightmap_Shape* s) { s->inner_width = 100, s->scale = 1200; }},
        // The "Masking" curve is all on by default, which leaves the shape as it is: the masking cases
        // give it a rising ramp so that the masks show.
        {"square masking",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Crest, s->shape_masking_type = M::Square, s->masking_amplitude = 50;
             set_curve(&s->node, 1, {{0, 0}, {1, 1}});
         }},
        {"round masking",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Ramp, s->shape_masking_type = M::Round, s->scale = 1600;
             set_curve(&s->node, 1, {{0, 0}, {1, 1}});
         }},
        // The band masks exceed 1 for an amplitude below 1; the "Masking" curve's clamp bounds them, so
        // at 0.5 % only a rim 0.0025 of the shape wide on each side is lowered (less than a texel here).
        {"horizontal masking at 0.5 %",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Crest, s->shape_masking_type = M::Horizontal, s->masking_amplitude = 0.5;
             s->inner_width = 80, set_curve(&s->node, 1, {{0, 0}, {1, 1}});
         }},
        {"vertical masking",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Hemisphere, s->shape_masking_type = M::Vertical, s->masking_amplitude = 30;
             set_curve(&s->node, 1, {{0, 0}, {1, 1}});
         }},
        {"curves at keys of the test's own",
         [](Node_Heightmap_Shape* s) {
             s->shape_type = S::Cone, s->shape_masking_type = M::Round, s->masking_amplitude = 60, s->scale = 1400;
             set_curve(&s->node, 0, {{0, 0.1}, {0.5, 0.8}, {1, 0.6}});
             set_curve(&s->node, 1, {{0, 0}, {0.6, 1}, {1, 0.3}});
             set_curve(&s->node, 2, {{0, 0.2}, {0.5, 1}, {1, 0.5}});
         }},
        // A "Width remap" falling to 0 at one end narrows the shape to a point there and lowers it.
        {"width remap falling to 0",
         [](Node_Heightmap_Shape* s) { s->scale = 1600, set_curve(&s->node, 2, {{0, 1}, {1, 0}}); }},
        // Width 0: pos.x is divided by 0.000001, so only the column on the shape's axis keeps a value.
        // Moved by half a texel, the axis runs through the centres of column 64.
        {"width 0", [](Node_Heightmap_Shape* s) { s->width = 0, s->position[0] = -8; }},
        // A ramp is not clamped; the "Height remap" curve's input clamp holds the ends beyond the shape.
        {"ramp beyond the shape", [](Node_Heightmap_Shape* s) { s->shape_type = S::Ramp, s->scale = 500; }},
        // A half turn about a pivot p puts the shape's centre at -2p: the pivot goes in before the turn.
        {"half turn about a pivot", [](Node_Heightmap_Shape* s) { s->rotation = 180, s->rotation_pivot[0] = 256; }},
        // The ends of every range at once: still finite everywhere.
        {"extremes",
         [](Node_Heightmap_Shape* s) {
             s->scale = 1, s->width = 0, s->inner_width = 100, s->amplitude = 100, s->shape_type = S::Hemisphere;
             s->shape_masking_type = M::Vertical, s->masking_amplitude = 0.5, s->offset = -512, s->position[1] = 1024;
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(shape);
        reset_curves(&shape->node);
        c.set(shape);
        settle(&shape->node);

        take_curve_rows(&shape->node);
        const ref::Heightmap_Shape_Uniforms u = shape_uniforms(shape);
        const Level h = read(&shape->node, "output_main", 1);
        const f32 relief = u.amplitude * u.scale;
        const bool hemisphere = shape->shape_type == S::Hemisphere;
        // The shapes divide by 1.01 - inner width: a plateau's steep rim multiplies the position's
        // rounding by up to 100.
        const f32 steepness = std::max(1.0f, 0.05f / (1.01f - u.inner_width));
        const f32 agreement = hemisphere ? HEMISPHERE_AGREEMENT : HEIGHT_AGREEMENT * steepness;
        expect_field(h, 1, [&](int x, int y) { return as3(ref::heightmap_shape(x, y, u, {0, 0}, curve_rows)); },
                     agreement, c.what, relief + std::fabs(u.offset));
        expect_chain(&shape->node, "output_main", 0, c.what);
        save_grey(h, std::string("shape ") + c.what);

        const std::string_view what = c.what;
        if (what == "defaults") {
            // An 800 m cone about 200 m high at the centre: the apex value is 0.99 of 25 % of 800 m,
            // 198 m; the four middle texels, whose centres lie 8 m off on each axis, come 2 x 11.3 m /
            // 800 m / 1.01 of the apex lower, at 192.4 m.
            const auto [px, py] = highest(h);
            EXPECT_TRUE(px == 63 || px == 64) << px;
            EXPECT_TRUE(py == 63 || py == 64) << py;
            const f32 middle = 2.0f * (0.5f - std::hypot(8.0f, 8.0f) / 800.0f) / 1.01f * 200.0f;
            EXPECT_NEAR(h.at(px, py) * (f32)TERRAIN_METERS, middle, 0.5f);
            EXPECT_NEAR(h.at(63, 63), h.at(64, 64), 1e-6f);
            for (u32 y = 0; y < h.side; ++y)
                for (u32 x = 0; x < h.side; ++x) {
                    const f32 r = std::hypot(((f32)x + 0.5f) * 16.0f - 1024.0f, ((f32)y + 0.5f) * 16.0f - 1024.0f);
                    if (r > 400.0f) {
                        ASSERT_EQ(h.at(x, y), 0.0f) << x << " " << y;
                    } else if (r < 380.0f) {
                        ASSERT_GT(h.at(x, y), 0.0f) << x << " " << y;
                    }
                }
        } else if (what == "width 0") {
            i64 raised = 0;
            for (u32 y = 0; y < h.side; ++y)
                for (u32 x = 0; x < h.side; ++x) {
                    if (x != 64) {
                        ASSERT_EQ(h.at(x, y), 0.0f) << x << " " << y;
                    } else {
                        raised += h.at(x, y) > 0.0f;
                    }
                }
            // The axis keeps the cone's profile over its 800 m: some 50 texels.
            EXPECT_GE(raised, 45);
            EXPECT_LE(raised, 51);
        } else if (what == "ramp beyond the shape") {
            // Left of the shape the curve's start (0), right of it its end (1 x amplitude x scale).
            const f32 top = curve_rows[u.curve_ID_0][255] * relief;
            EXPECT_NEAR(top, relief, 1e-6f);
            for (u32 y = 0; y < h.side; ++y) {
                ASSERT_EQ(h.at(0, y), curve_rows[u.curve_ID_0][0] * relief);
                ASSERT_NEAR(h.at(h.side - 1, y), top, 1e-6f * relief);
            }
        } else if (what == "half turn about a pivot") {
            // The pivot 256 m right of the centre puts the cone's apex 512 m left of it, at x = 32.
            const auto [px, py] = highest(h);
            EXPECT_TRUE(px == 31 || px == 32) << px;
            EXPECT_TRUE(py == 63 || py == 64) << py;
        } else if (what == "horizontal masking at 0.5 %" || what == "vertical masking") {
            // Outside the rim the band holds the shape unmasked; at 30 % the vertical band lowers it
            // over 0.15 of the shape on each side of its y extent.
            ref::Heightmap_Shape_Uniforms unmasked = u;
            unmasked.shape_masking_type = 0;
            i64 lowered = 0;
            for (u32 y = 0; y < h.side; ++y)
                for (u32 x = 0; x < h.side; ++x) {
                    const ref::vec2 pos = ref::heightmap_shape_position((int)x, (int)y, u, {0, 0});
                    const f32 whole = ref::heightmap_shape((int)x, (int)y, unmasked, {0, 0}, curve_rows);
                    const f32 d = u.shape_masking_type == 3 ? std::fabs(pos.x - 0.5f) : std::fabs(pos.y - 0.5f);
                    if (d < 0.5f - 0.5f * u.masking_amplitude - 1e-4f) {
                        ASSERT_NEAR(h.at(x, y), whole, agreement * relief) << x << " " << y;
                    } else if (h.at(x, y) < whole - 1e-3f * relief) {
                        ++lowered;
                    }
                }
            if (what == "vertical masking") {
                EXPECT_GT(lowered, 100);
            }
        } else if (what == "width remap falling to 0") {
            // Lowered towards the narrow end (high y of the shape) as it narrows.
            const auto [px, py] = highest(h);
            EXPECT_LT(py, 64u);
        }
    }
}

TEST_F(Shape_Sources_Gl, FromMaskMapsTheMaskIntoTheRange) {
    auto* from = add<Node_Heightmap_From_Mask>();
    auto* mask = add<Node_Warp_Test_Mask>();
    ASSERT_TRUE(from && mask);
    EXPECT_EQ(from->range.v[0], 0.0);
    EXPECT_EQ(from->range.v[1], 512.0);

    struct Case {
        const char* what;
        bool masked;
        std::function<void(Node_Heightmap_From_Mask*)> set;
    };
    const Case cases[] = {
        {"defaults over the mask", true, [](Node_Heightmap_From_Mask*) {}},
        {"a range of the test's own", true, [](Node_Heightmap_From_Mask* f) { f->range.v[0] = 100, f->range.v[1] = 1700; }},
        {"a reversed range and a curve of the test's own", true,
         [](Node_Heightmap_From_Mask* f) {
             f->range.v[0] = 2048, f->range.v[1] = 300;
             set_curve(&f->node, 0, {{0, 0.3}, {0.4, 0.1}, {1, 0.9}});
         }},
        // Unconnected, the mask reads white: the range's high end after the curve.
        {"unconnected", false, [](Node_Heightmap_From_Mask*) {}},
        {"unconnected with a curve", false,
         [](Node_Heightmap_From_Mask* f) { f->range.v[0] = 50, f->range.v[1] = 950, set_curve(&f->node, 0, {{0, 0}, {1, 0.25}}); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(from);
        reset_curves(&from->node);
        unlink(&from->node, "Mask");
        if (c.masked) link(&mask->node, &from->node, "Mask");
        c.set(from);
        settle(&from->node);

        take_curve_rows(&from->node);
        const ref::vec2 range{meters(from->range.v[0]), meters(from->range.v[1])};
        const f32 extent = std::max(std::fabs(range.x), std::fabs(range.y));
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const Level h = read(&from->node, "output_main", 1);
        const float* row = curve_rows[from->node.curves[0].uid];
        expect_field(h, 1, [&](int x, int y) {
            return as3(ref::heightmap_from_mask(c.masked ? m.at((u32)x, (u32)y) : 1.0f, range, row));
        }, HEIGHT_AGREEMENT, c.what, extent);
        expect_chain(&from->node, "output_main", 0, c.what);
        save_grey(h, std::string("from_mask ") + c.what);

        const std::string_view what = c.what;
        if (what == "unconnected") {
            for (f32 v : h.v) ASSERT_NEAR(v, meters(512), 1e-6f);
        } else if (what == "unconnected with a curve") {
            for (f32 v : h.v) ASSERT_NEAR(v, meters(50 + 0.25 * 900), 1e-5f);
        } else if (what == "defaults over the mask") {
            // The mask's plateaus at 0 and 1 give the range's two ends.
            bool low = false, high = false;
            for (u32 i = 0; i < h.side * h.side; ++i) {
                low |= m.v[i] == 0.0f && h.v[i] == 0.0f;
                high |= m.v[i] == 1.0f && std::fabs(h.v[i] - meters(512)) < 1e-6f;
            }
            EXPECT_TRUE(low && high);
        }
    }
}

// Warp Noise -> Shape (Warp) -> Renderer: the Shape reads the warp field the driver computed.
TEST_F(Shape_Sources_Gl, WarpNoiseWarpsAShapeViewedByARenderer) {
    auto* warp = add<Node_Warp_Noise>();
    auto* shape = add<Node_Heightmap_Shape>();
    ASSERT_TRUE(warp && shape);
    link(&warp->node, &shape->node, "Warp");
    nodes::Node* renderer = view(&shape->node);
    ASSERT_NE(renderer, nullptr);
    warp->octaves.v[1] = 6, warp->amplitude_meters = 150;
    shape->shape_type = S::Pyramid, shape->warp_amplitude = 170, shape->rotation = 25, shape->rotation_pivot[1] = 120;
    shape->shape_masking_type = M::Round, shape->scale = 1300;
    settle(renderer);

    const Level w = warp_of(&warp->node);
    expect_field(w, 2, [&](int x, int y) {
        const ref::vec2 v = ref::warp_noise(x, y, warp_noise_uniforms(warp), {0, 0}, 1.0f);
        return ref::vec3{v.x, v.y, 0};
    }, NOISE_AGREEMENT, "warp");
    expect_mip_chain(&warp->node, 2, "warp");
    take_curve_rows(&shape->node);
    const ref::Heightmap_Shape_Uniforms u = shape_uniforms(shape);
    const Level h = read(&shape->node, "output_main", 1);
    expect_field(h, 1, [&](int x, int y) { return as3(ref::heightmap_shape(x, y, u, w.rg((u32)x, (u32)y), curve_rows)); },
                 HEIGHT_AGREEMENT, "warped shape", u.amplitude * u.scale);
    expect_chain(&shape->node, "output_main", 0, "warped shape");
    save_grey(h, "graph warped shape");

    // The warp moved the shape: it differs from the unwarped one.
    f32 moved = 0;
    for (u32 y = 0; y < h.side; ++y)
        for (u32 x = 0; x < h.side; ++x)
            moved = std::max(moved, std::fabs(h.at(x, y) - ref::heightmap_shape((int)x, (int)y, u, {0, 0}, curve_rows)));
    EXPECT_GT(moved, 0.05f * u.amplitude * u.scale);
}

// Test mask -> From Mask -> Renderer.
TEST_F(Shape_Sources_Gl, TestMaskMadeAHeightmapViewedByARenderer) {
    auto* mask = add<Node_Warp_Test_Mask>();
    auto* from = add<Node_Heightmap_From_Mask>();
    ASSERT_TRUE(mask && from);
    link(&mask->node, &from->node, "Mask");
    nodes::Node* renderer = view(&from->node);
    ASSERT_NE(renderer, nullptr);
    from->range.v[0] = 200, from->range.v[1] = 900;
    settle(renderer);

    take_curve_rows(&from->node);
    const Level m = mask_of(&mask->node);
    const Level h = read(&from->node, "output_main", 1);
    const ref::vec2 range{meters(200), meters(900)};
    expect_field(h, 1, [&](int x, int y) {
        return as3(ref::heightmap_from_mask(m.at((u32)x, (u32)y), range, curve_rows[from->node.curves[0].uid]));
    }, HEIGHT_AGREEMENT, "from mask", range.y);
    expect_chain(&from->node, "output_main", 0, "from mask");
    save_grey(h, "graph from mask");
}

}  // namespace
