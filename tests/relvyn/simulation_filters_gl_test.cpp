// The simulation filters Thermal Erosion, Filter Sediment, Filter Snow and Filter Water on the machine's
// GL driver through the terrain engine: each node's whole queue run one step at a time, every texture
// and level compared after each step with the single-precision C++ version of the step applied to the
// same inputs (over a 64-texel map and three levels, and a run that starts at the coarsest level); the
// invariants of one-level runs over a closed bowl (what is carved lies on the terrain, the injected
// layer and the rain are all there, never below zero); the number of dispatches of each queue; and the
// graphs Noise -> filter -> Renderer run to completion within the frame limits.
#include <numeric>

#include "relvyn/nodes/node_filter_sediment.h"
#include "relvyn/nodes/node_filter_snow.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "simulation_filter_gl_fixture.h"

namespace {

using namespace simulation_test;
using nodes::MIP_Accuracy;
using nodes::Node_Filter_Sediment;
using nodes::Node_Filter_Snow;
using nodes::Node_Filter_Thermal_Erosion;
using nodes::Node_Filter_Water;
using nodes::ShaderExecutionData;
using nodes::ShaderStage;

f64 level_sum(const fref::Chain& c, int level = 0, int k = 0) {
    f64 s = 0;
    const fref::Image& L = c[(usize)level];
    for (int y = 0; y < L.h; ++y)
        for (int x = 0; x < L.w; ++x) s += L.get(x, y, k);
    return s;
}

f32 level_min(const fref::Chain& c, int level = 0) {
    f32 m = 1e30f;
    for (f32 v : c[(usize)level].v) m = std::min(m, v);
    return m;
}

// Fills the level with a value no run should ever read.
void poison(const qri::Texture* t, i32 level) {
    const f32 junk[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glClearTexImage(static_cast<GLuint>(t->handle), level, t->format == qri::Texture_Format::RG_F32 ? GL_RG : GL_RED, GL_FLOAT, junk);
}

// What the injection step of `e` adds over the whole level 0 of a one-level run under a white Emission Mask.
f64 injection(const nodes::Node* n, const ShaderExecutionData& e, f32 emission_time, f32 amount) {
    const f32 it_pct = 1.0f / (f32)n->iterations_count, mip_pct = 1.0f / (f32)e.mips_count;
    const f32 k = fref::emission(emission_time, (f32)e.iteration_index / (f32)e.iterations_count, it_pct,
                                 (f32)e.mip_index / (f32)e.mips_count, mip_pct);
    return (f64)(amount * k) * (f64)(64 * 64);
}

// The common mip outputs of a Post stage, by the texture each rebuilds.
bool mip_post(fref::State& s, const fref::Step& st, const std::string& technique_output) {
    if (technique_output == "output_mask") fref::mip_output(s, "output_mask", st.level, 1, true);
    else if (technique_output == "output_main") fref::mip_output(s, "output_main", st.level, 1, false);
    else if (technique_output == "output_warp") fref::mip_output(s, "output_warp", st.level, 2, false);
    else return false;
    return true;
}

// ---- Thermal Erosion -----------------------------------------------------------------------------

class Thermal_Erosion_Gl : public Simulation_Filter_Gl {
protected:
    fref::Thermal uniforms(const Node_Filter_Thermal_Erosion* n) const {
        fref::Thermal u;
        u.slope_limit_erosion = degrees(n->slope_limit_erosion);
        u.max_eroded_thickness = meters(n->max_eroded_thickness);
        u.slope_limit_sediment = degrees(n->slope_limit_sediment);
        u.include_sediment_amount = percent(n->include_sediment_amount);
        u.mask_max_sediment = percent(n->mask_max_sediment);
        u.mask_cleanup_amount = meters(n->mask_cleanup_amount);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve = curve_row(&n->node, 0);
        return u;
    }

    Reference reference(const fref::Thermal& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: fref::thermal_pre(s, st); break;
                case ShaderStage::InnerPre: fref::thermal_main_init(s, st); break;
                case ShaderStage::Main: e.index == 0 ? fref::thermal_main_1(s, st, u) : fref::thermal_main_2(s, st); break;
                case ShaderStage::Post:
                    if (e.index == 0) fref::thermal_post(s, st, u);
                    else mip_post(s, st, e.index == 1 ? "output_mask" : "output_main");
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

TEST_F(Thermal_Erosion_Gl, EveryStepOfThreeLevelsMatchesTheReference) {
    auto* t = add<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(t, nullptr);
    auto* s = source_into(&t->node, 0.5, 0.02);
    ASSERT_NE(s, nullptr);
    t->min_mip = MIP_Accuracy::_4m;  // levels 2, 1, 0
    t->iterations = graph::Integer{6};
    t->max_eroded_thickness = 0.5;  // binds on the steep rim
    t->include_sediment_amount = 60;
    t->blending = 80;
    t->mask_cleanup_amount = 0.001;
    t->node.equalizer.ref_values[9] = 0.6;  // level 1 weighs less
    prepare(&s->node, &t->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, t->min_mip), 2u);
    const fref::Thermal u = uniforms(t);
    f64 carved = 0;
    run_steps(&t->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage == ShaderStage::Main && e.mip == 0) carved = level_sum(st.at("sediment_1"), 0, 1);
    });
    EXPECT_GT(carved, 0.0) << "nothing was carved: the case does not test carving";
    const fref::State out = read_physical(&t->node);
    save_png(out.at("output_main"), "thermal_height.png");
    save_png(out.at("output_mask"), "thermal_mask.png");
}

// The Active Mask connected to a pattern (unconnected it reads a constant 1).
TEST_F(Thermal_Erosion_Gl, EveryStepMatchesTheReferenceWithItsMaskConnected) {
    auto* t = add<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(t, nullptr);
    auto* s = source_into(&t->node, 0.5, 0.02);
    ASSERT_NE(s, nullptr);
    masks_into(&t->node, {1});
    t->min_mip = MIP_Accuracy::_4m;
    t->iterations = graph::Integer{3};
    t->max_eroded_thickness = 0.5;
    prepare(&s->node, &t->node);
    run_steps(&t->node, reference(uniforms(t)));
}

TEST_F(Thermal_Erosion_Gl, ARunFromTheCoarsestLevelCarriesInZeros) {
    auto* t = add<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(t, nullptr);
    auto* s = source_into(&t->node, 0.5, 0.03);
    ASSERT_NE(s, nullptr);
    t->min_mip = MIP_Accuracy::_1024m;  // coarser than the terrain: the run starts at Max
    t->iterations = graph::Integer{3};
    t->slope_limit_erosion = 30;
    t->mask_max_sediment = 0;  // any material gives a full mask (no 0/0)
    prepare(&s->node, &t->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, t->min_mip), 5u);
    // Level Max + 1 (the 1 x 1 level) exists but nothing writes it: junk there must not be carried in.
    const nodes::Texture_Data* sed = slot(&t->node, "sediment");
    ASSERT_NE(sed, nullptr);
    poison(sed->texture[0], 6);
    poison(sed->texture[1], 6);
    glFinish();
    bool first = true;
    run_steps(&t->node, reference(uniforms(t)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage == ShaderStage::InnerPre && first) {
            first = false;
            EXPECT_EQ(level_sum(st.at("sediment_1"), 5, 0), 0.0);
            EXPECT_EQ(level_sum(st.at("sediment_1"), 5, 1), 0.0);
        }
    });
}

