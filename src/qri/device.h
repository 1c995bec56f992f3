#pragma once
// What a backend reports about the GPU and the graphics API.
#include <optional>
#include <span>
#include <string>

#include "core/type_info.h"
#include "core/types.h"

namespace qri {

enum class Device_Vendor : u8 { UNKNOWN = 0, NVIDIA = 1, AMD = 2, INTEL = 3, APPLE = 4 };
CORE_ENUM(Device_Vendor, UNKNOWN, NVIDIA, AMD, INTEL, APPLE);
enum class Device_Class : u64 { UNKNOWN = 0, INTEGRATED = 1, DISCRETE = 2 };
CORE_ENUM(Device_Class, UNKNOWN, INTEGRATED, DISCRETE);
enum class Device_Platform : u8 {
    UNKNOWN = 0,
    DESKTOP = 1,
    WORKSTATION = 2,
    MOBILE = 3,
    MOBILE_WORKSTATION = 4,
    SERVER = 5,
};
CORE_ENUM(Device_Platform, UNKNOWN, DESKTOP, WORKSTATION, MOBILE, MOBILE_WORKSTATION, SERVER);

struct Driver {
    u64 digits[4] = {};
    i64 length = 0;  // digits in use
};

struct Device {
    Device_Vendor vendor = Device_Vendor::UNKNOWN;
    std::string model;
    Device_Class class_ = Device_Class::UNKNOWN;
    Device_Platform platform = Device_Platform::UNKNOWN;
    std::optional<Driver> driver;
    // The GPU is a renderer on the CPU (Mesa's llvmpipe or softpipe): textures live in the process's own
    // memory, so what it can hold is the system's available memory and the process's address space.
    bool system_memory = false;
};

struct API_Version {
    u64 major = 0;
    u64 minor = 0;
};

struct API {
    std::string name;
    API_Version version;
};

// The first `length` digits joined by "."; empty without a driver.
std::string driver_as_string(const std::optional<Driver>& driver);

// ---- GPU identification ---------------------------------------------------------------------------

// The machine's power state, as SDL reports it.
enum class Power_State : u8 { UNKNOWN, ON_BATTERY, NO_BATTERY, CHARGING, CHARGED };

// Reads the power state once through SDL.
Power_State read_power_state();

// One entry of a GPU model list. The lists are held in the program as tables rather than text; a
// null `platform` or `model` stands for an entry whose value there is not a string, which makes the
// list malformed.
struct Gpu_Model_Entry {
    const char* platform;  // "desktop", "workstation", "server", "mobile" or "mobile workstation"
    const char* model;
};

// The built-in lists, one per Device_Vendor (UNKNOWN, NVIDIA, AMD, INTEL, APPLE), entries in order.
std::span<const std::span<const Gpu_Model_Entry>> gpu_model_lists();

// Completes the device: the class from the vendor (INTEL integrated, NVIDIA discrete), the platform
// from the vendor's list (every entry whose model equals the device's exactly, the power state
// choosing between stationary and mobile forms; for AMD also the class), then reports at Error what
// stays undetermined and logs at Info the line that names the API, the GPU and its driver. False only
// for a malformed list.
bool identify_gpu(Device* device, const API& api, Power_State power,
                  std::span<const std::span<const Gpu_Model_Entry>> lists);

}  // namespace qri
