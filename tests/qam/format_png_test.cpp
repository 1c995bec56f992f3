// The PNG writer: the exact bytes of the 16-bit path, its stored blocks and chunks split where PNG's
// limits ask for it, and every file checked by a strict standard-library decoder (CRCs, the zlib
// stream, Adler-32) and by ImageMagick, which must see 16 bits, and read back by the program's own reader
// with all 16 bits.
#include <regex>

#include "qam/format_fixture.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

struct Decoded {
    bool ok = false;
    std::string json;
    u32 width = 0, height = 0, depth = 0, colour_type = 0;
    std::vector<u32> samples;
    std::vector<std::pair<std::string, u32>> chunks;
};

class Png_Test : public Format_Test {
protected:
    // The standard-library decoder of image_tool.py; it refuses any checksum or length fault.
    Decoded decode(const std::string& path) {
        Decoded d;
        Command_Result r = run_command(image_tool() + " png-decode " + quote(path));
        d.ok = r.status == 0;
        d.json = r.output;
        if (!d.ok) return d;
        std::smatch m;
        auto number = [&](const char* key) {
            std::regex re(std::string("\"") + key + "\": (\\d+)");
            return std::regex_search(r.output, m, re) ? static_cast<u32>(std::stoul(m[1])) : 0u;
        };
        d.width = number("width");
        d.height = number("height");
        d.depth = number("depth");
        d.colour_type = number("colour_type");
        std::regex chunk_re("\"type\": \"(\\w+)\", \"length\": (\\d+)");
        for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), chunk_re); it != std::sregex_iterator(); ++it) {
            d.chunks.emplace_back((*it)[1], static_cast<u32>(std::stoul((*it)[2])));
        }
        usize at = r.output.find("\"samples\": [");
        if (at != std::string::npos) {
            std::string list = r.output.substr(at + 12);
            std::regex num("\\d+");
            for (auto it = std::sregex_iterator(list.begin(), list.end(), num); it != std::sregex_iterator(); ++it) {
                d.samples.push_back(static_cast<u32>(std::stoul(it->str())));
            }
        }
        return d;
    }

    std::string identify(const std::string& path) {
        Command_Result r = run_command("identify -format '%m %w %h %z' " + quote(path));
        EXPECT_EQ(r.status, 0);
        return r.output;
    }

    static std::vector<u32> u16_values(std::span<const u8> bytes) {
        std::vector<u32> out;
        for (usize i = 0; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i] | (bytes[i + 1] << 8));
        return out;
    }
};

std::string hex(std::string_view bytes) { return to_hex(as_bytes(bytes)); }

TEST_F(Png_Test, OnePixelOfSixteenBitsHasTheseBytes) {
    qam::Image* image = make_image({{"main", F::R_UNORM16, 1, 1, bytes_of<u16>({0x1234})}});
    Written w = write_image(qam::image_write_png, image, 0, "one.png");
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(hex(w.bytes),
              "89504e470d0a1a0a"                                    // signature
              "0000000d" "49484452" "00000001" "00000001" "1000000000" "6aee4716"  // IHDR
              "0000000e" "49444154" "7801" "010300fcff" "001234" "005b0047"       // IDAT
              "4da8c385"                                             // IDAT's CRC
              "00000000" "49454e44" "ae426082");                     // IEND
    Decoded d = decode(w.path);
    ASSERT_TRUE(d.ok) << d.json;
    EXPECT_EQ(d.samples, (std::vector<u32>{0x1234}));
    EXPECT_EQ(identify(w.path), "PNG 1 1 16");
    qam::image_free(image);
}

TEST_F(Png_Test, EachRowIsOneStoredBlockAndOnlyTheLastIsFinal) {
    qam::Image* image = make_image({{"main", F::R_UNORM16, 1, 2, bytes_of<u16>({0xA1B2, 0xC3D4})}});
    Written w = write_image(qam::image_write_png, image, 0, "two.png");
    ASSERT_TRUE(w.ok);
    // IDAT data from byte 41: 78 01, then each row's block.
    EXPECT_EQ(hex(w.bytes.substr(41, 2 + 8 + 8)), "7801" "000300fcff00a1b2" "010300fcff00c3d4");
    EXPECT_TRUE(decode(w.path).ok);
    qam::image_free(image);
}

