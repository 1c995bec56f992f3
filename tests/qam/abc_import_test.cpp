// The "ABC" reader row: takes from time samplings, cameras, meshes, and the row inside the asset
// system. Archives are written in the test with the writer; whatever is not released shows in the
// sanitizer build's leak check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "abc_scene_fixture.h"
#include "qam/abc/import.h"
#include "qam/format_fixture.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qts/qts.h"

namespace {

using namespace abc_test;
using P = Plain_Old_Data_Type;

// One time sampling of the archive's block.
struct Sampling {
    // Stored as u32 max_samples, f64 per_cycle, u32 number of times and the times, so {48, 1.0 /
    // 24, {0}} takes 4 + 8 + 4 + 8 = 24 bytes. The sample count and the number of stored times are
    // independent.
    u32 max_samples = 1;
    f64 per_cycle = 1;
    std::vector<f64> times;
};

// The archive of `write_archive` with the given time samplings (the block may be empty).
bool write_archive_with(Ogawa_Writer* w, const Output_Object& root, const std::vector<Sampling>& samplings) {
    // Bytes 8 to 15 stay zero until the root group has been placed; its offset is then written
    // over them.
    const u8 header[16] = {'O', 'g', 'a', 'w', 'a', 0xFF, 0x00, 0x01};
    if (!w->output.ogawa_write_at(&w->output, header, 16, 0)) return false;
    w->position = 16;
    // Slots 0 and 1 take the two i32 values, 2 the top object, 4 the time samplings, while 3 and 5
    // are empty data. Each is filled once its target has been written, so the order of filling is
    // free.
    auto group = write_group(w, 6);
    if (!group || !w->output.ogawa_write_at(&w->output, &*group, 8, 8)) return false;
    auto version = write_i32_data(w, 0);
    auto library = write_i32_data(w, 10716);
    if (!version || !library) return false;
    if (!write_group_slot(w, *group, 0, *version) || !write_group_slot(w, *group, 1, *library)) return false;
    // Adds raw bytes to the data block that is open between begin_data and end_data; nothing else
    // may be written through w in that span.
    auto append = [&](const void* bytes, u64 n) {
        if (!w->output.ogawa_write_at(&w->output, bytes, n, w->position)) return false;
        w->position += n;
        return true;
    };
    if (!begin_data(w)) return false;
    for (const Sampling& s : samplings) {
        const u32 stored = static_cast<u32>(s.times.size());
        if (!append(&s.max_samples, 4) || !append(&s.per_cycle, 8) || !append(&stored, 4)) return false;
        for (f64 t : s.times)
            if (!append(&t, 8)) return false;
    }
    auto block = end_data(w);
    if (!block || !write_group_slot(w, *group, 4, *block)) return false;
    if (!write_group_slot(w, *group, 3, OGAWA_EMPTY_DATA) || !write_group_slot(w, *group, 5, OGAWA_EMPTY_DATA)) return false;
    // Only the properties and children of root are passed on; its name and metadata are not
    // written here.
    auto top = write_object_headers(w, root.properties, root.children);
    return top && write_group_slot(w, *group, 2, *top);
}

// Sets 5 of the 16 camera values and leaves the rest 0. Film sizes are in centimetres, so 3.6 is
// expected back as 36 millimetres; clip distances come back divided by 100, so 10 becomes 0.1.
std::vector<f64> core_sample(f64 focal, f64 h, f64 v, f64 near_plane, f64 far_plane) {
    std::vector<f64> c(16, 0);
    c[0] = focal;
    c[1] = h;
    c[3] = v;
    c[14] = near_plane;
    c[15] = far_plane;
    return c;
}

class Abc_Import : public Abc_Scene {
protected:
    // Released in TearDown through abc_free. It stays null in a test that frees its own scenes.
    FBX_Scene* scene = nullptr;

    void TearDown() override {
        abc_free(nullptr, scene);
        Abc_Scene::TearDown();
    }

