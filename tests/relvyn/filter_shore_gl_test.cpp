// Shore and Slice Extract on the machine's GL driver through the terrain engine: the two-seed jump
// flooding against a brute-force nearest-seed search (every texel within one texel, its own kind at
// distance 0), a kind of texel found nowhere read as infinitely far (Slice Extract's capped inside
// distance, Shore's relief untouched with no water), Slice Extract's relief from the flooded seeds,
// Shore's sand conserved over a one-level run, the number of steps of Shore's queue, and the graphs
// Noise -> Crease -> Crumbling -> Shore -> Renderer and Noise -> Filter Water's mask -> Slice Extract ->
// Renderer run to completion; whole runs of both node types against their single-precision C++
// versions (Slice Extract also through a warp), with queues of exactly their steps.
#include "relvyn/nodes/node_filter_crease.h"
#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_filter_shore.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_slice_extract.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "terrain_filters_gl_fixture.h"

namespace {

using namespace terrain_filters_test;
using nodes::MIP_Accuracy;
using nodes::Node_Filter_Shore;
using nodes::Node_Heightmap_Slice_Extract;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;

constexpr int N = 64;  // the fixture's texels a side
constexpr int K = 6;   // log2 N: the jump-flooding passes

// No C++ version of the steps: the tests look at the state between them.
void no_reference(fref::State&, const ShaderExecutionData&, const fref::Step&) {}

// The brute-force distance from texel (x, y)'s centre to the nearest texel centre where `seed` holds,
// -1 when there is none.
f32 nearest(int x, int y, const std::function<bool(int, int)>& seed) {
    f32 best = -1;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
            if (seed(i, j)) {
                const f32 d = std::hypot((f32)(i - x), (f32)(j - y)) / (f32)N;
                if (best < 0 || d < best) best = d;
            }
    return best;
}

f32 seed_distance(f32 su, f32 sv, int x, int y) {
    if (su == 0.0f || sv == 0.0f) return -1;
    const f32 u = ((f32)x + 0.5f) / 64.0f, v = ((f32)y + 0.5f) / 64.0f;
    return std::hypot(su - u, sv - v);
}

class Slice_Extract_Gl : public Terrain_Filter_Gl {
protected:
    tref::Slice_Extract uniforms(const Node_Heightmap_Slice_Extract* s) const {
        tref::Slice_Extract u;
        u.slice_selection = percent(s->slice_selection);
        u.offset = meters(s->offset);
        u.warp_amplitude = percent(s->warp_amplitude);
        u.inner_distance_from_mask = meters(s->inner_distance_from_mask);
        u.inner_height_scale = meters(s->inner_height_scale);
        u.outer_distance_from_mask = meters(s->outer_distance_from_mask);
        u.outer_height_scale = meters(s->outer_height_scale);
        u.curve_inner = curve_row(&s->node, 0);
        u.curve_outer = curve_row(&s->node, 1);
        return u;
    }

