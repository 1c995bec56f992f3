#pragma once
// The node type "Camera" (in the menu "Camera"): one viewpoint of the viewport. The user and the
// viewport edit the `exposed` values; the update copies them into the live fields the viewport and
// the renderer read, wraps the angles and derives the view vectors. A "Camera: Look At" linked into
// the "Control" input takes over position, yaw and pitch.
//
// World coordinates are metres with z up; yaw 0 looks along +y and positive yaw turns towards -x;
// angles are stored in degrees.
#include <array>
#include <cmath>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

enum class Camera_Projection : u8 { Perspective = 0, Orthographic = 1 };
CORE_ENUM(Camera_Projection, Perspective, Orthographic);

using Camera_Vector = std::array<f64, 3>;

// Small helpers on camera vectors, shared by the camera node and the view's camera code.
namespace camera_vector {

// `a + b * s`.
inline Camera_Vector add(const Camera_Vector& a, const Camera_Vector& b, f64 s) {
    return {a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s};
}
inline Camera_Vector sub(const Camera_Vector& a, const Camera_Vector& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline f64 dot(const Camera_Vector& a, const Camera_Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline f64 length(const Camera_Vector& a) { return std::sqrt(dot(a, a)); }
// The vector scaled to unit length; a zero vector (or one whose length is not a number) is returned as it is.
inline Camera_Vector normalise(const Camera_Vector& v) {
    const f64 l = length(v);
    return l > 0 ? Camera_Vector{v[0] / l, v[1] / l, v[2] / l} : v;
}

}  // namespace camera_vector

// The values the user and the viewport edit. The field order differs from the live fields' (field of
// view and orthographic width are swapped).
struct Camera_Exposed {
    Camera_Projection projection = Camera_Projection::Perspective;
    Camera_Vector position{};
    f64 orthographic_width = 0;
    f64 field_of_view = 0;  // degrees
    f64 pitch = 0;
    f64 roll = 0;
    f64 yaw = 0;
};
CORE_RECORD(Camera_Exposed, projection, position, orthographic_width, field_of_view, pitch, roll, yaw);

struct Node_Camera {
    Node node;
    bool locked = false;  // the viewport may not move this camera
    Camera_Exposed exposed;
    // Live values, read by the viewport and the renderer.
    Camera_Projection projection = Camera_Projection::Perspective;
    Camera_Vector position{};
    f64 field_of_view = 0;
    f64 orthographic_width = 0;
    f64 pitch = 0;
    f64 roll = 0;
    f64 yaw = 0;
    // The camera preview.
    graph::Image_Dimensions display_resolution{};
    bool scale_to_fit = false;
    f64 display_scale_multiplier = 0;
    bool moved_by_input = false;      // set by the viewport's camera controls
    bool had_camera_control = false;  // the Control input was linked at the last update
    f64 distance = 0;                 // pivot distance of the viewport's orbit and zoom, metres
    f64 pending_distance = 0;         // distance to the focus point while a Look At controls the camera
    Camera_Vector forward{};
    Camera_Vector right{};
    Camera_Vector up{};
    bool render_pre_tonemap = false;
};
CORE_RECORD(Node_Camera, node, locked, exposed, projection, position, field_of_view, orthographic_width, pitch, roll,
            yaw, display_resolution, scale_to_fit, display_scale_multiplier, moved_by_input, had_camera_control,
            distance, pending_distance, forward, right, up, render_pre_tonemap);

void build_node_camera_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Camera> = build_node_camera_info;

// Angle wrap with the half range `half` and the period `period` (= 2 · half): x is brought into
// [-half, half) by whole periods.
f64 wrap_angle(f64 x, f64 half, f64 period);

// Wraps the live pitch (periods of 359.998), yaw and roll (periods of 719.998) and sets `forward`,
// `right` and `up` from them: unit vectors with `up` = `right` × `forward`.
void wrap_camera_angles(Node_Camera* camera);

// Turns the camera to look along `direction`, `up_hint` giving the upward side: sets `forward` (the
// normalised direction), `right` and `up` (turned about `forward` by the live roll, not normalised),
// and the live yaw and pitch that `wrap_camera_angles` turns back into the same `forward` at the same
// roll. The live roll is only wrapped. A zero or non-finite direction, or one parallel to the hint,
// keeps the previous orientation.
void camera_look_at_angles(Node_Camera* camera, Camera_Vector direction, Camera_Vector up_hint);

}  // namespace relvyn::nodes