TEST_F(Thermal_Erosion_Gl, AOneLevelRunOverAClosedBowlKeepsEveryGrain) {
    auto* t = add<Node_Filter_Thermal_Erosion>();
    ASSERT_NE(t, nullptr);
    auto* s = source_into(&t->node, 0.6, 0.02);
    ASSERT_NE(s, nullptr);
    t->min_mip = MIP_Accuracy::max;  // level 0 only
    t->iterations = graph::Integer{20};
    t->slope_limit_erosion = 40;
    t->slope_limit_sediment = 30;
    t->include_sediment_amount = 100;
    t->blending = 100;
    t->blending_mode = nodes::Self_Blend_mode::Alpha;
    prepare(&s->node, &t->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, t->min_mip), 0u);
    f64 moved = 0;
    run_steps(&t->node, reference(uniforms(t)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Main) return;
        // Between steps: what was carved is all loose sediment, wherever it slid.
        const f64 a = level_sum(st.at("sediment_1"), 0, 0), r = level_sum(st.at("sediment_1"), 0, 1);
        EXPECT_NEAR(a, r, 1e-5 * r + 1e-9) << "iteration " << e.iteration_index << " step " << e.index;
        if (e.index == 0) moved += level_sum(st.at("out_flow_sediment"), 0, 0);
    });
    EXPECT_GT(moved, 0.0) << "no sediment slid: the case does not test the move";
    const fref::State out = read_physical(&t->node);
    const fref::State in = read_physical(&s->node);
    const f64 sum_in = level_sum(in.at("output_main")), sum_out = level_sum(out.at("output_main"));
    EXPECT_NEAR(sum_out, sum_in, 1e-6 * std::fabs(sum_in));
}

