// The texture module on the GL driver: blurs, sharpening, bicubic and Hermite reads, the unsigned
// integer read, the frequency equalizer over a mip chain and tile breaking, each compared with a
// single-precision C++ version that emulates the sampler it is bound with.
#include <cmath>

#include "shader_library_fixture.h"

namespace {

using qri::Texture_Format;
using shader_library_test::grid_inputs;
using shader_library_test::GRID;

struct V4 {
    float v[4] = {0, 0, 0, 0};
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};
V4 splat(float x) { return {{x, x, x, x}}; }
V4 operator+(V4 a, const V4& b) {
    for (int i = 0; i < 4; i++) a[i] += b[i];
    return a;
}
V4 operator-(V4 a, const V4& b) {
    for (int i = 0; i < 4; i++) a[i] -= b[i];
    return a;
}
V4 operator*(float k, V4 a) {
    for (int i = 0; i < 4; i++) a[i] *= k;
    return a;
}
V4 lerp(const V4& a, const V4& b, float t) {
    V4 r;
    for (int i = 0; i < 4; i++) r[i] = a[i] * (1.0f - t) + b[i] * t;
    return r;
}

enum class Wrap { REPEAT, CLAMP };

// One level of a texture as the tests upload it.
struct Level {
    int w = 0, h = 0;
    std::vector<V4> texels;
    const V4& at(int x, int y) const { return texels[(size_t)(x + w * y)]; }
    V4 clamped(int x, int y) const { return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); }
    std::vector<f32> rgba() const {
        std::vector<f32> v;
        for (const V4& t : texels) v.insert(v.end(), t.v, t.v + 4);
        return v;
    }
};

u32 next_random(u32& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}
float random01(u32& s) { return (float)next_random(s) / 16777216.0f; }

Level random_level(int w, int h, u32 seed) {
    Level l{w, h, {}};
    for (int i = 0; i < w * h; i++) l.texels.push_back({{random01(seed), random01(seed), random01(seed), random01(seed)}});
    return l;
}
Level filled_level(int w, int h, V4 value) { return {w, h, std::vector<V4>((size_t)(w * h), value)}; }

// The filtered read of level 0 with GL's linear filter: the 2 x 2 texels around uv · size − 0.5, wrapped
// as bound. Drivers may keep as few as 8 bits of each blend fraction (llvmpipe keeps full precision
// for float textures); most tests read where those fractions are exact.
V4 bilinear(const Level& l, float u, float v, Wrap wrap) {
    const float x = u * (float)l.w - 0.5f, y = v * (float)l.h - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    auto texel = [&](int i, int j) {
        if (wrap == Wrap::CLAMP) return l.clamped(i, j);
        return l.at(((i % l.w) + l.w) % l.w, ((j % l.h) + l.h) % l.h);
    };
    const int i = (int)fx, j = (int)fy;
    return lerp(lerp(texel(i, j), texel(i + 1, j), ax), lerp(texel(i, j + 1), texel(i + 1, j + 1), ax), ay);
}

// 3 x 3 sharpening: twice the centre less an eighth of each neighbour one texel away.
V4 sharpen(const Level& l, float u, float v, Wrap wrap) {
    const float tx = 1.0f / (float)l.w, ty = 1.0f / (float)l.h;
    V4 ring;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++)
            if (i || j) ring = ring + bilinear(l, u + (float)i * tx, v + (float)j * ty, wrap);
    return 0.125f * (16.0f * bilinear(l, u, v, wrap) - ring);
}

// Gaussian with sigma n/4 over the offsets −(n/2) .. n/2 − 1 on each axis, normalised; a window of no
// offset (n < 2) is the centre read.
V4 blur(const Level& l, float u, float v, float su, float sv, int n, Wrap wrap) {
    const int h = n / 2;
    if (h <= 0) return bilinear(l, u, v, wrap);
    const float sigma = (float)n / 4.0f;
    V4 sum;
    float total = 0;
    for (int y = -h; y < h; y++)
        for (int x = -h; x < h; x++) {
            const float w = std::exp(-(float)(x * x + y * y) / (2.0f * sigma * sigma)) / (6.2831853f * sigma * sigma);
            sum = sum + w * bilinear(l, u + su * (float)x, v + sv * (float)y, wrap);
            total += w;
        }
    return (1.0f / total) * sum;
}

