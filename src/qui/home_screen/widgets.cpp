// The home screen's small widgets: the items of one kind, the rounded boxes around the navigation
// buttons, the Learn section tabs, the tag chips, and the buttons that open outside pages.
#include <fmt/format.h>

#include "core/log.h"
#include "qui/button.h"
#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/home_screen/home_screen.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui::home_screen {

namespace {

// Supplies the small pieces from which the home screen's tabs and navigation column are built. The
// widgets are drawn anew each frame and keep nothing of their own: selection comes from the caller
// or from Home_Screen_Context, and clicks go back as result bits or open a link through open_link.
// Where a background lies under a widget, the cell is taken, painted and queued again, so that the
// next layout_next returns the same cell.
constexpr std::string_view LEARN_SECTION_NAMES[] = {"Guided_Tours", "Tutorials", "Live_Streams"};

// Scales the existing alpha and drops the fraction: 255 times 0.15 is 38.25 and gives 38. The
// factor must lie between 0 and 1, so that the product fits a byte.
Color with_alpha_scaled(Color c, f64 factor) {
    c.a = u8(f64(c.a) * factor);
    return c;
}

// A filled rounded rect over the whole cell, all corners rounded with the radius of the size id.
void fill_rounded(Context& ctx, Rect cell, Color color, Size_Id radius_id) {
    if (!begin_window_draw(ctx)) return;
    const f32 radius = f32(ctx.style.size(radius_id));
    const i32 side = std::min(cell.w, cell.h);
    // The renderer is given the radius as a share of half the shorter side: a radius of 8 on a
    // cell 100 by 32 gives 16 / 32 = 0.5. An empty cell gets 0 instead of a division by zero.
    const f32 rounding = side > 0 ? 2.0f * radius / f32(side) : 0.0f;
    renderer::add_rect_rounded(ctx.renderer, color, renderer::Rounded_Corners::all(), {f32(cell.x), f32(cell.y)},
                               {f32(cell.w), f32(cell.h)}, rounding);
}

}  // namespace

// Returns copies in the order of hs->items, and an empty vector when none match.
std::vector<Item> get_items_of_type(const Home_Screen_Context* hs, Item_Kind kind) {
    std::vector<Item> out;
    for (const Item& item : hs->items)
        if (item.kind == kind) out.push_back(item);
    return out;
}

// Height in pixels of the rows, the spacing between them and an 8-unit inset above and below. Four
// rows at one pixel per unit with a spacing of 8 make 128 + 24 + 16 = 168.
i32 nav_box_height(const Context& ctx, i32 rows) {
    return rows * resolve_unit(ctx, Unit(32)) + (rows - 1) * ctx.style.size(Size_Id::Spacing_Y) +
           resolve_unit(ctx, Unit(16));
}

// Paints the box and leaves a layout for its rows pushed, so the caller must call pop_layout after
// the last button.
void begin_nav_box(Context& ctx, i32 rows) {
    layout_row(ctx, {Unit(0)}, {Unit(-nav_box_height(ctx, rows))}, true);
    const Rect cell = layout_next(ctx);
    layout_queue_rect(ctx, cell);
    fill_rounded(ctx, cell, {255, 255, 255, 8}, Size_Id::Corner_Radius2);
    const Rect again = layout_next(ctx);
    const i32 inset = resolve_unit(ctx, Unit(8));
    // The inset on both sides must match the 16 units added in nav_box_height, or the rows no
    // longer fit the box.
    push_layout(ctx, {again.x + inset, again.y + inset, again.w - 2 * inset, again.h - 2 * inset}, {0, 0});
    layout_row(ctx, {Unit(0)}, {Unit(32)}, true);
}

