// The menu bar on a headless UI: the dropdowns open on a press and roll over to the hovered title only
// while one is open; the window controls (maximize or restore by the window's state, minimize) and the
// drag area; the home toggle; the update notice, which keeps the program running when the updater does
// not start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "qui/context.h"
#include "qui/io.h"
#include "qui/renderer/font.h"
#include "qui/layout.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/style.h"
#include "relvyn/app/loop.h"
#include "relvyn/ui/menu_bar.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace shell_test;
using test_support::Ui_Harness;

constexpr i32 W = 1000, BAR = 38;

SDL_Window* maximized_window = nullptr;
SDL_Window* restored_window = nullptr;
SDL_Window* minimized_window = nullptr;

class Menu_Bar : public Shell_Fixture {
protected:
    qui::sdl::Platform platform{};
    qui::sdl::Sdl_Calls saved_calls = qui::sdl::sdl_calls;
    SDL_Window* fake_window = reinterpret_cast<SDL_Window*>(&platform);

    void SetUp() override {
        Shell_Fixture::SetUp();
        maximized_window = restored_window = minimized_window = nullptr;
        qui::sdl::sdl_calls.maximize_window = [](SDL_Window* w) { maximized_window = w; };
        qui::sdl::sdl_calls.restore_window = [](SDL_Window* w) { restored_window = w; };
        qui::sdl::sdl_calls.minimize_window = [](SDL_Window* w) { minimized_window = w; };
        platform.window = fake_window;
        application().platform = &platform;
    }
    void TearDown() override {
        application().platform = nullptr;
        application().show_home_screen = false;
        application().update_available = false;
        qui::sdl::sdl_calls = saved_calls;
        Shell_Fixture::TearDown();
    }

    static void frame(Ui_Harness& ui) {
        ui.frame([](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(0)}, {qui::Unit(-BAR)}, false);
            ui_menu_bar_dropdown_items(c);
        });
        ui.advance(0.1);
    }
    // Hover passes from one widget to the next over two frames (the one hovered before keeps its priority
    // for a frame).
    static void click(Ui_Harness& ui, i32 x, i32 y) {
        ui.move(x, y);
        frame(ui);
        frame(ui);
        ui.press();
        frame(ui);
        ui.release();
        frame(ui);
    }
    static bool open(Ui_Harness& ui, std::string_view title) {
        qui::Context& c = ui.ctx();
        auto it = c.window_state.find(ui.id("#" + std::string(title)));
        return it != c.window_state.end() && it->second->open;
    }
    // The x of the title's button: the first x along the bar's middle where it is the hovered widget.
    static i32 title_x(Ui_Harness& ui, std::string_view title) {
        for (i32 x = 0; x < W / 2; x += 3) {
            ui.move(x, BAR / 2);
            frame(ui);
            if (ui.ctx().hover_id == ui.id(title)) return x + 3;
        }
        ADD_FAILURE() << "no title " << title;
        return 0;
    }
};

