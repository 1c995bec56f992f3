// PNG, JPG, HDR, BMP and TGA through stb: files made by ImageMagick and by the standard-library
// encoders of image_tool.py read back as the layers they hold; files the writers make open in
// ImageMagick with the pixels they were given.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>

#include "qam/format_fixture.h"
#include "support/allocation_peak.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

// A file of tests/qam/fixtures/malformed.
std::vector<u8> fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed") / name, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The segments of a JPEG after its start of image: each from its marker through its payload, a scan
// through its entropy-coded data.
struct Jpeg_Segment {
    u8 marker;
    std::vector<u8> bytes;
};
std::vector<Jpeg_Segment> jpeg_segments(const std::vector<u8>& f) {
    std::vector<Jpeg_Segment> out;
    usize i = 2;
    while (i + 1 < f.size()) {
        EXPECT_EQ(f[i], 0xFF) << i;
        const u8 marker = f[i + 1];
        usize end = marker == 0xD9 ? i + 2 : i + 2 + ((usize{f[i + 2]} << 8) | f[i + 3]);
        if (marker == 0xDA)
            while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) end++;
        out.push_back({marker, std::vector<u8>(f.begin() + static_cast<std::ptrdiff_t>(i), f.begin() + static_cast<std::ptrdiff_t>(end))});
        i = end;
    }
    return out;
}

// A JPEG's scans: the first coefficient each codes, and the high bit of its approximation (0 on a
// coefficient's first pass).
struct Jpeg_Scan {
    u8 first, high;
};
Jpeg_Scan jpeg_scan(const Jpeg_Segment& s) {
    const usize components = s.bytes[4];
    return {s.bytes[5 + 2 * components], static_cast<u8>(s.bytes[7 + 2 * components] >> 4)};
}
bool first_dc_scan(const Jpeg_Segment& s) {
    return s.marker == 0xDA && jpeg_scan(s).first == 0 && jpeg_scan(s).high == 0;
}