// ---- Filter Sediment -------------------------------------------------------------------------------

class Filter_Sediment_Gl : public Simulation_Filter_Gl {
protected:
    fref::Sediment uniforms(const Node_Filter_Sediment* n) const {
        fref::Sediment u;
        u.emission_time = percent(n->emission_time);
        u.emission_amount = meters(n->emission_amount);
        u.iterations = (int)std::trunc(n->iterations.value);
        u.iteration_stabilization = (int)std::trunc(n->iteration_stabilization.value);
        u.sediment_hardness = percent(n->sediment_hardness);
        u.remove_sediment = n->remove_sediment;
        u.wind_direction = degrees(n->wind_direction);
        u.wind_intensity = percent(n->wind_intensity);
        u.wind_chaos = percent(n->wind_chaos);
        u.wind_chaos_scale = meters(n->wind_chaos_scale);
        u.warp_intensity = percent(n->warp_intensity);
        u.mask_max_sediment = meters(n->mask_max_sediment);
        u.mask_cleanup_amount = meters(n->mask_cleanup_amount);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve = curve_row(&n->node, 0);
        return u;
    }

    Reference reference(const fref::Sediment& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: fref::sediment_pre(s, st, u); break;
                case ShaderStage::Main:
                    if (e.index == 0) fref::sediment_main_init(s, st, u);
                    else if (e.index == 1) fref::sediment_main_1(s, st, u);
                    else fref::sediment_main_2(s, st);
                    break;
                case ShaderStage::Post:
                    if (e.index == 0) fref::sediment_post(s, st, u);
                    else mip_post(s, st, e.index == 1 ? "output_mask" : "output_main");
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

TEST_F(Filter_Sediment_Gl, EveryStepOfThreeLevelsMatchesTheReference) {
    struct Case {
        const char* what;
        std::function<void(Node_Filter_Sediment*)> set;
    };
    const Case cases[] = {
        {"wind, gusts and spread emission",
         [](Node_Filter_Sediment* n) {
             n->emission_time = 60, n->wind_intensity = 40, n->wind_chaos = 70, n->wind_chaos_scale = 20;
             n->wind_direction = 30, n->iteration_stabilization = graph::Integer{2};
         }},
        // No gust scale: no gust pattern (instead of a division by zero); viscous sediment that keeps
        // the terrain, soft blending.
        {"no gust scale, kept terrain, soft blend",
         [](Node_Filter_Sediment* n) {
             n->wind_chaos_scale = 0, n->sediment_hardness = 70, n->remove_sediment = false;
             // The layer raises the terrain, which a soft minimum does not take: no mask.
             n->blending_mode = nodes::Self_Blend_mode::Soft_minimum, n->soft_radius = 2, n->mask_max_sediment = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* f = add<Node_Filter_Sediment>();
        ASSERT_NE(f, nullptr);
        auto* s = source_into(&f->node, 0.5, 0.01);
        ASSERT_NE(s, nullptr);
        f->min_mip = MIP_Accuracy::_4m;
        f->iterations = graph::Integer{5};
        f->emission_amount = 1.0;
        f->node.equalizer.ref_values[9] = 0.7;
        c.set(f);
        prepare(&s->node, &f->node);
        const fref::Sediment u = uniforms(f);
        run_steps(&f->node, reference(u));
        const fref::State out = read_physical(&f->node);
        if (std::string_view(c.what).starts_with("wind")) {
            EXPECT_GT(level_sum(out.at("output_mask")), 0.0);
            save_png(out.at("output_main"), "sediment_height.png");
            save_png(out.at("output_mask"), "sediment_mask.png");
        }
    }
}

// The Emission, Active and Viscosity Masks connected to patterns (unconnected they read a constant 1)
// and a Warp Noise into the Warp input (unconnected it reads 0).
TEST_F(Filter_Sediment_Gl, EveryStepMatchesTheReferenceWithItsMasksAndWarpConnected) {
    auto* f = add<Node_Filter_Sediment>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    masks_into(&f->node, {1, 2, 3});
    auto* warp = add<nodes::Node_Warp_Noise>();
    ASSERT_NE(warp, nullptr);
    link(&warp->node, 0, &f->node, 4);
    f->warp_intensity = 200;
    f->min_mip = MIP_Accuracy::_4m;
    f->iterations = graph::Integer{3};
    f->emission_amount = 1.0;
    f->sediment_hardness = 40;
    prepare(&s->node, &f->node);
    f32 strongest = 0;
    const fref::Chain warp_read = read_chain(slot(&f->node, "input_warp")->texture[0]);
    for (f32 v : warp_read[0].v) strongest = std::max(strongest, std::fabs(v));
    ASSERT_GT(strongest, 0.0f) << "the warp is empty: the case does not test it";
    run_steps(&f->node, reference(uniforms(f)));
}

// A run from the coarsest level: the carry into it reads zeros and the wind shelter reads that level
// itself, never the 1 x 1 level above it, which nothing writes (filled with junk here).
TEST_F(Filter_Sediment_Gl, ARunFromTheCoarsestLevelReadsNothingAboveIt) {
    auto* f = add<Node_Filter_Sediment>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.02);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::_1024m;
    f->iterations = graph::Integer{2};
    f->emission_amount = 1.0;
    f->wind_intensity = 60;
    prepare(&s->node, &f->node);
    ASSERT_EQ(relvyn::terrain::terrain_mip_from_accuracy(&tc, f->min_mip), 5u);
    for (const char* name : {"sediment", "output_main"}) {
        const nodes::Texture_Data* t = slot(&f->node, name);
        ASSERT_NE(t, nullptr) << name;
        for (const qri::Texture* buffer : t->texture)
            if (buffer) poison(buffer, 6);
    }
    glFinish();
    run_steps(&f->node, reference(uniforms(f)));
}

TEST_F(Filter_Sediment_Gl, AOneLevelRunOverAClosedBowlKeepsTheInjectedLayer) {
    auto* f = add<Node_Filter_Sediment>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.6, 0.0, 0.2);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::max;
    f->iterations = graph::Integer{15};
    f->emission_amount = 1.0;
    f->emission_time = 43;  // injected over the first iterations
    f->wind_chaos = 0;      // nothing pushes the layer up the bowl's rim
    f->sediment_hardness = 0;
    prepare(&s->node, &f->node);
    const fref::Sediment u = uniforms(f);
    f64 injected = 0, moved = 0;
    run_steps(&f->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Main) return;
        if (e.index == 0) injected += injection(&f->node, e, u.emission_time, u.emission_amount);
        if (e.index == 1) moved += level_sum(st.at("out_flow_sediment"), 0, 0);
        EXPECT_NEAR(level_sum(st.at("sediment_1")), injected, 1e-5 * injected) << "iteration " << e.iteration_index;
    });
    EXPECT_GT(injected, 0.0);
    EXPECT_GT(moved, 0.0);
}

