// Label drawing read back from the draw list: baselines, alignment, shortening, highlighted runs, the
// icon label, the empty notice, notices shown whole and runs of formatted text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/formatted_text.h"
#include "qui/label.h"
#include "qui/renderer/font.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Frame;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

// Glyph quads are the textured rects the text writer adds (the harness bakes no icons).
std::vector<Decoded_Primitive> glyphs(const Ui_Harness& ui) {
    const Decoded_Frame f = ui.decode();
    EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    std::vector<Decoded_Primitive> out;
    for (const auto& p : f.primitives)
        if (p.kind == Prim_Kind::Rect_Textured) out.push_back(p);
    return out;
}

Font& font(Ui_Harness& ui, Font_Id id = Font_Id::Font) { return *ui.ctx().style.font(id); }

// The visible glyphs of the last frame in the colour (a space is an empty quad), and where in the font's
// atlas each one is: two texts drawn whole give the same list, wherever their lines break.
std::vector<Decoded_Primitive> visible_glyphs(const Ui_Harness& ui, Color color) {
    std::vector<Decoded_Primitive> out;
    for (const auto& p : widget_test::glyphs_in(ui, color))
        if (p.w > 0) out.push_back(p);
    return out;
}
std::vector<std::pair<f32, f32>> atlas_places(const std::vector<Decoded_Primitive>& glyphs) {
    std::vector<std::pair<f32, f32>> out;
    for (const auto& g : glyphs) out.emplace_back(g.uv0_x, g.uv0_y);
    return out;
}
// The same of the text drawn on one line with nothing to cut it.
std::vector<std::pair<f32, f32>> whole_text_places(Ui_Harness& ui, std::string_view text, Color color) {
    ui.frame([&](Context& c) { draw_text(c, {0, 20}, text, color, Font_Id::Font); });
    return atlas_places(visible_glyphs(ui, color));
}

TEST(Label, BaselineOfA22PixelRow) {
    // 12 px Roboto has a character height of 12 at scale 1 (15 at 1.25). The 16 px line box (12 x 1.4)
    // is centred in the 22 px row and the baseline sits at 0.8 of it: 3 + trunc(13.44) = 16.
    Ui_Harness ui;
    Int2 pos{};
    ui.frame([&](Context& c) { pos = get_text_position(c, {10, 100, 200, 22}, "Label", 0, Font_Id::Font); });
    EXPECT_FLOAT_EQ(font(ui).character_height, 12.0f);
    EXPECT_EQ(pos[0], 18);        // x + Padding_X
    EXPECT_EQ(pos[1], 100 + 16);  // (22 - 16) / 2 + trunc(12 x 0.8 x 1.4)

    // At 1.25 the row is 28 px (22 scaled) and the font 15 px: line box 21, (28 - 21) / 2 = 3, + trunc(16.8).
    set_ui_scale(ui.ctx(), 1.25);
    ui.frame([&](Context& c) {
        pos = get_text_position(c, {0, 0, 200, resolve_unit(c, Unit(22))}, "Label", 0, Font_Id::Font);
    });
    EXPECT_FLOAT_EQ(font(ui).character_height, 15.0f);
    EXPECT_EQ(pos[0], 10);  // Padding_X is 10 at 1.25
    EXPECT_EQ(pos[1], 3 + 16);
}

TEST(Label, AlignmentOfTheMeasuredText) {
    Ui_Harness ui;
    const Rect r{20, 0, 301, 22};
    ui.frame([](Context&) {});
    const f32 w = renderer::measure_text(font(ui), "Align me");
    struct Case {
        Widget_Opts opts;
        i32 x;
    } cases[] = {
        {{}, 20 + 8},
        {Widget_Opt::Text_Align_Right, 20 + 301 - i32(w) - 8},
        {Widget_Opt::Text_Align_Center, 20 + 150 - i32(w / 2)},
        {{Widget_Opt::Text_Align_Center, Widget_Opt::Text_Align_Right}, 20 + 150 - i32(w / 2)},
    };
    for (const Case& k : cases) {
        Int2 pos{};
        ui.frame([&](Context& c) { pos = get_text_position(c, r, "Align me", 0, Font_Id::Font, k.opts); });
        EXPECT_EQ(pos[0], k.x) << k.opts.bits;
    }
    // The extra width counts in the aligned block.
    Int2 pos{};
    ui.frame([&](Context& c) { pos = get_text_position(c, r, "Align me", 40, Font_Id::Font, Widget_Opt::Text_Align_Right); });
    EXPECT_EQ(pos[0], 20 + 301 - i32(w + 40) - 8);
}

