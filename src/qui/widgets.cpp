#include "qui/widgets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/button.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"

namespace qui {

namespace {

// Clears `open` on every popup of the window stack: the whole chain of open menus closes.
void close_popup_chain(Context& ctx) {
    for (Window* w : ctx.window_stack)
        if (w && w->popup) w->open = false;
}

}  // namespace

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

// ---- Toggle buttons -------------------------------------------------------------------------------------

Widget_Result toggle_button(Context& ctx, std::string_view label, bool* value, std::string_view off_icon,
                            std::string_view on_icon, Widget_Opts opts) {
    const Begin_Widget_Result w = begin_widget(ctx, label, opts);
    Widget_Result result = w.result;
    if (result.has(Widget_Result::Click) && value) {
        *value = !*value;
        result.add(Widget_Result::Submit);
        result.add(Widget_Result::Change);
    }
    const bool on = value && *value;
    push_color(ctx, Color_Id::Widget, ctx.style.color(on ? Color_Id::Widget_Selected : Color_Id::Widget));
    if (!opts.has(Widget_Opt::No_Frame)) draw_widget_rect(ctx, w.rect, ctx.style.color(Color_Id::Widget), opts);
    draw_widget_icon(ctx, w.id, w.rect, on ? on_icon : off_icon, opts);
    draw_control_frame(ctx, w.id, w.rect, opts);
    pop_color(ctx);
    return result;
}

// ---- Leader labels --------------------------------------------------------------------------------------

void leader_label(Context& ctx, std::string_view text, std::span<const Text_Range> highlights) {
    const Rect r = layout_next(ctx);
    const i32 w = draw_text_with_icons(ctx, r, text, highlights, {}, {});
    Font* font = ctx.style.font(Font_Id::Font);
    if (!font) return runtime_assertion("leader label without a loaded font");
    const i32 x0 = r.x + w + ctx.style.size(Size_Id::Padding_X) + renderer::text_width(" ", *font);
    const i32 x1 = r.x + r.w;
    if (x1 <= x0) return;
    const i32 y = r.y + i32(std::trunc(f64(font->character_height) * ctx.style.line_height)) - resolve_unit(ctx, Unit(1));
    if (!begin_window_draw(ctx)) return;
    const f32 s = f32(round_half_away(ctx.style.scale));
    const f32 g = f32(round_half_away(2.0 * ctx.style.scale));
    renderer::add_dashed_line(ctx.renderer, ctx.style.color(Color_Id::Dimmer), {f32(x0), f32(y)}, {f32(x1), f32(y)},
                              s, s, g);
}

// ---- Tree rows ------------------------------------------------------------------------------------------

bool begin_tree_node(Context& ctx, std::string_view label, std::string_view icon, bool default_open,
                     std::span<const std::string_view> inline_icons, Rect rect_override,
                     std::string_view context_menu, Widget_Opts opts) {
    // 1. One full-width row at the layout's current height.
    layout_row(ctx, {Unit(0)}, {}, true);
    const u64 id = get_id(ctx, label);
    Rect rect = layout_next(ctx);
    if (rect_override.w != 0) {
        rect.x = rect_override.x;
        rect.w = rect_override.w;
    }
    // 2.-3.
    const Widget_Result result = update_control(ctx, id, rect, opts);
    if (!opts.has(Widget_Opt::No_Frame))
        draw_widget_rect(ctx, rect, ctx.style.color(Color_Id::Treenode_Background), opts);
    // 4. Open state.
    bool open = get_state<bool>(ctx, id, default_open);
    if (opts.has(Widget_Opt::No_Toggle)) {
        if (open) set_state(ctx, id, false);
        open = false;
    } else if (result.has(Widget_Result::Click)) {
        open = !open;
        set_state(ctx, id, open);
    }
    // 5. Icons, each a square as high as the row.
    i32 x = rect.x;
    if (!icon.empty()) {
        draw_widget_icon(ctx, id, {x, rect.y, rect.h, rect.h}, icon, opts);
        x += rect.h;
    }
    const std::string_view toggle_icon =
        opts.has(Widget_Opt::No_Toggle) ? "blank" : (open ? "minimize_cell" : "expand_cell");
    draw_widget_icon(ctx, id, {x, rect.y, rect.h, rect.h}, toggle_icon, opts);
    x += rect.h;
    // 6. Label.
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    draw_text_with_icons(ctx, {x, rect.y, rect.x + rect.w - x, rect.h}, label_text(label), {}, inline_icons, opts);
    pop_size(ctx);
    draw_control_frame(ctx, id, rect, opts);
    // 7. The context menu opens raised at the pointer, also on a closed row.
    if (!context_menu.empty() && result.has(Widget_Result::Right_Click)) {
        if (Window* menu = get_window(ctx, context_menu)) {
            ctx.top_z_index += 1;
            menu->z_index = ctx.top_z_index;
            menu->open = true;
            menu->rect = {ctx.io.mouse_pos[0], ctx.io.mouse_pos[1], 0, 0};
            menu->panel.content_size = {0, 0};
            if (!ctx.io.mouse_pressed.empty()) {
                ctx.hover_window = menu;
                ctx.pending_hover_window = menu;
            }
        }
    }
    // 8. The children's indented area, closed again by `end_tree_node`.
    if (open) {
        layout_row(ctx, {Unit(Size_Id::Treenode_Indent), Unit(0)}, {}, true);
        layout_next(ctx);
        push_layout(ctx, layout_next(ctx), {0, 0});
        push_id_raw(ctx, id);
    }
    // 9.
    ctx.last_rect = rect;
    return open;
}

// ---- Line graphs ----------------------------------------------------------------------------------------

void line_graph_plot(Context& ctx, std::span<const Graph_Point> points, Graph_Point marker) {
    const Rect rect = layout_next(ctx);
    draw_widget_rect(ctx, rect, ctx.style.color(Color_Id::Background4), {});
    push_clip_rect(ctx, rect, true, Widget_Opt::No_Round_Corners);
    if (begin_window_draw(ctx)) {
        const f64 scale = ctx.style.scale;
        const f32 thickness = f32(round_half_away(scale));
        const f32 dash = f32(round_half_away(3.0 * scale));
        const Color dimmer = ctx.style.color(Color_Id::Dimmer);
        const i32 hy = rect.y + i32(std::trunc(f64(rect.h) * (1.0 - marker.y) * 0.5));
        renderer::add_dashed_line(ctx.renderer, dimmer, {f32(rect.x + 1), f32(hy)}, {f32(rect.x + rect.w), f32(hy)},
                                  thickness, dash, dash);
        const i32 vx = rect.x + i32(std::trunc((marker.x + 1.0) * 0.5 * f64(rect.w)));
        renderer::add_dashed_line(ctx.renderer, dimmer, {f32(vx), f32(rect.y)}, {f32(vx), f32(rect.y + rect.h)},
                                  thickness, dash, dash);
        const f32 half_x = f32(rect.w) / 2, half_y = f32(rect.h) / 2;
        const f32 cx = f32(rect.x) + half_x, cy = f32(rect.y) + half_y;
        const Color text = ctx.style.color(Color_Id::Text);
        for (usize i = 1; i < points.size(); ++i) {
            const Graph_Point a = points[i - 1], b = points[i];
            renderer::add_line(ctx.renderer, text, {cx + f32(a.x) * half_x, cy - f32(a.y) * half_y},
                               {cx + f32(b.x) * half_x, cy - f32(b.y) * half_y}, f32(scale));
        }
    }
    pop_clip_rect(ctx);
}

void line_graph_1d(Context& ctx, std::span<const f64> values, Graph_Point marker) {
    const usize n = values.size();
    Graph_Point* points = n == 0 ? nullptr
                                 : static_cast<Graph_Point*>(core::mem_alloc(n * sizeof(Graph_Point), alignof(Graph_Point),
                                                                             core::context().temp_allocator));
    if (n != 0 && !points) return line_graph_plot(ctx, {}, marker);
    // A single value has no spread (and draws no line): it sits at the left edge.
    for (usize i = 0; i < n; ++i) points[i] = {n > 1 ? f64(i) / f64(n - 1) * 2.0 - 1.0 : -1.0, values[i]};
    line_graph_plot(ctx, {points, n}, marker);
}

Section_Result begin_section(Context& ctx, std::string_view label, std::string* search,
                             std::span<const Section_Button> buttons) {
    Section_Result result;
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
    push_id(ctx, label);

    // A fixed 24-unit split: header on top, a divider, the body below; no handle.
    draggable(ctx, "#split", false, nullptr, true, 24);
    const Rect header = layout_next(ctx);
    layout_queue_rect(ctx, header);
    draw_rect(ctx, header, ctx.style.color(Color_Id::Background2));

    const u64 flag_id = get_id(ctx, "#search");
    const bool stored_open = get_state<bool>(ctx, flag_id, false);

    push_layout(ctx, layout_next(ctx), {0, 0});
    push_size(ctx, Size_Id::Spacing_X, 0);
    std::vector<Unit> widths{18, 0};
    if (search) widths.push_back(stored_open ? 172 : 20);
    for (usize i = 0; i < buttons.size(); ++i) widths.push_back(20);
    widths.push_back(4);
    const Unit heights[] = {0};
    layout_row(ctx, widths, heights, false);

    const Widget_Result handle =
        button(ctx, "", "section_drag", {Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame});
    if (handle.has(Widget_Result::Activated)) result = {true, -1};

    const Rect title = layout_next(ctx);

    if (search) {
        bool open_now = stored_open, open_before = stored_open;
        if (was_command_performed(ctx, "search-section")) {
            open_now = true;
            open_before = false;
        }
        bool new_open = false;
        bool show_box = open_now;
        if (!open_now) {
            const Widget_Result b = button(ctx, "##search", "search",
                                           {Widget_Opt::Text_Align_Center, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor});
            tooltip(ctx, "Open search box");
            if (b.has(Widget_Result::Submit)) {
                open_now = true;
                open_before = false;
                show_box = true;
            }
        }
        if (show_box) {
            const u64 address = u64(reinterpret_cast<std::uintptr_t>(search));
            const u64 box_id = get_id_bytes(ctx, &address, sizeof address);
            const Widget_Opts box_opts{Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon};
            if (!open_before) {
                // Opened this frame: drawn in an empty rect with the focus; from the next frame it takes
                // the wide search cell.
                layout_queue_rect(ctx, {0, 0, 0, 0});
                textbox_raw(ctx, box_id, layout_next(ctx), search, "Search", box_opts);
                ctx.active_id = box_id;
                ctx.updated_active = true;
            } else {
                textbox_raw(ctx, box_id, layout_next(ctx), search, "Search", box_opts);
            }
            new_open = ctx.active_id == box_id ? open_now : open_now && !search->empty();
        }
        set_state(ctx, flag_id, new_open);
    }

    for (usize i = 0; i < buttons.size(); ++i) {
        const i64 index = i64(i);
        push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof index));
        const Widget_Result b = button(ctx, "##icon", buttons[i].icon,
                                       {Widget_Opt::Text_Align_Center, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor});
        if (!buttons[i].tooltip.empty()) tooltip(ctx, buttons[i].tooltip);
        pop_id(ctx);
        if (b.has(Widget_Result::Submit)) result = {true, index};
    }

    pop_size(ctx);
    pop_layout(ctx);
    layout_queue_rect(ctx, title);
    pop_font(ctx);
    return result;
}

}  // namespace qui
