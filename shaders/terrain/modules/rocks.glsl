// Procedural rock profiles over a rock's unit square, in four styles: Simple (twelve faceted faces
// joined by a smooth minimum), Complex (a dome cut by two Voronoi fractals), Flat (seven straight cuts)
// and Sphere (a hemisphere). Each rock's draws come from a copy of the caller's hash state; the first
// draw is the rock's unique value.
#pragma QVX name rocks
#pragma QVX import math
#pragma QVX import noise_hash
#pragma QVX import noise_combined

#define ROCK_SIMPLE 0
#define ROCK_COMPLEX 1
#define ROCK_FLAT 2
#define ROCK_SPHERE 3

// A cut of the Flat style: the rock's side turned by `angle` turns, scaled by f.
float rock_cut(vec2 x, float angle, float f) {
    vec2 y = rotate(x - 0.5, angle * PI2) * 1.2 + 0.5;
    return clamp(y.x * f, 0.0, 1.0);
}

// The height of a dome of radius 0.5 at x (sin(acos(2 r)), written as the square root).
float rock_dome(vec2 x) {
    float m = min(1.0, 2.0 * length(x - 0.5));
    return sqrt(max(0.0, 1.0 - m * m));
}

// (profile, unique value) of the rock of `style` at x, the state's draws (on a copy) shaping it and the
// variation range (low, high) bounding its variation value.
vec2 getRockHeight(vec2 x, uint state, vec2 variation, int style) {
    uint s = state;
    if (style == ROCK_SIMPLE) {
        float unique = Hash_Float01(s);
        float va = variation.x + (variation.y - variation.x) * Hash_Float01(s);
        float profile = 1.0;
        for (int i = 0; i < 12; i++) {
            float a1 = Hash_Float01(s);
            float a2 = Hash_Float01(s);
            float a3 = Hash_Float01(s);
            float a4 = Hash_Float01(s);
            vec2 y = rotate(x - 0.5, (float(i) / 12.0 + a3 * 0.15) * PI2) * 1.2 + 0.5;
            float face = pow(clamp(y.x, 0.0, 1.0), 0.5 + a4) * (1.0 + 5.0 * a1) - 0.25 * a2;
            profile = smin(face, profile, va * va);
        }
        return vec2(profile, unique);
    }
    if (style == ROCK_COMPLEX) {
        float unique = Hash_Float01(s);
        float a6 = Hash_Float01(s);
        float a7 = Hash_Float01(s);
        float va = variation.x + (variation.y - variation.x) * a6;
        // A state of 0 would give the seed 1/0: it counts as 1.
        uint seed_state = s == 0u ? 1u : s;
        NoiseData data = NoiseData(0.0, 0, (seed_state & 1u) == 1u ? 3 : 0, 0.0, 0.5, 1.0, 2.5, 1, 0, -1, -1,
                                   1.0 / float(seed_state));
        float k = 0.4 + (1.0 - 0.4) * va;
        float V1 = getAdvancedNoise(x * k + vec2(512.0 * a6, 512.0 * a7), data);
        float V2 = getAdvancedNoise(x * k * 2.15 + vec2(-234.0 + 512.0 * a6, -632.0 + 512.0 * a7), data);
        float profile = 1.2 * rock_dome(x) - max(0.0, (0.5 - V1) * 4.0) - max(0.0, (0.5 - V2) * 2.0);
        return vec2(profile, unique);
    }
    if (style == ROCK_FLAT) {
        float unique = Hash_Float01(s);
        float va = variation.x + (variation.y - variation.x) * Hash_Float01(s);
        float profile = 1.0;
        float d;
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, 0.025 + 0.13 * d, (0.5 + Hash_Float01(s)) * 1.25));
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, -0.025 - 0.13 * d, (0.5 + Hash_Float01(s)) * 1.25));
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, 0.45 - 0.13 * d, (0.5 + Hash_Float01(s)) * 1.25));
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, -0.45 + 0.13 * d, (0.5 + Hash_Float01(s)) * 1.25));
        profile = min(profile, rock_cut(x, 0.5, (0.5 + Hash_Float01(s)) * (0.75 + (0.0251 - 0.75) * va)));
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, -0.20 - 0.1 * d, (0.5 + Hash_Float01(s)) * 2.0));
        d = Hash_Float01(s); profile = min(profile, rock_cut(x, 0.20 + 0.1 * d, 0.5 + 2.0 * Hash_Float01(s)));
        return vec2(profile, unique);
    }
    if (style == ROCK_SPHERE) {
        float unique = Hash_Float01(s);
        return vec2(rock_dome(x), unique);
    }
    return vec2(0.0);
}
