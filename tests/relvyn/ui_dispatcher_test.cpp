// The command dispatcher in the headless harness: every command performed alone on a fresh state with
// its effect, then the cases where commands meet (final preview twice, pause on the export tab, quit
// clean and dirty with the question's answers, "Save" among them, debug off, terrain size with metres
// per pixel in one frame, previous node A/B/A, zoom at its limits and chained in one frame, a command
// performed twice acting once), and the randomisation of every randomised parameter.
#include "relvyn/ui/dispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/random.h"
#include "project_fixture.h"
#include "qri/context.h"
#include "qui/dialog_box.h"
#include "qui/sdl/sdl.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/camera_controls.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

// Runs the command dispatcher one headless frame at a time and reads the outcome back from the
// global application state, the current project and a stand-alone platform object. The fixture's
// frame() marks commands as performed and then calls the dispatcher, so a command is acted on in
// the frame that raised it. Because that state is global, fresh() rebuilds it before each test and
// before each pass of most loops, and TearDown() puts the saved settings and hooks back. The two
// variables here are written by the stub hooks that fresh() installs, so a test that wants the
// real quit prompt has to install it after fresh().
i64 quit_prompts = 0;
// Holds the zero-based layout indices in the order the hook received them; "switch-to-layout-1" is
// expected to leave exactly {0}.
std::vector<i64> layout_switches;

// Owns the platform and context objects that the global App points to while a test runs. Those
// pointers must be cleared before the fixture object is destroyed.
class Dispatcher : public project_test::Project_Fixture {
protected:
    Application_Settings saved_settings;
    App_Hooks saved_hooks;
    // Tests read its quit flag to learn whether the run would end. fresh() assigns a new value in
    // place, so the address held by the App stays the same.
    qui::sdl::Platform platform{};
    qri::Context qri{};

    // The order matters: settings and hooks are copied before fresh() overwrites them, otherwise
    // TearDown() would restore the test's own values into the tests that follow.
    void SetUp() override {
        Project_Fixture::SetUp();
        saved_settings = application().settings;
        saved_hooks = app_hooks();
        fresh();
    }
    // Undoes the fixture's changes before the base class tears down. State outside the App, such
    // as fly mode and the water preview, has to be reset by name because restoring the settings
    // does not reach it.
    void TearDown() override {
        App& app = application();
        app.settings = saved_settings;
        app_hooks() = saved_hooks;
        // Both pointers refer to members of this fixture, which is gone after the test, so leaving
        // them set would dangle.
        app.platform = nullptr;
        app.qri_ctx = nullptr;
        command_state() = Command_State{};
        camera_controls.fly_mode = false;
        viewport_panel_state().preview_water = false;
        Project_Fixture::TearDown();
    }

    // A fresh application state and a new project with an empty graph.
    void fresh() {
        App& app = application();
        // The toggle rows rely on these defaults. For example, one "toggle-floating-viewport" is
        // expected to give false, so the setting has to start as true.
        app.settings = Application_Settings();
        app.window_to_open.clear();
        app.show_debug_panel = app.show_guided_tours = false;
        app.verbose_mode = app.hot_reload_mode = false;
        app.software_cursor_enabled = app.input_feedback_enabled = false;
        app.fullscreen_panel = Fullscreen_Panel::None;
        app.render_mode = nodes::Render_Mode::Raymarching;
        // Clears a quit flag raised by an earlier row or pass; without this, a later check that
        // the program stays would fail.
        platform = qui::sdl::Platform{};
        qri.hot_reload_enabled = false;
        app.platform = &platform;
        app.qri_ctx = &qri;
        // Returns the playhead, capture and viewport tab state to defaults, so a tab chosen in one
        // test cannot suppress "pause" in another.
        command_state() = Command_State{};
        camera_controls.fly_mode = false;
        viewport_panel_state().preview_water = false;
        // Starts from an empty set of hooks, which also drops a real quit prompt installed by an
        // earlier pass.
        app_hooks() = App_Hooks{};
        // Counts the question instead of showing it and leaves the quit flag alone, so a dirty
        // quit is seen as one prompt with platform.quit still false.
        app_hooks().quit_with_unsaved_changes = [](qui::sdl::Platform*) { ++quit_prompts; };
        app_hooks().ui_switch_layout = [](i64 index) { layout_switches.push_back(index); };
        quit_prompts = 0;
        layout_switches.clear();
        // The old project is deleted before its pointer is replaced. Graph and node pointers taken
        // before a call to fresh() are therefore invalid afterwards and must be fetched again.
        if (current_project()) delete_project(current_project());
        current_project() = new_project_with_graph();
    }

