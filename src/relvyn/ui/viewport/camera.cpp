// The 3D view's camera controller (gestures, fly mode, sun drag, pointer warp) and the projection of
// world points through a camera for the view's overlays.
#include "relvyn/ui/viewport/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/io.h"
#include "qui/motion.h"
#include "qui/shortcuts.h"
#include "qui/status_bar/status_bar.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

Camera_Controls camera_controls;

void update_camera_node(nodes::Node_Camera* camera) {
    graph::Node* n = &camera->node.node;
    if (n->vtable && n->vtable->update) n->vtable->update(n);
}

namespace {

using nodes::Camera_Vector;
using nodes::Node_Camera;
using qui::Modifier_Key;
using qui::Mouse_Button;

constexpr f64 MIN_DISTANCE = 0.001;
constexpr f64 MAX_DISTANCE = 10000;
constexpr f64 MIN_ORTHOGRAPHIC_WIDTH = 0.001;
constexpr f64 PRECISION_SPEED = 0.02;
constexpr f64 NORMAL_SPEED = 0.1;

using nodes::camera_vector::add;
using nodes::camera_vector::dot;
using nodes::camera_vector::normalise;

const Application_Settings& settings() { return application().settings; }

// The pivot the orbit and the zoom turn around, with the distance made usable first.
Camera_Vector pivot_of(Node_Camera* camera) {
    camera->distance = sanitize_camera_distance(camera->distance);
    return add(camera->position, camera->forward, camera->distance);
}

bool control_linked(const Node_Camera* camera) {
    for (const graph::Input_Pin* pin : camera->node.node.inputs)
        if (pin && pin->info && pin->info->label == "Control" && !pin->links.empty()) return true;
    return false;
}

// The graph the terrain engine runs, which is the project's.
graph::Graph_Context* engine_graph(Project* project) {
    if (terrain::terrain_ctx && terrain::terrain_ctx->graph_ctx) return terrain::terrain_ctx->graph_ctx;
    return project ? project->graph : nullptr;
}

// Step 1: the sun of the single Renderer node that is on and not disabled follows a plain right drag; its
// angles are kept in range only when there is exactly one such node.
void sun_drag(const qui::Io& io, Project* project) {
    graph::Graph_Context* graph = engine_graph(project);
    if (!graph) return;
    nodes::Node_Renderer* renderer = nullptr;
    int count = 0;
    for (graph::Node* n : graph->nodes) {
        auto* r = graph::node_as<nodes::Node_Renderer>(n);
        if (!r || n->disabled || !n->on) continue;
        renderer = r;
        ++count;
    }
    if (count != 1) return;
    const bool modifier = io.modifiers.has(Modifier_Key::Ctrl) || io.modifiers.has(Modifier_Key::Shift) ||
                          io.modifiers.has(Modifier_Key::Alt);
    if (!modifier && (io.mouse_down.has(Mouse_Button::Right) || io.mouse_pressed.has(Mouse_Button::Right))) {
        renderer->azimuth += (f64)io.mouse_delta[0];
        renderer->elevation -= (f64)io.mouse_delta[1];
    }
    renderer->azimuth = std::clamp(renderer->azimuth, -360.0, 360.0);
    renderer->elevation = std::clamp(renderer->elevation, -89.0, 89.0);
}

// Step 7: fly mode. The left button turns the camera in place and lets the six move commands act; the
// keys W, A, S, D move in the camera's plane, Q and E along the world's Z axis.
bool fly(qui::Context& ctx, Node_Camera* camera, f64 dx, f64 dy) {
    const qui::Io& io = ctx.io;
    const Application_Settings& s = settings();
    const f64 speed = camera_controls.camera_speed;
    bool moved = false;
    if (io.mouse_down.has(Mouse_Button::Left)) {
        const f64 look_dy = s.orbit_invert_y ? -dy : dy;
        camera->exposed.pitch -= look_dy * s.orbit_sensitivity_degrees;
        camera->exposed.yaw -= dx * s.orbit_sensitivity_degrees;
        update_camera_node(camera);
        auto performed = [&](std::string_view command) { return qui::was_command_performed(ctx, command) ? 1.0 : 0.0; };
        const f64 f = performed("camera_move_forward"), l = performed("camera_move_left"),
                  b = performed("camera_move_backward"), r = performed("camera_move_right"),
                  dn = performed("camera_move_down"), up = performed("camera_move_up");
        Camera_Vector& p = camera->exposed.position;
        p = add(p, camera->forward, (f - b) * speed);
        p = add(p, camera->right, (r - l) * speed);
        p = add(p, camera->up, (up - dn) * speed);
        moved = true;
    }
    auto held = [&](qui::Key k) { return io.key_down.has(k) ? 1.0 : 0.0; };
    const Camera_Vector keys{held(qui::Key::D) - held(qui::Key::A), held(qui::Key::W) - held(qui::Key::S),
                             held(qui::Key::E) - held(qui::Key::Q)};
    if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) {
        const Camera_Vector n = normalise(keys);
        // A step per frame at 60 frames a second; as far in the time that passed on any other frame.
        const f64 k = 0.1 * speed * s.pan_sensitivity * qui::frames_at_60(ctx.frame_seconds);
        Camera_Vector& p = camera->exposed.position;
        p = add(p, camera->right, n[0] * k);
        p = add(p, camera->forward, n[1] * k);
        p[2] += n[2] * k;
        moved = true;
    }
    return moved;
}

