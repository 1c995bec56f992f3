// The image export's copy technique on the driver: each variant the export items use, built from the
// built-in archive and run on tiny textures, compared with what the copy must produce (constant values
// kept, the flat image mirrored left to right, alpha forced to 1 unless kept, sRGB on colour only, split
// inputs masked per channel).
#include <cmath>

#include "relvyn/terrain/export.h"
#include "shader_library_fixture.h"

namespace {

using relvyn::ALPHA;
using relvyn::INPUT_RGBA;
using relvyn::INPUT_SPLIT;
using relvyn::INPUT_UNORM16;
using relvyn::MERCATOR;
using relvyn::OUTPUT_FLOAT;
using relvyn::OUTPUT_HALF;
using relvyn::OUTPUT_RGBA;
using qri::Texture_Format;

class Export_Copy : public shader_library_test::Shader_Library {
protected:
    // Bools share register words: each owns the bit at its offset.
    static void set_bool(qri::Program* p, std::string_view name, bool v) {
        const qri::Uniform* u = uniform(p, name);
        if (!u || u->register_ < 0) return;
        u8* word = p->registers[(usize)u->register_].data + 4 * (u->offset / 32);
        u32 bits;
        std::memcpy(&bits, word, 4);
        const u32 mask = 1u << (u->offset % 32);
        bits = v ? (bits | mask) : (bits & ~mask);
        std::memcpy(word, &bits, 4);
        p->dirty_registers[u->register_ / 64] |= u64{1} << (u->register_ % 64);
    }

    // Runs the variant `key` over the inputs (one, or four split ones) into an output of w x h.
    std::vector<f32> copy(u16 key, std::vector<qri::Texture*> inputs, Texture_Format out_format, u32 w, u32 h,
                          std::array<f32, 4> mask, bool alpha, bool srgb) {
        qri::Program* p = loaded("capture_copy", key);
        if (!p) return {};
        qri::Texture* out = texture(w, h, out_format);
        const char* input_names[] = {"u_input_split_r", "u_input_split_g", "u_input_split_b", "u_input_split_a"};
        std::vector<qri::Texture_Descriptor> samplers;
        for (qri::Texture* t : inputs) samplers.push_back(sampled(t, true));
        if (key & INPUT_SPLIT) {
            for (int i = 0; i < 4; i++) set_int(p, input_names[i], i);
        } else {
            for (const char* n : {"u_input_r_f32", "u_input_rgba_f16", "u_input_r_unorm16", "u_input_rgba_unorm16"})
                if (const qri::Uniform* u = uniform(p, n); u && u->register_ >= 0) set_int(p, n, 0);
        }
        for (const char* n : {"u_output_r_unorm16", "u_output_rgba_unorm16", "u_output_r_f32", "u_output_rgba_f32",
                              "u_output_r_unorm8", "u_output_rgba_unorm8", "u_output_r_f16", "u_output_rgba_f16"})
            if (const qri::Uniform* u = uniform(p, n); u && u->register_ >= 0) set_int(p, n, 0);
        set_ivec2(p, "u_size", (i32)w, (i32)h);
        set_words(p, "u_enabled_channels", mask.data(), 4);
        set_bool(p, "u_alpha", alpha);
        set_bool(p, "u_srgb", srgb);
        std::vector<qri::Image_Descriptor> images = {image(out, 0, qri::VALUE_ACCESS_WRITE)};
        dispatch(p, images, samplers, w, h);
        return download(out, 0);
    }

