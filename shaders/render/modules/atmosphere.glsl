// Aerial perspective of the final renders: the light the atmosphere scatters into a view segment, over
// the flat terrain or through a planet's atmosphere. The importing technique declares the medium
// uniforms (u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_asymmetry_mie, u_absorb_mie,
// u_density_mie, u_absorb_ozone, u_ozone_center_height, u_ozone_thickness), u_transmittance_lut and
// u_sun_intensity. Positions are relative to the planet centre, in metres.
#pragma QVX name atmosphere
#pragma QVX import math_constants
#pragma QVX import intersect
#pragma QVX import sky
#pragma QVX import planet

#define MAX_RAYMARCH_STEPS 32
#define MAX_RAYMARCH_STEPS_PLANET 8

// Elevation of the sun (towards -sun_direction) above the local horizon at p.
float atmosphere_sun_elevation(vec3 p, vec3 sun_direction) {
    return M_PI / 2.0 - acos(clamp(dot(-sun_direction, normalize(p)), -1.0, 1.0));
}

// The light scattered into the ray origin + dir t, t in [0, endT], over the terrain (world z up). The
// 32 steps start at rnd01 of a step; the sun's share fades out once the light no longer comes from
// above the horizontal plane.
vec4 get_atmosphere_terrain_new(vec3 origin, vec3 dir, float endT, vec3 light_direction, vec3 sun_intensity,
                                float planet_radius, float atmosphere_radius, float rnd01) {
    float phase_u = dot(light_direction, -dir);
    float dt = endT / float(MAX_RAYMARCH_STEPS);
    float above = smoothstep(0.0, -0.001, light_direction.z);
    vec3 D = vec3(0.0);
    vec3 S = vec3(0.0);
    float t = rnd01 * dt;
    for (int i = 0; i < MAX_RAYMARCH_STEPS; ++i) {
        vec3 p = origin + dir * (t + dt / 2.0);
        float h = length(p) - planet_radius;
        vec3 sigmaS, sigmaT;
        sky_sigmaST(h, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_density_mie, u_absorb_mie,
                    u_absorb_ozone, u_ozone_center_height, u_ozone_thickness, sigmaS, sigmaT);
        vec3 T = exp(-D - 0.5 * dt * sigmaT);
        float theta_s = atmosphere_sun_elevation(p, light_direction);
        if (!intersect_with_sphere(p, -light_direction, planet_radius)) {
            vec3 phase = sky_eval_phase_function(h, phase_u, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie,
                                                 u_density_mie, u_asymmetry_mie);
            S += dt * T * sigmaS * phase *
                 sky_transmittance(u_transmittance_lut, h, theta_s, atmosphere_radius, planet_radius) * above;
        }
        D += dt * sigmaT;
        t += dt;
    }
    return vec4(S * sun_intensity, 1.0);
}

// The light scattered into the segment start_pos to end_pos through a planet's atmosphere, in 8 steps
// starting at rnd01 of a step; a step sees the sun only when the planet's heightmap does not block the
// way to the top of the atmosphere.
vec4 get_atmosphere_planet(sampler2D heightmap, vec3 start_pos, vec3 end_pos, float planet_radius,
                           float atmosphere_radius, float displacement_radius, vec3 sun_direction, float rnd01) {
    float endT = length(end_pos - start_pos);
    vec3 dir = endT > 0.0 ? (end_pos - start_pos) / endT : vec3(0.0);
    float phase_u = dot(sun_direction, -dir);
    float dt = endT / float(MAX_RAYMARCH_STEPS_PLANET);
    vec3 D = vec3(0.0);
    vec3 S = vec3(0.0);
    float t = rnd01 * dt;
    for (int i = 0; i < MAX_RAYMARCH_STEPS_PLANET; ++i) {
        vec3 p = start_pos + dir * (t + dt / 2.0);
        float h = length(p) - planet_radius;
        vec3 sigmaS, sigmaT;
        sky_sigmaST(h, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_density_mie, u_absorb_mie,
                    u_absorb_ozone, u_ozone_center_height, u_ozone_thickness, sigmaS, sigmaT);
        vec3 T = exp(-D - 0.5 * dt * sigmaT);
        float theta_s = atmosphere_sun_elevation(p, sun_direction);

        bool hit, outer_hit;
        vec3 exit = raymarchSphere(p, -sun_direction, vec3(0.0), atmosphere_radius, hit, outer_hit);
        float dist = length(exit - p);
        bool blocked = false;
        if (hit && dist > 0.0) {
            vec3 towards = (exit - p) / dist;
            vec3 planet_pos;
            blocked = scan_height(heightmap, p + rnd01 * (dist / 10.0) * towards, exit, dist / 40.0, planet_radius,
                                  displacement_radius - planet_radius, planet_pos);
        }
        if (!blocked) {
            vec3 phase = sky_eval_phase_function(h, phase_u, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie,
                                                 u_density_mie, u_asymmetry_mie);
            S += dt * T * sigmaS * phase *
                 sky_transmittance(u_transmittance_lut, h, theta_s, atmosphere_radius, planet_radius);
        }
        D += dt * sigmaT;
        t += dt;
    }
    return vec4(S * u_sun_intensity, 1.0);
}