    // Writes the archive and reads it with the row, from the memory stream.
    void import(const Output_Object& root, const std::vector<Sampling>& samplings) {
        // Call this once per test: a second call would overwrite scene, and the first scene would
        // not be released.
        ASSERT_TRUE(write_archive_with(&writer, root, samplings));
        Read_Result_Check r = read_back();
        ASSERT_TRUE(r.ok) << log_text();
        scene = r.scene;
    }

    struct Read_Result_Check {
        FBX_Scene* scene = nullptr;
        bool ok = false;
    };
    Read_Result_Check read_back() {
        qam::Read_Result r = abc_read(nullptr, stream, 0);
        return {static_cast<FBX_Scene*>(r.data), r.ok};
    }

    // Each inner vector is one sample of .core. With no cores the camera keeps an empty .geom:
    // such a camera is imported with zeros, while one without .geom is left out.
    Output_Object camera(std::string_view name, const std::vector<std::vector<f64>>& cores) {
        Output_Object o = b.object(name, "AbcGeom_Camera_v1");
        Output_Property geom = Scene_Builder::compound(".geom", {});
        if (!cores.empty()) geom.children.push_back(b.prop(".core", Property_Type::Scalar, P::Float64, 16, cores));
        o.properties = {geom};
        return o;
    }

    static std::string name_of(FBX_View<char> v) { return std::string(v.data, v.count); }
};

// The first sampling is not turned into a take, so a single one gives none. The scene still has
// one model, without meshes, although the root has no children.
TEST_F(Abc_Import, TimeSamplingsBecomeTakes) {
    Output_Object root;
    // One sampling: no take.
    import(root, {{1, 1, {0}}});
    EXPECT_EQ(scene->animations.count, 0);
    EXPECT_EQ(scene->units, FBX_Units::Meters);
    EXPECT_EQ(scene->ref_count, 0);
    EXPECT_EQ(scene->lights.count, 0);
    ASSERT_EQ(scene->models.count, 1);
    EXPECT_EQ(scene->models.data[0].meshes.count, 0);
}

TEST_F(Abc_Import, TakesFromCyclicAcyclicAndUnstoredTimes) {
    Output_Object root;
    // With this time per cycle the times count as listed, not by a rate: {1, 2, 5} must give start
    // 1, end 5 and duration 4.
    const f64 acyclic = ACYCLIC_TIME_PER_CYCLE;
    import(root, {{1, 1, {0}},
                  {48, 1.0 / 24, {0}},
                  {3, acyclic, {1, 2, 5}},
                  {10, acyclic, {7}},
                  {0, acyclic, {}},
                  {5, 0, {}},
                  {0xFFFFFFFFu, 0.5, {2}}});
    ASSERT_EQ(scene->animations.count, 6);
    struct Want {
        const char* name;
        f32 rate;
        i32 frames;
        f32 start, end, duration;
    };
    // For a cyclic sampling the rate is 1 / per_cycle, the start is the stored time and the
    // duration is frames / rate: 48 samples at 1/24 run from 0 to 48 / 24 = 2.
    const Want want[] = {
        {"animation1", 24, 48, 0, 2, 2},
        {"animation2", 0, 3, 1, 5, 4},
        // One stored time and a rate of 0 as f32: the end stays at the start.
        {"animation3", 0, 10, 7, 7, 0},
        {"animation4", 0, 0, 0, 0, 0},
        // A time per cycle of 0: rate 1, no stored time: 0 to frame_count.
        {"animation5", 1, 5, 0, 5, 5},
        // 2^32 - 1 samples are clamped to the largest i32.
        {"animation6", 2, 2147483647, 2, 2 + 2147483647.0f / 2, 2147483647.0f / 2},
    };
    // The comparisons are exact. In the last row 2147483647 becomes 2147483648 as f32, half of it
    // is 1073741824, and adding the start of 2 is lost in rounding, so end equals duration.
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(want[i].name);
        const FBX_Animation& a = scene->animations.data[i];
        EXPECT_EQ(name_of(a.name), want[i].name);
        EXPECT_EQ(a.frame_rate, want[i].rate);
        EXPECT_EQ(a.frame_count, want[i].frames);
        EXPECT_EQ(a.start, want[i].start);
        EXPECT_EQ(a.end, want[i].end);
        EXPECT_EQ(a.duration, want[i].duration);
        EXPECT_TRUE(std::isfinite(a.end) && std::isfinite(a.duration));
    }
}

