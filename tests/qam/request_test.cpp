// Asset requests end to end: reads and writes on the workers, reader choice, sharing by content key,
// retries of streams that are not ready, withdrawal and disposal, and shutdown.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "qam_fixture.h"

namespace qam_test {
namespace {

using qam::Status;

// Computes the expected content key independently of the request code: the content followed by the
// eight bytes of flags, lowest byte first, hashed in one piece. Flags 2 append 02 and seven zero
// bytes, flags 3 append 03 and seven zero bytes, so the same content gets two keys. The result is
// 32 hex digits, high half first.
std::string key_hex(std::string_view content, u64 flags) {
    std::string bytes(content);
    for (int i = 0; i < 8; i++) bytes.push_back(static_cast<char>(flags >> (8 * i)));
    core::Hash128 h = core::xxh3_128(bytes.data(), bytes.size());
    return fmt::format("{:016x}{:016x}", h.high, h.low);
}

// Prints the halves in the same order as the overload above, so an asset's stored hash and an
// expected key can be compared as text.
std::string key_hex(qam::u128 key) {
    return fmt::format("{:016x}{:016x}", static_cast<u64>(key >> 64), static_cast<u64>(key));
}

// Holds every worker of the task system until released; the release waits until each has left.
struct Busy_Workers {
    qts_test::Gate gate;
    // Counts jobs that have come out of the gate, not jobs that have started; the destructor
    // depends on that difference.
    std::atomic<int> left{0};
    int workers;
    // The count has to match the number of workers: with fewer jobs a worker stays free and may
    // serve what the test meant to hold back. The default of 4 is the number this file passes to
    // qts::init. Once wait_started returns, a job queued later stays in the task queue until the
    // gate opens.
    explicit Busy_Workers(qts::Context& tasks, int count = 4) : workers(count) {
        for (int i = 0; i < workers; i++) qts::queue(tasks, job, this);
        EXPECT_TRUE(gate.wait_started(workers));
    }
    static void job(void* user, i64 tid) {
        auto* self = static_cast<Busy_Workers*>(user);
        qts_test::Gate::job(&self->gate, tid);
        // The last access a job makes to the object. Once the count reaches the number of workers,
        // no job still needs the gate or the counter.
        self->left++;
    }
    // Opens the gate and then waits, because the object lives on the test's stack and the jobs
    // hold a pointer to it. Returning right after the release would end its lifetime while jobs
    // are still leaving the gate.
    ~Busy_Workers() {
        gate.release();
        EXPECT_TRUE(eventually([&] { return left.load() == workers; }));
    }
};

TEST_F(Qam_Test, ReadCompletesWithTheObjectOfTheAcceptingReader) {
    std::string path = write_host("a.txt", "TXT:hello");
    qam::Resource* r = qam::read_file(am, path, "", 0);
    ASSERT_EQ(finish(r), Status::COMPLETED);
    // The object comes back untyped; the cast holds because the readers used here produce a Text.
    auto* text = static_cast<Text*>(qam::resource_wait(r));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, "TXT");  // "TX2" accepts the same content but comes later
    EXPECT_EQ(text->content, "TXT:hello");
    EXPECT_EQ(asset_of(r)->path, path);
    qam::dispose(r);
    // A null request has to be accepted and ignored; the free count below stays at one.
    qam::dispose(nullptr);
    ASSERT_TRUE(settled());
    EXPECT_EQ(recorder().get_frees(), 1);
}

TEST_F(Qam_Test, OutcomeOfEachReadCase) {
    struct Case {
        const char* what;
        const char* content;  // null: no file
        const char* path;     // used when there is no file
        const char* handler;
        Status expected;
        const char* kind;  // the reader expected to have made the object
    };
    const Case cases[] = {
        {"missing file", nullptr, "no_such_file.txt", "", Status::UNSUPPORTED, nullptr},
        {"unknown mount", nullptr, "nomount://x.txt", "", Status::UNSUPPORTED, nullptr},
        {"no test accepts", "hello", nullptr, "", Status::UNSUPPORTED, nullptr},
        {"reader fails", "BAD!data", nullptr, "", Status::MALFORMED, nullptr},
        {"unregistered handler detects by content", "TXT:x", nullptr, "NOSUCH", Status::COMPLETED, "TXT"},
        {"named reader wins over an earlier test", "TXT:x", nullptr, "BLOB", Status::COMPLETED, "BLOB"},
        {"named reader reads an empty file", "", nullptr, "BLOB", Status::COMPLETED, "BLOB"},
        // "TXT" reads four bytes and runs out: the stream is no longer good and the search ends.
        {"content shorter than a test", "TX", nullptr, "", Status::UNSUPPORTED, nullptr},
        {"named reader after a short content", "TX", nullptr, "TX2", Status::COMPLETED, "TX2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.content ? write_host(fmt::format("case{}.bin", n++), c.content)
                                     : (std::string(c.path).find("://") == std::string::npos ? host(c.path) : c.path);
        qam::Resource* r = qam::read_file(am, path, c.handler, 0);
        EXPECT_EQ(finish(r), c.expected);
        auto* text = static_cast<Text*>(qam::resource_wait(r));
        if (c.kind) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->kind, c.kind);
            EXPECT_EQ(text->content, c.content);
        } else {
            EXPECT_EQ(text, nullptr);
            // A read that did not complete must leave no object behind in the request, whichever
            // step ended it.
            EXPECT_EQ(priv(r)->data, nullptr);
        }
        qam::dispose(r);
    }
    ASSERT_TRUE(settled());
    // No fixed number is expected, since several cases never get an object; what counts is that
    // reads and frees balance after the last disposal.
    EXPECT_EQ(recorder().get_reads(), recorder().get_frees());
}

