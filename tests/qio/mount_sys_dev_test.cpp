// The host mount "sys" and the device mount "dev", slot by slot.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;

using Qio_Sys_Mount = Qio_Test;

// Each row opens the same existing file. WRITE with CREATE empties it. CREATE without WRITE, or no
// flag at all, makes the open fail, and APPEND changes nothing.
TEST_F(Qio_Sys_Mount, OpenFlagsMapToHostModes) {
    const qio::Mount_Operations& sys = qio::sys_operations;
    qio::Mount* m = ctx->sys_mount;
    struct Case {
        const char* name;
        u8 flags;
        bool ok;
        bool emptied;
    };
    const Case cases[] = {
        {"read", File_Flag::READ, true, false},
        {"write", File_Flag::WRITE, true, false},
        {"read write", File_Flag::READ | File_Flag::WRITE, true, false},
        {"append is ignored", File_Flag::READ | File_Flag::APPEND, true, false},
        {"write create empties", File_Flag::WRITE | File_Flag::CREATE, true, true},
        {"read write create empties", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE, true, true},
        {"read create", File_Flag::READ | File_Flag::CREATE, false, false},
        {"create alone", File_Flag::CREATE, false, false},
        {"nothing", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for every row, because a row with CREATE leaves the file empty and the next
        // row would then start from the wrong content.
        write_host_file(host("f"), "content");
        auto [file, ok] = sys.open(m, host("f"), c.flags);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_TRUE(sys.close(m, file));
        }
        // Read back through the host, and for the refused rows too: an open that fails must leave
        // the content as it was.
        EXPECT_EQ(read_host_file(host("f")).empty(), c.emptied);
    }
    EXPECT_FALSE(sys.open(m, host("missing"), File_Flag::READ).ok);
    auto [created, ok] = sys.open(m, host("new"), File_Flag::WRITE | File_Flag::CREATE);
    ASSERT_TRUE(ok);
    sys.close(m, created);
    EXPECT_TRUE(std::filesystem::exists(host("new")));
}

