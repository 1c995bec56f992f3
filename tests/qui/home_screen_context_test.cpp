// The home screen's context: its initial values, the item arena (full, then whole again after
// `clear_items`), project item names and dates, the atlas on the render interface (texture, target and
// blit-program lookup, freed once; a refused texture; a missing technique), the list requests over
// verified HTTPS, and the page's first frame and buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "home_screen_fixture.h"
#include "qui/home_screen/home_screen.h"
#include "support/ui_harness.h"

namespace {

namespace hs = qui::home_screen;
using home_screen_test::Qri_Ui;
using home_screen_test::Test_Client;
using qri_test::Log_Capture;

// A context initialised on a UI context, released by the test.
struct Context_On {
    hs::Home_Screen_Context c;
    qui::Context* ui;
    explicit Context_On(qui::Context& ctx, http::Http_Context* http = nullptr) : ui(&ctx) {
        hs::init_context(ctx, &c, http, nullptr);
    }
    ~Context_On() { hs::deinit_context(ui, &c); }
};

TEST(Home_Screen_Context, FreshValues) {
    test_support::Ui_Harness ui;
    Context_On on(ui.ctx());
    const hs::Home_Screen_Context& c = on.c;
    EXPECT_EQ(c.tab, hs::Home_Tab::None);
    EXPECT_EQ(c.sort_field, hs::Item_Sort_Field::Modified_Date);
    EXPECT_TRUE(c.sort_descending);
    EXPECT_EQ(c.learn_sections, 0b111);
    EXPECT_EQ(c.item_arena.data.size(), hs::ITEM_ARENA_SIZE);
    EXPECT_EQ(c.item_arena.offset, 0);
    EXPECT_TRUE(c.items.empty() && c.requests.empty() && c.tags.empty());
    EXPECT_EQ(c.tag_filter, 0u);
    EXPECT_EQ(c.atlas.size[0], 4096);
    EXPECT_EQ(c.atlas.size[1], 4096);
    EXPECT_EQ(c.atlas.target, nullptr);  // the "null" back end hands out no render-interface texture
}

TEST(Home_Screen_Context, ArenaFullGivesEmptyStringsAndIsWholeAgainAfterClearItems) {
    test_support::Ui_Harness ui;
    Context_On on(ui.ctx());
    hs::Home_Screen_Context* c = &on.c;
    const std::string text(1000, 'x');
    usize copied = 0;
    for (int i = 0; i < 2200; ++i) {
        hs::add_project_item(c, hs::Item_Kind::Preset, "exe://presets/" + text);
        if (!c->items.back().path.empty()) ++copied;
    }
    // About 1,014 bytes of path and 1,000 of name per item: the 2 MiB arena takes 1,041 items; the items
    // beyond are still listed, with empty strings.
    EXPECT_EQ(c->items.size(), 2200u);
    EXPECT_EQ(copied, hs::ITEM_ARENA_SIZE / (text.size() + 14 + text.size()));
    EXPECT_TRUE(c->items.back().path.empty());
    EXPECT_TRUE(c->items.back().fields.name.empty());
    EXPECT_EQ(c->items.front().path, "exe://presets/" + text);

    const usize capacity = c->items.capacity();
    hs::clear_items(c);
    EXPECT_TRUE(c->items.empty());
    EXPECT_EQ(c->items.capacity(), capacity);
    EXPECT_EQ(c->item_arena.offset, 0);
    hs::add_project_item(c, hs::Item_Kind::Preset, "exe://presets/" + text);
    EXPECT_EQ(c->items.back().path, "exe://presets/" + text);
}

TEST(Home_Screen_Items, ProjectNamesFromPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/maps/My_Terrain-alps.final.relvyn", "My Terrain Alps.final"},
        {"_draft.relvyn", "Draft"},
        {"alpine  lake.relvyn", "Alpine  Lake"},
        {"MyProject.relvyn", "MyProject"},
        {"3d_canyon.relvyn", "3d Canyon"},
        {".relvyn", ""},
        {"exe://presets/noext", "Noext"},
        {"scenes/peak.relvyn/", "Peak"},
        {"", ""},  // "." cut at its dot
        {"///", "/"},
    };
    for (auto [path, name] : cases) EXPECT_EQ(hs::project_item_name(path), name) << path;
}

