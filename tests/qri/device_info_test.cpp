// Device information: backend selection, the poll schedule and job, and the "nvml" backend against
// stand-ins of the management library built by the test build (tests/qri/fake_nvml).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_nvml/fake_nvml.h"
#include "frame_fixtures.h"
#include "qri/device_info_nvml.h"
#include "qts/qts.h"

namespace {

using namespace qri;
using qri_test::Log_Capture;
using qri_test::Shader_Archive_Fs;
using qri_test::start_context;
using qri_test::Trace_Backend;

// Builds the path of one variant, such as libqri_fake_nvml_full.so for "full". The file's
// existence is not checked, which a later test uses to name a library that is absent.
std::string fake_library(const char* variant) {
    return (std::filesystem::path(FAKE_NVML_DIR) / (std::string("libqri_fake_nvml_") + variant + ".so")).string();
}

// Loads a stand-in for the test's own use (to configure it); the backend's load finds the same copy.
class Fake_Library {
public:
    explicit Fake_Library(const char* variant) : path(fake_library(variant)) {
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle) {
            configure_ = reinterpret_cast<Fake_Nvml_Configure>(dlsym(handle, "fake_nvml_configure"));
            read_calls_ = reinterpret_cast<Fake_Nvml_Read_Calls>(dlsym(handle, "fake_nvml_calls"));
        }
        set_nvml_library(path);
    }
    ~Fake_Library() {
        set_nvml_library("libnvidia-ml.so");
        if (handle) dlclose(handle);
    }
    // Calls through a pointer that stays null when the library was not loaded, so the handle must
    // be checked before this and calls().
    void configure(const Fake_Nvml_Config& config) { configure_(&config); }
    Fake_Nvml_Calls calls() { return read_calls_(); }

    std::string path;
    void* handle = nullptr;

private:
    Fake_Nvml_Configure configure_ = nullptr;
    Fake_Nvml_Read_Calls read_calls_ = nullptr;
};

// A device that answers every query. Current and maximum values differ, as do the values of the
// clock domains, so a mixed-up query shows as a wrong number.
Fake_Nvml_Device sample_device(const char* bus_id, const char* name) {
    Fake_Nvml_Device d{};
    // The names given here are short; the last byte stays the terminating zero.
    std::strncpy(d.bus_id, bus_id, sizeof d.bus_id - 1);
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.clocks[0] = 1200;  // graphics
    d.clocks[1] = 1500;  // SM
    d.clocks[2] = 7000;  // memory
    d.max_clocks[0] = 1600;
    d.max_clocks[1] = 1800;
    d.max_clocks[2] = 7500;
    d.utilization_gpu = 37;
    // Deliberately unlike used / total, which is 2 / 8 = 25 percent: the result tells which of the
    // two the backend publishes.
    d.utilization_memory = 80;
    d.memory_total = 8ull << 30;
    d.memory_free = 6ull << 30;
    d.memory_used = 2ull << 30;
    d.max_link_gen = 4;
    d.max_link_width = 16;
    d.link_gen = 3;
    d.link_width = 8;
    d.rx = 1111;
    d.tx = 2222;
    d.fan = 45;
    d.temperature = 61;
    d.shutdown_threshold = 98;
    d.slowdown_threshold = 93;
    // As an unsigned number this is 4294967280; passed through a signed 32-bit type it would
    // become -16.
    d.power = 0xFFFFFFF0u;  // widened without sign
    d.power_limit = 220000;
    return d;
}

// The device at index 0 fails its PCI query and the one at index 1 answers, so a backend that just
// takes the first index is caught.
Fake_Nvml_Config two_devices() {
    Fake_Nvml_Config config{};
    config.count = 2;
    config.devices[0] = sample_device("0000:01:00.0", "Unanswered");
    config.devices[0].failing = FAKE_PCI;
    config.devices[1] = sample_device("0000:02:00.0", "Fake GPU");
    return config;
}

bool has(u32 flags, u32 bit) { return (flags & bit) != 0; }

// Polls once, synchronously, and returns what was published.
Device_Info poll_once(Device_Info_Context* ctx) {
    // Stands in for the scheduler: the flag is set as for a queued job, then the job's function is
    // run on this thread. The job has to clear the flag itself, or no later poll could be queued.
    ctx->pending_status.store(true);
    device_info_poll_task(ctx, 0);
    EXPECT_FALSE(ctx->pending_status.load());
    return device_info_read(ctx);
}

