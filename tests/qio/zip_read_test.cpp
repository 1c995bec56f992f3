// The ZIP mount's reading side: archives made by the `zip` tool and by Python's zipfile, mounted from a
// host path, from a stream over a memory file and from a linked memory buffer; the rules that reject
// an archive; entries whose recorded size or CRC-32 lie; MS-DOS times; paths, listings and folders.
#include <map>
#include <set>

#include "zip_fixture.h"

namespace {

using namespace zip_test;

// qio::Time counts nanoseconds.
constexpr qio::Time SECOND = 1000000000;

// Seconds since 1970 of a UTC date and time.
qio::Time utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC, so the result does not depend on the time zone of the
    // machine. tm_year counts from 1900 and tm_mon from 0, hence the shifts above.
    return static_cast<qio::Time>(timegm(&t)) * SECOND;
}

// What an archive must show once mounted: file paths with their contents, and folder paths without
// a trailing slash. A file whose date the test does not control is left out of times.
struct Expected_Archive {
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::map<std::string, qio::Time> times;  // modification times of some files
};

class Zip_Read : public Zip_Test {
protected:
    std::string lorem() {
        std::string s;
        // 400 repeats of a 45-byte sentence give 18000 bytes that compress well, so the zip tool
        // picks deflate for them.
        for (int i = 0; i < 400; i++) s += "The quick brown fox jumps over the lazy dog. ";
        return s;
    }
    std::string noise(size_t n, u32 seed) {
        std::string s(n, '\0');
        for (auto& c : s) {
            // The arithmetic wraps at 32 bits, so a seed gives the same bytes on each run. The top
            // byte is taken because the low bits of such a generator repeat quickly.
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return s;
    }

    // An archive made by the zip tool from a folder: a deflated text, a stored binary (".bin" files are
    // not compressed), nested files, an empty folder, extra fields (zip adds its time and owner fields)
    // and an archive comment.
    std::pair<std::string, Expected_Archive> make_with_zip_tool() {
        std::string src = host("zsrc");
        std::filesystem::create_directories(src + "/dir/sub");
        std::filesystem::create_directories(src + "/empty");
        Expected_Archive e;
        e.files = {{"hello.txt", lorem()}, {"raw.bin", noise(5000, 7)}, {"dir/sub/deep.txt", "deep\n"}, {"dir/a.txt", ""}};
        for (auto& [name, data] : e.files) write_host_file(src + "/" + name, data);
        e.folders = {"dir", "dir/sub", "empty"};
        // touch gives this file a fixed time; the others carry the time of the run. Its seconds
        // are even, so they survive the two-second steps of a ZIP date.
        e.times["hello.txt"] = utc(2021, 6, 15, 10, 20, 30);
        std::string archive = host("tool.zip");
        // ZIP dates are local times, so TZ=UTC is set for both touch and the zip run that stores
        // the files; another zone would shift the expected 10:20:30. -n .bin stores such files
        // uncompressed, and the second zip call reads the archive comment from its standard input.
        std::string cmd = "cd " + shell_quote(src) + " && TZ=UTC touch -d '2021-06-15 10:20:30' hello.txt && TZ=UTC zip -q -r -n .bin " +
                          shell_quote(archive) + " . && echo 'made by the zip tool' | zip -q -z " + shell_quote(archive);
        auto r = run_command(cmd);
        EXPECT_EQ(r.status, 0) << r.output;
        auto listing = run_command("unzip -v " + shell_quote(archive));
        // The tool chooses the methods itself, so its own listing is searched to make sure that
        // both a deflated and a stored entry came out.
        EXPECT_NE(listing.output.find("Defl:"), std::string::npos) << listing.output;
        EXPECT_NE(listing.output.find("Stored"), std::string::npos) << listing.output;
        return {archive, e};
    }

    // An archive made by Python's zipfile: stored and deflated entries, an entry with an extra field of
    // its own in both headers, entry and archive comments, a folder entry and an empty file.
    std::pair<std::string, Expected_Archive> make_with_python() {
        std::string archive = host("py.zip");
        // The folder/ entry carries a date of 2020, yet the mount is expected to list the folder
        // with time 0. The seconds 58 and 4 are even, so they read back exactly.
        auto r = run_python(tmp, R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.comment = b"python archive comment"
    i = zipfile.ZipInfo("stored.txt", date_time=(2023, 12, 31, 23, 59, 58))
    i.compress_type = zipfile.ZIP_STORED
    z.writestr(i, b"stored bytes")
    i = zipfile.ZipInfo("deflated.txt", date_time=(2024, 2, 29, 1, 2, 4))
    i.compress_type = zipfile.ZIP_DEFLATED
    i.extra = struct.pack("<HH", 0xCAFE, 4) + b"abcd"
    i.comment = b"an entry comment"
    z.writestr(i, b"abc" * 3000)
    z.writestr(zipfile.ZipInfo("folder/", date_time=(2020, 1, 1, 0, 0, 0)), b"")
    z.writestr(zipfile.ZipInfo("folder/empty.dat", date_time=(2020, 1, 1, 0, 0, 0)), b"")
)",
                            {archive});
        EXPECT_EQ(r.status, 0) << r.output;
        Expected_Archive e;
        std::string abc;
        // These 9000 bytes match b"abc" * 3000 in the script.
        for (int i = 0; i < 3000; i++) abc += "abc";
        e.files = {{"stored.txt", "stored bytes"}, {"deflated.txt", abc}, {"folder/empty.dat", ""}};
        e.folders = {"folder"};
        e.times["stored.txt"] = utc(2023, 12, 31, 23, 59, 58);
        e.times["deflated.txt"] = utc(2024, 2, 29, 1, 2, 4);
        return {archive, e};
    }

