// Whether the real program comes to rest when nobody touches it, two builds in one run: the program
// named by RELVYN_REST_BEFORE ("before"; unset: this build alone) and this build's ("after"), each on an
// X server of its own,
// timed from outside (each frame reaches the X server as damage to the window; processor time from
// /proc/<pid>/stat of the program's process, all its threads).
//
//   project  the default project (the file the built-in one is made from) in the default window,
//            nothing touched: every frame from the window's first until no frame comes for 10 s (at
//            rest), or RELVYN_REST_LIMIT seconds (default 900) pass; the median frame meanwhile (the
//            terrain computed, then the final render refining); the processor time over the 10 s after
//            that (at rest); then a step of the mouse wheel over the 3D view: the time to the first
//            frame and to rest again; then ten times a wheel step (the view refines again), two frames,
//            and a click on File: the time from the click to the frame after which the menu shows, the
//            menu closed again by a click on the empty parameter panel
//   pointer  the default project again, in a program of its own: from the window's first frame the
//            pointer sweeps to and fro over the graph panel for 30 s (a hand on the mouse while the
//            terrain computes and the view refines); then the time from the pointer stopping to rest
//   home     the home screen (no project on the command line): the time from the first frame to rest
//            (limit 60 s) and the processor time over 10 s after that; a program that does not rest
//            is measured over the 10 s from the limit, with the frames it drew meanwhile
//   pictures the 3D view at rest against the other build's, after the open and after the wheel step
//            (mean of the colour channels' difference in levels; the 99th percentile of the pixels'
//            largest channel difference)
//
// The ratios are after / before. Run it under `taskset -c` to give both builds the same cores: the GL
// driver then takes as many threads (LP_NUM_THREADS, set for the program when the bench's environment
// has none). Pictures go to RELVYN_BENCH_OUTPUT (default: the working folder), named after the build.
// Needs Xvfb, xdotool and ImageMagick's `import` (as the program's tests do); build with -DRELVYN_BENCH=ON
// and -DRELVYN_TESTS=ON, Release: the figures of a sanitized build mean nothing.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/relvyn/program_screen.h"
#include "relvyn/app/app.h"
#include "relvyn/terrain/terrain_render_converge.h"
#include "program_bench_run.h"

namespace {

namespace fs = std::filesystem;
using program_screen::Picture;
using test_support::monotonic_seconds;

constexpr f64 QUIET_S = 10.0;  // no frame for this long: at rest

std::string output_folder() {
    const char* out_env = std::getenv("RELVYN_BENCH_OUTPUT");
    const std::string output = out_env && *out_env ? out_env : fs::current_path().string();
    fs::create_directories(output);
    return output;
}

f64 env_seconds(const char* name, f64 otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : otherwise;
}

// The cores this process may run on.
int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// User and system time of a process, all its threads, in seconds.
f64 cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const usize close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    f64 utime = 0, stime = 0;
    // The fields after the name start with the state (field 3); utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / f64(sysconf(_SC_CLK_TCK));
}

// Writes the project: a copy of the file at `source`.
bench::Project_Writer copy_of(const std::string& source) {
    return [source](const std::string& path) {
        std::error_code ec;
        fs::copy_file(source, path, ec);
        return !ec;
    };
}

f64 median(std::vector<f64> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One build's run, and its program's pid.
struct Run : bench::Program_Run {
    Run(const std::string& program, const std::string& project_source)
        : bench::Program_Run(program, {}, fs::path(project_source).filename().string(),
                             project_source.empty() ? bench::Project_Writer() : copy_of(project_source),
                             std::getenv("LP_NUM_THREADS")
                                 ? std::vector<std::pair<std::string, std::string>>{}
                                 : std::vector<std::pair<std::string, std::string>>{{"LP_NUM_THREADS", std::to_string(cores())}}) {}
    pid_t pid() const { return running->pid(); }
    // Waits for the window's first frame; empty when it came, else why the run cannot go on (the program
    // is then stopped).
    std::string first_frame() {
        if (!failure.empty()) return failure;
        if (drawn->wait(end_fd(), 240)) return {};
        stop();
        return "no first frame";
    }
    Picture shot(const std::string& path) {
        return display.screenshot(window, path) ? program_screen::read_png(path) : Picture{};
    }
};

// Processor time (percent of one core) and frames over `seconds` from now.
struct Load {
    f64 percent = -1;
    int frames = 0;
};
Load load_over(Run& run, f64 seconds) {
    Load l;
    const f64 cpu0 = cpu_seconds(run.pid()), t0 = monotonic_seconds();
    while (monotonic_seconds() - t0 < seconds && run.drawn->wait(run.end_fd(), seconds - (monotonic_seconds() - t0)))
        ++l.frames;
    const f64 cpu1 = cpu_seconds(run.pid()), t1 = monotonic_seconds();
    l.percent = 100.0 * (cpu1 - cpu0) / (t1 - t0);
    return l;
}

// The 3D view below the panel's header and the statistics box, left of the graph panel.
Picture view_of(const Picture& p) {
    Picture v;
    if (!p.ok()) return v;
    const int x0 = 8, x1 = p.width / 2 - 8, y0 = 160, y1 = p.height - 40;
    v.width = x1 - x0;
    v.height = y1 - y0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto c = p.at(x, y);
            v.rgb.insert(v.rgb.end(), {(unsigned char)c[0], (unsigned char)c[1], (unsigned char)c[2]});
        }
    return v;
}

