// The model importer on the null backend with the real asset system: Blender-written FBX fixtures (a cube,
// a scene of several parts in centimetres, a keyframed cube, a skinned tube with a take, a shape-key
// sheet) turned into buffer contents that are checked against values computed here from the scene
// records with quaternion arithmetic of the test's own; scenes made in-process for the edges (a mesh
// without indices, several vertex animations with a short frame, bone indices past the skeleton, a
// skinned mesh without a skeleton); the uploads (sizes, promises) and their release; and reads that
// are not scenes (a PNG, a truncated FBX) and a skinned take too long to pose failing the load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "qam/abc/import.h"
#include "qam/formats.h"
#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qam/scene.h"
#include "qri/buffer.h"
#include "qri/context.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qts/qts.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/model_import.h"
#include "relvyn/terrain/terrain.h"
#include "terrain_fixture.h"

namespace {

using namespace relvyn::terrain;
using qam::FBX_Transform;
using qam::float4;

using V3 = std::array<f64, 3>;

// rotate(q, p x s) + t, in double precision, from the quaternion formula (no matrices).
V3 place(const FBX_Transform& t, V3 p) {
    for (usize i = 0; i < 3; ++i) p[i] *= (f64)(&t.scale.x)[i];
    const V3 q{t.rotation.x, t.rotation.y, t.rotation.z};
    const f64 w = t.rotation.w;
    auto cross = [](const V3& a, const V3& b) { return V3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; };
    const V3 c1 = cross(q, p);
    const V3 c2 = cross(q, c1);
    V3 r;
    for (usize i = 0; i < 3; ++i) r[i] = p[i] + 2 * w * c1[i] + 2 * c2[i] + (f64)(&t.translation.x)[i];
    return r;
}

// The matrix under test applied to a point.
V3 through(const Matrix4& m, const V3& p) {
    V3 r{};
    for (usize row = 0; row < 3; ++row) r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    return r;
}

void expect_near(const V3& a, const V3& b, f64 tolerance, const std::string& what) {
    for (usize i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " component " << i;
}

V3 xyz(const float4& v) { return {v.x, v.y, v.z}; }

template <class T>
std::span<const T> view(const qam::FBX_View<T>& v) {
    return v.data && v.count > 0 ? std::span<const T>(v.data, (usize)v.count) : std::span<const T>();
}

std::string fixture(const std::string& name) {
    return (std::filesystem::path(RELVYN_SOURCE_DIR "/tests/qam/fixtures/fbx") / name).string();
}

class Model_Import : public terrain_test::Terrain_Test {
protected:
    void SetUp() override {
        Terrain_Test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(qts::init(tasks, 1));
        std::vector<qam::Reader> rows(qam::image_reader_rows().begin(), qam::image_reader_rows().end());
        rows.push_back(qam::abc::abc_reader_row());
        rows.push_back(qam::fbx_reader_row());
        rows.push_back(qam::obj_reader_row());
        ASSERT_TRUE(qam::start_up(&assets, &tasks, &qio::global_context(), rows, {}));
        started = true;
        tc.qam_ctx = &assets;
        qri::promise_group_init(&tc.import_promises);
    }
    void TearDown() override {
        if (started) {
            terrain_test::stdout_lines([&] { imported_models_destroy_all(&tc); });
            for (qam::Resource* r : reads) qam::dispose(r);
            qam::fini(&assets);
            qts::fini(tasks);
        }
        qri::execute(&qri_ctx);
        qri::promise_group_fini(&tc.import_promises);
        Terrain_Test::TearDown();
    }

    // A completed read of the file, kept until the end of the test.
    qam::Resource* read(const std::string& path) {
        qam::Resource* r = qam::read_file(&assets, path, {}, MODEL_READ_FLAGS);
        EXPECT_NE(r, nullptr) << path;
        if (r) qam::resource_wait(r);
        return r;
    }

    const qam::FBX_Scene& scene_of(const std::string& name) {
        qam::Resource* r = read(fixture(name));
        reads.push_back(r);
        const qam::FBX_Scene* scene = completed_scene(r);
        EXPECT_NE(scene, nullptr) << name;
        static const qam::FBX_Scene none{};
        return scene ? *scene : none;
    }

    Model_Data data_of(const qam::FBX_Scene& scene) {
        Model_Data d;
        EXPECT_TRUE(model_data_from_scene(scene, &d));
        return d;
    }

    // A model in the store whose read is `path`, loaded through the hook the model update calls.
    Imported_Model* load(const std::string& path, bool* ok) {
        auto* model = new Imported_Model();
        model->request = read(path);
        tc.imported_models[next_id++] = model;
        *ok = load_fbx(&tc, model);
        return model;
    }

    qts::Context tasks;
    qam::Context assets;
    bool started = false;
    std::vector<qam::Resource*> reads;
    u64 next_id = 1;
};

// ---- Contents -----------------------------------------------------------------------------------------

TEST_F(Model_Import, ACubeIsCopiedAsItIsWithBoundsOfItsVertices) {
    const qam::FBX_Scene& scene = scene_of("blender_cube.fbx");
    ASSERT_GT(scene.models.count, 0);
    const qam::FBX_Mesh& in = scene.models.data[0].meshes.data[0];
    const Model_Data d = data_of(scene);
    ASSERT_EQ(d.meshes.size(), (usize)scene.models.data[0].meshes.count);
    const Model_Mesh_Data& m = d.meshes[0];
    EXPECT_EQ(m.kind, IMPORTED_MESH_NONE);
    EXPECT_EQ(m.index, 0);
    EXPECT_EQ(m.name, std::string(in.name.data, (usize)in.name.count));
    ASSERT_EQ(m.vertex_count, (u32)in.vertices->positions.count);
    EXPECT_GT(m.vertex_count, 0u);
    EXPECT_EQ(std::memcmp(m.positions.data(), in.vertices->positions.data, 16 * (usize)m.vertex_count), 0);
    EXPECT_EQ(std::memcmp(m.normals.data(), in.vertices->normals.data, 16 * (usize)m.vertex_count), 0);
    ASSERT_EQ(m.elements.size(), (usize)in.indices.count);
    EXPECT_EQ(std::memcmp(m.elements.data(), in.indices.data, 4 * m.elements.size()), 0);
    EXPECT_TRUE(m.bone_indices.empty() && m.vertex_cache.empty() && m.vertex_animation.empty() && m.keyframe_animation.empty());
    EXPECT_EQ(d.frame_count, 1);
    EXPECT_FALSE(d.has_skeleton);
    // Bounds of the stored vertices, without the mesh's transform.
    std::array<f32, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const float4& p : view(in.vertices->positions))
        for (usize c = 0; c < 3; ++c) lo[c] = std::min(lo[c], (&p.x)[c]), hi[c] = std::max(hi[c], (&p.x)[c]);
    ASSERT_EQ(d.bounds_min.size(), 1u);
    EXPECT_EQ(d.bounds_min[0], lo);
    EXPECT_EQ(d.bounds_max[0], hi);
    expect_near(through(m.transform, {0.3, -0.2, 0.7}), place(in.transform, {0.3, -0.2, 0.7}), 1e-5, "cube transform");
}

TEST_F(Model_Import, PartsInCentimetresKeepTheirOwnTransforms) {
    const qam::FBX_Scene& scene = scene_of("blender_zup_cm.fbx");
    ASSERT_GT(scene.models.count, 0);
    const std::span<const qam::FBX_Mesh> meshes = view(scene.models.data[0].meshes);
    ASSERT_GE(meshes.size(), 2u);
    const Model_Data d = data_of(scene);
    ASSERT_EQ(d.meshes.size(), meshes.size());
    for (usize i = 0; i < meshes.size(); ++i) {
        EXPECT_EQ(d.meshes[i].index, (i64)i);
        // T x R x S of every part: checked on the mesh's own vertices against the quaternion formula.
        for (const float4& p : view(meshes[i].vertices->positions))
            expect_near(through(d.meshes[i].transform, xyz(p)), place(meshes[i].transform, xyz(p)), 1e-5,
                        d.meshes[i].name);
    }
    // The parts sit at different places, and a file unit is a centimetre: the transforms scale by about 1/100.
    const V3 a = through(d.meshes[0].transform, {0, 0, 0}), b = through(d.meshes[1].transform, {0, 0, 0});
    EXPECT_GT(std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]), 1e-3);
    const V3 unit = through(d.meshes[0].transform, {1, 0, 0});
    const f64 length = std::hypot(unit[0] - a[0], unit[1] - a[1], unit[2] - a[2]);
    EXPECT_GT(length, 0.001);
    EXPECT_LT(length, 0.1);
}