TEST_F(Abc_Import, CamerasFilmFieldOfViewClippingAndKeyframes) {
    // These values reach the limits: a near plane of 0.05 would become 0.0005 and is raised to
    // 0.001, while a far plane of 0 is replaced by 1000. A near plane of exactly 0, as in
    // under_mesh, gives 0.1 instead.
    Output_Object cam = camera("cam", {core_sample(35, 3.6, 2.4, 0.05, 0)});
    Output_Object three = camera("three", {core_sample(35, 3.6, 2.4, 10, 500), core_sample(50, 3.6, 2.4, 10, 500),
                                           core_sample(17.5, 3.6, 2.4, 10, 500)});
    Output_Object no_core = camera("no_core", {});
    Output_Object no_geom = b.object("no_geom", "AbcGeom_Camera_v1");
    // A camera below a mesh object, below a transform of one sample.
    Output_Object mesh = b.object("mesh", "AbcGeom_PolyMesh_v1");
    mesh.properties = {b.xform({{0x10}}, {{1, 2, 3}})};
    mesh.children = {camera("under_mesh", {core_sample(35, 3.6, 2.4, 0, 0)})};
    Output_Object three_parent = b.object("three_parent", "AbcGeom_Xform_v3");
    three_parent.properties = {b.xform({{0x10}}, {{4, 5, 6}})};
    three_parent.children = {three};
    Output_Object f32_core = b.object("f32_core", "AbcGeom_Camera_v1");
    std::vector<f32> narrow(16, 0);
    narrow[0] = 35;
    narrow[1] = 3.6f;
    narrow[3] = 2.4f;
    f32_core.properties = {Scene_Builder::compound(".geom", {b.prop<f32>(".core", Property_Type::Scalar, P::Float32, 16, {narrow})})};
    Output_Object root;
    // This order fixes the camera indexes checked below. Going depth first and dropping no_geom
    // gives cam, three, under_mesh, no_core, f32_core.
    root.children = {cam, no_geom, three_parent, mesh, no_core, f32_core};
    import(root, {{1, 1, {0}}, {3, 1.0 / 24, {0}}, {3, 1.0 / 30, {0}}});

    ASSERT_EQ(scene->cameras.count, 5) << "the camera without .geom is left out";
    const FBX_Camera& c0 = scene->cameras.data[0];
    EXPECT_EQ(name_of(c0.name), "cam");
    EXPECT_NEAR(c0.dimensions.x, 36, 1e-4);
    EXPECT_NEAR(c0.dimensions.y, 24, 1e-4);
    // 2 * atan(36 / (2 * 35)) in degrees, from the horizontal film size and the focal length in
    // millimetres.
    EXPECT_NEAR(c0.fov, 54.432, 1e-3);
    EXPECT_NEAR(c0.near, 0.001, 1e-9);
    EXPECT_EQ(c0.far, 1000);
    // Identity with the camera turn.
    EXPECT_EQ(c0.transform.rotation.x, 0.5f);
    EXPECT_EQ(c0.transform.rotation.w, 0.5f);
    // As many keyframe lists as the map has entries (three samplings), only entry 0 filled: one
    // sample → a transform and a field of view.
    ASSERT_EQ(c0.animations.count, 3);
    ASSERT_EQ(c0.animations.data[0].keyframes.count, 2);
    EXPECT_EQ(c0.animations.data[1].keyframes.count, 0);
    EXPECT_EQ(c0.animations.data[2].keyframes.count, 0);
    // Keyframes come in pairs, a transform and then a field of view. The angle travels in
    // translation.x of an FBX_Transform whose rotation and scale are left at identity.
    const FBX_Transform& fov_key = c0.animations.data[0].keyframes.data[1];
    EXPECT_EQ(fov_key.translation.x, c0.fov);
    EXPECT_EQ(fov_key.translation.w, 0);
    EXPECT_EQ(fov_key.rotation.w, 1);
    EXPECT_EQ(fov_key.scale.x, 1);
    EXPECT_EQ(fov_key.scale.w, 0);

    const FBX_Camera& c1 = scene->cameras.data[1];
    EXPECT_EQ(name_of(c1.name), "three");
    EXPECT_NEAR(c1.near, 0.1, 1e-7);
    EXPECT_NEAR(c1.far, 5, 1e-6);
    ASSERT_EQ(c1.animations.data[0].keyframes.count, 6);
    // Three core samples and one matrix: three pairs with the one transform.
    EXPECT_EQ(c1.transform.translation.x, 4);
    // The Z-up turn maps (x, y, z) to (x, -z, y), so the written (4, 5, 6) becomes (4, -6, 5).
    EXPECT_EQ(c1.transform.translation.y, -6);
    // The second argument is twice the focal length: 50 gives 100 and 17.5 gives 35. The last
    // factor turns radians into degrees.
    const f32 expected_fov[3] = {c1.fov, f32(2 * std::atan2(36.0, 100.0) * 57.29577951308232),
                                 f32(2 * std::atan2(36.0, 35.0) * 57.29577951308232)};
    for (int j = 0; j < 3; j++) {
        // Even indexes hold transforms, odd ones fields of view. The single matrix is repeated for
        // each core sample, so the three even entries agree.
        const FBX_Transform& t = c1.animations.data[0].keyframes.data[2 * j];
        EXPECT_EQ(t.rotation.x, c1.transform.rotation.x) << j;
        EXPECT_EQ(t.translation.x, c1.transform.translation.x) << j;
        EXPECT_NEAR(c1.animations.data[0].keyframes.data[2 * j + 1].translation.x, expected_fov[j], 1e-4) << j;
    }

    const FBX_Camera& c2 = scene->cameras.data[2];
    EXPECT_EQ(name_of(c2.name), "under_mesh");
    // The parent's transform (1, 2, 3) in the Z-up frame.
    EXPECT_EQ(c2.transform.translation.x, 1);
    EXPECT_EQ(c2.transform.translation.y, -3);
    EXPECT_EQ(c2.transform.translation.z, 2);
    EXPECT_EQ(c2.near, 0.1f);

    const FBX_Camera& c3 = scene->cameras.data[3];
    EXPECT_EQ(name_of(c3.name), "no_core");
    // Without .core the replacements for near and far are not applied either, so both stay 0. The
    // keyframe lists are still made, one per sampling, but hold nothing.
    EXPECT_EQ(c3.fov, 0);
    EXPECT_EQ(c3.dimensions.x, 0);
    EXPECT_EQ(c3.near, 0);
    EXPECT_EQ(c3.far, 0);
    ASSERT_EQ(c3.animations.count, 3);
    EXPECT_EQ(c3.animations.data[0].keyframes.count, 0);

    // Sixteen f32 values (64 bytes) are read as well.
    const FBX_Camera& c4 = scene->cameras.data[4];
    EXPECT_EQ(name_of(c4.name), "f32_core");
    EXPECT_NEAR(c4.fov, 54.432, 1e-3);
    EXPECT_NEAR(c4.dimensions.y, 24, 1e-4);
}

