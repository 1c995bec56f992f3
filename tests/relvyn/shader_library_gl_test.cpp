// The terrain shader library on the machine's GL driver: small compute techniques import the modules,
// evaluate their functions over grids of inputs into float images, and the results are compared with
// the single-precision C++ versions in shader_reference.cpp. The common post techniques (mip outputs,
// min/max/average pyramid, blend-back) run on small textures with the bindings the engine gives them.
#include <cmath>
#include <tuple>

#include "shader_library_fixture.h"

namespace {

using namespace shader_library_test;
namespace ref = shader_reference;
using qri::Texture_Format;

TEST_F(Shader_Library, IntegerHashesMatchBitForBit) {
    // States from the 16-bit halves in red and green; results split the same way.
    auto inputs = grid_inputs([](u32 x, u32 y) {
        u32 s = x * 2654435761u + y * 40503u + 12345u;
        return std::array<f32, 4>{(f32)(s & 0xffffu), (f32)(s >> 16), 0, 0};
    });
    auto out = evaluate({"noise_hash"},
                        "    uint s = uint(a.x) | (uint(a.y) << 16);\n"
                        "    uint w = s; wang_hash(w);\n    uint x = s; xxhash32(x);\n"
                        "    r = vec4(float(w & 0xffffu), float(w >> 16), float(x & 0xffffu), float(x >> 16));",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        u32 s = (u32)inputs[4 * i] | ((u32)inputs[4 * i + 1] << 16);
        u32 w = s, x = s;
        ref::wang_hash(w);
        ref::xxhash32(x);
        EXPECT_EQ((u32)out[4 * i] | ((u32)out[4 * i + 1] << 16), w) << "state " << s;
        EXPECT_EQ((u32)out[4 * i + 2] | ((u32)out[4 * i + 3] << 16), x) << "state " << s;
    }
    // The float forms divide the same integers, and the state moves on with every draw.
    auto floats = evaluate({"noise_hash"},
                           "    uint s = uint(a.x) | (uint(a.y) << 16);\n"
                           "    uint t = s;\n    float f0 = Hash_Float01(t);\n    float f1 = Hash_Float01(t);\n"
                           "    uint v = s;\n    r = vec4(f0, f1, Hash_Float01_v2(v), 0.0);",
                           inputs);
    ASSERT_EQ(floats.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        u32 s = (u32)inputs[4 * i] | ((u32)inputs[4 * i + 1] << 16);
        u32 t = s, v = s;
        f32 f0 = ref::Hash_Float01(t), f1 = ref::Hash_Float01(t);
        EXPECT_EQ(floats[4 * i], f0);
        EXPECT_EQ(floats[4 * i + 1], f1);
        EXPECT_EQ(floats[4 * i + 2], ref::Hash_Float01_v2(v));
        EXPECT_GE(f0, 0.0f);
        EXPECT_LE(f0, 1.0f);
    }
}

TEST_F(Shader_Library, LatticeHashesMatchTheReference) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{(f32)x * 5.0f - 40.0f, (f32)y * 7.0f - 50.0f, (f32)((x * 3 + y) % 9) - 2.0f, 0.13f * (f32)(x % 5)};
    });
    struct Case {
        const char* body;
        std::function<ref::vec4(ref::vec3, f32)> f;
    };
    const Case cases[] = {
        {"vec4 lo, hi; FAST32_hash_3D(a.xyz, lo, hi); r = lo;", [](ref::vec3 g, f32) { ref::vec4 l, h; ref::FAST32_hash_3D(g, l, h); return l; }},
        {"vec4 lo, hi; FAST32_hash_3D(a.xyz, lo, hi); r = hi;", [](ref::vec3 g, f32) { ref::vec4 l, h; ref::FAST32_hash_3D(g, l, h); return h; }},
        {"r = FAST32_hash_3D(a.xyz);", [](ref::vec3 g, f32) { return ref::FAST32_hash_3D(g); }},
        {"r = FAST32_hash_3D(a.xyz, a.w);", [](ref::vec3 g, f32 s) { return ref::FAST32_hash_3D(g, s); }},
        // A literal z lets the compiler fold the divisor; the hash must still multiply by its reciprocal.
        {"r = FAST32_hash_3D(vec3(a.xy, 0.25));", [](ref::vec3 g, f32) { return ref::FAST32_hash_3D(ref::vec3{g.x, g.y, 0.25f}); }},
        {"vec4 lo, hi; FAST32_hash_3D(vec3(a.xy, 0.25), lo, hi); r = hi;",
         [](ref::vec3 g, f32) { ref::vec4 l, h; ref::FAST32_hash_3D(ref::vec3{g.x, g.y, 0.25f}, l, h); return h; }},
        {"r = FAST32_hash_3D_Cell(vec3(a.xy, 2.0));", [](ref::vec3 g, f32) { return ref::FAST32_hash_3D_Cell(ref::vec3{g.x, g.y, 2.0f}); }},
        {"vec4 h0, h1, h2; FAST32_hash_3D(a.xyz, h0, h1, h2); r = h2;",
         [](ref::vec3 g, f32) { ref::vec4 a, b, c; ref::FAST32_hash_3D(g, a, b, c); return c; }},
        {"vec4 h[6]; FAST32_hash_3D(a.xyz, a.w, h[0], h[1], h[2], h[3], h[4], h[5]); r = h[4];",
         [](ref::vec3 g, f32 s) { ref::vec4 h[6]; ref::FAST32_hash_3D_six(g, s, h); return h[4]; }},
        {"vec4 h[8]; FAST32_hash_3D(a.xyz, a.w, h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]); r = h[7];",
         [](ref::vec3 g, f32 s) { ref::vec4 h[8]; ref::FAST32_hash_3D_eight(g, s, h); return h[7]; }},
        {"r = FAST32_hash_3D_Cell(a.xyz);", [](ref::vec3 g, f32) { return ref::FAST32_hash_3D_Cell(g); }},
        {"r = FAST32_hash_3D_Cell(a.xyz, a.w);", [](ref::vec3 g, f32 s) { return ref::FAST32_hash_3D_Cell(g, s); }},
    };
    for (const Case& c : cases) {
        auto out = evaluate({"noise_hash"}, std::string("    ") + c.body, inputs);
        ASSERT_EQ(out.size(), inputs.size()) << c.body;
        int differ = 0;
        for (usize i = 0; i < GRID * GRID; i++) {
            ref::vec4 e = c.f({inputs[4 * i], inputs[4 * i + 1], inputs[4 * i + 2]}, inputs[4 * i + 3]);
            const f32 want[4] = {e.x, e.y, e.z, e.w};
            for (int k = 0; k < 4; k++) {
                EXPECT_GE(out[4 * i + k], 0.0f) << c.body;
                EXPECT_LT(out[4 * i + k], 1.0f) << c.body;
                if (std::fabs(out[4 * i + k] - want[k]) > 1e-6f) differ++;
            }
        }
        EXPECT_EQ(differ, 0) << c.body;
    }
}

// A value computed on the driver and by the reference may part where the hash products round
// differently (a sample on a cell edge may then take another cell); nearly every sample must agree
// within `tolerance`.
void expect_close(const std::vector<f32>& got, const std::vector<f32>& want, f32 tolerance, const std::string& what,
                  int channel = 0) {
    constexpr int channel_stride = 4;
    ASSERT_EQ(got.size() / channel_stride, want.size()) << what;
    int differ = 0;
    f32 worst = 0;
    for (usize i = 0; i < want.size(); i++) {
        const f32 d = std::fabs(got[i * channel_stride + channel] - want[i]);
        if (!(d <= tolerance)) differ++, worst = std::max(worst, d);
        EXPECT_FALSE(std::isnan(got[i * channel_stride + channel])) << what << " sample " << i;
    }
    EXPECT_LE(differ, (int)want.size() / 50) << what << ": worst difference " << worst;
}

