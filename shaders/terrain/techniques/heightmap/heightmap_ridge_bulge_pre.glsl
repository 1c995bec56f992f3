// Ridge & Bulge, before its runs: the input heightmap, texel by texel, into the written buffer of the
// temporary height; the buffers swap, so the first run reads the copy.
#pragma QVX name heightmap_ridge_bulge_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(r_f32:w) u_temp_height_2
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_height_2)))) return;
    // Read at the texel centre, so that an unconnected input (a small default texture) reads its value
    // everywhere and a connected one its exact texel.
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    imageStore(u_temp_height_2, index, vec4(textureLod(u_input_heightmap, uv, 0.0).r, 0.0, 0.0, 1.0));
}
