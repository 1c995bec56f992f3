// Removing and renaming entries: the rewritten archive keeps every other record byte for byte, the new
// archive replaces the old one only once it is complete, failures leave archive and mount as they
// were, and a rename that cannot copy leaves nothing under the new name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zip_fixture.h"

namespace {

using namespace zip_test;

// A replaced file gets a new inode while one written in place keeps its own, so comparing this
// number before and after an operation tells the two apart. It is 0 when the path cannot be
// examined.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Fixture that gives the archives a folder of their own, so that the search for leftover temporary
// files can look right beside the archive that was rewritten.
class Zip_Remove : public Zip_Test {
protected:
    std::string folder;

    void SetUp() override {
        Zip_Test::SetUp();
        folder = host("arc");
        std::filesystem::create_directories(folder);
    }

    std::string archive_path(std::string_view name) { return folder + "/" + std::string(name); }

    // Goes straight to the mount's operation table, so the lock has to be taken here. The guard
    // releases it on return, before the test calls helpers such as listing or read_entry on the
    // same mount.
    bool remove(qio::Mount* m, std::string_view path) {
        std::lock_guard guard(m->lock);
        return m->operations->remove(m, path);
    }
    bool rename(qio::Mount* m, std::string_view a, std::string_view b) {
        std::lock_guard guard(m->lock);
        return m->operations->rename(m, a, b);
    }

    // Three entries from Python's zipfile: a stored, b deflated with an extra field and a comment, c
    // deflated; an archive comment.
    std::string python_abc() {
        // The order a, b, c puts a record on both sides of b. The dates, extra fields and comments
        // differ from entry to entry, so a rewrite that dropped or mixed them up would show.
        std::string path = archive_path("abc.zip");
        auto r = run_python(tmp, R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.comment = b"abc comment"
    z.writestr(zipfile.ZipInfo("a.txt", date_time=(2022, 5, 17, 8, 9, 10)), b"alpha")
    i = zipfile.ZipInfo("b.txt", date_time=(2022, 5, 18, 8, 9, 10))
    i.compress_type = zipfile.ZIP_DEFLATED
    i.extra = struct.pack("<HH", 0xBEEF, 6) + b"extra!"
    i.comment = b"bravo comment"
    z.writestr(i, b"bravo" * 1000)
    i = zipfile.ZipInfo("c.txt", date_time=(2022, 5, 19, 8, 9, 10))
    i.compress_type = zipfile.ZIP_DEFLATED
    i.extra = struct.pack("<HH", 0xBEEF, 2) + b"cc"
    z.writestr(i, b"charlie" * 1000)
)",
                            {path});
        // EXPECT and not ASSERT: a failing ASSERT does a bare return, which does not compile in a
        // function that returns a string.
        EXPECT_EQ(r.status, 0) << r.output;
        return path;
    }

    std::string repeat(std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    }
};

