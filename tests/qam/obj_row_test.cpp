// The "OBJ" writer row: whole scenes with one vertex numbering, the stream's failures; both mesh
// writer rows inside the asset system and the reference count they keep on the producer's scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixture.h"
#include "qam/mesh_formats.h"
#include "qts/qts.h"

namespace {

using qam::float4;

// A scene of one model over arrays owned by the test.
struct Scene_Data {
    std::vector<std::vector<float4>> positions;
    std::vector<std::vector<u32>> indices;
    std::vector<qam::FBX_Vertices> vertices;
    std::vector<qam::FBX_Mesh> meshes;
    qam::FBX_Model model{};
    qam::FBX_Scene scene{};

    void add(std::vector<float4> p, std::vector<u32> i) {
        positions.push_back(std::move(p));
        indices.push_back(std::move(i));
    }
    // Points the scene at the vectors above and at `model` inside this object, so the object must
    // stay where it is and outlive each use of the returned scene. Call it after the last add;
    // calling it again without one gives the same scene.
    qam::FBX_Scene* build() {
        // Both arrays reach their full size before the loop takes addresses into them; growing
        // them inside it would leave earlier `vertices` pointers dangling. New elements are
        // value-initialized, so normals, colors and UVs stay empty.
        vertices.resize(positions.size());
        meshes.resize(positions.size());
        for (usize k = 0; k < positions.size(); k++) {
            vertices[k].positions = {positions[k].data(), i64(positions[k].size())};
            meshes[k].vertices = &vertices[k];
            meshes[k].indices = {indices[k].data(), i64(indices[k].size())};
        }
        model.meshes = {meshes.data(), i64(meshes.size())};
        scene.models = {&model, 1};
        return &scene;
    }
};

class Obj_Row : public qam_format_test::Format_Test {
protected:
    // Writes through a stream on a fake disk; `prepare` may cut its writes short or fail the stream.
    bool write(qam::FBX_Scene* scene, qio_test::Fake_Disk* disk, void (*prepare)(qio::Stream*) = nullptr) {
        qio::Mount* m = mount_fake(disk, "out");
        qio::Stream* s = open_on(m, "f", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        if (prepare) prepare(s);
        // The result is taken from obj_write alone, before the close, so a false answer means the
        // writer itself noticed the failure.
        const bool ok = qam::obj_write(nullptr, s, scene, 0);
        qio::stream_close(s);
        qio::unmount_unlocked(ctx, m);
        return ok;
    }
};

TEST_F(Obj_Row, MeshesShareOneNumberingAndReadBackWithTheirTriangles) {
    Scene_Data d;
    // Four positions take the numbers 1 to 4 and the empty mesh takes none, so index 0 of the
    // third mesh becomes 4 + 0 + 1 = 5 and its face reads 5 6 7.
    d.add({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}}, {0, 1, 2, 0, 2, 3});
    d.add({}, {0, 1, 2});  // no positions: nothing of it is written
    d.add({{5, 0, 0, 1}, {6, 0, 0, 1}, {5, 1, 0, 1}}, {0, 1, 2});
    qio_test::Fake_Disk disk;
    disk.max_write = 7;  // partial writes are repeated for the remainder
    ASSERT_TRUE(write(d.build(), &disk));
    const std::string text(disk.bytes.begin(), disk.bytes.end());
    EXPECT_NE(text.find("f 1 2 3\nf 1 3 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("f 5 6 7\n"), std::string::npos) << text;

    const qam::Read_Result r = read_bytes(qam::obj_read, qio_test::as_bytes(text), 0, "back.obj");
    ASSERT_TRUE(r.ok);
    const auto* back = static_cast<qam::FBX_Scene*>(r.data);
    ASSERT_EQ(back->models.count, 1);
    i64 triangles = 0;
    // Summed over whatever meshes the reader made, so the check does not depend on how it groups
    // faces: 6 / 3 + 3 / 3 = 3 triangles.
    for (i64 k = 0; k < back->models.data[0].meshes.count; k++) triangles += back->models.data[0].meshes.data[k].indices.count / 3;
    EXPECT_EQ(triangles, 3);
    qam::obj_free(nullptr, r.data);
}

TEST_F(Obj_Row, EmptyScenesFailedStreamsAndMissingScenes) {
    {
        SCOPED_TRACE("no models");
        qam::FBX_Scene empty{};
        qio_test::Fake_Disk disk;
        EXPECT_TRUE(write(&empty, &disk));
        EXPECT_EQ(disk.count('w'), 0u);
    }
    {
        SCOPED_TRACE("a model without meshes");
        Scene_Data d;
        qio_test::Fake_Disk disk;
        EXPECT_TRUE(write(d.build(), &disk));
        EXPECT_TRUE(disk.bytes.empty());
    }
    Scene_Data d;
    d.add({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}, {0, 1, 2});
    {
        SCOPED_TRACE("a stream already failed");
        qio_test::Fake_Disk disk;
        // The flag is cleared after the open and before the writer runs; the writer has to report
        // it without trying a write.
        EXPECT_FALSE(write(d.build(), &disk, [](qio::Stream* s) { s->good = false; }));
        EXPECT_EQ(disk.count('w'), 0u);
    }
    {
        SCOPED_TRACE("a stream that fails during the write");
        qio_test::Fake_Disk disk;
        disk.write_budget = 10;
        EXPECT_FALSE(write(d.build(), &disk));
    }
    {
        SCOPED_TRACE("no scene");
        qio_test::Fake_Disk disk;
        EXPECT_FALSE(write(nullptr, &disk));
        EXPECT_EQ(disk.count('w'), 0u);
    }
}

// The count the row's write saw: the asset system's row with a write that notes it first.
i32 count_at_write = -1;
bool noting_write(qam::Context* ctx, qio::Stream* s, void* scene, u64 options) {
    // Noted before the write and read by the test after resource_wait, since the variable has no
    // lock of its own. A null scene notes -1, which no real count matches.
    count_at_write = scene ? static_cast<qam::FBX_Scene*>(scene)->ref_count : -1;
    return qam::obj_write(ctx, s, scene, options);
}

// The reference count of the mesh writer rows: one clone per request, dropped by the request's free.
class Mesh_Writer_Rows : public qam_format_test::Format_Test {
protected:
    qts::Context tasks;
    qam::Context* am = nullptr;

    void SetUp() override {
        Format_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        // Clone and free are the library's own functions, so the count that noting_write sees is
        // the one real requests get. The row keeps the name "OBJ" because write_file picks the
        // writer by name.
        const std::vector<qam::Writer> writers{{"OBJ", noting_write, qam::obj_writer_clone, qam::obj_writer_free},
                                               qam::fbx_writer_row()};
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, {}, writers));
    }
    void TearDown() override {
        // The reverse of SetUp: the asset context was started over both the task system and the
        // file context, so it ends before either.
        qam::fini(am);
        delete am;
        qts::fini(tasks);
        Format_Test::TearDown();
    }
};

TEST_F(Mesh_Writer_Rows, TheRequestHoldsOneReferenceWhilePending) {
    const qam::Writer row = qam::obj_writer_row();
    EXPECT_EQ(row.name, "OBJ");
    EXPECT_EQ(row.write, qam::obj_write);
    EXPECT_EQ(row.clone, qam::obj_writer_clone);
    EXPECT_EQ(row.free, qam::obj_writer_free);
    Scene_Data d;
    d.add({{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}}, {0, 1, 2});
    qam::FBX_Scene* scene = d.build();
    EXPECT_EQ(scene->ref_count, 0);
    // Option bit 0 asks the clone to share: it hands back the same scene and raises the count from
    // 0 to 1. The scene lives in this test's `d`, so the request has to be disposed before the
    // test ends.
    qam::Resource* r = qam::write_file(am, host("one.obj"), "OBJ", scene, 1);
    ASSERT_NE(r, nullptr);
    qam::resource_wait(r);
    EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED);
    EXPECT_EQ(count_at_write, 1);
    qam::dispose(r);
    EXPECT_EQ(scene->ref_count, 0);
    EXPECT_EQ(scene->models.data[0].meshes.data[0].indices.count, 3) << "the scene is the producer's, intact";
    EXPECT_EQ(qio_test::read_host_file(host("one.obj")).substr(0, 2), "v ");

