// The viewport's render caches on the machine's GL driver: the maximum-height pyramid (two phases,
// small and odd work sizes included), the normal texture, the tiling water texture and the shadow
// texture, read back and compared with the single-precision C++ versions.
#include <algorithm>
#include <cmath>
#include <random>

#include "relvyn/nodes/node_renderer.h"
#include "render_passes_fixture.h"

namespace {

using namespace render_passes_test;
using namespace relvyn::terrain;
namespace nodes = relvyn::nodes;
using shader_reference::vec3;
using shader_reference::vec4;

rm::Level filled(int n, float v) { return rm::Level(n, n, v); }

rm::Level random_heights(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    rm::Level l(n, n);
    for (float& v : l.v) v = u(gen);
    return l;
}

class Caches_Gl : public Passes_Gl {
protected:
    // The pyramid of the heightmap as the passes build it, checked level by level against the reference
    // over the levels the texture has (up to 7).
    void expect_pyramid(const rm::Level& base, const std::string& what) {
        qri::Texture* h = heightmap(base);
        ASSERT_NE(h, nullptr);
        render_acceleration(&tc, h);
        finish();
        const int levels = (int)std::min<i64>(tc.acceleration_texture->level_count, 8);
        const std::vector<rm::Level> want = rm::max_pyramid(base, levels);
        for (int k = 0; k < levels; ++k) {
            const rm::Level got = read_red(tc.acceleration_texture, k);
            ASSERT_EQ(got.w, want[(size_t)k].w) << what << " level " << k;
            int wrong = 0;
            for (size_t i = 0; i < got.v.size(); ++i) wrong += got.v[i] != want[(size_t)k].v[i];
            EXPECT_EQ(wrong, 0) << what << ": texels of level " << k << " that differ";
        }
        expect_quads(base, what);
    }

    // The same dispatch's quads for the 3D preview: one texel more on each side than the heightmap,
    // texel (x, y) the heights (x - 1, y - 1), (x, y - 1), (x - 1, y), (x, y), each clamped to the map.
    void expect_quads(const rm::Level& base, const std::string& what) {
        ASSERT_NE(tc.heightmap_quads, nullptr) << what;
        int w = 0, h = 0;
        const std::vector<f32> got = read_level(tc.heightmap_quads, 0, w, h);
        ASSERT_EQ(w, base.w + 1) << what;
        ASSERT_EQ(h, base.h + 1) << what;
        auto height = [&](int x, int y) { return base.at(std::clamp(x, 0, base.w - 1), std::clamp(y, 0, base.h - 1)); };
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const f32 want[4] = {height(x - 1, y - 1), height(x, y - 1), height(x - 1, y), height(x, y)};
                for (int c = 0; c < 4; ++c) wrong += got[4 * ((size_t)y * (size_t)w + (size_t)x) + (size_t)c] != want[c];
            }
        EXPECT_EQ(wrong, 0) << what << ": values of the quads that differ";
    }
};

TEST_F(Caches_Gl, PyramidLevelsAreTheMaximaOfTheirBlocks) {
    start(256);
    ASSERT_EQ(tc.acceleration_texture->level_count, 8);
    expect_pyramid(filled(256, 0.375f), "flat");
    for (int k = 0; k < 8; ++k) {
        const rm::Level l = read_red(tc.acceleration_texture, k);
        for (float v : l.v) ASSERT_EQ(v, 0.375f) << "a flat map keeps its height on level " << k;
    }
    // One raised texel shows on every level only in the texel above it.
    rm::Level spike = filled(256, 0.1f);
    spike.at(77, 150) = 0.9f;
    expect_pyramid(spike, "one raised texel");
    for (int k = 1; k < 8; ++k) {
        const rm::Level l = read_red(tc.acceleration_texture, k);
        for (int y = 0; y < l.h; ++y)
            for (int x = 0; x < l.w; ++x) {
                const bool above = x == (77 >> k) && y == (150 >> k);
                ASSERT_EQ(l.at(x, y), above ? 0.9f : 0.1f) << "level " << k << " at " << x << ", " << y;
            }
    }
    expect_pyramid(random_heights(256, 7), "random heights");
}

