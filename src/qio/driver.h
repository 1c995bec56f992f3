#pragma once
// Calls into a mount's driver that treat an empty slot as a failing call. Used by the context, the
// stream layer and the drivers that sit on another mount.
#include <cerrno>

#include "qio/qio.h"

namespace qio {

inline Result<File*> op_open(Mount* m, std::string_view path, u8 flags) {
    return m->operations->open ? m->operations->open(m, path, flags) : Result<File*>{};
}
inline bool op_close(Mount* m, File* f) { return m->operations->close ? m->operations->close(m, f) : false; }
inline u64 op_read_at(Mount* m, File* f, void* dst, u64 size, u64 offset) {
    return m->operations->read_at ? m->operations->read_at(m, f, dst, size, offset) : 0;
}
inline u64 op_write_at(Mount* m, File* f, const void* src, u64 size, u64 offset) {
    return m->operations->write_at ? m->operations->write_at(m, f, src, size, offset) : 0;
}
inline Result<u64> op_stat(Mount* m, File* f) {
    return m->operations->stat ? m->operations->stat(m, f) : Result<u64>{};
}
inline bool op_truncate(Mount* m, File* f, u64 size) {
    return m->operations->truncate ? m->operations->truncate(m, f, size) : false;
}
inline bool op_flush(Mount* m, File* f) { return m->operations->flush ? m->operations->flush(m, f) : false; }
inline bool op_ready(Mount* m, File* f) { return m->operations->ready ? m->operations->ready(m, f) : false; }
inline void op_reset(Mount* m, File* f) {
    if (m->operations->reset) m->operations->reset(m, f);
}
inline bool op_remove(Mount* m, std::string_view path) {
    return m->operations->remove ? m->operations->remove(m, path) : false;
}
inline bool op_rename(Mount* m, std::string_view a, std::string_view b) {
    return m->operations->rename ? m->operations->rename(m, a, b) : false;
}
inline Result<std::vector<Ent>> op_list(Mount* m, std::string_view path) {
    return m->operations->list ? m->operations->list(m, path) : Result<std::vector<Ent>>{};
}
inline bool op_mkdir(Mount* m, std::string_view path) {
    return m->operations->mkdir ? m->operations->mkdir(m, path) : false;
}
inline bool op_rmdir(Mount* m, std::string_view path) {
    return m->operations->rmdir ? m->operations->rmdir(m, path) : false;
}
inline Result<Ent_Kind> op_query(Mount* m, std::string_view path) {
    return m->operations->query ? m->operations->query(m, path) : Result<Ent_Kind>{};
}
inline Result<std::string> op_abspath(Mount* m, std::string_view path) {
    return m->operations->abspath ? m->operations->abspath(m, path) : Result<std::string>{};
}

// Records why a write, truncation or flush of the stream's file failed, from the errno the driver's
// host call left (callers clear errno before the call): the first failure is kept.
inline void note_failure(Stream* s) {
    if (s->error == 0) s->error = errno;
}

// A read through the driver that is counted in the mount's `rd_bytes`; likewise for writes.
inline u64 counted_read_at(Mount* m, File* f, void* dst, u64 size, u64 offset) {
    u64 n = op_read_at(m, f, dst, size, offset);
    m->statistics.rd_bytes.add(n);
    return n;
}
inline u64 counted_write_at(Mount* m, File* f, const void* src, u64 size, u64 offset) {
    u64 n = op_write_at(m, f, src, size, offset);
    m->statistics.wr_bytes.add(n);
    return n;
}

// Host-file procedures the stream layer needs beyond the driver record.

// Creates a new host file exclusively (never following a link, never reusing a name) with mode 0600,
// open for reading and writing. `*already_exists` tells a taken name from other failures.
Result<File*> sys_create_exclusive(std::string_view path, bool* already_exists);

// A file of the host mount over a descriptor opened elsewhere (`open_regular_host_file`); it owns the
// descriptor from then on, failure included.
Result<File*> sys_adopt_descriptor(int fd);

// Builds a stream over a file already opened on `mount` (counting it as opened) as the last steps of
// `stream_open_file_on` do. On failure the file is closed again.
Result<Stream*> stream_adopt_file(Context* ctx, Mount* mount, File* file, std::string_view path, u8 flags);

// The host path of `path` on `mount` when the mount shows host files: the path itself on "sys", the
// path joined to the root on a folder mount. Other mounts have none.
Result<std::string> host_path_on(Mount* mount, std::string_view path);

// Releases a cache's slot memory without writing anything back.
void cache_release_memory(Page_Cache* cache);
// The cached forms of `stream_truncate` and `stream_flush`.
bool cache_truncate(Page_Cache* cache, u64 size);
bool cache_flush(Page_Cache* cache);

// The lexical clean shared by the memory, ZIP and device drivers; the result is owned.
std::string clean_path(std::string_view path);

// The current time of the real-time clock in nanoseconds since 1970.
Time now_time();

}  // namespace qio
