// Path tree of the memory and ZIP mounts, and the lexical path helpers.
#include <cstring>
#include <new>

#include "core/hash.h"
#include "qio/driver.h"

namespace qio {

// ---- Path tree -------------------------------------------------------------------------------------

u64 path_tree_hash(std::string_view path) { return core::fnv64(path); }

// The mask gives 0 to 63, so the tree's bucket array must have at least 64 slots.
static usize bucket_of(std::string_view path) { return static_cast<usize>(path_tree_hash(path) & 63u); }

// The root is null when allocation fails, so callers must check it before adding. It is never put
// in a bucket, which is why lookup and fini handle it separately.
Path_Tree path_tree_init() {
    Path_Tree tree;
    tree.root = new (std::nothrow) Path_Node();
    if (tree.root) tree.root->is_directory = true;
    return tree;
}

// Even a lookup can relink a chain, so concurrent lookups on one tree need an exclusive lock.
// Paths are compared byte for byte: "a/b" and "./a/b" are different nodes.
Path_Node* path_tree_lookup(Path_Tree* tree, std::string_view path) {
    if (path.empty() || path == ".") return tree->root;
    Path_Node** head = &tree->buckets[bucket_of(path)];
    Path_Node* previous = nullptr;
    for (Path_Node* node = *head; node; previous = node, node = node->hash_next) {
        if (node->path != path) continue;
        if (previous) {  // recently found nodes move to the front of their chain
            previous->hash_next = node->hash_next;
            node->hash_next = *head;
            *head = node;
        }
        return node;
    }
    return nullptr;
}

// Creates missing parents first: adding "a/b/c" to an empty tree makes "a", "a/b", then "a/b/c".
// An existing node is returned as it is, whatever is_directory says. Null means allocation failed,
// and parents already made remain.
Path_Node* path_tree_add(Path_Tree* tree, std::string_view path, bool is_directory) {
    if (Path_Node* found = path_tree_lookup(tree, path)) return found;
    Path_Node* parent = tree->root;
    usize slash = path.rfind('/');
    if (slash != std::string_view::npos) {
        std::string_view parent_path = path.substr(0, slash);
        parent = path_tree_lookup(tree, parent_path);
        if (!parent) parent = path_tree_add(tree, parent_path, true);
        if (!parent) return nullptr;
    }
    auto* node = new (std::nothrow) Path_Node();
    if (!node) return nullptr;
    node->path.assign(path);
    Path_Node** head = &tree->buckets[bucket_of(path)];
    // The chain head must be read after the parent was added, since the parent may have landed in
    // the same bucket.
    node->hash_next = *head;
    node->next_sibling = parent->first_child;
    node->is_directory = is_directory;
    *head = node;
    parent->first_child = node;
    return node;
}

// Every node except the root hangs in exactly one bucket chain, so walking the buckets frees each
// node once without following the sibling links.
void path_tree_fini(Path_Tree* tree) {
    for (Path_Node*& head : tree->buckets) {
        Path_Node* node = head;
        while (node) {
            Path_Node* next = node->hash_next;
            delete node;
            node = next;
        }
        head = nullptr;
    }
    delete tree->root;
    tree->root = nullptr;
}

// A path that is not in the tree also returns true. On success every node is a new allocation, so
// Path_Node pointers taken earlier are dangling.
bool path_tree_remove(Path_Tree* tree, std::string_view path) {
    // The table is rebuilt without the node rather than edited: children are added again and so
    // recreate their folders.
    Path_Tree fresh = path_tree_init();
    if (!fresh.root) return false;
    for (Path_Node* head : tree->buckets) {
        for (Path_Node* node = head; node; node = node->hash_next) {
            if (node->path == path) continue;
            if (!path_tree_add(&fresh, node->path, node->is_directory)) {
                path_tree_fini(&fresh);
                return false;
            }
        }
    }
    // The old nodes go only once the new tree is complete, so a failed allocation leaves the
    // original intact. The assignment then hands the new nodes to the caller's tree, and fresh
    // must not be freed.
    path_tree_fini(tree);
    *tree = fresh;
    return true;
}

// ---- Path helpers ----------------------------------------------------------------------------------

std::string_view path_to_forward_slashes(std::string_view path, core::Allocator allocator) {
    // The extra byte holds a terminator that the returned length leaves out. The caller owns the
    // memory and frees it through the same allocator.
    char* p = static_cast<char*>(core::mem_alloc(path.size() + 1, 1, allocator));
    if (!p) return {};
    for (usize i = 0; i < path.size(); i++) p[i] = path[i] == '\\' ? '/' : path[i];
    p[path.size()] = 0;
    return std::string_view(p, path.size());
}

// Works on the text alone and never asks the file system, so links are not resolved. "/a/./b/../c"
// becomes "/a/c", and both "" and "a/.." become ".".
std::string clean_path(std::string_view path) {
    bool rooted = !path.empty() && path[0] == '/';
    std::vector<std::string_view> elements;
    usize i = 0;
    while (i <= path.size()) {
        usize j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view element = path.substr(i, j - i);
        i = j + 1;
        if (element.empty() || element == ".") continue;
        if (element == "..") {
            // A kept ".." cannot be cancelled by the next one, so "../.." stays whole. In a rooted
            // path a ".." at the top is dropped: "/../a" gives "/a".
            if (!elements.empty() && elements.back() != "..") {
                elements.pop_back();
            } else if (!rooted) {
                elements.push_back(element);
            }
            continue;
        }
        elements.push_back(element);
    }
    std::string out;
    if (rooted) out.push_back('/');
    for (usize k = 0; k < elements.size(); k++) {
        if (k) out.push_back('/');
        out.append(elements[k]);
    }
    if (out.empty()) out = ".";
    return out;
}

// An empty path comes out as ".", which path_tree_lookup takes as the root.
std::string_view zip_normalize_path(std::string_view path) { return core::temp_string(clean_path(path)); }
std::string_view mem_fs_normalize_path(std::string_view path) { return core::temp_string(clean_path(path)); }

}  // namespace qio
