// Streams: opening rules, whole and exact transfers, seeking, copies, removal at close and temporary
// files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "qio/driver.h"
#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;
using qio::Stream_Flag;

using Qio_Stream = Qio_Test;

// The flags a stream ends up with may differ from those requested. WRITE alone on a host file
// becomes READ, WRITE and CACHED, while a /proc path and a file on the memory mount keep just what
// was asked. APPEND without WRITE, or neither READ nor WRITE, gives no stream.
TEST_F(Qio_Stream, OpeningChecksTheFlagsAndCachesHostFilesOutsideProc) {
    write_host_file(host("a"), "abc");
    struct Case {
        const char* name;
        std::string path;
        bool on_mem;
        u8 flags;
        bool ok;
        u8 expected_flags;
    };
    const Case cases[] = {
        {"append without write", host("a"), false, File_Flag::READ | File_Flag::APPEND, false, 0},
        {"neither read nor write", host("a"), false, File_Flag::CREATE, false, 0},
        {"host file gains read and cache", host("a"), false, File_Flag::WRITE,
         true, File_Flag::READ | File_Flag::WRITE | Stream_Flag::CACHED},
        {"backslashes become slashes", tmp + "\\a", false, File_Flag::READ, true,
         File_Flag::READ | Stream_Flag::CACHED},
        {"proc is never cached", "/proc/self/status", false, File_Flag::READ, true, File_Flag::READ},
        {"other mounts only when asked", "f", true, File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE, true,
         File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio::Mount* m = c.on_mem ? ctx->mem_mount : ctx->sys_mount;
        auto [s, ok] = qio::stream_open_file_on(ctx, m, c.path, c.flags);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(s->flags, c.expected_flags);
        EXPECT_EQ(s->path.find('\\'), std::string::npos);
        EXPECT_TRUE(s->good);
        EXPECT_EQ(s->position, 0);
        EXPECT_TRUE(qio::stream_close(s));
    }
    // The closes brought the count back to the random stream alone. Three of the six cases reach
    // the total, because two host opens are refused and the last one goes to the memory mount.
    EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), 1u);
    EXPECT_EQ(ctx->sys_mount->statistics.total_files.load(), 1u + 3u);  // the random stream and three opens
}

// Files in /proc report a size of 0, so a reader that relied on the size would return nothing; the
// read has to go on until no more bytes come.
TEST_F(Qio_Stream, ProcFilesAreReadInChunksUntilTheEnd) {
    auto [bytes, ok] = qio::read_entire_file("/proc/self/maps", core::heap_allocator());
    ASSERT_TRUE(ok);
    std::string text = as_string(bytes);
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_GT(text.size(), 4096u);  // more than one chunk
    EXPECT_EQ(text.back(), '\n');
    // Mappings can change between the two reads, so only the start of the first line is compared.
    std::string first_line = read_host_file("/proc/self/maps").substr(0, 20);
    EXPECT_EQ(text.substr(0, 20), first_line);
}

TEST_F(Qio_Stream, WholeFileTransfers) {
    // CREATE over a longer file leaves exactly the new bytes.
    write_host_file(host("f"), std::string(5000, 'z'));
    ASSERT_TRUE(qio::write_entire_file(host("f"), as_bytes("0123456789")));
    EXPECT_EQ(read_host_file(host("f")), "0123456789");

    // An empty file reads as an empty buffer.
    write_host_file(host("empty"), "");
    auto [empty, ok] = qio::read_entire_file(host("empty"), core::heap_allocator());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(empty.empty());

    // A path that does not resolve, or a file that cannot be opened, gives nothing.
    EXPECT_FALSE(qio::read_entire_file("nothing://x", core::heap_allocator()).ok);
    EXPECT_FALSE(qio::read_entire_file(host("missing"), core::heap_allocator()).ok);
    EXPECT_FALSE(qio::write_entire_file("nothing://x", as_bytes("a")));

    // write_all starts again at offset 0 whatever was written before.
    qio::Stream* s = open_on(ctx->mem_mount, "w", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);
    // Six bytes leave the position at 6. The next call writes XY at offset 0 without shortening
    // the file, so the position becomes 2 and cdef remains.
    ASSERT_TRUE(qio::stream_write_full(s, "abcdef", 6));
    ASSERT_TRUE(qio::stream_write_all(s, as_bytes("XY")));
    EXPECT_EQ(s->position, 2);
    auto [all, read_ok] = qio::stream_read_all(s, core::heap_allocator());
    ASSERT_TRUE(read_ok);
    EXPECT_EQ(as_string(all), "XYcdef");
    core::mem_free(all.data(), core::heap_allocator());
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Stream, AppendStartsAtTheEnd) {
    write_host_file(host("log"), "first\n");
    // The position starts at the file's size, 6 for "first" and its newline, so the 7 bytes
    // written next take offsets 6 to 12.
    qio::Stream* s = open_on(ctx->sys_mount, host("log"), File_Flag::WRITE | File_Flag::APPEND);
    EXPECT_EQ(s->position, 6);
    ASSERT_TRUE(qio::stream_write_full(s, "second\n", 7));
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_EQ(read_host_file(host("log")), "first\nsecond\n");
}

