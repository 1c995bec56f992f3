// The mesh export's readback passes in single precision, from the passes' formulas.
#include "shader_reference_export.h"

#include <algorithm>

namespace shader_reference::export_passes {

namespace {

constexpr float PI = 3.14159265358979323846f;

float clamp01(float v) { return clamp(v, 0.0f, 1.0f); }
vec4 clamp01(vec4 c) { return {clamp01(c.x), clamp01(c.y), clamp01(c.z), clamp01(c.w)}; }
vec4 add(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
vec4 scale(vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
vec4 lerp(vec4 a, vec4 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t), mix(a.w, b.w, t)}; }

// Needs a grid with at least one texel, since an empty one would give the clamp an upper bound
// below its lower one.
const vec4& clamped_texel(const Grid4& g, int x, int y) {
    return g.at(std::clamp(x, 0, g.w - 1), std::clamp(y, 0, g.h - 1));
}

// Linear filtering at uv, texels past the edge clamped to it.
vec4 bilinear_clamped(const Grid4& g, vec2 uv) {
    // Texel centres lie at (i + 0.5) / w, hence the half-texel shift: on a grid 4 wide, uv.x = 0.5
    // gives px = 1.5, halfway between texels 1 and 2.
    const float px = uv.x * (float)g.w - 0.5f, py = uv.y * (float)g.h - 0.5f;
    // Floor, not a plain cast: uv.x = 0 gives px = -0.5, which must become texel -1 with weight
    // 0.5. Truncation would give texel 0 with weight -0.5.
    const float fx0 = std::floor(px), fy0 = std::floor(py);
    const float fx = px - fx0, fy = py - fy0;
    const int x = (int)fx0, y = (int)fy0;
    return lerp(lerp(clamped_texel(g, x, y), clamped_texel(g, x + 1, y), fx),
                lerp(clamped_texel(g, x, y + 1), clamped_texel(g, x + 1, y + 1), fx), fy);
}

const vec4& octahedral_texel(const Grid4& g, int x, int y) {
    wrap_octahedral(g.w, g.h, x, y);
    return g.at(x, y);
}

// Same weights as bilinear_clamped, but each of the four corners is folded on its own, so a
// footprint across an edge blends with the mirrored part of that edge.
vec4 octahedral_bilinear(const Grid4& g, vec2 uv) {
    const float px = uv.x * (float)g.w - 0.5f, py = uv.y * (float)g.h - 0.5f;
    const float fx0 = std::floor(px), fy0 = std::floor(py);
    const float fx = px - fx0, fy = py - fy0;
    const int x = (int)fx0, y = (int)fy0;
    return lerp(lerp(octahedral_texel(g, x, y), octahedral_texel(g, x + 1, y), fx),
                lerp(octahedral_texel(g, x, y + 1), octahedral_texel(g, x + 1, y + 1), fx), fy);
}

// The direction of a latitude-longitude point (φ = 2πu, θ = πv) on the octahedral map.
vec2 octahedral_of(vec2 uv) {
    const float phi = 2.0f * PI * uv.x, theta = PI * uv.y;
    vec3 d{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
    const float l1 = std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z);
    d = d * (1.0f / l1);
    // Folds the lower half outwards over the diagonals: (0.25, 0.25, -0.5) becomes (0.75, 0.75).
    // Both new values are computed before either is stored, because each needs the other's old
    // one.
    if (d.z <= 0.0f) {
        const float sx = d.x >= 0.0f ? 1.0f : -1.0f, sy = d.y >= 0.0f ? 1.0f : -1.0f;
        const float nx = (1.0f - std::fabs(d.y)) * sx, ny = (1.0f - std::fabs(d.x)) * sy;
        d.x = nx;
        d.y = ny;
    }
    return {d.x * 0.5f + 0.5f, d.y * 0.5f + 0.5f};
}

// Shared body of both first passes; read decides how a uv is turned into a sample. An empty colour
// grid leaves the colour output empty, and the planet case leaves the normal at zero for
// capture_planet_normal to derive.
template <class Read>
void capture_mesh(const Grid4& heightmap, const Grid4& color, int w, int h, bool planet, Read read, Grid4& out,
                  Grid4& out_color) {
    out = Grid4(w, h);
    const bool has_color = !color.v.empty();
    out_color = has_color ? Grid4(w, h) : Grid4();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            vec3 n{0, 0, 0};
            if (!planet) {
                // Takes texel (x, y) of the heightmap for output texel (x, y) without rescaling,
                // whereas the height below goes through uv. The two line up when the output has
                // the heightmap's size.
                auto H = [&](int i, int j) { return clamp01(clamped_texel(heightmap, x + i, y + j).x); };
                float dx = (0.5f * H(1, 0) + 0.25f * H(1, -1) + 0.25f * H(1, 1)) -
                           (0.5f * H(-1, 0) + 0.25f * H(-1, -1) + 0.25f * H(-1, 1));
                float dy = (0.5f * H(0, 1) + 0.25f * H(-1, 1) + 0.25f * H(1, 1)) -
                           (0.5f * H(0, -1) + 0.25f * H(-1, -1) + 0.25f * H(1, -1));
                dx *= (float)heightmap.w;
                dy *= (float)heightmap.w;
                // The differences span two texels, hence the 2 in z. On a map 100 wide, a rise of
                // 0.01 per texel gives dx = 0.02 * 100 = 2 and so a normal tilted by 45 degrees.
                n = normalize(vec3{-dx, -dy, 2.0f});
            }
            float height = 0;
            vec4 c{};
            for (int ox = -2; ox <= 2; ++ox) {
                for (int oy = -2; oy <= 2; ++oy) {
                    // The 25 samples sit at sixths of a texel, from -1/3 to +1/3 around the
                    // centre, so they stay inside the output texel.
                    const vec2 uv{((float)x + 0.5f + (float)ox / 6.0f) / (float)w,
                                  ((float)y + 0.5f + (float)oy / 6.0f) / (float)h};
                    // Clamped per sample, before the mean, so that one out-of-range sample cannot
                    // outweigh the others.
                    height += clamp01(read(heightmap, uv).x);
                    if (has_color) c = add(c, clamp01(read(color, uv)));
                }
            }
            out.at(x, y) = {n.x, n.y, n.z, height / 25.0f};
            if (has_color) out_color.at(x, y) = scale(c, 1.0f / 25.0f);
        }
    }
}

}  // namespace

