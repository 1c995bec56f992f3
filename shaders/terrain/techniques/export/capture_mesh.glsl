// A mesh export's first readback pass: per texel of the heightmap's grid, the normal (flat terrain
// only, from the clamped 3 x 3 neighbourhood, its slopes scaled by the heightmap's width) and the mean
// of 25 sub-samples of the height and, with a colour input, of the colour, each sample clamped to
// [0, 1]. A flat terrain is read through the sampler at the sub-sample's uv; a planet's grid is
// latitude-longitude, each sub-sample's direction read from the octahedral maps with their wrap.
#pragma QVX name capture_mesh
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform bool u_has_color
#pragma QVX uniform sampler2D(r_f32) u_heightmap
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform image2D(rgba_f32:w) u_output
#pragma QVX uniform image2D(rgba_f32:w) u_output_color
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import planet

#if defined(USE_HEIGHTMAP)
// The clamped height of the texel at p + (i, j), the position held inside the texture.
float neighbour(ivec2 p, int i, int j) {
    ivec2 size = textureSize(u_heightmap, 0);
    return saturate(texelFetch(u_heightmap, clamp(p + ivec2(i, j), ivec2(0), size - 1), 0).r);
}

vec3 heightmap_normal(ivec2 p) {
    float width = float(textureSize(u_heightmap, 0).x);
    float dx = (0.5 * neighbour(p, 1, 0) + 0.25 * neighbour(p, 1, -1) + 0.25 * neighbour(p, 1, 1)) -
               (0.5 * neighbour(p, -1, 0) + 0.25 * neighbour(p, -1, -1) + 0.25 * neighbour(p, -1, 1));
    float dy = (0.5 * neighbour(p, 0, 1) + 0.25 * neighbour(p, -1, 1) + 0.25 * neighbour(p, 1, 1)) -
               (0.5 * neighbour(p, 0, -1) + 0.25 * neighbour(p, -1, -1) + 0.25 * neighbour(p, 1, -1));
    return normalize(vec3(-dx * width, -dy * width, 2.0));
}
#endif

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    if (any(greaterThanEqual(p, size))) return;

#if defined(USE_HEIGHTMAP)
    vec3 normal = heightmap_normal(p);
#else
    vec3 normal = vec3(0.0);
#endif

    float height = 0.0;
    vec4 color = vec4(0.0);
    for (int ox = -2; ox <= 2; ox++) {
        for (int oy = -2; oy <= 2; oy++) {
            vec2 uv = (vec2(p) + 0.5 + vec2(ox, oy) / 6.0) / vec2(size);
#if defined(USE_PLANET)
            vec2 oct = world_to_octahedral(mercator_to_world(uv, 1.0));
            height += saturate(octahedral_filtering(u_heightmap, oct, 0).r);
            if (u_has_color) color += saturate(octahedral_filtering(u_color, oct, 0));
#else
            height += saturate(textureLod(u_heightmap, uv, 0.0).r);
            if (u_has_color) color += saturate(textureLod(u_color, uv, 0.0));
#endif
        }
    }
    imageStore(u_output, p, vec4(normal, height / 25.0));
    if (u_has_color) imageStore(u_output_color, p, color / 25.0);
}
