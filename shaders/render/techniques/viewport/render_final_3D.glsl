// The viewport's final picture of a terrain: one traced sample per pixel and frame, blended into the
// running average of the frames since the last restart. The camera ray (jittered with temporal
// anti-aliasing, offset along itself, moved over the lens with depth of field) walks the maximum-height
// pyramid and refines its hit with the precise march; a hit is shaded by the render mode's indirect light
// (an ambient term, a path-traced term or the light map) with the direct sun, a hit through the block's
// side wall takes the wall colour, and everything else sees the sky, the checkerboard ground and the sun
// disc. The aerial perspective of the atmosphere and the volumetric fog are added over the view segment.
//
// Specialisations: the indirect light of USE_REGULAR, USE_PATHTRACING and USE_REGULAR_LIGHTMAP, and the
// same three with the tiled detail textures (DETAILS). FOR_MAIN_WATER adds the water body over the
// terrain square up to the water height: reflection, refraction and the light through the water.
#pragma QVX name render_final_3D
#pragma QVX configuration variant FOR_MAIN
#pragma QVX configuration variant FOR_MAIN_WATER
#pragma QVX specialize FOR_MAIN USE_REGULAR
#pragma QVX specialize FOR_MAIN USE_PATHTRACING
#pragma QVX specialize FOR_MAIN USE_REGULAR_LIGHTMAP
#pragma QVX specialize FOR_MAIN USE_REGULAR_DETAILS
#pragma QVX specialize FOR_MAIN USE_PATHTRACING_DETAILS
#pragma QVX specialize FOR_MAIN USE_REGULAR_LIGHTMAP_DETAILS
#pragma QVX specialize FOR_MAIN_WATER USE_REGULAR
#pragma QVX specialize FOR_MAIN_WATER USE_PATHTRACING
#pragma QVX specialize FOR_MAIN_WATER USE_REGULAR_LIGHTMAP
#pragma QVX specialize FOR_MAIN_WATER USE_REGULAR_DETAILS
#pragma QVX specialize FOR_MAIN_WATER USE_PATHTRACING_DETAILS
#pragma QVX specialize FOR_MAIN_WATER USE_REGULAR_LIGHTMAP_DETAILS
#pragma QVX uniform vec2 u_viewport_size
#pragma QVX uniform vec2 u_inv_viewport_size
#pragma QVX uniform vec2 u_input_size
#pragma QVX uniform vec2 u_input_inv_size
#pragma QVX uniform vec3 u_position
#pragma QVX uniform vec3 u_forward
#pragma QVX uniform vec3 u_right
#pragma QVX uniform vec3 u_up
#pragma QVX uniform float u_fov
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform vec3 u_sun_color
#pragma QVX uniform vec3 u_ambient_color
#pragma QVX uniform float u_sun_intensity_float
#pragma QVX uniform float u_ao_intensity
#pragma QVX uniform float u_emissive_intensity
#pragma QVX uniform float u_emissive_boost_intensity
#pragma QVX uniform vec3 u_background_atm_color
#pragma QVX uniform float u_background_atm_density
#pragma QVX uniform int u_frame
#pragma QVX uniform int u_acc_frame
#pragma QVX uniform float u_sky_intensity
#pragma QVX uniform float u_penumbra
#pragma QVX uniform float u_dof_focus_distance
#pragma QVX uniform float u_dof_sensor_size
#pragma QVX uniform bool u_fog_active
#pragma QVX uniform float u_fog_density
#pragma QVX uniform float u_fog_height
#pragma QVX uniform float u_fog_transition
#pragma QVX uniform vec3 u_fog_color
#pragma QVX uniform vec3 u_fog_extinction
#pragma QVX uniform float u_fog_phase_excentricity
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_lightmap_progress
#pragma QVX uniform float u_water_height
#pragma QVX uniform float u_water_opacity
#pragma QVX uniform float u_water_surface_scale
#pragma QVX uniform float u_water_surface_intensity
#pragma QVX uniform float u_water_IOR
#pragma QVX uniform vec3 u_water_color
#pragma QVX uniform vec3 u_water_absorption
#pragma QVX uniform float u_water_godrays
#pragma QVX uniform float u_water_caustics
#pragma QVX uniform float u_pixel_ratio
#pragma QVX uniform float u_checkboard
#pragma QVX uniform float u_fog_emissive_boost_intensity
#pragma QVX uniform float u_fog_coverage
#pragma QVX uniform float u_fog_radius
#pragma QVX uniform float u_fog_distortion
#pragma QVX uniform vec2 u_fog_offset
#pragma QVX uniform float u_water_fog
#pragma QVX uniform float u_fog_AO
#pragma QVX uniform float u_clouds_scale
#pragma QVX uniform float u_water_emissive_boost_intensity
#pragma QVX uniform bool u_fog_terrain_constraint
#pragma QVX uniform bool u_fog_follow_terrain
#pragma QVX uniform vec3 u_checkerboard_color_a
#pragma QVX uniform vec3 u_checkerboard_color_b
#pragma QVX uniform float u_sharpening
#pragma QVX uniform float u_albedo_details_intensity
#pragma QVX uniform float u_normal_details_intensity
#pragma QVX uniform float u_details_scale
#pragma QVX uniform float u_shadow_distortion
#pragma QVX uniform vec3 u_scatter_rayleigh
#pragma QVX uniform float u_density_rayleigh
#pragma QVX uniform float u_scatter_mie
#pragma QVX uniform float u_asymmetry_mie
#pragma QVX uniform float u_absorb_mie
#pragma QVX uniform float u_density_mie
#pragma QVX uniform vec3 u_absorb_ozone
#pragma QVX uniform float u_ozone_center_height
#pragma QVX uniform float u_ozone_thickness
#pragma QVX uniform float u_planet_radius
#pragma QVX uniform float u_atmosphere_radius
#pragma QVX uniform vec3 u_atmosphere_eye_position
#pragma QVX uniform vec3 u_sun_direction
#pragma QVX uniform vec3 u_sun_intensity
#pragma QVX uniform bool u_full_atmosphere
#pragma QVX uniform float u_atmosphere_scale
#pragma QVX uniform float u_planet_atmosphere
#pragma QVX uniform float u_planet_displacement
#pragma QVX uniform float u_sun_size
#pragma QVX uniform float u_star_mask
#pragma QVX uniform float u_star_bright_chance
#pragma QVX uniform float u_star_scale_distribution
#pragma QVX uniform float u_star_luminosity_distribution
#pragma QVX uniform float u_star_seed
#pragma QVX uniform int u_heightmap_mip
#pragma QVX uniform bool u_temporal_aa
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX uniform sampler2D(r_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_normal
#pragma QVX uniform sampler2D(r_f16) u_shadow
#pragma QVX uniform sampler2D(rgba_f16) u_water_normal_texture
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform sampler2D(r_unorm16) u_roughness
#pragma QVX uniform sampler2D(rgba_f16) u_emissive
#pragma QVX uniform sampler2D(rgba_f32) u_previous_frame
#pragma QVX uniform sampler2D(rgba_f16) u_lightmap
#pragma QVX uniform sampler2D(r_unorm16) u_mask
#pragma QVX uniform sampler2D(rgba_f16) u_detail_normal
#pragma QVX uniform sampler2D(rgba_f16) u_detail_albedo
#pragma QVX uniform sampler2D(rgba_f16) u_transmittance_lut
#pragma QVX uniform sampler2D(rgba_f16) u_multiscattering_lut when HAS_MULTISCATTERING
#pragma QVX uniform sampler2D(rgba_f16) u_water_color_texture
#pragma QVX uniform image2D(rgba_f32:w) u_output
// The slice of the sample this dispatch draws (after the Renderer's uniforms and the bindings).
#pragma QVX uniform int u_pixel_step
#pragma QVX uniform int u_band_first_row
#pragma QVX uniform int u_band_end_row
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

#pragma QVX import final_shading

void main() {
    // One invocation per block of u_pixel_step x u_pixel_step pixels: a coarse sample traces the ray of
    // the block's centre and writes it to the whole block; at 1 it is the pixel's own ray.
    // At 1 the dispatch covers one band of rows of the sample, counted from the top of the picture (the
    // image's last row) so that it refines downwards; the rows outside it were copied from the last
    // frame's accumulation before.
    int block_step = max(u_pixel_step, 1);
    ivec2 size = ivec2(u_viewport_size);
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 corner = gid * block_step;
    if (block_step == 1) {
        int row = u_band_first_row + gid.y;
        if (row >= u_band_end_row) return;
        corner = ivec2(gid.x, size.y - 1 - row);
    }
    if (corner.x >= size.x || corner.y < 0 || corner.y >= size.y) return;
    ivec2 px = min(corner + block_step / 2, size - 1);
    uint state = final_seed(px, u_frame);

    vec3 L = final_sun_direction(u_azimuth, u_elevation);
    float s = final_sun_strength();

    vec3 o, d;
    final_camera_ray(px, state, o, d);

#if defined(FOR_MAIN_WATER)
    // The water body: where the ray enters it, and a camera in the water sees through a blur.
    vec3 nW;
    vec2 wnf = intersectAABBNormal(o, d, WATER_BOX_MIN, water_box_max(), nW);
    bool water_hit = wnf.x < wnf.y && wnf.y > 0.0;
    float water_distance = max(0.0, wnf.x);
    vec3 wp = o + water_distance * d;
    if (o.x > -50.0 && o.x < 50.0 && o.y > -50.0 && o.y < 50.0 && o.z > -50.0 && o.z < 100.0 * u_water_height) {
        float j1 = Hash_Float01(state);
        float j2 = Hash_Float01(state);
        float j3 = Hash_Float01(state);
        d = normalize(d + (vec3(j1, j2, j3) - 0.5) * 2.0 * 0.02 * u_water_fog);
    }
#endif

    // The terrain: the walk over the pyramid, then the precise march from its hit.
    bool hit, side;
    vec2 nf;
    vec3 color_test, walk_normal;
    ivec2 pixel_coord;
    vec3 P = acceleratedRayMarchTerrain(u_input, u_terrain_size, u_terrain_inv_size, o, d, hit, side, nf, color_test,
                                        pixel_coord, walk_normal);
    int mip = clamp(u_heightmap_mip, 0, textureQueryLevels(u_input) - 1);
    if (hit) {
        bool refined, no_rough_step;
        vec2 refined_nf;
        P = rayMarchTerrain(u_input, P, d, mip, refined, no_rough_step, refined_nf);
        hit = refined;
    }

    // The nearest surface: the terrain seen from above the ground, or the ground slab.
    float t = 10000.0;
    if (hit && o.z > 0.0) t = length(o - P);
    vec2 ground = intersectAABB(o, d, vec3(-50000.0, -50000.0, -10.0), vec3(50000.0, 50000.0, 0.0));
    if (ground.x < ground.y && ground.y > 0.0) t = min(t, ground.x);
    vec3 S = o + t * normalize(d);

    vec3 previous = texelFetch(u_previous_frame, px, 0).rgb;

    vec3 C;
#if defined(FOR_MAIN_WATER)
    if (water_hit && !(hit && water_distance > length(P - o))) {
        C = get_water_color(o, d, wp, nW, water_distance, P, t, mip, state, L, s);
    } else
#endif
    if (hit && o.z > 0.0) {
        C = side ? get_side_wall_color(o, d, L) : get_terrain_color(P, d, state, L, s);
    } else {
        C = get_sky_color(o, d, state, L, s);
    }

#if defined(FOR_MAIN_WATER)
    if (water_hit && length(wp - o) < length(S - o)) S = wp;
#endif
    float costh = dot(d, L);
    float r = Hash_Float01(state);
    C = applyAtmosphere(o, S, C, L, r);
    C = applyFog(o, S, C, costh, L, s, state);

    C = final_accumulate(previous, C, u_acc_frame);
    for (int y = 0; y < block_step; ++y)
        for (int x = 0; x < block_step; ++x) {
            ivec2 q = corner + ivec2(x, y);
            if (q.x < size.x && q.y < size.y) imageStore(u_output, q, vec4(C, 1.0));
        }
}
