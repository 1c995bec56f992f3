#pragma once
// The viewport's final render of a Renderer node and the light map it reads: one traced sample per
// viewport pixel blended into the HDR running average (`final_render_pass`), and one slice of the
// progressive path-traced light map of the terrain (`render_lightmap`).
//
// Main thread only; the programs must have been evaluated ready by the frame driver. The frame driver
// opens each pass's debug group and timer and advances the accumulation counters after the final pass.
#include <array>

#include "core/types.h"
#include "relvyn/terrain/terrain_render.h"

namespace relvyn::terrain {

// Rows of the light map per frame: one of every `lightmap_slicing` rows, max(1, (N x N) >> 18) in
// unsigned 32-bit arithmetic (1 up to 512 x 512, 4 at 1024, 16 at 2048, 64 at 4096).
u32 lightmap_slicing(u32 work_size);

// The light-map cycles (`lightmap_progress`) after which the final shading's denoising of the light map
// has narrowed to its final radius: before, every cycle sharpens the lit picture, whatever its noise.
inline constexpr f32 LIGHTMAP_DENOISE_CYCLES = 10.0f;

// Work groups of one light-map dispatch at work size N: ceil(N / 8) columns of groups and
// ceil(ceil(N / 8) / slicing) rows, so the slices cover every row even when ceil(N / 8) is not a
// multiple of the slicing (the shader skips texels at or past N).
std::array<u32, 3> lightmap_groups(u32 work_size);

// One slice of the light map of `heightmap`, lit by the active Renderer; `color` and `emissive` are the
// Renderer's inputs (null: the white colour and black emission defaults). Returns the progress
// `lightmap_frames` / slicing (the number of completed cycles), or 1.0 when the pass could not run.
f32 render_lightmap(Terrain_Context* ctx, const nodes::Node_Renderer* renderer, u64 frame_id, qri::Texture* heightmap,
                    qri::Texture* color, qri::Texture* emissive);

// The final render of the frame's active Renderer into `renderHDR`[`renderHDR_index`]: the 90 uniforms,
// the sixteen textures and one dispatch over the viewport. `program` is the frame's final program (the
// planet program for planets).
void final_render_pass(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* program,
                       bool enable_temporal_aa);

// Enters the light-map and final passes into the frame driver's table.
void install_final_passes(Render_Pass_Procs& passes);

}  // namespace relvyn::terrain
