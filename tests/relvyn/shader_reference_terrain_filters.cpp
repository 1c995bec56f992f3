/*
 * Runs heightmap filters on the CPU: a height-driven blend, a particle crease carver, a debris
 * simulation that digs and refills, and jump flooding that feeds a shoreline and a slice
 * extraction. Apart from the blend, the passes exchange data only through the State map, where a
 * name leads to a chain of images by mip level, while Step gives the level and the moment of the
 * iteration. Order matters, since a pass reads what earlier ones left: initialisation, repeated
 * main passes, then post. Counters and fixed-point heights sit in float images as raw bit
 * patterns, so they are compared only after a cast back to unsigned.
 */
#include "shader_reference_terrain_filters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>

#include "shader_reference_render.h"
#include "shader_reference_splatting.h"

namespace shader_reference::terrain_filters {

// Gives the share of a in the blend, 0 for all b and 1 for all a. With no offsets, a blend
// distance of 0.1 and a - b = 0.05, t is (0.05 + 0.1) / 0.2 = 0.75. Mode 1 turns that into 0.25,
// and mode 2 drops the heights and takes w as it is given.
float filter_blend_weight(float a, float b, float w, const Filter_Blend_Uniforms& u) {
    a += u.foreground_offset;
    b += u.background_offset;
    // The floor keeps the division below finite. At a blend distance of 0 the result is close to a
    // hard switch, still passing through 0.5 where both heights are equal.
    const float d = std::max(0.00001f, u.blend_distance);
    float t = (clamp(a - b, -d, d) + d) / (2.0f * d);
    if (u.blend_mode == 1) t = 1.0f - t;
    else if (u.blend_mode == 2) t = w;
    // Smoothing fades from the straight ramp to its smoothstep: at full smoothing 0.75 becomes
    // 0.84375, while 0, 0.5 and 1 stay where they are.
    return mix(t, smoothstep(0.0f, 1.0f, t), u.blend_smoothing);
}

Filter_Blend_Texel filter_blend(float a, float b, vec4 ca, vec4 cb, float w, const Filter_Blend_Uniforms& u) {
    const float t = filter_blend_weight(a, b, w, u);
    Filter_Blend_Texel out;
    // b goes first because t is the weight of a. The offsets are added again here so that the
    // output height is made of the same shifted heights that were compared; the colour call and
    // the alpha below keep the same order.
    out.height = mix(b + u.background_offset, a + u.foreground_offset, t);
    const vec3 c = render::oklab_mix({cb.x, cb.y, cb.z}, {ca.x, ca.y, ca.z}, t);
    out.color = {c.x, c.y, c.z, mix(cb.w, ca.w, t)};
    return out;
}

}  // namespace shader_reference::terrain_filters

// ---- Filter Crease ----

namespace shader_reference::terrain_filters {

namespace {

using filters::Chain;
using filters::Image;
using filters::State;
using filters::Step;

constexpr float TWO_PI = 6.28318530718f;

Image& level_of(State& s, const std::string& name, int level) { return s.at(name)[(size_t)level]; }

// A bound texture, or a constant where the input is unconnected (not in the state).
float input_or(const State& s, const char* name, int x, int y, int level, int size, float fallback) {
    auto it = s.find(name);
    if (it == s.end()) return fallback;
    return filters::input_fetch(it->second, x, y, level, size);
}
float lod_or(const State& s, const char* name, float u, float v, float fallback) {
    auto it = s.find(name);
    if (it == s.end()) return fallback;
    return filters::lod(it->second, u, v, 0);
}

// Reads what level + 1 holds at the same place. The coarsest level in use is max_mip_level - 1; it
// has nothing above it and gets 0, which ends the chain of sums over the levels.
float coarser_depth(const Chain& temp, float u, float v, int level, int max_mip_level) {
    if (level >= std::max(max_mip_level - 1, 0)) return 0.0f;
    return filters::lod(temp, u, v, level + 1);
}

// A zero vector stays zero instead of turning into NaN. crease_main depends on this, because a
// particle off the map gets a zero normal and is then steered by its inertia alone.
vec3 safe_normalize(vec3 v) {
    const float l = length(v);
    return l > 0.0f ? v * (1.0f / l) : vec3{0, 0, 0};
}

// With hi at or below lo the ramp becomes a hard step at lo, which avoids a division by zero when
// both bounds are equal.
float linear_clamp_step(float lo, float hi, float v) {
    if (hi <= lo) return v >= lo ? 1.0f : 0.0f;
    return clamp((v - lo) / (hi - lo), 0.0f, 1.0f);
}

vec3 fetch_or_zero(const Chain& t, int x, int y, int level, int size) {
    if (x < 0 || y < 0 || x >= size || y >= size) return {0, 0, 0};
    const Image& L = t[(size_t)level];
    return {L.get(x, y, 0), L.get(x, y, 1), L.get(x, y, 2)};
}

template <class F>
void each_texel(int n, F f) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) f(x, y);
}

}  // namespace

// At least one particle is returned up to a width of 4096, and none above it. A level of 64 by 64
// at density 0.5 gives 0.125 * 4096 * 0.5 = 256 particles.
int crease_particle_count(int width, int height, float density) {
    if (width > 4096) return 0;
    return (int)std::ceil(std::max(1.0f, 0.125f * (float)width * (float)height * density));
}

// Resets one level before its particles run. The particles always live in level 0 of their chain,
// addressed with the size of the level being worked on, so just the n by n corner is cleared.
void crease_pre(State& s, const Step& st) {
    const int n = st.level_size();
    Image& particles = level_of(s, "particles_data", 0);
    Image& tracking = level_of(s, "tracking", st.level);
    Image& temp = level_of(s, "temp_height", st.level);
    Image& normal = level_of(s, "normal", st.level);
    each_texel(n, [&](int x, int y) {
        // A life of -1 marks a particle that has not spawned yet; crease_main spawns those below
        // -0.5. The zeros also clear the remembered direction, so a first step has no earlier
        // heading to follow.
        for (int k = 0; k < 4; ++k) particles.at(x, y, k) = k == 3 ? -1.0f : 0.0f;
        tracking.at(x, y) = 0.0f;  // the bits of 0u
        temp.at(x, y) = 0.0f;
        for (int k = 0; k < 4; ++k) normal.at(x, y, k) = k == 2 ? 1.0f : 0.0f;
    });
}

