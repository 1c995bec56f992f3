#pragma once
// The 3D view: one widget ("viewport") that shows the terrain engine's rendered image and what lies on
// top of it. Each frame, in order: the camera commands (view presets, orbit, roll, zoom and pan steps,
// focus on the active node), the camera controller (3D tab), the gestures of the 2D preview (2D tab),
// the animated camera transition, the automatic keying of the camera's parameters, then the drawing:
// the image, the letterbox of a Camera node's aspect ratio, the frustum of the selected Camera node, the
// camera gizmo and the "Camera Locked" label.
//
// The camera gizmo is a small navigation widget in the view's bottom-left corner: six discs show where
// the world's axes point as seen from the current camera; a click on a disc turns the camera towards
// that side (an animated transition), a drag anywhere on it orbits the camera.
//
// Main thread only, inside the UI frame.
#include <array>
#include <optional>
#include <string_view>

#include "core/types.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace graph {
struct Image_Dimensions;
}

namespace relvyn::nodes {
struct Node_Camera;
}

namespace relvyn {

struct Project;

// The transition's length in seconds; a start this far back (or further) lands on the target at once.
inline constexpr f64 CAMERA_TRANSITION_SECONDS = 0.3;

// Starts an animated change of the camera's angles about the point it looks at (`position` + `forward` x
// `distance`): from its working distance, pitch, yaw and roll to the same distance and the given angles,
// beginning at `now` + `offset` (seconds of the UI clock). A non-finite angle or distance starts nothing
// (false).
bool start_camera_transition(Project* project, nodes::Node_Camera* camera, f64 now, f64 offset, f64 pitch, f64 yaw,
                             f64 roll);
// One step of the running transition at `now`: eased angles into the camera's `exposed` values, the
// distance into `distance`, the position kept at pivot - forward x distance; the transition ends once its
// time is over. Nothing without a running transition.
void step_camera_transition(Project* project, nodes::Node_Camera* camera, f64 now);

// Turns the camera in place towards the active node's position (the first of its parameters
// "curr_xform.position", "light_position", "light_source_position", "ambient_position", "position"; three
// numbers only), keeping its position, distance and roll. Nothing without such a node.
void focus_camera_on_active(Project* project, nodes::Node_Camera* camera);

// Whether the camera is driven through a link into its "Control" input.
bool camera_control_linked(const nodes::Node_Camera* camera);

// The bars that show a camera's display aspect ratio in the view: on the left and right when the view
// is wider, else on the top and bottom. A resolution below 1 counts as 1; the bars stay inside the view.
struct Letterbox {
    std::array<qui::Rect, 2> bars{};
};
Letterbox viewport_letterbox(qui::Rect view, const graph::Image_Dimensions& display_resolution);

// The frustum of a selected camera seen through the current one: the apex joined to the four corners,
// then the corners joined in turn, as whole pixels of the view. None when the selected camera does not lie
// beyond the plane 0.1 in front of the current one, or its field of view is not within (0, 180); a line
// that reaches behind the current camera's near plane is cut there.
struct Frustum_Lines {
    std::array<std::array<qui::Int2, 2>, 8> lines{};
    std::array<bool, 8> shown{};  // false for a line wholly behind the near plane
};
std::optional<Frustum_Lines> camera_frustum_lines(nodes::Node_Camera* current, bool current_is_default,
                                                  nodes::Node_Camera* selected, qui::Rect view);

// ---- The camera gizmo ------------------------------------------------------------------------------------

// Pointer travel in pixels accumulated during the gizmo's current drag; 0 while none goes on. A release
// counts as a click only while it is below 2.
extern f64 gizmo_drag_distance;

struct Gizmo_Axis {
    i32 axis = 0;                      // 0..5: +X, +Y, +Z, -X, -Y, -Z
    std::array<f64, 3> direction{};    // on the screen: x right, y down, z towards the viewer
    std::string_view label;            // "X", "Y", "Z" or empty
    std::array<f64, 3> color{};        // RGB in [0, 1]
    f64 pitch = 0, yaw = 0;            // the view from that side
};
// The six axes as the camera sees them, from the one pointing most away from the viewer to the one
// pointing most towards it. None when the camera's `forward` and `up` are zero, parallel or not finite.
std::optional<std::array<Gizmo_Axis, 6>> camera_gizmo_axes(const nodes::Node_Camera& camera);

// The gizmo's unit s (the regular font's size x 0.6, rounded) and its centre in the view.
i32 camera_gizmo_unit(const qui::Context& ctx);
std::array<f32, 2> camera_gizmo_centre(const qui::Context& ctx, qui::Rect view);

// Handles and draws the gizmo over the view for the project's current camera.
void ui_camera_gizmo(qui::Context& ctx, Project* project, nodes::Node_Camera* camera, qui::Rect view);

// ---- The view ----------------------------------------------------------------------------------------------

struct Viewport_Camera_Result {
    qui::Widget_Result result;  // the view widget's interaction
    bool unused = false;        // always false
};

// The 3D view in the next layout cell, for the current project. Publishes its rectangle to the render
// step (`viewport_panel_state().rect`) and its widget id (`viewport_widget_id` of the application); at the
// end the context's last rectangle and id are the view's again.
Viewport_Camera_Result ui_viewport_camera(qui::Context& ctx);

// The viewport panel's editor until it has menus of its own: the 3D view in the queued cell.
void ui_viewport_view_only(qui::Context& ctx, qui::Rect menus);

}  // namespace relvyn
