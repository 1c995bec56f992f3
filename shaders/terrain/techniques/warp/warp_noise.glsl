// The Warp Noise node: a warp field from two channels of fractal noise over level 0 of its output. The
// first channel picks the direction (spanning `rotation_folding` turns), the second the length; the
// direction may be turned (by a constant and by the Modulation mask) and pulled towards a global bias.
// The pattern is placed, rotated, stretched and warped like the Noise node's; its own Warp input counts
// 15 times.
#pragma QVX name warp_noise
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT2
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform image2D(rg_f32:w) u_output_warp
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_rotation_folding
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_anisotropy
#pragma QVX uniform float u_amplitude_meters
#pragma QVX uniform float u_amplitude_modulation
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_octaves
#pragma QVX uniform int u_noise_type_1
#pragma QVX uniform int u_voronoi_distance_type
#pragma QVX uniform int u_voronoi_result
#pragma QVX uniform float u_voronoi_ramp
#pragma QVX uniform float u_roughness
#pragma QVX uniform float u_roughness_modulation
#pragma QVX uniform float u_warp_rotation
#pragma QVX uniform float u_warp_rotation_modulation
#pragma QVX uniform float u_bias_orientation
#pragma QVX uniform float u_bias_intensity
#pragma QVX uniform float u_bias_amplitude
#pragma QVX uniform float u_bias_amplitude_modulation
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import noise_combined
#pragma QVX import mask
#pragma QVX import noise_kinds


void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_warp)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;
    vec2 w = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude * 15.0;

    float a = u_anisotropy * u_anisotropy * u_anisotropy;
    vec2 stretch = vec2(1.0 / (1.0 + 25.0 * max(a, 0.0)), 1.0 / (1.0 - 25.0 * min(a, 0.0)));
    // The pattern is placed from the texel's lower corner, the inputs read at its centre.
    vec2 t = vec2(index) * u_terrain_inv_size.xy;
    vec2 pos = u_position / u_scale +
               (rotate(t - 0.5 + w - u_rotation_pivot, u_rotation) + u_rotation_pivot) / u_scale * stretch + 0.5;

    NoiseData data;
    data.voronoi_ramp = u_voronoi_ramp;
    data.voronoi_distance_type = u_voronoi_distance_type;
    data.voronoi_result = u_voronoi_result;
    data.blending_ramp = 0.0;
    data.roughness = u_roughness;
    data.first_octave = u_octaves.x;
    data.last_octave = u_octaves.y;
    data.noise_type_1 = NOISE_TYPE_1;
    data.noise_type_2 = -1;
    data.curve_ID_0 = -1;
    data.curve_ID_1 = -1;
    data.seed = u_seed;

    // Two channels summed over the octaves; the octave weight scales the normalisation too, so octaves
    // outside the range do not pull the result towards one half.
    float r = max(0.05, u_roughness * modulation_factor(u_roughness_modulation, m));
    mat2 R = getFastRotateMatrix(1.13);
    vec2 p = pos;
    vec2 s = vec2(0.001);
    float weight = r, total = 0.001;
    int octaves = int(ceil(u_octaves.y));
    for (int o = 0; o < octaves; o++) {
        float ow = noise_octave_fade(float(o), data);
        s += weight * ow * vec2(getBaseNoise(p, data), getBaseNoise(p + vec2(123.0, -45.0), data));
        total += weight * ow;
        p = (p * R) * 2.02;
        weight *= r;
    }
    vec2 b = clamp(s / total, 0.0, 1.0);

    float len = b.y * u_amplitude_meters * modulation_factor(u_amplitude_modulation, m) * 2.5;
    float angle = (b.x - 0.5) * PI2 * u_rotation_folding + u_warp_rotation + u_warp_rotation_modulation * m;
    vec2 d = vec2(sin(angle), cos(angle)) * len;

    vec2 bias = vec2(sin(u_bias_orientation), cos(u_bias_orientation)) * u_bias_amplitude *
                mix(1.0, m, u_bias_amplitude_modulation);
    d = mix(d, bias, u_bias_intensity);
    imageStore(u_output_warp, index, vec4(d, 0.0, 1.0));
}
