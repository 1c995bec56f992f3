// The Blend Warp node: the Foreground warp combined with the Background by the blend mode, mixed over
// the Background by the intensity times the remapped Weight mask.
#pragma QVX name warp_blend
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_input_foreground
#pragma QVX uniform sampler2D(rg_f32) u_input_background
#pragma QVX uniform sampler2D(r_unorm16) u_input_weight
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(rg_f32:w) u_output_warp
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform float u_blend_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import warp

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_warp)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    vec2 A = textureLod(u_input_foreground, uv, 0.0).rg;
    vec2 B = textureLod(u_input_background, uv, 0.0).rg;
    float a = get_curve_at(textureLod(u_input_weight, uv, 0.0).r, u_curve_ID_0, u_curves);
    float t = clamp(u_blend_intensity * a, 0.0, 1.0);
    vec2 combined = combine_warps(u_blend_mode, B, A);
    imageStore(u_output_warp, index, vec4(mix(B, combined, t), 0.0, 1.0));
}
