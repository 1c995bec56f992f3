/*
 * Records debug groups, timer spans, clears, copies, draws and dispatches as commands of the
 * render context. Each recorder takes the context mutex, reserves a command and fills it in; when
 * the reservation fails, the statistics and the notes about written textures stay as they were.
 * Draws and dispatches validate their arguments before locking, then append the changed uniform
 * registers behind the command. For that, measuring, reserving and capturing must run in this
 * order under one hold of the mutex, because the reserved tail fits only the registers that were
 * measured.
 */
#include "qri/record.h"

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "core/log.h"
#include "qri/context.h"
#include "qri/debug.h"
#include "qri/texture.h"

namespace qri {

namespace {

void error(const std::source_location& loc, std::string_view text) { core::log(core::Error, text, loc); }

template <class... Args>
void errorf(const std::source_location& loc, fmt::format_string<Args...> format, Args&&... args) {
    // The level is tested before formatting, so a message the logger would drop costs no string
    // building.
    const core::Logger& logger = core::context().logger;
    if (!logger.procedure || core::Error < logger.lowest_level) return;
    error(loc, fmt::format(format, std::forward<Args>(args)...));
}

// The descriptor index a uniform of a sampler or image kind holds, when it is one of `count`.
bool uniform_descriptor(const Program* program, const Uniform& uniform, i64 count, i64* index) {
    // Padding uniforms have register -1 and are passed over here.
    if (uniform.register_ < 0 || uniform.register_ >= (i64)program->registers.size()) return false;
    i64 i = uniform_word(program, uniform);
    // False means "nothing to check" to the caller, not an error: with two textures given, a
    // uniform holding index 5 is skipped, and visit_taken_registers leaves its register dirty.
    if (i < 0 || i >= count) return false;
    *index = i;
    return true;
}

// Relies on the image kinds standing in the same order as Texture_Kind. IMAGE1D is row 4 of the
// kind table, so a texture kind of value 2 gives 4 + 2 = 6, the image3D row. Reordering either
// enum breaks this and the two functions below.
constexpr Value_Kind image_kind_of(Texture_Kind kind) {
    return static_cast<Value_Kind>(static_cast<u8>(Value_Kind::IMAGE1D) + static_cast<u8>(kind));
}
constexpr Value_Kind sampler_kind_of(Texture_Kind kind) {
    return static_cast<Value_Kind>(static_cast<u8>(Value_Kind::SAMPLER1D) + static_cast<u8>(kind));
}
// Inverse of the two functions above; the argument must be a sampler or image kind, since other
// kinds give a number that is no texture kind.
Texture_Kind texture_kind_of(Value_Kind kind) {
    u8 base = is_image(kind) ? static_cast<u8>(Value_Kind::IMAGE1D) : static_cast<u8>(Value_Kind::SAMPLER1D);
    return static_cast<Texture_Kind>(static_cast<u8>(kind) - base);
}

// A sampler declared for one of the two 32-bit float warp formats also reads the other: techniques that
// take a terrain warp (two channels) or a planet warp (four) through one sampler read the channels they
// need, the missing ones reading 0.
bool sampler_reads_format(Texture_Format texture, Texture_Format declared) {
    const bool texture_warp = texture == Texture_Format::RG_F32 || texture == Texture_Format::RGBA_F32;
    const bool declared_warp = declared == Texture_Format::RG_F32 || declared == Texture_Format::RGBA_F32;
    return texture_warp && declared_warp;
}

// The format and kind checks of the textures that a program's sampler or image uniforms point at.
template <class Descriptor>
bool check_uniform_textures(std::span<const Descriptor> descriptors, const Program* program, bool images,
                            const std::source_location& loc) {
    std::string_view noun = images ? "image" : "texture";
    std::string_view what = images ? "image" : "sampler";
    // Walks the uniforms rather than the descriptors, so a descriptor that no uniform points at is
    // not compared with anything. The textures are dereferenced without a test, which is why the
    // callers refuse nil entries first.
    for (const Uniform& uniform : program->uniforms) {
        Value_Kind kind = uniform.properties.kind;
        if (images ? !is_image(kind) : !is_sampler(kind)) continue;
        i64 index;
        if (!uniform_descriptor(program, uniform, (i64)descriptors.size(), &index)) continue;
        const Texture* texture = descriptors[(usize)index].texture;
        if (!uniform.properties.format) return false;
        Texture_Format declared = *uniform.properties.format;
        // The relaxed warp rule serves samplers only: an RGBA_F32 texture passes for a sampler
        // declared RG_F32, while an image uniform depends on texture_format_compatible alone.
        if (!texture_format_compatible(texture->format, declared) && (images || !sampler_reads_format(texture->format, declared))) {
            errorf(loc, "{} descriptor '{}' contains texture with format '{}', expected format '{}' (or compatible) for {} '{}'",
                   noun, index, texture->format, declared, what, uniform.name);
            return false;
        }
        Value_Kind wanted = images ? image_kind_of(texture->kind) : sampler_kind_of(texture->kind);
        // The texture's own kind is mapped to the uniform kind that could read it, so a 2D texture
        // behind a samplerCube uniform is refused even when the formats agree.
        if (kind != wanted) {
            errorf(loc, "{} descriptor '{}' is a ^Texture{}, expected ^Texture{} for {} '{}'", noun, index,
                   texture_kind_suffix(texture->kind), texture_kind_suffix(texture_kind_of(kind)), what, uniform.name);
            return false;
        }
    }
    return true;
}

// Copies n elements; an empty span may carry no pointer at all.
template <class T>
void copy_n(T* to, std::span<const T> from, i64 n) {
    // The test keeps memcpy from being called with a null source, which is undefined even for zero
    // bytes.
    if (n > 0) std::memcpy(to, from.data(), (usize)n * sizeof(T));
}

// The mask stored in the command tells which registers its tail holds; without it the tail, which
// carries values but no register numbers, could not be taken apart.
void set_register_mask(u64* mask, const Dirty_Registers& measured) {
    mask[0] = measured.captured[0];
    mask[1] = measured.captured[1];
}

// Visits the dirty registers that a command with these descriptor counts takes.
template <class F>
void visit_taken_registers(const Program* program, i64 images, i64 textures, F&& visit) {
    for (i64 r = 0; r < MAX_REGISTERS && r < (i64)program->registers.size(); ++r) {
        // Register 70, for example, is bit 6 of word 1.
        if (!((program->dirty_registers[r / 64] >> (r % 64)) & 1)) continue;
        const Register& reg = program->registers[(usize)r];
        Value_Kind kind = reg.properties.kind;
        // A sampler or image register holds a descriptor index in its first word. It is worth
        // capturing only if the command carries that descriptor, so the counts passed in must be
        // those really recorded.
        if (is_sampler(kind) || is_image(kind)) {
            i32 index;
            std::memcpy(&index, reg.data, sizeof index);
            if (index >= (is_sampler(kind) ? textures : images)) continue;  // left dirty for a later command
        }
        visit(r, kind);
    }
}

}  // namespace

// ---- Debug groups and timer spans --------------------------------------------------------------------

bool debug_begin(Context* ctx, i32 id, std::string_view name, const std::source_location& loc) {
    ctx->mutex.lock();
    // The name is copied into memory of the frame, so the caller's text may go away at once.
    Text_Ref copy;
    if (!name.empty()) {
        auto* bytes = static_cast<char*>(core::arena_alloc(&ctx->frame_names, name.size(), 1));
        if (!bytes) {
            // The mutex is released by hand, so an early return has to unlock it too. Nothing has
            // been reserved yet, and the command stream is unchanged.
            ctx->mutex.unlock();
            return false;
        }
        std::memcpy(bytes, name.data(), name.size());
        copy = Text_Ref{bytes, (i64)name.size()};
    }
    // Reserved after the name was copied: if this fails, only some frame memory is spent, and no
    // command without its name gets into the stream.
    auto* cmd = reserve<Command_Debug>(ctx, Command_Kind::DEBUG, loc);
    if (cmd) {
        cmd->id = id;
        cmd->name = copy;
    }
    ctx->mutex.unlock();
    return cmd != nullptr;
}

void debug_end(Context* ctx, bool begun, const std::source_location& loc) {
    // A begin that was not recorded must not get an end, which would close an enclosing group
    // instead.
    if (!begun) return;
    ctx->mutex.lock();
    reserve<Command_Debug>(ctx, Command_Kind::DEBUG, loc);  // id 0 and an empty name
    ctx->mutex.unlock();
}

// Marks the timer as started only when the command was recorded; the result goes to profile_end,
// which does nothing for a span that never began.
bool profile_begin(Context* ctx, Timer* timer, const std::source_location& loc) {
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Profile>(ctx, Command_Kind::PROFILE, loc);
    if (cmd) {
        cmd->op = 1;
        cmd->timer = timer;
        timer->started = 1;
    }
    ctx->mutex.unlock();
    return cmd != nullptr;
}

void profile_end(Context* ctx, Timer* timer, bool begun, const std::source_location& loc) {
    if (!begun) return;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Profile>(ctx, Command_Kind::PROFILE, loc);
    if (cmd) {
        // Operation 0 ends the span that operation 1 began.
        cmd->op = 0;
        cmd->timer = timer;
    }
    // The caller's span is over even when its end did not fit (it then stays open in the stream).
    timer->started = 0;
    ctx->mutex.unlock();
}

// ---- Clears --------------------------------------------------------------------------------------------

void clear_texture(Texture* texture, u64 level, const Clear_Value& value, const std::source_location& loc) {
    // Levels run from 0 to level_count - 1; a level outside that range is dropped without a
    // message, and no command is recorded.
    if (level >= (u64)texture->level_count) return;
    Context* ctx = texture->ctx;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Clear>(ctx, Command_Kind::CLEAR, loc);
    if (cmd) {
        cmd->resource = Resource::of(texture);
        cmd->region = Resource_Region::of(Texture_Region{level});
        cmd->data.value = value;
        cmd->data.tag = Clear_Data_Tag::VALUE;
        ctx->stat_clears[0] += 1;
        // Noted while the mutex is still held and only for a recorded clear, so a failed
        // reservation does not mark the texture as written.
        note_texture_written(texture);
    }
    ctx->mutex.unlock();
}

bool clear_target(Target* target, std::span<const u32> draw_buffers, Target_Attachments clears,
                  std::span<const Color_RGBA> colors, const std::source_location& loc) {
    Context* ctx = target->ctx;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Clear>(ctx, Command_Kind::CLEAR, loc);
    if (cmd) {
        cmd->resource = Resource::of(target);
        Target_Region region;
        // Draw buffers beyond MAX_DRAW_BUFFERS are left out, since the region has a fixed array
        // for them.
        region.count = std::min<i64>((i64)draw_buffers.size(), MAX_DRAW_BUFFERS);
        for (i64 i = 0; i < region.count; ++i) region.buffers[i] = draw_buffers[(usize)i];
        cmd->region = Resource_Region::of(region);
        Command_Clear_Target_Data& data = cmd->data.target;
        // At most 8 colors are taken; if fewer are given, the remaining entries are not written
        // here.
        usize n = std::min<usize>(colors.size(), 8);
        for (usize i = 0; i < n; ++i) std::memcpy(data.colors[i], colors[i].data(), sizeof data.colors[i]);
        // The caller chooses colors only; depth and stencil clear values are fixed at 0.
        data.depth = 0.0f;
        data.stencil = 0;
        data.clears = clears;
        cmd->data.tag = Clear_Data_Tag::TARGET;
        ctx->stat_clears[0] += 1;
        note_target_written(target);
    }
    ctx->mutex.unlock();
    return cmd != nullptr;
}

namespace {

// Records the copy of `region` of level 0 from `src` into the same region of `dst`.
bool record_texture_copy(Texture* src, Texture* dst, const Texture_Subregion& region, const std::source_location& loc) {
    Context* ctx = dst->ctx;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Blit>(ctx, Command_Kind::BLIT, loc);
    if (cmd) {
        cmd->src = Resource::of(src);
        cmd->dst = Resource::of(dst);
        cmd->src_region = Resource_Region::of(region);
        cmd->dst_region = Resource_Region::of(region);
        ctx->stat_blits[0] += 1;
        note_texture_written(dst);
    }
    ctx->mutex.unlock();
    return cmd != nullptr;
}

}  // namespace

bool copy_texture(Texture* src, Texture* dst, const std::source_location& loc) {
    if (!src || !dst || src->level_count < 1 || dst->level_count < 1) return false;
    const Texture_Level& from = src->levels[0];
    const Texture_Level& to = dst->levels[0];
    // The destination may be larger, but not smaller, on each axis. Copying 256x256x1 into
    // 512x512x1 fills the corner at the origin and leaves the rest untouched.
    for (int axis = 0; axis < 3; ++axis)
        if (from.extent[axis] > to.extent[axis]) return false;
    Texture_Subregion region;
    for (int axis = 0; axis < 3; ++axis) region.size[axis] = (u32)from.extent[axis];
    return record_texture_copy(src, dst, region, loc);
}

bool copy_texture_rows(Texture* src, Texture* dst, u32 first_row, u32 rows, const std::source_location& loc) {
    if (!src || !dst || src->level_count < 1 || dst->level_count < 1 || rows == 0) return false;
    const Texture_Level& from = src->levels[0];
    const Texture_Level& to = dst->levels[0];
    // Added in 64 bits because the sum could wrap in 32: first_row 4294967295 with 2 rows would
    // give 1 and pass the bounds test.
    const u64 end = u64(first_row) + rows;
    if (from.extent[0] > to.extent[0] || end > u64(from.extent[1]) || end > u64(to.extent[1])) return false;
    Texture_Subregion region;
    region.offset[1] = first_row;
    region.size[0] = (u32)from.extent[0];
    region.size[1] = rows;
    // One slice deep, at offset 0, whatever the depth of the two textures.
    region.size[2] = 1;
    return record_texture_copy(src, dst, region, loc);
}

// ---- Register capture ----------------------------------------------------------------------------------

Dirty_Registers measure_dirty_registers(const Program* program, i64 images, i64 textures) {
    Dirty_Registers result;
    visit_taken_registers(program, images, textures, [&](i64 r, Value_Kind kind) {
        result.tail_size += register_slot_size(kind);
        result.captured[r / 64] |= u64(1) << (r % 64);
    });
    return result;
}

// `destination` must have room for measured.tail_size bytes. Values are written in ascending
// register order without gaps, so a reader has to walk the mask in the same order and step by the
// same slot sizes.
void capture_dirty_registers(Program* program, const Dirty_Registers& measured, u8* destination) {
    // Only the measured registers are written, so the tail never outgrows what was reserved for it.
    u8* at = destination;
    for (i64 r = 0; r < MAX_REGISTERS && r < (i64)program->registers.size(); ++r) {
        if (!((measured.captured[r / 64] >> (r % 64)) & 1)) continue;
        const Register& reg = program->registers[(usize)r];
        i64 slot = register_slot_size(reg.properties.kind);
        // The copy is no larger than the slot: a vec4 copies 16 of 19 bytes, a mat4x4 64 of 67 and
        // a bool 4 of 4.
        i64 copy = register_copy_size(reg.properties.kind);
        std::memcpy(at, reg.data, (usize)copy);
        // Zeroes what the value leaves of its slot, so that the tail holds no stale bytes.
        std::memset(at + copy, 0, (usize)(slot - copy));
        // Slots of 19 or 7 bytes leave the next value unaligned, so the tail must be accessed with
        // memcpy and not through typed pointers.
        at += slot;
        // Cleared only for registers whose value is now in the tail; a skipped sampler or image
        // register remains dirty until a command carries its descriptor.
        program->dirty_registers[r / 64] &= ~(u64(1) << (r % 64));
    }
}

// ---- Descriptor checks ---------------------------------------------------------------------------------

bool validate_buffer_descriptors(std::span<const Buffer_Descriptor> descriptors, const std::source_location& loc) {
    for (usize i = 0; i < descriptors.size(); ++i) {
        const Buffer_Descriptor& d = descriptors[i];
        if (!d.buffer) {
            errorf(loc, "buffer descriptor '{}' contains nil buffer", i);
            return false;
        }
        if (d.access.access == 0) {
            errorf(loc, "buffer descriptor '{}' contains nil access", i);
            return false;
        }
        u64 size = d.buffer->requested_size;
        // Testing the offset first keeps the subtraction from wrapping, and comparing against the
        // remainder avoids an overflowing offset + length. With size 256 and offset 200, a length
        // of 100 exceeds the 56 bytes left and is refused.
        if (d.offset > size || d.length > size - d.offset) {
            errorf(loc, "buffer descriptor '{}' contains out of bounds subregion (offset = {}, length = {})", i,
                   d.offset, d.length);
            return false;
        }
    }
    return true;
}

bool validate_image_descriptors(std::span<const Image_Descriptor> descriptors, const Program* program,
                                const std::source_location& loc) {
    // One pass per kind of problem: a nil texture anywhere is reported before a missing access or
    // a bad level, and the later passes can dereference each texture.
    for (usize i = 0; i < descriptors.size(); ++i) {
        if (!descriptors[i].texture) {
            errorf(loc, "image descriptor '{}' contains nil image", i);
            return false;
        }
    }
    for (usize i = 0; i < descriptors.size(); ++i) {
        if (descriptors[i].access.access == 0) {
            errorf(loc, "image descriptor '{}' contains nil access", i);
            return false;
        }
    }
    for (usize i = 0; i < descriptors.size(); ++i) {
        const Image_Descriptor& d = descriptors[i];
        if (d.level >= (u64)d.texture->level_count) {
            errorf(loc, "image descriptor '{}' contains out of bounds texture level '{}', texture only has '{}' level(s)",
                   i, d.level, d.texture->level_count);
            return false;
        }
    }
    // A nil program is reported by draw and dispatch themselves; here it only means that there are
    // no uniforms to compare with.
    if (!program) return true;
    return check_uniform_textures(descriptors, program, true, loc);
}

bool validate_texture_descriptors(std::span<const Texture_Descriptor> descriptors, const Program* program,
                                  const std::source_location& loc) {
    for (usize i = 0; i < descriptors.size(); ++i) {
        if (!descriptors[i].texture) {
            errorf(loc, "texture descriptor '{}' contains nil texture", i);
            return false;
        }
    }
    for (usize i = 0; i < descriptors.size(); ++i) {
        const Texture_Descriptor& d = descriptors[i];
        // Linear conversion is tied to the one format RGBA_UNORM8; this holds even for a texture
        // that no uniform points at, since no program is consulted.
        if (d.sampler.linear && d.texture->format != Texture_Format::RGBA_UNORM8) {
            errorf(loc,
                   "texture descriptor '{}' contains linear conversion in sampler with texture format '{}' (this is "
                   "only allowed with texture format RGBA_UNROM8)",
                   i, d.texture->format);
            return false;
        }
    }
    if (!program) return true;
    return check_uniform_textures(descriptors, program, false, loc);
}

// ---- Draw ----------------------------------------------------------------------------------------------

bool draw(Target* target, Program* program, std::span<const u32> draw_buffers, u32 count, u32 first,
          const Draw_State& state, const Vertex_Input& vertex_input, std::span<const Buffer_Descriptor> buffers,
          std::span<const Texture_Descriptor> textures, const std::source_location& loc) {
    // Every check runs, whatever the earlier ones found, so that all problems are reported at once.
    bool ok = true;
    if (!program) {
        error(loc, "nil program");
        ok = false;
    } else if (program->kind != Program_Kind::RASTER) {
        errorf(loc, "expected '{}' program, got {} instead", Program_Kind::RASTER, program->kind);
        ok = false;
    }
    if (!target) {
        error(loc, "nil target");
        ok = false;
    } else if (draw_buffers.empty()) {
        error(loc, "missing draw buffers");
        ok = false;
    } else {
        // Guards the blend check below, which indexes the target's colors with the same numbers
        // and must not run when one is out of range.
        bool bounds_ok = true;
        for (usize i = 0; i < draw_buffers.size(); ++i) {
            u32 v = draw_buffers[i];
            if ((i64)v >= target->color_count) {
                errorf(loc, "out of bounds draw buffer {} (attachment {}), target only has {} attachments", i, v,
                       target->color_count);
                ok = bounds_ok = false;
                break;
            }
        }
        if (bounds_ok) {
            // Draw buffers past MAX_DRAW_BUFFERS are not recorded, so their blend state is not
            // examined either.
            usize n = std::min<usize>(draw_buffers.size(), MAX_DRAW_BUFFERS);
            for (usize i = 0; i < n; ++i) {
                u32 v = draw_buffers[i];
                const Texture* attachment = target->colors[v].texture;
                // The blend state is indexed by draw buffer, the format by attachment: with draw
                // buffers {2, 0}, blend[0] is tested against attachment 2.
                if (state.blend[i].srgb && attachment && attachment->format != Texture_Format::RGBA_UNORM8) {
                    errorf(loc,
                           "srgb in draw buffer {} (attachment {}) blend state can only be applied to a RGBA_UNORM8 "
                           "attachment, got {} attachment instead",
                           i, v, attachment->format);
                    ok = false;
                    break;
                }
            }
        }
    }
    // Reached even with a nil program, which the image and texture validators accept.
    if (!validate_buffer_descriptors(buffers, loc)) ok = false;
    if (!validate_image_descriptors({}, program, loc)) ok = false;
    if (!validate_texture_descriptors(textures, program, loc)) ok = false;
    if (!ok) return false;

    Context* ctx = target->ctx;
    // Clamped before measuring, so that a sampler register pointing at a texture that is cut off
    // counts as not carried and stays dirty.
    i64 texture_count = std::min<i64>((i64)textures.size(), MAX_DESCRIPTORS);
    ctx->mutex.lock();
    // Zero images, because a draw takes no image descriptors; an image register holding index 0 or
    // more therefore stays dirty.
    Dirty_Registers measured = measure_dirty_registers(program, 0, texture_count);
    auto* cmd = reserve<Command_Draw>(ctx, Command_Kind::DRAW, loc, measured.tail_size);
    if (!cmd) {
        ctx->mutex.unlock();
        return false;  // the program's registers stay dirty
    }
    // The tail starts right behind the fixed part of the command, in the extra bytes asked for in
    // the reservation.
    capture_dirty_registers(program, measured, reinterpret_cast<u8*>(cmd) + sizeof(Command_Draw));
    std::memcpy(&cmd->state, &state, sizeof state);
    cmd->program = program;
    set_register_mask(cmd->register_mask, measured);
    cmd->target = target;
    std::memcpy(&cmd->vertex_input, &vertex_input, sizeof vertex_input);
    cmd->topology = Topology::TRIANGLES;
    // The stored counts are the clamped ones, and the copies use them too, so the command's fixed
    // arrays cannot be overrun.
    cmd->draw_buffer_count = std::min<i64>((i64)draw_buffers.size(), MAX_DRAW_BUFFERS);
    copy_n(cmd->draw_buffers, draw_buffers, cmd->draw_buffer_count);
    cmd->buffer_count = std::min<i64>((i64)buffers.size(), MAX_DESCRIPTORS);
    copy_n(cmd->buffers, buffers, cmd->buffer_count);
    cmd->image_count = 0;
    cmd->texture_count = texture_count;
    copy_n(cmd->textures, textures, texture_count);
    cmd->count = count;
    cmd->first = first;
    ctx->stat_vertices[0] += count;
    // Integer division counts whole triangles only: 7 vertices add 2.
    ctx->stat_triangles[0] += count / 3;
    ctx->stat_draws[0] += 1;
    note_target_written(target);
    ctx->mutex.unlock();
    return true;
}

// ---- Dispatch ------------------------------------------------------------------------------------------

bool dispatch(Program* program, std::span<const Buffer_Descriptor> buffers, std::span<const Image_Descriptor> images,
              std::span<const Texture_Descriptor> textures, std::array<u32, 3> groups, const std::source_location& loc) {
    bool ok = true;
    if (!program) {
        // The nil case is only noted here and the checks go on; the program is not dereferenced
        // for its context until all of them have passed.
        error(loc, "nil program");
        ok = false;
    } else if (program->kind != Program_Kind::COMPUTE) {
        errorf(loc, "expected '{}' program, got {} instead", Program_Kind::COMPUTE,
               program->kind);
        ok = false;
    }
    if (!validate_buffer_descriptors(buffers, loc)) ok = false;
    if (!validate_image_descriptors(images, program, loc)) ok = false;
    if (!validate_texture_descriptors(textures, program, loc)) ok = false;
    if (!ok) return false;

    Context* ctx = program->ctx;
    i64 image_count = std::min<i64>((i64)images.size(), MAX_DESCRIPTORS);
    // As in draw, the clamped counts decide which sampler and image registers are captured.
    i64 texture_count = std::min<i64>((i64)textures.size(), MAX_DESCRIPTORS);
    ctx->mutex.lock();
    Dirty_Registers measured = measure_dirty_registers(program, image_count, texture_count);
    auto* cmd = reserve<Command_Dispatch>(ctx, Command_Kind::DISPATCH, loc, measured.tail_size);
    if (!cmd) {
        ctx->mutex.unlock();
        return false;
    }
    capture_dirty_registers(program, measured, reinterpret_cast<u8*>(cmd) + sizeof(Command_Dispatch));
    cmd->program = program;
    set_register_mask(cmd->register_mask, measured);
    cmd->groups[0] = groups[0];
    cmd->groups[1] = groups[1];
    cmd->groups[2] = groups[2];
    cmd->image_count = image_count;
    copy_n(cmd->images, images, image_count);
    cmd->texture_count = texture_count;
    copy_n(cmd->textures, textures, texture_count);
    cmd->buffer_count = std::min<i64>((i64)buffers.size(), MAX_DESCRIPTORS);
    copy_n(cmd->buffers, buffers, cmd->buffer_count);
    ctx->stat_dispatches[0] += 1;
    // Only images bound with write access count as written; read-only images and sampled textures
    // are left alone. The loop reads the command's own copy, so descriptors beyond the clamp are
    // not noted.
    for (i64 i = 0; i < image_count; ++i)
        if (cmd->images[i].access.access & VALUE_ACCESS_WRITE) note_texture_written(cmd->images[i].texture);
    ctx->mutex.unlock();

    // 14. The checks of the written float images, queued after the mutex was released.
    debug_texture(ctx, program, images.first(static_cast<usize>(image_count)), loc);
    return true;
}

}  // namespace qri