TEST_F(Abc_Import, DamagedArchivesThatLoadConvertWithoutACrash) {
    // Takes, a camera below a mesh, a mesh with normals and colours, all below an animated transform.
    Output_Object mesh = b.object("mesh", "AbcGeom_PolyMesh_v1");
    // The sizes agree with one another: 4 + 3 corners make 7 indices, 7 corners of 4 colour
    // components make 28 values, and 4 points have 4 normals. The undamaged mesh is therefore
    // consistent.
    mesh.properties = {Scene_Builder::compound(
        ".geom", {b.prop<i32>(".faceCounts", Property_Type::Array, P::Int32, 1, {{4, 3}}),
                  b.prop<i32>(".faceIndices", Property_Type::Array, P::Int32, 1, {{0, 1, 2, 3, 0, 2, 3}}),
                  b.prop<f32>("P", Property_Type::Array, P::Float32, 3, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}),
                  b.prop<f32>("N", Property_Type::Array, P::Float32, 3, {{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}}),
                  Scene_Builder::compound(".arbGeomParams",
                                          {Scene_Builder::compound("Color", {b.prop<f32>(".vals", Property_Type::Array, P::Float32, 4,
                                                                                         {std::vector<f32>(28, 0.5f)})})})})};
    mesh.children = {camera("cam", {core_sample(35, 3.6, 2.4, 1, 100), core_sample(20, 3.6, 2.4, 1, 100)})};
    Output_Object xf = b.object("xf", "AbcGeom_Xform_v3");
    xf.properties = {b.xform({{0x10, 0x21}}, {{1, 2, 3, 0, 1, 0, 30}, {2, 3, 4, 0, 1, 0, 60}})};
    xf.children = {mesh};
    Output_Object root;
    root.children = {xf};
    ASSERT_TRUE(write_archive_with(&writer, root, {{2, 1, {0}}, {2, 0.5, {0, 0.5}}}));
    const std::vector<u8> bytes = written();
    const core::Allocator a = core::context().allocator;
    // Runs the conversion steps directly on the loaded archive and returns false if the load
    // refuses the data. Takes come first because they fill the map that the other two steps use.
    // That map points at the archive's samplings, so the archive must live until the last step; it
    // is destroyed before the scene is freed, so the scene must not need it by then.
    auto convert = [&](const std::vector<u8>& data) {
        Archive damaged;
        if (load_ogawa_archive_from_data(&damaged, data) != Error::None) return false;
        // Raw memory from the context's allocator with a placement new, because the scene is
        // handed to abc_free and not to delete.
        auto* s = static_cast<FBX_Scene*>(core::mem_alloc(sizeof(FBX_Scene), alignof(FBX_Scene), a));
        new (s) FBX_Scene();
        Animation_Map map{List<std::pair<const Time_Sampling*, u64>>(List_Allocator<std::pair<const Time_Sampling*, u64>>(a))};
        find_all_animations(s, &damaged, &map, a);
        find_all_cameras(s, &damaged, map, a);
        find_all_meshes(s, &damaged, map);
        archive_destroy(&damaged);
        abc_free(nullptr, s);
        return true;
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(convert(bytes));
    int converted = 0;
    // Tries each length from 0 bytes to one byte short of the whole archive; a conversion that
    // goes through adds 1.
    for (size_t n = 0; n < bytes.size(); n++) converted += convert(std::vector<u8>(bytes.begin(), bytes.begin() + n));
    // The fixed seed produces the same 1000 flipped archives on each run, so a failure can be
    // repeated.
    std::mt19937 rng(77);
    for (int i = 0; i < 1000; i++) {
        std::vector<u8> flipped = bytes;
        flipped[rng() % flipped.size()] ^= static_cast<u8>(1u << (rng() % 8));
        converted += convert(flipped);
    }
    testing::internal::GetCapturedStderr();
    // If each damaged archive were refused at load, the conversion steps would not have met any
    // damage. The intact archive is not counted.
    EXPECT_GT(converted, 0);
}

