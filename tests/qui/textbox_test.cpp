// The text box through the harness, frame by frame: every key binding on a small text, activation and
// clicks, submit with Return and Ctrl+Return, exact modifier sets, the clipboard (kept away from a
// password), dropped files, the clear icon, `Update_On_Change`, horizontal scroll and multi-line targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <set>
#include <string>
#include <vector>

#include "icons_fixture.h"
#include "qui/common/text.h"
#include "qui/icons.h"
#include "qui/icons_builtin.h"
#include "qui/layout.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/text_edit.h"
#include "qui/textbox.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

struct Clipboard {
    std::string text;
    std::vector<std::string> sets;
};
void clip_set(void* udata, std::string_view text) {
    auto* c = static_cast<Clipboard*>(udata);
    c->text = std::string(text);
    c->sets.emplace_back(text);
}
std::string clip_get(void* udata) { return static_cast<Clipboard*>(udata)->text; }

class Textbox : public ::testing::Test {
protected:
    Ui_Harness ui;
    Clipboard clipboard;
    std::string value = "foo bar";
    std::string other = "other";
    Widget_Opts opts;
    Rect rect{10, 10, 200, 24};
    Widget_Result last;
    Widget_Result last_other;
    Text_Edit_State& s = ui.ctx().text_edit_state;

    void SetUp() override {
        ui.ctx().io.udata = &clipboard;
        ui.ctx().io.set_clipboard = clip_set;
        ui.ctx().io.get_clipboard = clip_get;
    }
    u64 box_id() { return ui.id("box"); }
    void frame(f64 step = 1.0) {
        ui.frame([&](Context& ctx) {
            last = textbox_raw(ctx, get_id(ctx, "box"), rect, &value, "type here", opts);
            last_other = textbox_raw(ctx, get_id(ctx, "other"), {10, 100, 200, 24}, &other, "", {});
        });
        ui.advance(step);
    }
    renderer::Font& font() { return *ui.ctx().style.font(Font_Id::Font); }
    i32 width(std::string_view text) { return text.empty() ? 0 : renderer::text_width(text, font()); }
    i32 line_height() { return i32(font().character_height * ui.ctx().style.line_height); }
    i32 pad_x() { return ui.ctx().style.size(Size_Id::Padding_X); }
    i32 pad_y() { return ui.ctx().style.size(Size_Id::Padding_Y); }
    i32 caret_width() { return std::max<i32>(1, i32(std::lround(2.0 * ui.ctx().style.scale))); }
    // The glyph quads of the last frame drawn in a colour.
    std::vector<test_support::Decoded_Primitive> glyphs(Color color) {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == renderer::Prim_Kind::Rect_Textured && p.color == color) out.push_back(p);
        return out;
    }
    // Hovering takes two frames (the hover window is one frame late), then the press.
    void hover(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
    }
    void click(i32 x, i32 y) {
        hover(x, y);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    void stroke(Modifier_Set mods, Key key) {
        const Key modifier_keys[] = {Key::Left_Ctrl, Key::Left_Shift, Key::Left_Alt};
        for (int i = 0; i < 3; ++i)
            if (mods.has(Modifier_Key(i))) ui.key_press(modifier_keys[i]);
        ui.tap(key);
        frame();
        // A modifier's release reaches the modifier set one frame later.
        if (mods.empty()) return;
        for (int i = 0; i < 3; ++i)
            if (mods.has(Modifier_Key(i))) ui.key_release(modifier_keys[i]);
        const Widget_Result kept = last;
        frame();
        last = kept;
    }
    void load(std::string_view text, i64 caret, i64 anchor) {
        text_edit_set_text(s, text);
        s.selection[0] = caret;
        s.selection[1] = anchor;
    }
};

constexpr Modifier_Set none{};
constexpr Modifier_Set ctrl{Modifier_Key::Ctrl};
constexpr Modifier_Set shift{Modifier_Key::Shift};
constexpr Modifier_Set ctrl_shift{Modifier_Key::Ctrl, Modifier_Key::Shift};