// ---- Filter Snow -----------------------------------------------------------------------------------

class Filter_Snow_Gl : public Simulation_Filter_Gl {
protected:
    fref::Snow uniforms(const Node_Filter_Snow* n) const {
        fref::Snow u;
        u.emission_time = percent(n->emission_time);
        u.emission_amount = meters(n->emission_amount);
        u.snow_hardness = percent(n->snow_hardness);
        u.mask_max_snow = meters(n->mask_max_snow);
        u.mask_cleanup_amount = meters(n->mask_cleanup_amount);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve = curve_row(&n->node, 0);
        return u;
    }

    Reference reference(const fref::Snow& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: fref::snow_pre(s, st); break;
                case ShaderStage::Main:
                    if (e.index == 0) fref::snow_main_init(s, st, u);
                    else if (e.index == 1) fref::snow_main_1(s, st, u);
                    else fref::snow_main_2(s, st);
                    break;
                case ShaderStage::Post:
                    if (e.index == 0) fref::snow_post(s, st, u);
                    else mip_post(s, st, e.index == 1 ? "output_mask" : "output_main");
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

TEST_F(Filter_Snow_Gl, EveryStepOfThreeLevelsMatchesTheReference) {
    auto* f = add<Node_Filter_Snow>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::_4m;
    f->iterations = graph::Integer{5};
    f->emission_time = 70;
    f->emission_amount = 1.0;
    f->snow_hardness = 30;
    f->blending = 90;
    f->node.equalizer.ref_values[10] = 0.8;  // level 0 weighs less
    prepare(&s->node, &f->node);
    run_steps(&f->node, reference(uniforms(f)));
    const fref::State out = read_physical(&f->node);
    save_png(out.at("output_main"), "snow_height.png");
    save_png(out.at("output_mask"), "snow_mask.png");
    EXPECT_GT(level_sum(out.at("output_mask")), 0.0);
}

// The Emission, Active and Hardness Masks connected to patterns (unconnected they read a constant 1).
TEST_F(Filter_Snow_Gl, EveryStepMatchesTheReferenceWithItsMasksConnected) {
    auto* f = add<Node_Filter_Snow>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    masks_into(&f->node, {1, 2, 3});
    f->min_mip = MIP_Accuracy::_4m;
    f->iterations = graph::Integer{3};
    f->emission_amount = 1.0;
    f->snow_hardness = 40;
    prepare(&s->node, &f->node);
    run_steps(&f->node, reference(uniforms(f)));
}

TEST_F(Filter_Snow_Gl, AOneLevelRunOverAClosedBowlKeepsTheSnowfall) {
    auto* f = add<Node_Filter_Snow>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.6, 0.0, 0.2);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::max;
    f->iterations = graph::Integer{15};
    f->emission_amount = 1.0;
    f->emission_time = 0;  // all of it at the first step
    f->snow_hardness = 0;
    prepare(&s->node, &f->node);
    const fref::Snow u = uniforms(f);
    f64 injected = 0, moved = 0;
    run_steps(&f->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
        if (e.stage != ShaderStage::Main) return;
        if (e.index == 0) injected += injection(&f->node, e, u.emission_time, u.emission_amount);
        if (e.index == 1) moved += level_sum(st.at("out_flow_snow"), 0, 0);
        EXPECT_NEAR(level_sum(st.at("snow_1")), injected, 1e-5 * injected) << "iteration " << e.iteration_index;
    });
    EXPECT_GT(injected, 0.0);
    EXPECT_GT(moved, 0.0);
}

