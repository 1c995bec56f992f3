// The Micro Craters node in one pass: fourteen layers of crater sites on a planar Fibonacci spiral on
// terrains, eight layers of points of the spherical Fibonacci set on planets. Each crater has a raised
// border and a sunken inside whose softness follows its age; on terrains its floor is pulled towards the
// ground at its site and it fades where the ground drops too much across it. The mask output marks the
// crater borders. A crater of no radius is not placed.
#pragma QVX name heightmap_micro_craters
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_TERRAIN
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_grid_size when USE_TERRAIN
#pragma QVX uniform vec2 u_grid_size_planet when USE_PLANET
#pragma QVX uniform float u_visibility_randomization
#pragma QVX uniform float u_visibility_mask
#pragma QVX uniform float u_visibility_mask_smoothness
#pragma QVX uniform vec2 u_microcratersRange
#pragma QVX uniform float u_microcratersRadiusDistribution
#pragma QVX uniform float u_scale_from_mask
#pragma QVX uniform vec2 u_microcratersAgeRange
#pragma QVX uniform float u_microcratersMaskAge
#pragma QVX uniform float u_microcratersDepth
#pragma QVX uniform float u_microcratersHeight
#pragma QVX uniform vec2 u_microcratersBorderRange
#pragma QVX uniform float u_microcratersIrregularity
#pragma QVX uniform float u_microcratersInnerSmoothness
#pragma QVX uniform float u_microcratersGroundFlat when USE_TERRAIN
#pragma QVX uniform float u_microcratersMaxHeightDrop when USE_TERRAIN
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius when USE_TERRAIN
#pragma QVX uniform float u_soft_radius_percent when USE_PLANET
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import advanced_math
#pragma QVX import curve
#pragma QVX import processing
#pragma QVX import noise_hash
#pragma QVX import noise_combined
#pragma QVX import noise_combined_3D
#pragma QVX import planet
#pragma QVX import splatting

// The fractal that roughens the crater radii: ten octaves of fBm Perlin noise.
NoiseData irregularity_noise() { return NoiseData(0.0, 0, 0, 0.0, 0.75, 0.0, 9.0, 0, 0, -1, -1, 0.0); }

float height_at(vec2 uv) { return textureLod(u_input_heightmap, uv, 0.0).r; }
float mask_at(vec2 uv) { return textureLod(u_input_mask, uv, 0.0).r; }

// The crater's inner depth profile at relative position rp (border thickness th, age).
float crater_inner(float rp, float th, float age, float depth) {
    return pow(mathLinearClamp(th + 0.05, 1.0, rp), 0.4) * depth *
           smoothstep_any(th + 0.05, th + 0.05 + 0.5 * saturate(u_microcratersInnerSmoothness + age), rp);
}

#ifdef USE_PLANET
// Layer i of n points around sphere point P over the running height a (rn the texel's fractal value):
// (the layer's height, its weight).
vec2 planet_layer(vec3 P, int i, int n, float a, float rn) {
    Splat_Lattice lattice = splat_lattice(P, n);
    float layer_h = -0.1, layer_w = 0.0;
    float spacing = 0.5 * sqrt(float(n));
    for (int ci = -2; ci <= 3; ci++) {
        for (int cj = -2; cj <= 3; cj++) {
            int id = splat_lattice_id(lattice, ci, cj);
            vec3 q = splat_lattice_point(id, n);
            vec2 cuv = planet_to_texture(q);
            float mc = mask_at(cuv);
            uint state = splat_point_state(float(i) * 81254.0, u_seed * 98526.0, id);
            float r[SPLAT_DRAWS];
            splat_draws(state, 11, r);
            vec2 o2 = (vec2(r[8], r[9]) - 0.5) * 0.1;
            vec3 Pt = splat_tangent(q, P, id);
            float age = (1.0 - splat_lerp(u_microcratersAgeRange, float(i) / 8.0 + r[0] / 8.0)) *
                        (1.0 + (mc - 1.0) * u_microcratersMaskAge);
            float rho = pow(abs(r[3]), 1.0 + u_microcratersRadiusDistribution * 20.0);
            float sigma = splat_lerp(u_microcratersRange, rho) * (1.0 - (1.0 - mc) * u_scale_from_mask);
            // A crater of no size is not placed.
            if (!(sigma > 0.0)) continue;
            float radius = spacing / sigma * (1.0 + (rn - 0.5) * 2.0 * u_microcratersIrregularity);
            if (!(radius > 0.0)) continue;
            vec2 xy = (Pt.xy + o2) * radius * 1.5;
            float W = r[5] < u_visibility_randomization ? 1.0 : 0.0;
            if (!splat_mask_visible(mc, u_visibility_mask, r[10], u_visibility_mask_smoothness)) W = 0.0;
            vec2 luv = (xy + 1.0) / 2.0;
            float dc = min(1.0, 2.0 * length(luv - 0.5));
            float gb = height_at(cuv);
            if (dc < 1.0) {
                float rp = 1.0 - dc;
                float th = splat_lerp(u_microcratersBorderRange, r[2]);
                float ob = smoothstep_any(0.0, th, rp);
                float outer = ob * u_microcratersHeight * 10.0;
                float inner = crater_inner(rp, th, age, u_microcratersDepth * 10.0);
                float lw = outer * W * age;
                gb = a + (gb - a) * outer;
                float candidate = gb + (outer - inner) * W * sigma * age;
                if (lw > 0.0) {
                    layer_w = max(layer_w, lw) * 10.0;
                    layer_h = candidate;
                }
            }
        }
    }
    return vec2(layer_h, layer_w);
}
#endif

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float o = height_at(uv);
    float m = mask_at(uv);
    float cw = 0.0;
    float h;