    // One frame in which the commands are performed, in order, before the dispatcher runs.
    static void frame(Ui_Harness& ui, std::vector<std::string> commands) {
        // Performing the commands and dispatching them share one frame. An empty list still runs
        // the dispatcher, which tests use to let it observe the current selection.
        ui.raw_frame([&](qui::Context& c) {
            for (const std::string& command : commands) qui::perform_shortcut(c, command);
            command_dispatcher(c);
        });
    }
    // Dereferences without a null check, which holds once fresh() has created a project. It looks
    // the project up on each call, so it follows a replacement.
    static Project& project() { return *current_project(); }
};

struct Row {
    const char* command;
    // May be left empty, in which case the row starts from the plain fresh state.
    std::function<void()> prepare;  // on the fresh state, before the frame
    // Called unconditionally, so each row must supply one, even an empty lambda as "zoom-in" does.
    std::function<void()> check;    // after the frame
};

// Table-driven: each row gets its own fresh state and harness, so the order of the rows has no
// influence on the results. Toggle rows whose starting value would hide the effect change it first
// in prepare.
TEST_F(Dispatcher, EachCommandAloneOnAFreshState) {
    App& app = application();
    using Mip = nodes::MIP_Accuracy_Extended;
    using Preset = Render_Quality_Preset_Type;
    const auto quality = [&](Mip m, Preset p) {
        // Captures m and p by value because the returned lambda runs long after quality() has
        // returned; app refers to the global object and outlives it.
        return [&app, m, p] {
            EXPECT_EQ(app.settings.viewport_render_quality.Shadows_resolution, m);
            EXPECT_EQ(app.settings.viewport_render_quality.Heightmap_resolution, m);
            EXPECT_EQ(app.settings.viewport_render_quality.Preset_Level, p);
        };
    };
    // A terrain size row also expects a new metres per pixel, size / 1024: 256 gives 0.25 and 8192
    // gives 8.0.
    const std::vector<Row> rows = {
        {"toggle-final-preview", [] { project().viewed_node = 5; project().viewed_node_output = 1; },
         [] {
             EXPECT_EQ(project().viewed_node, 0u);
             EXPECT_EQ(project().viewed_node_output, 0u);
         }},
        {"toggle-follow-playhead", {}, [] { EXPECT_TRUE(command_state().follow_playhead); }},
        {"pause", {}, [] { EXPECT_TRUE(project().playing); }},
        {"force-play", [] { project().playing = false; }, [] { EXPECT_TRUE(project().playing); }},
        {"step-once", [] { project().time = 2.0; project().playing = true; },
         [] {
             // Time 2.0 is frame 120 at 60 frames per second, so one step lands on frame 121.
             // Stepping also stops a running playback.
             EXPECT_DOUBLE_EQ(project().time, 2.0 + 1.0 / 60.0);
             EXPECT_FALSE(project().playing);
         }},
        {"reset", [] { project().time = 3.5; }, [] { EXPECT_EQ(project().time, 0.0); }},
        {"hard-reset", [] { project().time = 3.5; }, [] { EXPECT_EQ(project().time, 0.0); }},
        {"reset-camera", {},
         [] {
             const nodes::Node_Camera* camera = project().default_camera;  // no Camera node: the project's own
             // Compared exactly, without tolerance, so the reset has to store these values rather
             // than compute something close to them.
             EXPECT_EQ(camera->exposed.position,
                       (nodes::Camera_Vector{-42.02497493898532, -115.46266969800858, 101.03646545265693}));
             EXPECT_EQ(camera->exposed.pitch, -35);
             EXPECT_EQ(camera->exposed.roll, 0);
             EXPECT_EQ(camera->exposed.yaw, -20);
             EXPECT_EQ(camera->distance, 150);
         }},
        {"quit", {}, [this] { EXPECT_TRUE(platform.quit); EXPECT_EQ(quit_prompts, 0); }},
        {"force-quit", {}, [this] { EXPECT_TRUE(platform.quit); }},
        {"toggle-debug", [&app] { app.settings.debug = true; }, [&app] { EXPECT_TRUE(app.show_debug_panel); }},
        {"open-command-palette", {}, [&app] { EXPECT_EQ(app.window_to_open, "Command Palette"); }},
        {"open-parameter-palette", {}, [&app] { EXPECT_EQ(app.window_to_open, "Parameter Palette"); }},
        {"open-project-palette", {}, [&app] { EXPECT_EQ(app.window_to_open, "Project Palette"); }},
        {"open-preferences", {}, [&app] { EXPECT_EQ(app.window_to_open, "Preferences"); }},
        {"open-project-settings", {}, [&app] { EXPECT_EQ(app.window_to_open, "Project Settings"); }},
        {"show-onboarding", {}, [&app] { EXPECT_TRUE(app.show_guided_tours); }},
        {"toggle-floating-viewport", {}, [&app] { EXPECT_FALSE(app.settings.show_floating_viewport); }},
        {"toggle-viewport-stats", {}, [&app] { EXPECT_TRUE(app.settings.show_viewport_stats); }},
        {"toggle-viewport-fly-mode", {}, [] { EXPECT_TRUE(camera_controls.fly_mode); }},
        {"toggle-water", {}, [] { EXPECT_TRUE(viewport_panel_state().preview_water); }},
        {"toggle-verbose-mode", {}, [&app] { EXPECT_TRUE(app.verbose_mode); }},
        {"toggle-hot-reload-mode", {}, [&app, this] { EXPECT_TRUE(app.hot_reload_mode); EXPECT_TRUE(qri.hot_reload_enabled); }},
        {"toggle-software-cursor", {}, [&app] { EXPECT_TRUE(app.software_cursor_enabled); }},
        {"toggle-input-feedback", {}, [&app] { EXPECT_TRUE(app.input_feedback_enabled); }},
        {"toggle-node-graph-tree", {}, [&app] { EXPECT_TRUE(app.settings.show_graph_tree); }},
        {"toggle-node-graph-minimap", {}, [&app] { EXPECT_FALSE(app.settings.show_minimap); }},
        {"toggle-timeline-autokey", {}, [&app] { EXPECT_FALSE(app.settings.timeline_autokey); }},
        {"toggle-fullscreen-viewport", {}, [&app] { EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Viewport); }},
        {"toggle-fullscreen-graph", [&app] { app.fullscreen_panel = Fullscreen_Panel::Graph; },
         [&app] { EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None); }},
        {"toggle-fullscreen-timeline", [&app] { app.fullscreen_panel = Fullscreen_Panel::Graph; },
         [&app] { EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Timeline); }},
        {"toggle-fullscreen-node-details", {}, [&app] { EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Node_Details); }},
        {"set-viewport-quality-low", {}, quality(Mip::_1024pixels, Preset::Low)},
        {"set-viewport-quality-medium", {}, quality(Mip::_2048pixels, Preset::Medium)},
        {"set-viewport-quality-high", {}, quality(Mip::_4096pixels, Preset::High)},
        {"set-viewport-quality-ultra", {}, quality(Mip::_16384pixels, Preset::Ultra)},
        {"set-viewport-rendering-lightmap", {}, [&app] { EXPECT_EQ(app.render_mode, nodes::Render_Mode::Lightmap); }},
        {"set-viewport-rendering-pathtracing", {}, [&app] { EXPECT_EQ(app.render_mode, nodes::Render_Mode::Pathtracing); }},
        {"set-viewport-rendering-raymarch", [&app] { app.render_mode = nodes::Render_Mode::Lightmap; },
         [&app] { EXPECT_EQ(app.render_mode, nodes::Render_Mode::Raymarching); }},
        {"set-terrain_size-256", {}, [] { EXPECT_EQ(project().settings.terrain_size_in_meters, 256); EXPECT_EQ(project().settings.meters_per_pixel, 0.25); }},
        {"set-terrain_size-8192", {}, [] { EXPECT_EQ(project().settings.terrain_size_in_meters, 8192); EXPECT_EQ(project().settings.meters_per_pixel, 8.0); }},
        {"set-planet-resolution-512", {}, [] { EXPECT_EQ(project().settings.planet_resolution, 512); }},
        {"set-planet-resolution-16384", {}, [] { EXPECT_EQ(project().settings.planet_resolution, 16384); }},
        {"set-meters_per_pixel-1/4", [] { project().settings.terrain_size_in_meters = 1024; },
         [] { EXPECT_EQ(project().settings.meters_per_pixel, 0.25); }},
        {"set-meters_per_pixel-2", [] { project().settings.terrain_size_in_meters = 4096; project().settings.meters_per_pixel = 1; },
         [] { EXPECT_EQ(project().settings.meters_per_pixel, 2.0); }},
        {"toggle-varel-sharex-mode", {}, [] { EXPECT_TRUE(command_state().capture_mode); }},
        {"switch-to-layout-1", {}, [] { EXPECT_EQ(layout_switches, std::vector<i64>{0}); }},
        {"switch-to-layout-2", {}, [] { EXPECT_EQ(layout_switches, std::vector<i64>{1}); }},
        {"switch-to-layout-3", {}, [] { EXPECT_EQ(layout_switches, std::vector<i64>{2}); }},
        {"switch-to-layout-4", {}, [] { EXPECT_EQ(layout_switches, std::vector<i64>{3}); }},
        {"zoom-in", {}, [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        // Must come before prepare, since it replaces the project that prepare modifies.
        fresh();
        Ui_Harness ui({640, 480}, false);
        // Calling an empty std::function throws, hence the test for rows without a prepare step.
        if (row.prepare) row.prepare();
        frame(ui, {row.command});
        row.check();
        // Applies to each row. For "zoom-in", whose check is empty, this is the whole test; the
        // resulting scale is covered by the zoom test further down.
        EXPECT_FALSE(qui::was_command_performed(ui.ctx(), row.command)) << "the dispatcher consumes the command";
    }
}

