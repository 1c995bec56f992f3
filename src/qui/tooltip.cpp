/*
 * Runs one tooltip per call in immediate mode, from the decision to show it through placement to
 * its contents. `begin_tooltip` works from the context's `last_id` and `last_rect`, so another
 * control drawn in between would move the tooltip to that control. The style overrides it pushes
 * stay in force while the contents are drawn and come off in `end_tooltip`; a false return leaves
 * none pushed. `tooltip` fills the window between the two calls.
 */
#include "qui/tooltip.h"

#include "qui/button.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/icons.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/window.h"

namespace qui {

namespace {
constexpr std::string_view tooltip_name = "#tooltip";

// The five overrides in reverse push order.
void pop_tooltip_style(Context& ctx) {
    pop_font(ctx);
    pop_font(ctx);
    pop_size(ctx);
    pop_size(ctx);
    pop_color(ctx);
}
}  // namespace

bool begin_tooltip(Context& ctx, Rect rect, bool force, bool beside) {
    // 1. The widget drawn last.
    const u64 id = ctx.last_id;
    Window* w = get_window(ctx, tooltip_name, Widget_Opt::Closed);
    // 2. Shown once the widget was hovered in this frame and the last, is not active, and the delay passed.
    bool show = force;
    // `force` skips both the hover test and the delay. Otherwise the delay must be exceeded: a
    // hover of exactly 0.45 s does not show yet.
    if (ctx.hover_id == id && ctx.last_hover_id == id && ctx.active_id != id)
        show = force || ctx.current_time - ctx.hover_in_time > tooltip_delay;
    if (!show) {
        if (w) w->open = false;
        return false;
    }
    // 3. The tooltip's window.
    w = get_window(ctx, tooltip_name);
    // 4. Placement with the size reached in the previous frame.
    const i32 gap = resolve_unit(ctx, Unit(2)) + ctx.style.size(Size_Id::Padding_Y);
    const i32 ww = w->rect.w, wh = w->rect.h;
    const Rect r = ctx.last_rect;
    const Rect b = ctx.window_bounds;
    bool flipped = false;
    // A rect with a width is used as given: no flip test runs, so the tail keeps its unflipped
    // side.
    if (rect.w != 0) {
        w->rect = rect;
    } else if (beside) {
        w->rect.x = r.x + r.w + gap;
        w->rect.y = r.y + (r.h - wh) / 2;
        // With bounds ending at x 1000, a widget at 900 of width 60, gap 10 and a tooltip 200
        // wide, x 970 would end at 1170, so it flips to 900 - 10 - 200 = 690.
        if (w->rect.x + ww > b.x + b.w) {
            w->rect.x = r.x - gap - ww;
            flipped = true;
        }
    } else {
        w->rect.x = r.x + (r.w - ww) / 2;
        w->rect.y = r.y - wh - gap;
        if (w->rect.y < b.y) {
            w->rect.y = r.y + r.h + gap;
            flipped = true;
        }
    }
    // 5. On top of everything.
    w->z_index = tooltip_z_index;
    w->open = true;
    // 6. The tooltip's colours, padding and font.
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Tooltip_Background));
    push_size(ctx, Size_Id::Content_Padding_X, Unit(Size_Id::Padding_X));
    push_size(ctx, Size_Id::Content_Padding_Y, Unit(Size_Id::Padding_Y));
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small_Bold));
    push_font(ctx, Font_Id::Font_Bold, ctx.style.font(Font_Id::Font_Small_Bold));
    // 7. The tail points at the widget.
    const Widget_Opt tail = beside ? (flipped ? Widget_Opt::Tail_Right : Widget_Opt::Tail_Left)
                                   : (flipped ? Widget_Opt::Tail_Top : Widget_Opt::Tail_Bottom);
    // The overrides come off here on failure, because `end_tooltip` returns early when nothing was
    // begun.
    if (!begin_window(ctx, tooltip_name, {}, {Widget_Opt::No_Title, Widget_Opt::Size_To_Content, tail})) {
        pop_tooltip_style(ctx);
        return false;
    }
    // 8. Rows for the contents.
    layout_row(ctx, {Unit(0)}, {Unit(16)}, true);
    return true;
}

void end_tooltip(Context& ctx, Rect, bool begun) {
    if (!begun) return;
    pop_tooltip_style(ctx);
    end_window(ctx);
}

void tooltip(Context& ctx, std::string_view message, std::string_view icon, bool force, bool beside) {
    const bool begun = begin_tooltip(ctx, {}, force, beside);
    if (!begun) return;
    const Color dim = ctx.style.color(Color_Id::Text_Dim);
    if (!icon.empty()) {
        layout_row(ctx, {Unit(16), Unit(16)}, {}, true);
        const Rect cell = layout_next(ctx);
        draw_icon(ctx, cell, icon, dim);
        const auto it = ctx.icons.layer2.find(icon);
        if (it != ctx.icons.layer2.end() && !it->second.empty()) draw_icon(ctx, cell, it->second, dim);
    } else {
        layout_row(ctx, {Unit(16)}, {}, true);
    }
    begin_sub_layout(ctx, Unit(0), Unit(0));
    // Must be popped before `end_tooltip`, whose two size pops are meant for the content paddings.
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    // Counts bytes, not characters: 380 bytes still give 200 units, 381 give 400.
    const Unit column[1] = {Unit(message.size() > 380 ? 400 : 200)};
    const Unit rows[1] = {Unit(1)};
    layout_row(ctx, column, rows, false);
    // Measured in the same font id the label is drawn with, which is the small bold one while the
    // overrides last.
    if (Font* f = ctx.style.font(Font_Id::Font); f && renderer::text_width(message, *f) < resolve_unit(ctx, Unit(200))) {
        const std::string_view labels[1] = {message};
        layout_fit_labels(ctx, labels, false, 0);
    }
    label_wrapped(ctx, message, Font_Id::Font);
    const Io& io = ctx.io;
    // The modifiers must match exactly, so holding a further one prevents the copy.
    if (io.modifiers == Modifier_Set{Modifier_Key::Ctrl, Modifier_Key::Shift} && io.key_pressed.has(Key::C))
        set_clipboard(ctx, clipboard_text_kind,
                      std::span<const u8>(reinterpret_cast<const u8*>(message.data()), message.size()));
    pop_size(ctx);
    end_sub_layout(ctx);
    end_tooltip(ctx, {}, begun);
}

}  // namespace qui
