#pragma once
// Recording: the operations through which the rest of the system puts work into the current command
// buffer. Any thread may record; each operation holds the context mutex only while it writes its
// record. Draws and dispatches check their arguments first and log every problem at Error through
// the caller's logger with the caller's location; they also capture the program's changed uniform
// registers, so later changes of uniform values do not affect a command already recorded.
#include <array>
#include <source_location>
#include <span>
#include <string_view>

#include "core/types.h"
#include "qri/command.h"
#include "qri/program.h"

namespace qri {

// Opens a debug group. The name is copied, so the caller's text need not outlive the call.
bool debug_begin(Context* ctx, i32 id, std::string_view name,
                 const std::source_location& loc = std::source_location::current());
// Closes the group opened by the `debug_begin` that returned `begun`; nothing when it is false.
void debug_end(Context* ctx, bool begun, const std::source_location& loc = std::source_location::current());

bool profile_begin(Context* ctx, Timer* timer, const std::source_location& loc = std::source_location::current());
void profile_end(Context* ctx, Timer* timer, bool begun,
                 const std::source_location& loc = std::source_location::current());

// Clears one level of a texture; a level the texture does not keep records nothing.
void clear_texture(Texture* texture, u64 level, const Clear_Value& value,
                   const std::source_location& loc = std::source_location::current());

// Copies level 0 of `src` whole into level 0 of `dst` from its origin (texel for texel, the formats'
// sizes alike); false when nothing was recorded (the copy would not fit, or no command could be made).
bool copy_texture(Texture* src, Texture* dst, const std::source_location& loc = std::source_location::current());
// The same for the texel rows [first_row, first_row + rows) of level 0 only, at the same rows of `dst`;
// false when nothing was recorded (the rows lie outside either texture, or no command could be made).
bool copy_texture_rows(Texture* src, Texture* dst, u32 first_row, u32 rows,
                       const std::source_location& loc = std::source_location::current());

using Color_RGBA = std::array<f32, 4>;

bool clear_target(Target* target, std::span<const u32> draw_buffers, Target_Attachments clears,
                  std::span<const Color_RGBA> colors,
                  const std::source_location& loc = std::source_location::current());

bool draw(Target* target, Program* program, std::span<const u32> draw_buffers, u32 count, u32 first,
          const Draw_State& state, const Vertex_Input& vertex_input, std::span<const Buffer_Descriptor> buffers,
          std::span<const Texture_Descriptor> textures,
          const std::source_location& loc = std::source_location::current());

bool dispatch(Program* program, std::span<const Buffer_Descriptor> buffers, std::span<const Image_Descriptor> images,
              std::span<const Texture_Descriptor> textures, std::array<u32, 3> groups,
              const std::source_location& loc = std::source_location::current());

// Descriptor checks: each stops at its first failure, logs one message and returns false. A nil
// program skips the checks that read its uniforms.
bool validate_buffer_descriptors(std::span<const Buffer_Descriptor> descriptors,
                                 const std::source_location& loc = std::source_location::current());
bool validate_image_descriptors(std::span<const Image_Descriptor> descriptors, const Program* program,
                                const std::source_location& loc = std::source_location::current());
bool validate_texture_descriptors(std::span<const Texture_Descriptor> descriptors, const Program* program,
                                  const std::source_location& loc = std::source_location::current());

struct Dirty_Registers {
    i64 tail_size = 0;     // bytes of the register tail, before rounding
    u64 captured[2] = {};  // the registers that go into the tail
};

// Which dirty registers a command with that many image and texture descriptors takes: a sampler or
// image register only when the descriptor index it holds is below the command's count of its kind.
Dirty_Registers measure_dirty_registers(const Program* program, i64 images, i64 textures);

// Writes the values of the measured registers into the tail, in ascending register index, each in a
// slot of (bits + 31) / 8 bytes, and clears their dirty bits. The caller holds the context mutex.
void capture_dirty_registers(Program* program, const Dirty_Registers& measured, u8* destination);

}  // namespace qri
