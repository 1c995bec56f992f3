// Palette images through stb: BMP files with OS/2 (12-byte) and Windows headers and paletted PNG files,
// written here, decode as the palettes they wrote say, or are refused, and the same whatever the stack
// held before the read (stb looks pixels up in a palette array on its stack that it never clears). A
// BMP compressed with run lengths is a kind the reader does not read. And the inflater of PNG image
// data, hand-made streams and zlib's, against zlib.
#include <zlib.h>

#include <array>
#include <fstream>
#include <optional>

#include "qam/format_fixture.h"

namespace {

using namespace qam_format_test;

using Colour = std::array<u8, 3>;  // red, green, blue

// `count` colours that differ from each other, none black.
std::vector<Colour> colours(usize count, u32 seed) {
    std::vector<Colour> out;
    const std::vector<u8> bytes = pattern(count * 3, seed);
    for (usize i = 0; i < count; i++) {
        const u8 blue = static_cast<u8>(i);  // keeps every colour apart
        out.push_back({bytes[3 * i], static_cast<u8>(bytes[3 * i + 1] | 1), blue});
    }
    return out;
}

// Indices packed `bits` to a byte, the first in the high bits.
std::vector<u8> packed_row(std::span<const u8> indices, u32 bits) {
    std::vector<u8> row((indices.size() * bits + 7) / 8);
    for (usize i = 0; i < indices.size(); i++) {
        const usize bit = i * bits;
        row[bit / 8] |= static_cast<u8>(indices[i] << (8 - bits - bit % 8));
    }
    return row;
}

void put_le(std::vector<u8>* f, u32 v, int bytes) {
    for (int k = 0; k < bytes; k++) f->push_back(static_cast<u8>(v >> (8 * k)));
}

// A BMP of `width` x (indices / width) pixels: an OS/2 header (12 bytes, palette entries of three
// bytes) or a Windows one (40 bytes, four bytes an entry, or with `masks` 52: three masks of 0 after the
// 40 bytes), the palette right behind it and `gap` bytes between it and the rows, rows bottom up (or, in
// a Windows file, top down: its height written below 0).
struct Bmp_Layout {
    bool top_down = false;
    u32 gap = 0;
    bool masks = false;
};
std::vector<u8> bmp_file(bool os2, u32 bits, u32 width, const std::vector<Colour>& palette, const std::vector<u8>& indices,
                         Bmp_Layout layout = {}) {
    const bool top_down = layout.top_down;
    const u32 height = static_cast<u32>(indices.size() / width);
    const u32 header = os2 ? 12 : layout.masks ? 52 : 40, entry = os2 ? 3 : 4;
    const u32 offset = 14 + header + entry * static_cast<u32>(palette.size()) + layout.gap;
    const u32 stride = (width * bits + 31) / 32 * 4;
    std::vector<u8> f = {'B', 'M'};
    put_le(&f, offset + stride * height, 4), put_le(&f, 0, 4), put_le(&f, offset, 4), put_le(&f, header, 4);
    if (os2) {
        put_le(&f, width, 2), put_le(&f, height, 2), put_le(&f, 1, 2), put_le(&f, bits, 2);
    } else {
        put_le(&f, width, 4), put_le(&f, top_down ? 0u - height : height, 4), put_le(&f, 1, 2), put_le(&f, bits, 2);
        // No compression, the image's size, resolutions, the palette's count, no important colours.
        put_le(&f, 0, 4), put_le(&f, stride * height, 4), put_le(&f, 2835, 4), put_le(&f, 2835, 4);
        put_le(&f, static_cast<u32>(palette.size()), 4), put_le(&f, 0, 4);
        if (layout.masks) f.insert(f.end(), 12, 0);
    }
    for (const Colour& c : palette) {
        f.insert(f.end(), {c[2], c[1], c[0]});
        if (!os2) f.push_back(0);
    }
    f.insert(f.end(), layout.gap, 0x77);
    for (u32 k = 0; k < height; k++) {
        const u32 y = top_down ? k : height - 1 - k;
        std::vector<u8> row = packed_row(std::span(indices).subspan(usize{y} * width, width), bits);
        row.resize(stride);
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

void put_chunk(std::vector<u8>* f, const char* type, const std::vector<u8>& data) {
    for (int k = 3; k >= 0; k--) f->push_back(static_cast<u8>(data.size() >> (8 * k)));
    const usize start = f->size();
    f->insert(f->end(), type, type + 4);
    f->insert(f->end(), data.begin(), data.end());
    const u32 crc = static_cast<u32>(crc32(0, f->data() + start, static_cast<uInt>(f->size() - start)));
    for (int k = 3; k >= 0; k--) f->push_back(static_cast<u8>(crc >> (8 * k)));
}

// The file again with a chunk of `type` and `data` in front of its first chunk of type `before`.
std::vector<u8> with_chunk(const std::vector<u8>& png, const char* before, const char* type, const std::vector<u8>& data) {
    usize at = 8;
    while (at + 8 <= png.size() && std::memcmp(png.data() + at + 4, before, 4) != 0) {
        const usize length = (usize{png[at]} << 24) | (usize{png[at + 1]} << 16) | (usize{png[at + 2]} << 8) | png[at + 3];
        at += 12 + length;
    }
    EXPECT_LT(at, png.size()) << before;
    std::vector<u8> chunk;
    put_chunk(&chunk, type, data);
    std::vector<u8> out = png;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return out;
}

// A paletted PNG of `width` x (indices / width) pixels at `bits` a pixel, with its palette and, when
// given, a transparency chunk of those alphas.
std::vector<u8> png_file(u32 bits, u32 width, const std::vector<Colour>& palette, const std::vector<u8>& indices,
                         const std::vector<u8>& alphas = {}) {
    const u32 height = static_cast<u32>(indices.size() / width);
    std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<u8> header;
    for (u32 side : {width, height})
        for (int k = 3; k >= 0; k--) header.push_back(static_cast<u8>(side >> (8 * k)));
    header.insert(header.end(), {static_cast<u8>(bits), 3, 0, 0, 0});
    put_chunk(&f, "IHDR", header);
    std::vector<u8> entries;
    for (const Colour& c : palette) entries.insert(entries.end(), c.begin(), c.end());
    put_chunk(&f, "PLTE", entries);
    if (!alphas.empty()) put_chunk(&f, "tRNS", alphas);
    std::vector<u8> rows;
    for (u32 y = 0; y < height; y++) {
        rows.push_back(0);  // no filter
        const std::vector<u8> row = packed_row(std::span(indices).subspan(usize{y} * width, width), bits);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<u8> deflated(size);
    EXPECT_EQ(compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
    deflated.resize(size);
    put_chunk(&f, "IDAT", deflated);
    put_chunk(&f, "IEND", {});
    return f;
}

// The pixels a palette gives `indices`: its colour (and alpha, when given) for an index inside it,
// black (and opaque) past it.
std::vector<u8> looked_up(const std::vector<Colour>& palette, const std::vector<u8>& indices, const std::vector<u8>& alphas = {}) {
    std::vector<u8> out;
    for (u8 i : indices) {
        const Colour c = i < palette.size() ? palette[i] : Colour{0, 0, 0};
        out.insert(out.end(), c.begin(), c.end());
        if (!alphas.empty()) out.push_back(i < alphas.size() ? alphas[i] : 255);
    }
    return out;
}

// `count` indices running 0, 1, ... `colours` - 1 and round again.
std::vector<u8> every_index(usize count, u32 colours) {
    std::vector<u8> out(count);
    for (usize i = 0; i < count; i++) out[i] = static_cast<u8>(i % colours);
    return out;
}

// The file with the 32-bit little-endian field at `at` set to `value` (a BMP's compression is at 30).
std::vector<u8> with_le32(std::vector<u8> f, usize at, u32 value) {
    for (usize k = 0; k < 4; k++) f[at + k] = static_cast<u8>(value >> (8 * k));
    return f;
}

std::vector<u8> fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed") / name, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The pixels of an uncompressed BMP of 1, 4 or 8 bits with its palette right behind its header, looked
// up as `looked_up` does: the palette and indices as the file lays them out.
std::vector<u8> bmp_pixels(const std::vector<u8>& f) {
    if (f.size() < 26) return {};
    auto le = [&](usize at, int bytes) {
        u32 v = 0;
        for (int k = 0; k < bytes; k++) v |= u32{f[at + k]} << (8 * k);
        return v;
    };
    const u32 header = le(14, 4), offset = le(10, 4);
    const bool os2 = header == 12;
    const u32 width = le(18, os2 ? 2 : 4), height = le(os2 ? 20 : 22, os2 ? 2 : 4), bits = le(os2 ? 24 : 28, 2);
    const u32 entry = os2 ? 3 : 4;
    std::vector<Colour> palette;
    for (u32 at = 14 + header; at + entry <= offset; at += entry) palette.push_back({f[at + 2], f[at + 1], f[at]});
    const u32 stride = (width * bits + 31) / 32 * 4;
    std::vector<u8> indices;
    for (u32 y = 0; y < height; y++) {
        const usize row = offset + usize{height - 1 - y} * stride;
        for (u32 x = 0; x < width; x++) {
            const u32 bit = x * bits;
            indices.push_back(static_cast<u8>((f[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)));
        }
    }
    return looked_up(palette, indices);
}

class Stb_Palette_Test : public Format_Test {
protected:
    // A file of `pixels` as one of the program's writers makes it.
    std::vector<u8> written(qam::Write_Proc write, qam::Image_Format format, u32 w, u32 h, const std::vector<u8>& pixels) {
        qam::Image* image = make_image({{"main", format, w, h, pixels}});
        Written out = write_image(write, image, 0, "written.bin");
        EXPECT_TRUE(out.ok);
        qam::image_free(image);
        return std::vector<u8>(out.bytes.begin(), out.bytes.end());
    }
};

// Each file is read twice, after the stack was filled with 0xA5 and then with 0x5A: both reads give the
// colours its palette says (black past a BMP's palette), or both refuse it (an index past a PNG's
// palette, which the format calls an error).
TEST_F(Stb_Palette_Test, PaletteImagesDecodeOnlyTheColoursTheirFilesDefine) {
    const std::vector<Colour> two = colours(2, 1), four = colours(4, 2), sixteen = colours(16, 3), all = colours(256, 4);
    // 200 and past it in a palette of four.
    std::vector<u8> past_four = every_index(64, 4);
    for (usize i = 4; i < 64; i += 8) past_four[i] = static_cast<u8>(200 + i / 8 * 7);
    // A palette of the colours 0 to 254 as numbers (0, 0, 0), (0, 0, 1) ...: no colour near black is
    // left for the PNG's padding but the 256th.
    std::vector<Colour> near_black;
    for (u32 i = 0; i < 255; i++) near_black.push_back({0, 0, static_cast<u8>(i)});
    std::vector<u8> near_black_all = every_index(255, 255), near_black_past = near_black_all;
    near_black_past[100] = 255;
    const std::vector<u8> alphas = {0, 128, 255};

    struct Case {
        std::string what;
        std::vector<u8> file;
        std::optional<std::vector<u8>> pixels;  // nothing: refused
    };
    const Case cases[] = {
        // OS/2 bitmaps with full palettes, each colour used (stb counted their palettes four entries
        // short and refused the 1-bit one).
        {"OS/2 1-bit", bmp_file(true, 1, 8, two, every_index(32, 2)), looked_up(two, every_index(32, 2))},
        {"OS/2 1-bit of 13 x 3", bmp_file(true, 1, 13, two, every_index(39, 2)), looked_up(two, every_index(39, 2))},
        {"OS/2 4-bit", bmp_file(true, 4, 8, sixteen, every_index(32, 16)), looked_up(sixteen, every_index(32, 16))},
        {"OS/2 8-bit", bmp_file(true, 8, 16, all, every_index(512, 256)), looked_up(all, every_index(512, 256))},
        {"OS/2 8-bit, a palette of 4", bmp_file(true, 8, 8, four, every_index(32, 4)), looked_up(four, every_index(32, 4))},
        // Windows bitmaps, indices inside their palettes and past them (read as black).
        {"Windows 1-bit", bmp_file(false, 1, 8, two, every_index(32, 2)), looked_up(two, every_index(32, 2))},
        {"Windows 4-bit", bmp_file(false, 4, 8, sixteen, every_index(32, 16)), looked_up(sixteen, every_index(32, 16))},
        {"Windows 8-bit", bmp_file(false, 8, 16, all, every_index(512, 256)), looked_up(all, every_index(512, 256))},
        {"Windows 8-bit, a palette of 4", bmp_file(false, 8, 8, four, every_index(64, 4)), looked_up(four, every_index(64, 4))},
        {"Windows 8-bit, 200 and on past a palette of 4", bmp_file(false, 8, 8, four, past_four), looked_up(four, past_four)},
        {"Windows 4-bit, 4 to 15 past a palette of 4", bmp_file(false, 4, 8, four, every_index(32, 16)),
         looked_up(four, every_index(32, 16))},
        {"Windows 1-bit, 1 past a palette of 1", bmp_file(false, 1, 8, {two[0]}, every_index(32, 2)),
         looked_up({two[0]}, every_index(32, 2))},
        // PNG files, indices inside their palettes, and past them.
        {"PNG 8-bit, a palette of 4", png_file(8, 8, four, every_index(64, 4)), looked_up(four, every_index(64, 4))},
        {"PNG 8-bit, a palette of 256", png_file(8, 16, all, every_index(512, 256)), looked_up(all, every_index(512, 256))},
        {"PNG 4-bit", png_file(4, 8, sixteen, every_index(32, 16)), looked_up(sixteen, every_index(32, 16))},
        {"PNG 2-bit, a palette of 3 with alphas", png_file(2, 8, {four[0], four[1], four[2]}, every_index(24, 3), alphas),
         looked_up({four[0], four[1], four[2]}, every_index(24, 3), alphas)},
        {"PNG 1-bit", png_file(1, 8, two, every_index(32, 2)), looked_up(two, every_index(32, 2))},
        {"PNG 8-bit, the colours 0 to 254", png_file(8, 15, near_black, near_black_all), looked_up(near_black, near_black_all)},
        {"PNG 8-bit, 200 and on past a palette of 4", png_file(8, 8, four, past_four), std::nullopt},
        {"PNG 4-bit, 4 to 15 past a palette of 4", png_file(4, 8, four, every_index(32, 16)), std::nullopt},
        {"PNG 1-bit, 1 past a palette of 1", png_file(1, 8, {two[0]}, every_index(32, 2)), std::nullopt},
        {"PNG 2-bit with alphas, 3 past a palette of 3", png_file(2, 8, {four[0], four[1], four[2]}, every_index(24, 4), alphas),
         std::nullopt},
        {"PNG 8-bit, 255 past the colours 0 to 254", png_file(8, 15, near_black, near_black_past), std::nullopt},
        // The reproducers: well-formed OS/2 bitmaps of 1, 4 and 8 bits (the last two with full palettes
        // whose last four colours their pixels use), a Windows bitmap whose pixels use 200 with a palette
        // of 4, and a PNG with the same pixels.
        {"F11 OS/2 1-bit", fixture("F11_bmp_os2_1bit_wellformed.bmp"), bmp_pixels(fixture("F11_bmp_os2_1bit_wellformed.bmp"))},
        {"F11 OS/2 4-bit", fixture("F11_bmp_os2_4bit_full_palette_last_4_entries_unset_90B.bmp"),
         bmp_pixels(fixture("F11_bmp_os2_4bit_full_palette_last_4_entries_unset_90B.bmp"))},
        {"F11 OS/2 8-bit", fixture("F11_bmp_os2_full_palette_last_4_entries_unset_826B.bmp"),
         bmp_pixels(fixture("F11_bmp_os2_full_palette_last_4_entries_unset_826B.bmp"))},
        {"F11 Windows 8-bit past its palette", fixture("F11_bmp_win_8bit_index_past_palette.bmp"),
         bmp_pixels(fixture("F11_bmp_win_8bit_index_past_palette.bmp"))},
        {"F11 PNG past its palette", fixture("F11_png_index_past_palette.png"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<u8>> first = read_after(c.file, 0xA5);
        const std::optional<std::vector<u8>> second = read_after(c.file, 0x5A);
        EXPECT_EQ(first, c.pixels);
        EXPECT_EQ(second, c.pixels);
    }
}

}  // namespace

// Fields the decoder reads otherwise than the check did: a BMP compression with its top bit set (an int
// below 0 to stb, which decodes it as uncompressed from the file's own palette) and palette chunks of a
// PNG after its image data or after another palette (stb decodes with the entries of the palette it met
// at the image data and the count of the last). Each such file is refused, the same whatever the stack
// held; the same files kept to what the format defines still decode, the same bytes every time.
TEST_F(Stb_Palette_Test, CompressionAndPaletteChunksAreReadAsTheDecoderReadsThem) {
    const std::vector<Colour> four = colours(4, 5);
    const std::vector<u8> f12a = fixture("F12a_bmp_compression_top_bit_74B.bmp");
    const std::vector<u8> f12a_plain = with_le32(f12a, 30, 0);
    const std::vector<u8> four_bit = bmp_file(false, 4, 8, {four[0]}, every_index(32, 16));
    const std::vector<u8> eight_bit = bmp_file(false, 8, 8, four, every_index(64, 4));
    const std::vector<u8> rgb = pattern(4 * 2 * 3, 6);
    const std::vector<u8> bmp_24 = written(qam::image_write_bmp, qam::Image_Format::SRGB, 4, 2, rgb);
    ASSERT_EQ(bmp_24[28], 24);
    const std::vector<u8> png = png_file(8, 8, four, every_index(64, 4));
    std::vector<u8> palette;
    for (const Colour& c : four) palette.insert(palette.end(), c.begin(), c.end());
    std::vector<u8> many = png;
    for (int k = 0; k < 3; k++) many = with_chunk(many, "PLTE", "PLTE", {});
    const std::vector<u8> png_rgb = written(qam::image_write_png, qam::Image_Format::SRGB, 4, 2, rgb);
    ASSERT_EQ(png_rgb[25], 2);  // truecolour
    const std::vector<u8> suggested = with_chunk(png_rgb, "IDAT", "PLTE", palette);

    struct Case {
        std::string what;
        std::vector<u8> file;
        std::optional<std::vector<u8>> pixels;  // nothing: refused
    };
    const Case cases[] = {
        {"F12a: 8-bit, compression 0x80000000, indices past a palette of 1", f12a, std::nullopt},
        {"F12a with compression 0xFFFFFFFF", with_le32(f12a, 30, 0xFFFFFFFF), std::nullopt},
        {"F12a with compression 0", f12a_plain, bmp_pixels(f12a_plain)},
        {"found reading twice: compression 0xD3000000", fixture("bmp_compression_top_bit_palette_of_4.bmp"), std::nullopt},
        {"4-bit, compression 0x80000000", with_le32(four_bit, 30, 0x80000000), std::nullopt},
        {"4-bit, compression 0", four_bit, looked_up({four[0]}, every_index(32, 16))},
        {"8-bit, compression 3 (bit fields)", with_le32(eight_bit, 30, 3), std::nullopt},
        {"24-bit, compression 0x80000000", with_le32(bmp_24, 30, 0x80000000), std::nullopt},
        {"24-bit, compression 0", bmp_24, rgb},
        {"F12b: an empty palette after the image data", fixture("F12b_png_palette_after_image_data_110B.png"), std::nullopt},
        {"PNG, an empty palette after the image data", with_chunk(png, "IEND", "PLTE", {}), std::nullopt},
        {"PNG, the palette again after the image data", with_chunk(png, "IEND", "PLTE", palette), std::nullopt},
        {"PNG, a second palette before the image data", with_chunk(png, "IDAT", "PLTE", palette), std::nullopt},
        {"PNG, three empty palettes before the palette", many, std::nullopt},
        {"PNG, one palette", png, looked_up(four, every_index(64, 4))},
        {"RGB PNG with a suggested palette", suggested, rgb},
        {"RGB PNG with two suggested palettes", with_chunk(suggested, "IDAT", "PLTE", palette), std::nullopt},
        {"RGB PNG with a palette after its image data", with_chunk(png_rgb, "IEND", "PLTE", palette), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_after(c.file, 0xA5), c.pixels);
        EXPECT_EQ(read_after(c.file, 0x5A), c.pixels);
    }
}

// The resident size at its peak since it was last reset, in bytes (0 when the system does not say).
u64 peak_resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A 4 MB PNG of 340,000 empty palette chunks before its palette of one entry is refused without a copy:
// one padded to 768 bytes a chunk was 65 times the file (265 MB).
TEST_F(Stb_Palette_Test, APngOfManyPaletteChunksIsRefusedWithoutGrowing) {
    std::vector<u8> f = png_file(8, 4, {{255, 0, 0}}, {0, 0, 0, 0});
    std::vector<u8> empty;
    put_chunk(&empty, "PLTE", {});
    usize at = 8 + 25;  // after the signature and the header chunk
    ASSERT_EQ(std::memcmp(f.data() + at + 4, "PLTE", 4), 0);
    std::vector<u8> run;
    run.reserve(empty.size() * 340000);
    for (int k = 0; k < 340000; k++) run.insert(run.end(), empty.begin(), empty.end());
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
    run = {};
    ASSERT_GT(f.size(), usize{4000000});

    const std::string path = host("many_palettes.png");
    qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(f.data()), f.size()));
    f = {};
    auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, path, qio::File_Flag::READ);
    ASSERT_TRUE(ok);
    // The peak from here on: writing 5 to clear_refs sets it back to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const u64 before = peak_resident();
    qam::Read_Result r = qam::image_read_stb(nullptr, s, 0);
    const u64 after = peak_resident();
    qio::stream_close(s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.data, nullptr);
    if (before == 0) GTEST_SKIP() << "no VmHWM in /proc/self/status";
    EXPECT_LE(after - before, u64{64} << 20);
}

// Well-formed images of the kinds the check copies or walks decode as ImageMagick decodes them: BMP of
// 1, 4 and 8 bits, OS/2 and Windows, bottom up and top down, with full palettes and (Windows) palettes
// shorter than their depth, pixels inside them (an OS/2 1.x palette has every entry of its depth), with
// 52-byte headers and with gaps before their pixels; paletted PNG with and without transparency,
// interlaced, grey and 16-bit PNG; each read twice, after the stack was filled with 0xA5 and then 0x5A.
TEST_F(Stb_Palette_Test, WellFormedImagesDecodeAsImageMagickDecodesThem) {
    const std::vector<Colour> two = colours(2, 7), five = colours(5, 8), sixteen = colours(16, 9), all = colours(256, 10);
    auto magick = [&](const std::vector<u8>& file, const std::string& kind) {
        const std::string path = host("magick.in");
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        const std::string depth = kind.rfind("-depth", 0) == 0 ? "" : "-depth 8 ";
        const Command_Result r = run_command("convert " + quote(path) + " " + depth + kind + ":-");
        EXPECT_EQ(r.status, 0) << kind;
        return std::vector<u8>(r.output.begin(), r.output.end());
    };
    // ImageMagick's own PNG of a pattern of samples of `depth` bits, with options.
    auto magick_png = [&](const std::string& kind, u32 depth, const std::string& options, u32 seed) {
        const usize channels = kind == "gray" ? 1 : kind == "rgb" ? 3 : 4;
        const std::vector<u8> samples = pattern(9 * 7 * channels * depth / 8, seed);
        const std::string raw = host("samples.raw"), path = host("made.png");
        qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        const std::string cmd = "convert -size 9x7 -depth " + std::to_string(depth) + " " + kind + ":" + quote(raw) +
                                " " + options + " " + quote(path);
        EXPECT_EQ(run_command(cmd).status, 0) << cmd;
        const std::string made = qio_test::read_host_file(path);
        return std::vector<u8>(made.begin(), made.end());
    };
    struct Case {
        std::string what;
        std::vector<u8> file;
        std::string kind;  // how ImageMagick writes the decoded samples (8 bits each unless it says)
    };
    const Case cases[] = {
        {"OS/2 1-bit", bmp_file(true, 1, 13, two, every_index(39, 2)), "rgb"},
        {"OS/2 4-bit", bmp_file(true, 4, 7, sixteen, every_index(21, 16)), "rgb"},
        {"OS/2 8-bit", bmp_file(true, 8, 16, all, every_index(512, 256)), "rgb"},
        {"Windows 1-bit", bmp_file(false, 1, 13, two, every_index(39, 2)), "rgb"},
        {"Windows 1-bit, top down", bmp_file(false, 1, 13, two, every_index(39, 2), {.top_down = true}), "rgb"},
        {"Windows 4-bit", bmp_file(false, 4, 7, sixteen, every_index(21, 16)), "rgb"},
        {"Windows 4-bit, a palette of 5, top down", bmp_file(false, 4, 7, five, every_index(21, 5), {.top_down = true}), "rgb"},
        {"Windows 8-bit", bmp_file(false, 8, 16, all, every_index(512, 256)), "rgb"},
        {"Windows 8-bit, top down", bmp_file(false, 8, 16, all, every_index(512, 256), {.top_down = true}), "rgb"},
        {"Windows 8-bit, a palette of 5", bmp_file(false, 8, 5, five, every_index(15, 5)), "rgb"},
        // Headers and gaps stb refuses: the 52-byte header (three masks after the 40-byte fields), a gap
        // between the palette and the pixels (stb counted the palette from the data offset and refused
        // more than 256 entries).
        {"Windows 8-bit, a 52-byte header", bmp_file(false, 8, 16, all, every_index(512, 256), {.masks = true}), "rgb"},
        {"Windows 4-bit, a palette of 5, a 52-byte header, top down",
         bmp_file(false, 4, 7, five, every_index(21, 5), {.top_down = true, .masks = true}), "rgb"},
        {"Windows 8-bit, 2000 bytes before the pixels", bmp_file(false, 8, 16, all, every_index(512, 256), {.gap = 2000}), "rgb"},
        {"Windows 8-bit, a palette of 5, 40 bytes before the pixels", bmp_file(false, 8, 5, five, every_index(15, 5), {.gap = 40}),
         "rgb"},
        {"Windows 1-bit, a 52-byte header, 4000 bytes before the pixels",
         bmp_file(false, 1, 13, two, every_index(39, 2), {.gap = 4000, .masks = true}), "rgb"},
        {"OS/2 8-bit, 2000 bytes before the pixels", bmp_file(true, 8, 16, all, every_index(512, 256), {.gap = 2000}), "rgb"},
        {"OS/2 4-bit, 7 bytes before the pixels", bmp_file(true, 4, 7, sixteen, every_index(21, 16), {.gap = 7}), "rgb"},
        {"paletted PNG", png_file(8, 16, all, every_index(512, 256)), "rgb"},
        {"paletted PNG of 4 bits, a palette of 5", png_file(4, 7, five, every_index(21, 5)), "rgb"},
        {"paletted PNG with transparency", png_file(2, 8, {five[0], five[1], five[2]}, every_index(24, 3), {0, 128, 255}), "rgba"},
        {"paletted PNG, transparency shorter than the palette", png_file(8, 5, five, every_index(15, 5), {7, 9}), "rgba"},
        {"interlaced RGB PNG", magick_png("rgb", 8, "-interlace PNG", 11), "rgb"},
        {"interlaced paletted PNG", magick_png("rgb", 8, "-interlace PNG -colors 8 -type Palette", 12), "rgb"},
        {"grey PNG", magick_png("gray", 8, "", 13), "gray"},
        {"16-bit grey PNG", magick_png("gray", 16, "", 14), "-depth 16 -endian LSB gray"},
        {"16-bit RGBA PNG", magick_png("rgba", 16, "", 15), "-depth 16 -endian LSB rgba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> reference = magick(c.file, c.kind);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(read_after(c.file, 0xA5), reference);
        EXPECT_EQ(read_after(c.file, 0x5A), reference);
    }
}

namespace {

// A deflate stream written bit by bit, first bit in the lowest bit of each byte; Huffman codes from
// their first (most significant) bit on.
struct Deflate_Bits {
    std::vector<u8> bytes;
    usize used = 0;
    void put(u32 value, u32 count) {
        for (u32 k = 0; k < count; k++, used++) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> k) & 1) bytes.back() = static_cast<u8>(bytes.back() | (1u << (used % 8)));
        }
    }
    void code(u32 code, u32 length) {
        for (u32 k = length; k-- > 0;) put((code >> k) & 1, 1);
    }
};

// How the deflate data is wrapped into a zlib stream: the header's first byte (the method and the
// window; the second byte is made to fit it), and the Adler-32 check value after the data: its first
// `check_bytes` bytes, the right value or one more.
struct Zlib_Wrap {
    u8 cmf = 0x78;  // deflate, a window of 32 KiB
    usize check_bytes = 4;
    bool wrong_check = false;
    usize bytes_after = 0;  // more bytes after the check value
};

// A grey PNG of 8 x 4 pixels of 0 whose image data is `deflate` in a zlib stream (its check value that
// of the 36 bytes of rows the picture is), and whether zlib inflates that stream to those rows.
struct Png_Of_Stream {
    std::vector<u8> file;
    bool zlib_takes;
};
Png_Of_Stream grey_png_of_stream(const std::vector<u8>& deflate, const Zlib_Wrap& wrap = {}) {
    const std::vector<u8> rows(4 * (1 + 8), 0);
    std::vector<u8> stream = {wrap.cmf, static_cast<u8>((31 - wrap.cmf * 256 % 31) % 31)};
    stream.insert(stream.end(), deflate.begin(), deflate.end());
    u32 adler = static_cast<u32>(adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size())));
    if (wrap.wrong_check) adler++;
    for (usize k = 0; k < wrap.check_bytes; k++) stream.push_back(static_cast<u8>(adler >> (24 - 8 * k)));
    stream.insert(stream.end(), wrap.bytes_after, 0x5A);
    std::vector<u8> inflated(rows.size() + 16);
    uLongf size = inflated.size();
    const bool zlib_takes = uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())) == Z_OK &&
                            std::vector<u8>(inflated.begin(), inflated.begin() + static_cast<std::ptrdiff_t>(size)) == rows;
    std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    put_chunk(&f, "IHDR", {0, 0, 0, 8, 0, 0, 0, 4, 8, 0, 0, 0, 0});
    put_chunk(&f, "IDAT", stream);
    put_chunk(&f, "IEND", {});
    return {f, zlib_takes};
}

