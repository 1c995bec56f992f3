// The viewport's water texture: a wave surface of five octaves of smoothed cell noise whose cells
// repeat every 512 texels, stored as the unit normal (xyz) and the wave height sum over 1.8 (w). It
// depends on nothing else, so every run writes the same texture.
#pragma QVX name compute_water_normal
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec2 u_water_size
#pragma QVX uniform vec2 u_water_inv_size
#pragma QVX uniform image2D(rgba_f16:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

vec3 iqhash3(vec2 k) {
    vec3 q = vec3(dot(k, vec2(127.1, 311.7)), dot(k, vec2(269.5, 183.3)), dot(k, vec2(419.2, 371.9)));
    return fract(sin(q) * 43758.5453);
}

// Smoothed cell noise with jitter 1 and smoothness 1, its cell index taken modulo the period (cells).
float voronoise(vec2 x, float period) {
    vec2 c = floor(x);
    vec2 f = fract(x);
    float sum = 0.0, weights = 0.0;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 g = vec2(i, j);
            vec2 k = mod(c + g, period);
            vec3 o = iqhash3(k);
            vec2 d = g - f + o.xy;
            float w = 1.0 - smoothstep(0.0, 1.414, length(d));
            sum += o.z * w;
            weights += w;
        }
    }
    return sum / weights;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(vec2(p), u_water_size))) return;
    vec2 q = vec2(p) + vec2(1024.0);
    vec3 total = vec3(0.0);
    float scale = 16.0, weight = 1.0;
    for (int octave = 0; octave < 5; octave++) {
        float period = u_water_size.x / scale;
        float n[3][3];
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) n[i + 1][j + 1] = voronoise((q + vec2(i, j)) / scale, period);
        float dX = ((n[2][1] * 0.5 + n[2][0] * 0.25 + n[2][2] * 0.25) - (n[0][1] * 0.5 + n[0][0] * 0.25 + n[0][2] * 0.25)) * 64.0;
        float dY = ((n[1][2] * 0.5 + n[0][2] * 0.25 + n[2][2] * 0.25) - (n[1][0] * 0.5 + n[0][0] * 0.25 + n[2][0] * 0.25)) * 64.0;
        total += vec3(dX, dY, n[1][1]) * weight;
        scale *= 0.5;
        weight *= 0.5;
    }
    float height = total.z / 1.8;
    imageStore(u_output_main, p, vec4(normalize(vec3(-total.x, -total.y, 2.0)), height));
}
