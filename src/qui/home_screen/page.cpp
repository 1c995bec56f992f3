// The home screen's page: a navigation column on the left and a scrolling main panel on the right with
// the current tab (Home, Learn, Presets, My Projects), and the action of the frame.
#include <fmt/format.h>

#include <algorithm>

#include "qui/button.h"
#include "qui/dropdown_enum.h"
#include "qui/home_screen/home_screen.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/split.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/widget_pieces.h"
#include "qui/window.h"

namespace qui::home_screen {

namespace {

using Kind = Home_Screen_Result_Kind;

// Draws one frame of the home screen and hands back at most one action for the caller to carry
// out. home_screen runs the pending background work, splits the page in two, lets the function of
// the current tab fill the main panel, and then draws the navigation column. The current tab,
// items, search text, tag filter and sort order live in Home_Screen_Context, which the widgets
// change directly, while larger steps travel back as a Home_Screen_Result. A Refresh clears the
// items, the tag filter and the search text at the end of the frame, after both columns have been
// drawn from them.
constexpr i32 NAV_WIDTH = 280;
constexpr i32 SEARCH_WIDTH = 362;

struct Tab_Button {
    std::string_view label;
    std::string_view icon;
    Home_Tab tab;
};
// The buttons stand in the column in this order. The number of rows is repeated in the
// begin_nav_box call of navigation_column, so a new tab needs both places changed.
constexpr Tab_Button TAB_BUTTONS[] = {
    {" Home", "nav_tab_home", Home_Tab::Home},
    {" Learn", "nav_tab_learn", Home_Tab::Learn},
    {" Presets", "nav_tab_presets", Home_Tab::Presets},
    {" My Projects", "nav_tab_files", Home_Tab::My_Projects},
};

constexpr Widget_Opts PANEL_OPTS{Widget_Opt::Always_Scrollbar_Y, Widget_Opt::Alt_Scrollbars, Widget_Opt::No_Shadow};
// The navigation column: on the page's background, the thin scrollbar when it must scroll.
constexpr Widget_Opts NAV_PANEL_OPTS{Widget_Opt::No_Frame, Widget_Opt::No_Scrollbar_X, Widget_Opt::Alt_Scrollbars,
                                     Widget_Opt::No_Shadow};

void header(Context& ctx, std::string_view title) {
    layout_row(ctx, {Unit(0)}, {Unit(32)}, true);
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    push_size(ctx, Size_Id::Spacing_Y, Unit(8));
    // draw_label picks its font by slot, so the bold font is put into the Font slot for this one
    // call and taken out again after it.
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2_Bold));
    draw_label(ctx, layout_next(ctx), title, ctx.style.color(Color_Id::Text), Font_Id::Font);
    pop_font(ctx);
    pop_size(ctx);
    pop_size(ctx);
}

// The search box at the right end of the current row. Its id comes from the address of the `search`
// field, so the boxes of the three tabs share one editing state.
void search_box(Context& ctx, Home_Screen_Context* hs) {
    layout_row(ctx, {Unit(0), Unit(SEARCH_WIDTH)}, {}, false);
    // Skips the stretching first cell, which leaves the 362-unit cell at the right for the box.
    layout_next(ctx);
    const Rect r = layout_next(ctx);
    const std::string* field = &hs->search;
    // Hashes the pointer's own bytes, not the text it points to, so the id stays the same while
    // the user types. It holds for as long as hs stays at the same address.
    const u64 id = get_id_bytes(ctx, &field, sizeof field);
    textbox_raw(ctx, id, r, &hs->search, "Search",
                Widget_Opts{Widget_Opt::Update_On_Change, Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon});
}

// An empty row of the given height. Row spacing is zeroed while the row is laid out, so the 30
// units in force in the main panel are not applied to it.
void gap(Context& ctx, i32 height) {
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    layout_row(ctx, {Unit(0)}, {Unit(height)}, true);
    layout_next(ctx);
    pop_size(ctx);
}

// Keeps the earlier result when there is one. The arguments are evaluated before the call, so a
// grid passed as `b` is drawn even when `a` already holds an action.
Home_Screen_Result first_of(Home_Screen_Result a, const Home_Screen_Result& b) {
    return a.kind != Kind::None ? a : b;
}

