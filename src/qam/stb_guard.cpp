// Checks made on a file before stb_image decodes it. stb_image 2.27 (the version Debian ships) goes
// wrong on some damaged files: it writes past a JPEG Huffman table whose code counts exceed 256
// symbols, negates a BMP height of -2^31, and loops for ever on a run-length Radiance scanline with a
// literal count of 0. It also decodes BMP, TGA and flat Radiance files that end early, making up the
// missing pixels (zeros, or whatever the buffer held). Each check walks the file the way stb reads it
// and refuses only what stb would mishandle; everything else is left to stb.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qam/formats_internal.h"

namespace qam {

namespace {

u32 le16(std::span<const u8> f, usize at) { return static_cast<u32>(f[at]) | (static_cast<u32>(f[at + 1]) << 8); }
u32 le32(std::span<const u8> f, usize at) { return le16(f, at) | (le16(f, at + 2) << 16); }

bool starts_with(std::span<const u8> f, std::string_view s) {
    return f.size() >= s.size() && std::memcmp(f.data(), s.data(), s.size()) == 0;
}

// ---- JPEG ----------------------------------------------------------------------------------------

// Every Huffman table stb could read holds at most 256 symbols. The segments are walked as stb walks
// them, resynchronising on any 0xFF byte and passing over entropy-coded data, stuffed zeros and
// restart markers (which may visit more tables than stb would, never fewer).
bool jpeg_huffman_tables_fit(std::span<const u8> f) {
    usize n = f.size();
    usize i = 0;
    while (i + 1 < n) {
        if (f[i] != 0xFF) {
            i++;
            continue;
        }
        u8 marker = f[i + 1];
        if (marker == 0xFF) {
            i++;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            i += 2;  // stuffed zero, TEM, restart markers, SOI, EOI: no length follows
            continue;
        }
        if (i + 4 > n) return true;
        usize length = (static_cast<usize>(f[i + 2]) << 8) | f[i + 3];
        if (marker == 0xC4) {
            i64 left = static_cast<i64>(length) - 2;
            usize at = i + 4;
            while (left > 0 && at + 17 <= n) {
                u8 q = f[at];
                if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb refuses the segment
                usize count = 0;
                for (usize k = 1; k <= 16; k++) count += f[at + k];
                if (count > 256) return false;
                left -= static_cast<i64>(17 + count);
                at += 17 + count;
            }
        }
        i = std::max(i + 2 + length, i + 2);
    }
    return true;
}

// ---- BMP -----------------------------------------------------------------------------------------

bool bmp_acceptable(std::span<const u8> f) {
    if (f.size() < 26) return true;  // stb refuses what it cannot read
    u32 header = le32(f, 14);
    if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124) return true;
    u64 width = 0, height = 0, bits = 0;
    if (header == 12) {
        width = le16(f, 18);
        height = le16(f, 20);
        bits = le16(f, 24);
    } else {
        if (f.size() < 30) return true;
        u32 h = le32(f, 22);
        if (h == 0x80000000u) return false;  // stb would negate it
        width = le32(f, 18);
        height = static_cast<u64>(std::llabs(static_cast<i64>(static_cast<i32>(h))));
        bits = le16(f, 28);
        if (f.size() >= 34 && (le32(f, 30) == 1 || le32(f, 30) == 2)) return true;  // run-length: stb refuses
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return true;
    if (width == 0 || height == 0 || width > (1u << 24) || height > (1u << 24)) return true;
    // Rows are padded to four bytes; the last row's padding may be missing.
    u64 stride = (width * bits + 31) / 32 * 4;
    u64 needed = le32(f, 10) + (height - 1) * stride + (width * bits + 7) / 8;
    return f.size() >= needed;
}

// ---- TGA -----------------------------------------------------------------------------------------

// A TGA file (stb tries TGA only after the other formats) must hold at least the pixels its header
// announces: all of them when stored plainly, one packet per 128 pixels when run-length encoded.
bool tga_acceptable(std::span<const u8> f) {
    if (f.size() < 18) return true;
    u32 map_type = f[1];
    u32 image_type = f[2];
    if (map_type > 1) return true;
    bool rle = image_type >= 8;
    u32 base_type = rle ? image_type - 8 : image_type;
    if (base_type < 1 || base_type > 3) return true;
    u64 width = le16(f, 12);
    u64 height = le16(f, 14);
    u64 bits = f[16];
    if (width == 0 || height == 0 || bits == 0 || bits > 32) return true;
    u64 pixel_bytes = (bits + 7) / 8;
    u64 start = 18 + u64{f[0]};
    if (map_type == 1) start += le16(f, 3) + le16(f, 5) * ((u64{f[7]} + 7) / 8);
    u64 pixels = width * height;
    u64 needed = start + (rle ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes);
    return f.size() >= needed;
}

// ---- Radiance ------------------------------------------------------------------------------------

struct Hdr_Cursor {
    std::span<const u8> bytes;
    usize at = 0;
    bool at_end() const { return at >= bytes.size(); }
    // 0 past the end, as stb reads; `at` still moves on, so a walk that needed more than the file
    // holds ends beyond it.
    u8 get() {
        u8 b = at < bytes.size() ? bytes[at] : 0;
        at++;
        return b;
    }
    u64 left() const { return at < bytes.size() ? bytes.size() - at : 0; }
};

// One header line, read as stb reads it (the last byte before the end of the file is not kept).
std::string hdr_token(Hdr_Cursor* c) {
    std::string token;
    char ch = static_cast<char>(c->get());
    while (!c->at_end() && ch != '\n') {
        token += ch;
        if (token.size() == 1023) {
            while (!c->at_end() && c->get() != '\n') {
            }
            break;
        }
        ch = static_cast<char>(c->get());
    }
    return token;
}

// The scanlines are walked as stb decodes them: run-length scanlines must end (a literal count of 0
// never does) within the file, and pixels stored flat must all be in the file.
bool hdr_acceptable(std::span<const u8> f) {
    Hdr_Cursor c{f};
    std::string token = hdr_token(&c);
    if (std::strcmp(token.c_str(), "#?RADIANCE") != 0 && std::strcmp(token.c_str(), "#?RGBE") != 0) return true;
    for (;;) {
        token = hdr_token(&c);
        if (token.c_str()[0] == 0) break;
    }
    token = hdr_token(&c);
    const char* t = token.c_str();
    if (std::strncmp(t, "-Y ", 3) != 0) return true;
    char* next = nullptr;
    long h = std::strtol(t + 3, &next, 10);
    while (*next == ' ') next++;
    if (std::strncmp(next, "+X ", 3) != 0) return true;
    long w = std::strtol(next + 3, nullptr, 10);
    if (h <= 0 || w <= 0 || h > (1 << 24) || w > (1 << 24)) return true;  // stb refuses or reads nothing
    u64 width = static_cast<u64>(w), height = static_cast<u64>(h);

    if (width < 8 || width >= 32768) return c.left() >= width * height * 4;
    for (u64 j = 0; j < height; j++) {
        u8 c1 = c.get(), c2 = c.get(), len = c.get();
        if (c1 != 2 || c2 != 2 || (len & 0x80)) {
            // stb starts again, flat, from the second pixel with these four bytes as the first.
            c.get();
            return c.left() >= (width * height - 1) * 4;
        }
        u64 length = (u64{len} << 8) | c.get();
        if (length != width) return true;  // stb refuses the file
        for (int k = 0; k < 4; k++) {
            u64 i = 0;
            while (i < width) {
                u64 count = c.get();
                if (count > 128) {
                    c.get();
                    count -= 128;
                    if (count > width - i) return true;  // stb refuses the file
                } else {
                    if (count > width - i) return true;
                    if (count == 0) return false;
                    c.at += count;
                }
                i += count;
            }
        }
    }
    return c.at <= f.size();
}

}  // namespace

bool stb_input_acceptable(std::span<const u8> file) {
    static const u8 png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() >= 8 && std::memcmp(file.data(), png_signature, 8) == 0) return true;
    if (starts_with(file, "BM")) return bmp_acceptable(file);
    if (!file.empty() && file[0] == 0xFF) return jpeg_huffman_tables_fit(file);
    if (starts_with(file, "#?")) return hdr_acceptable(file);
    return tga_acceptable(file);
}

}  // namespace qam