TEST(Label, ShortenedWithEllipsesUnlessAsked) {
    Ui_Harness ui;
    const std::string text = "A rather long label that cannot fit";
    struct Case {
        i32 width;
        Widget_Opts opts;
        std::string_view shown;
    } cases[] = {
        {400, {}, text},
        {16, {}, "..."},  // narrower than 2 x Padding_X plus "...": only the dots (clipped)
        {0, {}, "..."},   // even an empty-width rect shows the dots
        {16, Widget_Opt::No_Ellipses, text},
    };
    for (const Case& k : cases) {
        i32 width = -1;
        const Rect r{5, 40, k.width, 22};
        ui.frame([&](Context& c) { width = draw_label(c, r, text, {1, 2, 3, 255}, Font_Id::Font, k.opts); });
        const auto g = glyphs(ui);
        ASSERT_EQ(g.size(), k.shown.size()) << k.width;  // spaces have quads too
        EXPECT_EQ(width, i32(renderer::measure_text(font(ui), k.shown)));
        for (const auto& p : g) {
            EXPECT_EQ(p.color, (Color{1, 2, 3, 255}));
            ASSERT_TRUE(p.clip.clipped);
            EXPECT_EQ(p.clip.rect.x, 5.0f);
            EXPECT_EQ(p.clip.rect.w, f32(k.width));
        }
    }
    // A shortened text ends in three dots right after a prefix of the text.
    ui.frame([&](Context& c) { draw_label(c, {0, 0, 120, 22}, text, {255, 255, 255, 255}, Font_Id::Font); });
    const std::string_view cut = common::truncate_string(font(ui), text, 120 - 16);
    ASSERT_TRUE(cut.ends_with("..."));
    EXPECT_TRUE(text.starts_with(cut.substr(0, cut.size() - 3)));
    EXPECT_LE(renderer::measure_text(font(ui), cut), 104.0f);
}

TEST(Label, NoInteractDrawsDimmed) {
    Ui_Harness ui;
    ui.frame([&](Context& c) { draw_label(c, {0, 0, 200, 22}, "Off", {9, 9, 9, 255}, Font_Id::Font, Widget_Opt::No_Interact); });
    const auto g = glyphs(ui);
    ASSERT_EQ(g.size(), 3u);
    for (const auto& p : g) EXPECT_EQ(p.color, ui.ctx().style.color(Color_Id::Text_Dim));
}

TEST(Label, HighlightedRunsInTwoFontsAndColours) {
    Ui_Harness ui;
    const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Text_Dim),
                hl = ui.ctx().style.color(Color_Id::Text_Highlight);
    struct Case {
        std::vector<Text_Range> ranges;
        Widget_Opts opts;
        std::string_view marks;  // per glyph of "abcdef": p plain, h highlighted
    } cases[] = {
        {{}, {}, "pppppp"},
        {{{0, 2}, {4, 5}}, {}, "hhpphp"},
        {{{0, 6}}, {}, "hhhhhh"},
        {{{2, 3}}, Widget_Opt::No_Interact, "pphppp"},
        // Stale, unsorted and overlapping ranges are clamped into the text and behind the previous range.
        {{{3, 100}, {1, 2}, {-5, 2}}, {}, "ppphhh"},
        {{{-3, -1}, {7, 9}, {4, 2}}, {}, "pppppp"},
    };
    for (const Case& k : cases) {
        i32 width = 0;
        ui.frame([&](Context& c) { width = draw_highlighted_label(c, {0, 0, 300, 22}, "abcdef", k.ranges, k.opts); });
        const auto g = glyphs(ui);
        ASSERT_EQ(g.size(), 6u) << k.marks;
        for (usize i = 0; i < 6; ++i) {
            const Color plain = k.opts.has(Widget_Opt::No_Interact) ? dim : text;
            EXPECT_EQ(g[i].color, k.marks[i] == 'h' ? hl : plain) << k.marks << " glyph " << i;
        }
        // Runs follow one another: every glyph starts right of the previous one.
        for (usize i = 1; i < 6; ++i) EXPECT_GT(g[i].x, g[i - 1].x);
        // The width is the sum of the runs, each in its own font.
        i32 expect = 0;
        std::string_view s = "abcdef";
        usize i = 0;
        while (i < 6) {
            usize j = i;
            while (j < 6 && k.marks[j] == k.marks[i]) ++j;
            expect += i32(renderer::measure_text(font(ui, k.marks[i] == 'h' ? Font_Id::Font_Bold : Font_Id::Font),
                                                  s.substr(i, j - i)));
            i = j;
        }
        EXPECT_EQ(width, expect) << k.marks;
        // Measured without drawing, the same width (an add-node menu row is fitted to it).
        EXPECT_EQ(highlighted_label_width(ui.ctx(), "abcdef", k.ranges), width) << k.marks;
    }
    // The colour override is popped.
    EXPECT_EQ(ui.ctx().style.color(Color_Id::Text), text);
    EXPECT_TRUE(ui.ctx().color_stack.empty());
}

