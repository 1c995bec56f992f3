// Terrain start-up, release and restart on the null backend: the work resolution and the stored
// sizes, an initialised context left alone, the model renderer with and without its technique, the
// release order, and `terrain_update_all` on the nodes of a graph: what it destroys, forgets and resets,
// when it restarts at all, and a failed restart that never destroys an object twice.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <set>

#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "relvyn/config/engine_settings.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
using relvyn::nodes::Texture_Allocation;
using relvyn::nodes::Texture_Data;

// A terrain node type of the tests' own: the terrain node record alone.
struct Node_Terrain_Test {
    relvyn::nodes::Node node;
};
CORE_RECORD(Node_Terrain_Test, node);

// The nodes the restart's texture pass was given, in call order.
std::vector<relvyn::nodes::Node*>* texture_pass_calls = nullptr;

i64 now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

class TerrainStartup : public Terrain_Test {
protected:
    void TearDown() override {
        for (auto& n : nodes) {
            for (Texture_Data& d : n->node.textureData) {
                for (qri::Texture*& t : d.texture) {
                    if (t && owned.count(t)) qri::destroy_texture(t);
                    t = nullptr;
                }
            }
        }
        terrain_fini(&tc);
        Terrain_Test::TearDown();
    }

    Terrain_Services services() { return {&qri_ctx, reinterpret_cast<qam::Context*>(&qam_stand_in), &gizmo_stand_in}; }

    void init(std::array<u32, 3> size, f32 meters_per_pixel, u32 planet = 64, std::array<i32, 2> viewport = {48, 32}) {
        terrain_init(&tc, services(), &graph, size, viewport, meters_per_pixel, planet);
    }

    // Appends a node to the graph.
    Node_Terrain_Test* add_node() {
        auto n = std::make_unique<Node_Terrain_Test>();
        n->node.node.variant = core::Any{nullptr, core::type_of<Node_Terrain_Test*>()};
        n->node.node.self = &n->node.node;
        n->node.node.variant.data = &n->node.node.self;
        graph.nodes.push_back(&n->node.node);
        nodes.push_back(std::move(n));
        return nodes.back().get();
    }

    // A node's texture slot with the given textures (made here when `own`).
    Texture_Data& add_slot(Node_Terrain_Test* n, Texture_Allocation allocation, bool disposable, int buffers,
                           qri::Texture* given = nullptr) {
        Texture_Data d;
        d.allocation_type = allocation;
        d.disposable = disposable;
        d.is_initialized = true;
        d.updateID = 5;
        for (int i = 0; i < buffers; ++i) {
            qri::Texture* t = given;
            if (!t) {
                t = qri::create_texture(&qri_ctx, 8, 8, qri::Texture_Format::R_F32, qri::Texture_Usage::STATIC, 1, "node");
                owned.insert(t);
            }
            d.texture[(usize)i] = t;
        }
        n->node.textureData.push_back(std::move(d));
        return n->node.textureData.back();
    }

    int qam_stand_in = 0;
    qrf::gizmos::Gizmo_Render_State gizmo_stand_in;
    graph::Graph_Context graph;
    std::vector<std::unique_ptr<Node_Terrain_Test>> nodes;
    std::set<qri::Texture*> owned;
};

TEST_F(TerrainStartup, WorkResolutionFromSizeAndMetersPerTexel) {
    struct Case {
        u32 size;
        f32 meters_per_pixel;
        u32 work;
    };
    // 4096 x the single-precision value of 1/3, truncated, is 1365.
    const Case cases[] = {{4096, 0.5f, 8192}, {4096, 3.0f, 1365}, {1000, 1.0f, 1000}, {100, 0.3f, 333}};
    for (const Case& c : cases) {
        init({c.size, c.size, c.size}, c.meters_per_pixel);
        EXPECT_EQ(tc.work_resolution, (std::array<u32, 3>{c.work, c.work, c.work})) << c.size << " " << c.meters_per_pixel;
        terrain_fini(&tc);
        qri::execute(&qri_ctx);
    }
    // Each component on its own.
    init({64, 128, 256}, 2.0f);
    EXPECT_EQ(tc.work_resolution, (std::array<u32, 3>{32, 64, 128}));
}

