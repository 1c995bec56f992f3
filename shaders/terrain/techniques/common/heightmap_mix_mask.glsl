// Blends the node's result in u_output_main with its input heightmap by the node's blending
// parameters, and scales the node's own mask by the weight actually applied.
#pragma QVX name heightmap_mix_mask
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(r_f32:rw) u_output_main
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float new_value = imageLoad(u_output_main, index).r;
    float old_value = textureLod(u_input_heightmap, uv, 0.0).r;
    float weight = 1.0;
    new_value = self_blend_inner(u_blending_mode, old_value, new_value, u_blending, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(new_value, 0.0, 0.0, 1.0));
    float mask = imageLoad(u_output_mask, index).r;
    imageStore(u_output_mask, index, vec4(weight * mask, 0.0, 0.0, 1.0));
}
