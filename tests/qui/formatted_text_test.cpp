// Formatted and markup text through the headless harness: the markup parser item by item (the worked
// example, colour tags of 4, 7 and 9 characters, a price read as a tag, nested braces, an unclosed block,
// a stray top-level "}", tags nested past the limit), the layout of words, line feeds, too-wide words and
// inline boxes, link runs (id arithmetic, hover underline, a "shortcut://" click, which URLs reach the
// stand-in xdg-open).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "link_opener_fixture.h"
#include "qui/formatted_text.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

// An item written as the test expects it: tag and, per tag, the text, URL, font or colour.
struct Expect {
    usize tag;
    std::string text;
    std::string url;
    Font* font = nullptr;
    Color color{};
};

void expect_items(const std::vector<Formatted_Text_Item>& items, const std::vector<Expect>& want,
                  const std::string& what) {
    ASSERT_EQ(items.size(), want.size()) << what;
    for (usize i = 0; i < items.size(); ++i) {
        const Formatted_Text_Item& it = items[i];
        const Expect& w = want[i];
        ASSERT_EQ(it.index(), w.tag) << what << " item " << i;
        switch (w.tag) {
        case 1: EXPECT_EQ(std::get<1>(it), w.text) << what << " item " << i; break;
        case 2: EXPECT_EQ(std::get<2>(it).text, w.text) << what << " item " << i; break;
        case 3:
            EXPECT_EQ(std::get<3>(it).text, w.text) << what << " item " << i;
            EXPECT_EQ(std::get<3>(it).url, w.url) << what << " item " << i;
            break;
        case 4: EXPECT_EQ(std::get<4>(it), w.font) << what << " item " << i; break;
        case 5: EXPECT_EQ(std::get<5>(it), w.color) << what << " item " << i; break;
        default: break;
        }
    }
}

Expect str(std::string s) { return {1, std::move(s), ""}; }
Expect font_item(Font* f) { return {4, "", "", f}; }
Expect color_item(Color c) { return {5, "", "", nullptr, c}; }

TEST(Markup, ParsesTheWorkedExampleItemByItem) {
    Ui_Harness ui;
    Context& c = ui.ctx();
    const Style& s = c.style;
    const auto items = parse_markup(c, "Press $link=shortcut://save{Save} or $b{bold $color=#ff0000{red}} text");
    expect_items(items,
                 {str("Press "), Expect{3, "Save", "shortcut://save"}, str(" or "), font_item(s.font(Font_Id::Font_Bold)),
                  str("bold "), color_item({255, 0, 0, 255}), str("red"), color_item(s.color(Color_Id::Text)), str(""),
                  font_item(s.font(Font_Id::Font)), str(" text")},
                 "worked example");
}

