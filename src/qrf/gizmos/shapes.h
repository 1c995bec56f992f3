#pragma once
// The manipulators' geometry: the 16-byte vertex record shared by `b_vertices` and `b_line_vertices`,
// the growable arrays the meshes are built in, the unit shapes (cube, corner brackets, planes, arrow
// head and light shaft), the two axis handle matrices, and the two operations that place a finished
// mesh and turn a polyline into segment records.
//
// Shapes are triangle lists, each triangle counter-clockwise seen from outside. Their constant tables
// are f64 and converted per component when copied; the meshes themselves are f32. Flag words, line
// vertex indices and packed colours are integer bit patterns kept in the f32 slots of a record and
// never converted.
//
// Every operation that appends reports whether the array could grow: a shape or a mesh is either
// complete or reported as failed, never silently shortened (a missing segment record would move every
// later segment group off its multiple of 6).
#include <array>
#include <bit>
#include <optional>
#include <span>

#include "core/context.h"
#include "core/types.h"

namespace qrf::gizmos {

// One element of the vertex array, the line vertex array and both storage buffers: a vec4 of f32.
struct Gizmo_Vertex {
    f32 x = 0, y = 0, z = 0, w = 0;
};
static_assert(sizeof(Gizmo_Vertex) == 16);

// The bits of a 32-bit integer stored in, or read from, an f32 slot.
inline f32 word_to_slot(u32 word) { return std::bit_cast<f32>(word); }
inline u32 slot_to_word(f32 slot) { return std::bit_cast<u32>(slot); }

// 4 x 4 f32 matrix, column-major, acting on column vectors: element (row r, column c) at [c * 4 + r].
using Mat4f = std::array<f32, 16>;

// A growable array of vertex records over an allocator (the calling thread's temporary allocator
// unless another is given). Records are appended whole or not at all. Move-only; the storage goes
// back to its allocator with the array (a no-op for the temporary arena).
struct Vertex_Array {
    Gizmo_Vertex* data = nullptr;
    i64 count = 0;
    i64 capacity = 0;
    core::Allocator allocator{};

    Vertex_Array() = default;
    explicit Vertex_Array(core::Allocator a) : allocator(a) {}
    Vertex_Array(const Vertex_Array&) = delete;
    Vertex_Array& operator=(const Vertex_Array&) = delete;
    Vertex_Array(Vertex_Array&& other) noexcept;
    Vertex_Array& operator=(Vertex_Array&& other) noexcept;
    ~Vertex_Array();

    std::span<const Gizmo_Vertex> view() const { return {data, (usize)count}; }
    std::span<Gizmo_Vertex> items() { return {data, (usize)count}; }
};

// Room for at least `count` records (capacity 16 at first, then doubled). False, unchanged, when the
// allocator cannot provide it.
bool vertex_array_reserve(Vertex_Array& array, i64 count);
// Appends all records or none; false when the array cannot grow.
bool vertex_array_append(Vertex_Array& array, std::span<const Gizmo_Vertex> records);
bool vertex_array_append(Vertex_Array& array, const Gizmo_Vertex& record);

// ---- Mesh ranges -----------------------------------------------------------------------------------

// Index into the mesh range table; the five meshes this program builds and draws are named.
enum class Gizmo_Mesh : i64 {
    MOVE_MANIP = 26,
    MOVE_2D_MANIP = 27,
    ROTATE_MANIP = 28,
    ROTATE_2D_MANIP = 29,
    SCALE_MANIP = 30,
};
constexpr i64 GIZMO_MESH_COUNT = 40;

// A mesh's records in `b_vertices`: one non-indexed triangle-list draw of `count` records from `first`.
struct Mesh_Range {
    i64 first = 0;
    i64 count = 0;
};

// The techniques read 16 bits of a segment's line vertex index.
constexpr i64 MAX_LINE_VERTICES = 65536;

// Records the range of `data` in `vertices` under `mesh` in the module's mesh range table: first is
// the array's length before, count the records appended. When the array cannot grow nothing is
// appended, the entry becomes {length, 0} and the result is false. A mesh outside 0..39 is refused.
bool place_vertex_data(Vertex_Array& vertices, std::span<const Gizmo_Vertex> data, Gizmo_Mesh mesh);

// Turns the polyline held in `line_vertices` from `first_point` to its end into segment records of
// `mesh_vertices`. Each point is multiplied by `transform`, its x, y, z divided by the product's w and
// its w replaced by the packed colour (each channel c x 255 in f32, truncated: red in bits 0-7 up to
// alpha in 24-31). For each point but the last, the `template_records` are appended with their x and
// y, the point's index as integer bits in z and `flags` (which carry the technique's line bit) in w.
// A negative `first_point`, or one past the last line vertex, changes nothing. False, with nothing
// changed, when `mesh_vertices` cannot grow.
bool append_data_line(std::span<const Gizmo_Vertex> template_records, Vertex_Array& mesh_vertices,
                      Vertex_Array& line_vertices, i64 first_point, u32 flags, std::array<f32, 4> colour,
                      const Mat4f& transform);

// The packed colour word of `append_data_line`.
u32 pack_line_colour(std::array<f32, 4> colour);

// ---- Shapes ----------------------------------------------------------------------------------------
// Each generator builds fresh arrays over `allocator` (the calling thread's temporary allocator when
// none is given), every w 1.0; nothing when an array cannot grow.

// 36 records: the cube [-1, 1]^3, 12 triangles.
std::optional<Vertex_Array> generate_cube_vertices(core::Allocator allocator = {});
// 6 records: the square [-1, 1]^2 at z = -1 facing -z (the segment template).
std::optional<Vertex_Array> generate_plane_vertices(core::Allocator allocator = {});
// 6 records: the same square facing +z.
std::optional<Vertex_Array> generate_plane_flipped_vertices(core::Allocator allocator = {});

// The corner bracket in its two variants: three bars each (vertical leg, horizontal leg, hypotenuse)
// and one filled triangle emitted in both windings.
struct Corner_Vertices {
    Vertex_Array small_outline;  // 108 records
    Vertex_Array large_outline;  // 108
    Vertex_Array small_fill;     // 6
    Vertex_Array large_fill;     // 6
};
std::optional<Corner_Vertices> generate_corner_vertices(core::Allocator allocator = {});

// 90 records: a cone of base radius 0.072 and height 0.24 on the plane z = 0, with its base disc.
std::optional<Vertex_Array> generate_arrow_head_vertices(core::Allocator allocator = {});
// 138 records: a cylinder of radius 0.06 from z = 0 to z = -1, closed at z = -1.
std::optional<Vertex_Array> generate_arrow_light_shaft_vertices(core::Allocator allocator = {});

// Ring point i of 16 at radius r and height z, in single precision; point 16 is not welded to point 0.
Gizmo_Vertex ring_point(f32 r, i32 i, f32 z);

// ---- Axis handle matrices --------------------------------------------------------------------------

// scale(s) x translate(a) with s_i = (1 - a_i) 0.006 + a_i 0.33: the cube as a bar from 0 to 0.66 along a.
Mat4f axis_line_transform(std::array<f32, 3> axis);
// translate(a) x scale(0.07): the cube as a small cube of edge 0.14 centred at a.
Mat4f axis_cube_transform(std::array<f32, 3> axis);

}  // namespace qrf::gizmos