TEST_F(TerrainStartup, InitStoresTheSizesAndLinks) {
    tc.budget = 7.5;
    tc.render_quality_seen = {relvyn::nodes::MIP_Accuracy_Extended::_128pixels, relvyn::nodes::MIP_Accuracy_Extended::max};
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    const i64 before = now_ns();
    std::vector<std::string> out = stdout_lines([&] { init({128, 128, 128}, 2.0f, 512, {40, 30}); });
    const i64 after = now_ns();
    // The viewport renderer's programs all resolve from the shader files.
    EXPECT_EQ(out, (std::vector<std::string>{"Terrain rendering initialized properly ---------------------------"}));
    EXPECT_TRUE(tc.initialized);
    // The entries from the planet techniques on, which the resolution fills only past them.
    for (qri::Technique_Program* p : {tc.final_planet_3D_programs[0], tc.final_planet_3D_programs[1], tc.tonemapping_program,
                                      tc.bloom_select_program, tc.shadow_program, tc.lightmap_program})
        EXPECT_NE(p, nullptr);
    EXPECT_EQ(tc.qri_ctx, &qri_ctx);
    EXPECT_EQ(tc.qam_ctx, services().qam_ctx);
    EXPECT_EQ(tc.gizmo_ctx, &gizmo_stand_in);
    EXPECT_EQ(tc.graph_ctx, &graph);
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{40, 30}));
    EXPECT_EQ(tc.terrain_size_in_meters, (std::array<u32, 3>{128, 128, 128}));
    EXPECT_EQ(tc.meters_per_pixel, 2.0f);
    EXPECT_EQ(tc.planet_resolution, 512u);
    EXPECT_EQ(tc.budget, 1.0);
    EXPECT_EQ(tc.render_quality_seen[0], relvyn::nodes::MIP_Accuracy_Extended::_1024m);
    EXPECT_EQ(tc.render_quality_seen[1], relvyn::nodes::MIP_Accuracy_Extended::_1024m);
    EXPECT_GE(tc.last_update_time, before);
    EXPECT_LE(tc.last_update_time, after);
    // Every GPU object of the engine exists at its size.
    ASSERT_NE(tc.shadow_texture, nullptr);
    EXPECT_EQ(tc.shadow_texture->extent[0], 64u);
    EXPECT_EQ(tc.render_heightmap,
              tc.default_textures[static_cast<usize>(Texture_Type::Heightmap)][static_cast<usize>(Default_Texture::Black)]);
    ASSERT_NE(tc.main_render, nullptr);
    EXPECT_EQ(tc.main_render->extent[0], 40u);
    ASSERT_NE(tc.dummy_color, nullptr);
    EXPECT_EQ(tc.dummy_color->extent[0], 64u);
}

TEST_F(TerrainStartup, MissingTechniquesArePrintedAndTheContextIsInitialisedAnyway) {
    remove_technique(&qri_ctx, "capture");  // the built-in ones
    remove_technique(&qri_ctx, "render_model");
    std::vector<std::string> out = stdout_lines([&] { init({64, 64, 64}, 1.0f); });
    const std::vector<std::string> expected = {"Could not find technique: 'capture'",
                                               "Terrain rendering initialized properly ---------------------------",
                                               "Could not find technique: 'render_model'"};
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(tc.initialized);
    EXPECT_EQ(tc.main_render, nullptr);  // released with the failed capture state
    EXPECT_NE(tc.gradient_texture, nullptr);
    EXPECT_EQ(tc.model_renderer.technique, nullptr);
    EXPECT_EQ(tc.model_renderer.configuration, nullptr);
    EXPECT_EQ(tc.model_renderer.timer, nullptr);
}

