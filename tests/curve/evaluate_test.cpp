// Key curve evaluation: segment modes, the Bezier solver against a bisection reference, loop modes,
// the tolerance, keys sharing a position, and the terrain ramp presets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "curve/curve.h"

namespace {

using curve::Key;
using curve::Key_List;
using curve::Key_Loop_Mode;
using curve::Tangent;
using curve::Tangent_Handle_Type;
using curve::Tangent_Mode;

// A list of keys made by hand (no automatic tangents), freed at the end of the test.
struct Hand_Keys {
    Key_List keys;
    Hand_Keys() = default;
    Hand_Keys(const Hand_Keys&) = delete;
    ~Hand_Keys() { curve::clear_keys_array(&keys); }

    Key* add(f64 position, f64 value, Tangent_Mode mode = Tangent_Mode::Linear, Tangent left = {}, Tangent right = {}) {
        Key_List one;
        curve::add_key_to_array(&one, false, position, value);
        Key* k = one[0];
        k->handle_type = Tangent_Handle_Type::Free;
        left.mode = mode;
        right.mode = mode;
        k->tangents = {left, right};
        keys.push_back(k);
        return k;
    }
};

// ---- Segments ----------------------------------------------------------------------------------------

TEST(Segments, ModesWithoutHandles) {
    struct Case {
        Tangent_Mode mode;
        f64 t;
        f64 expected;
    };
    // Keys (0, 0) (1, 2) after a key (-1, 4) and before a key (2, 1); the segment is the middle one.
    const Case cases[] = {
        {Tangent_Mode::Linear, 0.25, 0.5},
        {Tangent_Mode::Linear, 1, 2},
        {Tangent_Mode::Constant, 0, 0},
        {Tangent_Mode::Constant, 0.5, 0},
        {Tangent_Mode::Constant, 0.999, 0},
        // Smooth: p0 4, p1 0, p2 2, p3 1; a = 1 - 2 - 4 + 0 = -5; 0 + (2 - 4) t + (4 - 0 + 5) t² - 5 t³.
        {Tangent_Mode::Smooth, 0.5, -2 * 0.5 + 9 * 0.25 - 5 * 0.125},
        {Tangent_Mode::Smooth, 0, 0},
        {Tangent_Mode::Smooth, 1, 2},
        {static_cast<Tangent_Mode>(9), 0.5, 0},  // no such mode: the left key's value
    };
    for (const Case& c : cases) {
        Hand_Keys h;
        h.add(-1, 4);
        h.add(0, 0, c.mode);
        h.add(1, 2);
        h.add(2, 1);
        EXPECT_DOUBLE_EQ(curve::get_interpolated_key_value(h.keys, 1, c.t), c.expected)
            << static_cast<int>(c.mode) << " at " << c.t;
    }
}

TEST(Segments, SmoothAtTheEndsRepeatsTheOuterKeys) {
    Hand_Keys h;
    h.add(0, 1, Tangent_Mode::Smooth);
    h.add(1, 3, Tangent_Mode::Smooth);
    // p0 = p1 = 1, p2 = p3 = 3: a = 0, value = 1 + 2 t - 0 t² ... with (p0 - p1 - a) = 0.
    EXPECT_DOUBLE_EQ(curve::get_interpolated_key_value(h.keys, 0, 0.25), 1 + 2 * 0.25);
}

// The Bezier segment through the control points, solved for the position by bisection (x(u) rises
// on [0, 1] for the handles used here).
f64 reference_bezier(f64 p0x, f64 p0y, f64 p1x, f64 p1y, f64 p2x, f64 p2y, f64 p3x, f64 p3y, f64 X) {
    auto bez = [](f64 a, f64 b, f64 c, f64 d, f64 u) {
        const f64 v = 1 - u;
        return v * v * v * a + 3 * v * v * u * b + 3 * v * u * u * c + u * u * u * d;
    };
    f64 lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const f64 mid = (lo + hi) / 2;
        (bez(p0x, p1x, p2x, p3x, mid) < X ? lo : hi) = mid;
    }
    return bez(p0y, p1y, p2y, p3y, (lo + hi) / 2);
}

