/*
 * Draws text labels, optionally with icons, highlighted ranges or wrapped lines, inside rectangles
 * given by the caller or taken from the layout. The drawing functions resolve a font id to a
 * loaded font, compute a pen position from the rectangle and alignment options, and draw under a
 * clip rectangle that they pop again. Measuring and drawing of highlighted text share one
 * splitter, so both see the same pieces. State lives in `Context`: style sizes and colors are
 * pushed temporarily and must be popped on each path that pushed them.
 */
#include "qui/label.h"

#include <algorithm>
#include <cmath>

#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/renderer/font.h"

namespace qui {

namespace {

// An id past the end of the font table and an empty slot both report an assertion and give null.
// Callers test for null and leave early with a neutral result, such as width 0 or the unchanged
// cell.
Font* font_of(Context& ctx, Font_Id id) {
    const usize i = usize(id);
    Font* f = i < ctx.style.fonts.size() ? ctx.style.fonts[i] : nullptr;
    if (!f) runtime_assertion("label drawn with a font id that has no loaded font");
    return f;
}

// The line box height of a font: its character height times the line height, truncated.
i32 line_box(const Context& ctx, const Font& f) {
    return i32(std::trunc(f64(f.character_height) * ctx.style.line_height));
}

// Each push needs one `pop_draw_clip_rect` in the same function. The early returns in this file
// come before the push, which keeps the clip stack balanced; keep that order when adding another.
void push_draw_clip(Context& ctx, Rect r) {
    renderer::push_draw_clip_rect(ctx.renderer, true, {f32(r.x), f32(r.y)}, {f32(r.w), f32(r.h)});
}

}  // namespace

// Returns the pen position: x is the text's left edge, y its baseline. `extra_width` is counted as
// part of the text for alignment, which lets a caller reserve room for an icon. Without a font the
// rectangle's corner is returned.
Int2 get_text_position(Context& ctx, Rect rect, std::string_view text, i32 extra_width, Font_Id font,
                       Widget_Opts opts) {
    Font* f = font_of(ctx, font);
    if (!f) return {rect.x, rect.y};
    const f32 w = renderer::measure_text(*f, text) + f32(extra_width);
    const f64 ch = f64(f->character_height), lh = ctx.style.line_height;
    // The line box is centred in the rectangle and the baseline lies at 80% of its height. With
    // height 16, line height 1.5 and a rectangle 30 high, the box is 24, the gap above it 3 and
    // the baseline offset 19, so y is rect.y + 22.
    const i32 y = rect.y + (rect.h - i32(std::trunc(ch * lh))) / 2 + i32(std::trunc(ch * 0.8 * lh));
    i32 x;
    if (opts.has(Widget_Opt::Text_Align_Center)) {
        x = rect.x + rect.w / 2 - i32(std::trunc(w / 2));
    } else if (opts.has(Widget_Opt::Text_Align_Right)) {
        x = rect.x + rect.w - i32(std::trunc(w)) - ctx.style.size(Size_Id::Padding_X);
    } else {
        x = rect.x + ctx.style.size(Size_Id::Padding_X);
    }
    return {x, y};
}

i32 draw_label(Context& ctx, Rect rect, std::string_view text, Color color, Font_Id font, Widget_Opts opts) {
    Font* f = font_of(ctx, font);
    if (!f) return 0;
    // Shortening comes before positioning, so centred and right-aligned text is placed by the
    // width that is really drawn.
    if (!opts.has(Widget_Opt::No_Ellipses))
        text = common::truncate_string(*f, text, rect.w - 2 * ctx.style.size(Size_Id::Padding_X));
    if (opts.has(Widget_Opt::No_Interact)) color = ctx.style.color(Color_Id::Text_Dim);
    const Int2 pos = get_text_position(ctx, rect, text, 0, font, opts);
    push_draw_clip(ctx, rect);
    const i32 width = draw_text(ctx, pos, text, color, font);
    renderer::pop_draw_clip_rect(ctx.renderer);
    return width;
}

void draw_text_icon_label(Context& ctx, u64 id, Rect rect, std::string_view text, std::string_view icon, Color color,
                          Font_Id font, Widget_Opts opts) {
    if (icon.empty()) {
        draw_label(ctx, rect, text, color, font, opts);
        return;
    }
    Font* f = font_of(ctx, font);
    if (!f) return;
    if (opts.has(Widget_Opt::No_Interact)) color = ctx.style.color(Color_Id::Text_Dim);
    // The real padding is read before it is overridden with 0. The override puts a left-aligned
    // icon flush with the rectangle's edge, while the saved value still keeps the text clear of
    // the right edge.
    const i32 pad = ctx.style.size(Size_Id::Padding_X);
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    // The icon is a square of side `rect.h`, passed as extra width so icon and text are aligned as
    // one block.
    const Int2 pos = get_text_position(ctx, rect, text, rect.h, font, opts);
    push_draw_clip(ctx, rect);
    const i32 text_x = pos[0] + rect.h;
    // For a left-aligned label at x 10, 200 wide and 24 high with padding 5, the text starts at 34
    // and may take 210 - 5 - 34 = 171 pixels.
    if (!opts.has(Widget_Opt::No_Ellipses) && !text.empty())
        text = common::truncate_string(*f, text, rect.x + rect.w - pad - text_x);
    draw_text(ctx, {text_x, pos[1]}, text, color, font);
    draw_widget_icon(ctx, id, {pos[0], rect.y, rect.h, rect.h}, icon, opts);
    renderer::pop_draw_clip_rect(ctx.renderer);
    pop_size(ctx);
}

namespace {

// The pieces of a highlighted label in order, each with whether it is a highlighted range. Every range is
// clamped into [end of the previous one, text length]; an empty range yields nothing, so unsorted,
// overlapping or stale ranges never slice outside the text.
template <class Piece>
void for_each_highlight_piece(std::string_view text, std::span<const Text_Range> ranges, Piece piece) {
    const i64 n = i64(text.size());
    i64 last = 0;
    for (const Text_Range& range : ranges) {
        // For "abcdef" with ranges {1,3} and {2,5}, the second start is raised to 3, giving plain
        // "a", lit "bc", lit "de", plain "f".
        const i64 start = std::clamp(range.first, last, n);
        const i64 end = std::clamp(range.second, start, n);
        if (end <= start) continue;
        if (last != start) piece(text.substr(usize(last), usize(start - last)), false);
        piece(text.substr(usize(start), usize(end - start)), true);
        last = end;
    }
    // The tail is passed on even when it is empty, so callbacks must accept an empty piece.
    piece(text.substr(usize(last)), false);
}

}  // namespace

// Text is never shortened here; what overruns the rectangle is clipped. The result is the total
// advance of the pieces, which `draw_text_with_icons` uses to place its icons.
i32 draw_highlighted_label(Context& ctx, Rect rect, std::string_view text, std::span<const Text_Range> ranges,
                           Widget_Opts opts) {
    const Color base = ctx.style.color(opts.has(Widget_Opt::No_Interact) ? Color_Id::Text_Dim : Color_Id::Text);
    push_color(ctx, Color_Id::Text, base);
    if (!ctx.window_stack.empty() && ctx.window_stack.back() && ctx.renderer.draw_list)
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
    const Int2 pos = get_text_position(ctx, rect, text, 0, Font_Id::Font, opts);
    push_draw_clip(ctx, rect);
    const Color plain = ctx.style.color(Color_Id::Text), bold = ctx.style.color(Color_Id::Text_Highlight);
    i32 width = 0;
    if (ranges.empty()) {
        width = draw_text(ctx, pos, text, plain, Font_Id::Font);
    } else {
        i32 x = pos[0];
        for_each_highlight_piece(text, ranges, [&](std::string_view piece, bool lit) {
            if (!piece.empty())
                x += draw_text(ctx, {x, pos[1]}, piece, lit ? bold : plain, lit ? Font_Id::Font_Bold : Font_Id::Font);
        });
        width = x - pos[0];
    }
    renderer::pop_draw_clip_rect(ctx.renderer);
    pop_color(ctx);
    return width;
}

// Both fonts must be loaded, even when no range is highlighted; otherwise the width is 0.
i32 highlighted_label_width(Context& ctx, std::string_view text, std::span<const Text_Range> ranges) {
    Font* plain = font_of(ctx, Font_Id::Font);
    Font* bold = font_of(ctx, Font_Id::Font_Bold);
    if (!plain || !bold) return 0;
    // Piece by piece, each truncated to whole pixels, as the drawing advances.
    i32 width = 0;
    for_each_highlight_piece(text, ranges, [&](std::string_view piece, bool lit) {
        if (!piece.empty()) width += i32(std::trunc(renderer::measure_text(lit ? *bold : *plain, piece)));
    });
    return width;
}

void empty_notice(Context& ctx, std::string_view icon, std::string_view message) {
    layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    const Rect c = layout_next(ctx);
    // The notice is 220 units high: the icon row takes 160 and each text row 18, so three lines
    // come to 214.
    const Rect notice = align_rect({0, 0, c.w, resolve_unit(ctx, Unit(220))}, c, Anchor::Center, {0, 0});
    layout_queue_rect(ctx, notice);
    begin_sub_layout(ctx, Unit(0), Unit(0));
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    layout_row(ctx, {Unit(0)}, {Unit(160)}, true);
    draw_widget_icon(ctx, ~u64(0), layout_next(ctx), icon, {});
    layout_row(ctx, {Unit(0)}, {Unit(18)}, true);
    // A missing font skips only the text. There is no early return here because the sub-layout and
    // the pushed spacing still have to be closed below.
    if (Font* f = font_of(ctx, Font_Id::Font)) {
        // In a panel narrower than the column the lines take the width a label leaves for its text, so
        // no line is shortened; a word wider than that is broken.
        const i32 width = std::min(resolve_unit(ctx, Unit(320)), c.w - 2 * ctx.style.size(Size_Id::Padding_X));
        const auto lines = common::format_to_fitting_lines(*f, message, std::max(width, 1));
        for (std::string_view line : lines)
            draw_label(ctx, layout_next(ctx), line, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
                       {Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
    }
    end_sub_layout(ctx);
    pop_size(ctx);
}

// Text that fits on one line is drawn as an ordinary icon label; longer text wraps and the cell
// grows downwards. The returned rectangle is the one really occupied, so callers should use it
// rather than assume the original cell height.
Rect notice_label(Context& ctx, u64 id, std::string_view text, std::string_view icon, Color color, Font_Id font) {
    const Rect cell = layout_next(ctx);
    Font* f = font_of(ctx, font);
    if (!f) return cell;
    const i32 pad = ctx.style.size(Size_Id::Padding_X);
    // These are the same left edges `draw_text_icon_label` uses, so text does not shift sideways
    // when it starts to wrap.
    const i32 text_x = icon.empty() ? cell.x + pad : cell.x + cell.h;
    // A cell that runs past its panel would have its lines cut there: they end where it is clipped.
    i32 right = cell.x + cell.w;
    if (!ctx.clip_stack.empty()) right = std::min(right, ctx.clip_stack.back().x + ctx.clip_stack.back().w);
    const i32 max_width = right - pad - text_x;
    const auto lines = common::format_to_fitting_lines(*f, text, max_width);
    if (max_width <= 0 || lines.len <= 1) {
        draw_text_icon_label(ctx, id, cell, text, icon, color, font, Widget_Opt::No_Ellipses);
        return cell;
    }
    const i32 step = line_box(ctx, *f);
    // The cell already holds the first line, so only the further ones add height: a cell 24 high
    // with three lines and a step of 20 becomes 64.
    const Rect r = layout_regrow_cell(ctx, cell, cell.h + i32(lines.len - 1) * step);
    // The first line sits where the one-line label puts its text; the others follow it.
    const i32 baseline = get_text_position(ctx, cell, lines[0], 0, font)[1];
    push_draw_clip(ctx, r);
    for (i64 k = 0; k < lines.len; ++k) {
        draw_text(ctx, {text_x, baseline + i32(k) * step}, common::without_trailing_white_space(lines[k]), color, font);
    }
    if (!icon.empty()) draw_widget_icon(ctx, id, {cell.x, cell.y, cell.h, cell.h}, icon, {});
    renderer::pop_draw_clip_rect(ctx.renderer);
    return r;
}

i32 draw_text_with_icons(Context& ctx, Rect rect, std::string_view text, std::span<const Text_Range> ranges,
                         std::span<const std::string_view> icons, Widget_Opts opts) {
    const i32 width = draw_highlighted_label(ctx, rect, text, ranges, opts);
    if (icons.empty()) return width;
    Font* f = font_of(ctx, Font_Id::Font);
    if (!f) return width;
    // Repeats the position `draw_highlighted_label` computed from the same arguments, so the icons
    // begin exactly where the text ended. Alignment considers the text alone, not the icons.
    const Int2 pos = get_text_position(ctx, rect, text, 0, Font_Id::Font, opts);
    const i32 s = line_box(ctx, *f);
    const Color tint = ctx.style.color(opts.has(Widget_Opt::No_Interact) ? Color_Id::Text_Dim : Color_Id::Text);
    push_draw_clip(ctx, rect);
    i32 x = pos[0] + width;
    const i32 y = rect.y + (rect.h - s) / 2;
    for (std::string_view icon : icons) {
        draw_icon(ctx, {x, y, s, s}, icon, tint);
        x += s;
    }
    renderer::pop_draw_clip_rect(ctx.renderer);
    // Text and icons together: a text width of 80 and two icons of side 20 give 120.
    return x - pos[0];
}

Rect icon_label_list(Context& ctx, std::string_view text, std::span<const std::string_view> icons,
                     std::span<const Text_Range> ranges, Widget_Opts opts) {
    const Rect cell = layout_next(ctx);
    draw_text_with_icons(ctx, cell, text, ranges, icons, opts);
    return cell;
}

}  // namespace qui
