// What the device can give to new textures: the /proc figures read, the smaller of system memory and the
// address space left, the device information's free memory for a GPU, nothing for a device that tells
// nothing; and the bytes of textures queued for destruction.
#include <gtest/gtest.h>
#include <unistd.h>

#include "frame_fixtures.h"
#include "qri/device_memory.h"
#include "qri/texture.h"

namespace {

using namespace qri;

constexpr u64 KIB = 1024;

TEST(Device_Memory, ProcFiguresAreReadInBytesOnlyFromTheirWholeLines) {
    struct Case {
        const char* text;
        std::optional<u64> available, mapped;
    };
    const Case cases[] = {
        {"MemTotal:       24364508 kB\nMemFree:         1234 kB\nMemAvailable:   17984512 kB\n", 17984512 * KIB, {}},
        {"Name:\trelvyn\nVmPeak:\t 9000 kB\nVmSize:\t  123456 kB\nVmRSS:\t 77 kB\n", {}, 123456 * KIB},
        {"MemAvailable: 0 kB", 0, {}},
        {"MemAvailable:   12 MB\n", {}, {}},          // another unit
        {"MemAvailable:\n", {}, {}},                  // no number
        {"XMemAvailable: 5 kB\nVmSizeX: 5 kB\n", {}, {}},  // another key
        {"MemAvailable: 99999999999999999999 kB\n", {}, {}},  // beyond 64 bits
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meminfo_available_bytes(c.text), c.available) << c.text;
        EXPECT_EQ(status_mapped_bytes(c.text), c.mapped) << c.text;
    }
}

TEST(Device_Memory, ACpuRendererHasTheSmallerOfSystemMemoryAndTheAddressSpaceLeft) {
    struct Case {
        std::optional<u64> available, limit, mapped;
        Memory_Source source;
        u64 bytes;
    };
    const Case cases[] = {
        {18000, {}, 3000, Memory_Source::SYSTEM, 18000},          // no limit
        {18000, 13000, 3000, Memory_Source::ADDRESS_SPACE, 10000},  // prlimit --as below what is free
        {5000, 13000, 3000, Memory_Source::SYSTEM, 5000},
        {18000, 2000, 3000, Memory_Source::ADDRESS_SPACE, 0},     // more mapped than the limit
        {{}, 13000, 3000, Memory_Source::ADDRESS_SPACE, 10000},   // no /proc/meminfo
        {18000, 13000, {}, Memory_Source::SYSTEM, 18000},         // the mapped size unknown
        {{}, {}, {}, Memory_Source::UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        const Device_Memory m = cpu_renderer_memory(c.available, c.limit, c.mapped);
        EXPECT_EQ(m.source, c.source);
        EXPECT_EQ(m.available, c.bytes);
    }
}

TEST(Device_Memory, ADeviceTellsItsFreeMemoryOnlyThroughItsInformationOrAsACpuRenderer) {
    qri_test::Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    // The null backend's device keeps textures in no system memory, and the "null" information reads nothing.
    EXPECT_EQ(device_memory(ctx).source, Memory_Source::UNKNOWN);

    // A GPU whose information reports its free memory.
    Device_Info info;
    info.dynamic_info.memory.free = 3 * KIB * KIB * KIB;
    info.dynamic_info.memory.flags = flag_bit(MEMORY_FREE);
    ctx->device_info_ctx.pending_event.mutex.lock();
    ctx->device_info_ctx.info = info;
    ctx->device_info_ctx.pending_event.mutex.unlock();
    Device_Memory m = device_memory(ctx);
    EXPECT_EQ(m.source, Memory_Source::DEVICE);
    EXPECT_EQ(m.available, 3 * KIB * KIB * KIB);

    // A renderer on the CPU: this process and machine; never more than the machine has.
    ctx->device.system_memory = true;
    m = device_memory(ctx);
    EXPECT_TRUE(m.source == Memory_Source::SYSTEM || m.source == Memory_Source::ADDRESS_SPACE);
    EXPECT_GT(m.available, 0u);
    EXPECT_LE(m.available, u64(sysconf(_SC_PHYS_PAGES)) * u64(sysconf(_SC_PAGESIZE)));
}

TEST(Device_Memory, TexturesQueuedForDestructionAreGivenBackByTheNextExecution) {
    qri_test::Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Texture* a = create_texture(ctx, 64, 64, Texture_Format::RGBA_F32, Texture_Usage::STATIC, 1, "a");
    Texture* b = create_texture(ctx, 32, 32, Texture_Format::R_F16, Texture_Usage::STATIC, 6, "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(texture_bytes_awaiting_release(ctx), 0u);
    destroy_texture(a);
    destroy_texture(b);
    EXPECT_EQ(texture_bytes_awaiting_release(ctx), 64u * 64 * 16 + texture_storage_bytes(32, 32, Texture_Format::R_F16, 6));
    execute(ctx);
    EXPECT_EQ(texture_bytes_awaiting_release(ctx), 0u);
}

}  // namespace
