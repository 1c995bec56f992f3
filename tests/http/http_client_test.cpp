// The HTTP client against a real server on 127.0.0.1: answers, header collection, redirects, the
// request's parts as the server sees them, time-outs, progress, bodies that cannot grow, the life of
// a future through dispose, shutdown, and TLS verification against a test certificate authority.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "http/http.h"
#include "support/http_test_server.h"
#include "qts/qts.h"

namespace http {
// Readable names in failure messages.
inline void PrintTo(Error e, std::ostream* os) {
    // The number of the error is the index into this list, so the names must stand in the order of
    // the enumeration. A value outside 0 to 3 prints "?" instead of reading past the array.
    static const char* names[] = {"None", "Unknown", "Out_Of_Memory", "Timedout"};
    *os << (i64(e) >= 0 && i64(e) < 4 ? names[i64(e)] : "?");
}
// GoogleTest finds these overloads by argument-dependent lookup, so they have to live in namespace
// http, beside the types they print.
inline void PrintTo(Response::Kind k, std::ostream* os) {
    *os << (k == Response::Kind::None ? "None" : k == Response::Kind::Response ? "Response" : "Error");
}
}  // namespace http

namespace {

using http::Error;
using http::Http_Request;
using http::Method;
using http::Response;

// Time-outs are counted in nanoseconds: 200 * MS is 200'000'000, or 0.2 s.
constexpr i64 MS = 1'000'000;
// The product is 60'000'000'000 ns, which does not fit 32 bits; the i64 type of MS keeps the
// multiplication wide.
constexpr i64 LIMIT = 60'000 * MS;  // a generous time-out so that no test can hang on the network

// Polls the predicate every 2 ms until it holds or the limit has passed. The predicate runs on the
// calling thread with no lock held, so one that looks at shared state must take the lock itself.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        // The clock is read only after the predicate has failed, so a condition that came true
        // during the last sleep still counts.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A job that holds its worker until the gate opens.
struct Gate {
    // Guards both flags. One condition variable serves both directions, the job telling that it
    // has started and the test telling it to go on.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;

    // Runs on a worker and works through a plain pointer, so the gate must outlive the job.
    static void job(void* user, i64) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock lock(g->m);
        g->entered = true;
        g->cv.notify_all();
        // Waiting gives the mutex up, which lets hold and release take it. The predicate covers a
        // release that came before the wait, and the 60 s limit frees the worker even if a test
        // never releases.
        g->cv.wait_for(lock, std::chrono::seconds(60), [&] { return g->open; });
    }
    // Returns once the job is seen running, not merely queued. With a single worker, whatever is
    // queued after this call stays queued until release.
    void hold(qts::Context& tasks) {
        qts::queue(tasks, job, this);
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; });
    }
    // The flag changes under the mutex, so the job cannot miss the notification between testing
    // the flag and going to sleep. Nothing sets it back, so a gate serves once.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

// A request built field by field; every request gets a generous time-out unless a test sets one.
struct Build {
    Http_Request r;
    explicit Build(std::string url) {
        r.url = std::move(url);
        r.timeout = LIMIT;
    }
    // The comma expression assigns first and then yields *this, which lets the setters be chained
    // on a temporary within one expression.
    Build& method(Method m) { return r.method = m, *this; }
    Build& body(std::string b) { return r.body = std::move(b), *this; }
    Build& cookies(std::string c) { return r.cookies = std::move(c), *this; }
    Build& header(std::string k, std::string v) { return r.headers[std::move(k)] = std::move(v), *this; }
    Build& query(std::string k, std::string v) { return r.query[std::move(k)] = std::move(v), *this; }
    // Replaces the limit set by the constructor; 0 means no limit at all.
    Build& timeout(i64 t) { return r.timeout = t, *this; }
    // Lets a Build be passed where a request is expected. It returns a copy, so the builder itself
    // stays unchanged.
    operator Http_Request() const { return r; }
};

