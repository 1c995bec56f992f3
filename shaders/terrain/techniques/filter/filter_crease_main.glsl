// Filter Crease, each iteration of a level: one invocation per particle slot. A dead particle respawns
// at random (strength from the Emission Mask); a live one steps one texel of the level downhill (the
// normal of the dug terrain less part of the coarser level's, turned by the direction noise, kept
// along its previous direction by inertia and the required deviation) and asks for a dig there: an
// atomic maximum of its fixed-point strength, so particles need no ordering.
#pragma QVX name filter_crease_main
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_normal
#pragma QVX uniform sampler2D(r_unorm16) u_emission_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(rgba_f32:rw) u_particles_data
#pragma QVX uniform image2D(r_u32:rw) u_tracking_LCUR
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_density
#pragma QVX uniform float u_min_spawn_angle
#pragma QVX uniform float u_randomize_depth
#pragma QVX uniform float u_randomize_depth_distribution
#pragma QVX uniform float u_modulate_depth_by_slope
#pragma QVX uniform vec2 u_slope_min_max
#pragma QVX uniform float u_required_deviation
#pragma QVX uniform float u_local_normal
#pragma QVX uniform float u_inertia
#pragma QVX uniform float u_randomize_scale
#pragma QVX uniform float u_randomize_intensity
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform float u_iteration_percentage
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crease

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    if (size.x > 4096) return;
    uint i = uint(p.x + p.y * size.x);
    if (float(i) >= max(1.0, 0.125 * float(size.x) * float(size.y) * u_density)) return;

    ivec2 ta = crease_slot_texel(i, size.x);
    ivec2 tb = ta + ivec2(1, 0);
    vec4 A = imageLoad(u_particles_data, ta);
    vec4 B = imageLoad(u_particles_data, tb);
    vec2 pos = A.xy;
    float d = A.z;
    float life = A.w;
    vec3 Q = B.xyz;

    uint state = (uint(u_iteration_progression * 97843.0) + i * 1973u + uint(u_seed * 8000.0)) | 1u;
    bool fresh = false;
    if (life < -0.5) {
        pos.x = Hash_Float01(state);
        pos.y = Hash_Float01(state);
        d = mix(1.0, Hash_Float01(state), u_randomize_depth);
        d = pow(d, max(1.0, 30.0 * u_randomize_depth_distribution));
        float e = textureLod(u_emission_mask, pos, 0.0).r;
        life = e > 0.0 ? 1.0 : 0.0;
        d *= e;
        fresh = true;
    }

    ivec2 t = ivec2(floor(pos * vec2(size)));
    vec3 n = crease_fetch_or_zero(u_normal, t, u_current_mip, size).xyz;
    vec3 C = vec3(0.0, 0.0, 1.0);
    if (u_current_mip < simulation_max_level(u_max_mip_level))
        C = crease_fetch_or_zero(u_normal, t / 2, u_current_mip + 1, max(size / 2, ivec2(1))).xyz;
    if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size))) C = vec3(0.0);  // off the terrain: no slope
    n = crease_normalize(n - C * u_local_normal);

    float a = Hermite2DSeed(pos / u_randomize_scale, u_seed) * u_randomize_intensity * 6.28318530718;
    float ca = cos(a), sa = sin(a);
    n.xy = vec2(n.x * ca - n.y * sa, n.x * sa + n.y * ca);
    n = crease_normalize(mix(n, Q, u_inertia));
    if (dot(n, Q) > cos(u_required_deviation) && n.z < 0.99) n = Q;

    float g = length(n.xy);
    float slope = acos(clamp(n.z, -1.0, 1.0));
    if (fresh && slope < u_min_spawn_angle) life = 0.0;
    if (g != 0.0 && life > 0.0) {
        B = vec4(n, g);
        float s = get_curve_at(1.0 - life, u_curve_ID_1, u_curves);
        pos += n.xy / g / vec2(size);
        ivec2 t2 = ivec2(floor(pos * vec2(size)));
        float k = mix(1.0, crease_linear_clamp(u_slope_min_max.x, u_slope_min_max.y, slope), u_modulate_depth_by_slope);
        if (all(greaterThanEqual(t2, ivec2(0))) && all(lessThan(t2, size)))
            imageAtomicMax(u_tracking_LCUR, t2, simulation_to_fixed(clamp(k * d * s, 0.0, 7.99)));
    } else {
        life = 0.0;
    }
    life -= u_iteration_percentage;
    imageStore(u_particles_data, ta, vec4(pos, d, life));
    imageStore(u_particles_data, tb, B);
}