// Once crease_post_main has run at level + 1, that level holds the depth carved so far.
// Subtracting it gives the input height as already carved by the coarser levels, so the normals
// and the finer particles follow that relief. This needs the levels to be taken from the coarsest
// to the finest.
void crease_pre_main_1(State& s, const Step& st) {
    const int n = st.level_size();
    const Chain temp_before = s.at("temp_height");
    Image& temp = level_of(s, "temp_height", st.level);
    each_texel(n, [&](int x, int y) {
        const float u = ((float)x + 0.5f) / (float)n, v = ((float)y + 0.5f) / (float)n;
        const float h = input_or(s, "input_height", x, y, st.level, n, 0.0f);
        temp.at(x, y) = h - coarser_depth(temp_before, u, v, st.level, st.max_mip_level);
    });
}

void crease_pre_main_2(State& s, const Step& st) {
    const int n = st.level_size();
    const Chain& temp = s.at("temp_height");
    Image& normal = level_of(s, "normal", st.level);
    const float scale = (float)n;
    each_texel(n, [&](int x, int y) {
        auto h = [&](int i, int j) {
            // Clamping repeats the border texel, so a steady ramp shows half its steepness in the
            // outermost row or column.
            return filters::fetch(temp, std::clamp(x + i - 1, 0, n - 1), std::clamp(y + j - 1, 0, n - 1), st.level);
        };
        // The difference spans two texels and is multiplied by n, and the z of 2 below accounts
        // for that span. With n = 4 and heights rising by 0.25 per texel along x, dX is 0.5 * 4 =
        // 2 and the normal is (-2, 0, 2) normalised, a slope of 45 degrees. The horizontal part
        // points downhill.
        const float dX = ((0.5f * h(2, 1) + 0.25f * h(2, 0) + 0.25f * h(2, 2)) - (0.5f * h(0, 1) + 0.25f * h(0, 0) + 0.25f * h(0, 2))) * scale;
        const float dY = ((0.5f * h(1, 2) + 0.25f * h(0, 2) + 0.25f * h(2, 2)) - (0.5f * h(1, 0) + 0.25f * h(0, 0) + 0.25f * h(2, 0))) * scale;
        const vec3 nv = normalize(vec3{-dX, -dY, 2.0f});
        normal.at(x, y, 0) = nv.x, normal.at(x, y, 1) = nv.y, normal.at(x, y, 2) = nv.z, normal.at(x, y, 3) = 0.0f;
    });
}

// Advances each particle by one step: spawn if needed, choose a direction from the normals, move
// one texel, stamp the depth, then age. A particle takes two neighbouring texels, the first with
// position, depth and life, the second with the last direction and its horizontal length.
void crease_main(State& s, const Step& st, const Crease& u) {
    const int n = st.level_size();
    const int count = std::min(crease_particle_count(n, n, u.density), n * n);
    const Chain& normal = s.at("normal");
    Image& particles = level_of(s, "particles_data", 0);
    Image& tracking = level_of(s, "tracking", st.level);
    const int half = std::max(n / 2, 1);
    // Where a coarser level exists, its normal is subtracted in proportion to local_normal, which
    // leaves the relief that this level adds. On the coarsest level the flat normal (0, 0, 1)
    // takes its place.
    const bool coarser = st.level < std::max(st.max_mip_level - 1, 0);
    for (int i = 0; i < count; ++i) {
        const int ax = 2 * (i % half), ay = i / half;
        vec2 pos{particles.get(ax, ay, 0), particles.get(ax, ay, 1)};
        float d = particles.get(ax, ay, 2), life = particles.get(ax, ay, 3);
        const vec3 Q{particles.get(ax + 1, ay, 0), particles.get(ax + 1, ay, 1), particles.get(ax + 1, ay, 2)};
        float B[4] = {Q.x, Q.y, Q.z, particles.get(ax + 1, ay, 3)};
        // The state mixes iteration, index and seed, and the last bit is forced on so that it is
        // never zero. The draws happen only at a spawn, so later steps of a particle use no random
        // numbers from it.
        uint32_t state = ((uint32_t)(st.iteration_progression * 97843.0f) + (uint32_t)i * 1973u + (uint32_t)(u.seed * 8000.0f)) | 1u;
        bool fresh = false;
        if (life < -0.5f) {
            pos.x = Hash_Float01(state);
            pos.y = Hash_Float01(state);
            d = mix(1.0f, Hash_Float01(state), u.randomize_depth);
            // The exponent is at least 1, and raising it pushes the depths towards shallow. A
            // value of 0.5 with a distribution of 0.1 gets the exponent 3 and becomes 0.125.
            d = std::pow(d, std::max(1.0f, 30.0f * u.randomize_depth_distribution));
            // The emission mask does two jobs: at 0 the particle is born dead, and above 0 it
            // scales the depth.
            const float e = lod_or(s, "emission_mask", pos.x, pos.y, 1.0f);
            life = e > 0.0f ? 1.0f : 0.0f;
            d *= e;
            fresh = true;
        }
        const int tx = (int)std::floor(pos.x * (float)n), ty = (int)std::floor(pos.y * (float)n);
        const bool inside = tx >= 0 && ty >= 0 && tx < n && ty < n;
        vec3 nv = fetch_or_zero(normal, tx, ty, st.level, n);
        vec3 C{0, 0, 1};
        if (coarser) C = fetch_or_zero(normal, tx / 2, ty / 2, st.level + 1, std::max(n / 2, 1));
        if (!inside) C = {0, 0, 0};
        nv = safe_normalize(nv - C * u.local_normal);
        const float a = Hermite2DSeed({pos.x / u.randomize_scale, pos.y / u.randomize_scale}, u.seed) * u.randomize_intensity * TWO_PI;
        const float ca = std::cos(a), sa = std::sin(a);
        nv = {nv.x * ca - nv.y * sa, nv.x * sa + nv.y * ca, nv.z};
        // On a first step Q is zero, so inertia merely shortens the vector and the normalisation
        // restores it, as long as inertia is below 1. From then on inertia bends the new direction
        // towards the last one.
        nv = safe_normalize({mix(nv.x, Q.x, u.inertia), mix(nv.y, Q.y, u.inertia), mix(nv.z, Q.z, u.inertia)});
        // Small turns are ignored: the old direction stays unless the new one departs by more than
        // required_deviation. At 0.1 radians the limit is cos 0.1 = 0.995, so a turn of 0.05, with
        // a dot product of 0.9987, keeps Q. Almost flat directions, with z of 0.99 or more, skip
        // this rule.
        if (dot(nv, Q) > std::cos(u.required_deviation) && nv.z < 0.99f) nv = Q;
        const float g = std::sqrt(nv.x * nv.x + nv.y * nv.y);
        const float slope = std::acos(clamp(nv.z, -1.0f, 1.0f));
        // The spawn angle is tested on the birth step alone; a particle that later reaches flatter
        // ground goes on.
        if (fresh && slope < u.min_spawn_angle) life = 0.0f;
        if (g != 0.0f && life > 0.0f) {
            B[0] = nv.x, B[1] = nv.y, B[2] = nv.z, B[3] = g;
            const float sv = get_curve_at(1.0f - life, u.curve_lifetime);
            // Dividing by g makes the horizontal direction a unit vector, so a step is one texel
            // long whatever the slope. The stamp below goes to the texel reached, not the one
            // left.
            pos.x += nv.x / g / (float)n;
            pos.y += nv.y / g / (float)n;
            const int x2 = (int)std::floor(pos.x * (float)n), y2 = (int)std::floor(pos.y * (float)n);
            const float k = mix(1.0f, linear_clamp_step(u.slope_min_max.x, u.slope_min_max.y, slope), u.modulate_depth_by_slope);
            if (x2 >= 0 && y2 >= 0 && x2 < n && y2 < n) {
                // The depth is limited before it is turned into fixed point, so the cast gets a
                // non-negative value. Keeping the larger of old and new lets crossing trails hold
                // the deepest stamp rather than add up, whatever order the particles come in.
                const uint32_t want = (uint32_t)(clamp(k * d * sv, 0.0f, 7.99f) * filters::FIXED_SCALE);
                const uint32_t have = std::bit_cast<uint32_t>(tracking.get(x2, y2));
                tracking.at(x2, y2) = std::bit_cast<float>(std::max(want, have));
            }
        } else {
            life = 0.0f;
        }
        // A dead particle is set to 0 and then aged, so it rests at minus one step. While a step
        // is no more than 0.5, that stays clear of the -0.5 that would spawn it again.
        life -= st.iteration_percentage;
        particles.at(ax, ay, 0) = pos.x, particles.at(ax, ay, 1) = pos.y, particles.at(ax, ay, 2) = d, particles.at(ax, ay, 3) = life;
        for (int k = 0; k < 4; ++k) particles.at(ax + 1, ay, k) = B[k];
    }
}

