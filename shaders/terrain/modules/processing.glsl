// Image processing shared by the node techniques: bilateral denoising and the blending of a node's
// result with its input.
#pragma QVX name processing
#pragma QVX import math

// Smooth step for either order of the edges: t = clamp((x - e0)/(e1 - e0), 0, 1), t^2 (3 - 2t).
float processing_smoothstep(float e0, float e1, float x) {
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Bilateral filter over a disc of radius round(kSigma * sigma) texels.
float image_denoise_monochrome(sampler2D tex, vec2 uv, float sigma, float kSigma, float threshold) {
    float radius = floor(kSigma * sigma + 0.5);
    vec2 inv_size = 1.0 / vec2(textureSize(tex, 0));
    float centre = textureLod(tex, uv, 0.0).r;
    float inv_sigma = 0.5 / (sigma * sigma);
    float inv_threshold = 0.5 / (threshold * threshold);
    float sum = 0.0, total = 0.0;
    for (float x = -radius; x <= radius; x += 1.0) {
        float q = sqrt(radius * radius - x * x);
        for (float y = -q; y <= q; y += 1.0) {
            vec2 d = vec2(x, y);
            float w = exp(-dot(d, d) * inv_sigma) * INV_PI * inv_sigma;
            float s = textureLod(tex, uv + d * inv_size, 0.0).r;
            float r = exp(-(s - centre) * (s - centre) * inv_threshold) * 0.39894228040143267793994605993439 / threshold;
            sum += w * r * s;
            total += w * r;
        }
    }
    return sum / total;
}

vec3 image_denoise_rgb(sampler2D tex, vec2 uv, float sigma, float kSigma, float threshold) {
    float radius = floor(kSigma * sigma + 0.5);
    vec2 inv_size = 1.0 / vec2(textureSize(tex, 0));
    vec3 centre = textureLod(tex, uv, 0.0).rgb;
    float inv_sigma = 0.5 / (sigma * sigma);
    float inv_threshold = 0.5 / (threshold * threshold);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (float x = -radius; x <= radius; x += 1.0) {
        float q = sqrt(radius * radius - x * x);
        for (float y = -q; y <= q; y += 1.0) {
            vec2 d = vec2(x, y);
            float w = exp(-dot(d, d) * inv_sigma) * INV_PI * inv_sigma;
            vec3 s = textureLod(tex, uv + d * inv_size, 0.0).rgb;
            vec3 e = s - centre;
            float r = exp(-dot(e, e) * inv_threshold) * 0.39894228040143267793994605993439 / threshold;
            sum += w * r * s;
            total += w * r;
        }
    }
    return sum / total;
}

// Mixes a node's result (new_value) with its input (old_value) by a Self_Blend_mode; `weight` receives
// the share of the result actually applied (unset for an unknown mode, which returns new_value).
float self_blend(int mode, float old_value, float new_value, float blending, float soft_radius, inout float weight) {
    switch (mode) {
        case 0:
            weight = blending;
            return mix(old_value, new_value, blending);
        case 1:
            weight = new_value < old_value ? blending : 0.0;
            return mix(old_value, min(new_value, old_value), blending);
        case 2:
            weight = new_value > old_value ? blending : 0.0;
            return mix(old_value, max(new_value, old_value), blending);
        case 3: {
            float r = clamp(blending + 1.0 - exp(soft_radius / (abs(old_value - new_value) + 0.001)), 0.0, 1.0);
            weight = r;
            return mix(old_value, new_value, r);
        }
        case 4: {
            float r = processing_smoothstep(-soft_radius, 0.0, old_value - new_value);
            weight = r * blending;
            return mix(old_value, mix(old_value, new_value, r), blending);
        }
        case 5: {
            float r = 1.0 - processing_smoothstep(0.0, soft_radius, old_value - new_value);
            weight = r * blending;
            return mix(old_value, mix(old_value, new_value, r), blending);
        }
        default: return new_value;
    }
}

// As self_blend, with the soft minimum and maximum taken on the other side of zero.
float self_blend_inner(int mode, float old_value, float new_value, float blending, float soft_radius,
                       inout float weight) {
    if (mode == 4) {
        float r = processing_smoothstep(0.0, soft_radius, old_value - new_value);
        weight = r * blending;
        return mix(old_value, mix(old_value, new_value, r), blending);
    }
    if (mode == 5) {
        float r = 1.0 - processing_smoothstep(-soft_radius, 0.0, old_value - new_value);
        weight = r * blending;
        return mix(old_value, mix(old_value, new_value, r), blending);
    }
    return self_blend(mode, old_value, new_value, blending, soft_radius, weight);
}
