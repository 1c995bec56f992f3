/*
 * Tests a tree of scene records through its memory layout, publishing, release, deep copy and the
 * adoption of host memory. A record has public fields, with views and pointers among them, and a
 * tail with the arrays behind them. build_scene fills the tails and some plain fields,
 * publish_views then points the views at the tails, and fbx_free_scene releases the tails from the
 * leaves up. adopt_views goes the other way and points tails at the host's arrays. Tests that
 * allocate install a Scoped_Probe before the first bridge allocation, so a final live() of 0 means
 * as many frees as allocations.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "context/records.h"
#include "probe.h"

namespace {

using namespace context;

// ---- Layouts -----------------------------------------------------------------------------------

TEST(Bridge_Scene, LayoutTableRowsInOrder) {
    // Per row: the alignment and the end of the public part (the shared fields).
    struct Row {
        const char* name;
        u64 align, public_end;
    } rows[] = {
        {"FBX_Animation", 8, 36},  {"FBX_Keyframe_Animation", 8, 24}, {"FBX_Vertex_Animation", 8, 24},
        {"FBX_Camera", 16, 112},   {"FBX_Light", 16, 104},            {"FBX_Mesh", 16, 140},
        {"FBX_Model", 8, 24},      {"FBX_Scene", 8, 72},              {"FBX_Bone", 16, 116},
        {"FBX_Skeleton", 8, 32},   {"FBX_Vertices", 8, 160},
    };
    const FBX_Record_Layout* table = fbx_layout_table();
    // A second call gives the same table and not a fresh copy.
    ASSERT_EQ(table, fbx_layout_table());
    // rows is indexed without a check, so it needs at least FBX_LAYOUT_ROWS entries in the table's
    // own order. A row added to the table needs one here at the same position.
    for (int i = 0; i < FBX_LAYOUT_ROWS; i++) {
        const Row& r = rows[i];
        // Rounds the public part up to the record's alignment: FBX_Mesh gives (140 + 15) / 16 * 16
        // = 144, while the 112 of FBX_Camera is already a multiple of 16 and stays.
        const u64 rounded = (r.public_end + r.align - 1) / r.align * r.align;
        EXPECT_EQ(table[i].align, r.align) << r.name;
        EXPECT_EQ(table[i].size % r.align, 0u) << r.name;
        EXPECT_GT(table[i].padding, 0u) << r.name;
        // The padding counts everything past the rounded public part, the tail included, so taking
        // it off the size has to leave exactly that part.
        EXPECT_EQ(table[i].size - table[i].padding, rounded) << r.name;
    }
    // Ties two rows to the real structs; the loop above compares the table just with the numbers
    // in rows.
    EXPECT_EQ(table[Layout_Mesh].size, sizeof(FBX_Mesh));
    EXPECT_EQ(table[Layout_Vertices].size, sizeof(FBX_Vertices));
    // Public offsets the host relies on.
    EXPECT_EQ(offsetof(FBX_Camera, transform), 48u);
    EXPECT_EQ(offsetof(FBX_Light, per_type), 48u);
    EXPECT_EQ(offsetof(FBX_Light, animations), 88u);
    EXPECT_EQ(offsetof(FBX_Bone, parent), 112u);
    EXPECT_EQ(offsetof(FBX_Mesh, skinning), 136u);
}

// ---- A scene as an import builds it ------------------------------------------------------------

template <class T>
void fill(Vector<T>& v, u64 n, T (*make)(u64)) {
    // One reserve up front gives room for the appends below, so their results are used unchecked.
    // ASSERT_TRUE returns from fill alone, and the caller carries on after a failure.
    ASSERT_TRUE(v.reserve(n));
    for (u64 i = 0; i < n; i++) *v.append() = make(i);
}

void set_name(Vector<char>& v, const std::string& text) {
    // Stores the characters without a terminator, so readers have to go by the size.
    for (char c : text) *v.append() = c;
}

// The values depend on the index, so an array that is shifted by an element does not compare
// equal.
float4 f4(u64 i) { return float4{float(i), float(i) + 0.25f, float(i) + 0.5f, 1}; }
float2 f2(u64 i) { return float2{float(i) * 0.5f, 1 - float(i) * 0.5f}; }
uint4 u4(u64 i) { return uint4{u32(i % 3), 0, 1, 2}; }
u32 index(u64 i) { return u32(i % 5); }
FBX_Transform key(u64 i) {
    FBX_Transform t;
    // x carries the keyframe's index, which lets a test tell from the value which keyframe it
    // reached.
    t.translation = {float(i), 0, 0, 1};
    return t;
}

// Gives n entries to ten arrays: six single ones and four sets of texture coordinates.
void fill_vertices(FBX_Vertices::Tail& v, u64 n) {
    fill(v.positions, n, f4);
    fill(v.tangents, n, f4);
    fill(v.normals, n, f4);
    fill(v.colors, n, f4);
    for (auto& uv : v.uvs) fill(uv, n, f2);
    fill(v.bone_weights, n, f4);
    fill(v.bone_indices, n, u4);
}

void add_keyframes(Vector<FBX_Keyframe_Animation>& list, u64 count) {
    FBX_Keyframe_Animation* a = list.append();
    // The pointer stays valid while the keyframes are filled, because they grow in their own
    // storage and not in the list's.
    a->animation = 0;
    fill(a->tail.keyframes, count, key);
}

// Puts data into every tail array of a mesh that the tests below look at, so none of the checks
// passes merely because both sides are empty.
void build_mesh(FBX_Mesh* mesh, const std::string& name, u64 vertices) {
    set_name(mesh->tail.name, name);
    set_name(mesh->tail.secondary_name, "second " + name);
    fill(mesh->tail.indices, 9, index);
    mesh->skinning = 1;
    fill_vertices(mesh->tail.vertices.tail, vertices);
    add_keyframes(mesh->tail.keyframe_animations, 10);
    FBX_Vertex_Animation* baked = mesh->tail.vertex_animations.append();
    // Ten frames of 9 vertices each. The result of append is used at once, as the next append may
    // move the frames.
    for (int f = 0; f < 10; f++) fill_vertices(baked->tail.frames.append()->tail, 9);
    // The entry makes the map allocate its slots. The release test expects them as a block of
    // their own, and the copy test expects the entry to stay behind.
    ASSERT_TRUE(mesh->tail.control_points.put(4, 2));
}

// One model with a three-bone skeleton and two meshes, a camera, a light and one take of 10 frames.
FBX_Scene* build_scene() {
    // The caller owns the scene and gives it back with fbx_free_scene. No views are set here: an
    // append may move records and arrays, so publish_views has to run after the last one.
    FBX_Scene* scene = new_scene();
    FBX_Animation* take = scene->tail.animations.append();
    set_name(take->tail.name, "Take 001");
    take->frame_rate = 30;
    take->frame_count = 10;

    FBX_Model* model = scene->tail.models.append();
    // Release goes by this flag and not by the contents of the arrays; without it the bones would
    // stay allocated.
    model->tail.has_skeleton = true;
    FBX_Skeleton& skeleton = model->tail.skeleton;
    for (int b = 0; b < 3; b++) {
        FBX_Bone* bone = skeleton.tail.bones.append();
        set_name(bone->tail.name, "bone" + std::to_string(b));
        // The bones form a chain: bone 0 gets parent -1, as it has none, bone 1 gets 0 and bone 2
        // gets 1.
        bone->parent = b - 1;
    }
    // One keyframe for each bone in each frame, stored frame by frame: 30 in all, with bone b of
    // frame f at f * 3 + b.
    add_keyframes(skeleton.tail.animations, 10 * 3);
    // Each mesh is finished before the next append, which may move the first one. The vertex
    // counts differ, so a mix-up of the two meshes shows.
    build_mesh(model->tail.meshes.append(), "Body", 7);
    build_mesh(model->tail.meshes.append(), "Wheel", 12);

    FBX_Camera* camera = scene->tail.cameras.append();
    set_name(camera->tail.name, "Camera");
    add_keyframes(camera->tail.animations, 20);
    FBX_Light* light = scene->tail.lights.append();
    set_name(light->tail.name, "Sun");
    light->type = Spot;
    light->per_type.spot.outer_angle = 45;
    add_keyframes(light->tail.animations, 10);
    return scene;
}

template <class T>
void expect_published(const View<T>& view, const Vector<T>& vector, const char* what) {
    // The addresses have to be the same, not just the contents: a view borrows the tail's storage.
    // The cast below is there because views count in i64 and arrays in u64.
    EXPECT_EQ(view.data, vector.data) << what;
    EXPECT_EQ(view.count, i64(vector.size)) << what;
}

void expect_published_vertices(const FBX_Vertices& v) {
    expect_published(v.positions, v.tail.positions, "positions");
    expect_published(v.tangents, v.tail.tangents, "tangents");
    expect_published(v.normals, v.tail.normals, "normals");
    expect_published(v.colors, v.tail.colors, "colors");
    for (int i = 0; i < 4; i++) expect_published(v.uvs[i], v.tail.uvs[i], "uvs");
    expect_published(v.bone_weights, v.tail.bone_weights, "bone_weights");
    expect_published(v.bone_indices, v.tail.bone_indices, "bone_indices");
}

void expect_published_keyframes(const View<FBX_Keyframe_Animation>& view,
                                const Vector<FBX_Keyframe_Animation>& vector) {
    // This covers the list of records; the keyframe view inside each record is a separate pointer
    // and is checked on its own.
    expect_published(view, vector, "keyframe animations");
    for (u64 i = 0; i < vector.size; i++)
        expect_published(vector.data[i].keyframes, vector.data[i].tail.keyframes, "keyframes");
}

TEST(Bridge_Scene, PublishedViewsEqualTheirArrays) {
    Scoped_Probe probe;
    FBX_Scene* scene = build_scene();
    publish_views(scene);

    expect_published(scene->models, scene->tail.models, "models");
    expect_published(scene->lights, scene->tail.lights, "lights");
    expect_published(scene->cameras, scene->tail.cameras, "cameras");
    expect_published(scene->animations, scene->tail.animations, "animations");
    EXPECT_EQ(std::string(scene->animations.data[0].name.data, size_t(scene->animations.data[0].name.count)),
              "Take 001");

    // Fatal on failure, because the next line reads element 0.
    ASSERT_EQ(scene->models.count, 1);
    const FBX_Model& model = scene->models.data[0];
    expect_published(model.meshes, model.tail.meshes, "meshes");
    // The skeleton is embedded in the model's tail, so the public pointer leads into the same
    // record and goes stale if that record moves.
    ASSERT_EQ(model.skeleton, &model.tail.skeleton);
    const FBX_Skeleton& skeleton = *model.skeleton;
    expect_published(skeleton.bones, skeleton.tail.bones, "bones");
    for (i64 b = 0; b < skeleton.bones.count; b++)
        expect_published(skeleton.bones.data[b].name, skeleton.bones.data[b].tail.name, "bone name");
    expect_published_keyframes(skeleton.animations, skeleton.tail.animations);
    // Bone 2 at frame 4 is keyframe 4 × 3 + 2.
    ASSERT_EQ(skeleton.animations.data[0].keyframes.count, 30);
    // Frame by frame order puts the keyframe at 4 * 3 + 2 = 14, and key stored that index in x.
    EXPECT_EQ(skeleton.animations.data[0].keyframes.data[4 * skeleton.bones.count + 2].translation.x, 14);

    for (i64 m = 0; m < model.meshes.count; m++) {
        const FBX_Mesh& mesh = model.meshes.data[m];
        expect_published(mesh.name, mesh.tail.name, "name");
        expect_published(mesh.secondary_name, mesh.tail.secondary_name, "secondary name");
        expect_published(mesh.indices, mesh.tail.indices, "indices");
        expect_published_keyframes(mesh.keyframe_animations, mesh.tail.keyframe_animations);
        expect_published(mesh.vertex_animations, mesh.tail.vertex_animations, "vertex animations");
        ASSERT_EQ(mesh.vertices, &mesh.tail.vertices);
        expect_published_vertices(*mesh.vertices);
        const FBX_Vertex_Animation& baked = mesh.vertex_animations.data[0];
        expect_published(baked.frames, baked.tail.frames, "frames");
        ASSERT_EQ(baked.frames.count, 10);
        // A baked frame is a full vertex record with ten views of its own, so the walk goes one
        // level deeper here.
        for (i64 f = 0; f < baked.frames.count; f++) expect_published_vertices(baked.frames.data[f]);
    }
    for (i64 i = 0; i < scene->lights.count; i++) {
        expect_published(scene->lights.data[i].name, scene->lights.data[i].tail.name, "light name");
        expect_published_keyframes(scene->lights.data[i].animations, scene->lights.data[i].tail.animations);
    }
    for (i64 i = 0; i < scene->cameras.count; i++) {
        expect_published(scene->cameras.data[i].name, scene->cameras.data[i].tail.name, "camera name");
        expect_published_keyframes(scene->cameras.data[i].animations, scene->cameras.data[i].tail.animations);
    }
    fbx_free_scene(scene);
    // Views and tails name the same blocks, so release has to follow one of the two; following
    // both would free each block twice and make this count negative.
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Scene, ModelWithoutSkeletonPublishesNull) {
    Scoped_Probe probe;
    FBX_Scene* scene = new_scene();
    // The record keeps its defaults, has_skeleton among them, so the embedded skeleton must not be
    // published although it exists in the tail.
    scene->tail.models.append();
    publish_views(scene);
    EXPECT_EQ(scene->models.data[0].skeleton, nullptr);
    EXPECT_EQ(scene->animations.count, 0);
    EXPECT_EQ(scene->models.data[0].meshes.count, 0);
    fbx_free_scene(scene);
    // Null is accepted and leaves the counts as they are.
    fbx_free_scene(nullptr);
    EXPECT_EQ(probe.live(), 0);
}

// ---- Release -----------------------------------------------------------------------------------

template <class T>
void expect_next(std::vector<const void*>& order, const Vector<T>& v) {
    // An array without storage has no block to free and adds no entry.
    if (v.data) order.push_back(v.data);
}

void expect_vertices_order(std::vector<const void*>& order, const FBX_Vertices::Tail& v) {
    // The order inside a vertex record comes from for_each_array and is not spelled out here, so a
    // change to the order of its visits changes this expectation too.
    for_each_array(v, [&](const auto& array) { expect_next(order, array); });
}

void expect_keyframes_order(std::vector<const void*>& order, const Vector<FBX_Keyframe_Animation>& list) {
    // The keyframes go before the list, because the list's storage holds the records that point to
    // them.
    for (u64 i = 0; i < list.size; i++) expect_next(order, list.data[i].tail.keyframes);
    expect_next(order, list);
}

TEST(Bridge_Scene, FreeReleasesInOrder) {
    Scoped_Probe probe;
    FBX_Scene* scene = build_scene();
    publish_views(scene);
    const FBX_Scene::Tail& t = scene->tail;
    // The addresses are collected while the scene is alive. t and the references below lead into
    // memory that fbx_free_scene returns, so nothing may be read through them afterwards.
    std::vector<const void*> order;
    for (u64 i = 0; i < t.animations.size; i++) expect_next(order, t.animations.data[i].tail.name);
    expect_next(order, t.animations);
    for (u64 i = 0; i < t.cameras.size; i++) {
        expect_next(order, t.cameras.data[i].tail.name);
        expect_keyframes_order(order, t.cameras.data[i].tail.animations);
    }
    expect_next(order, t.cameras);
    for (u64 i = 0; i < t.lights.size; i++) {
        expect_next(order, t.lights.data[i].tail.name);
        expect_keyframes_order(order, t.lights.data[i].tail.animations);
    }
    expect_next(order, t.lights);
    const FBX_Model::Tail& model = t.models.data[0].tail;
    // Within a model the skeleton goes before the meshes, and within the skeleton the keyframes go
    // before the bones.
    expect_keyframes_order(order, model.skeleton.tail.animations);
    for (u64 b = 0; b < model.skeleton.tail.bones.size; b++) expect_next(order, model.skeleton.tail.bones.data[b].tail.name);
    expect_next(order, model.skeleton.tail.bones);
    for (u64 m = 0; m < model.meshes.size; m++) {
        const FBX_Mesh::Tail& mesh = model.meshes.data[m].tail;
        // Pushed without a null check, as build_mesh put an entry into the map of each mesh.
        order.push_back(mesh.control_points.slots);
        expect_vertices_order(order, mesh.vertices.tail);
        for (u64 a = 0; a < mesh.vertex_animations.size; a++) {
            const Vector<FBX_Vertices>& frames = mesh.vertex_animations.data[a].tail.frames;
            // The storage of frames holds the vertex records, so their arrays have to go first: 10
            // frames of 10 arrays make 100 entries for each mesh.
            for (u64 f = 0; f < frames.size; f++) expect_vertices_order(order, frames.data[f].tail);
            expect_next(order, frames);
        }
        expect_next(order, mesh.vertex_animations);
        expect_keyframes_order(order, mesh.keyframe_animations);
        expect_next(order, mesh.indices);
        expect_next(order, mesh.secondary_name);
        expect_next(order, mesh.name);
    }
    expect_next(order, model.meshes);
    expect_next(order, t.models);
    // The scene's own block is last, because its tail holds the heads of the lists above.
    order.push_back(scene);

    // Arrays that grew during the build may have freed their old blocks, and those are not part of
    // the release.
    probe.freed.clear();
    fbx_free_scene(scene);
    // Fatal on failure, so the loop below cannot index past the end of freed.
    ASSERT_EQ(probe.freed.size(), order.size());
    for (size_t i = 0; i < order.size(); i++) EXPECT_EQ(probe.freed[i], order[i]) << "free " << i;
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Scene, SkeletonArraysAreFreedOnlyWithTheFlag) {
    Scoped_Probe probe;
    FBX_Scene* scene = new_scene();
    FBX_Model* model = scene->tail.models.append();
    FBX_Bone* bone = model->tail.skeleton.tail.bones.append();  // not flagged: not the model's skeleton
    // Saved before the release, because the model holding this pointer goes away with the scene.
    const void* bones = model->tail.skeleton.tail.bones.data;
    (void)bone;
    probe.freed.clear();
    fbx_free_scene(scene);
    for (const void* p : probe.freed) EXPECT_NE(p, bones);
    // The one block left is the bones array.
    EXPECT_EQ(probe.live(), 1);
    // Nothing else refers to the block any more, so the test returns it itself, through the heap
    // it was allocated from. The cast just undoes the const of the saved pointer.
    context::heap_free(const_cast<void*>(bones));
}

// ---- Deep copy ---------------------------------------------------------------------------------

template <class T>
void expect_copied(const Vector<T>& copy, const Vector<T>& source, const char* what) {
    EXPECT_EQ(copy.size, source.size) << what;
    u64 capacity = 0;
    // Asks the bridge's own growth rule for the expected capacity, so no numbers need to be kept
    // in step here.
    grow_capacity(&capacity, source.size);
    EXPECT_EQ(copy.capacity, capacity) << what;  // grown from 0 to the size, not the source's capacity
    // Two empty arrays may both have null data, which would fail the address check below.
    if (source.size == 0) return;
    EXPECT_NE(copy.data, source.data) << what;
    // Comparing bytes works because the element types passed here hold plain values. Lists of
    // records contain pointers that differ between source and copy, so the tests go into their
    // members instead.
    EXPECT_EQ(std::memcmp(copy.data, source.data, source.size * sizeof(T)), 0) << what;
}

void expect_copied_vertices(const FBX_Vertices::Tail& copy, const FBX_Vertices::Tail& source) {
    expect_copied(copy.positions, source.positions, "positions");
    expect_copied(copy.tangents, source.tangents, "tangents");
    expect_copied(copy.normals, source.normals, "normals");
    expect_copied(copy.colors, source.colors, "colors");
    for (int i = 0; i < 4; i++) expect_copied(copy.uvs[i], source.uvs[i], "uvs");
    expect_copied(copy.bone_weights, source.bone_weights, "bone_weights");
    expect_copied(copy.bone_indices, source.bone_indices, "bone_indices");
}

TEST(Bridge_Scene, MeshDeepCopy) {
    Scoped_Probe probe;
    FBX_Scene* scene = build_scene();
    publish_views(scene);
    FBX_Mesh& source = scene->tail.models.data[0].tail.meshes.data[0];
    // 12 keyframes in storage for 60: the copy holds them in 16, the growth rule's first step above 12.
    Vector<FBX_Transform>& source_keys = source.tail.keyframe_animations.data[0].tail.keyframes;
    // Makes size and capacity differ widely. The two appends take the ten keyframes to 12, with x
    // still equal to the index.
    ASSERT_TRUE(source_keys.reserve(60));
    source_keys.append()->translation.x = 10;
    source_keys.append()->translation.x = 11;
    FBX_Mesh copy;
    ASSERT_TRUE(copy_mesh(source, &copy));

    // Public fields as they are, views included.
    EXPECT_EQ(copy.name.data, source.name.data);
    // The copy's public pointers still lead to the source, so they are good for just as long as
    // the source lives. The copy's own data is reached through its tail.
    EXPECT_EQ(copy.vertices, source.vertices);
    EXPECT_EQ(copy.skinning, 1);
    EXPECT_EQ(copy.tail.vertices.positions.data, source.tail.vertices.positions.data);

    expect_copied(copy.tail.name, source.tail.name, "name");
    expect_copied(copy.tail.secondary_name, source.tail.secondary_name, "secondary name");
    expect_copied(copy.tail.indices, source.tail.indices, "indices");
    expect_copied_vertices(copy.tail.vertices.tail, source.tail.vertices.tail);
    ASSERT_EQ(copy.tail.keyframe_animations.size, 1u);
    const Vector<FBX_Transform>& keys = copy.tail.keyframe_animations.data[0].tail.keyframes;
    expect_copied(keys, source.tail.keyframe_animations.data[0].tail.keyframes, "keyframes");
    EXPECT_EQ(keys.capacity, 16u);
    // Size 12 and capacity 16 leave elements 12 to 15 to check. Storage that was merely zeroed
    // would fail on w and scale.
    for (u64 k = keys.size; k < keys.capacity; k++) {  // the storage beyond the copy holds identities
        EXPECT_EQ(keys.data[k].translation.w, 1);
        EXPECT_EQ(keys.data[k].rotation.w, 1);
        EXPECT_EQ(keys.data[k].scale.x, 1);
        EXPECT_EQ(keys.data[k].translation.x, 0);
    }
    ASSERT_EQ(copy.tail.vertex_animations.size, 1u);
    const Vector<FBX_Vertices>& frames = copy.tail.vertex_animations.data[0].tail.frames;
    ASSERT_EQ(frames.size, 10u);
    for (u64 f = 0; f < frames.size; f++)
        expect_copied_vertices(frames.data[f].tail, source.tail.vertex_animations.data[0].tail.frames.data[f].tail);
    // The map of control points is left out of the copy, although build_mesh gave the source an
    // entry for key 4.
    EXPECT_EQ(copy.tail.control_points.count, 0u);
    EXPECT_EQ(copy.tail.control_points.get(4), nullptr);

    // Releases the arrays of the copy but not the record, which is on the stack. The source has to
    // be intact after this, as the scene is released next.
    free_mesh(&copy);
    fbx_free_scene(scene);
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Scene, MeshCopyFreesEverythingWhenAnAllocationFails) {
    Scoped_Probe probe;
    FBX_Scene* scene = build_scene();
    const FBX_Mesh& source = scene->tail.models.data[0].tail.meshes.data[1];
    // The scene stays allocated through the whole loop, so a failed copy has to come back to this
    // number and not to 0.
    const std::int64_t live_before = probe.live();
    int failures = 0;
    // Each round lets one more allocation through: round 0 fails at the first, round 1 at the
    // second, and so on until a round allows as many as the copy needs. That success is the way
    // out of the loop.
    for (std::int64_t allowed = 0;; allowed++) {
        probe.fail_after(allowed);
        FBX_Mesh copy;
        const bool ok = copy_mesh(source, &copy);
        probe.fail_after(-1);
        if (ok) {
            free_mesh(&copy);
            break;
        }
        failures++;
        EXPECT_EQ(probe.live(), live_before) << "failing allocation " << allowed;
        // After a failure the test does not call free_mesh: copy_mesh has returned its blocks
        // already, and the tail must be empty and not point at them.
        EXPECT_EQ(copy.tail.name.data, nullptr);
        EXPECT_EQ(copy.tail.vertex_animations.size, 0u);
    }
    // Ten baked frames with ten vertex arrays each make 100 allocations, and the mesh's other
    // arrays take the number past that.
    EXPECT_GT(failures, 100);  // every array of the mesh, its animations and frames
    fbx_free_scene(scene);
    EXPECT_EQ(probe.live(), 0);
}

// ---- A scene the host built --------------------------------------------------------------------

TEST(Bridge_Scene, AdoptAliasesTheHostsViews) {
    // Host memory: records with zero tails, views into host arrays.
    std::vector<float4> positions(6, float4{1, 2, 3, 1}), normals(6, float4{0, 0, 1, 0}), weights(6);
    // The vectors here get their final size at once, because the views below store data() and a
    // later growth would leave them pointing at old storage.
    std::vector<float2> uv0(6);
    std::vector<uint4> bone_indices(6);
    std::vector<u32> indices = {0, 1, 2, 3, 4, 5};
    std::vector<FBX_Transform> keyframes(4);
    std::vector<FBX_Vertices> frames(2);
    std::string name = "Terrain";
    FBX_Vertices vertices{};
    vertices.positions = {positions.data(), 6};
    vertices.normals = {normals.data(), 6};
    vertices.uvs[0] = {uv0.data(), 6};
    vertices.bone_weights = {weights.data(), 6};
    vertices.bone_indices = {bone_indices.data(), 6};
    std::vector<FBX_Keyframe_Animation> mesh_keys(1);
    mesh_keys[0].keyframes = {keyframes.data(), 4};
    std::vector<FBX_Vertex_Animation> baked(1);
    baked[0].frames = {frames.data(), 2};
    std::vector<FBX_Mesh> meshes(2);
    meshes[0].name = {name.data(), i64(name.size())};
    meshes[0].indices = {indices.data(), 6};
    meshes[0].keyframe_animations = {mesh_keys.data(), 1};
    meshes[0].vertex_animations = {baked.data(), 1};
    // The vertex record is outside the mesh. The second mesh gets no such record, which is the
    // empty case checked at the end.
    meshes[0].vertices = &vertices;
    std::vector<FBX_Model> models(1);
    models[0].meshes = {meshes.data(), 2};
    std::vector<FBX_Light> lights(1);
    std::vector<FBX_Animation> takes(1);
    FBX_Scene scene{};
    scene.models = {models.data(), 1};
    scene.lights = {lights.data(), 1};
    scene.animations = {takes.data(), 1};
    scene.units = static_cast<FBX_Units>(7);

    // Installed once the host's arrays exist, so the counts cover adopt_views alone.
    Scoped_Probe probe;
    // Writes into the tails of the host's own records. The scene is not passed to fbx_free_scene
    // afterwards, since the arrays belong to the vectors and the tails merely alias them.
    adopt_views(&scene);
    EXPECT_EQ(probe.probe.allocations, 0);
    EXPECT_EQ(probe.probe.frees, 0);

    auto expect_alias = [](const auto& vector, const auto& view, const char* what) {
        EXPECT_EQ(vector.data, view.data) << what;
        EXPECT_EQ(i64(vector.size), view.count) << what;
        // Capacity equal to size claims no room beyond what the host handed over.
        EXPECT_EQ(vector.capacity, vector.size) << what;
    };
    expect_alias(scene.tail.models, scene.models, "models");
    expect_alias(models[0].tail.meshes, models[0].meshes, "meshes");
    const FBX_Mesh::Tail& t = meshes[0].tail;
    expect_alias(t.name, meshes[0].name, "name");
    // The host left this view empty, as it did tangents and uv 3 below, and the alias has to be
    // empty in the same way.
    expect_alias(t.secondary_name, meshes[0].secondary_name, "secondary name");
    expect_alias(t.indices, meshes[0].indices, "indices");
    expect_alias(t.keyframe_animations, meshes[0].keyframe_animations, "keyframe animations");
    expect_alias(mesh_keys[0].tail.keyframes, mesh_keys[0].keyframes, "keyframes");
    expect_alias(t.vertex_animations, meshes[0].vertex_animations, "vertex animations");
    expect_alias(baked[0].tail.frames, baked[0].frames, "frames");
    // The views come from the host's separate record, while the aliases end up in the vertex
    // record inside the mesh's tail.
    expect_alias(t.vertices.tail.positions, vertices.positions, "positions");
    expect_alias(t.vertices.tail.normals, vertices.normals, "normals");
    expect_alias(t.vertices.tail.tangents, vertices.tangents, "tangents");
    expect_alias(t.vertices.tail.uvs[0], vertices.uvs[0], "uv 0");
    expect_alias(t.vertices.tail.uvs[3], vertices.uvs[3], "uv 3");
    // Not adopted: bone data, lights, cameras, takes.
    EXPECT_EQ(t.vertices.tail.bone_weights.data, nullptr);
    // The host did supply weights, bone indices, a light and a take, so the null pointers here
    // show that these are skipped and not just missing.
    EXPECT_EQ(t.vertices.tail.bone_indices.data, nullptr);
    EXPECT_EQ(scene.tail.lights.data, nullptr);
    EXPECT_EQ(scene.tail.animations.data, nullptr);
    // A mesh without a vertex record keeps empty arrays.
    EXPECT_EQ(meshes[1].tail.vertices.tail.positions.data, nullptr);
    // The host's views are untouched.
    EXPECT_EQ(meshes[0].vertices, &vertices);
    // Adoption changes tails and leaves the public side alone, so the host can go on using its own
    // pointers and counts.
    EXPECT_EQ(scene.models.data, models.data());
    EXPECT_EQ(vertices.positions.count, 6);
}

}  // namespace
