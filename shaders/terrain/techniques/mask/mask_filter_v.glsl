// Mask Filter, vertical pass: the horizontal pass's result (temp_mask_1) blurred, shrunk or expanded
// along y over the same n taps; written to the other buffer for the combination.
#pragma QVX name mask_filter_v
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_temp_mask_1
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
    vec3 f = textureBlurV(u_temp_mask_1, uv, u_terrain_inv_size.x, n);
    float v = u_mask_filter_type == 1 ? f.z : u_mask_filter_type == 2 ? f.y : f.x;
    imageStore(u_temp_mask_2, index, vec4(v, 0.0, 0.0, 1.0));
}
