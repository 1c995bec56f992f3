#pragma once
// The home screen's state and the procedures that fill it: one `Home_Screen_Context` per UI context
// (created by the application on first use, released by `deinit_context` as the UI context's finalizer),
// the items it lists (recent projects, presets, templates, videos) with their strings in a fixed 2 MiB
// arena emptied in one step, the video-list requests in flight, the project tags cache and the thumbnail
// atlas; and the page procedure `home_screen`, which returns the action of its frame.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/type_info.h"
#include "core/types.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/home_screen/atlas.h"
#include "qui/home_screen/meta_cache/meta_cache.h"
#include "qui/label.h"

namespace http {
struct Http_Context;
struct Http_Future;
}  // namespace http
namespace qam {
struct Context;
}
namespace qui::thumbnail {
struct Thumbnail_Context;
}

namespace qui::home_screen {

// ---- Items ------------------------------------------------------------------------------------------------

enum class Item_Kind : i64 { Recent_Project = 1, Preset = 2, Template = 3, Video = 4 };

enum class Item_Sort_Field : i64 { Name = 0, Modified_Date = 1, Creation_Date = 2 };
CORE_ENUM(Item_Sort_Field, Name, Modified_Date, Creation_Date);

// One entry of the home screen's lists. `path` is a project file's path (a recent project's host path
// unchanged, "<folder>/<file>" for presets and templates) or a video's web address. Every string lies in
// the context's item arena; the fields the orders compare are `fields` (name and the file's dates in
// nanoseconds, 0 for every kind but recent projects).
struct Item {
    Item_Kind kind = Item_Kind::Recent_Project;
    std::string_view path;
    common::Home_Item_Fields fields;
    std::string_view description;
};

// ---- The context ------------------------------------------------------------------------------------------

enum class Home_Tab : i64 { None = 0, Home = 1, Learn = 2, Presets = 3, My_Projects = 4 };

enum class Learn_Section : i64 { Guided_Tours = 0, Tutorials = 1, Live_Streams = 2 };
constexpr u8 learn_section_bit(Learn_Section s) { return u8(1u << u32(s)); }

enum class Http_Request_Kind : i64 { Url_Json = 0, Channel_Feed = 1 };

// A list request in flight. `generation` is the context's item generation when it was sent: an answer
// of an older generation belongs to a list that has been replaced and is disposed unread.
struct Http_Request {
    http::Http_Future* future = nullptr;
    Http_Request_Kind kind = Http_Request_Kind::Url_Json;
    u64 generation = 0;
};

struct Tag_Filter {
    std::string label;
    std::string tag;
    std::string icon;
};

// Size of the item arena's block.
inline constexpr usize ITEM_ARENA_SIZE = 2'097'152;
// A list request that has not finished after this long ends as an error.
inline constexpr i64 REQUEST_TIMEOUT_NS = 30'000'000'000;

struct Home_Screen_Context {
    http::Http_Context* http = nullptr;
    std::vector<Http_Request> requests;
    meta_cache::Meta_Cache meta_cache;
    Atlas atlas;
    Home_Tab tab = Home_Tab::None;
    Learn_Section learn_section = Learn_Section::Guided_Tours;
    std::string version;
    std::string search;
    State_Arena item_arena;
    core::Allocator item_allocator;
    std::vector<Item> items;
    Item_Sort_Field sort_field = Item_Sort_Field::Name;
    bool sort_descending = false;
    std::vector<Tag_Filter> tags;
    u32 tag_filter = 0;
    thumbnail::Thumbnail_Context* thumbnails = nullptr;
    qio::Context* fs = nullptr;
    qam::Context* assets = nullptr;
    u8 learn_sections = 0;

