// The Escarpment node: a saw-tooth profile computed row by row. One invocation per row (those of the
// first column) walks it serially: the height climbs by a hundredth of `raise_slope` per texel up to 1,
// then falls at a rate set by the input height (climbing where the input is below 0.2) down to 0, and
// climbs again; each value goes through the "Final remap" curve.
#pragma QVX name heightmap_escarpment
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform float u_raise_slope
#pragma QVX uniform float u_fall_slope
#pragma QVX uniform int u_curve_ID_0
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output_main);
    if (index.x != 0 || index.y >= size.y) return;
    // An unconnected input is a small default texture: reads past it read its edge.
    ivec2 last = textureSize(u_input_main, 0) - 1;
    float cur = 0.0;
    bool rising = true;
    for (int x = 0; x < size.x; x++) {
        float l = texelFetch(u_input_main, min(ivec2(x, index.y), last), 0).r;
        if (rising) {
            cur += u_raise_slope * 0.01;
            if (cur >= 1.0) rising = false;
        } else {
            cur -= (l - 0.2) * 0.01 * u_fall_slope;
            if (cur <= 0.0) {
                cur = 0.0;
                rising = true;
            }
        }
        imageStore(u_output_main, ivec2(x, index.y), vec4(get_curve_at(cur, u_curve_ID_0, u_curves), 0.0, 0.0, 1.0));
    }
}
