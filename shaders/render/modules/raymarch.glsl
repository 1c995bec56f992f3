// Ray marching of the 3D viewport over the terrain block: box tests, camera rays, the sky panorama, the
// precise and coarse height-field marchers, the walk over the maximum-height pyramid, and the ground
// grid of the preview renders.
//
// Terrain frame: the block spans x, y in [-50, 50]; a height h in [0, 1] stands at z = 100 h, so world
// units are hundredths of the terrain's width.
#pragma QVX name raymarch
#pragma QVX import math
#pragma QVX import texture

#define GLOBAL_SIZE 50.0
#define INV_GLOBAL_SIZE (1.0 / 50.0)
// Written as in the planet module, so that a technique may import both.
#define GLOBAL_SCALE (0.5 / GLOBAL_SIZE)

vec2 getTerrainCoord(vec3 p) { return clamp(0.5 + GLOBAL_SCALE * p.xy, 0.0, 1.0); }
vec2 getTerrainCoordNoClamp(vec3 p) { return 0.5 + GLOBAL_SCALE * p.xy; }
vec3 get3DCoord(vec2 uv) { return vec3((uv - 0.5) * (2.0 * GLOBAL_SIZE), 0.0); }

// Slab test of the box [bmin, bmax]: (near, far). A zero direction component divides to an infinity,
// so a ray parallel to a slab and outside it gives near > far.
vec2 intersectAABB(vec3 o, vec3 d, vec3 bmin, vec3 bmax) {
    vec3 a = (bmin - o) / d;
    vec3 b = (bmax - o) / d;
    vec3 t1 = min(a, b);
    vec3 t2 = max(a, b);
    return vec2(max(max(t1.x, t1.y), t1.z), min(min(t2.x, t2.y), t2.z));
}

// As intersectAABB; n is the unit axis of the entry face (the exit face when the ray starts inside),
// pointing against the ray.
vec2 intersectAABBNormal(vec3 o, vec3 d, vec3 bmin, vec3 bmax, out vec3 n) {
    vec3 a = (bmin - o) / d;
    vec3 b = (bmax - o) / d;
    vec3 t1 = min(a, b);
    vec3 t2 = max(a, b);
    vec2 nf = vec2(max(max(t1.x, t1.y), t1.z), min(min(t2.x, t2.y), t2.z));
    if (nf.x > 0.0) n = step(vec3(nf.x), t1) * -sign(d);
    else n = step(t2, vec3(nf.y)) * -sign(d);
    return nf;
}

// As intersectAABBNormal with n always taken from the exit face.
vec2 intersectAABBInnerNormal(vec3 o, vec3 d, vec3 bmin, vec3 bmax, out vec3 n) {
    vec3 a = (bmin - o) / d;
    vec3 b = (bmax - o) / d;
    vec3 t1 = min(a, b);
    vec3 t2 = max(a, b);
    vec2 nf = vec2(max(max(t1.x, t1.y), t1.z), min(min(t2.x, t2.y), t2.z));
    n = step(t2, vec3(nf.y)) * -sign(d);
    return nf;
}

// The ray through ndc (-1..1 on both axes); fov is the full vertical angle in radians.
vec3 camera_direction(vec2 ndc, vec3 forward, vec3 right, vec3 up, float fov, vec2 size) {
    float t = tan(fov * 0.5);
    return normalize(forward + right * (size.x / size.y) * t * ndc.x + up * t * ndc.y);
}

// The sky panorama coordinate of a unit direction pointing up.
vec2 sky_panorama_coord(vec3 d) {
    float theta = asin(clamp(d.z, -1.0, 1.0));
    return vec2(0.5 + atan(d.x, d.y) / 6.283185307179586,
                0.5 + 0.5 * sign(theta) * sqrt(abs(theta) / 1.5707963267948966));
}

vec3 getSkyColor(vec3 d, sampler2D lut) {
    if (d.z > 0.0) return textureLod(lut, sky_panorama_coord(normalize(d)), 0.0).rgb;
    return vec3(0.1, 0.03, 0.01);
}

