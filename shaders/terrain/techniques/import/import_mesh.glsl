// The Import Model node: what the model renderer drew into the import target, texel for texel. The
// renderer leaves the world height of the surface (metres, negative below the terrain's zero level) in
// the colour's alpha; it becomes a height of 0 .. 1, a mask of where the model covers the terrain, and
// the colour as drawn. The depth target is bound beside it but not needed.
#pragma QVX name import_mesh
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_rt_color
#pragma QVX uniform sampler2D(d32f) u_rt_depth
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX uniform vec3 u_terrain_size_meters
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec4 c = texelFetch(u_rt_color, index, 0);
    float depth = texelFetch(u_rt_depth, index, 0).r;  // read, not used
    float v = 2.0 * 1024.0 / u_terrain_size_meters.x;
    float h = clamp(-c.a * 0.0005 * v, 0.0, 1.0);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(h > 0.0 ? 1.0 : 0.0, 0.0, 0.0, 1.0));
    imageStore(u_output_color, index, c);
}
