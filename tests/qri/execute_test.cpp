// Frame execution: the order of its steps, deferred destruction, statistics, and what happens to the
// command buffers, including records made while it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::live;
using qri_test::Objects;
using qri_test::Trace_Backend;
using qri_test::Traced_Context;

constexpr int K2D = static_cast<int>(Texture_Kind::TEXTURE_2D);

TEST(Execute, RunsItsStepsInOrderAndReleasesDestroyedObjectsAfterSubmission) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 4, 4, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "Gone");
    Timer* timer = create_timer(ctx, "Gone");
    Texture* color = create_texture(ctx, 4, 4, Texture_Format::RGBA_UNORM8, Texture_Usage::ATTACHMENT, 1, "C");
    Target_Attachment at{color, 0, std::nullopt};
    Target* target = create_target(ctx, {&at, 1}, "Gone");
    execute(ctx);

    // A consumed promise, a pending one, three destroyed objects, a frame limit that makes this frame
    // sleep, and a second command buffer.
    ctx->mutex.lock();
    Promise consumed = promise_create_unlocked(ctx);
    Promise pending = promise_create_unlocked(ctx);
    ctx->mutex.unlock();
    consumed->store(CONSUMED);
    destroy_texture(tex);
    destroy_timer(timer);
    destroy_target(target);
    ctx->mutex.lock();
    ASSERT_TRUE(push_command_buffer(ctx));
    ctx->mutex.unlock();
    ASSERT_TRUE(debug_begin(ctx, 1, "second buffer"));
    c.clock.trace = &Trace_Backend::calls;
    ctx->frame_timer.max_frame_ticks = 1e9f;  // one frame per second
    ctx->frame_timer.last_second_ticks = c.clock.ticks;
    ctx->frame_timer.frame_count = 0;

    bool swept_before_begin = false, alive_during_submit = true;
    Trace_Backend::on_begin = [&] { swept_before_begin = live(ctx->promise_pool) == 1; };
    Trace_Backend::on_submit = [&](Command_Buffer*) {
        alive_during_submit = alive_during_submit && live(ctx->texture_pools[K2D]) == 3 &&
                              live(ctx->timer_pool) == 1 && live(ctx->target_pool) == 2;
    };
    Trace_Backend::calls.clear();
    Trace_Backend::submitted.clear();
    EXPECT_TRUE(execute(ctx));  // a promise was pending: presented
    EXPECT_EQ(Trace_Backend::calls, (std::vector<std::string>{"delay", "begin", "submit", "submit", "present"}));
    EXPECT_TRUE(swept_before_begin);
    EXPECT_TRUE(alive_during_submit);
    EXPECT_EQ(Trace_Backend::submitted[0],
              (std::vector<Command_Kind>{Command_Kind::DESTROY, Command_Kind::DESTROY, Command_Kind::DESTROY}));
    EXPECT_EQ(Trace_Backend::submitted[1], std::vector<Command_Kind>{Command_Kind::DEBUG});
    // Released at the end of the same execution, their bytes and labels with them.
    EXPECT_EQ(live(ctx->texture_pools[K2D]), 2);
    EXPECT_EQ(live(ctx->timer_pool), 0);
    EXPECT_EQ(live(ctx->target_pool), 1);
    EXPECT_TRUE(ctx->destroyed.empty());
    EXPECT_EQ(ctx->texture_bytes[K2D][1], 0u);
    EXPECT_EQ(ctx->stat_destructions[1], 3u);
    EXPECT_EQ(ctx->stat_destructions[0], 0u);
    EXPECT_TRUE(ctx->labels.find(Label_Key_View{"Gone", Handle_Type::TIMER}) == ctx->labels.end());
    ASSERT_EQ(ctx->command_buffers.size(), 1u);
    EXPECT_EQ(ctx->command_buffers[0].offset, 0u);

    Trace_Backend::on_begin = nullptr;
    Trace_Backend::on_submit = nullptr;
    c.clock.trace = nullptr;
    ctx->frame_timer.max_frame_ticks = -1;
    pending->store(CONSUMED);
    destroy_texture(color);
}

