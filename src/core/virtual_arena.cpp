#include "core/virtual_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace core {

struct Virtual_Arena::Block {
    Block* next;
    usize reserved;   // bytes of address space, header included
    usize committed;  // bytes readable and writable from the block's start
    usize offset;     // first free byte, from the block's start
    usize last;       // offset of the latest allocation (for in-place resize)
};

namespace {

usize page_size() {
    static const usize size = static_cast<usize>(sysconf(_SC_PAGESIZE));
    return size;
}

usize round_up(usize value, usize to) { return (value + to - 1) / to * to; }

// Reserves a block that can hold `bytes` after its header, and commits the header's page.
Virtual_Arena::Block* reserve_block(usize bytes) {
    const usize page = page_size();
    const usize header = round_up(sizeof(Virtual_Arena::Block), alignof(std::max_align_t));
    if (bytes > SIZE_MAX / 2) return nullptr;
    const usize reserved = round_up(header + bytes, page);
    void* memory = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    if (mprotect(memory, page, PROT_READ | PROT_WRITE) != 0) {
        munmap(memory, reserved);
        return nullptr;
    }
    auto* block = static_cast<Virtual_Arena::Block*>(memory);
    *block = Virtual_Arena::Block{nullptr, reserved, page, header, header};
    return block;
}

// Makes the block's bytes up to `end` usable; fresh anonymous pages read as zero.
bool commit_to(Virtual_Arena::Block* block, usize end) {
    if (end <= block->committed) return true;
    const usize target = round_up(end, page_size());
    if (mprotect(reinterpret_cast<u8*>(block) + block->committed, target - block->committed,
                 PROT_READ | PROT_WRITE) != 0)
        return false;
    block->committed = target;
    return true;
}

// The aligned offset at which `size` bytes fit in the block, or 0 when they do not.
usize fit(const Virtual_Arena::Block* block, usize size, usize alignment) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    const usize aligned = round_up(base + block->offset, alignment) - base;
    if (aligned > block->reserved || size > block->reserved - aligned) return 0;
    return aligned;
}

void* alloc_locked(Virtual_Arena* arena, usize size, usize alignment) {
    if (alignment == 0) alignment = alignof(std::max_align_t);
    if ((alignment & (alignment - 1)) != 0 || alignment > page_size()) return nullptr;
    if (size == 0) size = 1;
    Virtual_Arena::Block* block = arena->current;
    usize at = block ? fit(block, size, alignment) : 0;
    if (at == 0) {
        if (size > SIZE_MAX / 2) return nullptr;
        const usize want = size + alignment > arena->minimum_block_size ? size + alignment : arena->minimum_block_size;
        Virtual_Arena::Block* fresh = reserve_block(want);
        if (!fresh) return nullptr;
        if (block) block->next = fresh;
        else arena->first = fresh;
        arena->current = block = fresh;
        arena->total_reserved += fresh->reserved;
        at = fit(block, size, alignment);
        if (at == 0) return nullptr;
    }
    if (!commit_to(block, at + size)) return nullptr;
    arena->total_used += at + size - block->offset;
    block->offset = at + size;
    block->last = at;
    return reinterpret_cast<u8*>(block) + at;
}

void destroy_locked(Virtual_Arena* arena) {
    Virtual_Arena::Block* block = arena->first;
    while (block) {
        Virtual_Arena::Block* next = block->next;
        munmap(block, block->reserved);
        block = next;
    }
    arena->first = arena->current = nullptr;
    arena->total_used = 0;
    arena->total_reserved = 0;
}

void* virtual_arena_proc(void* data, Allocator_Mode mode, usize size, usize alignment, void* old_memory,
                         usize old_size) {
    auto* arena = static_cast<Virtual_Arena*>(data);
    std::lock_guard lock(arena->mutex);
    switch (mode) {
    case Allocator_Mode::Alloc: return alloc_locked(arena, size, alignment);
    case Allocator_Mode::Free: return nullptr;
    case Allocator_Mode::Resize: {
        Virtual_Arena::Block* block = arena->current;
        // The latest allocation of the current block grows or shrinks where it stands.
        if (old_memory && block && reinterpret_cast<u8*>(block) + block->last == old_memory &&
            size <= block->reserved - block->last) {
            const usize end = block->last + size;
            if (!commit_to(block, end)) return nullptr;
            if (size < old_size) std::memset(static_cast<u8*>(old_memory) + size, 0, old_size - size);
            arena->total_used = arena->total_used - (block->offset - block->last) + size;
            block->offset = end;
            return old_memory;
        }
        void* fresh = alloc_locked(arena, size, alignment);
        if (fresh && old_memory) std::memcpy(fresh, old_memory, old_size < size ? old_size : size);
        return fresh;
    }
    case Allocator_Mode::Free_All: destroy_locked(arena); return nullptr;
    }
    return nullptr;
}

}  // namespace

Virtual_Arena_Error virtual_arena_init(Virtual_Arena* arena, usize minimum_block_size) {
    std::lock_guard lock(arena->mutex);
    destroy_locked(arena);
    arena->minimum_block_size = minimum_block_size;
    Virtual_Arena::Block* block = reserve_block(minimum_block_size);
    if (!block) return Virtual_Arena_Error::Out_Of_Memory;
    arena->first = arena->current = block;
    arena->total_reserved = block->reserved;
    return Virtual_Arena_Error::None;
}

void* virtual_arena_alloc(Virtual_Arena* arena, usize size, usize alignment) {
    std::lock_guard lock(arena->mutex);
    return alloc_locked(arena, size, alignment);
}

void virtual_arena_destroy(Virtual_Arena* arena) {
    std::lock_guard lock(arena->mutex);
    destroy_locked(arena);
}

Allocator virtual_arena_allocator(Virtual_Arena* arena) { return Allocator{virtual_arena_proc, arena}; }

}  // namespace core
