/*
 * Gathers the whole display setup of a graph in one flat, plain-data record, with two small enums
 * for the choices in it. CORE_ENUM and CORE_RECORD are handed the enumerators and the fields by
 * name, so the lists in those macros repeat the declarations above them and have to be kept in
 * step by hand. The node_info_builder specialization at the end ties the record type to its
 * descriptor function, so code that knows just the type can reach the builder. Nothing is computed
 * here.
 */
#pragma once
// The node type "Renderer" (in the menu "Renderer"): where the graph ends for display. Its inputs are
// the finished maps and its parameters set up the viewport render (lighting, water, depth of field,
// fog and clouds, atmosphere, stars, detail textures, tone mapping and bloom); it has no outputs and
// no shader stages, the terrain renderer reading it every frame.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// The numbers are written out, so moving an enumerator to another place in the list leaves its
// stored value alone; renumbering one changes what an already stored value means.
enum class Render_Mode : u8 { Raymarching = 0, Pathtracing = 1, Lightmap = 2 };
CORE_ENUM(Render_Mode, Raymarching, Pathtracing, Lightmap);

// One curve is active at a time, since this is a plain choice and not a set of flags. New curves
// belong after 9 so that the existing numbers keep their meaning.
enum class HDR_tonemapping_mode : u8 {
    Linear = 0,
    Aces = 1,
    Hable = 2,
    Reinhard = 3,
    Reinhard2 = 4,
    Reinhard_Jodie = 5,
    Hejl_Burgess = 6,
    Uchimura = 7,
    Lottes = 8,
    Aces_fitted = 9,
};
// A mode added to the enum needs its name here too, because the macro sees just the names it is
// given.
CORE_ENUM(HDR_tonemapping_mode, Linear, Aces, Hable, Reinhard, Reinhard2, Reinhard_Jodie, Hejl_Burgess, Uchimura,
          Lottes, Aces_fitted);

// Water, depth of field, fog, background atmosphere and detail textures each have a bool beside
// their values. Clearing such a switch, fog_active for example, leaves the fog values stored as
// they were, so turning it on again brings the same look back. The initializers give each member a
// definite value, mostly zero.
struct Node_Renderer {
    Node node;
    f64 emissive = 0;
    f64 planet_displacement = 0;
    bool checkerboard = false;
    bool filtering = false;
    f64 emissive_indirect_boost = 0;
    Render_Mode render_mode = Render_Mode::Raymarching;
    graph::Color_Rgb checkboard_color_a{};
    graph::Color_Rgb checkboard_color_b{};
    f64 sharpening = 0;
    f64 azimuth = 0;
    f64 elevation = 0;
    graph::Color_Rgb sun_color{};
    f64 sun_intensity = 0;
    graph::Color_Rgb ambient_color{};
    f64 ao_intensity = 0;
    f64 sky_intensity = 0;
    f64 penumbra = 0;
    f64 sun_size = 0;
    bool water_rendering = false;
    f64 water_height = 0;
    f64 water_opacity = 0;
    f64 water_surface_scale = 0;
    f64 water_surface_intensity = 0;
    graph::Color_Rgb water_color{};
    graph::Color_Rgb water_absorption{};
    f64 water_IOR = 0;
    f64 water_godrays = 0;
    f64 water_caustics = 0;
    f64 water_emissive_indirect_boost = 0;
    f64 water_fog = 0;
    bool dof_active = false;
    f64 dof_focus_distance = 0;
    f64 dof_sensor_size = 0;
    bool fog_active = false;
    f64 fog_density = 0;
    f64 clouds_scale = 0;
    f64 fog_coverage = 0;
    f64 fog_radius = 0;
    f64 fog_offset[2] = {};
    f64 fog_distortion = 0;
    f64 fog_height = 0;
    f64 fog_transition = 0;
    graph::Color_Rgb fog_color{};
    graph::Color_Rgb fog_extinction{};
    f64 fog_phase_excentricity = 0;
    f64 fog_emissive_indirect_boost = 0;
    f64 fog_AO = 0;
    bool fog_terrain_constraint = false;
    bool fog_follow_terrain = false;
    bool background_atm_active = false;
    f64 planet_atmosphere = 0;
    f64 atmosphere_distance_scale = 0;
    // Three coefficients, as for absorb_ozone, because Rayleigh scattering and ozone absorption
    // vary strongly with wavelength; the Mie terms make do with one number each.
    f64 scatter_rayleigh[3] = {};
    f64 density_rayleigh = 0;
    f64 scatter_mie = 0;
    f64 asymmetry_mie = 0;
    f64 absorb_mie = 0;
    f64 density_mie = 0;
    f64 absorb_ozone[3] = {};
    f64 ozone_center_height = 0;
    f64 ozone_thickness = 0;
    bool multiscattering = false;
    f64 star_seed = 0;
    f64 star_mask = 0;
    f64 star_bright_chance = 0;
    f64 star_scale_distribution = 0;
    f64 star_luminosity_distribution = 0;
    bool render_details = false;
    f64 albedo_details_intensity = 0;
    f64 normal_details_intensity = 0;
    f64 details_scale = 0;
    f64 shadow_distortion = 0;
    HDR_tonemapping_mode hdr_tonemapping_mode = HDR_tonemapping_mode::Linear;
    f64 exposure = 0;
    // Two bounds travel in one member, so the threshold is a range and not a single cut-off.
    graph::Min_Max_Float bloom_intensity_threshold{};
    f64 bloom_radius = 0;
    f64 bloom_intensity = 0;
};
// Follows the declaration order of the struct and names each of its members, node included. A new
// setting goes in both places, at the same position.
CORE_RECORD(Node_Renderer, node, emissive, planet_displacement, checkerboard, filtering, emissive_indirect_boost,
            render_mode, checkboard_color_a, checkboard_color_b, sharpening, azimuth, elevation, sun_color,
            sun_intensity, ambient_color, ao_intensity, sky_intensity, penumbra, sun_size, water_rendering,
            water_height, water_opacity, water_surface_scale, water_surface_intensity, water_color, water_absorption,
            water_IOR, water_godrays, water_caustics, water_emissive_indirect_boost, water_fog, dof_active,
            dof_focus_distance, dof_sensor_size, fog_active, fog_density, clouds_scale, fog_coverage, fog_radius,
            fog_offset, fog_distortion, fog_height, fog_transition, fog_color, fog_extinction, fog_phase_excentricity,
            fog_emissive_indirect_boost, fog_AO, fog_terrain_constraint, fog_follow_terrain, background_atm_active,
            planet_atmosphere, atmosphere_distance_scale, scatter_rayleigh, density_rayleigh, scatter_mie,
            asymmetry_mie, absorb_mie, density_mie, absorb_ozone, ozone_center_height, ozone_thickness, multiscattering,
            star_seed, star_mask, star_bright_chance, star_scale_distribution, star_luminosity_distribution,
            render_details, albedo_details_intensity, normal_details_intensity, details_scale, shadow_distortion,
            hdr_tonemapping_mode, exposure, bloom_intensity_threshold, bloom_radius, bloom_intensity);

void build_node_renderer_info(Node_Info* out);
// Being a constexpr variable template, the link from type to builder is settled at compile time
// and costs no lookup table.
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Renderer> = build_node_renderer_info;

}  // namespace relvyn::nodes