// Signed height of p above the terrain: bicubic read, or the hardware-filtered read, of level mip.
float sde_cubic_mip(sampler2D heightmap, vec3 p, int mip) {
    return p.z - 2.0 * GLOBAL_SIZE * sample_bicubic_clamp(heightmap, getTerrainCoord(p), mip).x;
}
float sde_linear_mip(sampler2D heightmap, vec3 p, int mip) {
    return p.z - 2.0 * GLOBAL_SIZE * textureLod(heightmap, getTerrainCoord(p), float(mip)).x;
}

// Where a Catmull-Rom read of a level of `size` texels at uv starts: the texel before its first
// column and row (`start` + 1 is the first), and the weights of its four columns and rows.
void raymarch_cubic_start(vec2 uv, vec2 size, out vec2 start, out vec4 wx, out vec4 wy) {
    vec2 q = uv * size - 0.5;
    start = floor(q);
    vec2 t = q - start;
    wx = texture_catmull_rom_weights(t.x);
    wy = texture_catmull_rom_weights(t.y);
}

// The weighted sum of a Catmull-Rom read over its four rows of four texels, in sample_bicubic_clamp's
// order of operations.
float raymarch_cubic_sum(vec4 wx, vec4 wy, vec4 row0, vec4 row1, vec4 row2, vec4 row3) {
    float r0 = 0.0, r1 = 0.0, r2 = 0.0, r3 = 0.0;
    r0 += wx.x * row0.x; r0 += wx.y * row0.y; r0 += wx.z * row0.z; r0 += wx.w * row0.w;
    r1 += wx.x * row1.x; r1 += wx.y * row1.y; r1 += wx.z * row1.z; r1 += wx.w * row1.w;
    r2 += wx.x * row2.x; r2 += wx.y * row2.y; r2 += wx.z * row2.z; r2 += wx.w * row2.w;
    r3 += wx.x * row3.x; r3 += wx.y * row3.y; r3 += wx.z * row3.z; r3 += wx.w * row3.w;
    float result = 0.0;
    result += wy.x * r0; result += wy.y * r1; result += wy.z * r2; result += wy.w * r3;
    return result;
}

// The Catmull-Rom read of level 0 of `heightmap` at uv, the value sample_bicubic_clamp gives: the same
// sixteen texels, weights and order of operations, the texels taken by four gathers of 2 x 2 (the
// sampler clamps them to the edge as the fetches clamp their coordinates). `size` is the level's size
// and `inv_size` its reciprocal.
float raymarch_cubic_level0(sampler2D heightmap, vec2 uv, vec2 size, vec2 inv_size) {
    vec2 start;
    vec4 wx, wy;
    raymarch_cubic_start(uv, size, start, wx, wy);
    // A gather at the corner between two texels reads both on each axis: (x0y1, x1y1, x1y0, x0y0). The
    // corner only has to lie within half a texel: it is taken by a product, and the other three blocks
    // by constant texel offsets from it.
    vec2 corner = start * inv_size;
    vec4 a = textureGather(heightmap, corner);
    vec4 b = textureGatherOffset(heightmap, corner, ivec2(2, 0));
    vec4 c = textureGatherOffset(heightmap, corner, ivec2(0, 2));
    vec4 e = textureGatherOffset(heightmap, corner, ivec2(2, 2));
    return raymarch_cubic_sum(wx, wy, vec4(a.w, a.z, b.w, b.z), vec4(a.x, a.y, b.x, b.y), vec4(c.w, c.z, e.w, e.z),
                              vec4(c.x, c.y, e.x, e.y));
}

