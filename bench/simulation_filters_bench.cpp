// The simulation filters on the GPU, timed: graphs Noise -> Fluvial Erosion, Noise -> Thermal Erosion,
// Noise -> Filter Water, Noise -> Filter Crumbling, Noise -> Shore (the Renderer's water at 100 m) and
// Noise -> Filter Water's mask -> Slice Extract (every node otherwise at its defaults), each into a
// Renderer, run through the terrain engine frame by frame as the application runs them, until no node
// has work left, at work resolutions 512, 1024 and 2048 over a 2048 m terrain. Reported per graph and
// resolution: frames and compute dispatches to converge, seconds to converge (wall clock from the first
// frame to the last, program builds included), and the time of one budgeted frame (the median of the
// frames that dispatched work, the GPU work waited for).
//
// The erosion graphs (Fluvial, Thermal, Shore) are also measured against their own dispatches
// (erosion_dispatches/...), in one session per graph and resolution, three runs:
//   converge   from the first frame to the frame after which no node has work left, program builds
//              included; every compute dispatch is followed by a glFinish and timed ("own_ms": the GPU
//              work of the run, as the engine issued it)
//   change     the Noise node's seed changed, the graph run again to convergence (programs built,
//              textures made), timed the same way
//   bare       the seed changed once more, every dispatch issued a second time right after the engine's
//              and timed alone: the bare work of the converge ("bare_ms"), summed per program; the
//              table of programs (dispatches, bare milliseconds, share) is printed after the counters
// The ratios converge/bare and change/bare are the engine's overhead over its GPU work (the frames'
// CPU work, the waits between frames); converge/own and change/own the same against the dispatches of
// their own run, robust to a load that changes between runs.
// After it, the bare times of the programs that ran a multiple of the filter's iteration count, in runs
// of that count (one level of the Main stage each, coarsest first): the group counts, bare
// milliseconds, the median and the mean of a dispatch.
// With RELVYN_BENCH_BARE_ONLY set, only the third run is made (its figures alone are printed, the
// converge and change counters are 0, and nothing is dumped: the run issues every dispatch twice): a
// third of the time, for series of interleaved runs.
// With RELVYN_BENCH_DUMP set to a folder, each erosion graph's filter output (level 0 of "output_main" after
// the converge) is written there as raw 32-bit floats, <graph>_<resolution>.f32, so that the heightmaps of
// two builds can be compared texel by texel.
// Needs a display (DISPLAY) with an OpenGL 4.5 driver. Build with -DRELVYN_BENCH=ON in a Release build
// directory of its own; the numbers of a sanitized build mean nothing.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "relvyn/nodes/node_filter_crumbling.h"
#include "relvyn/nodes/node_filter_fluvial_erosion.h"
#include "relvyn/nodes/node_filter_shore.h"
#include "relvyn/nodes/node_filter_thermal_erosion.h"
#include "relvyn/nodes/node_filter_water.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_slice_extract.h"
#include "relvyn/nodes/node_renderer.h"
#include "terrain_bench_session.h"

