// Colour helpers: luminance, debug cell colours, OKLab and HSV conversions, colour blend modes.
#pragma QVX name color

float luminance(vec3 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

vec3 get_cell_color(int i) {
    switch (i) {
        case 0: return vec3(1.0, 0.1, 0.1);
        case 1: return vec3(0.1, 1.0, 0.5);
        case 2: return vec3(1.0, 0.1, 0.5);
        case 3: return vec3(1.0, 0.5, 0.1);
        case 4: return vec3(0.5, 0.5, 0.5);
        case 5: return vec3(1.0, 1.0, 0.1);
        case 6: return vec3(0.1, 1.0, 0.0);
        case 7: return vec3(0.1, 1.0, 1.0);
        case 8: return vec3(0.1, 0.1, 1.0);
        case 9: return vec3(1.0, 0.1, 1.0);
        default: return vec3(0.0);
    }
}

float color_cbrt(float x) { return sign(x) * pow(abs(x), 1.0 / 3.0); }

vec3 linear_srgb_to_oklab(vec3 c) {
    float l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
    float m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
    float s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
    l = color_cbrt(l);
    m = color_cbrt(m);
    s = color_cbrt(s);
    return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

vec3 oklab_to_linear_srgb(vec3 c) {
    float l = c.x + 0.3963377774 * c.y + 0.2158037573 * c.z;
    float m = c.x - 0.1055613458 * c.y - 0.0638541728 * c.z;
    float s = c.x - 0.0894841775 * c.y - 1.2914855480 * c.z;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s);
}

vec3 oklab_mix(vec3 base, vec3 target, float w) {
    return oklab_to_linear_srgb(mix(linear_srgb_to_oklab(base), linear_srgb_to_oklab(target), w));
}
vec4 oklab_mix(vec4 base, vec4 target, float w) { return vec4(oklab_mix(base.rgb, target.rgb, w), mix(base.a, target.a, w)); }
vec3 oklab_mix(vec3 base, vec3 target, float w, vec3 ramps) {
    return oklab_to_linear_srgb(mix(linear_srgb_to_oklab(base), linear_srgb_to_oklab(target), pow(vec3(w), ramps)));
}
vec4 oklab_mix(vec4 base, vec4 target, float w, vec3 ramps) {
    return vec4(oklab_mix(base.rgb, target.rgb, w, ramps), mix(base.a, target.a, w));
}

vec3 rgb_to_hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv_to_rgb(vec3 c) {
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

// n / d, and for a zero divisor the sign of the quotient's limit: 1 when n is positive, 0 when it is 0
// (-1 when negative), so that no mode turns a zero divisor into an infinity or NaN.
float blend_divide(float n, float d) { return d != 0.0 ? n / d : sign(n); }

float blend_channel(float t, float b, int mode) {
    switch (mode) {
        case 0: return b;
        case 1: return min(t, b);
        case 2: return t * b;
        case 3: return 1.0 - blend_divide(1.0 - t, b);
        case 4: return t + b - 1.0;
        case 5: return max(t, b);
        case 6: return 1.0 - (1.0 - t) * (1.0 - b);
        case 7: return blend_divide(t, 1.0 - b);
        case 8: return t + b;
        case 9: return t > 0.5 ? 1.0 - (1.0 - 2.0 * (t - 0.5)) * (1.0 - b) : 2.0 * t * b;
        case 10: return b > 0.5 ? 1.0 - (1.0 - t) * (1.0 - (b - 0.5)) : t * (b + 0.5);
        case 11: return b > 0.5 ? 1.0 - (1.0 - t) * (1.0 - 2.0 * (b - 0.5)) : t * 2.0 * b;
        case 12: return b > 0.5 ? 1.0 - blend_divide(1.0 - t, 2.0 * (b - 0.5)) : blend_divide(t, 1.0 - 2.0 * b);
        case 13: return b > 0.5 ? t + 2.0 * (b - 0.5) : t + 2.0 * b - 1.0;
        case 14: return b > 0.5 ? max(t, 2.0 * (b - 0.5)) : min(t, 2.0 * b);
        case 15: return abs(t - b);
        case 16: return 0.5 - 2.0 * (t - 0.5) * (b - 0.5);
        case 17: return t - b;
        case 18: return blend_divide(t, b);
        default: return 0.0;
    }
}

// Blends the foreground over the background by a Color_Blend_Mode, then mixes by alpha, clamped.
vec3 blend_color(vec3 background, vec3 foreground, float alpha, int mode) {
    vec3 blended = vec3(blend_channel(background.r, foreground.r, mode), blend_channel(background.g, foreground.g, mode),
                        blend_channel(background.b, foreground.b, mode));
    return clamp(mix(background, blended, alpha), vec3(0.0), vec3(1.0));
}