    static Reference reference(const tref::Slice_Extract& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            if (e.stage == ShaderStage::Pre) {
                if (e.index == 0) tref::slice_extract_create_mask_pre(s, st, u);
                else if (e.index == 1) tref::jf_pass(s, st, (int)e.iteration_index, (int)e.iterations_count);
                else tref::slice_extract_relief_adjust(s, st, u);
            } else if (e.stage == ShaderStage::Post) {
                fref::mip_output(s, "output_main", st.level, 1, false);
            } else {
                ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

// Whole runs against the C++ version, with and without a warp: every step on the driver's own inputs
// and the C++ version run on its own from the seeds to the mip output; the queue holds the seed pass,
// log2 W flooding passes, the relief and the output's levels 1 .. log2 W.
TEST_F(Slice_Extract_Gl, WholeRunsMatchTheReference) {
    for (const f64 warp : {0.0, 40.0}) {
        SCOPED_TRACE(warp);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* s = add<Node_Heightmap_Slice_Extract>();
        ASSERT_NE(s, nullptr);
        masks_into(&s->node, {0});
        auto* w = add<nodes::Node_Warp_Noise>();
        ASSERT_NE(w, nullptr);
        link(&w->node, 0, &s->node, 1);
        s->slice_selection = 48;
        s->warp_amplitude = warp;
        s->inner_distance_from_mask = 14, s->outer_distance_from_mask = 9;
        s->inner_height_scale = 10, s->outer_height_scale = -6, s->offset = 3;
        prepare(nodes::terrain_node(s->node.node.inputs[0]->links[0]->parent), &s->node);
        const auto& queue = s->node.shaders_execution_queue;
        i64 pre = 0, post = 0;
        for (const ShaderExecutionData& e : queue) pre += e.stage == ShaderStage::Pre, post += e.stage == ShaderStage::Post;
        EXPECT_EQ(pre, 1 + K + 1);
        EXPECT_EQ(post, K);
        ASSERT_EQ((i64)queue.size(), pre + post);

        fref::State own;
        chained = &own;
        i64 displaced = 0;
        run_steps(&s->node, reference(uniforms(s)), Tolerance{2e-5f, 1e-8f}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage != ShaderStage::Pre || e.index != 2 || !st.count("input_warp")) return;
            const fref::Image& o = st.at("input_warp")[0];
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                    displaced += (int)((f32)x + o.get(x, y, 0) * percent(s->warp_amplitude) * (f32)N + 0.5f) != x;
        });
        chained = nullptr;
        EXPECT_EQ(dispatched, pre + post);
        if (warp > 0) {
            EXPECT_GT(displaced, N * N / 10) << "the warp hardly moved a lookup: the case tests little";
        }
        const fref::State got = read_physical(&s->node);
        EXPECT_EQ(compare({{"output_main", own.at("output_main")}}, got, "whole run", Tolerance{2e-5f, 1e-8f}), 0);
        save_png(got.at("output_main"), warp > 0 ? "slice_extract_warped.png" : "slice_extract_run.png");
    }
}

TEST_F(Slice_Extract_Gl, JumpFloodingMatchesBruteForceAndShapesTheRelief) {
    auto* s = add<Node_Heightmap_Slice_Extract>();
    ASSERT_NE(s, nullptr);
    masks_into(&s->node, {0});
    s->slice_selection = 55;
    s->warp_amplitude = 0;
    s->inner_distance_from_mask = 20, s->outer_distance_from_mask = 12;
    s->inner_height_scale = 10, s->outer_height_scale = -6, s->offset = 3;
    nodes::Node* mask_node = nodes::terrain_node(s->node.node.inputs[0]->links[0]->parent);
    prepare(mask_node, &s->node);
    const fref::Image mask = level0(mask_node, "output_main");
    const f32 sel = percent(s->slice_selection);
    auto outside = [&](int i, int j) { return mask.get(i, j) < sel; };
    auto inside = [&](int i, int j) { return !outside(i, j); };
    int passes = 0, checked = 0;
    run_steps(&s->node, no_reference, {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Pre) return;
        if (e.index == 1) ++passes;
        if (e.index != 2) return;
        // After the relief pass (which forbids the exchange) "_1" still holds the flooded seeds.
        const fref::Image& L = st.at("landmass_mask_1")[0];
        const fref::Image& out = st.at("output_main")[0];
        const f32 di_cap = meters(s->inner_distance_from_mask), do_cap = meters(s->outer_distance_from_mask);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const f32 dw = seed_distance(L.get(x, y, 0), L.get(x, y, 1), x, y);
                const f32 dl = seed_distance(L.get(x, y, 2), L.get(x, y, 3), x, y);
                const f32 bw = nearest(x, y, outside), bl = nearest(x, y, inside);
                ASSERT_GE(dw, 0.0f) << x << ", " << y;
                ASSERT_GE(dl, 0.0f) << x << ", " << y;
                EXPECT_NEAR(dw, bw, 1.0f / 64.0f + 1e-6f) << "outside seed at " << x << ", " << y;
                EXPECT_NEAR(dl, bl, 1.0f / 64.0f + 1e-6f) << "inside seed at " << x << ", " << y;
                if (outside(x, y)) EXPECT_EQ(dw, 0.0f);
                else EXPECT_EQ(dl, 0.0f);
                const f32 ti = shader_reference::get_curve_at(std::min(dw, di_cap) / di_cap, curve_row(&s->node, 0));
                const f32 to = shader_reference::get_curve_at(std::min(dl, do_cap) / do_cap, curve_row(&s->node, 1));
                const f32 want = meters(s->offset) + ti * meters(s->inner_height_scale) + to * meters(s->outer_height_scale);
                EXPECT_NEAR(out.get(x, y), want, 1e-5f) << x << ", " << y;
                ++checked;
            }
    }, false);
    EXPECT_EQ(passes, K);
    EXPECT_EQ(checked, 64 * 64);
    save_png(read_chain(slot(&s->node, "output_main")->texture[0]), "slice_extract.png");
}

