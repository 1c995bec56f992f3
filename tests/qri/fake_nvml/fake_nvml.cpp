// A stand-in for the NVIDIA management library with the entry points the device-information
// backend links. Built in three forms: FAKE_NVML_FULL exports the newest names, FAKE_NVML_OLD_NAMES
// only the older ones (no "_v2"/"_v3" forms), FAKE_NVML_INCOMPLETE lacks
// nvmlDeviceGetProcessUtilization.
#include <cstring>

#include "fake_nvml.h"

namespace {

// Handles given to the caller point into this record, so a new configuration also changes what
// earlier handles answer. Until the first one the count is zero and no index yields a handle.
Fake_Nvml_Config config;
Fake_Nvml_Calls calls;

Fake_Nvml_Device* device(void* handle) { return static_cast<Fake_Nvml_Device*>(handle); }
int answer(void* handle, unsigned query) { return (device(handle)->failing & query) ? 1 : 0; }

}  // namespace

// C linkage keeps the plain names by which the entry points are found, and default visibility
// exports them even when the build hides symbols.
#define API extern "C" __attribute__((visibility("default")))

// Copies the record, so the test need not keep its own, and restarts the call counts from zero.
API void fake_nvml_configure(const Fake_Nvml_Config* c) {
    config = *c;
    calls = Fake_Nvml_Calls{};
}
API Fake_Nvml_Calls fake_nvml_calls() { return calls; }

static int init_impl() {
    // Counted whatever the result, so failed starts count too.
    ++calls.init;
    return config.init_result;
}
static int count_impl(unsigned* count) {
    *count = config.count;
    return config.count_result;
}
static int handle_impl(unsigned index, void** handle) {
    // A count above the four stored devices is allowed: with 6 the count query says 6, but indexes
    // 4 and 5 answer 2.
    if (index >= config.count || index >= 4) return 2;
    *handle = &config.devices[index];
    // The handle is stored first because the failing bits are read through it.
    return answer(*handle, FAKE_HANDLE);
}
static int pci_impl(void* handle, void* record) {
    if (answer(handle, FAKE_PCI)) return 1;
    // Only the 16 bytes of the bus id are written, at the start of the record; the rest keeps what
    // the caller had there.
    std::memcpy(record, device(handle)->bus_id, sizeof device(handle)->bus_id);
    return 0;
}

#if defined(FAKE_NVML_OLD_NAMES)
// Both sets of names share the same bodies, so these two forms differ only in which symbols can be
// found.
API int nvmlInit() { return init_impl(); }
API int nvmlDeviceGetCount(unsigned* count) { return count_impl(count); }
API int nvmlDeviceGetHandleByIndex(unsigned index, void** handle) { return handle_impl(index, handle); }
API int nvmlDeviceGetPciInfo(void* handle, void* record) { return pci_impl(handle, record); }
#else
API int nvmlInit_v2() { return init_impl(); }
API int nvmlDeviceGetCount_v2(unsigned* count) { return count_impl(count); }
API int nvmlDeviceGetHandleByIndex_v2(unsigned index, void** handle) { return handle_impl(index, handle); }
API int nvmlDeviceGetPciInfo_v3(void* handle, void* record) { return pci_impl(handle, record); }
#endif

API int nvmlShutdown() {
    ++calls.shutdown;
    return 0;
}
API const char* nvmlErrorString(int) { return "fake"; }

