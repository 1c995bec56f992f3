// File operations by path on the global context: listings, folder creation, kind queries, absolute
// names and whole-file transfers.
#include <mutex>

#include "qio/driver.h"

namespace qio {

Result<std::vector<Ent>> list_directory(std::string_view path) {
    auto resolved = resolve_path(&global_context(), path);
    if (!resolved.ok) return {};
    std::lock_guard guard(resolved.mount->lock);
    auto listing = op_list(resolved.mount, resolved.rest);
    if (!listing.ok) return {};
    return listing;
}

void make_directory_on(Mount* mount, std::string_view rest) {
    // Every prefix that ends before a "/" (never the empty one), then the whole path.
    for (usize i = 1; i < rest.size(); i++) {
        if (rest[i] != '/') continue;
        std::lock_guard guard(mount->lock);
        if (!op_mkdir(mount, rest.substr(0, i))) return;
    }
    std::lock_guard guard(mount->lock);
    op_mkdir(mount, rest);
}

void make_directory(std::string_view path) {
    auto resolved = resolve_path(&global_context(), path);
    if (!resolved.ok) return;
    make_directory_on(resolved.mount, resolved.rest);
}

Result<Ent_Kind> query_path(Mount* mount, std::string_view path) {
    std::lock_guard guard(mount->lock);
    return op_query(mount, path);
}

Result<std::string> absolute_path(Mount* mount, std::string_view path) {
    std::lock_guard guard(mount->lock);
    return op_abspath(mount, path);
}

Result<std::span<u8>> read_entire_file(std::string_view path, core::Allocator allocator) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return {};
    auto [stream, ok] = stream_open_file_on(ctx, resolved.mount, resolved.rest, File_Flag::READ);
    if (!ok) return {};
    auto bytes = stream_read_all(stream, allocator);
    stream_close(stream);
    return bytes;
}

bool write_entire_file(std::string_view path, std::span<const u8> bytes) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (!resolved.ok) return false;
    auto [stream, ok] =
        stream_open_file_on(ctx, resolved.mount, resolved.rest, File_Flag::WRITE | File_Flag::CREATE);
    if (!ok) return false;
    bool written = stream_write_all(stream, bytes);
    // The close writes the page cache back and cuts the file; a failure there is a failed write.
    bool closed = stream_close(stream);
    return written && closed;
}

namespace {

// The last element after trailing slashes are removed; "." for an empty path, "/" for slashes only.
std::string_view last_element(std::string_view path) {
    if (path.empty()) return ".";
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    usize slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string path_basename(std::string_view path) {
    Context* ctx = &global_context();
    auto resolved = resolve_path(ctx, path);
    if (resolved.ok && resolved.mount != ctx->sys_mount) {
        return resolved.mount->label + "://" + std::string(last_element(resolved.rest));
    }
    if (resolved.ok) return std::string(last_element(resolved.rest));
    // A path that does not resolve: the element of the part after the scheme.
    std::string_view converted = path_to_forward_slashes(path, core::context().temp_allocator);
    usize sep = converted.find("://");
    if (sep != std::string_view::npos) converted = converted.substr(sep + 3);
    return std::string(last_element(converted));
}

Result<std::string> path_absname(std::string_view path) {
    auto resolved = resolve_path(&global_context(), path);
    if (!resolved.ok) return {};
    return absolute_path(resolved.mount, resolved.rest);
}

Result<std::string> host_path(std::string_view path) {
    auto resolved = resolve_path(&global_context(), path);
    if (!resolved.ok) return {};
    return host_path_on(resolved.mount, resolved.rest);
}

std::string path_on_disk(std::string_view path) {
    auto [host, on_host] = host_path(path);
    return on_host ? std::move(host) : std::string(path);
}

void ents_free(std::vector<Ent>& ents) {
    ents.clear();
    ents.shrink_to_fit();
}

}  // namespace qio
