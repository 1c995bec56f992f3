// The memory mount "mem": creation rules, one handle per file, growth, folders, renames, listings
// and linked buffers.
#include <algorithm>
#include <mutex>

#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;

constexpr u8 CREATE_RW = File_Flag::READ | File_Flag::WRITE | File_Flag::CREATE;

class Qio_Mem_Mount : public Qio_Test {
protected:
    qio::Mount* mem() { return ctx->mem_mount; }
    qio::Mem_FS* fs() { return static_cast<qio::Mem_FS*>(ctx->mem_mount->instance); }
    qio::Mem_FS_File* record(std::string_view path) { return fs()->files.at(std::string(path)); }
    qio::Result<qio::Stream*> open(std::string_view path, u8 flags) {
        return qio::stream_open_file_on(ctx, mem(), path, flags);
    }
    std::string link(std::span<const u8> bytes, bool clone) {
        std::lock_guard guard(fs()->lock);
        auto [path, ok] = qio::mem_fs_link_unlocked(fs(), bytes, clone);
        EXPECT_TRUE(ok);
        return path;
    }
};

TEST_F(Qio_Mem_Mount, CreatingNeedsAnExistingFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made with mkdir first
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"no slash: the root", {}, "top", true},
        {"missing folder", {}, "dir/file", false},
        {"folder made first", {"dir"}, "dir/file", true},
        {"folder part is cleaned", {"dir"}, "dir/./file", true},
        {"leading slash needs the folder /", {}, "/lead", false},
        {"leading slash with /", {"/"}, "/lead", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& f : c.folders) ASSERT_TRUE(mem()->operations->mkdir(mem(), f));
        auto [s, ok] = open(c.path, CREATE_RW);
        EXPECT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_TRUE(qio::stream_close(s));
        }
    }
    // The file under "/" hangs under the root.
    auto [ents, ok] = qio::list_directory("mem://");
    ASSERT_TRUE(ok);
    std::vector<std::string> names;
    for (auto& e : ents) names.push_back(e.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "lead"), names.end());
    // A file's parent folder exists as soon as a file under it does.
    ASSERT_TRUE(qio::write_entire_file("mem://dir/file", as_bytes("x")));
    EXPECT_FALSE(open("dir/sub/x", CREATE_RW).ok);
}

TEST_F(Qio_Mem_Mount, OneHandlePerFile) {
    auto [first, ok] = open("f", CREATE_RW);
    ASSERT_TRUE(ok);
    EXPECT_EQ(qio::stream_size(first).value, 0u);
    char b;
    EXPECT_EQ(qio::mem_operations.read_at(mem(), first->file, &b, 1, 0), 0u);
    EXPECT_EQ(record("f")->mtime, 0);
    EXPECT_NE(record("f")->atime, 0);
    ASSERT_TRUE(qio::stream_write_full(first, "abc", 3));
    EXPECT_NE(record("f")->mtime, 0);

    // A second handle is refused, whatever the flags; CREATE cannot replace an open file either.
    EXPECT_FALSE(open("f", File_Flag::READ).ok);
    EXPECT_FALSE(open("f", CREATE_RW).ok);
    EXPECT_FALSE(mem()->operations->remove(mem(), "f"));
    EXPECT_FALSE(mem()->operations->rename(mem(), "f", "g"));
    ASSERT_TRUE(qio::stream_write_full(first, "def", 3));  // the first handle is untouched
    EXPECT_TRUE(qio::stream_close(first));

    // After the close the content is still there.
    auto [bytes, read_ok] = qio::read_entire_file("mem://f", core::heap_allocator());
    ASSERT_TRUE(read_ok);
    EXPECT_EQ(as_string(bytes), "abcdef");
    core::mem_free(bytes.data(), core::heap_allocator());

    // CREATE on a closed file starts it empty.
    auto [again, again_ok] = open("f", CREATE_RW);
    ASSERT_TRUE(again_ok);
    EXPECT_EQ(qio::stream_size(again).value, 0u);
    EXPECT_TRUE(qio::stream_close(again));
    EXPECT_FALSE(open("missing", File_Flag::READ).ok);
}

