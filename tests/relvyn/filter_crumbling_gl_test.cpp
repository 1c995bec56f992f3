// Filter Crumbling on the machine's GL driver through the terrain engine: every step of runs with sparse
// debris (no rock meets another, so the order of the driver's invocations does not matter) compared with
// the single-precision C++ version applied to the same inputs, with and without its masks and with equal
// spawn angle ends; particle 0 seen in the collision grid; no debris leaving the terrain as it was; dense
// debris (more than the store holds) giving finite, bounded results; hand-placed rocks that collide (also
// from one point), dig below height 0 and roll off the terrain; Noise -> Filter Crumbling -> Renderer.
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
                if (gx >= 0 && gy >= 0 && gx < 64 && gy < 64) {
                    EXPECT_EQ(std::bit_cast<u32>(st.at("occupancy_2")[0].get(gx, gy)), 1u) << "particle 0 in the grid";
                }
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

// Rocks placed by hand on a flat terrain at height 0, whose holes therefore go below 0 (the tracking's
// bias), with twice as many particles asked for as the store holds (those past it do nothing; the
// random ones are all dead on a flat terrain): rock 1 rolls into rock 0's cell and is pushed out to the
// sum of their radii and bounces (rock 0 is seen in the grid, on a grid of one cell per texel); rocks 2
// and 3 start at one point and part along x; rock 4 rolls off the terrain's edge and deposits nothing,
// although its footprint would reach inside. Every step against the C++ version.
TEST_F(Filter_Crumbling_Gl, HandPlacedRocksCollideDigBelowZeroAndLeaveTheTerrain) {
    auto* c = add<Node_Filter_Crumbling>();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(source_into(&c->node, 0.0, 0.0), nullptr);
    c->amount = 64 * 64;
    c->iterations = graph::Integer{5};
    c->dig_intensity = 80, c->fill_intensity = 80;
    c->max_mask_dig = 2, c->max_mask_fill = 2;
    prepare(nodes::terrain_node(c->node.node.inputs[0]->links[0]->parent), &c->node);
    // (u, v, size in texels, state), (velocity, inertia, friction); positions and velocities in texels.
    const f32 rocks[5][8] = {
        {32.5f, 32.5f, 2.5f, 1, 0, 0, 1, 0},       {28.3f, 32.2f, 2.0f, 1, 2.2f, 0.1f, 1, 0},
        {16.5f, 48.5f, 1.5f, 1, 0, 0, 0.9f, 0.1f}, {16.5f, 48.5f, 1.5f, 1, 0, 0, 0.9f, 0.1f},
        {62.7f, 10.5f, 3.5f, 1, 1.6f, 0, 0.5f, 0},
    };
    edit = [&](const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Pre || e.index != 1) return;
        std::vector<f32> texels;
        for (const auto& r : rocks)
            texels.insert(texels.end(), {r[0] / 64.0f, r[1] / 64.0f, r[2], r[3], r[4] / 64.0f, r[5] / 64.0f, r[6], r[7]});
        glTextureSubImage2D(name_of(slot(&c->node, "particles_data")->texture[0]), 0, 0, 0, 10, 1, GL_RGBA, GL_FLOAT, texels.data());
    };
    int collided = 0;
    run_steps(&c->node, reference(uniforms(c)), Tolerance{2e-5f, 1e-9f}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Main || e.index != 0 || e.iteration_index != 1) return;
        const fref::Image& p = st.at("particles_data")[0];
        auto pos = [&](int i) { return shader_reference::vec2{p.get(2 * i, 0, 0), p.get(2 * i, 0, 1)}; };
        EXPECT_NEAR(std::hypot(pos(1).x - pos(0).x, pos(1).y - pos(0).y), 4.5f / 64.0f, 1e-6f) << "rock 1 pushed out of rock 0";
        EXPECT_LT(pos(1).x, 28.5f / 64.0f) << "rock 1 passed through rock 0";
        EXPECT_NEAR(std::fabs(pos(3).x - pos(2).x), 3.0f / 64.0f, 1e-6f) << "coincident rocks part along x";
        EXPECT_EQ(pos(3).y, pos(2).y);
        for (f32 v : p.v) ASSERT_TRUE(std::isfinite(v));
        ++collided;
    });
    edit = nullptr;
    EXPECT_EQ(collided, 1);
    const fref::Image out = level0(&c->node, "output_main"), fill = level0(&c->node, "output_mask2");
    const fref::Image particles = level0(&c->node, "particles_data");
    EXPECT_GT(particles.get(8, 0, 0), 1.0f) << "rock 4 stayed on the terrain: the case tests nothing";
    f32 lowest = 0;
    for (f32 v : out.v) lowest = std::min(lowest, v);
    EXPECT_LT(lowest, -1e-3f) << "no hole below 0";
    for (int y = 3; y <= 18; ++y)
        for (int x = 56; x < 64; ++x) EXPECT_EQ(fill.get(x, y), 0.0f) << "rock 4 deposited at " << x << ", " << y;
    // The rocks that stayed on the terrain lie at their final centres.
    for (int i = 0; i < 4; ++i) {
        const int x = (int)std::floor(particles.get(2 * i, 0, 0) * 64.0f), y = (int)std::floor(particles.get(2 * i, 0, 1) * 64.0f);
        ASSERT_TRUE(x >= 0 && y >= 0 && x < 64 && y < 64) << "rock " << i;
        EXPECT_GT(fill.get(x, y), 0.0f) << "rock " << i << " deposited nothing";
    }
    save_png(read_physical(&c->node).at("output_main"), "crumbling_hand_placed.png");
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
    EXPECT_EQ(dispatched, pre + main + post);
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
