/*
 * Computes on the CPU, ray by ray, the parts of a final image: the camera ray, sky and checkered
 * ground, indirect light on the terrain, fog, water, stars and the blend of successive frames.
 * Nothing is kept between calls; scene data comes in as arguments, partly as callables that are
 * sampled by terrain coordinate. Most random functions share one generator state passed by
 * reference, and each draw advances it. The number and order of draws are therefore part of the
 * result: adding, dropping or swapping one changes every later value.
 */
#include "shader_reference_final.h"

#include <cmath>
#include <utility>

namespace shader_reference::final_render {

namespace rm = raymarch;

// The casts come before the products, so overflow wraps as unsigned arithmetic. The final | 1
// makes the seed odd and so never zero: pixel (0, 0) of frame 0 gives 1, and x = 2 gives 3946 | 1
// = 3947.
uint32_t final_seed(int x, int y, int frame) {
    return ((uint32_t)x * 1973u + (uint32_t)y * 9277u + (uint32_t)frame * 26699u) | 1u;
}

// Angles are in radians, with azimuth turning from +y towards +x and elevation rising towards +z.
vec3 sun_direction(float azimuth, float elevation) {
    vec3 L = normalize({std::sin(azimuth) * std::cos(elevation), std::cos(azimuth) * std::cos(elevation),
                        std::sin(elevation)});
    // Exact zeros become 0.0001 so that code may divide by a component, as water_traversal does
    // with L.z. The vector is then very slightly longer than 1.
    if (L.x == 0.0f) L.x = 0.0001f;
    if (L.y == 0.0f) L.y = 0.0001f;
    if (L.z == 0.0f) L.z = 0.0001f;
    return L;
}

// Sunlight fades out just below the horizon: full from elevation 0 up, half at -0.0125 and none
// from -0.025 radians down.
float sun_strength(float sun_intensity, float elevation) { return sun_intensity * smoothstep(-0.025f, 0.0f, elevation); }

// Takes five draws in a fixed order: two for the pixel, one for the start offset, two for the
// lens. The pixel draws happen even without temporal_aa, where t = 0 cancels them, so the later
// draws stay the same in both modes.
void camera_ray(int x, int y, const Camera& c, uint32_t& state, vec3& o, vec3& d) {
    const float r1 = Hash_Float01(state), r2 = Hash_Float01(state);
    const float t = c.temporal_aa ? 1.0f : 0.0f;
    const vec2 uv = {((float)x + (r1 - 0.5f) * t) / c.viewport.x, ((float)y + (r2 - 0.5f) * t) / c.viewport.y};
    d = rm::camera_direction({2.0f * uv.x - 1.0f, 2.0f * uv.y - 1.0f}, c.forward, c.right, c.up, c.fov, c.viewport);
    const float r3 = Hash_Float01(state);
    o = c.position + d * (r3 * 0.1f);
    // The focus point is fixed before the lens offset moves o, and the direction is then aimed
    // back at it. With sensor_size 0 the ray keeps its direction.
    const vec3 focus = o + d * c.focus_distance;
    const float r4 = Hash_Float01(state), r5 = Hash_Float01(state);
    const float a = 6.283185307179586f * r4;
    // The square root spreads the points evenly over the disc's area: r5 = 0.25 lands at half the
    // radius, which encloses a quarter of the area.
    o = o + (c.right * std::sin(a) + c.up * std::cos(a)) * (c.sensor_size * std::sqrt(r5));
    d = normalize(focus - o);
}

namespace {
// Becomes a hard step when the edges coincide, which keeps a zero-width interval out of
// smoothstep. A sun_size of 0 leads here, as both edges are then 1.
float step_edge(float e0, float e1, float x) {
    if (e1 > e0) return smoothstep(e0, e1, x);
    return x >= e0 ? 1.0f : 0.0f;
}
}  // namespace

// Only rays that point down draw random numbers, so the state advances differently for ground and
// sky.
vec3 sky_and_ground(vec3 o, vec3 d, uint32_t& state, vec3 L, float s, const Sky& sky,
                    const std::vector<rm::Level>& pyramid) {
    vec3 colour;
    if (d.z < 0.0f) {
        vec3 G = o + d * (-o.z / d.z);
        // Cells are 10 units wide. Adding 5000 keeps the values positive around the origin, where
        // truncation then acts as floor: G.x = -5 gives 4999 and G.x = 5 gives 5000, so the parity
        // changes at 0 too.
        const int i = (int)(5000.0f + 0.1f * G.x), j = (int)(5000.0f + 0.1f * G.y);
        const float p = (float)((i & 1) ^ (j & 1));
        // The pattern fades to an even blend with distance from the origin: a cell with p = 1 has
        // k = 0.75 at 250 units and 0.5 from 500 on.
        const float k = mix(p, 0.5f, std::fmin(std::sqrt(G.x * G.x + G.y * G.y), 500.0f) / 500.0f);
        const vec3 base = sky.checker_a * (1.0f - k) + sky.checker_b * k;
        G.z = -2.0f;
        const vec3 jitter = Hash_UnitVector(state);
        const float r = Hash_Float01(state);
        // No mipmapping: every level reads as the base level.
        std::vector<rm::Level> flat(5, pyramid[0]);
        // A march result of 1 still leaves a tenth of the sunlight.
        const float shadow = 1.0f - 0.9f * rm::shadowRayMarchTerrain(flat, G * 0.95f + jitter * 2.0f, L, r, 4);
        colour = mul(sky.sun_color * (std::fmax(0.0f, L.z) * shadow * s * 0.35f) + sky.ambient_color * sky.sky_intensity,
                     base);
    } else {
        colour = sky.full_atmosphere ? vec3{} : sky.lut_colour;
    }
    // The edges are cosines of the angle to the sun. For sun_size 1 the disc ramps from 0.9925 to
    // 0.999875; a larger size lowers both. The d.z factor below hides the disc at and under the
    // horizon.
    const float w = step_edge(1.0f - 0.0075f * sky.sun_size, 1.0f - 0.000125f * sky.sun_size, dot(d, L));
    return colour + sky.sun_color * (w * s * smoothstep(0.0f, 0.001f, d.z));
}

// Running mean with weight 1 / acc_frame. Frame 1 has weight 1 and so replaces frame 0. Samples 4,
// 8 and 3 at frames 1, 2 and 3 give 4, 6 and 5.
vec3 accumulate(vec3 previous, vec3 sample, int acc_frame) {
    const bool finite = std::isfinite(sample.x) && std::isfinite(sample.y) && std::isfinite(sample.z);
    // One NaN or infinity would stay in the mean for good, so such a sample is dropped and the
    // previous value kept, or black at frame 0.
    if (!finite) return acc_frame > 0 ? previous : vec3{};
    if (acc_frame > 0) {
        const float w = 1.0f / (float)acc_frame;
        return previous * (1.0f - w) + sample * w;
    }
    return sample;
}

// Picks a point on the unit disc at radius sqrt(r2) and lifts it to height sqrt(1 - r2) along n,
// which makes directions near n more likely in proportion to their cosine. For n = (0, 0, 1), as
// fog and water use it, u is (-1, 0, 0).
vec3 cosWeightedRandomHemisphereDirection(vec3 n, uint32_t& state) {
    const float r1 = Hash_Float01(state), r2 = Hash_Float01(state);
    const vec3 u = normalize(cross(n, {0.0f, 1.0f, 1.0f}));
    const vec3 v = normalize(cross(u, n));
    const float ra = std::sqrt(r2), a = 6.2831f * r1;
    return normalize(u * (ra * std::cos(a)) + v * (ra * std::sin(a)) + n * std::sqrt(1.0f - r2));
}

vec3 PathTracingIndirectOnly(vec3 P, uint32_t& state, vec3 L, vec3 sun, const Path_Scene& scene, bool initial_colour) {
    // Maps terrain x and y from -50..50 to 0..1, so 25 gives 0.75; points outside read the edge.
    auto coord = [](vec3 p) { return vec2{clamp(0.5f + 0.01f * p.x, 0.0f, 1.0f), clamp(0.5f + 0.01f * p.y, 0.0f, 1.0f)}; };
    vec3 R = {1, 1, 1}, I = {};
    vec2 uv = coord(P);
    if (initial_colour) {
        R = scene.colour(uv);
        I = scene.emissive(uv) * scene.emissive_intensity;
    }
    vec3 H = P;
    for (int depth = 0; depth < 8; ++depth) {
        const vec3 n = scene.normal(uv);
        const vec3 w = cosWeightedRandomHemisphereDirection(n, state);
        // Lifts the start off the surface along the normal, so that the march does not at once hit
        // the surface it leaves.
        H = H + n * (0.02f * (1.0f + Hash_Float01(state)));
        bool hit = false;
        const vec3 T = rm::stepRayMarchTerrain(scene.heights, H, w, hit);
        uv = coord(T);
        const float sh = scene.shadow(uv);
        // A miss ends the path: the sky in that direction is weighted by R, and the light of
        // earlier hits is added unweighted because it was weighted when gathered.
        if (!hit) return mul(R, scene.sky(w)) * scene.sky_intensity + I;
        // R must take in the hit surface's colour before the next two lines, which weight the
        // light gathered at this hit by it.
        R = mul(R, scene.colour(uv) * (1.0f / 3.141592653589793f));
        I = I + mul(scene.emissive(uv), R) * (scene.emissive_intensity * scene.emissive_boost);
        I = I + mul(R, sun) * (clamp(dot(n, L), 0.0f, 1.0f) * sh);
        H = T;
    }
    return R + I;
}

float HenyeyGreenstein(float costh, float g) {
    // The clamp keeps a negative base out of the fractional power, which would give NaN; all
    // backward angles count as 0.
    return 0.7853981633974483f * (1.0f - g * g) / (1.0f + g * g - 2.0f * g * std::pow(clamp(costh, 0.0f, 1.0f), 1.5f));
}

float cloud_hash(float n) { return fract(n * 17.0f * fract(n * 0.3183099f)); }

// Value noise: blends the hashes of the eight surrounding lattice corners and maps the result to
// -1..1.
float cloud_noise(vec3 x) {
    const vec3 p = {std::floor(x.x), std::floor(x.y), std::floor(x.z)};
    const vec3 w = x - p;
    // Slope and curvature of this curve are 0 at both ends, so neighbouring cells join without
    // visible seams.
    auto fade = [](float v) { return v * v * v * (v * (v * 6.0f - 15.0f) + 10.0f); };
    const vec3 u = {fade(w.x), fade(w.y), fade(w.z)};
    // A step in y adds 317 and a step in z adds 157, hence 474 for both. The corner offsets below
    // must match these factors, or adjacent cells would disagree on their shared corners.
    const float n = p.x + 317.0f * p.y + 157.0f * p.z;
    // Corners (0,0,0), (1,0,0), (0,1,0), (1,1,0), (0,0,1), (1,0,1), (0,1,1), (1,1,1).
    const float a = cloud_hash(n), b = cloud_hash(n + 1.0f), c = cloud_hash(n + 317.0f), d = cloud_hash(n + 318.0f),
                e = cloud_hash(n + 157.0f), f = cloud_hash(n + 158.0f), g = cloud_hash(n + 474.0f),
                h = cloud_hash(n + 475.0f);
    const float bottom = mix(mix(a, b, u.x), mix(c, d, u.x), u.y), top = mix(mix(e, f, u.x), mix(g, h, u.x), u.y);
    return -1.0f + 2.0f * mix(bottom, top, u.z);
}

// Sums eight octaves, each rotated and at twice the frequency of the last. The amplitudes add up
// to about 1.38, which bounds the result on both sides.
float cloud_fbmd(vec3 x) {
    x = x * 0.0225f + vec3{2.0f, 1.1f, 1.0f};
    float amplitude = 0.5f, value = 0.0f;
    for (int i = 0; i < 8; ++i) {
        value += amplitude * cloud_noise(x);
        amplitude *= 0.65f;
        // M's columns (0, 0.8, 0.6), (-0.8, 0.36, -0.48), (-0.6, -0.48, 0.64).
        const vec3 m = {-0.8f * x.y - 0.6f * x.z, 0.8f * x.x + 0.36f * x.y - 0.48f * x.z, 0.6f * x.x - 0.48f * x.y + 0.64f * x.z};
        x = m * 2.0f;
    }
    return value;
}

float cloud_density(vec3 p, const Fog& fog) {
    // Unlike smoothstep this ramp may run downwards: with e0 > e1 it falls from 1 to 0 as x grows,
    // which the upper side of the fog band relies on.
    auto lin = [](float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0f, 1.0f); };
    const float h = fog.height * 100.0f, tr = fog.transition * 100.0f;
    float offset = 0, mask = 1, inside = 1;
    if (fog.terrain_constraint) {
        const vec2 uv = {clamp(0.5f + 0.01f * p.x, 0.0f, 1.0f), clamp(0.5f + 0.01f * p.y, 0.0f, 1.0f)};
        mask = fog.mask(uv);
        // A point outside the terrain has a coordinate clamped to exactly 0 or 1, so its distance
        // from 0.5 is not below 0.5 and the density becomes 0. This also holds on the border
        // itself.
        inside = std::fmax(std::fabs(uv.x - 0.5f), std::fabs(uv.y - 0.5f)) < 0.5f ? 1.0f : 0.0f;
        if (fog.follow_terrain) offset = fog.heights(uv) * 100.0f;
    }
    // With height 0.2 and transition 0.1 on flat ground, the band rises from z = 10 to 17.5, stays
    // full to 22.5 and ends at 30.
    const float band = lin(h + offset - tr, h + offset - 0.25f * tr, p.z) * lin(h + offset + tr, h + offset + 0.25f * tr, p.z);
    // From here on p serves only the noise lookup and the radial fade. The mask, bounds and band
    // above must use the position before it is shifted and twisted.
    p.x += fog.offset.x;
    p.y += fog.offset.y;
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    const vec2 q = rotate({p.x, p.y}, std::exp(-(r - 5.0f * band) / fog.radius) * 14.0f * fog.distortion);
    p.x = q.x;
    p.y = q.y;
    const float noise = cloud_fbmd(p * fog.clouds_scale);
    // The fade starts at the nearer of two radii: 50 for radius 100, 320 for radius 400.
    const float fade = 1.0f - smoothstep(std::fmin(0.8f * fog.radius, fog.radius - 50.0f), fog.radius, length(p));
    // Higher coverage lowers what the noise carves out of the band. With noise 0 and a full band,
    // coverage 0.5 subtracts 0.5 and still gives 1, while 0.25 subtracts 1 and gives 0.
    return lin(0.1f, 0.5f, band - std::fmax(0.0f, noise + 1.5f - 2.0f * fog.coverage)) * mask * fog.density * inside * fade;
}

