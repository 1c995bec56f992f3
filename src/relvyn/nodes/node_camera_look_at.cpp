// "Camera: Look At": descriptor and parameter rows. The Camera's update applies it.
#include "relvyn/nodes/node_camera_look_at.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;

// The same rows whatever the tab: the orbit values for a fixed orientation, the camera position for a
// fixed position.
void get_parameters(graph::Node* gnode, std::string_view, std::vector<std::string>* rows) {
    // The type is not checked here, so the function must stay registered for Look At nodes only.
    const auto* look = reinterpret_cast<const Node_Camera_Utility_Look_At*>(gnode);
    // Both modes need the focus point, and the mode row must stay visible so that the user can
    // switch back.
    rows->insert(rows->end(), {"focus_position", "coordinate_space"});
    if (look->coordinate_space == Camera_Coordinate_Space::Fixed_Orientation)
        rows->insert(rows->end(), {"camera_radius", "yaw", "pitch"});
    else if (look->coordinate_space == Camera_Coordinate_Space::Fixed_Position)
        rows->emplace_back("camera_position");
}

}  // namespace

void build_node_camera_look_at_info(Node_Info* out) {
    out->base.label = "Camera: Look At";
    out->base.description = "This node a look at position for a camera.";
    out->base.vtable.get_parameters = get_parameters;

    // The default camera position lies about 28.831 m from the default focus at the origin (the
    // squares sum to about 831.2), which equals the default radius. The angles do not follow from
    // it: that position looks down at about -13.5 degrees, while the default pitch is -3.5, so
    // switching the mode turns the view. The pitch limits of ±89.99 lie inside the range
    // apply_look_at wraps to, so a value within them is kept; a yaw of 360 is written back as
    // -360.
    out->parameters = {
        parameter("focus_position", "Focus Position", "m", Parameter_Default::of(Camera_Vector{0, 0, 0}), -50, 50, 1,
                  "Position of focus for the camera."),
        parameter("coordinate_space", "Coordinate Space",
                  Parameter_Default::of(Camera_Coordinate_Space::Fixed_Position), "Coordinate space for the look at"),
        parameter("camera_position", "Camera Position", "m",
                  Parameter_Default::of(Camera_Vector{14.3386, -24.0967, 6.7067}), -50, 50, 1, "Position of the camera."),
        parameter("camera_radius", "Camera Radius", "m", Parameter_Default::of(28.831), 0.001, 100, 1,
                  "Distance from focus point for the camera."),
        parameter("yaw", "Yaw Angle", "°", Parameter_Default::of(30.5), -360, 360, 1, "Yaw angle, in degrees."),
        parameter("pitch", "Pitch Angle", "°", Parameter_Default::of(-3.5), -89.99, 89.99, 1,
                  "Polar angle, in degrees."),
    };

    out->output_pins = {output_pin("Camera Control", "Connects to camera data.", "", 0, /*mipmaps=*/false)};
}

}  // namespace relvyn::nodes