// Widens the one-texel trails into grooves. Each texel looks through the square of radius r and
// keeps the strongest depth times weight, then adds the coarser levels' depth. From here on
// temp_height holds accumulated depth instead of a height, which is what crease_post and the next
// finer level expect.
void crease_post_main(State& s, const Step& st, const Crease& u) {
    const int n = st.level_size();
    const Chain temp_before = s.at("temp_height");
    const Image& tracking = s.at("tracking")[(size_t)st.level];
    Image& temp = level_of(s, "temp_height", st.level);
    const int r = std::max(u.max_width, 1);
    const float tau = 1.0f / (st.size_z / (float)(1 << st.level));  // one texel width of the level in height units
    each_texel(n, [&](int x, int y) {
        float depth = 0.0f;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int qx = x + dx, qy = y + dy;
                if (qx < 0 || qy < 0 || qx >= n || qy >= n) continue;
                const float v = (float)std::bit_cast<uint32_t>(tracking.get(qx, qy)) * (1.0f / filters::FIXED_SCALE);
                // The weight falls with distance from the trail. With r = 4 and no modulation, a
                // texel 2 away gets (4 - 2) / 4 = 0.5. With full modulation a trail of depth 0.5
                // reaches only 2 texels, and its centre weight also drops to 0.5 before the curve.
                float w = ((float)r * mix(1.0f, v, u.modulate_width_by_depth) - std::sqrt((float)(dx * dx + dy * dy))) / (float)r;
                w = get_curve_at(w, u.curve_shape);
                depth = std::max(depth, v * w);
            }
        const float uu = ((float)x + 0.5f) / (float)n, vv = ((float)y + 0.5f) / (float)n;
        temp.at(x, y) = coarser_depth(temp_before, uu, vv, st.level, st.max_mip_level) +
                        u.relative_depth * 10.0f * tau * depth * st.current_weight;
    });
}

void crease_post(State& s, const Step& st, const Crease& u) {
    const int n = st.level_size();
    const Chain& temp = s.at("temp_height");
    Image& out = level_of(s, "output_main", 0);
    Image& mask = level_of(s, "output_mask", 0);
    each_texel(n, [&](int x, int y) {
        const float uu = ((float)x + 0.5f) / (float)n, vv = ((float)y + 0.5f) / (float)n;
        const float h0 = input_or(s, "input_height", x, y, 0, n, 0.0f);
        const float g = filters::fetch(temp, x, y, 0);
        const float a = lod_or(s, "active_mask", uu, vv, 1.0f);
        // Level 0 of temp_height is the sum of all carved levels. With h0 = 0.5, g = 0.02,
        // max_mask_dig = 0.04, a straight curve and an active mask of 1, m is 0.5; a post_raise of
        // 0.01 then lifts 0.48 to 0.485.
        float h = h0 - g;
        const float m = get_curve_at(g / u.max_mask_dig, u.curve_mask) * a;
        h += m * u.post_raise;
        float w = 0;
        out.at(x, y) = self_blend_inner(u.blend.mode, h0, h, u.blend.blending * a, u.blend.soft_radius, w);
        mask.at(x, y) = filters::unorm16(m);
    });
}

}  // namespace shader_reference::terrain_filters

// ---- Filter Crumbling ----

