// Blend Terrain on the machine's GL driver through the terrain engine, against its single-precision C++
// version texel by texel: the three modes with offsets, distances and smoothing (heights, colours and the
// heightmap's mip chain), the ends of its formula (a hard switch at distance 0, equal surfaces half and
// half, Alpha with no Weight taking the foreground), and Noise + Noise -> Blend Terrain -> Renderer run to
// completion.
#include <functional>

#include "relvyn/nodes/node_filter_blend.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "terrain_filters_gl_fixture.h"

namespace {

using namespace terrain_filters_test;
using nodes::Blend_Terrain_Mode;
using nodes::Node_Filter_Blend;

enum Input : usize { FG_HEIGHT = 0, FG_COLOR = 1, BG_HEIGHT = 2, BG_COLOR = 3, WEIGHT = 4 };

class Filter_Blend_Gl : public Terrain_Filter_Gl {
protected:
    tref::Filter_Blend_Uniforms uniforms(const Node_Filter_Blend* n) const {
        tref::Filter_Blend_Uniforms u;
        u.blend_mode = (int)n->blend_mode;
        u.foreground_offset = meters(n->foreground_offset);
        u.background_offset = meters(n->background_offset);
        u.blend_distance = meters(n->blend_distance);
        u.blend_smoothing = percent(n->blend_smoothing);
        return u;
    }

    // Level 0 of the input linked into `input`, or `fallback` everywhere when unconnected.
    fref::Image input_of(const nodes::Node* blend, usize input, std::string_view name, int channels, f32 fallback) {
        const graph::Input_Pin* pin = blend->node.inputs[input];
        if (!pin->links.empty()) return level0(nodes::terrain_node(pin->links[0]->parent), name);
        return fref::Image{(int)SIZE, (int)SIZE, channels, std::vector<f32>((usize)(SIZE * SIZE * channels), fallback)};
    }

    // Both outputs against the C++ version; returns the number of mismatching texels.
    i64 expect_blend(const Node_Filter_Blend* blend, const std::string& what) {
        const tref::Filter_Blend_Uniforms u = uniforms(blend);
        const fref::Image a = input_of(&blend->node, FG_HEIGHT, "output_main", 1, 0.0f);
        const fref::Image b = input_of(&blend->node, BG_HEIGHT, "output_main", 1, 0.0f);
        const fref::Image ca = input_of(&blend->node, FG_COLOR, "output_color", 4, 0.0f);
        const fref::Image cb = input_of(&blend->node, BG_COLOR, "output_color", 4, 0.0f);
        const fref::Image w = input_of(&blend->node, WEIGHT, "output_main", 1, 1.0f);
        const fref::Chain h = read_chain(slot(&blend->node, "output_main")->texture[0]);
        const fref::Image c = level0(&blend->node, "output_color");
        EXPECT_EQ(h.size(), (usize)std::bit_width(SIZE)) << what << ": the heightmap keeps a mip chain";
        i64 bad = 0;
        for (int y = 0; y < (int)SIZE; ++y) {
            for (int x = 0; x < (int)SIZE; ++x) {
                const f32 A = a.get(x, y) + u.foreground_offset, B = b.get(x, y) + u.background_offset;
                // At a hard switch the weight turns on the last bits of A - B: too close to call.
                if (u.blend_mode != 2 && std::fabs(A - B) < 64.0f * std::max(1e-5f, u.blend_distance) * 1e-5f + 1e-9f &&
                    u.blend_distance < 1e-4f)
                    continue;
                const tref::Filter_Blend_Texel want = tref::filter_blend(
                    a.get(x, y), b.get(x, y), {ca.get(x, y, 0), ca.get(x, y, 1), ca.get(x, y, 2), ca.get(x, y, 3)},
                    {cb.get(x, y, 0), cb.get(x, y, 1), cb.get(x, y, 2), cb.get(x, y, 3)}, w.get(x, y), u);
                const f32 scale = std::max({std::fabs(A), std::fabs(B), 1e-3f});
                // Near the crossing the weight is (A - B) / 2D: a float step of A or B moves it by
                // step / 2D.
                const f32 slope = u.blend_mode == 2 ? 1.0f : std::fabs(A - B) / std::max(1e-5f, u.blend_distance);
                const f32 height_tol = 4e-6f * scale * (1.0f + slope);
                bool ok = std::fabs(h[0].get(x, y) - want.height) <= height_tol;
                const f32 got_c[4] = {c.get(x, y, 0), c.get(x, y, 1), c.get(x, y, 2), c.get(x, y, 3)};
                const f32 want_c[4] = {want.color.x, want.color.y, want.color.z, want.color.w};
                // Half-float output: one step of 2^-10 relative, plus the driver's cube roots.
                for (int k = 0; k < 4; ++k) ok = ok && std::fabs(got_c[k] - want_c[k]) <= 2e-3f * std::fabs(want_c[k]) + 2e-3f;
                if (!ok && bad++ < 5)
                    ADD_FAILURE() << what << " at " << x << ", " << y << ": height " << h[0].get(x, y) << " instead of "
                                  << want.height << ", colour " << got_c[0] << " " << got_c[1] << " " << got_c[2] << " "
                                  << got_c[3] << " instead of " << want_c[0] << " " << want_c[1] << " " << want_c[2] << " "
                                  << want_c[3];
            }
        }
        // The mip-output post: each level the 2 x 2 means of the one below.
        for (usize l = 1; l < h.size(); ++l)
            for (int y = 0; y < h[l].h; ++y)
                for (int x = 0; x < h[l].w; ++x) {
                    const fref::Image& d = h[l - 1];
                    const f32 want = 0.25f * (d.get(2 * x, 2 * y) + d.get(2 * x + 1, 2 * y) + d.get(2 * x, 2 * y + 1) +
                                              d.get(2 * x + 1, 2 * y + 1));
                    if (std::fabs(h[l].get(x, y) - want) > 1e-6f * std::max(1.0f, std::fabs(want)) && bad++ < 5)
                        ADD_FAILURE() << what << " level " << l << " at " << x << ", " << y;
                }
        save_png(h, "blend_terrain " + what + ".png");
        return bad;
    }