TEST_F(Zip_Remove, RemovingAnEntryKeepsEveryOtherRecordByteForByte) {
    std::string path = python_abc();
    const std::string old = read_host_file(path);
    // Offsets of the records in the old archive.
    usize end_at = old.rfind(std::string("PK\x05\x06", 4));
    // The end record holds the offset of the central directory at byte 16. The search for its
    // signature runs from the back because the end record comes after all entries.
    u32 directory = get32(old, end_at + 16);
    usize central_a = directory;
    // A central record is 46 fixed bytes followed by name, extra field and comment, whose lengths
    // stand at bytes 28, 30 and 32. For a.txt that is 46 + 5 + 0 + 0 = 51; for b.txt it is 46 + 5
    // + 10 + 13 = 74.
    usize central_b = central_a + 46 + get16(old, central_a + 28) + get16(old, central_a + 30) + get16(old, central_a + 32);
    usize central_c = central_b + 46 + get16(old, central_b + 28) + get16(old, central_b + 30) + get16(old, central_b + 32);
    // Byte 42 of a central record is the offset of the entry's local record, the one field of c
    // that has to change when b's bytes are taken out.
    u32 local_b = get32(old, central_b + 42);
    u32 local_c = get32(old, central_c + 42);
    usize b_central_size = central_c - central_b;

    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(remove(m, "b.txt"));
    EXPECT_FALSE(qio::query_path(m, "b.txt").ok);
    EXPECT_EQ(read_entry(m, "c.txt"), std::optional<std::string>(repeat("charlie", 1000)));
    unmount(m);

    const std::string now = read_host_file(path);
    EXPECT_EQ(now.substr(0, local_b), old.substr(0, local_b)) << "a's local record";
    // c is the last entry, so its local record with its data runs from local_c up to the central
    // directory.
    EXPECT_EQ(now.substr(local_b, directory - local_c), old.substr(local_c, directory - local_c))
        << "c's local record now starts where b's did";
    usize new_directory = local_b + (directory - local_c);
    EXPECT_EQ(now.substr(new_directory, central_b - central_a), old.substr(central_a, central_b - central_a));
    std::string c_central = old.substr(central_c, end_at - central_c);
    // The expected record is the old one with only the offset patched. Any other difference in c's
    // central record, such as a lost extra field, fails the comparison.
    put32(c_central, 42, local_b);
    EXPECT_EQ(now.substr(new_directory + (central_b - central_a), c_central.size()), c_central)
        << "c's central record with its new offset";
    // The end record is 22 fixed bytes, followed here by the 11 bytes of "abc comment".
    usize new_end = now.size() - 22 - 11;
    EXPECT_EQ(get32(now, new_end), qio::ZIP_END_SIGNATURE);
    // Byte 10 is the total number of entries, byte 12 the size of the central directory, which
    // shrinks by b's 74 bytes, and byte 16 its new offset.
    EXPECT_EQ(get16(now, new_end + 10), 2u);
    EXPECT_EQ(get32(now, new_end + 12), get32(old, end_at + 12) - b_central_size);
    EXPECT_EQ(get32(now, new_end + 16), new_directory);
    EXPECT_EQ(now.substr(now.size() - 11), "abc comment");

    // Two readers that do not share the mount's code check the result as well. Python's output
    // also shows that the time stamps of a and c survived.
    auto t = unzip_test(path);
    EXPECT_EQ(t.status, 0) << t.output;
    auto p = python_read(tmp, path);
    EXPECT_EQ(p.status, 0) << p.output;
    EXPECT_EQ(p.output, "a.txt\t" + hex("alpha") + "\t2022-05-17 08:09:10\n" + "c.txt\t" +
                            hex(repeat("charlie", 1000)) + "\t2022-05-19 08:09:10\n");
}

TEST_F(Zip_Remove, RemovingTheLastEntryLeavesTheEmptyArchiveAndItsComment) {
    std::string path = archive_path("one.zip");
    write_host_file(path, build_zip({Build_Entry("only", "x", true)}, "kept").bytes);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(remove(m, "only"));
    EXPECT_EQ(listing(m, "."), std::vector<std::string>{});
    // The empty archive takes entries again.
    ASSERT_TRUE(write_entry(m, "again", "a"));
    ASSERT_TRUE(remove(m, "again"));
    unmount(m);
    // What must remain is an end record with its comment and nothing else: 22 + 4 = 26 bytes.
    std::string expected = build_zip({}, "kept").bytes;
    EXPECT_EQ(read_host_file(path), expected);
}

