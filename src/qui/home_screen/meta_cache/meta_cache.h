#pragma once
// The home screen's cache of project tags by path: cards ask for a path, the first request only queues
// it, and the page loads at most one queued path per frame. Emptied on every frame in which the home
// screen is hidden. Main thread only.
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qio {
struct Context;
}

namespace qui::home_screen::meta_cache {

struct Meta_Cache {
    qio::Context* fs = nullptr;
    // Every path whose load was attempted, with the file's tags in file order (empty when it has none or
    // could not be read).
    std::unordered_map<std::string, std::vector<std::string>> items;
    // Paths asked for and not loaded yet.
    std::unordered_set<std::string> pending;
};

// The tags of the path and true when its file was loaded (the list stays the cache's until the next
// `clear_cache`); otherwise queues the path once and gives an empty list and false. Never reads a file.
std::pair<const std::vector<std::string>*, bool> get_item(Meta_Cache* cache, std::string_view path);
// Loads one queued path (any), if there is one.
void update(Meta_Cache* cache);
// Reads the path's tags and enters them (an empty list when the file has none or cannot be read).
void load_item(Meta_Cache* cache, std::string_view path);
// The "tags" of a project file, read from the head of the file (at most its first
// `thumbnail::MAX_PROJECT_HEAD` bytes) in 1,024-byte blocks (the reader's memory from the calling thread's
// temporary allocator): ok with the list when the top-level Object holds no "tags" or an Array of strings
// under it before any "thumbnail"; an empty list and not ok for a file that is not a regular file (looked
// at first, never waited on) or cannot be opened or is not an Object, a "thumbnail" first, "tags" of
// another kind or an element that is not a string. Values nested inside an element are skipped.
std::pair<std::vector<std::string>, bool> read_project_tags(qio::Context* fs, std::string_view path);

// Frees every path and tag and empties both maps, keeping their storage.
void clear_cache(Meta_Cache* cache);
// `clear_cache`, then releases the maps' storage.
void delete_cache(Meta_Cache* cache);

}  // namespace qui::home_screen::meta_cache
