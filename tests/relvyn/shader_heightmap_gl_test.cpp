// GL tests of the heightmap module's neighbourhood estimates (occlusion, cavity, curvature, soft,
// layered and filtered normals), shadow march and wind clearance: evaluated on the driver over small
// heightmaps and compared texel by texel, borders and coarser levels included, with single-precision
// C++ versions written here from the same formulas.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shader_library_fixture.h"

namespace {

using namespace shader_library_test;

// ---- single-precision C++ versions -------------------------------------------------------------

using V3 = ref::vec3;
using ref::dot;
using ref::normalize;
f32 mix(f32 a, f32 b, f32 t) { return a + (b - a) * t; }

// One level of a heightmap; reads outside it read its edge.
struct Level {
    int w = 0, h = 0;
    std::vector<f32> v;
    f32 at(int x, int y) const { return v[(usize)(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; }
    // The filtered read of a linear sampler that clamps to the edge.
    f32 bilinear(f32 u, f32 t) const {
        const f32 px = u * (f32)w - 0.5f, py = t * (f32)h - 0.5f;
        const f32 fx = std::floor(px), fy = std::floor(py);
        const int x = (int)fx, y = (int)fy;
        const f32 ax = px - fx, ay = py - fy;
        return mix(mix(at(x, y), at(x + 1, y), ax), mix(at(x, y + 1), at(x + 1, y + 1), ax), ay);
    }
};
using Pyramid = std::vector<Level>;

// Level of an explicit-lod read: past the last level reads the last one.
const Level& level_of(const Pyramid& p, int level) { return p[(usize)std::clamp(level, 0, (int)p.size() - 1)]; }

f32 noise01(u32 x, u32 y, u32 salt) {
    u32 s = (x * 0x9E3779B1u) ^ ((y + 0x7F4A7C15u) * 0x85EBCA77u) ^ (salt * 0xC2B2AE3Du);
    s ^= s >> 15, s *= 0x2C1B3C6Du, s ^= s >> 12, s *= 0x297A2D39u, s ^= s >> 15;
    return (f32)(s >> 8) / 16777216.0f;
}

// A pyramid whose levels hold unrelated values (so that reading the wrong level shows), each a rough
// relief of the given amplitude on a gentle slope.
Pyramid random_pyramid(int size, int levels, u32 salt, f32 amplitude) {
    Pyramid p;
    for (int l = 0; l < levels; l++) {
        const int s = std::max(1, size >> l);
        Level L{s, s, {}};
        for (int y = 0; y < s; y++)
            for (int x = 0; x < s; x++)
                L.v.push_back(amplitude * noise01((u32)x, (u32)y, salt + 977u * (u32)l) + 0.01f * (f32)(x + 2 * y) / (f32)s);
        p.push_back(L);
    }
    return p;
}

// Level 0 from f(x, y), the others the 2 x 2 means of the level above.
Pyramid averaged_pyramid(int size, const std::function<f32(int, int)>& f) {
    Pyramid p;
    Level L{size, size, {}};
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) L.v.push_back(f(x, y));
    p.push_back(L);
    while (p.back().w > 1) {
        const Level& a = p.back();
        Level b{a.w / 2, a.h / 2, {}};
        for (int y = 0; y < b.h; y++)
            for (int x = 0; x < b.w; x++)
                b.v.push_back(0.25f * (a.at(2 * x, 2 * y) + a.at(2 * x + 1, 2 * y) + a.at(2 * x, 2 * y + 1) + a.at(2 * x + 1, 2 * y + 1)));
        p.push_back(b);
    }
    return p;
}

// Sobel-weighted normal of the heights h[X][Y] at offsets (X - 1, Y - 1); s turns differences into slopes.
V3 sobel_normal(const f32 h[3][3], f32 s) {
    const f32 dx = ((0.5f * h[2][1] + 0.25f * h[2][0] + 0.25f * h[2][2]) - (0.5f * h[0][1] + 0.25f * h[0][0] + 0.25f * h[0][2])) * s;
    const f32 dy = ((0.5f * h[1][2] + 0.25f * h[0][2] + 0.25f * h[2][2]) - (0.5f * h[1][0] + 0.25f * h[0][0] + 0.25f * h[2][0])) * s;
    return normalize({-dx, -dy, 2.0f});
}

V3 normal_at(const Level& L, int x, int y, const Level* layer = nullptr, f32 layer_scale = 0) {
    f32 h[3][3];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) h[a][b] = L.at(x + a - 1, y + b - 1) + (layer ? layer->at(x + a - 1, y + b - 1) * layer_scale : 0.0f);
    return sobel_normal(h, (f32)L.w);
}

V3 normal_uv(const Level& L, f32 u, f32 v) {
    const f32 t = 1.0f / (f32)L.w;
    f32 h[3][3];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) h[a][b] = L.bilinear(u + (f32)(a - 1) * t, v + (f32)(b - 1) * t);
    return sobel_normal(h, (f32)L.w);
}