// (blur, shrink, expand) of the red channel along (su, sv).
std::array<float, 3> blur_1d(const Level& l, float u, float v, float su, float sv, int n, Wrap wrap) {
    const float centre = bilinear(l, u, v, wrap)[0];
    const int h = n / 2;
    if (h <= 0) return {centre, std::min(1.0f, centre), std::max(0.0f, centre)};
    const float sigma = (float)n / 4.0f;
    float sum = 0, total = 0, shrink = 1, expand = 0;
    for (int i = -h; i < h; i++) {
        const float s = bilinear(l, u + su * (float)i, v + sv * (float)i, wrap)[0];
        const float w = std::exp(-(float)(i * i) / (2.0f * sigma * sigma));
        sum += w * s, total += w;
        const float t = (float)std::abs(i) / (float)h;
        const float m = s + (centre - s) * t * t;
        shrink = std::min(shrink, m), expand = std::max(expand, m);
    }
    return {sum / total, shrink, expand};
}

// Cubic B-spline filtering of level 0 from four filtered reads.
V4 bspline_filtered(const Level& l, float u, float v, Wrap wrap) {
    const float size[2] = {(float)l.w, (float)l.h};
    const float uv[2] = {u, v};
    float lo[2], hi[2], k[2];
    for (int a = 0; a < 2; a++) {
        float p = uv[a] * size[a] - 0.5f;
        const float f = p - std::floor(p);
        p -= f;
        float w[4];
        float c[4];
        for (int i = 0; i < 4; i++) c[i] = std::pow((float)(i + 1) - f, 3.0f);
        w[0] = c[0] / 6, w[1] = (c[1] - 4 * c[0]) / 6, w[2] = (c[2] - 4 * c[1] + 6 * c[0]) / 6;
        w[3] = 1.0f - w[0] - w[1] - w[2];
        const float g0 = w[0] + w[1], g1 = w[2] + w[3];
        lo[a] = (p - 0.5f + w[1] / g0) / size[a];
        hi[a] = (p + 1.5f + w[3] / g1) / size[a];
        k[a] = g0 / (g0 + g1);
    }
    const V4 bottom = lerp(bilinear(l, hi[0], lo[1], wrap), bilinear(l, lo[0], lo[1], wrap), k[0]);
    const V4 top = lerp(bilinear(l, hi[0], hi[1], wrap), bilinear(l, lo[0], hi[1], wrap), k[0]);
    return lerp(top, bottom, k[1]);
}

V4 sharpen_hq(const Level& l, float u, float v, float k, Wrap wrap) {
    const V4 b = bspline_filtered(l, u, v, wrap);
    return b + k * (b - blur(l, u, v, 1.0f / (float)l.w, 1.0f / (float)l.h, 5, wrap));
}

// Catmull-Rom over the 4 x 4 texels around uv; `fetch` maps texel coordinates to values.
template <class Fetch>
V4 catmull_rom(int w, int h, float u, float v, Fetch fetch) {
    auto weights = [](float t, float out[4]) {
        out[0] = t * (-0.5f + t * (1.0f - 0.5f * t));
        out[1] = 1.0f + t * t * (-2.5f + 1.5f * t);
        out[2] = t * (0.5f + t * (2.0f - 1.5f * t));
        out[3] = t * t * (-0.5f + 0.5f * t);
    };
    const float px = u * (float)w - 0.5f, py = v * (float)h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    float wx[4], wy[4];
    weights(px - sx, wx), weights(py - sy, wy);
    V4 r;
    for (int j = 0; j < 4; j++) {
        V4 row;
        for (int i = 0; i < 4; i++) row = row + wx[i] * fetch((int)sx - 1 + i, (int)sy - 1 + j);
        r = r + wy[j] * row;
    }
    return r;
}
V4 bicubic_clamped(const Level& l, float u, float v) {
    return catmull_rom(l.w, l.h, u, v, [&](int x, int y) { return l.clamped(x, y); });
}

// The cubic Hermite through A, B, C, D at f, per row and then over the rows; B is the texel whose
// centre lies at or before uv.
V4 hermite(const Level& l, float u, float v) {
    auto curve = [](const V4& A, const V4& B, const V4& C, const V4& D, float f) {
        const V4 a = -0.5f * A + 1.5f * B - 1.5f * C + 0.5f * D;
        const V4 b = A - 2.5f * B + 2.0f * C - 0.5f * D;
        const V4 c = -0.5f * A + 0.5f * C;
        return f * f * f * a + f * f * b + f * c + B;
    };
    const float px = u * (float)l.w - 0.5f, py = v * (float)l.h - 0.5f;
    const int bx = (int)std::floor(px), by = (int)std::floor(py);
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    V4 rows[4];
    for (int j = 0; j < 4; j++)
        rows[j] = curve(l.clamped(bx - 1, by - 1 + j), l.clamped(bx, by - 1 + j), l.clamped(bx + 1, by - 1 + j),
                        l.clamped(bx + 2, by - 1 + j), fx);
    return curve(rows[0], rows[1], rows[2], rows[3], fy);
}

