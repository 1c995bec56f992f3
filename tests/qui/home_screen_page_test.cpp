// The home screen's page, small widgets and cards, driven frame by frame in the headless harness: the
// first frame (Home, Refresh, scroll reset, indicator), tab presses with any button, chips with Ctrl,
// the sort-direction button, the card grid's row budget, culling and clicks, and the card pieces
// (relative times, tags, video ids, cover fit, flipbook frames). A GL frame of the page is saved as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "http/http.h"
#include "qui/home_screen/home_screen.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/renderer/font.h"
#include "qui/searchable_list.h"
#include "qui/style.h"
#include "qui/thumbnail/thumbnail.h"
#include "support/ui_harness.h"

namespace {

namespace hs = qui::home_screen;
using Kind = hs::Home_Screen_Result_Kind;
using test_support::Ui_Harness;

constexpr i32 W = 1280, H = 800;

// Every icon draws as an 8 x 8 placeholder, so icons show in the draw list without a baked atlas.
void placeholder_icons(qui::Context& ctx) {
    for (auto& set : ctx.icons.texture_data) {
        qui::Icon icon;
        icon.id = qui::placeholder_icon_name;
        icon.size = {8, 8};
        set[qui::placeholder_icon_name] = icon;
    }
}

// Every outside page of the link buttons set: the column as the program shows it with its addresses
// configured (the geometry below). A link without an address is not shown.
void set_links(hs::Home_Screen_Context& c) {
    for (std::string* link : {&c.link_discord, &c.link_forum, &c.link_facebook, &c.link_twitter, &c.link_youtube,
                              &c.link_linkedin})
        *link = "https://example.org/";
}

struct Page {
    Ui_Harness ui;
    hs::Home_Screen_Context c;
    hs::Home_Screen_Result r;
    explicit Page(bool links = true, qui::Int2 size = {W, H}) : ui(size) {
        ui.window_rect = {0, 0, size[0], size[1]};
        placeholder_icons(ui.ctx());
        hs::init_context(ui.ctx(), &c, nullptr, nullptr);
        if (links) set_links(c);
    }
    ~Page() { hs::deinit_context(&ui.ctx(), &c); }
    void frame() {
        ui.frame([&](qui::Context& ctx) { r = hs::home_screen(ctx, &c); });
    }
    // A press and release at the point, with the frames the hover needs first; the result of the frame
    // in which the button went down is returned through `pressed`.
    hs::Home_Screen_Result click(i32 x, i32 y, qui::Mouse_Button b = qui::Mouse_Button::Left,
                                 hs::Home_Screen_Result* pressed = nullptr) {
        ui.move(x, y);
        frame();
        frame();
        ui.press(b);
        frame();
        if (pressed) *pressed = r;
        const hs::Home_Screen_Result down = r;
        ui.release(b);
        frame();
        return down.kind != Kind::None ? down : r;
    }
    void add(hs::Item_Kind kind, std::string_view path, std::string_view name, i64 modified = 0) {
        hs::Item item;
        item.kind = kind;
        item.path = hs::copy_item_string(&c, path);
        item.fields.name = hs::copy_item_string(&c, name);
        item.fields.modification_time = modified;
        hs::add_item(&c, item);
    }
};

// Geometry of the page at scale 1 in a 1280 x 800 window (spacing 8, content padding 24, divider 1,
// scrollbar 17): the column's body starts at (24, 24); the panel's content at (305, 24), 934 wide.
constexpr i32 NAV_X = 24 + 8 + 60;
i32 tab_y(int i) { return 24 + 16 + 8 + i * 40 + 16; }
constexpr i32 NEW_PROJECT_Y = 24 + 558 + 16;
constexpr i32 OPEN_PROJECT_Y = 24 + 606 + 16;
constexpr i32 PANEL_X = 305, PANEL_Y = 24, PANEL_W = 934;

// ---- The page ---------------------------------------------------------------------------------------------

TEST(Home_Screen_Page, FirstFrameShowsHomeRefreshesResetsTheScrollAndShowsTheIndicator) {
    Page p;
    u64 panel_id = 0;
    p.ui.frame([&](qui::Context& ctx) {
        qui::push_id(ctx, "#home_screen");
        panel_id = qui::get_id(ctx, "#main_panel");
        qui::pop_id(ctx);
        qui::Panel* panel = qui::get_panel_by_id(ctx, panel_id);
        panel->scroll = {0, 50};
        panel->scroll_target = {0, 70};
    });
    p.c.search = "alps";
    p.c.tag_filter = 5;
    p.frame();
    EXPECT_EQ(p.r.kind, Kind::Refresh);
    EXPECT_EQ(p.c.tab, hs::Home_Tab::Home);
    EXPECT_TRUE(p.c.search.empty());
    EXPECT_EQ(p.c.tag_filter, 0u);
    const qui::Panel* panel = qui::get_panel_by_id(p.ui.ctx(), panel_id);
    EXPECT_EQ(panel->scroll_target, (qui::Int2{0, 0}));
    EXPECT_EQ(p.ui.ctx().style.scale, 1.0);  // the indicator's enlarged scale is restored

    // The indicator (three dots) in a 75 x 30 rect centred in the panel: present with no items and no
    // request, gone once an item is listed.
    auto dots = [&] {
        const qui::Rect box{PANEL_X + (PANEL_W - 75) / 2, PANEL_Y + (H - 48 - 30) / 2, 75, 30};
        int n = 0;
        for (const auto& prim : p.ui.decode().primitives)
            if (prim.x >= box.x && prim.x < box.x + box.w && prim.y >= box.y && prim.y < box.y + box.h) ++n;
        return n;
    };
    EXPECT_GE(dots(), 3);
    // The first frame's refresh has filled nothing and nothing is on its way: no indicator any more.
    p.frame();
    EXPECT_EQ(p.r.kind, Kind::None);
    EXPECT_EQ(dots(), 0);
}

// An empty list says it is empty once nothing is loading: the empty-state notice (the large icon over
// the tab's text) in place of the indicator, on every tab; a list request in flight keeps the indicator
// (and no notice), and a listed item takes both away.
TEST(Home_Screen_Page, AnEmptyListSaysItIsEmptyAndTheIndicatorIsForLoading) {
    Page p;
    p.frame();
    const qui::Color dim = p.ui.ctx().style.color(qui::Color_Id::Text_Dim);
    // The indicator's dots and the notice's icon are placeholders with their tint; the notice's text is
    // drawn in `Text_Dim`, one glyph per character.
    struct Seen {
        int icons = 0, text = 0;
    };
    auto seen = [&] {
        Seen s;
        for (const auto& prim : p.ui.decode().primitives) {
            if (prim.x < PANEL_X || prim.x >= PANEL_X + PANEL_W || prim.y < 2 * PANEL_Y + 32) continue;
            if (prim.color == qui::placeholder_tint) ++s.icons;
            else if (prim.color == dim) ++s.text;
        }
        return s;
    };
    const struct {
        hs::Home_Tab tab;
        std::string_view text;
    } cases[] = {
        {hs::Home_Tab::My_Projects, hs::EMPTY_PROJECTS_TEXT},
        {hs::Home_Tab::Presets, hs::EMPTY_PRESETS_TEXT},
        {hs::Home_Tab::Learn, hs::EMPTY_VIDEOS_TEXT},
        {hs::Home_Tab::Home, hs::EMPTY_HOME_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        p.c.tab = c.tab;
        hs::clear_items(&p.c);
        p.frame();
        p.frame();
        const i64 letters = std::count_if(c.text.begin(), c.text.end(), [](char ch) { return ch != ' '; });
        Seen s = seen();
        EXPECT_EQ(s.icons, 1) << "the notice's icon, and no indicator";
        EXPECT_GE(s.text, letters) << "the notice's text";

        // A list on its way: the indicator, no notice.
        http::Http_Future running;
        p.c.requests.push_back({&running, hs::Http_Request_Kind::Url_Json, p.c.generation});
        p.frame();
        s = seen();
        EXPECT_EQ(s.icons, 3) << "the indicator's three dots";
        EXPECT_EQ(s.text, 0);
        p.c.requests.clear();

        // A preset's card draws no dimmed text of its own.
        p.add(hs::Item_Kind::Preset, "exe://presets/a.relvyn", "A");
        p.frame();
        EXPECT_EQ(seen().text, 0) << "the notice over a listed item";
    }
}

// Once a list request of an empty page has failed, the page says that the list could not be loaded
// instead of showing the loading indicator; items or a refresh take the text away again.
TEST(Home_Screen_Page, AFailedListIsSaidToHaveFailedInsteadOfLoadingOnAndOn) {
    Page p;
    p.frame();
    const qui::Style& style = p.ui.ctx().style;
    // Drawn in the middle of the panel: the indicator's three dots (icons, drawn here as the placeholder
    // with its tint) and the glyphs of the notice (in `Text_Dim`, one per character).
    auto middle = [&](qui::Color color) {
        const qui::Rect band{PANEL_X, PANEL_Y + (H - 48) / 2 - 40, PANEL_W, 80};
        int n = 0;
        for (const auto& prim : p.ui.decode().primitives)
            if (prim.color == color && prim.x >= band.x && prim.x < band.x + band.w && prim.y >= band.y &&
                prim.y < band.y + band.h)
                ++n;
        return n;
    };
    const qui::Color dots = qui::placeholder_tint, notice = style.color(qui::Color_Id::Text_Dim);
    p.frame();
    EXPECT_NE(middle(notice), i64(hs::LIST_FAILED_TEXT.size())) << "nothing failed";

    p.c.list_failed = true;
    p.frame();
    EXPECT_EQ(middle(dots), 0) << "the indicator still spins for a list that failed";
    EXPECT_EQ(usize(middle(notice)), hs::LIST_FAILED_TEXT.size());

    p.add(hs::Item_Kind::Template, "exe://templates/a.relvyn", "A");
    p.frame();
    EXPECT_EQ(middle(notice), 0) << "the notice over a listed item";
    hs::clear_items(&p.c);
    EXPECT_FALSE(p.c.list_failed);
    p.frame();
    EXPECT_NE(middle(notice), i64(hs::LIST_FAILED_TEXT.size()));
}

TEST(Home_Screen_Page, TabsReactToAnyButtonGoingDownAndTheRefreshClearsTheFilters) {
    Page p;
    p.frame();
    const struct {
        qui::Mouse_Button button;
        int row;
        hs::Home_Tab tab;
    } cases[] = {
        {qui::Mouse_Button::Right, 1, hs::Home_Tab::Learn},
        {qui::Mouse_Button::Middle, 2, hs::Home_Tab::Presets},
        {qui::Mouse_Button::Left, 3, hs::Home_Tab::My_Projects},
        {qui::Mouse_Button::Right, 3, hs::Home_Tab::My_Projects},  // the tab already shown
    };
    for (const auto& c : cases) {
        p.add(hs::Item_Kind::Preset, "exe://presets/a.relvyn", "A");
        p.c.search = "peak";
        p.c.tag_filter = 3;
        hs::Home_Screen_Result down;
        p.click(NAV_X, tab_y(c.row), c.button, &down);
        EXPECT_EQ(down.kind, Kind::Refresh) << c.row;
        EXPECT_EQ(p.c.tab, c.tab);
        EXPECT_TRUE(p.c.items.empty());
        EXPECT_TRUE(p.c.search.empty());
        EXPECT_EQ(p.c.tag_filter, 0u);
    }
}

TEST(Home_Screen_Page, NewAndOpenProjectActOnALeftClickOnly) {
    Page p;
    p.frame();
    p.add(hs::Item_Kind::Template, "exe://templates/a.relvyn", "A");
    hs::Home_Screen_Result down;
    EXPECT_EQ(p.click(NAV_X, NEW_PROJECT_Y, qui::Mouse_Button::Left, &down).kind, Kind::New_Project);
    EXPECT_EQ(down.kind, Kind::None);  // on the release, not the press
    EXPECT_EQ(p.click(NAV_X, OPEN_PROJECT_Y).kind, Kind::Open_Project);
    EXPECT_EQ(p.click(NAV_X, OPEN_PROJECT_Y, qui::Mouse_Button::Right).kind, Kind::None);
}

// A link button without an address opens nothing and is not shown; the others keep their order. Every
// icon draws as a placeholder: the column shows the four tabs' and "New Project"'s, two for each page link
// (its own and the external-link mark) and one for each social link.
TEST(Home_Screen_Page, LinkButtonsWithoutAnAddressAreNotShown) {
    const struct {
        const char* name;
        std::vector<std::string hs::Home_Screen_Context::*> set;
        int pages, socials;
    } cases[] = {
        {"none", {}, 0, 0},
        {"the forum and YouTube", {&hs::Home_Screen_Context::link_forum, &hs::Home_Screen_Context::link_youtube}, 1, 1},
        {"the four socials",
         {&hs::Home_Screen_Context::link_facebook, &hs::Home_Screen_Context::link_twitter,
          &hs::Home_Screen_Context::link_youtube, &hs::Home_Screen_Context::link_linkedin},
         0, 4},
        {"all",
         {&hs::Home_Screen_Context::link_discord, &hs::Home_Screen_Context::link_forum,
          &hs::Home_Screen_Context::link_facebook, &hs::Home_Screen_Context::link_twitter,
          &hs::Home_Screen_Context::link_youtube, &hs::Home_Screen_Context::link_linkedin},
         2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p(false);
        for (auto link : c.set) p.c.*link = "https://example.org/";
        p.frame();
        p.add(hs::Item_Kind::Template, "exe://templates/a.relvyn", "A");
        p.frame();
        int icons = 0;
        for (const auto& prim : p.ui.decode().primitives)
            if (prim.x < PANEL_X - 8 && prim.color == qui::placeholder_tint) ++icons;
        EXPECT_EQ(icons, 5 + 2 * c.pages + c.socials);
        // "New Project" and "Open Project" still at the foot of the column, whatever is shown above them.
        i32 new_y = -1, open_y = -1;
        for (i32 y = H - 24; y > H / 2 && (new_y < 0 || open_y < 0); y -= 8) {
            const hs::Home_Screen_Result r = p.click(NAV_X, y);
            if (r.kind == Kind::New_Project && new_y < 0) new_y = y;
            if (r.kind == Kind::Open_Project && open_y < 0) open_y = y;
        }
        EXPECT_GT(new_y, 0);
        EXPECT_GT(open_y, new_y);
    }
}

// At 250 % in a laptop's window the navigation column is taller than the page: it scrolls (the wheel over
// it), and "New Project" and "Open Project", below the page's bottom at first, are reached.
TEST(Home_Screen_Page, TheColumnScrollsToItsButtonsWhenThePageIsTooShort) {
    const qui::Int2 size{1366, 768 - 95};  // the page under the menu bar of a 1366 x 768 window at 250 %
    Page p(false, size);
    qui::set_ui_scale(p.ui.ctx(), 2.5);
    p.frame();
    p.add(hs::Item_Kind::Template, "exe://templates/a.relvyn", "A");
    for (int i = 0; i < 3; ++i) p.frame();
    qui::Context& ctx = p.ui.ctx();
    qui::push_id_raw(ctx, p.ui.id("#home_screen"));
    qui::Panel* column = qui::get_panel_by_id(ctx, qui::get_id(ctx, "#navigation"));
    qui::pop_id(ctx);
    ASSERT_NE(column, nullptr);
    const i32 pad = ctx.style.size(qui::Size_Id::Content_Padding_Y);
    ASSERT_GT(column->last_body_size[1], 0);
    ASSERT_GT(column->content_size[1] + 2 * pad, column->last_body_size[1]) << "the column must scroll";
    const i32 x = qui::resolve_unit(ctx, qui::Unit(92));
    // Nothing at the foot of the page is one of the two buttons before the column scrolls.
    auto find = [&](Kind kind) {
        for (i32 y = size[1] - 4; y > 0; y -= 12)
            if (p.click(x, y).kind == kind) return y;
        return -1;
    };
    EXPECT_EQ(find(Kind::Open_Project), -1);
    p.ui.move(x, size[1] / 2);
    for (int i = 0; i < 40 && column->scroll[1] + column->last_body_size[1] < column->content_size[1] + 2 * pad; ++i) {
        p.ui.scroll(0, -3);
        p.frame();
    }
    EXPECT_EQ(column->scroll[1], column->content_size[1] + 2 * pad - column->last_body_size[1]);
    EXPECT_GT(find(Kind::Open_Project), 0);
    EXPECT_GT(find(Kind::New_Project), 0);
}

// My Projects searched for what none of its projects is called says "No match" (the notice's icon over the
// words) where the cards would be; a search that matches shows the cards as without one, and an empty
// list keeps its own notice.
TEST(Home_Screen_Page, ASearchThatMatchesNoProjectSaysNoMatch) {
    Page p;
    p.frame();
    p.c.tab = hs::Home_Tab::My_Projects;
    const qui::Color dim = p.ui.ctx().style.color(qui::Color_Id::Text_Dim);
    // Dimmed glyphs and icons in the main panel under its controls (the header and the sort row).
    auto seen = [&] {
        std::pair<int, int> s{0, 0};
        for (const auto& prim : p.ui.decode().primitives) {
            if (prim.x < PANEL_X || prim.x >= PANEL_X + PANEL_W || prim.y < PANEL_Y + 130) continue;
            if (prim.color == qui::placeholder_tint) ++s.first;
            else if (prim.color == dim) ++s.second;
        }
        return s;
    };
    // One glyph per character, blanks included.
    auto letters = [](std::string_view t) { return int(t.size()); };
    auto show = [&](std::string_view search) {
        p.c.search = std::string(search);
        p.frame();
        p.frame();
        return seen();
    };
    for (int i = 0; i < 3; ++i) p.add(hs::Item_Kind::Recent_Project, "/p/P" + std::to_string(i) + ".relvyn", "P" + std::to_string(i));
    EXPECT_EQ(show("qqq"), (std::pair<int, int>{1, letters(qui::NO_MATCH_TEXT)}));
    EXPECT_EQ(show("P"), show(""));
    hs::clear_items(&p.c);
    EXPECT_EQ(show("qqq").second, letters(hs::EMPTY_PROJECTS_TEXT));
}

TEST(Home_Screen_Page, HomeShowsOneRowOfRecentProjectsNewestFirstAndACardOpensItsItem) {
    Page p;
    p.frame();
    for (int i = 0; i < 5; ++i)
        p.add(hs::Item_Kind::Recent_Project, "/p/" + std::to_string(i) + ".relvyn", "P" + std::to_string(i),
              i64(i + 1) * 1'000'000'000'000);
    // Two columns of 447; the header row ends at 40, the cards start there.
    const i32 cell_w = (PANEL_W - 40) / 2;
    const hs::Home_Screen_Result first = p.click(PANEL_X + cell_w / 2, PANEL_Y + 40 + 100);
    EXPECT_EQ(first.kind, Kind::Open_Item);
    EXPECT_EQ(first.item.path, "/p/4.relvyn");
    const hs::Home_Screen_Result second = p.click(PANEL_X + cell_w + 40 + cell_w / 2, PANEL_Y + 40 + 100);
    EXPECT_EQ(second.item.path, "/p/3.relvyn");
    // The second row is not drawn: the panel's content ends with the first.
    EXPECT_EQ(p.click(PANEL_X + cell_w / 2, PANEL_Y + 40 + 254 + 40 + 100).kind, Kind::None);
}

// The chips' rects: "All" and each label, laid out one after the other from the chips' cell.
std::vector<qui::Rect> chip_rects(qui::Context& ctx, const std::vector<std::string>& labels) {
    std::vector<qui::Rect> out;
    i32 x = PANEL_X;
    for (const std::string& l : labels) {
        const i32 w = qui::renderer::text_width(l, *ctx.style.font(qui::Font_Id::Font)) + 26 + 16;
        out.push_back({x, PANEL_Y + 40, w, 32});
        x += w + 8;
    }
    return out;
}

TEST(Home_Screen_Page, ChipsToggleWithCtrlAndAPlainClickSelectsAloneOrClears) {
    Page p;
    p.frame();
    p.click(NAV_X, tab_y(2));
    ASSERT_EQ(p.c.tab, hs::Home_Tab::Presets);
    p.c.tags = {{"Alps", "alps", "home_screen_all"}, {"Dunes", "dunes", "home_screen_all"}, {"Ice", "ice", "home_screen_all"}};
    p.add(hs::Item_Kind::Preset, "exe://presets/a.relvyn", "A");
    p.frame();
    const std::vector<qui::Rect> chips = chip_rects(p.ui.ctx(), {"All", "Alps", "Dunes", "Ice"});
    auto click_chip = [&](int i, bool ctrl) {
        if (ctrl) p.ui.key_press(qui::Key::Left_Ctrl);
        p.click(chips[usize(i)].x + chips[usize(i)].w / 2, chips[usize(i)].y + 16);
        if (ctrl) {
            p.ui.key_release(qui::Key::Left_Ctrl);
            p.frame();  // the release is applied at the end of a frame
        }
        return p.c.tag_filter;
    };
    EXPECT_EQ(click_chip(1, true), 0b001u);
    EXPECT_EQ(click_chip(2, true), 0b011u);
    EXPECT_EQ(click_chip(2, true), 0b001u);
    EXPECT_EQ(click_chip(2, true), 0b011u);
    EXPECT_EQ(click_chip(1, false), 0u);  // a selected chip clicked plainly: all
    EXPECT_EQ(click_chip(3, false), 0b100u);
    EXPECT_EQ(click_chip(2, false), 0b010u);
    EXPECT_EQ(click_chip(3, true), 0b110u);
    EXPECT_EQ(click_chip(0, false), 0u);  // "All"

    // Chips from the 33rd on have no bit: drawn, never selected, and a full filter shifts nothing past 31.
    p.c.tags.clear();
    for (int i = 0; i < 40; ++i) p.c.tags.push_back({"t" + std::to_string(i), "t" + std::to_string(i), ""});
    p.c.tag_filter = 0xFFFF'FFFFu;
    p.frame();
    EXPECT_EQ(p.c.tag_filter, 0xFFFF'FFFFu);
}

TEST(Home_Screen_Page, TheDirectionButtonReversesTheSortOfMyProjects) {
    Page p;
    p.frame();
    p.click(NAV_X, tab_y(3));
    ASSERT_EQ(p.c.tab, hs::Home_Tab::My_Projects);
    p.add(hs::Item_Kind::Recent_Project, "/p/old.relvyn", "Old", 1'000'000'000);
    p.add(hs::Item_Kind::Recent_Project, "/p/new.relvyn", "New", 9'000'000'000);
    ASSERT_TRUE(p.c.sort_descending);
    const i32 first_card_y = PANEL_Y + 40 + 32 + 30 + 100;
    EXPECT_EQ(p.click(PANEL_X + 100, first_card_y).item.path, "/p/new.relvyn");
    p.click(PANEL_X + 218 + 16, PANEL_Y + 40 + 16);  // the arrow at the right of the 250-unit control
    EXPECT_FALSE(p.c.sort_descending);
    EXPECT_EQ(p.click(PANEL_X + 100, first_card_y).item.path, "/p/old.relvyn");
    p.c.sort_field = hs::Item_Sort_Field::Name;
    EXPECT_EQ(p.click(PANEL_X + 100, first_card_y).item.path, "/p/new.relvyn");  // "New" before "Old"
}

// ---- The small widgets --------------------------------------------------------------------------------------

TEST(Home_Screen_Widgets, NavBoxHeightAndItsFirstRow) {
    Ui_Harness ui;
    for (i32 spacing : {8, 5}) {
        qui::Rect first, box;
        i32 h = 0;
        ui.frame([&](qui::Context& ctx) {
            qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(-spacing));
            h = hs::nav_box_height(ctx, 4);
            hs::begin_nav_box(ctx, 4);
            first = qui::layout_next(ctx);
            qui::pop_layout(ctx);
            box = qui::layout_peek_row_band(ctx);
            qui::pop_size(ctx);
        });
        EXPECT_EQ(h, 144 + 3 * spacing);
        EXPECT_EQ(first.y, 8);
        EXPECT_EQ(first.h, 32);
        EXPECT_EQ(first.w, 800 - 16);
    }
}

TEST(Home_Screen_Widgets, ItemsOfOneKindInListOrder) {
    Page p;
    p.add(hs::Item_Kind::Template, "t1", "T1");
    p.add(hs::Item_Kind::Video, "https://v/1", "V");
    p.add(hs::Item_Kind::Template, "t2", "T2");
    const std::vector<hs::Item> t = hs::get_items_of_type(&p.c, hs::Item_Kind::Template);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].path, "t1");
    EXPECT_EQ(t[1].path, "t2");
    EXPECT_TRUE(hs::get_items_of_type(&p.c, hs::Item_Kind::Preset).empty());
}

TEST(Home_Screen_Widgets, OnlyHttpsLinksAreOpened) {
    Ui_Harness ui;
    // Refused before any program is started (the harness has no process provider either way).
    for (std::string_view url : {"", "http://example.org/", "file:///etc/passwd", "--help", "javascript:x"})
        EXPECT_FALSE(hs::open_link(ui.ctx(), url)) << url;
}

TEST(Home_Screen_Widgets, SectionTabNotOfferedTakesNoCellAndAnyButtonSelects) {
    Page p;
    p.c.learn_sections = hs::learn_section_bit(hs::Learn_Section::Tutorials) | hs::learn_section_bit(hs::Learn_Section::Live_Streams);
    p.c.learn_section = hs::Learn_Section::Live_Streams;
    u16 bits = 0;
    qui::Rect tutorials;
    auto frame = [&] {
        p.ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(32)}, true);
            bits = hs::learn_section_tab(ctx, &p.c, hs::Learn_Section::Guided_Tours);
            EXPECT_EQ(bits, 0);
            bits = hs::learn_section_tab(ctx, &p.c, hs::Learn_Section::Tutorials);
            tutorials = ctx.last_rect;
            hs::learn_section_tab(ctx, &p.c, hs::Learn_Section::Live_Streams);
        });
    };
    frame();
    EXPECT_EQ(tutorials.x, 0);  // Guided Tours took no cell
    p.ui.move(tutorials.x + 5, 16);
    frame();
    frame();
    p.ui.press(qui::Mouse_Button::Right);
    frame();
    EXPECT_TRUE(bits & hs::SECTION_CHANGED);
    EXPECT_EQ(p.c.learn_section, hs::Learn_Section::Tutorials);
    p.ui.release(qui::Mouse_Button::Right);
    frame();
    EXPECT_FALSE(bits & hs::SECTION_CHANGED);
}

