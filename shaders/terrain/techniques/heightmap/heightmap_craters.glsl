// Craters, one run: crater number u_iteration_current + 2, placed and sized by its own hash state
// (at the chosen position when there is a single crater), carved into the previous result: a rim whose
// line and height vary with two fractal noises, a bowl with an adjustable floor, terraces and a central
// peak, radial ejecta trails around it, older (earlier) craters softer than later ones. The mask keeps
// rims, floors and ejecta, cleared under each new crater's wall. Reads the buffer the previous step
// wrote and writes the other one.
#pragma QVX name heightmap_craters
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height_1
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform image2D(r_f32:w) u_temp_height_2
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform int u_craters_count
#pragma QVX uniform vec2 u_crater_position
#pragma QVX uniform float u_crater_rotation
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_craters_radius_range
#pragma QVX uniform float u_craters_radius_distribution
#pragma QVX uniform vec2 u_craters_age_range
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_craters_height
#pragma QVX uniform float u_craters_height_attenuation
#pragma QVX uniform float u_craters_depth
#pragma QVX uniform float u_craters_inner_shape
#pragma QVX uniform float u_craters_inner_shape_terrace
#pragma QVX uniform float u_craters_central_peak_height
#pragma QVX uniform float u_craters_central_peak_shape
#pragma QVX uniform float u_craters_outer_shape
#pragma QVX uniform float u_craters_shape_noise
#pragma QVX uniform float u_craters_height_chaos
#pragma QVX uniform float u_craters_height_chaos_scale
#pragma QVX uniform float u_craters_trails
#pragma QVX uniform float u_craters_trails_density
#pragma QVX uniform float u_craters_trails_thickness
#pragma QVX uniform float u_craters_trails_len
#pragma QVX uniform float u_craters_trails_roughness
#pragma QVX uniform float u_craters_mask_floor
#pragma QVX uniform float u_craters_mask_ejecta
#pragma QVX uniform float u_craters_mask_rim
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import noise_function
#pragma QVX import noise_combined
#pragma QVX import curve
#pragma QVX import processing

// The rim-height and shape noises: a ten-octave Perlin fBm of roughness 0.75 under the given seed.
float craters_noise(vec2 p, float seed) {
    NoiseData data;
    data.voronoi_ramp = 0.0;
    data.voronoi_distance_type = 0;
    data.voronoi_result = 0;
    data.blending_ramp = 0.0;
    data.roughness = 0.75;
    data.first_octave = 0.0;
    data.last_octave = 9.0;
    data.noise_type_1 = 0;
    data.noise_type_2 = 0;
    data.curve_ID_0 = -1;
    data.curve_ID_1 = -1;
    data.seed = seed;
    return getAdvancedNoise(p, data);
}

