// Heightmap neighbourhoods shared by the node techniques: sampling shorthands around the texel being
// computed (`index`), normals, ambient occlusion, cavity, curvature, shadows and wind clearance.
#pragma QVX name heightmap
#pragma QVX import texture
#pragma QVX import noise_hash

#define LOCAL_SAMPLE(tex) texelFetch(tex, index, 0)
#define OFFSET_SAMPLE(tex, o) texelFetch(tex, index + (o), 0)
#define OFFSET_SAMPLE_CLAMP(tex, o, size) texelFetch(tex, clamp(index + (o), ivec2(0), ivec2(size) - 1), 0)
#define LOCAL_SAMPLE_MIP(tex, level) texelFetch(tex, index, level)
#define OFFSET_SAMPLE_MIP(tex, o, level) texelFetch(tex, index + (o), level)
#define OFFSET_SAMPLE_CLAMP_MIP(tex, o, size, level) texelFetch(tex, clamp(index + (o), ivec2(0), ivec2(size) - 1), level)

#define TOP_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(0, 1))
#define BOTTOM_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(0, -1))
#define LEFT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(-1, 0))
#define RIGHT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(1, 0))
#define TOP_LEFT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(-1, 1))
#define TOP_RIGHT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(1, 1))
#define BOTTOM_LEFT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(-1, -1))
#define BOTTOM_RIGHT_SAMPLE(tex) OFFSET_SAMPLE(tex, ivec2(1, -1))

#define TOP_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(0, 1), size)
#define BOTTOM_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(0, -1), size)
#define LEFT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(-1, 0), size)
#define RIGHT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(1, 0), size)
#define TOP_LEFT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(-1, 1), size)
#define TOP_RIGHT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(1, 1), size)
#define BOTTOM_LEFT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(-1, -1), size)
#define BOTTOM_RIGHT_SAMPLE_CLAMP(tex, size) OFFSET_SAMPLE_CLAMP(tex, ivec2(1, -1), size)

#define TOP_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(0, 1), level)
#define BOTTOM_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(0, -1), level)
#define LEFT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(-1, 0), level)
#define RIGHT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(1, 0), level)
#define TOP_LEFT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(-1, 1), level)
#define TOP_RIGHT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(1, 1), level)
#define BOTTOM_LEFT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(-1, -1), level)
#define BOTTOM_RIGHT_SAMPLE_MIP(tex, level) OFFSET_SAMPLE_MIP(tex, ivec2(1, -1), level)

#define TOP_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(0, 1), size, level)
#define BOTTOM_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(0, -1), size, level)
#define LEFT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(-1, 0), size, level)
#define RIGHT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(1, 0), size, level)
#define TOP_LEFT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(-1, 1), size, level)
#define TOP_RIGHT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(1, 1), size, level)
#define BOTTOM_LEFT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(-1, -1), size, level)
#define BOTTOM_RIGHT_SAMPLE_CLAMP_MIP(tex, size, level) OFFSET_SAMPLE_CLAMP_MIP(tex, ivec2(1, -1), size, level)

#define TOP_DIR x
#define LEFT_DIR y
#define RIGHT_DIR z
#define BOTTOM_DIR w
#define TOP_LEFT_DIR x
#define TOP_RIGHT_DIR y
#define BOTTOM_LEFT_DIR z
#define BOTTOM_RIGHT_DIR w
#define SUM_COMP(d) ((d).x + (d).y + (d).z + (d).w)

float heightmap_fetch_clamped(sampler2D tex, ivec2 c, int level) {
    ivec2 size = textureSize(tex, level);
    return texelFetch(tex, clamp(c, ivec2(0), size - 1), level).r;
}

// Sobel-weighted slopes of the 3 x 3 heights h[X][Y] (X, Y = 0..2), times s.
vec3 heightmap_normal_of(float h00, float h01, float h02, float h10, float h12, float h20, float h21, float h22, float s) {
    float dX = ((0.5 * h21 + 0.25 * h20 + 0.25 * h22) - (0.5 * h01 + 0.25 * h00 + 0.25 * h02)) * s;
    float dY = ((0.5 * h12 + 0.25 * h02 + 0.25 * h22) - (0.5 * h10 + 0.25 * h00 + 0.25 * h20)) * s;
    return normalize(vec3(-dX, -dY, 2.0));
}

