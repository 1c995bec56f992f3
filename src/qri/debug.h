#pragma once
// Debug items: checks of the floating-point texture levels that a compute dispatch writes, for NaN and
// infinite texels. After such a dispatch the recorder queues one item per written level: a small
// dispatch of a debug technique counts the special texels into a 16-byte slot of a shared buffer, and
// a download brings the slot back. Once the download is done, frame execution prints a warning naming
// the texture, the level, the writing program and the place of the dispatch, and clears the slot. The
// checks start paused; an inspection tool turns them on by clearing `paused`.
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qri/pool.h"
#include "qri/promise.h"
#include "qri/resource.h"
#include "qri/types.h"

namespace qri {

struct Technique;
struct Technique_Program;
struct Image_Descriptor;

enum class Debug_Program : u8 { R_F16 = 0, RG_F16 = 1, RGBA_F16 = 2, R_F32 = 3, RG_F32 = 4, RGBA_F32 = 5 };
constexpr int DEBUG_PROGRAM_COUNT = 6;

constexpr i64 DEBUG_ITEM_CAPACITY = 131072;
constexpr u64 DEBUG_SLOT_BYTES = 16;
constexpr u64 DEBUG_BUFFER_BYTES = DEBUG_ITEM_CAPACITY * DEBUG_SLOT_BYTES;  // 2 MiB
constexpr i64 DEBUG_QUEUE_START = 16;

// The names of the debug techniques, one per texture kind.
extern const std::string_view debug_technique_names[TEXTURE_KIND_COUNT];

struct Debug_Item {
    Texture* texture = nullptr;
    // What the report prints of the texture, copied when the item is made: the texture may be released
    // before its check comes back.
    std::string texture_label;
    Texture_Kind kind = Texture_Kind::TEXTURE_2D;
    u64 level = 0;
    u64 frame = 0;  // frame_number of the frame timer when the item was made
    std::string cause;    // always "Dispatch"
    std::string program;  // label text of the dispatched program
    Source_Code_Location location;  // of the dispatch
    Transfer* transfer = nullptr;
    Promise promise = nullptr;
    u64 offset = 0;  // slot index in the debug buffer
};

struct Debug {
    Context* ctx = nullptr;  // null until debug_init succeeded
    Pool items;              // "Debug Items"
    std::vector<u64> offsets;  // one bit per slot of `buffer`, set = in use
    Buffer* buffer = nullptr;
    Technique_Program* programs[TEXTURE_KIND_COUNT][DEBUG_PROGRAM_COUNT] = {};
    std::vector<Debug_Item*> queue;  // creation order
    bool paused = false;
};

// The debug program that examines a texture format; false for formats that are never examined.
bool debug_program_for(Texture_Format format, Debug_Program* program);

// Fills the kind's row of `programs` from the technique's configurations "FOR_F16" and "FOR_F32"
// (programs 0, 1 and 2 of each). False when a configuration or program is missing.
bool debug_load_programs(Debug* debug, Texture_Kind kind, Technique& technique);

// Sets the debug items up with the four debug techniques (1D, 2D, 3D and cube map), paused. On false
// everything made is released again.
bool debug_init(Context* ctx, Technique* const (&techniques)[TEXTURE_KIND_COUNT]);

// After a dispatch was recorded: one item per image the dispatch writes, in binding order, unless
// paused. Runs on the recording thread; takes the context mutex itself.
void debug_texture(Context* ctx, const Program* program, std::span<const Image_Descriptor> images,
                   const std::source_location& loc);

// Records the check of one texture level: the debug dispatch and the download of its slot. False
// (with the item released) when the format is not examined, the texture is a cube map, the debug
// program is not ready, or no slot, staging memory, promise or command room is left.
bool debug_item_init(Debug_Item* item, Debug* debug, Texture* texture, u64 level, std::string_view program,
                     const std::source_location& loc);
// Frees the item's texts, gives its slot of the buffer back and clears it. The caller holds the
// context mutex.
void debug_item_fini(Debug_Item* item, Debug* debug);

// Start of frame execution: once every debug program is ready, reports the items whose download is
// done (warnings on standard output, then a clear of their slot) and releases them with those whose
// download failed.
void debug_update(Context* ctx);

// Releases every queued item, the pool, the slot bits and the buffer, and zeroes the record.
void debug_fini(Context* ctx);

// A text between double quotes with quotes, backslashes and control characters escaped.
std::string quote_text(std::string_view text);

}  // namespace qri
