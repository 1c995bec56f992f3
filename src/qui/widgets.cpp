#include "qui/widgets.h"

#include <algorithm>
#include <cmath>

#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/renderer/draw_list.h"

namespace qui {

namespace {

using renderer::Rounded_Corner;
using renderer::Rounded_Corners;

// Starts a command at the layer of the window being built; false outside a window or without a draw list.
bool begin_draw(Context& ctx) {
    if (ctx.window_stack.empty() || !ctx.window_stack.back()) {
        runtime_assertion("drawing outside a window");
        return false;
    }
    if (!ctx.renderer.draw_list) return false;
    renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
    return true;
}

Rounded_Corners corners_of(Widget_Opts opts) {
    if (opts.has(Widget_Opt::Round_Right_Corners_Only))
        return {Rounded_Corner::Top_Right, Rounded_Corner::Bottom_Right};
    if (opts.has(Widget_Opt::Round_Left_Corners_Only))
        return {Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Bottom_Corners_Only))
        return {Rounded_Corner::Bottom_Right, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Top_Corners_Only)) return {Rounded_Corner::Top_Left, Rounded_Corner::Top_Right};
    if (opts.has(Widget_Opt::No_Round_Corners)) return {};
    return Rounded_Corners::all();
}

i32 radius_of(const Context& ctx, Widget_Opts opts) {
    if (opts.has(Widget_Opt::No_Round_Corners)) return 0;
    return ctx.style.size(opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2 : Size_Id::Corner_Radius);
}

// 2r over the shorter side; a rect without area has nothing to round.
f32 rounding_of(i32 r, Rect rect) {
    const i32 shorter = std::min(rect.w, rect.h);
    if (shorter <= 0) return 0.0f;
    return 2.0f * f32(r) / f32(shorter);
}

// Clears `open` on every popup of the window stack: the whole chain of open menus closes.
void close_popup_chain(Context& ctx) {
    for (Window* w : ctx.window_stack)
        if (w && w->popup) w->open = false;
}

}  // namespace

void draw_widget_rect(Context& ctx, Rect rect, Color color, Widget_Opts opts) {
    if (!begin_draw(ctx)) return;
    renderer::add_rect_rounded(ctx.renderer, color, corners_of(opts), {f32(rect.x), f32(rect.y)},
                               {f32(rect.w), f32(rect.h)}, rounding_of(radius_of(ctx, opts), rect));
}

// ---- Menu rows ------------------------------------------------------------------------------------------

Widget_Result menu_item(Context& ctx, std::string_view label, std::string_view detail, std::string_view icon,
                        Widget_Opts opts) {
    const Begin_Widget_Result w = begin_widget(ctx, label, opts);
    Widget_Result result = w.result;
    const Io& io = ctx.io;

    // The row takes the hover itself, also while a button is held, so the highlight follows the pointer
    // during a press-drag that started elsewhere (a menu-bar entry).
    if (mouse_over(ctx, w.rect)) {
        if (w.id != 0) {
            if (ctx.hover_priority <= ctx.widget_counter) {
                ctx.hover_id = w.id;
                ctx.hover_priority = ctx.widget_counter;
            }
        } else {
            ctx.hover_id = 0;
            ctx.hover_priority = -1;
        }
        ctx.updated_hover = true;
    }

    const bool hovered = ctx.hover_id == w.id;
    const bool chosen = result.has(Widget_Result::Click) ||
                        (hovered && io.mouse_released.has(Mouse_Button::Left) && !io.mouse_drag_protection);
    if (chosen) result.add(Widget_Result::Submit);

    if (!opts.has(Widget_Opt::No_Frame))
        draw_widget_rect(ctx, w.rect, ctx.style.color(hovered ? Color_Id::Selected : Color_Id::Widget), opts);
    draw_text_icon_label(ctx, w.id, w.rect, label_text(label), icon, ctx.style.color(Color_Id::Text),
                         Font_Id::Font_Bold, opts);
    if (!detail.empty())
        draw_label(ctx, w.rect, detail, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
                   opts | Widget_Opt::Text_Align_Right);
    draw_control_frame(ctx, w.id, w.rect, opts);

    if (chosen) close_popup_chain(ctx);
    return result;
}

}  // namespace qui
