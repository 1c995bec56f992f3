// Submission of a command buffer to the OpenGL backend, and the GL debug message handler that lists
// the commands submitted before an error.
#include <SDL.h>
#include <fmt/format.h>

#include <cstdint>

#include "core/log.h"
#include "qri/backend_gl.h"
#include "qri/texture.h"

namespace qri {

// Sorts driver messages into those that are just logged and those that end the device. Shader
// compiler messages and errors during texture storage creation stay local to their operation;
// other errors and undefined behaviour go on to mark_device_lost. The user pointer has to be the
// GL_Context.
void GLAPIENTRY debug_message_callback(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                       const void* user) {
    auto* ctx = static_cast<GL_Context*>(const_cast<void*>(user));
    // Once the device is lost further messages are dropped, so the command listing is not repeated
    // for the errors that tend to follow the first one.
    if (!ctx || ctx->device_lost.load()) return;
    const char* text = message ? message : "";
    // A shader that does not compile is the failure of one program build, which frame begin reports
    // with its listing; it leaves the device working.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) {
        core::log_warning("{}", text);
        return;
    }
    // An error while a texture's storage is made is that creation's to judge (out of memory fails the
    // texture alone).
    if (type == GL_DEBUG_TYPE_ERROR && ctx->making_texture_storage.load()) {
        core::log_warning("{}", text);
        // Leaves word for the code that is creating the storage. The flags are atomic because a
        // driver may call this handler from a thread of its own.
        ctx->texture_storage_error.store(true);
        return;
    }
    if (type == GL_DEBUG_TYPE_ERROR) {
        core::log_error("{}", text);
    } else {
        core::log_warning("{}", text);
        // Undefined behaviour is logged as a warning yet falls through to the device loss below,
        // while performance, portability and other notices end here.
        if (type != GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) return;
    }
    mark_device_lost(ctx);
}

// Lists the command history from newest to oldest, then sets the flag that makes gl_submit return
// false. The history is filled by gl_submit in debug mode; otherwise that function adds nothing to
// it.
void mark_device_lost(GL_Context* ctx) {
    core::log_info("Most recent commands leading up to error:");
    ctx->command_history_mutex.lock();
    for (auto it = ctx->command_history.rbegin(); it != ctx->command_history.rend(); ++it) {
        // Debug groups and timers are markers around the work, so they are left out of the
        // listing.
        if (it->kind == Command_Kind::DEBUG || it->kind == Command_Kind::PROFILE) continue;
        const auto kind = static_cast<u8>(it->kind);
        // The kind is checked against the table size before the lookup, so an unknown value is
        // listed as "?" and does not read past the names.
        std::string_view name = kind < COMMAND_KIND_COUNT ? gl_command_kind_names[kind] : std::string_view("?");
        core::log_info("\t{} from {}({}:{})", name, it->location.file_path.view(), it->location.line,
                       it->location.column);
    }
    ctx->command_history_mutex.unlock();
    ctx->device_lost.exchange(true);
}

