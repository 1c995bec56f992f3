// Streams: opening and closing files on mounts, sequential and positioned transfers, copies and
// temporary host files.
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "qio/driver.h"

namespace qio {

namespace {

// Turns a driver's open file into a Stream that carries a position, a `good` state and, where the
// flags ask for it, a cache. Opening ends in `stream_adopt_file`; transfers end in `raw_read_at`
// and `raw_write_at`, which choose between the cache and the driver. The full transfers repeat
// such steps until the bytes are moved and advance the position only then. A step that moves
// nothing clears `good`, and seeks and full transfers then refuse until `stream_reset`.
// `stream_close` writes cached data back, may remove the file, and deletes the Stream even when it
// reports a failure.
bool has(const Stream* s, u8 flag) { return (s->flags & flag) != 0; }

// One transfer step at an offset, through the cache or the driver (counted in the mount's statistics).
u64 raw_read_at(Stream* s, void* dst, u64 n, u64 offset) {
    if (has(s, Stream_Flag::CACHED)) return cache_read(&s->cache, dst, n, offset);
    return counted_read_at(s->mount, s->file, dst, n, offset);
}

u64 raw_write_at(Stream* s, const void* src, u64 n, u64 offset) {
    if (has(s, Stream_Flag::CACHED)) return cache_write(&s->cache, src, n, offset);
    // Cleared first, so that a number found in errno after a failed write comes from this call and
    // not from an earlier one.
    errno = 0;
    const u64 put = counted_write_at(s->mount, s->file, src, n, offset);
    // A request for zero bytes also puts zero, which is no failure to note.
    if (put == 0 && n > 0) note_failure(s);
    return put;
}

// The size as whole-stream transfers see it; a failed driver `stat` makes the stream not good.
Result<u64> known_size(Stream* s) {
    if (!s->good) return {};
    // The cache's size counts, since data written or cut in the cache may not have reached the
    // file yet.
    if (has(s, Stream_Flag::CACHED)) return {static_cast<u64>(s->cache.size), true};
    auto size = op_stat(s->mount, s->file);
    if (!size.ok) s->good = false;
    return size;
}

// Serves as a source of changing names for `cache_create_temp_file`; the clock has no fixed
// starting date, so the value is no time of day.
i64 monotonic_raw_ns() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<i64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Takes over `file`: when a size query fails, the file is closed and the Stream deleted here, so
// the caller must not close it again. `flags` mixes File_Flag and Stream_Flag bits. The path is
// kept because a removal at close names the file by it.
Result<Stream*> stream_adopt_file(Context* ctx, Mount* mount, File* file, std::string_view path, u8 flags) {
    mount->statistics.opened_files.add(1);
    mount->statistics.total_files.add(1);

    auto* s = new Stream();
    s->file = file;
    s->mount = mount;
    s->flags = flags;
    s->path.assign(path);
    s->good = true;
    s->position = 0;
    (void)ctx;

    // Appending is a matter of the starting position: a file of 500 bytes starts at 500, and the
    // next full write lands there.
    if (flags & File_Flag::APPEND) {
        auto size = op_stat(mount, file);
        if (!size.ok) {
            stream_cleanup(s, false);
            return {};
        }
        s->position = static_cast<i64>(size.value);
    }
    if (flags & Stream_Flag::CACHED) {
        cache_init(&s->cache, s);
        // An existing file's size has to be known before the cache is used, because `known_size`
        // answers from the cache. `stream_open_file_on` adds READ where it turns the cache on, so
        // a file opened just for writing gets its size here too. With CREATE the sizes stay as
        // `cache_init` leaves them.
        if ((flags & File_Flag::READ) && !(flags & File_Flag::CREATE)) {
            auto size = op_stat(mount, file);
            if (!size.ok) {
                stream_cleanup(s, false);
                return {};
            }
            s->cache.disk_size = static_cast<i64>(size.value);
            s->cache.size = static_cast<i64>(size.value);
        }
    }
    return {s, true};
}

Result<Stream*> stream_open_file_on(Context* ctx, Mount* mount, std::string_view path, u8 flags) {
    if (!mount) return {};
    std::string_view converted = path_to_forward_slashes(path, core::context().temp_allocator);
    // These two checks look at the caller's own flags, so they must run before READ is added
    // below; otherwise a request with neither READ nor WRITE would pass on the system mount.
    if ((flags & File_Flag::APPEND) && !(flags & File_Flag::WRITE)) return {};
    if (!(flags & (File_Flag::READ | File_Flag::WRITE))) return {};
    // Files under /proc stay uncached: their size cannot be relied on, and `stream_read_all` has a
    // path of its own for them.
    if (mount == ctx->sys_mount && !converted.starts_with("/proc")) {
        flags |= File_Flag::READ | Stream_Flag::CACHED;
    }
    mount->lock.lock();
    // The mask takes the Stream_Flag bits out, which concern this layer and not the driver.
    auto [file, ok] = op_open(mount, converted, flags & FILE_FLAG_MASK);
    mount->lock.unlock();
    if (!ok) return {};
    return stream_adopt_file(ctx, mount, file, converted, flags);
}

// Writes nothing back: cached data that matter must have gone through `cache_fini` before, as
// `stream_close` does. The result tells whether the file closed; a failed removal is not reported.
// `s` is invalid afterwards.
bool stream_cleanup(Stream* s, bool remove) {
    if (!s) return true;
    cache_release_memory(&s->cache);
    bool ok = close_file(s->mount, s->file);
    if (remove) {
        // The removal goes by path and needs the mount's lock, like the open; it runs after the
        // file is closed.
        s->mount->lock.lock();
        op_remove(s->mount, s->path);
        s->mount->lock.unlock();
    }
    delete s;
    return ok;
}

bool stream_close(Stream* s) {
    if (!s) return true;
    bool ok = true;
    // A temporary file is removed right below, so its dirty pages are dropped rather than written back:
    // the write-back would put whole 2 MiB pages on disk for nobody (every read of an archive entry
    // goes through such a file).
    if (has(s, Stream_Flag::CACHED) && has(s, Stream_Flag::TEMPORARY)) {
        cache_release_memory(&s->cache);
    } else if (has(s, Stream_Flag::CACHED) && !cache_fini(&s->cache)) {
        // Data written to the stream did not reach the file.
        ok = false;
        // Set before `remove` is worked out, so that a failed write-back also removes a
        // REMOVE_ON_FAILURE file.
        s->good = false;
    }
    bool remove = has(s, Stream_Flag::TEMPORARY) || (has(s, Stream_Flag::REMOVE_ON_FAILURE) && !s->good);
    if (!stream_cleanup(s, remove)) ok = false;
    return ok;
}

// Reads from the start whatever the position was. The buffer comes from `allocator` and belongs to
// the caller; an empty file of known size gives a null buffer and still succeeds.
Result<std::span<u8>> stream_read_all(Stream* s, core::Allocator allocator) {
    auto size = known_size(s);
    if (size.ok) {
        u64 n = size.value;
        u8* buffer = nullptr;
        if (n) {
            buffer = static_cast<u8*>(core::mem_alloc(n, 16, allocator));
            if (!buffer) return {};
        }
        s->position = 0;
        u64 done = 0;
        while (done < n) {
            u64 got = raw_read_at(s, buffer + done, n - done, static_cast<u64>(s->position) + done);
            if (got == 0) {
                // The file gave fewer bytes than its size promised; the part already read is
                // freed, not returned.
                s->good = false;
                core::mem_free(buffer, allocator);
                return {};
            }
            done += got;
        }
        s->position += static_cast<i64>(n);
        return {std::span<u8>(buffer, n), true};
    }

    // No size (a file of the proc file system, a pipe): read in chunks until a read returns nothing.
    u8 chunk[4096];
    u8* buffer = nullptr;
    u64 used = 0;
    u64 capacity = 0;
    for (;;) {
        u64 got = raw_read_at(s, chunk, sizeof chunk, used);
        if (got == 0) {
            // The end shows itself as an empty read, so this path succeeds and yet leaves the
            // stream not good; `stream_reset` makes it usable again.
            s->good = false;
            break;
        }
        if (used + got > capacity) {
            // Doubling keeps the number of copies low: 8192 bytes hold two full chunks, and a
            // third full chunk raises the capacity to 16384.
            u64 grown = capacity ? capacity * 2 : 8192;
            while (grown < used + got) grown *= 2;
            u8* p = static_cast<u8*>(core::mem_resize(buffer, capacity, grown, 16, allocator));
            if (!p) {
                // A failed resize leaves the old block allocated, so it is freed here.
                core::mem_free(buffer, allocator);
                return {};
            }
            buffer = p;
            capacity = grown;
        }
        std::memcpy(buffer + used, chunk, got);
        used += got;
    }
    return {std::span<u8>(buffer, used), true};
}

// Writes from offset 0 and does not cut the file: a longer file keeps its bytes after the new ones
// unless the caller truncates it.
bool stream_write_all(Stream* s, std::span<const u8> bytes) {
    if (!s->good) return false;
    if (!known_size(s).ok) return false;
    s->position = 0;
    u64 done = 0;
    while (done < bytes.size()) {
        u64 put = raw_write_at(s, bytes.data() + done, bytes.size() - done, static_cast<u64>(s->position) + done);
        if (put == 0) {
            s->good = false;
            return false;
        }
        done += put;
    }
    s->position += static_cast<i64>(bytes.size());
    return true;
}

// All or nothing for the position: on failure it stays where it was, though `destination` may
// already hold the first bytes.
bool stream_read_full(Stream* s, void* destination, u64 n) {
    if (!s->good) return false;
    auto* dst = static_cast<u8*>(destination);
    u64 done = 0;
    while (done < n) {
        u64 got = raw_read_at(s, dst + done, n - done, static_cast<u64>(s->position) + done);
        if (got == 0) {
            s->good = false;
            return false;
        }
        done += got;
    }
    s->position += static_cast<i64>(n);
    return true;
}

// Like `stream_read_full`, but bytes put before a failure stay in the file while the position does
// not move.
bool stream_write_full(Stream* s, const void* source, u64 n) {
    if (!s->good) return false;
    auto* src = static_cast<const u8*>(source);
    u64 done = 0;
    while (done < n) {
        u64 put = raw_write_at(s, src + done, n - done, static_cast<u64>(s->position) + done);
        if (put == 0) {
            s->good = false;
            return false;
        }
        done += put;
    }
    s->position += static_cast<i64>(n);
    return true;
}

// The end itself is a valid target, anything past it is not. With size 200 and position 150, an
// offset of 50 from the current position gives 200 and succeeds; 51 fails and changes nothing. The
// ZIP reader relies on this to catch lengths that leave the archive.
bool stream_seek(Stream* s, i64 offset, Seek_From from) {
    if (!s->good) return false;
    auto size = stream_size(s);
    if (!size.ok) return false;
    i64 base = from == Seek_From::Start ? 0 : s->position;
    i64 target = base + offset;
    if (target < 0 || static_cast<u64>(target) > size.value) return false;
    s->position = target;
    return true;
}

// Copies from and to the current positions. Blocks copied before a failure stay copied, with both
// positions past them. The buffer takes 256 KiB of the caller's stack.
bool stream_copy(Stream* destination, Stream* source, u64 n) {
    constexpr u64 BUFFER_SIZE = 262144;
    if (n == 0) return true;
    if (!destination->good || !source->good) return false;
    // Blocks of 256 KiB while they fit, then falling powers of two, each at most once.
    alignas(64) u8 buffer[BUFFER_SIZE];
    u64 remaining = n;
    // Level 18 is a block of one byte, so any remainder comes out even. 300000 bytes go as 262144,
    // 32768, 4096, 512, 256, 128, 64 and 32.
    for (int level = 0; level <= 18 && remaining; level++) {
        u64 block = BUFFER_SIZE >> level;
        while (remaining >= block) {
            if (!stream_read_full(source, buffer, block)) return false;
            if (!stream_write_full(destination, buffer, block)) return false;
            remaining -= block;
        }
    }
    return true;
}

// One step that neither uses nor moves the position. It may return fewer bytes than asked for, so
// the caller has to look at the count.
u64 stream_read_at(Stream* s, void* destination, u64 size, u64 offset) {
    u64 n = raw_read_at(s, destination, size, offset);
    if (n == 0) s->good = false;
    return n;
}

u64 stream_write_at(Stream* s, const void* source, u64 size, u64 offset) {
    u64 n = raw_write_at(s, source, size, offset);
    if (n == 0) s->good = false;
    return n;
}

Result<u64> stream_size(Stream* s) { return known_size(s); }

bool stream_truncate(Stream* s, u64 size) {
    if (!s->good) return false;
    if (has(s, Stream_Flag::CACHED)) {
        // The file itself is cut at the next flush or at close.
        if (!cache_truncate(&s->cache, size)) {
            s->good = false;
            return false;
        }
        return true;
    }
    errno = 0;
    if (!op_truncate(s->mount, s->file, size)) {
        note_failure(s);
        s->good = false;
        return false;
    }
    return true;
}

bool stream_flush(Stream* s) {
    if (!s->good) return false;
    if (has(s, Stream_Flag::CACHED)) return cache_flush(&s->cache);
    errno = 0;
    if (!op_flush(s->mount, s->file)) {
        note_failure(s);
        s->good = false;
        return false;
    }
    return true;
}

// Keeps the position; it just lets the refusing calls work again.
void stream_reset(Stream* s) {
    op_reset(s->mount, s->file);
    s->good = true;
}

// The file is removed when the stream is closed, through the TEMPORARY flag. An unset or empty
// TMPDIR means /tmp, and a clock reading of 123 gives "/tmp/qam_123.tmp".
Result<Stream*> cache_create_temp_file(Context* ctx) {
    if (!ctx->sys_mount) return {};
    std::string_view folder = "/tmp";
    auto tmpdir = ctx->environment.find("TMPDIR");
    if (tmpdir != ctx->environment.end() && !tmpdir->second.empty()) folder = tmpdir->second;
    std::string_view separator = folder.ends_with('/') ? "" : "/";

    // The name comes from a clock reading; the file is created exclusively, so a name that exists
    // (or is a link planted there) is never opened, and another reading is tried instead.
    for (int attempt = 0; attempt < 1000; attempt++) {
        std::string name = fmt::format("{}{}qam_{}.tmp", folder, separator, monotonic_raw_ns());
        bool taken = false;
        ctx->sys_mount->lock.lock();
        auto [file, ok] = sys_create_exclusive(name, &taken);
        ctx->sys_mount->lock.unlock();
        if (ok) {
            u8 flags = File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE | Stream_Flag::TEMPORARY |
                       Stream_Flag::CACHED;
            return stream_adopt_file(ctx, ctx->sys_mount, file, name, flags);
        }
        // A taken name alone is worth another attempt; a missing folder or a full disk would fail
        // the same way again.
        if (!taken) return {};
    }
    return {};
}

}  // namespace qio