TEST_F(Qam_Test, IdenticalContentAndFlagsShareOneAsset) {
    std::string a = write_host("a.txt", "TXT:same");
    std::string b = write_host("b.txt", "TXT:same");

    // Each request finishes before the next one starts, so the later ones find the earlier asset
    // in the map. Overlapping reads of equal content may both run the reader, as a later test
    // shows.
    qam::Resource* ra = qam::read_file(am, a, "", 2);
    ASSERT_EQ(finish(ra), Status::COMPLETED);
    qam::Resource* rb = qam::read_file(am, b, "", 2);
    ASSERT_EQ(finish(rb), Status::COMPLETED);
    qam::Resource* rc = qam::read_file(am, a, "", 3);
    ASSERT_EQ(finish(rc), Status::COMPLETED);

    EXPECT_EQ(asset_of(ra), asset_of(rb));
    EXPECT_NE(asset_of(ra), asset_of(rc));  // other flags, other key
    // One reference each for ra and rb; rc holds an asset of its own.
    EXPECT_EQ(asset_of(ra)->references.load(), 2);
    EXPECT_EQ(asset_of(ra)->path, a);  // the first request's
    EXPECT_EQ(key_hex(asset_of(ra)->hash), key_hex("TXT:same", 2));
    EXPECT_EQ(key_hex(asset_of(rc)->hash), key_hex("TXT:same", 3));
    // Three requests but two reader calls: the second request found its key in the map and took
    // the existing object.
    EXPECT_EQ(recorder().get_reads(), 2);

    qam::dispose(ra);
    Text* shared = static_cast<Text*>(qam::resource_wait(rb));
    // Waits until the disposal of ra has really been processed. Without this the zero below would
    // prove nothing, because the count is also zero while the disposal is still pending.
    ASSERT_TRUE(eventually([&] {
        // Disposal jobs change this list on the workers, so it is read under its mutex.
        std::lock_guard g(am->dispose_mutex.mutex);
        return am->disposed.empty();
    }));
    EXPECT_EQ(recorder().get_frees(), 0);
    EXPECT_EQ(shared->content, "TXT:same");  // still alive for the other request
    qam::dispose(rb);
    qam::dispose(rc);
    ASSERT_TRUE(settled());
    // Two assets, hence two frees, although three requests were disposed.
    EXPECT_EQ(recorder().get_frees(), 2);
    EXPECT_TRUE(am->assets.empty());
}

TEST_F(Qam_Test, ContentKeyCoversTheWholeContentInChunks) {
    // Longer than two hashing chunks; one copy on the host (page cache), one in memory (no cache).
    std::string content = "TXT:";
    // Starts with the four bytes of the prefix and adds one letter at a time, ending at exactly
    // 600000 bytes.
    for (int i = 0; content.size() < 600000; i++) content += static_cast<char>('a' + i % 26);
    std::string on_host = write_host("big.txt", content);
    ASSERT_TRUE(qio::write_entire_file("mem://big.txt", as_bytes(content)));
    std::string changed = content;
    // Changes only the final byte, from 't' to '#'. A key that left out the last, partly filled
    // chunk would be equal for both files and the two would wrongly share an asset.
    changed.back() = '#';
    std::string other = write_host("big2.txt", changed);

    qam::Resource* r1 = qam::read_file(am, on_host, "", 0);
    ASSERT_EQ(finish(r1), Status::COMPLETED);
    qam::Resource* r2 = qam::read_file(am, "mem://big.txt", "", 0);
    ASSERT_EQ(finish(r2), Status::COMPLETED);
    qam::Resource* r3 = qam::read_file(am, other, "", 0);
    ASSERT_EQ(finish(r3), Status::COMPLETED);

    // The expected key is hashed in one call, so hashing chunk by chunk has to give the same
    // result as hashing the whole content with the flags at its end.
    EXPECT_EQ(key_hex(asset_of(r1)->hash), key_hex(content, 0));
    // The path and the mount are no part of the key: equal bytes and flags are enough to share.
    EXPECT_EQ(asset_of(r1), asset_of(r2));
    EXPECT_NE(asset_of(r1), asset_of(r3));
    EXPECT_EQ(key_hex(asset_of(r3)->hash), key_hex(changed, 0));
    for (auto* r : {r1, r2, r3}) qam::dispose(r);
    ASSERT_TRUE(settled());
    EXPECT_EQ(recorder().get_frees(), 2);
}

