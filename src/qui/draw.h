#pragma once
// The draw procedures widgets draw with: integer rectangles in, primitives of the frame's draw list out,
// each in the layer (z-index) of the window on top of the window stack.
#include <array>
#include <string_view>

#include "core/types.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/renderer/draw_list.h"
#include "qui/style.h"

namespace qui {

struct Context;

// Starts a draw command at the layer of the window being built, for widgets that write primitives
// themselves; false (nothing to draw into) outside a window or without a draw list.
bool begin_window_draw(Context& ctx);
// One filled rect.
void draw_rect(Context& ctx, Rect rect, Color color);
// A widget's background: a rounded rect with the corners and radius its options select (right, left,
// bottom or top corners only, none with `No_Round_Corners`, else all four; radius 0 with
// `No_Round_Corners`, `Corner_Radius2` with `Wide_Round_Corners`, else `Corner_Radius`).
void draw_widget_rect(Context& ctx, Rect rect, Color color, Widget_Opts opts = {});
// The frame of a rect, one scaled line wide: a rounded outline, four bars with `No_Round_Corners`,
// nothing with `No_Frame`.
void draw_box(Context& ctx, Rect rect, Color color, Widget_Opts opts = {});
// The hover highlight of a control and the press ripple of the last pressed one.
void draw_control_frame(Context& ctx, u64 id, Rect rect, Widget_Opts opts = {});
// An anti-aliased line at least one pixel wide.
void draw_line(Context& ctx, Int2 p0, Int2 p1, Color color);
// The dashed outline of a rect.
void draw_dashed_box(Context& ctx, Rect rect, Color color);
// A textured rect; uv0 at the top-left corner, uv1 at the bottom-right.
void draw_image(Context& ctx, Rect rect, renderer::Texture_Id texture, Color tint,
                std::array<f64, 2> uv0, std::array<f64, 2> uv1);
// The text on the baseline at pos in the style's font of the id; returns the pen's x advance, truncated
// (0 for an empty text). A colour of alpha 0 only measures.
i32 draw_text(Context& ctx, Int2 pos, std::string_view text, Color color, Font_Id font);

}  // namespace qui