TEST(Markup, TagsAndMalformedMarkup) {
    Ui_Harness ui;
    Context& c = ui.ctx();
    const Style& s = c.style;
    Font* font = s.font(Font_Id::Font);
    const Color text = s.color(Color_Id::Text);
    struct Case {
        std::string markup;
        std::vector<Expect> items;
    };
    const std::vector<Case> cases = {
        // A colour value of 4 characters is not a colour: the block shows in the current colour.
        {"$color=#0f0{x}", {str(""), str("x"), str("")}},
        {"$color=#00ff00{x}", {str(""), color_item({0, 255, 0, 255}), str("x"), color_item(text), str("")}},
        // 9 characters: 8 digits, of which the lowest 24 bits count.
        {"$color=#12345678{x}", {str(""), color_item({0x34, 0x56, 0x78, 255}), str("x"), color_item(text), str("")}},
        // "+" and "_" are read, anything else stops the digits.
        {"$color=#+ab_cd_efzz{x}", {str(""), color_item({0xab, 0xcd, 0xef, 255}), str("x"), color_item(text), str("")}},
        // A price: "$5 {" is a tag named 5, so only "note" shows.
        {"costs $5 {note}", {str("costs "), str("note"), str("")}},
        // Names and values are trimmed; names are exact.
        {"$ b = x {y}", {str(""), font_item(s.font(Font_Id::Font_Bold)), str("y"), font_item(font), str("")}},
        {"$B{y}", {str(""), str("y"), str("")}},
        // Raw content keeps nested braces and tags.
        {"$nb{a {b} $b{c}} d", {str(""), Expect{2, "a {b} $b{c}", ""}, str(" d")}},
        {"$code{x{y}z}", {str(""), font_item(s.font(Font_Id::Font_Mono)), str("x{y}z"), font_item(font), str("")}},
        // Plain braces in parsed text stay text.
        {"a {b} c", {str("a {b} c")}},
        // An unclosed block runs to the end.
        {"$dim{never closed", {str(""), color_item(s.color(Color_Id::Text_Dim)), str("never closed"), color_item(text), str("")}},
        {"$link=https://x.org{open", {str(""), Expect{3, "open", "https://x.org"}, str("")}},
        // A top-level "}" ends the parse.
        {"shown } hidden $b{x}", {str("shown ")}},
        // A "$" without a later "{" is text.
        {"$5 and $6", {str("$5 and $6")}},
        {"", {str("")}},
    };
    for (const Case& k : cases) expect_items(parse_markup(c, k.markup), k.items, k.markup);
}

TEST(Markup, NestingDeeperThan64IsPlainText) {
    Ui_Harness ui;
    Context& c = ui.ctx();
    // 64 nested unknown tags are parsed; the 65th and everything in it stays text.
    std::string markup;
    for (int i = 0; i < 65; ++i) markup += "$t{";
    markup += "core";
    for (int i = 0; i < 65; ++i) markup += "}";
    const auto items = parse_markup(c, markup);
    bool raw_tag_kept = false;
    for (const auto& it : items)
        if (it.index() == 1 && std::get<1>(it) == "$t{core}") raw_tag_kept = true;
    EXPECT_TRUE(raw_tag_kept);

    // A very deep generated text neither recurses without bound nor loses its text.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "$b{";
    deep += "x";
    const auto many = parse_markup(c, deep);
    usize fonts = 0;
    for (const auto& it : many) fonts += it.index() == 4;
    EXPECT_EQ(fonts, 2u * markup_max_nesting);
    ASSERT_GE(many.size(), 2u);
    EXPECT_EQ(many[many.size() - 2].index(), 4u);  // the outermost block's closing font item
}

// ---- Layout ------------------------------------------------------------------------------------------------

struct Runs {
    std::vector<Rect> rects;
    static void record(Context& c, Formatted_Text_State&, Rect r) {
        static_cast<Runs*>(c.io.udata)->rects.push_back(r);
    }
};

struct Layout_Fixture {
    Ui_Harness ui{{800, 600}};
    Runs runs;
    Rect cell{};
    Rect after{};
    Font& font() { return *ui.ctx().style.font(Font_Id::Font); }
    i32 w(std::string_view s) { return renderer::text_width(s, font()); }
    i32 line() { return i32(std::trunc(f64(font().character_height) * ui.ctx().style.line_height)); }

    void draw(std::vector<Formatted_Text_Item> items, i32 width) {
        ui.ctx().io.udata = &runs;
        runs.rects.clear();
        items.insert(items.begin(), Formatted_Text_Item(std::in_place_index<9>, &Runs::record));
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(-width)}, {Unit(-30)}, true);
            formatted_text(c, items);
            cell = c.last_rect;
            layout_row(c, {Unit(-width)}, {Unit(-10)}, true);
            after = layout_next(c);
        });
        ui.ctx().io.udata = nullptr;
    }
};

Formatted_Text_Item text_item(std::string_view s) { return Formatted_Text_Item(std::in_place_index<1>, s); }