TEST_F(Qam_Test, StreamsThatAreNotReadyAreRetried) {
    put_flaky("/in.txt", "TXT:later");
    // The stream answers "not ready" five times and is ready on the sixth call, which is where the
    // 6 below comes from.
    flaky.not_ready = 5;
    qam::Resource* r = qam::read_file(am, "flaky:///in.txt", "", 0);
    ASSERT_EQ(finish(r), Status::COMPLETED);
    EXPECT_EQ(static_cast<Text*>(qam::resource_wait(r))->content, "TXT:later");
    {
        std::lock_guard g(flaky.mutex);
        EXPECT_EQ(flaky.ready_calls, 6);
        EXPECT_EQ(flaky.opens, 1);  // the read keeps its stream between turns
        EXPECT_EQ(flaky.open_now, 0);
    }
    qam::dispose(r);

    // A write closes its stream on each turn and opens it again on the next.
    Text text;
    text.content = "written";
    {
        // The counters are shared with the workers that call into this mount, so they are changed
        // under its mutex. Resetting opens keeps the read above out of the count for the write.
        std::lock_guard g(flaky.mutex);
        flaky.not_ready = 3;
        flaky.opens = 0;
    }
    qam::Resource* w = qam::write_file(am, "flaky:///out.txt", "TXT", &text, 0);
    ASSERT_EQ(finish(w), Status::COMPLETED);
    EXPECT_EQ(flaky_file("/out.txt"), "written");
    {
        std::lock_guard g(flaky.mutex);
        // Three turns that found the stream not ready and one that wrote: 3 + 1 opens, with none
        // left open at the end.
        EXPECT_EQ(flaky.opens, 4);
        EXPECT_EQ(flaky.open_now, 0);
    }
    qam::dispose(w);
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, OutcomeOfEachWriteCase) {
    struct Case {
        const char* handler;
        u64 flags;
        Status expected;
        bool file_written;
    };
    const Case cases[] = {
        {"TXT", 0, Status::COMPLETED, true},
        {"TXT", 1 | 8, Status::COMPLETED, true},  // shared clone
        {"UNKNOWN", 0, Status::UNSUPPORTED, false},
        {"NULLCLONE", 0, Status::UNSUPPORTED, false},
        {"NOPE", 0, Status::MALFORMED, false},  // the writer failed without a stream failure: no file
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} flags {}", c.handler, c.flags));
        // Clears the records for each case, so the sizes and first elements checked below belong
        // to this case alone.
        reset_recorder();
        Text text;
        text.content = fmt::format("content {}", n);
        std::string path = host(fmt::format("out{}.txt", n++));
        qam::Resource* r = qam::write_file(am, path, c.handler, &text, c.flags);
        EXPECT_EQ(finish(r), c.expected);
        // A write has no object to hand out, so this is null even after success; the status is
        // what tells the outcomes apart.
        EXPECT_EQ(qam::resource_wait(r), nullptr);
        EXPECT_EQ(priv(r)->data, nullptr);
        EXPECT_EQ(priv(r)->free, nullptr);  // the clone is freed by the worker
        if (c.file_written) {
            EXPECT_EQ(qio_test::read_host_file(path), text.content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        {
            std::lock_guard g(recorder().mutex);
            // With an unknown name there is no writer whose clone function could be called. The
            // other names record one clone call, including the one whose clone comes back null.
            if (std::string_view(c.handler) != "UNKNOWN") {
                ASSERT_EQ(recorder().clone_flags.size(), 1u);
                EXPECT_EQ(recorder().clone_flags[0], c.flags);  // the clone sees bit 0
            }
            // With flags 1 | 8 = 9 the clone receives 9 and the writer 8. In the cases that end
            // before the writer runs, the list is empty and the loop checks nothing.
            for (u64 f : recorder().write_flags) EXPECT_EQ(f, c.flags & ~u64{1});  // the writer never does
        }
        qam::dispose(r);
        // Any reference taken by a shared clone has to be returned by now, because text goes out
        // of scope at the end of this pass.
        EXPECT_EQ(text.references.load(), 1);
    }
    ASSERT_TRUE(settled());
}

// A write that is refused or fails leaves a file already at the target as it was, and leaves no
// staging file beside it; a complete write replaces it, on the host and in memory.
TEST_F(Qam_Test, AFailedWriteKeepsTheFileItWouldHaveReplaced) {
    for (const char* handler : {"NOPE", "UNKNOWN", "NULLCLONE", "TXT"}) {
        SCOPED_TRACE(handler);
        const bool replaces = std::string_view(handler) == "TXT";
        const std::string path = host(fmt::format("kept_{}.txt", handler));
        {
            std::ofstream old(path, std::ios::binary);
            old << "the old content";
        }
        Text text;
        text.content = "new";
        qam::Resource* r = qam::write_file(am, path, handler, &text, 0);
        // Compares two truth values, so the check works both ways: TXT has to complete and the
        // other three handlers must not.
        EXPECT_EQ(finish(r) == Status::COMPLETED, replaces);
        qam::dispose(r);
        EXPECT_EQ(qio_test::read_host_file(path), replaces ? "new" : "the old content");
        // Counts the directory entries whose name begins with the whole target name, so a staging
        // file that extends this name would raise the count to two. Files from the other passes
        // carry another handler's name and are not counted.
        usize entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            entries += e.path().filename().string().starts_with(fmt::format("kept_{}.txt", handler));
        EXPECT_EQ(entries, 1u);
    }

    for (const char* handler : {"NOPE", "TXT"}) {
        SCOPED_TRACE(handler);
        Text old_text, text;
        old_text.content = "old";
        text.content = "new";
        // Both passes use the same memory path, so each begins by writing "old" again; the result
        // then does not depend on what the previous pass left there.
        qam::Resource* first = qam::write_file(am, "mem://kept.txt", "TXT", &old_text, 0);
        EXPECT_EQ(finish(first), Status::COMPLETED);
        qam::dispose(first);
        qam::Resource* r = qam::write_file(am, "mem://kept.txt", handler, &text, 0);
        const bool replaces = std::string_view(handler) == "TXT";
        EXPECT_EQ(finish(r) == Status::COMPLETED, replaces);
        qam::dispose(r);
        auto listed = qio::list_directory("mem://");
        ASSERT_TRUE(listed.ok);
        // The memory mount must list the target and nothing else; a leftover staging entry would
        // show up here as a second one.
        ASSERT_EQ(listed.value.size(), 1u);
        EXPECT_EQ(listed.value[0].name, "kept.txt");
        // The reader is named because neither "old" nor "new" carries a prefix by which a test
        // could recognise it.
        qam::Resource* back = qam::read_file(am, "mem://kept.txt", "TXT", 0);
        EXPECT_EQ(finish(back), Status::COMPLETED);
        EXPECT_EQ(static_cast<Text*>(qam::resource_wait(back))->content, replaces ? "new" : "old");
        qam::dispose(back);
    }
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, WriteWhoseBytesDoNotReachTheFileIsMalformed) {
    Text text;
    text.content = "0123456789";

    // The stream fails part-way and the writer does not notice: the stream flags remove the file.
    flaky.write_budget = 3;
    qam::Resource* r = qam::write_file(am, "flaky:///lost.txt", "LIAR", &text, 0);
    EXPECT_EQ(finish(r), Status::MALFORMED);
    EXPECT_EQ(flaky_file("/lost.txt"), std::nullopt);
    {
        std::lock_guard g(flaky.mutex);
        // The partial file has to be removed exactly once, and under its own path.
        EXPECT_EQ(flaky.removed, std::vector<std::string>{"/lost.txt"});
        // Lifts the limit again, so that the next write can fail for one reason only, the close.
        flaky.write_budget = ~u64{0};
        flaky.fail_close = true;
    }
    qam::dispose(r);

    // Everything was accepted, but the close reports data it could not store.
    qam::Resource* c = qam::write_file(am, "flaky:///closed.txt", "TXT", &text, 0);
    EXPECT_EQ(finish(c), Status::MALFORMED);
    EXPECT_EQ(flaky_file("/closed.txt"), std::nullopt);
    qam::dispose(c);
    ASSERT_TRUE(settled());
    flaky.fail_close = false;
}

TEST_F(Qam_Test, CachedHostWriteThatFailsAtWriteBackIsMalformedAndRemoved) {
    // The writer's bytes all go into the page cache; the disk refuses them only when the cache
    // writes its pages back at close (here: a file-size limit below the content's size).
    Text text;
    // Three MiB against the limit of one MiB set below: part of the content could be stored, but
    // never all of it.
    text.content.assign(3 * 1024 * 1024, 'x');
    std::string path = host("too_big.bin");

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, old {};
    // Crossing the file-size limit raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write call returns an error instead, and that error is what the test
    // needs.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit limit = saved;
    // Lowers only the soft limit. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    qam::Resource* r = qam::write_file(am, path, "TXT", &text, 0);
    // The status is kept and checked later. The limit applies to the whole process, so a failed
    // assertion that returned at this point would leave it in force for the tests that follow.
    Status status = finish(r);

    // The limit is lifted before the signal's old action returns; in the opposite order a write in
    // between could end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(status, Status::MALFORMED);
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        std::lock_guard g(recorder().mutex);
        // One recorded writer call shows that the failure came after the writer had run, not from
        // a refusal before it.
        ASSERT_EQ(recorder().write_flags.size(), 1u);  // the writer ran and answered true
    }
    qam::dispose(r);
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, RequestWithdrawnBeforeAWorkerTookIt) {
    put_flaky("/w.txt", "TXT:never opened");
    qam::Resource* r = nullptr;
    {
        // With every worker held, the request below can do nothing but wait in the queue, so its
        // withdrawal is certain to come before its service.
        Busy_Workers busy(tasks);
        r = qam::read_file(am, "flaky:///w.txt", "", 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(am->request_count.load(), 1u);
        qam::dispose(r);
        // The count falls inside the dispose call itself: no worker is free to lower it later.
        EXPECT_EQ(am->request_count.load(), 0u);
        {
            std::lock_guard g(am->mutex.mutex);
            EXPECT_TRUE(am->queue.empty());
        }
    }
    // Comes after the block that holds the workers, since settling may need them to run jobs.
    ASSERT_TRUE(settled());
    std::lock_guard g(flaky.mutex);
    // No worker ever opened the stream, so the withdrawn request was really dropped and not merely
    // served without a listener.
    EXPECT_EQ(flaky.opens, 0);
    EXPECT_EQ(recorder().get_reads(), 0);
}

TEST_F(Qam_Test, RequestDisposedWhileAWorkerServesIt) {
    qts_test::Gate gate;
    // Gives the GATED reader the gate it stops at, which lets the test decide how long the read
    // lasts.
    read_gate() = &gate;
    std::string path = write_host("g.txt", "TXT:held");
    qam::Resource* r = qam::read_file(am, path, "GATED", 0);
    // Waits until the reader is inside its call. Disposing earlier might withdraw the request from
    // the queue, which is a different case.
    ASSERT_TRUE(gate.wait_started(1));
    qam::dispose(r);
    // Disposal passes run meanwhile and cannot free a request that a worker holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard g(am->dispose_mutex.mutex);
        EXPECT_EQ(am->disposed.size(), 1u);
    }
    // After a dispose the request may normally be gone. It can still be looked at here because the
    // worker keeps it pinned until the gate opens.
    EXPECT_TRUE(priv(r)->future->pinned.load());
    gate.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(recorder().get_reads(), 1);
    // The object was finished after its request had been disposed, and it still has to be freed,
    // once.
    EXPECT_EQ(recorder().get_frees(), 1);
}

