// Layer conversions (to 8 bits, half to single, three to four channels) and the octahedral transform
// of large equirectangular layers, spread over the task system in 256 × 256 tiles.
#include <cmath>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "qam/qam.h"
#include "qts/qts.h"

namespace qam {

namespace {

using C = Image_Component;

// The format with the same channel count and another component.
Image_Format with_component(i64 channels, C component) {
    // The tables are indexed by channel count minus one, so channels must be from 1 to 4.
    static constexpr Image_Format unorm8[] = {Image_Format::R_UNORM8, Image_Format::RG_UNORM8,
                                              Image_Format::RGB_UNORM8, Image_Format::RGBA_UNORM8};
    static constexpr Image_Format f16[] = {Image_Format::R_F16, Image_Format::RG_F16, Image_Format::RGB_F16,
                                           Image_Format::RGBA_F16};
    static constexpr Image_Format f32[] = {Image_Format::R_F32, Image_Format::RG_F32, Image_Format::RGB_F32,
                                           Image_Format::RGBA_F32};
    switch (component) {
    case C::F16: return f16[channels - 1];
    case C::F32: return f32[channels - 1];
    // Stands for UNORM8, the remaining component that the callers here ask for.
    default: return unorm8[channels - 1];
    }
}

// The four-channel sibling of a three-channel format.
Image_Format four_channel(Image_Format f) {
    switch (f) {
    case Image_Format::SRGB: return Image_Format::SRGBA;
    case Image_Format::RGB_UNORM8: return Image_Format::RGBA_UNORM8;
    case Image_Format::RGB_UNORM16: return Image_Format::RGBA_UNORM16;
    case Image_Format::RGB_F16: return Image_Format::RGBA_F16;
    case Image_Format::RGB_F32: return Image_Format::RGBA_F32;
    case Image_Format::RGB_U8: return Image_Format::RGBA_U8;
    case Image_Format::RGB_U16: return Image_Format::RGBA_U16;
    case Image_Format::RGB_U32: return Image_Format::RGBA_U32;
    default: return f;
    }
}

// The pixel pointers are byte pointers without a promised alignment for f32, so the value is
// copied instead of read through a cast pointer.
f32 load_f32(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void store_f32(u8* p, f32 v) { std::memcpy(p, &v, 4); }
u16 load_u16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
void store_u16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
// Each byte is widened to u32 before its shift; as an int, a top byte of 128 or more would be
// shifted into the sign bit.
u32 load_u32(const u8* p) { return u32{p[0]} | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }
void store_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}
f32 half_to_f32(u16 bits) { return core::f16_to_f32(core::f16{bits}); }
u16 f32_to_half(f32 v) { return core::f32_to_f16_ties_away(v).bits; }
// Brings a single-precision value to what a half can hold, so that a calculation can be rounded as
// if it ran in half precision.
f32 round_half(f32 v) { return half_to_f32(f32_to_half(v)); }

// Replaces the layer's contents with `buffer` (which it adopts), keeping its name. On failure the
// buffer is freed.
bool replace_layer(Image_Layer* layer, Image_Format format, Image_Size size, std::span<u8> buffer) {
    core::Allocator allocator = core::context().allocator;
    // The name is copied first because image_layer_init gets the very layer that holds it as its
    // target.
    std::string_view name = core::temp_string(layer->name);
    if (!image_layer_init(layer, name, format, size, buffer, Layer_Data_Mode::ADOPT)) {
        // The buffer must therefore come from the context's allocator, as those of allocate_pixels
        // do.
        core::mem_free(buffer.data(), allocator);
        return false;
    }
    return true;
}

// A size of zero and a failed allocation both give an empty span, so a caller that accepts empty
// layers has to compare with its own pixel or value count. The product is formed in 64 bits, since
// 65536 × 65536 pixels already exceed 32.
std::span<u8> allocate_pixels(Image_Size size, Image_Format format) {
    u64 n = static_cast<u64>(size.width) * size.height * static_cast<u64>(bytes_per_pixel(format));
    if (n == 0) return {};
    auto* p = static_cast<u8*>(core::mem_alloc(n, 16, core::context().allocator));
    if (!p) return {};
    return {p, n};
}

// A plain power curve whose result is cut off, not rounded: 0.5 becomes about 0.7492, times 255 is
// 191.03, and 191 is stored.
u8 f32_to_unorm8(f32 v) {
    f32 x = std::pow(v, 0.41666666f);
    if (!(x < 1.0f)) x = 1.0f;  // a NaN power (negative or NaN input) counts as 1
    return static_cast<u8>(x * 255.0f);
}

// Each step is rounded to half precision, so results can differ by one from f32_to_unorm8. Halves
// between 128 and 256 are 0.125 apart, so a product of 191.95 becomes 192 here, where the
// single-precision version stores 191.
u8 f16_to_unorm8(u16 bits) {
    f32 p = round_half(std::pow(half_to_f32(bits), 0.416748046875f));
    if (!(p < 1.0f)) p = 1.0f;
    f32 q = round_half(p * 255.0f);
    return static_cast<u8>(q);
}

}  // namespace

bool image_layer_to_unorm8(Image_Layer* layer) {
    const Image_Format_Info& info = format_info(layer->format);
    if (info.component == C::UNORM8) return true;
    // Other components are refused and the layer stays unchanged.
    if (info.component != C::F16 && info.component != C::F32) return false;

    Image_Format result = with_component(info.channels, C::UNORM8);
    u64 values = static_cast<u64>(layer->size.width) * layer->size.height * static_cast<u64>(info.channels);
    std::span<u8> out = allocate_pixels(layer->size, result);
    // A layer without pixels has no buffer either, and that is not a failure.
    if (!out.data() && values) return false;

    const u8* src = layer->data.data();
    if (info.component == C::F32) {
        for (u64 i = 0; i < values; i++) out[i] = f32_to_unorm8(load_f32(src + 4 * i));
    } else {
        for (u64 i = 0; i < values; i++) out[i] = f16_to_unorm8(load_u16(src + 2 * i));
    }
    return replace_layer(layer, result, layer->size, out);
}

bool image_layer_half_to_single(Image_Layer* layer) {
    const Image_Format_Info& info = format_info(layer->format);
    // A layer in another format needs no work and counts as success, unlike in
    // image_layer_to_unorm8.
    if (info.component != C::F16) return true;

    Image_Format result = with_component(info.channels, C::F32);
    u64 values = static_cast<u64>(layer->size.width) * layer->size.height * static_cast<u64>(info.channels);
    std::span<u8> out = allocate_pixels(layer->size, result);
    if (!out.data() && values) return false;

    const u8* src = layer->data.data();
    // A single can hold every half exactly, so this direction loses nothing.
    for (u64 i = 0; i < values; i++) store_f32(out.data() + 4 * i, half_to_f32(load_u16(src + 2 * i)));
    return replace_layer(layer, result, layer->size, out);
}

// Works layer by layer and stops at the first failure; layers converted before it keep their new
// format.
bool image_layer_to_gpu(Image* image) {
    for (Image_Layer* layer : image->layers) {
        const Image_Format_Info& info = format_info(layer->format);
        if (info.channels != 3) continue;

        Image_Format result = four_channel(layer->format);
        u64 pixels = static_cast<u64>(layer->size.width) * layer->size.height;
        std::span<u8> out = allocate_pixels(layer->size, result);
        if (!out.data() && pixels) return false;

        u64 in_bpp = static_cast<u64>(bytes_per_pixel(layer->format));
        u64 out_bpp = static_cast<u64>(bytes_per_pixel(result));
        // The bytes of one channel, which is also the width of the added alpha: RGB_F16 has 6 / 3
        // = 2. The widest channel here takes 4 bytes, the size of `alpha`.
        u64 channel = in_bpp / 3;
        u8 alpha[4] = {};
        switch (info.component) {
        case C::UNORM8: alpha[0] = 0xFF; break;
        case C::UNORM16: store_u16(alpha, 0xFFFF); break;
        // 0x3C00 is 1.0 as a half.
        case C::F16: store_u16(alpha, 0x3C00); break;
        case C::F32: store_f32(alpha, 1.0f); break;
        default: break;  // integer formats: 0
        }
        const u8* src = layer->data.data();
        for (u64 i = 0; i < pixels; i++) {
            // For pixel 2 of an RGB_UNORM8 layer, bytes 6 to 8 go to bytes 8 to 10 and the alpha
            // to byte 11.
            std::memcpy(out.data() + i * out_bpp, src + i * in_bpp, in_bpp);
            std::memcpy(out.data() + i * out_bpp + in_bpp, alpha, channel);
        }
        // The colour values are copied as they are, so they keep their encoding.
        const bool srgb_encoded = layer->srgb_encoded;
        if (!replace_layer(layer, result, layer->size, out)) return false;
        layer->srgb_encoded = srgb_encoded;
    }
    return true;
}

// ---- The octahedral transform -------------------------------------------------------------------

namespace {

i64 wrap_index(i64 i, u32 size, Wrap_Mode mode) {
    i64 n = static_cast<i64>(size);
    // With size 4, REPEAT turns -1 into 3 and 4 into 0, so opposite edges blend into each other.
    // The other branch holds the edge, turning -1 into 0 and 4 into 3.
    if (mode == Wrap_Mode::REPEAT) {
        if (i < 0) i = n - 1;
        else if (i >= n) i = 0;
    } else {
        if (i < 0) i = 0;
        else if (i >= n) i = n - 1;
    }
    // Only -1 and size can arise from a position inside the source; anything further is clamped.
    if (i < 0) i = 0;
    if (i >= n) i = n - 1;
    return i;
}

// The four samples' positions and weights, shared by every kernel.
struct Taps {
    // Pixel indices, not byte offsets; each kernel multiplies them by its channel count and
    // component size.
    i64 index[4];  // s00, s10, s01, s11
    // The shares of the right column and of the lower row in the result.
    f32 fx, fy;
};

bool taps(const Filter_Args& a, Taps* t) {
    if (a.src_size.width == 0 || a.src_size.height == 0) return false;
    // Pixel centres lie at half positions, so 0.5 is taken off before rounding down. Position 2.75
    // gives 2.25, hence columns 2 and 3 with fx = 0.25: three quarters of column 2 and one quarter
    // of column 3.
    f32 px = a.position[0] - 0.5f;
    f32 py = a.position[1] - 0.5f;
    f32 flx = std::floor(px);
    f32 fly = std::floor(py);
    // A NaN or infinite position cannot be converted to an index, so the pixel is given up here,
    // before the casts.
    if (!std::isfinite(flx) || !std::isfinite(fly)) return false;
    t->fx = px - flx;
    t->fy = py - fly;
    i64 x0 = static_cast<i64>(flx), y0 = static_cast<i64>(fly);
    i64 x1 = x0 + 1, y1 = y0 + 1;
    x0 = wrap_index(x0, a.src_size.width, a.wrap[0]);
    x1 = wrap_index(x1, a.src_size.width, a.wrap[0]);
    y0 = wrap_index(y0, a.src_size.height, a.wrap[1]);
    y1 = wrap_index(y1, a.src_size.height, a.wrap[1]);
    i64 w = a.src_size.width;
    t->index[0] = y0 * w + x0;
    t->index[1] = y0 * w + x1;
    t->index[2] = y1 * w + x0;
    t->index[3] = y1 * w + x1;
    return true;
}

// Bilinear filtering of one pixel: `load` reads channel c of sample i as a float, `store` writes
// channel c of the output pixel.
template <class Load, class Store>
void filter_pixel(const Filter_Args& a, Load load, Store store) {
    if (a.channels < 1 || a.channels > 4) return;
    Taps t;
    // When this fails, nothing is stored and the output pixel keeps what its buffer held.
    if (!taps(a, &t)) return;
    for (u32 c = 0; c < a.channels; c++) {
        f32 s00 = load(t.index[0], c), s10 = load(t.index[1], c);
        f32 s01 = load(t.index[2], c), s11 = load(t.index[3], c);
        f32 value = 0.0f;
        // The four weights add up to 1. With fx = 0.25 and fy = 0.5 they are 0.375 for s00 and s01
        // and 0.125 for s10 and s11; s10 is the next column and s01 the next row.
        value += s00 * (1.0f - t.fx) * (1.0f - t.fy);
        value += s01 * (1.0f - t.fx) * t.fy;
        value += s10 * t.fx * (1.0f - t.fy);
        value += s11 * t.fx * t.fy;
        store(c, value);
    }
}

// Bounds checks: a sample or output outside its buffer is skipped (reads as 0).
bool inside(std::span<const u8> s, u64 offset, u64 n) { return offset + n <= s.size(); }

// Fits values above 10000 into the range of a half, whose largest finite value is 65504. The curve
// joins the unchanged part at 10000 and flattens out at 654400, where it reaches 65440, the value
// of 0x7BFD. In between, 100000 becomes about 24405. A NaN fails both comparisons and comes out as
// NaN.
f32 compress_highlight(f32 v) {
    if (v <= 10000.0f) return v;
    if (v >= 654400.0f) return half_to_f32(0x7BFD);
    return (-1.3350929e-7f * v + 0.1747371f) * v + 8265.98f;
}

}  // namespace

void filter_u8(std::span<u8> dst, std::span<const u8> src, const Filter_Args& a) {
    u64 ch = a.channels;
    filter_pixel(
        a,
        [&](i64 i, u32 c) -> f32 {
            u64 o = static_cast<u64>(i) * ch + c;
            return inside(src, o, 1) ? static_cast<f32>(src[o]) : 0.0f;
        },
        [&](u32 c, f32 v) {
            u64 o = u64{a.dst_index} * ch + c;
            // The fraction is cut off, so a blend of 199.9 is stored as 199.
            if (inside(dst, o, 1)) dst[o] = static_cast<u8>(static_cast<i64>(v));
        });
}

void filter_u16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& a) {
    u64 ch = a.channels;
    filter_pixel(
        a,
        [&](i64 i, u32 c) -> f32 {
            u64 o = (static_cast<u64>(i) * ch + c) * 2;
            return inside(src, o, 2) ? static_cast<f32>(load_u16(src.data() + o)) : 0.0f;
        },
        [&](u32 c, f32 v) {
            u64 o = (u64{a.dst_index} * ch + c) * 2;
            if (inside(dst, o, 2)) store_u16(dst.data() + o, static_cast<u16>(static_cast<i64>(v)));
        });
}