namespace {

GLenum primitive_mode(Topology topology) {
    switch (topology) {
    case Topology::TRIANGLES: return GL_TRIANGLES;
    case Topology::TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case Topology::LINES: return GL_LINES;
    case Topology::POINTS: return GL_POINTS;
    }
    // Reached for a value outside the enumeration, which is drawn as triangles.
    return GL_TRIANGLES;
}

GLenum index_type(Index_Kind kind) { return kind == Index_Kind::U32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }

// The draw call chosen by whether the draw is indexed and instanced and has a base vertex or base
// instance. A base vertex without indices, or a base instance without instances, has no call: such a
// draw is not executed.
void draw(GL_Context* ctx, const Command_Draw& d) {
    const GL_Functions& gl = ctx->gl;
    const GLenum mode = primitive_mode(d.topology);
    const auto count = static_cast<GLsizei>(d.count);
    const auto instances = static_cast<GLsizei>(d.instances);
    const auto base_vertex = static_cast<GLint>(d.base_vertex);
    // Zero instances means a plain draw, not a draw of nothing, so it takes the calls without an
    // instance count.
    const bool instanced = d.instances != 0, has_base_instance = d.base_instance != 0, has_base_vertex = d.base_vertex != 0;
    const Buffer* index_buffer = d.vertex_input.index_buffer;
    if (!index_buffer) {
        if (has_base_vertex || (has_base_instance && !instanced)) return;
        if (!instanced) gl.DrawArrays(mode, static_cast<GLint>(d.first), count);
        else if (!has_base_instance) gl.DrawArraysInstanced(mode, static_cast<GLint>(d.first), count, instances);
        else gl.DrawArraysInstancedBaseInstance(mode, static_cast<GLint>(d.first), count, instances, d.base_instance);
        return;
    }
    if (has_base_instance && !instanced) return;
    const GLenum type = index_type(d.vertex_input.index_kind);
    const u64 index_size = d.vertex_input.index_kind == Index_Kind::U32 ? 4 : 2;
    // GL reads this pointer argument as a byte offset into the bound element buffer. For an index
    // buffer at 4096 in its heap and first = 6, 16-bit indices give 4096 + 12 = 4108 and 32-bit
    // ones 4096 + 24 = 4120.
    const auto* offset =
        reinterpret_cast<const void*>(static_cast<uintptr_t>(index_buffer->offset + u64(d.first) * index_size));
    if (!instanced) {
        if (has_base_vertex) gl.DrawElementsBaseVertex(mode, count, type, offset, base_vertex);
        else gl.DrawElements(mode, count, type, offset);
    } else if (!has_base_instance) {
        if (has_base_vertex) gl.DrawElementsInstancedBaseVertex(mode, count, type, offset, instances, base_vertex);
        else gl.DrawElementsInstanced(mode, count, type, offset, instances);
    } else if (has_base_vertex) {
        gl.DrawElementsInstancedBaseVertexBaseInstance(mode, count, type, offset, instances, base_vertex, d.base_instance);
    } else {
        gl.DrawElementsInstancedBaseInstance(mode, count, type, offset, instances, d.base_instance);
    }
}

// The frame-capture entries of the graphics debugger's in-application interface (version 1.6.0),
// which begins with 22 procedure slots; StartFrameCapture is slot 19 and EndFrameCapture slot 21.
void capture(GL_Context* ctx, bool begin) {
    if (!ctx->renderdoc) return;
    using Start = void (*)(void* device, void* window);
    using End = u32 (*)(void* device, void* window);
    void** slots = static_cast<void**>(ctx->renderdoc);
    if (begin) {
        // RenderDoc takes a null device and window as a wildcard for the active ones, so no
        // handles have to be kept for it.
        if (auto start = reinterpret_cast<Start>(slots[19])) start(nullptr, nullptr);
    } else if (auto end = reinterpret_cast<End>(slots[21])) {
        end(nullptr, nullptr);
    }
}

}  // namespace

