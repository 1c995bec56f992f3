/*
 * Computes on the CPU, step by step, how thermal erosion, sediment, snow, water and fluvial
 * erosion change a height map over a chain of levels. The steps share one state of named images: a
 * pre step clears it, the middle steps work on one level, and a post step blends the result with
 * the input at level 0 and writes the masks. Layer steps read the image ending in _1 and write the
 * one ending in _2 without swapping them, so the caller must make the written image the next
 * step's source. Levels go from coarse to fine, each starting from the interpolated result of the
 * coarser one. Fluvial erosion instead keeps fixed-point counters that it updates in place.
 */
#include "shader_reference_filters.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace shader_reference::filters {

namespace {

constexpr float HPI = 1.5707963267948966f;
// Length of a diagonal step in texels, to three decimals; a more exact root would change the
// slopes and flows computed from it.
constexpr float DIAGONAL = 1.414f;
// Top, left, right, bottom, then top-left, top-right, bottom-left, bottom-right, with top at y +
// 1. Within each group of four, entry k is opposite entry 3 - k, and inflow_sum relies on that to
// pick a neighbour's channel.
const int NEIGHBOURS[8][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// Smooth step for either order of the edges.
float smoothstep_any(float e0, float e1, float x) { return smooth(clamp((x - e0) / (e1 - e0), 0.0f, 1.0f)); }

float sum4(const float o[4]) { return o[0] + o[1] + o[2] + o[3]; }

Image& level_of(State& s, const std::string& name, int level) { return s.at(name)[(size_t)level]; }

// Catmull-Rom weights of t for the texels start - 1 .. start + 2.
void catmull_rom(float t, float w[4]) {
    // The weights sum to 1, and t = 0 gives (0, 1, 0, 0), the texel itself. At t = 0.5 they are
    // (-0.0625, 0.5625, 0.5625, -0.0625); the negative ends let a read overshoot the texels around
    // it.
    const float t2 = t * t, t3 = t2 * t;
    w[0] = -0.5f * t + t2 - 0.5f * t3;
    w[1] = 1.0f - 2.5f * t2 + 1.5f * t3;
    w[2] = 0.5f * t + 2.0f * t2 - 1.5f * t3;
    w[3] = -0.5f * t2 + 0.5f * t3;
}

}  // namespace

// Each level halves the one before and stops at one texel: size 4 with 4 levels gives 4, 2, 1, 1.
// All texels start at zero.
Chain make_chain(int size, int levels, int channels) {
    Chain c;
    for (int l = 0; l < levels; ++l) {
        const int s = std::max(1, size >> l);
        c.push_back(Image{s, s, channels, std::vector<float>((size_t)(s * s * channels), 0.0f)});
    }
    return c;
}

float fetch(const Chain& t, int x, int y, int level, int k) { return t[(size_t)level].get(x, y, k); }

float lod(const Chain& t, float u, float v, int level, int k) {
    // A level past the end of the chain reads the coarsest image instead of failing.
    const Image& L = t[(size_t)std::clamp(level, 0, (int)t.size() - 1)];
    const float px = u * (float)L.w - 0.5f, py = v * (float)L.h - 0.5f;
    const float fx = std::floor(px), fy = std::floor(py);
    const int x = (int)fx, y = (int)fy;
    const float ax = px - fx, ay = py - fy;
    auto at = [&](int i, int j) { return L.get(std::clamp(i, 0, L.w - 1), std::clamp(j, 0, L.h - 1), k); };
    return mix(mix(at(x, y), at(x + 1, y), ax), mix(at(x, y + 1), at(x + 1, y + 1), ax), ay);
}

// Rounds to the nearest of 65536 steps, as a 16-bit normalized texture stores it: 0.5 becomes
// 32768 / 65535, slightly more than 0.5.
float unorm16(float v) { return std::round(clamp(v, 0.0f, 1.0f) * 65535.0f) / 65535.0f; }

// ---- the simulation module ----

float input_fetch(const Chain& t, int x, int y, int level, int size, int k) {
    x = std::clamp(x, 0, size - 1);
    y = std::clamp(y, 0, size - 1);
    const int levels = (int)t.size();
    // A level the input lacks is interpolated from its coarsest image at the same relative place:
    // x = 1 of 4 becomes u = 0.375.
    if (level >= levels) return lod(t, ((float)x + 0.5f) / (float)size, ((float)y + 0.5f) / (float)size, levels - 1, k);
    const Image& L = t[(size_t)level];
    return L.get(std::clamp(x, 0, L.w - 1), std::clamp(y, 0, L.h - 1), k);
}

float fetch_clamped(const Chain& t, int x, int y, int level, int size, int k) {
    return fetch(t, std::clamp(x, 0, size - 1), std::clamp(y, 0, size - 1), level, k);
}

// The level must exist, as it is not clamped here. Results can fall below zero next to a sharp
// edge even when no texel is negative, so callers that need a non-negative layer clamp afterwards.
float bicubic_clamp(const Chain& t, float u, float v, int level, int k) {
    const Image& L = t[(size_t)level];
    const float px = u * (float)L.w - 0.5f, py = v * (float)L.h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    float wx[4], wy[4];
    catmull_rom(px - sx, wx);
    catmull_rom(py - sy, wy);
    // First of the four texels per axis: px = 1.5 gives sx = 1, so texels 0 to 3 are read with t =
    // 0.5.
    const int bx = (int)sx - 1, by = (int)sy - 1;
    float result = 0;
    for (int j = 0; j < 4; ++j) {
        float row = 0;
        for (int i = 0; i < 4; ++i)
            row += wx[i] * L.get(std::clamp(bx + i, 0, L.w - 1), std::clamp(by + j, 0, L.h - 1), k);
        result += wy[j] * row;
    }
    return result;
}

// Starting value of a level, from the next coarser one. With max_mip_level 4, level 3 has no
// coarser result and starts at zero, while level 2 reads level 3.
float carry(const Chain& t, float u, float v, int level, int max_mip_level, int k) {
    if (level >= std::max(max_mip_level - 1, 0)) return 0.0f;
    return bicubic_clamp(t, u, v, level + 1, k);
}

// Scales the outflows in place so that their sum is the smaller of the largest one and the amount,
// with their proportions kept. {3, 1, 0, 0} with amount 2 has total 4 and cap 2, so it becomes
// {1.5, 0.5, 0, 0}. A negative amount or a zero total yields all zeros.
void share(float out[], int n, float amount) {
    float largest = 0, total = 0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, out[i]), total += out[i];
    const float cap = std::min(largest, std::max(0.0f, amount));
    const float f = std::max(total > 0 ? cap / total : 0.0f, 0.0f);
    for (int i = 0; i < n; ++i) out[i] *= f;
}

// Outside the level there is no flow. Clamping the position instead would count an edge texel's
// own outflow as its inflow.
float neighbour_flow(const Chain& flow, int x, int y, int level, int size, int k) {
    if (x < 0 || y < 0 || x >= size || y >= size) return 0.0f;
    return fetch(flow, x, y, level, k);
}