TEST(Home_Screen_Items, OnlyRecentProjectsCarryTheirFileDates) {
    test_support::Ui_Harness ui;
    Context_On on(ui.ctx());
    const std::string dir = test_http::make_temp_dir("home_items");
    const std::string file = dir + "/island.relvyn";
    std::ofstream(file) << "x";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const i64 mtime = i64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    const i64 ctime = i64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;

    hs::add_project_item(&on.c, hs::Item_Kind::Recent_Project, file);
    hs::add_project_item(&on.c, hs::Item_Kind::Recent_Project, dir + "/gone.relvyn");
    hs::add_project_item(&on.c, hs::Item_Kind::Template, file);
    ASSERT_EQ(on.c.items.size(), 3u);
    const hs::Item& recent = on.c.items[0];
    EXPECT_EQ(recent.kind, hs::Item_Kind::Recent_Project);
    EXPECT_EQ(recent.path, file);
    EXPECT_EQ(recent.fields.name, "Island");
    EXPECT_EQ(recent.fields.modification_time, mtime);
    EXPECT_EQ(recent.fields.creation_time, ctime);
    EXPECT_TRUE(recent.description.empty());
    // A file that cannot be examined is still listed, with both dates 0; other kinds are not examined.
    for (const hs::Item* i : {&on.c.items[1], &on.c.items[2]}) {
        EXPECT_EQ(i->fields.modification_time, 0);
        EXPECT_EQ(i->fields.creation_time, 0);
    }
    std::filesystem::remove_all(dir);
}

// ---- The atlas on the render interface ------------------------------------------------------------

// Takes the blit technique out of the table (kept alive until the context ends) when the archive has it.
void retire_technique(qri::Context& q, std::string_view name) {
    auto it = q.techniques.find(name);
    if (it == q.techniques.end()) return;
    q.retired_techniques.push_back(it->second);
    q.techniques.erase(it);
}

TEST(Home_Screen_Atlas, TextureAndTargetAreMadeAndFreedOnce) {
    Qri_Ui u;
    ASSERT_TRUE(u.ok);
    hs::Home_Screen_Context c;
    hs::init_context(*u.ui, &c, nullptr, nullptr);
    ASSERT_NE(c.atlas.texture, nullptr);
    ASSERT_NE(c.atlas.target, nullptr);
    EXPECT_EQ(c.atlas.qri_ctx, &u.q);
    EXPECT_EQ(c.atlas.ui, u.ui);
    auto* texture = reinterpret_cast<qri::Texture*>(
        u.ui->renderer.backend->texture_handle(u.ui->renderer.ctx, c.atlas.texture));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->extent[0], 4096u);
    EXPECT_EQ(texture->extent[1], 4096u);
    EXPECT_EQ(texture->format, qri::Texture_Format::RGBA_UNORM8);
    EXPECT_EQ(c.atlas.target->color_count, 1);
    EXPECT_EQ(c.atlas.target->colors[0].texture, texture);
    qri::Target* target = c.atlas.target;

    const u64 before = u.q.stat_destructions[0];
    hs::deinit_context(u.ui, &c);
    EXPECT_EQ(u.q.stat_destructions[0] - before, 2u);
    EXPECT_EQ(u.destroyed(qri::Resource::of(texture)), 1);
    EXPECT_EQ(u.destroyed(qri::Resource::of(target)), 1);
    EXPECT_EQ(c.atlas.texture, nullptr);
    EXPECT_EQ(c.atlas.target, nullptr);
    EXPECT_TRUE(c.item_arena.data.empty());
}

TEST(Home_Screen_Atlas, AMissingTechniqueIsLoggedAtLevel40AndLeavesNoProgram) {
    Qri_Ui u;
    ASSERT_TRUE(u.ok);
    retire_technique(u.q, "blit_subtarget");
    hs::Atlas atlas;
    {
        Log_Capture log;
        hs::atlas_create(&atlas, u.ui);
        const std::vector<std::string> lines = log.texts(core::Fatal);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Technique \"blit_subtarget\" not found: ")) << lines[0];
        EXPECT_NE(lines[0].find("atlas.cpp("), std::string::npos) << lines[0];
    }
    EXPECT_EQ(atlas.program, nullptr);
    EXPECT_NE(atlas.target, nullptr);  // creation completes without the program
    hs::atlas_destroy(&atlas);

    // A technique without the configuration, and a logger whose lowest level is above 40.
    {
        Log_Capture log;
        EXPECT_EQ(hs::load_technique_config(&u.q, "qui", "FOR_NOTHING"), nullptr);
        const std::vector<std::string> lines = log.texts(core::Fatal);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Configuration \"FOR_NOTHING\" of technique \"qui\" not found: ")) << lines[0];
        EXPECT_NE(hs::load_technique_config(&u.q, "qui", "FOR_MAIN"), nullptr);
        core::context().logger.lowest_level = core::Logger_Level(41);
        EXPECT_EQ(hs::load_technique_config(&u.q, "no_such_technique", "FOR_MAIN"), nullptr);
        EXPECT_EQ(log.texts(core::Fatal).size(), 1u);
    }
}

