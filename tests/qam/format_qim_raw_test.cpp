// QIM, the program's own image format, and headerless RAW files: exact bytes, header checks, round
// trips of every pixel format, and the sizes neither may get wrong.
#include "qam/format_fixture.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

// Builds the 12 bytes that precede the pixels: four of magic, then version, format, width and
// height as 16-bit values, low byte first. 1024 is 0x0400 and becomes 00 04; 16384 is 0x4000 and
// becomes 00 40. Nothing is checked, so the tests can also build headers the reader must refuse.
std::vector<u8> qim_header(u16 version, u16 format, u16 width, u16 height) {
    std::vector<u8> b = {0, 'Q', 'I', 'M'};
    // The order of this list is the order of the fields in the file.
    for (u16 v : {version, format, width, height}) {
        b.push_back(static_cast<u8>(v));
        b.push_back(static_cast<u8>(v >> 8));
    }
    return b;
}

// The first argument is taken by value and extended, so a caller's own vector stays as it was.
std::vector<u8> concat(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Qim_Test : public Format_Test {};

TEST_F(Qim_Test, SmallLayersHaveTheseBytes) {
    qam::Image* image = make_image({{"main", F::R_UNORM8, 2, 1, {0xAB, 0xCD}}});
    Written w = write_image(qam::image_write_qim, image);
    ASSERT_TRUE(w.ok);
    // The literals join into one string, split by field: magic, version 0x0400, format 2, width 2,
    // height 1, then the two pixels.
    EXPECT_EQ(to_hex(as_bytes(w.bytes)), "0051494d" "0004" "0200" "0200" "0100" "abcd");
    qam::image_free(image);

    // Six pixels of three 2-byte channels make 36 bytes.
    std::vector<u8> pixels = pattern(36);
    image = make_image({{"main", F::RGB_F16, 3, 2, pixels}});
    w = write_image(qam::image_write_qim, image);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(as_bytes(w.bytes).size(), 12u + 36u);
    EXPECT_EQ(std::vector<u8>(w.bytes.begin(), w.bytes.end()), concat(qim_header(1024, 12, 3, 2), pixels));
    qam::image_free(image);
}

TEST_F(Qim_Test, EveryFormatSurvivesAWriteAndARead) {
    for (u16 f = 0; f < qam::IMAGE_FORMAT_COUNT; f++) {
        SCOPED_TRACE(f);
        auto format = static_cast<F>(f);
        qam::Image_Size size{5, 3};
        // The format number also seeds the pattern, so the pixels vary from one round to the next.
        // 5 x 3 keeps both sides odd and unequal, which would show swapped sides.
        std::vector<u8> pixels = pattern(qam::image_layer_byte_size(format, size), f);
        // The second layer differs in format and size, so nothing of it can pass for part of the
        // first.
        qam::Image* image = make_image({{"first", format, 5, 3, pixels}, {"second", F::R_F32, 1, 1, {}}});
        Written w = write_image(qam::image_write_qim, image);
        ASSERT_TRUE(w.ok);
        qam::Read_Result r = read_bytes(qam::image_read_qim, as_bytes(w.bytes));
        ASSERT_TRUE(r.ok);
        auto* back = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(back->name, "");
        ASSERT_EQ(back->layers.size(), 1u);  // only the first layer is stored
        // The header has no field for a name: the layer went in as "first" and comes back as
        // "main".
        EXPECT_EQ(back->layers[0]->name, "main");
        EXPECT_EQ(back->layers[0]->format, format);
        EXPECT_EQ(back->layers[0]->size, size);
        EXPECT_EQ(layer_bytes(back->layers[0]), pixels);
        qam::image_free(back);
        qam::image_free(image);
    }
    // The largest sizes.
    for (qam::Image_Size size : {qam::Image_Size{16384, 2}, qam::Image_Size{3, 16384}}) {
        // Four bytes a pixel: 16384 x 2 takes 131072 bytes and 3 x 16384 takes 196608. Each side
        // reaches the limit once while the other stays small.
        std::vector<u8> pixels = pattern(qam::image_layer_byte_size(F::RG_UNORM16, size), size.width);
        qam::Image* image = make_image({{"main", F::RG_UNORM16, size.width, size.height, pixels}});
        Written w = write_image(qam::image_write_qim, image);
        ASSERT_TRUE(w.ok);
        // Reads through the path that was written, where the loop above reads from bytes in
        // memory.
        qam::Read_Result r = read_file(qam::image_read_qim, w.path);
        ASSERT_TRUE(r.ok);
        auto* back = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(back->layers[0]->size, size);
        EXPECT_EQ(layer_bytes(back->layers[0]), pixels);
        qam::image_free(back);
        qam::image_free(image);
    }
}

TEST_F(Qim_Test, HeadersAreChecked) {
    struct Case {
        const char* what;
        // Holds the whole input, pixels included where a case has them, not just the header.
        std::vector<u8> header;
        bool accepted;
    };
    // Appends as many zero bytes as the sides and format call for. With 16385 a side all the
    // pixels are present, so only the size limit can cause the refusal. Format numbers above 29
    // have no size of their own, so format 0 stands in when the length is worked out.
    auto file = [](std::vector<u8> header, u16 format, u16 w, u16 h) {
        return concat(header, std::vector<u8>(qam::image_layer_byte_size(static_cast<F>(format > 29 ? 0 : format), {w, h})));
    };
    // The limits are tried from both sides: version exactly 1024, formats up to 29, sides from 1
    // to 16384. Too few pixels are refused, but bytes after them are ignored, and a changed first
    // byte is still accepted, so the reader does not depend on it. The header cut short has 9 of
    // its 12 bytes.
    const std::vector<Case> cases = {
        {"version 1024", file(qim_header(1024, 2, 3, 3), 2, 3, 3), true},
        {"version 1023", file(qim_header(1023, 2, 3, 3), 2, 3, 3), false},
        {"version 1025", file(qim_header(1025, 2, 3, 3), 2, 3, 3), false},
        {"format 29", file(qim_header(1024, 29, 3, 3), 29, 3, 3), true},
        {"format 30", file(qim_header(1024, 30, 3, 3), 30, 3, 3), false},
        {"width 16384", file(qim_header(1024, 2, 16384, 1), 2, 16384, 1), true},
        {"width 16385", file(qim_header(1024, 2, 16385, 1), 2, 16385, 1), false},
        {"height 16384", file(qim_header(1024, 2, 1, 16384), 2, 1, 16384), true},
        {"height 16385", file(qim_header(1024, 2, 1, 16385), 2, 1, 16385), false},
        {"width 0", qim_header(1024, 2, 0, 3), false},
        {"height 0", qim_header(1024, 2, 3, 0), false},
        {"one byte short", [&] { auto b = file(qim_header(1024, 9, 3, 3), 9, 3, 3); b.pop_back(); return b; }(), false},
        {"extra bytes", concat(file(qim_header(1024, 9, 3, 3), 9, 3, 3), {1, 2, 3}), true},
        {"another magic", [&] { auto b = file(qim_header(1024, 2, 3, 3), 2, 3, 3); b[0] = 'X'; return b; }(), true},
        {"header cut short", std::vector<u8>{0, 'Q', 'I', 'M', 0, 4, 2, 0, 3}, false},
        {"huge announced, nothing behind", qim_header(1024, 17, 16384, 16384), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qam::Read_Result r = read_bytes(qam::image_read_qim, c.header);
        EXPECT_EQ(r.ok, c.accepted);
        // Runs for refused inputs too, so image_free has to cope with whatever data a failed read
        // leaves.
        qam::image_free(static_cast<qam::Image*>(r.data));
    }
}

TEST_F(Qim_Test, SizesTheFormatCannotHoldAreRefusedByTheWriter) {
    // 16385 fits the 16-bit field but exceeds the limit. 65537 does not fit: cut to 16 bits it
    // would become 1 and look valid, so the writer has to judge the full value before narrowing
    // it.
    for (qam::Image_Size size : {qam::Image_Size{16385, 1}, qam::Image_Size{1, 16385}, qam::Image_Size{65537, 1},
                                 qam::Image_Size{0, 5}, qam::Image_Size{5, 0}}) {
        SCOPED_TRACE(size.width * 100000 + size.height);
        qam::Image* image = make_image({{"main", F::R_UNORM8, size.width, size.height, {}}});
        Written w = write_image(qam::image_write_qim, image);
        EXPECT_FALSE(w.ok);
        // A refusal must come before any output, so not even a header is left behind.
        EXPECT_EQ(w.bytes, "");
        qam::image_free(image);
    }
    // No layer is added to this image, so the writer has nothing to store and must fail.
    qam::Image* none = qam::image_new("");
    EXPECT_FALSE(write_image(qam::image_write_qim, none).ok);
    qam::image_free(none);
}

// ---- RAW -----------------------------------------------------------------------------------------

class Raw_Test : public Format_Test {};

u64 raw(u16 w, u16 h, F format, u16 flags = 0) { return qam::raw_options_to_flags({w, h, format, flags}); }

TEST_F(Raw_Test, TheFileMustBeExactlyThePixelsTheOptionsDescribe) {
    struct Case {
        u64 options;
        usize bytes;
        bool accepted;
    };
    // 2 x 2 pixels of 2 bytes need 8 bytes, and 3 x 1 of 16 bytes need 48. Unlike QIM, one byte
    // too many is refused, and sides of 0 are accepted when the file is empty as well.
    for (Case c : {Case{raw(2, 2, F::R_UNORM16), 8, true}, Case{raw(2, 2, F::R_UNORM16), 7, false},
                   Case{raw(2, 2, F::R_UNORM16), 9, false}, Case{raw(3, 1, F::RGBA_F32), 48, true},
                   Case{raw(0, 0, F::R_F32), 0, true}, Case{raw(1, 1, F::R_F32), 0, false}}) {
        SCOPED_TRACE(c.bytes);
        std::vector<u8> file = pattern(c.bytes);
        qam::Read_Result r = read_bytes(qam::image_read_raw, file, c.options, "height.r16");
        EXPECT_EQ(r.ok, c.accepted);
        // The checks below follow r.data, so a refused read must stop here.
        if (!r.ok) continue;
        auto* image = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(image->name, host("height.r16"));
        ASSERT_EQ(image->layers.size(), 1u);
        EXPECT_EQ(image->layers[0]->name, "main");
        EXPECT_EQ(layer_bytes(image->layers[0]), file);
        qam::image_free(image);
    }
}

TEST_F(Raw_Test, TheOptionWordHoldsWidthHeightFormatAndFlagsFromTheLowBitsUp) {
    // w 3, h 2, format 14 (R_F32), flags 8 (swap): 0x0008_000E_0002_0003.
    std::vector<u8> file = pattern(24);
    // The word is written out by hand instead of built with raw(), so a packing mistake shared by
    // packer and reader would still show.
    qam::Read_Result r = read_bytes(qam::image_read_raw, file, 0x0008000E00020003ull);
    ASSERT_TRUE(r.ok);
    const qam::Image_Layer* layer = static_cast<qam::Image*>(r.data)->layers[0];
    EXPECT_EQ(layer->size, (qam::Image_Size{3, 2}));
    EXPECT_EQ(layer->format, F::R_F32);
    // The swap reverses the four bytes of a channel, so the layer's first byte is the file's
    // fourth.
    EXPECT_EQ(layer->data[0], file[3]);
    EXPECT_EQ(layer->data[3], file[0]);
    qam::image_free(static_cast<qam::Image*>(r.data));
}

TEST_F(Raw_Test, SwappedByteOrderFollowsTheChannelSize) {
    struct Case {
        F format;
        std::vector<u8> file;
        std::vector<u8> layer;
    };
    // RG_U16 is reversed two bytes at a time, not across its 4-byte pixel, and 8-bit channels stay
    // as they are.
    const std::vector<Case> cases = {
        {F::R_UNORM16, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
        {F::RG_U16, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
        {F::R_F32, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
        {F::RG_F32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
        {F::RGB_UNORM8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // One row that uses up the file: for RG_F32, 16 bytes are 128 bits, and at 64 bits a pixel
        // that gives a width of 2.
        u16 width = static_cast<u16>(c.file.size() * 8 / static_cast<u64>(qam::format_info(c.format).bits));
        qam::Read_Result r = read_bytes(qam::image_read_raw, c.file, raw(width, 1, c.format, qam::RAW_Flag::SWAP_BYTES));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(layer_bytes(static_cast<qam::Image*>(r.data)->layers[0]), c.layer);
        qam::image_free(static_cast<qam::Image*>(r.data));
    }
    // The 16-bit value 0x1234 stored big-endian reads as 0x1234.
    qam::Read_Result r = read_bytes(qam::image_read_raw, std::vector<u8>{0x12, 0x34}, raw(1, 1, F::R_UNORM16, 8));
    ASSERT_TRUE(r.ok);
    u16 v;
    std::memcpy(&v, static_cast<qam::Image*>(r.data)->layers[0]->data.data(), 2);
    EXPECT_EQ(v, 0x1234);
    qam::image_free(static_cast<qam::Image*>(r.data));
}

TEST_F(Raw_Test, GpuAndTransformFlagsRunAfterTheSwap) {
    std::vector<u8> file = {0x3C, 0x00, 0x38, 0x00, 0x00, 0x00};  // big-endian halves 1, 0.5, 0
    // The GPU flag adds a fourth channel set to 1. Were the swap to run afterwards, it would
    // reverse that added 0x3C00 as well and the alpha would no longer be 1.
    qam::Read_Result r = read_bytes(qam::image_read_raw, file, raw(1, 1, F::RGB_F16, qam::RAW_Flag::SWAP_BYTES | qam::RAW_Flag::GPU));
    ASSERT_TRUE(r.ok);
    const qam::Image_Layer* layer = static_cast<qam::Image*>(r.data)->layers[0];
    EXPECT_EQ(layer->format, F::RGBA_F16);
    EXPECT_EQ(layer_bytes(layer), halves({1, 0.5f, 0, 1}));
    qam::image_free(static_cast<qam::Image*>(r.data));

    // A 4096 x 2048 R_F32 heightmap read with the transform becomes a 2048 x 2048 octahedral map.
    std::vector<u8> big(4096 * 2048 * 4);
    // The 32 MiB of input are all zeros, as only the resulting size and format are checked.
    r = read_bytes(qam::image_read_raw, big, raw(4096, 2048, F::R_F32, qam::RAW_Flag::TRANSFORM), "big.raw");
    ASSERT_TRUE(r.ok);
    // Fetched anew, because the earlier pointer went into an image that has been freed.
    layer = static_cast<qam::Image*>(r.data)->layers[0];
    EXPECT_EQ(layer->size, (qam::Image_Size{2048, 2048}));
    EXPECT_EQ(layer->format, F::R_F16);
    qam::image_free(static_cast<qam::Image*>(r.data));
    // Without the flag nothing is transformed.
    r = read_bytes(qam::image_read_raw, big, raw(4096, 2048, F::R_F32), "big.raw");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(static_cast<qam::Image*>(r.data)->layers[0]->size, (qam::Image_Size{4096, 2048}));
    qam::image_free(static_cast<qam::Image*>(r.data));
}

TEST_F(Raw_Test, FormatsOutsideTheTableAndSizesThatWouldWrapAreRefused) {
    // Format 30 and beyond name no pixel format.
    for (u16 format : {30, 255, 0xFFFF}) {
        // Four bytes would be a full 2 x 2 picture at one byte a pixel, so the length alone need
        // not give the format away.
        qam::Read_Result r = read_bytes(qam::image_read_raw, pattern(4), raw(2, 2, static_cast<F>(format)));
        EXPECT_FALSE(r.ok) << format;
    }
    // 32768 × 8 bits × 16384 is 2^32: in 32 bits it would wrap to 0 and take an empty file for a
    // 512 MiB layer.
    qam::Read_Result r = read_bytes(qam::image_read_raw, std::vector<u8>{}, raw(32768, 16384, F::R_UNORM8));
    EXPECT_FALSE(r.ok);
    // These options describe 68,717,379,600 bytes, while the 16 supplied are a single pixel.
    r = read_bytes(qam::image_read_raw, pattern(16), raw(65535, 65535, F::RGBA_F32));
    EXPECT_FALSE(r.ok);
}

TEST_F(Raw_Test, WritingThenReadingGivesTheSameBytes) {
    std::vector<u8> pixels = pattern(7 * 5 * 2, 3);
    // The second layer must not reach the file, whose 70 bytes are compared with the first layer
    // alone.
    qam::Image* image = make_image({{"main", F::R_UNORM16, 7, 5, pixels}, {"other", F::R_F32, 2, 2, {}}});
    u64 options = raw(7, 5, F::R_UNORM16);
    Written w = write_image(qam::image_write_raw, image, options);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(std::vector<u8>(w.bytes.begin(), w.bytes.end()), pixels);
    // The file carries no size or format, so reading needs the same options as writing.
    qam::Read_Result r = read_file(qam::image_read_raw, w.path, options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(layer_bytes(static_cast<qam::Image*>(r.data)->layers[0]), pixels);
    qam::image_free(static_cast<qam::Image*>(r.data));
    // A limit of 10 is below the 70 bytes needed, and the writer must report the failure.
    EXPECT_FALSE(write_limited(qam::image_write_raw, image, options, 10).ok);
    qam::image_free(image);
}

}  // namespace