// Folds a texel coordinate that left an octahedral map back onto it: across a vertical edge the map
// continues mirrored top to bottom, across a horizontal edge mirrored left to right.
std::array<int, 2> octahedral_wrap(int x, int y, int w, int h) {
    auto floor_div = [](int a, int b) { return (int)std::floor((float)a / (float)b); };
    auto mod = [](int a, int b) { return ((a % b) + b) % b; };
    const int gx = floor_div(x + w, w), gy = floor_div(y + h, h);
    if (gx != 1) y = h - 1 - y, x = w - 1 - mod(x + w, w);
    if (gy != 1) x = w - 1 - x, y = h - 1 - mod(y + h, h);
    return {std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)};
}
V4 bicubic_octahedral(const Level& l, float u, float v) {
    return catmull_rom(l.w, l.h, u, v, [&](int x, int y) {
        auto c = octahedral_wrap(x, y, l.w, l.h);
        return l.at(c[0], c[1]);
    });
}

V4 bilinear_octahedral(const Level& l, float u, float v) {
    const float px = u * (float)l.w - 0.5f, py = v * (float)l.h - 0.5f;
    const int x = (int)std::floor(px), y = (int)std::floor(py);
    auto at = [&](int i, int j) {
        auto c = octahedral_wrap(i, j, l.w, l.h);
        return l.at(c[0], c[1]);
    };
    const float fx = px - std::floor(px), fy = py - std::floor(py);
    return lerp(lerp(at(x, y), at(x + 1, y), fx), lerp(at(x, y + 1), at(x + 1, y + 1), fx), fy);
}

// The equalizer: the detail of each level over the next coarser one (coarsest first, level n − 1 − i
// at index i), weighted by w[i]; a chain shorter than n starts at its coarsest level.
float equalized(const std::vector<Level>& levels, const float w[16], float u, float v, int n, bool octahedral) {
    n = std::min({n, (int)levels.size(), 16});
    float result = 0, previous = 0;
    for (int i = 0; i < n; i++) {
        const Level& l = levels[(size_t)(n - 1 - i)];
        const float s = (octahedral ? bicubic_octahedral(l, u, v) : bicubic_clamped(l, u, v))[0];
        result += (s - previous) * w[i];
        previous = s;
    }
    return result;
}

// The per-corner draw of tile breaking: fract(sin(...) · 103) of four dot products with the corner.
V4 no_tile_hash(float kx, float ky) {
    const float a[4] = {1.0f + kx * 37.0f + ky * 17.0f, 2.0f + kx * 11.0f + ky * 47.0f, 3.0f + kx * 41.0f + ky * 29.0f,
                        4.0f + kx * 23.0f + ky * 31.0f};
    V4 h;
    for (int i = 0; i < 4; i++) {
        const float s = std::sin(a[i]) * 103.0f;
        h[i] = s - std::floor(s);
    }
    return h;
}
float sign_of(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }
// Each corner of uv's cell reads the texture mirrored and shifted by its draw; the reads blend with
// smoothstep(0.25, 0.75) of the position in the cell. `normal` decodes 0..1 normals and turns their x
// and y with the mirror.
V4 no_tile(const Level& l, float u, float v, bool normal) {
    const float iu = std::floor(u), iv = std::floor(v);
    V4 r[4];
    for (int k = 0; k < 4; k++) {
        const V4 h = no_tile_hash(iu + (float)(k & 1), iv + (float)(k >> 1));
        const float sx = sign_of(h[2] - 0.5f), sy = sign_of(h[3] - 0.5f);
        V4 s = bilinear(l, u * sx + h[0], v * sy + h[1], Wrap::REPEAT);
        if (normal) {
            s = 2.0f * s - splat(1.0f);
            s[0] *= sx, s[1] *= sy, s[3] = 0;
        }
        r[k] = s;
    }
    const float bx = shader_reference::smoothstep(0.25f, 0.75f, u - iu), by = shader_reference::smoothstep(0.25f, 0.75f, v - iv);
    return lerp(lerp(r[0], r[1], bx), lerp(r[2], r[3], bx), by);
}

}  // namespace

class Shader_Texture : public shader_library_test::Shader_Library {
protected:
    static qri::Texture_Descriptor bound(qri::Texture* t, bool linear, Wrap wrap) {
        qri::Texture_Descriptor d = sampled(t, linear);
        d.sampler.wrap_s = d.sampler.wrap_t = d.sampler.wrap_r = wrap == Wrap::REPEAT ? 0 : 2;
        return d;
    }

