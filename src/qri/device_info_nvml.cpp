/*
 * Feeds GPU facts from the NVIDIA management library into the device-information interface.
 * Start-up opens the library, resolves its functions into a slot table, keeps the devices that
 * answer both a handle and a PCI query, and reads their fixed facts once. A poll then refreshes
 * the changing values of the kept devices and hands out the first one's record. A flag is set only
 * beside a value whose query succeeded, so a real 0 can be told from a missing figure. The
 * instance carries the state between calls; the library path is a mutex-guarded global read at
 * start-up.
 */
#include "qri/device_info_nvml.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "qri/device_info.h"

namespace qri {

namespace {

std::mutex library_mutex;
std::string library_path = "libnvidia-ml.so";

// The library's functions, one slot each, in this order; a slot with several names takes the first
// that the library exports.
enum Slot : int {
    INIT,
    SHUTDOWN,
    GET_COUNT,
    GET_HANDLE_BY_INDEX,
    ERROR_STRING,
    GET_NAME,
    GET_PCI_INFO,
    GET_MAX_PCIE_LINK_GENERATION,
    GET_MAX_PCIE_LINK_WIDTH,
    GET_TEMPERATURE_THRESHOLD,
    GET_CLOCK_INFO,
    GET_MAX_CLOCK_INFO,
    GET_UTILIZATION_RATES,
    GET_MEMORY_INFO,
    GET_CURR_PCIE_LINK_GENERATION,
    GET_CURR_PCIE_LINK_WIDTH,
    GET_PCIE_THROUGHPUT,
    GET_FAN_SPEED,
    GET_TEMPERATURE,
    GET_POWER_USAGE,
    GET_ENFORCED_POWER_LIMIT,
    GET_GRAPHICS_RUNNING_PROCESSES,
    GET_COMPUTE_RUNNING_PROCESSES,
    GET_PROCESS_UTILIZATION,
    // Sizes both the name table and the instance's pointer array. A slot added without a row at
    // the end of the table gets a row of null names, resolves to nothing and makes start-up fail.
    SLOT_COUNT,
};

// Indexed by Slot, so the rows must stay in the enum's order: a swapped row would put a function
// behind the wrong signature. Names are tried from left to right and a null ends the row early.
constexpr const char* slot_names[SLOT_COUNT][3] = {
    {"nvmlInit_v2", "nvmlInit", nullptr},
    {"nvmlShutdown", nullptr, nullptr},
    {"nvmlDeviceGetCount_v2", "nvmlDeviceGetCount", nullptr},
    {"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetHandleByIndex", nullptr},
    {"nvmlErrorString", nullptr, nullptr},
    {"nvmlDeviceGetName", nullptr, nullptr},
    {"nvmlDeviceGetPciInfo_v3", "nvmlDeviceGetPciInfo_v2", "nvmlDeviceGetPciInfo"},
    {"nvmlDeviceGetMaxPcieLinkGeneration", nullptr, nullptr},
    {"nvmlDeviceGetMaxPcieLinkWidth", nullptr, nullptr},
    {"nvmlDeviceGetTemperatureThreshold", nullptr, nullptr},
    {"nvmlDeviceGetClockInfo", nullptr, nullptr},
    {"nvmlDeviceGetMaxClockInfo", nullptr, nullptr},
    {"nvmlDeviceGetUtilizationRates", nullptr, nullptr},
    {"nvmlDeviceGetMemoryInfo", nullptr, nullptr},
    {"nvmlDeviceGetCurrPcieLinkGeneration", nullptr, nullptr},
    {"nvmlDeviceGetCurrPcieLinkWidth", nullptr, nullptr},
    {"nvmlDeviceGetPcieThroughput", nullptr, nullptr},
    {"nvmlDeviceGetFanSpeed", nullptr, nullptr},
    {"nvmlDeviceGetTemperature", nullptr, nullptr},
    {"nvmlDeviceGetPowerUsage", nullptr, nullptr},
    {"nvmlDeviceGetEnforcedPowerLimit", nullptr, nullptr},
    {"nvmlDeviceGetGraphicsRunningProcesses", nullptr, nullptr},
    {"nvmlDeviceGetComputeRunningProcesses", nullptr, nullptr},
    {"nvmlDeviceGetProcessUtilization", nullptr, nullptr},
};

using nvml::Device;
using nvml::Return;
using Fn_Void = Return (*)();
using Fn_Count = Return (*)(unsigned*);
using Fn_Handle = Return (*)(unsigned, Device*);
using Fn_Name = Return (*)(Device, char*, unsigned);
using Fn_Pci = Return (*)(Device, void*);
using Fn_Uint = Return (*)(Device, unsigned*);
using Fn_Kind_Uint = Return (*)(Device, int, unsigned*);
using Fn_Utilization = Return (*)(Device, nvml::Utilization*);
using Fn_Memory = Return (*)(Device, nvml::Memory*);

// The record lives as long as the instance: its static half is filled once at start-up and polls
// rewrite only the dynamic half.
struct Device_Entry {
    Device_Info info;
    Device handle = nullptr;
};

// Once nvml_init has handed an instance out, its slots are all non-null; that is why the readers
// call through them without a check.
struct Instance {
    void* slots[SLOT_COUNT] = {};
    void* library = nullptr;
    std::vector<Device_Entry> devices;

