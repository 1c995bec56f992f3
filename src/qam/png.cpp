// The PNG writer. 16-bit unsigned-normalised layers go out at full precision as a 16-bit PNG whose
// zlib stream holds stored (uncompressed) deflate blocks, so no compressor and no copy of the image
// is needed; every other layer takes the 8-bit road through stb_image_write.
#include <zlib.h>

#include <algorithm>

#include "qam/formats_internal.h"
#include "qio/qio.h"

namespace qam {

namespace {

void store_be32(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Chunk data: counted in the CRC, then written.
bool png_put(PNG_Chunk_Writer* w, const u8* bytes, u64 n) {
    w->crc = static_cast<u32>(crc32(w->crc, bytes, static_cast<uInt>(n)));
    return qio::stream_write_full(w->stream, bytes, n);
}

bool png_end_chunk(PNG_Chunk_Writer* w) {
    u8 b[4];
    store_be32(b, w->crc);
    return qio::stream_write_full(w->stream, b, 4);
}

void adler_update(PNG_Chunk_Writer* w, const u8* bytes, u64 n) {
    uLong a = adler32((static_cast<uLong>(w->s2) << 16) | w->s1, bytes, static_cast<uInt>(n));
    w->s1 = static_cast<u16>(a & 0xFFFF);
    w->s2 = static_cast<u16>(a >> 16);
}

// The zlib stream of the image data, cut into IDAT chunks of at most `max` bytes.
struct Idat_Writer {
    PNG_Chunk_Writer* w = nullptr;
    u64 remaining = 0;   // zlib bytes still to come
    u64 chunk_left = 0;  // bytes the current chunk still takes
    u32 max = PNG_MAX_CHUNK_LENGTH;
    bool open = false;
};

bool idat_put(Idat_Writer* d, const u8* bytes, u64 n) {
    while (n) {
        if (d->chunk_left == 0) {
            if (d->open && !png_end_chunk(d->w)) return false;
            u32 length = static_cast<u32>(std::min<u64>(d->max, d->remaining));
            if (!png_begin_chunk(d->w, "IDAT", length)) return false;
            d->chunk_left = length;
            d->open = true;
        }
        u64 k = std::min(n, d->chunk_left);
        if (!png_put(d->w, bytes, k)) return false;
        bytes += k;
        n -= k;
        d->chunk_left -= k;
        d->remaining -= k;
    }
    return true;
}

}  // namespace

bool png_begin_chunk(PNG_Chunk_Writer* w, const char type[4], u32 length) {
    u8 b[4];
    store_be32(b, length);
    if (!qio::stream_write_full(w->stream, b, 4)) return false;
    const auto* t = reinterpret_cast<const u8*>(type);
    w->crc = static_cast<u32>(crc32(0, t, 4));
    return qio::stream_write_full(w->stream, t, 4);
}

bool png_write_16bit(qio::Stream* dst, const Image_Layer* layer, u32 max_idat_length) {
    const Image_Format_Info& info = format_info(layer->format);
    if (info.component != Image_Component::UNORM16) return false;
    static constexpr u8 colour_types[4] = {0, 4, 2, 6};
    if (info.channels < 1 || info.channels > 4) return false;
    u8 colour_type = colour_types[info.channels - 1];
    u32 width = layer->size.width;
    u32 height = layer->size.height;
    // PNG holds neither an empty image nor a side of 2^31 pixels or more.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    if (max_idat_length == 0) return false;

    u64 row = static_cast<u64>(width) * static_cast<u64>(info.bits / 8);
    u64 payload = row + 1;  // the filter byte and the row
    u64 blocks_per_row = (payload + PNG_MAX_STORED_BLOCK - 1) / PNG_MAX_STORED_BLOCK;
    u64 zlib_length = 2 + height * (blocks_per_row * 5 + payload) + 4;

    PNG_Chunk_Writer w;
    w.stream = dst;
    static const u8 signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!qio::stream_write_full(dst, signature, 8)) return false;

    u8 ihdr[13];
    store_be32(ihdr, width);
    store_be32(ihdr + 4, height);
    ihdr[8] = 16;
    ihdr[9] = colour_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
    if (!png_begin_chunk(&w, "IHDR", 13) || !png_put(&w, ihdr, 13) || !png_end_chunk(&w)) return false;

    core::Allocator allocator = core::context().allocator;
    constexpr u64 BLOCK_BUFFER = 5 + PNG_MAX_STORED_BLOCK;
    auto* block = static_cast<u8*>(core::mem_alloc(BLOCK_BUFFER, 16, allocator));
    if (!block) return false;

    Idat_Writer idat{&w, zlib_length, 0, max_idat_length, false};
    static const u8 zlib_header[2] = {0x78, 0x01};
    bool ok = idat_put(&idat, zlib_header, 2);

    const u8* pixels = layer->data.data();
    for (u32 y = 0; ok && y < height; y++) {
        const u8* src = pixels + static_cast<u64>(y) * row;
        // Payload byte k is the filter byte (k = 0) or row byte k - 1, written high byte first.
        for (u64 k = 0; ok && k < payload; k += PNG_MAX_STORED_BLOCK) {
            u64 n = std::min<u64>(PNG_MAX_STORED_BLOCK, payload - k);
            bool final = y + 1 == height && k + n == payload;
            u16 len = static_cast<u16>(n);
            u16 nlen = static_cast<u16>(~len);
            block[0] = final ? 1 : 0;
            block[1] = static_cast<u8>(len);
            block[2] = static_cast<u8>(len >> 8);
            block[3] = static_cast<u8>(nlen);
            block[4] = static_cast<u8>(nlen >> 8);
            u8* out = block + 5;
            for (u64 i = 0; i < n; i++) {
                u64 at = k + i;
                out[i] = at == 0 ? 0 : src[(at - 1) ^ 1];
            }
            adler_update(&w, out, n);
            ok = idat_put(&idat, block, 5 + n);
        }
    }
    core::mem_free(block, allocator);
    if (!ok) return false;

    u8 adler[4];
    store_be32(adler, (static_cast<u32>(w.s2) << 16) | w.s1);
    if (!idat_put(&idat, adler, 4) || !png_end_chunk(&w)) return false;

    return png_begin_chunk(&w, "IEND", 0) && png_end_chunk(&w);
}

bool image_write_png(Context*, qio::Stream* dst, void* data, u64) {
    Image_Layer* layer = image_first_layer(static_cast<Image*>(data));
    if (!layer) return false;
    if (layer->size.width == 0 || layer->size.height == 0) return false;
    if (format_info(layer->format).component == Image_Component::UNORM16) return png_write_16bit(dst, layer);
    return png_write_8bit(dst, layer);
}

}  // namespace qam