// A selection of 0 puts every texel inside: no outside seed anywhere, so the inside distance takes its
// cap (not the distance to the origin corner).
TEST_F(Slice_Extract_Gl, AMissingSeedIsInfinitelyFar) {
    auto* s = add<Node_Heightmap_Slice_Extract>();
    ASSERT_NE(s, nullptr);
    masks_into(&s->node, {0});
    s->slice_selection = 0;
    s->warp_amplitude = 0;
    s->inner_height_scale = 10, s->outer_height_scale = -6, s->offset = 3;
    ASSERT_TRUE(run_until_settled(&s->node).settled);
    take_curve_rows(&s->node);
    const f32 want = meters(s->offset) + shader_reference::get_curve_at(1.0f, curve_row(&s->node, 0)) * meters(s->inner_height_scale) +
                     shader_reference::get_curve_at(0.0f, curve_row(&s->node, 1)) * meters(s->outer_height_scale);
    for (f32 v : level0(&s->node, "output_main").v) ASSERT_NEAR(v, want, 1e-6f);
}

class Shore_Gl : public Terrain_Filter_Gl {
protected:
    tref::Shore uniforms(const Node_Filter_Shore* f) const {
        tref::Shore u;
        u.water_level = (f32)tc.water_level;
        u.shore_intensity = percent(f->shore_intensity);
        u.shore_intensity_modulation = percent(f->shore_intensity_modulation);
        u.seashore_distance = meters(f->seashore_distance);
        u.seashore_modulation = percent(f->seashore_modulation);
        u.nearshore_distance = meters(f->nearshore_distance);
        u.nearshore_modulation = percent(f->nearshore_modulation);
        u.sand_amount = meters(f->sand_amount);
        u.slope_limit_sand = degrees(f->slope_limit_sand);
        u.mask_max_sand = meters(f->mask_max_sand);
        u.blend = {percent(f->blending), (int)f->blending_mode, meters(f->soft_radius)};
        for (usize c = 0; c < 5; ++c) u.curves[c] = curve_row(&f->node, c);
        return u;
    }

    static Reference reference(const tref::Shore& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre:
                    if (e.index == 0) tref::shore_create_mask_pre(s, st, u);
                    else if (e.index == 1) tref::jf_pass(s, st, (int)e.iteration_index, (int)e.iterations_count);
                    else tref::shore_relief_adjust(s, st, u);
                    break;
                case ShaderStage::PreSecondary: tref::shore_init_sand(s, st); break;
                case ShaderStage::InnerPre: tref::shore_main_init(s, st); break;
                case ShaderStage::Main: e.index == 0 ? tref::shore_main_1(s, st, u) : tref::shore_main_2(s, st); break;
                case ShaderStage::Post:
                    if (e.index == 0) tref::shore_post(s, st, u);
                    else fref::mip_output(s, e.index == 1 ? "output_main" : e.index == 2 ? "output_mask" : "output_mask2", st.level, 1, e.index > 1);
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }

