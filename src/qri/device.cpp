/*
 * Works out what kind of GPU a backend has reported by looking its model name up in built-in
 * tables of NVIDIA and AMD models. The power state is read first and goes into identify_gpu along
 * with a set of model lists, such as the built-in one. Some models carry the same name in
 * stationary and mobile machines, so the name alone can't settle the platform and the power state
 * decides. The findings are written into the caller's Device, whose fields also supply the final
 * log line, with the driver version turned into text. Nothing here keeps state between calls.
 */
#include <SDL.h>
#include <fmt/format.h>

#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "qri/device.h"

namespace qri {

namespace {

// The GPU models the identification knows, by vendor, in the order the lists have always had.
constexpr Gpu_Model_Entry nvidia_models[] = {
    {"desktop", "GeForce GT 945A"},
    {"desktop", "GeForce GTX 950"},
    {"desktop", "GeForce GTX 960"},
    {"desktop", "GeForce GTX 970"},
    {"desktop", "GeForce GTX 980"},
    {"desktop", "GeForce GTX 980 Ti"},
    {"desktop", "GeForce GTX TITAN X"},
    {"desktop", "GeForce GT 1010"},
    {"desktop", "GeForce GT 1030"},
    {"desktop", "GeForce GTX 1050"},
    {"desktop", "GeForce GTX 1050 Ti"},
    {"desktop", "GeForce GTX 1060"},
    {"desktop", "GeForce GTX 1070"},
    {"desktop", "GeForce GTX 1070 Ti"},
    {"desktop", "GeForce GTX 1080"},
    {"desktop", "GeForce GTX 1080 Ti"},
    {"desktop", "GeForce GTX TITAN X"},
    {"desktop", "GeForce GTX TITAN Xp"},
    {"desktop", "TITAN V"},
    {"desktop", "TITAN V CEO Edition"},
    {"desktop", "GeForce GTX 1650"},
    {"desktop", "GeForce GTX 1650 SUPER"},
    {"desktop", "GeForce GTX 1660"},
    {"desktop", "GeForce GTX 1660 SUPER"},
    {"desktop", "GeForce GTX 1660 Ti"},
    {"desktop", "GeForce RTX 2060"},
    {"desktop", "GeForce RTX 2060 SUPER"},
    {"desktop", "GeForce RTX 2070"},
    {"desktop", "GeForce RTX 2070 SUPER"},
    {"desktop", "GeForce RTX 2080"},
    {"desktop", "GeForce RTX 2080 SUPER"},
    {"desktop", "GeForce RTX 2080 Ti"},
    {"desktop", "TITAN RTX"},
    {"desktop", "GeForce RTX 3050"},
    {"desktop", "GeForce RTX 3060"},
    {"desktop", "GeForce RTX 3060 Ti"},
    {"desktop", "GeForce RTX 3070"},
    {"desktop", "GeForce RTX 3070 Ti"},
    {"desktop", "GeForce RTX 3080"},
    {"desktop", "GeForce RTX 3080 Ti"},
    {"desktop", "GeForce RTX 3090"},
    {"desktop", "GeForce RTX 3090 Ti"},
    {"desktop", "GeForce RTX 4080"},
    {"desktop", "GeForce RTX 4090"},
    {"mobile", "GeForce MX110"},
    {"mobile", "GeForce MX130"},
    {"mobile", "GeForce MX150"},
    {"mobile", "GeForce GTX 1050"},
    {"mobile", "GeForce GTX 1050 Ti"},
    {"mobile", "GeForce GTX 1060"},
    {"mobile", "GeForce GTX 1060 Max-Q"},
    {"mobile", "GeForce GTX 1070"},
    {"mobile", "GeForce GTX 1070 Max-Q"},
    {"mobile", "GeForce GTX 1080"},
    {"mobile", "GeForce GTX 1080 Max-Q"},
    {"mobile", "GeForce GTX 1650"},
    {"mobile", "GeForce GTX 1650 Max-Q"},
    {"mobile", "GeForce GTX 1650 Ti Max-Q"},
    {"mobile", "GeForce GTX 1650 Ti"},
    {"mobile", "GeForce GTX 1660"},
    {"mobile", "GeForce GTX 1660 Ti Max-Q"},
    {"mobile", "GeForce GTX 1660 Ti"},
    {"mobile", "GeForce MX230"},
    {"mobile", "GeForce MX250"},
    {"mobile", "GeForce MX330"},
    {"mobile", "GeForce MX350"},
    {"mobile", "GeForce MX450"},
    {"mobile", "GeForce MX550"},
    {"mobile", "GeForce MX570"},
    {"mobile", "GeForce RTX 2050"},
    {"mobile", "GeForce RTX 2060"},
    {"mobile", "GeForce RTX 2060 Max-Q"},
    {"mobile", "GeForce RTX 2070"},
    {"mobile", "GeForce RTX 2070 Max-Q"},
    {"mobile", "GeForce RTX 2070 SUPER"},
    {"mobile", "GeForce RTX 2070 SUPER Max-Q"},
    {"mobile", "GeForce RTX 2080"},
    {"mobile", "GeForce RTX 2080 Max-Q"},
    {"mobile", "GeForce RTX 2080 SUPER"},
    {"mobile", "GeForce RTX 2080 SUPER Max-Q"},
    {"mobile", "GeForce RTX 3050"},
    {"mobile", "GeForce RTX 3050 Ti"},
    {"mobile", "GeForce RTX 3060"},
    {"mobile", "GeForce RTX 3070"},
    {"mobile", "GeForce RTX 3080"},
    {"workstation", "Quadro 410"},
    {"workstation", "Quadro K600"},
    {"workstation", "Quadro K2000"},
    {"workstation", "Quadro K2000D"},
    {"workstation", "Quadro K4000"},
    {"workstation", "Quadro K5000"},
    {"workstation", "Quadro K6000"},
    {"workstation", "Quadro K420"},
    {"workstation", "Quadro K620"},
    {"workstation", "Quadro K1200"},
    {"workstation", "Quadro K2200"},
    {"workstation", "Quadro K4200"},
    {"workstation", "Quadro K5200"},
    {"workstation", "Quadro M2000"},
    {"workstation", "Quadro M4000"},
    {"workstation", "Quadro M5000"},
    {"workstation", "Quadro M6000"},
    {"workstation", "Quadro P400"},
    {"workstation", "Quadro P600"},
    {"workstation", "Quadro P620"},
    {"workstation", "Quadro P1000"},
    {"workstation", "Quadro P2000"},
    {"workstation", "Quadro P2200"},
    {"workstation", "Quadro P4000"},
    {"workstation", "Quadro P5000"},
    {"workstation", "Quadro P6000"},
    {"workstation", "Quadro GP100"},
    {"workstation", "Quadro GV100"},
    {"workstation", "Quadro T400"},
    {"workstation", "Quadro T600"},
    {"workstation", "Quadro T1000"},
    {"workstation", "Quadro RTX 4000"},
    {"workstation", "Quadro RTX 5000"},
    {"workstation", "Quadro RTX 6000"},
    {"workstation", "Quadro RTX 8000"},
    {"workstation", "RTX A2000"},
    {"workstation", "RTX A4000"},
    {"workstation", "RTX A5000"},
    {"workstation", "RTX A6000"},
    {"mobile workstation", "Quadro T1000"},
    {"mobile workstation", "Quadro T2000"},
    {"mobile workstation", "Quadro T2000 Max-Q"},
    {"mobile workstation", "Quadro RTX 3000"},
    {"mobile workstation", "Quadro RTX 3000 Max-Q"},
    {"mobile workstation", "Quadro RTX 4000"},
    {"mobile workstation", "Quadro RTX 4000 Max-Q"},
    {"mobile workstation", "Quadro RTX 5000"},
    {"mobile workstation", "Quadro RTX 5000 Max-Q"},
};
// The platform text must be one of the five strings identify_gpu compares against; any other text
// matches nothing and leaves the platform unset without a message. A model may stand under several
// platforms: "Radeon Pro WX 2100" is both "workstation" and "mobile workstation", and both entries
// are needed because the power state picks between them. A repeat under the same platform, like
// "Radeon RX 560", changes nothing, since the first hit has already filled the fields.
constexpr Gpu_Model_Entry amd_models[] = {
    {"desktop", "Radeon R5 430"},
    {"desktop", "Radeon R5 435"},
    {"desktop", "Radeon R7 430"},
    {"desktop", "Radeon R7 435"},
    {"desktop", "Radeon R7 450"},
    {"desktop", "Radeon RX 455"},
    {"desktop", "Radeon RX 460"},
    {"desktop", "Radeon RX 470D"},
    {"desktop", "Radeon RX 470"},
    {"desktop", "Radeon RX 480"},
    {"desktop", "Radeon 520"},
    {"desktop", "Radeon 530"},
    {"desktop", "Radeon 540"},
    {"desktop", "Radeon 550"},
    {"desktop", "Radeon 550X"},
    {"desktop", "Radeon RX 550"},
    {"desktop", "Radeon RX 550X"},
    {"desktop", "Radeon RX 560"},
    {"desktop", "Radeon RX 560"},
    {"desktop", "Radeon RX 570"},
    {"desktop", "Radeon RX 580"},
    {"desktop", "Radeon RX 590"},
    {"desktop", "Radeon RX Vega 56"},
    {"desktop", "Radeon RX Vega 64"},
    {"desktop", "Radeon RX Vega 64 Liquid"},
    {"desktop", "Radeon VII"},
    {"desktop", "Radeon RX 5300"},
    {"desktop", "Radeon RX 5300 XT"},
    {"desktop", "Radeon RX 5500"},
    {"desktop", "Radeon RX 5500 XT"},
    {"desktop", "Radeon RX 5600"},
    {"desktop", "Radeon RX 5600 XT"},
    {"desktop", "Radeon RX 5700"},
    {"desktop", "Radeon RX 5700 XT"},
    {"desktop", "Radeon RX 6400"},
    {"desktop", "Radeon RX 6500 XT"},
    {"desktop", "Radeon RX 6600"},
    {"desktop", "Radeon RX 6600 XT"},
    {"desktop", "Radeon RX 6700 XT"},
    {"desktop", "Radeon RX 6800"},
    {"desktop", "Radeon RX 6800 XT"},
    {"desktop", "Radeon RX 6900 XT"},
    {"mobile", "Radeon 610"},
    {"mobile", "Radeon 620"},
    {"mobile", "Radeon 625"},
    {"mobile", "Radeon 630"},
    {"mobile", "Radeon RX 640"},
    {"mobile", "Radeon RX 5300M"},
    {"mobile", "Radeon RX 5500M"},
    {"mobile", "Radeon RX 5600M"},
    {"mobile", "Radeon RX 5700M"},
    {"mobile", "Radeon RX 6600M"},
    {"mobile", "Radeon RX 6700M"},
    {"mobile", "Radeon RX 6800M"},
    {"workstation", "Radeon Pro WX 2100"},
    {"workstation", "Radeon Pro WX 3100"},
    {"workstation", "Radeon Pro WX 4100"},
    {"workstation", "Radeon Pro WX 5100"},
    {"workstation", "Radeon Pro WX 7100"},
    {"workstation", "Radeon Pro WX 9100"},
    {"workstation", "Radeon Pro SSG"},
    {"workstation", "Radeon Pro Duo"},
    {"workstation", "Radeon Pro V340"},
    {"workstation", "Radeon Pro V340 MxGPU"},
    {"workstation", "Radeon Vega Frontier Edition"},
    {"workstation", "Radeon Pro WX 3200"},
    {"workstation", "Radeon Pro WX 8200"},
    {"workstation", "Radeon Pro Vega II"},
    {"workstation", "Radeon Pro Vega II Duo"},
    {"mobile workstation", "Radeon Pro WX 2100"},
    {"mobile workstation", "Radeon Pro WX 3100"},
    {"mobile workstation", "Radeon Pro WX 4130"},
    {"mobile workstation", "Radeon Pro WX 4150"},
    {"mobile workstation", "Radeon Pro WX 4170"},
    {"mobile workstation", "Radeon Pro WX 7100"},
    {"mobile workstation", "Radeon Pro 450"},
    {"mobile workstation", "Radeon Pro 455"},
    {"mobile workstation", "Radeon Pro 460"},
    {"mobile workstation", "Radeon Pro 555"},
    {"mobile workstation", "Radeon Pro 555X"},
    {"mobile workstation", "Radeon Pro 560"},
    {"mobile workstation", "Radeon Pro 560X"},
    {"mobile workstation", "Radeon Pro 570"},
    {"mobile workstation", "Radeon Pro 575"},
    {"mobile workstation", "Radeon Pro 580"},
    {"mobile workstation", "Radeon Vega Pro 16"},
    {"mobile workstation", "Radeon Vega Pro 20"},
    {"mobile workstation", "Radeon Pro 5300M"},
    {"mobile workstation", "Radeon Pro 5500M"},
    {"mobile workstation", "Radeon Pro 5600M"},
    {"server", "FirePro S4000x"},
    {"server", "FirePro S7000"},
    {"server", "FirePro S7100X"},
    {"server", "FirePro S7150"},
    {"server", "FirePro S7150 x2"},
    {"server", "FirePro S9000"},
    {"server", "FirePro S9050"},
    {"server", "FirePro S9100"},
    {"server", "FirePro S9150"},
    {"server", "FirePro S9170"},
    {"server", "FirePro S9300 x2"},
    {"server", "FirePro S10000"},
    {"server", "Radeon Sky 500"},
    {"server", "Radeon Sky 700"},
    {"server", "Radeon Sky 900"},
    {"server", "Radeon Instinct MI6"},
    {"server", "Radeon Instinct MI8"},
    {"server", "Radeon Instinct MI25"},
    {"server", "Radeon Instinct MI50"},
    {"server", "Radeon Instinct MI60"},
    {"server", "Radeon Instinct MI100"},
    {"server", "Radeon Instinct MI210"},
    {"server", "Radeon Instinct MI250"},
    {"server", "Radeon Instinct MI250X"},
};

// Indexed by the numeric value of Device_Vendor, so the order here must follow that enum and a new
// vendor needs its row at the matching position. An empty row means no model can match: an INTEL
// or APPLE device keeps whatever platform it came with, and if that is UNKNOWN, identify_gpu
// reports it as undetermined.
constexpr std::span<const Gpu_Model_Entry> builtin_lists[] = {
    {},             // UNKNOWN
    nvidia_models,  // NVIDIA
    amd_models,     // AMD
    {},             // INTEL
    {},             // APPLE
};

}  // namespace

// An absent driver and one with length 0 both give the empty string, so the result can't tell them
// apart. Digits 535, 129, 3 with length 3 give "535.129.3".
std::string driver_as_string(const std::optional<Driver>& driver) {
    std::string out;
    if (!driver) return out;
    // The length is clamped to the four elements of `digits`, so a bad count can't read outside
    // the array: -1 prints nothing, 7 prints four numbers.
    i64 n = driver->length < 0 ? 0 : (driver->length > 4 ? 4 : driver->length);
    for (i64 i = 0; i < n; ++i) {
        // The dot goes before every number but the first, which leaves no trailing dot to strip.
        if (i) out += '.';
        out += std::to_string(driver->digits[i]);
    }
    return out;
}

// Translates SDL's answer into the module's own enum, so that identify_gpu takes a plain value and
// can be called with any power state without asking SDL. The two null arguments decline the
// remaining seconds and the percentage, which are not used.
Power_State read_power_state() {
    switch (SDL_GetPowerInfo(nullptr, nullptr)) {
    case SDL_POWERSTATE_ON_BATTERY: return Power_State::ON_BATTERY;
    case SDL_POWERSTATE_NO_BATTERY: return Power_State::NO_BATTERY;
    case SDL_POWERSTATE_CHARGING: return Power_State::CHARGING;
    case SDL_POWERSTATE_CHARGED: return Power_State::CHARGED;
    // Takes in SDL_POWERSTATE_UNKNOWN and any value not named above. identify_gpu then treats the
    // machine as mobile, because it doesn't see NO_BATTERY.
    default: return Power_State::UNKNOWN;
    }
}

// The returned span and the lists inside it view tables with static storage, so callers may keep
// them for the life of the program.
std::span<const std::span<const Gpu_Model_Entry>> gpu_model_lists() { return builtin_lists; }

// Fills in the device in place and keeps a platform that is already known. The class must be set
// from the vendor before the list is walked, because the AMD step tests whether it is still
// UNKNOWN. When a malformed entry makes this return false, class and platform may already have
// been changed, and none of the messages at the end have been logged.
bool identify_gpu(Device* device, const API& api, Power_State power,
                  std::span<const std::span<const Gpu_Model_Entry>> lists) {
    // 1. Class from the vendor.
    if (device->vendor == Device_Vendor::INTEL) device->class_ = Device_Class::INTEGRATED;
    // Like the INTEL line, this overwrites a class set earlier. AMD waits for the list below, and
    // APPLE or UNKNOWN keep the class they came with.
    if (device->vendor == Device_Vendor::NVIDIA) device->class_ = Device_Class::DISCRETE;

    // 3. Platform (and for AMD the class) from the vendor's list; every entry is checked.
    auto vendor = static_cast<usize>(device->vendor);
    // The vendor number is the index into `lists`, so the size test lets a caller pass fewer lists
    // than there are vendors, or none. A skipped lookup is no failure: the platform merely stays
    // as it was.
    if (device->vendor != Device_Vendor::UNKNOWN && !device->model.empty() && vendor < lists.size()) {
        // Only NO_BATTERY counts as stationary; a charging or full battery still means a portable
        // machine, and UNKNOWN falls on the mobile side too. "GeForce GTX 1060" becomes DESKTOP
        // with NO_BATTERY and MOBILE with CHARGING. "GeForce RTX 4090", listed as "desktop" alone,
        // gets no platform unless the state is NO_BATTERY.
        bool stationary = power == Power_State::NO_BATTERY;
        for (const Gpu_Model_Entry& entry : lists[vendor]) {
            // Must come before the comparison, since comparing a std::string with a null pointer
            // is undefined. The loop has no early exit on a match, so a null in the vendor's list
            // is found even when it sits behind the matching entry.
            if (!entry.platform || !entry.model) return false;
            // The whole name has to match, case included: "GeForce GTX 1060" does not select the
            // "GeForce GTX 1060 Max-Q" entry.
            if (device->model != entry.model) continue;
            // The first entry that fits the power state wins. An entry of the other form sets
            // nothing, which leaves the field UNKNOWN for a later entry of the same model.
            if (device->platform == Device_Platform::UNKNOWN) {
                std::string_view platform = entry.platform;
                if (stationary) {
                    if (platform == "desktop") device->platform = Device_Platform::DESKTOP;
                    if (platform == "workstation") device->platform = Device_Platform::WORKSTATION;
                    if (platform == "server") device->platform = Device_Platform::SERVER;
                } else {
                    if (platform == "mobile") device->platform = Device_Platform::MOBILE;
                    if (platform == "mobile workstation") device->platform = Device_Platform::MOBILE_WORKSTATION;
                }
            }
            // Uses the platform as it stands after this entry, so it has to follow the block
            // above. With "Radeon Pro WX 7100" and CHARGED, the "workstation" entry leaves
            // platform and class UNKNOWN; the later "mobile workstation" entry then sets
            // MOBILE_WORKSTATION and with it INTEGRATED. With NO_BATTERY the first entry already
            // gives WORKSTATION and DISCRETE, and the second changes nothing.
            if (device->class_ == Device_Class::UNKNOWN && device->vendor == Device_Vendor::AMD) {
                switch (device->platform) {
                case Device_Platform::MOBILE:
                case Device_Platform::MOBILE_WORKSTATION: device->class_ = Device_Class::INTEGRATED; break;
                case Device_Platform::WORKSTATION:
                case Device_Platform::SERVER: device->class_ = Device_Class::DISCRETE; break;
                // DESKTOP and UNKNOWN leave the class untouched; for UNKNOWN a later entry may
                // still decide it.
                default: break;
                }
            }
        }
    }

    // 4. What stays undetermined.
    if (device->vendor == Device_Vendor::UNKNOWN) core::log_error({"Could not determine GPU vendor"});
    // Each gap gets its own message, and none of them makes the call fail: a device with nothing
    // determined still returns true.
    if (device->model.empty()) core::log_error({"Could not determine GPU model"});
    if (device->platform == Device_Platform::UNKNOWN) core::log_error({"Could not determine GPU platform"});
    if (!device->driver) core::log_error({"Could not determine GPU driver"});

    // 5. Log what renders.
    core::log_info({"Rendering using [{}] [{}.{}] on [{}] [{}] [{}] [{}] driver [{}]"}, api.name, api.version.major,
                   api.version.minor, device->class_, device->platform, device->vendor, device->model,
                   driver_as_string(device->driver));
    return true;
}

}  // namespace qri