void filter_u32(std::span<u8> dst, std::span<const u8> src, const Filter_Args& a) {
    u64 ch = a.channels;
    filter_pixel(
        a,
        [&](i64 i, u32 c) -> f32 {
            u64 o = (static_cast<u64>(i) * ch + c) * 4;
            return inside(src, o, 4) ? static_cast<f32>(load_u32(src.data() + o)) : 0.0f;
        },
        [&](u32 c, f32 v) {
            u64 o = (u64{a.dst_index} * ch + c) * 4;
            // Truncated to 64 bits, of which the low 32 are kept.
            if (inside(dst, o, 4)) store_u32(dst.data() + o, static_cast<u32>(static_cast<i64>(v)));
        });
}

void filter_f16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& a) {
    u64 ch = a.channels;
    filter_pixel(
        a,
        [&](i64 i, u32 c) -> f32 {
            u64 o = (static_cast<u64>(i) * ch + c) * 2;
            return inside(src, o, 2) ? half_to_f32(load_u16(src.data() + o)) : 0.0f;
        },
        [&](u32 c, f32 v) {
            u64 o = (u64{a.dst_index} * ch + c) * 2;
            if (inside(dst, o, 2)) store_u16(dst.data() + o, f32_to_half(v));
        });
}

// Input components take 4 bytes and output components 2, so the two offsets scale differently:
// channel 1 of pixel 10 with three channels is read at byte 124 and written at byte 62. The output
// buffer must hold F16 pixels, which image_layer_transform arranges.
void filter_f32_to_f16(std::span<u8> dst, std::span<const u8> src, const Filter_Args& a) {
    u64 ch = a.channels;
    filter_pixel(
        a,
        [&](i64 i, u32 c) -> f32 {
            u64 o = (static_cast<u64>(i) * ch + c) * 4;
            return inside(src, o, 4) ? load_f32(src.data() + o) : 0.0f;
        },
        [&](u32 c, f32 v) {
            u64 o = (u64{a.dst_index} * ch + c) * 2;
            // The highlights are compressed after blending, so the filter itself works on the
            // original values.
            if (inside(dst, o, 2)) store_u16(dst.data() + o, f32_to_half(compress_highlight(v)));
        });
}