TEST(Segments, BezierMatchesTheCurveThroughItsHandles) {
    struct Case {
        const char* what;
        f64 k_pos, k_val, right_dt, right_dv;
        f64 n_pos, n_val, left_dt, left_dv;
    };
    const Case cases[] = {
        {"ease in and out", 0, 0, 0.4, 0, 1, 1, -0.4, 0},
        {"overshoot", 0, 0, 0.2, 1.5, 2, 1, -0.5, 0.8},
        {"falling with long handles", 1, 5, 1.5, -1, 4, -2, -1.2, 3},
        {"quadratic in position", 0, 0, 0.1, 0.3, 1, 1, -(1 - (0.1 + 1.0 / 3)), 0.2},
        {"short left, long right", 10, 0, 0.01, 0.5, 11, 1, -0.9, -0.4},
    };
    for (const Case& c : cases) {
        Hand_Keys h;
        h.add(c.k_pos, c.k_val, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, c.right_dt, c.right_dv});
        h.add(c.n_pos, c.n_val, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, c.left_dt, c.left_dv}, {});
        for (f64 t : {0.01, 0.1, 0.3, 0.5, 0.77, 0.95, 0.99}) {
            const f64 X = (1 - t) * c.k_pos + t * c.n_pos;
            const f64 expected = reference_bezier(c.k_pos, c.k_val, c.k_pos + c.right_dt, c.k_val + c.right_dv,
                                                  c.n_pos + c.left_dt, c.n_val + c.left_dv, c.n_pos, c.n_val, X);
            EXPECT_NEAR(curve::get_interpolated_key_value(h.keys, 0, t), expected, 1e-6) << c.what << " at " << t;
        }
    }
}

TEST(Segments, BezierSpecialCases) {
    // Handles on the straight line (a third of the span each) give the line itself.
    {
        Hand_Keys h;
        h.add(0, 0, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, 1, 2});
        h.add(3, 6, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, -1, -2}, {});
        for (f64 t : {0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(curve::get_interpolated_key_value(h.keys, 0, t), 6 * t, 1e-12) << t;
    }
    // Keys closer than 0.001: the left key's value; near either end: that key's value.
    {
        Hand_Keys h;
        h.add(1, 3, Tangent_Mode::Bezier);
        h.add(1.0005, 7, Tangent_Mode::Bezier);
        EXPECT_EQ(curve::get_interpolated_key_value(h.keys, 0, 0.9), 3);
    }
    {
        Hand_Keys h;
        h.add(0, 3, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, 0.5, 1});
        h.add(1, 7, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, -0.5, 1}, {});
        EXPECT_EQ(curve::get_interpolated_key_value(h.keys, 0, 0.0005), 3);
        EXPECT_EQ(curve::get_interpolated_key_value(h.keys, 0, 0.9995), 7);
    }
    // A handle longer than the span is shortened along its direction to reach the other key only:
    // (2, 2) on a span of 1 acts as (1, 1).
    {
        Hand_Keys h;
        h.add(0, 0, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, 2, 2});
        h.add(1, 0, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, -0.25, 0}, {});
        for (f64 t : {0.2, 0.5, 0.8})
            EXPECT_NEAR(curve::get_interpolated_key_value(h.keys, 0, t), reference_bezier(0, 0, 1, 1, 0.75, 0, 1, 0, t), 1e-6)
                << t;
    }
    // Crossing handles make a stationary inflection in position at the middle of the span: the
    // cubic in position has a triple root there (its discriminant is 0).
    {
        Hand_Keys h;
        h.add(0, 0, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, 1, 0.3});
        h.add(1, 1, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, -1, -0.2}, {});
        // u = 0.5: (0 + 3 · 0.3 + 3 · 0.8 + 1) / 8; bisection cannot pin u down where x is flat.
        EXPECT_NEAR(curve::get_interpolated_key_value(h.keys, 0, 0.5), 0.5375, 1e-12);
    }
    // Flat keys with flat handles are the straight line.
    {
        Hand_Keys h;
        h.add(0, 2, Tangent_Mode::Bezier, {}, Tangent{Tangent_Mode::Bezier, 0.3, 0});
        h.add(1, 2, Tangent_Mode::Bezier, Tangent{Tangent_Mode::Bezier, -0.3, 0}, {});
        EXPECT_EQ(curve::get_interpolated_key_value(h.keys, 0, 0.4), 2);
    }
}