// The file again without the scans `drop` picks.
template <class Drop>
std::vector<u8> jpeg_without_scans(const std::vector<u8>& f, Drop drop) {
    std::vector<u8> out = {0xFF, 0xD8};
    usize dropped = 0;
    for (const Jpeg_Segment& s : jpeg_segments(f)) {
        if (s.marker == 0xDA && drop(s)) {
            dropped++;
            continue;
        }
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    EXPECT_GT(dropped, 0u);
    return out;
}

void put_segment(std::vector<u8>* f, u8 marker, const std::vector<u8>& payload) {
    const usize length = payload.size() + 2;
    f->insert(f->end(), {0xFF, marker, static_cast<u8>(length >> 8), static_cast<u8>(length)});
    f->insert(f->end(), payload.begin(), payload.end());
}

// The start of a JPEG written by hand, up to its first scan: one quantisation table, a frame header of
// side x side pixels and `components` components (ids 1, 2, ...; none subsampled), and a DC and an AC
// Huffman table of one code each, the bit 0 (a DC difference of 0; the end of a block).
std::vector<u8> flat_jpeg_start(bool progressive, u16 side, u8 components) {
    std::vector<u8> f = {0xFF, 0xD8};
    std::vector<u8> table(65, 1);  // table 0, of 8-bit entries
    table[0] = 0;
    put_segment(&f, 0xDB, table);
    std::vector<u8> frame = {8, static_cast<u8>(side >> 8), static_cast<u8>(side), static_cast<u8>(side >> 8),
                             static_cast<u8>(side), components};
    for (u8 id = 1; id <= components; id++) frame.insert(frame.end(), {id, 0x11, 0});
    put_segment(&f, progressive ? 0xC2 : 0xC0, frame);
    std::vector<u8> codes;
    for (u8 which : {0x00, 0x10}) {  // DC table 0 and AC table 0: one code of one bit, for the symbol 0
        codes.insert(codes.end(), {which, 1});
        codes.insert(codes.end(), 15, 0);
        codes.push_back(0);
    }
    put_segment(&f, 0xC4, codes);
    return f;
}

// A mid-grey JPEG of 16 x 16 pixels and three components (ids 1, 2 and 3, none subsampled: four blocks
// each), written by hand (above), so that a sequential scan codes each block of its components as 00
// and a progressive scan as 0. A scan is given by its components, its first and last coefficients and
// the high and low bits of its approximation, and how many of the restart markers between its
// intervals it keeps. With a restart interval (in MCUs: each scan has four, of one block of each of its
// components), each interval's bits are filled up to a byte and followed by a restart marker, but the
// last.
struct Flat_Scan {
    std::vector<u8> ids;
    u8 first = 0, last = 63, high = 0, low = 0;
    usize restarts_kept = SIZE_MAX;
};
std::vector<u8> flat_jpeg(bool progressive, const std::vector<Flat_Scan>& scans, u16 restart_interval = 0) {
    std::vector<u8> f = flat_jpeg_start(progressive, 16, 3);
    auto segment = [&](u8 marker, const std::vector<u8>& payload) { put_segment(&f, marker, payload); };
    if (restart_interval) segment(0xDD, {static_cast<u8>(restart_interval >> 8), static_cast<u8>(restart_interval)});
    for (const Flat_Scan& scan : scans) {
        std::vector<u8> header = {static_cast<u8>(scan.ids.size())};
        for (u8 id : scan.ids) header.insert(header.end(), {id, 0x00});
        header.insert(header.end(), {scan.first, scan.last, static_cast<u8>(scan.high << 4 | scan.low)});
        segment(0xDA, header);
        // Zero bits for the blocks of each interval, its last byte filled up with ones.
        const usize mcus = 4, interval = restart_interval ? restart_interval : mcus;
        usize restarts = 0;
        for (usize first_mcu = 0; first_mcu < mcus; first_mcu += interval) {
            const usize bits = std::min(interval, mcus - first_mcu) * scan.ids.size() * (progressive ? 1 : 2);
            f.insert(f.end(), bits / 8, 0);
            if (bits % 8) f.push_back(static_cast<u8>(0xFF >> (bits % 8)));
            if (first_mcu + interval < mcus && restarts < scan.restarts_kept)
                f.insert(f.end(), {0xFF, static_cast<u8>(0xD0 + restarts++ % 8)});
        }
    }
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

class Stb_Test : public Format_Test {
protected:
    // ImageMagick's convert from raw samples ("rgb", "rgba", "gray") to a file.
    std::string convert_raw(std::string_view kind, u32 w, u32 h, std::span<const u8> samples, std::string_view out) {
        std::string raw = host("samples.raw");
        qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        std::string path = host(out);
        // Rows top to bottom, and said so: TGA files record their row order.
        std::string cmd = "convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 " +
                          std::string(kind) + ":" + quote(raw) + " -orient TopLeft " + quote(path);
        EXPECT_EQ(run_command(cmd).status, 0) << cmd;
        return path;
    }

    // The pixels of a file as ImageMagick decodes them, as raw 8-bit samples of `kind`.
    std::vector<u8> magick_pixels(const std::string& path, std::string_view kind) {
        Command_Result r = run_command("convert " + quote(path) + " -auto-orient -depth 8 " + std::string(kind) + ":-");
        EXPECT_EQ(r.status, 0) << path;
        return std::vector<u8>(r.output.begin(), r.output.end());
    }

    std::string identify(const std::string& path, std::string_view format) {
        Command_Result r = run_command("identify -format " + quote(std::string(format)) + " " + quote(path));
        EXPECT_EQ(r.status, 0) << path;
        return r.output;
    }

    // ImageMagick's progressive JPEG of 16 x 16 pixels of `kind` ("rgb", "gray").
    std::vector<u8> magick_progressive(std::string_view kind, u32 seed) {
        const std::string raw = host("progressive.raw");
        const std::vector<u8> samples = pattern(16 * 16 * (kind == "rgb" ? 3 : 1), seed);
        qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        const std::string path = host("progressive.jpg");
        const std::string cmd = "convert -size 16x16 -depth 8 " + std::string(kind) + ":" + quote(raw) +
                                " -interlace JPEG -quality 90 " + quote(path);
        EXPECT_EQ(run_command(cmd).status, 0) << cmd;
        const std::string made = qio_test::read_host_file(path);
        return std::vector<u8>(made.begin(), made.end());
    }

    // Whether the file reads as 16 x 16 pixels of mid grey, as the hand-made flat JPEG files do.
    bool reads_mid_grey(const std::vector<u8>& file) {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        auto* image = static_cast<qam::Image*>(r.data);
        const bool grey = image && layer_bytes(image->layers[0]) == std::vector<u8>(16 * 16 * 3, 128);
        qam::image_free(image);
        return grey;
    }

    // Whether the reader refuses `file` holding at most 4 MiB of heap at once while it reads (the file's
    // bytes and the stream's one cache page of 2 MiB): nothing of the size the file declares is allocated.
    bool refused_in_little_memory(const std::vector<u8>& file) {
        u64 peak = 0;
        qam::Read_Result r;
        {
            test_support::Allocation_Peak measure;
            r = read_bytes(qam::image_read_stb, file);
            peak = measure.peak();
        }
        const bool refused = !r.ok && r.data == nullptr;
        qam::image_free(static_cast<qam::Image*>(r.data));
        return refused && (!test_support::Allocation_Peak::available() || peak < u64{4} << 20);
    }

    // The file a writer makes of one layer.
    std::vector<u8> written(qam::Write_Proc write, F format, u32 w, u32 h, const std::vector<u8>& pixels) {
        qam::Image* image = make_image({{"main", format, w, h, pixels}});
        Written out = write_image(write, image, 0, "w.bin");
        EXPECT_TRUE(out.ok);
        qam::image_free(image);
        return std::vector<u8>(out.bytes.begin(), out.bytes.end());
    }

    // The stb reader's answer for `file`, its image freed.
    qam::Read_Result read_only(const std::vector<u8>& file) {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        qam::image_free(static_cast<qam::Image*>(r.data));
        r.data = nullptr;
        return r;
    }

    qam::Image* read_path(const std::string& path, u64 flags = 0) {
        qam::Read_Result r = read_file(qam::image_read_stb, path, flags);
        return r.ok ? static_cast<qam::Image*>(r.data) : nullptr;
    }
};

TEST_F(Stb_Test, FilesFromOtherToolsReadAsTheirLayers) {
    std::vector<u8> rgb = pattern(4 * 3 * 3, 7);
    std::vector<u8> rgba = pattern(4 * 3 * 4, 8);
    std::vector<u8> grey = pattern(4 * 3, 9);
    std::vector<u8> grey_alpha = pattern(4 * 3 * 2, 10);
    // 16-bit samples, big-endian in the file and little-endian in the layer.
    auto swapped = [](std::vector<u8> samples) {
        for (usize i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
        return samples;
    };
    std::vector<u8> grey16 = pattern(4 * 3 * 2, 12);
    std::vector<u8> grey_alpha16 = pattern(4 * 3 * 4, 13);
    std::vector<u8> rgb16 = pattern(4 * 3 * 6, 11);
    std::vector<u8> rgba16 = pattern(4 * 3 * 8, 14);

    auto python_png = [&](std::string_view name, int depth, int colour, std::span<const u8> samples) {
        std::string path = host(name);
        std::string cmd = image_tool() + " png-encode " + quote(path) + " 4 3 " + std::to_string(depth) + " " +
                          std::to_string(colour) + " " + to_hex(samples);
        EXPECT_EQ(run_command(cmd).status, 0) << cmd;
        return path;
    };

    // `srgb`: the colours are sRGB-encoded (8-bit colour by its format, 16-bit colour and grey of either
    // depth by the layer's mark), also once widened to four channels for the GPU.
    struct Case {
        const char* what;
        std::string path;
        F format;
        std::vector<u8> pixels;
        bool srgb;
    };
    const std::vector<Case> cases = {
        {"RGB PNG", convert_raw("rgb", 4, 3, rgb, "rgb.png"), F::SRGB, rgb, true},
        {"RGBA PNG", convert_raw("rgba", 4, 3, rgba, "rgba.png"), F::SRGBA, rgba, true},
        {"grey PNG", python_png("grey.png", 8, 0, grey), F::R_UNORM8, grey, true},
        {"grey and alpha PNG", python_png("ga.png", 8, 4, grey_alpha), F::RG_UNORM8, grey_alpha, true},
        {"16-bit grey PNG", python_png("grey16.png", 16, 0, grey16), F::R_UNORM16, swapped(grey16), true},
        {"16-bit grey and alpha PNG", python_png("ga16.png", 16, 4, grey_alpha16), F::RG_UNORM16,
         swapped(grey_alpha16), true},
        {"16-bit RGB PNG", python_png("rgb16.png", 16, 2, rgb16), F::RGB_UNORM16, swapped(rgb16), true},
        {"16-bit RGBA PNG", python_png("rgba16.png", 16, 6, rgba16), F::RGBA_UNORM16, swapped(rgba16), true},
        {"RGB BMP", convert_raw("rgb", 4, 3, rgb, "rgb.bmp"), F::SRGB, rgb, true},
        {"RGBA BMP", convert_raw("rgba", 4, 3, rgba, "rgba.bmp"), F::SRGBA, rgba, true},
        {"RGB TGA", convert_raw("rgb", 4, 3, rgb, "rgb.tga"), F::SRGB, rgb, true},
        {"RGBA TGA", convert_raw("rgba", 4, 3, rgba, "rgba.tga"), F::SRGBA, rgba, true},
        {"grey TGA", convert_raw("gray", 4, 3, grey, "grey.tga"), F::R_UNORM8, grey, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qam::Image* image = read_path(c.path);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->name, "");
        ASSERT_EQ(image->layers.size(), 1u);
        const qam::Image_Layer* layer = image->layers[0];
        EXPECT_EQ(layer->name, "main");
        EXPECT_EQ(layer->format, c.format);
        EXPECT_EQ(layer->size, (qam::Image_Size{4, 3}));
        EXPECT_EQ(layer_bytes(layer), c.pixels);
        EXPECT_EQ(qam::image_layer_srgb_encoded(*layer), c.srgb);
        qam::image_free(image);

        image = read_path(c.path, 2);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(qam::image_layer_srgb_encoded(*image->layers[0]), c.srgb) << "read for the GPU";
        qam::image_free(image);
    }
}

TEST_F(Stb_Test, JpgReadsAsSrgbAndWithFlagTwoGetsOpaqueAlpha) {
    std::vector<u8> rgb(8 * 8 * 3);
    for (usize i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 100;
        rgb[i + 2] = 50;
    }
    std::string path = convert_raw("rgb", 8, 8, rgb, "flat.jpg");
    qam::Image* image = read_path(path);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers[0]->format, F::SRGB);
    for (usize i = 0; i < rgb.size(); i++) EXPECT_NEAR(image->layers[0]->data[i], rgb[i], 3) << i;
    qam::image_free(image);

    // A grey JPEG is its colour twin with one channel: sRGB-encoded as well.
    const std::vector<u8> grey(8 * 8, 120);
    image = read_path(convert_raw("gray", 8, 8, grey, "flat_grey.jpg"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->layers[0]->format, F::R_UNORM8);
    EXPECT_TRUE(qam::image_layer_srgb_encoded(*image->layers[0]));
    for (usize i = 0; i < grey.size(); i++) EXPECT_NEAR(image->layers[0]->data[i], grey[i], 3) << i;
    qam::image_free(image);

    image = read_path(path, 2);
    ASSERT_NE(image, nullptr);
    const qam::Image_Layer* layer = image->layers[0];
    EXPECT_EQ(layer->format, F::SRGBA);
    for (usize p = 0; p < 64; p++) {
        EXPECT_NEAR(layer->data[4 * p], 200, 3);
        EXPECT_EQ(layer->data[4 * p + 3], 255);
    }
    qam::image_free(image);
}

TEST_F(Stb_Test, RadianceFilesReadAsSingleFloats) {
    std::string path = host("a.hdr");
    std::string cmd = image_tool() + " hdr-encode " + quote(path) + " 2 1 1 0.5 0.25 2 4 8";
    ASSERT_EQ(run_command(cmd).status, 0);
    qam::Image* image = read_path(path);
    ASSERT_NE(image, nullptr);
    const qam::Image_Layer* layer = image->layers[0];
    EXPECT_EQ(layer->format, F::RGB_F32);
    EXPECT_EQ(layer_bytes(layer), bytes_of<f32>({1, 0.5f, 0.25f, 2, 4, 8}));
    EXPECT_FALSE(qam::image_layer_srgb_encoded(*layer)) << "float samples are linear";
    qam::image_free(image);
}

TEST_F(Stb_Test, LargeRadianceFilesWithFlagSixteenBecomeOctahedralMaps) {
    // A flat 4096 x 2048 RGBE file of one colour: the mantissas 128, 64, 32 and exponent 129 give 1,
    // 0.5 and 0.25.
    std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2048 +X 4096\n";
    for (int i = 0; i < 4096 * 2048; i++) file += std::string{'\x80', '\x40', '\x20', '\x81'};
    qam::Read_Result r = read_bytes(qam::image_read_stb, as_bytes(file), 16, "big.hdr");
    ASSERT_TRUE(r.ok);
    auto* image = static_cast<qam::Image*>(r.data);
    const qam::Image_Layer* layer = image->layers[0];
    EXPECT_EQ(layer->format, F::RGB_F16);
    EXPECT_EQ(layer->size, (qam::Image_Size{2048, 2048}));
    ASSERT_TRUE(layer->metadata.count("PROJECTION"));
    EXPECT_EQ(layer->metadata.at("PROJECTION"), "OCTAHEDRAL");
    // A constant image stays constant.
    EXPECT_EQ(std::vector<u8>(layer->data.begin(), layer->data.begin() + 6), halves({1, 0.5f, 0.25f}));
    qam::image_free(image);
}

TEST_F(Stb_Test, UndecodableFilesFailWithoutAnImage) {
    std::vector<u8> rgb = pattern(16 * 16 * 3, 3);
    std::string png = qio_test::read_host_file(convert_raw("rgb", 16, 16, rgb, "whole.png"));
    const std::vector<std::string> files = {
        png.substr(0, png.size() / 2),  // truncated
        "",
        "not an image at all",
        png.substr(0, 8),  // the signature alone
    };
    for (const std::string& f : files) {
        qam::Read_Result r = read_bytes(qam::image_read_stb, as_bytes(f));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.data, nullptr);
    }
}

// Files that stb_image 2.27 mishandles (a write past a Huffman table, an endless loop) or completes
// with made-up pixels (files ending early) are refused; the same files intact still read.
TEST_F(Stb_Test, DamagedFilesTheDecoderWouldMishandleAreRefused) {
    auto reads = [&](const std::vector<u8>& file) { return read_only(file).ok; };
    auto find = [](const std::vector<u8>& file, std::initializer_list<u8> what) {
        auto it = std::search(file.begin(), file.end(), what.begin(), what.end());
        EXPECT_NE(it, file.end());
        return static_cast<usize>(it - file.begin());
    };

    // A Huffman table whose 16 code counts add up to more than 256 symbols.
    std::vector<u8> jpg = written(qam::image_write_jpg, F::SRGB, 8, 8, pattern(192, 1));
    ASSERT_TRUE(reads(jpg));
    usize dht = find(jpg, {0xFF, 0xC4});
    std::vector<u8> bad = jpg;
    for (usize k = 0; k < 16; k++) bad[dht + 5 + k] = 0x20;  // 512 symbols
    EXPECT_FALSE(reads(bad));

    // A run-length Radiance scanline with a literal count of 0, and one cut short.
    std::vector<f32> values(9 * 2 * 3, 1.5f);
    std::vector<u8> hdr = written(qam::image_write_hdr, F::RGB_F32, 9, 2,
                                  std::vector<u8>(reinterpret_cast<const u8*>(values.data()),
                                                  reinterpret_cast<const u8*>(values.data() + values.size())));
    ASSERT_TRUE(reads(hdr));
    usize line = find(hdr, {0x02, 0x02, 0x00, 0x09});
    bad = hdr;
    bad[line + 4] = 0;
    EXPECT_FALSE(reads(bad));
    EXPECT_FALSE(reads(std::vector<u8>(hdr.begin(), hdr.end() - 1)));

    // Flat Radiance pixels, BMP rows and TGA pixels, plain or run-length, missing at the end.
    std::string flat_path = host("flat.hdr");
    ASSERT_EQ(run_command(image_tool() + " hdr-encode " + quote(flat_path) + " 2 1 1 2 3 4 5 6").status, 0);
    std::string flat = qio_test::read_host_file(flat_path);
    std::vector<u8> flat_bytes(flat.begin(), flat.end());
    ASSERT_TRUE(reads(flat_bytes));
    EXPECT_FALSE(reads(std::vector<u8>(flat_bytes.begin(), flat_bytes.end() - 1)));

    std::vector<u8> bmp = written(qam::image_write_bmp, F::SRGB, 3, 2, pattern(18, 2));  // rows of 9 + 3 bytes
    ASSERT_TRUE(reads(bmp));
    EXPECT_TRUE(reads(std::vector<u8>(bmp.begin(), bmp.end() - 3)));  // the last row's padding
    EXPECT_FALSE(reads(std::vector<u8>(bmp.begin(), bmp.end() - 4)));

    std::string plain = qio_test::read_host_file(convert_raw("rgb", 4, 3, pattern(36, 3), "plain.tga"));
    std::vector<u8> tga(plain.begin(), plain.end());
    ASSERT_TRUE(reads(tga));
    ASSERT_EQ(tga[2], 2);  // stored plainly
    EXPECT_FALSE(reads(std::vector<u8>(tga.begin(), tga.begin() + 18 + 35)));

    std::vector<u8> rle = written(qam::image_write_tga, F::SRGB, 200, 2, std::vector<u8>(1200, 7));
    ASSERT_TRUE(reads(rle));
    ASSERT_EQ(rle[2], 10);  // run-length
    // 400 pixels need at least four packets of four bytes.
    EXPECT_FALSE(reads(std::vector<u8>(rle.begin(), rle.begin() + 18 + 15)));
    // Literal packets: the packets stb reads are walked, one header and then its pixels; a file cut
    // inside its last packet would decode that packet's missing bytes as zeros. The same from
    // ImageMagick (a run and literal packets), whole and cut short.
    std::vector<u8> literal = written(qam::image_write_tga, F::SRGB, 150, 1, pattern(450, 4));
    ASSERT_TRUE(reads(literal));
    ASSERT_EQ(literal.size(), 18u + 1 + 128 * 3 + 1 + 22 * 3);  // two literal packets
    EXPECT_FALSE(reads(std::vector<u8>(literal.begin(), literal.end() - 1)));
    std::vector<u8> mixed_pixels = pattern(6 * 3 * 3, 5);
    for (usize i = 3; i < 5 * 3; i++) mixed_pixels[i] = mixed_pixels[i % 3];  // a run of five
    const std::string raw = host("mixed.raw"), mixed_path = host("mixed.tga");
    qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(mixed_pixels.data()), mixed_pixels.size()));
    ASSERT_EQ(run_command("convert -size 6x3 -depth 8 rgb:" + quote(raw) + " -orient TopLeft -compress RLE " + quote(mixed_path)).status, 0);
    const std::string mixed = qio_test::read_host_file(mixed_path);
    ASSERT_EQ(mixed[2], 10);
    qam::Read_Result whole = read_bytes(qam::image_read_stb, as_bytes(mixed));
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(layer_bytes(static_cast<qam::Image*>(whole.data)->layers[0]), mixed_pixels);
    qam::image_free(static_cast<qam::Image*>(whole.data));
    // Its pixels end where its footer begins (26 bytes, with the extension area's offsets before it).
    const usize footer = mixed.find("TRUEVISION-XFILE");
    const usize pixels_end = footer == std::string::npos ? mixed.size() : footer - 8;
    EXPECT_FALSE(reads(std::vector<u8>(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(pixels_end) - 1)));
}