TEST_F(Model_Import, TwoSquaresInCentimetresLandWhereTheFilePutsThem) {
    // make_blender_parts.py: "North" 256 m wide at (-192, -192, -200) m, "South" 128 m wide turned by 90
    // degrees at (192, 128, -450) m; their vertices are in centimetres.
    const Model_Data d = data_of(scene_of("blender_parts_cm.fbx"));
    ASSERT_EQ(d.meshes.size(), 2u);
    const usize north = d.meshes[0].name == "North" ? 0 : 1, south = 1 - north;
    EXPECT_EQ(d.meshes[north].name, "North");
    EXPECT_EQ(d.meshes[south].name, "South");
    for (usize i : {north, south}) {
        const Model_Mesh_Data& m = d.meshes[i];
        ASSERT_EQ(m.vertex_count, 4u) << m.name;
        EXPECT_EQ(m.elements.size(), 6u) << m.name;
        const f64 half = i == north ? 128 : 64;
        const V3 centre = i == north ? V3{-192, -192, -200} : V3{192, 128, -450};
        for (u32 v = 0; v < 4; ++v) {
            const V3 local{m.positions[4 * v], m.positions[4 * v + 1], m.positions[4 * v + 2]};
            EXPECT_NEAR(std::max(std::fabs(local[0]), std::fabs(local[1])), half * 100, 0.01) << m.name << " stays in cm";
            const V3 w = through(m.transform, local);
            EXPECT_NEAR(std::fabs(w[0] - centre[0]), half, 1e-3) << m.name << " " << v;
            EXPECT_NEAR(std::fabs(w[1] - centre[1]), half, 1e-3) << m.name << " " << v;
            EXPECT_NEAR(w[2], centre[2], 1e-3) << m.name << " " << v;
        }
    }
    // Bounds of the stored (centimetre) vertices of both parts.
    EXPECT_NEAR(d.bounds_max[0][0], 12800, 0.01);
    EXPECT_NEAR(d.bounds_min[0][0], -12800, 0.01);
}

