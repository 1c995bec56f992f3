// The model importer: the first model of a scene read by the asset system turned into GPU buffers of
// an imported model (vertex data, indices, animation and skinning data, the skeleton's matrices), every
// upload's promise in the terrain context's import promises, and the model's per-frame bounds.
#include "relvyn/terrain/model_import.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "qam/abc/import.h"
#include "qam/mesh_formats.h"
#include "qam/qam.h"
#include "qam/scene.h"
#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

using Vec4 = std::array<f32, 4>;

// Matrices are column-major: the element at row r, column c sits at m[4 * c + r], so a translation
// occupies entries 12 to 14. It is scaled by v[3], which means a point with 1 there is moved and
// one with 0 is only rotated and scaled.
Vec4 transform_point(const Matrix4& m, const Vec4& v) {
    Vec4 r{};
    for (usize row = 0; row < 4; ++row)
        for (usize k = 0; k < 4; ++k) r[row] += m[4 * k + row] * v[k];
    return r;
}

// Multiplies in column-major order, so the result applied to a column vector applies b first and a
// second. Swapping the arguments changes the meaning: the bone matrices below rely on the inverse
// bind pose being the right-hand factor.
Matrix4 product(const Matrix4& a, const Matrix4& b) {
    Matrix4 r{};
    for (usize c = 0; c < 4; ++c)
        for (usize row = 0; row < 4; ++row) {
            f32 sum = 0;
            for (usize k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = sum;
        }
    return r;
}

template <class T>
std::span<const T> view(const qam::FBX_View<T>& v) {
    // A null pointer and a zero or negative count both become an empty span, so callers can loop
    // or call size() without checks of their own. The span only borrows the scene's memory.
    if (!v.data || v.count <= 0) return {};
    return {v.data, (usize)v.count};
}

// Four floats per vertex of `count` vertices from a view that may hold fewer (the rest stays zero).
std::vector<f32> vertex_floats(const qam::FBX_View<qam::float4>& values, u32 count) {
    std::vector<f32> out(4 * (usize)count, 0.0f);
    const std::span<const qam::float4> v = view(values);
    // Values beyond `count` are dropped. With 3 vertices and 2 normals the result has 12 floats,
    // the last 4 of them zero, so each attribute array lines up with the positions.
    for (usize i = 0; i < std::min<usize>(v.size(), count); ++i) std::memcpy(&out[4 * i], &v[i], 16);
    return out;
}

// The skeleton's keys of its bone animation: the first take's, frame-major.
std::span<const qam::FBX_Transform> skeleton_keys(const qam::FBX_Skeleton& skeleton) {
    const std::span<const qam::FBX_Keyframe_Animation> animations = view(skeleton.animations);
    if (animations.empty()) return {};
    return view(animations[0].keyframes);
}

// The skinned position of a vertex in frame f: sum(weight x K(f, b) x B(b) x v) over the influences on
// bones the skeleton has; the bind pose v when no influence counts (no skeleton, no keys for the frame,
// or no weight on an existing bone).
Vec4 skinned_position(const Model_Data& data, const Vec4& v, const qam::uint4& indices, const qam::float4& weights,
                      i64 frame) {
    // A frame without keys or a skeleton without bones would index past data.bones, hence the
    // early return of the unposed vertex.
    if (!data.has_skeleton || frame >= data.bone_frame_count || data.bone_count <= 0) return v;
    const u32 index[4] = {indices.x, indices.y, indices.z, indices.w};
    const f32 weight[4] = {weights.x, weights.y, weights.z, weights.w};
    Vec4 p{};
    f32 total = 0;
    for (usize k = 0; k < 4; ++k) {
        // The bone index comes straight from the scene and is checked before it is used as an
        // offset. A skipped influence adds neither to the position nor to the total.
        if ((i64)index[k] >= data.bone_count || weight[k] == 0.0f) continue;
        Matrix4 m{};
        // Matrices are stored frame by frame, sixteen floats each. With 3 bones, frame 2 and bone
        // 1 give entry 2 * 3 + 1 = 7, which starts at float 112.
        std::memcpy(m.data(), &data.bones[16 * (usize)(frame * data.bone_count + (i64)index[k])], 64);
        const Vec4 q = transform_point(m, v);
        for (usize c = 0; c < 4; ++c) p[c] += weight[k] * q[c];
        total += weight[k];
    }
    // The total only tells whether some influence counted; the sum is not divided by it, so the
    // weights act exactly as given.
    return total == 0.0f ? v : p;
}

// The free procedure serves as a type tag: an asset's data is an untyped pointer, and these three
// readers are the ones whose data completed_scene casts to a scene. A new scene reader has to be
// added here before its models can be imported.
bool is_scene_reader(qam::Free_Proc free) {
    return free == &qam::fbx_free || free == &qam::obj_free || free == &qam::abc::abc_free;
}

// Destroys a buffer (none does nothing) and clears the pointer.
void release(qri::Buffer*& buffer) {
    if (buffer) qri::destroy_buffer(buffer);
    buffer = nullptr;
}

// A GPU buffer of `size` bytes whose first `bytes.size()` bytes are the given ones (the rest zero), its
// upload recorded and its promise added to the context's import promises. No bytes at all make no
// buffer (and succeed). False, with nothing made, when the render interface cannot supply the buffer,
// its staging memory or the upload.
bool upload(Terrain_Context* ctx, qri::Buffer** out, std::span<const u8> bytes, u64 size) {
    *out = nullptr;
    if (size == 0) return true;
    qri::Buffer* buffer = qri::create_buffer(ctx->qri_ctx, qri::HEAP_GEOMETRY, size);
    if (!buffer) return false;
    const qri::Transfer_Memory memory = qri::create_buffer_transfer(buffer);
    // All three conditions must hold before the copies below: there is a transfer, its memory
    // covers the buffer, and the given bytes fit. On failure the transfer, if there is one, goes
    // back before the buffer is destroyed.
    if (!memory.transfer || memory.bytes.size() < size || bytes.size() > size) {
        if (memory.transfer) qri::release_transfer(memory.transfer);
        qri::destroy_buffer(buffer);
        return false;
    }
    std::memcpy(memory.bytes.data(), bytes.data(), bytes.size());
    // Clears the whole rest of the staging memory, which may be longer than `size`, so no stale
    // bytes reach the buffer.
    std::memset(memory.bytes.data() + bytes.size(), 0, memory.bytes.size() - bytes.size());
    const qri::Transfer_Result result = qri::upload_buffer(buffer, memory.transfer);
    // Without a promise nobody would learn when the upload ends, so that counts as a failure too,
    // and the transfer is released here because the promise sweep will not see it.
    if (!result.ok || !result.promise) {
        qri::release_transfer(memory.transfer);
        qri::destroy_buffer(buffer);
        return false;
    }
    // The promise sweep frees the transfer once the group has seen the upload complete.
    qri::promise_group_add(&ctx->import_promises, result.promise);
    *out = buffer;
    return true;
}

// `size` is in bytes and may exceed the vector's own size; the difference becomes the buffer's
// zeroed tail.
template <class T>
bool upload(Terrain_Context* ctx, qri::Buffer** out, const std::vector<T>& values, u64 size) {
    return upload(ctx, out, std::span<const u8>(reinterpret_cast<const u8*>(values.data()), values.size() * sizeof(T)),
                  size);
}

// Sizes the buffer to exactly fit the values. An empty vector therefore succeeds with a null
// buffer, which is how a mesh without indices or animation gets through load_fbx.
template <class T>
bool upload(Terrain_Context* ctx, qri::Buffer** out, const std::vector<T>& values) {
    return upload(ctx, out, values, values.size() * sizeof(T));
}

// Serves both to drop an earlier import and to undo a partial one. In the second case some
// pointers are still null, which release accepts.
void release_meshes(Imported_Model* model) {
    for (Imported_Mesh& mesh : model->meshes) {
        release(mesh.positions);
        release(mesh.normals);
        release(mesh.colors);
        release(mesh.bone_indices);
        release(mesh.bone_weights);
        release(mesh.vertex_cache);
        release(mesh.elements);
        release(mesh.vertex_animation);
        release(mesh.keyframe_animation);
    }
    model->meshes.clear();
    release(model->bones);
}

}  // namespace

