#pragma once
// The gizmo module's shared state: the manipulator item record `Manip` with its kind and the manipulator
// mode, the camera record `Gizmo_Camera` of the camera the viewport looks through, the two item lists
// and the module's per-frame globals. The application fills the camera record, the matrix, the size
// and the terrain offset every frame and rebuilds the item lists from the selected node; picking,
// dragging and drawing read and change them. All vectors are world space, z up. Main thread only.
//
// The render objects of the module (the "Gizmos" texture and target, where each sample is drawn, and
// the "Gizmos_accum" texture and target, where the four jittered samples are added at a quarter weight
// each) and the three procedures of the sample pass live here too.
#include <array>
#include <vector>

#include "core/types.h"
#include "qrf/gizmos/shapes.h"
#include "qri/promise.h"

namespace qri {
struct Context;
struct Texture;
struct Target;
struct Buffer;
struct Technique_Program;
}  // namespace qri

namespace qrf::gizmos {

using Vec3 = std::array<f64, 3>;
using Vec2 = std::array<f64, 2>;
// 4 x 4 matrix, column-major: element (row r, column c) at [c * 4 + r].
using Mat4 = std::array<f64, 16>;

// A rotation as a unit quaternion.
struct Quaternion {
    f64 x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

// What an item stands for. Values 1 to 10 are scene kinds (lights, forces) this program never makes.
enum class Manip_Kind : i64 { Camera = 11, Move_2D = 12, Rotate_2D = 13 };

enum class Manip_Mode : i64 { Move = 0, Rotate = 1, Scale = 2, None = 3 };

// One manipulator or scene item. A newly allocated item starts zeroed (its quaternions included);
// fields a frame does not write keep their values from earlier frames.
struct Manip {
    Vec3 position{};              // where the handles are drawn
    f64 scale = 0;                // world units per unit of handle geometry (screen-constant size)
    bool hover_x = false, hover_y = false, hover_z = false;
    bool center_hovered = false;
    bool hovered = false;
    bool shift_held = false;
    bool dragging = false;
    Vec2 drag_mouse_delta{};
    Vec3 drag_start_position{};   // `position` at the start of a drag
    Vec3 move_offset{};           // offset of the current move drag from `drag_start_position`
    Quaternion orientation{0, 0, 0, 0};          // base orientation of the item
    Quaternion dragged_orientation{0, 0, 0, 0};  // after the current rotate drag
    Vec2 rotate_screen_tangent{};
    f64 rotate_angle = 0;         // radians; the camera scene item keeps its vertical field of view here
    f64 rotate_start_angle = 0;
    std::array<bool, 3> show_whole{};
    Manip_Kind kind{};
    i64 active_anchor = 0;
    Vec3 anchor_point{};
    Vec3 focus_point{};
    Vec3 focus_point_start{};
    f64 yaw = 0;                  // radians (camera item)
    Vec3 scale_ratio{};           // per-axis scale the scale manipulator draws; (1, 1, 1) from the generator
    friend bool operator==(const Manip&, const Manip&) = default;
};

// The camera the viewport looks through, reduced to what the gizmo module needs.
struct Gizmo_Camera {
    Vec3 position{};
    Vec3 forward{};
    Vec3 right{};
    Vec3 up{};
    f64 fov = 0;  // horizontal field of view, degrees
    bool moved_by_input = false;
    bool orthographic = false;
    f64 orthographic_width = 0;
    f64 aspect = 0;
    Vec2 screen_scale{};  // applied to normalised device coordinates before a ray is built
    f64 viewport_width = 0;
    friend bool operator==(const Gizmo_Camera&, const Gizmo_Camera&) = default;
};

// ---- Module globals --------------------------------------------------------------------------------

extern std::vector<Manip> manip_items;   // of the selected node: 0, 1 or 2 items
extern std::vector<Manip> scene_items;   // the selected Camera node's scene item, or none
extern Manip_Mode manip_mode;            // starts as Move
extern Mat4 view_projection;             // projection x view of the viewing camera
extern Gizmo_Camera gizmo_camera;
extern f64 gizmo_size;                   // the user's manipulator size
extern Vec3 terrain_offset;              // node plane coordinates to world: each −(terrain size) / 50 / 2
extern bool manip_has_mouse;

// ---- Render objects and the sample pass ------------------------------------------------------------

// The module's GPU state. The module's start-up fills it (render context, the two storage buffers of
// the meshes with their upload promises and the mesh range table, the "FOR_MAIN" programs of the
// four gizmo techniques, the four render objects); `fini` gives the objects back and zeroes it.
struct Gizmo_Render_State {
    qri::Context* gizmo_context = nullptr;
    qri::Buffer* b_vertices = nullptr;       // every mesh's records, one range per mesh
    qri::Buffer* b_line_vertices = nullptr;  // the polylines' points
    qri::Promise_Group upload_promises;
    std::array<Mesh_Range, GIZMO_MESH_COUNT> mesh_ranges{};
    qri::Technique_Program* gizmo_move = nullptr;    // draws MOVE_MANIP and MOVE_2D_MANIP
    qri::Technique_Program* gizmo_rotate = nullptr;  // ROTATE_MANIP and ROTATE_2D_MANIP
    qri::Technique_Program* gizmo_scale = nullptr;   // SCALE_MANIP
    qri::Technique_Program* gizmo_accum = nullptr;
    qri::Texture* gizmo_texture = nullptr;  // "Gizmos"
    qri::Target* gizmo_target = nullptr;    // "Gizmos"
    qri::Texture* accum_texture = nullptr;  // "Gizmos_accum"
    qri::Target* accum_target = nullptr;    // "Gizmos_accum"
    // The last sample pass left a manipulator out, or did not accumulate, because a program it needs was
    // still being built: later frames must run for it to appear.
    bool programs_pending = false;
};

Gizmo_Render_State& gizmo_render_state();

// Keeps the four render objects at the viewport's size, each side at least 4 pixels. Nothing while the
// module is not started (no "Gizmos" target) or the size is unchanged. A texture or target that cannot
// be created stops it there: the new objects made so far are destroyed, the previous four stay current
// and the next frame tries again. True when the objects were replaced.
bool gizmos_resize(std::array<i32, 2> viewport_size);

// One jittered sample into "Gizmos": false when the target is missing or the mesh uploads are not
// complete; otherwise clears the target to transparent black, gives every item its screen-constant
// scale for the UI scale and, unless the mode is None, draws the manipulator items. `viewport` is the
// 3D view's rectangle (x, y, width, height in pixels).
bool render_sample(i64 sample, std::array<i32, 4> viewport, f64 ui_scale);

// Adds "Gizmos" into "Gizmos_accum" at a quarter weight (the accumulation is cleared first at sample 0).
// False when the `gizmo_accum` program is not usable or the draw cannot be recorded.
bool render_accum(i64 sample);

// Draws the scene items' own gizmos; this program has none to draw.
void render_item_gizmos(i64 sample);

// Gives back every object of the module's state and returns the module to its state before start-up:
// waits for the mesh uploads still pending (running frame executions, so that no upload lands in a heap
// range after it was given back), destroys both buffers, the "Gizmos" texture and target and the
// accumulation texture and target (null handles skipped), frees the upload promise group, empties the
// item lists and zeroes every field and global. Technique programs stay with the render context. A
// second call changes nothing. Main thread.
void fini();

}  // namespace qrf::gizmos
