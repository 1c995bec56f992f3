// The probes of the format rows: the exact bytes each compares, how far each reads, the TGA
// plausibility rules, and detection in the order of the rows through the asset system.
#include "qam/format_fixture.h"
#include "qam/qam_fixture.h"

namespace {

using namespace qam_format_test;

std::vector<u8> bytes(std::initializer_list<int> values) {
    std::vector<u8> out;
    for (int v : values) out.push_back(static_cast<u8>(v));
    return out;
}

std::vector<u8> text(std::string_view s) { return std::vector<u8>(s.begin(), s.end()); }

struct Probe_Case {
    const char* what;
    qam::Test_Proc test;
    std::vector<u8> content;
    bool accepted;
    i64 position;  // where the probe leaves the stream
};

class Probe_Test : public Format_Test {};

TEST_F(Probe_Test, MagicNumbersAreComparedByteForByte) {
    const std::vector<Probe_Case> cases = {
        {"PNG signature and more", qam::png_test, bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), true, 8},
        {"PNG signature, last byte changed", qam::png_test, bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 11}), false, 8},
        {"JPG FF D8 FF E0", qam::jpg_test, bytes({0xFF, 0xD8, 0xFF, 0xE0}), true, 3},
        {"JPG FF D8 00", qam::jpg_test, bytes({0xFF, 0xD8, 0x00, 0xE0}), false, 3},
        {"HDR #?RADIANCE", qam::hdr_test, text("#?RADIANCE\nFORMAT"), true, 10},
        {"HDR #?RGBE", qam::hdr_test, text("#?RGBE\nFORMAT=32"), true, 10},
        {"HDR #?RGBA", qam::hdr_test, text("#?RGBA\nFORMAT=32"), false, 10},
        {"HDR #?RADIANTS", qam::hdr_test, text("#?RADIANTS\nFORMAT"), false, 10},
        {"BMP BMx", qam::bmp_test, text("BMx"), true, 2},
        {"BMP bm", qam::bmp_test, text("bm"), false, 2},
        {"EXR magic, any version", qam::exr_test, bytes({0x76, 0x2F, 0x31, 0x01, 0xFF, 0xFF}), true, 4},
        {"EXR magic big-endian", qam::exr_test, bytes({0x01, 0x31, 0x2F, 0x76}), false, 4},
        {"QIM magic, bad header behind", qam::qim_test, bytes({0, 'Q', 'I', 'M', 0xFF, 0xFF, 0xFF, 0xFF}), true, 4},
        {"QIM letters without the zero", qam::qim_test, bytes({'Q', 'I', 'M', 0}), false, 4},
        {"VDB magic", qam::vdb_test, bytes({0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0}), true, 8},
        {"VDB magic big-endian", qam::vdb_test, bytes({0, 0, 0, 0, 0x56, 0x44, 0x42, 0x20}), false, 8},
    };
    for (const Probe_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe_Result r = probe(c.test, c.content);
        EXPECT_EQ(r.answer, c.accepted);
        EXPECT_EQ(r.position, c.position);
        EXPECT_TRUE(r.good);
    }
}

TEST_F(Probe_Test, AShortFileFailsTheProbeAndLeavesTheStreamNotGood) {
    Probe_Result r = probe(qam::png_test, bytes({0x89, 'P', 'N'}));
    EXPECT_FALSE(r.answer);
    EXPECT_FALSE(r.good);
    EXPECT_EQ(r.position, 0);
    // Once not good, the next probe reads nothing at all.
    qio_test::Fake_Disk disk;
    disk.bytes = bytes({0xFF, 0xD8});
    qio::Mount* m = mount_fake(&disk, "short");
    auto [s, ok] = qio::stream_open_file_on(ctx, m, "f", qio::File_Flag::READ);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(qam::jpg_test(nullptr, s));
    u64 reads = disk.count('r');
    EXPECT_FALSE(qam::bmp_test(nullptr, s));
    EXPECT_EQ(disk.count('r'), reads);
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
}

TEST_F(Probe_Test, FgaAndRawNeverAcceptAndReadNothing) {
    for (qam::Test_Proc test : {qam::fga_test, qam::raw_test}) {
        for (const std::vector<u8>& content : {std::vector<u8>{}, text("2, 1, 1,\n0, 0, 0,\n"), bytes({0x89, 'P', 'N', 'G'})}) {
            Probe_Result r = probe(test, content);
            EXPECT_FALSE(r.answer);
            EXPECT_EQ(r.reads, 0u);
            EXPECT_EQ(r.position, 0);
            EXPECT_TRUE(r.good);
        }
    }
}

// A TGA header: id length, map type, image type, colour-map fields (5), origin (4), width,
// height, depth, descriptor.
std::vector<u8> tga_header(u8 map_type, u8 image_type, u8 entry_bits, u16 width, u16 height, u8 depth) {
    return bytes({0, map_type, image_type, 0, 0, 4, 0, entry_bits, 0, 0, 0, 0, width & 0xFF, width >> 8, height & 0xFF,
                  height >> 8, depth, 0});
}