TEST_F(Qio_Mem_Mount, GrowthAndShrinking) {
    const qio::Mount_Operations& ops = qio::mem_operations;
    auto [s, ok] = open("g", CREATE_RW);
    ASSERT_TRUE(ok);
    qio::Mem_FS_File* f = record("g");
    EXPECT_EQ(ops.write_at(mem(), s->file, "0123456789", 10, 0), 10u);
    EXPECT_EQ(f->size, 10u);
    EXPECT_EQ(f->capacity, 10u);
    EXPECT_TRUE(ops.truncate(mem(), s->file, 4));
    EXPECT_TRUE(ops.truncate(mem(), s->file, 8));
    EXPECT_EQ(f->capacity, 10u);
    char buf[8];
    EXPECT_EQ(ops.read_at(mem(), s->file, buf, 8, 0), 8u);
    EXPECT_EQ(std::string(buf, 8), "01234567");  // kept from before the shrink
    EXPECT_EQ(ops.read_at(mem(), s->file, buf, 1, 8), 0u);
    EXPECT_EQ(ops.read_at(mem(), s->file, buf, 1, 9), 0u);
    EXPECT_EQ(ops.write_at(mem(), s->file, "x", 0, 0), 0u);
    EXPECT_TRUE(qio::stream_close(s));

    // Capacities run 1, 3, 6, 10, 16, 25, 39, 60, 91, 138, ...
    struct Case {
        u64 offset;
        u64 length;
        u64 capacity;
    };
    for (Case c : {Case{100, 1, 138}, Case{0, 100, 138}, Case{0, 4096, 5392}, Case{0, 1, 1}, Case{0, 3, 3}}) {
        auto [t, t_ok] = open("h", CREATE_RW);
        ASSERT_TRUE(t_ok);
        std::string data(c.length, 'w');
        EXPECT_EQ(ops.write_at(mem(), t->file, data.data(), c.length, c.offset), c.length);
        qio::Mem_FS_File* h = record("h");
        EXPECT_EQ(h->size, c.offset + c.length);
        EXPECT_EQ(h->capacity, c.capacity) << c.offset << "+" << c.length;
        EXPECT_TRUE(std::all_of(h->data, h->data + c.offset, [](u8 b) { return b == 0; }));
        EXPECT_TRUE(qio::stream_close(t));
    }
}

