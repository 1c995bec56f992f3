// The real program's frame while the view is still: the program under a private X server, its window at
// the default 1700 x 900, Noise -> Renderer over 2048 m at 2 m a texel (work resolution 1024) with the
// viewport showing the Renderer's final render (raymarching, viewport quality Low). Once the viewport has
// settled (the terrain computed, the final render refined, the program idle: no frame for a while), the
// pointer moves over the graph panel without a press, as a user's hand on the mouse does, and the frames
// the program draws meanwhile are timed from outside: each frame reaches the X server as damage to the
// window, and the time between two of them is one frame. Nothing the viewport shows changes, so this is
// the cost of a frame of a still view: the UI, the input and whatever the viewport does.
//
// Reported: the median and the mean time between frames over `MOVE_SECONDS` of movement, the frames
// counted, and the time from the load to settled. Pictures of the window go to RELVYN_BENCH_OUTPUT
// (default: the working folder).
//
// Needs Xvfb, xdotool and ImageMagick's `import` (as the program's tests do). Build in a Release build
// directory of its own with -DRELVYN_BENCH=ON and the tests' support library (-DRELVYN_TESTS=ON); the
// numbers of a sanitized build mean nothing. RELVYN_FRAME_PROGRAM names another build of the program to
// run instead of this build's (to compare two builds with one bench).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "../tests/relvyn/program_screen.h"
#include "program_bench_run.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/x_display.h"

