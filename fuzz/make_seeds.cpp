// Writes the fuzz drivers' seeds that no committed fixture provides, with the program's own writers,
// the way the format tests make their files: small images of every format and layout the writers
// produce, a volume, an OBJ scene; and, built byte by byte, palette images and JPEG files of the
// shapes on which stb_image decoded memory it never set or counted past the int range. Usage:
// fuzz_make_seeds <folder>; each driver's seeds go into <folder>/<driver>/.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/half.h"
#include "qam/format_vdb.h"
#include "qam/formats.h"
#include "qam/image.h"
#include "qio/qio.h"

namespace {

namespace fs = std::filesystem;
using F = qam::Image_Format;

std::string out_folder;
qio::Context files;
int failures = 0;

// Runs a writer into <folder>/<driver>/<name>; `prefix` goes in front of what it writes (RAW options).
void write(const std::string& driver, const std::string& name, qam::Write_Proc writer, void* data, u64 flags,
           const std::string& prefix = {}) {
    const fs::path folder = fs::path(out_folder) / driver;
    fs::create_directories(folder);
    const std::string path = (folder / name).string();
    auto [stream, ok] =
        qio::stream_open_file_on(&files, files.sys_mount, path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        failures++;
        return;
    }
    bool written = prefix.empty() || qio::stream_write_full(stream, prefix.data(), prefix.size());
    written = written && writer(nullptr, stream, data, flags);
    if (!qio::stream_close(stream) || !written) {
        std::fprintf(stderr, "the writer failed for %s\n", path.c_str());
        failures++;
    }
}

void write_bytes(const std::string& driver, const std::string& name, std::span<const u8> bytes) {
    const fs::path folder = fs::path(out_folder) / driver;
    fs::create_directories(folder);
    std::FILE* f = std::fopen((folder / name).string().c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) failures++;
    if (f) std::fclose(f);
}

void write_text(const std::string& driver, const std::string& name, const std::string& text) {
    write_bytes(driver, name, {reinterpret_cast<const u8*>(text.data()), text.size()});
}

std::vector<u8> pattern(usize n, u32 seed) {
    std::vector<u8> out(n);
    u32 x = seed * 2654435761u + 12345u;
    for (usize i = 0; i < n; i++) {
        x = x * 1664525u + 1013904223u;
        out[i] = static_cast<u8>(x >> 24);
    }
    return out;
}

qam::Image* image(F format, u32 w, u32 h, u32 seed) {
    qam::Image* image = qam::image_new("");
    const usize bytes = usize(w) * h * usize(qam::bytes_per_pixel(format));
    std::vector<u8> pixels = pattern(bytes, seed);
    if (qam::format_info(format).component == qam::Image_Component::F16) {
        for (usize i = 0; i + 1 < bytes; i += 2) {
            const u16 half = core::f32_to_f16(f32(pixels[i]) / 64.0f).bits;
            pixels[i] = u8(half), pixels[i + 1] = u8(half >> 8);
        }
    } else if (qam::format_info(format).component == qam::Image_Component::F32) {
        for (usize i = 0; i + 3 < bytes; i += 4) {
            const f32 v = f32(pixels[i]) / 32.0f;
            std::memcpy(&pixels[i], &v, 4);
        }
    }
    qam::image_add_layer(image, "main", format, {w, h}, pixels, qam::Layer_Data_Mode::COPY);
    return image;
}

void images() {
    struct Seed {
        const char* driver;
        const char* name;
        qam::Write_Proc writer;
        F format;
        u32 w, h;
        u64 flags;
    };
    const Seed seeds[] = {
        {"png", "grey8.png", qam::image_write_png, F::R_UNORM8, 5, 3, 0},
        {"png", "rgb8.png", qam::image_write_png, F::SRGB, 7, 4, 0},
        {"png", "rgba8.png", qam::image_write_png, F::SRGBA, 4, 4, 0},
        {"png", "grey16.png", qam::image_write_png, F::R_UNORM16, 5, 3, 0},
        {"png", "ga16.png", qam::image_write_png, F::RG_UNORM16, 3, 2, 0},
        {"png", "rgb16.png", qam::image_write_png, F::RGB_UNORM16, 4, 3, 0},
        {"png", "rgba16.png", qam::image_write_png, F::RGBA_UNORM16, 2, 5, 0},
        {"jpg", "grey.jpg", qam::image_write_jpg, F::R_UNORM8, 9, 8, 90},
        {"jpg", "rgb.jpg", qam::image_write_jpg, F::SRGB, 16, 9, 75},
        {"jpg", "rgba.jpg", qam::image_write_jpg, F::SRGBA, 8, 8, 100},
        {"hdr", "rgb.hdr", qam::image_write_hdr, F::RGB_F32, 9, 2, 0},
        {"hdr", "narrow.hdr", qam::image_write_hdr, F::RGB_F16, 3, 3, 0},
        {"bmp", "rgb.bmp", qam::image_write_bmp, F::SRGB, 3, 2, 0},
        {"bmp", "rgba.bmp", qam::image_write_bmp, F::SRGBA, 4, 3, 0},
        {"tga", "rgb.tga", qam::image_write_tga, F::SRGB, 200, 2, 0},
        {"tga", "rgba.tga", qam::image_write_tga, F::SRGBA, 5, 3, 0},
        {"tga", "grey.tga", qam::image_write_tga, F::R_UNORM8, 6, 2, 0},
        {"exr", "half.exr", qam::image_write_exr, F::RGBA_F16, 4, 3, 0},
        {"exr", "float.exr", qam::image_write_exr, F::R_F32, 5, 2, 0},
        {"exr", "uint.exr", qam::image_write_exr, F::RG_U32, 2, 2, 0},
        {"qim", "rg16.qim", qam::image_write_qim, F::RG_U16, 3, 2, 0},
        {"qim", "rgba8.qim", qam::image_write_qim, F::RGBA_UNORM8, 2, 2, 0},
    };
    for (const Seed& s : seeds) {
        qam::Image* i = image(s.format, s.w, s.h, s.w * 31 + s.h);
        write(s.driver, s.name, s.writer, i, s.flags);
        qam::image_free(i);
    }
    // RAW: the request's options as the first 8 bytes, then the pixels.
    const qam::RAW_Options options{6, 4, F::R_UNORM16, 0};
    const u64 flags = qam::raw_options_to_flags(options);
    std::string prefix(8, '\0');
    std::memcpy(prefix.data(), &flags, 8);
    qam::Image* i = image(F::R_UNORM16, 6, 4, 3);
    write("raw", "r16.raw", qam::image_write_raw, i, flags, prefix);
    qam::image_free(i);

    write_text("fga", "field.fga", "2, 1, 1,\n0, 0, 0,\n1, 1, 1,\n0.5, 0, 0,\n0, 0.5, 0,\n");
    write_text("fga", "cube.fga",
               "2, 2, 2,\n-1, -1, -1,\n1, 1, 1,\n1, 0, 0,\n0, 1, 0,\n0, 0, 1,\n1, 1, 0,\n0, 1, 1,\n1, 0, 1,\n"
               "1, 1, 1,\n0, 0, 0,\n");
}

// ---- Files built byte by byte, for the driver that reads each image twice ------------------------

using Colour = std::array<u8, 3>;  // red, green, blue

void put_le(std::vector<u8>* f, u32 v, int bytes) {
    for (int k = 0; k < bytes; k++) f->push_back(static_cast<u8>(v >> (8 * k)));
}

void put_be(std::vector<u8>* f, u32 v, int bytes) {
    for (int k = bytes - 1; k >= 0; k--) f->push_back(static_cast<u8>(v >> (8 * k)));
}

// The indices 0, 1, ... 255 (a 16 x 16 image).
std::vector<u8> every_index() {
    std::vector<u8> out(256);
    for (usize i = 0; i < out.size(); i++) out[i] = static_cast<u8>(i);
    return out;
}

// `count` colours that differ from each other.
std::vector<Colour> colours(usize count, u32 seed) {
    std::vector<Colour> out;
    const std::vector<u8> bytes = pattern(count * 3, seed);
    for (usize i = 0; i < count; i++) out.push_back({bytes[3 * i], static_cast<u8>(bytes[3 * i + 1] | 1), u8(i)});
    return out;
}

// An uncompressed 8-bit BMP of `width` x (indices / width) pixels: an OS/2 header (12 bytes, palette
// entries of three bytes) or a Windows one (40 bytes, four bytes an entry, with `compression`; or 52,
// with three masks of 0), the palette and then `gap` bytes before the rows, rows bottom up.
std::vector<u8> bmp_file(bool os2, u32 width, const std::vector<Colour>& palette, const std::vector<u8>& indices,
                         u32 compression = 0, u32 windows_header = 40, u32 gap = 0) {
    const u32 height = static_cast<u32>(indices.size() / width);
    const u32 header = os2 ? 12 : windows_header, entry = os2 ? 3 : 4;
    const u32 offset = 14 + header + entry * static_cast<u32>(palette.size()) + gap;
    const u32 stride = (width + 3) / 4 * 4;
    std::vector<u8> f = {'B', 'M'};
    put_le(&f, offset + stride * height, 4), put_le(&f, 0, 4), put_le(&f, offset, 4), put_le(&f, header, 4);
    if (os2) {
        put_le(&f, width, 2), put_le(&f, height, 2), put_le(&f, 1, 2), put_le(&f, 8, 2);
    } else {
        put_le(&f, width, 4), put_le(&f, height, 4), put_le(&f, 1, 2), put_le(&f, 8, 2);
        // The compression, the image's size, resolutions, the palette's count, no important colours.
        put_le(&f, compression, 4), put_le(&f, stride * height, 4), put_le(&f, 2835, 4), put_le(&f, 2835, 4);
        put_le(&f, static_cast<u32>(palette.size()), 4), put_le(&f, 0, 4);
        f.resize(14 + header);
    }
    for (const Colour& c : palette) {
        f.insert(f.end(), {c[2], c[1], c[0]});
        if (!os2) f.push_back(0);
    }
    f.resize(offset, 0x77);
    for (u32 y = height; y-- > 0;) {
        f.insert(f.end(), indices.begin() + usize{y} * width, indices.begin() + usize{y + 1} * width);
        f.resize(f.size() + stride - width);
    }
    return f;
}

void put_chunk(std::vector<u8>* f, const char* type, const std::vector<u8>& data) {
    put_be(f, static_cast<u32>(data.size()), 4);
    const usize start = f->size();
    f->insert(f->end(), type, type + 4);
    f->insert(f->end(), data.begin(), data.end());
    put_be(f, static_cast<u32>(crc32(0, f->data() + start, static_cast<uInt>(f->size() - start))), 4);
}

// A paletted 8-bit PNG of `width` x (indices / width) pixels: the palette chunk `palette` is put
// after `empty_before` empty palette chunks, and `empty_after` more follow the image data.
std::vector<u8> png_file(u32 width, const std::vector<Colour>& palette, const std::vector<u8>& indices,
                         int empty_before = 0, int empty_after = 0) {
    const u32 height = static_cast<u32>(indices.size() / width);
    std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    put_be(&header, width, 4), put_be(&header, height, 4);
    header.insert(header.end(), {8, 3, 0, 0, 0});
    put_chunk(&f, "IHDR", header);
    for (int i = 0; i < empty_before; i++) put_chunk(&f, "PLTE", {});
    std::vector<u8> entries;
    for (const Colour& c : palette) entries.insert(entries.end(), c.begin(), c.end());
    put_chunk(&f, "PLTE", entries);
    std::vector<u8> rows;
    for (u32 y = 0; y < height; y++) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), indices.begin() + usize{y} * width, indices.begin() + usize{y + 1} * width);
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<u8> deflated(size);
    if (compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9) != Z_OK) failures++;
    deflated.resize(size);
    put_chunk(&f, "IDAT", deflated);
    for (int i = 0; i < empty_after; i++) put_chunk(&f, "PLTE", {});
    put_chunk(&f, "IEND", {});
    return f;
}