#ifdef USE_PLANET
    vec3 P = texture_to_planet(uv, 1.0);
    float rn = getAdvancedNoise3D(P * 55.0, irregularity_noise());
    float a = o;
    for (int i = 0; i < 8; i++) {
        int n = int(splat_lerp(u_grid_size_planet, float(i) / 8.0));
        vec2 layer = planet_layer(P, i, n, a, rn);
        if (layer.y > 0.0) {
            a = layer.x;
            cw = max(cw, layer.y);
        }
    }
    h = a;
    float soft_radius = u_soft_radius_percent;
#else
    float rn = getAdvancedNoise(uv * 55.0, irregularity_noise());
    float lim = 0.0;
    float hd = 0.25 * u_microcratersMaxHeightDrop;
    for (int i = 0; i < 14; i++) {
        float dn = splat_lerp(u_grid_size, float(i) / 14.0);
        vec4 site = inversePF(uv, dn);
        float dist = site.x, id = site.y;
        float hc = height_at(site.zw);
        float mc = mask_at(site.zw);
        float q1 = fract(sin(id + 420.0 * u_seed) * 5800.53123);
        float q2 = fract(sin(id + 150.0 * u_seed) * 9800.51323);
        float q3 = fract(sin(id - 150.0 * u_seed) * 3900.63123);
        float q4 = fract(sin(id - 420.0 * u_seed) * 1875.23523);
        float q5 = fract(sin(id - 300.0 * u_seed) * 4657.2151);
        float age = u_microcratersAgeRange.y + (float(i) / 10.0 + 0.1 * q4) * (u_microcratersAgeRange.x - u_microcratersAgeRange.y);
        if (!splat_mask_visible(mc, u_visibility_mask, q5, u_visibility_mask_smoothness)) age += 1.0;
        age = min(1.0, age);
        float pr = smoothstep_any(0.0, -0.1, q1 - u_visibility_randomization);
        pr *= smoothstep_any(hd + 0.0001, 0.3 * hd, abs(hc - o));
        pr *= 1.0 + (mc - 1.0) * u_microcratersMaskAge;
        float rho = pow(abs(q2), 1.0 + u_microcratersRadiusDistribution * 20.0);
        float radius = splat_lerp(u_microcratersRange, rho) + (rn - 0.5) * 2.0 * u_microcratersIrregularity;
        // A crater of no radius is not placed.
        if (!(radius > 0.0)) continue;
        float rp = (1.0 - saturate(dist / radius)) * pr * (1.0 - (1.0 - m) * u_scale_from_mask);
        float th = splat_lerp(u_microcratersBorderRange, q3);
        float ob = smoothstep_any(0.0, th, rp);
        float outer = ob * u_microcratersHeight;
        float inner = crater_inner(rp, th, age, u_microcratersDepth);
        float profile = (outer - inner) * rho;
        lim = lim + (hc - o - lim) * (u_microcratersGroundFlat * ob * (1.0 - age) * rho);
        lim = lim + profile * (ob * (1.0 - age));
        cw = max(cw, ob * (1.0 - age) * pr * rho);
    }
    h = o + lim;
    float soft_radius = u_soft_radius;
#endif

    float weight = 1.0;
    h = self_blend_inner(u_blending_mode, o, h, u_blending, soft_radius, weight);
    cw *= weight;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(clamp(cw, 0.0, 1.0), 0.0, 0.0, 1.0));
}
