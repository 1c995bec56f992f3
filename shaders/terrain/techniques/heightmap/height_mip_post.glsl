// Mipgen's output: at `mip_level` 0 the input itself; otherwise the average, minimum or maximum (by
// `mip_output`) of the blocks of 2^mip_level input texels, read bicubically from level mip_level - 1 of
// the min/max/average pyramid. A level past the pyramid's last reads the last.
#pragma QVX name height_mip_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_mip_level
#pragma QVX uniform int u_mip_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import texture

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float h;
    if (u_mip_level == 0) {
        h = texelFetch(u_input_heightmap, min(index, textureSize(u_input_heightmap, 0) - 1), 0).r;
    } else {
        int level = clamp(u_mip_level - 1, 0, textureQueryLevels(u_output_mipgen) - 1);
        vec4 v = sample_bicubic_clamp(u_output_mipgen, uv, level);
        h = u_mip_output == 1 ? v.y : u_mip_output == 2 ? v.z : v.x;
    }
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}
