// The Import Height Texture node: the imported image placed on the terrain (moved, turned about a
// pivot, spanning `scale` of the terrain), its red channel remapped by the "Final remap" curve into a
// height relative to the image's width, and its four channels as masks. Outside the placed image
// every channel reads 0.
#pragma QVX name import_height_texture
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_import
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_R
#pragma QVX uniform image2D(r_unorm16:w) u_output_G
#pragma QVX uniform image2D(r_unorm16:w) u_output_B
#pragma QVX uniform image2D(r_unorm16:w) u_output_A
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude
#pragma QVX uniform float u_offset
#pragma QVX uniform bool u_flip_horizontal
#pragma QVX uniform bool u_flip_vertical
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;

    // Position, pivot and scale are fractions of the terrain size.
    vec2 p = u_position / u_scale +
             (rotate(uv - vec2(0.5) - u_rotation_pivot, u_rotation) + u_rotation_pivot) / u_scale + vec2(0.5);
    // The image's horizontal axis runs against the terrain's unless flipped; the vertical one with it.
    if (!u_flip_horizontal) p.x = 1.0 - p.x;
    if (u_flip_vertical) p.y = 1.0 - p.y;

    vec4 c = vec4(0.0);
    if (all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0)))) c = textureLod(u_import, p, 0.0);

    float h = u_offset + get_curve_at(c.r, u_curve_ID_0, u_curves) * u_amplitude * u_scale;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_R, index, vec4(c.r, 0.0, 0.0, 1.0));
    imageStore(u_output_G, index, vec4(c.g, 0.0, 0.0, 1.0));
    imageStore(u_output_B, index, vec4(c.b, 0.0, 0.0, 1.0));
    imageStore(u_output_A, index, vec4(c.a, 0.0, 0.0, 1.0));
}