TEST_F(Zip_Remove, NamesAndFoldersDecideWhatIsRemoved) {
    std::string path = archive_path("f.zip");
    write_host_file(path, build_zip({Build_Entry("dir/a.txt", "a"), Build_Entry("dir/b.txt", "b")}).bytes);
    const std::string old = read_host_file(path);
    // Equal bytes alone would not show that no rewrite took place, since a rewrite could produce
    // the same content. The inode settles it.
    ino_t inode = inode_of(path);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);

    // A name that is not there: nothing is written.
    EXPECT_FALSE(remove(m, "nope"));
    // Names are matched with their case, so DIR does not find dir.
    EXPECT_FALSE(remove(m, "DIR/a.txt"));
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(read_host_file(path), old);

    // A folder implied by names drops no record; a folder made only with mkdir is gone afterwards.
    {
        std::lock_guard guard(m->lock);
        ASSERT_TRUE(m->operations->mkdir(m, "made"));
    }
    EXPECT_TRUE(remove(m, "dir"));
    EXPECT_EQ(read_host_file(path), old);
    // The two files below dir still imply it, so it is listed again although its removal
    // succeeded. The folder "made" has no record in the file to bring it back.
    EXPECT_EQ(listing(m, "."), (std::vector<std::string>{"dir/"}));
    // The path is normalized before the lookup: this spelling reaches the record dir/a.txt.
    EXPECT_TRUE(remove(m, "./dir//a.txt"));
    EXPECT_EQ(listing(m, "dir"), (std::vector<std::string>{"b.txt"}));
    unmount(m);

    // In an archive without records, a folder made with mkdir cannot be removed.
    std::string empty = archive_path("empty.zip");
    qio::Mount* e = must_mount_zip(empty, RWC, "empty");
    ASSERT_NE(e, nullptr);
    {
        std::lock_guard guard(e->lock);
        ASSERT_TRUE(e->operations->mkdir(e, "made"));
    }
    EXPECT_FALSE(remove(e, "made"));
    EXPECT_EQ(listing(e, "."), (std::vector<std::string>{"made/"}));
}

TEST_F(Zip_Remove, TheNewArchiveReplacesTheOldOneOnlyWhenComplete) {
    std::string path = python_abc();
    const std::string old = read_host_file(path);
    ino_t inode = inode_of(path);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);

    // A reader of the old file and a reader of an entry both keep what they had.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto [entry, ok] = qio::stream_open_file_on(ctx, m, "a.txt", File_Flag::READ);
    ASSERT_TRUE(ok);

    ASSERT_TRUE(remove(m, "a.txt"));
    EXPECT_NE(inode_of(path), inode) << "a new file took the archive's name";
    EXPECT_TRUE(temp_files(folder).empty());
    std::string through_fd(old.size(), '\0');
    // A full-length read shows that the old file was not cut short; the comparison after it shows
    // that its bytes were not altered.
    EXPECT_EQ(::pread(fd, through_fd.data(), through_fd.size(), 0), static_cast<ssize_t>(old.size()));
    EXPECT_EQ(through_fd, old) << "the old file was never written to";
    ::close(fd);
    auto [bytes, read] = qio::stream_read_all(entry, core::heap_allocator());
    ASSERT_TRUE(read);
    EXPECT_EQ(as_string(bytes), "alpha");
    // stream_read_all took this buffer from the heap allocator, so it goes back to the same one.
    core::mem_free(bytes.data(), core::heap_allocator());
    qio::stream_close(entry);
    EXPECT_FALSE(qio::query_path(m, "a.txt").ok);

    // The mount goes on with the new archive: writes land in it.
    EXPECT_TRUE(write_entry(m, "d.txt", "delta"));
    unmount(m);
    EXPECT_EQ(unzip_test(path).status, 0);
    auto files = strict_read(path);
    // b and c remain, and d.txt was appended behind them after the replacement.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].first, "b.txt");
    EXPECT_EQ(files[2], (std::pair<std::string, std::string>{"d.txt", "delta"}));
}

TEST_F(Zip_Remove, AFailedRewriteChangesNeitherTheArchiveNorTheMount) {
    std::string path = python_abc();
    const std::string old = read_host_file(path);
    ino_t inode = inode_of(path);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    auto before = listing(m, ".");

    // The temporary archive cannot be written.
    use_flaky_host();
    // The budget is the number of bytes the host still accepts, so with 0 the first write already
    // fails.
    Flaky::state().budget = 0;
    EXPECT_FALSE(remove(m, "b.txt"));
    // A fresh state lifts the limit before the checks, because the write and the removal further
    // down have to succeed.
    Flaky::state() = Flaky{};

    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(read_host_file(path), old);
    EXPECT_TRUE(temp_files(folder).empty()) << "the temporary archive is gone";
    EXPECT_EQ(listing(m, "."), before);
    // Reading b's 5000 bytes back shows that the mount's entry table still fits the archive it has
    // open; a matching listing would not prove that.
    EXPECT_EQ(read_entry(m, "b.txt"), std::optional<std::string>(repeat("bravo", 1000)));

    // Everything still works on the same mount.
    EXPECT_TRUE(write_entry(m, "d.txt", "delta"));
    EXPECT_TRUE(remove(m, "b.txt"));
    unmount(m);
    auto t = unzip_test(path);
    EXPECT_EQ(t.status, 0) << t.output;
}

