/*
 * Counts NaN and infinite texels in float textures that a program has written and prints a warning
 * for each count that is not zero. debug_texture makes one item per written image; debug_item_init
 * gives it a slot in a shared results buffer and records a check dispatch followed by a download
 * of that slot. A later debug_update polls the queued items, prints what it finds and gives slots
 * and items back. The slot bits, the item pool and the queue are shared between threads and change
 * under the context's mutex once debug_init has set them up. Until debug_init has succeeded, and
 * again after debug_fini, debug.ctx is null and both debug_texture and debug_update return at
 * once.
 */
#include "qri/debug.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/heap.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/technique.h"

namespace qri {

// Entries follow the order of Texture_Kind: init looks them up by index, and debug_init turns the
// same index back into the kind whose programs it loads.
const std::string_view debug_technique_names[TEXTURE_KIND_COUNT] = {"debug_texture_1d", "debug_texture_2d",
                                                                    "debug_texture_3d", "debug_texture_cm"};

namespace {

// One bit per slot, so word w covers slots w * 64 to w * 64 + 63.
constexpr i64 OFFSET_WORDS = DEBUG_ITEM_CAPACITY / 64;

// Takes the lowest free slot of the debug buffer; false when every slot is in use. Caller holds the mutex.
bool take_offset(Debug* debug, u64* offset) {
    for (usize w = 0; w < debug->offsets.size(); w++) {
        const u64 word = debug->offsets[w];
        // A full word has to be skipped here: countr_one would give 64 for it, and a shift by 64
        // is undefined.
        if (word == ~u64(0)) continue;
        // The count of ones at the low end is the index of the lowest zero bit. With word 1 ending
        // in binary 0111, the bit is 3 and the slot is 1 * 64 + 3 = 67.
        const int bit = std::countr_one(word);
        debug->offsets[w] = word | (u64(1) << bit);
        *offset = w * 64 + static_cast<u64>(bit);
        return true;
    }
    return false;
}

// The result is a view into the argument, so it lives no longer than that text. "src/a/b.cpp"
// gives "b.cpp", and a path without a slash comes back whole.
std::string_view last_path_component(std::string_view path) {
    const usize slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Cube maps do not reach a report, as debug_item_init turns them down before an item is queued.
std::string_view kind_text(Texture_Kind kind) {
    switch (kind) {
    case Texture_Kind::TEXTURE_1D: return "1D";
    case Texture_Kind::TEXTURE_2D: return "2D";
    default: return "3D";  // cube maps too
    }
}

// One message formatted into a buffer of 1,024 bytes and written to standard output at once.
template <class... Args>
void print_line(fmt::format_string<Args...> format, Args&&... args) {
    char line[1024];
    const auto r = fmt::format_to_n(line, sizeof line, format, std::forward<Args>(args)...);
    // format_to_n returns the length the whole message would have had, not what it stored. For a
    // message of 1,500 bytes r.size is 1,500, and without the cap fwrite would read past the end
    // of line.
    const usize n = std::min<usize>(r.size, sizeof line);
    std::fwrite(line, 1, n, stdout);
    std::fflush(stdout);
}

// Reads only what the item holds and never follows item.texture, since frames pass between the
// write and the report. A line looks like: WARNING: 2D texture "color" level 0 written by Dispatch
// at b.cpp:42 (blur) on frame 7 contains 3 NaN(s)
void report(const Debug_Item& item, u32 count, std::string_view what) {
    print_line("WARNING: {} texture {} level {} written by {} at {}:{} ({}) on frame {} contains {} {}(s)\n",
               kind_text(item.kind), quote_text(item.texture_label), item.level, item.cause,
               last_path_component(item.location.file_path.view()), item.location.line, item.program, item.frame,
               count, what);
}

// Records a clear of the slot's 16 bytes (caller holds the mutex); a full command buffer skips it.
void clear_slot(Context* ctx, Buffer* buffer, u64 offset, const std::source_location& loc) {
    auto* cmd = reserve<Command_Clear>(ctx, Command_Kind::CLEAR, loc);
    if (!cmd) return;
    // The heap is looked up for each command instead of being remembered, because a heap that
    // grows is replaced by another.
    cmd->resource = Resource::of(current_heap(buffer->heap));
    cmd->region = Resource_Region::of(Heap_Subregion{buffer->offset, offset * DEBUG_SLOT_BYTES, DEBUG_SLOT_BYTES});
    cmd->data.value = Clear_Value{};
    cmd->data.value.tag = Clear_Value_Tag::u8;
    cmd->data.tag = Clear_Data_Tag::VALUE;
    ctx->stat_clears[0] += 1;
}

// Caller holds the mutex. The slot bit goes back first, while the item still knows its offset; the
// record's memory goes last. The queue is left alone, so the caller has to drop its pointer to the
// item.
void release_item(Debug* debug, Debug_Item* item) {
    debug_item_fini(item, debug);
    item->~Debug_Item();
    pool_free(&debug->items, item);
}

}  // namespace

// Puts the text in double quotes and escapes what would break a one-line message: a tab becomes
// \t, and a control byte such as 0x1B becomes \x1b.
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative and would pass as control
            // characters without the cast. With it, UTF-8 text goes through unchanged.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
            else out += c;
        }
    }
    out += '"';
    return out;
}

