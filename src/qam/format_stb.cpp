// PNG, JPG, HDR, BMP and TGA through stb_image and stb_image_write. This file holds the one copy of
// both libraries in the program: stb_image from third_party/stb (Debian's 2.27 with the corrections
// its README.md lists; the qam library's include path finds it before the system's), stb_image_write
// from the system. Only the five formats the asset system offers are compiled in, and the libraries'
// run-time settings (vertical flipping, TGA run-length encoding) stay at their defaults, so concurrent
// readers and writers never interfere.
#include <bit>
#include <climits>

#include "qam/formats_internal.h"
#include "qio/qio.h"

#ifdef RELVYN_STB_FILL_FRESH_MEMORY
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// The fuzz build's allocation procedures for stb_image: each block starts filled with the byte
// stb_fill_fresh_memory set last (as malloc left it before the first call), and so does the part a
// reallocation adds. The fuzz build runs under the address sanitizer, whose malloc_usable_size is the
// size asked for, so the blocks stay the allocator's own and its checks at both ends stay whole.
namespace qam {
namespace {

std::atomic<int> fresh_fill{-1};  // the byte, or -1 for none

void fill_fresh(void* from, usize count) {
    const int byte = fresh_fill.load(std::memory_order_relaxed);
    if (byte >= 0) std::memset(from, byte, count);
}

void* stb_allocate(usize size) {
    void* block = std::malloc(size);
    if (block) fill_fresh(block, size);
    return block;
}

void* stb_reallocate(void* block, usize size) {
    const usize old_size = block ? malloc_usable_size(block) : 0;
    auto* grown = static_cast<u8*>(std::realloc(block, size));
    if (grown && size > old_size) fill_fresh(grown + old_size, size - old_size);
    return grown;
}

}  // namespace

void stb_fill_fresh_memory(u8 byte) { fresh_fill.store(byte, std::memory_order_relaxed); }

}  // namespace qam

#define STBI_MALLOC(size) qam::stb_allocate(size)
#define STBI_REALLOC(block, size) qam::stb_reallocate(block, size)
#define STBI_FREE(block) std::free(block)
#endif

