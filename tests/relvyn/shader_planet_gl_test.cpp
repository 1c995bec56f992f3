// The planet module's surface estimates on the machine's GL driver: normals, occlusion, cavity and
// curvature on octahedral planet maps, from texture coordinates and from texel indices, compared with
// a single-precision C++ version written below, on a constant-height planet (a sphere, whose answers are
// known in closed form), on a bumpy planet texel by texel at several mip levels, and at the poles, folds
// and edges of the map where reads continue on the mirrored neighbouring fold.
#include <cmath>
#include <string>

#include "shader_library_fixture.h"

namespace {

using namespace shader_library_test;
namespace ref = shader_reference;
using qri::Texture_Format;

// ---- single-precision C++ version of the planet surface estimates ----

using V3 = ref::vec3;
using ref::cross;
using ref::dot;
using ref::length;
using ref::normalize;
V3 sphere_point(ref::vec2 uv) { return ref::octahedral_to_world(uv, 1.0f); }
ref::vec2 map_point(V3 q) { return ref::world_to_octahedral(q); }

constexpr f32 HALF_PI = 1.5707963267948966f;

// One mip level of a planet map (red channel only).
struct Level {
    int size = 0;
    std::vector<f32> h;
};

// Texel (x, y) of an octahedral map. The map's edges are folds of the octahedron: the edge x = 0 meets
// itself turned upside down (the points at v and 1 - v coincide), and likewise the other three, so a
// texel past an edge is the mirror image, across that edge, of the texel on the other half of it.
f32 texel(const Level& l, int x, int y) {
    const int n = l.size;
    if (x < 0) {
        x = -1 - x;
        y = n - 1 - y;
    } else if (x >= n) {
        x = 2 * n - 1 - x;
        y = n - 1 - y;
    }
    if (y < 0) {
        y = -1 - y;
        x = n - 1 - x;
    } else if (y >= n) {
        y = 2 * n - 1 - y;
        x = n - 1 - x;
    }
    x = std::clamp(x, 0, n - 1);
    y = std::clamp(y, 0, n - 1);
    return l.h[(usize)(y * n + x)];
}

// Bilinear read at uv between the four nearest texel centres, wrapping across the folds.
f32 bilinear(const Level& l, ref::vec2 uv) {
    const f32 px = uv.x * (f32)l.size - 0.5f, py = uv.y * (f32)l.size - 0.5f;
    const f32 x0 = std::floor(px), y0 = std::floor(py);
    const f32 fx = px - x0, fy = py - y0;
    const int x = (int)x0, y = (int)y0;
    const f32 low = ref::mix(texel(l, x, y), texel(l, x + 1, y), fx);
    const f32 high = ref::mix(texel(l, x, y + 1), texel(l, x + 1, y + 1), fx);
    return ref::mix(low, high, fy);
}

f32 height_at(const Level& l, V3 q) { return bilinear(l, map_point(q)); }

// The tangent frame at the sphere point of uv: b horizontal (p x z), t = p x b. At the poles p x z
// vanishes; there b is taken from p x (1, 0, 0) instead.
struct Frame {
    V3 p, b, t;
};
Frame frame(ref::vec2 uv) {
    Frame f;
    f.p = sphere_point(uv);
    V3 c = cross(f.p, {0, 0, 1});
    if (dot(c, c) < 1e-12f) c = cross(f.p, {1, 0, 0});
    f.b = normalize(c);
    f.t = cross(f.p, f.b);
    return f;
}

// The displaced points left, right, bottom and top of p, 2.5 texels away, each lifted by a 1-2-1
// average of the heights along its side of the 3 x 3 stencil.
V3 normal_uv(const Level& l, ref::vec2 uv, f32 scale) {
    const Frame f = frame(uv);
    const f32 step = 2.5f / (f32)l.size;
    const V3 right = f.b * step, top = f.t * step;
    f32 h[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) h[i][j] = height_at(l, f.p + right * (f32)(i - 1) + top * (f32)(j - 1));
    auto side = [](f32 a, f32 b, f32 c) { return 0.25f * a + 0.5f * b + 0.25f * c; };
    const V3 L = normalize(f.p - right) * (1.0f + side(h[0][0], h[0][1], h[0][2]) * scale);
    const V3 R = normalize(f.p + right) * (1.0f + side(h[2][0], h[2][1], h[2][2]) * scale);
    const V3 B = normalize(f.p - top) * (1.0f + side(h[0][0], h[1][0], h[2][0]) * scale);
    const V3 T = normalize(f.p + top) * (1.0f + side(h[0][2], h[1][2], h[2][2]) * scale);
    return normalize(cross(R - L, T - B));
}

// 80 neighbours on a 9 x 9 lattice 6 texels apart; each adds how far its direction from the centre
// rises towards the normal; 1 is unoccluded.
f32 ao_uv(const Level& l, ref::vec2 uv, f32 scale) {
    const Frame f = frame(uv);
    const f32 step = 6.0f / (f32)l.size;
    const V3 n = normal_uv(l, uv, scale);
    const V3 P = f.p * (1.0f + bilinear(l, uv) * scale);
    f32 sum = 0;
    for (int y = -4; y <= 4; y++)
        for (int x = -4; x <= 4; x++) {
            if (x == 0 && y == 0) continue;
            const V3 q = f.p + f.b * ((f32)x * step) + f.t * ((f32)y * step);
            const V3 Q = normalize(q) * (1.0f + height_at(l, q) * scale);
            sum += 1.0f - std::acos(std::fmax(0.0f, dot(n, normalize(Q - P)))) / HALF_PI;
        }
    return 1.0f - 15.0f * sum / 81.0f;
}

struct Cross {
    Frame f;
    V3 up, down, right, left;
};
Cross cross_normals(const Level& l, ref::vec2 uv, f32 scale) {
    Cross c;
    c.f = frame(uv);
    const f32 step = 2.5f / (f32)l.size;
    c.up = normal_uv(l, map_point(c.f.p + c.f.t * step), scale);
    c.down = normal_uv(l, map_point(c.f.p - c.f.t * step), scale);
    c.right = normal_uv(l, map_point(c.f.p + c.f.b * step), scale);
    c.left = normal_uv(l, map_point(c.f.p - c.f.b * step), scale);
    return c;
}

f32 cavity_uv(const Level& l, ref::vec2 uv, f32 scale) {
    const Cross c = cross_normals(l, uv, scale);
    const f32 dx = (dot(c.right, c.f.b) - dot(c.left, c.f.b) + 1.0f) * 0.5f;
    const f32 dy = (dot(c.up, c.f.t) - dot(c.down, c.f.t) + 1.0f) * 0.5f;
    return dx * dy;
}

// The signed angle from one normal to the other about b (up/down) and about t (right/left), each
// normal first projected onto the plane of that turn.
f32 curvature_uv(const Level& l, ref::vec2 uv, f32 scale) {
    const Cross c = cross_normals(l, uv, scale);
    const V3 b = c.f.b, t = c.f.t;
    const V3 u = c.up - b * dot(c.up, b), d = c.down - b * dot(c.down, b);
    const V3 r = c.right - t * dot(c.right, t), le = c.left - t * dot(c.left, t);
    const f32 about_b = std::atan2(dot(cross(u, d), b), dot(u, d));
    const f32 about_t = std::atan2(dot(cross(r, le), t), dot(r, le));
    return about_b - about_t;
}

// Sobel-like slopes of the 3 x 3 texels around (x, y), in heights per texel times the level's size.
V3 normal_index(const Level& l, int x, int y) {
    auto h = [&](int i, int j) { return texel(l, x + i - 1, y + j - 1); };
    const f32 s = (f32)l.size;
    const f32 dx = ((0.5f * h(2, 1) + 0.25f * h(2, 0) + 0.25f * h(2, 2)) - (0.5f * h(0, 1) + 0.25f * h(0, 0) + 0.25f * h(0, 2))) * s;
    const f32 dy = ((0.5f * h(1, 2) + 0.25f * h(0, 2) + 0.25f * h(2, 2)) - (0.5f * h(1, 0) + 0.25f * h(0, 0) + 0.25f * h(2, 0))) * s;
    return normalize({-dx, -dy, 2.0f});
}

f32 angle_of(f32 a, f32 b) {
    const f32 inv = 1.0f / std::sqrt(a * a + b * b);
    return std::atan2(a * inv, b * inv);
}

f32 curvature_index(const Level& l, int x, int y) {
    const V3 up = normal_index(l, x, y + 1), down = normal_index(l, x, y - 1);
    const V3 right = normal_index(l, x + 1, y), left = normal_index(l, x - 1, y);
    return (angle_of(up.y, up.z) - angle_of(down.y, down.z)) + (angle_of(right.x, right.z) - angle_of(left.x, left.z));
}

// 0 is unoccluded here.
f32 ao_index(const Level& l, int x, int y) {
    const f32 s = (f32)l.size;
    const V3 n = normal_index(l, x, y);
    const f32 hc = texel(l, x, y) * s;
    f32 sum = 0;
    for (int j = -4; j <= 4; j++)
        for (int i = -4; i <= 4; i++) {
            if (i == 0 && j == 0) continue;
            const V3 d = normalize({(f32)i, (f32)j, texel(l, x + i, y + j) * s - hc});
            sum += 1.0f - std::acos(std::fmax(0.0f, dot(n, d))) / HALF_PI;
        }
    return std::clamp(sum / 81.0f, 0.0f, 1.0f);
}

// ---- the GL side ----

constexpr int OUTPUTS = 5;
constexpr u32 ROW = 32;  // points per row of the input image

// Evaluates every function of the module at each point a = (u, v, level, height_scale) of the map u_h.
const char* const ALL_ESTIMATES =
    "    int L = int(a.z);\n"
    "    ivec2 S = textureSize(u_h, L);\n"
    "    ivec2 index = min(ivec2(floor(a.xy * vec2(S))), S - 1);\n"
    "    vec3 p, b, t;\n"
    "    planet_frame(a.xy, p, b, t);\n"
    "    r[0] = vec4(compute_normal_uv_octahedral_mip(u_h, a.xy, a.w, L), compute_ao_uv_octahedral_mip(u_h, a.xy, a.w, L));\n"
    "    r[1] = vec4(compute_cavity_uv_octahedral_mip(u_h, a.xy, a.w, L), compute_curvature_uv_octahedral_mip(u_h, a.xy, a.w, L),\n"
    "                compute_curvature_octahedral_mip(u_h, index, L), compute_ao_octahedral_mip(u_h, index, L));\n"
    "    r[2] = vec4(compute_normal_octahedral_mip(u_h, index, L), planet_sample(u_h, p + 0.3 * b - 0.2 * t, L));\n"
    "    r[3] = vec4(b, 0.0);\n"
    "    r[4] = vec4(t, 0.0);\n";

struct Point {
    f32 u = 0, v = 0;
    int level = 0;
    f32 height_scale = 0;
    const char* what = "";
};

using Result = std::array<f32, 4 * OUTPUTS>;

class Shader_Planet : public Shader_Library {
protected:
    // A planet map with `levels` levels, level l holding f at the sphere points of its texel centres.
    qri::Texture* planet_map(u32 size, u32 levels, const std::function<f32(V3)>& f, std::vector<Level>& out) {
        qri::Texture* t = texture(size, size, Texture_Format::RGBA_F32, levels);
        out.clear();
        for (u32 level = 0; level < levels; level++) {
            Level l;
            l.size = (int)(size >> level);
            std::vector<f32> rgba;
            for (int y = 0; y < l.size; y++)
                for (int x = 0; x < l.size; x++) {
                    const f32 h = f(sphere_point({((f32)x + 0.5f) / (f32)l.size, ((f32)y + 0.5f) / (f32)l.size}));
                    l.h.push_back(h);
                    rgba.insert(rgba.end(), {h, 0, 0, 1});
                }
            upload(t, level, (u32)l.size, (u32)l.size, rgba);
            out.push_back(std::move(l));
        }
        return t;
    }

