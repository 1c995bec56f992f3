// Filter Crease on the machine's GL driver through the terrain engine: every step of whole runs over
// three levels compared with the single-precision C++ version applied to the same inputs (particles are
// independent and dig requests combine by an atomic maximum, so the order of the driver's invocations
// does not matter), with and without its masks; a density of 0 moving exactly one particle; equal slope
// range ends acting as a step; and Noise -> Filter Crease -> Renderer run to completion.
#include "relvyn/nodes/node_filter_crease.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "terrain_filters_gl_fixture.h"

namespace {

using namespace terrain_filters_test;
using nodes::MIP_Accuracy;
using nodes::Node_Filter_Crease;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;

class Filter_Crease_Gl : public Terrain_Filter_Gl {
protected:
    tref::Crease uniforms(const Node_Filter_Crease* n) const {
        tref::Crease u;
        u.seed = (f32)n->seed;
        u.density = percent(n->density);
        u.min_spawn_angle = degrees(n->min_spawn_angle);
        u.relative_depth = percent(n->relative_depth);
        u.post_raise = meters(n->post_raise);
        u.randomize_depth = percent(n->randomize_depth);
        u.randomize_depth_distribution = percent(n->randomize_depth_distribution);
        u.modulate_depth_by_slope = percent(n->modulate_depth_by_slope);
        u.slope_min_max = {degrees(n->slope_min_max.v[0]), degrees(n->slope_min_max.v[1])};
        u.max_width = (int)std::trunc(n->max_width.value);
        u.modulate_width_by_depth = percent(n->modulate_width_by_depth);
        u.required_deviation = degrees(n->required_deviation);
        u.local_normal = percent(n->local_normal);
        u.inertia = percent(n->inertia);
        u.randomize_scale = meters(n->randomize_scale);
        u.randomize_intensity = percent(n->randomize_intensity);
        u.max_mask_dig = meters(n->max_mask_dig);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve_shape = curve_row(&n->node, 0);
        u.curve_lifetime = curve_row(&n->node, 1);
        u.curve_mask = curve_row(&n->node, 2);
        return u;
    }

    Reference reference(const tref::Crease& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: tref::crease_pre(s, st); break;
                case ShaderStage::InnerPre: e.index == 0 ? tref::crease_pre_main_1(s, st) : tref::crease_pre_main_2(s, st); break;
                case ShaderStage::Main: tref::crease_main(s, st, u); break;
                case ShaderStage::InnerPost: tref::crease_post_main(s, st, u); break;
                case ShaderStage::Post:
                    if (e.index == 0) tref::crease_post(s, st, u);
                    else fref::mip_output(s, e.index == 1 ? "output_main" : "output_mask", st.level, 1, e.index == 2);
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }

    // A crease over a rough bowl, levels 2, 1 and 0, with every motion control in play.
    Node_Filter_Crease* crease_over_bowl() {
        auto* c = add<Node_Filter_Crease>();
        if (!c) return nullptr;
        if (!source_into(&c->node, 0.5, 0.02)) return nullptr;
        c->min_mip = MIP_Accuracy::_4m;
        c->iterations = graph::Integer{6};
        c->density = 40;
        c->randomize_intensity = 30;
        c->randomize_scale = 8;
        c->inertia = 20;
        c->local_normal = 30;
        c->modulate_depth_by_slope = 50;
        c->min_spawn_angle = 10;
        c->max_width = graph::Integer{3};
        c->relative_depth = 40;
        c->post_raise = 0.5;
        c->max_mask_dig = 2;
        return c;
    }