TEST_F(Qam_Test, ReleasingAReplacedAssetKeepsTheNewerEntry) {
    // Two reads of the same content run at the same time: both miss the map, both read, and the
    // later insertion replaces the earlier one.
    qts_test::Gate gate;
    read_gate() = &gate;
    std::string a = write_host("a.txt", "TXT:twin");
    std::string b = write_host("b.txt", "TXT:twin");
    qam::Resource* ra = qam::read_file(am, a, "GATED", 0);
    qam::Resource* rb = qam::read_file(am, b, "GATED", 0);
    // Both readers are inside before either may finish, so neither can find the other's asset in
    // the map. That makes the double read certain rather than a matter of timing.
    ASSERT_TRUE(gate.wait_started(2));
    gate.release();
    ASSERT_EQ(finish(ra), Status::COMPLETED);
    ASSERT_EQ(finish(rb), Status::COMPLETED);
    ASSERT_NE(asset_of(ra), asset_of(rb));

    qam::Asset* live = nullptr;
    {
        std::lock_guard g(am->asset_mutex.mutex);
        ASSERT_EQ(am->assets.size(), 1u);
        // Which read inserts last is up to the scheduler, so the survivor is taken from the map
        // and the two requests are given their roles from it.
        live = am->assets.begin()->second;
    }
    qam::Resource* replaced = asset_of(ra) == live ? rb : ra;
    qam::Resource* holder = replaced == ra ? rb : ra;
    qam::dispose(replaced);
    ASSERT_TRUE(eventually([&] { return recorder().get_frees() == 1; }));
    {
        std::lock_guard g(am->asset_mutex.mutex);
        ASSERT_EQ(am->assets.size(), 1u);
        // The replaced asset has the same key as the live one. Removing the map entry by key alone
        // would drop the live asset here; the entry may go only when it refers to the asset being
        // released.
        EXPECT_EQ(am->assets.begin()->second, live);
    }
    // A later read of the same content still shares the live asset.
    qam::Resource* rc = qam::read_file(am, a, "GATED", 0);
    ASSERT_EQ(finish(rc), Status::COMPLETED);
    EXPECT_EQ(asset_of(rc), live);
    // Still the two reads from the start: the third request took the live asset without running
    // the reader.
    EXPECT_EQ(recorder().get_reads(), 2);
    qam::dispose(holder);
    qam::dispose(rc);
    ASSERT_TRUE(settled());
    EXPECT_EQ(recorder().get_frees(), 2);
    EXPECT_TRUE(am->assets.empty());
}

