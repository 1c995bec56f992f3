#pragma once
// The home screen's cache of project tags by path: cards ask for a path, the first request only queues
// it, and the page loads at most one queued path per frame. Emptied on every frame in which the home
// screen is hidden. Main thread only.
#include <string>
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

// Frees every path and tag and empties both maps, keeping their storage.
void clear_cache(Meta_Cache* cache);
// `clear_cache`, then releases the maps' storage.
void delete_cache(Meta_Cache* cache);

}  // namespace qui::home_screen::meta_cache
