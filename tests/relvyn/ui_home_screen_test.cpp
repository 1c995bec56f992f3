// The application's home screen: one state record per UI context with the application's choices, its
// release at UI shutdown (atlas texture and target freed once), the caches emptied while a project is
// shown, the page's actions (new project clean and dirty with each answer, each kind of card, a template
// as an untitled copy also after the question, recording neither its file nor its folder), the cards of
// each tab, and the video-list requests over verified HTTPS (nothing sent without hosts, a tab change
// abandoning older requests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../qui/home_screen_fixture.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/config/lists.h"
#include "relvyn/ui/home/home_screen.h"
#include "relvyn/ui/main.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;
namespace hs_ = qui::home_screen;
using hs_::Home_Screen_Context;
using hs_::Home_Screen_Result;
using hs_::Home_Screen_Result_Kind;
using hs_::Home_Tab;
using hs_::Item_Kind;
using hs_::Learn_Section;

class Home_Screen : public Shell_Fixture {
protected:
    Main_Window_Slots saved_slots;
    void SetUp() override {
        Shell_Fixture::SetUp();
        saved_slots = main_window_slots();
    }
    void TearDown() override {
        main_window_slots() = saved_slots;
        home_screen_http_override() = nullptr;
        Shell_Fixture::TearDown();
    }
    static std::vector<std::string> names(const Home_Screen_Context* hs) {
        std::vector<std::string> out;
        for (const hs_::Item& i : hs->items) out.emplace_back(i.fields.name);
        return out;
    }
    static std::vector<Item_Kind> kinds(const Home_Screen_Context* hs) {
        std::vector<Item_Kind> out;
        for (const hs_::Item& i : hs->items) out.push_back(i.kind);
        return out;
    }
    // The page's refresh of a tab as the main window runs it: items emptied, then the tab loaded.
    static void load_tab(Home_Screen_Context* hs, Home_Tab tab, Learn_Section section = Learn_Section::Live_Streams) {
        hs->tab = tab;
        hs->learn_section = section;
        hs_::clear_items(hs);
        home_screen_action(hs, {Home_Screen_Result_Kind::Refresh, {}});
    }
    static Home_Screen_Result open(Item_Kind kind, const std::string& path) {
        Home_Screen_Result r{Home_Screen_Result_Kind::Open_Item, {}};
        r.item.kind = kind;
        r.item.path = path;
        return r;
    }
};

TEST_F(Home_Screen, OneRecordPerUiContextWithTheApplicationsChoices) {
    test_support::Ui_Harness ui;
    Home_Screen_Context* first = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        ui.raw_frame([&](qui::Context& ctx) {
            Home_Screen_Context* a = ui_home_screen_get_context(ctx);
            Home_Screen_Context* b = ui_home_screen_get_context(ctx);
            EXPECT_EQ(a, b);
            if (!first) first = a;
            EXPECT_EQ(a, first);
        });
    }
    ASSERT_NE(first, nullptr);
    const auto finalizers = std::count_if(ui.ctx().finalizers.begin(), ui.ctx().finalizers.end(), [&](const qui::Finalizer& f) {
        return f.fn == hs_::deinit_context && f.udata == first;
    });
    EXPECT_EQ(finalizers, 1);
    EXPECT_EQ(first->version, "0.1.3-alpha");
    EXPECT_EQ(first->tab, Home_Tab::None);
    EXPECT_EQ(first->learn_section, Learn_Section::Live_Streams);
    EXPECT_EQ(first->learn_sections, hs_::learn_section_bit(Learn_Section::Live_Streams));
    EXPECT_EQ(first->sort_field, hs_::Item_Sort_Field::Modified_Date);
    EXPECT_TRUE(first->sort_descending);
    EXPECT_TRUE(first->tags.empty());
    EXPECT_EQ(first->item_arena.data.size(), 2'097'152u);
    EXPECT_EQ(first->http, &runtime_services().http);
    EXPECT_EQ(first->thumbnails, &qui::thumbnail::thumbnail_context());
    EXPECT_TRUE(first->search.empty());
}

