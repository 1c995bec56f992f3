// The frame's undo and redo with the project commands after them, the MIDI input of step 14 against
// the scripted RtMidi, the idle wait (what keeps a frame out of it; what ends it: an SDL event, also
// pushed from another thread, a MIDI message, a recovery autosave falling due), and the shutdown's
// release of the MIDI input. Real SDL window, "null" UI back end.
#include <atomic>
#include <functional>
#include <thread>

#include "app_loop_fixture.h"
#include "graph/midi_fake.h"
#include "graph/midi_handler.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/shortcuts.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/steps.h"
#include "relvyn/config/file.h"
#include "relvyn/terrain/terrain.h"

namespace {

using namespace relvyn;
using app_loop_test::App_Loop;
using midi_test::fake;
using qui::sdl::Platform;

class App_Steps : public App_Loop {
public:
    // The UI clock's reading.
    f64 now = 1000;
    inline static App_Steps* steps_current = nullptr;

    void add_heightmap_node() {
        graph::Node* n = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Base"));
        graph::add_node_without_selecting(current_project()->graph, n);
    }

protected:
    void SetUp() override {
        App_Loop::SetUp();
        if (!p) return;
        steps_current = this;
        graph::set_midi_api(nullptr);
        graph::midi_fini();
        fake() = midi_test::Fake_Midi{};
        graph::set_midi_api(midi_test::fake_api());
        App& app = application();
        app.keep_awake = false;
        app.last_activity_time = 0;
        app.export_ctx.items.clear();
        app.settings.recovery_autosave_interval = 0;
        saved_terrain = terrain::terrain_ctx;
        terrain::terrain_ctx = nullptr;
        p->ctx->clock = [](void*) { return steps_current->now; };
        // No input in the last frames.
        p->ctx->io.last_input_frame = p->ctx->current_frame - FRAMES_AFTER_INPUT;
        // The window as after the first frame: shown.
        SDL_ShowWindow(p->window);
        idle_window_hidden_last_frame() = false;
        // The suite's other programs share this display: their windows take the focus and the pointer
        // from this one at any moment, and the events that brings would end a wait before what a test
        // sends. They are not queued while the test runs; the queue then starts empty.
        for (usize i = 0; i < std::size(WINDOW_SYSTEM_EVENTS); ++i)
            window_system_event_state[i] = SDL_EventState(WINDOW_SYSTEM_EVENTS[i], SDL_IGNORE);
        drain_events();
    }

    void TearDown() override {
        if (p) {
            for (usize i = 0; i < std::size(WINDOW_SYSTEM_EVENTS); ++i)
                SDL_EventState(WINDOW_SYSTEM_EVENTS[i], window_system_event_state[i]);
            p->ctx->clock = qui::realtime_clock;
        }
        graph::midi_fini();
        EXPECT_EQ(fake().live_handles, 0) << "an RtMidi input was not freed";
        graph::set_midi_api(nullptr);
        terrain::terrain_ctx = saved_terrain;
        application().export_ctx.items.clear();
        application().keep_awake = false;
        steps_current = nullptr;
        App_Loop::TearDown();
    }

    // Empties SDL's queue, the window system's late events included.
    static void drain_events() {
        SDL_PumpEvents();
        SDL_FlushEvents(0, 0xFFFF);
    }

    static void push_user_event() {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }

    static int queued_user_events() {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT);
    }

    // A frame at the UI clock `t`.
    void frame_at(f64 t) {
        now = t;
        frame();
    }

    terrain::Terrain_Context* saved_terrain = nullptr;
    static constexpr u32 WINDOW_SYSTEM_EVENTS[] = {SDL_WINDOWEVENT, SDL_SYSWMEVENT, SDL_MOUSEMOTION};
    u8 window_system_event_state[std::size(WINDOW_SYSTEM_EVENTS)] = {};
};

// ---- Undo and redo in the frame -------------------------------------------------------------------------

int restarts = 0;
int commands = 0;

