#pragma once
// The scene records as the bridge lays them out: each record's public part, shared field for field
// with the host, followed by a private tail (`tail`) that only the bridge reads or writes, where it
// keeps the growable arrays behind the public views. Views are published from the tails when an
// import ends and the tails alias the host's views when an export starts.
#include "context/context.h"
#include "context/vector.h"

namespace context {

enum FBX_Units : i32 { Meters = 0, Millimeters = 1, Centimeters = 2, Kilometers = 3, Inches = 4, Feet = 5 };
enum FBX_Light_Type : i32 { Point = 0, Directional = 1, Spot = 2 };

// Maps p to rotate(rotation, p × scale) + translation. Starts as the identity.
struct alignas(16) FBX_Transform {
    float4 translation{0, 0, 0, 1};
    float4 rotation{0, 0, 0, 1};
    float4 scale{1, 1, 1, 1};
};

struct FBX_Vertices {
    View<float4> positions;
    View<float4> tangents;
    View<float4> normals;
    View<float4> colors;
    View<float2> uvs[4];
    View<float4> bone_weights;
    View<uint4> bone_indices;
    struct Tail {
        Vector<float4> positions;
        Vector<float4> tangents;
        Vector<float4> normals;
        Vector<float4> colors;
        Vector<float2> uvs[4];
        Vector<float4> bone_weights;
        Vector<uint4> bone_indices;
    } tail;
};

// Calls f on each of the ten arrays of a vertex record's tail, in view order.
template <class V, class F>
void for_each_array(V& tail, F&& f) {
    f(tail.positions);
    f(tail.tangents);
    f(tail.normals);
    f(tail.colors);
    for (auto& uv : tail.uvs) f(uv);
    f(tail.bone_weights);
    f(tail.bone_indices);
}

struct FBX_Keyframe_Animation {
    View<FBX_Transform> keyframes;
    i64 animation = 0;
    struct Tail {
        Vector<FBX_Transform> keyframes;
    } tail;
};
template <>
inline constexpr bool moves_elementwise<FBX_Keyframe_Animation> = true;

struct FBX_Vertex_Animation {
    View<FBX_Vertices> frames;
    i64 animation = 0;
    struct Tail {
        Vector<FBX_Vertices> frames;
    } tail;
};

struct FBX_Animation {
    View<char> name;
    float frame_rate = 0;
    i32 frame_count = 0;
    float start = 0;
    float end = 0;
    float duration = 0;
    struct Tail {
        Vector<char> name;
    } tail;
};

struct FBX_Camera {
    View<char> name;
    float2 dimensions{0, 0};
    float fov = 0;
    float near = 0;
    float far = 0;
    FBX_Transform transform;
    View<FBX_Keyframe_Animation> animations;
    struct Tail {
        Vector<char> name;
        Vector<FBX_Keyframe_Animation> animations;
    } tail;
};
template <>
inline constexpr bool moves_elementwise<FBX_Camera> = true;

// The light's per-type block: one of these, sized for the spot case.
union FBX_Light_Params {
    struct {
        float4 position;
    } point;
    struct {
        float4 rotation;
    } directional;
    struct {
        float4 position;
        float4 rotation;
        float inner_angle;
        float outer_angle;
    } spot;
};

struct FBX_Light {
    View<char> name;
    alignas(16) float4 color{0, 0, 0, 0};
    float intensity = 0;
    FBX_Light_Type type = Point;
    alignas(16) FBX_Light_Params per_type{};
    View<FBX_Keyframe_Animation> animations;
    struct Tail {
        Vector<char> name;
        Vector<FBX_Keyframe_Animation> animations;
    } tail;
};
template <>
inline constexpr bool moves_elementwise<FBX_Light> = true;

struct FBX_Bone {
    View<char> name;
    FBX_Transform inverse_bind_pose;
    FBX_Transform bind_pose;
    i32 parent = -1;
    struct Tail {
        Vector<char> name;
    } tail;
};

struct FBX_Skeleton {
    View<FBX_Bone> bones;
    View<FBX_Keyframe_Animation> animations;
    struct Tail {
        Vector<FBX_Bone> bones;
        Vector<FBX_Keyframe_Animation> animations;
    } tail;
};

struct FBX_Mesh {
    FBX_Transform transform;
    View<char> name;
    View<char> secondary_name;
    View<u32> indices;
    View<FBX_Keyframe_Animation> keyframe_animations;
    View<FBX_Vertex_Animation> vertex_animations;
    FBX_Vertices* vertices = nullptr;
    i32 skinning = 0;
    struct Tail {
        Vector<char> name;
        Vector<char> secondary_name;
        Vector<u32> indices;
        Vector<FBX_Keyframe_Animation> keyframe_animations;
        Vector<FBX_Vertex_Animation> vertex_animations;
        FBX_Vertices vertices;
        Index_Map control_points;  // control-point index of the source mesh → first vertex made from it
    } tail;
};

struct FBX_Model {
    View<FBX_Mesh> meshes;
    FBX_Skeleton* skeleton = nullptr;
    struct Tail {
        Vector<FBX_Mesh> meshes;
        FBX_Skeleton skeleton;
        bool has_skeleton = false;
    } tail;
};

struct FBX_Scene {
    View<FBX_Model> models;
    View<FBX_Light> lights;
    View<FBX_Camera> cameras;
    View<FBX_Animation> animations;
    FBX_Units units = Meters;
    i32 ref_count = 0;
    struct Tail {
        Vector<FBX_Model> models;
        Vector<FBX_Light> lights;
        Vector<FBX_Camera> cameras;
        Vector<FBX_Animation> animations;
    } tail;
};

// ---- Whole records -----------------------------------------------------------------------------

// A new scene record from the heap, every field zero (the tails empty); null when out of memory.
FBX_Scene* new_scene();

// Sets every public view of the scene from its private array, each model's `skeleton` to its
// embedded skeleton (or null) and each mesh's `vertices` to its embedded vertex record.
void publish_views(FBX_Scene* scene);

// Makes the private arrays of a host-built scene alias its views (capacity = count): the models, each
// model's meshes, each mesh's name, secondary name, indices, keyframe and vertex animations (and each
// animation's own array), and the first eight arrays of the embedded vertex record from the host's
// vertex record. Nothing is allocated, freed or resized; lights, cameras, animations, skeletons,
// bone weights and bone indices stay untouched.
void adopt_views(FBX_Scene* scene);

// Frees everything a bridge-made mesh owns through its tail, in the release order of a scene, and
// leaves the tail empty.
void free_mesh(FBX_Mesh* mesh);

// A deep copy of a bridge-made mesh into `*copy` (its previous content is overwritten, not freed):
// the public fields as they are, every private array into new storage grown from 0 to the source's
// size, the control-point table empty. False when an allocation fails; everything the copy took is
// then freed and `*copy` is left empty.
bool copy_mesh(const FBX_Mesh& source, FBX_Mesh* copy);

}  // namespace context