// A plain copy of an answer, taken before its future is given back.
struct Answer {
    // After a failed transfer the kind, the error and the progress are filled in; the code stays 0
    // and the texts and headers stay empty.
    Response::Kind kind = Response::Kind::None;
    Error error = Error::None;
    i64 code = 0;
    std::string content_type;
    std::string data;
    std::string cookies;
    http::Header_Map headers;
    i64 progress = 0;
};

// Waits for the transfer to end, so it may be called straight after the request. It does not
// dispose the future: that stays with the caller, who may do so as soon as this returns.
Answer copy_answer(http::Http_Future* f) {
    const Response& r = http::future_wait(f);
    Answer a;
    a.kind = r.kind;
    a.error = r.error.error;
    // Read after the wait, so this is the final value and not one from the middle of the transfer.
    a.progress = f->progress.load();
    if (r.kind == Response::Kind::Response) {
        a.code = r.response.code;
        a.content_type = r.response.content_type;
        a.data = std::string(r.response.text());
        a.cookies = r.response.cookies;
        a.headers = r.response.headers;
    }
    return a;
}

// Has to match what the server sends for /bytes/N and /stream/N. The period of 251 shares no
// factor with power-of-two buffer sizes, so a lost block shows: dropping 4096 bytes moves the rest
// by 4096 % 251 = 80 places in the pattern.
std::string bytes_pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(i % 251);
    return s;
}

// One server process serves the whole suite, while each test gets its own task context and client.
// Tests that need a fixed order of work call stop and then start(1), so that a single worker runs
// everything.
class Http_Client : public ::testing::Test {
protected:
    // Shared by the suite's tests, so a test that checks how often a path was asked for uses a
    // path of its own.
    static inline test_http::Server* server = nullptr;
    qts::Context tasks;
    http::Http_Context client;

    static void SetUpTestSuite() {
        // Without this, a proxy named in the environment would be handed the requests meant for
        // the local server.
        setenv("no_proxy", "127.0.0.1", 1);
        server = new test_http::Server();
        ASSERT_TRUE(server->start(false)) << "python3 could not start the test server";
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override { start(4); }
    void TearDown() override { stop(); }

    // The client is given a pointer to the task context, so the context has to be up first.
    void start(i64 workers) {
        ASSERT_TRUE(qts::init(tasks, workers));
        ASSERT_TRUE(http::init(&client, &tasks));
    }
    // The client goes first, because its fini needs running workers to finish the jobs still
    // queued. The two checks let this be called when a part is already down, as TearDown does
    // after tests that stop things themselves.
    void stop() {
        if (client.task_context) http::fini(&client);
        if (tasks.threads.count) qts::fini(tasks);
    }

    // One full round: request, wait, copy, dispose. The copy has to come before the dispose, which
    // gives the future's data back.
    Answer fetch(Http_Request r) {
        http::Http_Future* f = http::request(&client, std::move(r));
        Answer a = copy_answer(f);
        http::dispose(f);
        return a;
    }
    Answer get(const std::string& path) { return fetch(Build(server->url(path))); }
};

// Escapes use lower-case hex digits: "/" is 0x2F and becomes "%2f". The input with a zero byte is
// built with an explicit length, since a plain literal would end at that byte.
TEST(Http_Uri_Encode, KeepsUnreservedBytesAndEscapesEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"x/y", "x%2fy"},
        {"100%", "100%25"},
        {"&=?#+", "%26%3d%3f%23%2b"},
        {"\xC3\xA9", "%c3%a9"},  // each byte of a UTF-8 character on its own
        {std::string("\0\xff", 2), "%00%ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http::uri_encode(c.in, core::context().temp_allocator), c.out) << c.in;
    }
    // The encoded strings came from the temporary allocator, so they are released together here
    // and none may be used afterwards.
    core::free_all_temp();
}

