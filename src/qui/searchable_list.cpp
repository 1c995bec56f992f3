/*
 * Runs one frame of a modal search popup and reports the row picked in it. The text box edits the
 * retained search text first, filter_items then turns the caller's items into a sorted list of
 * matches, and the row loop draws them and looks for a click or a submit. The matches are rebuilt
 * on each call, while the search text, highlighted index and scroll request live on in
 * Searchable_List_State. Whatever is pushed on the context's stacks has to be popped again before
 * either return.
 */
#include "qui/searchable_list.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/textbox.h"
#include "qui/window.h"

namespace qui {

namespace {

// Borrows its item from the caller's span, so a Match must not outlive the call that built it. The
// ranges are the matched parts of the label, kept for drawing.
struct Match {
    const Searchable_Item* item = nullptr;
    i64 score = 0;
    std::vector<Text_Range> ranges;
};

// Rows that match the search, best score first; equal scores keep the caller's order (so an empty search
// lists the items as given).
std::vector<Match> filter_items(std::span<const Searchable_Item> items, std::string_view search) {
    std::vector<Match> matches;
    for (const Searchable_Item& item : items) {
        common::Match_Result m = common::fuzzy_match(item.label, search);
        if (!m.matched) continue;
        Match match{&item, m.score, {}};
        match.ranges.reserve(usize(m.ranges.len));
        for (const common::Match_Range& r : m.ranges) match.ranges.emplace_back(r.start, r.end);
        matches.push_back(std::move(match));
    }
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
    return matches;
}

}  // namespace

Searchable_List_Result searchable_list_window_body(Context& ctx, std::string_view title,
                                                   std::span<const Searchable_Item> items) {
    Searchable_List_Result result;
    // 1. Centred on every frame.
    if (Window* w = get_window(ctx, title, Widget_Opt::Closed)) {
        w->pending_position = true;
        w->pending_anchor = Anchor::Center;
        w->pending_offset = {0, 0};
    }
    // 2.-3.
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background3));
    // At a scale of 1.5 the window asks for 900 x 750 pixels.
    const f64 scale = ctx.style.scale;
    const Rect rect{0, 0, i32(round_half_away(600.0 * scale)), i32(round_half_away(500.0 * scale))};
    if (!begin_window(ctx, title, rect,
                      {Widget_Opt::No_Title, Widget_Opt::Closed, Widget_Opt::Popup, Widget_Opt::Modal})) {
        // Only the background colour has been pushed so far, so it is all this early return has to
        // undo.
        pop_color(ctx);
        return result;
    }
    Window* window = ctx.window_stack.back();
    // 4. Large fonts and rows.
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2));
    push_font(ctx, Font_Id::Font_Bold, ctx.style.font(Font_Id::Font2_Bold));
    push_size(ctx, Size_Id::Height, Unit(34));
    layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    begin_sub_layout(ctx, Unit(0), Unit(0));
    // 5. Each opening starts at the top row with the keyboard in the search box.
    const f64 t = ctx.current_time - window->open_time;
    // Holds for every frame drawn within 0.1 of open_time, not just the first, so the resets below
    // can run several times per opening.
    const bool just_opened = t < 0.1;
    Searchable_List_State& state = *get_state_object_by_id<Searchable_List_State>(ctx, get_id(ctx, "#items")).first;
    if (just_opened) {
        state.selected_index = 0;
        state.scroll_to_selected = true;
    }
    // 6.-7.
    layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height), Unit(0)}, true);
    // The id is made from the bytes of the pointer, not from the state it points to, so typing
    // does not change it; it stays the same while the state object keeps its address.
    const Searchable_List_State* state_address = &state;
    const u64 search_id = get_id_bytes(ctx, &state_address, sizeof state_address);
    const Widget_Result search_result =
        textbox_raw(ctx, search_id, layout_next(ctx), &state.search, "Search",
                    {Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
    if (just_opened) {
        ctx.active_id = search_id;
        ctx.updated_active = true;
    }
    // 8. The items matching the search.
    const std::vector<Match> matches = filter_items(items, state.search);
    // 9. The list's scrolling panel.
    push_color(ctx, Color_Id::Background, {0, 0, 0, 0});
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    const Rect list_rect = layout_next(ctx);
    const u64 panel_id = get_id(ctx, "#items");
    Panel* panel = get_panel_by_id(ctx, panel_id);
    begin_panel_raw(ctx, panel, panel_id, list_rect,
                    {Widget_Opt::No_Round_Corners, Widget_Opt::No_Content_Padding, Widget_Opt::Alt_Scrollbars});
    // The transparent background is for begin_panel_raw alone; the rows are drawn with the
    // window's own background colour current again.
    pop_color(ctx);
    // The old index referred to a row of the previous result, so a changed search goes back to the
    // best match. Scroll and target are set together so that they agree.
    if (search_result.has(Widget_Result::Change)) {
        state.selected_index = 0;
        panel->scroll[1] = 0;
        panel->scroll_target[1] = 0;
    }
    // 10. A row per match.
    std::optional<i32> new_scroll;
    for (usize k = 0; k < matches.size(); ++k) {
        const Match& match = matches[k];
        const i64 i = i64(k);
        // The id is based on the position in the sorted list, which keeps two items with equal
        // labels apart.
        push_id_raw(ctx, get_id_bytes(ctx, &i, sizeof i));
        layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
        if (i == state.selected_index) {
            const Rect band = layout_peek_row_band(ctx);
            // Drawn before the row's text, so that the text lies on top of the band.
            draw_rect(ctx, band, ctx.style.color(Color_Id::Selected));
            if (state.scroll_to_selected) {
                // Measuring the row takes its cell from the layout, so the rectangle is queued
                // again for the widget below.
                const Rect row = layout_next(ctx);
                layout_queue_rect(ctx, row);
                // With a visible area from y 200 to 700, a 34 high row at y 690 ends at 724 and
                // adds 24 to the scroll; a row at y 180 takes 20 off it. A row fully inside leaves
                // new_scroll empty.
                const Rect visible = ctx.clip_stack.back();
                if (row.y < visible.y)
                    new_scroll = panel->scroll[1] + (row.y - visible.y);
                else if (row.y + row.h > visible.y + visible.h)
                    new_scroll = panel->scroll[1] + (row.y + row.h - (visible.y + visible.h));
                state.scroll_to_selected = false;
            }
        }
        const Begin_Widget_Result row = begin_widget(ctx, match.item->label, Widget_Opt::Hand_Cursor);
        // Rows that scroll under a resting pointer also begin a hover; requiring mouse movement
        // keeps them from taking the highlight away from the arrow keys.
        if (row.result.has(Widget_Result::Hover_Began) &&
            (ctx.io.mouse_delta[0] != 0 || ctx.io.mouse_delta[1] != 0))
            state.selected_index = i;
        push_layout(ctx, row.rect, {0, 0});
        const bool has_detail = !match.item->detail.empty();
        if (has_detail)
            layout_row(ctx, {Unit(0), Unit(160)}, {Unit(0)}, true);
        else
            layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
        draw_text_with_icons(ctx, layout_next(ctx), match.item->label, match.ranges, {}, {});
        if (has_detail)
            draw_label(ctx, layout_next(ctx), match.item->detail, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
                       Widget_Opt::Text_Align_Right);
        // A submit in the search box picks the highlighted row. Without matches this loop does not
        // run, so Return picks nothing.
        if (row.result.has(Widget_Result::Click) ||
            (i == state.selected_index && search_result.has(Widget_Result::Submit))) {
            // The rest of the frame is still drawn after a pick, which keeps the pushes and pops
            // paired. The result copies the item, but its label and detail still view the caller's
            // text.
            window->open = false;
            result = {*match.item, true};
        }
        pop_layout(ctx);
        pop_id(ctx);
    }
    // A search that finds nothing says so (with no search text an empty list stays empty).
    if (matches.empty() && !state.search.empty()) {
        layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
        draw_label(ctx, layout_next(ctx), NO_MATCH_TEXT, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font,
                   Widget_Opt::Text_Align_Center);
    }
    // 11. Close the list and scroll to the row asked for.
    end_panel(ctx, {Widget_Opt::No_Content_Padding, Widget_Opt::Alt_Scrollbars, Widget_Opt::No_Shadow});
    // The rows above were placed with the old scroll, so the change shows in the next frame. A
    // negative value is ignored.
    if (new_scroll && *new_scroll >= 0) {
        panel->scroll[1] = *new_scroll;
        panel->scroll_target[1] = *new_scroll;
    }
    // 12. Keys act on the next frame's drawing. Without matches they change nothing (the wrap would
    // otherwise leave the index at -1).
    const i64 n = i64(matches.size());
    const Io& io = ctx.io;
    if (n > 0 && io.key_pressed.has(Key::Down)) {
        i64 s = state.selected_index + 1;
        // With 5 matches, Down on row 4 gives 5, which wraps to 0.
        if (s > n - 1) s = 0;
        if (s < 0) s = n - 1;
        state.selected_index = s;
        state.scroll_to_selected = true;
    }
    if (n > 0 && io.key_pressed.has(Key::Up)) {
        i64 s = state.selected_index - 1;
        if (s < 0) s = n - 1;
        // Catches an index left past the end when the caller passes fewer items than before: index
        // 9 with 3 matches gives 8, which becomes 0.
        if (s > n - 1) s = 0;
        state.selected_index = s;
        state.scroll_to_selected = true;
    }
    // Escape closes the window only while no control is active, so not while the search box still
    // holds active_id.
    if (io.key_pressed.has(Key::Escape) && ctx.active_id == 0) window->open = false;
    // 13. Undo the fonts and sizes and close the window.
    pop_size(ctx);
    // The pop above removed the row spacing pushed inside this sub-layout; the next one removes
    // the row height pushed before it.
    end_sub_layout(ctx);
    pop_size(ctx);
    pop_font(ctx);
    pop_font(ctx);
    end_window(ctx);
    pop_color(ctx);
    return result;
}

}  // namespace qui
