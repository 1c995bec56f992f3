// The 3D viewport's shader modules (raymarch, pbr) on the machine's GL driver: tables of cases are
// written into the technique as constant arrays, each texel of the output evaluates one case, and the
// results are compared with the single-precision C++ versions in shader_reference_raymarch.cpp. The
// marchers run over small hand-made height fields and maximum-height pyramids.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "shader_library_fixture.h"
#include "shader_reference_raymarch.h"

namespace {

using namespace shader_library_test;
namespace rm = shader_reference::raymarch;
using shader_reference::vec2;
using shader_reference::vec3;
using qri::Texture_Format;

std::string num(float v) {
    char b[48];
    std::snprintf(b, sizeof b, "%.9g", (double)v);
    std::string s = b;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}
std::string glsl(vec2 v) { return "vec2(" + num(v.x) + ", " + num(v.y) + ")"; }
std::string glsl(vec3 v) { return "vec3(" + num(v.x) + ", " + num(v.y) + ", " + num(v.z) + ")"; }
std::string glsl(float v) { return num(v); }

// A constant GLSL array of the values: "const <type> <name>[n] = <type>[](...);".
template <class T>
std::string array(const char* type, const char* name, const std::vector<T>& values) {
    std::string s = "    const " + std::string(type) + " " + name + "[" + std::to_string(values.size()) + "] = " + type + "[](";
    for (size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + glsl(values[i]);
    return s + ");\n";
}

std::string case_index(size_t count) {
    return "    int k = min(i.x + " + std::to_string(GRID) + " * i.y, " + std::to_string(count - 1) + ");\n";
}

// Results are "the same" within a relative and absolute tolerance; infinities must match exactly.
void expect_near(float got, float want, float tolerance, const std::string& what) {
    if (std::isinf(want)) {
        EXPECT_EQ(got, want) << what;
        return;
    }
    EXPECT_NEAR(got, want, tolerance * std::fmax(1.0f, std::fabs(want))) << what;
}

class Shader_Raymarch : public Shader_Library {
protected:
    // A height texture with the levels of the pyramid uploaded.
    qri::Texture* pyramid_texture(const std::vector<rm::Level>& pyramid) {
        qri::Texture* t = texture((u32)pyramid[0].w, (u32)pyramid[0].h, Texture_Format::R_F32, (u32)pyramid.size());
        for (size_t k = 0; k < pyramid.size(); ++k) {
            std::vector<f32> rgba;
            for (float v : pyramid[k].v) rgba.insert(rgba.end(), {v, 0, 0, 1});
            upload(t, (u32)k, (u32)pyramid[k].w, (u32)pyramid[k].h, rgba);
        }
        return t;
    }

    // The heightmap's quads as the viewport makes them from level 0: one texel more on each side,
    // texel (x, y) the heights (x - 1, y - 1), (x, y - 1), (x - 1, y), (x, y), clamped to the map.
    qri::Texture* quads_texture(const rm::Level& l) {
        qri::Texture* t = texture((u32)l.w + 1, (u32)l.h + 1, Texture_Format::RGBA_F32);
        auto at = [&](int x, int y) { return l.at(std::clamp(x, 0, l.w - 1), std::clamp(y, 0, l.h - 1)); };
        std::vector<f32> rgba;
        for (int y = 0; y <= l.h; ++y)
            for (int x = 0; x <= l.w; ++x) rgba.insert(rgba.end(), {at(x - 1, y - 1), at(x, y - 1), at(x - 1, y), at(x, y)});
        upload(t, 0, (u32)l.w + 1, (u32)l.h + 1, rgba);
        return t;
    }

    // Runs the body once per case with the pyramid bound as u_pyramid (linear, levels read exactly
    // at integer levels of detail when `levels` is set, else nearest and unfiltered between levels),
    // and the quads, when given, as u_quads (nearest, as the viewport binds them).
    std::vector<f32> run(const std::string& body, qri::Texture* pyramid = nullptr, bool linear = false,
                         qri::Texture* quads = nullptr) {
        std::vector<Bind> binds;
        if (pyramid) {
            qri::Texture_Descriptor d = sampled(pyramid, linear);
            d.sampler.mip_filter = linear ? 1 : 0;
            binds.push_back({"sampler2D(r_f32)", "u_pyramid", d});
        }
        if (quads) {
            qri::Texture_Descriptor d = sampled(quads, false);
            d.sampler.mip_filter = 0;
            binds.push_back({"sampler2D(rgba_f32)", "u_quads", d});
        }
        return evaluate_bound({"math", "texture", "raymarch", "pbr"}, body, std::vector<f32>(GRID * GRID * 4, 0.0f),
                              nullptr, binds);
    }
};

TEST_F(Shader_Raymarch, SlabTestsMatchIncludingZeroDirectionComponents) {
    struct Case {
        vec3 o, d, lo, hi;
    };
    const vec3 lo = {-50, -50, -0.1f}, hi = {50, 50, 100};
    const std::vector<Case> cases = {
        {{0, 0, 200}, {0.1f, 0.2f, -1}, lo, hi},          // from above
        {{-80, 10, 50}, {1, 0, 0}, lo, hi},               // along x, inside the other slabs
        {{-80, 60, 50}, {1, 0, 0}, lo, hi},               // parallel to the y slab, outside it: miss
        {{0, 0, 50}, {0, 0, 1}, lo, hi},                  // from inside, straight up
        {{0, 0, 300}, {0, 0, 1}, lo, hi},                 // box behind the ray
        {{10, -70, 20}, {0.3f, 0.9f, 0.1f}, lo, hi},      // oblique
        {{0.2f, 0.3f, 2}, {-0.5f, 0.5f, -0.7f}, {0, 0, -0.001f}, {1, 1, 1}},  // the walk's unit box
        {{0.5f, 0.5f, 2}, {0, 0, -1}, {0, 0, -0.001f}, {1, 1, 1}},            // two zero components
    };
    std::vector<vec3> O, D, L, H;
    for (const Case& c : cases) O.push_back(c.o), D.push_back(c.d), L.push_back(c.lo), H.push_back(c.hi);
    const std::string body = array("vec3", "O", O) + array("vec3", "D", D) + array("vec3", "LO", L) + array("vec3", "HI", H) +
                             case_index(cases.size()) +
                             "    vec2 nf = intersectAABB(O[k], D[k], LO[k], HI[k]);\n"
                             "    vec3 n; vec2 nf2 = intersectAABBNormal(O[k], D[k], LO[k], HI[k], n);\n"
                             "    vec2 box = box_intersection(O[k], D[k], vec3(50.0));\n"
                             "    r = vec4(nf, box);\n";
    const std::vector<f32> out = run(body);
    ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const vec2 want = rm::intersectAABB(c.o, c.d, c.lo, c.hi);
        const vec2 box = rm::box_intersection(c.o, c.d, {50, 50, 50});
        const std::string what = "case " + std::to_string(k);
        expect_near(out[4 * k], want.x, 1e-5f, what + " near");
        expect_near(out[4 * k + 1], want.y, 1e-5f, what + " far");
        expect_near(out[4 * k + 2], box.x, 1e-5f, what + " box near");
        expect_near(out[4 * k + 3], box.y, 1e-5f, what + " box far");
    }
    // The parallel ray outside a slab misses; the box behind the ray has far < 0.
    EXPECT_GT(out[4 * 2], out[4 * 2 + 1]);
    EXPECT_LT(out[4 * 4 + 1], 0.0f);
    EXPECT_FLOAT_EQ(out[4 * 1], 30.0f);
    EXPECT_FLOAT_EQ(out[4 * 1 + 1], 130.0f);

    // Face normals: the entry face against the ray from outside, the exit face from inside.
    const std::string normals = array("vec3", "O", O) + array("vec3", "D", D) + array("vec3", "LO", L) + array("vec3", "HI", H) +
                                case_index(cases.size()) +
                                "    vec3 n, m;\n    intersectAABBNormal(O[k], D[k], LO[k], HI[k], n);\n"
                                "    intersectAABBInnerNormal(O[k], D[k], LO[k], HI[k], m);\n"
                                "    r = vec4(n.x + 4.0 * n.y + 16.0 * n.z, m.x + 4.0 * m.y + 16.0 * m.z, 0.0, 0.0);\n";
    const std::vector<f32> faces = run(normals);
    ASSERT_EQ(faces.size(), (size_t)GRID * GRID * 4);
    EXPECT_EQ(faces[4 * 0], 16.0f) << "from above: the top face, (0, 0, 1)";
    EXPECT_EQ(faces[4 * 0 + 1], 16.0f) << "leaving through the bottom: its axis against the ray, (0, 0, 1)";
    EXPECT_EQ(faces[4 * 1], -1.0f) << "along +x: the face x = -50, (-1, 0, 0)";
    EXPECT_EQ(faces[4 * 3], -16.0f) << "from inside going up: the exit face, against the ray";
    EXPECT_EQ(faces[4 * 5], -4.0f) << "oblique through the face y = -50";
}

TEST_F(Shader_Raymarch, CameraRaysShadingAndGridMatchTheReference) {
    const vec3 f = {0, 1, 0}, rgt = {1, 0, 0}, up = {0, 0, 1};
    const vec3 f2 = shader_reference::normalize({0.3f, 0.8f, -0.52f});
    const vec3 r2 = shader_reference::normalize(shader_reference::cross(f2, {0, 0, 1}));
    const vec3 u2 = shader_reference::cross(r2, f2);
    struct Ray {
        vec2 ndc;
        vec3 f, r, u;
        float fov;
        vec2 size;
    };
    const std::vector<Ray> rays = {
        {{0, 0}, f, rgt, up, 1.0f, {160, 96}},   {{1, 1}, f, rgt, up, 1.0f, {160, 96}},
        {{-1, 0.5f}, f, rgt, up, 0.6f, {64, 64}}, {{0.25f, -0.75f}, f2, r2, u2, 0.9f, {1280, 720}},
    };
    struct Shade {
        vec3 n, v, l, albedo;
        float roughness, metallic, ao;
    };
    const std::vector<Shade> shades = {
        {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.3f, 0.3f, 0.9f}, {0.5f, 0.5f, 0.5f}, 1.0f, 0.0f, 1.0f},
        {{0.2f, 0.1f, 0.97f}, {0, -0.6f, 0.8f}, {0.6f, 0.2f, 0.4f}, {0.25f, 0.2f, 0.15f}, 0.9f, 0.0f, 1.0f},
        {{0, 0, 1}, {0.1f, 0.1f, 1}, {-0.1f, -0.1f, 1}, {0.9f, 0.6f, 0.3f}, 0.3f, 0.5f, 0.7f},   // near mirror
        {{0, 0, 1}, {0, 0.6f, 0.8f}, {0.3f, 0.3f, -0.9f}, {0.5f, 0.5f, 0.5f}, 0.75f, 0.0f, 1.0f}, // light below
    };
    struct Grid {
        vec2 pr, pu, p;
        float scale;
    };
    const std::vector<Grid> grids = {
        {{0.52f, 0.0f}, {0.0f, 0.6f}, {0.0f, 0.0f}, 1.0f},        // both axes
        {{50.6f, 12.0f}, {50.0f, 12.7f}, {50.0f, 12.0f}, 1.0f},   // on a minor line (p.x = 0.1)
        {{500.8f, 3.0f}, {500.0f, 3.9f}, {500.0f, 3.0f}, 1.0f},   // on a major line (p.x = 1)
        {{523.0f, 77.0f}, {521.0f, 79.5f}, {521.0f, 77.0f}, 1.0f}, // between lines
        {{-777.0f, 4000.0f}, {-779.0f, 4003.0f}, {-780.0f, 4000.0f}, 10.0f},
    };
    std::vector<vec3> rf, rr, ru, n, v, l, al, gpr, gpu, gp;
    std::vector<vec2> ndc, size;
    std::vector<float> fov, rough, metal, ao, scale;
    for (const Ray& r : rays) ndc.push_back(r.ndc), rf.push_back(r.f), rr.push_back(r.r), ru.push_back(r.u), fov.push_back(r.fov), size.push_back(r.size);
    for (const Shade& s : shades) n.push_back(s.n), v.push_back(s.v), l.push_back(s.l), al.push_back(s.albedo), rough.push_back(s.roughness), metal.push_back(s.metallic), ao.push_back(s.ao);
    for (const Grid& g : grids) gpr.push_back({g.pr.x, g.pr.y, 0}), gpu.push_back({g.pu.x, g.pu.y, 0}), gp.push_back({g.p.x, g.p.y, 0}), scale.push_back(g.scale);
    const std::string tables = array("vec2", "NDC", ndc) + array("vec3", "RF", rf) + array("vec3", "RR", rr) + array("vec3", "RU", ru) +
                               array("float", "FOV", fov) + array("vec2", "SIZE", size) + array("vec3", "N", n) + array("vec3", "V", v) +
                               array("vec3", "L", l) + array("vec3", "AL", al) + array("float", "RO", rough) + array("float", "ME", metal) +
                               array("float", "AO", ao) + array("vec3", "GR", gpr) + array("vec3", "GU", gpu) + array("vec3", "GP", gp) +
                               array("float", "SC", scale);
    const std::string body = tables +
                             "    int k = i.x;\n"
                             "    if (i.y == 0) r = vec4(camera_direction(NDC[min(k, " + std::to_string(rays.size() - 1) + ")], RF[min(k, " +
                             std::to_string(rays.size() - 1) + ")], RR[min(k, " + std::to_string(rays.size() - 1) + ")], RU[min(k, " +
                             std::to_string(rays.size() - 1) + ")], FOV[min(k, " + std::to_string(rays.size() - 1) + ")], SIZE[min(k, " +
                             std::to_string(rays.size() - 1) + ")]), 0.0);\n"
                             "    if (i.y == 1) { int s = min(k, " + std::to_string(shades.size() - 1) +
                             "); r = vec4(PBRshading(N[s], V[s], L[s], AL[s], vec3(1.0, 0.9, 0.8) * 4.0, RO[s], ME[s], AO[s]), 0.0); }\n"
                             "    if (i.y == 2) { int g = min(k, " + std::to_string(grids.size() - 1) +
                             "); r = vec4(render_AA_grid(vec3(0.09), GR[g].xy, GU[g].xy, GP[g].xy, SC[g]), 0.0); }\n";
    const std::vector<f32> out = run(body);
    ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
    auto at = [&](size_t x, size_t y, int c) { return out[4 * (y * GRID + x) + (size_t)c]; };
    for (size_t k = 0; k < rays.size(); ++k) {
        const Ray& r = rays[k];
        const vec3 want = rm::camera_direction(r.ndc, r.f, r.r, r.u, r.fov, r.size);
        EXPECT_NEAR(at(k, 0, 0), want.x, 1e-5f) << "ray " << k;
        EXPECT_NEAR(at(k, 0, 1), want.y, 1e-5f) << "ray " << k;
        EXPECT_NEAR(at(k, 0, 2), want.z, 1e-5f) << "ray " << k;
    }
    // The centre ray is the forward axis; the top right corner leans by tan(fov / 2) up and the aspect's share right.
    EXPECT_NEAR(at(0, 0, 1), 1.0f, 1e-6f);
    for (size_t k = 0; k < shades.size(); ++k) {
        const Shade& s = shades[k];
        const vec3 want = rm::PBRshading(s.n, s.v, s.l, s.albedo, {4.0f, 3.6f, 3.2f}, s.roughness, s.metallic, s.ao);
        EXPECT_NEAR(at(k, 1, 0), want.x, 1e-4f * std::fmax(1.0f, want.x)) << "shade " << k;
        EXPECT_NEAR(at(k, 1, 1), want.y, 1e-4f * std::fmax(1.0f, want.y)) << "shade " << k;
        EXPECT_NEAR(at(k, 1, 2), want.z, 1e-4f * std::fmax(1.0f, want.z)) << "shade " << k;
    }
    EXPECT_EQ(at(3, 1, 0), 0.0f) << "a light below the surface adds nothing";
    EXPECT_GT(at(2, 1, 0), at(0, 1, 0)) << "the near-mirror case has a specular peak";
    for (size_t k = 0; k < grids.size(); ++k) {
        const Grid& g = grids[k];
        const vec3 want = rm::render_AA_grid({0.09f, 0.09f, 0.09f}, g.pr, g.pu, g.p, g.scale);
        EXPECT_NEAR(at(k, 2, 0), want.x, 2e-4f) << "grid " << k;
        EXPECT_NEAR(at(k, 2, 1), want.y, 2e-4f) << "grid " << k;
        EXPECT_NEAR(at(k, 2, 2), want.z, 2e-4f) << "grid " << k;
    }
    // The axes' colours win at the centre; between lines the background shows.
    EXPECT_GT(at(0, 2, 0), 0.3f);
    EXPECT_NEAR(at(3, 2, 0), 0.09f, 0.01f);
}

