// Common textures on the null backend: the 60 default textures with their labels, formats and clear
// values, the lookup textures and render caches with their sizes and levels, the render timers in
// creation order, their release order, and a failed initialisation released without a second
// destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "core/half.h"
#include "terrain_fixture.h"

namespace {

using namespace terrain_test;
using F = qri::Texture_Format;
using U = qri::Texture_Usage;
using Tag = qri::Clear_Value_Tag;
using K = Default_Texture;
using T = Texture_Type;

// Expected value of the second clear: its tag and its channels (half floats are given as floats).
struct Value {
    Tag tag;
    std::vector<f32> channels;
};

qri::Clear_Value make(const Value& v) {
    qri::Clear_Value c{};
    c.tag = v.tag;
    for (usize i = 0; i < v.channels.size(); ++i) {
        switch (v.tag) {
        case Tag::f16:
        case Tag::f16x2:
        case Tag::f16x4: c.u16s[i] = core::f32_to_f16(v.channels[i]).bits; break;
        case Tag::r_unorm16:
        case Tag::rgba_unorm16: c.u16s[i] = (u16)v.channels[i]; break;
        default: c.f32s[i] = v.channels[i]; break;
        }
    }
    return c;
}

std::optional<Value> expected_value(T type, K kind) {
    const bool w = kind == K::White, f = kind == K::FlatNormal;
    const f32 one = w ? 1.0f : 0.0f;
    switch (type) {
    case T::Heightmap: return Value{Tag::f32, {one}};
    case T::Mask:
    case T::Planet_Mask: return Value{Tag::r_unorm16, {w ? 65535.0f : 0.0f}};
    case T::Normal:
        return f ? Value{Tag::f16x4, {0, 0, 1, 0}} : Value{Tag::f16x4, {one, one, one, one}};
    case T::Domain: return Value{Tag::f32x2, {one, one}};
    case T::Color:
        if (w) return Value{Tag::f32x4, {1, 1, 1, 1}};
        return f ? Value{Tag::f16x4, {0, 0, 1, 0}} : Value{Tag::f16x4, {0, 0, 0, 0}};
    case T::FourMask: {
        const f32 v = w ? 65535.0f : 0.0f;
        return Value{Tag::rgba_unorm16, {v, v, v, v}};
    }
    default: break;
    }
    if (f) return std::nullopt;
    switch (type) {
    case T::OneHalf: return Value{Tag::f16, {one}};
    case T::OneFloat:
    case T::Planet_Heightmap: return Value{Tag::f32, {one}};
    case T::TwoHalf: return Value{Tag::f16x2, {one, one}};
    case T::TwoFloat: return Value{Tag::f32x2, {one, one}};
    case T::FourFloat: return Value{Tag::f32x4, {one, one, one, one}};
    case T::FourHalf:
    case T::Planet_Color:
    case T::Planet_Domain: return w ? Value{Tag::f32x4, {1, 1, 1, 1}} : Value{Tag::f16x4, {0, 0, 0, 0}};
    default: return std::nullopt;
    }
}

class TerrainCommonTextures : public Terrain_Test {
protected:
    qri::Texture* default_texture(T type, K kind) {
        return tc.default_textures[static_cast<usize>(type)][static_cast<usize>(kind)];
    }
};

TEST_F(TerrainCommonTextures, SixtyDefaultTexturesWithTheirValues) {
    tc.work_resolution = {64, 32, 64};
    ASSERT_TRUE(terrain_init_common_textures(&tc, {320, 200}));
    EXPECT_EQ(tc.viewport_size, (std::array<i32, 2>{320, 200}));
    std::set<qri::Texture*> distinct;
    for (usize t = 0; t < TEXTURE_TYPE_COUNT; ++t) {
        for (usize k = 0; k < DEFAULT_TEXTURE_COUNT; ++k) {
            const T type = static_cast<T>(t);
            const K kind = static_cast<K>(k);
            SCOPED_TRACE(fmt::format("{} {}", type, kind));
            qri::Texture* tex = default_texture(type, kind);
            ASSERT_NE(tex, nullptr);
            distinct.insert(tex);
            EXPECT_EQ(label_of(tex), fmt::format("Default_{}_{}", type, kind));
            EXPECT_EQ(tex->extent[0], 32u);
            EXPECT_EQ(tex->extent[1], 32u);
            EXPECT_EQ(tex->level_count, 1);
            EXPECT_EQ(tex->format, relvyn::nodes::texture_type_format(type));

            // The zero clear of the creation, then the kind's value when the table gives one.
            std::vector<qri::Command_Clear> clears = clears_of(tex);
            std::optional<Value> value = expected_value(type, kind);
            ASSERT_EQ(clears.size(), value ? 2u : 1u);
            const u8 zeros[16] = {};
            EXPECT_EQ(std::memcmp(clears[0].data.value.bytes, zeros, 16), 0);
            if (value) {
                const qri::Clear_Value want = make(*value);
                const qri::Clear_Value& got = clears[1].data.value;
                EXPECT_EQ(got.tag, want.tag);
                EXPECT_EQ(std::memcmp(got.bytes, want.bytes, 16), 0);
                EXPECT_EQ(clears[1].region.texture_region.level, 0u);
            }
        }
    }
    EXPECT_EQ(distinct.size(), 60u);
    EXPECT_EQ(label_of(default_texture(T::Undefined, K::White)), "Default_Undefined_White");
    EXPECT_EQ(label_of(default_texture(T::Planet_Domain, K::FlatNormal)), "Default_Planet_Domain_FlatNormal");
    EXPECT_EQ(tc.render_heightmap, default_texture(T::Heightmap, K::Black));
}

TEST_F(TerrainCommonTextures, LookupTexturesCachesAndTimers) {
    tc.work_resolution = {1024, 512, 1024};
    ASSERT_TRUE(terrain_init_common_textures(&tc, {64, 64}));
    struct Row {
        qri::Texture* texture;
        const char* label;
        u32 width, height;
        F format;
        i64 levels;
        U usage;
    };
    const Row rows[] = {
        {tc.gradient_texture, "Terrain: Gradient texture", 256, 256, F::RGBA_F32, 1, U::DYNAMIC},
        {tc.curve_texture, "Terrain: Curve texture", 256, 256, F::RGBA_F32, 1, U::DYNAMIC},
        {tc.water_texture, "Terrain: Water texture", 512, 512, F::RGBA_F16, 1, U::STATIC},
        {tc.shadow_texture, "Terrain: Shadow texture", 1024, 512, F::R_F16, 1, U::STATIC},
        {tc.ao_texture, "Terrain: AO texture", 1024, 512, F::R_F16, 1, U::STATIC},
        {tc.lightmap_texture, "Terrain: Lightmap texture", 1024, 512, F::RGBA_F16, 1, U::STATIC},
        {tc.normal_texture, "Terrain: Normal texture", 1024, 512, F::RGBA_F16, 1, U::STATIC},
        {tc.acceleration_texture, "Terrain: Acceleration texture", 1024, 512, F::R_F32, 9, U::STATIC},
    };
    i64 previous = -1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_NE(r.texture, nullptr);
        EXPECT_EQ(label_of(r.texture), r.label);
        EXPECT_EQ(r.texture->extent[0], r.width);
        EXPECT_EQ(r.texture->extent[1], r.height);
        EXPECT_EQ(r.texture->format, r.format);
        EXPECT_EQ(r.texture->level_count, r.levels);
        EXPECT_EQ(r.texture->usage, r.usage);
        EXPECT_TRUE(clears_of(r.texture).empty());  // contents wait for their writers
        // Created in this order.
        const i64 at = position_of(qri::Command_Kind::INITIALIZE, r.texture);
        EXPECT_GT(at, previous);
        previous = at;
    }