enum class Gesture { None, Orbit, Pan, Zoom_Drag };

// Step 8's table: the gesture the held buttons and modifiers ask for under the mapping.
Gesture mouse_gesture(const qui::Io& io, Camera_Control_Kind kind, bool dragging) {
    qui::Mouse_Buttons down = io.mouse_down;
    const bool ctrl = io.modifiers.has(Modifier_Key::Ctrl), shift = io.modifiers.has(Modifier_Key::Shift),
               alt = io.modifiers.has(Modifier_Key::Alt);
    const auto unless_dragging = [&](Gesture g) { return dragging ? Gesture::None : g; };
    switch (kind) {
    case Camera_Control_Kind::Default: {
        const bool left = down.has(Mouse_Button::Left), middle = down.has(Mouse_Button::Middle);
        if (left && ctrl) return Gesture::Zoom_Drag;
        if (left) return unless_dragging(Gesture::Orbit);
        if (middle) return unless_dragging(Gesture::Pan);
        return Gesture::None;
    }
    case Camera_Control_Kind::Blender: {
        if (!down.has(Mouse_Button::Middle) || alt) return Gesture::None;
        if (ctrl) return Gesture::Zoom_Drag;
        if (shift) return unless_dragging(Gesture::Pan);
        return unless_dragging(Gesture::Orbit);
    }
    case Camera_Control_Kind::Industry_Compatible: {
        if (!alt) return Gesture::None;
        // A middle button emulated from Alt + left is the left button here.
        if (io.active_alt_press && down.has(Mouse_Button::Middle)) {
            down.remove(Mouse_Button::Middle);
            down.add(Mouse_Button::Left);
        }
        const bool left = down.has(Mouse_Button::Left), middle = down.has(Mouse_Button::Middle),
                   right = down.has(Mouse_Button::Right);
        if (left) return unless_dragging(Gesture::Orbit);
        if (middle) return unless_dragging(Gesture::Pan);
        if (right) return unless_dragging(Gesture::Zoom_Drag);
        return Gesture::None;
    }
    }
    return Gesture::None;
}

}  // namespace

f64 sanitize_camera_distance(f64 distance) {
    if (std::isnan(distance)) return MIN_DISTANCE;
    return std::clamp(distance, MIN_DISTANCE, MAX_DISTANCE);
}

bool camera_pan(Node_Camera* camera, f64 dx, f64 dy) {
    if (!camera || camera->locked) return false;
    Camera_Vector& p = camera->exposed.position;
    const f64 speed = camera_controls.camera_speed;
    p = add(p, camera->right, -dx * speed);
    p = add(p, camera->up, dy * speed);
    return true;
}

bool camera_orbit(Node_Camera* camera, f64 dx, f64 dy) {
    if (!camera || camera->locked) return false;
    const Application_Settings& s = settings();
    const Camera_Vector pivot = pivot_of(camera);
    if (s.orbit_invert_y) dy = -dy;
    camera->exposed.pitch -= dy * s.orbit_sensitivity_degrees;
    camera->exposed.yaw -= dx * s.orbit_sensitivity_degrees;
    update_camera_node(camera);
    camera->exposed.position = add(pivot, camera->forward, -camera->distance);
    return true;
}

bool camera_zoom(Node_Camera* camera, f64 steps) {
    if (!camera || camera->locked || steps == 0 || std::isnan(steps)) return false;
    const Camera_Vector pivot = pivot_of(camera);
    if (camera->projection == nodes::Camera_Projection::Orthographic) {
        // The width divides the orthographic projection: it stays finite and positive.
        const f64 old = camera->exposed.orthographic_width;
        f64 width = old - 3 * steps;
        if (!std::isfinite(width)) width = std::isfinite(old) ? old : MIN_ORTHOGRAPHIC_WIDTH;
        camera->exposed.orthographic_width = std::max(width, MIN_ORTHOGRAPHIC_WIDTH);
        return true;
    }
    camera->distance = std::clamp(camera->distance * std::pow(0.95, steps), MIN_DISTANCE, MAX_DISTANCE);
    camera->exposed.position = add(pivot, camera->forward, -camera->distance);
    return true;
}

