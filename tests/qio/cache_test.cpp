// The page cache, observed through the recording driver and through host files.
#include <algorithm>
#include <cerrno>

#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;
using qio::Stream_Flag;

constexpr u64 MiB = 1024 * 1024;
constexpr u64 PAGE = 2 * MiB;
constexpr u8 RW_CACHED = File_Flag::READ | File_Flag::WRITE | Stream_Flag::CACHED;

std::vector<u8> pattern(u64 size) {
    std::vector<u8> v(size);
    for (u64 i = 0; i < size; i++) v[i] = static_cast<u8>((i / PAGE + 1) * 7 + i % 251);
    return v;
}

std::vector<u32> page_indices(const qio::Stream* s) {
    std::vector<u32> out;
    for (i64 i = 0; i < s->cache.page_count; i++) out.push_back(s->cache.pages[i].index);
    return out;
}

using Qio_Cache = Qio_Test;

TEST_F(Qio_Cache, EvictsTheLeastFoundPageAndTheEarliestAmongEquals) {
    struct Case {
        const char* name;
        std::vector<u32> touches;
        std::vector<u32> expected;
    };
    const Case cases[] = {
        {"nine pages once each", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"page 0 found again", {0, 1, 2, 3, 4, 5, 6, 7, 0, 8}, {0, 2, 3, 4, 5, 6, 7, 8}},
        {"fewest hits leaves first", {0, 0, 1, 1, 2, 3, 3, 4, 5, 6, 7, 8}, {0, 1, 3, 4, 5, 6, 7, 8}},
        {"the newcomer can be next", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_Disk disk;
        disk.bytes = pattern(12 * PAGE);
        qio::Mount* m = mount_fake(&disk);
        qio::Stream* s = open_on(m, "f", File_Flag::READ | Stream_Flag::CACHED);
        for (u32 page : c.touches) {
            u8 byte = 0;
            ASSERT_EQ(qio::cache_read(&s->cache, &byte, 1, page * PAGE + 5), 1u);
            EXPECT_EQ(byte, disk.bytes[page * PAGE + 5]);
        }
        std::vector<u32> got = page_indices(s);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(qio::stream_close(s));
        ASSERT_TRUE(qio::unmount_unlocked(ctx, m));
    }
}

TEST_F(Qio_Cache, ReadsClipToTheLogicalSizeAndCrossPages) {
    Fake_Disk disk;
    disk.bytes = pattern(PAGE + 100);
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", File_Flag::READ | Stream_Flag::CACHED);

    std::vector<u8> out(300);
    EXPECT_EQ(qio::cache_read(&s->cache, out.data(), 300, PAGE - 100), 200u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, disk.bytes.begin() + (PAGE - 100)));
    EXPECT_EQ(page_indices(s), (std::vector<u32>{0, 1}));
    // A page is loaded with one full read up to what the file holds.
    EXPECT_EQ(disk.calls[0].offset, 0u);
    EXPECT_EQ(disk.calls[0].result, PAGE);
    EXPECT_EQ(disk.calls[1].offset, PAGE);
    EXPECT_EQ(disk.calls[1].result, 100u);
    EXPECT_EQ(m->statistics.rd_bytes.load(), PAGE + 100);

    // At or beyond the size nothing is read and no page is taken.
    u64 calls = disk.calls.size();
    EXPECT_EQ(qio::cache_read(&s->cache, out.data(), 10, PAGE + 100), 0u);
    EXPECT_EQ(qio::cache_read(&s->cache, out.data(), 10, 40 * PAGE), 0u);
    EXPECT_EQ(disk.calls.size(), calls);
    // Through the stream the empty read marks it failed; a read at an offset still works afterwards.
    EXPECT_EQ(qio::stream_read_at(s, out.data(), 10, PAGE + 100), 0u);
    EXPECT_FALSE(s->good);
    EXPECT_EQ(qio::stream_read_at(s, out.data(), 10, 0), 10u);
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Cache, WritePastTheEndLeavesZerosAndTheCloseCutsTheFile) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    const char text[] = "0123456789";
    EXPECT_EQ(qio::cache_write(&s->cache, text, 10, 3 * MiB), 10u);
    EXPECT_EQ(s->cache.size, static_cast<i64>(3 * MiB + 10));
    std::vector<u8> before(3 * MiB);
    EXPECT_EQ(qio::cache_read(&s->cache, before.data(), before.size(), 0), before.size());
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](u8 b) { return b == 0; }));

    EXPECT_TRUE(qio::stream_close(s));
    ASSERT_EQ(disk.bytes.size(), 3 * MiB + 10);
    EXPECT_EQ(std::string(disk.bytes.end() - 10, disk.bytes.end()), "0123456789");
    // Only the dirty page went back, as a whole page, and the file was then cut.
    std::vector<Call> writes;
    for (const Call& c : disk.calls) if (c.kind != 'r') writes.push_back(c);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].kind, 'w');
    EXPECT_EQ(writes[0].offset, PAGE);
    EXPECT_EQ(writes[0].result, PAGE);
    EXPECT_EQ(writes[1].kind, 't');
    EXPECT_EQ(writes[1].offset, 3 * MiB + 10);
    EXPECT_EQ(m->statistics.wr_bytes.load(), PAGE);
}

