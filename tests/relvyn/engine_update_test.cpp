// The terrain engine's frame on the null backend: the pull order (upstream first, a busy upstream node
// holding everything downstream of it and the inputs after it), the update-id rule that requeues a
// downstream node once per upstream completion, the work budget and the 300-dispatch limit, the viewed
// node and the cache-dirty flags, the nodes that follow the Renderer's water and sun, pending model
// uploads, and the import state of image import nodes.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "qri/context.h"
#include "qri/promise.h"

namespace {

using namespace engine_test;
using L = Shader_execution_mip_level;

constexpr std::string_view SOURCE_DECLARATIONS =
    "#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR\n"
    "#pragma QVX uniform float u_level\n";
constexpr std::string_view FILTER_DECLARATIONS =
    "#pragma QVX uniform sampler2D(r_f32) u_input_main\n"
    "#pragma QVX uniform image2D(r_f32:w) u_output_main\n"
    "#pragma QVX uniform float u_amount\n";
constexpr std::string_view MIX_DECLARATIONS =
    "#pragma QVX uniform sampler2D(r_f32) u_input_a\n"
    "#pragma QVX uniform sampler2D(r_f32) u_input_b\n"
    "#pragma QVX uniform image2D(r_f32:w) u_output_main\n";

class EngineUpdate : public Engine_Test {
protected:
    void SetUp() override {
        Engine_Test::SetUp();
        if (HasFatalFailure()) return;
        install_technique(&qri_ctx, compute_technique("engine_source", SOURCE_DECLARATIONS));
        install_technique(&qri_ctx, compute_technique("engine_filter", FILTER_DECLARATIONS));
        install_technique(&qri_ctx, compute_technique("engine_mix", MIX_DECLARATIONS));

        nodes::Node_Info source;
        source.parameters = {param("level", graph::Parameter_Default::of(0.5), 0, 1)};
        source.output_pins = {heightmap_pin("Heightmap", "output_main", true)};
        source.shaders = {shader(ShaderStage::Main, "engine_source", L::Max, L::Zero)};  // levels 5 .. 0
        register_type<Node_Engine_Source>(source);

        nodes::Node_Info filter;
        filter.parameters = {param("amount", graph::Parameter_Default::of(1.0), 0, 10)};
        filter.input_pins = {heightmap_pin("Heightmap", "input_main")};
        filter.output_pins = {heightmap_pin("Heightmap", "output_main")};
        filter.shaders = {shader(ShaderStage::Main, "engine_filter")};
        register_type<Node_Engine_Filter>(filter);

        nodes::Node_Info mix;
        mix.input_pins = {heightmap_pin("A", "input_a"), heightmap_pin("B", "input_b")};
        mix.output_pins = {heightmap_pin("Heightmap", "output_main")};
        mix.shaders = {shader(ShaderStage::Main, "engine_mix")};
        register_type<Node_Engine_Mix>(mix);

        nodes::Node_Info passive;
        passive.input_pins = {heightmap_pin("Heightmap", "input_main")};
        register_type<Node_Engine_Passive>(passive, false);

        nodes::Node_Info renderer;
        renderer.parameters = {param("water_height", graph::Parameter_Default::of(0.0), -1000, 1000),
                               param("azimuth", graph::Parameter_Default::of(0.0), -360, 360),
                               param("elevation", graph::Parameter_Default::of(0.0), -90, 90)};
        renderer.input_pins = {heightmap_pin("Heightmap", "height_map")};
        register_type<Node_Renderer>(renderer);
        register_type<Node_Filter_Shore>({});
        register_type<Node_Mask_Height>({});
        register_type<Node_Mask_Propagation>({});
        register_type<Node_Mask_Shadow>({});
        register_type<Node_Import_Height_Texture>({});
    }

    const qri::Program* program_of(const nodes::Node& n) {
        for (const auto& [stage, data] : n.all_shaders_data)
            for (const nodes::ShaderData& s : data.shaders) return s.shader_program;
        return nullptr;
    }

