// The Planet Warp Noise node: a warp field of the planet from three channels of 3D fractal noise at
// the unit-sphere point of each texel (turned about x, y and z, moved and warped in space). Two
// channels give the angles of the displacement in the xy and xz planes, the third its length, in
// planet radii. Its own Warp input counts 15 times.
#pragma QVX name planet_warp_noise
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT0
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT1
#pragma QVX specialize FOR_MAIN HAS_NOISE_TYPE_1_BIT2
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_modulation
#pragma QVX uniform image2D(rgba_f32:w) u_output_warp
#pragma QVX uniform vec3 u_planet_size
#pragma QVX uniform vec3 u_planet_inv_size
#pragma QVX uniform vec3 u_position
#pragma QVX uniform vec3 u_rotation
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude
#pragma QVX uniform float u_amplitude_modulation
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_octaves
#pragma QVX uniform int u_noise_type_1
#pragma QVX uniform int u_voronoi_distance_type
#pragma QVX uniform int u_voronoi_result
#pragma QVX uniform float u_voronoi_ramp
#pragma QVX uniform float u_roughness
#pragma QVX uniform float u_roughness_modulation
#pragma QVX uniform float u_warp_rotation
#pragma QVX uniform float u_warp_rotation_modulation
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import noise_combined_3D
#pragma QVX import planet
#pragma QVX import mask
#pragma QVX import noise_kinds



void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_warp)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_planet_inv_size.xy;
    float m = textureLod(u_input_modulation, uv, 0.0).r;
    vec3 w = textureLod(u_input_warp, uv, 0.0).xyz * u_warp_amplitude * 15.0;
    vec3 p = rotate_xyz(texture_to_planet(uv, 1.0), u_rotation) + u_position + w;

    NoiseData data;
    data.voronoi_ramp = u_voronoi_ramp;
    data.voronoi_distance_type = u_voronoi_distance_type;
    data.voronoi_result = u_voronoi_result;
    data.blending_ramp = 0.0;
    data.roughness = u_roughness;
    data.first_octave = u_octaves.x;
    data.last_octave = u_octaves.y;
    data.noise_type_1 = NOISE_TYPE_1;
    data.noise_type_2 = -1;
    data.curve_ID_0 = -1;
    data.curve_ID_1 = -1;
    data.seed = u_seed;

    // The roughness follows the mask linearly here, without a lower bound.
    float r = u_roughness * (1.0 + u_roughness_modulation * m);
    mat2 R = getFastRotateMatrix(1.13);
    vec3 q = p / u_scale;
    vec3 s = vec3(0.001);
    float weight = r, total = 0.001;
    int octaves = int(ceil(u_octaves.y));
    for (int o = 0; o < octaves; o++) {
        float ow = noise_octave_fade(float(o), data);
        s += weight * ow * vec3(getBaseNoise3D(q + vec3(210.0, -85.0, -88.0), data),
                                getBaseNoise3D(q + vec3(123.0, -45.0, 97.0), data),
                                getBaseNoise3D(q + vec3(-33.0, 57.0, -27.0), data));
        total += weight * ow;
        q.xy = q.xy * R;
        q.yz = q.yz * R;
        q *= 2.02;
        weight *= r;
    }
    vec3 b = clamp(s / total, 0.0, 1.0);

    float turn = u_warp_rotation + u_warp_rotation_modulation * m;
    float a1 = b.x * 2.0 * PI2 + turn;
    float a2 = b.y * 2.0 * PI2 + turn;
    float A = b.z * u_amplitude * modulation_factor(u_amplitude_modulation, m) * 0.25;
    // (A, 0, 0) turned by a1 in the xy plane, then by a2 in the xz plane.
    vec3 d = A * vec3(cos(a1) * cos(a2), sin(a1), cos(a1) * sin(a2));
    imageStore(u_output_warp, index, vec4(d, 0.0));
}