TEST_F(Home_Screen, TheMainWindowShowsThePageAndEmptiesTheCachesWhileAProjectIsShown) {
    App& app = application();
    app.settings.recent_projects = {maps + "/a.relvyn", maps + "/b.relvyn"};
    // The record is the one of the root window's id scope, where both slots ask for it.
    static Home_Screen_Context* seen = nullptr;
    seen = nullptr;
    main_window_slots().home_screen = [](qui::Context& c) {
        ui_home_screen(c);
        seen = ui_home_screen_get_context(c);
    };
    main_window_slots().clear_home_screen_caches = [](qui::Context& c) {
        clear_home_screen_caches(c);
        EXPECT_EQ(ui_home_screen_get_context(c), seen);
    };
    app.show_home_screen = true;
    test_support::Ui_Harness ui({1280, 720});
    ui.raw_frame([](qui::Context& c) { ui_main(c); });
    Home_Screen_Context* hs = seen;
    ASSERT_NE(hs, nullptr);
    // The first frame selected Home and loaded its cards (newest recent project first).
    EXPECT_EQ(hs->tab, Home_Tab::Home);
    EXPECT_EQ(names(hs), (std::vector<std::string>{"B", "A"}));
    EXPECT_TRUE(hs->requests.empty());  // no hosts: nothing is requested

    hs->meta_cache.items["x"] = {"tag"};
    hs->meta_cache.pending.insert("y");
    app.show_home_screen = false;
    ui.raw_frame([](qui::Context& c) { ui_main(c); });
    EXPECT_TRUE(hs->meta_cache.items.empty());
    EXPECT_TRUE(hs->meta_cache.pending.empty());
    // The cards stay for the home screen's return.
    EXPECT_EQ(hs->items.size(), 2u);
}

TEST_F(Home_Screen, UiShutdownFreesTheAtlasTextureAndTargetOnce) {
    home_screen_test::Qri_Ui u;
    ASSERT_TRUE(u.ok);
    Home_Screen_Context* hs = ui_home_screen_get_context(*u.ui);
    ASSERT_NE(hs->atlas.target, nullptr);
    qri::Target* target = hs->atlas.target;
    auto* texture = reinterpret_cast<qri::Texture*>(u.ui->renderer.backend->texture_handle(u.ui->renderer.ctx, hs->atlas.texture));
    EXPECT_EQ(texture->extent[0], 4096u);
    const u64 before = u.q.stat_destructions[0];
    u.fini();
    EXPECT_EQ(u.q.stat_destructions[0] - before, 2u);
    EXPECT_EQ(u.destroyed(qri::Resource::of(texture)), 1);
    EXPECT_EQ(u.destroyed(qri::Resource::of(target)), 1);
}

