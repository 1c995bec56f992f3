#pragma once
// The "nvml" device-information backend: the NVIDIA management library, loaded at run time through
// the dynamic loader. This is the small part of its C interface that the backend calls, written from
// what the backend needs: every call returns 0 on success, devices are opaque handles, and results
// come back through out-parameters.
#include <string>
#include <string_view>

#include "core/types.h"

namespace qri {

namespace nvml {

using Return = int;  // 0: success
using Device = void*;

enum Clock_Type : int { CLOCK_GRAPHICS = 0, CLOCK_SM = 1, CLOCK_MEM = 2, CLOCK_VIDEO = 3 };
enum Temperature_Threshold : int { THRESHOLD_SHUTDOWN = 0, THRESHOLD_SLOWDOWN = 1 };
enum Temperature_Sensor : int { SENSOR_GPU = 0 };
enum Pcie_Counter : int { PCIE_TX_BYTES = 0, PCIE_RX_BYTES = 1 };

// The PCI information record begins with the bus identifier as text; the backend reads nothing else
// and hands the library a zeroed record larger than the library writes.
constexpr usize PCI_BUS_ID_LENGTH = 16;
constexpr usize PCI_INFO_RECORD_SIZE = 256;
constexpr usize DEVICE_NAME_LENGTH = 128;

struct Utilization {
    unsigned gpu;
    unsigned memory;
};

struct Memory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};

}  // namespace nvml

// The library the backend loads: "libnvidia-ml.so" unless changed (tests load a library of their
// own). Set it before the backend starts.
void set_nvml_library(std::string_view path);
std::string nvml_library();

}  // namespace qri