TEST_F(Shader_Library, TwoDimensionalNoisesMatchTheReference) {
    auto inputs = grid_inputs(position);
    struct Case {
        std::string body;
        std::function<f32(ref::vec2, f32)> f;
    };
    const std::vector<Case> cases = {
        {"r.x = Hermite2DSeed(a.xy, a.z);", ref::Hermite2DSeed},
        {"r.x = Voronoi2D(a.xy, a.z, 0, 0, 0.0);", [](ref::vec2 p, f32 s) { return ref::Voronoi2D(p, s, 0, 0); }},
        {"r.x = Voronoi2D(a.xy, a.z, 1, 2, 0.0);", [](ref::vec2 p, f32 s) { return ref::Voronoi2D(p, s, 1, 2); }},
        {"r.x = Voronoi2D(a.xy, a.z, 2, 3, 0.0);", [](ref::vec2 p, f32 s) { return ref::Voronoi2D(p, s, 2, 3); }},
        {"r.x = Voronoi2D(a.xy, a.z, 3, 4, 0.0);", [](ref::vec2 p, f32 s) { return ref::Voronoi2D(p, s, 3, 4); }},
        {"r.x = Voronoi2D(a.xy, a.z, 1, 5, 0.0);", [](ref::vec2 p, f32 s) { return ref::Voronoi2D(p, s, 1, 5); }},
        {"r.x = Voronoi2D(a.xy, 0.25, 1, 0, 0.0);", [](ref::vec2 p, f32) { return ref::Voronoi2D(p, 0.25f, 1, 0); }},
        {"r.x = SuperPolkaDot2DSeed(a.xy, a.z, 0.6, 2.0);", [](ref::vec2 p, f32 s) { return ref::SuperPolkaDot2DSeed(p, s, 0.6f, 2.0f); }},
        {"r.x = SuperPolkaDot2DSeed(a.xy, a.z, 0.0, 2.0);", [](ref::vec2 p, f32 s) { return ref::SuperPolkaDot2DSeed(p, s, 0.0f, 2.0f); }},
        {"r.x = Spiked2DSeed(a.xy, a.z, 0.3);", [](ref::vec2 p, f32 s) { return ref::Spiked2DSeed(p, s, 0.3f); }},
        {"r.x = Cubist2DSeed(a.xy, a.z, vec2(-2.0, 1.0));", [](ref::vec2 p, f32 s) { return ref::Cubist2DSeed(p, s, {-2.0f, 1.0f}); }},
        {"r.x = GridTriangulated2DSeed(a.xy, a.z);", ref::GridTriangulated2DSeed},
        {"r.x = JitteredTriangulated2DSeed(a.xy, a.z);", ref::JitteredTriangulated2DSeed},
        {"r.x = Perlin2DSeed(a.xy, a.z);", ref::Perlin2DSeed},
        {"r.x = SimplexPerlin2DSeed(a.xy, a.z);", ref::SimplexPerlin2DSeed},
        {"r.x = PerlinNoise2D_bis(abs(a.xy) + 3.0);", [](ref::vec2 p, f32) { return ref::PerlinNoise2D_bis({std::fabs(p.x) + 3.0f, std::fabs(p.y) + 3.0f}); }},
    };
    for (const Case& c : cases) {
        auto out = evaluate({"noise_function"}, "    " + c.body, inputs);
        std::vector<f32> want;
        for (usize i = 0; i < GRID * GRID; i++) want.push_back(c.f({inputs[4 * i], inputs[4 * i + 1]}, inputs[4 * i + 2]));
        // Agreement seen on llvmpipe: 4e-7 on values up to 1.4.
        expect_close(out, want, 4e-6f, c.body);
    }
}

TEST_F(Shader_Library, ThreeDimensionalNoisesMatchTheReference) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        auto p = position(x, y);
        return std::array<f32, 4>{p[0], p[1], 0.61f * (f32)((x * 5 + y * 3) % 11) - 2.2f, 0.25f};
    });
    struct Case {
        std::string body;
        std::function<f32(ref::vec3, f32)> f;
    };
    const std::vector<Case> cases = {
        {"r.x = Hermite3DSeed(a.xyz, a.w);", ref::Hermite3DSeed},
        {"r.x = Voronoi3D(a.xyz, a.w, 0, 0, 0.0);", [](ref::vec3 p, f32 s) { return ref::Voronoi3D(p, s, 0, 0); }},
        {"r.x = Voronoi3D(a.xyz, a.w, 3, 5, 0.0);", [](ref::vec3 p, f32 s) { return ref::Voronoi3D(p, s, 3, 5); }},
        {"r.x = SuperPolkaDot3DSeed(a.xyz, a.w, 0.6, 2.0);", [](ref::vec3 p, f32 s) { return ref::SuperPolkaDot3DSeed(p, s, 0.6f, 2.0f); }},
        {"r.x = Spiked3DSeed(a.xyz, a.w, 0.3);", [](ref::vec3 p, f32 s) { return ref::Spiked3DSeed(p, s, 0.3f); }},
        {"r.x = Cubist3DSeed(a.xyz, a.w, vec2(-2.0, 1.0));", [](ref::vec3 p, f32 s) { return ref::Cubist3DSeed(p, s, {-2.0f, 1.0f}); }},
    };
    for (const Case& c : cases) {
        auto out = evaluate({"noise_function_3D"}, "    " + c.body, inputs);
        std::vector<f32> want;
        for (usize i = 0; i < GRID * GRID; i++)
            want.push_back(c.f({inputs[4 * i], inputs[4 * i + 1], inputs[4 * i + 2]}, inputs[4 * i + 3]));
        expect_close(out, want, 4e-6f, c.body);  // agreement seen: 4e-7 on values up to 1
    }
}

TEST_F(Shader_Library, TwoDimensionalNoisesRepeatEvery69Or71Cells) {
    auto inputs = grid_inputs(position);
    // r.x at the position, r.y one period further along x, r.z one period further along y.
    const char* bodies[] = {
        "r = vec4(Hermite2DSeed(a.xy, a.z), Hermite2DSeed(a.xy + vec2(69.0, 0.0), a.z), Hermite2DSeed(a.xy + vec2(0.0, 69.0), a.z), 0.0);",
        "r = vec4(Voronoi2D(a.xy, a.z, 1, 0, 0.0), Voronoi2D(a.xy + vec2(71.0, 0.0), a.z, 1, 0, 0.0), Voronoi2D(a.xy + vec2(0.0, 71.0), a.z, 1, 0, 0.0), 0.0);",
        "r = vec4(Cubist2DSeed(a.xy, a.z, vec2(-2.0, 1.0)), Cubist2DSeed(a.xy + vec2(69.0, 0.0), a.z, vec2(-2.0, 1.0)), Cubist2DSeed(a.xy + vec2(0.0, 69.0), a.z, vec2(-2.0, 1.0)), 0.0);",
    };
    for (const char* body : bodies) {
        auto out = evaluate({"noise_function"}, std::string("    ") + body, inputs);
        ASSERT_EQ(out.size(), inputs.size());
        int differ = 0;
        for (usize i = 0; i < GRID * GRID; i++)
            if (std::fabs(out[4 * i] - out[4 * i + 1]) > 2e-3f || std::fabs(out[4 * i] - out[4 * i + 2]) > 2e-3f) differ++;
        EXPECT_LE(differ, (int)(GRID * GRID) / 50) << body;
    }
}

TEST_F(Shader_Library, SineHashesStayInRangeRepeatAndAreDeterministic) {
    auto inputs = grid_inputs(position);
    const std::string body =
        "    vec2 h = hash_in2f_out2f_1(floor(a.xy));\n    vec2 s = hash_s_in2f_out2f_1(floor(a.xy));\n"
        "    r = vec4(h, s);";
    auto a = evaluate({"noise_hash"}, body, inputs);
    auto b = evaluate({"noise_hash"}, body, inputs);
    ASSERT_EQ(a.size(), inputs.size());
    EXPECT_EQ(a, b);  // the same inputs always give the same values
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_GE(a[4 * i], 0.0f);
        EXPECT_LT(a[4 * i], 1.0f);
        EXPECT_GE(a[4 * i + 2], -1.0f);
        EXPECT_LE(a[4 * i + 2], 1.0f);
    }
    // The smooth Voronoi is a distance: non-negative, below the 8.0 it starts from, the same on every
    // run, and continuous (neighbouring positions differ little).
    auto sv = evaluate({"noise_function"}, "    r = vec4(SmoothVoronoi2D(a.xy, 0.2), SmoothVoronoi2D(a.xy + vec2(0.001, 0.0), 0.2), 0.0, 0.0);", inputs);
    ASSERT_EQ(sv.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_GT(sv[4 * i], -0.5f);
        EXPECT_LT(sv[4 * i], 2.0f);
        EXPECT_NEAR(sv[4 * i], sv[4 * i + 1], 0.01f);
    }
}

std::string noise_data_glsl(const ref::NoiseData& d) {
    return "NoiseData(" + std::to_string(d.voronoi_ramp) + ", " + std::to_string(d.voronoi_distance_type) + ", " +
           std::to_string(d.voronoi_result) + ", " + std::to_string(d.blending_ramp) + ", " + std::to_string(d.roughness) +
           ", " + std::to_string(d.first_octave) + ", " + std::to_string(d.last_octave) + ", " +
           std::to_string(d.noise_type_1) + ", " + std::to_string(d.noise_type_2) + ", " + std::to_string(d.curve_ID_0) +
           ", " + std::to_string(d.curve_ID_1) + ", " + std::to_string(d.seed) + ")";
}