TEST_F(Qio_Cache, EvictingADirtyPageWritesItWholeFirst) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    u8 b = 1;
    for (u32 page = 0; page < 9; page++) ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, page * PAGE), 1u);
    // Page 0 left to make room for page 8, and went to the file first.
    ASSERT_EQ(disk.count('w'), 1u);
    EXPECT_EQ(disk.calls.back().offset, 0u);
    EXPECT_EQ(disk.calls.back().result, PAGE);
    EXPECT_EQ(s->cache.disk_size, static_cast<i64>(PAGE));
    // Reading page 0 again loads what was written back.
    u8 got = 0;
    EXPECT_EQ(qio::cache_read(&s->cache, &got, 1, 0), 1u);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_EQ(disk.bytes.size(), 8 * PAGE + 1);
}

TEST_F(Qio_Cache, FlushWritesEveryDirtyPageAndEmptiesTheCache) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    u8 b = 9;
    for (u32 page = 0; page < 5; page++) ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, page * PAGE + 1), 1u);
    EXPECT_TRUE(qio::stream_flush(s));
    EXPECT_EQ(disk.count('w'), 5u);
    EXPECT_EQ(s->cache.page_count, 0);
    EXPECT_EQ(s->cache.slot_bits, 0u);
    EXPECT_EQ(disk.bytes.size(), 4 * PAGE + 2);  // cut to the logical size
    u64 reads = disk.count('r');
    u8 got = 0;
    EXPECT_EQ(qio::cache_read(&s->cache, &got, 1, 2 * PAGE + 1), 1u);
    EXPECT_EQ(got, 9);
    EXPECT_EQ(disk.count('r'), reads + 1);
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Cache, TruncateWritesBackThePageHoldingTheNewEnd) {
    Fake_Disk disk;
    disk.bytes = pattern(5 * MiB);
    std::vector<u8> original = disk.bytes;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED);
    u8 b = 0xEE;
    ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, PAGE + 3), 1u);  // page 1 dirty
    u8 scratch[4];
    ASSERT_EQ(qio::cache_read(&s->cache, scratch, 4, 0), 4u);         // page 0 clean
    ASSERT_EQ(qio::cache_read(&s->cache, scratch, 4, 2 * PAGE), 4u);  // page 2 clean
    u64 writes = disk.count('w');

    EXPECT_TRUE(qio::stream_truncate(s, 3 * MiB));
    EXPECT_EQ(page_indices(s), (std::vector<u32>{0}));
    EXPECT_EQ(s->cache.size, static_cast<i64>(3 * MiB));
    EXPECT_EQ(disk.count('w'), writes + 1);  // page 1 only
    EXPECT_EQ(disk.bytes[PAGE + 3], 0xEE);
    EXPECT_EQ(disk.bytes.size(), 3 * MiB);  // what lay beyond is gone at once

    EXPECT_TRUE(qio::stream_close(s));
    ASSERT_EQ(disk.bytes.size(), 3 * MiB);
    EXPECT_EQ(disk.bytes[PAGE + 3], 0xEE);
    EXPECT_TRUE(std::equal(disk.bytes.begin(), disk.bytes.begin() + PAGE, original.begin()));
}

