#pragma once
// The application's frame procedure in this process, on a real SDL window with the "null" UI back end
// and the "null" desktop session: the program's node registry, a current project, the platform as the
// program makes it, an application UI that is only the command dispatcher (the main window's last step,
// which acts on "quit" and the other application-wide commands), an after-frame clock that never lets
// the limiter sleep, and an idle-wait hook that counts project frames and sets `quit` after
// `stop_after` of them.
#include <gtest/gtest.h>

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "qio/qio.h"
#include "qui/sdl/sdl.h"
#include "qui/sdl/sdl_calls.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "support/leak_check.h"

namespace app_loop_test {

using namespace relvyn;
using qui::sdl::Platform;

class App_Loop : public ::testing::Test {
public:
    const char* command = "";

protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        saved_calls = qui::sdl::sdl_calls;
        saved_settings = application().settings;
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        current_project() = new_project_with_graph();

        qui::sdl::Platform_Options o;
        environment.environment["XDG_SESSION_TYPE"] = "test";  // the "null" session
        o.qio_ctx = &environment;
        o.title = "Relvyn";
        o.window_size = {1000, 700};
        o.frame_proc = app_frame;
        o.after_frame_proc = app_after_frame;
        o.has_pending_exports_proc = app_has_pending_exports;
        o.renderer_backend = "null";
        o.profiler_flags = 3;
        p = qui::sdl::init(o);
        if (!p) GTEST_SKIP() << "no SDL video device";
        test_support::pin_loaded_libraries();
        application().platform = p;

        App& app = application();
        app.settings.frame_limit = 60;
        app.frame_limit_last = 0;
        app.show_home_screen = false;
        app.frame_id = 0;
        app_hooks() = App_Hooks{};
        app_hooks().ui_main = [](qui::Context& ui) { command_dispatcher(ui); };
        current = this;
        // The after-frame clock: one second further at every reading, so the limiter never sleeps.
        saved_limiter = frame_limiter_calls();
        frame_limiter_calls().now = [] { return f64(++current->clock_reads); };
        app_hooks().idle_wait = [](Platform* pl) {
            current->steps.push_back("idle");
            if (++current->project_frames >= current->stop_after) pl->quit = true;
        };
    }

    void TearDown() override {
        if (p) qui::sdl::fini(p);
        application().platform = nullptr;
        app_hooks() = App_Hooks{};
        command_state() = Command_State{};
        frame_limiter_calls() = saved_limiter;
        qui::sdl::sdl_calls = saved_calls;
        application().settings = saved_settings;
        application().show_home_screen = false;
        if (current_project()) delete_project(current_project());
        current_project() = nullptr;
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        core::free_all_temp();
        current = nullptr;
    }

    void record_steps() {
        app_hooks().update_imported_models = [](Platform*) {
            current->steps.push_back("imports");
            // Scratch memory of the frame, released by its end.
            core::mem_alloc(4096, 16, core::context().temp_allocator);
        };
        app_hooks().dialog_window = [](qui::Context&, Dialog_State&) { current->steps.push_back("dialog"); };
        app_hooks().thumbnail_update = [](Platform*) { current->steps.push_back("thumbnails"); };
        app_hooks().ui_main = [](qui::Context& ui) {
            current->steps.push_back("ui");
            current->bounds = ui.window_bounds;
            command_dispatcher(ui);
        };
        app_hooks().terrain_step = [](Platform*) { current->steps.push_back("terrain"); };
        app_hooks().project_commands = [](Platform*) { current->steps.push_back("commands"); };
    }

    // Records a frame step by name, for hooks that a test installs itself.
    static void note(const char* step) { current->steps.push_back(step); }

    // One frame outside the loop: the platform's own step, then the after-frame procedure.
    void frame() {
        qui::sdl::step(p);
        if (p->after_frame_proc) p->after_frame_proc(p);
    }

    inline static App_Loop* current = nullptr;
    graph::Registry registry;
    qio::Context environment;
    Platform* p = nullptr;
    qui::sdl::Sdl_Calls saved_calls;
    Application_Settings saved_settings;
    Frame_Limiter_Calls saved_limiter;
    int clock_reads = 0, project_frames = 0, stop_after = 1'000'000;
    std::vector<std::string> steps;
    qui::Rect bounds;
};

}  // namespace app_loop_test
