// Submission of a command buffer to the OpenGL backend, and the GL debug message handler that lists
// the commands submitted before an error.
#include <fmt/format.h>

#include "core/log.h"
#include "qri/backend_gl.h"

namespace qri {

void GLAPIENTRY debug_message_callback(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                       const void* user) {
    auto* ctx = static_cast<GL_Context*>(const_cast<void*>(user));
    if (!ctx || ctx->device_lost.load()) return;
    const char* text = message ? message : "";
    // A shader that does not compile is the failure of one program build, which frame begin reports
    // with its listing; it leaves the device working.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER) {
        core::log_warning("{}", text);
        return;
    }
    if (type == GL_DEBUG_TYPE_ERROR) {
        core::log_error("{}", text);
    } else {
        core::log_warning("{}", text);
        if (type != GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR) return;
    }
    core::log_info("Most recent commands leading up to error:");
    ctx->command_history_mutex.lock();
    for (auto it = ctx->command_history.rbegin(); it != ctx->command_history.rend(); ++it) {
        if (it->kind == Command_Kind::DEBUG || it->kind == Command_Kind::PROFILE) continue;
        const auto kind = static_cast<u8>(it->kind);
        std::string_view name = kind < COMMAND_KIND_COUNT ? gl_command_kind_names[kind] : std::string_view("?");
        core::log_info("\t{} from {}({}:{})", name, it->location.file_path.view(), it->location.line,
                       it->location.column);
    }
    ctx->command_history_mutex.unlock();
    ctx->device_lost.exchange(true);
}

bool gl_submit(void* state, Command_Buffer* buffer) {
    auto* ctx = static_cast<GL_Context*>(state);
    if (!ctx || !buffer) return false;
    const GL_Functions& gl = ctx->gl;
    walk_commands(*buffer, [&](Command_Header* header) {
        if (ctx->debug) {
            ctx->command_history_mutex.lock();
            ctx->command_history.push_back(*header);
            ctx->command_history_mutex.unlock();
        }
        switch (header->kind) {
        case Command_Kind::INITIALIZE: do_initialize(ctx, *payload_as<Command_Initialize>(header)); break;
        case Command_Kind::DESTROY: do_destroy(ctx, *payload_as<Command_Destroy>(header)); break;
        case Command_Kind::DEBUG: {
            if (!ctx->debug) break;
            const auto* debug = payload_as<Command_Debug>(header);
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
            const auto* profile = payload_as<Command_Profile>(header);
            if (!profile->timer) break;
            GL_Timer* t = gl_block<GL_Timer>(profile->timer);
            Timer_Query_Slot& slot = t->slots[ctx->frame_slot & 3];
            if (profile->op == 1) {
                gl.QueryCounter(slot.begin_query, GL_TIMESTAMP);
                t->pending |= u64(1) << (ctx->frame_slot & 3);
            } else {
                gl.QueryCounter(slot.end_query, GL_TIMESTAMP);
            }
            break;
        }
        default:
            // Transfers, draws, dispatches, copies, clears, frame streams, belt fences and mipmaps are
            // not executed by this backend yet.
            break;
        }
    });
    return !ctx->device_lost.load();
}

}  // namespace qri