// The rows of the 8 x 4 picture of 0 as a block of the fixed codes: `literals` literals of 0 (all 36
// bytes, or the rest of them) and the end of the block, and after the first 8 literals, when given, a
// length code (with distance code 0).
void put_fixed_block(Deflate_Bits* b, bool last, std::optional<u32> length_code = std::nullopt, u32 literals = 36) {
    b->put(last, 1);
    b->put(1, 2);  // fixed codes
    for (u32 k = 0; k < literals; k++) {
        if (k == 8 && length_code) {
            b->code(0xC0 + (*length_code - 280), 8);  // 280 to 287: eight bits from 11000000
            b->code(0, 5);
        }
        b->code(0x30, 8);  // the literal 0
    }
    b->code(0, 7);  // the end of the block
}
std::vector<u8> fixed_block(std::optional<u32> length_code) {
    Deflate_Bits b;
    put_fixed_block(&b, true, length_code);
    return b.bytes;
}

// A stored block of `count` bytes of 0.
void put_stored_block(Deflate_Bits* b, bool last, u16 count) {
    b->put(last, 1);
    b->put(0, 2);
    b->put(0, static_cast<u32>((8 - b->used % 8) % 8));
    for (u16 v : {count, static_cast<u16>(~count)}) b->put(v, 16);
    for (u16 k = 0; k < count; k++) b->put(0, 8);
}

