// The probes of the format rows, which recognise a file by its first bytes, and the row tables of the
// image formats.
#include <cstring>

#include "qam/formats.h"
#include "qio/qio.h"

namespace qam {

namespace {

// Reads as many bytes as `magic` holds and compares every one of them.
template <usize N>
bool read_magic(qio::Stream* s, const u8 (&magic)[N]) {
    u8 head[N];
    if (!qio::stream_read_full(s, head, N)) return false;
    return std::memcmp(head, magic, N) == 0;
}

bool tga_read_u8(qio::Stream* s, u8* value) { return qio::stream_read_full(s, value, 1); }

bool tga_read_u16(qio::Stream* s, u16* value) {
    u8 b[2];
    if (!qio::stream_read_full(s, b, 2)) return false;
    *value = static_cast<u16>(b[0] | (b[1] << 8));
    return true;
}

// Moves the position on by n when the result stays within the file; otherwise leaves it.
void tga_skip(qio::Stream* s, i64 n) {
    if (!s->good) return;
    auto size = qio::stream_size(s);
    if (!size.ok) return;
    i64 target = s->position + n;
    if (target >= 0 && static_cast<u64>(target) <= size.value) s->position = target;
}

}  // namespace

bool png_test(Context*, qio::Stream* s) {
    static const u8 magic[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return read_magic(s, magic);
}

bool jpg_test(Context*, qio::Stream* s) {
    static const u8 magic[] = {0xFF, 0xD8, 0xFF};
    return read_magic(s, magic);
}

// The first line: "#?RADIANCE", or "#?RGBE" as older files have it (stb reads both). Ten bytes are read
// for either; a file stb decodes holds more (its format line and its resolution follow).
bool hdr_test(Context*, qio::Stream* s) {
    u8 head[10];
    if (!qio::stream_read_full(s, head, sizeof head)) return false;
    return std::memcmp(head, "#?RADIANCE", 10) == 0 || std::memcmp(head, "#?RGBE", 6) == 0;
}

bool bmp_test(Context*, qio::Stream* s) {
    static const u8 magic[] = {'B', 'M'};
    return read_magic(s, magic);
}

bool exr_test(Context*, qio::Stream* s) {
    // 20000630 as a little-endian 32-bit integer; the version behind it is not looked at.
    static const u8 magic[] = {0x76, 0x2F, 0x31, 0x01};
    return read_magic(s, magic);
}

bool qim_test(Context*, qio::Stream* s) {
    static const u8 magic[] = {0x00, 'Q', 'I', 'M'};
    return read_magic(s, magic);
}

bool fga_test(Context*, qio::Stream*) { return false; }

bool raw_test(Context*, qio::Stream*) { return false; }

bool vdb_test(Context*, qio::Stream* s) {
    static const u8 magic[] = {0x20, 0x42, 0x44, 0x56, 0x00, 0x00, 0x00, 0x00};
    return read_magic(s, magic);
}

bool tga_test(Context*, qio::Stream* s) {
    u8 id_length = 0, map_type = 0, image_type = 0;
    if (!tga_read_u8(s, &id_length)) return false;
    if (!tga_read_u8(s, &map_type)) return false;
    if (map_type > 1) return false;
    if (!tga_read_u8(s, &image_type)) return false;
    if (map_type == 1) {
        if (image_type != 1 && image_type != 9) return false;
        tga_skip(s, 4);  // first entry index and entry count
        u8 entry_bits = 0;
        if (!tga_read_u8(s, &entry_bits)) return false;
        if (entry_bits != 8 && entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) {
            return false;
        }
        tga_skip(s, 4);  // x and y origin
    } else {
        if (image_type != 2 && image_type != 3 && image_type != 10 && image_type != 11) return false;
        tga_skip(s, 9);  // colour-map fields, x and y origin
    }
    // Sides of 1 to 65535, as the format and stb read them.
    u16 width = 0, height = 0;
    if (!tga_read_u16(s, &width) || width == 0) return false;
    if (!tga_read_u16(s, &height) || height == 0) return false;
    u8 depth = 0;
    if (!tga_read_u8(s, &depth)) return false;
    if (map_type == 1) return depth == 8 || depth == 16;
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// ---- The rows ----------------------------------------------------------------------------------

std::span<const Reader> image_reader_rows() {
    static const Reader rows[] = {
        {"PNG", png_test, image_read_stb, image_free_untyped},
        {"JPG", jpg_test, image_read_stb, image_free_untyped},
        {"HDR", hdr_test, image_read_stb, image_free_untyped},
        {"BMP", bmp_test, image_read_stb, image_free_untyped},
        {"EXR", exr_test, image_read_exr, image_free_untyped},
        {"QIM", qim_test, image_read_qim, image_free_untyped},
        {"FGA", fga_test, fga_read, fga_free_untyped},
        {"RAW", raw_test, image_read_raw, image_free_untyped},
        {"TGA", tga_test, image_read_stb, image_free_untyped},
    };
    return rows;
}

std::span<const Writer> image_writer_rows() {
    static const Writer rows[] = {
        {"PNG", image_write_png, image_clone, image_free_untyped},
        {"JPG", image_write_jpg, image_clone, image_free_untyped},
        {"HDR", image_write_hdr, image_clone, image_free_untyped},
        {"BMP", image_write_bmp, image_clone, image_free_untyped},
        {"EXR", image_write_exr, image_clone, image_free_untyped},
        {"QIM", image_write_qim, image_clone, image_free_untyped},
        {"RAW", image_write_raw, image_clone, image_free_untyped},
        {"TGA", image_write_tga, image_clone, image_free_untyped},
    };
    return rows;
}

}  // namespace qam
