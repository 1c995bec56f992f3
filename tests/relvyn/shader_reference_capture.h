#pragma once
// C++ versions of the capture technique's seven tone-mapping operators, per channel, in double
// precision, for comparing the GPU's captures with.
#include <algorithm>
#include <cmath>

namespace shader_reference::capture {

inline double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

inline double uncharted2_curve(double v) {
    const double A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
    return (v * (A * v + C * B) + D * E) / (v * (A * v + B) + D * F) - E / F;
}

// Operator k in the order SRGB, ACES, FILMIC, REINHARD, REINHARD2, UCHIMURA, UNCHARTED2.
inline double tone_map(int k, double x) {
    switch (k) {
    case 0: return x;
    case 1: return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    case 2: {
        const double e = std::max(0.0, x - 0.004);
        const double r = e * (6.2 * e + 0.5) / (e * (6.2 * e + 1.7) + 0.06);
        return std::pow(r, 2.2);
    }
    case 3: return x / (x + 1.0);
    case 4: return x * (1.0 + x / 16.0) / (1.0 + x);
    case 5: {
        const double P = 1.0, a = 1.0, m = 0.22, l = 0.4, c = 1.33, b = 0.0;
        const double l0 = (P - m) * l / a;
        const double S0 = m + l0, S1 = m + a * l0;
        const double C2 = a * P / (P - S1), CP = -C2 / P;
        const double w0 = 1.0 - smoothstep(0.0, m, x);
        const double w2 = x >= m + l0 ? 1.0 : 0.0;
        const double w1 = 1.0 - w0 - w2;
        return (m * std::pow(x / m, c) + b) * w0 + (m + a * (x - m)) * w1 + (P - (P - S1) * std::exp(CP * (x - S0))) * w2;
    }
    case 6: return uncharted2_curve(2.0 * x) / uncharted2_curve(11.2);
    default: return x;
    }
}

}  // namespace shader_reference::capture