// ---- Filter Water ----------------------------------------------------------------------------------

class Filter_Water_Gl : public Simulation_Filter_Gl {
protected:
    fref::Water uniforms(const Node_Filter_Water* n) const {
        fref::Water u;
        u.emission_time = percent(n->emission_time);
        u.emission_amount = meters(n->emission_amount);
        u.water_weight = percent(n->water_weight);
        u.flow_speed = percent(n->flow_speed);
        u.eight_ways = n->height_ways_flow;
        u.mask_max_water = meters(n->mask_max_water);
        u.mask_cleanup_amount = meters(n->mask_cleanup_amount);
        u.water_amount = percent(n->water_amount);
        u.blend = {percent(n->blending), (int)n->blending_mode, meters(n->soft_radius)};
        u.curve = curve_row(&n->node, 0);
        return u;
    }

    Reference reference(const fref::Water& u) {
        return [u](fref::State& s, const ShaderExecutionData& e, const fref::Step& st) {
            switch (e.stage) {
                case ShaderStage::Pre: fref::water_pre(s, st, u); break;
                case ShaderStage::Main:
                    if (e.index == 0) fref::water_main_init(s, st, u);
                    else if (e.index == 1) fref::water_main_1(s, st, u);
                    else fref::water_main_2(s, st, u);
                    break;
                case ShaderStage::Post:
                    if (e.index == 0) fref::water_post(s, st, u);
                    else mip_post(s, st, e.index == 1 ? "output_main" : e.index == 2 ? "output_mask" : "output_warp");
                    break;
                default: ADD_FAILURE() << "unexpected stage";
            }
        };
    }
};

