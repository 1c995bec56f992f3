/*
 * Polls GPU information in the background through a backend chosen by name. Scheduling queues a
 * job, the job stores its result in the context, and readers take a copy under the event's mutex.
 * An atomic flag marks a poll in flight, and shutdown waits for it to clear.
 */
#include "qri/device_info.h"

#include <time.h>

#include "core/log.h"
#include "qts/qts.h"

namespace qri {

namespace {

bool null_init(core::Allocator, void** instance) {
    *instance = nullptr;
    return true;
}
void null_fini(void*) {}
void null_poll(void*, Device_Info* info) { *info = Device_Info{}; }

const Device_Info_Backend* find_device_info_backend(std::string_view name) {
    if (name == null_device_info_backend.name) return &null_device_info_backend;
    if (name == nvml_device_info_backend.name) return &nvml_device_info_backend;
    return nullptr;
}

}  // namespace

const Device_Info_Backend null_device_info_backend = {"null", null_init, null_fini, null_poll};

i64 realtime_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The cast comes before the multiplication so the product is computed in 64 bits.
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

bool device_info_init(Device_Info_Context* ctx, qts::Context* qts_ctx, std::string_view name,
                      core::Allocator allocator) {
    ctx->qts_ctx = qts_ctx;
    const Device_Info_Backend* backend = find_device_info_backend(name);
    if (!backend) {
        core::log_error({"Unknown device info backend: {}"}, name);
        return false;
    }
    ctx->pending_status.store(false);
    ctx->pending_event.ctx = qts_ctx;
    void* instance = nullptr;
    if (!backend->init(allocator, &instance)) {
        core::log_warning({"Could not load device info backend: {}"}, name);
        ctx->backend = nullptr;
        ctx->instance = nullptr;
        return false;
    }
    core::log_debug({"Loaded device info backend: {}"}, name);
    ctx->backend = backend;
    ctx->instance = instance;
    return true;
}

bool device_info_schedule_poll(Device_Info_Context* ctx, i64 now_ns) {
    if (!ctx->backend || ctx->backend == &null_device_info_backend) return false;
    // The job runs on the task system; without one there is nothing to run it.
    if (!ctx->qts_ctx) return false;
    if (now_ns - ctx->last_poll < DEVICE_INFO_POLL_INTERVAL_NS) return false;
    // Test and set in one step, so at most one poll is in flight. It comes after the other checks
    // because a flag set without a queued job would leave device_info_fini waiting forever.
    if (ctx->pending_status.exchange(true)) return false;
    ctx->last_poll = now_ns;
    qts::queue(*ctx->qts_ctx, device_info_poll_task, ctx);
    return true;
}

void device_info_poll_task(void* data, i64) {
    auto* ctx = static_cast<Device_Info_Context*>(data);
    Device_Info info;
    // Polls into a local without the mutex, so a slow backend doesn't hold up readers.
    ctx->backend->poll(ctx->instance, &info);
    ctx->pending_event.mutex.lock();
    ctx->info = std::move(info);
    // Cleared under the mutex that device_info_fini holds while testing the flag.
    ctx->pending_status.store(false);
    ctx->pending_event.cond.signal();
    ctx->pending_event.mutex.unlock();
}

Device_Info device_info_read(Device_Info_Context* ctx) {
    ctx->pending_event.mutex.lock();
    Device_Info copy = ctx->info;
    ctx->pending_event.mutex.unlock();
    return copy;
}

// The wait comes first because a running job still uses the instance. Nulling the backend makes
// later scheduling return false.
void device_info_fini(Device_Info_Context* ctx) {
    ctx->pending_event.mutex.lock();
    while (ctx->pending_status.load()) qts::event_wait(ctx->pending_event);
    ctx->pending_event.mutex.unlock();
    if (ctx->backend) ctx->backend->fini(ctx->instance);
    ctx->backend = nullptr;
    ctx->instance = nullptr;
}

}  // namespace qri
