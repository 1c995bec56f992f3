#pragma once
// Single-precision C++ versions of the simulation filters' techniques (Thermal Erosion, Filter
// Sediment, Snow and Water, Fluvial Erosion) and of the shared simulation module, written from the same
// formulas as the GLSL, so that GL tests can run a node's queue step by step and compare every texture
// the step writes.
//
// A step reads and writes named textures of a `State`, as the technique binds them: a double-buffered
// texture appears under its two bound names ("sediment_1", read; "sediment_2", written). A step writes
// only the level it runs at.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shader_reference.h"

namespace shader_reference::filters {

// One level of a texture: w x h texels of c channels.
struct Image {
    int w = 0, h = 0, c = 1;
    std::vector<float> v;
    float get(int x, int y, int k = 0) const { return v[((size_t)y * (size_t)w + (size_t)x) * (size_t)c + (size_t)k]; }
    float& at(int x, int y, int k = 0) { return v[((size_t)y * (size_t)w + (size_t)x) * (size_t)c + (size_t)k]; }
};
// A texture: its levels, level 0 first.
using Chain = std::vector<Image>;
using State = std::map<std::string, Chain>;
// A one-channel chain a step may carry in its state: the step marks with 1 the texels of its level
// whose result hangs on a comparison too close to call (a slope at a limit), which a comparison with
// the driver then leaves out.
inline const std::string UNDECIDED = "undecided";

// A chain of `levels` levels of side `size` (halving per level, at least 1), zero-filled.
Chain make_chain(int size, int levels, int channels);

// ---- texture reads as the driver performs them ----
// texelFetch at an existing texel.
float fetch(const Chain& t, int x, int y, int level, int k = 0);
// textureLod with a linear filter that clamps to the edge; a level past the chain reads the last one.
float lod(const Chain& t, float u, float v, int level, int k = 0);
// The store of a 16-bit normalised channel: clamped to [0, 1] and rounded to a step of 1/65535.
float unorm16(float v);

// ---- the simulation module ----
inline constexpr float FIXED_SCALE = 536870912.0f;
float input_fetch(const Chain& t, int x, int y, int level, int size, int k = 0);
float fetch_clamped(const Chain& t, int x, int y, int level, int size, int k = 0);
float bicubic_clamp(const Chain& t, float u, float v, int level, int k = 0);
float carry(const Chain& t, float u, float v, int level, int max_mip_level, int k = 0);
void share(float out[], int n, float amount);
// Inflow from the neighbour at (x, y) towards the texel: component k of its outflow, 0 outside.
float neighbour_flow(const Chain& flow, int x, int y, int level, int size, int k);
// Sum of the four (and with `corner` the eight) inflows of texel (x, y).
float inflow_sum(const Chain& flow, const Chain* corner, int x, int y, int level, int size);
float outflow_sum(const Chain& flow, const Chain* corner, int x, int y, int level);
float emission(float emission_time, float iteration_progression, float iteration_percentage, float mip_progression,
               float mip_percentage);
vec2 jitter(int iteration, int x, int y);
vec3 normal_with_layer(const Chain& height, const Chain& layer, int x, int y, int level, int size);
float settle(const Chain& height, const Chain& layer, int x, int y, int size, float h, float s);
float mask_curve(float amount, float full, const float curve[256]);
float wind_clearance(const Chain& height, const Chain& sediment, float u, float v, vec2 dir, float ref_height, int level,
                     float inv_size);

// ---- the values every step receives ----
struct Step {
    int level = 0;                   // u_current_mip
    bool new_mip = false;
    int iteration = 0;               // u_iteration_current
    float iteration_progression = 0;
    float iteration_percentage = 0;
    float mip_progression = 0;
    float mip_percentage = 0;
    float current_weight = 0;
    int size = 0;                    // texels of level 0 (square terrain)
    float size_z = 0;                // u_terrain_size.z
    int max_mip_level = 0;           // log2 of the size
    float inv_size_meters = 0;       // u_terrain_inv_size_meters.x
    int level_size() const { return size >> level; }
};

struct Blend {
    float blending = 1;
    int mode = 0;
    float soft_radius = 0;
};

// ---- Thermal Erosion ----
struct Thermal {
    float slope_limit_erosion = 0, max_eroded_thickness = 0, slope_limit_sediment = 0, include_sediment_amount = 0;
    float mask_max_sediment = 0, mask_cleanup_amount = 0;
    Blend blend;
    const float* curve = nullptr;  // row of curve 0
};
void thermal_pre(State& s, const Step& st);
void thermal_main_init(State& s, const Step& st);
void thermal_main_1(State& s, const Step& st, const Thermal& u);
void thermal_main_2(State& s, const Step& st);
void thermal_post(State& s, const Step& st, const Thermal& u);

// ---- Filter Sediment ----
struct Sediment {
    float emission_time = 0, emission_amount = 0;
    int iterations = 0, iteration_stabilization = 0;
    float sediment_hardness = 0;
    bool remove_sediment = false;
    float wind_direction = 0, wind_intensity = 0, wind_chaos = 0, wind_chaos_scale = 0, warp_intensity = 0;
    float mask_max_sediment = 0, mask_cleanup_amount = 0;
    Blend blend;
    const float* curve = nullptr;
};
void sediment_pre(State& s, const Step& st, const Sediment& u);
void sediment_main_init(State& s, const Step& st, const Sediment& u);
void sediment_main_1(State& s, const Step& st, const Sediment& u);
void sediment_main_2(State& s, const Step& st);
void sediment_post(State& s, const Step& st, const Sediment& u);

// ---- Filter Snow ----
struct Snow {
    float emission_time = 0, emission_amount = 0, snow_hardness = 0;
    float mask_max_snow = 0, mask_cleanup_amount = 0;
    Blend blend;
    const float* curve = nullptr;
};
void snow_pre(State& s, const Step& st);
void snow_main_init(State& s, const Step& st, const Snow& u);
void snow_main_1(State& s, const Step& st, const Snow& u);
void snow_main_2(State& s, const Step& st);
void snow_post(State& s, const Step& st, const Snow& u);

// ---- Filter Water ----
struct Water {
    float emission_time = 0, emission_amount = 0, water_weight = 0, flow_speed = 0;
    bool eight_ways = false;
    float mask_max_water = 0, mask_cleanup_amount = 0, water_amount = 0;
    Blend blend;
    const float* curve = nullptr;
};
void water_pre(State& s, const Step& st, const Water& u);
void water_main_init(State& s, const Step& st, const Water& u);
void water_main_1(State& s, const Step& st, const Water& u);
void water_main_2(State& s, const Step& st, const Water& u);
void water_post(State& s, const Step& st, const Water& u);

// ---- Fluvial Erosion ----
// The fixed-point textures (removed_sediment, added_sediment, tracking) hold their 32-bit unsigned
// values bit for bit in the float slots of their Image.
uint32_t get_u32(const Image& im, int x, int y);
void set_u32(Image& im, int x, int y, uint32_t v);
struct Fluvial {
    int iterations = 0;
    float relative_max_lifetime = 0, inertia = 0, gravity = 0, max_speed = 0, wind_direction = 0, wind_intensity = 0;
    float warp_intensity = 0, water_amount = 0, max_erosion_depth = 0, sediment_capacity_factor = 0, deposit_speed = 0;
    float erode_speed = 0, evaporate_speed = 0, sediment_stabilization = 0;
    float sediment_mask_max = 0, sediment_mask_cleanup_amount = 0, humidity_mask_max = 0, humidity_mask_cleanup_amount = 0;
    Blend blend;
    const float* curve_sediment = nullptr;
    const float* curve_humidity = nullptr;
};
void fluvial_pre(State& s, const Step& st);
void fluvial_pre_main(State& s, const Step& st);
// The particles one after the other in index order (row by row), each adding at once.
void fluvial_erosion(State& s, const Step& st, const Fluvial& u);
void fluvial_projection(State& s, const Step& st);
void fluvial_flow_sediment(State& s, const Step& st, const Fluvial& u);
void fluvial_move_sediment(State& s, const Step& st);
void fluvial_post(State& s, const Step& st, const Fluvial& u);

// ---- the common mip output: level `level` as the 2 x 2 means of the level below (stored as 16-bit
// normalised values for a mask) ----
void mip_output(State& s, const std::string& name, int level, int channels, bool unorm);

}  // namespace shader_reference::filters
