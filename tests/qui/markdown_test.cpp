// Markdown text through the headless harness: every line classification of the format, bullet indents
// by nesting level, the link-line split at "##", and clicks on link lines: a "project://" path returned,
// an "https://" address handed to the stand-in xdg-open as its single argument, "shortcut://" commands
// performed only when the caller allows them.
#include <gtest/gtest.h>

#include <algorithm>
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
using K = Markdown_Line;

// Headings need one to three hashes at the very start followed by a space, so "# " alone already
// counts while "#" does not. Bullets may be indented by spaces or a tab but need a space after the
// dash. A rule needs three dashes in the first column and ignores what follows them, and a link
// must begin with one of its schemes without leading spaces.
TEST(Markdown, ClassifiesEveryKindOfLine) {
    const std::vector<std::pair<std::string, K>> cases = {
        {"# Title", K::Heading1},
        {"# ", K::Heading1},
        {"#", K::Plain},
        {"##Title", K::Plain},  // no space
        {"## Section", K::Heading2},
        {"### Sub", K::Heading3},
        {"#### Deeper", K::Plain},
        {"  # Indented heading", K::Plain},
        {"- item", K::Bullet},
        {"  - item", K::Bullet},
        {"   - item", K::Bullet},
        {"\t- item", K::Bullet},
        {"-item", K::Plain},
        {"-", K::Plain},
        {"---", K::Rule},
        {"----", K::Rule},
        {"---- text", K::Rule},
        {" ---", K::Plain},
        {"--", K::Plain},
        {"- --", K::Bullet},
        {"http://a.org", K::Link},
        {"https://a.org ## Label", K::Link},
        {"project://p.relvyn##Open", K::Link},
        {"shortcut://save##Save", K::Link},
        {" https://a.org", K::Plain},
        {"ftp://a.org", K::Plain},
        {"", K::Plain},
        {"plain words", K::Plain},
    };
    // The quotes around the line keep the empty case and those with leading blanks readable in a
    // failure message.
    for (const auto& [line, kind] : cases) EXPECT_EQ(classify_markdown_line(line), kind) << '"' << line << '"';
}

// With a "##" present, blanks on both sides of it are kept, and a second "##" ends the label, so
// "one##two" gives "one". Without a separator the trimmed line serves as both url and label. An
// empty label after "##" stays empty and is not replaced by the url.
TEST(Markdown, LinkLinesSplitAtTheFirstTwoHashes) {
    struct Case {
        std::string line, url, label;
    };
    const std::vector<Case> cases = {
        {"https://example.org ## Release notes", "https://example.org ", " Release notes"},
        {"project://projects/demo.relvyn##Demo", "project://projects/demo.relvyn", "Demo"},
        {"https://a.org##one##two", "https://a.org", "one"},
        {"  https://a.org  ", "https://a.org", "https://a.org"},
        {"shortcut://save##", "shortcut://save", ""},
    };
    for (const Case& k : cases) {
        const Markdown_Link l = split_markdown_link(k.line);
        EXPECT_EQ(l.url, k.url) << k.line;
        EXPECT_EQ(l.label, k.label) << k.line;
    }
}

// One markdown text filling a window of its own; the tests set the text and commands first, then
// draw frames.
struct Page {
    Ui_Harness ui{{600, 400}};
    std::string text;
    Link_Commands commands;
    // Overwritten by each drawn frame, so it holds the result of the latest one only.
    std::string returned;
    void frame() {
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(1)}, true);
            returned = markdown_text(c, text, commands);
        });
    }
    // Press and release each get their own frame, after two frames with the pointer resting on the
    // target. The last frame is written out instead of calling frame() because the command is
    // queried inside it, right after the text is drawn. A performed command is reported by copying
    // its name, so `command` must not be empty when `seen_command` is given.
    void click(i32 x, i32 y, std::string* seen_command = nullptr, std::string_view command = {}) {
        ui.move(x, y);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(1)}, true);
            returned = markdown_text(c, text, commands);
            if (seen_command && was_command_performed(c, command)) *seen_command = command;
        });
    }
    // Sorted by x so that tests can index glyphs from left to right. That order is meaningful for
    // a single line; with several lines only the count is of use.
    std::vector<test_support::Decoded_Primitive> glyphs(Color_Id id) {
        auto g = widget_test::glyphs_in(ui, ui.ctx().style.color(id));
        std::sort(g.begin(), g.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
        return g;
    }
};

TEST(Markdown, BulletsIndentByNestingLevel) {
    // The item's text starts (p / 2) x 22 + 1 + 16 units in, p the bytes before "- ".
    Page plain;
    plain.text = "item";
    plain.frame();
    const auto base = plain.glyphs(Color_Id::Text);
    ASSERT_EQ(base.size(), 4u);
    // For three leading spaces, 3 / 2 = 1 level gives 22 + 1 = 23, the same as for two; four
    // spaces give 2 x 22 + 1 = 45.
    for (const auto& [line, indent] : std::vector<std::pair<std::string, i32>>{
             {"- item", 1}, {"  - item", 23}, {"   - item", 23}, {"    - item", 45}}) {
        Page p;
        p.text = line;
        p.frame();
        const auto g = p.glyphs(Color_Id::Text);
        ASSERT_EQ(g.size(), 6u) << line;  // " •" and the four letters
        // Both glyphs are the "i" of "item", so its own offset within the glyph cell cancels out
        // and the difference is the text's start.
        EXPECT_FLOAT_EQ(g[2].x - base[0].x, f32(indent + 16)) << line;
        EXPECT_LT(g[1].x, f32(indent + 16)) << line;
        EXPECT_GE(g[0].x, f32(indent)) << line;
    }
}