TEST_F(Textbox, BindingTableOnOneLineText) {
    struct Case {
        Modifier_Set mods;
        Key key;
        i64 caret, anchor;
        const char* text;
        i64 out_caret, out_anchor;
        const char* clip;  // expected clipboard after, or nullptr when it must not be set
    };
    const Case cases[] = {
        {ctrl, Key::X, 5, 2, "foar", 2, 2, "o b"},
        {shift, Key::Delete, 5, 2, "foar", 2, 2, "o b"},
        {ctrl, Key::C, 1, 3, "foo bar", 1, 3, "oo"},
        {ctrl, Key::Insert, 1, 3, "foo bar", 1, 3, "oo"},
        {ctrl, Key::V, 4, 4, "foo XYbar", 6, 6, nullptr},
        {shift, Key::Insert, 4, 4, "foo XYbar", 6, 6, nullptr},
        {ctrl, Key::V, 5, 1, "fXYar", 3, 3, nullptr},
        {ctrl, Key::A, 4, 4, "foo bar", 7, 0, nullptr},
        {none, Key::Backspace, 4, 4, "foobar", 3, 3, nullptr},
        {shift, Key::Backspace, 4, 4, "foobar", 3, 3, nullptr},
        {none, Key::Backspace, 5, 1, "far", 1, 1, nullptr},
        {none, Key::Delete, 4, 4, "foo ar", 4, 4, nullptr},
        {ctrl, Key::Backspace, 4, 4, "bar", 0, 0, nullptr},
        {ctrl_shift, Key::Backspace, 4, 4, "bar", 0, 0, nullptr},
        {ctrl, Key::Delete, 4, 4, "foo ", 4, 4, nullptr},
        {ctrl_shift, Key::Delete, 4, 4, "foo ", 4, 4, nullptr},
        {none, Key::Left, 4, 4, "foo bar", 3, 3, nullptr},
        {none, Key::Left, 5, 2, "foo bar", 2, 2, nullptr},
        {none, Key::Right, 4, 4, "foo bar", 5, 5, nullptr},
        {none, Key::Right, 2, 5, "foo bar", 5, 5, nullptr},
        {ctrl, Key::Left, 4, 4, "foo bar", 0, 0, nullptr},
        {ctrl, Key::Right, 4, 4, "foo bar", 7, 7, nullptr},
        {ctrl, Key::Home, 4, 4, "foo bar", 0, 0, nullptr},
        {ctrl, Key::End, 4, 4, "foo bar", 7, 7, nullptr},
        {none, Key::Home, 4, 4, "foo bar", 0, 0, nullptr},
        {none, Key::End, 4, 4, "foo bar", 7, 7, nullptr},
        {shift, Key::Left, 4, 4, "foo bar", 3, 4, nullptr},
        {shift, Key::Right, 4, 4, "foo bar", 5, 4, nullptr},
        {ctrl_shift, Key::Left, 4, 4, "foo bar", 0, 4, nullptr},
        {ctrl_shift, Key::Right, 4, 4, "foo bar", 7, 4, nullptr},
        {ctrl_shift, Key::Home, 4, 4, "foo bar", 0, 4, nullptr},
        {ctrl_shift, Key::End, 4, 4, "foo bar", 7, 4, nullptr},
        {none, Key::End, 7, 7, "foo bar", 7, 7, nullptr},
        {none, Key::Home, 7, 7, "foo bar", 0, 0, nullptr},
        {shift, Key::Home, 4, 4, "foo bar", 0, 4, nullptr},
        {shift, Key::End, 4, 4, "foo bar", 7, 4, nullptr},
        // Multi-line rows do nothing in a one-line box.
        {none, Key::Up, 4, 4, "foo bar", 4, 4, nullptr},
        {shift, Key::Down, 4, 4, "foo bar", 4, 4, nullptr},
        // Modifier sets must match exactly.
        {Modifier_Set{Modifier_Key::Ctrl, Modifier_Key::Alt}, Key::A, 4, 4, "foo bar", 4, 4, nullptr},
    };
    click(20, 20);
    ASSERT_EQ(ui.ctx().active_id, box_id());
    for (const Case& c : cases) {
        SCOPED_TRACE(key_stroke_to_string({c.mods, c.key}) + " " + std::to_string(c.caret) + "," + std::to_string(c.anchor));
        load("foo bar", c.caret, c.anchor);
        clipboard = {"XY", {}};
        stroke(c.mods, c.key);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.selection[0], c.out_caret);
        EXPECT_EQ(s.selection[1], c.out_anchor);
        if (c.clip) {
            ASSERT_EQ(clipboard.sets.size(), 1u);
            EXPECT_EQ(clipboard.sets[0], c.clip);
        } else {
            EXPECT_TRUE(clipboard.sets.empty());
        }
        EXPECT_EQ(ui.ctx().active_id, box_id());
    }
    EXPECT_EQ(value, "foo bar");  // nothing committed while editing
}

TEST_F(Textbox, UndoRedoAndExactModifiers) {
    click(20, 20);
    ui.type("x");  // replaces the whole selected text
    frame();
    EXPECT_EQ(s.text, "x");
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Left_Alt);
    ui.tap(Key::Z);
    frame();
    ui.key_release(Key::Left_Alt);
    ui.key_release(Key::Left_Ctrl);
    frame();
    EXPECT_EQ(s.text, "x");  // Ctrl+Alt+Z does not undo
    stroke(ctrl, Key::Z);
    EXPECT_EQ(s.text, "foo bar");
    EXPECT_EQ(s.selection[0], 7);
    EXPECT_EQ(s.selection[1], 0);
    stroke(ctrl, Key::Y);
    EXPECT_EQ(s.text, "x");
}

TEST_F(Textbox, RowsFireInTableOrderWithinAFrame) {
    // Ctrl+X and Ctrl+A in one frame: Cut (row 3) acts on the selection before Select_All (row 9).
    click(20, 20);
    load("foo bar", 3, 1);
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::A);
    ui.tap(Key::X);
    frame();
    ui.key_release(Key::Left_Ctrl);
    frame();
    ASSERT_EQ(clipboard.sets.size(), 1u);
    EXPECT_EQ(clipboard.sets[0], "oo");
    EXPECT_EQ(s.text, "f bar");
    EXPECT_EQ(s.selection[0], 5);
    EXPECT_EQ(s.selection[1], 0);
}

TEST_F(Textbox, ActivationSelectsAllAndCommitsOnLeaving) {
    click(20, 20);
    EXPECT_EQ(s.id, box_id());
    EXPECT_EQ(s.selection[0], 7);
    EXPECT_EQ(s.selection[1], 0);
    EXPECT_TRUE(s.undo.empty());
    ui.type("new");
    frame();
    EXPECT_TRUE(last.has(Widget_Result::Change));
    EXPECT_EQ(value, "foo bar");
    click(20, 110);  // into the other box
    EXPECT_EQ(value, "new");
    EXPECT_EQ(s.id, ui.id("other"));
    EXPECT_EQ(s.text, "other");
}

TEST_F(Textbox, BindingRestartsTheMergeClock) {
    click(20, 110);
    ui.type("z");
    frame();
    // Click into the box and type at once: the first edit still snapshots the text the box started with.
    hover(20, 20);
    ui.press();
    ui.type("q");
    frame();
    ui.release();
    EXPECT_EQ(s.text, "q");
    ASSERT_EQ(s.undo.size(), 1u);
    EXPECT_EQ(s.undo[0].text, "foo bar");
}