float inflow_sum(const Chain& flow, const Chain* corner, int x, int y, int level, int size) {
    // Each neighbour's outflow towards the texel: top's bottom, left's right, right's left, bottom's top.
    float in = neighbour_flow(flow, x, y + 1, level, size, 3) + neighbour_flow(flow, x - 1, y, level, size, 2) +
               neighbour_flow(flow, x + 1, y, level, size, 1) + neighbour_flow(flow, x, y - 1, level, size, 0);
    // The corner channels follow the same rule of opposites: the top-left neighbour sends here
    // through its channel 3, bottom-right.
    if (corner) {
        in += neighbour_flow(*corner, x - 1, y + 1, level, size, 3) + neighbour_flow(*corner, x + 1, y + 1, level, size, 2) +
              neighbour_flow(*corner, x - 1, y - 1, level, size, 1) + neighbour_flow(*corner, x + 1, y - 1, level, size, 0);
    }
    return in;
}

// Sums the channels that the neighbours' inflow_sum picks up, so a move between texels keeps the
// total. Flow aimed out of the level is subtracted here but collected by no texel.
float outflow_sum(const Chain& flow, const Chain* corner, int x, int y, int level) {
    float out = 0;
    for (int k = 0; k < 4; ++k) out += fetch(flow, x, y, level, k);
    if (corner)
        for (int k = 0; k < 4; ++k) out += fetch(*corner, x, y, level, k);
    return out;
}

// Share of the emission amount to inject in this step. Dividing by the emission time makes a
// shorter emission stronger per step: percentages 0.1 and 0.25 with time 0.5 give 0.025 / 0.5 =
// 0.05.
float emission(float emission_time, float iteration_progression, float iteration_percentage, float mip_progression,
               float mip_percentage) {
    const float g = iteration_progression * mip_percentage + mip_progression;
    if (!(g <= emission_time)) return 0.0f;
    // The lower bound keeps the division valid for an emission time of 0: the quotient is then 1,
    // and the whole amount goes in at progression 0.
    return iteration_percentage * mip_percentage / clamp(emission_time, mip_percentage * iteration_percentage, 1.0f);
}

// Depends on the iteration and texel alone, so a step can be repeated exactly. The low bit is set
// to keep the seed from being zero, and separate statements fix the order of the two draws.
vec2 jitter(int iteration, int x, int y) {
    uint32_t state = ((uint32_t)(256 + iteration * 9277) + (uint32_t)(x * 26699) + (uint32_t)(y * 2399)) | 1u;
    const float a = Hash_Float01(state);
    const float b = Hash_Float01(state);
    return {a, b};
}

// Normal of the height plus the layer on it. In h the first index is the x offset and the second
// the y offset, each shifted by one.
vec3 normal_with_layer(const Chain& height, const Chain& layer, int x, int y, int level, int size) {
    float h[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            h[a][b] = input_fetch(height, x + a - 1, y + b - 1, level, size) + fetch_clamped(layer, x + a - 1, y + b - 1, level, size);
    // Multiplying by the level's width makes the slope independent of the level: a rise of 1 / 256
    // per texel at width 256 gives dx = 2, which against z = 2 is 45 degrees.
    const float s = (float)size;
    const float dx = ((0.5f * h[2][1] + 0.25f * h[2][0] + 0.25f * h[2][2]) - (0.5f * h[0][1] + 0.25f * h[0][0] + 0.25f * h[0][2])) * s;
    const float dy = ((0.5f * h[1][2] + 0.25f * h[0][2] + 0.25f * h[2][2]) - (0.5f * h[1][0] + 0.25f * h[0][0] + 0.25f * h[2][0])) * s;
    return normalize(vec3{-dx, -dy, 2.0f});
}

// Evens out the layer's top: returns the thickness that would bring this texel to the mean surface
// around it, weighted by nearness and by how much of the layer lies there.
float settle(const Chain& height, const Chain& layer, int x, int y, int size, float h, float s) {
    float total = 0, surface = 0;
    for (int j = -5; j <= 5; ++j) {
        for (int i = -5; i <= 5; ++i) {
            const float sq = fetch_clamped(layer, x + i, y + j, 0, size);
            // Falls off with distance: 3 texels away the argument is 0.5, and the corner at (5,
            // 5), about 7.07 away, goes negative and is clamped to no weight. Multiplying by sq
            // keeps bare ground out of the mean.
            const float w = smoothstep_any(0.0f, 1.0f, (6.0f - std::sqrt((float)(i * i + j * j))) / 6.0f) * sq;
            total += w;
            surface += (input_fetch(height, x + i, y + j, 0, size) + sq) * w;
        }
    }
    // Can be negative where the ground here stands above the mean surface; without any layer
    // nearby it is 0 instead of a division by zero.
    const float avg = total > 0 ? surface / total - h : 0.0f;
    // A bare texel keeps its zero, so the layer does not spread onto it. The mean takes over
    // gradually, half at a thickness of 0.0005 and fully from 0.001.
    return mix(s, avg, clamp(s * 1000.0f, 0.0f, 1.0f));
}

float mask_curve(float amount, float full, const float curve[256]) {
    // With no full amount to divide by, anything above zero counts as full.
    const float x = full > 0 ? amount / full : (amount > 0 ? 1.0f : 0.0f);
    return get_curve_at(x, curve);
}

// Returns 1 where the wind reaches the texel and 0 where terrain or sediment shelters it. Heights
// are read one level coarser than the level given.
float wind_clearance(const Chain& height, const Chain& sediment, float u, float v, vec2 dir, float ref_height, int level,
                     float inv_size) {
    const int l = level + 1;
    auto at = [&](float k) {
        const float pu = u - dir.x * inv_size * k, pv = v - dir.y * inv_size * k;
        return lod(height, pu, pv, l) + lod(sediment, pu, pv, l);
    };
    // The old value serves as the lower bound of each clamp below, so this is a running maximum
    // that stops at 1.
    float blocking = 0;
    // Looks upwind in steps of 5 texels, out to 120, with the weight falling from 1 to 0.2. A
    // surface 0.05 above the reference at i = 10 blocks (1 - 10 / 30) * 0.05 * 10, about 0.33.
    for (int i = 0; i <= 24; ++i)
        blocking = clamp((1.0f - (float)i / 30.0f) * (at((float)i * 5.0f) - ref_height) * 10.0f, blocking, 1.0f);
    // Negative i looks downwind, at 7 and 3.5 texels, with a factor ten times larger, so a small
    // rise just behind the texel blocks as well.
    for (int i = -2; i <= -1; ++i)
        blocking = clamp((1.0f - (float)std::abs(i) / 3.0f) * (at((float)i * 3.5f) - ref_height) * 100.0f, blocking, 1.0f);
    return 1.0f - blocking;
}

// ---- shared step shapes ----

namespace {

// The callbacks read neighbours from images other than the ones they write, so the visiting order
// does not affect the result. A callback that broke this would.
template <class F>
void each_texel(const Step& st, F f) {
    const int n = st.level_size();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) f(x, y);
}

float uv_of(int i, const Step& st) { return ((float)i + 0.5f) / (float)st.level_size(); }

void clear(State& s, const std::string& name, int level) {
    Image& L = level_of(s, name, level);
    std::fill(L.v.begin(), L.v.end(), 0.0f);
}

// Outflows of a layer along d, amount scaled, limited and quartered (top, left, right, bottom).
void layer_outflow(vec2 d, float amount, float limit, float o[4]) {
    // At most one of each opposite pair is above zero. For d = (0.6, -0.4), amount 0.8 and limit
    // 0.5, right gets 0.48 / 4 = 0.12 and bottom 0.32 / 4 = 0.08.
    o[0] = std::max(d.y, 0.0f) * amount;
    o[1] = std::max(-d.x, 0.0f) * amount;
    o[2] = std::max(d.x, 0.0f) * amount;
    o[3] = std::max(-d.y, 0.0f) * amount;
    for (int k = 0; k < 4; ++k) o[k] = std::min(o[k], limit) * 0.25f;
}

// Shortens d until |x| + |y| is at most 1, so that layer_outflow cannot hand out more than a
// quarter of the amount: a sum of 2 halves both parts, a sum of 0.5 changes nothing. Zero returns
// early to avoid 0 / 0.
vec2 direction(vec2 d) {
    const float l = std::fabs(d.x) + std::fabs(d.y);
    if (!(l > 0)) return d;
    const float f = std::min(1.0f, l) / l;
    return {d.x * f, d.y * f};
}

// A layer's emission step (Sediment, Snow, Water): carried or kept, plus the injection.
void layer_main_init(State& s, const Step& st, const std::string& layer, float emission_time, float emission_amount) {
    const Chain& src = s.at(layer + "_1");
    Image& dst = level_of(s, layer + "_2", st.level);
    const Chain& mask = s.at("input_mask");
    const float e = emission(emission_time, st.iteration_progression, st.iteration_percentage, st.mip_progression,
                             st.mip_percentage);
    each_texel(st, [&](int x, int y) {
        const float u = uv_of(x, st), v = uv_of(y, st);
        // On a new level the level's own image is ignored and the coarser result is spread over
        // it; on later steps the layer is kept.
        float value = st.new_mip ? carry(src, u, v, st.level, st.max_mip_level) : fetch(src, x, y, st.level);
        // The mask is read from its finest level at each simulated level, so the coverage follows
        // the same source throughout.
        value += lod(mask, u, v, 0) * emission_amount * e;
        dst.at(x, y) = value;
    });
}

// A layer's move step: the layer plus the net inflow times the level's weight.
void layer_move(State& s, const Step& st, const std::string& layer, const std::string& flow, const Chain* corner,
                float (*finish)(float value, float mu), const Chain* active) {
    const Chain& src = s.at(layer + "_1");
    const Chain& f = s.at(flow);
    Image& dst = level_of(s, layer + "_2", st.level);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        // Uses the flow the preceding outflow step wrote for this level, so that step has to run
        // first.
        const float net = inflow_sum(f, corner, x, y, st.level, n) - outflow_sum(f, corner, x, y, st.level);
        // Without an active mask the factor is 1, and finish alone decides how the moved value is
        // limited.
        const float mu = active ? bicubic_clamp(*active, uv_of(x, st), uv_of(y, st), 0) : 1.0f;
        dst.at(x, y) = finish(fetch(src, x, y, st.level) + net * st.current_weight, mu);
    });
}

