// The Renderer's atmosphere and sun settings as atmosphere parameters.
#include <gtest/gtest.h>

#include <memory>

#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain_atmosphere.h"

namespace {

using relvyn::nodes::Node_Renderer;
using relvyn::terrain::atmosphere_parameters_from_renderer;

TEST(Atmosphere_Conversion, RendererValuesInSiUnits) {
    auto r = std::make_unique<Node_Renderer>();
    r->planet_atmosphere = 2;
    r->scatter_rayleigh[0] = 5.802;
    r->scatter_rayleigh[1] = 13.558;
    r->scatter_rayleigh[2] = 33.1;
    r->density_rayleigh = 8;
    r->scatter_mie = 3.996;
    r->asymmetry_mie = 0.8;
    r->absorb_mie = 4.4;
    r->density_mie = 1.2;
    r->absorb_ozone[0] = 0.65;
    r->absorb_ozone[1] = 1.881;
    r->absorb_ozone[2] = 0.085;
    r->ozone_center_height = 25;
    r->ozone_thickness = 30;
    r->azimuth = 45;
    r->elevation = 30;
    r->sun_intensity = 850;
    r->sun_color.v[0] = 0.9;
    r->sun_color.v[1] = 0.8;
    r->sun_color.v[2] = 0.7;
    r->multiscattering = true;
    const qrf::Atmosphere_Parameters p = atmosphere_parameters_from_renderer(r.get());

    EXPECT_EQ(p.atmosphere_radius, 5100000.0f);
    EXPECT_EQ(p.planet_radius, 5000000.0f);
    // Rounded to 32 bits first, then scaled in 32 bits.
    EXPECT_EQ(p.scatter_rayleigh[0], 5.802f * 1e-6f);
    EXPECT_EQ(p.scatter_rayleigh[2], 33.1f * 1e-6f);
    EXPECT_EQ(p.density_rayleigh, 8000.0f);
    EXPECT_EQ(p.scatter_mie, 3.996f * 1e-6f);
    EXPECT_EQ(p.asymmetry_mie, 0.8f);
    EXPECT_EQ(p.absorb_mie, 4.4f * 1e-6f);
    EXPECT_EQ(p.density_mie, 1.2f * 1000.0f);
    EXPECT_EQ(p.absorb_ozone[1], 1.881f * 1e-6f);
    EXPECT_EQ(p.ozone_center_height, 25000.0f);
    EXPECT_EQ(p.ozone_thickness, 30000.0f);
    EXPECT_EQ(p.azimuth, 45.0f);
    EXPECT_EQ(p.elevation, 30.0f);
    EXPECT_EQ(p.sun_intensity, 8.5f);
    EXPECT_EQ(p.sun_color[0], 0.9f);
    EXPECT_TRUE(p.multiscattering);

    // The rounding order shows in the default Rayleigh green and blue, the Mie absorption and the ozone
    // red: scaling in 64 bits and rounding once gives other floats.
    EXPECT_NE(p.scatter_rayleigh[1], (f32)(13.558 * 1e-6));
    EXPECT_NE(p.scatter_rayleigh[2], (f32)(33.1 * 1e-6));
    EXPECT_NE(p.absorb_mie, (f32)(4.4 * 1e-6));
    EXPECT_NE(p.absorb_ozone[0], (f32)(0.65 * 1e-6));
    EXPECT_EQ(p.absorb_ozone[0], 0.65f * 1e-6f);

    // The outer radius: (x 0.01 + 1) x 5000 in 64 bits, rounded, then x 1000 in 32 bits.
    for (f64 thickness : {0.0, 1.0, 4.0, 33.3, 100.0}) {
        r->planet_atmosphere = thickness;
        const f32 want = (f32)((thickness * 0.01 + 1.0) * 5000.0) * 1000.0f;
        EXPECT_EQ(atmosphere_parameters_from_renderer(r.get()).atmosphere_radius, want) << thickness;
    }
    // The intensity: x 0.01 in 64 bits, then rounded.
    r->sun_intensity = 333;
    EXPECT_EQ(atmosphere_parameters_from_renderer(r.get()).sun_intensity, (f32)(333 * 0.01));
}

}  // namespace