// A 64 x 64 terrain: a plateau of height 0.3 over x, y in texels 24..39, elsewhere 0.05.
rm::Level plateau() {
    rm::Level l(64, 64, 0.05f);
    for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x) l.at(x, y) = 0.3f;
    return l;
}

TEST_F(Shader_Raymarch, CoarseMarchersFindThePlateau) {
    const std::vector<rm::Level> pyramid = rm::max_pyramid(plateau(), 7);
    qri::Texture* t = pyramid_texture(pyramid);
    struct Case {
        vec3 o, d;
        float random;
    };
    const std::vector<Case> cases = {
        {{-40, 0, 20}, shader_reference::normalize({1, 0, 0.02f}), 0.5f},    // toward the plateau's wall: hit
        {{-40, 0, 40}, shader_reference::normalize({1, 0, 0.1f}), 0.25f},    // over it: miss
        {{0, 0, 31}, shader_reference::normalize({0.4f, 0.3f, 0.8f}), 0.9f}, // up from its top: miss
        {{-45, -45, 10}, shader_reference::normalize({1, 1, -0.05f}), 0.1f}, // diagonal into the wall
        {{0, 0, 80}, {0, 0, -1}, 1.0f},                                       // straight down on the plateau
        {{30, -45, 2}, shader_reference::normalize({0, 1, -0.01f}), 0.7f},   // grazing the low ground
    };
    std::vector<vec3> O, D;
    std::vector<float> R;
    for (const Case& c : cases) O.push_back(c.o), D.push_back(c.d), R.push_back(c.random);
    const std::string tables = array("vec3", "O", O) + array("vec3", "D", D) + array("float", "R", R) + case_index(cases.size());
    const std::vector<f32> out =
        run(tables + "    bool hit;\n    vec3 p = stepRayMarchTerrain(u_pyramid, O[k], D[k], hit);\n    r = vec4(p, hit ? 1.0 : 0.0);\n",
            t, true);
    const std::vector<f32> shadows = run(tables +
                                             "    r = vec4(shadowRayMarchTerrain(u_pyramid, O[k], D[k], R[k], 0), "
                                             "shadowRayMarchTerrain(u_pyramid, O[k], D[k], R[k], 2), 0.0, 0.0);\n",
                                         t, true);
    ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
    ASSERT_EQ(shadows.size(), (size_t)GRID * GRID * 4);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        bool hit = false;
        const vec3 want = rm::stepRayMarchTerrain(pyramid, c.o, c.d, hit);
        EXPECT_EQ(out[4 * k + 3] == 1.0f, hit) << "step march " << k;
        // Bilinear weights differ slightly between the driver and the reference: one step apart at most.
        EXPECT_NEAR(out[4 * k], want.x, 0.35f) << "step march " << k;
        EXPECT_NEAR(out[4 * k + 1], want.y, 0.35f) << "step march " << k;
        EXPECT_NEAR(out[4 * k + 2], want.z, 0.35f) << "step march " << k;
        EXPECT_EQ(shadows[4 * k], rm::shadowRayMarchTerrain(pyramid, c.o, c.d, c.random, 0)) << "shadow mip 0, case " << k;
        EXPECT_EQ(shadows[4 * k + 1], rm::shadowRayMarchTerrain(pyramid, c.o, c.d, c.random, 2)) << "shadow mip 2, case " << k;
    }
    EXPECT_EQ(out[4 * 0 + 3], 1.0f) << "the wall stops the step march";
    EXPECT_NEAR(out[4 * 0], -12.5f, 1.5f) << "at the plateau's edge (x = -12.5), blurred by level 2";
    EXPECT_EQ(out[4 * 1 + 3], 0.0f);
    EXPECT_NEAR(out[4 * 4 + 2], 30.0f, 0.35f) << "straight down onto the plateau";
    EXPECT_EQ(shadows[4 * 0], 1.0f);
    EXPECT_EQ(shadows[4 * 2], 0.0f);
    EXPECT_EQ(shadows[4 * 4], 1.0f);
}

