// The asset context: start-up with the format rows, the pools of Futures, and shutdown with its leak
// report.
#include <time.h>

#include <cstdio>
#include <new>

#include "qam/internal.h"
#include "qts/qts.h"

namespace qam {

namespace {

i64 monotonic_ns() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<i64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <class Row>
bool register_row(std::vector<Row>& table, const Row& row) {
    for (const Row& r : table) {
        if (r.name.size() == row.name.size() && r.name == row.name) return false;
    }
    try {
        if (table.size() == table.capacity()) table.reserve(table.capacity() * 2 + 8);
        table.push_back(row);
    } catch (const std::bad_alloc&) {
        // The row stays absent; registration does not report it.
    }
    return true;
}

}  // namespace

void init(Context* ctx, qts::Context* qts_ctx, qio::Context* qio_ctx) {
    ctx->qts_ctx = qts_ctx;
    ctx->qio_ctx = qio_ctx;
    ctx->jobs_event.ctx = qts_ctx;
    ctx->request_count.store(0);
    ctx->jobs = 0;
    ctx->closing = false;
}

bool register_reader_unlocked(Context* ctx, const Reader& row) { return register_row(ctx->readers, row); }
bool register_writer_unlocked(Context* ctx, const Writer& row) { return register_row(ctx->writers, row); }

bool start_up(Context* ctx, qts::Context* qts_ctx, qio::Context* qio_ctx, std::span<const Reader> readers,
              std::span<const Writer> writers) {
    i64 start = monotonic_ns();
    init(ctx, qts_ctx, qio_ctx);
    for (const Reader& r : readers) {
        if (!register_reader_unlocked(ctx, r)) {
            fini(ctx);
            return false;
        }
    }
    for (const Writer& w : writers) {
        if (!register_writer_unlocked(ctx, w)) {
            fini(ctx);
            return false;
        }
    }
    core::log_debug("Initialized QAM in {}", core::Duration{monotonic_ns() - start});
    return true;
}

// ---- Futures ------------------------------------------------------------------------------------

namespace {

Future* take_slot(Future_Pool* pool) {
    for (i64 w = 0; w < FUTURE_POOL_SIZE / 32; w++) {
        u32 word = pool->occupied[w];
        if (word == ~u32{0}) continue;
        for (i64 b = 0; b < 32; b++) {
            if (word & (u32{1} << b)) continue;
            pool->occupied[w] |= u32{1} << b;
            pool->count++;
            Future* f = &pool->futures[w * 32 + b];
            f->pool = pool;
            f->pinned.store(false);
            f->status.store(Status::PENDING);
            return f;
        }
    }
    return nullptr;
}

}  // namespace

Future* future_allocate(Context* ctx) {
    for (Future_Pool* pool : ctx->future_pools) {
        if (pool->count == FUTURE_POOL_SIZE) continue;
        if (Future* f = take_slot(pool)) return f;
    }
    auto* pool = new (std::nothrow) Future_Pool();
    if (!pool) return nullptr;
    pool->ctx = ctx;
    try {
        ctx->future_pools.push_back(pool);
    } catch (const std::bad_alloc&) {
        // The release of its last slot looks the pool up in the list, so a pool that is not listed
        // must not be used.
        delete pool;
        return nullptr;
    }
    return take_slot(pool);
}

void future_free(Future* future) {
    future->pinned.store(false);
    Future_Pool* pool = future->pool;
    Context* ctx = pool->ctx;
    ctx->mutex.lock();
    i64 slot = future - pool->futures;
    pool->occupied[slot / 32] &= ~(u32{1} << (slot % 32));
    pool->count--;
    // A free slot is cleared; its mutex and condition are idle and stay usable.
    future->pool = nullptr;
    future->pinned.store(false);
    future->status.store(Status::PENDING);
    future->error.store(0);
    if (pool->count == 0) {
        for (auto it = ctx->future_pools.begin(); it != ctx->future_pools.end(); ++it) {
            if (*it == pool) {
                ctx->future_pools.erase(it);
                break;
            }
        }
        delete pool;
    }
    ctx->mutex.unlock();
}

// ---- Jobs ---------------------------------------------------------------------------------------

void queue_job(Context* ctx, qts::Work_Procedure procedure) {
    ctx->jobs_event.mutex.lock();
    ctx->jobs++;
    ctx->jobs_event.mutex.unlock();
    qts::queue(*ctx->qts_ctx, procedure, ctx);
}

void job_done(Context* ctx) {
    // The last touch of the context by a job: fini may release it as soon as the count reaches 0.
    ctx->jobs_event.mutex.lock();
    ctx->jobs--;
    ctx->jobs_event.cond.signal();
    ctx->jobs_event.mutex.unlock();
}

// ---- Shutdown -----------------------------------------------------------------------------------

void fini(Context* ctx) {
    // 1. Every request that is queued, being served or waiting for retry finishes first.
    ctx->request_mutex.lock();
    while (ctx->request_count.load() != 0) ctx->request_cond.wait(ctx->request_mutex);
    ctx->request_mutex.unlock();

    // 2. Free what can be freed of the disposed requests; from now on disposal jobs do their pass
    // without queueing another.
    ctx->dispose_mutex.lock();
    ctx->closing = true;
    for (usize i = 0; i < ctx->disposed.size();) {
        if (resource_dispose(ctx, ctx->disposed[i])) {
            ctx->disposed.erase(ctx->disposed.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            i++;
        }
    }
    ctx->dispose_mutex.unlock();

    // Jobs this context queued (disposal passes, the job of a withdrawn request) still refer to it:
    // wait until each has run, running queued jobs on this thread meanwhile.
    ctx->jobs_event.mutex.lock();
    while (ctx->jobs != 0) qts::event_wait(ctx->jobs_event);
    ctx->jobs_event.mutex.unlock();

    ctx->dispose_mutex.lock();
    std::vector<Resource_Private*>().swap(ctx->disposed);
    ctx->dispose_mutex.unlock();

    // 3. Report what is still held; it is left allocated.
    ctx->asset_mutex.lock();
    if (!ctx->assets.empty()) {
        std::vector<std::string> lines;
        lines.push_back(fmt::format("Leaked {} assets", ctx->assets.size()));
        for (const auto& [key, asset] : ctx->assets) {
            lines.push_back(fmt::format("  {:016x}{:016x} (has {} references) {}", static_cast<u64>(key >> 64),
                                        static_cast<u64>(key), asset->references.load(), asset->path));
        }
        if (ctx->report_line) {
            for (const std::string& line : lines) ctx->report_line(line);
        } else {
            std::string report;
            for (const std::string& line : lines) report.append(line).append("\n");
            std::fwrite(report.data(), 1, report.size(), stdout);
            std::fflush(stdout);
        }
    }
    // 4. Release the context's own memory.
    std::unordered_map<u128, Asset*, U128_Hash>().swap(ctx->assets);
    ctx->asset_mutex.unlock();

    ctx->mutex.lock();
    for (Future_Pool* pool : ctx->future_pools) delete pool;
    std::vector<Future_Pool*>().swap(ctx->future_pools);
    std::deque<Resource_Private*>().swap(ctx->queue);
    ctx->mutex.unlock();
    ctx->retry_mutex.lock();
    std::deque<Resource_Private*>().swap(ctx->retry);
    ctx->retry_mutex.unlock();
    ctx->rw_mutex.lock();
    std::vector<Reader>().swap(ctx->readers);
    std::vector<Writer>().swap(ctx->writers);
    ctx->rw_mutex.unlock();
}

}  // namespace qam