TEST(Formatted_Text, WordsSplitAfterSpacesThenAtLineFeeds) {
    Layout_Fixture f;
    f.draw({text_item("one two\nthree four\n\nfive")}, 600);
    const i32 L = f.line();
    const std::vector<Rect> want = {
        {0, 0, f.w("one "), 12},
        {f.w("one "), 0, f.w("two"), 12},
        {0, L, f.w("three "), 12},
        {f.w("three "), L, f.w("four"), 12},
        {0, 3 * L, f.w("five"), 12},  // two line feeds leave an empty line
    };
    EXPECT_EQ(f.runs.rects, want);
    EXPECT_EQ(f.cell.h, 3 * L + 12);  // the queued content rect ends at the last run's bottom
    EXPECT_GE(f.after.y, 3 * L + 12);
    EXPECT_TRUE(f.ui.assertions.empty());
}

TEST(Formatted_Text, WrapsAndATooWideWordStartsANewLine) {
    Layout_Fixture f;
    const i32 L = f.line();
    // The third word does not fit after the second.
    f.draw({text_item("alpha beta gamma")}, f.w("alpha beta ") + 2);
    ASSERT_EQ(f.runs.rects.size(), 3u);
    EXPECT_EQ(f.runs.rects[2], (Rect{0, L, f.w("gamma"), 12}));
    // A word wider than the body leaves an empty first line and overflows.
    f.draw({text_item("extraordinarily")}, 20);
    ASSERT_EQ(f.runs.rects.size(), 1u);
    EXPECT_EQ(f.runs.rects[0], (Rect{0, L, f.w("extraordinarily"), 12}));
    // A non-breaking run moves as a whole.
    f.draw({text_item("ab "), Formatted_Text_Item(std::in_place_index<2>, Formatted_Text_Non_Breaking{"cd ef"})},
           f.w("ab cd"));
    ASSERT_EQ(f.runs.rects.size(), 2u);
    EXPECT_EQ(f.runs.rects[1], (Rect{0, L, f.w("cd ef"), 12}));
}

TEST(Formatted_Text, InlineBoxLiftedOnTheLineAndLeavingMaxY) {
    Layout_Fixture f;
    const f64 fh = f.font().character_height, lh = f.ui.ctx().style.line_height;
    const i32 box_h = 30;
    const i32 lift = (box_h - i32(std::trunc(fh * lh))) / 2 + i32(std::trunc(fh * 0.8 * lh));
    const i32 baseline = i32(std::trunc(fh));
    f.draw({text_item("ab "), Formatted_Text_Item(std::in_place_index<8>, Formatted_Text_Box{Unit(20), Unit(box_h)}),
            text_item("cd")},
           600);
    ASSERT_EQ(f.runs.rects.size(), 3u);
    EXPECT_EQ(f.runs.rects[1], (Rect{f.w("ab "), baseline - lift, 20, box_h}));
    // The pen moves on by the box and one space.
    EXPECT_EQ(f.runs.rects[2].x, f.w("ab ") + 20 + f.w(" "));
    // A box alone writes no content height.
    f.draw({Formatted_Text_Item(std::in_place_index<8>, Formatted_Text_Box{Unit(20), Unit(box_h)})}, 600);
    EXPECT_EQ(f.cell.h, 0);
    // A box that does not fit wraps, using the baseline in force before the wrap.
    f.draw({text_item("abcdef"), Formatted_Text_Item(std::in_place_index<8>, Formatted_Text_Box{Unit(20), Unit(box_h)})},
           f.w("abcdef") + 5);
    ASSERT_EQ(f.runs.rects.size(), 2u);
    EXPECT_EQ(f.runs.rects[1], (Rect{0, f.line() + baseline - lift, 20, box_h}));
}

TEST(Formatted_Text, BoxWithoutCallbackIsReported) {
    Ui_Harness ui;
    const std::vector<Formatted_Text_Item> items = {
        Formatted_Text_Item(std::in_place_index<8>, Formatted_Text_Box{Unit(20), Unit(10)})};
    ui.frame([&](Context& c) { formatted_text(c, items); });
    ASSERT_EQ(ui.assertions.size(), 1u);
    EXPECT_NE(ui.assertions[0].find("without callback"), std::string::npos);
}

