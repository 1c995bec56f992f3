// How a planet is stored and read: an octahedral map of the unit sphere in one square texture (centre
// = pole +z, corners = pole -z, the diamond |u - 0.5| + |v - 0.5| = 0.5 = equator), conversions between
// texture coordinates, sphere positions and latitude-longitude, ray-sphere intersection and height
// scans for the renderer, and normal, occlusion, cavity and curvature estimates on the octahedral map.
#pragma QVX name planet
#pragma QVX import texture
#pragma QVX import math

#define USE_OCTAHEDRAL_PROJECTION

#define GLOBAL_SIZE 50.0
#define INV_GLOBAL_SIZE (1.0 / 50.0)
#define GLOBAL_SCALE (0.5 / GLOBAL_SIZE)
#define GLOBAL_SIZE_NONE 1.0
#define GLOBAL_SCALE_NONE 0.5

vec3 octahedral_to_world(vec2 uv, float radius) {
    vec2 p = 2.0 * uv - 1.0;
    vec3 pos = vec3(p.x, p.y, 1.0 - abs(p.x) - abs(p.y));
    float t = clamp(-pos.z, 0.0, 1.0);
    pos.xy -= t * signNotZero(pos.xy);
    return normalize(pos) * radius;
}

vec2 world_to_octahedral(vec3 pos) {
    pos /= abs(pos.x) + abs(pos.y) + abs(pos.z);
    if (pos.z <= 0.0) pos.xy = (1.0 - abs(pos.yx)) * signNotZero(pos.xy);
    return pos.xy * 0.5 + 0.5;
}

vec3 texture_to_planet(vec2 uv, float radius) { return octahedral_to_world(uv, radius); }
vec2 planet_to_texture(vec3 pos) { return world_to_octahedral(pos); }

// u: longitude; v: 0 at the pole z = -1, 0.5 on the equator, 1 at the pole z = +1.
vec2 world_to_mercator(vec3 pos) {
    pos = normalize(pos);
    return vec2(0.5 + atan(pos.y, pos.x) / (2.0 * 3.1415926), 0.5 - asin(pos.z) / (-3.1415926));
}

// v = 0 is the pole z = +1 here.
vec3 mercator_to_world(vec2 uv, float radius) {
    float phi = uv.x * PI2;
    float theta = uv.y * PI;
    return radius * vec3(cos(phi) * sin(theta), sin(phi) * sin(theta), cos(theta));
}

// Distance along the ray to the sphere: the near root from outside, the far root from inside, -1 on a miss.
float intersectSphere(vec3 ro, vec3 rd, vec3 centre, float radius, out bool outer_hit) {
    vec3 oc = ro - centre;
    float b = dot(oc, rd);
    float c = dot(oc, oc) - radius * radius;
    float h = b * b - c;
    outer_hit = false;
    if (h < 0.0) return -1.0;
    h = sqrt(h);
    if (-b - h > 0.0) {
        outer_hit = true;
        return -b - h;
    }
    return -b + h;
}

vec3 raymarchSphere(vec3 ro, vec3 rd, vec3 centre, float radius, out bool hit, out bool outer_hit) {
    float distance = intersectSphere(ro, rd, centre, radius, outer_hit);
    hit = distance >= 0.0;
    return hit ? ro + rd * distance : vec3(0.0);
}

float planet_surface_height(sampler2D heightmap, vec3 q) {
    return saturate(textureLod(heightmap, planet_to_texture(q), 0.0).r);
}

// A displacement of 0 leaves the base sphere itself as the surface (rather than dividing by zero).
bool planet_below_surface(sampler2D heightmap, vec3 q, float planet_radius, float displacement) {
    if (displacement <= 0.0) return length(q) <= planet_radius;
    return (length(q) - planet_radius) / displacement <= planet_surface_height(heightmap, q);
}

// Walks from entry towards exit; the first point at or below the surface is the hit.
bool scan_height(sampler2D heightmap, vec3 entry, vec3 exit, float step, float planet_radius, float displacement,
                 out vec3 planet_pos) {
    planet_pos = vec3(0.0);
    float len = length(exit - entry);
    if (len <= 0.0) return false;
    vec3 dir = (exit - entry) / len;
    for (float dist = 0.0; dist < len; dist += step) {
        vec3 q = entry + dir * dist;
        if (planet_below_surface(heightmap, q, planet_radius, displacement)) {
            planet_pos = q;
            return true;
        }
    }
    return false;
}

