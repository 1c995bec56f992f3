#pragma once
// The node type "Camera: Look At" (in the menu "Camera"): drives a Camera through the Camera's
// "Control" input. With a fixed position the camera stands at `camera_position` and looks at the
// focus point; with a fixed orientation it orbits the focus point at `camera_radius` with its own yaw
// and pitch. It has no update of its own: the Camera's update reads it and writes its wrapped values
// back.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_camera.h"

namespace relvyn::nodes {

enum class Camera_Coordinate_Space : u8 { Fixed_Position = 0, Fixed_Orientation = 1 };
CORE_ENUM(Camera_Coordinate_Space, Fixed_Position, Fixed_Orientation);

struct Node_Camera_Utility_Look_At {
    Node node;
    Camera_Vector focus_position{};  // metres
    Camera_Coordinate_Space coordinate_space = Camera_Coordinate_Space::Fixed_Position;
    Camera_Vector camera_position{};
    f64 camera_radius = 0;
    f64 yaw = 0;  // degrees
    f64 pitch = 0;
};
CORE_RECORD(Node_Camera_Utility_Look_At, node, focus_position, coordinate_space, camera_position, camera_radius, yaw,
            pitch);

void build_node_camera_look_at_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Camera_Utility_Look_At> = build_node_camera_look_at_info;

}  // namespace relvyn::nodes