TEST_F(Caches_Gl, QuadsFollowTheHeightmapsSizeAndAreLeftOutWhereTheDispatchDoesNotReach) {
    // A heightmap wider than the work size is not covered by the pyramid's dispatch: its quads would be
    // partly unwritten, so the texture is 1 x 1, which no heightmap matches (the preview then gathers).
    start(64);
    render_acceleration(&tc, heightmap(random_heights(72, 5)));
    finish();
    ASSERT_NE(tc.heightmap_quads, nullptr);
    EXPECT_EQ(tc.heightmap_quads->extent[0], 1u);
    EXPECT_EQ(tc.heightmap_quads->extent[1], 1u);
    // A heightmap of the work size again: the quads are made anew at its size plus one, and filled.
    expect_pyramid(random_heights(64, 6), "after a wider heightmap");
}

TEST_F(Caches_Gl, LevelsBeyondSevenAreNeverWritten) {
    start(512);
    ASSERT_EQ(tc.acceleration_texture->level_count, 9);
    const f32 sentinel = -7.0f;
    glClearTexImage(name_of(tc.acceleration_texture), 8, GL_RED, GL_FLOAT, &sentinel);
    expect_pyramid(random_heights(512, 3), "512 texels");
    const rm::Level level8 = read_red(tc.acceleration_texture, 8);
    for (float v : level8.v) EXPECT_EQ(v, sentinel);
}

// Work sizes whose pyramid has fewer than eight levels, or that are not multiples of 8 (or of 128
// for phase 1): no missing level is bound, and every maximum covers real texels only.
class Small_Sizes_Gl : public Caches_Gl, public testing::WithParamInterface<u32> {};

