#pragma once
// The five manipulator meshes built once at start-up (move, 2D move, rotate, 2D rotate, scale), the
// flag bits the three gizmo techniques read from a vertex's fourth word, and the module's start-up.
//
// A vertex is drawn while its flag word shares a bit with the draw's hover mask (the move technique
// ignores the two colour bits in that test). Bits 0-1 are the mode value: the colour code of a solid
// vertex (0 red, 1 green, 2 blue, 3 white), a line's axis, or for a rotate ring the plane it lies in
// (0 XY, 1 XZ, 2 YZ). The plane hover bits name the plane of the two hovered axes' complement:
// `MANIP_MASK_HOVER_XY` marks the handle in the plane x = 0 (the one moving Y and Z), and so on.
#include <array>
#include <optional>

#include "core/types.h"
#include "qrf/gizmos/shapes.h"

namespace qri {
struct Context;
}

namespace qrf::gizmos {

// ---- Mode values (bits 0-1) ------------------------------------------------------------------------
constexpr u32 MANIP_MODE_MASK = 0x3;
constexpr u32 MANIP_MODE_X = 0;
constexpr u32 MANIP_MODE_Y = 1;
constexpr u32 MANIP_MODE_Z = 2;
constexpr u32 MANIP_MODE_W = 3;

// ---- gizmo_move ------------------------------------------------------------------------------------
constexpr u32 MANIP_MASK_HOVER_NONE = 1u << 2;
constexpr u32 MANIP_MASK_HOVER_X = 1u << 3;
constexpr u32 MANIP_MASK_HOVER_Y = 1u << 4;
constexpr u32 MANIP_MASK_HOVER_Z = 1u << 5;
constexpr u32 MANIP_MASK_HOVER_XY = 1u << 6;
constexpr u32 MANIP_MASK_HOVER_YZ = 1u << 7;
constexpr u32 MANIP_MASK_HOVER_XZ = 1u << 8;
constexpr u32 MANIP_MASK_HOVER_NXY = 1u << 9;
constexpr u32 MANIP_MASK_HOVER_NYZ = 1u << 10;
constexpr u32 MANIP_MASK_HOVER_NXZ = 1u << 11;
constexpr u32 MANIP_MASK_HOVER_FOREGROUND = 1u << 12;
constexpr u32 MANIP_MASK_ALPHA = 1u << 13;
constexpr u32 MANIP_MASK_MOVING_X = 1u << 14;
constexpr u32 MANIP_MASK_MOVING_Y = 1u << 15;
constexpr u32 MANIP_MASK_MOVING_Z = 1u << 16;
constexpr u32 MANIP_MASK_MOVING_C = 1u << 17;
constexpr u32 MANIP_MASK_MOVING_XYZ = MANIP_MASK_MOVING_X | MANIP_MASK_MOVING_Y | MANIP_MASK_MOVING_Z |
                                      MANIP_MASK_MOVING_C;
constexpr u32 MANIP_MASK_ALPHA_AXIS = 1u << 18;
constexpr u32 MANIP_MASK_MOVING_LINE = 1u << 19;
constexpr u32 MANIP_MASK_LINE = 1u << 20;
constexpr u32 MANIP_MASK_HOVER_CENTER = 1u << 21;

// ---- gizmo_rotate ----------------------------------------------------------------------------------
constexpr u32 MANIP_ROTATE_MASK_HOVER_NONE = 1u << 2;
constexpr u32 MANIP_ROTATE_MASK_HOVER_X = 1u << 3;
constexpr u32 MANIP_ROTATE_MASK_HOVER_Y = 1u << 4;
constexpr u32 MANIP_ROTATE_MASK_HOVER_Z = 1u << 5;
constexpr u32 MANIP_ROTATE_MASK_HOVER_NX = 1u << 6;
constexpr u32 MANIP_ROTATE_MASK_HOVER_NY = 1u << 7;
constexpr u32 MANIP_ROTATE_MASK_HOVER_NZ = 1u << 8;
constexpr u32 MANIP_ROTATE_MASK_HOVER_FOREGROUND = 1u << 9;
constexpr u32 MANIP_ROTATE_MASK_X = 1u << 10;
constexpr u32 MANIP_ROTATE_MASK_Y = 1u << 11;
constexpr u32 MANIP_ROTATE_MASK_Z = 1u << 12;
constexpr u32 MANIP_ROTATE_MASK_XYZ = MANIP_ROTATE_MASK_X | MANIP_ROTATE_MASK_Y | MANIP_ROTATE_MASK_Z;
constexpr u32 MANIP_ROTATE_MASK_PLANE = 1u << 13;
constexpr u32 MANIP_ROTATE_MASK_AXIS = 1u << 14;
constexpr u32 MANIP_ROTATE_MASK_ARROW_START = 1u << 15;
constexpr u32 MANIP_ROTATE_MASK_ARROW_END = 1u << 16;
constexpr u32 MANIP_ROTATE_MASK_AXIS_LINE = 1u << 17;
constexpr u32 MANIP_ROTATE_MASK_LINE = 1u << 18;
constexpr u32 MANIP_ROTATE_LOOK_AT_CIRCLE = 1u << 19;
constexpr u32 MANIP_ROTATE_SPHERE = 1u << 20;
constexpr u32 MANIP_ROTATE_DISABLE_ON_DIR = 1u << 21;
constexpr u32 MANIP_ROTATE_SPECIAL_DIR = 1u << 22;
constexpr u32 MANIP_ROTATE_SHOW_WHOLE_X = 1u << 23;
constexpr u32 MANIP_ROTATE_SHOW_WHOLE_Y = 1u << 24;
constexpr u32 MANIP_ROTATE_SHOW_WHOLE_Z = 1u << 25;

// ---- gizmo_scale -----------------------------------------------------------------------------------
constexpr u32 MANIP_SCALE_MASK_HOVER_NONE = 1u << 2;
constexpr u32 MANIP_SCALE_MASK_HOVER_X = 1u << 3;
constexpr u32 MANIP_SCALE_MASK_HOVER_Y = 1u << 4;
constexpr u32 MANIP_SCALE_MASK_HOVER_Z = 1u << 5;
constexpr u32 MANIP_SCALE_MASK_HOVER_FOREGROUND = 1u << 6;
constexpr u32 MANIP_SCALE_MASK_MOVING_X = 1u << 7;
constexpr u32 MANIP_SCALE_MASK_MOVING_Y = 1u << 8;
constexpr u32 MANIP_SCALE_MASK_MOVING_Z = 1u << 9;
constexpr u32 MANIP_SCALE_MASK_MOVING_C = 1u << 10;
constexpr u32 MANIP_SCALE_MASK_MOVING_XYZ = MANIP_SCALE_MASK_MOVING_X | MANIP_SCALE_MASK_MOVING_Y |
                                            MANIP_SCALE_MASK_MOVING_Z | MANIP_SCALE_MASK_MOVING_C;
constexpr u32 MANIP_SCALE_MASK_ALPHA_AXIS = 1u << 11;
constexpr u32 MANIP_SCALE_MASK_ALPHA = 1u << 12;
constexpr u32 MANIP_SCALE_MASK_GIZMO = 1u << 13;
constexpr u32 MANIP_SCALE_MASK_ALPHA_CORNER = 1u << 14;
constexpr u32 MANIP_SCALE_MASK_HOVER_XY = 1u << 15;
constexpr u32 MANIP_SCALE_MASK_HOVER_YZ = 1u << 16;
constexpr u32 MANIP_SCALE_MASK_HOVER_XZ = 1u << 17;
constexpr u32 MANIP_SCALE_MASK_HOVER_NXY = 1u << 18;
constexpr u32 MANIP_SCALE_MASK_HOVER_NYZ = 1u << 19;
constexpr u32 MANIP_SCALE_MASK_HOVER_NXZ = 1u << 20;
constexpr u32 MANIP_SCALE_MASK_ALPHA_AXIS_LINE = 1u << 21;
constexpr u32 MANIP_SCALE_MASK_LINE = 1u << 22;
constexpr u32 MANIP_SCALE_MASK_HOVER_CENTER = 1u << 23;
constexpr u32 MANIP_SCALE_MASK_CENTER_BOX = 1u << 24;

// ---- Sizes -----------------------------------------------------------------------------------------
// What the five meshes must hold, in build order; a shorter mesh would move every later segment group
// off its multiple of 6 and is refused by `init`.
constexpr std::array<i64, 5> MANIP_MESH_VERTEX_COUNTS = {1368, 720, 4488, 2112, 1098};
constexpr std::array<i64, 5> MANIP_MESH_LINE_POINTS = {12, 8, 700, 300, 12};
constexpr i64 MANIP_LINE_POINT_TOTAL = 1032;

// ---- Building --------------------------------------------------------------------------------------

// Appends each vertex of `shape` multiplied by `transform` and divided by its w, with the bits of
// `flags` as its fourth word. All or nothing: false when the list cannot grow.
bool append_data(Vertex_Array& mesh, std::span<const Gizmo_Vertex> shape, const Mat4f& transform, u32 flags);

// Each builder appends its polylines' points to `line_vertices` and returns the mesh's vertex list
// (over the calling thread's temporary allocator). Nothing when a shape, a vertex or a point could not
// be had: a mesh is complete or not built at all.
std::optional<Vertex_Array> generate_move_manip_vertices(Vertex_Array& line_vertices);
std::optional<Vertex_Array> generate_move_2d_manip_vertices(Vertex_Array& line_vertices);
std::optional<Vertex_Array> generate_rotate_manip_vertices(Vertex_Array& line_vertices);
std::optional<Vertex_Array> generate_rotate_2d_manip_vertices(Vertex_Array& line_vertices);
std::optional<Vertex_Array> generate_scale_manip_vertices(Vertex_Array& line_vertices);

// Builds the five meshes in order into `vertices` and `line_vertices`, filling the module's mesh range
// table. False when a mesh could not be built whole or a range or the line total differs from what the
// meshes must hold.
bool build_manip_meshes(Vertex_Array& vertices, Vertex_Array& line_vertices);

// The module's start-up: the five meshes, their two storage buffers and uploads, the "Gizmos" and
// "Gizmos_accum" textures and targets of `size`, and the "FOR_MAIN" programs of gizmo_move,
// gizmo_rotate, gizmo_scale and gizmo_accum (looked up in that order, stopping at the first missing:
// "Could not find technique: '<name>'" on standard output). On any failure everything is given back
// through `fini` and the module stays in its zero state. False then.
bool init(qri::Context* ctx, std::array<u32, 2> size);

}  // namespace qrf::gizmos