TEST_F(Filter_Water_Gl, EveryStepOfBothVariantsMatchesTheReference) {
    struct Case {
        const char* what;
        bool eight;
        std::function<void(Node_Filter_Water*)> set;
    };
    const Case cases[] = {
        {"eight ways, defaults", true, [](Node_Filter_Water*) {}},
        {"four ways, half the water counted, fast flow", false,
         [](Node_Filter_Water* n) { n->water_weight = 50, n->flow_speed = 250, n->water_amount = 40, n->emission_time = 30; }},
        // Weights from a file may pass 1: the outflows then still never take more than the water.
        {"eight ways, heavy level weight, no mask maximum", true,
         [](Node_Filter_Water* n) { n->node.equalizer.ref_values[10] = 3.0, n->flow_speed = 300, n->mask_max_water = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* f = add<Node_Filter_Water>();
        ASSERT_NE(f, nullptr);
        auto* s = source_into(&f->node, 0.5, 0.01);
        ASSERT_NE(s, nullptr);
        f->min_mip = MIP_Accuracy::_4m;
        f->iterations = graph::Integer{6};
        f->emission_amount = 1.0;
        f->height_ways_flow = c.eight;
        c.set(f);
        prepare(&s->node, &f->node);
        EXPECT_EQ(f->node.shaders_specialization, c.eight ? nodes::FILTER_WATER_HEIGHT_WAYS : nodes::FILTER_WATER_FOUR_WAYS);
        // The bicubic carry into a finer level may overshoot below zero; from there on the outflows
        // never take more than a texel holds: the move keeps every depth at or above the lowest before
        // it (and at zero or above where it was), up to the rounding of the float sums (a level weight of 3
        // rounds in units of the deepest water).
        f32 lowest = 0;
        run_steps(&f->node, reference(uniforms(f)), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage != ShaderStage::Main) return;
            if (e.index == 0) lowest = std::min(0.0f, level_min(st.at("water_1"), (int)e.mip));
            if (e.index != 2) return;
            f32 deepest = 0;
            for (f32 v : st.at("water_1")[e.mip].v) deepest = std::max(deepest, v);
            EXPECT_GE(level_min(st.at("water_1"), (int)e.mip), lowest - 1e-6f * deepest) << "iteration " << e.iteration_index;
        });
        const fref::State out = read_physical(&f->node);
        EXPECT_GT(level_sum(out.at("output_mask")), 0.0);
        if (c.eight) {
            save_png(out.at("output_main"), "water_height.png");
            save_png(out.at("output_mask"), "water_mask.png");
        }
    }
}

