// A planet mesh export's last readback pass: moves the grid from texel centres to texel corners. The
// invocation at (gx, gy) writes texel (gx, gy + 1) from the four texels around the corner between
// columns x - 1 and x and rows y - 1 and y (columns wrapped), so rows 1 to h - 1 are written and row 0
// never: the normal normalised from their mean, the radius u_radius * (1 + mean height *
// u_displacement), and with a colour input the mean colour, its r, g, b gamma-encoded with u_srgb.
#pragma QVX name capture_planet_resample
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform bool u_has_color
#pragma QVX uniform float u_radius
#pragma QVX uniform float u_displacement
#pragma QVX uniform bool u_srgb
#pragma QVX uniform sampler2D(rgba_f32) u_heightmap
#pragma QVX uniform sampler2D(rgba_f32) u_color
#pragma QVX uniform image2D(rgba_f32:w) u_output
#pragma QVX uniform image2D(rgba_f32:w) u_output_color
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math

void main() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    ivec2 p = ivec2(g.x, g.y + 1);
    if (any(greaterThanEqual(p, size))) return;
    int left = (p.x - 1 + size.x) % size.x;
    ivec2 corners[4] = ivec2[4](ivec2(left, p.y - 1), ivec2(p.x, p.y - 1), ivec2(left, p.y), p);

    vec4 h4 = vec4(0.0);
    for (int i = 0; i < 4; i++) h4 += texelFetch(u_heightmap, corners[i], 0);
    h4 /= 4.0;
    imageStore(u_output, p, vec4(normalize(h4.xyz), u_radius * (1.0 + h4.w * u_displacement)));

    if (u_has_color) {
        vec4 c4 = vec4(0.0);
        for (int i = 0; i < 4; i++) c4 += texelFetch(u_color, corners[i], 0);
        c4 /= 4.0;
        if (u_srgb) c4.rgb = pow(c4.rgb, vec3(1.0 / 2.2));
        imageStore(u_output_color, p, c4);
    }
}