TEST_F(Qio_Cache, BytesCutOffByATruncateReadAsZerosWhenTheFileGrowsAgain) {
    Fake_Disk disk;
    disk.bytes.assign(5 * MiB, 0xAB);
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED);
    ASSERT_TRUE(qio::stream_truncate(s, MiB));
    u8 b = 1;
    ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, 4 * MiB), 1u);
    std::vector<u8> gap(3 * MiB);
    ASSERT_EQ(qio::cache_read(&s->cache, gap.data(), gap.size(), MiB), gap.size());
    EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](u8 x) { return x == 0; }));
    EXPECT_TRUE(qio::stream_close(s));
    ASSERT_EQ(disk.bytes.size(), 4 * MiB + 1);
    EXPECT_EQ(disk.bytes[MiB - 1], 0xAB);
    EXPECT_TRUE(std::all_of(disk.bytes.begin() + MiB, disk.bytes.begin() + 4 * MiB, [](u8 x) { return x == 0; }));
}

TEST_F(Qio_Cache, AReusedSlotStartsAsZerosBeyondTheEndOfTheFile) {
    Fake_Disk disk;
    disk.bytes.assign(8 * PAGE, 0xAB);
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED);
    u8 scratch = 0;
    for (u32 page = 0; page < 8; page++) ASSERT_EQ(qio::cache_read(&s->cache, &scratch, 1, page * PAGE), 1u);
    // Page 9 lies beyond the file: it takes page 0's slot and must not show page 0's bytes.
    u8 b = 5;
    ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, 9 * PAGE + 100), 1u);
    std::vector<u8> page9(PAGE);
    ASSERT_EQ(qio::cache_read(&s->cache, page9.data(), PAGE, 9 * PAGE), 100u + 1u);
    EXPECT_TRUE(std::all_of(page9.begin(), page9.begin() + 100, [](u8 x) { return x == 0; }));
    EXPECT_EQ(page9[100], 5);
    EXPECT_TRUE(qio::stream_close(s));
    // The file holds zeros between its old end and the new byte.
    ASSERT_EQ(disk.bytes.size(), 9 * PAGE + 101);
    EXPECT_TRUE(std::all_of(disk.bytes.begin() + 8 * PAGE, disk.bytes.end() - 1, [](u8 x) { return x == 0; }));
}

TEST_F(Qio_Cache, FailedWriteBackKeepsThePageDirtyAndTheCloseReportsIt) {
    struct Case {
        const char* name;
        u64 budget;     // bytes the medium accepts
        u64 max_write;  // largest single write
    };
    const Case cases[] = {
        {"nothing written", 0, ~u64{0}},
        {"stops part way", PAGE / 2, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake_Disk disk;
        qio::Mount* m = mount_fake(&disk);
        qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
        u8 b = 3;
        for (u32 page = 0; page < 8; page++) ASSERT_EQ(qio::cache_write(&s->cache, &b, 1, page * PAGE), 1u);
        disk.write_budget = c.budget;
        disk.max_write = c.max_write;

        // Page 0 must leave for page 8 but cannot be stored: no new page, page 0 still dirty.
        EXPECT_EQ(qio::cache_write(&s->cache, &b, 1, 8 * PAGE), 0u);
        EXPECT_EQ(page_indices(s), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(s->cache.pages[0].dirty, 1u);
        // A flush keeps what it could not store, and says so.
        EXPECT_FALSE(qio::stream_flush(s));
        EXPECT_EQ(s->cache.pages[0].dirty, 1u);
        EXPECT_FALSE(qio::stream_close(s));
        ASSERT_TRUE(qio::unmount_unlocked(ctx, m));
    }
}

TEST_F(Qio_Cache, WriteEntireFileReportsAFailedWriteBack) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    disk.write_budget = 0;
    EXPECT_TRUE(qio::stream_write_all(s, as_bytes("hello")));  // accepted by the cache
    EXPECT_FALSE(qio::stream_close(s));                         // but never stored

    // A host file whose medium is full: the bytes fit in the cache and fail at the write-back.
    EXPECT_FALSE(qio::write_entire_file("/dev/full", as_bytes("data")));
    EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), 1u);  // only the dev mount's random stream
}

