// "Camera": descriptor, parameter rows, the update that turns the edited values (or a linked Look At)
// into the live view, and the two angle procedures the viewport's camera controls share.
#include "relvyn/nodes/node_camera.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_camera_look_at.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;

// Angles are stored in degrees while the standard trigonometric functions take radians, so they
// are converted on the way in and on the way out: 180 * DEG_TO_RAD is pi.
constexpr f64 DEG_TO_RAD = 0.017453292519943295;
constexpr f64 RAD_TO_DEG = 57.29577951308232;

using V = Camera_Vector;

V operator-(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V operator+(const V& a, const V& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V operator*(const V& a, f64 s) { return {a[0] * s, a[1] * s, a[2] * s}; }
using camera_vector::dot;
using camera_vector::length;
// The operand order carries the sign: +y × +z gives +x, which is how looking along +y with z up
// yields a right vector of +x. Swapping the arguments would mirror the view.
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// `v` turned by `angle` radians about the unit axis `k` (Rodrigues' rotation formula).
V rotate_about(const V& v, const V& k, f64 angle) {
    // `k` must have length 1, or the result is distorted as well as turned. Turning +z about +y by
    // 90 degrees leaves only the cross term and gives +x, the same `up` that wrap_camera_angles
    // computes for yaw 0, pitch 0, roll 90.
    const f64 c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}

// The Look At linked into the camera's "Control" input, or none.
graph::Input_Pin* control_pin(graph::Node* node) {
    // The pin is found by its label, so the text must stay equal to the one given to input_pin in
    // build_node_camera_info; otherwise a linked Look At is ignored. Null pins and pins without
    // info are skipped.
    for (graph::Input_Pin* pin : node->inputs)
        if (pin && pin->info && pin->info->label == "Control") return pin;
    return nullptr;
}

graph::Node* linked_node(const graph::Input_Pin* pin) {
    // A null pin is accepted, so the result of control_pin can be passed straight in. Only the
    // first link counts, and the node behind it may be of another type, which is why callers test
    // it with node_as.
    if (!pin || pin->links.empty() || !pin->links[0]) return nullptr;
    return pin->links[0]->parent;
}

void copy_live_to_exposed(Node_Camera* c) {
    // Fields are assigned by name because the two layouts differ. The pivot distance has no
    // exposed counterpart, so update_camera carries it over separately.
    c->exposed.projection = c->projection;
    c->exposed.position = c->position;
    c->exposed.orthographic_width = c->orthographic_width;
    c->exposed.field_of_view = c->field_of_view;
    c->exposed.pitch = c->pitch;
    c->exposed.roll = c->roll;
    c->exposed.yaw = c->yaw;
}

void copy_exposed_to_live(Node_Camera* c) {
    c->projection = c->exposed.projection;
    c->position = c->exposed.position;
    c->field_of_view = c->exposed.field_of_view;
    c->orthographic_width = c->exposed.orthographic_width;
    c->pitch = c->exposed.pitch;
    c->roll = c->exposed.roll;
    c->yaw = c->exposed.yaw;
}

// The view a Look At gives the camera; the Look At's orbit values are wrapped and written back.
void apply_look_at(Node_Camera* camera, Node_Camera_Utility_Look_At* look) {
    switch (look->coordinate_space) {
    case Camera_Coordinate_Space::Fixed_Orientation:
        // Pitch stays just short of straight up or down, where the yaw would no longer show in
        // `forward`. The range is half open: 89.999 itself becomes -89.999.
        look->pitch = wrap_angle(look->pitch, 89.999, 179.998);
        look->yaw = wrap_angle(look->yaw, 360, 720);
        // The lower bound keeps the camera off the focus point, so the pivot distance taken below
        // cannot collapse to zero.
        look->camera_radius = std::max(look->camera_radius, 0.001);
        camera->pitch = look->pitch;
        camera->yaw = look->yaw;
        // This must run before the position is computed, because it derives `forward` from the yaw
        // and pitch just copied. With the focus at the origin, both angles 0 and a radius of 10,
        // `forward` is +y and the camera lands at (0, -10, 0).
        wrap_camera_angles(camera);
        camera->position = look->focus_position - camera->forward * look->camera_radius;
        camera->pending_distance = length(look->focus_position - camera->position);
        break;
    case Camera_Coordinate_Space::Fixed_Position: {
        camera->position = look->camera_position;
        const V d = look->focus_position - look->camera_position;
        // If the focus coincides with the camera position, or lies straight above or below it,
        // this call leaves the angles and vectors alone. The camera then shows the orientation
        // update_camera has just derived from the exposed angles.
        camera_look_at_angles(camera, d, {0, 0, 1});
        camera->pending_distance = length(d);
        break;
    }
    }
}

void update_camera(graph::Node* gnode) {
    update(gnode);
    auto* camera = graph::node_as<Node_Camera>(gnode);
    if (!camera) return;
    graph::Input_Pin* control = control_pin(gnode);
    graph::Node* linked = linked_node(control);

    // The control went away since the last update: the controlled view becomes the edited one.
    if (!linked && camera->had_camera_control) {
        copy_live_to_exposed(camera);
        camera->distance = camera->pending_distance;
    }
    // This runs even while a control is linked: projection, field of view, width and roll still
    // come from the edited values, and apply_look_at then overrides position, yaw and pitch. Right
    // after an unlink it copies back the values just saved, so the view does not jump.
    copy_exposed_to_live(camera);
    wrap_camera_angles(camera);
    if (!linked) {
        camera->had_camera_control = false;
        return;
    }
    // A linked node of another type changes nothing in the view, but it still counts as control,
    // so unlinking it also takes the branch above that saves the live values.
    if (auto* look = graph::node_as<Node_Camera_Utility_Look_At>(linked)) apply_look_at(camera, look);
    camera->had_camera_control = true;
}

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    // The cast is unchecked and relies on `node` being the first member of Node_Camera, so this
    // function may only be registered for that type.
    const auto* camera = reinterpret_cast<const Node_Camera*>(gnode);
    if (tab == "Transform") {
        if (graph::Node* linked = linked_node(control_pin(gnode))) {
            if (graph::node_as<Node_Camera_Utility_Look_At>(linked)) {
                // While a Look At is in charge, its results appear as text taken from the live
                // fields, since edits to the exposed ones would be overridden. Roll stays editable
                // because a Look At does not set it.
                rows->push_back(fmt::format("#text Position: {:.3f}, {:.3f}, {:.3f}", camera->position[0],
                                            camera->position[1], camera->position[2]));
                rows->push_back(fmt::format("#text Yaw: {:.3f}", camera->yaw));
                rows->push_back(fmt::format("#text Pitch: {:.3f}", camera->pitch));
                rows->emplace_back("exposed.roll");
            }
            rows->emplace_back("#camera_use");
        } else {
            rows->insert(rows->end(), {"locked", "exposed.position", "exposed.yaw", "exposed.pitch", "exposed.roll",
                                       "#camera_use", "#camera_copy_from_current"});
        }
    } else if (tab == "Display") {
        // The choice follows the live projection, so a change to the exposed one shows here after
        // the next update.
        if (camera->projection == Camera_Projection::Orthographic)
            rows->emplace_back("exposed.orthographic_width");
        else if (camera->projection == Camera_Projection::Perspective)
            rows->emplace_back("exposed.field_of_view");
    }
}

}  // namespace

