// Starting and stopping the render context, backend selection and the null and debug backends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qri_fixtures.h"

namespace {

using namespace qri;
using qri_test::Log_Capture;
using qri_test::Objects;
using qri_test::settle;
using qri_test::Shader_Archive_Fs;
using qri_test::start_context;
using qri_test::Started_Context;

// What an empty (never started or finished) context looks like from outside.
void expect_empty(const Context& ctx) {
    EXPECT_EQ(ctx.backend.init, nullptr);
    EXPECT_EQ(ctx.backend.submit, nullptr);
    EXPECT_EQ(ctx.backend_ctx, nullptr);
    EXPECT_TRUE(ctx.command_buffers.empty());
    EXPECT_TRUE(ctx.destroyed.empty());
    EXPECT_TRUE(ctx.labels.empty());
    EXPECT_TRUE(ctx.module_paths.empty());
    EXPECT_TRUE(ctx.technique_paths.empty());
    EXPECT_TRUE(ctx.modules.empty());
    EXPECT_TRUE(ctx.techniques.empty());
    EXPECT_EQ(ctx.resource_mount, nullptr);
    EXPECT_EQ(ctx.debug.ctx, nullptr);
    EXPECT_EQ(ctx.debug.buffer, nullptr);
    EXPECT_FALSE(ctx.hot_reload_enabled);
    EXPECT_EQ(ctx.hot_reload_event.ctx, nullptr);
    EXPECT_EQ(ctx.qts_ctx, nullptr);
    const Pool* pools[] = {&ctx.texture_pools[0], &ctx.texture_pools[3], &ctx.timer_pool, &ctx.promise_pool,
                           &ctx.label_pool,       &ctx.transfer_pool};
    for (const Pool* p : pools) {
        EXPECT_EQ(p->data, nullptr);
        EXPECT_EQ(p->allocated, nullptr);
        EXPECT_EQ(p->data_len, 0);
    }
    EXPECT_EQ(ctx.stat_clears[0], 0u);
    EXPECT_EQ(ctx.stat_clears[1], 0u);
}

TEST(Context_Init, StartsAndStopsWithTheNullAndDebugBackends) {
    Shader_Archive_Fs fs;
    for (const char* name : {"qri-null", "qri-debug"}) {
        SCOPED_TRACE(name);
        Log_Capture log;
        Context ctx;
        std::vector<std::string> modules = {"simulator/modules", "render/modules", "terrain/modules"};
        std::vector<std::string> techniques = {"simulator/techniques", "render/techniques", "terrain/techniques"};
        ASSERT_TRUE(init(&ctx, name, modules, techniques, Shader_Archive_Fs::options()));
        EXPECT_EQ(ctx.module_paths, modules);
        EXPECT_EQ(ctx.technique_paths, techniques);
        EXPECT_TRUE(ctx.hot_reload_enabled);
        EXPECT_EQ(ctx.backend.submit, find_backend(name)->submit);
        EXPECT_EQ(ctx.backend_ctx, nullptr);  // both ask for no state block
        ASSERT_EQ(ctx.command_buffers.size(), 1u);
        // The first buffer went to the backend with the belt's heap; after it come the debug items'
        // heap and the clear of their buffer.
        std::vector<Command_Kind> kinds;
        walk_commands(ctx.command_buffers[0], [&](Command_Header* h) { kinds.push_back(h->kind); });
        EXPECT_EQ(kinds, (std::vector<Command_Kind>{Command_Kind::INITIALIZE, Command_Kind::CLEAR}));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.command_buffers[0].data) % 16, 0u);
        // The built-in archive is mounted and holds the four debug techniques, which the debug items
        // hold the programs of.
        ASSERT_NE(ctx.resource_mount, nullptr);
        EXPECT_EQ(ctx.resource_mount->label, "qri-resources");
        const usize archive_modules = qri_test::archive_shader_names("modules").size();
        const usize archive_techniques = qri_test::archive_shader_names("techniques").size();
        EXPECT_EQ(ctx.techniques.size(), archive_techniques);
        for (std::string_view t : debug_technique_names) EXPECT_EQ(ctx.techniques.count(t), 1u) << t;
        EXPECT_EQ(ctx.debug.ctx, &ctx);
        EXPECT_TRUE(ctx.debug.paused);
        EXPECT_NE(ctx.debug.programs[1][static_cast<int>(Debug_Program::RGBA_F32)], nullptr);
        EXPECT_EQ(ctx.debug.buffer->requested_size, DEBUG_BUFFER_BYTES);
        EXPECT_EQ(ctx.debug.items.data_len / ctx.debug.items.size, DEBUG_ITEM_CAPACITY);
        EXPECT_EQ(ctx.debug.items.label, "Debug Items");
        const std::vector<std::string> info = log.texts(core::Info);
        EXPECT_NE(std::find_if(info.begin(), info.end(),
                               [&](const std::string& l) {
                                   return l.rfind(fmt::format("Loaded {} modules in ", archive_modules), 0) == 0;
                               }),
                  info.end());
        EXPECT_NE(std::find_if(info.begin(), info.end(),
                               [&](const std::string& l) {
                                   return l.rfind(fmt::format("Loaded {} techniques in ", archive_techniques), 0) == 0;
                               }),
                  info.end());
        EXPECT_EQ(ctx.belt.memory, nullptr);  // an empty query_belt slot gives no address
        EXPECT_EQ(ctx.api.name, "");
        EXPECT_EQ(ctx.device.vendor, Device_Vendor::UNKNOWN);
        EXPECT_FALSE(ctx.device.driver.has_value());

