// The "process" mount driver: the pipes of one child as the files "0", "1" and "2". A file handle is
// the descriptor number itself. The driver keeps nothing but a copy of the three descriptors and takes
// no lock; each pipe is used through one stream by one thread at a time.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "qio/process_backend.h"

namespace qio {

namespace {

struct Process_Fds {
    i32 fds[3] = {-1, -1, -1};
};

int fd_of(File* f) { return static_cast<int>(reinterpret_cast<intptr_t>(f)); }
File* file_of(int fd) { return reinterpret_cast<File*>(static_cast<intptr_t>(fd)); }

Result<void*> process_init(Context*, const Mount_Request& request) {
    if (request.source != Mount_Request::Source::Pointer || !request.pointer) return {};
    const auto* process = static_cast<const Posix_Process*>(static_cast<const Process*>(request.pointer));
    auto* instance = new (std::nothrow) Process_Fds();
    if (!instance) return {};
    for (int i = 0; i < 3; i++) instance->fds[i] = process->fds[i];
    return {instance, true};
}

// The descriptors belong to the files; closing them is `close`'s work.
void process_fini(Context*, void* instance) { delete static_cast<Process_Fds*>(instance); }

Result<File*> process_open(Mount* m, std::string_view path, u8) {
    if (path.empty()) return {};
    int index = path[0] - '0';
    if (index < 0 || index > 2) return {};
    int fd = static_cast<Process_Fds*>(m->instance)->fds[index];
    if (fd < 0) return {};
    return {file_of(fd), true};
}

bool process_close(Mount*, File* f) {
    int fd = fd_of(f);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

// One read; the offset means nothing on a pipe. An interrupted call is repeated, as it reports no
// failure of the pipe; every other error reads as the end of the stream.
u64 process_read_at(Mount*, File* f, void* dst, u64 size, u64) {
    for (;;) {
        ssize_t n = ::read(fd_of(f), dst, size);
        if (n >= 0) return static_cast<u64>(n);
        if (errno != EINTR) return 0;
    }
}

u64 process_write_at(Mount*, File* f, const void* src, u64 size, u64) {
    for (;;) {
        ssize_t n = ::write(fd_of(f), src, size);
        if (n >= 0) return static_cast<u64>(n);
        if (errno != EINTR) return 0;
    }
}

Result<u64> process_stat(Mount*, File*) { return {0, false}; }
bool process_truncate(Mount*, File*, u64) { return false; }
bool process_flush(Mount*, File*) { return false; }
bool process_ready(Mount*, File* f) { return fd_of(f) != 0; }
void process_reset(Mount*, File*) {}
bool process_remove(Mount*, std::string_view) { return false; }
bool process_rename(Mount*, std::string_view, std::string_view) { return false; }
Result<std::vector<Ent>> process_list(Mount*, std::string_view) { return {}; }
bool process_mkdir(Mount*, std::string_view) { return false; }
bool process_rmdir(Mount*, std::string_view) { return false; }

}  // namespace

const Mount_Operations process_operations = {
    .name = "process",
    .init = process_init,
    .fini = process_fini,
    .open = process_open,
    .close = process_close,
    .read_at = process_read_at,
    .write_at = process_write_at,
    .stat = process_stat,
    .truncate = process_truncate,
    .flush = process_flush,
    .ready = process_ready,
    .reset = process_reset,
    .remove = process_remove,
    .rename = process_rename,
    .list = process_list,
    .mkdir = process_mkdir,
    .rmdir = process_rmdir,
    .query = nullptr,
    .abspath = nullptr,
};

}  // namespace qio