    // Shore over the bowl under water level `lambda` (set on the context directly: no Renderer here).
    Node_Filter_Shore* shore_over_bowl(f64 water_meters, f64 roughness = 0.01) {
        auto* f = add<Node_Filter_Shore>();
        if (!f || !source_into(&f->node, 0.5, roughness)) return nullptr;
        water = water_meters;
        return f;
    }
    f64 water = 0;
};

// One level (level 0 only): the sand injected into the level is all there after the flow (the
// injection itself interpolates the sand pyramid's level 1, so it keeps the relief pass's sum only
// roughly).
TEST_F(Shore_Gl, SandIsConservedWithinALevelAndTheQueueHasItsShape) {
    Node_Filter_Shore* f = shore_over_bowl(0);
    ASSERT_NE(f, nullptr);
    f->min_mip = MIP_Accuracy::_1m;  // at or below the fixture's texel: level 0 alone
    f->iterations = graph::Integer{8};
    f->sand_amount = 3;
    f->slope_limit_sand = 5;
    tc.water_level = 0.1;
    nodes::Node* source = nodes::terrain_node(f->node.node.inputs[0]->links[0]->parent);
    prepare(source, &f->node);
    tc.water_level = 0.1;
    // Pre: seeds, K passes, relief; the sand pyramid; per level its injection and 2 x iterations Main
    // steps; the final pass and three mip outputs.
    const auto& queue = f->node.shaders_execution_queue;
    i64 pre = 0, secondary = 0, inner = 0, main = 0, post = 0;
    for (const ShaderExecutionData& e : queue) {
        pre += e.stage == ShaderStage::Pre, secondary += e.stage == ShaderStage::PreSecondary;
        inner += e.stage == ShaderStage::InnerPre, main += e.stage == ShaderStage::Main, post += e.stage == ShaderStage::Post;
    }
    EXPECT_EQ(pre, 1 + K + 1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(main, 2 * 8);
    EXPECT_GE(secondary, 1);
    EXPECT_GE(post, 4);
    f64 laid = -1, injected = -1, last = -1;
    i64 moved = 0;
    run_steps(&f->node, no_reference, {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        auto sum = [&](const char* name) {
            f64 s = 0;
            for (f32 v : st.at(name)[0].v) s += v;
            return s;
        };
        if (e.stage == ShaderStage::Pre && e.index == 2) laid = sum("sand_1");
        if (e.stage == ShaderStage::InnerPre) injected = sum("sand_1");
        if (e.stage == ShaderStage::Main && e.index == 1) {
            last = sum("sand_1");
            f64 out = 0;
            for (f32 v : st.at("out_flow_sand")[0].v) out += v;
            moved += out > 0;
        }
    }, false);
    ASSERT_GT(laid, 1e-3) << "no sand was laid: the case tests nothing";
    EXPECT_GT(moved, 0) << "no sand moved: the case tests nothing";
    EXPECT_NEAR(injected, laid, 0.02 * laid);
    EXPECT_NEAR(last, injected, 1e-5 * injected);
    for (f32 v : level0(&f->node, "output_main").v) ASSERT_TRUE(std::isfinite(v));
}

// Whole runs against the C++ version: every step on the driver's own inputs, and the C++ version run
// on its own from the first step to the last (relief pass, sand pyramid, injection, slide, final pass,
// mip outputs), with the queue holding exactly its steps: the seed pass, log2 W flooding passes and the
// relief pass; the pyramid's levels 1 .. Max; per level of the flow its injection and 2 x iterations
// steps; the final pass and the three outputs' levels 1 .. log2 W.
TEST_F(Shore_Gl, WholeRunsMatchTheReference) {
    struct Case {
        const char* name;
        MIP_Accuracy min_mip;
        bool mask;
        nodes::Self_Blend_mode mode;
    };
    const Case cases[] = {
        {"three levels, masked", MIP_Accuracy::_4m, true, nodes::Self_Blend_mode::Alpha},
        {"from the coarsest level", MIP_Accuracy::_1024m, false, nodes::Self_Blend_mode::Soft_maximum},
        {"level 0 alone", MIP_Accuracy::_1m, true, nodes::Self_Blend_mode::Minimum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        Node_Filter_Shore* f = shore_over_bowl(0, 0.01);
        ASSERT_NE(f, nullptr);
        if (c.mask) masks_into(&f->node, {1});
        f->min_mip = c.min_mip;
        f->iterations = graph::Integer{5};
        f->seashore_distance = 9, f->nearshore_distance = 6;
        f->sand_amount = 2;
        f->slope_limit_sand = 25;
        f->mask_max_sand = 1;
        f->blending = 80, f->blending_mode = c.mode, f->soft_radius = 3;
        tc.water_level = 0.1;
        prepare(nodes::terrain_node(f->node.node.inputs[0]->links[0]->parent), &f->node);
        tc.water_level = 0.1;
        const i64 levels = (i64)relvyn::terrain::terrain_mip_from_accuracy(&tc, f->min_mip) + 1;
        const i64 coarsest = K - 1;
        i64 count[6] = {};
        for (const ShaderExecutionData& e : f->node.shaders_execution_queue) {
            ASSERT_LT((usize)e.stage, std::size(count));
            ++count[(usize)e.stage];
        }
        const i64 pre = 1 + K + 1, secondary = coarsest, inner = levels, main = levels * 2 * 5, post = 1 + 3 * K;
        EXPECT_EQ(count[(usize)ShaderStage::Pre], pre);
        EXPECT_EQ(count[(usize)ShaderStage::PreSecondary], secondary);
        EXPECT_EQ(count[(usize)ShaderStage::InnerPre], inner);
        EXPECT_EQ(count[(usize)ShaderStage::Main], main);
        EXPECT_EQ(count[(usize)ShaderStage::InnerPost], 0);
        EXPECT_EQ(count[(usize)ShaderStage::Post], post);
        ASSERT_EQ((i64)f->node.shaders_execution_queue.size(), pre + secondary + inner + main + post);

        fref::State own;
        chained = &own;
        f64 moved = 0;
        // The driver's arc tangent and curve reads part from the C++ ones in the last bits.
        run_steps(&f->node, reference(uniforms(f)), Tolerance{2e-5f, 1e-8f}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage == ShaderStage::Main && e.index == 0)
                for (f32 v : st.at("out_flow_sand")[(usize)e.mip].v) moved += v;
        });
        chained = nullptr;
        EXPECT_EQ(dispatched, pre + secondary + inner + main + post);
        EXPECT_GT(moved, 1e-4) << "no sand slid: the case tests little";
        const fref::State got = read_physical(&f->node);
        fref::State want;
        for (const char* name : {"output_main", "output_mask", "output_mask2", "sand@0", "sand@1"}) want[name] = own.at(name);
        EXPECT_EQ(compare(want, got, "whole run", Tolerance{1e-4f, 1e-7f}), 0);
        save_png(got.at("output_main"), std::string("shore_run_") + std::to_string((int)c.min_mip) + ".png");
    }
}