TEST_F(App_Steps, ABurstOfEditsRestsIntoOneSnapshotAndUndoRestartsTheEngineWithoutProjectCommands) {
    restarts = commands = 0;
    project_environment().restart_engine = [](Project*) { ++restarts; };
    app_hooks().project_commands = [](Platform*) { ++commands; };
    // Step 2 stands in for the user: an edit with its input time, or a command.
    static const char* command = nullptr;
    static bool edit = false;
    app_hooks().update_imported_models = [](Platform* pl) {
        if (edit) {
            steps_current->add_heightmap_node();
            pl->ctx->io.last_input_time = steps_current->now;
        }
        if (command) qui::perform_shortcut(*pl->ctx, command);
    };
    Project* project = current_project();
    const usize nodes_before = project->graph->nodes.size();

    // The untouched project's first snapshot.
    p->ctx->io.last_input_time = 999;
    frame_at(1000);
    ASSERT_EQ(project->undo.entries.size(), 1u);
    const int commands_after_baseline = commands;

    // Edits 10 ms apart: no snapshot while they go on, the project commands run in every frame.
    edit = true;
    for (int i = 0; i < 5; ++i) frame_at(1001 + 0.01 * i);
    edit = false;
    EXPECT_EQ(project->undo.entries.size(), 1u);
    EXPECT_EQ(commands, commands_after_baseline + 5);
    frame_at(1001.04 + 0.049);  // not yet rested
    EXPECT_EQ(project->undo.entries.size(), 1u);
    EXPECT_EQ(commands, commands_after_baseline + 6);
    frame_at(1001.04 + 0.06);   // rested: one snapshot, and no commands in that frame
    EXPECT_EQ(project->undo.entries.size(), 2u);
    EXPECT_EQ(commands, commands_after_baseline + 6);
    EXPECT_TRUE(project_is_dirty(project));
    EXPECT_EQ(project->graph->nodes.size(), nodes_before + 5);
    EXPECT_EQ(restarts, 0);

    // Undo: the graph before the burst, the engine restarted, no commands.
    command = "undo";
    frame_at(1003);
    EXPECT_EQ(current_project()->graph->nodes.size(), nodes_before);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(commands, commands_after_baseline + 6);

    // Undo at the first snapshot changes nothing, the engine included; the commands run.
    frame_at(1004);
    EXPECT_EQ(current_project()->graph->nodes.size(), nodes_before);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(commands, commands_after_baseline + 7);

    // Redo brings the burst back.
    command = "redo";
    frame_at(1005);
    EXPECT_EQ(current_project()->graph->nodes.size(), nodes_before + 5);
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(commands, commands_after_baseline + 7);
    command = nullptr;
}

TEST_F(App_Steps, NoCommitNorUndoWhileAWidgetIsActive) {
    restarts = commands = 0;
    project_environment().restart_engine = [](Project*) { ++restarts; };
    app_hooks().project_commands = [](Platform*) { ++commands; };
    // A slider held through the frame: the widget is active when step 17 runs.
    app_hooks().update_imported_models = [](Platform* pl) {
        pl->ctx->active_id = 42;
        qui::perform_shortcut(*pl->ctx, "undo");
    };
    p->ctx->io.last_input_time = 999;
    frame_at(1000);
    EXPECT_TRUE(current_project()->undo.entries.empty());
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(commands, 1);  // the commands still run
}

// ---- MIDI input of the frame --------------------------------------------------------------------------

class App_Midi : public App_Steps {
protected:
    void SetUp() override {
        App_Steps::SetUp();
        if (!p) return;
        app_hooks().midi_input = app_midi_input;
        application().settings.enable_midi_support = true;
        application().settings.midi_port = 0;
    }
    static const graph::Midi_Entry& entry(int channel, int number) {
        return graph::midi_handler().entries[channel][number];
    }
};

TEST_F(App_Midi, TheFramePollsTheChosenPortAndFillsTheTable) {
    fake().ports = {"Through", "Keys"};
    fake().send({0xB3, 0x07, 0x64});  // control change
    fake().send({0x90, 0x3C, 0x40});  // note on and note off in one frame
    fake().send({0x80, 0x3C, 0x00});
    fake().send({0xC5, 0x10});        // two bytes: program change
    frame();
    EXPECT_EQ(graph::midi_handler().open_port, 0);
    EXPECT_EQ(graph::midi_get_value(3, 7), 100.0 / 127.0);
    EXPECT_EQ(entry(0, 0x3C).velocity, 64);
    EXPECT_EQ(entry(0, 0x3C).released, 1);
    EXPECT_EQ(graph::midi_handler().messages.back(), (graph::Midi_Message{0xC5, 0x10, 0x00}));
    EXPECT_EQ(entry(5, 0x10).velocity + entry(5, 0x10).value + entry(5, 0x10).released, 0);
    // The next frame clears the released note.
    frame();
    EXPECT_EQ(entry(0, 0x3C).velocity, 0);
    EXPECT_EQ(entry(0, 0x3C).released, 0);
    EXPECT_EQ(graph::midi_get_value(3, 7), 100.0 / 127.0);
}

