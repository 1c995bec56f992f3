// The scene records' layout table, their release, the publishing and adopting of views and the deep
// copy of a mesh.
#include <cstddef>

#include "context/records.h"

namespace context {

namespace {

template <class T>
constexpr FBX_Record_Layout layout_of() {
    // The tail starts where the public part ends, rounded up to the tail's own alignment, which is
    // never above the record's; so rounding either end up to the record's alignment gives one value.
    constexpr u64 public_end = offsetof(T, tail);
    // The division rounds up to a multiple of align: a public end of 24 with alignment 16 gives
    // (24 + 15) / 16 * 16 = 32.
    constexpr u64 align = alignof(T);
    constexpr u64 rounded = (public_end + align - 1) / align * align;
    // The last value runs from the rounded offset to the end of the record, so it includes padding
    // after the tail.
    return FBX_Record_Layout{sizeof(T), align, sizeof(T) - rounded};
}

// Rows carry no name, so a reader finds a record only by its position and the order here must stay
// fixed. One row too many fails to compile, but a missing row would silently become zeros.
constexpr FBX_Record_Layout layout_table[FBX_LAYOUT_ROWS] = {
    layout_of<FBX_Animation>(), layout_of<FBX_Keyframe_Animation>(), layout_of<FBX_Vertex_Animation>(),
    layout_of<FBX_Camera>(),    layout_of<FBX_Light>(),              layout_of<FBX_Mesh>(),
    layout_of<FBX_Model>(),     layout_of<FBX_Scene>(),              layout_of<FBX_Bone>(),
    layout_of<FBX_Skeleton>(),  layout_of<FBX_Vertices>(),
};

// Goes through for_each_array, so an array added there is freed as well; publish_vertices and
// copy_vertex_arrays name the arrays one by one and must be extended by hand.
void free_vertices(FBX_Vertices::Tail* tail) {
    for_each_array(*tail, [](auto& array) { array.release(); });
}


// Publishes two levels, the list itself and the keyframes of each entry. The entries are changed
// in place, so the outer view, although set first, shows the updated ones.
void publish_keyframe_animations(View<FBX_Keyframe_Animation>* view, Vector<FBX_Keyframe_Animation>& vector) {
    *view = vector.view();
    for (u64 i = 0; i < vector.size; i++) vector.data[i].keyframes = vector.data[i].tail.keyframes.view();
}

// Serves both a mesh's embedded record and each frame of a vertex animation, since both are whole
// vertex records with their own tail.
void publish_vertices(FBX_Vertices* v) {
    v->positions = v->tail.positions.view();
    v->tangents = v->tail.tangents.view();
    v->normals = v->tail.normals.view();
    v->colors = v->tail.colors.view();
    for (int i = 0; i < 4; i++) v->uvs[i] = v->tail.uvs[i].view();
    v->bone_weights = v->tail.bone_weights.view();
    v->bone_indices = v->tail.bone_indices.view();
}

// Copies an array's contents into `*copy`, whose storage grows from 0 by the growth rule up to the
// source's size.
template <class T>
bool copy_array(const Vector<T>& source, Vector<T>* copy) {
    *copy = Vector<T>{};
    // An empty source takes no storage, so the copy stays an empty array and this counts as
    // success.
    if (source.size == 0) return true;
    if (!copy->reserve(source.size)) return false;
    // A byte copy is enough only for elements that own nothing, such as char, u32 or float4.
    // Elements with a tail would end up sharing their storage with the source, which is why the
    // animation lists are copied entry by entry in copy_mesh_arrays.
    std::memcpy(static_cast<void*>(copy->data), static_cast<const void*>(source.data), source.size * sizeof(T));
    copy->size = source.size;
    return true;
}

// The ten arrays of a vertex record; on failure the arrays copied so far stay in `*copy` for the
// caller's release.
bool copy_vertex_arrays(const FBX_Vertices::Tail& source, FBX_Vertices::Tail* copy) {
    *copy = FBX_Vertices::Tail{};
    // All arrays were emptied above, so after an early return those not yet reached hold nothing
    // and can be released like the rest.
    if (!copy_array(source.positions, &copy->positions)) return false;
    if (!copy_array(source.tangents, &copy->tangents)) return false;
    if (!copy_array(source.normals, &copy->normals)) return false;
    if (!copy_array(source.colors, &copy->colors)) return false;
    for (int i = 0; i < 4; i++)
        if (!copy_array(source.uvs[i], &copy->uvs[i])) return false;
    if (!copy_array(source.bone_weights, &copy->bone_weights)) return false;
    return copy_array(source.bone_indices, &copy->bone_indices);
}

// Expects `*copy` to be an empty tail, because the animation lists are appended to without being
// reset first. On failure it returns at once and leaves the partial copy in place; copy_mesh then
// frees it through free_mesh.
bool copy_mesh_arrays(const FBX_Mesh::Tail& source, FBX_Mesh::Tail* copy) {
    if (!copy_array(source.name, &copy->name)) return false;
    if (!copy_array(source.secondary_name, &copy->secondary_name)) return false;
    if (!copy_array(source.indices, &copy->indices)) return false;

    if (source.keyframe_animations.size > 0) {
        if (!copy->keyframe_animations.reserve(source.keyframe_animations.size)) return false;
        for (u64 i = 0; i < source.keyframe_animations.size; i++) {
            const FBX_Keyframe_Animation& from = source.keyframe_animations.data[i];
            FBX_Keyframe_Animation* to = copy->keyframe_animations.append();  // room was reserved
            // This view still points at the source's keyframes, not at the storage taken below.
            // publish_views sets it to the copy's own array once the mesh is part of a scene.
            to->keyframes = from.keyframes;
            to->animation = from.animation;
            const Vector<FBX_Transform>& keys = from.tail.keyframes;
            if (keys.size == 0) continue;
            if (!to->tail.keyframes.reserve(keys.size)) return false;
            // Runs to the capacity rather than the size, because growth can give more room than
            // was asked for. The slots past the size then hold identity transforms instead of raw
            // heap bytes, and the copy below overwrites the others.
            for (u64 k = 0; k < to->tail.keyframes.capacity; k++) to->tail.keyframes.data[k] = FBX_Transform{};
            std::memcpy(static_cast<void*>(to->tail.keyframes.data), static_cast<const void*>(keys.data),
                        keys.size * sizeof(FBX_Transform));
            to->tail.keyframes.size = keys.size;
        }
    }

    if (source.vertex_animations.size > 0) {
        if (!copy->vertex_animations.reserve(source.vertex_animations.size)) return false;
        for (u64 i = 0; i < source.vertex_animations.size; i++) {
            const FBX_Vertex_Animation& from = source.vertex_animations.data[i];
            FBX_Vertex_Animation* to = copy->vertex_animations.append();
            // As with the keyframes, this view keeps pointing at the source's frames until the
            // views are published again.
            to->frames = from.frames;
            to->animation = from.animation;
            const Vector<FBX_Vertices>& frames = from.tail.frames;
            if (frames.size == 0) continue;
            if (!to->tail.frames.reserve(frames.size)) return false;
            for (u64 f = 0; f < frames.size; f++) {
                FBX_Vertices* frame = to->tail.frames.append();
                const FBX_Vertices& source_frame = frames.data[f];
                FBX_Vertices::Tail arrays;
                // The result is kept instead of tested at once, because the frame must first
                // receive its own tail, even a partly filled one.
                const bool ok = copy_vertex_arrays(source_frame.tail, &arrays);
                *frame = source_frame;  // the public views as they are
                // The assignment above also brought over the source frame's tail, with pointers to
                // the source's arrays. This line must replace it before the failure return below;
                // otherwise free_mesh would release arrays that the source still uses.
                frame->tail = arrays;
                if (!ok) return false;
            }
        }
    }

    // Comes last, so a failure in any step above leaves the embedded vertex arrays as copy_mesh
    // prepared them, which must be empty.
    return copy_vertex_arrays(source.vertices.tail, &copy->vertices.tail);
}

}  // namespace

// Shared by meshes, skeletons, lights and cameras. The keyframe arrays go first, because the
// pointers to them lie in the storage that the last line gives back.
void free_keyframe_animations(Vector<FBX_Keyframe_Animation>* animations) {
    for (u64 i = 0; i < animations->size; i++) animations->data[i].tail.keyframes.release();
    animations->release();
}

// Hands out the constant table itself, FBX_LAYOUT_ROWS rows long, so the caller must not free it.
const FBX_Record_Layout* fbx_layout_table() { return layout_table; }

FBX_Scene* new_scene() {
    auto* scene = static_cast<FBX_Scene*>(heap_alloc(sizeof(FBX_Scene)));
    if (!scene) return nullptr;
    // Clears the whole block, padding included, before the constructor sets the fields' defaults.
    std::memset(static_cast<void*>(scene), 0, sizeof(FBX_Scene));
    new (scene) FBX_Scene();
    return scene;
}

// Works from the inside out: the arrays of each frame, then the frame list, then the animation
// list that holds it. The public views are not reset and must not be followed afterwards, and the
// mesh record itself stays with its owner.
void free_mesh(FBX_Mesh* mesh) {
    FBX_Mesh::Tail& t = mesh->tail;
    t.control_points.release();
    free_vertices(&t.vertices.tail);
    for (u64 i = 0; i < t.vertex_animations.size; i++) {
        Vector<FBX_Vertices>& frames = t.vertex_animations.data[i].tail.frames;
        for (u64 f = 0; f < frames.size; f++) free_vertices(&frames.data[f].tail);
        frames.release();
    }
    t.vertex_animations.release();
    free_keyframe_animations(&t.keyframe_animations);
    t.indices.release();
    t.secondary_name.release();
    t.name.release();
}

// Frees a scene made by new_scene, walking the private tails and not the public views, so whatever
// a view was changed to has no effect here. A null scene is ignored, and ref_count is not
// consulted. In each list the entries' own arrays are released before the list.
void fbx_free_scene(FBX_Scene* scene) {
    if (!scene) return;
    FBX_Scene::Tail& t = scene->tail;
    for (u64 i = 0; i < t.animations.size; i++) t.animations.data[i].tail.name.release();
    t.animations.release();
    for (u64 i = 0; i < t.cameras.size; i++) {
        t.cameras.data[i].tail.name.release();
        free_keyframe_animations(&t.cameras.data[i].tail.animations);
    }
    t.cameras.release();
    for (u64 i = 0; i < t.lights.size; i++) {
        t.lights.data[i].tail.name.release();
        free_keyframe_animations(&t.lights.data[i].tail.animations);
    }
    t.lights.release();
    for (u64 m = 0; m < t.models.size; m++) {
        FBX_Model::Tail& model = t.models.data[m].tail;
        // The skeleton is embedded in the model, so only its arrays are released. Arrays placed in
        // it without setting has_skeleton would be skipped here.
        if (model.has_skeleton) {
            FBX_Skeleton::Tail& skeleton = model.skeleton.tail;
            free_keyframe_animations(&skeleton.animations);
            for (u64 b = 0; b < skeleton.bones.size; b++) skeleton.bones.data[b].tail.name.release();
            skeleton.bones.release();
        }
        for (u64 i = 0; i < model.meshes.size; i++) free_mesh(&model.meshes.data[i]);
        model.meshes.release();
    }
    t.models.release();
    // Pairs with the placement new in new_scene: the record is destroyed by hand, then its block
    // goes back to the heap.
    scene->~FBX_Scene();
    heap_free(scene);
}

// Reads the tails and overwrites the views, so it can be run again after a change. It has to
// follow the last growth of the arrays, since views, `skeleton` and `vertices` are addresses
// inside their storage and a reallocation would leave them pointing at the old block.
void publish_views(FBX_Scene* scene) {
    FBX_Scene::Tail& t = scene->tail;
    scene->models = t.models.view();
    scene->lights = t.lights.view();
    scene->cameras = t.cameras.view();
    scene->animations = t.animations.view();

    for (u64 m = 0; m < t.models.size; m++) {
        FBX_Model& model = t.models.data[m];
        model.meshes = model.tail.meshes.view();
        FBX_Skeleton& skeleton = model.tail.skeleton;
        // Only the pointer depends on the flag; the embedded skeleton's own views are set either
        // way.
        model.skeleton = model.tail.has_skeleton ? &skeleton : nullptr;
        skeleton.bones = skeleton.tail.bones.view();
        for (u64 b = 0; b < skeleton.tail.bones.size; b++) {
            FBX_Bone& bone = skeleton.tail.bones.data[b];
            bone.name = bone.tail.name.view();
        }
        publish_keyframe_animations(&skeleton.animations, skeleton.tail.animations);

        for (u64 i = 0; i < model.tail.meshes.size; i++) {
            FBX_Mesh& mesh = model.tail.meshes.data[i];
            mesh.name = mesh.tail.name.view();
            mesh.secondary_name = mesh.tail.secondary_name.view();
            mesh.indices = mesh.tail.indices.view();
            publish_keyframe_animations(&mesh.keyframe_animations, mesh.tail.keyframe_animations);
            mesh.vertex_animations = mesh.tail.vertex_animations.view();
            // Points into this very mesh record, so moving the mesh to another address makes the
            // pointer stale until the next publish.
            mesh.vertices = &mesh.tail.vertices;
            publish_vertices(&mesh.tail.vertices);
            for (u64 a = 0; a < mesh.tail.vertex_animations.size; a++) {
                FBX_Vertex_Animation& animation = mesh.tail.vertex_animations.data[a];
                animation.frames = animation.tail.frames.view();
                for (u64 f = 0; f < animation.tail.frames.size; f++) publish_vertices(&animation.tail.frames.data[f]);
            }
        }
    }

    for (u64 i = 0; i < t.lights.size; i++) {
        FBX_Light& light = t.lights.data[i];
        light.name = light.tail.name.view();
        publish_keyframe_animations(&light.animations, light.tail.animations);
    }
    for (u64 i = 0; i < t.cameras.size; i++) {
        FBX_Camera& camera = t.cameras.data[i];
        camera.name = camera.tail.name.view();
        publish_keyframe_animations(&camera.animations, camera.tail.animations);
    }
    for (u64 i = 0; i < t.animations.size; i++) {
        FBX_Animation& animation = t.animations.data[i];
        animation.name = animation.tail.name.view();
    }
}

// Writes into the tails of the host's own records, so these must be laid out at full size, tail
// included, as the layout table gives them. The loops follow the views' signed counts, and a count
// of zero or below visits nothing.
void adopt_views(FBX_Scene* scene) {
    scene->tail.models.alias(scene->models);
    for (i64 m = 0; m < scene->models.count; m++) {
        FBX_Model& model = scene->models.data[m];
        model.tail.meshes.alias(model.meshes);
        for (i64 i = 0; i < model.meshes.count; i++) {
            FBX_Mesh& mesh = model.meshes.data[i];
            mesh.tail.name.alias(mesh.name);
            mesh.tail.secondary_name.alias(mesh.secondary_name);
            mesh.tail.indices.alias(mesh.indices);
            mesh.tail.keyframe_animations.alias(mesh.keyframe_animations);
            for (i64 a = 0; a < mesh.keyframe_animations.count; a++) {
                FBX_Keyframe_Animation& animation = mesh.keyframe_animations.data[a];
                animation.tail.keyframes.alias(animation.keyframes);
            }
            mesh.tail.vertex_animations.alias(mesh.vertex_animations);
            for (i64 a = 0; a < mesh.vertex_animations.count; a++) {
                FBX_Vertex_Animation& animation = mesh.vertex_animations.data[a];
                // Stops at the frame list: the tails inside the individual frames are left as they
                // are.
                animation.tail.frames.alias(animation.frames);
            }
            // A mesh without a vertex record keeps whatever its embedded arrays held before.
            if (const FBX_Vertices* host = mesh.vertices) {
                FBX_Vertices::Tail& v = mesh.tail.vertices.tail;
                v.positions.alias(host->positions);
                v.tangents.alias(host->tangents);
                v.normals.alias(host->normals);
                v.colors.alias(host->colors);
                for (int c = 0; c < 4; c++) v.uvs[c].alias(host->uvs[c]);
            }
        }
    }
}

// `copy` must not be the source itself, because it is cleared before the source is read. After
// success the public views and `vertices` still hold the source's addresses until they are
// published anew, while the tail owns separate storage.
bool copy_mesh(const FBX_Mesh& source, FBX_Mesh* copy) {
    std::memset(static_cast<void*>(copy), 0, sizeof(FBX_Mesh));
    // Has to follow the zero fill, since the constructor sets defaults that are not zero, such as
    // a scale of 1.
    new (copy) FBX_Mesh();
    copy->transform = source.transform;
    copy->name = source.name;
    copy->secondary_name = source.secondary_name;
    copy->indices = source.indices;
    copy->keyframe_animations = source.keyframe_animations;
    copy->vertex_animations = source.vertex_animations;
    copy->vertices = source.vertices;
    copy->skinning = source.skinning;
    copy->tail.vertices = source.tail.vertices;  // the embedded record's public views as they are
    // The line above copied the source's array pointers too. Dropping them at once matters because
    // copy_mesh_arrays can fail before it reaches the vertex arrays, and free_mesh would then
    // release the source's.
    copy->tail.vertices.tail = FBX_Vertices::Tail{};
    if (copy_mesh_arrays(source.tail, &copy->tail)) return true;
    free_mesh(copy);
    // free_mesh empties only the tail, so the record is rebuilt to drop the public views that
    // still point into the source.
    std::memset(static_cast<void*>(copy), 0, sizeof(FBX_Mesh));
    new (copy) FBX_Mesh();
    return false;
}

}  // namespace context
