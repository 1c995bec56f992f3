// The home screen's page: a column of buttons (the four tabs, "New Project", "Open Project", one button
// per card) at the top left of its cell, and the action of the frame.
#include <fmt/format.h>

#include "qui/button.h"
#include "qui/home_screen/home_screen.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui::home_screen {

namespace {

constexpr i32 COLUMN_WIDTH = 260;
constexpr i32 ROW_HEIGHT = 32;
constexpr i32 MARGIN = 20;

struct Tab_Button {
    std::string_view label;
    std::string_view icon;
    Home_Tab tab;
};
constexpr Tab_Button TAB_BUTTONS[] = {
    {" Home", "nav_tab_home", Home_Tab::Home},
    {" Learn", "nav_tab_learn", Home_Tab::Learn},
    {" Presets", "nav_tab_presets", Home_Tab::Presets},
    {" My Projects", "nav_tab_files", Home_Tab::My_Projects},
};

void row(Context& ctx) { layout_row(ctx, {Unit(COLUMN_WIDTH)}, {Unit(ROW_HEIGHT)}, true); }

}  // namespace

Home_Screen_Result home_screen(Context& ctx, Home_Screen_Context* hs) {
    // Background work before anything is drawn: finished list requests, one queued project's tags, and
    // an empty atlas for the thumbnails of this frame's cards.
    check_http(hs);
    meta_cache::update(&hs->meta_cache);
    atlas_empty(&hs->atlas.root, hs->atlas.size[0], hs->atlas.size[1]);

    push_id(ctx, "#home_screen");
    Home_Screen_Result result;
    if (hs->tab == Home_Tab::None) {
        hs->tab = Home_Tab::Home;
        result.kind = Home_Screen_Result_Kind::Refresh;
    }

    const Rect cell = layout_next(ctx);
    const i32 margin = resolve_unit(ctx, MARGIN);
    push_layout(ctx, {cell.x + margin, cell.y + margin, cell.w - 2 * margin, cell.h - 2 * margin}, {0, 0});

    Home_Screen_Result tabs, column, cards;
    for (const Tab_Button& t : TAB_BUTTONS) {
        row(ctx);
        const Color selected = hs->tab == t.tab ? Color{255, 255, 255, 16} : Color{0, 0, 0, 0};
        push_color(ctx, Color_Id::Widget, selected);
        const Widget_Result r = button(ctx, t.label, t.icon, Widget_Opts{Widget_Opt::Hand_Cursor});
        pop_color(ctx);
        if (r.has(Widget_Result::Activated)) {
            hs->tab = t.tab;
            tabs.kind = Home_Screen_Result_Kind::Refresh;
        }
    }
    column = tabs;
    row(ctx);
    push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Accent));
    if (button(ctx, "New Project", "btn_field_plus", Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click))
        column.kind = Home_Screen_Result_Kind::New_Project;
    pop_color(ctx);
    row(ctx);
    if (button(ctx, "Open Project", {}, Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::Hand_Cursor})
            .has(Widget_Result::Click))
        column.kind = Home_Screen_Result_Kind::Open_Project;

    for (usize i = 0; i < hs->items.size(); ++i) {
        const Item& item = hs->items[i];
        row(ctx);
        const std::string label = fmt::format("{}###item{}", item.fields.name, i);
        const bool clicked = button(ctx, label, {}, Widget_Opts{Widget_Opt::Hand_Cursor}).has(Widget_Result::Click);
        if (clicked && item.kind != Item_Kind::Video && cards.kind == Home_Screen_Result_Kind::None)
            cards = {Home_Screen_Result_Kind::Open_Item, item};
    }
    pop_layout(ctx);

    if (result.kind == Home_Screen_Result_Kind::None) result = cards.kind != Home_Screen_Result_Kind::None ? cards : column;
    if (result.kind == Home_Screen_Result_Kind::Refresh) {
        clear_items(hs);
        hs->tag_filter = 0;
        hs->search.clear();
    }
    pop_id(ctx);
    return result;
}

}  // namespace qui::home_screen
