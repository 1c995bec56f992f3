// Combination of two masks by a Mask_Blending operator, and the masks of the Shape_masking_type shapes.
#pragma QVX name mask
#pragma QVX import math

float combine_masks(int op, float smoothness, float intensity, float m1, float m2) {
    float r = m2;
    switch (op) {
        case 1: r = m1 * m2; break;
        case 2: r = min(m1, m2); break;
        case 3: r = clamp(smin(m1, m2, smoothness), 0.0, 1.0); break;
        case 4: r = max(m1, m2); break;
        case 5: r = clamp(smax(m1, m2, smoothness), 0.0, 1.0); break;
        case 6: r = clamp(m1 + m2, 0.0, 1.0); break;
        case 7: r = clamp(m1 - m2, 0.0, 1.0); break;
        default: break;
    }
    return mix(m1, r, intensity);
}

// Horizontal and Vertical divide after the clamp, so they exceed 1 for an amplitude below 1.
float getMask(vec2 uv, int shape, float amplitude) {
    vec2 d = abs(uv - 0.5);
    switch (shape) {
        case 1: return clamp((1.0 - 2.0 * max(d.x, d.y)) / amplitude, 0.0, 1.0);
        case 2: return clamp((1.0 - min(1.0, 2.0 * length(uv - 0.5))) / amplitude, 0.0, 1.0);
        case 3: return clamp(1.0 - 2.0 * d.x, 0.0, 1.0) / amplitude;
        case 4: return clamp(1.0 - 2.0 * d.y, 0.0, 1.0) / amplitude;
        default: return 1.0;
    }
}

// How a control follows the mask: a positive strength k scales it by the mask, a negative one by the
// mask's complement, |k| being how far.
float modulation_factor(float k, float m) { return mix(1.0, k > 0.0 ? m : 1.0 - m, abs(k)); }
