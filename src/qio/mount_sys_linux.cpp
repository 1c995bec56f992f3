// The host mount "sys": host files through POSIX calls. Paths are host paths, used unchanged.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "qio/driver.h"

namespace qio {

namespace {

// The filesystem type that statfs reports for procfs; sys_stat compares against it.
constexpr long PROC_SUPER_MAGIC = 0x9FA0;

// The heap cell behind each File* of this mount. It owns the descriptor from creation until
// sys_close closes it and frees the cell.
struct Sys_File {
    int fd = -1;
};

int fd_of(File* f) { return reinterpret_cast<Sys_File*>(f)->fd; }

// Host calls need a zero-terminated copy; the temporary allocator provides one.
const char* c_path(std::string_view path) { return core::temp_string(path).data(); }

// Nanoseconds since 1970: 2 s and 5 ns become 2000000005.
Time to_time(const struct timespec& t) { return static_cast<Time>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The mount keeps no state, so the instance is null and only the true beside it tells success from
// failure.
Result<void*> sys_init(Context*, const Mount_Request&) { return {nullptr, true}; }

void sys_fini(Context*, void*) {}

Result<File*> sys_open(Mount*, std::string_view path, u8 flags) {
    int host_flags;
    // APPEND is dropped before matching because writes carry their own offset, and on Linux
    // O_APPEND would make pwrite ignore it. CREATE without WRITE matches no case and fails before
    // the host is touched.
    switch (flags & ~File_Flag::APPEND & FILE_FLAG_MASK) {
    case File_Flag::READ: host_flags = O_RDONLY; break;
    case File_Flag::WRITE: host_flags = O_WRONLY; break;
    case File_Flag::READ | File_Flag::WRITE: host_flags = O_RDWR; break;
    // CREATE also truncates, so opening an existing file this way empties it.
    case File_Flag::WRITE | File_Flag::CREATE: host_flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE: host_flags = O_RDWR | O_CREAT | O_TRUNC; break;
    default: return {};
    }
    int fd = ::open(c_path(path), host_flags, 0666);
    if (fd < 0) return {};
    auto* cell = new (std::nothrow) Sys_File{fd};
    if (!cell) {
        ::close(fd);
        return {};
    }
    return {reinterpret_cast<File*>(cell), true};
}

bool sys_close(Mount*, File* f) {
    auto* cell = reinterpret_cast<Sys_File*>(f);
    ::close(cell->fd);
    delete cell;
    return true;
}

// Reads at an absolute offset without moving the descriptor's own position. The count may be
// short, and 0 stands for both end of file and a failed read.
u64 sys_read_at(Mount*, File* f, void* dst, u64 size, u64 offset) {
    if (size == 0) return 0;
    ssize_t n = ::pread(fd_of(f), dst, size, static_cast<off_t>(offset));
    return n > 0 ? static_cast<u64>(n) : 0;
}

u64 sys_write_at(Mount*, File* f, const void* src, u64 size, u64 offset) {
    if (size == 0) return 0;
    // May write fewer bytes than asked; the caller has to continue from the returned count.
    ssize_t n = ::pwrite(fd_of(f), src, size, static_cast<off_t>(offset));
    return n > 0 ? static_cast<u64>(n) : 0;
}

Result<u64> sys_stat(Mount*, File* f) {
    struct statfs fs {};
    // procfs files usually report size 0 although reading them yields data, so no size is given
    // rather than a misleading one.
    if (::fstatfs(fd_of(f), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC) return {};
    struct stat st {};
    if (::fstat(fd_of(f), &st) != 0) return {};
    return {static_cast<u64>(st.st_size), true};
}

// Growing a file this way fills the new range with zeros.
bool sys_truncate(Mount*, File* f, u64 size) { return ::ftruncate(fd_of(f), static_cast<off_t>(size)) == 0; }
bool sys_flush(Mount*, File* f) { return ::fsync(fd_of(f)) == 0; }
bool sys_ready(Mount*, File*) { return true; }
void sys_reset(Mount*, File*) {}

bool sys_remove(Mount*, std::string_view path) { return std::remove(c_path(path)) == 0; }

// An existing target file is replaced in one step, which the rewriting of a ZIP archive on the
// host relies on.
bool sys_rename(Mount*, std::string_view old_path, std::string_view new_path) {
    return std::rename(c_path(old_path), c_path(new_path)) == 0;
}

Result<std::vector<Ent>> sys_list(Mount*, std::string_view path) {
    DIR* dir = ::opendir(c_path(path));
    if (!dir) return {};
    std::vector<Ent> ents;
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (e->d_type == DT_REG) {
            Ent ent;
            ent.name.assign(name);
            ent.kind = Ent_Kind::FILE;
            std::string full = std::string(path) + "/" + std::string(name);
            struct stat st {};
            // d_name is a bare name, so the folder has to be put in front. If the file vanishes
            // meanwhile, it is still listed, with its times left at their defaults.
            if (::stat(full.c_str(), &st) == 0) {
                ent.mtime = to_time(st.st_mtim);
                ent.atime = to_time(st.st_atim);
            }
            ents.push_back(std::move(ent));
        } else if (e->d_type == DT_DIR) {
            // A recursive walk would never end if these two were listed.
            if (name == "." || name == "..") continue;
            Ent ent;
            ent.name.assign(name);
            ent.kind = Ent_Kind::DIRECTORY;
            ents.push_back(std::move(ent));
        }
    }
    ::closedir(dir);
    return {std::move(ents), true};
}

bool sys_mkdir(Mount*, std::string_view path) {
    const char* p = c_path(path);
    if (::mkdir(p, 0777) == 0) return true;
    // A directory that already exists counts as success, so mounting the same folder root again
    // works; a file of that name does not.
    if (errno != EEXIST) return false;
    struct stat st {};
    return ::stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool sys_rmdir(Mount*, std::string_view path) { return ::rmdir(c_path(path)) == 0; }

// Symbolic links are followed, and whatever is not a directory counts as FILE.
Result<Ent_Kind> sys_query(Mount*, std::string_view path) {
    struct stat st {};
    if (::stat(c_path(path), &st) != 0) return {};
    return {S_ISDIR(st.st_mode) ? Ent_Kind::DIRECTORY : Ent_Kind::FILE, true};
}

Result<std::string> sys_abspath(Mount*, std::string_view path) {
    // With a null buffer realpath allocates the result, which must be freed here. It fails for a
    // path that does not exist.
    char* real = ::realpath(c_path(path), nullptr);
    if (!real) return {};
    std::string out = real;
    std::free(real);
    return {std::move(out), true};
}

}  // namespace

Result<File*> sys_create_exclusive(std::string_view path, bool* already_exists) {
    *already_exists = false;
    // O_EXCL makes the existence check and the creation one step, so two callers cannot both get
    // the same name. Mode 0600 keeps the file to its owner.
    int fd = ::open(c_path(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *already_exists = errno == EEXIST;
        // Only a taken name sets already_exists, which tells create_replacement to try another
        // name instead of giving up.
        return {};
    }
    auto* cell = new (std::nothrow) Sys_File{fd};
    if (!cell) {
        ::close(fd);
        ::unlink(c_path(path));
        return {};
    }
    return {reinterpret_cast<File*>(cell), true};
}

// Takes over the descriptor even on failure, when it is closed here; the caller must not close it
// afterwards.
Result<File*> sys_adopt_descriptor(int fd) {
    auto* cell = new (std::nothrow) Sys_File{fd};
    if (!cell) {
        ::close(fd);
        return {};
    }
    return {reinterpret_cast<File*>(cell), true};
}

// host_path_on recognises the host mount by the address of this table, so there must be just one.
const Mount_Operations sys_operations = {
    .name = "sys",
    .init = sys_init,
    .fini = sys_fini,
    .open = sys_open,
    .close = sys_close,
    .read_at = sys_read_at,
    .write_at = sys_write_at,
    .stat = sys_stat,
    .truncate = sys_truncate,
    .flush = sys_flush,
    .ready = sys_ready,
    .reset = sys_reset,
    .remove = sys_remove,
    .rename = sys_rename,
    .list = sys_list,
    .mkdir = sys_mkdir,
    .rmdir = sys_rmdir,
    .query = sys_query,
    .abspath = sys_abspath,
};

}  // namespace qio