TEST_F(TerrainStartup, ModelRendererFindsItsTechniqueConfigurationAndTimer) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    qri::Technique* model = add_technique(&qri_ctx, "render_model", 1);
    EXPECT_EQ(stdout_lines([&] { init({64, 64, 64}, 1.0f); }), std::vector<std::string>{"Terrain rendering initialized properly ---------------------------"});
    const Model_Renderer& m = tc.model_renderer;
    EXPECT_EQ(m.terrain, &tc);
    EXPECT_EQ(m.technique, model);
    EXPECT_EQ(m.configuration, model->configurations.lookup("FOR_MAIN"));
    ASSERT_NE(m.timer, nullptr);
    EXPECT_EQ(label_of(m.timer), "[render] Model rendering");
    EXPECT_NE(tc.dummy_target, nullptr);

    // Released first by the finish, which keeps nothing of it; the atmosphere follows (its sample buffer
    // is freed at once, not queued), then the render textures.
    qri::Timer* timer = m.timer;
    void* dummy_target = tc.dummy_target;
    const qrf::Atmosphere& a = tc.atmosphere;
    ASSERT_NE(a.ctx, nullptr);
    const std::vector<void*> atmosphere = {a.lut, a.lut_target, a.lut_timer, a.multiscattering_lut,
                                           a.multiscattering_timer, a.transmittance_lut, a.transmittance_timer,
                                           a.sky_timer, a.sky_lut_timer};
    const usize before = destroyed().size();
    terrain_fini(&tc);
    std::vector<void*> d = destroyed();
    ASSERT_GT(d.size(), before + 1 + atmosphere.size());
    EXPECT_EQ(d[before], timer);
    EXPECT_EQ(std::vector<void*>(d.begin() + (i64)before + 1, d.begin() + (i64)(before + 1 + atmosphere.size())),
              atmosphere);
    EXPECT_EQ(tc.atmosphere.ctx, nullptr);
    EXPECT_EQ(d[before + 1 + atmosphere.size()], dummy_target);
    EXPECT_EQ(m.timer, nullptr);
    EXPECT_EQ(m.technique, nullptr);
    EXPECT_FALSE(tc.initialized);
}

TEST_F(TerrainStartup, ModelRendererWithoutItsConfigurationHasNoTimer) {
    remove_technique(&qri_ctx, "capture");  // the built-in ones
    remove_technique(&qri_ctx, "render_model");
    add_technique(&qri_ctx, "render_model", 1, {"FOR_OTHER"});
    const usize timers_before = qri::timers(&qri_ctx).size();
    init({64, 64, 64}, 1.0f);
    EXPECT_EQ(tc.model_renderer.timer, nullptr);
    EXPECT_EQ(tc.model_renderer.configuration, nullptr);
    // The common textures' ten render timers and the terrain steps' timer, the atmosphere's five, nothing
    // else (the capture state was released).
    EXPECT_EQ(qri::timers(&qri_ctx).size(), timers_before + 11 + 5);
    EXPECT_TRUE(tc.initialized);
}