// Splits hs->items by kind into up to three sections. A kind with no items gets neither a header
// nor a grid, and on a frame with several actions the topmost section wins.
Home_Screen_Result home_tab(Context& ctx, Home_Screen_Context* hs) {
    Home_Screen_Result result;
    const std::vector<Item> recent = get_items_of_type(hs, Item_Kind::Recent_Project);
    if (!recent.empty()) {
        header(ctx, "Recent Projects");
        // Newest first. The sort works on the filtered copy, so hs->items keeps its order.
        const std::vector<Item> sorted = sort_items(recent, Item_Sort_Field::Modified_Date, true);
        result = first_of(result, item_grid(ctx, hs, sorted, 1));
    }
    const std::vector<Item> templates = get_items_of_type(hs, Item_Kind::Template);
    if (!templates.empty()) {
        gap(ctx, 10);
        header(ctx, "Start From");
        result = first_of(result, item_grid(ctx, hs, templates, -1));
    }
    const std::vector<Item> videos = get_items_of_type(hs, Item_Kind::Video);
    if (!videos.empty()) {
        gap(ctx, 10);
        header(ctx, "What's New");
        result = first_of(result, item_grid(ctx, hs, videos, -1));
    }
    return result;
}

Home_Screen_Result learn_tab(Context& ctx, Home_Screen_Context* hs) {
    Home_Screen_Result result;
    push_size(ctx, Size_Id::Spacing_X, Unit(20));
    // Collects the bits of the three section tabs, so one test after the loop tells whether the
    // section changed.
    u16 flags = 0;
    for (Learn_Section s : {Learn_Section::Guided_Tours, Learn_Section::Tutorials, Learn_Section::Live_Streams})
        flags = u16(flags | learn_section_tab(ctx, hs, s));
    pop_size(ctx);
    search_box(ctx, hs);
    // Set before the grid is drawn, so a section change outranks an action from a card in the same
    // frame. The grid still shows the old section's items, which the Refresh clears at the end of
    // home_screen.
    if (flags & SECTION_CHANGED) result.kind = Kind::Refresh;
    return first_of(result, item_grid(ctx, hs, hs->items, -1));
}

Home_Screen_Result presets_tab(Context& ctx, Home_Screen_Context* hs) {
    header(ctx, "Presets");
    layout_row(ctx, {Unit(0)}, {Unit(32)}, true);
    layout_row(ctx, {Unit(0), Unit(SEARCH_WIDTH)}, {}, false);
    const Rect chips = layout_next(ctx);
    push_layout(ctx, chips, {0, 0});
    // No widths are given here, because each chip sizes its own cell in tag_button.
    layout_row(ctx, {}, {Unit(32)}, true);
    push_size(ctx, Size_Id::Spacing_Y, Unit(8));
    // A filter of 0 means that no tag is chosen, so "All" is lit exactly then and a click on it
    // simply zeroes the filter.
    if (tag_button(ctx, "All", "home_screen_all", hs->tag_filter == 0).has(Widget_Result::Click)) hs->tag_filter = 0;
    for (usize j = 0; j < hs->tags.size(); ++j) {
        const Tag_Filter& t = hs->tags[j];
        // Only the first 32 chips have a bit of the filter.
        const bool has_bit = j < 32;
        // Shifting a 32-bit value by 32 or more is undefined, so later chips get the bit 0: they
        // are never lit, and a Ctrl click on one leaves the filter as it is.
        const u32 bit = has_bit ? (1u << j) : 0u;
        if (!tag_button(ctx, t.label, t.icon, has_bit && (hs->tag_filter & bit)).has(Widget_Result::Click)) continue;
        // The modifiers must be Ctrl alone. Ctrl together with Shift counts as a plain click.
        if (ctx.io.modifiers == Modifier_Set{Modifier_Key::Ctrl}) {
            hs->tag_filter ^= bit;
        } else {
            // A plain click selects this tag alone, or clears the filter if the tag was already in
            // it. With chips 0 and 2 chosen (binary 101), a plain click on chip 1 gives 010 and
            // one on chip 2 gives 0, while a Ctrl click on chip 1 gives 111.
            hs->tag_filter = (has_bit && (hs->tag_filter & bit)) ? 0 : bit;
        }
    }
    pop_size(ctx);
    end_sub_layout(ctx);
    search_box(ctx, hs);
    return item_grid(ctx, hs, hs->items, -1);
}