    // Runs `body` (which reads a and sets r[0] .. r[OUTPUTS - 1]) once per point.
    std::vector<Result> run(const std::string& body, const std::vector<Point>& points, qri::Texture* heights) {
        std::string text = "#pragma QVX name shader_planet_test\n#pragma QVX configuration general FOR_MAIN\n"
                           "#pragma QVX uniform image2D(rgba_f32:r) u_in\n";
        for (int k = 0; k < OUTPUTS; k++) text += "#pragma QVX uniform image2D(rgba_f32:w) u_out" + std::to_string(k) + "\n";
        text += "#pragma QVX uniform sampler2D(rgba_f32) u_h\n#pragma QVX shader compute\n#pragma QVX local_size 8 8 1\n"
                "#pragma QVX import planet\n"
                "void main() {\n    ivec2 i = ivec2(gl_GlobalInvocationID.xy);\n"
                "    if (any(greaterThanEqual(i, imageSize(u_in)))) return;\n"
                "    vec4 a = imageLoad(u_in, i);\n    vec4 r[" +
                std::to_string(OUTPUTS) + "];\n    for (int k = 0; k < " + std::to_string(OUTPUTS) + "; k++) r[k] = vec4(0.0);\n" +
                body + "\n";
        for (int k = 0; k < OUTPUTS; k++) text += "    imageStore(u_out" + std::to_string(k) + ", i, r[" + std::to_string(k) + "]);\n";
        text += "}\n";
        qri::Program* p = compile(text);
        if (!p) return {};
        std::vector<Result> results(points.size());
        // One dispatch per mip level, the level uniform across it as in the node techniques: llvmpipe's
        // textureSize answers one invocation's level for all when the level differs between invocations.
        for (int level = 0; level < 16; level++) {
            std::vector<usize> at;
            for (usize i = 0; i < points.size(); i++)
                if (points[i].level == level) at.push_back(i);
            if (at.empty()) continue;
            std::vector<Point> some;
            for (usize i : at) some.push_back(points[i]);
            const std::vector<Result> part = dispatch_points(p, some, heights);
            if (part.size() != some.size()) return {};
            for (usize k = 0; k < at.size(); k++) results[at[k]] = part[k];
        }
        return results;
    }

