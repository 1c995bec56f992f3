// The run loop as the program enters it and the application's frame procedure, in this process, on a
// real SDL window with the "null" UI back end: frames and after-frame calls over N iterations with the
// profiler's frame counter, a quit flag set before the loop, the order of the frame's steps (the
// maximised first frame ending early, the home screen, the title strip, the temporary memory released
// on every way out), "quit", "force-quit" and the input overlay toggles as the command dispatcher at the
// end of the application UI acts on them, a frame that ends the run starting no terrain or viewport
// work, and the saved window placement.
#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <string>
#include <vector>

#include "app_loop_fixture.h"
#include "core/context.h"
#include "qio/qio.h"
#include "qui/qprofiler/qprofiler.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/shortcuts.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/display_layout.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/leak_check.h"

namespace {

using namespace relvyn;
using app_loop_test::App_Loop;
using qui::sdl::Platform;

int shown = 0;

TEST_F(App_Loop, TheLoopRunsNFramesWithTheirAfterFrameCallsAndTheProfilersFrames) {
    shown = 0;
    qui::sdl::sdl_calls.show_window = [](SDL_Window* w) {
        ++shown;
        SDL_ShowWindow(w);
    };
    const i64 counter_before = qui::qprofiler::global_state().frame_counter;
    stop_after = 5;
    run_loop(p);
    EXPECT_EQ(project_frames, 5);
    EXPECT_EQ(application().frame_id, 5u);
    EXPECT_EQ(clock_reads, 5) << "app_after_frame once per frame";
    EXPECT_EQ(shown, 1) << "the window is shown once, after the first frame";
    // Every end of frame after the first closes the frame its predecessor's marker opened.
    EXPECT_EQ(qui::qprofiler::global_state().frame_counter - counter_before, 4);
}

TEST_F(App_Loop, AQuitFlagSetBeforeTheLoopRunsNoFrameAndShowsNoWindow) {
    shown = 0;
    qui::sdl::sdl_calls.show_window = [](SDL_Window* w) {
        ++shown;
        SDL_ShowWindow(w);
    };
    p->quit = true;
    run_loop(p);
    EXPECT_EQ(project_frames, 0);
    EXPECT_EQ(clock_reads, 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(SDL_GetWindowFlags(p->window) & SDL_WINDOW_SHOWN, 0u);
}

int maximised = 0;

TEST_F(App_Loop, AMaximisedFirstFrameEndsAfterTheRestoreAndReleasesItsScratchMemory) {
    record_steps();
    maximised = 0;
    qui::sdl::sdl_calls.maximize_window = [](SDL_Window*) { ++maximised; };
    application().settings.maximized = true;
    frame();
    EXPECT_EQ(steps, (std::vector<std::string>{"imports"}));
    EXPECT_EQ(maximised, 1);
    EXPECT_FALSE(application().settings.maximized);
    EXPECT_EQ(core::context().temp_arena->used, 0u);
    EXPECT_EQ(application().frame_id, 0u);

    // The second frame is a whole one; the title strip of 38 pixels is out of the UI's bounds.
    steps.clear();
    frame();
    EXPECT_EQ(steps, (std::vector<std::string>{"imports", "dialog", "thumbnails", "terrain", "commands", "ui", "idle"}));
    EXPECT_EQ(maximised, 1);
    EXPECT_EQ(application().frame_id, 1u);
    EXPECT_EQ(bounds.y, 38);
    EXPECT_EQ(bounds.h, p->ctx->io.window_size[1] - 38);
    EXPECT_EQ(core::context().temp_arena->used, 0u);
}

// The home screen's frame: the UI after the thumbnails, then the idle wait, as a project's frame ends.
TEST_F(App_Loop, TheHomeScreenRunsOnlyTheUiAfterTheThumbnailsAndThenTheIdleWait) {
    record_steps();
    application().show_home_screen = true;
    const f64 time_before = current_project()->time;
    frame();
    EXPECT_EQ(steps, (std::vector<std::string>{"imports", "dialog", "thumbnails", "ui", "idle"}));
    EXPECT_EQ(application().frame_id, 0u);
    EXPECT_EQ(current_project()->time, time_before);
    EXPECT_EQ(core::context().temp_arena->used, 0u);
}

TEST_F(App_Loop, QuitEndsACleanProjectsRunForceQuitAnyAndADirtyOneGoesToThePrompt) {
    struct Case {
        const char* command;
        bool dirty;
        bool prompt_hook;
        bool quit;
        int prompts;
    };
    static int prompts = 0;
    const Case cases[] = {
        {"quit", false, true, true, 0},
        {"quit", true, true, false, 1},
        {"quit", true, false, true, 0},  // no prompt yet: the run ends
        {"force-quit", true, true, true, 0},
        {"another-command", false, true, false, 0},
    };
    for (const Case& c : cases) {
        prompts = 0;
        p->quit = false;
        app_hooks().quit_with_unsaved_changes = nullptr;
        if (c.prompt_hook) app_hooks().quit_with_unsaved_changes = [](Platform*) { ++prompts; };
        Project* project = current_project();
        project->saved_version = c.dirty ? project->version + 1 : project->version;
        app_hooks().update_imported_models = [](Platform* pl) { qui::perform_shortcut(*pl->ctx, current->command); };
        command = c.command;
        frame();
        EXPECT_EQ(p->quit, c.quit) << c.command << " dirty " << c.dirty;
        EXPECT_EQ(prompts, c.prompts) << c.command << " dirty " << c.dirty;
    }
}

// A frame that ends the run starts no GPU work for a picture nobody will see: neither the gizmo render,
// nor the terrain engine's step, nor the viewport render runs in it, whether the quit comes from a
// command performed at the frame's start (a key stroke, the window's close request) or from the save
// question's answer in the dialog step. The dispatcher still ends the run at the frame's end. A quit that
// only asks the question leaves the frame whole, as does a frame with no quit at all.
TEST_F(App_Loop, AFrameThatEndsTheRunRecordsNoTerrainOrViewportWork) {
    struct Case {
        const char* name;
        const char* command;    // performed at the start of the frame
        bool dirty;
        bool answered;          // the save question's answer ends the run in the dialog step
        bool quit;
    };
    static const Case* running = nullptr;
    const Case cases[] = {
        {"quit, clean", "quit", false, false, true},
        {"force-quit, dirty", "force-quit", true, false, true},
        {"save question answered", "", true, true, true},
        {"quit, dirty: the question", "quit", true, false, false},
        {"no quit", "", false, false, false},
    };
    const std::vector<std::string> whole = {"imports", "dialog", "thumbnails", "gizmos", "terrain",
                                            "viewport", "commands", "ui", "idle"};
    const std::vector<std::string> ending = {"imports", "dialog", "thumbnails", "commands", "ui", "idle"};
    for (const Case& c : cases) {
        record_steps();
        running = &c;
        app_hooks().quit_with_unsaved_changes = [](Platform*) {};
        app_hooks().update_imported_models = [](Platform* pl) {
            note("imports");
            if (*running->command) qui::perform_shortcut(*pl->ctx, running->command);
        };
        app_hooks().dialog_window = [](qui::Context&, Dialog_State&) {
            note("dialog");
            if (running->answered) request_quit();
        };
        app_hooks().gizmo_render = [](Platform*) { note("gizmos"); };
        app_hooks().viewport_render = [](Platform*) { note("viewport"); };
        Project* project = current_project();
        project->saved_version = c.dirty ? project->version + 1 : project->version;
        p->quit = false;
        steps.clear();
        frame();
        EXPECT_EQ(steps, c.quit ? ending : whole) << c.name;
        EXPECT_EQ(p->quit, c.quit) << c.name;
    }
}

// The project shell's prompt on a dirty "quit": "Don't Save" runs its pending action, which ends the run.
TEST_F(App_Loop, ADirtyQuitAsksAndDontSaveEndsTheRun) {
    app_hooks().quit_with_unsaved_changes = quit_with_unsaved_changes;
    Project* project = current_project();
    project->saved_version = project->version + 1;
    p->quit = false;
    app_hooks().update_imported_models = [](Platform* pl) { qui::perform_shortcut(*pl->ctx, current->command); };
    command = "quit";
    frame();
    EXPECT_FALSE(p->quit);
    EXPECT_TRUE(application().dialog.open);
    EXPECT_EQ(application().dialog.header, "The current project has unsaved changes.");
    EXPECT_EQ(application().pending_action, &request_quit);
    unsaved_changes_callback(nullptr, 1);  // "Cancel"
    EXPECT_FALSE(p->quit);
    unsaved_changes_callback(nullptr, 2);  // "Don't Save"
    EXPECT_TRUE(p->quit);
    application().dialog = Dialog_State();
    application().pending_action = nullptr;
}

// The commands flip the same flags as the hidden key sequences.
TEST_F(App_Loop, TheToggleCommandsFlipTheFlagsOfTheHiddenKeySequences) {
    App& app = application();
    app.input_feedback_enabled = app.software_cursor_enabled = false;
    toggle_cheat_flag_b();
    toggle_cheat_flag_c();
    app_hooks().update_imported_models = [](Platform* pl) { qui::perform_shortcut(*pl->ctx, current->command); };
    for (const char* name : {"toggle-input-feedback", "toggle-software-cursor"}) {
        command = name;
        frame();
    }
    EXPECT_FALSE(app.input_feedback_enabled);
    EXPECT_FALSE(app.software_cursor_enabled);
    command = "toggle-input-feedback";
    frame();
    EXPECT_TRUE(app.input_feedback_enabled);
    EXPECT_FALSE(app.software_cursor_enabled);
    app.input_feedback_enabled = false;
}

TEST_F(App_Loop, TheSavedPlacementIsUsedOnceAndOnlyOnTheDisplaysItWasSavedWith) {
    for (bool same_displays : {true, false}) {
        Application_Settings& s = application().settings;
        s.x = 40;
        s.y = 30;
        s.width = 900;
        s.height = 650;
        s.maximized = false;
        s.display_config = display_layout_hash() + (same_displays ? 0 : 1);
        SDL_FlushEvent(SDL_WINDOWEVENT);
        ASSERT_FALSE(restore_window_placement(p, s));
        EXPECT_EQ(s.x, 0);
        EXPECT_EQ(s.y, 0);
        EXPECT_EQ(s.width, 0);
        EXPECT_EQ(s.height, 0);
        // SDL reports its own size change too; the restore's event is the one without a window id.
        auto pushed_events = [] {
            std::vector<SDL_WindowEvent> ours;
            SDL_Event e[16];
            for (int n; (n = SDL_PeepEvents(e, 16, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0;)
                for (int i = 0; i < n; ++i)
                    if (e[i].window.windowID == 0) ours.push_back(e[i].window);
            return ours;
        };
        const std::vector<SDL_WindowEvent> pushed = pushed_events();
        if (same_displays) {
            ASSERT_EQ(pushed.size(), 1u);
            EXPECT_EQ(pushed[0].event, SDL_WINDOWEVENT_RESIZED);
            EXPECT_EQ(pushed[0].data1, 900);
            EXPECT_EQ(pushed[0].data2, 650);
            int w = 0, h = 0;
            SDL_GetWindowSize(p->window, &w, &h);
            EXPECT_EQ(w, 900);
            EXPECT_EQ(h, 650);
        } else {
            EXPECT_TRUE(pushed.empty());
        }
        // Used up: nothing happens a second time.
        EXPECT_FALSE(restore_window_placement(p, s));
        EXPECT_TRUE(pushed_events().empty());
    }
}

}  // namespace
