#include "core/context.h"
#include "qri/context.h"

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

}  // namespace

bool execute(Context* ctx) {
    // 1. The debug report of finished debug items runs here (debug module).
    // 2. The device-information poll is queued here (device information module).
    // 3. The frame timer runs here and says whether a new second began (timers module).
    bool new_second = false;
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

    // 6. Submission of every buffer that holds records. Heap successors are resolved after each
    //    buffer here (heaps module).
    for (Command_Buffer& buffer : ctx->command_buffers) {
        if (buffer.offset == 0) continue;
        if (ctx->backend.submit) ctx->backend.submit(ctx->backend_ctx, &buffer);
        buffer.offset = 0;
    }
    // Every record that named a copied debug-group name has been submitted: the copies can go.
    // Records made after this point keep theirs until the next execution's submission.
    core::arena_reset(&ctx->frame_names);

    // 7. Released transfers are collected here (staging module).

    // 8. Present only a frame during which some work was still pending.
    if (pending != 0 && ctx->backend.present) presented = ctx->backend.present(ctx->backend_ctx);

    // 9. Objects whose Destroy command was submitted are released here (object modules).

    // 10. Statistics.
    roll_statistics(ctx, new_second);

    ctx->mutex.unlock();

    // 11. The hot-reload pass is queued here once a second (hot reload module).

    ctx->mutex.lock();
    // 12. Keep only the first command buffer (empty now).
    while (ctx->command_buffers.size() > 1) {
        command_buffer_fini(&ctx->command_buffers.back());
        ctx->command_buffers.pop_back();
    }
    // 13-14. The belt moves to its next third and the staging heap is collected here.
    ctx->mutex.unlock();

    return presented;
}

}  // namespace qri
