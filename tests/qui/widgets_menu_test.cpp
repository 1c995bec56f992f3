// Menu rows driven through the headless harness: chosen by a click, by a press elsewhere dragged onto the
// row and released (only past the drag threshold), by the click rule for a short drag, closing every popup
// of the window stack, and drawn with the shown part of the label, the detail text and the hover fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "qui/popup.h"
#include "qui/style.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

constexpr Widget_Opts row_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
constexpr Widget_Opts popup_opts{Widget_Opt::No_Title, Widget_Opt::Popup, Widget_Opt::No_Content_Padding,
                                 Widget_Opt::No_Shadow};

// A menu of rows 200 x 26 touching each other, in a popup window at (100, 100).
struct Menu {
    std::vector<std::string_view> labels{"Open", "Save##menu", "Close"};
    std::vector<Widget_Result> results;
    std::vector<Rect> rects;
    std::vector<u64> ids;
    bool shown = false;
    Widget_Opts opts = popup_opts;

    void draw(Context& c) {
        results.clear();
        rects.clear();
        ids.clear();
        shown = begin_window(c, "menu", {100, 100, 200, 120}, opts);
        if (!shown) return;
        push_size(c, Size_Id::Spacing_Y, Unit(0));
        layout_row(c, {Unit(200)}, {Unit(26)}, true);
        for (std::string_view l : labels) {
            results.push_back(menu_item(c, l, {}, {}, row_opts));
            rects.push_back(c.last_rect);
            ids.push_back(get_id(c, l));
        }
        pop_size(c);
        end_window(c);
    }
};

Window* window_named(Ui_Harness& ui, std::string_view name) {
    push_id_raw(ui.ctx(), get_id(ui.ctx(), ui.window_name));
    const u64 id = get_id(ui.ctx(), name);
    pop_id(ui.ctx());
    auto it = ui.ctx().window_state.find(id);
    return it == ui.ctx().window_state.end() ? nullptr : it->second;
}

Int2 centre(Rect r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

TEST(Menu_Item, ClickChoosesOnceAndClosesThePopup) {
    Ui_Harness ui;
    Menu m;
    auto body = [&](Context& c) { m.draw(c); };
    ui.frame(body);
    ASSERT_EQ(m.rects.size(), 3u);
    EXPECT_EQ(m.rects[1], (Rect{100, 126, 200, 26}));
    const Int2 p = centre(m.rects[1]);
    ui.move(p[0], p[1]);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.ctx().hover_id, m.ids[1]);
    ui.press();
    ui.frame(body);
    EXPECT_FALSE(m.results[1].has(Widget_Result::Submit));
    EXPECT_TRUE(window_named(ui, "menu")->open);
    ui.release();
    ui.frame(body);
    ASSERT_EQ(m.results.size(), 3u);
    EXPECT_TRUE(m.results[1].has(Widget_Result::Click));
    EXPECT_TRUE(m.results[1].has(Widget_Result::Submit));
    EXPECT_FALSE(m.results[0].has(Widget_Result::Submit));
    EXPECT_FALSE(m.results[2].has(Widget_Result::Submit));
    EXPECT_FALSE(window_named(ui, "menu")->open);
    ui.frame(body);
    EXPECT_FALSE(m.shown);
}