// Each row of the initializer is one column of the matrix. The scale multiplies the rotation's
// columns, so a point is scaled, then rotated, then moved: with no rotation, scale 2 and
// translation 5 on x, x = 1 becomes 7. The quaternion is not normalized here, and the formula
// holds for unit length.
Matrix4 transform_matrix(const qam::FBX_Transform& t) {
    const f32 x = t.rotation.x, y = t.rotation.y, z = t.rotation.z, w = t.rotation.w;
    const f32 sx = t.scale.x, sy = t.scale.y, sz = t.scale.z;
    return {
        (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + w * z) * sx, 2 * (x * z - w * y) * sx, 0,
        2 * (x * y - w * z) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + w * x) * sy, 0,
        2 * (x * z + w * y) * sz, 2 * (y * z - w * x) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
        t.translation.x, t.translation.y, t.translation.z, 1,
    };
}

bool model_data_from_scene(const qam::FBX_Scene& scene, Model_Data* out) {
    *out = Model_Data{};
    // Only the first model is converted; fbx_update_bounds makes the same choice, and the two must
    // agree because they pair meshes by position.
    const std::span<const qam::FBX_Model> models = view(scene.models);
    if (models.empty()) return false;
    const qam::FBX_Model& model = models[0];

    // The skeleton first: the skinned vertex cache is posed with its frame-0 matrices.
    if (model.skeleton) {
        const std::span<const qam::FBX_Bone> bones = view(model.skeleton->bones);
        const std::span<const qam::FBX_Transform> keys = skeleton_keys(*model.skeleton);
        // Set even when the skeleton has no keys. Skinning then falls back to the bind pose
        // because bone_frame_count is 0.
        out->has_skeleton = true;
        out->bone_count = (i64)bones.size();
        // Keys come as one transform per bone for each frame, and the division drops an incomplete
        // last frame: 10 keys for 3 bones make 3 frames, with one key left unused. The lower limit
        // of 1 avoids dividing by zero for a skeleton without bones.
        out->bone_frame_count = (i64)keys.size() / std::max<i64>(out->bone_count, 1);
        out->frame_count = std::max(out->frame_count, out->bone_frame_count);
        out->bones.resize(16 * (usize)(out->bone_count * out->bone_frame_count));
        for (i64 f = 0; f < out->bone_frame_count; ++f)
            for (i64 b = 0; b < out->bone_count; ++b) {
                const usize entry = (usize)(f * out->bone_count + b);
                // The inverse bind pose takes a vertex from its bind position into the bone's own
                // space, and the key then places it in the frame's pose, so the key must be the
                // left factor.
                const Matrix4 m = product(transform_matrix(keys[entry]), transform_matrix(bones[(usize)b].inverse_bind_pose));
                std::memcpy(&out->bones[16 * entry], m.data(), 64);
            }
    }

    const std::span<const qam::FBX_Mesh> meshes = view(model.meshes);
    // Sized up front so that entry i stands for scene mesh i, a pairing that the bounds pass and
    // load_fbx both depend on.
    out->meshes.resize(meshes.size());
    for (usize i = 0; i < meshes.size(); ++i) {
        const qam::FBX_Mesh& in = meshes[i];
        Model_Mesh_Data& m = out->meshes[i];
        m.index = (i64)i;
        // A missing name or a negative length gives an empty string; the text is copied by count,
        // not up to a terminator.
        m.name.assign(in.name.data ? in.name.data : "", in.name.data ? (usize)std::max<i64>(in.name.count, 0) : 0);
        // Stands in for a mesh without vertex data, which then goes through the same steps with
        // zero vertices.
        const qam::FBX_Vertices empty{};
        const qam::FBX_Vertices& v = in.vertices ? *in.vertices : empty;
        // The positions alone decide the vertex count; the other attributes are cut or zero-filled
        // to match it.
        m.vertex_count = (u32)std::max<i64>(v.positions.count, 0);
        m.transform = transform_matrix(in.transform);
        const std::span<const qam::FBX_Vertex_Animation> vertex_animations = view(in.vertex_animations);
        // The order is a priority: a mesh with vertex animations is of the vertex kind even if it
        // is also skinned, and keyframes count only when neither of the others applies. The kind
        // also decides which arrays below are filled.
        m.kind = !vertex_animations.empty()        ? IMPORTED_MESH_VERTEX
                 : in.skinning != 0                ? IMPORTED_MESH_SKINNED
                 : in.keyframe_animations.data     ? IMPORTED_MESH_KEYFRAME
                                                   : IMPORTED_MESH_NONE;
        const u32 n = m.vertex_count;
        m.positions = vertex_floats(v.positions, n);
        m.normals = vertex_floats(v.normals, n);
        m.colors = vertex_floats(v.colors, n);
        const std::span<const u32> indices = view(in.indices);
        m.elements.assign(indices.begin(), indices.end());

        // The bone arrays and the cache are filled for this kind alone, so code that reads them
        // has to test the kind first, as fbx_update_bounds does.
        if (m.kind == IMPORTED_MESH_SKINNED) {
            m.bone_weights = vertex_floats(v.bone_weights, n);
            m.bone_indices.assign(4 * (usize)n, 0);
            const std::span<const qam::uint4> bone_indices = view(v.bone_indices);
            for (usize k = 0; k < std::min<usize>(bone_indices.size(), n); ++k)
                std::memcpy(&m.bone_indices[4 * k], &bone_indices[k], 16);
            // The draw reads the posed positions from the cache (and applies the mesh's transform).
            m.vertex_cache.resize(4 * (usize)n);
            for (usize k = 0; k < n; ++k) {
                const Vec4 p{m.positions[4 * k], m.positions[4 * k + 1], m.positions[4 * k + 2], m.positions[4 * k + 3]};
                const qam::uint4 bi{m.bone_indices[4 * k], m.bone_indices[4 * k + 1], m.bone_indices[4 * k + 2],
                                    m.bone_indices[4 * k + 3]};
                const qam::float4 bw{m.bone_weights[4 * k], m.bone_weights[4 * k + 1], m.bone_weights[4 * k + 2],
                                     m.bone_weights[4 * k + 3]};
                // Reads the matrices already in out->bones; with no skeleton or no keys, the cache
                // simply holds the unposed positions.
                const Vec4 q = skinned_position(*out, p, bi, bw, 0);
                std::memcpy(&m.vertex_cache[4 * k], q.data(), 16);
            }
        }

        if (m.kind == IMPORTED_MESH_VERTEX) {
            // Every animation after the earlier ones; a frame holding fewer positions than the mesh
            // leaves the rest of its entries zero.
            usize frames = 0;
            // Counts the frames of all animations first so the array is allocated once. With 100
            // vertices and animations of 10 and 20 frames, it holds 4 * 100 * 30 = 12000 floats.
            for (const qam::FBX_Vertex_Animation& a : vertex_animations) frames += view(a.frames).size();
            m.vertex_animation.assign(4 * (usize)n * frames, 0.0f);
            usize frame = 0;
            for (const qam::FBX_Vertex_Animation& a : vertex_animations) {
                const std::span<const qam::FBX_Vertices> a_frames = view(a.frames);
                // Each animation overwrites the mesh's count, while the model's keeps the maximum.
                // Animations of 20 and then 10 frames leave 10 in the mesh and at least 20 in the
                // model.
                m.frame_count = (i64)a_frames.size();
                out->frame_count = std::max(out->frame_count, m.frame_count);
                for (const qam::FBX_Vertices& f : a_frames) {
                    const std::span<const qam::float4> p = view(f.positions);
                    const usize copied = std::min<usize>(p.size(), n);
                    // Skipped when nothing is to be copied, since the source pointer may then be
                    // null and the destination array may be empty.
                    if (copied) std::memcpy(&m.vertex_animation[4 * (usize)n * frame], p.data(), 16 * copied);
                    // Advances for an empty frame as well, so every later frame keeps its own
                    // block of n positions.
                    ++frame;
                }
            }
        }

        if (m.kind == IMPORTED_MESH_KEYFRAME) {
            // Keys of all the animations are appended in scene order, one matrix per key, with no
            // record of where one animation ends.
            for (const qam::FBX_Keyframe_Animation& a : view(in.keyframe_animations))
                for (const qam::FBX_Transform& key : view(a.keyframes)) {
                    const Matrix4 k = transform_matrix(key);
                    m.keyframe_animation.insert(m.keyframe_animation.end(), k.begin(), k.end());
                }
        }
    }
    // Has to come last: it sizes its arrays by the final frame_count and reads the positions,
    // weights and bone matrices filled in above.
    fbx_update_bounds(scene, out);
    return true;
}

