// Filter Crumbling: each debris particle placed at random; alive where the Emission Mask is above 0 and
// the slope (nine normals two texels apart) reaches the spawn angle; sized by the slope and the mask
// (at least one texel), pushed along the terrain's normal, with its own inertia and friction.
#pragma QVX name filter_crumbling_pre_init_particles
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_normal
#pragma QVX uniform sampler2D(r_unorm16) u_emission_mask
#pragma QVX uniform image2D(rgba_f32:w) u_particles_data
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_amount
#pragma QVX uniform vec2 u_spawn_angle
#pragma QVX uniform vec2 u_debris_min_max
#pragma QVX uniform vec2 u_inertia_range
#pragma QVX uniform vec2 u_friction_range
#pragma QVX uniform vec2 u_initial_impulse_range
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
    uint state = crumbling_state(i, u_seed);
    vec2 p;
    p.x = Hash_Float01(state);
    p.y = Hash_Float01(state);
    float e = textureLod(u_emission_mask, p, 0.0).r;
    float alive = e > 0.0 ? 1.0 : -1.0;
    ivec2 c = ivec2(floor(p * vec2(size)));
    vec3 sum = vec3(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 q = c + 2 * ivec2(dx, dy);
            if (crumbling_inside(q, size)) sum += texelFetch(u_normal, q, 0).xyz;
        }
    vec3 N = length(sum) > 0.0 ? normalize(sum) : vec3(0.0, 0.0, 1.0);
    float slope = acos(clamp(N.z, -1.0, 1.0));
    if (slope < u_spawn_angle.x) alive = -1.0;
    float s = mix(u_debris_min_max.x, u_debris_min_max.y, Hash_Float01(state));
    s = max(1.0, s * e * crumbling_smoothstep(u_spawn_angle.x, u_spawn_angle.y, slope) * u_terrain_size.x);
    vec2 v = N.xy * mix(u_initial_impulse_range.x, u_initial_impulse_range.y, Hash_Float01(state)) / vec2(size);
    float inertia = mix(u_inertia_range.x, u_inertia_range.y, Hash_Float01(state));
    float friction = mix(u_friction_range.x, u_friction_range.y, Hash_Float01(state));
    ivec2 a = crumbling_slot_texel(i, size.x);
    imageStore(u_particles_data, a, vec4(p, s, alive));
    imageStore(u_particles_data, a + ivec2(1, 0), vec4(v, inertia, friction));
}
