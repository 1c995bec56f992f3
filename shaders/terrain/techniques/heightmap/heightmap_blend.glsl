// The Blend Heightmap node: the foreground (after its offset, measured from its own minimum or middle
// when rebased) combined with the background by one of nine operators, weighted by the Weight mask
// through the "Input mask remap" curve and the intensity; the mask output marks where the result
// differs from the background (5 x the difference, or the soft weight), through the "Output mask remap"
// curve. The foreground's range comes from the single top texel of its min/max/average pyramid. On a
// planet the offsets and the soft radius are the "%" twins of the terrain's "meters" ones.
#pragma QVX name heightmap_blend
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_f32) u_input_background
#pragma QVX uniform sampler2D(r_unorm16) u_input_weight
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform bool u_rebase_foreground
#pragma QVX uniform float u_foreground_offset when USE_HEIGHTMAP
#pragma QVX uniform float u_background_offset when USE_HEIGHTMAP
#pragma QVX uniform float u_output_offset when USE_HEIGHTMAP
#pragma QVX uniform float u_soft_radius when USE_HEIGHTMAP
#pragma QVX uniform float u_foreground_offset_percent when USE_PLANET
#pragma QVX uniform float u_background_offset_percent when USE_PLANET
#pragma QVX uniform float u_output_offset_percent when USE_PLANET
#pragma QVX uniform float u_soft_radius_percent when USE_PLANET
#pragma QVX uniform int u_soft_type
#pragma QVX uniform float u_blend_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;

#ifdef USE_PLANET
    float fo = u_foreground_offset_percent, bo = u_background_offset_percent;
    float oo = u_output_offset_percent, radius = u_soft_radius_percent;
#else
    float fo = u_foreground_offset, bo = u_background_offset, oo = u_output_offset, radius = u_soft_radius;
#endif

    float a = textureLod(u_input_main, uv, 0.0).r + fo;
    float b = textureLod(u_input_background, uv, 0.0).r + bo;
    float alpha = get_curve_at(textureLod(u_input_weight, uv, 0.0).r, u_curve_ID_0, u_curves);
    float I = clamp(u_blend_intensity * alpha, 0.0, 1.0);
    float r = b;
    float k = 0.0;

    vec3 range = sample_bicubic_clamp(u_output_mipgen, uv, u_max_mip_level - 1).rgb + fo;
    float lo = range.y, hi = range.z;
    float base = u_rebase_foreground ? lo : 0.0;
    float middle = u_rebase_foreground ? (lo + hi) * 0.5 : 0.5;

    switch (u_blend_mode) {
        case 0: r = b + (a - base) * I; break;
        case 1: r = b - (a - base) * I; break;
        case 2: r = b + (a - middle) * I; break;
        case 3: r = b * mix(1.0, a, I); break;
        case 4: r = mix(b, min(b, a), I); break;
        case 5: r = mix(b, max(b, a), I); break;
        case 6: r = mix(b, a, I); break;
        case 7:
        case 8: {
            float d = b - a;
            float s;
            if (u_blend_mode == 7) {
                s = u_soft_type == 0 ? smoothstep_any(0.0, radius, d)
                  : u_soft_type == 1 ? smoothstep_any(-radius, 0.0, d)
                                     : smoothstep_any(-radius, radius, d);
            } else {
                s = 1.0 - (u_soft_type == 0 ? smoothstep_any(-radius, 0.0, d)
                         : u_soft_type == 1 ? smoothstep_any(0.0, radius, d)
                                            : smoothstep_any(-radius, radius, d));
            }
            r = mix(b, mix(b, a, s), I);
            k = s * I;
            break;
        }
        default: break;
    }

    k = max(k, clamp(abs(r - b), 0.0, 1.0) * alpha * 5.0);
    k = get_curve_at(k, u_curve_ID_1, u_curves);
    imageStore(u_output_mask, index, vec4(k, 0.0, 0.0, 1.0));
    imageStore(u_output_main, index, vec4(r + oo, 0.0, 0.0, 1.0));
}