// Draws the sort controls and the search box, then the sorted grid. Both sort settings are kept in
// hs, so they carry over to the next frame.
Home_Screen_Result my_projects_tab(Context& ctx, Home_Screen_Context* hs) {
    push_size(ctx, Size_Id::Spacing_Y, Unit(8));
    header(ctx, "My Projects");
    pop_size(ctx);
    layout_row(ctx, {Unit(250)}, {Unit(32)}, true);
    push_id(ctx, "#item_sorting");
    push_layout(ctx, layout_next(ctx), {0, 0});
    push_size(ctx, Size_Id::Spacing_X, Unit(0));
    layout_row(ctx, {Unit(0), Unit(32)}, {Unit(0)}, true);
    const Item_Sort_Field before = hs->sort_field;
    dropdown_enum(ctx, "#field", &hs->sort_field);
    // Picking another field resets the direction: names start ascending, other fields descending,
    // so dates begin with the newest. Picking the same field again keeps the direction the user
    // chose.
    if (hs->sort_field != before) hs->sort_descending = hs->sort_field != Item_Sort_Field::Name;
    // The label is the same for both directions and only the icon changes, so an id taken from the
    // label survives the flip.
    const std::string label = fmt::format("###{}", "descending");
    if (button(ctx, label, hs->sort_descending ? "sort_arrow_big_descending" : "sort_arrow_big_ascending",
               Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                           Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click))
        hs->sort_descending = !hs->sort_descending;
    pop_size(ctx);
    pop_layout(ctx);
    pop_id(ctx);
    search_box(ctx, hs);
    // Sorted after the dropdown and the button have run, so a change made in this frame already
    // shows in it.
    const std::vector<Item> sorted = sort_items(hs->items, hs->sort_field, hs->sort_descending);
    return item_grid(ctx, hs, sorted, -1);
}

// A link whose address is not set opens nothing, so it is not shown.
struct Link {
    std::string_view label;
    std::string_view icon;
    // Refers to the string inside Home_Screen_Context, so a Link must not outlive it. The arrays
    // below last for one call.
    const std::string& url;
};