// A press on an opener outside the menu (a menu-bar entry, which opens the menu on the press) dragged onto
// a row: the row takes the hover while the button is held and the release over it chooses it.
TEST(Menu_Item, PressElsewhereDraggedOntoARowAndReleased) {
    Ui_Harness ui;
    Menu m;
    m.opts = popup_opts | Widget_Opt::Closed;
    const Rect opener{400, 20, 80, 22};
    Widget_Result opener_result;
    u64 opener_id = 0;
    auto body = [&](Context& c) {
        opener_id = get_id(c, "File");
        opener_result = update_control(c, opener_id, opener);
        if (opener_result.has(Widget_Result::Activated)) {
            // Opened at the press: raised, and the hover window, so the press does not close it.
            Window* w = get_window(c, "menu");
            c.top_z_index += 1;
            w->z_index = c.top_z_index;
            w->open = true;
            c.hover_window = c.pending_hover_window = w;
        }
        m.draw(c);
    };
    ui.move(410, 30);
    ui.frame(body);
    ui.frame(body);
    EXPECT_FALSE(m.shown);
    ui.press();
    ui.frame(body);
    EXPECT_EQ(ui.ctx().active_id, opener_id);
    EXPECT_TRUE(m.shown);
    const Int2 p = centre(m.rects[2]);
    ui.move(p[0], p[1]);
    ui.frame(body);  // the menu becomes the hover window
    ui.frame(body);  // the row takes the hover with the button still held
    EXPECT_EQ(ui.ctx().hover_id, m.ids[2]);
    EXPECT_FALSE(m.results[2].has(Widget_Result::Submit));
    // The hovered row is filled with `Selected`, the others with `Widget`.
    {
        const auto f = ui.decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        int selected = 0, plain = 0;
        for (const Decoded_Primitive& q : f.primitives) {
            if (q.kind != Prim_Kind::Rect || q.w != 200 || q.h != 26) continue;  // square corners: a plain rect
            if (q.color == ui.ctx().style.color(Color_Id::Selected)) {
                EXPECT_EQ(q.y, f32(m.rects[2].y));
                ++selected;
            } else if (q.color == ui.ctx().style.color(Color_Id::Widget)) {
                ++plain;
            }
        }
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(plain, 2);
    }
    ui.release();
    ui.frame(body);
    EXPECT_TRUE(m.results[2].has(Widget_Result::Submit));
    EXPECT_FALSE(m.results[2].has(Widget_Result::Click));
    EXPECT_FALSE(opener_result.has(Widget_Result::Click));
    EXPECT_FALSE(window_named(ui, "menu")->open);
}

// A press on one row moved two pixels onto its neighbour keeps the drag protection on: the release
// chooses neither row. A press on a row moved less than the threshold inside it is chosen as a click.
TEST(Menu_Item, DragReleaseNeedsTheThresholdAndShortDragsAreClicks) {
    Ui_Harness ui;
    Menu m;
    auto body = [&](Context& c) { m.draw(c); };
    ui.frame(body);
    const Rect a = m.rects[0], b = m.rects[1];
    ui.move(a.x + 50, a.y + a.h - 1);
    ui.frame(body);
    ui.frame(body);
    ui.press();
    ui.frame(body);
    ui.move(a.x + 50, b.y + 1);  // two pixels down, onto the next row
    ui.frame(body);
    EXPECT_TRUE(ui.ctx().io.mouse_drag_protection);
    EXPECT_EQ(ui.ctx().hover_id, m.ids[1]);
    ui.release();
    ui.frame(body);
    EXPECT_FALSE(m.results[0].has(Widget_Result::Submit));
    EXPECT_FALSE(m.results[1].has(Widget_Result::Submit));
    EXPECT_TRUE(window_named(ui, "menu")->open);

    ui.frame(body);
    ui.press();
    ui.frame(body);
    ui.move(a.x + 54, b.y + 4);  // four pixels on each axis: still under the threshold of 5
    ui.frame(body);
    EXPECT_TRUE(ui.ctx().io.mouse_drag_protection);
    ui.release();
    ui.frame(body);
    EXPECT_TRUE(m.results[1].has(Widget_Result::Click));
    EXPECT_TRUE(m.results[1].has(Widget_Result::Submit));
    EXPECT_FALSE(window_named(ui, "menu")->open);
}