namespace {

using namespace bench;

// ---- Dispatch timing through the backend's GL function table --------------------------------------

struct Program_Time {
    i64 dispatches = 0;
    f64 ms = 0;
};

struct Dispatch_Timing {
    PFNGLDISPATCHCOMPUTEPROC real = nullptr;
    bool repeat = false;
    i64 dispatches = 0;
    f64 dispatch_ms = 0;                     // the engine's dispatches, each with a glFinish
    f64 bare_ms = 0;                         // the repeats, each timed alone
    std::map<GLuint, Program_Time> bare_by_program;  // the repeats by GL program
    // The repeats of each GL program in their order: milliseconds and group counts.
    struct Repeat {
        f64 ms;
        GLuint x, y;
    };
    std::map<GLuint, std::vector<Repeat>> bare_sequence;
} g_timing;

f64 ms_since(Clock::time_point t0) { return std::chrono::duration<f64, std::milli>(Clock::now() - t0).count(); }

void APIENTRY timed_dispatch_compute(GLuint x, GLuint y, GLuint z) {
    const Clock::time_point t0 = Clock::now();
    g_timing.real(x, y, z);
    glFinish();
    g_timing.dispatch_ms += ms_since(t0);
    ++g_timing.dispatches;
    if (!g_timing.repeat) return;
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const Clock::time_point t1 = Clock::now();
    g_timing.real(x, y, z);
    glFinish();
    const f64 ms = ms_since(t1);
    g_timing.bare_ms += ms;
    Program_Time& p = g_timing.bare_by_program[(GLuint)program];
    ++p.dispatches;
    p.ms += ms;
    g_timing.bare_sequence[(GLuint)program].push_back({ms, x, y});
}

void reset_timing(bool repeat) {
    g_timing.repeat = repeat;
    g_timing.dispatches = 0;
    g_timing.dispatch_ms = g_timing.bare_ms = 0;
    g_timing.bare_by_program.clear();
    g_timing.bare_sequence.clear();
}

// The nodes of a graph Noise -> filter -> Renderer.
template <class T>
struct Filter_Graph {
    nodes::Node_Heightmap_Noise* noise = nullptr;
    T* filter = nullptr;
    nodes::Node_Renderer* renderer = nullptr;
};

class Session : public Terrain_Session {
public:
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry_);
        if (n) graph::add_node_without_selecting(&graph_, &n->node.node);
        return n;
    }

    bool link(nodes::Node* from, usize output, nodes::Node* to, usize input) {
        return graph::link_pin(&registry_, from->node.outputs[output], to->node.inputs[input]).ok;
    }

    // Noise -> filter T -> Renderer; for Shore the Renderer's water is drawn at a height that cuts the
    // noise. All null when a node or a link could not be made.
    template <class T>
    Filter_Graph<T> build() {
        Filter_Graph<T> g{add<nodes::Node_Heightmap_Noise>(), add<T>(), add<nodes::Node_Renderer>()};
        if (!g.noise || !g.filter || !g.renderer) return {};
        if constexpr (std::is_same_v<T, nodes::Node_Filter_Shore>) {
            g.renderer->water_rendering = true;
            g.renderer->water_height = 100;
        }
        if (!link(&g.noise->node, 0, &g.filter->node, 0) || !link(&g.filter->node, 0, &g.renderer->node, 0)) return {};
        return g;
    }

    template <class T>
    Result run(const Filter_Graph<T>& g) {
        if (!g.noise) return {};
        return run_until_settled({&g.noise->node, &g.filter->node, &g.renderer->node}, g.renderer->node.node.id);
    }

    // Noise -> filter T -> Renderer, run until no node has work left.
    template <class T>
    Result run() {
        return run(build<T>());
    }

    // Noise -> Shore -> Renderer, the Renderer's water drawn at a height that cuts the noise.
    Result run_shore() { return run<nodes::Node_Filter_Shore>(); }

    // Every compute dispatch of the session through timed_dispatch_compute.
    void time_dispatches() {
        auto* gl = static_cast<qri::GL_Context*>(qri_.backend_ctx);
        g_timing.real = gl->gl.DispatchCompute;
        gl->gl.DispatchCompute = timed_dispatch_compute;
    }

    // The technique whose program has the GL name, "?" when none has.
    std::string technique_of(GLuint program) {
        for (const auto& [name, technique] : qri_.techniques) {
            for (usize slot = 0; slot < technique->configurations.capacity; ++slot) {
                if (!technique->configurations.is_occupied(slot)) continue;
                for (const auto& p : technique->configurations.values[slot].programs)
                    if (p && p->current_program && p->current_program->handle == program) return std::string(name);
            }
        }
        return "?";
    }

    // Noise -> Filter Water, its water mask -> Slice Extract -> Renderer.
    Result run_slice_extract() {
        auto* noise = add<nodes::Node_Heightmap_Noise>();
        auto* water = add<nodes::Node_Filter_Water>();
        auto* slice = add<nodes::Node_Heightmap_Slice_Extract>();
        auto* renderer = add<nodes::Node_Renderer>();
        if (!noise || !water || !slice || !renderer) return {};
        if (!link(&noise->node, 0, &water->node, 0) || !link(&water->node, 1, &slice->node, 0) ||
            !link(&slice->node, 0, &renderer->node, 0))
            return {};
        return run_until_settled({&noise->node, &water->node, &slice->node, &renderer->node}, renderer->node.node.id);
    }
};

