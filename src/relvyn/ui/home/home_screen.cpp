// The application's home screen: its state with the application's choices, the page's actions and the
// video-list requests.
#include "relvyn/ui/home/home_screen.h"

#include "qui/common/text.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace hs_ = qui::home_screen;
using hs_::Home_Screen_Context;
using hs_::Home_Screen_Result;
using hs_::Home_Screen_Result_Kind;
using hs_::Home_Tab;
using hs_::Item;
using hs_::Item_Kind;
using hs_::Learn_Section;

namespace {

constexpr std::string_view PRESETS_FOLDER = "exe://presets";

std::string https_url(std::string_view host, std::string_view path) {
    if (host.empty()) return {};
    std::string url = "https://";
    url += host;
    url += path;
    return url;
}

// The settings keep the newest project last, so the list is walked backwards: stored as A, B, C,
// the cards are added as C, B, A.
void add_recent_projects(Home_Screen_Context* hs) {
    const std::vector<std::string>& recent = application().settings.recent_projects;
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) hs_::add_project_item(hs, Item_Kind::Recent_Project, *it);
}

}  // namespace

// Returns the pointer itself by reference, so assigning to the call's result installs a client. It
// is read only when a home screen record is created; a change made after that does not reach an
// existing record.
http::Http_Context*& home_screen_http_override() {
    static http::Http_Context* client = nullptr;
    return client;
}

Home_Screen_Context* ui_home_screen_get_context(qui::Context& ctx) {
    const u64 id = qui::get_id(ctx, "#home_screen_context");
    auto [hs, found] = qui::get_state_object_by_id<Home_Screen_Context>(ctx, id, hs_::deinit_context);
    // A record that already exists leaves here, before the initialisation and the choices below,
    // so tabs, sections and items changed since the first call survive.
    if (found) return hs;
    http::Http_Context* client = home_screen_http_override();
    if (!client) client = &runtime_services().http;
    hs_::init_context(ctx, hs, client, &qui::thumbnail::thumbnail_context());
    // The application's choices over the home screen's defaults.
    hs->version = version_string();
    hs->tags.clear();
    // A bit mask of the sections on offer. The section selected on the next line has to be one of
    // them, so the two lines change together.
    hs->learn_sections = hs_::learn_section_bit(Learn_Section::Live_Streams);
    hs->learn_section = Learn_Section::Live_Streams;
    return hs;
}

std::string stream_list_url(const Application_Settings& settings) {
    return https_url(settings.home_site_host, "/meta/tollwick/stream_videos.json");
}

std::string tutorial_list_url(const Application_Settings& settings) {
    return https_url(settings.home_site_host, "/meta/tollwick/tutorial_videos.json");
}

std::string video_base_url(const Application_Settings& settings) { return https_url(settings.home_video_host, ""); }

void home_screen_load_tab(Home_Screen_Context* hs) {
    const Application_Settings& settings = application().settings;
    switch (hs->tab) {
    case Home_Tab::Home:
        add_recent_projects(hs);
        hs_::add_project_items_from_directory(hs, Item_Kind::Template, TEMPLATES_FOLDER);
        // Also set by home_screen_apply_settings before each draw; setting it here gives the feed
        // request the present host even when a tab is loaded without drawing the page first.
        hs->video_base_url = video_base_url(settings);
        hs_::add_youtube_items_from_channel_feed(hs, settings.home_channel_id);
        break;
    case Home_Tab::Learn:
        // A section that is neither of the two named here requests no list.
        if (hs->learn_section == Learn_Section::Tutorials)
            hs_::add_youtube_items_from_url_json(hs, tutorial_list_url(settings));
        else if (hs->learn_section == Learn_Section::Live_Streams)
            hs_::add_youtube_items_from_url_json(hs, stream_list_url(settings));
        break;
    case Home_Tab::Presets:
        hs_::add_project_items_from_directory(hs, Item_Kind::Preset, PRESETS_FOLDER);
        // The name order is not a strict weak order ("nan" ties with every number): a merge sort.
        if (hs->items.size() >= 2)
            qui::common::sort_home_items(std::span(hs->items), qui::common::home_item_name_less, false,
                                         [](const Item& i) -> const qui::common::Home_Item_Fields& { return i.fields; });
        break;
    case Home_Tab::My_Projects: add_recent_projects(hs); break;
    case Home_Tab::None: break;
    }
}

