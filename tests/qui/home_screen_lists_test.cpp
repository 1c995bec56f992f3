// The home screen's lists: the item orders and `sort_items` (with names that break transitivity), the
// channel feed cut by its markers, the strict JSON lists, the answers handled by `check_http` against a
// local HTTPS server, and the project tags cache over hand-made serializer documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "home_screen_fixture.h"
#include "qse/qse.h"
#include "qui/home_screen/home_screen.h"
#include "support/ui_harness.h"

namespace {

namespace hs = qui::home_screen;
namespace mc = qui::home_screen::meta_cache;
using home_screen_test::Test_Client;

// Ties `init_context` to `deinit_context` through the destructor, so a test that returns early on
// a failed ASSERT still gives back the item arena and disposes its requests. The UI context must
// outlive this object, because the destructor passes it to `deinit_context`.
struct Context_On {
    hs::Home_Screen_Context c;
    qui::Context* ui;
    explicit Context_On(qui::Context& ctx, http::Http_Context* http = nullptr) : ui(&ctx) {
        hs::init_context(ctx, &c, http, nullptr);
    }
    ~Context_On() { hs::deinit_context(ui, &c); }
};

// Copies every name into a string of its own, so a result taken before `clear_items` can still be
// compared after the arena behind the items has been emptied and reused.
std::vector<std::string> names(std::span<const hs::Item> items) {
    std::vector<std::string> out;
    for (const hs::Item& i : items) out.emplace_back(i.fields.name);
    return out;
}

// ---- Orders ---------------------------------------------------------------------------------------------

class Home_Screen_Sort : public ::testing::Test {
protected:
    // The harness stands before `on` on purpose: members are built in this order and destroyed in
    // reverse, so the UI context exists both when the home screen's context is initialised and
    // when it is released.
    test_support::Ui_Harness ui;
    Context_On on{ui.ctx()};
    // The name goes through `copy_item_string`, so the item holds the context's copy rather than
    // the caller's text. With the dates left at 0, items differ by name alone.
    void add(std::string_view name, i64 created = 0, i64 modified = 0) {
        hs::Item item;
        item.fields.name = hs::copy_item_string(&on.c, name);
        item.fields.creation_time = created;
        item.fields.modification_time = modified;
        hs::add_item(&on.c, item);
    }
};

TEST_F(Home_Screen_Sort, NamesAndDatesAscendingAndDescending) {
    for (const char* n : {"Peak 2", "10 Peaks", "Canyon", "Alpine Lake", "2 Islands", "Peak 10", "alpine", "3 Rivers"})
        add(n);
    const std::vector<std::string> before = names(on.c.items);
    // A leading number counts by its value, so 2 and 3 come before 10 although '1' sorts below '2'
    // as text, and numbered names come before the others. Case is ignored: "alpine" precedes
    // "Alpine Lake" as the shorter of two equal beginnings. A number further in is plain text,
    // which puts "Peak 10" before "Peak 2".
    EXPECT_EQ(names(hs::sort_items(on.c.items, hs::Item_Sort_Field::Name, false)),
              (std::vector<std::string>{"2 Islands", "3 Rivers", "10 Peaks", "alpine", "Alpine Lake", "Canyon", "Peak 10",
                                        "Peak 2"}));
    // No two of these names tie, so descending has to be the exact reverse of ascending.
    EXPECT_EQ(names(hs::sort_items(on.c.items, hs::Item_Sort_Field::Name, true)),
              (std::vector<std::string>{"Peak 2", "Peak 10", "Canyon", "Alpine Lake", "alpine", "10 Peaks", "3 Rivers",
                                        "2 Islands"}));
    EXPECT_EQ(names(on.c.items), before);  // the input is not changed

    hs::clear_items(&on.c);
    // The two dates rank the items differently, so a sort on the wrong field shows. Modified 30,
    // 20, 10 descending gives old, mid, new; created 3, 2, 1 descending gives new, mid, old.
    add("old", 1, 30);
    add("new", 3, 10);
    add("mid", 2, 20);
    EXPECT_EQ(names(hs::sort_items(on.c.items, hs::Item_Sort_Field::Modified_Date, true)),
              (std::vector<std::string>{"old", "mid", "new"}));
    EXPECT_EQ(names(hs::sort_items(on.c.items, hs::Item_Sort_Field::Creation_Date, true)),
              (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(names(hs::sort_items(on.c.items, hs::Item_Sort_Field::Creation_Date, false)),
              (std::vector<std::string>{"old", "mid", "new"}));
    EXPECT_TRUE(hs::sort_items({}, hs::Item_Sort_Field::Name, true).empty());
}

// "Nantucket" reads as not-a-number and ties with every number; '10' < '1e' < '9' as text but 9 < 10 as
// numbers: no strict weak order, and the sort stays within the list and keeps every item (ASan watches).
TEST_F(Home_Screen_Sort, NamesThatBreakTransitivitySortWithoutFault) {
    // C number syntax takes "inf", "nan", "0x1A" and "1e3" as whole numbers, while "Inferno" and
    // "Nantucket" only begin like one and "1e" breaks off after its digit. Mixed with plain text,
    // they bring the number and text comparisons into conflict.
    const char* pool[] = {"Nantucket", "10 Peaks", "9", "0x1A", "1e", "inf", "nan", "Inferno", "alps", "1e3"};
    // The fixed seed gives the same lists on every run, so the round printed by a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        hs::clear_items(&on.c);
        // Between 2 and 201 items from a pool of ten names, so the longer lists are full of
        // duplicates.
        const usize n = 2 + rng() % 200;
        for (usize i = 0; i < n; ++i) add(pool[rng() % std::size(pool)]);
        // `add` leaves every date at 0 here, so the second pass sorts a list in which all items
        // tie on the date. Even rounds sort descending, odd ones ascending.
        for (hs::Item_Sort_Field f : {hs::Item_Sort_Field::Name, hs::Item_Sort_Field::Modified_Date}) {
            std::vector<std::string> a = names(on.c.items), b = names(hs::sort_items(on.c.items, f, round % 2 == 0));
            // Both copies are put in plain string order before the comparison. That checks for
            // lost, doubled or damaged names without demanding any particular order, since these
            // names have no consistent one.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            ASSERT_EQ(a, b) << round;
        }
    }
}

// ---- Feed and JSON lists --------------------------------------------------------------------------------

std::string entry(const std::string& base, const std::string& title, const std::string& id, const char* desc) {
    // Builds one feed entry. The embed link is the base, "/v/", the identifier and then
    // "?version=3"; the question mark is what ends the identifier when the feed is cut.
    std::string e = "<entry><media:group><media:title>" + title + "</media:title><media:content url=\"" + base + "/v/" +
                    id + "?version=3\" type=\"application/x-shockwave-flash\"/>";
    // A null description leaves the whole element out, markers included, which is a different case
    // from an empty description.
    if (desc) e += std::string("<media:description>") + desc + "</media:description>";
    return e + "</media:group></entry>\n";
}

class Home_Screen_Lists : public ::testing::Test {
protected:
    test_support::Ui_Harness ui;
    Context_On on{ui.ctx()};
    const std::string base = "https://video.example";
    // The base URL has to be set before a feed is read: embed links are recognised by it and the
    // items' watch addresses start with it. These tests hand the bodies over directly and need no
    // HTTP client.
    void SetUp() override { on.c.video_base_url = base; }
};

TEST_F(Home_Screen_Lists, TheFeedIsCutByItsMarkers) {
    // An item that is already listed must stay in front: the feed appends, so video i lands at
    // index i + 1 and the total is 1 + 15 = 16.
    hs::add_project_item(&on.c, hs::Item_Kind::Template, "exe://templates/alps.relvyn");
    std::string feed = "<?xml version=\"1.0\"?><feed>\n";
    for (int i = 0; i < 15; ++i)
        feed += entry(base, "Video " + std::to_string(i) + " &amp; more", "id_" + std::to_string(i) + "-x",
                      i == 3 ? " spaced\n text " : "desc");
    hs::add_channel_feed_items(&on.c, feed + "</feed>");
    ASSERT_EQ(on.c.items.size(), 16u);
    EXPECT_EQ(on.c.items[0].kind, hs::Item_Kind::Template);
    for (int i = 0; i < 15; ++i) {
        const hs::Item& v = on.c.items[usize(i) + 1];
        EXPECT_EQ(v.kind, hs::Item_Kind::Video);
        EXPECT_EQ(v.fields.name, "Video " + std::to_string(i) + " &amp; more");  // raw, not decoded
        EXPECT_EQ(v.path, base + "/watch?v=id_" + std::to_string(i) + "-x");
        EXPECT_EQ(v.fields.creation_time, 0);
    }
    // Index 4 is video 3, the one with the spaced description, because the template holds index 0.
    EXPECT_EQ(on.c.items[4].description, " spaced\n text ");  // not trimmed

    struct Case {
        const char* what;
        std::string feed;
        std::vector<std::string> titles;
    };
    // An entry is listed only when its title, identifier and description can all be cut out. B is
    // dropped in the first case because no description markers follow it, and in the second
    // because no question mark ends its identifier. The quote and slash in the third case cost
    // that entry alone; the next one is still read.
    const Case cases[] = {
        {"last entry without description", entry(base, "A", "a", "x") + entry(base, "B", "b", nullptr), {"A"}},
        {"no ? after the embed link",
         entry(base, "A", "a", "x") + "<media:title>B</media:title>" + base + "/v/b <media:description>y</media:description>",
         {"A"}},
        {"identifier that is not plain", entry(base, "A", "a\"/x", "x") + entry(base, "B", "b", "y"), {"B"}},
        // The markers are searched in turn: A's title goes with the next embed link of the video host.
        {"another host's embed link", entry("https://other.example", "A", "a", "x") + entry(base, "B", "b", "y"), {"A"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        // Empties the list between cases but leaves `video_base_url` as it was, which the
        // following feed depends on.
        hs::clear_items(&on.c);
        hs::add_channel_feed_items(&on.c, c.feed);
        EXPECT_EQ(names(on.c.items), c.titles) << c.what;
    }
}

TEST_F(Home_Screen_Lists, MatchesKeepTheCursorOfPartialMatches) {
    // Markers work in pairs, an opening and a closing one, and each pair gives one match. Four
    // markers therefore give two matches per call.
    const std::string_view markers[] = {"<a>", "</a>", "<b>", "</b>"};
    std::string_view cursor = "x<a>1</a><b>2</b><a>3</a>tail";
    std::vector<std::string_view> m;
    ASSERT_TRUE(hs::match_between_multi_iter(&cursor, markers, &m));
    EXPECT_EQ(m, (std::vector<std::string_view>{"1", "2"}));
    // The cursor ends right behind the last closing marker. The "x" before the first marker was
    // skipped, not reported.
    EXPECT_EQ(cursor, "<a>3</a>tail");
    // The pair for a finds "3", then no b follows, so the call fails as a whole. A caller looping
    // until false must not expect the cursor to be where the failed call began.
    EXPECT_FALSE(hs::match_between_multi_iter(&cursor, markers, &m));
    EXPECT_EQ(cursor, "tail");  // the first pair matched and moved the cursor
}

TEST_F(Home_Screen_Lists, JsonListsAreStrict) {
    // Keys the list does not use, such as "tags" and "thumbnail", are accepted and may be absent.
    // An empty description is accepted too.
    const std::string good = R"([{"name":"Stream 1","desc":"First","url":"https://v.example/watch?v=1","tags":[],"thumbnail":"t"},
                                 {"name":"Stream 2","desc":"","url":"https://v.example/watch?v=2"}])";
    hs::add_json_list_items(&on.c, good);
    ASSERT_EQ(names(on.c.items), (std::vector<std::string>{"Stream 1", "Stream 2"}));
    EXPECT_EQ(on.c.items[0].description, "First");
    EXPECT_EQ(on.c.items[1].path, "https://v.example/watch?v=2");

    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> titles;
    };
    // A fault in the syntax or at the top level rejects the whole body: the trailing comma also
    // costs the complete element A before it. A fault inside an element costs only that element.
    // In the last case the number, the missing address, the numeric name and the file and
    // javascript addresses all drop out, and B alone remains.
    const Case cases[] = {
        {"empty array", "[]", {}},
        {"JSON5", "[{name:'A',desc:'d',url:'https://v/1'}]", {}},
        {"trailing comma", R"([{"name":"A","desc":"d","url":"https://v/1"},])", {}},
        {"comment", "[/* c */{\"name\":\"A\",\"desc\":\"d\",\"url\":\"https://v/1\"}]", {}},
        {"object at the top", R"({"name":"A","desc":"d","url":"https://v/1"})", {}},
        {"not JSON", "<html>404</html>", {}},
        {"bad elements skipped",
         R"([1,{"name":"A","desc":"d"},{"name":2,"desc":"d","url":"https://v/2"},{"name":"B","desc":"d","url":"https://v/3"},
             {"name":"C","desc":"d","url":"file:///etc/passwd"},{"name":"D","desc":"d","url":"javascript:x"}])",
         {"B"}},
    };
    for (const Case& c : cases) {
        hs::clear_items(&on.c);
        hs::add_json_list_items(&on.c, c.body);
        EXPECT_EQ(names(on.c.items), c.titles) << c.what;
    }
}

// ---- Answers from the local HTTPS server ------------------------------------------------------------------

class Home_Screen_Answers : public ::testing::Test {
protected:
    // One server serves the whole suite. It stays null when it could not start, and `SetUp` then
    // skips each test instead of failing it.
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
        // Held by pointer so that it is built only once the client is known to work, and so that a
        // test can release it early. After a skip the pointer is empty and the reset in `TearDown`
        // does nothing.
        c = std::make_unique<Context_On>(ui.ctx(), &net.client);
        c->c.video_base_url = "https://" + server->host_path("");
    }
    void TearDown() override { c.reset(); }
    // Frames of `check_http` until no request is left.
    void settle() {
        // The futures are gathered and waited for first, so a single `check_http` call finds every
        // request finished. Tests that need one still running must not use this helper.
        std::vector<http::Http_Future*> f;
        for (const hs::Http_Request& r : c->c.requests) f.push_back(r.future);
        home_screen_test::wait_all(f);
        hs::check_http(&c->c);
    }
    Test_Client net;
    test_support::Ui_Harness ui;
    std::unique_ptr<Context_On> c;
};