// Goes backwards from an output pixel: its place in the octahedral square gives a direction, the
// direction gives longitude and latitude, and those give a position in the equirectangular source.
// The result is in source pixels, as taps expects it.
void octahedral_source_position(u32 x, u32 y, Image_Size src, Image_Size dst, f32 out[2]) {
    const f32 sw = static_cast<f32>(src.width), sh = static_cast<f32>(src.height);
    const f32 dw = static_cast<f32>(dst.width), dh = static_cast<f32>(dst.height);

    f32 sx = (static_cast<f32>(x) / dw) * sw;
    f32 sy = (static_cast<f32>(y) / dh) * sh;
    f32 u = (sx + 0.5f) / sw;
    f32 v = (sy + 0.5f) / sh;
    // A border of one pixel on each side maps outside [0, 1].
    f32 tx = u * (dw / static_cast<f32>(static_cast<i64>(dst.width) - 2)) - 1.0f / dw;
    f32 ty = v * (dh / static_cast<f32>(static_cast<i64>(dst.height) - 2)) - 1.0f / dh;
    // The rounded distance is 0 inside the square and 1 just outside it, so the values differ when
    // one coordinate has crossed an edge. Both are then mirrored, because an edge of the
    // octahedral map continues in itself, reversed: (-0.01, 0.25) becomes (1.01, 0.75) and, once
    // wrapped below, (0.01, 0.75).
    if (std::floor(std::fabs(tx - 0.5f) + 0.5f) != std::floor(std::fabs(ty - 0.5f) + 0.5f)) {
        tx = 1.0f - tx;
        ty = 1.0f - ty;
    }
    tx = tx - std::floor(tx);
    ty = ty - std::floor(ty);

    f32 ex = (tx - 0.5f) * 2.0f;
    f32 ey = (ty - 0.5f) * 2.0f;
    f32 z = (1.0f - std::fabs(ex)) - std::fabs(ey);
    auto sign = [](f32 s) { return s > 0.0f ? 1.0f : (s < 0.0f ? -1.0f : 0.0f); };
    f32 nx = ex, ny = ey;
    // The inner diamond is the half with z >= 0; the four corners are folded over to the other
    // half. For ex = 0.75 and ey = 0.5, z is -0.25 and the fold gives nx = 0.5 and ny = 0.25. Both
    // lines read ex and ey, since using an already folded value would spoil the second one.
    if (z < 0.0f) {
        nx = (1.0f - std::fabs(ey)) * sign(ex);
        ny = (1.0f - std::fabs(ex)) * sign(ey);
    }
    f32 sum = 0.0f;
    sum += nx * nx;
    sum += ny * ny;
    sum += z * z;
    // The absolute values of nx, ny and z add up to 1 in both halves, so the length cannot be 0.
    f32 len = std::sqrt(sum);
    nx /= len;
    ny /= len;
    z /= len;

    constexpr f32 PI = 3.14159265358979323846f;
    constexpr f32 HALF_PI = 1.57079632679489661923f;
    constexpr f32 TWO_PI = 6.28318530717958647692f;
    f32 lon = static_cast<f32>(std::atan2(static_cast<f64>(ny), static_cast<f64>(-nx)));
    f32 lat = static_cast<f32>(std::asin(static_cast<f64>(z)));
    f32 su = (lon + PI) / TWO_PI;
    f32 sv = (lat + HALF_PI) / PI;
    out[0] = su * sw;
    // Rows count downwards, so the latitude is flipped: the centre of the square has z = 1 and sv
    // = 1 and lands at row position 0. There taps reaches row -1, which wrap_index brings back
    // into the source.
    out[1] = (1.0f - sv) * sh;
}