    // Timers: created in their own order with their labels.
    const Render_Timers& t = tc.render_timers;
    const std::pair<qri::Timer*, const char*> timers[] = {
        {t.preview_2D, "2D preview"},       {t.preview_3D, "3D preview"},        {t.tonemapping, "Tonemapping"},
        {t.acceleration_0, "3D acceleration 0"}, {t.acceleration_1, "3D acceleration 1"}, {t.normal, "3D normal"},
        {t.water_normal, "3D water normal"}, {t.shadow, "3D shadow"}, {t.ao, "3D AO"}, {t.lightmap, "3D lightmap"},
        {t.terrain_steps, "Terrain steps"},
    };
    for (auto [timer, label] : timers) {
        ASSERT_NE(timer, nullptr) << label;
        EXPECT_EQ(label_of(timer), label);
        const i64 at = position_of(qri::Command_Kind::INITIALIZE, timer);
        EXPECT_GT(at, previous) << label;
        previous = at;
    }
}

TEST_F(TerrainCommonTextures, AccelerationLevelsFromTheSmallerSide) {
    // The single-precision quotient of the logarithms is just below 13 for 8192.
    const std::pair<std::array<u32, 3>, i64> cases[] = {
        {{1024, 512, 1024}, 9}, {{4096, 4096, 4096}, 12}, {{8192, 8192, 8192}, 12}, {{100, 300, 100}, 6}, {{2, 2, 2}, 1},
    };
    for (auto [resolution, levels] : cases) {
        tc.work_resolution = resolution;
        ASSERT_TRUE(terrain_init_common_textures(&tc, {8, 8}));
        EXPECT_EQ(tc.acceleration_texture->level_count, levels) << resolution[0] << "x" << resolution[1];
        terrain_fini_common_textures(&tc);
        qri::execute(&qri_ctx);
    }
}