struct Project_Figures {
    bench::Run_To_Settled open, wheel;
    Load rest;
    f64 wheel_first_frame_s = -1;
    std::vector<f64> menu_s;
    Picture open_view, wheel_view;
    std::string failure;
};

Project_Figures project_run(const std::string& program, const std::string& name, f64 limit) {
    Project_Figures f;
    const std::string output = output_folder();
    Run run(program, std::string(RELVYN_SOURCE_DIR "/assets/projects/default_project.relvyn"));
    f.failure = run.first_frame();
    if (!f.failure.empty()) return f;
    const int view_x = run.info.width / 4, view_y = run.info.height / 2;
    f.open = bench::run_to_settled(*run.drawn, run.end_fd(), QUIET_S, limit);
    f.rest = load_over(run, QUIET_S);
    f.open_view = view_of(run.shot(output + "/rest_" + name + "_open.png"));

    // A wheel step over the view.
    const f64 wheel = monotonic_seconds();
    run.display.tool({"xdotool", "mousemove", "--window", run.id(), std::to_string(view_x), std::to_string(view_y),
                      "click", "5"});
    if (run.drawn->wait(run.end_fd(), 60)) f.wheel_first_frame_s = monotonic_seconds() - wheel;
    const f64 after_first = monotonic_seconds();
    f.wheel = bench::run_to_settled(*run.drawn, run.end_fd(), QUIET_S, limit);
    f.wheel.seconds += after_first - wheel;  // counted from the step
    f.wheel_view = view_of(run.shot(output + "/rest_" + name + "_wheel.png"));

    // Ten clicks on File while the view refines.
    constexpr int AREA_W = 240, AREA_H = 210;
    const auto menu_shown = [&] {
        Picture area;
        area.rgb = run.display.read_pixels(run.window, 0, 0, AREA_W, AREA_H);
        if (!area.rgb.empty()) area.width = AREA_W, area.height = AREA_H;
        return program_screen::file_menu_shown(area);
    };
    for (int i = 0; i < 10 && !run.running->ended(); ++i) {
        run.display.tool({"xdotool", "mousemove", "--window", run.id(), std::to_string(view_x),
                          std::to_string(view_y), "click", i % 2 ? "5" : "4"});
        run.drawn->wait(run.end_fd(), 30);
        run.drawn->wait(run.end_fd(), 30);
        run.display.tool({"xdotool", "mousemove", "--window", run.id(), "82", "19", "click", "1"});
        const f64 click = monotonic_seconds();
        f64 shown = -1;
        while (monotonic_seconds() - click < 30 && run.drawn->wait(run.end_fd(), 30))
            if (menu_shown()) {
                shown = monotonic_seconds() - click;
                break;
            }
        f.menu_s.push_back(shown < 0 ? 1e9 : shown);
        if (i == 0) run.shot(output + "/rest_" + name + "_menu.png");
        run.display.tool({"xdotool", "mousemove", "--window", run.id(), std::to_string(run.info.width * 3 / 4),
                          std::to_string(run.info.height * 3 / 4), "click", "1"});
        const f64 close = monotonic_seconds();
        while (monotonic_seconds() - close < 30 && menu_shown() && run.drawn->wait(run.end_fd(), 30)) {
        }
    }
    run.stop();
    return f;
}

struct Pointer_Figures {
    bench::Run_To_Settled rest;  // from the pointer stopping
    usize frames_while_moving = 0;
    std::string failure;
};

Pointer_Figures pointer_run(const std::string& program, const std::string& name, f64 limit) {
    Pointer_Figures f;
    Run run(program, std::string(RELVYN_SOURCE_DIR "/assets/projects/default_project.relvyn"));
    f.failure = run.first_frame();
    if (!f.failure.empty()) return f;
    // Over the graph panel: the right half of the window, above the parameters.
    const int x0 = run.info.x + run.info.width * 11 / 20, y0 = run.info.y + run.info.height / 4;
    f.frames_while_moving = test_support::frames_while_the_pointer_sweeps(run.display, *run.drawn, run.end_fd(), x0,
                                                                          y0, run.info.width * 3 / 10, 2000, 30.0)
                                .size();
    f.rest = bench::run_to_settled(*run.drawn, run.end_fd(), QUIET_S, limit);
    run.shot(output_folder() + "/rest_" + name + "_pointer.png");
    run.stop();
    return f;
}

struct Home_Figures {
    bench::Run_To_Settled open;
    Load rest;
    std::string failure;
};