namespace shader_reference::terrain_filters {

namespace {

using filters::Chain;
using filters::Image;
using filters::State;
using filters::Step;

bool inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

// A particle needs two texels, so an n by n image has (n / 2) * n slots, or 2048 for n = 64. At n
// = 1 none act, which keeps crumbling_pre_init_particles from dividing by n / 2 = 0.
bool acts(int i, float amount, int n) { return (float)i < amount && i < (n / 2) * n; }

// Depends on index and seed alone, so footprint can rebuild the state at any time. A rock
// therefore has the same shape when it digs its pit and when it is laid down.
uint32_t crumbling_hash(int i, float seed) { return ((uint32_t)i * 1973u + (uint32_t)(seed * 8000.0f)) | 1u; }

float smoothstep_or_step(float lo, float hi, float x) {
    if (hi <= lo) return x >= lo ? 1.0f : 0.0f;
    return smoothstep(lo, hi, x);
}

// compute_normal_mip of the heights of level 0 of `t` (clamped reads, scaled by its width).
vec3 normal_of(const Chain& t, int x, int y) {
    const Image& L = t[0];
    auto h = [&](int i, int j) { return L.get(std::clamp(x + i - 1, 0, L.w - 1), std::clamp(y + j - 1, 0, L.h - 1)); };
    const float scale = (float)L.w;
    const float dX = ((0.5f * h(2, 1) + 0.25f * h(2, 0) + 0.25f * h(2, 2)) - (0.5f * h(0, 1) + 0.25f * h(0, 0) + 0.25f * h(0, 2))) * scale;
    const float dY = ((0.5f * h(1, 2) + 0.25f * h(0, 2) + 0.25f * h(2, 2)) - (0.5f * h(1, 0) + 0.25f * h(0, 0) + 0.25f * h(2, 0))) * scale;
    return normalize(vec3{-dX, -dY, 2.0f});
}

float input_height(const State& s, int x, int y, int n) {
    auto it = s.find("input_height");
    return it == s.end() ? 0.0f : filters::input_fetch(it->second, x, y, 0, n);
}

float mask_at(const State& s, const char* name, float u, float v) {
    auto it = s.find(name);
    return it == s.end() ? 1.0f : filters::lod(it->second, u, v, 0);
}

// The bits are reinterpreted, not converted. The float value of such a texel means nothing, so it
// must be read and written through this pair.
uint32_t bits(const Image& L, int x, int y) { return std::bit_cast<uint32_t>(L.get(x, y)); }
void set_bits(Image& L, int x, int y, uint32_t v) { L.at(x, y) = std::bit_cast<float>(v); }

// Calls f for each texel that a live rock covers, with the centre, the texel, the profile and the
// radius in texels. A rock whose centre is off the map is dropped whole, while one near the edge
// just loses the texels outside.
template <class F>
void footprint(const Image& particles, int i, int n, const Crumbling& u, F f) {
    const int ax = 2 * (i % std::max(n / 2, 1)), ay = i / std::max(n / 2, 1);
    if (particles.get(ax, ay, 3) < 0.5f) return;
    const int cx = (int)std::floor(particles.get(ax, ay, 0) * (float)n), cy = (int)std::floor(particles.get(ax, ay, 1) * (float)n);
    if (!inside(cx, cy, n, n)) return;
    const float size = particles.get(ax, ay, 2);
    const int r = (int)std::floor(size);
    const uint32_t state = crumbling_hash(i, u.seed);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            if (!inside(cx + dx, cy + dy, n, n)) continue;
            // Maps the offset to the rock's unit square: with a size of 2.5, dx runs from -2 to 2
            // and gives 0.1 to 0.9, with the centre at 0.5.
            const float P = getRockHeight({0.5f * ((float)dx / size + 1.0f), 0.5f * ((float)dy / size + 1.0f)}, state, u.variation,
                                          u.rock_style).x;
            if (P > 0.0f) f(cx, cy, cx + dx, cy + dy, P, size);
        }
}

}  // namespace

uint32_t crumbling_to_fixed(float h) {
    // The upper bound is the largest float below 2^31; the next one up would overflow the signed
    // cast. Adding 2^31 afterwards makes the unsigned order follow the height order, so height 0
    // is stored as 2147483648, lower ground is smaller, and min and max work on the stored bits.
    const int32_t v = (int32_t)clamp(h * filters::FIXED_SCALE, -2147483648.0f, 2147483520.0f);
    return (uint32_t)v + 2147483648u;
}
float crumbling_from_fixed(uint32_t v) { return (float)(int32_t)(v - 2147483648u) / filters::FIXED_SCALE; }

// Tracking starts as the input ground, so the minimum taken in crumbling_pre_bake_dig has a
// surface to dig into, and a texel no rock touches can be told by its unchanged value.
void crumbling_pre_init_textures(State& s, const Step& st) {
    const int n = st.level_size();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const vec3 nv = s.count("input_height") ? normal_of(s.at("input_height"), x, y) : vec3{0, 0, 1};
            Image& normal = s.at("normal")[0];
            normal.at(x, y, 0) = nv.x, normal.at(x, y, 1) = nv.y, normal.at(x, y, 2) = nv.z, normal.at(x, y, 3) = 0.0f;
            for (int k = 0; k < 4; ++k) s.at("particles_data")[0].at(x, y, k) = 0.0f;
            set_bits(s.at("tracking")[0], x, y, crumbling_to_fixed(input_height(s, x, y, n)));
            set_bits(s.at("occupancy_1")[0], x, y, 0);
            set_bits(s.at("occupancy_2")[0], x, y, 0);
        }
}