TEST_F(Menu_Bar, APressOpensAMenuTheOpenMenuRollsOverToTheHoveredTitleAndAPressOnItClosesIt) {
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    frame(ui);
    const i32 file = title_x(ui, "File"), edit = title_x(ui, "Edit"), help = title_x(ui, "Help");
    ASSERT_LT(file, edit);
    ASSERT_LT(edit, help);

    // Hovering titles with nothing open opens nothing.
    for (i32 x : {file, edit, help}) {
        ui.move(x, BAR / 2);
        frame(ui);
        frame(ui);
    }
    for (std::string_view t : {"File", "Edit", "Settings", "Help"}) EXPECT_FALSE(open(ui, t)) << t;

    click(ui, file, BAR / 2);
    EXPECT_TRUE(open(ui, "File"));
    ui.move(edit, BAR / 2);
    frame(ui);
    frame(ui);
    EXPECT_TRUE(open(ui, "Edit"));
    EXPECT_FALSE(open(ui, "File"));

    click(ui, edit, BAR / 2);
    EXPECT_FALSE(open(ui, "Edit"));
    ui.move(file, BAR / 2);
    frame(ui);
    frame(ui);
    EXPECT_FALSE(open(ui, "File"));

    // Rolling on over two titles: each dropdown the roll-over opens is drawn below its title, sized to its
    // rows, and stays open while the pointer rests on its title.
    click(ui, file, BAR / 2);
    ASSERT_TRUE(open(ui, "File"));
    const i32 settings = title_x(ui, "Settings");
    for (i32 x : {settings, help}) {
        ui.move(x, BAR / 2);
        frame(ui);
    }
    for (int i = 0; i < 4; ++i) frame(ui);
    EXPECT_TRUE(open(ui, "Help"));
    EXPECT_FALSE(open(ui, "Settings"));
    EXPECT_FALSE(open(ui, "File"));
    const auto it = ui.ctx().window_state.find(ui.id("#Help"));
    ASSERT_NE(it, ui.ctx().window_state.end());
    EXPECT_GT(it->second->rect.w, 100);
    EXPECT_GT(it->second->rect.h, 100);
    EXPECT_GT(it->second->rect.y, BAR / 2);  // below the title
}

// Escape closes the open menu, so that a click on another title opens that title's menu: without it the
// pointer reaching File rolled Edit's menu over to File and the press on File's title toggled it shut.
// The issue's timing, on frames of 16 ms and of 400 ms (a software renderer), with the input queued as
// the platform receives it.
TEST_F(Menu_Bar, EscapeClosesTheOpenMenuSoThatAClickOnAnotherTitleOpensIt) {
    for (const f64 frame_seconds : {0.016, 0.4}) {
        SCOPED_TRACE(frame_seconds);
        Ui_Harness ui({W, 600});
        ui.window_rect = {0, 0, W, 600};
        frame(ui);
        const i32 file = title_x(ui, "File"), edit = title_x(ui, "Edit");
        ui.queued_input = true;
        auto body = [](qui::Context& c) {
            qui::layout_row(c, {qui::Unit(0)}, {qui::Unit(-BAR)}, false);
            ui_menu_bar_dropdown_items(c);
        };
        using Timed = Ui_Harness::Timed_Event;
        std::vector<Timed> input;
        input.push_back({0.0, [&](Ui_Harness& u) { u.move(edit, BAR / 2); }});
        input.push_back({0.5, [](Ui_Harness& u) { u.press(); }});
        input.push_back({0.63, [](Ui_Harness& u) { u.release(); }});
        input.push_back({1.23, [](Ui_Harness& u) { u.key_press(qui::Key::Escape); }});
        input.push_back({1.3, [](Ui_Harness& u) { u.key_release(qui::Key::Escape); }});
        // The pointer goes to File in steps, then presses its title.
        for (int i = 1; i <= 4; ++i) {
            const i32 x = edit + (file - edit) * i / 4;
            input.push_back({1.5 + 0.08 * i, [x](Ui_Harness& u) { u.move(x, BAR / 2); }});
        }
        input.push_back({1.9, [](Ui_Harness& u) { u.press(); }});
        input.push_back({2.03, [](Ui_Harness& u) { u.release(); }});
        ui.run_timed(input, frame_seconds, 1.0, body);
        EXPECT_TRUE(open(ui, "File"));
        EXPECT_FALSE(open(ui, "Edit"));
    }
}

