#pragma once
// The 3D view's camera controller and camera projection.
//
// The controller turns mouse and keyboard input over the 3D view into changes of the project's current
// camera (a Camera node, else the project's default camera): orbit around the pivot, pan, zoom,
// first-person fly movement, and the drag of the single enabled Renderer node's sun. It edits the
// camera's `exposed` values and then runs the node's `update`; only the zoom writes `distance` directly.
// Its settings are the Camera section of the application settings; its state is `camera_controls`
// (relvyn/config/camera_controls.h). Main thread only, inside the UI frame.
#include <array>
#include <string_view>

#include "core/types.h"
#include "relvyn/config/camera_controls.h"

namespace qui {
struct Context;
}

namespace relvyn::nodes {
struct Node_Camera;
}

namespace relvyn {

struct Project;

// The message shown in the status bar while a camera is driven through its "Control" input.
inline constexpr std::string_view CAMERA_CONTROL_OVERRIDDEN = "Camera Control is Overridded";

// Runs the camera node's `update` after a change to its `exposed` values.
void update_camera_node(nodes::Node_Camera* camera);

// The pivot distance as the gestures use it: within [0.001, 10000]; a NaN reads as 0.001.
f64 sanitize_camera_distance(f64 distance);

// Moves the camera sideways by a mouse motion in pixels (the scene follows the mouse), scaled by
// `camera_speed`; the node's `update` is left to the caller. False, doing nothing, for a locked camera
// (or none); else true, also for a zero motion.
bool camera_pan(nodes::Node_Camera* camera, f64 dx, f64 dy);
// Turns the camera around its pivot by a mouse motion in pixels (`orbit_sensitivity_degrees` per pixel,
// vertical motion negated with `orbit_invert_y`). False, doing nothing, for a locked camera; else true.
bool camera_orbit(nodes::Node_Camera* camera, f64 dx, f64 dy);
// Zooms by a signed number of steps, positive closer: a perspective camera moves along `forward` with the
// pivot fixed (`distance` × 0.95^steps within [0.001, 10000]); an orthographic camera's width shrinks by
// 3 per step and stays finite and at least 0.001. False, doing nothing, for a locked camera or for 0 or
// NaN steps; else true.
bool camera_zoom(nodes::Node_Camera* camera, f64 steps);

// One frame of the controller over the 3D view whose widget id is `view_id`: the sun drag, then the
// current camera's gestures of the chosen mouse mapping or of fly mode, the pointer warp while the view
// is the active widget, and `moved_by_input`.
void update_camera_controls(qui::Context& ctx, Project* project, u64 view_id);

// A world point on the screen through a camera: pixel coordinates in the space of the view rectangle,
// and whether the point is in front of the camera with a finite result (`x`, `y` mean nothing otherwise).
struct Camera_Screen_Point {
    f64 x = 0;
    f64 y = 0;
    bool visible = false;
};

// Runs the camera's `update`, then projects the point into the view at (x, y) of size (w, h) (each side
// counted as at least 1 for the aspect ratio): a perspective camera with the horizontal field of view and
// the near and far planes 0.1 and 100000; an orthographic camera with the projection the gizmos and the
// render use (`gizmo_view`, which needs to know whether the camera is the project's default camera).
Camera_Screen_Point camera_view_projection(nodes::Node_Camera* camera, i32 x, i32 y, i32 w, i32 h,
                                           std::array<f64, 3> point, bool is_default_camera);

}  // namespace relvyn