// ---- The cards --------------------------------------------------------------------------------------------

// A grid in a window of the size; the result of the last frame.
struct Grid {
    Page p;
    std::vector<hs::Item> items;
    i64 max_rows = -1;
    hs::Home_Screen_Result r;
    i32 next_row = 0;
    explicit Grid(i32 w, i32 h) { p.ui.window_rect = {0, 0, w, h}; }
    void frame() {
        p.ui.frame([&](qui::Context& ctx) {
            r = hs::item_grid(ctx, &p.c, items, max_rows);
            next_row = ctx.layout_stack.back().next_row;
        });
    }
    hs::Home_Screen_Result click(i32 x, i32 y) {
        p.ui.move(x, y);
        frame();
        frame();
        p.ui.press();
        frame();
        p.ui.release();
        frame();
        return r;
    }
    void add(hs::Item_Kind kind, std::string_view path, std::string_view name) {
        p.add(kind, path, name);
        items = p.c.items;
    }
    // Placeholder fills drawn in the last frame: one per drawn project card without thumbnail.
    int placeholders() {
        int n = 0;
        const qui::Color fill = p.ui.ctx().style.color(qui::Color_Id::Background4);
        for (const auto& prim : p.ui.decode().primitives)
            if (prim.kind == qui::renderer::Prim_Kind::Rect && prim.color == fill) ++n;
        return n;
    }
};