// The graph's random source always gives one half.
u64 half_bits() { return u64(1) << 63; }

// Every randomised parameter of every node is drawn within its range, in one frame; parameters without
// a randomisation keep their values, and nothing is drawn without the command.
TEST_F(Dispatcher, RandomizeParametersDrawsEachRandomizedParameterWithinItsRange) {
    // The random source is process-wide, so the previous one is kept and put back after the last
    // frame.
    const graph::Random_Source saved_source = graph::set_random_source(half_bits);
    graph::Node* a = add_node(project().graph, "Node_Heightmap_Noise");
    graph::Node* b = add_node(project().graph, "Node_Heightmap_Noise");
    ASSERT_TRUE(a && b);
    // Both nodes have the same type, so indices looked up on the first are used for the second
    // too. An unknown parameter name makes at() throw.
    const auto index = [&](const char* name) { return a->info->parameter_name_map.at(name); };
    const i64 rotation = index("rotation"), amplitude = index("amplitude"), scale = index("scale");
    // Gives all components of a parameter the same range, although value() below reads just
    // component 0.
    const auto ranges = [](f64 low, f64 high) {
        graph::Component_Ranges r;
        r.fill({low, high});
        return r;
    };
    a->parameter_randomization[rotation] = ranges(0.2, 0.4);
    a->parameter_randomization[amplitude] = ranges(0.0, 0.5);
    b->parameter_randomization[amplitude] = ranges(0.6, 1.0);
    const auto value = [](graph::Node* n, i64 i) { return graph::get_component_as_normalized_f64(n, i, 0); };
    // Taken before the first frame, as a reference for the parameters that must not change.
    const f64 a_scale = value(a, scale), b_rotation = value(b, rotation), b_amplitude = value(b, amplitude);

    Ui_Harness ui({640, 480}, false);
    // The ranges are already set here, so a draw that ignored the command would move b's amplitude
    // from its recorded value.
    frame(ui, {});
    EXPECT_EQ(value(b, amplitude), b_amplitude) << "nothing is drawn without the command";
    frame(ui, {"randomize-parameters"});
    graph::set_random_source(saved_source);
    // One half lands in the middle of the range: 0.2 + 0.5 * (0.4 - 0.2) = 0.3. Likewise 0.0 to
    // 0.5 gives 0.25 and 0.6 to 1.0 gives 0.8, which shows that each node uses its own range.
    EXPECT_NEAR(value(a, rotation), 0.3, 1e-9);
    EXPECT_NEAR(value(a, amplitude), 0.25, 1e-9);
    EXPECT_NEAR(value(b, amplitude), 0.8, 1e-9);
    // Exact equality, because a parameter without a range should not be written at all.
    EXPECT_EQ(value(a, scale), a_scale);
    EXPECT_EQ(value(b, rotation), b_rotation);
}

