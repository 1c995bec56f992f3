// The atmosphere's CPU side: the fixed sample pairs, the comparison of parameters and the sun direction.
#include "qrf/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(Atmosphere_Samples, FirstPairsAndRangeAreFixed) {
    const auto s = qrf::atmosphere_samples();
    // Six printed decimals carry a rounding error of up to 5e-7, which is the tolerance used
    // below.
    const f32 first[3][2] = {{0.257896f, 0.714139f}, {0.879696f, 0.809832f}, {0.573437f, 0.407768f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s[(usize)i][0], first[i][0], 5e-7f) << i;
        EXPECT_NEAR(s[(usize)i][1], first[i][1], 5e-7f) << i;
    }
    std::set<f32> values;
    for (const auto& pair : s)
        for (f32 v : pair) {
            // The last check in this loop scales by 2^24 = 16777216. Multiplying an f32 by a power
            // of two only shifts its exponent, so the product is exact and is a whole number just
            // when v is a multiple of 2^-24.
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
            // 24-bit values: exact multiples of 2^-24.
            EXPECT_EQ(v * 16777216.0f, std::floor(v * 16777216.0f));
            values.insert(v);
        }
    // The set drops duplicates, so this count holds only if the pairs contain 128 different
    // numbers.
    EXPECT_EQ(values.size(), 128u);
    EXPECT_EQ(qrf::atmosphere_samples(), s) << "the same on every call";
}

TEST(Atmosphere_Parameters, EveryFieldButThePlanetRadiusIsCompared) {
    qrf::Atmosphere_Parameters base;
    base.scatter_rayleigh = {1, 2, 3};
    base.absorb_ozone = {4, 5, 6};
    base.sun_color = {0.5f, 0.6f, 0.7f};
    base.atmosphere_radius = 5.2e6f;
    base.planet_radius = 5e6f;
    base.multiscattering = true;
    using P = qrf::Atmosphere_Parameters;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets a
        // fresh copy of base to edit.
        void (*change)(P&);
        bool changed;
    };
    // Each row changes at most one field, so a wrong result points at that field. The negative
    // zero row demands comparison by value: -0.0f equals 0.0f although their bits differ, so a
    // byte comparison would report a change.
    const Case cases[] = {
        {"scatter_rayleigh z", [](P& p) { p.scatter_rayleigh[2] = 3.5f; }, true},
        {"density_rayleigh", [](P& p) { p.density_rayleigh = 1; }, true},
        {"scatter_mie", [](P& p) { p.scatter_mie = 1; }, true},
        {"asymmetry_mie", [](P& p) { p.asymmetry_mie = 1; }, true},
        {"absorb_mie", [](P& p) { p.absorb_mie = 1; }, true},
        {"density_mie", [](P& p) { p.density_mie = 1; }, true},
        {"absorb_ozone y", [](P& p) { p.absorb_ozone[1] = 1; }, true},
        {"ozone_center_height", [](P& p) { p.ozone_center_height = 1; }, true},
        {"ozone_thickness", [](P& p) { p.ozone_thickness = 1; }, true},
        {"atmosphere_radius", [](P& p) { p.atmosphere_radius = 5.1e6f; }, true},
        {"azimuth", [](P& p) { p.azimuth = 1; }, true},
        {"elevation", [](P& p) { p.elevation = 1; }, true},
        {"sun_intensity", [](P& p) { p.sun_intensity = 1; }, true},
        {"sun_color x", [](P& p) { p.sun_color[0] = 1; }, true},
        {"multiscattering", [](P& p) { p.multiscattering = false; }, true},
        {"planet_radius", [](P& p) { p.planet_radius = 1; }, false},
        {"negative zero equals zero", [](P& p) { p.azimuth = -0.0f; }, false},
        {"nothing", [](P&) {}, false},
    };
    for (const Case& c : cases) {
        P other = base;
        c.change(other);
        // Checked in both argument orders, since the result must not depend on which set comes
        // first.
        EXPECT_EQ(qrf::atmosphere_parameters_changed(other, base), c.changed) << c.name;
        EXPECT_EQ(qrf::atmosphere_parameters_changed(base, other), c.changed) << c.name;
    }
    // All zero (a fresh atmosphere) differs from any real set through the outer radius.
    P real;
    real.atmosphere_radius = 5.1e6f;
    EXPECT_TRUE(qrf::atmosphere_parameters_changed(real, P{}));
}

TEST(Atmosphere_Sun, DirectionPointsFromTheSunInTheYUpFrame) {
    struct Case {
        f32 azimuth, elevation;
        std::array<f32, 3> want;
    };
    // Angles are in degrees. The rows fit (cos a * cos e, -sin e, sin a * cos e): azimuth 180 with
    // elevation 45 gives (-0.7071, -0.7071, 0), and a sun overhead at elevation 90 points straight
    // down. The 0.5235988 is 30 degrees in radians.
    const Case cases[] = {
        {0, 0, {1, 0, 0}},
        {0, 90, {0, -1, 0}},
        {90, 0, {0, 0, 1}},
        {180, 45, {-std::sqrt(0.5f), -std::sqrt(0.5f), 0}},
        {0, -30, {std::cos(0.5235988f), 0.5f, 0}},
    };
    for (const Case& c : cases) {
        const auto d = qrf::atmosphere_sun_direction(c.azimuth, c.elevation);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[(usize)k], c.want[(usize)k], 1e-6f) << c.azimuth << ", " << c.elevation;
        // The result must also be a unit vector, within float rounding.
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-6f);
    }
}

}  // namespace
