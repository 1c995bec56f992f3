// The Heightmap To Warp node: a warp along the downhill direction of the Heightmap input, its normals
// averaged over a band of mip levels around the reference size, scaled by the amplitude and the
// Modulation mask and turned by the rotation.
#pragma QVX name warp_from_heightmap
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform image2D(rg_f32:w) u_output_warp
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform float u_amplitude_meters
#pragma QVX uniform float u_amplitude_modulation
#pragma QVX uniform float u_rotation
#pragma QVX uniform int u_reference_coarse_size
#pragma QVX uniform float u_reference_fine_adjust
#pragma QVX uniform float u_reference_width
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import heightmap

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_warp)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;

    // Normals of the levels around the band centre, weighted by a smooth falloff over the band's width.
    float centre = max(0.0, float(u_reference_coarse_size) - u_reference_fine_adjust);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int level = u_max_mip_level - 1; level >= 0; level--) {
        float k = clamp(1.0 - abs(centre - float(level)) / u_reference_width, 0.0, 1.0);
        float weight = k * k * (3.0 - 2.0 * k);
        if (weight <= 0.0) continue;
        sum += weight * compute_normal_uv_mip(u_input_heightmap, uv, level);
        total += weight;
    }

    // A band beyond the coarsest level weights no level: no direction, no warp.
    vec2 d = vec2(0.0);
    if (total > 0.0) {
        vec3 n = normalize(sum);
        d = rotate(n.xy * u_amplitude_meters * u_amplitude_modulation * m, u_rotation);
    }
    imageStore(u_output_warp, index, vec4(d, 0.0, 1.0));
}