// A quality change has to mark render, heightmap and lighting dirty and discard accumulated
// samples, since those belong to the old resolution.
TEST_F(Dispatcher, QualityRestartsTheViewportRender) {
    terrain::Terrain_Context t{};
    terrain::Terrain_Context* saved = terrain::terrain_ctx;
    terrain::terrain_ctx = &t;
    // Non-zero on purpose, so the zeros expected below can only come from the command.
    t.accumulation_index = 7;
    t.accumulation_count = 9;
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"set-viewport-quality-high"});
    // Restored before the checks, so the global pointer does not outlive the local context it
    // referred to.
    terrain::terrain_ctx = saved;
    EXPECT_TRUE(t.render_dirty);
    EXPECT_TRUE(t.heightmap_dirty);
    EXPECT_TRUE(t.lighting_dirty);
    EXPECT_EQ(t.accumulation_index, 0);
    EXPECT_EQ(t.accumulation_count, 0);
}

TEST_F(Dispatcher, ProfilerAndResourceInspectorToggleTheirRetainedWindows) {
    Ui_Harness ui({640, 480}, false);
    // Looking a window up with the Closed option does not create it. The first assertion depends
    // on this, as it expects null before the first toggle.
    const auto window = [&](std::string_view name) {
        return qui::get_window(ui.ctx(), name, qui::Widget_Opts{qui::Widget_Opt::Closed});
    };
    ASSERT_EQ(window("Profiler"), nullptr);
    frame(ui, {"toggle-profiler"});
    ASSERT_NE(window("Profiler"), nullptr);
    EXPECT_TRUE(window("Profiler")->open);
    frame(ui, {"toggle-profiler"});
    // The window is still found after closing: toggling flips its open flag and keeps the object.
    EXPECT_FALSE(window("Profiler")->open);

    // The first pass opens the window and the second closes it. Both are expected to print the
    // line and request centring.
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        // The captured text is compared as a whole, so any other output to stdout during this
        // frame fails the test.
        testing::internal::CaptureStdout();
        frame(ui, {"toggle-resource-inspector"});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "RESOURCE INSPECTOR\n");
        qui::Window* w = window("Resource Inspector");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->open, open);
        EXPECT_TRUE(w->pending_position);
        EXPECT_EQ(w->pending_anchor, qui::Anchor::Center);
        EXPECT_EQ(w->pending_offset, (qui::Int2{0, 0}));
        // Cleared by hand so the second pass can tell that the toggle set it again, rather than
        // seeing the request left by the first.
        w->pending_position = false;
    }
}