TEST_F(Abc_Import, WithoutAnyTimeSamplingEveryKeyframeListHasItsOneSlot) {
    Output_Object xf = b.object("xf", "AbcGeom_Xform_v3");
    xf.properties = {b.xform({{0x10}}, {{1, 0, 0}, {2, 0, 0}})};
    Output_Object mesh = b.object("mesh", "AbcGeom_PolyMesh_v1");
    mesh.properties = {Scene_Builder::compound(
        ".geom", {b.prop<i32>(".faceCounts", Property_Type::Array, P::Int32, 1, {{3}}),
                  b.prop<i32>(".faceIndices", Property_Type::Array, P::Int32, 1, {{0, 1, 2}}),
                  b.prop<f32>("P", Property_Type::Array, P::Float32, 3, {{0, 0, 0, 1, 0, 0, 0, 1, 0}})})};
    xf.children = {mesh, camera("cam", {core_sample(35, 3.6, 2.4, 1, 1)})};
    Output_Object root;
    root.children = {xf};
    import(root, {});
    EXPECT_EQ(scene->animations.count, 0);
    ASSERT_EQ(scene->cameras.count, 1);
    // The map is empty, yet the list still has one entry, so the keyframes have a place to go. Two
    // matrices against one core sample make two pairs, hence 4 keyframes.
    ASSERT_EQ(scene->cameras.data[0].animations.count, 1);
    EXPECT_EQ(scene->cameras.data[0].animations.data[0].keyframes.count, 4);
    ASSERT_EQ(scene->models.data[0].meshes.count, 1);
    const FBX_Mesh& m = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(m.keyframe_animations.count, 1);
    // A mesh keyframe is a transform with no field of view beside it, so two matrices make 2 here,
    // not 4.
    EXPECT_EQ(m.keyframe_animations.data[0].keyframes.count, 2);
}

