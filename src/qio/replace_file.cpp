#include "qio/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/log.h"
#include "qio/driver.h"
#include "qio/qio.h"

namespace qio {

namespace {

Replace_Result failure(Replace_Step step, i32 error) {
    Replace_Result r;
    r.step = step;
    r.error = error;
    return r;
}

// ---- The temporary file's name ---------------------------------------------------------------------

// At most this many bytes of the file's name start the temporary file's, so that the whole name stays
// far below the longest name a folder takes (255 bytes) whatever the file's own length.
constexpr usize NAME_PREFIX_BYTES = 16;
constexpr usize RANDOM_CHARACTERS = 12;

// ".<up to 16 bytes of the name>.<12 random letters and digits>.tmp": hidden, recognisable by whoever
// finds one left behind, and never the name of another replacement (the random part; on the host the
// exclusive creation makes sure).
std::string temporary_name(std::string_view name) {
    usize cut = std::min(name.size(), NAME_PREFIX_BYTES);
    // Not in the middle of a UTF-8 sequence.
    while (cut > 0 && cut < name.size() && (static_cast<u8>(name[cut]) & 0xC0) == 0x80) --cut;
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    u8 random[RANDOM_CHARACTERS];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the kernel's generator the clock serves; the exclusive creation still refuses a taken name.
        struct timespec t {};
        clock_gettime(CLOCK_MONOTONIC_RAW, &t);
        u64 seed = static_cast<u64>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<u64>(t.tv_sec) ^
                   (static_cast<u64>(getpid()) << 32);
        for (u8& b : random) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            b = static_cast<u8>(seed);
        }
    }
    std::string out = ".";
    out.append(name.substr(0, cut)).append(".");
    for (u8 b : random) out.push_back(alphabet[b % (sizeof alphabet - 1)]);
    out.append(".tmp");
    return out;
}

// The folder and the name of a path: "." for a bare name, "/" for a file at the root.
struct Folder_And_Name {
    std::string folder;
    std::string name;
};

Folder_And_Name split_path(std::string_view path) {
    const usize slash = path.rfind('/');
    if (slash == std::string_view::npos) return {".", std::string(path)};
    return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// ---- Host files ------------------------------------------------------------------------------------

File_Identity identity_of(const struct stat& st) {
    File_Identity id;
    id.device = static_cast<u64>(st.st_dev);
    id.inode = static_cast<u64>(st.st_ino);
    id.size = static_cast<i64>(st.st_size);
    id.mtime_ns = static_cast<i64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool write_all(int fd, std::span<const u8> bytes) {
    usize done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<usize>(n);
    }
    return true;
}

// Gives the temporary file the replaced file's group, where the user may set it (a group the user is
// not in is refused, and the file keeps the user's), and then its mode; the group first, since changing
// the group clears the set-id bits.
bool take_permissions(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
        return false;
    const mode_t mode = old.st_mode & 07777;
    // A file system without modes of its own (FAT) already shows the mode its files get, and may refuse
    // being asked for it.
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return false;
    return true;
}

// The steps on the host. The folder is opened once and every later name is taken relative to it: the
// temporary file's name may be longer than the file's own, but never its path.
Replace_Result replace_host_file(const std::string& host, std::span<const u8> bytes) {
    const Folder_And_Name where = split_path(host);
    const int folder = ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return failure(Replace_Step::Resolve, errno);
    struct Folder_Closer {
        int fd;
        ~Folder_Closer() { ::close(fd); }
    } closer{folder};
    const char* name = where.name.c_str();

    // The file that is there: its permissions go over to the new one, and whether its user may write it
    // decides whether it may be replaced at all. A read-only file system is not the file's doing: the
    // creation below reports it.
    struct stat old {};
    bool exists = true;
    if (::fstatat(folder, name, &old, 0) != 0) {
        if (errno != ENOENT) return failure(Replace_Step::Resolve, errno);
        exists = false;
    }
    if (exists && ::faccessat(folder, name, W_OK, 0) != 0 && (errno == EACCES || errno == EPERM))
        return failure(Replace_Step::Read_Only, errno);

    // A new file is made as any file, 0666 less the umask. One that replaces a file is private until it
    // has that file's mode, so that a private file's bytes are never readable by others, not even for
    // the moment between the creation and the change of mode.
    const mode_t create_mode = exists ? 0600 : 0666;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporary_name(where.name);
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
        if (fd < 0 && errno != EEXIST) return failure(Replace_Step::Create, errno);
    }
    if (fd < 0) return failure(Replace_Step::Create, EEXIST);

    // Every failure from here on removes the temporary file and leaves the old one as it was.
    auto fail = [&](Replace_Step step) {
        const i32 error = errno;
        ::close(fd);
        ::unlinkat(folder, temp.c_str(), 0);
        return failure(step, error);
    };
    if (!write_all(fd, bytes)) return fail(Replace_Step::Write);
    if (exists && !take_permissions(fd, old)) return fail(Replace_Step::Permissions);
    // The bytes reach the storage before the name does: a rename that reached the disk first would
    // leave an empty or cut file after a crash.
    if (::fsync(fd) != 0) return fail(Replace_Step::Sync);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(Replace_Step::Sync);
    if (::renameat(folder, temp.c_str(), folder, name) != 0) return fail(Replace_Step::Rename);
    ::close(fd);

    // The rename itself becomes durable with the folder. Some file systems refuse to synchronise
    // folders: the file's bytes are on the storage already, so that is logged and the replacement stands.
    if (::fsync(folder) != 0) {
        core::log_warning("Could not synchronise the folder {} with the storage: {}", where.folder,
                          std::strerror(errno));
    }
    Replace_Result r;
    r.ok = true;
    r.written = identity_of(st);
    return r;
}