TEST(Device_Info, OnlyTheExactBackendNamesAreKnown) {
    // Differences in letter case, an empty name and a trailing space must each be refused; names
    // are compared exactly.
    for (const char* name : {"NVML", "Null", "", "null "}) {
        SCOPED_TRACE(name);
        Log_Capture log;
        Device_Info_Context ctx;
        EXPECT_FALSE(device_info_init(&ctx, nullptr, name, core::heap_allocator()));
        EXPECT_EQ(log.errors(), std::vector<std::string>{std::string("Unknown device info backend: ") + name});
        EXPECT_EQ(ctx.backend, nullptr);
    }
    Log_Capture log;
    Device_Info_Context ctx;
    ASSERT_TRUE(device_info_init(&ctx, nullptr, "null", core::heap_allocator()));
    EXPECT_EQ(ctx.backend, &null_device_info_backend);
    EXPECT_EQ(log.texts(core::Debug), std::vector<std::string>{"Loaded device info backend: null"});
    // The null backend is never polled.
    EXPECT_FALSE(device_info_schedule_poll(&ctx, 1000000000000));
    EXPECT_EQ(poll_once(&ctx).static_info.flags, 0u);
    device_info_fini(&ctx);
}

// A backend whose poll waits until the test lets it finish.
struct Held_Poll {
    // The state is static because the backend table holds plain function pointers. It outlives a
    // test, so the test resets it before use.
    static inline std::mutex mutex;
    static inline std::condition_variable cond;
    static inline bool release = false;
    static inline int polls = 0;
    static bool init(core::Allocator, void** instance) {
        *instance = nullptr;
        return true;
    }
    static void fini(void*) {}
    static void poll(void*, Device_Info* info) {
        std::unique_lock lock(mutex);
        // The wait releases the mutex, and the condition is tested before sleeping, so a release
        // given before the job starts is not missed.
        cond.wait(lock, [] { return release; });
        ++polls;
        info->dynamic_info.clock_speed = 42;
        info->dynamic_info.flags = (u16)flag_bit(DYNAMIC_CLOCK_SPEED);
    }
    static constexpr Device_Info_Backend table = {"held", init, fini, poll};
};

TEST(Device_Info, PollsAreQueuedAfterMoreThan100MillisecondsAndOneAtATime) {
    qts::Context tasks;
    ASSERT_TRUE(qts::init(tasks, 1));
    Held_Poll::release = false;
    Held_Poll::polls = 0;
    Device_Info_Context ctx;
    // The context is put together by hand, since this backend is chosen by its table and not by a
    // name given to device_info_init().
    ctx.qts_ctx = &tasks;
    ctx.pending_event.ctx = &tasks;
    ctx.backend = &Held_Poll::table;
    const i64 T = 5000000000;
    ctx.last_poll = T;

    EXPECT_FALSE(device_info_schedule_poll(&ctx, T + 100000000));  // exactly 100 ms: not yet
    EXPECT_EQ(ctx.last_poll, T);
    // One nanosecond more than the limit is enough: the interval has to be exceeded, not just
    // reached. The time passed in becomes the time of the last poll.
    EXPECT_TRUE(device_info_schedule_poll(&ctx, T + 100000001));
    EXPECT_EQ(ctx.last_poll, T + 100000001);
    EXPECT_TRUE(ctx.pending_status.load());
    // While the job runs, no second one is queued and the time of the last poll stays.
    EXPECT_FALSE(device_info_schedule_poll(&ctx, T + 900000000));
    EXPECT_EQ(ctx.last_poll, T + 100000001);

    {
        std::lock_guard lock(Held_Poll::mutex);
        // Has to happen before device_info_fini(), which waits for the job: with the poll still
        // held, the two would wait for each other forever.
        Held_Poll::release = true;
    }
    Held_Poll::cond.notify_all();
    device_info_fini(&ctx);  // waits for the job
    EXPECT_FALSE(ctx.pending_status.load());
    // Read without the mutex because the job has ended. The refused calls must not have led to a
    // poll later on.
    EXPECT_EQ(Held_Poll::polls, 1);
    // The published values can still be read after device_info_fini().
    Device_Info info = device_info_read(&ctx);
    EXPECT_EQ(info.dynamic_info.clock_speed, 42);
    EXPECT_TRUE(has(info.dynamic_info.flags, flag_bit(DYNAMIC_CLOCK_SPEED)));
    qts::fini(tasks);
}

