#pragma once
// The model importer's conversion of a scene into what its GPU buffers hold, kept apart from the
// uploads so that the contents can be checked without a GPU. Main thread only.
#include <array>
#include <string>
#include <vector>

#include "core/types.h"
#include "relvyn/terrain/imports.h"

namespace qam {
struct FBX_Scene;
struct FBX_Transform;
struct Resource;
}  // namespace qam

namespace relvyn::terrain {

// The bytes of one mesh's buffers, as 32-bit words (floats, or u32 for indices); an empty array is a
// buffer that is not made.
struct Model_Mesh_Data {
    i64 index = 0;
    std::string name;
    u32 vertex_count = 0;
    u8 kind = IMPORTED_MESH_NONE;
    i64 frame_count = 0;  // of the last vertex animation (Vertex kind)
    Matrix4 transform{};
    std::vector<f32> positions, normals, colors;  // four per vertex
    std::vector<u32> bone_indices;                // four per vertex (Skinned)
    std::vector<f32> bone_weights;                // four per vertex (Skinned)
    std::vector<f32> vertex_cache;                // four per vertex: the frame-0 skinned positions (Skinned)
    std::vector<u32> elements;
    std::vector<f32> vertex_animation;    // four per vertex and frame, the animations one after another (Vertex)
    std::vector<f32> keyframe_animation;  // sixteen per key (Keyframe)
};

struct Model_Data {
    std::vector<Model_Mesh_Data> meshes;
    i64 frame_count = 1;
    bool has_skeleton = false;
    i64 bone_count = 0;
    i64 bone_frame_count = 0;
    std::vector<f32> bones;  // sixteen per entry f x bone_count + b: key matrix x bone matrix
    std::vector<std::array<f32, 3>> bounds_min, bounds_max;
};

// T x R x S of a scene transform (translation, unit quaternion x y z w, scale), column-major.
Matrix4 transform_matrix(const qam::FBX_Transform& t);

// The buffers' contents of the scene's first model, bounds included; false for a scene without models.
bool model_data_from_scene(const qam::FBX_Scene& scene, Model_Data* out);

// The per-frame bounds of the model data's meshes: the untransformed vertices of every mesh that is not
// skinned widen entry 0; a skinned vertex widens each frame the skeleton has a key for with
// sum(weight x T x K(f, b) x B(b) x v) over its influences on existing bones.
void fbx_update_bounds(const qam::FBX_Scene& scene, Model_Data* data);

// The scene of a completed read, or null when the read did not complete or its asset was made by a
// reader that does not make scenes (FBX, ABC and OBJ do).
const qam::FBX_Scene* completed_scene(qam::Resource* request);

}  // namespace relvyn::terrain
