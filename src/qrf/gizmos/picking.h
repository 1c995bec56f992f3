#pragma once
// Per-frame picking and dragging of the manipulator handles: which handle of `manip_items` lies under the
// mouse (hover flags, the rotate rings drawn whole, `manip_has_mouse`), then the drag that moves an item
// along an axis, in a plane or in the view plane, or turns it about a ring.
//
// The module sits below the UI toolkit, so the caller hands over what it reads of the UI context as a
// `Pointer_Input` record. Main thread only, once per frame, after the items are generated and before
// they are written back and drawn.
#include <array>

#include "core/types.h"
#include "qrf/gizmos/gizmos.h"

namespace qrf::gizmos {

// Mouse button bits of `Pointer_Input::mouse_down` and `mouse_pressed`.
constexpr u32 MOUSE_LEFT = 1u << 0;
constexpr u32 MOUSE_RIGHT = 1u << 1;
constexpr u32 MOUSE_MIDDLE = 1u << 2;

// What picking and dragging read of the UI context in one frame.
struct Pointer_Input {
    Vec2 mouse_pos{};       // window pixels, y down
    Vec2 mouse_delta{};     // motion of this frame, window pixels, y down
    u32 mouse_down = 0;     // buttons held (MOUSE_* bits)
    u32 mouse_pressed = 0;  // buttons that went down this frame
    bool shift_alone = false;  // the modifier set is exactly {Shift}
    u64 hover_id = 0;       // the UI's hovered and active widgets
    u64 active_id = 0;
    f64 ui_scale = 1.0;
};

// One frame of picking: every item's screen-constant scale, the hover flags of the items (unless an item
// is dragged), the rings drawn whole (rotate mode, every frame), `manip_has_mouse`, then
// `update_manip_drag`. `id` is the 3D view's widget, `viewport_position` and `viewport_size` its
// rectangle in window pixels.
void get_manip_hoverinfo(u64 id, std::array<i32, 2> viewport_position, std::array<i32, 2> viewport_size,
                         const Pointer_Input& ui);

// Starts, continues and ends the drag of a flagged handle and writes the result into the item: a new
// `position` in move mode (the distance limit applied to every item that takes the move drag), a new
// `dragged_orientation` in rotate mode. Nothing while the 3D view is neither hovered nor active. A drag
// step whose geometry gives no finite result (a ray parallel to the drag plane, a grab at a ring's
// centre) leaves the item as it was.
void update_manip_drag(u64 id, std::array<i32, 2> viewport_position, std::array<i32, 2> viewport_size,
                       const Pointer_Input& ui, Mat4 view_projection);

}  // namespace qrf::gizmos