// Sums of the eight directions at the distances 1, 1 + step, ... up to the radius, over the radius;
// a radius below 1 is the plain neighbourhood of radius 1.
V3 soft_normal(const Level& L, int x, int y, int radius, f32 scale) {
    radius = std::max(radius, 1);
    const int step = std::max(1, radius / 3);
    f32 h[3][3] = {};
    for (int i = 1; i <= radius; i += step)
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++)
                if (a != 1 || b != 1) h[a][b] += L.at(x + (a - 1) * i, y + (b - 1) * i);
    for (auto& row : h)
        for (f32& e : row) e /= (f32)radius;
    return sobel_normal(h, scale);
}

// Mean over the 9 x 9 neighbourhood of how far each neighbour rises above the tangent plane, as the
// fraction of a right angle; the centre has no direction and adds 0.
f32 occlusion(const Level& L, int x, int y) {
    const f32 s = (f32)L.w;
    const V3 n = normal_at(L, x, y);
    const f32 hc = L.at(x, y) * s;
    f32 sum = 0;
    for (int j = -4; j <= 4; j++)
        for (int i = -4; i <= 4; i++) {
            if (i == 0 && j == 0) continue;
            const V3 d = normalize(V3{(f32)i, (f32)j, L.at(x + i, y + j) * s - hc});
            sum += 1.0f - std::acos(std::max(0.0f, dot(n, d))) / 1.57079632679f;
        }
    return sum / 81.0f;
}

f32 cavity(const Level& L, int x, int y) {
    const V3 up = normal_at(L, x, y + 1), down = normal_at(L, x, y - 1), left = normal_at(L, x - 1, y), right = normal_at(L, x + 1, y);
    return (right.x - left.x + 1.0f) * 0.5f * ((up.y - down.y + 1.0f) * 0.5f);
}

f32 curvature(const Level& L, int x, int y) {
    const V3 up = normal_at(L, x, y + 1), down = normal_at(L, x, y - 1), left = normal_at(L, x - 1, y), right = normal_at(L, x + 1, y);
    return std::atan2(up.y, up.z) - std::atan2(down.y, down.z) + std::atan2(right.x, right.z) - std::atan2(left.x, left.z);
}

// March towards the light keeping the steepest rise over the reference point two texels back;
// 1 lit, 0 shadowed. Without penumbra the edge is hard.
f32 shadow(const Pyramid& p, f32 u, f32 v, f32 azimuth, f32 elevation, f32 penumbra, f32 inv_size, f32 height_scale, int level) {
    const Level& L = level_of(p, level);
    const f32 dx = std::sin(azimuth), dy = std::cos(azimuth);
    const f32 h0 = L.bilinear(u - dx * inv_size * 2.0f, v - dy * inv_size * 2.0f) * height_scale;
    const f32 right_angle = 1.5706963f;
    const f32 lit = std::tan(std::clamp(elevation - penumbra, -right_angle, right_angle));
    const f32 dark = std::tan(std::clamp(elevation, -right_angle, right_angle));
    f32 best = 0;
    for (f32 d = 1.0f;; d += 3.0f * std::exp2((f32)level)) {
        const f32 px = u + d * dx * inv_size, py = v + d * dy * inv_size;
        if (px < 0 || py < 0 || px > 1 || py > 1) break;
        const f32 slope = (L.bilinear(px, py) * height_scale - h0) / d;
        best = std::max(best, slope);
        if (slope > dark) break;
    }
    if (lit == dark) return best < dark ? 1.0f : 0.0f;
    return std::clamp((best - dark) / (lit - dark), 0.0f, 1.0f);
}

