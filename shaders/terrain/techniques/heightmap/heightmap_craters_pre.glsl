// Craters, before its runs: the input heightmap plus the offset, texel by texel, into the written
// buffer of the temporary height (the first run reads it once the buffers swap), and an empty mask.
#pragma QVX name heightmap_craters_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(r_f32:w) u_temp_height_2
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_offset
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_height_2)))) return;
    // Read at the texel centre: a connected input gives its exact texel, an unconnected one (a small
    // default texture) its value everywhere.
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float h = textureLod(u_input_heightmap, uv, 0.0).r + u_offset;
    imageStore(u_temp_height_2, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(0.0));
}