// The same read from the heightmap's quads (the viewport's cache of level 0, one texel wider and taller
// than the heightmap): texel (i, j) holds the heights (i - 1, j - 1), (i, j - 1), (i - 1, j) and (i, j),
// each clamped to the heightmap, so that four reads of 16 bytes, nearest and clamped to the edge, give
// the sixteen texels of the gathers above, with the same weights and order of operations.
// `inv_quads_size` is the reciprocal of the quads' size.
float raymarch_cubic_quads(sampler2D quads, vec2 uv, vec2 size, vec2 inv_quads_size) {
    vec2 start;
    vec4 wx, wy;
    raymarch_cubic_start(uv, size, start, wx, wy);
    // The centre of quad `start`, whose block starts at start - 1; the sampler clamps start - 1 and
    // start + 2 to the quads' edge, where the blocks hold the heightmap's edge repeated.
    vec2 at = (start + 0.5) * inv_quads_size;
    vec4 a = textureLod(quads, at, 0.0);
    vec4 b = textureLodOffset(quads, at, 0.0, ivec2(2, 0));
    vec4 c = textureLodOffset(quads, at, 0.0, ivec2(0, 2));
    vec4 e = textureLodOffset(quads, at, 0.0, ivec2(2, 2));
    return raymarch_cubic_sum(wx, wy, vec4(a.x, a.y, b.x, b.y), vec4(a.z, a.w, b.z, b.w), vec4(c.x, c.y, e.x, e.y),
                              vec4(c.z, c.w, e.z, e.w));
}

// The forms of the height read of the precise march.
#define RAYMARCH_READ_FETCHES 0  // texel fetches of level `mip`
#define RAYMARCH_READ_GATHERS 1  // gathers of level 0
#define RAYMARCH_READ_QUADS 2    // the quads of level 0

// Signed height of p above the terrain by the Catmull-Rom read of level `mip` in the given form.
float raymarch_sde_cubic(sampler2D heightmap, sampler2D quads, vec3 p, int mip, int form, vec2 size, vec2 inv_size,
                         vec2 inv_quads_size) {
    vec2 uv = getTerrainCoord(p);
    float h = form == RAYMARCH_READ_QUADS     ? raymarch_cubic_quads(quads, uv, size, inv_quads_size)
              : form == RAYMARCH_READ_GATHERS ? raymarch_cubic_level0(heightmap, uv, size, inv_size)
                                              : sample_bicubic_clamp(heightmap, uv, mip).x;
    return p.z - 2.0 * GLOBAL_SIZE * h;
}

// The rough and the fine progress of rayMarchTerrain from p (dist along the ray from o). Called with a
// constant `form`, so that each call site compiles to one form of the height read.
void raymarch_terrain_progress(sampler2D heightmap, sampler2D quads, vec3 o, vec3 d, int mip, int form, float far,
                               inout vec3 p, inout float dist, inout bool initialStep) {
    vec2 size = vec2(textureSize(heightmap, mip));
    vec2 inv_size = 1.0 / size;
    vec2 inv_quads_size = 1.0 / vec2(textureSize(quads, 0));
    float s = 1000.0;
    float stp = 0.1;
    while (s > stp && dist < far) {
        s = raymarch_sde_cubic(heightmap, quads, p, mip, form, size, inv_size, inv_quads_size);
        stp = 0.1 * (0.05 + clamp(abs(s), 0.0, 0.5) * 1.9);
        if (s > stp) {
            initialStep = false;
            dist += stp;
            p += d * stp;
        }
    }
    for (int i = 0; i < 10; i++) {
        s = raymarch_sde_cubic(heightmap, quads, p, mip, form, size, inv_size, inv_quads_size);
        stp *= 0.5;
        dist += s > 0.0 ? stp : -stp;
        p = o + d * dist;
    }
}

