#pragma once
// Control record of the stand-in management library that the device-information tests load. The
// library answers every query from this record; a test sets it through `fake_nvml_configure`.

// Query kinds, as bits of `Fake_Nvml_Device::failing`: a set bit makes that query answer 1.
enum Fake_Nvml_Query : unsigned {
    FAKE_HANDLE = 1u << 0,
    FAKE_PCI = 1u << 1,
    FAKE_NAME = 1u << 2,
    FAKE_CLOCK_GRAPHICS = 1u << 3,
    FAKE_CLOCK_SM = 1u << 4,
    FAKE_CLOCK_MEM = 1u << 5,
    FAKE_MAX_CLOCK = 1u << 6,
    FAKE_UTILIZATION = 1u << 7,
    FAKE_MEMORY = 1u << 8,
    FAKE_PCIE = 1u << 9,
    FAKE_FAN = 1u << 10,
    FAKE_TEMPERATURE = 1u << 11,
    FAKE_POWER = 1u << 12,
};

struct Fake_Nvml_Device {
    unsigned failing;
    char bus_id[16];
    char name[128];  // written whole, so a name of 128 characters has no terminating zero
    unsigned clocks[4];      // by clock type: graphics, SM, memory, video
    unsigned max_clocks[4];
    unsigned utilization_gpu, utilization_memory;
    unsigned long long memory_total, memory_free, memory_used;
    unsigned max_link_gen, max_link_width, link_gen, link_width;
    unsigned rx, tx;  // throughput counters 1 and 0
    unsigned fan, temperature, shutdown_threshold, slowdown_threshold;
    unsigned power, power_limit;
};

struct Fake_Nvml_Config {
    int init_result;
    int count_result;
    unsigned count;
    Fake_Nvml_Device devices[4];
};

struct Fake_Nvml_Calls {
    int init, shutdown, max_clock_queries[4];  // the last by clock type
};

using Fake_Nvml_Configure = void (*)(const Fake_Nvml_Config*);
using Fake_Nvml_Read_Calls = Fake_Nvml_Calls (*)();