TEST_F(App_Midi, SettingsDecideWhetherAndWhichPortIsOpened) {
    const struct {
        const char* what;
        bool enabled;
        i64 port;
        i64 creates;
        i64 open_port;
    } cases[] = {
        {"disabled", false, 0, 0, -1},
        {"port out of range", true, 2, 1, -1},
        {"negative port", true, -1, 1, -1},
        {"second port", true, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        graph::midi_fini();
        fake() = midi_test::Fake_Midi{};
        fake().ports = {"A", "B"};
        application().settings.enable_midi_support = c.enabled;
        application().settings.midi_port = c.port;
        frame();
        EXPECT_EQ(fake().creates, c.creates);
        EXPECT_EQ(graph::midi_handler().open_port, c.open_port);
        const bool opened = std::any_of(fake().calls.begin(), fake().calls.end(),
                                        [](const std::string& s) { return s.rfind("open", 0) == 0; });
        EXPECT_EQ(opened, c.open_port >= 0);
    }
}

TEST_F(App_Midi, AFailedStartIsRetriedInTheNextFrame) {
    fake().create_fails = true;
    frame();
    EXPECT_EQ(fake().creates, 1);
    EXPECT_EQ(graph::midi_handler().input, nullptr);
    EXPECT_EQ(fake().live_handles, 0);
    fake().create_fails = false;
    frame();  // still no ports
    EXPECT_EQ(fake().creates, 2);
    fake().ports = {"Keys"};
    fake().send({0xB0, 1, 127});
    frame();
    EXPECT_EQ(fake().creates, 3);
    EXPECT_EQ(graph::midi_handler().open_port, 0);
    EXPECT_EQ(graph::midi_get_value(0, 1), 1.0);
}

TEST_F(App_Midi, TheShutdownReleasesTheMidiInput) {
    fake().ports = {"Keys"};
    frame();
    ASSERT_EQ(fake().live_handles, 1);
    App& app = application();
    config_targets() = Config_Targets{&app.settings, p->ctx, &app.live_layout, &p->debug_delay, &app.window_to_open};
    shutdown_application(app);
    p = nullptr;  // the shutdown closed the window and the user interface
    EXPECT_EQ(fake().live_handles, 0);
    EXPECT_EQ(graph::midi_handler().input, nullptr);
}

// ---- The idle wait ------------------------------------------------------------------------------------------

TEST_F(App_Steps, EveryActivitySourceKeepsTheFrameOutOfTheWait) {
    App& app = application();
    Project* project = current_project();
    qui::Context& ui = *p->ctx;
    terrain::Terrain_Context terrain;
    terrain.initialized = true;
    fake().ports = {"Keys"};
    struct Case {
        const char* what;
        void (*set)(qui::Context&, App&, Project*, terrain::Terrain_Context&);
    };
    const Case cases[] = {
        {"input 3 s ago", [](qui::Context& u, App&, Project*, terrain::Terrain_Context&) { u.io.last_input_time = 103; }},
        {"mouse moved", [](qui::Context& u, App&, Project*, terrain::Terrain_Context&) { u.io.mouse_delta = {1, 0}; }},
        {"global click",
         [](qui::Context& u, App&, Project*, terrain::Terrain_Context&) { u.io.global_mouse_click.complete = true; }},
        {"MIDI message",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context&) {
             fake().send({0xB0, 1, 1});
             graph::midi_poll(true, 0);
         }},
        {"keep awake", [](qui::Context&, App& a, Project*, terrain::Terrain_Context&) { a.keep_awake = true; }},
        {"playback", [](qui::Context&, App&, Project* pr, terrain::Terrain_Context&) { pr->playing = true; }},
        {"export item",
         [](qui::Context&, App& a, Project*, terrain::Terrain_Context&) {
             static int item;
             a.export_ctx.items.push_back(reinterpret_cast<Export_Item*>(&item));
         }},
        {"terrain work",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context& t) {
             t.work_pending = true;
             terrain::terrain_ctx = &t;
         }},
        {"the viewport drew a new picture",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context& t) {
             t.render_drawn = true;
             terrain::terrain_ctx = &t;
         }},
        {"the viewport's final render still refining",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context& t) {
             t.render_work_pending = true;
             terrain::terrain_ctx = &t;
         }},
        {"input events wait in the queue",
         [](qui::Context& u, App&, Project*, terrain::Terrain_Context&) { u.io.queued_input.emplace_back(); }},
        {"input two frames ago, however long the frames took",
         [](qui::Context& u, App&, Project*, terrain::Terrain_Context&) {
             u.io.last_input_frame = u.current_frame - (FRAMES_AFTER_INPUT - 1);
         }},
        {"manipulator program still building",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context&) {
             qrf::gizmos::gizmo_render_state().programs_pending = true;
         }},
        {"window not shown yet",
         [](qui::Context&, App&, Project*, terrain::Terrain_Context&) {
             qui::sdl::sdl_calls.get_window_flags = [](SDL_Window* w) {
                 return SDL_GetWindowFlags(w) & ~Uint32(SDL_WINDOW_SHOWN);
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.last_activity_time = 100;
        ui.current_time = 106;
        ui.io.last_input_time = 0;
        ui.io.mouse_delta = {};
        ui.io.global_mouse_click.complete = false;
        project->playing = false;
        app.keep_awake = false;
        app.export_ctx.items.clear();
        terrain.work_pending = terrain.render_drawn = terrain.render_work_pending = false;
        terrain::terrain_ctx = nullptr;
        qrf::gizmos::gizmo_render_state().programs_pending = false;
        qui::sdl::sdl_calls.get_window_flags = SDL_GetWindowFlags;
        ui.io.queued_input.clear();
        ui.current_frame = 50;
        ui.io.last_input_frame = ui.current_frame - FRAMES_AFTER_INPUT;
        graph::midi_poll(true, 0);  // a quiet poll
        c.set(ui, app, project, terrain);
        // Were the frame to wait, this event would end it.
        push_user_event();
        EXPECT_EQ(idle_wait(ui, app, project, false), Idle_Wake::Not_Idle);
        EXPECT_GE(app.last_activity_time, 103);
        EXPECT_FALSE(app.keep_awake) << "cleared by every idle step";
        drain_events();
    }
    terrain::terrain_ctx = nullptr;
    qrf::gizmos::gizmo_render_state().programs_pending = false;
    project->playing = false;
    app.export_ctx.items.clear();
    qui::sdl::sdl_calls.get_window_flags = SDL_GetWindowFlags;
    ui.io.queued_input.clear();
    ui.io.last_input_frame = ui.current_frame - FRAMES_AFTER_INPUT;

    // The first frame after the window was shown draws before any wait.
    app.last_activity_time = 100;
    ui.current_time = 106;
    push_user_event();
    EXPECT_EQ(idle_wait(ui, app, project, false), Idle_Wake::Not_Idle);
    drain_events();

    // Nothing of it: more than 5 s after the last activity the frame waits until the event.
    app.last_activity_time = 100;
    ui.current_time = 105.5;
    ui.io.mouse_delta = {};
    ui.io.global_mouse_click.complete = false;
    graph::midi_poll(true, 0);
    now = 105.6;
    push_user_event();
    EXPECT_EQ(idle_wait(ui, app, project, false), Idle_Wake::Event);
    EXPECT_EQ(app.last_activity_time, 105.6) << "the clock's reading when the wait ended";
    // Exactly 5 s is not yet idle.
    app.last_activity_time = 100;
    ui.current_time = 105;
    EXPECT_EQ(idle_wait(ui, app, project, false), Idle_Wake::Not_Idle);
}

// The home screen's frame rests as a project's does, and only what runs there keeps it awake: the
// engine, the viewport, the manipulators and the playback do not advance on the home screen, and the
// recovery autosave does not run there, so none of them keeps it from waiting; an export, input, or a
// thumbnail whose record has arrived does. A record arriving while it waits ends the wait.
TEST_F(App_Steps, TheHomeScreenRestsAndOnlyWhatRunsThereKeepsItAwake) {
    App& app = application();
    qui::Context& ui = *p->ctx;
    Project* project = current_project();
    terrain::Terrain_Context terrain;
    terrain.initialized = true;
    terrain.work_pending = terrain.render_drawn = terrain.render_work_pending = true;
    terrain::terrain_ctx = &terrain;
    project->playing = true;
    qrf::gizmos::gizmo_render_state().programs_pending = true;
    app_hooks().recovery_autosave = [](Platform*) {};
    app.settings.recovery_autosave_interval = 60;
    app.settings.last_autosave_time = 0;
    // A thumbnail of a project file whose record is still being read.
    qui::thumbnail::Thumbnail_Context& thumbnails = qui::thumbnail::thumbnail_context();
    qui::thumbnail::Project_Read read;
    read.pending.store(true);
    qui::thumbnail::Thumbnail entry;
    entry.kind = qui::thumbnail::Thumbnail_Kind::Project;
    entry.project = &read;
    thumbnails.pending.push_back(&entry);
    const auto reset = [&] {
        app.last_activity_time = 100;
        app.arrival_frames = 0;
        ui.current_time = 106;
        now = 107;
        drain_events();
    };
    struct Case {
        const char* what;
        bool home;
        std::function<void()> set, undo;
        Idle_Wake wake;
        // An event pushed before the frame: it ends a wait that nothing else ends (a wait that an event
        // queued first would end as soon).
        bool event = true;
    };
    static int item;
    const Case cases[] = {
        {"home screen: engine, viewport, manipulators, playback and autosave do not count", true, [] {}, [] {},
         Idle_Wake::Event},
        {"a project's frame: the engine's work keeps it awake", false, [] {}, [] {}, Idle_Wake::Not_Idle},
        {"a project's frame with nothing but the autosave due: it ends the wait", false,
         [&] { terrain::terrain_ctx = nullptr, project->playing = false, qrf::gizmos::gizmo_render_state().programs_pending = false; },
         [&] { terrain::terrain_ctx = &terrain, project->playing = true, qrf::gizmos::gizmo_render_state().programs_pending = true; },
         Idle_Wake::Autosave, false},
        {"home screen: an export item", true,
         [&] { app.export_ctx.items.push_back(reinterpret_cast<Export_Item*>(&item)); },
         [&] { app.export_ctx.items.clear(); }, Idle_Wake::Not_Idle},
        {"home screen: input two frames ago", true,
         [&] { ui.io.last_input_frame = ui.current_frame - (FRAMES_AFTER_INPUT - 1); },
         [&] { ui.io.last_input_frame = ui.current_frame - FRAMES_AFTER_INPUT; }, Idle_Wake::Not_Idle},
        {"home screen: a thumbnail's record has arrived", true, [&] { read.pending.store(false); },
         [&] { read.pending.store(true); }, Idle_Wake::Not_Idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        app.show_home_screen = c.home;
        c.set();
        if (c.event) push_user_event();
        EXPECT_EQ(frame_idle_wait(ui, app), c.wake);
        c.undo();
    }

    // An arrival seen by a frame keeps it and the next (which takes the work in and draws it) from
    // waiting, without starting the idle delay again: the frame after them rests.
    reset();
    app.show_home_screen = true;
    read.pending.store(false);
    EXPECT_EQ(frame_idle_wait(ui, app), Idle_Wake::Not_Idle);
    read.pending.store(true);  // taken in
    EXPECT_EQ(frame_idle_wait(ui, app), Idle_Wake::Not_Idle);
    EXPECT_EQ(app.last_activity_time, 100);
    push_user_event();
    EXPECT_EQ(frame_idle_wait(ui, app), Idle_Wake::Event);

    // Waiting on the home screen, the record arriving on another thread ends the wait; the next frame
    // takes it in and is shown, and the idle delay does not start again.
    reset();
    std::atomic<bool> waiting{false};
    std::thread reader([&] {
        while (!waiting.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        read.pending.store(false);
    });
    waiting = true;
    const Idle_Wake wake = frame_idle_wait(ui, app);
    reader.join();
    EXPECT_EQ(wake, Idle_Wake::Work);
    EXPECT_EQ(app.last_activity_time, 100) << "an arrival is no activity";
    read.pending.store(true);  // the next frame took it in
    EXPECT_EQ(frame_idle_wait(ui, app), Idle_Wake::Not_Idle) << "the frame that shows it";
    push_user_event();
    EXPECT_EQ(frame_idle_wait(ui, app), Idle_Wake::Event) << "then the program rests";
    app.arrival_frames = 0;

    std::erase(thumbnails.pending, &entry);
    entry.project = nullptr;
    app.show_home_screen = false;
    terrain::terrain_ctx = nullptr;
    project->playing = false;
    qrf::gizmos::gizmo_render_state().programs_pending = false;
    app_hooks().recovery_autosave = nullptr;
}

TEST_F(App_Steps, TheIdleClockStartsAtTheStartUp) {
    App& app = application();
    now = 1.7e9;  // a wall clock of our days
    app.last_activity_time = 0;
    install_frame_steps(app);
    EXPECT_EQ(app.last_activity_time, 1.7e9);
    EXPECT_EQ(app_hooks().midi_input, app_midi_input);
    EXPECT_EQ(app_hooks().project_commands, app_project_commands);
    EXPECT_EQ(app_hooks().idle_wait, app_idle_wait);
    // The first frames after the start do not wait.
    push_user_event();
    p->ctx->current_time = now + 1;
    p->ctx->io.last_input_time = 0;
    EXPECT_EQ(idle_wait(*p->ctx, app, current_project(), false), Idle_Wake::Not_Idle);
}

TEST_F(App_Steps, AnEventPushedFromAnotherThreadEndsTheWait) {
    App& app = application();
    qui::Context& ui = *p->ctx;
    // A bound on a broken wait: a recovery autosave falls due after a minute of the real clock.
    ui.clock = qui::realtime_clock;
    app.settings.recovery_autosave_interval = 60;
    app.settings.last_autosave_time = qui::realtime_clock(nullptr);
    app.last_activity_time = 0;
    ui.current_time = 10;
    ui.io.last_input_time = 0;
    drain_events();
    std::atomic<bool> waiting{false};
    std::thread pusher([&] {
        while (!waiting.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        push_user_event();
    });
    waiting = true;
    const Idle_Wake wake = idle_wait(ui, app, current_project(), true);
    pusher.join();
    EXPECT_EQ(wake, Idle_Wake::Event);
    EXPECT_EQ(queued_user_events(), 1) << "the wait leaves the event to the next frame";
}

TEST_F(App_Steps, AMidiMessageEndsTheWaitAndReachesTheTable) {
    App& app = application();
    qui::Context& ui = *p->ctx;
    fake().ports = {"Keys"};
    graph::midi_poll(true, 0);
    const struct {
        std::vector<u8> message;
        int channel, number;
        f64 value;
        bool triggered;
    } cases[] = {
        {{0xB3, 0x07, 0x64}, 3, 7, 100.0 / 127.0, false},
        {{0x92, 0x3C, 0x40}, 2, 0x3C, 0, true},
    };
    for (const auto& c : cases) {
        app.last_activity_time = 0;
        ui.current_time = 10;
        fake().send(c.message);
        drain_events();
        EXPECT_EQ(idle_wait(ui, app, current_project(), false), Idle_Wake::Midi);
        EXPECT_EQ(graph::midi_get_value(c.channel, c.number), c.value);
        EXPECT_EQ(graph::midi_get_triggered(c.channel, c.number), c.triggered);
        const graph::Midi_Message m{c.message[0], c.message[1], c.message[2]};
        EXPECT_EQ(graph::midi_handler().messages.back(), m) << "MIDI learn sees the waking message";
        EXPECT_TRUE(fake().queue.empty());
    }
}

TEST_F(App_Steps, ARecoveryAutosaveFallingDueEndsTheWait) {
    App& app = application();
    qui::Context& ui = *p->ctx;
    Application_Settings& s = app.settings;
    s.recovery_autosave_interval = 60;
    s.last_autosave_time = 1000;
    const struct {
        bool installed;
        f64 interval, now;
        bool due;
    } cases[] = {
        {true, 60, 1059.9, false}, {true, 60, 1060, true}, {false, 60, 5000, false},
        {true, 0, 5000, false},    {true, -1, 5000, false},
    };
    for (const auto& c : cases) {
        s.recovery_autosave_interval = c.interval;
        EXPECT_EQ(autosave_due(s, c.installed, c.now), c.due) << c.installed << " " << c.interval << " " << c.now;
    }
    s.recovery_autosave_interval = 60;
    now = 1061;
    app.last_activity_time = 0;
    ui.current_time = 1061;
    drain_events();
    EXPECT_EQ(idle_wait(ui, app, current_project(), true), Idle_Wake::Autosave);
    // The autosave is no activity: the frame that writes the file rests again at once (where the idle
    // delay's five seconds of frames once followed every autosave, a minute apart, at rest).
    EXPECT_EQ(app.last_activity_time, 0);
    s.last_autosave_time = 1061;
    ui.current_time = 1061.5;
    push_user_event();
    EXPECT_EQ(idle_wait(ui, app, current_project(), true), Idle_Wake::Event);
}

}  // namespace
