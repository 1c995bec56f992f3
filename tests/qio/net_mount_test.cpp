// The network mount end to end over HTTPS on 127.0.0.1: what is served from the cache, what is
// revalidated or fetched again, what is stored, files without content, and the failing slots.
#include "net_fixture.h"

namespace {

using namespace qio_test;
using qio::Cache_Control_Flag;
using qio::File_Flag;

using Net_Mount_Test = Net_Test;

TEST_F(Net_Mount_Test, AFreshStoredAnswerIsServedWithoutARequest) {
    qio::Mount* net = mount_net();
    server->set_route("/fresh", answer(200, {{"Cache-Control", "max-age=3600"}}, "fresh body"));
    // Reading the body is what puts the answer into the archive; fetch reads to the end and closes
    // before the entry is looked up.
    EXPECT_EQ(fetch(url("/fresh")), "fresh body");
    EXPECT_TRUE(cached(net, server->host_path("/fresh")));

    qio::Stream* again = open_url(url("/fresh"));
    ASSERT_NE(again, nullptr);
    // No waiting here: with a fresh record the open needs no download, so readiness must hold at
    // the first check.
    EXPECT_TRUE(ready(again)) << "a fresh copy is ready as soon as it is opened";
    EXPECT_EQ(read_all(again), "fresh body");
    EXPECT_TRUE(qio::stream_close(again));
    // A "-" is a request without a condition. One entry for two reads proves that the second was
    // served locally.
    EXPECT_EQ(conditions("/fresh"), std::vector<std::string>{"-"});
}

// The cache key is made from host and path without the scheme, so the three spellings share one
// entry and the server sees one request.
TEST_F(Net_Mount_Test, EverySchemeOfTheMountIsFetchedOverHttpsAsOneResource) {
    qio::Mount* net = mount_net();
    server->set_route("/scheme", answer(200, {{"Cache-Control", "max-age=3600"}}, "secure"));
    // The server speaks only TLS, so an answer to "http://" proves the request went out over https.
    EXPECT_EQ(fetch("http://" + server->host_path("/scheme")), "secure");
    EXPECT_EQ(fetch("https://" + server->host_path("/scheme")), "secure");
    EXPECT_EQ(fetch("net://" + server->host_path("/scheme")), "secure");
    EXPECT_EQ(server->count("/scheme"), 1);
    EXPECT_TRUE(cached(net, server->host_path("/scheme")));
}

TEST_F(Net_Mount_Test, StoringFollowsCacheControl) {
    qio::Mount* net = mount_net();
    // No Cache-Control: stored, but stale at once, so asked for again without a condition.
    server->set_route("/bare", answer(200, {}, "bare"));
    EXPECT_EQ(fetch(url("/bare")), "bare");
    EXPECT_TRUE(cached(net, server->host_path("/bare")));
    // The stored copy does not help here: the lifetime is 0 and no directive asks for
    // revalidation, so the second request is again a plain one.
    EXPECT_EQ(fetch(url("/bare")), "bare");
    EXPECT_EQ(conditions("/bare"), (std::vector<std::string>{"-", "-"}));

    // no-store: never stored, always fetched.
    server->set_route("/secret", answer(200, {{"Cache-Control", " no-store, max-age=3600"}}, "secret"));
    // The directive wins over the max-age beside it. Neither the body nor a freshness record may
    // be left behind, so each read costs one request.
    EXPECT_EQ(fetch(url("/secret")), "secret");
    EXPECT_EQ(fetch(url("/secret")), "secret");
    EXPECT_FALSE(cached(net, server->host_path("/secret")));
    EXPECT_FALSE(record(net, server->host_path("/secret")));
    EXPECT_EQ(server->count("/secret"), 2);
}

TEST_F(Net_Mount_Test, NoCacheRevalidatesAndA304ServesTheStoredCopy) {
    qio::Mount* net = mount_net();
    auto route = answer(200, {{"Cache-Control", "no-cache, max-age=600"}}, "kept");
    // One route with two answers: 200 with the body for a plain request, 304 for one with
    // If-Modified-Since. The different max-age, 900 instead of 600, shows later which answer the
    // record came from.
    server->set_route("/nocache", on_revalidation(route, 304, {{"Cache-Control", "no-cache, max-age=900"}}));
    EXPECT_EQ(fetch(url("/nocache")), "kept");
    auto first = record(net, server->host_path("/nocache"));
    ASSERT_TRUE(first);
    // With NO_CACHE set, the 600 seconds do not spare a request: the copy has to be confirmed
    // before it is served.
    EXPECT_EQ(first->flags, Cache_Control_Flag::NO_CACHE);
    EXPECT_EQ(first->max_age, 600u);

    qio::Stream* s = open_url(url("/nocache"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_ready(s));
    // A 304 carries no body, so this text can only come from the archive.
    EXPECT_EQ(read_all(s), "kept");
    EXPECT_TRUE(qio::stream_close(s));
    // The date sent is the time of the stored record, written as an HTTP date. The route supplies
    // no Last-Modified that could be used instead.
    EXPECT_EQ(conditions("/nocache"), (std::vector<std::string>{"-", qio::net_http_date(first->time)}));

    // The 304's own fields renew the record.
    auto renewed = record(net, server->host_path("/nocache"));
    ASSERT_TRUE(renewed);
    // Not strictly greater, because both answers can arrive within the same second.
    EXPECT_GE(renewed->time, first->time);
    EXPECT_EQ(renewed->max_age, 900u);
}

// Three requests are expected: the first plain one, the conditional one, and another plain one.
// When the server answers the condition with a full 200, that body is dropped and the content
// comes from the third request.
TEST_F(Net_Mount_Test, AFullAnswerToARevalidationIsDiscardedForAPlainRequest) {
    mount_net();
    server->set_route("/recheck", answer(200, {{"Cache-Control", "no-cache, max-age=600"}}, "first"));
    EXPECT_EQ(fetch(url("/recheck")), "first");
    auto route = answer(200, {{"Cache-Control", "no-cache, max-age=600"}}, "second");
    // The body for the conditional request differs from "second", so serving it by mistake would
    // fail the next comparison.
    server->set_route("/recheck", on_revalidation(route, 200, {}, "answer to the condition"));
    EXPECT_EQ(fetch(url("/recheck")), "second");
    auto seen = conditions("/recheck");
    // An assertion, because the indexing below needs three elements.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "-");
    EXPECT_NE(seen[1], "-");
    EXPECT_EQ(seen[2], "-");
}

TEST_F(Net_Mount_Test, StaleRecordsAreRevalidatedOnlyWithMustRevalidate) {
    mount_net();
    // max-age=0: stale from the start.
    auto strict = answer(200, {{"Cache-Control", "must-revalidate, max-age=0"}}, "strict");
    server->set_route("/strict", on_revalidation(strict, 304, {{"Cache-Control", "must-revalidate, max-age=0"}}));
    server->set_route("/loose", answer(200, {{"Cache-Control", "max-age=0"}}, "loose"));
    // The first round stores both answers, and the second finds both records stale. "/strict" then
    // sends a condition and reuses its copy after the 304, while "/loose" is downloaded anew.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(fetch(url("/strict")), "strict");
        EXPECT_EQ(fetch(url("/loose")), "loose");
    }
    auto strict_seen = conditions("/strict");
    ASSERT_EQ(strict_seen.size(), 2u);
    EXPECT_EQ(strict_seen[0], "-");
    EXPECT_NE(strict_seen[1], "-");
    EXPECT_EQ(conditions("/loose"), (std::vector<std::string>{"-", "-"}));
}

TEST_F(Net_Mount_Test, AnAnswerThatArrivesStaleIsNotServedAsFresh) {
    qio::Mount* net = mount_net();
    server->set_route("/aged", answer(200, {{"Cache-Control", "max-age=60"}, {"Age", "100"}}, "aged"));
    EXPECT_EQ(fetch(url("/aged")), "aged");
    auto r = record(net, server->host_path("/aged"));
    ASSERT_TRUE(r);
    // 60 - 100 is below zero, so the lifetime is held at 0. The record still exists, but it does
    // not save the second request.
    EXPECT_EQ(r->max_age, 0u);
    EXPECT_EQ(fetch(url("/aged")), "aged");
    EXPECT_EQ(server->count("/aged"), 2);
}

TEST_F(Net_Mount_Test, ADownloadedBodyReplacesTheStoredOne) {
    mount_net();
    // A lifetime of 0 makes the second fetch go to the server, where the route has meanwhile
    // changed to the new body.
    server->set_route("/changing", answer(200, {{"Cache-Control", "max-age=0"}}, "old body"));
    EXPECT_EQ(fetch(url("/changing")), "old body");
    server->set_route("/changing", answer(200, {{"Cache-Control", "max-age=3600"}}, "new body"));
    EXPECT_EQ(fetch(url("/changing")), "new body");
    // Now fresh: served from the archive, which must hold the new body.
    EXPECT_EQ(fetch(url("/changing")), "new body");
    // Three fetches, two requests: the last one came from the archive. If the second download had
    // not replaced the stored entry, it would have read "old body".
    EXPECT_EQ(server->count("/changing"), 2);
}

// The record and the stored body can part ways. The record alone still causes a conditional
// request, and its 304 then confirms a copy that no longer exists. The mount has to ask again
// without a condition instead of waiting forever or serving nothing.
TEST_F(Net_Mount_Test, A304WhoseCopyIsGoneFallsBackToAPlainRequest) {
    qio::Mount* net = mount_net();
    auto route = answer(200, {{"Cache-Control", "no-cache, max-age=600"}}, "again");
    server->set_route("/vanished", on_revalidation(route, 304, {{"Cache-Control", "no-cache, max-age=600"}}));
    EXPECT_EQ(fetch(url("/vanished")), "again");
    qio::Mount* archive = net_of(net)->cache.mount;
    ASSERT_NE(archive, nullptr);
    {
        // op_remove is called with the archive's own lock held. Only the body goes; the freshness
        // record in memory stays, which is what sets up the case.
        std::lock_guard guard(archive->lock);
        ASSERT_TRUE(qio::op_remove(archive, qio::net_cache_entry_name(qio::net_cache_key(server->host_path("/vanished")))));
    }
    EXPECT_EQ(fetch(url("/vanished")), "again");  // the file becomes ready in the end
    auto seen = conditions("/vanished");
    // The plain request of the first fetch, then the conditional one answered with 304, then the
    // plain one that brings the body back.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[1], "-");
    EXPECT_EQ(seen[2], "-");
}

// A read of 0 bytes at the end must not be taken for a failed read of the archive. If it were, the
// stored copy could be dropped and the fetch below would send a second request.
TEST_F(Net_Mount_Test, ReadingToTheEndKeepsTheStoredCopy) {
    mount_net();
    server->set_route("/whole", answer(200, {{"Cache-Control", "max-age=3600"}}, "whole"));
    qio::Stream* s = open_url(url("/whole"));
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(wait_ready(s));
    char buffer[16] = {};
    // 16 bytes are asked for and 5 exist, so the next read starts exactly at the end.
    EXPECT_EQ(qio::stream_read_at(s, buffer, sizeof buffer, 0), 5u);  // stores the answer
    EXPECT_EQ(qio::stream_read_at(s, buffer, sizeof buffer, 5), 0u);  // the end, read from the archive
    qio::stream_close(s);
    EXPECT_EQ(fetch(url("/whole")), "whole");
    EXPECT_EQ(server->count("/whole"), 1);
}

// The open succeeds and the file becomes ready even for an error status. The failure shows only
// afterwards: no size, no bytes, and nothing in the archive. A caller must therefore check the
// size result and not just readiness.
TEST_F(Net_Mount_Test, AFailedAnswerIsAFileWithoutContent) {
    qio::Mount* net = mount_net();
    for (const std::string path : {"/status/404", "/status/500"}) {
        qio::Stream* s = open_url(url(path));
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(wait_ready(s));
        auto size = qio::op_stat(s->mount, s->file);
        EXPECT_FALSE(size.ok) << path;
        EXPECT_EQ(size.value, 0u);
        char c = 0;
        EXPECT_EQ(qio::op_read_at(s->mount, s->file, &c, 1, 0), 0u);
        qio::stream_close(s);
        EXPECT_FALSE(cached(net, server->host_path(path)));
    }
}

TEST_F(Net_Mount_Test, ReadsAtOffsetsFromMemoryAndFromTheArchive) {
    mount_net();
    server->set_route("/memory", answer(200, {{"Cache-Control", "no-store"}}, "0123456789"));
    server->set_route("/disk", answer(200, {{"Cache-Control", "max-age=3600"}}, "0123456789"));
    // Stores "/disk" beforehand, so that its open below reads from the archive. "/memory" carries
    // no-store and keeps its content in memory; both sources must behave alike.
    EXPECT_EQ(fetch(url("/disk")), "0123456789");
    for (const char* path : {"/memory", "/disk"}) {
        qio::Stream* s = open_url(url(path));
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(wait_ready(s));
        // Ten bytes of content: 10 bytes from offset 7 give the 3 that remain, offset 10 is the
        // end, 11 lies past it, and a size of 0 reads nothing.
        struct Case {
            u64 offset, size;
            std::string expected;
        } cases[] = {{0, 4, "0123"}, {7, 10, "789"}, {10, 4, ""}, {11, 4, ""}, {3, 0, ""}};
        for (const Case& c : cases) {
            char buffer[16] = {};
            // Calls the mount's operation directly, so the returned counts are those of the mount
            // and not of the stream layer.
            u64 n = qio::op_read_at(s->mount, s->file, buffer, c.size, c.offset);
            EXPECT_EQ(std::string(buffer, n), c.expected) << path << " at " << c.offset;
        }
        qio::stream_close(s);
    }
}

// Opens with WRITE, with or without CREATE, are refused before anything is sent; the request count
// at the end stays 0.
TEST_F(Net_Mount_Test, TheMountIsReadOnlyAndHasNoFolders) {
    qio::Mount* net = mount_net();
    EXPECT_EQ(open_url(url("/x"), File_Flag::READ | File_Flag::WRITE), nullptr);
    EXPECT_EQ(open_url(url("/x"), File_Flag::WRITE | File_Flag::CREATE), nullptr);
    EXPECT_FALSE(qio::list_directory(url("/")).ok);
    std::string rest = server->host_path("/x");
    // The op_ calls below run with the mount's lock held.
    std::lock_guard guard(net->lock);
    EXPECT_FALSE(qio::op_mkdir(net, rest));
    EXPECT_FALSE(qio::op_remove(net, rest));
    EXPECT_FALSE(qio::op_rename(net, rest, rest + "y"));
    EXPECT_FALSE(qio::op_query(net, rest).ok);
    // Nothing to resolve here: the path comes back unchanged.
    EXPECT_EQ(qio::op_abspath(net, rest).value, rest);
    EXPECT_EQ(server->count("/x"), 0);
}

TEST_F(Net_Mount_Test, WithoutAnArchiveTheMountStillDownloads) {
    {
        // This has to happen before mount_net, because the archive is opened while the network
        // mount is being made.
        std::lock_guard guard(ctx->mount_mutex);
        ASSERT_TRUE(qio::unmount_unlocked(ctx, home));  // no home folder: the archive cannot be made
    }
    qio::Mount* net = mount_net();
    EXPECT_EQ(net_of(net)->cache.mount, nullptr);
    server->set_route("/nowhere", answer(200, {{"Cache-Control", "max-age=3600"}}, "in memory"));
    EXPECT_EQ(fetch(url("/nowhere")), "in memory");
    EXPECT_EQ(fetch(url("/nowhere")), "in memory");
    // The lifetime of 3600 seconds has no effect without an archive: no body can be kept between
    // two opens, so each one downloads.
    EXPECT_EQ(server->count("/nowhere"), 2);
}

TEST_F(Net_Mount_Test, AMountWithoutATaskSystemIsNotMade) {
    // mount_net is not used here, because it expects the mount to succeed.
    ctx->qts_ctx = nullptr;
    auto [m, ok] = qio::mount_unlocked(ctx, "net", qio::Mount_Flag::READ, &qio::net_operations, {});
    EXPECT_FALSE(ok);
    // A failed mount must clean up after itself: no archive mount may stay behind in the context.
    for (qio::Mount* mounted : ctx->mounts) EXPECT_NE(mounted->label, "net-cache");
}

// Three mounts in a row share one archive. Unmounting saves the record table and mounting reads it
// back, so a body fetched in one run can be served in the next without a request.
TEST_F(Net_Mount_Test, FreshnessRecordsOutliveTheMount) {
    qio::Mount* net = mount_net();
    server->set_route("/one", answer(200, {{"Cache-Control", "max-age=3600"}}, "one"));
    EXPECT_EQ(fetch(url("/one")), "one");
    unmount_net(net);

    // The next run reads the records back and serves from the archive; it adds one of its own.
    net = mount_net();
    server->set_route("/two", answer(200, {{"Cache-Control", "must-revalidate, max-age=7200"}}, "two"));
    // Served from the first run's copy. Its record was only loaded, not renewed, and must still be
    // part of what this run saves.
    EXPECT_EQ(fetch(url("/one")), "one");
    EXPECT_EQ(fetch(url("/two")), "two");
    unmount_net(net);

    // A third run knows both: the records of the second run replaced those of the first.
    net = mount_net();
    EXPECT_EQ(fetch(url("/one")), "one");
    EXPECT_EQ(fetch(url("/two")), "two");
    // One request each over three runs: "/one" was read three times and "/two" twice.
    EXPECT_EQ(server->count("/one"), 1);
    EXPECT_EQ(server->count("/two"), 1);
    auto two = record(net, server->host_path("/two"));
    ASSERT_TRUE(two);
    // The third run sent no request for "/two", so these values can only come from the saved
    // metadata.
    EXPECT_EQ(two->max_age, 7200u);
    EXPECT_EQ(two->flags, Cache_Control_Flag::MUST_REVALIDATE);
}

}  // namespace
