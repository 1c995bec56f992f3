// Filter Crumbling on the machine's GL driver through the terrain engine: every step of runs with sparse
// debris (no rock meets another, so the order of the driver's invocations does not matter) compared with
// the single-precision C++ version applied to the same inputs, with and without its masks and with equal
// spawn angle ends; particle 0 seen in the collision grid; no debris leaving the terrain as it was; dense
// debris (more than the store holds) giving finite, bounded results; Noise -> Filter Crumbling -> Renderer.
#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "terrain_filters_gl_fixture.h"

namespace {

using namespace terrain_filters_test;
using nodes::Node_Filter_Crumbling;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;

class Filter_Crumbling_Gl : public Terrain_Filter_Gl {
protected:
    static shader_reference::vec2 range(const graph::Min_Max_Float& r, f32 scale) {
        return {(f32)r.v[0] * scale, (f32)r.v[1] * scale};
    }

    tref::Crumbling uniforms(const Node_Filter_Crumbling* n) const {
        tref::Crumbling u;
        u.seed = (f32)n->seed;
        u.amount = (f32)n->amount;
        u.spawn_angle = range(n->spawn_angle, 0.017453292f);
        u.debris_min_max = range(n->debris_min_max, meters(1));
        u.variation = range(n->variation, 0.01f);
        u.inertia_range = range(n->inertia_range, 0.01f);
        u.friction_range = range(n->friction_range, 0.01f);
        u.initial_impulse_range = range(n->initial_impulse_range, 0.01f);
        u.rock_style = (int)n->rock_style;
        u.dig_intensity = percent(n->dig_intensity);
        u.dig_offset = meters(n->dig_offset);
        u.fill_intensity = percent(n->fill_intensity);
        u.fill_offset = meters(n->fill_offset);
        u.max_mask_dig = meters(n->max_mask_dig);
        u.max_mask_fill = meters(n->max_mask_fill);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve_dig = curve_row(&n->node, 0);
        u.curve_fill = curve_row(&n->node, 1);
        return u;
    }

    Reference reference(const tref::Crumbling& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre:
                    if (e.index == 0) tref::crumbling_pre_init_textures(s, st);
                    else if (e.index == 1) tref::crumbling_pre_init_particles(s, st, u);
                    else if (e.index == 2) tref::crumbling_pre_bake_dig(s, st, u);
                    else tref::crumbling_pre_merge_dig(s, st, u);
                    break;
                case ShaderStage::Main: e.index == 0 ? tref::crumbling_main(s, st, u) : tref::crumbling_main_cleanup(s, st); break;
                case ShaderStage::Post:
                    if (e.index == 0) tref::crumbling_post_1(s, st, u);
                    else if (e.index == 1) tref::crumbling_post_2(s, st, u);
                    else fref::mip_output(s, e.index == 2 ? "output_main" : e.index == 3 ? "output_mask" : "output_mask2", st.level, 1, e.index > 2);
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }

    // Sparse debris over a rough bowl: a dozen rocks, a few physics steps.
    Node_Filter_Crumbling* crumbling_over_bowl() {
        auto* c = add<Node_Filter_Crumbling>();
        if (!c) return nullptr;
        if (!source_into(&c->node, 0.5, 0.02)) return nullptr;
        c->amount = 12;
        c->iterations = graph::Integer{5};
        c->seed = 0.37;
        c->dig_offset = 0.5;
        c->fill_offset = 0.25;
        c->max_mask_dig = 2, c->max_mask_fill = 2;
        c->blending = 80;
        return c;
    }

    static i64 live(const fref::State& st) {
        const fref::Image& p = st.at("particles_data")[0];
        i64 n = 0;
        for (int i = 0; i < p.w * p.h / 2; ++i) n += p.get(2 * (i % (p.w / 2)), i / (p.w / 2), 3) > 0.5f;
        return n;
    }
};

TEST_F(Filter_Crumbling_Gl, SparseDebrisMatchesTheReferenceStepByStep) {
    Node_Filter_Crumbling* c = crumbling_over_bowl();
    ASSERT_NE(c, nullptr);
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    i64 rocks = 0;
    // The driver's acos (the slope that scales a rock's size) parts from the C++ one by up to a few 1e-4
    // of a size.
    run_steps(&c->node, reference(uniforms(c)), Tolerance{5e-4f, 1e-9f}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage == ShaderStage::Pre && e.index == 1) rocks = live(st);
        // Particle 0 (alive in this case) is seen in the collision grid: the cell holds its index + 1.
        if (e.stage == ShaderStage::Main && e.index == 0) {
            const fref::Image& p = st.at("particles_data")[0];
            if (p.get(0, 0, 3) > 0.5f) {
                const int gx = (int)std::floor(p.get(0, 0, 0) * 64.0f), gy = (int)std::floor(p.get(0, 0, 1) * 64.0f);
                if (gx >= 0 && gy >= 0 && gx < 64 && gy < 64)
                    EXPECT_EQ(std::bit_cast<u32>(st.at("occupancy_2")[0].get(gx, gy)), 1u) << "particle 0 in the grid";
            }
        }
    });
    EXPECT_GT(rocks, 3) << "hardly any rock broke off: the case tests little";
    const fref::State out = read_physical(&c->node);
    save_png(out.at("output_main"), "crumbling_height.png");
    save_png(out.at("output_mask"), "crumbling_dig.png");
    save_png(out.at("output_mask2"), "crumbling_fill.png");
}

