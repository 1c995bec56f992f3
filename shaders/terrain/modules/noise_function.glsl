// Two-dimensional lattice noises. Positions are in noise units (one lattice cell per unit); the seed
// enters the lattice hashes as their z grid coordinate.
#pragma QVX name noise_function
#pragma QVX import noise_hash
#pragma QVX import noise_helper

// Unit corner gradients of the two-layer hash: x components from the low layer, y from the high one.
void noise_corner_gradients(vec2 Pi, float seed, out vec4 gx, out vec4 gy) {
    FAST32_hash_3D(vec3(Pi, seed), gx, gy);
    gx -= 0.49999;
    gy -= 0.49999;
    vec4 norm = inversesqrt(gx * gx + gy * gy);
    gx *= norm;
    gy *= norm;
}

// Gradient noise with quintic Hermite interpolation, about [-1, 1].
float Hermite2DSeed(vec2 P, float seed) {
    vec2 Pi = floor(P);
    vec2 Pf = P - Pi;
    vec4 gx, gy;
    noise_corner_gradients(Pi, seed, gx, gy);
    vec2 ival, igrad;
    QuinticHermite(Pf.y, gx.xy, gx.zw, gy.xy, gy.zw, ival, igrad);
    return QuinticHermite(Pf.x, ival.x, ival.y, igrad.x, igrad.y) * 2.2627416997969520780827019587355;
}

float voronoi_distance(vec2 r, int distance_type) {
    if (distance_type == 0) return dot(r, r);
    if (distance_type == 1) return length(r);
    if (distance_type == 2) return abs(r.x) + abs(r.y);
    return max(abs(r.x), abs(r.y));
}

// (F1, F2, value of the closest cell, value of the second closest cell).
vec4 FullVoronoi2D(vec2 pos, float seed, int distance_type) {
    vec2 iPos = floor(pos);
    vec2 fPos = fract(pos);
    float F1 = 8.0, F2 = 8.0;
    vec2 c1 = vec2(0.0), c2 = vec2(0.0);
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 g = vec2(float(i), float(j));
            vec2 cell = iPos + g;
            vec2 offset = vec2(FAST32_hash_3D(vec3(cell, seed)).x, FAST32_hash_3D(vec3(cell + 100.0, seed)).x);
            float d = voronoi_distance(g - fPos + offset, distance_type);
            if (d < F1) {
                F2 = F1;
                F1 = d;
                c2 = c1;
                c1 = cell;
            } else if (d < F2) {
                F2 = d;
                c2 = cell;
            }
        }
    }
    return vec4(F1, F2, FAST32_hash_3D(vec3(c1 + 50.0, seed)).x, FAST32_hash_3D(vec3(c2 + 50.0, seed)).x);
}

float voronoi_select(vec4 v, int result) {
    if (result == 0) return v.x;
    if (result == 1) return v.y;
    if (result == 2) return v.y - v.x;
    if (result == 3) return (v.x + v.y) * 0.5;
    if (result == 4) return v.z;
    if (result == 5) return mix((v.z + v.w) * 0.5, v.z, clamp(abs(v.y - v.x) * 10.0, 0.0, 1.0));
    return 0.0;
}

float Voronoi2D(vec2 pos, float seed, int distance_type, int result, float modulation) {
    return voronoi_select(FullVoronoi2D(pos, seed, distance_type), result);
}

// Overlapping round dots of radii between radius_low and radius_high.
float SuperPolkaDot2DSeed(vec2 P, float seed, float radius_low, float radius_high) {
    float sum = 0.0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            vec2 Pi = floor(P) + vec2(float(x), float(y));
            vec2 Pf = P - Pi;
            vec4 hash = FAST32_hash_3D_Cell(vec3(Pi, seed));
            float R = max(0.0, radius_low + hash.z * (radius_high - radius_low));
            // A dot of radius 0 adds nothing (its scale 2/R would be infinite).
            if (R <= 0.0) continue;
            float value = 0.75 * R / max(radius_high, radius_low);
            float k = 2.0 / R;
            Pf = Pf * k - (k - 1.0) + hash.xy * (k - 2.0);
            sum += Falloff_Xsq_C2(min(dot(Pf, Pf), 1.0)) * value;
        }
    }
    return sum;
}

