// Interpolation and falloff polynomials of the noise library.
#pragma QVX name noise_helper

// Quintic fade of improved gradient noise.
float Interpolation_C2(float x) { return x * x * x * (x * (x * 6.0 - 15.0) + 10.0); }
vec2 Interpolation_C2(vec2 x) { return x * x * x * (x * (x * 6.0 - 15.0) + 10.0); }
vec3 Interpolation_C2(vec3 x) { return x * x * x * (x * (x * 6.0 - 15.0) + 10.0); }
vec4 Interpolation_C2(vec4 x) { return x * x * x * (x * (x * 6.0 - 15.0) + 10.0); }

float Falloff_Xsq_C2(float xsq) {
    xsq = 1.0 - xsq;
    return xsq * xsq * xsq;
}
vec4 Falloff_Xsq_C2(vec4 xsq) {
    xsq = 1.0 - xsq;
    return xsq * xsq * xsq;
}

// The three quintic Hermite basis polynomials at x: h1 (value), h2 (start slope less x), h3 (end slope).
vec3 quintic_hermite_basis(float x) {
    float x3 = x * x * x;
    return vec3(x3 * (x * (6.0 * x - 15.0) + 10.0),
                x3 * (x * (-3.0 * x + 8.0) - 6.0),
                x3 * (x * (-3.0 * x + 7.0) - 4.0));
}

// Quintic Hermite interpolation of y0, y1 with end slopes d0, d1 (zero second derivative at both ends).
float QuinticHermite(float x, float ival0, float ival1, float egrad0, float egrad1) {
    vec3 h = quintic_hermite_basis(x);
    return ival0 + (ival1 - ival0) * h.x + egrad0 * (h.y + x) + egrad1 * h.z;
}

vec4 QuinticHermite(float x, vec4 ival0, vec4 ival1, vec4 egrad0, vec4 egrad1) {
    vec3 h = quintic_hermite_basis(x);
    return ival0 + (ival1 - ival0) * h.x + egrad0 * (h.y + x) + egrad1 * h.z;
}

// Zero end values: (value from the end slopes, the x-gradients blended by h1), two columns at once.
void QuinticHermite(float x, vec2 igrad0, vec2 igrad1, vec2 egrad0, vec2 egrad1, out vec2 out_ival, out vec2 out_igrad) {
    vec3 h = quintic_hermite_basis(x);
    out_ival = egrad0 * (h.y + x) + egrad1 * h.z;
    out_igrad = igrad0 + (igrad1 - igrad0) * h.x;
}

// Four corners at once: the value from the end slopes, and the x- and y-gradients blended by h1.
void QuinticHermite(float x, vec4 igrad_x0, vec4 igrad_x1, vec4 igrad_y0, vec4 igrad_y1, vec4 egrad0, vec4 egrad1,
                    out vec4 out_ival, out vec4 out_igrad_x, out vec4 out_igrad_y) {
    vec3 h = quintic_hermite_basis(x);
    out_ival = egrad0 * (h.y + x) + egrad1 * h.z;
    out_igrad_x = igrad_x0 + (igrad_x1 - igrad_x0) * h.x;
    out_igrad_y = igrad_y0 + (igrad_y1 - igrad_y0) * h.x;
}