// A side of 0 is damage in every kind the stb reader reads, refused as such (not as a kind not read):
// a PNG header, a JPEG frame, a BMP (24 bits as it is, 1 and 8 bits through the palette copy), a TGA and
// a Radiance resolution of no width or no height. stb decoded the BMP and Radiance files as good
// pictures of no pixels (F15a, F15b). The same files with their sides read.
TEST_F(Stb_Test, ASideOfZeroIsDamageInEveryKind) {
    const std::vector<u8> picture = pattern(18, 6);
    auto refused_as_damaged = [&](const std::vector<u8>& file) {
        const qam::Read_Result r = read_only(file);
        return !r.ok && !r.unsupported;
    };
    const std::vector<u8> jpg = written(qam::image_write_jpg, F::SRGB, 3, 2, picture);
    const u8 sof[] = {0xFF, 0xC0};
    const usize frame = static_cast<usize>(std::search(jpg.begin(), jpg.end(), std::begin(sof), std::end(sof)) - jpg.begin());
    ASSERT_LT(frame, jpg.size());
    struct Side {
        usize at, bytes;
    };
    struct Kind {
        std::string what;
        std::vector<u8> file;
        Side width, height;
    };
    const Kind kinds[] = {
        {"PNG", written(qam::image_write_png, F::SRGB, 3, 2, picture), {16, 4}, {20, 4}},
        {"JPEG", jpg, {frame + 7, 2}, {frame + 5, 2}},
        {"BMP of 24 bits", written(qam::image_write_bmp, F::SRGB, 3, 2, picture), {18, 4}, {22, 4}},
        {"OS/2 BMP of 1 bit", fixture("F11_bmp_os2_1bit_wellformed.bmp"), {18, 2}, {20, 2}},
        {"BMP of 8 bits", fixture("F11_bmp_win_8bit_index_past_palette.bmp"), {18, 4}, {22, 4}},
        {"TGA", written(qam::image_write_tga, F::SRGB, 3, 2, picture), {12, 2}, {14, 2}},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(read_only(k.file).ok);
        for (const Side& side : {k.width, k.height}) {
            std::vector<u8> f = k.file;
            std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(side.at), side.bytes, 0);
            EXPECT_TRUE(refused_as_damaged(f)) << "a side of 0 at byte " << side.at;
        }
    }
    const std::vector<u8> radiance = fixture("F16a_hdr_rgbe_first_line_4x3_89B.hdr");
    EXPECT_TRUE(read_only(radiance).ok);
    for (const std::string sides : {"-Y 0 +X 4", "-Y 3 +X 0"}) {
        SCOPED_TRACE(sides);
        std::string text(radiance.begin(), radiance.end());
        const usize at = text.find("-Y 3 +X 4");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, sides.size(), sides);
        EXPECT_TRUE(refused_as_damaged(std::vector<u8>(text.begin(), text.end())));
    }
    EXPECT_TRUE(refused_as_damaged(fixture("F15a_bmp_width_0_24bit_54B.bmp")));
    EXPECT_TRUE(refused_as_damaged(fixture("F15b_hdr_height_0_45B.hdr")));
}

