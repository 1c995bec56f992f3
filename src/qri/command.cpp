/*
 * Packs command records back to back into fixed-size blocks of memory. push_command_buffer appends
 * a block to the context's list, and reserve_command takes space from the last one by advancing
 * its offset. A record that no longer fits is refused until another block is pushed.
 */
#include "qri/command.h"

#include <cstring>
#include <new>

#include "qri/context.h"

namespace qri {

// Indexed by the numeric Command_Kind, so the order must follow the enum.
const std::string_view command_kind_name[COMMAND_KIND_COUNT] = {
    "Initialize", "Destroy", "Upload", "Download", "Debug",  "Profile", "Caputre", "Dispatch", "Dispatch Indirect",
    "Draw", "Draw Indirect", "Blit", "Clear", "Record", "Replay", "Belt", "Generate Mipmaps",
};

static constexpr Stencil_Face default_stencil_face = {0xFFFF, 7, 0, 0xFFFF, 0, 0, 0};
static constexpr Blend_State default_blend = {255, 1, 0, 0, 1, 0, 0, false, false};

// All eight blend entries are spelled out because omitted ones would be zeroed, leaving a colour
// write mask of 0.
const Draw_State default_draw_state = {
    Scissor_State{0, 0, 0, 0, false},
    {default_blend, default_blend, default_blend, default_blend, default_blend, default_blend, default_blend,
     default_blend},
    Depth_State{false, true, 1, 0.0f, 1.0f},
    Cull_State{1, Cull_Face_Type::BACK, false},
    Stencil_State{default_stencil_face, default_stencil_face, false},
    {},
};

bool command_buffer_init(Command_Buffer* buffer) {
    core::Allocator allocator = core::context().allocator;
    void* data = core::mem_alloc((usize)COMMAND_BUFFER_SIZE, 16, allocator);
    if (!data) return false;
    buffer->data = static_cast<u8*>(data);
    buffer->data_len = COMMAND_BUFFER_SIZE;
    buffer->offset = 0;
    buffer->allocator = allocator;
    return true;
}

void command_buffer_fini(Command_Buffer* buffer) {
    // Frees through the stored allocator, since the calling context may hold another by now.
    if (buffer->data) core::mem_free(buffer->data, buffer->allocator);
    *buffer = Command_Buffer{};
}

bool push_command_buffer(Context* ctx) {
    try {
        ctx->command_buffers.emplace_back();
    } catch (const std::bad_alloc&) {
        return false;
    }
    Command_Buffer* buffer = &ctx->command_buffers.back();
    if (!command_buffer_init(buffer)) {
        command_buffer_fini(buffer);
        return false;
    }
    return true;
}

void* reserve_command(Context* ctx, Command_Kind kind, i64 tail, const std::source_location& loc) {
    if (ctx->command_buffers.empty()) return nullptr;
    Command_Buffer* buffer = &ctx->command_buffers.back();
    i64 fixed = record_size(kind);
    // A 20-byte tail takes 32 bytes, making a DISPATCH record 2552 + 32 = 2584 bytes.
    i64 size = fixed + (tail + 15) / 16 * 16;
    // Tested before any write, so a refusal leaves the buffer unchanged; an element without
    // storage has data_len 0 and refuses every record.
    if (buffer->offset + (u64)size > (u64)buffer->data_len) return nullptr;
    u8* at = buffer->data + buffer->offset;
    auto* header = reinterpret_cast<Command_Header*>(at);
    std::memset(at, 0, sizeof(Command_Header));
    header->kind = kind;
    header->size = size;
    header->location = make_location(loc);
    std::memset(at + sizeof(Command_Header), 0, (usize)(fixed - (i64)sizeof(Command_Header)));
    buffer->offset += (u64)size;
    return at + sizeof(Command_Header);
}

}  // namespace qri
