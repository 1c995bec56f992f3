// The format rows through the asset system: every writer row writes through a request, its file is
// recognised by the probes (or read by naming its row), and the caller's image is never touched by
// the conversions the writers make on their clone.
#include "qam/format_fixture.h"
#include "qam/qam_fixture.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

// Pixels of a format: a pattern of bytes, or for float formats small plain numbers (no NaNs).
std::vector<u8> sample_pixels(F format, usize pixels, u32 seed) {
    const qam::Image_Format_Info& info = qam::format_info(format);
    usize values = pixels * static_cast<usize>(info.channels);
    if (info.component == qam::Image_Component::F16) {
        std::vector<f32> v(values);
        for (usize i = 0; i < values; i++) v[i] = static_cast<f32>((i + seed) % 7) * 0.25f;
        std::vector<u8> out;
        for (f32 x : v) {
            u16 b = core::f32_to_f16(x).bits;
            out.push_back(static_cast<u8>(b));
            out.push_back(static_cast<u8>(b >> 8));
        }
        return out;
    }
    if (info.component == qam::Image_Component::F32) {
        std::vector<f32> v(values);
        for (usize i = 0; i < values; i++) v[i] = static_cast<f32>((i + seed) % 7) * 0.25f;
        return std::vector<u8>(reinterpret_cast<const u8*>(v.data()), reinterpret_cast<const u8*>(v.data() + v.size()));
    }
    return pattern(qam::image_layer_byte_size(format, {static_cast<u32>(pixels), 1}), seed);
}

class Rows_Test : public qam_test::Qam_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 3));
        am = new qam::Context();
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, qam::image_reader_rows(), qam::image_writer_rows()));
    }
};

TEST_F(Rows_Test, EveryWriterRowWritesAFileItsReaderRowReadsBack) {
    struct Case {
        const char* writer;
        F format;
        u64 write_flags;
        const char* handler;  // empty: found by the probes
        u64 read_flags;
        F read_format;
        bool exact;  // the pixels come back unchanged
    };
    const u64 raw_options = qam::raw_options_to_flags({6, 4, F::RGBA_F16, 0});
    const std::vector<Case> cases = {
        {"PNG", F::RGBA_UNORM16, 0, "", 0, F::RGBA_UNORM16, true},  // 16 bits a sample both ways
        {"PNG", F::SRGB, 0, "", 2, F::SRGBA, false},
        {"JPG", F::SRGB, 95, "", 0, F::SRGB, false},
        {"HDR", F::RGB_F32, 0, "", 0, F::RGB_F32, false},
        {"BMP", F::SRGBA, 0, "", 0, F::SRGBA, true},
        {"TGA", F::SRGB, 0, "", 0, F::SRGB, true},
        {"EXR", F::RGBA_F16, 0, "", 0, F::RGBA_F16, true},
        {"EXR", F::RGB_F32, 4, "", 2, F::RGBA_F32, false},
        {"QIM", F::RG_U16, 0, "", 0, F::RG_U16, true},
        {"RAW", F::RGBA_F16, raw_options, "RAW", raw_options, F::RGBA_F16, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(static_cast<int>(c.format)));
        std::vector<u8> pixels = sample_pixels(c.format, 6 * 4, static_cast<u32>(n));
        qam::Image* image = make_image({{"main", c.format, 6, 4, pixels}});
        std::string path = host("file" + std::to_string(n++));

        qam::Resource* w = qam::write_file(am, path, c.writer, image, c.write_flags);
        ASSERT_EQ(finish(w), qam::Status::COMPLETED);
        qam::dispose(w);
        // The writers convert their clone; the caller's image is as it was.
        EXPECT_EQ(image->layers[0]->format, c.format);
        EXPECT_EQ(layer_bytes(image->layers[0]), pixels);

        qam::Resource* r = qam::read_file(am, path, c.handler, c.read_flags);
        ASSERT_EQ(finish(r), qam::Status::COMPLETED);
        auto* back = static_cast<qam::Image*>(qam::resource_wait(r));
        const qam::Image_Layer* layer = qam::image_first_layer(back);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->format, c.read_format);
        EXPECT_EQ(layer->size, (qam::Image_Size{6, 4}));
        if (c.exact) {
            EXPECT_EQ(layer_bytes(layer), pixels);
        }
        qam::dispose(r);
        qam::image_free(image);
    }
    ASSERT_TRUE(settled());
}

