// Pictures for review of the dialog, a markup block, a markdown page and both tab styles, drawn by the
// headless harness through the "gl" back end; saved under <build>/test_output/ui_harness and sampled at
// a few pixels with a tolerance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixture.h"
#include "qui/button.h"
#include "qui/dialog_box.h"
#include "qui/formatted_text.h"
#include "qui/tabs.h"
#include "qui/window.h"

namespace {

using namespace qui;

// Each test builds its content in a frame callback, runs it for several frames, saves a PNG and
// then reads single pixels back. start() fixes the picture size and has to come first; when it
// fails, the test is skipped with gl_skip_reason rather than reported as broken. The pixel checks
// follow the last frame and accept a colour within a distance of the expected one. They depend on
// layout offsets and style colours, so a change to either can require new constants here.
class Dialog_Text_Picture : public picture_test::Widget_Picture {};

TEST_F(Dialog_Text_Picture, SaveProjectDialog) {
    if (!start({640, 360})) GTEST_SKIP() << ui->gl_skip_reason;
    // Declared outside the frame loop because the same dialog state is handed to dialog_window on
    // all six frames.
    Dialog_Box dialog;
    const std::string_view buttons[] = {"Save", "Cancel", "Don't Save"};
    show_dialog(dialog, "Save Project", "Save changes to \"valley\" before closing?",
                "Your changes will be lost if you don't save them.", "popup_file_warning", buttons);
    auto body = [&](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(-40)}, true);
        label(c, "The application behind the dialog");
    };
    for (int i = 0; i < 6; ++i) {
        ui->advance(0.1);
        frame([&](Context& c) {
            // The dialog is submitted before the application window, so call order does not put it
            // in front; the z_index of -1000 set below does.
            dialog_window(c, dialog);
            const Widget_Opts root{Widget_Opt::No_Title, Widget_Opt::No_Frame, Widget_Opt::No_Content_Padding};
            Window* w = get_window(c, "app");
            w->z_index = -1000;
            if (begin_window(c, "app", {0, 0, 640, 360}, root)) {
                body(c);
                end_window(c);
            }
        }, true);
    }
    EXPECT_TRUE(ui->save_png("dialog_save_project"));
    // The dialog is found by its z-index, not by an id: it is the window that holds top_z_index.
    // The pointer stays null if no window matches, and the assertion ends the test before w->rect
    // is read.
    Window* w = nullptr;
    for (auto& [id, win] : ui->ctx().window_state)
        if (win->z_index == ui->ctx().top_z_index) w = win;
    ASSERT_NE(w, nullptr);
    const Rect r = w->rect;
    // The sample points below are offsets from this rectangle, so a collapsed window stops the
    // test here instead of causing confusing colour failures.
    ASSERT_GT(r.w, 300);
    // The accent primary button at the bottom right, the dimmed application around the window.
    const std::array<int, 3> accent{28, 101, 141};
    const i32 pad = ui->ctx().style.size(Size_Id::Content_Padding_X);
    // Aims 16 pixels above the bottom padding, and the x below 20 pixels left of the right
    // padding. With a rect of (100, 80, 440, 200) and a padding of 12, the sample would be (508,
    // 252).
    const i32 button_y = r.y + r.h - pad - 16;
    EXPECT_LT(distance(rgb(r.x + r.w - pad - 20, button_y), accent), 30);
    EXPECT_LT(distance(rgb(5, 5), {0, 0, 0}), 30);
    EXPECT_GT(distance(rgb(r.x + r.w / 2, r.y + r.h / 2), {0, 0, 0}), 10);
}