TEST_F(Qam_Test, FiniRunsTheDisposalJobsBeforeReleasingTheContext) {
    std::vector<qam::Resource*> done;
    for (int i = 0; i < 3; i++) {
        // Three different contents give three keys, so no asset is shared and three frees are due.
        qam::Resource* r = qam::read_file(am, write_host(fmt::format("f{}.txt", i), fmt::format("TXT:{}", i)), "", 0);
        ASSERT_EQ(finish(r), Status::COMPLETED);
        done.push_back(r);
    }
    {
        // Every worker is busy, so the disposal jobs wait in the task queue when fini starts.
        Busy_Workers busy(tasks);
        for (qam::Resource* r : done) qam::dispose(r);
        testing::internal::CaptureStdout();
        qam::fini(am);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing leaked
        finalized = true;
        // The workers are still held at this point, so fini has to get the disposal jobs done
        // without them before it returns.
        EXPECT_EQ(recorder().get_frees(), 3);
        delete am;  // a job left behind would now use freed memory
        am = nullptr;
    }
    // Stopping the task system gives any job left behind its chance to touch the deleted context.
    // It is started again so that the test ends with a running one.
    qts::fini(tasks);
    ASSERT_TRUE(qts::init(tasks, 4));
}

TEST_F(Qam_Test, FiniReportsAssetsStillHeld) {
    std::string a = write_host("kept_a.txt", "TXT:kept a");
    std::string b = write_host("kept_b.txt", "TXT:kept b");
    // Flags of 16 for the first file and 0 for the second show that the reported key includes the
    // flags.
    qam::Resource* ra = qam::read_file(am, a, "", 16);
    qam::Resource* rb = qam::read_file(am, b, "", 0);
    ASSERT_EQ(finish(ra), Status::COMPLETED);
    ASSERT_EQ(finish(rb), Status::COMPLETED);
    // Neither request is disposed, so both assets still have one reference when the context shuts
    // down.
    qam::Asset* assets[] = {asset_of(ra), asset_of(rb)};

    testing::internal::CaptureStdout();
    qam::fini(am);
    finalized = true;
    std::string out = testing::internal::GetCapturedStdout();
    // The heading is checked at the start of the output, while the asset lines are searched for
    // anywhere, so their order is left open.
    EXPECT_TRUE(out.starts_with("Leaked 2 assets\n")) << out;
    EXPECT_NE(out.find(fmt::format("  {} (has 1 references) {}\n", key_hex("TXT:kept a", 16), a)), std::string::npos)
        << out;
    EXPECT_NE(out.find(fmt::format("  {} (has 1 references) {}\n", key_hex("TXT:kept b", 0), b)), std::string::npos)
        << out;
    // One heading and one line per asset: 1 + 2 line ends, and nothing else printed.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);

    // Shutdown leaves them allocated; the test gives them back.
    for (qam::Asset* asset : assets) {
        // The object is freed through the asset's own function before the asset goes, since both
        // the function and the pointer to the object are stored in it.
        asset->free(am, asset->data);
        delete asset;
    }
    // Deleted directly, because the context that would process a disposal is already shut down.
    delete priv(ra);
    delete priv(rb);
}