TEST_F(Model_Import, AKeyframedMeshKeepsOneMatrixPerKey) {
    const qam::FBX_Scene& scene = scene_of("blender_keyframed.fbx");
    ASSERT_GT(scene.models.count, 0);
    const qam::FBX_Mesh& in = scene.models.data[0].meshes.data[0];
    const Model_Data d = data_of(scene);
    const Model_Mesh_Data& m = d.meshes[0];
    ASSERT_EQ(m.kind, IMPORTED_MESH_KEYFRAME);
    usize keys = 0;
    for (const qam::FBX_Keyframe_Animation& a : view(in.keyframe_animations)) {
        for (const FBX_Transform& k : view(a.keyframes)) {
            ASSERT_LE(16 * (keys + 1), m.keyframe_animation.size());
            Matrix4 got{};
            std::memcpy(got.data(), &m.keyframe_animation[16 * keys], 64);
            expect_near(through(got, {1, 2, 3}), place(k, {1, 2, 3}), 1e-4, "key " + std::to_string(keys));
            ++keys;
        }
    }
    EXPECT_GT(keys, 1u);
    EXPECT_EQ(m.keyframe_animation.size(), 16 * keys);
    EXPECT_EQ(d.frame_count, 1);
}

TEST_F(Model_Import, ASkinnedTubeIsPosedByItsBonesInTheCacheTheBonesTableAndTheBounds) {
    const qam::FBX_Scene& scene = scene_of("blender_skinned.fbx");
    ASSERT_GT(scene.models.count, 0);
    const qam::FBX_Model& model = scene.models.data[0];
    ASSERT_NE(model.skeleton, nullptr);
    const std::span<const qam::FBX_Bone> bones = view(model.skeleton->bones);
    ASSERT_GT(model.skeleton->animations.count, 0);
    const std::span<const FBX_Transform> keys = view(model.skeleton->animations.data[0].keyframes);
    const Model_Data d = data_of(scene);
    EXPECT_TRUE(d.has_skeleton);
    EXPECT_EQ(d.bone_count, (i64)bones.size());
    EXPECT_EQ(d.bone_frame_count, (i64)(keys.size() / bones.size()));
    EXPECT_GT(d.bone_frame_count, 1);
    EXPECT_EQ(d.frame_count, std::max<i64>(1, d.bone_frame_count));
    ASSERT_EQ(d.bones.size(), 16 * bones.size() * (usize)d.bone_frame_count);

    // K x B applies B first: the bone's inverse bind pose, then the key.
    auto skin = [&](i64 f, u32 b, const V3& v) { return place(keys[(usize)f * bones.size() + b], place(bones[b].inverse_bind_pose, v)); };
    for (i64 f = 0; f < d.bone_frame_count; f += std::max<i64>(1, d.bone_frame_count / 3))
        for (u32 b = 0; b < bones.size(); ++b) {
            Matrix4 entry{};
            std::memcpy(entry.data(), &d.bones[16 * ((usize)f * bones.size() + b)], 64);
            expect_near(through(entry, {0.1, 0.2, 0.3}), skin(f, b, {0.1, 0.2, 0.3}), 1e-4,
                        "entry " + std::to_string(f) + " " + std::to_string(b));
        }

    const qam::FBX_Mesh& in = model.meshes.data[0];
    const Model_Mesh_Data& m = d.meshes[0];
    ASSERT_EQ(m.kind, IMPORTED_MESH_SKINNED);
    const std::span<const float4> positions = view(in.vertices->positions);
    const std::span<const float4> weights = view(in.vertices->bone_weights);
    const std::span<const qam::uint4> indices = view(in.vertices->bone_indices);
    ASSERT_EQ(weights.size(), positions.size());
    ASSERT_EQ(m.vertex_cache.size(), 4 * positions.size());
    EXPECT_EQ(std::memcmp(m.bone_weights.data(), weights.data(), 16 * weights.size()), 0);
    EXPECT_EQ(std::memcmp(m.bone_indices.data(), indices.data(), 16 * indices.size()), 0);
    // Frame 0 in the cache (without the mesh's transform); every frame widens the bounds with it.
    std::vector<std::array<f64, 6>> box((usize)d.frame_count, {1e30, 1e30, 1e30, -1e30, -1e30, -1e30});
    for (usize v = 0; v < positions.size(); ++v) {
        for (i64 f = 0; f < d.bone_frame_count; ++f) {
            V3 p{};
            for (usize k = 0; k < 4; ++k) {
                const u32 b = (&indices[v].x)[k];
                const f64 w = (&weights[v].x)[k];
                if (w == 0 || b >= bones.size()) continue;
                const V3 q = skin(f, b, xyz(positions[v]));
                for (usize c = 0; c < 3; ++c) p[c] += w * q[c];
            }
            if (f == 0) expect_near(V3{m.vertex_cache[4 * v], m.vertex_cache[4 * v + 1], m.vertex_cache[4 * v + 2]}, p, 1e-4, "cache " + std::to_string(v));
            const V3 world = place(in.transform, p);
            for (usize c = 0; c < 3; ++c) {
                box[(usize)f][c] = std::min(box[(usize)f][c], world[c]);
                box[(usize)f][3 + c] = std::max(box[(usize)f][3 + c], world[c]);
            }
        }
    }
    for (usize f = 0; f < (usize)d.frame_count; ++f)
        for (usize c = 0; c < 3; ++c) {
            EXPECT_NEAR(d.bounds_min[f][c], box[f][c], 1e-4) << f;
            EXPECT_NEAR(d.bounds_max[f][c], box[f][3 + c], 1e-4) << f;
        }
}