TEST_F(Qio_Sys_Mount, PositionedTransfersAndSizes) {
    const qio::Mount_Operations& sys = qio::sys_operations;
    qio::Mount* m = ctx->sys_mount;
    auto [file, ok] = sys.open(m, host("f"), File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
    ASSERT_TRUE(ok);
    // Arguments are data, count, offset. Five bytes at offset 3 of an empty file leave a gap of
    // three zero bytes, so the size below is 3 + 5 = 8.
    EXPECT_EQ(sys.write_at(m, file, "hello", 5, 3), 5u);
    EXPECT_EQ(sys.write_at(m, file, "x", 0, 0), 0u);
    EXPECT_EQ(sys.stat(m, file).value, 8u);
    char buf[16] = {};
    // Asking for 16 bytes of an 8-byte file gives a short count, not a failure.
    EXPECT_EQ(sys.read_at(m, file, buf, 16, 0), 8u);
    // The length is passed to both strings because the content starts with zero bytes; built from
    // the bare literal, the expected string would be empty.
    EXPECT_EQ(std::string(buf, 8), std::string("\0\0\0hello", 8));
    // Offset 8 is exactly the end and 100 lies far beyond it. Both give 0 bytes, so a caller can
    // read until 0 without knowing the size.
    EXPECT_EQ(sys.read_at(m, file, buf, 4, 8), 0u);
    EXPECT_EQ(sys.read_at(m, file, buf, 4, 100), 0u);
    EXPECT_EQ(sys.read_at(m, file, buf, 0, 0), 0u);
    EXPECT_TRUE(sys.truncate(m, file, 2));
    EXPECT_EQ(sys.stat(m, file).value, 2u);
    EXPECT_TRUE(sys.flush(m, file));
    EXPECT_TRUE(sys.ready(m, file));
    EXPECT_TRUE(sys.close(m, file));

    // Files of the proc file system report no size.
    auto [proc, proc_ok] = sys.open(m, "/proc/self/status", File_Flag::READ);
    ASSERT_TRUE(proc_ok);
    // A missing size is a failed result, not a size of 0, and the file still has to be readable:
    // the next line gets bytes from it.
    EXPECT_FALSE(sys.stat(m, proc).ok);
    EXPECT_GT(sys.read_at(m, proc, buf, 16, 0), 0u);
    sys.close(m, proc);
}

TEST_F(Qio_Sys_Mount, FoldersListingsQueriesAndNames) {
    const qio::Mount_Operations& sys = qio::sys_operations;
    qio::Mount* m = ctx->sys_mount;
    write_host_file(host("file"), "abc");
    ASSERT_TRUE(sys.mkdir(m, host("sub")));
    EXPECT_TRUE(sys.mkdir(m, host("sub")));    // exists as a folder
    EXPECT_FALSE(sys.mkdir(m, host("file")));  // exists as a file
    // The slot makes one level only, and the parent "no" does not exist. Creating whole chains is
    // the work of make_directory, tested further down.
    EXPECT_FALSE(sys.mkdir(m, host("no/such")));
    // The link and the fifo are here to be left out: the listing below must hold neither, although
    // the link points to a regular file.
    ASSERT_EQ(symlink(host("file").c_str(), host("link").c_str()), 0);
    ASSERT_EQ(mkfifo(host("fifo").c_str(), 0600), 0);

    auto [ents, ok] = sys.list(m, tmp);
    ASSERT_TRUE(ok);
    std::vector<std::pair<std::string, qio::Ent_Kind>> got;
    for (const qio::Ent& e : ents) got.emplace_back(e.name, e.kind);
    // The host returns folder entries in no fixed order, so they are sorted before the comparison.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, qio::Ent_Kind>>{{"file", qio::Ent_Kind::FILE},
                                                                         {"sub", qio::Ent_Kind::DIRECTORY}}));
    struct stat st {};
    ASSERT_EQ(stat(host("file").c_str(), &st), 0);
    for (const qio::Ent& e : ents) {
        if (e.name == "file") {
            // Times are nanoseconds since the epoch in one integer: 2 s and 5 ns would be
            // 2000000005. Comparing with the host's own stat shows that the fraction of a second
            // is kept.
            EXPECT_EQ(e.mtime, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
            EXPECT_EQ(e.atime, st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec);
        } else {
            // The only other entry is the folder "sub"; folders are listed without times.
            EXPECT_EQ(e.mtime, 0);
        }
    }
    EXPECT_FALSE(sys.list(m, host("missing")).ok);

    EXPECT_EQ(sys.query(m, host("sub")).value, qio::Ent_Kind::DIRECTORY);
    // A query follows the link and reports its target, while the listing above skipped the link
    // itself.
    EXPECT_EQ(sys.query(m, host("link")).value, qio::Ent_Kind::FILE);
    EXPECT_FALSE(sys.query(m, host("missing")).ok);
    // The expected side is made canonical as well, since the temporary folder's own path may
    // contain links.
    EXPECT_EQ(sys.abspath(m, host("link")).value, std::filesystem::canonical(host("file")).string());
    EXPECT_FALSE(sys.abspath(m, host("missing")).ok);

    // From here on the order matters: each second call repeats the first after its source is gone,
    // and must fail rather than count as done.
    EXPECT_TRUE(sys.rename(m, host("file"), host("moved")));
    EXPECT_FALSE(sys.rename(m, host("file"), host("again")));
    EXPECT_TRUE(sys.remove(m, host("moved")));
    EXPECT_FALSE(sys.remove(m, host("moved")));
    EXPECT_TRUE(sys.rmdir(m, host("sub")));
    EXPECT_FALSE(sys.rmdir(m, host("sub")));
}

