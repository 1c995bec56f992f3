// The home screen's context: creation, release, the item list and its arena, the project items and the
// list requests.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "http/http.h"
#include "qio/qio.h"
#include "qui/home_screen/home_screen.h"

namespace qui::home_screen {

// ---- The context ------------------------------------------------------------------------------------------

void init_context(Context& ui, Home_Screen_Context* hs, http::Http_Context* http,
                  thumbnail::Thumbnail_Context* thumbnails) {
    // The client, file system, assets and thumbnails are borrowed: deinit_context frees none of
    // them.
    hs->http = http;
    hs->meta_cache.fs = ui.qio_ctx;
    hs->fs = ui.qio_ctx;
    hs->assets = ui.qam_ctx;
    hs->thumbnails = thumbnails;
    atlas_create(&hs->atlas, &ui);
    // A block that cannot be had leaves the arena empty: every item string then comes back empty.
    void* block = core::mem_alloc(ITEM_ARENA_SIZE, 1, core::context().allocator);
    hs->item_arena = State_Arena{};
    if (block) hs->item_arena.data = std::span(static_cast<u8*>(block), ITEM_ARENA_SIZE);
    // The allocator is built on the address of the arena inside `hs`, so the context must not be
    // moved or copied elsewhere after this.
    hs->item_allocator = state_arena_allocator(&hs->item_arena);
    hs->sort_field = Item_Sort_Field::Modified_Date;
    hs->sort_descending = true;
    // A bit mask with one bit per section; these three start switched on.
    hs->learn_sections = learn_section_bit(Learn_Section::Guided_Tours) | learn_section_bit(Learn_Section::Tutorials) |
                         learn_section_bit(Learn_Section::Live_Streams);
}

// Drops the list together with everything that belongs to it. Strings from copy_item_string die
// with the arena here, so no item or view of its text may be kept across this call.
void clear_items(Home_Screen_Context* hs) {
    if (hs->item_allocator.procedure) core::mem_free_all(hs->item_allocator);
    hs->items.clear();
    for (const Http_Request& r : hs->requests)
        if (r.future) http::dispose(r.future);
    hs->requests.clear();
    // `send` stamps each request with the current number, so anything started for the previous
    // list can be told from the new one.
    hs->generation += 1;
    hs->list_failed = false;
}

void deinit_context(Context*, void* udata) {
    auto* hs = static_cast<Home_Screen_Context*>(udata);
    // Has to come first, because it still uses the item allocator, whose block is released further
    // down.
    clear_items(hs);
    // Swapping with an empty vector also gives back the capacity, which clear() would keep. The
    // context record itself is not freed here.
    std::vector<Item>().swap(hs->items);
    atlas_destroy(&hs->atlas);
    meta_cache::delete_cache(&hs->meta_cache);
    // The block came from the current context's allocator in init_context, so the same allocator
    // must be current when this runs.
    if (!hs->item_arena.data.empty()) core::mem_free(hs->item_arena.data.data(), core::context().allocator);
    hs->item_arena = State_Arena{};
    hs->item_allocator = {};
    std::string().swap(hs->version);
    std::string().swap(hs->search);
    std::vector<Http_Request>().swap(hs->requests);
}

// ---- Items ------------------------------------------------------------------------------------------------

std::string_view copy_item_string(Home_Screen_Context* hs, std::string_view text) {
    // The copy lives in the item arena until clear_items. Empty text allocates nothing, and a
    // failed allocation also gives an empty view, so callers cannot tell the two apart. The result
    // is not NUL-terminated.
    if (text.empty() || !hs->item_allocator.procedure) return {};
    void* p = core::mem_alloc(text.size(), 1, hs->item_allocator);
    if (!p) return {};
    std::memcpy(p, text.data(), text.size());
    return {static_cast<const char*>(p), text.size()};
}

void add_item(Home_Screen_Context* hs, const Item& item) { hs->items.push_back(item); }

std::string project_item_name(std::string_view path) {
    std::string_view base;
    if (path.empty()) {
        base = ".";
    } else if (path.find_first_not_of('/') == std::string_view::npos) {
        base = "/";
    } else {
        // Trailing slashes go first, so that "/a/demo.json/" still yields "demo.json" and not an
        // empty last part.
        base = path.substr(0, path.find_last_not_of('/') + 1);
        if (const usize slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    }
    // Only the last extension is cut: "demo.v2.json" becomes "demo.v2".
    if (const usize dot = base.rfind('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    return common::prettify_name(base);
}

void add_project_item(Home_Screen_Context* hs, Item_Kind kind, std::string_view path) {
    Item item;
    item.kind = kind;
    // Only recent projects are looked up on disk. For other kinds, and when stat fails, the times
    // keep their defaults and the item is added all the same.
    if (kind == Item_Kind::Recent_Project) {
        const std::string host_path(path);  // NUL-terminated for the call
        struct stat st {};
        if (::stat(host_path.c_str(), &st) == 0) {
            item.fields.creation_time = i64(st.st_ctim.tv_sec) * 1'000'000'000 + i64(st.st_ctim.tv_nsec);
            item.fields.modification_time = i64(st.st_mtim.tv_sec) * 1'000'000'000 + i64(st.st_mtim.tv_nsec);
        }
    }
    // Both strings are copied into the arena, so the caller may reuse its buffer at once, as the
    // directory loop below does.
    item.path = copy_item_string(hs, path);
    item.fields.name = copy_item_string(hs, project_item_name(path));
    add_item(hs, item);
}

void add_project_items_from_directory(Home_Screen_Context* hs, Item_Kind kind, std::string_view directory) {
    auto [ents, ok] = qio::list_directory(directory);
    // A directory that cannot be listed adds nothing and does not set list_failed.
    if (!ok) return;
    std::string path;
    for (const qio::Ent& e : ents) {
        // Subdirectories are skipped and not descended into.
        if (e.kind != qio::Ent_Kind::FILE) continue;
        path.assign(directory);
        path += '/';
        path += e.name;
        add_project_item(hs, kind, path);
    }
    qio::ents_free(ents);
}

// Works on a copy and leaves the given items in their order. Any field other than name or creation
// date sorts by modification date.
std::vector<Item> sort_items(std::span<const Item> items, Item_Sort_Field field, bool descending) {
    std::vector<Item> sorted(items.begin(), items.end());
    common::Home_Item_Less less = common::home_item_modified_less;
    if (field == Item_Sort_Field::Name) less = common::home_item_name_less;
    if (field == Item_Sort_Field::Creation_Date) less = common::home_item_created_less;
    if (sorted.size() >= 2)
        common::sort_home_items(std::span(sorted), less, false,
                                [](const Item& i) -> const common::Home_Item_Fields& { return i.fields; });
    // Descending order is the ascending result turned round, so items that compare equal are
    // reversed as well.
    if (descending) std::reverse(sorted.begin(), sorted.end());
    return sorted;
}

// ---- List requests ----------------------------------------------------------------------------------------

namespace {

// A list that cannot even be asked for (no address set, no client, a request refused) will not come
// either: the page says so rather than wait for it.
void send(Home_Screen_Context* hs, std::string url, Http_Request_Kind kind) {
    if (!hs->http) {
        hs->list_failed = true;
        return;
    }
    http::Http_Request request;
    request.method = http::Method::Get;
    request.url = std::move(url);
    request.timeout = REQUEST_TIMEOUT_NS;
    http::Http_Future* future = http::request(hs->http, std::move(request));
    // The generation is recorded at the time of sending; clear_items raises it and disposes of the
    // futures still in the list.
    if (future) hs->requests.push_back({future, kind, hs->generation});
    else hs->list_failed = true;
}

}  // namespace

void add_youtube_items_from_channel_feed(Home_Screen_Context* hs, std::string_view channel_id) {
    if (hs->video_base_url.empty() || channel_id.empty()) {
        hs->list_failed = true;
        return;
    }
    // The base is joined as written, and the slash between the two parts comes from the path added
    // here.
    std::string url = hs->video_base_url;
    url += "/feeds/videos.xml?channel_id=";
    url += channel_id;
    send(hs, std::move(url), Http_Request_Kind::Channel_Feed);
}

// Takes a complete address, so unlike the channel feed it does not depend on video_base_url.
void add_youtube_items_from_url_json(Home_Screen_Context* hs, std::string_view url) {
    if (url.empty()) {
        hs->list_failed = true;
        return;
    }
    send(hs, std::string(url), Http_Request_Kind::Url_Json);
}

}  // namespace qui::home_screen