// U+00A0 takes two bytes in UTF-8 and U+3000 three, so trimming has to work on whole characters.
// White space between words stays, and trim_left_space leaves the right end alone.
TEST(Http_Trim, RemovesAsciiAndUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(http::trim_space(" \t text/html \r\n"), "text/html");
    EXPECT_EQ(http::trim_space("\xC2\xA0wide\xE3\x80\x80"), "wide");
    EXPECT_EQ(http::trim_space("a b"), "a b");
    EXPECT_EQ(http::trim_space(" \r\n"), "");
    EXPECT_EQ(http::trim_left_space("  max-age=1 "), "max-age=1 ");
}

// A failed init leaves no share handle in the client, so the test has nothing to shut down.
TEST(Http_Init, FailsWithoutATaskContext) {
    http::Http_Context client;
    EXPECT_FALSE(http::init(&client, nullptr));
    EXPECT_FALSE(client.curl_share);
}

TEST_F(Http_Client, AnswersCarryStatusBodyAndContentType) {
    // A 404 or 500 still has the kind Response; the kind Error is for transfers that brought no
    // usable answer.
    for (int code : {200, 404, 500}) {
        Answer a = get("/status/" + std::to_string(code));
        ASSERT_EQ(a.kind, Response::Kind::Response) << code;
        EXPECT_EQ(a.code, code);
        EXPECT_EQ(a.data, "status " + std::to_string(code));  // an error page is a body like any other
        EXPECT_EQ(a.content_type, "text/plain");
        EXPECT_EQ(a.cookies, "");
        // operator[] adds an empty value for a missing name, so an absent field fails the
        // comparison instead of throwing.
        EXPECT_EQ(a.headers["content-length"], std::to_string(a.data.size()));
    }
}

TEST_F(Http_Client, HeaderFieldsAreLowerCasedTrimmedAndTheLastOneWins) {
    Answer a = get("/raw-headers");
    ASSERT_EQ(a.kind, Response::Kind::Response);
    EXPECT_EQ(a.headers["content-type"], "text/html");
    // The count must come before the lookup below: operator[] would itself insert "x-empty" with
    // an empty value, and a field that never arrived would pass both checks.
    EXPECT_EQ(a.headers.count("x-empty"), 1u);
    EXPECT_EQ(a.headers["x-empty"], "");
    EXPECT_EQ(a.headers["x-dup"], "two");
    EXPECT_EQ(a.headers["x-wide"], "wide");
    for (const auto& [name, value] : a.headers) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find(' '), std::string::npos) << name;
        EXPECT_EQ(name.find("HTTP/"), std::string::npos) << name;  // the status line is no field
    }
    EXPECT_EQ(a.headers.count(""), 0u);
}

// The fields of every answer in the chain go into one map, where a later value replaces an earlier
// one. The location field therefore remains beside the final code 200: it tells of a redirect
// already followed, not of one still to follow.
TEST_F(Http_Client, RedirectsAreFollowedAndTheirFieldsMerged) {
    Answer a = get("/redirect-chain");
    ASSERT_EQ(a.kind, Response::Kind::Response);
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.data, "final");
    EXPECT_EQ(a.headers["x-step"], "2");
    EXPECT_EQ(a.headers["x-first"], "yes");
    EXPECT_EQ(a.headers["location"], "/redirect-final");
}

TEST_F(Http_Client, OnlyHttpAndHttpsAreFetchedAlsoAcrossRedirects) {
    // Shows first that the redirecting path works, so the failures below come from the scheme of
    // the target and not from the redirect.
    Answer to_web = get("/redirect-to?" + server->url("/status/200"));
    ASSERT_EQ(to_web.kind, Response::Kind::Response);
    EXPECT_EQ(to_web.code, 200);

    // The FTP target is the test server itself, which never greets: a client that tried FTP there would
    // wait and time out instead of refusing at once.
    for (const std::string& target : {std::string("file:///etc/hostname"), "ftp://" + server->host_path("/x"),
                                      "dict://" + server->host_path("/x")}) {
        // Had the client waited out these 5 s, the error would be Timedout, so the check for
        // Unknown also proves an early refusal.
        Answer redirected = fetch(Build(server->url("/redirect-to?" + target)).timeout(5000 * MS));
        EXPECT_EQ(redirected.kind, Response::Kind::Error) << target;
        EXPECT_EQ(redirected.error, Error::Unknown) << target;
        Answer direct = fetch(Build(target).timeout(5000 * MS));
        EXPECT_EQ(direct.kind, Response::Kind::Error) << target;
        EXPECT_EQ(direct.error, Error::Unknown) << target;
    }
}