// A row of a sub-menu nested in a menu: choosing it closes both popups; the window they are drawn in,
// not a popup, stays open.
TEST(Menu_Item, ChoosingInANestedPopupClosesTheWholeChain) {
    Ui_Harness ui;
    Widget_Result chosen;
    Rect row{};
    Window *outer = nullptr, *inner = nullptr, *root = nullptr;
    auto body = [&](Context& c) {
        root = c.window_stack.back();
        if (begin_window(c, "menu", {100, 100, 200, 120}, popup_opts)) {
            outer = c.window_stack.back();
            layout_row(c, {Unit(200)}, {Unit(26)}, true);
            menu_item(c, "New", {}, {}, row_opts);
            if (begin_window(c, "sub", {300, 100, 200, 60}, popup_opts)) {
                inner = c.window_stack.back();
                layout_row(c, {Unit(200)}, {Unit(26)}, true);
                chosen = menu_item(c, "Heightmap", {}, {}, row_opts);
                row = c.last_rect;
                end_window(c);
            }
            end_window(c);
        }
    };
    ui.frame(body);
    ASSERT_TRUE(outer && inner && root);
    const Int2 p = centre(row);
    ui.move(p[0], p[1]);
    ui.frame(body);
    ui.frame(body);
    ui.press();
    ui.frame(body);
    EXPECT_TRUE(outer->open && inner->open);  // the press inside the sub-menu keeps its parent open
    ui.release();
    ui.frame(body);
    EXPECT_TRUE(chosen.has(Widget_Result::Submit));
    EXPECT_FALSE(outer->open);
    EXPECT_FALSE(inner->open);
    EXPECT_TRUE(root->open);
    ui.frame(body);
    EXPECT_TRUE(root->open);
}

// The label up to its "##" in `Font_Bold` and `Text`, the detail right-aligned in `Font` and `Text_Dim`.
TEST(Menu_Item, ShownLabelAndDetail) {
    Ui_Harness ui;
    Rect rect{};
    auto glyphs = [&](Color color) {
        std::vector<Decoded_Primitive> out;
        const auto f = ui.decode();
        EXPECT_TRUE(f.errors.empty()) << f.errors[0];
        for (const auto& q : f.primitives)
            if (q.kind == Prim_Kind::Rect_Textured && q.color == color) out.push_back(q);
        return out;
    };
    const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Text_Dim);
    ui.frame([&](Context& c) {
        layout_row(c, {Unit(300)}, {Unit(26)}, true);
        menu_item(c, "Save##menu", "Ctrl+S", {}, row_opts);
        rect = c.last_rect;
    });
    const auto label = glyphs(text), detail = glyphs(dim);
    // The same texts drawn directly with the fonts the row must use.
    ui.frame([&](Context& c) {
        draw_label(c, rect, "Save", text, Font_Id::Font_Bold, row_opts);
        draw_label(c, rect, "Ctrl+S", dim, Font_Id::Font, row_opts | Widget_Opt::Text_Align_Right);
    });
    const auto want_label = glyphs(text), want_detail = glyphs(dim);
    ASSERT_EQ(label.size(), 4u);  // "Save": the part after "##" is not shown
    ASSERT_EQ(detail.size(), 6u);
    ASSERT_EQ(want_label.size(), 4u);
    ASSERT_EQ(want_detail.size(), 6u);
    for (usize i = 0; i < 4; ++i) {
        EXPECT_EQ(label[i].x, want_label[i].x);
        EXPECT_EQ(label[i].uv0_x, want_label[i].uv0_x) << "glyph " << i << " of another font";
        EXPECT_EQ(label[i].uv0_y, want_label[i].uv0_y);
    }
    for (usize i = 0; i < 6; ++i) {
        EXPECT_EQ(detail[i].x, want_detail[i].x);
        EXPECT_EQ(detail[i].uv0_x, want_detail[i].uv0_x);
    }
    // Right-aligned: the detail ends near the row's right edge less the padding.
    EXPECT_GT(detail.back().x + detail.back().w, f32(rect.x + rect.w - 8 - 4));
    EXPECT_LE(detail.back().x + detail.back().w, f32(rect.x + rect.w - 8 + 1));
    // The label and the detail belong to the same row id: "Save##menu" differs from "Save".
    EXPECT_NE(ui.id("Save##menu"), ui.id("Save"));
}

