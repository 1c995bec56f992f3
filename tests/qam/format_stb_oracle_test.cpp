// Well-formed files through stb read as other readers show them: a JPEG as the picture up to its end,
// whatever follows it; colour-mapped TGAs whose maps are stored from an index past 0 as ImageMagick
// shows them, and the kinds the probes or the check once refused; JPEGs of every sampling as libjpeg's
// djpeg decodes them.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

#include "qam/format_fixture.h"
#include "support/framebuffer_png.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

std::vector<u8> fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed") / name, std::ios::binary);
    std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

std::vector<u8> joined(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file up to and including its first end-of-image marker.
std::vector<u8> through_first_end(const std::vector<u8>& f) {
    const u8 eoi[] = {0xFF, 0xD9};
    auto at = std::search(f.begin(), f.end(), std::begin(eoi), std::end(eoi));
    EXPECT_NE(at, f.end());
    return std::vector<u8>(f.begin(), at == f.end() ? at : at + 2);
}

// A grey JPEG of side x side pixels written by hand: one quantisation table, a DC and an AC Huffman
// table of one code each, the bit 0 (a DC difference of 0; the end of a block), and one scan whose
// entropy-coded data is `data` zero bytes, then the end of the image. Each block takes two bits, and stb
// reads zeros where the data ends, so any length decodes as mid grey.
std::vector<u8> flat_grey_jpeg(u16 side, usize data) {
    std::vector<u8> f = {0xFF, 0xD8};
    auto segment = [&](u8 marker, const std::vector<u8>& payload) {
        const usize length = payload.size() + 2;
        f.insert(f.end(), {0xFF, marker, static_cast<u8>(length >> 8), static_cast<u8>(length)});
        f.insert(f.end(), payload.begin(), payload.end());
    };
    std::vector<u8> table(65, 1);
    table[0] = 0;
    segment(0xDB, table);
    segment(0xC0, {8, static_cast<u8>(side >> 8), static_cast<u8>(side), static_cast<u8>(side >> 8), static_cast<u8>(side),
                   1, 1, 0x11, 0});
    std::vector<u8> codes;
    for (u8 which : {0x00, 0x10}) {
        codes.insert(codes.end(), {which, 1});
        codes.insert(codes.end(), 15, 0);
        codes.push_back(0);
    }
    segment(0xC4, codes);
    segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    f.insert(f.end(), data, 0);
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

class Stb_Oracle_Test : public Format_Test {
protected:
    struct Magick {
        int status = -1;
        std::vector<u8> pixels;
    };
    // ImageMagick's decode of `file` as raw 8-bit samples of `kind` ("rgb", "rgba", "gray").
    Magick magick(const std::vector<u8>& file, const std::string& kind, const std::string& name) {
        const std::string path = host(name);
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
        const Command_Result r = run_command("convert " + quote(path) + " -depth 8 " + kind + ":- 2>/dev/null");
        return {r.status, std::vector<u8>(r.output.begin(), r.output.end())};
    }

    std::vector<u8> written_jpg(F format, u32 w, u32 h, u32 seed) {
        qam::Image* image = make_image({{"main", format, w, h, pattern(usize{w} * h * qam::bytes_per_pixel(format), seed)}});
        Written out = write_image(qam::image_write_jpg, image, 90, "written.jpg");
        EXPECT_TRUE(out.ok);
        qam::image_free(image);
        return std::vector<u8>(out.bytes.begin(), out.bytes.end());
    }
};

// stb stops at the first end-of-image marker after the frame and reads nothing behind it (where
// multi-picture files keep further pictures and cameras other data); the check judges the file up to
// there. Every file is read twice, after the stack was filled with 0xA5 and then 0x5A: a JPEG with
// segments, a second picture or any bytes behind its end reads as the picture alone, and a file refused
// for what lies before its end stays refused with a good picture behind it.
TEST_F(Stb_Oracle_Test, AJpegIsReadAsThePictureUpToItsEnd) {
    // F13a: a 67 x 45 baseline picture with a restart interval, followed by a Huffman table of 512
    // symbols; F13b: the same picture followed by a whole picture of 20000 x 8.
    const std::vector<u8> f13a = fixture("F13a_jpg_huffman_table_after_end_of_image_1402B.jpg");
    const std::vector<u8> f13b = fixture("F13b_jpg_second_picture_20000_wide_after_end_7006B.jpg");
    const std::vector<u8> baseline = through_first_end(f13a);
    ASSERT_LT(baseline.size(), f13a.size());
    ASSERT_TRUE(std::equal(baseline.begin(), baseline.end(), f13b.begin()));
    // ImageMagick's progressive picture of 16 x 16.
    const std::string raw = host("progressive.rgb"), progressive_path = host("progressive.jpg");
    const std::vector<u8> samples = pattern(16 * 16 * 3, 41);
    qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
    ASSERT_EQ(run_command("convert -size 16x16 -depth 8 rgb:" + quote(raw) + " -interlace JPEG " + quote(progressive_path)).status, 0);
    const std::string made = qio_test::read_host_file(progressive_path);
    const std::vector<u8> progressive(made.begin(), made.end());

    // What may follow a picture's end: segments the check refuses before an end (a table of more than
    // 256 symbols, a scan naming tables no segment defines, a frame header of 4096 x 4096 with no data
    // for its blocks; F13b's frame, wider than the size limit), a second whole picture, bytes of no
    // format. And a frame must fit its picture: a bit a block between the frame header and the picture's
    // end, whatever follows (stb allocates the planes from the header alone).
    const std::vector<u8> table_512 = {0xFF, 0xC4, 0x00, 0x13, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                       0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    const std::vector<u8> undefined_scan = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x33, 0x02, 0x33, 0x03, 0x33,
                                            0x00, 0x3F, 0x00, 0x12, 0x34, 0x56, 0xFF, 0xD9};
    const std::vector<u8> frame_4096 = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x10, 0x00, 0x10, 0x00, 0x03, 0x01, 0x22,
                                        0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
    const std::vector<u8> second = written_jpg(F::SRGB, 8, 8, 42);
    const std::vector<u8> noise = pattern(4096, 43);

    struct Case {
        std::string what;
        std::vector<u8> file;
        std::optional<std::vector<u8>> pixels;  // nothing: refused
    };
    const std::optional<std::vector<u8>> baseline_pixels = read_after(baseline, 0);
    const std::optional<std::vector<u8>> progressive_pixels = read_after(progressive, 0);
    ASSERT_TRUE(baseline_pixels && progressive_pixels);
    ASSERT_EQ(baseline_pixels->size(), 67u * 45 * 3);
    const std::vector<u8> no_tables = fixture("F10_jpg_no_quant_table_74B.jpg");
    const std::vector<u8> big_table_first = joined({0xFF, 0xD8}, joined(table_512, std::vector<u8>(baseline.begin() + 2, baseline.end())));
    const Case cases[] = {
        {"the picture", baseline, baseline_pixels},
        {"F13a: a table of 512 symbols after the end", f13a, baseline_pixels},
        {"F13b: a picture of 20000 x 8 after the end", f13b, baseline_pixels},
        {"a scan naming undefined tables after the end", joined(baseline, undefined_scan), baseline_pixels},
        {"a frame header of 4096 x 4096 after the end", joined(baseline, frame_4096), baseline_pixels},
        {"a second picture after the end", joined(baseline, second), baseline_pixels},
        {"bytes of no format after the end", joined(baseline, noise), baseline_pixels},
        {"the progressive picture", progressive, progressive_pixels},
        {"a table of 512 symbols after a progressive end", joined(progressive, table_512), progressive_pixels},
        {"a frame header of 4096 x 4096 after a progressive end", joined(progressive, frame_4096), progressive_pixels},
        {"a second picture after a progressive end", joined(progressive, second), progressive_pixels},
        {"no quantisation tables, a good picture after the end", joined(no_tables, second), std::nullopt},
        {"a table of 512 symbols before the end, a good picture after", joined(big_table_first, second), std::nullopt},
        {"1024 x 1024 grey, its blocks' bits before the end", flat_grey_jpeg(1024, 4096), std::vector<u8>(1024 * 1024, 128)},
        {"1024 x 1024 grey, a bit a block only with the bytes after the end", joined(flat_grey_jpeg(1024, 1000), noise),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_after(c.file, 0xA5), c.pixels);
        EXPECT_EQ(read_after(c.file, 0x5A), c.pixels);
    }
}

// A colour-mapped TGA of `width` x (indices / width) pixels, top row first: its map of `entries` (the
// bytes of each as the file stores them: blue, green, red and alpha, 15 bits in two bytes, or grey)
// stored from index `first`, indices of `index_bits`, stored plainly or run-length encoded (runs of equal
// indices as run packets, the rest as literal packets), with or without the 26-byte footer.
std::vector<u8> tga_file(u16 first, u8 entry_bits, const std::vector<std::vector<u8>>& entries, u8 index_bits,
                         const std::vector<u16>& indices, u16 width, bool rle, bool footer) {
    const u16 height = static_cast<u16>(indices.size() / width);
    std::vector<u8> f = {0, 1, static_cast<u8>(rle ? 9 : 1)};
    auto le16 = [&](u32 v) { f.insert(f.end(), {static_cast<u8>(v), static_cast<u8>(v >> 8)}); };
    le16(first), le16(static_cast<u32>(entries.size()));
    f.push_back(entry_bits);
    le16(0), le16(0), le16(width), le16(height);
    f.insert(f.end(), {index_bits, 0x20});  // rows top down
    for (const std::vector<u8>& e : entries) f.insert(f.end(), e.begin(), e.end());
    auto index = [&](u16 i) {
        f.push_back(static_cast<u8>(i));
        if (index_bits == 16) f.push_back(static_cast<u8>(i >> 8));
    };
    if (!rle) {
        for (u16 i : indices) index(i);
    } else {
        for (usize at = 0; at < indices.size();) {
            usize run = 1;
            while (at + run < indices.size() && run < 128 && indices[at + run] == indices[at]) run++;
            if (run >= 2) {
                f.push_back(static_cast<u8>(0x80 | (run - 1)));
                index(indices[at]);
                at += run;
                continue;
            }
            usize literal = 1;
            while (at + literal < indices.size() && literal < 128 &&
                   (at + literal + 1 >= indices.size() || indices[at + literal + 1] != indices[at + literal]))
                literal++;
            f.push_back(static_cast<u8>(literal - 1));
            for (usize k = 0; k < literal; k++) index(indices[at + k]);
            at += literal;
        }
    }
    if (footer) {
        f.insert(f.end(), 8, 0);  // no extension area, no developer directory
        const char signature[] = "TRUEVISION-XFILE.";
        f.insert(f.end(), signature, signature + sizeof signature);  // with its terminating zero
    }
    return f;
}

// The map's first stored entry has the index the header gives it, and a pixel's index picks the entry
// of that index: files whose maps are stored from index 0, 1, 7, 200 and 300, plain and run-length,
// with and without the footer, of 8- and 16-bit indices, entries of 8, 16, 24 and 32 bits, read twice
// (after the stack was filled with 0xA5 and then 0x5A) as ImageMagick shows them. An index outside the
// map (below its first entry, or past its last) reads as black, or as the map's first colour when the
// map starts at 0, as ImageMagick shows it (complaining of an invalid index). ImageMagick reads 16-bit
// indices as 15-bit colours, so those files are compared with its decode of the same picture at 8 bits
// with its map from index 0.
TEST_F(Stb_Oracle_Test, ColourMapsAreReadAtTheIndicesTheirFilesGiveThem) {
    const std::vector<std::vector<u8>> bgr = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {40, 90, 160}};  // red, green, blue, a brown
    const std::vector<std::vector<u8>> bgra = {{0, 0, 255, 128}, {0, 255, 0, 255}, {255, 0, 0, 0}, {40, 90, 160, 64}};
    // 15 bits (red in the high bits), the top bit set on two of them.
    const std::vector<std::vector<u8>> rgb15 = {{0x00, 0xFC}, {0xE0, 0x03}, {0x1F, 0x80}, {0xE3, 0x1C}};
    const std::vector<std::vector<u8>> grey = {{10}, {100}, {200}, {255}};
    // A picture of 6 x 4 of the four entries, in runs and single pixels.
    const std::vector<u16> picture = {0, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 0, 3, 0, 3, 0};
    auto from = [&](u16 first) {
        std::vector<u16> indices = picture;
        for (u16& i : indices) i = static_cast<u16>(i + first);
        return indices;
    };
    // Indices outside the map: below its first entry (when there is room) and past its last.
    auto outside = [&](u16 first) {
        std::vector<u16> indices = from(first);
        indices[4] = static_cast<u16>(first + 4);
        indices[9] = static_cast<u16>(first + 200);
        if (first > 0) indices[14] = static_cast<u16>(first - 1), indices[20] = 0;
        return indices;
    };

    struct Case {
        std::string what;
        std::vector<u8> file;
        std::vector<u8> reference;  // the file ImageMagick decodes for it: the file itself when empty
        std::string kind;
        bool magick_complains = false;  // ImageMagick shows the picture and exits 1 (an invalid index)
    };
    const std::vector<u8> at_8_bits = tga_file(0, 24, bgr, 8, picture, 6, false, false);
    const Case cases[] = {
        {"from 0", tga_file(0, 24, bgr, 8, from(0), 6, false, false), {}, "rgb"},
        {"from 0, the footer", tga_file(0, 24, bgr, 8, from(0), 6, false, true), {}, "rgb"},
        {"from 1", tga_file(1, 24, bgr, 8, from(1), 6, false, false), {}, "rgb"},
        {"from 1, the footer", tga_file(1, 24, bgr, 8, from(1), 6, false, true), {}, "rgb"},
        {"from 200, the footer", tga_file(200, 24, bgr, 8, from(200), 6, false, true), {}, "rgb"},
        {"from 0, run-length", tga_file(0, 24, bgr, 8, from(0), 6, true, false), {}, "rgb"},
        {"from 7, run-length", tga_file(7, 24, bgr, 8, from(7), 6, true, false), {}, "rgb"},
        {"from 7, run-length, the footer", tga_file(7, 24, bgr, 8, from(7), 6, true, true), {}, "rgb"},
        {"from 1, 32-bit entries", tga_file(1, 32, bgra, 8, from(1), 6, false, true), {}, "rgba"},
        {"from 1, 16-bit entries", tga_file(1, 16, rgb15, 8, from(1), 6, true, false), {}, "rgb"},
        {"from 200, 8-bit entries", tga_file(200, 8, grey, 8, from(200), 6, false, true), {}, "gray"},
        {"from 1, 16-bit indices", tga_file(1, 24, bgr, 16, from(1), 6, false, false), at_8_bits, "rgb"},
        {"from 200, 16-bit indices, run-length, the footer", tga_file(200, 24, bgr, 16, from(200), 6, true, true),
         at_8_bits, "rgb"},
        {"from 300, 16-bit indices", tga_file(300, 24, bgr, 16, from(300), 6, false, true), at_8_bits, "rgb"},
        {"from 0, indices past the map", tga_file(0, 24, bgr, 8, outside(0), 6, false, false), {}, "rgb", true},
        {"from 1, indices outside the map", tga_file(1, 24, bgr, 8, outside(1), 6, false, true), {}, "rgb", true},
        {"from 7, run-length, indices outside the map", tga_file(7, 24, bgr, 8, outside(7), 6, true, false), {}, "rgb", true},
        {"from 1, 32-bit entries, indices outside the map", tga_file(1, 32, bgra, 8, outside(1), 6, false, false), {}, "rgba",
         true},
        {"F13c: from 1, the footer", fixture("F13c_tga_colour_map_from_index_1_with_footer_65B.tga"), {}, "rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Magick shown = magick(c.reference.empty() ? c.file : c.reference, c.kind, "map.tga");
        EXPECT_EQ(shown.status, c.magick_complains ? 1 : 0);
        ASSERT_FALSE(shown.pixels.empty());
        EXPECT_EQ(read_after(c.file, 0xA5), shown.pixels);
        EXPECT_EQ(read_after(c.file, 0x5A), shown.pixels);
    }
    // F13c as ImageMagick shows it: red, green, red ... (its pixels alternate 1 and 2).
    const std::optional<std::vector<u8>> f13c = read_after(fixture("F13c_tga_colour_map_from_index_1_with_footer_65B.tga"), 0);
    ASSERT_TRUE(f13c);
    ASSERT_EQ(f13c->size(), 5u * 3 * 3);
    for (usize p = 0; p < 15; p++) {
        const std::vector<u8> want = p % 2 ? std::vector<u8>{0, 255, 0} : std::vector<u8>{255, 0, 0};
        EXPECT_EQ(std::vector<u8>(f13c->begin() + 3 * p, f13c->begin() + 3 * p + 3), want) << p;
    }
}

// A decoded picture of 8-bit samples, rows top to bottom.
struct Samples {
    u32 width = 0, height = 0, channels = 0;
    std::vector<u8> data;
};

// A binary PPM (P6) or PGM (P5) of 8-bit samples, as djpeg writes them.
Samples read_pnm(const std::string& bytes) {
    Samples s;
    usize at = 0;
    auto token = [&] {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) at++;
        const usize start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) at++;
        return bytes.substr(start, at - start);
    };
    const std::string magic = token();
    s.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    s.width = static_cast<u32>(std::stoul(token()));
    s.height = static_cast<u32>(std::stoul(token()));
    EXPECT_EQ(token(), "255");
    at++;  // the one white-space byte before the samples
    s.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return s;
}