// The sides are unsigned 16-bit numbers, as the format and the decoder read them: 1 to 65535 pass.
TEST_F(Probe_Test, TgaHeadersPassThePlausibilityRules) {
    const std::vector<Probe_Case> cases = {
        {"true colour 1 x 1 x 24", qam::tga_test, tga_header(0, 2, 0, 1, 1, 24), true, 17},
        {"grey run-length", qam::tga_test, tga_header(0, 11, 0, 7, 3, 8), true, 17},
        {"true colour 15 bits", qam::tga_test, tga_header(0, 10, 0, 7, 3, 15), true, 17},
        {"width 0", qam::tga_test, tga_header(0, 2, 0, 0, 5, 24), false, 14},
        {"height 0", qam::tga_test, tga_header(0, 2, 0, 5, 0, 24), false, 16},
        {"width 0x8000", qam::tga_test, tga_header(0, 2, 0, 0x8000, 5, 24), true, 17},
        {"width 0x7FFF", qam::tga_test, tga_header(0, 2, 0, 0x7FFF, 0x7FFF, 32), true, 17},
        {"height 0xFFFF", qam::tga_test, tga_header(0, 2, 0, 1, 0xFFFF, 24), true, 17},
        {"true colour depth 12", qam::tga_test, tga_header(0, 2, 0, 1, 1, 12), false, 17},
        {"image type 1 without a map", qam::tga_test, tga_header(0, 1, 0, 1, 1, 8), false, 3},
        {"mapped, entry 24, depth 24", qam::tga_test, tga_header(1, 1, 24, 1, 1, 24), false, 17},
        {"mapped, entry 24, depth 8", qam::tga_test, tga_header(1, 1, 24, 1, 1, 8), true, 17},
        {"mapped run-length, depth 16", qam::tga_test, tga_header(1, 9, 32, 4, 4, 16), true, 17},
        {"mapped, entry 12", qam::tga_test, tga_header(1, 1, 12, 1, 1, 8), false, 8},
        {"mapped, image type 2", qam::tga_test, tga_header(1, 2, 24, 1, 1, 8), false, 3},
        {"colour-map type 2", qam::tga_test, tga_header(2, 2, 0, 1, 1, 24), false, 2},
    };
    for (const Probe_Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe_Result r = probe(c.test, c.content);
        EXPECT_EQ(r.answer, c.accepted);
        EXPECT_EQ(r.position, c.position);
    }
}

TEST_F(Probe_Test, TgaSkipsThatWouldLeaveTheFileMoveNothing) {
    // Three bytes, then the 9-byte skip would pass the end: the position stays and the width read
    // fails there.
    Probe_Result r = probe(qam::tga_test, bytes({0, 0, 2, 1, 0}));
    EXPECT_FALSE(r.answer);
    EXPECT_FALSE(r.good);
    // A header that ends exactly after its depth byte passes: the skip to the end is allowed.
    std::vector<u8> exact = tga_header(0, 2, 0, 2, 2, 32);
    exact.pop_back();
    r = probe(qam::tga_test, exact);
    EXPECT_TRUE(r.answer);
    EXPECT_EQ(r.position, 17);
}

// Detection through the asset system with the real rows: the first row whose probe accepts wins.
class Detection_Test : public qam_test::Qam_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, qam::image_reader_rows(), qam::image_writer_rows()));
    }
};

TEST_F(Detection_Test, TheRowsAreRegisteredInTheirOrder) {
    std::vector<std::string_view> readers, writers;
    for (const qam::Reader& r : am->readers) readers.push_back(r.name);
    for (const qam::Writer& w : am->writers) writers.push_back(w.name);
    EXPECT_EQ(readers, (std::vector<std::string_view>{"PNG", "JPG", "HDR", "BMP", "EXR", "QIM", "FGA", "RAW", "TGA"}));
    EXPECT_EQ(writers, (std::vector<std::string_view>{"PNG", "JPG", "HDR", "BMP", "EXR", "QIM", "RAW", "TGA"}));
}

TEST_F(Detection_Test, ContentPicksTheReaderAndANamedHandlerOverridesIt) {
    // A QIM file whose pixel bytes are a valid TGA header can only be QIM by content: QIM comes first.
    std::vector<u8> qim = bytes({0, 'Q', 'I', 'M', 0x00, 0x04, 2, 0, 2, 0, 1, 0, 7, 9});
    std::string path = write_host("a.qim", qio_test::as_string(qim));
    qam::Resource* r = qam::read_file(am, path, "", 0);
    ASSERT_EQ(finish(r), qam::Status::COMPLETED);
    auto* image = static_cast<qam::Image*>(qam::resource_wait(r));
    ASSERT_NE(qam::image_first_layer(image), nullptr);
    EXPECT_EQ(qam::image_first_layer(image)->format, qam::Image_Format::R_UNORM8);
    qam::dispose(r);

    // The same 14 bytes named as RAW: a 7 x 2 R_UNORM8 layer of the whole file.
    u64 options = qam::raw_options_to_flags({7, 2, qam::Image_Format::R_UNORM8, 0});
    r = qam::read_file(am, path, "RAW", options);
    ASSERT_EQ(finish(r), qam::Status::COMPLETED);
    image = static_cast<qam::Image*>(qam::resource_wait(r));
    EXPECT_EQ(image->name, path);
    EXPECT_EQ(layer_bytes(qam::image_first_layer(image)), qim);
    qam::dispose(r);

    // Content no probe accepts (FGA text) is UNSUPPORTED unless the handler names its row.
    std::string fga = write_host("a.fga", "1, 1, 1,\n0, 0, 0,\n1, 1, 1,\n0.5, 0.25, 0,\n");
    r = qam::read_file(am, fga, "", 0);
    EXPECT_EQ(finish(r), qam::Status::UNSUPPORTED);
    qam::dispose(r);
    r = qam::read_file(am, fga, "FGA", 0);
    ASSERT_EQ(finish(r), qam::Status::COMPLETED);
    auto* volume = static_cast<qam::FGA_Volume*>(qam::resource_wait(r));
    EXPECT_EQ(volume->vectors.size(), 4u);
    EXPECT_EQ(volume->vectors[1], 0.25f);
    qam::dispose(r);
    ASSERT_TRUE(settled());
}

}  // namespace