void transform_tile_proc(void* data, i64) {
    auto* t = static_cast<Transform_Tile*>(data);
    Filter_Args a;
    a.src_size = t->src_size;
    a.channels = t->channels;
    a.wrap[0] = t->wrap[0];
    a.wrap[1] = t->wrap[1];
    for (u32 y = t->y0; y < t->y1; y++) {
        for (u32 x = t->x0; x < t->x1; x++) {
            if (t->flags & 1) {
                octahedral_source_position(x, y, t->src_size, t->dst_size, a.position);
            } else {
                // The pixel's own centre makes both blend fractions 0, so the kernel takes the
                // source pixel with the same coordinates.
                a.position[0] = static_cast<f32>(x) + 0.5f;
                a.position[1] = static_cast<f32>(y) + 0.5f;
            }
            // The index counts pixels of the whole output, not of the tile. Tiles cover separate
            // pixels, so they can write to the shared buffer without a lock.
            a.dst_index = x + y * t->dst_size.width;
            t->kernel(t->dst, t->src, a);
        }
    }
    Transform_Counter* counter = t->counter;
    // The count changes under the event's mutex, the one image_layer_transform holds while it
    // tests the count. The counter is a local variable there, so a tile must not use it after this
    // block.
    counter->event.mutex.lock();
    counter->pending--;
    counter->event.cond.signal();
    counter->event.mutex.unlock();
}