vec3 compute_normal_mip(sampler2D tex, ivec2 index, int level) {
    float s = float(textureSize(tex, level).x);
#define HM_H(X, Y) heightmap_fetch_clamped(tex, index + ivec2(X - 1, Y - 1), level)
    return heightmap_normal_of(HM_H(0, 0), HM_H(0, 1), HM_H(0, 2), HM_H(1, 0), HM_H(1, 2), HM_H(2, 0), HM_H(2, 1), HM_H(2, 2), s);
#undef HM_H
}

vec3 compute_normal_with_layer_mip(sampler2D tex, sampler2D layer, ivec2 index, int level, float layer_scale) {
    float s = float(textureSize(tex, level).x);
#define HM_H(X, Y) (heightmap_fetch_clamped(tex, index + ivec2(X - 1, Y - 1), level) + \
                    heightmap_fetch_clamped(layer, index + ivec2(X - 1, Y - 1), level) * layer_scale)
    return heightmap_normal_of(HM_H(0, 0), HM_H(0, 1), HM_H(0, 2), HM_H(1, 0), HM_H(1, 2), HM_H(2, 0), HM_H(2, 1), HM_H(2, 2), s);
#undef HM_H
}

vec3 compute_normal_uv_mip(sampler2D tex, vec2 uv, int level) {
    float s = float(textureSize(tex, level).x);
    float t = 1.0 / s;
#define HM_H(X, Y) textureLod(tex, uv + vec2(X - 1, Y - 1) * t, float(level)).r
    return heightmap_normal_of(HM_H(0, 0), HM_H(0, 1), HM_H(0, 2), HM_H(1, 0), HM_H(1, 2), HM_H(2, 0), HM_H(2, 1), HM_H(2, 2), s);
#undef HM_H
}

// Normal from neighbourhood sums at the distances 1, 1 + lstep, ... up to radius. A radius below 1
// (no distance to sum, and a division by zero) is the plain neighbourhood of radius 1.
vec3 compute_soft_normal_mip(sampler2D tex, ivec2 index, int radius, vec3 tex_size, int level) {
    radius = max(radius, 1);
    int lstep = max(1, radius / 3);
    float h00 = 0.0, h01 = 0.0, h02 = 0.0, h10 = 0.0, h12 = 0.0, h20 = 0.0, h21 = 0.0, h22 = 0.0;
    for (int i = 1; i <= radius; i += lstep) {
        h00 += heightmap_fetch_clamped(tex, index + ivec2(-i, -i), level);
        h01 += heightmap_fetch_clamped(tex, index + ivec2(-i, 0), level);
        h02 += heightmap_fetch_clamped(tex, index + ivec2(-i, i), level);
        h10 += heightmap_fetch_clamped(tex, index + ivec2(0, -i), level);
        h12 += heightmap_fetch_clamped(tex, index + ivec2(0, i), level);
        h20 += heightmap_fetch_clamped(tex, index + ivec2(i, -i), level);
        h21 += heightmap_fetch_clamped(tex, index + ivec2(i, 0), level);
        h22 += heightmap_fetch_clamped(tex, index + ivec2(i, i), level);
    }
    float k = 1.0 / float(radius);
    return heightmap_normal_of(h00 * k, h01 * k, h02 * k, h10 * k, h12 * k, h20 * k, h21 * k, h22 * k, tex_size.z);
}

// Reads outside the texture read its edge.
float compute_ao_mip(sampler2D tex, ivec2 index, int level) {
    float s = float(textureSize(tex, level).x);
    vec3 n = compute_normal_mip(tex, index, level);
    float hc = heightmap_fetch_clamped(tex, index, level) * s;
    float occlusion = 0.0;
    for (int y = -4; y <= 4; y++) {
        for (int x = -4; x <= 4; x++) {
            if (x == 0 && y == 0) continue;
            float h = heightmap_fetch_clamped(tex, index + ivec2(x, y), level) * s;
            vec3 d = normalize(vec3(x, y, h - hc));
            occlusion += 1.0 - acos(max(0.0, dot(n, d))) / 1.5707963267948966;
        }
    }
    return occlusion / 81.0;
}