TEST_F(Http_Client, TheServerSeesQueryHeadersCookiesAndAgent) {
    Answer plain = fetch(Build(server->url("/echo/plain")));
    ASSERT_EQ(plain.kind, Response::Kind::Response);
    EXPECT_TRUE(plain.data.starts_with("GET /echo/plain\n")) << plain.data;
    EXPECT_NE(plain.data.find("User-Agent: Mozilla/5.0\n"), std::string::npos);
    EXPECT_EQ(plain.data.find("Cookie"), std::string::npos) << "no cookies means no Cookie field";

    Answer one = fetch(Build(server->url("/echo/q")).query("a b", "x/y"));
    // Name and value are both encoded: "a b" becomes "a%20b" and "x/y" becomes "x%2fy", while the
    // "=" between them stays as it is.
    EXPECT_TRUE(one.data.starts_with("GET /echo/q?a%20b=x%2fy\n")) << one.data;

    Answer two = fetch(Build(server->url("/echo/q")).query("k", "1").query("j", "2"));
    // The order of the parameters is not promised, so either one is accepted.
    EXPECT_TRUE(two.data.starts_with("GET /echo/q?k=1&j=2\n") || two.data.starts_with("GET /echo/q?j=2&k=1\n"))
        << two.data;

    Answer dressed = fetch(
        Build(server->url("/echo/h")).cookies("a=1; b=2").header("X-One", "1").header("X-Two", "two words"));
    // The line feeds on both sides make the search match a whole header line, not a part of a
    // longer one.
    EXPECT_NE(dressed.data.find("\nX-One: 1\n"), std::string::npos) << dressed.data;
    EXPECT_NE(dressed.data.find("\nX-Two: two words\n"), std::string::npos);
    EXPECT_NE(dressed.data.find("\nCookie: a=1; b=2\n"), std::string::npos);
    // Cookies sent with the request do not turn up among the cookies of the answer.
    EXPECT_EQ(dressed.cookies, "");
}

TEST_F(Http_Client, ABodyMakesAPostAndIsSentWhole) {
    // The length is given because the zero byte would end a plain literal after "head": 4 + 1 + 4
    // + 2 = 11 bytes.
    const std::string binary("head\0tail\xff\x01", 11);
    // With a body, even a request marked Get goes out as a POST.
    for (Method m : {Method::Get, Method::Post}) {
        Answer a = fetch(Build(server->url("/echo/body")).method(m).body(binary));
        ASSERT_EQ(a.kind, Response::Kind::Response);
        EXPECT_TRUE(a.data.starts_with("POST /echo/body\n")) << a.data;
        EXPECT_TRUE(a.data.ends_with("\n\n" + binary)) << "the body must not end at its zero byte";
    }
    Answer empty_post = fetch(Build(server->url("/echo/empty")).method(Method::Post));
    EXPECT_TRUE(empty_post.data.starts_with("POST /echo/empty\n")) << empty_post.data;
    // A POST without a body still has to state its length, so that the server knows nothing
    // follows.
    EXPECT_NE(empty_post.data.find("Content-Length: 0\n"), std::string::npos);
}