// A label too long for its row next to a detail is shortened before the detail instead of running under
// it; one that fits is drawn whole. The rows are as wide as the menus that showed the fault.
TEST(Menu_Item, ALongLabelGivesWayToTheDetail) {
    const struct {
        std::string_view label, detail;
        i32 width;
        bool fits;
    } cases[] = {
        {"Preview Water", "Ctrl+Shift+W", 160, false},
        {"Create Comment", "Ctrl+G", 145, false},
        {"Manipulator Switcher With A Long Name", "Shift+S", 200, false},
        {"Save", "Ctrl+S", 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Ui_Harness ui;
        const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Text_Dim);
        Rect rect{};
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(-c.width)}, {Unit(26)}, true);
            menu_item(ctx, c.label, c.detail, {}, row_opts);
            rect = ctx.last_rect;
        });
        ASSERT_EQ(rect.w, c.width);
        const auto f = ui.decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        f32 label_right = -1, detail_left = 1e9f;
        usize label_glyphs = 0;
        for (const Decoded_Primitive& q : f.primitives) {
            if (q.kind != Prim_Kind::Rect_Textured || q.w <= 0) continue;
            if (q.color == text) {
                label_right = std::max(label_right, q.x + q.w);
                ++label_glyphs;
            } else if (q.color == dim) {
                detail_left = std::min(detail_left, q.x);
            }
        }
        ASSERT_GT(label_right, 0.f);
        ASSERT_LT(detail_left, 1e9f);
        EXPECT_LT(label_right, detail_left) << "the label runs under the detail";
        // One glyph per character drawn.
        if (c.fits) EXPECT_EQ(label_glyphs, c.label.size());
        else EXPECT_LT(label_glyphs, c.label.size()) << "the label was not shortened";
    }
}

}  // namespace

namespace {

// A popup menu as the application draws one: begun with `begin_popup`, its rows given a width by the
// caller (0: the popup's own), command rows with shortcut texts and a sub-menu row.
struct Popup_Menu {
    std::vector<std::pair<std::string_view, std::string_view>> rows;
    std::string_view submenu;
    i32 caller_width = 0;
    std::vector<Rect> rects;
    Rect shown{};  // the popup's rect while its rows were drawn

    void draw(Context& c) {
        rects.clear();
        shown = {};
        const bool begun = begin_popup(c, "View");
        if (begun) {
            shown = c.window_stack.back()->rect;
            if (caller_width > 0) layout_row(c, {Unit(-caller_width)}, {}, true);
            for (const auto& [label, detail] : rows) {
                menu_item(c, label, detail, {}, row_opts);
                rects.push_back(c.last_rect);
            }
            if (!submenu.empty()) {
                const bool sub = submenu_item(c, submenu, {});
                rects.push_back(c.last_rect);
                end_popup(c, sub);
            }
        }
        end_popup(c, begun);
    }
};

}  // namespace

