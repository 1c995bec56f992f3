// The project tags cache.
#include "qui/home_screen/meta_cache/meta_cache.h"

namespace qui::home_screen::meta_cache {

void clear_cache(Meta_Cache* cache) {
    cache->items.clear();
    cache->pending.clear();
}

void delete_cache(Meta_Cache* cache) {
    clear_cache(cache);
    std::unordered_map<std::string, std::vector<std::string>>().swap(cache->items);
    std::unordered_set<std::string>().swap(cache->pending);
}

}  // namespace qui::home_screen::meta_cache