TEST_F(Qio_Stream, ExactTransfersAndSeeking) {
    write_host_file(host("f"), "0123456789");
    qio::Stream* s = open_on(ctx->sys_mount, host("f"), File_Flag::READ);
    char buf[4] = {};
    ASSERT_TRUE(qio::stream_read_full(s, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "0123");
    // A transfer of 0 bytes succeeds and does not move the position, which the first seek below
    // relies on: 4 + 2 gives 6.
    EXPECT_TRUE(qio::stream_read_full(s, buf, 0));

    struct Case {
        i64 offset;
        qio::Seek_From from;
        bool ok;
        i64 position;
    };
    // The cases run in order on one stream, each from the position the last one left. The file has
    // 10 bytes, so offset 10, the end itself, is allowed and 11 is not. A refused seek keeps the
    // position and does not mark the stream failed, or the cases after it would fail too.
    const Case cases[] = {
        {2, qio::Seek_From::Current, true, 6},  {-6, qio::Seek_From::Current, true, 0},
        {-1, qio::Seek_From::Current, false, 0}, {10, qio::Seek_From::Start, true, 10},
        {11, qio::Seek_From::Start, false, 10},  {7, qio::Seek_From::Start, true, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qio::stream_seek(s, c.offset, c.from), c.ok) << c.offset;
        EXPECT_EQ(s->position, c.position) << c.offset;
    }
    // Reading past the end fails, leaves the position and marks the stream failed for good.
    EXPECT_FALSE(qio::stream_read_full(s, buf, 4));
    // Three bytes are left at position 7, so a read of 4 fails, and the part that was there does
    // not advance the position.
    EXPECT_EQ(s->position, 7);
    EXPECT_FALSE(s->good);
    // One byte would still fit at position 7; it is the failed mark that refuses this read, the
    // seek and the size query.
    EXPECT_FALSE(qio::stream_read_full(s, buf, 1));
    EXPECT_FALSE(qio::stream_seek(s, 0, qio::Seek_From::Start));
    EXPECT_FALSE(qio::stream_size(s).ok);
    EXPECT_FALSE(qio::stream_write_all(s, as_bytes("x")));
    // A failed stream is still read whole, in chunks from the start.
    auto [all, ok] = qio::stream_read_all(s, core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(as_string(all), "0123456789");
    core::mem_free(all.data(), core::heap_allocator());
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Stream, CopyMovesWholeBlocksThenFallingPowersOfTwo) {
    constexpr u64 BLOCK = 262144;
    Fake_Disk source_disk;
    // The size is 3 * 262144 + 5 = 786437 bytes. The remainder 5 is copied as 4 + 1, so the disk
    // sees five reads.
    source_disk.bytes.resize(3 * BLOCK + 5);
    // 31 is odd, so 256 bytes in a row take 256 different values, and a lost or shifted byte shows
    // in the comparison.
    for (u64 i = 0; i < source_disk.bytes.size(); i++) source_disk.bytes[i] = static_cast<u8>(i * 31 + 7);
    qio::Mount* src_mount = mount_fake(&source_disk, "src");
    qio::Stream* src = open_on(src_mount, "s", File_Flag::READ);
    qio::Stream* dst = open_on(ctx->mem_mount, "d", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE);

    ASSERT_TRUE(qio::stream_copy(dst, src, 3 * BLOCK + 5));
    std::vector<u64> sizes;
    for (const Call& c : source_disk.calls) sizes.push_back(c.size);
    EXPECT_EQ(sizes, (std::vector<u64>{BLOCK, BLOCK, BLOCK, 4, 1}));
    EXPECT_EQ(src->position, static_cast<i64>(3 * BLOCK + 5));
    EXPECT_EQ(dst->position, static_cast<i64>(3 * BLOCK + 5));
    EXPECT_EQ(src_mount->statistics.rd_bytes.load(), 3 * BLOCK + 5);
    auto [copied, ok] = qio::stream_read_all(dst, core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source_disk.bytes.begin(), source_disk.bytes.end()));
    core::mem_free(copied.data(), core::heap_allocator());

    // Nothing to copy succeeds at once.
    EXPECT_TRUE(qio::stream_copy(dst, src, 0));

    // A source that ends early: the destination stops after the last complete block.
    ASSERT_TRUE(qio::stream_seek(src, 2 * BLOCK, qio::Seek_From::Start));
    // The source has BLOCK + 5 bytes left after its seek and the copy asks for 2 * BLOCK. The
    // first block is read and written; the second read finds 5 bytes and fails before any of them
    // is written, so just the source is marked failed.
    ASSERT_TRUE(qio::stream_seek(dst, 0, qio::Seek_From::Start));
    EXPECT_FALSE(qio::stream_copy(dst, src, 2 * BLOCK));
    EXPECT_EQ(dst->position, static_cast<i64>(BLOCK));
    EXPECT_FALSE(src->good);
    EXPECT_TRUE(dst->good);
    // A failed stream ends a copy at once.
    EXPECT_FALSE(qio::stream_copy(dst, src, 1));

    EXPECT_TRUE(qio::stream_close(src));
    EXPECT_TRUE(qio::stream_close(dst));
}

TEST_F(Qio_Stream, RemovalAtClose) {
    struct Case {
        const char* name;
        u8 flags;
        bool fail;
        bool removed;
    };
    // TEMPORARY removes the file even after a good run, REMOVE_ON_FAILURE depends on whether the
    // stream has failed by the close, and with neither flag a failure leaves the file in place.
    const Case cases[] = {
        {"temporary", Stream_Flag::TEMPORARY, false, true},
        {"remove on failure, good", Stream_Flag::REMOVE_ON_FAILURE, false, false},
        {"remove on failure, failed", Stream_Flag::REMOVE_ON_FAILURE, true, true},
        {"plain, failed", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qio::Stream* s =
            open_on(ctx->mem_mount, "file", File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE | c.flags);
        ASSERT_TRUE(qio::stream_write_full(s, "abc", 3));
        char b;
        if (c.fail) {
            // The position is 3 in a file of 3 bytes, so reading one more fails and clears good.
            // No faulty driver is needed for that.
            EXPECT_FALSE(qio::stream_read_full(s, &b, 1));
        }
        EXPECT_TRUE(qio::stream_close(s));
        EXPECT_EQ(qio::query_path(ctx->mem_mount, "file").ok, !c.removed);
    }
}

TEST_F(Qio_Stream, TemporaryFilesArePrivateAndGoAwayAtClose) {
    auto [s, ok] = qio::cache_create_temp_file(ctx);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(s->path.starts_with(tmp + "/qam_")) << s->path;
    EXPECT_TRUE(s->path.ends_with(".tmp"));
    EXPECT_TRUE(s->flags & Stream_Flag::CACHED);
    EXPECT_TRUE(s->flags & Stream_Flag::TEMPORARY);
    struct stat st {};
    // lstat does not follow links, so a link standing at this path would not pass as a regular
    // file.
    ASSERT_EQ(lstat(s->path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    ASSERT_TRUE(qio::stream_write_all(s, as_bytes("scratch")));
    auto [back, read_ok] = qio::stream_read_all(s, core::heap_allocator());
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(as_string(back), "scratch");
    core::mem_free(back.data(), core::heap_allocator());

    // Its cached pages are dropped at close, not written to a file that is about to go.
    const u64 written_before = ctx->sys_mount->statistics.wr_bytes.load();
    std::string path = s->path;
    auto [second, second_ok] = qio::cache_create_temp_file(ctx);
    ASSERT_TRUE(second_ok);
    EXPECT_NE(second->path, path);
    EXPECT_TRUE(qio::stream_close(second));
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    // The 7 bytes of "scratch" were written through the cache; had the close flushed them, this
    // counter would have grown.
    EXPECT_EQ(ctx->sys_mount->statistics.wr_bytes.load(), written_before);

    // Without TMPDIR the files go to /tmp.
    ctx->environment.erase("TMPDIR");
    auto [in_tmp, tmp_ok] = qio::cache_create_temp_file(ctx);
    ASSERT_TRUE(tmp_ok);
    EXPECT_TRUE(in_tmp->path.starts_with("/tmp/qam_"));
    EXPECT_TRUE(qio::stream_close(in_tmp));
}

TEST_F(Qio_Stream, ExclusiveCreationNeverOpensAnExistingNameOrLink) {
    std::string target = host("target");
    write_host_file(target, "keep");
    std::string link = host("qam_1.tmp");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    std::string dangling = host("qam_2.tmp");
    ASSERT_EQ(symlink(host("nowhere").c_str(), dangling.c_str()), 0);

    // A link to an existing file, a link to nothing and a plain file all count as taken. Following
    // the first would open the target, and following the second would create nowhere; the checks
    // after the loop show that neither happened.
    for (const std::string& name : {link, dangling, target}) {
        // The flag starts false here and true in the last check, so both results must come from
        // the call.
        bool exists = false;
        auto [file, ok] = qio::sys_create_exclusive(name, &exists);
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(exists) << name;
    }
    EXPECT_EQ(read_host_file(target), "keep");
    EXPECT_FALSE(std::filesystem::exists(host("nowhere")));

    bool exists = true;
    // A missing folder also fails, but exists becomes false, which lets a caller tell a taken name
    // from another kind of failure.
    auto [file, ok] = qio::sys_create_exclusive(host("missing_dir/x"), &exists);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(exists);
}

}  // namespace