// ---- The row in the asset system -----------------------------------------------------------------

class Abc_Row : public qam_format_test::Format_Test {
protected:
    qts::Context tasks;
    // Started with pointers to tasks and ctx, so both must outlive it; TearDown ends am first,
    // then tasks, then the base fixture.
    qam::Context* am = nullptr;

    void SetUp() override {
        Format_Test::SetUp();
        ASSERT_TRUE(qts::init(tasks, 2));
        am = new qam::Context();
        std::vector<qam::Reader> readers(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        // The archive reader is registered among the image and OBJ readers, so a request that
        // reaches it had several rows to choose from.
        readers.push_back(abc_reader_row());
        readers.push_back(qam::obj_reader_row());
        std::vector<qam::Writer> writers(qam::image_writer_rows().begin(), qam::image_writer_rows().end());
        ASSERT_TRUE(qam::start_up(am, &tasks, ctx, readers, writers));
    }

    void TearDown() override {
        qam::fini(am);
        delete am;
        qts::fini(tasks);
        Format_Test::TearDown();
    }

    // Waits first, since the status of a running request is not final. A null resource yields
    // PENDING, which fails the caller's comparison instead of being dereferenced.
    qam::Status finish(qam::Resource* r) {
        EXPECT_NE(r, nullptr);
        if (!r) return qam::Status::PENDING;
        qam::resource_wait(r);
        return qam::resource_status(r);
    }
};

TEST_F(Abc_Row, ProbesRecogniseOgawaByItsFiveBytes) {
    struct Case {
        std::string bytes;
        bool answer;
    };
    // The second case states its length because a plain C string would end at its zero byte. Bytes
    // after the first five do not matter, fewer than five do not match, and case counts.
    const Case cases[] = {
        {"Ogawa", true}, {std::string("Ogawa\xff\x00\x01 and anything", 20), true}, {"Ogaw", false},
        {"Oga", false},  {"ogawa", false},   {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto r = probe(qam::abc::abc_test, std::span<const u8>(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size()));
        EXPECT_EQ(r.answer, c.answer);
    }
}

TEST_F(Abc_Row, ReadRequestsPickTheRowByContentAndReleaseTheScene) {
    // An archive with takes, a camera and a mesh, written into a host file.
    Scene_Builder b;
    Output_Object cam = b.object("cam", "AbcGeom_Camera_v1");
    cam.properties = {Scene_Builder::compound(
        ".geom", {b.prop<f64>(".core", Property_Type::Scalar, P::Float64, 16, {core_sample(35, 3.6, 2.4, 1, 1)})})};
    Output_Object mesh = b.object("mesh", "AbcGeom_PolyMesh_v1");
    // The two samples share their topology and differ only in the points, which gives the two
    // vertex frames checked below.
    mesh.properties = {Scene_Builder::compound(
        ".geom", {b.prop<i32>(".faceCounts", Property_Type::Array, P::Int32, 1, {{3}, {3}}),
                  b.prop<i32>(".faceIndices", Property_Type::Array, P::Int32, 1, {{0, 1, 2}, {0, 1, 2}}),
                  b.prop<f32>("P", Property_Type::Array, P::Float32, 3,
                              {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 2, 0, 0, 0, 2, 0}})})};
    Output_Object xf = b.object("xf", "AbcGeom_Xform_v3");
    xf.properties = {b.xform({{0x10}}, {{1, 0, 0}, {2, 0, 0}})};
    xf.children = {mesh, cam};
    Output_Object root;
    root.children = {xf};

    qio::Stream* out = open_on(ctx->sys_mount, host("scene.abc"), qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    ASSERT_NE(out, nullptr);
    Ogawa_Writer w;
    ogawa_writer_init(&w, out);
    ASSERT_TRUE(write_archive_with(&w, root, {{2, 1, {0}}, {2, 1.0 / 24, {0}}, {2, 0.5, {0, 0.5}}}));
    // Closed before the request, so that the archive is complete in the host file when the asset
    // system opens it.
    ASSERT_TRUE(qio::stream_close(out));

    qam::Resource* r = qam::read_file(am, host("scene.abc"), "", 0);
    ASSERT_EQ(finish(r), qam::Status::COMPLETED) << log_text();
    // finish has already waited, so this call only fetches the data pointer. The scene still
    // belongs to the resource and is released by dispose, not by the test.
    auto* scene = static_cast<FBX_Scene*>(qam::resource_wait(r));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->animations.count, 2);
    ASSERT_EQ(scene->cameras.count, 1);
    ASSERT_EQ(scene->models.count, 1);
    ASSERT_EQ(scene->models.data[0].meshes.count, 1);
    EXPECT_EQ(scene->models.data[0].meshes.data[0].vertex_animations.data[0].frames.count, 2);
    qam::dispose(r);  // abc_free: the leak check sees anything left

    // A damaged archive that begins "Ogawa" ends MALFORMED with the load's error.
    std::string bad = qio_test::read_host_file(host("scene.abc"));
    // Forty bytes keep the 16-byte header and the start of the root group. Byte 8 is the lowest of
    // the root offset, which then reads 0x7f = 127, beyond the 40 bytes left.
    bad.resize(40);
    bad[8] = 0x7f;  // the root group's offset lies past the end
    qio_test::write_host_file(host("bad.abc"), bad);
    // Earlier messages are cleared so that only this request can satisfy the log check at the end.
    qio_test::captured_logs().clear();
    testing::internal::CaptureStderr();
    qam::Resource* b2 = qam::read_file(am, host("bad.abc"), "", 0);
    EXPECT_EQ(finish(b2), qam::Status::MALFORMED);
    testing::internal::GetCapturedStderr();
    qam::dispose(b2);
    EXPECT_TRUE(logged(core::Error, "Failed to load Ogawa archive Corrupted_Data")) << log_text();
}

}  // namespace

