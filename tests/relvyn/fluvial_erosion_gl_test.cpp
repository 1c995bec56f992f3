// The Fluvial Erosion node on the machine's GL driver through the terrain engine: its first iterations
// over two levels run one step at a time, every texture and level (the particle store and the
// fixed-point accumulators included) compared after each step with the single-precision C++ version
// of the step applied to the same inputs (particles one after the other in index order; the carving
// limit not binding, so the erosion step's unsynchronised read of the carved depth cannot matter);
// the invariants of one-level runs over a closed bowl (the water passages and the carried sediment are
// all accounted for); the dispatch count of its queue; and Noise -> Fluvial -> Thermal -> Renderer run
// to completion within the frame limits.
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "simulation_filter_gl_fixture.h"

namespace {

using namespace simulation_test;
using nodes::MIP_Accuracy;
using nodes::Node_Filter_Fluvial_Erosion;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;

constexpr f64 FIXED = 536870912.0;

f64 fixed_sum(const fref::Chain& c, int level = 0) {
    f64 s = 0;
    const fref::Image& L = c[(usize)level];
    for (int y = 0; y < L.h; ++y)
        for (int x = 0; x < L.w; ++x) s += (f64)fref::get_u32(L, x, y);
    return s;
}

class Fluvial_Erosion_Gl : public Simulation_Filter_Gl {
protected:
    fref::Fluvial uniforms(const Node_Filter_Fluvial_Erosion* n) const {
        fref::Fluvial u;
        u.iterations = (int)std::trunc(n->iterations.value);
        u.relative_max_lifetime = percent(n->relative_max_lifetime);
        u.inertia = percent(n->inertia);
        u.gravity = (f32)n->gravity;
        u.max_speed = percent(n->max_speed);
        u.wind_direction = degrees(n->wind_direction);
        u.wind_intensity = percent(n->wind_intensity);
        u.warp_intensity = percent(n->warp_intensity);
        u.water_amount = percent(n->water_amount);
        u.max_erosion_depth = meters(n->max_erosion_depth);
        u.sediment_capacity_factor = percent(n->sediment_capacity_factor);
        u.deposit_speed = percent(n->deposit_speed);
        u.erode_speed = percent(n->erode_speed);
        u.evaporate_speed = percent(n->evaporate_speed);
        u.sediment_stabilization = percent(n->sediment_stabilization);
        u.sediment_mask_max = meters(n->sediment_mask_max);
        u.sediment_mask_cleanup_amount = meters(n->sediment_mask_cleanup_amount);
        u.humidity_mask_max = percent(n->humidity_mask_max);
        u.humidity_mask_cleanup_amount = percent(n->humidity_mask_cleanup_amount);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve_sediment = curve_row(&n->node, 0);
        u.curve_humidity = curve_row(&n->node, 1);
        return u;
    }