// The same walk, then five bisection steps around the hit.
bool scan_height_HQ(sampler2D heightmap, vec3 entry, vec3 exit, float step, float planet_radius, float displacement,
                    out vec3 planet_pos) {
    planet_pos = vec3(0.0);
    float len = length(exit - entry);
    if (len <= 0.0) return false;
    vec3 dir = (exit - entry) / len;
    for (float dist = 0.0; dist < len; dist += step) {
        vec3 q = entry + dir * dist;
        if (!planet_below_surface(heightmap, q, planet_radius, displacement)) continue;
        bool last_hit = true;
        float s = step;
        for (int i = 0; i < 5; i++) {
            s *= 0.5;
            dist += last_hit ? -s : s;
            q = entry + dir * dist;
            last_hit = planet_below_surface(heightmap, q, planet_radius, displacement);
        }
        planet_pos = q;
        return true;
    }
    return false;
}

// ---- surface estimates from texture coordinates ----

// Frame at the sphere point of uv: binormal b = p x z, tangent t = p x b. At the poles (the map's centre
// and corners) p x z vanishes and would normalise to NaN; there b comes from p x (1, 0, 0) instead. Any
// unit b perpendicular to p gives b x t = p, so the estimates keep pointing outwards.
void planet_frame(vec2 uv, out vec3 p, out vec3 b, out vec3 t) {
    p = octahedral_to_world(uv, 1.0);
    vec3 c = cross(p, vec3(0.0, 0.0, 1.0));
    if (dot(c, c) < 1e-12) c = cross(p, vec3(1.0, 0.0, 0.0));
    b = normalize(c);
    t = cross(p, b);
}

float planet_sample(sampler2D tex, vec3 q, int level) { return octahedral_filtering(tex, world_to_octahedral(q), level).r; }

vec3 compute_normal_uv_octahedral_mip(sampler2D tex, vec2 uv, float height_scale, int level) {
    vec3 p, b, t;
    planet_frame(uv, p, b, t);
    float k = 2.5 / float(textureSize(tex, level).x);
    vec3 right = b * k, top = t * k;
#define PL_H(I, J) planet_sample(tex, p + float(I - 1) * right + float(J - 1) * top, level)
    float h00 = PL_H(0, 0), h01 = PL_H(0, 1), h02 = PL_H(0, 2), h10 = PL_H(1, 0), h12 = PL_H(1, 2);
    float h20 = PL_H(2, 0), h21 = PL_H(2, 1), h22 = PL_H(2, 2);
#undef PL_H
    vec3 l = normalize(p - right) * (1.0 + (0.25 * h00 + 0.5 * h01 + 0.25 * h02) * height_scale);
    vec3 r = normalize(p + right) * (1.0 + (0.25 * h20 + 0.5 * h21 + 0.25 * h22) * height_scale);
    vec3 d = normalize(p - top) * (1.0 + (0.25 * h00 + 0.5 * h10 + 0.25 * h20) * height_scale);
    vec3 u = normalize(p + top) * (1.0 + (0.25 * h02 + 0.5 * h12 + 0.25 * h22) * height_scale);
    return normalize(cross(r - l, u - d));
}

float compute_ao_uv_octahedral_mip(sampler2D tex, vec2 uv, float height_scale, int level) {
    vec3 p, b, t;
    planet_frame(uv, p, b, t);
    float k = 6.0 / float(textureSize(tex, level).x);
    vec3 right = b * k, top = t * k;
    float hc = octahedral_filtering(tex, uv, level).r * height_scale;
    vec3 n = compute_normal_uv_octahedral_mip(tex, uv, height_scale, level);
    vec3 P = p * (1.0 + hc);
    float occlusion = 0.0;
    for (int y = -4; y <= 4; y++) {
        for (int x = -4; x <= 4; x++) {
            if (x == 0 && y == 0) continue;
            vec3 q = p + float(x) * right + float(y) * top;
            vec3 Q = normalize(q) * (1.0 + planet_sample(tex, q, level) * height_scale);
            occlusion += 1.0 - acos(max(0.0, dot(n, normalize(Q - P)))) / HPI;
        }
    }
    return 1.0 - 15.0 * occlusion / 81.0;
}

// The normals at p +- top and p +- right (k = 2.5 texels).
void planet_cross_normals(sampler2D tex, vec2 uv, float height_scale, int level, out vec3 b, out vec3 t, out vec3 nU,
                          out vec3 nD, out vec3 nR, out vec3 nL) {
    vec3 p;
    planet_frame(uv, p, b, t);
    float k = 2.5 / float(textureSize(tex, level).x);
    vec3 right = b * k, top = t * k;
    nU = compute_normal_uv_octahedral_mip(tex, world_to_octahedral(p + top), height_scale, level);
    nD = compute_normal_uv_octahedral_mip(tex, world_to_octahedral(p - top), height_scale, level);
    nR = compute_normal_uv_octahedral_mip(tex, world_to_octahedral(p + right), height_scale, level);
    nL = compute_normal_uv_octahedral_mip(tex, world_to_octahedral(p - right), height_scale, level);
}