// What a context learnt while it ran a project, field by field, in a form two contexts compare in.
std::vector<std::pair<std::string, f64>> learnt(const Terrain_Context& c) {
    const Final_Progress& f = c.final_progress;
    return {
        {"viewed_node_id", (f64)c.viewed_node_id},     {"viewed_output", (f64)c.viewed_output},
        {"viewed_node_changed", c.viewed_node_changed}, {"accumulation_index", (f64)c.accumulation_index},
        {"accumulation_count", (f64)c.accumulation_count}, {"settled", c.final_convergence.settled},
        {"run_samples", (f64)c.final_convergence.samples}, {"run_start", (f64)c.final_convergence.run_start},
        {"run_pictures", (f64)c.final_convergence.pictures.size()},
        {"camera.x", c.camera.position[0]},            {"camera_previous.x", c.camera_previous.position[0]},
        {"preview_view.zoom", c.preview_view[2]},      {"light_cache.azimuth", c.light_cache.azimuth},
        {"last_sun_azimuth", c.last_sun_azimuth},      {"last_water_height", c.last_water_height},
        {"render_dirty", c.render_dirty},              {"heightmap_dirty", c.heightmap_dirty},
        {"drawn_inputs_valid", c.drawn_inputs_valid},  {"drawn_inputs.viewed", (f64)c.drawn_inputs.viewed_node_id},
        {"update_blocked", c.update_blocked},          {"progress_steps", (f64)c.progress_steps},
        {"terrain_changing", c.terrain_changing},      {"frame_ms", c.frame_ms},
        {"progress_picture_ns", (f64)c.progress_picture_ns}, {"render_work_pending", c.render_work_pending},
        {"final.other_ms", f.other_ms},                {"final.ms_per_ray", f.ms_per_ray},
        {"final.last_frame_ns", (f64)f.last_frame_ns}, {"final.last_frame_id", (f64)f.last_frame_id},
        {"final.last_slice_ms", f.last_slice_ms},      {"final.work_at_issue", f.work_at_issue},
        {"final.cpu_ms_per_ray", f.cpu_ms_per_ray},    {"final.banded", f.banded},
        {"final.restart_frame", (f64)f.restart_frame}, {"final.fixed_rows", (f64)f.fixed_rows},
    };
}

// A project that is replaced leaves in the context what the engine and the viewport renderer learnt
// from it. The final render's measured rest of the frame and cost per ray came from the old project's
// frames: with them the new project's first slices were planned from frames that included the old
// project's work, and a budget at its bound made every later frame too long to be measured again. The
// replacement forgets all of it: the context is what a context that never ran a project is after
// `terrain_init`, but for the fixed split a test set, and it plans the same first slice.
TEST_F(TerrainStartup, AProjectThatReplacesAnotherStartsAsOnANewContext) {
    init({64, 64, 64}, 1.0f);
    tc.viewed_node_id = 7;
    tc.viewed_output = 1;
    tc.accumulation_index = tc.accumulation_count = 40;
    tc.final_convergence.settled = true;
    tc.final_convergence.samples = 90;
    tc.final_convergence.run_start = 3;
    tc.final_convergence.pictures.resize(2);
    tc.camera.position = {1, 2, 3};
    tc.camera_previous = tc.camera;
    tc.preview_view = {0.5f, 0.5f, 2.0f};
    tc.light_cache.azimuth = tc.last_sun_azimuth = 30;
    tc.last_water_height = 5;
    tc.render_dirty = tc.heightmap_dirty = true;
    tc.drawn_inputs.viewed_node_id = 7;
    tc.update_blocked = tc.terrain_changing = tc.render_work_pending = true;
    tc.progress_steps = 300;
    tc.frame_ms = 1400;
    tc.progress_picture_ns = 5;
    Final_Progress& f = tc.final_progress;
    f.other_ms = 600;
    f.ms_per_ray = f.cpu_ms_per_ray = 0.004;
    f.last_frame_ns = 123456789;
    f.last_frame_id = 99;
    f.last_slice_ms = 1000;
    f.work_at_issue = f.banded = true;
    f.restart_frame = 60;
    f.fixed_rows = 72;  // a test's split

    // Nothing happens to a running engine.
    terrain_forget_project(&tc);
    EXPECT_EQ(tc.viewed_node_id, 7u);
    EXPECT_EQ(tc.final_progress.other_ms, 600);

    terrain_fini(&tc);
    terrain_forget_project(&tc);
    init({64, 64, 64}, 1.0f);

    Terrain_Context fresh;
    fresh.qri_ctx = &qri_ctx;
    terrain_init(&fresh, services(), &graph, {64, 64, 64}, {48, 32}, 1.0f, 64);
    fresh.final_progress.fixed_rows = 72;
    EXPECT_EQ(learnt(tc), learnt(fresh));
    // The first slice of the new project: a first sample of the pixel size taken before any cost was
    // measured, within the budget's floor.
    Final_Progress a = tc.final_progress, b = fresh.final_progress;
    const Final_Slice sa = final_plan_slice(a, 0, 850, 812, 200, final_budget_ms(a.other_ms));
    const Final_Slice sb = final_plan_slice(b, 0, 850, 812, 200, final_budget_ms(b.other_ms));
    EXPECT_EQ(sa.step, FINAL_UNMEASURED_STEP);
    EXPECT_EQ(sa.step, sb.step);
    EXPECT_EQ(final_budget_ms(a.other_ms), FINAL_BUDGET_MIN_MS);
    terrain_fini(&fresh);
}

