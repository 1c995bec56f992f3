#pragma once
// Label drawing: where a text sits in its rect (aligned on a common baseline), shortening with "...",
// dimming of widgets that cannot be used, an icon in front of a text, search matches in bold, the
// empty-list notice, notices wrapped whole and labels followed by inline icons.
#include <span>
#include <string_view>
#include <utility>

#include "core/types.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/style.h"

namespace qui {

struct Context;

// A byte range [start, end) into a text, as the search matcher returns them.
using Text_Range = std::pair<i64, i64>;

// The pen position (x of the text's left edge, y of its baseline) of the text aligned in the rect.
Int2 get_text_position(Context& ctx, Rect rect, std::string_view text, i32 extra_width, Font_Id font,
                       Widget_Opts opts = {});
// The text aligned in the rect, shortened with "..." unless `No_Ellipses`, dimmed with `No_Interact`;
// returns the width drawn.
i32 draw_label(Context& ctx, Rect rect, std::string_view text, Color color, Font_Id font, Widget_Opts opts = {});
// An icon as tall as the rect followed by the text; the pair is aligned as one block.
void draw_text_icon_label(Context& ctx, u64 id, Rect rect, std::string_view text, std::string_view icon, Color color,
                          Font_Id font, Widget_Opts opts = {});
// The text with the ranges drawn bold in `Text_Highlight`; returns the width drawn. Ranges are clamped into
// [end of the previous range, text length] and empty ones skipped.
i32 draw_highlighted_label(Context& ctx, Rect rect, std::string_view text, std::span<const Text_Range> ranges,
                           Widget_Opts opts = {});
// The width `draw_highlighted_label` draws the text at (the ranges in `Font_Bold`, the rest in `Font`,
// ranges clamped the same way), without drawing it.
i32 highlighted_label_width(Context& ctx, std::string_view text, std::span<const Text_Range> ranges);
// A large icon over a short centred message, in the current layout. The message is broken into lines no
// wider than 320 units or the cell, whichever is narrower, and never shortened.
void empty_notice(Context& ctx, std::string_view icon, std::string_view message);
// A notice the user must read whole, in the next cell: a text that fits is drawn as
// `draw_text_icon_label` draws it (no "..."); a longer one goes on over further lines, broken at the
// visible part of the cell (the cell clipped by the current clip rect; a word too long for a line between
// its runes), one line height apart, and the cell, with the layout's extent, grows by those lines.
// Returns the cell taken.
Rect notice_label(Context& ctx, u64 id, std::string_view text, std::string_view icon, Color color,
                  Font_Id font = Font_Id::Font);

// `draw_highlighted_label` in the rect followed by the icons, each a square as tall as the text's line
// box, placed one after the other behind the drawn text, in the colour `Text` (`Text_Dim` with
// `No_Interact`). Returns the width drawn, the text and its icons.
i32 draw_text_with_icons(Context& ctx, Rect rect, std::string_view text, std::span<const Text_Range> ranges,
                          std::span<const std::string_view> icons, Widget_Opts opts = {});
// The same in the next cell of the current layout; returns the cell.
Rect icon_label_list(Context& ctx, std::string_view text, std::span<const std::string_view> icons,
                     std::span<const Text_Range> ranges = {}, Widget_Opts opts = {});

}  // namespace qui