// The input heights of the step's level in the output, until the run's post stage writes its result.
void input_into_output(State& s, const Step& st) {
    const Chain& height = s.at("input_height");
    Image& out = level_of(s, "output_main", st.level);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) { out.at(x, y) = input_fetch(height, x, y, st.level, n); });
}

}  // namespace

// ---- Thermal Erosion ----

void thermal_pre(State& s, const Step& st) {
    for (const char* n : {"out_flow_sediment", "sediment_1", "sediment_2"}) clear(s, n, st.level);
    input_into_output(s, st);
}

// Channel 0 is loose material and channel 1 the rock removed so far. Unlike layer_main_init this
// does not look at new_mip, so it belongs at the start of a level; later it would overwrite the
// level's progress.
void thermal_main_init(State& s, const Step& st) {
    const Chain& src = s.at("sediment_1");
    Image& dst = level_of(s, "sediment_2", st.level);
    each_texel(st, [&](int x, int y) {
        for (int k = 0; k < 2; ++k) dst.at(x, y, k) = carry(src, uv_of(x, st), uv_of(y, st), st.level, st.max_mip_level, k);
    });
}

// Loosens rock where the bare slope is too steep and computes how loose material slides. The
// carved amounts go to sediment_2, which must become sediment_1 before thermal_main_2 applies the
// slides.
void thermal_main_1(State& s, const Step& st, const Thermal& u) {
    const Chain& height = s.at("input_height");
    const Chain& sed = s.at("sediment_1");
    const Chain& active = s.at("active_mask");
    Image& out = level_of(s, "sediment_2", st.level);
    Image& flow = level_of(s, "out_flow_sediment", st.level);
    Image& corner = level_of(s, "out_flow_sediment_corner", st.level);
    Image* undecided = s.count(UNDECIDED) ? &level_of(s, UNDECIDED, st.level) : nullptr;
    const int m = st.level, n = st.level_size();
    // Turns a height difference between neighbours into a slope; texels double in width per level,
    // so the factor halves. With size_z 512 at level 2 it is 128, and a drop of 0.01 gives 1.28,
    // about 52 degrees.
    const float vertical = st.size_z / std::exp2((float)m);
    each_texel(st, [&](int x, int y) {
        const float mu = lod(active, uv_of(x, st), uv_of(y, st), 0);
        const float h = input_fetch(height, x, y, m, n);
        const float a = fetch_clamped(sed, x, y, m, n, 0), r = fetch_clamped(sed, x, y, m, n, 1);
        // Where the mask is 0 the limit is a right angle, which no arc tangent exceeds, so nothing
        // is carved there.
        const float theta = mix(HPI, u.slope_limit_erosion, mu);
        float carve = 0, slide[8];
        // A slope this close to a limit may fall on either side of it on the driver (its arc tangent
        // differs from the C++ one in the last bits): the texel is marked as undecided.
        auto near_limit = [&](float angle, float limit) {
            if (std::fabs(angle - limit) < 1e-5f && undecided) undecided->at(x, y) = 1.0f;
        };
        for (int k = 0; k < 8; ++k) {
            const int qx = x + NEIGHBOURS[k][0], qy = y + NEIGHBOURS[k][1];
            const float hk = input_fetch(height, qx, qy, m, n);
            const float ak = fetch_clamped(sed, qx, qy, m, n, 0), rk = fetch_clamped(sed, qx, qy, m, n, 1);
            const float diagonal = k >= 4 ? 1.0f / DIAGONAL : 1.0f;
            // Carving compares the rock alone, without the loose material on it.
            const float d = std::max(0.0f, (h - r) - (hk - rk)) * diagonal;
            if (d > 0) near_limit(std::atan(d * vertical), theta);
            // The steepest drop that breaks the limit sets the carving; the other directions do
            // not add to it.
            if (std::atan(d * vertical) > theta) carve = std::max(carve, d);
            const float sd = std::max(0.0f, (h - r + a) - (hk - rk + ak)) * diagonal;
            // A clamped diagonal neighbour is a different edge texel, not this one, so it can show
            // a real drop. Without this test material would slide out of the level.
            const bool inside = qx >= 0 && qy >= 0 && qx < n && qy < n;
            if (inside && sd > 0) near_limit(std::atan(sd * vertical), u.slope_limit_sediment);
            slide[k] = inside && std::atan(sd * vertical) > u.slope_limit_sediment ? sd : 0.0f;
        }
        // A quarter of the drop, held to what the mask still allows: a drop of 0.04 with limit
        // 0.02 and 0.015 already removed gives 0.005 / 4 = 0.00125.
        const float e = std::min(carve, std::max(0.0f, u.max_eroded_thickness * mu - r)) * 0.25f;
        // Both channels grow by e, so the surface h - r + a stays where it is: carving turns rock
        // into loose material, and only sliding moves it.
        out.at(x, y, 0) = a + e;
        out.at(x, y, 1) = r + e;
        // Shares out the loose material from before this step; what was just carved can slide in
        // the next one.
        share(slide, 8, a);
        for (int k = 0; k < 4; ++k) {
            // The level's weight is applied here, which is why thermal_main_2 adds the flows
            // unweighted, unlike layer_move.
            flow.at(x, y, k) = slide[k] * (0.25f * st.current_weight);
            corner.at(x, y, k) = slide[4 + k] * (0.25f * st.current_weight);
        }
    });
}