TEST(Device_Info, TheManagementLibraryReportsTheFirstDeviceThatAnsweredItsPciQuery) {
    Fake_Library fake("full");
    ASSERT_NE(fake.handle, nullptr) << fake.path;
    Fake_Nvml_Config config = two_devices();
    // A name of the whole 128 bytes, without a terminating zero.
    std::memset(config.devices[1].name, 'N', sizeof config.devices[1].name);
    fake.configure(config);

    Log_Capture log;
    Device_Info_Context ctx;
    // Names that cannot be linked are printed to standard output during initialization, so the
    // capture covers just that call.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // every first name was found
    EXPECT_EQ(log.texts(core::Debug), std::vector<std::string>{"Loaded device info backend: nvml"});
    EXPECT_EQ(ctx.backend, &nvml_device_info_backend);
    EXPECT_EQ(fake.calls().init, 1);

    Device_Info info = poll_once(&ctx);
    const Device_Static_Info& s = info.static_info;
    // The second device: the first one failed its PCI query.
    EXPECT_EQ(s.pdev, "0000:02:00.0");
    EXPECT_EQ(s.name, std::string(128, 'N'));
    EXPECT_EQ(s.max_pcie_gen, 4);
    EXPECT_EQ(s.max_pcie_link_width, 16);
    EXPECT_EQ(s.temperature_shutdown_threshold, 98);
    EXPECT_EQ(s.temperature_slowdown_threshold, 93);
    EXPECT_EQ(s.flags, 0b111111);  // all but INTEGRATED
    EXPECT_FALSE(s.integrated);

    const Device_Dynamic_Info& d = info.dynamic_info;
    EXPECT_EQ(d.clock_speed, 1500);  // SM is faster than graphics
    // The maximum belongs to the domain that gave the clock, here SM with 1800, not graphics with
    // 1600.
    EXPECT_EQ(d.clock_speed_max, 1800);
    EXPECT_EQ(d.util_rate, 37);
    EXPECT_EQ(d.memory.clock_speed, 7000);
    EXPECT_EQ(d.memory.clock_speed_max, 7500);
    EXPECT_EQ(d.memory.total, (i64)(8ull << 30));
    EXPECT_EQ(d.memory.used, (i64)(2ull << 30));
    // 2 GiB used of 8 GiB. The 80 percent the library itself reports for memory is not what is
    // published here.
    EXPECT_EQ(d.memory.util_rate, 25);
    EXPECT_EQ(d.memory.flags, 0b111111);
    EXPECT_EQ(d.pcie_link_gen, 3);
    EXPECT_EQ(d.pcie_link_width, 8);
    EXPECT_EQ(d.pcie_rx, 1111);
    EXPECT_EQ(d.pcie_tx, 2222);
    EXPECT_EQ(d.fan_speed, 45);
    EXPECT_EQ(d.temperature, 61);
    EXPECT_EQ(d.power_draw, (i64)0xFFFFFFF0u);
    EXPECT_EQ(d.power_draw_max, 220000);
    // Eleven bits: each of the dynamic values could be read.
    EXPECT_EQ(d.flags, 0x7FF);

    device_info_fini(&ctx);
    // The single init call is balanced by one shutdown.
    EXPECT_EQ(fake.calls().shutdown, 1);
}