        struct Want {
            const Pool* pool;
            std::string_view label;
            i64 capacity;
        };
        const Want pools[] = {
            {&ctx.texture_pools[0], "1D texture", 512}, {&ctx.texture_pools[3], "Cubemap texture", 512},
            {&ctx.timer_pool, "Timer", 16384},          {&ctx.target_pool, "Target", 512},
            {&ctx.program_pool, "Program", 16384},      {&ctx.recorder_pool, "Recorder", 32},
            {&ctx.replayer_pool, "Replayer", 32},       {&ctx.heap_pool, "Heap", 16},
            {&ctx.promise_pool, "Promise", 8192},       {&ctx.transfer_pool, "Transfer", 4096},
            {&ctx.buffer_pool, "Buffer", 512},          {&ctx.label_pool, "Label", 524288},
        };
        for (const Want& w : pools) {
            EXPECT_EQ(w.pool->label, w.label);
            EXPECT_EQ(w.pool->data_len / w.pool->size, w.capacity) << w.label;
        }
        EXPECT_EQ(ctx.promise_pool.size, 1);
        auto debug = log.texts(core::Debug);
        ASSERT_FALSE(debug.empty());
        EXPECT_EQ(debug.back().rfind("Initialized QRI in ", 0), 0u) << debug.back();
        // Neither backend can tell the GPU: the identification reports each undetermined part.
        EXPECT_EQ(log.errors(), (std::vector<std::string>{"Could not determine GPU vendor", "Could not determine GPU model",
                                                          "Could not determine GPU platform",
                                                          "Could not determine GPU driver"}));

        fini(&ctx);
        expect_empty(ctx);
        fini(nullptr);  // ignored
    }
}

TEST(Context_Init, AnUnknownBackendNameIsLoggedAndLeavesTheContextEmpty) {
    for (const char* name : {"qri-vk", "QRI-NULL", "qri-null ", ""}) {
        SCOPED_TRACE(name);
        Log_Capture log;
        Context ctx;
        std::vector<std::string> folders = {"render/modules"};
        EXPECT_FALSE(init(&ctx, name, folders, folders, Backend_Options{}));
        EXPECT_EQ(log.errors(), std::vector<std::string>{std::string("Unknown rendering backend: ") + name});
        expect_empty(ctx);
    }
}

// A backend that records how the context calls it.
struct Probe {
    static inline std::vector<std::string> calls;
    static inline std::vector<void*> states;
    static inline u32 context_size = 0;
    static inline bool init_result = true;
    static inline bool state_was_zero = false;

