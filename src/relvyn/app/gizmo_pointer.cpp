// The 3D view's rectangle as the viewport panel publishes it, for the gizmo step.
#include <array>

#include "relvyn/app/terrain_frame.h"

namespace relvyn {

std::array<i32, 4> gizmo_view_rect() {
    const qui::Rect r = viewport_panel_state().rect;
    return {r.x, r.y, r.w, r.h};
}

}  // namespace relvyn