TEST(Device_Info, TheClockComesFromTheFasterDomainThatCouldBeRead) {
    struct Case {
        unsigned failing;
        unsigned graphics, sm;
        i64 clock, max;  // -1: no value
        int max_domain;
    };
    // The first two cases move the graphics clock across the SM clock of 1500: at 1200 SM wins
    // with its maximum of 1800, at 1600 graphics wins with 1600. The next two make one domain
    // unreadable, so the other is used even if slower. In the last one neither can be read and no
    // clock is published.
    const Case cases[] = {
        {0, 1200, 1500, 1500, 1800, 1},
        {0, 1600, 1500, 1600, 1600, 0},
        {FAKE_CLOCK_SM, 1200, 1500, 1200, 1600, 0},
        {FAKE_CLOCK_GRAPHICS, 1200, 1500, 1500, 1800, 1},
        {FAKE_CLOCK_GRAPHICS | FAKE_CLOCK_SM, 1200, 1500, -1, -1, -1},
    };
    Fake_Library fake("full");
    ASSERT_NE(fake.handle, nullptr);
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "failing " << k.failing << " graphics " << k.graphics);
        Fake_Nvml_Config config{};
        config.count = 1;
        config.devices[0] = sample_device("0000:03:00.0", "One");
        config.devices[0].failing = k.failing;
        config.devices[0].clocks[0] = k.graphics;
        config.devices[0].clocks[1] = k.sm;
        // The library stays loaded across the cases, so configuring it must also start its call
        // counts afresh; the counts below are expected to be those of one case.
        fake.configure(config);
        Device_Info_Context ctx;
        ASSERT_TRUE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
        const Device_Dynamic_Info d = poll_once(&ctx).dynamic_info;
        EXPECT_EQ(has(d.flags, flag_bit(DYNAMIC_CLOCK_SPEED)), k.clock >= 0);
        EXPECT_EQ(has(d.flags, flag_bit(DYNAMIC_CLOCK_SPEED_MAX)), k.max >= 0);
        if (k.clock >= 0) {
            EXPECT_EQ(d.clock_speed, k.clock);
        }
        if (k.max >= 0) {
            EXPECT_EQ(d.clock_speed_max, k.max);
        }
        Fake_Nvml_Calls calls = fake.calls();
        // The maximum is asked for once, for the chosen domain, and not at all for the other.
        EXPECT_EQ(calls.max_clock_queries[0], k.max_domain == 0 ? 1 : 0);
        EXPECT_EQ(calls.max_clock_queries[1], k.max_domain == 1 ? 1 : 0);
        EXPECT_TRUE(has(d.flags, flag_bit(DYNAMIC_FAN_SPEED)));  // the other values are still read
        device_info_fini(&ctx);
    }
}

TEST(Device_Info, FailedQueriesLeaveTheirFlagsClearAndAZeroTotalGivesNoDivision) {
    Fake_Library fake("full");
    ASSERT_NE(fake.handle, nullptr);
    Fake_Nvml_Config config{};
    config.count = 1;
    config.devices[0] = sample_device("0000:04:00.0", "Odd");
    // With a total of zero, used / total would divide by zero. The expected result is a rate of 0
    // with its flag set, unlike a failed query, whose flag stays clear.
    config.devices[0].memory_total = 0;
    config.devices[0].memory_used = 0;
    // Three queries fail at once. The power bit affects both the draw and its limit, so two flags
    // have to stay clear for it.
    config.devices[0].failing = FAKE_FAN | FAKE_POWER | FAKE_NAME;
    fake.configure(config);
    Device_Info_Context ctx;
    ASSERT_TRUE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
    Device_Info info = poll_once(&ctx);
    EXPECT_FALSE(has(info.static_info.flags, flag_bit(STATIC_NAME)));
    EXPECT_TRUE(info.static_info.name.empty());
    const Device_Dynamic_Info& d = info.dynamic_info;
    EXPECT_FALSE(has(d.flags, flag_bit(DYNAMIC_FAN_SPEED)));
    EXPECT_FALSE(has(d.flags, flag_bit(DYNAMIC_POWER_DRAW)));
    EXPECT_FALSE(has(d.flags, flag_bit(DYNAMIC_POWER_DRAW_MAX)));
    EXPECT_TRUE(has(d.flags, flag_bit(DYNAMIC_TEMPERATURE)));
    EXPECT_TRUE(has(d.memory.flags, flag_bit(MEMORY_UTIL_RATE)));
    EXPECT_EQ(d.memory.util_rate, 0);
    device_info_fini(&ctx);
}

TEST(Device_Info, OlderEntryPointNamesAreLinkedAfterReportingTheNewerOnes) {
    Fake_Library fake("old_names");
    ASSERT_NE(fake.handle, nullptr);
    fake.configure(two_devices());
    Device_Info_Context ctx;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
    std::string out = testing::internal::GetCapturedStdout();
    // Newer names are tried first and each miss is printed, in link order. The PCI query prints
    // two lines because both _v3 and _v2 are absent before an older name is found; initialization
    // still succeeds.
    EXPECT_EQ(out,
              "Failed to link symbol: nvmlInit_v2\n"
              "Failed to link symbol: nvmlDeviceGetCount_v2\n"
              "Failed to link symbol: nvmlDeviceGetHandleByIndex_v2\n"
              "Failed to link symbol: nvmlDeviceGetPciInfo_v3\n"
              "Failed to link symbol: nvmlDeviceGetPciInfo_v2\n");
    // The entry points linked under their older names must also work, including the step past the
    // device that does not answer.
    EXPECT_EQ(poll_once(&ctx).static_info.pdev, "0000:02:00.0");
    device_info_fini(&ctx);
}