// Example with half 360 and period 720: -370 shifts to -10, becomes 710 after the branch and
// returns 350. A value equal to `half` returns -half.
f64 wrap_angle(f64 x, f64 half, f64 period) {
    f64 a = x + half;
    // Whole periods are added until the value is not negative. One remainder does the same in a
    // single step, also for values so far out that adding a period no longer changes them.
    if (a < 0) a = std::fmod(a, period) + period;
    // The second remainder matters when the branch yields exactly one period, as for a shifted
    // value of -720: it turns 720 into 0, so the result is -half and not the excluded upper end.
    return std::fmod(a, period) - half;
}

void wrap_camera_angles(Node_Camera* c) {
    if (!c) return;
    // Pitch may pass 90 degrees, and the camera is then upside down, with a negative z in `up` at
    // roll 0. Limits just under 180 and 360 mean that a yaw of 360 becomes -359.998.
    c->pitch = wrap_angle(c->pitch, 179.999, 359.998);
    c->yaw = wrap_angle(c->yaw, 359.999, 719.998);
    c->roll = wrap_angle(c->roll, 359.999, 719.998);
    const f64 p = c->pitch * DEG_TO_RAD, y = c->yaw * DEG_TO_RAD, r = c->roll * DEG_TO_RAD;
    const f64 sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
              cr = std::cos(r);
    c->forward = {-cp * sy, cp * cy, sp};
    c->right = {cy * cr - sy * sp * sr, cy * sp * sr + sy * cr, -cp * sr};
    c->up = {sy * cr * sp + cy * sr, sy * sr - cy * cr * sp, cp * cr};
}