TEST(Markdown, RulesAndPlainLines) {
    Page p;
    p.text = "----\n ---";
    p.frame();
    const Color dimmer = p.ui.ctx().style.color(Color_Id::Dimmer);
    usize rules = 0;
    for (const auto& r : widget_test::prims(p.ui, Prim_Kind::Rect))
        if (r.color == dimmer) {
            ++rules;
            EXPECT_EQ(r.h, f32(p.ui.ctx().style.size(Size_Id::Divider)));
            EXPECT_EQ(r.w, f32(p.ui.window_rect.w));
        }
    // The second line's leading space keeps it from adding another rule.
    EXPECT_EQ(rules, 1u);
    EXPECT_EQ(p.glyphs(Color_Id::Text).size(), 4u);  // " ---" is text
    // An empty text is one empty plain line.
    Page empty;
    // The text is left at its default, the empty string.
    empty.frame();
    EXPECT_TRUE(empty.ui.assertions.empty());
    EXPECT_EQ(empty.returned, "");
}

TEST(Markdown, LinkLineUnderlinedAcrossTheWholeLabel) {
    Page p;
    p.text = "https://example.org ## Release notes";
    Font& f = *p.ui.ctx().style.font(Font_Id::Font2);
    // The leading space belongs to the label, so it counts towards the underline's width and the
    // 14 glyphs expected below.
    const i32 w = renderer::text_width(" Release notes", f);
    p.ui.move(20, 5);
    p.frame();
    p.frame();
    const Color accent = p.ui.ctx().style.color(Color_Id::Accent);
    EXPECT_EQ(p.glyphs(Color_Id::Accent).size(), 14u);
    std::vector<test_support::Decoded_Primitive> lines;
    for (const auto& r : widget_test::prims(p.ui, Prim_Kind::Rect))
        if (r.color == accent) lines.push_back(r);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].w, f32(w));
    EXPECT_EQ(lines[0].h, 1.0f);
    // The line height is truncated to whole units and the underline takes its last row: a
    // character height of 16 with a factor of 1.3 would give 20 and an underline at y = 19.
    const i32 line_h = i32(std::trunc(f64(f.character_height) * p.ui.ctx().style.line_height));
    EXPECT_EQ(lines[0].y, f32(line_h - 1));
}

TEST(Markdown, ProjectLinkReturnsItsPath) {
    Page p;
    p.text = "project://projects/demo.relvyn##Demo project\nhttps://example.org";
    p.frame();
    EXPECT_EQ(p.returned, "");
    // y = 5 falls on the first line, so the https link below it is not clicked.
    p.click(10, 5);
    EXPECT_EQ(p.returned, "projects/demo.relvyn");
    p.frame();
    EXPECT_EQ(p.returned, "");  // only in the frame of the click
}

TEST(Markdown, HttpsLinkRunsTheOpenerWithOneArgument) {
    Page p;
    // Declared after the page so that it is destroyed first: its destructor still reads the UI
    // context. It must also exist before the click, since its constructor puts the script in place
    // and hands over the process provider.
    link_test::Fake_Opener opener(p.ui.ctx());
    p.text = "https://example.org/notes?x=1 ## Release notes";
    p.click(10, 5);
    const auto calls = opener.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The blank before "##" is part of the url and reaches the opener unchanged.
    EXPECT_EQ(calls[0], std::vector<std::string>{"https://example.org/notes?x=1 "});
    EXPECT_EQ(p.returned, "");
}

TEST(Markdown, ShortcutLinksPerformOnlyAllowedCommands) {
    const std::string_view allowed[] = {"open_preferences"};
    struct Case {
        std::string command;
        Link_Commands commands;
        bool performed;
    };
    // The same command appears both permitted and refused, so the outcome depends on the
    // permission alone; an empty list permits nothing.
    const std::vector<Case> cases = {
        {"quit_program", Link_Commands::all(), true},
        {"quit_program", Link_Commands::only(allowed), false},
        {"open_preferences", Link_Commands::only(allowed), true},
        {"open_preferences", Link_Commands::only({}), false},
    };
    for (const Case& k : cases) {
        // A new page for each case keeps a command performed in one from being seen in the next.
        Page p;
        p.text = "shortcut://" + k.command + "##Do it";
        p.commands = k.commands;
        std::string seen;
        p.click(10, 5, &seen, k.command);
        EXPECT_EQ(!seen.empty(), k.performed) << k.command;
    }
}

}  // namespace