TEST(Device_Info, TheBackendDoesNotStartWithoutEveryEntryPointADeviceOrTheLibrary) {
    struct Case {
        const char* variant;
        int init_result, count_result;
        unsigned count;
        std::string printed;
    };
    // One obstacle for each case: an entry point absent from the library, a failing init call, a
    // failing device count, and a count of zero. Only the first prints a line, since in the others
    // every symbol is linked.
    const Case cases[] = {
        {"incomplete", 0, 0, 1, "Failed to link symbol: nvmlDeviceGetProcessUtilization\n"},
        {"full", 3, 0, 1, ""},
        {"full", 0, 1, 1, ""},
        {"full", 0, 0, 0, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.variant << " " << k.init_result << " " << k.count_result << " "
                                        << k.count);
        Fake_Library fake(k.variant);
        ASSERT_NE(fake.handle, nullptr);
        Fake_Nvml_Config config = two_devices();
        config.init_result = k.init_result;
        config.count_result = k.count_result;
        config.count = k.count;
        fake.configure(config);
        Log_Capture log;
        Device_Info_Context ctx;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), k.printed);
        // Reported as a warning, in contrast to the error for an unknown backend name.
        EXPECT_EQ(log.texts(core::Warning), std::vector<std::string>{"Could not load device info backend: nvml"});
        EXPECT_EQ(ctx.backend, nullptr);
        // Nothing half-built may remain after a failed start, and the device_info_fini() below has
        // to cope with such an empty context.
        EXPECT_EQ(ctx.instance, nullptr);
        device_info_fini(&ctx);
    }
    set_nvml_library(fake_library("missing"));
    Device_Info_Context ctx;
    EXPECT_FALSE(device_info_init(&ctx, nullptr, "nvml", core::heap_allocator()));
    // No Fake_Library exists in this part to restore the default name, so it is done by hand.
    set_nvml_library("libnvidia-ml.so");
}

TEST(Device_Info, TheContextPollsAnNvidiaGpuAndFallsBackToNullWithoutTheLibrary) {
    Shader_Archive_Fs fs;
    qts::Context tasks;
    ASSERT_TRUE(qts::init(tasks, 2));
    Backend_Options options;
    options.qts_ctx = &tasks;
    {
        Fake_Library fake("full");
        ASSERT_NE(fake.handle, nullptr);
        fake.configure(two_devices());
        Trace_Backend::reset();
        // The vendor reported by the graphics device is what leads the context to try the "nvml"
        // backend.
        Trace_Backend::device_reported.vendor = Device_Vendor::NVIDIA;
        Trace_Backend::device_reported.model = "GeForce RTX 3070";
        Context ctx;
        ASSERT_TRUE(start_context(&ctx, Trace_Backend::table, options));
        EXPECT_EQ(ctx.device_info_ctx.backend, &nvml_device_info_backend);
        execute(&ctx);  // more than 100 ms since the epoch: a poll is queued
        EXPECT_NE(ctx.device_info_ctx.last_poll, 0);
        // Bounded wait for the worker to publish.
        for (int i = 0; i < 2000 && ctx.device_info_ctx.pending_status.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(device_info_read(&ctx.device_info_ctx).static_info.pdev, "0000:02:00.0");
        fini(&ctx);
        EXPECT_EQ(fake.calls().shutdown, 1);
    }
    {
        Fake_Library fake("incomplete");
        Trace_Backend::device_reported.vendor = Device_Vendor::NVIDIA;
        Context ctx;
        // Swallows the line about the entry point that could not be linked. The result is kept and
        // asserted after the capture has ended, because a failing ASSERT returns from the test at
        // once and would leave standard output captured.
        testing::internal::CaptureStdout();
        const bool started = start_context(&ctx, Trace_Backend::table, options);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started);
        // The context itself still starts; only its device information falls back.
        EXPECT_EQ(ctx.device_info_ctx.backend, &null_device_info_backend);
        execute(&ctx);
        EXPECT_EQ(ctx.device_info_ctx.last_poll, 0);  // the null backend is never polled
        fini(&ctx);
    }
    // The reported device is static, so it is put back before other tests use the backend.
    Trace_Backend::reset();
    qts::fini(tasks);
}

}  // namespace