// Draws position, size, impulse, inertia and friction from one state, in that order; moving a draw
// would change the values of those after it. The first texel gets position, size and the alive
// flag, the second velocity, inertia and friction.
void crumbling_pre_init_particles(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    const Image& normal = s.at("normal")[0];
    Image& particles = s.at("particles_data")[0];
    for (int i = 0; i < n * n; ++i) {
        if (!acts(i, u.amount, n)) continue;
        uint32_t state = crumbling_hash(i, u.seed);
        vec2 p;
        p.x = Hash_Float01(state);
        p.y = Hash_Float01(state);
        const float e = mask_at(s, "emission_mask", p.x, p.y);
        float alive = e > 0.0f ? 1.0f : -1.0f;
        const int cx = (int)std::floor(p.x * (float)n), cy = (int)std::floor(p.y * (float)n);
        vec3 sum{0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // The nine samples lie two texels apart, so the normal is smoothed over a 5 by 5
                // area. Samples off the map are left out, and an empty sum falls back to flat
                // ground.
                const int qx = cx + 2 * dx, qy = cy + 2 * dy;
                if (inside(qx, qy, n, n)) sum = sum + vec3{normal.get(qx, qy, 0), normal.get(qx, qy, 1), normal.get(qx, qy, 2)};
            }
        const vec3 N = length(sum) > 0.0f ? normalize(sum) : vec3{0, 0, 1};
        const float slope = std::acos(clamp(N.z, -1.0f, 1.0f));
        if (slope < u.spawn_angle.x) alive = -1.0f;
        float size = mix(u.debris_min_max.x, u.debris_min_max.y, Hash_Float01(state));
        // Size goes from a share of the map to a radius in texels: 0.01 with full mask and slope
        // on 512 texels is 5.12. The minimum of 1 protects the divisions by size in footprint.
        size = std::max(1.0f, size * e * smoothstep_or_step(u.spawn_angle.x, u.spawn_angle.y, slope) * (float)n);
        const float impulse = mix(u.initial_impulse_range.x, u.initial_impulse_range.y, Hash_Float01(state));
        const float inertia = mix(u.inertia_range.x, u.inertia_range.y, Hash_Float01(state));
        const float friction = mix(u.friction_range.x, u.friction_range.y, Hash_Float01(state));
        const int ax = 2 * (i % (n / 2)), ay = i / (n / 2);
        const float A[4] = {p.x, p.y, size, alive};
        // Dividing by n makes the impulse count in texels: on a fully horizontal normal, 1 means
        // one texel per step.
        const float B[4] = {N.x * impulse / (float)n, N.y * impulse / (float)n, inertia, friction};
        for (int k = 0; k < 4; ++k) particles.at(ax, ay, k) = A[k], particles.at(ax + 1, ay, k) = B[k];
    }
}

void crumbling_pre_bake_dig(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    const float tau = 1.0f / st.size_z;
    Image& tracking = s.at("tracking")[0];
    for (int i = 0; i < n * n; ++i) {
        if (!acts(i, u.amount, n)) continue;
        footprint(s.at("particles_data")[0], i, n, u, [&](int cx, int cy, int x, int y, float P, float size) {
            // The pit is measured from the input height at the rock's centre, not at the texel, so
            // it ignores the ground's tilt. Size * tau turns texels into height: radius 5, full
            // profile and size_z 1000 dig 0.005. The minimum keeps the deepest pit where rocks
            // overlap.
            const uint32_t v = crumbling_to_fixed(input_height(s, cx, cy, n) - P * size * tau);
            set_bits(tracking, x, y, std::min(bits(tracking, x, y), v));
        });
    }
}

void crumbling_pre_merge_dig(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    Image& tracking = s.at("tracking")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float a = mask_at(s, "active_mask", ((float)x + 0.5f) / (float)n, ((float)y + 0.5f) / (float)n);
            const uint32_t t = bits(tracking, x, y);
            const float h = input_height(s, x, y, n);
            // Untouched texels are found by comparing fixed-point values. Comparing floats would
            // leave a tiny rounding difference, and any delta above 0 also brings in dig_offset.
            const float delta = t == crumbling_to_fixed(h) ? 0.0f : std::fabs(h - crumbling_from_fixed(t));
            const float mask = get_curve_at(delta * u.dig_intensity / u.max_mask_dig, u.curve_dig) * a;
            const float dug = h - delta * u.dig_intensity + (delta > 0.0f ? u.dig_offset : 0.0f);
            s.at("output_main")[0].at(x, y) = dug;
            s.at("output_mask")[0].at(x, y) = filters::unorm16(mask);
            // Tracking restarts from the dug surface, since crumbling_post_1 raises it with a
            // maximum and would otherwise start from the raw pits.
            set_bits(tracking, x, y, crumbling_to_fixed(dug));
        }
}

// Moves each rock by one step and resolves at most one collision. Occupied cells are read from
// occupancy_1 and written to occupancy_2, so the cells tested do not change during the step.
// Particles are updated in place, however, so a neighbour with a lower index is already seen at
// its new position.
void crumbling_main(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    const int grid = std::min(512, n);
    const Image& normal = s.at("normal")[0];
    Image& particles = s.at("particles_data")[0];
    const Image& occupancy = s.at("occupancy_1")[0];
    Image& next = s.at("occupancy_2")[0];
    const int half = std::max(n / 2, 1);
    std::set<int> written;
    for (int i = 0; i < n * n; ++i) {
        if (!acts(i, u.amount, n)) continue;
        const int ax = 2 * (i % half), ay = i / half;
        const float A[4] = {particles.get(ax, ay, 0), particles.get(ax, ay, 1), particles.get(ax, ay, 2), particles.get(ax, ay, 3)};
        const float B[4] = {particles.get(ax + 1, ay, 0), particles.get(ax + 1, ay, 1), particles.get(ax + 1, ay, 2), particles.get(ax + 1, ay, 3)};
        if (A[3] < -0.5f) continue;
        vec2 p{A[0], A[1]};
        const int cx = (int)std::floor(p.x * (float)n), cy = (int)std::floor(p.y * (float)n);
        const vec3 N = inside(cx, cy, n, n) ? vec3{normal.get(cx, cy, 0), normal.get(cx, cy, 1), normal.get(cx, cy, 2)} : vec3{0, 0, 0};
        // The downhill part of the normal adds up to one texel per step, and the old velocity is
        // damped by friction and inertia: with friction 0.2 and inertia 0.5, 0.8 * 0.5 = 0.4 of it
        // remains.
        vec2 v{N.x / (float)n + B[0] * (1.0f - B[3]) * B[2], N.y / (float)n + B[1] * (1.0f - B[3]) * B[2]};
        const vec2 q{p.x + v.x, p.y + v.y};
        const int gx = (int)std::floor(q.x * (float)grid), gy = (int)std::floor(q.y * (float)grid);
        const uint32_t k = inside(gx, gy, grid, grid) ? bits(occupancy, gx, gy) : 0u;
        // Cells store index + 1 so that 0 can mean empty, and a rock's own mark does not block it.
        // If another rock holds the cell, this one does not advance to q; it stays or is pushed
        // apart, yet keeps its new velocity.
        if (k == 0u || k - 1u == (uint32_t)i) {
            p = q;
        } else {
            const int j = (int)(k - 1u);
            const int jx = 2 * (j % half), jy = j / half;
            const vec2 pj{particles.get(jx, jy, 0), particles.get(jx, jy, 1)};
            const vec2 vj{particles.get(jx + 1, jy, 0), particles.get(jx + 1, jy, 1)};
            const float s1 = A[2] / (float)n, s2 = particles.get(jx, jy, 2) / (float)n;
            const float m1 = s1 * s1, m2 = s2 * s2;
            const float d = std::sqrt((p.x - pj.x) * (p.x - pj.x) + (p.y - pj.y) * (p.y - pj.y));
            if (d < s1 + s2) {
                // The unit vector points from the other rock to this one. Two rocks at the same
                // spot have no direction, so x is taken, and the next line moves this rock until
                // the two just touch. The other rock is left as it is.
                const vec2 un = d > 0.0f ? vec2{(p.x - pj.x) / d, (p.y - pj.y) / d} : vec2{1.0f, 0.0f};
                p = {p.x + un.x * (s1 + s2 - d), p.y + un.y * (s1 + s2 - d)};
                const vec2 r{p.x - pj.x, p.y - pj.y};
                if ((pj.x - p.x) * v.x + (pj.y - p.y) * v.y > 0.0f) {
                    // Elastic exchange along the line of centres, with the squared radius as mass.
                    // For equal masses the factor is 1, so a head-on hit against a resting rock
                    // takes away the whole approach velocity. The test above limits this to rocks
                    // still moving towards each other.
                    const float f = (2.0f * m2 / (m1 + m2)) * (((v.x - vj.x) * r.x + (v.y - vj.y) * r.y) / (r.x * r.x + r.y * r.y));
                    v = {v.x - f * r.x, v.y - f * r.y};
                    const float dv = v.x * un.x + v.y * un.y;
                    v = {v.x - 2.0f * dv * un.x, v.y - 2.0f * dv * un.y};
                }
            }
        }
        if (A[3] > 0.5f) {
            const int tx = (int)std::floor(p.x * (float)grid), ty = (int)std::floor(p.y * (float)grid);
            if (inside(tx, ty, grid, grid)) {
                // Rocks that end a step in one cell race for it on the driver: any of them may hold it.
                if (written.count(ty * grid + tx)) {
                    auto it = s.find(filters::UNDECIDED);
                    if (it != s.end()) it->second[0].at(tx, ty) = 1.0f;
                }
                written.insert(ty * grid + tx);
                set_bits(next, tx, ty, (uint32_t)i + 1u);
            }
        }
        particles.at(ax, ay, 0) = p.x, particles.at(ax, ay, 1) = p.y;
        particles.at(ax + 1, ay, 0) = v.x, particles.at(ax + 1, ay, 1) = v.y;
    }
}

