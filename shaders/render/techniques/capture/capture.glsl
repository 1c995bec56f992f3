// Viewport capture: an HDR image drawn into the capture target through one of seven tone-mapping
// operators. One full-screen triangle; the source is read upside down (at (u, 1 - v)) so that the
// target's rows, read back from row 0, come out top row first as image files expect. Alpha is kept.
#pragma QVX name capture
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_SRGB
#pragma QVX specialize FOR_MAIN USE_ACES
#pragma QVX specialize FOR_MAIN USE_FILMIC
#pragma QVX specialize FOR_MAIN USE_REINHARD
#pragma QVX specialize FOR_MAIN USE_REINHARD2
#pragma QVX specialize FOR_MAIN USE_UCHIMURA
#pragma QVX specialize FOR_MAIN USE_UNCHARTED2
#pragma QVX uniform sampler2D(rgba_f16) u_sampler
#pragma QVX shader vertex
#pragma QVX import fullscreen_triangle
#pragma QVX output vec2 vs_coordinate
void main() {
    vec4 corner = fullscreen_triangle();
    vs_coordinate = corner.zw;
    gl_Position = vec4(corner.xy, 0.0, 1.0);
}
#pragma QVX shader fragment
#pragma QVX input vec2 vs_coordinate
#pragma QVX output vec4 fs_color

#if defined(USE_ACES)
vec3 tone_map(vec3 x) {
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
#elif defined(USE_FILMIC)
vec3 tone_map(vec3 x) {
    vec3 e = max(vec3(0.0), x - 0.004);
    vec3 r = e * (6.2 * e + 0.5) / (e * (6.2 * e + 1.7) + 0.06);
    return pow(r, vec3(2.2));
}
#elif defined(USE_REINHARD)
vec3 tone_map(vec3 x) { return x / (x + 1.0); }
#elif defined(USE_REINHARD2)
vec3 tone_map(vec3 x) {
    const float white = 4.0;
    return x * (1.0 + x / (white * white)) / (1.0 + x);
}
#elif defined(USE_UCHIMURA)
vec3 tone_map(vec3 x) {
    const float P = 1.0;   // largest brightness
    const float a = 1.0;   // contrast
    const float m = 0.22;  // start of the linear section
    const float l = 0.4;   // length of the linear section
    const float c = 1.33;  // black tightness
    const float b = 0.0;   // pedestal
    float l0 = (P - m) * l / a;
    float S0 = m + l0;
    float S1 = m + a * l0;
    float C2 = a * P / (P - S1);
    float CP = -C2 / P;
    vec3 w0 = vec3(1.0) - smoothstep(vec3(0.0), vec3(m), x);
    vec3 w2 = step(vec3(m + l0), x);
    vec3 w1 = vec3(1.0) - w0 - w2;
    vec3 T = m * pow(x / m, vec3(c)) + b;
    vec3 S = P - (P - S1) * exp(CP * (x - S0));
    vec3 L = m + a * (x - m);
    return T * w0 + L * w1 + S * w2;
}
#elif defined(USE_UNCHARTED2)
vec3 uncharted2_curve(vec3 v) {
    const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (v * (A * v + C * B) + D * E) / (v * (A * v + B) + D * F) - E / F;
}
vec3 tone_map(vec3 x) { return uncharted2_curve(2.0 * x) / uncharted2_curve(vec3(11.2)); }
#else
vec3 tone_map(vec3 x) { return x; }
#endif

void main() {
    vec4 c = texture(u_sampler, vec2(vs_coordinate.x, 1.0 - vs_coordinate.y));
    fs_color = vec4(tone_map(c.rgb), c.a);
}