TEST(Home_Screen_Cards, OneRowOverThreeColumnsSpendsTheBudgetOnNonMatchingItemsToo) {
    Grid g(1200, 600);
    g.add(hs::Item_Kind::Preset, "p/alps", "Alps");
    g.add(hs::Item_Kind::Preset, "p/zebra", "Zebra");
    g.add(hs::Item_Kind::Preset, "p/alpine", "Alpine");
    g.add(hs::Item_Kind::Preset, "p/alpha", "Alpha");
    g.p.c.search = "alp";
    g.max_rows = 1;
    const i32 cell = (1200 - 80) / 3;
    EXPECT_EQ(g.click(cell / 2, 100).item.path, "p/alps");
    EXPECT_EQ(g.click(cell + 40 + cell / 2, 100).item.path, "p/alpine");
    EXPECT_EQ(g.click(2 * (cell + 40) + cell / 2, 100).kind, Kind::None);  // "Alpha" is past the budget
    EXPECT_EQ(g.placeholders(), 2);
    EXPECT_EQ(g.next_row, 234 + 40);

    // No limit: every matching item, "Alpha" in the third column.
    g.max_rows = -1;
    EXPECT_EQ(g.click(2 * (cell + 40) + cell / 2, 100).item.path, "p/alpha");
    EXPECT_EQ(g.placeholders(), 3);
}