// In the first two cases the server answers long after the limit, 5000 ms against 200 and 3000 ms
// against 1, so a slow machine does not change the result.
TEST_F(Http_Client, ATransferOverItsTimeLimitEndsTimedOut) {
    Answer late = fetch(Build(server->url("/slow/5000")).timeout(200 * MS));
    EXPECT_EQ(late.kind, Response::Kind::Error);
    EXPECT_EQ(late.error, Error::Timedout);

    // 1.5 ms is cut to a limit of 1 ms, not to none.
    Answer cut = fetch(Build(server->url("/slow/3000")).timeout(1'500'000));
    EXPECT_EQ(cut.error, Error::Timedout);

    // Zero is no limit: a slow answer arrives.
    http::Http_Future* f = http::request(&client, Build(server->url("/slow/300")).timeout(0));
    Answer patient = copy_answer(f);
    http::dispose(f);
    ASSERT_EQ(patient.kind, Response::Kind::Response);
    EXPECT_EQ(patient.data, "slow");
}

TEST_F(Http_Client, ProgressReachesAHundredOnlyWhenTheLengthIsKnown) {
    Answer known = get("/bytes/300000");
    ASSERT_EQ(known.kind, Response::Kind::Response);
    EXPECT_EQ(known.data, bytes_pattern(300000));
    EXPECT_EQ(known.progress, 100);

    Answer unknown = get("/stream/300000");
    ASSERT_EQ(unknown.kind, Response::Kind::Response);
    EXPECT_EQ(unknown.data, bytes_pattern(300000));
    // Without a content length there is no total to measure against, so the progress stays 0 even
    // though the whole body arrived.
    EXPECT_EQ(unknown.progress, 0);
    EXPECT_EQ(unknown.headers.count("content-length"), 0u);
}

// Starting and stopping a server yields a port that was free a moment ago and has no listener now,
// so the connection is refused. The URL is taken while the server is still up.
TEST_F(Http_Client, ConnectionFailuresAreUnknownErrors) {
    test_http::Server gone;
    ASSERT_TRUE(gone.start(false));
    std::string url = gone.url("/status/200");
    gone.stop();
    Answer a = fetch(Build(url));
    EXPECT_EQ(a.kind, Response::Kind::Error);
    EXPECT_EQ(a.error, Error::Unknown);
}

// An allocator that refuses blocks above a size; everything else goes to the heap.
struct Limited_Allocator {
    usize limit = 0;
    // Only Alloc and Resize are held to the limit. A refused Resize returns before the heap is
    // called, so the old block is untouched and still belongs to the caller.
    static void* proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
        auto* self = static_cast<Limited_Allocator*>(data);
        if ((mode == core::Allocator_Mode::Alloc || mode == core::Allocator_Mode::Resize) && size > self->limit) {
            return nullptr;
        }
        core::Allocator heap = core::heap_allocator();
        return heap.procedure(heap.data, mode, size, alignment, old, old_size);
    }
};

// The allocator is set through core::context() from inside a job, so that it applies on the worker
// where the transfers run.
struct Install_Allocator {
    core::Allocator allocator;
    std::atomic<bool> done{false};
    static void job(void* user, i64) {
        auto* self = static_cast<Install_Allocator*>(user);
        core::context().allocator = self->allocator;
        // Stored last: a test that sees done knows the allocator is already in place.
        self->done.store(true);
    }
};

// With one worker, the job that installs the allocator and the transfers after it share a thread.
TEST_F(Http_Client, ABodyThatCannotGrowFailsTheTransferInsteadOfArrivingCut) {
    stop();
    start(1);
    // 64 * 1024 is 65'536 bytes: the body of 1000 bytes fits, while one of 200'000 cannot be held
    // in a single block.
    Limited_Allocator limited{64 * 1024};
    Install_Allocator install{{Limited_Allocator::proc, &limited}};
    qts::queue(tasks, Install_Allocator::job, &install);
    ASSERT_TRUE(eventually([&] { return install.done.load(); }));

    Answer small = get("/bytes/1000");
    ASSERT_EQ(small.kind, Response::Kind::Response);
    EXPECT_EQ(small.data, bytes_pattern(1000));

    Answer big = get("/bytes/200000");
    EXPECT_EQ(big.kind, Response::Kind::Error);
    EXPECT_EQ(big.error, Error::Out_Of_Memory);

    // The worker's allocator points at an object on this stack frame, and the worker is stopped
    // only in TearDown, after the frame is gone. The heap has to be put back, and seen to be back,
    // before the test returns.
    Install_Allocator restore{core::heap_allocator()};
    qts::queue(tasks, Install_Allocator::job, &restore);
    ASSERT_TRUE(eventually([&] { return restore.done.load(); }));
}

