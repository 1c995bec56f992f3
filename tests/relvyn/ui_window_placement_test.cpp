// The program's own windows on a headless UI, drawn as the frame draws them (below the title strip): at
// every UI scale from 100 % to 250 % and in application windows from 800 x 600 to 1920 x 1080, each opens
// and stays wholly inside the main window, opened at that scale or carried there from 100 % on a large
// screen, with its title bar and close button on screen, and its close button closes it; Escape closes
// each of them and answers the unsaved-changes question as its "Cancel" does.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qui/context.h"
#include "qui/dialog_box.h"
#include "qui/io.h"
#include "qui/style.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/palettes.h"
#include "relvyn/ui/viewport/viewport_export.h"
#include "relvyn/ui/windows/information_windows.h"
#include "relvyn/ui/windows/preferences.h"
#include "relvyn/ui/windows/project_settings.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace shell_test;
using qui::Rect;
using test_support::Ui_Harness;

constexpr std::string_view QUESTION = "the unsaved-changes question";

// How a window is opened and how it closes.
struct Kind {
    std::string_view name;  // the window's title, or QUESTION
    bool close_button;      // a close button in its title bar
    bool sized;             // sized to its content (which may fill what width it is given)
};
constexpr Kind WINDOWS[] = {
    {PREFERENCES_WINDOW, true, false},     {PROJECT_SETTINGS_WINDOW, true, false}, {LICENSES_WINDOW, true, false},
    {RELEASE_NOTES_WINDOW, true, true},    {PROJECT_NOTES_WINDOW, true, false},    {ABOUT_WINDOW, true, true},
    {VIEWPORT_EXPORT_WINDOW, false, true}, {"Command Palette", false, false},      {QUESTION, false, true},
};

bool action_ran = false;
void pending() { action_ran = true; }

class Window_Placement : public Shell_Fixture {
protected:
    void SetUp() override {
        Shell_Fixture::SetUp();
        if (HasFatalFailure()) return;
        make_current(make_project());
        viewport_export_state() = Viewport_Export_State{};
        action_ran = false;
    }
    void TearDown() override {
        viewport_export_state() = Viewport_Export_State{};
        Shell_Fixture::TearDown();
    }

    // One frame of the windows as the application's frame draws them.
    static void frame(Ui_Harness& ui) {
        ui.raw_frame([](qui::Context& c) {
            take_title_strip(c);
            qui::dialog_window(c, application().dialog);
            handle_open_window_request(c, application().window_to_open);
            ui_preferences(c);
            ui_project_settings(c);
            information_windows(c);
            palettes(c);
            ui_temporary_viewport_export(c);
        });
        ui.advance(0.05);
    }
    static void frames(Ui_Harness& ui, int n) {
        for (int i = 0; i < n; ++i) frame(ui);
    }

    static void open(std::string_view name) {
        if (name == QUESTION) show_unsaved_changes_prompt(pending);
        else if (name == VIEWPORT_EXPORT_WINDOW) viewport_export_state().visible = true;
        else application().window_to_open = std::string(name);
    }
    // The window's record; for the question, the dialog's.
    static qui::Window* window(qui::Context& c, std::string_view name) {
        if (name == QUESTION) {
            const qui::Dialog_Box* address = &application().dialog;
            qui::push_id_raw(c, qui::get_id_bytes(c, &address, sizeof address));
            const u64 id = qui::get_id(c, "###dialog");
            qui::pop_id(c);
            auto it = c.window_state.find(id);
            return it == c.window_state.end() ? nullptr : it->second;
        }
        auto it = c.window_state.find(qui::get_id(c, name));
        return it == c.window_state.end() ? nullptr : it->second;
    }
    static bool shown(qui::Context& c, std::string_view name) {
        if (name == VIEWPORT_EXPORT_WINDOW && !viewport_export_state().visible) return false;
        const qui::Window* w = window(c, name);
        return w && w->open && w->last_update_frame == c.current_frame;
    }
    static void close(qui::Context& c, std::string_view name) {
        if (name == VIEWPORT_EXPORT_WINDOW) viewport_export_state().visible = false;
        if (name == QUESTION) qui::withdraw_dialog(application().dialog);
        if (qui::Window* w = window(c, name)) w->open = false;
    }

    // The window is wholly inside the bounds below the title strip, title bar and close button included.
    static void expect_inside(qui::Context& c, std::string_view name) {
        const qui::Window* w = window(c, name);
        ASSERT_NE(w, nullptr) << name;
        const Rect r = w->rect, b = c.window_bounds;
        EXPECT_EQ(b.y, title_strip_height(c));
        EXPECT_GT(r.w, 0) << name;
        EXPECT_GT(r.h, 0) << name;
        EXPECT_GE(r.x, b.x) << name;
        EXPECT_GE(r.y, b.y) << name;
        EXPECT_LE(r.x + r.w, b.x + b.w) << name;
        EXPECT_LE(r.y + r.h, b.y + b.h) << name;
    }
    static void click(Ui_Harness& ui, i32 x, i32 y) {
        ui.move(x, y);
        frames(ui, 2);
        ui.press();
        frame(ui);
        ui.release();
        frame(ui);
    }
};

