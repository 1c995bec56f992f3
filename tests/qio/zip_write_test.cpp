// Writing entries back: the bytes of an appended entry, archives that `unzip -t` and Python's zipfile
// accept afterwards, names that are never overwritten, the limits of the format, and write-backs that
// fail part way and leave the archive as it was.
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "zip_fixture.h"

namespace {

using namespace zip_test;

// "YYYY-MM-DD hh:mm:ss" of a time in UTC, rounded down to the two-second steps of the DOS fields.
std::string utc_text(qio::Time t) {
    // `t` counts nanoseconds since the epoch. The division drops the fraction and the next line
    // drops an odd second, so 07:08:09.7 comes out as 07:08:08. Without the second step the
    // comparison with what Python reads back would fail for every write made in an odd second,
    // since the archive cannot hold one.
    std::time_t seconds = static_cast<std::time_t>(t / 1000000000);
    seconds -= seconds % 2;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

class Zip_Write : public Zip_Test {
protected:
    std::string folder;

    void SetUp() override {
        // The base fixture is set up first, because `host` is called right after it to build the
        // folder path that `archive_path` relies on.
        Zip_Test::SetUp();
        folder = host("arc");
        std::filesystem::create_directories(folder);
    }

    std::string archive_path(std::string_view name) { return folder + "/" + std::string(name); }

    // An archive made by the zip tool: a deflated text, a stored file, a folder entry, extra fields and
    // an archive comment.
    std::string tool_archive() {
        std::string src = host("src");
        std::filesystem::create_directories(src + "/dir");
        std::string text;
        // Each line is 15 bytes: 13 of fixed text, one digit and the newline. The 500 lines make
        // 7500 bytes, a size that is checked again after the archive has been appended to and
        // remounted.
        for (int i = 0; i < 500; i++) text += "line of text " + std::to_string(i % 10) + "\n";
        write_host_file(src + "/text.txt", text);
        write_host_file(src + "/dir/data.bin", "binary\x01\x02\x03");
        std::string archive = archive_path("tool.zip");
        // `-n .bin` stores files with that suffix instead of deflating them, and `-r .` also
        // records the folder. The second call only sets the archive comment, which `-z` reads from
        // standard input. Appending has to cope with all of these, and an archive written by the
        // driver itself would not contain them.
        auto r = run_command("cd " + shell_quote(src) + " && zip -q -r -n .bin " + shell_quote(archive) +
                             " . && echo 'tool comment' | zip -q -z " + shell_quote(archive));
        EXPECT_EQ(r.status, 0) << r.output;
        return archive;
    }
};

TEST_F(Zip_Write, AnEntryWrittenIntoAnEmptyArchiveHasTheExpectedBytes) {
    std::string path = archive_path("a.zip");
    qio::Mount* m = must_mount_zip(path, RWC);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(write_entry(m, "a.txt", "hello"));
    // The time is copied out while the mount still exists, since the entry table belongs to the
    // mount and the file itself keeps the time only in two-second steps.
    qio::Time mtime = zip_of(m)->entries.at("a.txt").modification_time;
    unmount(m);

    std::string b = read_host_file(path);
    // The size is the sum of the parts: a local header of 30 bytes, the name (5) and the data (5)
    // end at 40. The central header of 46 bytes and the name again end at 91, and the end record
    // of 22 bytes brings the total to 113. Each offset used below follows from these sums.
    ASSERT_EQ(b.size(), 113u);
    // Local header at 0, data at 35.
    EXPECT_EQ(get32(b, 0), qio::ZIP_LOCAL_SIGNATURE);
    EXPECT_EQ(get16(b, 4), 0u);
    // Zero flags mean that no data descriptor follows the data, so checksum and sizes must already
    // be right in the local header. The zero method after it means stored, which is why both sizes
    // are 5.
    EXPECT_EQ(get16(b, 6), 0u);
    EXPECT_EQ(get16(b, 8), 0u);
    EXPECT_EQ(get32(b, 14), 0x3610a686u);
    EXPECT_EQ(get32(b, 18), 5u);
    EXPECT_EQ(get32(b, 22), 5u);
    EXPECT_EQ(get16(b, 26), 5u);
    EXPECT_EQ(get16(b, 28), 0u);
    EXPECT_EQ(b.substr(30, 10), "a.txthello");
    // Central header at 40, pointing at the local header; the same time, date and checksum.
    EXPECT_EQ(get32(b, 40), qio::ZIP_CENTRAL_SIGNATURE);
    // The central header has one more two-byte version field before these values, so they start at
    // 10 instead of 8. The 16 bytes cover method, time, date, checksum, compressed size and the
    // low half of the uncompressed size. Comparing the two ranges shows that both headers agree
    // without fixing the time of the run.
    EXPECT_EQ(b.substr(40 + 10, 16), b.substr(8, 16));
    EXPECT_EQ(get16(b, 40 + 30), 0u);
    EXPECT_EQ(get16(b, 40 + 32), 0u);
    EXPECT_EQ(get32(b, 40 + 42), 0u);
    EXPECT_EQ(b.substr(86, 5), "a.txt");
    // End record at 91.
    EXPECT_EQ(get32(b, 91), qio::ZIP_END_SIGNATURE);
    EXPECT_EQ(get16(b, 91 + 8), 1u);
    EXPECT_EQ(get16(b, 91 + 10), 1u);
    // The directory is one central header with its name, 46 + 5 = 51 bytes, and it starts at 40,
    // directly after the data.
    EXPECT_EQ(get32(b, 91 + 12), 51u);
    EXPECT_EQ(get32(b, 91 + 16), 40u);
    EXPECT_EQ(get16(b, 91 + 20), 0u);

    // The standard tools accept it and show the time of the write, day of the month included.
    auto t = unzip_test(path);
    EXPECT_EQ(t.status, 0) << t.output;
    auto p = python_read(tmp, path);
    EXPECT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.output, "a.txt\t" + hex("hello") + "\t" + utc_text(mtime) + "\n");
}

TEST_F(Zip_Write, AppendedEntriesLeaveEarlierBytesAloneAndStandardToolsReadEverything) {
    std::string path = tool_archive();
    std::string before = read_host_file(path);
    // The end record is searched from the back because the comment follows it and its length is
    // not known here. Within the record, the offset of the central directory is at 16 and the
    // comment begins at 22.
    usize end_at = before.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end_at, std::string::npos);
    u32 old_directory = get32(before, end_at + 16);
    std::string old_comment = before.substr(end_at + 22);
    ASSERT_EQ(old_comment.substr(0, 12), "tool comment");

    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    std::string big(300000, '\0');
    // The pattern repeats every 251 bytes, a prime, so it never lines up with blocks whose size is
    // a power of two. A block copied twice or to the wrong place therefore changes the contents,
    // which a run of equal bytes would hide.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 % 251);
    ASSERT_TRUE(write_entry(m, "added.txt", "added"));
    ASSERT_TRUE(write_entry(m, "dir/big.bin", big));
    ASSERT_TRUE(write_entry(m, "empty.txt", ""));
    {
        // The operation is called directly on the mount, so the test takes the lock itself. The
        // scope releases it before the next entry is written.
        std::lock_guard guard(m->lock);
        ASSERT_TRUE(m->operations->mkdir(m, "new/deeper"));
    }
    ASSERT_TRUE(write_entry(m, "new/deeper/n.txt", "n"));
    // The mount reads its own entries at once.
    EXPECT_EQ(read_entry(m, "dir/big.bin"), std::optional<std::string>(big));
    // The entry is copied by value, because it is compared with the remounted archive after this
    // mount has gone.
    qio::Zip_Entry written = zip_of(m)->entries.at("dir/big.bin");
    EXPECT_FALSE(written.deflated);
    unmount(m);