void fbx_update_bounds(const qam::FBX_Scene& scene, Model_Data* data) {
    constexpr f32 LARGEST = std::numeric_limits<f32>::max();
    const usize frames = (usize)std::max<i64>(data->frame_count, 1);
    // The limits start inverted, so the first point widened replaces them on every axis. A frame
    // that no vertex touches keeps its minimum above its maximum, which marks it as empty.
    data->bounds_min.assign(frames, {LARGEST, LARGEST, LARGEST});
    data->bounds_max.assign(frames, {-LARGEST, -LARGEST, -LARGEST});
    auto widen = [data](usize f, const f32* p) {
        for (usize c = 0; c < 3; ++c) {
            data->bounds_min[f][c] = std::min(data->bounds_min[f][c], p[c]);
            data->bounds_max[f][c] = std::max(data->bounds_max[f][c], p[c]);
        }
    };
    const std::span<const qam::FBX_Model> models = view(scene.models);
    if (models.empty()) return;
    const std::span<const qam::FBX_Mesh> meshes = view(models[0].meshes);
    for (usize i = 0; i < meshes.size() && i < data->meshes.size(); ++i) {
        const Model_Mesh_Data& m = data->meshes[i];
        if (m.kind != IMPORTED_MESH_SKINNED) {
            // Vertex and keyframe animation do not enter the bounds; such a mesh adds only its
            // base positions, and only to the first entry.
            for (usize k = 0; k < m.vertex_count; ++k) widen(0, &m.positions[4 * k]);
            continue;
        }
        // Frames the skeleton has no keys for are left alone; without any keys the bind pose counts
        // for entry 0.
        const usize posed = data->has_skeleton && data->bone_frame_count > 0
                                ? std::min<usize>((usize)data->bone_frame_count, frames)
                                : 1;
        // For a skinned mesh the cost is vertices times posed frames, since each vertex is skinned
        // anew for each frame.
        for (usize k = 0; k < m.vertex_count; ++k) {
            const Vec4 v{m.positions[4 * k], m.positions[4 * k + 1], m.positions[4 * k + 2], m.positions[4 * k + 3]};
            const qam::uint4 bi{m.bone_indices[4 * k], m.bone_indices[4 * k + 1], m.bone_indices[4 * k + 2],
                                m.bone_indices[4 * k + 3]};
            const qam::float4 bw{m.bone_weights[4 * k], m.bone_weights[4 * k + 1], m.bone_weights[4 * k + 2],
                                 m.bone_weights[4 * k + 3]};
            for (usize f = 0; f < posed; ++f) {
                // The mesh's transform comes after the skinning, matching the vertex cache, which
                // holds positions without it.
                const Vec4 p = transform_point(m.transform, skinned_position(*data, v, bi, bw, (i64)f));
                widen(f, p.data());
            }
        }
    }
}