TEST_P(Small_Sizes_Gl, BuildTheLevelsTheyHave) {
    const u32 n = GetParam();
    start(n);
    rm::Level base = random_heights((int)n, n);
    // The highest texel sits in the last row and column, where a read past the edge would also count.
    base.at((int)n - 1, (int)n - 1) = 2.0f;
    expect_pyramid(base, "work size " + std::to_string(n));
    const int last = (int)tc.acceleration_texture->level_count - 1;
    EXPECT_LE(last, 7);
    // The last level that covers the corner texel carries it; none holds a height the map lacks.
    const rm::Level top = read_red(tc.acceleration_texture, std::min(last, 7));
    for (float v : top.v) EXPECT_LE(v, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(WorkSizes, Small_Sizes_Gl, testing::Values(64u, 128u, 100u, 200u));

TEST_F(Caches_Gl, NormalsOfFlatMapsAndRampsInsideAndOnTheBorder) {
    start(64);
    {
        qri::Texture* h = heightmap(filled(64, 0.4f));
        render_normals(&tc, h);
        finish();
        int w = 0, hh = 0;
        const std::vector<f32> n = read_level(tc.normal_texture, 0, w, hh);
        ASSERT_EQ(w, 64);
        for (size_t i = 0; i < n.size(); i += 4) {
            ASSERT_EQ(n[i], 0.0f);
            ASSERT_EQ(n[i + 1], 0.0f);
            ASSERT_EQ(n[i + 2], 1.0f);
            ASSERT_EQ(n[i + 3], 0.0f);
        }
    }
    // A ramp rising 0.25 of the side along x and 0.125 along y over the map.
    rm::Level ramp(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ramp.at(x, y) = 0.25f * (float)x / 64.0f + 0.125f * (float)y / 64.0f + 0.1f;
    render_normals(&tc, heightmap(ramp));
    finish();
    int w = 0, hh = 0;
    const std::vector<f32> n = read_level(tc.normal_texture, 0, w, hh);
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const vec3 want = rm::normal_texel(ramp, x, y);
            const f32* got = &n[(size_t)(4 * (y * 64 + x))];
            wrong += std::fabs(got[0] - want.x) > 2e-3f || std::fabs(got[1] - want.y) > 2e-3f || std::fabs(got[2] - want.z) > 2e-3f;
        }
    EXPECT_EQ(wrong, 0);
    // Inside: slopes 0.25 and 0.125 per side over a two-texel difference scaled by the width, halved by
    // the 2 of the normal: (-0.25, -0.125, 1) normalised. On the border the clamped neighbour halves the
    // difference across it.
    auto at = [&](int x, int y) { return vec3{n[(size_t)(4 * (y * 64 + x))], n[(size_t)(4 * (y * 64 + x)) + 1], n[(size_t)(4 * (y * 64 + x)) + 2]}; };
    const vec3 inside = shader_reference::normalize({-0.5f, -0.25f, 2.0f});
    const vec3 left_border = shader_reference::normalize({-0.25f, -0.25f, 2.0f});
    const vec3 corner = shader_reference::normalize({-0.25f, -0.125f, 2.0f});
    for (auto [got, want] : {std::pair{at(30, 20), inside}, {at(0, 20), left_border}, {at(63, 0), corner}}) {
        EXPECT_NEAR(got.x, want.x, 2e-3f);
        EXPECT_NEAR(got.y, want.y, 2e-3f);
        EXPECT_NEAR(got.z, want.z, 2e-3f);
    }
}

TEST_F(Caches_Gl, WaterTextureTilesEvery512TexelsAndMatchesTheReference) {
    start(64);
    render_water_normals(&tc);
    finish();
    int w = 0, h = 0;
    const std::vector<f32> water = read_level(tc.water_texture, 0, w, h);
    ASSERT_EQ(w, 512);
    ASSERT_EQ(h, 512);
    auto texel = [&](int x, int y) {
        const f32* p = &water[(size_t)(4 * (y * 512 + x))];
        return vec4{p[0], p[1], p[2], p[3]};
    };
    // The reference repeats every 512 texels exactly, so (512, y) is (0, y) and (-1, y) is (511, y).
    for (int y : {0, 5, 300, 511}) {
        const vec4 a = rm::water_texel(0, y), b = rm::water_texel(512, y);
        EXPECT_EQ(a.w, b.w);
        EXPECT_EQ(a.x, b.x);
    }
    // The texture against the reference, over a sparse set of texels and all four borders.
    int compared = 0, wrong = 0;
    auto compare = [&](int x, int y) {
        const vec4 want = rm::water_texel(x, y), got = texel(x, y);
        ++compared;
        // Heights are half floats; the normals scale differences of neighbouring noise values by 64, and
        // with them the driver's last bits of sin().
        wrong += std::fabs(got.x - want.x) > 1.5e-2f || std::fabs(got.y - want.y) > 1.5e-2f ||
                 std::fabs(got.z - want.z) > 1.5e-2f || std::fabs(got.w - want.w) > 2e-3f;
    };
    for (int i = 0; i < 512; i += 17) {
        compare(i, 0), compare(i, 511), compare(0, i), compare(511, i);
        compare(i, (i * 7) % 512);
    }
    EXPECT_LE(wrong, compared / 100) << wrong << " of " << compared;
    // Seamless: the step from column 511 to column 0 (and row 511 to row 0) is as small as the steps
    // between neighbours inside the texture.
    double seam_x = 0, seam_y = 0, inner = 0;
    for (int i = 0; i < 512; ++i) {
        seam_x += std::fabs(texel(511, i).w - texel(0, i).w);
        seam_y += std::fabs(texel(i, 511).w - texel(i, 0).w);
        inner += std::fabs(texel(255, i).w - texel(256, i).w);
    }
    EXPECT_LT(seam_x, 2.0 * inner);
    EXPECT_LT(seam_y, 2.0 * inner);
    // Unit normals, heights within the weights' range.
    for (int i = 0; i < 512; i += 31) {
        const vec4 t = texel(i, (i * 3) % 512);
        EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1.0f, 4e-3f);
        EXPECT_GE(t.w, 0.0f);
        EXPECT_LE(t.w, 1.9375f / 1.8f);
    }
}

class Shadows_Gl : public Caches_Gl {
protected:
    // A wall across the map along y at x = 28..35, 0.1 of the side high, over flat ground at 0.
    static rm::Level wall() {
        rm::Level l(64, 64, 0.0f);
        for (int y = 0; y < 64; ++y)
            for (int x = 28; x < 36; ++x) l.at(x, y) = 0.1f;
        return l;
    }

    rm::Level shadows_of(const rm::Level& base, const nodes::Node_Renderer* renderer,
                         nodes::MIP_Accuracy_Extended resolution = nodes::MIP_Accuracy_Extended::_1m) {
        render_acceleration(&tc, heightmap(base));
        render_shadows(&tc, renderer, resolution);
        finish();
        return read_red(tc.shadow_texture, 0);
    }

    // Texels whose visibility differs from the reference by more than 0.05 (bilinear weights of the
    // driver and the reference differ in their last bits).
    static int differences(const rm::Level& got, const std::vector<rm::Level>& pyramid, float az, float el, float pen, int mip) {
        int wrong = 0;
        for (int y = 0; y < got.h; ++y)
            for (int x = 0; x < got.w; ++x)
                wrong += std::fabs(got.at(x, y) - rm::shadow_texel(pyramid, x, y, az, el, pen, mip)) > 0.05f;
        return wrong;
    }
};

TEST_F(Shadows_Gl, WallShadowsFullPartialAndLit) {
    start(64);
    const float pi = 3.14159265358979f;
    nodes::Node_Renderer sun{};
    sun.azimuth = 90;  // the sun in +x
    sun.elevation = 30;
    sun.penumbra = 10;
    const rm::Level got = shadows_of(wall(), &sun);
    const std::vector<rm::Level> pyramid = rm::max_pyramid(wall(), 7);
    EXPECT_LE(differences(got, pyramid, pi / 2, pi / 6, pi / 18, 0), 64) << "of 4096 texels";
    rm::Level lit_row(64, 1);
    for (int x = 0; x < 64; ++x) lit_row.at(x, 0) = got.at(x, 32);
    // Behind the wall fully shadowed, on top (away from its back edge) and on the sun side lit.
    EXPECT_EQ(got.at(26, 32), 0.0f);
    EXPECT_EQ(got.at(20, 32), 0.0f);
    EXPECT_EQ(got.at(34, 32), 1.0f);
    EXPECT_EQ(got.at(45, 32), 1.0f);
    EXPECT_EQ(got.at(60, 32), 1.0f);
    // Between the two tangents (an obstacle 6.4 texels high seen 11 to 17.6 texels away) partly lit.
    int partial = 0;
    for (int x = 5; x < 20; ++x) partial += got.at(x, 32) > 0.01f && got.at(x, 32) < 0.99f;
    EXPECT_GT(partial, 0);
    for (float v : got.v) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);

    // A sun at or below the horizon shadows everything, even flat ground; so does one whose lower disc
    // edge lies past -90 degrees.
    for (auto [elevation, penumbra] : {std::pair{0.0, 10.0}, {-5.0, 10.0}, {-85.0, 20.0}}) {
        sun.elevation = elevation;
        sun.penumbra = penumbra;
        const rm::Level dark = shadows_of(rm::Level(64, 64, 0.2f), &sun);
        for (float v : dark.v) ASSERT_EQ(v, 0.0f) << "elevation " << elevation;
    }

    // Without a band (penumbra 0) the edge is hard: 0 or 1, never NaN.
    sun.elevation = 30;
    sun.penumbra = 0;
    const rm::Level hard = shadows_of(wall(), &sun);
    for (float v : hard.v) ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    EXPECT_EQ(hard.at(20, 32), 0.0f);
    EXPECT_EQ(hard.at(45, 32), 1.0f);
}

