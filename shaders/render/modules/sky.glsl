// The medium of the atmosphere: an exponential Rayleigh layer, an exponential Mie layer and a tent of
// ozone; its scattering and extinction coefficients at a height h above the ground (metres), the phase
// function weighted by the two scatterers, and the transmittance table lookup.
#pragma QVX name sky
#pragma QVX import math_constants

// Relative density of an exponential layer; a scale height of 0 is a layer without extent. Below the
// ground the layer keeps its ground density: a march from a point on the surface (or one that single
// precision puts there) may cross the planet, where exp(-h / H) would overflow and the coefficients of
// an empty medium would multiply infinity.
float sky_layer_density(float h, float scale_height) {
    return scale_height > 0.0 ? exp(-max(h, 0.0) / scale_height) : 0.0;
}

// The ozone tent falls to zero at two thicknesses from its centre; a thickness of 0 has no ozone.
float sky_ozone_density(float h, float ozone_center_height, float ozone_thickness) {
    if (!(ozone_thickness > 0.0)) return 0.0;
    return max(0.0, 1.0 - 0.5 * abs(h - ozone_center_height) / ozone_thickness);
}

void sky_sigmaST(float h, vec3 scatter_rayleigh, float density_rayleigh, float scatter_mie, float density_mie,
                 float absorb_mie, vec3 absorb_ozone, float ozone_center_height, float ozone_thickness,
                 out vec3 sigmaS, out vec3 sigmaT) {
    vec3 rayleigh = scatter_rayleigh * sky_layer_density(h, density_rayleigh);
    float rho_mie = sky_layer_density(h, density_mie);
    float mie_scattering = scatter_mie * rho_mie;
    float mie_extinction = (scatter_mie + absorb_mie) * rho_mie;
    vec3 ozone = absorb_ozone * sky_ozone_density(h, ozone_center_height, ozone_thickness);
    sigmaS = rayleigh + vec3(mie_scattering);
    sigmaT = rayleigh + vec3(mie_extinction) + ozone;
}

vec3 sky_sigmaT(float h, vec3 scatter_rayleigh, float density_rayleigh, float scatter_mie, float density_mie,
                float absorb_mie, vec3 absorb_ozone, float ozone_center_height, float ozone_thickness) {
    vec3 sigmaS, sigmaT;
    sky_sigmaST(h, scatter_rayleigh, density_rayleigh, scatter_mie, density_mie, absorb_mie, absorb_ozone,
                ozone_center_height, ozone_thickness, sigmaS, sigmaT);
    return sigmaT;
}

// Rayleigh phase function for the cosine u.
float sky_phase_rayleigh(float u) { return 3.0 / (16.0 * M_PI) * (1.0 + u * u); }

// Mie phase function of asymmetry g for the cosine u. Where 1 + g^2 - 2 g u reaches 0 (g = 1 looking
// along the light) the function has no finite value; it is 0 there, which is its value everywhere
// else for g = 1.
float sky_phase_mie(float u, float g) {
    float m = 1.0 + g * g - 2.0 * g * u;
    float denominator = (2.0 + g * g) * m * sqrt(max(m, 0.0));
    if (!(denominator > 0.0)) return 0.0;
    return 3.0 / (8.0 * M_PI) * (1.0 - g * g) * (1.0 + u * u) / denominator;
}

// The phase functions of both scatterers weighted by their scattering at h; 0 in a channel without
// scattering.
vec3 sky_eval_phase_function(float h, float u, vec3 scatter_rayleigh, float density_rayleigh, float scatter_mie,
                             float density_mie, float g) {
    vec3 sigma_r = scatter_rayleigh * sky_layer_density(h, density_rayleigh);
    float sigma_m = scatter_mie * sky_layer_density(h, density_mie);
    vec3 weighted = sky_phase_rayleigh(u) * sigma_r + vec3(sky_phase_mie(u, g) * sigma_m);
    vec3 total = sigma_r + vec3(sigma_m);
    return vec3(total.x > 0.0 ? weighted.x / total.x : 0.0, total.y > 0.0 ? weighted.y / total.y : 0.0,
                total.z > 0.0 ? weighted.z / total.z : 0.0);
}

// The transmittance table at height h and elevation theta; an atmosphere without thickness reads its
// first column.
vec3 sky_transmittance(sampler2D transmittance_lut, float h, float theta, float atmosphere_radius, float planet_radius) {
    float thickness = atmosphere_radius - planet_radius;
    float x = thickness > 0.0 ? h / thickness : 0.0;
    return textureLod(transmittance_lut, vec2(x, 0.5 + 0.5 * sin(theta)), 0.0).rgb;
}