TEST_F(Shader_Library, OctaveCombinationsMatchTheReference) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        auto p = position(x, y);
        return std::array<f32, 4>{p[0] * 0.3f, p[1] * 0.3f, 0.4f * p[2], 0};
    });
    // Row 0: a rising ramp for the octave weights; row 1: a smooth remap of the base noise.
    std::vector<std::vector<f32>> rows(2, std::vector<f32>(256));
    for (int i = 0; i < 256; i++) {
        rows[0][(usize)i] = 0.25f + 0.75f * (f32)i / 255.0f;
        const f32 t = (f32)i / 255.0f;
        rows[1][(usize)i] = t * t * (3 - 2 * t);
    }
    f32 table[2][256];
    for (int r = 0; r < 2; r++) std::copy(rows[(usize)r].begin(), rows[(usize)r].end(), table[r]);
    for (int mode = 0; mode < 8; mode++) {
        for (int kind : {0, 1, 4}) {
            ref::NoiseData d;
            d.noise_type_1 = kind;
            d.noise_type_2 = mode;
            d.roughness = mode == 1 || mode == 3 ? 0.45f : 0.55f;
            d.blending_ramp = 0.4f;
            d.first_octave = 0.5f;
            d.last_octave = 4.5f;
            d.seed = 0.25f;
            d.voronoi_distance_type = 1;
            d.curve_ID_0 = 0;
            d.curve_ID_1 = kind == 0 ? 1 : -1;
            const std::string glsl = noise_data_glsl(d);
            auto out = evaluate({"noise_combined", "noise_combined_3D"},
                                "    NoiseData d = " + glsl + ";\n    r = vec4(getAdvancedNoise(a.xy, d), getAdvancedNoise3D(a.xyz, d), 0.0, 0.0);",
                                inputs, &rows);
            std::vector<f32> want2, want3;
            for (usize i = 0; i < GRID * GRID; i++) {
                want2.push_back(ref::getAdvancedNoise({inputs[4 * i], inputs[4 * i + 1]}, d, table));
                want3.push_back(ref::getAdvancedNoise3D({inputs[4 * i], inputs[4 * i + 1], inputs[4 * i + 2]}, d, table));
            }
            const std::string what = "mode " + std::to_string(mode) + " kind " + std::to_string(kind);
            // Agreement seen: 1.6e-6 (Hyperfractal), under 6e-7 elsewhere, on values up to 0.65.
            expect_close(out, want2, 1e-5f, what + " 2D");
            expect_close(out, want3, 1e-5f, what + " 3D", 1);
        }
    }
}

TEST_F(Shader_Library, OctaveEdgeCases) {
    auto inputs = grid_inputs(position);
    ref::NoiseData d;
    d.roughness = 0.5f;
    d.last_octave = 0.0f;
    // No octave: the weighted modes give 0.001/0.001, Multifractal 0.001 and Hyperfractal 0.00075;
    // an unknown combination gives 0.5, and so does an unknown base kind.
    std::string body = "    NoiseData d = " + noise_data_glsl(d) + ";\n";
    body += "    d.noise_type_2 = 0; r.x = getAdvancedNoise(a.xy, d);\n";
    body += "    d.noise_type_2 = 1; r.y = getAdvancedNoise(a.xy, d);\n";
    body += "    d.noise_type_2 = 3; r.z = getAdvancedNoise3D(a.xyz, d);\n";
    body += "    d.noise_type_2 = 9; d.last_octave = 3.0; r.w = getAdvancedNoise(a.xy, d);\n";
    auto out = evaluate({"noise_combined", "noise_combined_3D"}, body, inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_FLOAT_EQ(out[4 * i], 1.0f);
        EXPECT_FLOAT_EQ(out[4 * i + 1], 0.001f);
        EXPECT_FLOAT_EQ(out[4 * i + 2], 0.00075f);
        EXPECT_FLOAT_EQ(out[4 * i + 3], 0.5f);
    }
    body = "    NoiseData d = " + noise_data_glsl(d) + ";\n";
    body += "    d.noise_type_1 = 7; r.x = getBaseNoise(a.xy, d);\n    d.noise_type_1 = 5; r.y = getBaseNoise3D(a.xyz, d);\n";
    body += "    d.noise_type_1 = 10; r.z = getBaseNoise3D(a.xyz, d);\n    r.w = Voronoi2D(a.xy, 0.3, 1, 6, 0.0);\n";
    out = evaluate({"noise_combined", "noise_combined_3D"}, body, inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_EQ(out[4 * i], 0.5f);
        EXPECT_EQ(out[4 * i + 1], 0.5f);
        EXPECT_EQ(out[4 * i + 2], 0.5f);
        EXPECT_EQ(out[4 * i + 3], 0.0f);
    }
    // Seeds whose offsets round alike give the same 3D noise, while the 2D noise moves with the seed.
    out = evaluate({"noise_function", "noise_function_3D"},
                   "    r = vec4(Hermite3DSeed(a.xyz, 0.0), Hermite3DSeed(a.xyz, 0.001), Hermite2DSeed(a.xy, 0.0), Hermite2DSeed(a.xy, 0.3));",
                   inputs);
    ASSERT_EQ(out.size(), inputs.size());
    int moved = 0;
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_EQ(out[4 * i], out[4 * i + 1]);
        if (std::fabs(out[4 * i + 2] - out[4 * i + 3]) > 1e-3f) moved++;
    }
    EXPECT_GT(moved, (int)(GRID * GRID) / 2);
}


// ---- Shared modules ----

TEST_F(Shader_Library, CurveLookupFollowsTheStoredSamples) {
    std::vector<std::vector<f32>> rows(2, std::vector<f32>(256));
    for (int i = 0; i < 256; i++) {
        rows[0][(usize)i] = (f32)i / 255.0f;  // the identity
        const f32 t = (f32)i / 255.0f;
        rows[1][(usize)i] = 0.2f + 0.6f * t * t;
    }
    f32 table[2][256];
    for (int r = 0; r < 2; r++) std::copy(rows[(usize)r].begin(), rows[(usize)r].end(), table[r]);
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{-1.0f + 3.0f * (f32)(x + GRID * y) / (GRID * GRID - 1), 0, 0, 0}; });
    inputs[0] = 0.0f, inputs[4] = 0.5f, inputs[8] = 1.0f, inputs[12] = -1.0f, inputs[16] = 2.0f;
    auto out = evaluate({"curve"}, "    r = vec4(get_curve_at(a.x, 0, u_curves), get_curve_at(a.x, 1, u_curves), 0.0, 0.0);", inputs, &rows);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 x = inputs[4 * i];
        EXPECT_NEAR(out[4 * i], std::clamp(x, 0.0f, 1.0f), 1e-6f) << x;
        EXPECT_NEAR(out[4 * i + 1], ref::get_curve_at(x, table[1]), 1e-6f) << x;
    }
    EXPECT_NEAR(out[4 * 2 + 1], rows[1][255], 1e-6f);  // x = 1: the last sample
    EXPECT_NEAR(out[4 * 3 + 1], rows[1][0], 1e-6f);    // x = -1 and 2: the end samples
    EXPECT_NEAR(out[4 * 4 + 1], rows[1][255], 1e-6f);
}