float noise_smooth_step(float t) { return t * t * (3.0 - 2.0 * t); }

float Spiked2DSeed(vec2 p, float seed, float period) {
    float d1 = 0.0, d2 = 0.0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            vec2 index = floor(p) + vec2(float(x), float(y));
            vec2 h = FAST32_hash_3D(vec3(index, seed)).xy;
            vec2 g = index + 0.5 + 0.5 * sin(h * 12.6 * (0.5 + period));
            vec2 r = p - g;
            float d = h.x * noise_smooth_step(1.0 - sqrt(clamp(dot(r, r), 0.0, 1.0)));
            if (d1 < d) {
                d2 = d1;
                d1 = d;
            } else if (d2 < d) {
                d2 = d;
            }
        }
    }
    return clamp(d1 - d2, 0.0, 1.0);
}

float noise_bilinear(vec4 corners, vec2 b) {
    return dot(corners, vec4((1.0 - b.x) * (1.0 - b.y), b.x * (1.0 - b.y), (1.0 - b.x) * b.y, b.x * b.y));
}

float Cubist2DSeed(vec2 P, float seed, vec2 range) {
    vec2 Pi = floor(P);
    vec2 Pf = P - Pi;
    vec4 hash_x, hash_y, hash_value;
    FAST32_hash_3D(vec3(Pi, seed), hash_x, hash_y, hash_value);
    vec4 gx = hash_x - 0.49999;
    vec4 gy = hash_y - 0.49999;
    vec4 norm = inversesqrt(gx * gx + gy * gy);
    gx *= norm;
    gy *= norm;
    vec4 dx = Pf.xxxx - vec4(0.0, 1.0, 0.0, 1.0);
    vec4 dy = Pf.yyyy - vec4(0.0, 0.0, 1.0, 1.0);
    vec4 corner = (hash_value - 0.5) / (gx * dx + gy * dy);
    float blend = noise_bilinear(corner, Interpolation_C2(Pf));
    return noise_smooth_step(clamp((blend - range.x) * range.y, 0.0, 1.0));
}

// Barycentric weights (l0, l1, 1 - l0 - l1) of p in the triangle (a, b, c).
vec3 cartesian_to_barycentric(vec2 p, vec2 a, vec2 b, vec2 c) {
    vec2 v0 = b - a, v1 = c - a, v2 = p - a;
    float den = v0.x * v1.y - v1.x * v0.y;
    float l1 = (v2.x * v1.y - v1.x * v2.y) / den;
    float l2 = (v0.x * v2.y - v2.x * v0.y) / den;
    float l0 = 1.0 - l1 - l2;
    return vec3(l0, l1, 1.0 - l0 - l1);
}

float barycentric_value(vec2 p, vec2 a, vec2 b, vec2 c, vec3 values) {
    return dot(cartesian_to_barycentric(p, a, b, c), values);
}

float noise_linear_step(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0, 1.0); }

float GridTriangulated2DSeed(vec2 p, float seed) {
    vec2 ip = floor(p);
    vec2 lp = p - ip;
    vec4 vv = FAST32_hash_3D(vec3(ip, seed));
    float c = (vv.x + vv.y + vv.z + vv.w) * 0.25;
    vec2 pt1 = vec2(0.0, 0.0), pt2 = vec2(1.0, 0.0), pt3 = vec2(0.0, 1.0), pt4 = vec2(1.0, 1.0);
    vec2 centre = vec2(0.5);
    float q_top = barycentric_value(lp, pt3, pt4, centre, vec3(vv.z, vv.w, c));
    float q_bottom = barycentric_value(lp, pt1, pt2, centre, vec3(vv.x, vv.y, c));
    float q_right = barycentric_value(lp, pt2, pt4, centre, vec3(vv.y, vv.w, c));
    float q_left = barycentric_value(lp, pt1, pt3, centre, vec3(vv.x, vv.z, c));
    vec2 rPos = normalize(p - (ip + 0.5));
    const float r = 0.70710678, w = 0.01;
    float top = noise_linear_step(r - w, r + w, rPos.y);
    float bottom = noise_linear_step(-r + w, -r - w, rPos.y);
    float right = noise_linear_step(r - w, r + w, rPos.x);
    float left = noise_linear_step(-r + w, -r - w, rPos.x);
    return (top * q_top + bottom * q_bottom + right * q_right + left * q_left) / (top + bottom + right + left);
}