TEST_F(Shader_Raymarch, PyramidWalkHitsMissesAndEntersThroughWallsAndFromBelow) {
    struct Case {
        const char* name;
        vec3 o, d;
        bool hit, initial_step;
    };
    using shader_reference::normalize;
    const std::vector<Case> cases = {
        {"from above onto the plateau", {3, 2, 90}, normalize({0.05f, 0.02f, -1}), true, false},
        {"from above onto the low ground", {-30, 35, 90}, normalize({0.1f, -0.05f, -1}), true, false},
        {"oblique into the plateau's wall", {-60, 1, 20}, normalize({1, 0.05f, -0.05f}), true, false},
        {"over everything: miss", {-60, 0, 50}, normalize({1, 0.1f, 0.05f}), false, false},
        {"away from the block: miss", {0, 0, 120}, normalize({0.2f, 0.1f, 1}), false, false},
        {"through the side wall below the rim", {-70, 0, 2}, normalize({1, 0, 0}), true, true},
        {"from below through the bottom", {10, -5, -20}, normalize({0.01f, 0.02f, 1}), true, true},
        {"starting under the surface", {0, 0, 10}, normalize({1, 0, 0.2f}), true, true},
        {"diagonal over the low ground into the plateau", {-55, -55, 8}, normalize({1, 1, -0.01f}), true, false},
    };
    std::vector<vec3> O, D;
    for (const Case& c : cases) O.push_back(c.o), D.push_back(c.d);
    for (int levels : {7, 6}) {
        // Seven levels reach level 6; a 32-texel pyramid of six levels walks its level 5 instead.
        rm::Level base = plateau();
        if (levels == 6) {
            rm::Level small(32, 32, 0.05f);
            for (int y = 12; y < 20; ++y)
                for (int x = 12; x < 20; ++x) small.at(x, y) = 0.3f;
            base = small;
        }
        const std::vector<rm::Level> pyramid = rm::max_pyramid(base, levels);
        qri::Texture* t = pyramid_texture(pyramid);
        const std::string size = num((float)base.w);
        const std::string call = array("vec3", "O", O) + array("vec3", "D", D) + case_index(cases.size()) +
                                 "    bool hit, init; vec2 nf; vec3 ct; ivec2 pc; vec3 nn;\n"
                                 "    vec3 p = acceleratedRayMarchTerrain(u_pyramid, vec3(" + size + "), vec3(1.0 / " + size +
                                 "), O[k], D[k], hit, init, nf, ct, pc, nn);\n";
        const std::vector<f32> out = run(call + "    r = vec4(p, (hit ? 1.0 : 0.0) + (init ? 2.0 : 0.0));\n", t, false);
        const std::vector<f32> pcs = run(call + "    r = vec4(vec2(pc), nn.z, 0.0);\n", t, false);
        ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
        ASSERT_EQ(pcs.size(), (size_t)GRID * GRID * 4);
        for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            const rm::Walk_Result want = rm::acceleratedRayMarchTerrain(pyramid, c.o, c.d);
            const std::string what = std::string(c.name) + " (" + std::to_string(levels) + " levels)";
            const float flags = out[4 * k + 3];
            EXPECT_EQ(flags == 1.0f || flags == 3.0f, c.hit) << what;
            EXPECT_EQ(flags >= 2.0f, c.initial_step) << what;
            EXPECT_EQ(want.hit, c.hit) << "reference: " << what;
            EXPECT_EQ(want.initial_step, c.initial_step) << "reference: " << what;
            EXPECT_NEAR(out[4 * k], want.p.x, 2e-3f) << what;
            EXPECT_NEAR(out[4 * k + 1], want.p.y, 2e-3f) << what;
            EXPECT_NEAR(out[4 * k + 2], want.p.z, 2e-3f) << what;
            if (c.hit && !c.initial_step) {
                EXPECT_EQ((int)pcs[4 * k], want.pixel_x) << what;
                EXPECT_EQ((int)pcs[4 * k + 1], want.pixel_y) << what;
                // The hit lies on top of a level-3 column (blocks of 8 x 8 texels), never under the terrain.
                EXPECT_GE(out[4 * k + 2], 100.0f * 0.05f - 1e-3f) << what;
            }
            EXPECT_EQ(pcs[4 * k + 2], 1.0f) << "the walk's normal is up: " << what;
        }
        // The plateau's top is hit at its height.
        EXPECT_NEAR(out[4 * 0 + 2], 30.0f, 0.02f);
    }
}

