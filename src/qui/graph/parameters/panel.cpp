// The parameter panel of one node: the title line, the tab bar that jumps to its section and follows the
// scroll, and one scrolling panel of collapsible sections holding the type's layout entries.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "graph/graph.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widget_pieces.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

namespace {

using Opt = Widget_Opt;

i32 units(const Context& ctx, i32 n) { return resolve_unit(ctx, Unit(n)); }

// Interpolates one channel, f = 0 giving a and f = 1 giving b, and cuts the fraction off instead
// of rounding: blend(0, 255, 0.5) is 127.5 and becomes 127.
u8 blend(u8 a, u8 b, f64 f) { return u8(std::trunc(f64(a) * (1 - f) + f64(b) * f)); }
Color blend(Color a, Color b, f64 f) { return Color{blend(a.r, b.r, f), blend(a.g, b.g, f), blend(a.b, b.b, f), blend(a.a, b.a, f)}; }

// A tooltip whose hover area is the last widget's rectangle cut to 200 units wide.
void narrow_tooltip(Context& ctx, u64 id, Rect r, std::string_view text) {
    // Returns before touching the context, so without a text last_id and last_rect stay as the
    // previous widget left them.
    if (text.empty()) return;
    const Rect saved = ctx.last_rect;
    // tooltip takes its subject from last_id and last_rect, so both are pointed at this widget
    // first. Only the rectangle is put back here.
    ctx.last_id = id;
    ctx.last_rect = Rect{r.x, r.y, std::min(r.w, units(ctx, 200)), r.h};
    tooltip(ctx, text);
    ctx.last_rect = saved;
}

// The id comes from the address of the label field, not from its text, so it stays the same while
// the user types and the label changes.
u64 label_text_id(Context& ctx, ::graph::Node* node) {
    const std::string* address = &node->label;
    return get_id_bytes(ctx, &address, sizeof address);
}

// The parameter index of a layout entry that names one, or -1.
i64 entry_parameter(const ::graph::Node* node, std::string_view entry) {
    const auto& map = node->info->parameter_name_map;
    auto found = map.find(std::string(entry));
    return found == map.end() ? -1 : found->second;
}

}  // namespace

// After 0.5 s t is 1, f is 1 and the result is exactly background3 and text_dim. At 0 s the text
// starts at full `text`, but f is already 0.7^0.4, about 0.87, so the background starts only about
// 13 % towards the accent.
std::pair<Color, Color> section_flash_colors(Color accent, Color background3, Color text, Color text_dim, f64 elapsed) {
    const f64 t = std::clamp(elapsed / 0.5, 0.0, 1.0);
    const f64 f = std::pow((1 - t) * 0.7 + t, 0.4);
    return {blend(accent, background3, f), blend(text, text_dim, t)};
}

bool parameter_section_header(Context& ctx, std::string_view label, bool force_open, core::Allocator) {
    layout_row(ctx, {0}, {34}, true);
    const Rect r = layout_next(ctx);
    // Widened by 10000 to each side so that the band and its click area run past the cell's
    // padding to the panel's edges; the label still uses the plain cell r.
    const Rect hit{r.x - 10000, r.y, r.w + 20000, r.h};
    const u64 id = get_id(ctx, label);
    const Widget_Result res = update_control(ctx, id, hit, Opt::Hand_Cursor);
    const bool stored = get_state<bool>(ctx, id, true);
    const bool shown = force_open ? true : stored;
    // A click inverts what is shown, not what is stored: a closed section that is forced open and
    // clicked in the same frame ends up closed.
    const bool now = res.has(Widget_Result::Click) ? !shown : shown;

    draw_rect(ctx, hit, ctx.style.color(Color_Id::Background3));
    const bool lit = ctx.hover_id == id || ctx.active_id == id;
    const Color color = ctx.style.color(lit ? Color_Id::Text : Color_Id::Text_Dim);
    const i32 inset = units(ctx, 2);
    draw_text_icon_label(ctx, id, Rect{r.x, r.y + inset, r.w, r.h - 2 * inset}, label_text(label),
                         now ? "minimize_cell" : "expand_cell", color, Font_Id::Font_Bold);
    // Leaves the unwidened cell as the last widget; parameters_node reads it back for the tooltip,
    // the scroll spy and the scroll target.
    ctx.last_id = id;
    ctx.last_rect = r;

    // Sets the row height back from the 34-unit band to the standard one for the entries that
    // follow.
    layout_row(ctx, {0}, {Size_Id::Height}, true);
    // A forced opening is stored here, while the return value is still the earlier state. A closed
    // section that is forced open therefore shows the open icon now and its rows from the next
    // frame on.
    set_state(ctx, id, now);
    return force_open ? stored : now;
}