TEST_F(Textbox, ReturnAndCtrlReturnInOneLineBox) {
    click(20, 20);
    ui.type("a");
    frame();
    ui.tap(Key::Return);
    frame();
    EXPECT_TRUE(last.has(Widget_Result::Submit));
    EXPECT_EQ(ui.ctx().active_id, 0u);
    EXPECT_EQ(value, "a");

    click(20, 20);
    ui.type("b");
    frame();
    stroke(ctrl, Key::Return);
    EXPECT_TRUE(last.has(Widget_Result::Submit));
    EXPECT_EQ(value, "b");
    EXPECT_EQ(ui.ctx().active_id, box_id());
    frame();  // binds again: all selected, an empty history
    EXPECT_EQ(s.id, box_id());
    EXPECT_EQ(s.selection[0], 1);
    EXPECT_EQ(s.selection[1], 0);
    EXPECT_TRUE(s.undo.empty());

    stroke(shift, Key::Kp_Enter);  // any modifiers submit a one-line box
    EXPECT_TRUE(last.has(Widget_Result::Submit));
    EXPECT_EQ(ui.ctx().active_id, 0u);
}

TEST_F(Textbox, MultiLineReturnAndUpDown) {
    opts = Widget_Opt::Multi_Line;
    value = "ab";
    click(20, 20);
    EXPECT_EQ(s.selection[0], s.selection[1]);  // a click places the caret in a multi-line box
    load("ab", 2, 2);
    stroke(none, Key::Return);
    EXPECT_EQ(s.text, "ab\n");
    EXPECT_FALSE(last.has(Widget_Result::Submit));
    stroke(shift, Key::Return);
    stroke(ctrl, Key::Return);
    EXPECT_EQ(s.text, "ab\n");
    EXPECT_EQ(ui.ctx().active_id, box_id());
    ui.type("cd");
    frame();
    EXPECT_EQ(s.text, "ab\ncd");
    frame();  // the layout of this frame serves the keys of the next
    EXPECT_EQ(s.line_start, 3);
    EXPECT_EQ(s.line_end, 5);
    EXPECT_EQ(s.up_index, 2);
    stroke(none, Key::Up);
    EXPECT_EQ(s.selection[0], 2);
    frame();
    EXPECT_EQ(s.line_start, 0);
    EXPECT_EQ(s.line_end, 2);
    EXPECT_EQ(s.down_index, 5);
    stroke(shift, Key::Down);
    EXPECT_EQ(s.selection[0], 5);
    EXPECT_EQ(s.selection[1], 2);

    opts = Widget_Opts{Widget_Opt::Multi_Line, Widget_Opt::No_New_Line};
    load("ab", 2, 2);
    stroke(none, Key::Return);
    EXPECT_EQ(value, "ab");
    EXPECT_TRUE(last.has(Widget_Result::Submit));
}

TEST_F(Textbox, BackspaceAtZeroAndCutWithoutSelection) {
    click(20, 20);
    ui.type("x");
    frame();
    stroke(ctrl, Key::Z);
    ASSERT_EQ(s.redo.size(), 1u);
    load("foo bar", 0, 0);
    stroke(none, Key::Backspace);
    EXPECT_EQ(s.text, "foo bar");
    EXPECT_TRUE(s.redo.empty());
    clipboard = {"keep", {}};
    stroke(ctrl, Key::X);
    ASSERT_EQ(clipboard.sets.size(), 1u);
    EXPECT_EQ(clipboard.sets[0], "");
}

TEST_F(Textbox, PasswordKeepsTheSecretAndMovesByRunes) {
    opts = Widget_Opt::Password;
    value = "\xC3\xA9\xC3\xA9\xC3\xA9";
    click(20, 20);
    clipboard = {"keep", {}};
    stroke(ctrl, Key::C);
    stroke(ctrl, Key::X);
    stroke(shift, Key::Delete);
    EXPECT_TRUE(clipboard.sets.empty());
    EXPECT_EQ(s.text, value);
    EXPECT_EQ(handle_password_string(s.text), std::string("*\0*\0*\0", 6));
    load(value, 6, 6);
    stroke(none, Key::Left);
    EXPECT_EQ(s.selection[0], 4);
    stroke(none, Key::Left);
    stroke(none, Key::Right);
    EXPECT_EQ(s.selection[0], 4);
    // A click anywhere lands on a rune boundary.
    for (i32 x = 12; x < 60; x += 1) {
        ui.move(x, 20);
        frame();
        ui.press();
        frame();
        ui.release();
        EXPECT_EQ(s.selection[0] % 2, 0) << x;
    }
    // So does a drag across the stars, reaching every rune boundary, the anchor staying at the press.
    ui.move(12, 20);
    frame();
    ui.press();
    frame();
    const i64 anchor = s.selection[1];
    std::set<i64> reached;
    for (i32 x = 13; x < 60; ++x) {
        ui.move(x, 20);
        frame();
        EXPECT_EQ(s.selection[0] % 2, 0) << x;
        EXPECT_EQ(s.selection[1], anchor);
        reached.insert(s.selection[0]);
    }
    ui.release();
    frame();
    EXPECT_EQ(reached, (std::set<i64>{0, 2, 4, 6}));
}

TEST_F(Textbox, DroppedFilesOnInactiveBoxes) {
    hover(20, 20);
    ui.drop("/a/one");
    ui.drop("/b/two");
    frame();
    EXPECT_EQ(value, "/a/one");
    EXPECT_TRUE(last.has(Widget_Result::Submit));
    EXPECT_TRUE(last.has(Widget_Result::Change));
    opts = Widget_Opt::Multi_Line;
    ui.drop("/a/one");
    ui.drop("/b/two");
    frame();
    EXPECT_EQ(value, "/a/one\n/b/two");
    EXPECT_EQ(ui.ctx().active_id, 0u);
}