// 1 where nothing upwind (or just downwind) rises above the reference height, read one level coarser.
f32 wind_clearance(const Pyramid& height, const Pyramid& sediment, f32 u, f32 v, f32 dx, f32 dy, f32 ref, int level, f32 inv_size) {
    const Level &H = level_of(height, level + 1), &S = level_of(sediment, level + 1);
    auto at = [&](f32 k) {
        const f32 pu = u - dx * inv_size * k, pv = v - dy * inv_size * k;
        return H.bilinear(pu, pv) + S.bilinear(pu, pv);
    };
    f32 blocking = 0;
    for (int i = 0; i <= 24; i++) blocking = std::clamp((1.0f - (f32)i / 30.0f) * (at((f32)i * 5.0f) - ref) * 10.0f, blocking, 1.0f);
    for (int i = -2; i <= -1; i++) blocking = std::clamp((1.0f - (f32)std::abs(i) / 3.0f) * (at((f32)i * 3.5f) - ref) * 100.0f, blocking, 1.0f);
    return 1.0f - blocking;
}

// ---- helpers of the GL side ----------------------------------------------------------------------

std::vector<f32> red_texels(const Level& L) {
    std::vector<f32> rgba;
    for (f32 h : L.v) rgba.insert(rgba.end(), {h, 0, 0, 1});
    return rgba;
}

// Grid inputs (x, y, z, w) with the texel index in x, y.
std::vector<f32> index_inputs(const std::function<std::array<f32, 2>(u32, u32)>& zw = {}) {
    return grid_inputs([&](u32 x, u32 y) {
        const std::array<f32, 2> e = zw ? zw(x, y) : std::array<f32, 2>{0, 0};
        return std::array<f32, 4>{(f32)x, (f32)y, e[0], e[1]};
    });
}

// The library fixture with mip pyramids uploaded level by level.
class Shader_Heightmap : public shader_library_test::Shader_Library {
protected:
    qri::Texture* upload_pyramid(const Pyramid& p) {
        qri::Texture* t = texture((u32)p[0].w, (u32)p[0].h, Texture_Format::RGBA_F32, (u32)p.size());
        for (usize l = 0; l < p.size(); l++) upload(t, (u32)l, (u32)p[l].w, (u32)p[l].h, red_texels(p[l]));
        return t;
    }
};

// Every texel of levels 0 to 2 of a rough 16 x 16 heightmap (a second one as the deposit layer), the
// borders included where the 3 x 3, 9 x 9 and radius-wide neighbourhoods are clamped: occlusion,
// cavity, curvature, the layered, soft and filtered normals against their C++ versions.
TEST_F(Shader_Heightmap, NeighbourhoodEstimatesMatchTheReferenceOnEveryTexelAndLevel) {
    const Pyramid height = random_pyramid(16, 3, 11u, 0.06f);
    const Pyramid layer = random_pyramid(16, 3, 5003u, 0.03f);
    qri::Texture* th = upload_pyramid(height);
    qri::Texture* tl = upload_pyramid(layer);
    // z, w: a position spread over the map and a little past its edges, off the texel centres.
    const auto inputs = index_inputs([](u32 x, u32 y) {
        return std::array<f32, 2>{-0.06f + 1.12f * ((f32)x + 0.37f) / GRID, -0.05f + 1.1f * ((f32)y + 0.71f) / GRID};
    });
    using Port = std::function<std::array<f32, 3>(const Level&, const Level&, int x, int y, f32 u, f32 v)>;
    auto v3 = [](V3 n) { return std::array<f32, 3>{n.x, n.y, n.z}; };
    struct Case {
        const char* name;
        std::string glsl;  // a vec3 from index, level, a.zw
        Port port;
        std::array<f32, 3> tolerance;
    };
    // The driver's acos is a polynomial good to about 1e-4 radians, which the occlusion's mean of 80
    // angles carries over (5.6e-5 seen); the curvature adds four of the driver's atan2 (5.8e-6 seen);
    // everything else agrees to a few units of the last place (1.2e-7 seen).
    std::vector<Case> cases = {
        {"occlusion, cavity, curvature",
         "vec3(compute_ao_mip(u_h, index, level), compute_cavity_mip(u_h, index, level), compute_curvature_mip(u_h, index, level))",
         [](const Level& H, const Level&, int x, int y, f32, f32) {
             return std::array<f32, 3>{occlusion(H, x, y), cavity(H, x, y), curvature(H, x, y)};
         },
         {1.5e-4f, 1e-6f, 2e-5f}},
        {"normal with the layer at 0.5", "compute_normal_with_layer_mip(u_h, u_layer, index, level, 0.5)",
         [&](const Level& H, const Level& D, int x, int y, f32, f32) { return v3(normal_at(H, x, y, &D, 0.5f)); }, {1e-6f, 1e-6f, 1e-6f}},
        {"normal with the layer at 3", "compute_normal_with_layer_mip(u_h, u_layer, index, level, 3.0)",
         [&](const Level& H, const Level& D, int x, int y, f32, f32) { return v3(normal_at(H, x, y, &D, 3.0f)); }, {1e-6f, 1e-6f, 1e-6f}},
        {"filtered normal", "compute_normal_uv_mip(u_h, a.zw, level)",
         [&](const Level& H, const Level&, int, int, f32 u, f32 v) { return v3(normal_uv(H, u, v)); }, {1e-6f, 1e-6f, 1e-6f}},
    };
    // Radii 0 and below have no distance to sum and read as radius 1.
    for (int radius : {1, 2, 3, 7, 0, -2})
        cases.push_back({"soft normal", "compute_soft_normal_mip(u_h, index, " + std::to_string(radius) + ", vec3(16.0, 16.0, 9.5), level)",
                       [&, radius](const Level& H, const Level&, int x, int y, f32, f32) { return v3(soft_normal(H, x, y, radius, 9.5f)); },
                       {1e-6f, 1e-6f, 1e-6f}});
    for (const Case& c : cases)
        for (int level = 0; level < 3; level++) {
            auto out = evaluate({"heightmap"},
                                "    ivec2 index = ivec2(a.xy);\n    int level = " + std::to_string(level) + ";\n    r = vec4(" + c.glsl + ", 0.0);",
                                inputs, nullptr, {{"u_h", th, true}, {"u_layer", tl, true}});
            ASSERT_EQ(out.size(), inputs.size()) << c.name;
            const Level &H = height[(usize)level], &D = layer[(usize)level];
            for (usize i = 0; i < GRID * GRID; i++) {
                const int x = (int)inputs[4 * i], y = (int)inputs[4 * i + 1];
                if (x >= H.w || y >= H.h) continue;
                const auto want = c.port(H, D, x, y, inputs[4 * i + 2], inputs[4 * i + 3]);
                for (usize k = 0; k < 3; k++) {
                    EXPECT_NEAR(out[4 * i + k], want[k], c.tolerance[k]) << c.name << " (" << c.glsl << ") level " << level << " texel " << x << ", "
                                                                      << y << " component " << k;
                }
            }
        }
}

