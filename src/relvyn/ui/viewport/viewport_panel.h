#pragma once
// The viewport panel's body around the 3D view: the strip of dropdown menus (planet resolution, terrain
// definition and size, the quality/mode label, View, cameras), the notice of what to fix in the graph
// when nothing can render, the manipulator switcher at the view's top left, the statistics box at its
// top right, and the manipulator commands of the frame. Main thread only, inside the UI frame.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace relvyn::nodes {
struct Node_Camera;
}

namespace relvyn {

struct Project;
struct Render_Quality_Settings;

// One row of a strip list: the command it performs, its label, whether it shows the tick, and what its
// tooltip says (empty: none).
struct Viewport_Menu_Row {
    std::string command;
    std::string label;
    bool ticked = false;
    std::string note{};
};
// The rows of "#Resolution"; of "#Definition" (the metres-per-pixel rows kept for the terrain size, then
// the terrain-size rows); and of "Quality" (ticked only when the whole record equals the preset's). While
// the terrain engine runs, a resolution or definition row that is not ticked and whose definition the device
// cannot hold (`terrain_definition_check`) notes so, with what it needs and what there is.
std::vector<Viewport_Menu_Row> viewport_resolution_rows(const Project* project);
std::vector<Viewport_Menu_Row> viewport_meters_rows(const Project* project);
std::vector<Viewport_Menu_Row> viewport_terrain_size_rows(const Project* project);
std::vector<Viewport_Menu_Row> viewport_quality_rows(const Render_Quality_Settings& quality);

// A header of the strip: its width in pixels is the label's width in `Font_Small` plus 2 x `Padding_X`, plus
// 1.5 x `Padding_X` truncated, plus `Height`; it is taken off the right end of the current layout's body.
// A click opens its popup, or closes it when open. With `icon_only` it shows its icon and arrow without
// the label, each in a square of the strip's height (`viewport_menu_icon_width`), and the label becomes
// its tooltip.
i32 viewport_menu_button_width(const qui::Context& ctx, std::string_view label);
i32 viewport_menu_icon_width(i32 strip_height);
void viewport_menu_button(qui::Context& ctx, std::string_view label, std::string_view popup_id, std::string_view icon,
                          bool icon_only = false);

// The "#Cameras" header: "Default" for the project's own camera, else the node's label, else "Camera %d"
// by its 1-based place among the enabled Camera nodes (0 when it is not among them).
std::string viewport_camera_label(Project* project, nodes::Node_Camera* camera);

// The strip in the next layout cell. Its headers are placed from the right end; when they do not all fit,
// the quality/mode label is left out, and then "#Resolution", "#Definition", "View" and "#Cameras", in
// this order, show their icons alone until the rest fits, so that no header is cut off.
void ui_viewport_dropdown_menus(qui::Context& ctx);

// The notice's heading for that many messages.
std::string viewport_notice_heading(usize messages);

// The panel's state kept between frames (not saved).
struct Viewport_Panel_Globals {
    qrf::gizmos::Manip_Mode manip_mode_before_hide = qrf::gizmos::Manip_Mode::Move;
    std::array<f64, 32> intervals{};  // UI frame intervals, seconds
    i64 write_index = 0;
    i64 fill = 0;
    f64 previous_reading = 0;
    bool has_reading = false;
};
Viewport_Panel_Globals& viewport_panel_globals();

// One reading of the clock (seconds) into the frame-interval ring; the rate shown: 1 / max(mean, 0.001),
// 0 while there is no interval yet. The first reading only records the clock.
f64 viewport_framerate_reading(f64 now);

// The render interface's memory in use: texture bytes of every kind, target and heap bytes (buffers not
// counted), from a copy of the counters taken under their lock.
u64 viewport_used_vram();

// The panel body: the strip in `menus`, then the notice or the 3D view with its overlays, then the
// manipulator commands.
void ui_viewport(qui::Context& ctx, qui::Rect menus);

}  // namespace relvyn