// Precise march: steps shrinking from 0.1 to 0.005 world units near the surface, then ten bisection
// steps. initialStep stays true when the first sample was already within one step of the surface.
// Level 0 is read from `quads` when they are the heightmap's (one texel wider and taller than it), else
// through gathers; other levels by texel fetches. The form is the same for every invocation, and each
// sits in a loop of one trip or none, which the driver skips as a whole when no invocation enters it
// (both sides of a branch would be run, masked).
vec3 rayMarchTerrain(sampler2D heightmap, sampler2D quads, vec3 o, vec3 d, int mip, out bool hit, out bool initialStep,
                     out vec2 nf) {
    hit = false;
    initialStep = true;
    nf = intersectAABB(o, d, vec3(-GLOBAL_SIZE, -GLOBAL_SIZE, -0.1), vec3(GLOBAL_SIZE, GLOBAL_SIZE, 2.0 * GLOBAL_SIZE));
    if (nf.y < 0.0) return vec3(0.0);
    float dist = max(0.0, nf.x);
    vec3 p = o + d * dist;
    bool quads_read = mip == 0 && textureSize(quads, 0) == textureSize(heightmap, 0) + 1;
    int form = mip != 0 ? RAYMARCH_READ_FETCHES : quads_read ? RAYMARCH_READ_QUADS : RAYMARCH_READ_GATHERS;
    for (int once = 0; once < (form == RAYMARCH_READ_QUADS ? 1 : 0); once++)
        raymarch_terrain_progress(heightmap, quads, o, d, 0, RAYMARCH_READ_QUADS, nf.y, p, dist, initialStep);
    for (int once = 0; once < (form == RAYMARCH_READ_GATHERS ? 1 : 0); once++)
        raymarch_terrain_progress(heightmap, quads, o, d, 0, RAYMARCH_READ_GATHERS, nf.y, p, dist, initialStep);
    for (int once = 0; once < (form == RAYMARCH_READ_FETCHES ? 1 : 0); once++)
        raymarch_terrain_progress(heightmap, quads, o, d, mip, RAYMARCH_READ_FETCHES, nf.y, p, dist, initialStep);
    if (dist >= nf.y) return o + 600.0 * d;
    hit = true;
    return p;
}

// The same without quads: level 0 through gathers.
vec3 rayMarchTerrain(sampler2D heightmap, vec3 o, vec3 d, int mip, out bool hit, out bool initialStep, out vec2 nf) {
    return rayMarchTerrain(heightmap, heightmap, o, d, mip, hit, initialStep, nf);
}

// 1 when the ray from o meets the terrain inside the cube [-50, 50]^3, else 0; fixed steps of
// 0.3 x 2^mip, the first one scaled by random.
float shadowRayMarchTerrain(sampler2D heightmap, vec3 o, vec3 d, float random, int mip) {
    vec2 nf = box_intersection(o, d, vec3(GLOBAL_SIZE));
    if (nf.y < 0.0) return 0.0;
    float dist = max(0.0, nf.x);
    vec3 p = o + d * dist;
    float s = 1000.0;
    float full = 0.3 * exp2(float(mip));
    float stp = full * random;
    while (s > stp && dist < nf.y) {
        s = sde_linear_mip(heightmap, p, mip);
        if (s > stp) {
            dist += stp;
            p += d * stp;
        }
        stp = full;
    }
    return dist >= nf.y ? 0.0 : 1.0;
}

// Coarse march at level 2 in fixed steps of 0.3. p starts at o + 0.6 d even when o lies outside the
// cube, while dist counts from the cube's entry.
vec3 stepRayMarchTerrain(sampler2D heightmap, vec3 o, vec3 d, out bool hit) {
    hit = false;
    vec2 nf = box_intersection(o, d, vec3(GLOBAL_SIZE));
    if (nf.y < 0.0) return vec3(0.0);
    vec3 p = o + 0.6 * d;
    float dist = max(0.0, nf.x) + 0.6;
    float s = 1000.0;
    while (s > 0.3 && dist < nf.y) {
        s = sde_linear_mip(heightmap, p, 2);
        if (s > 0.3) {
            dist += 0.3;
            p += d * 0.3;
        }
    }
    if (dist >= nf.y) return o + 600.0 * d;
    hit = true;
    return p;
}