TEST_F(Shader_Raymarch, PreciseMarchReachesTheSurface) {
    // A smooth hill: the precise march works on bicubic heights of level 0.
    rm::Level hill(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = ((float)x - 30.0f) / 12.0f, dy = ((float)y - 33.0f) / 12.0f;
            hill.at(x, y) = 0.05f + 0.25f * std::exp(-(dx * dx + dy * dy));
        }
    const std::vector<rm::Level> pyramid = rm::max_pyramid(hill, 7);
    qri::Texture* t = pyramid_texture(pyramid);
    struct Case {
        const char* name;
        vec3 o, d;
        bool hit, initial_step;
    };
    using shader_reference::normalize;
    const std::vector<Case> cases = {
        {"down onto the summit", {-3, 2, 60}, normalize({0.02f, 0.01f, -1}), true, false},
        {"oblique onto the flank", {-40, -30, 40}, normalize({1, 0.8f, -0.6f}), true, false},
        {"leaving the block", {0, 0, 60}, normalize({0.3f, 0.2f, 1}), false, false},
        {"already within one step of the surface", {-45, 40, 5.003f}, normalize({1, 0, -0.01f}), true, true},
    };
    std::vector<vec3> O, D;
    for (const Case& c : cases) O.push_back(c.o), D.push_back(c.d);
    const std::string call = array("vec3", "O", O) + array("vec3", "D", D) + case_index(cases.size()) +
                             "    bool hit, init; vec2 nf;\n"
                             "    vec3 p = rayMarchTerrain(u_pyramid, O[k], D[k], 0, hit, init, nf);\n"
                             "    r = vec4(p, (hit ? 1.0 : 0.0) + (init ? 2.0 : 0.0));\n";
    const std::vector<f32> out = run(call, t, false);
    ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const rm::March_Result want = rm::rayMarchTerrain(pyramid, c.o, c.d, 0);
        const float flags = out[4 * k + 3];
        EXPECT_EQ(flags == 1.0f || flags == 3.0f, c.hit) << c.name;
        EXPECT_EQ(flags >= 2.0f, c.initial_step) << c.name;
        EXPECT_EQ(want.hit, c.hit) << "reference: " << c.name;
        EXPECT_EQ(want.initial_step, c.initial_step) << "reference: " << c.name;
        EXPECT_NEAR(out[4 * k], want.p.x, 0.01f) << c.name;
        EXPECT_NEAR(out[4 * k + 1], want.p.y, 0.01f) << c.name;
        EXPECT_NEAR(out[4 * k + 2], want.p.z, 0.01f) << c.name;
        if (c.hit) {
            // The hit lies on the surface: its height matches the bicubic height under it.
            const vec2 uv = {0.5f + 0.01f * out[4 * k], 0.5f + 0.01f * out[4 * k + 1]};
            EXPECT_NEAR(out[4 * k + 2], 100.0f * rm::sample_bicubic_clamp(hill, uv), 0.01f) << c.name;
        }
    }
    // A ray that leaves the block returns o + 600 d.
    EXPECT_NEAR(out[4 * 2 + 2], cases[2].o.z + 600.0f * cases[2].d.z, 0.01f);
}

