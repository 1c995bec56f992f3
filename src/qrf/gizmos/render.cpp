// The screen-constant item scale and the drawing of the active manipulator into "Gizmos".
#include "qrf/gizmos/render.h"

#include <bit>
#include <cmath>
#include <cstring>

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

constexpr u32 DRAW_BUFFER_0[] = {0};
constexpr i32 DEBUG_GROUP_BEGIN = 1;

// Declared positions of the move technique's uniforms (shaders/terrain/techniques/render/gizmos/gizmo_move.glsl).
enum Move_Uniform : usize {
    MOVE_PVM,
    MOVE_HOVER_MASK,
    MOVE_RES,
    MOVE_M,
    MOVE_PV,
    MOVE_NORMALS,
    MOVE_CAM_POS,
    MOVE_CAM_F,
};

// What every manipulator technique receives, computed once per call.
struct Common_Values {
    Mat4 pv{};       // jittered view-projection
    Mat4 normals{};  // columns (n, 1) for bottom, right, top, left
    Vec3 cam_pos{};
    Vec3 cam_f{};
    std::array<f64, 2> res{};
    bool ortho = false;
};

void set_floats(qri::Program* p, usize position, const f64* values, usize n) {
    std::array<u32, 16> words{};
    for (usize i = 0; i < n; ++i) words[i] = std::bit_cast<u32>((f32)values[i]);
    set_uniform(p, position, {words.data(), n}, true);
}
void set_mat4(qri::Program* p, usize position, const Mat4& m) { set_floats(p, position, m.data(), 16); }
void set_vec3(qri::Program* p, usize position, const Vec3& v) { set_floats(p, position, v.data(), 3); }
void set_vec2(qri::Program* p, usize position, const std::array<f64, 2>& v) { set_floats(p, position, v.data(), 2); }
void set_int(qri::Program* p, usize position, i32 v) {
    const u32 word = std::bit_cast<u32>(v);
    set_uniform(p, position, {&word, 1}, false);
}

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

enum class Path { Move, Rotate, Scale, Skip };

Path path_of(const Manip& item) {
    switch (manip_mode) {
    case Manip_Mode::Move: return Path::Move;
    case Manip_Mode::Rotate: return item.kind == Manip_Kind::Move_2D ? Path::Move : Path::Rotate;
    case Manip_Mode::Scale: return Path::Scale;
    default: return Path::Skip;
    }
}

}  // namespace

Mat4 jittered_view_projection(i64 sample, f64 width, f64 height) {
    const std::array<f64, 2>& j = sample_jitter[(usize)(sample & 3)];
    return mat_mul(translation({j[0] / width, j[1] / height, 0}), view_projection);
}

std::array<Vec3, 4> frustum_side_normals(f64 width, f64 height) {
    if (gizmo_camera.orthographic) return {};
    const Gizmo_Camera& c = gizmo_camera;
    const Vec3 r00 = get_ray_direction(-1, -1, width, height, c), r10 = get_ray_direction(1, -1, width, height, c),
               r01 = get_ray_direction(-1, 1, width, height, c), r11 = get_ray_direction(1, 1, width, height, c);
    std::array<Vec3, 4> n = {unit(cross(r00, r10)), unit(cross(r10, r11)), unit(cross(r11, r01)), unit(cross(r01, r00))};
    for (Vec3& v : n)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) v = {};
    return n;
}

Mat4 item_model_matrix(const Manip& item) {
    return mat_mul(translation(item.position), scaling(item.scale));
}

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

i32 move_hover_mask(const Manip& item) {
    const bool hx = item.hover_x, hy = item.hover_y, hz = item.hover_z, hc = item.center_hovered;
    const int n = (int)hx + (int)hy + (int)hz;
    u32 mask = 0;
    if (n == 0) {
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

void set_uniform(qri::Program* program, usize position, std::span<const u32> words, bool floats) {
    if (!program || position >= program->uniforms.size()) return;
    const qri::Uniform& u = program->uniforms[position];
    if (u.register_ < 0 || u.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)u.register_].data;
    const usize first = detail::uniform_fills_register(u.properties.kind) ? 0 : (usize)(u.offset / 32);
    bool changed = false;
    for (usize k = 0; k < words.size() && first + k < 16; ++k) {
        u32 old;
        std::memcpy(&old, data + 4 * (first + k), 4);
        const bool differs = floats ? !(std::bit_cast<f32>(old) == std::bit_cast<f32>(words[k])) : old != words[k];
        if (!differs) continue;
        std::memcpy(data + 4 * (first + k), &words[k], 4);
        changed = true;
    }
    if (!changed || u.register_ >= qri::MAX_REGISTERS) return;
    const u64 r = (u64)u.register_;
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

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
            item.scale = std::isfinite(scale) ? scale : 0.0;
        }
    }
}

void render_manip(Viewport_Rect viewport, i64 sample) {
    Gizmo_Render_State& s = gizmo_render_state();
    if (!s.gizmo_context || !s.gizmo_target || manip_items.empty()) return;
    const f64 width = viewport[2], height = viewport[3];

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
        if (!technique) return;
        const qri::Program_Evaluation e = qri::technique_program_evaluate(s.gizmo_context, *technique);
        if (!e.ready || !e.program) return;

        state.depth.test = state.depth.write = path == Path::Move;
        Gizmo_Mesh mesh = Gizmo_Mesh::MOVE_MANIP;
        switch (path) {
        case Path::Move:
            write_move_uniforms(e.program, item, c);
            mesh = item.kind == Manip_Kind::Move_2D ? Gizmo_Mesh::MOVE_2D_MANIP : Gizmo_Mesh::MOVE_MANIP;
            break;
        case Path::Rotate:
            mesh = item.kind == Manip_Kind::Rotate_2D ? Gizmo_Mesh::ROTATE_2D_MANIP : Gizmo_Mesh::ROTATE_MANIP;
            break;
        case Path::Scale: mesh = Gizmo_Mesh::SCALE_MANIP; break;
        case Path::Skip: break;
        }

        const Mesh_Range range = s.mesh_ranges[(usize)mesh];
        const bool begun = qri::debug_begin(s.gizmo_context, DEBUG_GROUP_BEGIN, "MANIPULATOR");
        qri::draw(s.gizmo_target, e.program, DRAW_BUFFER_0, (u32)range.count, (u32)range.first, state,
                  qri::Vertex_Input{}, buffers, {});
        qri::debug_end(s.gizmo_context, begun);
    }
}

}  // namespace qrf::gizmos
