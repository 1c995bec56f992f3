// The Import Texture node: the imported image over the whole terrain as a colour map, its horizontal
// axis running against the terrain's unless flipped, with each colour channel optionally inverted;
// alpha passes through.
#pragma QVX name import_texture
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_import
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform bool u_flip_horizontal
#pragma QVX uniform bool u_flip_vertical
#pragma QVX uniform bool u_invert_red_channel
#pragma QVX uniform bool u_invert_green_channel
#pragma QVX uniform bool u_invert_blue_channel
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_color)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    if (!u_flip_horizontal) uv.x = 1.0 - uv.x;
    if (u_flip_vertical) uv.y = 1.0 - uv.y;

    vec4 c = textureLod(u_import, uv, 0.0);
    if (u_invert_red_channel) c.r = 1.0 - c.r;
    if (u_invert_green_channel) c.g = 1.0 - c.g;
    if (u_invert_blue_channel) c.b = 1.0 - c.b;
    imageStore(u_output_color, index, c);
}