    qri::Texture* level_texture(const std::vector<Level>& levels, Texture_Format format = Texture_Format::RGBA_F32) {
        qri::Texture* t = texture((u32)levels[0].w, (u32)levels[0].h, format, (u32)levels.size());
        for (size_t i = 0; i < levels.size(); i++) upload(t, (u32)i, (u32)levels[i].w, (u32)levels[i].h, levels[i].rgba());
        return t;
    }

    // Runs `body` (reading the vec4 `a` of the grid texel, setting the vec4 `r`) with the module
    // "texture" and the given samplers, over GRID x GRID inputs; the results as RGBA floats.
    std::vector<f32> run(const std::string& body, const std::vector<f32>& inputs, const std::vector<Bind>& binds) {
        return evaluate_bound({"texture"}, body, inputs, nullptr, binds);
    }
};

// Texel-space positions on a 1/64 lattice, from 1.5 texels before the first texel to 1.5 after the last
// of a 16-texel side, so that every blend fraction of a filtered read at whole or half texel offsets is
// exact even for a driver that keeps 8 bits of them.
static std::array<f32, 4> lattice_uv(u32 x, u32 y) {
    auto at = [](float t) { return std::round(t * 64.0f) / 64.0f / 16.0f; };
    return {at(-1.5f + 19.0f * (float)x / (GRID - 1)), at(-1.5f + 19.0f * (float)y / (GRID - 1) + 0.11f), 0, 0};
}

