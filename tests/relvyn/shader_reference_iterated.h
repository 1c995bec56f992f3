#pragma once
// Single-precision C++ versions of the iterated relief modifiers' techniques (Dent, Ridge & Bulge,
// Craters, Faulting), written from the same formulas as the GLSL: each run of a Main stage is one call,
// and a whole node is its Pre stage, every Main run in order and its Post stage over the textures as the
// GL tests read them back (heights in 32-bit floats, masks rounded to 16 bits at every store).
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference {

// A two-channel level (a warp field) read by a linear sampler that clamps to the edge.
struct Grid2 {
    Grid x, y;
    vec2 bilinear(float u, float t) const { return {x.bilinear(u, t), y.bilinear(u, t)}; }
};

// A level of `side` x `side` texels holding v everywhere (an unconnected input reads its default).
Grid constant_grid(int side, float v);
Grid2 constant_grid2(int side, vec2 v);

// The shared before/after blending uniforms (soft radius in terrain units).
struct Self_Blend_Uniforms {
    float blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;
};

// ---- Dent ----
struct Dent_Uniforms {
    float distance = 0;           // terrain units
    float distance_modulate = 1;  // 0..1
    Self_Blend_Uniforms blend;
};
// The Dent output over a T x T terrain (the height, warp and mask as read).
Grid heightmap_dent(const Grid& height, const Grid2& warp, const Grid& mask, const Dent_Uniforms& u, int T);

// ---- Ridge & Bulge ----
struct Ridge_Bulge_Uniforms {
    float ridge_intensity = 0;  // terrain units
    vec2 mask_range{0, 1};
    float bias_azimuth = 0;  // radians
    float bias_intensity = 0;
    float warp_amplitude = 0;
    Self_Blend_Uniforms blend;
};
// The heightmap module's soft normal of level `level` at texel (x, y), reads clamped to the level.
vec3 compute_soft_normal(const Grid& level, int x, int y, int radius, float scale);
// One Main run over the previous result.
Grid ridge_bulge_run(const Grid& previous, const Grid2& warp, const Grid& mask, const Ridge_Bulge_Uniforms& u);
// Pre, `iterations` Main runs and the Post blend over a T x T terrain.
Grid heightmap_ridge_bulge(const Grid& height, const Grid2& warp, const Grid& mask, const Ridge_Bulge_Uniforms& u,
                           int iterations, int T);

// ---- Craters ----
struct Craters_Uniforms {
    int craters_count = 1;
    vec2 crater_position;
    float crater_rotation = 0, seed = 0;
    vec2 craters_radius_range;
    float craters_radius_distribution = 0;
    vec2 craters_age_range;
    float offset = 0, warp_amplitude = 0;
    float craters_height = 0, craters_height_attenuation = 0, craters_depth = 0, craters_inner_shape = 0;
    float craters_inner_shape_terrace = 0, craters_central_peak_height = 0, craters_central_peak_shape = 0;
    float craters_outer_shape = 0, craters_shape_noise = 0, craters_height_chaos = 0, craters_height_chaos_scale = 0;
    float craters_trails = 0, craters_trails_density = 0, craters_trails_thickness = 0, craters_trails_len = 0;
    float craters_trails_roughness = 0;
    float craters_mask_floor = 0, craters_mask_ejecta = 0, craters_mask_rim = 0;
    Self_Blend_Uniforms blend;
    // Steps (representable floats) by which the turn fraction around a crater centre is moved before
    // its fractional part is taken: the tests bracket a driver that rounds the angle or the quotient
    // differently by the results a step either side.
    int turn_steps = 0;
};
// The crater of run k: its centre (uv), radius and radius draw.
struct Crater {
    vec2 centre;
    float radius = 0, rho = 0;
};
Crater crater_of_run(int k, const Craters_Uniforms& u);
// Per texel, what does not change from run to run: the warped position and the two noises.
struct Craters_Field {
    int side = 0;
    std::vector<vec2> uv;
    std::vector<float> hn, sn;
};
Craters_Field craters_field(const Grid2& warp, const Craters_Uniforms& u, int T);
struct Height_And_Mask {
    Grid height, mask;
};
// One Main run (crater k) over the previous height and the stored mask.
Height_And_Mask craters_run(int k, const Height_And_Mask& previous, const Craters_Field& field, const Grid& mask,
                            const Craters_Uniforms& u);
// Pre, `iterations` Main runs and the Post blend over a T x T terrain (the height, warp and Intensity
// mask as read); the output mask as stored.
Height_And_Mask heightmap_craters(const Grid& height, const Grid2& warp, const Grid& mask, const Craters_Uniforms& u,
                                  int iterations, int T);

// ---- Faulting ----
struct Faulting_Uniforms {
    float seed = 0, warp_amplitude = 0, base_value = 0, intensity = 0, intensity_randomization = 0;
    float rotation = 0, rotation_randomization = 0;
    bool rotation_from_position = false;
    float width = 0, width_randomization = 0;
    vec2 position, position_randomization;
    float path_scale = 0, shape_scale = 0;
    int curve_ID_0 = 0, curve_ID_1 = 1, curve_ID_2 = 2, curve_ID_3 = 3;
    Self_Blend_Uniforms blend;
};
// The fault of run k: centre, direction, band width and amplitude factor.
struct Fault {
    vec2 centre;
    float theta = 0, width = 0, amplitude = 0;
};
Fault fault_of_run(int k, const Faulting_Uniforms& u);
// One Main run (fault k) over the previous output and stored mask.
Height_And_Mask faulting_run(int k, const Height_And_Mask& previous, const Grid2& warp, const Grid& mask,
                             const Faulting_Uniforms& u, Curve_Rows curves);
// Pre, `iterations` Main runs and the blend-back over a T x T terrain.
Height_And_Mask heightmap_faulting(const Grid& height, const Grid2& warp, const Grid& mask, const Faulting_Uniforms& u,
                                   Curve_Rows curves, int iterations, int T);

}  // namespace shader_reference