// Draws the column from top to bottom into `left`. The result holds a single kind, so a later
// button that fires overwrites an earlier one.
Home_Screen_Result navigation_column(Context& ctx, Home_Screen_Context* hs, Rect left) {
    Home_Screen_Result result;
    // The column scrolls when it cannot show its rows whole (a short window, a large scale); the panel's
    // content padding is the column's inset.
    const u64 panel_id = get_id(ctx, "#navigation");
    begin_panel_raw(ctx, get_panel_by_id(ctx, panel_id), panel_id, left, NAV_PANEL_OPTS);
    layout_row(ctx, {Unit(0)}, {Unit(8)}, true);
    layout_next(ctx);

    // The height of the box is worked out from this count before a button is drawn, so it must
    // equal the number of rows in TAB_BUTTONS. The call leaves a layout pushed, which the
    // pop_layout after the loop takes off.
    begin_nav_box(ctx, 4);
    for (const Tab_Button& t : TAB_BUTTONS) {
        // The current tab gets a faint white fill (alpha 16 of 255), the others none.
        push_color(ctx, Color_Id::Widget, hs->tab == t.tab ? Color{255, 255, 255, 16} : Color{0, 0, 0, 0});
        const Widget_Result r = button(ctx, t.label, t.icon, Widget_Opt::Hand_Cursor);
        pop_color(ctx);
        if (r.has(Widget_Result::Activated)) {
            // Takes effect at once, but the main panel of this frame is already drawn. Pressing
            // the current tab again also asks for a Refresh, which reloads it.
            hs->tab = t.tab;
            result.kind = Kind::Refresh;
        }
    }
    pop_layout(ctx);

    const Link pages[] = {{" Discord", "nav_tab_discord_community", hs->link_discord},
                          {" Forum", "nav_tab_forums", hs->link_forum}};
    const Link socials[] = {{"Facebook", "socials_facebook", hs->link_facebook},
                            {"Twitter", "socials_twitter", hs->link_twitter},
                            {"YouTube", "socials_youtube", hs->link_youtube},
                            {"LinkedIn", "socials_linkedin", hs->link_linkedin}};
    // Counted ahead of drawing, because the box needs its height first and an unset link must not
    // leave an empty row.
    const i32 page_count = i32(std::ranges::count_if(pages, [](const Link& l) { return !l.url.empty(); }));
    const i32 social_count = i32(std::ranges::count_if(socials, [](const Link& l) { return !l.url.empty(); }));
    if (page_count > 0) {
        layout_row(ctx, {Unit(0)}, {Unit(8)}, true);
        layout_next(ctx);
        begin_nav_box(ctx, page_count);
        for (const Link& l : pages)
            if (!l.url.empty()) external_link_button(ctx, l.label, l.icon, l.url);
        pop_layout(ctx);
    }

    // The buttons at the foot of the column: below what is above them, never over it.
    if (social_count > 0)
        layout_row(ctx, {Unit(0)}, {Unit(0), Unit(32), Unit(32), Unit(10), Unit(32), Unit(16), Unit(16)}, true);
    else
        layout_row(ctx, {Unit(0)}, {Unit(0), Unit(32), Unit(32), Unit(16), Unit(16)}, true);
    // The first row takes the height that the fixed rows below leave over. In a short column that
    // comes out negative and would pull the buttons up over the boxes. At 0 they follow directly
    // below, and the column scrolls.
    if (Layout& l = ctx.layout_stack.back(); l.heights.len > 0 && l.heights[0] < 0) l.heights[0] = 0;
    // Uses up the filling row, which pushes the rest to the foot. From here the cells are taken
    // strictly in the order of the heights above.
    layout_next(ctx);
    push_size(ctx, Size_Id::Spacing_Y, Unit(16));
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
    push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
    const bool new_project =
        button(ctx, "New Project", "btn_field_plus", Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click);
    pop_color(ctx);
    pop_font(ctx);
    if (new_project) result.kind = Kind::New_Project;
    if (button(ctx, "Open Project", {}, Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click))
        result.kind = Kind::Open_Project;

    if (social_count > 0) {
        // Skips the 10-unit gap so that the next cell is the 32-unit row of links. Both heights
        // exist only in the list chosen when social_count is above 0, so both cells must be taken
        // inside this branch.
        layout_next(ctx);
        push_layout(ctx, layout_next(ctx), {0, 0});
        push_size(ctx, Size_Id::Spacing_X, Unit(16));
        // One width per possible link. The span below takes the first social_count of them, so a
        // fifth entry in `socials` needs a fifth width here.
        const Unit widths[4] = {Unit(36), Unit(36), Unit(36), Unit(36)};
        const Unit full[1] = {Unit(0)};
        layout_row(ctx, std::span<const Unit>(widths, usize(social_count)), std::span<const Unit>(full), true);
        for (const Link& l : socials)
            if (!l.url.empty()) social_link_button(ctx, l.label, l.icon, l.url);
        pop_size(ctx);
        pop_layout(ctx);
    }

    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    label_wrapped(ctx, fmt::format("Version {}", hs->version));
    pop_color(ctx);
    pop_font(ctx);
    pop_size(ctx);
    end_panel(ctx, NAV_PANEL_OPTS);
    return result;
}

}  // namespace