// Surfaces whose measures are known in sign or value at the texels around the centre of a 16 x 16
// map: open ground is not occluded and has the cavity 0.25 and the curvature 0, a bowl is occluded
// and concave (cavity below 0.25), a dome (the bowl upside down) unoccluded and convex with the
// opposite curvature (cavity above 0.25); every value also equals the C++ version.
TEST_F(Shader_Heightmap, OcclusionCavityAndCurvatureOfFlatPlaneBowlAndDome) {
    auto bowl = [](int x, int y) { return 0.004f * ((f32)((x - 8) * (x - 8)) + (f32)((y - 7) * (y - 7))); };
    struct Surface {
        const char* name;
        std::function<f32(int, int)> f;
    };
    const std::vector<Surface> surfaces = {
        {"flat", [](int, int) { return 0.3f; }},
        {"plane", [](int x, int y) { return 0.1f + 0.02f * (f32)x - 0.035f * (f32)y; }},
        {"bowl", bowl},
        {"dome", [&](int x, int y) { return 1.0f - bowl(x, y); }},
    };
    const auto inputs = index_inputs();
    std::vector<std::vector<f32>> results;
    for (const Surface& s : surfaces) {
        const Pyramid p = averaged_pyramid(16, s.f);
        qri::Texture* t = upload_pyramid(p);
        auto out = evaluate({"heightmap"},
                            "    ivec2 index = ivec2(a.xy);\n"
                            "    r = vec4(compute_ao_mip(u_h, index, 0), compute_cavity_mip(u_h, index, 0), compute_curvature_mip(u_h, index, 0), 0.0);",
                            inputs, nullptr, {{"u_h", t, false}});
        ASSERT_EQ(out.size(), inputs.size()) << s.name;
        for (usize i = 0; i < GRID * GRID; i++) {
            const int x = (int)inputs[4 * i], y = (int)inputs[4 * i + 1];
            // The driver's acos (occlusion, 9e-5 seen) and atan2 (curvature, 5.8e-6 seen), as above.
            EXPECT_NEAR(out[4 * i], occlusion(p[0], x, y), 1.5e-4f) << s.name << " " << x << ", " << y;
            EXPECT_NEAR(out[4 * i + 1], cavity(p[0], x, y), 1e-6f) << s.name << " " << x << ", " << y;
            EXPECT_NEAR(out[4 * i + 2], curvature(p[0], x, y), 2e-5f) << s.name << " " << x << ", " << y;
        }
        results.push_back(out);
    }
    for (usize i = 0; i < GRID * GRID; i++) {
        const int x = (int)inputs[4 * i], y = (int)inputs[4 * i + 1];
        if (x < 6 || x > 10 || y < 5 || y > 9) continue;  // 9 x 9 neighbourhoods inside the map
        for (usize s = 0; s < 2; s++) {
            EXPECT_NEAR(results[s][4 * i], 0.0f, 1e-6f) << surfaces[s].name << " occlusion at " << x << ", " << y;
            EXPECT_NEAR(results[s][4 * i + 1], 0.25f, 1e-6f) << surfaces[s].name << " cavity at " << x << ", " << y;
            EXPECT_NEAR(results[s][4 * i + 2], 0.0f, 1e-6f) << surfaces[s].name << " curvature at " << x << ", " << y;
        }
        const f32* b = &results[2][4 * i];
        const f32* d = &results[3][4 * i];
        EXPECT_GT(b[0], 0.01f) << "bowl occlusion at " << x << ", " << y;
        EXPECT_NEAR(d[0], 0.0f, 1e-6f) << "dome occlusion at " << x << ", " << y;
        EXPECT_LT(b[1], 0.25f) << x << ", " << y;
        EXPECT_GT(d[1], 0.25f) << x << ", " << y;
        EXPECT_LT(b[2], -0.01f) << x << ", " << y;
        EXPECT_NEAR(d[2], -b[2], 1e-5f) << x << ", " << y;
    }
}