void report(benchmark::State& state, Result (*graph)(Session&)) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        const Result r = graph(session);
        if (!r.settled) {
            state.SkipWithError("the graph did not converge");
            return;
        }
        state.SetIterationTime(r.seconds);
        state.counters["frames"] = (f64)r.frames;
        state.counters["dispatches"] = (f64)r.dispatches;
        state.counters["converge_s"] = r.seconds;
        state.counters["frame_ms"] = r.frame_ms;
    }
}

template <class T>
void noise_through_filter(benchmark::State& state) {
    report(state, [](Session& s) { return s.run<T>(); });
}

void noise_shore(benchmark::State& state) {
    report(state, [](Session& s) { return s.run_shore(); });
}

void noise_water_slice_extract(benchmark::State& state) {
    report(state, [](Session& s) { return s.run_slice_extract(); });
}

template <class T>
const char* filter_label() {
    if constexpr (std::is_same_v<T, nodes::Node_Filter_Fluvial_Erosion>) return "Fluvial Erosion";
    else if constexpr (std::is_same_v<T, nodes::Node_Filter_Thermal_Erosion>) return "Thermal Erosion";
    else return "Shore";
}

// Level 0 of the node's "output_main" as raw floats into <folder>/<label>_<resolution>.f32.
void dump_output(const nodes::Node& n, const std::string& folder, std::string label, u32 resolution) {
    for (const nodes::Texture_Data& t : n.textureData) {
        if (std::string_view(t.internal_name) != "output_main" || !t.texture[0]) continue;
        std::vector<f32> texels(usize(resolution) * resolution);
        glGetTextureImage(static_cast<GLuint>(t.texture[0]->handle), 0, GL_RED, GL_FLOAT, GLsizei(texels.size() * 4), texels.data());
        std::replace(label.begin(), label.end(), ' ', '_');
        const std::string path = folder + "/" + label + "_" + std::to_string(resolution) + ".f32";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(texels.data(), 4, texels.size(), f);
            std::fclose(f);
        }
    }
}

