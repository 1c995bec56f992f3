// Frame steps 11 to 13: the gizmo camera, the manipulator items of the selected node with their
// write-back, and the gizmo sample pass.
#include "relvyn/app/gizmos.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "graph/graph.h"
#include "qri/promise.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qrf/gizmos/meshes.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "qui/context.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/node_warp_shape.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

namespace g = qrf::gizmos;
using g::Manip;
using g::Manip_Kind;
using g::Manip_Mode;

namespace {

constexpr f64 DEG_TO_RAD = 0.017453292519943295;
constexpr f64 RAD_TO_DEG = 57.29577951308232;
// Largest change of a pattern's position that the move write-back takes for no change.
constexpr f64 MOVE_TOLERANCE = 0.0001;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
f64 dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool finite(f64 v) { return std::isfinite(v); }
bool finite(const Vec3& v) { return finite(v[0]) && finite(v[1]) && finite(v[2]); }
// A value as it is written into a node's parameter: a zero keeps no sign, so the panel never shows "-0".
f64 unsigned_zero(f64 v) { return v + 0.0; }

void set(Mat4& m, int row, int column, f64 v) { m[(usize)(column * 4 + row)] = v; }
f64 at(const Mat4& m, int row, int column) { return m[(usize)(column * 4 + row)]; }

Mat4 mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            f64 s = 0;
            for (int k = 0; k < 4; ++k) s += at(a, i, k) * at(b, k, j);
            set(r, i, j, s);
        }
    return r;
}

// The serial of the node record the manipulator items were made for (0: none). A drag belongs to that
// record: when the selected node is another record (another node, or the one an undo or a load put in the
// node's place, with its id and maybe its address), the items start afresh, and no drag of the old
// record is written into the new one.
u64 manip_items_node = 0;

