// The staging heap, transfers with their uploads and downloads, and the upload belt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::live;
using qri_test::Started_Context;
using qri_test::Trace_Backend;
using qri_test::Traced_Context;

constexpr u64 MiB = 1024 * 1024;

i64 chunk_count(const Staging_Heap& heap) {
    i64 n = 0;
    for (Staging_Node* node = heap.head; node; node = node->next) ++n;
    return n;
}

TEST(Staging, ChunksAreSizedFromTheAverageAndGrownByHalves) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Staging_Heap& heap = ctx->staging_heap;
    ASSERT_EQ(chunk_count(heap), 1);
    EXPECT_EQ(heap.head->data_len, 33554432);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap.head->data) % 16, 0u);
    EXPECT_DOUBLE_EQ(heap.avg, 33554432.0);
    EXPECT_DOUBLE_EQ(heap.ema, 0.1);

    ctx->mutex.lock();
    // A range may not end exactly at a chunk's end: 32 MiB goes into a second chunk of 32 MiB.
    Transfer whole{};
    ASSERT_TRUE(staging_heap_allocate(&whole, 33554432, ctx));
    EXPECT_EQ(chunk_count(heap), 2);
    EXPECT_EQ(whole.node, heap.tail);
    EXPECT_EQ(whole.offset, 0u);
    EXPECT_EQ(heap.tail->data_len, 33554432);
    // 100,000,000 bytes: 32 MiB grown by half three times.
    Transfer large{};
    ASSERT_TRUE(staging_heap_allocate(&large, 100000000, ctx));
    EXPECT_EQ(heap.tail->data_len, 113246208);
    EXPECT_DOUBLE_EQ(heap.avg, 0.9 * 33554432.0 + 0.1 * 113246208.0);
    // A small one goes into the first chunk, which the first attempts did not damage.
    Transfer small{};
    ASSERT_TRUE(staging_heap_allocate(&small, 1000, ctx));
    EXPECT_EQ(small.node, heap.head);
    EXPECT_EQ(small.offset, 0u);
    EXPECT_EQ(small.size.load(), 1000u);
    EXPECT_EQ(small.ctx, ctx);
    EXPECT_EQ(small.promise, nullptr);
    // Nothing for 0 bytes: that would look released from the start.
    Transfer none{};
    EXPECT_FALSE(staging_heap_allocate(&none, 0, ctx));

    // Collection frees empty chunks from the tail, never the first one unless told.
    for (Transfer* t : {&whole, &large, &small}) {
        Arena_Position at = arena_find(&t->node->arena, t->offset);
        arena_free(&t->node->arena, at.index);
    }
    staging_heap_gc(&heap, false);
    EXPECT_EQ(chunk_count(heap), 1);
    EXPECT_EQ(heap.head, heap.tail);
    ctx->mutex.unlock();
}

TEST(Staging, TransfersRecordUploadsAndDownloadsOfLevelZero) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    execute(ctx);
    Texture* tex = create_texture(ctx, 8, 4, Texture_Format::RGBA_UNORM8, Texture_Usage::STATIC, 2, "T");
    Transfer_Memory up = create_texture_transfer(tex);
    ASSERT_NE(up.transfer, nullptr);
    EXPECT_EQ(up.bytes.size(), 128u + 32u);  // sized for both levels
    EXPECT_EQ(transfer_bytes(up.transfer).data(), up.bytes.data());
    std::memset(up.bytes.data(), 0xAB, up.bytes.size());

    Transfer_Result sent = upload_texture(tex, up.transfer);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(up.transfer->promise, sent.promise);
    EXPECT_EQ(sent.promise->load(), PENDING);
    EXPECT_EQ(ctx->stat_upload_bytes[0], 128u);  // level 0 only
    EXPECT_EQ(ctx->stat_uploads[0], 1u);
    Transfer_Memory down = create_texture_transfer(tex);
    Transfer_Result back = download_texture(tex, down.transfer);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(ctx->stat_download_bytes[0], 128u);
    EXPECT_EQ(ctx->stat_downloads[0], 1u);

    auto recs = qri_test::records(ctx->command_buffers.back());
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1]->kind, Command_Kind::UPLOAD);
    EXPECT_EQ(recs[2]->kind, Command_Kind::DOWNLOAD);
    auto* cmd = payload_as<Command_Transfer>(recs[1]);
    EXPECT_EQ(cmd->transfer, up.transfer);
    EXPECT_EQ(cmd->resource.handle, tex);
    EXPECT_EQ(cmd->region.tag, Region_Tag::TEXTURE_REGION);
    EXPECT_EQ(cmd->region.texture_region.level, 0u);

    execute(ctx);
    EXPECT_EQ(promise_poll(sent.promise), Promise_Result::READY);
    EXPECT_EQ(promise_poll(back.promise), Promise_Result::READY);
    EXPECT_EQ(ctx->stat_upload_bytes[1], 128u);
    execute(ctx);  // consumed: both transfers and promises are reclaimed, with their staging bytes
    EXPECT_EQ(live(ctx->transfer_pool), 0);
    EXPECT_EQ(live(ctx->promise_pool), 0);
    EXPECT_TRUE(ctx->staging_heap.head->arena.regions.empty() || ctx->staging_heap.head->arena.regions[0].free);

    // A buffer's transfer moves its requested size; a 0 x 0 texture has nothing to move.
    Buffer* buffer = create_buffer(ctx, 0, 300);
    Transfer_Memory b = create_buffer_transfer(buffer);
    EXPECT_EQ(b.bytes.size(), 300u);
    release_transfer(b.transfer);
    Texture* empty = create_texture(ctx, 0, 0, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "E");
    Transfer_Memory nothing = create_texture_transfer(empty);
    EXPECT_EQ(nothing.transfer, nullptr);
    EXPECT_TRUE(nothing.bytes.empty());
    destroy_buffer(buffer);
    destroy_texture(empty);
    destroy_texture(tex);
    execute(ctx);
    EXPECT_EQ(live(ctx->transfer_pool), 0);
}