TEST_F(Shader_Library, MasksWarpsShapesAndSelfBlend) {
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{(f32)x / (GRID - 1), (f32)y / (GRID - 1), (f32)(x % 8), 0}; });
    // Intensity 0 keeps the first mask whatever the operator; Alpha at full intensity gives the second.
    auto out = evaluate({"mask"},
                        "    int op = int(a.z);\n"
                        "    r = vec4(combine_masks(op, 0.2, 0.0, a.x, a.y), combine_masks(op, 0.2, 1.0, a.x, a.y),\n"
                        "             getMask(vec2(0.5, a.y), 3, 0.5), getMask(a.xy, 2, 1.0));",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 m1 = inputs[4 * i], m2 = inputs[4 * i + 1];
        const int op = (int)inputs[4 * i + 2];
        EXPECT_FLOAT_EQ(out[4 * i], m1);
        f32 want = m2;
        switch (op) {
        case 1: want = m1 * m2; break;
        case 2: want = std::min(m1, m2); break;
        case 3: want = std::clamp(ref::smin(m1, m2, 0.2f), 0.0f, 1.0f); break;
        case 4: want = std::max(m1, m2); break;
        case 5: want = std::clamp(ref::smax(m1, m2, 0.2f), 0.0f, 1.0f); break;
        case 6: want = std::clamp(m1 + m2, 0.0f, 1.0f); break;
        case 7: want = std::clamp(m1 - m2, 0.0f, 1.0f); break;
        }
        EXPECT_NEAR(out[4 * i + 1], want, 1e-6f) << "operator " << op;
        EXPECT_FLOAT_EQ(out[4 * i + 2], 2.0f);  // Horizontal with amplitude 0.5 on the centre line
        const f32 d = std::hypot(m1 - 0.5f, m2 - 0.5f);
        EXPECT_NEAR(out[4 * i + 3], std::clamp(1.0f - std::min(1.0f, 2.0f * d), 0.0f, 1.0f), 1e-6f);
    }
    // Warps and shapes.
    out = evaluate({"warp", "shapes"},
                   "    vec2 w1 = a.xy, w2 = vec2(a.y, -a.x);\n"
                   "    vec2 c = combine_warps(int(a.z) % 4, w1, w2);\n"
                   "    r = vec4(c, getShape(a.xy * 3.0 - 1.0, SHAPE_RAMP, 0.5), getShape(vec2(0.5), SHAPE_CONE, 1.0));",
                   inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 x = inputs[4 * i], y = inputs[4 * i + 1];
        const int op = (int)inputs[4 * i + 2] % 4;
        const f32 wx[4] = {y, x + y, x - y, (x + y) / 2}, wy[4] = {-x, y - x, y + x, (y - x) / 2};
        EXPECT_FLOAT_EQ(out[4 * i], wx[op]);
        EXPECT_FLOAT_EQ(out[4 * i + 1], wy[op]);
        EXPECT_FLOAT_EQ(out[4 * i + 2], x * 3.0f - 1.0f);  // the ramp is not clamped
        EXPECT_FLOAT_EQ(out[4 * i + 3], 1.0f);
    }
    // Self blend: blending 0 returns the input for Alpha, Minimum, Maximum and the soft min/max;
    // Soft_alpha with a radius of 0 mixes by the blending.
    out = evaluate({"processing"},
                   "    float w = 1.0;\n    int mode = int(a.z) % 6;\n"
                   "    float b0 = self_blend(mode, a.x, a.y, 0.0, 0.1, w);\n"
                   "    float wi = 1.0;\n    float bi = self_blend_inner(mode, a.x, a.y, 0.0, 0.1, wi);\n"
                   "    float ws = 1.0;\n    float sa = self_blend(3, a.x, a.y, 0.3, 0.0, ws);\n"
                   "    r = vec4(b0, bi, sa, ws);",
                   inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 o = inputs[4 * i], n = inputs[4 * i + 1];
        const int mode = (int)inputs[4 * i + 2] % 6;
        if (mode != 3) {
            EXPECT_NEAR(out[4 * i], o, 1e-6f) << mode;
            EXPECT_NEAR(out[4 * i + 1], o, 1e-6f) << mode;
        }
        f32 w = 1;
        EXPECT_NEAR(out[4 * i + 2], ref::self_blend(3, o, n, 0.3f, 0.0f, w), 1e-6f);
        EXPECT_NEAR(out[4 * i + 2], ref::mix(o, n, 0.3f), 1e-6f);
    }
}

TEST_F(Shader_Library, ColourConversionsAndBlendModes) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{0.05f + 0.9f * (f32)x / (GRID - 1), 0.05f + 0.9f * (f32)y / (GRID - 1), 0.3f, (f32)((x + y) % 19)};
    });
    // Alpha 0 gives the background for every mode; Soft_Light with a foreground of 0.5 does too; the
    // OKLab and HSV conversions go back to the colour they started from.
    auto out = evaluate({"color"},
                        "    vec3 bg = a.xyz, fg = a.yzx;\n"
                        "    vec3 keep = blend_color(bg, fg, 0.0, int(a.w));\n"
                        "    vec3 soft = blend_color(bg, vec3(0.5), 1.0, 10);\n"
                        "    vec3 lab = oklab_to_linear_srgb(linear_srgb_to_oklab(bg));\n"
                        "    vec3 hsv = hsv_to_rgb(rgb_to_hsv(bg));\n"
                        "    r = vec4(distance(keep, bg), distance(soft, bg), distance(lab, bg), distance(hsv, bg));",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_NEAR(out[4 * i], 0.0f, 1e-6f) << "mode " << inputs[4 * i + 3];
        EXPECT_NEAR(out[4 * i + 1], 0.0f, 1e-6f);
        EXPECT_NEAR(out[4 * i + 2], 0.0f, 1e-5f);  // the OKLab round trip's cube roots: 1.5e-6 seen
        EXPECT_NEAR(out[4 * i + 3], 0.0f, 4e-6f);
    }
}

// ---- Texture reads, heightmap neighbourhoods, gradients ----

// 16 x 16 texels with mipmaps: red a plane 0.2 + 0.01 x + 0.03 y (texel units of level 0), green
// values without pattern; the coarser levels hold 2 x 2 averages.
qri::Texture* plane_texture(const std::function<qri::Texture*(u32, u32, Texture_Format, u32)>& make,
                            const std::function<void(qri::Texture*, u32, u32, u32, const std::vector<f32>&)>& put) {
    qri::Texture* tex = make(16, 16, Texture_Format::RGBA_F32, 5);
    for (u32 level = 0; level < 5; level++) {
        const u32 n = 16 >> level;
        std::vector<f32> v;
        for (u32 y = 0; y < n; y++)
            for (u32 x = 0; x < n; x++) {
                // Texel centre in level-0 texel units.
                const f32 cx = ((f32)x + 0.5f) * (f32)(1 << level) - 0.5f, cy = ((f32)y + 0.5f) * (f32)(1 << level) - 0.5f;
                v.insert(v.end(), {0.2f + 0.01f * cx + 0.03f * cy, (f32)((x * 7 + y * 3 + level) % 5) * 0.2f, 0, 1});
            }
        put(tex, level, n, n, v);
    }
    return tex;
}

TEST_F(Shader_Library, TextureReadsInterpolateAndWrapOctahedralFolds) {
    qri::Texture* tex = plane_texture(
        [&](u32 w, u32 h, Texture_Format f, u32 l) { return texture(w, h, f, l); },
        [&](qri::Texture* t, u32 level, u32 w, u32 h, const std::vector<f32>& v) { upload(t, level, w, h, v); });
    auto green = [](int x, int y) { return (f32)((x * 7 + y * 3) % 5) * 0.2f; };
    // At texel centres the Catmull-Rom and Hermite reads give the texel itself; the equalizer with every
    // weight 1 gives the bicubic read of level 0; a fetch one texel past the left edge reads the mirrored
    // texel of the fold (0, 15 - y), one past the top edge the texel (15 - x, 15).
    auto centres = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)x + 0.5f) / 16, ((f32)y + 0.5f) / 16, (f32)x, (f32)y}; });
    auto out = evaluate({"texture"},
                        "    ivec2 c = ivec2(a.zw);\n"
                        "    mat4 ones = mat4(vec4(1.0), vec4(1.0), vec4(1.0), vec4(1.0));\n"
                        "    r = vec4(sample_bicubic_clamp(u_tex, a.xy, 0).g, BicubicHermiteTextureSample(u_tex, a.xy, true, 0).g,\n"
                        "             get_height_frequencies_filtering_mat(u_tex, ones, a.xy, 5) - sample_bicubic_clamp(u_tex, a.xy, 0).r,\n"
                        "             texel_octahedral_fetch(u_tex, ivec2(-1, c.y), 0).g + 10.0 * texel_octahedral_fetch(u_tex, ivec2(c.x, 16), 0).g);",
                        centres, nullptr, {{"u_tex", tex, true}});
    ASSERT_EQ(out.size(), centres.size());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const usize i = (usize)(x + 16 * y);
            EXPECT_NEAR(out[4 * i], green(x, y), 1e-6f) << x << ", " << y;
            EXPECT_NEAR(out[4 * i + 1], green(x, y), 1e-6f) << x << ", " << y;
            EXPECT_NEAR(out[4 * i + 2], 0.0f, 1e-6f) << x << ", " << y;
            EXPECT_NEAR(out[4 * i + 3], green(0, 15 - y) + 10.0f * green(15 - x, 15), 1e-5f) << x << ", " << y;
        }
    // Between texel centres, away from the edges, every cubic read reproduces the plane, and the
    // octahedral bilinear read does too.
    auto between = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{(3.0f + 9.0f * (f32)x / (GRID - 1) + 0.5f) / 16, (3.2f + 8.7f * (f32)y / (GRID - 1) + 0.5f) / 16, 0, 0};
    });
    out = evaluate({"texture"},
                   "    r = vec4(sample_bicubic_clamp(u_tex, a.xy, 0).r, textureBicubicFiltering(u_tex, a.xy).r,\n"
                   "             BicubicHermiteTextureSample(u_tex, a.xy, true, 0).r, octahedral_filtering(u_tex, a.xy, 0).r);",
                   between, nullptr, {{"u_tex", tex, true}});
    ASSERT_EQ(out.size(), between.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 cx = between[4 * i] * 16 - 0.5f, cy = between[4 * i + 1] * 16 - 0.5f;
        const f32 plane = 0.2f + 0.01f * cx + 0.03f * cy;
        // llvmpipe filters float textures with full-precision blend fractions: 2.4e-7 seen.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(out[4 * i + k], plane, 2e-6f) << "read " << k << " at " << cx << ", " << cy;
    }
}

