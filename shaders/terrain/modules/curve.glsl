// Lookup of a curve of the common curve texture: 256 columns, one row per curve; texel (i, row) holds
// the curve sampled at i/255 (red), (i - 1)/255 (green), (i + 1)/255 (blue) and (i + 2)/255 (alpha).
#pragma QVX name curve

// Catmull-Rom spline through the four samples at f, clamped to [0, 1].
float curve_catmull_rom(float cm1, float c0, float cp1, float cp2, float f) {
    float c1 = c0;
    float c2 = -0.5 * cm1 + 0.5 * cp1;
    float c3 = cm1 - 2.5 * c0 + 2.0 * cp1 - 0.5 * cp2;
    float c4 = -0.5 * cm1 + 1.5 * c0 - 1.5 * cp1 + 0.5 * cp2;
    return clamp(((c4 * f + c3) * f + c2) * f + c1, 0.0, 1.0);
}

float get_curve_at(float x, int curve_ID, sampler2D curve_sampler) {
    float s = clamp(x * 255.0, 0.0, 255.0);
    int i = int(clamp(floor(x * 255.0), 0.0, 255.0));
    float f = fract(s);
    vec4 c = texelFetch(curve_sampler, ivec2(i, curve_ID), 0);
    return curve_catmull_rom(c.g, c.r, c.b, c.a, f);
}