TEST_F(Textbox, ClearIconOnInactiveBoxEmptiesWithoutEditing) {
    opts = Widget_Opt::Clear_Icon;
    click(rect.x + rect.w - 5, 20);
    EXPECT_EQ(value, "");
    EXPECT_EQ(ui.ctx().active_id, 0u);
    EXPECT_EQ(s.id, 0u);
}

TEST_F(Textbox, UpdateOnChangeWritesEveryChange) {
    opts = Widget_Opt::Update_On_Change;
    click(20, 20);
    ui.type("a");
    frame();
    EXPECT_EQ(value, "a");
    EXPECT_TRUE(last.has(Widget_Result::Change));
    ui.type("b");
    frame();
    EXPECT_EQ(value, "ab");
}

TEST_F(Textbox, HorizontalScrollFollowsTheCaret) {
    rect.w = 60;
    value = std::string(60, 'w');
    click(20, 20);
    frame();
    EXPECT_GT(s.scroll[0], 0);
    // The least movement that shows the caret: its right edge plus the paddings meets the inner width.
    const i32 at_end = width(value) + 2 * pad_x() + caret_width() - rect.w;
    EXPECT_EQ(s.scroll[0], at_end);
    stroke(none, Key::End);  // collapses the selection at the end
    stroke(none, Key::Left);  // still visible: no movement
    EXPECT_EQ(s.selection[0], 59);
    EXPECT_EQ(s.scroll[0], at_end);
    stroke(ctrl, Key::Home);
    EXPECT_EQ(s.scroll[0], 0);
    stroke(none, Key::End);
    EXPECT_EQ(s.scroll[0], at_end);
    stroke(none, Key::Home);
    EXPECT_EQ(s.scroll[0], 0);
    stroke(none, Key::Right);  // one glyph in still fits: no movement
    EXPECT_EQ(s.scroll[0], 0);
}

TEST_F(Textbox, ErrorOutlineFadesOverAFifthOfASecond) {
    click(20, 20);
    const auto outline = [&] {
        Color c{};
        for (const auto& p : ui.decode().primitives)
            if (p.kind == renderer::Prim_Kind::Rect_Rounded_Outline && p.x == f32(rect.x) && p.y == f32(rect.y)) c = p.color;
        return c;
    };
    s.error = true;
    const f64 t0 = ui.time;
    frame();
    const Color error = ui.ctx().style.color(Color_Id::Error);
    EXPECT_EQ(outline(), error);
    s.error = false;
    ui.time = t0 + 0.1;
    frame();
    const Color half = outline();
    const Color accent = ui.ctx().style.color(Color_Id::Accent);
    EXPECT_LE(std::abs(int(half.r) - (int(error.r) + int(accent.r)) / 2), 1);
    EXPECT_LE(std::abs(int(half.g) - (int(error.g) + int(accent.g)) / 2), 1);
    EXPECT_LE(std::abs(int(half.b) - (int(error.b) + int(accent.b)) / 2), 1);
    frame();
    EXPECT_EQ(outline(), accent);
}

TEST_F(Textbox, EscapeAndTabLeaveTheBoxKeepingTheEdit) {
    value = std::string(40, 'v');  // beyond the small-string buffer, so a rewrite shows as new storage
    click(20, 20);
    const char* storage = value.data();
    ui.tap(Key::Escape);
    frame();
    EXPECT_EQ(ui.ctx().active_id, 0u);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(value.data(), storage);  // an unchanged text is not written back

    click(20, 20);
    ui.type("edited");
    frame();
    ui.tap(Key::Escape);
    frame();
    EXPECT_EQ(ui.ctx().active_id, 0u);
    EXPECT_EQ(value, "edited");  // no revert

    // Tab moves the focus into the next box: this one commits, the other binds with all selected.
    click(20, 20);
    ui.type("tabbed");
    frame();
    ui.tap(Key::Tab);
    for (int i = 0; i < 3 && s.id != ui.id("other"); ++i) frame();
    EXPECT_EQ(value, "tabbed");
    EXPECT_EQ(ui.ctx().active_id, ui.id("other"));
    EXPECT_EQ(s.id, ui.id("other"));
    EXPECT_EQ(s.text, "other");
    EXPECT_EQ(s.selection[0], 5);
    EXPECT_EQ(s.selection[1], 0);
}

