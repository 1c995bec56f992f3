#pragma once
// What the terrain engine reads of imported images and models: the import state an image import node
// keeps (`Import_Context`) and an imported model (`Imported_Model`) that an Import Model node's queue
// draws into the terrain context's import/export target before its compute steps.
//
// The importer fills these records; the engine creates a node's empty import state, binds its texture
// and draws the models. Main thread only.
#include <array>
#include <string>
#include <vector>

#include "core/type_info.h"
#include "core/types.h"
#include "qri/promise.h"

namespace qri {
struct Context;
struct Texture;
struct Transfer;
struct Buffer;
enum class Index_Kind : u8;
}  // namespace qri

namespace qam {
struct Context;
struct Future;
struct Resource;
}  // namespace qam

namespace relvyn::nodes {
struct Node_Import_Model;
}

namespace relvyn::terrain {

// The image import of an Import Texture or Import Height Texture node. The node record holds a pointer
// to one as its field `import_context` (described with the record, so the engine finds it by name);
// the engine gives every enabled import node without one a new record holding the asset and render
// contexts. The importer owns it from then on.
struct Import_Context {
    // The import in flight; every field none when there is none. `resource` is set while the file is
    // read; texture, transfer and promise are set together, when the read has finished and its upload
    // was recorded, so the import is never reading and uploading at once.
    struct Pending {
        qam::Resource* resource = nullptr;
        qri::Texture* texture = nullptr;
        qri::Transfer* transfer = nullptr;
        qri::Promise promise = nullptr;  // the upload's
    };
    qam::Context* qam_ctx = nullptr;
    qri::Context* qri_ctx = nullptr;
    Pending pending;
    qri::Texture* texture = nullptr;  // the imported image; none until the import is done
    // The file of the last import started and whether it is read as RAW.
    std::string file;
    bool raw = false;
    bool decode_srgb = false;  // the import shows a colour map: sRGB-encoded layers are decoded to linear
    // Why the last import ended without its image (what the node's file row shows); empty while one is
    // in flight, once one was shown, and before the first.
    std::string failure;
};
// Described without fields: only pointers to it are looked up by name.
CORE_RECORD(Import_Context);

// A column-major 4 x 4 matrix.
using Matrix4 = std::array<f32, 16>;

inline constexpr i64 MAX_MODEL_INSTANCES = 64;

// How a mesh of an imported model moves: None = 0, Keyframe = 1, Vertex = 2, Skinned = 3.
enum Imported_Mesh_Animation : u8 {
    IMPORTED_MESH_NONE = 0,
    IMPORTED_MESH_KEYFRAME = 1,
    IMPORTED_MESH_VERTEX = 2,
    IMPORTED_MESH_SKINNED = 3,
};

// The kind of animation for which the loader keeps the posed vertices in a vertex-cache buffer.
inline constexpr u8 ANIMATION_VERTEX_CACHE = IMPORTED_MESH_SKINNED;

// One mesh of an imported model: GPU buffers of vec4 positions, normals and colours (one per vertex),
// an optional element buffer, the animation data of its kind, and the mesh's own transform.
struct Imported_Mesh {
    i64 index = 0;     // in the scene's first model
    std::string name;  // the scene mesh's name
    u32 vertex_count = 0;
    qri::Buffer* positions = nullptr;
    qri::Buffer* normals = nullptr;
    qri::Buffer* colors = nullptr;
    qri::Buffer* elements = nullptr;  // none: the mesh is drawn without indices
    u32 element_count = 0;
    qri::Index_Kind element_kind{};   // width of the indices in `elements`
    u8 animation_kind = 0;            // an Imported_Mesh_Animation
    i64 frame_count = 0;              // frames of the mesh's vertex animations (Vertex kind)
    qri::Buffer* bone_indices = nullptr;        // four u32 per vertex (Skinned)
    qri::Buffer* bone_weights = nullptr;        // four f32 per vertex (Skinned)
    qri::Buffer* vertex_cache = nullptr;        // posed positions when `animation_kind` is ANIMATION_VERTEX_CACHE
    qri::Buffer* vertex_animation = nullptr;    // vec4 positions, frame after frame (Vertex)
    qri::Buffer* keyframe_animation = nullptr;  // one matrix per key (Keyframe)
    Matrix4 transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// An imported model, kept in `Terrain_Context::imported_models` under the id of its Import Model node.
// The importer owns it and its buffers.
struct Imported_Model {
    std::string name;  // the last path element of the node's file name
    bool loaded = false;   // the loader turned the read into buffers
    i64 instance_count = 0;
    std::array<Matrix4, MAX_MODEL_INSTANCES> instances{};  // model-to-terrain transforms
    std::vector<Imported_Mesh> meshes;
    // Per-frame bounds of the model (`frame_count` entries each).
    i64 frame_count = 1;
    std::vector<std::array<f32, 3>> bounds_min;
    std::vector<std::array<f32, 3>> bounds_max;
    // The skeleton's key x bone matrices, entry f x bone_count + b (skinned files only).
    qri::Buffer* bones = nullptr;
    i64 bone_frame_count = 0;
    i64 bone_count = 0;
    // The read of the model file while it is pending or not yet taken over by the loader; none when the
    // node had no file name.
    qam::Resource* request = nullptr;
};

struct Terrain_Context;

// ---- Model imports of the frame ------------------------------------------------------------------------

// The asset request flags of a model read (the scene reader's import options).
inline constexpr u64 MODEL_READ_FLAGS = 0x627;

// Turns a model's finished read into GPU buffers (its meshes, their uploads added to the context's
// `import_promises`), taking the request over; true on success. The model importer installs it; while
// none is installed every load fails.
using Model_Load_Proc = bool (*)(Terrain_Context* ctx, Imported_Model* model);
extern Model_Load_Proc model_load_proc;

// The model importer (the loader installed from the start): the meshes of the first model of a scene
// read by the FBX, ABC or OBJ reader, uploaded into GPU buffers (`model_import.cpp`). False, with
// nothing left behind, when the read did not complete, holds no scene (another reader's asset) or no
// model, or a buffer or transfer could not be had.
bool load_fbx(Terrain_Context* ctx, Imported_Model* model);

// The frame's model imports: for every Import Model node of the context's graph that is on and enabled,
// starts a read when the node has no model (or its status was set back to None), hands a finished read
// to the loader (status Loaded, or Error with the model released) and lays a loaded model's instances
// out over the terrain; models whose node left the graph are released. A node in Error stays there
// until its status is set back to None; a file name naming a folder leaves the node as it is.
void update_imported_models(Terrain_Context* ctx);

// Releases what the model owns (mesh buffers, a pending read), removes it from `imported_models` and
// frees it.
void imported_model_fini(Terrain_Context* ctx, Imported_Model* model);

// Prints "************************** DESTROYING MODELS **************************" and releases every
// imported model of the context.
void imported_models_destroy_all(Terrain_Context* ctx);

// The 64-bit permuted congruential generator of the instance rotations.
struct Model_Random {
    u64 state = 0;
    u64 increment = 0;
};
Model_Random model_random_seeded(u64 seed);
u64 model_random_next(Model_Random& random);

// The instance grid of a loaded model: n x n instances (n = atlas size + 1, kept within 1 .. 8) over a
// terrain of `terrain_size` metres, each translated to its cell around the node's position, turned by
// the node's rotation (instance 0) or by random angles that depend only on the instance index, and
// scaled by the node's scale (percent) / n.
void layout_model_instances(Imported_Model* model, const nodes::Node_Import_Model& node, f32 terrain_size);

}  // namespace relvyn::terrain
