#include "qui/tabs.h"

#include <fmt/format.h>

#include <algorithm>

#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/tooltip.h"

namespace qui {

namespace {

// The text a tab shows: up to its first "##".
std::string_view shown_text(std::string_view label) { return label.substr(0, label.find("##")); }

i32 width_in(const Context& ctx, Font_Id font, std::string_view text) {
    Font* f = ctx.style.font(font);
    return f ? renderer::text_width(text, *f) : 0;
}

}  // namespace

Selector_Result tab_bar(Context& ctx, std::string_view label, std::span<const std::string_view> tab_list,
                        std::span<const Tab_Info> infos, i64 selected) {
    Selector_Result out;
    // 1. The bar's cell and the id of its remembered tab.
    const Rect cell = layout_next(ctx);
    push_id(ctx, label);
    const u64 state_id = get_id(ctx, "#tab_idx");
    // 2. The tab shown: the caller's choice, else the remembered one.
    i64 index = selected >= 0 ? selected : get_state<i64>(ctx, state_id, 0);
    const i64 n = i64(tab_list.size());
    if (n == 0) {
        // Nothing to lay out (the column count would divide by zero): the cell stays empty.
        out.selected = index;
        set_state(ctx, state_id, index);
        pop_id(ctx);
        return out;
    }
    index = std::min(index, n - 1);
    // 3. Tab widths: the widest label padded, capped by the style's maximum.
    const i32 pad = ctx.style.size(Size_Id::Padding_X);
    i32 widest = ctx.style.size(Size_Id::Min_Tab_Width);
    for (std::string_view t : tab_list) widest = std::max(widest, width_in(ctx, Font_Id::Font, shown_text(t)));
    const i32 a = widest + 2 * pad + resolve_unit(ctx, Unit(24));
    const i32 m = std::max(ctx.style.size(Size_Id::Max_Tab_Width), a);
    const i32 gap = ctx.style.size(Size_Id::Divider);
    // 4. As many columns as fit, and the rows they need.
    const i32 cols = i32(std::clamp<i64>(a + gap > 0 ? (cell.w + gap) / (a + gap) : 1, 1, n));
    const i32 rows = i32((n + cols - 1) / cols);
    const i32 tab_w = std::min(cell.w / cols - gap, m);
    const i32 bar_w = tab_w * cols + std::max(0, gap * (cols - 1));
    const i32 bar_h = cell.h * rows + std::max(0, gap * (rows - 1));
    // 5. Take the bar's rect and clip to it.
    const Rect bar{cell.x, cell.y, bar_w, bar_h};
    layout_queue_rect(ctx, bar);
    layout_next(ctx);
    push_clip_rect(ctx, bar, true, Widget_Opt::Round_Top_Corners_Only);
    // 6.-8.
    constexpr Widget_Opts opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Round_Corners};
    for (i64 k = 0; k < n; ++k) {
        const i32 x = cell.x + i32(k % cols) * (tab_w + gap);
        const i32 y = cell.y + i32(k / cols) * (cell.h + gap);
        layout_queue_rect(ctx, {x, y, tab_w, cell.h});
        const Begin_Widget_Result b = begin_widget(ctx, tab_list[usize(k)], opts);
        const bool on = k == index;
        draw_rect(ctx, b.rect, ctx.style.color(on ? Color_Id::Accent : Color_Id::Widget));
        draw_label(ctx, b.rect, shown_text(tab_list[usize(k)]), ctx.style.color(Color_Id::Text),
                   on ? Font_Id::Font_Bold : Font_Id::Font, Widget_Opt::Text_Align_Center);
        draw_control_frame(ctx, b.id, b.rect, opts);
        if (usize(k) < infos.size()) {
            const Tab_Info& info = infos[usize(k)];
            if (!info.icon.empty())
                draw_icon(ctx, {x, y, cell.h, cell.h}, info.icon,
                          ctx.style.color(on ? Color_Id::Text : Color_Id::Dynamic_Accent));
            if (info.count > 0)
                draw_label(ctx, b.rect, fmt::format("({})", info.count),
                           ctx.style.color(on ? Color_Id::Text : Color_Id::Text_Highlight), Font_Id::Font,
                           Widget_Opt::Text_Align_Right);
            if (!info.tooltip.empty()) tooltip(ctx, info.tooltip);
        }
        if (b.result.has(Widget_Result::Activated)) {
            index = k;
            out.result.add(Widget_Result::Change);
        }
    }
    // 9. Remember the tab shown.
    pop_clip_rect(ctx);
    set_state(ctx, state_id, index);
    pop_id(ctx);
    out.selected = index;
    return out;
}