TEST_F(Textbox, MultiLineBoxGrowsThroughTheLayoutQueue) {
    Rect taken{}, next{};
    const auto run = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(200)}, {Unit(24)}, true);
            last = textbox_raw(ctx, get_id(ctx, "box"), layout_next(ctx), &value, "", Widget_Opt::Multi_Line);
            taken = ctx.last_rect;
            next = layout_next(ctx);
        });
        ui.advance(1.0);
    };
    const auto background = [&] {
        Rect r{};
        for (const auto& p : ui.decode().primitives)
            if (p.kind == renderer::Prim_Kind::Rect_Rounded && p.color == ui.ctx().style.color(Color_Id::Widget))
                r = {i32(p.x), i32(p.y), i32(p.w), i32(p.h)};
        return r;
    };
    const i32 spacing = ui.ctx().style.size(Size_Id::Spacing_Y);
    const std::string wrapped = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    const i64 wrapped_lines = common::format_to_lines(font(), wrapped, 200 - 2 * pad_x()).len;
    ASSERT_GE(wrapped_lines, 2);
    struct Case {
        std::string text;
        i64 lines;
    };
    const Case cases[] = {{"one", 1}, {"", 1}, {"a\nb", 2}, {"a\nb\nc\nd", 4}, {wrapped, wrapped_lines}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        value = c.text;
        run();
        const i32 needed = i32(c.lines) * line_height() + 2 * pad_y();
        EXPECT_EQ(taken.h, std::max(24, needed));
        EXPECT_EQ(background().h, taken.h);           // drawn at the grown height
        EXPECT_EQ(next.y, taken.y + taken.h + spacing);  // the layout moved past the taller box
    }

    // An active box grows with its working copy, from the frame after the edit.
    value = "a\nb";
    run();
    const i32 two_lines = taken.h;
    ui.move(taken.x + 20, taken.y + taken.h - 3);  // the lower part of the grown box
    run();
    run();
    ui.press();
    run();
    ui.release();
    ASSERT_EQ(ui.ctx().active_id, box_id());
    ui.tap(Key::End);
    run();
    ui.tap(Key::Return);
    run();
    EXPECT_EQ(s.text, "a\nb\n");
    EXPECT_EQ(taken.h, two_lines);  // the layout ran before the edit
    ui.type("c");
    run();
    run();
    EXPECT_EQ(s.text, "a\nb\nc");
    EXPECT_EQ(taken.h, two_lines + line_height());
    EXPECT_EQ(value, "a\nb");  // the caller's string is written on commit only
}

TEST_F(Textbox, UpDownAndLineTargetsServeTheNextFrame) {
    opts = Widget_Opt::Multi_Line;
    rect.h = 100;
    value = "abcd\nabcd\nab";  // lines at 0, 5 and 10
    click(20, 20);
    struct Case {
        i64 caret, up, down, line_start, line_end;
    };
    const Case cases[] = {
        {0, 0, 5, 0, 4},  {2, 2, 7, 0, 4},  {4, 4, 9, 0, 4},      {5, 0, 10, 5, 9},
        {7, 2, 12, 5, 9}, {9, 4, 12, 5, 9}, {10, 5, 10, 10, 12}, {12, 7, 12, 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        load(value, c.caret, c.caret);
        frame();
        EXPECT_EQ(s.up_index, c.up);
        EXPECT_EQ(s.down_index, c.down);
        EXPECT_EQ(s.line_start, c.line_start);
        EXPECT_EQ(s.line_end, c.line_end);
        const struct {
            Modifier_Set mods;
            Key key;
            i64 caret, anchor;
        } moves[] = {{none, Key::Up, c.up, c.up},           {none, Key::Down, c.down, c.down},
                     {shift, Key::Up, c.up, c.caret},       {shift, Key::Down, c.down, c.caret},
                     {none, Key::Home, c.line_start, c.line_start}, {shift, Key::End, c.line_end, c.caret}};
        for (const auto& m : moves) {
            SCOPED_TRACE(key_stroke_to_string({m.mods, m.key}));
            load(value, c.caret, c.caret);
            frame();  // lays out the lines for this caret
            stroke(m.mods, m.key);
            EXPECT_EQ(s.selection[0], m.caret);
            EXPECT_EQ(s.selection[1], m.anchor);
        }
    }
}

TEST_F(Textbox, DoubleAndTripleClicksSelectWordAndLineAndDragsExtend) {
    opts = Widget_Opt::Multi_Line;
    rect.h = 100;
    value = "foo.bar baz\nline two";
    const i32 x0 = rect.x + pad_x();
    const i32 line0 = rect.y + pad_y() + line_height() / 2, line1 = line0 + line_height();
    const auto x_at = [&](std::string_view prefix) { return x0 + width(prefix); };
    // Presses 0.1 s apart at one spot count up; the first one activates the box.
    const auto quick_hover = [&](i32 x, i32 y) {
        ui.move(x, y);
        frame(0.05);
        frame(0.05);
    };
    quick_hover(x_at("foo.ba"), line0);
    const auto press_release = [&] {
        ui.press();
        frame(0.05);
        ui.release();
        frame(0.05);
    };
    press_release();
    ASSERT_EQ(ui.ctx().active_id, box_id());
    EXPECT_EQ(s.selection[0], 6);  // a multi-line box places the caret
    EXPECT_EQ(s.selection[1], 6);
    press_release();
    EXPECT_EQ(ui.ctx().io.click_count, 2);
    EXPECT_EQ(s.selection[0], 4);  // the word around the pointer: caret at its start
    EXPECT_EQ(s.selection[1], 7);
    press_release();
    EXPECT_EQ(ui.ctx().io.click_count, 3);
    EXPECT_EQ(s.selection[0], 0);  // the line, up to the byte it breaks at
    EXPECT_EQ(s.selection[1], 11);

    // A later press starts over; dragging with the button held moves the caret, the anchor stays.
    ui.advance(1.0);
    ui.move(x_at("f"), line0);
    frame();
    ui.press();
    frame();
    EXPECT_EQ(ui.ctx().io.click_count, 1);
    EXPECT_EQ(s.selection[0], 1);
    EXPECT_EQ(s.selection[1], 1);
    ui.move(x_at("li"), line1);
    frame();
    EXPECT_EQ(s.selection[0], 14);
    EXPECT_EQ(s.selection[1], 1);
    // Held without moving, the pointer leaves the selection alone.
    stroke(shift, Key::Right);
    frame();
    EXPECT_EQ(s.selection[0], 15);
    EXPECT_EQ(s.selection[1], 1);
    ui.release();
    frame();

    // In a one-line box the activating press selects everything; a double click then picks a word.
    ui.ctx().active_id = 0;
    frame();
    opts = {};
    rect.h = 24;
    value = "foo.bar baz";
    ui.advance(1.0);
    quick_hover(x_at("foo.ba"), 20);
    press_release();
    EXPECT_EQ(s.selection[0], 11);
    EXPECT_EQ(s.selection[1], 0);
    press_release();
    EXPECT_EQ(s.selection[0], 4);
    EXPECT_EQ(s.selection[1], 7);
}

TEST_F(Textbox, CaretAlphaFollowsTheSineOfTheTimeSinceTheLastInput) {
    click(20, 20);
    const Color accent = ui.ctx().style.color(Color_Id::Accent);
    const auto carets = [&] {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == renderer::Prim_Kind::Rect && p.w == f32(caret_width()) && p.h == f32(line_height()) &&
                p.color.r == accent.r && p.color.g == accent.g && p.color.b == accent.b)
                out.push_back(p);
        return out;
    };
    const auto expected_alpha = [](f64 since) { return int((std::sin(8.0 * since) + 1.0) / 2.0 * 255.0); };
    const f64 pi = 3.14159265358979323846;
    for (const f64 since : {0.0, 0.1, pi / 16, pi / 8, 3 * pi / 16, 0.5, 2 * pi / 8}) {
        SCOPED_TRACE(since);
        const f64 now = ui.time;
        s.last_input_time = now - since;
        frame();
        const auto found = carets();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(int(found[0].color.a), expected_alpha(now - s.last_input_time));
        EXPECT_EQ(found[0].x, f32(rect.x + pad_x() + width(value)));  // after the last byte
    }
    // A caret or selection change restarts the blink at 127, rising.
    s.last_input_time = ui.time - 3 * pi / 16;
    ui.tap(Key::Home);
    frame();
    ASSERT_EQ(carets().size(), 1u);
    EXPECT_EQ(carets()[0].color.a, 127);
    EXPECT_EQ(carets()[0].x, f32(rect.x + pad_x()));
    EXPECT_EQ(s.last_input_time, ui.time - 1.0);
    // An inactive box draws no caret.
    ui.ctx().active_id = 0;
    frame();
    frame();
    EXPECT_TRUE(carets().empty());
}