// Switches between two looks by a flag kept under "#node-header": the title line, where a double
// click or the context menu's "Rename" starts renaming, and a text box that edits node->label in
// place. The flag is written back at the end, so a switch shows on the next frame.
void node_header(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, std::string_view suffix,
                 core::Allocator allocator) {
    const ::graph::Node_Info_Base* info = node->info;
    const u64 flag_id = get_id(ctx, "#node-header");
    bool renaming = get_state<bool>(ctx, flag_id, false);

    if (!renaming) {
        std::string_view icon;
        if (pctx && pctx->node_ui_registry) icon = node_ui_icon_name(*pctx->node_ui_registry, node, true, allocator);
        // An empty label falls back to the type's label, so clearing the text box brings the
        // type's name back.
        const std::string_view title = node->label.empty() ? std::string_view(info->label) : node->label;
        layout_row(ctx, {0}, {Size_Id::Header_Height}, true);
        Rect r = layout_next(ctx, false);
        layout_queue_rect(ctx, r);
        header_row(ctx, title, suffix, icon, info->known_issues);
        // The attention note keeps its own button at the right.
        if (!info->known_issues.empty()) r.w = std::max(0, r.w - units(ctx, 30));
        const Widget_Result res = update_control(ctx, flag_id, r);
        narrow_tooltip(ctx, flag_id, r, info->description);

        // A double click counts only while this control is the active one, so one that lands on
        // another widget does not start renaming.
        bool start = ctx.active_id == flag_id && ctx.io.mouse_pressed.has(Mouse_Button::Left) && ctx.io.click_count == 2;
        if (res.has(Widget_Result::Right_Click)) open_popup(ctx, "#node-title-context");
        const bool begun = begin_popup(ctx, "#node-title-context");
        if (begun) {
            layout_row(ctx, {130}, {}, true);
            if (menu_item(ctx, "Rename", {}, {}, {Opt::No_Round_Corners, Opt::Hand_Cursor}).has(Widget_Result::Submit)) {
                close_popups(ctx);
                start = true;
            }
        }
        // Called whether or not the popup is open; `begun` tells it which case it is.
        end_popup(ctx, begun);
        if (start) {
            // The text box has the keyboard from this frame on; it is drawn from the next.
            renaming = true;
            // This must be the id the text box will use. Next frame the box's branch ends renaming
            // as soon as active_id differs from it, so another id here would close the box after a
            // single frame.
            ctx.active_id = label_text_id(ctx, node);
            ctx.updated_active = true;
        }
    } else {
        push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2));
        layout_row(ctx, {20, 360}, {Size_Id::Header_Height}, true);
        layout_next(ctx);
        const Rect c = layout_next(ctx);
        const i32 inset = units(ctx, 16);
        const u64 id = label_text_id(ctx, node);
        textbox_raw(ctx, id, Rect{c.x, c.y + inset, c.w, std::max(0, c.h - 2 * inset)}, &node->label, info->label,
                    Opt::Clear_Icon);
        if (ctx.active_id != id) renaming = false;
        pop_font(ctx);
        layout_row(ctx, {0}, {Size_Id::Height}, true);
    }
    set_state(ctx, flag_id, renaming);
}