// Files found by fuzzing (tests/qam/fixtures/malformed): a Huffman table cut at the end of the file
// (stb read the missing counts as zeros after 749 symbols and wrote past its table), TGA files that
// began with an ID length of 255 (taken for JPEG by the check) or were shorter than the header (stb
// made a 170 MB to 1.6 GB image of them), JPEG files of a few hundred bytes declaring 65286 x 8197
// pixels (3 GB of planes), a JPEG scan decoding with a Huffman table the file never defined (stb read
// its uninitialised table and failed an assertion) and a PNG whose image-data chunk declares 2 GB in a
// file of 1 KB (stb grew its buffer to that before reading), a BMP of a depth stb does not decode (it
// allocated 1.4 GB for the image before refusing the depth) and one whose header the file cuts short
// (stb read the rest as zeros and allocated 1.4 GB), Radiance files whose height is written past 2^32
// (stb keeps the low 32 bits of the number: a 54-byte file decoded as a 627 MB layer, a 58-byte one ran
// out of memory) and JPEG files whose components name a quantisation table no DQT segment defined (stb
// dequantised with memory it never set), and a PNG whose compressed data uses distance code 30 or 31,
// which deflate does not define (stb took it for a distance of 0 and copied output bytes it had not
// written yet; the program's copy of stb_image.h refuses it). With them, JPEG files made from good ones
// by dropping scans, which leaves a component whose blocks nothing sets (stb decoded its plane as the
// heap left it). Each is refused before stb allocates anything of the size it declares; files of the
// same shapes that hold what they declare still read.
TEST_F(Stb_Test, FuzzedFilesAreRefusedBeforeTheDecoderAllocates) {
    // A fixture with one run of its bytes replaced.
    auto fixture_with = [&](const std::string& name, std::string_view from, std::string_view to) {
        std::vector<u8> bytes = fixture(name);
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        EXPECT_NE(at, bytes.end()) << from;
        if (at == bytes.end()) return bytes;
        at = bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
        bytes.insert(at, to.begin(), to.end());
        return bytes;
    };
    // The declared 65286 x 8197 brought within the size limit: 16384 x 16384 needs 12 MiB of blocks'
    // bits at the least, and 183 bytes follow the frame header.
    std::vector<u8> within = fixture("F6_jpg_progressive_65286x8197_329B.jpg");
    const u8 sof[] = {0xFF, 0xC2};
    auto at = std::search(within.begin(), within.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(at, within.end());
    at[5] = 0x40, at[6] = 0x00, at[7] = 0x40, at[8] = 0x00;

    // A PNG and a JPEG the writers made, and the same files damaged: the PNG's header declaring
    // 16000 x 16000 pixels for its few bytes of image data (stb takes no notice of the CRC), the JPEG's
    // scan naming AC table 3, which the file does not define.
    auto written = [&](qam::Write_Proc write, F format, u64 flags) {
        qam::Image* image = make_image({{"main", format, 8, 8, pattern(usize{8} * 8 * qam::bytes_per_pixel(format), 5)}});
        Written out = write_image(write, image, flags, "made.bin");
        EXPECT_TRUE(out.ok);
        qam::image_free(image);
        return std::vector<u8>(out.bytes.begin(), out.bytes.end());
    };
    const std::vector<u8> made_png = written(qam::image_write_png, F::SRGBA, 0);
    std::vector<u8> png_wide = made_png;
    for (usize side : {16u, 20u}) png_wide[side] = 0, png_wide[side + 1] = 0, png_wide[side + 2] = 0x3E, png_wide[side + 3] = 0x80;
    const std::vector<u8> made_jpg = written(qam::image_write_jpg, F::SRGB, 90);
    std::vector<u8> jpg_undefined = made_jpg;
    const u8 sos[] = {0xFF, 0xDA};
    auto scan = std::search(jpg_undefined.begin(), jpg_undefined.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(scan, jpg_undefined.end());
    scan[6] = 0x03;  // the first component's tables: DC 0, AC 3

    // A run-length Radiance file of 9 x 2 the writer made, its sides written again as text: stb reads
    // each with strtol and keeps it in an int, so a side written as 2^32 + 2 is decoded as 2, from a
    // file that holds the pixels of 2.
    std::vector<f32> radiance(9 * 2 * 3, 0.75f);
    qam::Image* hdr_image = make_image({{"main", F::RGB_F32, 9, 2,
                                         std::vector<u8>(reinterpret_cast<const u8*>(radiance.data()),
                                                         reinterpret_cast<const u8*>(radiance.data() + radiance.size()))}});
    Written hdr_out = write_image(qam::image_write_hdr, hdr_image, 0, "made.hdr");
    ASSERT_TRUE(hdr_out.ok);
    qam::image_free(hdr_image);
    auto hdr_sides = [&](const std::string& height, const std::string& width) {
        std::string text(hdr_out.bytes.begin(), hdr_out.bytes.end());
        const std::string line = "-Y 2 +X 9\n";
        const usize at = text.find(line);
        EXPECT_NE(at, std::string::npos);
        text.replace(at, line.size(), "-Y " + height + " +X " + width + "\n");
        return std::vector<u8>(text.begin(), text.end());
    };

    // The 74-byte JPEG of 16 x 8 that names quantisation table 0 and defines none, with table 0 defined
    // between its frame header and its scan (where a DQT segment may legally stand). Its DC table's one
    // code is category 15 and its scan's two blocks add 32767 each: the second takes the predictor past
    // a coefficient's 16 bits, so the second block's difference becomes -32767 (15 bits of 0).
    const std::vector<u8> no_quant = fixture("F10_jpg_no_quant_table_74B.jpg");
    ASSERT_EQ(no_quant[3], 0xC0);  // the frame header follows the start of image
    std::vector<u8> with_quant(no_quant.begin(), no_quant.begin() + 15);  // through the frame header
    const u8 dqt[] = {0xFF, 0xDB, 0x00, 0x43, 0x00};
    with_quant.insert(with_quant.end(), std::begin(dqt), std::end(dqt));
    with_quant.insert(with_quant.end(), 64, 1);
    with_quant.insert(with_quant.end(), no_quant.begin() + 15, no_quant.end());
    const u8 both_added[] = {0x7F, 0xFF, 0x00, 0x3F, 0xFF, 0x00, 0xBF, 0xFF, 0xD9};
    const auto scan_data = std::search(with_quant.begin(), with_quant.end(), std::begin(both_added), std::end(both_added));
    ASSERT_EQ(scan_data + std::size(both_added), with_quant.end());
    with_quant.erase(scan_data, with_quant.end());
    with_quant.insert(with_quant.end(), {0x7F, 0xFF, 0x00, 0x00, 0x00, 0x3F, 0xFF, 0xD9});

    // An 8-bit BMP of 2 x 1 with its palette of two colours, and the same file with a data offset 4
    // bytes inside its header: stb counts the palette from the offset (-1 entries), reads none, starts
    // the pixels after the header and looks them up in a palette it never set. An OS/2 BMP of 16 x 1
    // at 1 bit with a palette of two entries, as the format lays it out, which stb counts from 38 bytes,
    // not 26 (-2 entries), reads: it is decoded from a copy with a Windows header.
    auto bmp = [](u32 header, u32 offset, u32 width, u16 bits, std::vector<u8> palette, std::vector<u8> pixels) {
        std::vector<u8> f = {'B', 'M'};
        auto le = [&](u32 v, int bytes) {
            for (int k = 0; k < bytes; k++) f.push_back(static_cast<u8>(v >> (8 * k)));
        };
        le(offset + static_cast<u32>(pixels.size()), 4), le(0, 4), le(offset, 4), le(header, 4);
        if (header == 12) {
            le(width, 2), le(1, 2), le(1, 2), le(bits, 2);
        } else {
            le(width, 4), le(1, 4), le(1, 2), le(bits, 2);
            for (int k = 0; k < 6; k++) le(0, 4);  // no compression, sizes, resolutions and colour counts
        }
        f.insert(f.end(), palette.begin(), palette.end());
        f.resize(std::max<usize>(f.size(), offset));
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    };
    const std::vector<u8> bmp_palette = bmp(40, 62, 2, 8, {0, 0, 255, 0, 0, 255, 0, 0}, {1, 0, 0, 0});
    const std::vector<u8> bmp_offset_in_header = bmp(40, 50, 2, 8, {}, {1, 0, 0, 0});
    const std::vector<u8> bmp_os2 = bmp(12, 32, 16, 1, {0, 0, 0, 255, 255, 255}, {0xF0, 0x0F, 0, 0});

    // JPEG files with a component no scan sets: stb allocates the planes (and a progressive file's
    // coefficients) without clearing them, a sequential scan sets every block of its components, and in
    // a progressive file only a first pass over DC coefficients clears a block (the AC scans write the
    // coefficients they code, a DC refinement adds a bit). Hand-made mid-grey files of three components
    // missing scans, the writer's file without its scan, and ImageMagick's progressive files without
    // their first DC scan: stb decoded each as a good image of what its heap held.
    const Flat_Scan all_ac[] = {{{1}, 1, 63}, {{2}, 1, 63}, {{3}, 1, 63}};
    const std::vector<u8> sequential_y_only = flat_jpeg(false, {{{1}}});
    const std::vector<u8> sequential_no_cb = flat_jpeg(false, {{{1}}, {{3}}});
    const std::vector<u8> progressive_dc_y_only = flat_jpeg(true, {{{1}, 0, 0}, all_ac[0], all_ac[1], all_ac[2]});
    const std::vector<u8> progressive_dc_refined_only = flat_jpeg(true, {{{1, 2, 3}, 0, 0, 1}, all_ac[0], all_ac[1], all_ac[2]});
    const std::vector<u8> progressive_rgb = magick_progressive("rgb", 33);
    const std::vector<u8> progressive_grey = magick_progressive("gray", 34);

    struct Case {
        std::string what;
        std::vector<u8> file;
    };
    const std::vector<Case> refused = {
        {"BMP of depth 0 declaring 1024 x 458755", fixture("bmp_depth_0_1GB.bmp")},
        {"BMP of 29 bytes declaring 29 x 16646314", fixture("bmp_header_cut_short_29B.bmp")},
        {"PNG image data declaring 2 GB", fixture("png_idat_longer_than_file.png")},
        {"PNG declaring more pixels than its data inflates to", png_wide},
        {"PNG of 16777216 x 15 in 173 bytes", fixture("png_width_2_24.png")},
        {"PNG whose compressed data uses a distance code deflate does not define",
         fixture("png_deflate_invalid_distance_code_84B.png")},
        {"JPEG scan with a Huffman table never defined", fixture("jpg_scan_with_undefined_huffman_table.jpg")},
        {"JPEG scan naming AC table 3", jpg_undefined},
        {"Huffman table cut at the end", fixture("F4_jpg_dht_cut_at_eof_45B.jpg")},
        {"TGA with a 255-byte ID, 17 bytes", fixture("F5a_tga_idlen_FF_17B_oom.tga")},
        {"TGA with a 255-byte ID, 21 bytes", fixture("F5a_tga_idlen_FF_21B.tga")},
        {"TGA shorter than its header", fixture("F5b_tga_short_header_17B.tga")},
        {"baseline JPEG of 65286 x 1280", fixture("F6_jpg_baseline_429B.jpg")},
        {"progressive JPEG of 8199 x 65274", fixture("F6_jpg_progressive_478B.jpg")},
        {"progressive JPEG of 65286 x 8197", fixture("F6_jpg_progressive_65286x8197_329B.jpg")},
        {"progressive JPEG of 16384 x 16384 in 329 bytes", within},
        {"Radiance of 9 x 4299324564 in 54 bytes", fixture("F9_hdr_height_past_2p32_627MB_54B.hdr")},
        {"Radiance of 32767 x 4294972296 in 58 bytes", fixture("F9_hdr_height_past_2p32_oom_58B.hdr")},
        {"Radiance of 9 x 4357268 in 54 bytes", fixture_with("F9_hdr_height_past_2p32_627MB_54B.hdr", "4299324564", "4357268")},
        {"Radiance height 2^32 + 2 over the pixels of 2", hdr_sides("4294967298", "9")},
        {"Radiance width 2^32 + 9 over the pixels of 9", hdr_sides("2", "4294967305")},
        {"Radiance height -(2^32 - 2) over the pixels of 2", hdr_sides("-4294967294", "9")},
        {"JPEG of 16 x 8 without quantisation tables", no_quant},
        {"JPEG of 225 x 137 without quantisation tables", fixture("F10_jpg_no_quant_table_451B.jpg")},
        {"BMP whose data offset leaves its palette -1 entries", bmp_offset_in_header},
        {"sequential JPEG whose chroma no scan sets", sequential_y_only},
        {"sequential JPEG whose Cb no scan sets", sequential_no_cb},
        {"the writer's JPEG without its scan", jpeg_without_scans(made_jpg, [](const Jpeg_Segment&) { return true; })},
        {"progressive JPEG whose chroma has no DC scan", progressive_dc_y_only},
        {"progressive JPEG whose DC scan is a refinement", progressive_dc_refined_only},
        {"ImageMagick's progressive JPEG without its first DC scan", jpeg_without_scans(progressive_rgb, first_dc_scan)},
        {"ImageMagick's progressive grey JPEG without its first DC scan", jpeg_without_scans(progressive_grey, first_dc_scan)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(refused_in_little_memory(c.file));
    }

    // What the same shapes read when they hold their pixels.
    auto reads = [&](const std::vector<u8>& file, u32 w, u32 h) {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        auto* image = static_cast<qam::Image*>(r.data);
        if (image) { EXPECT_EQ(image->layers[0]->size, (qam::Image_Size{w, h})); }
        qam::image_free(image);
        return r.ok;
    };
    // A grey TGA of 2 x 2 whose ID is 255 bytes long: its first byte is 0xFF, and it is no JPEG.
    std::vector<u8> tga = {0xFF, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0};
    tga.insert(tga.end(), 255, 'i');
    tga.insert(tga.end(), {10, 20, 30, 40});
    EXPECT_TRUE(reads(tga, 2, 2));
    tga.pop_back();
    EXPECT_FALSE(reads(tga, 2, 2));
    // JPEG files as wide as the limit, and one pixel wider.
    auto jpg = [&](u32 w) {
        qam::Image* image = make_image({{"main", F::R_UNORM8, w, 8, pattern(usize{w} * 8, w)}});
        Written out = write_image(qam::image_write_jpg, image, 90, "wide.jpg");
        EXPECT_TRUE(out.ok);
        qam::image_free(image);
        return std::vector<u8>(out.bytes.begin(), out.bytes.end());
    };
    EXPECT_TRUE(reads(jpg(16384), 16384, 8));
    EXPECT_FALSE(reads(jpg(16385), 16385, 8));
    EXPECT_TRUE(reads(made_png, 8, 8));
    EXPECT_TRUE(reads(made_jpg, 8, 8));
    EXPECT_TRUE(reads(hdr_sides("2", "9"), 9, 2));
    EXPECT_TRUE(reads(hdr_sides("00000000002", "000000000009"), 9, 2));  // the same numbers, written long
    EXPECT_TRUE(reads(with_quant, 16, 8));
    EXPECT_TRUE(reads(bmp_palette, 2, 1));
    EXPECT_TRUE(reads(bmp_os2, 16, 1));
    // Every component set: in scans of one, two or three components, or in a progressive file by a first
    // DC scan of its own or shared, with or without AC scans and a refinement. ImageMagick reads these
    // hand-made files as mid grey too. stb also takes the scans in an order the format does not allow
    // (DC after AC: the DC scan clears what the AC scans set), and reads that file as mid grey.
    // ImageMagick's progressive files, and the same without their refinements or their AC scans.
    const std::vector<std::vector<u8>> all_set = {
        flat_jpeg(false, {{{1}}, {{2}}, {{3}}}),
        flat_jpeg(false, {{{1, 2, 3}}}),
        flat_jpeg(false, {{{1}}, {{2, 3}}}),
        flat_jpeg(true, {{{1, 2, 3}, 0, 0}}),
        flat_jpeg(true, {{{1, 2, 3}, 0, 0, 0, 1}, all_ac[0], all_ac[1], all_ac[2], {{1, 2, 3}, 0, 0, 1, 0}}),
        flat_jpeg(true, {{{1}, 0, 0}, {{2}, 0, 0}, all_ac[0], {{3}, 0, 0}, all_ac[1], all_ac[2]}),
    };
    for (usize k = 0; k < all_set.size(); k++) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(reads_mid_grey(all_set[k]));
        const std::string path = host("mid_grey.jpg");
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(all_set[k].data()), all_set[k].size()));
        EXPECT_EQ(magick_pixels(path, "rgb"), std::vector<u8>(16 * 16 * 3, 128));
    }
    EXPECT_TRUE(reads_mid_grey(flat_jpeg(true, {all_ac[0], all_ac[1], all_ac[2], {{1, 2, 3}, 0, 0}})));
    EXPECT_TRUE(reads(progressive_rgb, 16, 16));
    EXPECT_TRUE(reads(progressive_grey, 16, 16));
    EXPECT_TRUE(reads(jpeg_without_scans(progressive_rgb, [](const Jpeg_Segment& s) { return jpeg_scan(s).high != 0; }), 16, 16));
    EXPECT_TRUE(reads(jpeg_without_scans(progressive_rgb, [](const Jpeg_Segment& s) { return jpeg_scan(s).first != 0; }), 16, 16));

    // A marker inside a code of the entropy-coded data: stb takes more bits than it holds and shifts in
    // zeros by 32 bits and more; the read ends (with whatever stb makes of the damaged file) without
    // stopping the program.
    const std::vector<u8> marker_inside = fixture("jpg_marker_inside_a_code.jpg");
    qam::Read_Result r = read_bytes(qam::image_read_stb, marker_inside);
    if (r.ok) { EXPECT_EQ(static_cast<qam::Image*>(r.data)->layers.size(), 1u); }
    qam::image_free(static_cast<qam::Image*>(r.data));
}