vec3 applyFog(vec3 A, vec3 E, vec3 colour, float costh, float s, uint32_t& state, const Fog& fog, const Fog_Light& light) {
    const float dist = length(A - E);
    float progress = std::fmin(Hash_Float01(state) * 15.0f, dist);
    const float phase = HenyeyGreenstein(costh, light.phase_excentricity);
    const vec3 sky_dir = cosWeightedRandomHemisphereDirection({0, 0, 1}, state);
    const vec3 sky = sky_dir.z > 0.0f ? light.sky : vec3{0.1f, 0.03f, 0.01f};
    // Returns only after all draws are made, so a zero-length ray advances the state as much as
    // any other, and the division by dist below is avoided.
    if (dist == 0.0f) return colour;
    float T = 1, D = 0;
    vec3 Lf = {};
    vec3 last = A;
    // The first overshoot is pulled back to dist and one more pass runs, so the last short segment
    // counts. With dist 40 and a start at 5 the points are 5, 20, 35 and 40.
    for (int done = 0; done < 2;) {
        const vec3 next = A + (E - A) * clamp(progress / dist, 0.0f, 1.0f);
        const vec3 mid = (next + last) * 0.5f;
        const float rho = cloud_density(mid, fog);
        if (rho > 1e-7f) {
            const float seg = length(next - last);
            D += rho * seg;
            const float occ = std::exp(-rho * light.ao);
            const vec3 ext = {1.0f - std::exp(-D * light.extinction.x), 1.0f - std::exp(-D * light.extinction.y),
                              1.0f - std::exp(-D * light.extinction.z)};
            const vec3 c = mul(sky, light.fog_colour) * (occ * light.sky_intensity) +
                           mul(mul(light.sun_colour, light.fog_colour), ext) * (s * phase * occ * 0.020f);
            // T is reduced only afterwards, so a segment's light is dimmed by the segments before
            // it and not by itself.
            Lf = Lf + c * T;
            T *= 1.0f - clamp(rho * seg * 0.1f, 0.0f, 1.0f);
        }
        progress += 15.0f;
        if (progress >= dist) {
            progress = dist;
            ++done;
        }
        last = next;
    }
    return colour * T + Lf * (1.0f - T);
}

