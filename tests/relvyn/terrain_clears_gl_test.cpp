// Contents of the terrain engine's default textures on the machine's OpenGL driver: each holds the
// value of its kind, converted by the driver from the clear value's own layout to the texture's
// format; the zero ones, and node textures on every level, are zero in every channel the texture has.
#include <gtest/gtest.h>

#include "terrain_gl_fixture.h"

namespace {

using namespace terrain_test;
using T = Texture_Type;
using K = Default_Texture;

TEST_F(TerrainGl, DefaultTexturesHoldTheirValues) {
    init(64, 1.0f, {32, 32});
    run_frames();
    struct Case {
        T type;
        K kind;
        std::array<f32, 4> texel;  // as GL returns it in RGBA (missing channels: 0, 0, 1 for alpha)
    };
    const Case cases[] = {
        {T::Heightmap, K::White, {1, 0, 0, 1}},     {T::Heightmap, K::Black, {0, 0, 0, 1}},
        {T::Mask, K::White, {1, 0, 0, 1}},          {T::Mask, K::FlatNormal, {0, 0, 0, 1}},
        {T::Normal, K::FlatNormal, {0, 0, 1, 0}},   {T::Normal, K::White, {1, 1, 1, 1}},
        {T::Color, K::White, {1, 1, 1, 1}},         {T::Color, K::Black, {0, 0, 0, 0}},
        {T::Color, K::FlatNormal, {0, 0, 1, 0}},    {T::Domain, K::White, {1, 1, 0, 1}},
        {T::TwoHalf, K::White, {1, 1, 0, 1}},       {T::FourHalf, K::White, {1, 1, 1, 1}},
        {T::FourFloat, K::FlatNormal, {0, 0, 0, 0}}, {T::FourMask, K::White, {1, 1, 1, 1}},
        // Cleared to zero in every channel, alpha included.
        {T::FourMask, K::FlatNormal, {0, 0, 0, 0}}, {T::RenderLDR, K::White, {0, 0, 0, 0}},
        {T::RenderHDR, K::White, {0, 0, 0, 0}},     {T::Planet_Domain, K::FlatNormal, {0, 0, 0, 0}},
        {T::Planet_Color, K::White, {1, 1, 1, 1}},  {T::Undefined, K::White, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        qri::Texture* t = tc.default_textures[static_cast<usize>(c.type)][static_cast<usize>(c.kind)];
        std::vector<f32> texels = read_rgba(t);
        bool all = true;
        for (usize i = 0; i < texels.size(); i += 4) {
            for (usize ch = 0; ch < 4; ++ch) all = all && texels[i + ch] == c.texel[ch];
        }
        EXPECT_TRUE(all) << label_of(t) << ": first texel " << texels[0] << " " << texels[1] << " " << texels[2]
                         << " " << texels[3];
    }
}

TEST_F(TerrainGl, NodeTexturesAreZeroOnEveryLevel) {
    init(64, 1.0f, {32, 32});
    // Every level of a four-channel texture is zero in all four channels: a zero of fewer channels
    // would leave alpha at 1.
    for (T type : {T::FourMask, T::Color, T::Planet_Domain, T::Heightmap}) {
        qri::Texture* t = create_texture_of_type(&tc, type, {16, 8}, 4, "zeroed");
        ASSERT_NE(t, nullptr);
        run_frames();
        for (GLint level = 0; level < 4; ++level) {
            const GLint w = level_parameter(t, level, GL_TEXTURE_WIDTH), h = level_parameter(t, level, GL_TEXTURE_HEIGHT);
            std::vector<f32> texels(4u * (usize)(w * h), -1.0f);
            glGetTextureImage(name_of(t), level, GL_RGBA, GL_FLOAT, (GLsizei)(texels.size() * 4), texels.data());
            const bool one_channel = t->format == qri::Texture_Format::R_F32;
            bool zero = true;
            for (usize i = 0; i < texels.size(); ++i) zero = zero && texels[i] == ((i % 4 == 3 && one_channel) ? 1.0f : 0.0f);
            EXPECT_TRUE(zero) << fmt::format("{}", type) << " level " << level;
        }
        qri::destroy_texture(t);
    }
}

}  // namespace