// Sets the length of an item list; false (the list unchanged) when it cannot grow.
bool set_length(std::vector<Manip>& items, usize n) {
    try {
        items.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The placement fields every 2D-pattern node type begins with, and the sign its pivot is mapped with.
struct Pattern {
    f64* position = nullptr;  // [2]
    f64* rotation = nullptr;  // degrees
    f64* pivot = nullptr;     // [2]
    f64 sigma = 0;
};

template <class T>
bool pattern_as(graph::Node* node, f64 sigma, std::optional<Pattern>& out) {
    T* t = graph::node_as<T>(node);
    if (!t) return false;
    out = Pattern{&t->position[0], &t->rotation, &t->rotation_pivot[0], sigma};
    return true;
}

std::optional<Pattern> pattern_of(graph::Node* node) {
    using namespace nodes;
    std::optional<Pattern> p;
    pattern_as<Node_Heightmap_Base>(node, -1, p) || pattern_as<Node_Heightmap_Noise>(node, -1, p) ||
        pattern_as<Node_Import_Height_Texture>(node, -1, p) || pattern_as<Node_Mask_Transform>(node, -1, p) ||
        pattern_as<Node_Heightmap_Transform>(node, -1, p) || pattern_as<Node_Warp_Noise>(node, -1, p) ||
        pattern_as<Node_Warp_Shape>(node, -1, p) || pattern_as<Node_Mask_Noise>(node, -1, p) ||
        pattern_as<Node_Mask_Shape>(node, 1, p) || pattern_as<Node_Heightmap_Shape>(node, 1, p);
    return p;
}

// Node plane coordinates (x, y) divided component-wise by the terrain offset, as a world point.
Vec3 plane_to_world(const f64* xy) {
    const Vec3& o = g::terrain_offset;
    return {xy[0] / o[0], xy[1] / o[1], 0.0 / o[2]};
}

// A terrain offset the node-to-world mapping can divide by.
bool offset_usable() {
    for (f64 c : g::terrain_offset)
        if (!finite(c) || c == 0) return false;
    return true;
}

void reset_drag_fields(Manip& m) {
    m.drag_start_position = m.position;
    m.move_offset = {0, 0, 0};
}

void update_node(graph::Node* node) {
    if (node && node->vtable && node->vtable->update) node->vtable->update(node);
}

}  // namespace

// ---- Rotations -----------------------------------------------------------------------------------------

Quaternion quat_x(f64 a) { return {std::sin(a * 0.5), 0, 0, std::cos(a * 0.5)}; }
Quaternion quat_y(f64 a) { return {0, std::sin(a * 0.5), 0, std::cos(a * 0.5)}; }
Quaternion quat_z(f64 a) { return {0, 0, std::sin(a * 0.5), std::cos(a * 0.5)}; }

Quaternion quat_mul(const Quaternion& a, const Quaternion& b) {
    return {
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

Vec3 quat_rotate(const Quaternion& q, const Vec3& v) {
    const Vec3 u{q.x, q.y, q.z};
    const Vec3 c = cross(u, v);
    const Vec3 t{2 * c[0], 2 * c[1], 2 * c[2]};
    const Vec3 ut = cross(u, t);
    return {v[0] + q.w * t[0] + ut[0], v[1] + q.w * t[1] + ut[1], v[2] + q.w * t[2] + ut[2]};
}

Quaternion euler(f64 t1, f64 t2, f64 t3) { return quat_mul(quat_mul(quat_z(t1), quat_y(t2)), quat_x(t3)); }

Vec3 angles(const Quaternion& q) {
    const f64 x = q.x, y = q.y, z = q.z, w = q.w;
    const f64 m00 = 1 - 2 * (y * y + z * z), m01 = 2 * (x * y - w * z), m02 = 2 * (x * z + w * y);
    const f64 m10 = 2 * (x * y + w * z), m11 = 1 - 2 * (x * x + z * z), m12 = 2 * (y * z - w * x);
    const f64 m20 = 2 * (x * z - w * y), m21 = 2 * (y * z + w * x), m22 = 1 - 2 * (x * x + y * y);
    const f64 az = std::atan2(m10, m00);
    const f64 ay = std::atan2(-m20, std::sqrt(m21 * m21 + m22 * m22));
    const f64 s = std::sin(az), c = std::cos(az);
    const f64 ax = std::atan2(m02 * s - m12 * c, m11 * c - m01 * s);
    return {ax, ay, az};
}

// ---- The gizmo camera ------------------------------------------------------------------------------------

nodes::Node_Camera* gizmo_current_camera(const Project* project) {
    if (!project) return nullptr;
    if (project->graph) {
        for (graph::Node* n : project->graph->nodes) {
            if (n->id != (u64)project->current_camera) continue;
            if (auto* camera = graph::node_as<nodes::Node_Camera>(n)) return camera;
            break;
        }
    }
    return project->default_camera;
}

Gizmo_View gizmo_view(const nodes::Node_Camera& camera, bool is_default, std::array<i32, 2> viewport_size) {
    Gizmo_View out;
    const Vec3 &e = camera.position, &f = camera.forward, &r = camera.right, &u = camera.up;
    Mat4& v = out.view;
    for (int k = 0; k < 3; ++k) {
        set(v, 0, k, r[(usize)k]);
        set(v, 1, k, u[(usize)k]);
        set(v, 2, k, -f[(usize)k]);
    }
    set(v, 0, 3, -dot(r, e));
    set(v, 1, 3, -dot(u, e));
    set(v, 2, 3, dot(f, e));
    set(v, 3, 3, 1);

    // Each side counts as at least one pixel: before the viewport panel has drawn its size is 0 x 0.
    const f64 w = std::max(viewport_size[0], 1), h = std::max(viewport_size[1], 1);
    const f64 a = w / h;
    f64 s = 1;
    if (!is_default) {
        const f64 display_width = std::trunc(camera.display_resolution.v[0].value);
        if (display_width >= 1) s = w / display_width;
    }
    const f64 t = std::tan(camera.field_of_view * DEG_TO_RAD * 0.5) * s;
    const f64 phi = 2 * std::atan2(t * a, 1);
    const bool orthographic = camera.projection == nodes::Camera_Projection::Orthographic;

    Mat4& p = out.projection;
    if (orthographic) {
        const f64 hw = camera.orthographic_width * 0.01 * s;
        set(p, 0, 0, 1 / hw);
        set(p, 1, 1, a / hw);
        set(p, 2, 2, -0.001);
        set(p, 3, 3, 1);
    } else {
        set(p, 0, 0, 1 / (a * t));
        set(p, 1, 1, 1 / t);
        set(p, 2, 2, -1.0000200002000021);
        set(p, 2, 3, -0.2000020000200002);
        set(p, 3, 2, -1);
    }
    out.view_projection = mul(p, v);

    g::Gizmo_Camera& c = out.camera;
    c.position = e;
    c.forward = f;
    c.right = r;
    c.up = u;
    c.fov = phi * RAD_TO_DEG;
    c.moved_by_input = camera.moved_by_input;
    c.orthographic = orthographic;
    c.orthographic_width = camera.orthographic_width;
    c.aspect = a;
    c.screen_scale = orthographic ? g::Vec2{0.01 * s, 0.01 * s / a} : g::Vec2{1, 1};
    c.viewport_width = (f64)viewport_size[0];
    return out;
}

nodes::Node_Camera* gizmo_camera_setup(Project* project, std::array<i32, 2> viewport_size, f64 manip_scale,
                                       std::array<u32, 3> terrain_size_in_meters) {
    nodes::Node_Camera* camera = gizmo_current_camera(project);
    if (!camera) return nullptr;
    update_node(&camera->node.node);
    // A selected camera's derived fields must be current before its manipulator is built.
    graph::Node* selected = manip_selected_node(project->graph);
    if (graph::node_as<nodes::Node_Camera>(selected)) update_node(selected);

    const Gizmo_View view = gizmo_view(*camera, camera == project->default_camera, viewport_size);
    g::view_projection = view.view_projection;
    g::gizmo_camera = view.camera;
    g::gizmo_size = manip_scale * 0.01 * 0.8;
    for (usize i = 0; i < 3; ++i) g::terrain_offset[i] = -(f64)terrain_size_in_meters[i] / 50 / 2;
    return camera;
}

// ---- Manipulator items -------------------------------------------------------------------------------------

graph::Node* manip_selected_node(graph::Graph_Context* graph) {
    if (!graph) return nullptr;
    for (graph::Node* n : graph->nodes)
        if (n->id == graph->active_node_id) return n;
    return nullptr;
}

void generate_manip(graph::Graph_Context* graph, u64 current_camera_id) {
    std::vector<Manip>& items = g::manip_items;
    graph::Node* node = manip_selected_node(graph);
    const u64 record = node ? node->serial.value : 0;
    if (record != manip_items_node) {
        items.clear();
        manip_items_node = record;
    }
    auto* camera = graph::node_as<nodes::Node_Camera>(node);
    const std::optional<Pattern> pattern = pattern_of(node);
    const Manip_Mode mode = g::manip_mode;
    if ((!camera && !pattern) || (mode != Manip_Mode::Move && mode != Manip_Mode::Rotate)) {
        items.clear();
        return;
    }

    if (camera) {
        // The camera the viewport looks through is not manipulated.
        if (node->id == current_camera_id) {
            items.clear();
            return;
        }
        if (!set_length(items, 1)) return;
        Manip& m = items[0];
        // While the X ring is dragged the drag owns the yaw it turns the ring about.
        if (!(m.dragging && m.hover_x)) m.yaw = camera->yaw * DEG_TO_RAD;
        if (m.dragging) return;
        const nodes::Camera_Exposed& x = camera->exposed;
        m.position = x.position;
        reset_drag_fields(m);
        m.orientation = m.dragged_orientation = euler(x.yaw * DEG_TO_RAD, x.pitch * DEG_TO_RAD, x.roll * DEG_TO_RAD);
        m.kind = Manip_Kind::Camera;
        m.scale_ratio = {1, 1, 1};
        return;
    }

    // Without a terrain size the plane coordinates have no world position.
    if (!offset_usable()) {
        items.clear();
        return;
    }
    const f64 theta = *pattern->rotation * DEG_TO_RAD;
    const Quaternion q = quat_z(-theta);
    if (mode == Manip_Mode::Move) {
        if (!set_length(items, 1)) return;
        Manip& m = items[0];
        if (m.dragging) return;
        m.position = quat_rotate(q, plane_to_world(pattern->position));
        m.orientation = m.dragged_orientation = q;
        m.kind = Manip_Kind::Move_2D;
        m.scale_ratio = {1, 1, 1};
        reset_drag_fields(m);
        return;
    }
    if (!set_length(items, 2)) return;
    const Vec3 on_pivot = plane_to_world(pattern->pivot);
    for (usize i : {usize{1}, usize{0}}) {
        Manip& m = items[i];
        if (m.dragging) continue;
        m.position = {pattern->sigma * on_pivot[0], pattern->sigma * on_pivot[1], pattern->sigma * on_pivot[2]};
        m.orientation = m.dragged_orientation = q;
        m.kind = i == 1 ? Manip_Kind::Move_2D : Manip_Kind::Rotate_2D;
        m.scale_ratio = {1, 1, 1};
        reset_drag_fields(m);
    }
}

void generate_manip_specific(graph::Graph_Context* graph) {
    auto* camera = graph::node_as<nodes::Node_Camera>(manip_selected_node(graph));
    if (!camera) {
        g::scene_items.clear();
        return;
    }
    if (!set_length(g::scene_items, 1)) return;
    Manip& m = g::scene_items[0];
    m.kind = Manip_Kind::Camera;
    m.scale_ratio = {1, 1, 1};
    m.position = camera->position;
    for (usize k = 0; k < 3; ++k) m.focus_point[k] = m.position[k] + camera->forward[k] * camera->distance;
    m.focus_point_start = m.focus_point;
    m.rotate_angle = camera->field_of_view * DEG_TO_RAD;
    m.orientation = quat_mul(quat_z(camera->yaw * DEG_TO_RAD), quat_x(camera->pitch * DEG_TO_RAD));
}

void apply_manip(graph::Graph_Context* graph) {
    std::vector<Manip>& items = g::manip_items;
    graph::Node* node = manip_selected_node(graph);
    if (!node) {
        items.clear();
        return;
    }
    if (items.empty()) return;
    const Manip_Mode mode = g::manip_mode;
    const Vec3& o = g::terrain_offset;

    if (auto* camera = graph::node_as<nodes::Node_Camera>(node)) {
        if (mode == Manip_Mode::Move) {
            if (finite(items[0].position)) camera->exposed.position = items[0].position;
        } else if (mode == Manip_Mode::Rotate) {
            const Vec3 a = angles(items[0].dragged_orientation);
            if (finite(a)) {
                camera->exposed.pitch = a[1] * RAD_TO_DEG;
                camera->exposed.roll = a[0] * RAD_TO_DEG;
                camera->exposed.yaw = a[2] * RAD_TO_DEG;
            }
        }
        return;
    }

    const std::optional<Pattern> pattern = pattern_of(node);
    if (!pattern) return;
    f64* position = pattern->position;
    const f64 sigma = pattern->sigma;
    if (mode == Manip_Mode::Move) {
        const Vec3 v = quat_rotate(quat_z(*pattern->rotation * DEG_TO_RAD), items[0].position);
        const f64 x = v[0] * o[0], y = v[1] * o[1];
        if (!finite(x) || !finite(y)) return;
        // Only the coordinates the drag moved are written: one along X leaves Y as stored, instead of
        // the value its round trip through the world gives (a 0 there comes back as -0).
        if (std::abs(x - position[0]) > MOVE_TOLERANCE) position[0] = unsigned_zero(x);
        if (std::abs(y - position[1]) > MOVE_TOLERANCE) position[1] = unsigned_zero(y);
    } else if (mode == Manip_Mode::Rotate && items.size() >= 2) {
        const Quaternion q0 = quat_z(*pattern->rotation * DEG_TO_RAD);
        const Vec3 p_old{pattern->pivot[0], pattern->pivot[1], 0};
        const Vec3 p_new{sigma * (items[1].position[0] * o[0]), sigma * (items[1].position[1] * o[1]), 0};
        if (finite(p_new)) {
            pattern->pivot[0] = unsigned_zero(p_new[0]);
            pattern->pivot[1] = unsigned_zero(p_new[1]);
        }
        const f64 rotation = -angles(items[0].dragged_orientation)[2] * RAD_TO_DEG;
        if (finite(rotation)) *pattern->rotation = unsigned_zero(rotation);
        if (finite(p_new)) {
            // The pattern stays in place while its pivot moves.
            const Vec3 a = quat_rotate(q0, {-p_new[0], -p_new[1], 0});
            const Vec3 b = quat_rotate(q0, {-p_old[0], -p_old[1], 0});
            const f64 dx = (a[0] + p_new[0]) - (b[0] + p_old[0]);
            const f64 dy = (a[1] + p_new[1]) - (b[1] + p_old[1]);
            const f64 x = position[0] + sigma * dx, y = position[1] + sigma * dy;
            if (finite(x) && finite(y)) {
                position[0] = unsigned_zero(x);
                position[1] = unsigned_zero(y);
            }
        }
    }
}

g::Pointer_Input gizmo_pointer_input(const qui::Context& ui) {
    const qui::Io& io = ui.io;
    g::Pointer_Input in;
    in.mouse_pos = {(f64)io.mouse_pos[0], (f64)io.mouse_pos[1]};
    in.mouse_delta = {(f64)io.mouse_delta[0], (f64)io.mouse_delta[1]};
    const auto bits = [](qui::Mouse_Buttons b) {
        return (b.has(qui::Mouse_Button::Left) ? g::MOUSE_LEFT : 0u) | (b.has(qui::Mouse_Button::Right) ? g::MOUSE_RIGHT : 0u) |
               (b.has(qui::Mouse_Button::Middle) ? g::MOUSE_MIDDLE : 0u);
    };
    in.mouse_down = bits(io.mouse_down);
    in.mouse_pressed = bits(io.mouse_pressed);
    in.shift_alone = io.modifiers == qui::Modifier_Set{qui::Modifier_Key::Shift};
    in.hover_id = ui.hover_id;
    in.active_id = ui.active_id;
    in.ui_scale = ui.style.scale;
    return in;
}

Manip_Pointer frame_manip_pointer(const qui::Context& ui) {
    const std::array<i32, 4> r = gizmo_view_rect();
    return Manip_Pointer{application().viewport_widget_id, {r[0], r[1]}, {r[2], r[3]}, gizmo_pointer_input(ui)};
}

void update_manipulators(graph::Graph_Context* graph, u64 current_camera_id, const Manip_Pointer* pointer) {
    generate_manip(graph, current_camera_id);
    generate_manip_specific(graph);
    if (pointer) g::get_manip_hoverinfo(pointer->view_id, pointer->view_position, pointer->view_size, pointer->input);
    apply_manip(graph);
    if (!manip_selected_node(graph)) g::scene_items.clear();
}

// ---- The render pass -----------------------------------------------------------------------------------------

namespace {

// Everything the four samples read: the view, the scale, the mode, the camera and its matrix, the items,
// and the accumulation as the last complete pass left it (its object and write serial).
struct Gizmo_Pass_Inputs {
    std::array<i32, 2> viewport_size{};
    f64 ui_scale = 0;
    g::Manip_Mode mode{};
    g::Mat4 view_projection{};
    g::Gizmo_Camera camera;
    f64 gizmo_size = 0;
    std::vector<g::Manip> manip_items;
    std::vector<g::Manip> scene_items;
    const qri::Texture* accumulation = nullptr;
    u64 accumulation_serial = 0;
    // The four techniques' programs (move, rotate, scale, accumulation) and the GPU program each has now.
    std::array<const qri::Technique_Program*, 4> techniques{};
    std::array<const qri::Program*, 4> programs{};
    friend bool operator==(const Gizmo_Pass_Inputs&, const Gizmo_Pass_Inputs&) = default;
};

Gizmo_Pass_Inputs gizmo_pass_inputs(std::array<i32, 2> viewport_size, f64 ui_scale) {
    const g::Gizmo_Render_State& s = g::gizmo_render_state();
    const qri::Texture* accumulation = s.accum_texture;
    Gizmo_Pass_Inputs in{viewport_size, ui_scale, g::manip_mode, g::view_projection, g::gizmo_camera, g::gizmo_size,
                         g::manip_items, g::scene_items, accumulation,
                         accumulation ? qri::texture_write_serial(accumulation) : 0};
    in.techniques = {s.gizmo_move, s.gizmo_rotate, s.gizmo_scale, s.gizmo_accum};
    for (usize i = 0; i < in.techniques.size(); ++i)
        in.programs[i] = in.techniques[i] ? in.techniques[i]->current_program : nullptr;
    return in;
}

// The inputs of the last pass that accumulated all four samples with every program it needed.
std::optional<Gizmo_Pass_Inputs>& last_complete_gizmo_pass() {
    static std::optional<Gizmo_Pass_Inputs> last;
    return last;
}

}  // namespace

i64 render_gizmo_samples(std::array<i32, 2> viewport_size, f64 ui_scale) {
    g::gizmos_resize(viewport_size);
    std::optional<Gizmo_Pass_Inputs>& last = last_complete_gizmo_pass();
    // Meshes still uploading: the accumulation keeps what the last complete pass left.
    if (!qri::promise_group_all_ready(&g::gizmo_render_state().upload_promises)) {
        last.reset();
        return 0;
    }
    // Nothing the samples read changed since the last complete pass: the accumulation holds their picture.
    if (last && *last == gizmo_pass_inputs(viewport_size, ui_scale)) return 4;
    last.reset();
    const std::array<i32, 4> viewport{0, 0, viewport_size[0], viewport_size[1]};
    i64 accumulated = 0;
    for (i64 i = 0; i < 4; ++i) {
        if (!g::render_sample(i, viewport, ui_scale) || !g::render_accum(i)) break;
        ++accumulated;
    }
    if (accumulated == 4 && !g::gizmo_render_state().programs_pending) last = gizmo_pass_inputs(viewport_size, ui_scale);
    return accumulated;
}

namespace {

void gizmo_camera_step(qui::sdl::Platform*) {
    App& app = application();
    const terrain::Terrain_Context* terrain = terrain::terrain_ctx;
    const std::array<u32, 3> size = terrain ? terrain->terrain_size_in_meters : std::array<u32, 3>{};
    gizmo_camera_setup(current_project(), app.viewport_size, app.settings.manip_scale, size);
}

void manipulators_step(qui::sdl::Platform*) {
    Project* project = current_project();
    const nodes::Node_Camera* camera = gizmo_current_camera(project);
    const qui::Context* ui = shell_ui();
    // The view's widget and rectangle are those the viewport panel left in the previous frame's UI, as are
    // the hovered and active widgets.
    std::optional<Manip_Pointer> pointer;
    if (ui) pointer = frame_manip_pointer(*ui);
    update_manipulators(project ? project->graph : nullptr, camera ? camera->node.node.id : 0,
                        pointer ? &*pointer : nullptr);
}

void gizmo_render_step(qui::sdl::Platform*) {
    const qui::Context* ui = shell_ui();
    render_gizmo_samples(application().viewport_size, ui ? ui->style.scale : 1.0);
}

}  // namespace

void install_gizmo_hooks(App_Hooks& hooks) {
    hooks.gizmo_camera = gizmo_camera_step;
    hooks.manipulators = manipulators_step;
    hooks.gizmo_render = gizmo_render_step;
    // Start-up hands the size as it stands; a failed start leaves the module stopped and the program runs on.
    hooks.gizmo_init = [](std::array<i32, 2> size) {
        g::init(application().qri_ctx, {(u32)size[0], (u32)size[1]});
    };
    hooks.gizmo_fini = g::fini;
}

}  // namespace relvyn