void update_camera_controls(qui::Context& ctx, Project* project, u64 view_id) {
    qui::Io& io = ctx.io;
    const Application_Settings& s = settings();

    // 1. The sun.
    sun_drag(io, project);

    // 2, 3. The camera, unless it is locked or driven through its "Control" input.
    Node_Camera* camera = gizmo_current_camera(project);
    if (!camera || camera->locked) return;
    if (control_linked(camera)) {
        qui::status_bar::add_item(&application().status_items, CAMERA_CONTROL_OVERRIDDEN, "");
        return;
    }

    // 4. Speed and precision mode (Default mapping only).
    camera_controls.camera_speed = NORMAL_SPEED;
    nodes::wrap_camera_angles(camera);
    const bool shift = io.modifiers.has(Modifier_Key::Shift);
    if (s.control_kind == Camera_Control_Kind::Default && (camera_controls.fly_mode ? !shift : shift))
        camera_controls.camera_speed = PRECISION_SPEED;

    // 5. Mouse motion and wheel.
    f64 dx = (f64)io.mouse_delta[0], dy = (f64)io.mouse_delta[1];
    if (s.zoom_invert_direction_mouse) {
        dx = -dx;
        dy = -dy;
    }
    f64 wx = (f64)io.scroll_delta[0] * 0.05, wy = (f64)io.scroll_delta[1] * 0.05;
    if (s.zoom_invert_direction_wheel) {
        wx = -wx;
        wy = -wy;
    }
    f64 steps = shift ? wx : wy;

    // 6 to 8. Fly mode or the mouse mapping.
    bool moved = false;
    if (camera_controls.fly_mode) {
        moved = fly(ctx, camera, dx, dy);
    } else {
        switch (mouse_gesture(io, s.control_kind, qrf::gizmos::manip_has_mouse)) {
        case Gesture::Orbit: moved = camera_orbit(camera, dx, dy); break;
        case Gesture::Pan: moved = camera_pan(camera, dx, dy); break;
        case Gesture::Zoom_Drag:
            // While the wheel turns only the wheel zooms.
            if (steps == 0) {
                steps = s.zoom_axis == Camera_Zoom_Axis::Horizontal ? dx / 20 : -dy / 20;
                moved = true;
            }
            break;
        case Gesture::None: break;
        }
    }

    // 9, 10. A change keeps the pointer where the drag began and ends a running camera transition.
    const bool changed = camera_zoom(camera, steps) || moved;
    if (changed) {
        if (ctx.active_id == view_id && !io.use_mouse_compatibility_mode) {
            io.mouse_cursor = qui::Mouse_Cursor::None;
            if (io.set_mouse_pos && io.set_mouse_pos(io.udata, io.mouse_pressed_pos)) io.mouse_pos = io.mouse_pressed_pos;
        }
        if (project) project->camera_transition.active = false;
    }

    // 11. Note whether input moved the camera, and update the node.
    camera->moved_by_input = changed;
    update_camera_node(camera);
}

Camera_Screen_Point camera_view_projection(Node_Camera* camera, i32 x, i32 y, i32 w, i32 h,
                                           std::array<f64, 3> point, bool is_default_camera) {
    Camera_Screen_Point out;
    if (!camera) return out;
    update_camera_node(camera);

    const Camera_Vector f = normalise(camera->forward), r = normalise(camera->right), u = normalise(camera->up);
    const Camera_Vector& p = camera->position;
    // View space: the rows of the rotation are r, u and −f.
    const std::array<f64, 4> view{dot(r, point) - dot(r, p), dot(u, point) - dot(u, p), -dot(f, point) + dot(f, p), 1};

    std::array<f64, 4> clip{};
    if (camera->projection == nodes::Camera_Projection::Orthographic) {
        const Mat4 proj = gizmo_view(*camera, is_default_camera, {w, h}).projection;  // column-major
        for (usize row = 0; row < 4; ++row)
            for (usize col = 0; col < 4; ++col) clip[row] += proj[col * 4 + row] * view[col];
    } else {
        const f64 aspect = (f64)std::max(w, 1) / (f64)std::max(h, 1);
        const f64 t = std::tan(camera->field_of_view * M_PI / 180 / 2);
        const f64 a = std::atan(t / aspect);
        clip[0] = view[0] / (aspect * std::tan(a));
        clip[1] = view[1] / std::tan(a);
        clip[2] = -1.000002000002 * view[2] - 0.20000020000020002 * view[3];
        clip[3] = -view[2];
    }
    if (!(clip[3] > 0)) return out;
    const f64 nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    out.x = x + (nx + 1) * 0.5 * w;
    out.y = y + (1 - ny) * 0.5 * h;
    out.visible = std::isfinite(out.x) && std::isfinite(out.y);
    return out;
}

}  // namespace relvyn