TEST_F(Model_Import, AShapeKeyedSheetKeepsEveryFrameOfItsVertexAnimation) {
    const qam::FBX_Scene& scene = scene_of("blender_shape.fbx");
    ASSERT_GT(scene.models.count, 0);
    const qam::FBX_Mesh& in = scene.models.data[0].meshes.data[0];
    const Model_Data d = data_of(scene);
    const Model_Mesh_Data& m = d.meshes[0];
    ASSERT_EQ(m.kind, IMPORTED_MESH_VERTEX);
    const std::span<const qam::FBX_Vertices> frames = view(in.vertex_animations.data[0].frames);
    EXPECT_EQ(m.frame_count, (i64)frames.size());
    EXPECT_EQ(d.frame_count, std::max<i64>(1, (i64)frames.size()));
    ASSERT_EQ(m.vertex_animation.size(), 4 * (usize)m.vertex_count * frames.size());
    const usize last = frames.size() - 1;
    EXPECT_EQ(std::memcmp(&m.vertex_animation[4 * (usize)m.vertex_count * last], frames[last].positions.data,
                          16 * (usize)m.vertex_count),
              0);
}

// ---- Scenes made here ----------------------------------------------------------------------------------

// One model of meshes the test fills; views point into the test's own arrays.
struct Made_Scene {
    qam::FBX_Scene scene;
    qam::FBX_Model model;
    std::vector<qam::FBX_Mesh> meshes;
    std::vector<qam::FBX_Vertices> vertices;
    qam::FBX_Skeleton skeleton;
    void publish() {
        for (usize i = 0; i < meshes.size(); ++i) meshes[i].vertices = &vertices[i];
        model.meshes = {meshes.data(), (i64)meshes.size()};
        scene.models = {&model, 1};
    }
};

