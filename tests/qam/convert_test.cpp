// Layer conversions (to 8 bits, half to single, three to four channels), the resampling kernels and
// the octahedral transform of large equirectangular layers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "qam/qam.h"
#include "qts/helpers.h"
#include "qts/qts.h"

namespace {

using qam::Image_Format;
using qam::Layer_Data_Mode;

// Copies the values' bytes as they lie in memory, so layers and kernels get components in the
// machine's own byte order. T has to be named when the literals have another type:
// bytes_of<u16>({1, 2}) gives 4 bytes, while plain ints would give 8.
template <class T>
std::vector<u8> bytes_of(std::initializer_list<T> values) {
    std::vector<u8> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// The index counts components, not pixels: channel c of pixel i in an RGBA layer is 4 * i + c.
// Nothing checks the range.
template <class T>
T value_at(const qam::Image_Layer* layer, usize index) {
    T v;
    // The layer stores raw bytes, so the value is copied out instead of read through a cast
    // pointer, which would break the aliasing rules.
    std::memcpy(&v, layer->data.data() + index * sizeof(T), sizeof(T));
    return v;
}

// Returns the bit pattern, not a number, so expectations compare halves exactly, including the
// sign of zero.
u16 half(f32 v) { return core::f32_to_f16_ties_away(v).bits; }

// An image with one layer "main".
struct One_Layer {
    // The image is owned here and freed in the destructor. The layer pointer is only borrowed from
    // it and must not be used after this object is gone.
    qam::Image* image = qam::image_new("");
    qam::Image_Layer* layer = nullptr;
    One_Layer(Image_Format f, qam::Image_Size size, const std::vector<u8>& pixels) {
        layer = qam::image_add_layer(image, "main", f, size, pixels, Layer_Data_Mode::COPY);
        // The ASSERT macros return from the function and so can't be used in a constructor. A
        // failed add is only recorded here, and the test body goes on with a null layer.
        EXPECT_NE(layer, nullptr);
    }
    ~One_Layer() { qam::image_free(image); }
};

// The expected bytes fit v^(1/2.4) × 255 with the fraction dropped: 0.5 gives 191.04 and so 191,
// and 0.044921875 gives 69.99 and so 69. Values above 1 stop at 255, and both -1 and NaN also end
// at 255, not 0.
TEST(Layer_To_Unorm8, FloatLayersGoThroughThePowerCurve) {
    One_Layer singles(Image_Format::RGBA_F32, {2, 1}, bytes_of<f32>({0.0f, 0.5f, 1.0f, 2.0f, -1.0f, NAN, 0.044921875f, 1e-30f}));
    // Set only so that the conversion has something to drop: the name has to survive it, the
    // metadata must not.
    qam::image_layer_add_metadata(singles.layer, "PROJECTION", "OCTAHEDRAL");
    ASSERT_TRUE(qam::image_layer_to_unorm8(singles.layer));
    EXPECT_EQ(singles.layer->format, Image_Format::RGBA_UNORM8);
    EXPECT_EQ(singles.layer->name, "main");
    EXPECT_TRUE(singles.layer->metadata.empty());
    EXPECT_EQ(std::vector<u8>(singles.layer->data.begin(), singles.layer->data.end()),
              (std::vector<u8>{0, 191, 255, 255, 255, 255, 69, 0}));

    // Half-precision intermediates: the same value gives 70 from a half layer.
    One_Layer halves16(Image_Format::RG_F16, {1, 1}, bytes_of<u16>({half(0.044921875f), half(0.5f)}));
    // Halves between 64 and 128 are 1/16 apart, so a product near 69.99 rounds up to 70.0 before
    // the fraction is dropped. Computing this path in single precision would give 69 and fail
    // here.
    ASSERT_TRUE(qam::image_layer_to_unorm8(halves16.layer));
    EXPECT_EQ(halves16.layer->format, Image_Format::RG_UNORM8);
    EXPECT_EQ(halves16.layer->data[0], 70);
    EXPECT_EQ(halves16.layer->data[1], 191);
}

TEST(Layer_To_Unorm8, FormatsByComponent) {
    struct Case {
        Image_Format from;
        bool ok;
        Image_Format to;
    };
    // Float layers convert and keep their channel count. Layers already in 8-bit normalized or
    // sRGB form succeed without change. The 16-bit normalized layer and the integer layers are
    // refused and must keep their format.
    const Case cases[] = {
        {Image_Format::R_F16, true, Image_Format::R_UNORM8},      {Image_Format::RGB_F16, true, Image_Format::RGB_UNORM8},
        {Image_Format::RG_F32, true, Image_Format::RG_UNORM8},    {Image_Format::RGB_F32, true, Image_Format::RGB_UNORM8},
        {Image_Format::SRGBA, true, Image_Format::SRGBA},         {Image_Format::SRGB, true, Image_Format::SRGB},
        {Image_Format::RGBA_UNORM8, true, Image_Format::RGBA_UNORM8},
        {Image_Format::RGB_UNORM16, false, Image_Format::RGB_UNORM16}, {Image_Format::R_U8, false, Image_Format::R_U8},
        {Image_Format::RG_U16, false, Image_Format::RG_U16},      {Image_Format::RGBA_U32, false, Image_Format::RGBA_U32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*core::enum_to_name(c.from));
        // No pixels are passed, yet the layer still has a buffer of full size, which the size
        // check below relies on.
        One_Layer img(c.from, {3, 2}, {});
        const u8* before = img.layer->data.data();
        EXPECT_EQ(qam::image_layer_to_unorm8(img.layer), c.ok);
        EXPECT_EQ(img.layer->format, c.to);
        EXPECT_EQ(img.layer->size, (qam::Image_Size{3, 2}));
        // The buffer has to follow the format: a float layer that changed its format but kept its
        // old storage would fail here.
        EXPECT_EQ(img.layer->data.size(), qam::image_layer_byte_size(c.to, {3, 2}));
        // Covers refused layers as well as those that need no work: the same address shows that
        // the buffer was not replaced.
        if (c.from == c.to) {
            EXPECT_EQ(img.layer->data.data(), before);  // untouched
        }
    }
}

TEST(Layer_Half_To_Single, WidensExactly) {
    // Edge cases of the half format: both zeros, the smallest and largest subnormals, 1 and its
    // successor, the largest finite value, both infinities, and the smallest normal. The 12 values
    // fill the 2 × 2 layer of three channels exactly.
    const u16 halves[] = {0x0000, 0x8000, 0x0001, 0x03FF, 0x3C00, 0x3C01, 0x7BFF, 0x7C00, 0xFC00, 0xC000, 0x3555, 0x0400};
    One_Layer img(Image_Format::RGB_F16, {2, 2}, bytes_of<u16>({halves[0], halves[1], halves[2], halves[3], halves[4],
                                                              halves[5], halves[6], halves[7], halves[8], halves[9],
                                                              halves[10], halves[11]}));
    ASSERT_TRUE(qam::image_layer_half_to_single(img.layer));
    EXPECT_EQ(img.layer->format, Image_Format::RGB_F32);
    for (usize i = 0; i < 12; i++) {
        f32 v = value_at<f32>(img.layer, i);
        EXPECT_EQ(half(v), halves[i]) << i;  // exact: narrowing gives the same half back
        // 0.0f == -0.0f is true, so a lost sign on zero shows only in the sign bit.
        EXPECT_EQ(std::signbit(v), (halves[i] & 0x8000) != 0);
    }
    EXPECT_EQ(value_at<f32>(img.layer, 2), std::ldexp(1.0f, -24));  // the smallest subnormal

    // A layer that isn't half precision counts as success and stays as it is, unlike
    // image_layer_to_unorm8, which returns false for formats it can't convert.
    One_Layer other(Image_Format::RGBA_UNORM16, {1, 1}, {});
    const u8* before = other.layer->data.data();
    EXPECT_TRUE(qam::image_layer_half_to_single(other.layer));
    EXPECT_EQ(other.layer->data.data(), before);
}

TEST(Layer_To_Gpu, ThreeChannelLayersGetAnOpaqueAlpha) {
    struct Case {
        Image_Format from;
        Image_Format to;
        std::vector<u8> pixel;
        std::vector<u8> alpha;
    };
    // Alpha is the component's largest value for normalized formats and 1.0 for float formats
    // (0x3C00 as a half), but 0 for plain integer formats. The half pixels 1, 2, 3 are raw bit
    // patterns, so any numeric conversion on the way would change them.
    const Case cases[] = {
        {Image_Format::SRGB, Image_Format::SRGBA, {1, 2, 3}, {255}},
        {Image_Format::RGB_UNORM8, Image_Format::RGBA_UNORM8, {1, 2, 3}, {255}},
        {Image_Format::RGB_UNORM16, Image_Format::RGBA_UNORM16, bytes_of<u16>({1, 2, 3}), bytes_of<u16>({65535})},
        {Image_Format::RGB_F16, Image_Format::RGBA_F16, bytes_of<u16>({1, 2, 3}), bytes_of<u16>({0x3C00})},
        {Image_Format::RGB_F32, Image_Format::RGBA_F32, bytes_of<f32>({1, 2, 3}), bytes_of<f32>({1.0f})},
        {Image_Format::RGB_U8, Image_Format::RGBA_U8, {1, 2, 3}, {0}},
        {Image_Format::RGB_U16, Image_Format::RGBA_U16, bytes_of<u16>({1, 2, 3}), bytes_of<u16>({0})},
        {Image_Format::RGB_U32, Image_Format::RGBA_U32, bytes_of<u32>({1, 2, 3}), bytes_of<u32>({0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*core::enum_to_name(c.from));
        // Two pixels check the stride: the second one has to move from component 3 to component 4
        // to make room for the first alpha.
        std::vector<u8> two = c.pixel;
        two.insert(two.end(), c.pixel.begin(), c.pixel.end());
        One_Layer img(c.from, {1, 2}, two);
        ASSERT_NE(qam::image_add_layer(img.image, "mask", Image_Format::R_UNORM8, {1, 2}, {}, Layer_Data_Mode::COPY),
                  nullptr);
        const u8* mask = img.image->layers[1]->data.data();
        // Works on the whole image, not on one layer like the two conversions above, so the
        // one-channel mask passes through the same call.
        ASSERT_TRUE(qam::image_layer_to_gpu(img.image));
        EXPECT_EQ(img.layer->format, c.to);
        std::vector<u8> expected = c.pixel;
        expected.insert(expected.end(), c.alpha.begin(), c.alpha.end());
        std::vector<u8> both = expected;
        both.insert(both.end(), expected.begin(), expected.end());
        EXPECT_EQ(std::vector<u8>(img.layer->data.begin(), img.layer->data.end()), both);
        // One-channel layers are left as they are.
        EXPECT_EQ(img.image->layers[1]->format, Image_Format::R_UNORM8);
        EXPECT_EQ(img.image->layers[1]->data.data(), mask);
    }
}

// ---- Kernels -------------------------------------------------------------------------------------

qam::Filter_Args args_at(qam::Image_Size src, f32 x, f32 y, u32 channels, qam::Wrap_Mode wx = qam::Wrap_Mode::REPEAT,
                         qam::Wrap_Mode wy = qam::Wrap_Mode::EDGE) {
    qam::Filter_Args a;
    a.src_size = src;
    a.position[0] = x;
    a.position[1] = y;
    a.dst_index = 0;
    a.channels = channels;
    a.wrap[0] = wx;
    a.wrap[1] = wy;
    return a;
}

TEST(Filter_Kernels, BilinearWeightsAndWrapModes) {
    using W = qam::Wrap_Mode;
    const std::vector<u8> row = {10, 20, 30};  // 3 × 1
    struct Case {
        f32 x;
        W wrap;
        u8 expected;
    };
    // The kernel weighs the two pixels around x - 0.5. For x = 1.0 that is 0.5, so pixels 0 and 1
    // count half each: (10 + 20) / 2 = 15. With y = 0.5 in a one-row image the vertical weight
    // falls entirely on row 0.
    const Case cases[] = {
        {1.5f, W::REPEAT, 20},   // a pixel centre
        {1.0f, W::REPEAT, 15},   // halfway between the first two
        {0.25f, W::REPEAT, 15},  // index -1 wraps to the last pixel: 30 × 0.25 + 10 × 0.75
        {0.25f, W::EDGE, 10},    // index -1 clamps to the first
        {2.75f, W::REPEAT, 25},  // index 3 wraps to the first: 30 × 0.75 + 10 × 0.25
        {2.75f, W::EDGE, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        u8 out = 0;
        qam::filter_u8({&out, 1}, row, args_at({3, 1}, c.x, 0.5f, 1, c.wrap));
        EXPECT_EQ(out, c.expected);
    }

    // Two rows, two channels: y is interpolated with the edge rule on both ends.
    std::vector<u8> u16s = bytes_of<u16>({100, 1000, 300, 3000});  // 1 × 2, RG
    u8 out[4] = {};
    // The output is raw bytes, two per channel, and the checks put each value together low byte
    // first.
    qam::filter_u16(out, u16s, args_at({1, 2}, 0.5f, 1.0f, 2));  // between the rows: (200, 2000)
    EXPECT_EQ(out[0] | (out[1] << 8), 200);
    EXPECT_EQ(out[2] | (out[3] << 8), 2000);
    // y - 0.5 is -0.5 here, so the kernel mixes rows -1 and 0. Both clamp to row 0, and the result
    // is that row unchanged.
    qam::filter_u16(out, u16s, args_at({1, 2}, 0.5f, 0.0f, 2));  // above the first row
    EXPECT_EQ(out[0] | (out[1] << 8), 100);
    qam::filter_u16(out, u16s, args_at({1, 2}, 0.5f, 2.0f, 2));  // below the last row
    EXPECT_EQ(out[2] | (out[3] << 8), 3000);

    std::vector<u8> u32s = bytes_of<u32>({100, 201});
    u32 o32 = 0;
    qam::filter_u32({reinterpret_cast<u8*>(&o32), 4}, u32s, args_at({2, 1}, 1.0f, 0.5f, 1));
    EXPECT_EQ(o32, 150u);  // 150.5 truncated
}

TEST(Filter_Kernels, HalfOutputRoundsTiesAwayFromZero) {
    // Halfway between 1 and the next half (1 + 2^-10): ties away from zero give the larger one,
    // where ties to even would give 1.
    std::vector<u8> src = bytes_of<u16>({0x3C00, 0x3C01});
    u16 out = 0;
    qam::filter_f16({reinterpret_cast<u8*>(&out), 2}, src, args_at({2, 1}, 1.0f, 0.5f, 1));
    EXPECT_EQ(out, 0x3C01);
    // The negative pair tells rounding away from zero apart from rounding up, which would give
    // 0xBC00 here.
    std::vector<u8> neg = bytes_of<u16>({0xBC00, 0xBC01});
    qam::filter_f16({reinterpret_cast<u8*>(&out), 2}, neg, args_at({2, 1}, 1.0f, 0.5f, 1));
    EXPECT_EQ(out, 0xBC01);

    std::vector<u8> singles = bytes_of<f32>({1.0f, 1.0009765625f});
    qam::filter_f32_to_f16({reinterpret_cast<u8*>(&out), 2}, singles, args_at({2, 1}, 1.0f, 0.5f, 1));
    EXPECT_EQ(out, 0x3C01);
}

TEST(Filter_Kernels, HighlightCompressionOfSingleFloats) {
    struct Case {
        f32 in;
        u16 out;
    };
    // Values up to 10000 pass. Above that a parabola takes over; it meets 10000 at 10000 and peaks
    // at 654400 with 65440, and larger inputs stay at that peak instead of coming down the other
    // side.
    const Case cases[] = {
        {5000.0f, half(5000.0f)},    // passed through
        {10000.0f, half(10000.0f)},  // 10000 stays 10000
        {1000000.0f, 0x7BFD},     // 65440, not the largest half
        {654400.0f, 0x7BFD},
        {-2.0f, 0xC000},          // negative values pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<u8> src = bytes_of<f32>({c.in});
        u16 out = 0;
        qam::filter_f32_to_f16({reinterpret_cast<u8*>(&out), 2}, src, args_at({1, 1}, 0.5f, 0.5f, 1));
        EXPECT_EQ(out, c.out);
        // Compared without tolerance because 5000, 10000, -2 and 65440 are all exact halves. The
        // 654000 limit only splits the capped inputs from those that pass unchanged.
        EXPECT_EQ(core::f16_to_f32(core::f16{out}), c.in > 654000 ? 65440.0f : c.in);
    }
    // Between 10000 and 654400 the curve flattens: rising, below 65440.
    u16 previous = half(10000.0f);
    // The inputs must stay in rising order, as each result is compared with the one before.
    // Positive halves sort like their bit patterns, so comparing the raw u16 values is enough.
    for (f32 v : {20000.0f, 100000.0f, 300000.0f, 600000.0f}) {
        std::vector<u8> src = bytes_of<f32>({v});
        u16 out = 0;
        qam::filter_f32_to_f16({reinterpret_cast<u8*>(&out), 2}, src, args_at({1, 1}, 0.5f, 0.5f, 1));
        EXPECT_GT(out, previous) << v;
        EXPECT_LT(out, 0x7BFD) << v;
        previous = out;
    }
    // A NaN stays NaN.
    std::vector<u8> nan = bytes_of<f32>({NAN});
    u16 out = 0;
    qam::filter_f32_to_f16({reinterpret_cast<u8*>(&out), 2}, nan, args_at({1, 1}, 0.5f, 0.5f, 1));
    // Only NaN-ness is checked, since many bit patterns are NaN.
    EXPECT_TRUE(std::isnan(core::f16_to_f32(core::f16{out})));
}

TEST(Filter_Kernels, ChannelCountsOutsideOneToFourWriteNothing) {
    // Room for 4 pixels of 5 channels, so even a kernel that did handle 5 would read inside the
    // buffer. The 200s would then show up in the zeroed output.
    std::vector<u8> src(5 * 4, 200);
    for (u32 channels : {0u, 5u}) {
        std::vector<u8> out(8, 0);
        qam::filter_u8(out, src, args_at({4, 1}, 1.0f, 0.5f, channels));
        EXPECT_EQ(out, std::vector<u8>(8, 0));
    }
}

// ---- The octahedral transform --------------------------------------------------------------------

class Transform : public ::testing::Test {
protected:
    qts::Context tasks;
    // If this assertion fails, the test body is skipped, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(qts::init(tasks, 4)); }
    void TearDown() override { qts::fini(tasks); }
};

// Builds a layer of count equal pixels; the length of the pixel list sets the number of channels.
// With a constant source, the expected output doesn't depend on where each pixel samples.
template <class T>
std::vector<u8> filled(usize count, std::initializer_list<T> pixel) {
    std::vector<u8> out;
    out.reserve(count * pixel.size() * sizeof(T));
    std::vector<u8> one = bytes_of<T>(pixel);
    for (usize i = 0; i < count; i++) out.insert(out.end(), one.begin(), one.end());
    return out;
}

TEST_F(Transform, OutputSizesAndWhichLayersChange) {
    struct Case {
        qam::Image_Size in;
        qam::Image_Size out;
    };
    // One side above 2048 is enough to trigger the transform. The output sizes fit the larger of
    // 2048 and half the source, axis by axis: 4200 gives 2100, while 100 is raised to 2048. Tiles
    // are 256 pixels a side, and 2100 = 8 × 256 + 52.
    const Case cases[] = {
        {{2048, 2048}, {2048, 2048}},  // untouched
        {{2049, 100}, {2048, 2048}},
        {{4096, 4200}, {2048, 2100}},  // 8 × 9 tiles, the last row of tiles 52 pixels high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}x{}", c.in.width, c.in.height));
        One_Layer img(Image_Format::R_UNORM8, c.in, filled<u8>(u64{c.in.width} * c.in.height, {9}));
        const u8* before = img.layer->data.data();
        ASSERT_TRUE(qam::image_layer_transform(img.image, &tasks));
        EXPECT_EQ(img.layer->size, c.out);
        EXPECT_EQ(img.layer->format, Image_Format::R_UNORM8);
        bool changed = c.in.width > 2048 || c.in.height > 2048;
        EXPECT_EQ(img.layer->data.data() != before, changed);
        if (changed) {
            // Every tile ran: a constant source gives the constant everywhere, corners included (or
            // one less where the weights sum to a hair below 1 and the value is truncated).
            EXPECT_EQ(std::count_if(img.layer->data.begin(), img.layer->data.end(), [](u8 v) { return v == 9 || v == 8; }),
                      static_cast<i64>(img.layer->data.size()));
            // Both entries are expected although this layer is 8-bit and keeps its format, so the
            // TRANSFER entry alone doesn't mean that the data are halves.
            EXPECT_EQ(img.layer->metadata, (std::map<std::string, std::string>{{"PROJECTION", "OCTAHEDRAL"},
                                                                               {"TRANSFER", "HDRI_F32_TO_F16"}}));
        } else {
            EXPECT_TRUE(img.layer->metadata.empty());
        }
    }
}

TEST_F(Transform, SingleFloatsBecomeCompressedHalves) {
    // Each channel takes another path through the highlight curve: capped, passed through,
    // compressed, and negative.
    One_Layer img(Image_Format::RGBA_F32, {2050, 4}, filled<f32>(2050 * 4, {1e6f, 5000.0f, 20000.0f, -2.0f}));
    // Sits in the same image but below the size limit, which shows that the choice is made layer
    // by layer.
    ASSERT_NE(qam::image_add_layer(img.image, "small", Image_Format::RGB_F32, {8, 8}, {}, Layer_Data_Mode::COPY), nullptr);
    ASSERT_TRUE(qam::image_layer_transform(img.image, &tasks));
    EXPECT_EQ(img.layer->format, Image_Format::RGBA_F16);
    EXPECT_EQ(img.layer->size, (qam::Image_Size{2048, 2048}));
    // The curve's middle part: for 20000 it gives about 11707.3, and halves are 8 apart there, so
    // the stored value is 11704.
    u16 compressed = half((-1.3350929e-7f * 20000.0f + 0.1747371f) * 20000.0f + 8265.98f);
    // The first pixel, the centre and the last pixel. The factor 4 below turns a pixel index into
    // a component index.
    for (usize i : {usize{0}, usize{2048 * 1024 + 1024}, usize{2048 * 2048 - 1}}) {
        EXPECT_EQ(value_at<u16>(img.layer, 4 * i + 0), 0x7BFD);
        EXPECT_EQ(value_at<u16>(img.layer, 4 * i + 1), half(5000.0f));
        EXPECT_EQ(value_at<u16>(img.layer, 4 * i + 2), compressed);
        EXPECT_EQ(value_at<u16>(img.layer, 4 * i + 3), half(-2.0f));
    }
    // The small layer keeps its form and gets no metadata.
    EXPECT_EQ(img.image->layers[1]->format, Image_Format::RGB_F32);
    EXPECT_TRUE(img.image->layers[1]->metadata.empty());
}

TEST_F(Transform, CentreLooksUpAndCornersLookDown) {
    // Equirectangular: the top row is north (+z), the bottom row south.
    const qam::Image_Size src{3000, 1500};
    std::vector<u8> pixels(u64{src.width} * src.height * 4);
    for (u32 y = 0; y < src.height; y++) {
        // Three distinct values mark the poles, so a sample that mixes in a neighbouring row no
        // longer gives exactly 7 or 3.
        f32 v = y == 0 ? 7.0f : (y == src.height - 1 ? 3.0f : 5.0f);
        for (u32 x = 0; x < src.width; x++) std::memcpy(&pixels[(u64{y} * src.width + x) * 4], &v, 4);
    }
    One_Layer img(Image_Format::R_F32, src, pixels);
    ASSERT_TRUE(qam::image_layer_transform(img.image, &tasks));
    ASSERT_EQ(img.layer->size, (qam::Image_Size{2048, 2048}));
    // Reads u16 because the single-float source has become R_F16 in the transform.
    auto at = [&](u32 x, u32 y) { return value_at<u16>(img.layer, u64{y} * 2048 + x); };
    // An exact 7 is possible because a sample less than half a pixel from the top edge has both
    // its rows clamped to row 0. The same holds for the corners and the last row.
    EXPECT_EQ(at(1024, 1024), half(7.0f));
    for (auto [x, y] : {std::pair<u32, u32>{0, 0}, {2047, 0}, {0, 2047}, {2047, 2047}}) {
        EXPECT_EQ(at(x, y), half(3.0f)) << x << "," << y;
    }

    // The positions behind it: the centre samples near row 0, the corners near the last row, and
    // the octahedron's edge midpoints the equator.
    f32 p[2];
    qam::octahedral_source_position(1024, 1024, src, {2048, 2048}, p);
    EXPECT_LT(p[1], 1.0f);
    qam::octahedral_source_position(0, 0, src, {2048, 2048}, p);
    EXPECT_GT(p[1], src.height - 1.0f);
    // The equator of a 1500-row source is at 750. The tolerance of 2 rows allows for a sample that
    // doesn't lie exactly on the octahedron's edge.
    qam::octahedral_source_position(1024, 0, src, {2048, 2048}, p);
    EXPECT_NEAR(p[1], src.height / 2.0f, 2.0f);
}

TEST_F(Transform, CompletesWhileEveryWorkerIsBusy) {
    qts::Context one;
    ASSERT_TRUE(qts::init(one, 1));
    qts_test::Gate gate;
    qts::queue(one, qts_test::Gate::job, &gate);
    // Waits until the only worker is really held inside the gate job. Without this the worker
    // might still be free to take tiles, and the test would prove nothing.
    ASSERT_TRUE(gate.wait_started(1));
    One_Layer img(Image_Format::RG_U16, {2049, 3}, filled<u16>(2049 * 3, {1234, 65535}));
    ASSERT_TRUE(qam::image_layer_transform(img.image, &one));  // the waiting thread runs the tiles
    EXPECT_EQ(img.layer->format, Image_Format::RG_U16);
    EXPECT_EQ(value_at<u16>(img.layer, 2 * 777 + 0), 1234);
    EXPECT_EQ(value_at<u16>(img.layer, 2 * 777 + 1), 65535);
    // The worker sits in the gate job until this call, so the gate has to open before the context
    // is shut down.
    gate.release();
    qts::fini(one);

    // Without a task system the tiles run on the calling thread; the result is the same.
    One_Layer inline_img(Image_Format::RG_U16, {2049, 3}, filled<u16>(2049 * 3, {1234, 65535}));
    ASSERT_TRUE(qam::image_layer_transform(inline_img.image, nullptr));
    // The four-iterator form also compares lengths. Equal bytes show that the result doesn't
    // depend on which thread ran a tile.
    EXPECT_TRUE(std::equal(img.layer->data.begin(), img.layer->data.end(), inline_img.layer->data.begin(),
                           inline_img.layer->data.end()));
}

}  // namespace
