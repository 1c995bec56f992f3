#include "qio/replace_file.h"

#include <string>

#include "qio/driver.h"
#include "qio/qio.h"

namespace qio {

bool replace_entire_file(std::string_view path, std::span<const u8> bytes) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return false;
    Mount* mount = resolved.mount;
    std::string target(resolved.rest);
    std::string temp = target + ".tmp";

    auto [stream, ok] = stream_open_file_on(ctx, mount, temp, File_Flag::WRITE | File_Flag::CREATE);
    if (!ok) return false;
    bool written = stream_write_all(stream, bytes);
    bool flushed = written && stream_flush(stream);
    bool closed = stream_close(stream);
    if (!(written && flushed && closed)) {
        op_remove(mount, temp);
        return false;
    }
    if (op_rename(mount, temp, target)) return true;
    // Some drivers refuse to rename onto an existing name.
    op_remove(mount, target);
    if (op_rename(mount, temp, target)) return true;
    // No rename at all: write the file in place rather than lose the bytes.
    auto [direct, opened] = stream_open_file_on(ctx, mount, target, File_Flag::WRITE | File_Flag::CREATE);
    bool replaced = opened && stream_write_all(direct, bytes);
    if (opened) replaced = stream_close(direct) && replaced;
    op_remove(mount, temp);
    return replaced;
}

}  // namespace qio