TEST(Execute, BandwidthIsPublishedOncePerSecond) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 4, 4, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "T");  // 64 bytes
    execute(ctx);
    auto frame_with_upload = [&](u64 advance_ms) {
        Transfer_Memory t = create_texture_transfer(tex);
        Transfer_Result r = upload_texture(tex, t.transfer);
        c.clock.ticks += advance_ms * 1000000;
        execute(ctx);
        promise_poll(r.promise);
    };
    const u64 before = ctx->stat_upload_bandwidth[1];
    frame_with_upload(10);
    frame_with_upload(10);
    EXPECT_EQ(ctx->stat_upload_bandwidth[0], 128u);  // growing within the second
    EXPECT_EQ(ctx->stat_upload_bandwidth[1], before);
    EXPECT_EQ(ctx->stat_upload_bytes[1], 64u);       // per frame
    frame_with_upload(1000);                           // a new second begins
    EXPECT_EQ(ctx->stat_upload_bandwidth[1], 128u);
    EXPECT_EQ(ctx->stat_upload_bandwidth[0], 64u);
    execute(ctx);
    destroy_texture(tex);
}

// ---- Command buffers after the frame ---------------------------------------------------------------

TEST(Execute, AllButTheFirstCommandBufferGo) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    u8* first = ctx->command_buffers[0].data;
    ctx->mutex.lock();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(push_command_buffer(ctx));
    ctx->mutex.unlock();
    ASSERT_TRUE(debug_begin(ctx, 1, "in the last"));
    execute(ctx);
    ASSERT_EQ(ctx->command_buffers.size(), 1u);
    EXPECT_EQ(ctx->command_buffers[0].data, first);
    EXPECT_EQ(ctx->command_buffers[0].offset, 0u);
    EXPECT_EQ(Trace_Backend::submitted.size(), 1u);  // empty buffers are not handed over
}

// Records made after the submission (while execute had released the lock) wait for the next frame.
TEST(Execute, RecordsMadeAfterTheSubmissionAreKeptForTheNextFrame) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    auto& buffers = ctx->command_buffers;
    ctx->mutex.lock();
    ASSERT_TRUE(push_command_buffer(ctx));
    ASSERT_TRUE(push_command_buffer(ctx));
    ctx->mutex.unlock();
    // As after step 6: all submitted and empty; then a thread records into the last one.
    ASSERT_TRUE(debug_begin(ctx, 7, "late"));
    u8* late = buffers[2].data;
    ctx->mutex.lock();
    retire_submitted_command_buffers(ctx);
    ctx->mutex.unlock();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].data, late);
    ASSERT_EQ(qri_test::kinds(buffers[0]), std::vector<Command_Kind>{Command_Kind::DEBUG});

    // A growth after the submission: its copies end the middle buffer and the last one, still
    // empty, stays the one that receives records.
    ctx->mutex.lock();
    ASSERT_TRUE(push_command_buffer(ctx));
    ASSERT_TRUE(push_command_buffer(ctx));
    ctx->mutex.unlock();
    buffers[0].offset = 0;  // submitted
    ASSERT_TRUE(debug_begin(ctx, 8, "middle"));
    ASSERT_EQ(buffers.size(), 3u);
    std::swap(buffers[1], buffers[2]);  // the record now sits in the middle buffer
    u8* middle = buffers[1].data;
    u8* last = buffers[2].data;
    ctx->mutex.lock();
    retire_submitted_command_buffers(ctx);
    ctx->mutex.unlock();
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0].data, middle);
    EXPECT_EQ(buffers[1].data, last);
    execute(ctx);
    ASSERT_EQ(Trace_Backend::submitted.size(), 1u);
    EXPECT_EQ(Trace_Backend::submitted[0], std::vector<Command_Kind>{Command_Kind::DEBUG});
    EXPECT_EQ(buffers.size(), 1u);
}

}  // namespace