// The canonical codes of a code's lengths (0: no code).
std::vector<u32> canonical_codes(const std::vector<u32>& lengths) {
    u32 count[16] = {}, next[16] = {};
    for (u32 l : lengths) count[l]++;
    count[0] = 0;
    for (u32 bits = 1, code = 0; bits < 16; bits++) next[bits] = code = (code + count[bits - 1]) << 1;
    std::vector<u32> codes(lengths.size());
    for (usize s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A block of dynamic codes: the lengths of its literal/length codes (as many as the block declares) and
// of its distance codes, written with the code-length code of `code_lengths` (symbols 0 to 18; runs of
// zeros as the symbols 18 and 17 where it has them), then its data: each item a symbol of the
// literal/length or the distance code and the extra bits that follow it.
struct Dynamic_Codes {
    std::vector<u32> lengths, distances;
    std::vector<u32> code_lengths;
};
struct Deflate_Item {
    bool distance;
    u32 symbol, extra = 0, extra_bits = 0;
};
void put_dynamic_block(Deflate_Bits* b, bool last, const Dynamic_Codes& codes, const std::vector<Deflate_Item>& data) {
    b->put(last, 1);
    b->put(2, 2);  // dynamic codes
    b->put(static_cast<u32>(codes.lengths.size() - 257), 5);
    b->put(static_cast<u32>(codes.distances.size() - 1), 5);
    const u32 order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    usize declared = std::size(order);
    while (declared > 4 && codes.code_lengths[order[declared - 1]] == 0) declared--;
    b->put(static_cast<u32>(declared - 4), 4);
    for (usize k = 0; k < declared; k++) b->put(codes.code_lengths[order[k]], 3);
    const std::vector<u32> length_codes = canonical_codes(codes.code_lengths);
    auto put_length = [&](u32 symbol) { b->code(length_codes[symbol], codes.code_lengths[symbol]); };
    std::vector<u32> all = codes.lengths;
    all.insert(all.end(), codes.distances.begin(), codes.distances.end());
    for (usize at = 0; at < all.size();) {
        usize zeros = 0;
        while (at + zeros < all.size() && all[at + zeros] == 0) zeros++;
        if (zeros >= 11 && codes.code_lengths[18]) {
            const u32 run = static_cast<u32>(std::min<usize>(zeros, 138));
            put_length(18), b->put(run - 11, 7), at += run;
        } else if (zeros >= 3 && codes.code_lengths[17]) {
            const u32 run = static_cast<u32>(std::min<usize>(zeros, 10));
            put_length(17), b->put(run - 3, 3), at += run;
        } else {
            put_length(all[at++]);
        }
    }
    const std::vector<u32> literal_codes = canonical_codes(codes.lengths), distance_codes = canonical_codes(codes.distances);
    for (const Deflate_Item& item : data) {
        if (item.distance) b->code(distance_codes[item.symbol], codes.distances[item.symbol]);
        else b->code(literal_codes[item.symbol], codes.lengths[item.symbol]);
        b->put(item.extra, item.extra_bits);
    }
}

// Code lengths for symbols listed with their lengths, `count` of them.
std::vector<u32> code_lengths(usize count, std::initializer_list<std::pair<u32, u32>> symbols) {
    std::vector<u32> out(count, 0);
    for (auto [symbol, length] : symbols) out[symbol] = length;
    return out;
}

// The rows of the picture as 36 literals of 0 and the end of the block (256).
std::vector<Deflate_Item> literal_rows() {
    std::vector<Deflate_Item> items(36, {false, 0});
    items.push_back({false, 256});
    return items;
}

// The code-length code of the symbols 0, 1, 2, 17 and 18 (lengths 2, 2, 3, 2, 3).
const std::vector<u32> five_code_lengths = code_lengths(19, {{0, 2}, {1, 2}, {2, 3}, {17, 2}, {18, 3}});

// The same rows as a block of dynamic codes that declares `lengths` literal/length codes and `distances`
// distance codes, all of them of length 0 but the literal 0 and the end of the block (1 bit each).
std::vector<u8> dynamic_block(u32 lengths, u32 distances) {
    Deflate_Bits b;
    put_dynamic_block(&b, true, {code_lengths(lengths, {{0, 1}, {256, 1}}), code_lengths(distances, {}), five_code_lengths},
                      literal_rows());
    return b.bytes;
}

}  // namespace

// The inflater of PNG image data takes what zlib takes and refuses what it refuses: the length codes 286
// and 287, which deflate does not define (stb took them for a length of 0 and read such a file as a good
// picture, F18a-b), and a block of dynamic codes that declares more than 286 literal/length codes or
// more than 30 distance codes. A code that leaves codes unassigned (F21: of literals and lengths, of
// distances, of code lengths), but for zlib's exceptions (no distance code at all; a literal/length or
// distance code of one code of 1 bit); a check value that is wrong, cut short or missing, or data cut
// short; a window past 32 KiB. Each hand-made stream is put to zlib too. PNG files zlib compresses at
// every level with every strategy and several windows read as their pixels, byte for byte.
TEST_F(Stb_Palette_Test, TheInflaterRefusesWhatZlibRefuses) {
    auto read_pixels = [&](const std::vector<u8>& file) -> std::optional<std::vector<u8>> {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        auto* image = static_cast<qam::Image*>(r.data);
        std::optional<std::vector<u8>> pixels;
        if (r.ok && image) pixels = layer_bytes(image->layers[0]);
        qam::image_free(image);
        return pixels;
    };
    struct Case {
        std::string what;
        std::vector<u8> deflate;
        bool defined;
        Zlib_Wrap wrap = {};
    };
    auto dynamic = [](const std::vector<u32>& lengths, const std::vector<u32>& distances,
                      const std::vector<Deflate_Item>& data = literal_rows(), const std::vector<u32>& lengths_code = five_code_lengths) {
        Deflate_Bits b;
        put_dynamic_block(&b, true, {lengths, distances, lengths_code}, data);
        return b.bytes;
    };
    const std::vector<u32> literal_and_end = code_lengths(257, {{0, 1}, {256, 1}}), no_distance = code_lengths(1, {});
    // The literal 0, then a length of 35 (the symbol 273 and 3 bits of 0) at the distance 1 (symbol 0).
    const std::vector<Deflate_Item> copied = {{false, 0}, {false, 273, 0, 3}, {true, 0}, {false, 256}};
    // A first block of no data whose literal/length code is the end of the block alone, of `bits` bits,
    // then the rows in fixed codes.
    auto empty_block_first = [&](u32 bits) {
        Deflate_Bits b;
        put_dynamic_block(&b, false, {code_lengths(257, {{256, bits}}), no_distance, five_code_lengths}, {{false, 256}});
        put_fixed_block(&b, true);
        return b.bytes;
    };
    Deflate_Bits stored_then_fixed;
    put_stored_block(&stored_then_fixed, false, 20);
    put_fixed_block(&stored_then_fixed, true, std::nullopt, 16);
    std::vector<u8> cut = fixed_block(std::nullopt);
    cut.pop_back();
    const Case cases[] = {
        {"fixed codes", fixed_block(std::nullopt), true},
        {"a stored block, then fixed codes", stored_then_fixed.bytes, true},
        {"no distance code at all", dynamic(literal_and_end, no_distance), true},
        {"one distance code of 1 bit, not used", dynamic(literal_and_end, code_lengths(1, {{0, 1}})), true},
        {"one distance code of 1 bit, used", dynamic(code_lengths(274, {{0, 1}, {256, 2}, {273, 2}}), code_lengths(1, {{0, 1}}), copied),
         true},
        {"one literal/length code of 1 bit", empty_block_first(1), true},
        {"literal/length codes leaving one of 2 bits", dynamic(code_lengths(257, {{0, 1}, {256, 2}}), no_distance), false},
        {"one literal/length code of 2 bits", empty_block_first(2), false},
        {"two distance codes of 2 bits", dynamic(literal_and_end, code_lengths(2, {{0, 2}, {1, 2}})), false},
        {"one distance code of 2 bits", dynamic(literal_and_end, code_lengths(1, {{0, 2}})), false},
        {"code-length codes leaving one of 2 bits",
         dynamic(literal_and_end, no_distance, literal_rows(), code_lengths(19, {{0, 2}, {1, 2}, {18, 2}})), false},
        {"a wrong check value", fixed_block(std::nullopt), false, {.wrong_check = true}},
        {"the check value cut to 3 bytes", fixed_block(std::nullopt), false, {.check_bytes = 3}},
        {"the check value cut to 1 byte", fixed_block(std::nullopt), false, {.check_bytes = 1}},
        {"no check value", fixed_block(std::nullopt), false, {.check_bytes = 0}},
        {"the data cut inside its last code", cut, false, {.check_bytes = 0}},
        {"bytes after the check value", fixed_block(std::nullopt), true, {.bytes_after = 4}},
        {"a window of 256 bytes", fixed_block(std::nullopt), true, {.cmf = 0x08}},
        {"a window of 64 KiB", fixed_block(std::nullopt), false, {.cmf = 0x88}},
        {"a window of 4 MiB", fixed_block(std::nullopt), false, {.cmf = 0xF8}},
        {"fixed codes, length code 286", fixed_block(286), false},
        {"fixed codes, length code 287", fixed_block(287), false},
        {"257 length codes, 1 distance code", dynamic_block(257, 1), true},
        {"286 length codes, 30 distance codes", dynamic_block(286, 30), true},
        {"287 length codes", dynamic_block(287, 30), false},
        {"288 length codes", dynamic_block(288, 1), false},
        {"31 distance codes", dynamic_block(286, 31), false},
        {"32 distance codes", dynamic_block(257, 32), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Png_Of_Stream png = grey_png_of_stream(c.deflate, c.wrap);
        EXPECT_EQ(png.zlib_takes, c.defined);
        const std::optional<std::vector<u8>> pixels = read_pixels(png.file);
        EXPECT_EQ(pixels.has_value(), c.defined);
        if (pixels) {
            EXPECT_EQ(*pixels, std::vector<u8>(8 * 4, 0));
        }
    }
    for (const char* name : {"F18a_png_undefined_length_code_286_104B.png", "F18b_png_undefined_length_code_287_104B.png",
                             "F21_png_incomplete_literal_length_code.png", "F21_png_incomplete_distance_code.png",
                             "F21_png_incomplete_code_length_code.png", "F21_png_check_value_wrong.png",
                             "F21_png_check_value_cut.png", "F21_png_window_64k.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_pixels(fixture(name)).has_value());
    }

    // 256 x 80 RGB pixels: noise, runs of one colour, and rows repeated from 40 rows (30 KB) before.
    const u32 w = 256, h = 80;
    const std::vector<u8> noise = pattern(usize{w} * h * 3, 7);
    std::vector<u8> pixels(noise.size());
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w * 3; x++) {
            const usize at = usize{y} * w * 3 + x;
            pixels[at] = y >= 40 && y % 2 ? pixels[at - usize{40} * w * 3] : (x / 48 + y) % 3 == 0 ? u8{200} : noise[at];
        }
    }
    std::vector<u8> rows;
    for (u32 y = 0; y < h; y++) {
        rows.push_back(0);
        rows.insert(rows.end(), pixels.begin() + static_cast<std::ptrdiff_t>(usize{y} * w * 3),
                    pixels.begin() + static_cast<std::ptrdiff_t>(usize{y + 1} * w * 3));
    }
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level = 0; level <= 9; level++) {
            for (int window : {15, 9 + level % 3 * 2}) {  // 32 KiB, and 512 bytes to 8 KiB
                SCOPED_TRACE("strategy " + std::to_string(strategy) + ", level " + std::to_string(level) +
                             ", window 2^" + std::to_string(window));
                z_stream z{};
                ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, window, 9, strategy), Z_OK);
                std::vector<u8> deflated(deflateBound(&z, static_cast<uLong>(rows.size())));
                z.next_in = rows.data();
                z.avail_in = static_cast<uInt>(rows.size());
                z.next_out = deflated.data();
                z.avail_out = static_cast<uInt>(deflated.size());
                ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
                deflated.resize(z.total_out);
                deflateEnd(&z);
                std::vector<u8> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
                put_chunk(&f, "IHDR", {0, 0, 1, 0, 0, 0, 0, h, 8, 2, 0, 0, 0});
                put_chunk(&f, "IDAT", deflated);
                put_chunk(&f, "IEND", {});
                EXPECT_EQ(read_pixels(f), pixels);
            }
        }
    }
}