void crumbling_main_cleanup(State& s, const Step& st) {
    const int n = st.level_size();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) set_bits(s.at("occupancy_1")[0], x, y, 0);
}

// The counterpart of crumbling_pre_bake_dig at the rocks' final positions: profiles are added to
// the dug ground under the centre, and the maximum keeps the highest rock. It needs the dug
// surface in output_main, which crumbling_post_2 overwrites.
void crumbling_post_1(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    const float tau = 1.0f / st.size_z;
    Image& tracking = s.at("tracking")[0];
    const Image& dug = s.at("output_main")[0];
    for (int i = 0; i < n * n; ++i) {
        if (!acts(i, u.amount, n)) continue;
        footprint(s.at("particles_data")[0], i, n, u, [&](int cx, int cy, int x, int y, float P, float size) {
            const uint32_t v = crumbling_to_fixed(dug.get(cx, cy) + P * size * tau);
            set_bits(tracking, x, y, std::max(bits(tracking, x, y), v));
        });
    }
}

// Turns the deposits into the final height. With h = 0.4, a tracked 0.43, fill_intensity 0.5 and
// fill_offset 0.001, f is 0.4 + 0.015 + 0.001 = 0.416. The final blend works against the undug
// input h0, so digging and filling are weighted together.
void crumbling_post_2(State& s, const Step& st, const Crumbling& u) {
    const int n = st.level_size();
    const Image& tracking = s.at("tracking")[0];
    Image& out = s.at("output_main")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float a = mask_at(s, "active_mask", ((float)x + 0.5f) / (float)n, ((float)y + 0.5f) / (float)n);
            const uint32_t t = bits(tracking, x, y);
            const float h = out.get(x, y);
            const float h0 = input_height(s, x, y, n);
            const float delta = t == crumbling_to_fixed(h) ? 0.0f : std::fabs(h - crumbling_from_fixed(t));
            float f = h + delta * u.fill_intensity + (delta > 0.0f ? u.fill_offset : 0.0f);
            f = std::max(h, f);
            const float mask = get_curve_at((f - h) / u.max_mask_fill, u.curve_fill) * a;
            float w = 0;
            out.at(x, y) = self_blend(u.blend.mode, h0, f, u.blend.blending * a, u.blend.soft_radius, w);
            s.at("output_mask2")[0].at(x, y) = filters::unorm16(mask);
        }
}

}  // namespace shader_reference::terrain_filters

// ---- the two-seed jump flooding, Shore and Slice Extract ----

