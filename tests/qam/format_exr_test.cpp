// EXR through OpenEXR's core library: files we write pass exrheader and decode, channel for channel,
// by an independent decoder after exrmaketiled stored them uncompressed; files written by
// image_tool.py and combined by exrmultipart read as the layers their channels form.
#include <array>
#include <regex>

#include "qam/format_fixture.h"

namespace {

using namespace qam_format_test;
using F = qam::Image_Format;

// One EXR channel as image_tool.py exchanges it: a plane of its own, row after row, with 2 bytes a
// pixel for half and 4 for uint and float.
struct Channel {
    std::string name;
    int type;  // 0 uint, 1 half, 2 float
    std::vector<u8> bytes;
};

// Each helper reports its failure with EXPECT and still returns something, because gtest's ASSERT
// macros need a function that returns void. Tests therefore check the result (a count, a null
// pointer) before they index or dereference it.
class Exr_Test : public Format_Test {
protected:
    std::string exrheader(const std::string& path) {
        Command_Result r = run_command("exrheader " + quote(path));
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    // One plane per channel from image_tool.py's decoder, after exrmaketiled stored the part
    // uncompressed.
    std::vector<Channel> decode_independently(const std::string& path, int part = 0) {
        // The tiled copy lies beside its source under a name derived from it, so "rgba.exr" gives
        // "rgba.exr.tiled.exr" and the file under test stays untouched.
        std::string tiled = path + ".tiled.exr";
        // OpenEXR undoes the compression here, and -z none stores the pixels raw, so the Python
        // decoder needs no PIZ code of its own to check files we wrote with it.
        Command_Result t = run_command("exrmaketiled -z none -p " + std::to_string(part) + " " + quote(path) + " " +
                                       quote(tiled) + " 2>&1");
        EXPECT_EQ(t.status, 0) << t.output;
        // exrmaketiled keeps the other parts as they are; the part asked for is tiled.
        Command_Result r = run_command(image_tool() + " exr-decode " + quote(tiled) + " " + std::to_string(part));
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<Channel> out;
        // The pattern depends on the tool's exact key order, spacing and lower-case hex. A channel
        // printed in another form is skipped without an error, which is why callers assert the
        // number of channels first.
        std::regex re("\"name\": \"([^\"]*)\", \"type\": (\\d), \"hex\": \"([0-9a-f]*)\"");
        for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), re); it != std::sregex_iterator(); ++it) {
            // Channels keep the order in which the tool printed them; tests index the result by
            // position and rely on that.
            out.push_back({(*it)[1], std::stoi((*it)[2]), from_hex((*it)[3].str())});
        }
        return out;
    }

    // A single-part scanline file from image_tool.py.
    std::string python_exr(std::string_view name, std::string_view compression, std::array<int, 4> window,
                           const std::vector<Channel>& channels) {
        // The window is xMin, yMin, xMax, yMax with both ends included: {0, 0, 1, 0} is 2 pixels
        // wide and 1 high. Each channel needs one value for each pixel of that window.
        std::string json = "{\"compression\": \"" + std::string(compression) + "\", \"window\": [" +
                           std::to_string(window[0]) + ", " + std::to_string(window[1]) + ", " + std::to_string(window[2]) +
                           ", " + std::to_string(window[3]) + "], \"channels\": [";
        for (usize i = 0; i < channels.size(); i++) {
            if (i) json += ", ";
            // Names go into the JSON unescaped, so they must not contain double quotes or
            // backslashes.
            json += "{\"name\": \"" + channels[i].name + "\", \"type\": " + std::to_string(channels[i].type) +
                    ", \"hex\": \"" + to_hex(channels[i].bytes) + "\"}";
        }
        json += "]}";
        std::string path = host(name);
        // The pixels travel inside the command, which popen hands to the shell as a single
        // argument. Linux limits one argument to 128 KiB, so planes must stay small: the widest
        // used here, 16385 halves, already takes 65540 hex digits.
        Command_Result r = run_command(image_tool() + " exr-write " + quote(path) + " " + quote(json));
        EXPECT_EQ(r.status, 0);
        return path;
    }

    // Returns nullptr when the reader refuses the file; a file that cannot be opened also fails
    // the test inside read_file, so a missing file cannot pass for a refusal. The caller owns the
    // image and releases it with image_free.
    qam::Image* read_path(const std::string& path, u64 flags = 0) {
        qam::Read_Result r = read_file(qam::image_read_exr, path, flags);
        return r.ok ? static_cast<qam::Image*>(r.data) : nullptr;
    }

    // Looks layers up by name because their order can differ between files: a shared part lists
    // its channels sorted, which puts "ids" before "mask" whatever the order in the image. The
    // pointer belongs to the image and dies with it.
    static const qam::Image_Layer* find_layer(const qam::Image* image, std::string_view name) {
        for (const qam::Image_Layer* l : image->layers) {
            if (l->name == name) return l;
        }
        return nullptr;
    }
};