template <class T>
qam::FBX_View<T> of(std::vector<T>& v) {
    return {v.data(), (i64)v.size()};
}

TEST_F(Model_Import, EdgesOfTheConversion) {
    std::vector<float4> tri{{0, 0, 0, 1}, {2, 0, -1, 1}, {0, 3, -2, 1}};
    std::vector<float4> short_frame{{9, 9, 9, 1}};
    std::vector<float4> frame_b{{5, 5, 5, 1}, {6, 6, 6, 1}, {7, 7, 7, 1}};
    std::vector<qam::FBX_Vertices> first(2), second(3);
    first[0].positions = of(tri);
    first[1].positions = of(short_frame);
    for (auto& f : second) f.positions = of(frame_b);
    std::vector<qam::FBX_Vertex_Animation> animations(2);
    animations[0].frames = of(first);
    animations[1].frames = of(second);
    std::vector<float4> weights{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {0, 0, 0, 0}};
    std::vector<qam::uint4> bone_index{{0, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 0, 0}};

    Made_Scene s;
    s.meshes.resize(3);
    s.vertices.resize(3);
    // 0: no indices, two vertex animations (2 frames, one short, then 3 frames).
    s.vertices[0].positions = of(tri);
    s.meshes[0].vertex_animations = of(animations);
    // 1: skinned, one influence on a bone past the skeleton; 2: skinned without any weight.
    for (usize i = 1; i < 3; ++i) {
        s.vertices[i].positions = of(tri);
        s.vertices[i].bone_weights = of(weights);
        s.vertices[i].bone_indices = of(bone_index);
        s.meshes[i].skinning = 1;
    }
    s.publish();

    // Without a skeleton the skinned meshes stay in their bind pose.
    Model_Data d;
    ASSERT_TRUE(model_data_from_scene(s.scene, &d));
    EXPECT_TRUE(d.meshes[0].elements.empty()) << "drawn with its vertex count";
    EXPECT_EQ(d.meshes[0].kind, IMPORTED_MESH_VERTEX);
    EXPECT_EQ(d.meshes[0].frame_count, 3);
    EXPECT_EQ(d.frame_count, 3);
    // All five frames one after another; the short frame's missing vertices are zero.
    const std::vector<f32>& va = d.meshes[0].vertex_animation;
    ASSERT_EQ(va.size(), 4u * 3u * 5u);
    EXPECT_EQ(va[4 * 2 + 1], 3.0f);                             // frame 0, vertex 2
    EXPECT_EQ((std::vector<f32>(va.begin() + 12, va.begin() + 16)), (std::vector<f32>{9, 9, 9, 1}));
    EXPECT_EQ((std::vector<f32>(va.begin() + 16, va.begin() + 24)), std::vector<f32>(8, 0.0f));
    EXPECT_EQ((std::vector<f32>(va.begin() + 4 * 3 * 4 + 8, va.end())), (std::vector<f32>{7, 7, 7, 1}));
    for (usize i = 1; i < 3; ++i) {
        EXPECT_EQ(d.meshes[i].kind, IMPORTED_MESH_SKINNED);
        EXPECT_EQ(std::memcmp(d.meshes[i].vertex_cache.data(), tri.data(), 48), 0) << i;
    }
    // Bounds: the vertex mesh's untransformed vertices and the bind pose, in entry 0 only.
    EXPECT_EQ(d.bounds_min[0], (std::array<f32, 3>{0, 0, -2}));
    EXPECT_EQ(d.bounds_max[0], (std::array<f32, 3>{2, 3, 0}));
    const f32 largest = std::numeric_limits<f32>::max();
    EXPECT_EQ(d.bounds_min[2], (std::array<f32, 3>{largest, largest, largest}));
    EXPECT_EQ(d.bounds_max[2], (std::array<f32, 3>{-largest, -largest, -largest}));

    // One bone with two frames of keys: moved by (10, 0, 0), then (0, 20, 0). The influence on bone 7
    // does not count: vertex 1 follows bone 0 alone with weight 0.5.
    std::vector<qam::FBX_Bone> bones(1);
    std::vector<FBX_Transform> keys(2);
    keys[0].translation = {10, 0, 0, 1};
    keys[1].translation = {0, 20, 0, 1};
    std::vector<qam::FBX_Keyframe_Animation> bone_animation(1);
    bone_animation[0].keyframes = of(keys);
    s.skeleton.bones = of(bones);
    s.skeleton.animations = of(bone_animation);
    s.model.skeleton = &s.skeleton;
    s.meshes[1].transform.translation = {0, 0, 100, 1};
    s.meshes.pop_back();
    s.vertices.pop_back();
    s.publish();
    ASSERT_TRUE(model_data_from_scene(s.scene, &d));
    EXPECT_EQ(d.bone_count, 1);
    EXPECT_EQ(d.bone_frame_count, 2);
    EXPECT_EQ(d.frame_count, 3) << "the vertex animation is longer";
    const std::vector<f32>& cache = d.meshes[1].vertex_cache;
    EXPECT_EQ((std::vector<f32>(cache.begin(), cache.begin() + 4)), (std::vector<f32>{10, 0, 0, 1}));
    EXPECT_EQ((std::vector<f32>(cache.begin() + 4, cache.begin() + 8)), (std::vector<f32>{6, 0, -0.5f, 0.5f}));
    // Frame 1 of the skinned mesh (with its transform, z + 100): vertex 0 at (0, 20, 100), vertex 1 at
    // 0.5 x (2, 20, -1, 1) = (1, 10, -0.5, 0.5) moved by 0.5 x 100 in z, vertex 2 unposed at (0, 3, 98).
    // Frame 2 has no keys.
    EXPECT_EQ(d.bounds_min[1], (std::array<f32, 3>{0, 3, 49.5f}));
    EXPECT_EQ(d.bounds_max[1], (std::array<f32, 3>{1, 20, 100}));
    EXPECT_EQ(d.bounds_min[2], (std::array<f32, 3>{largest, largest, largest}));

    // A scene without models is no model.
    qam::FBX_Scene empty{};
    EXPECT_FALSE(model_data_from_scene(empty, &d));
}