// Entropy-coded bits, the first in the high bit of a byte, a zero byte after every 0xFF; the last
// byte is padded with ones.
struct Bits {
    std::vector<u8> bytes;
    u32 held = 0;
    int count = 0;
    void put(u32 bits, int n) {
        for (int i = n - 1; i >= 0; i--) {
            held = held << 1 | ((bits >> i) & 1);
            if (++count == 8) {
                bytes.push_back(static_cast<u8>(held));
                if (held == 0xFF) bytes.push_back(0);
                held = 0, count = 0;
            }
        }
    }
    std::vector<u8> finish() {
        if (count) put((1u << (8 - count)) - 1, 8 - count);
        return bytes;
    }
};

// A value's magnitude category and the bits that follow its code.
int category(int v) {
    int size = 0;
    for (int a = std::abs(v); a; a >>= 1) size++;
    return size;
}

u32 magnitude_bits(int v) { return static_cast<u32>(v > 0 ? v : v + (1 << category(v)) - 1); }

// The Huffman tables: every code of one length, the code of a symbol its place in the list. The DC
// table codes the categories 0 to 11; the AC table the end of a block, a run of 16 zeros, and runs of
// 0 to 15 zeros before a value of category 1 to 4 (the coefficients below are at most 15).
constexpr int DC_CODE_BITS = 4, AC_CODE_BITS = 7;
std::vector<u8> ac_symbols() {
    std::vector<u8> out = {0x00, 0xF0};
    for (int run = 0; run < 16; run++)
        for (int size = 1; size <= 4; size++) out.push_back(static_cast<u8>(run << 4 | size));
    return out;
}