    static void reset(u32 size, bool ok) {
        calls.clear();
        states.clear();
        context_size = size;
        init_result = ok;
        state_was_zero = false;
    }
    static void note(const char* what, void* state) {
        calls.push_back(what);
        states.push_back(state);
    }
    static bool init(void* s, const Backend_Options& o) {
        note("init", s);
        if (s) {
            auto* b = static_cast<u8*>(s);
            state_was_zero = true;
            for (u32 i = 0; i < context_size; ++i) state_was_zero = state_was_zero && b[i] == 0;
            std::memset(s, 0x5A, context_size);  // the block is the backend's to use
        }
        EXPECT_TRUE(o.debug);
        EXPECT_EQ(o.dictionary.at("USE_STATE_CACHE"), "0");
        return init_result;
    }
    static void fini(void* s) { note("fini", s); }
    static bool begin(void* s) {
        note("begin", s);
        return true;
    }
    static bool submit(void* s, Command_Buffer* buffer) {
        note("submit", s);
        return null_backend.submit(nullptr, buffer);  // promises complete, as on a GPU
    }
    static bool present(void* s) {
        note("present", s);
        return true;
    }
    static Backend_Resource_Sizes sizes() {
        calls.push_back("query_resource_sizes");
        Backend_Resource_Sizes r;
        r.context_size = context_size;
        r.texture_size = 40;
        r.program_size = 8;
        return r;
    }
    static Device device(void* s) {
        note("query_device", s);
        Device d;
        d.vendor = Device_Vendor::AMD;
        d.model = "Radeon RX 6800";
        return d;
    }
    static API api(void* s) {
        note("query_api", s);
        return API{"Probe", {4, 5}};
    }
    static void* belt(void* s) {
        note("query_belt", s);
        return &belt_memory;
    }
    static inline u8 belt_memory[16];
    static constexpr Backend table = {init, fini, begin, submit, present, sizes, device, api, belt};
};

Backend_Options probe_options() {
    Backend_Options o;
    o.debug = true;
    o.dictionary["USE_STATE_CACHE"] = "0";
    return o;
}

TEST(Context_Init, CallsTheBackendSlotsInOrderWithItsZeroedStateBlock) {
    Probe::reset(100, true);
    Context ctx;
    Shader_Archive_Fs fs;
    ASSERT_TRUE(start_context(&ctx, Probe::table, probe_options()));
    EXPECT_EQ(Probe::calls, (std::vector<std::string>{"query_resource_sizes", "init", "query_device", "query_api",
                                                      "submit", "query_belt"}));
    ASSERT_NE(ctx.backend_ctx, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.backend_ctx) % 16, 0u);
    EXPECT_TRUE(Probe::state_was_zero);
    for (void* s : Probe::states) EXPECT_EQ(s, ctx.backend_ctx);
    EXPECT_EQ(ctx.device.model, "Radeon RX 6800");
    EXPECT_EQ(ctx.api.version.minor, 5u);
    EXPECT_EQ(ctx.belt.memory, Probe::belt_memory);
    // Slots of kinds with a backend block hold the record and then the block, 16-byte aligned.
    EXPECT_EQ(ctx.texture_pools[1].size, pool_slot_size(sizeof(Texture), 40));
    EXPECT_EQ(ctx.texture_pools[1].size % 16, 0);
    EXPECT_GE(ctx.texture_pools[1].size, (i64)sizeof(Texture) + 40);
    EXPECT_GE(ctx.program_pool.size, (i64)sizeof(Program) + 8);

    settle(&ctx);  // the debug programs are built
    Probe::calls.clear();
    EXPECT_FALSE(execute(&ctx));  // nothing pending: not presented
    EXPECT_EQ(Probe::calls, (std::vector<std::string>{"begin"}));  // an empty buffer is not submitted
    Probe::calls.clear();
    fini(&ctx);
    ASSERT_FALSE(Probe::calls.empty());
    EXPECT_EQ(Probe::calls.back(), "fini");
    expect_empty(ctx);
}

TEST(Context_Init, ABackendWithoutAStateBlockGetsNullInEveryCall) {
    Probe::reset(0, true);
    Shader_Archive_Fs fs;
    Context ctx;
    ASSERT_TRUE(start_context(&ctx, Probe::table, probe_options()));
    EXPECT_EQ(ctx.backend_ctx, nullptr);
    fini(&ctx);
    ASSERT_FALSE(Probe::states.empty());
    for (void* s : Probe::states) EXPECT_EQ(s, nullptr);
}

TEST(Context_Init, ABackendThatFailsToStartIsFinishedAndTheContextLeftEmpty) {
    Probe::reset(64, false);
    Shader_Archive_Fs fs;
    Context ctx;
    EXPECT_FALSE(start_context(&ctx, Probe::table, probe_options()));
    EXPECT_EQ(Probe::calls.front(), "query_resource_sizes");
    EXPECT_EQ(Probe::calls.back(), "fini");
    expect_empty(ctx);
}

