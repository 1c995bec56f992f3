// The real program under a private X server, a Noise -> Fluvial Erosion -> Renderer graph in view (2048 m
// terrain at 2 m a texel: work resolution 1024), driven with keys as a user would: the time from the
// graph's last edit to a settled viewport.
//
// The program draws while the terrain engine has work and for `IDLE_AFTER_SECONDS` after its last
// activity, then stops drawing until the next input. Every frame it draws reaches the X server as damage
// to its window, so the frames are watched from outside: the viewport has settled at the last frame
// before the pause, less the idle delay (to within one frame, the one in which the engine's last work
// ended). Three runs in one program:
//   load    from the window's mapping to settled (the whole graph from nothing, program builds included)
//   delete  the three nodes selected (a click on the graph editor's canvas, ctrl+a) and deleted (Delete)
//   undo    ctrl+z: the nodes are back, the engine restarts and computes Noise and Fluvial Erosion
//           again; the edit this bench is about
// Each with the Renderer's bloom at its default (50 %: the preview's tone mapping adds the glow) and at 0.
// Pictures of the window after each run go to RELVYN_BENCH_OUTPUT (default: the working folder).
//
// Needs Xvfb, xdotool and ImageMagick's `import` (as the program's tests do). Build in a Release build
// directory of its own with -DRELVYN_BENCH=ON and the tests' support library (-DRELVYN_TESTS=ON); the
// numbers of a sanitized build mean nothing. RELVYN_SETTLE_PROGRAM names another build of the program to
// run instead of this build's (to compare two builds with one bench).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/app/steps.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using test_support::monotonic_seconds;

// The project: Noise -> Fluvial Erosion -> Renderer (the viewport shows the Renderer's input), every
// parameter at its default but the Renderer's bloom intensity (%), which decides whether the preview's
// tone mapping adds a glow.
bool write_project(const std::string& path, f64 bloom_intensity) {
    graph::Registry registry;
    relvyn::nodes::register_node_types(&registry);
    relvyn::project_environment() = relvyn::Project_Environment{};
    relvyn::project_environment().registry = &registry;
    relvyn::Project* p = relvyn::new_project_with_graph();
    p->settings.terrain_size_in_meters = 2048;
    p->settings.meters_per_pixel = 2;
    graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
    graph::Node* fluvial = graph::new_node(&registry, registry.node_string_type_map.at("Node_Filter_Fluvial_Erosion"));
    graph::Node* renderer = graph::new_node(&registry, registry.node_string_type_map.at("Node_Renderer"));
    bool ok = noise && fluvial && renderer;
    if (ok) {
        noise->pos = {-400, 0};
        fluvial->pos = {0, 0};
        renderer->pos = {400, 0};
        for (graph::Node* n : {noise, fluvial, renderer}) graph::add_node_without_selecting(p->graph, n);
        ok = graph::link_pin(&registry, noise->outputs[0], fluvial->inputs[0]).ok &&
             graph::link_pin(&registry, fluvial->outputs[0], renderer->inputs[0]).ok;
        graph::node_as<relvyn::nodes::Node_Renderer>(renderer)->bloom_intensity = bloom_intensity;
        p->graph->active_node_id = 0;
    }
    if (ok) {
        qse::Writer w = qse::make_writer(core::heap_allocator());
        relvyn::serialize_project(&w, p);
        const std::span<const u8> bytes = qse::writer_bytes(&w);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        qse::destroy_writer(&w);
    }
    relvyn::delete_project(p);
    relvyn::project_environment() = relvyn::Project_Environment{};
    graph::registry_fini(&registry);
    core::free_all_temp();
    return ok;
}

struct Settle {
    bool settled = false;  // the program paused drawing before the time limit
    int frames = 0;        // frames drawn from the start to the pause
    f64 seconds = 0;       // from the start to the last frame, less the idle delay
    f64 last_frame = 0;    // from the start to the last frame
};

// Watches the window's frames from `start` (a monotonic time) until none comes for `quiet` seconds.
Settle watch(test_support::Window_Drawn& drawn, int end_fd, f64 start, f64 quiet, f64 limit) {
    Settle s;
    f64 last = start;
    while (monotonic_seconds() - start < limit) {
        if (!drawn.wait(end_fd, quiet)) {
            s.settled = monotonic_seconds() - last >= quiet - 0.01;
            break;
        }
        last = monotonic_seconds();
        ++s.frames;
    }
    s.last_frame = last - start;
    s.seconds = std::max(0.0, s.last_frame - relvyn::IDLE_AFTER_SECONDS);
    return s;
}

