// The Planet Mask Noise and Planet Mask Weather nodes on the machine's GL driver through the real
// engine: each technique against its single-precision C++ version texel by texel (noise kinds and
// combinations, a latitude curve, modulation, the eight background operators; each multi-mask operator,
// intensities, the height band, the water offset, a warped latitude), the mip chain of every output up
// to its single texel, the edge cases (a white pole, intensity 0, no heightmap, an empty height band),
// and the graph Planet Noise -> Planet Mask Weather -> Planet Mask Noise (Background Mask, Warp from
// Planet Warp Noise) -> Renderer ("Roughness") run to completion within the frame limits. Masks are
// stored 16-bit normalised: values compare to a step of 1/65535.
#include <functional>

#include "relvyn/nodes/node_planet_heightmap_noise.h"
#include "relvyn/terrain/terrain.h"
#include "shape_gl_fixture.h"

namespace {

using namespace shape_test;
using nodes::Node_Planet_Heightmap_Noise;
using nodes::Node_Planet_Warp_Noise;
using MB = nodes::Mask_Blending;
using MMB = nodes::Multi_Mask_Blending;
using P = nodes::Noise_3D_type_primary;
using S = nodes::Noise_type_secondary;

// A mask texel holds the value rounded to a 16-bit step (half a step off at most); beyond that the
// driver agrees with the C++ version to about 2e-6 (the noise sums' rounding through the final
// curve's slope; the weather terms' arithmetic through the test's curves).
constexpr f32 NOISE_MASK_AGREEMENT = MASK_STEP + 1e-5f;
constexpr f32 WEATHER_AGREEMENT = MASK_STEP + 5e-6f;
constexpr f32 PLANET_NOISE_AGREEMENT = 5e-5f;
// The latitude goes through the driver's asin, good to about 1e-4 (a sample parted from the C
// library's by 7.5e-5 of the latitude): where a latitude curve is not flat, its slope and the slopes
// after it multiply that.
constexpr f32 LATITUDE_ERROR = 1.5e-4f;

// The steepest slope of a curve row (change per unit input).
f32 slope(const float row[256]) {
    f32 s = 0;
    for (int i = 0; i < 255; ++i) s = std::max(s, std::fabs(row[i + 1] - row[i]) * 255.0f);
    return s;
}

using Planet_Masks_Gl = Shape_Gl;

ref::vec3 as3(f32 v) { return {v, 0, 0}; }

TEST_F(Planet_Masks_Gl, PlanetMaskNoiseMatchesTheReferenceForEachSetting) {
    auto* noise = add<Node_Planet_Mask_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    ASSERT_TRUE(noise && mask);
    // The descriptor's defaults: a 13-octave Perlin fBm at a quarter of the radius, combined by Multiply.
    EXPECT_EQ(noise->scale, 25.0);
    EXPECT_EQ(noise->octaves.v[1], 13.0);
    EXPECT_EQ(noise->noise_type_1, P::Perlin);
    EXPECT_EQ(noise->input_mask_operation, MB::Multiply);

    struct Case {
        const char* what;
        bool modulated, background;
        std::function<void(Node_Planet_Mask_Noise*)> set;
    };
    std::vector<Case> cases = {
        {"defaults", false, false, [](Node_Planet_Mask_Noise*) {}},
        {"turned, moved, fractional octaves", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->rotation[0] = 30, n->rotation[1] = -65, n->rotation[2] = 140, n->position[0] = 300;
             n->position[1] = -500, n->position[2] = 120, n->scale = 60, n->seed = 0.21, n->octaves.v[0] = 0.5;
             n->octaves.v[1] = 6.5;
         }},
        {"voronoi F2, manhattan, billow", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->noise_type_1 = P::Voronoi, n->voronoi_distance_type = nodes::Voronoi_Distance::Manhattan;
             n->voronoi_result = nodes::Voronoi_Result::F2, n->noise_type_2 = S::Billow, n->octaves.v[1] = 5;
         }},
        {"polka dots, multifractal", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->noise_type_1 = P::Extended_Polka_Dots, n->voronoi_ramp = 30, n->noise_type_2 = S::Multifractal;
             n->octaves.v[1] = 5;
         }},
        {"spikes, ridge", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->noise_type_1 = P::Spiked, n->noise_type_2 = S::Ridge, n->blending_ramp = 40, n->octaves.v[1] = 6;
         }},
        {"cubist cells", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->noise_type_1 = P::Cubist, n->octaves.v[1] = 5;
             set_curve(&n->node, 2, {{0, 0}, {1, 1}});
         }},
        {"perlin exponential", false, false,
         [](Node_Planet_Mask_Noise* n) {
             n->noise_type_2 = S::Exponential, n->octaves.v[1] = 6, set_curve(&n->node, 2, {{0, 0}, {0.5, 1}});
         }},
        {"perlin turbulence", false, false,
         [](Node_Planet_Mask_Noise* n) { n->noise_type_2 = S::Turbulence, n->roughness = 65, n->octaves.v[1] = 8; }},
        {"perlin natural", false, false,
         [](Node_Planet_Mask_Noise* n) { n->noise_type_2 = S::Natural, n->blending_ramp = 60, n->octaves.v[1] = 7; }},
        // A latitude curve at 1 near the +z pole and 0.5 elsewhere whitens that pole.
        {"white pole", false, false,
         [](Node_Planet_Mask_Noise* n) { set_curve(&n->node, 3, {{0, 0.5}, {0.75, 0.5}, {0.9, 1}, {1, 1}}); }},
        {"a latitude curve and a remap of the test's own", false, false,
         [](Node_Planet_Mask_Noise* n) {
             set_curve(&n->node, 3, {{0, 0.2}, {0.5, 0.6}, {1, 0.4}});
             set_curve(&n->node, 2, {{0, 0}, {0.3, 0.1}, {0.7, 0.9}, {1, 1}});
             n->octaves.v[1] = 8;
         }},
        {"modulated", true, false,
         [](Node_Planet_Mask_Noise* n) {
             n->amplitude_modulation = 60, n->roughness_modulation = -70, n->blending_ramp_modulation = 50;
             n->noise_type_2 = S::Hyperfractal, n->octaves.v[1] = 7, set_curve(&n->node, 2, {{0, 0}, {1, 1}});
         }},
        {"modulated the other way", true, false,
         [](Node_Planet_Mask_Noise* n) { n->amplitude_modulation = -80, n->octaves.v[1] = 6; }},
        // The unconnected Modulation reads 1: -100 % takes the whole mask away.
        {"modulated away", false, false, [](Node_Planet_Mask_Noise* n) { n->amplitude_modulation = -100; }},
        // Intensity 0 outputs the background mask.
        {"intensity 0", false, true, [](Node_Planet_Mask_Noise* n) { n->input_mask_intensity = 0; }},
        {"extremes", true, true,
         [](Node_Planet_Mask_Noise* n) {
             n->scale = 0.1, n->position[0] = 1024, n->position[1] = -1024, n->octaves.v[1] = 20, n->roughness = 80;
             n->amplitude_modulation = -100, n->input_mask_operation = MB::Smooth_Max, n->input_mask_smoothness = 1;
         }},
    };
    // The eight background operators over the test's mask.
    const char* const operators[] = {"Alpha",      "Multiply",   "Min",          "Smooth_Min",
                                     "Max",        "Smooth_Max", "Saturate_Add", "Saturate_Sub"};
    for (u8 op = 0; op < 8; ++op)
        cases.push_back({operators[op], false, true, [op](Node_Planet_Mask_Noise* n) {
                             n->input_mask_operation = (MB)op, n->input_mask_intensity = 70, n->input_mask_smoothness = 40;
                             n->octaves.v[1] = 6;
                         }});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(noise);
        reset_curves(&noise->node);
        unlink(&noise->node, "Modulation");
        unlink(&noise->node, "Background Mask");
        if (c.modulated) link(&mask->node, &noise->node, "Modulation");
        if (c.background) link(&mask->node, &noise->node, "Background Mask");
        c.set(noise);
        settle(&noise->node);

        take_curve_rows(&noise->node);
        const ref::Planet_Mask_Noise_Uniforms u = planet_mask_noise_uniforms(noise);
        const Level m = c.modulated || c.background ? mask_of(&mask->node) : Level{};
        const Level got = mask_of(&noise->node);
        ASSERT_EQ(got.side, PLANET_RESOLUTION);
        expect_field(got, 1, [&](int x, int y) {
            const f32 t = m.v.empty() ? 1.0f : m.at((u32)x, (u32)y);
            return as3(ref::planet_mask_noise(x, y, u, {0, 0, 0}, c.modulated ? t : 1.0f, c.background ? t : 1.0f,
                                              curve_rows));
        }, NOISE_MASK_AGREEMENT + LATITUDE_ERROR * 2.0f * slope(curve_rows[u.curve_ID_3]) * slope(curve_rows[u.curve_ID_2]),
           c.what, 1.0f);
        expect_chain(&noise->node, "output_mask", MASK_STEP, c.what);
        save_grey(got, std::string("planet_mask_noise ") + c.what);

        const std::string_view what = c.what;
        if (what == "intensity 0") {
            for (u32 i = 0; i < got.side * got.side; ++i) ASSERT_NEAR(got.v[i], m.v[i], 0.5f * MASK_STEP);
        } else if (what == "modulated away") {
            for (f32 v : got.v) ASSERT_EQ(v, 0.0f);
        } else if (what == "white pole") {
            // Around the map's centre (the pole z = +1) the mask is white; the other pole is not.
            for (u32 y = 28; y < 36; ++y)
                for (u32 x = 28; x < 36; ++x) ASSERT_EQ(got.at(x, y), 1.0f) << x << " " << y;
            f32 corners = 0;
            for (u32 y : {0u, got.side - 1})
                for (u32 x : {0u, got.side - 1}) corners += got.at(x, y);
            EXPECT_LT(corners, 4.0f);
        }
    }
}

