#pragma once
// What the terrain engine reads of imported images and models: the import state an image import node
// keeps (`Import_Context`) and an imported model (`Imported_Model`) that an Import Model node's queue
// draws into the terrain context's import/export target before its compute steps.
//
// The importer fills these records; the engine creates a node's empty import state, binds its texture
// and draws the models. Main thread only.
#include <array>
#include <vector>

#include "core/type_info.h"
#include "core/types.h"

namespace qri {
struct Context;
struct Texture;
struct Buffer;
enum class Index_Kind : u8;
}  // namespace qri

namespace qam {
struct Context;
struct Future;
}  // namespace qam

namespace relvyn::terrain {

// The image import of an Import Texture or Import Height Texture node. The node record holds a pointer
// to one as its field `import_context` (described with the record, so the engine finds it by name);
// the engine gives every enabled import node without one a new record holding the asset and render
// contexts. The importer owns it from then on.
struct Import_Context {
    qam::Context* qam_ctx = nullptr;
    qri::Context* qri_ctx = nullptr;
    qam::Future* pending = nullptr;    // the read in flight, none at first
    qri::Texture* texture = nullptr;  // the imported image; none until the import is done
};
// Described without fields: only pointers to it are looked up by name.
CORE_RECORD(Import_Context);

// A column-major 4 x 4 matrix.
using Matrix4 = std::array<f32, 16>;

inline constexpr i64 MAX_MODEL_INSTANCES = 64;

// The kind of animation for which the loader keeps the posed vertices in a vertex-cache buffer.
inline constexpr u8 ANIMATION_VERTEX_CACHE = 3;

// One mesh of an imported model: GPU buffers of vec4 positions and normals (one per vertex), an
// optional element buffer, and the mesh's own transform.
struct Imported_Mesh {
    u32 vertex_count = 0;
    qri::Buffer* positions = nullptr;
    qri::Buffer* normals = nullptr;
    qri::Buffer* elements = nullptr;  // none: the mesh is drawn without indices
    u32 element_count = 0;
    qri::Index_Kind element_kind{};   // width of the indices in `elements`
    u8 animation_kind = 0;
    qri::Buffer* vertex_cache = nullptr;  // posed positions when `animation_kind` is ANIMATION_VERTEX_CACHE
    Matrix4 transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// An imported model, kept in `Terrain_Context::imported_models` under the id of its Import Model node.
// The importer owns it and its buffers.
struct Imported_Model {
    i64 instance_count = 0;
    std::array<Matrix4, MAX_MODEL_INSTANCES> instances{};  // model-to-terrain transforms
    std::vector<Imported_Mesh> meshes;
};

}  // namespace relvyn::terrain
