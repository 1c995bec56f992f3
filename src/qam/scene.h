#pragma once
// The shared scene records on the host's side: the one in-memory model of a 3D scene (models,
// meshes, skeletons, cameras, lights, takes) that every mesh format speaks. Each record is its public
// part, laid out exactly as the FBX bridge lays it out, followed by an opaque tail of the bridge's
// size that the host never touches and leaves zero. A record the host builds for the bridge is
// allocated at its full size, and arrays of records have that stride. `check_fbx_layout` compares
// these layouts with the bridge's table before any record crosses over.
#include "core/types.h"

namespace context {
struct FBX_Record_Layout;
}

namespace qam {

struct float2 {
    f32 x, y;
};
struct float4 {
    f32 x, y, z, w;
};
struct uint4 {
    u32 x, y, z, w;
};

// A view into an array: the first element and the element count (an empty view has count 0).
template <class T>
struct FBX_View {
    T* data = nullptr;
    i64 count = 0;
};

enum class FBX_Units : i32 { Meters = 0, Millimeters = 1, Centimeters = 2, Kilometers = 3, Inches = 4, Feet = 5 };
enum class FBX_Light_Type : i32 { Point = 0, Directional = 1, Spot = 2 };

// Sizes of the bridge's private tails, counted from the end of each public part. The bridge owns
// these numbers; `check_fbx_layout` reports any difference.
namespace fbx_tail {
constexpr usize Animation = 28;
constexpr usize Keyframe_Animation = 24;
constexpr usize Vertex_Animation = 24;
constexpr usize Camera = 48;
constexpr usize Light = 56;
constexpr usize Mesh = 548;
constexpr usize Model = 112;
constexpr usize Scene = 96;
constexpr usize Bone = 28;
constexpr usize Skeleton = 48;
constexpr usize Vertices = 240;
}  // namespace fbx_tail

// Maps p to rotate(rotation, p × scale) + translation. Starts as the identity.
struct alignas(16) FBX_Transform {
    float4 translation{0, 0, 0, 1};
    float4 rotation{0, 0, 0, 1};  // unit quaternion x, y, z, w
    float4 scale{1, 1, 1, 1};
};

// Per-vertex data: every filled view has the count of `positions`; absent data is an empty view.
struct FBX_Vertices {
    FBX_View<float4> positions;
    FBX_View<float4> tangents;  // w: handedness +1 or -1
    FBX_View<float4> normals;
    FBX_View<float4> colors;
    FBX_View<float2> uvs[4];
    FBX_View<float4> bone_weights;
    FBX_View<uint4> bone_indices;  // into the model skeleton's bones, paired with bone_weights
    u8 tail[fbx_tail::Vertices] = {};
};

struct FBX_Keyframe_Animation {
    FBX_View<FBX_Transform> keyframes;
    i64 animation = 0;  // index in the scene's animations
    u8 tail[fbx_tail::Keyframe_Animation] = {};
};

struct FBX_Vertex_Animation {
    FBX_View<FBX_Vertices> frames;  // one vertex record per frame, one element per triangle corner
    i64 animation = 0;
    u8 tail[fbx_tail::Vertex_Animation] = {};
};

// A take.
struct FBX_Animation {
    FBX_View<char> name;
    f32 frame_rate = 0;
    i32 frame_count = 0;
    f32 start = 0;
    f32 end = 0;
    f32 duration = 0;
    u8 tail[fbx_tail::Animation] = {};
};

struct FBX_Camera {
    FBX_View<char> name;
    float2 dimensions{0, 0};  // film size in millimetres
    f32 fov = 0;              // degrees
    f32 near = 0;
    f32 far = 0;
    FBX_Transform transform;
    // Two keyframes per frame: the transform, then (fov, 0, 0, 1) in the translation.
    FBX_View<FBX_Keyframe_Animation> animations;
    u8 tail[fbx_tail::Camera] = {};
};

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
        f32 inner_angle;
        f32 outer_angle;
    } spot;
};

struct FBX_Light {
    FBX_View<char> name;
    alignas(16) float4 color{0, 0, 0, 0};
    f32 intensity = 0;
    FBX_Light_Type type = FBX_Light_Type::Point;
    alignas(16) FBX_Light_Params per_type{};
    FBX_View<FBX_Keyframe_Animation> animations;
    u8 tail[fbx_tail::Light] = {};
};

struct FBX_Bone {
    FBX_View<char> name;
    FBX_Transform inverse_bind_pose;
    FBX_Transform bind_pose;
    i32 parent = -1;  // -1 for a root
    u8 tail[fbx_tail::Bone] = {};
};

struct FBX_Skeleton {
    FBX_View<FBX_Bone> bones;
    // Frame-major: the transform of bone b at frame f is keyframe f × bone count + b.
    FBX_View<FBX_Keyframe_Animation> animations;
    u8 tail[fbx_tail::Skeleton] = {};
};

struct FBX_Mesh {
    FBX_Transform transform;
    FBX_View<char> name;
    FBX_View<char> secondary_name;
    FBX_View<u32> indices;  // three per triangle
    FBX_View<FBX_Keyframe_Animation> keyframe_animations;
    FBX_View<FBX_Vertex_Animation> vertex_animations;
    FBX_Vertices* vertices = nullptr;
    i32 skinning = 0;  // 1 when the bone views were filled from skin data
    u8 tail[fbx_tail::Mesh] = {};
};

struct FBX_Model {
    FBX_View<FBX_Mesh> meshes;
    FBX_Skeleton* skeleton = nullptr;
    u8 tail[fbx_tail::Model] = {};
};

struct FBX_Scene {
    FBX_View<FBX_Model> models;
    FBX_View<FBX_Light> lights;
    FBX_View<FBX_Camera> cameras;
    FBX_View<FBX_Animation> animations;
    FBX_Units units = FBX_Units::Meters;  // any other value counts as Meters
    i32 ref_count = 0;                    // outstanding writer references
    u8 tail[fbx_tail::Scene] = {};
};

// Compares the host's size, alignment and tail size (padding) of the 11 records with the bridge's
// table, row by row: padding, then size, then alignment. Each difference is one line on standard
// output, flushed after the line, such as
//     padding_of(FBX_Mesh)\t\tdoes not match! - host: 544, bridge: 560
// A consistent build prints nothing.
void check_fbx_layout();
// The same against a given table of 11 rows.
void check_fbx_layout(const context::FBX_Record_Layout* bridge);

}  // namespace qam