TEST_F(Dialog_Text_Picture, MarkupBlock) {
    if (!start({360, 140})) GTEST_SKIP() << ui->gl_skip_reason;
    const std::string markup =
        "$h2{Erosion} $dim{(thermal)}\nSimulates $b{rock} falling down slopes steeper than the $color=#f0a030{talus "
        "angle}. Press $link=shortcut://save{Save} or read $link=https://example.org{the manual}. A $nb{non breaking "
        "run} and $code{mono_text()}.";
    auto body = [&](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(-120)}, true);
        begin_sub_layout(c, Unit(10), Unit(10));
        layout_row(c, {Unit(0)}, {Unit(-100)}, true);
        markup_text(c, markup);
        end_sub_layout(c);
    };
    ui->move(350, 130);
    for (int i = 0; i < 3; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("markup_block"));
    // Some pixels of the orange colour tag are drawn.
    bool orange = false;
    // Scans all pixels until the first hit, so the test does not depend on where the text wraps.
    // The tag colour f0a030 is (240, 160, 48) and passes all four limits; white fails on green and
    // the accent (28, 101, 141) fails on red.
    for (int y = 0; y < 140 && !orange; ++y)
        for (int x = 0; x < 360 && !orange; ++x) {
            const auto p = rgb(x, y);
            orange = p[0] > 150 && p[1] > 80 && p[1] < 200 && p[2] < 90;
        }
    EXPECT_TRUE(orange);
}

TEST_F(Dialog_Text_Picture, MarkdownPage) {
    if (!start({400, 300})) GTEST_SKIP() << ui->gl_skip_reason;
    const std::string page = "# Release notes\n## Version 2.1\nImproved erosion and faster previews.\n---\n"
                             "- Terrain\n  - Thermal erosion\n  - Hydraulic erosion\n- Export\n"
                             "https://example.org/notes ## Read the full notes\n### Known issues\nNone so far.";
    auto body = [&](Context& c) {
        begin_sub_layout(c, Unit(12), Unit(12));
        layout_row(c, {Unit(0)}, {Unit(1)}, true);
        markdown_text(c, page);
        end_sub_layout(c);
    };
    ui->move(30, 100);
    for (int i = 0; i < 3; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("markdown_page"));
    // Text reaches well down the page, and the rule is drawn across it.
    int lit_rows = 0;
    // Samples every second row, 150 in all, and counts a row once at its first pixel that differs
    // from the bottom right corner, which stands for the background. More than 40 lit rows means
    // content on at least 82 pixel rows' worth of the page.
    for (int y = 0; y < 300; y += 2) {
        bool lit = false;
        for (int x = 0; x < 400 && !lit; x += 2) lit = distance(rgb(x, y), rgb(399, 299)) > 60;
        lit_rows += lit;
    }
    EXPECT_GT(lit_rows, 40);
}

TEST_F(Dialog_Text_Picture, TabBarAndCompactTabs) {
    if (!start({420, 120})) GTEST_SKIP() << ui->gl_skip_reason;
    const std::vector<std::string_view> bar = {"Graph", "Parameters", "Export"};
    // Entries pair with the names in bar by index, so 12 and "Node parameters" go with
    // "Parameters". Keep both lists the same length.
    const std::vector<Tab_Info> infos = {{"", 0, ""}, {"", 12, "Node parameters"}, {"", 3, ""}};
    const std::vector<std::string_view> compact = {"Viewport", "Shaded", "Wireframe"};
    auto body = [&](Context& c) {
        begin_sub_layout(c, Unit(10), Unit(10));
        layout_row(c, {Unit(0)}, {Unit(-26)}, true);
        tab_bar(c, "#tabs", bar, infos, -1);
        layout_row(c, {Unit(0)}, {Unit(-22)}, true);
        tabs(c, "#compact", compact, -1);
        end_sub_layout(c);
    };
    ui->move(410, 110);
    for (int i = 0; i < 3; ++i) frame(body);
    EXPECT_TRUE(ui->save_png("tabs_both_styles"));
    // The selected first tab in the accent colour, the second in the widget colour.
    EXPECT_LT(distance(rgb(14, 14), {28, 101, 141}), 30);
    EXPECT_LT(distance(rgb(175, 14), {40, 38, 38}), 30);
}

}  // namespace