struct Jpeg_Component {
    u8 h, v;  // sampling factors
};

// The coefficients of a block, in zigzag order: a DC value and a few small AC values in both bands of
// the progressive scans, that change from block to block and component to component.
std::array<int, 64> block_coefficients(usize component, u32 bx, u32 by) {
    std::array<int, 64> z{};
    z[0] = (static_cast<int>((bx * 37 + by * 11 + component * 5) % 41) - 20) * 12;
    z[1] = static_cast<int>((bx + by) % 5) - 2;
    z[2] = static_cast<int>(component) - 1;
    z[5] = static_cast<int>(bx % 3) * 5;
    z[9] = by % 2 ? -15 : 0;
    z[40] = static_cast<int>((bx * by) % 4);
    return z;
}

void put_segment(std::vector<u8>* f, u8 marker, const std::vector<u8>& data) {
    f->insert(f->end(), {0xFF, marker});
    put_be(f, static_cast<u32>(data.size() + 2), 2);
    f->insert(f->end(), data.begin(), data.end());
}

// A JPEG of width x height with the components given (ids 1, 2, ...; one quantisation table), its
// blocks' coefficients from block_coefficients. Baseline: one scan of every coefficient. Progressive:
// the DC values' high bits, then each component's AC values 1 to 5, the DC values' low bits, and each
// component's AC values 6 to 63. With a restart interval, every scan's data is cut into intervals of
// that many MCUs, each filled up to a byte and followed by a restart marker but the last, the DC
// predictions starting again from 0 after each.
std::vector<u8> jpeg_file(bool progressive, u32 width, u32 height, const std::vector<Jpeg_Component>& comps,
                          u32 restart_interval = 0) {
    u32 hmax = 1, vmax = 1;
    for (const Jpeg_Component& c : comps) hmax = std::max<u32>(hmax, c.h), vmax = std::max<u32>(vmax, c.v);
    const u32 mcus_x = (width + 8 * hmax - 1) / (8 * hmax), mcus_y = (height + 8 * vmax - 1) / (8 * vmax);

    std::vector<u8> f = {0xFF, 0xD8};
    std::vector<u8> table = {0};
    for (int k = 0; k < 64; k++) table.push_back(static_cast<u8>(1 + k % 4));
    put_segment(&f, 0xDB, table);
    std::vector<u8> frame = {8};
    put_be(&frame, height, 2), put_be(&frame, width, 2);
    frame.push_back(static_cast<u8>(comps.size()));
    for (usize i = 0; i < comps.size(); i++)
        frame.insert(frame.end(), {u8(i + 1), u8(comps[i].h << 4 | comps[i].v), 0});
    put_segment(&f, progressive ? 0xC2 : 0xC0, frame);
    const std::vector<u8> acs = ac_symbols();
    std::vector<u8> tables = {0x00};
    for (int len = 1; len <= 16; len++) tables.push_back(len == DC_CODE_BITS ? 12 : 0);
    for (u8 s = 0; s < 12; s++) tables.push_back(s);
    tables.push_back(0x10);
    for (int len = 1; len <= 16; len++) tables.push_back(len == AC_CODE_BITS ? static_cast<u8>(acs.size()) : 0);
    tables.insert(tables.end(), acs.begin(), acs.end());
    put_segment(&f, 0xC4, tables);
    if (restart_interval) put_segment(&f, 0xDD, {u8(restart_interval >> 8), u8(restart_interval)});
    std::vector<int> predicted(comps.size());

    auto ac_code = [&](u8 symbol) {
        for (usize i = 0; i < acs.size(); i++)
            if (acs[i] == symbol) return static_cast<u32>(i);
        std::abort();
    };
    auto put_ac = [&](Bits* bits, const std::array<int, 64>& z, int first, int last) {
        int run = 0;
        for (int k = first; k <= last; k++) {
            if (z[k] == 0) {
                run++;
                continue;
            }
            for (; run > 15; run -= 16) bits->put(ac_code(0xF0), AC_CODE_BITS);
            bits->put(ac_code(static_cast<u8>(run << 4 | category(z[k]))), AC_CODE_BITS);
            bits->put(magnitude_bits(z[k]), category(z[k]));
            run = 0;
        }
        if (run) bits->put(ac_code(0x00), AC_CODE_BITS);
    };
    auto put_dc = [](Bits* bits, int diff) {
        bits->put(static_cast<u32>(category(diff)), DC_CODE_BITS);
        bits->put(magnitude_bits(diff), category(diff));
    };
    // A scan: its header, then `block(bits, component, bx, by)` for each of its blocks in order; every
    // component interleaved in MCUs, or one alone over the blocks its own size covers.
    auto scan = [&](int component, int first, int last, int high, int low, auto&& block) {
        std::vector<u8> header;
        const usize count = component < 0 ? comps.size() : 1;
        header.push_back(static_cast<u8>(count));
        for (usize i = 0; i < comps.size(); i++)
            if (component < 0 || usize(component) == i) header.insert(header.end(), {u8(i + 1), 0x00});
        header.insert(header.end(), {u8(first), u8(last), u8(high << 4 | low)});
        put_segment(&f, 0xDA, header);
        Bits bits;
        u32 mcu = 0, restarts = 0;
        auto next_mcu = [&] {
            if (restart_interval && mcu > 0 && mcu % restart_interval == 0) {
                const std::vector<u8> data = bits.finish();
                f.insert(f.end(), data.begin(), data.end());
                f.insert(f.end(), {0xFF, u8(0xD0 + restarts++ % 8)});
                bits = {};
                std::fill(predicted.begin(), predicted.end(), 0);
            }
            mcu++;
        };
        std::fill(predicted.begin(), predicted.end(), 0);
        if (count == 1) {
            const usize c = component < 0 ? 0 : usize(component);
            const u32 w = (width * comps[c].h + hmax - 1) / hmax, h = (height * comps[c].v + vmax - 1) / vmax;
            for (u32 by = 0; by < (h + 7) / 8; by++)
                for (u32 bx = 0; bx < (w + 7) / 8; bx++) {
                    next_mcu();
                    block(&bits, c, bx, by);
                }
        } else {
            for (u32 my = 0; my < mcus_y; my++) {
                for (u32 mx = 0; mx < mcus_x; mx++) {
                    next_mcu();
                    for (usize c = 0; c < comps.size(); c++)
                        for (u32 y = 0; y < comps[c].v; y++)
                            for (u32 x = 0; x < comps[c].h; x++)
                                block(&bits, c, mx * comps[c].h + x, my * comps[c].v + y);
                }
            }
        }
        const std::vector<u8> data = bits.finish();
        f.insert(f.end(), data.begin(), data.end());
    };

    if (!progressive) {
        scan(-1, 0, 63, 0, 0, [&](Bits* bits, usize c, u32 bx, u32 by) {
            const std::array<int, 64> z = block_coefficients(c, bx, by);
            put_dc(bits, z[0] - predicted[c]);
            predicted[c] = z[0];
            put_ac(bits, z, 1, 63);
        });
    } else {
        scan(-1, 0, 0, 0, 1, [&](Bits* bits, usize c, u32 bx, u32 by) {
            const int dc = block_coefficients(c, bx, by)[0] >> 1;
            put_dc(bits, dc - predicted[c]);
            predicted[c] = dc;
        });
        for (usize c = 0; c < comps.size(); c++)
            scan(int(c), 1, 5, 0, 0,
                 [&](Bits* bits, usize, u32 bx, u32 by) { put_ac(bits, block_coefficients(c, bx, by), 1, 5); });
        scan(-1, 0, 0, 1, 0,
             [&](Bits* bits, usize c, u32 bx, u32 by) { bits->put(block_coefficients(c, bx, by)[0] & 1, 1); });
        for (usize c = 0; c < comps.size(); c++)
            scan(int(c), 6, 63, 0, 0,
                 [&](Bits* bits, usize, u32 bx, u32 by) { put_ac(bits, block_coefficients(c, bx, by), 6, 63); });
    }
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// A colour-mapped TGA of `width` x (indices / width) pixels of `index_bits`, top row first: its map of
// 24-bit entries stored from index `first`, plain or run-length (a literal packet a row), with or without
// the 26-byte footer.
std::vector<u8> tga_file(u16 first, const std::vector<Colour>& map, u8 index_bits, const std::vector<u16>& indices,
                         u16 width, bool rle, bool footer) {
    const u16 height = static_cast<u16>(indices.size() / width);
    std::vector<u8> f = {0, 1, static_cast<u8>(rle ? 9 : 1)};
    put_le(&f, first, 2), put_le(&f, static_cast<u32>(map.size()), 2), f.push_back(24);
    put_le(&f, 0, 4), put_le(&f, width, 2), put_le(&f, height, 2), f.insert(f.end(), {index_bits, 0x20});
    for (const Colour& c : map) f.insert(f.end(), {c[2], c[1], c[0]});
    for (usize i = 0; i < indices.size(); i++) {
        if (rle && i % width == 0) f.push_back(static_cast<u8>(width - 1));
        put_le(&f, indices[i], index_bits / 8);
    }
    if (footer) {
        f.insert(f.end(), 8, 0);
        const char signature[] = "TRUEVISION-XFILE.";
        f.insert(f.end(), signature, signature + sizeof signature);
    }
    return f;
}

// Well-formed shapes the check once refused or read in wrong colours: colour-mapped TGAs whose maps are
// stored from an index past 0, JPEGs with more behind the end of their picture, 4:2:2 JPEGs of even and
// odd widths, BMPs with a 52-byte header or a gap before their pixels, a Radiance file stored bottom up.
void wellformed_seeds() {
    const std::vector<Colour> four = colours(4, 9);
    std::vector<u16> indices(6 * 4);
    for (usize i = 0; i < indices.size(); i++) indices[i] = static_cast<u16>(i * 7 / 5 % 4);
    auto from = [&](u16 first) {
        std::vector<u16> out = indices;
        for (u16& i : out) i = static_cast<u16>(i + first);
        return out;
    };
    write_bytes("tga", "map_from_1_footer.tga", tga_file(1, four, 8, from(1), 6, false, true));
    write_bytes("tga", "map_from_200_rle_footer.tga", tga_file(200, four, 8, from(200), 6, true, true));
    write_bytes("tga", "map_from_7_rle.tga", tga_file(7, four, 8, from(7), 6, true, false));
    write_bytes("tga", "map_from_300_16bit.tga", tga_file(300, four, 16, from(300), 6, false, false));

    const std::vector<u8> picture = jpeg_file(false, 19, 10, {{2, 1}, {1, 1}, {1, 1}});
    const std::vector<u8> progressive = jpeg_file(true, 21, 13, {{2, 2}, {1, 1}, {1, 1}});
    const std::vector<u8> behind[] = {
        {0xFF, 0xC4, 0x00, 0x13, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
         0x20, 0x20, 0x20},
        {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x10, 0x00, 0x10, 0x00, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
         0x01, 0xFF, 0xD9},
        progressive,
    };
    const char* names[] = {"table_512", "frame_4096", "second_picture"};
    for (usize k = 0; k < std::size(behind); k++) {
        std::vector<u8> f = picture;
        f.insert(f.end(), behind[k].begin(), behind[k].end());
        write_bytes("jpg", std::string("baseline_then_") + names[k] + ".jpg", f);
    }
    write_bytes("jpg", "baseline_h2v1_18x10.jpg", jpeg_file(false, 18, 10, {{2, 1}, {1, 1}, {1, 1}}));
    write_bytes("jpg", "progressive_h2v1_17x8.jpg", jpeg_file(true, 17, 8, {{2, 1}, {1, 1}, {1, 1}}));

    std::vector<u8> bmp_indices(64);
    for (usize i = 0; i < bmp_indices.size(); i++) bmp_indices[i] = static_cast<u8>(i % 4);
    write_bytes("bmp", "header_52.bmp", bmp_file(false, 8, four, bmp_indices, 0, 52));
    write_bytes("bmp", "gap_2000.bmp", bmp_file(false, 8, four, bmp_indices, 0, 40, 2000));
    write_bytes("bmp", "os2_gap_9.bmp", bmp_file(true, 8, colours(256, 10), bmp_indices, 0, 12, 9));

    std::string radiance = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 2 +X 3\n";
    for (int k = 0; k < 6; k++) radiance += std::string("\x80\x40\x20\x81", 4);
    write_text("hdr", "bottom_up.hdr", radiance);
}

// The shapes on which stb decoded pixels from memory it never set: BMP palettes shorter than the
// indices (a one-entry palette for pixels 0 to 255, the same with the compression's top bit set) and an
// OS/2 one of 256 entries; PNG palettes of one entry, with an empty palette after the image data, or
// after empty ones; JPEG files whose planes and coefficients stb allocates without clearing.
void twice_seeds() {
    const std::vector<Colour> one = colours(1, 5), all = colours(256, 6);
    const std::vector<u8> indices = every_index();
    const struct {
        const char* name;
        std::vector<u8> file;
    } files[] = {
        {"bmp_win8_one_entry.bmp", bmp_file(false, 16, one, indices)},
        {"bmp_win8_one_entry_compression_top_bit.bmp", bmp_file(false, 16, one, indices, 0x80000000u)},
        {"bmp_os2_8_full_palette.bmp", bmp_file(true, 16, all, indices)},
        {"png8_one_entry.png", png_file(16, one, indices)},
        {"png8_one_entry_empty_palette_after_data.png", png_file(16, one, indices, 0, 1)},
        {"png8_empty_palettes_then_one_entry.png", png_file(16, one, indices, 3, 0)},
        {"png8_empty_palettes_then_full.png", png_file(16, all, indices, 2, 0)},
        {"jpg_baseline_h2v1_19x10.jpg", jpeg_file(false, 19, 10, {{2, 1}, {1, 1}, {1, 1}})},
        {"jpg_progressive_h2v2_21x13.jpg", jpeg_file(true, 21, 13, {{2, 2}, {1, 1}, {1, 1}})},
        {"jpg_progressive_grey_11x9.jpg", jpeg_file(true, 11, 9, {{1, 1}})},
        {"jpg_baseline_restart_2_19x10.jpg", jpeg_file(false, 19, 10, {{2, 1}, {1, 1}, {1, 1}}, 2)},
        {"jpg_progressive_restart_1_21x13.jpg", jpeg_file(true, 21, 13, {{2, 2}, {1, 1}, {1, 1}}, 1)},
    };
    for (const auto& f : files) write_bytes("images_twice", f.name, f.file);
    qam::Image* i = image(F::SRGB, 16, 9, 7);
    write("images_twice", "jpg_written_16x9.jpg", qam::image_write_jpg, i, 80);
    qam::image_free(i);
}

// Two frame headers before the end of a picture: stb allocates the first frame's planes, decodes every
// scan behind it and refuses the file only at the second header. A frame of 4096 x 4096 (one component
// baseline, three progressive) whose scans are a byte each, followed by a frame header stb refuses (no
// components) or by a whole 8 x 8 frame with its scan, with and without the end of the image; and a
// picture whose frame fits its data, followed by the whole 8 x 8 frame.
void second_frame_seeds() {
    const std::vector<u8> small = jpeg_file(false, 8, 8, {{1, 1}});
    const u8 sof[] = {0xFF, 0xC0};
    const auto frame_at = std::search(small.begin(), small.end(), std::begin(sof), std::end(sof));
    const std::vector<u8> small_frame(frame_at, small.end());  // through its end of image
    const std::vector<u8> refused_frame = {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00};
    auto large = [](bool progressive, int scans) {
        std::vector<u8> f = {0xFF, 0xD8};
        std::vector<u8> table(65, 1);
        table[0] = 0;
        put_segment(&f, 0xDB, table);
        std::vector<u8> frame = {8, 0x10, 0x00, 0x10, 0x00, u8(progressive ? 3 : 1)};
        for (u8 c = 1; c <= frame[5]; c++) frame.insert(frame.end(), {c, 0x11, 0});
        put_segment(&f, progressive ? 0xC2 : 0xC0, frame);
        std::vector<u8> codes;
        for (u8 which : {0x00, 0x10}) {  // DC and AC table 0: one code of one bit
            codes.insert(codes.end(), {which, 1});
            codes.insert(codes.end(), 15, 0);
            codes.push_back(0);
        }
        put_segment(&f, 0xC4, codes);
        for (int k = 0; k < scans; k++) {
            if (progressive) put_segment(&f, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
            else put_segment(&f, 0xDA, {1, 1, 0x00, 0, 63, 0});
            f.push_back(0);
        }
        return f;
    };
    const std::vector<u8> end = {0xFF, 0xD9};
    std::vector<u8> fitting = jpeg_file(false, 19, 10, {{2, 1}, {1, 1}, {1, 1}});
    fitting.resize(fitting.size() - 2);  // without its end of image
    const struct {
        const char* name;
        std::vector<std::vector<u8>> parts;
    } files[] = {
        {"jpg_4096_scan_then_refused_frame_end.jpg", {large(false, 1), refused_frame, end}},
        {"jpg_4096_scan_then_refused_frame.jpg", {large(false, 1), refused_frame}},
        {"jpg_4096_32_scans_then_refused_frame.jpg", {large(false, 32), refused_frame, end}},
        {"jpg_4096_scan_then_8x8_frame_end.jpg", {large(false, 1), small_frame}},
        {"jpg_4096_progressive_scan_then_refused_frame_end.jpg", {large(true, 1), refused_frame, end}},
        {"jpg_4096_progressive_scan_then_8x8_frame_end.jpg", {large(true, 1), small_frame}},
        {"jpg_19x10_then_8x8_frame_end.jpg", {fitting, small_frame}},
    };
    for (const auto& f : files) {
        std::vector<u8> bytes;
        for (const std::vector<u8>& part : f.parts) bytes.insert(bytes.end(), part.begin(), part.end());
        write_bytes("images_twice", f.name, bytes);
        write_bytes("jpg", f.name, bytes);
    }
}

// A sequential scan with no data over a frame of 2048 x 1024 (a small one of the shape whose count of
// zero bits after the marker left the int range at 16384 x 8320): one grey component, a DC table whose one
// code (the bit 0) is a difference of 0, an AC table whose one code is run 0, size 15 (16 bits a
// coefficient), comment segments up to the check's bit a block, the scan header, the end of the image.
void no_data_seeds() {
    const u16 width = 2048, height = 1024;
    std::vector<u8> f = {0xFF, 0xD8};
    std::vector<u8> table(65, 1);
    table[0] = 0;
    put_segment(&f, 0xDB, table);
    std::vector<u8> codes;
    for (u8 which : {0x00, 0x10}) {
        codes.insert(codes.end(), {which, 1});
        codes.insert(codes.end(), 15, 0);
        codes.push_back(which == 0x10 ? 0x0F : 0x00);
    }
    put_segment(&f, 0xC4, codes);
    put_segment(&f, 0xC0, {8, u8(height >> 8), u8(height), u8(width >> 8), u8(width), 1, 1, 0x11, 0});
    put_segment(&f, 0xFE, std::vector<u8>(usize{width} / 8 * (height / 8) / 8 + 1));
    put_segment(&f, 0xDA, {1, 1, 0x00, 0, 63, 0});
    f.insert(f.end(), {0xFF, 0xD9});
    write_bytes("images_twice", "jpg_sequential_2048x1024_no_data.jpg", f);
    write_bytes("jpg", "jpg_sequential_2048x1024_no_data.jpg", f);
}

// A volume of one float grid: a few voxels in two leaves of two upper nodes, and a vector grid.
void volumes() {
    qam::Volume volume{};
    qam::volume_init(&volume);
    const qam::Grid_Value_Type types[] = {qam::Grid_Value_Type::FLOAT, qam::Grid_Value_Type::VEC3S_HALF};
    for (qam::Grid_Value_Type type : types) {
        const char* name = type == qam::Grid_Value_Type::FLOAT ? "density" : "velocity";
        qam::Grid* grid = qam::grid_init(name, type, 0, nullptr);
        if (!grid || !qam::volume_append_grid(&volume, grid)) {
            failures++;
            return;
        }
        const i64 voxels[][3] = {{0, 0, 0}, {1, 2, 3}, {4100, 9, 17}};
        for (const auto& p : voxels) {
            qam::Upper_Node* upper = qam::grid_find_node(grid, p[0], p[1], p[2]);
            const u32 u = u32(((p[0] & 4095) >> 7) * 1024 + ((p[1] & 4095) >> 7) * 32 + ((p[2] & 4095) >> 7));
            qam::Lower_Node* lower = qam::node_find_child(grid, upper, u);
            const u32 l = u32(((p[0] & 127) >> 3) * 256 + ((p[1] & 127) >> 3) * 16 + ((p[2] & 127) >> 3));
            qam::Leaf_Node* leaf = qam::leaf_new(lower, l, grid);
            const u32 n = u32((p[0] & 7) * 64 + (p[1] & 7) * 8 + (p[2] & 7));
            leaf->value_mask[n / 64] |= u64{1} << (n % 64);
            std::memset(leaf->data + n * qam::grid_value_size(type), 0x3c, qam::grid_value_size(type));
            qam::leaf_update_bbox(leaf, grid, p[0] >> 3, p[1] >> 3, p[2] >> 3);
        }
    }
    write("vdb", "two_grids.vdb", qam::volume_write, &volume, 0);
    qam::volume_fini(&volume);
}

void meshes() {
    write_text("obj", "quad.obj",
               "# two triangles\no Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
    write_text("obj", "parts.obj",
               "o A\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\no B\nv 2 2 2\nv 3 2 2\nv 2 3 2\nv 2 2 3\n"
               "f -4 -3 -2 -1\ng x\nusemtl m\ns off\nf 4//1 5//1 6//1\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    out_folder = argv[1];
    auto [sys, mounted] =
        qio::mount(&files, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::sys_operations, {});
    if (!mounted) return 1;
    files.sys_mount = sys;
    images();
    twice_seeds();
    second_frame_seeds();
    no_data_seeds();
    wellformed_seeds();
    volumes();
    meshes();
    return failures == 0 ? 0 : 1;
}
