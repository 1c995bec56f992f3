// The warp node types' techniques on the machine's GL driver through the real engine (the program's
// node types and built-in techniques): Warp Noise, Planet Warp Noise, Warp Shape and Heightmap To Warp
// each against its single-precision C++ version texel by texel for a table of settings, the mip chain
// of every output, and the edge cases of their formulas (no octave, full bias, modulation to nothing,
// a profile of period 0, flat or missing heightmaps, a band beyond the coarsest level).
#include <functional>

#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "warp_gl_fixture.h"

namespace {

using namespace warp_test;
using nodes::Node_Heightmap_Noise;
using nodes::Node_Planet_Warp_Noise;
using nodes::Node_Warp_From_Heightmap;
using nodes::Node_Warp_Noise;
using nodes::Node_Warp_Shape;

// Agreement of the driver with the C++ versions, relative to the field's largest displacement. Plain
// arithmetic on the texel's position (shape fields, blends) and the noise sums agree to about a
// millionth; the noise's direction then multiplies the sum's error: by 2 pi times the folding (up
// to five turns) on terrains, by 4 pi for both angles on planets, where a millionth in a channel
// moves the point by over a hundred thousandth of its length.
constexpr f32 AGREEMENT = 3e-6f;
constexpr f32 NOISE_AGREEMENT = 1e-5f;
constexpr f32 PLANET_NOISE_AGREEMENT = 5e-5f;
// Heightmap To Warp: relative to the amplitude (the normal's slope part is at most 1). Where the
// band reads a nearly flat coarse level the slope is tiny and known only to the heights' rounding
// over their differences, so the field's own size is no measure.
constexpr f32 NORMAL_AGREEMENT = 2e-6f;

using Warp_Sources_Gl = Warp_Gl;

ref::vec3 as3(ref::vec2 v) { return {v.x, v.y, 0}; }

TEST_F(Warp_Sources_Gl, WarpNoiseMatchesTheReferenceForEachSetting) {
    auto* warp = add<Node_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Mask>();
    ASSERT_TRUE(warp && mask);
    // The descriptor's defaults: two turns of folding over a 13-octave Perlin pattern at 1280 m.
    EXPECT_EQ(warp->rotation_folding, 200.0);
    EXPECT_EQ(warp->octaves.v[1], 13.0);
    EXPECT_EQ(warp->noise_type_1, nodes::Noise_type_primary::Perlin);

    using P = nodes::Noise_type_primary;
    struct Case {
        const char* what;
        bool masked;
        std::function<void(Node_Warp_Noise*)> set;
    };
    const Case cases[] = {
        {"defaults", false, [](Node_Warp_Noise*) {}},
        {"placed, turned, stretched along x, fractional octaves", false,
         [](Node_Warp_Noise* n) {
             n->position[0] = 300, n->position[1] = -170, n->rotation = 35, n->rotation_pivot[0] = 200;
             n->rotation_pivot[1] = -90, n->scale = 700, n->anisotropy = 60, n->seed = 0.37;
             n->octaves.v[0] = 1.5, n->octaves.v[1] = 7.25, n->amplitude_meters = 300;
         }},
        {"stretched along y, cubist, five turns of folding", false,
         [](Node_Warp_Noise* n) {
             n->anisotropy = -45, n->noise_type_1 = P::Cubist, n->rotation_folding = 500, n->roughness = 65;
             n->octaves.v[1] = 6;
         }},
        {"voronoi cells, no folding", false,
         [](Node_Warp_Noise* n) {
             n->noise_type_1 = P::Voronoi, n->voronoi_distance_type = nodes::Voronoi_Distance::Manhattan;
             n->voronoi_result = nodes::Voronoi_Result::F2, n->rotation_folding = 0, n->octaves.v[1] = 5;
         }},
        {"polka dots", false,
         [](Node_Warp_Noise* n) { n->noise_type_1 = P::Extended_Polka_Dots, n->voronoi_ramp = 30, n->octaves.v[1] = 5; }},
        {"jittered triangles, turned warp", false,
         [](Node_Warp_Noise* n) {
             n->noise_type_1 = P::Jittered_Triangulated, n->warp_rotation = -120, n->octaves.v[1] = 4;
         }},
        {"modulated by the mask", true,
         [](Node_Warp_Noise* n) {
             n->amplitude_modulation = 60, n->roughness_modulation = -70, n->warp_rotation = 40;
             n->warp_rotation_modulation = 80, n->octaves.v[1] = 8;
         }},
        {"biased, the bias shortened by the mask", true,
         [](Node_Warp_Noise* n) {
             n->bias_orientation = 120, n->bias_intensity = 40, n->bias_amplitude = 30, n->bias_amplitude_modulation = 60;
             n->amplitude_modulation = -40, n->octaves.v[1] = 6;
         }},
        // Edge cases: without octaves the sums are (1, 1): a uniform warp at angle pi x folding.
        {"no octave", false, [](Node_Warp_Noise* n) { n->octaves.v[1] = 0, n->warp_rotation = 30; }},
        // A full bias is the bias vector, in terrain-size units, not scaled by the output amplitude.
        {"full bias", false,
         [](Node_Warp_Noise* n) { n->bias_intensity = 100, n->bias_orientation = -60, n->bias_amplitude = 20; }},
        // The unconnected Modulation reads 1: -100 % takes the whole amplitude away.
        {"modulated away", false, [](Node_Warp_Noise* n) { n->amplitude_modulation = -100; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(warp);
        unlink(&warp->node, "Modulation");
        if (c.masked) link(&mask->node, &warp->node, "Modulation");
        c.set(warp);
        settle(&warp->node);

        const Level got = warp_of(&warp->node);
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const ref::Warp_Noise_Uniforms u = warp_noise_uniforms(warp);
        expect_field(got, 2, [&](int x, int y) {
            return as3(ref::warp_noise(x, y, u, {0, 0}, c.masked ? m.at((u32)x, (u32)y) : 1.0f));
        }, NOISE_AGREEMENT, c.what);
        expect_mip_chain(&warp->node, 2, c.what);
        save_picture(got, std::string("warp_noise ") + c.what);

        const std::string_view what = c.what;
        if (what == "no octave") {
            // Length 2.5 x 128 m, angle pi x 2 turns + 30 degrees, everywhere.
            const f32 length = 2.5f * meters(128), angle = 3.1415927f * 2.0f + degrees(30);
            for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
                ASSERT_NEAR(got.v[2 * i], std::sin(angle) * length, 1e-6f);
                ASSERT_NEAR(got.v[2 * i + 1], std::cos(angle) * length, 1e-6f);
            }
        } else if (what == "full bias") {
            for (u32 i = 0; i < RESOLUTION * RESOLUTION; ++i) {
                ASSERT_NEAR(got.v[2 * i], std::sin(degrees(-60)) * 0.2f, 1e-6f);
                ASSERT_NEAR(got.v[2 * i + 1], std::cos(degrees(-60)) * 0.2f, 1e-6f);
            }
        } else if (what == "modulated away") {
            for (f32 v : got.v) ASSERT_EQ(v, 0.0f);
        }
    }
}

TEST_F(Warp_Sources_Gl, PlanetWarpNoiseMatchesTheReferenceForEachSetting) {
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    ASSERT_TRUE(warp && mask);
    EXPECT_EQ(warp->scale, 25.0);
    EXPECT_EQ(warp->amplitude, 100.0);

    using P = nodes::Noise_3D_type_primary;
    struct Case {
        const char* what;
        bool masked;
        std::function<void(Node_Planet_Warp_Noise*)> set;
    };
    const Case cases[] = {
        {"defaults", false, [](Node_Planet_Warp_Noise*) {}},
        {"turned about every axis, moved, fractional octaves", false,
         [](Node_Planet_Warp_Noise* n) {
             n->rotation[0] = 30, n->rotation[1] = -65, n->rotation[2] = 140;
             n->position[0] = 400, n->position[1] = -750, n->position[2] = 120;
             n->scale = 60, n->amplitude = 250, n->seed = 0.21, n->octaves.v[0] = 0.5, n->octaves.v[1] = 6.5;
         }},
        {"cubist, turned warp", false,
         [](Node_Planet_Warp_Noise* n) { n->noise_type_1 = P::Cubist, n->warp_rotation = 75, n->octaves.v[1] = 5; }},
        {"voronoi", false,
         [](Node_Planet_Warp_Noise* n) {
             n->noise_type_1 = P::Voronoi, n->voronoi_result = nodes::Voronoi_Result::F1, n->octaves.v[1] = 3;
         }},
        {"modulated by the mask", true,
         [](Node_Planet_Warp_Noise* n) {
             n->amplitude_modulation = 70, n->roughness_modulation = -60, n->warp_rotation_modulation = 90;
             n->octaves.v[1] = 7;
         }},
        {"no octave", false, [](Node_Planet_Warp_Noise* n) { n->octaves.v[1] = 0; }},
        {"modulated away", false, [](Node_Planet_Warp_Noise* n) { n->amplitude_modulation = -100; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(warp);
        unlink(&warp->node, "Modulation");
        if (c.masked) link(&mask->node, &warp->node, "Modulation");
        c.set(warp);
        settle(&warp->node);

        const Level got = warp_of(&warp->node, true);
        ASSERT_EQ(got.side, PLANET_RESOLUTION);
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const ref::Planet_Warp_Noise_Uniforms u = planet_warp_noise_uniforms(warp);
        expect_field(got, 3, [&](int x, int y) {
            return ref::planet_warp_noise(x, y, u, {0, 0, 0}, c.masked ? m.at((u32)x, (u32)y) : 1.0f);
        }, PLANET_NOISE_AGREEMENT, c.what);
        // The fourth channel is 0, and the mip chain (the mended Post stage) averages all four.
        for (u32 i = 0; i < PLANET_RESOLUTION * PLANET_RESOLUTION; ++i) ASSERT_EQ(got.v[4 * i + 3], 0.0f);
        expect_mip_chain(&warp->node, 4, c.what);
        save_picture(got, std::string("planet_warp_noise ") + c.what);

        f32 longest = 0;
        for (u32 i = 0; i < PLANET_RESOLUTION * PLANET_RESOLUTION; ++i)
            longest = std::max(longest, std::hypot(got.v[4 * i], got.v[4 * i + 1], got.v[4 * i + 2]));
        const std::string_view what = c.what;
        if (what == "defaults") {
            // At 100 % no point moves further than a quarter of the radius.
            EXPECT_LE(longest, 0.25f + 1e-6f);
            EXPECT_GT(longest, 0.05f);
        } else if (what == "no octave") {
            // b = (1, 1, 1): angles of two full turns, length a quarter radius, everywhere: (0.25, 0, 0).
            for (u32 i = 0; i < PLANET_RESOLUTION * PLANET_RESOLUTION; ++i) {
                ASSERT_NEAR(got.v[4 * i], 0.25f, 1e-6f);
                ASSERT_NEAR(got.v[4 * i + 1], 0.0f, 1e-6f);
                ASSERT_NEAR(got.v[4 * i + 2], 0.0f, 1e-6f);
            }
        } else if (what == "modulated away") {
            EXPECT_EQ(longest, 0.0f);
        }
    }
}

TEST_F(Warp_Sources_Gl, WarpShapeMatchesTheReferenceForEachSetting) {
    auto* shape = add<Node_Warp_Shape>();
    auto* mask = add<Node_Warp_Test_Mask>();
    ASSERT_TRUE(shape && mask);
    EXPECT_EQ(shape->horizontal_modulation_amplitude, 50.0);
    EXPECT_TRUE(shape->horizontal_tiling);

    struct Case {
        const char* what;
        bool masked;
        std::function<void(Node_Warp_Shape*)> set;
    };
    const Case cases[] = {
        {"defaults", false, [](Node_Warp_Shape*) {}},
        {"attract, placed and turned", false,
         [](Node_Warp_Shape* s) {
             s->attract = 70, s->position[0] = 200, s->position[1] = -300, s->rotation = 30, s->rotation_pivot[0] = 100;
             s->scale = 900, s->horizontal_modulation_amplitude = 0, s->vertical_modulation_amplitude = 0;
         }},
        {"repulse", false,
         [](Node_Warp_Shape* s) {
             s->attract = -50, s->scale = 300, s->horizontal_modulation_amplitude = 0, s->vertical_modulation_amplitude = 0;
         }},
        {"swirl growing outwards", false,
         [](Node_Warp_Shape* s) { s->rotate = 60, s->horizontal_modulation_amplitude = 0, s->vertical_modulation_amplitude = 0; }},
        {"uniform spiral", false,
         [](Node_Warp_Shape* s) {
             s->rotate = -45, s->spiral_rotation = 100, s->scale = 500, s->horizontal_modulation_amplitude = 0;
             s->vertical_modulation_amplitude = 0;
         }},
        {"tiled profiles with phases", false,
         [](Node_Warp_Shape* s) {
             s->horizontal_modulation_phase = 60, s->horizontal_modulation_frequency = 300;
             s->vertical_modulation_amplitude = 80, s->vertical_modulation_phase = -100, s->vertical_modulation_frequency = 700;
         }},
        {"profiles applied once", false,
         [](Node_Warp_Shape* s) {
             s->horizontal_tiling = false, s->vertical_tiling = false, s->horizontal_modulation_frequency = 200;
             s->vertical_modulation_frequency = 150, s->horizontal_modulation_amplitude = 90, s->scale = 600;
         }},
        {"bias and attraction", false,
         [](Node_Warp_Shape* s) { s->bias_rotation = 135, s->bias_amplitude = 40, s->attract = 20, s->amplitude_meters = 300; }},
        // The Modulation mask scales the displacement.
        {"modulated by the mask", true, [](Node_Warp_Shape* s) { s->attract = 50, s->rotate = 20; }},
        // A profile of period 0 adds nothing (instead of a division by zero).
        {"profiles of period 0", false,
         [](Node_Warp_Shape* s) { s->horizontal_modulation_frequency = 0, s->vertical_modulation_frequency = 0; }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(shape);
        unlink(&shape->node, "Modulation");
        if (c.masked) link(&mask->node, &shape->node, "Modulation");
        c.set(shape);
        settle(&shape->node);
        take_curve_rows(&shape->node);

        const Level got = warp_of(&shape->node);
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const ref::Warp_Shape_Uniforms u = warp_shape_uniforms(shape);
        expect_field(got, 2, [&](int x, int y) {
            return as3(ref::warp_shape(x, y, u, {0, 0}, c.masked ? m.at((u32)x, (u32)y) : 1.0f, curve_rows));
        }, AGREEMENT, c.what);
        expect_mip_chain(&shape->node, 2, c.what);
        save_picture(got, std::string("warp_shape ") + c.what);

        const std::string_view what = c.what;
        f32 largest = 0;
        for (f32 v : got.v) largest = std::max(largest, std::fabs(v));
        if (what == "defaults") {
            // Two rising-and-falling profiles of amplitude 0.5: at most 0.25 x 128 m x 0.1 per axis.
            EXPECT_LE(largest, 0.25f * meters(128) * 0.1f + 1e-7f);
            EXPECT_GT(largest, 0.2f * meters(128) * 0.1f);
        } else if (what == "profiles of period 0") {
            EXPECT_EQ(largest, 0.0f);
        } else if (what == "profiles applied once") {
            // Beyond half a period from the centre the profiles read the curves' ends (0): -0.5 x amplitude.
            EXPECT_NEAR(got.at(0, 0, 0), -0.5f * 0.9f * meters(128) * 0.1f, 1e-7f);
            EXPECT_NEAR(got.at(RESOLUTION - 1, RESOLUTION - 1, 1), -0.5f * 0.5f * meters(128) * 0.1f, 1e-7f);
        }
    }
}

TEST_F(Warp_Sources_Gl, HeightmapToWarpMatchesTheReferenceForEachBand) {
    auto* noise = add<Node_Heightmap_Noise>();
    auto* to_warp = add<Node_Warp_From_Heightmap>();
    auto* mask = add<Node_Warp_Test_Mask>();
    ASSERT_TRUE(noise && to_warp && mask);
    EXPECT_EQ(to_warp->reference_coarse_size, nodes::MIP_Accuracy::_2m);
    noise->octaves.v[1] = 8;
    link(&noise->node, &to_warp->node, "Heightmap");

    using A = nodes::MIP_Accuracy;
    struct Case {
        const char* what;
        bool masked;
        std::function<void(Node_Warp_From_Heightmap*)> set;
    };
    const Case cases[] = {
        {"defaults: the finest levels", false, [](Node_Warp_From_Heightmap*) {}},
        {"a band around 64 m, wide, turned", false,
         [](Node_Warp_From_Heightmap* h) {
             h->reference_coarse_size = A::_64m, h->reference_width = 5, h->rotation = 70, h->amplitude_meters = 120;
         }},
        {"a narrow band at the coarsest level, uphill", false,
         [](Node_Warp_From_Heightmap* h) {
             h->reference_coarse_size = A::_1024m, h->reference_width = 1, h->amplitude_meters = -300, h->rotation = -150;
         }},
        {"fine adjusted between levels, modulated", true,
         [](Node_Warp_From_Heightmap* h) {
             h->reference_coarse_size = A::_256m, h->reference_fine_adjust = 1.5, h->reference_width = 2;
             h->amplitude_modulation = 60, h->amplitude_meters = 40;
         }},
        // With 0 % the mask value is multiplied by 0: no warp whatever the heightmap.
        {"no amplitude modulation", false, [](Node_Warp_From_Heightmap* h) { h->amplitude_modulation = 0; }},
        // A band five levels beyond the coarsest weights no level: zero, not the normalisation of zero.
        {"a band beyond the coarsest level", false,
         [](Node_Warp_From_Heightmap* h) {
             h->reference_coarse_size = A::_1024m, h->reference_fine_adjust = -5, h->reference_width = 1;
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(to_warp);
        unlink(&to_warp->node, "Modulation");
        if (c.masked) link(&mask->node, &to_warp->node, "Modulation");
        c.set(to_warp);
        settle(&to_warp->node);

        const Level got = warp_of(&to_warp->node);
        const Level m = c.masked ? mask_of(&mask->node) : Level{};
        const std::vector<ref::Height_Level> levels = pyramid_of(&noise->node);
        ASSERT_GE(levels.size(), 7u);
        const ref::Warp_From_Heightmap_Uniforms u = warp_from_heightmap_uniforms(to_warp);
        EXPECT_EQ(u.max_mip_level, 7);
        expect_field(got, 2, [&](int x, int y) {
            return as3(ref::warp_from_heightmap(x, y, u, levels, c.masked ? m.at((u32)x, (u32)y) : 1.0f));
        }, NORMAL_AGREEMENT, c.what, std::fabs(u.amplitude_meters * u.amplitude_modulation));
        expect_mip_chain(&to_warp->node, 2, c.what);
        save_picture(got, std::string("warp_from_heightmap ") + c.what);

        f32 largest = 0;
        for (f32 v : got.v) largest = std::max(largest, std::fabs(v));
        const std::string_view what = c.what;
        if (what == "no amplitude modulation" || what == "a band beyond the coarsest level") EXPECT_EQ(largest, 0.0f);
        else EXPECT_GT(largest, 1e-3f * std::fabs(u.amplitude_meters * u.amplitude_modulation));
    }

    // A flat heightmap (no octave) has no slope: no warp.
    reset(to_warp);
    noise->octaves.v[1] = 0;
    settle(&to_warp->node);
    for (f32 v : warp_of(&to_warp->node).v) ASSERT_EQ(v, 0.0f);

    // Without any input the heightmap reads flat and the mask 1: no warp, and nothing undefined.
    unlink(&to_warp->node, "Heightmap");
    to_warp->amplitude_meters = 200;
    settle(&to_warp->node);
    for (f32 v : warp_of(&to_warp->node).v) ASSERT_EQ(v, 0.0f);
    expect_mip_chain(&to_warp->node, 2, "no input");
}

// On a cone (the Base node's island) the warp points away from the summit, down the slope, for a
// positive amplitude, towards it for a negative one, and a quarter turn makes it run around the cone.
TEST_F(Warp_Sources_Gl, HeightmapToWarpPointsDownTheSlope) {
    auto* island = add<nodes::Node_Heightmap_Base>();
    auto* to_warp = add<Node_Warp_From_Heightmap>();
    ASSERT_TRUE(island && to_warp);
    island->preset = nodes::Heightmap_Preset::Island, island->scale = 2048, island->ground_relief_amplitude = 0;
    island->offset = 0;
    to_warp->reference_coarse_size = nodes::MIP_Accuracy::_64m;
    link(&island->node, &to_warp->node, "Heightmap");

    struct Case {
        f64 amplitude, rotation;
        f32 sign;  // of the displacement along the way out from the summit; 0: across it
    };
    for (const Case c : {Case{50, 0, 1}, Case{-50, 0, -1}, Case{50, 90, 0}}) {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude << " rotation " << c.rotation);
        to_warp->amplitude_meters = c.amplitude, to_warp->rotation = c.rotation;
        settle(&to_warp->node);
        const Level w = warp_of(&to_warp->node);
        int checked = 0;
        for (u32 y = 0; y < RESOLUTION; y += 5) {
            for (u32 x = 0; x < RESOLUTION; x += 5) {
                // Texels well inside the cone's slope, away from its summit and its foot.
                const f32 ox = ((f32)x + 0.5f) / RESOLUTION - 0.5f, oy = ((f32)y + 0.5f) / RESOLUTION - 0.5f;
                const f32 r = std::hypot(ox, oy);
                if (r < 0.12f || r > 0.38f) continue;
                const f32 dx = w.at(x, y, 0), dy = w.at(x, y, 1);
                const f32 along = (dx * ox + dy * oy) / r, length = std::hypot(dx, dy);
                ASSERT_GT(length, 0.05f * meters(50)) << x << " " << y;
                if (c.sign == 0) EXPECT_LT(std::fabs(along), 0.2f * length) << x << " " << y;
                else EXPECT_GT(c.sign * along, 0.9f * length) << x << " " << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, 100);
    }
}

}  // namespace
