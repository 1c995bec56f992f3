// The five manipulator meshes and the module's start-up. Every shape has a multiple of 6 vertices and
// every polyline segment adds 6, so each mesh keeps its segment groups on multiples of 6 as long as it
// is complete; a builder therefore gives up on the first append that fails instead of going on short.
#include "qrf/gizmos/meshes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "qrf/gizmos/gizmos.h"
#include "qri/buffer.h"
#include "qri/heap.h"
#include "qri/promise.h"
#include "qri/resource.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"

namespace qrf::gizmos {

namespace {

constexpr Mat4f IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Column-major product a x b, so a point goes through `b` first and then `a`. `head` and `plane`
// depend on that order: their shift or scale happens in the shape's own frame, before the turn.
Mat4f multiply(const Mat4f& a, const Mat4f& b) {
    Mat4f r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            f32 s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

// A quarter-turn frame given by the images of the local axes (exact, no trigonometry).
using Axis = std::array<f32, 3>;
// The three arguments become the matrix columns, so `frame(NZ, PY, PX)` sends local (0, 0, 1) to
// (1, 0, 0) and local (1, 0, 0) to (0, 0, -1). Each frame below keeps x cross y = z, a pure
// rotation without mirroring, so triangles keep their winding; a new frame must hold to that too.
Mat4f frame(Axis x, Axis y, Axis z) {
    return {x[0], x[1], x[2], 0, y[0], y[1], y[2], 0, z[0], z[1], z[2], 0, 0, 0, 0, 1};
}
Mat4f translation(f32 x, f32 y, f32 z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
// The last element stays 1, so w is untouched and the division in `append_data` does not cancel
// the scale.
Mat4f uniform_scale(f32 s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

constexpr Axis PX{1, 0, 0}, PY{0, 1, 0}, PZ{0, 0, 1}, NX{-1, 0, 0}, NY{0, -1, 0}, NZ{0, 0, -1};

// Arrow frames send local +Z along the axis; plane frames put the unit quadrant of z = 0 into the plane.
const Mat4f ARROW_X = frame(NZ, PY, PX);
const Mat4f ARROW_Y = frame(PX, NZ, PY);
const Mat4f ARROW_Z = IDENTITY;
// Local (x, y, 0) lands on (0, y, x), so the quadrant's local x runs along world z.
const Mat4f PLANE_YZ = frame(PZ, PY, NX);
// Local (x, y, 0) lands on (x, 0, y).
const Mat4f PLANE_XZ = frame(PX, PZ, NY);
const Mat4f PLANE_XY = IDENTITY;

// Shifts the shape one unit along its own +Z and then turns it, which puts the shape's origin on
// the end of the axis: with `ARROW_X`, (0, 0, 0) becomes (0, 0, 1) and then (1, 0, 0).
Mat4f head(const Mat4f& arrow) { return multiply(arrow, translation(0, 0, 1)); }
// Halves the shape before turning it: with `PLANE_YZ`, the corner (1, 1, 0) becomes (0.5, 0.5, 0)
// and then (0, 0.5, 0.5).
Mat4f plane(const Mat4f& f) { return multiply(f, uniform_scale(0.5f)); }

constexpr std::array<f32, 4> WHITE{1.0f, 1.0f, 1.0f, 1.0f};
// Channels are byte values over 255. The divisor has to be a float: 45 / 255.0f is about 0.176,
// while the integer division 45 / 255 would give 0.
constexpr std::array<f32, 4> RED{255 / 255.0f, 45 / 255.0f, 70 / 255.0f, 1.0f};
constexpr std::array<f32, 4> GREEN{28 / 255.0f, 170 / 255.0f, 2 / 255.0f, 1.0f};
constexpr std::array<f32, 4> BLUE{0 / 255.0f, 137 / 255.0f, 255 / 255.0f, 1.0f};

// The shapes every mesh draws from, made once per mesh.
struct Shapes {
    // The order here is also the initialiser order in `make_shapes`. These members share one type,
    // so swapping two of them still compiles and quietly gives the meshes the wrong shapes.
    Vertex_Array cube, plane, plane_flipped, head, light_shaft;
    Corner_Vertices corner;
};

std::optional<Shapes> make_shapes() {
    auto cube = generate_cube_vertices();
    auto square = generate_plane_vertices();
    auto flipped = generate_plane_flipped_vertices();
    auto arrow = generate_arrow_head_vertices();
    auto shaft = generate_arrow_light_shaft_vertices();
    auto corner = generate_corner_vertices();
    // One shape that could not be generated fails the whole set, so the builders can dereference
    // the result after a single check.
    if (!cube || !square || !flipped || !arrow || !shaft || !corner) return std::nullopt;
    return Shapes{std::move(*cube), std::move(*square), std::move(*flipped), std::move(*arrow), std::move(*shaft),
                  std::move(*corner)};
}

// Appends the polyline `points` to the line vertices and its segments to `mesh`.
bool append_line(const Shapes& s, Vertex_Array& mesh, Vertex_Array& line_vertices,
                 std::span<const Gizmo_Vertex> points, u32 flags, std::array<f32, 4> colour) {
    // Taken before the append, because it is the index of this polyline's first point in the array
    // shared by all five meshes. Read afterwards, it would point past the new points.
    const i64 n = line_vertices.count;
    if (!vertex_array_append(line_vertices, points)) return false;
    return append_data_line(s.plane.view(), mesh, line_vertices, n, flags, colour, IDENTITY);
}

struct Axis_Line {
    Gizmo_Vertex end;
    u32 flags;
    std::array<f32, 4> colour;
};

bool append_axis_lines(const Shapes& s, Vertex_Array& mesh, Vertex_Array& line_vertices,
                       std::span<const Axis_Line> lines) {
    for (const Axis_Line& l : lines) {
        // Each line stores its own origin and end point, even when two lines cover the same axis:
        // the six lines of the move mesh add 12 points, not 4.
        const Gizmo_Vertex points[2] = {{0, 0, 0, 1}, l.end};
        if (!append_line(s, mesh, line_vertices, points, l.flags, l.colour)) return false;
    }
    return true;
}

struct Piece {
    // Not owned: it points into the builder's `Shapes`, which must outlive the piece list.
    const Vertex_Array* shape;
    Mat4f transform;
    u32 flags;
};

// Stops at the first failure and leaves the earlier pieces in `mesh`; the builders then drop that
// mesh instead of returning it.
bool append_pieces(Vertex_Array& mesh, std::span<const Piece> pieces) {
    for (const Piece& p : pieces)
        if (!append_data(mesh, p.shape->view(), p.transform, p.flags)) return false;
    return true;
}

constexpr Gizmo_Vertex END_X{1, 0, 0, 1}, END_Y{0, 1, 0, 1}, END_Z{0, 0, 1, 1};

// The six solid and stripe pieces both rotate meshes start with.
bool append_rotate_pieces(const Shapes& s, Vertex_Array& mesh) {
    const Mat4f up = translation(0, 0, 1);
    const Piece pieces[] = {
        {&s.light_shaft, IDENTITY, 0xdc00},  {&s.light_shaft, IDENTITY, 0x15c00}, {&s.plane, IDENTITY, 0x25c00},
        {&s.plane, up, 0x7c00},              {&s.plane_flipped, up, 0x7c00},      {&s.cube, IDENTITY, 0x1001fc},
    };
    return append_pieces(mesh, pieces);
}

enum class Ring_Plane { XY, XZ, YZ };

struct Ring {
    Ring_Plane plane;
    u32 flags;
    std::array<f32, 4> colour;
};

// 100 points of the unit circle, t = ((i / 99) pi) 2 in single precision; point 99 closes the circle.
bool append_rings(const Shapes& s, Vertex_Array& mesh, Vertex_Array& line_vertices, std::span<const Ring> rings) {
    for (const Ring& r : rings) {
        std::array<Gizmo_Vertex, 100> points;
        for (i32 i = 0; i < 100; ++i) {
            // Dividing by 99 rather than 100 makes the last point meet the first: i = 0 gives t =
            // 0 and i = 99 gives 2 pi, equal up to single-precision rounding. The 100 points thus
            // make 99 segments, or 594 mesh vertices per ring.
            const f32 t = (((f32)i / 99.0f) * std::numbers::pi_v<f32>) * 2.0f;
            const f32 c = std::cos(t), sn = std::sin(t);
            switch (r.plane) {
                case Ring_Plane::XY: points[(usize)i] = {c, sn, 0, 1}; break;
                case Ring_Plane::XZ: points[(usize)i] = {c, 0, sn, 1}; break;
                case Ring_Plane::YZ: points[(usize)i] = {0, c, sn, 1}; break;
            }
        }
        if (!append_line(s, mesh, line_vertices, points, r.flags, r.colour)) return false;
    }
    return true;
}

// Black at 40 percent alpha, used by the first ring of both rotate meshes.
constexpr std::array<f32, 4> LOOK_AT{0, 0, 0, 0.4f};

}  // namespace

// Transforms the shape's points by `m` and appends them with `flags` in the fourth float. `shape`
// must not be a view into `mesh`, since growing the array may move its storage. Each transformed w
// must be non-zero.
bool append_data(Vertex_Array& mesh, std::span<const Gizmo_Vertex> shape, const Mat4f& m, u32 flags) {
    // Room for the whole shape is reserved up front, so the loop can write without checks and a
    // failure leaves the vertices of `mesh` as they were.
    if (!vertex_array_reserve(mesh, mesh.count + (i64)shape.size())) return false;
    const f32 word = word_to_slot(flags);
    for (const Gizmo_Vertex& v : shape) {
        f32 p[4];
        for (int r = 0; r < 4; ++r) p[r] = m[0 + r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z + m[12 + r] * v.w;
        // The fourth float carries the flags word, so w cannot be stored and has to be divided out
        // here.
        mesh.data[mesh.count++] = {p[0] / p[3], p[1] / p[3], p[2] / p[3], word};
    }
    return true;
}

// Solid pieces come first, then the axis lines. Each entry adds its own copy of the shape's
// vertices, so a head listed twice with different flags is stored twice. Adding or removing an
// entry changes the totals that `build_manip_meshes` compares with its constants, and a mismatch
// makes `init` fail.
std::optional<Vertex_Array> generate_move_manip_vertices(Vertex_Array& line_vertices) {
    auto shapes = make_shapes();
    if (!shapes) return std::nullopt;
    const Shapes& s = *shapes;
    Vertex_Array mesh(core::Allocator{});
    const Piece pieces[] = {
        {&s.corner.small_outline, plane(PLANE_YZ), 0x200},
        {&s.corner.small_outline, plane(PLANE_XZ), 0x401},
        {&s.corner.small_outline, plane(PLANE_XY), 0x802},
        {&s.corner.large_outline, plane(PLANE_YZ), 0x43},
        {&s.corner.large_outline, plane(PLANE_XZ), 0x83},
        {&s.corner.large_outline, plane(PLANE_XY), 0x103},
        {&s.cube, axis_line_transform({1, 0, 0}), 0x3C000},
        {&s.cube, axis_line_transform({0, 1, 0}), 0x3C001},
        {&s.cube, axis_line_transform({0, 0, 1}), 0x3C002},
        {&s.head, head(ARROW_X), 0x1F4},
        {&s.head, head(ARROW_Y), 0x1ED},
        {&s.head, head(ARROW_Z), 0x1DE},
        {&s.head, head(ARROW_X), 0x20000B},
        {&s.head, head(ARROW_Y), 0x200013},
        {&s.head, head(ARROW_Z), 0x200023},
        {&s.corner.small_fill, plane(PLANE_YZ), 0x2200},
        {&s.corner.small_fill, plane(PLANE_XZ), 0x2401},
        {&s.corner.small_fill, plane(PLANE_XY), 0x2802},
        {&s.corner.large_fill, plane(PLANE_YZ), 0x2040},
        {&s.corner.large_fill, plane(PLANE_XZ), 0x2081},
        {&s.corner.large_fill, plane(PLANE_XY), 0x2102},
    };
    const Axis_Line lines[] = {
        {END_X, 0x1001F4, RED}, {END_X, 0x300008, WHITE},  {END_Y, 0x1001ED, GREEN},
        {END_Y, 0x300011, WHITE}, {END_Z, 0x1001DE, BLUE}, {END_Z, 0x300022, WHITE},
    };
    if (!append_pieces(mesh, pieces) || !append_axis_lines(s, mesh, line_vertices, lines)) return std::nullopt;
    return mesh;
}

// A subset of the move mesh with the same flags for the same pieces, as the `gizmo_move` technique
// draws both meshes. A flags word changed in one list has to change in the other.
std::optional<Vertex_Array> generate_move_2d_manip_vertices(Vertex_Array& line_vertices) {
    auto shapes = make_shapes();
    if (!shapes) return std::nullopt;
    const Shapes& s = *shapes;
    Vertex_Array mesh(core::Allocator{});
    const Piece pieces[] = {
        {&s.corner.small_outline, plane(PLANE_XY), 0x802},
        {&s.corner.large_outline, plane(PLANE_XY), 0x103},
        {&s.cube, axis_line_transform({1, 0, 0}), 0x3C000},
        {&s.cube, axis_line_transform({0, 1, 0}), 0x3C001},
        {&s.cube, axis_line_transform({0, 0, 1}), 0x3C002},
        {&s.head, head(ARROW_X), 0x1F4},
        {&s.head, head(ARROW_Y), 0x1ED},
        {&s.head, head(ARROW_X), 0x20000B},
        {&s.head, head(ARROW_Y), 0x200013},
        {&s.corner.small_fill, plane(PLANE_XY), 0x2802},
        {&s.corner.large_fill, plane(PLANE_XY), 0x2102},
    };
    const Axis_Line lines[] = {
        {END_X, 0x1001F4, RED}, {END_X, 0x300008, WHITE}, {END_Y, 0x1001ED, GREEN}, {END_Y, 0x300011, WHITE},
    };
    if (!append_pieces(mesh, pieces) || !append_axis_lines(s, mesh, line_vertices, lines)) return std::nullopt;
    return mesh;
}

// Seven rings of 100 points add 700 line points, by far the largest share of the line array.
std::optional<Vertex_Array> generate_rotate_manip_vertices(Vertex_Array& line_vertices) {
    auto shapes = make_shapes();
    if (!shapes) return std::nullopt;
    Vertex_Array mesh(core::Allocator{});
    const Ring rings[] = {
        {Ring_Plane::XY, 0xc01fc, LOOK_AT},   {Ring_Plane::XY, 0x4101c, BLUE},   {Ring_Plane::XY, 0x40020, WHITE},
        {Ring_Plane::XZ, 0x24082d, GREEN},    {Ring_Plane::XZ, 0x240011, WHITE}, {Ring_Plane::YZ, 0x440436, RED},
        {Ring_Plane::YZ, 0x44000a, WHITE},
    };
    if (!append_rotate_pieces(*shapes, mesh) || !append_rings(*shapes, mesh, line_vertices, rings)) return std::nullopt;
    return mesh;
}

// The shared pieces and the three XY rings of the rotate mesh, with equal flags and colours, since
// `gizmo_rotate` draws both.
std::optional<Vertex_Array> generate_rotate_2d_manip_vertices(Vertex_Array& line_vertices) {
    auto shapes = make_shapes();
    if (!shapes) return std::nullopt;
    Vertex_Array mesh(core::Allocator{});
    const Ring rings[] = {
        {Ring_Plane::XY, 0xc01fc, LOOK_AT}, {Ring_Plane::XY, 0x4101c, BLUE}, {Ring_Plane::XY, 0x40020, WHITE},
    };
    if (!append_rotate_pieces(*shapes, mesh) || !append_rings(*shapes, mesh, line_vertices, rings)) return std::nullopt;
    return mesh;
}

std::optional<Vertex_Array> generate_scale_manip_vertices(Vertex_Array& line_vertices) {
    auto shapes = make_shapes();
    if (!shapes) return std::nullopt;
    const Shapes& s = *shapes;
    Vertex_Array mesh(core::Allocator{});
    const Mat4f into_x0 = plane(PLANE_YZ), into_y0 = plane(PLANE_XZ), into_z0 = plane(PLANE_XY);
    const Mat4f cube_x = axis_cube_transform({1, 0, 0}), cube_y = axis_cube_transform({0, 1, 0}),
                cube_z = axis_cube_transform({0, 0, 1});
    // The three `s.plane` entries have the same shape and transform, so their vertices differ in
    // nothing but the flags word; that word alone tells them apart.
    const Piece pieces[] = {
        {&s.cube, cube_x, 0x38034},
        {&s.cube, cube_y, 0x3802D},
        {&s.cube, cube_z, 0x3801E},
        {&s.cube, cube_x, 0x80000B},
        {&s.cube, cube_y, 0x800013},
        {&s.cube, cube_z, 0x800023},
        {&s.cube, axis_line_transform({1, 0, 0}), 0x2780},
        {&s.cube, axis_line_transform({0, 1, 0}), 0x2781},
        {&s.cube, axis_line_transform({0, 0, 1}), 0x2782},
        {&s.cube, uniform_scale(0.13f), 0x11F803F},
        {&s.plane, IDENTITY, 0x200480},
        {&s.plane, IDENTITY, 0x200501},
        {&s.plane, IDENTITY, 0x200602},
        {&s.corner.small_outline, into_x0, 0x40000},
        {&s.corner.small_outline, into_y0, 0x80001},
        {&s.corner.small_outline, into_z0, 0x100002},
        {&s.corner.large_outline, into_x0, 0x8003},
        {&s.corner.large_outline, into_y0, 0x10003},
        {&s.corner.large_outline, into_z0, 0x20003},
        {&s.corner.small_fill, into_x0, 0x44000},
        {&s.corner.small_fill, into_y0, 0x84001},
        {&s.corner.small_fill, into_z0, 0x104002},
        {&s.corner.large_fill, into_x0, 0xC000},
        {&s.corner.large_fill, into_y0, 0x14001},
        {&s.corner.large_fill, into_z0, 0x24002},
    };
    const Axis_Line lines[] = {
        {END_X, 0x438034, RED}, {END_X, 0xC00008, WHITE},  {END_Y, 0x43802D, GREEN},
        {END_Y, 0xC00011, WHITE}, {END_Z, 0x43801E, BLUE}, {END_Z, 0xC00022, WHITE},
    };
    if (!append_pieces(mesh, pieces) || !append_axis_lines(s, mesh, line_vertices, lines)) return std::nullopt;
    return mesh;
}

// Both arrays must come in empty: the first range is expected to start at 0 and the final line
// count is compared with the full total. The builders share `line_vertices` because segments are
// built from point indices into that one array. They hand it 12, 8, 700, 300 and 12 points, 1032
// in all.
bool build_manip_meshes(Vertex_Array& vertices, Vertex_Array& line_vertices) {
    using Builder = std::optional<Vertex_Array> (*)(Vertex_Array&);
    // The order must match `MANIP_MESH_VERTEX_COUNTS`, which is indexed by position here, while
    // `mesh_ranges` is indexed by the enum value.
    constexpr std::array<std::pair<Gizmo_Mesh, Builder>, 5> meshes = {{
        {Gizmo_Mesh::MOVE_MANIP, generate_move_manip_vertices},
        {Gizmo_Mesh::MOVE_2D_MANIP, generate_move_2d_manip_vertices},
        {Gizmo_Mesh::ROTATE_MANIP, generate_rotate_manip_vertices},
        {Gizmo_Mesh::ROTATE_2D_MANIP, generate_rotate_2d_manip_vertices},
        {Gizmo_Mesh::SCALE_MANIP, generate_scale_manip_vertices},
    }};
    bool ok = true;
    i64 first = 0;
    for (usize i = 0; i < meshes.size(); ++i) {
        std::optional<Vertex_Array> mesh = meshes[i].second(line_vertices);
        if (!mesh) return false;
        // The call stands before `&& ok` so that it still runs after an earlier mismatch; the
        // other way round, short-circuiting would skip it.
        ok = place_vertex_data(vertices, mesh->view(), meshes[i].first) && ok;
        const Mesh_Range& r = gizmo_render_state().mesh_ranges[(usize)meshes[i].first];
        // Each range must begin where the expected counts of the earlier meshes end, so a wrong
        // count or a gap is caught at start-up rather than seen as a garbled manipulator.
        ok = ok && r.first == first && r.count == MANIP_MESH_VERTEX_COUNTS[i];
        first += MANIP_MESH_VERTEX_COUNTS[i];
    }
    return ok && line_vertices.count == MANIP_LINE_POINT_TOTAL && MANIP_LINE_POINT_TOTAL <= MAX_LINE_VERTICES;
}

namespace {

bool make_buffer(qri::Context* ctx, std::span<const Gizmo_Vertex> data, qri::Buffer*& buffer) {
    buffer = qri::create_buffer(ctx, qri::HEAP_GEOMETRY, data.size_bytes());
    return buffer != nullptr;
}

// Records the upload of `data` into `buffer` and adds its promise to the module's group. False when
// the staging memory or the upload's promise cannot be had: an upload that is not in the group would
// let the renderer draw a buffer that was never filled.
bool upload(qri::Buffer* buffer, std::span<const Gizmo_Vertex> data, qri::Promise_Group* group) {
    const qri::Transfer_Memory m = qri::create_buffer_transfer(buffer);
    if (!m.transfer) return false;
    if (m.bytes.size() < data.size_bytes()) {
        qri::release_transfer(m.transfer);
        return false;
    }
    // The data is copied into staging memory here, which is why `init` may keep its vertex arrays
    // as locals that end before the upload is replayed.
    std::memcpy(m.bytes.data(), data.data(), data.size_bytes());
    const qri::Transfer_Result r = qri::upload_buffer(buffer, m.transfer);
    // On success the transfer stays until the replay has copied it (the promise sweep frees it).
    if (!r.ok || !r.promise) {
        qri::release_transfer(m.transfer);
        return false;
    }
    // `render_sample` draws nothing until this group is ready, and `fini` runs frames to complete
    // it before destroying the buffers.
    qri::promise_group_add(group, r.promise);
    return true;
}

// When the target fails, the texture stays in `texture` and is not destroyed here. Callers must
// pass fields of the module state, where `fini` finds and frees it.
bool make_render_target(qri::Context* ctx, std::array<u32, 2> size, const char* label, qri::Texture*& texture,
                        qri::Target*& target) {
    texture = qri::create_texture(ctx, size[0], size[1], qri::Texture_Format::RGBA_F16, qri::Texture_Usage::ATTACHMENT,
                                  1, label);
    if (!texture) return false;
    const qri::Target_Attachment attachments[] = {{texture, 0, std::nullopt}};
    target = qri::create_target(ctx, attachments, label);
    return target != nullptr;
}

}  // namespace

// Every failure after the group is initialised goes through `fini`, which skips null handles, so a
// start-up that stops halfway leaves the state as before. Do not call it again without `fini` in
// between: the stored handles would be overwritten.
bool init(qri::Context* ctx, std::array<u32, 2> size) {
    Gizmo_Render_State& s = gizmo_render_state();
    // Must come before the first possible failure, because `fini` hands this group to
    // `promise_group_fini`.
    qri::promise_group_init(&s.upload_promises);

    Vertex_Array vertices;
    Vertex_Array line_vertices;
    const bool built = build_manip_meshes(vertices, line_vertices);
    s.gizmo_context = ctx;
    const auto fail = [] {
        fini();
        return false;
    };
    if (!built || !ctx) return fail();

    if (!make_buffer(ctx, vertices.view(), s.b_vertices)) return fail();
    if (!make_buffer(ctx, line_vertices.view(), s.b_line_vertices)) return fail();
    if (!make_render_target(ctx, size, "Gizmos", s.gizmo_texture, s.gizmo_target)) return fail();
    if (!make_render_target(ctx, size, "Gizmos_accum", s.accum_texture, s.accum_target)) return fail();
    // Uploads are recorded after every buffer and target exists, so a failure up to here leaves no
    // upload for `fini` to wait on. If the second upload fails, `fini` runs up to four frame
    // executions to finish the first.
    if (!upload(s.b_vertices, vertices.view(), &s.upload_promises)) return fail();
    if (!upload(s.b_line_vertices, line_vertices.view(), &s.upload_promises)) return fail();

    const std::pair<const char*, qri::Technique_Program**> techniques[] = {
        {"gizmo_move", &s.gizmo_move},
        {"gizmo_rotate", &s.gizmo_rotate},
        {"gizmo_scale", &s.gizmo_scale},
        {"gizmo_accum", &s.gizmo_accum},
    };
    // The pair is copied, but `program` still points at the state's field, so the assignment below
    // lands in the module state.
    for (auto [name, program] : techniques) {
        // A missing technique is reported by the lookup ("Could not find technique: '<name>'").
        qri::Technique* technique = qri::find_technique(ctx, name);
        if (!technique) return fail();
        qri::Technique_Configuration* configuration = technique->configurations.lookup("FOR_MAIN");
        if (!configuration) return fail();
        *program = qri::technique_configuration_get_program(*configuration, 0);
        // This checks that there is a program object, not that it has finished building; readiness
        // is evaluated at draw time, as in `render_accum`, which sets `programs_pending` while it
        // waits.
        if (!*program) return fail();
    }
    return true;
}

}  // namespace qrf::gizmos