void thermal_main_2(State& s, const Step& st) {
    const Chain& sed = s.at("sediment_1");
    const Chain& flow = s.at("out_flow_sediment");
    const Chain& corner = s.at("out_flow_sediment_corner");
    Image& out = level_of(s, "sediment_2", st.level);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float in = inflow_sum(flow, &corner, x, y, st.level, n);
        const float o = outflow_sum(flow, &corner, x, y, st.level);
        out.at(x, y, 0) = fetch(sed, x, y, st.level, 0) + in - o;
        // The removed rock does not move but must be copied, since the output becomes the next
        // step's source.
        out.at(x, y, 1) = fetch(sed, x, y, st.level, 1);
    });
}

void thermal_post(State& s, const Step& st, const Thermal& u) {
    const Chain& height = s.at("input_height");
    const Chain& sed = s.at("sediment_1");
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float h = input_fetch(height, x, y, 0, n);
        const float a = fetch(sed, x, y, 0, 0), r = fetch(sed, x, y, 0, 1);
        float b = 0;
        // Loose material counts by the chosen amount, removed rock in full. The blend is given b
        // and the mask below is scaled by it, so the two must keep this order.
        out.at(x, y) = self_blend_inner(u.blend.mode, h, h + a * u.include_sediment_amount - r, u.blend.blending,
                                        u.blend.soft_radius, b);
        // The mask shows where anything happened, so deposited and removed amounts add up instead
        // of cancelling.
        const float m = std::max(0.0f, a + r - u.mask_cleanup_amount) * b;
        mask.at(x, y) = unorm16(mask_curve(m, 0.002f * u.mask_max_sediment, u.curve));
    });
}

// ---- Filter Sediment ----

void sediment_pre(State& s, const Step& st, const Sediment& u) {
    for (const char* n : {"out_flow_sediment", "sediment_1", "sediment_2", "wind_clearance"}) clear(s, n, st.level);
    const Chain& height = s.at("input_height");
    const Chain& mask = s.at("input_mask");
    Image& out = level_of(s, "output_main", st.level);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        // Lowers the ground by the amount that emission later puts on top as sediment. The main
        // steps use this image as their bed, so it must stay untouched until the post step.
        out.at(x, y) = input_fetch(height, x, y, st.level, n) - lod(mask, uv_of(x, st), uv_of(y, st), 0) * u.emission_amount;
    });
}

void sediment_main_init(State& s, const Step& st, const Sediment& u) {
    layer_main_init(s, st, "sediment", u.emission_time, u.emission_amount);
    const Chain& out = s.at("output_main");
    const Chain& sed = s.at("sediment_1");
    const Image& written = level_of(s, "sediment_2", st.level);
    Image& clearance = level_of(s, "wind_clearance", st.level);
    const vec2 wind{std::sin(u.wind_direction), std::cos(u.wind_direction)};
    // wind_clearance reads one level higher, so this keeps it within the simulated levels:
    // max_mip_level 4 caps it at 2, which reads level 3, and max_mip_level 1 gives -1, which reads
    // level 0.
    const int shelter_level = std::min(st.level, std::max(st.max_mip_level - 1, 0) - 1);
    // The reference height includes the sediment just written to sediment_2, while the obstacles
    // around it still come from sediment_1. layer_main_init therefore has to run first.
    each_texel(st, [&](int x, int y) {
        const float c = wind_clearance(out, sed, uv_of(x, st), uv_of(y, st), wind, fetch(out, x, y, st.level) + written.get(x, y),
                                       shelter_level, 1.0f / (float)st.size);
        // The cube deepens partial shelter: a clearance of 0.5 is stored as about 0.125.
        clearance.at(x, y) = unorm16(c * c * c);
    });
}

// Derives each texel's sediment outflow by tilting the surface normal with wind, chaos, warp and
// jitter, then sending sediment along the tilted direction. sediment_main_2 applies the result.
void sediment_main_1(State& s, const Step& st, const Sediment& u) {
    const Chain& out = s.at("output_main");
    const Chain& sed = s.at("sediment_1");
    const Chain& hardness = s.at("hardness_mask");
    const Chain& clearance = s.at("wind_clearance");
    const Chain& warp = s.at("input_warp");
    Image& flow = level_of(s, "out_flow_sediment", st.level);
    const int m = st.level, n = st.level_size();
    const vec2 wind{std::sin(u.wind_direction), std::cos(u.wind_direction)};
    const vec2 cross{std::sin(u.wind_direction + HPI), std::cos(u.wind_direction + HPI)};
    // The last iteration_stabilization iterations run without wind or warp so the sediment can
    // settle: with 100 and 20, iterations 0 to 79 are pushed.
    const float active = st.iteration < u.iterations - u.iteration_stabilization ? 1.0f : 0.0f;
    each_texel(st, [&](int x, int y) {
        const float uu = uv_of(x, st), vv = uv_of(y, st);
        const float v = lod(hardness, uu, vv, 0);
        const float k = lod(clearance, uu, vv, m);
        vec3 nrm = normal_with_layer(out, sed, x, y, m, n);
        const vec2 rho = jitter(st.iteration, x, y);
        // Noise that drifts with the wind over the iterations and pushes sideways, along cross. A
        // scale of 0 skips it and so avoids a division by zero.
        const float q = u.wind_chaos_scale > 0
                            ? SimplexPerlin2DSeed({st.iteration_percentage * wind.x + uu * 2.0f / u.wind_chaos_scale,
                                                   st.iteration_percentage * wind.y + vv * 2.0f / u.wind_chaos_scale},
                                                  1056.0f)
                            : 0.0f;
        nrm.x += wind.x * u.wind_intensity * active * k;
        nrm.y += wind.y * u.wind_intensity * active * k;
        nrm.x += cross.x * u.wind_chaos * q * active * k;
        nrm.y += cross.y * u.wind_chaos * q * active * k;
        if (u.warp_intensity > 0) {
            nrm.x += lod(warp, uu, vv, 0, 0) * u.warp_intensity * active;
            nrm.y += lod(warp, uu, vv, 0, 1) * u.warp_intensity * active;
        }
        // Measured before the jitter changes either part, so both shifts are at most half of the
        // same length and a flat, windless texel gets none.
        const float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y);
        nrm.x += len * (rho.x - 0.5f);
        nrm.y += len * (rho.y - 0.5f);
        const vec2 d = direction({nrm.x, nrm.y});
        // Taken after the pushes, so strong wind counts as a steeper slope and can move sediment
        // on level ground.
        const float slope = clamp(1.0f - normalize(nrm).z, 0.0f, 1.0f);
        const float h = u.sediment_hardness * v * 0.75f;
        float o[4];
        // Hardness sets the slope at which sediment moves freely. For h = 0.3 the movement grows
        // from slope 0 and is full at 0.3; for h = 0 it is full on any slope. The limit per
        // direction grows with the level, whose texels are wider.
        layer_outflow(d, smoothstep_any(h - 0.31f, h, slope) * fetch(sed, x, y, m), (float)(m + 1) * 0.5f * st.inv_size_meters, o);
        for (int c = 0; c < 4; ++c) flow.at(x, y, c) = o[c];
    });
}

