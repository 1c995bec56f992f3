// The gradient image, the per-context texture cache of gradients and the gradient drawing, on the
// headless harness with a back end that records every texture call (and can refuse to create one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/hash.h"
#include "qui/color_gradient/cache.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/renderer/renderer.h"
#include "support/ui_harness.h"

namespace {

using namespace qui::renderer;
namespace cg = ::color_gradient;
namespace qcg = qui::color_gradient;

// Texture calls seen by the recording back end; textures are numbered from 1 in creation order.
struct Created {
    Texture_Filter filter{};
    Texture_Wrap wrap{};
    std::string label;
    i32 width = 0, height = 0;
    Channel_Kind channels{};
    std::vector<u8> bytes;
};
struct Calls {
    std::vector<Created> created;  // texture k is created[k - 1]
    std::vector<std::pair<uintptr_t, std::vector<u8>>> updates;
    std::vector<uintptr_t> destroyed;
    std::vector<uintptr_t> referenced;  // this frame's list: id 2 + i
    int refuse_creates = 0;             // the next n creates fail
    int null_uses = 0;                  // updates, references or destroys of a null texture
};
Calls calls;

uintptr_t num(Texture t) { return reinterpret_cast<uintptr_t>(t); }

const Backend recording_backend = [] {
    Backend b = null_backend;
    b.texture_create = [](void*, Texture_Filter f, Texture_Wrap w, std::string_view label, const Image& image) {
        if (calls.refuse_creates > 0) {
            --calls.refuse_creates;
            return Texture_Create_Result{nullptr, false};
        }
        calls.created.push_back({f, w, std::string(label), image.width, image.height, image.channels,
                                 std::vector<u8>(image.data.begin(), image.data.end())});
        return Texture_Create_Result{reinterpret_cast<Texture>(uintptr_t(calls.created.size())), true};
    };
    b.texture_destroy = [](void*, Texture t) {
        if (!t) ++calls.null_uses;
        calls.destroyed.push_back(num(t));
    };
    b.texture_update = [](void*, Texture t, const Image& image) {
        if (!t) ++calls.null_uses;
        calls.updates.push_back({num(t), std::vector<u8>(image.data.begin(), image.data.end())});
    };
    b.texture_reference = [](void*, Texture t) {
        if (!t) ++calls.null_uses;
        for (usize i = 0; i < calls.referenced.size(); ++i)
            if (calls.referenced[i] == num(t)) return Texture_Id_Result{Texture_Id(2 + i), true};
        calls.referenced.push_back(num(t));
        return Texture_Id_Result{Texture_Id(1 + calls.referenced.size()), true};
    };
    return b;
}();

cg::Color_Gradient gradient(std::vector<cg::Key> keys, cg::Color_Space space = cg::Color_Space::sRGB) {
    return cg::Color_Gradient{space, std::move(keys)};
}
cg::Color_Gradient black_to_white() { return gradient({{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}}); }
// A different single-key gradient for each n.
cg::Color_Gradient numbered(int n) { return gradient({{{n / 64.0, 0.5, 0.25, 1}, 0.5}}); }

std::vector<u8> image_bytes(const cg::Color_Gradient& g) {
    const Image image = qcg::make_gradient_image(g, core::heap_allocator());
    std::vector<u8> out(image.data.begin(), image.data.end());
    core::mem_free(const_cast<u8*>(image.data.data()), core::heap_allocator());
    return out;
}

std::array<int, 4> pixel(const std::vector<u8>& bytes, usize i) {
    return {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
}

// ---- The image ------------------------------------------------------------------------------------------

TEST(Gradient_Image, IsA512By1RgbaImageFromTheAllocator) {
    const Image image = qcg::make_gradient_image(black_to_white(), core::heap_allocator());
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.channels, Channel_Kind::RGBA);
    EXPECT_EQ(image.data.size(), 2048u);
    core::mem_free(const_cast<u8*>(image.data.data()), core::heap_allocator());
}

TEST(Gradient_Image, OneKeyGivesEqualPixelsTruncatedNotRounded) {
    const std::vector<u8> bytes = image_bytes(gradient({{{0.25, 0.5, 0.75, 1.0}, 0.3}}));
    // 63.75, 127.5 and 191.25 truncate.
    for (usize i = 0; i < 512; ++i) ASSERT_EQ(pixel(bytes, i), (std::array<int, 4>{63, 127, 191, 255})) << i;
}

TEST(Gradient_Image, BlackToWhiteIsSampledAtARunningSumShortOfOne) {
    // Stored in reverse order: the image samples the keys sorted by position.
    for (const cg::Color_Gradient& g : {black_to_white(), gradient({{{1, 1, 1, 1}, 1}, {{0, 0, 0, 1}, 0}})}) {
        const std::vector<u8> bytes = image_bytes(g);
        EXPECT_EQ(pixel(bytes, 0), (std::array<int, 4>{0, 0, 0, 255}));
        // i / 511 would reach 1 exactly and give 255.
        EXPECT_EQ(pixel(bytes, 511), (std::array<int, 4>{254, 254, 254, 255}));
        for (usize i = 1; i < 512; ++i) ASSERT_GE(bytes[4 * i], bytes[4 * (i - 1)]) << i;
        EXPECT_EQ(pixel(bytes, 256)[0], 127);  // 256 / 511 x 255 = 127.7
    }
}

TEST(Gradient_Image, ChannelsOutsideZeroToOneAndNotFiniteSaturate) {
    constexpr f64 nan = std::numeric_limits<f64>::quiet_NaN();
    constexpr f64 inf = std::numeric_limits<f64>::infinity();
    struct Case {
        cg::Color color;
        std::array<int, 4> expected;
    };
    const Case cases[] = {
        {{1.5, -0.5, 2.0, 1.0000001}, {255, 0, 255, 255}},
        {{nan, inf, -inf, 0.5}, {0, 255, 0, 127}},
        {{-0.0, 1e300, -1e300, nan}, {0, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<u8> bytes = image_bytes(gradient({{c.color, 0}}));
        EXPECT_EQ(pixel(bytes, 0), c.expected);
        EXPECT_EQ(pixel(bytes, 511), c.expected);
    }
}

// ---- The content hash ------------------------------------------------------------------------------------

TEST(Gradient_Hash, IsFnv1OverTheSpaceByteAndFortyBytesPerKey) {
    // No keys: the space byte alone. FNV-1 multiplies first; FNV-1a would XOR first.
    const u64 basis = core::FNV64_OFFSET_BASIS, prime = core::FNV64_PRIME;
    EXPECT_EQ(qcg::gradient_content_hash(gradient({}, cg::Color_Space::HSV)), (basis * prime) ^ 2u);
    EXPECT_NE(qcg::gradient_content_hash(gradient({}, cg::Color_Space::HSV)), (basis ^ 2u) * prime);

    // Keys: R, G, B, A, position of each as little-endian doubles, in array order.
    const cg::Color_Gradient g =
        gradient({{{0.1, 0.2, 0.3, 0.4}, 0.9}, {{0.5, 0.6, 0.7, 0.8}, 0.25}}, cg::Color_Space::OKLab);
    std::vector<u8> message{4};
    for (const cg::Key& k : g.keys)
        for (f64 v : {k.color[0], k.color[1], k.color[2], k.color[3], k.position}) {
            u64 bits;
            std::memcpy(&bits, &v, 8);
            for (int b = 0; b < 8; ++b) message.push_back(u8(bits >> (8 * b)));
        }
    ASSERT_EQ(message.size(), 81u);
    EXPECT_EQ(qcg::gradient_content_hash(g), core::fnv64(message.data(), message.size()));
}

// ---- The cache --------------------------------------------------------------------------------------------

class Gradient_Cache : public ::testing::Test {
protected:
    void SetUp() override {
        calls = {};
        ui.emplace(qui::Int2{400, 300}, false);
        ui->renderer().backend = &recording_backend;
    }
    void TearDown() override {
        ui.reset();
        core::free_all_temp();
    }
    // A frame in the harness window; the back end forgets its referenced textures at the frame's end.
    void frame(const std::function<void(qui::Context&)>& body) {
        calls.referenced.clear();
        ui->frame(body);
    }
    qcg::Gradient_Texture_Cache& cache() { return *qcg::gradient_texture_cache(ui->ctx()); }

    std::optional<test_support::Ui_Harness> ui;
};

TEST_F(Gradient_Cache, SameGradientTwiceInAFrameUploadsOnce) {
    Texture a = nullptr, b = nullptr;
    frame([&](qui::Context& c) {
        a = qcg::get_gradient_texture(c, black_to_white());
        // Another id scope finds the same cache.
        qui::push_id(c, "somewhere else");
        b = qcg::get_gradient_texture(c, black_to_white());
        qui::pop_id(c);
    });
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    ASSERT_EQ(calls.created.size(), 1u);
    EXPECT_TRUE(calls.updates.empty());
    const Created& t = calls.created[0];
    EXPECT_EQ(t.filter, Texture_Filter::NEAREST);
    EXPECT_EQ(t.wrap, Texture_Wrap::CLAMP);
    EXPECT_EQ(t.label, "");
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 1);
    EXPECT_EQ(t.channels, Channel_Kind::RGBA);
    EXPECT_EQ(t.bytes, image_bytes(black_to_white()));
    EXPECT_EQ(cache().counter, 1);
    EXPECT_EQ(cache().entries[0].serial, 1);
    EXPECT_EQ(cache().entries[0].hash, qcg::gradient_content_hash(black_to_white()));

    // Later frames find it too.
    frame([&](qui::Context& c) { EXPECT_EQ(qcg::get_gradient_texture(c, black_to_white()), a); });
    EXPECT_EQ(calls.created.size(), 1u);
    EXPECT_TRUE(calls.updates.empty());
    EXPECT_EQ(cache().counter, 1);
}

TEST_F(Gradient_Cache, ReplacesTheSlotFilledLongestAgoHoweverRecentlyHit) {
    std::vector<Texture> textures;
    frame([&](qui::Context& c) {
        for (int n = 0; n < 32; ++n) textures.push_back(qcg::get_gradient_texture(c, numbered(n)));
    });
    ASSERT_EQ(calls.created.size(), 32u);
    EXPECT_TRUE(calls.updates.empty());
    for (int n = 0; n < 32; ++n) EXPECT_EQ(num(textures[usize(n)]), uintptr_t(n + 1));

    frame([&](qui::Context& c) {
        // A hit on the first leaves its serial: the 33rd gradient still takes its slot.
        EXPECT_EQ(qcg::get_gradient_texture(c, numbered(0)), textures[0]);
        EXPECT_EQ(cache().entries[0].serial, 1);
        EXPECT_EQ(qcg::get_gradient_texture(c, numbered(32)), textures[0]);
        // The first again: uploaded into the second's slot.
        EXPECT_EQ(qcg::get_gradient_texture(c, numbered(0)), textures[1]);
        EXPECT_EQ(qcg::get_gradient_texture(c, numbered(0)), textures[1]);
    });
    EXPECT_EQ(calls.created.size(), 32u);
    ASSERT_EQ(calls.updates.size(), 2u);
    EXPECT_EQ(calls.updates[0].first, num(textures[0]));
    EXPECT_EQ(calls.updates[0].second, image_bytes(numbered(32)));
    EXPECT_EQ(calls.updates[1].first, num(textures[1]));
    EXPECT_EQ(calls.updates[1].second, image_bytes(numbered(0)));
    EXPECT_EQ(cache().counter, 34);
    EXPECT_EQ(cache().entries[0].serial, 33);
    EXPECT_EQ(cache().entries[1].serial, 34);
    EXPECT_EQ(cache().entries[2].serial, 3);
}

TEST_F(Gradient_Cache, SwappedKeysTakeANewSlot) {
    const cg::Color_Gradient g = gradient({{{1, 0, 0, 1}, 0}, {{0, 0, 1, 1}, 1}});
    cg::Color_Gradient swapped = g;
    std::swap(swapped.keys[0], swapped.keys[1]);
    cg::Color_Gradient other_space = g;
    other_space.color_space = cg::Color_Space::OKLab;
    frame([&](qui::Context& c) {
        const Texture a = qcg::get_gradient_texture(c, g);
        const Texture b = qcg::get_gradient_texture(c, swapped);
        const Texture d = qcg::get_gradient_texture(c, other_space);
        EXPECT_NE(a, b);
        EXPECT_NE(a, d);
        EXPECT_NE(b, d);
    });
    ASSERT_EQ(calls.created.size(), 3u);
    // Same content, same pixels: only a slot is spent.
    EXPECT_EQ(calls.created[0].bytes, calls.created[1].bytes);
}

TEST_F(Gradient_Cache, FinalizerDestroysEveryTexture) {
    frame([&](qui::Context& c) {
        for (int n = 0; n < 40; ++n) qcg::get_gradient_texture(c, numbered(n));
    });
    ASSERT_EQ(calls.created.size(), 32u);
    EXPECT_TRUE(calls.destroyed.empty());
    ui.reset();
    std::vector<uintptr_t> destroyed = calls.destroyed;
    std::sort(destroyed.begin(), destroyed.end());
    std::vector<uintptr_t> expected;
    for (uintptr_t t = 1; t <= 32; ++t) expected.push_back(t);
    EXPECT_EQ(destroyed, expected);
    EXPECT_EQ(calls.null_uses, 0);
}

TEST_F(Gradient_Cache, FailedCreateLeavesTheSlotUnfilledAndDrawsTheCheckerboardOnly) {
    calls.refuse_creates = 1;
    Texture t = reinterpret_cast<Texture>(uintptr_t(99));
    frame([&](qui::Context& c) {
        t = qcg::get_gradient_texture(c, black_to_white());
        qcg::draw_gradient_image(c, {10, 20, 90, 30}, t);
    });
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(cache().counter, 0);
    for (const qcg::Gradient_Cache_Entry& e : cache().entries) {
        EXPECT_EQ(e.serial, 0);
        EXPECT_EQ(e.texture, nullptr);
    }
    const test_support::Decoded_Frame f = ui->decode();
    ASSERT_TRUE(f.errors.empty()) << f.errors[0];
    int checker = 0;
    for (const auto& p : f.primitives) {
        EXPECT_NE(p.kind, Prim_Kind::Rect_Textured);
        if (p.kind == Prim_Kind::Rect && p.color == Color{204, 204, 204, 255}) ++checker;
    }
    EXPECT_EQ(checker, 1);

    // The next call tries again and fills the slot.
    frame([&](qui::Context& c) { t = qcg::get_gradient_texture(c, black_to_white()); });
    EXPECT_NE(t, nullptr);
    ASSERT_EQ(calls.created.size(), 1u);
    EXPECT_EQ(cache().entries[0].serial, 1);
    EXPECT_EQ(cache().entries[0].texture, t);
    ui.reset();
    EXPECT_EQ(calls.destroyed, std::vector<uintptr_t>{num(t)});
    EXPECT_EQ(calls.null_uses, 0);
}

TEST_F(Gradient_Cache, DrawsTheImageOverACheckerboardInsetOnePixel) {
    const qui::Rect rect{10, 20, 90, 30};
    Texture t = nullptr;
    frame([&](qui::Context& c) {
        t = qcg::get_gradient_texture(c, black_to_white());
        qcg::draw_gradient_image(c, rect, t);
    });
    ASSERT_EQ(calls.referenced, std::vector<uintptr_t>{num(t)});
    const test_support::Decoded_Frame f = ui->decode();
    ASSERT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<test_support::Decoded_Primitive> light, dark, image;
    for (const auto& p : f.primitives) {
        if (p.kind == Prim_Kind::Rect_Textured) image.push_back(p);
        if (p.kind == Prim_Kind::Rect && p.color == Color{204, 204, 204, 255}) light.push_back(p);
        if (p.kind == Prim_Kind::Rect && p.color == Color{128, 128, 128, 255}) dark.push_back(p);
    }
    // The light colour under the whole rect, dark cells of h / 3 = 10 pixels, all clipped one pixel in.
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ((std::array<f32, 4>{light[0].x, light[0].y, light[0].w, light[0].h}),
              (std::array<f32, 4>{10, 20, 90, 30}));
    ASSERT_FALSE(dark.empty());
    EXPECT_EQ(dark[0].x, 10);
    EXPECT_EQ(dark[0].w, 10);
    EXPECT_EQ(dark[0].h, 10);
    // Both clips are the toolkit's default: rounded corners.
    for (const auto& p : light) {
        ASSERT_TRUE(p.clip.clipped);
        EXPECT_TRUE(p.clip.rounded);
        EXPECT_EQ((std::array<f32, 4>{p.clip.rect.x, p.clip.rect.y, p.clip.rect.w, p.clip.rect.h}),
                  (std::array<f32, 4>{11, 20, 88, 30}));
    }
    for (const auto& p : dark) EXPECT_EQ(p.clip.word, light[0].clip.word);
    // The image over the whole rect, white tint, full texture, clipped to the rect.
    ASSERT_EQ(image.size(), 1u);
    const auto& p = image[0];
    EXPECT_EQ((std::array<f32, 4>{p.x, p.y, p.w, p.h}), (std::array<f32, 4>{10, 20, 90, 30}));
    EXPECT_EQ((std::array<f32, 4>{p.uv0_x, p.uv0_y, p.uv1_x, p.uv1_y}), (std::array<f32, 4>{0, 0, 1, 1}));
    EXPECT_EQ(p.color, (Color{255, 255, 255, 255}));
    EXPECT_EQ(p.texture, 2u);
    ASSERT_TRUE(p.clip.clipped);
    EXPECT_TRUE(p.clip.rounded);
    EXPECT_EQ((std::array<f32, 4>{p.clip.rect.x, p.clip.rect.y, p.clip.rect.w, p.clip.rect.h}),
              (std::array<f32, 4>{10, 20, 90, 30}));
    EXPECT_EQ(calls.null_uses, 0);
}

}  // namespace
