// The screen-constant item scale and the drawing of the active manipulator into "Gizmos".
#include "qrf/gizmos/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "qrf/gizmos/geometry.h"
#include "qrf/gizmos/meshes.h"
#include "qrf/gizmos/vector_math.h"
#include "qrf/uniform_words.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/resource.h"
#include "qri/technique.h"

namespace qrf::gizmos {

using namespace vmath;

namespace {

// The draw buffer list `render_manip` passes with each draw; index 0 is also the one blend slot
// `gizmo_draw_state` sets up.
constexpr u32 DRAW_BUFFER_0[] = {0};
constexpr i32 DEBUG_GROUP_BEGIN = 1;

// Declared positions of the move technique's uniforms (shaders/terrain/techniques/render/gizmos/gizmo_move.glsl).
enum Move_Uniform : usize {
    // The enumerators index `program->uniforms`, so their order must match the declaration order
    // in the shader. `set_uniform` checks the range only: two swapped entries would silently send
    // each value to the other uniform.
    MOVE_PVM,
    MOVE_HOVER_MASK,
    MOVE_RES,
    MOVE_M,
    MOVE_PV,
    MOVE_NORMALS,
    MOVE_CAM_POS,
    MOVE_CAM_F,
};

// Declared positions of the rotate technique's uniforms (gizmo_rotate.glsl).
enum Rotate_Uniform : usize {
    ROT_PVM,
    ROT_PVM_ARC,
    ROT_PVM_ARROW_START,
    ROT_PVM_ARROW_END,
    ROT_HOVER_MASK,
    ROT_LINE,
    ROT_RES,
    ROT_M,
    ROT_M_WHOLE,
    ROT_M_DIR,
    ROT_PV,
    ROT_NORMALS,
    ROT_CAM_POS,
    ROT_CAM_F,
    ROT_CAM_R,
    ROT_CAM_U,
    ROT_LIGHT_POS,
    ROT_LIGHT_R,
    ROT_USE_ORTHO,
    ROT_ANGLE_START,
    ROT_ANGLE_END,
};

// Declared positions of the scale technique's uniforms (gizmo_scale.glsl).
enum Scale_Uniform : usize {
    SCALE_PVM,
    SCALE_HOVER_MASK,
    SCALE_GIZMO_SCALE,
    // The three lines must stay consecutive and in this order, because `write_scale_uniforms`
    // addresses them as `SCALE_LINE_X + axis`.
    SCALE_LINE_X,
    SCALE_LINE_Y,
    SCALE_LINE_Z,
    SCALE_RES,
    SCALE_M,
    SCALE_PV,
    SCALE_NORMALS,
    SCALE_CAM_POS,
    SCALE_CAM_F,
};


// What every manipulator technique receives, computed once per call.
struct Common_Values {
    Mat4 pv{};       // jittered view-projection
    Mat4 normals{};  // columns (n, 1) for bottom, right, top, left
    // Read by the move path only; the rotate path sends the eye of its `Rotate_Frame`, and the
    // scale path reads `gizmo_camera` directly.
    Vec3 cam_pos{};
    Vec3 cam_f{};
    std::array<f64, 2> res{};
    bool ortho = false;
};

// Narrows to f32 and hands over the bit patterns. `n` must not exceed 16, the size of the local
// array, which is one 4x4 matrix.
void set_floats(qri::Program* p, usize position, const f64* values, usize n) {
    std::array<u32, 16> words{};
    for (usize i = 0; i < n; ++i) words[i] = std::bit_cast<u32>((f32)values[i]);
    set_uniform(p, position, {words.data(), n}, true);
}
void set_mat4(qri::Program* p, usize position, const Mat4& m) { set_floats(p, position, m.data(), 16); }
void set_vec3(qri::Program* p, usize position, const Vec3& v) { set_floats(p, position, v.data(), 3); }
void set_vec2(qri::Program* p, usize position, const std::array<f64, 2>& v) { set_floats(p, position, v.data(), 2); }
void set_vec4(qri::Program* p, usize position, const std::array<f64, 4>& v) { set_floats(p, position, v.data(), 4); }
void set_float(qri::Program* p, usize position, f64 v) { set_floats(p, position, &v, 1); }
// Goes round `set_floats` so that the integer's bits arrive unconverted and are compared as bits,
// not as floats.
void set_int(qri::Program* p, usize position, i32 v) {
    const u32 word = std::bit_cast<u32>(v);
    set_uniform(p, position, {&word, 1}, false);
}

// The model matrix holds position and scale but no rotation, so the move handles stay on the world
// axes whatever the item's orientation.
void write_move_uniforms(qri::Program* p, const Manip& item, const Common_Values& c) {
    const Mat4 model = item_model_matrix(item);
    set_mat4(p, MOVE_PVM, mat_mul(c.pv, model));
    set_int(p, MOVE_HOVER_MASK, move_hover_mask(item));
    set_vec2(p, MOVE_RES, c.res);
    set_mat4(p, MOVE_M, model);
    set_mat4(p, MOVE_PV, c.pv);
    set_mat4(p, MOVE_NORMALS, c.normals);
    set_vec3(p, MOVE_CAM_POS, c.cam_pos);
    set_vec3(p, MOVE_CAM_F, c.cam_f);
}

// Items of these kinds have their X and Y ring sectors turned by `yaw` in `rotate_frame` and get
// `MANIP_ROTATE_DISABLE_ON_DIR` in the hover mask. Two kinds are compared by number, so
// renumbering `Manip_Kind` changes the result without a compile error.
bool camera_kind(const Manip& item) {
    const i64 k = (i64)item.kind;
    return k == 2 || k == 4 || k == (i64)Manip_Kind::Camera;
}

// Matrices are stored column by column, which puts the diagonal at 0, 5 and 10.
Mat4 scale3(f64 x, f64 y, f64 z) {
    Mat4 m = identity();
    m[0] = x;
    m[5] = y;
    m[10] = z;
    return m;
}

// Rotation by `a` about (0, 0, 1): x goes to (cos a, sin a, 0).
Mat4 rotation_z(f64 a) {
    Mat4 m = identity();
    m[0] = std::cos(a);
    m[1] = std::sin(a);
    m[4] = -std::sin(a);
    m[5] = std::cos(a);
    return m;
}

// Rotation by `a` about (1, 0, 0): y goes to (0, cos a, sin a).
Mat4 rotation_x(f64 a) {
    Mat4 m = identity();
    m[5] = std::cos(a);
    m[6] = std::sin(a);
    m[9] = -std::sin(a);
    m[10] = std::cos(a);
    return m;
}

// Element `k` of column `c` sits at `4 * c + k`. The translation column keeps its identity value,
// and callers such as `rotate_frame` fill it afterwards.
Mat4 columns(Vec3 x, Vec3 y, Vec3 z) {
    Mat4 m = identity();
    for (usize k = 0; k < 3; ++k) {
        m[k] = x[k];
        m[4 + k] = y[k];
        m[8 + k] = z[k];
    }
    return m;
}

bool finite(Vec3 v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Everything that depends on the drag comes from the item's hover flags together with `dragging`:
// picking leaves the flags alone during a drag, so they still name the ring that is held.
void write_rotate_uniforms(qri::Program* p, const Manip& item, const Common_Values& c) {
    const Rotate_Frame r = rotate_frame(item, c.pv);
    const Mat4 model = item_model_matrix(item);
    set_mat4(p, ROT_PVM, mat_mul(c.pv, model));
    set_mat4(p, ROT_PVM_ARC, mat_mul(c.pv, r.sector));
    set_mat4(p, ROT_PVM_ARROW_START, mat_mul(c.pv, r.arrow_start));
    set_mat4(p, ROT_PVM_ARROW_END, mat_mul(c.pv, r.arrow_end));
    set_int(p, ROT_HOVER_MASK, rotate_hover_mask(item));
    // The dragged rings' axes in the order X, Y, Z, a later one replacing an earlier one.
    std::array<f64, 4> line{};
    const bool dragged[3] = {item.hover_x && item.dragging, item.hover_y && item.dragging, item.hover_z && item.dragging};
    // With no ring dragged the line stays all zero, and `rotate_hover_mask` then leaves out
    // `MANIP_ROTATE_MASK_AXIS_LINE` as well.
    for (usize axis = 0; axis < 3; ++axis)
        if (dragged[axis]) line = axis_guide_line(item, axis, c.pv, c.res[0], c.res[1]);
    set_vec4(p, ROT_LINE, line);
    set_vec2(p, ROT_RES, c.res);
    set_mat4(p, ROT_M, model);
    set_mat4(p, ROT_M_WHOLE, r.whole);
    set_mat4(p, ROT_M_DIR, r.dir);
    set_mat4(p, ROT_PV, c.pv);
    set_mat4(p, ROT_NORMALS, c.normals);
    // Not `cam_pos`: in an orthographic view the eye is a point placed on the item's own sight
    // line, so it differs from item to item.
    set_vec3(p, ROT_CAM_POS, r.eye);
    set_vec3(p, ROT_CAM_F, gizmo_camera.forward);
    set_vec3(p, ROT_CAM_R, gizmo_camera.right);
    set_vec3(p, ROT_CAM_U, gizmo_camera.up);
    set_vec3(p, ROT_LIGHT_POS, item.position);
    // Follows the screen-constant scale, so the radius keeps its proportion to the rings: a scale
    // of 2 gives 2.3.
    set_float(p, ROT_LIGHT_R, 1.15 * item.scale);
    set_int(p, ROT_USE_ORTHO, c.ortho ? 1 : 0);
    set_float(p, ROT_ANGLE_START, item.rotate_start_angle);
    // `rotate_angle` is relative to the start: a start of 0.5 and an angle of 0.25 end at 0.75.
    set_float(p, ROT_ANGLE_END, item.rotate_start_angle + item.rotate_angle);
}

// Unlike the move path, the model matrix includes the item's orientation. The guide lines of all
// three axes are computed on every call, dragged or not.
void write_scale_uniforms(qri::Program* p, const Manip& item, const Common_Values& c) {
    const Mat4 model = scale_model_matrix(item);
    set_mat4(p, SCALE_PVM, mat_mul(c.pv, model));
    set_int(p, SCALE_HOVER_MASK, scale_hover_mask(item));
    // Sent on its own because `scale_model_matrix` holds only the uniform screen-constant scale.
    set_vec3(p, SCALE_GIZMO_SCALE, item.scale_ratio);
    for (usize axis = 0; axis < 3; ++axis)
        set_vec4(p, SCALE_LINE_X + axis, axis_guide_line(item, axis, c.pv, c.res[0], c.res[1]));
    set_vec2(p, SCALE_RES, c.res);
    set_mat4(p, SCALE_M, model);
    set_mat4(p, SCALE_PV, c.pv);
    set_mat4(p, SCALE_NORMALS, c.normals);
    set_vec3(p, SCALE_CAM_POS, gizmo_camera.position);
    set_vec3(p, SCALE_CAM_F, gizmo_camera.forward);
}

enum class Path { Move, Rotate, Scale, Skip };

// Picks the technique from the global mode first and the item's kind second. In rotate mode a
// `Move_2D` item still takes the move path, so one frame can use two techniques.
Path path_of(const Manip& item) {
    switch (manip_mode) {
    case Manip_Mode::Move: return Path::Move;
    case Manip_Mode::Rotate: return item.kind == Manip_Kind::Move_2D ? Path::Move : Path::Rotate;
    case Manip_Mode::Scale: return Path::Scale;
    default: return Path::Skip;
    }
}

}  // namespace

// The translation multiplies from the left, in clip space, where it is scaled by w; after the
// perspective divide the shift is the same at every depth. A view is 2 units wide there, so an
// offset of 1 moves the image by half a pixel. `sample & 3` wraps the index: 5 uses entry 1. Width
// and height must not be zero.
Mat4 jittered_view_projection(i64 sample, f64 width, f64 height) {
    const std::array<f64, 2>& j = sample_jitter[(usize)(sample & 3)];
    return mat_mul(translation({j[0] / width, j[1] / height, 0}), view_projection);
}

// Each normal is the cross product of the rays through two neighbouring corners. Walking the
// corners in one direction round the view makes the four normals agree on which side they face, so
// the order of the operands matters. An orthographic view gets four zero vectors.
std::array<Vec3, 4> frustum_side_normals(f64 width, f64 height) {
    if (gizmo_camera.orthographic) return {};
    const Gizmo_Camera& c = gizmo_camera;
    const Vec3 r00 = get_ray_direction(-1, -1, width, height, c), r10 = get_ray_direction(1, -1, width, height, c),
               r01 = get_ray_direction(-1, 1, width, height, c), r11 = get_ray_direction(1, 1, width, height, c);
    std::array<Vec3, 4> n = {unit(cross(r00, r10)), unit(cross(r10, r11)), unit(cross(r11, r01)), unit(cross(r01, r00))};
    // Parallel or degenerate corner rays can yield a non-finite normal; a zero vector goes to the
    // shader in its place.
    for (Vec3& v : n)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) v = {};
    return n;
}

// Scales first, then translates: with scale 2 and position (5, 0, 0) the local point (1, 0, 0)
// lands on (7, 0, 0).
Mat4 item_model_matrix(const Manip& item) {
    return mat_mul(translation(item.position), scaling(item.scale));
}

// Blending expects colours already multiplied by alpha: (0.5, 0, 0, 0.5) over opaque blue gives
// (0.5, 0, 0.5, 1). The depth flags are left to `render_manip`, which sets them for each item.
qri::Draw_State gizmo_draw_state() {
    qri::Draw_State state = qri::default_draw_state;
    qri::Blend_State& blend = state.blend[0];
    blend.enabled = true;
    blend.color_src = blend.alpha_src = 1;  // ONE
    blend.color_dst = blend.alpha_dst = 7;  // ONE_MINUS_SRC_ALPHA
    blend.color_equation = blend.alpha_equation = 0;  // ADD
    const qri::Target* target = gizmo_render_state().gizmo_target;
    if (target) state.viewports[0] = {0, 0, (f32)(i32)target->size[0], (f32)(i32)target->size[1]};
    return state;
}

// One flag set means an axis handle, two mean a plane handle. The pair bits follow the flags as
// coded, not their letters: X and Y alone give `XZ` together with `NXY` and `NYZ`.
i32 move_hover_mask(const Manip& item) {
    const bool hx = item.hover_x, hy = item.hover_y, hz = item.hover_z, hc = item.center_hovered;
    const int n = (int)hx + (int)hy + (int)hz;
    u32 mask = 0;
    if (n == 0) {
        // A hovered centre with no axis flag is not "none": it yields the three `N` bits and
        // `MANIP_MASK_HOVER_CENTER`.
        if (!hc) mask |= MANIP_MASK_HOVER_NONE;
    } else if (n == 1) {
        mask |= hx ? MANIP_MASK_HOVER_X : hy ? MANIP_MASK_HOVER_Y : MANIP_MASK_HOVER_Z;
    } else {
        if (hy && hz) mask |= MANIP_MASK_HOVER_XY;
        if (hx && hz) mask |= MANIP_MASK_HOVER_YZ;
        if (hx && hy) mask |= MANIP_MASK_HOVER_XZ;
    }
    if (!(hy && hz)) mask |= MANIP_MASK_HOVER_NXY;
    if (!(hx && hz)) mask |= MANIP_MASK_HOVER_NYZ;
    if (!(hx && hy)) mask |= MANIP_MASK_HOVER_NXZ;
    if (hc) mask |= MANIP_MASK_HOVER_CENTER;
    return (i32)mask;
}

// Copies the words into the register's memory and marks the register dirty only if a word changed.
// A null program, a position past the list or a uniform without a valid register is ignored, so
// callers need no check of their own.
void set_uniform(qri::Program* program, usize position, std::span<const u32> words, bool floats) {
    if (!program || position >= program->uniforms.size()) return;
    const qri::Uniform& u = program->uniforms[position];
    if (u.register_ < 0 || u.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)u.register_].data;
    // `offset` counts bits and a word has 32, so an offset of 64 starts at word 2. Kinds that fill
    // the whole register start at word 0.
    const usize first = detail::uniform_fills_register(u.properties.kind) ? 0 : (usize)(u.offset / 32);
    bool changed = false;
    // The bound keeps the write inside the 16 words of a register; words beyond it are dropped.
    for (usize k = 0; k < words.size() && first + k < 16; ++k) {
        u32 old;
        std::memcpy(&old, data + 4 * (first + k), 4);
        // Compared as floats, -0 equals 0 and causes no write, while a NaN equals nothing and is
        // written and marked dirty every time.
        const bool differs = floats ? !(std::bit_cast<f32>(old) == std::bit_cast<f32>(words[k])) : old != words[k];
        if (!differs) continue;
        std::memcpy(data + 4 * (first + k), &words[k], 4);
        changed = true;
    }
    if (!changed || u.register_ >= qri::MAX_REGISTERS) return;
    const u64 r = (u64)u.register_;
    // One bit per register, 64 to a word: register 70 is bit 6 of word 1.
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

// A drag replaces the hover bits with the axis line and the dragged axes. Without a drag, X
// hovered alone gives `HOVER_X`, `HOVER_NY` and `HOVER_NZ`; two hovered rings give only the `N`
// bit of the third.
i32 rotate_hover_mask(const Manip& item) {
    const bool dx = item.hover_x && item.dragging, dy = item.hover_y && item.dragging, dz = item.hover_z && item.dragging;
    const int n = (int)item.hover_x + (int)item.hover_y + (int)item.hover_z;
    u32 mask = 0;
    if (dx || dy || dz) {
        mask |= MANIP_ROTATE_MASK_AXIS_LINE;
    } else {
        if (n == 1) mask |= item.hover_x ? MANIP_ROTATE_MASK_HOVER_X : item.hover_y ? MANIP_ROTATE_MASK_HOVER_Y : MANIP_ROTATE_MASK_HOVER_Z;
        if (n == 0) mask |= MANIP_ROTATE_MASK_HOVER_NONE;
        if (!item.hover_x) mask |= MANIP_ROTATE_MASK_HOVER_NX;
        if (!item.hover_y) mask |= MANIP_ROTATE_MASK_HOVER_NY;
        if (!item.hover_z) mask |= MANIP_ROTATE_MASK_HOVER_NZ;
    }
    if (dx) mask |= MANIP_ROTATE_MASK_X;
    if (dy) mask |= MANIP_ROTATE_MASK_Y;
    if (dz) mask |= MANIP_ROTATE_MASK_Z;
    // From here on the bits do not depend on hover or drag, so they are added in both cases.
    if (camera_kind(item)) mask |= MANIP_ROTATE_DISABLE_ON_DIR;
    if (item.show_whole[0]) mask |= MANIP_ROTATE_SHOW_WHOLE_X;
    if (item.show_whole[1]) mask |= MANIP_ROTATE_SHOW_WHOLE_Y;
    if (item.show_whole[2]) mask |= MANIP_ROTATE_SHOW_WHOLE_Z;
    return (i32)mask;
}

i32 scale_hover_mask(const Manip& item) {
    const bool x = item.hover_x, y = item.hover_y, z = item.hover_z, c = item.center_hovered;
    // During a drag only the `MOVING` bits are returned; no hover bit, not even an `N` one, is
    // mixed in.
    if (item.dragging && (x || y || z || c)) {
        u32 mask = 0;
        if (x) mask |= MANIP_SCALE_MASK_MOVING_X;
        if (y) mask |= MANIP_SCALE_MASK_MOVING_Y;
        if (z) mask |= MANIP_SCALE_MASK_MOVING_Z;
        if (c) mask |= MANIP_SCALE_MASK_MOVING_XYZ;
        return (i32)mask;
    }
    const int n = (int)x + (int)y + (int)z;
    u32 mask = 0;
    if (n == 1) {
        mask |= x ? MANIP_SCALE_MASK_HOVER_X : y ? MANIP_SCALE_MASK_HOVER_Y : MANIP_SCALE_MASK_HOVER_Z;
    } else if (n >= 2 || c) {
        if (x && y) mask |= MANIP_SCALE_MASK_HOVER_XZ;
        if (y && z) mask |= MANIP_SCALE_MASK_HOVER_XY;
        if (x && z) mask |= MANIP_SCALE_MASK_HOVER_YZ;
    } else {
        mask |= MANIP_SCALE_MASK_HOVER_NONE;
    }
    if (!(x && y)) mask |= MANIP_SCALE_MASK_HOVER_NXZ;
    if (!(y && z)) mask |= MANIP_SCALE_MASK_HOVER_NXY;
    if (!(x && z)) mask |= MANIP_SCALE_MASK_HOVER_NYZ;
    if (c) mask |= MANIP_SCALE_MASK_HOVER_CENTER;
    return (i32)mask;
}

// Scales, then rotates, then translates. The rotation formula needs a unit quaternion; otherwise
// the columns are no longer unit length. A quarter turn about Z has z = w = √0.5, and its first
// column becomes (0, 1, 0).
Mat4 scale_model_matrix(const Manip& item) {
    const Quaternion& q = item.orientation;
    const f64 x = q.x, y = q.y, z = q.z, w = q.w;
    const Mat4 r = columns({1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                           {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                           {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)});
    return mat_mul(mat_mul(translation(item.position), r), scaling(item.scale));
}

// Builds the matrices the rotate shader needs beside the model matrix. The order matters: the
// silhouette frame needs the eye, the sector may reuse the silhouette frame, and both arrowheads
// are placed relative to the sector.
Rotate_Frame rotate_frame(const Manip& item, const Mat4& pv) {
    const Gizmo_Camera& cam = gizmo_camera;
    const f64 s = item.scale;
    Rotate_Frame out;

    // The eye: the camera, or in an orthographic view a point `orthographic_width` from the item on the
    // sight line through the item's point on screen.
    const Vec2 n = screen_point(pv, item.position);
    const Vec3 o = get_ray_origin(n[0] * cam.screen_scale[0], n[1] * cam.screen_scale[1]);
    out.eye = o;
    if (cam.orthographic) {
        Vec3 toward = sub(item.position, o);
        // An item lying exactly at the ray origin gives no direction, so the camera's forward
        // vector stands in for it.
        toward = length(toward) > 0 ? unit(toward) : cam.forward;
        out.eye = sub(item.position, mul(toward, cam.orthographic_width));
        if (!finite(out.eye)) out.eye = o;
    }

    // The silhouette circle of the sphere of radius s around the item, seen from the eye. With the eye
    // inside the sphere (or at the item) the circle collapses onto the item.
    const Vec3 to_item = sub(item.position, out.eye);
    const f64 d = length(to_item);
    // `q` is the length of a tangent from the eye to the sphere, `rho` the circle's radius and `z`
    // its distance from the eye. With s = 3 and d = 5 they are 4, 2.4 and 3.2: the circle lies 1.8
    // in front of the item, and 2.4² + 1.8² = 3². The clamp keeps the root real when d is below s,
    // which makes the radius 0.
    const f64 q = std::sqrt(std::max(d * d - s * s, 0.0));
    const f64 rho = d > 0 ? s * q / d : 0.0;
    const f64 z = s > 0 ? q * rho / s : d > 0 ? q * q / d : 0.0;
    Vec3 w = d > 0 ? mul(to_item, 1 / d) : cam.forward;
    Vec3 a = cross(w, cam.up);
    // Looking straight along `up` makes the cross product zero, and the camera's right vector
    // replaces it.
    a = length(a) > 0 ? unit(a) : cam.right;
    const Vec3 b = cross(w, a);
    const Vec3 centre = add(out.eye, mul(w, z));
    // Scaling the axes by `rho` maps a unit circle in the local XY plane onto the silhouette
    // circle.
    out.whole = columns(mul(a, rho), mul(b, rho), mul(w, rho));
    for (usize k = 0; k < 3; ++k) out.whole[12 + k] = centre[k];
    for (f64& v : out.whole)
        if (!std::isfinite(v)) v = 0;

    // The sector's frame: the plane of the dragged ring (the first dragged of X, Y, Z).
    const bool dx = item.hover_x && item.dragging, dy = item.hover_y && item.dragging, dz = item.hover_z && item.dragging;
    // The sector lies in the local XY plane, so each turn carries local Z onto the dragged ring's
    // axis: the X case maps (0, 0, 1) to (1, 0, 0). The Z ring needs no turn.
    Mat4 turn = identity();
    bool whole = false;
    if (dx) {
        turn = columns({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
        whole = item.show_whole[0];
    } else if (dy) {
        turn = columns({1, 0, 0}, {0, 0, -1}, {0, 1, 0});
        whole = item.show_whole[1];
    } else if (dz) {
        whole = item.show_whole[2];
    }
    const Mat4 t = translation(item.position), scaled = scaling(s);
    // A ring drawn whole takes its sector from the silhouette circle. Otherwise the sector lies in
    // the ring's plane, and for the camera kinds that plane also turns with `yaw`, except for the
    // Z ring, whose plane a turn about Z leaves unchanged.
    if (whole) out.sector = out.whole;
    else if (camera_kind(item) && !item.hover_z) out.sector = mat_mul(mat_mul(mat_mul(t, rotation_z(item.yaw)), turn), scaled);
    else out.sector = mat_mul(mat_mul(t, turn), scaled);

    // The scale applies first and narrows the head across its local Z; the rotation then lays
    // local Z along +Y, into the plane of the sector.
    const Mat4 head = mat_mul(rotation_x(-std::numbers::pi / 2), scale3(0.15, 0.15, 1));
    // The added quarter turn carries that +Y direction onto the radius: for a start angle of 0,
    // the head's local Z ends along the sector's -X.
    out.arrow_start = mat_mul(mat_mul(out.sector, rotation_z(item.rotate_start_angle + std::numbers::pi / 2)), head);
    out.arrow_end = mat_mul(mat_mul(out.sector, rotation_z(item.rotate_start_angle + item.rotate_angle + std::numbers::pi / 2)), head);
    out.dir = mat_mul(mat_mul(t, rotation_z(item.yaw)), scaled);
    return out;
}

// Returns the two projected ends as x, y, x, y, or four zeros when there is no line. The segment
// runs along a world axis, 1000 scales each way from the item: a scale of 0.5 reaches 500 units.
std::array<f64, 4> axis_guide_line(const Manip& item, usize axis, const Mat4& pv, f64 width, f64 height) {
    Vec3 e{};
    e[axis] = 1000 * item.scale;
    // Clipping in world space comes before projection, because a point behind the camera would
    // project to a wrong place. It uses the unjittered matrix; only the projection of the clipped
    // ends uses `pv`.
    const Clipped_Line c = clip_line_to_view(width, height, sub(item.position, e), add(item.position, e), view_projection,
                                             gizmo_camera, gizmo_camera.position);
    if (c.world_start == c.world_end) return {};
    const Vec2 p = screen_point(pv, c.world_start), q = screen_point(pv, c.world_end);
    const std::array<f64, 4> line{p[0], p[1], q[0], q[1]};
    for (f64 v : line)
        if (!std::isfinite(v)) return {};
    return line;
}

// In perspective the scale grows with distance, which cancels the shrinking on screen: with a fov
// of 60, a width of 1400 and `k` = 1, an item 10 away gets 1 and one 20 away gets 2. In an
// orthographic view distance plays no part. Picking and the matrices here read `item.scale`, so
// this must run before them.
void update_gizmo_scale(f64 ui_scale) {
    const Gizmo_Camera& c = gizmo_camera;
    const f64 k = gizmo_size * ui_scale;
    // A view narrower than a pixel (0 before the viewport is first laid out) counts as one pixel wide.
    const f64 width = c.viewport_width >= 1 ? c.viewport_width : 1.0;
    for (std::vector<Manip>* items : {&manip_items, &scene_items}) {
        for (Manip& item : *items) {
            f64 s;
            if (c.orthographic) {
                s = c.orthographic_width * 140.0 * 0.00036;
            } else {
                const f64 d = length(sub(item.position, c.position));
                s = (c.fov / 60.0) * ((d * 140.0) / width);
            }
            const f64 scale = k * s;
            // A scale of 0 collapses the handles to a point and keeps NaN or infinity out of the
            // matrices.
            item.scale = std::isfinite(scale) ? scale : 0.0;
        }
    }
}

// Draws the items in list order, filling the program's uniforms just before each draw because
// items share programs. It returns without drawing if the context, the target or the items are
// missing.
void render_manip(Viewport_Rect viewport, i64 sample) {
    Gizmo_Render_State& s = gizmo_render_state();
    if (!s.gizmo_context || !s.gizmo_target || manip_items.empty()) return;
    // A view not laid out yet (0 x 0) counts as one pixel each way: the jitter and the line widths divide
    // by its size.
    const f64 width = std::max(viewport[2], 1), height = std::max(viewport[3], 1);

    Common_Values c;
    c.pv = jittered_view_projection(sample, width, height);
    qri::Draw_State state = gizmo_draw_state();
    const std::array<Vec3, 4> n = frustum_side_normals(width, height);
    for (usize i = 0; i < 4; ++i) {
        for (usize k = 0; k < 3; ++k) c.normals[i * 4 + k] = n[i][k];
        c.normals[i * 4 + 3] = 1;
    }
    c.cam_pos = gizmo_camera.position;
    c.cam_f = gizmo_camera.forward;
    c.res = {width, height};
    c.ortho = gizmo_camera.orthographic;

    // The vertex input given to the draw is empty; the vertex data travels in these two read-only
    // buffers, whose order is the order of their slots.
    qri::Buffer_Descriptor buffers[2] = {};
    buffers[0].buffer = s.b_vertices;
    buffers[1].buffer = s.b_line_vertices;
    for (qri::Buffer_Descriptor& b : buffers) {
        b.access.access = qri::VALUE_ACCESS_READ;
        b.length = b.buffer ? b.buffer->requested_size : 0;  // the bytes the buffer holds
    }

    for (usize i = 0; i < manip_items.size(); ++i) {
        const Manip& item = manip_items[i];
        const Path path = path_of(item);
        if (path == Path::Skip) continue;

        qri::Technique_Program* technique = path == Path::Move     ? s.gizmo_move
                                            : path == Path::Rotate ? s.gizmo_rotate
                                                                   : s.gizmo_scale;
        // Ends the whole loop, not just this item; items drawn earlier in the list stay drawn.
        if (!technique) return;
        const qri::Program_Evaluation e = qri::technique_program_evaluate(s.gizmo_context, *technique);
        // Records that a program is still on its way, before the return below leaves the remaining
        // items undrawn for this call.
        if (!e.ready) s.programs_pending = true;
        if (!e.ready || !e.program) return;

        // Move handles are tested against depth and write it. Rotate and scale handles do neither,
        // so a later item blends over an earlier one.
        state.depth.test = state.depth.write = path == Path::Move;
        Gizmo_Mesh mesh = Gizmo_Mesh::MOVE_MANIP;
        switch (path) {
        case Path::Move:
            write_move_uniforms(e.program, item, c);
            mesh = item.kind == Manip_Kind::Move_2D ? Gizmo_Mesh::MOVE_2D_MANIP : Gizmo_Mesh::MOVE_MANIP;
            break;
        case Path::Rotate:
            write_rotate_uniforms(e.program, item, c);
            mesh = item.kind == Manip_Kind::Rotate_2D ? Gizmo_Mesh::ROTATE_2D_MANIP : Gizmo_Mesh::ROTATE_MANIP;
            break;
        case Path::Scale:
            write_scale_uniforms(e.program, item, c);
            mesh = Gizmo_Mesh::SCALE_MANIP;
            break;
        case Path::Skip: break;
        }

        const Mesh_Range range = s.mesh_ranges[(usize)mesh];
        const bool begun = qri::debug_begin(s.gizmo_context, DEBUG_GROUP_BEGIN, "MANIPULATOR");
        qri::draw(s.gizmo_target, e.program, DRAW_BUFFER_0, (u32)range.count, (u32)range.first, state,
                  qri::Vertex_Input{}, buffers, {});
        // `begun` passes on the result of `debug_begin`, so that both calls agree on whether a
        // group was opened.
        qri::debug_end(s.gizmo_context, begun);
    }
}

}  // namespace qrf::gizmos