namespace {

using namespace abc_test;
using P = Plain_Old_Data_Type;

// The writer gives every property time sampling 0; here the loaded records are pointed at another
// sampling to show that the keyframes land in that sampling's take.
TEST_F(Abc_Import, KeyframesLandInTheTakeOfTheirTimeSampling) {
    Output_Object cam = b.object("cam", "AbcGeom_Camera_v1");
    cam.properties = {Scene_Builder::compound(
        ".geom", {b.prop<f64>(".core", Property_Type::Scalar, P::Float64, 16,
                              {core_sample(35, 3.6, 2.4, 1, 1), core_sample(50, 3.6, 2.4, 1, 1)})})};
    Output_Object mesh = b.object("mesh", "AbcGeom_PolyMesh_v1");
    mesh.properties = {Scene_Builder::compound(
        ".geom", {b.prop<i32>(".faceCounts", Property_Type::Array, P::Int32, 1, {{3}}),
                  b.prop<i32>(".faceIndices", Property_Type::Array, P::Int32, 1, {{0, 1, 2}}),
                  b.prop<f32>("P", Property_Type::Array, P::Float32, 3, {{0, 0, 0, 1, 0, 0, 0, 1, 0}})})};
    Output_Object xf = b.object("xf", "AbcGeom_Xform_v3");
    xf.properties = {b.xform({{0x10}}, {{1, 0, 0}, {2, 0, 0}})};
    xf.children = {cam, mesh};
    Output_Object root;
    root.children = {xf};
    // The four samplings have equal values, so only their addresses tell them apart; a lookup by
    // value could not find the right take.
    ASSERT_TRUE(write_archive_with(&writer, root, {{2, 1, {0}}, {2, 1, {0}}, {2, 1, {0}}, {2, 1, {0}}}));
    file = written();
    ASSERT_EQ(load_ogawa_archive_from_data(&archive, file), Error::None);
    loaded = true;
    const Compound_Property_Data* cam_geom = find_compound_property(&object("cam")->properties, ".geom");
    const Compound_Property_Data* mesh_geom = find_compound_property(&object("mesh")->properties, ".geom");
    // Must happen before the conversion, which reads these pointers. They have to point into
    // archive.time_samplings itself, because the map is searched by address.
    find_scalar_property(cam_geom, ".core")->header->header.time_sampling = &archive.time_samplings[3];
    // P keeps the sampling it was loaded with, so the checks below show that the mesh's take
    // follows .faceCounts.
    find_array_property(mesh_geom, ".faceCounts")->header->header.time_sampling = &archive.time_samplings[2];

    const core::Allocator a = core::context().allocator;
    scene = static_cast<FBX_Scene*>(core::mem_alloc(sizeof(FBX_Scene), alignof(FBX_Scene), a));
    new (scene) FBX_Scene();
    Animation_Map map{List<std::pair<const Time_Sampling*, u64>>(List_Allocator<std::pair<const Time_Sampling*, u64>>(a))};
    find_all_animations(scene, &archive, &map, a);
    // Four entries but three takes: sampling 0 is in the map without a take of its own and shares
    // index 0 with sampling 1. After that, sampling k has index k - 1.
    ASSERT_EQ(map.entries.size(), 4u);
    EXPECT_EQ(animation_index(map, &archive.time_samplings[0]), 0u);
    EXPECT_EQ(animation_index(map, &archive.time_samplings[1]), 0u);
    EXPECT_EQ(animation_index(map, &archive.time_samplings[2]), 1u);
    EXPECT_EQ(animation_index(map, &archive.time_samplings[3]), 2u);
    EXPECT_EQ(animation_index(map, nullptr), 0u) << "no entry: 0";
    find_all_cameras(scene, &archive, map, a);
    find_all_meshes(scene, &archive, map);

    ASSERT_EQ(scene->cameras.count, 1);
    const FBX_Camera& c = scene->cameras.data[0];
    ASSERT_EQ(c.animations.count, 4);
    // There is one list per map entry, so the last of the four has no take. Two matrices and two
    // core samples make two pairs, 4 keyframes, all in list 2.
    for (int k = 0; k < 4; k++) EXPECT_EQ(c.animations.data[k].keyframes.count, k == 2 ? 4 : 0) << k;
    EXPECT_EQ(c.animations.data[2].animation, 2);
    // Two matrices: the second pair has the second transform; two core samples, the second fov.
    EXPECT_EQ(c.animations.data[2].keyframes.data[2].translation.x, 2);
    EXPECT_NEAR(c.animations.data[2].keyframes.data[3].translation.x, 2 * std::atan2(36.0, 100.0) * 57.29577951308232, 1e-4);

    const FBX_Mesh& m = scene->models.data[0].meshes.data[0];
    ASSERT_EQ(m.keyframe_animations.count, 4);
    // Sampling 2 is take 1, and two matrices give two transforms. The sampling of the matrices
    // themselves, still 0, does not decide the list.
    EXPECT_EQ(m.keyframe_animations.data[1].keyframes.count, 2);
    EXPECT_EQ(m.keyframe_animations.data[1].animation, 1);
    EXPECT_EQ(m.vertex_animations.data[0].animation, 1);
}

}  // namespace