Selector_Result tabs(Context& ctx, std::string_view label, std::span<const std::string_view> tab_list, i64 selected) {
    Selector_Result out;
    // 1. The remembered tab, unless the caller chooses one.
    push_id(ctx, label);
    const u64 state_id = get_id(ctx, "#tab_idx");
    i64 index = selected >= 0 ? selected : get_state<i64>(ctx, state_id, 0);
    // 2. A row of small tabs, one pixel apart.
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
    begin_sub_layout(ctx, Unit(0), Unit(0));
    layout_row(ctx, {}, {Unit(0)}, true);
    push_size(ctx, Size_Id::Spacing_X, Unit(1));
    // 3.-4.
    for (usize i = 0; i < tab_list.size(); ++i) {
        const bool on = i64(i) == index;
        if (on) {
            push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small_Bold));
        } else {
            push_color(ctx, Color_Id::Widget, Color{0, 0, 0, 0});
            push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
        }
        const i32 w = width_in(ctx, Font_Id::Font, label_text(tab_list[i])) + 2 * ctx.style.size(Size_Id::Padding_X);
        const Unit width[1] = {Unit(-std::max(w, 1))};
        layout_row(ctx, width, {}, false);
        const Widget_Result r =
            button(ctx, tab_list[i], {}, {Widget_Opt::Text_Align_Center, Widget_Opt::Round_Top_Corners_Only});
        if (on) {
            pop_font(ctx);
        } else {
            pop_color(ctx);
            pop_color(ctx);
        }
        if (r.has(Widget_Result::Activated)) {
            index = i64(i);
            out.result.add(Widget_Result::Change);
        }
    }
    // 5. Close the row and remember the tab shown.
    pop_size(ctx);
    end_sub_layout(ctx);
    pop_font(ctx);
    set_state(ctx, state_id, index);
    pop_id(ctx);
    out.selected = index;
    return out;
}

Selector_Result sections(Context& ctx, std::span<const std::span<const Section_Item>> groups) {
    Selector_Result out;
    // 1. The remembered section; each group is a block of entries.
    const u64 state_id = push_id(ctx, "#sections");
    i64 index = get_state<i64>(ctx, state_id, 0);
    const i32 d = ctx.style.size(Size_Id::Divider);
    i64 flat = 0;
    for (std::span<const Section_Item> group : groups) {
        const i32 n = i32(group.size());
        if (n == 0) continue;  // an empty group has no entry height to divide
        // 2. A block tall enough for the group's entries.
        const Unit height[1] = {Unit(-std::max(1, n * (ctx.style.size(Size_Id::Menu_Item_Height) + d)))};
        const Unit width[1] = {Unit(0)};
        layout_row(ctx, width, height, true);
        const Rect block = layout_next(ctx);
        const i32 h = (block.h - d * (n - 1)) / n;
        // The queue hands out its last rect first: queue the entries last to first (it holds 16).
        const i32 queued = std::min(n, 16);
        for (i32 j = queued - 1; j >= 0; --j) layout_queue_rect(ctx, {block.x, block.y + j * (h + d), block.w, h});
        push_clip_rect(ctx, block, true);
        // 3. A button per entry; pressing one selects it.
        for (const Section_Item& item : group) {
            push_color(ctx, Color_Id::Widget,
                       ctx.style.color(flat == index ? Color_Id::Widget_Selected : Color_Id::Widget));
            const Widget_Result r = button(ctx, item.label, item.icon == item.label ? std::string_view() : item.icon,
                                           {Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor});
            pop_color(ctx);
            if (r.has(Widget_Result::Activated)) {
                index = flat;
                out.result.add(Widget_Result::Submit);
                out.result.add(Widget_Result::Change);
            }
            ++flat;
        }
        // 4. Remember the section shown.
        pop_clip_rect(ctx);
    }
    set_state(ctx, state_id, index);
    pop_id(ctx);
    out.selected = index;
    return out;
}

}  // namespace qui
