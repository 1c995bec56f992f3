// Inverse planar Fibonacci lookup: the nearest point of a sunflower spiral to a point in uv space.
#pragma QVX name advanced_math
#pragma QVX import math

float fracmodphi(float k) { return k * Phi - floor(k * Phi); }

// Point j of the spiral (before scaling by the density).
vec2 planar_fibonacci_point(float j) {
    float t = PI2 * fracmodphi(j);
    return vec2(cos(t), sin(t)) * sqrt(j + 0.5);
}

// (distance to the nearest spiral point, its id in [0, 1), its uv) for the spiral scaled by density.
vec4 inversePF(vec2 op, float density) {
    vec2 p = rotate((op - 0.5) * density, density * 0.524763);
    float theta = min(atan(p.y, p.x), PI);
    float r2 = dot(p, p);
    float i = max(0.0, r2 - 0.5);
    float k = max(2.0, 1.0 + floor(log(sqrt(5.0) * PI * (i + 0.5)) / 2.0 / log(PHI)));
    float Fk = pow(PHI, k) / sqrt(5.0);
    float F0 = floor(Fk + 0.5);
    float F1 = floor(Fk * PHI + 0.5);
    float B0 = fracmodphi(F0);
    if (B0 > 0.62) B0 -= 1.0;
    float B1 = fracmodphi(F1);
    if (B1 > 0.62) B1 -= 1.0;
    mat2 B = mat2(PI2 * B0, F0, PI2 * B1, F1);
    vec2 c = floor(inverse(B) * vec2(theta, i + 0.5));
    float best = 4.0;
    vec2 nearest = vec2(0.0);
    for (int s = 0; s < 4; s++) {
        float j = abs(F0 * (c.x + float(s % 2)) + F1 * (c.y + float(s / 2)));
        vec2 q = planar_fibonacci_point(j);
        float d = dot(q - p, q - p);
        if (d < best) {
            best = d;
            nearest = q;
        }
    }
    if (r2 < 3.0) {
        vec2 q = planar_fibonacci_point(0.0);
        if (dot(q - p, q - p) < best) nearest = q;
    }
    float distance = length(nearest - p);
    float id = fract(density * 37.3221 + nearest.x * 62.235 + nearest.y * 14.984);
    vec2 uv = rotate(nearest, -density * 0.524763) / density + 0.5;
    return vec4(distance, id, uv);
}