// "New Project": at once on a clean project; on a dirty one the question, then each answer.
TEST_F(Home_Screen, NewProjectCleanAndDirtyWithEachAnswer) {
    test_support::Ui_Harness ui;
    Home_Screen_Context* hs = ui_home_screen_get_context(ui.ctx());
    const struct {
        bool dirty;
        i64 button;  // -1: no question expected
        bool replaced;
    } cases[] = {{false, -1, true}, {true, 0, true}, {true, 1, false}, {true, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dirty " << c.dirty << " button " << c.button);
        application().dialog = Dialog_State();
        Project* before = make_current(make_project(2));
        before->path = maps + "/kept.relvyn";
        if (c.dirty) edit(before);
        home_screen_action(hs, {Home_Screen_Result_Kind::New_Project, {}});
        const Dialog_State& d = application().dialog;
        if (c.button < 0) {
            EXPECT_FALSE(d.open);
        } else {
            ASSERT_TRUE(d.open);
            EXPECT_EQ(d.title, "Save Project");
            EXPECT_EQ(d.header, "The current project has unsaved changes.");
            EXPECT_EQ(d.icon, "popup_warning");
            EXPECT_EQ(d.buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
            EXPECT_EQ(application().pending_action, &new_default_project_callback);
            EXPECT_EQ(current_project(), before);
            unsaved_changes_callback(nullptr, c.button);
        }
        if (c.replaced) {
            EXPECT_NE(current_project(), before);
            ASSERT_NE(current_project(), nullptr);
            EXPECT_TRUE(current_project()->path.empty());
        } else {
            EXPECT_EQ(current_project(), before);
        }
        if (c.button == 0) { EXPECT_EQ(load(maps + "/kept.relvyn").nodes, 3); }  // saved before replacing
    }
}

TEST_F(Home_Screen, CardsOpenTheirProjectsAndATemplateAsAnUntitledCopy) {
    test_support::Ui_Harness ui;
    Home_Screen_Context* hs = ui_home_screen_get_context(ui.ctx());
    fs::create_directories(exe + "/templates");
    fs::create_directories(exe + "/presets");
    write_project(maps + "/recent.relvyn", 1);
    write_project(exe + "/presets/dunes.relvyn", 2);
    write_project(exe + "/templates/alps.relvyn", 3);
    const struct {
        Item_Kind kind;
        std::string path;
        i64 nodes;
        bool keeps_path;
    } cases[] = {{Item_Kind::Recent_Project, maps + "/recent.relvyn", 1, true},
                 {Item_Kind::Preset, "exe://presets/dunes.relvyn", 2, true},
                 {Item_Kind::Template, "exe://templates/alps.relvyn", 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        make_current(make_project(5));
        home_screen_action(hs, open(c.kind, c.path));
        ASSERT_NE(current_project(), nullptr);
        EXPECT_EQ(i64(current_project()->graph->nodes.size()), c.nodes);
        EXPECT_EQ(current_project()->path.empty(), !c.keeps_path);
        EXPECT_FALSE(application().show_home_screen);
    }

    // A template behind the question: the current project keeps its path while the question is open,
    // and the template opens untitled after "Don't Save"; a save then asks for a new file.
    Project* dirty = make_current(make_project(5));
    dirty->path = maps + "/mine.relvyn";
    edit(dirty);
    home_screen_action(hs, open(Item_Kind::Template, "exe://templates/alps.relvyn"));
    ASSERT_TRUE(application().dialog.open);
    EXPECT_EQ(dirty->path, maps + "/mine.relvyn");
    unsaved_changes_callback(nullptr, 2);
    ASSERT_NE(current_project(), dirty);
    EXPECT_EQ(i64(current_project()->graph->nodes.size()), 3);
    EXPECT_TRUE(current_project()->path.empty());

    // "Save" first writes the dirty project to its own path, then the template opens untitled.
    dirty = make_current(make_project(5));
    dirty->path = maps + "/mine.relvyn";
    edit(dirty);
    application().dialog = Dialog_State();
    home_screen_action(hs, open(Item_Kind::Template, "exe://templates/alps.relvyn"));
    unsaved_changes_callback(nullptr, 0);
    EXPECT_EQ(load(maps + "/mine.relvyn").nodes, 6);
    EXPECT_TRUE(current_project()->path.empty());
    EXPECT_EQ(i64(current_project()->graph->nodes.size()), 3);

    // A later plain opening keeps its path again.
    home_screen_action(hs, open(Item_Kind::Preset, "exe://presets/dunes.relvyn"));
    EXPECT_FALSE(current_project()->path.empty());
}

// A template is not the user's project: opening one, at once or after the unsaved-changes question,
// records neither its file nor its folder and leaves its bytes as they were; My Projects lists only the
// user's own, and the copy's first save asks in the user's folder. A recent project, a preset and a file
// chosen in the open dialog are recorded as before.
TEST_F(Home_Screen, OpeningATemplateRecordsNothingAndItsFirstSaveAsksWhereTheUsersProjectsAre) {
    test_support::Ui_Harness ui;
    Home_Screen_Context* hs = ui_home_screen_get_context(ui.ctx());
    fs::create_directories(exe + "/templates");
    fs::create_directories(exe + "/presets");
    const std::string mine = maps + "/mine.relvyn", valley = maps + "/valley.relvyn", chosen = maps + "/chosen.relvyn";
    const std::string alps = exe + "/templates/alps.relvyn";
    write_project(mine, 1);
    write_project(chosen, 4);
    write_project(exe + "/presets/dunes.relvyn", 2);
    const std::string template_bytes = write_project(alps, 3);
    App& app = application();
    std::string& project_folder = app.settings.last_directories[usize(Last_Directory_Type::Project)];

    for (bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "after the question" : "at once");
        app.settings.recent_projects = {mine};
        project_folder = maps;
        app.dialog = Dialog_State();
        Project* before = make_current(make_project(5));
        if (dirty) edit(before);
        home_screen_action(hs, open(Item_Kind::Template, "exe://templates/alps.relvyn"));
        if (dirty) {
            ASSERT_TRUE(app.dialog.open);
            unsaved_changes_callback(nullptr, 2);  // "Don't Save"
        }
        ASSERT_NE(current_project(), before);
        EXPECT_EQ(i64(current_project()->graph->nodes.size()), 3);
        EXPECT_TRUE(current_project()->path.empty());
        EXPECT_EQ(app.settings.recent_projects, std::vector<std::string>{mine});
        EXPECT_EQ(project_folder, maps);
        load_tab(hs, Home_Tab::My_Projects);
        EXPECT_EQ(names(hs), std::vector<std::string>{"Mine"});

        // The copy's first save asks in the user's folder; cancelled, it writes nothing.
        dialog_answers("");
        EXPECT_FALSE(save_project_as_dialog(false, true));
        const auto calls = dialog_calls();
        ASSERT_FALSE(calls.empty());
        bool starts_in_maps = false;
        for (const std::string& a : calls.back()) starts_in_maps |= a.starts_with("--filename=" + maps);
        EXPECT_TRUE(starts_in_maps);
        EXPECT_EQ(read(alps), template_bytes);
    }

    // Saved, the copy is the user's new project; the template stays as installed.
    edit(current_project());
    dialog_answers(valley);
    ASSERT_TRUE(save_project_as_dialog(false, true));
    EXPECT_EQ(current_project()->path, valley);
    EXPECT_EQ(load(valley).nodes, 4);
    EXPECT_EQ(read(alps), template_bytes);
    EXPECT_EQ(app.settings.recent_projects, (std::vector<std::string>{mine, valley}));

    home_screen_action(hs, open(Item_Kind::Recent_Project, mine));
    EXPECT_EQ(app.settings.recent_projects, (std::vector<std::string>{valley, mine}));
    home_screen_action(hs, open(Item_Kind::Preset, "exe://presets/dunes.relvyn"));
    EXPECT_EQ(app.settings.recent_projects, (std::vector<std::string>{valley, mine, exe + "/presets/dunes.relvyn"}));
    EXPECT_EQ(project_folder, "exe://presets");
    dialog_answers(chosen);
    home_screen_action(hs, {Home_Screen_Result_Kind::Open_Project, {}});
    EXPECT_EQ(current_project()->path, chosen);
    EXPECT_EQ(app.settings.recent_projects.back(), chosen);
    EXPECT_EQ(project_folder, maps);
    EXPECT_EQ(read(alps), template_bytes);
}

// A recent list of an earlier version that holds installed templates loads without them; the user's own
// entries keep their order, a file in a folder below the templates (not a template card) among them.
TEST_F(Home_Screen, ARecentListThatHoldsInstalledTemplatesLoadsWithoutThem) {
    fs::create_directories(exe + "/templates/nested");
    const std::string a = maps + "/a.relvyn", b = maps + "/b.relvyn", alps = exe + "/templates/alps.relvyn",
                      nested = exe + "/templates/nested/n.relvyn";
    for (const std::string& p : {a, b, alps, nested}) write(p, "x");
    const std::string text = "[Recent Projects]\nproject0 = " + a + "\nproject1 = " + alps +
                             "\nproject2 = " + nested + "\nproject3 = exe://templates/alps.relvyn\nproject4 = " + b +
                             "\nproject5 = " + maps + "/../app/templates/alps.relvyn\n";
    ini::Ini_Sections sections = ini::load_text(text);
    std::vector<std::string> list;
    load_recent_projects(list, sections["recent projects"]);
    EXPECT_EQ(list, (std::vector<std::string>{a, nested, b}));
    ini::delete_loaded(sections);
}

TEST_F(Home_Screen, EachTabListsItsCards) {
    test_support::Ui_Harness ui;
    Home_Screen_Context* hs = ui_home_screen_get_context(ui.ctx());
    fs::create_directories(exe + "/templates/nested");
    fs::create_directories(exe + "/presets/folder");
    for (const char* n : {"10 Dunes.relvyn", "9 Ridges.relvyn", "alps.relvyn", "Basin.relvyn", "read_me.txt"})
        std::ofstream(exe + "/presets/" + n) << "x";
    std::ofstream(exe + "/templates/canyon.relvyn") << "x";
    application().settings.recent_projects = {maps + "/a.relvyn", maps + "/b.relvyn", maps + "/c.relvyn"};

    load_tab(hs, Home_Tab::Home);
    EXPECT_EQ(names(hs), (std::vector<std::string>{"C", "B", "A", "Canyon"}));
    EXPECT_EQ(kinds(hs), (std::vector<Item_Kind>{Item_Kind::Recent_Project, Item_Kind::Recent_Project,
                                                  Item_Kind::Recent_Project, Item_Kind::Template}));
    EXPECT_EQ(hs->items[3].path, "exe://templates/canyon.relvyn");

    load_tab(hs, Home_Tab::My_Projects);
    EXPECT_EQ(names(hs), (std::vector<std::string>{"C", "B", "A"}));

    load_tab(hs, Home_Tab::Presets);
    // Every plain file is a card, whatever its extension; the subfolder is not.
    EXPECT_EQ(names(hs), (std::vector<std::string>{"9 Ridges", "10 Dunes", "Alps", "Basin", "Read Me"}));
    for (const hs_::Item& i : hs->items) EXPECT_EQ(i.kind, Item_Kind::Preset);

    // Learn sends requests only (none without hosts); every section gives no cards here.
    for (Learn_Section s : {Learn_Section::Guided_Tours, Learn_Section::Tutorials, Learn_Section::Live_Streams}) {
        load_tab(hs, Home_Tab::Learn, s);
        EXPECT_TRUE(hs->items.empty());
        EXPECT_TRUE(hs->requests.empty());
    }
    // A missing folder adds nothing.
    fs::remove_all(exe + "/presets");
    load_tab(hs, Home_Tab::Presets);
    EXPECT_TRUE(hs->items.empty());
}

// The tags cache over project files written by the project writer: "tags" stands before "thumbnail".
TEST_F(Home_Screen, TagsOfProjectFilesWrittenByTheWriter) {
    qui::home_screen::meta_cache::Meta_Cache cache;
    cache.fs = &qio::global_context();
    Project* p = make_project(1);
    project_add_tag(p, "desert");
    project_add_tag(p, "snow peaks");
    ASSERT_TRUE(dump_project(p, maps + "/tagged.relvyn"));
    delete_project(p);
    p = make_project(1);
    ASSERT_TRUE(dump_project(p, maps + "/plain.relvyn"));
    delete_project(p);
    for (const char* name : {"/tagged.relvyn", "/plain.relvyn"}) EXPECT_FALSE(hs_::meta_cache::get_item(&cache, maps + name).second);
    hs_::meta_cache::update(&cache);
    hs_::meta_cache::update(&cache);
    auto [tagged, found] = hs_::meta_cache::get_item(&cache, maps + "/tagged.relvyn");
    ASSERT_TRUE(found);
    EXPECT_EQ(*tagged, (std::vector<std::string>{"desert", "snow-peaks"}));
    auto [plain, plain_found] = hs_::meta_cache::get_item(&cache, maps + "/plain.relvyn");
    ASSERT_TRUE(plain_found);
    EXPECT_TRUE(plain->empty());
    hs_::meta_cache::delete_cache(&cache);
}

// ---- The video-list requests ---------------------------------------------------------------------------

class Home_Screen_Requests : public Home_Screen {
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
        Home_Screen::SetUp();
        if (!server) GTEST_SKIP() << "the local HTTPS server could not start (python3, openssl)";
        ASSERT_TRUE(net.ok);
        home_screen_http_override() = &net.client;
        Application_Settings& s = application().settings;
        s.home_site_host = server->host_path("");
        s.home_video_host = server->host_path("");
        s.home_channel_id = "UCrelvyn_test-7";
    }
    void TearDown() override {
        if (ui) delete ui;  // the context's release disposes what is still pending, before the client ends
        Home_Screen::TearDown();
    }
    Home_Screen_Context* context() {
        ui = new test_support::Ui_Harness();
        return ui_home_screen_get_context(ui->ctx());
    }
    static std::vector<http::Http_Future*> futures(const Home_Screen_Context* hs) {
        std::vector<http::Http_Future*> out;
        for (const hs_::Http_Request& r : hs->requests) out.push_back(r.future);
        return out;
    }
    home_screen_test::Test_Client net;
    test_support::Ui_Harness* ui = nullptr;
};

TEST_F(Home_Screen_Requests, HomeAndLearnRequestTheirLists) {
    const usize logged_before = server->requests().size();
    Home_Screen_Context* hs = context();
    EXPECT_EQ(hs->http, &net.client);
    load_tab(hs, Home_Tab::Home);
    ASSERT_EQ(hs->requests.size(), 1u);
    EXPECT_EQ(hs->requests[0].kind, hs_::Http_Request_Kind::Channel_Feed);
    home_screen_test::wait_all(futures(hs));
    load_tab(hs, Home_Tab::Learn, Learn_Section::Live_Streams);
    ASSERT_EQ(hs->requests.size(), 1u);
    EXPECT_EQ(hs->requests[0].kind, hs_::Http_Request_Kind::Url_Json);
    home_screen_test::wait_all(futures(hs));
    load_tab(hs, Home_Tab::Learn, Learn_Section::Tutorials);
    home_screen_test::wait_all(futures(hs));
    load_tab(hs, Home_Tab::Learn, Learn_Section::Guided_Tours);
    EXPECT_TRUE(hs->requests.empty());

    std::vector<std::string> paths;
    const std::vector<test_http::Logged_Request> logged = server->requests();
    for (usize i = logged_before; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i].method, "GET");
        paths.push_back(logged[i].path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/feeds/videos.xml?channel_id=UCrelvyn_test-7",
                                               "/meta/tollwick/stream_videos.json",
                                               "/meta/tollwick/tutorial_videos.json"}));
}

