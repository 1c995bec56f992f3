/*
 * Hands out rectangles for widgets from a stack of layouts and keeps a second stack of clip rects
 * that is mirrored into the draw list. A row pattern is resolved into pixel widths and heights,
 * and `layout_next` then walks it cell by cell unless rects are queued, which go first. Cuts,
 * splits, regrown cells and the row peek work through that queue, which is last in, first out.
 * Positions and `next_row` are relative to the layout's body, while queued rects, `max` and
 * `last_rect` are absolute. Nested layouts pass their extent to the parent when they end.
 */
#include "qui/layout.h"

#include <algorithm>

#include "qui/context.h"

namespace qui {

namespace {

// The default argument is evaluated at the call site, so the assertion reports the layout
// operation that failed and not this helper.
Layout* current_layout(Context& ctx, const std::source_location& location = std::source_location::current()) {
    if (ctx.layout_stack.empty()) {
        runtime_assertion("layout operation without a current layout", location);
        return nullptr;
    }
    return &ctx.layout_stack.back();
}

i32 right(Rect r) { return r.x + r.w; }
i32 bottom(Rect r) { return r.y + r.h; }

// Resolves units into a fixed array of 16: later results are not stored but count in the sum; the last
// zero (when stored) takes the rest of `extent` after `start`, the spacings and the other widths.
void fill_pattern(Context& ctx, Small_Array<i32, 16>& out, std::span<const Unit> units, i32 extent, i32 start,
                  i32 spacing) {
    out.clear();
    i64 sum = 0;
    i64 zero = -1;
    for (usize i = 0; i < units.size(); ++i) {
        const i32 v = resolve_unit(ctx, units[i]);
        out.push(v);
        sum += v;
        // Of several zeros only the last one takes the rest; the earlier ones stay 0 wide. With
        // extent 300, start 0, spacing 5 and the results 50, 0, 70, the zero becomes 300 - 120 - 0
        // - 10 = 170.
        if (v == 0) zero = i64(i);
    }
    if (zero >= 0 && zero < out.len) out[zero] = i32(extent - sum - start - i64(out.len - 1) * spacing);
}

}  // namespace

Rect intersect_rects(Rect a, Rect b) {
    const i32 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const i32 x1 = std::min(right(a), right(b)), y1 = std::min(bottom(a), bottom(b));
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void push_layout(Context& ctx, Rect body, Int2 scroll) {
    Layout l;
    // Scrolling moves the body's origin and leaves its size alone, so cells shift without changing
    // width.
    l.body = {body.x - scroll[0], body.y - scroll[1], body.w, body.h};
    ctx.layout_stack.push_back(l);
    layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
}

void pop_layout(Context& ctx) {
    if (ctx.layout_stack.empty()) return runtime_assertion("pop_layout on an empty layout stack");
    ctx.layout_stack.pop_back();
}

void begin_sub_layout(Context& ctx, Unit padding_x, Unit padding_y) {
    if (!current_layout(ctx)) return;
    const Rect c = layout_next(ctx, true);
    const i32 px = resolve_unit(ctx, padding_x), py = resolve_unit(ctx, padding_y);
    push_layout(ctx, {c.x + px, c.y + py, c.w - 2 * px, c.h - 2 * py}, {0, 0});
}

void end_sub_layout(Context& ctx) {
    if (ctx.layout_stack.size() < 2) return runtime_assertion("end_sub_layout without a parent layout");
    // Copied because the pop ends the life of the element, and the parent is only on top after it.
    const Layout child = ctx.layout_stack.back();
    ctx.layout_stack.pop_back();
    Layout& parent = ctx.layout_stack.back();
    parent.max[0] = std::max(parent.max[0], child.max[0]);
    parent.max[1] = std::max(parent.max[1], child.max[1]);
    // Each `next_row` counts from its own body, so both are made absolute before they are
    // compared. A parent at y 10 with 40 and a child at y 20 with 60 give max(50, 80) - 10 = 70.
    parent.next_row = std::max(parent.body.y + parent.next_row, child.body.y + child.next_row) - parent.body.y;
}

void layout_row(Context& ctx, std::span<const Unit> widths, std::span<const Unit> heights, bool new_row) {
    Layout* l = current_layout(ctx);
    if (!l) return;
    // Without a new row the pen stays where it is, and a zero width then takes only what is left
    // to the right of it. An empty span of widths or heights keeps the pattern already set.
    if (new_row) l->position = {0, l->next_row};
    if (!widths.empty()) {
        l->col_idx = 0;
        fill_pattern(ctx, l->widths, widths, l->body.w, l->position[0], ctx.style.size(Size_Id::Spacing_X));
        if (l->widths.len == 1) l->widths[0] = std::max(l->widths[0], l->min_single_column);
    }
    if (!heights.empty()) {
        l->row_idx = 0;
        fill_pattern(ctx, l->heights, heights, l->body.h, l->next_row, ctx.style.size(Size_Id::Spacing_Y));
    }
}

Rect layout_next(Context& ctx, bool update_extent) {
    Layout* l = current_layout(ctx);
    if (!l) return {};
    Rect r;
    if (l->rect_buf.len > 0) {
        r = l->rect_buf.pop();
    } else {
        // The wrap waits until the next cell is asked for, so `next_row` already includes the
        // tallest cell of the finished row that updated the extent.
        if (l->col_idx >= l->widths.len) {
            l->position = {0, l->next_row};
            l->col_idx = 0;
        }
        const i32 w = l->widths.len > 0 ? l->widths[l->col_idx] : 0;
        const i32 h = l->heights.len > 0 ? l->heights[std::min<i64>(l->row_idx, l->heights.len - 1)] : 0;
        r = {l->position[0], l->position[1], w, h};
        l->col_idx += 1;
        // Heights advance once per finished row and start over after the last: two heights
        // alternate from row to row.
        if (l->col_idx >= l->widths.len && l->heights.len > 0) l->row_idx = (l->row_idx + 1) % l->heights.len;
        l->position[0] += r.w + ctx.style.size(Size_Id::Spacing_X);
        r.x += l->body.x;
        r.y += l->body.y;
    }
    if (update_extent) {
        l->max[0] = std::max(l->max[0], right(r));
        l->max[1] = std::max(l->max[1], bottom(r));
        // `next_row` already contains the spacing below the cell: a cell at the top of the body,
        // 20 high with spacing 5, gives 25.
        l->next_row = std::max(l->next_row, bottom(r) + ctx.style.size(Size_Id::Spacing_Y) - l->body.y);
    }
    ctx.last_rect = r;
    return r;
}

void layout_queue_rect(Context& ctx, Rect rect) {
    if (Layout* l = current_layout(ctx)) l->rect_buf.push(rect);
}

Rect layout_regrow_cell(Context& ctx, Rect cell, i32 height) {
    Layout* l = current_layout(ctx);
    if (!l) return cell;
    const Rect grown{cell.x, cell.y, cell.w, height};
    if (l->rect_buf.len < i32(l->rect_buf.data.size())) {
        layout_queue_rect(ctx, grown);
        return layout_next(ctx);
    }
    // This must stay in step with the extent update in `layout_next`. The maxima only grow, so a
    // height smaller than the cell's does not take back space.
    l->max[0] = std::max(l->max[0], right(grown));
    l->max[1] = std::max(l->max[1], bottom(grown));
    l->next_row = std::max(l->next_row, bottom(grown) + ctx.style.size(Size_Id::Spacing_Y) - l->body.y);
    ctx.last_rect = grown;
    return grown;
}

void layout_cut_left(Context& ctx, Unit width, Unit spacing) {
    Layout* l = current_layout(ctx);
    if (!l) return;
    const i32 w = resolve_unit(ctx, width), s = resolve_unit(ctx, spacing);
    // The strip is what the next `layout_next` returns, unless more is queued on top of it. It is
    // as tall as the body, so taking it with `update_extent` moves `next_row` below the body's
    // height. Column widths resolved before the cut keep their values until the next `layout_row`.
    l->rect_buf.push({l->body.x, l->body.y, w, l->body.h});
    l->body.x += w + s;
    l->body.w -= w + s;
}

void layout_cut_right(Context& ctx, Unit width, Unit spacing) {
    Layout* l = current_layout(ctx);
    if (!l) return;
    const i32 w = resolve_unit(ctx, width), s = resolve_unit(ctx, spacing);
    l->rect_buf.push({l->body.x + l->body.w - w, l->body.y, w, l->body.h});
    l->body.w -= w + s;
}

void layout_split(Context& ctx, i64 count) {
    Layout* l = current_layout(ctx);
    if (!l) return;
    const Rect c = layout_next(ctx, true);
    // All parts must be queued for them to come out left to right: at most the free places, at least one.
    const i64 n = std::clamp<i64>(count, 1, std::max<i64>(1, 16 - l->rect_buf.len));
    const i32 d = ctx.style.size(Size_Id::Divider);
    const i32 part = i32((c.w - i64(d) * (n - 1)) / n);
    const i32 step = part + d;
    // The last part absorbs the rounding remainder: a width of 101 in three parts with divider 2
    // gives 32, 32 and 33. It is pushed first because the queue returns the newest rect first.
    l->rect_buf.push({c.x + i32(n - 1) * step, c.y, c.w - i32(n - 1) * step, c.h});
    for (i64 k = n - 2; k >= 0; --k) l->rect_buf.push({c.x + i32(k) * step, c.y, part, c.h});
    push_clip_rect(ctx, c, true, {});
}

void layout_fit_labels(Context& ctx, std::span<const std::string_view> labels, bool check_fit, i32 extra) {
    Layout* l = current_layout(ctx);
    if (!l) return;
    i32 widest = 0;
    if (Font* f = ctx.style.font(Font_Id::Font))
        for (std::string_view label : labels) widest = std::max(widest, renderer::text_width(label, *f));
    const i32 w = widest + extra + 2 * ctx.style.size(Size_Id::Padding_X);
    bool new_row = false;
    // Asks whether a cell placed after the last rect would reach the body's right edge; touching
    // it exactly already starts a new row. `last_rect` belongs to the context, so it must still be
    // the neighbouring cell when this is called.
    if (check_fit)
        new_row = ctx.last_rect.x + ctx.last_rect.w + ctx.style.size(Size_Id::Spacing_X) + w >= l->body.x + l->body.w;
    const Unit widths[1] = {Unit(-w)};
    layout_row(ctx, widths, {}, new_row);
}

i32 layout_adaptive_grid(Context& ctx, Unit min_width, Unit row_height) {
    Layout* l = current_layout(ctx);
    if (!l) return 0;
    const i32 m = resolve_unit(ctx, min_width);
    const i32 bw = l->body.w;
    // A minimum of 0 or less fits one column; at most 16 columns can be stored.
    const i32 n = m > 0 ? std::min(bw / m, 16) : 1;
    Small_Array<Unit, 16> widths;
    if (n >= 2) {
        // The division rounds down and the last column, a zero unit, takes the rest: 320 wide with
        // a minimum of 100 and spacing 5 gives three columns of 103, 103 and 104.
        const i32 cell = (bw - (n - 1) * ctx.style.size(Size_Id::Spacing_X)) / n;
        for (i32 i = 0; i < n - 1; ++i) widths.push(Unit(-cell));
        widths.push(Unit(0));
    } else {
        widths.push(Unit(0));
    }
    const Unit heights[1] = {row_height};
    layout_row(ctx, std::span<const Unit>(widths.data.data(), usize(widths.len)), heights, true);
    return n;
}

Rect layout_peek_row_band(Context& ctx) {
    Layout* l = current_layout(ctx);
    if (!l) return {};
    const Rect c = layout_next(ctx, true);
    // Puts the cell back so that the next `layout_next` returns it again. There is room for it:
    // either it came out of the queue or the queue was empty.
    l->rect_buf.push(c);
    if (ctx.clip_stack.empty()) {
        runtime_assertion("layout_peek_row_band without a clip rect");
        return {0, c.y, 100000, c.h};
    }
    return intersect_rects({0, c.y, 100000, c.h}, ctx.clip_stack.back());
}

// Only the size of `rect` counts; its position is ignored. A 30 x 10 rect centred in {10, 20, 100,
// 40} lands at 45, 35, and one larger than the container sticks out on both sides.
Rect align_rect(Rect rect, Rect container, Anchor anchor, Int2 offset) {
    const i32 w = rect.w, h = rect.h, x = container.x, y = container.y, cw = container.w, ch = container.h;
    Rect r{x, y, w, h};
    switch (anchor) {
    case Anchor::Center: r.x = x + (cw - w) / 2; r.y = y + (ch - h) / 2; break;
    case Anchor::Top: r.x = x + (cw - w) / 2; break;
    case Anchor::Left: r.y = y + (ch - h) / 2; break;
    case Anchor::Bottom: r.x = x + (cw - w) / 2; r.y = y + ch - h; break;
    case Anchor::Right: r.x = x + cw - w; r.y = y + (ch - h) / 2; break;
    case Anchor::Top_Left: break;
    case Anchor::Top_Right: r.x = x + cw - w; break;
    case Anchor::Bottom_Left: r.y = y + ch - h; break;
    case Anchor::Bottom_Right: r.x = x + cw - w; r.y = y + ch - h; break;
    }
    r.x += offset[0];
    r.y += offset[1];
    return r;
}

void push_clip_rect(Context& ctx, Rect r, bool intersect, Widget_Opts opts) {
    // One bit per corner: 1 top left, 2 top right, 4 bottom right, 8 bottom left. So 6 is the
    // right side, 9 the left, 12 the bottom and 3 the top.
    u8 mask = 15;
    if (opts.has(Widget_Opt::Round_Right_Corners_Only)) mask = 6;
    else if (opts.has(Widget_Opt::Round_Left_Corners_Only)) mask = 9;
    else if (opts.has(Widget_Opt::Round_Bottom_Corners_Only)) mask = 12;
    else if (opts.has(Widget_Opt::Round_Top_Corners_Only)) mask = 3;
    else if (opts.has(Widget_Opt::No_Round_Corners)) mask = 0;
    if (intersect && !ctx.clip_stack.empty()) {
        const Rect p = ctx.clip_stack.back();
        // Each side cut by the parent keeps only the corners of the opposite side: cut at the left
        // and top, 15 & 6 & 12 leaves 4, the bottom right. The tests need the unclipped `r`, so
        // the intersection comes after them.
        if (r.x < p.x) mask &= 6;
        if (r.y < p.y) mask &= 12;
        if (right(r) > right(p)) mask &= 9;
        if (bottom(r) > bottom(p)) mask &= 3;
        r = intersect_rects(r, p);
    }
    ctx.clip_stack.push_back(r);
    if (!ctx.renderer.draw_list) return;  // no renderer yet: nothing to mirror
    const renderer::Vec2 pos{f32(r.x), f32(r.y)}, size{f32(r.w), f32(r.h)};
    if (opts.has(Widget_Opt::No_Round_Corners)) {
        renderer::_internal_add_clip_rect(ctx.renderer, {pos[0], pos[1], size[0], size[1]});
    } else {
        const i32 radius = ctx.style.size(opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2
                                                                                    : Size_Id::Corner_Radius);
        // The radius as a share of half the shorter side: radius 6 on a 100 x 24 rect gives 12 /
        // 24 = 0.5.
        const f32 rounding = 2.0f * f32(radius) / f32(std::min(r.w, r.h));
        renderer::_internal_add_clip_rect_rounded(ctx.renderer, renderer::Rounded_Corners::from_bits(mask), false,
                                                  pos, size, rounding);
    }
}

void pop_clip_rect(Context& ctx) {
    if (ctx.clip_stack.empty()) return runtime_assertion("pop_clip_rect on an empty clip stack");
    // Uses the same `draw_list` condition as the push, so the two stacks stay paired only if that
    // pointer does not switch between null and set while a clip rect is open.
    if (ctx.renderer.draw_list) renderer::pop_draw_clip_rect(ctx.renderer);
    ctx.clip_stack.pop_back();
}

}  // namespace qui
