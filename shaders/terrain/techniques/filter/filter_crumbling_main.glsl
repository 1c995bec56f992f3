// Filter Crumbling, each physics step: every live rock rolls down the input terrain's normal with its
// inertia and friction; a rock whose next cell of the collision grid holds another is pushed out of it
// and bounces off (elastic response over the squared distance, mirrored about the contact normal).
// The grid read is last step's (`occupancy_1`); this step's cells go to `occupancy_2`.
#pragma QVX name filter_crumbling_main
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_normal
#pragma QVX uniform image2D(rgba_f32:rw) u_particles_data
#pragma QVX uniform image2D(r_u32:r) u_occupancy_1
#pragma QVX uniform image2D(r_u32:w) u_occupancy_2
#pragma QVX uniform float u_amount
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crumbling

void main() {
    ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(t, size))) return;
    uint i = uint(t.x + t.y * size.x);
    if (!crumbling_acts(i, u_amount, size)) return;
    ivec2 ta = crumbling_slot_texel(i, size.x);
    vec4 A = imageLoad(u_particles_data, ta);
    vec4 B = imageLoad(u_particles_data, ta + ivec2(1, 0));
    if (A.w < -0.5) return;
    vec2 p = A.xy;
    ivec2 c = ivec2(floor(p * vec2(size)));
    vec3 N = crumbling_inside(c, size) ? texelFetch(u_normal, c, 0).xyz : vec3(0.0);
    vec2 v = N.xy / vec2(size) + B.xy * (1.0 - B.w) * B.z;
    vec2 q = p + v;
    int grid = crumbling_grid(size);
    ivec2 cell = ivec2(floor(q * float(grid)));
    uint k = crumbling_inside(cell, ivec2(grid)) ? imageLoad(u_occupancy_1, cell).r : 0u;
    if (k == 0u || k - 1u == i) {
        p = q;
    } else {
        uint j = k - 1u;
        ivec2 tj = crumbling_slot_texel(j, size.x);
        vec4 Aj = imageLoad(u_particles_data, tj);
        vec4 Bj = imageLoad(u_particles_data, tj + ivec2(1, 0));
        float s1 = A.z / u_terrain_size.x, s2 = Aj.z / u_terrain_size.x;
        float m1 = s1 * s1, m2 = s2 * s2;
        float d = distance(p, Aj.xy);
        if (d < s1 + s2) {
            // Coincident rocks part along a fixed axis.
            vec2 u = d > 0.0 ? (p - Aj.xy) / d : vec2(1.0, 0.0);
            p += u * (s1 + s2 - d);
            vec2 r = p - Aj.xy;
            if (dot(Aj.xy - p, v) > 0.0) {
                v -= (2.0 * m2 / (m1 + m2)) * (dot(v - Bj.xy, r) / dot(r, r)) * r;
                v -= 2.0 * dot(v, u) * u;
            }
        }
    }
    if (A.w > 0.5) {
        ivec2 to = ivec2(floor(p * float(grid)));
        if (crumbling_inside(to, ivec2(grid))) imageStore(u_occupancy_2, to, uvec4(i + 1u));
    }
    imageStore(u_particles_data, ta, vec4(p, A.zw));
    imageStore(u_particles_data, ta + ivec2(1, 0), vec4(v, B.zw));
}
