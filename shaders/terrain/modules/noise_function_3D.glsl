// Three-dimensional lattice noises. The seed reaches the lattice hashes only through their integer
// offsets floor(base offset * (0.5 + seed)).
#pragma QVX name noise_function_3D
#pragma QVX import noise_hash
#pragma QVX import noise_helper

float Hermite3DSeed(vec3 P, float seed) {
    vec3 Pi = floor(P);
    vec3 Pf = P - Pi;
    vec4 gx0, gy0, gz0, gx1, gy1, gz1;
    FAST32_hash_3D(Pi, seed, gx0, gy0, gz0, gx1, gy1, gz1);
    gx0 -= 0.49999; gy0 -= 0.49999; gz0 -= 0.49999;
    gx1 -= 0.49999; gy1 -= 0.49999; gz1 -= 0.49999;
    vec4 n0 = inversesqrt(gx0 * gx0 + gy0 * gy0 + gz0 * gz0);
    vec4 n1 = inversesqrt(gx1 * gx1 + gy1 * gy1 + gz1 * gz1);
    gx0 *= n0; gy0 *= n0; gz0 *= n0;
    gx1 *= n1; gy1 *= n1; gz1 *= n1;
    // Along z for the four (x, y) corners, then along y per column, then along x.
    vec4 ival, igrad_x, igrad_y;
    QuinticHermite(Pf.z, gx0, gx1, gy0, gy1, gz0, gz1, ival, igrad_x, igrad_y);
    vec4 columns = QuinticHermite(Pf.y, vec4(ival.xy, igrad_x.xy), vec4(ival.zw, igrad_x.zw),
                                  vec4(igrad_y.xy, 0.0, 0.0), vec4(igrad_y.zw, 0.0, 0.0));
    return QuinticHermite(Pf.x, columns.x, columns.y, columns.z, columns.w) * 1.8475208614068024464;
}

float voronoi_distance_3D(vec3 r, int distance_type) {
    if (distance_type == 0) return dot(r, r);
    if (distance_type == 1) return length(r);
    if (distance_type == 2) return abs(r.x) + abs(r.y) + abs(r.z);
    return max(max(abs(r.x), abs(r.y)), abs(r.z));
}

vec4 FullVoronoi3D(vec3 pos, float seed, int distance_type) {
    vec3 iPos = floor(pos);
    vec3 fPos = fract(pos);
    float F1 = 8.0, F2 = 8.0;
    vec3 c1 = vec3(0.0), c2 = vec3(0.0);
    for (int k = -1; k <= 1; k++) {
        for (int j = -1; j <= 1; j++) {
            for (int i = -1; i <= 1; i++) {
                vec3 g = vec3(float(i), float(j), float(k));
                vec3 cell = iPos + g;
                vec3 offset = FAST32_hash_3D(cell, seed).xyz;
                float d = voronoi_distance_3D(g - fPos + offset, distance_type);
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
    }
    return vec4(F1, F2, FAST32_hash_3D(c1 + 50.0, seed).x, FAST32_hash_3D(c2 + 50.0, seed).x);
}

float Voronoi3D(vec3 pos, float seed, int distance_type, int result, float modulation) {
    vec4 v = FullVoronoi3D(pos, seed, distance_type);
    if (result == 0) return v.x;
    if (result == 1) return v.y;
    if (result == 2) return v.y - v.x;
    if (result == 3) return (v.x + v.y) * 0.5;
    if (result == 4) return v.z;
    if (result == 5) return mix((v.z + v.w) * 0.5, v.z, clamp(abs(v.y - v.x) * 10.0, 0.0, 1.0));
    return 0.0;
}

// The dot's radius comes from the cell hash's fourth value, its offset from the first three.
float SuperPolkaDot3DSeed(vec3 P, float seed, float radius_low, float radius_high) {
    float sum = 0.0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            for (int z = -1; z <= 1; z++) {
                vec3 Pi = floor(P) + vec3(float(x), float(y), float(z));
                vec3 Pf = P - Pi;
                vec4 hash = FAST32_hash_3D_Cell(Pi, seed);
                float R = max(0.0, radius_low + hash.w * (radius_high - radius_low));
                if (R <= 0.0) continue;  // a dot of radius 0 adds nothing
                float value = 0.75 * R / max(radius_high, radius_low);
                float k = 2.0 / R;
                Pf = Pf * k - (k - 1.0) + hash.xyz * (k - 2.0);
                sum += Falloff_Xsq_C2(min(dot(Pf, Pf), 1.0)) * value;
            }
        }
    }
    return sum;
}

float noise_smooth_step_3D(float t) { return t * t * (3.0 - 2.0 * t); }

float Spiked3DSeed(vec3 p, float seed, float period) {
    float d1 = 0.0, d2 = 0.0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            for (int z = -1; z <= 1; z++) {
                vec3 index = floor(p) + vec3(float(x), float(y), float(z));
                vec3 h = FAST32_hash_3D(index, seed).xyz;
                vec3 g = index + 0.5 + 0.5 * sin(h * 12.6 * (0.5 + period));
                vec3 r = p - g;
                float d = h.x * noise_smooth_step_3D(1.0 - sqrt(clamp(dot(r, r), 0.0, 1.0)));
                if (d1 < d) {
                    d2 = d1;
                    d1 = d;
                } else if (d2 < d) {
                    d2 = d;
                }
            }
        }
    }
    return clamp(d1 - d2, 0.0, 1.0);
}

float Cubist3DSeed(vec3 P, float seed, vec2 range) {
    vec3 Pi = floor(P);
    vec3 Pf = P - Pi;
    vec4 x0, y0, z0, v0, x1, y1, z1, v1;
    FAST32_hash_3D(Pi, seed, x0, y0, z0, v0, x1, y1, z1, v1);
    x0 -= 0.49999; y0 -= 0.49999; z0 -= 0.49999;
    x1 -= 0.49999; y1 -= 0.49999; z1 -= 0.49999;
    vec4 dx = Pf.xxxx - vec4(0.0, 1.0, 0.0, 1.0);
    vec4 dy = Pf.yyyy - vec4(0.0, 0.0, 1.0, 1.0);
    vec4 r0 = inversesqrt(x0 * x0 + y0 * y0 + z0 * z0) * (x0 * dx + y0 * dy + z0 * Pf.z);
    vec4 r1 = inversesqrt(x1 * x1 + y1 * y1 + z1 * z1) * (x1 * dx + y1 * dy + z1 * (Pf.z - 1.0));
    r0 = (v0 - 0.5) / r0;
    r1 = (v1 - 0.5) / r1;
    vec3 b = Interpolation_C2(Pf);
    vec4 r = mix(r0, r1, b.z);
    float blend = dot(r, vec4((1.0 - b.x) * (1.0 - b.y), b.x * (1.0 - b.y), (1.0 - b.x) * b.y, b.x * b.y));
    return noise_smooth_step_3D(clamp((blend - range.x) * range.y, 0.0, 1.0));
}
