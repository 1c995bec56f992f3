#pragma once
// Textures, targets and recorders: creation (checks, mip-level table, byte accounting, label and the
// Initialize command for the backend) and deferred destruction. Every creating and destroying call
// takes the context mutex for its whole duration and may run on any thread; the `_unlocked` forms
// expect the caller to hold it. The GPU objects come into being when the frame carrying their
// Initialize command executes, and are released by the execution after their Destroy command.
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qri/resource.h"
#include "qri/types.h"

namespace qri {

struct Context;

constexpr u32 MAX_TEXTURE_EXTENT = 16384;

// A 2D texture of width x height with `levels` mip levels (the caller's count: it is not derived from
// the size). Nil when the pool is full, the size or format is refused, or the Initialize command does
// not fit in the current command buffer; every partial effect is undone.
Texture* create_texture(Context* ctx, u32 width, u32 height, Texture_Format format, Texture_Usage usage, u32 levels,
                        std::string_view label, const std::source_location& loc = std::source_location::current());

// Fills a zeroed texture slot (kind 2D): false without a message when an ATTACHMENT texture has a
// format that can be neither a colour nor a depth attachment, or a dimension exceeds 16384. Adds the
// bytes of all requested levels to the context's counters. The caller holds the mutex and records
// the Initialize command.
bool create_texture_unlocked(Texture* texture, Context* ctx, u32 width, u32 height, u32 depth,
                             Texture_Format format, Texture_Usage usage, u32 levels, std::string_view label,
                             const std::source_location& loc);

// Records a Destroy command and queues the texture; it stays valid until the next execution.
// When the command does not fit, the texture stays alive and unqueued.
void destroy_texture(Texture* texture, const std::source_location& loc = std::source_location::current());

// A target over the attachments, in order: colour attachments become COLOR0..COLOR7 (more are
// ignored), a D24_S8 texture is depth and stencil, a D32F texture depth. A failed rule is logged at
// Error and gives nil.
Target* create_target(Context* ctx, std::span<const Target_Attachment> attachments, std::string_view label,
                      const std::source_location& loc = std::source_location::current());
bool create_target_unlocked(Target* target, Context* ctx, std::span<const Target_Attachment> attachments,
                            std::string_view label, const std::source_location& loc);
void destroy_target(Target* target, const std::source_location& loc = std::source_location::current());

// The read-back buffers a backend keeps for each recorder, each of the recorder's image size, unless its
// options say otherwise (the GL backend's RECORDER_PBOS): memory a recorder takes beside its resource.
inline constexpr i64 DEFAULT_RECORDER_BUFFERS = 3;

// A recorder of a texture (image size: its level 0) or of a target (the level of its first colour
// attachment). Nil for any other resource, a target without colour attachments or a level the
// texture does not keep.
Recorder* create_recorder(Context* ctx, Resource resource, Recorder_Callback callback, void* user_data,
                          const std::source_location& loc = std::source_location::current());
void destroy_recorder(Recorder* recorder, const std::source_location& loc = std::source_location::current());
// Records a Record command: the backend reads the recorder's image into its next read-back buffer and
// hands the oldest buffer to the callback once its ring is full. False when the command does not fit.
bool record_frame(Recorder* recorder, const std::source_location& loc = std::source_location::current());

// A number of the texture's content: a new one, never given before in the process, is taken when the
// texture is made and whenever a command that can write it is recorded (a clear of it or of a target it
// is attached to, an upload, a draw into such a target, a dispatch that binds it as a writable image).
// Two equal readings mean that nothing was recorded in between that could have changed what the texture
// holds, so a result computed from it then is still valid; no content is ever looked at. Any thread.
u64 texture_write_serial(const Texture* texture);
// Takes the next number for the texture (the recording calls do it; the caller need not hold the mutex).
void note_texture_written(Texture* texture);
// Every attachment of the target written (a clear or a draw into it).
void note_target_written(Target* target);

// True when a texture attached to the target (colour, depth or stencil) had its storage refused by the
// GPU (`Texture::storage_failed`): the target can be neither drawn into nor read.
bool target_storage_failed(const Target* target);

// The live textures of all four kinds, kind by kind in pool slot order.
std::vector<Texture*> collect_textures(Context* ctx);

// Records a Destroy command for the object and queues it in the context's `destroyed` list, counting
// it in `stat_destructions`; false (nothing recorded, nothing queued) when the command does not fit.
// Shared by every deferred destruction. The caller holds the mutex.
bool queue_destruction_unlocked(Context* ctx, Resource resource, const std::source_location& loc);

// Byte size of one texture level, as the level table computes it.
u64 texture_level_bytes(u32 width, u32 height, u32 depth, Texture_Format format);

// The level table of a texture: the levels it keeps (at most MAX_TEXTURE_LEVELS; further 1 x 1 levels are
// only summed) and the bytes of all requested levels, which the context's counters take.
struct Texture_Layout {
    Texture_Level levels[MAX_TEXTURE_LEVELS];
    i64 level_count = 0;
    u64 total_bytes = 0;
};
Texture_Layout texture_layout(u32 width, u32 height, u32 depth, Texture_Format format, u32 levels);

// The bytes a 2D texture of that size, format and level count takes in the context's counters, as
// `create_texture` counts them (0 for a format outside the table); for estimates made before anything
// is created.
u64 texture_storage_bytes(u32 width, u32 height, Texture_Format format, u32 levels);

// Releases of objects whose Destroy command the backend has seen (frame execution, shutdown). The
// caller holds the mutex. A texture's bytes leave the counter its usage chose.
void release_texture_unlocked(Context* ctx, Texture* texture);
void release_target_unlocked(Context* ctx, Target* target);
void release_recorder_unlocked(Context* ctx, Recorder* recorder);
void release_replayer_unlocked(Context* ctx, Replayer* replayer);

}  // namespace qri