// A frame's data runs from its header to the next frame header, or to the end of the picture: stb
// allocates the first frame's planes (and a progressive frame's coefficients) and decodes every scan
// behind it, and refuses the file only when it meets a second frame header, one it would read or not.
// A frame of 4096 x 4096 (one component baseline, three progressive; 32 KiB of its blocks' bits at the
// least) with one or 32 scans of a byte each, followed by a frame header stb refuses or by a whole
// 8 x 8 frame whose scan brings 40,000 bytes (enough for the first frame, were the bytes after the
// second header counted), with and without the end, is refused before stb allocates its planes; so are
// the fuzzed files of these shapes (F14a-d), and the first frame alone with its end where the second
// header stood. A frame that fits its data, followed by a second frame header, is refused too, by stb
// at that header, with no more than its own small planes allocated.
TEST_F(Stb_Test, EveryFrameMustFitItsDataUpToTheNextFrameHeader) {
    const std::vector<u8> refused_header = {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00};  // no components
    std::vector<u8> valid_frame = {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,
                                   0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    valid_frame.insert(valid_frame.end(), 40000, 0);
    const std::vector<u8> end = {0xFF, 0xD9};
    auto joined = [](std::vector<u8> a, const std::vector<u8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto large_frame = [&](bool progressive, usize scans) {
        std::vector<u8> f = flat_jpeg_start(progressive, 4096, progressive ? 3 : 1);
        for (usize k = 0; k < scans; k++) {
            // Every coefficient of the one component, or a first pass over the DC coefficients of all three.
            if (progressive) put_segment(&f, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0});
            else put_segment(&f, 0xDA, {1, 1, 0x00, 0, 63, 0});
            f.push_back(0);
        }
        return f;
    };
    std::vector<u8> fitting = flat_jpeg(false, {{{1, 2, 3}}});
    fitting.resize(fitting.size() - 2);  // without its end
    ASSERT_TRUE(reads_mid_grey(joined(fitting, end)));

    struct Case {
        std::string what;
        std::vector<u8> file;
    };
    std::vector<Case> cases;
    for (bool progressive : {false, true}) {
        for (usize scans : {1, 32}) {
            const std::string frame = std::string(progressive ? "progressive" : "baseline") + ", " +
                                      std::to_string(scans) + (scans == 1 ? " scan" : " scans");
            const std::vector<u8> first = large_frame(progressive, scans);
            cases.push_back({frame + ", the end", joined(first, end)});
            for (bool valid : {false, true}) {
                const std::vector<u8> second = joined(first, valid ? valid_frame : refused_header);
                const std::string then = frame + (valid ? ", a valid frame" : ", a frame header stb refuses");
                cases.push_back({then, second});
                cases.push_back({then + ", the end", joined(second, end)});
            }
        }
    }
    for (const char* name : {"F14a_jpg_second_frame_header_fuzzed_timeout_683B.jpg",
                             "F14b_jpg_second_frame_header_progressive_1.6GB_155B.jpg",
                             "F14c_jpg_second_frame_header_32_scans_11s_486B.jpg",
                             "F14d_jpg_second_valid_8x8_frame_then_end_161B.jpg"})
        cases.push_back({name, fixture(name)});
    cases.push_back({"16 x 16 that fits, a frame header stb refuses", joined(joined(fitting, refused_header), end)});
    cases.push_back({"16 x 16 that fits, a valid frame", joined(joined(fitting, valid_frame), end)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(refused_in_little_memory(c.file));
    }
}

// A JPEG's quantisation tables are needed where stb uses them, and refused only when missing there:
// a sequential scan dequantises each block as it decodes it, with the tables defined before the scan;
// a progressive image dequantises every component of its frame once, at the end of the image. So a
// DQT segment may follow the frame header in both, and the scans too in a progressive file.
TEST_F(Stb_Test, QuantisationTablesMustBeDefinedWhereTheDecoderUsesThem) {
    // The file again with its DQT segments taken out and put back before the segment `before` names
    // (none: left out).
    auto with_tables_before = [&](const std::vector<u8>& f, int before) {
        std::vector<Jpeg_Segment> all = jpeg_segments(f);
        std::vector<u8> tables;
        for (const Jpeg_Segment& s : all)
            if (s.marker == 0xDB) tables.insert(tables.end(), s.bytes.begin(), s.bytes.end());
        EXPECT_FALSE(tables.empty());
        std::vector<u8> out = {0xFF, 0xD8};
        for (const Jpeg_Segment& s : all) {
            if (s.marker == 0xDB) continue;
            if (s.marker == before) out.insert(out.end(), tables.begin(), tables.end()), before = -1;
            out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        }
        return out;
    };
    auto read_pixels = [&](const std::vector<u8>& file) -> std::optional<std::vector<u8>> {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        if (!r.ok) return std::nullopt;
        auto* image = static_cast<qam::Image*>(r.data);
        std::vector<u8> pixels = layer_bytes(image->layers[0]);
        qam::image_free(image);
        return pixels;
    };

    // Sequential: the writer's 16 x 16 RGB file (tables 0 and 1, one interleaved scan).
    qam::Image* image = make_image({{"main", F::SRGB, 16, 16, pattern(16 * 16 * 3, 31)}});
    Written out = write_image(qam::image_write_jpg, image, 90, "sequential.jpg");
    qam::image_free(image);
    ASSERT_TRUE(out.ok);
    const std::vector<u8> sequential(out.bytes.begin(), out.bytes.end());
    const std::optional<std::vector<u8>> sequential_pixels = read_pixels(sequential);
    ASSERT_TRUE(sequential_pixels);
    EXPECT_EQ(read_pixels(with_tables_before(sequential, 0xC4)), sequential_pixels);  // after the frame
    EXPECT_EQ(read_pixels(with_tables_before(sequential, 0xDA)), sequential_pixels);  // just before the scan
    EXPECT_FALSE(read_pixels(with_tables_before(sequential, 0xD9)));  // after the scan
    EXPECT_FALSE(read_pixels(with_tables_before(sequential, -1)));
    // The chroma components naming table 2, which no segment defines.
    std::vector<u8> table_2 = sequential;
    const u8 sof[] = {0xFF, 0xC0};
    auto frame = std::search(table_2.begin(), table_2.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(frame, table_2.end());
    ASSERT_EQ(frame[9], 3);
    frame[15] = 2, frame[18] = 2;
    EXPECT_FALSE(read_pixels(table_2));

    // Progressive: ImageMagick's file of the same size, several scans, two tables.
    const std::string raw = host("progressive.rgb");
    const std::vector<u8> samples = pattern(16 * 16 * 3, 32);
    qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
    const std::string path = host("progressive.jpg");
    const std::string cmd = "convert -size 16x16 -depth 8 rgb:" + quote(raw) + " -interlace JPEG -quality 90 " + quote(path);
    ASSERT_EQ(run_command(cmd).status, 0) << cmd;
    const std::string made = qio_test::read_host_file(path);
    const std::vector<u8> progressive(made.begin(), made.end());
    std::vector<Jpeg_Segment> parts = jpeg_segments(progressive);
    ASSERT_TRUE(std::any_of(parts.begin(), parts.end(), [](const Jpeg_Segment& s) { return s.marker == 0xC2; }));
    ASSERT_GT(std::count_if(parts.begin(), parts.end(), [](const Jpeg_Segment& s) { return s.marker == 0xDA; }), 1);
    const std::optional<std::vector<u8>> progressive_pixels = read_pixels(progressive);
    ASSERT_TRUE(progressive_pixels);
    EXPECT_EQ(read_pixels(with_tables_before(progressive, 0xDA)), progressive_pixels);  // after the frame
    EXPECT_EQ(read_pixels(with_tables_before(progressive, 0xD9)), progressive_pixels);  // after every scan
    EXPECT_FALSE(read_pixels(with_tables_before(progressive, -1)));
    // Tables after the end of the image are not read.
    std::vector<u8> after_end = with_tables_before(progressive, -1);
    const std::vector<u8> tables_again = with_tables_before(progressive, 0xD9);
    const usize kept = after_end.size() - 2;  // without the end of image
    after_end.insert(after_end.end(), tables_again.begin() + static_cast<std::ptrdiff_t>(kept), tables_again.end() - 2);
    EXPECT_FALSE(read_pixels(after_end));
}

TEST_F(Stb_Test, EightBitWritersOpenInImageMagickWithTheirPixels) {
    std::vector<u8> rgb = pattern(5 * 3 * 3, 21);
    std::vector<u8> rgba = pattern(5 * 3 * 4, 22);
    struct Case {
        const char* what;
        qam::Write_Proc write;
        const char* name;
        F format;
        std::vector<u8> pixels;
        const char* kind;
        const char* magick;
    };
    const std::vector<Case> cases = {
        {"BMP of SRGB", qam::image_write_bmp, "a.bmp", F::SRGB, rgb, "rgb", "BMP3"},
        {"BMP of RGBA_UNORM8", qam::image_write_bmp, "b.bmp", F::RGBA_UNORM8, rgba, "rgba", "BMP"},
        {"TGA of SRGB", qam::image_write_tga, "a.tga", F::SRGB, rgb, "rgb", "TGA"},
        {"TGA of SRGBA", qam::image_write_tga, "b.tga", F::SRGBA, rgba, "rgba", "TGA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qam::Image* image = make_image({{"main", c.format, 5, 3, c.pixels}});
        Written w = write_image(c.write, image, 0, c.name);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(identify(w.path, "%m %w %h"), std::string(c.magick) + " 5 3");
        EXPECT_EQ(magick_pixels(w.path, c.kind), c.pixels);
        // And through our own reader.
        qam::Image* back = read_path(w.path);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(layer_bytes(back->layers[0]), c.pixels);
        qam::image_free(back);
        qam::image_free(image);
    }
}

TEST_F(Stb_Test, FloatLayersAreWrittenThroughTheEightBitConversion) {
    // Half floats 0, 0.5, 1 and 2 in the red channel of an RGBA_F16 layer.
    qam::Image* image = make_image({{"main", F::RGBA_F16, 4, 1,
                                     halves({0, 0, 0, 1, 0.5f, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1})}});
    Written w = write_image(qam::image_write_bmp, image, 0, "f16.bmp");
    ASSERT_TRUE(w.ok);
    std::vector<u8> pixels = magick_pixels(w.path, "rgba");
    ASSERT_EQ(pixels.size(), 16u);
    auto expected = [](f32 v) {
        // 1/2.4 power in half precision, scaled to 255 in half precision, cut to an integer.
        f32 p = core::f16_to_f32(core::f32_to_f16_ties_away(std::pow(v, 0.416748046875f)));
        if (!(p < 1.0f)) p = 1.0f;
        return static_cast<u8>(core::f16_to_f32(core::f32_to_f16_ties_away(p * 255.0f)));
    };
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[4], expected(0.5f));
    EXPECT_EQ(pixels[4], 191);
    EXPECT_EQ(pixels[8], 255);
    EXPECT_EQ(pixels[12], 255);
    EXPECT_EQ(pixels[3], 255);
    qam::image_free(image);
}

TEST_F(Stb_Test, LayersTheEncodersCannotTakeWriteNothing) {
    struct Case {
        const char* what;
        qam::Write_Proc write;
        F format;
    };
    const std::vector<Case> cases = {
        {"RGB_UNORM16 as BMP", qam::image_write_bmp, F::RGB_UNORM16},
        {"RGB_UNORM16 as JPG", qam::image_write_jpg, F::RGB_UNORM16},
        {"RGB_UNORM16 as TGA", qam::image_write_tga, F::RGB_UNORM16},
        {"R_U32 as TGA", qam::image_write_tga, F::R_U32},
        {"SRGBA as HDR", qam::image_write_hdr, F::SRGBA},
        {"R_UNORM16 as HDR", qam::image_write_hdr, F::R_UNORM16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qam::Image* image = make_image({{"main", c.format, 2, 2, {}}});
        Written w = write_image(c.write, image);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.bytes, "");
        qam::image_free(image);
    }
    // An image without a layer is refused by every writer.
    qam::Image* empty = qam::image_new("");
    for (qam::Write_Proc write : {qam::image_write_bmp, qam::image_write_jpg, qam::image_write_tga, qam::image_write_hdr}) {
        EXPECT_FALSE(write_image(write, empty).ok);
    }
    qam::image_free(empty);
}

TEST_F(Stb_Test, HdrWidensHalfFloats) {
    qam::Image* image = make_image({{"main", F::RGB_F16, 2, 1, halves({1, 0.5f, 0.25f, 2, 4, 8})}});
    Written w = write_image(qam::image_write_hdr, image, 0, "a.hdr");
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(identify(w.path, "%m %w %h"), "HDR 2 1");
    qam::Image* back = read_path(w.path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(layer_bytes(back->layers[0]), bytes_of<f32>({1, 0.5f, 0.25f, 2, 4, 8}));
    qam::image_free(back);
    qam::image_free(image);
}

TEST_F(Stb_Test, JpgQualityIsTheFlagsWordLimitedTo75To100) {
    std::vector<u8> rgb = pattern(16 * 16 * 3, 5);
    struct Case {
        u64 flags;
        const char* quality;
    };
    for (Case c : {Case{0, "75"}, Case{50, "75"}, Case{90, "90"}, Case{150, "100"}, Case{~u64{0}, "100"}}) {
        SCOPED_TRACE(c.flags);
        qam::Image* image = make_image({{"main", F::SRGB, 16, 16, rgb}});
        Written w = write_image(qam::image_write_jpg, image, c.flags, "q.jpg");
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(identify(w.path, "%m %w %h %Q"), std::string("JPEG 16 16 ") + c.quality);
        qam::image_free(image);
    }
}

TEST_F(Stb_Test, ADestinationThatStopsAcceptingBytesFailsTheWrite) {
    for (qam::Write_Proc write : {qam::image_write_bmp, qam::image_write_jpg, qam::image_write_tga, qam::image_write_hdr}) {
        qam::Image* image = make_image({{"main", F::RGB_F32, 16, 16, {}}});
        Written w = write_limited(write, image, 0, 20);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.bytes.size(), 20u);
        qam::image_free(image);
    }
}

}  // namespace

// With a restart interval stb ends a scan at the end of an interval whose data no restart marker
// follows, and the scan's remaining blocks keep what the heap held: a scan must hold a restart marker
// for each interval but the last. Hand-made mid-grey files of 16 x 16 (four MCUs a scan), which
// ImageMagick reads as mid grey when whole.
TEST_F(Stb_Test, AScanIsDecodedToItsEndOnlyWithARestartMarkerForEachInterval) {
    auto refused = [&](const std::vector<u8>& file) {
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        qam::image_free(static_cast<qam::Image*>(r.data));
        return !r.ok;
    };
    auto kept = [](Flat_Scan scan, usize restarts) {
        scan.restarts_kept = restarts;
        return scan;
    };
    const Flat_Scan y{{1}}, cb{{2}}, cr{{3}}, all{{1, 2, 3}};
    const Flat_Scan dc{{1, 2, 3}, 0, 0}, ac_y{{1}, 1, 63}, ac_cb{{2}, 1, 63}, ac_cr{{3}, 1, 63};
    struct Case {
        std::string what;
        std::vector<u8> file;
        bool whole;  // every scan has its restart markers
    };
    const Case cases[] = {
        {"interleaved, an interval of 1, three markers", flat_jpeg(false, {all}, 1), true},
        {"interleaved, an interval of 2, one marker", flat_jpeg(false, {all}, 2), true},
        {"interleaved, an interval of 3, one marker", flat_jpeg(false, {all}, 3), true},
        {"interleaved, an interval of 4, no marker", flat_jpeg(false, {all}, 4), true},
        {"a scan a component, an interval of 1", flat_jpeg(false, {y, cb, cr}, 1), true},
        {"progressive, an interval of 1 in every scan", flat_jpeg(true, {dc, ac_y, ac_cb, ac_cr}, 1), true},
        {"interleaved, an interval of 1, the last marker left out", flat_jpeg(false, {kept(all, 2)}, 1), false},
        {"interleaved, an interval of 1, no marker", flat_jpeg(false, {kept(all, 0)}, 1), false},
        {"interleaved, an interval of 3, no marker", flat_jpeg(false, {kept(all, 0)}, 3), false},
        {"a scan a component, Cb's last marker left out", flat_jpeg(false, {y, kept(cb, 2), cr}, 1), false},
        {"progressive, the DC scan's last marker left out", flat_jpeg(true, {kept(dc, 2), ac_y, ac_cb, ac_cr}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.whole) {
            EXPECT_TRUE(reads_mid_grey(c.file));
            const std::string path = host("restarts.jpg");
            qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(c.file.data()), c.file.size()));
            EXPECT_EQ(magick_pixels(path, "rgb"), std::vector<u8>(16 * 16 * 3, 128));
        } else {
            EXPECT_TRUE(refused(c.file));
        }
    }
    // An AC scan that stb ends early leaves the coefficients it did not reach as the DC scan cleared
    // them: the image is decoded, mid grey.
    EXPECT_TRUE(reads_mid_grey(flat_jpeg(true, {dc, kept(ac_y, 0), ac_cb, ac_cr}, 1)));
    // A progressive interval whose data is missing (its restart markers kept) ends at the marker: the
    // rest of that interval is skipped and the next one decoded. ImageMagick reads it as mid grey too.
    std::vector<u8> short_interval = flat_jpeg(true, {dc, ac_y, ac_cb, ac_cr}, 1);
    const u8 scan_marker[] = {0xFF, 0xDA}, first_restart[] = {0xFF, 0xD0};
    auto at = std::search(short_interval.begin(), short_interval.end(), std::begin(scan_marker), std::end(scan_marker));
    ASSERT_NE(at, short_interval.end());
    at = std::search(at + 2, short_interval.end(), std::begin(scan_marker), std::end(scan_marker));  // Y's AC scan
    ASSERT_NE(at, short_interval.end());
    at = std::search(at, short_interval.end(), std::begin(first_restart), std::end(first_restart));
    ASSERT_NE(at, short_interval.end());
    ASSERT_EQ(at[2], 0x7F);  // the second interval's one bit (an end of band) and its fill
    short_interval.erase(at + 2);
    EXPECT_TRUE(reads_mid_grey(short_interval));
    const std::string path = host("short_interval.jpg");
    qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(short_interval.data()), short_interval.size()));
    EXPECT_EQ(magick_pixels(path, "rgb"), std::vector<u8>(16 * 16 * 3, 128));
}

