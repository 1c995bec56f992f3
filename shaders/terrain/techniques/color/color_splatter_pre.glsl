// The Color Splatter node's first step: the output starts as the Base Color, so that every run of the
// layers starts from it.
#pragma QVX name color_splatter_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_color
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_color)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    imageStore(u_output_color, index, textureLod(u_input_color, uv, 0.0));
}