std::vector<std::string>& assertions() {
    static std::vector<std::string> list;
    return list;
}

void record(std::string_view message, const std::source_location&) { assertions().emplace_back(message); }

TEST(Segments, IndexMustLeaveARightNeighbour) {
    Hand_Keys h;
    h.add(0, 1);
    h.add(1, 2);
    assertions().clear();
    curve::Assertion_Proc previous = curve::set_assertion_proc(record);
    EXPECT_EQ(curve::get_interpolated_key_value(h.keys, 1, 0.5), 0);
    EXPECT_EQ(curve::get_interpolated_key_value(h.keys, -1, 0.5), 0);
    curve::set_assertion_proc(previous);
    EXPECT_EQ(assertions(), (std::vector<std::string>{"Expected key idx (1) to be < len(keys)-1 (1)",
                                                      "Expected key idx (-1) to be < len(keys)-1 (1)"}));
}

// ---- Lanes -------------------------------------------------------------------------------------------

TEST(Lanes, LoopModesAndTolerance) {
    struct Case {
        Key_Loop_Mode mode;
        f64 position;
        f64 tolerance;
        f64 expected;
    };
    // Linear keys (0, 0) and (4, 8): the value is twice the position inside the span.
    const Case cases[] = {
        {Key_Loop_Mode::None, 1, 0, 2},
        {Key_Loop_Mode::None, 5, 0, 8},
        {Key_Loop_Mode::None, -1, 0, 0},
        {Key_Loop_Mode::Loop, 5, 0, 2},
        {Key_Loop_Mode::Loop, 9.5, 0, 3},
        {Key_Loop_Mode::Loop, -1, 0, 0},
        {Key_Loop_Mode::Ping_Pong, 5, 0, 6},
        {Key_Loop_Mode::Ping_Pong, 9, 0, 2},
        {Key_Loop_Mode::Ping_Pong, -3, 0, 0},
        {Key_Loop_Mode::None, 4, 0, 8},
        {Key_Loop_Mode::None, 3.9999, 0, 7.9998},
        {Key_Loop_Mode::None, 3.9, 0.2, 8},  // a key within the tolerance gives its own value
    };
    Hand_Keys h;
    h.add(0, 0);
    h.add(4, 8);
    for (const Case& c : cases)
        EXPECT_NEAR(curve::get_lane_value_at_time(h.keys, c.mode, c.position, c.tolerance), c.expected, 1e-12)
            << static_cast<int>(c.mode) << " at " << c.position;
}

TEST(Lanes, ThreeKeysPickTheirSegment) {
    Hand_Keys h;
    h.add(0, 0);
    h.add(2, 10, Tangent_Mode::Constant);
    h.add(3, 4);
    EXPECT_DOUBLE_EQ(curve::get_lane_value_at_time(h.keys, Key_Loop_Mode::None, 1, 0), 5);
    EXPECT_EQ(curve::get_lane_value_at_time(h.keys, Key_Loop_Mode::None, 2.5, 0), 10);
    EXPECT_EQ(curve::get_lane_value_at_time(h.keys, Key_Loop_Mode::None, 3, 0), 4);
}

TEST(Lanes, DegenerateLists) {
    Hand_Keys one;
    one.add(2, 7);
    for (f64 p : {-5.0, 2.0, 100.0})
        for (auto mode : {Key_Loop_Mode::None, Key_Loop_Mode::Loop, Key_Loop_Mode::Ping_Pong})
            EXPECT_EQ(curve::get_lane_value_at_time(one.keys, mode, p, 0), 7);

    // Two keys at one position: looping has no span; the last key's value, not a NaN.
    Hand_Keys same;
    same.add(1, 3);
    same.add(1, 5);
    for (auto mode : {Key_Loop_Mode::None, Key_Loop_Mode::Loop, Key_Loop_Mode::Ping_Pong})
        EXPECT_EQ(curve::get_lane_value_at_time(same.keys, mode, 2, 0), 5) << static_cast<int>(mode);

    EXPECT_EQ(curve::get_lane_value_at_time({}, Key_Loop_Mode::None, 1, 0), 0);
}

