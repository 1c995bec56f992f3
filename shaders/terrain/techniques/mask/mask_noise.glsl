// The Mask Noise node: the layered noise of the noise library placed, turned about a pivot, scaled,
// stretched and warped in the plane, its controls modulated by the Modulation mask, remapped by curve 2,
// merged with the Background Mask and optionally quantized into a number of levels.
#pragma QVX name mask_noise
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT2
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT2
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_anisotropy
#pragma QVX uniform float u_amplitude_modulation
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_octaves
#pragma QVX uniform int u_noise_type_1
#pragma QVX uniform int u_voronoi_distance_type
#pragma QVX uniform int u_voronoi_result
#pragma QVX uniform float u_voronoi_ramp
#pragma QVX uniform int u_noise_type_2
#pragma QVX uniform float u_roughness
#pragma QVX uniform float u_roughness_modulation
#pragma QVX uniform bool u_quantize
#pragma QVX uniform int u_quantize_levels
#pragma QVX uniform float u_quantize_adjust
#pragma QVX uniform float u_blending_ramp
#pragma QVX uniform float u_blending_ramp_modulation
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_combined
#pragma QVX import mask
#pragma QVX import noise_kinds


void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;
    vec2 d = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude;

    float a = u_anisotropy * u_anisotropy * u_anisotropy;
    vec2 stretch = vec2(1.0 / (1.0 + 25.0 * max(a, 0.0)), 1.0 / (1.0 - 25.0 * min(a, 0.0)));

    // The sample is placed from the texel's corner, not its centre; the warp and the pivot are applied
    // inside the rotation and the pivot is added back after it.
    vec2 t = vec2(index) * u_multi_inv_size.xy;
    vec2 pos = u_position / u_scale + (rotate(t - 0.5 + d - u_rotation_pivot, u_rotation) + u_rotation_pivot) / u_scale * stretch + 0.5;

    NoiseData data;
    data.voronoi_ramp = u_voronoi_ramp;
    data.voronoi_distance_type = u_voronoi_distance_type;
    data.voronoi_result = u_voronoi_result;
    data.blending_ramp = u_blending_ramp * modulation_factor(u_blending_ramp_modulation, m);
    data.roughness = max(0.05, u_roughness * modulation_factor(u_roughness_modulation, m));
    data.first_octave = u_octaves.x;
    data.last_octave = u_octaves.y;
    data.noise_type_1 = NOISE_TYPE_1;
    data.noise_type_2 = NOISE_TYPE_2;
    data.curve_ID_0 = u_curve_ID_0;
    data.curve_ID_1 = u_curve_ID_1;
    data.seed = u_seed;

    float v = getAdvancedNoise(pos, data);
    v = get_curve_at(v, u_curve_ID_2, u_curves);
    v *= modulation_factor(u_amplitude_modulation, m);

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    // Quantized after the combining, so the levels apply to the combined mask.
    if (u_quantize) {
        float levels = float(u_quantize_levels);
        v = floor(v * levels + u_quantize_adjust) / levels;
    }
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}