TEST(Home_Screen_Cards, NarrowAreaGivesOneColumnAndNoBudget) {
    Grid g(300, 600);
    for (int i = 0; i < 3; ++i) g.add(hs::Item_Kind::Template, "t/" + std::to_string(i), "T" + std::to_string(i));
    g.max_rows = 1;  // 0 columns: the budget is 0 and never reached
    g.frame();
    EXPECT_EQ(g.next_row, 3 * (234 + 40));
    EXPECT_EQ(g.placeholders(), 3);
}

TEST(Home_Screen_Cards, CardsFarBelowTheClipKeepTheirCellsButAreNotDrawn) {
    Grid g(400, 600);
    for (int i = 0; i < 20; ++i) g.add(hs::Item_Kind::Preset, "p/" + std::to_string(i), "P" + std::to_string(i));
    g.frame();
    // Pitch 274: the cells at 0, 274, 548 and 822 reach into 600 + 320; the others are only reserved.
    EXPECT_EQ(g.placeholders(), 4);
    EXPECT_EQ(g.next_row, 20 * 274);
    // The tags are asked for every item the loop reaches, drawn or not.
    EXPECT_EQ(g.p.c.meta_cache.pending.size() + g.p.c.meta_cache.items.size(), 20u);
}

TEST(Home_Screen_Cards, AnEmptyListReturnsNoneAndPushesNothing) {
    Page p;
    usize sizes = 0, after = 0;
    qui::Layout before, now;
    hs::Home_Screen_Result r{Kind::Refresh, {}};
    i64 vertices = -1;
    p.ui.frame([&](qui::Context& ctx) {
        sizes = ctx.size_stack.size();
        before = ctx.layout_stack.back();
        vertices = ctx.renderer.draw_list->vertex_len;
        r = hs::item_grid(ctx, &p.c, {}, -1);
        after = ctx.size_stack.size();
        now = ctx.layout_stack.back();
        EXPECT_EQ(ctx.renderer.draw_list->vertex_len, vertices);
    });
    EXPECT_EQ(r.kind, Kind::None);
    EXPECT_EQ(sizes, after);
    EXPECT_EQ(before.next_row, now.next_row);
    EXPECT_EQ(before.position, now.position);
    EXPECT_EQ(before.widths.len, now.widths.len);
}