// A stream keeps the system's reason for the first write-back, truncation or flush that failed, for its
// caller to say why: through the host mount's cache, and through a folder mount whose file is a stream
// on the host. A driver that gives no reason leaves none, whatever errno held before.
TEST_F(Qio_Cache, AFailedWriteBackKeepsTheSystemsReason) {
    must_mount("devices", &qio::path_operations, qio::Mount_Request::from_string(0, "/dev"));
    for (const char* path : {"/dev/full", "devices://full"}) {
        SCOPED_TRACE(path);
        const qio::Resolved_Path resolved = qio::resolve_path(ctx, path);
        ASSERT_TRUE(resolved.ok);
        qio::Stream* s = open_on(resolved.mount, resolved.rest, File_Flag::WRITE | File_Flag::CREATE);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->error, 0);
        EXPECT_TRUE(qio::stream_write_all(s, as_bytes("data")));  // into the cache
        EXPECT_FALSE(qio::stream_flush(s));
        EXPECT_EQ(s->error, ENOSPC);
        EXPECT_FALSE(qio::stream_close(s));
    }

    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    ASSERT_TRUE(qio::stream_write_all(s, as_bytes("abc")));
    disk.fail_truncate = true;
    errno = EBADF;
    EXPECT_FALSE(qio::stream_flush(s));
    EXPECT_EQ(s->error, 0);
    disk.fail_truncate = false;
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Cache, TruncateFailureAtCloseIsReported) {
    Fake_Disk disk;
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", RW_CACHED | File_Flag::CREATE);
    ASSERT_TRUE(qio::stream_write_all(s, as_bytes("abc")));
    disk.fail_truncate = true;
    EXPECT_FALSE(qio::stream_close(s));
    EXPECT_EQ(m->statistics.opened_files.load(), 0u);  // the file is closed all the same
}

TEST_F(Qio_Cache, StreamsThatCannotWriteRefuseWritesThroughTheCache) {
    Fake_Disk disk;
    disk.bytes = pattern(100);
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", File_Flag::READ | Stream_Flag::CACHED);
    u8 b = 1;
    EXPECT_EQ(qio::cache_write(&s->cache, &b, 1, 0), 0u);
    EXPECT_FALSE(qio::stream_write_full(s, &b, 1));
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_EQ(disk.count('w'), 0u);
    EXPECT_EQ(disk.count('t'), 0u);
}

TEST_F(Qio_Cache, PageMemoryIsTakenWhenAPageIsFirstUsed) {
    write_host_file(host("small"), std::string(100, 'x'));
    qio::Stream* s = open_on(ctx->sys_mount, host("small"), File_Flag::READ);
    ASSERT_TRUE(s->flags & Stream_Flag::CACHED);
    for (u8* slot : s->cache.data) EXPECT_EQ(slot, nullptr);
    auto [bytes, ok] = qio::stream_read_all(s, core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(as_string(bytes), std::string(100, 'x'));
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_NE(s->cache.data[0], nullptr);
    for (int i = 1; i < 8; i++) EXPECT_EQ(s->cache.data[i], nullptr);
    EXPECT_TRUE(qio::stream_close(s));
}

TEST_F(Qio_Cache, HostFileCountersCountWholePages) {
    // 3 MiB written to a new host file go back as two whole pages; the file is then cut to 3 MiB.
    std::vector<u8> data(3 * MiB, 'q');
    qio::Mount* sys = ctx->sys_mount;
    u64 written_before = sys->statistics.wr_bytes.load();
    u64 total_before = sys->statistics.total_files.load();
    ASSERT_TRUE(qio::write_entire_file(host("big"), data));
    EXPECT_EQ(sys->statistics.wr_bytes.load() - written_before, 4 * MiB);
    EXPECT_EQ(std::filesystem::file_size(host("big")), 3 * MiB);
    EXPECT_EQ(sys->statistics.total_files.load() - total_before, 1u);
    EXPECT_EQ(sys->statistics.opened_files.load(), 1u);  // only the dev mount's random stream

    u64 read_before = sys->statistics.rd_bytes.load();
    auto [bytes, ok] = qio::read_entire_file(host("big"), core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(bytes.size(), 3 * MiB);
    EXPECT_EQ(sys->statistics.rd_bytes.load() - read_before, 3 * MiB);
    core::mem_free(bytes.data(), core::heap_allocator());
}

}  // namespace