TEST_F(TerrainStartup, InitOnAnInitialisedContextAndFiniOnAFinishedOneDoNothing) {
    terrain_init(nullptr, services(), &graph, {64, 64, 64}, {8, 8}, 1.0f, 64);
    terrain_fini(nullptr);
    terrain_update_all(nullptr, relvyn::Project_Settings{64, 64, 1.0});

    init({64, 64, 64}, 1.0f);
    qri::Texture* shadow = tc.shadow_texture;
    const usize records_before = records().size();
    tc.budget = 3.0;
    init({512, 512, 512}, 0.5f, 4096, {100, 100});
    EXPECT_EQ(records().size(), records_before);
    EXPECT_EQ(tc.work_resolution[0], 64u);
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{48, 32}));
    EXPECT_EQ(tc.budget, 3.0);
    EXPECT_EQ(tc.shadow_texture, shadow);

    terrain_fini(&tc);
    const usize after_fini = records().size();
    terrain_fini(&tc);
    EXPECT_EQ(records().size(), after_fini);
    // The other fields keep their values for the next start.
    EXPECT_EQ(tc.work_resolution[0], 64u);
    EXPECT_EQ(tc.qri_ctx, &qri_ctx);
}

TEST_F(TerrainStartup, FinishReleasesRenderTexturesThenCommonTextures) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    init({64, 64, 64}, 1.0f);
    terrain_get_texture_from_pool(&tc, {64, 64}, Texture_Type::Mask, 1, relvyn::nodes::Texture_Scaling::Identical);
    qri::Texture* pooled = tc.textures_pool[0].texture;
    void* dummy_target = tc.dummy_target;
    void* preview = tc.render_timers.preview_2D;
    const usize before = destroyed().size();
    terrain_fini(&tc);
    std::vector<void*> d = destroyed();
    d.erase(d.begin(), d.begin() + (i64)before);
    // The model renderer's timer, then the atmosphere's nine queued objects come first.
    // Then the render textures, the eleven timers (the render passes' and the terrain steps'), the eight
    // caches and tables, the defaults and the pooled texture.
    ASSERT_EQ(d.size(), 1u + 9u + 13u + 11u + 8u + 60u + 1u);
    EXPECT_EQ(d[1 + 9], dummy_target);
    EXPECT_EQ(d[1 + 9 + 13], preview);
    EXPECT_EQ(d.back(), pooled);
    EXPECT_TRUE(tc.textures_pool.empty());
    EXPECT_FALSE(tc.initialized);
}

TEST_F(TerrainStartup, UpdateAllRestartsOnlyWhenTheTerrainParametersChange) {
    struct Case {
        relvyn::Project_Settings project;
        bool restarts;
    };
    // The context runs at 256 m, 1 m per texel, planet 128.
    const Case cases[] = {
        {{256, 128, 1.0}, false},
        {{256, 128, 1.0 + 1e-12}, false},  // vanishes in the conversion to f32
        {{256, 128, 0.5}, true},
        {{512, 128, 1.0}, true},
        {{256, 256, 1.0}, true},
        {{256 + (1ll << 32), 128 + (1ll << 32), 1.0}, false},  // compared on their low 32 bits
        {{256, 128, std::nan("")}, false},                     // a NaN compares as equal: no restart each frame
        {{256, 0, 1.0}, true},                                 // planet to flat terrain
    };
    for (const Case& c : cases) {
        init({256, 256, 256}, 1.0f, 128);
        std::vector<std::string> out = stdout_lines([&] { terrain_update_all(&tc, c.project); });
        EXPECT_EQ(!out.empty(), c.restarts) << c.project.terrain_size_in_meters << " " << c.project.meters_per_pixel;
        terrain_fini(&tc);
        qri::execute(&qri_ctx);
    }
}