    Reference reference(const fref::Fluvial& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: fref::fluvial_pre(s, st); break;
                case ShaderStage::InnerPre: fref::fluvial_pre_main(s, st); break;
                case ShaderStage::Main:
                    if (e.index == 0) fref::fluvial_erosion(s, st, u);
                    else if (e.index == 1) fref::fluvial_projection(s, st);
                    else if (e.index == 2) fref::fluvial_flow_sediment(s, st, u);
                    else fref::fluvial_move_sediment(s, st);
                    break;
                case ShaderStage::Post:
                    if (e.index == 0) fref::fluvial_post(s, st, u);
                    else if (e.index == 1) fref::mip_output(s, "output_main", st.level, 1, false);
                    else if (e.index == 2) fref::mip_output(s, "output_mask", st.level, 1, true);
                    else fref::mip_output(s, "output_mask2", st.level, 1, true);
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

TEST_F(Fluvial_Erosion_Gl, TheFirstIterationsOfTwoLevelsMatchTheReference) {
    auto* f = add<Node_Filter_Fluvial_Erosion>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::_2m;  // levels 1 and 0
    f->iterations = graph::Integer{4};
    f->relative_max_lifetime = 50;  // lives of 1 to 2 steps: particles die and spawn again
    f->wind_intensity = 20;
    f->sediment_mask_max = 0;  // any sediment gives a full mask (no 0/0)
    f->node.equalizer.ref_values[9] = 0.8;
    prepare(&s->node, &f->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, f->min_mip), 1u);
    f64 carved = 0, deposited = 0;
    run_steps(&f->node, reference(uniforms(f)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage == ShaderStage::Main && e.mip == 0) {
            carved = fixed_sum(st.at("removed_sediment"));
            deposited = fixed_sum(st.at("added_sediment"));
        }
    });
    EXPECT_GT(carved, 0.0) << "nothing was carved: the case does not test erosion";
    EXPECT_GT(deposited, 0.0) << "nothing was deposited: the case does not test deposits";
    const fref::State out = read_physical(&f->node);
    save_png(out.at("output_main"), "fluvial_height.png");
    save_png(out.at("output_mask"), "fluvial_sediment.png");
    save_png(out.at("output_mask2"), "fluvial_humidity.png");
}

// The Source and Erodable Masks connected to patterns (unconnected they read a constant 1) and a Warp
// Noise into the Warp input (unconnected it reads 0), all read at the particle's position; the carving
// limit stays far from binding.
TEST_F(Fluvial_Erosion_Gl, TheFirstIterationsMatchTheReferenceWithItsMasksAndWarpConnected) {
    auto* f = add<Node_Filter_Fluvial_Erosion>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    masks_into(&f->node, {1, 2});
    auto* warp = add<nodes::Node_Warp_Noise>();
    ASSERT_NE(warp, nullptr);
    link(&warp->node, 0, &f->node, 3);
    f->warp_intensity = 30;
    f->min_mip = MIP_Accuracy::_2m;
    f->iterations = graph::Integer{3};
    prepare(&s->node, &f->node);
    f32 strongest = 0;
    const fref::Chain warp_read = read_chain(slot(&f->node, "input_warp")->texture[0]);
    for (f32 v : warp_read[0].v) strongest = std::max(strongest, std::fabs(v));
    ASSERT_GT(strongest, 0.0f) << "the warp is empty: the case does not test it";
    run_steps(&f->node, reference(uniforms(f)));
}

// A run from the coarsest level carries in nothing: the 1 x 1 level above it exists in the chains of
// the accumulators but nothing writes it (filled with junk here).
TEST_F(Fluvial_Erosion_Gl, ARunFromTheCoarsestLevelCarriesInNothing) {
    auto* f = add<Node_Filter_Fluvial_Erosion>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.02);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::_1024m;
    f->iterations = graph::Integer{1};
    prepare(&s->node, &f->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, f->min_mip), 5u);
    for (const char* name : {"removed_sediment", "added_sediment"}) {
        const nodes::Texture_Data* t = slot(&f->node, name);
        ASSERT_NE(t, nullptr) << name;
        const u32 junk = 123456789u;
        glClearTexImage(static_cast<GLuint>(t->texture[0]->handle), 6, GL_RED_INTEGER, GL_UNSIGNED_INT, &junk);
    }
    glFinish();
    bool first = true;
    run_steps(&f->node, reference(uniforms(f)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::InnerPre || !first) return;
        first = false;
        EXPECT_EQ(fixed_sum(st.at("removed_sediment"), 5), 0.0);
        EXPECT_EQ(fixed_sum(st.at("added_sediment"), 5), 0.0);
    });
}

