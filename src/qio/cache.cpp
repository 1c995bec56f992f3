// The page cache of a stream: eight 2 MiB pages of one file. Reads and writes at any offset go through
// it; the file is read and written in whole pages, and cut to the logical size at the end.
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qio/driver.h"

namespace qio {

namespace {

bool writable(const Page_Cache* c) { return (c->stream->flags & File_Flag::WRITE) != 0; }
bool readable(const Page_Cache* c) { return (c->stream->flags & File_Flag::READ) != 0; }

// Slot memory is mapped when the slot is first used. Fresh mappings read as zero, and giving the pages
// back to the system (MADV_DONTNEED) zeroes a slot without touching it.
u8* slot_memory(Page_Cache* c, u32 slot) {
    if (!c->data[slot]) {
        void* p = mmap(nullptr, static_cast<usize>(c->page_size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
        c->data[slot] = static_cast<u8*>(p);
    }
    return c->data[slot];
}

void zero_slot(Page_Cache* c, u32 slot) {
    if (c->data[slot] && madvise(c->data[slot], static_cast<usize>(c->page_size), MADV_DONTNEED) != 0) {
        std::memset(c->data[slot], 0, static_cast<usize>(c->page_size));
    }
}

// Writes the whole page at its place in the file. Only a page that was written completely becomes
// clean; otherwise it stays dirty and the caller reports the failure.
bool write_back(Page_Cache* c, Cache_Page* page) {
    Stream* s = c->stream;
    const u8* bytes = c->data[page->slot];
    u64 base = static_cast<u64>(page->index) * static_cast<u64>(c->page_size);
    u64 total = static_cast<u64>(c->page_size);
    u64 done = 0;
    while (done < total) {
        errno = 0;
        u64 n = counted_write_at(s->mount, s->file, bytes + done, total - done, base + done);
        if (n == 0) {
            note_failure(s);
            break;
        }
        done += n;
    }
    if (done < total) return false;
    c->disk_size = std::max(c->disk_size, static_cast<i64>(base + total));
    page->dirty = 0;
    return true;
}

// Cuts the file to `size` through the driver.
bool truncate_file(Page_Cache* c, u64 size) {
    Stream* s = c->stream;
    errno = 0;
    if (op_truncate(s->mount, s->file, size)) return true;
    note_failure(s);
    return false;
}

// Takes the page at list position i out of the cache, zeroing and freeing its slot.
void release_page(Page_Cache* c, i64 i) {
    u32 slot = c->pages[i].slot;
    zero_slot(c, slot);
    c->slot_bits &= ~(u64{1} << slot);
    for (i64 k = i; k + 1 < c->page_count; k++) c->pages[k] = c->pages[k + 1];
    c->page_count--;
    c->pages[c->page_count] = Cache_Page{};
}

}  // namespace

void cache_init(Page_Cache* c, Stream* stream) {
    c->stream = stream;
    c->page_size = CACHE_PAGE_SIZE;
    c->max_pages = CACHE_MAX_PAGES;
    c->page_count = 0;
    for (Cache_Page& p : c->pages) p = Cache_Page{};
    for (u8*& d : c->data) d = nullptr;
    c->slot_bits = 0;
    c->disk_size = 0;
    c->size = 0;
}

void cache_release_memory(Page_Cache* c) {
    for (u8*& d : c->data) {
        if (d) munmap(d, static_cast<usize>(c->page_size));
        d = nullptr;
    }
    c->page_count = 0;
    c->slot_bits = 0;
}

Cache_Page* cache_get_page(Page_Cache* c, u32 index) {
    for (i64 i = 0; i < c->page_count; i++) {
        if (c->pages[i].index == index) {
            c->pages[i].hits++;
            return &c->pages[i];
        }
    }
    if (c->page_count == c->max_pages) {
        // The page found least often leaves; among equals the one taken into use first.
        i64 victim = 0;
        for (i64 i = 1; i < c->page_count; i++) {
            if (c->pages[i].hits < c->pages[victim].hits) victim = i;
        }
        if (writable(c) && c->pages[victim].dirty && !write_back(c, &c->pages[victim])) return nullptr;
        release_page(c, victim);
    }

    u32 slot = 0;
    while (c->slot_bits & (u64{1} << slot)) slot++;
    u8* memory = slot_memory(c, slot);
    if (!memory) return nullptr;
    c->slot_bits |= u64{1} << slot;
    i64 at = c->page_count++;
    c->pages[at] = Cache_Page{index, slot, 0, 0};

    // Load what the file holds of the page; the rest of the slot is zero.
    u64 base = static_cast<u64>(index) * static_cast<u64>(c->page_size);
    if (readable(c) && static_cast<i64>(base) < c->disk_size) {
        Stream* s = c->stream;
        u64 limit = std::min(static_cast<u64>(c->page_size), static_cast<u64>(c->disk_size) - base);
        u64 done = 0;
        while (done < limit) {
            u64 n = counted_read_at(s->mount, s->file, memory + done, limit - done, base + done);
            if (n == 0) break;
            done += n;
        }
        if (done == 0) {
            release_page(c, at);
            return nullptr;
        }
    }
    return &c->pages[at];
}

namespace {

// Walks the pages that cover [offset, offset + n), calling `step(page memory offset, buffer offset,
// count)` for each; stops at the first page that cannot be had. Returns the bytes covered.
template <class Step>
u64 walk_pages(Page_Cache* c, u64 n, u64 offset, bool mark_dirty, Step step) {
    if (n == 0) return 0;
    u64 page_size = static_cast<u64>(c->page_size);
    u64 first = offset / page_size;
    u64 end = (offset + n + page_size - 1) / page_size;
    if (end > (u64{1} << 32)) return 0;  // beyond what 32-bit page numbers reach
    u64 copied = 0;
    for (u64 index = first; index < end && copied < n; index++) {
        Cache_Page* page = cache_get_page(c, static_cast<u32>(index));
        if (!page) break;
        u64 in_page = index == first ? offset - index * page_size : 0;
        u64 take = std::min(page_size - in_page, n - copied);
        if (mark_dirty) page->dirty = 1;
        step(c->data[page->slot] + in_page, copied, take);
        copied += take;
    }
    return copied;
}

}  // namespace

u64 cache_read(Page_Cache* c, void* destination, u64 n, u64 offset) {
    u64 size = static_cast<u64>(c->size);
    if (offset >= size) return 0;
    u64 clipped = offset + n <= size ? n : size - offset;
    auto* dst = static_cast<u8*>(destination);
    return walk_pages(c, clipped, offset, false,
                      [&](const u8* page, u64 at, u64 count) { std::memcpy(dst + at, page, count); });
}

u64 cache_write(Page_Cache* c, const void* source, u64 n, u64 offset) {
    // Bytes written to a stream that cannot write would never reach the file.
    if (!writable(c)) return 0;
    auto* src = static_cast<const u8*>(source);
    u64 copied = walk_pages(c, n, offset, true,
                            [&](u8* page, u64 at, u64 count) { std::memcpy(page, src + at, count); });
    c->size = std::max(c->size, static_cast<i64>(offset + copied));
    return copied;
}

bool cache_truncate(Page_Cache* c, u64 n) {
    u64 page_size = static_cast<u64>(c->page_size);
    // The page holding the new end keeps its bytes below it: write it back before it leaves.
    for (i64 i = 0; i < c->page_count; i++) {
        Cache_Page* p = &c->pages[i];
        u64 begin = static_cast<u64>(p->index) * page_size;
        if (begin < n && begin + page_size > n && p->dirty && writable(c) && !write_back(c, p)) return false;
    }
    // Bytes beyond the new end must not come back if the file grows again, so a file that holds any
    // is cut now rather than at the next flush.
    if (writable(c) && static_cast<i64>(n) < c->disk_size && !truncate_file(c, n)) return false;
    for (i64 i = 0; i < c->page_count;) {
        if ((static_cast<u64>(c->pages[i].index) + 1) * page_size > n) {
            release_page(c, i);
        } else {
            i++;
        }
    }
    c->size = static_cast<i64>(n);
    c->disk_size = std::min(c->disk_size, c->size);
    return true;
}

bool cache_flush(Page_Cache* c) {
    bool ok = true;
    for (i64 i = 0; i < c->page_count;) {
        Cache_Page* p = &c->pages[i];
        if (writable(c) && p->dirty && !write_back(c, p)) {
            ok = false;  // stays in the cache, still dirty
            i++;
            continue;
        }
        release_page(c, i);
    }
    if (writable(c)) {
        if (truncate_file(c, static_cast<u64>(c->size))) {
            c->disk_size = std::min(c->disk_size, c->size);
        } else {
            ok = false;
        }
    }
    return ok;
}

bool cache_fini(Page_Cache* c) {
    bool ok = true;
    if (writable(c)) {
        for (i64 i = 0; i < c->page_count; i++) {
            if (c->pages[i].dirty && !write_back(c, &c->pages[i])) ok = false;
        }
    }
    for (Cache_Page& p : c->pages) p = Cache_Page{};
    c->page_count = 0;
    if (writable(c) && !truncate_file(c, static_cast<u64>(c->size))) ok = false;
    cache_release_memory(c);
    return ok;
}

}  // namespace qio