TEST_F(Http_Client, DisposeAtEveryState) {
    stop();
    start(1);
    // A null future is accepted and ignored.
    http::dispose(nullptr);

    // Queued: the transfer is cancelled, never reaches the server and no longer counts as active.
    Gate gate;
    // The only worker is now busy, so the request below cannot start before it is disposed.
    gate.hold(tasks);
    http::Http_Future* queued = http::request(&client, Build(server->url("/echo/cancelled")));
    EXPECT_EQ(client.active.load(), 1);
    http::dispose(queued);
    EXPECT_EQ(client.active.load(), 0);
    EXPECT_TRUE(client.pending.empty());
    gate.release();
    // Its answer shows that the worker is serving requests again before the server is asked about
    // the cancelled one.
    Answer after = get("/echo/after-cancel");
    EXPECT_EQ(after.kind, Response::Kind::Response);
    EXPECT_EQ(server->count("/echo/cancelled"), 0);
    // The release happens on a worker, possibly after dispose has returned, so the list is polled,
    // and under its mutex.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(client.dispose_mutex.mutex);
        return client.disposing.empty();
    }));

    // Running: released once the transfer has ended.
    http::Http_Future* running = http::request(&client, Build(server->url("/slow/400")));
    // Waiting until the server has seen the request makes sure that dispose meets a running
    // transfer and not a queued one.
    EXPECT_TRUE(eventually([&] { return server->count("/slow/400") == 1; }));
    http::dispose(running);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(client.dispose_mutex.mutex);
        return client.disposing.empty();
    }));
    EXPECT_EQ(client.active.load(), 0);

    // Finished.
    http::Http_Future* finished = http::request(&client, Build(server->url("/status/204")));
    // The wait inside copy_answer guarantees that the future is finished before it is disposed.
    EXPECT_EQ(copy_answer(finished).code, 204);
    EXPECT_TRUE(http::future_done(finished));
    http::dispose(finished);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(client.dispose_mutex.mutex);
        return client.disposing.empty();
    }));
}

TEST_F(Http_Client, FiniPerformsTheRequestsStillQueued) {
    stop();
    start(1);
    Gate gate;
    gate.hold(tasks);
    std::vector<http::Http_Future*> futures;
    for (int i = 0; i < 3; i++) {
        futures.push_back(
            http::request(&client, Build(server->url("/echo/queued-" + std::to_string(i)))));
    }
    EXPECT_EQ(client.active.load(), 3);
    // The gate has to open before fini, which waits for the queued jobs and would be stuck behind
    // the held worker.
    gate.release();
    http::fini(&client);
    for (int i = 0; i < 3; i++) {
        // A future outlives the client that made it: its answer can still be read after fini.
        ASSERT_TRUE(http::future_done(futures[i]));
        EXPECT_EQ(copy_answer(futures[i]).code, 200);
        EXPECT_EQ(server->count("/echo/queued-" + std::to_string(i)), 1);
        // The client releases only futures handed to dispose; these the caller releases itself.
        EXPECT_TRUE(http::future_dispose(futures[i]));
    }
}