// ---- Uploads ---------------------------------------------------------------------------------------------

TEST_F(Model_Import, TheSkinnedTubeBecomesBuffersAndEveryBufferIsReleased) {
    const u64 bytes_before = qri_ctx.buffer_bytes[0];
    bool ok = false;
    Imported_Model* model = load(fixture("blender_skinned.fbx"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(model->loaded);
    EXPECT_EQ(model->request, nullptr);
    ASSERT_EQ(model->meshes.size(), 1u);
    const Imported_Mesh& m = model->meshes[0];
    const u64 n = m.vertex_count;
    EXPECT_EQ(m.animation_kind, IMPORTED_MESH_SKINNED);
    for (const qri::Buffer* b : {m.positions, m.normals, m.colors, m.bone_indices, m.bone_weights}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->requested_size, 16 * n);
    }
    ASSERT_NE(m.vertex_cache, nullptr);
    EXPECT_EQ(m.vertex_cache->requested_size, 48 * n);
    ASSERT_NE(m.elements, nullptr);
    EXPECT_EQ(m.elements->requested_size, 4ull * m.element_count);
    EXPECT_EQ(m.element_kind, qri::Index_Kind::U32);
    EXPECT_EQ(m.vertex_animation, nullptr);
    EXPECT_EQ(m.keyframe_animation, nullptr);
    ASSERT_NE(model->bones, nullptr);
    EXPECT_EQ(model->bones->requested_size, 64ull * (u64)model->bone_count * (u64)model->bone_frame_count);
    EXPECT_EQ(model->bounds_min.size(), (usize)model->frame_count);
    // Eight uploads (three vertex arrays, elements, two skinning arrays, the cache, the bones), all in the group.
    EXPECT_EQ(tc.import_promises.promises.size(), 8u);
    EXPECT_FALSE(qri::promise_group_all_ready(&tc.import_promises));
    for (int i = 0; i < 5 && !qri::promise_group_all_ready(&tc.import_promises); ++i) qri::execute(&qri_ctx);
    EXPECT_TRUE(qri::promise_group_all_ready(&tc.import_promises));

    imported_model_fini(&tc, model);
    EXPECT_TRUE(tc.imported_models.empty());
    EXPECT_EQ(qri_ctx.buffer_bytes[0], bytes_before);
}

TEST_F(Model_Import, ReadsThatAreNotScenesFailTheLoad) {
    const std::string folder = ::testing::TempDir() + "model_import_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    // A PNG: the image reader's asset, never read as a scene.
    const u8 png[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1,
                      8, 0, 0, 0, 0, 0x3a, 0x7e, 0x9b, 0x55, 0, 0, 0, 0x0a, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x63, 0x60,
                      0, 0, 0, 2, 0, 1, 0xe5, 0x27, 0xde, 0xfc, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    std::ofstream(folder + "/grey.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    // The cube cut after a third of its bytes.
    std::ifstream cube(fixture("blender_cube.fbx"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(cube)), {});
    std::ofstream(folder + "/cut.fbx", std::ios::binary) << bytes.substr(0, bytes.size() / 3);

    const u64 bytes_before = qri_ctx.buffer_bytes[0];
    for (const char* name : {"grey.png", "cut.fbx", "missing.fbx"}) {
        bool ok = true;
        Imported_Model* model = load(folder + "/" + name, &ok);
        EXPECT_FALSE(ok) << name;
        EXPECT_FALSE(model->loaded) << name;
        EXPECT_TRUE(model->meshes.empty()) << name;
        imported_model_fini(&tc, model);
    }
    // The PNG did complete as an image.
    qam::Resource* r = read(folder + "/grey.png");
    EXPECT_EQ(qam::resource_status(r), qam::Status::COMPLETED);
    EXPECT_EQ(completed_scene(r), nullptr);
    qam::dispose(r);
    // No read at all.
    auto* model = new Imported_Model();
    tc.imported_models[99] = model;
    EXPECT_FALSE(load_fbx(&tc, model));
    imported_model_fini(&tc, model);
    EXPECT_EQ(qri_ctx.buffer_bytes[0], bytes_before);
    EXPECT_TRUE(tc.import_promises.promises.empty());
    std::filesystem::remove_all(folder);
}

// Found by fuzzing the conversion: a tube of 152 vertices skinned to three bones over a take of 69,136
// frames. Its bounds pose every vertex at every frame (58 s in a sanitized build); the import refuses the
// take before sampling it, so the load fails at once, and nothing is uploaded.
TEST_F(Model_Import, ASkinnedTakeTooLongToPoseFailsTheLoad) {
    const u64 bytes_before = qri_ctx.buffer_bytes[0];
    const std::string path = std::string(RELVYN_SOURCE_DIR "/tests/qam/fixtures/malformed/F8_fbx_skinned_bounds_per_frame_45KB.fbx");
    bool ok = true;
    Imported_Model* model = load(path, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(model->meshes.empty());
    ASSERT_FALSE(model->loaded);
    EXPECT_NE(qam::resource_status(model->request), qam::Status::COMPLETED);
    imported_model_fini(&tc, model);
    EXPECT_EQ(qri_ctx.buffer_bytes[0], bytes_before);
    EXPECT_TRUE(tc.import_promises.promises.empty());
}

}  // namespace