TEST(Menu_Item, AMenuIsAsWideAsItsWidestLabelWithItsShortcut) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string_view, std::string_view>> rows;
        std::string_view submenu;
        i32 caller_width;
        bool widened;
    } cases[] = {
        {"view menu", {{"Preview Water", "Ctrl+Shift+W"}, {"Stats", ""}}, {}, 160, true},
        {"graph menu", {{"Create Comment", "Ctrl+G"}, {"Delete", "Delete"}}, {}, 0, true},
        {"add menu categories", {}, "Height modifiers and filters", 0, true},
        {"short rows keep the given width", {{"Cut", "Ctrl+X"}, {"Copy", "Ctrl+C"}}, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ui_Harness ui;
        Popup_Menu menu{c.rows, c.submenu, c.caller_width, {}};
        ui.frame([&](Context& ctx) {
            open_popup(ctx, "View");
            menu.draw(ctx);
        });
        const i32 given = c.caller_width > 0 ? c.caller_width : ui.ctx().style.size(Size_Id::Width);
        ASSERT_FALSE(menu.rects.empty());
        // The first showing measures its rows at the given width; the next one is widened to them.
        EXPECT_EQ(menu.rects.front().w, given);
        ui.frame([&](Context& ctx) { menu.draw(ctx); });
        ASSERT_EQ(menu.rects.size(), c.rows.size() + (c.submenu.empty() ? 0 : 1));
        for (const Rect& r : menu.rects) EXPECT_EQ(r.w, menu.rects.front().w) << "every row is as wide";
        if (c.widened) EXPECT_GT(menu.rects.front().w, given);
        else EXPECT_EQ(menu.rects.front().w, given);

        // Drawn whole: one glyph per character of every label and detail, no label under its detail.
        const auto f = ui.decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Text_Dim);
        usize chars = c.submenu.size(), dim_chars = 0;
        for (const auto& [label, detail] : c.rows) {
            for (char ch : label) chars += ch != ' ';
            for (char ch : detail) dim_chars += ch != ' ';
        }
        for (char ch : c.submenu) chars -= ch == ' ';
        usize glyphs = 0, dim_glyphs = 0;
        for (const Decoded_Primitive& q : f.primitives) {
            if (q.kind != Prim_Kind::Rect_Textured || q.w <= 0) continue;
            if (q.color == text) ++glyphs;
            else if (q.color == dim) ++dim_glyphs;
        }
        EXPECT_EQ(glyphs, chars) << "a label was shortened";
        EXPECT_EQ(dim_glyphs, dim_chars);
    }
}


// Every frame in which a menu shows, it shows whole: the rect it is drawn in holds every row, from the
// first frame it is seen in (the frame that opens it measures it at size 0, so nothing of it shows
// there), at the UI scales 1 and 1.5. "Paste" with "Ctrl+V" in the canvas menu was cut to "Ctrl+" for a
// frame; with long frames, long enough to be seen.
TEST(Menu_Item, AMenuIsShownWholeFromTheFirstFrameItIsSeen) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string_view, std::string_view>> rows;
        std::string_view submenu;
        i32 caller_width;
    } cases[] = {
        {"canvas menu", {{"Paste", "Ctrl+V"}, {"Select All", "Ctrl+A"}, {"Create Comment", "Ctrl+G"}}, {}, 0},
        {"view menu", {{"Preview Water", "Ctrl+Shift+W"}, {"Stats", ""}}, {}, 160},
        {"add menu categories", {{"Renderer", ""}}, "Height modifiers and filters", 0},
        {"short rows", {{"Cut", "Ctrl+X"}, {"Copy", "Ctrl+C"}}, {}, 0},
    };
    for (const f64 scale : {1.0, 1.5}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            Ui_Harness ui({800, 600});
            ui.window_rect = {0, 0, 800, 600};
            set_ui_scale(ui.ctx(), scale);
            Popup_Menu menu{c.rows, c.submenu, c.caller_width, {}};
            ui.move(200, 150);
            for (int frame = 0; frame < 4; ++frame) {
                ui.frame([&](Context& ctx) {
                    if (frame == 0) open_popup(ctx, "View");
                    menu.draw(ctx);
                });
                ASSERT_FALSE(menu.rects.empty());
                const Rect drawn = menu.shown;
                if (frame == 0 && (drawn.w == 0 || drawn.h == 0)) continue;  // measuring: nothing shows
                EXPECT_GT(drawn.w, 0) << "frame " << frame;
                EXPECT_GT(drawn.h, 0) << "frame " << frame;
                for (const Rect& r : menu.rects) {
                    EXPECT_GE(r.x, drawn.x) << "frame " << frame;
                    EXPECT_LE(r.x + r.w, drawn.x + drawn.w) << "frame " << frame << ": a row runs past the menu's edge";
                    EXPECT_LE(r.y + r.h, drawn.y + drawn.h) << "frame " << frame;
                }
            }
        }
    }
}