void sediment_main_2(State& s, const Step& st) {
    // The mask scales the layer at each move, so a value of 0 removes sediment as it arrives. The
    // clamp is needed because the cubic mask read can dip below zero.
    layer_move(s, st, "sediment", "out_flow_sediment", nullptr,
               [](float value, float mu) { return std::max(0.0f, value * mu); }, &s.at("active_mask"));
}

void sediment_post(State& s, const Step& st, const Sediment& u) {
    const Chain& height = s.at("input_height");
    const Chain& sed = s.at("sediment_1");
    const Chain& mask_in = s.at("input_mask");
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float h = input_fetch(height, x, y, 0, n);
        const float sv = settle(height, sed, x, y, n, h, fetch(sed, x, y, 0));
        // Starts from the original input, not from the bed lowered in sediment_pre.
        float value = h + sv;
        // Subtracts the emitted source amount again, so the source area ends lower by what was
        // taken from it.
        if (u.remove_sediment) value -= lod(mask_in, uv_of(x, st), uv_of(y, st), 0) * u.emission_amount;
        float b = 0;
        out.at(x, y) = self_blend_inner(u.blend.mode, h, value, u.blend.blending, u.blend.soft_radius, b);
        mask.at(x, y) = unorm16(mask_curve(std::max(0.0f, sv * b - u.mask_cleanup_amount), 0.002f * u.mask_max_sediment, u.curve));
    });
}

// ---- Filter Snow ----

void snow_pre(State& s, const Step& st) {
    for (const char* n : {"out_flow_snow", "snow_1", "snow_2"}) clear(s, n, st.level);
    input_into_output(s, st);
}

void snow_main_init(State& s, const Step& st, const Snow& u) { layer_main_init(s, st, "snow", u.emission_time, u.emission_amount); }

// Works like sediment_main_1 without wind, and on the unchanged input heights.
void snow_main_1(State& s, const Step& st, const Snow& u) {
    const Chain& height = s.at("input_height");
    const Chain& snow = s.at("snow_1");
    const Chain& hardness = s.at("hardness_mask");
    Image& flow = level_of(s, "out_flow_snow", st.level);
    const int m = st.level, n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float k = lod(hardness, uv_of(x, st), uv_of(y, st), 0);
        const vec3 nrm = normal_with_layer(height, snow, x, y, m, n);
        const vec2 rho = jitter(st.iteration, x, y);
        const float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y);
        // The jitter turns the direction of flow but not the slope below, which comes from the
        // untouched normal.
        const vec2 d = direction({nrm.x + len * (rho.x - 0.5f), nrm.y + len * (rho.y - 0.5f)});
        const float slope = clamp(1.0f - nrm.z, 0.0f, 1.0f);
        const float h = u.snow_hardness * k * 0.5f;
        float o[4];
        // The window lies above h here: with hardness 0, snow on flat ground barely moves, slope
        // 0.1 sits in the middle of the ramp, and from about 0.2 it moves fully.
        layer_outflow(d, smoothstep_any(h - 0.00005f, h + 0.20005f, slope) * fetch(snow, x, y, m),
                      (float)(m + 1) * 0.5f * st.inv_size_meters, o);
        for (int c = 0; c < 4; ++c) flow.at(x, y, c) = o[c];
    });
}

void snow_main_2(State& s, const Step& st) {
    layer_move(s, st, "snow", "out_flow_snow", nullptr, [](float value, float) { return std::max(0.0f, value); }, nullptr);
}

void snow_post(State& s, const Step& st, const Snow& u) {
    const Chain& height = s.at("input_height");
    const Chain& snow = s.at("snow_1");
    const Chain& active = s.at("active_mask");
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float h = input_fetch(height, x, y, 0, n);
        const float mu = bicubic_clamp(active, uv_of(x, st), uv_of(y, st), 0);
        // Snow moves unmasked in snow_main_2, so the active mask takes effect here, on the settled
        // thickness.
        const float sv = settle(height, snow, x, y, n, h, fetch(snow, x, y, 0)) * mu;
        float b = 0;
        out.at(x, y) = self_blend_inner(u.blend.mode, h, h + sv, u.blend.blending, u.blend.soft_radius, b);
        mask.at(x, y) = unorm16(mask_curve(std::max(0.0f, sv * b - u.mask_cleanup_amount), 0.002f * u.mask_max_snow, u.curve));
    });
}

// ---- Filter Water ----

void water_pre(State& s, const Step& st, const Water& u) {
    for (const char* n : {"out_flow_water", "water_1", "water_2", "output_warp"}) clear(s, n, st.level);
    // The corner flow is touched solely with eight_ways, so a four-way state does not need that
    // image.
    if (u.eight_ways) clear(s, "out_flow_water_corner", st.level);
    input_into_output(s, st);
}

void water_main_init(State& s, const Step& st, const Water& u) { layer_main_init(s, st, "water", u.emission_time, u.emission_amount); }

void water_main_1(State& s, const Step& st, const Water& u) {
    const Chain& height = s.at("input_height");
    const Chain& water = s.at("water_1");
    Image& flow = level_of(s, "out_flow_water", st.level);
    Image* corner = u.eight_ways ? &level_of(s, "out_flow_water_corner", st.level) : nullptr;
    const int m = st.level, n = st.level_size();
    const float limit = (float)(m + 1) * 0.5f * st.inv_size_meters;
    each_texel(st, [&](int x, int y) {
        const float w = fetch(water, x, y, m);
        const float surface = input_fetch(height, x, y, m, n) + w;
        // Zeroed because neighbours outside the level and the unused diagonals are skipped, yet
        // their entries are still summed, shared and written.
        float o[8] = {};
        const int ways = u.eight_ways ? 8 : 4;
        for (int k = 0; k < ways; ++k) {
            const int qx = x + NEIGHBOURS[k][0], qy = y + NEIGHBOURS[k][1];
            if (qx < 0 || qy < 0 || qx >= n || qy >= n) continue;  // nothing flows out of the level
            // The neighbour's water counts by water_weight: below 1 it holds back less, so water
            // runs more readily into places already wet.
            o[k] = std::max(0.0f, surface - (input_fetch(height, qx, qy, m, n) + fetch(water, qx, qy, m) * u.water_weight));
            if (k >= 4) o[k] /= DIAGONAL;
        }
        share(o, ways, w);
        for (int k = 0; k < ways; ++k) o[k] = std::min(o[k], limit) * 0.25f * u.flow_speed;
        // What leaves in the move step never exceeds the water.
        const float leaving = (sum4(o) + (u.eight_ways ? sum4(o + 4) : 0.0f)) * st.current_weight;
        // With 0.1 of water and 0.2 leaving, all flows are halved. This replaces a clamp in
        // water_main_2, which would create water by hiding a negative result.
        if (leaving > std::max(w, 0.0f)) {
            const float k = std::max(w, 0.0f) / leaving;
            for (float& v : o) v *= k;
        }
        for (int c = 0; c < 4; ++c) {
            flow.at(x, y, c) = o[c];
            if (corner) corner->at(x, y, c) = o[4 + c];
        }
    });
}