TEST(Label, IconLabelWithoutIconIsAPlainLabel) {
    Ui_Harness a, b;
    const Rect r{10, 10, 90, 22};
    a.frame([&](Context& c) { draw_label(c, r, "A long text here", {200, 0, 0, 255}, Font_Id::Font, Widget_Opt::Text_Align_Right); });
    b.frame([&](Context& c) {
        draw_text_icon_label(c, 7, r, "A long text here", "", {200, 0, 0, 255}, Font_Id::Font, Widget_Opt::Text_Align_Right);
    });
    const auto ga = glyphs(a), gb = glyphs(b);
    ASSERT_EQ(ga.size(), gb.size());
    for (usize i = 0; i < ga.size(); ++i) EXPECT_EQ(ga[i].x, gb[i].x);
}

TEST(Label, IconLabelTextFollowsOneRowHeightLater) {
    // The text of a left-aligned icon label starts at rect.x + rect.h (no padding): the same glyphs as a
    // plain text drawn there.
    Ui_Harness a, b;
    const Rect r{10, 10, 300, 22};
    a.frame([&](Context& c) {
        draw_text_icon_label(c, 7, r, "Icon text", "some_icon", {255, 255, 255, 255}, Font_Id::Font);
    });
    b.frame([&](Context& c) {
        const Int2 pos = get_text_position(c, r, "Icon text", 0, Font_Id::Font);
        renderer::add_text(c.renderer, *c.style.font(Font_Id::Font), "Icon text", {255, 255, 255, 255},
                           {f32(10 + 22), f32(pos[1])});
    });
    const auto ga = glyphs(a), gb = glyphs(b);
    ASSERT_EQ(ga.size(), 9u);
    ASSERT_EQ(ga.size(), gb.size());
    for (usize i = 0; i < ga.size(); ++i) EXPECT_EQ(ga[i].x, gb[i].x);
    EXPECT_EQ(a.ctx().style.size(Size_Id::Padding_X), 8);  // the override is popped
}

TEST(Label, EmptyNoticeLayout) {
    Ui_Harness ui;
    ui.window_rect = {0, 0, 400, 600};
    Rect after{};
    ui.frame([&](Context& c) {
        empty_notice(c, "empty_random", "Nothing to show here yet");
        layout_row(c, {Unit(0)}, {Unit(22)}, true);
        after = layout_next(c);
    });
    const auto g = glyphs(ui);
    ASSERT_FALSE(g.empty());
    // One centred, dimmed line 18 px tall, 160 px below the top of the 220 px block centred in the 600 px
    // cell that took the rest of the window.
    const i32 top = (600 - 220) / 2;
    for (const auto& p : g) {
        EXPECT_EQ(p.color, ui.ctx().style.color(Color_Id::Text_Dim));
        EXPECT_EQ(p.clip.rect.y, f32(top + 160));
        EXPECT_EQ(p.clip.rect.h, 18.0f);
    }
    const f32 w = renderer::measure_text(font(ui), "Nothing to show here yet");
    EXPECT_NEAR(g.front().x, f32(200 - i32(w / 2)), 2.0f);
    EXPECT_TRUE(ui.ctx().size_stack.empty());
    // The parent layout continues below the whole cell.
    EXPECT_GE(after.y, 600);
}

