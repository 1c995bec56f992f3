// The stb image reader run twice over the input, first with the stack below this driver's frame and
// every block stb allocates filled with 0xA5, then with both filled with 0x5A. A decode that reads
// memory it never set (a palette array on stb's stack, planes or coefficients on its heap) gives
// results that depend on those bytes; the driver stops (a crash for libFuzzer) when the two reads
// differ: one refused and the other not, or layers of another count, name, format, size or content.
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "fuzz_support.h"
#include "qam/formats_internal.h"
#include "qam/image.h"

namespace {

// The request flags the image import reads with: GPU-ready layers.
constexpr u64 READ_FLAGS = 2;
// The bytes the stack and stb's fresh memory are filled with before the first read and the second.
constexpr u8 FILLS[2] = {0xA5, 0x5A};

// Writes `byte` over 256 KiB of the stack below the caller's frame, where the frames of a call made
// next will lie.
[[gnu::noinline]] void fill_stack(u8 byte) {
    u8 area[256 * 1024];
    std::memset(area, byte, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // the bytes are written, though nothing reads them
}

// The image read from the bytes after the stack and stb's fresh memory were filled with `fill`; null
// when the reader refused them.
[[gnu::noinline]] qam::Image* read_after(std::span<const u8> bytes, u8 fill) {
    qio::Stream* stream = fuzz::open_bytes(bytes);
    if (!stream) __builtin_trap();  // the memory mount always takes the input
    qam::stb_fill_fresh_memory(fill);
    fill_stack(fill);
    qam::Read_Result r = qam::image_read_stb(nullptr, stream, READ_FLAGS);
    qio::stream_close(stream);
    core::free_all_temp();
    auto* image = static_cast<qam::Image*>(r.data);
    if (r.ok != (image != nullptr)) __builtin_trap();
    return image;
}

void describe(u8 fill, const qam::Image* image) {
    if (!image) {
        std::fprintf(stderr, "  after 0x%02X: refused\n", fill);
        return;
    }
    std::fprintf(stderr, "  after 0x%02X: %zu layers\n", fill, image->layers.size());
    for (const qam::Image_Layer* l : image->layers)
        std::fprintf(stderr, "    \"%s\" format %d, %u x %u, %zu bytes\n", l->name.c_str(), int(l->format),
                     l->size.width, l->size.height, l->data.size());
}

// Whether the two layers differ; with `report`, how (on stderr).
bool layers_differ(usize index, const qam::Image_Layer& a, const qam::Image_Layer& b, bool report) {
    if (a.name != b.name || a.format != b.format || a.size.width != b.size.width || a.size.height != b.size.height ||
        a.data.size() != b.data.size() || a.metadata != b.metadata) {
        if (report) std::fprintf(stderr, "  layer %zu differs in its name, format, size or metadata\n", index);
        return true;
    }
    for (usize i = 0; i < a.data.size(); i++) {
        if (a.data[i] == b.data[i]) continue;
        if (report) {
            usize count = 0;
            for (usize j = i; j < a.data.size(); j++) count += a.data[j] != b.data[j];
            std::fprintf(stderr, "  layer %zu: %zu of %zu bytes differ, the first at %zu (0x%02x, then 0x%02x)\n",
                         index, count, a.data.size(), i, a.data[i], b.data[i]);
        }
        return true;
    }
    return false;
}

bool images_differ(const qam::Image* a, const qam::Image* b, bool report) {
    if (!a || !b) return a != b;
    if (a->layers.size() != b->layers.size()) return true;
    bool differ = false;
    for (usize i = 0; i < a->layers.size(); i++)
        differ = layers_differ(i, *a->layers[i], *b->layers[i], report) || differ;
    return differ;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const std::span<const u8> bytes(data, size);
    qam::Image* first = read_after(bytes, FILLS[0]);
    qam::Image* second = read_after(bytes, FILLS[1]);
    if (images_differ(first, second, false)) {
        std::fprintf(stderr, "the stb reader's result depends on memory it never set (%zu-byte input):\n", size);
        describe(FILLS[0], first);
        describe(FILLS[1], second);
        images_differ(first, second, true);
        __builtin_trap();
    }
    qam::image_free(first);
    qam::image_free(second);
    return 0;
}