    std::string after = read_host_file(path);
    // New entries start where the old central directory stood, so the bytes in front of that
    // offset must be identical. The directory is written again behind the new data, and the
    // comment moves to the new end of the file.
    EXPECT_EQ(after.substr(0, old_directory), before.substr(0, old_directory)) << "existing entries untouched";
    EXPECT_EQ(after.substr(after.size() - old_comment.size()), old_comment) << "the comment survives";

    auto t = unzip_test(path);
    EXPECT_EQ(t.status, 0) << t.output;
    auto p = python_read(tmp, path);
    EXPECT_EQ(p.status, 0) << p.output;
    for (const char* name : {"text.txt", "dir/data.bin", "added.txt", "dir/big.bin", "empty.txt", "new/deeper/n.txt"}) {
        // The tab that ends the name in the output is part of the search, so a longer name that
        // merely starts the same way does not count.
        EXPECT_NE(p.output.find(std::string(name) + "\t"), std::string::npos) << name;
    }
    auto files = strict_read(path);
    std::vector<std::string> names;
    for (auto& [name, data] : files) names.push_back(name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "new/"), 0) << "folders are not written as entries";

    // Read back after mounting again: the same offsets and sizes, the data intact.
    qio::Mount* again = must_mount_zip(path, File_Flag::READ);
    ASSERT_NE(again, nullptr);
    qio::Zip_Entry reread = zip_of(again)->entries.at("dir/big.bin");
    EXPECT_EQ(reread.data_offset, written.data_offset);
    EXPECT_EQ(reread.uncompressed_size, big.size());
    // The two-second steps apply here too: a time of 5.7 s is divided down to 2 and multiplied
    // back to 4 s. The first mount kept the full nanoseconds, so the two values are not equal as
    // they stand.
    EXPECT_EQ(reread.modification_time, written.modification_time / 2000000000 * 2000000000);
    EXPECT_EQ(read_entry(again, "dir/big.bin"), std::optional<std::string>(big));
    EXPECT_EQ(read_entry(again, "text.txt")->size(), 500u * 15u);
    // No entry was written for the folder, so after remounting it is known only through the path
    // of the file inside it.
    EXPECT_EQ(listing(again, "new"), (std::vector<std::string>{"deeper/"}));
}