    qri::Texture* filled(u32 w, u32 h, Texture_Format f, const std::function<std::array<f32, 4>(u32, u32)>& v) {
        qri::Texture* t = texture(w, h, f);
        std::vector<f32> texels;
        for (u32 y = 0; y < h; y++)
            for (u32 x = 0; x < w; x++) {
                auto c = v(x, y);
                texels.insert(texels.end(), c.begin(), c.end());
            }
        upload(t, 0, w, h, texels);
        return t;
    }
};

TEST_F(Export_Copy, ConstantHeightKeepsItsValueInEveryOutputFormat) {
    qri::Texture* in = filled(8, 8, Texture_Format::R_F32, [](u32, u32) { return std::array<f32, 4>{0.25f, 0, 0, 1}; });
    struct Case {
        u16 key;
        Texture_Format format;
        f32 tolerance;
    };
    const Case cases[] = {
        {0, Texture_Format::R_UNORM16, 1.f / 65535},
        {OUTPUT_HALF, Texture_Format::R_UNORM8, 1.f / 255},
        {OUTPUT_FLOAT | OUTPUT_HALF, Texture_Format::R_F16, 1e-3f},
        {OUTPUT_FLOAT, Texture_Format::R_F32, 1e-6f},
    };
    for (const Case& c : cases) {
        std::vector<f32> out = copy(c.key, {in}, c.format, 8, 8, {1, 1, 1, 1}, false, false);
        ASSERT_EQ(out.size(), 8u * 8 * 4) << c.key;
        for (usize i = 0; i < out.size(); i += 4) ASSERT_NEAR(out[i], 0.25f, c.tolerance) << "key " << c.key << " texel " << i / 4;
    }
}

TEST_F(Export_Copy, FlatImageIsMirroredAndClampedPerSample) {
    // Texel x holds x / 8 on a 16-wide ramp; values above 1 are clamped before averaging.
    qri::Texture* in = filled(16, 4, Texture_Format::R_F32,
                              [](u32 x, u32) { return std::array<f32, 4>{x == 15 ? 5.f : (f32)x / 16, 0, 0, 1}; });
    std::vector<f32> out = copy(OUTPUT_FLOAT, {in}, Texture_Format::R_F32, 16, 4, {1, 1, 1, 1}, false, false);
    ASSERT_EQ(out.size(), 16u * 4 * 4);
    // Output column 0 reads input column 15 (clamped to 1) and output 15 reads input 0 mixed with its
    // neighbour; the middle follows the mirrored ramp.
    EXPECT_NEAR(out[0], 1.0f, 0.08f);
    EXPECT_LT(out[4 * 15], 0.05f);
    for (u32 x = 2; x < 13; x++) EXPECT_NEAR(out[4 * x], (f32)(15 - x) / 16, 0.01f) << x;
}

TEST_F(Export_Copy, ColorAlphaAndSrgbAreAppliedToTheRightChannels) {
    qri::Texture* in =
        filled(8, 8, Texture_Format::RGBA_F16, [](u32, u32) { return std::array<f32, 4>{0.25f, 0.5f, 1.0f, 0.5f}; });
    const u16 key = INPUT_RGBA | OUTPUT_RGBA | OUTPUT_FLOAT;
    std::vector<f32> plain = copy(key, {in}, Texture_Format::RGBA_F32, 8, 8, {1, 1, 1, 1}, false, false);
    std::vector<f32> srgb_alpha = copy(key, {in}, Texture_Format::RGBA_F32, 8, 8, {1, 1, 1, 1}, true, true);
    ASSERT_EQ(plain.size(), 256u);
    ASSERT_EQ(srgb_alpha.size(), 256u);
    EXPECT_NEAR(plain[0], 0.25f, 1e-4f);
    EXPECT_NEAR(plain[3], 1.0f, 1e-6f);  // alpha forced to 1
    EXPECT_NEAR(srgb_alpha[0], std::pow(0.25f, 1 / 2.2f), 1e-3f);
    EXPECT_NEAR(srgb_alpha[1], std::pow(0.5f, 1 / 2.2f), 1e-3f);
    EXPECT_NEAR(srgb_alpha[2], 1.0f, 1e-4f);
    EXPECT_NEAR(srgb_alpha[3], 0.5f, 1e-4f);  // alpha kept, not gamma-encoded
}

TEST_F(Export_Copy, SplitInputsFillOnlyTheirEnabledChannels) {
    qri::Texture* ref = filled(8, 8, Texture_Format::R_UNORM16, [](u32, u32) { return std::array<f32, 4>{0.9f, 0, 0, 1}; });
    qri::Texture* green = filled(8, 8, Texture_Format::R_UNORM16, [](u32, u32) { return std::array<f32, 4>{0.5f, 0, 0, 1}; });
    // Only the second input linked: the reference texture stands in for the others with mask 0.
    const u16 key = INPUT_RGBA | OUTPUT_RGBA | INPUT_UNORM16 | INPUT_SPLIT | OUTPUT_HALF;
    std::vector<f32> out = copy(key, {green, green, green, green}, Texture_Format::RGBA_UNORM8, 8, 8, {0, 1, 0, 0}, true, false);
    ASSERT_EQ(out.size(), 256u);
    for (usize i = 0; i < out.size(); i += 4) {
        EXPECT_EQ(out[i], 0.f);
        EXPECT_NEAR(out[i + 1], 0.5f, 1.f / 255);
        EXPECT_EQ(out[i + 2], 0.f);
        EXPECT_EQ(out[i + 3], 0.f);
    }
    (void)ref;
}

TEST_F(Export_Copy, MercatorUnwrapKeepsAConstantPlanetValue) {
    qri::Texture* in = filled(16, 16, Texture_Format::R_F32, [](u32, u32) { return std::array<f32, 4>{0.75f, 0, 0, 1}; });
    std::vector<f32> out = copy(MERCATOR | OUTPUT_FLOAT, {in}, Texture_Format::R_F32, 16, 8, {1, 1, 1, 1}, false, false);
    ASSERT_EQ(out.size(), 16u * 8 * 4);
    for (usize i = 0; i < out.size(); i += 4) ASSERT_NEAR(out[i], 0.75f, 1e-5f) << i / 4;
}

}  // namespace