// Node 0 stands for the final render. With nothing remembered the toggle stays at 0; after node
// 12, output 2 was viewed, it goes to 0 and then back to 12 and 2.
TEST_F(Dispatcher, FinalPreviewTwiceReturnsAndNothingPreviewedKeepsTheFinalRender) {
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"toggle-final-preview"});
    EXPECT_EQ(project().viewed_node, 0u);
    EXPECT_EQ(project().viewed_node_output, 0u);
    project().viewed_node = 12;
    project().viewed_node_output = 2;
    frame(ui, {});  // the selection is remembered every frame
    frame(ui, {"toggle-final-preview"});
    EXPECT_EQ(project().viewed_node, 0u);
    frame(ui, {"toggle-final-preview"});
    EXPECT_EQ(project().viewed_node, 12u);
    EXPECT_EQ(project().viewed_node_output, 2u);
}

TEST_F(Dispatcher, PauseOnTheExportTabIsIgnoredButForcePlayStarts) {
    Ui_Harness ui({640, 480}, false);
    // Tab 2 is the export tab. Playback is stopped on a fresh project, so an accepted "pause"
    // would have started it.
    command_state().viewport_tab = 2;
    frame(ui, {"pause"});
    EXPECT_FALSE(project().playing);
    frame(ui, {"force-play"});
    EXPECT_TRUE(project().playing);
}

