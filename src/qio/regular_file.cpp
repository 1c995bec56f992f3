// Files read unasked: opened without waiting, only when they are regular files, and read within a bound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "qio/driver.h"

namespace qio {

namespace {

Time to_time(const struct timespec& t) { return static_cast<Time>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The refusal a failed host call stands for: a name that leads nowhere is missing, anything else failed.
Refusal refusal_of(int error) { return error == ENOENT || error == ENOTDIR ? Refusal::Missing : Refusal::Failed; }

Regular_Host_File refused_host(Refusal refusal, std::string reason) {
    Regular_Host_File out;
    out.refusal = refusal;
    out.reason = std::move(reason);
    return out;
}

Regular_File refused(Refusal refusal, std::string reason) {
    Regular_File out;
    out.refusal = refusal;
    out.reason = std::move(reason);
    return out;
}

constexpr std::string_view NOT_OPENED = "the file could not be opened";
constexpr std::string_view NOT_READ = "the file could not be read";

// A host file of the sys mount `sys` as a stream: cached as `stream_open_file_on` caches host files.
Result<Stream*> host_stream(Context* ctx, Mount* sys, const Regular_Host_File& host, std::string_view path) {
    auto [file, made] = sys_adopt_descriptor(host.fd);
    if (!made) return {};
    u8 flags = File_Flag::READ;
    if (!path.starts_with("/proc")) flags |= Stream_Flag::CACHED;
    return stream_adopt_file(ctx, sys, file, path, flags);
}

}  // namespace

std::string byte_size_text(u64 bytes) {
    constexpr u64 KIB = 1024;
    if (bytes != 0 && bytes % (KIB * KIB * KIB) == 0) return fmt::format("{} GiB", bytes >> 30);
    if (bytes != 0 && bytes % (KIB * KIB) == 0) return fmt::format("{} MiB", bytes >> 20);
    if (bytes != 0 && bytes % KIB == 0) return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

std::string too_large_reason(u64 max_size) { return "larger than " + byte_size_text(max_size); }

Regular_Host_File open_regular_host_file(std::string_view host_path) {
    const std::string path(host_path);
    // The look first: a FIFO, a socket or a device is never opened at all (opening some of them does
    // something, and a FIFO's open for reading waits for a writer).
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        const int error = errno;
        return refused_host(refusal_of(error), std::strerror(error));
    }
    if (!S_ISREG(seen.st_mode)) return refused_host(Refusal::Not_Regular, std::string(NOT_A_REGULAR_FILE));
    // Non-blocking for a file put there after the look: the open returns at once whatever the file is,
    // and what was opened is refused below unless it is still a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        return refused_host(refusal_of(error), std::strerror(error));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return refused_host(Refusal::Failed, std::strerror(error));
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refused_host(Refusal::Not_Regular, std::string(NOT_A_REGULAR_FILE));
    }
    // A regular file's reads never wait on anybody; the descriptor reads as any other from here on (a
    // file system in user space would otherwise be handed the flag with every read).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    Regular_Host_File out;
    out.fd = fd;
    out.size = static_cast<u64>(opened.st_size);
    out.mtime = to_time(opened.st_mtim);
    return out;
}

Regular_File open_regular_file(Context* ctx, std::string_view path) {
    const Resolved_Path where = resolve_path(ctx, path);
    if (!where.ok || !where.mount) return refused(Refusal::Missing, std::strerror(ENOENT));
    Mount* mount = where.mount;
    const std::string_view rest = path_to_forward_slashes(where.rest, core::context().temp_allocator);

    if (mount->operations == &sys_operations || mount->operations == &path_operations) {
        // A folder mount's file is a stream on the host mount inside a stream of the folder mount, as the
        // folder mount's own open makes it.
        Mount* sys = mount->operations == &sys_operations ? mount : ctx->sys_mount;
        const Result<std::string> host = host_path_on(mount, rest);
        if (!sys || !host.ok) return refused(Refusal::Failed, std::string(NOT_OPENED));
        const Regular_Host_File file = open_regular_host_file(host.value);
        if (file.fd < 0) return refused(file.refusal, file.reason);
        auto [inner, made] = host_stream(ctx, sys, file, host.value);
        if (!made) return refused(Refusal::Failed, std::string(NOT_OPENED));
        Stream* stream = inner;
        if (mount != sys) {
            auto [outer, wrapped] =
                stream_adopt_file(ctx, mount, reinterpret_cast<File*>(inner), rest, File_Flag::READ);
            if (!wrapped) return refused(Refusal::Failed, std::string(NOT_OPENED));
            stream = outer;
        }
        Regular_File out;
        out.stream = stream;
        out.size = file.size;
        return out;
    }

    if (mount->operations == &mem_operations || mount->operations == &zip_operations) {
        // These mounts hold plain files and folders only, and opening one never waits.
        const Result<Ent_Kind> kind = query_path(mount, rest);
        if (!kind.ok) return refused(Refusal::Missing, std::strerror(ENOENT));
        if (kind.value != Ent_Kind::FILE) return refused(Refusal::Not_Regular, std::string(NOT_A_REGULAR_FILE));
        auto [stream, opened] = stream_open_file_on(ctx, mount, rest, File_Flag::READ);
        if (!opened) return refused(Refusal::Failed, std::string(NOT_OPENED));
        const Result<u64> size = stream_size(stream);
        if (!size.ok) {
            stream_close(stream);
            return refused(Refusal::Failed, std::string(NOT_READ));
        }
        Regular_File out;
        out.stream = stream;
        out.size = size.value;
        return out;
    }

    // Devices, web resources, a process's pipes: nothing there is a plain file, and reading may wait.
    return refused(Refusal::Not_Regular, std::string(NOT_A_REGULAR_FILE));
}

Regular_Read read_regular_file(Context* ctx, std::string_view path, u64 max_size, core::Allocator allocator) {
    Regular_Read out;
    const Regular_File file = open_regular_file(ctx, path);
    if (!file.stream) {
        out.refusal = file.refusal;
        out.reason = file.reason;
        return out;
    }
    if (file.size > max_size) {
        stream_close(file.stream);
        out.refusal = Refusal::Too_Large;
        out.reason = too_large_reason(max_size);
        return out;
    }
    // Exactly the size the file had when it was opened: a file that grows meanwhile is not read past it.
    u8* buffer = nullptr;
    if (file.size > 0) buffer = static_cast<u8*>(core::mem_alloc(file.size, 16, allocator));
    const bool read = file.size == 0 || (buffer && stream_read_full(file.stream, buffer, file.size));
    stream_close(file.stream);
    if (!read) {
        core::mem_free(buffer, allocator);
        out.refusal = Refusal::Failed;
        out.reason = NOT_READ;
        return out;
    }
    out.bytes = std::span<u8>(buffer, file.size);
    out.ok = true;
    return out;
}

}  // namespace qio