// Draws one section tab and returns its result bits, plus SECTION_CHANGED when it was activated. A
// section whose bit is missing from learn_sections draws nothing and returns 0.
u16 learn_section_tab(Context& ctx, Home_Screen_Context* hs, Learn_Section section) {
    if (!(hs->learn_sections & learn_section_bit(section))) return 0;
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font2_Bold));
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    // Indexed by the value of the enum, so the names must stand in the order of Learn_Section.
    const std::string label = common::prettify_name(LEARN_SECTION_NAMES[usize(section)]);
    // The same id the button below gets from this label. It is needed beforehand because the text
    // color depends on hovering and must be pushed before the button is drawn.
    const u64 label_id = get_id(ctx, label);
    const bool marked = hs->learn_section == section || label_id == ctx.hover_id;
    const std::string_view labels[1] = {label};
    layout_fit_labels(ctx, labels, false, 0);
    push_color(ctx, Color_Id::Text, ctx.style.color(marked ? Color_Id::Text : Color_Id::Text_Dim));
    const Widget_Result r = button(ctx, label, {}, Widget_Opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor});
    pop_color(ctx);
    // SECTION_CHANGED shares this word with the button's own bits, so it must not coincide with
    // one of them.
    u16 bits = r.bits;
    if (r.has(Widget_Result::Activated)) {
        hs->learn_section = section;
        bits = u16(bits | SECTION_CHANGED);
    }
    if (marked) {
        const Rect b = ctx.last_rect;
        const i32 pad = ctx.style.size(Size_Id::Padding_X);
        const i32 h = resolve_unit(ctx, Unit(2));
        // Reads learn_section again after the click, so a tab just chosen gets the accent line in
        // the same frame. A tab that is merely hovered gets the dimmer one.
        const Color c = ctx.style.color(hs->learn_section == section ? Color_Id::Accent : Color_Id::Dimmer);
        draw_rect(ctx, {b.x + pad, b.y + b.h - h, b.w - 2 * pad, h}, c);
    }
    pop_size(ctx);
    pop_font(ctx);
    return bits;
}

// `selected` affects nothing but the fill, which is the accent color at a fifth of its alpha. The
// click is returned, and changing the filter is left to the caller.
Widget_Result tag_button(Context& ctx, std::string_view label, std::string_view icon, bool selected) {
    const std::string_view labels[1] = {label};
    layout_fit_labels(ctx, labels, true, resolve_unit(ctx, Unit(26)));
    const Color c = selected ? with_alpha_scaled(ctx.style.color(Color_Id::Accent), 0.2) : ctx.style.color(Color_Id::Widget);
    push_color(ctx, Color_Id::Widget, c);
    const Widget_Result r = button(ctx, label, icon, Widget_Opts{Widget_Opt::Hand_Cursor});
    pop_color(ctx);
    return r;
}

bool open_link(Context& ctx, std::string_view url) {
    // The comparison is case-sensitive, so an address with its scheme in capitals is refused and
    // logged as well.
    if (!url.starts_with("https://")) {
        core::log_error("Link not opened, only https addresses are: \"{}\"", url);
        return false;
    }
    return open_url(ctx, url);
}

void external_link_button(Context& ctx, std::string_view label, std::string_view icon, std::string_view url) {
    push_color(ctx, Color_Id::Widget, {0, 0, 0, 0});
    const Widget_Result r = button(ctx, label, icon, Widget_Opts{Widget_Opt::Hand_Cursor});
    pop_color(ctx);
    const Rect b = ctx.last_rect;
    // A square as high as the button, at its right end: on a button 200 by 32 it starts at 168.
    // Passing the button's id makes the icon follow its hover and active states.
    draw_widget_icon(ctx, ctx.last_id, {b.x + b.w - b.h, b.y, b.h, b.h}, "btn_field_eternal_link");
    if (r.has(Widget_Result::Click)) open_link(ctx, url);
}

void social_link_button(Context& ctx, std::string_view name, std::string_view icon, std::string_view url) {
    Color background{0, 0, 0, 0};
    // The tint is the icon's first registered color at 15 percent of its alpha. An icon without
    // registered colors keeps the transparent background.
    if (auto it = ctx.icons.colors.find(icon); it != ctx.icons.colors.end())
        background = with_alpha_scaled(ctx.style.color(it->second[0]), 0.15);
    const Rect cell = layout_next(ctx);
    layout_queue_rect(ctx, cell);
    fill_rounded(ctx, cell, background, Size_Id::Corner_Radius);
    const std::string label = fmt::format("###{}", name);
    const Widget_Result r = button(ctx, label, icon,
                                   Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Highlight, Widget_Opt::No_Frame,
                                               Widget_Opt::No_Ellipses, Widget_Opt::Hand_Cursor});
    if (r.has(Widget_Result::Click)) open_link(ctx, url);
}

}  // namespace qui::home_screen