namespace shader_reference::terrain_filters {

namespace {

using filters::Chain;
using filters::Image;
using filters::State;
using filters::Step;

constexpr float SHORE_DIAGONAL = 1.414f;
// The first four are straight neighbours and the last four diagonal. shore_main_1 relies on that
// split for the distance and for which flow image an entry goes to.
const int SHORE_NEIGHBOURS[8][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// Zero can stand for no seed because texel centres never lie at 0: on 4 texels the first is at
// 0.125.
bool has_seed(float u, float v) { return u != 0.0f && v != 0.0f; }

float texel_uv(int i, int n) { return ((float)i + 0.5f) / (float)n; }

float lod_input(const State& s, const char* name, float u, float v, int k, float fallback) {
    auto it = s.find(name);
    return it == s.end() ? fallback : filters::lod(it->second, u, v, 0, k);
}

float fetch_input(const State& s, const char* name, int x, int y, int n, float fallback) {
    auto it = s.find(name);
    return it == s.end() ? fallback : filters::input_fetch(it->second, x, y, 0, n);
}

void mark_undecided(State& s, int level, int x, int y) {
    auto it = s.find(filters::UNDECIDED);
    if (it != s.end()) it->second[(size_t)level].at(x, y) = 1.0f;
}

// Needs a level of at least 1, with the finer level below already filled.
float mean_below(const Chain& t, int x, int y, int level) {
    const Image& L = t[(size_t)level - 1];
    return 0.25f * (L.get(2 * x, 2 * y) + L.get(2 * x + 1, 2 * y) + L.get(2 * x, 2 * y + 1) + L.get(2 * x + 1, 2 * y + 1));
}

}  // namespace

float jf_distance(vec2 seed, vec2 uv) {
    if (!has_seed(seed.x, seed.y)) return JF_FAR;
    const float dx = seed.x - uv.x, dy = seed.y - uv.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Every texel becomes a seed of exactly one kind, holding its own position: the first kind in
// channels 0 and 1, the other in 2 and 3. The result goes to landmass_mask_2 while jf_pass reads
// landmass_mask_1, so the caller has to hand it over between passes.
void jf_seeds(State& s, const Step& st, const std::function<bool(int, int)>& first_kind) {
    const int n = st.level_size();
    Image& out = s.at("landmass_mask_2")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float u = texel_uv(x, n), v = texel_uv(y, n);
            const bool first = first_kind(x, y);
            const float value[4] = {first ? u : 0.0f, first ? v : 0.0f, first ? 0.0f : u, first ? 0.0f : v};
            for (int k = 0; k < 4; ++k) out.at(x, y, k) = value[k];
        }
}

void jf_pass(State& s, const Step& st, int iteration, int count) {
    const int n = st.level_size();
    // The stride halves with each pass and ends at 1: a count of 4 gives 8, 4, 2, 1. Large strides
    // carry seeds far and the small ones refine them, so the order cannot be changed.
    const int step = 1 << std::max(count - 1 - iteration, 0);
    const Image& in = s.at("landmass_mask_1")[0];
    Image& out = s.at("landmass_mask_2")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const vec2 uv{texel_uv(x, n), texel_uv(y, n)};
            float best[2] = {JF_FAR, JF_FAR};
            vec2 seed[2];
            // dy outer, dx inner: a tie keeps the candidate met first.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int cx = x + dx * step, cy = y + dy * step;
                    if (!inside(cx, cy, n, n)) continue;
                    for (int kind = 0; kind < 2; ++kind) {
                        const vec2 c{in.get(cx, cy, 2 * kind), in.get(cx, cy, 2 * kind + 1)};
                        if (!has_seed(c.x, c.y)) continue;
                        const float d = jf_distance(c, uv);
                        if (d < best[kind]) best[kind] = d, seed[kind] = c;
                    }
                }
            const float value[4] = {seed[0].x, seed[0].y, seed[1].x, seed[1].y};
            for (int k = 0; k < 4; ++k) out.at(x, y, k) = value[k];
        }
}

void shore_create_mask_pre(State& s, const Step& st, const Shore& u) {
    const int n = st.level_size();
    jf_seeds(s, st, [&](int x, int y) { return fetch_input(s, "input_heightmap", x, y, n, 0.0f) < u.water_level; });
}

void shore_relief_adjust(State& s, const Step& st, const Shore& u) {
    const int n = st.level_size();
    const Image& L = s.at("landmass_mask_1")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const vec2 uv{texel_uv(x, n), texel_uv(y, n)};
            const float M = lod_input(s, "input_mask", uv.x, uv.y, 0, 1.0f);
            const float h = fetch_input(s, "input_heightmap", x, y, n, 0.0f);
            const float I = u.shore_intensity * mix(1.0f, M, u.shore_intensity_modulation);
            const float dw = jf_distance({L.get(x, y, 0), L.get(x, y, 1)}, uv);
            const float dl = jf_distance({L.get(x, y, 2), L.get(x, y, 3)}, uv);
            const float a = clamp(dw / std::max(0.0001f, u.seashore_distance * mix(1.0f, M, u.seashore_modulation)), 0.0f, 1.0f);
            const float b = clamp(dl / std::max(0.0001f, u.nearshore_distance * mix(1.0f, M, u.nearshore_modulation)), 0.0f, 1.0f);
            // Turns the two distances into one position across the shore. Far inland a = 1 and b =
            // 0 give 0, the waterline with both at 0 gives 0.5, and open water with a = 0 and b =
            // 1 gives 1. Land halfway through the seashore band has S = 0.25.
            const float S = ((1.0f - a) + b) * 0.5f;
            const float sand = std::max(0.0f, get_curve_at(S, u.curves[4]) * u.sand_amount) * I;
            const float a2 = get_curve_at(a, u.curves[0]);
            // The curve's result is inverted, so here 1 flattens to the water level and 0 keeps
            // the height, the opposite of a2 on the land side.
            const float b2 = 1.0f - get_curve_at(b, u.curves[1]);
            const float hs = mix(u.water_level, h, a2);
            const float hn = mix(u.water_level, h, b2);
            s.at("output_main")[0].at(x, y) = mix(h, mix(hs, hn, S), I);
            s.at("output_mask")[0].at(x, y) = filters::unorm16(get_curve_at(S, u.curves[2]));
            s.at("sand_1")[0].at(x, y) = sand;
            s.at("sand_2")[0].at(x, y) = sand;
        }
}

// Fills one coarser level of sand and height from the level below, so it must run from level 1
// upwards.
void shore_init_sand(State& s, const Step& st) {
    const int m = st.level, n = st.level_size();
    Chain& sand = s.at("sand_1");
    Chain& out = s.at("output_main");
    Image& flow = s.at("out_flow_sand")[(size_t)m];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            sand[(size_t)m].at(x, y) = mean_below(sand, x, y, m);
            out[(size_t)m].at(x, y) = mean_below(out, x, y, m);
            for (int k = 0; k < 4; ++k) flow.at(x, y, k) = 0.0f;
        }
}

// Below the coarsest level the sand starts from a smooth upsampling of level m + 1, which carries
// the coarser result down; the coarsest level copies itself.
void shore_main_init(State& s, const Step& st) {
    const int m = st.level, n = st.level_size();
    const Chain& sand = s.at("sand_1");
    Image& out = s.at("sand_2")[(size_t)m];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out.at(x, y) = m >= std::max(st.max_mip_level - 1, 0) ? filters::fetch(sand, x, y, m)
                                                                  : filters::bicubic_clamp(sand, texel_uv(x, n), texel_uv(y, n), m + 1);
}