TEST_F(Planet_Masks_Gl, PlanetMaskWeatherMatchesTheReferenceOverAPlanetNoise) {
    auto* height = add<Node_Planet_Heightmap_Noise>();
    auto* weather = add<Node_Planet_Mask_Weather>();
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* mask = add<Node_Warp_Test_Planet_Mask>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(height && weather && warp && mask && renderer);
    // The descriptor's defaults: the height band 0 .. 50 m, Multiply everywhere, no water offset.
    EXPECT_EQ(weather->in_range.v[1], 50.0);
    EXPECT_EQ(weather->height_blending, MMB::Multiply);
    EXPECT_FALSE(weather->offset_by_water);
    // Heights up to a fifth of the planet's displacement (some 400 m in the terrain's unit).
    height->noise_type_1 = P::Perlin, height->octaves.v[1] = 7, height->amplitude = 20;
    warp->amplitude = 30, warp->octaves.v[1] = 4;

    struct Case {
        std::string what;
        bool heightmap, warped, background;
        std::function<void(Node_Planet_Mask_Weather*)> set;
        f64 water = 0;  // the Renderer's water height, metres
        f64 relief = 20;  // the Planet Noise's amplitude, %
    };
    std::vector<Case> cases = {
        // Heights of 0 .. 61 m, around the default band of 0 .. 50 m.
        {"defaults", true, false, false, [](Node_Planet_Mask_Weather*) {}, 0, 3},
        {"a wide band, every curve of the test's own", true, false, false,
         [](Node_Planet_Mask_Weather* w) {
             w->in_range.v[0] = 40, w->in_range.v[1] = 380;
             set_curve(&w->node, 0, {{0, 0.3}, {0.5, 1}, {1, 0.6}});
             set_curve(&w->node, 1, {{0, 0}, {0.4, 0.7}, {1, 1}});
             set_curve(&w->node, 2, {{0.85, 0}, {1, 1}});
             set_curve(&w->node, 3, {{0.2, 1}, {0.4, 0}});
             set_curve(&w->node, 4, {{0, 0.1}, {1, 0.9}});
         }},
        // The warp moves only the latitude lookup.
        {"warped latitude", true, true, false,
         [](Node_Planet_Mask_Weather* w) {
             w->warp_amplitude = 180, w->in_range.v[1] = 400, set_curve(&w->node, 0, {{0, 0}, {1, 1}});
         }},
        {"intensities", true, false, false,
         [](Node_Planet_Mask_Weather* w) {
             w->in_range.v[1] = 300, w->height_intensity = 40, w->slope_intensity = 70, w->curvature_intensity = 25;
             set_curve(&w->node, 2, {{0.9, 0}, {1, 1}});
             set_curve(&w->node, 3, {{0, 0}, {0.5, 1}});
         }},
        {"background combined by Smooth_Min", true, false, true,
         [](Node_Planet_Mask_Weather* w) {
             w->in_range.v[1] = 300, w->input_mask_operation = MB::Smooth_Min, w->input_mask_smoothness = 30;
             w->input_mask_intensity = 80;
         }},
        // An empty band is a hard step at its height: 0 below it, 1 at or above it.
        {"empty band", true, false, false, [](Node_Planet_Mask_Weather* w) { w->in_range.v[0] = w->in_range.v[1] = 120; }},
        // Flat ground exactly at an empty band's height is at or above it: 1, where 0 / 0 would be NaN.
        {"empty band at the ground's height", false, false, false,
         [](Node_Planet_Mask_Weather* w) { w->in_range.v[0] = w->in_range.v[1] = 0; }},
        // Without a heightmap the heights read 0: the slope term is 1 and the cavity term
        // ((1 + 2k / sqrt(1 + k^2)) / 2)^2 = 0.334 for the step k = 2.5 / 32 on the engine's 32-texel
        // black default.
        {"no heightmap", false, false, false,
         [](Node_Planet_Mask_Weather* w) { w->in_range.v[0] = -100, w->in_range.v[1] = 100; }},
        // The band is measured from the water level: 0 m is the waterline.
        {"offset by water", true, false, false,
         [](Node_Planet_Mask_Weather* w) { w->offset_by_water = true, w->in_range.v[0] = 20, w->in_range.v[1] = 260; }, 90},
        // Only the Renderer's water height changes: the engine runs the node again.
        {"offset by more water", true, false, false,
         [](Node_Planet_Mask_Weather* w) { w->offset_by_water = true, w->in_range.v[0] = 20, w->in_range.v[1] = 260; }, 170},
        {"extremes", true, true, true,
         [](Node_Planet_Mask_Weather* w) {
             w->in_range.v[0] = -1024, w->in_range.v[1] = 1024, w->warp_amplitude = 200, w->offset_by_water = true;
             w->input_mask_operation = MB::Smooth_Max, w->input_mask_smoothness = 1;
         }, 512},
    };
    // Each multi-mask operator, once for each term (the others left at Multiply, full intensity).
    const char* const operators[] = {"Alpha", "Multiply", "Min", "Max", "Saturate_Add_Sub", "Saturate_Add", "Saturate_Sub"};
    for (u8 op = 0; op < 7; ++op) {
        const std::string label = operators[op];
        cases.push_back({label + " height", true, false, false, [op](Node_Planet_Mask_Weather* w) {
                             w->height_blending = (MMB)op, w->height_intensity = 85, w->in_range.v[1] = 300;
                             set_curve(&w->node, 0, {{0, 0.4}, {0.5, 0.8}, {1, 0.4}});
                         }});
        cases.push_back({label + " slope", true, false, false, [op](Node_Planet_Mask_Weather* w) {
                             w->slope_blending = (MMB)op, w->in_range.v[1] = 300;
                             set_curve(&w->node, 2, {{0.9, 0}, {1, 0.8}});
                         }});
        cases.push_back({label + " curvature", true, false, false, [op](Node_Planet_Mask_Weather* w) {
                             w->curvature_blending = (MMB)op, w->curvature_intensity = 90, w->in_range.v[1] = 300;
                             set_curve(&w->node, 3, {{0.1, 0}, {0.5, 1}});
                         }});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(weather);
        reset_curves(&weather->node);
        unlink(&weather->node, "Heightmap");
        unlink(&weather->node, "Warp");
        unlink(&weather->node, "Background Mask");
        if (c.heightmap) link(&height->node, &weather->node, "Heightmap");
        if (c.warped) link(&warp->node, &weather->node, "Warp");
        if (c.background) link(&mask->node, &weather->node, "Background Mask");
        c.set(weather);
        // The viewport render hands the Renderer's water height, in the heights' unit, to the node
        // techniques each frame; the engine runs the node again when that height changes.
        height->amplitude = c.relief;
        renderer->water_height = c.water;
        tc.water_level = c.water / (f64)TERRAIN_METERS;
        settle(&weather->node);

        take_curve_rows(&weather->node);
        const ref::Planet_Mask_Weather_Uniforms u = planet_mask_weather_uniforms(weather, (f32)tc.water_level);
        const Level h = c.heightmap ? read(&height->node, "output_main", 1) : Level{};
        // An unconnected heightmap is the engine's default texture, black.
        constexpr u32 BLACK = relvyn::terrain::DEFAULT_TEXTURE_SIZE;
        const ref::Planet_Level level = c.heightmap ? planet_level(h) : ref::Planet_Level{(int)BLACK, std::vector<f32>(BLACK * BLACK, 0.0f)};
        const Level w = c.warped ? warp_of(&warp->node, true) : Level{};
        const Level m = c.background ? mask_of(&mask->node) : Level{};
        const Level got = mask_of(&weather->node);
        ASSERT_EQ(got.side, PLANET_RESOLUTION);
        expect_field(got, 1, [&](int x, int y) {
            const ref::vec3 wv = c.warped ? w.rgb((u32)x, (u32)y) : ref::vec3{};
            return as3(ref::planet_mask_weather(x, y, u, level, wv, c.background ? m.at((u32)x, (u32)y) : 1.0f, curve_rows));
        }, WEATHER_AGREEMENT + LATITUDE_ERROR * slope(curve_rows[u.curve_ID_0]) * slope(curve_rows[u.curve_ID_4]), c.what,
           1.0f);
        expect_chain(&weather->node, "output_mask", MASK_STEP, c.what);
        save_grey(got, "planet_mask_weather " + c.what);

        const std::string_view what = c.what;
        const float* height_curve = curve_rows[u.curve_ID_1];
        const float* final_curve = curve_rows[u.curve_ID_4];
        if (what == "defaults") {
            // The height mapped through the band 0 .. 50 m by the two rising curves; the other terms are 1.
            i64 inside = 0;
            for (u32 y = 0; y < got.side; ++y)
                for (u32 x = 0; x < got.side; ++x) {
                    const f32 want = ref::get_curve_at(ref::get_curve_at(h.at(x, y) / meters(50), height_curve), final_curve);
                    ASSERT_NEAR(got.at(x, y), want, WEATHER_AGREEMENT) << x << " " << y;
                    inside += got.at(x, y) > 0.0f && got.at(x, y) < 1.0f;
                }
            EXPECT_GT(inside, (i64)(got.side * got.side / 4)) << "most heights lie inside the band";
        } else if (what.starts_with("offset by")) {
            // The same as the band moved up by the water level without the offset.
            ref::Planet_Mask_Weather_Uniforms moved = u;
            moved.offset_by_water = false;
            moved.in_range = {u.in_range.x + meters(c.water), u.in_range.y + meters(c.water)};
            for (u32 y = 0; y < got.side; ++y)
                for (u32 x = 0; x < got.side; ++x)
                    ASSERT_NEAR(got.at(x, y), ref::planet_mask_weather((int)x, (int)y, moved, level, {}, 1.0f, curve_rows),
                                WEATHER_AGREEMENT) << x << " " << y;
        } else if (what == "empty band") {
            // Each texel's height term is 0 or 1 by its height: with the rising curves, the mask too.
            i64 low = 0, high = 0;
            for (u32 y = 0; y < got.side; ++y)
                for (u32 x = 0; x < got.side; ++x) {
                    const ref::Weather_Terms t = ref::planet_mask_weather_terms((int)x, (int)y, u, level, {});
                    ASSERT_TRUE(t.height == 0.0f || t.height == 1.0f);
                    ASSERT_EQ(t.height, h.at(x, y) >= meters(120) ? 1.0f : 0.0f);
                    if (t.height == 0.0f) {
                        ++low;
                        ASSERT_EQ(got.at(x, y), 0.0f);
                    } else {
                        ++high;
                        ASSERT_NEAR(got.at(x, y), 1.0f, MASK_STEP);
                    }
                }
            EXPECT_GT(low, 0);
            EXPECT_GT(high, 0);
        } else if (what == "empty band at the ground's height") {
            for (f32 v : got.v) ASSERT_NEAR(v, 1.0f, MASK_STEP);
        } else if (what == "no heightmap") {
            for (u32 y = 0; y < got.side; ++y)
                for (u32 x = 0; x < got.side; ++x) {
                    const ref::Weather_Terms t = ref::planet_mask_weather_terms((int)x, (int)y, u, level, {});
                    ASSERT_NEAR(t.slope, 1.0f, 1e-6f);
                    ASSERT_NEAR(t.cavity, 0.334f, 0.01f);
                    // Height 0 halfway through the band -100 .. 100 m; the other terms' curves are all on.
                    ASSERT_NEAR(got.at(x, y), ref::get_curve_at(ref::get_curve_at(0.5f, height_curve), final_curve),
                                WEATHER_AGREEMENT);
                }
        }
    }
}