TEST_F(TerrainStartup, UpdateAllRestartsAtTheNewSizesAndResetsEveryNode) {
    remove_technique(&qri_ctx, "capture");  // the built-in one
    init({256, 256, 256}, 1.0f, 128);
    Node_Terrain_Test* a = add_node();
    Node_Terrain_Test* b = add_node();
    qri::Texture* black = tc.default_textures[1][1];
    add_slot(a, Texture_Allocation::Input, false, 1, black);  // linked to a default texture
    Texture_Data& a_out = add_slot(a, Texture_Allocation::Output, false, 2);
    qri::Texture* a_out_0 = a_out.texture[0];
    qri::Texture* a_out_1 = a_out.texture[1];
    add_slot(b, Texture_Allocation::Input, false, 1, a_out_0);  // reads a's output
    const i64 lent = terrain_get_texture_from_pool(&tc, {256, 256}, Texture_Type::Mask, 1,
                                                   relvyn::nodes::Texture_Scaling::Identical);
    qri::Texture* pooled = tc.textures_pool[(usize)lent].texture;
    add_slot(b, Texture_Allocation::Temporary, true, 1, pooled);
    Texture_Data& b_scratch = add_slot(b, Texture_Allocation::Temporary, false, 1);  // not from the pool
    qri::Texture* b_scratch_0 = b_scratch.texture[0];
    for (auto& n : nodes) {
        n->node.shaders_current_queue_index = 4;
        n->node.has_to_update = false;
    }
    tc.accumulation_index = tc.accumulation_count = 9;
    tc.render_dirty = tc.heightmap_dirty = tc.lighting_dirty = false;
    tc.budget = 0.25;

    std::vector<relvyn::nodes::Node*> visited;
    const Update_Textures_Proc engine_pass = terrain_update_textures_proc;
    terrain_update_textures_proc = [](relvyn::nodes::Node* node, Terrain_Context* ctx) {
        // The restart has finished with the slots when the texture pass runs.
        for (const Texture_Data& d : node->textureData) {
            EXPECT_EQ(d.texture[0], nullptr);
            EXPECT_FALSE(d.is_initialized);
        }
        EXPECT_EQ(ctx->work_resolution[0], 512u);
        texture_pass_calls->push_back(node);
        return true;
    };
    texture_pass_calls = &visited;

    const usize before = destroyed().size();
    std::vector<std::string> out = stdout_lines([&] { terrain_update_all(&tc, relvyn::Project_Settings{256, 2048, 0.5}); });
    terrain_update_textures_proc = engine_pass;
    texture_pass_calls = nullptr;

    const std::vector<std::string> lines = {
        "Work resolution was for Terrain:  256 Planet :  128 Switching to Terrain:  512 Planet :  2048",
        "Could not find technique: 'capture'",  // the new start's lookups
        "Terrain rendering initialized properly ---------------------------",
        "All textures updated",
    };
    EXPECT_EQ(out, lines);

    // Restarted at the new sizes.
    EXPECT_TRUE(tc.initialized);
    EXPECT_EQ(tc.work_resolution[0], 512u);
    EXPECT_EQ(tc.planet_resolution, 2048u);
    EXPECT_EQ(tc.meters_per_pixel, 0.5f);
    EXPECT_EQ(tc.budget, 1.0);
    EXPECT_EQ(tc.shadow_texture->extent[0], 512u);
    EXPECT_TRUE(tc.textures_pool.empty());

    // The nodes' own textures were destroyed (first buffer, then second); inputs and pooled ones not.
    std::vector<void*> d = destroyed();
    d.erase(d.begin(), d.begin() + (i64)before);
    std::vector<void*> node_destructions;
    for (void* p : d) {
        if (p == a_out_0 || p == a_out_1 || p == b_scratch_0 || p == pooled || p == black) node_destructions.push_back(p);
    }
    // The pool and the default texture went with the restart's finish; the node textures after it.
    const std::vector<void*> expected = {black, pooled, a_out_0, a_out_1, b_scratch_0};
    EXPECT_EQ(node_destructions, expected);
    for (void* p : {a_out_0, a_out_1, b_scratch_0}) owned.erase(static_cast<qri::Texture*>(p));

    for (auto& n : nodes) {
        EXPECT_EQ(n->node.shaders_current_queue_index, -1);
        EXPECT_TRUE(n->node.has_to_update);
        for (const Texture_Data& s : n->node.textureData) {
            EXPECT_EQ(s.texture[0], nullptr);
            EXPECT_EQ(s.texture[1], nullptr);
            EXPECT_FALSE(s.is_initialized);
            EXPECT_FALSE(s.disposable);
            EXPECT_EQ(s.updateID, 0);
        }
    }
    // The texture pass ran for every node, in graph order.
    EXPECT_EQ(visited, (std::vector<relvyn::nodes::Node*>{&a->node, &b->node}));
    EXPECT_EQ(tc.accumulation_index, 0);
    EXPECT_EQ(tc.accumulation_count, 0);
    EXPECT_TRUE(tc.render_dirty);
    EXPECT_TRUE(tc.heightmap_dirty);
    EXPECT_TRUE(tc.lighting_dirty);
}