TEST(Lanes, KeysSharingAPositionGetFiniteTangents) {
    // Automatic tangents beside a key at the same position: that side's slope counts as 0.
    for (auto handle : {Tangent_Handle_Type::Auto_Clamped, Tangent_Handle_Type::Auto_Vectored}) {
        Key_List keys;
        for (auto [p, v] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {1.0, 3.0}, {2.0, 2.0}}) curve::add_key_to_array(&keys, false, p, v);
        for (Key* k : keys) k->handle_type = handle;
        curve::update_key_tangents(keys);
        for (const Key* k : keys)
            for (const Tangent& side : k->tangents) {
                EXPECT_TRUE(std::isfinite(side.delta_time)) << static_cast<int>(handle);
                EXPECT_TRUE(std::isfinite(side.delta_value)) << static_cast<int>(handle);
            }
        if (handle == Tangent_Handle_Type::Auto_Clamped) {
            // keys[1] at 1 (value 1): left neighbour (0, 0) a whole step away, right neighbour at 1.
            // s = max(|1 - 0| / 2, 0.001) = 0.5, h = 0.25; a = √min(1 / 0.5, 1) = 1; b = 0.
            // left: dt = -0.25, dv = (0 - 1) · 0.5 = -0.5, slope 2; right: dt 0, slope 0; g = 1.
            EXPECT_DOUBLE_EQ(keys[1]->tangents[0].delta_time, -0.25);
            EXPECT_DOUBLE_EQ(keys[1]->tangents[0].delta_value, -0.25);
            EXPECT_EQ(keys[1]->tangents[1].delta_time, 0);
            EXPECT_EQ(keys[1]->tangents[1].delta_value, 0);
        }
        for (f64 p = -0.5; p <= 2.5; p += 0.125)
            EXPECT_TRUE(std::isfinite(curve::get_lane_value_at_time(keys, Key_Loop_Mode::None, p, 0))) << p;
        curve::clear_keys_array(&keys);
    }
}

// ---- Presets as curves ---------------------------------------------------------------------------------

TEST(Presets, RampsAreStraightLines) {
    Key_List keys;
    curve::apply_curve_preset_to_keys(&keys, curve::Curve_Preset::Ramp_up);
    for (f64 p : {0.0, 0.1, 0.3, 0.5, 0.7, 0.95, 1.0})
        EXPECT_NEAR(curve::get_lane_value_at_time(keys, Key_Loop_Mode::None, p, 0), p, 1e-9) << p;
    curve::apply_ramp_preset_to_keys(&keys, curve::Ramp_type::Ramp_down);
    for (f64 p : {0.0, 0.3, 0.5, 1.0})
        EXPECT_NEAR(curve::get_lane_value_at_time(keys, Key_Loop_Mode::None, p, 0), 1 - p, 1e-12) << p;
    curve::apply_ramp_preset_to_keys(&keys, curve::Ramp_type::Ramp_up_down);
    EXPECT_NEAR(curve::get_lane_value_at_time(keys, Key_Loop_Mode::None, 0.25, 0), 0.5, 1e-12);
    EXPECT_NEAR(curve::get_lane_value_at_time(keys, Key_Loop_Mode::None, 0.75, 0), 0.5, 1e-12);
    curve::clear_keys_array(&keys);
}

struct Expected_Key {
    f64 position, value;
    Tangent_Handle_Type handle;
    Tangent_Mode mode;
    f64 left_time, left_value, right_time, right_value;
};