// A message too long for the panel's column is broken into lines that fit the panel, never shortened.
TEST(Label, EmptyNoticeInANarrowPanelShowsItsWholeMessage) {
    const std::string messages[] = {
        "This is a quick access list of items. Add your most frequently used items here by clicking on the star "
        "icon on the right of each item. ",
        "No parameters on this node match the search term \"" + std::string(60, 'q') + "\"",
    };
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        Ui_Harness ui;
        ui.window_rect = {0, 0, 200, 600};
        const Color dim = ui.ctx().style.color(Color_Id::Text_Dim);
        const auto whole = whole_text_places(ui, message, dim);
        ui.frame([&](Context& c) { empty_notice(c, "empty_favorites", message); });
        const auto shown = visible_glyphs(ui, dim);
        EXPECT_EQ(atlas_places(shown), whole) << "the message is cut";
        const i32 pad = ui.ctx().style.size(Size_Id::Padding_X);
        std::vector<f32> tops;
        for (const auto& g : shown) {
            EXPECT_GE(g.x, f32(pad));
            EXPECT_LE(g.x + g.w, f32(200 - pad));
            if (std::find(tops.begin(), tops.end(), g.clip.rect.y) == tops.end()) tops.push_back(g.clip.rect.y);
        }
        EXPECT_GE(tops.size(), 3u);
    }
}

// A notice that fits its cell is the icon label; one that does not goes on over lines that end where the
// cell (or its clip) does, and its cell grows by those lines, so the next row comes below the last one.
TEST(Label, NoticeFitsAsTheIconLabelAndGoesOnOverLinesWhereItDoesNot) {
    const std::string reason = "Export failed: the file could not be written: no space left on the device";
    const std::string stopped = "Failed: could not write /mnt/full/" + std::string(250, 'n') + ".png (MALFORMED)";
    struct Case {
        const char* what;
        std::string text;
        std::string_view icon;
        i32 clip_right;  // 0: the window's
        bool one_line;
    };
    const Case cases[] = {
        {"short, with the icon", "Nothing exported: choose a file name", "attention_color", 0, true},
        {"short, without an icon", "Exporting frame 3 of 10 (30%)...", "", 0, true},
        {"long, with the icon", reason, "attention_color", 0, false},
        {"long, without an icon", reason, "", 0, false},
        {"a file name longer than the cell", stopped, "", 0, false},
        {"fits the cell, not the clip", "Export failed: the file could not be written", "attention_color", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        widget_test::fake_icons(ui.ctx(), {"attention_color"}, 22);
        const Color red{220, 60, 60, 255};
        const auto whole = whole_text_places(ui, c.text, red);
        Rect cell, taken, next;
        const auto draw = [&](bool notice) {
            ui.frame([&](Context& ctx) {
                if (c.clip_right) push_clip_rect(ctx, {0, 0, c.clip_right, 600}, true);
                layout_row(ctx, {Unit(30), Unit(418)}, {Unit(22)}, true);
                layout_next(ctx);
                if (notice) {
                    taken = notice_label(ctx, 5, c.text, c.icon, red);
                } else {
                    cell = layout_next(ctx);
                    draw_text_icon_label(ctx, 5, cell, c.text, c.icon, red, Font_Id::Font, Widget_Opt::No_Ellipses);
                }
                layout_row(ctx, {Unit(0)}, {Unit(22)}, true);
                next = layout_next(ctx);
                if (c.clip_right) pop_clip_rect(ctx);
            });
        };
        draw(false);
        const auto label_frame = widget_test::primitive_lines(ui);
        const Rect label_next = next;
        draw(true);
        const auto shown = visible_glyphs(ui, red);
        EXPECT_EQ(atlas_places(shown), whole) << "the notice is cut";
        const i32 right = std::min(cell.x + cell.w, c.clip_right ? c.clip_right : 800);
        std::vector<usize> starts;
        for (usize i = 0; i < shown.size(); ++i) {
            EXPECT_GE(shown[i].x, f32(cell.x)) << i;
            EXPECT_LE(shown[i].x + shown[i].w, f32(right)) << i;
            if (i == 0 || shown[i].x < shown[i - 1].x) starts.push_back(i);
        }
        EXPECT_EQ(widget_test::icon_prims(ui).size(), c.icon.empty() ? 0u : 1u);
        if (c.one_line) {
            EXPECT_EQ(widget_test::primitive_lines(ui), label_frame) << "a notice that fits is not the icon label";
            EXPECT_EQ(taken, cell);
            EXPECT_EQ(next, label_next);
            continue;
        }
        ASSERT_GE(starts.size(), 2u);
        const i32 line = i32(std::trunc(f64(font(ui).character_height) * ui.ctx().style.line_height));
        EXPECT_EQ(taken, (Rect{cell.x, cell.y, cell.w, cell.h + i32(starts.size() - 1) * line}));
        EXPECT_EQ(next.y, taken.y + taken.h + ui.ctx().style.size(Size_Id::Spacing_Y));
        // Every line starts where the first does; the first sits where the one-line label puts its text.
        for (usize k = 1; k < starts.size(); ++k) EXPECT_NEAR(shown[starts[k]].x, shown[0].x, 3.0f);
        for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect_Textured))
            if (p.texture == u32(Texture_Id::Icons)) {
                EXPECT_NEAR(p.y + p.h / 2, f32(cell.y) + f32(cell.h) / 2, 1.0f);
            }
        EXPECT_TRUE(ui.assertions.empty());
    }
}

