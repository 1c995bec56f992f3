// The memory mount "mem": files in process memory. File data lives in records stored by path; folders
// exist only in the path tree, which also holds every file path. A file is open through at most one
// handle at a time.
#include <time.h>

#include <cstring>
#include <mutex>
#include <new>

#include "qio/driver.h"

namespace qio {

// Stores files in process memory: a map from path to record holds the data, and a path tree holds
// the hierarchy. The driver procedures normalize paths where needed, take the instance's lock and
// pass on to the `_unlocked` helpers, which expect it to be held. Map and tree must change
// together, since opening and reading use the map while queries and listings walk the tree. Reads
// and writes go straight to the record without that lock, relying on the record's open flag.
// Linked buffers are numbered through a bitmap and disappear when their handle closes.
Time now_time() {
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<Time>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

// Buffers are allocated, replaced and freed through this one allocator, so an owned buffer always
// goes back where it came from.
core::Allocator data_allocator() { return core::heap_allocator(); }

Mem_FS* instance_of(Mount* m) { return static_cast<Mem_FS*>(m->instance); }
// The handle is the record's own address, so the record must live as long as the handle.
Mem_FS_File* file_of(File* f) { return reinterpret_cast<Mem_FS_File*>(f); }

// A new record counts as owned with no data, so the first write can grow it from nothing.
void mem_fs_file_init(Mem_FS_File* file, std::string_view path) {
    file->open.store(false);
    file->path.assign(path);
    file->data = nullptr;
    file->capacity = 0;
    file->owned = true;
    file->size = 0;
    file->has_slot = false;
    file->slot = 0;
    file->mtime = 0;
    file->atime = 0;
}

void mem_fs_file_fini(Mem_FS_File* file) {
    // A linked buffer belongs to the caller and is left alone; the record itself is deleted by
    // whoever calls this.
    if (file->owned) core::mem_free(file->data, data_allocator());
    file->path.clear();
    file->path.shrink_to_fit();
    file->data = nullptr;
    file->capacity = 0;
    file->size = 0;
    file->has_slot = false;
    file->slot = 0;
}

void mem_fs_delete_unlocked(Mem_FS* mem, Mem_FS_File* file) {
    // Map and tree are cleared first because they need the path, which the fini below empties.
    mem->files.erase(file->path);
    path_tree_remove(&mem->tree, file->path);
    // Frees the number for the next link: slot 70 is bit 6 of word 1.
    if (file->has_slot) mem->slots[file->slot / 64] &= ~(u64{1} << (file->slot % 64));
    mem_fs_file_fini(file);
    delete file;
}

Mem_FS_File* stored(Mem_FS* mem, std::string_view path) {
    auto it = mem->files.find(std::string(path));
    return it == mem->files.end() ? nullptr : it->second;
}

// The folder part: the text before the last "/", cleaned; "." without a "/", and "/" for a path whose
// only "/" leads it.
std::string folder_part(std::string_view path) {
    usize slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Without this case the folder of "/x" would be the empty text instead of the root.
    if (slash == 0) return "/";
    return clean_path(path.substr(0, slash));
}

Result<File*> mem_fs_open_unlocked(Mem_FS* mem, std::string_view path, u8 flags) {
    // Opening never creates folders; the parent must already be in the tree.
    if (!path_tree_lookup(&mem->tree, folder_part(path))) return {};
    Mem_FS_File* file = nullptr;
    if (flags & File_Flag::CREATE) {
        Mem_FS_File* old = stored(mem, path);
        // An open file cannot be replaced, as its handle points at the record that would be
        // deleted.
        if (old && old->open.load()) return {};
        auto* created = new (std::nothrow) Mem_FS_File();
        if (!created) return {};
        // The new record is ready before the old one goes, so a failed allocation leaves the old
        // file in place. Deleting the old one also takes the path out of the tree, so the path is
        // added afterwards.
        mem_fs_file_init(created, path);
        if (old) mem_fs_delete_unlocked(mem, old);
        if (!path_tree_add(&mem->tree, path, false)) {
            mem_fs_file_fini(created);
            delete created;
            return {};
        }
        mem->files[created->path] = created;
        file = created;
    } else {
        file = stored(mem, path);
        if (!file) return {};
    }
    // Refuses linked buffers before the open flag is touched, so a refused open does not leave the
    // file marked as open.
    if ((flags & File_Flag::WRITE) && !file->owned) return {};
    if (file->open.exchange(true)) return {};  // one handle per file
    file->atime = now_time();
    return {reinterpret_cast<File*>(file), true};
}

// Renames files only: a folder has no record in the map, so it is not found. An existing file at
// the new path is never replaced.
bool mem_fs_rename_unlocked(Mem_FS* mem, std::string_view old_path, std::string_view new_path) {
    if (stored(mem, new_path)) return false;
    Mem_FS_File* file = stored(mem, old_path);
    if (!file) return false;
    // Claims the file as an open would. If it was already open, the flag stays set for the handle
    // that owns it.
    if (file->open.exchange(true)) return false;
    // Both entries are found by the old path, so they must go before the path is reassigned.
    mem->files.erase(file->path);
    path_tree_remove(&mem->tree, file->path);
    file->path.assign(new_path);
    mem->files[file->path] = file;
    path_tree_add(&mem->tree, file->path, false);
    file->open.store(false);
    return true;
}

Result<std::vector<Ent>> mem_fs_list_unlocked(Mem_FS* mem, std::string_view path) {
    Path_Node* node = path_tree_lookup(&mem->tree, path);
    if (!node || !node->is_directory) return {};
    std::vector<Ent> ents;
    for (Path_Node* child = node->first_child; child; child = child->next_sibling) {
        Ent ent;
        usize slash = child->path.rfind('/');
        ent.name = slash == std::string::npos ? child->path : child->path.substr(slash + 1);
        ent.kind = child->is_directory ? Ent_Kind::DIRECTORY : Ent_Kind::FILE;
        // Folders have no record, so their entries keep the default times.
        if (Mem_FS_File* file = stored(mem, child->path)) {
            ent.mtime = file->mtime;
            ent.atime = file->atime;
        }
        ents.push_back(std::move(ent));
    }
    return {std::move(ents), true};
}

// ---- Slots -----------------------------------------------------------------------------------------

Result<void*> mem_init(Context*, const Mount_Request&) {
    auto* mem = new (std::nothrow) Mem_FS();
    if (!mem) return {};
    mem->files.reserve(64);
    mem->tree = path_tree_init();
    // The root is what every lookup starts from, so an instance without one is given up.
    if (!mem->tree.root) {
        delete mem;
        return {};
    }
    return {mem, true};
}

void mem_fini(Context*, void* instance) {
    auto* mem = static_cast<Mem_FS*>(instance);
    {
        // The inner block releases the guard before the delete, since the lock is a member of the
        // object being destroyed.
        std::lock_guard guard(mem->lock);
        for (auto& [path, file] : mem->files) {
            if (file->open.load()) continue;  // a handle still uses it
            mem_fs_file_fini(file);
            delete file;
        }
        mem->files.clear();
        mem->slots.clear();
        path_tree_fini(&mem->tree);
    }
    delete mem;
}

Result<File*> mem_open(Mount* m, std::string_view path, u8 flags) {
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    return mem_fs_open_unlocked(mem, path, flags);
}

bool mem_close(Mount* m, File* f) {
    Mem_FS_File* file = file_of(f);
    // A linked file lives only as long as its handle: closing removes its record and path and
    // frees its number. An ordinary file stays stored and can be opened again.
    if (file->has_slot || !file->owned) {
        Mem_FS* mem = instance_of(m);
        std::lock_guard guard(mem->lock);
        mem_fs_delete_unlocked(mem, file);
        return true;
    }
    file->open.exchange(false);
    return true;
}

u64 mem_read_at(Mount*, File* f, void* dst, u64 size, u64 offset) {
    Mem_FS_File* file = file_of(f);
    if (size == 0 || offset > file->size) return 0;
    // Reads stop at the end: with 10 bytes stored, 4 bytes asked at offset 8 give 2, and at offset
    // 10 give 0.
    u64 n = std::min(size, file->size - offset);
    if (n) std::memcpy(dst, file->data + offset, n);
    return n;
}

u64 mem_write_at(Mount*, File* f, const void* src, u64 size, u64 offset) {
    Mem_FS_File* file = file_of(f);
    if (size == 0) return 0;
    // A linked buffer belongs to its caller and is only ever read.
    if (!file->owned) return 0;
    file->mtime = now_time();
    // Writing past the end grows the file first: 4 bytes at offset 8 of a 10-byte file make it 12
    // bytes long.
    if (offset + size > file->size && !mem_fs_file_resize(file, offset + size)) return 0;
    // Reached when offset + size wraps around 64 bits: the sum then looks small, and this stops
    // the copy from landing outside the buffer.
    if (offset >= file->size) return 0;
    u64 n = std::min(size, file->size - offset);
    std::memcpy(file->data + offset, src, n);
    return n;
}

Result<u64> mem_stat(Mount*, File* f) { return {file_of(f)->size, true}; }

bool mem_truncate(Mount*, File* f, u64 size) {
    Mem_FS_File* file = file_of(f);
    file->mtime = now_time();
    // Works in both directions, as the size may also be larger than the present one.
    return mem_fs_file_resize(file, size);
}

bool mem_flush(Mount*, File*) { return true; }
bool mem_ready(Mount*, File*) { return true; }
void mem_reset(Mount*, File*) {}

bool mem_remove(Mount* m, std::string_view path) {
    std::string_view normalized = mem_fs_normalize_path(path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    Mem_FS_File* file = stored(mem, normalized);
    // Folders are not found here, as they have no record; `mem_rmdir` handles them.
    if (!file || file->open.load()) return false;
    mem_fs_delete_unlocked(mem, file);
    return true;
}

bool mem_rename(Mount* m, std::string_view old_path, std::string_view new_path) {
    std::string_view a = mem_fs_normalize_path(old_path);
    std::string_view b = mem_fs_normalize_path(new_path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    return mem_fs_rename_unlocked(mem, a, b);
}

Result<std::vector<Ent>> mem_list(Mount* m, std::string_view path) {
    std::string_view normalized = mem_fs_normalize_path(path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    return mem_fs_list_unlocked(mem, normalized);
}

bool mem_mkdir(Mount* m, std::string_view path) {
    std::string_view normalized = mem_fs_normalize_path(path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    // An existing folder counts as success, because `make_directory_on` creates each prefix in
    // turn and stops at the first failure. A file of that name fails.
    if (Path_Node* node = path_tree_lookup(&mem->tree, normalized)) return node->is_directory;
    return path_tree_add(&mem->tree, normalized, true) != nullptr;
}

bool mem_rmdir(Mount* m, std::string_view path) {
    std::string_view normalized = mem_fs_normalize_path(path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    Path_Node* node = path_tree_lookup(&mem->tree, normalized);
    // Only an empty folder can go, and never the root.
    if (!node || !node->is_directory || node->first_child || node == mem->tree.root) return false;
    return path_tree_remove(&mem->tree, normalized);
}

Result<Ent_Kind> mem_query(Mount* m, std::string_view path) {
    std::string_view normalized = mem_fs_normalize_path(path);
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    // The tree holds files and folders alike, so one lookup answers for both.
    Path_Node* node = path_tree_lookup(&mem->tree, normalized);
    if (!node) return {Ent_Kind::FILE, false};
    return {node->is_directory ? Ent_Kind::DIRECTORY : Ent_Kind::FILE, true};
}

Result<std::string> mem_abspath(Mount* m, std::string_view path) {
    Mem_FS* mem = instance_of(m);
    std::lock_guard guard(mem->lock);
    // Only paths present in the tree have an absolute name; it is the one stored in the node.
    Path_Node* node = path_tree_lookup(&mem->tree, path);
    if (!node) return {"", false};
    return {node->path, true};
}

}  // namespace

bool mem_fs_file_resize(Mem_FS_File* file, u64 new_size) {
    // Shrinking, or growing within the capacity, only changes the size; the buffer is kept.
    if (new_size <= file->capacity) {
        file->size = new_size;
        return true;
    }
    // A linked buffer cannot be swapped for a larger one, as it belongs to the caller.
    if (!file->owned) return false;
    u64 capacity = file->capacity;
    do {
        // Grows by about half each round; the added 3 gets it moving from zero. For 10 bytes from
        // an empty file the capacity goes 1, 3, 6, 10.
        capacity = (3 * capacity + 3) / 2;
    } while (capacity < new_size);
    auto* data = static_cast<u8*>(core::mem_alloc(capacity, 16, data_allocator()));
    // The old buffer is still in place here, so a failed allocation leaves the file unchanged.
    if (!data) return false;
    u64 keep = std::min(file->size, capacity);
    if (keep) std::memcpy(data, file->data, keep);
    core::mem_free(file->data, data_allocator());
    file->data = data;
    file->capacity = capacity;
    file->size = new_size;
    return true;
}

Result<std::string> mem_fs_link_unlocked(Mem_FS* mem, std::span<const u8> bytes, bool clone) {
    // Takes the lowest free number: if word 0 is full and word 1 has bits 0 and 2 set, bit 1 is
    // free, giving slot 65 and the path "/tmp/65".
    u64 slot = 0;
    for (;;) {
        bool found = false;
        for (usize w = 0; w < mem->slots.size() && !found; w++) {
            u64 word = mem->slots[w];
            if (word == ~u64{0}) continue;
            for (u64 b = 0; b < 64; b++) {
                if (!(word & (u64{1} << b))) {
                    slot = w * 64 + b;
                    found = true;
                    break;
                }
            }
        }
        if (found) break;
        // The next round finds bit 0 of this new word, so the loop ends.
        mem->slots.push_back(0);  // every number taken: one more word
    }

    std::string path = fmt::format("/tmp/{}", slot);
    auto* file = new (std::nothrow) Mem_FS_File();
    if (!file) return {};
    mem_fs_file_init(file, path);
    if (clone && !bytes.empty()) {
        file->data = static_cast<u8*>(core::mem_alloc(bytes.size(), 16, data_allocator()));
        if (!file->data) {
            delete file;
            return {};
        }
        std::memcpy(file->data, bytes.data(), bytes.size());
        file->owned = true;
    } else if (bytes.empty()) {
        // With no bytes there is nothing to borrow, so the file is owned even when no clone was
        // asked for.
        file->data = nullptr;
        file->owned = true;
    } else {
        // The caller's buffer, read in place; the file never writes to it.
        file->data = const_cast<u8*>(bytes.data());
        file->owned = false;
    }
    file->size = bytes.size();
    file->capacity = bytes.size();
    file->has_slot = true;
    file->slot = slot;
    if (!path_tree_add(&mem->tree, path, false)) {
        // Frees a cloned buffer but not the caller's. The slot bit is not set yet, so the number
        // stays free.
        mem_fs_file_fini(file);
        delete file;
        return {};
    }
    mem->files[file->path] = file;
    mem->slots[slot / 64] |= u64{1} << (slot % 64);
    return {std::move(path), true};
}

// The procedures the `op_` helpers call for a mount of this kind.
const Mount_Operations mem_operations = {
    .name = "mem",
    .init = mem_init,
    .fini = mem_fini,
    .open = mem_open,
    .close = mem_close,
    .read_at = mem_read_at,
    .write_at = mem_write_at,
    .stat = mem_stat,
    .truncate = mem_truncate,
    .flush = mem_flush,
    .ready = mem_ready,
    .reset = mem_reset,
    .remove = mem_remove,
    .rename = mem_rename,
    .list = mem_list,
    .mkdir = mem_mkdir,
    .rmdir = mem_rmdir,
    .query = mem_query,
    .abspath = mem_abspath,
};

}  // namespace qio