// File's column is wide enough for each label and its key stroke side by side ("Increment and Save" and
// "Alt+Shift+S" overlapped at the bare 190), and never narrower than 190.
TEST_F(Menu_Bar, FilesColumnHoldsEachLabelBesideItsKeyStroke) {
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    qui::Context& c = ui.ctx();
    qui::Shortcut_Item item;
    item.command = "project-increment-and-save";
    item.key_stroke = qui::Key_Stroke{{qui::Modifier_Key::Alt, qui::Modifier_Key::Shift}, qui::Key::S};
    c.io.shortcuts.registered.push_back(item);
    frame(ui);
    click(ui, title_x(ui, "File"), BAR / 2);
    frame(ui);
    frame(ui);
    ASSERT_TRUE(open(ui, "File"));
    const qui::Window* file = c.window_state.at(ui.id("#File"));
    const i32 label = qui::renderer::text_width("Increment and Save", *c.style.font(qui::Font_Id::Font_Bold));
    const i32 stroke = qui::renderer::text_width(qui::key_stroke_to_string(item.key_stroke), *c.style.font(qui::Font_Id::Font));
    EXPECT_GE(file->rect.w, label + stroke + 2 * c.style.size(qui::Size_Id::Padding_X));
    EXPECT_GE(file->rect.w, 190);
}

// Opening a recent project records it in the very list the submenu walks: with a full list of 100 and
// an entry that is not yet absolute, the opening adds its absolute path and drops the oldest, so the
// list moves to new storage while the walk is still on it. The chosen project is opened after the walk.
TEST_F(Menu_Bar, ARecentProjectChosenFromAFullListOpensAndTakesItsAbsolutePath) {
    write_project(exe + "/island.relvyn", 2);
    make_current(make_project());
    std::vector<std::string>& recent = application().settings.recent_projects;
    for (int i = 0; i < 99; ++i) recent.push_back(maps + "/old" + std::to_string(i) + ".relvyn");
    recent.push_back("exe://island.relvyn");  // the newest, shown first
    recent.shrink_to_fit();                   // so that one more entry needs new storage

    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    platform.ctx = &ui.ctx();  // an opened project performs its commands on the program's UI context
    frame(ui);
    click(ui, title_x(ui, "File"), BAR / 2);
    ASSERT_TRUE(open(ui, "File"));
    const qui::Rect file = ui.ctx().window_state.at(ui.id("#File"))->rect;
    // Down the File column until a popup opens at its right: the Recent Projects submenu.
    const qui::Window* sub = nullptr;
    i32 row_y = 0;
    for (i32 y = file.y + 2; y < file.y + file.h && !sub; y += 4) {
        ui.move(file.x + file.w / 2, y);
        frame(ui);
        frame(ui);
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w->open && w->popup && w->rect.x >= file.x + file.w / 2) sub = w;
        row_y = y;
    }
    ASSERT_NE(sub, nullptr) << "no Recent Projects submenu";
    frame(ui);  // a popup is sized to its rows in the frame after it opened
    const qui::Rect list = sub->rect;
    ASSERT_GT(list.h, 0);
    ui.move(list.x + 20, row_y);
    frame(ui);
    click(ui, list.x + 20, list.y + ui.ctx().style.size(qui::Size_Id::Menu_Item_Height) / 2 + 2);

    ASSERT_NE(current_project(), nullptr);
    EXPECT_EQ(current_project()->path, exe + "/island.relvyn");
    EXPECT_EQ(current_project()->graph->nodes.size(), 2u);
    ASSERT_EQ(recent.size(), 100u);
    EXPECT_EQ(recent.back(), exe + "/island.relvyn");
    EXPECT_EQ(recent[98], "exe://island.relvyn");
    EXPECT_EQ(recent.front(), maps + "/old1.relvyn");  // the list was full: the oldest went
    frame(ui);
}

