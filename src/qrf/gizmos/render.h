#pragma once
// Drawing of the active manipulator: the screen-constant scale of every item, and `render_manip`, which
// records one draw per item of `manip_items` into the "Gizmos" target for one of the four jittered
// samples of a frame (move, rotate or scale path by `manip_mode`). Only commands are recorded; the render
// interface replays them on the main thread.
//
// Matrices and geometry are f64 (column-major, column vectors) and become f32 only when written as
// uniforms. Uniforms are written by their declared position in the technique file, each element compared
// with the program's stored value first, so that an unchanged uniform is not uploaded again.
#include <array>
#include <span>

#include "core/types.h"
#include "qrf/gizmos/gizmos.h"
#include "qri/command.h"

namespace qri {
struct Program;
}

namespace qrf::gizmos {

// The 3D view's rectangle in pixels: x, y, width, height (only the size is used).
using Viewport_Rect = std::array<i32, 4>;

// Sub-pixel offsets (a, b) of the four samples; sample s moves the image by (a / width, b / height) in
// normalised device coordinates, half of (a, b) in pixels.
constexpr std::array<std::array<f64, 2>, 4> sample_jitter = {{{-0.25, -0.75}, {0.75, -0.25}, {-0.75, 0.25}, {0.25, 0.75}}};

// T(a / width, b / height, 0) x `view_projection` for the sample's jitter (a, b).
Mat4 jittered_view_projection(i64 sample, f64 width, f64 height);

// The outward normals of the view's bottom, right, top and left planes through the camera, from the rays
// through the four screen corners. An orthographic camera's corner rays coincide and give no plane: its
// normals, like any normal that would not be finite, are zero (the line clipping skips a zero plane).
std::array<Vec3, 4> frustum_side_normals(f64 width, f64 height);

// Translation to the item's `position` times a uniform scale by its `scale`; the orientation is not in it.
Mat4 item_model_matrix(const Manip& item);

// The render interface's default draw state with premultiplied-alpha blending (ONE, ONE_MINUS_SRC_ALPHA
// for colour and alpha) on attachment 0 and viewport 0 covering the "Gizmos" target. The depth flags are
// set per item by the path.
qri::Draw_State gizmo_draw_state();

// The hover mask of the move technique: which of the mesh's handle forms are shown for the item's hover
// flags (bits 2 to 11 and 21 of the move mesh's flag words).
i32 move_hover_mask(const Manip& item);

// The hover mask of the rotate technique: the first part from the hover flags (bit 17 during a drag of a
// ring), the dragged rings' bits 10 to 12, bit 21 for a camera item (kinds 2, 4 and 11) and the rings
// drawn whole (bits 23 to 25).
i32 rotate_hover_mask(const Manip& item);

// The hover mask of the scale technique: the drag bits alone while a hovered handle is dragged, else the
// hovered handle's bit, the plane pairs (hovered and not hovered) and bit 23 for the centre.
i32 scale_hover_mask(const Manip& item);

// T(position) x R(orientation) x S(scale): the scale manipulator turns with the item.
Mat4 scale_model_matrix(const Manip& item);

// The rotate manipulator's frames for one item and the sample's view-projection `pv` (all f64, finite):
struct Rotate_Frame {
    Vec3 eye{};          // the camera, or for an orthographic one the point `orthographic_width` from the
                         // item on the sight line through the item's point on screen
    Mat4 whole{};        // unit circle of the x-y plane onto the sphere's silhouette circle seen from the eye
    Mat4 sector{};       // the dragged ring's plane (the silhouette circle when that ring is drawn whole)
    Mat4 arrow_start{};  // sector x Rz(start + pi/2) x Rx(-pi/2) x S(0.15, 0.15, 1)
    Mat4 arrow_end{};    // the same at start + turn
    Mat4 dir{};          // T(position) x Rz(yaw) x S(scale): the camera item's ring about X
};
// With the eye within `scale` of the item the silhouette circle collapses onto the item; with the eye at
// the item the camera's forward stands for the sight line, and the camera's right for a sight line
// along its up.
Rotate_Frame rotate_frame(const Manip& item, const Mat4& pv);

// The guide line of world axis `axis` (0 to 2) through the item, 1000 scales each way, cut to the view:
// first point x, y, second point x, y in normalised device coordinates of `pv`, or all zero when nothing
// of it is in view. The cut is decided with the frame's unjittered `view_projection`, so that a line
// through the view's edge is kept in every sample.
std::array<f64, 4> axis_guide_line(const Manip& item, usize axis, const Mat4& pv, f64 width, f64 height);

// Writes one uniform, given by its declared position in the program's technique, as 32-bit words. Each
// word is compared with the stored one (as a float when `floats`: NaN always differs) and stored when it
// differs; when any changed, the uniform's register is marked dirty (registers 128 and above get no bit).
// Uniforms the program does not hold (no register) are skipped.
void set_uniform(qri::Program* program, usize position, std::span<const u32> words, bool floats);

// Every item of `manip_items`, then of `scene_items`, gets the `scale` that keeps it the same size on
// screen: `gizmo_size` x `ui_scale` x (orthographic: `orthographic_width` x 140 x 0.00036; perspective:
// fov / 60 x distance to the camera x 140 / viewport width). A view narrower than one pixel counts as one
// pixel wide, and a result that is not finite becomes 0.
void update_gizmo_scale(f64 ui_scale);

// Records the draws of every item of `manip_items` for `sample` (0 to 3) into the "Gizmos" target: the
// move path for every item in move mode and for 2D move items in rotate mode, the rotate path for the
// other items in rotate mode, the scale path in scale mode. Ends
// at the first item whose technique has no usable program; a draw that cannot be recorded is skipped.
// Nothing while the module is not started.
void render_manip(Viewport_Rect viewport, i64 sample);

}  // namespace qrf::gizmos