float compute_cavity_uv_octahedral_mip(sampler2D tex, vec2 uv, float height_scale, int level) {
    vec3 b, t, nU, nD, nR, nL;
    planet_cross_normals(tex, uv, height_scale, level, b, t, nU, nD, nR, nL);
    float dx = ((dot(nR, b) - dot(nL, b)) + 1.0) * 0.5;
    float dy = ((dot(nU, t) - dot(nD, t)) + 1.0) * 0.5;
    return dx * dy;
}

float compute_curvature_uv_octahedral_mip(sampler2D tex, vec2 uv, float height_scale, int level) {
    vec3 b, t, nU, nD, nR, nL;
    planet_cross_normals(tex, uv, height_scale, level, b, t, nU, nD, nR, nL);
    vec3 pU = nU - dot(nU, b) * b, pD = nD - dot(nD, b) * b;
    vec3 pR = nR - dot(nR, t) * t, pL = nL - dot(nL, t) * t;
    float cXZ = atan(dot(cross(pU, pD), b), dot(pU, pD));
    float cYZ = atan(dot(cross(pR, pL), t), dot(pR, pL));
    return cXZ - cYZ;
}

// ---- surface estimates from texel indices (reads wrap across the folds) ----

vec3 compute_normal_octahedral_mip(sampler2D tex, ivec2 index, int level) {
    float S = float(textureSize(tex, level).x);
#define PL_H(X, Y) texel_octahedral_fetch(tex, index + ivec2(X - 1, Y - 1), level).r
    float h00 = PL_H(0, 0), h01 = PL_H(0, 1), h02 = PL_H(0, 2), h10 = PL_H(1, 0), h12 = PL_H(1, 2);
    float h20 = PL_H(2, 0), h21 = PL_H(2, 1), h22 = PL_H(2, 2);
#undef PL_H
    float dX = ((0.5 * h21 + 0.25 * h20 + 0.25 * h22) - (0.5 * h01 + 0.25 * h00 + 0.25 * h02)) * S;
    float dY = ((0.5 * h12 + 0.25 * h02 + 0.25 * h22) - (0.5 * h10 + 0.25 * h00 + 0.25 * h20)) * S;
    return normalize(vec3(-dX, -dY, 2.0));
}

float compute_curvature_octahedral_mip(sampler2D tex, ivec2 index, int level) {
    vec3 nUp = compute_normal_octahedral_mip(tex, index + ivec2(0, 1), level);
    vec3 nDown = compute_normal_octahedral_mip(tex, index + ivec2(0, -1), level);
    vec3 nRight = compute_normal_octahedral_mip(tex, index + ivec2(1, 0), level);
    vec3 nLeft = compute_normal_octahedral_mip(tex, index + ivec2(-1, 0), level);
    vec2 u = normalize(nUp.yz), d = normalize(nDown.yz), r = normalize(nRight.xz), l = normalize(nLeft.xz);
    float cXZ = atan(u.x, u.y) - atan(d.x, d.y);
    float cYZ = atan(r.x, r.y) - atan(l.x, l.y);
    return cXZ + cYZ;
}

float compute_ao_octahedral_mip(sampler2D tex, ivec2 index, int level) {
    float S = float(textureSize(tex, level).x);
    float hc = texel_octahedral_fetch(tex, index, level).r * S;
    vec3 n = compute_normal_octahedral_mip(tex, index, level);
    vec3 P = vec3(vec2(index), hc);
    float occlusion = 0.0;
    for (int y = -4; y <= 4; y++) {
        for (int x = -4; x <= 4; x++) {
            if (x == 0 && y == 0) continue;
            float h = texel_octahedral_fetch(tex, index + ivec2(x, y), level).r * S;
            vec3 Q = vec3(vec2(index + ivec2(x, y)), h);
            occlusion += 1.0 - acos(max(0.0, dot(n, normalize(Q - P)))) / HPI;
        }
    }
    return clamp(occlusion / 81.0, 0.0, 1.0);
}

// Turns p about z first, then y, then x (right-handed), as rows: the sphere turn of the planet noise
// nodes.
vec3 rotate_xyz(vec3 p, vec3 angles) {
    vec3 c = cos(angles), s = sin(angles);
    vec3 row1 = vec3(c.y * c.z, -c.y * s.z, s.y);
    vec3 row2 = vec3(c.x * s.z + s.x * s.y * c.z, c.x * c.z - s.x * s.y * s.z, -s.x * c.y);
    vec3 row3 = vec3(s.x * s.z - c.x * s.y * c.z, s.x * c.z + c.x * s.y * s.z, c.x * c.y);
    return vec3(dot(row1, p), dot(row2, p), dot(row3, p));
}
