// Every reader over damaged versions of small valid files: each truncation, byte changes at every
// position, random corruption with a fixed seed, and headers announcing huge images. A reader must
// answer with a failure or with a well-formed object; the sanitizers catch anything else.
#include <zlib.h>

#include <random>

#include "qam/format_fixture.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

struct Sample {
    std::string what;
    qam::Read_Proc read;
    u64 flags;
    std::vector<u8> file;
    bool fga = false;
};

class Mutation_Test : public Format_Test {
protected:
    qio_test::Fake_Disk disk;
    qio::Mount* mount = nullptr;
    int accepted = 0;
    int refused = 0;

    void SetUp() override {
        Format_Test::SetUp();
        mount = mount_fake(&disk, "mutated");
    }
    void TearDown() override {
        qio::unmount_unlocked(ctx, mount);
        Format_Test::TearDown();
    }

    // Reads `bytes` and checks whatever comes back.
    void run(const Sample& s, std::span<const u8> bytes) {
        disk.bytes.assign(bytes.begin(), bytes.end());
        disk.calls.clear();
        auto [stream, ok] = qio::stream_open_file_on(ctx, mount, "f", qio::File_Flag::READ);
        ASSERT_TRUE(ok);
        qam::Read_Result r = s.read(nullptr, stream, s.flags);
        qio::stream_close(stream);
        if (!r.ok) {
            EXPECT_EQ(r.data, nullptr);
            refused++;
            return;
        }
        accepted++;
        ASSERT_NE(r.data, nullptr);
        if (s.fga) {
            auto* v = static_cast<qam::FGA_Volume*>(r.data);
            i64 cells = v->resolution[0] * v->resolution[1] * v->resolution[2];
            EXPECT_EQ(v->vectors.size(), static_cast<u64>(cells) * 4);
            qam::fga_free(v);
            return;
        }
        auto* image = static_cast<qam::Image*>(r.data);
        EXPECT_FALSE(image->layers.empty());
        for (const qam::Image_Layer* l : image->layers) {
            EXPECT_FALSE(l->name.empty());
            EXPECT_TRUE(qam::image_format_valid(l->format));
            EXPECT_EQ(l->data.size(), qam::image_layer_byte_size(l->format, l->size));
            // Touch every byte, so that a buffer shorter than it claims shows.
            u64 sum = 0;
            for (u8 b : l->data) sum += b;
            (void)sum;
        }
        qam::image_free(image);
    }

    void mutate_all(const Sample& s) {
        SCOPED_TRACE(s.what);
        const std::vector<u8>& file = s.file;
        ASSERT_FALSE(file.empty());
        // The valid file itself reads.
        int before = accepted;
        run(s, file);
        ASSERT_EQ(accepted, before + 1) << "the sample itself does not read";

        for (usize n = 0; n < file.size(); n++) run(s, std::span<const u8>(file.data(), n));

        std::vector<u8> copy = file;
        usize positions = std::min<usize>(file.size(), 600);
        for (usize i = 0; i < positions; i++) {
            u8 original = file[i];
            for (u8 v : {u8{0x00}, u8{0xFF}, u8{0x7F}, u8{0x80}, static_cast<u8>(original ^ 0x80), static_cast<u8>(original + 1),
                         static_cast<u8>(original - 1)}) {
                if (v == original) continue;
                copy[i] = v;
                run(s, copy);
            }
            copy[i] = original;
        }

        std::mt19937 random(12345);
        for (int k = 0; k < 300; k++) {
            copy = file;
            int changes = 1 + static_cast<int>(random() % 6);
            for (int c = 0; c < changes; c++) copy[random() % copy.size()] = static_cast<u8>(random());
            if (random() % 4 == 0) copy.resize(random() % copy.size());
            run(s, copy);
        }

        std::vector<u8> longer = file;
        longer.insert(longer.end(), 100, 0xA5);
        run(s, longer);
    }

    Sample written(std::string what, qam::Write_Proc write, qam::Image* image, u64 write_flags, qam::Read_Proc read,
                   u64 read_flags) {
        Written w = write_image(write, image, write_flags, "sample.bin");
        EXPECT_TRUE(w.ok) << what;
        qam::image_free(image);
        return {std::move(what), read, read_flags, std::vector<u8>(w.bytes.begin(), w.bytes.end())};
    }
};

TEST_F(Mutation_Test, StbFormats) {
    std::vector<Sample> samples = {
        written("PNG 8-bit RGBA", qam::image_write_png, make_image({{"main", F::SRGBA, 4, 3, pattern(48, 1)}}), 0,
                qam::image_read_stb, 0),
        written("PNG 16-bit grey", qam::image_write_png, make_image({{"main", F::R_UNORM16, 3, 3, pattern(18, 2)}}), 0,
                qam::image_read_stb, 2),
        written("JPG", qam::image_write_jpg, make_image({{"main", F::SRGB, 8, 8, pattern(192, 3)}}), 90,
                qam::image_read_stb, 0),
        written("HDR run-length", qam::image_write_hdr, make_image({{"main", F::RGB_F32, 9, 2, bytes_of<f32>({
                    1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                    1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9})}}), 0,
                qam::image_read_stb, 0),
        written("BMP RGB", qam::image_write_bmp, make_image({{"main", F::SRGB, 3, 2, pattern(18, 4)}}), 0,
                qam::image_read_stb, 0),
        written("BMP RGBA", qam::image_write_bmp, make_image({{"main", F::SRGBA, 2, 2, pattern(16, 5)}}), 0,
                qam::image_read_stb, 2),
        written("TGA run-length", qam::image_write_tga, make_image({{"main", F::SRGB, 5, 3, pattern(45, 6)}}), 0,
                qam::image_read_stb, 0),
    };
    for (const Sample& s : samples) mutate_all(s);
    EXPECT_GT(refused, 0);
}

