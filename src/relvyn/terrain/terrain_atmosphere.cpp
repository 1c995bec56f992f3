// The atmosphere step of the viewport frame and the conversion of the Renderer's settings.
#include "relvyn/terrain/terrain_atmosphere.h"

#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/terrain_render.h"

namespace relvyn::terrain {

// Turns the Renderer's settings into atmosphere parameters, which the frame step compares with the
// cached set to decide which tables to rebuild, and hands the resulting tables to the passes that
// sample them. The renderer is dereferenced unchecked, so callers must pass a non-null one, as
// atmosphere_render_step does.
qrf::Atmosphere_Parameters atmosphere_parameters_from_renderer(const nodes::Node_Renderer* renderer) {
    const nodes::Node_Renderer& r = *renderer;
    const f32 micro = 1e-6f;
    const f32 kilo = 1000.0f;
    qrf::Atmosphere_Parameters p;
    for (usize i = 0; i < 3; ++i) {
        p.scatter_rayleigh[i] = (f32)r.scatter_rayleigh[i] * micro;
        p.absorb_ozone[i] = (f32)r.absorb_ozone[i] * micro;
        p.sun_color[i] = (f32)r.sun_color.v[i];
    }
    p.density_rayleigh = (f32)r.density_rayleigh * kilo;
    p.scatter_mie = (f32)r.scatter_mie * micro;
    p.asymmetry_mie = (f32)r.asymmetry_mie;
    p.absorb_mie = (f32)r.absorb_mie * micro;
    p.density_mie = (f32)r.density_mie * kilo;
    p.ozone_center_height = (f32)r.ozone_center_height * kilo;
    p.ozone_thickness = (f32)r.ozone_thickness * kilo;
    p.planet_radius = 5000.0f * kilo;
    // planet_atmosphere acts as a percentage of the planet radius: 2 gives 1.02 x 5000 = 5100 km,
    // or 5,100,000 m, and 0 puts the outer radius on the ground. The 5000 must match the one in
    // planet_radius.
    p.atmosphere_radius = (f32)((r.planet_atmosphere * 0.01 + 1.0) * 5000.0) * kilo;
    p.azimuth = (f32)r.azimuth;
    p.elevation = (f32)r.elevation;
    // A percentage too: 100 becomes 1.0.
    p.sun_intensity = (f32)(r.sun_intensity * 0.01);
    p.multiscattering = r.multiscattering;
    return p;
}

bool atmosphere_frame_update(qrf::Atmosphere* atmosphere, const nodes::Node_Renderer* renderer) {
    const qrf::Atmosphere_Parameters parameters = atmosphere_parameters_from_renderer(renderer);
    if (qrf::atmosphere_parameters_changed(parameters, atmosphere->parameters)) {
        // An early return here or from the next pass leaves the cached parameters old, so the next
        // frame's comparison still differs and both passes are tried again.
        if (!qrf::atmosphere_transmittance_update(atmosphere, parameters)) return false;
        if (!qrf::atmosphere_multiscattering_update(atmosphere, parameters)) return false;
        atmosphere->parameters = parameters;
    }
    // The sky-view table is drawn again only when what it reads changed.
    if (qrf::atmosphere_lut_current(atmosphere, atmosphere->parameters)) return true;
    return qrf::atmosphere_lut_update(atmosphere, atmosphere->parameters);
}

bool atmosphere_render_step(Terrain_Context* ctx, const Render_Frame& frame) {
    // True lets terrain_render carry on; false makes it end the frame early with work still
    // pending.
    if (!ctx->atmosphere.ctx || !frame.graph_renderer) return true;
    return atmosphere_frame_update(&ctx->atmosphere, frame.graph_renderer);
}

Atmosphere_Tables atmosphere_tables(const Terrain_Context* ctx) {
    const qrf::Atmosphere& a = ctx->atmosphere;
    // read_inputs also records these textures' write serials, so a redrawn table stops a still
    // view from keeping its old picture.
    if (a.ctx) return {a.transmittance_lut, a.multiscattering_lut, a.lut};
    qri::Texture* fallback = ctx->default_textures[static_cast<usize>(nodes::Texture_Type::FourHalf)]
                                                  [static_cast<usize>(nodes::Default_Texture::Black)];
    return {fallback, fallback, fallback};
}

}  // namespace relvyn::terrain