TEST_F(Zip_Write, AnArchiveWithoutCommentStaysWithoutOne) {
    std::string path = archive_path("c.zip");
    qio::Mount* m = must_mount_zip(path, RWC);
    ASSERT_NE(m, nullptr);
    // Each append has to replace the end record of the one before, so five in a row would show
    // leftovers between entries. The first file, `f0`, is empty.
    for (int i = 0; i < 5; i++) ASSERT_TRUE(write_entry(m, "f" + std::to_string(i), std::string(i, 'x')));
    unmount(m);
    std::string b = read_host_file(path);
    // When no comment follows, the comment length is the last field of the file, so its two bytes
    // must be the final ones and zero.
    EXPECT_EQ(get16(b, b.size() - 2), 0u);
    EXPECT_EQ(strict_read(path).size(), 5u);
}

TEST_F(Zip_Write, NamesThatExistAreNeverOverwrittenAndTheLossIsReported) {
    std::string path = archive_path("e.zip");
    write_host_file(path, build_zip({Build_Entry("e.txt", "original")}).bytes);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    std::string before = read_host_file(path);

    EXPECT_FALSE(write_entry(m, "e.txt", "replacement"));
    // The leading "./" names the same entry, so the check for an existing name has to work on the
    // cleaned path. Opening for reading as well as writing does not get round it either.
    EXPECT_FALSE(write_entry(m, "./e.txt", "replacement", RW));
    EXPECT_EQ(read_host_file(path), before);
    EXPECT_EQ(read_entry(m, "e.txt"), std::optional<std::string>("original"));

    // Two files written under one new name: the first close adds the entry, the second stores nothing.
    auto [one, ok1] = qio::stream_open_file_on(ctx, m, "n.txt", File_Flag::WRITE | File_Flag::CREATE);
    // The second open also succeeds, because the name enters the archive when a file is closed and
    // not when it is opened. The conflict can therefore only be found at close.
    auto [two, ok2] = qio::stream_open_file_on(ctx, m, "n.txt", File_Flag::WRITE | File_Flag::CREATE);
    ASSERT_TRUE(ok1 && ok2);
    ASSERT_TRUE(qio::stream_write_full(one, "first", 5));
    ASSERT_TRUE(qio::stream_write_full(two, "second", 6));
    // `two` is closed first although it was opened last, so the contents that stay are "second".
    // The order of closing decides, and the loser learns of its loss from the result of its own
    // close.
    EXPECT_TRUE(qio::stream_close(two));
    EXPECT_FALSE(qio::stream_close(one));
    EXPECT_EQ(read_entry(m, "n.txt"), std::optional<std::string>("second"));

    // A file opened without WRITE changes nothing, whatever happens to its copy.
    auto [r, rok] = qio::stream_open_file_on(ctx, m, "e.txt", File_Flag::READ);
    ASSERT_TRUE(rok);
    EXPECT_TRUE(qio::stream_close(r));
}

