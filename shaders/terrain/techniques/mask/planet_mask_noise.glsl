// The Planet Mask Noise node: the fractal noise of the noise library evaluated in 3D at the unit-sphere
// point of each texel of the planet mask, turned, moved and warped as the Planet Noise node does; the
// latitude curve shifts it towards white or black by latitude, the final curve remaps it, the
// Modulation mask scales it, and it is combined with the Background Mask.
#pragma QVX name planet_mask_noise
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT2
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_2_BIT2
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_planet_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform int u_curve_ID_3
#pragma QVX uniform vec3 u_position
#pragma QVX uniform vec3 u_rotation
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude_modulation
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_octaves
#pragma QVX uniform int u_noise_type_1
#pragma QVX uniform int u_voronoi_distance_type
#pragma QVX uniform int u_voronoi_result
#pragma QVX uniform float u_voronoi_ramp
#pragma QVX uniform int u_noise_type_2
#pragma QVX uniform float u_blending_ramp
#pragma QVX uniform float u_blending_ramp_modulation
#pragma QVX uniform float u_roughness
#pragma QVX uniform float u_roughness_modulation
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_combined_3D
#pragma QVX import planet
#pragma QVX import mask
#pragma QVX import noise_kinds



void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_planet_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;
    vec3 w = textureLod(u_input_warp, uv, 0.0).xyz * u_warp_amplitude;
    vec3 p = rotate_xyz(texture_to_planet(uv, 1.0), u_rotation) + u_position + w;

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

    float v = getAdvancedNoise3D(p / u_scale, data);
    // The latitude curve at its flat default 0.5 adds nothing; at 1 it raises the mask by 1.
    v += 2.0 * get_curve_at(world_to_mercator(p).y, u_curve_ID_3, u_curves) - 1.0;
    v = get_curve_at(v, u_curve_ID_2, u_curves);
    v *= modulation_factor(u_amplitude_modulation, m);

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}
