// The project tags cache.
#include "qui/home_screen/meta_cache/meta_cache.h"

#include "core/context.h"
#include "qse/qse.h"
#include "qui/thumbnail/thumbnail.h"

namespace qui::home_screen::meta_cache {

// Keeps project tags by path and spreads the file reading over calls: `get_item` only looks up or
// queues, and `update` later loads one queued path through `load_item`, which scans the head of
// the file. The pending set collapses repeated requests for one path. A returned list pointer
// survives later insertions, because the map's elements do not move, but not a clearing of the
// cache.
std::pair<const std::vector<std::string>*, bool> get_item(Meta_Cache* cache, std::string_view path) {
    const std::string key(path);
    if (auto it = cache->items.find(key); it != cache->items.end()) return {&it->second, true};
    cache->pending.insert(key);
    static const std::vector<std::string> none;
    return {&none, false};
}

void update(Meta_Cache* cache) {
    if (cache->pending.empty()) return;
    auto it = cache->pending.begin();
    // Copied because erasing the entry destroys the set's own string.
    const std::string path = *it;
    load_item(cache, path);
    cache->pending.erase(path);
}

void load_item(Meta_Cache* cache, std::string_view path) {
    auto [tags, ok] = read_project_tags(cache->fs, path);
    // A failed read is entered as an empty list too; otherwise `get_item` would queue the path
    // again at every request and the file would be reread each time.
    cache->items[std::string(path)] = ok ? std::move(tags) : std::vector<std::string>{};
}

namespace {

std::pair<std::vector<std::string>, bool> scan_tags(qse::Reader* r) {
    const qse::Value top = qse::read_value(r);
    if (!top.is(qse::Value_Kind::Object)) return {{}, false};
    for (;;) {
        const qse::Key_Value pair = qse::read_key_value(r, top.level);
        // The normal end of the Object is tested before the error key, as only the latter is a
        // failure.
        if (!pair.ok) return {{}, true};  // the Object ended: no tags
        if (pair.key.is(qse::Value_Kind::Error)) return {{}, false};
        if (!pair.key.is_string()) continue;
        const std::string_view key = pair.key.as_string();
        if (key == "thumbnail") return {{}, false};
        if (key != "tags") continue;
        if (!pair.value.is(qse::Value_Kind::Array)) return {{}, false};
        std::vector<std::string> tags;
        for (;;) {
            // Whatever is nested inside an element is skipped.
            while (r->level != pair.value.level)
                if (qse::read_value(r).is(qse::Value_Kind::Error)) break;
            const qse::Value v = qse::read_value(r);
            // The end of the Array is not a string either, so it must be tested first. An element
            // of another kind discards the tags gathered so far: "a" followed by a number gives an
            // empty list and false.
            if (v.is(qse::Value_Kind::End)) return {std::move(tags), true};
            if (!v.is_string()) return {{}, false};
            tags.emplace_back(v.as_string());
        }
    }
}

}  // namespace

std::pair<std::vector<std::string>, bool> read_project_tags(qio::Context* fs, std::string_view path) {
    if (!fs) return {{}, false};
    // Read as the thumbnail's job reads the file (which logs what cannot be read): never waiting on what
    // the file is, and no further than a card's head.
    qse::Lazy_File_Reader file = qse::make_lazy_regular_file_reader(fs, path, 1024, core::context().temp_allocator,
                                                                    thumbnail::MAX_PROJECT_HEAD, nullptr);
    if (!file.ok) return {{}, false};
    // The tags are copied into strings of their own during the scan, so the result outlives the
    // reader destroyed next.
    auto result = scan_tags(&file.reader);
    qse::destroy_lazy_file_reader(&file.reader);
    return result;
}

void clear_cache(Meta_Cache* cache) {
    cache->items.clear();
    cache->pending.clear();
}

void delete_cache(Meta_Cache* cache) {
    clear_cache(cache);
    // Swapping with an empty temporary gives up the bucket storage that `clear` may keep; the
    // cache stays usable afterwards.
    std::unordered_map<std::string, std::vector<std::string>>().swap(cache->items);
    std::unordered_set<std::string>().swap(cache->pending);
}

}  // namespace qui::home_screen::meta_cache
