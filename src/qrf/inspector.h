#pragma once
// The texture inspector's renderer: draws any live texture of the render interface (2D, one slice of
// a 3D texture, a cube map unfolded as a cross; any format, depth as linear depth; chosen channels and
// value ranges; one mip level) into a float view, copies the view into an 8-bit display texture that
// the resource inspector shows, and reads single texels of the view back for its hover read-out.
// Main thread only.
#include <array>
#include <span>

#include "core/types.h"
#include "qri/promise.h"
#include "qri/types.h"

namespace qri {
struct Context;
struct Texture;
struct Target;
struct Transfer;
struct Technique_Program;
}  // namespace qri

namespace qrf {

// Kinds of the programs of one format: configurations "FOR_2D", "FOR_3D" and "FOR_CM".
inline constexpr usize INSPECTOR_KIND_COUNT = 3;

// Every field zero until `inspector_init`.
struct Inspector {
    qri::Context* ctx = nullptr;
    qri::Target* target = nullptr;    // "Inspector", colour attachment `texture`
    qri::Texture* texture = nullptr;  // "Inspector", RGBA_F32: the rendered view in float
    // For each texture format (in value order) the programs of "FOR_2D", "FOR_3D" and "FOR_CM".
    std::array<std::array<qri::Technique_Program*, INSPECTOR_KIND_COUNT>, qri::TEXTURE_FORMAT_COUNT> programs{};
    qri::Transfer* read_transfer = nullptr;  // staging memory of the read in flight
    qri::Promise read_promise = nullptr;     // the read in flight; none otherwise
    std::array<f32, 4> read_value{};         // the last texel read (R, G, B, A)
    std::span<u8> read_staging;              // the staging bytes of `read_transfer`
    std::array<i32, 2> read_pixel{};         // texel position of the read
    u64 read_level = 0;                      // level of the read
    qri::Texture* display_texture = nullptr;  // "Inspector Display", RGBA_UNORM8: what the viewer shows
    qri::Target* display_target = nullptr;    // "Inspector Display", colour attachment `display_texture`
    qri::Technique_Program* blit_program = nullptr;  // configuration "FOR_BLIT"
};

// The view parameters of one render, as the texture viewer computes them.
struct Inspector_View {
    // "u_transform": maps the unit quad (corners -1..1) to clip space; column-major.
    std::array<f32, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // "u_slice": 2D (-, -, level); 3D (slice index, axis 0/1/2, level); cube map (face, -, level).
    std::array<i32, 3> slice{};
    // "u_channel_indices": per source channel R, G, B, A the output channel, or negative for off.
    std::array<i32, 4> channel_indices{0, 1, 2, 3};
    // "u_range_r", "u_range_g", "u_range_b": the values mapped to 0 and to 1.
    std::array<f32, 2> range_r{0, 1};
    std::array<f32, 2> range_g{0, 1};
    std::array<f32, 2> range_b{0, 1};
};

// Clip planes (near, far) of the linear depth of depth formats.
inline constexpr std::array<f32, 2> INSPECTOR_CLIP_PLANES{0.1f, 100000.0f};

// Makes the view and display textures and targets at `size` (each side at least 1) and looks up the
// programs of the technique "inspector" (a missing technique prints "Could not find technique:
// 'inspector'"). On any failure releases what it made and returns false.
bool inspector_init(Inspector* inspector, qri::Context* ctx, std::array<u32, 2> size);

// Makes the textures and targets again at `size` when it differs from the current size; a read in
// flight is abandoned (its staging memory given back, `read_value` back to zero).
void inspector_resize(Inspector* inspector, std::array<u32, 2> size);

// Records one frame of the view of `texture` (may be null) into `display_texture`: no texture, a 1D
// texture, the inspector's own textures or a program still building show opaque black. A finished
// read is collected into `read_value` first.
void inspector_render(Inspector* inspector, qri::Texture* texture, const Inspector_View& view);

// Starts reading texel (x, y) of `level` of the view texture unless a read is in flight or the
// position lies outside the level (0 <= x < width, 0 <= y < height).
void inspector_read(Inspector* inspector, std::array<i32, 2> position, u64 level);

// Gives back the staging memory of a read in flight, queues the textures and targets for destruction
// and zeroes the record.
void inspector_fini(Inspector* inspector);

}  // namespace qrf
