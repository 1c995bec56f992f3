#include "qui/popup.h"

#include <algorithm>

#include "core/context.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/widgets.h"
#include "qui/window.h"

namespace qui {

namespace {

bool inside(Int2 p, Rect r) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }

constexpr Widget_Opts popup_opts{Widget_Opt::No_Title, Widget_Opt::Size_To_Content, Widget_Opt::No_Content_Padding,
                                 Widget_Opt::Closed, Widget_Opt::Popup};

// Escape closes the open menus: pressed in this frame while no widget has the keyboard (a text field or a
// number entry in a popup takes Escape for itself).
bool escape_closes_menus(const Context& ctx) { return ctx.io.key_pressed.has(Key::Escape) && ctx.active_id == 0; }

}  // namespace

void open_popup(Context& ctx, std::string_view name) {
    Window* w = get_window(ctx, name);
    ctx.top_z_index += 1;
    w->z_index = ctx.top_z_index;
    w->open = true;
    w->rect = {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1], 0, 0};
    w->panel.content_size = {0, 0};
    if (!ctx.io.mouse_pressed.empty()) {
        ctx.hover_window = w;
        ctx.pending_hover_window = w;
    }
}

void toggle_popup(Context& ctx, std::string_view name) {
    Window* w = get_window(ctx, name, Widget_Opt::Closed);
    if (w && w->open) w->open = false;
    else open_popup(ctx, name);
}

void note_menu_row_width(Context& ctx, i32 width) {
    Window* w = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
    if (w && w->popup) w->menu_width_measured = std::max(w->menu_width_measured, width);
}

void close_popups(Context& ctx) {
    for (Window* w : ctx.window_stack)
        if (w && w->popup) w->open = false;
}

bool begin_popup(Context& ctx, std::string_view name) {
    if (!begin_window(ctx, name, {}, popup_opts)) return false;
    // Escape closes it with the popups it is nested in (beginning a sub-menu that is still open marks
    // its parents open again); they are still drawn to the end of this frame, as after a press elsewhere.
    if (escape_closes_menus(ctx)) close_popups(ctx);
    // The rows get at least the width the widest of them needed in the previous frame, whatever width
    // the caller gives them: a menu is as wide as its widest label with its shortcut text.
    if (Window* w = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back()) {
        w->menu_width = w->menu_width_measured;
        w->menu_width_measured = 0;
        if (!ctx.layout_stack.empty()) ctx.layout_stack.back().min_single_column = w->menu_width;
    }
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    layout_row(ctx, {Unit(Size_Id::Width)}, {Unit(Size_Id::Menu_Item_Height)}, true);
    return true;
}

void end_popup(Context& ctx, bool begun) {
    if (!begun) return;
    pop_size(ctx);
    // The popup measures as wide as its widest row needs, also in the frame that first measures it (whose
    // rows were laid out before any row had noted its width), so it is never shown narrower than the
    // rows it widens them to.
    Window* w = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
    if (w && w->popup && w->menu_width_measured > 0 && !ctx.layout_stack.empty()) {
        Layout& body = ctx.layout_stack.back();
        if (body.max[0] != layout_max_start) body.max[0] = std::max(body.max[0], body.body.x + w->menu_width_measured);
    }
    end_window(ctx);
}

bool begin_dropdown_popup(Context& ctx, std::string_view name) {
    const Rect opener = ctx.last_rect;
    Window* w = get_window(ctx, name, Widget_Opt::Closed);
    if (!w || !w->open) return false;
    const i32 d = ctx.style.size(Size_Id::Divider);
    w->rect.x = opener.x;
    w->rect.y = opener.y + opener.h + d;
    if (w->rect.y + w->rect.h > ctx.window_bounds.h)
        w->rect.y = std::max(opener.y - w->rect.h - d, ctx.window_bounds.y);
    const bool begun = begin_popup(ctx, name);
    if (begun) {
        const Unit width[1] = {Unit(-opener.w)};
        layout_row(ctx, width, {}, true);
    }
    return begun;
}