float compute_cavity_mip(sampler2D tex, ivec2 index, int level) {
    vec3 up = compute_normal_mip(tex, index + ivec2(0, 1), level);
    vec3 down = compute_normal_mip(tex, index + ivec2(0, -1), level);
    vec3 left = compute_normal_mip(tex, index + ivec2(-1, 0), level);
    vec3 right = compute_normal_mip(tex, index + ivec2(1, 0), level);
    float dx = ((right.x - left.x) + 1.0) / 2.0;
    float dy = ((up.y - down.y) + 1.0) / 2.0;
    return dx * dy;
}

float compute_curvature_mip(sampler2D tex, ivec2 index, int level) {
    vec3 up = compute_normal_mip(tex, index + ivec2(0, 1), level);
    vec3 down = compute_normal_mip(tex, index + ivec2(0, -1), level);
    vec3 left = compute_normal_mip(tex, index + ivec2(-1, 0), level);
    vec3 right = compute_normal_mip(tex, index + ivec2(1, 0), level);
    vec2 u = normalize(up.yz), d = normalize(down.yz), r = normalize(right.xz), l = normalize(left.xz);
    float a = atan(u.x, u.y) - atan(d.x, d.y);
    float b = atan(r.x, r.y) - atan(l.x, l.y);
    return a + b;
}

// 1 fully lit, 0 fully shadowed, the penumbra between.
float compute_shadow_uv_mip(sampler2D tex, vec2 uv, float azimuth, float elevation, float penumbra, vec2 inv_size,
                            float height_scale, int level) {
    vec2 dir = vec2(sin(azimuth), cos(azimuth));
    float h0 = textureLod(tex, uv - dir * inv_size * 2.0, float(level)).r * height_scale;
    // Both angles are kept just inside a right angle: past -90 degrees the tangent would wrap round to
    // large positive values and light a texel whose light is below the horizon.
    const float right_angle = 1.5706963;
    float tn = tan(clamp(elevation - penumbra, -right_angle, right_angle));
    float tp = tan(clamp(elevation, -right_angle, right_angle));
    float best = 0.0;
    float distance = 1.0;
    float advance = 3.0 * exp2(float(level));
    for (;;) {
        vec2 p = uv + distance * dir * inv_size;
        if (any(lessThan(p, vec2(0.0))) || any(greaterThan(p, vec2(1.0)))) break;
        float slope = (textureLod(tex, p, float(level)).r * height_scale - h0) / distance;
        best = max(best, slope);
        if (slope > tp) break;
        distance += advance;
    }
    // Without penumbra the edge is hard: lit below the light's slope, shadowed from it on (the limit of
    // the ramp, which would otherwise divide by zero).
    if (tn == tp) return best < tp ? 1.0 : 0.0;
    return clamp((best - tp) / (tn - tp), 0.0, 1.0);
}

float compute_wind_clearance_mip(sampler2D height, sampler2D sediment, vec2 uv, vec2 dir, float ref_height, int level,
                                 vec2 inv_size) {
    float blocking = 0.0;
    float l = float(level + 1);
    for (int i = 0; i <= 24; i++) {
        float w = 1.0 - float(i) / 30.0;
        vec2 p = uv - dir * inv_size * float(i) * 5.0;
        float h = textureLod(height, p, l).r + textureLod(sediment, p, l).r;
        blocking = clamp(w * (h - ref_height) * 10.0, blocking, 1.0);
    }
    for (int i = -2; i <= -1; i++) {
        float w = 1.0 - abs(float(i)) / 3.0;
        vec2 p = uv - dir * inv_size * float(i) * 3.5;
        float h = textureLod(height, p, l).r + textureLod(sediment, p, l).r;
        blocking = clamp(w * (h - ref_height) * 100.0, blocking, 1.0);
    }
    return 1.0 - blocking;
}
