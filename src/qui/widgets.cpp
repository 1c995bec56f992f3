#include "qui/widgets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/button.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/value_format.h"
#include "qui/widget_pieces.h"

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
    // The width the row needs to show the whole label and detail: padding, the optional icon, the label,
    // and with a detail one padding and the detail's text, then padding.
    {
        Font* bold = ctx.style.font(Font_Id::Font_Bold);
        Font* plain = ctx.style.font(Font_Id::Font);
        if (bold && plain) {
            const i32 pad = ctx.style.size(Size_Id::Padding_X);
            i32 need = 2 * pad + (icon.empty() ? 0 : w.rect.h) + renderer::text_width(label_text(label), *bold);
            if (!detail.empty()) need += pad + renderer::text_width(detail, *plain);
            note_menu_row_width(ctx, need);
        }
    }
    // A left-aligned label gives way to the right-aligned detail: it is shortened to end one padding before
    // the detail's text instead of running under it.
    Rect label_rect = w.rect;
    const bool left_aligned = !opts.has(Widget_Opt::Text_Align_Center) && !opts.has(Widget_Opt::Text_Align_Right);
    if (!detail.empty() && left_aligned) {
        if (renderer::Font* f = ctx.style.font(Font_Id::Font))
            label_rect.w = std::max(0, label_rect.w - renderer::text_width(detail, *f) - ctx.style.size(Size_Id::Padding_X));
    }
    draw_text_icon_label(ctx, w.id, label_rect, label_text(label), icon, ctx.style.color(Color_Id::Text),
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
    // 9. The row is the last widget.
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

// ---- Time ruler -----------------------------------------------------------------------------------------

namespace {

// A pixel coordinate truncated toward zero; one that is not finite (a value read from elsewhere) or far
// outside the screen is kept inside the integer range.
i32 pixel_of(f64 v) {
    if (!std::isfinite(v)) return 0;
    return i32(std::trunc(std::min(std::max(v, -1073741824.0), 1073741824.0)));
}

}  // namespace

void timeruler(Context& ctx, const f64* offset_ptr, const f64* spacing_ptr) {
    const Begin_Widget_Result ruler = begin_widget(ctx, "#timeruler", {});
    const Rect rect = ruler.rect;
    const f64 offset = offset_ptr ? *offset_ptr : 0.0;
    const f64 a = (spacing_ptr ? *spacing_ptr : 0.0) * ctx.style.scale;  // pixels per unit
    const i32 w1 = resolve_unit(ctx, Unit(1)), long_tick = resolve_unit(ctx, Unit(7)),
              short_tick = resolve_unit(ctx, Unit(2));
    const Color dim = ctx.style.color(Color_Id::Text_Dim);
    const f64 end = f64(rect.x) + f64(rect.w);
    f64 x0 = rect.x;
    // A spacing that is not positive would never reach the edge; one below 1e-6 pixels, or an offset that
    // is not finite, has no usable units: the baseline alone.
    const f64 first = std::isfinite(a) && a >= 1e-6 && std::isfinite(offset) ? std::trunc(offset / a) : NAN;
    if (std::isfinite(first) && std::abs(first) < 0x1p62) {
        // Label step: 1 above 40 pixels per unit, else 5, doubled while the spacing halves below 10.
        i64 b = a > 40 ? 1 : 5;
        for (f64 c = 10; a < c; c /= 2) b *= 2;
        f64 x = f64(rect.x) - std::fmod(offset, a);
        i64 u = i64(first);
        if (u < 0) {  // the ruler starts at unit 0
            x += f64(-u) * a;
            u = 0;
        }
        x0 = std::min(x, end);
        // Only multiples of 5 can draw at 6 pixels or less, only multiples of b (a multiple of 5 there) at
        // 0.8 or less: the others are stepped over, so the work follows the pixels, not the zoom.
        const i64 step = a > 6 ? 1 : a > 0.8 ? 5 : b;
        if (u % step != 0) {
            const i64 skip = step - u % step;
            u += skip;
            x += f64(skip) * a;
        }
        const Widget_Opts label_opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses};
        while (x < end) {
            const i32 xi = pixel_of(x);
            const bool labelled = u % b == 0;
            if ((a > 6 || u % 5 == 0) && (a > 0.8 || labelled)) {
                const i32 height = labelled ? long_tick : (u % 5 != 0 || a < 5) ? short_tick : long_tick;
                draw_rect(ctx, {xi, rect.y + rect.h - w1 - height, w1, height}, dim);
            }
            if (labelled)
                draw_label(ctx, {xi - 20 * w1, rect.y, 40 * w1, rect.h / 2}, format_value("%v", i128(u)),
                           ctx.style.color(Color_Id::Text), Font_Id::Font_Small, label_opts);
            timeruler_ticks(ctx, rect, short_tick, w1, dim, x, a, f64(u), 0.5);
            u += step;
            x += step == 1 ? a : f64(step) * a;
        }
    }
    const i32 bx = pixel_of(x0);
    draw_rect(ctx, {bx, rect.y + rect.h - w1, rect.x + rect.w - bx, w1}, dim);
    ctx.last_id = ruler.id;
}

// ---- Equalizer ------------------------------------------------------------------------------------------

namespace {

Color with_alpha_scaled(Color c, f64 factor) {
    c.a = u8(std::trunc(f64(c.a) * factor));
    return c;
}

}  // namespace

