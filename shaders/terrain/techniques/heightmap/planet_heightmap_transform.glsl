// The Planet Transform node: a flat terrain heightmap (and its optional mask) projected onto a square
// patch of the planet centred at an azimuth and an elevation, turned about the patch centre, scaled,
// flipped and warped, and blended into the Base Heightmap by the Blend Heightmap operators. The
// terrain's heights are remapped by the "Final remap" curve relative to its own range (the single top
// texel of its min/max/average pyramid) and scaled by the patch size and the vertical scale; Add and
// Subtract measure them from 0, AddSub from the middle of that scaled range. The mask output is the
// blend weight by operator (no curve, no height-difference term). A scale of 0 places nothing.
#pragma QVX name planet_heightmap_transform
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_planet_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform float u_rotation
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_vertical_scale
#pragma QVX uniform float u_warp_intensity
#pragma QVX uniform bool u_flip_h
#pragma QVX uniform bool u_flip_v
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform int u_soft_type
#pragma QVX uniform float u_blend_intensity
#pragma QVX uniform float u_foreground_offset
#pragma QVX uniform float u_background_offset
#pragma QVX uniform float u_output_offset
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture
#pragma QVX import planet

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_planet_inv_size.xy;

    float b = textureLod(u_input_heightmap, uv, 0.0).r;
    vec3 D = textureLod(u_input_warp, uv, 0.0).rgb * u_warp_intensity;

    // The patch centre and its tangent frame.
    float ce = cos(u_elevation);
    vec3 c = vec3(sin(u_azimuth) * ce, cos(u_azimuth) * ce, sin(u_elevation));
    vec3 right = normalize(cross(c, vec3(0.0, 0.0, 1.0)));
    vec3 up = cross(c, right);

    vec3 p = texture_to_planet(uv, 1.0) + D;
    vec3 q = rotationMatrix(c, -u_rotation) * (p - c);

    vec3 range = sample_bicubic_clamp(u_output_mipgen, uv, u_max_mip_level - 1).rgb;
    float lo = range.y;
    float r = max(0.0001, range.z - range.y);

    float t = 0.0;
    float m = 0.0;
    // A patch of size 0 holds no texel.
    if (u_scale > 0.0) {
        vec2 l = vec2(dot(right, q), dot(up, q)) * 2.0 / u_scale;
        if (u_flip_h) l.x = -l.x;
        if (u_flip_v) l.y = -l.y;
        if (abs(l.x) < 1.0 && abs(l.y) < 1.0 && dot(p, c) > 0.0) {
            vec2 e = vec2(0.5) + 0.5 * l;
            t = get_curve_at((textureLod(u_input_main, e, 0.0).r - lo) / r, u_curve_ID_0, u_curves) * u_scale *
                u_vertical_scale;
            m = textureLod(u_input_mask, e, 0.0).r;
        }
    }

    t += u_foreground_offset;
    b += u_background_offset;
    float I = clamp(u_blend_intensity, 0.0, 1.0) * m;
    float result = b;
    float k = 0.0;
    // The terrain's heights are already normalised and scaled: Add and Subtract measure them from 0,
    // AddSub from the middle of the scaled range.
    float middle = 0.5 * u_scale * u_vertical_scale;
    float radius = u_soft_radius;

    switch (u_blend_mode) {
        case 0: result = b + t * I; k = I; break;
        case 1: result = b - t * I; k = I; break;
        case 2: result = b + (t - middle) * I; k = I; break;
        case 3: result = b * mix(1.0, t, I); k = I; break;
        case 4: result = mix(b, min(b, t), I); k = b > t ? I : 0.0; break;
        case 5: result = mix(b, max(b, t), I); k = b < t ? I : 0.0; break;
        case 6: result = mix(b, t, I); k = I; break;
        case 7:
        case 8: {
            float d = b - t;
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
            result = mix(b, mix(b, t, s), I);
            k = s * I;
            break;
        }
        default: break;
    }

    imageStore(u_output_mask, index, vec4(k, 0.0, 0.0, 1.0));
    imageStore(u_output_main, index, vec4(result + u_output_offset, 0.0, 0.0, 1.0));
}