TEST_F(Shader_Texture, BlurAndSharpenKeepAConstantAndSpreadOneTexelByTheirKernels) {
    // A 16 x 16 texture, black but for the texel (8, 7), read at every texel centre (so every filtered
    // read lands on a texel centre), and a constant texture read at the same places, edges included.
    const V4 constant{{0.37f, 0.61f, 0.2f, 0.9f}};
    Level bright = filled_level(16, 16, splat(0));
    bright.texels[8 + 16 * 7] = splat(1);
    qri::Texture* b = level_texture({bright});
    qri::Texture* c = level_texture({filled_level(16, 16, constant)});
    auto centres = grid_inputs([](u32 x, u32 y) { return std::array<f32, 4>{((f32)x + 0.5f) / 16, ((f32)y + 0.5f) / 16, 0, 0}; });

    auto gauss = [](int i, int n) { return std::exp(-(float)(i * i) / (2.0f * ((float)n / 4) * ((float)n / 4))); };
    // The Gaussian weight of the sample `step` texels apart that lands on the bright texel from `d`
    // texels away, over the weights of the window −(n/2) .. n/2 − 1. That window is one sample shorter
    // on the positive side, so the spread reaches one step further right (and up) of the bright texel
    // than left (and down).
    auto tap = [&](int d, int n, int step) {
        float total = 0;
        for (int i = -n / 2; i < n / 2; i++) total += gauss(i, n);
        if (d % step) return 0.0f;
        const int i = -d / step;
        return i >= -n / 2 && i < n / 2 ? gauss(i, n) / total : 0.0f;
    };
    auto beta = [](int d) { return d == 0 ? 4.0f / 6 : (std::abs(d) == 1 ? 1.0f / 6 : 0.0f); };  // cubic B-spline at knots
    struct Case {
        const char* what;
        std::string glsl;                        // a float of the sampler TEX
        std::function<float(int, int)> kernel;   // the value at (dx, dy) from the bright texel
        std::function<float(float)> of_constant; // the value on a constant channel
        float tolerance = 1e-6f;  // the agreement seen is up to 6e-8, 3.6e-7 for the cubic cases
    };
    auto same = [](float v) { return v; };
    const float k = 0.5f;
    const std::vector<Case> cases = {
        {"sharpen", "textureSharpen(TEX, a.xy).r",
         [](int dx, int dy) { return dx == 0 && dy == 0 ? 2.0f : (std::abs(dx) <= 1 && std::abs(dy) <= 1 ? -0.125f : 0.0f); }, same},
        {"blur 5", "textureBlur(TEX, a.xy, vec2(1.0 / 16.0), 5).g", [&](int dx, int dy) { return tap(dx, 5, 1) * tap(dy, 5, 1); }, same},
        {"blur 4 two texels apart", "textureBlur(TEX, a.xy, vec2(2.0 / 16.0), 4).b",
         [&](int dx, int dy) { return tap(dx, 4, 2) * tap(dy, 4, 2); }, same},
        {"blur 1 reads the centre", "textureBlur(TEX, a.xy, vec2(1.0 / 16.0), 1).a",
         [](int dx, int dy) { return dx == 0 && dy == 0 ? 1.0f : 0.0f; }, same},
        {"blur 0 reads the centre", "textureBlur(TEX, a.xy, vec2(1.0 / 16.0), 0).r",
         [](int dx, int dy) { return dx == 0 && dy == 0 ? 1.0f : 0.0f; }, same},
        {"horizontal blur 6", "textureBlurH(TEX, a.xy, 1.0 / 16.0, 6).x", [&](int dx, int dy) { return dy == 0 ? tap(dx, 6, 1) : 0.0f; }, same},
        // Shrink: the least of the samples pulled towards the centre by (offset/3)^2, from 1 down;
        // expand the greatest, from 0 up.
        {"horizontal shrink 6", "textureBlurH(TEX, a.xy, 1.0 / 16.0, 6).y",
         [](int dx, int dy) { return dy == 0 && dx == 0 ? 1.0f / 9 : 0.0f; }, [](float v) { return std::min(v, 1.0f); }},
        {"horizontal expand 6", "textureBlurH(TEX, a.xy, 1.0 / 16.0, 6).z",
         [](int dx, int dy) { return dy == 0 && dx >= -2 && dx <= 3 ? 1.0f - (float)(dx * dx) / 9 : 0.0f; }, same},
        {"vertical blur 6", "textureBlurV(TEX, a.xy, 1.0 / 16.0, 6).x", [&](int dx, int dy) { return dx == 0 ? tap(dy, 6, 1) : 0.0f; }, same},
        {"vertical expand 6", "textureBlurV(TEX, a.xy, 1.0 / 16.0, 6).z",
         [](int dx, int dy) { return dx == 0 && dy >= -2 && dy <= 3 ? 1.0f - (float)(dy * dy) / 9 : 0.0f; }, same},
        {"vertical blur 1 reads the centre", "textureBlurV(TEX, a.xy, 1.0 / 16.0, 1).x",
         [](int dx, int dy) { return dx == 0 && dy == 0 ? 1.0f : 0.0f; }, same},
        {"bicubic filtering", "textureBicubicFiltering(TEX, a.xy).r", [&](int dx, int dy) { return beta(dx) * beta(dy); }, same, 2e-6f},
        {"high-quality sharpen", "textureSharpenHQ(TEX, a.xy, 0.5).g",
         [&](int dx, int dy) { return (1 + k) * beta(dx) * beta(dy) - k * tap(dx, 5, 1) * tap(dy, 5, 1); }, same, 3e-6f},
    };
    auto replace = [](std::string s, const std::string& by) {
        for (size_t at; (at = s.find("TEX")) != std::string::npos;) s.replace(at, 3, by);
        return s;
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        auto out = run("    r = vec4(" + replace(t.glsl, "u_bright") + ", " + replace(t.glsl, "u_constant") + ", 0.0, 0.0);", centres,
                       {{"sampler2D(rgba_f32)", "u_bright", bound(b, true, Wrap::CLAMP)},
                        {"sampler2D(rgba_f32)", "u_constant", bound(c, true, Wrap::CLAMP)}});
        ASSERT_EQ(out.size(), centres.size());
        const float tolerance = t.tolerance;
        // The channel the case reads (the one-dimensional blurs read red).
        const char last = t.glsl.back();
        const int channel = std::string("rgba").find(last) != std::string::npos ? (int)std::string("rgba").find(last) : 0;
        const float cv = t.of_constant(constant[channel]);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const usize i = (usize)(x + 16 * y);
                EXPECT_NEAR(out[4 * i], t.kernel(x - 8, y - 7), tolerance) << "bright, texel " << x << ", " << y;
                EXPECT_NEAR(out[4 * i + 1], cv, 2e-6f + tolerance * 0.01f) << "constant, texel " << x << ", " << y;
            }
    }
}