TEST_F(Menu_Bar, TheControlsDriveTheWindowByItsStateAndTheEmptyBarIsTheDragArea) {
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    frame(ui);

    ui.move(W / 2 + 7, BAR / 2);
    frame(ui);
    frame(ui);
    EXPECT_TRUE(platform.title_draggable);
    ui.move(W - 24, BAR / 2);  // over the close control
    frame(ui);
    frame(ui);
    EXPECT_FALSE(platform.title_draggable);
    ui.move(W / 2, 300);  // below the bar
    frame(ui);
    EXPECT_FALSE(platform.title_draggable);

    platform.maximized = false;
    click(ui, W - 48 - 24, BAR / 2);
    EXPECT_EQ(maximized_window, fake_window);
    EXPECT_EQ(restored_window, nullptr);
    maximized_window = nullptr;
    platform.maximized = true;
    click(ui, W - 48 - 24, BAR / 2);
    EXPECT_EQ(restored_window, fake_window);
    EXPECT_EQ(maximized_window, nullptr);
    click(ui, W - 96 - 24, BAR / 2);
    EXPECT_EQ(minimized_window, fake_window);
}

// SDL asks about a press before the next frame has read the pointer: with the flag of a frame that saw the
// pointer on the free bar, a press the pointer made after leaving it (below the bar, or on a title or a
// control) is a click, not a window drag that would swallow it.
TEST_F(Menu_Bar, AfterAFrameOnTheFreeBarOnlyPressesOnTheFreeBarDragTheWindow) {
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    application().update_available = true;
    frame(ui);
    std::vector<i32> titles;
    for (std::string_view title : {"File", "Edit", "Settings", "Help"}) titles.push_back(title_x(ui, title));
    ui.move(W / 2 + 7, BAR / 2);
    frame(ui);
    frame(ui);
    ASSERT_TRUE(platform.title_draggable);
    const i32 spacing = ui.ctx().style.size(qui::Size_Id::Spacing_X);
    const struct {
        i32 x, y;
        bool drags;
    } cases[] = {
        {W / 2 + 7, BAR / 2, true},
        {W / 2 + 7, 300, false},   // below the bar
        {W / 2 + 7, BAR, false},   // the first row below it
        {W - 24, BAR / 2, false},  // the close control
        {W - 48 - 24, 2, false},   // maximize, at the top of its cell
        {W - 3 * 48 - spacing - 50 - spacing - 55, BAR / 2, false},  // the update notice
    };
    for (const auto& c : cases)
        EXPECT_EQ(qui::sdl::title_drag_at(platform, {c.x, c.y}), c.drags) << c.x << "," << c.y;
    for (i32 x : titles) EXPECT_FALSE(qui::sdl::title_drag_at(platform, {x, BAR / 2})) << x;
}

TEST_F(Menu_Bar, TheHomeButtonAndReturnToProjectToggleTheHomeScreenWhichHidesTheMenus) {
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    qui::Context& c = ui.ctx();
    const i32 home_x = c.style.size(qui::Size_Id::Padding_X) + 26 + c.style.size(qui::Size_Id::Spacing_X) + 13;
    frame(ui);
    click(ui, home_x, BAR / 2);
    EXPECT_TRUE(application().show_home_screen);
    // The menus are gone: nothing along the left part of the bar is a menu title.
    for (i32 x = 0; x < W / 3; x += 5) {
        ui.move(x, BAR / 2);
        frame(ui);
        EXPECT_NE(c.hover_id, ui.id("File")) << x;
    }
    // "Return to Project" follows the home button after a gap.
    click(ui, home_x + 13 + c.style.size(qui::Size_Id::Spacing_X) + 60, BAR / 2);
    EXPECT_FALSE(application().show_home_screen);
}