API int nvmlDeviceGetName(void* handle, char* name, unsigned length) {
    if (answer(handle, FAKE_NAME)) return 1;
    // Copies the shorter of the buffer and the 128-byte field and adds no terminator: a length of
    // 64 gets the first 64 bytes as they are.
    unsigned n = length < sizeof device(handle)->name ? length : sizeof device(handle)->name;
    std::memcpy(name, device(handle)->name, n);
    return 0;
}
// The value is written even when the query fails, so the caller has to go by the result. FAKE_PCIE
// fails the five link and throughput queries together.
API int nvmlDeviceGetMaxPcieLinkGeneration(void* handle, unsigned* v) {
    *v = device(handle)->max_link_gen;
    return answer(handle, FAKE_PCIE);
}
API int nvmlDeviceGetMaxPcieLinkWidth(void* handle, unsigned* v) {
    *v = device(handle)->max_link_width;
    return answer(handle, FAKE_PCIE);
}
API int nvmlDeviceGetTemperatureThreshold(void* handle, int kind, unsigned* v) {
    *v = kind == 0 ? device(handle)->shutdown_threshold : device(handle)->slowdown_threshold;
    return answer(handle, FAKE_TEMPERATURE);
}
API int nvmlDeviceGetClockInfo(void* handle, int type, unsigned* v) {
    // Types 2 and 3 share a bit, so FAKE_CLOCK_MEM fails both.
    static const unsigned query[4] = {FAKE_CLOCK_GRAPHICS, FAKE_CLOCK_SM, FAKE_CLOCK_MEM, FAKE_CLOCK_MEM};
    if (type < 0 || type > 3 || answer(handle, query[type])) return 1;
    *v = device(handle)->clocks[type];
    return 0;
}
API int nvmlDeviceGetMaxClockInfo(void* handle, int type, unsigned* v) {
    if (type < 0 || type > 3 || answer(handle, FAKE_MAX_CLOCK)) return 1;
    // Counted after the checks: `type` is a valid index by then, and failed queries leave the
    // count alone.
    ++calls.max_clock_queries[type];
    *v = device(handle)->max_clocks[type];
    return 0;
}
struct Utilization {
    unsigned gpu, memory;
};
API int nvmlDeviceGetUtilizationRates(void* handle, Utilization* u) {
    if (answer(handle, FAKE_UTILIZATION)) return 1;
    *u = {device(handle)->utilization_gpu, device(handle)->utilization_memory};
    return 0;
}
// The caller reads these fields through its own declaration, so their order and widths are part of
// the interface.
struct Memory {
    unsigned long long total, free, used;
};
API int nvmlDeviceGetMemoryInfo(void* handle, Memory* m) {
    if (answer(handle, FAKE_MEMORY)) return 1;
    *m = {device(handle)->memory_total, device(handle)->memory_free, device(handle)->memory_used};
    return 0;
}
API int nvmlDeviceGetCurrPcieLinkGeneration(void* handle, unsigned* v) {
    *v = device(handle)->link_gen;
    return answer(handle, FAKE_PCIE);
}
API int nvmlDeviceGetCurrPcieLinkWidth(void* handle, unsigned* v) {
    *v = device(handle)->link_width;
    return answer(handle, FAKE_PCIE);
}
API int nvmlDeviceGetPcieThroughput(void* handle, int counter, unsigned* v) {
    *v = counter == 1 ? device(handle)->rx : device(handle)->tx;
    return answer(handle, FAKE_PCIE);
}
API int nvmlDeviceGetFanSpeed(void* handle, unsigned* v) {
    *v = device(handle)->fan;
    return answer(handle, FAKE_FAN);
}
API int nvmlDeviceGetTemperature(void* handle, int, unsigned* v) {
    *v = device(handle)->temperature;
    return answer(handle, FAKE_TEMPERATURE);
}
API int nvmlDeviceGetPowerUsage(void* handle, unsigned* v) {
    *v = device(handle)->power;
    return answer(handle, FAKE_POWER);
}
API int nvmlDeviceGetEnforcedPowerLimit(void* handle, unsigned* v) {
    *v = device(handle)->power_limit;
    return answer(handle, FAKE_POWER);
}
// The process queries never look at the handle, so `failing` cannot affect them; they succeed with
// zero processes.
API int nvmlDeviceGetGraphicsRunningProcesses(void*, unsigned* count, void*) {
    *count = 0;
    return 0;
}
API int nvmlDeviceGetComputeRunningProcesses(void*, unsigned* count, void*) {
    *count = 0;
    return 0;
}
#if !defined(FAKE_NVML_INCOMPLETE)
// Left out of the incomplete form, so that a lookup of this name fails there while the other entry
// points are still found.
API int nvmlDeviceGetProcessUtilization(void*, void*, unsigned* count, unsigned long long) {
    *count = 0;
    return 0;
}
#endif