TEST_F(Shader_Texture, FiltersFollowTheSamplerOnANoisyTexture) {
    // A random texture read across and beyond its edges, bound with clamp to edge and with repeat; the
    // positions sit on a 1/64 texel lattice, where the sampler's blend fractions are exact.
    const Level noisy = random_level(16, 16, 1234567u);
    qri::Texture* t = level_texture({noisy});
    auto inputs = grid_inputs(lattice_uv);
    struct Case {
        const char* what;
        std::string glsl;  // a vec4 of u_tex
        std::function<V4(float, float, Wrap)> port;
        float tolerance;
    };
    const float texel = 1.0f / 16;
    const std::vector<Case> filtered = {
        {"sharpen", "textureSharpen(u_tex, a.xy)", [&](float u, float v, Wrap w) { return sharpen(noisy, u, v, w); }, 2e-6f},
        {"blur 4", "textureBlur(u_tex, a.xy, vec2(1.5, 1.0) / 16.0, 4)",
         [&](float u, float v, Wrap w) { return blur(noisy, u, v, 1.5f * texel, texel, 4, w); }, 3e-6f},
        {"blur 7", "textureBlur(u_tex, a.xy, vec2(0.5, 2.0) / 16.0, 7)",
         [&](float u, float v, Wrap w) { return blur(noisy, u, v, 0.5f * texel, 2 * texel, 7, w); }, 3e-6f},
        {"horizontal blur 6", "vec4(textureBlurH(u_tex, a.xy, 1.0 / 16.0, 6), 0.0)",
         [&](float u, float v, Wrap w) {
             auto b = blur_1d(noisy, u, v, texel, 0, 6, w);
             return V4{{b[0], b[1], b[2], 0}};
         },
         1e-6f},
        {"vertical blur 5", "vec4(textureBlurV(u_tex, a.xy, 2.0 / 16.0, 5), 0.0)",
         [&](float u, float v, Wrap w) {
             auto b = blur_1d(noisy, u, v, 0, 2 * texel, 5, w);
             return V4{{b[0], b[1], b[2], 0}};
         },
         1e-6f},
        // These read between texel centres at arbitrary fractions.
        {"bicubic filtering", "textureBicubicFiltering(u_tex, a.xy)",
         [&](float u, float v, Wrap w) { return bspline_filtered(noisy, u, v, w); }, 6e-6f},
        {"high-quality sharpen", "textureSharpenHQ(u_tex, a.xy, 0.6)",
         [&](float u, float v, Wrap w) { return sharpen_hq(noisy, u, v, 0.6f, w); }, 1e-5f},
    };
    // Texel reads, the same however the texture is bound: outside the texture the clamped and unclamped
    // reads read the edge, the octahedral ones the mirrored fold.
    const std::vector<Case> fetched = {
        {"bicubic clamped", "sample_bicubic_clamp(u_tex, a.xy, 0)", [&](float u, float v, Wrap) { return bicubic_clamped(noisy, u, v); }, 1e-6f},
        {"bicubic unclamped", "sample_bicubic_noclamp(u_tex, a.xy, 0)", [&](float u, float v, Wrap) { return bicubic_clamped(noisy, u, v); },
         1e-6f},
        {"bicubic by flag", "sample_bicubic(u_tex, a.xy, false, 0)", [&](float u, float v, Wrap) { return bicubic_clamped(noisy, u, v); }, 1e-6f},
        {"Hermite", "BicubicHermiteTextureSample(u_tex, a.xy, true, 0)", [&](float u, float v, Wrap) { return hermite(noisy, u, v); }, 1.5e-6f},
        {"octahedral bicubic", "sample_octahedral_bicubic(u_tex, a.xy, 0)",
         [&](float u, float v, Wrap) { return bicubic_octahedral(noisy, u, v); }, 1e-6f},
        {"octahedral bilinear", "octahedral_filtering(u_tex, a.xy, 0)", [&](float u, float v, Wrap) { return bilinear_octahedral(noisy, u, v); },
         1e-6f},
    };
    auto check = [&](const Case& c, Wrap wrap) {
        SCOPED_TRACE(std::string(c.what) + (wrap == Wrap::CLAMP ? ", clamp to edge" : ", repeat"));
        auto out = run("    r = " + c.glsl + ";", inputs, {{"sampler2D(rgba_f32)", "u_tex", bound(t, true, wrap)}});
        ASSERT_EQ(out.size(), inputs.size());
        for (usize i = 0; i < GRID * GRID; i++) {
            const V4 want = c.port(inputs[4 * i], inputs[4 * i + 1], wrap);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(out[4 * i + (usize)k], want[k], c.tolerance)
                    << "channel " << k << " at texel position " << inputs[4 * i] * 16 << ", " << inputs[4 * i + 1] * 16;
        }
    };
    for (Wrap wrap : {Wrap::CLAMP, Wrap::REPEAT})
        for (const Case& c : filtered) check(c, wrap);
    for (const Case& c : fetched) check(c, Wrap::CLAMP);
}

