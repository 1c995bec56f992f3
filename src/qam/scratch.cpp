// The encoders' working memory: an arena per write on the thread that runs it.
#include <cstdlib>

#include "qam/formats_internal.h"

namespace qam {

namespace {

thread_local core::Virtual_Arena* open_arena = nullptr;

// Blocks as malloc aligns them.
constexpr usize SCRATCH_ALIGNMENT = 16;

}  // namespace

Scratch_Arena::Scratch_Arena() {
    if (core::virtual_arena_init(&arena_, 1u << 20) != core::Virtual_Arena_Error::None) return;
    previous_ = open_arena;
    open_arena = &arena_;
    open_ = true;
}

Scratch_Arena::~Scratch_Arena() {
    if (!open_) return;
    open_arena = previous_;
    core::virtual_arena_destroy(&arena_);
}

void* scratch_allocate(usize size) {
    if (!open_arena) return std::malloc(size);
    return core::virtual_arena_alloc(open_arena, size, SCRATCH_ALIGNMENT);
}

void* scratch_reallocate(void* block, usize old_size, usize size) {
    if (!open_arena) return std::realloc(block, size);
    return core::mem_resize(block, old_size, size, SCRATCH_ALIGNMENT, core::virtual_arena_allocator(open_arena));
}

void scratch_free(void* block) {
    if (!open_arena) std::free(block);
}

}  // namespace qam
