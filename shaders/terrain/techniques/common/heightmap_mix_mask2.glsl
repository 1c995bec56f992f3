// Blends the node's result in u_output_main with its input heightmap by the node's blending
// parameters, and writes the weight applied, times the coverage of the node's mask, to u_output_mask2.
// One form per orientation rule of the placing node, on a terrain or on a planet; the planet forms take
// the soft radius as a fraction (u_soft_radius_percent), the others in terrain units.
#pragma QVX name heightmap_mix_mask2
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FLAT
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED
#pragma QVX specialize FOR_MAIN USE_DIG
#pragma QVX specialize FOR_MAIN USE_FLAT_PLANET
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND_PLANET
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED_PLANET
#pragma QVX specialize FOR_MAIN USE_DIG_PLANET
#pragma QVX uniform image2D(r_f32:rw) u_output_main
#pragma QVX uniform sampler2D(r_unorm16) u_output_mask
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask2
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius when !USE_FLAT_PLANET && !USE_FOLLOW_GROUND_PLANET && !USE_SLOPE_ORIENTED_PLANET && !USE_DIG_PLANET
#pragma QVX uniform float u_soft_radius_percent when USE_FLAT_PLANET || USE_FOLLOW_GROUND_PLANET || USE_SLOPE_ORIENTED_PLANET || USE_DIG_PLANET
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import processing

#if defined(USE_FLAT_PLANET) || defined(USE_FOLLOW_GROUND_PLANET) || defined(USE_SLOPE_ORIENTED_PLANET) || defined(USE_DIG_PLANET)
#define USE_PLANET
#endif

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float new_value = imageLoad(u_output_main, index).r;
    float old_value = textureLod(u_input_heightmap, uv, 0.0).r;
#ifdef USE_PLANET
    float soft_radius = u_soft_radius_percent;
#else
    float soft_radius = u_soft_radius;
#endif
    float weight = 1.0;
    new_value = self_blend_inner(u_blending_mode, old_value, new_value, u_blending, soft_radius, weight);
    imageStore(u_output_main, index, vec4(new_value, 0.0, 0.0, 1.0));
    float m = smoothstep(0.0, 0.01, textureLod(u_output_mask, uv, 0.0).r);
    imageStore(u_output_mask2, index, vec4(weight * m, 0.0, 0.0, 1.0));
}