// Channel c of an interleaved layer as its own plane.
std::vector<u8> plane(const qam::Image_Layer* layer, int c) {
    const qam::Image_Format_Info& info = qam::format_info(layer->format);
    // Bytes per channel value, since info.bits counts the whole pixel: RGBA_F16 has 64 bits over 4
    // channels, so e is 2.
    usize e = static_cast<usize>(info.bits / info.channels / 8);
    usize n = static_cast<usize>(info.channels);
    std::vector<u8> out;
    for (usize p = 0; p < layer->size.width * layer->size.height; p++) {
        // Pixel p begins at value p * n. For channel 3 of pixel 1 in an RGBA_F16 layer that is (1
        // * 4 + 3) * 2, byte 14.
        const u8* at = layer->data.data() + (p * n + static_cast<usize>(c)) * e;
        out.insert(out.end(), at, at + e);
    }
    return out;
}

TEST_F(Exr_Test, AnRgbaHalfLayerIsOnePartWithFourHalfChannels) {
    // Six pixels with a negative value, values above 1 and 65504, the largest finite half, so any
    // clamping to 0..1 would show. Values such as 0.1 are rounded to half here already, which lets
    // the later comparisons be exact.
    std::vector<u8> pixels = halves({0, 0.25f, 0.5f, 1, 2, -3, 65504, 0.125f, 1, 1, 1, 1, 7, 8, 9, 10,
                                     0.1f, 0.2f, 0.3f, 0.4f, 100, 200, 300, 400});
    qam::Image* image = make_image({{"main", F::RGBA_F16, 3, 2, pixels}});
    Written w = write_image(qam::image_write_exr, image, 0, "rgba.exr");
    ASSERT_TRUE(w.ok);
    std::string header = exrheader(w.path);
    // EXR keeps a channel list sorted by name, so alpha comes first although the layer stores it
    // last.
    EXPECT_NE(header.find("    A, 16-bit floating-point, sampling 1 1\n"
                          "    B, 16-bit floating-point, sampling 1 1\n"
                          "    G, 16-bit floating-point, sampling 1 1\n"
                          "    R, 16-bit floating-point, sampling 1 1\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("compression (type compression): piz"), std::string::npos) << header;
    // The window's ends are inclusive, so a 3 x 2 layer ends at (2 1).
    EXPECT_NE(header.find("dataWindow (type box2i): (0 0) - (2 1)"), std::string::npos) << header;
    // With flags 0 the part does not take its name from the layer, which is called "main" here.
    EXPECT_NE(header.find("name (type string): \"Tollwick\""), std::string::npos) << header;

    std::vector<Channel> channels = decode_independently(w.path);
    ASSERT_EQ(channels.size(), 4u);
    const char* names[4] = {"A", "B", "G", "R"};
    // Maps the file's sorted order to the position inside an RGBA pixel: A is value 3, B 2, G 1
    // and R 0.
    const int index[4] = {3, 2, 1, 0};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(channels[i].name, names[i]);
        EXPECT_EQ(channels[i].type, 1);
        EXPECT_EQ(channels[i].bytes, plane(image->layers[0], index[i])) << names[i];
    }

    qam::Image* back = read_path(w.path);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->layers.size(), 1u);
    // The name "main" comes back although the part has another name: in a single-part file,
    // channels with bare letters form the layer "main".
    EXPECT_EQ(back->layers[0]->name, "main");
    EXPECT_EQ(back->layers[0]->format, F::RGBA_F16);
    EXPECT_EQ(layer_bytes(back->layers[0]), pixels);
    qam::image_free(back);
    qam::image_free(image);
}