TEST_F(Shader_Library, HeightmapNormalsAndShadowsOfSimpleSurfaces) {
    // Level 0 of a 16-texel plane rising by one texel width (1/16) per texel along x: the normal is
    // normalize(-1, 0, 1) everywhere (clamped reads at the edges keep the slope's sign), a flat texture's
    // normal is (0, 0, 1), and a flat texture is fully lit at any elevation above the penumbra.
    qri::Texture* ramp = texture(16, 16, Texture_Format::RGBA_F32);
    qri::Texture* flat = texture(16, 16, Texture_Format::RGBA_F32);
    std::vector<f32> r, f;
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) {
            r.insert(r.end(), {(f32)x / 16.0f, 0, 0, 1});
            f.insert(f.end(), {0.3f, 0, 0, 1});
        }
    upload(ramp, 0, 16, 16, r);
    upload(flat, 0, 16, 16, f);
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{(f32)x, (f32)y, ((f32)x + 0.5f) / 16, ((f32)y + 0.5f) / 16}; });
    auto out = evaluate({"heightmap"},
                        "    ivec2 index = ivec2(a.xy);\n"
                        "    vec3 n = compute_normal_mip(u_ramp, index, 0);\n"
                        "    vec3 m = compute_normal_mip(u_flat, index, 0);\n"
                        "    float lit = compute_shadow_uv_mip(u_flat, a.zw, 0.7 * float(index.x), 0.2 + 0.05 * float(index.y), 0.15,\n"
                        "                                      vec2(1.0 / 16.0), 1.0, 0);\n"
                        "    r = vec4(n.x, n.z, distance(m, vec3(0.0, 0.0, 1.0)) + abs(n.y), lit);",
                        inputs, nullptr, {{"u_ramp", ramp, false}, {"u_flat", flat, false}});
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const u32 x = (u32)inputs[4 * i];
        if (x > 0 && x < 15) {
            EXPECT_NEAR(out[4 * i], -std::sqrt(0.5f), 1e-6f) << i;
            EXPECT_NEAR(out[4 * i + 1], std::sqrt(0.5f), 1e-6f) << i;
        }
        EXPECT_NEAR(out[4 * i + 2], 0.0f, 1e-6f) << i;
        EXPECT_EQ(out[4 * i + 3], 1.0f) << i;
    }
}

TEST_F(Shader_Library, GradientLookupFollowsTheStoredColours) {
    // Two gradient rows; each channel is the curve spline of its samples, clamped to [0, 1].
    std::vector<std::vector<f32>> ch(8, std::vector<f32>(256));
    for (int i = 0; i < 256; i++) {
        const f32 t = (f32)i / 255.0f;
        const f32 v[8] = {t, 1 - t, t * t, 0.5f, std::fabs(std::sin(9 * t)), t > 0.5f ? 1.0f : 0.0f, 0.2f + 0.6f * t, 1};
        for (int c = 0; c < 8; c++) ch[(usize)c][(usize)i] = v[c];
    }
    qri::Texture* gradients = texture(256, 2, Texture_Format::RGBA_F32);
    std::vector<f32> texels;
    for (int row = 0; row < 2; row++)
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 4; c++) texels.push_back(ch[(usize)(4 * row + c)][(usize)i]);
    upload(gradients, 0, 256, 2, texels);
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{-0.2f + 1.4f * (f32)(x + GRID * y) / (GRID * GRID - 1), 0, 0, 0}; });
    inputs[0] = 1.0f, inputs[4] = 0.5f;
    for (int row = 0; row < 2; row++) {
        auto out = evaluate({"gradient"}, "    r = get_gradient_at(a.x, " + std::to_string(row) + ");", inputs, nullptr,
                            {{"u_gradients", gradients, false}});
        ASSERT_EQ(out.size(), inputs.size());
        for (usize i = 0; i < GRID * GRID; i++) {
            const f32 x = inputs[4 * i];
            for (int c = 0; c < 4; c++) {
                f32 samples[256];
                std::copy(ch[(usize)(4 * row + c)].begin(), ch[(usize)(4 * row + c)].end(), samples);
                EXPECT_NEAR(out[4 * i + (usize)c], ref::get_curve_at(x, samples), 1e-6f) << "row " << row << " channel " << c << " x " << x;
            }
        }
        EXPECT_NEAR(out[0], ch[(usize)(4 * row)][255], 1e-6f);  // x = 1: the last colour
    }
}

TEST_F(Shader_Library, MathHelpersTurnAndIntersectAsDescribed) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{-1.0f + 2.0f * (f32)x / (GRID - 1), 0.3f - 0.8f * (f32)y / (GRID - 1), 0.1f + 0.37f * (f32)((x + 2 * y) % 9), 0};
    });
    // r.x, r.y: how far rotationMatrix about z and getRotateMatrix turn (x, y) from the clockwise turn
    // by a (both are the transpose of the counter-clockwise rotation); r.z: qrot by the quaternion of
    // a turn about z from the counter-clockwise turn; r.w: vector * matrix from rotate().
    auto out = evaluate({"math"},
                        "    vec2 v = a.xy; float ang = a.z;\n"
                        "    vec2 cw = vec2(cos(ang) * v.x + sin(ang) * v.y, -sin(ang) * v.x + cos(ang) * v.y);\n"
                        "    vec3 m3 = rotationMatrix(vec3(0.0, 0.0, 2.0), ang) * vec3(v, 0.7);\n"
                        "    vec3 q = qrot(vec3(v, 0.7), vec4(0.0, 0.0, sin(ang * 0.5), cos(ang * 0.5)));\n"
                        "    r = vec4(distance(m3, vec3(cw, 0.7)), distance(getRotateMatrix(ang) * v, cw),\n"
                        "             distance(q, vec3(rotate(v, ang), 0.7)), distance(v * getFastRotateMatrix(ang), rotate(v, ang)));",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++)
        for (int k = 0; k < 4; k++) EXPECT_NEAR(out[4 * i + (usize)k], 0.0f, 2e-6f) << "check " << k << " sample " << i;
    out = evaluate({"math"},
                   "    vec2 box = box_intersection(vec3(-5.0, a.y, 0.2), vec3(1.0, 0.0, 0.0), vec3(1.0, 1.0, 0.5));\n"
                   "    float plane = plane_intersection(vec3(a.x, a.y, 5.0), vec3(0.0, 0.0, -1.0), vec4(0.0, 0.0, 1.0, -1.0));\n"
                   "    r = vec4(box, plane, gain(a.x * 0.5 + 0.5, 1.0) + 10.0 * gain(0.5, a.z) + 100.0 * gain(0.25, 2.0));",
                   inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_NEAR(out[4 * i], 4.0f, 2e-6f);      // enters the box at x = -1
        EXPECT_NEAR(out[4 * i + 1], 6.0f, 2e-6f);  // leaves it at x = 1
        EXPECT_NEAR(out[4 * i + 2], 4.0f, 2e-6f);  // meets z = 1 after 4
        // gain with k = 1 is the identity, gain(0.5) is 0.5 for any k, gain(0.25, 2) = 0.5 (0.5)^2.
        EXPECT_NEAR(out[4 * i + 3], inputs[4 * i] * 0.5f + 0.5f + 5.0f + 12.5f, 1e-5f);
    }
}