TEST(Staging, FailuresTakeNothing) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 2, 2, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "T");
    Transfer_Memory t = create_texture_transfer(tex);
    ASSERT_NE(t.transfer, nullptr);

    // No room for the record: the promise goes back.
    u64 saved = ctx->command_buffers.back().offset;
    ctx->command_buffers.back().offset = (u64)ctx->command_buffers.back().data_len - 100;
    Transfer_Result r = upload_texture(tex, t.transfer);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.promise, nullptr);
    EXPECT_EQ(live(ctx->promise_pool), 0);
    EXPECT_EQ(t.transfer->promise, nullptr);
    EXPECT_EQ(ctx->stat_uploads[0], 0u);
    ctx->command_buffers.back().offset = saved;

    // No promise slot left.
    ctx->mutex.lock();
    std::vector<Promise> taken;
    while (Promise p = promise_create_unlocked(ctx)) taken.push_back(p);
    ctx->mutex.unlock();
    EXPECT_FALSE(download_texture(tex, t.transfer).ok);
    for (Promise p : taken) p->store(CONSUMED);

    // No transfer slot left.
    std::vector<Transfer*> transfers{t.transfer};
    for (;;) {
        Transfer_Memory more = create_texture_transfer(tex);
        if (!more.transfer) break;
        transfers.push_back(more.transfer);
    }
    EXPECT_EQ(live(ctx->transfer_pool), 4096);
    for (Transfer* x : transfers) release_transfer(x);
    destroy_texture(tex);
    execute(ctx);
    EXPECT_EQ(live(ctx->transfer_pool), 0);
    EXPECT_EQ(live(ctx->promise_pool), 0);
}

TEST(Staging, ReleasingTwiceFreesTheRangeOnce) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 4, 4, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "T");
    Transfer_Memory first = create_texture_transfer(tex);
    release_transfer(first.transfer);
    EXPECT_EQ(first.transfer->size.load(), 0u);
    EXPECT_TRUE(transfer_bytes(first.transfer).empty());
    Transfer_Memory second = create_texture_transfer(tex);
    ASSERT_EQ(second.transfer->offset, first.transfer->offset);  // the range was reused
    release_transfer(first.transfer);
    Arena_Position at = arena_find(&second.transfer->node->arena, second.transfer->offset);
    ASSERT_TRUE(at.found);
    EXPECT_EQ(second.transfer->node->arena.regions[(usize)at.index].free, 0);  // still the second's
    release_transfer(second.transfer);
    destroy_texture(tex);
}