// One grid walk (a 2D digital differential analyser) between a and b in cells of one level; t runs
// from 0 at a to 1 at b.
struct Raymarch_Walk {
    vec2 position;
    vec2 stepdir;
    vec2 delta;
    vec2 tmax;
    float next_t;
};

Raymarch_Walk raymarch_walk_start(vec2 a, vec2 b) {
    Raymarch_Walk w;
    vec2 r = b - a;
    w.stepdir = sign(r);
    w.position = a;
    w.next_t = 0.0;
    for (int i = 0; i < 2; i++) {
        // An axis the ray does not move along never steps.
        if (r[i] == 0.0) {
            w.delta[i] = 1e30;
            w.tmax[i] = 1e30;
        } else {
            w.delta[i] = min(w.stepdir[i] / r[i], 1.0);
            w.tmax[i] = abs((floor(a[i]) + max(w.stepdir[i], 0.0) - a[i]) / r[i]);
        }
    }
    return w;
}

// One step along the axis (or both on a tie) whose boundary is nearest; none when it lies beyond b.
void raymarch_walk_step(inout Raymarch_Walk w) {
    w.next_t = min(w.tmax.x, w.tmax.y);
    if (w.next_t > 1.0) return;
    vec2 m = vec2(lessThanEqual(w.tmax, vec2(w.next_t)));
    w.tmax += w.delta * m;
    w.position += w.stepdir * m;
}

#define RAYMARCH_MAX_ITERATIONS 1500

// Two-level walk over the maximum-height pyramid `heightmap` (level 0 the heights, each higher level
// the maximum of the four texels below): columns of level 6, each 1 % oversized, then columns of
// level 3 from the coarse hit, 1500 cells over both walks. Pyramids with fewer levels walk their
// highest level instead of 6 (and of 3). The result is the top of a level-3 column in world units,
// to be refined with rayMarchTerrain; a ray entering below the rim through a side wall or the bottom
// returns its entry point with initialStep true.
vec3 acceleratedRayMarchTerrain(sampler2D heightmap, vec3 size, vec3 inv_size, vec3 o, vec3 d, out bool hit,
                                out bool initialStep, out vec2 nf, out vec3 colorTest, out ivec2 pixel_coord,
                                out vec3 normal) {
    normal = vec3(0.0, 0.0, 1.0);
    pixel_coord = ivec2(-1);
    hit = false;
    initialStep = false;
    colorTest = vec3(0.0);
    vec3 q = GLOBAL_SCALE * o + vec3(0.5, 0.5, 0.0);
    nf = intersectAABB(q, d, vec3(0.0, 0.0, -0.001), vec3(1.0));
    if (nf.y < 0.0 || nf.x > nf.y) return vec3(0.0);
    const vec3 upper = vec3(0.99999, 0.99999, 1.0);
    vec3 entry = clamp(q + d * max(0.0, nf.x), vec3(0.0), upper);
    vec3 exit_point = clamp(q + d * nf.y, vec3(0.0), upper);

    int levels = textureQueryLevels(heightmap);
    int coarse = clamp(6, 0, levels - 1);
    int fine = clamp(3, 0, coarse);

    // Entry column.
    ivec2 size0 = textureSize(heightmap, 0);
    ivec2 c0 = clamp(ivec2(entry.xy * size.x), ivec2(0), size0 - 1);
    if (entry.z <= texelFetch(heightmap, c0, 0).x + 0.0001) {
        initialStep = true;
        hit = true;
        return (entry - vec3(0.5, 0.5, 0.0)) * (2.0 * GLOBAL_SIZE);
    }

    int iterations = 0;
    // Coarse walk.
    float res = size.x / exp2(float(coarse));
    ivec2 level_size = textureSize(heightmap, coarse);
    Raymarch_Walk w = raymarch_walk_start(entry.xy * res, exit_point.xy * res);
    vec3 coarse_hit = vec3(0.0);
    bool found = false;
    while (w.next_t < 1.0 && iterations < RAYMARCH_MAX_ITERATIONS) {
        iterations++;
        ivec2 c = clamp(ivec2(floor(w.position)), ivec2(0), level_size - 1);
        float H = texelFetch(heightmap, c, coarse).x + 0.0001;
        vec2 b = intersectAABB(entry, d, vec3((vec2(c) - 0.01) / res, 0.0), vec3((vec2(c) + 1.01) / res, H));
        if (b.x < b.y && b.x >= -0.05) {
            coarse_hit = entry + d * max(0.0, b.x);
            found = true;
            break;
        }
        raymarch_walk_step(w);
    }
    colorTest = vec3(float(iterations) / float(RAYMARCH_MAX_ITERATIONS), 0.0, 0.0);
    if (!found) return vec3(1.0);

    // Fine walk from the coarse hit.
    res = size.x / exp2(float(fine));
    level_size = textureSize(heightmap, fine);
    w = raymarch_walk_start(coarse_hit.xy * res, exit_point.xy * res);
    while (w.next_t < 1.0 && iterations < RAYMARCH_MAX_ITERATIONS) {
        iterations++;
        ivec2 c = clamp(ivec2(floor(w.position)), ivec2(0), level_size - 1);
        float H = texelFetch(heightmap, c, fine).x + 0.0001;
        vec2 b = intersectAABB(entry, d, vec3(vec2(c) / res, -1.0), vec3((vec2(c) + 1.0) / res, H));
        if (b.x < b.y && b.x >= -0.05) {
            hit = true;
            pixel_coord = c * (1 << fine);
            colorTest = vec3(float(iterations) / float(RAYMARCH_MAX_ITERATIONS), 1.0, 0.0);
            return ((entry + d * max(0.0, b.x)) - vec3(0.5, 0.5, 0.0)) * (2.0 * GLOBAL_SIZE);
        }
        raymarch_walk_step(w);
    }
    colorTest = vec3(float(iterations) / float(RAYMARCH_MAX_ITERATIONS), 0.0, 1.0);
    return vec3(1.0);
}