    // Checks a mount by reading entries, by querying paths and by listing the root. The lock is
    // taken after the first two are done, just for the direct call to list.
    void expect_archive(qio::Mount* m, const Expected_Archive& e) {
        for (auto& [name, data] : e.files) {
            SCOPED_TRACE(name);
            auto got = read_entry(m, name);
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, data);
            auto [kind, found] = qio::query_path(m, name);
            EXPECT_TRUE(found);
            EXPECT_EQ(kind, qio::Ent_Kind::FILE);
        }
        for (const std::string& folder : e.folders) {
            auto [kind, found] = qio::query_path(m, folder);
            EXPECT_TRUE(found) << folder;
            EXPECT_EQ(kind, qio::Ent_Kind::DIRECTORY) << folder;
            EXPECT_FALSE(read_entry(m, folder).has_value()) << "a folder does not open as a file";
        }
        // The root lists every top-level file with its time and every top-level folder with time 0.
        std::set<std::string> top;
        for (auto& [name, data] : e.files) {
            if (name.find('/') == std::string::npos) top.insert(name);
        }
        for (auto& f : e.folders) {
            if (f.find('/') == std::string::npos) top.insert(f + "/");
        }
        std::lock_guard guard(m->lock);
        auto [ents, ok] = m->operations->list(m, "");
        ASSERT_TRUE(ok);
        std::set<std::string> listed;
        for (auto& ent : ents) {
            bool folder = ent.kind == qio::Ent_Kind::DIRECTORY;
            listed.insert(ent.name + (folder ? "/" : ""));
            if (folder) {
                EXPECT_EQ(ent.mtime, 0);
            } else if (e.times.count(ent.name)) {
                EXPECT_EQ(ent.mtime, e.times.at(ent.name)) << ent.name;
                EXPECT_EQ(ent.atime, ent.mtime);
            }
        }
        // Comparing whole sets also fails on a name that should not be there.
        EXPECT_EQ(listed, top);
    }
};