TEST_F(Shader_Raymarch, TheMarchsGatheredAndQuadHeightReadsAreTheFetchedCatmullRomRead) {
    // The precise march reads level 0 through four gathers, or four reads of the heightmap's quads: each
    // must give sample_bicubic_clamp's value bit for bit, at texel centres and corners, along the borders
    // and outside the texture (all clamp to the edge), with a nearest and a linear sampler on the
    // heights, on a texture whose sides are no powers of two.
    rm::Level rough(48, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) rough.at(x, y) = (float)((x * 7919 + y * 104729 + x * y * 31) % 1000) / 997.0f;
    qri::Texture* t = pyramid_texture(rm::max_pyramid(rough, 3));
    qri::Texture* quads = quads_texture(rough);
    std::vector<vec2> uvs = {{0.5f, 0.5f},          {0.0f, 0.0f},      {1.0f, 1.0f},       {0.0f, 1.0f},
                             {1.0f / 48, 1.0f / 40}, {0.5f / 48, 0.5f / 40}, {-0.3f, 0.4f},  {1.4f, -0.2f},
                             {0.999f, 0.0013f},      {47.5f / 48, 39.5f / 40}, {2.0f / 48, 39.0f / 40},
                             {1.0f, 0.0f},           {1.5f / 48, 38.5f / 40}};
    for (int i = 0; i < 24; ++i) uvs.push_back({std::fmod(0.37f + i * 0.6180339f, 1.0f), std::fmod(0.11f + i * 0.4142136f, 1.0f)});
    const std::string call = array("vec2", "UV", uvs) + case_index(uvs.size()) +
                             "    vec2 size = vec2(textureSize(u_pyramid, 0));\n"
                             "    vec2 inv_quads = 1.0 / vec2(textureSize(u_quads, 0));\n"
                             "    r = vec4(raymarch_cubic_level0(u_pyramid, UV[k], size, 1.0 / size), sample_bicubic_clamp(u_pyramid, UV[k], 0).x,\n"
                             "             raymarch_cubic_quads(u_quads, UV[k], size, inv_quads), 1.0);\n";
    for (bool linear : {false, true}) {
        const std::vector<f32> out = run(call, t, linear, quads);
        ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
        for (size_t k = 0; k < uvs.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << (linear ? "linear " : "nearest ") << uvs[k].x << ", " << uvs[k].y);
            EXPECT_EQ(out[4 * k], out[4 * k + 1]) << "gathers";
            EXPECT_EQ(out[4 * k + 2], out[4 * k + 1]) << "quads";
            EXPECT_NEAR(out[4 * k + 1], rm::sample_bicubic_clamp(rough, uvs[k]), 1e-5f);
        }
    }
}

