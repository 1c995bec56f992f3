// The modal dialog driven frame by frame through the headless harness: the window opened on the call
// after `show_dialog`, centred and on top; the button row (a lone primary at the right, three buttons as
// ghost, gap, second, accent primary), clicks and Return choosing, modifiers blocking Return, the callback
// after the window has ended, the 320/321-byte body texts, replacing an open dialog, copies of every
// text, and the empty button list that still gets a button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qui/dialog_box.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using renderer::Prim_Kind;
using test_support::Decoded_Primitive;
using test_support::Ui_Harness;

constexpr Color accent{28, 101, 141, 255};
constexpr Color widget{40, 38, 38, 255};
constexpr Color ghost{0, 0, 0, 0};

struct Answers {
    std::vector<i64> buttons;
    std::vector<bool> window_open_during_callback;
    Window* window = nullptr;
};

void record_answer(void* user_data, i64 button) {
    auto* a = static_cast<Answers*>(user_data);
    a->buttons.push_back(button);
    a->window_open_during_callback.push_back(a->window && a->window->open);
}

Window* dialog_window_of(Context& ctx, const Dialog_Box& dialog) {
    const Dialog_Box* address = &dialog;
    push_id_raw(ctx, get_id_bytes(ctx, &address, sizeof address));
    const u64 id = get_id(ctx, "###dialog");
    pop_id(ctx);
    auto it = ctx.window_state.find(id);
    return it == ctx.window_state.end() ? nullptr : it->second;
}

struct Dialog_Fixture {
    Ui_Harness ui{{800, 600}};
    Dialog_Box dialog;
    Answers answers;
    bool stacks_clean = true;

    void frame() {
        ui.raw_frame([&](Context& c) {
            dialog_window(c, dialog);
            stacks_clean = stacks_clean && c.window_stack.empty() && c.layout_stack.empty() && c.id_stack.empty() &&
                           c.size_stack.empty() && c.color_stack.empty() && c.font_stack.empty() &&
                           c.clip_stack.empty();
        });
        answers.window = dialog_window_of(ui.ctx(), dialog);
    }
    // Frames until the window has measured itself and is placed.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // The filled rounded rects of the last frame in the colour (button backgrounds).
    std::vector<Decoded_Primitive> rects_in(Color color) const {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, Prim_Kind::Rect_Rounded))
            if (p.color == color) out.push_back(p);
        return out;
    }
    void click(const Decoded_Primitive& p) {
        ui.move(i32(p.x + p.w / 2), i32(p.y + p.h / 2));
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    }
};

TEST(Dialog_Box, OneButtonAloneAtTheRightChosenByReturn) {
    Dialog_Fixture f;
    const std::string_view buttons[] = {"Okay"};
    show_dialog(f.dialog, "Could not save project", "The file is read-only", "", "popup_error", buttons,
                record_answer, &f.answers);
    EXPECT_TRUE(f.dialog.open);
    f.frame();
    EXPECT_FALSE(f.dialog.open);
    Window* w = f.answers.window;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->open);
    EXPECT_EQ(w->z_index, f.ui.ctx().top_z_index);
    f.settle();
    EXPECT_TRUE(f.ui.ctx().modal_window_active);
    // Centred in the main window.
    EXPECT_GT(w->rect.w, 0);
    EXPECT_NEAR(w->rect.x + w->rect.w / 2, 400, 1);
    EXPECT_NEAR(w->rect.y + w->rect.h / 2, 300, 1);

    const auto primary = f.rects_in(accent);
    ASSERT_EQ(primary.size(), 1u);
    EXPECT_TRUE(f.rects_in(widget).empty());
    EXPECT_TRUE(f.rects_in(ghost).empty());
    EXPECT_FLOAT_EQ(primary[0].w, 132.0f);
    EXPECT_FLOAT_EQ(primary[0].h, 32.0f);
    // The fourth cell: 132 + 16 + 20 + 16 + 132 + 16 to the right of the row's start.
    const i32 content_x = w->rect.x + f.ui.ctx().style.size(Size_Id::Content_Padding_X);
    EXPECT_FLOAT_EQ(primary[0].x, f32(content_x + 132 + 16 + 20 + 16 + 132 + 16));

    f.ui.key_press(Key::Return);
    f.frame();
    f.ui.key_release(Key::Return);
    EXPECT_EQ(f.answers.buttons, std::vector<i64>{0});
    // Called after the window ended: it is already closed then.
    EXPECT_EQ(f.answers.window_open_during_callback, std::vector<bool>{false});
    f.frame();
    EXPECT_FALSE(w->open);
    EXPECT_EQ(f.answers.buttons.size(), 1u);
    EXPECT_TRUE(f.stacks_clean);
}