TEST_F(Png_Test, ColourTypesAndLengthsFollowTheChannelCount) {
    struct Case {
        F format;
        u32 width, height;
        u32 colour_type;
    };
    for (Case c : {Case{F::R_UNORM16, 3, 2, 0}, Case{F::RG_UNORM16, 3, 5, 4}, Case{F::RGB_UNORM16, 2, 2, 2},
                   Case{F::RGBA_UNORM16, 7, 3, 6}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        u64 bpp = static_cast<u64>(qam::bytes_per_pixel(c.format));
        std::vector<u8> pixels = pattern(bpp * c.width * c.height, c.width * 10 + c.height);
        qam::Image* image = make_image({{"main", c.format, c.width, c.height, pixels}});
        Written w = write_image(qam::image_write_png, image, 0, "c.png");
        ASSERT_TRUE(w.ok);
        Decoded d = decode(w.path);
        ASSERT_TRUE(d.ok) << d.json;
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.depth, 16u);
        EXPECT_EQ(d.colour_type, c.colour_type);
        ASSERT_EQ(d.chunks.size(), 3u);
        u64 row = c.width * bpp;
        EXPECT_EQ(d.chunks[1], (std::pair<std::string, u32>("IDAT", static_cast<u32>((row + 6) * c.height + 6))));
        EXPECT_EQ(d.samples, u16_values(pixels));
        EXPECT_EQ(identify(w.path), "PNG " + std::to_string(c.width) + " " + std::to_string(c.height) + " 16");
        qam::image_free(image);

        // Read back by the program's own reader, every sample keeps its 16 bits; asked for a layer the
        // GPU can take, RGB gains an opaque alpha of 65535.
        for (u64 flags : {u64{0}, u64{2}}) {
            SCOPED_TRACE(flags);
            qam::Read_Result back = read_file(qam::image_read_stb, w.path, flags);
            ASSERT_TRUE(back.ok);
            auto* read = static_cast<qam::Image*>(back.data);
            ASSERT_EQ(read->layers.size(), 1u);
            const qam::Image_Layer* layer = read->layers[0];
            std::vector<u8> expected = pixels;
            F format = c.format;
            if (flags == 2 && c.format == F::RGB_UNORM16) {
                format = F::RGBA_UNORM16;
                expected.clear();
                for (usize p = 0; p < pixels.size(); p += 6) {
                    expected.insert(expected.end(), pixels.begin() + std::ptrdiff_t(p), pixels.begin() + std::ptrdiff_t(p + 6));
                    expected.insert(expected.end(), {0xFF, 0xFF});
                }
            }
            EXPECT_EQ(layer->format, format);
            EXPECT_EQ(layer->size, (qam::Image_Size{c.width, c.height}));
            EXPECT_EQ(layer_bytes(layer), expected);
            qam::image_free(read);
        }
    }
}

TEST_F(Png_Test, RowsLongerThanOneStoredBlockAreSplit) {
    // 40000 grey pixels make rows of 80000 bytes: two stored blocks per row; 10923 RGB pixels make a
    // filter byte and 65538 row bytes, just over one block; 10922 just fit one.
    struct Case {
        F format;
        u32 width;
    };
    for (Case c : {Case{F::R_UNORM16, 40000}, Case{F::RGB_UNORM16, 10923}, Case{F::RGB_UNORM16, 10922}}) {
        SCOPED_TRACE(c.width);
        u64 bpp = static_cast<u64>(qam::bytes_per_pixel(c.format));
        std::vector<u8> pixels = pattern(bpp * c.width * 3, c.width);
        qam::Image* image = make_image({{"main", c.format, c.width, 3, pixels}});
        Written w = write_image(qam::image_write_png, image, 0, "wide.png");
        ASSERT_TRUE(w.ok);
        Decoded d = decode(w.path);
        ASSERT_TRUE(d.ok) << d.json.substr(0, 200);
        EXPECT_EQ(d.samples, u16_values(pixels));
        // ImageMagick's policy on this system refuses images wider than 16384 pixels.
        if (c.width <= 16384) {
            EXPECT_EQ(identify(w.path), "PNG " + std::to_string(c.width) + " 3 16");
        }
        qam::image_free(image);
    }
}