bool image_layer_transform(Image* image, qts::Context* tasks) {
    for (Image_Layer* layer : image->layers) {
        const Image_Size src_size = layer->size;
        if (src_size.width <= 2048 && src_size.height <= 2048) continue;

        // Each side is halved but does not go below 2048: 8192 × 4096 becomes 4096 × 2048, and
        // 3000 × 1500 becomes 2048 × 2048. The minimum also keeps the divisor width - 2 in
        // octahedral_source_position well above zero.
        Image_Size dst_size{std::max<u32>(src_size.width / 2, 2048), std::max<u32>(src_size.height / 2, 2048)};
        const Image_Format_Info& info = format_info(layer->format);
        Filter_Kernel kernel = nullptr;
        Image_Format result = layer->format;
        switch (info.component) {
        case C::UNORM8:
        case C::U8: kernel = filter_u8; break;
        case C::UNORM16:
        case C::U16: kernel = filter_u16; break;
        case C::F16: kernel = filter_f16; break;
        case C::U32: kernel = filter_u32; break;
        case C::F32:
            // The one case that changes the format: single-precision input comes out as half, so
            // the kernel and `result` must be changed together.
            kernel = filter_f32_to_f16;
            result = with_component(info.channels, C::F16);
            break;
        }

        std::span<u8> out = allocate_pixels(dst_size, result);
        // The output has at least 2048 × 2048 pixels, so an empty span can only mean a failed
        // allocation.
        if (!out.data()) return false;

        // Rounded up so that a partial tile is counted: a width of 2100 gives 9 columns, and the
        // last one, cut by std::min below, is 52 pixels wide.
        const u32 nx = (dst_size.width + 255) / 256;
        const u32 ny = (dst_size.height + 255) / 256;
        Transform_Counter counter;
        counter.event.ctx = tasks;
        std::vector<Transform_Tile> tiles;
        try {
            tiles.reserve(16);
            for (u32 r = 0; r < ny; r++) {
                for (u32 c = 0; c < nx; c++) {
                    Transform_Tile t;
                    t.x0 = 256 * c;
                    t.x1 = std::min(dst_size.width, 256 * (c + 1));
                    t.y0 = 256 * r;
                    t.y1 = std::min(dst_size.height, 256 * (r + 1));
                    t.src = layer->data;
                    t.dst = out;
                    t.src_size = src_size;
                    t.dst_size = dst_size;
                    t.kernel = kernel;
                    t.channels = static_cast<u32>(info.channels);
                    t.counter = &counter;
                    tiles.push_back(t);
                }
            }
        } catch (const std::bad_alloc&) {
            // No tile was queued yet: nothing to wait for.
            core::mem_free(out.data(), core::context().allocator);
            return false;
        }

        // Set before the first tile is queued, since a tile may finish and count down at once.
        counter.pending = tiles.size();
        if (tasks) {
            // The jobs receive pointers into the vector, so all tiles are built before this loop
            // and the vector must not grow or go away until the count is 0.
            for (Transform_Tile& t : tiles) qts::queue(*tasks, transform_tile_proc, &t);
            counter.event.mutex.lock();
            while (counter.pending != 0) qts::event_wait(counter.event);
            counter.event.mutex.unlock();
        } else {
            // Without a task system the same procedure runs tile after tile on this thread.
            for (Transform_Tile& t : tiles) transform_tile_proc(&t, 0);
        }
        tiles.clear();
        tiles.shrink_to_fit();

        // The tiles read from the layer's old data, so it may be replaced only now that all of
        // them have finished. Layers handled before a failure stay transformed.
        if (!replace_layer(layer, result, dst_size, out)) return false;
        image_layer_add_metadata(layer, "TRANSFER", "HDRI_F32_TO_F16");
        image_layer_add_metadata(layer, "PROJECTION", "OCTAHEDRAL");
    }
    return true;
}

}  // namespace qam