// The Home tab: recent projects and templates, then the feed's videos once its answer is handled.
TEST_F(Home_Screen_Requests, TheFeedsVideosFollowTheProjects) {
    const std::string base = "https://" + server->host_path("");
    std::string feed;
    for (int i = 0; i < 3; ++i)
        feed += "<media:title>V" + std::to_string(i) + "</media:title><media:content url=\"" + base + "/v/id" +
                std::to_string(i) + "?version=3\"/><media:description>d</media:description>";
    server->set_route("/feeds/videos.xml?channel_id=UCrelvyn_test-7", {.status = 200, .body = feed});
    application().settings.recent_projects = {maps + "/a.relvyn"};
    Home_Screen_Context* hs = context();
    load_tab(hs, Home_Tab::Home);
    home_screen_test::wait_all(futures(hs));
    hs_::check_http(hs);
    EXPECT_EQ(names(hs), (std::vector<std::string>{"A", "V0", "V1", "V2"}));
    EXPECT_EQ(hs->items[3].path, base + "/watch?v=id2");
    EXPECT_TRUE(hs->requests.empty());
}

TEST_F(Home_Screen_Requests, ATabChangeAbandonsTheOlderRequests) {
    server->set_route("/feeds/videos.xml?channel_id=UCrelvyn_test-7", {.status = 200, .body = "<feed/>"});
    Home_Screen_Context* hs = context();
    load_tab(hs, Home_Tab::Home);
    ASSERT_EQ(hs->requests.size(), 1u);
    const u64 home_generation = hs->requests[0].generation;
    load_tab(hs, Home_Tab::Learn);
    // Only the Learn tab's request is left; it belongs to the newer list.
    ASSERT_EQ(hs->requests.size(), 1u);
    EXPECT_EQ(hs->requests[0].kind, hs_::Http_Request_Kind::Url_Json);
    EXPECT_GT(hs->requests[0].generation, home_generation);
}

TEST_F(Home_Screen_Requests, AServerOfAnotherAuthorityAnswersNothing) {
    net.client.ca_file = test_http::tls_files().other_ca;
    const int asked_before = server->count("/meta/tollwick/stream_videos.json");
    Home_Screen_Context* hs = context();
    load_tab(hs, Home_Tab::Learn);
    ASSERT_EQ(hs->requests.size(), 1u);
    EXPECT_EQ(http::future_wait(hs->requests[0].future).kind, http::Response::Kind::Error);
    EXPECT_TRUE(hs->items.empty());
    EXPECT_EQ(server->count("/meta/tollwick/stream_videos.json"), asked_before);
}

}  // namespace