TEST_F(Home_Screen_Answers, TwoAnswersInOneFrameInListOrderAndOnlyStatus200) {
    const std::string base = c->c.video_base_url;
    std::string feed;
    for (int i = 0; i < 15; ++i) feed += entry(base, "F" + std::to_string(i), "f" + std::to_string(i), "d");
    server->set_route("/feeds/videos.xml?channel_id=chan", {.status = 200, .body = feed});
    server->set_route("/list.json", {.status = 200, .body = R"([{"name":"J","desc":"d","url":"https://v/1"}])"});
    // The body is a good list, so only the status can keep "X" out.
    server->set_route("/missing.json", {.status = 404, .body = R"([{"name":"X","desc":"d","url":"https://v/1"}])"});
    hs::add_project_item(&c->c, hs::Item_Kind::Recent_Project, "/nowhere/r.relvyn");
    hs::add_youtube_items_from_channel_feed(&c->c, "chan");
    hs::add_youtube_items_from_url_json(&c->c, server->url("/missing.json"));
    hs::add_youtube_items_from_url_json(&c->c, server->url("/list.json"));
    ASSERT_EQ(c->c.requests.size(), 3u);
    settle();
    EXPECT_TRUE(c->c.requests.empty());
    // One project, 15 feed entries and one JSON item make 17. The entries follow the order of the
    // requests, feed before list, whichever answer came first.
    ASSERT_EQ(c->c.items.size(), 17u);
    EXPECT_EQ(c->c.items[0].kind, hs::Item_Kind::Recent_Project);
    EXPECT_EQ(c->c.items[1].fields.name, "F0");
    EXPECT_EQ(c->c.items[15].fields.name, "F14");
    EXPECT_EQ(c->c.items[16].fields.name, "J");
}

// Which answers leave the page with a failed list: anything that brings no list, of the current item
// list only; a new item list starts without a failure.
TEST_F(Home_Screen_Answers, RequestsThatBringNoListMarkTheListFailed) {
    server->set_route("/list.json", {.status = 200, .body = R"([{"name":"J","desc":"d","url":"https://v/1"}])"});
    server->set_route("/empty.json", {.status = 200, .body = "[]"});
    server->set_route("/missing.json", {.status = 404, .body = "[]"});
    server->set_route("/object.json", {.status = 200, .body = R"({"name":"J"})"});
    server->set_route("/broken.json", {.status = 200, .body = "[{"});
    server->set_route("/feeds/videos.xml?channel_id=chan", {.status = 200, .body = "no entries"});
    const std::string base = c->c.video_base_url;
    // An answer that was understood but holds nothing, such as an empty array or a feed without
    // entries, is not a failure. In the last three cases no request is sent, so the failure has to
    // be marked without any answer to wait for.
    const struct {
        const char* name;
        std::string url;      // a JSON list's address, or the feed's base URL when `channel` is set
        const char* channel;  // the feed's channel identifier; nullptr: a JSON list
        bool failed;
    } cases[] = {
        {"a list", server->url("/list.json"), nullptr, false},
        {"an empty list", server->url("/empty.json"), nullptr, false},
        {"a feed without entries", base, "chan", false},
        {"status 404", server->url("/missing.json"), nullptr, true},
        {"an object", server->url("/object.json"), nullptr, true},
        {"broken JSON", server->url("/broken.json"), nullptr, true},
        {"no server", "https://127.0.0.1:1/list.json", nullptr, true},
        {"no list address set", "", nullptr, true},
        {"no video host set", "", "chan", true},
        {"no channel set", base, "", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Also resets `list_failed`; without that, one case's failure would carry over into the
        // next.
        hs::clear_items(&c->c);
        if (k.channel) {
            c->c.video_base_url = k.url;
            hs::add_youtube_items_from_channel_feed(&c->c, k.channel);
        } else {
            hs::add_youtube_items_from_url_json(&c->c, k.url);
        }
        settle();
        EXPECT_TRUE(c->c.requests.empty());
        EXPECT_EQ(c->c.list_failed, k.failed);
    }
    c->c.video_base_url = base;
    // The failure of a list that has been replaced is not the new list's.
    hs::clear_items(&c->c);
    hs::add_youtube_items_from_url_json(&c->c, server->url("/missing.json"));
    // Raising the generation by hand makes the request belong to an older list while leaving it in
    // `requests`. `clear_items` would have disposed it, and `check_http` would never meet an
    // outdated answer.
    c->c.generation += 1;
    settle();
    EXPECT_FALSE(c->c.list_failed);
}

TEST_F(Home_Screen_Answers, RunningRequestsStayAndOlderListsAreDisposedUnread) {
    server->set_route("/list.json", {.status = 200, .body = R"([{"name":"J","desc":"d","url":"https://v/1"}])"});
    hs::add_youtube_items_from_url_json(&c->c, server->url("/slow/400"));
    hs::add_youtube_items_from_url_json(&c->c, server->url("/list.json"));
    // Waits for the second request only, so that `check_http` meets the first while it runs. This
    // relies on the slow route taking longer than the list.
    home_screen_test::wait_all({c->c.requests[1].future});
    hs::check_http(&c->c);
    // The finished one is handled and removed; the running one keeps its place.
    ASSERT_EQ(c->c.requests.size(), 1u);
    EXPECT_EQ(names(c->c.items), std::vector<std::string>{"J"});

    // An answer of an older list is not read, even when it is still in the list.
    hs::add_youtube_items_from_url_json(&c->c, server->url("/list.json"));
    // Both remaining requests now belong to an older list. The one item left is the J taken in
    // before; a second J would mean that the outdated answer was read.
    c->c.generation += 1;
    settle();
    EXPECT_TRUE(c->c.requests.empty());
    EXPECT_EQ(c->c.items.size(), 1u);
}

TEST_F(Home_Screen_Answers, LargeBodiesAndUntrustedServersGiveNothing) {
    std::string big = "[";
    // The loop ends only once the body is longer than `MAX_LIST_BODY`, and the last comma then
    // becomes the closing bracket. The result is valid JSON, so its size is the only reason to
    // refuse it.
    const std::string element = R"({"name":"N","desc":"d","url":"https://v/1"},)";
    while (big.size() <= hs::MAX_LIST_BODY) big += element;
    big.back() = ']';
    server->set_route("/big.json", {.status = 200, .body = big});
    hs::add_youtube_items_from_url_json(&c->c, server->url("/big.json"));
    settle();
    EXPECT_TRUE(c->c.items.empty());

    test_http::Server impostor;
    ASSERT_TRUE(impostor.start(true, /*other_host=*/true));
    // The route offers a good list, so an empty result can only come from refusing the server.
    impostor.set_route("/list.json", {.status = 200, .body = R"([{"name":"J","desc":"d","url":"https://v/1"}])"});
    hs::add_youtube_items_from_url_json(&c->c, impostor.url("/list.json"));
    settle();
    EXPECT_TRUE(c->c.items.empty());
}

TEST_F(Home_Screen_Answers, ShutdownWithRequestsInFlight) {
    for (int i = 0; i < 4; ++i) hs::add_youtube_items_from_url_json(&c->c, server->url("/slow/300"));
    // The context must go before the client, since disposing its requests needs the client alive.
    // `http::fini` then waits for the jobs still running, so both counters have to read 0.
    c.reset();  // the context's release disposes them unfinished
    http::fini(&net.client);
    EXPECT_EQ(net.client.jobs.load(), 0);
    EXPECT_EQ(net.client.active.load(), 0);
}

// ---- The project tags cache -----------------------------------------------------------------------------

class Meta_Cache_Test : public ::testing::Test {
protected:
    // Declared before the cache so that the mount outlives it.
    qri_test::Shader_Archive_Fs fs;  // the "sys" mount for host paths
    mc::Meta_Cache cache;
    std::string dir;
    void SetUp() override {
        cache.fs = &qio::global_context();
        dir = test_http::make_temp_dir("meta_cache");
    }
    void TearDown() override {
        mc::delete_cache(&cache);
        std::filesystem::remove_all(dir);
        core::free_all_temp();
    }
    // A document: Object, then `body` writes the pairs, then End.
    std::string write(const std::string& name, const std::function<void(qse::Writer*)>& body) {
        // Writes pairs without a count: `body` must write each key followed by its value, and the
        // End tag closes the object.
        qse::Writer w = qse::make_writer();
        qse::write_tag(&w, qse::Value_Tag::Object);
        body(&w);
        qse::write_tag(&w, qse::Value_Tag::End);
        const std::string path = dir + "/" + name;
        // The span looks into the writer's own storage, so the file has to be written before
        // `destroy_writer`. The temporary stream closes at the end of its statement, which makes
        // the file complete before the path is returned.
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
        return path;
    }
    static void str(qse::Writer* w, std::string_view s) { qse::write_value(w, qse::Value::of_string(s)); }
    static void tags(qse::Writer* w, std::initializer_list<std::string_view> list) {
        str(w, "tags");
        qse::write_tag(w, qse::Value_Tag::Array);
        for (std::string_view t : list) str(w, t);
        qse::write_tag(w, qse::Value_Tag::End);
    }
    // For paths that are already loaded. It returns a copy, which stays valid when the cache is
    // cleared later.
    std::vector<std::string> loaded(const std::string& path) {
        auto [list, found] = mc::get_item(&cache, path);
        EXPECT_TRUE(found) << path;
        return *list;
    }
};

TEST_F(Meta_Cache_Test, TagsOfEachShapeOfDocument) {
    using W = qse::Writer*;
    // A value of 5,000 bytes touches at least five such blocks, so the reader has to skip across
    // several block borders before it reaches the tags key.
    const std::string padding(5000, 'p');  // the tags come after more than one 1,024-byte block
    struct Case {
        const char* what;
        std::function<void(W)> body;
        std::vector<std::string> tags;
    };
    // Reading stops at the "thumbnail" key, so tags behind it are not found. One element that is
    // not a string empties the whole list, even the strings before it. A key that is not a string
    // is skipped together with its value, and the tags after it still count.
    const Case cases[] = {
        {"tags first", [&](W w) { tags(w, {"desert", "dunes"}); str(w, "thumbnail"); str(w, "x"); }, {"desert", "dunes"}},
        {"after other pairs",
         [&](W w) { str(w, "name"); str(w, padding); str(w, "n"); qse::write_value(w, qse::Value::of_int(3)); tags(w, {"a"}); },
         {"a"}},
        {"no tags and no thumbnail", [&](W w) { str(w, "name"); str(w, "x"); }, {}},
        {"thumbnail before tags", [&](W w) { str(w, "thumbnail"); str(w, "x"); tags(w, {"a"}); }, {}},
        {"empty array", [&](W w) { tags(w, {}); }, {}},
        {"a string for tags", [&](W w) { str(w, "tags"); str(w, "a"); }, {}},
        {"string, number, string",
         [&](W w) {
             str(w, "tags");
             qse::write_tag(w, qse::Value_Tag::Array);
             str(w, "a");
             qse::write_value(w, qse::Value::of_int(1));
             str(w, "b");
             qse::write_tag(w, qse::Value_Tag::End);
         },
         {}},
        {"a key that is not a string",
         [&](W w) { qse::write_value(w, qse::Value::of_int(7)); str(w, "v"); tags(w, {"kept"}); },
         {"kept"}},
        {"nested values inside elements are skipped",
         [&](W w) {
             // The nested object has an End of its own, which must not be taken for the end of the
             // array. As an element that is not a string, it also costs the "b" behind it.
             str(w, "tags");
             qse::write_tag(w, qse::Value_Tag::Array);
             qse::write_tag(w, qse::Value_Tag::Object);
             str(w, "k");
             str(w, "v");
             qse::write_tag(w, qse::Value_Tag::End);
             str(w, "b");
             qse::write_tag(w, qse::Value_Tag::End);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write(std::string(c.what) + ".relvyn", c.body);
        // Loads at once, without the queue. A document without usable tags still gets an entry,
        // which `loaded` checks by expecting the path to be found.
        mc::load_item(&cache, path);
        EXPECT_EQ(loaded(path), c.tags);
    }
    // A missing file and a file that is not a document.
    std::ofstream(dir + "/text.relvyn") << "not a document";
    // The direct read reports failure, yet `load_item` stores an empty list for the path. An
    // unreadable file therefore counts as loaded and is not queued again on every frame.
    for (const std::string& p : {dir + "/gone.relvyn", dir + "/text.relvyn"}) {
        auto [list, ok] = mc::read_project_tags(&qio::global_context(), p);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(list.empty());
        mc::load_item(&cache, p);
        EXPECT_TRUE(loaded(p).empty());
    }
}

TEST_F(Meta_Cache_Test, OnePathPerFrameEachLoadedOnceAndAgainAfterAClear) {
    const std::string a = write("a.relvyn", [](qse::Writer* w) { tags(w, {"a"}); });
    const std::string b = write("b.relvyn", [](qse::Writer* w) { tags(w, {"b"}); });
    const std::string c = write("c.relvyn", [](qse::Writer* w) { tags(w, {"c"}); });
    for (int frame = 0; frame < 3; ++frame) {
        // Twelve requests in three rounds, with `a` asked for twice in each, leave only three
        // paths waiting: a path already queued is not added again.
        for (const std::string& p : {a, b, c, a}) EXPECT_FALSE(mc::get_item(&cache, p).second);
    }
    EXPECT_EQ(cache.pending.size(), 3u);
    int loaded_count = 0;
    for (int frame = 1; frame <= 3; ++frame) {
        mc::update(&cache);
        EXPECT_EQ(cache.items.size(), usize(frame));
        EXPECT_EQ(cache.pending.size(), usize(3 - frame));
        // Counts how many of the three are loaded without saying which, so the order in which the
        // queue is worked off stays open.
        loaded_count = 0;
        for (const std::string& p : {a, b, c}) loaded_count += cache.items.count(p) ? 1 : 0;
        EXPECT_EQ(loaded_count, frame);
        // Asking again for a loaded path does not queue it.
        for (const std::string& p : {a, b, c}) mc::get_item(&cache, p);
        EXPECT_EQ(cache.pending.size(), usize(3 - frame));
    }
    EXPECT_EQ(loaded(b), std::vector<std::string>{"b"});
    // A changed file is not read again until the cache is cleared (the home screen hidden and shown).
    write("b.relvyn", [](qse::Writer* w) { tags(w, {"b2"}); });
    // Nothing is pending, so this call reads no file and the old tags stay.
    mc::update(&cache);
    EXPECT_EQ(loaded(b), std::vector<std::string>{"b"});
    // An equal bucket count after the clear shows that the table was emptied rather than replaced.
    const usize buckets = cache.items.bucket_count();
    mc::clear_cache(&cache);
    EXPECT_TRUE(cache.items.empty() && cache.pending.empty());
    EXPECT_EQ(cache.items.bucket_count(), buckets);  // storage kept
    // The miss itself queues the path again, which is why the next `update` reads the changed
    // file.
    EXPECT_FALSE(mc::get_item(&cache, b).second);
    mc::update(&cache);
    EXPECT_EQ(loaded(b), std::vector<std::string>{"b2"});
}

}  // namespace
