// Filter Crumbling: each live rock laid on the dug terrain at its final centre (nothing when the centre
// left the terrain); overlapping rocks keep the highest top (atomic maximum).
#pragma QVX name filter_crumbling_post_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform image2D(rgba_f32:r) u_particles_data
#pragma QVX uniform image2D(r_u32:rw) u_tracking
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_amount
#pragma QVX uniform vec2 u_variation
#pragma QVX uniform int u_rock_style
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crumbling

void main() {
    ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(t, size))) return;
    uint i = uint(t.x + t.y * size.x);
    if (!crumbling_acts(i, u_amount, size)) return;
    vec4 A = imageLoad(u_particles_data, crumbling_slot_texel(i, size.x));
    if (A.w < 0.5) return;
    ivec2 c = ivec2(floor(A.xy * vec2(size)));
    if (!crumbling_inside(c, size)) return;
    float h = texelFetch(u_output_main, c, 0).r;
    uint state = crumbling_state(i, u_seed);
    float s = A.z;
    int n = int(floor(s));
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            ivec2 q = c + ivec2(dx, dy);
            if (!crumbling_inside(q, size)) continue;
            float P = getRockHeight(0.5 * (vec2(dx, dy) / s + 1.0), state, u_variation, u_rock_style).x;
            if (P > 0.0) imageAtomicMax(u_tracking, q, crumbling_to_fixed(h + P * s * u_terrain_inv_size.z));
        }
}