Widget_Result equalizer(Context& ctx, std::span<f64> values, std::span<const std::string> labels, Color color,
                        Widget_Opts opts) {
    Widget_Result result;
    // 1. No colour given: the accent.
    if (color == Color{0, 0, 0, 0}) color = ctx.style.color(Color_Id::Accent);
    // 2. The plot's widget.
    push_id(ctx, "Data range");
    const Begin_Widget_Result plot = begin_widget(ctx, "#main", {});
    const Rect R = plot.rect;
    // 3. Its background.
    const Color background = ctx.style.color(Color_Id::Background4);
    draw_widget_rect(ctx, R, background, {});
    // 4. Geometry from the values as they are now: a drag shows from the next frame on. One value sits at
    // the plot's centre (no spacing to divide).
    const usize n = values.size();
    const i32 s = resolve_unit(ctx, Unit(32));
    const f64 spacing = n > 1 ? f64(R.w) / f64(n - 1) : f64(R.w);
    const f64 bottom = f64(R.y) + f64(R.h);
    std::vector<renderer::Vec2> points(n);
    std::vector<Rect> handles(n);
    for (usize i = 0; i < n; ++i) {
        const f64 x = n > 1 ? f64(R.x) + f64(i) * spacing : f64(R.x) + f64(R.w) / 2.0;
        points[i] = {f32(x), f32(bottom - f64(R.h) * values[i])};
        handles[i] = {pixel_of(points[i][0]) - s / 2, pixel_of(points[i][1]) - s / 2, s, s};
    }
    // 5. A press anywhere in a point's column sets its value to the pointer's height.
    i64 hot = -1;
    if (!opts.has(Widget_Opt::No_Interact)) {
        for (usize i = 0; i < n; ++i) {
            const f64 noted = values[i];
            const i64 index = i64(i);
            push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof index));
            const u64 point = get_id(ctx, "#point");
            update_control(ctx, point, {handles[i].x, R.y, s, R.h}, opts);
            // A plot without height has no scale for the pointer.
            if (ctx.active_id == point && R.h > 0)
                values[i] = std::clamp(1.0 - f64(ctx.io.mouse_pos[1] - R.y) / f64(R.h), 0.0, 1.0);
            if (ctx.active_id == point || ctx.hover_id == point) hot = index;
            pop_id(ctx);
            if (values[i] != noted) result.add(Widget_Result::Change);
        }
    }
    if (begin_window_draw(ctx)) {
        renderer::Renderer& r = ctx.renderer;
        const f32 scale = f32(ctx.style.scale);
        // 6. Guides at the inner points, the hot one at full strength.
        const Color dimmer = ctx.style.color(Color_Id::Dimmer);
        for (usize i = 1; i + 1 < n; ++i) {
            const f32 gx = std::floor(points[i][0]) - 0.5f;
            renderer::add_line(r, i64(i) == hot ? dimmer : with_alpha_scaled(dimmer, 0.4), {gx, f32(R.y)},
                               {gx, f32(bottom)}, scale);
        }
        // 7. Shading under each segment in four parts, fading toward the bottom edge.
        const Color top_color = with_alpha_scaled(color, 0.12), bottom_color = with_alpha_scaled(color, 0.01);
        const f32 base = f32(bottom);
        for (usize i = 0; i + 1 < n; ++i) {
            const renderer::Vec2 p = points[i], q = points[i + 1];
            for (i32 k = 0; k < 4; ++k) {
                const f32 ta = f32(k) / 4.0f, tb = f32(k + 1) / 4.0f;
                const renderer::Vec2 a{p[0] + (q[0] - p[0]) * ta, p[1] + (q[1] - p[1]) * ta};
                const renderer::Vec2 b{p[0] + (q[0] - p[0]) * tb, p[1] + (q[1] - p[1]) * tb};
                renderer::add_draw_command_on_texture_change(*r.draw_list, renderer::Texture_Id(Texture_Id::White));
                renderer::add_vertex_quad(r, {a, b, renderer::Vec2{b[0], base}, renderer::Vec2{a[0], base}},
                                          {top_color, top_color, bottom_color, bottom_color});
            }
        }
        // 8. The curve, halfway between the colour and the background.
        const auto half = [](u8 c, u8 bg) { return u8(std::trunc(f64(c) * 0.5 + f64(bg) * 0.5)); };
        const Color curve{half(color.r, background.r), half(color.g, background.g), half(color.b, background.b),
                          half(color.a, background.a)};
        renderer::add_polyline(r, points, curve, scale);
    }
    // 9. Handles; the hot one 80 % of the way to white.
    if (!opts.has(Widget_Opt::No_Interact)) {
        const auto lighten = [](u8 c) { return u8(std::trunc(f64(c) * (1.0 - 0.8) + 255.0 * 0.8)); };
        const Color hot_color{lighten(color.r), lighten(color.g), lighten(color.b), lighten(color.a)};
        for (usize i = 0; i < n; ++i)
            draw_icon(ctx, handles[i], "animation_curve_point", i64(i) == hot ? hot_color : color);
    }
    // 10. Captions below the plot, also when read-only; a missing label is an empty caption.
    const i32 caption_h = resolve_unit(ctx, Unit(20));
    const i32 column = pixel_of(spacing);
    for (usize i = 0; i < n; ++i) {
        const std::string_view text = i < labels.size() ? std::string_view(labels[i]) : std::string_view();
        draw_label(ctx, {pixel_of(points[i][0]) - column / 2, pixel_of(bottom), column, caption_h}, text,
                   ctx.style.color(Color_Id::Dimmer), Font_Id::Font_Small,
                   Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
    }
    // 11. The axes.
    draw_graph_axes(ctx, R, Graph_Axis{}, Graph_Axis{0, 100, "%.0f %%"});
    // 12. The plot is the last widget.
    ctx.last_rect = R;
    ctx.last_id = plot.id;
    pop_id(ctx);
    return result;
}

}  // namespace qui
