// The settings file's work on the window and the GL context: the swap interval chosen by vsync, and
// the window placement written after the window is restored.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "../support/gl_fixture.h"
#include "qio/qio.h"
#include "relvyn/config/file.h"
#include "relvyn/app/display_layout.h"

namespace {

using namespace relvyn;

// Runs the settings reader and writer against a live GL context and real windows. On top of what
// Gl_Test provides, each test gets an "exe" mount held in memory and a bare UI context, and the
// other members are the storage that targets() hands out by address. The settings are not reset
// between two loads of one test, so a second load starts from what the first one left.
class Config_Window : public test_support::Gl_Test {
protected:
    qio::Mount* exe = nullptr;
    Application_Settings settings;
    qui::Context* ui = nullptr;
    Panel_Layout live{};
    f64 debug_sleep = 0;
    std::string window_to_open;

    // The base may skip or fail the test, and the early return then leaves exe and ui null, which
    // TearDown checks before releasing either.
    void SetUp() override {
        Gl_Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qio::Context* ctx = &qio::global_context();
        ASSERT_EQ(ctx->exe_mount, nullptr) << "a mount was left behind";
        auto [m, ok] = qio::mount(ctx, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
        ASSERT_TRUE(ok);
        exe = ctx->exe_mount = m;
        ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    }

    // The mount is released under mount_mutex because unmount_unlocked leaves the locking to its
    // caller. exe_mount is cleared afterwards since the next SetUp asserts that it is null.
    void TearDown() override {
        if (ui) {
            qui::fini_context(*ui);
            qui::destroy_context(ui);
        }
        qio::Context* ctx = &qio::global_context();
        if (exe) {
            std::lock_guard guard(ctx->mount_mutex);
            qio::unmount_unlocked(ctx, exe);
        }
        ctx->exe_mount = nullptr;
        Gl_Test::TearDown();
    }

    // The pointers refer to this fixture's members, so the result must not outlive the test.
    // Without arguments there is no window and no maximised state.
    Config_Targets targets(SDL_Window* window = nullptr, const bool* maximized = nullptr) {
        return {&settings, ui, &live, &debug_sleep, &window_to_open, window, maximized};
    }

    void load(std::string_view text) {
        ASSERT_TRUE(qio::write_entire_file(CONFIG_FILE_PATH, std::span(reinterpret_cast<const u8*>(text.data()),
                                                                       text.size())));
        load_config(targets());
    }
};

TEST_F(Config_Window, Vsync_Selects_The_Swap_Interval) {
    // Besides finding out whether the interval can be set, this leaves it at 1, so the 0 expected
    // after the first load can only come from that load.
    if (SDL_GL_SetSwapInterval(1) != 0) GTEST_SKIP() << "this GL context has no swap control: " << SDL_GetError();
    load("[General]\nvsync = false\n");
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);

    // Adaptive synchronisation (-1) where the driver offers it; where it does not, plain synchronisation.
    load("[General]\nvsync = true\n");
    int interval = SDL_GL_GetSwapInterval();
    EXPECT_TRUE(interval == -1 || interval == 1) << interval;
    EXPECT_TRUE(settings.vsync);
}

TEST_F(Config_Window, The_Placement_Written_Is_The_Restored_Windows) {
    SDL_Window* window = SDL_CreateWindow("relvyn-config-test", 40, 50, 300, 200, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // What the file said at start-up is not what is written: the window's state is.
    settings.x = 1;
    settings.y = 2;
    settings.width = 3;
    settings.height = 4;
    settings.maximized = false;
    settings.display_config = 5;

    SDL_MaximizeWindow(window);
    // Unless the window is maximised here, the later check that it was restored would prove
    // nothing.
    ASSERT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED, 0u);
    const bool maximized = true;  // the application's current maximised state
    // Producing the text has a side effect: it restores the window. The position and size are
    // therefore queried after this call and not before.
    std::string text = config_text(targets(window, &maximized));
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED, 0u) << "the window was restored";
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    // One unbroken block fixes the order of the keys as well as their values. "maximized = true"
    // must come from the pointer passed in, because the settings say false and the window is
    // restored by now.
    const std::string expected = "[Window]\ndisplay_config = " + std::to_string(display_layout_hash()) +
                                 "\nmaximized = true\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) +
                                 "\nwidth = " + std::to_string(w) + "\nheight = " + std::to_string(h) + "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text.substr(text.find("[Window]"), 140);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    EXPECT_NE(display_layout_hash(), 1u) << "video is running, so there is a display";
    SDL_DestroyWindow(window);
}

}  // namespace
