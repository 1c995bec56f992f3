/*
 * Serves memory and log messages through procedures that a thread can swap in its own context.
 * Heap and arena sit behind the same call with a mode, so mem_alloc and its siblings work with
 * either. The first call of context() on a thread builds a holder that joins the heap, a temporary
 * arena and the console logger; log() and temp_string() then use whatever the context holds at
 * that moment. Arena memory is given back as a whole, by a reset or when the thread ends.
 */
#include "core/context.h"

#include "core/log.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace core {

// ---- Heap ------------------------------------------------------------------------------------------

namespace {

void* heap_proc(void*, Allocator_Mode mode, usize size, usize alignment, void* old_memory, usize old_size) {
    switch (mode) {
    case Allocator_Mode::Alloc: {
        // A zero size still gets a block of its own, so null means failure and nothing else.
        if (size == 0) size = 1;
        // posix_memalign rejects alignments below a pointer's size, 0 included; larger ones must
        // be powers of two.
        if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
        void* p = nullptr;
        if (posix_memalign(&p, alignment, size) != 0) return nullptr;
        std::memset(p, 0, size);
        return p;
    }
    case Allocator_Mode::Free: std::free(old_memory); return nullptr;
    // Allocates, copies and frees, because realloc would not keep a larger alignment. On failure
    // the old block stays valid and still belongs to the caller. Growing 16 bytes to 64 copies 16
    // and leaves 48 zero, so old_size must be the block's true size.
    case Allocator_Mode::Resize: {
        void* p = heap_proc(nullptr, Allocator_Mode::Alloc, size, alignment, nullptr, 0);
        if (!p) return nullptr;
        if (old_memory) {
            std::memcpy(p, old_memory, old_size < size ? old_size : size);
            std::free(old_memory);
        }
        return p;
    }
    case Allocator_Mode::Free_All: return nullptr;
    }
    return nullptr;
}

}  // namespace

Allocator heap_allocator() { return Allocator{heap_proc, nullptr}; }

void heap_release_free_pages() { malloc_trim(0); }

void* mem_alloc(usize size, usize alignment, Allocator a) {
    return a.procedure ? a.procedure(a.data, Allocator_Mode::Alloc, size, alignment, nullptr, 0) : nullptr;
}
void mem_free(void* memory, Allocator a) {
    if (memory && a.procedure) a.procedure(a.data, Allocator_Mode::Free, 0, 0, memory, 0);
}
void* mem_resize(void* memory, usize old_size, usize new_size, usize alignment, Allocator a) {
    return a.procedure ? a.procedure(a.data, Allocator_Mode::Resize, new_size, alignment, memory, old_size)
                       : nullptr;
}
void mem_free_all(Allocator a) {
    if (a.procedure) a.procedure(a.data, Allocator_Mode::Free_All, 0, 0, nullptr, 0);
}

// ---- Arena -----------------------------------------------------------------------------------------

struct Arena::Block {
    Block* next;
    usize capacity;
    // Index in `bytes` of the first byte not yet handed out.
    usize offset;
    // Start of the payload, which runs on for `capacity` bytes within the same malloc.
    alignas(std::max_align_t) unsigned char bytes[1];
};

// The payload is left unset; arena_alloc zeroes each piece as it hands it out, which reused memory
// needs anyway.
static Arena::Block* new_block(usize capacity) {
    void* mem = std::malloc(offsetof(Arena::Block, bytes) + capacity);
    if (!mem) return nullptr;
    auto* b = static_cast<Arena::Block*>(mem);
    b->next = nullptr;
    b->capacity = capacity;
    b->offset = 0;
    return b;
}

// Moves an offset forward through the current block and chains a new block when the piece does not
// fit. The alignment must be a power of two for the mask below to work.
void* arena_alloc(Arena* arena, usize size, usize alignment) {
    if (alignment == 0) alignment = 1;
    if (size == 0) size = 1;
    if (!arena->current) {
        // Adding the alignment leaves room for the worst padding, alignment - 1 bytes, in a block
        // made for one large piece.
        usize cap = arena->block_size > size + alignment ? arena->block_size : size + alignment;
        arena->first = arena->current = new_block(cap);
        if (!arena->current) return nullptr;
    }
    for (;;) {
        Arena::Block* b = arena->current;
        uintptr_t base = reinterpret_cast<uintptr_t>(b->bytes);
        // Rounds the address, not the offset, since the payload itself is aligned only to
        // max_align_t. With base 0x1010, offset 5 and alignment 64, 0x1015 rounds up to 0x1040, so
        // the piece starts at 48.
        usize aligned = ((base + b->offset + alignment - 1) & ~(uintptr_t)(alignment - 1)) - base;
        if (aligned + size <= b->capacity) {
            b->offset = aligned + size;
            arena->used += size;
            void* p = b->bytes + aligned;
            std::memset(p, 0, size);
            return p;
        }
        if (b->next) {  // blocks kept from before a reset
            b->next->offset = 0;
            arena->current = b->next;
            continue;
        }
        usize cap = arena->block_size > size + alignment ? arena->block_size : size + alignment;
        b->next = new_block(cap);
        // The current block stays in place, so smaller requests can still succeed after this
        // failure.
        if (!b->next) return nullptr;
        arena->current = b->next;
    }
}

