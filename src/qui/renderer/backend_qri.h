#pragma once
// The render-interface UI back end (every name that begins with "qri-"): the interface is one recorded
// draw of the render interface's technique "qui", after the GPU work recorded earlier in the frame, and
// `end` runs the render interface's frame execution, which submits everything and presents. The back
// end also starts and stops the render interface (the `Context` handed in as the options' `user`).
#include <array>
#include <bitset>
#include <span>
#include <vector>

#include "core/types.h"
#include "qri/command.h"
#include "qri/promise.h"
#include "qui/renderer/backend.h"
#include "qui/renderer/draw_list.h"

namespace qri {
struct Context;
struct Backend;
struct Buffer;
struct Texture;
struct Technique_Program;
}  // namespace qri

namespace qui::renderer {

inline constexpr i32 QRI_TEXTURE_SLOTS = 128;
inline constexpr i32 QRI_FRAME_TEXTURES = 8;  // ids 2 to 9, each draw's one bound to u_sampler0

// The vertex words and primitive records go through buffers of the "gl" back end's sizes, so every word
// the draw list holds fits, and the draw never counts more indices than were uploaded.
inline constexpr u64 QRI_INDEX_BUFFER_BYTES = u64(vertex_buffer_words) * 4;
inline constexpr u64 QRI_STORAGE_BUFFER_BYTES = u64(primitive_buffer_bytes);

// Words [first, first + count) of the frame drawn with the frame texture of id `texture` (2 to 9)
// bound to the technique's one sampler; 0: none of their primitives samples a texture.
struct Qri_Draw_Run {
    u32 first = 0;
    u32 count = 0;
    Texture_Id texture = 0;
};

struct Qri_Texture_Slot {
    qri::Texture* texture = nullptr;  // nil in a free slot
    qri::Sampler_State sampler{};
    bool owned = false;  // created here; false for a texture borrowed through texture_link
};

struct Qri_Backend_Context {
    qri::Context* qri_ctx = nullptr;
    SDL_Window* window = nullptr;
    qri::Technique_Program* program = nullptr;  // "qui", configuration "FOR_MAIN"
    qri::Promise_Group promises;                // uploads recorded by this back end
    qri::Buffer* index_buffer = nullptr;
    qri::Buffer* storage_buffer = nullptr;
    std::array<Qri_Texture_Slot, QRI_TEXTURE_SLOTS> slots{};
    std::bitset<QRI_TEXTURE_SLOTS> slots_used;
    std::array<Qri_Texture_Slot*, QRI_FRAME_TEXTURES> frame_textures{};
    i32 frame_texture_count = 0;
    std::array<u32, 2> size{};  // the drawable size the last `begin` saw
    std::vector<Qri_Draw_Run> runs;  // the last frame's draws, kept for their storage
};

extern const Backend qri_backend;

// Splits the frame's words (whole triangles, in draw order) into the fewest runs that each sample at
// most one frame texture: a run ends before the first triangle that samples another one. A triangle
// samples what its last vertex's record names (its flat values come from that vertex); ids 0 and 1
// (white and the error colour) sample nothing. A fragment shader on a driver that runs every side of a
// branch (llvmpipe) would otherwise sample all eight textures for every pixel.
void qri_draw_runs(std::span<const Vertex> words, std::span<const u8> records, std::vector<Qri_Draw_Run>& runs);

// `init` of this back end over the given render-interface back-end table instead of the one the
// options' name selects (tests wrap the GL table to read frames back); `after_start`, when given, runs
// on the render interface right after it started, before the technique is looked up.
Backend_Init_Result qri_backend_init_with(const Backend_Options& options, const qri::Backend& table,
                                          void (*after_start)(qri::Context*) = nullptr);

// The sampling state of a linked texture: nearest, clamp to edge, maximum level of detail 1000.
qri::Sampler_State qri_default_sampler();

}  // namespace qui::renderer
