// Mask Filter, horizontal pass: the mask blurred, shrunk or expanded along x over n taps, n/2 texels
// being the radius (at most the terrain size) times the Radius Mask; written to the other buffer of
// temp_mask for the vertical pass.
#pragma QVX name mask_filter_h
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_input_radius
#pragma QVX uniform image2D(r_unorm16:w) u_temp_mask_2
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_mask_filter_type
#pragma QVX uniform float u_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import texture

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_mask_2)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float k = textureLod(u_input_radius, uv, 0.0).r + 0.001;
    int n = max(2, int(min(u_radius, 1.0) * u_terrain_size.x * k * 2.0));
    vec3 f = textureBlurH(u_input_mask, uv, u_terrain_inv_size.x, n);
    // Blur (and the blur that Sharpen works from), expand, shrink.
    float v = u_mask_filter_type == 1 ? f.z : u_mask_filter_type == 2 ? f.y : f.x;
    imageStore(u_temp_mask_2, index, vec4(v, 0.0, 0.0, 1.0));
}
