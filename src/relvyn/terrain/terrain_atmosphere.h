#pragma once
// The atmosphere step of the viewport frame: the Renderer node's atmosphere and sun settings as
// atmosphere parameters, the rebuild of the transmittance and multiple-scattering tables when they
// change, and the sky-view table redrawn every 3D frame that has a Renderer node.
#include "qrf/atmosphere.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::nodes {
struct Node_Renderer;
}

namespace relvyn::terrain {

struct Render_Frame;

// The Renderer's values in SI units: coefficients given in 1e-6 per metre and lengths in kilometres are
// first rounded to 32 bits, then scaled in 32-bit arithmetic; the outer radius is
// (planet_atmosphere x 0.01 + 1) x 5000 in 64 bits, rounded, then x 1000; the planet radius is 5,000 km.
qrf::Atmosphere_Parameters atmosphere_parameters_from_renderer(const nodes::Node_Renderer* renderer);

// The whole step on a complete atmosphere: both table passes when the parameters changed (the cached
// parameters updated only after both were recorded), then the sky-view pass from the cached
// parameters. False when a pass could not run; the frame then stops.
bool atmosphere_frame_update(qrf::Atmosphere* atmosphere, const nodes::Node_Renderer* renderer);

// The frame driver's atmosphere pass: the step for the graph's Renderer node, skipped (the frame goes
// on) while the atmosphere is absent because its set-up failed.
bool atmosphere_render_step(Terrain_Context* ctx, const Render_Frame& frame);

// The tables as the passes that sample them bind them: while the atmosphere is absent each is the
// black default texture of the tables' format (four half floats).
struct Atmosphere_Tables {
    qri::Texture* transmittance = nullptr;
    qri::Texture* multiscattering = nullptr;
    qri::Texture* sky_view = nullptr;
};
Atmosphere_Tables atmosphere_tables(const Terrain_Context* ctx);

}  // namespace relvyn::terrain
