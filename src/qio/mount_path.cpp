// The folder mount "path": one host folder shown as a mount. A path inside the mount is joined to the
// root folder and handed to the host mount unchanged; an open file is a stream on the host mount, so
// host files are cached once, in that stream.
#include <cerrno>
#include <mutex>
#include <new>

#include "qio/driver.h"

namespace qio {

namespace {

Stream* stream_of(File* f) { return reinterpret_cast<Stream*>(f); }
Mount* host_of(Mount* m) { return m->ctx->sys_mount; }

// "%s/%s" from the root and the path, without one trailing "/", in temporary memory.
std::string_view host_path(Mount* m, std::string_view path) {
    const std::string& root = folder_mount_root(m);
    std::string joined;
    joined.reserve(root.size() + 1 + path.size());
    joined.append(root).append("/").append(path);
    if (joined.ends_with('/')) joined.pop_back();
    return core::temp_string(joined);
}

Result<void*> path_init(Context* ctx, const Mount_Request& request) {
    if (request.source != Mount_Request::Source::String) return {};
    auto* root = new (std::nothrow) std::string(request.string);
    if (!root) return {};
    // A root that cannot be made is not an error here; the first operation on it fails instead.
    if (ctx->sys_mount) make_directory_on(ctx->sys_mount, *root);
    return {root, true};
}

void path_fini(Context*, void* instance) { delete static_cast<std::string*>(instance); }

Result<File*> path_open(Mount* m, std::string_view path, u8 flags) {
    auto [stream, ok] = stream_open_file_on(m->ctx, host_of(m), host_path(m, path), flags & FILE_FLAG_MASK);
    return {reinterpret_cast<File*>(stream), ok};
}

// The host stream's close writes its cache back; its result is this file's.
bool path_close(Mount*, File* f) { return stream_close(stream_of(f)); }

// A write, truncation or flush of the host stream that failed leaves the reason the host gave for it in
// errno, as the host call itself would: later calls of the host stream (a cut after a failed write-back)
// may have changed errno since.
template <class T>
T with_host_reason(Stream* host, T result) {
    if (!result) errno = host->error;
    return result;
}

u64 path_read_at(Mount*, File* f, void* dst, u64 size, u64 offset) {
    return stream_read_at(stream_of(f), dst, size, offset);
}
u64 path_write_at(Mount*, File* f, const void* src, u64 size, u64 offset) {
    return with_host_reason(stream_of(f), stream_write_at(stream_of(f), src, size, offset));
}
Result<u64> path_stat(Mount*, File* f) { return stream_size(stream_of(f)); }
bool path_truncate(Mount*, File* f, u64 size) {
    return with_host_reason(stream_of(f), stream_truncate(stream_of(f), size));
}
bool path_flush(Mount*, File* f) { return with_host_reason(stream_of(f), stream_flush(stream_of(f))); }
bool path_ready(Mount*, File*) { return true; }
void path_reset(Mount*, File* f) { stream_reset(stream_of(f)); }

bool path_remove(Mount* m, std::string_view path) {
    Mount* host = host_of(m);
    std::lock_guard guard(host->lock);
    return op_remove(host, host_path(m, path));
}

bool path_rename(Mount* m, std::string_view old_path, std::string_view new_path) {
    Mount* host = host_of(m);
    std::string_view a = host_path(m, old_path);
    std::string_view b = host_path(m, new_path);
    std::lock_guard guard(host->lock);
    return op_rename(host, a, b);
}

Result<std::vector<Ent>> path_list(Mount* m, std::string_view path) {
    Mount* host = host_of(m);
    std::lock_guard guard(host->lock);
    return op_list(host, host_path(m, path));
}

bool path_mkdir(Mount* m, std::string_view path) {
    Mount* host = host_of(m);
    std::lock_guard guard(host->lock);
    return op_mkdir(host, host_path(m, path));
}

bool path_rmdir(Mount* m, std::string_view path) {
    Mount* host = host_of(m);
    std::lock_guard guard(host->lock);
    return op_rmdir(host, host_path(m, path));
}

Result<Ent_Kind> path_query(Mount* m, std::string_view path) { return query_path(host_of(m), host_path(m, path)); }

Result<std::string> path_abspath(Mount* m, std::string_view path) {
    return absolute_path(host_of(m), host_path(m, path));
}

}  // namespace

const std::string& folder_mount_root(Mount* mount) { return *static_cast<const std::string*>(mount->instance); }

Result<std::string> host_path_on(Mount* mount, std::string_view path) {
    if (mount->operations == &sys_operations) return {std::string(path), true};
    if (mount->operations == &path_operations) {
        std::string joined = folder_mount_root(mount) + "/" + std::string(path);
        if (joined.ends_with('/')) joined.pop_back();
        return {std::move(joined), true};
    }
    return {};
}

const Mount_Operations path_operations = {
    .name = "path",
    .init = path_init,
    .fini = path_fini,
    .open = path_open,
    .close = path_close,
    .read_at = path_read_at,
    .write_at = path_write_at,
    .stat = path_stat,
    .truncate = path_truncate,
    .flush = path_flush,
    .ready = path_ready,
    .reset = path_reset,
    .remove = path_remove,
    .rename = path_rename,
    .list = path_list,
    .mkdir = path_mkdir,
    .rmdir = path_rmdir,
    .query = path_query,
    .abspath = path_abspath,
};

}  // namespace qio