TEST_F(TerrainStartup, FailedRestartNeverDestroysTwice) {
    add_technique(&qri_ctx, "capture", CAPTURE_TMO_COUNT);
    add_technique(&qri_ctx, "render_model", 1);
    init({256, 256, 256}, 1.0f);
    // A terrain too large for its textures: the common textures stop at the shadow texture, the render
    // textures at the capture target; some fields of the old generation are not made again.
    terrain_update_all(&tc, relvyn::Project_Settings{20000, 64, 1.0});
    EXPECT_TRUE(tc.initialized);
    EXPECT_EQ(tc.shadow_texture, nullptr);
    EXPECT_EQ(tc.dummy_target, nullptr);
    EXPECT_EQ(tc.render_timers.ao, nullptr);
    // Shutdown, and a stray second finish.
    terrain_fini(&tc);
    terrain_fini(&tc);
    std::vector<void*> d = destroyed();
    EXPECT_EQ(std::set<void*>(d.begin(), d.end()).size(), d.size());
}

TEST_F(TerrainStartup, RenderQualityChangeInvalidatesTheRender) {
    using E = relvyn::nodes::MIP_Accuracy_Extended;
    init({64, 64, 64}, 1.0f);
    tc.accumulation_index = tc.accumulation_count = 3;
    terrain_update_render_quality(&tc, relvyn::Render_Quality_Settings{E::_1024m, E::_1024m});
    EXPECT_FALSE(tc.render_dirty);
    EXPECT_EQ(tc.accumulation_index, 3);
    terrain_update_render_quality(&tc, relvyn::Render_Quality_Settings{E::_1024m, E::_2048pixels});
    EXPECT_TRUE(tc.render_dirty);
    EXPECT_TRUE(tc.heightmap_dirty);
    EXPECT_TRUE(tc.lighting_dirty);
    EXPECT_EQ(tc.accumulation_index, 0);
    EXPECT_EQ(tc.accumulation_count, 0);
    EXPECT_EQ(tc.render_quality_seen[1], E::_2048pixels);
}

}  // namespace