// Draws the page and returns the action of the frame, with kind None when nothing happened. The
// same hs must be passed on each frame, since the tab, the list and the text being edited are kept
// in it.
Home_Screen_Result home_screen(Context& ctx, Home_Screen_Context* hs) {
    // Background work before anything is drawn: finished list requests, one queued project's tags, and
    // an empty atlas for the thumbnails of this frame's cards.
    check_http(hs);
    meta_cache::update(&hs->meta_cache);
    atlas_empty(&hs->atlas.root, hs->atlas.size[0], hs->atlas.size[1]);

    push_id(ctx, "#home_screen");
    Home_Screen_Result first;
    // None marks a page that has not been shown yet: it becomes Home, and the Refresh asks for the
    // first list.
    if (hs->tab == Home_Tab::None) {
        hs->tab = Home_Tab::Home;
        first.kind = Kind::Refresh;
    }

    // The two columns: a fixed navigation column of 280 units and the main panel.
    push_color(ctx, Color_Id::Divider, {0, 0, 0, 0});
    draggable(ctx, "#main_split", false, nullptr, false, f64(NAV_WIDTH));
    pop_color(ctx);
    Rect left = layout_next(ctx);
    const Rect right = layout_next(ctx);
    // The column is made 10 units wider than its side of the split, converted to pixels at the
    // current scale. `right` keeps its place.
    left.w += resolve_unit(ctx, Unit(10));
    // The queued rects come back from layout_next, one for the main panel and one for the
    // navigation column. The order of these two calls and the order in which the panels are drawn
    // therefore belong together.
    layout_queue_rect(ctx, left);
    layout_queue_rect(ctx, right);

    const u64 panel_id = get_id(ctx, "#main_panel");
    Panel* panel = get_panel_by_id(ctx, panel_id);
    // A panel remembered from an earlier showing goes back to the top. The target is reset with
    // the offset, so that the old position does not draw it down again.
    if (first.kind == Kind::Refresh && panel) {
        panel->scroll = {0, 0};
        panel->scroll_target = {0, 0};
    }

    begin_panel_raw(ctx, panel, panel_id, layout_next(ctx), PANEL_OPTS);
    // The row spacing of the whole main panel, in force until the pop before end_panel. The tabs
    // override it where they need tighter rows.
    push_size(ctx, Size_Id::Spacing_Y, Unit(30));
    layout_row(ctx, {Unit(0)}, {Unit(32)}, true);
    Home_Screen_Result content;
    switch (hs->tab) {
    case Home_Tab::Home: content = home_tab(ctx, hs); break;
    case Home_Tab::Learn: content = learn_tab(ctx, hs); break;
    case Home_Tab::Presets: content = presets_tab(ctx, hs); break;
    case Home_Tab::My_Projects: content = my_projects_tab(ctx, hs); break;
    // Cannot occur here, since None was turned into Home above.
    case Home_Tab::None: break;
    }
    // An empty list: the indicator only while something is on its way (a list request in flight, or the
    // first frame, whose refresh fills the list after the page is drawn); once nothing is loading, the
    // page says that the list failed to come or that there is nothing to list.
    if (hs->items.empty() && !ctx.layout_stack.empty()) {
        const bool loading = !hs->requests.empty() || first.kind == Kind::Refresh;
        if (loading) {
            const f64 scale = ctx.style.scale;
            // Enlarges the indicator by half for as long as the scale is changed. At scale 1 its
            // box is 75 by 30 pixels, and in a body 975 pixels wide it starts 450 from the left
            // edge. The old scale must be put back before anything else is drawn.
            ctx.style.scale = scale * 1.5;
            const i32 w = resolve_unit(ctx, Unit(50)), h = resolve_unit(ctx, Unit(20));
            const Rect body = ctx.layout_stack.back().body;
            layout_queue_rect(ctx, {body.x + (body.w - w) / 2, body.y + (body.h - h) / 2, w, h});
            loading_indicator(ctx, "");
            ctx.style.scale = scale;
        } else if (hs->list_failed) {
            // A list that failed to come is said to have failed.
            const Rect body = ctx.layout_stack.back().body;
            const i32 h = resolve_unit(ctx, Unit(32));
            draw_label(ctx, {body.x, body.y + (body.h - h) / 2, body.w, h}, LIST_FAILED_TEXT,
                       ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, Widget_Opt::Text_Align_Center);
        } else {
            empty_notice(ctx, EMPTY_LIST_ICON, empty_list_text(hs->tab));
        }
    }
    pop_size(ctx);
    end_panel(ctx, PANEL_OPTS);

    // Comes after the content because a tab button writes hs->tab at once. Drawn first, it would
    // make the main panel show the new tab with the old tab's items for one frame.
    const Home_Screen_Result column = navigation_column(ctx, hs, layout_next(ctx));

    // The first frame's Refresh outranks everything, then an action in the main panel, then one in
    // the column.
    Home_Screen_Result result = first.kind != Kind::None ? first : first_of(content, column);
    if (result.kind == Kind::Refresh) {
        // Waits until both columns are done, since the grids and the search box worked on this
        // data. The sort field and direction are left alone and so survive a change of tab.
        clear_items(hs);
        hs->tag_filter = 0;
        hs->search.clear();
    }
    pop_id(ctx);
    return result;
}

}  // namespace qui::home_screen