    // Without the share bit the clone is null, the request has no scene and fails.
    for (const char* row : {"OBJ", "FBX"}) {
        SCOPED_TRACE(row);
        r = qam::write_file(am, host("none"), row, scene, 0);
        ASSERT_NE(r, nullptr);
        // A clone that gives null takes no reference, so the count is 0 both before the wait and
        // after the dispose.
        EXPECT_EQ(scene->ref_count, 0);
        qam::resource_wait(r);
        EXPECT_NE(qam::resource_status(r), qam::Status::COMPLETED);
        qam::dispose(r);
        EXPECT_EQ(scene->ref_count, 0);
    }
    EXPECT_FALSE(qam::fbx_write(nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(qam::obj_write(nullptr, nullptr, nullptr, 0));

    // The "FBX" row writes a binary document through the request's stream.
    const qam::Writer fbx = qam::fbx_writer_row();
    EXPECT_EQ(fbx.name, "FBX");
    EXPECT_EQ(fbx.write, qam::fbx_write);
    EXPECT_EQ(fbx.clone, qam::fbx_writer_clone);
    EXPECT_EQ(fbx.free, qam::fbx_writer_free);
    r = qam::write_file(am, host("one.fbx"), "FBX", scene, 1);
    ASSERT_NE(r, nullptr);
    qam::resource_wait(r);
    EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED);
    qam::dispose(r);
    EXPECT_EQ(scene->ref_count, 0);
    const std::string document = qio_test::read_host_file(host("one.fbx"));
    // The length is given because the signature's last byte is a NUL: 20 characters and the zero
    // make 21, while a string built from the plain literal would end at 20.
    EXPECT_EQ(document.substr(0, 21), std::string("Kaydara FBX Binary  \0", 21));
    EXPECT_GT(document.size(), 300u);
}

TEST(Mesh_Writer_Clone, ASecondOutstandingCloneFailsTheAssertionAtTheFree) {
    using Clone = void* (*)(qam::Context*, void*, u64);
    using Free = void (*)(qam::Context*, void*);
    const struct {
        const char* row;
        Clone clone;
        Free free;
    } rows[] = {{"OBJ", qam::obj_writer_clone, qam::obj_writer_free},
                {"FBX", qam::fbx_writer_clone, qam::fbx_writer_free}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        qam::FBX_Scene scene{};
        EXPECT_EQ(row.clone(nullptr, &scene, 0), nullptr);
        EXPECT_EQ(scene.ref_count, 0);
        EXPECT_EQ(row.clone(nullptr, &scene, 1), &scene);
        EXPECT_EQ(row.clone(nullptr, &scene, 1), &scene);
        EXPECT_EQ(scene.ref_count, 2);
        // The free drops the count from 2 to 1 and requires 0, hence the number in the message.
        // The death happens in a child process, so the count here stays 2 and the next row starts
        // with a fresh scene.
        EXPECT_DEATH(row.free(nullptr, &scene), "ref_count = 1");
    }
}

}  // namespace
