// The manipulators' unit shapes, the axis handle matrices and the placement of meshes and polylines
// in the shared vertex arrays.
#include "qrf/gizmos/shapes.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "qrf/gizmos/gizmos.h"

namespace qrf::gizmos {

// ---- Vertex_Array ----------------------------------------------------------------------------------

Vertex_Array::Vertex_Array(Vertex_Array&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      count(std::exchange(other.count, 0)),
      capacity(std::exchange(other.capacity, 0)),
      allocator(other.allocator) {}

// The old block is freed before the new pointer is taken, so assigning an array to itself has to
// be caught first: it would free the very block it is about to keep.
Vertex_Array& Vertex_Array::operator=(Vertex_Array&& other) noexcept {
    if (this != &other) {
        core::mem_free(data, allocator);
        data = std::exchange(other.data, nullptr);
        count = std::exchange(other.count, 0);
        capacity = std::exchange(other.capacity, 0);
        // The allocator travels with the block, because growth and the destructor hand `data` back
        // through whatever allocator is stored here.
        allocator = other.allocator;
    }
    return *this;
}

Vertex_Array::~Vertex_Array() { core::mem_free(data, allocator); }

// A successful growth may move the block, so pointers and spans taken from the array earlier must
// not be used after it.
bool vertex_array_reserve(Vertex_Array& array, i64 count) {
    if (count <= array.capacity) return true;
    // An array without an allocator is bound to the temporary one at its first growth and keeps
    // it, so later growth and the final free go to the same place.
    if (!array.allocator.procedure) array.allocator = core::context().temp_allocator;
    // Doubling keeps the number of reallocations low when records come one at a time; a first
    // request for 108 records goes 16, 32, 64, 128.
    i64 capacity = array.capacity < 16 ? 16 : array.capacity;
    while (capacity < count) capacity *= 2;
    // The result stays in a local until it is checked; storing a null straight into `data` would
    // lose the records already held.
    void* grown = core::mem_resize(array.data, (usize)array.capacity * sizeof(Gizmo_Vertex),
                                   (usize)capacity * sizeof(Gizmo_Vertex), alignof(Gizmo_Vertex), array.allocator);
    if (!grown) return false;
    array.data = static_cast<Gizmo_Vertex*>(grown);
    array.capacity = capacity;
    return true;
}

// `records` must not point into `array` itself: the reserve can move the block before the loop
// reads them.
bool vertex_array_append(Vertex_Array& array, std::span<const Gizmo_Vertex> records) {
    if (records.empty()) return true;
    if (!vertex_array_reserve(array, array.count + (i64)records.size())) return false;
    for (const Gizmo_Vertex& r : records) array.data[array.count++] = r;
    return true;
}

bool vertex_array_append(Vertex_Array& array, const Gizmo_Vertex& record) {
    return vertex_array_append(array, std::span<const Gizmo_Vertex>(&record, 1));
}

// ---- Placement -------------------------------------------------------------------------------------

bool place_vertex_data(Vertex_Array& vertices, std::span<const Gizmo_Vertex> data, Gizmo_Mesh mesh) {
    const i64 index = (i64)mesh;
    // The enum is a signed 64-bit integer and can hold values outside its named ones, so both ends
    // are checked before it indexes the table.
    if (index < 0 || index >= GIZMO_MESH_COUNT) return false;
    Mesh_Range& range = gizmo_render_state().mesh_ranges[(usize)index];
    range.first = vertices.count;
    const bool ok = vertex_array_append(vertices, data);
    // Taken from the array's growth instead of `data.size()`, so a failed append leaves a count of
    // 0. Placing 108 records after 36 gives {36, 108}.
    range.count = vertices.count - range.first;
    return ok;
}

// Channels are expected in 0 to 1. The bytes are added without masking, so 2.0 would give 510 and
// carry into the next channel. Example: (1, 0.5, 0, 1) gives 255, 127, 0, 255 and the word
// 0xFF007FFF.
u32 pack_line_colour(std::array<f32, 4> colour) {
    u32 word = 0;
    for (int c = 0; c < 4; ++c) {
        const f32 scaled = colour[(usize)c] * 255.0f;  // in f32, then truncated toward zero
        word += (u32)(i32)scaled << (8 * c);
    }
    return word;
}

// Works on the points in place and overwrites their w, so it runs once per polyline, after its
// points are appended; a second run would take the packed colour for a w. `template_records` must
// not view `mesh_vertices`, which may move when it grows.
bool append_data_line(std::span<const Gizmo_Vertex> template_records, Vertex_Array& mesh_vertices,
                      Vertex_Array& line_vertices, i64 first_point, u32 flags, std::array<f32, 4> colour,
                      const Mat4f& transform) {
    // An empty line array gives -1 here, so every `first_point` takes the early return.
    const i64 last = line_vertices.count - 1;
    if (first_point < 0 || first_point > last) return true;
    // Room for every segment first, so that a failure leaves both arrays as they were.
    const i64 segments = last - first_point;
    if (!vertex_array_reserve(mesh_vertices, mesh_vertices.count + segments * (i64)template_records.size()))
        return false;

    const f32 packed = word_to_slot(pack_line_colour(colour));
    const Mat4f& m = transform;
    // A single point (`first_point` equal to `last`) is still transformed and coloured but adds no
    // segment.
    for (i64 a = first_point; a <= last; ++a) {
        Gizmo_Vertex& p = line_vertices.data[a];
        f32 out[4];
        // All four sums go to `out` first, since each row needs the untransformed x, y, z and w.
        for (int r = 0; r < 4; ++r) out[r] = m[0 + r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r] * p.w;
        // The transformed w must not be zero, as it divides the other three.
        p = {out[0] / out[3], out[1] / out[3], out[2] / out[3], packed};
        // The last point only ends the segment before it, so it is transformed but starts none.
        if (a == last) break;
        // The index counts from the start of `line_vertices`, not from `first_point`. Five points
        // from 10 on give segments 10 to 13, which is 24 records with a template of six.
        const f32 index = word_to_slot((u32)(i32)a);
        for (const Gizmo_Vertex& t : template_records)
            mesh_vertices.data[mesh_vertices.count++] = {t.x, t.y, index, word_to_slot(flags)};
    }
    return true;
}

// ---- Tables ----------------------------------------------------------------------------------------

namespace {

using Point = std::array<f64, 4>;

// The first six records must remain the z = -1 face, because `generate_plane_vertices` copies just
// those.
constexpr Point CUBE[36] = {
    {-1, 1, -1, 1},  {1, -1, -1, 1},  {-1, -1, -1, 1}, {-1, 1, -1, 1},  {1, 1, -1, 1},   {1, -1, -1, 1},   // z = -1
    {1, 1, 1, 1},    {-1, 1, -1, 1},  {-1, 1, 1, 1},   {1, 1, -1, 1},   {-1, 1, -1, 1},  {1, 1, 1, 1},     // y = +1
    {1, -1, 1, 1},   {1, 1, -1, 1},   {1, 1, 1, 1},    {1, -1, -1, 1},  {1, 1, -1, 1},   {1, -1, 1, 1},    // x = +1
    {-1, -1, 1, 1},  {1, -1, -1, 1},  {1, -1, 1, 1},   {-1, -1, -1, 1}, {1, -1, -1, 1},  {-1, -1, 1, 1},   // y = -1
    {-1, 1, 1, 1},   {-1, -1, -1, 1}, {-1, -1, 1, 1},  {-1, 1, -1, 1},  {-1, -1, -1, 1}, {-1, 1, 1, 1},    // x = -1
    {1, -1, 1, 1},   {-1, 1, 1, 1},   {-1, -1, 1, 1},  {1, 1, 1, 1},    {-1, 1, 1, 1},   {1, -1, 1, 1},    // z = +1
};

// Lies at z = -1 like the cube's first face; only the vertex order turns it towards +z.
constexpr Point PLANE_FLIPPED[6] = {
    {-1, -1, -1, 1}, {1, -1, -1, 1}, {-1, 1, -1, 1}, {1, -1, -1, 1}, {1, 1, -1, 1}, {-1, 1, -1, 1},
};

Gizmo_Vertex to_f32(const Point& p) { return {(f32)p[0], (f32)p[1], (f32)p[2], (f32)p[3]}; }

std::optional<Vertex_Array> copy_table(std::span<const Point> table, core::Allocator allocator) {
    Vertex_Array out(allocator);
    // Reserving the whole table up front means the appends below need no further growth.
    if (!vertex_array_reserve(out, (i64)table.size())) return std::nullopt;
    for (const Point& p : table)
        if (!vertex_array_append(out, to_f32(p))) return std::nullopt;
    return out;
}

// Column-major f64 4 x 4 matrices for the corner bars.
using Mat4d = std::array<f64, 16>;

// The product a x b, so `b` acts on a point first.
Mat4d mul(const Mat4d& a, const Mat4d& b) {
    Mat4d m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            f64 s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    return m;
}

Mat4d identity() {
    Mat4d m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

Mat4d translation(f64 x, f64 y, f64 z) {
    Mat4d m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Mat4d scaling(f64 x, f64 y, f64 z) {
    Mat4d m{};
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = 1;
    return m;
}

Mat4d rotation_z(f64 angle) {
    Mat4d m = identity();
    m[0] = std::cos(angle);
    m[1] = std::sin(angle);
    m[4] = -std::sin(angle);
    m[5] = std::cos(angle);
    return m;
}

Point apply(const Mat4d& m, const Point& p) {
    Point out{};
    for (int r = 0; r < 4; ++r) out[(usize)r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    return out;
}

constexpr f64 BAR_HALF_THICKNESS = 0.0091;
constexpr f64 BAR_HALF_LENGTH = 0.24;
// The half leg 0.24 times the square root of 2: turned by 45 degrees, the bar covers 0.48 in both
// x and y, the full length of a leg.
constexpr f64 LARGE_HYPOTENUSE_HALF_LENGTH = 0.33941125496954283;

// The bar's matrix: the shift along its length axis first, then the scale, the rotation, the move to
// its start point.
Mat4d bar_matrix(bool along_y, f64 half_length, bool hypotenuse, f64 start_x, f64 start_y) {
    // Moves the cube's range -1 to 1 to 0 to 2, so the bar begins at its start point instead of
    // being centred on it. The vertical leg's y runs 0 to 2, then 0 to 0.48, then 0.5 to 0.98.
    const Mat4d shift = along_y ? translation(0, 1, 0) : translation(1, 0, 0);
    const Mat4d scale = along_y ? scaling(BAR_HALF_THICKNESS, half_length, BAR_HALF_THICKNESS)
                                : scaling(half_length, BAR_HALF_THICKNESS, BAR_HALF_THICKNESS);
    // Minus 45 degrees turns +x towards +x, -y, so the hypotenuse runs down from the horizontal
    // leg to the vertical one; it is used with bars along x.
    const Mat4d rotate = hypotenuse ? rotation_z(-std::numbers::pi / 4) : identity();
    return mul(translation(start_x, start_y, 0), mul(rotate, mul(scale, shift)));
}

// The matrices are affine, so w stays 1 and needs no divide. A failure can leave part of a bar in
// `out`, so the caller has to drop the array.
bool append_bar(Vertex_Array& out, const Mat4d& m) {
    for (const Point& p : CUBE)
        if (!vertex_array_append(out, to_f32(apply(m, p)))) return false;
    return true;
}

// The fill triangle A, B, C and then C, B, A; z exactly 0.
bool append_fill(Vertex_Array& out, const Mat4d& leg, const Mat4d& hypotenuse) {
    // The far end of the vertical leg on its inner edge: x = 0.9709 - 0.0091 = 0.9618, y = 0.5 +
    // 0.48 = 0.98.
    Gizmo_Vertex a = to_f32(apply(leg, {-1, 1, 0, 1}));
    Gizmo_Vertex b = to_f32(apply(hypotenuse, {-1, -1, 0, 1}));
    Gizmo_Vertex c = to_f32(apply(hypotenuse, {1, -1, 0, 1}));
    // With both windings the triangle shows from either side even when back faces are culled.
    const Gizmo_Vertex records[6] = {a, b, c, c, b, a};
    return vertex_array_append(out, records);
}

}  // namespace

std::optional<Vertex_Array> generate_cube_vertices(core::Allocator allocator) { return copy_table(CUBE, allocator); }

std::optional<Vertex_Array> generate_plane_vertices(core::Allocator allocator) {
    return copy_table(std::span<const Point>(CUBE, 6), allocator);
}

std::optional<Vertex_Array> generate_plane_flipped_vertices(core::Allocator allocator) {
    return copy_table(PLANE_FLIPPED, allocator);
}

std::optional<Corner_Vertices> generate_corner_vertices(core::Allocator allocator) {
    const Mat4d vertical = bar_matrix(true, BAR_HALF_LENGTH, false, 0.9709, 0.5);
    const Mat4d horizontal = bar_matrix(false, BAR_HALF_LENGTH, false, 0.5, 0.9709);
    const Mat4d small_hypotenuse = bar_matrix(false, BAR_HALF_LENGTH, true, 0.62, 0.9709);
    const Mat4d large_hypotenuse = bar_matrix(false, LARGE_HYPOTENUSE_HALF_LENGTH, true, 0.5, 0.9709);

    Corner_Vertices c{Vertex_Array(allocator), Vertex_Array(allocator), Vertex_Array(allocator),
                      Vertex_Array(allocator)};
    // The chain stops at the first append that fails, and the arrays built so far are released
    // when `c` goes out of scope.
    const bool ok = append_bar(c.small_outline, vertical) && append_bar(c.small_outline, horizontal) &&
                    append_bar(c.small_outline, small_hypotenuse) && append_bar(c.large_outline, vertical) &&
                    append_bar(c.large_outline, horizontal) && append_bar(c.large_outline, large_hypotenuse) &&
                    append_fill(c.small_fill, vertical, small_hypotenuse) &&
                    append_fill(c.large_fill, vertical, large_hypotenuse);
    if (!ok) return std::nullopt;
    return c;
}

// Point 4 is a quarter turn, near (0, r). Callers pass `i` up to 16 to close the ring.
Gizmo_Vertex ring_point(f32 r, i32 i, f32 z) {
    const f32 angle = (f32)i * 6.2831855f / 16.0f;
    return {r * cosf(angle), r * sinf(angle), z, 1.0f};
}

std::optional<Vertex_Array> generate_arrow_head_vertices(core::Allocator allocator) {
    constexpr f32 R = 0.072f;
    Vertex_Array out(allocator);
    const Gizmo_Vertex apex{0, 0, 0.24f, 1};
    // 16 side triangles make 48 records; the base adds 42.
    for (i32 i = 0; i < 16; ++i) {
        const Gizmo_Vertex tri[3] = {apex, ring_point(R, i, 0), ring_point(R, i + 1, 0)};
        if (!vertex_array_append(out, tri)) return std::nullopt;
    }
    // The base disc: a fan of 14 triangles from the angle-0 point, facing -z.
    const Gizmo_Vertex centre{R, 0, 0, 1};
    // A fan from one rim point fills a 16-sided disc with 16 - 2 triangles: k = 1 joins points 0,
    // 2, 1 and k = 14 joins 0, 15, 14.
    for (i32 k = 1; k <= 14; ++k) {
        // Point k + 1 comes before k, which reverses the winding so that the base faces away from
        // the apex.
        const Gizmo_Vertex tri[3] = {centre, ring_point(R, k + 1, 0), ring_point(R, k, 0)};
        if (!vertex_array_append(out, tri)) return std::nullopt;
    }
    return out;
}

std::optional<Vertex_Array> generate_arrow_light_shaft_vertices(core::Allocator allocator) {
    constexpr f32 R = 0.06f;
    Vertex_Array out(allocator);
    for (i32 i = 0; i < 16; ++i) {
        const Gizmo_Vertex t0 = ring_point(R, i, 0), t1 = ring_point(R, i + 1, 0);
        const Gizmo_Vertex b0 = ring_point(R, i, -1), b1 = ring_point(R, i + 1, -1);
        // Two triangles per side, sharing the edge from `b0` to `t1` and both wound to face
        // outward.
        const Gizmo_Vertex quad[6] = {t0, b0, t1, t1, b0, b1};
        if (!vertex_array_append(out, quad)) return std::nullopt;
    }
    // The end disc at z = -1, facing -z; the end at z = 0 stays open.
    const Gizmo_Vertex centre{R, 0, -1, 1};
    for (i32 k = 1; k <= 14; ++k) {
        const Gizmo_Vertex tri[3] = {centre, ring_point(R, k + 1, -1), ring_point(R, k, -1)};
        if (!vertex_array_append(out, tri)) return std::nullopt;
    }
    return out;
}

// ---- Axis handle matrices --------------------------------------------------------------------------

Mat4f axis_line_transform(std::array<f32, 3> a) {
    // scale(s) x translate(a): the diagonal is s, the translation column s_i a_i.
    Mat4f m{};
    // Components are expected to be 0 or 1. A 1 gives scale 0.33 and shift 0.33, so that side runs
    // from 0 to 0.66; a 0 gives scale 0.006 and no shift, a thickness of 0.012.
    for (int i = 0; i < 3; ++i) {
        const f32 s = (1.0f - a[(usize)i]) * 0.006f + a[(usize)i] * 0.33f;
        m[(usize)(i * 5)] = s;
        m[(usize)(12 + i)] = s * a[(usize)i];
    }
    m[15] = 1;
    return m;
}

Mat4f axis_cube_transform(std::array<f32, 3> a) {
    Mat4f m{};
    m[0] = m[5] = m[10] = 0.07f;
    // The shift is not scaled here, unlike in `axis_line_transform`: for the x axis the cube spans
    // 0.93 to 1.07.
    m[12] = a[0];
    m[13] = a[1];
    m[14] = a[2];
    m[15] = 1;
    return m;
}

}  // namespace qrf::gizmos