TEST(Dialog_Box, ThreeButtonsGhostGapSecondPrimary) {
    Dialog_Fixture f;
    const std::string_view buttons[] = {"Save", "Cancel", "Don't Save"};
    show_dialog(f.dialog, "Save Project", "Save changes before closing?", "", "", buttons, record_answer, &f.answers);
    f.settle();
    const auto primary = f.rects_in(accent), second = f.rects_in(widget), third = f.rects_in(ghost);
    ASSERT_EQ(primary.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_FLOAT_EQ(primary[0].x - second[0].x, 132.0f + 16.0f);
    EXPECT_FLOAT_EQ(second[0].x - third[0].x, 132.0f + 16.0f + 20.0f + 16.0f);
    EXPECT_FLOAT_EQ(third[0].y, primary[0].y);
    // The ghost is outlined in `Dimmer`.
    const Color dimmer = f.ui.ctx().style.color(Color_Id::Dimmer);
    bool outlined = false;
    for (const auto& p : widget_test::prims(f.ui, Prim_Kind::Rect_Rounded_Outline))
        outlined = outlined || (p.color == dimmer && p.x == third[0].x && p.w == third[0].w);
    EXPECT_TRUE(outlined);

    f.click(third[0]);
    EXPECT_EQ(f.answers.buttons, std::vector<i64>{2});
    EXPECT_FALSE(f.answers.window->open);
    EXPECT_TRUE(f.stacks_clean);
}

TEST(Dialog_Box, SecondButtonAndPrimaryClickIndices) {
    for (int which : {0, 1}) {
        Dialog_Fixture f;
        const std::string_view buttons[] = {"Save", "Cancel", "Don't Save"};
        show_dialog(f.dialog, "Save Project", "Save changes?", "", "", buttons, record_answer, &f.answers);
        f.settle();
        const auto target = f.rects_in(which == 0 ? accent : widget);
        ASSERT_EQ(target.size(), 1u);
        f.click(target[0]);
        EXPECT_EQ(f.answers.buttons, std::vector<i64>{which});
    }
}

TEST(Dialog_Box, ReturnWithAModifierDoesNotChoose) {
    for (Key modifier : {Key::Left_Ctrl, Key::Left_Shift, Key::Left_Alt}) {
        Dialog_Fixture f;
        const std::string_view buttons[] = {"Okay"};
        show_dialog(f.dialog, "Title", "Header", "", "", buttons, record_answer, &f.answers);
        f.settle();
        f.ui.key_press(modifier);
        f.frame();
        f.ui.key_press(Key::Return);
        f.frame();
        EXPECT_TRUE(f.answers.buttons.empty());
        EXPECT_TRUE(f.answers.window->open);
        // Escape with the modifier held does nothing either.
        f.ui.key_release(Key::Return);
        f.ui.tap(Key::Escape);
        f.frame();
        f.ui.key_release(modifier);
        EXPECT_TRUE(f.answers.buttons.empty());
        EXPECT_TRUE(f.answers.window->open);
    }
}

// Escape answers a question as its cancelling button does: "Cancel" wherever it stands, else "Dismiss",
// else the one button of a message; a question with neither ("Load" or "Discard") stays until a button is
// chosen. A window under the question stays open: the Escape is the question's.
TEST(Dialog_Box, EscapeChoosesTheButtonThatCancels) {
    const struct {
        std::vector<std::string_view> buttons;
        i64 answer;  // -1: none
    } cases[] = {
        {{"Save", "Cancel", "Don't Save"}, 1},
        {{"Replace", "Save As", "Cancel"}, 2},
        {{"Delete", "Cancel"}, 1},
        {{"Update", "Dismiss"}, 1},
        {{"Okay"}, 0},
        {{}, 0},
        {{"Load", "Discard"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.empty() ? std::string("no buttons") : std::string(c.buttons.front()));
        Dialog_Fixture f;
        bool under_open = false;
        auto frame = [&] {
            f.ui.raw_frame([&](Context& ctx) {
                if (begin_window(ctx, "Preferences", {20, 20, 300, 200})) end_window(ctx);
                under_open = get_window(ctx, "Preferences")->open;
                dialog_window(ctx, f.dialog);
            });
            f.answers.window = dialog_window_of(f.ui.ctx(), f.dialog);
        };
        show_dialog(f.dialog, "Save Project", "The current project has unsaved changes.", "", "popup_warning",
                    c.buttons, record_answer, &f.answers);
        for (int i = 0; i < 4; ++i) frame();
        f.ui.tap(Key::Escape);
        frame();
        frame();
        EXPECT_TRUE(under_open);
        if (c.answer < 0) {
            EXPECT_TRUE(f.answers.buttons.empty());
            EXPECT_TRUE(f.answers.window->open);
        } else {
            EXPECT_EQ(f.answers.buttons, std::vector<i64>{c.answer});
            EXPECT_FALSE(f.answers.window->open);
        }
    }
}

TEST(Dialog_Box, BodyTextOf320BytesDirectAnd321InTheScrollPanel) {
    for (usize length : {usize(320), usize(321)}) {
        Dialog_Fixture f;
        std::string text;
        while (text.size() < length) text += "word ";
        text.resize(length);
        const std::string_view buttons[] = {"Okay"};
        show_dialog(f.dialog, "Title", "Header", text, "", buttons);
        f.settle();
        const Color divider = f.ui.ctx().style.color(Color_Id::Divider);
        const Color background2 = f.ui.ctx().style.color(Color_Id::Background2);
        std::vector<Decoded_Primitive> outlines;
        for (const auto& p : widget_test::prims(f.ui, Prim_Kind::Rect_Rounded_Outline))
            if (p.color == divider) outlines.push_back(p);
        bool panel_background = false;
        for (Prim_Kind kind : {Prim_Kind::Rect, Prim_Kind::Rect_Rounded})
            for (const auto& p : widget_test::prims(f.ui, kind))
                panel_background = panel_background || (p.color == background2 && p.h == 250.0f);
        if (length == 320) {
            EXPECT_TRUE(outlines.empty());
            EXPECT_FALSE(panel_background);
        } else {
            ASSERT_EQ(outlines.size(), 1u);
            EXPECT_FLOAT_EQ(outlines[0].h, 250.0f);
            EXPECT_TRUE(panel_background);
        }
        EXPECT_TRUE(f.stacks_clean);
    }
}

TEST(Dialog_Box, WithoutAnIconTheTextSpansTheRow) {
    // The body text (drawn in `Text_Dim`) starts at the row's left edge without an icon, 70 + 16 units in
    // with one.
    f32 first_x[2] = {0, 0};
    for (int with_icon : {0, 1}) {
        Dialog_Fixture f;
        const std::string_view buttons[] = {"Okay"};
        show_dialog(f.dialog, "Title", "Header", "Body text", with_icon ? "popup_warning" : "", buttons);
        f.settle();
        const auto glyphs = widget_test::glyphs_in(f.ui, f.ui.ctx().style.color(Color_Id::Text_Dim));
        ASSERT_FALSE(glyphs.empty());
        f32 x = 1e9f;
        for (const auto& g : glyphs) x = std::min(x, g.x);
        first_x[with_icon] = x - f32(f.answers.window->rect.x);
    }
    EXPECT_NEAR(first_x[1] - first_x[0], 70.0f + 16.0f, 0.01f);
}

TEST(Dialog_Box, ShowingAgainReplacesWithoutTheFirstCallback) {
    Dialog_Fixture f;
    Answers first;
    const std::string_view one[] = {"First"};
    show_dialog(f.dialog, "One", "First dialog", "", "", one, record_answer, &first);
    f.settle();
    Window* w = f.answers.window;
    ASSERT_NE(w, nullptr);
    // Something else comes to the front; the second dialog raises and re-centres the window.
    f.ui.ctx().top_z_index += 5;
    w->rect.x = 3;
    const std::string_view two[] = {"Second", "Other"};
    show_dialog(f.dialog, "Two", "Second dialog", "", "", two, record_answer, &f.answers);
    EXPECT_EQ(f.dialog.buttons, (std::vector<std::string>{"Second", "Other"}));
    f.frame();
    EXPECT_EQ(w->z_index, f.ui.ctx().top_z_index);
    f.settle();
    EXPECT_NEAR(w->rect.x + w->rect.w / 2, 400, 1);
    f.ui.key_press(Key::Return);
    f.frame();
    EXPECT_TRUE(first.buttons.empty());
    EXPECT_EQ(f.answers.buttons, std::vector<i64>{0});
}

// A dialog is pending from its request until its answer; withdrawn, one requested never opens and one on
// screen closes at the next frame, neither answered; the modal state goes with it.
TEST(Dialog_Box, AWithdrawnDialogClosesUnansweredAndIsPendingUntilThen) {
    const std::string_view buttons[] = {"Ok"};
    for (bool on_screen : {false, true}) {
        SCOPED_TRACE(on_screen ? "on screen" : "requested");
        Dialog_Fixture f;
        EXPECT_FALSE(dialog_pending(f.dialog));
        show_dialog(f.dialog, "Notice", "Header", "", "", buttons, record_answer, &f.answers);
        EXPECT_TRUE(dialog_pending(f.dialog));
        if (on_screen) {
            f.settle();
            ASSERT_TRUE(f.answers.window && f.answers.window->open);
            EXPECT_TRUE(dialog_pending(f.dialog));
        }
        withdraw_dialog(f.dialog);
        EXPECT_FALSE(dialog_pending(f.dialog));
        f.settle();
        if (f.answers.window) {
            EXPECT_FALSE(f.answers.window->open);
        }
        EXPECT_FALSE(f.ui.ctx().modal_window_active);
        f.ui.key_press(Key::Return);
        f.frame();
        f.ui.key_release(Key::Return);
        EXPECT_TRUE(f.answers.buttons.empty());
        EXPECT_TRUE(f.stacks_clean);
    }
    // Answered, it is no longer pending.
    Dialog_Fixture f;
    show_dialog(f.dialog, "Notice", "Header", "", "", buttons, record_answer, &f.answers);
    f.settle();
    f.ui.key_press(Key::Return);
    f.frame();
    EXPECT_EQ(f.answers.buttons, std::vector<i64>{0});
    EXPECT_FALSE(dialog_pending(f.dialog));
}

TEST(Dialog_Box, WithoutACallbackAClickJustCloses) {
    Dialog_Fixture f;
    const std::string_view buttons[] = {"Okay"};
    show_dialog(f.dialog, "Title", "Header", "", "", buttons);
    EXPECT_EQ(f.dialog.callback, &empty_callback);
    f.settle();
    const auto primary = f.rects_in(accent);
    ASSERT_EQ(primary.size(), 1u);
    f.click(primary[0]);
    EXPECT_FALSE(f.answers.window->open);
    EXPECT_TRUE(f.stacks_clean);
}

TEST(Dialog_Box, KeepsCopiesOfEveryText) {
    Dialog_Box dialog;
    {
        std::string title = "Export failed", header = "Header text", text = "Body", icon = "popup_error";
        std::string a = "Retry", b = "Cancel";
        const std::string_view buttons[] = {a, b};
        show_dialog(dialog, title, header, text, icon, buttons);
        for (std::string* s : {&title, &header, &text, &icon, &a, &b}) std::fill(s->begin(), s->end(), 'x');
    }
    EXPECT_EQ(dialog.title, "Export failed");
    EXPECT_EQ(dialog.header, "Header text");
    EXPECT_EQ(dialog.text, "Body");
    EXPECT_EQ(dialog.icon, "popup_error");
    EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Retry", "Cancel"}));
    // The record's own strings passed back in are read before they are replaced.
    const std::string_view again[] = {dialog.buttons[1]};
    show_dialog(dialog, dialog.title, dialog.text, dialog.header, dialog.icon, again);
    EXPECT_EQ(dialog.header, "Body");
    EXPECT_EQ(dialog.text, "Header text");
    EXPECT_EQ(dialog.buttons, std::vector<std::string>{"Cancel"});
    fini(nullptr, &dialog);
    EXPECT_TRUE(dialog.header.empty() && dialog.text.empty() && dialog.icon.empty() && dialog.buttons.empty());
}

TEST(Dialog_Box, EmptyButtonListGetsAnOkButtonThatCloses) {
    Dialog_Fixture f;
    show_dialog(f.dialog, "Title", "Header", "", "", {}, record_answer, &f.answers);
    EXPECT_EQ(f.dialog.buttons, std::vector<std::string>{"Ok"});
    f.settle();
    const auto primary = f.rects_in(accent);
    ASSERT_EQ(primary.size(), 1u);
    f.click(primary[0]);
    EXPECT_EQ(f.answers.buttons, std::vector<i64>{0});
    EXPECT_FALSE(f.answers.window->open);
    EXPECT_TRUE(f.ui.assertions.empty());
}

TEST(Dialog_Box, TwoRecordsHaveTheirOwnWindows) {
    Ui_Harness ui;
    Dialog_Box a, b;
    const std::string_view buttons[] = {"Okay"};
    show_dialog(a, "A", "First", "", "", buttons);
    show_dialog(b, "B", "Second", "", "", buttons);
    ui.raw_frame([&](Context& c) {
        dialog_window(c, a);
        dialog_window(c, b);
    });
    Window* wa = dialog_window_of(ui.ctx(), a);
    Window* wb = dialog_window_of(ui.ctx(), b);
    ASSERT_NE(wa, nullptr);
    ASSERT_NE(wb, nullptr);
    EXPECT_NE(wa, wb);
}

}  // namespace

namespace {

bool inside(const Decoded_Primitive& p, f32 x, f32 y, f32 w, f32 h) {
    return p.x >= x && p.y >= y && p.x + p.w <= x + w && p.y + p.h <= y + h;
}

}  // namespace

// A message box is shown whole, centred and at its final size from the first frame it is seen in: the
// frame that opens it measures it (nothing of it shows then), and every later frame draws the window at
// the size it keeps, its button and every glyph of its texts inside their clip rects. The "Failed to
// load the project" box showed its "Okay" button cut off over several frames.
TEST(Dialog_Box, AMessageBoxIsShownWholeFromTheFirstFrameItIsSeen) {
    const std::string_view texts[] = {
        "The file '/home/someone/projects/alpine_valley_final_v3.relvyn' could not be read: it ends inside a block "
        "(byte 4812 of 9000). Choose another file, or open the copy that recovery keeps of the last session.",
        "The project \"/tmp/wl/damaged.relvyn\" was unable to load.\n\nError: Bad project data (file doesn't "
        "start with Object)",
        // A folder's path wider than the window is broken inside it rather than cut at the window's edge.
        "Your unsaved work could not be written to the recovery file: /home/someone/.local/share/"
        "a_folder_named_at_length_in_which_every_word_is_joined_to_the_next_by_underscores_so_that_no_line_can_"
        "break_inside_it_before_the_end_of_the_name/recovery-1.relvyn-recover is read-only",
    };
    for (const f64 scale : {1.0, 1.5}) {
        for (const std::string_view body : texts) {
            for (const bool icon : {true, false}) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << (icon ? ", with an icon" : ", without an icon")
                                                << ": " << body);
                Dialog_Fixture f;
                set_ui_scale(f.ui.ctx(), scale);
                const std::string_view buttons[] = {"Okay"};
                show_dialog(f.dialog, "Project Error", "Failed to load the project", body, icon ? "popup_error" : "",
                            buttons, record_answer, &f.answers);
                const Style& style = f.ui.ctx().style;
                const Color bg = style.color(Color_Id::Background), text = style.color(Color_Id::Text),
                            dim = style.color(Color_Id::Text_Dim);
                std::vector<std::array<f32, 4>> shown;
                for (int frame = 0; frame < 5; ++frame) {
                    f.frame();
                    // The window's background: a plain rect in `Background` of the window's size.
                    const Decoded_Primitive* window = nullptr;
                    const auto all = f.ui.decode().primitives;
                    for (const auto& p : all)
                        if (p.kind == Prim_Kind::Rect && p.color == bg && p.w > 0 && p.h > 0 && !window) window = &p;
                    if (frame == 0 && !window) continue;  // measuring: nothing of it shows
                    ASSERT_NE(window, nullptr) << "frame " << frame << " shows no window";
                    shown.push_back({window->x, window->y, window->w, window->h});
                    const f32 wx = window->x, wy = window->y, ww = window->w, wh = window->h;
                    EXPECT_NEAR(wx + ww / 2, 400, 1) << "frame " << frame;
                    EXPECT_NEAR(wy + wh / 2, 300, 1) << "frame " << frame;
                    const auto primary = f.rects_in(style.color(Color_Id::Accent));
                    ASSERT_EQ(primary.size(), 1u) << "frame " << frame;
                    EXPECT_TRUE(inside(primary[0], wx, wy, ww, wh)) << "frame " << frame << ": the button is cut off";
                    const auto& clip = primary[0].clip.rect;
                    EXPECT_TRUE(inside(primary[0], clip.x, clip.y, clip.w, clip.h)) << "frame " << frame;
                    int glyphs = 0;
                    for (const auto& p : all) {
                        if (p.kind != Prim_Kind::Rect_Textured || p.w <= 0) continue;
                        if (p.color != text && p.color != dim) continue;
                        ++glyphs;
                        EXPECT_TRUE(inside(p, wx, wy, ww, wh) &&
                                    inside(p, p.clip.rect.x, p.clip.rect.y, p.clip.rect.w, p.clip.rect.h))
                            << "frame " << frame << ": a glyph at " << p.x << ", " << p.y << " is cut";
                    }
                    EXPECT_GT(glyphs, 100) << "frame " << frame;
                }
                ASSERT_GE(shown.size(), 4u) << "seen from the second frame on";
                for (const auto& s : shown) EXPECT_EQ(s, shown.back()) << "the window changed its size or place";
            }
        }
    }
}