// Picks the check program by format; false means the format is not checked, and *program is then
// left unset.
bool debug_program_for(Texture_Format format, Debug_Program* program) {
    switch (format) {
    case Texture_Format::R_F16: *program = Debug_Program::R_F16; return true;
    case Texture_Format::RG_F16: *program = Debug_Program::RG_F16; return true;
    case Texture_Format::RGBA_F16: *program = Debug_Program::RGBA_F16; return true;
    case Texture_Format::R_F32: *program = Debug_Program::R_F32; return true;
    case Texture_Format::RG_F32: *program = Debug_Program::RG_F32; return true;
    case Texture_Format::RGBA_F32: *program = Debug_Program::RGBA_F32; return true;
    case Texture_Format::D32F: *program = Debug_Program::R_F16; return true;
    default: return false;
    }
}

// Fills one row of the program table: entries 0 to 2 from the FOR_F16 configuration, 3 to 5 from
// FOR_F32. debug_item_init indexes the row with a Debug_Program value, so the enum and this layout
// must change together. On false the row may be partly filled; debug_init then resets the whole
// record.
bool debug_load_programs(Debug* debug, Texture_Kind kind, Technique& technique) {
    Technique_Configuration* f16 = technique.configurations.lookup("FOR_F16");
    Technique_Configuration* f32 = technique.configurations.lookup("FOR_F32");
    if (!f16 || !f32) return false;
    Technique_Program** row = debug->programs[static_cast<u8>(kind)];
    for (u32 i = 0; i < 3; i++) {
        row[i] = technique_configuration_get_program(*f16, i);
        row[3 + i] = technique_configuration_get_program(*f32, i);
        if (!row[i] || !row[3 + i]) return false;
    }
    return true;
}

