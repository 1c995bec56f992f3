// Mip levels of accuracy settings: lengths against the working resolution and meters per pixel, sizes
// in texels, the cap at the two-texel level, the planet's last level, and the render time total.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qri/resource.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/terrain.h"

namespace {

using namespace relvyn::terrain;
using A = relvyn::nodes::MIP_Accuracy;
using E = relvyn::nodes::MIP_Accuracy_Extended;

std::unique_ptr<Terrain_Context> context(u32 width, u32 height, f32 meters_per_pixel) {
    auto c = std::make_unique<Terrain_Context>();
    c->work_resolution = {width, height, width};
    c->meters_per_pixel = meters_per_pixel;
    return c;
}

TEST(TerrainMipLevels, LengthsGiveTheLevelWhoseTexelMatches) {
    struct Case {
        u32 width, height;
        f32 meters_per_pixel;
        A accuracy;
        u32 level;
    };
    const Case cases[] = {
        // 4096 texels at 1 m: the last level is 11, so no length is capped.
        {4096, 4096, 1.0f, A::_1024m, 10},
        {4096, 4096, 1.0f, A::_512m, 9},
        {4096, 4096, 1.0f, A::_2m, 1},
        {4096, 4096, 1.0f, A::_1m, 0},
        {4096, 4096, 1.0f, A::_05m, 0},
        {4096, 4096, 1.0f, A::max, 0},
        // 4096 m at 0.5 m per texel: q = 2048.
        {8192, 8192, 0.5f, A::_1024m, 11},
        // 4 m per texel at 1024 texels.
        {1024, 1024, 4.0f, A::_1024m, 8},
        {1024, 1024, 4.0f, A::_4m, 0},
        {1024, 1024, 4.0f, A::_2m, 0},
        // 3 m per texel: q = 1.33 and 2.67.
        {1024, 1024, 3.0f, A::_4m, 0},
        {1024, 1024, 3.0f, A::_8m, 1},
        // The smaller side sets the last level: 4096 x 1024 caps at 9.
        {4096, 1024, 1.0f, A::_1024m, 9},
        {1024, 4096, 1.0f, A::_1024m, 9},
        // A small terrain caps every length at its two-texel level.
        {64, 64, 1.0f, A::_1024m, 5},
        {2, 2, 1.0f, A::_1024m, 0},
    };
    for (const Case& c : cases) {
        auto t = context(c.width, c.height, c.meters_per_pixel);
        EXPECT_EQ(terrain_mip_from_accuracy(t.get(), c.accuracy), c.level)
            << c.width << "x" << c.height << " at " << c.meters_per_pixel << " accuracy "
            << static_cast<int>(c.accuracy);
    }
}

TEST(TerrainMipLevels, ExtendedValuesTakeTexelsAcrossOrLengths) {
    struct Case {
        u32 width;
        f32 meters_per_pixel;
        E accuracy;
        u32 level;
    };
    const Case cases[] = {
        {4096, 1.0f, E::_1024pixels, 2},
        {4096, 1.0f, E::_4096pixels, 0},
        {4096, 1.0f, E::_16384pixels, 0},  // q = 0.25
        {4096, 1.0f, E::_128pixels, 5},
        // Texel counts do not depend on the meters per texel; lengths do.
        {4096, 0.25f, E::_1024pixels, 2},
        {4096, 0.25f, E::_1024m, 11},
        {4096, 1.0f, E::_1024m, 10},
        {4096, 1.0f, E::max, 0},
        // A length coarser than the terrain caps at its last level: 8 texels give 2.
        {8, 1.0f, E::_1024m, 2},
    };
    for (const Case& c : cases) {
        auto t = context(c.width, c.width, c.meters_per_pixel);
        EXPECT_EQ(terrain_mip_from_accuracy_extended(t.get(), c.accuracy), c.level)
            << c.width << " at " << c.meters_per_pixel << " accuracy " << static_cast<int>(c.accuracy);
    }
}

TEST(TerrainMipLevels, LevelsNeverPassTheTerrainsLastLevel) {
    // Every value at every size stays at or below floor(log2(side)) - 1.
    for (u32 side : {2u, 3u, 5u, 100u, 1000u, 1024u, 1365u, 8192u}) {
        for (f32 mpp : {0.01f, 0.5f, 1.0f, 3.0f, 100.0f}) {
            auto t = context(side, side * 2, mpp);
            const u32 last = (u32)std::floor(std::log2((f64)side)) - 1;
            for (int v = 0; v <= 16; ++v) EXPECT_LE(terrain_mip_from_accuracy(t.get(), static_cast<A>(v)), last);
            for (int v = 0; v <= 24; ++v) EXPECT_LE(terrain_mip_from_accuracy_extended(t.get(), static_cast<E>(v)), last);
        }
    }
}

TEST(TerrainMipLevels, DegenerateSizesGiveLevelZero) {
    // A working texture under two texels wide has no last level; the result is the full resolution.
    for (u32 side : {0u, 1u}) {
        auto t = context(side, side, 1.0f);
        EXPECT_EQ(terrain_mip_from_accuracy(t.get(), A::_1024m), 0u);
        EXPECT_EQ(terrain_mip_from_accuracy_extended(t.get(), E::_128pixels), 0u);
    }
    // Without meters per texel the quotient is infinite: capped like any other large level.
    auto t = context(1024, 1024, 0.0f);
    EXPECT_EQ(terrain_mip_from_accuracy(t.get(), A::_1m), 9u);
    // A value past `max` from damaged data reads as `max`.
    t = context(1024, 1024, 1.0f);
    EXPECT_EQ(terrain_mip_from_accuracy(t.get(), static_cast<A>(200)), 0u);
    EXPECT_EQ(terrain_mip_from_accuracy_extended(t.get(), static_cast<E>(200)), 0u);
}

TEST(TerrainMipLevels, PlanetLastLevelIsTheTwoTexelLevel) {
    const std::pair<u32, u32> cases[] = {{4096, 11}, {3000, 10}, {8192, 12}, {4, 1}, {3, 0}, {2, 0}, {1, 0}, {0, 0}};
    for (auto [resolution, level] : cases) {
        Terrain_Context t;
        t.planet_resolution = resolution;
        EXPECT_EQ(planet_max_mip(&t), level) << resolution;
    }
}

TEST(TerrainMipLevels, RenderTimeAddsTheFlaggedPasses) {
    qri::Timer timers[10];
    Terrain_Context t;
    Render_Timers& r = t.render_timers;
    qri::Timer** fields[] = {&r.preview_2D, &r.preview_3D, &r.tonemapping, &r.normal,         &r.water_normal,
                             &r.shadow,     &r.ao,         &r.lightmap,    &r.acceleration_0, &r.acceleration_1};
    for (usize i = 0; i < 10; ++i) {
        *fields[i] = &timers[i];
        timers[i].average = f64(1u << i);  // each timer's time is its own bit
    }
    // No timed pass ran.
    EXPECT_EQ(terrain_render_time_total(&t), 0.0);

    t.render_timers_used[static_cast<usize>(Timed_Pass::preview_2D)] = true;
    t.render_timers_used[static_cast<usize>(Timed_Pass::shadow)] = true;
    t.render_timers_used[static_cast<usize>(Timed_Pass::acceleration_1)] = true;
    EXPECT_EQ(terrain_render_time_total(&t), 1.0 + 32.0 + 512.0);

    // Every flag: all timers except the water normal one, which has no flag.
    t.render_timers_used.fill(true);
    EXPECT_EQ(terrain_render_time_total(&t), 1023.0 - 16.0);
}

}  // namespace