TEST_F(Zip_Read, StandardToolArchivesMountFromAHostPathAndFromMemory) {
    // Both archives are made before the first pass, because the list is built before the loop
    // starts.
    for (auto [archive, expected] : {make_with_zip_tool(), make_with_python()}) {
        SCOPED_TRACE(archive);
        std::string bytes = read_host_file(archive);

        // From a host path, read-only.
        {
            qio::Mount* m = must_mount_zip(archive, File_Flag::READ);
            ASSERT_NE(m, nullptr);
            expect_archive(m, expected);
            unmount(m);
        }
        // From a stream over a file of the memory mount, which the mount owns from then on.
        {
            ASSERT_TRUE(qio::write_entire_file("mem://archive.zip", as_bytes(bytes)));
            qio::Stream* s = open_on(ctx->mem_mount, "archive.zip", File_Flag::READ);
            auto [m, ok] = mount_zip_stream(s, File_Flag::READ);
            ASSERT_TRUE(ok);
            expect_archive(m, expected);
            unmount(m);
            EXPECT_EQ(ctx->mem_mount->statistics.opened_files.load(), 0u) << "the stream was closed at unmount";
        }
        // From a linked buffer, as the built-in archive is mounted.
        {
            qio::Mem_FS* fs = static_cast<qio::Mem_FS*>(ctx->mem_mount->instance);
            std::string path;
            {
                // The lock covers the linking alone and is released at the end of the inner block,
                // before open_on opens the linked path.
                std::lock_guard guard(fs->lock);
                auto linked = qio::mem_fs_link_unlocked(fs, as_bytes(bytes), false);
                ASSERT_TRUE(linked.ok);
                path = linked.value;
            }
            qio::Stream* s = open_on(ctx->mem_mount, path, File_Flag::READ);
            auto [m, ok] = mount_zip_stream(s, File_Flag::READ);
            ASSERT_TRUE(ok);
            expect_archive(m, expected);
            unmount(m);
        }
    }
}