TEST(Home_Screen_Cards, TagFilterAndBadge) {
    Grid g(1200, 600);
    g.add(hs::Item_Kind::Preset, "p/a", "A");
    g.add(hs::Item_Kind::Preset, "p/b", "B");
    g.p.c.meta_cache.items["p/a"] = {"alps", "24-GB"};
    g.p.c.meta_cache.items["p/b"] = {"24 gb"};
    g.p.c.tags = {{"Alps", "ALPS", ""}};
    g.p.c.tag_filter = 1;
    const i32 cell = (1200 - 80) / 3;
    EXPECT_EQ(g.click(cell / 2, 100).item.path, "p/a");
    EXPECT_EQ(g.click(cell + 40 + cell / 2, 100).kind, Kind::None);
    // The badge: an icon square of 42 at the thumbnail's bottom right, on "A" only.
    g.p.c.tag_filter = 0;
    g.frame();
    int badges = 0;
    for (const auto& prim : g.p.ui.decode().primitives)
        if (prim.kind == qui::renderer::Prim_Kind::Rect_Textured && prim.w <= 42 && prim.h <= 42 &&
            std::abs(prim.x + prim.w / 2 - (cell - 21)) <= 1)
            ++badges;
    EXPECT_EQ(badges, 1);
}

TEST(Home_Screen_Cards, HasTagFoldsAsciiOnly) {
    const struct {
        std::vector<std::string> tags;
        std::string_view tag;
        bool found;
    } cases[] = {
        {{"24-GB"}, "24-gb", true},
        {{"x", "24-Gb"}, "24-gb", true},
        {{"24 gb"}, "24-gb", false},
        {{"24-gbx"}, "24-gb", false},
        {{"24-g"}, "24-gb", false},
        {{"\xc3\x84"}, "\xc3\xa4", false},  // no folding beyond ASCII
        {{"\xff"}, "\xfe", true},           // both invalid: U+FFFD each
        {{}, "a", false},
        {{""}, "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(hs::has_tag(c.tags, c.tag), c.found) << c.tag;
}

TEST(Home_Screen_Cards, RelativeTimes) {
    constexpr i64 S = 1'000'000'000;
    const i64 now = 1'766'000'000 * S;
    const struct {
        i64 modified;
        std::string text;
    } cases[] = {
        {now, "just now"},
        {now - S / 2, "just now"},
        {now - 30 * S, "30 seconds ago"},
        {now - 59 * S, "59 seconds ago"},
        {now - 60 * S, "1 minute ago"},
        {now - 90'061 * S, "1 day ago"},
        {now + 7'200 * S, "2 hours from now"},
        {0, std::to_string(now / S / 86'400) + " days ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(hs::relative_time_text(now, c.modified), c.text) << c.modified;
    // Far-apart dates saturate rather than overflow.
    EXPECT_TRUE(hs::relative_time_text(INT64_MAX, INT64_MIN).ends_with(" ago"));
}

TEST(Home_Screen_Cards, VideoIdIsTheTrailingRun) {
    EXPECT_EQ(hs::video_id("https://v.example/watch?v=aB_9-x"), "aB_9-x");
    EXPECT_EQ(hs::video_id("https://v.example/channel/"), "");
    EXPECT_EQ(hs::video_id(""), "");
    EXPECT_EQ(hs::video_id("abc"), "abc");
}

TEST(Home_Screen_Cards, CoverFitFillsTheRectAndIsCentred) {
    const struct {
        qui::Rect r;
        f64 aspect;
        qui::Rect drawn;
    } cases[] = {
        {{0, 0, 100, 50}, 1.0, {0, -25, 100, 100}},
        {{0, 0, 100, 50}, 4.0, {-50, 0, 200, 50}},
        {{10, 20, 100, 50}, 2.0, {10, 20, 100, 50}},
        {{0, 0, 101, 50}, 3.0, {-24, 0, 150, 50}},
    };
    for (const auto& c : cases) EXPECT_EQ(hs::cover_fit(c.r, c.aspect), c.drawn) << c.aspect;
}

TEST(Home_Screen_Cards, FlipbookFramesLoopAndCrossFadeFromForty) {
    const struct {
        i64 n;
        u64 k;
        i64 first, second;
        f64 opacity;
    } cases[] = {
        {1, 0, 0, -1, 0},         {1, 12345, 0, -1, 0},     {39, 38, 38, -1, 0},       {39, 39, 0, -1, 0},
        {40, 0, 16, -1, 0},       {40, 7, 23, -1, 0},       {40, 8, 24, 0, 0.0},       {40, 9, 25, 1, 1.0 / 16},
        {40, 23, 39, 15, 15.0 / 16}, {40, 24, 16, -1, 0},
    };
    for (const auto& c : cases) {
        const hs::Flipbook_Draw d = hs::flipbook_draw(c.n, c.k);
        EXPECT_EQ(d.first, c.first) << c.n << " " << c.k;
        EXPECT_EQ(d.second, c.second) << c.n << " " << c.k;
        EXPECT_DOUBLE_EQ(d.opacity, c.opacity) << c.n << " " << c.k;
    }
    // The time index: a negative product wraps through a signed integer; not finite gives 0.
    EXPECT_EQ(hs::flipbook_time_index(1.0, 200, 60.0), u64(0) - 60);
    EXPECT_EQ(hs::flipbook_time_index(2.0, 65'536 + 100, 10.0), 10u);
    EXPECT_EQ(hs::flipbook_time_index(NAN, 0, 60.0), 0u);
    EXPECT_EQ(hs::flipbook_time_index(1e300, 0, 60.0), 0u);
    EXPECT_EQ(hs::flipbook_time_index(1.0, 0, INFINITY), 0u);
}

TEST(Home_Screen_Cards, ThumbnailOfNoSizeOrGridShowsThePlaceholder) {
    Page p;
    qui::thumbnail::Thumbnail t;
    t.uploaded = true;
    const struct {
        i64 w, h, columns, rows;
        bool placeholder;
    } cases[] = {{64, 32, 2, 1, false}, {0, 32, 1, 1, true}, {64, 0, 1, 1, true}, {64, 32, 0, 1, true}, {64, 32, 1, 0, true}};
    for (const auto& c : cases) {
        t.width = c.w;
        t.height = c.h;
        t.columns = c.columns;
        t.rows = c.rows;
        p.ui.frame([&](qui::Context& ctx) { hs::draw_thumbnail(ctx, &p.c, &t, {10, 10, 100, 80}, 7, {}); });
        int fills = 0;
        for (const auto& prim : p.ui.decode().primitives)
            if (prim.kind == qui::renderer::Prim_Kind::Rect && prim.color == p.ui.ctx().style.color(qui::Color_Id::Background4))
                ++fills;
        EXPECT_EQ(fills, c.placeholder ? 1 : 0) << c.w << "x" << c.h << " " << c.columns << "x" << c.rows;
    }
}

// ---- Pictures ---------------------------------------------------------------------------------------------

TEST(Home_Screen_Page_Gl, PresetsWithChipsAndCards) {
    Ui_Harness ui({W, H}, true, test_support::Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, W, H};
    hs::Home_Screen_Context c;
    hs::init_context(ui.ctx(), &c, nullptr, nullptr);
    set_links(c);
    hs::Home_Screen_Result r;
    auto frame = [&] { ui.frame([&](qui::Context& ctx) { r = hs::home_screen(ctx, &c); }); };
    frame();
    c.tab = hs::Home_Tab::Presets;
    c.tags = {{"Mountains", "mountains", "home_screen_all"}, {"Deserts", "deserts", "home_screen_all"}};
    c.tag_filter = 2;
    for (std::string_view n : {"Alpine Ridge", "Dune Sea", "Canyon"}) {
        hs::Item item;
        item.kind = hs::Item_Kind::Preset;
        item.path = hs::copy_item_string(&c, n);
        item.fields.name = hs::copy_item_string(&c, n);
        hs::add_item(&c, item);
    }
    c.meta_cache.items["Dune Sea"] = {"deserts", "24-gb"};
    frame();
    frame();
    EXPECT_TRUE(ui.save_png("home_screen_presets"));
    const test_support::Rgba_Image& pic = ui.picture();
    // "New Project" in the accent colour at the foot of the column, the chip "Deserts" selected (the
    // accent at a fifth of its alpha over the panel), the one card left by the filter.
    const qui::Color accent = ui.ctx().style.color(qui::Color_Id::Accent);
    auto near = [](std::array<int, 4> a, qui::Color c) {
        return std::abs(a[0] - c.r) <= 4 && std::abs(a[1] - c.g) <= 4 && std::abs(a[2] - c.b) <= 4;
    };
    int top = -1, bottom = -1;
    for (int y = 500; y < H; ++y)
        if (near(pic.at(NAV_X, y), accent)) {
            if (top < 0) top = y;
            bottom = y;
        }
    EXPECT_EQ(bottom - top + 1, 32);
    EXPECT_GE(top, NEW_PROJECT_Y - 32);
    EXPECT_LE(top, NEW_PROJECT_Y);
    hs::deinit_context(&ui.ctx(), &c);
}

}  // namespace