// The Emission and Active Masks connected to patterns (unconnected they read a constant 1).
TEST_F(Filter_Water_Gl, EveryStepMatchesTheReferenceWithItsMasksConnected) {
    auto* f = add<Node_Filter_Water>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    masks_into(&f->node, {1, 2});
    f->min_mip = MIP_Accuracy::_4m;
    f->iterations = graph::Integer{3};
    f->emission_amount = 1.0;
    prepare(&s->node, &f->node);
    run_steps(&f->node, reference(uniforms(f)));
}

// An input kept without a mip chain: the coarser levels read its only level at the texel's centre.
TEST_F(Filter_Water_Gl, AnInputWithoutMipChainIsReadAtItsOnlyLevel) {
    auto* f = add<Node_Filter_Water>();
    ASSERT_NE(f, nullptr);
    auto* s = source_into<Node_Filter_Test_Source_Level0>(&f->node, 0.5, 0.01);
    ASSERT_NE(s, nullptr);
    f->min_mip = MIP_Accuracy::_4m;
    f->iterations = graph::Integer{4};
    f->emission_amount = 1.0;
    prepare(&s->node, &f->node);
    const nodes::Texture_Data* input = slot(&f->node, "input_height");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->texture[0]->level_count, 1);
    run_steps(&f->node, reference(uniforms(f)));
}

TEST_F(Filter_Water_Gl, AOneLevelRunOverAClosedBowlHoldsAllTheRain) {
    for (bool eight : {false, true}) {
        SCOPED_TRACE(eight ? "eight ways" : "four ways");
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* f = add<Node_Filter_Water>();
        ASSERT_NE(f, nullptr);
        auto* s = source_into(&f->node, 0.6, 0.005);
        ASSERT_NE(s, nullptr);
        f->min_mip = MIP_Accuracy::max;
        f->iterations = graph::Integer{20};
        f->emission_amount = 1.0;
        f->water_weight = 60;  // a neighbour's water counts less: no water may leave over the edge
        f->height_ways_flow = eight;
        prepare(&s->node, &f->node);
        const fref::Water u = uniforms(f);
        f64 rain = 0;
        run_steps(&f->node, reference(u), {}, [&](const fref::State& st, const ShaderExecutionData& e) {
            if (e.stage != ShaderStage::Main) return;
            if (e.index == 0) rain += injection(&f->node, e, u.emission_time, u.emission_amount);
            const fref::Chain& w = st.at("water_1");
            EXPECT_NEAR(level_sum(w), rain, 1e-5 * rain) << "iteration " << e.iteration_index << " step " << e.index;
            // The cap keeps every depth at zero or above (up to the rounding of the float sums).
            EXPECT_GE(level_min(w), -2e-8f) << "iteration " << e.iteration_index;
        });
        EXPECT_GT(rain, 0.0);
    }
}

// ---- Queue shape and end to end ---------------------------------------------------------------------

class Simulation_Filters_End_To_End_Gl : public Simulation_Filter_Gl {};