TEST_F(Zip_Read, ListingsQueriesAndFoldersFollowTheNames) {
    // The folders a and a/b have no entries of their own and exist through the name a/b/c.txt,
    // while only/ is an entry for an empty folder. Top.txt and top.txt are two different files.
    Built_Zip z = build_zip({Build_Entry("a/b/c.txt", "c"),
                             Build_Entry("top.txt", "t").dos(0x645c, 0x5861),
                             Build_Entry("Top.txt", "T"),
                             Build_Entry("only/", "")});
    write_host_file(host("l.zip"), z.bytes);
    qio::Mount* m = must_mount_zip(host("l.zip"));
    ASSERT_NE(m, nullptr);

    // Capital letters sort before small ones. A listing holds direct children alone, so a/ appears
    // here and a/b does not.
    EXPECT_EQ(listing(m, "."), (std::vector<std::string>{"Top.txt", "a/", "only/", "top.txt"}));
    EXPECT_EQ(listing(m, ""), listing(m, "."));
    EXPECT_EQ(listing(m, "a"), (std::vector<std::string>{"b/"}));
    EXPECT_EQ(listing(m, "a/b/"), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(listing(m, "a/b/c.txt"), (std::vector<std::string>{"<failed>"})) << "a file does not list";
    EXPECT_EQ(listing(m, "missing"), (std::vector<std::string>{"<failed>"}));

    // Dot elements, doubled and trailing slashes and cancelling parents name the same entry; letter
    // case does not.
    for (const char* path : {"a/b/c.txt", "./a/b/c.txt", "a//b/./c.txt", "a/x/../b/c.txt", "a/b/c.txt/"}) {
        // No entry is named x, so in a/x/../b/c.txt the pair x/.. must cancel before the path is
        // looked up.
        EXPECT_EQ(read_entry(m, path), std::optional<std::string>("c")) << path;
    }
    EXPECT_EQ(read_entry(m, "top.txt"), std::optional<std::string>("t"));
    EXPECT_EQ(read_entry(m, "Top.txt"), std::optional<std::string>("T"));
    EXPECT_FALSE(read_entry(m, "TOP.txt").has_value());

    // The rest of the test calls the operations table itself and holds the lock to the end.
    // listing takes the same lock, so its calls come before this line.
    std::lock_guard guard(m->lock);
    auto* ops = m->operations;
    // abspath returns the cleaned path counted from the mount's root, and fails for a name that is
    // not there.
    EXPECT_EQ(ops->abspath(m, "a//b/").value, "a/b");
    EXPECT_FALSE(ops->abspath(m, "nope").ok);
    auto q = ops->query(m, "nope");
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(ops->query(m, "only").value, qio::Ent_Kind::DIRECTORY);

    // Folders: mkdir refuses existing names, rmdir only empty folders.
    EXPECT_FALSE(ops->mkdir(m, "a"));
    EXPECT_FALSE(ops->mkdir(m, "top.txt"));
    // Missing parents are made too, so new appears along with new/deeper.
    EXPECT_TRUE(ops->mkdir(m, "new/deeper"));
    EXPECT_EQ(ops->query(m, "new").value, qio::Ent_Kind::DIRECTORY);
    EXPECT_FALSE(ops->rmdir(m, "a/b")) << "it holds a file";
    EXPECT_FALSE(ops->rmdir(m, "top.txt"));
    EXPECT_FALSE(ops->rmdir(m, "."));
    // The inner folder goes first, because new is not empty until then.
    EXPECT_TRUE(ops->rmdir(m, "new/deeper"));
    EXPECT_TRUE(ops->rmdir(m, "new"));
    EXPECT_FALSE(ops->query(m, "new").ok);
}

TEST_F(Zip_Read, OpeningEntriesFollowsTheFlags) {
    // 0x645c is 12 << 11 | 34 << 5 | 28 with seconds in steps of two, so 12:34:56. 0x5861 is 44 <<
    // 9 | 3 << 5 | 1, which is 1 March 2024.
    Built_Zip z = build_zip({Build_Entry("e.txt", "entry").dos(0x645c, 0x5861)});
    write_host_file(host("o.zip"), z.bytes);
    std::string before = z.bytes;
    qio::Mount* m = must_mount_zip(host("o.zip"));
    ASSERT_NE(m, nullptr);

    // READ gives the bytes, the size and the entry's time.
    auto [s, ok] = qio::stream_open_file_on(ctx, m, "e.txt", File_Flag::READ);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qio::stream_size(s).value, 5u);
    // The entry's time is read from the driver's own file object behind the stream. The cast holds
    // only for a stream opened on a ZIP mount.
    auto* file = reinterpret_cast<qio::Zip_File*>(s->file);
    EXPECT_EQ(file->mtime, utc(2024, 3, 1, 12, 34, 56));
    EXPECT_TRUE(m->operations->ready(m, s->file));
    m->operations->reset(m, s->file);
    EXPECT_TRUE(qio::stream_close(s));

    // A missing entry does not open for reading; for writing it needs only its folder.
    EXPECT_FALSE(qio::stream_open_file_on(ctx, m, "missing", File_Flag::READ).ok);
    // Opening with CREATE does not make parent folders, unlike mkdir: there is no folder a, so the
    // open fails.
    EXPECT_FALSE(qio::stream_open_file_on(ctx, m, "a/b.bin", File_Flag::WRITE | File_Flag::CREATE).ok);

    // An existing entry opened with WRITE starts empty without READ and full with it.
    auto [w, wok] = qio::stream_open_file_on(ctx, m, "e.txt", File_Flag::WRITE);
    ASSERT_TRUE(wok);
    EXPECT_EQ(qio::stream_size(w).value, 0u);
    // The two streams opened for writing are ended with stream_cleanup and not with stream_close.
    // The comparison at the end of the test shows that the archive keeps its bytes.
    qio::stream_cleanup(w, false);
    auto [rw, rwok] = qio::stream_open_file_on(ctx, m, "e.txt", RW);
    ASSERT_TRUE(rwok);
    EXPECT_EQ(qio::stream_size(rw).value, 5u);
    qio::stream_cleanup(rw, false);

    // A backing file lives as long as its open file.
    EXPECT_TRUE(temp_files(tmp).empty());
    unmount(m);
    EXPECT_EQ(read_host_file(host("o.zip")), before) << "nothing was written";
}