    // Two bowls that cross (one rough), two colour maps and a Weight mask into a fresh Blend Terrain.
    Node_Filter_Blend* blend_of_sources() {
        auto* blend = add<Node_Filter_Blend>();
        auto* fg = add<Node_Filter_Test_Source>();
        auto* bg = add<Node_Filter_Test_Source>();
        auto* cf = add<Node_Filter_Test_Color>();
        auto* cb = add<Node_Filter_Test_Color>();
        auto* w = add<Node_Filter_Test_Mask>();
        if (!blend || !fg || !bg || !cf || !cb || !w) return nullptr;
        fg->amplitude = 0.3, fg->roughness = 0.02;
        bg->amplitude = 0.0, bg->roughness = 0.0, bg->plateau = 0.0, bg->wall = 0.1;
        cf->phase = 0.4, cb->phase = 2.1, w->phase = 1.3;
        link_any(&fg->node, 0, &blend->node, FG_HEIGHT);
        link_any(&cf->node, 0, &blend->node, FG_COLOR);
        link_any(&bg->node, 0, &blend->node, BG_HEIGHT);
        link_any(&cb->node, 0, &blend->node, BG_COLOR);
        link_any(&w->node, 0, &blend->node, WEIGHT);
        return blend;
    }
};

TEST_F(Filter_Blend_Gl, ModesMatchTheReference) {
    Node_Filter_Blend* blend = blend_of_sources();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->blend_mode, Blend_Terrain_Mode::Maximum);
    EXPECT_EQ(blend->blend_distance, 50.0);
    EXPECT_EQ(blend->blend_smoothing, 100.0);
    struct Case {
        const char* what;
        std::function<void(Node_Filter_Blend*)> set;
    };
    const Case cases[] = {
        {"defaults", [](Node_Filter_Blend*) {}},
        {"maximum narrow linear", [](Node_Filter_Blend* n) { n->blend_distance = 2, n->blend_smoothing = 0; }},
        {"maximum offsets half smoothing",
         [](Node_Filter_Blend* n) { n->blend_distance = 3, n->blend_smoothing = 50, n->foreground_offset = -4, n->background_offset = 3; }},
        {"minimum", [](Node_Filter_Blend* n) { n->blend_mode = Blend_Terrain_Mode::Minimum, n->blend_distance = 4; }},
        {"minimum linear offsets",
         [](Node_Filter_Blend* n) { n->blend_mode = Blend_Terrain_Mode::Minimum, n->blend_distance = 1, n->blend_smoothing = 0, n->background_offset = 5; }},
        {"alpha", [](Node_Filter_Blend* n) { n->blend_mode = Blend_Terrain_Mode::Alpha; }},
        {"alpha linear offsets",
         [](Node_Filter_Blend* n) { n->blend_mode = Blend_Terrain_Mode::Alpha, n->blend_smoothing = 0, n->foreground_offset = 7; }},
        {"hard switch", [](Node_Filter_Blend* n) { n->blend_distance = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blend->blend_mode = Blend_Terrain_Mode::Maximum;
        blend->foreground_offset = 0, blend->background_offset = 0, blend->blend_distance = 50, blend->blend_smoothing = 100;
        c.set(blend);
        ASSERT_TRUE(run_until_settled(&blend->node).settled);
        EXPECT_EQ(expect_blend(blend, c.what), 0);
    }
    // A hard switch: every texel holds one terrain or the other (the weight is 0 or 1 away from the
    // crossing), and both appear.
    {
        const fref::Image h = level0(&blend->node, "output_main");
        const fref::Image a = level0(nodes::terrain_node(blend->node.node.inputs[FG_HEIGHT]->links[0]->parent), "output_main");
        const fref::Image b = level0(nodes::terrain_node(blend->node.node.inputs[BG_HEIGHT]->links[0]->parent), "output_main");
        int fg = 0, bg = 0;
        for (int y = 0; y < (int)SIZE; ++y)
            for (int x = 0; x < (int)SIZE; ++x) {
                if (std::fabs(a.get(x, y) - b.get(x, y)) < 1e-3f) continue;
                const f32 v = h.get(x, y);
                const f32 hi = std::max(a.get(x, y), b.get(x, y));
                EXPECT_NEAR(v, hi, 1e-6f * std::max(1.0f, std::fabs(hi))) << x << ", " << y;
                (a.get(x, y) > b.get(x, y) ? fg : bg)++;
            }
        EXPECT_GT(fg, 0);
        EXPECT_GT(bg, 0);
    }
}

TEST_F(Filter_Blend_Gl, EqualSurfacesAndUnconnectedInputs) {
    auto* blend = add<Node_Filter_Blend>();
    auto* s = add<Node_Filter_Test_Source>();
    auto* cf = add<Node_Filter_Test_Color>();
    auto* cb = add<Node_Filter_Test_Color>();
    ASSERT_TRUE(blend && s && cf && cb);
    s->roughness = 0.05;
    cf->phase = 0.2, cb->phase = 3.0;
    // The same terrain on both sides: t = 0.5 in Maximum and Minimum, halfway in both heights and colours.
    link_any(&s->node, 0, &blend->node, FG_HEIGHT);
    link_any(&s->node, 0, &blend->node, BG_HEIGHT);
    link_any(&cf->node, 0, &blend->node, FG_COLOR);
    link_any(&cb->node, 0, &blend->node, BG_COLOR);
    for (Blend_Terrain_Mode mode : {Blend_Terrain_Mode::Maximum, Blend_Terrain_Mode::Minimum}) {
        blend->blend_mode = mode;
        ASSERT_TRUE(run_until_settled(&blend->node).settled);
        EXPECT_EQ(expect_blend(blend, mode == Blend_Terrain_Mode::Maximum ? "equal maximum" : "equal minimum"), 0);
        EXPECT_EQ(tref::filter_blend_weight(0.3f, 0.3f, 0.0f, uniforms(blend)), 0.5f);
        const fref::Image h = level0(&blend->node, "output_main"), a = level0(&s->node, "output_main");
        for (usize i = 0; i < h.v.size(); ++i) ASSERT_NEAR(h.v[i], a.v[i], 1e-6f) << i;
    }
    // Alpha with no Weight: the white default takes the foreground everywhere, heights and colours.
    blend->blend_mode = Blend_Terrain_Mode::Alpha;
    blend->foreground_offset = 6;
    ASSERT_TRUE(run_until_settled(&blend->node).settled);
    EXPECT_EQ(expect_blend(blend, "alpha without weight"), 0);
    {
        const fref::Image h = level0(&blend->node, "output_main"), a = level0(&s->node, "output_main");
        const fref::Image c = level0(&blend->node, "output_color"), ca = level0(&cf->node, "output_color");
        for (usize i = 0; i < h.v.size(); ++i) ASSERT_NEAR(h.v[i], a.v[i] + meters(6), 1e-6f) << i;
        for (usize i = 0; i < c.v.size(); ++i) ASSERT_NEAR(c.v[i], ca.v[i], 2e-3f) << i;
    }
    // Nothing connected: black heights and colours everywhere.
    while (!graph.nodes.empty() && graph.nodes.back() != &blend->node.node) graph::remove_node(&graph, graph.nodes.back());
    for (graph::Input_Pin* in : blend->node.node.inputs) ASSERT_TRUE(in->links.empty());
    blend->blend_mode = Blend_Terrain_Mode::Maximum;
    blend->foreground_offset = 0;
    ASSERT_TRUE(run_until_settled(&blend->node).settled);
    EXPECT_EQ(expect_blend(blend, "unconnected"), 0);
    for (f32 v : level0(&blend->node, "output_main").v) ASSERT_EQ(v, 0.0f);
    for (f32 v : level0(&blend->node, "output_color").v) ASSERT_NEAR(v, 0.0f, 1e-6f);
}

// Noise + Noise -> Blend Terrain -> Renderer.
TEST_F(Filter_Blend_Gl, TwoNoisesBlendedViewedByARenderer) {
    auto* fg = add<nodes::Node_Heightmap_Noise>();
    auto* bg = add<nodes::Node_Heightmap_Noise>();
    auto* blend = add<Node_Filter_Blend>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(fg && bg && blend && renderer);
    bg->seed = 5;
    blend->blend_distance = 10;
    link(&fg->node, 0, &blend->node, FG_HEIGHT);
    link(&bg->node, 0, &blend->node, BG_HEIGHT);
    link(&blend->node, 0, &renderer->node, 0);
    const Run run = run_until_settled(&renderer->node);
    ASSERT_TRUE(run.settled) << "the graph did not settle";
    EXPECT_FALSE(blend->node.has_to_update);
    EXPECT_EQ(expect_blend(blend, "noise and noise"), 0);
}

}  // namespace