// Walks the buffer and carries out each command as it comes, so later commands build on GL state
// and mirrors left by earlier ones. A device loss does not break off the walk; it shows in the
// result, which is also false for a null state or buffer.
bool gl_submit(void* state, Command_Buffer* buffer) {
    auto* ctx = static_cast<GL_Context*>(state);
    if (!ctx || !buffer) return false;
    const GL_Functions& gl = ctx->gl;
    walk_commands(*buffer, [&](Command_Header* header) {
        if (ctx->debug) {
            // Recorded before the command runs, so a failing command is the newest entry. The lock
            // is released before any GL call because the debug handler may run inside that call,
            // on this thread, and takes the same mutex.
            ctx->command_history_mutex.lock();
            ctx->command_history.push_back(*header);
            ctx->command_history_mutex.unlock();
        }
        void* payload = command_payload(header);
        switch (header->kind) {
        case Command_Kind::INITIALIZE: do_initialize(ctx, *static_cast<Command_Initialize*>(payload)); break;
        case Command_Kind::DESTROY: do_destroy(ctx, *static_cast<Command_Destroy*>(payload)); break;
        case Command_Kind::UPLOAD: gl_upload(ctx, *static_cast<Command_Transfer*>(payload)); break;
        case Command_Kind::DOWNLOAD: gl_download(ctx, *static_cast<Command_Transfer*>(payload)); break;
        case Command_Kind::DEBUG: {
            if (!ctx->debug) break;
            const auto* debug = static_cast<Command_Debug*>(payload);
            // A nonzero id opens a group and zero closes the latest one. The name goes with its
            // length, so it needs no terminating zero.
            if (debug->id != 0) {
                std::string_view name = debug->name.view();
                gl.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, static_cast<GLuint>(debug->id),
                                  static_cast<GLsizei>(name.size()), name.data());
            } else {
                gl.PopDebugGroup();
            }
            break;
        }
        case Command_Kind::PROFILE: {
            const auto* profile = static_cast<Command_Profile*>(payload);
            if (!profile->timer) break;
            GL_Timer* t = gl_block<GL_Timer>(profile->timer);
            // Queries rotate through four slots by the low two bits of the frame slot: frame slot
            // 6 uses slot 2 and sets bit 2, value 4, in pending.
            Timer_Query_Slot& slot = t->slots[ctx->frame_slot & 3];
            if (profile->op == 1) {
                gl.QueryCounter(slot.begin_query, GL_TIMESTAMP);
                t->pending |= u64(1) << (ctx->frame_slot & 3);
                // Stores the number the counter will have after the matching end: with issues at 7
                // the slot gets 8, and the end raises the counter to 8.
                if (t->timer) slot.issue = t->timer->issues + 1;
                t->issue_start = SDL_GetPerformanceCounter();
            } else {
                gl.QueryCounter(slot.end_query, GL_TIMESTAMP);
                // A start of 0 means no begin is open, so an unmatched end leaves the timer's CPU
                // figures alone; the end resets it for the same reason.
                if (t->timer && t->issue_start) {
                    const u64 ticks = SDL_GetPerformanceCounter() - t->issue_start;
                    // This is CPU time between handling the two commands, apart from the GPU
                    // timestamps: 25,000 ticks at 10,000,000 per second make 2.5 ms.
                    t->timer->issue_ms = (f64)ticks * 1000.0 / (f64)SDL_GetPerformanceFrequency();
                    t->timer->issues += 1;
                }
                t->issue_start = 0;
            }
            break;
        }
        case Command_Kind::CAPTURE: capture(ctx, static_cast<Command_Capture*>(payload)->begin); break;
        case Command_Kind::DISPATCH: {
            const auto* d = static_cast<Command_Dispatch*>(payload);
            bind_dispatch_state(ctx, *d, nullptr);
            // The uniform data lies directly behind the command struct in the payload, so d + 1 is
            // its first byte. Anything placed between the two would be read as uniforms.
            apply_uniforms(ctx, d->program, d->register_mask, reinterpret_cast<const u8*>(d + 1));
            gl.DispatchCompute(d->groups[0], d->groups[1], d->groups[2]);
            break;
        }
        case Command_Kind::DISPATCH_INDIRECT: {
            const auto* d = static_cast<Command_Dispatch_Indirect*>(payload);
            if (!d->indirect_buffer) break;
            bind_dispatch_state(ctx, *d, d->indirect_buffer);
            apply_uniforms(ctx, d->program, d->register_mask, reinterpret_cast<const u8*>(d + 1));
            gl.DispatchComputeIndirect(static_cast<GLintptr>(d->indirect_buffer->offset + d->indirect_offset));
            break;
        }
        case Command_Kind::DRAW: {
            const auto* d = static_cast<Command_Draw*>(payload);
            // A target whose storage failed costs just the draws into it; the commands after them
            // still run.
            if (d->target && target_storage_failed(d->target)) break;
            bind_draw_state(ctx, *d, nullptr);
            apply_uniforms(ctx, d->program, d->register_mask, reinterpret_cast<const u8*>(d + 1));
            draw(ctx, *d);
            break;
        }
        case Command_Kind::DRAW_INDIRECT: {
            const auto* d = static_cast<Command_Draw_Indirect*>(payload);
            if (!d->indirect_buffer || (d->target && target_storage_failed(d->target))) break;
            bind_draw_state(ctx, *d, d->indirect_buffer);
            apply_uniforms(ctx, d->program, d->register_mask, reinterpret_cast<const u8*>(d + 1));
            // As with indices, GL takes this pointer as a byte offset, here into the bound
            // indirect buffer, so the place of the buffer in its heap has to be added.
            const auto* address = reinterpret_cast<const void*>(
                static_cast<uintptr_t>(d->indirect_buffer->offset + d->indirect_offset));
            const GLenum mode = primitive_mode(d->topology);
            if (d->vertex_input.index_buffer) gl.DrawElementsIndirect(mode, index_type(d->vertex_input.index_kind), address);
            else gl.DrawArraysIndirect(mode, address);
            break;
        }
        case Command_Kind::BLIT: gl_blit(ctx, *static_cast<Command_Blit*>(payload)); break;
        case Command_Kind::CLEAR: gl_clear(ctx, *static_cast<Command_Clear*>(payload)); break;
        case Command_Kind::RECORD: gl_record(ctx, *static_cast<Command_Record*>(payload)); break;
        case Command_Kind::REPLAY: gl_replay(ctx, *static_cast<Command_Replay*>(payload)); break;
        case Command_Kind::BELT: gl_belt(ctx, *static_cast<Command_Belt*>(payload)); break;
        case Command_Kind::GENERATE_MIPMAPS: {
            Texture* texture = static_cast<Command_Generate_Mipmaps*>(payload)->texture;
            if (!texture || texture->storage_failed) break;
            // An update still pending on this texture has to be visible before GL reads its base
            // level to build the smaller ones. With nothing pending this issues no barrier.
            memory_barrier(ctx, texture_update_barrier(texture));
            gl.GenerateTextureMipmap(gl_block<GL_Texture>(texture)->name);
            break;
        }
        default: break;  // kinds this backend does not know are passed over
        }
    });
    // Even with the cache off the mirrors save calls within one submission; they are forgotten at
    // its end, so the next one starts without relying on them.
    if (!ctx->use_state_cache) invalidate_state_caches(ctx);
    return !ctx->device_lost.load();
}

}  // namespace qri