const qui::Int2 SIZES[] = {{800, 600}, {1280, 720}, {1366, 768}, {1700, 900}, {1920, 1080}};
constexpr f64 SCALES[] = {1.0, 1.5, 2.0, 2.5};

TEST_F(Window_Placement, EveryWindowOpensInsideTheMainWindowAtEveryScaleAndItsCloseButtonCloses) {
    for (qui::Int2 size : SIZES) {
        for (f64 scale : SCALES) {
            SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << " at " << scale * 100 << " %");
            Ui_Harness ui(size);
            qui::set_ui_scale(ui.ctx(), scale);
            qui::Context& c = ui.ctx();
            frame(ui);
            for (const Kind& k : WINDOWS) {
                SCOPED_TRACE(k.name);
                open(k.name);
                frames(ui, 5);
                ASSERT_TRUE(shown(c, k.name));
                expect_inside(c, k.name);
                if (k.close_button) {
                    const Rect r = window(c, k.name)->rect;
                    const i32 t = c.style.size(qui::Size_Id::Title_Height);
                    click(ui, r.x + r.w - t / 2, r.y + t / 2);
                    EXPECT_FALSE(shown(c, k.name)) << "closed by its close button";
                }
                close(c, k.name);
                frames(ui, 2);
            }
        }
    }
}

// Opened at 100 % on a 1920 x 1080 screen, then the scale raised and the main window made smaller: each
// window is kept inside it, and comes back to its own size when both return (a window sized to content
// that fills its width with a column keeps the width a scrollbar gave it while it scrolled).
TEST_F(Window_Placement, EveryWindowStaysInsideWhenTheScaleOrTheMainWindowChanges) {
    for (const Kind& k : WINDOWS) {
        SCOPED_TRACE(k.name);
        Ui_Harness ui({1920, 1080});
        qui::Context& c = ui.ctx();
        frame(ui);
        open(k.name);
        frames(ui, 5);
        ASSERT_TRUE(shown(c, k.name));
        const Rect first = window(c, k.name)->rect;
        for (f64 scale : SCALES) {
            for (qui::Int2 size : SIZES) {
                SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1] << " at " << scale * 100 << " %");
                qui::set_ui_scale(c, scale);
                c.io.window_size = size;
                frames(ui, 3);
                ASSERT_TRUE(shown(c, k.name));
                expect_inside(c, k.name);
            }
        }
        qui::set_ui_scale(c, 1.0);
        c.io.window_size = {1920, 1080};
        frames(ui, 3);
        if (k.sized) {
            EXPECT_GE(window(c, k.name)->rect.w, first.w);
            EXPECT_LE(window(c, k.name)->rect.w, first.w + c.style.size(qui::Size_Id::Scrollbar_Size));
        } else {
            EXPECT_EQ(window(c, k.name)->rect.w, first.w);
        }
        EXPECT_EQ(window(c, k.name)->rect.h, first.h);
    }
}

// Escape closes each window on top; the question is answered as by "Cancel": it closes and its pending
// action does not run. A second window under the one closed stays open.
TEST_F(Window_Placement, EscapeClosesEachWindowAndAnswersTheQuestionAsCancel) {
    for (f64 scale : {1.0, 2.5}) {
        for (const Kind& k : WINDOWS) {
            SCOPED_TRACE(testing::Message() << k.name << " at " << scale * 100 << " %");
            Ui_Harness ui({1366, 768});
            qui::Context& c = ui.ctx();
            qui::set_ui_scale(c, scale);
            frame(ui);
            const std::string_view under = k.name == ABOUT_WINDOW ? PREFERENCES_WINDOW : ABOUT_WINDOW;
            open(under);
            frames(ui, 5);
            open(k.name);
            frames(ui, 5);
            ASSERT_TRUE(shown(c, k.name));
            ui.tap(qui::Key::Escape);
            frames(ui, 2);
            EXPECT_FALSE(shown(c, k.name));
            EXPECT_TRUE(shown(c, under)) << under;
            if (k.name == QUESTION) {
                EXPECT_FALSE(action_ran);
                EXPECT_FALSE(qui::dialog_pending(application().dialog));
            }
            // The next Escape closes the window that was under it.
            ui.tap(qui::Key::Escape);
            frames(ui, 2);
            EXPECT_FALSE(shown(c, under)) << under;
        }
    }
}

}  // namespace