TEST_F(Rows_Test, WritesTheFormatCannotTakeEndMalformed) {
    struct Case {
        const char* writer;
        F format;
    };
    for (Case c : {Case{"BMP", F::RGB_UNORM16}, Case{"HDR", F::SRGBA}, Case{"EXR", F::R_UNORM8}, Case{"PNG", F::R_U32}}) {
        SCOPED_TRACE(c.writer);
        qam::Image* image = make_image({{"main", c.format, 2, 2, {}}});
        qam::Resource* w = qam::write_file(am, host("bad"), c.writer, image, 0);
        EXPECT_EQ(finish(w), qam::Status::MALFORMED);
        qam::dispose(w);
        qam::image_free(image);
    }
    // A file no probe recognises, and a damaged one that a probe accepts.
    qam::Resource* r = qam::read_file(am, write_host("text.bin", "just some text"), "", 0);
    EXPECT_EQ(finish(r), qam::Status::UNSUPPORTED);
    qam::dispose(r);
    r = qam::read_file(am, write_host("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16)), "", 0);
    EXPECT_EQ(finish(r), qam::Status::MALFORMED);
    qam::dispose(r);
    ASSERT_TRUE(settled());
}

// A BMP of 4 x 2 pixels of 8 bits (palette index 1 on the top row, 0 on the bottom one), stored plainly
// or compressed with run lengths (RLE8: a run of four and the end of the row, for each row, then the
// end of the bitmap; RLE4 likewise with two indices to a byte).
std::string bmp_4x2(u32 compression) {
    std::string pixels;
    if (compression == 0) pixels = std::string("\0\0\0\0\1\1\1\1", 8);
    else if (compression == 1) pixels = std::string("\4\0\0\0\4\1\0\0\0\1", 10);
    else pixels = std::string("\4\0\0\0\4\x11\0\0\0\1", 10);
    std::string f = "BM";
    auto le = [&](u32 v, int bytes) {
        for (int k = 0; k < bytes; k++) f += static_cast<char>(v >> (8 * k));
    };
    const u32 offset = 14 + 40 + 8;
    le(offset + static_cast<u32>(pixels.size()), 4), le(0, 4), le(offset, 4);
    le(40, 4), le(4, 4), le(2, 4), le(1, 2), le(compression == 2 ? 4 : 8, 2), le(compression, 4);
    le(static_cast<u32>(pixels.size()), 4), le(2835, 4), le(2835, 4), le(2, 4), le(0, 4);
    f += std::string("\0\0\xff\0\xff\0\0\0", 8);  // red, then blue (blue, green, red, 0 each)
    return f + pixels;
}

// A Windows BMP of 2 x 2 pixels of `bits`: 24 stored plainly, or 32 with bit fields (8-bit masks, behind
// a 40-byte header); with a header of `header` bytes (40; 52: the 40-byte fields and the three masks; 56:
// and an alpha mask, 0) and `gap` bytes between what comes before the pixels and the pixels.
std::string bmp_2x2(u32 bits, u32 header, u32 gap) {
    const u32 stride = 8;  // a row: 2 pixels of 3 bytes and 2 of padding, or 2 pixels of 4
    const bool fields = bits == 32;
    const u32 offset = 14 + header + (fields && header == 40 ? 12 : 0) + gap;
    std::string f = "BM";
    auto le = [&](u32 v, int bytes) {
        for (int k = 0; k < bytes; k++) f += static_cast<char>(v >> (8 * k));
    };
    le(offset + 2 * stride, 4), le(0, 4), le(offset, 4);
    le(header, 4), le(2, 4), le(2, 4), le(1, 2), le(bits, 2), le(fields ? 3 : 0, 4);
    le(2 * stride, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    if (header >= 52 || fields)
        for (u32 mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) le(fields ? mask : 0, 4);
    if (header == 56) le(0, 4);
    f += std::string(gap, '\x77');
    for (u32 k = 0; k < 2 * stride; k++) f += static_cast<char>(10 + 20 * k);
    return f;
}

// A Radiance file of 3 x 2 flat pixels whose resolution line is `layout`.
std::string radiance_3x2(const std::string& layout) {
    std::string pixels;
    for (int k = 0; k < 6; k++) pixels += std::string("\x80\x40\x20\x81", 4);
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + layout + "\n" + pixels;
}

// A grey TGA of width x 1 pixels, stored plainly.
std::string tga_grey_row(u16 width) {
    std::string f = std::string("\0\0\3\0\0\0\0\0\0\0\0\0", 12);
    auto le = [&](u32 v) { f += static_cast<char>(v), f += static_cast<char>(v >> 8); };
    le(width), le(1);
    f += std::string("\x08\x20", 2);  // 8 bits, rows top down
    for (u32 x = 0; x < width; x++) f += static_cast<char>(x * 7);
    return f;
}

// A colour-mapped TGA of 2 x 1 pixels of 16-bit indices, the map's two entries stored from `first` and
// the pixels its two indices.
std::string tga_map_of_2(u16 first) {
    std::string f = std::string("\0\1\1", 3);
    auto le = [&](u32 v) { f += static_cast<char>(v), f += static_cast<char>(v >> 8); };
    le(first), le(2), f += static_cast<char>(24), le(0), le(0), le(2), le(1);
    f += std::string("\x10\x20", 2);  // 16-bit indices, rows top down
    f += std::string("\0\0\xff\0\xff\0", 6);  // red, green
    le(first), le(first + 1u);
    return f;
}

// Kinds the reader does not read, well formed: a BMP compressed with run lengths, a BMP of 16, 24 or 32
// bits with a 52-byte header or a gap before its pixels, a Radiance file stored in another orientation
// than rows top down, each left to right ("-Y h +X w"), a TGA of 16-bit indices whose colour map reaches
// index 65535. The request says so (UNSUPPORTED), whether the probes found the row or the request named
// it, where a damaged file (a side of 0 among them) is MALFORMED and the same picture stored as the
// reader reads it completes, as do the kinds once refused: a BMP of 32 bits whose bit fields are in a
// 56-byte header, a Radiance file whose first line is "#?RGBE", TGAs 32768 and 65535 pixels wide.
TEST_F(Rows_Test, KindsTheReaderDoesNotReadAreUnsupported) {
    struct Case {
        std::string what, file;
        const char* row;
        qam::Status status;
    };
    const std::string plain = bmp_4x2(0);
    const std::string gap = bmp_2x2(24, 40, 4);
    const std::string plain_24 = bmp_2x2(24, 40, 0);
    const Case cases[] = {
        {"RLE8", bmp_4x2(1), "BMP", qam::Status::UNSUPPORTED},
        {"RLE4", bmp_4x2(2), "BMP", qam::Status::UNSUPPORTED},
        {"stored plainly", plain, "BMP", qam::Status::COMPLETED},
        {"stored plainly, its last row cut", plain.substr(0, plain.size() - 2), "BMP", qam::Status::MALFORMED},
        {"24 bits, a 52-byte header", bmp_2x2(24, 52, 0), "BMP", qam::Status::UNSUPPORTED},
        {"24 bits, a gap before the pixels", gap, "BMP", qam::Status::UNSUPPORTED},
        {"24 bits, a gap before the pixels, the last row cut", gap.substr(0, gap.size() - 4), "BMP", qam::Status::MALFORMED},
        {"32 bits with bit fields, a 52-byte header", bmp_2x2(32, 52, 0), "BMP", qam::Status::UNSUPPORTED},
        {"32 bits with bit fields, a gap before the pixels", bmp_2x2(32, 40, 16), "BMP", qam::Status::UNSUPPORTED},
        {"24 bits", plain_24, "BMP", qam::Status::COMPLETED},
        {"32 bits with bit fields", bmp_2x2(32, 40, 0), "BMP", qam::Status::COMPLETED},
        {"32 bits with bit fields in a 56-byte header", bmp_2x2(32, 56, 0), "BMP", qam::Status::COMPLETED},
        {"32 bits with bit fields in a 56-byte header, a gap", bmp_2x2(32, 56, 4), "BMP", qam::Status::UNSUPPORTED},
        {"24 bits, a 56-byte header", bmp_2x2(24, 56, 0), "BMP", qam::Status::COMPLETED},
        {"24 bits, no width", plain_24.substr(0, 18) + std::string(4, '\0') + plain_24.substr(22), "BMP",
         qam::Status::MALFORMED},
        {"Radiance, rows bottom up", radiance_3x2("+Y 2 +X 3"), "HDR", qam::Status::UNSUPPORTED},
        {"Radiance, columns right to left", radiance_3x2("-Y 2 -X 3"), "HDR", qam::Status::UNSUPPORTED},
        {"Radiance, columns first", radiance_3x2("+X 3 -Y 2"), "HDR", qam::Status::UNSUPPORTED},
        {"Radiance, rows top down", radiance_3x2("-Y 2 +X 3"), "HDR", qam::Status::COMPLETED},
        {"Radiance, rows top down, the first line #?RGBE", "#?RGBE" + radiance_3x2("-Y 2 +X 3").substr(10), "HDR",
         qam::Status::COMPLETED},
        {"Radiance, no height", radiance_3x2("-Y 0 +X 3"), "HDR", qam::Status::MALFORMED},
        {"Radiance, no orientation", radiance_3x2("+Y 2 +Z 3"), "HDR", qam::Status::MALFORMED},
        {"TGA, a colour map up to index 65535", tga_map_of_2(65534), "TGA", qam::Status::UNSUPPORTED},
        {"TGA, a colour map up to index 65534", tga_map_of_2(65533), "TGA", qam::Status::COMPLETED},
        {"TGA, 32768 wide", tga_grey_row(32768), "TGA", qam::Status::COMPLETED},
        {"TGA, 65535 wide", tga_grey_row(65535), "TGA", qam::Status::COMPLETED},
    };
    for (const Case& c : cases) {
        for (const char* handler : {"", c.row}) {
            SCOPED_TRACE(c.what + " read with the handler '" + handler + "'");
            qam::Resource* r = qam::read_file(am, write_host("picture.bin", c.file), handler, 0);
            EXPECT_EQ(finish(r), c.status);
            qam::dispose(r);
        }
    }
    ASSERT_TRUE(settled());
}

}  // namespace
