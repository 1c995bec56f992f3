#pragma once
// The application's home screen: its one state record per UI context with the application's choices
// (version, no tag chips, the Learn tab offering live streams only), the page's actions (new project,
// open, a card's project, the cards of a tab with the video-list requests), and the caches emptied while
// a project is shown.
#include <string>
#include <string_view>

#include "qui/home_screen/home_screen.h"

namespace http {
struct Http_Context;
}

namespace relvyn {

struct Application_Settings;

// The HTTP client the home screen is created with: the application's, or the one a test installs
// (nullptr restores the application's).
http::Http_Context*& home_screen_http_override();

// The home screen's state of the UI context: created, initialised and registered for release on the
// first call; every later call returns the same record and changes nothing.
qui::home_screen::Home_Screen_Context* ui_home_screen_get_context(qui::Context& ctx);

// The list addresses of the settings: "https://<site host>/meta/tollwick/stream_videos.json" and
// ".../tutorial_videos.json", "https://<video host>"; empty when the host is not set.
std::string stream_list_url(const Application_Settings& settings);
std::string tutorial_list_url(const Application_Settings& settings);
std::string video_base_url(const Application_Settings& settings);

// Fills the items of the selected tab: Home the recent projects (newest first), the templates and the
// channel feed; Learn the list of its section; Presets the presets, sorted by name; My Projects the
// recent projects.
void home_screen_load_tab(qui::home_screen::Home_Screen_Context* hs);

// The addresses of the settings the page uses: the video host, its thumbnail-image pattern and the
// outside links (copied every frame, so a changed setting shows at once).
void home_screen_apply_settings(qui::home_screen::Home_Screen_Context* hs, const Application_Settings& settings);

// Carries out the page's action.
void home_screen_action(qui::home_screen::Home_Screen_Context* hs, const qui::home_screen::Home_Screen_Result& result);

// The main window's slots: the page and its action in the next cell, and, while a project is shown,
// the emptying of the thumbnail cache and the tags cache.
void ui_home_screen(qui::Context& ctx);
// The home screen's state when the page was drawn in the UI context's present frame; none otherwise.
qui::home_screen::Home_Screen_Context* home_screen_drawn(const qui::Context& ctx);
void clear_home_screen_caches(qui::Context& ctx);

}  // namespace relvyn
