#include "qio/replace_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"
#include "qio/driver.h"
#include "qio/qio.h"

namespace qio {

namespace {

// Writes the whole file `name` on `mount`. On the host the bytes are synchronised with the storage
// before the file is closed: the page cache's flush hands them to the kernel only, and a rename that
// reaches the disk before them would leave an empty or cut file after a crash. True only when every
// step succeeded; a file that failed is left for the caller to remove.
bool write_whole_file(Context* ctx, Mount* mount, const std::string& name, std::span<const u8> bytes, bool on_host) {
    auto [stream, ok] = stream_open_file_on(ctx, mount, name, File_Flag::WRITE | File_Flag::CREATE);
    if (!ok) return false;
    bool written = stream_write_all(stream, bytes) && stream_flush(stream);
    if (written && on_host && !op_flush(mount, stream->file)) {
        core::log_error("Could not synchronise {} with the storage: {}", name, std::strerror(errno));
        written = false;
    }
    bool closed = stream_close(stream);
    return written && closed;
}

// Makes a rename in the file's host folder durable. Some file systems refuse to synchronise folders:
// the file's own bytes are on the storage already, so that is logged and the replacement stands.
void sync_folder_of(std::string_view host_file) {
    const usize slash = host_file.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view(".")
                                    : slash == 0                    ? std::string_view("/")
                                                                    : host_file.substr(0, slash);
    if (!sys_sync_folder(folder)) {
        core::log_warning("Could not synchronise the folder {} with the storage: {}", folder, std::strerror(errno));
    }
}

}  // namespace

bool replace_entire_file(std::string_view path, std::span<const u8> bytes) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return false;
    Mount* mount = resolved.mount;
    std::string target(resolved.rest);
    // A host file (through "sys" or a folder mount) is replaced on the host mount itself, whose driver
    // synchronises files with the storage.
    auto [host, on_host] = host_path_on(mount, target);
    if (on_host) {
        if (!ctx->sys_mount) return false;
        mount = ctx->sys_mount;
        target = std::move(host);
    }
    std::string temp = target + ".tmp";

    if (!write_whole_file(ctx, mount, temp, bytes, on_host)) {
        op_remove(mount, temp);
        return false;
    }
    if (op_rename(mount, temp, target)) {
        if (on_host) sync_folder_of(target);
        return true;
    }
    // Some drivers refuse to rename onto an existing name.
    op_remove(mount, target);
    if (op_rename(mount, temp, target)) {
        if (on_host) sync_folder_of(target);
        return true;
    }
    // No rename at all: write the file in place rather than lose the bytes.
    bool replaced = write_whole_file(ctx, mount, target, bytes, on_host);
    op_remove(mount, temp);
    return replaced;
}

}  // namespace qio
