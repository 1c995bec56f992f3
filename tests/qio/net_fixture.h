#pragma once
// The fixture of the network mount tests: the qio fixture plus a task system, a "home" folder mount
// over a private folder (where the cache archive lives), and an HTTPS server on 127.0.0.1 whose test
// certificate authority the mount's client trusts.
#include <chrono>
#include <thread>

#include "qio/driver.h"
#include "qio/mount_net.h"
#include "qio_fixture.h"
#include "qts/qts.h"
#include "support/http_test_server.h"

namespace qio_test {

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline test_http::Route answer(int status, std::vector<std::pair<std::string, std::string>> headers,
                               std::string body) {
    test_http::Route r;
    r.status = status;
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

// The same route, answering requests with If-Modified-Since differently.
inline test_http::Route on_revalidation(test_http::Route r, int status,
                                        std::vector<std::pair<std::string, std::string>> headers,
                                        std::string body = {}) {
    r.ims_status = status;
    r.ims_headers = std::move(headers);
    r.ims_body = std::move(body);
    return r;
}

class Net_Test : public Qio_Test {
protected:
    static inline test_http::Server* server = nullptr;
    qts::Context tasks;
    qio::Mount* home = nullptr;

    static void SetUpTestSuite() {
        setenv("no_proxy", "127.0.0.1", 1);
        ASSERT_TRUE(test_http::tls_files().ok) << "openssl could not make the test certificates";
        server = new test_http::Server();
        ASSERT_TRUE(server->start(true)) << "python3 could not start the test server";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        Qio_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 4));
        ctx->qts_ctx = &tasks;
        std::filesystem::create_directories(host("home"));
        home = must_mount("home", &qio::path_operations,
                          qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, host("home")));
        ctx->home_mount = home;
    }

    void TearDown() override {
        Qio_Test::TearDown();
        qts::fini(tasks);
    }

    // Mounts "net" as start-up does, with the aliases "http" and "https", trusting the test authority.
    qio::Mount* mount_net() {
        auto [m, ok] = qio::mount_unlocked(ctx, "net", qio::Mount_Flag::READ, &qio::net_operations, {});
        EXPECT_TRUE(ok);
        if (!ok) return nullptr;
        qio::register_mount_alias(ctx, "http", "net");
        qio::register_mount_alias(ctx, "https", "net");
        net_of(m)->http.ca_file = test_http::tls_files().ca;
        ctx->net_mount = m;
        return m;
    }

    void unmount_net(qio::Mount* m) {
        std::lock_guard guard(ctx->mount_mutex);
        EXPECT_TRUE(qio::unmount_unlocked(ctx, m));
    }

    static qio::Net_Mount* net_of(qio::Mount* m) { return static_cast<qio::Net_Mount*>(m->instance); }

    std::string url(const std::string& path) const { return server->url(path); }

    qio::Stream* open_url(const std::string& path_or_url, u8 flags = qio::File_Flag::READ) {
        qio::Resolved_Path r = qio::resolve_path(ctx, path_or_url);
        if (!r.ok) return nullptr;
        auto [s, ok] = qio::stream_open_file_on(ctx, r.mount, r.rest, flags);
        return ok ? s : nullptr;
    }

    static bool ready(qio::Stream* s) { return qio::op_ready(s->mount, s->file); }
    static bool wait_ready(qio::Stream* s) { return eventually([&] { return ready(s); }); }

    static std::optional<std::string> read_all(qio::Stream* s) {
        auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
        std::optional<std::string> out;
        if (ok) out = as_string(bytes);
        core::mem_free(bytes.data(), core::heap_allocator());
        return out;
    }

    // Opens, waits until ready, reads the whole content and closes.
    std::optional<std::string> fetch(const std::string& path_or_url) {
        qio::Stream* s = open_url(path_or_url);
        EXPECT_NE(s, nullptr) << path_or_url;
        if (!s) return std::nullopt;
        EXPECT_TRUE(wait_ready(s));
        std::optional<std::string> body = read_all(s);
        EXPECT_TRUE(qio::stream_close(s));
        return body;
    }

    // The If-Modified-Since values of the requests for `path`, in order ("-" for a plain request).
    std::vector<std::string> conditions(const std::string& path) const {
        std::vector<std::string> out;
        for (const test_http::Logged_Request& r : server->requests()) {
            if (r.path == path) out.push_back(r.if_modified_since);
        }
        return out;
    }

    // Whether the cache archive holds an entry for the URL path (host and path, no scheme).
    bool cached(qio::Mount* net, const std::string& host_path) {
        qio::Mount* archive = net_of(net)->cache.mount;
        return archive && qio::query_path(archive, qio::net_cache_entry_name(qio::net_cache_key(host_path))).ok;
    }

    std::optional<qio::Net_Cache_Entry> record(qio::Mount* net, const std::string& host_path) {
        auto [entry, found] = qio::net_cache_lookup(&net_of(net)->cache, qio::net_cache_key(host_path));
        return found ? std::optional(entry) : std::nullopt;
    }
};

}  // namespace qio_test