TEST_F(Shader_Texture, UnsignedCubicReadOfAnIntegerTexture) {
    // A 32-bit unsigned texture of two levels with values up to 2^20, read through an unsigned sampler.
    std::vector<Level> levels = {filled_level(16, 16, splat(0)), filled_level(8, 8, splat(0))};
    std::vector<std::vector<u32>> words(2);
    u32 seed = 99u;
    for (size_t l = 0; l < 2; l++)
        for (V4& texel : levels[l].texels) {
            const u32 w = next_random(seed) & 0xfffffu;
            words[l].push_back(w);
            texel = splat((float)w);
        }
    qri::Texture* t = texture(16, 16, Texture_Format::R_U32, 2);
    for (u32 l = 0; l < 2; l++)
        glTextureSubImage2D(name_of(t), (GLint)l, 0, 0, levels[l].w, levels[l].h, GL_RED_INTEGER, GL_UNSIGNED_INT, words[l].data());
    auto inputs = grid_inputs([](u32 x, u32 y) {
        auto uv = lattice_uv(x, y);
        return std::array<f32, 4>{uv[0] + 0.0037f, uv[1] - 0.0021f, (f32)x, (f32)y};
    });
    auto out = run("    r = vec4(usample_cubic_r(u_words, a.xy, true, 0), usample_cubic_r(u_words, a.xy, false, 0),\n"
                   "             usample_cubic_r(u_words, a.xy, true, 1), float(texelFetch(u_words, ivec2(a.zw), 0).r));",
                   inputs, {{"sampler2D(r_u32)", "u_words", bound(t, false, Wrap::CLAMP)}});
    ASSERT_EQ(out.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const float u = inputs[4 * i], v = inputs[4 * i + 1];
        const float level0 = bicubic_clamped(levels[0], u, v)[0], level1 = bicubic_clamped(levels[1], u, v)[0];
        // Sums of terms up to 2^20 in single precision: a few units of the last place of 2^21.
        EXPECT_NEAR(out[4 * i], level0, 2.0f) << u * 16 << ", " << v * 16;
        EXPECT_NEAR(out[4 * i + 1], level0, 2.0f) << u * 16 << ", " << v * 16;
        EXPECT_NEAR(out[4 * i + 2], level1, 2.0f) << u * 8 << ", " << v * 8;
        EXPECT_EQ(out[4 * i + 3], (float)words[0][(usize)inputs[4 * i + 2] + 16 * (usize)inputs[4 * i + 3]]);
    }
}

TEST_F(Shader_Texture, FrequencyEqualizerWeighsTheDetailOfEachLevel) {
    // Five independent random levels (16 down to 1 texel) and sixteen distinct weights; the equalizer
    // over 1, 3 and 5 levels, and over 9 of a chain of 5, which reads the 5 there are. Planar reads clamp
    // at the edges, octahedral ones fold.
    std::vector<Level> levels;
    for (int l = 0; l < 5; l++) levels.push_back(random_level(16 >> l, 16 >> l, 500u + (u32)l));
    qri::Texture* t = level_texture(levels);
    float columns[16];  // the matrix in GLSL constructor order, column by column
    std::string matrix = "mat4(";
    for (int i = 0; i < 16; i++) {
        columns[i] = 0.25f + 0.125f * (float)((i * 7) % 16);
        matrix += std::to_string(columns[i]) + (i < 15 ? ", " : ")");
    }
    float weights[16];  // weight i is W[i mod 4][i div 4]: column i mod 4, row i div 4
    for (int i = 0; i < 16; i++) weights[i] = columns[4 * (i % 4) + i / 4];
    auto inputs = grid_inputs(lattice_uv);
    for (bool octahedral : {false, true}) {
        SCOPED_TRACE(octahedral ? "octahedral" : "planar");
        const std::string f = octahedral ? "get_octahedral_height_frequencies_filtering_mat" : "get_height_frequencies_filtering_mat";
        auto out = run("    mat4 W = " + matrix + ";\n    r = vec4(" + f + "(u_tex, W, a.xy, 1), " + f + "(u_tex, W, a.xy, 3), " + f +
                           "(u_tex, W, a.xy, 5), " + f + "(u_tex, W, a.xy, 9));",
                       inputs, {{"sampler2D(rgba_f32)", "u_tex", bound(t, true, Wrap::CLAMP)}});
        ASSERT_EQ(out.size(), inputs.size());
        const int counts[4] = {1, 3, 5, 9};
        for (usize i = 0; i < GRID * GRID; i++)
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(out[4 * i + (usize)k], equalized(levels, weights, inputs[4 * i], inputs[4 * i + 1], counts[k], octahedral), 3e-6f)
                    << counts[k] << " levels at " << inputs[4 * i] << ", " << inputs[4 * i + 1];
    }
}