TEST_F(Zip_Remove, ArchivesOnAFolderMountAreReplacedInTheirFolder) {
    std::string path = python_abc();
    qio::Mount* data = must_mount("data", &qio::path_operations, qio::Mount_Request::from_string(RW, folder));
    ASSERT_NE(data, nullptr);
    qio::Mount* m = must_mount_zip("data://abc.zip");
    ASSERT_NE(m, nullptr);
    ino_t inode = inode_of(path);
    ASSERT_TRUE(remove(m, "c.txt"));
    EXPECT_NE(inode_of(path), inode);
    EXPECT_TRUE(temp_files(folder).empty());
    // The replacement closes one stream and opens another. A count of 2 would mean that the old or
    // the temporary archive stayed open, 0 that the mount lost its file.
    EXPECT_EQ(data->statistics.opened_files.load(), 1u) << "the archive is open on its own mount again";
    EXPECT_TRUE(write_entry(m, "e.txt", "echo"));
    unmount(m);
    auto files = strict_read(path);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].first, "e.txt");
}

TEST_F(Zip_Remove, ArchivesInMemoryAreReplacedOnTheMemoryMount) {
    std::string bytes = build_zip({Build_Entry("a", "a"), Build_Entry("b", "b", true)}).bytes;
    {
        std::lock_guard guard(ctx->mem_mount->lock);
        // The folder holds nothing but the archive, so the listing at the end would expose a
        // temporary file left beside it.
        ASSERT_TRUE(ctx->mem_mount->operations->mkdir(ctx->mem_mount, "zips"));
    }
    ASSERT_TRUE(qio::write_entire_file("mem://zips/m.zip", as_bytes(bytes)));
    qio::Stream* s = open_on(ctx->mem_mount, "zips/m.zip", RW);
    auto [m, ok] = mount_zip_stream(s, RW);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(remove(m, "a"));
    EXPECT_EQ(read_entry(m, "b"), std::optional<std::string>("b"));
    unmount(m);
    auto [ents, listed] = qio::list_directory("mem://zips");
    ASSERT_TRUE(listed);
    ASSERT_EQ(ents.size(), 1u) << "no temporary file is left";
    EXPECT_EQ(ents[0].name, "m.zip");
    // The strict reader is given a host path, so the archive is copied out of memory first.
    write_host_file(archive_path("copy.zip"), *read_text("mem://zips/m.zip"));
    auto files = strict_read(archive_path("copy.zip"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], (std::pair<std::string, std::string>{"b", "b"}));
}

TEST_F(Zip_Remove, AReadOnlyArchiveIsNeverReplaced) {
    std::string path = python_abc();
    ino_t inode = inode_of(path);
    qio::Mount* m = must_mount_zip(path, File_Flag::READ);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(remove(m, "a.txt"));
    EXPECT_FALSE(rename(m, "a.txt", "z.txt"));
    EXPECT_EQ(read_entry(m, "a.txt"), std::optional<std::string>("alpha"));
    EXPECT_EQ(inode_of(path), inode);
}

// ---- Renaming --------------------------------------------------------------------------------------

