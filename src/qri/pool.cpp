/*
 * Sets up, counts and tears down a slot pool, which is a bitmap of 64-bit words beside one block
 * of slots. pool_init calls pool_fini to undo a partial set-up, and pool_fini first counts the
 * bits still set, since a leak ends the program through runtime_assert_failed.
 */
#include "qri/pool.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace qri {

bool pool_init(Pool* pool, i64 size, i64 capacity, std::string_view label, core::Allocator allocator) {
    *pool = Pool{};
    pool->size = size;
    pool->label = label;
    if (size <= 0 || capacity < 0) return false;
    // Rounds up to whole words: a capacity of 100 gives 163 / 64 = 2 words, whose last 28 bits
    // have no slot.
    i64 words = (capacity + 63) / 64;
    pool->allocated = static_cast<Pool_Bit_Word*>(
        core::mem_alloc((usize)words * sizeof(Pool_Bit_Word), alignof(Pool_Bit_Word), allocator));
    // A capacity of 0 needs no words, so null is a failure only when some were asked for.
    // allocated_len is still 0 here, which keeps pool_fini from reading the missing words.
    if (!pool->allocated && words > 0) {
        pool_fini(pool, allocator);
        return false;
    }
    pool->allocated_len = words;
    pool->data = static_cast<u8*>(core::mem_alloc((usize)(size * capacity), 16, allocator));
    if (!pool->data && capacity > 0) {
        pool_fini(pool, allocator);
        return false;
    }
    pool->data_len = size * capacity;
    return true;
}

i64 pool_count(const Pool* pool) {
    i64 n = 0;
    for (i64 w = 0; w < pool->allocated_len; ++w) n += std::popcount(pool->allocated[w]);
    return n;
}

void runtime_assert_failed(std::string_view message, const std::source_location& loc) {
    // Through the logger for the log file, and always onto standard error, which a console logger
    // writes to already.
    const core::Logger& logger = core::context().logger;
    core::log(core::Fatal, message, loc);
    if (logger.procedure != core::console_logger().procedure || core::Fatal < logger.lowest_level) {
        std::fprintf(stderr, "%s(%u:%u): runtime assertion failed: %.*s\n", loc.file_name(), (unsigned)loc.line(),
                     (unsigned)loc.column(), (int)message.size(), message.data());
    }
    // abort need not flush open streams, so buffered output is pushed out first.
    std::fflush(nullptr);
    std::abort();
}

void pool_fini(Pool* pool, core::Allocator allocator, const std::source_location& loc) {
    i64 leaked = pool_count(pool);
    if (leaked != 0) {
        // Objects that were never destroyed are a programming error of the caller.
        runtime_assert_failed(fmt::format("leaked {} objects in {} pool", leaked, pool->label), loc);
    }
    core::mem_free(pool->allocated, allocator);
    core::mem_free(pool->data, allocator);
    *pool = Pool{};
}

}  // namespace qri