TEST_F(Shadows_Gl, DefaultLightAndCoarserLevelsMatchTheReference) {
    start(64);
    rm::Level hills(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            hills.at(x, y) = 0.05f + 0.04f * std::sin((float)x * 0.3f) * std::cos((float)y * 0.2f) + 0.05f * (float)((x * 7 + y * 3) % 11) / 11.0f;
    const std::vector<rm::Level> pyramid = rm::max_pyramid(hills, 7);
    const float pi = 3.14159265358979f;
    // Without a Renderer: 45 degrees azimuth, 30 degrees elevation, a penumbra of 0.0523 radians.
    const rm::Level defaults = shadows_of(hills, nullptr);
    EXPECT_LE(differences(defaults, pyramid, pi / 4, pi / 6, 0.0523f, 0), 64);
    // Level 2 of the pyramid (a 4-metre setting at one metre per texel).
    EXPECT_EQ(shadow_mip_of(&tc, nodes::MIP_Accuracy_Extended::_4m), 2u);
    const rm::Level coarse = shadows_of(hills, nullptr, nodes::MIP_Accuracy_Extended::_4m);
    EXPECT_LE(differences(coarse, pyramid, pi / 4, pi / 6, 0.0523f, 2), 64);
    int lit = 0, dark = 0;
    for (float v : defaults.v) lit += v == 1.0f, dark += v == 0.0f;
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}

}  // namespace
