#pragma once
// The mesh export job: builds the exported meshes (terrain grid, planet sphere, water surface) from
// read-back samples into growable arrays in one arena, wraps them in scene records without copying,
// and writes the scene through the "OBJ" or "FBX" writer row on the job's own thread.
#include <array>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/std_allocator.h"
#include "core/types.h"
#include "core/virtual_arena.h"
#include "qam/scene.h"

namespace relvyn {

struct Export_Item_Mesh;

// ---- Builder -------------------------------------------------------------------------------------

// A growable array whose storage comes from one allocator (the job's arena): it grows by doubling
// through the allocator's Resize and is never freed piece by piece. An append that cannot get memory
// sets `failed`, which stays set; the array then keeps what it had.
template <class T>
struct Mesh_Array {
    T* data = nullptr;
    i64 count = 0;
    i64 capacity = 0;
    usize alignment = alignof(T);
    core::Allocator allocator;
    bool failed = false;

    bool reserve(i64 wanted) {
        if (failed) return false;
        if (wanted <= capacity) return true;
        i64 grown = capacity ? capacity : 16;
        while (grown < wanted) grown *= 2;
        void* p = core::mem_resize(data, usize(capacity) * sizeof(T), usize(grown) * sizeof(T), alignment, allocator);
        if (!p) {
            failed = true;
            return false;
        }
        data = static_cast<T*>(p);
        capacity = grown;
        return true;
    }
    void push(const T& value) {
        if (count == capacity && !reserve(count + 1)) return;
        data[count++] = value;
    }
};

// One exported mesh in the making. A vertex is one append to `positions`, `normals`, `colors` (only when
// the export carries colours) and `uvs[0]`, in this order; a triangle is three appends to `indices`.
struct FBX_Mesh_Builder {
    Mesh_Array<qam::float4> positions;
    Mesh_Array<qam::float4> normals;
    Mesh_Array<qam::float4> colors;
    Mesh_Array<qam::float2> uvs[4];
    Mesh_Array<u32> indices;
};

// A zeroed builder from the allocator, its nine arrays empty with room for 16 elements (positions,
// normals and colours 16-byte aligned). Null when the allocator refuses.
FBX_Mesh_Builder* fbx_mesh_builder_init(core::Allocator allocator);
FBX_Mesh_Builder* fbx_mesh_builder_init(core::Virtual_Arena* arena);
// True when any array could not grow: the mesh is incomplete and must not be written.
bool fbx_mesh_builder_failed(const FBX_Mesh_Builder* builder);
// The builder's arrays as a mesh (views onto the same storage), with a vertex record from the allocator,
// the identity transform (scale w 0) and the name referenced, not copied. `vertices` is null when the
// allocator refuses the vertex record.
qam::FBX_Mesh fbx_mesh_builder_to_mesh(FBX_Mesh_Builder* builder, std::string_view name, core::Allocator allocator);
qam::FBX_Mesh fbx_mesh_builder_to_mesh(FBX_Mesh_Builder* builder, std::string_view name, core::Virtual_Arena* arena);

// ---- Water quadtree ------------------------------------------------------------------------------

// The parameters of every water vertex.
struct Water_Context {
    FBX_Mesh_Builder* builder = nullptr;
    std::span<const qam::float4> heights;  // read-back samples, row-major; the height is w
    f32 water_height = 0;
    std::array<f32, 3> scale{};  // world size of one grid step in x and y, of one height unit in z
    std::array<u32, 2> size{};   // grid width and height in samples
    std::array<f32, 2> half_size{};
    bool has_colors = false;
    std::array<f32, 3> water_color{};
};

struct QNode {
    i32 parent = 0;                     // 0 for the root
    std::array<u32, 2> quadrant{};      // x, y inside the parent
    i32 children[2][2] = {{0, 0}, {0, 0}};  // [y][x], 1-based node indices, 0 = none
};

// A quadtree over the grid's cells whose leaves are the cells with a corner above the water. Its side is
// the next power of two not below the larger grid dimension; keys of grid and edge points are taken in
// doubled coordinates, (2·side + 1)·Y + X. The node array and the map take their storage from the
// allocator the tree is made with (the calling thread's current one by default).
struct QTree {
    using Nodes = std::vector<QNode, core::Std_Allocator<QNode>>;
    using Vertex_Ids = std::unordered_map<u64, u32, std::hash<u64>, std::equal_to<u64>,
                                          core::Std_Allocator<std::pair<const u64, u32>>>;

    QTree() : QTree(core::context().allocator) {}
    explicit QTree(core::Allocator allocator)
        : nodes(core::Std_Allocator<QNode>(allocator)),
          vertex_ids(0, std::hash<u64>(), std::equal_to<u64>(),
                     core::Std_Allocator<std::pair<const u64, u32>>(allocator)) {}

    Water_Context* context = nullptr;
    Nodes nodes;            // node i (1-based) is element i − 1; the root is 1
    Vertex_Ids vertex_ids;  // point key → vertex slot (index + 1, 0 = not yet made)
    u32 side = 0;
};

// The tree's side for a grid: the next power of two not below max(w, h) (1 for an empty grid).
u32 qtree_side(std::array<u32, 2> size);
// Inserts cell (x, y) down to side 1 unless all four corners are at or below the water height.
void qtree_insert(QTree* tree, u32 x, u32 y);
void qnode_emit(QTree* tree, u32 node, u32 parent, i32 qx, i32 qy, u32 x, u32 y, u32 size);
u32 qnode_child(const QTree* tree, u32 n, i32 x, i32 y);
void qnode_points_y(const QTree* tree, u32 a, u32 r, u32 size, std::vector<u32>* out);
void qnode_points_x(const QTree* tree, u32 a, u32 r, u32 size, std::vector<u32>* out);
// One triangle corner at a point in grid coordinates; the vertex is made when `slot` is still 0.
void emit_vertex(Water_Context* context, std::array<f32, 2> point, u32* slot);

// ---- The job -------------------------------------------------------------------------------------

// Unit factor of coordinates and the scene's unit for each `Length_Units` value.
f32 length_unit_factor(u8 length_units);
qam::FBX_Units length_unit_scene_code(u8 length_units);

// The builders of one export, filled from the item's samples. False when the item's grid or buffers
// cannot make a mesh or an allocation failed (`reason` then says which).
bool write_heightmap(const Export_Item_Mesh* item, FBX_Mesh_Builder* builder);
bool write_water(const Export_Item_Mesh* item, FBX_Mesh_Builder* builder);
bool write_planet_mesh(const Export_Item_Mesh* item, FBX_Mesh_Builder* builder);

// The export's scene built in memory from `allocator` (the meshes, the model and the scene record):
// null with `reason` set when it cannot be made.
qam::FBX_Scene* mesh_job_build_scene(const Export_Item_Mesh* item, core::Allocator allocator, std::string_view* reason);

// The writer row for a file name ("OBJ" or "FBX"), empty for any other extension or none.
std::string_view mesh_writer_for(std::string_view filename);

// The task-system job: data is the `Export_Item_Mesh`. Builds, writes inline, stores the outcome in
// the item's `mesh_failure` (empty on success) and ends with `Done` under the item's mutex and a signal.
void write_planet(void* data, i64 tid);

}  // namespace relvyn
