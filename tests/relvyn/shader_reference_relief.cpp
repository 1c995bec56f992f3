// Single-precision C++ versions of the relief masks' techniques (see shader_reference_relief.h).
#include "shader_reference_relief.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

namespace {

constexpr float HALF_PI = 1.5707963267948966f;

// The first index of each height is the column and the second the row, both from low to high; the
// centre isn't needed. s is the number of texels per unit of length, and equal heights give (0, 0,
// 1).
vec3 normal_of(float h00, float h01, float h02, float h10, float h12, float h20, float h21, float h22, float s) {
    const float dX = ((0.5f * h21 + 0.25f * h20 + 0.25f * h22) - (0.5f * h01 + 0.25f * h00 + 0.25f * h02)) * s;
    const float dY = ((0.5f * h12 + 0.25f * h02 + 0.25f * h22) - (0.5f * h10 + 0.25f * h00 + 0.25f * h20)) * s;
    return normalize(vec3{-dX, -dY, 2.0f});
}

float range_step(float a, vec2 range) {
    if (range.y == range.x) return a <= range.x ? 1.0f : 0.0f;
    return 1.0f - (a - range.x) / (range.y - range.x);
}

// Integer division truncates towards zero, so a negative a leaves a negative remainder: for a = -1
// and n = 8, r is -1 and becomes 7. n must be positive.
int floor_mod(int a, int n) {
    const int r = a - n * (a / n);
    return r < 0 ? r + n : r;
}

// The four weights add up to 1 for any t, so a constant field is returned unchanged.
vec4 catmull_rom_weights(float t) {
    const float t2 = t * t, t3 = t2 * t;
    return {-0.5f * t + t2 - 0.5f * t3, 1.0f - 2.5f * t2 + 1.5f * t3, 0.5f * t + 2.0f * t2 - 1.5f * t3,
            -0.5f * t2 + 0.5f * t3};
}
float component(const vec4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

// The border rule is left to fetch: for uv in 0..1 the indices run from -2 to size + 1, and fetch
// has to accept them all.
template <class Fetch>
float bicubic(int size_x, int size_y, vec2 uv, Fetch fetch) {
    const float px = uv.x * (float)size_x - 0.5f, py = uv.y * (float)size_y - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    const vec4 wx = catmull_rom_weights(px - sx), wy = catmull_rom_weights(py - sy);
    const int bx = (int)sx - 1, by = (int)sy - 1;
    float result = 0;
    for (int j = 0; j < 4; j++) {
        float row = 0;
        for (int i = 0; i < 4; i++) row += component(wx, i) * fetch(bx + i, by + j);
        result += component(wy, j) * row;
    }
    return result;
}

// The tangent frame of the planet module: b = normalize(p x z), t = p x b, b from p x x at the poles.
struct Frame {
    vec3 p, b, t;
};
Frame planet_frame(vec2 uv) {
    Frame f;
    f.p = octahedral_to_world(uv, 1.0f);
    vec3 c = cross(f.p, {0, 0, 1});
    // Near a pole the cross product with z shrinks to nothing and could not be normalized.
    if (dot(c, c) < 1e-12f) c = cross(f.p, {1, 0, 0});
    f.b = normalize(c);
    // p and b are perpendicular unit vectors, so t has unit length without normalizing.
    f.t = cross(f.p, f.b);
    return f;
}

float planet_sample(const Grid& l, vec3 q) { return octahedral_filtering(l, world_to_octahedral(q)); }

vec3 planet_normal(const Grid& l, vec2 uv, float H) {
    const Frame f = planet_frame(uv);
    const float k = 2.5f / (float)l.w;
    const vec3 right = f.b * k, top = f.t * k;
    float h[3][3];
    // i steps along b and j along t. The centre is skipped and left unset; none of the sums below
    // reads it.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (i != 1 || j != 1) h[i][j] = planet_sample(l, f.p + right * (float)(i - 1) + top * (float)(j - 1));
    // Each side is a point on the unit sphere pushed outwards by the weighted height of its three
    // samples times H.
    const vec3 L = normalize(f.p - right) * (1.0f + (0.25f * h[0][0] + 0.5f * h[0][1] + 0.25f * h[0][2]) * H);
    const vec3 R = normalize(f.p + right) * (1.0f + (0.25f * h[2][0] + 0.5f * h[2][1] + 0.25f * h[2][2]) * H);
    const vec3 D = normalize(f.p - top) * (1.0f + (0.25f * h[0][0] + 0.5f * h[1][0] + 0.25f * h[2][0]) * H);
    const vec3 U = normalize(f.p + top) * (1.0f + (0.25f * h[0][2] + 0.5f * h[1][2] + 0.25f * h[2][2]) * H);
    // b x t equals p, so this order makes the normal of a level planet point outwards; swapping
    // the operands would turn it inwards.
    return normalize(cross(R - L, U - D));
}

struct Cross_Normals {
    Frame f;
    vec3 up, down, right, left;
};
// Each of the four normals is built in the frame of its own point but expressed in world axes, so
// they can be compared with one another and projected on the centre's b and t.
Cross_Normals planet_cross(const Grid& l, vec2 uv, float H) {
    Cross_Normals c;
    c.f = planet_frame(uv);
    const float k = 2.5f / (float)l.w;
    const vec3 right = c.f.b * k, top = c.f.t * k;
    c.up = planet_normal(l, world_to_octahedral(c.f.p + top), H);
    c.down = planet_normal(l, world_to_octahedral(c.f.p - top), H);
    c.right = planet_normal(l, world_to_octahedral(c.f.p + right), H);
    c.left = planet_normal(l, world_to_octahedral(c.f.p - right), H);
    return c;
}

// Applied to filtered values before the levels are averaged. Curvature is centred on 0 so that
// contrast scales it about the flat value; relief_main adds the 0.5 back.
float g_of(Relief_Measure m, float x) {
    switch (m) {
    case Relief_Measure::Curvature: return x - 0.5f;
    // fmax keeps pow from a negative base, which both the planet occlusion and the overshoot of
    // the bicubic filter can produce. An input of 0.125 comes out near 0.5.
    case Relief_Measure::Occlusion: return std::pow(std::fmax(0.0f, x), 0.33f);
    default: return x;
    }
}

}  // namespace

// ---- terrain ----

vec3 relief_terrain_normal(const Grid& l, int x, int y) {
    // Border texels read one texel outside the grid, and curvature and cavity, which take the
    // normals of neighbours, read two outside.
    auto h = [&](int i, int j) { return l.at(x + i - 1, y + j - 1); };
    return normal_of(h(0, 0), h(0, 1), h(0, 2), h(1, 0), h(1, 2), h(2, 0), h(2, 1), h(2, 2), (float)l.w);
}

float relief_terrain_curvature(const Grid& l, int x, int y) {
    const vec3 nU = relief_terrain_normal(l, x, y + 1), nD = relief_terrain_normal(l, x, y - 1);
    const vec3 nR = relief_terrain_normal(l, x + 1, y), nL = relief_terrain_normal(l, x - 1, y);
    // Compares the tilt of opposite normals in radians. On a ridge they lean apart and the result
    // rises above 0.5, in a valley it falls below, and flat ground gives 0.5.
    return 0.5f + (std::atan2(nU.y, nU.z) - std::atan2(nD.y, nD.z)) + (std::atan2(nR.x, nR.z) - std::atan2(nL.x, nL.z));
}

float relief_terrain_cavity(const Grid& l, int x, int y) {
    const vec3 nU = relief_terrain_normal(l, x, y + 1), nD = relief_terrain_normal(l, x, y - 1);
    const vec3 nR = relief_terrain_normal(l, x + 1, y), nL = relief_terrain_normal(l, x - 1, y);
    // Flat ground gives 0.5 * 0.5 = 0.25, the value relief_main centres on. A ridge with nR.x =
    // 0.5 and nL.x = -0.5 gives 1 * 0.5 = 0.5.
    return ((nR.x - nL.x + 1.0f) * 0.5f) * ((nU.y - nD.y + 1.0f) * 0.5f);
}

float relief_terrain_occlusion(const Grid& l, int x, int y) {
    const float s = (float)l.w;
    const vec3 n = relief_terrain_normal(l, x, y);
    // Heights are scaled to texel units to match the offsets i and j in the direction below.
    const float hc = l.at(x, y) * s;
    float occ = 0;
    for (int j = -4; j <= 4; j++)
        for (int i = -4; i <= 4; i++) {
            if (i == 0 && j == 0) continue;
            const vec3 d = normalize(vec3{(float)i, (float)j, l.at(x + i, y + j) * s - hc});
            // A neighbour on or below the tangent plane adds 0, and one straight along the normal
            // would add 1. The sum therefore grows with enclosure and is 0 on flat ground, the
            // opposite sense to the planet version.
            occ += 1.0f - std::acos(std::fmax(0.0f, dot(n, d))) / HALF_PI;
        }
    return occ / 81.0f;
}

float relief_slope(const Grid& l, int x, int y, const Direction_Uniforms& u) {
    const vec3 n = relief_terrain_normal(l, x, y);
    vec3 r{std::sin(u.azimuth) * std::cos(u.elevation), std::cos(u.azimuth) * std::cos(u.elevation), std::sin(u.elevation)};
    // The added term leaves r a little shorter than 1, so a normal pointing exactly along it
    // measures about 0.014 radians rather than 0.
    r = r * (1.0f / (length(r) + 0.0001f));
    return range_step(std::acos(clamp(dot(n, r), -1.0f, 1.0f)), u.angle_range);
}

float relief_orientation(const Grid& l, int x, int y, const Direction_Uniforms& u) {
    const vec3 n = relief_terrain_normal(l, x, y);
    float dx = n.x, dy = n.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Level ground has no heading; dx and dy stay 0 and the angle becomes 90 degrees.
    if (len > 0) dx /= len, dy /= len;
    const float a = std::acos(clamp(dx * std::sin(u.azimuth) + dy * std::cos(u.azimuth), -1.0f, 1.0f));
    // The shift makes angle_range relative to 90 degrees: with -0.5 to 0.5, level ground gives 0.5
    // and slopes facing the azimuth give more.
    return range_step(a, {u.angle_range.x + HALF_PI, u.angle_range.y + HALF_PI});
}

// ---- planet ----

float octahedral_texel(const Grid& l, int x, int y) {
    const int sx = l.w, sy = l.h;
    // Tile numbers, 1 being the map itself. Both are taken before x and y change, since the first
    // fold below alters y and the second alters x.
    int gx = (x + sx) / sx, gy = (y + sy) / sy;
    if (x < -sx) gx = 0;
    if (y < -sy) gy = 0;
    if (gx != 1) {
        // Leaving through a side re-enters through the same side with the other coordinate
        // mirrored: on an 8 x 8 map (-1, 2) reads (0, 5).
        y = sy - 1 - y;
        x = sx - 1 - floor_mod(x + sx, sx);
    }
    if (gy != 1) {
        // Works on the x already folded above, so a corner passes through both folds: on an 8 x 8
        // map (-1, -1) reads the opposite corner (7, 7).
        x = sx - 1 - x;
        y = sy - 1 - floor_mod(y + sy, sy);
    }
    return l.at(x, y);
}

float octahedral_filtering(const Grid& l, vec2 uv) {
    const float px = uv.x * (float)l.w - 0.5f, py = uv.y * (float)l.h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    const float fx = px - sx, fy = py - sy;
    const int x = (int)sx, y = (int)sy;
    // Each of the four texels is folded on its own, so the filter stays continuous across the
    // map's edges.
    const float a = octahedral_texel(l, x, y), b = octahedral_texel(l, x + 1, y);
    const float d = octahedral_texel(l, x, y + 1), e = octahedral_texel(l, x + 1, y + 1);
    return mix(mix(a, b, fx), mix(d, e, fx), fy);
}

float sample_octahedral_bicubic(const Grid& l, vec2 uv) {
    return bicubic(l.w, l.h, uv, [&](int x, int y) { return octahedral_texel(l, x, y); });
}

float sample_bicubic_clamp(const Grid& l, vec2 uv) {
    return bicubic(l.w, l.h, uv, [&](int x, int y) { return l.at(x, y); });
}

float relief_planet_curvature(const Grid& l, vec2 uv) {
    const Cross_Normals c = planet_cross(l, uv, 0.0625f);
    const vec3 b = c.f.b, t = c.f.t;
    // Removing the part along b leaves the tilt towards t alone, and the other way round for the
    // right and left normals.
    const vec3 pU = c.up - b * dot(c.up, b), pD = c.down - b * dot(c.down, b);
    const vec3 pR = c.right - t * dot(c.right, t), pL = c.left - t * dot(c.left, t);
    // Signed angles between opposite normals; atan2 needs no unit vectors here, as both arguments
    // scale alike. On a ridge the first angle is positive about b and the second negative about t,
    // hence the minus sign.
    return 0.5f + std::atan2(dot(cross(pU, pD), b), dot(pU, pD)) - std::atan2(dot(cross(pR, pL), t), dot(pR, pL));
}

float relief_planet_cavity(const Grid& l, vec2 uv) {
    const Cross_Normals c = planet_cross(l, uv, 0.25f);
    // The terrain's cavity formula with the normals measured along b and t instead of x and y.
    return ((dot(c.right, c.f.b) - dot(c.left, c.f.b) + 1.0f) * 0.5f) *
           ((dot(c.up, c.f.t) - dot(c.down, c.f.t) + 1.0f) * 0.5f);
}

float relief_planet_occlusion(const Grid& l, vec2 uv) {
    const float H = 0.25f;
    const Frame f = planet_frame(uv);
    const float k = 6.0f / (float)l.w;
    const vec3 right = f.b * k, top = f.t * k;
    const vec3 n = planet_normal(l, uv, H);
    // The centre is raised by its own height before directions are taken to the equally raised
    // neighbours.
    const vec3 c = f.p * (1.0f + octahedral_filtering(l, uv) * H);
    float occ = 0;
    for (int y = -4; y <= 4; y++)
        for (int x = -4; x <= 4; x++) {
            if (x == 0 && y == 0) continue;
            const vec3 q = f.p + right * (float)x + top * (float)y;
            const vec3 Q = normalize(q) * (1.0f + planet_sample(l, q) * H);
            occ += 1.0f - std::acos(std::fmax(0.0f, dot(n, normalize(Q - c)))) / HALF_PI;
        }
    // Starts from 1 for open ground, where the neighbours of a sphere lie below the tangent plane.
    // A sum of 2.7 gives 0.5, and above 5.4 the result turns negative.
    return 1.0f - 15.0f * occ / 81.0f;
}

float relief_pre(Relief_Measure measure, bool planet, const Grid_Pyramid& input, int m, int x, int y, int size,
                 const Direction_Uniforms& direction) {
    // Steps m beyond the input pyramid read its last level, while the output size goes on halving,
    // so uv links the two resolutions.
    const int level = std::min(m, (int)input.size() - 1);
    const Grid& l = input[(size_t)level];
    const int out = std::max(size >> m, 1);
    const vec2 uv{((float)x + 0.5f) / (float)out, ((float)y + 0.5f) / (float)out};
    if (planet) {
        switch (measure) {
        case Relief_Measure::Curvature: return relief_planet_curvature(l, uv);
        case Relief_Measure::Cavity: return relief_planet_cavity(l, uv);
        // On a planet the measures other than Curvature and Cavity take this branch, and direction
        // is not used.
        default: return relief_planet_occlusion(l, uv);
        }
    }
    const int tx = std::clamp((int)std::floor(uv.x * (float)l.w), 0, l.w - 1);
    const int ty = std::clamp((int)std::floor(uv.y * (float)l.h), 0, l.h - 1);
    switch (measure) {
    case Relief_Measure::Curvature: return relief_terrain_curvature(l, tx, ty);
    case Relief_Measure::Cavity: return relief_terrain_cavity(l, tx, ty);
    case Relief_Measure::Occlusion: return relief_terrain_occlusion(l, tx, ty);
    case Relief_Measure::Slope: return relief_slope(l, tx, ty, direction);
    case Relief_Measure::Orientation: return relief_orientation(l, tx, ty, direction);
    }
    return 0;
}

// ---- Main ----

float band_weight(float centre, float width, int level) {
    // The weight is full at the centre and gone width levels away from it; width must be above 0.
    const float t = clamp(std::fabs(centre - (float)level) / width, 0.0f, 1.0f);
    return 1.0f - smooth(t);
}

float band_mix(Relief_Measure measure, bool planet, const Grid_Pyramid& levels, vec2 uv, const Band_Uniforms& u) {
    auto sample = [&](int m) {
        const Grid& l = levels[(size_t)m];
        return g_of(measure, planet ? sample_octahedral_bicubic(l, uv) : sample_bicubic_clamp(l, uv));
    };
    // A fine setting above coarse counts as 0, the finest level.
    const float centre = std::fmax(0.0f, u.coarse - u.fine);
    float total = 0, acc = 0;
    for (int i = 0; i < u.max_mip_level; i++) {
        const int m = u.max_mip_level - 1 - i;
        const float w = band_weight(centre, u.width, m);
        // Skipping here also saves the 16 texel reads of a level that would add nothing.
        if (w <= 0) continue;
        total += w;
        acc += w * sample(m);
    }
    if (total > 0) return acc / total;
    // A narrow band can fall between two levels: centre 2.5 with width 0.4 reaches neither 2 nor
    // 3. The nearest level, here 3, is then read on its own.
    return sample(std::clamp((int)std::floor(centre + 0.5f), 0, std::max(u.max_mip_level - 1, 0)));
}

float relief_main(Relief_Measure measure, bool planet, const Grid_Pyramid& levels, vec2 uv, const Band_Uniforms& u,
                  float background, Curve_Rows curves) {
    float v = band_mix(measure, planet, levels, uv, u);
    const float k = u.contrast;
    switch (measure) {
    case Relief_Measure::Curvature: v = v * k + 0.5f; break;
    // Moves the flat value 0.25 to 0.5 before contrast spreads the rest around it.
    case Relief_Measure::Cavity: v = (v - 0.25f) * 3.0f * k + 0.5f; break;
    case Relief_Measure::Occlusion:
        // The pivots differ because the two occlusions run in opposite directions: open planet
        // ground lies near 1, open terrain near 0.
        v = planet ? (v - 0.95f) * k + 0.95f : (v - 0.25f) * 2.0f * k + 0.25f;
        break;
    default: v = (v - 0.6f) * k + 0.6f; break;
    }
    // A null curve table or a negative ID leaves the value as it is.
    if (curves && u.curve_ID_0 >= 0) v = get_curve_at(v, curves[u.curve_ID_0]);
    return combine_masks(u.combining.operation, u.combining.smoothness, u.combining.intensity, background, v);
}

}  // namespace shader_reference
