// Writes on the calling thread (`write_file_sync`): the writer row's clone, write and free all happen
// before the call returns, under the same rules as a worker's write request.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>

#include "qam/mesh_formats.h"
#include "qam_fixture.h"

namespace qam_test {
namespace {

using qam::Status;

TEST_F(Qam_Test, SyncWriteKeepsTheOldFileUnlessTheWriteSucceeds) {
    struct Case {
        const char* handler;
        Status status;
    };
    const Case cases[] = {
        {"NOPE", Status::MALFORMED},
        {"UNKNOWN", Status::UNSUPPORTED},
        {"NULLCLONE", Status::UNSUPPORTED},
        {"TXT", Status::COMPLETED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        reset_recorder();
        const std::string path = host(fmt::format("kept_{}.txt", c.handler));
        {
            std::ofstream old(path, std::ios::binary);
            old << "the old content";
        }
        Text text;
        text.content = "new";
        EXPECT_EQ(qam::write_file_sync(am, path, c.handler, &text, 1), c.status);
        const bool replaced = c.status == Status::COMPLETED;
        EXPECT_EQ(qio_test::read_host_file(path), replaced ? "new" : "the old content");
        usize entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            entries += e.path().filename().string().starts_with(fmt::format("kept_{}.txt", c.handler));
        EXPECT_EQ(entries, 1u);  // no staging file left beside it
        // The row's free has run before the call returned: the shared clone's reference is back.
        EXPECT_EQ(text.references.load(), 1);
        std::lock_guard g(recorder().mutex);
        const bool has_row = std::string_view(c.handler) != "UNKNOWN";
        EXPECT_EQ(recorder().clone_flags, has_row ? std::vector<u64>{1} : std::vector<u64>{});
        // Bit 0 (share) goes to the clone only; the write sees it clear.
        if (std::string_view(c.handler) == "TXT" || std::string_view(c.handler) == "NOPE") {
            EXPECT_EQ(recorder().write_flags, std::vector<u64>{0});
        }
    }
    EXPECT_EQ(am->request_count.load(), 0u);  // no request was made
}

TEST_F(Qam_Test, SyncWriteWhoseBytesDoNotReachTheFileIsMalformed) {
    Text text;
    text.content = "0123456789";
    flaky.write_budget = 3;
    EXPECT_EQ(qam::write_file_sync(am, "flaky:///lost.txt", "LIAR", &text, 0), Status::MALFORMED);
    EXPECT_EQ(flaky_file("/lost.txt"), std::nullopt);
    flaky.write_budget = ~u64{0};
    flaky.fail_close = true;
    EXPECT_EQ(qam::write_file_sync(am, "flaky:///closed.txt", "TXT", &text, 0), Status::MALFORMED);
    EXPECT_EQ(flaky_file("/closed.txt"), std::nullopt);
    flaky.fail_close = false;
    // A mount that is not ready yet is waited for on the calling thread.
    flaky.not_ready = 3;
    EXPECT_EQ(qam::write_file_sync(am, "flaky:///late.txt", "TXT", &text, 0), Status::COMPLETED);
    EXPECT_EQ(flaky_file("/late.txt"), "0123456789");
    // A path on no mount cannot be opened.
    EXPECT_EQ(qam::write_file_sync(am, "nomount:///x.txt", "TXT", &text, 0), Status::NOT_FOUND);
}

// Why a write failed reaches its caller, through a write on the calling thread and through a request:
// the system's reason of a write the medium refused, and of a file that cannot be made; none for a write
// that succeeded or a writer that failed on its own.
TEST_F(Qam_Test, AFailedWriteTellsTheSystemsReason) {
    struct Case {
        const char* name;
        std::string path;
        const char* handler;
        int write_errno;
        Status sync_status, request_status;
        int error;
    };
    const Case cases[] = {
        {"disk full", "flaky:///full.txt", "TXT", ENOSPC, Status::MALFORMED, Status::MALFORMED, ENOSPC},
        {"missing folder", host("missing/x.txt"), "TXT", 0, Status::NOT_FOUND, Status::UNSUPPORTED, ENOENT},
        {"writer fails", "flaky:///refused.txt", "NOPE", 0, Status::MALFORMED, Status::MALFORMED, 0},
        {"written", "flaky:///kept.txt", "TXT", 0, Status::COMPLETED, Status::COMPLETED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Text text;
        text.content = "0123456789";
        flaky.write_budget = c.write_errno ? 3 : ~u64{0};
        flaky.write_errno = c.write_errno;
        i32 error = -1;
        EXPECT_EQ(qam::write_file_sync(am, c.path, c.handler, &text, 0, &error), c.sync_status);
        EXPECT_EQ(error, c.error);

        flaky.write_budget = c.write_errno ? 3 : ~u64{0};
        qam::Resource* r = qam::write_file(am, c.path, c.handler, &text, 0);
        ASSERT_TRUE(r);
        qam::resource_wait(r);
        EXPECT_EQ(qam::resource_status(r), c.request_status);
        EXPECT_EQ(qam::resource_error(r), c.error);
        qam::dispose(r);
    }
}

// A write cut part way by the storage (here the file-size limit of a child process, whose signal is
// ignored, so that the write fails with EFBIG as on a full disk) over a file with a name of 250 bytes
// and one with a short name: the old file keeps its bytes and nothing is left beside it. A write that
// succeeds replaces the file by a rename (a new inode) up to the longest name a folder takes.
TEST_F(Qam_Test, AWriteCutPartWayKeepsTheOldFileWhateverTheLengthOfItsName) {
    const std::string folder = std::filesystem::path(host("x")).parent_path().string();
    const std::string names[] = {std::string(246, 'h') + ".txt", "cut.txt", std::string(NAME_MAX - 4, 'l') + ".txt"};
    const std::string old_bytes(2000, 'o');
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::string path = folder + "/" + name;
        {
            std::ofstream old(path, std::ios::binary);
            old << old_bytes;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {16384, 16384};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
            Text text;
            text.content = std::string(100000, 'n');
            i32 error = 0;
            const Status status = qam::write_file_sync(am, path, "TXT", &text, 0, &error);
            ::_exit(status == Status::MALFORMED && error == EFBIG ? 0 : 91);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(qio_test::read_host_file(path), old_bytes);
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(folder)) entries.push_back(e.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{name});

        struct stat before {}, after {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        Text text;
        text.content = "new";
        EXPECT_EQ(qam::write_file_sync(am, path, "TXT", &text, 0), Status::COMPLETED);
        EXPECT_EQ(qio_test::read_host_file(path), "new");
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
        std::filesystem::remove(path);
    }
}

// The "OBJ" writer row: the whole scene as one flat text, models and meshes in order, with running
// line counts; its clone shares the scene and counts the reference.
TEST_F(Qam_Test, ObjWriterRowWritesEveryMeshOfEveryModel) {
    qam::float4 positions[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    u32 indices[3] = {0, 1, 2};
    qam::FBX_Vertices vertices{};
    vertices.positions = {positions, 3};
    qam::FBX_Mesh meshes[3]{};
    for (auto& m : meshes) {
        m.indices = {indices, 3};
        m.vertices = &vertices;
    }
    meshes[1].transform.translation = {5, 0, 0, 1};
    qam::FBX_Model models[2]{};
    models[0].meshes = {meshes, 2};
    models[1].meshes = {meshes + 2, 1};
    qam::FBX_Scene scene{};
    scene.models = {models, 2};

    qam::Obj_Text expected;
    qam::Obj_Offsets offsets;
    for (auto& m : meshes) ASSERT_TRUE(qam::obj_write_mesh(&expected, &offsets, m));
    const std::string want(expected.view());
    qam::obj_text_free(&expected);

    ASSERT_TRUE(qam::register_writer_unlocked(am, qam::obj_writer_row()));
    const std::string path = host("scene.obj");
    EXPECT_EQ(qam::write_file_sync(am, path, "OBJ", &scene, 1), Status::COMPLETED);
    EXPECT_EQ(qio_test::read_host_file(path), want);
    EXPECT_NE(want.find("f 7 8 9"), std::string::npos);  // the third mesh's face: offsets ran on
    EXPECT_EQ(scene.ref_count, 0);

    void* clone = qam::obj_writer_clone(am, &scene, 1);
    EXPECT_EQ(clone, &scene);
    EXPECT_EQ(scene.ref_count, 1);
    qam::obj_writer_free(am, clone);
    EXPECT_EQ(scene.ref_count, 0);
}

}  // namespace
}  // namespace qam_test