// ---- Other mounts ----------------------------------------------------------------------------------

// Writes the whole file `name` on `mount`. True only when every byte was stored.
bool write_whole_file(Context* ctx, Mount* mount, const std::string& name, std::span<const u8> bytes) {
    auto [stream, ok] = stream_open_file_on(ctx, mount, name, File_Flag::WRITE | File_Flag::CREATE);
    if (!ok) return false;
    const bool written = stream_write_all(stream, bytes) && stream_flush(stream);
    const bool closed = stream_close(stream);
    return written && closed;
}

Replace_Result replace_on_driver(Context* ctx, Mount* mount, const std::string& target, std::span<const u8> bytes) {
    // Beside the file; the driver cannot create exclusively, so a name that exists is passed over.
    const usize slash = target.rfind('/');  // npos + 1 is 0: a bare name has no folder part
    std::string temp;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = target.substr(0, slash + 1) + temporary_name(std::string_view(target).substr(slash + 1));
        if (!query_path(mount, temp).ok) break;
    }
    auto [stream, opened] = stream_open_file_on(ctx, mount, temp, File_Flag::WRITE | File_Flag::CREATE);
    if (!opened) return failure(Replace_Step::Create, 0);
    const bool written = stream_write_all(stream, bytes) && stream_flush(stream);
    const bool closed = stream_close(stream);
    if (!written || !closed) {
        op_remove(mount, temp);
        return failure(Replace_Step::Write, 0);
    }
    Replace_Result done;
    done.ok = true;
    if (op_rename(mount, temp, target)) return done;
    // Some drivers refuse to rename onto an existing name.
    op_remove(mount, target);
    if (op_rename(mount, temp, target)) return done;
    // No rename at all: write the file in place rather than lose the bytes.
    const bool replaced = write_whole_file(ctx, mount, target, bytes);
    op_remove(mount, temp);
    return replaced ? done : failure(Replace_Step::Rename, 0);
}

}  // namespace

std::string error_reason(i32 error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "no space left on the device";
    case EROFS: return "read-only file system";
    case EACCES:
    case EPERM: return "permission denied";
    case ENAMETOOLONG: return "name too long";
    case ENOENT:
    case ENOTDIR: return "the folder no longer exists";
    default: return std::strerror(error);
    }
}

std::string Replace_Result::describe() const {
    std::string_view what;
    switch (step) {
    case Replace_Step::None: return {};
    case Replace_Step::Read_Only: return "the file is read-only";
    case Replace_Step::Resolve: what = "resolving the path"; break;
    case Replace_Step::Create: what = "creating the temporary file"; break;
    case Replace_Step::Write: what = "writing the temporary file"; break;
    case Replace_Step::Permissions: what = "giving the temporary file the file's permissions"; break;
    case Replace_Step::Sync: what = "synchronising the temporary file"; break;
    case Replace_Step::Rename: what = "renaming the temporary file over the file"; break;
    }
    if (error == 0) return fmt::format("{} failed", what);
    return fmt::format("{} failed: {}", what, error_reason(error));
}

Replace_Result replace_file(std::string_view path, std::span<const u8> bytes) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return failure(Replace_Step::Resolve, 0);
    std::string target(resolved.rest);
    // A host file (through "sys" or a folder mount) is replaced on the host itself.
    auto [host, on_host] = host_path_on(resolved.mount, target);
    if (on_host) return ctx->sys_mount ? replace_host_file(host, bytes) : failure(Replace_Step::Resolve, 0);
    return replace_on_driver(ctx, resolved.mount, target, bytes);
}

bool replace_entire_file(std::string_view path, std::span<const u8> bytes) { return replace_file(path, bytes).ok; }

std::optional<File_Identity> file_identity(std::string_view path) {
    auto [host, ok] = host_path(path);
    if (!ok) return std::nullopt;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

}  // namespace qio