TEST(Staging, LaterChunksAreFreedOnceTheirTransfersAreReclaimed) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* tex = create_texture(ctx, 2048, 2048, Texture_Format::RGBA_F32, Texture_Usage::STATIC, 1, "Big");
    ASSERT_EQ(tex->total_bytes, 64 * MiB);
    Transfer_Memory a = create_texture_transfer(tex);
    Transfer_Memory b = create_texture_transfer(tex);
    ASSERT_TRUE(a.transfer && b.transfer);
    EXPECT_EQ(chunk_count(ctx->staging_heap), 3);
    Transfer_Result ra = download_texture(tex, a.transfer);
    execute(ctx);
    EXPECT_EQ(chunk_count(ctx->staging_heap), 3);  // still in use
    release_transfer(b.transfer);
    execute(ctx);
    EXPECT_EQ(chunk_count(ctx->staging_heap), 2);  // b's chunk went at the end of the frame
    EXPECT_EQ(promise_poll(ra.promise), Promise_Result::READY);
    execute(ctx);  // consumed: a's transfer is reclaimed and its chunk collected
    EXPECT_EQ(chunk_count(ctx->staging_heap), 1);
    EXPECT_EQ(ctx->staging_heap.head->data_len, 33554432);
    destroy_texture(tex);
}

// A backend that, like a readback through a pixel buffer, completes downloads only at the next frame
// begin, failing those whose transfer was released.
struct Late_Readback {
    static inline std::vector<Transfer*> in_flight;
    static void on_submit(Command_Buffer* buffer) {
        walk_commands(*buffer, [](Command_Header* h) {
            if (h->kind == Command_Kind::DOWNLOAD) in_flight.push_back(payload_as<Command_Transfer>(h)->transfer);
        });
    }
    static void on_begin() {
        for (Transfer* t : in_flight) t->promise->exchange(t->size.load() == 0 ? FAILED : READY);
        in_flight.clear();
    }
};

TEST(Staging, AReleasedDownloadStaysUntilTheBackendHasFinishedWithIt) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Late_Readback::in_flight.clear();
    Trace_Backend::complete = false;
    Trace_Backend::on_submit = Late_Readback::on_submit;
    Trace_Backend::on_begin = Late_Readback::on_begin;

    Texture* tex = create_texture(ctx, 4, 4, Texture_Format::R_F32, Texture_Usage::STATIC, 1, "T");
    Transfer_Memory t = create_texture_transfer(tex);
    Transfer_Result r = download_texture(tex, t.transfer);
    ASSERT_TRUE(r.ok);
    release_transfer(t.transfer);  // the caller gives up on it (an import was cancelled)

    execute(ctx);  // submitted; the backend still holds the transfer and its promise
    ASSERT_EQ(Late_Readback::in_flight.size(), 1u);
    EXPECT_EQ(live(ctx->transfer_pool), 1);
    EXPECT_EQ(live(ctx->promise_pool), 1);
    EXPECT_EQ(r.promise->load(), PENDING);
    // The promise's slot is not handed to anyone else while the backend may still write it.
    ctx->mutex.lock();
    Promise other = promise_create_unlocked(ctx);
    ctx->mutex.unlock();
    EXPECT_NE(other, r.promise);
    other->store(CONSUMED);

    execute(ctx);  // the backend failed it at the frame begin: now both go
    EXPECT_TRUE(Late_Readback::in_flight.empty());
    EXPECT_EQ(live(ctx->transfer_pool), 0);
    EXPECT_EQ(live(ctx->promise_pool), 0);
    Trace_Backend::on_submit = nullptr;
    Trace_Backend::on_begin = nullptr;
    destroy_texture(tex);
}

TEST(Belt, AdvancesThroughItsThreeThirds) {
    qri_test::Shader_Archive_Fs fs;
    Context context;
    ASSERT_TRUE(qri_test::start_context(&context, "qri-null"));
    Context* ctx = &context;
    EXPECT_EQ(ctx->belt.frame, 0u);
    EXPECT_EQ(ctx->belt.offset, 0u);
    const u64 frames[] = {1, 2, 0, 1};
    const u64 offsets[] = {67108864, 134217728, 0, 67108864};
    for (int i = 0; i < 4; ++i) {
        execute(ctx);
        EXPECT_EQ(ctx->belt.frame, frames[i]);
        EXPECT_EQ(ctx->belt.offset, offsets[i]);
    }
    fini(ctx);
}

TEST(Belt, ItsHeapsInitializeIsTheFirstRecordTheBackendSees) {
    qri_test::Shader_Archive_Fs fs;
    Context ctx;
    testing::internal::CaptureStdout();
    const bool ok = qri_test::start_context(&ctx, "qri-debug");
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    // Recorded where init creates the belt, not where the backend runs.
    std::string first = out.substr(0, out.find('\n'));
    EXPECT_NE(first.find("src/qri/context.cpp("), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 11), " Initialize") << first;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    testing::internal::CaptureStdout();
    fini(&ctx);
    testing::internal::GetCapturedStdout();
}

}  // namespace