// ---- Links ---------------------------------------------------------------------------------------------------

TEST(Formatted_Text, LinkIdWrapsInsteadOfOverflowing) {
    Ui_Harness ui;
    Context& c = ui.ctx();
    struct Case {
        Rect rect;
        i64 value;
    };
    const std::vector<Case> cases = {
        {{5, 7, 1, 1}, 700005},
        {{-3, 0, 1, 1}, -3},
        {{0, 21474, 1, 1}, 2147400000},
        // Past 21,474 the product leaves 32 bits: it wraps (read back as signed 32 bits).
        {{0, 30000, 1, 1}, i64(i32(u32(30000u * 100000u)))},
        {{99, 100000, 1, 1}, i64(i32(u32(100000u * 100000u + 99u)))},
    };
    for (const Case& k : cases) {
        const u64 want = get_id_bytes(c, &k.value, sizeof k.value);
        EXPECT_EQ(link_id(c, k.rect), want) << k.rect.y;
    }
    EXPECT_NE(link_id(c, {0, 30000, 1, 1}), link_id(c, {0, 30001, 1, 1}));
}

struct Link_Fixture {
    Ui_Harness ui{{400, 200}};
    std::vector<Formatted_Text_Item> items;
    void frame() {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(-30)}, true);
            formatted_text(c, items);
        });
    }
    void click(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

TEST(Formatted_Text, LinkUnderlinedWhileHoveredAndShortcutPerformedOnce) {
    Link_Fixture f;
    f.items = {text_item("Press "), Formatted_Text_Item(std::in_place_index<3>, Formatted_Text_Link{"Save", "shortcut://save"})};
    Font& font = *f.ui.ctx().style.font(Font_Id::Font);
    const i32 x0 = renderer::text_width("Press ", font), w = renderer::text_width("Save", font);
    const i32 h = i32(std::trunc(font.character_height));
    const Color accent = f.ui.ctx().style.color(Color_Id::Accent);
    auto underlines = [&] {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(f.ui, Prim_Kind::Rect))
            if (p.color == accent) out.push_back(p);
        return out;
    };
    f.ui.move(300, 150);
    f.frame();
    f.frame();
    EXPECT_TRUE(underlines().empty());
    EXPECT_EQ(widget_test::glyphs_in(f.ui, accent).size(), 4u);  // the link text in the accent colour
    // Just below the text box: the run's widget reaches 3 units further down.
    f.ui.move(x0 + 2, h + 2);
    f.frame();
    f.frame();
    const auto u = underlines();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].x, f32(x0));
    EXPECT_EQ(u[0].y, f32(h + 2));
    EXPECT_EQ(u[0].w, f32(w));
    EXPECT_EQ(u[0].h, 1.0f);
    EXPECT_EQ(f.ui.ctx().io.mouse_cursor, Mouse_Cursor::Hand);

    bool seen = false;
    f.ui.press();
    f.frame();
    f.ui.release();
    f.ui.frame([&](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(-30)}, true);
        formatted_text(c, f.items);
        seen = was_command_performed(c, "save");
        EXPECT_FALSE(was_command_performed(c, "save"));
    });
    EXPECT_TRUE(seen);
}

TEST(Formatted_Text, OnlyWebLinksReachTheOpener) {
    struct Case {
        std::string url;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://example.org/docs?a=1&b=2", true},
        {"http://example.org", true},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& k : cases) {
        Link_Fixture f;
        link_test::Fake_Opener opener(f.ui.ctx());
        f.items = {Formatted_Text_Item(std::in_place_index<3>, Formatted_Text_Link{"open it", k.url})};
        f.click(5, 4);
        const auto calls = opener.calls();
        if (k.opened) {
            ASSERT_EQ(calls.size(), 1u) << k.url;
            EXPECT_EQ(calls[0], std::vector<std::string>{k.url});
        } else {
            EXPECT_TRUE(calls.empty()) << k.url;
        }
    }
}

}  // namespace
