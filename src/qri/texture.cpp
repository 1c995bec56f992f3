/*
 * Creates textures, targets and recorders in the context's slot pools and retires them in two
 * stages. Creation, under the context mutex, takes a zeroed slot, fills it and reserves an
 * Initialize command; a failure at any step undoes the earlier ones and gives null. Destruction
 * only records a Destroy command and queues the object, while the release functions later give
 * back its slot and whatever else it holds. Textures also carry a level table and byte total
 * computed from their size, which feed the context's counters, and a write serial that recording
 * code advances.
 */
#include "qri/texture.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/format.h"
#include "core/log.h"
#include "qri/context.h"

namespace qri {

namespace {

// Target rule failures are logged from here, so their lines name this procedure as their source.
void error(std::string_view text) { core::log(core::Error, text, std::source_location::current()); }

// The formats that create_texture_unlocked accepts for an attachment without asking the
// `renderable` table.
bool is_depth_format(Texture_Format format) {
    return format == Texture_Format::D24_S8 || format == Texture_Format::D32F;
}

// Attachments share one counter whatever their kind; other textures are charged by kind. Creation
// adds through this choice and release subtracts through it, so `usage` and `kind` must be set
// before the first call and stay unchanged until release.
u64* texture_counter(Context* ctx, const Texture* texture) {
    if (texture->usage == Texture_Usage::ATTACHMENT) return &ctx->target_bytes[0];
    return &ctx->texture_bytes[static_cast<u8>(texture->kind)][0];
}

// Takes and zeroes a slot of the pool; nil when it is full.
void* take_slot(Pool* pool) {
    void* slot = pool_allocate(pool);
    if (slot) std::memset(slot, 0, (usize)pool->size);
    return slot;
}

// The numbers texture_write_serial hands out: one sequence for every texture of every context, so a
// texture made where another one was released never shows that one's number.
std::atomic<u64> last_write_serial{0};

}  // namespace

u64 texture_write_serial(const Texture* texture) {
    // atomic_ref needs a non-const object, hence the cast; nothing is written. The acquire load
    // pairs with the release store in note_texture_written.
    return std::atomic_ref<u64>(const_cast<u64&>(texture->write_serial)).load(std::memory_order_acquire);
}

void note_texture_written(Texture* texture) {
    if (!texture) return;
    // fetch_add returns the value before the addition, so the first number handed out is 1 and
    // never 0. Relaxed order is enough here because uniqueness needs only the atomic increment.
    const u64 serial = last_write_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    std::atomic_ref<u64>(texture->write_serial).store(serial, std::memory_order_release);
}

void note_target_written(Target* target) {
    if (!target) return;
    for (i64 i = 0; i < target->color_count && i < 8; ++i) note_texture_written(target->colors[i].texture);
    note_texture_written(target->depth);
    // A D24_S8 texture sits in both fields, so the comparison keeps it from taking two numbers for
    // one write. Missing attachments are null, which note_texture_written ignores.
    if (target->stencil != target->depth) note_texture_written(target->stencil);
}

// Shared by every deferred destruction: records the Destroy command and queues the object. Room in
// the queue is made first, so an object is either both recorded and queued or neither.
bool queue_destruction_unlocked(Context* ctx, Resource resource, const std::source_location& loc) {
    try {
        // With the capacity secured, the push_back below cannot fail for lack of memory once the
        // command has been reserved.
        ctx->destroyed.reserve(ctx->destroyed.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto* cmd = reserve<Command_Destroy>(ctx, Command_Kind::DESTROY, loc);
    if (!cmd) return false;
    cmd->resource = resource;
    ctx->destroyed.push_back(resource);
    ctx->stat_destructions[0]++;
    return true;
}

u64 texture_level_bytes(u32 width, u32 height, u32 depth, Texture_Format format) {
    // Widening the first factor keeps the whole product in 64 bits: 16384 x 16384 at 32 bits per
    // pixel is 2^33 bits, too many for a u32, and gives 2^30 bytes. Dividing last rounds down only
    // once, on the whole level. The format must already be known to lie inside the table.
    return (u64)width * height * depth * bits_per_pixel[static_cast<u16>(format)] / 8;
}

Texture_Layout texture_layout(u32 width, u32 height, u32 depth, Texture_Format format, u32 levels) {
    // Levels back to back, each half the size of the one before (depth is not halved).
    Texture_Layout layout;
    u32 w = width, h = height, d = depth;
    // For 8 x 2 x 1 at 32 bits per pixel and 4 levels, the sizes are 64, 16, 8 and 4 bytes at
    // offsets 0, 64, 80 and 88, 92 in total. The height stays at 1 once it gets there while the
    // width goes on halving.
    for (u32 level = 0; level < levels; ++level) {
        // Ends the loop early, so a very large `levels` costs no more steps than the table and the
        // halving need. For a 1 x 1 texture with five levels more than the table holds, it stops
        // with levels - level == 5 and adds five times the 1 x 1 size.
        if (w == 1 && h == 1 && layout.level_count == MAX_TEXTURE_LEVELS) {
            // Every further level has the same 1 x 1 x d size and is only summed.
            layout.total_bytes += (u64)(levels - level) * texture_level_bytes(1, 1, d, format);
            break;
        }
        const u64 bytes = texture_level_bytes(w, h, d, format);
        if (layout.level_count < MAX_TEXTURE_LEVELS) {
            Texture_Level& entry = layout.levels[layout.level_count++];
            entry.offset = layout.total_bytes;
            entry.size = bytes;
            entry.extent[0] = w;
            entry.extent[1] = h;
            entry.extent[2] = d;
        }
        layout.total_bytes += bytes;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return layout;
}

u64 texture_storage_bytes(u32 width, u32 height, Texture_Format format, u32 levels) {
    if (static_cast<u16>(format) >= TEXTURE_FORMAT_COUNT) return 0;
    // Depth 1 matches what create_texture passes on, so the estimate and the later charge agree.
    return texture_layout(width, height, 1, format, levels).total_bytes;
}

// ---- Textures ------------------------------------------------------------------------------------

bool create_texture_unlocked(Texture* texture, Context* ctx, u32 width, u32 height, u32 depth,
                             Texture_Format format, Texture_Usage usage, u32 levels, std::string_view label,
                             const std::source_location& loc) {
    // Must come first: the format indexes `renderable` just below and `bits_per_pixel` in the
    // layout. All refusals happen before the counter or label is touched, so after a false result
    // the caller has only the slot to return.
    if (static_cast<u16>(format) >= TEXTURE_FORMAT_COUNT) return false;
    if (usage == Texture_Usage::ATTACHMENT && !is_depth_format(format) && !renderable[static_cast<u16>(format)])
        return false;
    if (width > MAX_TEXTURE_EXTENT || height > MAX_TEXTURE_EXTENT || depth > MAX_TEXTURE_EXTENT) return false;

    const Texture_Layout layout = texture_layout(width, height, depth, format, levels);
    for (i64 i = 0; i < layout.level_count; ++i) texture->levels[i] = layout.levels[i];
    texture->ctx = ctx;
    texture->extent[0] = width;
    texture->extent[1] = height;
    texture->extent[2] = depth;
    texture->format = format;
    texture->usage = usage;
    texture->kind = Texture_Kind::TEXTURE_2D;
    // The number of levels kept in the table, which can be lower than the requested `levels`;
    // `total_bytes` still covers all the requested ones.
    texture->level_count = layout.level_count;
    // Kept in the texture so that release subtracts exactly the amount added here.
    texture->total_bytes = layout.total_bytes;
    *texture_counter(ctx, texture) += layout.total_bytes;
    texture->label = create_label(ctx, label, Handle_Type::TEXTURE_2D);
    texture->location = make_location(loc);
    // The slot was zeroed, so the texture needs a fresh number to be told apart from an earlier
    // one at the same address.
    note_texture_written(texture);
    return true;
}

Texture* create_texture(Context* ctx, u32 width, u32 height, Texture_Format format, Texture_Usage usage, u32 levels,
                        std::string_view label, const std::source_location& loc) {
    Pool* pool = &ctx->texture_pools[static_cast<u8>(Texture_Kind::TEXTURE_2D)];
    ctx->mutex.lock();
    void* slot = take_slot(pool);
    if (!slot) {
        ctx->mutex.unlock();
        return nullptr;
    }
    auto* texture = new (slot) Texture{};
    if (!create_texture_unlocked(texture, ctx, width, height, 1, format, usage, levels, label, loc)) {
        // Nothing has been charged or labelled yet, so release_texture_unlocked would be wrong
        // here: it also adjusts the counter.
        texture->~Texture();
        pool_free(pool, slot);
        ctx->mutex.unlock();
        return nullptr;
    }
    auto* cmd = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc);
    if (!cmd) {
        // By now the bytes are counted and the label exists, so the full release is needed, not
        // just freeing the slot.
        release_texture_unlocked(ctx, texture);
        ctx->mutex.unlock();
        return nullptr;
    }
    // Filled in before the mutex is dropped, so whoever takes it next finds no Initialize command
    // without its resource.
    cmd->resource = Resource::of(texture);
    ctx->stat_initializations[0]++;
    ctx->mutex.unlock();
    return texture;
}

void destroy_texture(Texture* texture, const std::source_location& loc) {
    Context* ctx = texture->ctx;
    ctx->mutex.lock();
    // The label, the bytes and the slot stay taken until release_texture_unlocked runs.
    queue_destruction_unlocked(ctx, Resource::of(texture), loc);
    ctx->mutex.unlock();
}

void release_texture_unlocked(Context* ctx, Texture* texture) {
    *texture_counter(ctx, texture) -= texture->total_bytes;
    destroy_label(texture->label);
    // The pool is chosen by `kind`, which has to be read before the destructor ends the object's
    // life.
    Pool* pool = &ctx->texture_pools[static_cast<u8>(texture->kind)];
    texture->~Texture();
    pool_free(pool, texture);
}

bool target_storage_failed(const Target* target) {
    if (!target) return false;
    for (i64 i = 0; i < target->color_count && i < 8; ++i)
        if (target->colors[i].texture && target->colors[i].texture->storage_failed) return true;
    return (target->depth && target->depth->storage_failed) || (target->stencil && target->stencil->storage_failed);
}

std::vector<Texture*> collect_textures(Context* ctx) {
    std::vector<Texture*> out;
    ctx->mutex.lock();
    // Growing the list can throw while the mutex is held; catching it here ensures the unlock
    // below is reached. The caller then gets an empty list instead of a partial one.
    try {
        for (Pool& pool : ctx->texture_pools) {
            pool_iterate(&pool, [&](void* slot) { out.push_back(static_cast<Texture*>(slot)); });
        }
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    ctx->mutex.unlock();
    // The pointers are a snapshot taken under the mutex and do not keep the textures alive.
    return out;
}

// ---- Targets -------------------------------------------------------------------------------------

bool create_target_unlocked(Target* target, Context* ctx, std::span<const Target_Attachment> attachments,
                            std::string_view label, const std::source_location& loc) {
    target->ctx = ctx;
    target->label = create_label(ctx, label, Handle_Type::TARGET);
    target->location = make_location(loc);

    // Every rule failure leaves through here because the label is made before the attachments are
    // checked. Clearing the pointer leaves no reference to the destroyed label.
    auto fail = [&](std::string_view text) {
        error(text);
        destroy_label(target->label);
        target->label = nullptr;
        return false;
    };

    // Each attachment must have a texture, as it is dereferenced unchecked. The size is the
    // maximum per axis: 512 x 256 together with 256 x 512 gives 512 x 512.
    for (const Target_Attachment& attachment : attachments) {
        Texture* texture = attachment.texture;
        if (texture->usage != Texture_Usage::ATTACHMENT) return fail("Texture is not an attachment");
        target->size[0] = std::max(target->size[0], texture->extent[0]);
        target->size[1] = std::max(target->size[1], texture->extent[1]);
        bool two_d = texture->kind == Texture_Kind::TEXTURE_2D;
        if (two_d && texture->format == Texture_Format::D24_S8) {
            if (target->depth) return fail("Cannot have multiple depth textures");
            if (target->stencil) return fail("Cannot have multiple stencil textures");
            target->depth = texture;
            target->stencil = texture;
        } else if (two_d && texture->format == Texture_Format::D32F) {
            // Only a D24_S8 texture sets `stencil`, so testing it first tells the two cases apart:
            // D32F after D24_S8 reports separate depth and stencil, D32F after D32F reports two
            // depth textures.
            if (target->stencil) return fail("Cannot have separate depth and stencil textures");
            if (target->depth) return fail("Cannot have two depth textures");
            target->depth = texture;
        } else {
            if (!renderable[static_cast<u16>(texture->format)]) {
                // The message is formatted only if a logger procedure is set and its level admits
                // errors. Otherwise `fail` still runs, with empty text, for its cleanup and false
                // result.
                const core::Logger& logger = core::context().logger;
                if (logger.procedure && core::Error >= logger.lowest_level)
                    return fail(fmt::format("Texture format {} is not renderable", texture->format));
                return fail({});
            }
            // Colour slots follow the order of the attachments, skipping depth ones. An attachment
            // beyond the last slot is dropped, though it has already counted towards the size.
            if (target->color_count < MAX_DRAW_BUFFERS) target->colors[target->color_count++] = attachment;
        }
    }
    return true;
}

Target* create_target(Context* ctx, std::span<const Target_Attachment> attachments, std::string_view label,
                      const std::source_location& loc) {
    ctx->mutex.lock();
    void* slot = take_slot(&ctx->target_pool);
    if (!slot) {
        ctx->mutex.unlock();
        return nullptr;
    }
    auto* target = new (slot) Target{};
    if (!create_target_unlocked(target, ctx, attachments, label, loc)) {
        target->~Target();
        pool_free(&ctx->target_pool, slot);
        ctx->mutex.unlock();
        return nullptr;
    }
    auto* cmd = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc);
    if (!cmd) {
        // The label exists at this point, so it is released together with the slot.
        release_target_unlocked(ctx, target);
        ctx->mutex.unlock();
        return nullptr;
    }
    cmd->resource = Resource::of(target);
    ctx->stat_initializations[0]++;
    ctx->mutex.unlock();
    return target;
}

void destroy_target(Target* target, const std::source_location& loc) {
    Context* ctx = target->ctx;
    ctx->mutex.lock();
    queue_destruction_unlocked(ctx, Resource::of(target), loc);
    ctx->mutex.unlock();
}

void release_target_unlocked(Context* ctx, Target* target) {
    // No byte counter changes here: the memory belongs to the attached textures, which were
    // charged when they were created.
    destroy_label(target->label);
    target->~Target();
    pool_free(&ctx->target_pool, target);
}

// ---- Recorders -----------------------------------------------------------------------------------

namespace {

// Bytes of one captured image of the resource; false when it has none.
bool recorded_image_size(const Resource& resource, u64* size) {
    const Texture* texture = nullptr;
    i64 level = 0;
    if (resource.tag == Resource_Tag::TEXTURE) {
        texture = static_cast<const Texture*>(resource.handle);
    } else if (resource.tag == Resource_Tag::TARGET) {
        const auto* target = static_cast<const Target*>(resource.handle);
        // A target with only depth or stencil has no image to record.
        if (!target || target->color_count == 0) return false;
        texture = target->colors[0].texture;
        level = target->colors[0].level;
    }
    // Only levels in the table have a known size. With `level_count` 1, an attachment at level 1
    // is refused.
    if (!texture || level < 0 || level >= texture->level_count) return false;
    *size = texture->levels[level].size;
    return true;
}

}  // namespace

Recorder* create_recorder(Context* ctx, Resource resource, Recorder_Callback callback, void* user_data,
                          const std::source_location& loc) {
    u64 size = 0;
    // Checked before the lock and the slot are taken, so this return has nothing to undo. The
    // resource must be alive, since its texture is read here.
    if (!recorded_image_size(resource, &size)) return nullptr;
    ctx->mutex.lock();
    void* slot = take_slot(&ctx->recorder_pool);
    if (!slot) {
        ctx->mutex.unlock();
        return nullptr;
    }
    auto* recorder = new (slot) Recorder{};
    // The image size is fixed at creation; record_frame does not compute it again.
    recorder->size = size;
    recorder->ctx = ctx;
    recorder->resource = resource;
    recorder->callback = callback;
    recorder->user_data = user_data;
    auto* cmd = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc);
    if (!cmd) {
        release_recorder_unlocked(ctx, recorder);
        ctx->mutex.unlock();
        return nullptr;
    }
    cmd->resource = Resource::of(recorder);
    ctx->stat_initializations[0]++;
    ctx->mutex.unlock();
    return recorder;
}

void destroy_recorder(Recorder* recorder, const std::source_location& loc) {
    Context* ctx = recorder->ctx;
    ctx->mutex.lock();
    queue_destruction_unlocked(ctx, Resource::of(recorder), loc);
    ctx->mutex.unlock();
}

bool record_frame(Recorder* recorder, const std::source_location& loc) {
    Context* ctx = recorder->ctx;
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Record>(ctx, Command_Kind::RECORD, loc);
    if (cmd) cmd->recorder = recorder;
    ctx->mutex.unlock();
    // After the unlock the pointer is only compared with null, never followed, because the command
    // buffer is no longer protected.
    return cmd != nullptr;
}

void release_recorder_unlocked(Context* ctx, Recorder* recorder) {
    // A recorder has neither label nor counted bytes, so ending the object and freeing its slot is
    // all there is to do.
    recorder->~Recorder();
    pool_free(&ctx->recorder_pool, recorder);
}

void release_replayer_unlocked(Context* ctx, Replayer* replayer) {
    replayer->~Replayer();
    pool_free(&ctx->replayer_pool, replayer);
}

}  // namespace qri
