// The Base node: the overall shape of a terrain over level 0 of the heightmap. One form per shape
// generator (low-frequency noise, cliff, crevasse, island, mountain ridge, parallel undulations), the
// shape remapped by the node's curve and scaled, then an optional fine noise relief, a fade towards the
// terrain's edges and the height offset.
#pragma QVX name heightmap_base
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_BASE
#pragma QVX specialize FOR_MAIN USE_CLIFF
#pragma QVX specialize FOR_MAIN USE_CREVASSE
#pragma QVX specialize FOR_MAIN USE_ISLAND
#pragma QVX specialize FOR_MAIN USE_MOUNTAIN_RIDGE
#pragma QVX specialize FOR_MAIN USE_UNDULATIONS
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_offset
#pragma QVX uniform float u_fade_to_edge_distance
#pragma QVX uniform float u_ground_relief_amplitude
#pragma QVX uniform float u_ground_relief_scale
#pragma QVX uniform float u_ground_relief_details
#pragma QVX uniform float u_ground_relief_roughness
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_smoothness
#pragma QVX uniform float u_details when USE_BASE || USE_CLIFF || USE_CREVASSE || USE_MOUNTAIN_RIDGE
#pragma QVX uniform float u_chaos when USE_CLIFF || USE_CREVASSE || USE_UNDULATIONS
#pragma QVX uniform float u_chaos_scale when USE_CLIFF || USE_CREVASSE || USE_UNDULATIONS
#pragma QVX uniform float u_chaos_seed when USE_CLIFF || USE_CREVASSE
#pragma QVX uniform float u_width when USE_CLIFF || USE_CREVASSE || USE_UNDULATIONS
#pragma QVX uniform float u_tangent_chaos_scale when USE_UNDULATIONS
#pragma QVX uniform float u_steepness when USE_UNDULATIONS
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_function
#pragma QVX import noise_combined

// A noise record of fBm over Perlin octaves without curves; callers set what differs.
NoiseData base_noise_data(float roughness, float last_octave) {
    NoiseData data;
    data.voronoi_ramp = u_smoothness;
    data.voronoi_distance_type = 1;
    data.voronoi_result = 0;
    data.blending_ramp = 0.0;
    data.roughness = roughness;
    data.first_octave = 1.0;
    data.last_octave = last_octave;
    data.noise_type_1 = 0;
    data.noise_type_2 = 0;
    data.curve_ID_0 = -1;
    data.curve_ID_1 = -1;
    data.seed = u_seed;
    return data;
}

#if defined(USE_CLIFF) || defined(USE_CREVASSE)
// Sideways displacement of the cliff or crevasse line: two octaves of lattice noise.
float chaos_offset(vec2 pos) {
    return (PerlinNoise2D_bis(pos * u_chaos_scale + vec2(100.0, -50.0) * u_chaos_seed) - 0.5) * u_chaos +
           (PerlinNoise2D_bis(pos * u_chaos_scale * 2.5 + vec2(10.0, 25.0) * u_chaos_seed) - 0.5) * u_chaos * u_details * 0.5;
}
#endif

float shape(vec2 pos) {
    float h = 0.0;
#if defined(USE_BASE)
    NoiseData data = base_noise_data(0.5, 2.5 + 2.0 * u_details);
    data.voronoi_distance_type = 0;
    data.voronoi_ramp = 0.0;
    h = getAdvancedNoise(pos, data);
    h = (h - 0.5) * 3.0 + 0.5;
#elif defined(USE_CLIFF)
    h = clamp(((1.0 - pos.x) + chaos_offset(pos) - 0.5) / u_width + 0.5, 0.0, 1.0);
#elif defined(USE_CREVASSE)
    h = clamp(abs((pos.x - 0.5 + chaos_offset(pos)) / u_width) * 2.0, 0.0, 1.0);
#elif defined(USE_ISLAND)
    h = clamp((0.5 - length(pos - vec2(0.5))) * 2.0, 0.0, 1.0);
#elif defined(USE_MOUNTAIN_RIDGE)
    pos += vec2(100.0, -50.0) * u_seed;
    NoiseData data = base_noise_data(0.5, 2.0 + 2.0 * u_details);
    data.noise_type_1 = 10;
    h = 3.0 * getAdvancedNoise(pos, data) - 1.0;
#elif defined(USE_UNDULATIONS)
    // Parallel ridges across x, each rising gently on one side and falling six times faster on the
    // other, bent and raised by noise along y; neighbours merge through the smooth maximum.
    vec2 q = 10.0 * pos / u_width;
    vec2 iq = floor(q), fq = fract(q);
    float k = 1.0 / (1.0 + u_chaos_scale);
    float slope = u_steepness * 0.05 * u_width;
    for (int d = -10; d <= 10; d++) {
        float a = iq.x + float(d);
        float o = (Hermite2DSeed(vec2(q.y * u_width * k, a * u_tangent_chaos_scale * 10.0 * u_width * k), u_seed) - 0.5) *
                  0.5 * u_chaos / u_width;
        float ho = Hermite2DSeed(vec2(q.y * u_width * k, 100.0 + a * 2.5 * u_width * k), u_seed);
        float r = (fq.x - float(d) - 0.5 + o) / 5.0;
        float ridge = smin(0.25 + r * 0.25 * slope, 0.25 - r * 1.5 * slope, u_smoothness * u_width) + 0.05 * ho;
        h = smax(h, ridge, 0.25 * u_smoothness * u_width);
    }
#endif
    return h;
}

float edge_fade(float x) { return smoothstep(-0.0001, 0.5 * u_fade_to_edge_distance, x); }

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    vec2 w = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude;
    vec2 t = vec2(index) * u_terrain_inv_size.xy;
    vec2 pos = u_position / u_scale + (rotate(t - 0.5 + w - u_rotation_pivot, u_rotation) + u_rotation_pivot) / u_scale + 0.5;

    float h = get_curve_at(shape(pos), u_curve_ID_0, u_curves) * u_amplitude * u_scale;

    // The relief follows the texel centre and the warp only, not the shape's placement.
    if (u_ground_relief_amplitude > 0.0) {
        NoiseData data = base_noise_data(u_ground_relief_roughness, 1.0 + u_ground_relief_details);
        h += u_ground_relief_amplitude * (getAdvancedNoise((uv + w) / u_ground_relief_scale, data) - 0.5);
    }

    h *= edge_fade(uv.x) * edge_fade(1.0 - uv.x) * edge_fade(uv.y) * edge_fade(1.0 - uv.y);
    h += u_offset;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}
