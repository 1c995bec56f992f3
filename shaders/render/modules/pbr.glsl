// Physically based shading of the 3D viewport: Cook-Torrance reflection of one light without distance
// attenuation (GGX distribution, Schlick-GGX geometry, Schlick Fresnel).
#pragma QVX name pbr

vec3 PBRshading(vec3 N, vec3 V, vec3 L, vec3 albedo, vec3 lightColour, float roughness, float metallic, float ao) {
    N = normalize(N);
    V = normalize(V);
    L = normalize(L);
    vec3 F0 = mix(vec3(0.04), albedo, metallic);
    vec3 H = normalize(V + L);
    float NdotH = max(dot(N, H), 0.0);
    float NdotV = max(dot(N, V), 0.0);
    float NdotL = max(dot(N, L), 0.0);
    float HdotV = max(dot(H, V), 0.0);

    float a = roughness * roughness;
    float a2 = a * a;
    float den = NdotH * NdotH * (a2 - 1.0) + 1.0;
    float D = a2 / (3.141592653589793 * den * den);

    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    float G = (NdotV / (NdotV * (1.0 - k) + k)) * (NdotL / (NdotL * (1.0 - k) + k));

    vec3 F = F0 + (1.0 - F0) * pow(clamp(1.0 - HdotV, 0.0, 1.0), 5.0);
    vec3 kD = (1.0 - F) * (1.0 - metallic);
    vec3 specular = D * G * F / (4.0 * NdotV * NdotL + 0.0001);
    return (kD * albedo / 3.141592653589793 + specular * ao) * lightColour * NdotL;
}
