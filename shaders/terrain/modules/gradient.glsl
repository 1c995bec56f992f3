// Lookup of a colour gradient of the common gradient texture `u_gradients`: 256 columns, one row per
// gradient; texel (i, row) holds the gradient's colour at i/255. Available to techniques that declare
// u_gradients.
#pragma QVX name gradient

// Catmull-Rom spline through four colours at f, clamped to [0, 1] per channel.
vec4 gradient_catmull_rom(vec4 cm1, vec4 c0, vec4 cp1, vec4 cp2, float f) {
    vec4 c2 = -0.5 * cm1 + 0.5 * cp1;
    vec4 c3 = cm1 - 2.5 * c0 + 2.0 * cp1 - 0.5 * cp2;
    vec4 c4 = -0.5 * cm1 + 1.5 * c0 - 1.5 * cp1 + 0.5 * cp2;
    return clamp(((c4 * f + c3) * f + c2) * f + c0, 0.0, 1.0);
}

#ifdef u_gradients
vec4 get_gradient_at(float x, int gradient_ID) {
    int i = int(floor(x * 255.0));
    float f = fract(clamp(x * 255.0, 0.0, 255.0));
    vec4 cm1 = texelFetch(u_gradients, ivec2(clamp(i - 1, 0, 255), gradient_ID), 0);
    vec4 c0 = texelFetch(u_gradients, ivec2(clamp(i, 0, 255), gradient_ID), 0);
    vec4 cp1 = texelFetch(u_gradients, ivec2(clamp(i + 1, 0, 255), gradient_ID), 0);
    vec4 cp2 = texelFetch(u_gradients, ivec2(clamp(i + 2, 0, 255), gradient_ID), 0);
    return gradient_catmull_rom(cm1, c0, cp1, cp2, f);
}
#endif