TEST_F(Qio_Sys_Mount, MakeDirectoryCreatesEveryMissingFolder) {
    qio::make_directory(host("a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(host("a/b/c")));
    // The trailing slash must not produce an extra, empty folder name. Here only "d" is new.
    qio::make_directory(host("a/b/d/"));  // existing ancestors count as success
    EXPECT_TRUE(std::filesystem::is_directory(host("a/b/d")));
    // A file in the way stops the walk there.
    write_host_file(host("f"), "x");
    qio::make_directory(host("f/g/h"));
    EXPECT_FALSE(std::filesystem::exists(host("f/g")));
    // Listing through the path API.
    auto [ents, ok] = qio::list_directory(host("a/b"));
    // The two entries are "c" and "d", made by the two calls at the top.
    ASSERT_TRUE(ok);
    EXPECT_EQ(ents.size(), 2u);
    // Freeing also empties the caller's list, so no freed entry can be reached through it
    // afterwards.
    qio::ents_free(ents);
    EXPECT_TRUE(ents.empty());
    EXPECT_FALSE(qio::list_directory("nothing://a").ok);
}

// ---- dev -------------------------------------------------------------------------------------------

using Qio_Dev_Mount = Qio_Test;

TEST_F(Qio_Dev_Mount, NullGivesZerosAndNothingElseIsThere) {
    qio::Mount* dev = ctx->dev_mount;
    qio::Stream* s = open_on(dev, "null", File_Flag::READ);
    EXPECT_FALSE(s->flags & qio::Stream_Flag::CACHED);
    // Filled with 0xFF so that zeros found later must have been written by the read.
    std::vector<u8> buf(4096, 0xFF);
    // The device has no end: the offset plays no part and the full count is delivered.
    EXPECT_EQ(qio::stream_read_at(s, buf.data(), buf.size(), 123456), 4096u);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](u8 b) { return b == 0; }));
    EXPECT_EQ(dev->statistics.rd_bytes.load(), 4096u);
    // The stream was opened for reading, so a write transfers nothing and returns 0.
    EXPECT_EQ(qio::stream_write_at(s, buf.data(), 1, 0), 0u);
    EXPECT_FALSE(qio::stream_size(s).ok);
    EXPECT_TRUE(qio::stream_close(s));

    struct Case {
        const char* path;
        u8 flags;
    };
    // "null" refuses WRITE even together with READ, "random" refuses WRITE with CREATE, and
    // neither an unknown name nor the empty path can be opened.
    for (Case c : {Case{"null", File_Flag::WRITE}, Case{"null", File_Flag::READ | File_Flag::WRITE},
                   Case{"random", File_Flag::WRITE | File_Flag::CREATE}, Case{"zero", File_Flag::READ},
                   Case{"", File_Flag::READ}}) {
        EXPECT_FALSE(qio::stream_open_file_on(ctx, dev, c.path, c.flags).ok) << c.path;
    }
    EXPECT_EQ(qio::query_path(dev, "null").value, qio::Ent_Kind::FILE);
    EXPECT_TRUE(qio::query_path(dev, "random").ok);
    EXPECT_FALSE(qio::query_path(dev, "zero").ok);
    // Neither the root nor a device can be listed, although a query finds "null" and "random".
    EXPECT_FALSE(qio::list_directory("dev://").ok);
    EXPECT_FALSE(qio::list_directory("dev://null").ok);

    // The cleaned path comes back even when ok is false. "./null" cleans to "null" and still
    // fails: among these rows only the exact device name succeeds.
    const std::tuple<const char*, const char*, bool> names[] = {
        {"null", "null", true}, {"./null", "null", false}, {"a//b", "a/b", false}, {"", ".", false}};
    for (auto [in, out, ok] : names) {
        auto r = qio::absolute_path(dev, in);
        EXPECT_EQ(r.value, out) << in;
        EXPECT_EQ(r.ok, ok) << in;
    }
}

TEST_F(Qio_Dev_Mount, RandomDeliversTheHostDevicesBytes) {
    qio::Stream* s = open_on(ctx->dev_mount, "random", File_Flag::READ);
    std::vector<u8> a(64), b(64);
    // Taken as a baseline because the counter may already hold earlier reads of the host mount.
    u64 host_reads = ctx->sys_mount->statistics.rd_bytes.load();
    ASSERT_TRUE(qio::stream_read_full(s, a.data(), a.size()));
    ASSERT_TRUE(qio::stream_read_full(s, b.data(), b.size()));
    // Two draws of 64 random bytes are equal with a chance of 1 in 2^512, so equality would mean
    // that the same bytes were delivered twice.
    EXPECT_NE(a, b);
    // The device reads through the host mount, whose counter rises by 64 + 64 = 128. Reading ahead
    // into a buffer would make this number larger.
    EXPECT_EQ(ctx->sys_mount->statistics.rd_bytes.load() - host_reads, 128u);
    EXPECT_TRUE(qio::stream_close(s));
}

}  // namespace