// No water anywhere (water level 0 under a bowl at or above 0): every water seed is missing, so the
// relief stays the input's, also near the origin corner.
TEST_F(Shore_Gl, NoWaterLeavesTheReliefAlone) {
    Node_Filter_Shore* f = shore_over_bowl(0, 0.0);
    ASSERT_NE(f, nullptr);
    f->sand_amount = 0;
    f->min_mip = MIP_Accuracy::_1m;
    f->iterations = graph::Integer{1};
    tc.water_level = 0;
    nodes::Node* source = nodes::terrain_node(f->node.node.inputs[0]->links[0]->parent);
    prepare(source, &f->node);
    tc.water_level = 0;
    run_steps(&f->node, no_reference, {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Pre || e.index != 2) return;
        const fref::Image& in = st.at("input_heightmap")[0];
        const fref::Image& out = st.at("output_main")[0];
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_NEAR(out.get(x, y), in.get(x, y), 1e-6f) << x << ", " << y;
    }, false);
}

// A full sand amount of 0 for the Sand Mask: no 0/0; any sand gives the curve at 1, none the curve at 0.
TEST_F(Shore_Gl, ZeroFullSandGivesTheCurveAtOne) {
    Node_Filter_Shore* f = shore_over_bowl(0);
    ASSERT_NE(f, nullptr);
    f->min_mip = MIP_Accuracy::_1m;
    f->iterations = graph::Integer{2};
    f->sand_amount = 3;
    f->mask_max_sand = 0;
    tc.water_level = 0.1;
    prepare(nodes::terrain_node(f->node.node.inputs[0]->links[0]->parent), &f->node);
    tc.water_level = 0.1;
    fref::Image sand;
    run_steps(&f->node, no_reference, {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Post || e.index != 0) return;
        sand = st.at("sand_1")[0];
        const fref::Image& other = st.at("sand_2")[0];
        for (usize i = 0; i < sand.v.size(); ++i) sand.v[i] = std::max(sand.v[i], other.v[i]);
    }, false);
    ASSERT_FALSE(sand.v.empty());
    const f32 one = shader_reference::get_curve_at(1.0f, curve_row(&f->node, 3));
    const f32 zero = shader_reference::get_curve_at(0.0f, curve_row(&f->node, 3));
    const fref::Image mask = level0(&f->node, "output_mask2");
    int with = 0;
    for (usize i = 0; i < mask.v.size(); ++i) {
        ASSERT_TRUE(std::isfinite(mask.v[i]));
        ASSERT_NEAR(mask.v[i], sand.v[i] > 0.0f ? one : zero, 1.5f / 65535.0f) << i;
        with += sand.v[i] > 0.0f;
    }
    EXPECT_GT(with, 0) << "no sand anywhere: the case tests nothing";
}