TEST(Home_Screen_Atlas, ARefusedTextureLeavesNoTextureAndNoTarget) {
    Qri_Ui u;
    ASSERT_TRUE(u.ok);
    qui::renderer::Backend refusing = qui::renderer::qri_backend;
    refusing.texture_create = [](void*, qui::renderer::Texture_Filter, qui::renderer::Texture_Wrap, std::string_view,
                                 const qui::renderer::Image&) { return qui::renderer::Texture_Create_Result{}; };
    static int destroys = 0;
    destroys = 0;
    refusing.texture_destroy = [](void*, qui::renderer::Texture) { ++destroys; };
    const qui::renderer::Backend* saved = u.ui->renderer.backend;
    u.ui->renderer.backend = &refusing;
    hs::Home_Screen_Context c;
    hs::init_context(*u.ui, &c, nullptr, nullptr);
    EXPECT_EQ(c.atlas.texture, nullptr);
    EXPECT_EQ(c.atlas.target, nullptr);
    const u64 before = u.q.stat_destructions[0];
    hs::deinit_context(u.ui, &c);
    EXPECT_EQ(u.q.stat_destructions[0], before);
    EXPECT_EQ(destroys, 0);
    u.ui->renderer.backend = saved;
}

// ---- List requests over HTTPS -------------------------------------------------------------------------

class Home_Screen_Requests : public ::testing::Test {
protected:
    static inline test_http::Server* server = nullptr;
    static void SetUpTestSuite() {
        server = new test_http::Server();
        if (!server->start(true)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "the local HTTPS server could not start (python3, openssl)";
        ASSERT_TRUE(net.ok);
    }
    Test_Client net;
    test_support::Ui_Harness ui;
};

TEST_F(Home_Screen_Requests, TheFeedAndTheListsAreFetchedWithTheirPaths) {
    Context_On on(ui.ctx(), &net.client);
    hs::Home_Screen_Context* c = &on.c;
    c->video_base_url = "https://" + server->host_path("");
    hs::add_youtube_items_from_channel_feed(c, "UCtest_channel-1");
    hs::add_youtube_items_from_url_json(c, server->url("/meta/tollwick/stream_videos.json"));
    hs::add_youtube_items_from_url_json(c, server->url("/meta/tollwick/tutorial_videos.json"));
    ASSERT_EQ(c->requests.size(), 3u);
    EXPECT_EQ(c->requests[0].kind, hs::Http_Request_Kind::Channel_Feed);
    EXPECT_EQ(c->requests[1].kind, hs::Http_Request_Kind::Url_Json);
    std::vector<http::Http_Future*> futures;
    for (const hs::Http_Request& r : c->requests) futures.push_back(r.future);
    home_screen_test::wait_all(futures);
    for (http::Http_Future* f : futures) EXPECT_EQ(http::future_wait(f).kind, http::Response::Kind::Response);
    const std::vector<test_http::Logged_Request> seen = server->requests();
    std::vector<std::string> paths;
    for (const auto& r : seen)
        if (r.method == "GET") paths.push_back(r.path);
    for (const char* p : {"/feeds/videos.xml?channel_id=UCtest_channel-1", "/meta/tollwick/stream_videos.json",
                          "/meta/tollwick/tutorial_videos.json"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), p), paths.end()) << p;
}

TEST_F(Home_Screen_Requests, NothingIsSentWithoutAnAddress) {
    Context_On on(ui.ctx(), &net.client);
    hs::add_youtube_items_from_channel_feed(&on.c, "UCtest");  // no video base URL
    on.c.video_base_url = "https://" + server->host_path("");
    hs::add_youtube_items_from_channel_feed(&on.c, "");  // no channel
    hs::add_youtube_items_from_url_json(&on.c, "");
    EXPECT_TRUE(on.c.requests.empty());
}

TEST_F(Home_Screen_Requests, AServerOfAnotherAuthorityGivesAnErrorAndNoItems) {
    test_http::Server impostor;
    ASSERT_TRUE(impostor.start(true, /*other_host=*/true));
    Context_On on(ui.ctx(), &net.client);
    hs::add_youtube_items_from_url_json(&on.c, impostor.url("/meta/tollwick/stream_videos.json"));
    ASSERT_EQ(on.c.requests.size(), 1u);
    const http::Response& r = http::future_wait(on.c.requests[0].future);
    EXPECT_EQ(r.kind, http::Response::Kind::Error);
    EXPECT_TRUE(on.c.items.empty());
    EXPECT_EQ(impostor.count("/meta/tollwick/stream_videos.json"), 0);
}