TEST_F(Textbox, PlaceholderShowsDimWhileTheTextIsEmpty) {
    const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Text_Dim);
    ASSERT_NE(text, dim);
    const i32 line_box = line_height() + 2 * pad_y();
    struct Case {
        const char* value;
        bool active;
        Widget_Opts opts;
        bool placeholder;
    };
    const Case cases[] = {
        {"", false, {}, true},
        {"", true, {}, true},
        {"x", false, {}, false},
        {"x", true, {}, false},
        {"", false, Widget_Opt::Multi_Line, true},
        {"", true, Widget_Opt::Multi_Line, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.active ? " active" : " inactive") + (c.opts.has(Widget_Opt::Multi_Line) ? " multi" : ""));
        ui.ctx().active_id = 0;
        frame();
        value = c.value;
        opts = c.opts;
        rect.h = c.opts.has(Widget_Opt::Multi_Line) ? 120 : 24;
        if (c.active) {
            click(rect.x + 20, rect.y + 10);
            ASSERT_EQ(ui.ctx().active_id, box_id());
        } else {
            ui.move(400, 400);
            frame();
        }
        frame();
        const auto dim_glyphs = glyphs(dim);
        const auto text_glyphs = glyphs(text);
        if (c.placeholder) {
            EXPECT_EQ(dim_glyphs.size(), 9u);  // one quad per rune of "type here"
            for (const auto& g : dim_glyphs) {
                EXPECT_GE(g.x, f32(rect.x + pad_x() - 2));
                EXPECT_GE(g.y, f32(rect.y));
                // A multi-line box shows it in its first line's box, not centred in the whole rect.
                EXPECT_LE(g.y + g.h, f32(rect.y + (c.opts.has(Widget_Opt::Multi_Line) ? line_box : rect.h)));
            }
            // The other box's text is the only text in the frame's Text colour.
            EXPECT_EQ(text_glyphs.size(), 5u);
        } else {
            EXPECT_TRUE(dim_glyphs.empty());
            EXPECT_EQ(text_glyphs.size(), 6u);
        }
    }
}

TEST_F(Textbox, RightAlignmentOnlyForATextThatDoesNotFit) {
    opts = Widget_Opt::Text_Align_Right;
    const Color text = ui.ctx().style.color(Color_Id::Text);
    const auto span = [&] {
        f32 lo = 1e9f, hi = -1e9f;
        for (const auto& g : glyphs(text))
            if (g.y < 50) lo = std::min(lo, g.x), hi = std::max(hi, g.x + g.w);
        return std::pair(lo, hi);
    };
    ui.move(400, 400);
    value = "ab";
    frame();
    auto [short_lo, short_hi] = span();
    EXPECT_LE(std::abs(short_lo - f32(rect.x + pad_x())), 3.0f);  // drawn from the left
    EXPECT_LT(short_hi, f32(rect.x + rect.w / 2));
    value = std::string(40, 'w');
    frame();
    auto [long_lo, long_hi] = span();
    EXPECT_LE(std::abs(long_hi - f32(rect.x + rect.w - pad_x())), 4.0f);  // its end at the right
    // Centring applies to any text.
    opts = Widget_Opt::Text_Align_Center;
    value = "ab";
    frame();
    auto [centre_lo, centre_hi] = span();
    EXPECT_LE(std::abs((centre_lo + centre_hi) / 2 - f32(rect.x + rect.w / 2)), 2.0f);
}