    // F must be the signature of the function in that slot. The cast hides a mismatch from the
    // compiler, and calling through the wrong type is undefined behaviour.
    template <class F>
    F fn(Slot slot) const {
        return reinterpret_cast<F>(slots[slot]);
    }
};

// Widens a 32-bit result without sign.
i64 widen(unsigned v) { return (i64)(u64)v; }

// Each query stands alone: one that fails leaves its field at the default and its flag clear, and
// the next is still tried.
void read_static_info(const Instance& nv, Device_Entry& device) {
    Device_Static_Info& s = device.info.static_info;
    char name[nvml::DEVICE_NAME_LENGTH] = {};
    if (nv.fn<Fn_Name>(GET_NAME)(device.handle, name, sizeof name) == 0) {
        // The length is bounded by the buffer, so a name that fills it without a terminator is not
        // read past its end.
        s.name.assign(name, strnlen(name, sizeof name));
        s.flags |= (u8)flag_bit(STATIC_NAME);
    }
    // Shared by the queries below; it is read only after a call that returned 0, so a value left
    // from an earlier query is never stored.
    unsigned v = 0;
    if (nv.fn<Fn_Uint>(GET_MAX_PCIE_LINK_GENERATION)(device.handle, &v) == 0) {
        s.max_pcie_gen = widen(v);
        s.flags |= (u8)flag_bit(STATIC_MAX_PCIE_GEN);
    }
    if (nv.fn<Fn_Uint>(GET_MAX_PCIE_LINK_WIDTH)(device.handle, &v) == 0) {
        s.max_pcie_link_width = widen(v);
        s.flags |= (u8)flag_bit(STATIC_MAX_PCIE_LINK_WIDTH);
    }
    if (nv.fn<Fn_Kind_Uint>(GET_TEMPERATURE_THRESHOLD)(device.handle, nvml::THRESHOLD_SHUTDOWN, &v) == 0) {
        s.temperature_shutdown_threshold = widen(v);
        s.flags |= (u8)flag_bit(STATIC_TEMPERATURE_SHUTDOWN_THRESHOLD);
    }
    if (nv.fn<Fn_Kind_Uint>(GET_TEMPERATURE_THRESHOLD)(device.handle, nvml::THRESHOLD_SLOWDOWN, &v) == 0) {
        s.temperature_slowdown_threshold = widen(v);
        s.flags |= (u8)flag_bit(STATIC_TEMPERATURE_SLOWDOWN_THRESHOLD);
    }
}

void poll_device(const Instance& nv, Device_Entry& device) {
    Device_Dynamic_Info& d = device.info.dynamic_info;
    // Only the flags are cleared. Numbers from the previous poll stay in the record, so a query
    // that fails now leaves an old figure whose clear flag marks it as invalid.
    d.flags = 0;
    d.memory.flags = 0;
    Device h = device.handle;
    // Stores a value and its flag together. The set needs 16 bits: DYNAMIC_POWER_DRAW_MAX is bit
    // 10, or 1024, which a u8 cast would drop.
    auto set = [&d](Device_Dynamic_Info_Flag flag, i64* field, unsigned v) {
        *field = widen(v);
        d.flags |= (u16)flag_bit(flag);
    };
    auto clock_info = nv.fn<Fn_Kind_Uint>(GET_CLOCK_INFO);
    auto max_clock_info = nv.fn<Fn_Kind_Uint>(GET_MAX_CLOCK_INFO);

    // 1. The faster of the graphics and SM clocks, and the maximum of the domain that gave it.
    unsigned graphics = 0, sm = 0;
    bool graphics_ok = clock_info(h, nvml::CLOCK_GRAPHICS, &graphics) == 0;
    bool sm_ok = clock_info(h, nvml::CLOCK_SM, &sm) == 0;
    // -1 means that neither clock could be read; 0 cannot serve, as it is the graphics domain.
    int domain = -1;
    if (graphics_ok && sm_ok) {
        // With graphics at 1500 and SM at 1700 the SM domain is chosen; equal clocks give
        // graphics.
        domain = graphics < sm ? nvml::CLOCK_SM : nvml::CLOCK_GRAPHICS;
    } else if (sm_ok) {
        domain = nvml::CLOCK_SM;
    } else if (graphics_ok) {
        domain = nvml::CLOCK_GRAPHICS;
    }
    if (domain >= 0) {
        set(DYNAMIC_CLOCK_SPEED, &d.clock_speed, domain == nvml::CLOCK_SM ? sm : graphics);
        unsigned max = 0;
        if (max_clock_info(h, domain, &max) == 0) set(DYNAMIC_CLOCK_SPEED_MAX, &d.clock_speed_max, max);
    }

    // 2. Memory clocks.
    unsigned v = 0;
    if (clock_info(h, nvml::CLOCK_MEM, &v) == 0) {
        d.memory.clock_speed = widen(v);
        d.memory.flags |= (u8)flag_bit(MEMORY_CLOCK_SPEED);
    }
    if (max_clock_info(h, nvml::CLOCK_MEM, &v) == 0) {
        d.memory.clock_speed_max = widen(v);
        d.memory.flags |= (u8)flag_bit(MEMORY_CLOCK_SPEED_MAX);
    }

    // 3. GPU utilisation.
    nvml::Utilization utilization{};
    if (nv.fn<Fn_Utilization>(GET_UTILIZATION_RATES)(h, &utilization) == 0)
        set(DYNAMIC_UTIL_RATE, &d.util_rate, utilization.gpu);

    // 4. Memory; a total of 0 gives a utilisation of 0 rather than a division by zero.
    nvml::Memory memory{};
    if (nv.fn<Fn_Memory>(GET_MEMORY_INFO)(h, &memory) == 0) {
        d.memory.total = (i64)memory.total;
        d.memory.free = (i64)memory.free;
        d.memory.used = (i64)memory.used;
        // Multiplying before dividing keeps the percentage in integers, rounded down: 3 GiB used
        // of 8 GiB gives 37. Dividing first would give 0 until the memory is full.
        d.memory.util_rate = memory.total ? (i64)(memory.used * 100 / memory.total) : 0;
        d.memory.flags |= (u8)(flag_bit(MEMORY_TOTAL) | flag_bit(MEMORY_FREE) | flag_bit(MEMORY_USED) |
                               flag_bit(MEMORY_UTIL_RATE));
    }

    // 5. The current PCIe link and its throughput.
    if (nv.fn<Fn_Uint>(GET_CURR_PCIE_LINK_GENERATION)(h, &v) == 0) set(DYNAMIC_PCIE_LINK_GEN, &d.pcie_link_gen, v);
    if (nv.fn<Fn_Uint>(GET_CURR_PCIE_LINK_WIDTH)(h, &v) == 0) set(DYNAMIC_PCIE_LINK_WIDTH, &d.pcie_link_width, v);
    auto throughput = nv.fn<Fn_Kind_Uint>(GET_PCIE_THROUGHPUT);
    if (throughput(h, nvml::PCIE_RX_BYTES, &v) == 0) set(DYNAMIC_PCIE_RX, &d.pcie_rx, v);
    if (throughput(h, nvml::PCIE_TX_BYTES, &v) == 0) set(DYNAMIC_PCIE_TX, &d.pcie_tx, v);

    // 6. Fan, temperature and power.
    if (nv.fn<Fn_Uint>(GET_FAN_SPEED)(h, &v) == 0) set(DYNAMIC_FAN_SPEED, &d.fan_speed, v);
    if (nv.fn<Fn_Kind_Uint>(GET_TEMPERATURE)(h, nvml::SENSOR_GPU, &v) == 0) set(DYNAMIC_TEMPERATURE, &d.temperature, v);
    if (nv.fn<Fn_Uint>(GET_POWER_USAGE)(h, &v) == 0) set(DYNAMIC_POWER_DRAW, &d.power_draw, v);
    if (nv.fn<Fn_Uint>(GET_ENFORCED_POWER_LIMIT)(h, &v) == 0) set(DYNAMIC_POWER_DRAW_MAX, &d.power_draw_max, v);
}

// Leaves *out null on every failure and hands over ownership of the instance only at the end;
// nvml_fini takes it back.
bool nvml_init(core::Allocator, void** out) {
    *out = nullptr;
    auto* nv = new (std::nothrow) Instance{};
    if (!nv) return false;
    // On failure the instance goes; the library stays loaded, as the library may have started.
    auto fail = [nv] {
        delete nv;
        return false;
    };

    std::string path = nvml_library();
    // RTLD_NOW resolves the library's own function references here, so an unmet dependency fails
    // the start instead of a later call.
    nv->library = dlopen(path.c_str(), RTLD_NOW);
    if (!nv->library) return fail();

    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        for (const char* name : slot_names[slot]) {
            if (!name) break;
            void* symbol = dlsym(nv->library, name);
            if (symbol) {
                nv->slots[slot] = symbol;
                break;
            }
            // Printed for each name that is missing, even when a later one in the row is found: a
            // library with only nvmlInit reports nvmlInit_v2 and start-up goes on.
            std::printf("Failed to link symbol: %s\n", name);
            std::fflush(stdout);
        }
        // One unresolved slot refuses the whole backend, which is what lets later calls skip null
        // checks.
        if (!nv->slots[slot]) return fail();
    }