TEST_F(Home_Screen_Requests, ClearItemsDisposesTheRequestsInFlightAndStartsANewGeneration) {
    Context_On on(ui.ctx(), &net.client);
    const u64 generation = on.c.generation;
    hs::add_youtube_items_from_url_json(&on.c, server->url("/slow/300"));
    hs::add_youtube_items_from_url_json(&on.c, server->url("/slow/300"));
    EXPECT_EQ(on.c.requests[0].generation, generation);
    hs::clear_items(&on.c);
    EXPECT_TRUE(on.c.requests.empty());
    EXPECT_EQ(on.c.generation, generation + 1);
    hs::add_youtube_items_from_url_json(&on.c, server->url("/slow/1"));
    EXPECT_EQ(on.c.requests[0].generation, generation + 1);
    // Disposed futures are released by the client; its jobs all end (fini waits for them).
}

// What a resting program looks at: the page has work for its next frame once a request has finished or
// project files wait for their tags to be read, not while a request is still running.
TEST_F(Home_Screen_Requests, WorkIsReadyOnceARequestHasFinishedOrTagsWaitToBeRead) {
    Context_On on(ui.ctx(), &net.client);
    hs::Home_Screen_Context* c = &on.c;
    EXPECT_FALSE(hs::work_ready(c)) << "nothing in flight";
    hs::add_youtube_items_from_url_json(c, server->url("/slow/2000"));
    ASSERT_EQ(c->requests.size(), 1u);
    EXPECT_FALSE(hs::work_ready(c)) << "the request still runs";
    http::future_wait(c->requests[0].future);
    EXPECT_TRUE(hs::work_ready(c)) << "the request has finished";
    hs::check_http(c);
    EXPECT_FALSE(hs::work_ready(c)) << "the page took the answer in";
    // A file whose tags were asked for waits to be read, one a frame.
    EXPECT_FALSE(hs::meta_cache::get_item(&c->meta_cache, "mem://no_such_project.relvyn").second);
    EXPECT_TRUE(hs::work_ready(c));
    hs::meta_cache::update(&c->meta_cache);
    EXPECT_FALSE(hs::work_ready(c));
}

// ---- The page -------------------------------------------------------------------------------------------

TEST(Home_Screen_Page, FirstFrameRefreshesTheHomeTabAndButtonsGiveTheirActions) {
    test_support::Ui_Harness ui({1280, 800});
    ui.window_rect = {0, 0, 1280, 800};
    Context_On on(ui.ctx());
    hs::Home_Screen_Context* c = &on.c;
    hs::Home_Screen_Result r;
    auto frame = [&] { ui.frame([&](qui::Context& ctx) { r = hs::home_screen(ctx, c); }); };
    frame();
    EXPECT_EQ(r.kind, hs::Home_Screen_Result_Kind::Refresh);
    EXPECT_EQ(c->tab, hs::Home_Tab::Home);
    frame();
    EXPECT_EQ(r.kind, hs::Home_Screen_Result_Kind::None);

    hs::add_project_item(c, hs::Item_Kind::Template, "exe://templates/alps.relvyn");
    // Rows 0-3: the four tabs of the navigation column; 4 "New Project", 5 "Open Project" at its foot; 6 the
    // template's card under "Start From" in the main panel (1280 x 800 window, scale 1, every link button
    // shown: their addresses set).
    for (std::string* link : {&c->link_discord, &c->link_forum, &c->link_facebook, &c->link_twitter, &c->link_youtube,
                              &c->link_linkedin})
        *link = "https://example.org/";
    auto point = [](int row) -> std::pair<i32, i32> {
        if (row < 4) return {92, 24 + 16 + 8 + row * 40 + 16};
        if (row == 4) return {92, 24 + 558 + 16};
        if (row == 5) return {92, 24 + 606 + 16};
        return {305 + 100, 24 + 50 + 100};
    };
    auto click_row = [&](int row, bool press_only = false) {
        const auto [x, y] = point(row);
        ui.move(x, y);
        frame();
        frame();  // the widget hovered before gives the hover up during the first
        ui.press();
        frame();
        if (press_only) return r;
        const hs::Home_Screen_Result pressed = r;
        ui.release();
        frame();
        EXPECT_EQ(pressed.kind, hs::Home_Screen_Result_Kind::None) << row;
        return r;
    };
    EXPECT_EQ(click_row(4).kind, hs::Home_Screen_Result_Kind::New_Project);
    EXPECT_EQ(click_row(5).kind, hs::Home_Screen_Result_Kind::Open_Project);
    const hs::Home_Screen_Result card = click_row(6);
    EXPECT_EQ(card.kind, hs::Home_Screen_Result_Kind::Open_Item);
    EXPECT_EQ(card.item.kind, hs::Item_Kind::Template);
    EXPECT_EQ(card.item.path, "exe://templates/alps.relvyn");
    // A tab reacts when the button goes down, and its refresh empties the items.
    EXPECT_EQ(click_row(2, true).kind, hs::Home_Screen_Result_Kind::Refresh);
    EXPECT_EQ(c->tab, hs::Home_Tab::Presets);
    EXPECT_TRUE(c->items.empty());
    ui.release();
    frame();
}

}  // namespace
