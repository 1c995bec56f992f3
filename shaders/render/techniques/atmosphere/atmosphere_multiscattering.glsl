// The multiple-scattering table: texel (x, y) holds, for a point at height (R_a - R_p) (x + 0.5) / W
// and a sun of unit intensity at elevation asin(-1 + 2 (y + 0.5) / H), the second-order light L2
// gathered over 32 fixed directions of the sphere and the transfer factor F, summed as the geometric
// series L2 / (1 - F) of all higher orders.
#pragma QVX name atmosphere_multiscattering
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_transmittance_lut
#pragma QVX uniform image2D(rgba_f16:w) u_multiscattering_lut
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
#pragma QVX uniform vec3 u_albedo
#pragma QVX uniform vec3 u_sun_intensity
#pragma QVX buffer vec2[] b_samples
#pragma QVX shader compute
#pragma QVX local_size 16 16 1
#pragma QVX import math_constants
#pragma QVX import intersect
#pragma QVX import sky
#pragma QVX import distribution

#define MAX_RAYMARCH_STEPS 32
#define MAX_SAMPLES 32

// Second-order light and transfer factor along direction w from O, for the sun direction L at the
// texel's elevation theta_s. Uniform sampling of the sphere cancels an isotropic phase function.
void integrate(vec3 O, vec3 w, vec3 L, float theta_s, out vec3 L2, out vec3 F) {
    float u = dot(w, L);
    float t_end = 0.0;
    bool ground = intersect_with_sphere(O, w, u_planet_radius, t_end);
    if (!ground) intersect_with_sphere(O, w, u_atmosphere_radius, t_end);
    float dt = t_end / float(MAX_RAYMARCH_STEPS);
    vec3 D = vec3(0.0);
    L2 = vec3(0.0);
    F = vec3(0.0);
    for (int i = 0; i < MAX_RAYMARCH_STEPS; ++i) {
        vec3 p = O + (float(i) + 0.5) * dt * w;
        float h = length(p) - u_planet_radius;
        vec3 sigmaS, sigmaT;
        sky_sigmaST(h, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_density_mie, u_absorb_mie,
                    u_absorb_ozone, u_ozone_center_height, u_ozone_thickness, sigmaS, sigmaT);
        vec3 T = exp(-D - 0.5 * dt * sigmaT);
        if (!intersect_with_sphere(p, L, u_planet_radius)) {
            vec3 T_sun = sky_transmittance(u_transmittance_lut, h, theta_s, u_atmosphere_radius, u_planet_radius);
            vec3 phase = sky_eval_phase_function(h, u, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie,
                                                 u_density_mie, u_asymmetry_mie);
            L2 += dt * T * T_sun * sigmaS * phase * u_sun_intensity;
        }
        F += dt * T * sigmaS;
        D += dt * sigmaT;
    }
    if (ground) {
        vec3 T_ground = sky_transmittance(u_transmittance_lut, 0.0, theta_s, u_atmosphere_radius, u_planet_radius);
        L2 += exp(-D) * T_ground * max(0.0, L.y) * u_sun_intensity * u_albedo / M_PI;
    }
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_multiscattering_lut);
    if (any(greaterThanEqual(p, size))) return;

    float height = (u_atmosphere_radius - u_planet_radius) * (float(p.x) + 0.5) / float(size.x);
    float theta_s = asin(-1.0 + 2.0 * (float(p.y) + 0.5) / float(size.y));
    vec3 O = vec3(0.0, height + u_planet_radius, 0.0);
    vec3 L = vec3(cos(theta_s), sin(theta_s), 0.0);

    vec3 L2 = vec3(0.0), F = vec3(0.0);
    for (int i = 0; i < MAX_SAMPLES; ++i) {
        vec3 w = distribution_uniform_on_unit_sphere(b_samples(i));
        vec3 L2_i, F_i;
        integrate(O, w, L, theta_s, L2_i, F_i);
        L2 += L2_i;
        F += F_i;
    }
    L2 /= float(MAX_SAMPLES);
    F /= float(MAX_SAMPLES);
    // The series of higher orders converges only while F < 1; dense media are held at a factor of 1000.
    imageStore(u_multiscattering_lut, p, vec4(L2 / max(1.0 - F, vec3(M_EPSILON)), 1.0));
}