// On a 4 x 4 grid (-1, 1) becomes (0, 2). The row test sees the row already mirrored by the column
// test: the corner (-1, -1) turns into (0, 4) and then into (3, 3), the opposite corner.
void wrap_octahedral(int w, int h, int& x, int& y) {
    if (x < 0 || x > w - 1) {
        x = std::clamp(x, 0, w - 1);
        y = h - 1 - y;
    }
    if (y < 0 || y > h - 1) {
        y = std::clamp(y, 0, h - 1);
        x = w - 1 - x;
    }
}

void capture_mesh_heightmap(const Grid4& heightmap, const Grid4& color, int w, int h, Grid4& out, Grid4& out_color) {
    capture_mesh(heightmap, color, w, h, false, [](const Grid4& g, vec2 uv) { return bilinear_clamped(g, uv); }, out,
                 out_color);
}

void capture_mesh_planet(const Grid4& heightmap, const Grid4& color, int w, int h, Grid4& out, Grid4& out_color) {
    capture_mesh(heightmap, color, w, h, true,
                 [](const Grid4& g, vec2 uv) { return octahedral_bilinear(g, octahedral_of(uv)); }, out, out_color);
}

Grid4 capture_planet_normal(const Grid4& heights, float displacement) {
    const int w = heights.w, h = heights.h;
    Grid4 out(w, h);
    // Longitude wraps and latitude clamps. Adding w before the second remainder keeps the index
    // positive: x = -1 gives w - 1.
    auto g = [&](int x, int y) { return heights.at(((x % w) + w) % w, std::clamp(y, 0, h - 1)).w; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = ((float)x + 0.5f) / (float)w, v = ((float)y + 0.5f) / (float)h;
            const float c = g(x, y);
            const float dhdu = 0.5f * (g(x + 1, y) - g(x - 1, y)) * (float)w * displacement;
            const float dhdv = 0.5f * (g(x, y + 1) - g(x, y - 1)) * (float)h * displacement;
            const vec3 b{dhdu, dhdv, 1.0f + c * displacement};
            const float su = std::sin(2 * PI * u), cu = std::cos(2 * PI * u);
            const float sv = std::sin(2 * PI * v), k = 1.0f - std::cos(2 * PI * v);
            // With these columns n is the cross product of the surface's tangents along v and u,
            // less a common factor. Without displacement it points straight out: u = 0, v = 0.25
            // gives (1, 0, 1) before normalizing. Texel centres keep v off 0 and 1, where k and sv
            // both vanish and no direction would be left.
            const vec3 cx{su, -cu * sv, PI * k * cu}, cy{-cu, -su * sv, PI * k * su}, cz{0.0f, k, PI * sv};
            const vec3 n = normalize(vec3{dot(cx, b), dot(cy, b), dot(cz, b)});
            out.at(x, y) = {n.x, n.y, n.z, c};
        }
    }
    return out;
}

// Writes into the outputs without sizing them, so the caller must pass grids that already match
// the heights.
void capture_planet_resample(const Grid4& heights, const Grid4& color, bool has_color, float radius,
                             float displacement, bool srgb, Grid4& out, Grid4& out_color) {
    const int w = heights.w, h = heights.h;
    for (int y = 1; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Column 0 averages with the last column, which closes the seam in longitude.
            const int left = (x - 1 + w) % w;
            const int xs[4] = {left, x, left, x}, ys[4] = {y - 1, y - 1, y, y};
            vec4 h4{}, c4{};
            for (int i = 0; i < 4; ++i) {
                h4 = add(h4, heights.at(xs[i], ys[i]));
                if (has_color) c4 = add(c4, color.at(xs[i], ys[i]));
            }
            h4 = scale(h4, 0.25f);
            const vec3 n = normalize(vec3{h4.x, h4.y, h4.z});
            // The fourth channel turns from a height into a distance from the centre: radius 10,
            // displacement 0.1 and mean height 0.5 give 10.5.
            out.at(x, y) = {n.x, n.y, n.z, radius * (1.0f + h4.w * displacement)};
            if (has_color) {
                c4 = scale(c4, 0.25f);
                // The gamma curve comes after the mean, so the four colours are averaged as given;
                // the fourth channel keeps its plain mean.
                if (srgb) {
                    c4.x = std::pow(c4.x, 1.0f / 2.2f);
                    c4.y = std::pow(c4.y, 1.0f / 2.2f);
                    c4.z = std::pow(c4.z, 1.0f / 2.2f);
                }
                out_color.at(x, y) = c4;
            }
        }
    }
}

}  // namespace shader_reference::export_passes