TEST_F(Shader_Library, UnitVectorHashesOklabMixesAndDenoising) {
    auto inputs = grid_inputs([](u32 x, u32 y) {
        u32 s = x * 2654435761u + y * 40503u + 777u;
        return std::array<f32, 4>{(f32)(s & 0xffffu), (f32)(s >> 16), (f32)x / (GRID - 1), (f32)y / (GRID - 1)};
    });
    // Two draws per vector, the state moving on: the second vector follows from the state the first left.
    auto out = evaluate({"noise_hash"},
                        "    uint s = uint(a.x) | (uint(a.y) << 16);\n"
                        "    vec3 v = Hash_UnitVector(s);\n    vec3 w = Hash_UnitVector(s);\n"
                        "    r = vec4(v.xy, w.xz);",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        u32 s = (u32)inputs[4 * i] | ((u32)inputs[4 * i + 1] << 16);
        const ref::vec3 v = ref::Hash_UnitVector(s), w = ref::Hash_UnitVector(s);
        EXPECT_NEAR(out[4 * i], v.x, 2e-6f);
        EXPECT_NEAR(out[4 * i + 1], v.y, 2e-6f);
        EXPECT_NEAR(out[4 * i + 2], w.x, 2e-6f);
        EXPECT_NEAR(out[4 * i + 3], w.z, 2e-6f);
    }
    // OKLab mixing is perceptual: halfway between black and white is L = 0.5, a linear grey of 0.125
    // (not 0.5); a ramp of 2 on L takes w^2 = 0.25 of the way (L = 0.25, grey 0.015625). The ends give
    // the colours back, and alpha mixes linearly.
    out = evaluate({"color"},
                   "    vec4 base = vec4(a.z, 0.2, a.w, 0.0), target = vec4(0.9, a.w, 0.1, 1.0);\n"
                   "    vec4 half_grey = oklab_mix(vec4(0.0, 0.0, 0.0, 0.0), vec4(1.0), 0.5);\n"
                   "    vec3 ramp = oklab_mix(vec3(0.0), vec3(1.0), 0.5, vec3(2.0, 1.0, 1.0));\n"
                   "    r = vec4(distance(oklab_mix(base, target, 0.0), base) + distance(oklab_mix(base, target, 1.0), target),\n"
                   "             distance(half_grey.rgb, vec3(0.125)), half_grey.a, distance(ramp, vec3(0.015625)));",
                   inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        EXPECT_NEAR(out[4 * i], 0.0f, 2e-5f);  // two OKLab round trips: 2.6e-6 seen
        EXPECT_NEAR(out[4 * i + 1], 0.0f, 1e-6f);
        EXPECT_NEAR(out[4 * i + 2], 0.5f, 1e-6f);
        EXPECT_NEAR(out[4 * i + 3], 0.0f, 1e-6f);
    }
    // The bilateral denoise keeps a constant, keeps a step far above its threshold sharp, and smooths
    // small ripples; the RGB form does the same per colour.
    qri::Texture* tex = texture(16, 16, Texture_Format::RGBA_F32);
    std::vector<f32> texels;
    for (u32 y = 0; y < 16; y++)
        for (u32 x = 0; x < 16; x++) {
            const f32 ripple = ((x + y) % 2 ? 0.01f : -0.01f);
            texels.insert(texels.end(), {(x < 8 ? 0.2f : 0.8f) + ripple, 0.4f, (x < 8 ? 0.1f : 0.9f) + ripple, 1});
        }
    upload(tex, 0, 16, 16, texels);
    auto centres = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)x + 0.5f) / 16, ((f32)y + 0.5f) / 16, 0, 0}; });
    out = evaluate({"processing"},
                   "    vec3 c = image_denoise_rgb(u_tex, a.xy, 2.0, 2.0, 0.1);\n"
                   "    r = vec4(image_denoise_monochrome(u_tex, a.xy, 2.0, 2.0, 0.1), c.gb, 0.0);",
                   centres, nullptr, {{"u_tex", tex, true}});
    ASSERT_EQ(out.size(), centres.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const bool left = (i % 16) < 8;
        // Against the plateau, not the filter's exact output: ripple of 0.01 smoothed (2.7e-3 remains), step kept.
        EXPECT_NEAR(out[4 * i], left ? 0.2f : 0.8f, 0.006f) << i;
        EXPECT_NEAR(out[4 * i + 1], 0.4f, 2e-6f) << i;
        EXPECT_NEAR(out[4 * i + 2], left ? 0.1f : 0.9f, 0.006f) << i;
    }
}

// ---- Planet, sphere and spiral lookups ----

TEST_F(Shader_Library, OctahedralMappingRoundTripsAndMatchesTheReference) {
    // Texel centres of a 16 x 16 planet texture and points just inside its corners, edges and diamond.
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)x + 0.5f) / GRID, ((f32)y + 0.5f) / GRID, 0, 0}; });
    inputs[0] = 0.0001f, inputs[1] = 0.0001f;                      // near the corner pole -z
    inputs[4] = 0.9999f, inputs[5] = 0.5f;                         // on the right edge
    inputs[8] = 0.25f, inputs[9] = 0.75f;                          // on the equator diamond
    auto out = evaluate({"planet"},
                        "    vec3 p = texture_to_planet(a.xy, 1.0);\n"
                        "    r = vec4(planet_to_texture(p), length(p), world_to_mercator(p).y);",
                        inputs);
    ASSERT_EQ(out.size(), inputs.size());
    auto pos = evaluate({"planet"}, "    r = vec4(octahedral_to_world(a.xy, 2.5), 0.0);", inputs);
    ASSERT_EQ(pos.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const ref::vec2 uv{inputs[4 * i], inputs[4 * i + 1]};
        EXPECT_NEAR(out[4 * i], uv.x, 2e-6f) << uv.x << ", " << uv.y;
        EXPECT_NEAR(out[4 * i + 1], uv.y, 2e-6f) << uv.x << ", " << uv.y;
        EXPECT_NEAR(out[4 * i + 2], 1.0f, 1e-6f);
        const ref::vec3 w = ref::octahedral_to_world(uv, 2.5f);
        EXPECT_NEAR(pos[4 * i], w.x, 2e-6f);
        EXPECT_NEAR(pos[4 * i + 1], w.y, 2e-6f);
        EXPECT_NEAR(pos[4 * i + 2], w.z, 2e-6f);
        // The hemisphere follows the diamond: inside it z > 0 and the latitude is above 0.5.
        const f32 diamond = std::fabs(uv.x - 0.5f) + std::fabs(uv.y - 0.5f);
        if (diamond < 0.49f) {
            EXPECT_GT(out[4 * i + 3], 0.5f);
        }
        if (diamond > 0.51f) {
            EXPECT_LT(out[4 * i + 3], 0.5f);
        }
        // The driver's asin is good to about 1e-4.
        EXPECT_NEAR(out[4 * i + 3], ref::world_to_mercator(ref::octahedral_to_world(uv, 1.0f)).y, 3e-4f);
    }
    EXPECT_NEAR(out[4 * 2 + 3], 0.5f, 3e-4f);  // the equator
    EXPECT_LT(out[4 * 0 + 3], 0.01f);          // next to the pole -z
    // The centre of the texture is the pole +z.
    auto centre = evaluate({"planet"}, "    r = vec4(octahedral_to_world(vec2(0.5), 1.0), world_to_mercator(octahedral_to_world(vec2(0.5), 1.0)).y);", inputs);
    ASSERT_FALSE(centre.empty());
    EXPECT_NEAR(centre[2], 1.0f, 1e-6f);
    EXPECT_NEAR(centre[3], 1.0f, 3e-4f);
}

TEST_F(Shader_Library, SphereIntersectionAndHeightScan) {
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{(f32)x / (GRID - 1), (f32)y / (GRID - 1), 0, 0}; });
    // A constant heightmap of 0.5 on a planet of radius 1 with a displacement of 0.2: the surface is at
    // radius 1.1. A ray from (3, 0, 0) towards the centre enters the sphere of radius 1.2 at 1.8.
    qri::Texture* height = texture(8, 8, Texture_Format::RGBA_F32);
    upload(height, 0, 8, 8, std::vector<f32>(8 * 8 * 4, 0.5f));
    auto out = evaluate({"planet"},
                        "    bool outer;\n"
                        "    float inside = intersectSphere(vec3(0.2, 0.1, 0.0), vec3(1.0, 0.0, 0.0), vec3(0.0), 1.0, outer);\n"
                        "    float miss = intersectSphere(vec3(0.0, 3.0, 0.0), vec3(1.0, 0.0, 0.0), vec3(0.0), 1.0, outer);\n"
                        "    bool outer2;\n"
                        "    float front = intersectSphere(vec3(3.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0), 1.2, outer2);\n"
                        "    vec3 hit_pos;\n"
                        "    bool none = scan_height(u_tex, vec3(1.5, 0.0, 0.0), vec3(1.5, 0.0, 0.0), 0.01, 1.0, 0.2, hit_pos);\n"
                        "    vec3 hq;\n"
                        "    bool hit = scan_height_HQ(u_tex, vec3(1.2, 0.0, 0.0), vec3(0.9, 0.0, 0.0), 0.04, 1.0, 0.2, hq);\n"
                        "    vec3 coarse;\n"
                        "    bool hit2 = scan_height(u_tex, vec3(1.2, 0.0, 0.0), vec3(0.9, 0.0, 0.0), 0.04, 1.0, 0.2, coarse);\n"
                        "    r = vec4(inside + (outer ? 100.0 : 0.0), miss, front + (outer2 ? 100.0 : 0.0),\n"
                        "             (none ? 1000.0 : 0.0) + (hit ? hq.x : -1.0) + (hit2 ? 10.0 * coarse.x : -10.0));",
                        inputs, nullptr, {{"u_tex", height, true}});
    ASSERT_EQ(out.size(), inputs.size());
    const f32 far_root = 0.2f * -1.0f + std::sqrt(0.2f * 0.2f - (0.05f - 1.0f));  // -b + h
    EXPECT_NEAR(out[0], far_root, 1e-6f);                                           // inside: far root, not outer
    EXPECT_EQ(out[1], -1.0f);                                                       // a miss
    EXPECT_NEAR(out[2], 100.0f + 1.8f, 3e-5f);                                      // outside: near root, outer
    // entry = exit tests nothing; the coarse scan stops at the first step below 1.1 (1.08), the refined
    // one within step/32 of the surface.
    const f32 hq = out[3] - 10.0f * 1.08f;
    EXPECT_LT(out[3], 1000.0f - 100.0f);
    EXPECT_NEAR(hq, 1.1f, 0.04f / 32.0f + 1e-4f) << out[3];
}

