// The Warp Shape node: a warp field from simple geometric fields around a centre: attraction towards
// (or repulsion from) it, a swirl around it, two periodic profile distortions along the axes given by
// the node's curves, and a constant bias; scaled by the Modulation mask. Its own Warp input counts 15
// times.
#pragma QVX name warp_shape
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(rg_f32:w) u_output_warp
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude_meters
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_attract
#pragma QVX uniform float u_rotate
#pragma QVX uniform float u_spiral_rotation
#pragma QVX uniform float u_horizontal_modulation_amplitude
#pragma QVX uniform float u_horizontal_modulation_phase
#pragma QVX uniform float u_horizontal_modulation_frequency
#pragma QVX uniform bool u_horizontal_tiling
#pragma QVX uniform float u_vertical_modulation_amplitude
#pragma QVX uniform float u_vertical_modulation_phase
#pragma QVX uniform float u_vertical_modulation_frequency
#pragma QVX uniform bool u_vertical_tiling
#pragma QVX uniform float u_bias_rotation
#pragma QVX uniform float u_bias_amplitude
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve

// What one profile distortion adds along its axis at coordinate x of the centred space: the curve read
// at x measured in periods (the phase, in radians, added to it), repeated or read once. A profile of
// period 0 adds nothing.
float profile(float x, float frequency, float phase, bool tiling, float amplitude, int curve_ID) {
    if (frequency == 0.0) return 0.0;
    float at = x / frequency + 0.5 + phase;
    at = tiling ? fract(at) : clamp(at, 0.0, 1.0);
    return (get_curve_at(at, curve_ID, u_curves) - 0.5) * amplitude;
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_warp)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;
    vec2 w = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude * 15.0;

    // Centred space: the origin is the terrain's centre shifted by the position.
    vec2 t = vec2(index) * u_terrain_inv_size.xy;
    vec2 c = u_position / u_scale + (rotate(t - 0.5 + w - u_rotation_pivot, u_rotation) + u_rotation_pivot) / u_scale;
    float d = length(c);
    vec2 n = d > 0.01 ? c / d : c;

    vec2 o = n * u_attract * clamp(100.0 * d, 0.0, 1.0);
    o += vec2(n.y, -n.x) * u_rotate * mix(d, 1.0, u_spiral_rotation);
    o.x += profile(c.y, u_horizontal_modulation_frequency, u_horizontal_modulation_phase, u_horizontal_tiling,
                   u_horizontal_modulation_amplitude, u_curve_ID_0);
    o.y += profile(c.x, u_vertical_modulation_frequency, u_vertical_modulation_phase, u_vertical_tiling,
                   u_vertical_modulation_amplitude, u_curve_ID_1);
    o += vec2(sin(u_bias_rotation), cos(u_bias_rotation)) * u_bias_amplitude;
    imageStore(u_output_warp, index, vec4(o * u_amplitude_meters * 0.1 * m, 0.0, 1.0));
}
