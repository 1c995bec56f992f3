// The sky-view table: the light scattered towards a viewer u_atmosphere_eye_position.z metres above the
// ground from every direction, in a y-up frame: texel (u, v) looks along azimuth 2 pi u and elevation
// sign(2v - 1) (pi / 2) (2v - 1)^2, so more texels lie near the horizon. 32 steps per texel; with
// HAS_MULTISCATTERING each step adds the multiple-scattering table's light as well.
#pragma QVX name atmosphere_lut
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_MULTISCATTERING
#pragma QVX uniform sampler2D(rgba_f16) u_transmittance_lut
#pragma QVX uniform sampler2D(rgba_f16) u_multiscattering_lut when HAS_MULTISCATTERING
#pragma QVX uniform vec3 u_scatter_rayleigh
#pragma QVX uniform float u_density_rayleigh
#pragma QVX uniform float u_scatter_mie
#pragma QVX uniform float u_asymmetry_mie
#pragma QVX uniform float u_absorb_mie
#pragma QVX uniform float u_density_mie
#pragma QVX uniform vec3 u_absorb_ozone
#pragma QVX uniform float u_ozone_center_height
#pragma QVX uniform float u_ozone_thickness
#pragma QVX uniform float u_planet_radius
#pragma QVX uniform float u_atmosphere_radius
#pragma QVX uniform vec3 u_atmosphere_eye_position
#pragma QVX uniform vec3 u_sun_direction
#pragma QVX uniform vec3 u_sun_intensity
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec2 vs_coordinate
void main() {
    vec4 corner = fullscreen_triangle();
    vs_coordinate = corner.zw;
    gl_Position = vec4(corner.xy, 0.5, 1.0);
}
#pragma QVX shader fragment
#pragma QVX import math_constants
#pragma QVX import intersect
#pragma QVX import sky
#pragma QVX input vec2 vs_coordinate
#pragma QVX output vec4 fs_color

#define MAX_RAYMARCH_STEPS 32

void main() {
    float phi = M_TAU * vs_coordinate.x;
    float m = 2.0 * vs_coordinate.y - 1.0;
    float theta = sign(m) * (M_PI / 2.0) * m * m;
    vec3 w = vec3(cos(phi) * cos(theta), sin(theta), sin(phi) * cos(theta));

    float z_e = u_atmosphere_eye_position.z;
    vec2 o = vec2(0.0, z_e + u_planet_radius);
    vec2 d = vec2(cos(theta), sin(theta));
    float t_end = 0.0;
    if (!intersect_with_circle(o, d, u_planet_radius, t_end)) intersect_with_circle(o, d, u_atmosphere_radius, t_end);

    float phase_u = dot(u_sun_direction, -w);
    float dt = t_end / float(MAX_RAYMARCH_STEPS);
    vec3 D = vec3(0.0);
    vec3 S = vec3(0.0);
    vec3 eye = vec3(0.0, z_e + u_planet_radius, 0.0);
    for (int i = 0; i < MAX_RAYMARCH_STEPS; ++i) {
        float t = float(i) * dt;
        vec3 p = eye + w * (t + dt / 2.0);
        float h = length(p) - u_planet_radius;
        vec3 sigmaS, sigmaT;
        sky_sigmaST(h, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_density_mie, u_absorb_mie,
                    u_absorb_ozone, u_ozone_center_height, u_ozone_thickness, sigmaS, sigmaT);
        vec3 T = exp(-D - 0.5 * dt * sigmaT);
        float theta_s = M_PI / 2.0 - acos(clamp(dot(-u_sun_direction, normalize(p)), -1.0, 1.0));
        if (!intersect_with_sphere(p, -u_sun_direction, u_planet_radius)) {
            vec3 phase = sky_eval_phase_function(h, phase_u, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie,
                                                 u_density_mie, u_asymmetry_mie);
            S += dt * T * sigmaS * phase *
                 sky_transmittance(u_transmittance_lut, h, theta_s, u_atmosphere_radius, u_planet_radius);
        }
#if defined(HAS_MULTISCATTERING)
        float thickness = u_atmosphere_radius - u_planet_radius;
        vec2 uv = vec2(thickness > 0.0 ? h / thickness : 0.0, 0.5 + 0.5 * sin(theta_s));
        S += dt * T * sigmaS * textureLod(u_multiscattering_lut, uv, 0.0).rgb;
#endif
        D += dt * sigmaT;
    }
    fs_color = vec4(S * u_sun_intensity, 1.0);
}
