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

}  // namespace