// Weight of a grid line at coordinate v for the footprint w: thickness 0.5 w, smoothed over 0.75 w.
float raymarch_grid_line(float v, float w) { return 1.0 - smoothstep(-0.75 * w, 0.75 * w, abs(v) - 0.25 * w); }

// The anti-aliased ground grid: minor lines every 0.1, major lines every 1 (in units of 500 world
// units over scale), fading with the distance from the centre, and the two axes in colour.
vec3 render_AA_grid(vec3 background, vec2 p_right, vec2 p_up, vec2 p0, float scale) {
    float k = 0.002 * scale;
    vec2 w = abs(p_right - p0) * k + abs(p_up - p0) * k;
    vec2 p = p0 * k;
    vec2 minor = mod(p + 0.05, 0.1) - 0.05;
    vec2 major = mod(p + 0.5, 1.0) - 0.5;
    float r = length(p);
    float s_minor = exp(-(r / 20.0) * (r / 20.0));
    float s_major = exp(-(r / 40.0) * (r / 40.0));
    // Falls from 1 at r = 10000 to 0 at r = 100000 (written with rising edges).
    float s_axes = 1.0 - smoothstep(10000.0, 100000.0, r);
    vec3 c = background;
    c = mix(c, vec3(0.157), raymarch_grid_line(minor.x, w.x) * s_minor);
    c = mix(c, vec3(0.157), raymarch_grid_line(minor.y, w.y) * s_minor);
    c = mix(c, vec3(0.251), raymarch_grid_line(major.x, w.x) * s_major);
    c = mix(c, vec3(0.251), raymarch_grid_line(major.y, w.y) * s_major);
    c = mix(c, vec3(0.055, 0.330, 0.004), raymarch_grid_line(p.x, w.x) * s_axes);
    c = mix(c, vec3(0.494, 0.176, 0.227), raymarch_grid_line(p.y, w.y) * s_axes);
    return c;
}