TEST_F(Qio_Mem_Mount, FoldersRenamesAndListings) {
    const qio::Mount_Operations& ops = qio::mem_operations;
    ASSERT_TRUE(ops.mkdir(mem(), "d"));
    EXPECT_TRUE(ops.mkdir(mem(), "d/"));  // an existing folder
    ASSERT_TRUE(ops.mkdir(mem(), "d/sub"));
    ASSERT_TRUE(qio::write_entire_file("mem://d/file", as_bytes("abc")));
    EXPECT_FALSE(ops.mkdir(mem(), "d/file"));  // an existing file
    EXPECT_EQ(qio::query_path(mem(), "d").value, qio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(qio::query_path(mem(), "d//file").value, qio::Ent_Kind::FILE);
    EXPECT_FALSE(qio::query_path(mem(), "d/none").ok);
    EXPECT_EQ(qio::query_path(mem(), "").value, qio::Ent_Kind::DIRECTORY);

    auto [ents, ok] = qio::list_directory("mem://d/.");
    ASSERT_TRUE(ok);
    ASSERT_EQ(ents.size(), 2u);
    std::sort(ents.begin(), ents.end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ(ents[0].name, "file");
    EXPECT_EQ(ents[0].kind, qio::Ent_Kind::FILE);
    EXPECT_EQ(ents[0].mtime, record("d/file")->mtime);
    EXPECT_EQ(ents[0].atime, record("d/file")->atime);
    EXPECT_NE(ents[0].mtime, 0);
    EXPECT_EQ(ents[1].name, "sub");
    EXPECT_EQ(ents[1].kind, qio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(ents[1].mtime, 0);
    EXPECT_FALSE(qio::list_directory("mem://d/file").ok);
    EXPECT_FALSE(qio::list_directory("mem://none").ok);

    // Removing: only closed files; folders only when empty.
    EXPECT_FALSE(ops.remove(mem(), "d"));
    EXPECT_FALSE(ops.rmdir(mem(), "d"));
    EXPECT_TRUE(ops.rmdir(mem(), "d/sub"));
    EXPECT_FALSE(qio::query_path(mem(), "d/sub").ok);

    // Renaming onto a stored file fails; onto a free path the file moves with its content.
    ASSERT_TRUE(qio::write_entire_file("mem://other", as_bytes("zzz")));
    EXPECT_FALSE(ops.rename(mem(), "d/file", "other"));
    EXPECT_FALSE(ops.rename(mem(), "none", "x"));
    EXPECT_TRUE(ops.rename(mem(), "d/./file", "new/place"));  // parents are made as folders
    EXPECT_FALSE(qio::query_path(mem(), "d/file").ok);
    EXPECT_FALSE(open("d/file", File_Flag::READ).ok);
    EXPECT_EQ(qio::query_path(mem(), "new").value, qio::Ent_Kind::DIRECTORY);
    auto [bytes, read_ok] = qio::read_entire_file("mem://new/place", core::heap_allocator());
    ASSERT_TRUE(read_ok);
    EXPECT_EQ(as_string(bytes), "abc");
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_TRUE(ops.rename(mem(), "new/place", "back"));
    EXPECT_TRUE(ops.remove(mem(), "back"));
    EXPECT_FALSE(qio::query_path(mem(), "back").ok);
    // Deleting the last file of a folder leaves the folder.
    EXPECT_EQ(qio::query_path(mem(), "new").value, qio::Ent_Kind::DIRECTORY);
    EXPECT_TRUE(ops.rmdir(mem(), "new"));

    // abspath looks the path up exactly as given.
    EXPECT_EQ(qio::absolute_path(mem(), "other").value, "other");
    EXPECT_FALSE(qio::absolute_path(mem(), "./other").ok);
}

TEST_F(Qio_Mem_Mount, LinkedBuffersTakeTheLowestFreeNumberAndVanishAtClose) {
    std::string text = "linked bytes";
    std::string p0 = link(as_bytes(text), false);
    std::string p1 = link(as_bytes(text), true);
    EXPECT_EQ(p0, "/tmp/0");
    EXPECT_EQ(p1, "/tmp/1");
    EXPECT_EQ(qio::query_path(mem(), "/tmp").value, qio::Ent_Kind::DIRECTORY);
    EXPECT_EQ(record(p0)->data, reinterpret_cast<const u8*>(text.data()));  // read in place
    EXPECT_NE(record(p1)->data, reinterpret_cast<const u8*>(text.data()));  // its own copy

    // Never for writing; read once; the close deletes it and frees its number.
    EXPECT_FALSE(open(p0, File_Flag::WRITE).ok);
    EXPECT_FALSE(open(p0, File_Flag::READ | File_Flag::WRITE).ok);
    auto [bytes, ok] = qio::read_entire_file("mem://" + p0, core::heap_allocator());
    ASSERT_TRUE(ok);
    EXPECT_EQ(as_string(bytes), text);
    core::mem_free(bytes.data(), core::heap_allocator());
    EXPECT_FALSE(qio::query_path(mem(), p0).ok);
    EXPECT_EQ(text, "linked bytes");  // the caller's buffer is left alone
    EXPECT_EQ(link(as_bytes(text), false), "/tmp/0");

    // An empty buffer links and reads as nothing.
    std::string empty_path = link({}, false);
    EXPECT_EQ(empty_path, "/tmp/2");
    auto [none, none_ok] = qio::read_entire_file("mem://" + empty_path, core::heap_allocator());
    EXPECT_TRUE(none_ok);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(read_text("mem://" + p1), text);  // and frees its copy
}

TEST_F(Qio_Mem_Mount, LinkNumbersGrowByOneWord) {
    u8 byte = 1;
    for (int i = 0; i < 64; i++) {
        std::string p = link({&byte, 1}, false);
        EXPECT_EQ(p, "/tmp/" + std::to_string(i));
    }
    EXPECT_EQ(fs()->slots.size(), 1u);
    EXPECT_EQ(link({&byte, 1}, false), "/tmp/64");
    EXPECT_EQ(fs()->slots.size(), 2u);
    // Freeing a number in the first word makes it the next one taken.
    EXPECT_EQ(read_text("mem:///tmp/17"), "\x01");
    EXPECT_EQ(link({&byte, 1}, false), "/tmp/17");
    for (int i = 0; i <= 64; i++) {
        auto [s, ok] = open("/tmp/" + std::to_string(i), File_Flag::READ);
        ASSERT_TRUE(ok) << i;
        EXPECT_TRUE(qio::stream_close(s));
    }
    EXPECT_TRUE(fs()->files.empty());
    EXPECT_EQ(fs()->slots, (std::vector<u64>{0, 0}));
}

TEST_F(Qio_Mem_Mount, AMountWithAnOpenFileStaysMounted) {
    auto [m, ok] = qio::mount_unlocked(ctx, "scratch", 0, &qio::mem_operations, {});
    ASSERT_TRUE(ok);
    ASSERT_TRUE(qio::write_entire_file("scratch://closed", as_bytes("abc")));
    auto [s, open_ok] = qio::stream_open_file_on(ctx, m, "open", CREATE_RW);
    ASSERT_TRUE(open_ok);
    auto* record_of_open = reinterpret_cast<qio::Mem_FS_File*>(s->file);
    // The context refuses to unmount while the file is open.
    EXPECT_FALSE(qio::unmount_unlocked(ctx, m));
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_FALSE(record_of_open->open.load());
    EXPECT_TRUE(qio::unmount_unlocked(ctx, m));
}

}  // namespace