TEST_F(TerrainCommonTextures, VerboseInitialisationPrintsSixtyLines) {
    tc.work_resolution = {16, 16, 16};
    tc.verbose = true;
    std::vector<std::string> lines = stdout_lines([&] { terrain_init_common_textures(&tc, {8, 8}); });
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "Initializing  Undefined White");
    EXPECT_EQ(lines[4], "Initializing  Heightmap Black");
    EXPECT_EQ(lines[59], "Initializing  Planet_Domain FlatNormal");
    tc.verbose = false;
    terrain_fini_common_textures(&tc);
    EXPECT_TRUE(stdout_lines([&] { terrain_init_common_textures(&tc, {8, 8}); }).empty());
}

TEST_F(TerrainCommonTextures, FinishingDestroysInOrderAndKeepsNothing) {
    tc.work_resolution = {64, 64, 64};
    ASSERT_TRUE(terrain_init_common_textures(&tc, {8, 8}));
    terrain_get_texture_from_pool(&tc, {64, 64}, T::Mask, 1, relvyn::nodes::Texture_Scaling::Identical);
    qri::Texture* pooled = tc.textures_pool[0].texture;
    const Render_Timers t = tc.render_timers;
    std::vector<void*> expected = {t.preview_2D, t.preview_3D, t.tonemapping, t.acceleration_0, t.acceleration_1,
                                   t.normal,     t.water_normal, t.shadow,    t.ao,             t.lightmap,
                                   t.terrain_steps,
                                   tc.acceleration_texture, tc.normal_texture, tc.ao_texture, tc.lightmap_texture,
                                   tc.water_texture, tc.shadow_texture, tc.gradient_texture, tc.curve_texture};
    for (auto& row : tc.default_textures) {
        for (qri::Texture* d : row) expected.push_back(d);
    }
    expected.push_back(pooled);

    const usize before = destroyed().size();
    terrain_fini_common_textures(&tc);
    std::vector<void*> d = destroyed();
    EXPECT_EQ(std::vector<void*>(d.begin() + (i64)before, d.end()), expected);
    EXPECT_TRUE(tc.textures_pool.empty());

    // Every field is null: a second finish destroys nothing.
    EXPECT_EQ(tc.render_heightmap, nullptr);
    EXPECT_EQ(tc.gradient_texture, nullptr);
    EXPECT_EQ(tc.render_timers.lightmap, nullptr);
    EXPECT_EQ(default_texture(T::Heightmap, K::Black), nullptr);
    terrain_fini_common_textures(&tc);
    EXPECT_EQ(destroyed().size(), d.size());
}

TEST_F(TerrainCommonTextures, FailureAfterTheCurveTextureIsReleasedOnce) {
    tc.work_resolution = {64, 64, 64};
    fill_texture_pool(62);  // the 60 defaults, the gradient and the curve texture
    EXPECT_FALSE(terrain_init_common_textures(&tc, {8, 8}));
    EXPECT_NE(tc.curve_texture, nullptr);
    EXPECT_EQ(tc.water_texture, nullptr);
    EXPECT_EQ(tc.render_timers.preview_2D, nullptr);
    EXPECT_EQ(tc.render_heightmap, nullptr);  // not set on failure

    const usize before = destroyed().size();
    terrain_fini_common_textures(&tc);
    EXPECT_EQ(destroyed().size() - before, 62u);  // 60 defaults and the two lookup textures
}

TEST_F(TerrainCommonTextures, FailedReinitialisationNeverDestroysTwice) {
    // First generation, then finished: its objects are queued for destruction.
    tc.work_resolution = {64, 64, 64};
    ASSERT_TRUE(terrain_init_common_textures(&tc, {8, 8}));
    terrain_fini_common_textures(&tc);
    // The second generation fails at the shadow texture (a side over 16384): the fields after it would
    // otherwise still name the first generation's objects.
    tc.work_resolution = {20000, 64, 20000};
    EXPECT_FALSE(terrain_init_common_textures(&tc, {8, 8}));
    EXPECT_NE(tc.water_texture, nullptr);
    EXPECT_EQ(tc.shadow_texture, nullptr);
    EXPECT_EQ(tc.acceleration_texture, nullptr);
    EXPECT_EQ(tc.render_timers.preview_2D, nullptr);
    terrain_fini_common_textures(&tc);

    // No object was handed over twice (slots are reused only after the frame has run).
    std::vector<void*> d = destroyed();
    std::set<void*> once(d.begin(), d.end());
    EXPECT_EQ(once.size(), d.size());
    EXPECT_EQ(d.size(), 79u + 63u);  // 68 textures and 11 timers, then 60 defaults and 3 textures
}

}  // namespace
