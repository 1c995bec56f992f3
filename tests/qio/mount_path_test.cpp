// The folder mount "path": a host folder as the root of a mount.
#include <algorithm>

#include "qio_fixture.h"

namespace {

using namespace qio_test;
using qio::File_Flag;

class Qio_Path_Mount : public Qio_Test {
protected:
    qio::Mount* folder = nullptr;
    std::string root;
    void SetUp() override {
        Qio_Test::SetUp();
        // The root is nested one level so that a test can put a file above it and reach that file
        // with "..".
        root = host("root/inner");
        folder = must_mount("box", &qio::path_operations,
                            qio::Mount_Request::from_string(File_Flag::READ | File_Flag::WRITE, root));
    }
};

TEST_F(Qio_Path_Mount, MountingCreatesTheRootAndNeedsAString) {
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_EQ(qio::folder_mount_root(folder), root);
    // The root has to come as a string: an empty request and one holding a pointer are both
    // refused.
    EXPECT_FALSE(qio::mount_unlocked(ctx, "bad", 0, &qio::path_operations, {}).ok);
    int dummy = 0;
    EXPECT_FALSE(
        qio::mount_unlocked(ctx, "bad", 0, &qio::path_operations, qio::Mount_Request::from_pointer(0, &dummy)).ok);
}

TEST_F(Qio_Path_Mount, PathsJoinTheRootUncleaned) {
    write_host_file(root + "/f", "inside");
    write_host_file(host("root/above"), "above");
    ASSERT_TRUE(std::filesystem::create_directory(root + "/d"));
    write_host_file(root + "/d/g", "deep");

    // Each path is appended to the root, so "../above" becomes root/inner/../above, which the host
    // resolves to root/above. The last entry reads box:\\d\g once unescaped: backslashes work as
    // separators too.
    const std::pair<const char*, const char*> reads[] = {
        {"box://f", "inside"},           {"box://f/", "inside"},  // one trailing "/" is dropped
        {"box://../above", "above"},     // ".." reaches the folder above the root
        {"box://d//g", "deep"},          {"box:\\\\d\\g", "deep"},
    };
    for (auto [path, text] : reads) {
        auto [bytes, ok] = qio::read_entire_file(path, core::heap_allocator());
        ASSERT_TRUE(ok) << path;
        EXPECT_EQ(as_string(bytes), text) << path;
        core::mem_free(bytes.data(), core::heap_allocator());
    }
    EXPECT_FALSE(qio::read_entire_file("box://f//", core::heap_allocator()).ok);  // only one "/" goes

    // The empty path is the root itself.
    EXPECT_EQ(qio::query_path(folder, "").value, qio::Ent_Kind::DIRECTORY);
    auto [ents, ok] = qio::list_directory("box://");
    ASSERT_TRUE(ok);
    // The order of a folder listing is not fixed, so the names are sorted before the comparison;
    // "above" must not appear among them.
    std::vector<std::string> names;
    for (auto& e : ents) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "f"}));
    EXPECT_EQ(qio::path_absname("box://d/../f").value, std::filesystem::canonical(root + "/f").string());
}

TEST_F(Qio_Path_Mount, FilesAreCachedOnceInTheHostStream) {
    qio::Stream* s = open_on(folder, "w", File_Flag::WRITE | File_Flag::CREATE);
    EXPECT_FALSE(s->flags & qio::Stream_Flag::CACHED);
    // The folder mount's file handle is itself a stream, opened on the host mount. Only this inner
    // one caches, so bytes are not buffered twice.
    auto* host_stream = reinterpret_cast<qio::Stream*>(s->file);
    EXPECT_TRUE(host_stream->flags & qio::Stream_Flag::CACHED);
    EXPECT_EQ(host_stream->path, root + "/w");
    // One stream of the host mount stays open throughout; the file adds the second, and closing it
    // must bring the count back to 1.
    EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), 2u);

    ASSERT_TRUE(qio::stream_write_all(s, as_bytes("buffered")));
    // The bytes wait in the host stream's cache until a flush or the close.
    EXPECT_EQ(std::filesystem::file_size(root + "/w"), 0u);
    // The folder mount already counts the 8 bytes as written, though the host file is still empty.
    EXPECT_EQ(folder->statistics.wr_bytes.load(), 8u);
    EXPECT_TRUE(qio::stream_flush(s));
    EXPECT_EQ(read_host_file(root + "/w"), "buffered");
    ASSERT_TRUE(qio::stream_write_full(s, "!", 1));
    EXPECT_TRUE(qio::stream_close(s));
    EXPECT_EQ(read_host_file(root + "/w"), "buffered!");
    EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), 1u);
    EXPECT_EQ(folder->statistics.opened_files.load(), 0u);
    // Unlike opened_files, this count does not fall at the close.
    EXPECT_EQ(folder->statistics.total_files.load(), 1u);
}

TEST_F(Qio_Path_Mount, FolderOperationsReachTheHost) {
    qio::make_directory("box://a/b");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a/b"));
    ASSERT_TRUE(qio::write_entire_file("box://a/b/file", as_bytes("x")));
    const qio::Mount_Operations& ops = qio::path_operations;
    EXPECT_TRUE(ops.rename(folder, "a/b/file", "a/moved"));
    EXPECT_TRUE(std::filesystem::exists(root + "/a/moved"));
    EXPECT_EQ(qio::query_path(folder, "a/moved").value, qio::Ent_Kind::FILE);
    EXPECT_TRUE(ops.remove(folder, "a/moved"));
    EXPECT_FALSE(qio::query_path(folder, "a/moved").ok);
    EXPECT_TRUE(ops.rmdir(folder, "a/b"));
    // Removing the folder a second time fails because it is gone, while mkdir on one that exists
    // succeeds.
    EXPECT_FALSE(ops.rmdir(folder, "a/b"));
    EXPECT_TRUE(ops.mkdir(folder, "a"));
    EXPECT_FALSE(qio::list_directory("box://missing").ok);
    EXPECT_FALSE(qio::read_entire_file("box://missing", core::heap_allocator()).ok);
}

// On Linux /dev/full accepts an open but fails writes for lack of space. The 7 bytes first wait in
// the host stream's cache, so the error appears only at the write-back and has to travel through
// the close to the caller. The counters must still drop back, which shows that a failed close
// releases the outer and the inner stream.
TEST_F(Qio_Path_Mount, AFailedWriteBackInTheHostStreamFailsTheClose) {
    auto [dev_folder, ok] = qio::mount_unlocked(ctx, "devices", 0, &qio::path_operations,
                                                qio::Mount_Request::from_string(0, "/dev"));
    ASSERT_TRUE(ok);
    EXPECT_FALSE(qio::write_entire_file("devices://full", as_bytes("no room")));
    EXPECT_EQ(dev_folder->statistics.opened_files.load(), 0u);
    EXPECT_EQ(ctx->sys_mount->statistics.opened_files.load(), 1u);
}

}  // namespace