// The three runs of a graph Noise -> T -> Renderer in one session (see the head of the file).
template <class T>
void erosion_dispatches(benchmark::State& state) {
    const u32 resolution = (u32)state.range(0);
    for (auto _ : state) {
        Session session;
        if (!session.start(resolution)) {
            state.SkipWithError("the GL session could not start");
            return;
        }
        session.time_dispatches();
        const Filter_Graph<T> g = session.build<T>();
        if (!g.noise) {
            state.SkipWithError("the graph could not be made");
            return;
        }
        const bool bare_only = std::getenv("RELVYN_BENCH_BARE_ONLY") != nullptr;
        Result converge, change;
        f64 own_ms = 0, change_own_ms = 0;
        if (!bare_only) {
            reset_timing(false);
            converge = session.run(g);
            own_ms = g_timing.dispatch_ms;
            if (const char* dump = std::getenv("RELVYN_BENCH_DUMP")) dump_output(g.filter->node, dump, filter_label<T>(), resolution);
            g.noise->seed = 0.5;
            reset_timing(false);
            change = session.run(g);
            change_own_ms = g_timing.dispatch_ms;
        }
        g.noise->seed = 0.25;
        reset_timing(true);
        const Result bare = session.run(g);
        g_timing.repeat = false;
        if (bare_only) converge = change = bare;
        if (!converge.settled || !change.settled || !bare.settled || g_timing.bare_ms <= 0) {
            state.SkipWithError("the graph did not converge");
            return;
        }
        const f64 converge_ms = bare_only ? 0 : converge.seconds * 1000.0, change_ms = bare_only ? 0 : change.seconds * 1000.0;
        state.SetIterationTime(converge.seconds);
        state.counters["frames"] = (f64)converge.frames;
        state.counters["dispatches"] = (f64)converge.dispatches;
        state.counters["converge_ms"] = converge_ms;
        state.counters["own_ms"] = own_ms;
        state.counters["change_ms"] = change_ms;
        state.counters["change_own_ms"] = change_own_ms;
        state.counters["bare_ms"] = g_timing.bare_ms;
        state.counters["converge/bare"] = converge_ms / g_timing.bare_ms;
        state.counters["change/bare"] = change_ms / g_timing.bare_ms;
        state.counters["converge/own"] = own_ms > 0 ? converge_ms / own_ms : 0;
        state.counters["change/own"] = change_own_ms > 0 ? change_ms / change_own_ms : 0;

        std::vector<std::pair<std::string, Program_Time>> rows;
        for (const auto& [program, t] : g_timing.bare_by_program) {
            const std::string name = session.technique_of(program);
            auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == name; });
            if (it == rows.end()) rows.emplace_back(name, t);
            else {
                it->second.dispatches += t.dispatches;
                it->second.ms += t.ms;
            }
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.ms > b.second.ms; });
        std::printf("Noise -> %s at %u: %lld bare dispatches, %.1f ms\n", filter_label<T>(), resolution,
                    (long long)g_timing.dispatches, g_timing.bare_ms);
        std::printf("  %-48s %10s %10s %10s %7s\n", "program", "dispatches", "bare_ms", "ms/disp", "share");
        for (const auto& [name, t] : rows)
            std::printf("  %-48s %10lld %10.1f %10.3f %6.1f%%\n", name.c_str(), (long long)t.dispatches, t.ms,
                        t.ms / (f64)t.dispatches, 100.0 * t.ms / g_timing.bare_ms);
        // Each program's repeats in runs of the filter's iteration count (a Main step's dispatches at one
        // level, coarsest first): the group counts, the median and the mean of a dispatch.
        const usize run = (usize)std::max<i64>(g.filter->node.iterations_count, 1);
        std::printf("  by level (runs of %zu dispatches):\n  %-48s %5s %12s %10s %10s %10s\n", run, "program", "run",
                    "groups", "bare_ms", "median_ms", "mean_ms");
        for (const auto& [program, repeats] : g_timing.bare_sequence) {
            if (repeats.size() < run || repeats.size() % run) continue;
            const std::string name = session.technique_of(program);
            for (usize first = 0; first < repeats.size(); first += run) {
                std::vector<f64> ms;
                for (usize i = first; i < first + run; ++i) ms.push_back(repeats[i].ms);
                f64 sum = 0;
                for (f64 t : ms) sum += t;
                std::sort(ms.begin(), ms.end());
                const std::string groups = std::to_string(repeats[first].x) + " x " + std::to_string(repeats[first].y);
                std::printf("  %-48s %5zu %12s %10.1f %10.3f %10.3f\n", name.c_str(), first / run, groups.c_str(), sum,
                            ms[ms.size() / 2], sum / (f64)run);
            }
        }
        std::fflush(stdout);
    }
}

}  // namespace

BENCHMARK(noise_through_filter<nodes::Node_Filter_Fluvial_Erosion>)
    ->Name("noise_fluvial_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Thermal_Erosion>)
    ->Name("noise_thermal_erosion")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_through_filter<nodes::Node_Filter_Water>)
    ->Name("noise_filter_water")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(noise_through_filter<nodes::Node_Filter_Crumbling>)
    ->Name("noise_filter_crumbling")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_shore)->Name("noise_shore")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(noise_water_slice_extract)
    ->Name("noise_filter_water_slice_extract")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(erosion_dispatches<nodes::Node_Filter_Fluvial_Erosion>)
    ->Name("erosion_dispatches/fluvial")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(erosion_dispatches<nodes::Node_Filter_Thermal_Erosion>)
    ->Name("erosion_dispatches/thermal")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(erosion_dispatches<nodes::Node_Filter_Shore>)
    ->Name("erosion_dispatches/shore")->Arg(512)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