void water_main_2(State& s, const Step& st, const Water& u) {
    // Uses the value as it comes, relying on the outflow limit in water_main_1.
    layer_move(s, st, "water", "out_flow_water", u.eight_ways ? &s.at("out_flow_water_corner") : nullptr,
               [](float value, float) { return value; }, nullptr);
}

void water_post(State& s, const Step& st, const Water& u) {
    const Chain& height = s.at("input_height");
    const Chain& w1 = s.at("water_1");
    const Chain& w2 = s.at("water_2");
    const Chain& flow = s.at("out_flow_water");
    const Chain& active = s.at("active_mask");
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    Image& warp = level_of(s, "output_warp", 0);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float mu = bicubic_clamp(active, uv_of(x, st), uv_of(y, st), 0);
        const float h = input_fetch(height, x, y, 0, n);
        // The mean of both water images evens out a surface that swings from one step to the next.
        const float w = (fetch(w1, x, y, 0) + fetch(w2, x, y, 0)) * 0.5f * mu;
        float b = 0;
        out.at(x, y) = self_blend_inner(u.blend.mode, h, h + w * u.water_amount, u.blend.blending, u.blend.soft_radius, b);
        mask.at(x, y) = unorm16(mask_curve(std::max(0.0f, w - u.mask_cleanup_amount), u.mask_max_water, u.curve));
        // Net flow per direction: what the neighbour sends here less what goes there.
        const float top = neighbour_flow(flow, x, y + 1, 0, n, 3) - fetch(flow, x, y, 0, 0);
        const float left = neighbour_flow(flow, x - 1, y, 0, n, 2) - fetch(flow, x, y, 0, 1);
        const float right = neighbour_flow(flow, x + 1, y, 0, n, 1) - fetch(flow, x, y, 0, 2);
        const float bottom = neighbour_flow(flow, x, y - 1, 0, n, 0) - fetch(flow, x, y, 0, 3);
        // Points against the current. With 0.01 flowing steadily towards +x, right is -0.01 and
        // left is 0.01, which gives -2 where the mask is 1.
        warp.at(x, y, 0) = (right - left) * 100.0f * mu;
        warp.at(x, y, 1) = (top - bottom) * 100.0f * mu;
    });
}

// ---- Fluvial Erosion ----

uint32_t get_u32(const Image& im, int x, int y) { return std::bit_cast<uint32_t>(im.get(x, y)); }
// The counters keep integer bits in float images, so they must be read with get_u32; interpolating
// the floats directly would be meaningless. Clearing to 0.0f still works, as its bits are the
// integer 0.
void set_u32(Image& im, int x, int y, uint32_t v) { im.at(x, y) = std::bit_cast<float>(v); }

namespace {

// Drops the fraction, so tiny amounts can vanish. The value must not be negative or too large for
// 32 bits, since such a cast is undefined; the callers limit it to zero or more first.
uint32_t to_fixed(float v) { return (uint32_t)(v * FIXED_SCALE); }
float from_fixed(uint32_t v) { return (float)v * (1.0f / FIXED_SCALE); }

// Catmull-Rom read of a fixed-point level, as usample_cubic_r with clamping.
float usample_cubic(const Image& L, float u, float v) {
    const float px = u * (float)L.w - 0.5f, py = v * (float)L.h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    float wx[4], wy[4];
    catmull_rom(px - sx, wx);
    catmull_rom(py - sy, wy);
    const int bx = (int)sx - 1, by = (int)sy - 1;
    float result = 0;
    for (int j = 0; j < 4; ++j) {
        float row = 0;
        // Converted to float before weighting because some weights are negative. The result stays
        // in the counter's units, and the caller scales it.
        for (int i = 0; i < 4; ++i) row += wx[i] * (float)get_u32(L, std::clamp(bx + i, 0, L.w - 1), std::clamp(by + j, 0, L.h - 1));
        result += wy[j] * row;
    }
    return result;
}

}  // namespace

void fluvial_pre(State& s, const Step& st) {
    for (const char* n : {"removed_sediment", "added_sediment", "tracking", "out_flow_sediment"}) clear(s, n, st.level);
    const Chain& height = s.at("input_main");
    Image& out = level_of(s, "output_main", st.level);
    Image& kept = level_of(s, "temp_height", st.level);
    const int n = st.level_size();
    // temp_height keeps the unmodified heights, to which fluvial_surface applies the counters.
    each_texel(st, [&](int x, int y) { out.at(x, y) = kept.at(x, y) = input_fetch(height, x, y, st.level, n); });
    // All levels share one particle image. Odd columns get a life of -1 in the last channel, which
    // makes fluvial_erosion spawn each particle on first use.
    if (st.level == 0) {
        Image& particles = level_of(s, "particles_data", 0);
        for (int y = 0; y < particles.h; ++y)
            for (int x = 0; x < particles.w; ++x)
                for (int k = 0; k < 4; ++k) particles.at(x, y, k) = (x & 1) && k == 3 ? -1.0f : 0.0f;
    }
}

void fluvial_pre_main(State& s, const Step& st) {
    const int n = st.level_size();
    // The coarsest level has nothing to inherit and sets its counters to zero.
    const bool carry_in = st.level < std::max(st.max_mip_level - 1, 0);
    for (const char* name : {"removed_sediment", "added_sediment"}) {
        const Chain& c = s.at(name);
        Image& dst = level_of(s, name, st.level);
        each_texel(st, [&](int x, int y) {
            uint32_t v = 0;
            if (carry_in) {
                const Image& L = c[(size_t)st.level + 1];
                const float qx = uv_of(x, st) * (float)L.w - 0.5f, qy = uv_of(y, st) * (float)L.h - 0.5f;
                const int bx = (int)std::floor(qx), by = (int)std::floor(qy);
                const float fx = fract(qx), fy = fract(qy);
                auto at = [&](int i, int j) { return (float)get_u32(L, std::clamp(bx + i, 0, L.w - 1), std::clamp(by + j, 0, L.h - 1)); };
                // Blends the decoded counts, not the stored bits, and truncates back to an
                // integer.
                v = (uint32_t)mix(mix(at(0, 0), at(1, 0), fx), mix(at(0, 1), at(1, 1), fx), fy);
            }
            set_u32(dst, x, y, v);
        });
    }
    const Chain& height = s.at("input_main");
    Image& out = level_of(s, "output_main", st.level);
    Image& kept = level_of(s, "temp_height", st.level);
    // Restarts from the input heights: what coarser levels eroded or deposited arrives through the
    // two counters alone, and fluvial_projection folds it in.
    each_texel(st, [&](int x, int y) { out.at(x, y) = kept.at(x, y) = input_fetch(height, x, y, st.level, n); });
}