TEST_F(Exr_Test, LayersShareOnePartOrEachHaveTheirOwn) {
    std::vector<u8> rgb = bytes_of<f32>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::vector<u8> mask = bytes_of<f32>({0.5f, 0.25f, 0.125f, 0.0625f});
    // 0xFFFFFFFF has no exact f32 value, so a uint channel that passed through float on its way
    // would come back changed.
    std::vector<u8> ids = bytes_of<u32>({7, 8, 9, 0xFFFFFFFF, 1, 2, 3, 4});
    qam::Image* image = make_image({{"main", F::RGB_F32, 2, 2, rgb}, {"mask", F::R_F32, 2, 2, mask},
                                    {"ids", F::RG_U32, 2, 2, ids}});

    // One part: B, G, R of "main", mask.R, ids.G, ids.R, all in one window.
    Written one = write_image(qam::image_write_exr, image, 0, "one.exr");
    ASSERT_TRUE(one.ok);
    std::string header = exrheader(one.path);
    // "main" is written with bare letters and the other layers with their name as a prefix. The
    // sort goes by character code, where capitals precede small letters, so B, G and R come before
    // ids and mask.
    EXPECT_NE(header.find("    B, 32-bit floating-point, sampling 1 1\n"
                          "    G, 32-bit floating-point, sampling 1 1\n"
                          "    R, 32-bit floating-point, sampling 1 1\n"
                          "    ids.G, 32-bit unsigned integer, sampling 1 1\n"
                          "    ids.R, 32-bit unsigned integer, sampling 1 1\n"
                          "    mask.R, 32-bit floating-point, sampling 1 1\n"),
              std::string::npos)
        << header;
    std::vector<Channel> channels = decode_independently(one.path);
    ASSERT_EQ(channels.size(), 6u);
    // Positions follow the sorted list above: 0 is B, the third value of an RGB pixel; 2 is R; 3
    // is ids.G, the second value of layer 2. mask has a single channel, so its plane equals the
    // layer's bytes.
    EXPECT_EQ(channels[0].bytes, plane(image->layers[0], 2));
    EXPECT_EQ(channels[2].bytes, plane(image->layers[0], 0));
    EXPECT_EQ(channels[3].bytes, plane(image->layers[2], 1));
    EXPECT_EQ(channels[5].bytes, mask);

    // One part per layer: three parts named after their layers, each with bare letters.
    Written parts = write_image(qam::image_write_exr, image, 4, "parts.exr");
    ASSERT_TRUE(parts.ok);
    header = exrheader(parts.path);
    for (const char* name : {"\"main\"", "\"mask\"", "\"ids\""}) {
        EXPECT_NE(header.find(std::string("name (type string): ") + name), std::string::npos) << header;
    }
    // In a part of its own the layer's name is the part's name, so the channel must not repeat it
    // as a prefix.
    EXPECT_EQ(header.find("mask.R"), std::string::npos) << header;
    // Parts follow the order of the image's layers, so part 1 is "mask".
    channels = decode_independently(parts.path, 1);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].name, "R");
    EXPECT_EQ(channels[0].bytes, mask);

    // Both read back as the same three layers, each from its own channels.
    for (const Written* w : {&one, &parts}) {
        qam::Image* back = read_path(w->path);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->layers.size(), 3u);
        for (const qam::Image_Layer* original : image->layers) {
            const qam::Image_Layer* l = find_layer(back, original->name);
            ASSERT_NE(l, nullptr) << original->name;
            EXPECT_EQ(l->format, original->format);
            EXPECT_EQ(layer_bytes(l), layer_bytes(original)) << original->name;
        }
        qam::image_free(back);
    }
    qam::image_free(image);
}

