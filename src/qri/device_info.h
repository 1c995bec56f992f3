#pragma once
// Device information: a snapshot of static and dynamic facts about the GPU (name, PCIe link, clocks,
// utilisation, memory, temperatures, fan, power) produced by a device-information backend: "nvml"
// reads the NVIDIA management library, loaded at run time, and "null" produces nothing. Frame
// execution queues a poll job at most every 100 ms; the job publishes under the event's mutex. Every
// value is meaningful only when its flag is set.
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/types.h"
#include "qts/sync.h"

namespace qts {
struct Context;
}

namespace qri {

enum Device_Static_Info_Flag : u8 {
    STATIC_PDEV = 0,
    STATIC_NAME = 1,
    STATIC_MAX_PCIE_GEN = 2,
    STATIC_MAX_PCIE_LINK_WIDTH = 3,
    STATIC_TEMPERATURE_SHUTDOWN_THRESHOLD = 4,
    STATIC_TEMPERATURE_SLOWDOWN_THRESHOLD = 5,
    STATIC_INTEGRATED = 6,
};

enum Device_Dynamic_Info_Flag : u8 {
    DYNAMIC_CLOCK_SPEED = 0,
    DYNAMIC_CLOCK_SPEED_MAX = 1,
    DYNAMIC_UTIL_RATE = 2,
    DYNAMIC_PCIE_LINK_GEN = 3,
    DYNAMIC_PCIE_LINK_WIDTH = 4,
    DYNAMIC_PCIE_RX = 5,
    DYNAMIC_PCIE_TX = 6,
    DYNAMIC_FAN_SPEED = 7,
    DYNAMIC_TEMPERATURE = 8,
    DYNAMIC_POWER_DRAW = 9,
    DYNAMIC_POWER_DRAW_MAX = 10,
};

enum Device_Memory_Info_Flag : u8 {
    MEMORY_TOTAL = 0,
    MEMORY_FREE = 1,
    MEMORY_USED = 2,
    MEMORY_UTIL_RATE = 3,
    MEMORY_CLOCK_SPEED = 4,
    MEMORY_CLOCK_SPEED_MAX = 5,
};

// Bit n of a flag set stands for the flag of value n.
template <class Flag>
constexpr u32 flag_bit(Flag flag) {
    return 1u << static_cast<u32>(flag);
}

struct Device_Static_Info {
    std::string pdev;  // PCI bus identifier
    std::string name;
    i64 max_pcie_gen = 0;
    i64 max_pcie_link_width = 0;
    i64 temperature_shutdown_threshold = 0;  // degrees Celsius
    i64 temperature_slowdown_threshold = 0;
    bool integrated = false;
    u8 flags = 0;  // set of Device_Static_Info_Flag
};

struct Device_Memory_Info {
    i64 total = 0;  // bytes
    i64 free = 0;
    i64 used = 0;
    i64 util_rate = 0;  // percent
    i64 clock_speed = 0;  // MHz
    i64 clock_speed_max = 0;
    u8 flags = 0;  // set of Device_Memory_Info_Flag
};

struct Device_Dynamic_Info {
    i64 clock_speed = 0;  // MHz
    i64 clock_speed_max = 0;
    i64 util_rate = 0;  // percent
    Device_Memory_Info memory;
    i64 pcie_link_gen = 0;
    i64 pcie_link_width = 0;
    i64 pcie_rx = 0;  // KB/s
    i64 pcie_tx = 0;
    i64 fan_speed = 0;    // percent
    i64 temperature = 0;  // degrees Celsius
    i64 power_draw = 0;   // milliwatts
    i64 power_draw_max = 0;
    u16 flags = 0;  // set of Device_Dynamic_Info_Flag
};

struct Device_Info {
    Device_Static_Info static_info;
    Device_Dynamic_Info dynamic_info;
};

struct Device_Info_Backend {
    std::string_view name;
    // Starts the backend: its instance and whether it started.
    bool (*init)(core::Allocator allocator, void** instance) = nullptr;
    void (*fini)(void* instance) = nullptr;
    void (*poll)(void* instance, Device_Info* info) = nullptr;
};

// "null": starts with no instance, polls nothing.
extern const Device_Info_Backend null_device_info_backend;
// "nvml": the NVIDIA management library, loaded at run time (see qri/device_info_nvml.h).
extern const Device_Info_Backend nvml_device_info_backend;

struct Device_Info_Context {
    qts::Context* qts_ctx = nullptr;
    void* instance = nullptr;
    const Device_Info_Backend* backend = nullptr;  // nil when none could be started
    qts::Atomic<bool> pending_status;              // a poll job is queued or running
    qts::Event pending_event;                      // signalled when a poll job has published
    Device_Info info;                              // the last published snapshot; read under the event's mutex
    i64 last_poll = 0;                             // real-time nanoseconds of the last queued poll
};

// Polls are queued only when more than this has passed since the last one.
constexpr i64 DEVICE_INFO_POLL_INTERVAL_NS = 100000001;

// Starts the backend named exactly `name` ("null" or "nvml"). Logs "Unknown device info backend: %s"
// at Error for any other name, "Could not load device info backend: %s" at Warning when it fails to
// start, "Loaded device info backend: %s" at Debug when it starts.
bool device_info_init(Device_Info_Context* ctx, qts::Context* qts_ctx, std::string_view name,
                      core::Allocator allocator);

// Frame execution: when the backend is not "null", more than 100 ms (of `now_ns`, real-time clock)
// have passed since the last poll and no poll job is pending, queues one on the task system and
// returns true.
bool device_info_schedule_poll(Device_Info_Context* ctx, i64 now_ns);

// The poll job: lets the backend fill a fresh snapshot and publishes it.
void device_info_poll_task(void* data, i64 tid);

// A copy of the last published snapshot.
Device_Info device_info_read(Device_Info_Context* ctx);

// Waits for a pending poll job (running queued task-system jobs meanwhile), then stops the backend.
void device_info_fini(Device_Info_Context* ctx);

// Nanoseconds of the real-time clock.
i64 realtime_now_ns();

}  // namespace qri