TEST_F(Mutation_Test, ExrFiles) {
    std::vector<Sample> samples = {
        written("EXR one part", qam::image_write_exr,
                make_image({{"main", F::RGBA_F16, 5, 4, pattern(160, 7)}, {"mask", F::R_F32, 5, 4, pattern(80, 8)}}), 0,
                qam::image_read_exr, 0),
        written("EXR a part per layer", qam::image_write_exr,
                make_image({{"main", F::RGB_F32, 3, 2, pattern(72, 9)}, {"ids", F::R_U32, 2, 3, pattern(24, 10)}}), 4,
                qam::image_read_exr, 2),
    };
    for (const Sample& s : samples) mutate_all(s);
    EXPECT_GT(refused, 0);
}

TEST_F(Mutation_Test, ProgramFormats) {
    std::vector<Sample> samples = {
        written("QIM", qam::image_write_qim, make_image({{"main", F::RGB_F16, 3, 2, pattern(36, 11)}}), 0,
                qam::image_read_qim, 0),
        written("RAW", qam::image_write_raw, make_image({{"main", F::RG_UNORM16, 3, 2, pattern(24, 12)}}), 0,
                qam::image_read_raw, qam::raw_options_to_flags({3, 2, F::RG_UNORM16, qam::RAW_Flag::SWAP_BYTES})),
    };
    std::string fga = "2, 2, 1,\n-1, -1.5, 0,\n1, 1.5e0, 2,\n0.5, 0, 0,\r\n0, 0.5, 0\n\n1, 1, 1,\n";
    samples.push_back({"FGA", qam::fga_read, 0, std::vector<u8>(fga.begin(), fga.end()), true});
    for (const Sample& s : samples) mutate_all(s);
    EXPECT_GT(refused, 0);
}

// Headers that announce images far larger than their files, each refused without a crash.
TEST_F(Mutation_Test, HugeDimensions) {
    auto be32 = [](std::vector<u8>& b, usize at, u32 v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
    };
    auto le32 = [](std::vector<u8>& b, usize at, u32 v) {
        for (int i = 0; i < 4; i++) b[at + i] = static_cast<u8>(v >> (8 * i));
    };
    auto sample = [&](qam::Write_Proc write, F format) {
        qam::Image* image = make_image({{"main", format, 4, 4, pattern(qam::image_layer_byte_size(format, {4, 4}))}});
        Written w = write_image(write, image, 0, "huge.bin");
        EXPECT_TRUE(w.ok);
        qam::image_free(image);
        return std::vector<u8>(w.bytes.begin(), w.bytes.end());
    };

    std::vector<Sample> cases;
    for (u32 side : {0x01000000u, 0x00FFFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu, 30000u}) {
        std::vector<u8> png = sample(qam::image_write_png, F::SRGB);
        be32(png, 16, side);
        be32(png, 20, side);
        be32(png, 29, static_cast<u32>(crc32(0, png.data() + 12, 17)));
        cases.push_back({"PNG " + std::to_string(side), qam::image_read_stb, 0, png});

        std::vector<u8> bmp = sample(qam::image_write_bmp, F::SRGB);
        le32(bmp, 18, side);
        le32(bmp, 22, side);
        cases.push_back({"BMP " + std::to_string(side), qam::image_read_stb, 0, bmp});
        le32(bmp, 22, 0x80000000u);  // the most negative height
        cases.push_back({"BMP height INT_MIN " + std::to_string(side), qam::image_read_stb, 0, bmp});
    }
    std::vector<u8> tga = sample(qam::image_write_tga, F::SRGB);
    tga[12] = tga[14] = 0xFF;
    tga[13] = tga[15] = 0x7F;
    cases.push_back({"TGA 32767 x 32767", qam::image_read_stb, 0, tga});

    std::vector<u8> qim = sample(qam::image_write_qim, F::RGBA_F32);
    qim[8] = qim[10] = 0x00;
    qim[9] = qim[11] = 0x40;  // 16384 × 16384
    cases.push_back({"QIM 16384 x 16384 RGBA_F32", qam::image_read_qim, 0, qim});

    // The EXR data window in the header becomes 16384 × 16384: the file holds one chunk.
    std::vector<u8> exr = sample(qam::image_write_exr, F::RGBA_F32);
    std::string_view text(reinterpret_cast<const char*>(exr.data()), exr.size());
    usize at = text.find(std::string_view("dataWindow\0box2i\0", 17));
    ASSERT_NE(at, std::string_view::npos);
    le32(exr, at + 17 + 4 + 8, 16383);
    le32(exr, at + 17 + 4 + 12, 16383);
    cases.push_back({"EXR 16384 x 16384", qam::image_read_exr, 0, exr});

    cases.push_back({"RAW 65535 x 65535 RGBA_F32", qam::image_read_raw,
                     qam::raw_options_to_flags({65535, 65535, F::RGBA_F32, 0}), pattern(64)});
    std::string fga = "1e7, 1e7, 1e7,\n0, 0, 0,\n1, 1, 1,\n";
    cases.push_back({"FGA 1e21 cells", qam::fga_read, 0, std::vector<u8>(fga.begin(), fga.end()), true});

    for (const Sample& s : cases) {
        SCOPED_TRACE(s.what);
        int before = refused;
        run(s, s.file);
        EXPECT_EQ(refused, before + 1);
    }
}

}  // namespace
