// Mask Filter, combination: the separable filter's result (temp_mask_1), blurred once more over
// post_blur_radius x post_blur_radius taps when that is above 1, mixed with the mask by the intensity
// times the Intensity Mask; Sharpen moves the mask away from its blur instead.
#pragma QVX name mask_filter
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_input_intensity
#pragma QVX uniform sampler2D(r_unorm16) u_temp_mask_1
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_mask_filter_type
#pragma QVX uniform float u_intensity
#pragma QVX uniform int u_post_blur_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import texture

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float o = textureLod(u_input_mask, uv, 0.0).r;
    float f = texelFetch(u_temp_mask_1, index, 0).r;
    if (u_post_blur_radius > 1) f = textureBlur(u_temp_mask_1, uv, u_terrain_inv_size.xy, u_post_blur_radius).r;
    float j = textureLod(u_input_intensity, uv, 0.0).r + 0.001;
    float t = u_intensity * j;
    if (u_mask_filter_type == 3) t = -t;
    imageStore(u_output_mask, index, vec4(clamp(mix(o, f, t), 0.0, 1.0), 0.0, 0.0, 1.0));
}