void program_settle(benchmark::State& state) {
    const char* other = std::getenv("RELVYN_SETTLE_PROGRAM");
    const std::string program = other && *other ? other : RELVYN_PROGRAM;
    const char* out_env = std::getenv("RELVYN_BENCH_OUTPUT");
    const std::string output = out_env && *out_env ? out_env : fs::current_path().string();
    fs::create_directories(output);
    for (auto _ : state) {
        test_support::Private_Display display;
        if (!display.ready()) return state.SkipWithError(("no X server: " + display.failure()).c_str());
        test_support::Program_Sandbox box(program);
        if (!box.ready()) return state.SkipWithError("the program's folder could not be made");
        box.set_env("DISPLAY", display.name());
        box.unset_env("RELVYN_KEEP_WATER_TEXTURE");  // every frame's work, as a user's program does it
        std::ofstream(box.app_dir + "/config.ini")
            << "[General]\nshow_startup = false\nversion = " << relvyn::version_string()
            << "\nplay_on_load = false\n";
        const std::string project = box.work_dir + "/fluvial.relvyn";
        if (!write_project(project, f64(state.range(0)))) return state.SkipWithError("the project could not be written");

        display.tool({"xdotool", "mousemove", "300", "1060"});
        test_support::Window_Changes changes(display);
        const auto running = box.start({"--empty", project}, 1800);
        unsigned long window = 0;
        while (window == 0 && !running->ended() && changes.wait(running->end_fd(), 240)) {
            const auto windows = display.find_windows(test_support::PROGRAM_WINDOW_NAME);
            if (!windows.empty()) window = windows.front();
        }
        if (window == 0) return state.SkipWithError("the program's window never showed");
        test_support::Window_Drawn drawn(display, window);
        if (!drawn.ready()) return state.SkipWithError("no Damage extension");
        const test_support::X_Window_Info info = display.window_info(window);
        // No frame for this long: the program idles (the idle delay and two slow frames).
        const f64 quiet = relvyn::IDLE_AFTER_SECONDS + 4.0;
        const int end_fd = running->end_fd();

        const std::string shot = output + "/settle_bloom" + std::to_string(state.range(0)) + "_";
        const Settle load = watch(drawn, end_fd, monotonic_seconds(), quiet, 1200);
        display.screenshot(window, shot + "load.png");

        // A click on the graph editor's empty canvas (the window's upper right quarter, above the nodes) gives
        // it the keys; ctrl+a selects the three nodes.
        test_support::Frame_Pointer pointer(display, window, end_fd);
        const bool selected = pointer.click(info.width * 3 / 4, info.height / 8) && pointer.key("ctrl+a") &&
                              display.screenshot(window, shot + "selected.png");
        watch(drawn, end_fd, monotonic_seconds(), quiet, 120);
        const f64 delete_start = monotonic_seconds();
        const bool keys = selected && display.press_key(window, "Delete");
        const Settle deleted = watch(drawn, end_fd, delete_start, quiet, 1200);
        display.screenshot(window, shot + "deleted.png");

        const f64 undo_start = monotonic_seconds();
        const bool key_undo = display.press_key(window, "ctrl+z");
        const Settle undone = watch(drawn, end_fd, undo_start, quiet, 1200);
        display.screenshot(window, shot + "undone.png");

        // The edited project is unsaved: the program asks whether to save it and is killed after a while.
        running->signal(SIGTERM);
        for (int i = 0; i < 100 && !running->ended(); ++i) usleep(100000);
        if (!running->ended()) running->signal(SIGKILL);
        const test_support::Program_Result& r = running->wait();
        if (!keys || !key_undo) return state.SkipWithError("a key could not be sent");
        if (!load.settled || !deleted.settled || !undone.settled) return state.SkipWithError("the viewport never settled");
        if (test_support::read_whole_file(shot + "deleted.png") == test_support::read_whole_file(shot + "undone.png"))
            return state.SkipWithError("the undo brought nothing back");
        state.SetIterationTime(undone.seconds);
        state.counters["window_w"] = info.width;
        state.counters["window_h"] = info.height;
        state.counters["load_s"] = load.seconds;
        state.counters["load_frames"] = load.frames;
        state.counters["delete_s"] = deleted.seconds;
        state.counters["delete_frames"] = deleted.frames;
        state.counters["undo_s"] = undone.seconds;
        state.counters["undo_frames"] = undone.frames;
        std::printf("program %s, window %d x %d, exit %d (signal %d)\n  load: %.1f s, %d frames\n  delete: %.1f s, %d frames\n"
                    "  undo: %.1f s, %d frames (edit to settled)\n",
                    program.c_str(), info.width, info.height, r.exit_code, r.signal, load.seconds, load.frames, deleted.seconds,
                    deleted.frames, undone.seconds, undone.frames);
    }
}
// The Renderer at its default bloom (50 %) and without bloom.
BENCHMARK(program_settle)->ArgName("bloom")->Arg(50)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