// Moves each particle one step and records what it digs and drops. Particles run one after another
// and see what earlier ones removed, so the loop order affects the result. The heights stay fixed
// until fluvial_projection applies the counters.
void fluvial_erosion(State& s, const Step& st, const Fluvial& u) {
    const int m = st.level, n = st.level_size();
    if (n > 4096) return;
    const Image& height = s.at("output_main")[(size_t)m];
    const Chain& source = s.at("input_mask_source");
    const Chain& erodable = s.at("input_mask_erodable");
    const Chain& warp = s.at("input_warp");
    Image& particles = level_of(s, "particles_data", 0);
    Image& removed = level_of(s, "removed_sediment", m);
    Image& added = level_of(s, "added_sediment", m);
    Image& tracking = level_of(s, "tracking", m);
    const float wh = (float)n;
    auto h_at = [&](int x, int y) { return height.get(std::clamp(x, 0, n - 1), std::clamp(y, 0, n - 1)); };
    // Returns the gradient in x and y and the height in z. Texel i sits at i / n here, without the
    // half-texel shift that lod uses.
    auto height_and_gradient = [&](vec2 pos) {
        const float qx = pos.x * wh, qy = pos.y * wh;
        const int cx = (int)std::floor(qx), cy = (int)std::floor(qy);
        const float fx = fract(qx), fy = fract(qy);
        const float h00 = h_at(cx, cy), h10 = h_at(cx + 1, cy), h01 = h_at(cx, cy + 1), h11 = h_at(cx + 1, cy + 1);
        return vec3{(h10 - h00) * (1.0f - fy) + (h11 - h01) * fy, (h01 - h00) * (1.0f - fx) + (h11 - h10) * fx,
                    mix(mix(h00, h10, fx), mix(h01, h11, fx), fy)};
    };
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < n && y < n; };
    // Sum of the 25 brush weights 1 - distance / 3, so that the shares of one dig add up to the
    // whole.
    const float brush_total = 1.0f + 4.0f * (2.0f / 3.0f) + 4.0f * (1.0f / 3.0f) + 8.0f * (1.0f - 2.2360679775f / 3.0f) +
                              4.0f * (1.0f - 1.41421356237f / 3.0f) + 4.0f * (1.0f - 2.82842712475f / 3.0f);
    for (int j = 0; j < n; ++j) {
        // One particle takes two columns, so a level 8 wide runs 4 per row and 32 in all. Coarse
        // levels use the low corner of the image; positions are stored from 0 to 1 and so stay
        // valid on the next level.
        for (int i = 0; 2 * i < n; ++i) {
            // The even column holds position and velocity, the odd one water, sediment, lifetime
            // and remaining life.
            const int x0 = 2 * i, x1 = x0 + 1;
            vec2 pos{particles.get(x0, j, 0), particles.get(x0, j, 1)}, vel{particles.get(x0, j, 2), particles.get(x0, j, 3)};
            float water = particles.get(x1, j, 0), sediment = particles.get(x1, j, 1);
            float lifetime = particles.get(x1, j, 2), life = particles.get(x1, j, 3);
            if (life < 0) {
                uint32_t state = ((uint32_t)(st.iteration_progression * 97843.0f) + (uint32_t)i * 1973u + (uint32_t)j * 9277u) | 1u;
                const float px = Hash_Float01(state);
                const float py = Hash_Float01(state);
                pos = {px, py};
                const float mu = lod(source, pos.x, pos.y, 0);
                const vec3 g = height_and_gradient(pos);
                vel = {0.1f * g.x, 0.1f * g.y};
                water = u.water_amount * mu;
                sediment = 0;
                // Between half and all of the maximum, so particles do not expire together: 100
                // iterations at 0.5 give 25 to 50 steps.
                life = (float)u.iterations * u.relative_max_lifetime * (1.0f - 0.5f * Hash_Float01(state));
                lifetime = life;
            }
            const int tx = (int)std::floor(pos.x * wh), ty = (int)std::floor(pos.y * wh);
            const float r = lifetime > 0 ? life / lifetime : 0.0f;
            const vec3 hg = height_and_gradient(pos);
            const float h0 = hg.z;
            vel = {vel.x * u.inertia - hg.x * u.gravity, vel.y * u.inertia - hg.y * u.gravity};
            // The floor keeps the division below valid for a particle at rest.
            float speed = std::max(1e-8f, std::sqrt(vel.x * vel.x + vel.y * vel.y));
            // Counts passing water in units of 1 / 256, at the position before the move;
            // fluvial_post divides the scale out again.
            if (inside(tx, ty)) set_u32(tracking, tx, ty, get_u32(tracking, tx, ty) + (uint32_t)(256.0f * water));
            const float lim = std::min(speed, u.max_speed);
            vel = {vel.x / speed * lim, vel.y / speed * lim};
            // The capped speed sets the carrying capacity further down, so the wind and warp added
            // next move the particle without letting it carry more.
            speed = lim;
            vel.x += std::sin(u.wind_direction) * u.wind_intensity * 0.1f;
            vel.y += std::cos(u.wind_direction) * u.wind_intensity * 0.1f;
            vel.x += lod(warp, pos.x, pos.y, 0, 0) * u.warp_intensity;
            vel.y += lod(warp, pos.x, pos.y, 0, 1) * u.warp_intensity;
            // Digging and dropping happen at the place the particle leaves, so its position is
            // kept before the move.
            const vec2 old = pos;
            pos = {pos.x + vel.x / wh, pos.y + vel.y / wh};
            // A particle that stops or leaves the map loses its load without depositing it, and
            // keeps ageing until it is spawned anew.
            if ((vel.x == 0 && vel.y == 0) || pos.x < 0 || pos.y < 0 || pos.x > 1 || pos.y > 1) water = sediment = 0;
            const float d = height_and_gradient(pos).z - h0;
            const int kx = (int)std::floor(old.x * wh), ky = (int)std::floor(old.y * wh);
            const float sx = fract(old.x * wh), sy = fract(old.y * wh);
            const float w = mix(water, water * u.evaporate_speed, r);
            // Going uphill makes d positive and the capacity zero.
            const float capacity = std::max(-d * (st.size_z / (float)(1 << m)) * speed * w * u.sediment_capacity_factor, 0.0f);
            life -= 1;
            const float mip_z = st.size_z / (float)(1 << m);
            if (sediment > capacity || d > 0) {
                // Uphill, at most the height of the step is filled, so a deposit does not rise
                // above the next point; otherwise a part of the excess load is dropped.
                const float amount = (d > 0 ? std::min(d * mip_z, sediment) : sediment - capacity) * u.deposit_speed * st.current_weight;
                sediment -= amount;
                const float v = std::max(0.0f, amount * (1.0f / st.size_z));
                auto add = [&](int x, int y, float a) {
                    if (inside(x, y)) set_u32(added, x, y, get_u32(added, x, y) + to_fixed(a));
                };
                // Splits the deposit over four texels by nearness. The shares add up to v, and
                // those outside the level are lost.
                add(kx, ky, v * (1.0f - sx) * (1.0f - sy));
                add(kx + 1, ky, v * sx * (1.0f - sy));
                add(kx, ky + 1, v * (1.0f - sx) * sy);
                add(kx + 1, ky + 1, v * sx * sy);
            } else {
                // Held to the drop ahead, so the particle does not dig below the point it moves
                // to.
                float e = std::min((capacity - sediment) * u.erode_speed, -d * mip_z);
                const float cur = inside(kx, ky) ? from_fixed(get_u32(removed, kx, ky)) : 0.0f;
                const float em = lod(erodable, pos.x, pos.y, 0);
                e = clamp(e, 0.0f, 1.0f) * st.current_weight;
                // Limits the total depth, not just this dig, and turns e into height units: with
                // 0.008 removed, a limit of 0.01 and a dig of 0.005, 0.002 is left. The outer
                // maximum covers a texel already past its limit.
                e = std::max(std::min(e * (1.0f / st.size_z) + cur, u.max_erosion_depth * em) - cur, 0.0f);
                sediment += e * st.size_z;
                const float v = std::max(0.0f, e);
                for (int y = -2; y <= 2; ++y)
                    for (int x = -2; x <= 2; ++x) {
                        // Heaviest in the centre; at the brush's corners, about 2.83 texels away,
                        // some 0.06 of the central weight remains.
                        const float weight = (1.0f - std::sqrt((float)(x * x + y * y)) / 3.0f) / brush_total;
                        if (inside(kx + x, ky + y))
                            set_u32(removed, kx + x, ky + y, get_u32(removed, kx + x, ky + y) + to_fixed(v * weight));
                    }
            }
            sediment = std::max(0.0f, sediment);
            particles.at(x0, j, 0) = pos.x, particles.at(x0, j, 1) = pos.y;
            particles.at(x0, j, 2) = vel.x, particles.at(x0, j, 3) = vel.y;
            particles.at(x1, j, 0) = water, particles.at(x1, j, 1) = sediment;
            particles.at(x1, j, 2) = lifetime, particles.at(x1, j, 3) = life;
        }
    }
}

