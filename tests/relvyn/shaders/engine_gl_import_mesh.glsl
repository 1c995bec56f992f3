// The height the model renderer left in the alpha of its colour target.
#pragma QVX name engine_gl_import_mesh
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_rt_color
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(u_output_main, p, vec4(texelFetch(u_rt_color, p, 0).a));
}