    // The video host's base URL ("https://<host>"); empty: no feed request is sent and no feed is cut.
    std::string video_base_url;
    // The video host's thumbnail-image address with one "%s" for the video id; empty: video cards ask
    // for no image and keep their play icon.
    std::string video_thumbnail_pattern;
    // The outside pages of the navigation column's link buttons; empty: the button shows, nothing opens.
    std::string link_discord;
    std::string link_forum;
    std::string link_facebook;
    std::string link_twitter;
    std::string link_youtube;
    std::string link_linkedin;
    // Counts the item lists: `clear_items` starts a new one.
    u64 generation = 0;
    // A list of the current item list will not come: its request ended without a list (no answer within
    // the time-out, a transfer error, a status other than 200, a body that is not a list), or it could
    // not be sent (no address set, no HTTP client); `clear_items` clears it.
    bool list_failed = false;
};

// Shown in place of the loading indicator once a list request of an empty page has failed.
inline constexpr std::string_view LIST_FAILED_TEXT = "The list could not be loaded.";
// The notice of a tab whose list is empty while nothing is loading: this icon over the tab's text.
inline constexpr std::string_view EMPTY_LIST_ICON = "empty_difference";
inline constexpr std::string_view EMPTY_PROJECTS_TEXT =
    "No projects yet. The projects you open or save are listed here.";
inline constexpr std::string_view EMPTY_PRESETS_TEXT = "No presets to show.";
inline constexpr std::string_view EMPTY_VIDEOS_TEXT = "No videos to show.";
inline constexpr std::string_view EMPTY_HOME_TEXT = "Nothing to show here yet.";
inline constexpr std::string_view empty_list_text(Home_Tab tab) {
    switch (tab) {
    case Home_Tab::My_Projects: return EMPTY_PROJECTS_TEXT;
    case Home_Tab::Presets: return EMPTY_PRESETS_TEXT;
    case Home_Tab::Learn: return EMPTY_VIDEOS_TEXT;
    default: return EMPTY_HOME_TEXT;
    }
}

// The home screen's initialiser: the shared references, the atlas, the item arena's block from the
// calling thread's allocator, the sort order (modification date, newest first) and every Learn section.
// `http` and `thumbnails` are the application's one HTTP client and thumbnail cache.
void init_context(Context& ui, Home_Screen_Context* hs, http::Http_Context* http,
                  thumbnail::Thumbnail_Context* thumbnails);
// Releases what the context owns (the UI context's finalizer; `udata` is the context): the items and
// the requests in flight, the atlas, the tags cache, the arena's block and the strings.
void deinit_context(Context* ui, void* udata);
// Empties the arena and the item list (both keep their storage), disposes every request in flight and
// starts a new item generation, with no failed request.
void clear_items(Home_Screen_Context* hs);

// ---- Items ------------------------------------------------------------------------------------------------

// A copy of the text in the item arena; empty when the arena has no room for it.
std::string_view copy_item_string(Home_Screen_Context* hs, std::string_view text);
// Appends the item (its strings must lie in the arena already).
void add_item(Home_Screen_Context* hs, const Item& item);
// The display name of a project path: the base name ("." for an empty path, "/" for one of slashes only,
// trailing '/' dropped), cut at its last '.', made a title by `prettify_name`.
std::string project_item_name(std::string_view path);
// The item of one project file: a recent project carries its file's status-change and modification
// times (0 when the file cannot be examined); every other kind has dates 0.
void add_project_item(Home_Screen_Context* hs, Item_Kind kind, std::string_view path);
// One item of the kind for every plain file directly inside the folder, in listing order; folders are
// not entered and a folder that cannot be listed adds nothing.
void add_project_items_from_directory(Home_Screen_Context* hs, Item_Kind kind, std::string_view directory);

// The items copied into a new list and sorted by the field's order (a stable merge sort, safe when the
// order is not strict weak), reversed when descending; the input is not changed.
std::vector<Item> sort_items(std::span<const Item> items, Item_Sort_Field field, bool descending);

// ---- List requests ----------------------------------------------------------------------------------------

// Sends a GET of the feed of the channel ("<video base URL>/feeds/videos.xml?channel_id=<id>") and keeps
// it as a `Channel_Feed` request. Nothing is sent without a base URL or a channel identifier; a list
// that cannot be sent sets `list_failed`.
void add_youtube_items_from_channel_feed(Home_Screen_Context* hs, std::string_view channel_id);
// Sends a GET of a JSON list of videos and keeps it as a `Url_Json` request; nothing for an empty URL.
// A list that cannot be sent sets `list_failed`.
void add_youtube_items_from_url_json(Home_Screen_Context* hs, std::string_view url);

// Largest answer body that is read; a larger one is dropped unread.
inline constexpr usize MAX_LIST_BODY = 4u << 20;

// Handles every finished request in list order (once per home-screen frame, before anything is drawn):
// an answer of status 200 of the current item generation becomes `Video` items (the feed cut by its
// markers, a JSON list parsed strictly); a request of the current generation that brings no list (an
// error or time-out, another status, a body too large, a JSON list that is no array) sets `list_failed`.
// Every finished request is then disposed and removed, the others keeping their order. Requests still
// running are left alone.
void check_http(Home_Screen_Context* hs);
// Whether the page's next frame has background work to take in: a list request that has finished, or
// project files whose tags the cache is still to read (one a frame). Requests still running do not
// count; a caller that rests looks again until one has finished.
bool work_ready(const Home_Screen_Context* hs);
// From the cursor on, for each pair of markers in turn: the text between the first opening marker and
// the first closing marker after it; the cursor moves past each closing marker found. Not ok as soon as
// a marker is missing (the cursor keeps the advances of the pairs that matched).
bool match_between_multi_iter(std::string_view* cursor, std::span<const std::string_view> markers,
                              std::vector<std::string_view>* matches);
// Cuts a channel feed into `Video` items: title, the identifier of the embed link "<base>/v/<id>?" and
// description, in that order, until a marker is missing. An identifier that is not made of ASCII letters,
// digits, '_' and '-' skips its entry.
void add_channel_feed_items(Home_Screen_Context* hs, std::string_view feed);
// A JSON array of objects with the strings "name", "desc" and "url" as `Video` items, in order. Anything
// but a strict JSON array adds nothing; an element that is not such an object, or whose "url" is not an
// "https://" address, is skipped. False when the body is not a strict JSON array.
bool add_json_list_items(Home_Screen_Context* hs, std::string_view body);
// Copies the link, the title and the description into the arena and appends the `Video` item.
void add_youtube_video_item(Home_Screen_Context* hs, std::string_view title, std::string_view description,
                            std::string_view link);

// ---- The page -------------------------------------------------------------------------------------------

enum class Home_Screen_Result_Kind : i64 { None = 0, New_Project = 1, Open_Project = 2, Refresh = 3, Open_Item = 4 };

// The page's action for one frame; `item` is the chosen card's (`Open_Item`). Its strings lie in the item
// arena: they stay valid until the next `clear_items`.
struct Home_Screen_Result {
    Home_Screen_Result_Kind kind = Home_Screen_Result_Kind::None;
    Item item;
};

// The home screen's page in the whole next cell of the current layout, once per frame while it is shown:
// the background work (finished list requests, one project's tags, the atlas emptied), then the main
// panel with the current tab, the loading indicator, and the navigation column drawn after the panel.
// The first frame selects the Home tab, resets the panel's scroll and returns `Refresh`, as does a tab
// pressed with any button; a `Refresh` empties the items and the requests (`clear_items`), the tag
// filter and the search text at the end of the frame.
Home_Screen_Result home_screen(Context& ctx, Home_Screen_Context* hs);

// ---- Small widgets ----------------------------------------------------------------------------------------

// Copies of the items of the kind, in list order (their strings shared with the originals).
std::vector<Item> get_items_of_type(const Home_Screen_Context* hs, Item_Kind kind);
// The nav box height in pixels for n rows: n x 32 units + (n - 1) x the current `Spacing_Y` + 16 units.
i32 nav_box_height(const Context& ctx, i32 rows);
// A rounded box around n rows of 32 units: pushes the layout of its rows; the caller pops it.
void begin_nav_box(Context& ctx, i32 rows);
// A Learn section's tab: its button's result bits, plus 0x02 when it changed `learn_section`; 0 (and no
// cell taken) when the section is not offered.
inline constexpr u16 SECTION_CHANGED = 0x02;
u16 learn_section_tab(Context& ctx, Home_Screen_Context* hs, Learn_Section section);
// A tag filter chip (the accent colour at a fifth of its alpha when selected), wrapping onto a new row.
Widget_Result tag_button(Context& ctx, std::string_view label, std::string_view icon, bool selected);
// A transparent navigation button with the outside-link icon at its right end; opens the URL on a click.
void external_link_button(Context& ctx, std::string_view label, std::string_view icon, std::string_view url);
// An icon-only button on a rounded background of the icon's colour; opens the URL on a click.
void social_link_button(Context& ctx, std::string_view name, std::string_view icon, std::string_view url);
// Opens an outside page with xdg-open (the address as its single argument), only when it is an "https://"
// address; anything else (an empty setting included) is logged and not opened. True when it was started.
bool open_link(Context& ctx, std::string_view url);

// ---- Cards ------------------------------------------------------------------------------------------------

// The grid of cards of a list of one kind: the `Open_Item` of a clicked project card, or none. `max_rows`
// -1: every item; otherwise the budget is columns x `max_rows` items, spent by matching and non-matching
// items alike. A list none of whose items passes the search text or the tag filter says "No match"
// (`NO_MATCH_TEXT`) in their place.
Home_Screen_Result item_grid(Context& ctx, Home_Screen_Context* hs, std::span<const Item> items, i64 max_rows);
// A video card in the next cell: the thumbnail at `thumbnail_path` (the icon while it is not loaded), the
// title with its highlight ranges and the first line of the description. Bit 0 set on a left click.
u16 media_card(Context& ctx, Home_Screen_Context* hs, std::string_view icon, std::string_view thumbnail_path,
               std::string_view title, std::string_view description, std::span<const Text_Range> ranges);
// One frame of a loaded thumbnail covering the rectangle (centred, cut by the clip), chosen by the clock
// and the widget id; a thumbnail of zero or non-finite size or frame grid draws the placeholder fill.
void draw_thumbnail(Context& ctx, Home_Screen_Context* hs, const thumbnail::Thumbnail* t, Rect r, u64 id,
                    Widget_Opts opts);
// Whether a tag equals `tag`, rune by rune, ASCII letters in either case.
bool has_tag(std::span<const std::string> tags, std::string_view tag);

// The pieces of the cards, exposed for their tests.
// "just now", "<n> <unit(s)> ago" or "... from now" for a file date against now (nanoseconds).
std::string relative_time_text(i64 now, i64 modified);
// The trailing run of ASCII letters, digits, '_' and '-' of a video address.
std::string_view video_id(std::string_view path);
// The drawn rectangle of the cover fit of a frame of aspect d (width / height) into r.
Rect cover_fit(Rect r, f64 aspect);
// The flipbook frames drawn at time index k for n frames: the first at opacity 1, the second (index -1
// when none) cross-faded in with `opacity`.
struct Flipbook_Draw {
    i64 first = 0;
    i64 second = -1;
    f64 opacity = 0;
};
Flipbook_Draw flipbook_draw(i64 n, u64 k);
// The time index of a flipbook: (time - 0.01 x (id mod 65,536)) x frame rate through a signed 64-bit
// integer, wrapping into unsigned; 0 for a value that is not finite.
u64 flipbook_time_index(f64 time, u64 id, f64 frame_rate);

}  // namespace qui::home_screen