void camera_look_at_angles(Node_Camera* c, Camera_Vector direction, Camera_Vector up_hint) {
    if (!c) return;
    c->roll = wrap_angle(c->roll, 359.999, 719.998);
    const f64 dl = length(direction), hl = length(up_hint);
    // Without a direction, or looking along the hint, there is no orientation to derive.
    if (!(dl > 0) || !std::isfinite(dl) || !(hl > 0) || !std::isfinite(hl)) return;
    // `f` and `u` have unit length, but their cross product is as long as the sine of the angle
    // between them. `right` and `up` inherit that length and shrink as the view nears the hint;
    // rotate_about needs only its axis `f` to be a unit vector.
    const V f = direction * (1 / dl);
    const V u = up_hint * (1 / hl);
    const V r0 = cross(f, u);
    if (!(length(r0) > 0)) return;
    const V u0 = cross(r0, f);
    const f64 roll = c->roll * DEG_TO_RAD;
    c->forward = f;
    c->right = rotate_about(r0, f, roll);
    c->up = rotate_about(u0, f, roll);
    // The angles come from the view before the roll: the yaw from the horizontal right vector, the
    // pitch from the height of the forward vector, so that wrapping them gives `forward` back.
    c->yaw = std::atan2(r0[1], r0[0]) * RAD_TO_DEG;
    // Rounding can push f[2] slightly past 1, where asin gives NaN, hence the clamp. For the
    // direction (0, 3, 4), f[2] is 0.8 and the pitch about 53.13 degrees.
    c->pitch = std::asin(std::clamp(f[2], -1.0, 1.0)) * RAD_TO_DEG;
}

void build_node_camera_info(Node_Info* out) {
    out->base.label = "Camera";
    out->base.description = "This node represents a camera";
    out->base.tabs = {"Transform", "Display"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_camera;

    // Rows from get_parameters without a leading # are names from this list, so a renamed entry
    // must be renamed there too. The dotted names address fields inside `exposed`; only those
    // survive an update, as the live copies are overwritten each time.
    out->parameters = {
        parameter("locked", "Lock", Parameter_Default::of(false), "Makes the camera immutable in the viewport"),
        parameter("exposed.projection", "Projection", Parameter_Default::of(Camera_Projection::Perspective),
                  "Projection mode of the camera"),
        parameter("exposed.position", "Position", "m", Parameter_Default::of(Camera_Vector{60, -180, 120}), -200, 200,
                  1, "Position of the camera"),
        parameter("distance", "Pivot Distance", "m", Parameter_Default::of(196.21), 0.001, 200, 1,
                  "Distance between the pivot and the camera."),
        parameter("exposed.yaw", "Yaw Angle", "°", Parameter_Default::of(20.0), -360, 360, 1, "Yaw angle, in degrees."),
        parameter("exposed.pitch", "Pitch Angle", "°", Parameter_Default::of(-20.0), -180, 180, 1,
                  "Pitch angle, in degrees."),
        parameter("exposed.roll", "Roll Angle", "°", Parameter_Default::of(0.0), -360, 360, 1,
                  "Roll angle, in degrees."),
        parameter("exposed.field_of_view", "Field Of View", "°", Parameter_Default::of(45.0), 0.0001, 120, 1,
                  "Field of View in degrees."),
        parameter("exposed.orthographic_width", "Orthographic Width", "m", Parameter_Default::of(100.0), 0, 100, 1,
                  "Orthographics width/size."),
        parameter("display_resolution", "Display Resolution", "",
                  Parameter_Default::of(graph::Image_Dimensions{{graph::Integer{256}, graph::Integer{256}}}), 8, 4096,
                  1, "Resolution used in the rendertab preview. This will also dictate it's aspect ratio"),
        parameter("scale_to_fit", "Preview Scale to Fit", Parameter_Default::of(true),
                  "Toggling this will scale the displayed image such that it fills the entire viewport window while "
                  "keeping the aspect ratio fixed"),
        parameter("display_scale_multiplier", "Display Scale", "%", Parameter_Default::of(100.0), 0, 500, 1,
                  "This will zoom in or out when displaying in the Preview window. (Only when Preview Scale to Fit is "
                  "unchecked)"),
        parameter("render_pre_tonemap", "Render before tonemapping", Parameter_Default::of(false),
                  "Render the backplate before the tonemap pass"),
    };

    out->input_pins = {input_pin("Control", "External control for camera, such as animation or look at.", "", 0)};
    out->output_pins = {output_pin("Camera", "Represents camera data.", "", 0, /*mipmaps=*/false)};
}

}  // namespace relvyn::nodes