// The largest difference between two pictures' samples, and where it is.
struct Difference {
    int levels = 0;
    u32 x = 0, y = 0;
};
Difference largest_difference(const Samples& a, const Samples& b) {
    Difference d;
    for (usize i = 0; i < a.data.size() && i < b.data.size(); i++) {
        const int levels = std::abs(int{a.data[i]} - int{b.data[i]});
        if (levels <= d.levels) continue;
        const usize pixel = i / a.channels;
        d = {levels, static_cast<u32>(pixel % a.width), static_cast<u32>(pixel / a.width)};
    }
    return d;
}

// The two pictures one above the other, as RGBA, for review.
test_support::Rgba_Image stacked(const Samples& top, const Samples& bottom) {
    test_support::Rgba_Image out;
    out.width = static_cast<int>(top.width);
    out.height = static_cast<int>(top.height + bottom.height);
    for (const Samples* s : {&top, &bottom})
        for (usize p = 0; p < usize{s->width} * s->height; p++)
            for (u32 k = 0; k < 4; k++)
                out.pixels.push_back(k == 3 ? 255 : s->data[p * s->channels + (s->channels == 3 ? k : 0)]);
    return out;
}

// stb's decode `r` of the JPEG at `jpg` against djpeg's: the same size and channels (djpeg's `channels`,
// when given), every sample within `max_levels`; the two kept one above the other as `name` in `output`.
void expect_as_djpeg(const qam::Read_Result& r, const std::string& jpg, const std::string& output,
                     const std::string& name, std::optional<u32> channels, int max_levels) {
    ASSERT_TRUE(r.ok);
    auto* image = static_cast<qam::Image*>(r.data);
    const qam::Image_Layer* layer = image->layers[0];
    const Samples ours{layer->size.width, layer->size.height, static_cast<u32>(qam::format_info(layer->format).channels),
                       layer_bytes(layer)};
    qam::image_free(image);
    const Command_Result djpeg = run_command("djpeg " + quote(jpg));
    ASSERT_EQ(djpeg.status, 0) << "djpeg (Debian's libjpeg-turbo-progs) did not decode " << jpg;
    const Samples reference = read_pnm(djpeg.output);
    if (channels) { ASSERT_EQ(reference.channels, *channels); }
    ASSERT_EQ(ours.width, reference.width);
    ASSERT_EQ(ours.height, reference.height);
    ASSERT_EQ(ours.channels, reference.channels);
    EXPECT_TRUE(test_support::save_png(output, name, stacked(ours, reference)));
    const Difference d = largest_difference(ours, reference);
    EXPECT_LE(d.levels, max_levels) << "at (" << d.x << ", " << d.y << ")";
}