namespace {

namespace fs = std::filesystem;
using test_support::monotonic_seconds;

constexpr f64 MOVE_SECONDS = 20;

// Noise -> Renderer, every parameter at its default, nothing selected.
bool write_project(const std::string& path) {
    graph::Registry registry;
    relvyn::nodes::register_node_types(&registry);
    relvyn::project_environment() = relvyn::Project_Environment{};
    relvyn::project_environment().registry = &registry;
    relvyn::Project* p = relvyn::new_project_with_graph();
    p->settings.terrain_size_in_meters = 2048;
    p->settings.meters_per_pixel = 2;
    graph::Node* noise = graph::new_node(&registry, registry.node_string_type_map.at("Node_Heightmap_Noise"));
    graph::Node* renderer = graph::new_node(&registry, registry.node_string_type_map.at("Node_Renderer"));
    bool ok = noise && renderer;
    if (ok) {
        noise->pos = {-300, 0};
        renderer->pos = {300, 0};
        for (graph::Node* n : {noise, renderer}) graph::add_node_without_selecting(p->graph, n);
        ok = graph::link_pin(&registry, noise->outputs[0], renderer->inputs[0]).ok;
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

// Waits until no frame comes for `quiet` seconds (true), the program ended or `limit` passed (false).
bool settle(test_support::Window_Drawn& drawn, int end_fd, f64 quiet, f64 limit, int& frames) {
    const f64 start = monotonic_seconds();
    while (monotonic_seconds() - start < limit) {
        const f64 before = monotonic_seconds();
        if (!drawn.wait(end_fd, quiet)) return monotonic_seconds() - before >= quiet - 0.01;
        ++frames;
    }
    return false;
}

using bench::Program_Run;
using bench::Run_To_Settled;
using bench::run_to_settled;

// The program the runs start: RELVYN_FRAME_PROGRAM, or this build's.
std::string frame_program() {
    const char* other = std::getenv("RELVYN_FRAME_PROGRAM");
    return other && *other ? other : RELVYN_PROGRAM;
}

std::string output_folder() {
    const char* out_env = std::getenv("RELVYN_BENCH_OUTPUT");
    const std::string output = out_env && *out_env ? out_env : fs::current_path().string();
    fs::create_directories(output);
    return output;
}

// The frames while the pointer sweeps, for `MOVE_SECONDS`.
std::vector<f64> frames_while_the_pointer_sweeps(const test_support::Private_Display& display,
                                                 test_support::Window_Drawn& drawn, int end_fd, int x0, int y0,
                                                 int span, int step_us) {
    return test_support::frames_while_the_pointer_sweeps(display, drawn, end_fd, x0, y0, span, step_us, MOVE_SECONDS);
}

// Writes the project: a copy of a file of the source tree.
std::function<bool(const std::string&)> copy_of(const std::string& source_file) {
    return [source = (fs::path(RELVYN_SOURCE_DIR) / source_file).string()](const std::string& path) {
        std::error_code ec;
        fs::copy_file(source, path, ec);
        return !ec;
    };
}

void program_still_frame(benchmark::State& state) {
    const std::string output = output_folder();
    for (auto _ : state) {
        Program_Run run(frame_program(), {"--empty"}, "noise.relvyn", write_project);
        if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
        test_support::Private_Display& display = run.display;
        test_support::Window_Drawn& drawn = *run.drawn;
        const unsigned long window = run.window;
        const test_support::X_Window_Info info = run.info;
        const int end_fd = run.running->end_fd();
        const std::string program = run.program();

        // Settled: no frame for longer than the idle delay and two slow frames.
        const f64 load_start = monotonic_seconds();
        int load_frames = 0;
        const bool settled = settle(drawn, end_fd, 10.0, 1500, load_frames);
        const f64 load_s = monotonic_seconds() - load_start;
        display.screenshot(window, output + "/still_frame_settled.png");

        // The pointer moves to and fro over the graph panel (the window's upper right quarter, above the
        // nodes), a pixel every 2 ms, on a connection of its own; the frames are timed meanwhile.
        const std::vector<f64> intervals = frames_while_the_pointer_sweeps(
            display, drawn, end_fd, info.x + info.width * 3 / 4, info.y + info.height / 8, 40, 2000);
        display.screenshot(window, output + "/still_frame_moving.png");

        const test_support::Program_Result& r = run.stop();
        if (!settled) return state.SkipWithError("the viewport never settled");
        if (intervals.size() < 3) return state.SkipWithError("no frames while the pointer moved");
        std::vector<f64> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        const f64 median = sorted[sorted.size() / 2];
        const f64 mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / f64(intervals.size());
        state.SetIterationTime(median / 1000.0);
        state.counters["window_w"] = info.width;
        state.counters["window_h"] = info.height;
        state.counters["frame_median_ms"] = median;
        state.counters["frame_mean_ms"] = mean;
        state.counters["frames"] = f64(intervals.size() + 1);
        state.counters["load_s"] = load_s;
        state.counters["load_frames"] = load_frames;
        std::printf("program %s, window %d x %d, exit %d (signal %d)\n  load to settled: %.1f s, %d frames\n"
                    "  pointer moving over the graph: %zu frames in %.0f s, median %.1f ms, mean %.1f ms a frame"
                    " (slowest %.1f ms)\n",
                    program.c_str(), info.width, info.height, r.exit_code, r.signal, load_s, load_frames,
                    intervals.size() + 1, MOVE_SECONDS, median, mean, sorted.back());
    }
}
BENCHMARK(program_still_frame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Median and mean of frame intervals (ms), and the frames.
struct Frame_Figures {
    f64 median = 0, mean = 0, slowest = 0;
    usize frames = 0;
    usize slowest_at = 0;  // the slowest interval's place, from 1 (the interval before frame 2)
};
Frame_Figures figures(std::vector<f64> intervals) {
    Frame_Figures f;
    if (intervals.empty()) return f;
    f.slowest_at = usize(std::max_element(intervals.begin(), intervals.end()) - intervals.begin()) + 1;
    std::sort(intervals.begin(), intervals.end());
    f.median = intervals[intervals.size() / 2];
    f.mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / f64(intervals.size());
    f.slowest = intervals.back();
    f.frames = intervals.size() + 1;
    return f;
}

// The default project (the file the built-in one is made from) in the window's default 1700 x 900, its
// viewport showing the Renderer's final render (Low, raymarching) while it refines, timed from outside
// as above:
//   open     from the window's first frame to the settled picture (the terrain computed, the final
//            render converged, the program idle): every frame's interval, and the time
//   change   a step of the mouse wheel over the viewport (the camera moves closer: the accumulation
//            restarts), then the same to the settled picture
//   still    the settled view, the pointer moving over the graph panel for `MOVE_SECONDS`: the frame
//            of a still view in the same run, which the others are compared with
//   orbit    a drag across the viewport (the view turns every frame), a pixel every 4 ms for
//            `MOVE_SECONDS`
//   menu     after another wheel step (refining again), a click on File: the time and the frames until
//            a screenshot shows its menu
// Pictures of the window go to RELVYN_BENCH_OUTPUT.
void program_refining_frames(benchmark::State& state) {
    const std::string output = output_folder();
    const auto copy_default = copy_of("assets/projects/default_project.relvyn");
    for (auto _ : state) {
        Program_Run run(frame_program(), {}, "default.relvyn", copy_default);
        if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
        test_support::Private_Display& display = run.display;
        test_support::Window_Drawn& drawn = *run.drawn;
        const unsigned long window = run.window;
        const test_support::X_Window_Info info = run.info;
        const int end_fd = run.running->end_fd();
        const std::string program = run.program();
        const std::string id = test_support::window_id_text(window);
        // The viewport is the window's left half below the menu bar and the panel's header.
        const int view_x = info.width / 4, view_y = info.height / 2;

        const Run_To_Settled open = run_to_settled(drawn, end_fd, 10.0, 900);
        display.screenshot(window, output + "/refining_open_settled.png");

        display.tool({"xdotool", "mousemove", "--window", id, std::to_string(view_x), std::to_string(view_y), "click", "5"});
        const Run_To_Settled change = run_to_settled(drawn, end_fd, 10.0, 900);
        display.screenshot(window, output + "/refining_change_settled.png");

        const std::vector<f64> still_intervals = frames_while_the_pointer_sweeps(
            display, drawn, end_fd, info.x + info.width * 3 / 4, info.y + info.height / 8, 40, 2000);

        // The drag: pressed in the viewport, moved a pixel every 4 ms on a connection of its own.
        display.tool({"xdotool", "mousemove", "--window", id, std::to_string(view_x), std::to_string(view_y), "mousedown", "1"});
        const std::vector<f64> orbit_intervals =
            frames_while_the_pointer_sweeps(display, drawn, end_fd, info.x + view_x, info.y + view_y, 150, 4000);
        display.screenshot(window, output + "/refining_orbit.png");
        display.tool({"xdotool", "mouseup", "1"});

        // Refining again, then File: its title is the first word after the logo and the home button.
        display.tool({"xdotool", "mousemove", "--window", id, std::to_string(view_x), std::to_string(view_y), "click", "4"});
        drawn.wait(end_fd, 10.0);
        drawn.wait(end_fd, 10.0);
        const std::string before_menu = output + "/refining_menu_before.png";
        display.screenshot(window, before_menu);
        const f64 click = monotonic_seconds();
        display.tool({"xdotool", "mousemove", "--window", id, "82", "19", "click", "1"});
        int menu_frames = 0;
        f64 menu_s = -1;
        const std::string menu_shot = output + "/refining_menu.png";
        while (monotonic_seconds() - click < 60 && drawn.wait(end_fd, 10.0)) {
            ++menu_frames;
            // The menu's rows: a column of dark pixels below the File title, where the viewport was lit.
            if (display.screenshot(window, menu_shot)) {
                if (program_screen::file_menu_shown(program_screen::read_png(menu_shot))) {
                    menu_s = monotonic_seconds() - click;
                    break;
                }
            }
        }

        const test_support::Program_Result& r = run.stop();
        const Frame_Figures o = figures(open.intervals), c = figures(change.intervals), d = figures(orbit_intervals),
                            still = figures(still_intervals);
        state.SetIterationTime(c.median / 1000.0);
        state.counters["open_median_ms"] = o.median;
        state.counters["open_s"] = open.seconds;
        state.counters["change_median_ms"] = c.median;
        state.counters["change_s"] = change.seconds;
        state.counters["orbit_median_ms"] = d.median;
        state.counters["still_median_ms"] = still.median;
        state.counters["menu_s"] = menu_s;
        state.counters["menu_frames"] = menu_frames;
        std::printf("program %s, window %d x %d, exit %d (signal %d)\n"
                    "  open to settled%s: %.1f s, %zu frames, median %.1f ms, mean %.1f ms (slowest %.1f ms,"
                    " interval %zu)\n"
                    "  wheel step to settled%s: %.1f s, %zu frames, median %.1f ms, mean %.1f ms (slowest %.1f ms,"
                    " interval %zu)\n"
                    "  still view, the pointer moving: %zu frames in %.0f s, median %.1f ms, mean %.1f ms"
                    " (slowest %.1f ms)\n"
                    "  orbit: %zu frames in %.0f s, median %.1f ms, mean %.1f ms (slowest %.1f ms)\n"
                    "  click on File while refining: menu on screen after %.2f s, %d frames\n"
                    "  to the still frame: refining after the open %.2f, after the step %.2f, orbit %.2f\n",
                    program.c_str(), info.width, info.height, r.exit_code, r.signal, open.settled ? "" : " (NOT settled)",
                    open.seconds, o.frames, o.median, o.mean, o.slowest, o.slowest_at,
                    change.settled ? "" : " (NOT settled)", change.seconds, c.frames, c.median, c.mean, c.slowest,
                    c.slowest_at, still.frames, MOVE_SECONDS, still.median,
                    still.mean, still.slowest, d.frames, MOVE_SECONDS, d.median, d.mean, d.slowest, menu_s, menu_frames,
                    o.median / still.median, c.median / still.median, d.median / still.median);
    }
}
BENCHMARK(program_refining_frames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Projects replaced while they still work: the default project opened; after `PROJECT_SETTLE_SECONDS`
// the argument's number of New Projects (ctrl+n), `NEW_PROJECT_APART` seconds apart; then, 30 s after the
// last one (or after the opening, for 0), the frames while the pointer moves over the graph panel for
// `MOVE_SECONDS`. A replaced project that leaves work behind makes the last project's frames longer
// than a single project's at the same time after its opening (the run with 0).
constexpr f64 PROJECT_SETTLE_SECONDS = 30;
constexpr f64 NEW_PROJECT_APART = 10;
void program_new_projects(benchmark::State& state) {
    const std::string output = output_folder();
    const int count = int(state.range(0));
    const auto copy_default = copy_of("assets/projects/default_project.relvyn");
    for (auto _ : state) {
        Program_Run run(frame_program(), {}, "default.relvyn", copy_default);
        if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
        test_support::Private_Display& display = run.display;
        test_support::Window_Drawn& drawn = *run.drawn;
        const test_support::X_Window_Info info = run.info;
        const int end_fd = run.running->end_fd();

        test_support::let_program_draw(drawn, end_fd, PROJECT_SETTLE_SECONDS);
        for (int i = 0; i < count; ++i) {
            display.press_key(run.window, "ctrl+n");
            test_support::let_program_draw(drawn, end_fd, i + 1 < count ? NEW_PROJECT_APART : PROJECT_SETTLE_SECONDS);
        }
        const std::vector<f64> intervals = frames_while_the_pointer_sweeps(
            display, drawn, end_fd, info.x + info.width * 3 / 4, info.y + info.height / 8, 40, 2000);
        display.screenshot(run.window, output + "/new_projects_" + std::to_string(count) + ".png");
        const test_support::Program_Result& r = run.stop();
        const Frame_Figures f = figures(intervals);
        if (f.frames < 3) return state.SkipWithError("no frames while the pointer moved");
        state.SetIterationTime(f.median / 1000.0);
        state.counters["frame_median_ms"] = f.median;
        state.counters["frame_mean_ms"] = f.mean;
        state.counters["frames"] = f64(f.frames);
        std::printf("program %s, %d New Projects %.0f s apart, exit %d (signal %d)\n"
                    "  %.0f s after the last opening, the pointer moving: %zu frames in %.0f s, median %.1f ms,"
                    " mean %.1f ms (slowest %.1f ms)\n",
                    run.program().c_str(), count, NEW_PROJECT_APART, r.exit_code, r.signal, PROJECT_SETTLE_SECONDS,
                    f.frames, MOVE_SECONDS, f.median, f.mean, f.slowest);
    }
}
BENCHMARK(program_new_projects)->Arg(0)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A heavy node at work: the default project with a Fluvial Erosion of 200 iterations between Base and
// the Renderer, opened from the command line. The frames of the first `HEAVY_SECONDS` from the window's
// first frame (the engine works through the erosion meanwhile), then every frame to the settled
// picture (the terrain computed, the final render converged, the program idle for 10 s): the median
// frame while it computes and the time from opening to settled. The settled picture goes to
// RELVYN_BENCH_OUTPUT.
constexpr f64 HEAVY_SECONDS = 30;
// The intervals (ms) between the frames of the first `HEAVY_SECONDS` after `start`; `last` becomes the
// time of the last frame.
std::vector<f64> heavy_frames(test_support::Window_Drawn& drawn, int end_fd, f64 start, f64& last) {
    std::vector<f64> intervals;
    last = start;
    while (monotonic_seconds() - start < HEAVY_SECONDS && drawn.wait(end_fd, HEAVY_SECONDS)) {
        const f64 now = monotonic_seconds();
        intervals.push_back((now - last) * 1000.0);
        last = now;
    }
    return intervals;
}
// The frames while the engine works as the benchmark's time and counters; false (the run skipped) when
// there were too few to tell.
bool report_working(benchmark::State& state, const Frame_Figures& w) {
    if (w.frames < 3) {
        state.SkipWithError("no frames while the engine worked");
        return false;
    }
    state.SetIterationTime(w.median / 1000.0);
    state.counters["working_median_ms"] = w.median;
    state.counters["working_mean_ms"] = w.mean;
    return true;
}
void program_heavy_node(benchmark::State& state) {
    const std::string output = output_folder();
    const auto copy_project = copy_of("tests/relvyn/projects/erosion-fluvial-200.relvyn");
    for (auto _ : state) {
        Program_Run run(frame_program(), {}, "erosion.relvyn", copy_project);
        if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
        test_support::Window_Drawn& drawn = *run.drawn;
        const int end_fd = run.running->end_fd();

        const f64 start = monotonic_seconds();
        f64 last = start;
        const std::vector<f64> working = heavy_frames(drawn, end_fd, start, last);
        run.display.screenshot(run.window, output + "/heavy_node_working.png");
        const Run_To_Settled rest = run_to_settled(drawn, end_fd, 10.0, 1500);
        const f64 settled_s = rest.settled ? rest.seconds + (last - start) : -1;
        run.display.screenshot(run.window, output + "/heavy_node_settled.png");
        const test_support::Program_Result& r = run.stop();
        const Frame_Figures w = figures(working);
        if (!report_working(state, w)) return;
        state.counters["settled_s"] = settled_s;
        std::printf("program %s, exit %d (signal %d)\n"
                    "  the first %.0f s while the engine works: %zu frames, median %.1f ms, mean %.1f ms (slowest %.1f"
                    " ms, interval %zu)\n  open to settled%s: %.1f s\n",
                    run.program().c_str(), r.exit_code, r.signal, HEAVY_SECONDS, w.frames, w.median, w.mean, w.slowest,
                    w.slowest_at, rest.settled ? "" : " (NOT settled)", settled_s);
    }
}
BENCHMARK(program_heavy_node)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same heavy node, the engine's progress looked at from outside: a screenshot at most once a second
// (after a frame) says whether the viewport still shows the engine's "Update queue" box. With the
// argument 1 a hand is on the mouse the whole time: the pointer sweeps over the graph panel from the
// window's first frame until the box has gone, and after `HEAVY_SECONDS` a click on File (the sweep
// paused meanwhile) times the menu from the click's release to the frame after which the window shows
// it, then a click on the empty parameter panel closes it. With 0 nothing touches the program.
// Reported: the median frame of the first `HEAVY_SECONDS`, the menu's delay, the time from the window's
// first frame to the erosion's end (the box gone) and, hands off, to the settled picture (the program
// idle for 10 s).
void program_heavy_node_hand(benchmark::State& state) {
    const std::string output = output_folder();
    const bool hand = state.range(0) != 0;
    const auto copy_project = copy_of("tests/relvyn/projects/erosion-fluvial-200.relvyn");
    for (auto _ : state) {
        Program_Run run(frame_program(), {}, "erosion.relvyn", copy_project);
        if (!run.failure.empty()) return state.SkipWithError(run.failure.c_str());
        test_support::Private_Display& display = run.display;
        test_support::Window_Drawn& drawn = *run.drawn;
        const int end_fd = run.running->end_fd();
        const test_support::X_Window_Info info = run.info;
        const std::string id = test_support::window_id_text(run.window);
        const std::string prefix = output + "/heavy_hand_" + std::to_string(int(hand));
        auto sweep = [&] {
            return hand ? std::make_unique<test_support::Pointer_Sweep>(display, info.x + info.width * 3 / 4,
                                                                         info.y + info.height / 8, 40, 2000)
                        : nullptr;
        };
        std::unique_ptr<test_support::Pointer_Sweep> pointer = sweep();

        const f64 start = monotonic_seconds();
        f64 last = start;
        const std::vector<f64> working = heavy_frames(drawn, end_fd, start, last);
        // (With the hand the picture is taken after the click: a screenshot holds the X server for its
        // 0.3-0.5 s, the pointer's moves with it, and a click after that came after more than the half
        // second in which the program takes the hand to be on it.)
        if (!hand) display.screenshot(run.window, prefix + "_working.png");

        f64 menu_s = -1;
        int menu_frames = 0;
        if (hand) {
            pointer->stop();
            display.tool({"xdotool", "mousemove", "--window", id, "82", "19", "click", "1"});
            const f64 release = monotonic_seconds();
            // The menu's time is that of the frame (its damage) after which the area below File first
            // showed it, read straight from the server after each frame (a screenshot would hold the
            // server, and with it the program's frames, for 0.3-0.5 s on five busy cores: the menu's time
            // came in steps of that).
            constexpr int AREA_W = 240, AREA_H = 210;
            while (monotonic_seconds() - release < 60 && drawn.wait(end_fd, 10.0)) {
                const f64 frame_time = monotonic_seconds();
                ++menu_frames;
                program_screen::Picture area;
                area.rgb = display.read_pixels(run.window, 0, 0, AREA_W, AREA_H);
                if (!area.rgb.empty()) area.width = AREA_W, area.height = AREA_H;
                if (program_screen::file_menu_shown(area)) {
                    menu_s = frame_time - release;
                    break;
                }
            }
            display.screenshot(run.window, prefix + "_menu.png");
            // A click on the empty parameter panel closes the menu.
            display.tool({"xdotool", "mousemove", "--window", id, std::to_string(info.width * 3 / 4),
                          std::to_string(info.height * 3 / 4), "click", "1"});
            pointer = sweep();
            display.screenshot(run.window, prefix + "_working.png");
        }

        // To the erosion's end: two screenshots in a row without the box.
        f64 erosion_s = -1;
        f64 last_shot = 0;
        int without = 0;
        const std::string shot = prefix + "_frame.png";
        while (monotonic_seconds() - start < 1500 && drawn.wait(end_fd, 30.0)) {
            const f64 now = monotonic_seconds();
            if (now - last_shot < 1.0) continue;
            last_shot = now;
            if (!display.screenshot(run.window, shot)) continue;
            if (program_screen::update_queue_shown(program_screen::read_png(shot))) {
                without = 0;
            } else if (++without == 2) {
                erosion_s = now - start;
                break;
            }
        }
        // Hands off, on to the settled picture; with the hand the run ends with the erosion.
        pointer.reset();
        f64 settled_s = -1;
        if (!hand) {
            const Run_To_Settled rest = run_to_settled(drawn, end_fd, 10.0, 1500);
            if (rest.settled) settled_s = monotonic_seconds() - 10.0 - start;
            display.screenshot(run.window, prefix + "_settled.png");
        }
        const test_support::Program_Result& r = run.stop();
        const Frame_Figures w = figures(working);
        if (!report_working(state, w)) return;
        state.counters["menu_s"] = menu_s;
        state.counters["erosion_s"] = erosion_s;
        state.counters["settled_s"] = settled_s;
        std::printf("program %s, %s, exit %d (signal %d)\n"
                    "  the first %.0f s while the engine works: %zu frames, median %.1f ms, mean %.1f ms (slowest %.1f"
                    " ms)\n  click on File: menu on screen %.2f s after the release, %d frames\n"
                    "  the erosion done (the update queue gone) %.1f s after the first frame; settled at %.1f s\n",
                    run.program().c_str(), hand ? "the pointer moving" : "hands off", r.exit_code, r.signal,
                    HEAVY_SECONDS, w.frames, w.median, w.mean, w.slowest, menu_s, menu_frames, erosion_s, settled_s);
    }
}
BENCHMARK(program_heavy_node_hand)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