TEST_F(Zip_Write, NamesLongerThanTheFormatAllowsAreNotWritten) {
    std::string path = archive_path("n.zip");
    qio::Mount* m = must_mount_zip(path, RWC);
    ASSERT_NE(m, nullptr);
    // 4096 bytes is the longest name accepted. The test writes exactly that many, then one more,
    // so a limit that is off by one in either direction fails.
    std::string longest(4096, 'n');
    EXPECT_TRUE(write_entry(m, longest, "x"));
    // The bytes are read after the accepted write and while the archive is still mounted, so the
    // refused one is compared with a file that already holds an entry.
    std::string before = read_host_file(path);
    EXPECT_FALSE(write_entry(m, longest + "n", "x"));
    EXPECT_EQ(read_host_file(path), before);
    unmount(m);
    auto files = strict_read(path);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, longest);
}

TEST_F(Zip_Write, AFullRecordCountIsRefusedRatherThanWrapped) {
    std::vector<Build_Entry> entries;
    // The record counts in the end record have 16 bits, so 65535 is the largest value they can
    // hold. One more entry would make 65536, which is stored as 0 and would make the archive look
    // empty.
    for (int i = 0; i < 65535; i++) entries.emplace_back(std::to_string(i), "");
    std::string path = archive_path("full.zip");
    write_host_file(path, build_zip(entries).bytes);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    std::string before = read_host_file(path);
    EXPECT_FALSE(write_entry(m, "one-more", "x"));
    EXPECT_EQ(read_host_file(path), before);
    // A refused entry must not stay visible in the mount either, or its contents would appear to
    // exist until the next mounting.
    EXPECT_FALSE(qio::query_path(m, "one-more").ok);
}

TEST_F(Zip_Write, AReadOnlyArchiveIsNeverWritten) {
    std::string path = archive_path("ro.zip");
    write_host_file(path, build_zip({Build_Entry("a", "a")}).bytes);
    std::string before = read_host_file(path);
    qio::Mount* m = must_mount_zip(path, File_Flag::READ);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(write_entry(m, "b", "b"));
    EXPECT_FALSE(qio::query_path(m, "b").ok);
    EXPECT_EQ(read_entry(m, "a"), std::optional<std::string>("a")) << "the archive stream is still good";
    unmount(m);
    EXPECT_EQ(read_host_file(path), before);
}

TEST_F(Zip_Write, AnArchiveOnTheMemoryMountIsWrittenToo) {
    std::string bytes = build_zip({Build_Entry("a", "a", true)}, "mem comment").bytes;
    ASSERT_TRUE(qio::write_entire_file("mem://m.zip", as_bytes(bytes)));
    qio::Stream* s = open_on(ctx->mem_mount, "m.zip", RW);
    auto [m, ok] = mount_zip_stream(s, RW);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(write_entry(m, "b", "bee"));
    unmount(m);
    auto stored = read_text("mem://m.zip");
    ASSERT_TRUE(stored.has_value());
    // The outside tools need a real path, so the finished bytes are copied from the memory mount
    // to a host file. The unmount comes before the bytes are read back.
    write_host_file(archive_path("from-mem.zip"), *stored);
    auto files = strict_read(archive_path("from-mem.zip"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], (std::pair<std::string, std::string>{"b", "bee"}));
    EXPECT_EQ(unzip_test(archive_path("from-mem.zip")).status, 0);
}

TEST_F(Zip_Write, WritersOnSeveralThreadsEachAddTheirEntries) {
    std::string path = archive_path("threads.zip");
    qio::Mount* m = must_mount_zip(path, RWC);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(write_entry(m, "shared.txt", "shared"));
    constexpr int THREADS = 4;
    constexpr int EACH = 6;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; t++) {
        // `t` is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; i++) {
                std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (!write_entry(m, name, name + std::string(1000 * i, 'x'))) failures++;
                // Reading an older entry between the appends checks that a reader is not disturbed
                // while other threads move the end of the same archive.
                if (read_entry(m, "shared.txt") != std::optional<std::string>("shared")) failures++;
            }
            core::free_all_temp();
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    unmount(m);
    // One shared entry and 4 * 6 written by the threads make 25. A lost update of the directory
    // would show as a smaller number.
    EXPECT_EQ(strict_read(path).size(), 1u + THREADS * EACH);
    EXPECT_EQ(unzip_test(path).status, 0);
}