Home_Figures home_run(const std::string& program, const std::string& name) {
    Home_Figures f;
    Run run(program, "");
    f.failure = run.first_frame();
    if (!f.failure.empty()) return f;
    f.open = bench::run_to_settled(*run.drawn, run.end_fd(), QUIET_S, 60);
    f.rest = load_over(run, QUIET_S);
    run.shot(output_folder() + "/rest_" + name + "_home.png");
    run.stop();
    return f;
}

std::string seconds_text(const bench::Run_To_Settled& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f s%s, %zu frames, median %.0f ms", r.seconds, r.settled ? "" : " (NOT at rest)",
                  r.intervals.size() + 1, median(r.intervals));
    return text;
}

void print_difference(const char* what, const Picture& a, const Picture& b) {
    if (!a.ok() || !b.ok() || a.width != b.width || a.height != b.height) {
        std::printf("  %s: no two pictures to compare\n", what);
        return;
    }
    const relvyn::terrain::Picture_Difference d =
        relvyn::terrain::picture_difference(a.rgb, b.rgb, u32(a.width), u32(a.height), 3);
    std::printf("  %s: mean %.2f levels, 99th percentile %u levels, largest %u, largest block mean %.2f\n", what,
                d.mean, d.p99, d.max, d.block);
}

void program_rest(benchmark::State& state) {
    // Without a build to compare with, this build alone.
    const char* before_env = std::getenv("RELVYN_REST_BEFORE");
    const bool both = before_env && *before_env;
    const std::string programs[2] = {both ? before_env : "", RELVYN_PROGRAM};
    const char* names[2] = {"before", "after"};
    const f64 limit = env_seconds("RELVYN_REST_LIMIT", 900);
    for (auto _ : state) {
        Project_Figures project[2];
        Pointer_Figures pointer[2];
        Home_Figures home[2];
        for (int b = both ? 0 : 1; b < 2; ++b) {
            project[b] = project_run(programs[b], names[b], limit);
            pointer[b] = pointer_run(programs[b], names[b], limit);
            home[b] = home_run(programs[b], names[b]);
        }
        std::printf("%d cores\n", cores());
        for (int b = both ? 0 : 1; b < 2; ++b) {
            const Project_Figures& p = project[b];
            const Home_Figures& h = home[b];
            std::printf("%s: %s\n", names[b], programs[b].c_str());
            if (!p.failure.empty()) std::printf("  project: %s\n", p.failure.c_str());
            std::printf("  open to rest: %s\n  at rest: %.1f %% of a core, %d frames in %.0f s\n",
                        seconds_text(p.open).c_str(), p.rest.percent, p.rest.frames, QUIET_S);
            std::printf("  wheel step: first frame after %.2f s; to rest %s\n", p.wheel_first_frame_s,
                        seconds_text(p.wheel).c_str());
            std::printf("  click on File while refining, menu shown after (s):");
            for (f64 s : p.menu_s) std::printf(" %.2f", s);
            std::printf("; median %.2f s\n", median(p.menu_s));
            const Pointer_Figures& m = pointer[b];
            if (!m.failure.empty()) std::printf("  pointer: %s\n", m.failure.c_str());
            std::printf("  30 s of pointer motion over the graph from the first frame (%zu frames), then from the "
                        "pointer stopping to rest: %s\n",
                        m.frames_while_moving + 1, seconds_text(m.rest).c_str());
            if (!h.failure.empty()) std::printf("  home: %s\n", h.failure.c_str());
            std::printf("  home screen to rest: %s; then %.1f %% of a core, %d frames in %.0f s\n",
                        seconds_text(h.open).c_str(), h.rest.percent, h.rest.frames, QUIET_S);
        }
        state.SetIterationTime(std::max(project[1].open.seconds, 0.001));
        state.counters["after_open_s"] = project[1].open.seconds;
        state.counters["after_menu_s"] = median(project[1].menu_s);
        if (!both) continue;
        const auto ratio = [](f64 a, f64 b) { return b > 0 ? a / b : -1.0; };
        std::printf("after / before: open to rest %.2f, CPU at rest %.2f, median frame while refining %.2f, wheel to "
                    "rest %.2f, menu %.2f, pointer stop to rest %.2f, home CPU %.2f\n",
                    ratio(project[1].open.seconds, project[0].open.seconds),
                    ratio(project[1].rest.percent, project[0].rest.percent),
                    ratio(median(project[1].open.intervals), median(project[0].open.intervals)),
                    ratio(project[1].wheel.seconds, project[0].wheel.seconds),
                    ratio(median(project[1].menu_s), median(project[0].menu_s)),
                    ratio(pointer[1].rest.seconds, pointer[0].rest.seconds),
                    ratio(home[1].rest.percent, home[0].rest.percent));
        std::printf("the 3D view at rest, after against before:\n");
        print_difference("after the open", project[1].open_view, project[0].open_view);
        print_difference("after the wheel step", project[1].wheel_view, project[0].wheel_view);
        state.counters["before_open_s"] = project[0].open.seconds;
        state.counters["before_menu_s"] = median(project[0].menu_s);
    }
}
BENCHMARK(program_rest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