TEST_F(Simulation_Filters_End_To_End_Gl, EachQueueHasItsCountOfDispatches) {
    // Pre over levels 0 to Max (the two-texel level), the Main stage per level, the post at level 0 and
    // each mip-output post over levels 1 to the single texel (the whole chain).
    const i64 max = 5, chain = 6;
    struct Case {
        const char* what;
        std::function<nodes::Node*()> make;
        // dispatches for a run of L levels and I iterations
        std::function<i64(i64 L, i64 I)> count;
    };
    const Case cases[] = {
        {"thermal", [&] { return &add<Node_Filter_Thermal_Erosion>()->node; },
         [&](i64 L, i64 I) { return (max + 1) + L + L * I * 2 + 1 + 2 * chain; }},
        {"sediment", [&] { return &add<Node_Filter_Sediment>()->node; },
         [&](i64 L, i64 I) { return (max + 1) + L * I * 3 + 1 + 2 * chain; }},
        {"snow", [&] { return &add<Node_Filter_Snow>()->node; }, [&](i64 L, i64 I) { return (max + 1) + L * I * 3 + 1 + 2 * chain; }},
        {"water", [&] { return &add<Node_Filter_Water>()->node; },
         [&](i64 L, i64 I) { return (max + 1) + L * I * 3 + 1 + 3 * chain; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        nodes::Node* f = c.make();
        auto* s = source_into(f, 0.5, 0.01);
        ASSERT_NE(s, nullptr);
        prepare(&s->node, f);
        const i64 L = (i64)relvyn::terrain::terrain_mip_from_accuracy(&tc, f->mip_limit) + 1;
        const i64 I = f->iterations_count;
        EXPECT_EQ((i64)f->shaders_execution_queue.size(), c.count(L, I));
        const Run run = run_until_settled(f);
        ASSERT_TRUE(run.settled);
        EXPECT_EQ(run.dispatches, c.count(L, I));
    }
}

TEST_F(Simulation_Filters_End_To_End_Gl, NoiseThroughEachFilterToTheRendererRunsToCompletion) {
    struct Case {
        const char* what;
        std::function<nodes::Node*()> make;
        std::vector<std::string> outputs;
    };
    const Case cases[] = {
        {"thermal", [&] { return &add<Node_Filter_Thermal_Erosion>()->node; }, {"output_main", "output_mask"}},
        {"sediment", [&] { return &add<Node_Filter_Sediment>()->node; }, {"output_main", "output_mask"}},
        {"snow", [&] { return &add<Node_Filter_Snow>()->node; }, {"output_main", "output_mask"}},
        {"water", [&] { return &add<Node_Filter_Water>()->node; }, {"output_main", "output_mask", "output_warp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (!graph.nodes.empty()) graph::remove_node(&graph, graph.nodes.back());
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        ASSERT_NE(noise, nullptr);
        nodes::Node* f = c.make();
        auto* renderer = add<nodes::Node_Renderer>();
        ASSERT_NE(renderer, nullptr);
        link(&noise->node, 0, f, 0);
        link(f, 0, &renderer->node, 0);
        // The defaults, to completion.
        const Run run = run_until_settled(&renderer->node);
        ASSERT_TRUE(run.settled) << "the graph did not settle";
        EXPECT_GT(run.frames, 1);
        for (const std::string& name : c.outputs) {
            const nodes::Texture_Data* out = slot(f, name);
            ASSERT_NE(out, nullptr) << name;
            const fref::Chain chain = read_chain(out->texture[0]);
            ASSERT_EQ(chain.size(), 7u);
            for (const fref::Image& L : chain)
                for (f32 v : L.v) ASSERT_TRUE(std::isfinite(v)) << name;
        }
        // The filter changed the terrain.
        const fref::Chain in = read_chain(slot(&noise->node, "output_main")->texture[0]);
        const fref::Chain out = read_chain(slot(f, "output_main")->texture[0]);
        f64 change = 0;
        for (usize i = 0; i < in[0].v.size(); ++i) change += std::fabs(in[0].v[i] - out[0].v[i]);
        EXPECT_GT(change, 0.0);
    }
}

}  // namespace
