#include "qri/context.h"

#include <SDL.h>
#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/format.h"
#include "builtin_shaders/builtin_shaders.h"
#include "core/log.h"
#include "qri/hot_reload.h"
#include "qio/qio.h"
#include "qri/belt.h"
#include "qri/debug.h"
#include "qri/heap.h"
#include "qri/module.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qts/qts.h"

namespace qri {

namespace {

constexpr i64 MIB = 1024 * 1024;

i64 raw_monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

bool copy_paths(std::vector<std::string>* to, std::span<const std::string> from) {
    try {
        to->assign(from.begin(), from.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool create_pools(Context* ctx, const Backend_Resource_Sizes& sizes) {
    core::Allocator a = core::context().allocator;
    static constexpr std::string_view texture_labels[TEXTURE_KIND_COUNT] = {"1D texture", "2D texture", "3D texture",
                                                                           "Cubemap texture"};
    for (int k = 0; k < TEXTURE_KIND_COUNT; ++k) {
        if (!pool_init(&ctx->texture_pools[k], pool_slot_size(sizeof(Texture), sizes.texture_size), 512,
                       texture_labels[k], a))
            return false;
    }
    return pool_init(&ctx->timer_pool, pool_slot_size(sizeof(Timer), sizes.timer_size), 16384, "Timer", a) &&
           pool_init(&ctx->target_pool, pool_slot_size(sizeof(Target), sizes.target_size), 512, "Target", a) &&
           pool_init(&ctx->program_pool, pool_slot_size(sizeof(Program), sizes.program_size), 16384, "Program", a) &&
           pool_init(&ctx->recorder_pool, pool_slot_size(sizeof(Recorder), sizes.recorder_size), 32, "Recorder", a) &&
           pool_init(&ctx->replayer_pool, pool_slot_size(sizeof(Replayer), sizes.replayer_size), 32, "Replayer", a) &&
           pool_init(&ctx->heap_pool, pool_slot_size(sizeof(Heap), sizes.heap_size), 16, "Heap", a) &&
           pool_init(&ctx->promise_pool, sizeof(Promise_Data), 8192, "Promise", a) &&
           pool_init(&ctx->transfer_pool, sizeof(Transfer), 4096, "Transfer", a) &&
           pool_init(&ctx->buffer_pool, sizeof(Buffer), 512, "Buffer", a) &&
           pool_init(&ctx->label_pool, sizeof(Label_Private), 524288, "Label", a);
}

void mount_shader_archive(Context* ctx) {
    qio::Context* io = ctx->qio_ctx;
    qio::Mount* mem_mount = io ? io->mem_mount : nullptr;
    if (!mem_mount) return;
    auto* mem = static_cast<qio::Mem_FS*>(mem_mount->instance);
    const std::span<const unsigned char> archive = builtin_shaders::builtin_shader_archive();
    mem->lock.lock();
    auto [path, linked] = qio::mem_fs_link_unlocked(mem, archive, false);
    mem->lock.unlock();
    if (!linked) return;
    // A linked file is removed by the memory mount when its one stream closes; asking the stream to
    // remove it as well could remove a file linked under the same name in between.
    auto [stream, opened] = qio::stream_open_file_on(io, mem_mount, path, qio::File_Flag::READ);
    if (!opened) {
        // Never opened, so never removed by a close: the link is taken back here.
        mem_mount->lock.lock();
        if (mem_mount->operations->remove) mem_mount->operations->remove(mem_mount, path);
        mem_mount->lock.unlock();
        return;
    }
    // The mount owns the stream from here on, also when it fails.
    auto [mount, mounted] = qio::mount(io, shader_archive_scheme, qio::Mount_Flag::READ, &qio::zip_operations,
                                       qio::Mount_Request::from_pointer(qio::File_Flag::READ, stream));
    if (mounted) ctx->resource_mount = mount;
}

bool init_impl(Context* ctx, std::string_view backend_name, const Backend* given,
               std::span<const std::string> module_paths, std::span<const std::string> technique_paths,
               const Backend_Options& options) {
    auto fail = [ctx] {
        fini(ctx);
        return false;
    };

    // 1. The whole of init is timed on the raw monotonic clock.
    i64 start = raw_monotonic_ns();

    // 2. Services of other subsystems; hot reload may start from now on.
    ctx->qts_ctx = options.qts_ctx;
    ctx->qio_ctx = options.qio_ctx;
    ctx->hot_reload_enabled = true;
    ctx->hot_reload_event.ctx = options.qts_ctx;

    // 3. Own copies of the shader folders.
    if (!copy_paths(&ctx->module_paths, module_paths) || !copy_paths(&ctx->technique_paths, technique_paths))
        return fail();

    // 4. The built-in shader archive, linked into the memory file system without a copy and mounted
    //    as "qri-resources"; when any step fails shaders come only from the host folders.
    mount_shader_archive(ctx);
    // 5. The staging heap and its first chunk; without one, chunks are made on demand.
    staging_heap_init(&ctx->staging_heap);

    // 6. Backend selection.
    const Backend* table = given ? given : find_backend(backend_name);
    if (!table) {
        core::log_error({"Unknown rendering backend: {}"}, backend_name);
        ctx->backend = null_backend;
        return fail();
    }
    ctx->backend = *table;

    // 7. The backend's state block.
    Backend_Resource_Sizes sizes =
        ctx->backend.query_resource_sizes ? ctx->backend.query_resource_sizes() : Backend_Resource_Sizes{};
    if (sizes.context_size != 0) {
        ctx->backend_ctx = core::mem_alloc(sizes.context_size, 16, core::context().allocator);
        if (!ctx->backend_ctx) return fail();
    }

    // 8. Start the backend.
    if (!ctx->backend.init || !ctx->backend.init(ctx->backend_ctx, options)) return fail();

    // 9. What the backend knows of the GPU and the API.
    if (ctx->backend.query_device) ctx->device = ctx->backend.query_device(ctx->backend_ctx);
    if (ctx->backend.query_api) ctx->api = ctx->backend.query_api(ctx->backend_ctx);

    // 10. Device information: the management library for NVIDIA GPUs, else (or when it cannot be
    //     loaded) the backend that reads nothing.
    bool device_info_started = ctx->device.vendor == Device_Vendor::NVIDIA &&
                               device_info_init(&ctx->device_info_ctx, ctx->qts_ctx, "nvml", core::heap_allocator());
    if (!device_info_started &&
        !device_info_init(&ctx->device_info_ctx, ctx->qts_ctx, "null", core::heap_allocator()))
        return fail();

    // 11. The GPU is identified from its vendor, the power state and the model lists.
    if (!identify_gpu(&ctx->device, ctx->api, read_power_state(), gpu_model_lists())) return fail();

    // 12. Object pools.
    if (!create_pools(ctx, sizes)) return fail();

    // 13. The first command buffer.
    if (!push_command_buffer(ctx)) return fail();

    // 14. The swapchain texture and target, over the window's size. Their outcome is not checked and
    //     no Initialize command is recorded: the backend binds the target to the window.
    int width = 0, height = 0;
    if (options.window) SDL_GetWindowSize(options.window, &width, &height);
    Pool* textures_2d = &ctx->texture_pools[static_cast<u8>(Texture_Kind::TEXTURE_2D)];
    void* texture_slot = pool_allocate(textures_2d);
    if (!texture_slot) return fail();
    std::memset(texture_slot, 0, (usize)textures_2d->size);
    ctx->swapchain_texture = new (texture_slot) Texture{};
    create_texture_unlocked(ctx->swapchain_texture, ctx, (u32)std::max(width, 0), (u32)std::max(height, 0), 1,
                            Texture_Format::RGBA_UNORM8, Texture_Usage::ATTACHMENT, 1, "Swapchain",
                            std::source_location::current());
    void* target_slot = pool_allocate(&ctx->target_pool);
    if (!target_slot) return fail();
    std::memset(target_slot, 0, (usize)ctx->target_pool.size);
    ctx->swapchain_target = new (target_slot) Target{};
    Target_Attachment swapchain_color{ctx->swapchain_texture, 0, std::nullopt};
    create_target_unlocked(ctx->swapchain_target, ctx, {&swapchain_color, 1}, "Swapchain",
                           std::source_location::current());

    // 15. The upload belt: its heap (recorded into the first command buffer) and its buffer.
    if (!belt_init(ctx)) return fail();

    // 16. The first command buffer goes to the backend at once; it holds the belt heap's Initialize.
    Command_Buffer* first = &ctx->command_buffers.front();
    if (ctx->backend.submit) ctx->backend.submit(ctx->backend_ctx, first);
    first->offset = 0;

    // 17. Where the backend maps the belt for writing; an empty slot gives no address.
    ctx->belt.memory = ctx->backend.query_belt ? ctx->backend.query_belt(ctx->backend_ctx) : nullptr;

    // 18. No object waits for release yet.
    ctx->destroyed.clear();

    // 19. The frame timer, without a frame limit.
    frame_timer_init(&ctx->frame_timer);
    // 20. Modules, from the archive and then from the host folders, whose files take the place of
    //     archive files of the same module. Host files are read only from the installation folder or
    //     a folder named in a setting, never from the working directory.
    const std::string archive = ctx->resource_mount ? ctx->resource_mount->label : std::string();
    const std::vector<std::string> host_schemes = shader_host_schemes();
    i64 loading = raw_monotonic_ns();
    if (!load_shader_modules(ctx->modules, archive, ctx->module_paths, host_schemes)) return fail();
    core::log_info({"Loaded {} modules in {}"}, ctx->modules.size(), core::Duration{raw_monotonic_ns() - loading});

    // 21. Techniques, the same way, each compiled against the modules.
    loading = raw_monotonic_ns();
    if (!load_shader_techniques(ctx->techniques, ctx->modules, archive, ctx->technique_paths, host_schemes))
        return fail();
    core::log_info({"Loaded {} techniques in {}"}, ctx->techniques.size(),
                   core::Duration{raw_monotonic_ns() - loading});

    // 22. The debug techniques, in kind order; the first one missing ends init.
    Technique* debug_techniques[TEXTURE_KIND_COUNT] = {};
    for (int k = 0; k < TEXTURE_KIND_COUNT; k++) {
        debug_techniques[k] = find_technique(ctx, debug_technique_names[k]);
        if (!debug_techniques[k]) {
            debug_fini(ctx);
            return fail();
        }
    }

    // 23. The debug items, paused.
    if (!debug_init(ctx, debug_techniques)) return fail();

    // 24. Log the time it took.
    core::log_debug({"Initialized QRI in {}"}, core::Duration{raw_monotonic_ns() - start});
    return true;
}

}  // namespace

i64 pool_slot_size(usize record_size, u32 backend_size) {
    i64 size = (i64)record_size + (i64)backend_size;
    return (size + 15) / 16 * 16;
}

bool init(Context* ctx, std::string_view backend_name, std::span<const std::string> module_paths,
          std::span<const std::string> technique_paths, const Backend_Options& options) {
    return init_impl(ctx, backend_name, nullptr, module_paths, technique_paths, options);
}

bool init_with_backend(Context* ctx, const Backend& backend, std::span<const std::string> module_paths,
                       std::span<const std::string> technique_paths, const Backend_Options& options) {
    return init_impl(ctx, {}, &backend, module_paths, technique_paths, options);
}

void fini(Context* ctx) {
    // 1. Nothing to end without a context.
    if (!ctx) return;

    // 2. No hot-reload pass starts from now on; wait for one that runs, running queued jobs meanwhile.
    hot_reload_stop(ctx);

    // 3. The debug items.
    debug_fini(ctx);

    // 4. One last frame for what was recorded.
    execute(ctx);

    // 5. Every live promise is forced to CONSUMED so that the next execution reclaims it.
    pool_iterate(&ctx->promise_pool, [](void* slot) { static_cast<Promise>(slot)->store(CONSUMED); });

    // 6-7. Shader modules, then techniques (their programs go to deferred destruction); the folder
    //      copies go with the record.
    modules_clear(ctx->modules);
    techniques_clear(ctx->techniques);
    for (Technique* t : ctx->retired_techniques) {
        technique_fini(*t);
        delete t;
    }
    ctx->retired_techniques.clear();
    // 8. The belt's buffer goes back to its heap.
    belt_fini(ctx);

    // 9. Every heap is destroyed (those a growth replaced are queued already).
    ctx->mutex.lock();
    pool_iterate(&ctx->heap_pool, [ctx](void* slot) {
        Resource heap = Resource::of(static_cast<Heap*>(slot));
        for (const Resource& queued : ctx->destroyed) {
            if (queued.handle == heap.handle) return;
        }
        destroy_heap(static_cast<Heap*>(slot));
    });
    ctx->mutex.unlock();

    // 10. Executions until the last command buffer is empty. The first one always runs, so the
    //     promises forced above are reclaimed even when nothing was recorded since step 4.
    for (;;) {
        bool presented = execute(ctx);
        if (!presented || ctx->command_buffers.empty() || ctx->command_buffers.back().offset == 0) break;
    }

    // 11. The swapchain target and texture; no Destroy command is recorded for either.
    if (ctx->swapchain_target) release_target_unlocked(ctx, ctx->swapchain_target);
    ctx->swapchain_target = nullptr;
    if (ctx->swapchain_texture) release_texture_unlocked(ctx, ctx->swapchain_texture);
    ctx->swapchain_texture = nullptr;

    // 12. Command buffers.
    for (auto& buffer : ctx->command_buffers) command_buffer_fini(&buffer);
    ctx->command_buffers.clear();

    // 13. Pools, each checked for objects that were never destroyed.
    core::Allocator a = core::context().allocator;
    for (auto& pool : ctx->texture_pools) pool_fini(&pool, a);
    pool_fini(&ctx->timer_pool, a);
    pool_fini(&ctx->target_pool, a);
    pool_fini(&ctx->heap_pool, a);
    pool_fini(&ctx->program_pool, a);
    pool_fini(&ctx->recorder_pool, a);
    pool_fini(&ctx->replayer_pool, a);
    pool_fini(&ctx->promise_pool, a);
    pool_fini(&ctx->transfer_pool, a);
    pool_fini(&ctx->buffer_pool, a);
    pool_fini(&ctx->label_pool, a);

    // 14. The released-object list and the label map (empty now that every label is gone).
    ctx->destroyed.clear();
    for (auto& entry : ctx->labels) delete entry.second;
    ctx->labels.clear();

    // 15. Telemetry.
    if (ctx->telemetry.file) {
        std::fflush(ctx->telemetry.file);
        std::fclose(ctx->telemetry.file);
        ctx->telemetry.file = nullptr;
    }

    // 16. The frame timer's lists.
    frame_timer_fini(&ctx->frame_timer);

    // 17. The backend, then its state block.
    if (ctx->backend.fini) ctx->backend.fini(ctx->backend_ctx);
    core::mem_free(ctx->backend_ctx, core::context().allocator);
    ctx->backend_ctx = nullptr;

    // 18. Every staging chunk, the first one included.
    staging_heap_gc(&ctx->staging_heap, true);
    // 19. The archive's mount; closing its stream removes the linked file from the memory mount.
    if (ctx->resource_mount && ctx->qio_ctx) {
        ctx->qio_ctx->mount_mutex.lock();
        qio::unmount_unlocked(ctx->qio_ctx, ctx->resource_mount);
        ctx->qio_ctx->mount_mutex.unlock();
        ctx->resource_mount = nullptr;
    }
    // 20. Device information: wait for a pending poll job, then stop the backend.
    device_info_fini(&ctx->device_info_ctx);

    // 21. Back to all zero.
    core::arena_destroy(&ctx->frame_names);
    ctx->~Context();
    new (ctx) Context{};
}

}  // namespace qri
