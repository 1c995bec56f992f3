// The Tile Color node: the colour map cross-faded with its mirror image near the edges, horizontally,
// vertically or both, so that opposite edges match; all four channels are blended. The blend weight
// goes through smoothstep twice; the middle band farther than half the blend distance from the edges
// is left untouched.
#pragma QVX name color_tileable
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_color
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform bool u_tileable_horizontal
#pragma QVX uniform bool u_tileable_vertical
#pragma QVX uniform float u_tileable_blend_distance
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

float s(float x) { return x * x * (3.0 - 2.0 * x); }

// 1 at the edge, falling to 0 at D/2 of the width from it.
float edge_closeness(float x, float D) { return 1.0 - clamp((1.0 - 2.0 * abs(x - 0.5)) / D, 0.0, 1.0); }

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_color)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float D = u_tileable_blend_distance;
    vec4 C = textureLod(u_input_color, uv, 0.0);
    if (u_tileable_horizontal) {
        vec4 M = textureLod(u_input_color, vec2(1.0 - uv.x, uv.y), 0.0);
        C = mix(C, M, s(s(edge_closeness(uv.x, D))) * 0.5);
    }
    if (u_tileable_vertical) {
        vec4 M = textureLod(u_input_color, vec2(uv.x, 1.0 - uv.y), 0.0);
        C = mix(C, M, s(s(edge_closeness(uv.y, D))) * 0.5);
    }
    if (u_tileable_horizontal && u_tileable_vertical) {
        vec4 M = textureLod(u_input_color, vec2(1.0 - uv.x, 1.0 - uv.y), 0.0);
        float w = s((1.0 - clamp((1.0 - 2.0 * abs(uv.y - 0.5)) / D, 0.0, 1.0)) *
                    (1.0 - clamp((1.0 - 2.0 * abs(uv.x - 0.5)) / D, 0.0, 1.0)));
        C = mix(C, M, s(w) * 0.5);
    }
    imageStore(u_output_color, index, C);
}