class Shore_Graphs_Gl : public Terrain_Filter_Gl {};

TEST_F(Shore_Graphs_Gl, NoiseCreaseCrumblingShoreAndSliceExtractToTheRenderer) {
    {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* crease = add<nodes::Node_Filter_Crease>();
        auto* crumbling = add<nodes::Node_Filter_Crumbling>();
        auto* shore = add<Node_Filter_Shore>();
        auto* renderer = add<nodes::Node_Renderer>();
        ASSERT_TRUE(noise && crease && crumbling && shore && renderer);
        renderer->water_rendering = true;
        renderer->water_height = 20;
        link(&noise->node, 0, &crease->node, 0);
        link(&crease->node, 0, &crumbling->node, 0);
        link(&crumbling->node, 0, &shore->node, 0);
        link(&shore->node, 0, &renderer->node, 0);
        const Run run = run_until_settled(&renderer->node);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        for (const char* name : {"output_main", "output_mask", "output_mask2"}) {
            const fref::Chain chain = read_chain(slot(&shore->node, name)->texture[0]);
            ASSERT_EQ(chain.size(), 7u);
            for (const fref::Image& L : chain)
                for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v)) << name;
        }
        save_png(read_chain(slot(&shore->node, "output_main")->texture[0]), "shore_graph.png");
    }
    while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
    {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* water = add<nodes::Node_Filter_Water>();
        auto* slice = add<Node_Heightmap_Slice_Extract>();
        auto* renderer = add<nodes::Node_Renderer>();
        ASSERT_TRUE(noise && water && slice && renderer);
        link(&noise->node, 0, &water->node, 0);
        link(&water->node, 1, &slice->node, 0);
        link(&slice->node, 0, &renderer->node, 0);
        const Run run = run_until_settled(&renderer->node);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        const fref::Chain chain = read_chain(slot(&slice->node, "output_main")->texture[0]);
        ASSERT_EQ(chain.size(), 7u);
        for (const fref::Image& L : chain)
            for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v));
        save_png(chain, "slice_extract_graph.png");
    }
}

}  // namespace