TEST_F(Fluvial_Erosion_Gl, AOneLevelRunOverAClosedBowlAccountsForEveryPassageAndGrain) {
    // Water passages: every particle adds 256 x its water at every step while none leaves the bowl. A
    // particle whose velocity is exactly zero loses its water (at the bottom of a symmetric bowl, or in
    // the last cell, whose clamped reads see no slope): a light wind into the bowl keeps every one moving.
    {
        SCOPED_TRACE("passages");
        auto* f = add<Node_Filter_Fluvial_Erosion>();
        ASSERT_NE(f, nullptr);
        auto* s = source_into(&f->node, 0.6, 0.0, 0.3);
        ASSERT_NE(s, nullptr);
        f->min_mip = MIP_Accuracy::max;
        f->iterations = graph::Integer{6};
        f->wind_intensity = 10;
        f->wind_direction = -135;  // towards the corner (0, 0), away from the last cell
        prepare(&s->node, &f->node);
        const fref::Fluvial u = uniforms(f);
        const f64 per_step = (f64)(SIZE / 2) * SIZE * (f64)(u32)(256.0f * u.water_amount);
        run_steps(&f->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage == ShaderStage::Main && e.index == 0) {
                EXPECT_EQ(fixed_sum(st.at("tracking")), per_step * (f64)(e.iteration_index + 1)) << "iteration " << e.iteration_index;
            }
        });
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
    }
    // Carried sediment: what was removed and not deposited is in the particles, as long as none of
    // them ended its life (a particle that spawns again drops its load). The bowl's rim is flat, so
    // particles born there never move and nothing is carved within the brush's reach of the border.
    // With a carving limit that binds, the brush pushes texels past it and a particle may then read a
    // carved depth above its limit: it carves nothing (rather than losing load that goes nowhere). The
    // particles then race for that read, so that run is not compared step by step.
    for (const f64 depth : {20.0, 0.05}) {
        SCOPED_TRACE(depth);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* f = add<Node_Filter_Fluvial_Erosion>();
        ASSERT_NE(f, nullptr);
        auto* s = source_into(&f->node, 0.6, 0.0, 0.0);
        ASSERT_NE(s, nullptr);
        s->plateau = 0.38;
        f->min_mip = MIP_Accuracy::max;
        f->iterations = graph::Integer{10};
        f->relative_max_lifetime = 100;  // lives of 5 to 10 steps
        f->max_erosion_depth = depth;
        prepare(&s->node, &f->node);
        const fref::Fluvial u = uniforms(f);
        f64 carried_max = 0, deepest = 0;
        run_steps(&f->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage != ShaderStage::Main || e.iteration_index >= 4) return;  // every life lasts 5 steps at least
            const fref::Image& particles = st.at("particles_data")[0];
            f64 carried = 0;
            for (int y = 0; y < particles.h; ++y)
                for (int x = 1; x < particles.w; x += 2) carried += particles.get(x, y, 1);
            carried /= (f64)tc.work_resolution[2];
            const f64 removed = fixed_sum(st.at("removed_sediment")) / FIXED, added = fixed_sum(st.at("added_sediment")) / FIXED;
            // Every atomic addition rounds down by less than a unit: 29 per particle and step at most.
            const f64 rounding = 29.0 * (SIZE / 2) * SIZE * (f64)(e.iteration_index + 1) / FIXED;
            EXPECT_NEAR(removed - added, carried, rounding + 1e-5 * removed) << "iteration " << e.iteration_index << " step " << e.index;
            carried_max = std::max(carried_max, carried);
            for (f32 v : st.at("removed_sediment")[0].v) deepest = std::max(deepest, (f64)std::bit_cast<u32>(v) / FIXED);
        }, depth > 1.0);
        EXPECT_GT(carried_max, 0.0) << "no particle carried anything: the case does not test the balance";
        if (depth < 1.0) {
            EXPECT_GT(deepest, (f64)u.max_erosion_depth) << "the limit was never passed: the case tests nothing";
        }
    }
}

TEST_F(Fluvial_Erosion_Gl, ItsQueueHasItsCountOfDispatchesAndNoiseThroughFluvialAndThermalRunsToCompletion) {
    auto* f = add<Node_Filter_Fluvial_Erosion>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    f->iterations = graph::Integer{7};
    prepare(&s->node, &f->node);
    const i64 max = 5, chain = 6, limit = (i64)relvyn::terrain::terrain_mip_from_accuracy(&tc, f->node.mip_limit);
    // Pre over levels Max to 0, InnerPre per level, (Node_Limit + 1) x iterations x 4 Main, the post at
    // level 0 and each mip-output post over levels 1 to the single texel (the whole chain).
    const i64 count = (max + 1) + (limit + 1) + (limit + 1) * 7 * 4 + 1 + 3 * chain;
    EXPECT_EQ((i64)f->node.shaders_execution_queue.size(), count);
    const Run run = run_until_settled(&f->node);
    ASSERT_TRUE(run.settled);
    EXPECT_EQ(run.dispatches, count);

    while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    auto* fluvial = add<Node_Filter_Fluvial_Erosion>();
    auto* thermal = add<nodes::Node_Filter_Thermal_Erosion>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(noise && fluvial && thermal && renderer);
    link(&noise->node, 0, &fluvial->node, 0);
    link(&fluvial->node, 0, &thermal->node, 0);
    link(&thermal->node, 0, &renderer->node, 0);
    const Run whole = run_until_settled(&renderer->node);
    ASSERT_TRUE(whole.settled) << "the graph did not settle";
    EXPECT_GT(whole.frames, 1);
    for (const nodes::Node* n : {&fluvial->node, &thermal->node}) {
        for (const nodes::Texture_Data& t : n->textureData) {
            if (t.allocation_type != nodes::Texture_Allocation::Output) continue;
            const fref::Chain chain = read_chain(t.texture[t.is_double_buffer ? t.currentOutTexture : 0]);
            ASSERT_EQ(chain.size(), 7u) << t.internal_name;
            for (const fref::Image& L : chain)
                for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v)) << t.internal_name;
        }
    }
    const fref::Chain in = read_chain(slot(&noise->node, "output_main")->texture[0]);
    const fref::Chain out = read_chain(slot(&fluvial->node, "output_main")->texture[0]);
    f64 change = 0;
    for (usize i = 0; i < in[0].v.size(); ++i) change += std::fabs(in[0].v[i] - out[0].v[i]);
    EXPECT_GT(change, 0.0) << "the erosion changed nothing";
    save_png(read_chain(slot(&thermal->node, "output_main")->texture[0]), "noise_fluvial_thermal.png");
}

}  // namespace