    if (nv->fn<Fn_Void>(INIT)() != 0) return fail();
    unsigned count = 0;
    // A library that starts but counts no devices is a failed start too.
    if (nv->fn<Fn_Count>(GET_COUNT)(&count) != 0 || count == 0) return fail();

    // The vector and the strings may throw when memory runs out; that is turned into an ordinary
    // failed start.
    try {
        for (unsigned i = 0; i < count; ++i) {
            Device handle = nullptr;
            // A device that cannot be opened is skipped without failing the start, so an entry's
            // position may differ from its library index.
            if (nv->fn<Fn_Handle>(GET_HANDLE_BY_INDEX)(i, &handle) != 0) continue;
            alignas(16) u8 pci[nvml::PCI_INFO_RECORD_SIZE] = {};
            if (nv->fn<Fn_Pci>(GET_PCI_INFO)(handle, pci) != 0) continue;
            // Added only after both queries succeeded. The reference holds only until the next
            // emplace_back, which may move the entries.
            Device_Entry& entry = nv->devices.emplace_back();
            const char* bus_id = reinterpret_cast<const char*>(pci);
            // The identifier is the record's leading text, cut at 16 bytes if no terminator comes
            // sooner.
            entry.info.static_info.pdev.assign(bus_id, strnlen(bus_id, nvml::PCI_BUS_ID_LENGTH));
            entry.info.static_info.flags |= (u8)flag_bit(STATIC_PDEV);
            entry.handle = handle;
        }
        for (Device_Entry& entry : nv->devices) read_static_info(*nv, entry);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    *out = nv;
    return true;
}

void nvml_fini(void* instance) {
    auto* nv = static_cast<Instance*>(instance);
    if (!nv) return;
    nv->devices.clear();
    if (nv->library) {
        // Shutdown must come before dlclose, because the slot points into the library's code.
        nv->fn<Fn_Void>(SHUTDOWN)();
        dlclose(nv->library);
    }
    delete nv;
}

void nvml_poll(void* instance, Device_Info* info) {
    auto* nv = static_cast<Instance*>(instance);
    *info = Device_Info{};
    // The snapshot has already been reset, so without an instance or devices the caller gets one
    // with no flag set.
    if (!nv) return;
    for (Device_Entry& entry : nv->devices) poll_device(*nv, entry);
    // The first device that answered its PCI query is the one published.
    if (!nv->devices.empty()) *info = nv->devices.front().info;
}

}  // namespace

const Device_Info_Backend nvml_device_info_backend = {"nvml", nvml_init, nvml_fini, nvml_poll};

// Takes effect at the next nvml_init; a library that is already loaded stays in use.
void set_nvml_library(std::string_view path) {
    std::lock_guard lock(library_mutex);
    library_path = std::string(path);
}

// Returns a copy made under the lock, so a concurrent change cannot disturb the caller's string.
std::string nvml_library() {
    std::lock_guard lock(library_mutex);
    return library_path;
}

}  // namespace qri
