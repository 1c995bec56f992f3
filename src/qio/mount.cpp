// Mounting, unmounting, scheme aliases, path resolution and closing files.
#include <cstdio>
#include <mutex>

#include "qio/driver.h"

namespace qio {

// Keeps the context's mount list and alias table, and turns a path into a mount plus the remaining
// text. Both tables are guarded by `mount_mutex`, and the `_unlocked` forms expect the caller to
// hold it. Where a mount's own lock is needed as well, it is taken after `mount_mutex`. Closing
// the last file of an AUTO_UNMOUNT mount leads into the unmount code, which destroys the mount.
Result<Mount*> mount_unlocked(Context* ctx, std::string_view label, u8 mount_flags,
                             const Mount_Operations* operations, const Mount_Request& request) {
    // Resolution looks at aliases before labels, so a mount labelled like an alias could never be
    // reached.
    if (ctx->mount_aliases.count(std::string(label))) return {};
    for (Mount* m : ctx->mounts) {
        if (m->label == label) return {};
    }
    if (!operations->init) return {};
    auto [instance, ok] = operations->init(ctx, request);
    if (!ok) return {};
    // Created only once the driver's `init` has succeeded, so the failures above have nothing to
    // undo.
    auto* m = new Mount();
    m->ctx = ctx;
    m->operations = operations;
    m->flags = mount_flags;
    m->instance = instance;
    m->label.assign(label);
    ctx->mounts.push_back(m);
    core::log_info("Mounted '{}'", m->label);
    return {m, true};
}

Result<Mount*> mount(Context* ctx, std::string_view label, u8 mount_flags, const Mount_Operations* operations,
                    const Mount_Request& request) {
    // The driver's `init` runs under this lock, so it must not call `resolve_path` or `mount`,
    // which lock it again.
    std::lock_guard guard(ctx->mount_mutex);
    return mount_unlocked(ctx, label, mount_flags, operations, request);
}

bool unmount_unlocked(Context* ctx, Mount* mount) {
    usize index = 0;
    while (index < ctx->mounts.size() && ctx->mounts[index] != mount) index++;
    // The pointer is only compared up to here, so a mount already gone is turned down without
    // being dereferenced.
    if (index == ctx->mounts.size()) return false;

    mount->lock.lock();
    u64 open_files = mount->statistics.opened_files.load();
    if (open_files != 0) {
        std::printf("Could not unmount '%s' as %d files are still opened on it\n", mount->label.c_str(),
                    static_cast<int>(open_files));
        std::fflush(stdout);
        mount->lock.unlock();
        return false;
    }
    for (auto it = ctx->mount_aliases.begin(); it != ctx->mount_aliases.end();) {
        // Aliases store the label as text; one left behind would resolve to nothing.
        if (it->second == mount->label) {
            it = ctx->mount_aliases.erase(it);
        } else {
            ++it;
        }
    }
    ctx->mounts.erase(ctx->mounts.begin() + static_cast<std::ptrdiff_t>(index));
    if (mount->operations->fini) mount->operations->fini(ctx, mount->instance);
    mount->instance = nullptr;

    // The well-known fields must not keep naming a mount that is gone.
    for (Mount** field : {&ctx->mem_mount, &ctx->dev_mount, &ctx->net_mount, &ctx->sys_mount, &ctx->exe_mount,
                         &ctx->cwd_mount, &ctx->home_mount}) {
        if (*field == mount) *field = nullptr;
    }
    // The lock is a member of the mount, so it has to be released before the delete.
    mount->lock.unlock();
    delete mount;
    return true;
}

void register_mount_alias(Context* ctx, std::string_view alias, std::string_view label) {
    std::lock_guard guard(ctx->mount_mutex);
    std::string alias_key(alias);
    std::string label_value(label);
    if (ctx->mount_aliases.count(alias_key)) return;
    // An alias of an alias is refused, because resolution follows just one step.
    if (ctx->mount_aliases.count(label_value)) return;
    bool mounted = false;
    for (Mount* m : ctx->mounts) mounted = mounted || m->label == label;
    if (!mounted) return;
    ctx->mount_aliases.emplace(std::move(alias_key), std::move(label_value));
}

Resolved_Path resolve_path_unlocked(Context* ctx, std::string_view path) {
    std::string_view converted = path_to_forward_slashes(path, core::context().temp_allocator);
    usize sep = converted.find("://");
    if (sep == std::string_view::npos) {
        if (!ctx->sys_mount) return {};
        return {ctx->sys_mount, converted, true};
    }
    std::string_view scheme = converted.substr(0, sep);
    std::string scheme_key(scheme);
    auto alias = ctx->mount_aliases.find(scheme_key);
    std::string_view label = alias != ctx->mount_aliases.end() ? std::string_view(alias->second) : scheme;
    for (Mount* m : ctx->mounts) {
        if (m->label == label) return {m, converted.substr(sep + 3), true};
    }
    return {};
}

Resolved_Path resolve_path(Context* ctx, std::string_view path) {
    std::lock_guard guard(ctx->mount_mutex);
    return resolve_path_unlocked(ctx, path);
}

std::vector<Mount_Info> mounts(Context* ctx) {
    std::lock_guard guard(ctx->mount_mutex);
    std::vector<Mount_Info> out;
    out.reserve(ctx->mounts.size());
    for (Mount* m : ctx->mounts) {
        // Labels and counters are copied, so the result stays usable after a mount goes away.
        Mount_Info info;
        info.label = m->label;
        info.statistics.wr_bytes = m->statistics.wr_bytes.load();
        info.statistics.rd_bytes = m->statistics.rd_bytes.load();
        info.statistics.total_files = m->statistics.total_files.load();
        info.statistics.opened_files = m->statistics.opened_files.load();
        out.push_back(std::move(info));
    }
    return out;
}

bool close_file(Mount* mount, File* file) {
    // Every driver releases its handle in `close`; a false result only says that data written to the
    // file could not be stored. The file is closed either way, so the open-file counter goes down.
    mount->lock.lock();
    bool ok = op_close(mount, file);
    // `sub` hands back the count before the subtraction, so 1 means this was the last open file.
    u64 before = mount->statistics.opened_files.sub(1);
    if (before == 1 && (mount->flags & Mount_Flag::AUTO_UNMOUNT)) {
        // Unmounting takes `mount_mutex` and then this lock again; keeping it here would deadlock.
        mount->lock.unlock();
        Context* ctx = mount->ctx;
        std::lock_guard guard(ctx->mount_mutex);
        // This counts the open files again and may delete the mount, so only the local `ok` is
        // used afterwards.
        unmount_unlocked(ctx, mount);
        return ok;
    }
    mount->lock.unlock();
    return ok;
}

}  // namespace qio
