// The Blur node: a Gaussian average of the heights along a spiral of samples around each texel, read
// bicubically from two coarse levels of the input and mixed by the fraction of log2 of the radius; a
// sample whose height differs from the texel's by more than the delta range carries no weight, so
// cliffs stay sharp. Then the intensity, the offset and the before/after blending; the blend weight
// goes through the "Mask remap" curve into the mask output. Radius, intensity and offset follow the
// Mask by their modulations.
#pragma QVX name heightmap_blur
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform vec2 u_delta_range
#pragma QVX uniform float u_radius
#pragma QVX uniform float u_radius_modulation
#pragma QVX uniform float u_intensity
#pragma QVX uniform float u_intensity_modulation
#pragma QVX uniform float u_offset
#pragma QVX uniform float u_offset_modulation
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_0
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture
#pragma QVX import processing

// A modulation k of a mask value m: 1 at 0, the mask at +1, the inverted mask at -1.
float blur_modulation(float k, float m) { return mix(1.0, k >= 0.0 ? m : 1.0 - m, abs(k)); }

// Catmull-Rom read of `level`, its size taken from level 0: the level differs between the invocations
// of a dispatch when the radius follows the mask, and then textureSize(tex, level) is not to be trusted.
float blur_bicubic(vec2 uv, int level) {
    ivec2 size = max(textureSize(u_input_heightmap, 0) >> level, ivec2(1));
    vec2 p = uv * vec2(size) - 0.5;
    vec2 start = floor(p);
    vec2 t = p - start;
    vec4 wx = texture_catmull_rom_weights(t.x);
    vec4 wy = texture_catmull_rom_weights(t.y);
    ivec2 base = ivec2(start) - 1;
    float result = 0.0;
    for (int j = 0; j < 4; j++) {
        float row = 0.0;
        for (int i = 0; i < 4; i++) row += wx[i] * texelFetch(u_input_heightmap, clamp(base + ivec2(i, j), ivec2(0), size - 1), level).r;
        result += wy[j] * row;
    }
    return result;
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float T = u_terrain_size.x;

    float m = textureLod(u_input_modulation, uv, 0.0).r;
    float h0 = textureLod(u_input_heightmap, uv, 0.0).r;

    float rho = max(1.0, u_radius * T * blur_modulation(u_radius_modulation, m));
    float n = min(max(8.0, rho), 64.0);
    float epsilon = (rho / T) / n;
    float sigma = 0.25 * rho / T;

    // Both levels at least 1 and at most the input's last.
    float lambda = log2(rho);
    float whole = floor(lambda);
    float f = lambda - whole;
    int last = textureQueryLevels(u_input_heightmap) - 1;
    int a = min(max(1, int(whole) - 2), last);
    int b = min(max(1, int(whole) - 1), last);

    float cut = max(u_delta_range.x + 0.01, u_delta_range.y);
    float gauss = 1.0 / (2.0 * 6.28 * sigma * sigma);
    float sum = 0.0, total = 0.0;
    for (int c = 0; float(c) < n; c++) {
        float delta = float(c) * epsilon;
        float theta = float(c + 1) * PI / 2.3;
        vec2 p = uv + vec2(cos(theta) * delta, sin(theta) * delta);
        float s = mix(blur_bicubic(p, a), blur_bicubic(p, b), f);
        float w = exp(-delta * delta / (2.0 * sigma * sigma)) * gauss * smoothstep_any(cut, u_delta_range.x, abs(h0 - s));
        sum += s * w;
        total += w;
    }
    // Where no sample carries weight the average is undefined: the texel keeps its height.
    float h = total > 0.0 ? sum / total : h0;

    h = mix(h0, h, u_intensity * blur_modulation(u_intensity_modulation, m));
    h += u_offset * blur_modulation(u_offset_modulation, m);
    float weight = 1.0;
    h = self_blend(u_blending_mode, h0, h, u_blending, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(get_curve_at(weight, u_curve_ID_0, u_curves), 0.0, 0.0, 1.0));
}
