// The transmittance table: texel (x, y) holds the transmittance from height (R_a - R_p) (x + 0.5) / W
// along the elevation asin(-1 + 2 (y + 0.5) / H) to the ground, or to the top of the atmosphere when the
// ray passes above the ground, integrated in 1024 steps (a 2D cut through the planet suffices).
#pragma QVX name atmosphere_transmittance
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f16:w) u_transmittance_lut
#pragma QVX uniform vec3 u_scatter_rayleigh
#pragma QVX uniform float u_density_rayleigh
#pragma QVX uniform float u_scatter_mie
#pragma QVX uniform float u_absorb_mie
#pragma QVX uniform float u_density_mie
#pragma QVX uniform vec3 u_absorb_ozone
#pragma QVX uniform float u_ozone_center_height
#pragma QVX uniform float u_ozone_thickness
#pragma QVX uniform float u_planet_radius
#pragma QVX uniform float u_atmosphere_radius
#pragma QVX shader compute
#pragma QVX local_size 16 16 1
#pragma QVX import intersect
#pragma QVX import sky

#define STEP_COUNT 1024

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_transmittance_lut);
    if (any(greaterThanEqual(p, size))) return;

    float theta = asin(-1.0 + 2.0 * (float(p.y) + 0.5) / float(size.y));
    float height = (u_atmosphere_radius - u_planet_radius) * (float(p.x) + 0.5) / float(size.x);
    vec2 o = vec2(0.0, u_planet_radius + height);
    vec2 d = vec2(cos(theta), sin(theta));

    float t = 0.0;
    if (!intersect_with_circle(o, d, u_planet_radius, t)) intersect_with_circle(o, d, u_atmosphere_radius, t);
    vec2 o_end = o + d * t;

    vec3 sum = vec3(0.0);
    for (int i = 0; i < STEP_COUNT; ++i) {
        vec2 q = o + (o_end - o) * ((float(i) + 0.5) / float(STEP_COUNT));
        float h = length(q) - u_planet_radius;
        sum += sky_sigmaT(h, u_scatter_rayleigh, u_density_rayleigh, u_scatter_mie, u_density_mie, u_absorb_mie,
                          u_absorb_ozone, u_ozone_center_height, u_ozone_thickness);
    }
    imageStore(u_transmittance_lut, p, vec4(exp(-sum * t / float(STEP_COUNT)), 1.0));
}