// The march on every texel of levels 0 to 2 of a rough map against the C++ version, for lights from
// several sides and heights; the penumbra spreads values between 0 and 1, a zero penumbra gives a
// hard edge, an elevation at or below the horizon shadows everything.
TEST_F(Shader_Heightmap, ShadowMarchMatchesTheReferenceOnEveryTexelAndLevel) {
    const Pyramid height = random_pyramid(16, 3, 71u, 0.05f);
    qri::Texture* th = upload_pyramid(height);
    const auto inputs = index_inputs([](u32 x, u32 y) { return std::array<f32, 2>{((f32)x + 0.5f) / 16, ((f32)y + 0.5f) / 16}; });
    struct Case {
        f32 azimuth, elevation, penumbra;
        int level;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.1f, 0},  {1.1f, 0.35f, 0.3f, 0},  {2.6f, 0.6f, 0.2f, 0}, {4.2f, 0.25f, 0.25f, 0}, {5.5f, 0.3f, 0.0f, 0},
        {0.9f, 0.0f, 0.1f, 0},  {3.3f, 0.45f, 0.2f, 1},  {1.9f, 0.4f, 0.0f, 1}, {5.0f, 0.5f, 0.35f, 2},
    };
    int lit = 0, dark = 0, between = 0;
    for (const Case& c : cases) {
        char args[160];
        std::snprintf(args, sizeof args, "%.9g, %.9g, %.9g, vec2(1.0 / 16.0), 16.0, %d", c.azimuth, c.elevation, c.penumbra, c.level);
        auto out = evaluate({"heightmap"}, std::string("    r = vec4(compute_shadow_uv_mip(u_h, a.zw, ") + args + "), 0.0, 0.0, 0.0);", inputs,
                            nullptr, {{"u_h", th, true}});
        ASSERT_EQ(out.size(), inputs.size()) << args;
        for (usize i = 0; i < GRID * GRID; i++) {
            const f32 want = shadow(height, inputs[4 * i + 2], inputs[4 * i + 3], c.azimuth, c.elevation, c.penumbra, 1.0f / 16, 16.0f, c.level);
            const f32 got = out[4 * i];
            EXPECT_NEAR(got, want, 4e-6f) << args << " at " << inputs[4 * i] << ", " << inputs[4 * i + 1];
            if (c.penumbra == 0.0f) { EXPECT_TRUE(got == 0.0f || got == 1.0f) << args << " gives " << got; }
            if (c.elevation <= 0.0f) { EXPECT_EQ(got, 0.0f) << args; }
            lit += got == 1.0f, dark += got == 0.0f, between += got > 0.0f && got < 1.0f;
        }
    }
    // The cases reach all three outcomes.
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 100);
    EXPECT_GT(between, 100);
}