void arena_reset(Arena* arena) {
    if (!arena->first) return;
    // Keep the first block; release the rest so a single large frame does not pin memory for good.
    Arena::Block* b = arena->first->next;
    while (b) {
        Arena::Block* next = b->next;
        std::free(b);
        b = next;
    }
    // arena_alloc follows `next`, so a link left here would lead it into freed blocks.
    arena->first->next = nullptr;
    arena->first->offset = 0;
    arena->current = arena->first;
    arena->used = 0;
}

void arena_destroy(Arena* arena) {
    Arena::Block* b = arena->first;
    while (b) {
        Arena::Block* next = b->next;
        std::free(b);
        b = next;
    }
    // With both pointers null the arena can be used again; the next allocation starts a new chain.
    arena->first = arena->current = nullptr;
    arena->used = 0;
}

static void* arena_proc(void* data, Allocator_Mode mode, usize size, usize alignment, void* old_memory,
                        usize old_size) {
    auto* arena = static_cast<Arena*>(data);
    switch (mode) {
    case Allocator_Mode::Alloc: return arena_alloc(arena, size, alignment ? alignment : alignof(std::max_align_t));
    case Allocator_Mode::Free: return nullptr;
    // Takes a new piece even when shrinking, and the old one stays occupied until the reset, so
    // repeated growth adds up.
    case Allocator_Mode::Resize: {
        void* p = arena_alloc(arena, size, alignment ? alignment : alignof(std::max_align_t));
        if (p && old_memory) std::memcpy(p, old_memory, old_size < size ? old_size : size);
        return p;
    }
    case Allocator_Mode::Free_All: arena_reset(arena); return nullptr;
    }
    return nullptr;
}

Allocator arena_allocator(Arena* arena) { return Allocator{arena_proc, arena}; }

// ---- Loggers ---------------------------------------------------------------------------------------

static void console_proc(void*, Logger_Level level, std::string_view text, Logger_Options,
                         const std::source_location& loc) {
    // Tests thresholds from the top, so an in-between level such as 25 prints as WARN.
    const char* header = level >= Fatal ? "[FATAL] --- "
                         : level >= Error ? "[ERROR] --- "
                         : level >= Warning ? "[WARN ] --- "
                         : level >= Info ? "[INFO ] --- "
                                         : "[DEBUG] --- ";
    const std::string_view procedure = procedure_name(loc.function_name());
    std::fprintf(stderr, "%s[%s:%u:%.*s()] %.*s\n", header, loc.file_name(), (unsigned)loc.line(), (int)procedure.size(),
                 procedure.data(), (int)text.size(), text.data());
}

static void nil_proc(void*, Logger_Level, std::string_view, Logger_Options, const std::source_location&) {}

Logger console_logger() { return Logger{console_proc, nullptr, Debug, {}}; }
Logger nil_logger() { return Logger{nil_proc, nullptr, Fatal, {}}; }

// ---- Context ---------------------------------------------------------------------------------------

namespace {

// `ctx` points at the `arena` beside it, so a holder must stay where it was built; a copy would
// still refer to the first arena.
struct Thread_Context_Holder {
    Arena arena;
    Context ctx;
    Thread_Context_Holder() {
        ctx.allocator = heap_allocator();
        ctx.temp_arena = &arena;
        ctx.temp_allocator = arena_allocator(&arena);
        ctx.logger = console_logger();
    }
    ~Thread_Context_Holder() { arena_destroy(&arena); }
};

}  // namespace

// The reference belongs to the calling thread and dangles once that thread has ended.
Context& context() {
    thread_local Thread_Context_Holder holder;
    return holder.ctx;
}

void free_all_temp() {
    Context& c = context();
    if (c.temp_arena) arena_reset(c.temp_arena);
}

std::string_view temp_string(std::string_view text) {
    Context& c = context();
    // The extra byte stays zero because Alloc returns zeroed memory, so the result's data also
    // works as a C string.
    char* p = static_cast<char*>(mem_alloc(text.size() + 1, 1, c.temp_allocator));
    if (!p) return {};
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return std::string_view(p, text.size());
}

void log(Logger_Level level, std::string_view text, const std::source_location& location) {
    const Logger& logger = context().logger;
    if (!logger.procedure || level < logger.lowest_level) return;
    logger.procedure(logger.data, level, text, logger.options, location);
}

}  // namespace core
