// Evaluation of key curves: one segment by its tangent mode (with the Bezier solver), and a whole
// list at a position with its loop mode.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "curve/curve.h"

namespace curve {

namespace {

struct Point {
    f64 x;  // position
    f64 y;  // value
};

// A curve parameter counts as found when it lies in [0, 1], allowing for rounding at both ends.
bool accepted(f64 u) { return u >= -1e-6 && u <= 1.000001; }

// The first accepted root u of c3 u³ + c2 u² + c1 u + d = 0, trying the candidates of the cubic,
// quadratic, linear or constant case in a fixed order; none when no candidate is accepted.
bool solve_curve_parameter(f64 c1, f64 c2, f64 c3, f64 d, f64* u) {
    f64 candidates[3];
    int count = 0;
    if (std::fabs(c3) >= 1e-6) {
        // Cardano on the depressed cubic; u = s - o.
        const f64 o = c2 / (3 * c3);
        const f64 p = c1 / (3 * c3) - o * o;
        const f64 q = (2 * o * o * o - o * c1 / c3 + d / c3) / 2;
        const f64 D = q * q + p * p * p;
        if (std::fabs(D) <= 1e-6) {
            const f64 w = std::cbrt(-q);
            candidates[count++] = 2 * w - o;
            candidates[count++] = -w - o;
        } else if (D > 0) {
            const f64 sd = std::sqrt(D);
            candidates[count++] = std::cbrt(sd - q) + std::cbrt(-sd - q) - o;
        } else {
            // Three real roots. D < 0 means q² < -p³ exactly, but the quotient may still round a
            // hair past 1, where the arc cosine is not a number.
            const f64 m = std::sqrt(-p);
            const f64 ratio = std::clamp(-q / std::sqrt(-p * p * p), -1.0, 1.0);
            const f64 phi = std::acos(ratio);
            const f64 cs = std::cos(phi / 3);
            const f64 sn = std::sqrt(std::max(3 - 3 * cs * cs, 0.0));
            candidates[count++] = 2 * m * cs - o;
            candidates[count++] = -m * (cs + sn) - o;
            candidates[count++] = -m * (cs - sn) - o;
        }
    } else if (std::fabs(c2) >= 1e-6) {
        const f64 delta = c1 * c1 - 4 * c2 * d;
        if (std::fabs(delta) <= 1e-6) candidates[count++] = -c1 / (2 * c2);
        if (delta > 0) {
            const f64 sd = std::sqrt(delta);
            candidates[count++] = (-c1 - sd) / (2 * c2);
            candidates[count++] = (sd - c1) / (2 * c2);
        }
    } else if (std::fabs(c1) >= 1e-6) {
        candidates[count++] = -d / c1;
    } else if (std::fabs(d) <= 1e-6) {
        candidates[count++] = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (accepted(candidates[i])) {
            *u = candidates[i];
            return true;
        }
    }
    return false;
}

// The Bezier segment from k to n through k's right and n's left handle, at the position
// X = (1 - t) k.position + t n.position.
f64 bezier_value(const Key* k, const Key* n, f64 t) {
    const f64 span = std::fabs(n->position - k->position);
    if (span < 0.001) return k->value;
    const f64 X = (1 - t) * k->position + t * n->position;
    if (X - k->position < 0.001) return k->value;
    if (n->position - X < 0.001) return n->value;

    const Point p0{k->position, k->value};
    Point p1{p0.x + k->tangents[1].delta_time, p0.y + k->tangents[1].delta_value};
    const Point p3{n->position, n->value};
    Point p2{p3.x + n->tangents[0].delta_time, p3.y + n->tangents[0].delta_value};

    // Flat enough to be the straight line between the keys.
    const f64 r = 1 / span;
    if (std::fabs(k->value - n->value) * r < 0.001 && std::fabs(p1.y - p2.y) * r < 0.001 &&
        std::fabs(p2.y - n->value) * r < 0.001)
        return (1 - t) * k->value + t * n->value;

    // A handle never reaches past the other key: a longer one is shortened along its direction.
    const f64 hl = std::fabs(p0.x - p1.x);
    const f64 hr = std::fabs(p3.x - p2.x);
    if (hl + hr != 0) {
        const f64 S = p3.x - p0.x;
        if (hl > S) p1 = Point{p0.x - (S / hl) * (p0.x - p1.x), p0.y - (S / hl) * (p0.y - p1.y)};
        if (hr > S) p2 = Point{p3.x - (S / hr) * (p3.x - p2.x), p3.y - (S / hr) * (p3.y - p2.y)};
    }

    const f64 c1 = 3 * (p1.x - p0.x);
    const f64 c2 = 3 * (p0.x - 2 * p1.x + p2.x);
    const f64 c3 = 3 * (p1.x - p2.x) + p3.x - p0.x;
    f64 u = 0;
    if (!solve_curve_parameter(c1, c2, c3, p0.x - X, &u)) return 0;
    return p0.y + 3 * (p1.y - p0.y) * u + 3 * (p0.y - 2 * p1.y + p2.y) * u * u +
           (3 * (p1.y - p2.y) + p3.y - p0.y) * u * u * u;
}

}  // namespace

f64 get_interpolated_key_value(std::span<Key* const> keys, i64 index, f64 t) {
    const i64 last = static_cast<i64>(keys.size()) - 1;
    if (index < 0 || index >= last) {
        runtime_assertion(fmt::format("Expected key idx ({}) to be < len(keys)-1 ({})", index, last));
        return 0;
    }
    const auto i = static_cast<usize>(index);
    const Key* k = keys[i];
    const Key* n = keys[i + 1];
    switch (k->tangents[1].mode) {
    case Tangent_Mode::Constant: return k->value;
    case Tangent_Mode::Linear: return (1 - t) * k->value + t * n->value;
    case Tangent_Mode::Smooth: {
        // A cubic through the values of the keys around the segment; positions and handles play no part.
        const f64 p0 = i > 0 ? keys[i - 1]->value : k->value;
        const f64 p1 = k->value;
        const f64 p2 = n->value;
        const f64 p3 = i + 2 < keys.size() ? keys[i + 2]->value : n->value;
        const f64 a = p3 - p2 - p0 + p1;
        return p1 + (p2 - p0) * t + (p0 - p1 - a) * t * t + a * t * t * t;
    }
    case Tangent_Mode::Bezier: return bezier_value(k, n, t);
    }
    return k->value;
}

f64 get_lane_value_at_time(std::span<Key* const> keys, Key_Loop_Mode loop_mode, f64 position, f64 tolerance) {
    if (keys.empty()) return 0;
    const Key* first = keys.front();
    const Key* last = keys.back();
    if (keys.size() == 1 || position < first->position) return first->value;

    const f64 span = last->position - first->position;
    switch (loop_mode) {
    case Key_Loop_Mode::Loop: position = first->position + std::fmod(position - first->position, span); break;
    case Key_Loop_Mode::Ping_Pong: {
        const f64 m = std::fmod(position - first->position, 2 * span);
        position = first->position + (m <= span ? m : 2 * span - m);
        break;
    }
    case Key_Loop_Mode::None:
        if (position > last->position) return last->value;
        break;
    }

    for (usize i = 1; i < keys.size(); ++i) {
        const Key* k = keys[i];
        if (!(k->position >= position)) continue;
        if (position + tolerance >= k->position) return k->value;
        const Key* before = keys[i - 1];
        return get_interpolated_key_value(keys, static_cast<i64>(i - 1),
                                          (position - before->position) / (k->position - before->position));
    }
    // Only reached when the mapped position is not a number (a looped list whose keys share one position).
    return last->value;
}

}  // namespace curve