TEST_F(Textbox, ClearIconOfTheEditedBoxIsAnUndoableEdit) {
    opts = Widget_Opt::Clear_Icon;
    const i32 icon_x = rect.x + rect.w - rect.h;  // the square at the right end
    click(40, 20);
    ASSERT_EQ(ui.ctx().active_id, box_id());
    hover(icon_x - 1, 20);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::I_Beam);
    hover(icon_x, 20);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Hand);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.selection[0], 0);
    EXPECT_EQ(ui.ctx().active_id, box_id());  // still editing
    EXPECT_EQ(value, "foo bar");
    stroke(ctrl, Key::Z);
    EXPECT_EQ(s.text, "foo bar");
    // An empty text has no clear icon: the square is part of the text area again.
    load("", 0, 0);
    hover(icon_x + 2, 20);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::I_Beam);
}

TEST_F(Textbox, FilesDroppedOnTheEditedBoxAreTypedIn) {
    click(20, 20);
    load("foo bar", 4, 7);
    ui.drop("/a/one");
    ui.drop("/b/two");
    frame();
    EXPECT_EQ(s.text, "foo /a/one");  // one line: the first path replaces the selection
    EXPECT_EQ(s.selection[0], 10);
    EXPECT_EQ(s.selection[1], 10);
    EXPECT_TRUE(last.has(Widget_Result::Change));
    EXPECT_FALSE(last.has(Widget_Result::Submit));
    EXPECT_EQ(value, "foo bar");
    EXPECT_EQ(ui.ctx().active_id, box_id());
}

// The search and clear icons, baked from the built-in set, drawn by `textbox_icons` and by the text box.
class Textbox_Icons : public icons_test::Icons_Test {
protected:
    void SetUp() override {
        Icons_Test::SetUp();
        for (const Builtin_Icon_Row& row : builtin_icon_rows()) {
            if (row.name != "search" && row.name != "close_comment_small") continue;
            register_icon(ctx(), row.name, builtin_png_bytes(row.x100), Icon_Scale::x100, row.colors, row.layer2);
            register_icon(ctx(), row.name, builtin_png_bytes(row.x250), Icon_Scale::x250, row.colors, row.layer2);
        }
        bake_icons(ctx());
    }
    // The icon quads of the last frame (atlas-textured), as x, y, w, h and tint.
    struct Quad {
        Rect rect;
        Color tint;
    };
    std::vector<Quad> icon_quads() {
        std::vector<Quad> out;
        for (const auto& p : ui->decode().primitives)
            if (p.kind == renderer::Prim_Kind::Rect_Textured && p.texture == u32(Texture_Id::Icons))
                out.push_back({{i32(p.x), i32(p.y), i32(p.w), i32(p.h)}, p.color});
        return out;
    }
    // The rect an icon of the set takes when centred in a square.
    Rect centred(std::string_view name, Rect square) {
        const Icon icon = get_icon(ctx(), name);
        return {square.x + square.w / 2 - icon.size[0] / 2, square.y + square.h / 2 - icon.size[1] / 2, icon.size[0],
                icon.size[1]};
    }
};

TEST_F(Textbox_Icons, SearchAtTheLeftAndClearAtTheRightEnd) {
    const Rect r{20, 30, 160, 24};
    const Rect left{20, 30, 24, 24}, right{20 + 160 - 24, 30, 24, 24};
    ASSERT_FALSE(get_icon(ctx(), "search").id.empty());
    ASSERT_FALSE(get_icon(ctx(), "close_comment_small").id.empty());
    const Color dim = ctx().style.color(Color_Id::Text_Dim), text = ctx().style.color(Color_Id::Text);
    struct Case {
        Widget_Opts opts;
        bool over_clear;
        std::vector<std::pair<Rect, Color>> expected;
    };
    const Case cases[] = {
        {{}, false, {}},
        {{}, true, {}},
        {Widget_Opt::Search_Icon, false, {{centred("search", left), dim}}},
        {Widget_Opt::Clear_Icon, false, {{centred("close_comment_small", right), dim}}},
        {Widget_Opt::Clear_Icon, true, {{centred("close_comment_small", right), text}}},
        {Widget_Opts{Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon}, true,
         {{centred("search", left), dim}, {centred("close_comment_small", right), text}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opts.bits) + (c.over_clear ? " over clear" : ""));
        ui->frame([&](Context& x) { textbox_icons(x, r, c.over_clear, c.opts); });
        const auto quads = icon_quads();
        ASSERT_EQ(quads.size(), c.expected.size());
        for (usize i = 0; i < quads.size(); ++i) {
            EXPECT_EQ(quads[i].rect, c.expected[i].first);
            EXPECT_EQ(quads[i].tint, c.expected[i].second);
        }
    }
}

TEST_F(Textbox_Icons, TextBoxLeavesTheSquaresToItsIcons) {
    const Rect r{20, 30, 160, 24};
    const Rect left{20, 30, 24, 24}, right{20 + 160 - 24, 30, 24, 24};
    const Color dim = ctx().style.color(Color_Id::Text_Dim), text = ctx().style.color(Color_Id::Text);
    const Widget_Opts both{Widget_Opt::Search_Icon, Widget_Opt::Clear_Icon};
    std::string value = "ab";
    const auto frame = [&] {
        ui->frame([&](Context& x) { textbox_raw(x, get_id(x, "box"), r, &value, "find", both); });
        ui->advance(1.0);
    };
    ui->move(400, 400);
    frame();
    auto quads = icon_quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].rect, centred("search", left));
    EXPECT_EQ(quads[1].rect, centred("close_comment_small", right));
    EXPECT_EQ(quads[1].tint, dim);
    // With the search icon the text starts right after its square, without padding.
    f32 first_glyph = 1e9f;
    for (const auto& p : ui->decode().primitives)
        if (p.kind == renderer::Prim_Kind::Rect_Textured && p.color == text) first_glyph = std::min(first_glyph, p.x);
    EXPECT_GE(first_glyph, f32(r.x + r.h));
    EXPECT_LE(first_glyph, f32(r.x + r.h + 2));
    EXPECT_EQ(ctx().style.size(Size_Id::Padding_X), default_style().size(Size_Id::Padding_X));  // popped again
    // Over the clear square the icon lights up.
    ui->move(right.x + 5, right.y + 5);
    frame();
    frame();
    quads = icon_quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1].tint, text);
    // An empty text has nothing to clear: only the search icon.
    value.clear();
    ui->move(400, 400);
    frame();
    quads = icon_quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].rect, centred("search", left));
}

