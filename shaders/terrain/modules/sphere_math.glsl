// Inverse spherical Fibonacci lookup: the nearest of n points spread evenly over the unit sphere.
#pragma QVX name sphere_math
#pragma QVX import math

#define INFINITY 1024.0

// (index of the nearest of the n spherical Fibonacci points to the unit vector p, distance to it).
// Point i lies at azimuth 2 pi fract(i PHI) with cos(theta) = 1 - (2 i + 1)/n.
vec2 inverseSF(vec3 p, float n) {
    float m = 1.0 - 1.0 / n;
    float phi = min(atan(p.y, p.x), PI);
    float cos_theta = p.z;
    float k = max(2.0, floor(log(n * PI * sqrt(5.0) * (1.0 - cos_theta * cos_theta)) / log(PHI + 1.0)));
    float Fk = pow(PHI, k) / sqrt(5.0);
    vec2 F = vec2(round(Fk), round(Fk * PHI));
    vec2 ka = 2.0 * F / n;
    vec2 kb = PI2 * (fract((F + 1.0) * PHI) - (PHI - 1.0));
    mat2 iB = mat2(ka.y, -ka.x, kb.y, -kb.x) / (ka.y * kb.x - ka.x * kb.y);
    vec2 c = floor(iB * vec2(phi, cos_theta - m));
    float d = 8.0;
    float j = 0.0;
    for (int s = 0; s < 4; s++) {
        vec2 corner = vec2(float(s & 1), float(s >> 1));
        float i = dot(F, corner + c);
        float a = PI2 * fract(i * PHI);
        float ct = m - 2.0 * i / n;
        float st = sqrt(max(0.0, 1.0 - ct * ct));
        vec3 q = vec3(cos(a) * st, sin(a) * st, ct);
        float sq = dot(q - p, q - p);
        if (sq < d) {
            d = sq;
            j = i;
        }
    }
    return vec2(j, sqrt(d));
}