// Every rule that rejects an archive, each shown on a small archive that is otherwise sound.
TEST_F(Zip_Read, DamagedArchivesAreRejected) {
    // The cases address these entries by index: 0 and 2 are stored, 1 is deflated. 300 equal
    // letters compress, so the two sizes recorded for entry 1 differ.
    const std::vector<Build_Entry> three = {Build_Entry("a.txt", "aaaa"),
                                            Build_Entry("b.txt", std::string(300, 'b'), true),
                                            Build_Entry("c.txt", "cc")};
    Built_Zip base = build_zip(three);
    struct Case {
        const char* name;
        std::function<std::string()> make;
        bool mounts;
    };
    auto patched = [&](std::function<void(std::string&, const Built_Zip&)> f) {
        // The inner lambda keeps its own copy of the base archive and patches a fresh string on
        // each run, so one case cannot affect another.
        return [=]() {
            std::string b = base.bytes;
            f(b, base);
            return b;
        };
    };
    std::string long_name(4096, 'n');
    // Most cases start from a sound archive and break one rule, so a rejection can be tied to it.
    // The record count of 3 is set to 2 in just one of its two places, and the bad offsets lie one
    // past the archive's size. Names of 4096 and 4097 bytes show the limit from both sides, and
    // 65535 is the longest comment a 16-bit length can state.
    const Case cases[] = {
        {"sound archive", patched([](std::string&, const Built_Zip&) {}), true},
        {"empty archive of 22 bytes", [] { return build_zip({}).bytes; }, true},
        {"0 bytes", [] { return std::string(); }, false},
        {"21 bytes", [] { return build_zip({}).bytes.substr(1); }, false},
        {"no end record", [] { return std::string(100, 'x'); }, false},
        {"record counts differ", patched([](std::string& b, const Built_Zip& z) { put16(b, z.end_at + 8, 2); }), false},
        {"directory offset past the end",
         patched([](std::string& b, const Built_Zip& z) { put32(b, z.end_at + 16, static_cast<u32>(b.size() + 1)); }), false},
        {"local offset past the end",
         patched([](std::string& b, const Built_Zip& z) { put32(b, z.central_at[1] + 42, static_cast<u32>(b.size() + 1)); }),
         false},
        {"central signature", patched([](std::string& b, const Built_Zip& z) { b[z.central_at[2]] = 'Q'; }), false},
        {"local signature", patched([](std::string& b, const Built_Zip& z) { b[z.local_at[2]] = 'Q'; }), false},
        {"method 12 in one entry", patched([](std::string& b, const Built_Zip& z) {
             // Both headers get the method, so the entry is refused for the method itself and not
             // because the headers disagree.
             put16(b, z.central_at[2] + 10, 12);
             put16(b, z.local_at[2] + 8, 12);
         }),
         false},
        {"method 14 in central only", patched([](std::string& b, const Built_Zip& z) { put16(b, z.central_at[0] + 10, 14); }),
         false},
        {"local method differs", patched([](std::string& b, const Built_Zip& z) { put16(b, z.local_at[0] + 8, 8); }), false},
        {"local CRC-32 differs", patched([](std::string& b, const Built_Zip& z) { b[z.local_at[1] + 14] ^= 1; }), false},
        {"local compressed size differs", patched([](std::string& b, const Built_Zip& z) { b[z.local_at[1] + 18] ^= 1; }),
         false},
        {"local size differs", patched([](std::string& b, const Built_Zip& z) { b[z.local_at[1] + 22] ^= 1; }), false},
        {"local name length differs", patched([](std::string& b, const Built_Zip& z) { put16(b, z.local_at[0] + 26, 4); }),
         false},
        {"data descriptor (local CRC and sizes zero)", patched([](std::string& b, const Built_Zip& z) {
             // Bit 3 of the flags, value 8, announces a data descriptor after the data. The
             // central header keeps the real CRC and sizes, so the zeroed local ones no longer
             // match it.
             put16(b, z.local_at[1] + 6, 8);
             put32(b, z.local_at[1] + 14, 0);
             put32(b, z.local_at[1] + 18, 0);
             put32(b, z.local_at[1] + 22, 0);
         }),
         false},
        {"name of 4096 bytes", [&] { return build_zip({Build_Entry(long_name, "x")}).bytes; }, true},
        {"name of 4097 bytes", [&] { return build_zip({Build_Entry(long_name + "n", "x")}).bytes; }, false},
        {"name of 0 bytes", [] { return build_zip({Build_Entry("", "x")}).bytes; }, false},
        {"trailing bytes hide the end record", patched([](std::string& b, const Built_Zip&) { b += "junk"; }), false},
        {"comment length past the end", patched([](std::string& b, const Built_Zip& z) { put16(b, z.end_at + 20, 1); }),
         false},
        {"comment holding an end record whose comment runs past the end",
         [] {
             std::string inner = build_zip({}).bytes;
             // The inner record claims 500 bytes of comment and has none after it. The outer
             // record is consistent, its comment being the 22 inner bytes, but the archive is
             // still refused.
             put16(inner, 20, 500);
             return build_zip({Build_Entry("x", "x")}, inner).bytes;
         },
         false},
        {"comment of 65535 bytes", [] { return build_zip({Build_Entry("x", "x")}, std::string(65535, 'c')).bytes; },
         true},
    };
    // The host mount already has a stream open, so later counts are compared with this starting
    // value and not with 0.
    const u64 sys_open_before = ctx->sys_mount->statistics.opened_files.load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.make();
        write_host_file(host("d.zip"), bytes);
        auto [m, ok] = mount_zip(host("d.zip"), File_Flag::READ);
        EXPECT_EQ(ok, c.mounts);
        if (ok) unmount(m);
        EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), sys_open_before) << "a rejected archive's stream is closed";

        // The same bytes behind a stream of the memory mount.
        ASSERT_TRUE(qio::write_entire_file("mem://d.zip", as_bytes(bytes)));
        // The mount is expected to close the stream it was handed even when it refuses the
        // archive, so the count of 0 below holds for both outcomes.
        qio::Stream* s = open_on(ctx->mem_mount, "d.zip", File_Flag::READ);
        auto [ms, sok] = mount_zip_stream(s, File_Flag::READ);
        EXPECT_EQ(sok, c.mounts);
        if (sok) unmount(ms);
        EXPECT_EQ(ctx->mem_mount->statistics.opened_files.load(), 0u);
    }
}