TEST_F(Shader_Library, SphericalFibonacciLookupFindsTheNearestPoint) {
    // Unit vectors spread over the sphere; the lookup must name the nearest of n points found by a
    // search over all of them.
    auto inputs = grid_inputs([](u32 x, u32 y) {
        const f32 z = -0.97f + 1.94f * ((f32)y + 0.37f * (f32)(x % 3)) / GRID;
        const f32 a = 6.2831853f * ((f32)x + 0.21f * (f32)y) / GRID;
        const f32 r = std::sqrt(1.0f - z * z);
        return std::array<f32, 4>{r * std::cos(a), r * std::sin(a), z, 0};
    });
    for (const f32 n : {50.0f, 400.0f}) {
        auto out = evaluate({"sphere_math"}, "    r = vec4(inverseSF(a.xyz, " + std::to_string(n) + "), 0.0, 0.0);", inputs);
        ASSERT_EQ(out.size(), inputs.size());
        int wrong = 0;
        for (usize i = 0; i < GRID * GRID; i++) {
            const f32 px = inputs[4 * i], py = inputs[4 * i + 1], pz = inputs[4 * i + 2];
            f32 best = 1e9f;
            int index = -1;
            for (int k = 0; k < (int)n; k++) {
                const f32 a = 6.2831853f * ref::fract((f32)k * 1.618033988749895f), ct = 1.0f - (2.0f * (f32)k + 1.0f) / n;
                const f32 st = std::sqrt(std::max(0.0f, 1.0f - ct * ct));
                const f32 dx = std::cos(a) * st - px, dy = std::sin(a) * st - py, dz = ct - pz;
                const f32 d = dx * dx + dy * dy + dz * dz;
                if (d < best) best = d, index = k;
            }
            if ((int)std::lround(out[4 * i]) != index) wrong++;
            else EXPECT_NEAR(out[4 * i + 1], std::sqrt(best), 4e-6f);
        }
        EXPECT_LE(wrong, (int)(GRID * GRID) / 50) << "n = " << n;
    }
}

TEST_F(Shader_Library, PlanarFibonacciLookupMatchesTheReference) {
    auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)x + 0.3f) / GRID, ((f32)y + 0.6f) / GRID, 0, 0}; });
    for (const f32 density : {6.0f, 23.0f}) {
        auto out = evaluate({"advanced_math"}, "    r = inversePF(a.xy, " + std::to_string(density) + ");", inputs);
        ASSERT_EQ(out.size(), inputs.size());
        int differ = 0;
        for (usize i = 0; i < GRID * GRID; i++) {
            const ref::vec4 w = ref::inversePF({inputs[4 * i], inputs[4 * i + 1]}, density);
            if (std::fabs(out[4 * i] - w.x) > 2e-5f || std::fabs(out[4 * i + 2] - w.z) > 2e-5f || std::fabs(out[4 * i + 3] - w.w) > 2e-5f)
                differ++;
            // The point returned lies at the distance returned, in uv units scaled by the density.
            const f32 dx = out[4 * i + 2] - inputs[4 * i], dy = out[4 * i + 3] - inputs[4 * i + 1];
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy) * density, out[4 * i], 2e-5f);
            EXPECT_GE(out[4 * i + 1], 0.0f);
            EXPECT_LT(out[4 * i + 1], 1.0f);
        }
        EXPECT_LE(differ, (int)(GRID * GRID) / 50) << "density " << density;
    }
}

// ---- Common post techniques ----

using Shader_Library_Post = Shader_Library;

TEST_F(Shader_Library_Post, MipOutputsAverageTwoByTwoBlocks) {
    struct Case {
        const char* technique;
        const char* texture;
        Texture_Format format;
    };
    const Case cases[] = {
        {"height_mip_output_main_R", "u_output_main", Texture_Format::R_F32},
        {"height_mip_output_mask_R", "u_output_mask", Texture_Format::R_UNORM16},
        {"height_mip_output_mask2_R", "u_output_mask2", Texture_Format::R_UNORM16},
        {"height_mip_output_warp_RG", "u_output_warp", Texture_Format::RG_F32},
    };
    for (const Case& c : cases) {
        qri::Program* p = loaded(c.technique);
        ASSERT_NE(p, nullptr) << c.technique;
        const bool mask = c.format == Texture_Format::R_UNORM16;
        // A 2 x 2 level 0 with 0, 1, 2, 3 (scaled into 0..1 for masks) averages to 1.5 at level 1; the
        // green channel of the warp holds other values, averaged on their own.
        qri::Texture* small = texture(2, 2, c.format, 2);
        const f32 k = mask ? 0.25f : 1.0f;
        upload(small, 0, 2, 2, {0 * k, 10, 0, 1, 1 * k, 20, 0, 1, 2 * k, 30, 0, 1, 3 * k, 50, 0, 1});
        qri::Image_Descriptor img = image(small, 1, qri::VALUE_ACCESS_WRITE);
        qri::Texture_Descriptor smp = sampled(small);
        set_int(p, c.texture, 0);
        set_int(p, (std::string(c.texture) + "_LCUR").c_str(), 0);
        set_int(p, "u_current_mip", 1);
        set_ivec2(p, "u_multi_mip_isize", 1, 1);
        dispatch(p, {&img, 1}, {&smp, 1}, 1, 1);
        auto top = download(small, 1);
        // Masks are stored in 16 bits: each rounding moves a value by up to half of 1/65535.
        const f32 stored = mask ? 2e-5f : 1e-6f;
        EXPECT_NEAR(top[0], 1.5f * k, stored) << c.technique;
        if (c.format == Texture_Format::RG_F32) {
            EXPECT_FLOAT_EQ(top[1], 27.5f);
        }

        // A constant texture keeps its value at every level of its chain.
        qri::Texture* flat = texture(16, 16, c.format, 5);
        const f32 v = mask ? 0.625f : -3.25f;
        std::vector<f32> texels;
        for (int i = 0; i < 256; i++) texels.insert(texels.end(), {v, 2 * v, 0, 1});
        upload(flat, 0, 16, 16, texels);
        for (u32 level = 1; level < 5; level++) {
            qri::Image_Descriptor li = image(flat, level, qri::VALUE_ACCESS_WRITE);
            qri::Texture_Descriptor ls = sampled(flat);
            set_int(p, "u_current_mip", (i32)level);
            set_ivec2(p, "u_multi_mip_isize", 16 >> level, 16 >> level);
            dispatch(p, {&li, 1}, {&ls, 1}, 16 >> level, 16 >> level);
            auto got = download(flat, level);
            for (usize i = 0; i < got.size() / 4; i++) {
                EXPECT_NEAR(got[4 * i], v, stored) << c.technique << " level " << level;
                if (c.format == Texture_Format::RG_F32) {
                    EXPECT_FLOAT_EQ(got[4 * i + 1], 2 * v);
                }
            }
        }
    }
}