// Time 5.0 is frame 300, so two steps reach 302 / 60, whichever way the timeline is tied to the
// simulation.
TEST_F(Dispatcher, StepOnceAdvancesBySixtiethsInBothTimelineModes) {
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        fresh();
        application().settings.sync_timeline_to_sim = sync;
        project().time = 5.0;
        Ui_Harness ui({640, 480}, false);
        frame(ui, {"step-once"});
        frame(ui, {"step-once"});
        EXPECT_NEAR(project().time, 5.0 + 2.0 / 60.0, 1e-12);
        EXPECT_FALSE(project().playing);
    }
}

// Six steps from frame 174 show frame 180 at its own time, as typing 180 gives, and the Constant key there
// reads; a time between two frames steps to the frame after the one shown.
TEST_F(Dispatcher, StepOnceLandsOnTheFrame) {
    for (bool sync : {false, true}) {
        SCOPED_TRACE(sync);
        fresh();
        application().settings.sync_timeline_to_sim = sync;
        // Added again in each pass, because fresh() deleted the previous graph together with its
        // nodes.
        nodes::Node_Heightmap_Base* base = add_keyed_rotation(project().graph);
        ASSERT_NE(base, nullptr);
        project().time = 174 / 60.0;
        Ui_Harness ui({640, 480}, false);
        for (int i = 0; i < 5; ++i) frame(ui, {"step-once"});
        // Exact equality demands a time derived from the frame number. Adding 1/60 repeatedly
        // could collect rounding error and miss the key by a hair.
        EXPECT_EQ(project().time, 179 / 60.0);
        // A Constant key holds its value up to the next key, so frame 179 still reads 90 and the
        // change to 270 appears at frame 180.
        EXPECT_EQ(base->rotation, 90);
        frame(ui, {"step-once"});
        EXPECT_EQ(project().time, 180 / 60.0);
        EXPECT_EQ(project().time, 3.0);
        EXPECT_EQ(base->rotation, 270);

        // 1.2345 * 60 is about 74.07, so frame 74 is shown and the step goes to 75 / 60 = 1.25.
        project().time = 1.2345;
        frame(ui, {"step-once"});
        EXPECT_EQ(project().time, 75 / 60.0);
        EXPECT_FALSE(project().playing);
    }
}

TEST_F(Dispatcher, QuitCleanEndsDirtyAsksAndForceQuitNeverAsks) {
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"quit"});
    EXPECT_TRUE(platform.quit);

    // Clears the quit flag left by the clean quit; otherwise the dirty case could not show that
    // the program stays.
    fresh();
    project_mark_unsaved(current_project());
    Ui_Harness dirty({640, 480}, false);
    frame(dirty, {"quit"});
    EXPECT_FALSE(platform.quit);
    EXPECT_EQ(quit_prompts, 1);
    frame(dirty, {"force-quit"});
    EXPECT_TRUE(platform.quit);
    // The count is still 1, so "force-quit" ended the run without going through the prompt hook.
    EXPECT_EQ(quit_prompts, 1);
}