TEST_F(Zip_Remove, RenamingMovesTheEntryToTheEndStored) {
    std::string path = python_abc();
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    // The target resolves to z.txt, and no folder "renamed" has to exist for that.
    ASSERT_TRUE(rename(m, "b.txt", "renamed/../z.txt"));
    EXPECT_FALSE(qio::query_path(m, "b.txt").ok);
    EXPECT_EQ(read_entry(m, "z.txt"), std::optional<std::string>(repeat("bravo", 1000)));
    // b.txt was deflated. The rename writes its unpacked content as a new entry, which is stored,
    // and the entry table is keyed by the normalized name.
    EXPECT_FALSE(zip_of(m)->entries.at("z.txt").deflated);
    unmount(m);
    auto t = unzip_test(path);
    EXPECT_EQ(t.status, 0) << t.output;
    auto files = strict_read(path);
    ASSERT_EQ(files.size(), 3u);
    // Entries a and c keep their order and the renamed one follows them, as a copy appended before
    // the old record is dropped would leave it.
    EXPECT_EQ(files[2], (std::pair<std::string, std::string>{"z.txt", repeat("bravo", 1000)}));
}

TEST_F(Zip_Remove, RefusedRenamesChangeNothing) {
    std::string path = python_abc();
    write_host_file(path, read_host_file(path));
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    {
        std::lock_guard guard(m->lock);
        ASSERT_TRUE(m->operations->mkdir(m, "folder"));
    }
    // Read after the mkdir, so the comparisons below cover the renames alone.
    const std::string old = read_host_file(path);
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const Case cases[] = {
        {"to a name that exists", "a.txt", "c.txt"},
        {"to the same name", "a.txt", "./a.txt"},
        {"to an existing folder", "a.txt", "folder"},
        {"a folder", "folder", "other"},
        {"a missing name", "missing", "other"},
        {"into a missing folder", "a.txt", "nowhere/a.txt"},
        {"to a name longer than the format allows", "a.txt", std::string(4097, 'n')},
    };
    // The cases share one mount and one archive, and each must leave both intact for the next. The
    // trace names the case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(rename(m, c.from, c.to));
        EXPECT_EQ(read_host_file(path), old);
        EXPECT_EQ(read_entry(m, "a.txt"), std::optional<std::string>("alpha"));
    }
}

// The copy of a rename fails after the old entry was extracted: the new name must not appear, with
// part of the data or none, and the old entry stays.
TEST_F(Zip_Remove, ARenameWhoseCopyFailsLeavesNothingUnderTheNewName) {
    // Large enough that the backing files spill out of their page caches.
    std::string big(20 * 1024 * 1024, '\0');
    // The byte depends on its position, for example 'c' at 10 because 10 % 8 is 2, so missing or
    // zeroed stretches show up in the final comparison.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>("abcdefgh"[i % 8]);
    std::string path = archive_path("big.zip");
    write_host_file(path, build_zip({Build_Entry("big.bin", big, true)}).bytes);
    qio::Mount* m = must_mount_zip(path);
    ASSERT_NE(m, nullptr);
    const std::string old = read_host_file(path);
    use_flaky_host();

    // How much of the host the extraction of the entry writes.
    auto [probe, ok] = qio::stream_open_file_on(ctx, m, "big.bin", File_Flag::READ);
    ASSERT_TRUE(ok);
    // Taken right after the open and before any read: opening the entry is what unpacks it and
    // writes to the host.
    u64 extraction = Flaky::state().written;
    // With nothing written, the budget below would be 0 and the failure would hit the extraction
    // instead of the copy.
    ASSERT_GT(extraction, 0u);
    qio::stream_close(probe);

    // The next write after the extraction fails: the copy cannot read its source.
    Flaky::state() = Flaky{};
    // The rename extracts the same entry again and uses up exactly this amount, so the failure
    // falls behind the extraction.
    Flaky::state().budget = extraction;
    EXPECT_FALSE(rename(m, "big.bin", "new.bin"));
    // The limit has to go before big.bin is read back, since that read extracts the entry once
    // more.
    Flaky::state() = Flaky{};

    EXPECT_FALSE(qio::query_path(m, "new.bin").ok);
    EXPECT_EQ(read_host_file(path), old);
    EXPECT_EQ(read_entry(m, "big.bin"), std::optional<std::string>(big));
    // The search covers tmp and not the archive's folder, because this is about the files that
    // back extracted entries.
    EXPECT_TRUE(temp_files(tmp).empty()) << "no backing file is left behind";
}

}  // namespace