TEST_F(Shader_Raymarch, ThePreciseMarchTakesTheQuadsOnlyWhenTheyAreTheHeightmaps) {
    // Rays over a rough map, across its borders and corners: the march through the quads ends where the
    // march through gathers ends, bit for bit. Quads of another size (a stand-in, or a map over the
    // viewport's limit) are not read: a map one texel short, all of whose heights are 1, changes nothing.
    rm::Level rough(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            rough.at(x, y) = 0.05f + 0.2f * (float)((x * 7919 + y * 104729 + x * y * 31) % 1000) / 997.0f;
    qri::Texture* t = pyramid_texture(rm::max_pyramid(rough, 3));
    using shader_reference::normalize;
    std::vector<vec3> O, D;
    for (int i = 0; i < 20; ++i) {
        const float a = 0.3141593f * (float)i;
        O.push_back({60.0f * std::cos(a), 60.0f * std::sin(a), 45.0f});
        D.push_back(normalize({-std::cos(a) + 0.1f * std::sin(3.0f * a), -std::sin(a), -0.45f - 0.02f * (float)(i % 5)}));
    }
    O.push_back({-49.9f, -49.9f, 40.0f}), D.push_back(normalize({0.01f, 0.01f, -1.0f}));  // down onto a corner
    O.push_back({49.95f, 0.0f, 40.0f}), D.push_back(normalize({0.0f, 0.0f, -1.0f}));      // onto the last column
    const std::string call = array("vec3", "O", O) + array("vec3", "D", D) + case_index(O.size()) +
                             "    bool hit, init, qhit, qinit; vec2 nf, qnf;\n"
                             "    vec3 p = rayMarchTerrain(u_pyramid, O[k], D[k], 0, hit, init, nf);\n"
                             "    vec3 q = rayMarchTerrain(u_pyramid, u_quads, O[k], D[k], 0, qhit, qinit, qnf);\n"
                             "    r = vec4(p == q ? 1.0 : 0.0, hit == qhit && init == qinit ? 1.0 : 0.0, hit ? 1.0 : 0.0, q.z);\n";
    rm::Level short_map(39, 39, 1.0f);
    struct Case {
        const char* name;
        qri::Texture* quads;
    };
    const Case cases[] = {{"the map's quads", quads_texture(rough)}, {"quads of a smaller map", quads_texture(short_map)}};
    for (const Case& c : cases) {
        const std::vector<f32> out = run(call, t, false, c.quads);
        ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
        int hits = 0;
        for (size_t k = 0; k < O.size(); ++k) {
            EXPECT_EQ(out[4 * k], 1.0f) << c.name << ": the ray's end differs, ray " << k;
            EXPECT_EQ(out[4 * k + 1], 1.0f) << c.name << ": hit or first-step flag differs, ray " << k;
            hits += out[4 * k + 2] == 1.0f;
        }
        EXPECT_GE(hits, 18) << c.name << ": rays that meet the map";
    }
}

TEST_F(Shader_Raymarch, SkyColourReadsThePanoramaAboveTheHorizonAndTheGroundBelow) {
    // A table whose red channel varies along both axes.
    rm::Level table(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) table.at(x, y) = (float)x / 16.0f + (float)(y * y) / 64.0f;
    qri::Texture* lut = pyramid_texture({table});
    using shader_reference::normalize;
    const std::vector<vec3> dirs = {normalize({0.3f, 0.5f, 0.4f}), normalize({-0.6f, 0.2f, 0.1f}), normalize({0.1f, -0.9f, 0.7f}),
                                    normalize({0.01f, 0.02f, 1}), normalize({0.5f, 0.5f, -0.2f}), {1, 0, 0}};
    const std::string body = array("vec3", "D", dirs) + case_index(dirs.size()) +
                             "    r = vec4(getSkyColor(D[k], u_pyramid), 0.0);\n";
    const std::vector<f32> out = run(body, lut, true);
    ASSERT_EQ(out.size(), (size_t)GRID * GRID * 4);
    for (size_t k = 0; k < dirs.size(); ++k) {
        const vec3 d = dirs[k];
        if (d.z <= 0.0f) {
            EXPECT_NEAR(out[4 * k], 0.1f, 1e-6f) << k;
            EXPECT_NEAR(out[4 * k + 1], 0.03f, 1e-6f) << k;
            EXPECT_NEAR(out[4 * k + 2], 0.01f, 1e-6f) << k;
            continue;
        }
        const float theta = std::asin(d.z);
        const vec2 uv = {0.5f + std::atan2(d.x, d.y) / 6.2831853f, 0.5f + 0.5f * std::sqrt(theta / 1.5707963f)};
        // The driver's bilinear weights carry 8 fractional bits.
        EXPECT_NEAR(out[4 * k], rm::bilinear(table, uv), 4e-3f) << k;
    }
}

}  // namespace
