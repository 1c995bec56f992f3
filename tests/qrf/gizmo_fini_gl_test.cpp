// The gizmo module's release on the machine's GL driver: a module state made by hand as the start-up
// makes it (two mesh buffers with their uploads still pending, the "Gizmos" and "Gizmos_accum" textures
// and targets, the item lists and globals), released once and then a second time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/gl_context_fixture.h"
#include "qri/heap.h"
#include "qri/pool.h"
#include "qri/staging.h"
#include "qri/texture.h"
#include "qrf/gizmos/gizmos.h"

namespace {

namespace gz = qrf::gizmos;

class Gizmo_Fini : public gl_test::Gl_Backend {
protected:
    void TearDown() override {
        // Runs before the base class takes its part down, because the module's globals may still
        // hold objects made from ctx. After a test that already released them, this call finds
        // nothing to do.
        gz::fini();  // nothing is left to a later test, whatever failed
        Gl_Backend::TearDown();
    }

    // Textures are spread over several pools, so their counts are added up. Tests compare with a
    // count taken before the module's state is made rather than with zero, so textures the context
    // already holds do not matter.
    i64 live_textures() {
        i64 n = 0;
        for (qri::Pool& pool : ctx->texture_pools) n += qri::pool_count(&pool);
        return n;
    }
    i64 live_targets() { return qri::pool_count(&ctx->target_pool); }
    i64 live_buffers() { return qri::pool_count(&ctx->buffer_pool); }

    // Counts the commands still waiting in the command buffers. Replayed ones no longer show up,
    // which is how the tests tell recorded work from finished work.
    int recorded(qri::Command_Kind kind) {
        int n = 0;
        for (const qri::Command_Buffer& b : ctx->command_buffers)
            qri::walk_commands(b, [&](qri::Command_Header* h) { n += h->kind == kind; });
        return n;
    }

    // A buffer of `records` vec4 whose upload is recorded and not yet replayed.
    qri::Buffer* uploaded_buffer(i64 records) {
        // A vec4 is four 4-byte floats, 16 bytes, so 9786 records ask for 156576 bytes.
        qri::Buffer* b = qri::create_buffer(ctx.get(), qri::HEAP_GEOMETRY, (u64)records * 16);
        EXPECT_NE(b, nullptr);
        // EXPECT_NE lets the function go on, and ASSERT_NE cannot be used in one that returns a
        // value, so null is returned by hand.
        if (!b) return nullptr;
        const qri::Transfer_Memory m = qri::create_buffer_transfer(b);
        EXPECT_NE(m.transfer, nullptr);
        for (size_t i = 0; i < m.bytes.size(); ++i) m.bytes[i] = (u8)i;
        const qri::Transfer_Result r = qri::upload_buffer(b, m.transfer);
        EXPECT_TRUE(r.ok);
        qri::release_transfer(m.transfer);
        // The promise joins the group that ties this upload to the module, whose release must see
        // it replayed before the buffer's range is freed.
        qri::promise_group_add(&gz::gizmo_render_state().upload_promises, r.promise);
        return b;
    }

    // The module's state as its start-up leaves it, with the uploads pending and the globals written
    // by a frame.
    void make_state() {
        gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        s.gizmo_context = ctx.get();
        qri::promise_group_init(&s.upload_promises);
        s.b_vertices = uploaded_buffer(9786);
        s.b_line_vertices = uploaded_buffer(1032);
        // The second range ends at 8688 + 1098 = 9786, exactly the size of b_vertices in records.
        s.mesh_ranges[26] = {0, 1368};
        s.mesh_ranges[30] = {8688, 1098};
        for (auto [texture, target, label] : {std::tuple{&s.gizmo_texture, &s.gizmo_target, "Gizmos"},
                                              std::tuple{&s.accum_texture, &s.accum_target, "Gizmos_accum"}}) {
            *texture = qri::create_texture(ctx.get(), 8, 8, qri::Texture_Format::RGBA_F16,
                                           qri::Texture_Usage::ATTACHMENT, 1, label);
            // A failed ASSERT leaves only make_state, not the test that called it; the caller
            // therefore checks HasFatalFailure.
            ASSERT_NE(*texture, nullptr);
            const qri::Target_Attachment attachments[] = {{*texture, 0, std::nullopt}};
            *target = qri::create_target(ctx.get(), attachments, label);
            ASSERT_NE(*target, nullptr);
        }
        // The lists are filled and the numbers below set to nonzero values so that
        // expect_zero_state can notice a global that fini left alone.
        gz::manip_items.resize(2);
        gz::manip_items[0].position = {1, 2, 3};
        gz::scene_items.resize(1);
        gz::manip_mode = gz::Manip_Mode::Scale;
        gz::view_projection[0] = 2;
        gz::gizmo_camera.fov = 60;
        gz::gizmo_camera.orthographic = true;
        gz::gizmo_size = 0.8;
        gz::terrain_offset = {-5, -5, 0};
        gz::manip_has_mouse = true;
    }

