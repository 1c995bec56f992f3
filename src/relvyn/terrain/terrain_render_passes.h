#pragma once
// The viewport passes that run before and instead of the final render: the acceleration pyramid and the
// normal cache of the frame's heightmap, the tiling water texture, the sun-visibility (shadow) cache, and
// the 3D preview of the viewed node's output. The frame driver opens each pass's debug group and timer;
// these procedures set the uniforms, bind the textures and record the dispatch.
//
// Main thread only; the programs must have been evaluated ready by the frame driver.
#include <array>

#include "core/types.h"
#include "relvyn/terrain/terrain_render.h"

namespace relvyn::terrain {

// Light of the shadow and preview passes while the graph has no Renderer node.
inline constexpr f64 DEFAULT_SUN_AZIMUTH_DEGREES = 45.0;
inline constexpr f64 DEFAULT_SUN_ELEVATION_DEGREES = 30.0;
inline constexpr f64 DEFAULT_SUN_PENUMBRA_RADIANS = 0.0523;
// The largest heightmap side for which the viewport keeps the heightmap's quads (Terrain_Context::
// heightmap_quads); the 3D preview reads larger heightmaps by gathers.
inline constexpr u32 HEIGHTMAP_QUADS_MAX_SIDE = 2048;

// One phase (0: levels 0-3, 1: levels 4-7) of the maximum-height pyramid of `render_heightmap`.
void render_acceleration_phase(Terrain_Context* ctx, qri::Texture* render_heightmap, i32 phase);
// Both phases, in order.
void render_acceleration(Terrain_Context* ctx, qri::Texture* render_heightmap);
void render_normals(Terrain_Context* ctx, qri::Texture* render_heightmap);
// The tiling water texture; true when its dispatch was recorded (false: program or texture missing).
bool render_water_normals(Terrain_Context* ctx);

// The level the shadow pass reads: the mip of the Shadows_resolution setting.
u32 shadow_mip_of(const Terrain_Context* ctx, nodes::MIP_Accuracy_Extended shadows_resolution);
// The shadow cache, lit by `graph_renderer` (or the default light without one).
void render_shadows(Terrain_Context* ctx, const nodes::Node_Renderer* graph_renderer,
                    nodes::MIP_Accuracy_Extended shadows_resolution);

// The 3D preview into the current HDR render (`renderHDR`[`renderHDR_index`]).
void preview_render_pass(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* program,
                         u8 heightmap_preview_mode, bool preview_water, const std::array<f32, 3>& primary,
                         const std::array<f32, 3>& secondary);

// The fractional part of the wall-clock time in seconds (the preview's `u_time`).
f32 wall_clock_fraction();

// Enters the passes above into the frame driver's table (`terrain_render_passes`).
void install_cache_and_preview_passes(Render_Pass_Procs& passes);

}  // namespace relvyn::terrain