// Works out the sand leaving each texel towards lower neighbours, comparing ground plus sand, and
// moves nothing yet. Only slopes above the limit release sand, so flatter piles stay at rest.
void shore_main_1(State& s, const Step& st, const Shore& u) {
    const int m = st.level, n = st.level_size();
    const Chain& height = s.at("output_main");
    const Chain& sand = s.at("sand_1");
    Image& flow = s.at("out_flow_sand")[(size_t)m];
    Image& corner = s.at("out_flow_sand_corner")[(size_t)m];
    // Turns a height difference into texel widths of this level, so that the arc tangent is a real
    // angle. With size_z 1024 at level 2 it is 256, and a difference of 0.004 gives atan(1.024),
    // about 0.80 radians.
    const float vertical = st.size_z / std::exp2((float)m);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float sh = filters::fetch(sand, x, y, m);
            const float here = filters::fetch(height, x, y, m) + sh;
            float out[8];
            for (int k = 0; k < 8; ++k) {
                const int qx = x + SHORE_NEIGHBOURS[k][0], qy = y + SHORE_NEIGHBOURS[k][1];
                out[k] = 0.0f;
                // Nothing leaves across the level's edge.
                if (!inside(qx, qy, n, n)) continue;
                const float there = filters::fetch(height, qx, qy, m) + filters::fetch(sand, qx, qy, m);
                const float d = std::max(0.0f, here - there) * (k >= 4 ? 1.0f / SHORE_DIAGONAL : 1.0f);
                const float slope = std::atan(d * vertical);
                // The driver's arc tangent parts from the C++ one in the last bits.
                if (d > 0.0f && std::fabs(slope - u.slope_limit_sand) < 1e-5f) mark_undecided(s, m, x, y);
                out[k] = slope > u.slope_limit_sand ? d : 0.0f;
            }
            filters::share(out, 8, sh);
            for (int k = 0; k < 4; ++k) {
                flow.at(x, y, k) = out[k] * 0.25f * st.current_weight;
                corner.at(x, y, k) = out[4 + k] * 0.25f * st.current_weight;
            }
        }
}

// Reads the neighbours' flows, so shore_main_1 must have finished the whole level first. The new
// sand goes to sand_2 and the old amount stays readable in sand_1.
void shore_main_2(State& s, const Step& st) {
    const int m = st.level, n = st.level_size();
    const Chain& sand = s.at("sand_1");
    const Chain& flow = s.at("out_flow_sand");
    const Chain& corner = s.at("out_flow_sand_corner");
    Image& out = s.at("sand_2")[(size_t)m];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out.at(x, y) = filters::fetch(sand, x, y, m) + filters::inflow_sum(flow, &corner, x, y, m, n) -
                           filters::outflow_sum(flow, &corner, x, y, m);
}

void shore_post(State& s, const Step& st, const Shore& u) {
    const int n = st.level_size();
    const Image& s1 = s.at("sand_1")[0];
    const Image& s2 = s.at("sand_2")[0];
    Image& out = s.at("output_main")[0];
    Image& mask = s.at("output_mask2")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float h0 = fetch_input(s, "input_heightmap", x, y, n, 0.0f);
            const float sand = std::max(s1.get(x, y), s2.get(x, y));
            float w = 0;
            // The blend has to come before the mask, which scales the sand by the weight w that
            // the blend hands back.
            out.at(x, y) = self_blend_inner(u.blend.mode, h0, out.get(x, y) + sand, u.blend.blending, u.blend.soft_radius, w);
            mask.at(x, y) = filters::unorm16(filters::mask_curve(sand * w, u.mask_max_sand, u.curves[3]));
        }
}

// Texels below slice_selection form the first kind. An unconnected mask reads as 1, so a selection
// of 1 or less then leaves the first kind without seeds.
void slice_extract_create_mask_pre(State& s, const Step& st, const Slice_Extract& u) {
    const int n = st.level_size();
    jf_seeds(s, st, [&](int x, int y) { return fetch_input(s, "input_mask", x, y, n, 1.0f) < u.slice_selection; });
}

void slice_extract_relief_adjust(State& s, const Step& st, const Slice_Extract& u) {
    const int n = st.level_size();
    const Image& L = s.at("landmass_mask_1")[0];
    Image& out = s.at("output_main")[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const vec2 uv{texel_uv(x, n), texel_uv(y, n)};
            const vec2 o{lod_input(s, "input_warp", uv.x, uv.y, 0, 0.0f) * u.warp_amplitude,
                         lod_input(s, "input_warp", uv.x, uv.y, 1, 0.0f) * u.warp_amplitude};
            // The warp is a share of the map, so n turns it into texels, and the added 0.5 makes
            // the cast pick the nearest one. On 512 texels an offset of 0.01 moves 5.12, so x = 10
            // gives 15.62 and reads texel 15.
            const float fx = (float)x + o.x * (float)n + 0.5f, fy = (float)y + o.y * (float)n + 0.5f;
            // A lookup this close to a texel border may fall on either side of it on the driver.
            if (std::fabs(fx - std::round(fx)) < 1e-4f || std::fabs(fy - std::round(fy)) < 1e-4f) mark_undecided(s, 0, x, y);
            const int lx = std::clamp((int)fx, 0, n - 1), ly = std::clamp((int)fy, 0, n - 1);
            const vec2 moved{clamp(uv.x + o.x, 0.0f, 1.0f), clamp(uv.y + o.y, 0.0f, 1.0f)};
            // The cap also catches the far value returned when a kind has no seed, so the profile
            // then ends at its outer value. Without warp one of the two distances is 0, because a
            // texel is its own nearest seed.
            const float di = std::min(jf_distance({L.get(lx, ly, 0), L.get(lx, ly, 1)}, moved), u.inner_distance_from_mask);
            const float dout = std::min(jf_distance({L.get(lx, ly, 2), L.get(lx, ly, 3)}, moved), u.outer_distance_from_mask);
            const float ti = get_curve_at(di / std::max(0.0001f, u.inner_distance_from_mask), u.curve_inner);
            const float to = get_curve_at(dout / std::max(0.0001f, u.outer_distance_from_mask), u.curve_outer);
            out.at(x, y) = u.offset + ti * u.inner_height_scale + to * u.outer_height_scale;
        }
}

}  // namespace shader_reference::terrain_filters