TEST_F(Shader_Texture, NoTileReadsStayInRangeFollowTheCornerDrawsAndBreakThePeriod) {
    const Level noisy = random_level(16, 16, 4242u);
    qri::Texture* t = level_texture({noisy});
    // Normals stored as 0..1, tilted at random.
    Level normals = filled_level(16, 16, splat(0));
    u32 seed = 77u;
    for (V4& n : normals.texels) {
        const float x = random01(seed) - 0.5f, y = random01(seed) - 0.5f, len = std::sqrt(x * x + y * y + 1.0f);
        n = V4{{0.5f + 0.5f * x / len, 0.5f + 0.5f * y / len, 0.5f + 0.5f / len, 1.0f}};
    }
    qri::Texture* nt = level_texture({normals});
    // Positions over several cells on both sides of zero, away from the lattice.
    auto inputs = grid_inputs([](u32 x, u32 y) {
        return std::array<f32, 4>{-2.31f + 0.4013f * (f32)x + 0.0071f * (f32)y, -1.87f + 0.3877f * (f32)y + 0.0093f * (f32)x, 0, 0};
    });
    const std::vector<Bind> binds = {{"sampler2D(rgba_f32)", "u_tex", bound(t, true, Wrap::REPEAT)},
                                     {"sampler2D(rgba_f32)", "u_normals", bound(nt, true, Wrap::REPEAT)}};

    // The corner draws: within [0, 1) and, up to sin's precision on the driver times the hash's large
    // multiplier (7.6e-6 seen), those of the C++ version.
    auto hashes = run("    r = texture_no_tile_hash(floor(a.xy) + vec2(1.0, 0.0));", inputs, binds);
    ASSERT_EQ(hashes.size(), inputs.size());
    for (usize i = 0; i < GRID * GRID; i++) {
        const V4 want = no_tile_hash(std::floor(inputs[4 * i]) + 1, std::floor(inputs[4 * i + 1]));
        for (int k = 0; k < 4; k++) {
            const float g = hashes[4 * i + (usize)k], d = std::fabs(g - want[k]);
            EXPECT_GE(g, 0.0f);
            EXPECT_LT(g, 1.0f);
            EXPECT_LT(std::min(d, 1.0f - d), 1e-4f) << "draw " << k << " of cell " << std::floor(inputs[4 * i]) + 1;
        }
    }

    // r.x: the read; r.y, r.z: the read one period along x and y; r.w: the x of the normal read.
    const std::string body = "    r = vec4(textureNoTile(u_tex, a.xy).g, textureNoTile(u_tex, a.xy + vec2(1.0, 0.0)).g,\n"
                             "             textureNoTile(u_tex, a.xy + vec2(0.0, 1.0)).g, textureNoTileNormal(u_normals, a.xy).x);";
    auto out = run(body, inputs, binds);
    ASSERT_EQ(out.size(), inputs.size());
    EXPECT_EQ(run(body, inputs, binds), out);  // the same inputs give the same result

    float lo = 1, hi = 0;
    for (const V4& texel : noisy.texels) lo = std::min(lo, texel[1]), hi = std::max(hi, texel[1]);
    int repeated = 0, compared = 0;
    for (usize i = 0; i < GRID * GRID; i++) {
        const float u = inputs[4 * i], v = inputs[4 * i + 1];
        // A corner whose mirror draw is within the driver's sin error of 0.5 could flip either way.
        bool ambiguous = false;
        for (int k = 0; k < 4; k++) {
            const V4 h = no_tile_hash(std::floor(u) + (float)(k & 1), std::floor(v) + (float)(k >> 1));
            ambiguous = ambiguous || std::fabs(h[2] - 0.5f) < 2e-3f || std::fabs(h[3] - 0.5f) < 2e-3f;
        }
        // Blends of filtered reads stay within the texture's values.
        EXPECT_GE(out[4 * i], lo - 1e-6f);
        EXPECT_LE(out[4 * i], hi + 1e-6f);
        if (std::fabs(out[4 * i] - out[4 * i + 1]) < 1e-3f || std::fabs(out[4 * i] - out[4 * i + 2]) < 1e-3f) repeated++;
        if (ambiguous) continue;
        compared++;
        // The read positions carry the sin hash's error (8.5e-5 seen in the reads).
        EXPECT_NEAR(out[4 * i], no_tile(noisy, u, v, false)[1], 5e-4f) << u << ", " << v;
        EXPECT_NEAR(out[4 * i + 3], no_tile(normals, u, v, true)[0], 5e-4f) << u << ", " << v;
    }
    EXPECT_GT(compared, (int)(GRID * GRID) * 3 / 4);
    // A plain repeated read gives the same value a period away; the no-tile read seldom does.
    EXPECT_LT(repeated, (int)(GRID * GRID) / 10);
}