    std::vector<Result> dispatch_points(qri::Program* p, const std::vector<Point>& points, qri::Texture* heights) {
        const u32 rows = (u32)((points.size() + ROW - 1) / ROW);
        std::vector<f32> inputs(4u * ROW * rows, 0.0f);
        for (usize i = 0; i < points.size(); i++) {
            inputs[4 * i] = points[i].u, inputs[4 * i + 1] = points[i].v;
            inputs[4 * i + 2] = (f32)points[i].level, inputs[4 * i + 3] = points[i].height_scale;
        }
        qri::Texture* in = texture(ROW, rows, Texture_Format::RGBA_F32);
        upload(in, 0, ROW, rows, inputs);
        std::vector<qri::Image_Descriptor> images = {image(in, 0, qri::VALUE_ACCESS_READ)};
        std::vector<qri::Texture*> outs;
        for (int k = 0; k < OUTPUTS; k++) {
            outs.push_back(texture(ROW, rows, Texture_Format::RGBA_F32));
            images.push_back(image(outs.back(), 0, qri::VALUE_ACCESS_WRITE));
        }
        set_int(p, "u_in", 0);
        for (int k = 0; k < OUTPUTS; k++) set_int(p, "u_out" + std::to_string(k), k + 1);
        set_int(p, "u_h", 0);
        const std::vector<qri::Texture_Descriptor> samplers = {sampled(heights)};
        dispatch(p, images, samplers, ROW, rows);
        std::vector<Result> results(points.size());
        for (int k = 0; k < OUTPUTS; k++) {
            const std::vector<f32> texels = download(outs[(usize)k], 0);
            for (usize i = 0; i < points.size(); i++)
                for (int c = 0; c < 4; c++) results[i][(usize)(4 * k + c)] = texels[4 * i + (usize)c];
        }
        return results;
    }
};

// Named points of the map where its geometry is special, at several levels.
std::vector<Point> special_points(f32 height_scale) {
    std::vector<Point> points = {
        {0.5f, 0.5f, 0, 0, "pole +z (map centre)"},
        {0.5f, 0.5f, 5, 0, "pole +z on the 1 x 1 level"},
        {0.0f, 0.0f, 0, 0, "pole -z (corner)"},
        {1.0f, 1.0f, 2, 0, "pole -z (opposite corner)"},
        {0.0f, 1.0f, 4, 0, "pole -z (corner) on the 2 x 2 level"},
        {0.0f, 0.3f, 0, 0, "left edge"},
        {1.0f, 0.62f, 1, 0, "right edge"},
        {0.41f, 0.0f, 0, 0, "bottom edge"},
        {0.77f, 1.0f, 3, 0, "top edge"},
        {0.001f, 0.999f, 0, 0, "next to a corner"},
        {0.999f, 0.5f, 0, 0, "next to the right edge on the fold y = 0.5"},
        {0.25f, 0.75f, 0, 0, "equator diamond"},
        {0.75f, 0.25f, 4, 0, "equator diamond on the 2 x 2 level"},
        {0.5f, 0.13f, 0, 0, "fold x = 0.5"},
        {0.9f, 0.5f, 2, 0, "fold y = 0.5"},
        {0.5f + 0.5f / 32, 0.5f - 0.5f / 32, 0, 0, "texel centre next to the pole +z"},
        {0.5001f, 0.5f, 0, 0, "just off the pole +z"},
        {0.5f / 32, 0.5f / 32, 0, 0, "corner texel centre"},
    };
    for (Point& p : points) p.height_scale = height_scale;
    return points;
}

std::vector<Point> texel_centres(int level, int size, f32 height_scale) {
    std::vector<Point> points;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            points.push_back({((f32)x + 0.5f) / (f32)size, ((f32)y + 0.5f) / (f32)size, level, height_scale, "texel centre"});
    return points;
}

bool all_finite(const Result& r) {
    return std::all_of(r.begin(), r.end(), [](f32 v) { return std::isfinite(v); });
}

TEST_F(Shader_Planet, ConstantHeightPlanetIsASphereEverywhere) {
    // Height 0.4 everywhere with a height scale of 0.25: a sphere of radius 1.1. Its normal is the radial
    // direction; no neighbour rises above the tangent plane, so the occlusion from texture coordinates is
    // 1 (unoccluded); the normals 2.5 texels away lean outwards by s = sin(atan(2.5/S)) along b and t, so
    // the cavity is ((1 + 2s)/2)^2 and the curvature the two turning angles 2 atan(2.5/S) about b and t
    // (counted with opposite signs, then subtracted). From texel indices the map is flat: normal (0, 0, 1),
    // curvature 0, occlusion 0.
    const u32 size = 32;
    std::vector<Level> levels;
    qri::Texture* map = planet_map(size, 6, [](V3) { return 0.4f; }, levels);
    std::vector<Point> points = special_points(0.25f);
    for (Point p : texel_centres(0, 32, 0.25f)) points.push_back(p);
    for (Point p : texel_centres(3, 4, 0.25f)) points.push_back(p);
    const std::vector<Result> out = run(ALL_ESTIMATES, points, map);
    ASSERT_EQ(out.size(), points.size());
    for (usize i = 0; i < points.size(); i++) {
        const Point& pt = points[i];
        const Result& r = out[i];
        SCOPED_TRACE(testing::Message() << pt.what << " (" << pt.u << ", " << pt.v << ") level " << pt.level);
        ASSERT_TRUE(all_finite(r));
        const f32 S = (f32)(size >> pt.level);
        const V3 radial = sphere_point({pt.u, pt.v});
        EXPECT_NEAR(r[0], radial.x, 1e-5f);
        EXPECT_NEAR(r[1], radial.y, 1e-5f);
        EXPECT_NEAR(r[2], radial.z, 1e-5f);
        EXPECT_NEAR(r[3], 1.0f, 1e-6f);
        const f32 s = std::sin(std::atan(2.5f / S));
        EXPECT_NEAR(r[4], (1.0f + 2.0f * s) * (1.0f + 2.0f * s) / 4.0f, 5e-6f);
        EXPECT_NEAR(r[5], 4.0f * std::atan(2.5f / S), 4e-5f);  // the driver's atan2, four times: 5.4e-6 seen
        EXPECT_NEAR(r[6], 0.0f, 1e-6f);
        EXPECT_NEAR(r[7], 0.0f, 1e-6f);
        EXPECT_NEAR(r[8], 0.0f, 1e-6f);
        EXPECT_NEAR(r[9], 0.0f, 1e-6f);
        EXPECT_NEAR(r[10], 1.0f, 1e-6f);
        EXPECT_NEAR(r[11], 0.4f, 1e-6f);
        // The frame: b and t unit, perpendicular to each other and to p, and b x t = p (outwards).
        const V3 b{r[12], r[13], r[14]}, t{r[16], r[17], r[18]};
        EXPECT_NEAR(length(b), 1.0f, 2e-6f);
        EXPECT_NEAR(length(t), 1.0f, 2e-6f);
        EXPECT_NEAR(dot(b, t), 0.0f, 2e-6f);
        EXPECT_NEAR(dot(b, radial), 0.0f, 2e-6f);
        EXPECT_NEAR(dot(cross(b, t), radial), 1.0f, 2e-6f);
        // Away from the poles b is horizontal (along a circle of latitude).
        if (std::fabs(radial.z) < 0.999f) {
            EXPECT_NEAR(b.z, 0.0f, 2e-6f);
        }
    }
}

TEST_F(Shader_Planet, BumpyPlanetMatchesTheReferenceTexelByTexel) {
    // Relief that is a smooth function of the sphere point, so it is continuous across the folds; every
    // texel of levels 0 to 3 of a 32 x 32 map, for several height scales, and the named points of the map
    // on every level.
    const u32 size = 32;
    std::vector<Level> levels;
    auto relief = [](V3 p) {
        return 0.5f + 0.3f * std::sin(4.1f * p.x + 1.3f) * std::cos(3.7f * p.y - 0.4f) + 0.15f * std::sin(5.3f * p.z + 2.1f * p.x) +
               0.05f * std::sin(17.0f * p.x * p.y + 3.0f * p.z);
    };
    qri::Texture* map = planet_map(size, 6, relief, levels);
    struct Case {
        int level;
        f32 height_scale;
    };
    const Case cases[] = {{0, 0.05f}, {0, 1.5f}, {1, 0.4f}, {2, 0.2f}, {3, 0.1f}};
    std::vector<Point> points;
    for (const Case& c : cases)
        for (Point p : texel_centres(c.level, (int)(size >> c.level), c.height_scale)) points.push_back(p);
    for (f32 scale : {0.05f, 1.5f})
        for (Point p : special_points(scale)) points.push_back(p);
    const std::vector<Result> out = run(ALL_ESTIMATES, points, map);
    ASSERT_EQ(out.size(), points.size());
    f32 lowest_ao = 1, highest_index_ao = 0, lowest_curvature = 0, highest_curvature = 0;
    for (usize i = 0; i < points.size(); i++) {
        const Point& pt = points[i];
        const Result& r = out[i];
        const Level& l = levels[(usize)pt.level];
        const ref::vec2 uv{pt.u, pt.v};
        SCOPED_TRACE(testing::Message() << pt.what << " (" << pt.u << ", " << pt.v << ") level " << pt.level << " scale "
                                        << pt.height_scale);
        ASSERT_TRUE(all_finite(r));
        const V3 n = normal_uv(l, uv, pt.height_scale);
        EXPECT_NEAR(r[0], n.x, 1e-5f);
        EXPECT_NEAR(r[1], n.y, 1e-5f);
        EXPECT_NEAR(r[2], n.z, 1e-5f);
        // 80 samples, each within the driver's acos error (about 2e-4), weighted 15/81 over pi/2.
        EXPECT_NEAR(r[3], ao_uv(l, uv, pt.height_scale), 2e-3f);
        EXPECT_NEAR(r[4], cavity_uv(l, uv, pt.height_scale), 1e-5f);
        EXPECT_NEAR(r[5], curvature_uv(l, uv, pt.height_scale), 5e-5f);
        const int x = std::min((int)std::floor(pt.u * (f32)l.size), l.size - 1);
        const int y = std::min((int)std::floor(pt.v * (f32)l.size), l.size - 1);
        EXPECT_NEAR(r[6], curvature_index(l, x, y), 5e-5f);
        // The curvatures sum four of the driver's atan2 (6.4e-6 seen), the occlusion its acos (5.5e-5 seen).
        // Below 4 texels the 9 x 9 neighbourhood wraps more than once around the map; only finiteness is
        // asked of it there.
        if (l.size >= 4) {
            EXPECT_NEAR(r[7], ao_index(l, x, y), 2e-4f);
        }
        const V3 m = normal_index(l, x, y);
        EXPECT_NEAR(r[8], m.x, 1e-6f);
        EXPECT_NEAR(r[9], m.y, 1e-6f);
        EXPECT_NEAR(r[10], m.z, 1e-6f);
        const Frame f = frame(uv);
        EXPECT_NEAR(r[11], height_at(l, f.p + f.b * 0.3f - f.t * 0.2f), 4e-6f);
        lowest_ao = std::min(lowest_ao, r[3]);
        highest_index_ao = std::max(highest_index_ao, r[7]);
        lowest_curvature = std::min(lowest_curvature, r[5]);
        highest_curvature = std::max(highest_curvature, r[5]);
    }
    // The relief is strong enough to occlude and to bend both ways.
    EXPECT_LT(lowest_ao, 0.8f);
    EXPECT_GT(highest_index_ao, 0.05f);
    EXPECT_LT(lowest_curvature, -0.05f);
    EXPECT_GT(highest_curvature, 0.05f);
}

TEST_F(Shader_Planet, LatitudeLongitudeAndRayMarchAgreeWithTheReference) {
    // mercator_to_world puts v = 0 at the pole +z; world_to_mercator reads longitude from atan2 (0.5 at
    // +x) and latitude with v = 0 at the pole -z. The grid avoids the longitude seam and the poles.
    auto inputs = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{((f32)x + 0.3f) / GRID, ((f32)y + 0.5f) / GRID, (x + y) % 3 == 0 ? 0.1f : 3.0f, 0};
    });
    auto out = evaluate({"planet"}, "    vec3 w = mercator_to_world(a.xy, 2.0);\n    r = vec4(w, world_to_mercator(w).x);", inputs);
    ASSERT_EQ(out.size(), inputs.size());
    auto lat = evaluate({"planet"}, "    r = vec4(world_to_mercator(mercator_to_world(a.xy, 2.0)), 0.0, 0.0);", inputs);
    ASSERT_EQ(lat.size(), inputs.size());
    // Rays from a grid of origins above the sphere of radius 1.2 centred at (0.1, -0.2, 0.3) (some miss it)
    // or inside it (every one leaves through the far side).
    auto ray = evaluate({"planet"},
                        "    vec3 ro = vec3(4.0 * a.x - 2.0, 4.0 * a.y - 2.0, a.z);\n"
                        "    vec3 rd = normalize(vec3(0.1, -0.2, -1.0));\n"
                        "    bool hit, outer;\n"
                        "    vec3 q = raymarchSphere(ro, rd, vec3(0.1, -0.2, 0.3), 1.2, hit, outer);\n"
                        "    r = vec4(q, (hit ? 1.0 : 0.0) + (outer ? 2.0 : 0.0));",
                        inputs);
    ASSERT_EQ(ray.size(), inputs.size());
    int hits = 0, misses = 0, inside = 0;
    for (usize i = 0; i < GRID * GRID; i++) {
        const f32 u = inputs[4 * i], v = inputs[4 * i + 1];
        const f32 phi = u * 6.283185307179586f, theta = v * 3.1415926535897932f;
        const ref::vec3 w{2.0f * std::cos(phi) * std::sin(theta), 2.0f * std::sin(phi) * std::sin(theta), 2.0f * std::cos(theta)};
        EXPECT_NEAR(out[4 * i], w.x, 1e-6f) << u << ", " << v;
        EXPECT_NEAR(out[4 * i + 1], w.y, 1e-6f) << u << ", " << v;
        EXPECT_NEAR(out[4 * i + 2], w.z, 1e-6f) << u << ", " << v;
        const ref::vec2 m = ref::world_to_mercator(w);
        EXPECT_NEAR(out[4 * i + 3], m.x, 3e-6f) << u << ", " << v;
        EXPECT_NEAR(lat[4 * i], m.x, 3e-6f) << u << ", " << v;
        // The two maps run v opposite ways; the latitude goes through the driver's asin (1.2e-4 seen).
        EXPECT_NEAR(lat[4 * i + 1], 1.0f - v, 3e-4f) << u << ", " << v;
        // The ray against the sphere: near root from outside, far root from inside, no hit on a miss.
        const V3 ro{4.0f * u - 2.0f, 4.0f * v - 2.0f, inputs[4 * i + 2]}, rd = normalize({0.1f, -0.2f, -1.0f});
        const V3 oc = ro - V3{0.1f, -0.2f, 0.3f};
        const f32 b = dot(oc, rd), h = b * b - (dot(oc, oc) - 1.44f);
        if (h < 0) {
            EXPECT_EQ(ray[4 * i + 3], 0.0f) << u << ", " << v;
            EXPECT_EQ(ray[4 * i], 0.0f);
            misses++;
            continue;
        }
        const bool from_outside = -b - std::sqrt(h) > 0;
        const f32 distance = from_outside ? -b - std::sqrt(h) : -b + std::sqrt(h);
        if (distance < 0) {  // the sphere lies behind the origin
            EXPECT_EQ(ray[4 * i + 3], 0.0f) << u << ", " << v;
            misses++;
            continue;
        }
        const V3 q = ro + rd * distance;
        EXPECT_EQ(ray[4 * i + 3], from_outside ? 3.0f : 1.0f) << u << ", " << v;
        EXPECT_NEAR(ray[4 * i], q.x, 1e-5f) << u << ", " << v;
        EXPECT_NEAR(ray[4 * i + 1], q.y, 1e-5f) << u << ", " << v;
        EXPECT_NEAR(ray[4 * i + 2], q.z, 1e-5f) << u << ", " << v;
        hits += from_outside;
        inside += !from_outside;
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
    EXPECT_GT(inside, 0);
}

}  // namespace
