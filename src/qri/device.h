#pragma once
// What a backend reports about the GPU and the graphics API.
#include <optional>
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
};

struct API_Version {
    u64 major = 0;
    u64 minor = 0;
};

struct API {
    std::string name;
    API_Version version;
};

}  // namespace qri