// Each failure goes through debug_fini, which copes with a record built only in part. The
// context's own fini calls debug_fini again after that, which finds an empty record and has
// nothing left to free.
bool debug_init(Context* ctx, Technique* const (&techniques)[TEXTURE_KIND_COUNT]) {
    Debug& debug = ctx->debug;
    auto fail = [ctx] {
        debug_fini(ctx);
        return false;
    };
    for (int k = 0; k < TEXTURE_KIND_COUNT; k++)
        if (!techniques[k] || !debug_load_programs(&debug, static_cast<Texture_Kind>(k), *techniques[k])) return fail();
    // The record size is rounded up to a multiple of 16: 100 bytes would give (100 + 15) / 16 * 16
    // = 112.
    if (!pool_init(&debug.items, static_cast<i64>((sizeof(Debug_Item) + 15) / 16 * 16), DEBUG_ITEM_CAPACITY,
                   "Debug Items", core::context().allocator))
        return fail();
    try {
        debug.offsets.assign(OFFSET_WORDS, 0);
        debug.queue.reserve(DEBUG_QUEUE_START);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    debug.buffer = create_buffer(ctx, 6, DEBUG_BUFFER_BYTES);
    if (!debug.buffer) return fail();
    // New GPU memory holds whatever it held: every slot starts from zero counts.
    ctx->mutex.lock();
    auto* cmd = reserve<Command_Clear>(ctx, Command_Kind::CLEAR, std::source_location::current());
    if (cmd) {
        cmd->resource = Resource::of(current_heap(debug.buffer->heap));
        cmd->region = Resource_Region::of(Heap_Subregion{debug.buffer->offset, 0, DEBUG_BUFFER_BYTES});
        cmd->data.value = Clear_Value{};
        cmd->data.value.tag = Clear_Value_Tag::u8;
        cmd->data.tag = Clear_Data_Tag::VALUE;
        ctx->stat_clears[0] += 1;
    }
    ctx->mutex.unlock();
    // Checked only after the unlock, because debug_fini takes the same mutex.
    if (!cmd) return fail();
    // Set last, since a non-null ctx is what tells debug_texture and debug_update that programs,
    // pool and buffer are all there.
    debug.ctx = ctx;
    // While this is set debug_texture queues nothing; debug_update still handles items that are
    // already queued.
    debug.paused = true;
    return true;
}

// Called without the mutex held. A failure costs only the check of that one image: the loop goes
// on with the next, and the caller is not told.
void debug_texture(Context* ctx, const Program* program, std::span<const Image_Descriptor> images,
                   const std::source_location& loc) {
    Debug& debug = ctx->debug;
    if (!debug.ctx) return;
    const std::string_view name = program ? label_text(program->label) : std::string_view();
    for (const Image_Descriptor& image : images) {
        // The check dispatch binds its image for reading only, so this test also keeps a check
        // from being checked in turn.
        if (!(image.access.access & VALUE_ACCESS_WRITE) || !image.texture) continue;
        ctx->mutex.lock();
        if (debug.paused) {
            ctx->mutex.unlock();
            return;
        }
        void* slot = pool_allocate(&debug.items);
        ctx->mutex.unlock();
        if (!slot) continue;
        // Filling the item needs no lock around it: debug_update cannot see it before it is in the
        // queue, and debug_item_init locks for itself where it touches shared state.
        auto* item = new (slot) Debug_Item{};
        if (debug_item_init(item, &debug, image.texture, image.level, name, loc)) {
            ctx->mutex.lock();
            try {
                debug.queue.push_back(item);
            } catch (const std::bad_alloc&) {
                // Its download stays recorded; the transfer goes with the promise sweep.
                release_item(&debug, item);
            }
            ctx->mutex.unlock();
        } else {
            ctx->mutex.lock();
            // The failed debug_item_init has already given back any slot bit, so only the record
            // itself is left to free.
            item->~Debug_Item();
            pool_free(&debug.items, item);
            ctx->mutex.unlock();
        }
    }
}

bool debug_item_init(Debug_Item* item, Debug* debug, Texture* texture, u64 level, std::string_view program,
                     const std::source_location& loc) {
    Context* ctx = debug->ctx;
    auto fail = [&] {
        ctx->mutex.lock();
        debug_item_fini(item, debug);
        ctx->mutex.unlock();
        return false;
    };
    // 1. Only formats with a check program, and levels the texture has.
    Debug_Program which;
    // Nothing has been taken yet, so these two exits skip the clean-up in fail.
    if (!texture || !debug_program_for(texture->format, &which)) return false;
    if (level >= static_cast<u64>(texture->level_count) || level >= static_cast<u64>(MAX_TEXTURE_LEVELS)) return false;
    // 2. A free slot in the results buffer.
    ctx->mutex.lock();
    u64 offset = 0;
    const bool have_offset = take_offset(debug, &offset);
    ctx->mutex.unlock();
    if (!have_offset) return false;
    // 3. The item: which texture, level and frame.
    item->offset = offset;
    item->texture = texture;
    item->texture_label.assign(label_text(texture->label));
    item->kind = texture->kind;
    item->level = level;
    item->frame = ctx->frame_timer.frame_number;
    // This text also marks the item as owning a slot: debug_item_fini frees the bit only when
    // cause is not empty, so it must be set before the first exit through leave.
    item->cause = "Dispatch";
    item->program.assign(program);
    item->location = make_location(loc);
    // 4. Every exit from here records the group's end first.
    const bool begun = debug_begin(ctx, -1, "Debug Texture", loc);
    // Must be called with the mutex released, since fail locks it.
    auto leave = [&](bool ok) {
        debug_end(ctx, begun, loc);
        return ok ? true : fail();
    };
    // 5. The check program for this kind and format (cube maps have none).
    if (texture->kind == Texture_Kind::TEXTURE_CM) return leave(false);
    Technique_Program* tp = debug->programs[static_cast<u8>(texture->kind)][static_cast<u8>(which)];
    if (!tp) return leave(false);
    const Program_Evaluation evaluation = technique_program_evaluate(ctx, *tp, loc);
    // A check program that is still being built drops this item; the write goes unchecked and is
    // not tried again.
    if (!evaluation.ready || !evaluation.program) return leave(false);
    Program* check = evaluation.program;
    // 6. One invocation per texel of the level.
    const Texture_Level& l = texture->levels[level];
    const std::array<u32, 3> local = check->local_size.value_or(std::array<u32, 3>{1, 1, 1});
    std::array<u32, 3> groups;
    for (int i = 0; i < 3; i++) {
        const u32 size = std::max<u32>(local[i], 1);
        // Rounds up so that texels at the edge are covered: an extent of 13 with a local size of 8
        // gives (13 - 1 + 8) / 8 = 2 groups, where plain division would give 1.
        groups[i] = (l.extent[i] - 1 + size) / size;
    }
    // 7. Check the level into the slot.
    Buffer_Descriptor slot{};
    slot.buffer = debug->buffer;
    slot.access.access = VALUE_ACCESS_READ | VALUE_ACCESS_WRITE;
    slot.offset = offset * DEBUG_SLOT_BYTES;
    slot.length = DEBUG_SLOT_BYTES;
    Image_Descriptor image{};
    image.texture = texture;
    image.level = level;
    image.access.access = VALUE_ACCESS_READ;
    // Has to be recorded ahead of the download below, which copies the counts this dispatch
    // writes.
    if (!dispatch(check, {&slot, 1}, {&image, 1}, {}, groups, loc)) return leave(false);
    // 8. A transfer for the results buffer.
    Transfer_Memory memory = create_buffer_transfer(debug->buffer);
    if (!memory.transfer) return leave(false);
    // 9. Queue the download of the slot.
    ctx->mutex.lock();
    Promise promise = promise_create_unlocked(ctx);
    auto* cmd = promise ? reserve<Command_Transfer>(ctx, Command_Kind::DOWNLOAD, loc) : nullptr;
    if (!cmd) {
        // No transfer refers to the promise yet, so it can go straight back to its pool.
        if (promise) pool_free(&ctx->promise_pool, promise);
        ctx->mutex.unlock();
        release_transfer(memory.transfer);
        return leave(false);
    }
    cmd->transfer = memory.transfer;
    cmd->resource = Resource::of(current_heap(debug->buffer->heap));
    cmd->region = Resource_Region::of(Heap_Subregion{debug->buffer->offset, offset * DEBUG_SLOT_BYTES, DEBUG_SLOT_BYTES});
    memory.transfer->promise = promise;
    ctx->stat_download_bytes[0] += DEBUG_SLOT_BYTES;
    ctx->stat_downloads[0] += 1;
    ctx->mutex.unlock();
    // 10. The item waits for its download.
    item->transfer = memory.transfer;
    item->promise = promise;
    return leave(true);
}

// Caller holds the mutex. Slot 67 clears bit 3 of word 1. Resetting the item empties cause, so a
// second call would not free a bit that another item may have taken since.
void debug_item_fini(Debug_Item* item, Debug* debug) {
    const u64 offset = item->offset;
    // The offset alone cannot tell, because 0 is a valid slot and also the value in an empty item.
    const bool had_slot = !item->cause.empty();  // a slot is taken before the item is filled
    if (had_slot && offset / 64 < debug->offsets.size())
        debug->offsets[offset / 64] &= ~(u64(1) << (offset % 64));
    *item = Debug_Item{};
}

void debug_update(Context* ctx) {
    Debug& debug = ctx->debug;
    if (!debug.ctx) return;
    // 1. Every debug program is evaluated (which starts the builds of those never built); nothing is
    //    reported until all of them are ready.
    bool ready = true;
    for (auto& row : debug.programs) {
        for (Technique_Program* tp : row) {
            // The loop does not stop at the first program that is not ready, so that all builds
            // get started in the same pass.
            if (!tp || !technique_program_evaluate(ctx, *tp).ready) ready = false;
        }
    }
    if (!ready) return;
    // 2. Report the finished downloads' NaN and Inf counts, then free their items.
    ctx->mutex.lock();
    for (usize i = 0; i < debug.queue.size();) {
        Debug_Item* item = debug.queue[i];
        // An item without a promise counts as failed: it is released without a report instead of
        // staying in the queue forever.
        const Promise_Result result = item->promise ? promise_poll(item->promise) : Promise_Result::FAILED;
        if (result == Promise_Result::PENDING) {
            i++;
            continue;
        }
        if (result == Promise_Result::READY) {
            const std::span<u8> bytes = transfer_bytes(item->transfer);
            // The transfer was made for the whole results buffer, so the counts lie at the slot's
            // own offset in it and not at the start.
            const u64 at = item->offset * DEBUG_SLOT_BYTES;
            if (at + 8 <= bytes.size()) {
                u32 counts[2];
                // Two 32-bit counts, NaN first and then Inf; the copy avoids reading them through
                // a pointer that may not be aligned for u32.
                std::memcpy(counts, bytes.data() + at, sizeof counts);
                if (counts[0] != 0) report(*item, counts[0], "NaN");
                if (counts[1] != 0) report(*item, counts[1], "Inf");
                // A slot with two zero counts needs no clear. Otherwise the clear is recorded
                // before release_item frees the bit, so that it comes ahead of any dispatch by the
                // slot's next owner.
                if (counts[0] != 0 || counts[1] != 0)
                    clear_slot(ctx, debug.buffer, item->offset, std::source_location::current());
            }
        }
        release_item(&debug, item);
        // The next item moves into position i, so i stays as it is.
        debug.queue.erase(debug.queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ctx->mutex.unlock();
}

// Items still waiting for their download are dropped without a report. The context's fini calls
// this before its last executions, while the backend is still running.
void debug_fini(Context* ctx) {
    Debug& debug = ctx->debug;
    if (debug.items.data) {
        ctx->mutex.lock();
        for (Debug_Item* item : debug.queue) release_item(&debug, item);
        debug.queue.clear();
        ctx->mutex.unlock();
        pool_fini(&debug.items, core::context().allocator);
    }
    // Done after the unlock, as calls that create or record take the mutex themselves.
    if (debug.buffer) destroy_buffer(debug.buffer);
    debug = Debug{};
}

}  // namespace qri