bool submenu_item(Context& ctx, std::string_view label, std::string_view icon) {
    // 1. The row's widget.
    const Begin_Widget_Result b = begin_widget(ctx, label, Widget_Opt::No_Round_Corners);
    const u64 id = b.id;
    const Rect r = b.rect;
    const Int2 mouse = ctx.io.mouse_pos;
    // 2. The row takes the hover even while a button is held (press on an entry, slide onto the row).
    if (mouse_over(ctx, r)) {
        if (id != 0) {
            if (ctx.widget_counter >= ctx.hover_priority) {
                ctx.hover_id = id;
                ctx.updated_hover = true;
                ctx.hover_priority = ctx.widget_counter;
            }
        } else {
            ctx.hover_id = 0;
            ctx.hover_priority = -1;
            ctx.updated_hover = true;
        }
    }
    // 3.-5.
    if (Font* f = ctx.style.font(Font_Id::Font_Bold)) {
        // Padding, the optional icon, the label, padding and the arrow's square.
        const i32 pad = ctx.style.size(Size_Id::Padding_X);
        note_menu_row_width(ctx, 2 * pad + (icon.empty() ? 0 : r.h) + renderer::text_width(label_text(label), *f) + r.h);
    }
    draw_rect(ctx, r, ctx.style.color(ctx.hover_id == id ? Color_Id::Selected : Color_Id::Widget));
    draw_widget_icon(ctx, id, {r.x + r.w - r.h, r.y, r.h, r.h}, "scroll_right");
    draw_text_icon_label(ctx, id, {r.x, r.y, r.w - r.h, r.h}, label_text(label), icon, ctx.style.color(Color_Id::Text),
                         Font_Id::Font_Bold);
    draw_control_frame(ctx, id, r, Widget_Opt::No_Round_Corners);
    // 6. Whether the sub-menu stays open.
    const i32 d = ctx.style.size(Size_Id::Divider);
    const Window* top = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
    bool keep = inside(mouse, r) && ctx.hover_window == top;
    const Rect bounds = ctx.window_bounds;
    const bool room_right = r.x + 2 * r.w < bounds.x + bounds.w;
    // Looked up before `begin_popup`, which pushes the sub-menu's id when it begins it.
    Window* existing = get_window(ctx, label, Widget_Opt::Closed);
    // The sub-menu sits beside the row by the size it last measured, placed before anything reads or
    // draws it: one opening to the left is never drawn, nor its side tested, at a place worked out from
    // an older width (over the row it belongs to).
    const auto place = [&](Window* sub) {
        sub->rect.x = room_right ? r.x + r.w + d : r.x - sub->rect.w - d;
        sub->rect.y = r.y;
    };
    if (existing && existing->open) place(existing);
    if (const Window* sub = existing; sub && sub->open) {
        const bool on_side = room_right ? mouse[0] >= sub->rect.x - d : mouse[0] <= sub->rect.x + sub->rect.w;
        const bool pressed_outside = !ctx.io.mouse_pressed.empty() && !inside(mouse, r) && !inside(mouse, sub->rect);
        if (on_side && !pressed_outside) keep = true;
    }
    if (!ctx.io.mouse_released.empty() || escape_closes_menus(ctx)) keep = false;
    if (keep && existing) place(existing);
    // 7. The sub-menu.
    const bool begun = begin_popup(ctx, label);
    // 8.-9.
    if (keep) {
        Window* sub = begun ? ctx.window_stack.back() : get_window(ctx, label);
        sub->open = true;
        place(sub);
        if (!begun && ctx.hover_id == id && sub->z_index != ctx.top_z_index) {
            ctx.top_z_index += 1;
            sub->z_index = ctx.top_z_index;
        }
        for (Window* w : ctx.window_stack)
            if (w && w->popup) w->open = true;
    } else if (existing) {
        existing->open = false;
    }
    return begun;
}

void menu_separator(Context& ctx) {
    layout_row(ctx, {}, {Unit(6)}, true);
    Rect r = layout_next(ctx);
    layout_queue_rect(ctx, r);
    r = layout_next(ctx);
    const i32 d = ctx.style.size(Size_Id::Divider);
    draw_rect(ctx, r, ctx.style.color(Color_Id::Widget));
    draw_rect(ctx, {r.x, r.y + (r.h - d) / 2, r.w, d}, ctx.style.color(Color_Id::Dimmer));
    layout_row(ctx, {}, {Unit(Size_Id::Menu_Item_Height)}, true);
}