// The 64 reads of the crater's ground level are the same for every texel of a run: each invocation
// of the 8 x 8 group makes one of them, and every invocation sums all 64 in the same order.
shared float ground_samples[64];

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);

    // The crater number comes from the run index (a product t * C in single precision may fall one
    // short and repeat the previous crater).
    int i = u_iteration_current + 2;
    float C = float(u_craters_count);

    precise float seed_sum = 256.0 + u_seed * 9277.0;
    uint state = (uint(seed_sum) * uint(i * 26699)) | 1u;
    vec2 cp;
    cp.x = Hash_Float01(state);
    cp.y = Hash_Float01(state);
    if (u_craters_count == 1) cp = u_crater_position + vec2(0.5);
    Hash_Float01(state);
    Hash_Float01(state);
    float rho = pow(Hash_Float01(state), 1.0 + u_craters_radius_distribution * 15.0);
    float R = 0.01 + max(mix(u_craters_radius_range.x, u_craters_radius_range.y, rho), 0.0);

    // The ground level under the crater: the mean of 8 x 8 reads spread over its square.
    uint sample_index = gl_LocalInvocationIndex;
    vec2 sample_offset = vec2(float(sample_index % 8u) * 0.25 - 1.0, float(sample_index / 8u) * 0.25 - 1.0);
    ground_samples[sample_index] = textureLod(u_temp_height_1, cp + sample_offset * R, 0.0).r;
    SYNC_SHARED();
    if (any(greaterThanEqual(index, imageSize(u_temp_height_2)))) return;
    float c0 = 0.0;
    for (int k = 0; k < 64; k++) c0 += ground_samples[k];
    c0 /= 64.0;

    vec2 uv0 = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    vec2 d = textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude;
    float m = textureLod(u_input_mask, uv0, 0.0).r;
    float a = texelFetch(u_temp_height_1, index, 0).r;
    vec2 uv = uv0 + d;
    float dist = length(uv - cp);

    float sn = craters_noise(uv * 2.0, u_seed * 100.0 + 56783.0);
    float cube = u_craters_inner_shape * u_craters_inner_shape * u_craters_inner_shape * 50.0;
    float M = imageLoad(u_output_mask, index).r;

    float A = exp(-0.005 - R * 10.0 * u_craters_height_attenuation);
    float nd = dist / R;
    float ind = 1.0 - nd;

    // At the crater's very centre the direction is undefined: angle 0 there.
    vec2 dp = uv - cp;
    float angle = (dp.x != 0.0 || dp.y != 0.0) ? atan(dp.x, dp.y) : 0.0;
    float alpha = fract((angle + 1000.0 + u_crater_rotation) / PI2);

    float rc = float(i) / C;
    float age = (1.0 - mix(u_craters_age_range.x, u_craters_age_range.y, 1.0 - rc)) * m;

    float mid = 0.5 + mix(0.0, (sn - 0.5) / (1.0 + rho), clamp(u_craters_shape_noise, 0.0, 1.0));

    // Trails: four octaves of angular sectors, each sector drawn in or out with its own hash.
    float B = 5.0 + floor(150.0 * (1.0 - u_craters_trails_thickness));
    float s = 1.0;
    float L = 0.0;
    for (int o = 0; o < 4; o++) {
        float b = alpha * B;
        precise float sector_sum = 12345.0 + b + float(o) * 5432.0 + float(i) * 424.0;
        uint sector = uint(sector_sum) | 1u;
        float q = Hash_Float01(sector);
        float w = 2.0 * (0.5 - abs(fract(b) - 0.5));
        L = max(L, s * w * (q <= u_craters_trails_density ? 1.0 : 0.0) * fract(q * 65.0));
        B = ceil(B * (1.0 + u_craters_trails_roughness));
        s = s * (1.0 - u_craters_trails_roughness);
    }
    // A trail of no length is no trail.
    float trail_span = u_craters_trails_len * 25.0 * R;
    if (L > 0.0 && trail_span > 0.0) L = smoothstep_any(L, 0.0, (nd - 1.0 + mid) / trail_span);
    else L = 0.0;
    L = L * smoothstep_any(mid + 0.2, mid - 0.05, ind);

    float rw = 0.0, fw = 0.0;
    if (dist < R) {
        // The rim-height noise is read only inside the crater.
        float hn = smoothstep(0.33, 0.67, craters_noise(uv * u_craters_height_chaos_scale * 0.1, u_seed * 100.0));
        float hv = 1.0 - u_craters_height_chaos * (hn * 1.8 - 1.0);
        float fd = u_craters_height * A - u_craters_depth * R;
        float rh = u_craters_height * A * hv;
        float W = smoothstep_any(0.0, mid * 1.5, ind);
        W = mathLinearClamp(0.0, 0.8, W);
        W = pow(W, 1.0 + u_craters_outer_shape * 3.0);
        // The rim line at 1 would divide by zero: the distance to it is kept a little above 0.
        float lp = nd / max(1.0 - mid, 1e-4);
        rw = W * smoothstep(0.8, 1.0, lp);
        float e = pow(abs(lp), 2.0 + cube);
        e = mix(e, (floor(6.0 * e) + smoothstep(0.5, 1.0, fract(6.0 * e))) / 6.0, u_craters_inner_shape_terrace);
        float ih = mix(fd, rh, e);
        fw = smoothstep(mid + 0.01, mid + 0.1, ind);
        float ch = mix(rh, ih, fw) + u_craters_central_peak_height *
                   pow(mathLinearClamp(0.25, 0.0, nd) * (1.5 - sn), 12.0 - u_craters_central_peak_shape * 10.0);
        M = M * (1.0 - W);
        float c = mix(a, c0, age);
        a = mix(a, c + ch * age, max(W, fw));
    }

    float th = L * L * L * (0.25 + 0.75 * age) * (0.1 + 0.5 * mathLinearClamp(0.3, 0.85, sn)) * pow(rho, 20.0);
    float v = L * u_craters_mask_ejecta + fw * u_craters_mask_floor + rw * u_craters_mask_rim;
    M = max(M, v * m);
    a = a + th * u_craters_trails * m;

    imageStore(u_temp_height_2, index, vec4(a, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(clamp(M, 0.0, 1.0), 0.0, 0.0, 1.0));
}
