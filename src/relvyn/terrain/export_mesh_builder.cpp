// The export mesh builder: growable attribute and index arrays in the job's arena, handed to the
// scene records as views without a copy.
#include "relvyn/terrain/export_mesh.h"

namespace relvyn {

namespace {

// The allocator and alignment must be set before the reserve, which allocates with them. A refusal
// is not returned but stays in the array's `failed` flag.
template <class T>
void array_init(Mesh_Array<T>* a, core::Allocator allocator, usize alignment) {
    a->allocator = allocator;
    a->alignment = alignment;
    a->reserve(16);
}

// An array with no elements still owns its initial storage, so the count decides: unused colours
// become a null view of length 0. Take views only after the last append, since growth may move the
// storage.
template <class T>
qam::FBX_View<T> view_of(const Mesh_Array<T>& a) {
    return {a.count ? a.data : nullptr, a.count};
}

}  // namespace

FBX_Mesh_Builder* fbx_mesh_builder_init(core::Allocator allocator) {
    void* memory = core::mem_alloc(sizeof(FBX_Mesh_Builder), 8, allocator);
    if (!memory) return nullptr;
    // Construction sets capacity 0, null data and a clear `failed`, which the first reserve reads.
    auto* b = new (memory) FBX_Mesh_Builder();
    array_init(&b->positions, allocator, 16);
    array_init(&b->normals, allocator, 16);
    array_init(&b->colors, allocator, 16);
    for (auto& uv : b->uvs) array_init(&uv, allocator, 4);
    array_init(&b->indices, allocator, 4);
    if (fbx_mesh_builder_failed(b)) return nullptr;  // the arena's memory goes with the arena
    return b;
}

FBX_Mesh_Builder* fbx_mesh_builder_init(core::Virtual_Arena* arena) {
    return fbx_mesh_builder_init(core::virtual_arena_allocator(arena));
}

// Because `failed` stays set, one check after a run of appends is enough; a refused append leaves
// that array shorter than its siblings.
bool fbx_mesh_builder_failed(const FBX_Mesh_Builder* b) {
    bool failed = b->positions.failed || b->normals.failed || b->colors.failed || b->indices.failed;
    for (const auto& uv : b->uvs) failed = failed || uv.failed;
    return failed;
}

qam::FBX_Mesh fbx_mesh_builder_to_mesh(FBX_Mesh_Builder* b, std::string_view name, core::Allocator allocator) {
    qam::FBX_Mesh mesh{};
    mesh.transform.translation = {0, 0, 0, 1};
    mesh.transform.rotation = {0, 0, 0, 1};
    mesh.transform.scale = {1, 1, 1, 0};
    // The name's characters must outlive the mesh; the job passes string literals.
    mesh.name = {const_cast<char*>(name.data()), i64(name.size())};
    mesh.indices = view_of(b->indices);
    void* memory = core::mem_alloc(sizeof(qam::FBX_Vertices), 8, allocator);
    // The mesh returned here already has its indices, so callers must test `vertices` before using
    // it.
    if (!memory) return mesh;
    auto* v = new (memory) qam::FBX_Vertices();
    v->positions = view_of(b->positions);
    v->normals = view_of(b->normals);
    v->colors = view_of(b->colors);
    for (int i = 0; i < 4; i++) v->uvs[i] = view_of(b->uvs[i]);
    mesh.vertices = v;
    return mesh;
}

qam::FBX_Mesh fbx_mesh_builder_to_mesh(FBX_Mesh_Builder* b, std::string_view name, core::Virtual_Arena* arena) {
    return fbx_mesh_builder_to_mesh(b, name, core::virtual_arena_allocator(arena));
}

}  // namespace relvyn