TEST(Number_Text_Apply, StepsTheNumberAtTheCaret) {
    struct Case {
        const char* text;
        i64 caret, anchor;  // anchor -1: nothing selected
        f64 delta;
        const char* expected;
    };
    const Case cases[] = {
        {"12.5", 2, -1, +1, "13.5"},
        {"1.25", 3, -1, +1, "1.26"},
        {"1.25", 3, -1, -1, "1.24"},
        {"x=-2", 3, -1, +1, "x=-1"},
        {"", 0, -1, +1, "1"},
        {"", 0, -1, -1, "-1"},
        {"abc", 1, -1, +1, "abc"},
        {"9.", 1, -1, -1, "8."},
        // The covered digit is the one stepped: hundredths here, the 5 after it stays.
        {"12.345", 4, -1, +1, "12.355"},
        {"12", 0, -1, +1, "22"},
        {"12", 1, -1, +1, "13"},
        {"12", 2, -1, +1, "121"},  // a 0 is appended, then raised
        {"1.5", 3, -1, +1, "1.51"},
        {"-5", 1, -1, -1, "-6"},
        {"0.09", 4, -1, +1, "0.091"},
        {"0.09", 3, -1, +1, "0.10"},
        // A selection is the range: passing the "." two bytes before its end steps tenths.
        {"1.5", 3, 1, +1, "1.6"},
        {"1.5", 1, 3, +1, "1.6"},
        // A "." the extension stops on is not passed, so the step stays 1.
        {".5", 2, -1, +1, "1.50"},
        // Carries and signs change the length.
        {"99", 1, -1, +1, "100"},
        {"x 9.99", 6, -1, +1, "x 9.991"},
        {"9.99", 3, -1, +1, "10.00"},
        {"-10", 3, -1, +1, "-99"},
        {"-1", 2, -1, -1, "-11"},
        // Only a whole number text is changed: "1.2.3" does not parse (a partial parse would give a
        // number with four decimals); the 0 appended for a caret at the end stays.
        {"1.2.3", 5, -1, +1, "1.2.30"},
        {"1.2.3", 0, 5, +1, "1.2.3"},
        {"1-2", 3, -1, +1, "1-20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " caret " + std::to_string(c.caret) + " anchor " + std::to_string(c.anchor));
        Context ctx;
        Text_Edit_State& s = ctx.text_edit_state;
        s.ctx = &ctx;
        ctx.current_time = 100.0;
        text_edit_set_text(s, c.text);
        s.selection[0] = c.caret;
        s.selection[1] = c.anchor < 0 ? c.caret : c.anchor;
        text_edit_increment_number(&s, c.delta);
        EXPECT_EQ(s.text, c.expected);
        if (std::string(c.text) != c.expected) {
            text_edit_undo(s, s.undo, s.redo);  // one undo step back to the text before
            EXPECT_EQ(s.text, c.text);
        }
        delete_text_edit_state(s);
    }
}

TEST(Number_Text_Apply, SelectionAfterTheChangeAndOffsetsPastTheEnd) {
    struct Case {
        const char* text;
        i64 first, second;  // selection offsets before
        const char* expected;
        i64 first_after, second_after;
    };
    const Case cases[] = {
        // The caret moves onto the covered byte; the larger offset follows the length change.
        {"99", 1, 1, "100", 3, 1},
        {"99", 2, 2, "991", 3, 2},
        {"-1", 1, 1, "0", 1, 1},
        {"12", 0, 0, "22", 1, 0},
        // Offsets past the end are taken as the end of the text.
        {"12", 9, 9, "121", 3, 2},
        {"12", 0, 40, "13", 0, 2},
        {"12", 40, 0, "13", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.first) + "," + std::to_string(c.second));
        Context ctx;
        Text_Edit_State& s = ctx.text_edit_state;
        s.ctx = &ctx;
        text_edit_set_text(s, c.text);
        s.selection[0] = c.first;
        s.selection[1] = c.second;
        text_edit_increment_number(&s, +1);
        EXPECT_EQ(s.text, c.expected);
        EXPECT_EQ(s.selection[0], c.first_after);
        EXPECT_EQ(s.selection[1], c.second_after);
        delete_text_edit_state(s);
    }
}

TEST(Number_Text_Apply, LargerSelectionEndFollowsTheLength) {
    // 9.5 + 1 at the units: "9" becomes "10", and the end of the range after it moves by one byte.
    for (const bool caret_first : {true, false}) {
        Context ctx;
        Text_Edit_State& s = ctx.text_edit_state;
        s.ctx = &ctx;
        text_edit_set_text(s, "a 9.5");
        s.selection[0] = caret_first ? 3 : 2;
        s.selection[1] = caret_first ? 2 : 3;
        number_text_apply(s, +1);
        EXPECT_EQ(s.text, "a 10.5");
        EXPECT_EQ(std::max(s.selection[0], s.selection[1]), 4);
        EXPECT_EQ(std::min(s.selection[0], s.selection[1]), 2);
        EXPECT_EQ(s.selection[0] > s.selection[1], caret_first);
        delete_text_edit_state(s);
    }
}

}  // namespace