// Planet Noise -> Planet Mask Weather -> Planet Mask Noise (Background Mask; Warp from Planet Warp
// Noise) -> Renderer ("Roughness"): each node's result is its C++ version given what its inputs hold on
// the driver, every output's mip chain the 2 x 2 means of the level below.
TEST_F(Planet_Masks_Gl, PlanetMasksChainedIntoARendererRoughness) {
    auto* height = add<Node_Planet_Heightmap_Noise>();
    auto* weather = add<Node_Planet_Mask_Weather>();
    auto* warp = add<Node_Planet_Warp_Noise>();
    auto* noise = add<Node_Planet_Mask_Noise>();
    auto* renderer = add<nodes::Node_Renderer>();
    ASSERT_TRUE(height && weather && warp && noise && renderer);
    link(&height->node, &weather->node, "Heightmap");
    link(&weather->node, &noise->node, "Background Mask");
    link(&warp->node, &noise->node, "Warp");
    link(&noise->node, &renderer->node, "Roughness");
    height->noise_type_1 = P::Perlin, height->octaves.v[1] = 7, height->amplitude = 20;
    weather->in_range.v[1] = 300;
    set_curve(&weather->node, 2, {{0.9, 0}, {1, 1}});
    warp->amplitude = 40, warp->octaves.v[1] = 5;
    noise->octaves.v[1] = 8, noise->input_mask_operation = MB::Max, noise->input_mask_intensity = 80;
    settle(&renderer->node);

    const Level h = read(&height->node, "output_main", 1);
    expect_chain(&height->node, "output_main", 0, "planet noise");
    const Level w = warp_of(&warp->node, true);
    const ref::Planet_Warp_Noise_Uniforms wu = planet_warp_noise_uniforms(warp);
    expect_field(w, 3, [&](int x, int y) { return ref::planet_warp_noise(x, y, wu, {0, 0, 0}, 1.0f); },
                 PLANET_NOISE_AGREEMENT, "planet warp");
    expect_mip_chain(&warp->node, 4, "planet warp");

    take_curve_rows(&weather->node);
    const ref::Planet_Mask_Weather_Uniforms u = planet_mask_weather_uniforms(weather, (f32)tc.water_level);
    const ref::Planet_Level level = planet_level(h);
    const Level m = mask_of(&weather->node);
    expect_field(m, 1, [&](int x, int y) { return as3(ref::planet_mask_weather(x, y, u, level, {}, 1.0f, curve_rows)); },
                 WEATHER_AGREEMENT, "weather", 1.0f);
    expect_chain(&weather->node, "output_mask", MASK_STEP, "weather");

    take_curve_rows(&noise->node);
    const ref::Planet_Mask_Noise_Uniforms nu = planet_mask_noise_uniforms(noise);
    const Level got = mask_of(&noise->node);
    expect_field(got, 1, [&](int x, int y) {
        return as3(ref::planet_mask_noise(x, y, nu, w.rgb((u32)x, (u32)y), 1.0f, m.at((u32)x, (u32)y), curve_rows));
    }, NOISE_MASK_AGREEMENT, "mask noise", 1.0f);
    expect_chain(&noise->node, "output_mask", MASK_STEP, "mask noise");
    save_grey(m, "graph planet weather");
    save_grey(got, "graph planet mask noise");

    // The Max with the weather mask at 80 % shows through: nowhere below 80 % of the weather.
    for (u32 i = 0; i < got.side * got.side; ++i) ASSERT_GE(got.v[i], 0.8f * m.v[i] - MASK_STEP);
}

}  // namespace