namespace {

// A JPEG frame of many scans with little or no data, written by hand: one quantisation table of 1s, the
// frame header (side x side, 1 or 3 components, none subsampled), a DC and an AC Huffman table of one of
// three kinds, the scans, and comment segments that bring the frame's bytes up to the bit a block the
// check asks for. Each scan is given by its components, its first and last coefficients, the high and
// low bits of its approximation and its entropy-coded data.
enum class Jpeg_Tables {
    STANDARD,  // the format's example tables: zero bits read as a DC difference of 0 and an AC coefficient of -1
    END_OF_BLOCK,  // one code each, the bit 0: a DC difference of 0; the end of a block
    END_OF_BAND_RUN,  // the AC code 0 an end-of-band run of 2^14 blocks and more (14 bits follow)
};
struct Scan_Header {
    std::vector<u8> ids;
    u8 first = 0, last = 63, high = 0, low = 0;
    std::vector<u8> data;
};
std::vector<u8> many_scan_jpeg(bool progressive, u16 side, u8 components, Jpeg_Tables tables,
                               const std::vector<Scan_Header>& scans) {
    std::vector<u8> f = {0xFF, 0xD8};
    std::vector<u8> quant(65, 1);
    quant[0] = 0;
    put_segment(&f, 0xDB, quant);
    std::vector<u8> codes;
    if (tables == Jpeg_Tables::STANDARD) {
        codes = {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        const char* ac =
            "10000201030302040305050404000001"
            "7d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435"
            "363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798"
            "999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4"
            "f5f6f7f8f9fa";
        for (const char* at = ac; at[0] && at[1]; at += 2) codes.push_back(static_cast<u8>(std::stoi(std::string(at, 2), nullptr, 16)));
    } else {
        for (u8 which : {0x00, 0x10}) {
            codes.insert(codes.end(), {which, 1});
            codes.insert(codes.end(), 15, 0);
            codes.push_back(which == 0x10 && tables == Jpeg_Tables::END_OF_BAND_RUN ? 0xE0 : 0x00);
        }
    }
    put_segment(&f, 0xC4, codes);
    std::vector<u8> frame = {8, static_cast<u8>(side >> 8), static_cast<u8>(side), static_cast<u8>(side >> 8),
                             static_cast<u8>(side), components};
    for (u8 id = 1; id <= components; id++) frame.insert(frame.end(), {id, 0x11, 0});
    put_segment(&f, progressive ? 0xC2 : 0xC0, frame);
    const usize data_start = f.size();
    for (const Scan_Header& scan : scans) {
        std::vector<u8> header = {static_cast<u8>(scan.ids.size())};
        for (u8 id : scan.ids) header.insert(header.end(), {id, 0x00});
        header.insert(header.end(), {scan.first, scan.last, static_cast<u8>(scan.high << 4 | scan.low)});
        put_segment(&f, 0xDA, header);
        f.insert(f.end(), scan.data.begin(), scan.data.end());
    }
    const usize blocks = usize{components} * ((side + 7u) / 8) * ((side + 7u) / 8), needed = (blocks + 7) / 8;
    while (f.size() - data_start < needed)
        put_segment(&f, 0xFE, std::vector<u8>(std::min<usize>(65000, std::max<usize>(needed - (f.size() - data_start), 4) - 4)));
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// Entropy-coded data written a field at a time, most significant bit first: a 0xFF byte is followed by
// 0, and the last byte is filled up with 1s.
struct Jpeg_Bits {
    std::vector<u8> out;
    u32 buffer = 0, bits = 0;
    void put(u32 value, u32 count) {
        buffer = (buffer << count) | value, bits += count;
        for (; bits >= 8; bits -= 8) {
            out.push_back(static_cast<u8>(buffer >> (bits - 8)));
            if (out.back() == 0xFF) out.push_back(0);
        }
    }
    std::vector<u8> done() {
        if (bits) put((1u << (8 - bits)) - 1, 8 - bits);
        return out;
    }
};

// Entropy-coded data of end-of-band runs over `blocks` blocks: each run the AC code 0 of the tables
// above and 14 bits of 1 (32767 blocks).
std::vector<u8> end_of_band_runs(usize blocks) {
    Jpeg_Bits b;
    for (usize done = 0; done < blocks; done += 32767) b.put(0x3FFF, 15);
    return b.done();
}

// A progression that keeps the format's rules and is JPG_MAX_SCANS scans (64) a component long: a first
// DC scan of every component, then for each component 49 first passes over one AC coefficient each and
// one over the other 14, at a low bit of 13, and 13 refinements of all 63 (high bits 13 down to 1), each
// scan with `data` (the DC scan with `dc_data`). `extra` adds first passes, up to 64 + extra scans.
std::vector<Scan_Header> longest_progression(u8 components, const std::vector<u8>& dc_data, const std::vector<u8>& data,
                                             u8 extra = 0) {
    std::vector<u8> all;
    for (u8 id = 1; id <= components; id++) all.push_back(id);
    std::vector<Scan_Header> scans = {{all, 0, 0, 0, 0, dc_data}};
    const u8 singles = static_cast<u8>(49 + extra);
    for (u8 id = 1; id <= components; id++) {
        for (u8 q = 1; q <= singles; q++) scans.push_back({{id}, q, q, 0, 13, data});
        scans.push_back({{id}, static_cast<u8>(singles + 1), 63, 0, 13, data});
        for (u8 high = 13; high >= 1; high--) scans.push_back({{id}, 1, 63, high, static_cast<u8>(high - 1), data});
    }
    return scans;
}

}  // namespace

// A frame's decoding costs in proportion to its bytes and its picture. Scans of no data (a header
// followed at once by the next) cost stb a pass over their components' blocks apiece, decoding zero
// bits: 8 KB of them took 9 s, 16 KB 41 s (F17a-c). A sequential frame that codes a component in a
// second scan is damaged; a progressive frame may code a component in at most 64 scans, in the
// format's progression (a coefficient coded on one first pass, then refined a bit at a time), and a
// progressive scan ends at the end of its data. The many-scan shapes below are refused, or read as the
// mid grey they code, each within a time bound (1 s in a release build for these files of up to 64 KB;
// generous here for slower builds and loaded machines): at 2048 to 5600 a side, baseline grey and
// colour with the format's tables or one-code ones, progressive scans of DC or AC coefficients, of
// nothing or of end-of-band runs; the longest progressions the rules allow, of scans of no data and of
// scans of runs over every block. Small frames pin each rule down.
TEST_F(Stb_Test, AFrameOfManyScansIsRefusedOrReadWithinATimeBound) {
    auto repeated = [](const Scan_Header& first, const Scan_Header& later, usize count) {
        std::vector<Scan_Header> scans = {first};
        scans.insert(scans.end(), count - 1, later);
        return scans;
    };
    struct Case {
        std::string what;
        std::vector<u8> file;
        bool reads;
    };
    std::vector<Case> cases;
    const Scan_Header all_grey{{1}, 0, 63, 0, 0, {}}, all_colour{{1, 2, 3}, 0, 63, 0, 0, {}}, dc{{1}, 0, 0, 0, 0, {}},
        ac{{1}, 1, 63, 0, 0, {}};
    for (u16 side : {2048, 2896, 4096}) {
        const std::string at = " at " + std::to_string(side);
        // As many scan headers as the bit a block asks bytes for (the shapes of F17a-c).
        const usize grey = usize{side} * side / 64 / 8 / 10, colour = usize{side} * side * 3 / 64 / 8 / 14;
        cases.push_back({"baseline grey" + at, many_scan_jpeg(false, side, 1, Jpeg_Tables::STANDARD, repeated(all_grey, all_grey, grey)), false});
        cases.push_back({"baseline grey, one-code tables" + at,
                         many_scan_jpeg(false, side, 1, Jpeg_Tables::END_OF_BLOCK, repeated(all_grey, all_grey, grey)), false});
        cases.push_back({"baseline colour" + at,
                         many_scan_jpeg(false, side, 3, Jpeg_Tables::STANDARD, repeated(all_colour, all_colour, colour)), false});
        cases.push_back({"progressive first DC passes" + at,
                         many_scan_jpeg(true, side, 1, Jpeg_Tables::END_OF_BLOCK, repeated(dc, dc, grey)), false});
        cases.push_back({"progressive first AC passes" + at, many_scan_jpeg(true, side, 1, Jpeg_Tables::STANDARD, repeated(dc, ac, grey)), false});
        cases.push_back({"progressive end-of-band runs" + at,
                         many_scan_jpeg(true, side, 1, Jpeg_Tables::END_OF_BAND_RUN, repeated(dc, ac, grey)), false});
    }
    for (const char* name : {"F17a_jpg_sequential_grey_2896x2896_1639_empty_scans_41s_16KB.jpg",
                             "F17b_jpg_progressive_grey_2896x2896_1638_empty_ac_scans_44s_16KB.jpg",
                             "F17c_jpg_sequential_grey_2048x2048_700_empty_scans_9s_8KB.jpg"})
        cases.push_back({name, fixture(name), false});
    // The longest progressions, of AC scans of a byte each with the format's tables (zero bits read as
    // coefficients in every block past the byte; the first blocks take the byte's coefficients), and of
    // runs over every block; one first pass more is refused. (stb refuses an AC refinement of no byte at
    // all: it reads no bits before the marker.)
    const usize colour_blocks = 3 * 3200 * 3200 / 64;
    cases.push_back({"64 scans of a byte, grey at 5600",
                     many_scan_jpeg(true, 5600, 1, Jpeg_Tables::STANDARD, longest_progression(1, {}, {0})), true});
    cases.push_back({"64 scans of a byte a component, colour at 3200",
                     many_scan_jpeg(true, 3200, 3, Jpeg_Tables::STANDARD, longest_progression(3, {}, {0})), true});
    const std::vector<u8> runs_2048 = end_of_band_runs(2048 * 2048 / 64);
    cases.push_back({"64 scans of runs over every block, grey at 2048",
                     many_scan_jpeg(true, 2048, 1, Jpeg_Tables::END_OF_BAND_RUN,
                                    longest_progression(1, std::vector<u8>(2048 * 2048 / 64 / 8), runs_2048)),
                     true});
    cases.push_back({"65 scans of a byte, grey at 5600",
                     many_scan_jpeg(true, 5600, 1, Jpeg_Tables::STANDARD, longest_progression(1, {}, {0}, 1)), false});
    cases.push_back({"65 scans of runs a component, colour at 3200",
                     many_scan_jpeg(true, 3200, 3, Jpeg_Tables::END_OF_BAND_RUN,
                                    longest_progression(3, {}, end_of_band_runs(colour_blocks / 3), 1)),
                     false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + " (" + std::to_string(c.file.size()) + " bytes)");
        const auto start = std::chrono::steady_clock::now();
        qam::Read_Result r = read_bytes(qam::image_read_stb, c.file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto* image = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(r.ok, c.reads);
        if (image) {  // mid grey below the first row of blocks
            const std::vector<u8> pixels = layer_bytes(image->layers[0]);
            const usize row = pixels.size() / image->layers[0]->size.height;
            EXPECT_TRUE(std::all_of(pixels.begin() + static_cast<std::ptrdiff_t>(8 * row), pixels.end(), [](u8 v) { return v == 128; }));
        }
        qam::image_free(image);
        EXPECT_LT(seconds, 6.0);
    }

    // The rules, on hand-made mid-grey frames of 16 x 16 and three components.
    const Flat_Scan dc_all{{1, 2, 3}, 0, 0}, ac_y{{1}, 1, 63};
    std::vector<Flat_Scan> y_in_64 = {dc_all};  // Y in 64 scans: one a coefficient
    for (u8 q = 1; q <= 63; q++) y_in_64.push_back({{1}, q, q});
    std::vector<Flat_Scan> y_in_65 = y_in_64;
    y_in_65.back().low = 1;
    y_in_65.push_back({{1}, 63, 63, 1, 0});
    const std::vector<Flat_Scan> approximated = {{{1, 2, 3}, 0, 0, 0, 2}, {{1}, 1, 5, 0, 3},   {{1}, 6, 63, 0, 3},
                                                 {{1}, 1, 63, 3, 2},      {{1}, 1, 63, 2, 1}, {{1}, 1, 63, 1, 0},
                                                 {{1, 2, 3}, 0, 0, 2, 1}, {{1, 2, 3}, 0, 0, 1, 0}};
    EXPECT_TRUE(reads_mid_grey(flat_jpeg(true, y_in_64)));
    EXPECT_TRUE(reads_mid_grey(flat_jpeg(true, approximated)));
    EXPECT_TRUE(reads_mid_grey(flat_jpeg(false, {{{1}}, {{2, 3}}})));
    const std::vector<std::pair<std::string, std::vector<u8>>> refused = {
        {"sequential, Y in a second scan", flat_jpeg(false, {{{1, 2, 3}}, {{1}}})},
        {"sequential, a second scan of all", flat_jpeg(false, {{{1, 2, 3}}, {{1, 2, 3}}})},
        {"Y in 65 scans", flat_jpeg(true, y_in_65)},
        {"a second first DC pass", flat_jpeg(true, {dc_all, {{2}, 0, 0}})},
        {"a second first pass over coefficient 9", flat_jpeg(true, {dc_all, ac_y, {{1}, 9, 9}})},
        {"a refinement of coefficients not coded", flat_jpeg(true, {dc_all, {{1}, 1, 63, 1, 0}})},
        {"a refinement of two bits", flat_jpeg(true, {{{1, 2, 3}, 0, 0, 0, 2}, {{1, 2, 3}, 0, 0, 2, 0}})},
        {"a refinement from another bit", flat_jpeg(true, {{{1, 2, 3}, 0, 0, 0, 1}, {{1, 2, 3}, 0, 0, 2, 1}})},
        {"a refinement past the last", flat_jpeg(true, {{{1, 2, 3}, 0, 0, 0, 1}, {{1, 2, 3}, 0, 0, 1, 0}, {{1}, 0, 0, 1, 0}})},
    };
    for (const auto& [what, file] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(read_only(file).ok);
    }
}

namespace {

// A grey JPEG of width x height written by hand: one quantisation table whose entries are all `entry`
// (of 16 bits when above 255), a DC table of the 16 categories (the code of each is its number in 4
// bits), an AC table of one code of 1 bit for `ac_symbol`, and one scan of `data`: over all
// coefficients, or, in a progressive frame, a first DC pass at the low bit `progressive_low`. Comment
// segments bring the frame up to the bit a block the check asks for.
std::vector<u8> hand_jpeg(u16 width, u16 height, u16 entry, u8 ac_symbol, std::optional<u8> progressive_low,
                          const std::vector<u8>& data) {
    std::vector<u8> f = {0xFF, 0xD8};
    std::vector<u8> quant = {static_cast<u8>(entry > 255 ? 0x10 : 0x00)};
    for (int k = 0; k < 64; k++) {
        if (entry > 255) quant.push_back(static_cast<u8>(entry >> 8));
        quant.push_back(static_cast<u8>(entry));
    }
    put_segment(&f, 0xDB, quant);
    std::vector<u8> codes = {0x00, 0, 0, 0, 16};
    codes.insert(codes.end(), 12, 0);
    for (u8 category = 0; category < 16; category++) codes.push_back(category);
    codes.insert(codes.end(), {0x10, 1});
    codes.insert(codes.end(), 15, 0);
    codes.push_back(ac_symbol);
    put_segment(&f, 0xC4, codes);
    put_segment(&f, progressive_low ? 0xC2 : 0xC0,
                {8, static_cast<u8>(height >> 8), static_cast<u8>(height), static_cast<u8>(width >> 8), static_cast<u8>(width), 1, 1,
                 0x11, 0});
    const usize blocks = usize{(width + 7u) / 8} * ((height + 7u) / 8);
    for (usize padding = data.size(); padding < blocks / 8 + 1; padding += 65000 + 4)
        put_segment(&f, 0xFE, std::vector<u8>(std::min<usize>(65000, std::max<usize>(blocks / 8 + 1 - padding, 4) - 4)));
    put_segment(&f, 0xDA, {1, 1, 0x00, 0, static_cast<u8>(progressive_low ? 0 : 63), progressive_low.value_or(0)});
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

// The entropy-coded data of one DC difference a block for hand_jpeg's tables: the category's code and
// its bits (a negative difference as the one's complement of its magnitude), then, in a sequential
// scan, the end of the block.
std::vector<u8> dc_differences(const std::vector<int>& differences, bool sequential) {
    Jpeg_Bits b;
    for (int d : differences) {
        const u32 magnitude = static_cast<u32>(d < 0 ? -d : d), category = static_cast<u32>(std::bit_width(magnitude));
        b.put(category, 4);
        b.put(d < 0 ? static_cast<u32>(d + (1 << category) - 1) : magnitude, category);
        if (sequential) b.put(0, 1);
    }
    return b.done();
}

}  // namespace

// A block's DC coefficient is the scan's running sum of differences, the predictor, which the decoder
// kept in an int without bound: differences of -32767 (category 15) block after block took it, and its
// product with the table entry, past the int range, undefined, and the file read as a picture (F19a-b;
// F19c in a progressive first DC pass at the low bit 13, whose coefficient is the predictor times 2^13).
// A coefficient is 16 bits (a valid frame's predictor stays within 11 bits), so a predictor past them is
// damage. At the edges, frames of one row of blocks with table entries of 1: 32767 reads as white and
// -32768 as black, one more either way is refused, also after the predictor went back and forth;
// -32768 reads with an entry of 65535 (the largest product); at the low bit 13, 3 and -4 read and 4
// and -5 are refused.
TEST_F(Stb_Test, ADcPredictorPastTheSixteenBitsOfACoefficientIsDamage) {
    struct Case {
        std::string what;
        std::vector<int> differences;
        u16 entry;
        std::optional<u8> progressive_low;
        bool reads;
        std::vector<u8> blocks;  // each block's grey (none: not looked at)
    };
    const std::vector<int> edges = {32767, -32767, -32767, -1, 32760, 8};  // 32767, 0, -32767, -32768, -8, 0
    const std::vector<int> past_edges = {32767, -32767, -32767, -1, 32760, 8, -32767, -1, -1};
    const Case cases[] = {
        {"sequential, 32767", {32767}, 1, {}, true, {255}},
        {"sequential, 32768", {32767, 1}, 1, {}, false, {}},
        {"sequential, -32768", {-32767, -1}, 1, {}, true, {0, 0}},
        {"sequential, -32769", {-32767, -1, -1}, 1, {}, false, {}},
        {"sequential, both edges and back", edges, 1, {}, true, {255, 128, 0, 0, 127, 128}},
        {"sequential, both edges, then -32769", past_edges, 1, {}, false, {}},
        {"sequential, -32768 with an entry of 65535", {-32767, -1}, 65535, {}, true, {}},
        {"sequential, -65534 with an entry of 255", {-32767, -32767}, 255, {}, false, {}},
        {"progressive at the low bit 0, 32767", {32767}, 1, 0, true, {255}},
        {"progressive at the low bit 0, 32768", {32767, 1}, 1, 0, false, {}},
        {"progressive at the low bit 13, 3", {3}, 1, 13, true, {255}},
        {"progressive at the low bit 13, 4", {4}, 1, 13, false, {}},
        {"progressive at the low bit 13, -4", {-4}, 1, 13, true, {0}},
        {"progressive at the low bit 13, -5", {-4, -1}, 1, 13, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u16 width = static_cast<u16>(8 * c.differences.size());
        const std::vector<u8> file = hand_jpeg(width, 8, c.entry, 0x00, c.progressive_low,
                                               dc_differences(c.differences, !c.progressive_low));
        qam::Read_Result r = read_bytes(qam::image_read_stb, file);
        auto* image = static_cast<qam::Image*>(r.data);
        EXPECT_EQ(r.ok, c.reads);
        if (image && !c.blocks.empty()) {
            std::vector<u8> want;
            for (int y = 0; y < 8; y++)
                for (u8 grey : c.blocks) want.insert(want.end(), 8, grey);
            EXPECT_EQ(layer_bytes(image->layers[0]), want);
        }
        qam::image_free(image);
    }
    for (const char* name : {"F19a_jpg_sequential_dc_predictor_past_int_177B.jpg",
                             "F19b_jpg_sequential_dc_predictor_past_int_whole_data_761B.jpg",
                             "F19c_jpg_progressive_dc_first_pass_low_bit_13_158B.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_only(fixture(name)).ok);
    }
}

// A sequential scan of no data over 16384 x 8320 pixels (F20, 266 KB: the check's bit a block in
// comment segments) reads as a picture, each block from zero bits: a DC difference of 0 and 63 AC
// coefficients of 15 bits (the AC code, one bit, is run 0, size 15), some 1,012 bits a block after
// the marker, 2.16 * 10^9 in all; the decoder's count of those bits left the int range.
TEST_F(Stb_Test, AScanOfNoDataOverALargeFrameReadsItsZeroBits) {
    const u16 width = 16384, height = 8320;
    qam::Read_Result r = read_bytes(qam::image_read_stb, hand_jpeg(width, height, 1, 0x0F, std::nullopt, {}));
    auto* image = static_cast<qam::Image*>(r.data);
    ASSERT_TRUE(r.ok);
    const qam::Image_Layer* layer = image->layers[0];
    EXPECT_EQ(layer->size.width, width);
    EXPECT_EQ(layer->size.height, height);
    // Every block the same: the first and the last.
    const std::vector<u8> pixels = layer_bytes(layer);
    for (usize y = 0; y < 8; y++) {
        const auto first = pixels.begin() + static_cast<std::ptrdiff_t>(y * width);
        const auto last = pixels.begin() + static_cast<std::ptrdiff_t>((height - 8 + y) * usize{width} + width - 8);
        EXPECT_TRUE(std::equal(first, first + 8, last)) << y;
    }
    qam::image_free(image);
}
