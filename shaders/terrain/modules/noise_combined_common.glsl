// The record that steers the octave combinations of the noise library.
#pragma QVX name noise_combined_common

struct NoiseData {
    float voronoi_ramp;         // polka-dot radius, spike period, smooth Voronoi width
    int voronoi_distance_type;  // Voronoi_Distance
    int voronoi_result;         // Voronoi_Result
    float blending_ramp;
    float roughness;
    float first_octave;
    float last_octave;  // the octave loop runs ceil(last_octave) times
    int noise_type_1;   // primary noise kind (10: smooth Voronoi)
    int noise_type_2;   // octave combination
    int curve_ID_0;     // octave-weight curve row, negative: none
    int curve_ID_1;     // per-octave ramp curve row, negative: none
    float seed;
};

// The fade of octave i by the fractional first and last octaves.
float noise_octave_fade(float i, NoiseData data) {
    return min(1.0, data.last_octave - i) * (1.0 - clamp(data.first_octave - i, 0.0, 1.0));
}

// Where octave i falls on the octave-weight curve.
float noise_octave_curve_position(float i, NoiseData data) {
    float range = 1.0 / max(0.0001, data.last_octave - data.first_octave);
    return (i + 0.5 - data.first_octave) * range;
}

// The falling smooth step s(1 - clamp(x, 0, 1)).
float noise_smoothstep_down(float x) {
    float t = 1.0 - clamp(x, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