TEST_F(Png_Test, ImageDataLongerThanOneChunkIsSplitOverSeveralIdatChunks) {
    std::vector<u8> pixels = pattern(2 * 9 * 7, 4);
    qam::Image* image = make_image({{"main", F::R_UNORM16, 9, 7, pixels}});
    std::string path = host("split.png");
    auto [s, ok] = qio::stream_open_file_on(ctx, ctx->sys_mount, path, qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    ASSERT_TRUE(ok);
    // 9 × 2 + 6 per row, 7 rows, and 6: 174 bytes of zlib stream in chunks of at most 50.
    ASSERT_TRUE(qam::png_write_16bit(s, qam::image_first_layer(image), 50));
    ASSERT_TRUE(qio::stream_close(s));
    Decoded d = decode(path);
    ASSERT_TRUE(d.ok) << d.json;
    std::vector<std::pair<std::string, u32>> expected = {{"IHDR", 13}, {"IDAT", 50}, {"IDAT", 50}, {"IDAT", 50},
                                                          {"IDAT", 24}, {"IEND", 0}};
    EXPECT_EQ(d.chunks, expected);
    EXPECT_EQ(d.samples, u16_values(pixels));
    EXPECT_EQ(identify(path), "PNG 9 7 16");
    qam::image_free(image);
}

TEST_F(Png_Test, OtherLayersTakeTheEightBitRoad) {
    std::vector<u8> rgb = pattern(6 * 4 * 3, 2);
    qam::Image* image = make_image({{"main", F::SRGB, 6, 4, rgb}});
    Written w = write_image(qam::image_write_png, image, 0, "rgb.png");
    ASSERT_TRUE(w.ok);
    Decoded d = decode(w.path);
    ASSERT_TRUE(d.ok) << d.json;
    EXPECT_EQ(d.depth, 8u);
    EXPECT_EQ(d.colour_type, 2u);
    EXPECT_EQ(d.samples, std::vector<u32>(rgb.begin(), rgb.end()));
    qam::image_free(image);

    // R_F32 is converted to 8 bits: 0 and 1 stay at the ends.
    image = make_image({{"main", F::R_F32, 2, 1, bytes_of<f32>({0, 1})}});
    w = write_image(qam::image_write_png, image, 0, "f.png");
    ASSERT_TRUE(w.ok);
    d = decode(w.path);
    ASSERT_TRUE(d.ok) << d.json;
    EXPECT_EQ(d.colour_type, 0u);
    EXPECT_EQ(d.samples, (std::vector<u32>{0, 255}));
    EXPECT_EQ(identify(w.path), "PNG 2 1 8");
    qam::image_free(image);

    // R_U16, the integer kind, has no 8-bit conversion: nothing is written.
    image = make_image({{"main", F::R_U16, 2, 1, {}}});
    w = write_image(qam::image_write_png, image, 0, "u16.png");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.bytes, "");
    qam::image_free(image);
}

TEST_F(Png_Test, EmptyLayersAndImagesWithoutLayersAreRefused) {
    for (F format : {F::R_UNORM16, F::SRGB}) {
        for (qam::Image_Size size : {qam::Image_Size{0, 4}, qam::Image_Size{4, 0}, qam::Image_Size{0, 0}}) {
            qam::Image* image = make_image({{"main", format, size.width, size.height, {}}});
            Written w = write_image(qam::image_write_png, image, 0, "empty.png");
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.bytes, "");
            qam::image_free(image);
        }
    }
    qam::Image* none = qam::image_new("");
    EXPECT_FALSE(write_image(qam::image_write_png, none).ok);
    qam::image_free(none);
}

TEST_F(Png_Test, AFailedWriteFailsTheWriter) {
    for (F format : {F::RGBA_UNORM16, F::SRGBA}) {
        for (u64 budget : {0, 7, 30, 60}) {
            qam::Image* image = make_image({{"main", format, 4, 4, pattern(qam::image_layer_byte_size(format, {4, 4}))}});
            Written w = write_limited(qam::image_write_png, image, 0, budget);
            EXPECT_FALSE(w.ok) << budget;
            qam::image_free(image);
        }
    }
}

}  // namespace