vec3 refract_full(vec3 I, vec3 N, float ior) {
    float c = clamp(dot(I, N), -1.0f, 1.0f);
    float eta_i = ior, eta_t = 1.0f;
    vec3 n = N;
    if (c < 0.0f) {
        c = -c;
    } else {
        std::swap(eta_i, eta_t);
        n = N * -1.0f;
    }
    const float eta = eta_i / eta_t;
    const float k = 1.0f - eta * eta * (1.0f - c * c);
    // Total reflection returns the zero vector, which callers have to tell from a direction. With
    // eta = 1.33 and c = 0.5, k is about -0.33.
    if (k <= 0.0f) return {};
    return I * eta + n * (eta * c - std::sqrt(k));
}

float waterMapLight(vec2 xy, const Water& w) {
    const float h = w.wave_red({xy.x * 0.0005f / w.surface_scale, xy.y * 0.0005f / w.surface_scale});
    return std::fabs(h * h * h * 100.0f * w.surface_intensity);
}

// Combines the colour C0 seen through m units of water with light scattered in the water and with
// caustics. At m = 0, a is 0 and the tint white, so C0 passes unchanged apart from the caustics.
vec3 water_traversal(vec3 C0, vec3 origin, vec3 dir, vec3 L, float m, float s, uint32_t& state, const Water& w) {
    Hash_Float01(state);  // the first scattering distance, used only with path tracing
    const vec3 sky_dir = cosWeightedRandomHemisphereDirection({0, 0, 1}, state);
    const vec3 sky = sky_dir.z > 0.0f ? w.sky : vec3{0.1f, 0.03f, 0.01f};
    const float ja = Hash_Float01(state), jb = Hash_Float01(state);
    const vec3 j = {(0.5f - ja) * 0.25f, (0.5f - jb) * 0.25f, 0.0f};
    const float surface = 100.0f * w.height;
    const vec3 X = origin + dir * m;
    const float a = 1.0f - std::exp(-m * w.opacity);
    // Distance along the sun direction from the end point up to the surface, 0 if the point is
    // already above it.
    const float ds = std::fmax(0.0f, (surface - X.z) / L.z);
    const vec3 at = X + j + L * ds;
    const float g0 = waterMapLight({at.x, at.y}, w);
    auto ex = [](vec3 v) { return vec3{std::exp(v.x), std::exp(v.y), std::exp(v.z)}; };
    const vec3 att = ex(w.absorption * (-std::fabs(surface - X.z) * w.opacity));
    // Caustics and godrays fade in with this distance: none up to 1 unit, full from 11.
    const float fall = clamp(0.1f * ds - 0.1f, 0.0f, 1.0f);
    // The fifth power leaves only narrow bright lines: a fraction of 0.9 gives 0.59, but 0.5 only
    // 0.03.
    const float caustic = mix(0.0f, std::pow(fract(15.0f * g0), 5.0f), w.caustics) * fall;
    const vec3 caustics = mul(att, att) * caustic;
    // With godrays 0 this is 1 for every g0. With godrays 1 it runs from 0.4 at g0 = 0 to 1 at g0
    // = 0.1.
    float g = std::fmax(1.0f - 0.6f * w.godrays, std::fmin(1.0f, 1.0f - 1.5f * w.godrays + 15.0f * g0));
    g = mix(1.0f, g, fall);
    const vec3 filter = w.filter({clamp(0.5f + 0.01f * X.x, 0.0f, 1.0f), clamp(0.5f + 0.01f * X.y, 0.0f, 1.0f)});
    // Without path tracing: no shadow, no attenuation of the light before the end point (the previous
    // surface distance is 0) and none of the ambient light.
    const vec3 Wc = mul(mul(w.sun_colour * (a * g * s * 0.1f) + sky * a, w.colour), filter);
    const float T = clamp(1.0f - a, 0.0f, 1.0f);
    const vec3 tint = w.colour * (1.0f - std::pow(T, 5.0f)) + vec3{1, 1, 1} * std::pow(T, 5.0f);
    auto pos = [](vec3 v) { return vec3{std::fmax(v.x, 0.0f), std::fmax(v.y, 0.0f), std::fmax(v.z, 0.0f)}; };
    return mul(C0 * T, tint) + pos(Wc) + mul(C0, pos(caustics));
}