TEST_F(Qam_Test, FuturePoolsGrowAndShrinkWithTheRequests) {
    std::vector<qam::Future*> futures;
    // The caller holds the mutex around future_allocate, whereas future_free is called below
    // without holding it.
    am->mutex.lock();
    // One more than a pool can hold, so the last allocation has to open a second pool and take its
    // first slot.
    for (int i = 0; i < qam::FUTURE_POOL_SIZE + 1; i++) futures.push_back(qam::future_allocate(am));
    am->mutex.unlock();
    ASSERT_EQ(am->future_pools.size(), 2u);
    EXPECT_EQ(futures[0], &am->future_pools[0]->futures[0]);
    EXPECT_EQ(futures.back(), &am->future_pools[1]->futures[0]);
    EXPECT_EQ(futures[0]->status.load(), Status::PENDING);

    // Leaves one gap in the full first pool. The next allocation has to return that very slot,
    // although the second pool has free ones too.
    qam::future_free(futures[5]);
    am->mutex.lock();
    qam::Future* again = qam::future_allocate(am);
    am->mutex.unlock();
    EXPECT_EQ(again, futures[5]);

    // This was the only future in use in the second pool, so the whole pool is given back with it.
    qam::future_free(futures.back());
    EXPECT_EQ(am->future_pools.size(), 1u);
    // Taken off the list so that the loop below does not free it a second time. Slot 5 was handed
    // out again and is in the list once, so it is freed once there.
    futures.pop_back();
    for (qam::Future* f : futures) qam::future_free(f);
    EXPECT_TRUE(am->future_pools.empty());
}

TEST_F(Qam_Test, RegistrationRefusesDuplicateNames) {
    bool logged = false;
    for (const auto& line : qio_test::captured_logs()) logged |= line.text.starts_with("Initialized QAM in ");
    EXPECT_TRUE(logged);

    usize readers = am->readers.size();
    EXPECT_FALSE(qam::register_reader_unlocked(am, {"TXT", never_test, blob_read, free_text}));
    EXPECT_TRUE(qam::register_reader_unlocked(am, {"txt", never_test, blob_read, free_text}));  // case matters
    EXPECT_EQ(am->readers.size(), readers + 1);
    // Readers and writers are kept apart: TXT is registered as both, and a name is a duplicate
    // only among its own kind.
    EXPECT_FALSE(qam::register_writer_unlocked(am, {"TXT", txt_write, txt_clone, txt_clone_free}));

    // A duplicate at start-up shuts the context down again and logs nothing.
    qio_test::captured_logs().clear();
    qam::Context other;
    // The first row is acceptable and the second repeats its name, so the failure comes when a
    // reader is already registered; the empty reader list afterwards shows that it was removed
    // again.
    std::vector<qam::Reader> rows = {{"PNG", never_test, blob_read, free_text}, {"PNG", never_test, blob_read, free_text}};
    EXPECT_FALSE(qam::start_up(&other, &tasks, ctx, rows, {}));
    EXPECT_TRUE(other.readers.empty());
    EXPECT_TRUE(qio_test::captured_logs().empty());
}