// The open project's name (with " (Edited)") is centred on the window where the bar has room for it, and
// otherwise moved in and shortened: never over the menu titles at its left or the badge and window
// controls at its right. The glyphs tell: the titles in `Text`, the name in `Text_Dim`, the suffix in
// `Dimmer`, the badge in `White`.
TEST_F(Menu_Bar, TheProjectNameIsCutRatherThanDrawnOverTheMenusOrTheControls) {
    Project* p = make_current(make_project());
    p->path = "/maps/the_long_valley_of_the_seven_ridges.relvyn";
    edit(p);
    const std::string name = "the_long_valley_of_the_seven_ridges.relvyn";
    const std::string suffix = " (Edited)";
    const struct {
        i32 width;
        f64 scale;
        bool whole;  // the name and suffix fit, centred
    } cases[] = {{1920, 1.0, true}, {1366, 1.0, true}, {1920, 2.5, true}, {1366, 2.5, false}, {1000, 2.0, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.width << " wide at " << k.scale * 100 << " %");
        Ui_Harness ui({k.width, 600});
        ui.window_rect = {0, 0, k.width, 600};
        qui::Context& c = ui.ctx();
        qui::set_ui_scale(c, k.scale);
        const i32 bar = qui::resolve_unit(c, qui::Unit(BAR));
        for (int i = 0; i < 2; ++i) {
            ui.frame([](qui::Context& ctx) {
                qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(BAR)}, false);
                ui_menu_bar_dropdown_items(ctx);
            });
        }
        const qui::Color text = c.style.color(qui::Color_Id::Text), dim = c.style.color(qui::Color_Id::Text_Dim),
                         dimmer = c.style.color(qui::Color_Id::Dimmer), white = c.style.color(qui::Color_Id::White);
        f32 titles_right = 0, badge_left = f32(k.width), name_left = f32(k.width), name_right = 0;
        int name_glyphs = 0, suffix_glyphs = 0;
        for (const auto& q : ui.decode().primitives) {
            if (q.kind != qui::renderer::Prim_Kind::Rect_Textured || q.texture != 0 || q.y > f32(bar)) continue;
            if (q.color == text) titles_right = std::max(titles_right, q.x + q.w);
            if (q.color == white) badge_left = std::min(badge_left, q.x);
            if (q.color == dim || q.color == dimmer) {
                name_left = std::min(name_left, q.x);
                name_right = std::max(name_right, q.x + q.w);
                ++(q.color == dim ? name_glyphs : suffix_glyphs);
            }
        }
        ASSERT_GT(titles_right, 0.0f);
        ASSERT_LT(badge_left, f32(k.width));
        EXPECT_GT(name_glyphs, 0);
        EXPECT_GE(name_left, titles_right);
        EXPECT_LE(name_right, badge_left);
        qui::Font* font = c.style.font(qui::Font_Id::Font);
        ASSERT_NE(font, nullptr);
        if (k.whole) {
            EXPECT_EQ(name_glyphs, i32(name.size()));
            EXPECT_EQ(suffix_glyphs, i32(suffix.size()));
            const i32 centred = (k.width - qui::renderer::text_width(name, *font)) / 2 + c.style.size(qui::Size_Id::Padding_X);
            EXPECT_NEAR(name_left, f32(centred), 3.0f);
        } else {
            // Shortened: fewer glyphs than the name has characters.
            EXPECT_LT(name_glyphs, i32(name.size()));
        }
    }
}

TEST_F(Menu_Bar, AnUpdateNoticeWhoseUpdaterCannotStartKeepsTheProgramRunningAndSaysSo) {
    application().update_available = true;
    Ui_Harness ui({W, 600});
    ui.window_rect = {0, 0, W, 600};
    qui::Context& c = ui.ctx();
    const i32 spacing = c.style.size(qui::Size_Id::Spacing_X);
    const i32 notice_x = W - 3 * 48 - spacing - 50 - spacing - 55;
    frame(ui);
    click(ui, notice_x, BAR / 2);  // no updater beside the program
    EXPECT_FALSE(platform.quit);
    EXPECT_EQ(application().dialog.title, "Update Failed");

    // With the updater in place and no unsaved changes it starts and the program ends.
    const std::string updater = exe + "/" + std::string(UPDATER_FILE_NAME);
    write(updater, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(updater.c_str(), 0755), 0);
    click(ui, notice_x, BAR / 2);
    EXPECT_TRUE(platform.quit);
}

}  // namespace
