// Path tracing of the indirect light over the terrain: cosine-weighted directions about a normal, and
// one random path of up to MAXDEPTH bounces from a terrain point, marched coarsely over the height field,
// gathering the emission and the sun light of every hit and the sky where the path escapes.
//
// PathTracingIndirectOnly reads the importing technique's u_emissive_intensity,
// u_emissive_boost_intensity and u_sky_intensity.
#pragma QVX name pathtracing
#pragma QVX import texture
#pragma QVX import raymarch
#pragma QVX import noise_hash

#define MAXDEPTH 8

// A direction of the hemisphere about n, with a density proportional to its cosine with n.
vec3 cosWeightedRandomHemisphereDirection(vec3 n, inout uint state) {
    float r1 = Hash_Float01(state);
    float r2 = Hash_Float01(state);
    vec3 u = normalize(cross(n, vec3(0.0, 1.0, 1.0)));
    vec3 v = normalize(cross(u, n));
    float ra = sqrt(r2);
    float a = 6.2831 * r1;
    return normalize(ra * cos(a) * u + ra * sin(a) * v + sqrt(1.0 - r2) * n);
}

// The light arriving at the terrain point P along one random path: up to MAXDEPTH bounces, each in a
// cosine-weighted direction about the normal where it starts, marched with stepRayMarchTerrain. A hit
// multiplies the throughput by the hit's albedo over pi and gathers its emission and its sun light (the
// cosine taken with the normal the bounce left from, times the shadow cache at the hit); an escape
// returns the throughput times the sky (u_sky_intensity) plus what was gathered. With initial_colour the
// path starts with P's own albedo as throughput and P's emission as gathered light. `penumbra` is unused.
vec3 PathTracingIndirectOnly(vec3 P, inout uint state, vec3 L, vec3 sun, sampler2D heightmap, sampler2D shadow,
                             sampler2D colour, sampler2D emissive, sampler2D normal, float penumbra, sampler2D sky,
                             bool initial_colour) {
    vec3 R = vec3(1.0);
    vec3 I = vec3(0.0);
    vec2 uv = getTerrainCoord(P);
    if (initial_colour) {
        R = textureBilinear(colour, uv).rgb;
        I = textureBilinear(emissive, uv).rgb * u_emissive_intensity;
    }
    vec3 H = P;
    for (int depth = 0; depth < MAXDEPTH; depth++) {
        vec3 n = textureBilinear(normal, uv).rgb;
        vec3 w = cosWeightedRandomHemisphereDirection(n, state);
        H += 0.02 * n * (1.0 + Hash_Float01(state));
        bool hit;
        vec3 T = stepRayMarchTerrain(heightmap, H, w, hit);
        uv = getTerrainCoord(T);
        float sh = textureBilinear(shadow, uv).x;
        if (!hit) return R * getSkyColor(w, sky) * u_sky_intensity + I;
        vec3 a = textureBilinear(colour, uv).rgb;
        vec3 e = textureBilinear(emissive, uv).rgb;
        R *= a / 3.141592653589793;
        I += e * u_emissive_intensity * u_emissive_boost_intensity * R;
        I += R * clamp(dot(n, L), 0.0, 1.0) * sh * sun;
        H = T;
    }
    return R + I;
}
