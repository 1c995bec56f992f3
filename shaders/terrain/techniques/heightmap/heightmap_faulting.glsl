// Faulting, one run: fault number u_iteration_current, a band across the terrain drawn from its own hash
// state (centre around the central position, pushed onto a ring by the low end of the position range;
// direction, width and amplitude spread around the chosen values). Across the band the Profile curve
// gives the height and the Mask remap curve the mask; along it the Path shape curve bends the band and
// the Path intensity curve scales both. Heights add up over the runs, the mask keeps its maximum, both
// weighted by the Mask input. The variants share this code.
#pragma QVX name heightmap_faulting
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FLAT
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:rw) u_output_main
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform int u_curve_ID_3
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_base_value
#pragma QVX uniform float u_intensity
#pragma QVX uniform float u_intensity_randomization
#pragma QVX uniform float u_rotation
#pragma QVX uniform float u_rotation_randomization
#pragma QVX uniform bool u_rotation_from_position
#pragma QVX uniform float u_width
#pragma QVX uniform float u_width_randomization
#pragma QVX uniform vec2 u_position
#pragma QVX uniform vec2 u_position_randomization
#pragma QVX uniform float u_path_scale
#pragma QVX uniform float u_shape_scale
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing
#pragma QVX import heightmap
#pragma QVX import curve
#pragma QVX import noise_hash

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;

    float h = imageLoad(u_output_main, index).r;
    float mk = imageLoad(u_output_mask, index).r;
    vec2 uv0 = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float im = textureLod(u_input_mask, uv0, 0.0).r;
    vec2 uv = uv0 + textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude;

    // The fault's own draws, the same for every texel of the run. The sum is kept in its written
    // order so that every driver meets the same state.
    precise float state_sum = trunc(float(u_iteration_current) * 97843.0) + u_seed * 256.0;
    uint state = uint(state_sum) | 1u;
    float r1 = Hash_Float01(state);
    float r2 = Hash_Float01(state);
    float r3 = Hash_Float01(state);
    float r4 = Hash_Float01(state);
    float r5 = Hash_Float01(state);
    Hash_Float01(state);

    // An offset of exactly zero has no direction: it stays zero, and turns nothing.
    vec2 o = (vec2(r3, r4) - 0.5) * 2.0;
    bool has_offset = o.x != 0.0 || o.y != 0.0;
    if (has_offset) o = mix(o, normalize(o), u_position_randomization.x / (u_position_randomization.y + 0.001));
    float theta = u_rotation + (r1 - 0.5) * 4.0 * PI * u_rotation_randomization;
    if (u_rotation_from_position && has_offset) theta += atan(o.x, o.y) + HPI;
    float wd = u_width * (1.0 - r2 * u_width_randomization);
    vec2 fc = vec2(0.5) + u_position + o * u_position_randomization.y;
    float af = 1.0 + (r5 - 0.5) * 2.0 * u_intensity_randomization;

    vec2 l = rotate(uv - fc, theta);
    // A zero path scale reads the path curves at their ends, by the side of the fault's centre line.
    float a = u_path_scale > 0.0 ? l.y / u_path_scale + fc.y : (l.y < 0.0 ? 0.0 : 1.0);
    float bend = (get_curve_at(a, u_curve_ID_1, u_curves) - 0.5) * u_shape_scale;
    float s = get_curve_at(a, u_curve_ID_2, u_curves);
    // A zero width is a hard step across the fault line.
    float x = wd > 0.0 ? clamp(l.x / wd + fc.x + bend, 0.0, 1.0) : (l.x < 0.0 ? 0.0 : 1.0);

    float fm = get_curve_at(x, u_curve_ID_3, u_curves) * s;
    float hv = (get_curve_at(x, u_curve_ID_0, u_curves) - u_base_value) * u_intensity * s * af;

    h = h + hv * im;
    mk = max(mk, fm * im);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(mk, 0.0, 0.0, 1.0));
}