// With the project shell's prompt: the question, then "Cancel" keeps the program and "Don't Save" ends it.
TEST_F(Dispatcher, DirtyQuitAsksAndTheDialogButtonsDecide) {
    App& app = application();
    // Replaces the counting stub, so this test follows the dialog and the pending action instead
    // of quit_prompts.
    app_hooks().quit_with_unsaved_changes = quit_with_unsaved_changes;
    project_mark_unsaved(current_project());
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"quit"});
    EXPECT_FALSE(platform.quit);
    EXPECT_TRUE(app.dialog.open);
    EXPECT_EQ(app.dialog.header, "The current project has unsaved changes.");
    // The quit is parked here while the question is open and runs once an answer allows it.
    EXPECT_EQ(app.pending_action, &request_quit);
    // The callback is called directly with the button's index, so no dialog needs to be drawn.
    unsaved_changes_callback(nullptr, 1);  // "Cancel"
    EXPECT_FALSE(platform.quit);
    unsaved_changes_callback(nullptr, 2);  // "Don't Save"
    EXPECT_TRUE(platform.quit);
    // Neither fresh() nor TearDown() touches the dialog or the pending action, so they are cleared
    // here to keep them out of later tests.
    app.dialog = Dialog_State();
    app.pending_action = nullptr;
}

// "Save" chosen in the drawn question (Return picks it): the project is written to its path and made
// clean, then the run ends; a save that fails shows its error and the program stays.
TEST_F(Dispatcher, SaveAnsweringTheQuitQuestionWritesTheProjectThenEndsTheRun) {
    App& app = application();
    struct Case {
        const char* path;
        bool saved;
    };
    // The first path can be written; the second uses a prefix that makes the save fail.
    for (const Case& c : {Case{"exe://quit.relvyn", true}, Case{"nowhere://quit.relvyn", false}}) {
        SCOPED_TRACE(c.path);
        fresh();
        // Has to follow fresh(), which installs the counting stub again on each pass.
        app_hooks().quit_with_unsaved_changes = quit_with_unsaved_changes;
        // Gives the saved file some content: the reloaded graph must hold exactly one node.
        add_node(project().graph, "Node_Heightmap_Noise");
        project().path = c.path;
        project_mark_unsaved(current_project());
        Ui_Harness ui({640, 480});
        // Draws the dialog before dispatching. A question raised by "quit" is therefore first
        // drawn in the following frame, which is why an empty frame comes before the key press.
        const auto frame_with_dialog = [&](std::vector<std::string> commands) {
            ui.advance(1.0 / 60);
            ui.raw_frame([&](qui::Context& ctx) {
                qui::dialog_window(ctx, app.dialog);
                for (const std::string& command : commands) qui::perform_shortcut(ctx, command);
                command_dispatcher(ctx);
            });
        };
        frame_with_dialog({"quit"});
        ASSERT_EQ(app.pending_action, &request_quit);
        ASSERT_EQ(app.dialog.buttons.front(), "Save");
        frame_with_dialog({});  // the question is drawn
        EXPECT_FALSE(platform.quit);
        ui.tap(qui::Key::Return);
        frame_with_dialog({});
        // The run may end only after a successful save; on failure the project also stays dirty,
        // so the work is not lost.
        EXPECT_EQ(platform.quit, c.saved);
        EXPECT_EQ(project_is_dirty(current_project()), !c.saved);
        if (c.saved) {
            // Loads a second project beside the current one, so it is deleted separately here.
            Project_Load_Result loaded = load_project(c.path);
            ASSERT_TRUE(loaded.ok);
            EXPECT_EQ(loaded.project->graph->nodes.size(), 1u);
            delete_project(loaded.project);
        } else {
            // The error uses the same dialog object as the question and replaces its contents.
            EXPECT_EQ(app.dialog.title, "Could not save project");
        }
        app.dialog = Dialog_State();
        app.pending_action = nullptr;
    }
}

// The debug setting is off by default, so the command has no effect here; the table above turns it
// on first to see the panel appear.
TEST_F(Dispatcher, ToggleDebugNeedsTheDebugSetting) {
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"toggle-debug"});
    EXPECT_FALSE(application().show_debug_panel);
}

