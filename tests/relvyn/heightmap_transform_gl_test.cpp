// The Transform node on the machine's GL driver through the real engine, against its single-precision
// C++ version texel by texel: position, rotation about a pivot, scale, flips, mirrors, both border
// widths, the curve and a warp; the mip chain of the output; the edge cases (the defaults resample the
// input at the texel corners, a mirror repeats the left half on the right, a flat input gives r =
// 0.0001); and the graph Warp Noise and Noise -> Transform -> Renderer run to completion.
#include <functional>

#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "shader_reference_modifiers.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Heightmap_Transform;
using nodes::Node_Warp_Noise;

// Heights agree to a few 1e-6 of their magnitude: the element coordinate's rounding, multiplied by the
// input's slope (up to some 50 x its magnitude per unit of the terrain for the test's noise); the range
// comes from a half-float pyramid, one step |range| x 2^-10 of which the curve carries into the result.
constexpr f32 HEIGHT_AGREEMENT = 1e-5f;

ref::Heightmap_Transform_Uniforms transform_uniforms(const Node_Heightmap_Transform* n) {
    ref::Heightmap_Transform_Uniforms u;
    u.terrain_inv_size = 1.0f / (f32)RESOLUTION;
    u.position = {meters(n->position[0]), meters(n->position[1])};
    u.rotation = degrees(n->rotation);
    u.rotation_pivot = {meters(n->rotation_pivot[0]), meters(n->rotation_pivot[1])};
    u.scale = meters(n->scale);
    u.warp_amplitude = percent(n->warp_amplitude);
    u.offset = (f32)n->offset;
    u.in_width = meters(n->in_width);
    u.out_width = meters(n->out_width);
    u.flip_h = n->flip_h, u.flip_v = n->flip_v, u.mirror_h = n->mirror_h, u.mirror_v = n->mirror_v;
    u.curve_ID_0 = (int)n->node.curves[0].uid;
    return u;
}

class Heightmap_Transform_Gl : public Shape_Gl {
protected:
    // The output against the C++ version; `input` the Input Heightmap's level 0 (empty: unconnected,
    // 0), `warp` the Warp field (empty: unconnected).
    void expect_transform(const Node_Heightmap_Transform* t, const Level& input, const Level& warp, const std::string& what) {
        take_curve_rows(&t->node);
        const ref::Heightmap_Transform_Uniforms u = transform_uniforms(t);
        const Level out = read(&t->node, "output_main", 1);
        ASSERT_EQ(out.side, RESOLUTION);
        const ref::Grid g = input.v.empty() ? ref::Grid{1, 1, {0.0f}} : ref::Grid{(int)input.side, (int)input.side, input.v};
        const std::vector<f32> zeros((usize)RESOLUTION * RESOLUTION, 0.0f);
        const ref::Min_Max_Avg range = ref::min_max_avg_top(input.v.empty() ? zeros : input.v, (int)RESOLUTION, (int)RESOLUTION / 2);
        f32 magnitude = 1e-3f;
        for (f32 v : input.v) magnitude = std::max(magnitude, std::fabs(v));
        magnitude *= u.scale;
        const f32 half_step = 2.0f * (std::fabs(range.lo) + std::fabs(range.hi)) * 0x1p-10f * u.scale;
        expect_field(out, 1, [&](int x, int y) {
            const ref::vec2 w = warp.v.empty() ? ref::vec2{0, 0} : warp.rg((u32)x, (u32)y);
            return ref::vec3{ref::heightmap_transform(x, y, g, w, range, u, curve_rows), 0, 0};
        }, 1.0f, what, HEIGHT_AGREEMENT * magnitude + half_step + 1e-6f * std::fabs(u.offset));
        expect_chain(&t->node, "output_main", 1e-6f * (magnitude + std::fabs(u.offset)), what + " chain");
        save_grey(out, "transform " + what);
    }
};

struct Case {
    std::string what;
    std::function<void(Node_Heightmap_Transform*)> set;
};

