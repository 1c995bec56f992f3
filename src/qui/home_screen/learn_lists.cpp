// The answers of the video-list requests: the channel feed cut by its markers and the JSON lists, turned
// into `Video` items. The only source file that reads JSON.
#include <nlohmann/json.hpp>

#include "http/http.h"
#include "qui/home_screen/home_screen.h"

namespace qui::home_screen {

namespace {

// Turns the answers of finished list requests into `Video` items. `check_http` hands each usable
// body to the feed cutter or the JSON reader, by request kind, and both end in
// `add_youtube_video_item`, which copies the strings into the item arena. That copy must come
// before the request is disposed, since until then the strings are views into the response body or
// the parsed JSON. `work_ready` tests the same futures without changing anything.
constexpr std::string_view HTTPS = "https://";

// Compares explicit ASCII ranges, so the locale plays no part and bytes of multi-byte characters
// are refused: "aB_1-" passes, "a&b" and an empty text do not.
bool is_video_identifier(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void add_youtube_video_item(Home_Screen_Context* hs, std::string_view title, std::string_view description,
                            std::string_view link) {
    Item item;
    item.kind = Item_Kind::Video;
    item.path = copy_item_string(hs, link);
    item.fields.name = copy_item_string(hs, title);
    item.description = copy_item_string(hs, description);
    add_item(hs, item);
}

bool match_between_multi_iter(std::string_view* cursor, std::span<const std::string_view> markers,
                              std::vector<std::string_view>* matches) {
    // The matches are views into the cursor's text. With the markers "<b>" and "</b>", the text
    // "a<b>x</b>c" gives "x" and leaves the cursor at "c". A last marker without a partner is
    // ignored.
    matches->clear();
    for (usize i = 0; i + 1 < markers.size(); i += 2) {
        const usize open = cursor->find(markers[i]);
        if (open == std::string_view::npos) return false;
        const std::string_view rest = cursor->substr(open + markers[i].size());
        const usize close = rest.find(markers[i + 1]);
        if (close == std::string_view::npos) return false;
        matches->push_back(rest.substr(0, close));
        *cursor = rest.substr(close + markers[i + 1].size());
    }
    return true;
}

void add_channel_feed_items(Home_Screen_Context* hs, std::string_view feed) {
    // With an empty base the embed marker would shrink to "/v/" and match unrelated text, and the
    // links would have no host.
    if (hs->video_base_url.empty()) return;
    // A named string because `markers` holds only a view of it, which must stay valid for the
    // whole loop.
    const std::string embed = hs->video_base_url + "/v/";
    const std::string_view markers[] = {"<media:title>", "</media:title>", embed, "?", "<media:description>",
                                        "</media:description>"};
    std::string_view cursor = feed;
    std::vector<std::string_view> m;
    // Each full match moves the cursor past three closing markers, so the loop ends and a skipped
    // entry is not met again. "<base>/v/ab_1?x" gives the identifier "ab_1" and the link
    // "<base>/watch?v=ab_1".
    while (match_between_multi_iter(&cursor, markers, &m)) {
        // The link is handed to the desktop's opener on a click: only a plain identifier makes one.
        if (!is_video_identifier(m[1])) continue;
        const std::string link = hs->video_base_url + "/watch?v=" + std::string(m[1]);
        add_youtube_video_item(hs, m[0], m[2], link);
    }
}

bool add_json_list_items(Home_Screen_Context* hs, std::string_view body) {
    // Strict JSON: no exceptions, no comments (trailing commas are refused by the parser).
    const nlohmann::json list = nlohmann::json::parse(body.begin(), body.end(), nullptr, false, false);
    if (list.is_discarded() || !list.is_array()) return false;
    for (const nlohmann::json& element : list) {
        if (!element.is_object()) continue;
        const auto name = element.find("name");
        const auto desc = element.find("desc");
        const auto url = element.find("url");
        if (name == element.end() || desc == element.end() || url == element.end()) continue;
        if (!name->is_string() || !desc->is_string() || !url->is_string()) continue;
        const std::string& link = url->get_ref<const std::string&>();
        // The comparison is case-sensitive. A refused element does not fail the list, and an empty
        // array also counts as a list that came.
        if (!link.starts_with(HTTPS)) continue;
        add_youtube_video_item(hs, name->get_ref<const std::string&>(), desc->get_ref<const std::string&>(), link);
    }
    return true;
}

void check_http(Home_Screen_Context* hs) {
    for (usize i = 0; i < hs->requests.size();) {
        // A copy, because the erase below shifts the vector. The index advances only past running
        // requests: of done, running, done, the first is erased at 0, the running one is passed,
        // and the last is erased at 1.
        const Http_Request request = hs->requests[i];
        if (request.future && !http::future_done(request.future)) {
            ++i;
            continue;
        }
        if (request.future && request.generation == hs->generation) {
            const http::Response& response = http::future_wait(request.future);
            bool listed = false;
            if (response.kind == http::Response::Kind::Response && response.response.code == 200 &&
                response.response.data.size() <= MAX_LIST_BODY) {
                const std::string_view body = response.response.text();
                if (request.kind == Http_Request_Kind::Channel_Feed) {
                    add_channel_feed_items(hs, body);
                    // A feed that yields no items still counts as listed, so it does not set
                    // `list_failed`.
                    listed = true;
                } else if (request.kind == Http_Request_Kind::Url_Json) {
                    listed = add_json_list_items(hs, body);
                }
            }
            // The page says so instead of showing the loading indicator for a list that will not come.
            if (!listed) hs->list_failed = true;
        }
        http::dispose(request.future);
        hs->requests.erase(hs->requests.begin() + std::ptrdiff_t(i));
    }
}

bool work_ready(const Home_Screen_Context* hs) {
    if (!hs->meta_cache.pending.empty()) return true;
    // A request without a future counts as finished here, just as `check_http` removes it instead
    // of waiting for it.
    for (const Http_Request& request : hs->requests)
        if (!request.future || http::future_done(request.future)) return true;
    return false;
}

}  // namespace qui::home_screen