// Exact signed distance of p to the triangle (p0, p1, p2), negative inside.
float sdTriangle(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
    vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    vec2 pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
    vec2 pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
    vec2 pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
    float s = sign(e0.x * e2.y - e0.y * e2.x);
    vec2 d = min(min(vec2(dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                     vec2(dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
                 vec2(dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
    return -sqrt(d.x) * sign(d.y);
}

void jittered_triangle(vec2 lp, vec2 a, vec2 b, vec2 c, vec3 values, inout float sum, inout float weight) {
    float w = noise_linear_step(0.001, -0.001, sdTriangle(lp, a, b, c));
    sum += barycentric_value(lp, a, b, c, values) * w;
    weight += w;
}

float JitteredTriangulated2DSeed(vec2 p, float seed) {
    vec2 lp = p - floor(p);
    float sum = 0.0, weight = 0.0;
    for (int yoffset = -1; yoffset <= 1; yoffset++) {
        for (int xoffset = -1; xoffset <= 1; xoffset++) {
            vec2 o = vec2(float(xoffset), float(yoffset));
            vec2 ip = floor(p) + o;
            vec4 vv = FAST32_hash_3D(vec3(ip, seed));
            vec4 o1 = (FAST32_hash_3D(vec3(ip, seed + 30.0)) - 0.5) * 0.8;
            vec4 o2 = (FAST32_hash_3D(vec3(ip, seed + 60.0)) - 0.5) * 0.8;
            float c = (vv.x + vv.y + vv.z + vv.w) * 0.25;
            vec2 pt1 = o + vec2(o1.x, o2.x);
            vec2 pt2 = o + vec2(1.0 + o1.y, o2.y);
            vec2 pt3 = o + vec2(o1.z, 1.0 + o2.z);
            vec2 pt4 = o + vec2(1.0 + o1.w, 1.0 + o2.w);
            vec2 centre = (pt1 + pt2 + pt3 + pt4) * 0.25;
            jittered_triangle(lp, pt3, pt4, centre, vec3(vv.z, vv.w, c), sum, weight);
            jittered_triangle(lp, pt1, pt2, centre, vec3(vv.x, vv.y, c), sum, weight);
            jittered_triangle(lp, pt2, pt4, centre, vec3(vv.y, vv.w, c), sum, weight);
            jittered_triangle(lp, pt1, pt3, centre, vec3(vv.x, vv.z, c), sum, weight);
        }
    }
    return sum / weight;
}

// Distance to the nearest feature point under a smooth minimum over 5 x 5 cells; no seed.
float SmoothVoronoi2D(vec2 x, float ramp) {
    vec2 n = floor(x);
    vec2 f = fract(x);
    float m = 8.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 g = vec2(float(i), float(j));
            vec2 o = 0.5 + 0.5 * sin(6.2831 * hash_in2f_out2f_1(n + g));
            float d = length(g - f + o);
            float h = noise_smooth_step(clamp(0.5 + 0.5 * (m - d) / ramp, 0.0, 1.0));
            m = mix(m, d, h) - h * (1.0 - h) * ramp / (1.0 + 3.0 * ramp);
        }
    }
    return m;
}

// The corner's hash state is a sum of products far beyond 2^24 for corners away from the origin: it is
// `precise`, so the driver keeps the written roundings (no fused multiply-add) and the same corner always
// gets the same vector.
vec2 noiseVector2(vec2 corner) {
    precise float sum = corner.x * 87643.0 + corner.y * 543.0 + 11345.0;
    uint state = uint(sum);
    float r = Hash_Float01(state);
    if (r < 0.25) return vec2(1.0, 0.0);
    if (r < 0.5) return vec2(-1.0, 0.0);
    if (r < 0.75) return vec2(0.0, 1.0);
    return vec2(0.0, -1.0);
}

// Gradient noise with four axis gradients, in [0, 1].
float PerlinNoise2D_bis(vec2 p) {
    vec2 ip = floor(p);
    vec2 lp = p - ip;
    vec2 q = Interpolation_C2(lp);
    float e00 = dot(noiseVector2(ip), lp);
    float e10 = dot(noiseVector2(ip + vec2(1.0, 0.0)), lp - vec2(1.0, 0.0));
    float e01 = dot(noiseVector2(ip + vec2(0.0, 1.0)), lp - vec2(0.0, 1.0));
    float e11 = dot(noiseVector2(ip + vec2(1.0, 1.0)), lp - vec2(1.0, 1.0));
    return (1.0 + mix(mix(e00, e10, q.x), mix(e01, e11, q.x), q.y)) * 0.5;
}

// Classic gradient noise.
float Perlin2DSeed(vec2 P, float seed) {
    vec2 Pi = floor(P);
    vec2 Pf = P - Pi;
    vec4 gx, gy;
    noise_corner_gradients(Pi, seed, gx, gy);
    vec4 dx = Pf.xxxx - vec4(0.0, 1.0, 0.0, 1.0);
    vec4 dy = Pf.yyyy - vec4(0.0, 0.0, 1.0, 1.0);
    vec4 corner = (gx * dx + gy * dy) * 1.4142135623730950488;
    return noise_bilinear(corner, Interpolation_C2(Pf));
}

// Simplex gradient noise.
float SimplexPerlin2DSeed(vec2 P, float seed) {
    const float SKEW = 0.36602540378443864676;
    const float UNSKEW = 0.21132486540518711775;
    const float TRI_HEIGHT = 0.70710678118654752440;
    const vec3 POINTS = vec3(1.0 - UNSKEW, -UNSKEW, 1.0 - 2.0 * UNSKEW);
    P *= TRI_HEIGHT;
    vec2 Pi = floor(P + (P.x + P.y) * SKEW);
    vec4 hx, hy;
    FAST32_hash_3D(vec3(Pi, seed), hx, hy);
    vec2 u0 = Pi - (Pi.x + Pi.y) * UNSKEW - P;
    vec4 middle = u0.x < u0.y ? vec4(POINTS.xy, hx.y, hy.y) : vec4(POINTS.yx, hx.z, hy.z);
    vec2 u1 = middle.xy + u0;
    vec2 u2 = POINTS.zz + u0;
    vec3 gx = vec3(hx.x, middle.z, hx.w) - 0.49999;
    vec3 gy = vec3(hy.x, middle.w, hy.w) - 0.49999;
    vec3 g = inversesqrt(gx * gx + gy * gy) * (gx * vec3(u0.x, u1.x, u2.x) + gy * vec3(u0.y, u1.y, u2.y));
    vec3 m = vec3(dot(u0, u0), dot(u1, u1), dot(u2, u2));
    m = max(0.5 - m, 0.0);
    m = m * m;
    return dot(m * m, g) * 99.204334582718712976990005025589;
}

// Smooth Voronoi over two textures (height and mask of each feature cell), for the crystallizer:
// returns (distance, height, 0, 0) and the blended mask.
vec4 FullSmoothVoronoiTexture2D(vec2 uv, vec2 position, float scale, vec2 domain_offset, sampler2D height_texture,
                                sampler2D mask_texture, float w, float seed, out float mask) {
    vec2 x = position + (uv - 0.5) * scale + domain_offset;
    vec2 n = floor(x);
    vec2 f = fract(x);
    vec4 m = vec4(8.0, 0.0, 0.0, 0.0);
    mask = 0.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 g = vec2(float(i), float(j));
            vec2 o = 0.5 * sin(seed + 6.2831 * hash_s_in2f_out2f_1(n + g));
            float d = length(g - f + o);
            vec2 coord = ((n + g) - position - domain_offset) / scale + 0.5;
            float height = texture(height_texture, coord).r;
            float cell_mask = texture(mask_texture, coord).r;
            float h = smoothstep(-1.0, 1.0, (m.x - d) / w);
            m.x = mix(m.x, d, h);
            m.y = mix(m.y, height, h);
            mask = mix(mask, cell_mask, h);
        }
    }
    return m;
}