// Wind clearance over a 32 x 32 map (height plus sediment, read one level coarser): random relief
// against the C++ version at levels 0, 1 and the last (whose coarser read stays on the last level),
// and a wall across the wind that shelters the ground downwind of it but not far upwind.
TEST_F(Shader_Heightmap, WindClearanceMatchesTheReferenceAndAWallShelters) {
    const Pyramid height = random_pyramid(32, 6, 301u, 0.08f);
    const Pyramid sediment = random_pyramid(32, 6, 902u, 0.02f);
    qri::Texture* th = upload_pyramid(height);
    qri::Texture* ts = upload_pyramid(sediment);
    for (int level : {0, 1, 5}) {
        const int size = 32 >> level;
        // x, y: position in the level (spread over the grid), z: wind angle, w: reference height.
        const auto inputs = grid_inputs([&](u32 x, u32 y) {
            return std::array<f32, 4>{((f32)(x * (u32)size / GRID) + 0.5f) / (f32)size, ((f32)(y * (u32)size / GRID) + 0.5f) / (f32)size,
                                      0.41f * (f32)(x + 3 * y), 0.03f + 0.07f * noise01(x, y, 17u)};
        });
        auto out = evaluate({"heightmap"},
                            "    r = vec4(compute_wind_clearance_mip(u_h, u_s, a.xy, vec2(sin(a.z), cos(a.z)), a.w, " + std::to_string(level) +
                                ", vec2(1.0 / 32.0)), 0.0, 0.0, 0.0);",
                            inputs, nullptr, {{"u_h", th, true}, {"u_s", ts, true}});
        ASSERT_EQ(out.size(), inputs.size());
        int open = 0, blocked = 0;
        for (usize i = 0; i < GRID * GRID; i++) {
            const f32* a = &inputs[4 * i];
            const f32 want = wind_clearance(height, sediment, a[0], a[1], std::sin(a[2]), std::cos(a[2]), a[3], level, 1.0f / 32);
            EXPECT_NEAR(out[4 * i], want, 1e-5f) << "level " << level << " at " << a[0] << ", " << a[1] << " angle " << a[2];
            open += want == 1.0f, blocked += want == 0.0f;
        }
        if (level < 5) { EXPECT_GT(open * blocked, 0) << "level " << level << " reaches both ends"; }
    }

    // A wall of height 1 across rows 12 to 15 of flat ground, the reference just above the ground.
    const Pyramid wall = averaged_pyramid(32, [](int, int y) { return y >= 12 && y <= 15 ? 1.0f : 0.0f; });
    const Pyramid none = averaged_pyramid(32, [](int, int) { return 0.0f; });
    qri::Texture* tw = upload_pyramid(wall);
    qri::Texture* tn = upload_pyramid(none);
    const auto inputs = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)(2 * x) + 0.5f) / 32, ((f32)(2 * y) + 0.5f) / 32, 0, 0}; });
    for (f32 dy : {1.0f, -1.0f}) {
        char body[200];
        std::snprintf(body, sizeof body, "    r = vec4(compute_wind_clearance_mip(u_h, u_s, a.xy, vec2(0.0, %g), 0.01, 0, vec2(1.0 / 32.0)));", dy);
        auto out = evaluate({"heightmap"}, body, inputs, nullptr, {{"u_h", tw, true}, {"u_s", tn, true}});
        ASSERT_EQ(out.size(), inputs.size());
        for (usize i = 0; i < GRID * GRID; i++) {
            const f32 u = inputs[4 * i], v = inputs[4 * i + 1];
            const int row = (int)(v * 32);
            EXPECT_NEAR(out[4 * i], wind_clearance(wall, none, u, v, 0, dy, 0.01f, 0, 1.0f / 32), 1e-5f) << "wind " << dy << " row " << row;
            const bool downwind = dy > 0 ? row >= 18 : row <= 8;
            const bool far_upwind = dy > 0 ? row <= 2 : row >= 26;
            if (downwind) { EXPECT_EQ(out[4 * i], 0.0f) << "sheltered row " << row << ", wind " << dy; }
            if (far_upwind) { EXPECT_EQ(out[4 * i], 1.0f) << "open row " << row << ", wind " << dy; }
        }
    }
}

}  // namespace