TEST(Context_Init, PresentsOnlyWhenAPromiseWasPending) {
    Probe::reset(0, true);
    Shader_Archive_Fs fs;
    Context ctx;
    ASSERT_TRUE(start_context(&ctx, Probe::table, probe_options()));
    settle(&ctx);
    ctx.mutex.lock();
    Promise p = promise_create_unlocked(&ctx);
    ctx.mutex.unlock();
    Probe::calls.clear();
    EXPECT_TRUE(execute(&ctx));
    EXPECT_EQ(Probe::calls, (std::vector<std::string>{"begin", "present"}));
    p->store(CONSUMED);
    EXPECT_FALSE(execute(&ctx));
    fini(&ctx);
}

TEST(Context_DeathTest, FiniReportsObjectsLeftInAPool) {
    EXPECT_DEATH(
        {
            Shader_Archive_Fs fs;
            Context ctx;
            start_context(&ctx, "qri-null");
            pool_allocate(&ctx.texture_pools[(int)Texture_Kind::TEXTURE_2D]);
            fini(&ctx);
        },
        "leaked 1 objects in 2D texture pool");
}

// ---- The null and debug backends ---------------------------------------------------------------------

TEST(Null_Backend, CompletesThePromisesOfInitializeUploadAndDownloadRecords) {
    for (const char* name : {"qri-null", "qri-debug"}) {
        SCOPED_TRACE(name);
        Started_Context c(name);
        ASSERT_TRUE(c.ok);
        Context* ctx = c.get();
        Transfer up{}, down{};
        ctx->mutex.lock();
        Promise p_init = promise_create_unlocked(ctx);
        Promise p_up = promise_create_unlocked(ctx);
        Promise p_down = promise_create_unlocked(ctx);
        up.promise = p_up;
        down.promise = p_down;
        auto* i1 = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, std::source_location::current());
        i1->promise = p_init;
        reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, std::source_location::current());  // no promise
        reserve<Command_Transfer>(ctx, Command_Kind::UPLOAD, std::source_location::current())->transfer = &up;
        reserve<Command_Transfer>(ctx, Command_Kind::DOWNLOAD, std::source_location::current())->transfer = &down;
        ctx->mutex.unlock();

        testing::internal::CaptureStdout();
        EXPECT_TRUE(execute(ctx));  // three promises were pending: presented
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(promise_poll(p_init), Promise_Result::READY);
        EXPECT_EQ(promise_poll(p_up), Promise_Result::READY);
        EXPECT_EQ(promise_poll(p_down), Promise_Result::READY);
        execute(ctx);
        EXPECT_EQ(pool_count(&ctx->promise_pool), 0);  // consumed and reclaimed
    }
}

TEST(Debug_Backend, PrintsOneLinePerRecordWithItsCallerLocation) {
    Started_Context c("qri-debug");
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Objects objects(ctx);
    Texture* tex = objects.texture(Texture_Format::R_F32, 2);
    Timer* timer = objects.timer();
    Program* program = objects.program(Program_Kind::COMPUTE);

    auto where = [](const std::source_location& l) {
        return std::string(l.file_name()) + "(" + std::to_string(l.line()) + ":" + std::to_string(l.column()) + ")";
    };
    std::vector<std::string> want;
    auto loc = std::source_location::current();
    ASSERT_TRUE(debug_begin(ctx, 1, "Preview : render 2D", loc));
    want.push_back(where(loc) + " Debug");
    loc = std::source_location::current();
    ASSERT_TRUE(profile_begin(ctx, timer, loc));
    want.push_back(where(loc) + " Profile");
    loc = std::source_location::current();
    clear_texture(tex, 1, Clear_Value{}, loc);
    want.push_back(where(loc) + " Clear");
    loc = std::source_location::current();
    ASSERT_TRUE(dispatch(program, {}, {}, {}, {1, 1, 1}, loc));
    want.push_back(where(loc) + " Dispatch");
    loc = std::source_location::current();
    ctx->mutex.lock();
    reserve<Command_Capture>(ctx, Command_Kind::CAPTURE, loc);
    ctx->mutex.unlock();
    want.push_back(where(loc) + " Caputre");
    loc = std::source_location::current();
    profile_end(ctx, timer, true, loc);
    want.push_back(where(loc) + " Profile");
    loc = std::source_location::current();
    debug_end(ctx, true, loc);
    want.push_back(where(loc) + " Debug");

    testing::internal::CaptureStdout();
    execute(ctx);
    std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (const auto& line : want) expected += line + "\n";
    EXPECT_EQ(out, expected);

    // A frame without records prints nothing.
    testing::internal::CaptureStdout();
    execute(ctx);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
