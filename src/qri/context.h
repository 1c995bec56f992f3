#pragma once
// The render context: all state of the render interface in one record, one per process. `init`
// brings it from empty to working, `fini` takes it back to empty, and `execute` hands the recorded
// commands to the backend once per frame.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qri/backend.h"
#include "qri/command.h"
#include "qri/debug.h"
#include "qri/device.h"
#include "qri/device_info.h"
#include "qri/label.h"
#include "qri/pool.h"
#include "qri/program.h"
#include "qri/resource.h"
#include "qri/timer.h"
#include "qts/sync.h"

namespace qio {
struct Mount;
}

namespace qri {

struct Module;
struct Technique;

// A telemetry output; nothing in the render interface opens it.
struct Telemetry {
    std::FILE* file = nullptr;
};

struct Context {
    Pool texture_pools[TEXTURE_KIND_COUNT];  // indexed by Texture_Kind
    Pool timer_pool;
    Pool target_pool;
    Pool heap_pool;
    Pool program_pool;
    Pool promise_pool;
    Pool transfer_pool;
    Pool buffer_pool;
    Pool recorder_pool;
    Pool replayer_pool;
    Pool label_pool;

    Target* swapchain_target = nullptr;
    Texture* swapchain_texture = nullptr;
    Belt belt;
    std::vector<Resource> destroyed;  // released by the next execute
    Backend backend;
    std::vector<Command_Buffer> command_buffers;  // the last one receives new records
    qts::Mutex mutex;  // taken by every creating and recording call and by frame execution

    // Element 0 counts the frame being recorded, element 1 holds the last finished frame.
    u64 stat_initializations[2] = {};
    u64 stat_uploads[2] = {};
    u64 stat_downloads[2] = {};
    u64 stat_destructions[2] = {};
    u64 stat_dispatches[2] = {};
    u64 stat_draws[2] = {};
    u64 stat_blits[2] = {};
    u64 stat_clears[2] = {};
    u64 stat_replays[2] = {};
    u64 stat_records[2] = {};
    u64 stat_vertices[2] = {};
    u64 stat_lines[2] = {};
    u64 stat_points[2] = {};
    u64 stat_triangles[2] = {};
    u64 stat_upload_bytes[2] = {};
    u64 stat_download_bytes[2] = {};
    u64 stat_upload_bandwidth[2] = {};
    u64 stat_download_bandwidth[2] = {};
    u64 texture_bytes[TEXTURE_KIND_COUNT][2] = {};
    u64 target_bytes[2] = {};
    u64 buffer_bytes[2] = {};
    u64 heap_bytes[2] = {};

    Telemetry telemetry;
    void* backend_ctx = nullptr;
    Device device;
    API api;
    Frame_Timer frame_timer;
    // Loaded shader modules and techniques by name (the tables of module.h and technique.h, which own
    // the records); every lookup holds the mutex of `hot_reload_event`.
    std::unordered_map<std::string_view, Module*> modules;
    std::unordered_map<std::string_view, Technique*> techniques;
    Label_Map labels;
    Staging_Heap staging_heap;
    std::vector<Timer*> timers;
    qio::Context* qio_ctx = nullptr;
    qts::Context* qts_ctx = nullptr;
    qio::Mount* resource_mount = nullptr;  // "qri-resources", the built-in shader archive, or null
    Debug debug;  // checks of written float textures for NaN and infinite texels
    Device_Info_Context device_info_ctx;  // GPU information polling
    std::vector<std::string> module_paths;
    std::vector<std::string> technique_paths;
    bool hot_reload_pending = false;
    bool hot_reload_enabled = false;
    qts::Event hot_reload_event;  // its mutex also guards every lookup in modules and techniques
    bool async = false;
    // Techniques a hot-reload pass removed from `techniques`: callers may still hold their programs,
    // so the records are released with the context.
    std::vector<Technique*> retired_techniques;

    // Copies of the debug-group names recorded in the current frame's command buffers; emptied once
    // those buffers have been submitted.
    core::Arena frame_names;
};

// Brings an all-zero context to working with the backend registered under `backend_name`. On false
// the context has been released by `fini` and is all zero again.
bool init(Context* ctx, std::string_view backend_name, std::span<const std::string> module_paths,
          std::span<const std::string> technique_paths, const Backend_Options& options);

// Releases everything `init` and the frames built and leaves the record all zero; null is ignored.
// All recording threads must have stopped.
void fini(Context* ctx);

// Runs one frame: hands every command buffer to the backend between its `begin` and `present`,
// reclaims consumed promises and prepares the buffers for the next frame. Returns what `present`
// returned, or false when it was not called (no promise was pending). Main thread only.
bool execute(Context* ctx);

// The last step of frame execution on the command buffers: frees those that were submitted and keeps
// those that received records after the submission (in order), and the last one, so that no record is
// lost and recording goes on in the last buffer. At least one buffer remains. Caller holds the mutex.
void retire_submitted_command_buffers(Context* ctx);

// `init` with a backend table given directly instead of by name.
bool init_with_backend(Context* ctx, const Backend& backend, std::span<const std::string> module_paths,
                       std::span<const std::string> technique_paths, const Backend_Options& options);

// Slot sizes of the object pools: the record, then the backend's block, rounded up so that every
// slot starts on a 16-byte boundary.
i64 pool_slot_size(usize record_size, u32 backend_size);

}  // namespace qri