TEST_F(Exr_Test, ChannelSetsFormLayers) {
    auto h = [](std::initializer_list<f32> v) { return halves(v); };
    auto f = [](std::initializer_list<f32> v) { return bytes_of<f32>(v); };
    struct Expected {
        std::string name;
        F format;
        std::vector<u8> bytes;
    };
    // One input file and what the reader makes of it. When ok is false the file must be refused
    // and layers stays empty.
    struct Case {
        const char* what;
        std::vector<Channel> channels;
        bool ok;
        // Compared by index, so the order counts as well as the names.
        std::vector<Expected> layers;
    };
    // Every plane holds two pixels. In the first case R {1, 4}, G {2, 5}, B {3, 6} and A {1, 1}
    // interleave to 1, 2, 3, 1, 4, 5, 6, 1. Y beside RGB, or A alone, makes the read fail, while a
    // Z beside a complete layer is left out. In the last case 100000 and 65504 * 2 both exceed the
    // largest half, so the same overflow result is expected of both.
    const std::vector<Case> cases = {
        {"A, B, G, R half",
         {{"A", 1, h({1, 1})}, {"B", 1, h({3, 6})}, {"G", 1, h({2, 5})}, {"R", 1, h({1, 4})}},
         true,
         {{"main", F::RGBA_F16, h({1, 2, 3, 1, 4, 5, 6, 1})}}},
        {"Y float", {{"Y", 2, f({0.5f, 0.75f})}}, true, {{"main", F::R_F32, f({0.5f, 0.75f})}}},
        {"R, G, B and Y", {{"R", 1, h({1, 2})}, {"G", 1, h({1, 2})}, {"B", 1, h({1, 2})}, {"Y", 1, h({1, 2})}}, false, {}},
        {"A alone", {{"A", 1, h({1, 2})}}, false, {}},
        {"diffuse RGB and Z",
         {{"diffuse.R", 2, f({1, 2})}, {"diffuse.G", 2, f({3, 4})}, {"diffuse.B", 2, f({5, 6})}, {"Z", 2, f({9, 9})}},
         true,
         {{"diffuse", F::RGB_F32, f({1, 3, 5, 2, 4, 6})}}},
        {"main and diffuse",
         {{"B", 1, h({3, 3})}, {"G", 1, h({2, 2})}, {"R", 1, h({1, 1})}, {"diffuse.B", 1, h({6, 6})},
          {"diffuse.G", 1, h({5, 5})}, {"diffuse.R", 1, h({4, 4})}},
         true,
         {{"main", F::RGB_F16, h({1, 2, 3, 1, 2, 3})}, {"diffuse", F::RGB_F16, h({4, 5, 6, 4, 5, 6})}}},
        {"uint R and G", {{"R", 0, bytes_of<u32>({1, 2})}, {"G", 0, bytes_of<u32>({3, 0xFFFFFFFF})}}, true,
         {{"main", F::RG_U32, bytes_of<u32>({1, 3, 2, 0xFFFFFFFF})}}},
        // The layer takes the type of the first channel met (B, in sorted order); the others are
        // converted to it.
        {"mixed types", {{"B", 2, f({0.5f, 3})}, {"G", 1, h({0.25f, 2})}, {"R", 0, bytes_of<u32>({7, 1})}}, true,
         {{"main", F::RGB_F32, f({7, 0.25f, 0.5f, 1, 2, 3})}}},
        {"mixed half first", {{"G", 1, h({0.25f, 2})}, {"R", 2, f({1.5f, 100000})}}, true,
         {{"main", F::RG_F16, h({1.5f, 0.25f, 65504 * 2, 2})}}},
    };
    // Every case compressed with zlib in blocks of 16 rows; the first two also stored and in blocks
    // of one row.
    for (const char* compression : {"zip", "none", "zips"}) {
        for (const Case& c : cases) {
            // The pointer difference is the case's index. It works because c refers to an element
            // of the vector itself; a copy in the loop head would break it.
            if (std::string_view(compression) != "zip" && &c - cases.data() >= 2) break;
            SCOPED_TRACE(std::string(c.what) + " " + compression);
            std::string path = python_exr("in.exr", compression, {0, 0, 1, 0}, c.channels);
            if (std::string_view(compression) == "zip") exrheader(path);  // OpenEXR's tools accept the file
            qam::Image* image = read_path(path);
            // Stops the test on a mismatch, so past this line a null image means an expected
            // refusal with nothing to free.
            ASSERT_EQ(image != nullptr, c.ok);
            if (!image) continue;
            ASSERT_EQ(image->layers.size(), c.layers.size());
            for (usize i = 0; i < c.layers.size(); i++) {
                EXPECT_EQ(image->layers[i]->name, c.layers[i].name);
                EXPECT_EQ(image->layers[i]->format, c.layers[i].format);
                EXPECT_EQ(image->layers[i]->size, (qam::Image_Size{2, 1}));
                EXPECT_EQ(layer_bytes(image->layers[i]), c.layers[i].bytes);
            }
            qam::image_free(image);
        }
    }
}