TEST(Label, FormattedTextRunsWrap) {
    Ui_Harness ui;
    ui.frame([](Context&) {});
    Font& f = font(ui);
    const i32 word = renderer::text_width("word ", f);
    std::vector<Rect> runs;
    Formatted_Text_State st;
    st.font = &f;
    st.color = {255, 255, 255, 255};
    st.baseline = 10;
    st.callback = [](Context& c, Formatted_Text_State&, Rect r) {
        static_cast<std::vector<Rect>*>(c.io.udata)->push_back(r);
    };
    ui.ctx().io.udata = &runs;
    const i32 max_width = word * 2 + word / 2;
    ui.frame([&](Context& c) {
        for (int i = 0; i < 3; ++i) draw_text_raw(c, st, {100, 50}, max_width, "word ");
        draw_text_raw(c, st, {100, 50}, max_width, "");  // nothing
    });
    ASSERT_EQ(runs.size(), 3u);
    const i32 line = i32(std::trunc(f64(f.character_height) * 1.4));
    EXPECT_EQ(runs[0], (Rect{100, 50, word, 12}));
    EXPECT_EQ(runs[1], (Rect{100 + word, 50, word, 12}));
    EXPECT_EQ(runs[2], (Rect{100, 50 + line, word, 12}));  // the third does not fit: next line
    EXPECT_EQ(st.offset, (Int2{word, line}));
    EXPECT_EQ(st.baseline, f.character_height);
    EXPECT_EQ(st.max_y, 12 + line);

    // A run wider than max_width at the start of a line still moves down, leaving that line empty.
    Formatted_Text_State wide;
    wide.font = &f;
    wide.callback = st.callback;
    wide.color = {255, 255, 255, 255};
    ui.ctx().io.udata = &runs;
    runs.clear();
    ui.frame([&](Context& c) { draw_text_raw(c, wide, {0, 0}, 5, "toolong"); });
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].y, line);
    const auto g = glyphs(ui);
    ASSERT_EQ(g.size(), 7u);
    ui.ctx().io.udata = nullptr;
}

TEST(Label, TextWithInlineIcons) {
    // The icons follow the drawn text; with no icon baked they draw nothing, so the label is exactly the
    // highlighted label and the cell comes from the layout.
    Ui_Harness ui;
    ui.window_rect = {0, 0, 400, 300};
    Rect cell{};
    const std::string_view icons[] = {"lock", "star"};
    const Text_Range ranges[] = {{0, 3}};
    ui.frame([&](Context& c) { cell = icon_label_list(c, "Lockable", icons, ranges); });
    EXPECT_EQ(cell, (Rect{0, 0, 400, 22}));
    const auto g = glyphs(ui);
    ASSERT_EQ(g.size(), 8u);
    EXPECT_EQ(g[0].color, ui.ctx().style.color(Color_Id::Text_Highlight));
    EXPECT_EQ(g[3].color, ui.ctx().style.color(Color_Id::Text));
}

}  // namespace