TEST_F(Zip_Read, ArchivesFromOtherToolsWithDataDescriptorsAreRejected) {
    // Python writes data descriptors when it cannot seek in its output.
    std::string archive = host("descriptors.zip");
    // With cat, Python's output is a pipe, which cannot seek; redirecting straight to the file
    // would leave it seekable. The status is that of cat, the last command of the pipeline, so it
    // is the unzip test that shows the archive was written whole.
    auto r = run_command("python3 -c " +
                         shell_quote("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    z.writestr('a.txt', b'hello' * 100)\n") +
                         " | cat > " + shell_quote(archive));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(unzip_test(archive).status, 0) << "the archive itself is sound";
    EXPECT_FALSE(mount_zip(archive, File_Flag::READ).ok);
}

// An entry whose records lie about its data fails to open; the other entries stay readable.
TEST_F(Zip_Read, EntriesMustYieldExactlyTheirRecordedSizeAndChecksum) {
    std::string text;
    // The 20000 bytes cycle through seven letters, so they deflate to far less.
    for (int i = 0; i < 20000; i++) text += static_cast<char>('a' + i % 7);
    struct Case {
        const char* name;
        bool deflate;
        std::function<void(std::string&, const Built_Zip&)> patch;  // applied to the second entry
    };
    // field is an offset in the central header. The same field lies two bytes earlier in the local
    // one, so a change to the size at 24 is also made at 22.
    auto both = [](u64 field, std::function<u32(u32)> change) {
        return [=](std::string& b, const Built_Zip& z) {
            // Central and local fields move together, so the archive itself still mounts.
            u64 central = z.central_at[1] + field;
            u64 local = z.local_at[1] + field - 2;
            put32(b, central, change(get32(b, central)));
            put32(b, local, change(get32(b, local)));
        };
    };
    // One short and one long mean 19999 and 20001, and adding 100000 to a size leads past the
    // archive. The last case changes the uncompressed size of a stored entry to 120000 and leaves
    // its compressed size at 20000. Both headers carry the same wrong value, so the mismatch comes
    // out when the entry is opened and not at mount.
    const Case cases[] = {
        {"deflated: size one short", true, both(24, [](u32 v) { return v - 1; })},
        {"deflated: size one long", true, both(24, [](u32 v) { return v + 1; })},
        {"deflated: size far too small (inflates far beyond it)", true, both(24, [](u32) { return 10u; })},
        {"deflated: size near 4 GiB", true, both(24, [](u32) { return 0xFFFFFFF0u; })},
        {"deflated: wrong CRC-32", true, both(16, [](u32 v) { return v ^ 0x100u; })},
        {"deflated: compressed size runs past the archive", true, both(20, [](u32 v) { return v + 100000; })},
        {"deflated: stream cut short", true, both(20, [](u32 v) { return v / 2; })},
        {"stored: wrong CRC-32", false, both(16, [](u32 v) { return v ^ 1u; })},
        {"stored: size runs past the archive", false, both(24, [](u32 v) { return v + 100000; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built_Zip z = build_zip({Build_Entry("first.txt", "first"),
                                 Build_Entry("liar.txt", text, c.deflate),
                                 Build_Entry("last.txt", "last", true)});
        // A patch overwrites fields without changing the length, so the offsets in z stay valid.
        c.patch(z.bytes, z);
        write_host_file(host("lie.zip"), z.bytes);
        qio::Mount* m = must_mount_zip(host("lie.zip"), File_Flag::READ);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(read_entry(m, "liar.txt").has_value());
        // One neighbour lies before the bad entry and one after it; both must read after the
        // failed open, so that failure may not disturb the mount.
        EXPECT_EQ(read_entry(m, "first.txt"), std::optional<std::string>("first"));
        EXPECT_EQ(read_entry(m, "last.txt"), std::optional<std::string>("last"));
        EXPECT_TRUE(temp_files(tmp).empty()) << "the failed open's backing file is gone";
        unmount(m);
    }
}

// 64 MiB of zeros recorded as 10 bytes: the extraction stops at the 11th byte instead of filling the
// backing file (whose page cache would spill to the host after 16 MiB).
TEST_F(Zip_Read, AnEntryThatInflatesFarBeyondItsSizeStopsAtOnce) {
    Built_Zip z = build_zip({Build_Entry("bomb", std::string(64 * 1024 * 1024, '\0'), true)});
    // Both headers get the false size, so the archive mounts and the limit is met when the entry
    // is extracted.
    put32(z.bytes, z.local_at[0] + 22, 10);
    put32(z.bytes, z.central_at[0] + 24, 10);
    write_host_file(host("bomb.zip"), z.bytes);
    qio::Mount* m = must_mount_zip(host("bomb.zip"), File_Flag::READ);
    ASSERT_NE(m, nullptr);
    // The flaky driver serves as a counter here: no failure is set, and written shows whether any
    // byte of the backing file went to the host. It is put in place after the archive was mounted
    // through the real host mount.
    use_flaky_host();
    EXPECT_FALSE(read_entry(m, "bomb").has_value());
    EXPECT_EQ(Flaky::state().written, 0u) << "nothing reached the host";
}

TEST(Zip_Dos_Time, DatesCarryTheDayOfTheMonthAndReadBack) {
    struct Case {
        qio::Time t;
        u16 time;
        u16 date;
    };
    auto at = [](int y, int mo, int d, int h, int mi, int s) { return utc(y, mo, d, h, mi, s); };
    // A DOS time is hour << 11 | minute << 5 | seconds / 2, and a DOS date is (year - 1980) << 9 |
    // month << 5 | day. Second 59 becomes 29, and 2107 is 127 years after 1980, the most that
    // seven bits hold.
    const Case cases[] = {
        {at(2024, 3, 1, 12, 34, 56), 0x645c, 0x5861},
        {at(2024, 3, 1, 12, 34, 57), 0x645c, 0x5861},  // odd seconds round down
        {at(1980, 1, 1, 0, 0, 0), 0x0000, 0x0021},
        {at(2024, 2, 29, 23, 59, 58), (23 << 11) | (59 << 5) | 29, (44 << 9) | (2 << 5) | 29},
        {at(2023, 12, 31, 0, 0, 0), 0, (43 << 9) | (12 << 5) | 31},
        {at(2107, 12, 31, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t / SECOND);
        EXPECT_EQ(qio::zip_dos_time(c.t), c.time);
        EXPECT_EQ(qio::zip_dos_date(c.t), c.date);
        // Reading back gives the even second: 12:34:57 returns as 12:34:56, while a time with even
        // seconds returns unchanged.
        EXPECT_EQ(qio::zip_time_from_dos(c.time, c.date), c.t - (c.t / SECOND % 2) * SECOND);
    }
    // Fields outside the calendar still give a time: month 0 counts as January, day 0 as the first,
    // and 31 February runs on into March.
    EXPECT_EQ(qio::zip_time_from_dos(0, (44 << 9) | (0 << 5) | 5), at(2024, 1, 5, 0, 0, 0));
    // Year field 44 is 2024, and day 0 of month 3 becomes 1 March.
    EXPECT_EQ(qio::zip_time_from_dos(0, (44 << 9) | (3 << 5) | 0), at(2024, 3, 1, 0, 0, 0));
    // February 2023 has 28 days, so day 31 lies three days past its end, on 3 March.
    EXPECT_EQ(qio::zip_time_from_dos(0, (43 << 9) | (2 << 5) | 31), at(2023, 3, 3, 0, 0, 0));
}

TEST_F(Zip_Read, CreatingAnArchiveLeavesTheEmptyArchive) {
    std::string path = host("new.zip");
    EXPECT_FALSE(mount_zip(path, RW).ok) << "a missing archive needs CREATE";
    // The refused mount must not leave a new file behind either.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(mount_zip("nowhere://x.zip", RWC).ok);

    // With CREATE the old content is replaced and not parsed, so it does not matter that it is no
    // archive.
    write_host_file(path, "old content that is not an archive");
    qio::Mount* m = must_mount_zip(path, RWC);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(listing(m, "."), std::vector<std::string>{});
    // The expected bytes are an end record alone, 22 of them. The host file is read while the
    // mount is still open, so they must have left the cache by then.
    EXPECT_EQ(read_host_file(path), build_zip({}).bytes) << "on disk as soon as the mount is made";
    unmount(m);
    // An unmount without changes leaves the same bytes.
    EXPECT_EQ(read_host_file(path), build_zip({}).bytes);

    // A request that names no source gives a mount on which everything fails.
    auto [none, ok] = qio::mount(ctx, "none", qio::Mount_Flag::READ, &qio::zip_operations, qio::Mount_Request{});
    // Mounting itself succeeds; the lack of a source shows in the operations that follow.
    ASSERT_TRUE(ok);
    EXPECT_FALSE(qio::stream_open_file_on(ctx, none, "x", File_Flag::WRITE | File_Flag::CREATE).ok);
    // listing takes the mount's lock itself, so it runs before the guard below, which covers the
    // direct calls.
    EXPECT_EQ(listing(none, "."), (std::vector<std::string>{"<failed>"}));
    std::lock_guard guard(none->lock);
    EXPECT_FALSE(none->operations->mkdir(none, "d"));
    EXPECT_FALSE(none->operations->remove(none, "x"));
}

}  // namespace
