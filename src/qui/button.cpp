/*
 * Builds the basic widgets on the frame's layout, drawing them anew on each call. The button and
 * the checkbox go through `begin_widget`, which supplies the id, the rectangle and the interaction
 * flags; the text widgets take their cell straight from `layout_next` and report nothing back.
 * Colours and fonts are looked up in `ctx.style` at the moment of drawing, so a push changes the
 * calls after it and has to be popped before the function returns.
 */
#include "qui/button.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/context.h"
#include "qui/common/text.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/font.h"
#include "qui/widgets.h"

namespace qui {

namespace {

// Can return null when the installed assertion procedure returns, so callers test the result
// before using it.
Font* font_of(Context& ctx, Font_Id id) {
    Font* f = ctx.style.font(id);
    if (!f) runtime_assertion("text drawn with a font id that has no loaded font");
    return f;
}

// The fixed ASCII list matches no byte of a multi-byte UTF-8 character, so trimming cannot cut one
// in half.
bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Widget_Result button(Context& ctx, std::string_view label, std::string_view icon, Widget_Opts opts) {
    const Begin_Widget_Result b = begin_widget(ctx, label, opts);
    Widget_Result result = b.result;
    if (result.has(Widget_Result::Click)) result.add(Widget_Result::Submit);
    // Corners: all four, or those of the corner options (Right over Left over Bottom over Top); radius 0
    // with `No_Round_Corners`, else `Corner_Radius` (`Corner_Radius2` when wide).
    if (!opts.has(Widget_Opt::No_Frame)) draw_widget_rect(ctx, b.rect, ctx.style.color(Color_Id::Widget), opts);
    draw_text_icon_label(ctx, b.id, b.rect, label_text(label), icon, ctx.style.color(Color_Id::Text), Font_Id::Font,
                         opts);
    // Drawn last so that the hover overlay and the press ripple lie over the background and the
    // text.
    draw_control_frame(ctx, b.id, b.rect, opts);
    return result;
}

Widget_Result checkbox(Context& ctx, std::string_view label, bool* value, Widget_Opts opts) {
    const Begin_Widget_Result b = begin_widget(ctx, label, opts);
    Widget_Result result = b.result;
    bool on = value && *value;
    if (result.has(Widget_Result::Click)) {
        result.add(Widget_Result::Submit);
        result.add(Widget_Result::Change);
        // Flipped before drawing, so the icon shows the new state in the frame of the click. With
        // a null `value` the box starts each frame unchecked, and a click shows it checked for
        // that frame only.
        on = !on;
        if (value) *value = on;
    }
    const bool dimmed = opts.has(Widget_Opt::No_Interact);
    if (dimmed) push_color(ctx, Color_Id::Accent, ctx.style.color(Color_Id::Text_Dim));
    const i32 box_size = ctx.style.size(Size_Id::Checkbox_Size);
    const Rect box{b.rect.x + resolve_unit(ctx, Unit(1)), b.rect.y, box_size, b.rect.h};
    draw_widget_icon(ctx, b.id, box, on ? "checkbox_true" : "checkbox_false");
    const std::string_view text = label_text(label);
    if (!text.empty())
        draw_label(ctx, {b.rect.x + box_size, b.rect.y, b.rect.w - box_size, b.rect.h}, text,
                   ctx.style.color(Color_Id::Text), Font_Id::Font);
    if (dimmed) pop_color(ctx);
    return result;
}

void section_title(Context& ctx, std::string_view title, bool first) {
    if (!first) {
        layout_row(ctx, {Unit(0)}, {Unit(8)}, true);
        layout_next(ctx);
    }
    // One column with two row heights: the first `layout_next` below yields the title's cell, the
    // second the thin divider cell under it.
    layout_row(ctx, {Unit(0)}, {Unit(30), Unit(1)}, true);
    // `draw_label` is still given `Font_Id::Font`; the push makes that id stand for `Font2` until
    // the pop.
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2));
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    const Rect t = layout_next(ctx);
    draw_label(ctx, t, title, ctx.style.color(Color_Id::Text), Font_Id::Font);
    const Rect c = layout_next(ctx);
    const i32 d = ctx.style.size(Size_Id::Divider);
    // Centres the line in its cell: a cell 5 high with a divider of 1 puts it 2 below the top.
    draw_rect(ctx, {c.x, c.y + (c.h - d) / 2, c.w, d}, ctx.style.color(Color_Id::Dimmer));
    layout_row(ctx, {Unit(110), Unit(0)}, {Unit(Size_Id::Height)}, true);
    pop_color(ctx);
    pop_font(ctx);
}

void label(Context& ctx, std::string_view text, std::string_view icon) {
    const Rect r = layout_next(ctx);
    draw_text_icon_label(ctx, 0, r, label_text(text), icon, ctx.style.color(Color_Id::Text), Font_Id::Font);
}

void label_value(Context& ctx, std::string_view unit, std::string_view format, f64 value) {
    const Rect r = layout_next(ctx);
    // The format needs its terminating zero; both texts live in the frame's temporary memory.
    const core::Allocator temp = core::context().temp_allocator;
    char* fmt = static_cast<char*>(core::mem_alloc(format.size() + 1, 1, temp));
    if (!fmt) return;
    if (!format.empty()) std::memcpy(fmt, format.data(), format.size());
    fmt[format.size()] = 0;
    // The first pass only measures, the second writes into a buffer of that length plus the zero.
    // A result of 0 or less leaves the text empty, and the unit is still drawn.
    const int n = std::snprintf(nullptr, 0, fmt, value);
    std::string_view text;
    if (n > 0) {
        char* buf = static_cast<char*>(core::mem_alloc(usize(n) + 1, 1, temp));
        if (!buf) return;
        std::snprintf(buf, usize(n) + 1, fmt, value);
        text = {buf, usize(n)};
    }
    const i32 width = draw_label(ctx, r, text, ctx.style.color(Color_Id::Text), Font_Id::Font, Widget_Opt::No_Frame);
    Font* f = font_of(ctx, Font_Id::Font);
    const i32 space = f ? renderer::text_width(" ", *f) : 0;
    // A number 40 wide and a space of 4 start the unit at `r.x + 44`.
    draw_label(ctx, {r.x + width + space, r.y, r.w, r.h}, unit, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
               Widget_Opt::No_Frame);
}

void label_wrapped(Context& ctx, std::string_view text, Font_Id font) {
    Rect r = layout_next(ctx);
    if (r.w <= 0) return;
    Font* f = font_of(ctx, font);
    if (!f || ctx.layout_stack.empty()) return;
    // A word too long for the cell is broken over lines rather than run past the cell, where it is cut.
    const auto lines = common::format_to_fitting_lines(*f, text, r.w);
    const f64 ch = f64(f->character_height), lh = ctx.style.line_height;
    // With a character height of 20 and a line height of 1.5, lines are 30 apart and the first
    // baseline is 24 below the top; three lines grow the cell to 90.
    const i32 line_height = i32(std::trunc(ch * lh));
    r = layout_regrow_cell(ctx, r, i32(line_height * lines.len));
    i32 baseline = r.y + i32(std::trunc(ch * 0.8 * lh));
    const Color color = ctx.style.color(Color_Id::Text);
    for (std::string_view line : lines) {
        while (!line.empty() && is_trailing_space(line.back())) line.remove_suffix(1);
        draw_text(ctx, {r.x, baseline}, line, color, font);
        baseline += line_height;
    }
}

}  // namespace qui