    // Marks a node's inputs as changed, as a parameter edit does.
    static void edit(nodes::Node& n) {
        n.shaders_current_queue_index = -1;
        n.has_to_update = true;
    }
    // A node with nothing to do.
    static void settle(nodes::Node& n) {
        n.shaders_execution_queue.clear();
        n.shaders_current_queue_index = 0;
        n.has_to_update = false;
    }
};

TEST_F(EngineUpdate, UpstreamRunsFirstAndCompletionRequeuesDownstreamInTheSameFrame) {
    start();
    auto* s = add<Node_Engine_Source>();
    auto* f1 = add<Node_Engine_Filter>();
    auto* f2 = add<Node_Engine_Filter>();
    link(s, 0, f1, 0);
    link(f1, 0, f2, 0);

    // Frame 1: the programs start building; nothing is pulled yet.
    frame(id_of(f2));
    EXPECT_EQ(s->node.node_update_id, 0u);
    // Frame 2: every node is seen for the first time and none steps in that frame.
    frame(id_of(f2), 0, true);
    for (nodes::Node* n : {&s->node, &f1->node, &f2->node}) EXPECT_EQ(n->node_update_id, 2u);
    EXPECT_TRUE(dispatched().empty());
    EXPECT_EQ(tc.dispatch_count, 0);
    qri::execute(&qri_ctx);

    // Frame 3: the source's six levels, then each filter, requeued by the completion upstream of it.
    frame(id_of(f2), 0, true);
    const qri::Program* ps = program_of(s->node);
    const qri::Program* pf = program_of(f1->node);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(dispatched(), (std::vector<const qri::Program*>{ps, ps, ps, ps, ps, ps, pf, pf}));
    qri::execute(&qri_ctx);
    for (nodes::Node* n : {&s->node, &f1->node, &f2->node}) {
        EXPECT_EQ(n->node_update_id, 3u);
        EXPECT_EQ(n->update_request_frame_id, 3u);
        EXPECT_FALSE(n->has_to_update);
        EXPECT_EQ(n->shaders_current_queue_index, (i64)n->shaders_execution_queue.size());
    }
    EXPECT_EQ(tc.dispatch_count, 8);
    // Whole 8 x 8 groups over each level written: 64 x 64 down to 2 x 2, then two level-0 steps.
    EXPECT_EQ(tc.invocation_count, (4096 + 1024 + 256 + 64 + 64 + 64) + 2 * 4096);

    // Nothing is pending: no step.
    frame(id_of(f2), 0, true);
    EXPECT_TRUE(dispatched().empty());
    qri::execute(&qri_ctx);

    // An edit of the middle node runs it and the node downstream of it, not the source.
    edit(f1->node);
    frame(id_of(f2), 0, true);
    EXPECT_EQ(dispatched(), (std::vector<const qri::Program*>{pf, pf}));
    qri::execute(&qri_ctx);
    EXPECT_EQ(s->node.node_update_id, 3u);
    EXPECT_EQ(f1->node.node_update_id, 5u);
    EXPECT_EQ(f2->node.node_update_id, 5u);
}

TEST_F(EngineUpdate, ANodeReachedTwiceInAFrameRunsOnce) {
    start();
    auto* s = add<Node_Engine_Source>();
    auto* a = add<Node_Engine_Filter>();
    auto* b = add<Node_Engine_Filter>();
    auto* m = add<Node_Engine_Mix>();
    link(s, 0, a, 0);
    link(s, 0, b, 0);
    link(a, 0, m, 0);
    link(b, 0, m, 1);
    frame(id_of(m));
    frame(id_of(m));
    frame(id_of(m), 0, true);
    // The source once (its six levels), each branch once, the mix once: the second visit of the source
    // finds it completed in this frame, and the second branch's completion does not requeue the mix.
    EXPECT_EQ(dispatched().size(), 6u + 1 + 1 + 1);
    EXPECT_EQ(m->node.update_request_frame_id, 3u);
    EXPECT_EQ(m->node.node_update_id, 3u);
    EXPECT_FALSE(m->node.has_to_update);
}

TEST_F(EngineUpdate, ABusyUpstreamNodeHoldsItsDownstreamAndTheInputsAfterIt) {
    start();
    auto* slow = add<Node_Engine_Filter>();
    auto* other = add<Node_Engine_Source>();
    auto* m = add<Node_Engine_Mix>();
    slow->node.iterations_count = 400;  // 400 steps: more than one frame's 300 dispatches
    link(slow, 0, m, 0);
    link(other, 0, m, 1);
    frame(id_of(m));
    frame(id_of(m));
    ASSERT_EQ(other->node.node_update_id, 2u);  // seen while nothing was busy

    // The 300-dispatch limit: a step starts while 299 are counted, never at 300.
    frame(id_of(m));
    EXPECT_EQ(tc.dispatch_count, 300);
    EXPECT_EQ(slow->node.shaders_current_queue_index, 300);
    EXPECT_TRUE(slow->node.has_to_update);
    // The second input was not visited and the mix did not step.
    EXPECT_TRUE(other->node.has_to_update);
    EXPECT_EQ(other->node.shaders_current_queue_index, -1);
    EXPECT_TRUE(m->node.has_to_update);
    EXPECT_EQ(m->node.node_update_id, 2u);
    EXPECT_EQ(tc.progress_steps, 300);

    // The rest, then the other input, then the mix.
    frame(id_of(m));
    EXPECT_EQ(tc.dispatch_count, 100 + 6 + 1);
    for (nodes::Node* n : {&slow->node, &other->node, &m->node}) {
        EXPECT_FALSE(n->has_to_update);
        EXPECT_EQ(n->node_update_id, 4u);
    }
}

TEST_F(EngineUpdate, TheBudgetLimitsTheInvocationsOfAFrame) {
    start(256);  // 256 x 256: 65,536 invocations per level-0 step
    auto* f = add<Node_Engine_Filter>();
    f->node.iterations_count = 400;
    frame(id_of(f));
    frame(id_of(f));
    // Budget 0.1: steps start while fewer than 10 x 2^20 invocations are counted, so the 160th step
    // (which reaches exactly 10 x 2^20) is the last.
    tc.budget = 0.1;
    frame(id_of(f));
    EXPECT_EQ(tc.dispatch_count, 160);
    EXPECT_EQ(tc.invocation_count, 160 * 65536);
    EXPECT_EQ(f->node.shaders_current_queue_index, 160);
    // Adapted to the frame time, never below 0.1 and, from below 1, never above 1.
    EXPECT_GE(tc.budget, 0.1);
    EXPECT_LE(tc.budget, 1.0);

    // A node reached with the budget spent takes no step and counts as busy.
    tc.budget = 0.0;
    const i64 position = f->node.shaders_current_queue_index;
    frame(id_of(f));
    EXPECT_EQ(tc.dispatch_count, 0);
    EXPECT_EQ(f->node.shaders_current_queue_index, position);
    EXPECT_TRUE(f->node.has_to_update);
}

TEST_F(EngineUpdate, BudgetAdaptation) {
    struct Case {
        f64 budget, frame_ms, render_ms, expected;
    };
    const Case cases[] = {
        {1.0, 40, 5, 16.0 / 35.0},         // cut at once in proportion to the overrun
        {0.5, 12, 4, 0.525},               // 16 / max(10, 8) = 1.6: creeps 5 % toward 1
        {1.0, 12, 0, 1.0},                 // at the target
        {2.0, 12, 0, 1.0},                 // above the target: the target is lower, taken at once
        {0.1, 1000, 0, 0.1},               // never below 0.1
        {1.0, 20, 0, 0.95 + 0.05 * 1.0},   // f = 0.8 is not below 0.8: target 1
        {1.0, 21, 0, 16.0 / 21.0},         // f just below 0.8
        {0.7, 0, 0, 0.7},                  // no frame time: unchanged
        {0.7, -3, 0, 0.7},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(relvyn::terrain::terrain_adapt_budget(c.budget, c.frame_ms, c.render_ms), c.expected, 1e-12)
            << c.budget << " " << c.frame_ms << " " << c.render_ms;
}

TEST_F(EngineUpdate, NoViewedNodeRunsNothingAndKeepsTheBudget) {
    start();
    auto* f = add<Node_Engine_Filter>();
    tc.budget = 0.5;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(tc.viewed_node_id, 0u);
    EXPECT_EQ(f->node.node_update_id, 0u);
    EXPECT_TRUE(f->node.has_to_update);
    EXPECT_EQ(tc.budget, 0.5);
    EXPECT_FALSE(tc.update_blocked);
}

TEST_F(EngineUpdate, TheSingleEnabledRendererIsViewedByDefault) {
    start();
    auto* r = add<Node_Renderer>();
    auto* f = add<Node_Engine_Filter>();
    link(f, 0, r, 0);
    frame();
    EXPECT_EQ(tc.viewed_node_id, id_of(r));
    frame();
    frame();
    EXPECT_FALSE(f->node.has_to_update);
    EXPECT_FALSE(r->node.has_to_update);
    EXPECT_FALSE(tc.update_blocked);

    // A second enabled Renderer: no node is viewed.
    auto* r2 = add<Node_Renderer>();
    frame();
    EXPECT_EQ(tc.viewed_node_id, 0u);
    // Disabled, it does not count.
    r2->node.node.disabled = true;
    frame();
    EXPECT_EQ(tc.viewed_node_id, id_of(r));
    // An explicit viewed node wins.
    frame(id_of(f), 0);
    EXPECT_EQ(tc.viewed_node_id, id_of(f));
}

TEST_F(EngineUpdate, DirtyFlagsFollowTheViewedNodeAndTheSettledTerrain) {
    start();
    auto* s = add<Node_Engine_Source>();
    auto* f = add<Node_Engine_Filter>();
    link(s, 0, f, 0);
    auto clear_flags = [&] {
        tc.render_dirty = tc.heightmap_dirty = tc.lighting_dirty = false;
        tc.accumulation_index = tc.accumulation_count = 7;
    };
    auto flags = [&] { return std::array<bool, 3>{tc.render_dirty, tc.heightmap_dirty, tc.lighting_dirty}; };
    const std::array<bool, 3> all{true, true, true}, none{false, false, false};

    clear_flags();
    frame(id_of(f));  // a new viewed node
    EXPECT_EQ(flags(), all);
    EXPECT_EQ(tc.accumulation_count, 0);
    EXPECT_EQ(tc.accumulation_index, 0);
    EXPECT_FALSE(tc.viewed_node_changed);

    clear_flags();
    frame(id_of(f));  // seen: nothing runs, nothing dispatched
    EXPECT_EQ(flags(), none);
    frame(id_of(f));  // everything runs and completes
    EXPECT_GT(tc.dispatch_count, 0);
    EXPECT_EQ(flags(), all);
    EXPECT_EQ(tc.accumulation_count, 0);  // completed nodes restart the accumulation

    // A frame that dispatched nothing leaves them alone even though nothing is pending.
    clear_flags();
    frame(id_of(f));
    EXPECT_EQ(flags(), none);
    EXPECT_EQ(tc.accumulation_count, 7);

    // A busy frame does not set them either.
    f->node.iterations_count = 400;
    edit(f->node);
    frame(id_of(f));
    EXPECT_EQ(tc.dispatch_count, 300);
    EXPECT_EQ(flags(), none);

    // Switching to a node that is up to date sets them and restarts the accumulation.
    frame(id_of(s));
    EXPECT_EQ(tc.dispatch_count, 0);
    EXPECT_EQ(flags(), all);
    EXPECT_EQ(tc.accumulation_count, 0);
}

TEST_F(EngineUpdate, AViewedNodeOutsideTerrainExecutionIsReported) {
    start();
    auto* p = add<Node_Engine_Passive>();
    auto* f = add<Node_Engine_Filter>();
    link(f, 0, p, 0);
    for (int i = 0; i < 3; ++i) frame(id_of(p));
    EXPECT_TRUE(tc.update_blocked);
    // The passive node neither runs nor pulls its upstream node.
    EXPECT_EQ(f->node.node_update_id, 0u);
    EXPECT_EQ(p->node.node_update_id, 2u);  // seen all the same (frame 1 waited for the programs)
    frame(12345);  // no node has that id
    EXPECT_FALSE(tc.update_blocked);
}

TEST_F(EngineUpdate, TheRendererWaterAndSunRequeueTheNodesThatFollowThem) {
    start();
    auto* r = add<Node_Renderer>();
    auto* shore = add<Node_Filter_Shore>();
    auto* shore_off = add<Node_Filter_Shore>();
    auto* height = add<Node_Mask_Height>();
    auto* height_plain = add<Node_Mask_Height>();
    auto* propagation = add<Node_Mask_Propagation>();
    auto* propagation_plain = add<Node_Mask_Propagation>();
    auto* shadow = add<Node_Mask_Shadow>();
    auto* shadow_free = add<Node_Mask_Shadow>();
    shore_off->node.node.disabled = true;
    height->offset_by_water = true;
    propagation->use_water = true;
    shadow->lock_to_light_direction = true;
    frame();
    frame();
    std::vector<nodes::Node*> followers = {&shore->node,       &shore_off->node,  &height->node,
                                           &height_plain->node, &propagation->node, &propagation_plain->node,
                                           &shadow->node,      &shadow_free->node};
    for (nodes::Node* n : followers) settle(*n);
    auto requeued = [&] {
        std::vector<bool> out;
        for (nodes::Node* n : followers) out.push_back(n->has_to_update && n->shaders_current_queue_index == -1);
        return out;
    };

    r->water_height = 12.5;
    frame();
    EXPECT_EQ(tc.last_water_height, 12.5);
    EXPECT_EQ(requeued(), (std::vector<bool>{true, false, true, false, true, false, false, false}));

    for (nodes::Node* n : followers) settle(*n);
    r->azimuth = 30;
    r->elevation = 45;
    frame();
    EXPECT_EQ(requeued(), (std::vector<bool>{false, false, false, false, false, false, true, false}));
    EXPECT_EQ(shadow->azimuth, 30);
    EXPECT_EQ(shadow->elevation, 45);
    EXPECT_EQ(shadow_free->azimuth, 0);
    EXPECT_EQ(tc.last_sun_azimuth, 30);
    EXPECT_EQ(tc.last_sun_elevation, 45);

    // With a second enabled Renderer nothing follows either of them.
    for (nodes::Node* n : followers) settle(*n);
    add<Node_Renderer>();
    r->water_height = 3;
    r->azimuth = 90;
    frame();
    EXPECT_EQ(requeued(), std::vector<bool>(followers.size(), false));
    EXPECT_EQ(tc.last_water_height, 12.5);
}

TEST_F(EngineUpdate, PendingModelUploadsHoldTheWholeUpdate) {
    start();
    auto* f = add<Node_Engine_Filter>();
    frame(id_of(f));
    qri_ctx.mutex.lock();
    qri::Promise upload = qri::promise_create_unlocked(&qri_ctx);
    qri_ctx.mutex.unlock();
    ASSERT_NE(upload, nullptr);
    qri::promise_group_add(&tc.import_promises, upload);
    tc.progress_steps = 42;
    for (int i = 0; i < 3; ++i) frame(id_of(f));
    EXPECT_EQ(f->node.node_update_id, 0u);
    EXPECT_EQ(tc.progress_steps, 42);
    EXPECT_EQ(tc.viewed_node_id, id_of(f));  // the viewed node is still recorded
    EXPECT_TRUE(tc.work_pending) << "the uploads are work the idle wait must not freeze";
    upload->exchange(qri::READY);
    frame(id_of(f));
    EXPECT_EQ(f->node.node_update_id, frame_id);
    EXPECT_EQ(tc.progress_steps, 0);
}

TEST_F(EngineUpdate, EnabledImageImportNodesReceiveTheirImportState) {
    start();
    auto* on = add<Node_Import_Height_Texture>();
    auto* off = add<Node_Import_Height_Texture>();
    off->node.node.on = false;
    frame();
    ASSERT_NE(on->import_context, nullptr);
    EXPECT_EQ(on->import_context->qri_ctx, &qri_ctx);
    EXPECT_EQ(on->import_context->qam_ctx, tc.qam_ctx);
    EXPECT_EQ(on->import_context->texture, nullptr);
    EXPECT_EQ(on->import_context->pending.resource, nullptr);
    EXPECT_EQ(off->import_context, nullptr);
    relvyn::terrain::Import_Context* kept = on->import_context;
    frame();
    EXPECT_EQ(on->import_context, kept);
}

}  // namespace
