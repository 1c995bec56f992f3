#pragma once
// The application's side of the viewport manipulators, three steps of the frame:
//
//  11. the gizmo camera: the camera the viewport looks through (the project's current camera node, else
//      its default camera) refreshed and handed to the gizmo module as its camera record, view-projection
//      matrix, manipulator size and terrain offset;
//  12. the manipulator items of the node selected in the graph editor (a Camera node or one of the ten
//      2D-pattern nodes, in move or rotate mode), then what the gizmo module dragged written back into the
//      node's parameters;
//  13. the gizmo render objects kept at the viewport's size and four jittered samples accumulated.
//
// Rotations are unit quaternions (x, y, z, w) in f64; Euler(t1, t2, t3) = qZ(t1) · qY(t2) · qX(t3), and
// `angles` returns the (x, y, z) angles of a rotation in that order. Main thread only.
#include <array>

#include "core/types.h"
#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/picking.h"

namespace graph {
struct Graph_Context;
struct Node;
}  // namespace graph

namespace qui {
struct Context;
}

namespace relvyn::nodes {
struct Node_Camera;
}

namespace relvyn {

struct Project;
struct App_Hooks;

using qrf::gizmos::Mat4;
using qrf::gizmos::Quaternion;
using qrf::gizmos::Vec3;

// ---- Rotations -----------------------------------------------------------------------------------------

Quaternion quat_x(f64 radians);
Quaternion quat_y(f64 radians);
Quaternion quat_z(f64 radians);
// Hamilton product: a rotation by b, then by a.
Quaternion quat_mul(const Quaternion& a, const Quaternion& b);
// v rotated by q: v + w·t + (q.xyz × t) with t = 2 (q.xyz × v).
Vec3 quat_rotate(const Quaternion& q, const Vec3& v);
// qZ(t1) · qY(t2) · qX(t3), radians.
Quaternion euler(f64 t1, f64 t2, f64 t3);
// The x, y and z angles (radians) of q's rotation matrix M in Z-Y-X order: z = atan2(M10, M00),
// y = atan2(−M20, √(M21² + M22²)), x = atan2(M02·sin z − M12·cos z, M11·cos z − M01·sin z).
Vec3 angles(const Quaternion& q);

// ---- The gizmo camera ------------------------------------------------------------------------------------

// The node of the project's graph whose id is the project's current camera id when it is a Camera node,
// else the project's default camera.
nodes::Node_Camera* gizmo_current_camera(const Project* project);

// Matrices and camera record of a camera seen through a viewport of that size (pixels). `is_default`:
// the camera is the project's default camera, whose display scale is 1.
struct Gizmo_View {
    Mat4 view{};
    Mat4 projection{};
    Mat4 view_projection{};
    qrf::gizmos::Gizmo_Camera camera;
};
Gizmo_View gizmo_view(const nodes::Node_Camera& camera, bool is_default, std::array<i32, 2> viewport_size);

// Step 11: chooses and refreshes the current camera (and a selected Camera node), then sets the gizmo
// module's `view_projection`, `gizmo_camera`, `gizmo_size` and `terrain_offset`. Returns the current
// camera (none without a project, when nothing is written).
nodes::Node_Camera* gizmo_camera_setup(Project* project, std::array<i32, 2> viewport_size, f64 manip_scale,
                                       std::array<u32, 3> terrain_size_in_meters);

// ---- Manipulator items -------------------------------------------------------------------------------------

// The first node of the graph whose id is the active-node id, or none.
graph::Node* manip_selected_node(graph::Graph_Context* graph);

// Rebuilds `manip_items` from the selected node in the current `manip_mode`; an item being dragged is
// left to the drag while the selected node is the record the items were made for (another record, even
// one with the same id at the same address, gets new items). The camera the viewport looks through (`current_camera_id`) gets no item, and no
// item is made while `terrain_offset` has a zero or non-finite component.
void generate_manip(graph::Graph_Context* graph, u64 current_camera_id);
// Rebuilds `scene_items`: one camera scene item for a selected Camera node, else none.
void generate_manip_specific(graph::Graph_Context* graph);
// Writes the values of `manip_items` back into the selected node's parameters (move and rotate modes).
// Non-finite values are never written.
void apply_manip(graph::Graph_Context* graph);
// What the gizmo module's picking reads of a frame: the 3D view's widget id and rectangle (window pixels)
// and the pointer as the UI context holds it.
struct Manip_Pointer {
    u64 view_id = 0;
    std::array<i32, 2> view_position{};
    std::array<i32, 2> view_size{};
    qrf::gizmos::Pointer_Input input;
};
// The pointer, buttons, Shift, hovered and active widgets and UI scale of the UI context.
qrf::gizmos::Pointer_Input gizmo_pointer_input(const qui::Context& ui);
// The 3D view's widget id and rectangle as the viewport panel left them in the previous frame's UI (the
// hovered and active widgets are that frame's too), with the pointer of `ui`.
Manip_Pointer frame_manip_pointer(const qui::Context& ui);
// The 3D view's rectangle (x, y, width, height) the viewport panel last published.
std::array<i32, 4> gizmo_view_rect();

// Step 12 in its calling order: generation, scene item, the gizmo module's picking and dragging (when a
// pointer is given), write-back, and the scene items emptied when nothing is selected.
void update_manipulators(graph::Graph_Context* graph, u64 current_camera_id, const Manip_Pointer* pointer = nullptr);

// ---- The render pass -----------------------------------------------------------------------------------------

// Step 13: `gizmos_resize`, then, once the module's mesh uploads are complete, samples 0 to 3 each drawn
// (items scaled for `ui_scale`, the UI toolkit's scale) and accumulated, stopping at the first failure.
// Returns the number of samples accumulated. When nothing the samples read (the view's size, the scale,
// the mode, the camera, the items, the accumulation texture) changed since the last pass that accumulated
// all four with every program it needed, nothing is drawn: the accumulation still holds them (4).
i64 render_gizmo_samples(std::array<i32, 2> viewport_size, f64 ui_scale = 1.0);

// Sets the hooks of frame steps 11, 12 and 13.
void install_gizmo_hooks(App_Hooks& hooks);

}  // namespace relvyn
