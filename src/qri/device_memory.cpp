// What the GPU can still give to new textures: system memory and address space for a renderer on the CPU,
// the device information's free memory for a GPU that reports it.
#include "qri/device_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "qri/context.h"

namespace qri {

namespace {

// The kB figure of the line "<key> <spaces> <number> kB" in a /proc text.
std::optional<u64> kilobyte_line(std::string_view text, std::string_view key) {
    // Only the first line that starts with the key counts: if its figure is malformed the result
    // is nothing, and later lines are not tried.
    usize at = 0;
    while (at < text.size()) {
        usize end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps past the newline; for a last line without one this lands beyond the text and ends
        // the loop.
        at = end + 1;
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        u64 value = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc() || rest == line.data()) return std::nullopt;
        const std::string_view unit(rest, usize(line.data() + line.size() - rest));
        // The rest must be exactly " kB", so another unit or trailing text is refused rather than
        // scaled wrongly.
        if (unit != " kB") return std::nullopt;
        // Refuses a figure whose product would wrap. A normal one, such as 2048 kB, becomes
        // 2097152 bytes.
        if (value > UINT64_MAX / 1024) return std::nullopt;
        return value * 1024;
    }
    return std::nullopt;
}

// A whole small file of /proc; empty when it cannot be read.
std::string proc_text(const char* path) {
    std::string text;
    if (std::FILE* f = std::fopen(path, "r")) {
        char buffer[4096];
        // Reads until nothing more comes, as /proc files do not report a usable size in advance.
        usize n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

std::optional<u64> meminfo_available_bytes(std::string_view meminfo) { return kilobyte_line(meminfo, "MemAvailable:"); }

std::optional<u64> status_mapped_bytes(std::string_view status) { return kilobyte_line(status, "VmSize:"); }

Device_Memory cpu_renderer_memory(std::optional<u64> mem_available, std::optional<u64> address_space_limit,
                                  std::optional<u64> mapped) {
    Device_Memory m;
    if (mem_available) m = {Memory_Source::SYSTEM, *mem_available};
    if (address_space_limit && mapped) {
        // Clamped at 0, since the unsigned difference would wrap to a huge value when more is
        // mapped than the limit allows.
        const u64 room = *address_space_limit > *mapped ? *address_space_limit - *mapped : 0;
        // With 8 GiB available, a 4 GiB limit and 1 GiB mapped, the room of 3 GiB wins as
        // ADDRESS_SPACE. On a tie SYSTEM stays.
        if (m.source == Memory_Source::UNKNOWN || room < m.available) m = {Memory_Source::ADDRESS_SPACE, room};
    }
    return m;
}

std::optional<u64> address_space_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return u64(limit.rlim_cur);
}

Device_Memory device_memory(Context* ctx) {
    if (!ctx) return {};
    // This branch always returns, so a renderer on the CPU never reports the free memory of a GPU
    // that the backend happens to see.
    if (ctx->device.system_memory) {
        return cpu_renderer_memory(meminfo_available_bytes(proc_text("/proc/meminfo")), address_space_limit(),
                                   status_mapped_bytes(proc_text("/proc/self/status")));
    }
    if (ctx->device_info_ctx.backend) {
        const Device_Memory_Info memory = device_info_read(&ctx->device_info_ctx).dynamic_info.memory;
        // Before the first poll is published the flag is clear and the answer is UNKNOWN. A
        // negative figure is refused because the cast would make it enormous.
        if ((memory.flags & flag_bit(MEMORY_FREE)) && memory.free >= 0) return {Memory_Source::DEVICE, u64(memory.free)};
    }
    return {};
}

u64 texture_bytes_awaiting_release(Context* ctx) {
    if (!ctx) return 0;
    u64 bytes = 0;
    // execute releases these textures and clears the list under the same mutex, so the pointers
    // stay valid during the sum.
    ctx->mutex.lock();
    for (const Resource& r : ctx->destroyed)
        if (r.tag == Resource_Tag::TEXTURE && r.handle) bytes += static_cast<const Texture*>(r.handle)->total_bytes;
    ctx->mutex.unlock();
    return bytes;
}

}  // namespace qri