TEST_F(Filter_Crumbling_Gl, MasksRockStylesAndEqualSpawnEnds) {
    Node_Filter_Crumbling* c = crumbling_over_bowl();
    ASSERT_NE(c, nullptr);
    masks_into(&c->node, {1, 2});
    c->rock_style = nodes::Rock_Style::Complex;
    c->variation.v[1] = 60;
    c->spawn_angle.v[0] = c->spawn_angle.v[1] = 40;
    c->blending_mode = nodes::Self_Blend_mode::Maximum;
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    // The Emission Mask is read between texel centres, where the driver's filter weights are rounded:
    // sizes may part by a few thousandths.
    run_steps(&c->node, reference(uniforms(c)), Tolerance{4e-3f, 1e-6f});
}

// No debris: the output is the input, both masks the curves at 0.
TEST_F(Filter_Crumbling_Gl, NoDebrisLeavesTheTerrain) {
    Node_Filter_Crumbling* c = crumbling_over_bowl();
    ASSERT_NE(c, nullptr);
    c->amount = 0;
    c->blending = 100;
    nodes::Node* s = nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent);
    prepare(s, &c->node);
    // The queue: four Pre steps, the two Main steps per physics step, the two Posts and the three mip
    // outputs over levels 1 .. 6.
    i64 pre = 0, main = 0, post = 0;
    for (const ShaderExecutionData& e : c->node.shaders_execution_queue)
        pre += e.stage == ShaderStage::Pre, main += e.stage == ShaderStage::Main, post += e.stage == ShaderStage::Post;
    EXPECT_EQ(pre, 4);
    EXPECT_EQ(main, 2 * 5);
    EXPECT_EQ(post, 2 + 3 * 6);
    EXPECT_EQ((i64)c->node.shaders_execution_queue.size(), pre + main + post);
    run_steps(&c->node, reference(uniforms(c)));
    const fref::Image in = level0(s, "output_main"), out = level0(&c->node, "output_main");
    for (usize i = 0; i < in.v.size(); ++i) ASSERT_EQ(out.v[i], in.v[i]) << i;
    for (const char* m : {"output_mask", "output_mask2"})
        for (f32 v : level0(&c->node, m).v) ASSERT_EQ(v, 0.0f) << m;
}

// More debris than the store holds: finite heights within the fixed point's range, masks in 0..1.
TEST_F(Filter_Crumbling_Gl, DenseDebrisGivesFiniteBoundedResults) {
    Node_Filter_Crumbling* c = crumbling_over_bowl();
    ASSERT_NE(c, nullptr);
    c->amount = 250000;
    c->iterations = graph::Integer{12};
    const Run run = run_until_settled(&c->node);
    ASSERT_TRUE(run.settled);
    const fref::Image in = level0(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), "output_main");
    f32 lo = 1e30f, hi = -1e30f;
    for (f32 v : in.v) lo = std::min(lo, v), hi = std::max(hi, v);
    const f32 rock = meters(c->debris_min_max.v[1]) + meters(c->dig_offset) + meters(c->fill_offset) + 1e-3f;
    for (f32 v : level0(&c->node, "output_main").v) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_GE(v, lo - 64.0f * rock);
        ASSERT_LE(v, hi + 64.0f * rock);
    }
    for (const char* m : {"output_mask", "output_mask2"})
        for (f32 v : level0(&c->node, m).v) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << m;
    for (f32 v : level0(&c->node, "particles_data").v) ASSERT_TRUE(std::isfinite(v));
    save_png(read_chain(slot(&c->node, "output_main")->texture[0]), "crumbling_dense.png");
}

// Noise -> Filter Crumbling -> Renderer with the defaults, to completion.
TEST_F(Filter_Crumbling_Gl, NoiseThroughCrumblingToTheRendererRunsToCompletion) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* c = add<Node_Filter_Crumbling>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && c && renderer);
    link(&noise->node, 0, &c->node, 0);
    link(&c->node, 0, &renderer->node, 0);
    const Run run = run_until_settled(&renderer->node);
    ASSERT_TRUE(run.settled) << "the graph did not settle";
    for (const char* name : {"output_main", "output_mask", "output_mask2"}) {
        const fref::Chain chain = read_chain(slot(&c->node, name)->texture[0]);
        ASSERT_EQ(chain.size(), 7u);
        for (const fref::Image& L : chain)
            for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v)) << name;
    }
}

}  // namespace
