// Craters, after its runs: the result blended with the input heightmap (without the offset) by the
// node's before/after blending in its inner form; the mask is scaled by the weight the blend applied.
#pragma QVX name heightmap_craters_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_f32) u_temp_height_1
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float o = textureLod(u_input_heightmap, uv, 0.0).r;
    float r = texelFetch(u_temp_height_1, index, 0).r;
    float weight = 1.0;
    float h = self_blend_inner(u_blending_mode, o, r, u_blending, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    float mask = imageLoad(u_output_mask, index).r;
    imageStore(u_output_mask, index, vec4(mask * weight, 0.0, 0.0, 1.0));
}
