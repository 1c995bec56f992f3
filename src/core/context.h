#pragma once
// The implicit per-thread context: current allocator, temporary arena and logger.
//
// Every thread owns one `Context` (thread_local). The main thread resets the temporary arena once per
// frame; a worker resets it after each job. Nothing taken from the temporary allocator may be kept
// past that point.
#include <source_location>
#include <string>
#include <string_view>

#include "core/types.h"

namespace core {

// ---- Allocators ----------------------------------------------------------------------------------

enum class Allocator_Mode : u8 { Alloc, Free, Resize, Free_All };

// An allocator is a procedure and its data. `Alloc` returns zeroed memory; `Resize` keeps the old
// bytes and zeroes the new ones; `Free_All` is only meaningful for arenas.
struct Allocator {
    void* (*procedure)(void* data, Allocator_Mode mode, usize size, usize alignment, void* old_memory,
                       usize old_size) = nullptr;
    void* data = nullptr;
};

Allocator heap_allocator();
// Hands the heap's wholly free pages back to the system. The C library keeps freed memory for reuse,
// so a burst of large allocations freed together (an export) would otherwise stay resident for the
// rest of the run. Costs a walk over the heap's free lists: for the end of such work, not for a frame.
void heap_release_free_pages();

void* mem_alloc(usize size, usize alignment, Allocator allocator);
void mem_free(void* memory, Allocator allocator);
void* mem_resize(void* memory, usize old_size, usize new_size, usize alignment, Allocator allocator);
void mem_free_all(Allocator allocator);

// A growing arena of chained blocks. Individual frees are no-ops; `arena_reset` releases
// everything but the first block, which is kept for reuse.
struct Arena {
    struct Block;
    Block* first = nullptr;
    Block* current = nullptr;
    usize block_size = 64 * 1024;
    usize used = 0;  // bytes handed out since the last reset
};

Allocator arena_allocator(Arena* arena);
void* arena_alloc(Arena* arena, usize size, usize alignment);
void arena_reset(Arena* arena);
void arena_destroy(Arena* arena);

// ---- Logging -------------------------------------------------------------------------------------

enum Logger_Level : i64 {
    Debug = 0,
    Info = 10,
    Warning = 20,
    Error = 30,
    Fatal = 40,
};

// Bit numbers of the 16-bit option set.
enum class Logger_Option : u16 {
    Level = 0,
    Date = 1,
    Time = 2,
    Short_File_Path = 3,
    Long_File_Path = 4,
    Line = 5,
    Procedure = 6,
    Terminal_Color = 7,
    Thread_Id = 8,
};

struct Logger_Options {
    u16 bits = 0;
    constexpr bool has(Logger_Option o) const { return (bits >> static_cast<u16>(o)) & 1u; }
    constexpr Logger_Options& set(Logger_Option o) {
        bits = static_cast<u16>(bits | (1u << static_cast<u16>(o)));
        return *this;
    }
    constexpr Logger_Options& clear(Logger_Option o) {
        bits = static_cast<u16>(bits & ~(1u << static_cast<u16>(o)));
        return *this;
    }
};

constexpr Logger_Options make_options(std::initializer_list<Logger_Option> list) {
    Logger_Options o;
    for (auto x : list) o.set(x);
    return o;
}

using Logger_Proc = void (*)(void* data, Logger_Level level, std::string_view text, Logger_Options options,
                             const std::source_location& location);

struct Logger {
    Logger_Proc procedure = nullptr;
    void* data = nullptr;
    Logger_Level lowest_level = Debug;
    Logger_Options options;
};

// A logger that prints each message as one plain line to standard error. Threads start with it.
Logger console_logger();
// A logger that drops everything.
Logger nil_logger();

// ---- The per-thread context ----------------------------------------------------------------------

struct Context {
    Allocator allocator;       // the current allocator (the heap unless a caller installs another)
    Allocator temp_allocator;  // over `temp_arena`
    Arena* temp_arena = nullptr;
    Logger logger;
};

// The calling thread's context; created on first use with the heap allocator, a fresh temporary arena
// and the console logger.
Context& context();

// Resets the calling thread's temporary arena.
void free_all_temp();

// Copies text into the calling thread's temporary arena; valid until the next reset.
std::string_view temp_string(std::string_view text);

// ---- Log calls -----------------------------------------------------------------------------------

// Sends one message through the calling thread's logger, dropping it below the logger's lowest level.
void log(Logger_Level level, std::string_view text,
         const std::source_location& location = std::source_location::current());

}  // namespace core
