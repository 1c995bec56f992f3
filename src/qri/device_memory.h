#pragma once
// How much memory the GPU can still give to new textures, as far as the system tells it: for a renderer
// on the CPU the system's available memory and the process's address space left under its limit; for a
// GPU whose device-information backend reads its memory, the free memory it reports; otherwise unknown.
// Also the texture bytes already queued for destruction, which the next frame execution gives back.
#include <optional>
#include <string_view>

#include "core/types.h"

namespace qri {

struct Context;

enum class Memory_Source : u8 {
    UNKNOWN = 0,        // nothing tells what is left: no estimate can be refused
    SYSTEM = 1,         // MemAvailable of /proc/meminfo
    ADDRESS_SPACE = 2,  // the address-space limit (RLIMIT_AS) minus what the process maps
    DEVICE = 3,         // the free memory the device-information backend reports
};

struct Device_Memory {
    Memory_Source source = Memory_Source::UNKNOWN;
    u64 available = 0;  // bytes; 0 when the source is UNKNOWN
};

// "MemAvailable:" of a /proc/meminfo text in bytes; nothing when the line is missing or unreadable.
std::optional<u64> meminfo_available_bytes(std::string_view meminfo);
// "VmSize:" of a /proc/<pid>/status text in bytes; nothing when missing or unreadable.
std::optional<u64> status_mapped_bytes(std::string_view status);

// The memory of a renderer on the CPU: the smaller of the system's available memory and the room left in
// the address space (the limit minus what is mapped, 0 when more is mapped than the limit), each only
// where known; nothing known gives UNKNOWN.
Device_Memory cpu_renderer_memory(std::optional<u64> mem_available, std::optional<u64> address_space_limit,
                                  std::optional<u64> mapped);

// The process's soft address-space limit in bytes; nothing when there is none.
std::optional<u64> address_space_limit();

// What the context's device can give now: `cpu_renderer_memory` of this process and system when the
// device keeps its textures in system memory, else the device information's free memory when the
// backend reads it, else UNKNOWN.
Device_Memory device_memory(Context* ctx);

// The bytes of the textures queued for destruction (the next `execute` releases them). Takes the mutex.
u64 texture_bytes_awaiting_release(Context* ctx);

}  // namespace qri