TEST_F(Shader_Library_Post, MinMaxAveragePyramidHoldsTheInputsRange) {
    qri::Program* init = loaded("height_mip_min_max_avg_init");
    qri::Program* loop = loaded("height_mip_min_max_avg_loop");
    qri::Program* loop2 = loaded("height_mip_min_max_avg_loop_2");
    ASSERT_NE(init, nullptr);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop2, nullptr);
    // An 8 x 8 heightmap from -10 to 40; the pyramid is 4 x 4 with three levels.
    qri::Texture* input = texture(8, 8, Texture_Format::R_F32);
    std::vector<f32> texels;
    double sum = 0;
    for (int i = 0; i < 64; i++) {
        const f32 h = -10.0f + 50.0f * (f32)((i * 37) % 64) / 63.0f;
        sum += h;
        texels.insert(texels.end(), {h, 0, 0, 1});
    }
    upload(input, 0, 8, 8, texels);
    qri::Texture* pyramid = texture(4, 4, Texture_Format::RGBA_F16, 3);
    qri::Image_Descriptor out0 = image(pyramid, 0, qri::VALUE_ACCESS_WRITE);
    qri::Texture_Descriptor in = sampled(input);
    set_int(init, "u_input_main", 0);
    set_int(init, "u_output_mipgen", 0);
    // The engine may dispatch over more texels than the pyramid has: they change nothing.
    dispatch(init, {&out0, 1}, {&in, 1}, 16, 16);
    auto level0 = download(pyramid, 0);
    // Texel (0, 0) covers input texels 0, 1, 8 and 9.
    const f32 a = texels[0], b = texels[4], c = texels[32], d = texels[36];
    // The pyramid is stored as 16-bit floats: two units in their last place are 2^-9 of the value.
    auto f16_places = [](f32 v) { return std::fabs(v) * 0x1p-9f; };
    EXPECT_NEAR(level0[0], (a + b + c + d) / 4, f16_places((a + b + c + d) / 4));
    EXPECT_NEAR(level0[1], std::min({a, b, c, d}), f16_places(std::min({a, b, c, d})));
    EXPECT_NEAR(level0[2], std::max({a, b, c, d}), std::min(0.02f, f16_places(std::max({a, b, c, d}))));
    for (u32 level = 1; level < 3; level++) {
        qri::Image_Descriptor li = image(pyramid, level, qri::VALUE_ACCESS_WRITE);
        qri::Texture_Descriptor ls = sampled(pyramid);
        set_int(loop, "u_output_mipgen", 0);
        set_int(loop, "u_output_mipgen_LCUR", 0);
        set_int(loop, "u_current_mip", (i32)level);
        set_ivec2(loop, "u_multi_mip_isize", 4 >> level, 4 >> level);
        dispatch(loop, {&li, 1}, {&ls, 1}, 4 >> level, 4 >> level);
    }
    auto top = download(pyramid, 2);
    EXPECT_NEAR(top[0], sum / 64, f16_places((f32)(sum / 64)));
    EXPECT_FLOAT_EQ(top[1], -10.0f);
    EXPECT_FLOAT_EQ(top[2], 40.0f);
    // The second pyramid's loop reads and writes its own texture.
    EXPECT_NE(uniform(loop2, "u_output_mipgen_2"), nullptr);
    EXPECT_NE(uniform(loop2, "u_output_mipgen_2_LCUR"), nullptr);
}

struct Blend_Result {
    std::vector<f32> height, mask;
};

TEST_F(Shader_Library_Post, BlendBackMixesByTheBlendingParameters) {
    qri::Program* p = loaded("heightmap_mix_mask");
    ASSERT_NE(p, nullptr);
    constexpr u32 N = 8;
    std::vector<f32> input, result, mask;
    for (u32 i = 0; i < N * N; i++) {
        const f32 old_h = 0.1f + 0.01f * (f32)i;
        const f32 new_h = old_h + ((i % 3) == 0 ? -0.05f : 0.07f);
        input.insert(input.end(), {old_h, 0, 0, 1});
        result.insert(result.end(), {new_h, 0, 0, 1});
        mask.insert(mask.end(), {(f32)(i % 5) / 4.0f, 0, 0, 1});
    }
    auto run = [&](f32 blending, int mode, f32 soft) {
        qri::Texture* in = texture(N, N, Texture_Format::R_F32);
        qri::Texture* out = texture(N, N, Texture_Format::R_F32);
        qri::Texture* m = texture(N, N, Texture_Format::R_UNORM16);
        upload(in, 0, N, N, input);
        upload(out, 0, N, N, result);
        upload(m, 0, N, N, mask);
        qri::Image_Descriptor images[2] = {image(out, 0, qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE),
                                           image(m, 0, qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE)};
        qri::Texture_Descriptor smp = sampled(in, true);
        set_int(p, "u_output_main", 0);
        set_int(p, "u_output_mask", 1);
        set_int(p, "u_input_heightmap", 0);
        set_vec3(p, "u_multi_inv_size", 1.0f / N, 1.0f / N, 1.0f / N);
        set_float(p, "u_blending", blending);
        set_int(p, "u_blending_mode", mode);
        set_float(p, "u_soft_radius", soft);
        dispatch(p, images, {&smp, 1}, N, N);
        return Blend_Result{download(out, 0), download(m, 0)};
    };
    for (auto [blending, mode, soft] : {std::tuple{1.0f, 0, 0.05f}, std::tuple{0.0f, 0, 0.05f}, std::tuple{0.7f, 2, 0.05f},
                                        std::tuple{0.6f, 3, 0.02f}, std::tuple{0.8f, 4, 0.1f}, std::tuple{0.8f, 5, 0.1f}}) {
        Blend_Result r = run(blending, mode, soft);
        ASSERT_EQ(r.height.size(), 4u * N * N);
        for (u32 i = 0; i < N * N; i++) {
            f32 w = 1.0f;
            const f32 want = ref::self_blend_inner(mode, input[4 * i], result[4 * i], blending, soft, w);
            const std::string what = "mode " + std::to_string(mode) + " blending " + std::to_string(blending);
            EXPECT_NEAR(r.height[4 * i], want, 1e-6f) << what;
            // The mask is stored in 16 bits, before and after: up to a unit of 1/65535 (1.1e-5 seen).
            EXPECT_NEAR(r.mask[4 * i], w * mask[4 * i], 4e-5f) << what;
            if (mode == 0 && blending == 1.0f) {
                EXPECT_FLOAT_EQ(r.height[4 * i], result[4 * i]);
                EXPECT_NEAR(r.mask[4 * i], mask[4 * i], 4e-5f);
            }
            if (mode == 0 && blending == 0.0f) {
                EXPECT_NEAR(r.height[4 * i], input[4 * i], 1e-6f);
                EXPECT_EQ(r.mask[4 * i], 0.0f);
            }
            if (mode == 2 && result[4 * i] < input[4 * i]) {
                EXPECT_NEAR(r.height[4 * i], input[4 * i], 1e-6f);  // lowered: the input stays
                EXPECT_EQ(r.mask[4 * i], 0.0f);
            }
        }
    }
}

TEST_F(Shader_Library_Post, BlendBackWithMaskCoverageInEveryForm) {
    qri::Technique* t = qri::find_technique(&qri_ctx, "heightmap_mix_mask2");
    ASSERT_NE(t, nullptr);
    qri::Technique_Configuration* c = t->configurations.lookup("FOR_MAIN");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->programs.size(), 8u);
    constexpr u32 N = 8;
    for (qri::u128 form = 0; form < 8; form++) {
        qri::Program* p = program_of(*t, form);
        ASSERT_NE(p, nullptr) << (int)form;
        const bool planet = form >= 4;
        EXPECT_EQ(uniform(p, "u_soft_radius_percent") != nullptr && uniform(p, "u_soft_radius_percent")->register_ >= 0, planet);
        qri::Texture* in = texture(N, N, Texture_Format::R_F32);
        qri::Texture* out = texture(N, N, Texture_Format::R_F32);
        qri::Texture* m = texture(N, N, Texture_Format::R_UNORM16);
        qri::Texture* m2 = texture(N, N, Texture_Format::R_UNORM16);
        std::vector<f32> input, result, mask;
        for (u32 i = 0; i < N * N; i++) {
            input.insert(input.end(), {0.2f, 0, 0, 1});
            result.insert(result.end(), {0.5f, 0, 0, 1});
            mask.insert(mask.end(), {i % 2 ? 1.0f : 0.0f, 0, 0, 1});
        }
        upload(in, 0, N, N, input);
        upload(out, 0, N, N, result);
        upload(m, 0, N, N, mask);
        qri::Image_Descriptor images[2] = {image(out, 0, qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE),
                                           image(m2, 0, qri::VALUE_ACCESS_WRITE)};
        qri::Texture_Descriptor samplers[2] = {sampled(m), sampled(in)};
        set_int(p, "u_output_main", 0);
        set_int(p, "u_output_mask2", 1);
        set_int(p, "u_output_mask", 0);
        set_int(p, "u_input_heightmap", 1);
        set_vec3(p, "u_multi_inv_size", 1.0f / N, 1.0f / N, 1.0f / N);
        set_float(p, "u_blending", 0.5f);
        set_int(p, "u_blending_mode", 0);
        set_float(p, planet ? "u_soft_radius_percent" : "u_soft_radius", 0.1f);
        dispatch(p, images, samplers, N, N);
        auto h = download(out, 0);
        auto w = download(m2, 0);
        for (u32 i = 0; i < N * N; i++) {
            EXPECT_NEAR(h[4 * i], 0.35f, 1e-6f);
            EXPECT_NEAR(w[4 * i], i % 2 ? 0.5f : 0.0f, 4e-5f);  // coverage of the mask, times the weight (16-bit)
        }
    }
}

}  // namespace