TEST_F(Heightmap_Transform_Gl, PlacementMatchesTheReference) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* t = add<Node_Heightmap_Transform>();
    ASSERT_TRUE(noise && t);
    // The descriptor's defaults.
    EXPECT_EQ(t->scale, 1024.0);
    EXPECT_EQ(t->warp_amplitude, 35.0);
    noise->octaves.v[1] = 5;
    link(&noise->node, &t->node, "Input Heightmap");
    settle(&t->node);
    const Level input = read(&noise->node, "output_main", 1);

    const Case cases[] = {
        {"defaults", [](Node_Heightmap_Transform*) {}},
        // The element as large as the (2048 m) terrain: s = 1.
        {"terrain-sized element", [](Node_Heightmap_Transform* n) { n->scale = 2048; }},
        {"position", [](Node_Heightmap_Transform* n) { n->position[0] = 300, n->position[1] = -500; }},
        {"rotation about a pivot", [](Node_Heightmap_Transform* n) { n->rotation = 35, n->rotation_pivot[0] = 200, n->rotation_pivot[1] = -150; }},
        {"scale", [](Node_Heightmap_Transform* n) { n->scale = 700, n->offset = 0.05; }},
        {"large scale", [](Node_Heightmap_Transform* n) { n->scale = 3000; }},
        {"flips", [](Node_Heightmap_Transform* n) { n->flip_h = true, n->flip_v = true, n->rotation = 20; }},
        {"mirrors", [](Node_Heightmap_Transform* n) { n->mirror_h = true, n->mirror_v = true, n->rotation = -30, n->position[0] = 100; }},
        {"input width", [](Node_Heightmap_Transform* n) { n->in_width = 300, n->scale = 1400; }},
        {"output width", [](Node_Heightmap_Transform* n) { n->out_width = 500; }},
        {"curve of the test's own", [](Node_Heightmap_Transform* n) { set_curve(&n->node, 0, {{0, 0.2}, {0.5, 0.9}, {1, 0.5}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(t);
        reset_curves(&t->node);
        c.set(t);
        // The first settle above ran the defaults already: nothing is left to run for them.
        if (c.what != "defaults") settle(&t->node);
        expect_transform(t, input, {}, c.what);
        if (HasFailure()) return;

        const Level out = read(&t->node, "output_main", 1);
        if (c.what == "terrain-sized element") {
            // The input resampled at the texel corners: the mean of the four texels around each inner
            // corner (the default ramp, s = 1, offset 0).
            for (u32 y = 1; y < out.side; ++y)
                for (u32 x = 1; x < out.side; ++x) {
                    const f32 corner = 0.25f * (input.at(x - 1, y - 1) + input.at(x, y - 1) + input.at(x - 1, y) + input.at(x, y));
                    ASSERT_NEAR(out.at(x, y), corner, 2e-3f * 0.5f) << x << " " << y;
                }
        } else if (c.what == "mirrors") {
            // Mirrored before the turn: the right half repeats the left half's placement mirrored (up to
            // the last bits of the driver's arithmetic).
            for (u32 y = 0; y < out.side; ++y)
                for (u32 x = out.side / 2 + 1; x < out.side; ++x)
                    ASSERT_NEAR(out.at(x, y), out.at(out.side - x, y), 1e-6f) << x << " " << y;
        } else if (c.what == "output width") {
            // The terrain's border fades to 0 at its edge texels' outer half.
            for (u32 i = 0; i < out.side; ++i) ASSERT_LT(std::fabs(out.at(0, i)), 0.05f * std::fabs(input.at(0, i)) + 1e-4f);
        }
    }
}

// Warp Noise and Noise -> Transform -> Renderer; then an unconnected (flat) input gives r = 0.0001.
TEST_F(Heightmap_Transform_Gl, WarpedTransformViewedByARenderer) {
    auto* warp = add<Node_Warp_Noise>();
    auto* noise = add<Node_Heightmap_Noise>();
    auto* t = add<Node_Heightmap_Transform>();
    ASSERT_TRUE(warp && noise && t);
    noise->octaves.v[1] = 5;
    link(&noise->node, &t->node, "Input Heightmap");
    link(&warp->node, &t->node, "Warp");
    nodes::Node* renderer = view(&t->node);
    ASSERT_NE(renderer, nullptr);
    t->warp_amplitude = 60, t->rotation = 15, t->scale = 1200;
    settle(renderer);
    expect_transform(t, read(&noise->node, "output_main", 1), warp_of(&warp->node), "warped");

    // Flat (unconnected) input: Lo = Hi = 0, r = 0.0001; every texel 0.0001 x curve(0) x s + offset.
    unlink(&t->node, "Input Heightmap");
    unlink(&t->node, "Warp");
    reset(t);
    set_curve(&t->node, 0, {{0, 0.5}, {1, 0.5}});
    t->offset = 0.01;
    settle(&t->node);
    const Level out = read(&t->node, "output_main", 1);
    for (f32 v : out.v) ASSERT_NEAR(v, 0.0001f * 0.5f * 0.5f + 0.01f, 1e-8f);
}

}  // namespace