TEST_F(Qam_Test, ConcurrentReadsShareAndReleaseEverything) {
    std::vector<std::string> paths;
    // Four files but two contents: c0 and c2 hold TXT:0, c1 and c3 hold TXT:1. With flags of 0 or
    // 2 this makes four keys at most for 240 requests, so sharing happens often.
    for (int i = 0; i < 4; i++) paths.push_back(write_host(fmt::format("c{}.txt", i), fmt::format("TXT:{}", i % 2)));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; t++) {
        // The thread number is captured by value because the loop changes it. As the seed it fixes
        // each thread's sequence of choices, though not how the threads interleave.
        threads.emplace_back([&, t] {
            std::mt19937 rng(t);
            for (int i = 0; i < 40; i++) {
                int pick = static_cast<int>(rng() % paths.size());
                u64 flags = rng() % 2 ? 2 : 0;
                qam::Resource* r = qam::read_file(am, paths[pick], "", flags);
                // About one request in four is given up at once, without waiting for it.
                if (rng() % 4 == 0) {
                    qam::dispose(r);  // withdrawn or disposed while served
                    continue;
                }
                auto* text = static_cast<Text*>(qam::resource_wait(r));
                // Wrong results are counted here and checked after the join. The expected text
                // follows from the file's index, so an object shared under the wrong key would be
                // noticed.
                if (!text || text->content != fmt::format("TXT:{}", pick % 2)) wrong++;
                qam::dispose(r);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(settled());
    // The number of reads varies from run to run, since overlapping reads of one key may both run
    // the reader; only the balance is fixed.
    EXPECT_EQ(recorder().get_reads(), recorder().get_frees());
    EXPECT_TRUE(am->assets.empty());
}

// ---- Procedures built on requests ------------------------------------------------------------------

struct Texture_Calls {
    // Holds copies, because the image passed to create is a reference that need not outlast the
    // call.
    std::vector<qam::Renderer_Image> images;
    // Stands in for the graphics backend. It is static, so it finds its object through the backend
    // pointer, and it returns that same pointer as the texture with success set.
    static qam::Texture_Result create(void* backend, const qam::Renderer_Image& image, i64, i64, std::string_view) {
        static_cast<Texture_Calls*>(backend)->images.push_back(image);
        return {backend, true};
    }
};

TEST_F(Qam_Test, TextureFromMemoryDecodesAGpuReadyImage) {
    Texture_Calls calls;
    qam::Texture_Renderer renderer{am, &calls, Texture_Calls::create};
    std::string bytes = tim_bytes(2, 1, qam::Image_Format::RGB_UNORM8, "\x01\x02\x03\x04\x05\x06");
    qam::Texture_Result t = qam::create_texture_from_memory(&renderer, as_bytes(bytes), 0, 0);
    ASSERT_TRUE(t.ok);
    ASSERT_EQ(calls.images.size(), 1u);
    const qam::Renderer_Image& image = calls.images[0];
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.channels, qam::Channel_Kind::RGBA);
    // The two RGB pixels of three bytes become four bytes each, with an alpha of 255 added after
    // every third byte.
    EXPECT_EQ(image.data, (std::vector<u8>{1, 2, 3, 255, 4, 5, 6, 255}));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(static_cast<qio::Mem_FS*>(ctx->mem_mount->instance)->files.empty());  // the link is gone
}

// 16-bit layers (a 16-bit PNG reads at full precision) reach the interface as 8-bit pictures: the high
// byte of each sample, as the interface showed such files before they were read at 16 bits.
TEST_F(Qam_Test, TextureFromMemoryNarrowsSixteenBitLayersToTheirHighBytes) {
    struct Case {
        qam::Image_Format format;
        std::string samples;  // little-endian 16-bit samples of a 2 x 1 layer
        qam::Channel_Kind channels;
        std::vector<u8> expected;
    };
    const Case cases[] = {
        {qam::Image_Format::R_UNORM16, std::string("\x01\x10\xff\x20", 4), qam::Channel_Kind::R, {0x10, 0x20}},
        {qam::Image_Format::RG_UNORM16, std::string("\x01\x10\x02\x11\x03\x12\x04\x13", 8), qam::Channel_Kind::RG,
         {0x10, 0x11, 0x12, 0x13}},
        // Three channels gain an opaque alpha of 65535 on the way to the GPU.
        {qam::Image_Format::RGB_UNORM16, std::string("\x01\x10\x02\x11\x03\x12\x04\x13\x05\x14\x06\x15", 12),
         qam::Channel_Kind::RGBA, {0x10, 0x11, 0x12, 0xFF, 0x13, 0x14, 0x15, 0xFF}},
        {qam::Image_Format::RGBA_UNORM16, std::string("\x01\x10\x02\x11\x03\x12\x04\x13\x05\x14\x06\x15\x07\x16\x08\x17", 16),
         qam::Channel_Kind::RGBA, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // A new recorder for each case, so one image is expected and the first one is this case's.
        Texture_Calls calls;
        qam::Texture_Renderer renderer{am, &calls, Texture_Calls::create};
        std::string bytes = tim_bytes(2, 1, c.format, c.samples);
        ASSERT_TRUE(qam::create_texture_from_memory(&renderer, as_bytes(bytes), 0, 0).ok);
        ASSERT_EQ(calls.images.size(), 1u);
        EXPECT_EQ(calls.images[0].width, 2);
        EXPECT_EQ(calls.images[0].channels, c.channels);
        // The low byte is cut off, not rounded: the bytes ff 20 are the sample 0x20FF, which gives
        // 0x20, although the nearest 8-bit value would be 0x21. The added alpha of 0xFFFF becomes
        // 0xFF.
        EXPECT_EQ(calls.images[0].data, c.expected);
    }
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, TextureFromMemoryRefusesWhatIsNoUsableImage) {
    Texture_Calls calls;
    qam::Texture_Renderer renderer{am, &calls, Texture_Calls::create};
    // The last entry is content that a registered reader does accept, but what it makes is a Text
    // and not an image, so completing the read is not enough.
    for (std::string bytes : {std::string("no format reads this"), std::string("NOL!"), std::string("TXT:text")}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(qam::create_texture_from_memory(&renderer, as_bytes(bytes), 0, 0).ok);
    }
    // The backend must not be called at all for refused content.
    EXPECT_TRUE(calls.images.empty());
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, CaptureWritesTheDownloadedPixelsInTheMatchingLayout) {
    struct Case {
        const char* texture_format;
        qam::Image_Format layer_format;
        const char* writer;
    };
    const Case cases[] = {
        {"RGBA_UNORM8", qam::Image_Format::RGBA_UNORM8, "IMG"},
        {"RG_U16", qam::Image_Format::RG_U16, "IMG"},
        {"R_F32", qam::Image_Format::R_F32, "IMG"},
        {"D32F", qam::Image_Format::R_F32, "IMG"},
        {"D24_S8", qam::Image_Format::R_U32, "IMG"},
        {"RGBA_F16", qam::Image_Format::RGBA_F16, "RAW"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture_format);
        reset_recorder();
        qam::Capture_Slot slots[2];
        // Any non-null value marks the slot as in use. This one points nowhere, so the capture has
        // to step over the slot without following it.
        slots[0].request = reinterpret_cast<qam::Resource*>(1);  // taken
        slots[1].writer = c.writer;
        slots[1].path = host(fmt::format("capture{}.bin", n++));
        qam::Capture_Target target;
        target.qam_ctx = am;
        target.texture_format = c.texture_format;
        target.size = {3, 2};
        target.slots = slots;
        // Plays the part of a download already started; the callback has to count it down again.
        target.pending_downloads.store(1);

        // Six pixels of the layer's format, for instance 6 * 4 = 24 bytes for RGBA_UNORM8. The
        // buffer is on the heap so that it can be released before the write has finished.
        auto* pixels = new std::vector<u8>(6 * qam::bytes_per_pixel(c.layer_format));
        // Gives 1, 8, 15 and so on, so neighbouring bytes differ and a shifted or swapped copy
        // would not match.
        for (usize i = 0; i < pixels->size(); i++) (*pixels)[i] = static_cast<u8>(i * 7 + 1);
        std::string expected(pixels->begin(), pixels->end());
        qam::capture_write_image(&target, *pixels);
        delete pixels;  // the transfer buffer is released as soon as the callback returns

        EXPECT_EQ(target.pending_downloads.load(), 0);
        ASSERT_NE(slots[1].request, nullptr);
        EXPECT_EQ(slots[1].request_path, slots[1].path);
        EXPECT_EQ(finish(slots[1].request), Status::COMPLETED);
        EXPECT_EQ(qio_test::read_host_file(slots[1].path), expected);
        {
            std::lock_guard g(recorder().mutex);
            ASSERT_EQ(recorder().layer_owned.size(), 1u);
            EXPECT_TRUE(recorder().layer_owned[0]);  // the clone copied the pixels
            EXPECT_EQ(recorder().layer_format[0], c.layer_format);
            if (std::string_view(c.writer) == "RAW") {
                u64 raw = qam::raw_options_to_flags({3, 2, c.layer_format, 0});
                // The width of 3 makes the lowest bit of the options word 1. The writer receives
                // every word with that bit cleared, so the expected value is cleared in the same
                // way.
                EXPECT_EQ(recorder().write_flags[0], raw & ~u64{1});
            } else {
                EXPECT_EQ(recorder().write_flags[0], 0u);
            }
        }
        qam::dispose(slots[1].request);
        // The slot keeps the image apart from the request, so disposing the request does not
        // release it.
        qam::image_free(slots[1].image);
    }
    ASSERT_TRUE(settled());
}

TEST_F(Qam_Test, CaptureWithoutAnImageLayoutWritesNothing) {
    qam::Capture_Slot slots[1];
    slots[0].writer = "IMG";
    slots[0].path = host("never.bin");
    qam::Capture_Target target;
    target.qam_ctx = am;
    target.size = {2, 2};
    target.slots = slots;
    // A 2 x 2 layer of four bytes per pixel needs exactly these 16 bytes; the call below passes
    // one fewer.
    std::vector<u8> pixels(16);
    for (const char* format : {"BGRA8", "RGBA_UNORM8"}) {
        SCOPED_TRACE(format);
        target.texture_format = format;
        target.pending_downloads.store(1);
        // An unknown format, or pixels that do not fill the layer (15 of 16 bytes).
        qam::capture_write_image(&target, std::span<const u8>(pixels).first(15));
        // The download is counted as finished even when nothing could be written; otherwise the
        // count would never return to zero.
        EXPECT_EQ(target.pending_downloads.load(), 0);
        EXPECT_EQ(slots[0].request, nullptr);
        EXPECT_EQ(slots[0].image, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(slots[0].path));
}

TEST_F(Qam_Test, ImageWritesBorrowOnlyWhenAskedAndNeverForRaw) {
    struct Case {
        const char* writer;
        u64 flags;
        bool owned;
    };
    const Case cases[] = {
        {"IMG", 0, true},
        {"IMG", 1, false},
        // A RAW word whose width is odd has bit 0 set: it is the width, not a request to share.
        {"RAW", qam::raw_options_to_flags({3, 1, qam::Image_Format::R_U8, 0}), true},
    };
    std::vector<u8> pixels = {7, 8, 9};
    qam::Image* image = qam::image_new("");
    // The layer refers to the vector's bytes instead of copying them, so pixels has to stay alive
    // and unchanged until the image is freed at the end.
    ASSERT_NE(qam::image_add_layer(image, "main", qam::Image_Format::R_U8, {3, 1}, pixels, qam::Layer_Data_Mode::BORROW),
              nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        reset_recorder();
        std::string path = host(fmt::format("img{}.bin", n++));
        qam::Resource* r = qam::write_file(am, path, c.writer, image, c.flags);
        ASSERT_EQ(finish(r), Status::COMPLETED);
        // The file is the same whether the clone borrowed or copied; only the recorded ownership
        // tells the two apart.
        EXPECT_EQ(qio_test::read_host_file(path), "\x07\x08\x09");
        std::lock_guard g(recorder().mutex);
        ASSERT_EQ(recorder().layer_owned.size(), 1u);
        EXPECT_EQ(recorder().layer_owned[0], c.owned);
        qam::dispose(r);
    }
    ASSERT_TRUE(settled());
    // Freed last, after the requests have settled, because a clone made with flag 1 does not own
    // its pixels and relies on this image's data.
    qam::image_free(image);
}

}  // namespace
}  // namespace qam_test