namespace {
float fluvial_surface(const State& s, int x, int y, int level, int n) {
    // A neighbour past the edge becomes the edge texel itself, so its height difference is zero
    // and nothing flows out there.
    x = std::clamp(x, 0, n - 1), y = std::clamp(y, 0, n - 1);
    return fetch(s.at("temp_height"), x, y, level) - from_fixed(get_u32(s.at("removed_sediment")[(size_t)level], x, y)) +
           from_fixed(get_u32(s.at("added_sediment")[(size_t)level], x, y));
}
}  // namespace

// Writes the heights that the next fluvial_erosion reads and that fluvial_post blends, so it must
// follow the steps that change the counters.
void fluvial_projection(State& s, const Step& st) {
    Image& out = level_of(s, "output_main", st.level);
    each_texel(st, [&](int x, int y) { out.at(x, y) = fluvial_surface(s, x, y, st.level, st.level_size()); });
}

void fluvial_flow_sediment(State& s, const Step& st, const Fluvial& u) {
    Image& flow = level_of(s, "out_flow_sediment", st.level);
    const Image& added = s.at("added_sediment")[(size_t)st.level];
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float here = fluvial_surface(s, x, y, st.level, n);
        float o[4];
        for (int k = 0; k < 4; ++k)
            o[k] = std::max(0.0f, here - fluvial_surface(s, x + NEIGHBOURS[k][0], y + NEIGHBOURS[k][1], st.level, n));
        // Shares out deposited sediment alone, so settling does not move the original ground even
        // on a steep slope.
        share(o, 4, from_fixed(get_u32(added, x, y)));
        for (int k = 0; k < 4; ++k) flow.at(x, y, k) = o[k] * 0.25f * u.sediment_stabilization;
    });
}

void fluvial_move_sediment(State& s, const Step& st) {
    const Chain& flow = s.at("out_flow_sediment");
    Image& added = level_of(s, "added_sediment", st.level);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        const float net = inflow_sum(flow, nullptr, x, y, st.level, n) - outflow_sum(flow, nullptr, x, y, st.level);
        // Signed, because a texel can lose more than it gains. Updating in place is sound here, as
        // neighbours are read from the flow image and not from the counter.
        const int32_t change = (int32_t)(net * FIXED_SCALE);
        set_u32(added, x, y, (uint32_t)((int32_t)get_u32(added, x, y) + change));
    });
}

void fluvial_post(State& s, const Step& st, const Fluvial& u) {
    const Chain& height = s.at("input_main");
    const Chain& tracking = s.at("tracking");
    const Image& added = s.at("added_sediment")[0];
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    Image& humidity_mask = level_of(s, "output_mask2", 0);
    const int n = st.level_size();
    each_texel(st, [&](int x, int y) {
        // A deposit of 0.01 already counts as full.
        const float sediment = clamp(from_fixed(get_u32(added, x, y)) * 100.0f, 0.0f, 1.0f);
        const float o = input_fetch(height, x, y, 0, n);
        float b = 0;
        // Reads the projected surface from the image it overwrites, so a second run would blend
        // the result again.
        out.at(x, y) = self_blend_inner(u.blend.mode, o, out.get(x, y), u.blend.blending, u.blend.soft_radius, b);
        mask.at(x, y) = unorm16(mask_curve(std::max(0.0f, sediment * b - u.sediment_mask_cleanup_amount), u.sediment_mask_max, u.curve_sediment));
        float humidity = 0;
        const int levels = std::min(st.max_mip_level, 6);
        // Adds up the water counts of up to six levels. Each coarser level has a quarter of the
        // texels, and its weight falls by the same factor: 1, 1/4, 1/16.
        for (int i = 0; i < levels; ++i)
            humidity += usample_cubic(tracking[(size_t)i], uv_of(x, st), uv_of(y, st)) * std::exp2(-2.0f * (float)i) / (1000.0f * 256.0f);
        humidity = std::max(0.0f, humidity - u.humidity_mask_cleanup_amount);
        humidity_mask.at(x, y) = unorm16(mask_curve(humidity, u.humidity_mask_max, u.curve_humidity));
    });
}

// Builds one level as the mean of 2 x 2 texels of the level before, so level must be at least 1
// and levels must be built in ascending order.
void mip_output(State& s, const std::string& name, int level, int channels, bool unorm) {
    const Image& below = level_of(s, name, level - 1);
    Image& L = level_of(s, name, level);
    for (int y = 0; y < L.h; ++y)
        for (int x = 0; x < L.w; ++x)
            for (int k = 0; k < channels; ++k)
                L.at(x, y, k) = (below.get(2 * x, 2 * y, k) + below.get(2 * x + 1, 2 * y, k) + below.get(2 * x, 2 * y + 1, k) +
                                 below.get(2 * x + 1, 2 * y + 1, k)) * 0.25f;
    // Rounds after averaging, so the next level is averaged from values as they are stored.
    if (unorm)
        for (float& v : L.v) v = unorm16(v);
}

}  // namespace shader_reference::filters