// Each write of an append fails in turn. Whatever had been written is undone: the archive keeps its
// bytes, the mount its entries, the close reports the loss, and a later write of the name succeeds.
TEST_F(Zip_Write, AWriteBackThatFailsPartWayLeavesTheArchiveAsItWas) {
    qio::Mount* flaky = must_mount("flaky", &flaky_operations(), {});
    const std::string original = build_zip({Build_Entry("old.txt", std::string(5000, 'o'), true)}, "comment").bytes;
    const std::string data(70000, 'd');  // copied in several blocks
    std::string path = archive_path("f.zip");

    // Runs one append from a fresh copy of the archive and returns how many calls the flaky driver
    // counted during the close. With `fail_call` 0 nothing fails; otherwise the call of that
    // number does. It returns a value, so it can use EXPECT but not ASSERT, which needs a void
    // function.
    auto attempt = [&](u64 fail_call) -> u64 {
        write_host_file(path, original);
        qio::Stream* s = open_on(flaky, path, RW);  // not the host mount: written straight through
        auto [m, ok] = mount_zip_stream(s, RW);
        EXPECT_TRUE(ok);
        auto [w, wok] = qio::stream_open_file_on(ctx, m, "new.txt", File_Flag::WRITE | File_Flag::CREATE);
        EXPECT_TRUE(wok);
        EXPECT_TRUE(qio::stream_write_full(w, data.data(), data.size()));
        // The state is reset after the data has gone into the stream and just before the close, so
        // call 1 is the first one of the write-back itself.
        Flaky::state() = Flaky{};
        Flaky::state().fail_call = fail_call;
        bool stored = qio::stream_close(w);
        // The count is taken before the second reset, which clears it and also switches the fault
        // off for the reads and the repeated write below.
        u64 calls = Flaky::state().calls;
        Flaky::state() = Flaky{};
        if (fail_call == 0) {
            EXPECT_TRUE(stored);
        } else {
            EXPECT_FALSE(stored);
            EXPECT_EQ(read_host_file(path), original);
            EXPECT_FALSE(qio::query_path(m, "new.txt").ok);
            EXPECT_EQ(read_entry(m, "old.txt"), std::optional<std::string>(std::string(5000, 'o')));
            EXPECT_TRUE(write_entry(m, "new.txt", data)) << "the archive takes writes again";
        }
        unmount(m);
        auto t = unzip_test(path);
        EXPECT_EQ(t.status, 0) << t.output;
        EXPECT_EQ(strict_read(path).back(), (std::pair<std::string, std::string>{"new.txt", data}));
        return calls;
    };
    // The clean run measures how many calls there are, and the loop then fails each of them by
    // number. If the append later needs more or fewer steps, the loop follows without a change
    // here.
    u64 calls = attempt(0);
    ASSERT_GE(calls, 8u);  // header, name, data blocks, directory, central header, name, end, comment
    for (u64 k = 1; k <= calls; k++) {
        SCOPED_TRACE(k);
        attempt(k);
    }
}

// An archive on the host mount is written through its page cache; the append counts only once the
// pages reach the file, and when that fails the old tail is put back.
TEST_F(Zip_Write, AFailedFlushOfACachedArchiveIsReportedAndUndone) {
    std::string path = archive_path("cached.zip");
    const std::string original = build_zip({Build_Entry("old.txt", "old")}).bytes;
    write_host_file(path, original);
    // The flaky driver has to be in place before the archive is opened, since the stream stays
    // with the driver it was opened on.
    use_flaky_host();
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    // The test is about cached pages. Were the archive not cached, it would repeat the
    // write-through case above and still pass, so the flag is a precondition.
    ASSERT_TRUE(zip_of(m)->archive->flags & qio::Stream_Flag::CACHED);

    auto [w, ok] = qio::stream_open_file_on(ctx, m, "new.txt", File_Flag::WRITE | File_Flag::CREATE);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(qio::stream_write_full(w, "new", 3));
    Flaky::state() = Flaky{};
    Flaky::state().fail_call = 1;  // the first page written back
    EXPECT_FALSE(qio::stream_close(w));
    EXPECT_EQ(read_host_file(path), original);
    EXPECT_FALSE(qio::query_path(m, "new.txt").ok);
    EXPECT_TRUE(write_entry(m, "new.txt", "new"));
    unmount(m);
    EXPECT_EQ(unzip_test(path).status, 0);
}

}  // namespace
