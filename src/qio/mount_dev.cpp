// The device mount "dev": "null", an endless source of zero bytes, and "random", bytes from the host's
// random device. Nothing else lives there; it cannot be listed, written or changed.
#include <cstring>
#include <new>

#include "qio/driver.h"

namespace qio {

namespace {

constexpr uintptr_t NULL_DEVICE = 1;
constexpr uintptr_t RANDOM_DEVICE = 2;

struct Dev_Instance {
    Stream* random = nullptr;  // "/dev/random" on the sys mount
};

uintptr_t device_of(File* f) { return reinterpret_cast<uintptr_t>(f); }

Result<void*> dev_init(Context* ctx, const Mount_Request&) {
    auto* instance = new (std::nothrow) Dev_Instance();
    if (!instance) return {};
    auto [random, ok] = stream_open_file_on(ctx, ctx->sys_mount, "/dev/random", File_Flag::READ);
    if (!ok) {
        delete instance;
        return {};
    }
    instance->random = random;
    return {instance, true};
}

void dev_fini(Context*, void* instance) {
    auto* dev = static_cast<Dev_Instance*>(instance);
    stream_cleanup(dev->random, false);
    delete dev;
}

Result<File*> dev_open(Mount*, std::string_view path, u8 flags) {
    if (flags & (File_Flag::WRITE | File_Flag::CREATE)) return {};
    if (path == "null") return {reinterpret_cast<File*>(NULL_DEVICE), true};
    if (path == "random") return {reinterpret_cast<File*>(RANDOM_DEVICE), true};
    return {};
}

bool dev_close(Mount*, File* f) { return f != nullptr; }

u64 dev_read_at(Mount* mount, File* f, void* dst, u64 size, u64 offset) {
    switch (device_of(f)) {
    case NULL_DEVICE: std::memset(dst, 0, size); return size;
    case RANDOM_DEVICE: {
        // The host reports no size for a device, so the page cache would deliver nothing: read the
        // device through the host driver directly, counted on the host mount.
        Stream* random = static_cast<Dev_Instance*>(mount->instance)->random;
        u64 n = counted_read_at(random->mount, random->file, dst, size, offset);
        if (n == 0) random->good = false;
        return n;
    }
    default: return 0;
    }
}

u64 dev_write_at(Mount*, File*, const void*, u64, u64) { return 0; }
Result<u64> dev_stat(Mount*, File*) { return {0, false}; }
bool dev_truncate(Mount*, File*, u64) { return false; }
bool dev_flush(Mount*, File*) { return false; }
bool dev_ready(Mount*, File*) { return true; }
bool dev_remove(Mount*, std::string_view) { return false; }
bool dev_rename(Mount*, std::string_view, std::string_view) { return false; }
Result<std::vector<Ent>> dev_list(Mount*, std::string_view) { return {}; }
bool dev_mkdir(Mount*, std::string_view) { return false; }
bool dev_rmdir(Mount*, std::string_view) { return false; }

Result<Ent_Kind> dev_query(Mount*, std::string_view path) {
    if (path == "null" || path == "random") return {Ent_Kind::FILE, true};
    return {};
}

Result<std::string> dev_abspath(Mount*, std::string_view path) {
    std::string cleaned = clean_path(path);
    bool same = cleaned == path;
    return {std::move(cleaned), same};
}

}  // namespace

const Mount_Operations dev_operations = {
    .name = "dev",
    .init = dev_init,
    .fini = dev_fini,
    .open = dev_open,
    .close = dev_close,
    .read_at = dev_read_at,
    .write_at = dev_write_at,
    .stat = dev_stat,
    .truncate = dev_truncate,
    .flush = dev_flush,
    .ready = dev_ready,
    .reset = nullptr,
    .remove = dev_remove,
    .rename = dev_rename,
    .list = dev_list,
    .mkdir = dev_mkdir,
    .rmdir = dev_rmdir,
    .query = dev_query,
    .abspath = dev_abspath,
};

}  // namespace qio