TEST_F(Http_Client, FiniWaitsForTheJobsOfCancelledRequests) {
    stop();
    ASSERT_TRUE(qts::init(tasks, 1));
    // Made on the heap so that it can be deleted the moment fini returns, which is when a job left
    // behind would do harm.
    auto* owned = new http::Http_Context();
    ASSERT_TRUE(http::init(owned, &tasks));

    // The worker is held, so the job of the cancelled request and the release job stay queued.
    Gate gate;
    gate.hold(tasks);
    http::dispose(http::request(owned, Build(server->url("/echo/never"))));
    // The cancelled request no longer counts as active although its job is still queued, so fini
    // cannot go by this counter alone.
    EXPECT_EQ(owned->active.load(), 0);

    // Stopping the client must not return while its jobs are queued: they would run on a freed client.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        http::fini(owned);
        delete owned;
        stopped.store(true);
    });
    // Here running out of time is the expected result: fini must still be blocked after one second
    // with the gate shut.
    EXPECT_FALSE(eventually([&] { return stopped.load(); }, std::chrono::seconds(1)));
    gate.release();
    // The stopper needs a live worker to get through fini, so it is joined before the task context
    // goes down.
    stopper.join();
    EXPECT_TRUE(stopped.load());
    qts::fini(tasks);
    EXPECT_EQ(server->count("/echo/never"), 0);
}

TEST_F(Http_Client, FutureWaitBlocksUntilTheAnswerIsIn) {
    http::Http_Future* f = http::request(&client, Build(server->url("/slow/200")));
    // The result is a reference, so it is read before the future is disposed.
    const Response& r = http::future_wait(f);
    EXPECT_TRUE(http::future_done(f));
    ASSERT_EQ(r.kind, Response::Kind::Response);
    EXPECT_EQ(r.response.text(), "slow");
    http::dispose(f);
}

// ---- TLS -------------------------------------------------------------------------------------------

class Http_Tls : public Http_Client {
protected:
    // The suite functions below hide those of the base class, so the plain server is not started
    // and its pointer stays null. Tests here go through tls_server and fetch, not through get,
    // which uses the plain one.
    static inline test_http::Server* tls_server = nullptr;
    static void SetUpTestSuite() {
        setenv("no_proxy", "127.0.0.1", 1);
        // Checked before the server starts, so that a missing openssl is reported as such and not
        // as a failed start.
        ASSERT_TRUE(test_http::tls_files().ok) << "openssl could not make the test certificates";
        tls_server = new test_http::Server();
        ASSERT_TRUE(tls_server->start(true));
    }
    static void TearDownTestSuite() {
        delete tls_server;
        tls_server = nullptr;
    }
};

TEST_F(Http_Tls, APeerSignedByATrustedAuthorityAnswers) {
    // Each test has its own client, so the authority set here does not carry over to the next
    // test.
    client.ca_file = test_http::tls_files().ca;
    Answer a = fetch(Build(tls_server->url("/status/200")));
    ASSERT_EQ(a.kind, Response::Kind::Response);
    EXPECT_EQ(a.code, 200);

    // A URL without a scheme is fetched over https.
    Answer bare = fetch(Build(tls_server->host_path("/echo/bare")));
    ASSERT_EQ(bare.kind, Response::Kind::Response);
    EXPECT_TRUE(bare.data.starts_with("GET /echo/bare\n"));
}

TEST_F(Http_Tls, APeerThatDoesNotVerifyFails) {
    for (const std::string& ca : {std::string(), test_http::tls_files().other_ca}) {
        client.ca_file = ca;  // the system's store, or an authority that did not sign the server
        Answer a = fetch(Build(tls_server->url("/echo/untrusted")));
        EXPECT_EQ(a.kind, Response::Kind::Error) << ca;
        EXPECT_EQ(a.error, Error::Unknown) << ca;
    }
    // The handshake fails before any HTTP is sent, so the server never sees the path.
    EXPECT_EQ(tls_server->count("/echo/untrusted"), 0);

    // Signed by the trusted authority, but made out to another host.
    test_http::Server impostor;
    ASSERT_TRUE(impostor.start(true, /*other_host=*/true));
    // The right authority is put back, which leaves the host name as the only reason to refuse.
    client.ca_file = test_http::tls_files().ca;
    Answer a = fetch(Build(impostor.url("/echo/impostor")));
    EXPECT_EQ(a.kind, Response::Kind::Error);
    EXPECT_EQ(a.error, Error::Unknown);
    EXPECT_EQ(impostor.count("/echo/impostor"), 0);
}

}  // namespace