    // Uses EXPECT throughout, so one run reports each leftover instead of stopping at the first.
    void expect_zero_state() {
        const gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        EXPECT_EQ(s.gizmo_context, nullptr);
        EXPECT_EQ(s.b_vertices, nullptr);
        EXPECT_EQ(s.b_line_vertices, nullptr);
        EXPECT_TRUE(s.upload_promises.promises.empty());
        // Clearing a vector keeps its capacity, so a capacity of zero is what shows that the
        // storage was given back.
        EXPECT_EQ(s.upload_promises.promises.capacity(), 0u);
        for (const gz::Mesh_Range& r : s.mesh_ranges) {
            EXPECT_EQ(r.first, 0);
            EXPECT_EQ(r.count, 0);
        }
        EXPECT_EQ(s.gizmo_accum, nullptr);
        EXPECT_EQ(s.gizmo_texture, nullptr);
        EXPECT_EQ(s.gizmo_target, nullptr);
        EXPECT_EQ(s.accum_texture, nullptr);
        EXPECT_EQ(s.accum_target, nullptr);
        EXPECT_TRUE(gz::manip_items.empty());
        EXPECT_EQ(gz::manip_items.capacity(), 0u) << "the list's storage is freed";
        EXPECT_TRUE(gz::scene_items.empty());
        EXPECT_EQ(gz::scene_items.capacity(), 0u);
        EXPECT_EQ(gz::manip_mode, gz::Manip_Mode{});
        EXPECT_EQ(gz::view_projection, gz::Mat4{});
        EXPECT_EQ(gz::gizmo_camera.fov, 0);
        EXPECT_FALSE(gz::gizmo_camera.orthographic);
        EXPECT_EQ(gz::gizmo_size, 0);
        EXPECT_EQ(gz::terrain_offset, gz::Vec3{});
        EXPECT_FALSE(gz::manip_has_mouse);
    }
};

TEST_F(Gizmo_Fini, EveryObjectIsReleasedOnceAfterThePendingUploadsRan) {
    ASSERT_TRUE(start());
    const i64 textures = live_textures(), targets = live_targets(), buffers = live_buffers();
    const u64 buffer_bytes = ctx->buffer_bytes[0];
    make_state();
    ASSERT_FALSE(HasFatalFailure());
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    // The heap is fetched now because fini sets b_vertices to null. Both buffers must lie in the
    // same heap, so looking at this one afterwards covers both ranges.
    qri::Heap* heap = qri::current_heap(s.b_vertices->heap);
    ASSERT_EQ(qri::current_heap(s.b_line_vertices->heap), heap);
    ASSERT_EQ(recorded(qri::Command_Kind::UPLOAD), 2);
    ASSERT_EQ(live_buffers(), buffers + 2);

    gz::fini();
    expect_zero_state();
    // The uploads were replayed before the ranges went back to the heap.
    EXPECT_EQ(recorded(qri::Command_Kind::UPLOAD), 0);
    EXPECT_EQ(ctx->stat_uploads[1], 2u) << "the frame fini ran replayed both uploads";
    // Buffers go at once, their heap ranges all free again.
    EXPECT_EQ(live_buffers(), buffers);
    EXPECT_EQ(ctx->buffer_bytes[0], buffer_bytes);
    for (const qri::Arena_Region& r : heap->arena.regions) EXPECT_EQ(r.free, 1) << "range at " << r.offset;
    // Textures and targets leave with the next replay, one Destroy each.
    EXPECT_EQ(ctx->stat_destructions[0], 4u);
    // These four commands, for two textures and two targets, are still waiting, so they were
    // recorded after the frame that replayed the uploads. Until the next replay the pools keep
    // counting the objects.
    EXPECT_EQ(recorded(qri::Command_Kind::DESTROY), 4);
    EXPECT_EQ(live_textures(), textures + 2);
    EXPECT_EQ(live_targets(), targets + 2);

    // A second release finds nothing to give back.
    gz::fini();
    expect_zero_state();
    EXPECT_EQ(ctx->stat_destructions[0], 4u);
    EXPECT_EQ(recorded(qri::Command_Kind::DESTROY), 4);
    EXPECT_EQ(live_buffers(), buffers);

    // Replays the Destroy commands; only now do the pool counts return to where they were before
    // make_state.
    qri::execute(ctx.get());
    EXPECT_EQ(live_textures(), textures);
    EXPECT_EQ(live_targets(), targets);
    EXPECT_EQ(ctx->stat_destructions[1], 4u);
}

// Here just the context and an empty promise group are set, so fini has to cope with null buffers,
// textures and targets.
TEST_F(Gizmo_Fini, AStartUpThatStoppedBeforeItsBuffersOnlyLosesItsPromiseGroup) {
    ASSERT_TRUE(start());
    const i64 textures = live_textures(), targets = live_targets(), buffers = live_buffers();
    gz::Gizmo_Render_State& s = gz::gizmo_render_state();
    s.gizmo_context = ctx.get();
    qri::promise_group_init(&s.upload_promises);
    // Initialising the group reserves storage. Without this check, the zero capacity expected
    // after fini would prove nothing.
    ASSERT_GT(s.upload_promises.promises.capacity(), 0u);
    const u64 replays = ctx->stat_replays[0];

    gz::fini();
    expect_zero_state();
    EXPECT_EQ(ctx->stat_destructions[0], 0u);
    EXPECT_EQ(recorded(qri::Command_Kind::DESTROY), 0);
    EXPECT_EQ(ctx->stat_replays[0], replays) << "nothing to wait for: no frame is run";
    EXPECT_EQ(live_textures(), textures);
    EXPECT_EQ(live_targets(), targets);
    EXPECT_EQ(live_buffers(), buffers);
}

}  // namespace
