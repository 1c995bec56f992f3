/*
 * Exercises the lazy file reader, which hands out values from a file while loading only as many
 * bytes as the reads so far have needed. A fake driver keeps the file in memory and counts calls
 * and bytes, so the tests can compare what the reader has loaded with what the driver was asked
 * for. The fixture mounts that driver next to the real host file system and gives each test a
 * temporary folder. A test first sets the content with serve or host_file, then opens a reader,
 * reads values in order and destroys the reader. Teardown relies on that last step, because it
 * expects no stream on the fake mount to be open.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "qio/qio.h"
#include "qse/qse.h"
#include "qse/transform/transform.h"
#include "support/allocation_peak.h"
#include "support/odd_files.h"
#include "test_helpers.h"

using qse::Value_Kind;

namespace {

// A driver serving one in-memory file at any path, which can claim a size larger than the bytes it
// really has, fail its size query, and counts what it was asked to read.
struct Fake_File_System {
    std::vector<u8> bytes;
    // What stat answers. It is separate from bytes.size() so that a test can promise more than
    // read_at delivers.
    u64 reported_size = 0;
    bool stat_fails = false;
    // Counts bytes really copied, after clamping to the content, while reads also counts calls
    // that return 0.
    u64 bytes_served = 0;
    int reads = 0;
};

// The instance is the pointer that init passed through from the mount request, so it is the
// fixture's own fake. The mount only borrows it.
Fake_File_System* fake_of(qio::Mount* m) { return static_cast<Fake_File_System*>(m->instance); }

const qio::Mount_Operations fake_operations = [] {
    qio::Mount_Operations o;
    o.name = "fake";
    o.init = [](qio::Context*, const qio::Mount_Request& request) -> qio::Result<void*> {
        return {request.pointer, true};
    };
    // The fake itself doubles as the file handle. It is just a non-null token that is never used
    // as a qio::File: the other callbacks ignore their file argument and find the fake through the
    // mount. Any path but /doc fails here, which gives the missing file case.
    o.open = [](qio::Mount* m, std::string_view path, u8) -> qio::Result<qio::File*> {
        if (path != "/doc") return {};
        return {reinterpret_cast<qio::File*>(fake_of(m)), true};
    };
    o.close = [](qio::Mount*, qio::File*) { return true; };
    // Returns a short count at the end of the content instead of failing. With 12 bytes held, a
    // request for 1024 at offset 0 copies and returns 12, and a request at offset 12 returns 0.
    o.read_at = [](qio::Mount* m, qio::File*, void* dst, u64 size, u64 offset) -> u64 {
        Fake_File_System* fs = fake_of(m);
        fs->reads += 1;
        if (offset >= fs->bytes.size()) return 0;
        u64 n = std::min<u64>(size, fs->bytes.size() - offset);
        std::memcpy(dst, fs->bytes.data() + offset, n);
        fs->bytes_served += n;
        return n;
    };
    o.stat = [](qio::Mount* m, qio::File*) -> qio::Result<u64> {
        Fake_File_System* fs = fake_of(m);
        if (fs->stat_fails) return {};
        return {fs->reported_size, true};
    };
    return o;
}();

struct File_System : ::testing::Test {
    qio::Context ctx;
    Fake_File_System fake;
    qio::Mount* fake_mount = nullptr;
    std::string folder;

    void SetUp() override {
        auto [sys, sys_ok] = qio::mount(&ctx, "sys", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE,
                                        &qio::sys_operations, qio::Mount_Request{});
        ASSERT_TRUE(sys_ok);
        ctx.sys_mount = sys;
        auto [m, ok] = qio::mount(&ctx, "fake", qio::Mount_Flag::READ, &fake_operations,
                                  qio::Mount_Request::from_pointer(qio::File_Flag::READ, &fake));
        ASSERT_TRUE(ok);
        fake_mount = m;
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char templ[] = "/tmp/qse_lazy_XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        folder = templ;
    }

    void TearDown() override {
        // Read the counter before fini, while the mount still exists.
        EXPECT_EQ(fake_mount->statistics.opened_files.load(), 0u);  // every stream was closed
        qio::fini(&ctx);
        // rmdir removes only an empty folder, so the document goes first. A test that creates
        // files under other names must delete them itself.
        std::remove((folder + "/doc").c_str());
        rmdir(folder.c_str());
    }

    void serve(std::vector<u8> bytes) {
        // Take the size before the move, since the vector can't be relied on to keep its length
        // afterwards.
        fake.reported_size = bytes.size();
        fake.bytes = std::move(bytes);
    }

    // Always writes the same name and truncates it, so a second call in one test replaces the
    // first document. An empty vector leaves a zero-length file.
    std::string host_file(const std::vector<u8>& bytes) {
        std::string path = folder + "/doc";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }

    // When ok is true the caller owns the reader and must pass it to destroy_lazy_file_reader,
    // which closes the stream.
    qse::Lazy_File_Reader open(std::string_view path, i64 chunk) {
        return qse::make_lazy_file_reader(&ctx, path, chunk, core::heap_allocator());
    }
};

// Valid only for a reader that opened successfully: after a failed open udata is null.
i64 loaded(const qse::Reader& r) { return static_cast<qse::Lazy_File_State*>(r.udata)->loaded; }

// {"first": 1, "blob": <n bytes>, "last": "first"}
std::vector<u8> document_with_blob(usize n) {
    qse::Writer w = qse::make_writer();
    std::vector<u8> blob(n, 0xAB);
    qse::write_tag(&w, qse::Value_Tag::Object);
    qse::write_value(&w, qse::Value::of_string("first"));
    qse::write_value(&w, qse::Value::of_int(1));
    qse::write_value(&w, qse::Value::of_string("blob"));
    qse::write_value(&w, qse::Value::of_bytes(blob.data(), blob.size()));
    qse::write_value(&w, qse::Value::of_string("last"));
    // The same text as the first key, so the writer stores a reference to it. Reading it back
    // needs bytes from the start of the file after the reader has moved past the whole blob.
    qse::write_value(&w, qse::Value::of_string("first"));
    qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    return doc;
}

TEST_F(File_System, LoadsOnlyAsFarAsReadingHasGot) {
    serve(document_with_blob(1'000'000));
    auto [r, ok] = open("fake:///doc", 4096);
    ASSERT_TRUE(ok);
    // The view spans the whole file from the start, although none of it has been loaded yet.
    EXPECT_EQ(r.data.size(), fake.bytes.size());
    EXPECT_EQ(loaded(r), 0);

    qse::Value top = qse::read_value(&r);
    ASSERT_TRUE(top.is(Value_Kind::Object));
    // The object's tag alone brings in a full chunk.
    EXPECT_EQ(loaded(r), 4096);
    EXPECT_EQ(fake.bytes_served, 4096u);
    qse::Key_Value kv = qse::read_key_value(&r, top.level);
    EXPECT_EQ(kv.key.as_string(), "first");
    EXPECT_EQ(loaded(r), 4096);  // still inside the first chunk

    // The blob needs the bytes up to its end in one read: loaded exactly that far, in one call.
    kv = qse::read_key_value(&r, top.level);
    ASSERT_TRUE(kv.value.is(Value_Kind::Bytes));
    EXPECT_EQ(kv.value.as_bytes().size(), 1'000'000u);
    EXPECT_EQ(kv.value.as_bytes()[999'999], 0xAB);
    EXPECT_EQ(loaded(r), r.offset);

    // The reference back to "first" needs nothing new; the last bytes come in one more chunk.
    kv = qse::read_key_value(&r, top.level);
    EXPECT_EQ(kv.key.as_string(), "last");
    EXPECT_EQ(kv.value.as_string(), "first");
    EXPECT_FALSE(qse::read_key_value(&r, top.level).ok);
    EXPECT_EQ(loaded(r), static_cast<i64>(r.data.size()));
    EXPECT_EQ(fake.bytes_served, fake.bytes.size());  // every byte read once, never twice
    EXPECT_EQ(fake_mount->statistics.rd_bytes.load(), fake.bytes.size());
    qse::destroy_lazy_file_reader(&r);
}

TEST_F(File_System, SmallFileLoadsWholeOnTheFirstRead) {
    // An Int of 9 bytes (tag and eight payload bytes) and a Bool of 2 make 11, so the 4096-byte
    // chunk is clamped to the file's size.
    auto doc = qse_test::hex("05 0700000000000000 01 01");
    ASSERT_EQ(doc.size(), 11u);
    serve(doc);
    auto [r, ok] = open("fake:///doc", 4096);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qse::read_value(&r).i[0], 7);
    EXPECT_EQ(loaded(r), 11);
    EXPECT_EQ(fake.reads, 1);
    EXPECT_TRUE(qse::read_value(&r).b[0]);
    // The third read starts at offset 11, the end, and gives Error without calling the driver
    // again.
    EXPECT_TRUE(qse::read_value(&r).is(Value_Kind::Error));
    EXPECT_EQ(fake.reads, 1);
    qse::destroy_lazy_file_reader(&r);
}

TEST_F(File_System, ReadsTheSameValuesAsAMemoryReader) {
    // A document of many small records: references to strings in earlier chunks, containers across
    // chunk boundaries.
    qse::Writer w = qse::make_writer();
    qse::write_tag(&w, qse::Value_Tag::Array);
    for (int k = 0; k < 2000; ++k) {
        qse::write_tag(&w, qse::Value_Tag::Object);
        qse::write_value(&w, qse::Value::of_string("id"));
        qse::write_value(&w, qse::Value::of_int(k));
        qse::write_value(&w, qse::Value::of_string("name"));
        // Only 37 different names occur, so from k = 37 on each name repeats an earlier one, often
        // from a chunk loaded long before.
        qse::write_value(&w, qse::Value::of_string("item " + std::to_string(k % 37)));
        qse::write_tag(&w, qse::Value_Tag::End);
    }
    qse::write_tag(&w, qse::Value_Tag::End);
    std::vector<u8> doc = qse_test::bytes_of(w);
    qse::destroy_writer(&w);
    serve(doc);

    auto [r, ok] = open("fake:///doc", 1024);
    ASSERT_TRUE(ok);
    bool complete = false;
    qse::transform::Node root = qse::transform::to_node(&r, core::heap_allocator(), qse::read_value(&r), &complete);
    EXPECT_TRUE(complete);
    qse::Writer again = qse::make_writer();
    qse::transform::write_node(&again, root);
    // Comparing bytes covers values, order and references at once: a single wrong one would change
    // the rewritten document.
    EXPECT_EQ(qse_test::bytes_of(again), doc);
    qse::destroy_writer(&again);
    qse::transform::free_node(&root, core::heap_allocator());
    EXPECT_EQ(fake.bytes_served, doc.size());
    qse::destroy_lazy_file_reader(&r);
}

TEST_F(File_System, HostFilesThroughTheCachedSysMount) {
    std::vector<u8> doc = document_with_blob(10'000);
    std::string path = host_file(doc);
    for (std::string p : {path, "sys://" + path}) {
        auto [r, ok] = open(p, 1024);
        ASSERT_TRUE(ok) << p;
        EXPECT_EQ(r.data.size(), doc.size());
        qse::Value top = qse::read_value(&r);
        EXPECT_EQ(loaded(r), 1024);
        qse::read_key_value(&r, top.level);
        qse::read_key_value(&r, top.level);
        qse::Key_Value kv = qse::read_key_value(&r, top.level);
        EXPECT_EQ(kv.value.as_string(), "first") << p;
        qse::destroy_lazy_file_reader(&r);
    }
    // Teardown checks the fake mount only, so streams left open on the host mount have to be
    // caught here.
    EXPECT_EQ(ctx.sys_mount->statistics.opened_files.load(), 0u);

    // A zero-length file gives a reader whose first value is Error.
    host_file({});
    auto [empty, ok] = open(path, 4096);
    ASSERT_TRUE(ok);
    EXPECT_EQ(empty.data.size(), 0u);
    EXPECT_TRUE(qse::read_value(&empty).is(Value_Kind::Error));
    qse::destroy_lazy_file_reader(&empty);
}

TEST_F(File_System, FileShorterThanItsReportedSizeReadsZerosPastItsEnd) {
    // Reported 4000 bytes; the driver has only the first 12: an Int and a Bool, then nothing.
    serve(qse_test::hex("05 0500000000000000 01 01 09"));
    // Must follow serve, which sets the reported size to the real 12 bytes.
    fake.reported_size = 4000;
    auto [r, ok] = open("fake:///doc", 1024);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qse::read_value(&r).i[0], 5);
    EXPECT_FALSE(r.udata && static_cast<qse::Lazy_File_State*>(r.udata)->stream->good);  // the short read failed it
    EXPECT_EQ(loaded(r), 1024);  // counted as loaded whether or not the bytes came
    EXPECT_TRUE(qse::read_value(&r).b[0]);
    // Tag 09 arrived but its payload did not: it reads as zeros, then every zero byte is Error.
    qse::Value f = qse::read_value(&r);
    EXPECT_TRUE(f.is(Value_Kind::Float));
    EXPECT_EQ(f.f[0], 0.0);
    int reads_before = fake.reads;
    EXPECT_TRUE(qse::read_value(&r).is(Value_Kind::Error));
    qse::Value beyond;
    // Fewer than 4000 bytes remain and each read consumes at least one, so the loop is sure to
    // reach the end.
    for (int k = 0; k < 4000; ++k) beyond = qse::read_value(&r);  // loads more chunks, reads nothing
    EXPECT_TRUE(beyond.is(Value_Kind::Error));
    EXPECT_TRUE(qse::reader_at_end(&r));
    EXPECT_EQ(fake.reads, reads_before);
    // Loading still advances by chunks up to the reported size: 1024, 2048, 3072, then the
    // remaining 928 bytes to 4000.
    EXPECT_EQ(loaded(r), 4000);
    qse::destroy_lazy_file_reader(&r);
}

TEST_F(File_System, OpeningFailsCleanly) {
    serve(qse_test::hex("05 0500000000000000"));
    struct Case {
        const char* name;
        const char* path;
        bool stat_fails;
    };
    const Case cases[] = {
        {"unknown mount", "nowhere:///doc", false},
        {"missing file", "fake:///other", false},
        {"missing host file", "/tmp/qse_lazy_does_not_exist/doc", false},
        {"size unknown", "fake:///doc", true},
    };
    for (const Case& c : cases) {
        // Set on every pass, so one case's failure can't leak into the next.
        fake.stat_fails = c.stat_fails;
        auto [r, ok] = open(c.path, 4096);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(r.udata, nullptr) << c.name;
        // This matters most for the unknown size: stat takes an open file, so the stream already
        // exists when the query fails and has to be closed again.
        EXPECT_EQ(fake_mount->statistics.opened_files.load(), 0u) << c.name;  // nothing left open
    }
}

}  // namespace

namespace {

// The reader of a file read unasked holds no more than its limit of a file of any size (a longer
// document reads as cut there, and says so), and refuses what is not a regular file without waiting.
TEST_F(File_System, TheRegularFileReaderHoldsItsLimitAtMostAndRefusesOtherKinds) {
    const std::vector<u8> doc = document_with_blob(3000);
    const std::string path = host_file(doc);
    // The first limit falls inside the 3000-byte blob, so the first pair reads normally and the
    // blob does not. The second is larger than any file, so the view is the whole document and
    // nothing is cut.
    for (u64 limit : {u64(1024), u64(UINT64_MAX)}) {
        SCOPED_TRACE(limit);
        qse::Lazy_File_Facts facts;
        qse::Lazy_File_Reader lazy =
            qse::make_lazy_regular_file_reader(&ctx, path, 256, core::heap_allocator(), limit, &facts);
        ASSERT_TRUE(lazy.ok);
        EXPECT_EQ(facts.file_size, doc.size());
        EXPECT_EQ(lazy.reader.data.size(), std::min<u64>(limit, doc.size()));
        qse::Reader* r = &lazy.reader;
        const qse::Value top = qse::read_value(r);
        ASSERT_TRUE(top.is(Value_Kind::Object));
        EXPECT_EQ(qse::read_key_value(r, top.level).key.as_string(), "first");
        const qse::Key_Value blob = qse::read_key_value(r, top.level);
        EXPECT_EQ(blob.value.is(Value_Kind::Bytes), limit > doc.size());
        EXPECT_EQ(qse::cut_at_limit(*r, facts), limit < doc.size());
        qse::destroy_lazy_file_reader(r);
    }

    // A sparse file of 10 GiB costs the limit.
    const std::string huge = folder + "/huge";
    ASSERT_TRUE(test_support::make_odd_file(test_support::Odd_Kind::Sparse_10_GiB, huge));
    {
        test_support::Allocation_Peak measure;
        qse::Lazy_File_Facts facts;
        qse::Lazy_File_Reader lazy =
            qse::make_lazy_regular_file_reader(&ctx, huge, 1024, core::heap_allocator(), 4096, &facts);
        ASSERT_TRUE(lazy.ok);
        EXPECT_EQ(facts.file_size, u64(10) << 30);
        EXPECT_EQ(lazy.reader.data.size(), 4096u);
        qse::destroy_lazy_file_reader(&lazy.reader);
        // The bound of 1 MiB leaves ample room above the 4096-byte limit, yet a buffer sized from
        // the file's 10 GiB would far exceed it.
        EXPECT_LT(measure.peak(), u64(1) << 20);
    }
    std::remove(huge.c_str());

    // A FIFO (never waited on), and the fake mount, whose files are of no known kind.
    const std::string fifo = folder + "/fifo";
    ASSERT_TRUE(test_support::make_odd_file(test_support::Odd_Kind::Fifo, fifo));
    // Nothing is served in this test, but the fake path is refused for its kind, not for being
    // empty.
    for (const std::string& refused : {fifo, std::string("fake:///doc")}) {
        SCOPED_TRACE(refused);
        // Keeps a reader that does block on the FIFO from hanging the test. stop() returning true
        // means that it had to step in.
        test_support::Fifo_Release release({fifo}, 20);
        qse::Lazy_File_Facts facts;
        qse::Lazy_File_Reader lazy =
            qse::make_lazy_regular_file_reader(&ctx, refused, 1024, core::heap_allocator(), 4096, &facts);
        EXPECT_FALSE(release.stop()) << "the reader waited on the FIFO";
        EXPECT_FALSE(lazy.ok);
        EXPECT_EQ(facts.refusal, qio::Refusal::Not_Regular);
        EXPECT_EQ(facts.reason, "not a regular file");
    }
    std::remove(fifo.c_str());
}

}  // namespace