// The writers' working memory: from the write's scratch arena (formats_internal.h).
#define STBIW_MALLOC(size) qam::scratch_allocate(size)
#define STBIW_REALLOC_SIZED(block, old_size, size) qam::scratch_reallocate(block, old_size, size)
#define STBIW_FREE(block) qam::scratch_free(block)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_HDR
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qam {

namespace {

using C = Image_Component;

constexpr u64 FLAG_GPU = 2;
constexpr u64 FLAG_TRANSFORM = 16;

// How stb decodes a file: 8 bits per sample, 16 bits per sample (16-bit PNG) or floats (Radiance).
enum class Samples : u8 { BYTES, SHORTS, FLOATS };

Image_Format format_for(int channels, Samples samples) {
    static constexpr Image_Format bytes[4] = {Image_Format::R_UNORM8, Image_Format::RG_UNORM8, Image_Format::SRGB,
                                              Image_Format::SRGBA};
    static constexpr Image_Format shorts[4] = {Image_Format::R_UNORM16, Image_Format::RG_UNORM16,
                                               Image_Format::RGB_UNORM16, Image_Format::RGBA_UNORM16};
    static constexpr Image_Format singles[4] = {Image_Format::R_F32, Image_Format::RG_F32, Image_Format::RGB_F32,
                                                Image_Format::RGBA_F32};
    switch (samples) {
    case Samples::SHORTS: return shorts[channels - 1];
    case Samples::FLOATS: return singles[channels - 1];
    default: return bytes[channels - 1];
    }
}

i64 sample_bytes(Samples samples) { return samples == Samples::FLOATS ? 4 : samples == Samples::SHORTS ? 2 : 1; }

// Whether any of `count` pixels of `channels` bytes has the colour `rgb` in its first three.
bool holds_colour(const u8* pixels, i64 count, int channels, const u8 rgb[3]) {
    for (i64 i = 0; i < count; i++, pixels += channels)
        if (pixels[0] == rgb[0] && pixels[1] == rgb[1] && pixels[2] == rgb[2]) return true;
    return false;
}

enum class Encoder : u8 { BMP, JPG, TGA };

bool write_unorm8(qio::Stream* dst, void* data, u64 flags, Encoder encoder) {
    Image_Layer* layer = image_first_layer(static_cast<Image*>(data));
    if (!layer) return false;
    if (format_info(layer->format).component != C::UNORM8 && !image_layer_to_unorm8(layer)) return false;

    int w = static_cast<int>(layer->size.width);
    int h = static_cast<int>(layer->size.height);
    int channels = static_cast<int>(format_info(layer->format).channels);
    Stb_Write_Context out{core::context(), true, dst};
    const Scratch_Arena scratch;
    int written = 0;
    switch (encoder) {
    case Encoder::BMP: written = stbi_write_bmp_to_func(stb_write_callback, &out, w, h, channels, layer->data.data()); break;
    case Encoder::TGA: written = stbi_write_tga_to_func(stb_write_callback, &out, w, h, channels, layer->data.data()); break;
    case Encoder::JPG: {
        // The flags word is the quality, compared as an unsigned number.
        u64 quality = flags < 75 ? 75 : flags > 100 ? 100 : flags;
        written = stbi_write_jpg_to_func(stb_write_callback, &out, w, h, channels, layer->data.data(),
                                         static_cast<int>(quality));
        break;
    }
    }
    return written != 0 && out.ok;
}

}  // namespace

void stb_write_callback(void* context, void* bytes, int count) {
    auto* out = static_cast<Stb_Write_Context*>(context);
    u64 n = count < 0 ? 0 : static_cast<u64>(count);
    if (!out->stream->good) {
        out->ok = false;
        return;
    }
    core::Context saved = core::context();
    core::context() = out->context;
    if (!qio::stream_write_full(out->stream, bytes, n)) out->ok = false;
    core::context() = saved;
}

Read_Result image_read_stb(Context* ctx, qio::Stream* stream, u64 flags) {
    core::Allocator allocator = core::context().allocator;
    auto [bytes, ok] = qio::stream_read_all(stream, allocator);
    if (!ok) return {};
    // stb takes the length as an int; a file it cannot be given whole is not decoded at all.
    if (bytes.size() > static_cast<u64>(INT_MAX)) {
        core::mem_free(bytes.data(), allocator);
        return {};
    }
    const Stb_Input input = stb_input_check(bytes, allocator);
    // The copy adds a header and a palette of at most 1 KiB to the file; stb takes its length as an int.
    const bool decode = input.verdict == Stb_Verdict::DECODE && input.copy.size() <= static_cast<u64>(INT_MAX);
    Image* image = decode ? image_new("") : nullptr;
    if (!image) {
        if (!input.copy.empty()) core::mem_free(input.copy.data(), allocator);
        core::mem_free(bytes.data(), allocator);
        Read_Result refused;
        refused.unsupported = input.verdict == Stb_Verdict::NOT_READ;
        return refused;
    }

    // stb decodes the copy when there is one; the file's bytes are not needed beside it.
    if (!input.copy.empty()) {
        core::mem_free(bytes.data(), allocator);
        bytes = input.copy;
    }
    const std::span<const u8> decoded_file = bytes;
    const auto* file = decoded_file.data();
    int length = static_cast<int>(decoded_file.size());
    int w = 0, h = 0, channels = 0;
    // A 16-bit PNG keeps its 16 bits per sample (heightmaps would lose their low byte otherwise).
    Samples samples = stbi_is_hdr_from_memory(file, length) ? Samples::FLOATS
                      : stbi_is_16_bit_from_memory(file, length) ? Samples::SHORTS
                                                                 : Samples::BYTES;
    void* pixels = nullptr;
    switch (samples) {
    case Samples::FLOATS: pixels = stbi_loadf_from_memory(file, length, &w, &h, &channels, 0); break;
    case Samples::SHORTS: pixels = stbi_load_16_from_memory(file, length, &w, &h, &channels, 0); break;
    case Samples::BYTES: pixels = stbi_load_from_memory(file, length, &w, &h, &channels, 0); break;
    }
    // A picture of no pixels is no picture: stb answers a side of 0 in some kinds with an empty buffer.
    bool good = pixels != nullptr && channels >= 1 && channels <= 4 && w > 0 && h > 0;
    // A pixel of the colour a PNG's palette was padded with indexes past the file's palette.
    if (good && input.palette_padded)
        good = samples == Samples::BYTES && channels >= 3 &&
               !holds_colour(static_cast<const u8*>(pixels), static_cast<i64>(w) * h, channels, input.padding);
    if (good) {
        // stb refuses images whose pixels would need more than INT_MAX bytes, so this cannot wrap.
        i64 count = static_cast<i64>(w) * h * channels * sample_bytes(samples);
        if (count < 0) count = 0;
        if constexpr (std::endian::native == std::endian::big) {
            // stb gives 16-bit samples in the machine's order; layers hold them low byte first.
            if (samples == Samples::SHORTS) {
                auto* p = static_cast<u8*>(pixels);
                for (i64 i = 0; i + 1 < count; i += 2) std::swap(p[i], p[i + 1]);
            }
        }
        std::span<const u8> decoded(static_cast<const u8*>(pixels), static_cast<usize>(count));
        Image_Size size{static_cast<u32>(w), static_cast<u32>(h)};
        Image_Layer* layer =
            image_add_layer(image, "main", format_for(channels, samples), size, decoded, Layer_Data_Mode::COPY);
        good = layer != nullptr;
        // Integer samples of these files are sRGB-encoded whatever their depth and channels: an 8-bit colour
        // layer says so by its format (`SRGB`, `SRGBA`); 16-bit colour and grey of either depth (a grey
        // PNG, JPG or TGA is its colour twin with one channel) only by the mark. Float samples are linear.
        if (layer && samples != Samples::FLOATS) layer->srgb_encoded = true;
    }
    if (pixels) stbi_image_free(pixels);

    if (good && (flags & FLAG_GPU)) good = image_layer_to_gpu(image);
    if (good && (flags & FLAG_TRANSFORM)) good = image_layer_transform(image, ctx ? ctx->qts_ctx : nullptr);
    core::mem_free(bytes.data(), allocator);
    if (!good) {
        image_free(image);
        return {};
    }
    return {image, true};
}

bool image_write_bmp(Context*, qio::Stream* dst, void* image, u64 flags) {
    return write_unorm8(dst, image, flags, Encoder::BMP);
}

bool image_write_jpg(Context*, qio::Stream* dst, void* image, u64 flags) {
    return write_unorm8(dst, image, flags, Encoder::JPG);
}

bool image_write_tga(Context*, qio::Stream* dst, void* image, u64 flags) {
    return write_unorm8(dst, image, flags, Encoder::TGA);
}

bool image_write_hdr(Context*, qio::Stream* dst, void* data, u64) {
    Image_Layer* layer = image_first_layer(static_cast<Image*>(data));
    if (!layer) return false;
    C component = format_info(layer->format).component;
    if (component == C::F16) {
        if (!image_layer_half_to_single(layer)) return false;
    } else if (component != C::F32) {
        return false;
    }
    int w = static_cast<int>(layer->size.width);
    int h = static_cast<int>(layer->size.height);
    int channels = static_cast<int>(format_info(layer->format).channels);
    Stb_Write_Context out{core::context(), true, dst};
    const Scratch_Arena scratch;
    int written = stbi_write_hdr_to_func(stb_write_callback, &out, w, h, channels,
                                         reinterpret_cast<const float*>(layer->data.data()));
    return written != 0 && out.ok;
}

// The 8-bit road of the PNG writer.
bool png_write_8bit(qio::Stream* dst, Image_Layer* layer) {
    if (!image_layer_to_unorm8(layer)) return false;
    const Image_Format_Info& info = format_info(layer->format);
    u64 stride = static_cast<u64>(info.bits) * layer->size.width / 8;
    if (stride > static_cast<u64>(INT_MAX)) return false;
    Stb_Write_Context out{core::context(), true, dst};
    const Scratch_Arena scratch;
    int written = stbi_write_png_to_func(stb_write_callback, &out, static_cast<int>(layer->size.width),
                                         static_cast<int>(layer->size.height), static_cast<int>(info.channels),
                                         layer->data.data(), static_cast<int>(stride));
    return written != 0 && out.ok;
}

}  // namespace qam
