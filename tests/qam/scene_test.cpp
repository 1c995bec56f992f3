/*
 * Guards the memory layout that the host's `qam` scene records share with the bridge's `context`
 * records, because the bridge reads a host scene in place through a cast. The layout check runs
 * with the built table and with tables altered in one row, and its printed report is compared as
 * text. Literal offsets and alignments then pin where public fields sit. The last test passes a
 * small scene through `adopt_views` and reads its arrays back through the bridge's types.
 */
#include "qam/scene.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "context/context.h"
#include "context/records.h"

namespace {

// The printed text is the only result these tests take from the check. Null calls it without
// arguments; otherwise the given table supplies the bridge figures of the report. The capture must
// be ended before the next one starts, since GoogleTest allows one stdout capture at a time.
std::string layout_check_output(const context::FBX_Record_Layout* table) {
    testing::internal::CaptureStdout();
    if (table) qam::check_fbx_layout(table);
    else qam::check_fbx_layout();
    return testing::internal::GetCapturedStdout();
}

TEST(Scene_Records, LayoutCheckIsSilentForTheBuild) { EXPECT_EQ(layout_check_output(nullptr), ""); }

TEST(Scene_Records, LayoutCheckReportsEachDifferenceInOrder) {
    const context::FBX_Record_Layout* built = context::fbx_layout_table();
    struct Case {
        int row;
        context::FBX_Record_Layout changed;
        std::string lines;
    };
    const context::FBX_Record_Layout mesh = built[context::Layout_Mesh];
    const context::FBX_Record_Layout light = built[context::Layout_Light];
    const context::FBX_Record_Layout vertices = built[context::Layout_Vertices];
    // The built mesh row has size 688 and padding 544, so adding 16 to both gives 704 and 560, and
    // the unchanged alignment prints no line. Within a record the order is padding, size, align.
    // The host figures are literals, so a change to a record's size has to be made here too.
    const Case cases[] = {
        {context::Layout_Mesh, {mesh.size + 16, mesh.align, mesh.padding + 16},
         "padding_of(FBX_Mesh)\t\tdoes not match! - host: 544, bridge: 560\n"
         "size_of(FBX_Mesh)\t\tdoes not match! - host: 688, bridge: 704\n"},
        {context::Layout_Light, {light.size, 8, light.padding - 8},
         "padding_of(FBX_Light)\t\tdoes not match! - host: 48, bridge: 40\n"
         "align_of(FBX_Light)\t\tdoes not match! - host: 16, bridge: 8\n"},
        {context::Layout_Vertices, {vertices.size + 8, vertices.align + 8, vertices.padding + 8},
         "padding_of(FBX_Vertices)\t\tdoes not match! - host: 240, bridge: 248\n"
         "size_of(FBX_Vertices)\t\tdoes not match! - host: 400, bridge: 408\n"
         "align_of(FBX_Vertices)\t\tdoes not match! - host: 8, bridge: 16\n"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the built rows, so a change made for one record
        // cannot show up in the next report.
        context::FBX_Record_Layout table[context::FBX_LAYOUT_ROWS];
        for (int i = 0; i < context::FBX_LAYOUT_ROWS; i++) table[i] = built[i];
        table[c.row] = c.changed;
        EXPECT_EQ(layout_check_output(table), c.lines);
    }
}

TEST(Scene_Records, PublicOffsetsAndAlignments) {
    // `offset` is what this build's compiler gives, `expected` the fixed number. The name goes
    // into the failure message because all rows are checked on one source line.
    struct Field {
        const char* name;
        size_t offset, expected;
    } fields[] = {
        {"FBX_Transform.rotation", offsetof(qam::FBX_Transform, rotation), 16},
        {"FBX_Transform.scale", offsetof(qam::FBX_Transform, scale), 32},
        {"FBX_Scene.lights", offsetof(qam::FBX_Scene, lights), 16},
        {"FBX_Scene.animations", offsetof(qam::FBX_Scene, animations), 48},
        {"FBX_Scene.units", offsetof(qam::FBX_Scene, units), 64},
        {"FBX_Scene.ref_count", offsetof(qam::FBX_Scene, ref_count), 68},
        {"FBX_Model.skeleton", offsetof(qam::FBX_Model, skeleton), 16},
        {"FBX_Mesh.name", offsetof(qam::FBX_Mesh, name), 48},
        {"FBX_Mesh.secondary_name", offsetof(qam::FBX_Mesh, secondary_name), 64},
        {"FBX_Mesh.indices", offsetof(qam::FBX_Mesh, indices), 80},
        {"FBX_Mesh.keyframe_animations", offsetof(qam::FBX_Mesh, keyframe_animations), 96},
        {"FBX_Mesh.vertex_animations", offsetof(qam::FBX_Mesh, vertex_animations), 112},
        {"FBX_Mesh.vertices", offsetof(qam::FBX_Mesh, vertices), 128},
        {"FBX_Mesh.skinning", offsetof(qam::FBX_Mesh, skinning), 136},
        {"FBX_Vertices.uvs", offsetof(qam::FBX_Vertices, uvs), 64},
        {"FBX_Vertices.bone_weights", offsetof(qam::FBX_Vertices, bone_weights), 128},
        {"FBX_Vertices.bone_indices", offsetof(qam::FBX_Vertices, bone_indices), 144},
        {"FBX_Skeleton.animations", offsetof(qam::FBX_Skeleton, animations), 16},
        {"FBX_Bone.inverse_bind_pose", offsetof(qam::FBX_Bone, inverse_bind_pose), 16},
        {"FBX_Bone.bind_pose", offsetof(qam::FBX_Bone, bind_pose), 64},
        {"FBX_Bone.parent", offsetof(qam::FBX_Bone, parent), 112},
        {"FBX_Keyframe_Animation.animation", offsetof(qam::FBX_Keyframe_Animation, animation), 16},
        {"FBX_Vertex_Animation.animation", offsetof(qam::FBX_Vertex_Animation, animation), 16},
        {"FBX_Animation.frame_rate", offsetof(qam::FBX_Animation, frame_rate), 16},
        {"FBX_Animation.frame_count", offsetof(qam::FBX_Animation, frame_count), 20},
        {"FBX_Animation.duration", offsetof(qam::FBX_Animation, duration), 32},
        {"FBX_Camera.dimensions", offsetof(qam::FBX_Camera, dimensions), 16},
        {"FBX_Camera.fov", offsetof(qam::FBX_Camera, fov), 24},
        {"FBX_Camera.far", offsetof(qam::FBX_Camera, far), 32},
        {"FBX_Camera.transform", offsetof(qam::FBX_Camera, transform), 48},
        {"FBX_Camera.animations", offsetof(qam::FBX_Camera, animations), 96},
        {"FBX_Light.color", offsetof(qam::FBX_Light, color), 16},
        {"FBX_Light.intensity", offsetof(qam::FBX_Light, intensity), 32},
        {"FBX_Light.type", offsetof(qam::FBX_Light, type), 36},
        {"FBX_Light.per_type", offsetof(qam::FBX_Light, per_type), 48},
        {"FBX_Light.animations", offsetof(qam::FBX_Light, animations), 88},
    };
    for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
    // The spot block: position, rotation, then the two angles; the other kinds share its first slot.
    EXPECT_EQ(offsetof(qam::FBX_Light_Params, spot.rotation), 16u);
    EXPECT_EQ(offsetof(qam::FBX_Light_Params, spot.outer_angle), 36u);
    // The outer angle is the last four bytes, 36 to 39. Placed at 48 in `FBX_Light`, the block
    // ends at 88, exactly where `animations` is expected.
    EXPECT_EQ(sizeof(qam::FBX_Light_Params), 40u);
    // Alignment also rounds a record's size, and so the stride of an array of records: the mesh's
    // 688 bytes are 43 times 16.
    EXPECT_EQ(alignof(qam::FBX_Transform), 16u);
    EXPECT_EQ(alignof(qam::FBX_Mesh), 16u);
    EXPECT_EQ(alignof(qam::FBX_Camera), 16u);
    EXPECT_EQ(alignof(qam::FBX_Light), 16u);
    EXPECT_EQ(alignof(qam::FBX_Bone), 16u);
    EXPECT_EQ(alignof(qam::FBX_Scene), 8u);
    EXPECT_EQ(alignof(qam::FBX_Vertices), 8u);
}

TEST(Scene_Records, HostRecordsStartWithZeroTails) {
    const qam::FBX_Mesh mesh{};
    // ASSERT stops at the first non-zero byte instead of reporting one failure per byte.
    for (u8 b : mesh.tail) ASSERT_EQ(b, 0);
    // Not everything starts at zero: with `{}` the rotation's w and the scale begin at 1.
    EXPECT_EQ(mesh.transform.rotation.w, 1);
    EXPECT_EQ(mesh.transform.scale.x, 1);
    const qam::FBX_Scene scene{};
    for (u8 b : scene.tail) ASSERT_EQ(b, 0);
    EXPECT_EQ(scene.ref_count, 0);
    EXPECT_EQ(scene.units, qam::FBX_Units::Meters);
}

// A scene built in host memory as the mesh export builds one, handed to the bridge: its arrays alias
// the host's views in the bridge's tails, with the host's strides.
TEST(Scene_Records, HostBuiltSceneReadsTheSameInTheBridge) {
    // The records hold only pointers and sizes, so these vectors and strings must stay alive and
    // keep their storage until the last check through the bridge.
    std::vector<qam::float4> positions = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    std::vector<qam::float4> normals(3, qam::float4{0, 0, 1, 0});
    std::vector<u32> indices = {0, 1, 2, 2, 1, 0};
    std::string names[2] = {"Terrain", "Water"};
    qam::FBX_Vertices vertices{};
    vertices.positions = {positions.data(), 3};
    vertices.normals = {normals.data(), 3};
    std::vector<qam::FBX_Mesh> meshes(2);
    for (int i = 0; i < 2; i++) {
        meshes[i].name = {names[i].data(), i64(names[i].size())};
        // Mesh 0 views all 6 indices and mesh 1 the first 3, so a mix-up of the two shows in the
        // size as well as in the name and translation.
        meshes[i].indices = {indices.data(), 6 - 3 * i};
        meshes[i].vertices = &vertices;
        meshes[i].transform.translation.x = float(i);
    }
    qam::FBX_Model model{};
    model.meshes = {meshes.data(), 2};
    qam::FBX_Scene scene{};
    scene.models = {&model, 1};

    // The cast copies nothing. The tails are still zero at this point, so `adopt_views` has to run
    // before they are read.
    auto* bridge = reinterpret_cast<context::FBX_Scene*>(&scene);
    context::adopt_views(bridge);
    ASSERT_EQ(bridge->tail.models.size, 1u);
    const context::FBX_Model& m = bridge->tail.models.data[0];
    ASSERT_EQ(m.tail.meshes.size, 2u);
    for (int i = 0; i < 2; i++) {
        // Element 1 is reached with the bridge's own stride; if its mesh size differed from the
        // host's, the name and translation would come from the wrong bytes.
        const context::FBX_Mesh& mesh = m.tail.meshes.data[i];
        EXPECT_EQ(std::string(mesh.tail.name.data, mesh.tail.name.size), names[i]);
        EXPECT_EQ(mesh.tail.indices.size, u64(6 - 3 * i));
        EXPECT_EQ(mesh.transform.translation.x, float(i));
        EXPECT_EQ(mesh.tail.vertices.tail.positions.size, 3u);
        // Elements past the first are read on purpose, since element 0 would look right even with
        // a wrong stride.
        EXPECT_EQ(mesh.tail.vertices.tail.positions.data[1].x, 1);
        EXPECT_EQ(mesh.tail.vertices.tail.normals.data[2].z, 1);
        // The host never set colors, so their view must come out empty.
        EXPECT_EQ(mesh.tail.vertices.tail.colors.size, 0u);
    }
}

}  // namespace
