// The signals that end a run, in-process: a noted signal writes the unsaved work into this copy's recovery
// file at the next frame's start; SIGHUP then ends the run with 129 and keeps the file, SIGTERM and SIGINT
// perform "quit" as the window's close does; the idle wait ends for a noted signal. The real program's
// answers to real signals are run in app_project_run_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>

#include "qui/shortcuts.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/steps.h"
#include "shell_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace shell_test;

class End_Signals : public Shell_Fixture {
protected:
    std::string recovery() const { return exe + "/recovery.relvyn-recover"; }
    void TearDown() override {
        while (pending_end_signal() != 0) handle_end_signal(application(), nullptr);
        Shell_Fixture::TearDown();
    }
};

TEST_F(End_Signals, ASignalWritesTheUnsavedWorkThenHangupEndsAndTheOthersAskAsTheCloseButtonDoes) {
    const struct {
        int number;
        bool edited;
        bool ends;  // the quit flag is set at once, the file kept and the exit code 129
    } cases[] = {
        {SIGTERM, true, false},
        {SIGINT, true, false},
        {SIGHUP, true, true},
        {SIGTERM, false, false},
        {SIGHUP, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << (c.edited ? " edited" : " saved"));
        test_support::Ui_Harness ui;
        qui::sdl::Platform platform{};
        platform.ctx = &ui.ctx();
        App& app = application();
        Project* p = make_current(make_project(2));
        project_mark_saved(p);
        // An edit whose snapshot waits for the input to rest counts.
        if (c.edited) add_node(p->graph, "Node_Heightmap_Noise");

        note_end_signal(c.number);
        EXPECT_EQ(pending_end_signal(), c.number);
        EXPECT_TRUE(end_signal_wants_frame(&platform));
        handle_end_signal(app, &platform);
        EXPECT_EQ(pending_end_signal(), 0);
        EXPECT_EQ(load(recovery()).nodes, c.edited ? 3 : -1);
        EXPECT_EQ(platform.quit, c.ends);
        EXPECT_EQ(app.keep_recovery_file, c.ends);
        EXPECT_EQ(qui::command_pending(ui.ctx(), "quit"), !c.ends);
        // A second look finds nothing more to do.
        handle_end_signal(app, &platform);
        release_recovery_files(app, false);
        std::filesystem::remove(recovery());
        app.keep_recovery_file = false;
        app.ended_by_signal = 0;
    }
}

TEST_F(End_Signals, AHangupIsNotOverwrittenByALaterSignalAndEndsTheIdleWait) {
    test_support::Ui_Harness ui;
    note_end_signal(SIGHUP);
    note_end_signal(SIGTERM);
    EXPECT_EQ(pending_end_signal(), SIGHUP);
    EXPECT_EQ(wait_for_activity(ui.ctx(), application(), false), Idle_Wake::Signal);
    handle_end_signal(application(), nullptr);
    EXPECT_EQ(application().ended_by_signal, SIGHUP);
    EXPECT_EQ(pending_end_signal(), 0);
}

}  // namespace