    static i64 nonzero_tracking(const fref::State& st, int level) {
        i64 count = 0;
        for (f32 v : st.at("tracking")[(usize)level].v) count += std::bit_cast<u32>(v) != 0;
        return count;
    }
};

TEST_F(Filter_Crease_Gl, EveryStepOfThreeLevelsMatchesTheReference) {
    Node_Filter_Crease* c = crease_over_bowl();
    ASSERT_NE(c, nullptr);
    // Exponent 1: the driver's pow of a strength to the 15th parts from the C++ one by several 1e-5.
    c->randomize_depth_distribution = 2;
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, c->min_mip), 2u);
    // The Pre over levels 0 .. Max (log2 W of them); per level (2, 1, 0) the two InnerPre steps, 6 Main
    // steps and the InnerPost; the final pass and the two outputs' levels 1 .. log2 W.
    i64 pre = 0, inner_pre = 0, main = 0, inner_post = 0, post = 0;
    for (const ShaderExecutionData& e : c->node.shaders_execution_queue) {
        pre += e.stage == ShaderStage::Pre, inner_pre += e.stage == ShaderStage::InnerPre, main += e.stage == ShaderStage::Main;
        inner_post += e.stage == ShaderStage::InnerPost, post += e.stage == ShaderStage::Post;
    }
    EXPECT_EQ(pre, 6);
    EXPECT_EQ(inner_pre, 2 * 3);
    EXPECT_EQ(main, 6 * 3);
    EXPECT_EQ(inner_post, 3);
    EXPECT_EQ(post, 1 + 2 * 6);
    const i64 total = pre + inner_pre + main + inner_post + post;
    EXPECT_EQ((i64)c->node.shaders_execution_queue.size(), total);
    i64 digs = 0;
    // The driver's acos, sin and cos (slope weighting, direction noise) part from the C++ ones by up to
    // a few 1e-5 of a strength.
    run_steps(&c->node, reference(uniforms(c)), Tolerance{1e-4f, 1e-9f}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage == ShaderStage::InnerPost) digs += nonzero_tracking(st, (int)e.mip);
    });
    EXPECT_EQ(dispatched, total);
    EXPECT_GT(digs, 20) << "hardly any particle dug: the case tests little";
    const fref::State out = read_physical(&c->node);
    save_png(out.at("output_main"), "crease_height.png");
    save_png(out.at("output_mask"), "crease_mask.png");
}

TEST_F(Filter_Crease_Gl, EveryStepMatchesTheReferenceWithItsMasksConnected) {
    Node_Filter_Crease* c = crease_over_bowl();
    ASSERT_NE(c, nullptr);
    masks_into(&c->node, {1, 2});
    c->blending_mode = nodes::Self_Blend_mode::Soft_minimum;
    c->soft_radius = 2;
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    // The Emission Mask is read between texel centres, where the driver's filter weights are rounded:
    // strengths may part by a few thousandths.
    run_steps(&c->node, reference(uniforms(c)), Tolerance{4e-3f, 1e-6f});
}

// A density of 0 moves slot 0 alone at every level; equal slope range ends weigh by a step, never 0/0.
TEST_F(Filter_Crease_Gl, ZeroDensityAndEqualSlopeEnds) {
    Node_Filter_Crease* c = crease_over_bowl();
    ASSERT_NE(c, nullptr);
    c->density = 0;
    c->slope_min_max.v[0] = c->slope_min_max.v[1] = 30;
    c->modulate_depth_by_slope = 100;
    EXPECT_EQ(tref::crease_particle_count(64, 64, 0.0f), 1);
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    run_steps(&c->node, reference(uniforms(c)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Main) return;
        const fref::Image& p = st.at("particles_data")[0];
        EXPECT_NE(p.get(0, 0, 3), -1.0f) << "slot 0 moved";
        for (int k = 0; k < 4; ++k) EXPECT_EQ(p.get(2, 0, k), k == 3 ? -1.0f : 0.0f) << "slot 1 stays as the Pre left it";
        for (f32 v : p.v) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LE(nonzero_tracking(st, (int)e.mip), (i64)1 + e.iteration_index);
    });
    const fref::State out = read_physical(&c->node);
    for (f32 v : out.at("output_main")[0].v) ASSERT_TRUE(std::isfinite(v));
}

// Noise -> Filter Crease -> Renderer with the defaults, to completion.
TEST_F(Filter_Crease_Gl, NoiseThroughCreaseToTheRendererRunsToCompletion) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* c = add<Node_Filter_Crease>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && c && renderer);
    link(&noise->node, 0, &c->node, 0);
    link(&c->node, 0, &renderer->node, 0);
    const Run run = run_until_settled(&renderer->node);
    ASSERT_TRUE(run.settled) << "the graph did not settle";
    for (const char* name : {"output_main", "output_mask"}) {
        const fref::Chain chain = read_chain(slot(&c->node, name)->texture[0]);
        ASSERT_EQ(chain.size(), 7u);
        for (const fref::Image& L : chain)
            for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v)) << name;
    }
}

}  // namespace
