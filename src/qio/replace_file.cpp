#include "qio/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/hash.h"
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
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";
constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// ".<up to 16 bytes of the name>.<8 hex digits>.": what every temporary file of the file `name` begins
// with. The digits are a hash of the whole name, so that files whose names start alike do not take one
// another's temporary files for their own.
std::string temporary_stem(std::string_view name) {
    usize cut = std::min(name.size(), NAME_PREFIX_BYTES);
    // Not in the middle of a UTF-8 sequence.
    while (cut > 0 && cut < name.size() && (static_cast<u8>(name[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format(".{}.{:08x}.", name.substr(0, cut), core::fnv32a(name));
}

// "<stem><12 random letters and digits>.tmp": hidden, recognisable by whoever finds one left behind,
// and never the name of another replacement (the random part; on the host the exclusive creation makes
// sure).
std::string temporary_name(std::string_view name) {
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
    std::string out = temporary_stem(name);
    for (u8 b : random) out.push_back(ALPHABET[b % (sizeof ALPHABET - 1)]);
    out.append(TEMPORARY_SUFFIX);
    return out;
}

// Whether `entry` is the name of a temporary file that begins with `stem`.
bool is_temporary_of(std::string_view entry, std::string_view stem) {
    if (entry.size() != stem.size() + RANDOM_CHARACTERS + TEMPORARY_SUFFIX.size()) return false;
    if (!entry.starts_with(stem) || !entry.ends_with(TEMPORARY_SUFFIX)) return false;
    const std::string_view random = entry.substr(stem.size(), RANDOM_CHARACTERS);
    return std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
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

// Whether the name `name` in `folder` is still the file open as `fd`.
bool name_is_file(int folder, const char* name, int fd) {
    struct stat by_name {}, open {};
    if (::fstatat(folder, name, &by_name, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &open) != 0) return false;
    return by_name.st_dev == open.st_dev && by_name.st_ino == open.st_ino;
}

// A temporary file is being written while its replacement holds it locked (the kernel drops the lock
// with the process, however it ends). One of the file's temporary files that can be locked was left by
// a replacement that no longer runs, and goes; one locked by a running replacement (of this process or
// another) stays. A file system without locks keeps them all: nothing shows which are still written.
void remove_left_temporaries(int folder, std::string_view name) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    ::rewinddir(dir);
    const std::string stem = temporary_stem(name);
    std::vector<std::string> found;
    while (const struct dirent* e = ::readdir(dir)) {
        if (is_temporary_of(e->d_name, stem)) found.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& entry : found) {
        const int fd = ::openat(folder, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Locked, it is still the same file under that name: its replacement cannot rename it any more.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            name_is_file(folder, entry.c_str(), fd)) {
            ::unlinkat(folder, entry.c_str(), 0);
        }
        ::close(fd);
    }
}

// Creates the temporary file exclusively and locks it. A replacement that removes left temporary files
// may take one just created, before its lock: the lock refused, or the name gone once the lock is held,
// means it was taken, and another name is drawn.
int create_host_temporary(int folder, std::string_view name, mode_t mode, std::string* temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = temporary_name(name);
        const int fd = ::openat(folder, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        // Without locks (errno other than EWOULDBLOCK) nobody removes it either.
        if (name_is_file(folder, temp->c_str(), fd)) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Gives the temporary file the replaced file's group, where the user may set it (a group the user is
// not in is refused, and the file keeps the user's), and then its mode; the group first, since changing
// the group clears the set-id bits.
bool take_permissions(int fd, gid_t group, mode_t mode) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0 && errno != EPERM) return false;
    // A file system without modes of its own (FAT) already shows the mode its files get, and may refuse
    // being asked for it.
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return false;
    return true;
}

// Closes what a replacement holds on the host.
void release(Replacement* r) {
    if (r->fd >= 0) ::close(r->fd);
    if (r->folder >= 0) ::close(r->folder);
    r->fd = r->folder = -1;
}

// The host steps up to the temporary file's creation. The folder is opened once and every later name is
// taken relative to it: the temporary file's name may be longer than the file's own, but never its path.
Replace_Result begin_on_host(const std::string& host, Replacement* r) {
    const Folder_And_Name where = split_path(host);
    r->name = where.name;
    r->folder_path = where.folder;
    r->folder = ::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r->folder < 0) return failure(Replace_Step::Resolve, errno);
    auto fail = [&](Replace_Step step) {
        const i32 error = errno;
        release(r);
        return failure(step, error);
    };
    const char* name = r->name.c_str();

    // The file that is there: its permissions go over to the new one, and whether its user may write it
    // decides whether it may be replaced at all. A read-only file system is not the file's doing: the
    // creation below reports it.
    struct stat old {};
    r->exists = true;
    if (::fstatat(r->folder, name, &old, 0) != 0) {
        if (errno != ENOENT) return fail(Replace_Step::Resolve);
        r->exists = false;
    }
    if (r->exists && ::faccessat(r->folder, name, W_OK, 0) != 0 && (errno == EACCES || errno == EPERM))
        return fail(Replace_Step::Read_Only);
    r->old_mode = old.st_mode & 07777;
    r->old_group = old.st_gid;

    remove_left_temporaries(r->folder, r->name);

    // A new file is made as any file, 0666 less the umask. One that replaces a file is private until it
    // has that file's mode, so that a private file's bytes are never readable by others, not even for
    // the moment between the creation and the change of mode.
    r->fd = create_host_temporary(r->folder, r->name, r->exists ? 0600 : 0666, &r->temporary_name);
    if (r->fd < 0) return fail(Replace_Step::Create);
    Replace_Result ok;
    ok.ok = true;
    return ok;
}

Replace_Result commit_on_host(Replacement* r) {
    const char* temp = r->temporary_name.c_str();
    // Every failure from here on removes the temporary file and leaves the old one as it was.
    auto fail = [&](Replace_Step step) {
        const i32 error = errno;
        ::unlinkat(r->folder, temp, 0);
        release(r);
        return failure(step, error);
    };
    if (r->exists && !take_permissions(r->fd, static_cast<gid_t>(r->old_group), static_cast<mode_t>(r->old_mode)))
        return fail(Replace_Step::Permissions);
    // The bytes reach the storage before the name does: a rename that reached the disk first would
    // leave an empty or cut file after a crash.
    if (::fsync(r->fd) != 0) return fail(Replace_Step::Sync);
    struct stat st {};
    if (::fstat(r->fd, &st) != 0) return fail(Replace_Step::Sync);
    if (::renameat(r->folder, temp, r->folder, r->name.c_str()) != 0) return fail(Replace_Step::Rename);

    // The rename itself becomes durable with the folder. Some file systems refuse to synchronise
    // folders: the file's bytes are on the storage already, so that is logged and the replacement stands.
    if (::fsync(r->folder) != 0) {
        core::log_warning("Could not synchronise the folder {} with the storage: {}", r->folder_path,
                          std::strerror(errno));
    }
    release(r);
    Replace_Result done;
    done.ok = true;
    done.written = identity_of(st);
    return done;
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

Replace_Result replace_on_driver(Context* ctx, Replacement* r, std::span<const u8> bytes) {
    if (!write_whole_file(ctx, r->mount, r->temporary, bytes)) {
        replacement_abandon(r);
        return failure(Replace_Step::Write, 0);
    }
    Replace_Result done = replacement_commit(r);
    if (done.ok) return done;
    // No rename at all (the commit removed the temporary file): write the file in place rather than lose
    // the bytes.
    done.ok = write_whole_file(ctx, r->mount, r->target, bytes);
    return done;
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
    case Replace_Step::Not_Regular: return std::string(NOT_A_REGULAR_FILE);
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

Replace_Result replacement_begin(Mount* mount, std::string_view target, Replacement* r) {
    *r = Replacement{};
    r->mount = mount;
    r->target = std::string(target);
    // A host file (through "sys" or a folder mount) is replaced on the host itself.
    auto [host, on_host] = host_path_on(mount, r->target);
    if (on_host) {
        Replace_Result begun = begin_on_host(host, r);
        if (!begun.ok) return begun;
        // The temporary file's path on the mount: beside the file, as on the host.
        const usize slash = r->target.rfind('/');  // npos + 1 is 0: a bare name has no folder part
        r->temporary = r->target.substr(0, slash + 1) + r->temporary_name;
        return begun;
    }
    Replace_Result begun;
    begun.ok = true;
    if (!mount->operations->rename) return begun;  // written in place
    // Beside the file; the driver cannot create exclusively, so a name that exists is passed over.
    const usize slash = r->target.rfind('/');
    for (int attempt = 0; attempt < 100; ++attempt) {
        r->temporary = r->target.substr(0, slash + 1) + temporary_name(std::string_view(r->target).substr(slash + 1));
        if (!query_path(mount, r->temporary).ok) break;
    }
    return begun;
}

Replace_Result replacement_commit(Replacement* r) {
    Replace_Result done;
    done.ok = true;
    if (r->temporary.empty()) return done;
    if (r->folder >= 0) return commit_on_host(r);
    std::lock_guard guard(r->mount->lock);
    if (op_rename(r->mount, r->temporary, r->target)) return done;
    // Some drivers refuse to rename onto an existing name. (Never on the host: removing the file to try
    // again would lose it whenever the second rename failed too.)
    if (op_remove(r->mount, r->target) && op_rename(r->mount, r->temporary, r->target)) return done;
    op_remove(r->mount, r->temporary);
    return failure(Replace_Step::Rename, 0);
}

void replacement_abandon(Replacement* r) {
    if (r->temporary.empty()) return;
    if (r->folder >= 0) {
        ::unlinkat(r->folder, r->temporary_name.c_str(), 0);
        release(r);
        return;
    }
    std::lock_guard guard(r->mount->lock);
    op_remove(r->mount, r->temporary);
}

namespace {

// `replace_file` of the file `rest` on `mount`.
Replace_Result replace_on_mount(Context* ctx, Mount* mount, std::string_view rest, std::span<const u8> bytes) {
    const bool on_host = host_path_on(mount, rest).ok;
    if (on_host && !ctx->sys_mount) return failure(Replace_Step::Resolve, 0);
    Replacement r;
    Replace_Result begun = replacement_begin(mount, rest, &r);
    if (!begun.ok) return begun;
    if (r.folder < 0) {
        if (r.temporary.empty()) {
            // A mount that cannot rename: in place.
            if (write_whole_file(ctx, r.mount, r.target, bytes)) return begun;
            return failure(Replace_Step::Write, 0);
        }
        return replace_on_driver(ctx, &r, bytes);
    }
    if (!write_all(r.fd, bytes)) {
        const i32 error = errno;
        replacement_abandon(&r);
        return failure(Replace_Step::Write, error);
    }
    return replacement_commit(&r);
}

}  // namespace

Replace_Result replace_file(std::string_view path, std::span<const u8> bytes) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return failure(Replace_Step::Resolve, 0);
    return replace_on_mount(ctx, resolved.mount, resolved.rest, bytes);
}

bool replace_entire_file(std::string_view path, std::span<const u8> bytes) { return replace_file(path, bytes).ok; }

Link_End follow_links(std::string_view host_path) {
    Link_End out;
    std::string at(host_path);
    for (;;) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                out.error = errno;
                return out;
            }
            // Nothing there (yet): the file a replacement creates.
            out.ok = true;
            out.path = std::move(at);
            return out;
        }
        if (!S_ISLNK(st.st_mode)) {
            out.ok = true;
            out.exists = true;
            out.regular = S_ISREG(st.st_mode);
            out.path = std::move(at);
            return out;
        }
        if (out.links == MAX_FOLLOWED_LINKS) {
            out.error = ELOOP;
            return out;
        }
        // The link's size is its target's length, but the target may change between the two calls: read
        // into a buffer one byte longer, and again with a larger one when it filled.
        std::string target(usize(st.st_size) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
            if (n < 0) {
                out.error = errno;
                return out;
            }
            if (usize(n) < target.size()) {
                target.resize(usize(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty()) {
            out.error = ENOENT;
            return out;
        }
        ++out.links;
        if (target.front() == '/') {
            at = std::move(target);
        } else {
            const usize slash = at.rfind('/');
            at = slash == std::string::npos ? std::move(target) : at.substr(0, slash + 1) + target;
        }
    }
}

Replace_Result replace_file_through_links(std::string_view path, std::span<const u8> bytes) {
    auto [host, on_host] = host_path(path);
    if (!on_host) return replace_file(path, bytes);
    const Link_End end = follow_links(host);
    if (!end.ok) return failure(Replace_Step::Resolve, end.error);
    if (end.exists && !end.regular) return failure(Replace_Step::Not_Regular, 0);
    // Without links the path is replaced as given (a folder mount's file through that mount); the end of
    // a link is a host file, replaced through "sys" beside itself.
    if (end.links == 0) return replace_file(path, bytes);
    Context* ctx = &global_context();
    if (!ctx->sys_mount) return failure(Replace_Step::Resolve, 0);
    return replace_on_mount(ctx, ctx->sys_mount, end.path, bytes);
}

std::optional<File_Identity> file_identity(std::string_view path) {
    auto [host, ok] = host_path(path);
    if (!ok) return std::nullopt;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

}  // namespace qio