// A Windows BMP of `bits` (16 or 32) with bit fields whose 56-byte header holds its four colour masks
// (red, green, blue, alpha), width x |height| pixels (a height below 0: rows top down) of values from
// a pattern, cut to their bits.
std::vector<u8> bmp_masks_in_header(u16 bits, i32 width, i32 height, const std::array<u32, 4>& masks, u32 seed) {
    const u32 rows = static_cast<u32>(std::abs(height)), stride = (static_cast<u32>(width) * bits + 31) / 32 * 4;
    std::vector<u8> f = {'B', 'M'};
    auto le = [&](u32 v, int bytes) {
        for (int k = 0; k < bytes; k++) f.push_back(static_cast<u8>(v >> (8 * k)));
    };
    le(14 + 56 + rows * stride, 4), le(0, 4), le(14 + 56, 4);
    le(56, 4), le(static_cast<u32>(width), 4), le(static_cast<u32>(height), 4), le(1, 2), le(bits, 2), le(3, 4);
    le(rows * stride, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (u32 mask : masks) le(mask, 4);
    const std::vector<u8> values = pattern(usize{rows} * stride, seed);
    for (u32 y = 0; y < rows; y++) {
        const usize row = f.size();
        f.insert(f.end(), values.begin() + y * stride, values.begin() + (y + 1) * stride);
        std::fill(f.begin() + static_cast<std::ptrdiff_t>(row + static_cast<u32>(width) * bits / 8), f.end(), 0);  // padding
    }
    return f;
}

// Well-formed files the probes or the check once refused read as ImageMagick shows them: a Radiance
// file whose first line is "#?RGBE" (its linear values, within 2 levels of 255), grey TGAs 32768 and
// 65535 pixels wide (ImageMagick's policy here stops at 16384: the test raises it for its own runs),
// and BMPs of 16 and 32 bits whose bit fields are in a 56-byte header, with and without an alpha mask
// (stb looked for the masks behind the header; they go to it in a copy with a 108-byte header), within
// 2 levels.
TEST_F(Stb_Oracle_Test, KindsOnceRefusedReadAsImageMagickShowsThem) {
    const std::vector<u8> rgbe = fixture("F16a_hdr_rgbe_first_line_4x3_89B.hdr");
    const std::string rgbe_path = host("rgbe.hdr");
    qio_test::write_host_file(rgbe_path, std::string_view(reinterpret_cast<const char*>(rgbe.data()), rgbe.size()));
    EXPECT_TRUE(probe(qam::hdr_test, rgbe).answer);
    // ImageMagick keeps a Radiance file's values linear when the picture is taken as sRGB already.
    const Command_Result shown = run_command("convert " + quote(rgbe_path) +
                                             " -set colorspace sRGB -depth 32 -define quantum:format=floating-point rgb:-");
    ASSERT_EQ(shown.status, 0);
    qam::Read_Result r = read_file(qam::image_read_stb, rgbe_path);
    ASSERT_TRUE(r.ok);
    auto* image = static_cast<qam::Image*>(r.data);
    const qam::Image_Layer* layer = image->layers[0];
    EXPECT_EQ(layer->size, (qam::Image_Size{4, 3}));
    ASSERT_EQ(layer->data.size(), shown.output.size());
    for (usize i = 0; i < layer->data.size(); i += 4) {
        f32 ours = 0, theirs = 0;
        std::memcpy(&ours, layer->data.data() + i, 4);
        std::memcpy(&theirs, shown.output.data() + i, 4);
        EXPECT_NEAR(ours, theirs, 2.0f / 255) << i / 4;
    }
    qam::image_free(image);

    // ImageMagick's policy for its runs here: sides up to 65535.
    const std::string policy = host("policy.xml");
    qio_test::write_host_file(policy, "<policymap>\n  <policy domain=\"resource\" name=\"width\" value=\"65535\"/>\n"
                                      "  <policy domain=\"resource\" name=\"height\" value=\"65535\"/>\n</policymap>\n");
    const std::string raised = "MAGICK_CONFIGURE_PATH=" + quote(host("")) + " ";
    std::vector<u8> wide_65535 = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 2, 0, 8, 0x20};
    const std::vector<u8> wide_pixels = pattern(65535 * 2, 51);
    wide_65535.insert(wide_65535.end(), wide_pixels.begin(), wide_pixels.end());
    struct Case {
        std::string what;
        std::vector<u8> file;
        qam::Test_Proc test;
        u32 width, height;
        std::string kind;  // ImageMagick's samples, as many channels as the layer holds
    };
    const std::array<u32, 4> rgba = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const Case cases[] = {
        {"TGA 32768 x 1", fixture("F16b_tga_grey_32768x1.tga"), qam::tga_test, 32768, 1, "gray"},
        {"TGA 65535 x 2", wide_65535, qam::tga_test, 65535, 2, "gray"},
        {"BMP of 32 bits, an alpha mask", bmp_masks_in_header(32, 5, 3, rgba, 52), qam::bmp_test, 5, 3, "rgba"},
        {"BMP of 32 bits, no alpha mask", bmp_masks_in_header(32, 5, 3, {rgba[0], rgba[1], rgba[2], 0}, 53), qam::bmp_test,
         5, 3, "rgb"},
        {"BMP of 32 bits, masks in another order, rows top down",
         bmp_masks_in_header(32, 5, -3, {0x0000FF00, 0xFF000000, 0x000000FF, 0x00FF0000}, 54), qam::bmp_test, 5, 3, "rgba"},
        {"BMP of 16 bits, 5:6:5", bmp_masks_in_header(16, 5, 3, {0xF800, 0x07E0, 0x001F, 0}, 55), qam::bmp_test, 5, 3, "rgb"},
        {"BMP of 16 bits, 5:5:5", bmp_masks_in_header(16, 5, 3, {0x7C00, 0x03E0, 0x001F, 0}, 56), qam::bmp_test, 5, 3, "rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(probe(c.test, c.file).answer);
        // ImageMagick knows a TGA only by its name.
        const std::string path = host(c.test == qam::tga_test ? "once_refused.tga" : "once_refused.bmp");
        qio_test::write_host_file(path, std::string_view(reinterpret_cast<const char*>(c.file.data()), c.file.size()));
        const Command_Result magick = run_command(raised + "convert " + quote(path) + " -depth 8 " + c.kind + ":-");
        ASSERT_EQ(magick.status, 0);
        const std::optional<std::vector<u8>> ours = read_after(c.file, 0xA5);
        ASSERT_TRUE(ours);
        const u32 channels = c.kind == "rgba" ? 4 : c.kind == "rgb" ? 3 : 1;
        ASSERT_EQ(ours->size(), usize{c.width} * c.height * channels);
        const std::vector<u8> shown_pixels(magick.output.begin(), magick.output.end());
        EXPECT_EQ(shown_pixels.size(), ours->size());
        const Difference d = largest_difference({c.width, c.height, channels, *ours}, {c.width, c.height, channels, shown_pixels});
        EXPECT_LE(d.levels, 2) << "at (" << d.x << ", " << d.y << ")";
    }
}

// JPEGs of the samplings cameras and ImageMagick write decode within a few levels of libjpeg's djpeg
// (its default integer transform and upsampling) everywhere: colour stored at half the width (2x1,
// "4:2:2") of even and odd widths with a colour edge in the last columns, where stb's upsampler made the
// column before the last (on an odd width, the last) from the wrong neighbour (65 to 99 levels off in
// these files); and 4:4:4, 4:2:0 and grey, as before. Each decode is kept above djpeg's in
// test_output/stb_sampling.
TEST_F(Stb_Oracle_Test, EverySamplingDecodesAsLibjpegDecodesIt) {
    struct Case {
        const char* what;
        u32 width;
        const char* sampling;  // ImageMagick's -sampling-factor; none for grey
        const char* kind;
    };
    const Case cases[] = {
        {"h2v1_16", 16, "2x1", "rgb"}, {"h2v1_17", 17, "2x1", "rgb"}, {"h2v1_30", 30, "2x1", "rgb"},
        {"h2v1_31", 31, "2x1", "rgb"}, {"h1v1_17", 17, "1x1", "rgb"}, {"h2v2_17", 17, "2x2", "rgb"},
        {"h2v2_16", 16, "2x2", "rgb"}, {"grey_17", 17, nullptr, "gray"},
    };
    const std::string output = std::string(RELVYN_BINARY_DIR "/test_output/stb_sampling");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 16 rows of a soft gradient with a saturated colour in the last colour sample's columns (the
        // last two, or on an odd width the last one), and an edge in the middle: the last colour sample
        // differs from the one before it.
        const u32 h = 16, channels = std::string(c.kind) == "rgb" ? 3 : 1;
        std::vector<u8> samples;
        for (u32 y = 0; y < h; y++) {
            for (u32 x = 0; x < c.width; x++) {
                const bool edge = x + (c.width % 2 ? 1 : 2) >= c.width;
                const u8 rgb[3] = {static_cast<u8>(edge ? 230 : 20 + 6 * x), static_cast<u8>(edge ? 20 : 200 - 4 * y),
                                   static_cast<u8>(edge ? 40 : (x < c.width / 2 ? 220 : 60))};
                if (channels == 3) samples.insert(samples.end(), rgb, rgb + 3);
                else samples.push_back(static_cast<u8>((rgb[0] + 2 * rgb[1] + rgb[2]) / 4));
            }
        }
        const std::string raw = host("edge.raw"), jpg = host(std::string(c.what) + ".jpg");
        qio_test::write_host_file(raw, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        const std::string sampling = c.sampling ? std::string(" -sampling-factor ") + c.sampling : "";
        const std::string cmd = "convert -size " + std::to_string(c.width) + "x" + std::to_string(h) + " -depth 8 " +
                                c.kind + ":" + quote(raw) + sampling + " -quality 95 " + quote(jpg);
        ASSERT_EQ(run_command(cmd).status, 0) << cmd;
        if (c.sampling) {
            EXPECT_EQ(run_command("identify -format '%[jpeg:sampling-factor]' " + quote(jpg)).output,
                      std::string(c.sampling) + ",1x1,1x1");
        }

        ASSERT_NO_FATAL_FAILURE(
            expect_as_djpeg(read_file(qam::image_read_stb, jpg), jpg, output, c.what, channels, 3));
    }
}

// JPEGs of many scans decode within a few levels of djpeg: libjpeg's progressive scripts (cjpeg
// -progressive: successive approximation of the DC and the AC coefficients), one scan a coefficient (64
// scans: the most a progressive frame may code a component in; in colour two coefficients a scan, 97
// scans, as cjpeg writes at most 100) and a deeper successive
// approximation (three refinements of every AC coefficient), grey and colour (4:2:0). stb now ends a
// progressive scan at the end of its data and the check bounds the scans; these files, with every scan
// whole, decode as before. Each decode is kept above djpeg's in test_output/stb_scans.
TEST_F(Stb_Oracle_Test, ProgressionsOfManyScansDecodeAsLibjpegDecodesThem) {
    const u32 w = 67, h = 45;
    // A soft gradient, an edge and a patch of noise.
    const std::vector<u8> noise = pattern(usize{w} * h * 3, 17);
    std::vector<u8> rgb;
    for (u32 y = 0; y < h; y++) {
        for (u32 x = 0; x < w; x++) {
            const bool patch = x > 40 && y > 20;
            const usize at = (usize{y} * w + x) * 3;
            rgb.push_back(patch ? noise[at] : static_cast<u8>(x < 30 ? 30 + 3 * x : 220));
            rgb.push_back(patch ? noise[at + 1] : static_cast<u8>(200 - 4 * y));
            rgb.push_back(patch ? noise[at + 2] : static_cast<u8>(x < 30 ? 180 : 40 + y));
        }
    }
    std::vector<u8> grey;
    for (usize p = 0; p < rgb.size(); p += 3) grey.push_back(static_cast<u8>((rgb[p] + 2 * rgb[p + 1] + rgb[p + 2]) / 4));

    // A first DC scan, then the AC coefficients of each component in bands of `band`.
    auto bands = [](u32 components, u32 band) {
        std::string script = components == 1 ? "0: 0 0 0 0;\n" : "0 1 2: 0 0 0 0;\n";
        for (u32 c = 0; c < components; c++)
            for (u32 q = 1; q <= 63; q += band)
                script += std::to_string(c) + ": " + std::to_string(q) + " " + std::to_string(std::min(q + band - 1, 63u)) + " 0 0;\n";
        return script;
    };
    auto approximated = [](u32 components) {
        std::string script = components == 1 ? "0: 0 0 0 2;\n" : "0 1 2: 0 0 0 2;\n";
        for (u32 c = 0; c < components; c++) {
            const std::string id = std::to_string(c) + ": ";
            script += id + "1 5 0 3;\n" + id + "6 63 0 3;\n" + id + "1 63 3 2;\n" + id + "1 63 2 1;\n" + id + "1 63 1 0;\n";
        }
        script += components == 1 ? "0: 0 0 2 1;\n0: 0 0 1 0;\n" : "0 1 2: 0 0 2 1;\n0 1 2: 0 0 1 0;\n";
        return script;
    };
    struct Case {
        std::string what;
        u32 components;
        std::string script;  // cjpeg's -scans; none: -progressive
        usize scans;
    };
    const Case cases[] = {
        {"grey_progressive", 1, "", 6},
        {"colour_progressive", 3, "", 10},
        {"grey_one_scan_a_coefficient", 1, bands(1, 1), 64},
        {"colour_two_coefficients_a_scan", 3, bands(3, 2), 97},  // cjpeg writes at most 100 scans
        {"grey_approximated", 1, approximated(1), 8},
        {"colour_approximated", 3, approximated(3), 18},
    };
    const std::string output = std::string(RELVYN_BINARY_DIR "/test_output/stb_scans");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8>& samples = c.components == 3 ? rgb : grey;
        const std::string header = std::string(c.components == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                                   std::to_string(h) + "\n255\n";
        const std::string pnm = host("picture.pnm"), jpg = host(c.what + ".jpg"), script = host("scans.txt");
        qio_test::write_host_file(pnm, header + std::string(samples.begin(), samples.end()));
        qio_test::write_host_file(script, c.script);
        const std::string cmd = "cjpeg -quality 90 " + (c.script.empty() ? std::string("-progressive") : "-scans " + quote(script)) +
                                " -outfile " + quote(jpg) + " " + quote(pnm);
        ASSERT_EQ(run_command(cmd).status, 0) << cmd;
        const std::string made = qio_test::read_host_file(jpg);
        usize scans = 0;
        for (usize at = 0; at + 1 < made.size(); at++) scans += made[at] == '\xFF' && made[at + 1] == '\xDA';
        EXPECT_EQ(scans, c.scans);

        ASSERT_NO_FATAL_FAILURE(expect_as_djpeg(read_file(qam::image_read_stb, jpg), jpg, output, c.what,
                                                std::nullopt, c.components == 3 ? 3 : 2));
    }
}

}  // namespace
