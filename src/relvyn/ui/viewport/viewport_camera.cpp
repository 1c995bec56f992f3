// The 3D view: camera commands, the controller and the 2D preview gestures, the camera transition,
// automatic keying, and the image with its letterbox, the selected camera's frustum and the gizmo.
#include "relvyn/ui/viewport/viewport_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graph/graph.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/renderer/backend_qri.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/viewport/camera.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/nodes.h"

namespace relvyn {

namespace {

using nodes::Camera_Exposed;
using nodes::Camera_Vector;
using nodes::Node_Camera;
using qui::Mouse_Button;
using qui::Rect;

using nodes::camera_vector::add;
using nodes::camera_vector::dot;
using nodes::camera_vector::sub;

// The value made non-negative by whole turns, modulo one turn, then one turn less: a floor modulo, so
// any finite angle takes one step.
f64 unwrap_turn(f64 v) {
    // `fmod` keeps the sign of its input, so a negative remainder is lifted by one turn first. 190
    // gives -170 and 350 gives -10, while -190 passes through 170 and comes back as -190.
    f64 m = std::fmod(v, 360.0);
    if (m < 0) m += 360.0;
    return m - 360.0;
}

// A pixel coordinate: saturated to the 32-bit range, then truncated.
i32 to_pixel(f64 v) {
    // Clamping leaves a NaN as it is, and converting a NaN or an out-of-range value to an integer
    // is undefined, so both cases are dealt with before the cast.
    if (std::isnan(v)) return 0;
    return i32(std::clamp(v, f64(std::numeric_limits<i32>::min()), f64(std::numeric_limits<i32>::max())));
}

// ---- Commands ----------------------------------------------------------------------------------------------

struct Transition_Command {
    std::string_view name;
    f64 offset;
};

// Step 2: the first performed command of the table is carried out; the others are not tested.
void camera_commands(qui::Context& ctx, Project* project, Node_Camera* camera) {
    const f64 now = ctx.current_time;
    const auto performed = [&](std::string_view command) { return qui::was_command_performed(ctx, command); };
    const auto transition = [&](f64 offset, f64 pitch, f64 yaw, f64 roll) {
        start_camera_transition(project, camera, now, offset, pitch, yaw, roll);
    };
    // Copies of the angles as they stand now. During a running transition these are the partly
    // blended ones, so a second 15-degree step counts from there and not from the first step's
    // target.
    const f64 pitch = camera->exposed.pitch, yaw = camera->exposed.yaw, roll = camera->exposed.roll;
    // A tenth of the pivot distance, so a step looks about equally large near and far: 5 units at
    // a distance of 50. The floor keeps a tiny distance from stopping the pan.
    const f64 pan_step = std::max(camera->distance * 0.1, 0.001);
    Camera_Vector& position = camera->exposed.position;

    if (performed("focus-camera-on-active")) {
        focus_camera_on_active(project, camera);
    } else if (performed("camera-front")) {
        // The front, right and top views are absolute angles, reached with no time offset.
        transition(0, 0, 180, 0);
    } else if (performed("camera-right")) {
        transition(0, 0, 90, 0);
    } else if (performed("camera-top")) {
        transition(0, -90, 0, 0);
    } else if (performed("camera-roll-right")) {
        // Yaw turns by 180 degrees and roll is kept. A pitch beyond 75 degrees either way gets 180
        // added too: -90 becomes 90, while 30 stays 30.
        transition(0, std::abs(pitch) <= 75 ? pitch : pitch + 180, yaw + 180, roll);
    } else if (performed("camera-orbit-left")) {
        // The negative offset places the start 0.6 s in the past, so the first step already finds
        // that part of the transition done and these small turns finish sooner than the fixed
        // views.
        transition(-0.6, pitch, yaw - 15, roll);
    } else if (performed("camera-orbit-right")) {
        transition(-0.6, pitch, yaw + 15, roll);
    } else if (performed("camera-orbit-up")) {
        transition(-0.6, pitch - 15, yaw, roll);
    } else if (performed("camera-orbit-down")) {
        transition(-0.6, pitch + 15, yaw, roll);
    } else if (performed("camera-zoom-in")) {
        camera_zoom(camera, 1);
    } else if (performed("camera-zoom-out")) {
        camera_zoom(camera, -1);
    } else if (performed("camera-roll-ccw")) {
        transition(-0.6, pitch, yaw, roll - 15);
    } else if (performed("camera-roll-cw")) {
        transition(-0.6, pitch, yaw, roll + 15);
    } else if (performed("camera-pan-left")) {
        // The pans write the exposed position at once, without a transition; the update at the end
        // carries it into the node.
        position = add(position, camera->right, -pan_step);
    } else if (performed("camera-pan-right")) {
        position = add(position, camera->right, pan_step);
    } else if (performed("camera-pan-up")) {
        position = add(position, camera->up, pan_step);
    } else if (performed("camera-pan-down")) {
        position = add(position, camera->up, -pan_step);
    } else {
        // With no command performed the node is left alone and the update below is skipped.
        return;
    }
    update_camera_node(camera);
}

// Step 4: the 2D preview's pan, reset and zoom, gathered for its next render.
void preview_gestures(const qui::Io& io) {
    terrain::Terrain_Context* tc = terrain::terrain_ctx;
    if (!tc) return;
    // A press counts as well as a held button, so a click that begins and ends within one frame is
    // not lost.
    const auto held = [&](Mouse_Button b) { return io.mouse_down.has(b) || io.mouse_pressed.has(b); };
    if (held(Mouse_Button::Left)) {
        // The motion is added up rather than stored, so several UI frames between two preview
        // renders all count.
        tc->preview_view_delta[0] += f32(io.mouse_delta[0]);
        tc->preview_view_delta[1] += f32(io.mouse_delta[1]);
        tc->preview_view_pending = true;
    }
    if (held(Mouse_Button::Right)) tc->preview_view_reset = true;
    if (io.scroll_delta[1] != 0) {
        // A scroll delta of 120 adds 0.3 to the zoom component.
        tc->preview_view_delta[2] += f32(f64(io.scroll_delta[1]) * 0.05 * 0.05);
        tc->preview_view_pending = true;
    }
}

// Step 6: keys at the project's time for the camera parameters that have an enabled automation.
void autokey_camera(Project* project, Node_Camera* camera) {
    // Brings the node up to date with its exposed values before keys are taken from it.
    update_camera_node(camera);
    graph::Node* node = &camera->node.node;
    if (!node->info) return;
    // Only the angles and the position are keyed; a zoom that changes just the orthographic width
    // adds no key.
    for (std::string_view name : {"exposed.roll", "exposed.pitch", "exposed.yaw", "exposed.position"}) {
        const auto index = node->info->parameter_name_map.find(std::string(name));
        if (index == node->info->parameter_name_map.end()) continue;
        const auto automation = node->parameter_automation.find(index->second);
        // A parameter without an automation is passed over, so automatic keying adds to existing
        // automations and does not start new ones.
        if (automation == node->parameter_automation.end() || automation->second.disabled) continue;
        graph::set_parameter_key(node, index->second, -1, project->time);
    }
}

// Step 7: the terrain engine's final image, flipped vertically, through the render-interface back end.
void draw_render(qui::Context& ctx, Rect view) {
    terrain::Terrain_Context* tc = terrain::terrain_ctx;
    qui::renderer::Renderer& r = ctx.renderer;
    // The back end is recognised by its address, because the render target is handed over as a raw
    // pointer that only this back end can interpret. With any other back end no image is drawn.
    if (!tc || !tc->main_render || r.backend != &qui::renderer::qri_backend || !r.backend->texture_link) return;
    const qui::renderer::Texture_Id_Result id = r.backend->texture_link(r.ctx, reinterpret_cast<uintptr_t>(tc->main_render));
    if (!id.ok) return;
    qui::draw_image(ctx, view, id.id, qui::Color{255, 255, 255, 255}, {0, 1}, {1, 0});
}

}  // namespace

// ---- Transitions ---------------------------------------------------------------------------------------------

bool camera_control_linked(const Node_Camera* camera) {
    // The same test as `control_linked` in camera.cpp. The two must agree, or the commands and the
    // mouse gestures would differ on when a camera is driven by its input.
    if (!camera) return false;
    for (const graph::Input_Pin* pin : camera->node.node.inputs)
        if (pin && pin->info && pin->info->label == "Control" && !pin->links.empty()) return true;
    return false;
}

bool start_camera_transition(Project* project, Node_Camera* camera, f64 now, f64 offset, f64 pitch, f64 yaw, f64 roll) {
    if (!project || !camera) return false;
    const Camera_Exposed& e = camera->exposed;
    // Everything the transition depends on is checked before the first write, so a refused start
    // leaves a transition already under way as it was.
    const f64 values[] = {camera->distance, e.pitch, e.yaw, e.roll, pitch, yaw, roll, now + offset};
    for (f64 v : values)
        if (!std::isfinite(v)) return false;
    Camera_Transition& t = project->camera_transition;
    t.active = true;
    t.start_time = now + offset;
    // The pivot is fixed here for the whole transition; each step places the camera relative to
    // it, which makes the motion an orbit.
    t.pivot = add(camera->position, camera->forward, camera->distance);
    t.from = {camera->distance, e.pitch, e.yaw, e.roll};
    // The distance is the same at both ends, so only the angles change.
    t.to = {camera->distance, pitch, yaw, roll};
    return true;
}

// Called every frame with a camera; it does nothing until a transition is active. Each step is
// computed from the stored end points and the time, not from the previous step, so the frame rate
// does not affect the path.
void step_camera_transition(Project* project, Node_Camera* camera, f64 now) {
    if (!project || !camera || !project->camera_transition.active) return;
    Camera_Transition& tr = project->camera_transition;
    f64 t = (now - tr.start_time) / CAMERA_TRANSITION_SECONDS;
    // Written as a negation so that a NaN ends the transition too. The rest of the function still
    // runs, and with the clamp below this last step lands exactly on the target.
    if (!(t < 1)) tr.active = false;
    t = std::isnan(t) ? 1.0 : std::clamp(t, 0.0, 1.0);
    // The smoothstep curve, with zero slope at both ends: a quarter of the time gives 0.156 of the
    // way, half the time gives 0.5.
    const f64 s = (3 - 2 * t) * t * t;
    const auto mix = [&](f64 a, f64 b) {
        // When the ends are 180 degrees or more apart, the larger is taken one turn down to avoid
        // the long way round: 350 to 10 is blended as -10 to 10. `a` and `b` are copies, so the
        // stored ends stay unchanged. A target of 180 reached from 0 ends as -180, the same
        // direction.
        if (std::abs(a - b) >= 180) (a > b ? a : b) = unwrap_turn(std::max(a, b));
        return a * (1 - s) + b * s;
    };
    camera->distance = mix(tr.from.distance, tr.to.distance);
    camera->exposed.pitch = mix(tr.from.pitch, tr.to.pitch);
    camera->exposed.yaw = mix(tr.from.yaw, tr.to.yaw);
    camera->exposed.roll = mix(tr.from.roll, tr.to.roll);
    // `forward` must follow the new angles before the position is set back from the pivot along
    // it; with the old vector the camera would drift off its orbit. The second update then carries
    // the new position into the node.
    update_camera_node(camera);
    camera->exposed.position = add(tr.pivot, camera->forward, -camera->distance);
    update_camera_node(camera);
}

// Turns the camera towards the active node by changing only the exposed yaw and pitch; the caller
// runs the node's update afterwards.
void focus_camera_on_active(Project* project, Node_Camera* camera) {
    if (!project || !project->graph || !camera) return;
    graph::Node* node = graph::get_active_node(project->graph);
    if (!node || !node->info) return;
    // Tried in this order, so a node with both a light position and a plain `position` is focused
    // by the former.
    static constexpr std::string_view names[] = {"curr_xform.position", "light_position", "light_source_position",
                                                 "ambient_position", "position"};
    for (std::string_view name : names) {
        const auto index = node->info->parameter_name_map.find(std::string(name));
        if (index == node->info->parameter_name_map.end()) continue;
        // Only a parameter of three numbers names a point; a two-component position is not read past
        // its field.
        const core::Type type = graph::get_parameter_type(node, index->second);
        // The first name found decides: if its type does not fit, the function gives up and does
        // not try the later names.
        if (!type || graph::get_parameter_generic_type(type) != core::type_of<std::array<f64, 3>>()) return;
        Camera_Vector target{};
        // The address carries no type, so the bytes are copied; the type check above guarantees
        // three doubles, the size of the target.
        std::memcpy(target.data(), graph::get_parameter_address(node, index->second), sizeof target);
        // The direction below is taken from the node's own position, which must first match the
        // exposed one.
        update_camera_node(camera);
        nodes::camera_look_at_angles(camera, sub(target, camera->position), {0, 0, 1});
        camera->exposed.yaw = camera->yaw;
        camera->exposed.pitch = camera->pitch;
        return;
    }
}

// ---- Overlays ---------------------------------------------------------------------------------------------------

Letterbox viewport_letterbox(Rect view, const graph::Image_Dimensions& display_resolution) {
    Letterbox out;
    const f64 w = std::max(view.w, 0), h = std::max(view.h, 0);
    // A side that is NaN, infinite or below 1 counts as 1, so the aspect ratio is always finite
    // and above zero and can be divided by.
    const auto side = [](f64 v) { return std::isfinite(v) ? std::max(v, 1.0) : 1.0; };
    const f64 view_aspect = w / std::max(h, 1.0);
    const f64 camera_aspect = side(display_resolution.v[0].value) / side(display_resolution.v[1].value);
    if (view_aspect > camera_aspect) {
        // The view is wider than the camera's picture, so the bars stand left and right. A 1601 by
        // 800 view with a square resolution keeps 800 pixels; the left bar gets 400 and the right
        // one the remaining 401, so no column is left uncovered.
        const i32 x = i32(std::clamp(std::trunc(h * camera_aspect), 0.0, w));
        const i32 y = (view.w - x) / 2;
        out.bars[0] = {view.x, view.y, y, view.h};
        out.bars[1] = {view.x + y + x, view.y, view.w - x - y, view.h};
    } else {
        // The picture fills the width and the bars lie above and below: an 800 by 800 view with a
        // 2:1 resolution keeps 400 rows between two bars of 200. Equal ratios also come here and
        // give bars of zero height.
        const i32 x = i32(std::clamp(std::trunc(w / camera_aspect), 0.0, h));
        const i32 y = (view.h - x) / 2;
        out.bars[0] = {view.x, view.y, view.w, y};
        out.bars[1] = {view.x, view.y + y + x, view.w, view.h - x - y};
    }
    return out;
}

// Returns the eight edges of a pyramid from the selected camera to a rectangle in front of it, in
// pixels of the view, or nothing when that camera cannot be shown. A line is valid only where its
// `shown` flag is set.
std::optional<Frustum_Lines> camera_frustum_lines(Node_Camera* current, bool current_is_default, Node_Camera* sel,
                                                  Rect view) {
    if (!current || !sel) return std::nullopt;
    update_camera_node(current);
    const Camera_Vector f = current->forward, eye = current->position;
    constexpr f64 NEAR = 0.1;
    // The selected camera must lie beyond the near plane. This also covers looking through the
    // selected camera itself, whose own position has depth 0.
    if (!(dot(f, sub(sel->position, add(eye, f, NEAR))) > 0)) return std::nullopt;
    // Outside this range the tangent below would be zero, negative or meaningless, and it is used
    // as a divisor. The negated form rejects a NaN as well.
    if (!(sel->field_of_view > 0 && sel->field_of_view < 180)) return std::nullopt;

    const auto side = [](f64 v) {
        // The value is bounded before rounding so that a huge one stays within the range of a
        // 64-bit integer; 1919.6 counts as 1920.
        const f64 r = std::isfinite(v) ? f64(qui::round_half_away(std::clamp(v, -1e18, 1e18))) : 1.0;
        return std::max(r, 1.0);
    };
    const f64 aspect = side(sel->display_resolution.v[0].value) / side(sel->display_resolution.v[1].value);
    const f64 t = std::tan(sel->field_of_view * M_PI / 180 / 2);
    std::array<Camera_Vector, 4> corners{};
    // The signs go round the rectangle, so consecutive corners are neighbours and the second loop
    // below draws its sides, not its diagonals.
    static constexpr std::array<std::array<f64, 2>, 4> signs{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
    for (usize k = 0; k < 4; ++k) {
        // At a field of view of 90 degrees `t` is 1: the rectangle lies 4 units ahead and reaches
        // 8 units up and down and 8 times the aspect to each side. A smaller angle makes the
        // pyramid longer and thinner.
        Camera_Vector c = add(sel->position, sel->forward, 4 / t);
        c = add(c, sel->right, 8 * t * aspect * signs[k][0]);
        corners[k] = add(c, sel->up, 8 * t * signs[k][1]);
    }

    // A segment is cut where it crosses the near plane; one wholly behind it is left out.
    const auto depth = [&](const Camera_Vector& p) { return dot(f, sub(p, eye)); };
    const auto project = [&](const Camera_Vector& p) {
        const Camera_Screen_Point s = camera_view_projection(current, view.x, view.y, view.w, view.h, p, current_is_default);
        return qui::Int2{to_pixel(s.x), to_pixel(s.y)};
    };
    Frustum_Lines out;
    const auto line = [&](usize i, Camera_Vector a, Camera_Vector b) {
        const f64 da = depth(a), db = depth(b);
        if (!(da >= NEAR) && !(db >= NEAR)) return;
        // Moves the end behind the plane along the segment until its depth is 0.1: with depths
        // -0.9 and 1.1 the fraction is 0.5. Only one end can be behind at this point, so the
        // depths differ and the divisor is not zero.
        if (da < NEAR) a = add(a, sub(b, a), (NEAR - da) / (db - da));
        if (db < NEAR) b = add(b, sub(a, b), (NEAR - db) / (da - db));
        out.lines[i] = {project(a), project(b)};
        out.shown[i] = true;
    };
    for (usize k = 0; k < 4; ++k) line(k, sel->position, corners[k]);
    for (usize k = 0; k < 4; ++k) line(4 + k, corners[k], corners[(k + 1) % 4]);
    return out;
}

// ---- The view --------------------------------------------------------------------------------------------------

Viewport_Camera_Result ui_viewport_camera(qui::Context& ctx) {
    App& app = application();
    Project* project = current_project();
    const qui::Io& io = ctx.io;

    // 1. The viewport widget and the camera it shows.
    const qui::Begin_Widget_Result w = qui::begin_widget(ctx, "viewport");
    viewport_panel_state().rect = w.rect;
    app.viewport_widget_id = w.id;
    // The gizmo steps of the next frame size their camera, picking and render targets by it.
    app.viewport_size = {w.rect.w, w.rect.h};
    // This can be null; then input, transition and overlays are skipped and only the rendered
    // image is drawn.
    Node_Camera* camera = viewport_camera(project);
    const bool hovered = ctx.hover_id == w.id, active = ctx.active_id == w.id;

    // The order matters: the controller runs before the transition step, so a gesture that ends a
    // transition does so before that step could overwrite the camera. Automatic keying comes last
    // and records the final values of the frame.
    if (camera) {
        // 2. The camera commands, unless the camera is linked or locked.
        if (!active && !camera_control_linked(camera) && !camera->locked) camera_commands(ctx, project, camera);
        // 3, 4.
        const i64 tab = command_state().viewport_tab;
        // Tab 0 passes the input to the camera controller and tab 1 to the 2D preview. An active
        // view keeps receiving it after the pointer has left, so a drag can go on outside.
        if ((hovered || active) && tab == 0) update_camera_controls(ctx, project, w.id);
        if ((hovered || active) && tab == 1) preview_gestures(io);
        // 5. A camera transition under way moves on.
        step_camera_transition(project, camera, ctx.current_time);
        // 6. Autokey records the camera moved by the user.
        if ((active || (hovered && io.scroll_delta[1] != 0)) && !project->playing && app.settings.timeline_autokey)
            autokey_camera(project, camera);
    }

    // 7. The render.
    draw_render(ctx, w.rect);
    if (camera && project) {
        // 8. A node camera's resolution letterboxes the view.
        if (camera != project->default_camera) {
            for (const Rect& bar : viewport_letterbox(w.rect, camera->display_resolution).bars)
                if (bar.w > 0 && bar.h > 0) qui::draw_rect(ctx, bar, qui::Color{0, 0, 0, 128});
        }
        // 9. The frustum of a selected camera node.
        graph::Node* active_node = project->graph ? graph::get_active_node(project->graph) : nullptr;
        if (auto* sel = graph::node_as<Node_Camera>(active_node)) {
            if (const auto frustum = camera_frustum_lines(camera, camera == project->default_camera, sel, w.rect)) {
                const qui::Color color = ctx.style.color(qui::graph::node_ui_color(node_ui_registry, active_node));
                for (usize i = 0; i < frustum->lines.size(); ++i)
                    if (frustum->shown[i]) qui::draw_line(ctx, frustum->lines[i][0], frustum->lines[i][1], color);
            }
        }
        // 10. The camera gizmo.
        if (app.settings.show_viewport_camera_gizmo) ui_camera_gizmo(ctx, project, camera, w.rect);
        // 11. A locked camera says so in the corner.
        if (camera->locked) {
            // The label's box is 105 by 30 units, set against the bottom right corner of the view.
            const i32 cw = qui::resolve_unit(ctx, qui::Unit(105)), ch = qui::resolve_unit(ctx, qui::Unit(30));
            qui::draw_label(ctx, {w.rect.x + w.rect.w - cw, w.rect.y + w.rect.h - ch, cw, ch}, "Camera Locked",
                            ctx.style.color(qui::Color_Id::Text), qui::Font_Id::Font);
        }
    }

    // 12. The viewport is the last widget.
    ctx.last_rect = w.rect;
    // Drawing the overlays may have changed these, so the id is set back along with the rectangle
    // for code that asks about the last widget.
    ctx.last_id = w.id;
    return {w.result, false};
}

// The rectangle is ignored, since the view takes its place from the layout through `begin_widget`;
// the result is dropped.
void ui_viewport_view_only(qui::Context& ctx, qui::Rect) { ui_viewport_camera(ctx); }

}  // namespace relvyn