// Places point id of 100000 on a spiral from pole to pole: id 0 lies at z = 1 and id 50000 on the
// equator. The mask keeps the low 28 bits as a fraction of a turn, so the 32-bit wrap of the
// product does no harm.
vec3 star_direction(uint32_t id) {
    const float cos_theta = 1.0f - 2.0f * (float)id / 100000.0f;
    const float sin_theta = std::sqrt(std::fmax(0.0f, 1.0f - cos_theta * cos_theta));
    const float longitude = 6.283185307179586f * (float)((434337692u * id) & 268435455u) * 3.7252902984619140625e-9f;
    return {std::cos(longitude) * sin_theta, std::sin(longitude) * sin_theta, cos_theta};
}

// Inverts star_direction: finds the lattice cell of the spiral that holds d, tests the 16 points
// around it and keeps the brightest value per channel.
vec3 star_field(vec3 d, const Stars& stars) {
    const float n = 100000.0f, phi = 1.618033988749895f;
    // At the poles the logarithm is minus infinity and fmax falls back to 2. F then holds two
    // neighbouring Fibonacci numbers, 1 and 2 for k = 2 or 55 and 89 for k = 10, the index steps
    // between nearby points.
    const float k = std::fmax(2.0f, std::floor(std::log2(n * 7.0248147310407f * (1.0f - d.z * d.z)) / std::log2(phi + 1.0f)));
    const float Fk = std::pow(phi, k) * 0.4472135954999f;
    const vec2 F = {std::round(Fk), std::round(Fk * phi)};
    const vec2 ka = {2.0f * F.x / n, 2.0f * F.y / n};
    auto kb_of = [&](float f) {
        const uint32_t u = (uint32_t)f + 1u;
        return 6.283185307179586f * ((float)((u * 434337692u) & 268435455u) * 3.7252902984619140625e-9f - (phi - 1.0f));
    };
    const vec2 kb = {kb_of(F.x), kb_of(F.y)};
    const float det = ka.y * kb.x - ka.x * kb.y;
    // The matrix with columns (ka.y, -ka.x) and (kb.y, -kb.x), over det, applied to (atan, z - 1 + 1/n).
    const vec2 a = {std::atan2(d.y, d.x), d.z - 1.0f + 1.0f / n};
    const vec2 c = {std::floor((ka.y * a.x + kb.y * a.y) / det), std::floor((-ka.x * a.x - kb.x * a.y) / det)};
    const float H = Hermite3DSeed(d * 3.0f, stars.seed);
    vec3 result = {};
    for (int j = -1; j <= 2; ++j)
        for (int i = -1; i <= 2; ++i) {
            // The clamp can map several cells to the same star near the poles. That is harmless,
            // because results are merged by maximum and not added.
            const float fid = clamp(F.x * ((float)i + c.x) + F.y * ((float)j + c.y), 0.0f, n - 1.0f);
            const uint32_t id = (uint32_t)fid;
            const vec3 q = star_direction(id);
            // Seeded by star and not by pixel, so every ray that finds a star gives it the same
            // size, colour and brightness.
            uint32_t state = (uint32_t)std::trunc(0.5f * 81254.0f) + (uint32_t)(int32_t)std::trunc(487.0f * stars.seed) + 1973u * id;
            const float r_scale = Hash_Float01(state), r_bright = Hash_Float01(state), r_angle = Hash_Float01(state),
                        r_lum = Hash_Float01(state), r_x = Hash_Float01(state), r_colour = Hash_Float01(state),
                        r_y = Hash_Float01(state);
            // The rotation taking q onto +z (about q x z by the angle between them).
            vec3 t = d;
            const vec3 axis = cross(q, {0, 0, 1});
            // A star on the z axis yields a zero axis that cannot be normalised, so t stays equal
            // to d.
            if (dot(axis, axis) > 0.0f) {
                const vec3 u = normalize(axis);
                const float an = std::acos(clamp(q.z, -1.0f, 1.0f)), sn = std::sin(an), cs = std::cos(an), oc = 1.0f - cs;
                t = {(oc * u.x * u.x + cs) * d.x + (oc * u.x * u.y - u.z * sn) * d.y + (oc * u.z * u.x + u.y * sn) * d.z,
                     (oc * u.x * u.y + u.z * sn) * d.x + (oc * u.y * u.y + cs) * d.y + (oc * u.y * u.z - u.x * sn) * d.z,
                     (oc * u.z * u.x - u.y * sn) * d.x + (oc * u.y * u.z + u.x * sn) * d.y + (oc * u.z * u.z + cs) * d.z};
            }
            const vec2 txy = rotate({t.x, t.y}, 6.283185307179586f * r_angle);
            float scale = mix(0.025f, 0.15f, std::pow(r_scale, stars.scale_distribution));
            float luminosity = mix(0.025f, 2.0f, std::pow(r_lum, stars.luminosity_distribution)) * mix(1.0f, H, stars.mask);
            const vec3 colour = vec3{1.0f, 0.5f, 0.3f} * (1.0f - r_colour) + vec3{1, 1, 1} * r_colour;
            const bool bright = r_bright > 1.0f - stars.bright_chance;
            if (bright) {
                // Luminosity is squared below, so a bright star is ten times larger with a quarter
                // of the base intensity.
                scale *= 10.0f;
                luminosity *= 0.5f;
            }
            const float sx = txy.x * 0.5f * std::sqrt(n) / scale + 2.0f * (r_x - 0.5f) / scale;
            const float sy = txy.y * 0.5f * std::sqrt(n) / scale + 2.0f * (r_y - 0.5f) / scale;
            const float ux = (sx + 1.0f) / 2.0f, uy = (sy + 1.0f) / 2.0f;
            float intensity = std::pow(std::fmax(0.0f, 1.0f - std::sqrt(ux * ux + uy * uy)), 6.0f) * luminosity * luminosity;
            // Draws spikes along the two axes. The test for a positive intensity avoids 0 times
            // infinity, and an infinity from ux = 0 ends as 50 in the final clamp.
            if (bright && intensity > 0.0f) intensity *= (0.1f / std::fabs(ux)) * (0.1f / std::fabs(uy));
            result = {std::fmax(result.x, intensity * colour.x), std::fmax(result.y, intensity * colour.y),
                      std::fmax(result.z, intensity * colour.z)};
        }
    return {clamp(result.x, 0.0f, 50.0f), clamp(result.y, 0.0f, 50.0f), clamp(result.z, 0.0f, 50.0f)};
}

}  // namespace shader_reference::final_render
