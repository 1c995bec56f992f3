// Three-dimensional octave combination of the noise library: the base noise chosen by NoiseData's
// primary kind, layered over octaves by its combination mode. The curves are read from the technique's
// u_curves; a technique that declares no u_curves gets no curve remapping (every curve reads as absent).
#pragma QVX name noise_combined_3D
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_function_3D
#pragma QVX import noise_combined_common

float noise_curve3D(float x, int curve_ID) {
#ifdef u_curves
    return get_curve_at(x, curve_ID, u_curves);
#else
    return x;
#endif
}

// Weight of octave i; the octave-weight curve counts as 1 when there is none.
float noise_octave_weight3D(float i, NoiseData data) {
    float c = data.curve_ID_0 >= 0 ? noise_curve3D(noise_octave_curve_position(i, data), data.curve_ID_0) : 1.0;
#ifndef u_curves
    c = 1.0;
#endif
    return c * noise_octave_fade(i, data);
}

float getBaseNoise3D(vec3 x, NoiseData data) {
    float v;
    switch (data.noise_type_1) {
        case 0: v = 0.5 + 0.5 * Hermite3DSeed(x, data.seed); break;
        case 1: v = Voronoi3D(x, data.seed, data.voronoi_distance_type, data.voronoi_result, data.voronoi_ramp); break;
        case 2: v = SuperPolkaDot3DSeed(x, data.seed, max(0.0, 1.5 * data.voronoi_ramp), 2.0); break;
        case 3: v = Spiked3DSeed(x, data.seed, data.voronoi_ramp); break;
        case 4: v = 0.15 * Cubist3DSeed(x, data.seed, vec2(-2.0, 1.0)); break;
        default: v = 0.5; break;
    }
    if (data.curve_ID_1 >= 0) v = noise_curve3D(v, data.curve_ID_1);
    return v;
}

// (x, y) turned by 1.13 radians, then (y, z) of the result by the same angle.
vec3 noise_rotate_3D(vec3 p, mat2 R) {
    p.xy = p.xy * R;
    p.yz = p.yz * R;
    return p;
}

float getAdvancedNoise3D(vec3 x, NoiseData data) {
    mat2 R = getFastRotateMatrix(1.13);
    int mode = data.noise_type_2;
    float rough = data.roughness;
    float br = data.blending_ramp;
    int octaves = int(ceil(data.last_octave));
    vec3 p = x;
    if (mode == 1 || mode == 3) {
        float sum = 0.001, freq = 1.0, level = 0.5, prev = 1.0;
        float o = 1.5 * (br - 0.5) + 0.5;
        for (int i = 0; i < octaves; i++) {
            p = noise_rotate_3D(p, R);
            float w = noise_octave_weight3D(float(i), data);
            float base = getBaseNoise3D(p / freq, data);
            if (mode == 1) {
                float n = (o - abs(base)) * (o - abs(base));
                sum += n * level * prev * w;
                prev = n;
            } else {
                float wn = mix(0.5, base, w);
                float n = noise_smoothstep_down((wn - br) * 1.2 + 0.5);
                sum += n * level * prev * smoothstep(0.75, 1.25, 1.0 + n - prev);
                prev *= mix(1.0, noise_smoothstep_down((wn - br - 0.2) * 1.2 + 0.5), clamp(2.0 * level, 0.0, 1.0));
            }
            freq *= 1.0 - rough;
            level *= 0.5;
        }
        return mode == 1 ? sum : 0.75 * sum;
    }
    if (mode < 0 || mode > 7) return 0.5;
    float nz = 0.001, weight = rough, total = 0.001;
    float e = pow(br, 3.333) * 10.0;
    for (int i = 0; i < octaves; i++) {
        float w = noise_octave_weight3D(float(i), data);
        float base = getBaseNoise3D(p, data);
        float wn;
        switch (mode) {
            case 0:
                wn = 0.5 + (base - 0.5) * w;
                nz += weight * wn;
                total += weight;
                break;
            case 2:
                wn = 0.5 + (2.0 * abs(base - 0.5) - 0.5) * w;
                nz += weight * wn;
                total += weight;
                break;
            case 4:
                wn = 0.5 + (pow(max(base, 0.0), e) - 0.5) * w;
                nz += weight * wn;
                total += weight;
                break;
            case 5:
                wn = 0.5 + (base - 0.5) * w;
                nz += abs(wn - br) * weight;
                total += weight;
                break;
            case 6:
                wn = 0.5 + (base - 0.5) * w;
                wn = 0.5 - 3.0 * abs(wn - br) * weight;
                wn *= wn;
                nz += weight * wn;
                total += weight;
                break;
            default: {
                wn = 0.5 + (base - 0.5) * w;
                float a = pow(0.05 + br, -0.3 * float(i));
                nz += weight * wn * a;
                total += weight * a;
                weight *= wn;
                break;
            }
        }
        p = noise_rotate_3D(p, R) * 2.02;
        weight *= rough;
    }
    return nz / total;
}
