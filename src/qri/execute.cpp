#include "core/context.h"
#include "qri/belt.h"
#include "qri/context.h"
#include "qri/debug.h"
#include "qri/heap.h"
#include "qri/hot_reload.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"

namespace qri {

namespace {

void roll_statistics(Context* ctx, bool new_second) {
    if (new_second) {
        ctx->stat_upload_bandwidth[1] = ctx->stat_upload_bandwidth[0];
        ctx->stat_upload_bandwidth[0] = 0;
        ctx->stat_download_bandwidth[1] = ctx->stat_download_bandwidth[0];
        ctx->stat_download_bandwidth[0] = 0;
    }
    ctx->stat_upload_bandwidth[0] += ctx->stat_upload_bytes[0];
    ctx->stat_download_bandwidth[0] += ctx->stat_download_bytes[0];

    u64* per_frame[] = {
        ctx->stat_initializations, ctx->stat_uploads,   ctx->stat_downloads,   ctx->stat_destructions,
        ctx->stat_dispatches,      ctx->stat_draws,     ctx->stat_blits,       ctx->stat_clears,
        ctx->stat_replays,         ctx->stat_records,   ctx->stat_vertices,    ctx->stat_lines,
        ctx->stat_points,          ctx->stat_triangles, ctx->stat_upload_bytes, ctx->stat_download_bytes,
    };
    for (u64* pair : per_frame) {
        pair[1] = pair[0];
        pair[0] = 0;
    }
    for (auto& pair : ctx->texture_bytes) pair[1] = pair[0];
    ctx->target_bytes[1] = ctx->target_bytes[0];
    ctx->buffer_bytes[1] = ctx->buffer_bytes[0];
    ctx->heap_bytes[1] = ctx->heap_bytes[0];
}

// Frees an object whose Destroy command the backend has seen. The caller holds the mutex.
void release_destroyed(Context* ctx, const Resource& resource) {
    switch (resource.tag) {
    case Resource_Tag::TEXTURE: release_texture_unlocked(ctx, static_cast<Texture*>(resource.handle)); break;
    case Resource_Tag::TIMER: release_timer_unlocked(ctx, static_cast<Timer*>(resource.handle)); break;
    case Resource_Tag::TARGET: release_target_unlocked(ctx, static_cast<Target*>(resource.handle)); break;
    case Resource_Tag::HEAP: release_heap_unlocked(ctx, static_cast<Heap*>(resource.handle)); break;
    case Resource_Tag::PROGRAM: release_program_unlocked(ctx, static_cast<Program*>(resource.handle)); break;
    case Resource_Tag::RECORDER: release_recorder_unlocked(ctx, static_cast<Recorder*>(resource.handle)); break;
    case Resource_Tag::REPLAYER: release_replayer_unlocked(ctx, static_cast<Replayer*>(resource.handle)); break;
    case Resource_Tag::NONE: break;
    }
}

}  // namespace

void retire_submitted_command_buffers(Context* ctx) {
    auto& buffers = ctx->command_buffers;
    if (buffers.empty()) return;
    bool recorded = false;
    for (const Command_Buffer& buffer : buffers) recorded = recorded || buffer.offset != 0;
    usize kept = 0;
    for (usize i = 0; i < buffers.size(); ++i) {
        Command_Buffer& buffer = buffers[i];
        bool keep;
        if (!recorded) {
            keep = i == 0;  // all were submitted: the first stays, empty
        } else {
            // Records made after the submission wait in their buffers for the next execution, and the
            // last buffer stays where recording goes on (after a heap growth it must not fall back
            // into the buffer that ends with the copies).
            keep = buffer.offset != 0 || (i + 1 == buffers.size() && buffer.data);
        }
        if (keep) {
            buffers[kept++] = buffer;
        } else {
            command_buffer_fini(&buffer);
        }
    }
    buffers.resize(kept);
}

bool execute(Context* ctx) {
    // 1. Reports of the debug checks whose read-back is done.
    debug_update(ctx);
    // 2. A device-information poll at most every 100 ms, one at a time.
    device_info_schedule_poll(&ctx->device_info_ctx, realtime_now_ns());

    // 3. The frame timer; a frame limit sleeps here, before the frame is submitted.
    bool new_second = frame_timer_update(&ctx->frame_timer);
    bool presented = false;

    ctx->mutex.lock();

    // 4. Promises: count the pending ones, reclaim the consumed ones with their transfers.
    i64 pending = 0;
    pool_iterate(&ctx->promise_pool, [&](void* slot) {
        if (static_cast<Promise>(slot)->load() == PENDING) ++pending;
    });
    sweep_promises(ctx);

    // 5. Frame begin; an empty slot does no work.
    if (ctx->backend.begin) ctx->backend.begin(ctx->backend_ctx);

    // 6. Submission of every buffer that holds records. After each buffer, buffers of heaps replaced at
    //    its end move on to the replacing heap, so the next buffer's commands address that one.
    for (Command_Buffer& buffer : ctx->command_buffers) {
        if (buffer.offset != 0) {
            if (ctx->backend.submit) ctx->backend.submit(ctx->backend_ctx, &buffer);
            buffer.offset = 0;
        }
        resolve_heap_successors(ctx, buffer);
    }
    // Every record that named a copied debug-group name has been submitted: the copies can go.
    // Records made after this point keep theirs until the next execution's submission.
    core::arena_reset(&ctx->frame_names);

    // 7. Transfers whose staging bytes were released and that no pending operation uses.
    collect_released_transfers(ctx);

    // 8. Present only a frame during which some work was still pending.
    if (pending != 0 && ctx->backend.present) presented = ctx->backend.present(ctx->backend_ctx);

    // 9. Objects whose Destroy command the backend has seen in step 6.
    for (const Resource& resource : ctx->destroyed) release_destroyed(ctx, resource);
    ctx->destroyed.clear();

    // 10. Statistics.
    roll_statistics(ctx, new_second);

    ctx->mutex.unlock();

    // 11. The hot-reload pass, at most once a second and only after a presented frame.
    if (new_second && presented) hot_reload_schedule(ctx);

    ctx->mutex.lock();
    // 12. The submitted command buffers go; records made since step 10 stay for the next execution.
    retire_submitted_command_buffers(ctx);
    // 13. The belt moves to its next third.
    belt_advance(&ctx->belt);
    // 14. Empty staging chunks, all but the first.
    staging_heap_gc(&ctx->staging_heap, false);
    ctx->mutex.unlock();

    return presented;
}

}  // namespace qri