void home_screen_action(Home_Screen_Context* hs, const Home_Screen_Result& result) {
    switch (result.kind) {
    case Home_Screen_Result_Kind::None: break;
    case Home_Screen_Result_Kind::New_Project: {
        const Project* project = current_project();
        // With unsaved changes the callback is handed to the prompt and not called here; with no
        // project, or one without changes, it runs at once. Both ways lead to the same callback.
        if (project && project_is_dirty(project)) {
            show_unsaved_changes_prompt(new_default_project_callback);
        } else {
            new_default_project_callback();
        }
        break;
    }
    case Home_Screen_Result_Kind::Open_Project: open_project({}); break;
    case Home_Screen_Result_Kind::Open_Item: {
        // The path lies in the item arena, which the opening may empty: it is copied first.
        const std::string path(result.item.path);
        // A template goes through the untitled opening, while recent projects and presets are
        // opened under their own path. An item of any other kind opens nothing here.
        if (result.item.kind == Item_Kind::Template) {
            open_project_untitled(path);
        } else if (result.item.kind == Item_Kind::Recent_Project || result.item.kind == Item_Kind::Preset) {
            open_project(path);
        }
        break;
    }
    // Loads whichever tab hs->tab holds at this moment, so the selection must be updated before
    // Refresh is returned.
    case Home_Screen_Result_Kind::Refresh: home_screen_load_tab(hs); break;
    }
}

void home_screen_apply_settings(Home_Screen_Context* hs, const Application_Settings& settings) {
    hs->video_base_url = video_base_url(settings);
    hs->video_thumbnail_pattern = settings.home_video_thumbnail;
    hs->link_discord = settings.link_discord;
    hs->link_forum = settings.link_forum;
    hs->link_facebook = settings.link_facebook;
    hs->link_twitter = settings.link_twitter;
    hs->link_youtube = settings.link_youtube;
    hs->link_linkedin = settings.link_linkedin;
}

namespace {

// The page drawn last, and the frame it was drawn in.
struct Drawn_Page {
    Home_Screen_Context* hs = nullptr;
    // Serves only as an identity to compare with; it is not dereferenced.
    const qui::Context* ui = nullptr;
    // Together with the null context above, -1 stands for "nothing drawn yet".
    i64 frame = -1;
};
// One record for the whole process: if two UI contexts draw the page in turn, the later one
// replaces the earlier, and home_screen_drawn then gives nullptr for the first.
Drawn_Page& drawn_page() {
    static Drawn_Page page;
    return page;
}

}  // namespace

Home_Screen_Context* home_screen_drawn(const qui::Context& ctx) {
    const Drawn_Page& page = drawn_page();
    // Both the context and the frame must match. A page drawn in frame 120 is returned during
    // frame 120 and no longer in 121 unless ui_home_screen has run again, so an old pointer is not
    // handed out after the page has gone.
    return page.ui == &ctx && page.frame == ctx.current_frame ? page.hs : nullptr;
}

// The order matters: the page is recorded before it is drawn, so code running inside the draw can
// already find it; the settings are copied in before the page reads them; the action comes last
// because opening a project may empty the arena the result points into.
void ui_home_screen(qui::Context& ctx) {
    Home_Screen_Context* hs = ui_home_screen_get_context(ctx);
    drawn_page() = {hs, &ctx, ctx.current_frame};
    home_screen_apply_settings(hs, application().settings);
    const Home_Screen_Result result = hs_::home_screen(ctx, hs);
    home_screen_action(hs, result);
}

// Runs on every frame that shows a project, and creates the home screen's record if the page has
// not been shown yet. The thumbnail cache is held by pointer and tested for null; the tags cache
// is part of the record and needs no test.
void clear_home_screen_caches(qui::Context& ctx) {
    Home_Screen_Context* hs = ui_home_screen_get_context(ctx);
    if (hs->thumbnails) qui::thumbnail::clear(hs->thumbnails);
    hs_::meta_cache::clear_cache(&hs->meta_cache);
}

}  // namespace relvyn