TEST_F(Exr_Test, PartsCombinedByExrmultipartReadAsLayersNamedAfterTheirParts) {
    std::vector<u8> a = halves({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::vector<u8> b = halves({-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12});
    auto planes = [](const std::vector<u8>& v) {
        std::vector<std::vector<u8>> p(3);
        // Deals the 2-byte halves out in turn, value i to plane i % 3. Value 4 occupies bytes 8
        // and 9 and goes to plane 1, as the green of the second pixel.
        for (usize i = 0; i < v.size() / 2; i++) p[i % 3].insert(p[i % 3].end(), v.begin() + static_cast<long>(2 * i), v.begin() + static_cast<long>(2 * i + 2));
        return p;
    };
    auto pa = planes(a), pb = planes(b);
    std::string fa = python_exr("a.exr", "zip", {0, 0, 1, 1}, {{"R", 1, pa[0]}, {"G", 1, pa[1]}, {"B", 1, pa[2]}});
    // Stored uncompressed while the first file uses zip, so the two inputs of the combined file
    // differ in compression as well as in pixels.
    std::string fb = python_exr("b.exr", "none", {0, 0, 1, 1}, {{"R", 1, pb[0]}, {"G", 1, pb[1]}, {"B", 1, pb[2]}});
    std::string combined = host("combined.exr");
    // The "::left" and "::right" after each path give the parts their names, and these become the
    // layer names checked below.
    Command_Result r = run_command("exrmultipart -combine -i " + quote(fa + "::left") + " " + quote(fb + "::right") +
                                   " -o " + quote(combined) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;

    qam::Image* image = read_path(combined);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->layers.size(), 2u);
    // Bare R, G and B would be "main" in a single-part file; here the part's name takes that
    // place.
    EXPECT_EQ(image->layers[0]->name, "left");
    EXPECT_EQ(image->layers[1]->name, "right");
    EXPECT_EQ(layer_bytes(image->layers[0]), a);
    EXPECT_EQ(layer_bytes(image->layers[1]), b);
    qam::image_free(image);

    // The same layer name in two parts: the part's name tells the second apart.
    std::string fc = python_exr("c.exr", "none", {0, 0, 1, 1}, {{"diffuse.R", 1, pa[0]}});
    std::string fd = python_exr("d.exr", "none", {0, 0, 1, 1}, {{"diffuse.R", 1, pb[0]}});
    std::string twice = host("twice.exr");
    r = run_command("exrmultipart -combine -i " + quote(fc + "::one") + " " + quote(fd + "::two") + " -o " + quote(twice) +
                    " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    image = read_path(twice);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->layers.size(), 2u);
    // The first part to use a layer name keeps it unprefixed, so "one" does not appear; the second
    // gets its part's name in front.
    EXPECT_EQ(image->layers[0]->name, "diffuse");
    EXPECT_EQ(image->layers[1]->name, "two.diffuse");
    EXPECT_EQ(layer_bytes(image->layers[1]), pb[0]);
    qam::image_free(image);
}

TEST_F(Exr_Test, GpuAndTransformFlags) {
    qam::Image* image = make_image({{"main", F::RGB_F16, 2, 1, halves({1, 2, 3, 4, 5, 6})}});
    Written w = write_image(qam::image_write_exr, image, 0, "rgb.exr");
    ASSERT_TRUE(w.ok);
    // Flag 2 widens three channels to four and fills alpha with 1, so the 6 halves written come
    // back as 8.
    qam::Image* back = read_path(w.path, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->layers[0]->format, F::RGBA_F16);
    EXPECT_EQ(layer_bytes(back->layers[0]), halves({1, 2, 3, 1, 4, 5, 6, 1}));
    qam::image_free(back);
    qam::image_free(image);

    // With no bytes given the layer is zero-filled; this part of the test looks at size and
    // format, not at pixels.
    image = make_image({{"main", F::R_F32, 4096, 2048, {}}});
    w = write_image(qam::image_write_exr, image, 0, "big.exr");
    ASSERT_TRUE(w.ok);
    // Flag 16 brings 4096 x 2048 down to 2048 x 2048: the width is halved, the height stays, so
    // the aspect ratio is not kept. It also turns 32-bit floats into halves.
    back = read_path(w.path, 16);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->layers[0]->size, (qam::Image_Size{2048, 2048}));
    EXPECT_EQ(back->layers[0]->format, F::R_F16);
    qam::image_free(back);
    qam::image_free(image);
}

TEST_F(Exr_Test, WritesThatCannotBeMadeFail) {
    struct Case {
        const char* what;
        std::vector<Layer_Spec> layers;
        u64 flags;
    };
    // Layers without bytes are zero-filled, so the refusals come from format and size alone.
    // Eight-bit formats fail with or without flag 4. A second layer fails in a shared part whether
    // it is smaller or larger than the first, and 16385 is one above the limit of 16384.
    const std::vector<Case> cases = {
        {"an R_UNORM8 layer", {{"main", F::R_UNORM8, 2, 2, {}}}, 0},
        {"an R_UNORM8 layer in its own part", {{"main", F::R_UNORM8, 2, 2, {}}}, 4},
        {"an SRGB layer beside a float layer", {{"main", F::R_F32, 2, 2, {}}, {"colour", F::SRGB, 2, 2, {}}}, 0},
        {"layers of different sizes in one part", {{"main", F::R_F32, 4, 4, {}}, {"small", F::RGBA_F32, 2, 1, {}}}, 0},
        {"a smaller first layer", {{"main", F::R_F16, 1, 1, {}}, {"big", F::RGBA_F32, 64, 64, {}}}, 0},
        {"a layer too wide", {{"main", F::R_F16, 16385, 1, {}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built by hand because make_image takes an initializer_list, which cannot be made from
        // the case's vector.
        qam::Image* image = qam::image_new("");
        for (const Layer_Spec& l : c.layers) {
            // The image itself must accept the layer, even one 16385 wide, so that the failure
            // expected below is the writer's.
            ASSERT_NE(qam::image_add_layer(image, l.name, l.format, {l.width, l.height}, {}, qam::Layer_Data_Mode::COPY), nullptr);
        }
        Written w = write_image(qam::image_write_exr, image, c.flags, "bad.exr");
        EXPECT_FALSE(w.ok);
        qam::image_free(image);
    }
    // Layers of different sizes each in their own part are fine.
    qam::Image* image = make_image({{"main", F::R_F32, 4, 4, pattern(64)}, {"small", F::RGBA_F16, 2, 1, pattern(16, 2)}});
    // The sizes refused above are accepted with flag 4, since each part has a data window of its
    // own.
    Written w = write_image(qam::image_write_exr, image, 4, "sizes.exr");
    ASSERT_TRUE(w.ok);
    qam::Image* back = read_path(w.path);
    ASSERT_NE(back, nullptr);
    // Compared as bytes, so a NaN that the pattern happens to form cannot upset the equality.
    EXPECT_EQ(layer_bytes(find_layer(back, "small")), layer_bytes(image->layers[1]));
    EXPECT_EQ(find_layer(back, "main")->size, (qam::Image_Size{4, 4}));
    qam::image_free(back);
    // A destination that stops taking bytes.
    EXPECT_FALSE(write_limited(qam::image_write_exr, image, 0, 100).ok);
    qam::image_free(image);
}

TEST_F(Exr_Test, FilesTheReaderCannotTakeFailCleanly) {
    // Four halves fill each of the 2 x 2 windows below, wherever the window begins.
    std::vector<u8> r2 = halves({1, 2, 3, 4});
    // Tiled parts: exrmaketiled's output.
    std::string scan = python_exr("scan.exr", "none", {0, 0, 1, 1}, {{"R", 1, r2}});
    std::string tiled = host("tiled.exr");
    ASSERT_EQ(run_command("exrmaketiled " + quote(scan) + " " + quote(tiled) + " 2>&1").status, 0);
    // The reader takes scanline parts and refuses tiled ones, so what exrmaketiled produces cannot
    // be checked through read_path; decode_independently uses the Python decoder for it.
    EXPECT_EQ(read_path(tiled), nullptr);
    // A data window that does not begin at row 0.
    EXPECT_EQ(read_path(python_exr("offset.exr", "zip", {0, 3, 1, 4}, {{"R", 1, r2}})), nullptr);
    // One that begins above row 0 reads (its rows from row 0 on) or fails, never past the layer.
    for (const char* compression : {"none", "zip"}) {
        // The window covers rows -1 and 0. Both outcomes are accepted, so nothing is asserted: a
        // write outside the layer would show as a crash or a sanitizer report.
        qam::Image* image = read_path(python_exr("above.exr", compression, {0, -1, 1, 0}, {{"R", 1, r2}}));
        qam::image_free(image);
    }
    // A window over the 16384 limit.
    std::vector<u8> wide(16385 * 2);
    // xMax is inclusive, so 0 to 16384 makes 16385 columns, one too many; the plane above has
    // exactly that many halves.
    EXPECT_EQ(read_path(python_exr("wide.exr", "zip", {0, 0, 16384, 0}, {{"R", 1, wide}})), nullptr);
    // Not EXR at all, and an empty file.
    EXPECT_FALSE(read_bytes(qam::image_read_exr, as_bytes("v/1\x01 and then nothing useful")).ok);
    EXPECT_FALSE(read_bytes(qam::image_read_exr, std::vector<u8>{}).ok);
}

TEST_F(Exr_Test, ReadingThroughAnUncachedStream) {
    // At 16 bytes a pixel the pattern fills 33 x 70 exactly. PIZ packs 32 rows to a block, so 70
    // rows need three blocks, the last with 6 rows, and the reader has to go on past the first.
    qam::Image* image = make_image({{"main", F::RGBA_F32, 33, 70, pattern(33 * 70 * 16)}});
    Written w = write_image(qam::image_write_exr, image, 0, "u.exr");
    ASSERT_TRUE(w.ok);
    // The mount works on this disk through a pointer, so the disk must outlive the unmount below.
    qio_test::Fake_Disk disk;
    disk.bytes.assign(w.bytes.begin(), w.bytes.end());
    qio::Mount* m = mount_fake(&disk, "uncached");
    auto [s, ok] = qio::stream_open_file_on(ctx, m, "f", qio::File_Flag::READ);
    ASSERT_TRUE(ok);
    qam::Read_Result r = qam::image_read_exr(nullptr, s, 0);
    // Stream and mount are released before the result is asserted, so a failed read leaves neither
    // behind. The layers are compared after that, so the image must not depend on the stream any
    // more.
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(layer_bytes(static_cast<qam::Image*>(r.data)->layers[0]), layer_bytes(image->layers[0]));
    qam::image_free(static_cast<qam::Image*>(r.data));
    qam::image_free(image);
}

}  // namespace