const qam::FBX_Scene* completed_scene(qam::Resource* request) {
    if (!request) return nullptr;
    // The wait comes before the status test, so the status is read once the request has settled.
    // Data alone is not enough: a request that ended in any state other than completed is refused.
    void* data = qam::resource_wait(request);
    if (!data || qam::resource_status(request) != qam::Status::COMPLETED) return nullptr;
    const auto* asset = static_cast<const qam::Asset*>(static_cast<qam::Resource_Private*>(request)->data);
    if (!asset || !is_scene_reader(asset->free)) return nullptr;
    // The cast is valid only because the asset's free procedure has just identified it as a scene.
    // The pointer must not be used after the request is disposed.
    return static_cast<const qam::FBX_Scene*>(data);
}

bool load_fbx(Terrain_Context* ctx, Imported_Model* model) {
    if (!ctx || !model || !ctx->qri_ctx) return false;
    const qam::FBX_Scene* scene = completed_scene(model->request);
    if (!scene) return false;
    // The whole conversion runs before the model is touched, so a request that fails or a scene
    // without models leaves the model's current buffers in place.
    Model_Data data;
    if (!model_data_from_scene(*scene, &data)) return false;

    release_meshes(model);
    model->meshes.resize(data.meshes.size());
    bool ok = true;
    for (usize i = 0; i < data.meshes.size() && ok; ++i) {
        Model_Mesh_Data& in = data.meshes[i];
        Imported_Mesh& mesh = model->meshes[i];
        mesh.index = in.index;
        mesh.name = in.name;
        mesh.vertex_count = in.vertex_count;
        mesh.animation_kind = in.kind;
        mesh.frame_count = in.frame_count;
        mesh.transform = in.transform;
        mesh.element_kind = qri::Index_Kind::U32;
        mesh.element_count = (u32)in.elements.size();
        // The chain stops at the first failing upload, and `ok` then ends the loop; the buffers
        // made up to that point are released together below.
        ok = upload(ctx, &mesh.positions, in.positions) && upload(ctx, &mesh.normals, in.normals) &&
             upload(ctx, &mesh.colors, in.colors) && upload(ctx, &mesh.elements, in.elements) &&
             upload(ctx, &mesh.vertex_animation, in.vertex_animation) &&
             upload(ctx, &mesh.keyframe_animation, in.keyframe_animation);
        // For 100 vertices the cache buffer is 4800 bytes: 1600 bytes of posed positions followed
        // by 3200 zero bytes.
        if (ok && in.kind == IMPORTED_MESH_SKINNED) {
            // The cache has room for 48 bytes a vertex; its first 16 a vertex hold the frame-0 pose.
            ok = upload(ctx, &mesh.bone_indices, in.bone_indices) && upload(ctx, &mesh.bone_weights, in.bone_weights) &&
                 upload(ctx, &mesh.vertex_cache, in.vertex_cache, 48ull * in.vertex_count);
        }
    }
    if (ok) ok = upload(ctx, &model->bones, data.bones);
    if (!ok) {
        release_meshes(model);
        return false;
    }
    // The counts, bounds and loaded flag are set only once every upload has succeeded, so they
    // never describe a half-built set of buffers.
    model->frame_count = data.frame_count;
    model->bone_count = data.bone_count;
    model->bone_frame_count = data.bone_frame_count;
    model->bounds_min = std::move(data.bounds_min);
    model->bounds_max = std::move(data.bounds_max);
    model->loaded = true;
    // The scene is no longer needed, as the staging memory holds copies of its data. With the
    // request cleared, another call returns false in completed_scene's null test and leaves the
    // imported buffers alone.
    qam::dispose(model->request);
    model->request = nullptr;
    return true;
}

}  // namespace relvyn::terrain