TEST_F(Dispatcher, MetersPerPixelIsTakenOnlyForGridsOf512To16384PointsAfterTheSizeOfTheFrame) {
    struct Case {
        std::vector<std::string> commands;
        f64 mpp;
        // A refused value is not consumed and still reads as performed after the frame.
        bool left_pending;
    };
    // Points per side are size / metres per pixel. 8192 / (1/32) = 262144 is too many and 256 / 32
    // = 8 too few, so both keep the value set by the size command. The last case lists the size
    // second, yet 0.5 survives because the size is applied first; the other order would end at
    // 0.25.
    const std::vector<Case> cases = {
        {{"set-terrain_size-8192", "set-meters_per_pixel-1/32"}, 8.0, true},
        {{"set-terrain_size-8192", "set-meters_per_pixel-1"}, 1.0, false},
        {{"set-terrain_size-256", "set-meters_per_pixel-32"}, 0.25, true},
        {{"set-meters_per_pixel-1/2", "set-terrain_size-256"}, 0.5, false},  // 256 / 0.5 = 512
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands[0] + " " + c.commands[1]);
        fresh();
        Ui_Harness ui({640, 480}, false);
        frame(ui, c.commands);
        EXPECT_EQ(project().settings.meters_per_pixel, c.mpp);
        const std::string& last = c.commands[1];
        // The last case ends with the size command, so its pending flag is not checked.
        if (last.starts_with("set-meters")) { EXPECT_EQ(qui::was_command_performed(ui.ctx(), last), c.left_pending); }
    }
}

TEST_F(Dispatcher, SwitchToPreviousNodeGoesBackAndForth) {
    Ui_Harness ui({640, 480}, false);
    graph::Graph_Context* g = project().graph;
    g->active_node_id = 11;
    // The dispatcher sees the active node only when it runs. Without a frame here, 22 would
    // replace 11 before 11 was ever observed.
    frame(ui, {});
    g->active_node_id = 22;
    frame(ui, {});
    frame(ui, {"switch-to-previous-node"});
    EXPECT_EQ(g->active_node_id, 11u);
    // Lets the dispatcher observe 11 as the active node again, so that the next switch leads back
    // to 22.
    frame(ui, {});
    frame(ui, {"switch-to-previous-node"});
    EXPECT_EQ(g->active_node_id, 22u);
}

TEST_F(Dispatcher, ZoomStepsChainClampAndResizeTheStyle) {
    struct Case {
        f64 start;
        std::vector<std::string> commands;
        f64 expected;
    };
    // A step is 0.2 and the scale stays within 0.4 to 2.4: 2.3 + 0.2 is cut to 2.4 and 0.5 - 0.2
    // is raised to 0.4. A reset in the same frame is applied before the step, so 1.7 becomes 1.0
    // and then 1.2.
    const std::vector<Case> cases = {
        {2.3, {"zoom-in"}, 2.4},
        {2.4, {"zoom-in"}, 2.4},
        {0.5, {"zoom-out"}, 0.4},
        {1.7, {"reset-zoom", "zoom-in"}, 1.2},
        {1.0, {"zoom-in", "zoom-in"}, 1.2},  // performed twice in one frame: acts once
        {std::nan(""), {"zoom-in"}, 1.2},    // a broken scale counts as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // A new harness for each case, so no scale or pending command carries over from the one
        // before.
        Ui_Harness ui({640, 480}, false);
        ui.ctx().style.scale = c.start;
        frame(ui, c.commands);
        EXPECT_NEAR(ui.ctx().style.scale, c.expected, 1e-9);
    }
    Ui_Harness ui({640, 480}, false);
    frame(ui, {"reset-zoom", "zoom-in"});
    const qui::Style defaults = qui::default_style();
    // Sizes are whole numbers: a default of 22, for example, becomes 26.4 at scale 1.2 and is
    // rounded to 26.
    EXPECT_EQ(ui.ctx().style.sizes[usize(qui::Size_Id::Height)], 26);
    EXPECT_EQ(ui.ctx().style.font_sizes[usize(qui::Font_Id::Font)], 14);
    // Checks the whole size table against the defaults. The lower bound of 1 matters for tiny
    // entries: a default of 0 would scale to 0 and is expected as 1.
    for (usize i = 0; i < defaults.sizes.size(); ++i)
        EXPECT_EQ(ui.ctx().style.sizes[i], std::max<i64>(1, qui::round_half_away(defaults.sizes[i] * 1.2))) << i;
}

}  // namespace