TEST(Presets, TerrainRampLayouts) {
    using H = Tangent_Handle_Type;
    using M = Tangent_Mode;
    using R = curve::Ramp_type;
    const H A = H::Auto_Clamped, F = H::Free;
    const M B = M::Bezier, L = M::Linear;
    // Handles not set by a preset are the automatic ones of the moment the key was added: a lone first
    // key keeps (-3, 0) and (3, 0); an end key gets half the distance to its neighbour.
    const std::pair<R, std::vector<Expected_Key>> cases[] = {
        {R::All_on, {{0, 1, A, B, -0.5, 0, 0.5, 0}, {1, 1, A, B, -0.5, 0, 0.5, 0}}},
        {R::All_off, {{0, 0, A, B, -0.5, 0, 0.5, 0}, {1, 0, A, B, -0.5, 0, 0.5, 0}}},
        {R::All_halfway, {{0, 0.5, A, B, -0.5, 0, 0.5, 0}, {1, 0.5, A, B, -0.5, 0, 0.5, 0}}},
        {R::Ramp_up, {{0, 0, F, L, -3, 0, 0.25, 0}, {1, 1, F, L, -0.25, 0, 0.5, 0}}},
        {R::Ramp_up_smooth, {{0, 0, F, B, -3, 0, 0.25, 0}, {1, 1, F, B, -0.25, 0, 0.5, 0}}},
        {R::Ramp_down, {{0, 1, F, L, -3, 0, 0.25, 0}, {1, 0, F, L, -0.25, 0, 0.5, 0}}},
        {R::Ramp_down_smooth, {{0, 1, F, B, -3, 0, 0.25, 0}, {1, 0, F, B, -0.25, 0, 0.5, 0}}},
        {R::Ramp_up_down,
         {{0, 0, F, L, -3, 0, 0.25, 0}, {0.5, 1, F, L, -0.25, -0.5, 0.25, 0}, {1, 0, F, L, -0.25, 0, 0.25, 0}}},
        {R::Ramp_up_down_smooth,
         {{0, 0, F, B, -3, 0, 0.25, 0}, {0.5, 1, F, B, -0.25, 0, 0.25, 0}, {1, 0, F, B, -0.25, 0, 0.25, 0}}},
        {R::Ramp_down_up,
         {{0, 1, F, L, -3, 0, 0.25, 0}, {0.5, 0, F, L, -0.25, 0, 0.25, 0}, {1, 1, F, L, -0.25, 0, 0.25, 0}}},
        {R::Ramp_down_up_smooth,
         {{0, 1, F, B, -3, 0, 0.25, 0}, {0.5, 0, F, B, -0.25, 0, 0.25, 0}, {1, 1, F, B, -0.25, 0, 0.25, 0}}},
        {R::Ramp_up_short_left, {{0, 0, A, B, -0.125, 0, 0.125, 0}, {0.25, 1, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_down_short_left, {{0, 1, A, B, -0.125, 0, 0.125, 0}, {0.25, 0, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_up_short_right, {{0.75, 0, A, B, -0.125, 0, 0.125, 0}, {1, 1, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_down_short_right, {{0.75, 1, A, B, -0.125, 0, 0.125, 0}, {1, 0, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_up_short_middle, {{0.375, 0, A, B, -0.125, 0, 0.125, 0}, {0.625, 1, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_down_short_middle, {{0.375, 1, A, B, -0.125, 0, 0.125, 0}, {0.625, 0, A, B, -0.125, 0, 0.125, 0}}},
        {R::Ramp_slow_rising, {{0, 0, F, B, -3, 0, 0.5, 0}, {1, 1, F, B, 0, -0.5, 0.5, 0}}},
        {R::Ramp_fast_rising, {{0, 0, F, B, -3, 0, 0, 0.5}, {1, 1, F, B, -0.5, 0, 0.5, 0}}},
    };
    for (const auto& [preset, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(preset));
        Key_List keys;
        curve::add_key_to_array(&keys, false, 3, 3);  // replaced by the preset
        curve::apply_ramp_preset_to_keys(&keys, preset);
        ASSERT_EQ(keys.size(), expected.size());
        for (usize i = 0; i < keys.size(); ++i) {
            const Key* k = keys[i];
            const Expected_Key& e = expected[i];
            EXPECT_EQ(k->position, e.position) << i;
            EXPECT_EQ(k->value, e.value) << i;
            EXPECT_EQ(k->handle_type, e.handle) << i;
            EXPECT_EQ(k->tangents[0].mode, e.mode) << i;
            EXPECT_EQ(k->tangents[1].mode, e.mode) << i;
            EXPECT_EQ(k->tangents[0].delta_time, e.left_time) << i;
            EXPECT_EQ(k->tangents[0].delta_value, e.left_value) << i;
            EXPECT_EQ(k->tangents[1].delta_time, e.right_time) << i;
            EXPECT_EQ(k->tangents[1].delta_value, e.right_value) << i;
        }
        curve::clear_keys_array(&keys);
    }
    Key_List keys;
    curve::add_key_to_array(&keys, false, 0, 0);
    curve::apply_ramp_preset_to_keys(&keys, static_cast<R>(19));
    EXPECT_TRUE(keys.empty());
}

}  // namespace