// The tab bar is drawn before the sections, so it shows the top_tab left by the previous frame,
// while a tab chosen in it already affects this frame's sections. The section loop then works out
// top_tab anew from the header positions, and a chosen tab replaces it at the very end.
std::vector<std::string> parameters_node(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node,
                                         core::Allocator allocator) {
    // 1. The node's id scope and its panel state.
    push_id_raw(ctx, get_id_bytes(ctx, &node->id, sizeof node->id));
    Node_Parameters_State* state = get_state_object_by_id<Node_Parameters_State>(ctx, get_id(ctx, "#node_parameters")).first;
    const ::graph::Node_Info_Base* info = node->info;
    Parameter_Focus* focus = pctx ? pctx->focus_request : nullptr;

    // 2. The node type's colour as the accent.
    const Color_Id accent_id = pctx && pctx->node_ui_registry ? node_ui_color(*pctx->node_ui_registry, node) : Color_Id::Text;
    push_color(ctx, Color_Id::Dynamic_Accent, ctx.style.color(accent_id));

    // 3. The header area over the caller's cell: title line and tab bar; the body takes what they leave.
    const Rect area = layout_next(ctx);
    const i32 pad_x = ctx.style.size(Size_Id::Content_Padding_X), pad_y = ctx.style.size(Size_Id::Padding_Y);
    push_layout(ctx, Rect{area.x + pad_x, area.y + pad_y, std::max(0, area.w - 2 * pad_x), std::max(0, area.h - 2 * pad_y)},
                {0, 0});
    node_header(ctx, pctx, node, "", allocator);

    // 4. The node's tabs, and the one a focus request asks for.
    const std::vector<std::string> tabs = ::graph::get_node_tabs(node);
    // A single tab with an empty name stands for a type without tabs: no tab bar and one section
    // without a header, which is always open.
    const bool has_tabs = !(tabs.size() == 1 && tabs[0].empty());
    i64 selected = -1;
    if (focus && !focus->tab.empty())
        for (usize i = 0; i < tabs.size() && has_tabs; ++i)
            if (tabs[i] == focus->tab) {
                // Stays -1 when the requested tab is not among the node's tabs, and the request
                // then selects nothing.
                selected = i64(i);
                break;
            }

    // 5. The tab bar.
    if (has_tabs) {
        // These are views into the strings of `tabs`, which must stay alive and unchanged until
        // tab_bar has run.
        std::vector<std::string_view> names;
        std::vector<Tab_Info> items;
        for (const std::string& t : tabs) {
            names.push_back(t);
            Tab_Info item;
            for (const std::string& entry : ::graph::get_node_parameters(node, t)) {
                const i64 p = entry_parameter(node, entry);
                // One parameter driven by the timeline is enough to mark the tab, so the search
                // stops at the first.
                if (p >= 0 && parameter_override_kind(node, p) == Override_Kind::Timeline) {
                    item.icon = "keyframe_tiny";
                    break;
                }
            }
            if (auto d = info->tab_descriptions.find(t); d != info->tab_descriptions.end()) item.tooltip = d->second;
            items.push_back(item);
        }
        push_size(ctx, Size_Id::Spacing_Y, 0);
        layout_row(ctx, {0}, {Size_Id::Height}, true);
        const Selector_Result bar = tab_bar(ctx, "#node_tabs", names, items, state->top_tab);
        // A click in the bar wins over the tab named by a focus request.
        if (bar.result.has(Widget_Result::Change)) selected = bar.selected;
        pop_size(ctx);
    }

    // 6. The scrolling body under the header.
    const i32 header_bottom = ctx.layout_stack.back().body.y + ctx.layout_stack.back().next_row;
    pop_layout(ctx);
    // Limited to the bottom of the area, so a cell too short for the header gives a body of height
    // 0 rather than a negative one.
    const i32 body_top = std::min(area.y + area.h, header_bottom + pad_y);
    const Rect panel_rect{area.x, body_top, area.w, area.y + area.h - body_top};
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background2));
    if (has_tabs) push_size(ctx, Size_Id::Content_Padding_Y, 0);
    const u64 panel_id = get_id(ctx, "#parameters");
    Panel* panel = get_panel_by_id(ctx, panel_id);
    begin_panel_raw(ctx, panel, panel_id, panel_rect, {Opt::No_Round_Corners, Opt::Edge_Auto_Scroll});
    if (has_tabs) pop_size(ctx);
    pop_color(ctx);

    // 7. One section per tab.
    const i64 sections = i64(tabs.size());
    // Starts at the last section; the first header found below the top edge lowers it to the
    // section before. With three tabs and headers 200 above, 40 below and 300 below the edge, i =
    // 1 sets it to 0, and i = 2 no longer passes the test. If even the first header is below the
    // edge it becomes -1, which the lookup of the returned entries limits to 0.
    state->top_tab = has_tabs ? sections - 1 : -1;
    i32 scroll_target = -1;
    const i32 spacing_y = ctx.style.size(Size_Id::Spacing_Y);
    const f64 now = ctx.current_time;
    Rect last_header{};
    bool any_header = false;

    // 8. Each section: its header, then its parameters.
    for (i64 i = 0; i < sections; ++i) {
        const std::string& t = tabs[usize(i)];
        push_id_raw(ctx, get_id_bytes(ctx, &i, sizeof i));
        bool open = true;
        if (!t.empty()) {
            // Sections that do not flash pass 0.5, the end of the fade, and so get the plain style
            // colours.
            const f64 elapsed = i == state->flash_tab ? now - state->flash_time : 0.5;
            const auto [bg3, dim] = section_flash_colors(ctx.style.color(Color_Id::Accent), ctx.style.color(Color_Id::Background3),
                                                         ctx.style.color(Color_Id::Text), ctx.style.color(Color_Id::Text_Dim), elapsed);
            push_color(ctx, Color_Id::Background3, bg3);
            push_color(ctx, Color_Id::Text_Dim, dim);
            open = parameter_section_header(ctx, t, selected == i, allocator);
            const Rect header = ctx.last_rect;
            if (auto d = info->tab_descriptions.find(t); d != info->tab_descriptions.end())
                narrow_tooltip(ctx, ctx.last_id, header, d->second);
            pop_color(ctx);
            pop_color(ctx);
            last_header = header;
            any_header = true;

            // Scroll spy: the last section whose header has reached the top edge.
            if (state->top_tab == sections - 1 && header.y - spacing_y > panel_rect.y) state->top_tab = i - 1;
            // Turns the on-screen position into an offset within the content: a header at 640 in a
            // panel starting at 100, already scrolled by 50, gives 590.
            if (selected == i) scroll_target = header.y - panel_rect.y + panel->scroll[1];
        }

        if (open) {
            for (const std::string& entry : ::graph::get_node_parameters(node, t)) {
                // A tag widget may place any number of rows, so its rectangle is measured from the
                // layout's next row before and after the call. The layout is fetched again
                // afterwards because the widget may have changed the stack.
                if (!entry.empty() && entry[0] == '#') {
                    Layout& l = ctx.layout_stack.back();
                    const i32 y0 = l.body.y + l.next_row;
                    if (pctx && pctx->tag_widget) pctx->tag_widget(ctx, pctx, node, entry, allocator);
                    Layout& after = ctx.layout_stack.back();
                    const i32 y1 = after.body.y + after.next_row;
                    if (pctx && pctx->tour_targets)
                        pctx->tour_targets->insert_or_assign(fmt::format("node_details/parameters/{}", entry),
                                                             Rect{after.body.x, y0, after.body.w, y1 - y0});
                    // A tag may leave its own columns behind; the next entry needs the standard
                    // full-width row.
                    layout_row(ctx, {0}, {Size_Id::Height}, true);
                    continue;
                }
                const i64 p = entry_parameter(node, entry);
                if (p < 0) continue;  // not a parameter of the type: skipped
                // The cell is taken early and queued again, so the highlight can be drawn beneath
                // the row and param_row still gets the same cell.
                const Rect r = layout_next(ctx, false);
                layout_queue_rect(ctx, r);
                if (focus && focus->param_index == p) {
                    if (focus->scroll) scroll_target = r.y - panel_rect.y + panel->scroll[1] - spacing_y;
                    // Falls from 1 to 0 in two seconds: one second after the request an alpha of
                    // 255 becomes 127. The lower limit keeps older requests at 0.
                    const f64 a = std::max(0.0, 1 - (now - focus->time) / 2);
                    Color c = ctx.style.color(Color_Id::Accent);
                    c.a = u8(std::trunc(f64(c.a) * a));
                    const i32 g = units(ctx, 4);
                    draw_box(ctx, Rect{r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g}, c);
                }
                if (pctx && pctx->tour_targets)
                    pctx->tour_targets->insert_or_assign(fmt::format("node_details/parameters/{}", entry), r);
                param_row(ctx, pctx, node, p, {}, {}, allocator);
            }
        }
        pop_id(ctx);
    }

    // 9. An empty band below the last section, so that its header can reach the top.
    if (any_header) {
        // The panel height less what already lies from the last header down. With a height of 400,
        // the last header at 300 and 34 high, the last widget at 500 and a spacing of 8, this is
        // 400 - 200 - 34 + 4 = 170.
        const i32 extra = panel_rect.h - (ctx.last_rect.y - last_header.y) - last_header.h + spacing_y / 2;
        if (extra > 0) {
            layout_row(ctx, {0}, {-extra}, true);
            layout_next(ctx);
            layout_row(ctx, {0}, {Size_Id::Height}, true);
        }
    }

    // 10. Scroll to a section asked for.
    if (scroll_target >= 0) {
        // Both the current and the target offset are set, so the view jumps there with no
        // remaining distance to travel.
        panel->scroll[1] = scroll_target;
        panel->scroll_target[1] = scroll_target;
    }

    // 11. Close the body.
    Layout& l = ctx.layout_stack.back();
    // The start value means that nothing was placed in the layout; adding to it would turn it into
    // a false extent.
    if (l.max[1] != layout_max_start) l.max[1] += spacing_y;
    end_panel(ctx);

    // 12. The parameters of the section at the top.
    std::vector<std::string> result =
        ::graph::get_node_parameters(node, tabs[usize(std::max<i64>(0, std::min<i64>(state->top_tab, sections - 1)))]);

    // 13. A tab clicked becomes the top one and flashes.
    if (selected >= 0) {
        // Set after the result was taken, so the returned entries still belong to the section the
        // scroll position gave. The next frame's tab bar shows the new choice.
        state->top_tab = selected;
        state->flash_tab = selected;
        state->flash_time = now;
    }

    // 14. A focus request is served once.
    pop_color(ctx);
    // Only the tab and the scroll are cleared. param_index and time stay, so the highlight goes on
    // fading over the following frames without holding the scroll position.
    if (focus) {
        focus->tab.clear();
        focus->scroll = false;
    }
    pop_id(ctx);
    return result;
}

}  // namespace qui::graph::parameters