Widget_Result dropdown_button(Context& ctx, std::string_view label, std::string_view icon, bool show_arrow,
                              Widget_Opts opts) {
    const Begin_Widget_Result b = begin_widget(ctx, label, opts);
    Widget_Result result = b.result;
    if (result.has(Widget_Result::Activated) && ctx.io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left})
        result.add(Widget_Result::Submit);
    const Rect r = b.rect;
    // Corner mask, the first matching option winning: right 6, left 9, bottom 12, top 3, none 0, else 15.
    if (!opts.has(Widget_Opt::No_Frame)) draw_widget_rect(ctx, r, ctx.style.color(Color_Id::Widget), opts);
    const Color text = ctx.style.color(Color_Id::Text);
    if (show_arrow) {
        draw_text_icon_label(ctx, b.id, {r.x, r.y, r.w - r.h, r.h}, label_text(label), icon, text, Font_Id::Font, opts);
        draw_widget_icon(ctx, b.id, {r.x + r.w - r.h, r.y, r.h, r.h}, "scroll_down");
    } else {
        draw_text_icon_label(ctx, b.id, r, label_text(label), icon, text, Font_Id::Font, opts);
    }
    draw_control_frame(ctx, b.id, r, opts);
    return result;
}

Widget_Result menu_item_command(Context& ctx, std::string_view command, std::string_view label, std::string_view icon,
                                Widget_Opts opts) {
    // The first binding in registration order; its text lives for the frame.
    std::string_view shortcut;
    for (const Shortcut_Item& item : ctx.io.shortcuts.registered) {
        if (item.command == command) {
            shortcut = core::temp_string(key_stroke_to_string(item.key_stroke));
            break;
        }
    }
    const Widget_Result result = menu_item(ctx, label, shortcut, icon, opts);
    if (result.has(Widget_Result::Submit)) perform_shortcut(ctx, command);
    return result;
}

Widget_Result dropdown(Context& ctx, std::string_view label, i64* selected, std::span<const std::string_view> items,
                       Widget_Opts opts, std::string_view outside) {
    Widget_Result result;
    const i64 count = i64(items.size());
    // A selection outside the list (an index read from a file can be anything) shows the caller's text.
    const auto in_list = [&](i64 i) { return i >= 0 && i < count; };
    push_id(ctx, label);
    const std::string_view shown = selected && in_list(*selected) ? items[usize(*selected)] : outside;
    if (dropdown_button(ctx, shown, {}, true, opts).has(Widget_Result::Submit)) toggle_popup(ctx, "#dropdown");
    const bool begun = begin_dropdown_popup(ctx, "#dropdown");
    if (begun && selected) {
        const Io& io = ctx.io;
        const bool keyboard_last = io.last_key_press_time > io.last_mouse_press_time;
        for (i64 i = 0; i < count; ++i) {
            const Widget_Result row = menu_item(ctx, items[usize(i)], {}, {},
                                                {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor});
            if (i == *selected && keyboard_last) draw_rect(ctx, ctx.last_rect, ctx.style.color(Color_Id::Widget_Highlight));
            if (row.has(Widget_Result::Submit)) {
                result.add(Widget_Result::Submit);
                if (i != *selected) result.add(Widget_Result::Change);
                *selected = i;
            }
        }
        // Up and Down step through the list, wrapping at both ends, without adding to the result. From a
        // selection outside the list Down goes to the first item and Up to the last.
        const bool up = io.key_pressed.has(Key::Up), down = io.key_pressed.has(Key::Down);
        if (io.modifiers.empty() && up != down && count > 0) {
            const i64 step = up ? -1 : 1;
            i64 s = *selected;
            if (!in_list(s)) s = up ? count - 1 : 0;
            else s += step;
            if (s < 0) s = count - 1;
            if (s >= count) s = 0;
            *selected = s;
        }
    }
    end_popup(ctx, begun);
    pop_id(ctx);
    return result;
}

}  // namespace qui
